/*
 * A capture's timer polls an SDL device and posts changes to the main loop as joystick messages,
 * which HandleJoystickMessage unpacks into smoothed moves and button events. ReCapture is the one
 * place that takes or releases a device for the properties; the setters, Loaded and Assign all go
 * through it, and while properties are being read the setters only store values. SDL's joystick
 * subsystem is counted, so each successful start is matched by the destructor of one
 * TJoystickCapture.
 */
#include "engine/effects/Joystick.h"

#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/effects/SDLLibrary.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"

#include <SDL.h>

#include <cstdlib>
#include <exception>

namespace vx {

// ---- Device layer ----

namespace {

// SDL's routines; everything below runs once StartJoystickSubsystem has found them.
const TSDLRoutines& Sdl()
{
    return *SDLRoutines();
}

// SDL is opened on the first capture; without it there is no joystick driver. SDL's joystick subsystem is started by
// each capture and shut with the last one (SDL counts the starts). The captures poll the devices themselves, so no
// event queue fills up unread, and a joystick keeps reporting while another window has the focus.
bool StartJoystickSubsystem()
{
    if (SDLRoutines() == nullptr)
        return false;
    Sdl().SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (Sdl().SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0)
        return false;
    Sdl().SDL_JoystickEventState(SDL_IGNORE);
    return true;
}

// An axis as the system's joystick API reads it: 0 .. 65535; a missing axis reads 0.
int32_t AxisValue(SDL_Joystick* joystick, int axis)
{
    if (axis >= Sdl().SDL_JoystickNumAxes(joystick))
        return 0;
    // Shifts SDL's signed range: -32768 becomes 0, 0 becomes 32768 and 32767 becomes 65535.
    return int32_t(Sdl().SDL_JoystickGetAxis(joystick, axis)) + 32768;
}

} // namespace

// One opened device, polled every Interval milliseconds on the main loop that captured it. A poll posts a move
// message when x or y moved more than the threshold since the last one, a z message likewise, and down and up
// messages on each button change; the first poll reports the position as it is.
struct TJoystickCapture {
    TJoystick* Owner = nullptr;
    uint32_t Device = 0;
    // Null until the device is opened; the destructor allows for that.
    SDL_Joystick* Handle = nullptr;
    TMainLoop* Loop = nullptr;
    TMainLoop::TTimerHandle Timer = 0;
    int32_t Threshold = 0;
    bool Reported = false;
    // The position last posted, not last polled, so a slow drift is reported once its sum exceeds
    // the threshold.
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Z = 0;
    uint32_t Buttons = 0;

