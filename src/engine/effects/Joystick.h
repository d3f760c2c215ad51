// The joystick device every world has: it captures one of the system's two joysticks and reports smoothed
// deflections in percent and button changes through two events. Scripts and time events read its state.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <cstdint>

namespace vx {

enum TJoystickID { jidNoJoystick, jidJoystick1, jidJoystick2 };
VX_ENUM_TYPE(TJoystickID, "jidNoJoystick", "jidJoystick1", "jidJoystick2")
enum TJoystickButton { jbButton1, jbButton2, jbButton3, jbButton4 };
VX_ENUM_TYPE(TJoystickButton, "jbButton1", "jbButton2", "jbButton3", "jbButton4")
using TJoystickButtons = TSet<TJoystickButton>;
VX_SET_TYPE(TJoystickButtons, TJoystickButton)

VX_EVENT_TYPE(TJoystickEvent, void(TObject* Sender, TJoystickID JoyID, TJoystickButtons Buttons, int32_t XDeflection,
                                   int32_t YDeflection))

// Results of the device layer: no error, no driver, the joystick is unplugged.
inline constexpr int32_t JOYERR_NOERROR = 0;
inline constexpr int32_t MMSYSERR_NODRIVER = 6;
inline constexpr int32_t JOYERR_PARMS = 165;
inline constexpr int32_t JOYERR_NOCANDO = 166;
inline constexpr int32_t JOYERR_UNPLUGGED = 167;

// The device identifier of a joystick; jidNoJoystick names one no device uses.
uint32_t JoystickDeviceID(TJoystickID id);

class TJoystick : public TComponent {
    VX_CLASS(TJoystick, TComponent)
public:
    explicit TJoystick(TComponent* AOwner) : TComponent(AOwner) {}
    static void Publish(TPublisher& p);

    // From another joystick: Interval, Threshold, Capture and JoystickID, then a new capture; a failing capture
    // leaves no joystick and Capture off, and the error is raised.
    void Assign(TPersistent* Source) override;

    bool Capture() const { return capture_; }
    // A failing capture turns Capture off again (and raises unless NoCaptureErrors).
    void SetCapture(bool value);
    bool NoCaptureErrors() const { return noCaptureErrors_; }
    void SetNoCaptureErrors(bool value) { noCaptureErrors_ = value; }
    uint32_t Interval() const { return interval_; }
    void SetInterval(uint32_t value);
    TJoystickID JoystickID() const { return joystickID_; }
    // A joystick that cannot be captured is reported and the previous one kept.
    void SetJoystickID(TJoystickID value);
    uint32_t Threshold() const { return threshold_; }
    void SetThreshold(uint32_t value);

    TJoystickButtons JoyButtons() const { return joyButtons_; }
    int32_t XPosition() const { return xPosition_; }
    int32_t YPosition() const { return yPosition_; }

    TJoystickEvent OnJoystickButtonChange;
    TJoystickEvent OnJoystickMove;

protected:
    void Loaded() override;

private:
    bool Reading() const { return ComponentState().Contains(csLoading); }
    // Releases the device of id and, with Capture on outside the designer, captures it.
    void ReCapture(TJoystickID id);

    bool capture_ = false;
    bool noCaptureErrors_ = true;
    uint32_t interval_ = 100;
    TJoystickID joystickID_ = jidNoJoystick;
    uint32_t threshold_ = 1000;
    TJoystickButtons joyButtons_;
    int32_t xPosition_ = 0;
    int32_t yPosition_ = 0;
};

} // namespace vx
