// The joystick device every world has: it captures one of the system's two joysticks and reports smoothed
// deflections in percent and button changes through two events. Scripts and time events read its state.
//
// The device layer polls the joystick every Interval milliseconds from the main loop and posts the system's
// multimedia joystick messages (moves beyond Threshold, the first z reading, button changes) to the component's
// message handler, which smooths and reports them.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <array>
#include <cstdint>
#include <memory>

namespace vx {

enum TJoystickID { jidNoJoystick, jidJoystick1, jidJoystick2 };
VX_ENUM_TYPE(TJoystickID, "jidNoJoystick", "jidJoystick1", "jidJoystick2")
enum TJoystickButton { jbButton1, jbButton2, jbButton3, jbButton4 };
VX_ENUM_TYPE(TJoystickButton, "jbButton1", "jbButton2", "jbButton3", "jbButton4")
using TJoystickButtons = TSet<TJoystickButton>;
VX_SET_TYPE(TJoystickButtons, TJoystickButton)

VX_EVENT_TYPE(TJoystickEvent, void(TObject* Sender, TJoystickID JoyID, TJoystickButtons Buttons, int32_t XDeflection,
                                   int32_t YDeflection))

// Results of the device layer: no error, no driver, a device identifier no device uses, another failure, the
// joystick is unplugged.
inline constexpr int32_t JOYERR_NOERROR = 0;
inline constexpr int32_t MMSYSERR_NODRIVER = 6;
inline constexpr int32_t JOYERR_PARMS = 165;
inline constexpr int32_t JOYERR_NOCANDO = 166;
inline constexpr int32_t JOYERR_UNPLUGGED = 167;

// The messages of the two joysticks. Buttons are the low four bits of wParam (bits 8 to 11 say which changed, for
// the button messages); x and y the low and high words of lParam, z its low word.
inline constexpr uint32_t MM_JOY1MOVE = 928;
inline constexpr uint32_t MM_JOY2MOVE = 929;
inline constexpr uint32_t MM_JOY1ZMOVE = 930;
inline constexpr uint32_t MM_JOY2ZMOVE = 931;
inline constexpr uint32_t MM_JOY1BUTTONDOWN = 949;
inline constexpr uint32_t MM_JOY2BUTTONDOWN = 950;
inline constexpr uint32_t MM_JOY1BUTTONUP = 951;
inline constexpr uint32_t MM_JOY2BUTTONUP = 952;

// The device identifier of a joystick; jidNoJoystick names one no device uses.
uint32_t JoystickDeviceID(TJoystickID id);

// One captured device of the device layer (Joystick.cpp).
struct TJoystickCapture;

class TJoystick : public TComponent {
    VX_CLASS(TJoystick, TComponent)
public:
    explicit TJoystick(TComponent* AOwner);
    // Releases the captures: no poll or message reaches a freed component.
    ~TJoystick() override;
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

    // The message handler: only the messages of the joystick JoystickID selects are handled.
    void HandleJoystickMessage(uint32_t Msg, uint32_t WParam, uint32_t LParam);

protected:
    // Captures as read; a capture that fails is shown, not raised, so that the stored world still loads.
    void Loaded() override;

private:
    // Minimum, centre and maximum of an axis.
    struct TAxisRange {
        int32_t Min = 0;
        int32_t Centre = 0;
        int32_t Max = 0;
    };
    // X, Y, Z, R, U, V.
    static constexpr int AxisCount = 6;
    static constexpr int HistoryLength = 5;

    bool Reading() const { return ComponentState().Contains(csLoading); }
    // Releases the device of id and, with Capture on outside the designer, captures it.
    void ReCapture(TJoystickID id);
    void ReleaseDevice(uint32_t device);
    // The device layer's capture: a result code of the system's joystick API.
    int32_t SetDeviceCapture(uint32_t device);
    // The least-squares line through a history, at its newest point, rounded.
    static int32_t Smoothed(const std::array<int32_t, HistoryLength>& history);
    // (smoothed - centre) in percent of the centre, rounded; 0 for a centre of 0.
    static int32_t Deflection(int32_t smoothed, int32_t centre);
    void JoystickMove(TJoystickButtons buttons, int32_t x, int32_t y);

    bool capture_ = false;
    bool noCaptureErrors_ = true;
    uint32_t interval_ = 100;
    TJoystickID joystickID_ = jidNoJoystick;
    uint32_t threshold_ = 1000;
    TJoystickButtons joyButtons_;
    int32_t xPosition_ = 0;
    int32_t yPosition_ = 0;

    int32_t buttonCount_ = 0;
    int32_t lastX_ = -1;
    int32_t lastY_ = -1;
    int32_t firstZ_ = -1;
    std::array<TAxisRange, AxisCount> ranges_{};
    std::array<int32_t, HistoryLength> historyX_{};
    std::array<int32_t, HistoryLength> historyY_{};
    // The captures of the two devices.
    std::array<std::unique_ptr<TJoystickCapture>, 2> captures_;

    friend struct TJoystickCapture;
};

} // namespace vx