    ~TJoystickCapture()
    {
        // The timer stops first, so no poll can reach a closed handle, and the device is closed
        // before its subsystem is given up.
        if (Timer != 0)
            Loop->StopTimer(Timer);
        if (Handle != nullptr)
            Sdl().SDL_JoystickClose(Handle);
        Sdl().SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    void Post(uint32_t message, uint32_t wParam, uint32_t lParam)
    {
        // The closure holds the owner and not this capture, which may be gone by the time the
        // message runs. The second argument to Post is the key by which the owner's destructor
        // removes messages still waiting.
        TJoystick* owner = Owner;
        Loop->Post([owner, message, wParam, lParam] { owner->HandleJoystickMessage(message, wParam, lParam); }, owner);
    }

    // Strictly more: with a threshold of 1000, a change of 1000 is not reported and 1001 is.
    bool Moved(int32_t now, int32_t before) const { return std::abs(now - before) > Threshold; }

    void Poll()
    {
        Sdl().SDL_JoystickUpdate();
        const int32_t x = AxisValue(Handle, 0), y = AxisValue(Handle, 1), z = AxisValue(Handle, 2);
        uint32_t buttons = 0;
        const int buttonCount = Sdl().SDL_JoystickNumButtons(Handle);
        // Four buttons at most, matching the four bits HandleJoystickMessage reads.
        for (int b = 0; b < 4 && b < buttonCount; ++b)
            if (Sdl().SDL_JoystickGetButton(Handle, b) != 0)
                buttons |= 1u << b;
        const bool first = !Reported;
        Reported = true;
        // x goes into the low and y into the high 16 bits, which fits because both lie in 0 ..
        // 65535. A move on one axis sends both.
        if (first || Moved(x, X) || Moved(y, Y)) {
            X = x;
            Y = y;
            Post(MM_JOY1MOVE + Device, buttons, uint32_t(x) | uint32_t(y) << 16);
        }
        if (first || Moved(z, Z)) {
            Z = z;
            Post(MM_JOY1ZMOVE + Device, buttons, uint32_t(z));
        }
        // The changed buttons go into bits 8 and up, the held ones into the low bits. If button 0
        // was held and button 1 is now pressed too, changed is 2, buttons is 3 and the down
        // message carries 0x203. Buttons starts at 0, so one already held at the first poll is
        // sent as pressed.
        const uint32_t changed = buttons ^ Buttons;
        Buttons = buttons;
        const uint32_t position = uint32_t(X) | uint32_t(Y) << 16;
        if ((changed & buttons) != 0)
            Post(MM_JOY1BUTTONDOWN + Device, (changed & buttons) << 8 | buttons, position);
        if ((changed & ~buttons) != 0)
            Post(MM_JOY1BUTTONUP + Device, (changed & ~buttons) << 8 | buttons, position);
    }
};

uint32_t JoystickDeviceID(TJoystickID id)
{
    // Indexed by the enum value without a check, so the entries must follow the order of
    // TJoystickID.
    static constexpr uint8_t ids[] = {9, 0, 1};
    return ids[id];
}

// ---- TJoystick ----

TJoystick::TJoystick(TComponent* AOwner) : TComponent(AOwner) {}

TJoystick::~TJoystick()
{
    for (auto& capture : captures_) {
        if (capture == nullptr)
            continue;
        // The loop pointer is saved because reset destroys the capture that holds it. Posted
        // messages are removed only after the timer has stopped, so no new one can follow and call
        // a destroyed object.
        TMainLoop* loop = capture->Loop;
        capture.reset();
        loop->RemovePosted(this);
    }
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

void TJoystick::ReleaseDevice(uint32_t device)
{
    if (device < captures_.size())
        captures_[device].reset();
}

int32_t TJoystick::SetDeviceCapture(uint32_t device)
{
    if (device >= captures_.size())
        return JOYERR_PARMS;
    // An existing capture is given up first; the new one then starts with the current interval and
    // threshold.
    ReleaseDevice(device);
    if (!StartJoystickSubsystem())
        return MMSYSERR_NODRIVER;
    // Created straight after the successful start, because its destructor gives that start back on
    // each early return below.
    auto capture = std::make_unique<TJoystickCapture>();
    capture->Owner = this;
    capture->Device = device;
    if (int(device) >= Sdl().SDL_NumJoysticks())
        return JOYERR_UNPLUGGED;
    capture->Handle = Sdl().SDL_JoystickOpen(int(device));
    if (capture->Handle == nullptr)
        return JOYERR_NOCANDO;

    // The device's capabilities.
    buttonCount_ = Sdl().SDL_JoystickNumButtons(capture->Handle);
    const int axes = Sdl().SDL_JoystickNumAxes(capture->Handle);
    for (int i = 0; i < AxisCount; ++i)
        ranges_[i] = i < axes ? TAxisRange{0, (0 + 65535) >> 1, 65535} : TAxisRange{};

    // A threshold above INT32_MAX would turn negative in the conversion, and every poll would then
    // count as a move.
    capture->Threshold = int32_t(std::min<uint32_t>(threshold_, INT32_MAX));
    capture->Loop = &MainLoop();
    // Moving the unique_ptr into captures_ does not move the object, so the timer's pointer stays
    // valid until the destructor stops the timer.
    TJoystickCapture* polled = capture.get();
    capture->Timer = capture->Loop->StartTimer(interval_, [polled] { polled->Poll(); });
    captures_[device] = std::move(capture);
    return JOYERR_NOERROR;
}

// Releases the device of id and takes it again if Capture is on. With Capture off, or in the
// designer, it stops after the release, which is how SetCapture(false) lets go of the joystick.
void TJoystick::ReCapture(TJoystickID id)
{
    if (id != jidNoJoystick)
        ReleaseDevice(JoystickDeviceID(id));
    if (!capture_ || ComponentState().Contains(csDesigning))
        return;
    const int32_t result = SetDeviceCapture(JoystickDeviceID(id));
    if (result == JOYERR_NOERROR)
        return;
    // Capture is turned off before the error is raised, so the property shows the real state even
    // when NoCaptureErrors keeps the failure silent.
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
    // Other properties may still be unread, so the device is taken later, in Loaded.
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
    // The timer received its interval when it started, so a new value needs a new capture.
    if (!Reading())
        ReCapture(joystickID_);
}

void TJoystick::SetThreshold(uint32_t value)
{
    if (value == threshold_)
        return;
    threshold_ = value;
    // The capture holds its own copy of the threshold, so it is made again.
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
    const bool captured = capture_;
    try {
        ReCapture(value);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The previous joystick is taken again (the failure turned Capture off); whatever that says, the first
        // error is the one shown.
        capture_ = captured;
        try {
            ReCapture(joystickID_);
        } catch (...) {
        }
        MainLoop().HandleException(this, error);
        return;
    }
    // Reached when no exception came. With NoCaptureErrors set a failed capture does not throw
    // either, so the new joystick is kept while Capture is off.
    joystickID_ = value;
}

void TJoystick::Loaded()
{
    TComponent::Loaded();
    try {
        ReCapture(joystickID_);
    } catch (...) {
        // The error goes to the main loop's handler, so a joystick that cannot be taken does not
        // break off loading.
        MainLoop().HandleException(this, std::current_exception());
    }
}

void TJoystick::Assign(TPersistent* Source)
{
    auto* joystick = dynamic_cast<TJoystick*>(Source);
    if (joystick == nullptr) {
        TComponent::Assign(Source);
        return;
    }
    // The fields are copied directly, since each setter would capture the device anew; one
    // ReCapture follows for all of them. NoCaptureErrors and the event handlers are not copied.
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

// ---- Messages ----

int32_t TJoystick::Smoothed(const std::array<int32_t, HistoryLength>& history)
{
    // The least-squares line through (i, history[i]), i = 0 .. 4, at i = 4: mean + 2 x slope, which is
    // (-h0 + h2 + 2 h3 + 3 h4) / 5.
    const int64_t sum = -int64_t(history[0]) + history[2] + 2 * int64_t(history[3]) + 3 * int64_t(history[4]);
    // A steady 100 gives 500 / 5 = 100, and a jump from four zeros to 100 gives 60. The line can
    // run past the readings: 0 followed by four times 65535 gives 78642.
    return int32_t(Round(double(sum) / 5));
}

int32_t TJoystick::Deflection(int32_t smoothed, int32_t centre)
{
    if (centre == 0)
        return 0;
    // Percent of the centre: with centre 32767, 0 gives -100 and 65535 gives 100. A smoothed value
    // of 78642 gives 140, so handlers can see more than 100.
    return int32_t(Round(double(smoothed - centre) * 100 / centre));
}

void TJoystick::JoystickMove(TJoystickButtons buttons, int32_t x, int32_t y)
{
    // -1 marks that no position is known yet. The first move only fills the history, so smoothing
    // does not start from made-up values, and raises no event.
    if (lastX_ == -1 || lastY_ == -1) {
        lastX_ = x;
        lastY_ = y;
        historyX_.fill(x);
        historyY_.fill(y);
        return;
    }
    // The history shifts down by one, oldest value first, and the new reading takes the last
    // place.
    std::copy(historyX_.begin() + 1, historyX_.end(), historyX_.begin());
    std::copy(historyY_.begin() + 1, historyY_.end(), historyY_.begin());
    historyX_.back() = x;
    historyY_.back() = y;
    const int32_t smoothedX = Smoothed(historyX_);
    const int32_t smoothedY = Smoothed(historyY_);
    joyButtons_ = buttons;
    const int32_t xDeflection = Deflection(smoothedX, ranges_[0].Centre);
    const int32_t yDeflection = Deflection(smoothedY, ranges_[1].Centre);
    if (OnJoystickMove)
        OnJoystickMove(this, joystickID_, buttons, xDeflection, yDeflection);
    // Set after the event, so during the handler these fields still describe the previous move.
    xPosition_ = xDeflection;
    yPosition_ = yDeflection;
    lastX_ = smoothedX;
    lastY_ = smoothedY;
}

void TJoystick::HandleJoystickMessage(uint32_t Msg, uint32_t WParam, uint32_t LParam)
{
    if (joystickID_ == jidNoJoystick)
        return;
    const uint32_t device = JoystickDeviceID(joystickID_);
    const TJoystickButtons buttons = TJoystickButtons::FromBits(WParam & 0xF);
    // Only messages of the currently selected joystick match; those posted for another device fall
    // through without effect.
    if (Msg == MM_JOY1MOVE + device) {
        JoystickMove(buttons, int32_t(LParam & 0xFFFF), int32_t(LParam >> 16));
    } else if (Msg == MM_JOY1ZMOVE + device) {
        // Taken once, from the first z message, as a percentage of 65536: a reading of 32768 gives
        // 50.
        if (firstZ_ == -1)
            firstZ_ = int32_t(Round(double(LParam & 0xFFFF) * 100 / 65536));
        joyButtons_ = buttons;
    } else if (Msg == MM_JOY1BUTTONDOWN + device || Msg == MM_JOY1BUTTONUP + device) {
        if (OnJoystickButtonChange) {
            joyButtons_ = buttons;
            // Unlike the move event, this one passes positions on the scale of the raw readings,
            // not deflections in percent.
            OnJoystickButtonChange(this, joystickID_, buttons, lastX_, lastY_);
        }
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
