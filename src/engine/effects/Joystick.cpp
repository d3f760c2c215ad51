#include "engine/effects/Joystick.h"

#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtils.h"

#include <exception>

namespace vx {

namespace {

// The system's joystick services. There is no joystick device layer on this platform yet: every capture
// finds no driver.
int32_t DeviceSetCapture(uint32_t /*deviceID*/, uint32_t /*interval*/)
{
    return MMSYSERR_NODRIVER;
}

void DeviceReleaseCapture(uint32_t /*deviceID*/) {}

} // namespace

uint32_t JoystickDeviceID(TJoystickID id)
{
    static constexpr uint8_t ids[] = {9, 0, 1};
    return ids[id];
}

void TJoystick::Publish(TPublisher& p)
{
    using J = TJoystick;
    p.Property("Capture", &J::Capture, &J::SetCapture).Default(0);
    p.Property("NoCaptureErrors", &J::NoCaptureErrors, &J::SetNoCaptureErrors).Default(1);
    p.Property("Interval", &J::Interval, &J::SetInterval).Default(100);
    p.Property("JoystickID", &J::JoystickID, &J::SetJoystickID).Default(jidNoJoystick);
    p.Property("Threshold", &J::Threshold, &J::SetThreshold).Default(1000);
    p.Property("OnJoystickButtonChange", &J::OnJoystickButtonChange);
    p.Property("OnJoystickMove", &J::OnJoystickMove);
}

void TJoystick::ReCapture(TJoystickID id)
{
    if (id != jidNoJoystick)
        DeviceReleaseCapture(JoystickDeviceID(id));
    if (!capture_ || ComponentState().Contains(csDesigning))
        return;
    const int32_t result = DeviceSetCapture(JoystickDeviceID(id), interval_);
    if (result == JOYERR_NOERROR)
        return;
    capture_ = false;
    if (noCaptureErrors_)
        return;
    switch (result) {
    case MMSYSERR_NODRIVER:
        throw Exception("There's no joystick driver present");
    case JOYERR_UNPLUGGED:
        throw Exception("Joystick is not connected to your system");
    default:
        throw Exception("Your system reports a joystick error, can't do anything about it");
    }
}

void TJoystick::SetCapture(bool value)
{
    if (value == capture_)
        return;
    capture_ = value;
    if (Reading())
        return;
    try {
        ReCapture(joystickID_);
    } catch (...) {
        capture_ = false;
        throw;
    }
}

void TJoystick::SetInterval(uint32_t value)
{
    if (value == interval_)
        return;
    interval_ = value;
    if (!Reading())
        ReCapture(joystickID_);
}

void TJoystick::SetThreshold(uint32_t value)
{
    if (value == threshold_)
        return;
    threshold_ = value;
    if (!Reading())
        ReCapture(joystickID_);
}

void TJoystick::SetJoystickID(TJoystickID value)
{
    if (value == joystickID_)
        return;
    if (Reading()) {
        joystickID_ = value;
        return;
    }
    try {
        ReCapture(value);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The previous joystick is taken again; whatever that says, the first error is the one shown.
        try {
            ReCapture(joystickID_);
        } catch (...) {
        }
        MainLoop().HandleException(this, error);
        return;
    }
    joystickID_ = value;
}

void TJoystick::Loaded()
{
    TComponent::Loaded();
    ReCapture(joystickID_);
}

void TJoystick::Assign(TPersistent* Source)
{
    auto* joystick = dynamic_cast<TJoystick*>(Source);
    if (joystick == nullptr) {
        TComponent::Assign(Source);
        return;
    }
    interval_ = joystick->interval_;
    threshold_ = joystick->threshold_;
    capture_ = joystick->capture_;
    joystickID_ = joystick->joystickID_;
    try {
        ReCapture(joystickID_);
    } catch (...) {
        joystickID_ = jidNoJoystick;
        capture_ = false;
        throw;
    }
}

// ---- Unit start-up ----

void JoystickInitialization()
{
    RegisterClass(TJoystick::StaticClass());
}

void JoystickFinalization()
{
    UnRegisterClass(TJoystick::StaticClass());
}

} // namespace vx
