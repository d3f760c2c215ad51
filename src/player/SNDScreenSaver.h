// The screen-saver component: turns the form that owns it into a screen saver. It reads the screen-saver command
// line while its form is built ("/c" configure, "/p <window>" preview, "/a <window>" password change, anything
// else runs), and on a full-screen run adjusts the form, hooks keyboard and mouse, polls the pointer and closes the
// form at the first touch.
//
// Here the window of "/p" and "/a" is an X11 window id (decimal, or hex after "$" or "0x"). Only the first running
// saver of a user takes over its form: the others run with the form as it is and no hooks. That instance lock is a
// flock on "Tarvenhold::ScreenSaver" in $XDG_RUNTIME_DIR (else a per-user file in /tmp). The desktop's locker owns
// any password: "/a" only ends the program, closing never asks, and HonourWindowsPassword is only stored.
#pragma once

#include "forms/Forms.h"

#include <cstdint>
#include <string>

namespace vx {

class TTimer;

enum TNDScreenSaverOption {
    ssoAutoAdjustFormProperties,
    ssoAutoHookKeyboardEvents,
    ssoAutoHookMouseEvents,
    ssoEnhancedMouseMoveDetection
};
VX_ENUM_TYPE(TNDScreenSaverOption, "ssoAutoAdjustFormProperties", "ssoAutoHookKeyboardEvents", "ssoAutoHookMouseEvents",
             "ssoEnhancedMouseMoveDetection")
using TNDScreenSaverOptions = TSet<TNDScreenSaverOption>;
VX_SET_TYPE(TNDScreenSaverOptions, TNDScreenSaverOption)

VX_EVENT_TYPE(TNDScreenSaverPreviewEvent, void(TObject* Sender, uintptr_t previewHwnd))

class TNDScreenSaver : public TComponent {
    VX_CLASS(TNDScreenSaver, TComponent)
public:
    explicit TNDScreenSaver(TComponent* AOwner);
    // Gives the instance lock back, and the pointer when it hid it.
    ~TNDScreenSaver() override;
    static void Publish(TPublisher& p);

    // Dispatches the command line (not at design time).
    void Loaded() override;

    // OnPropertiesRequested and the end of the program; without a handler, AboutString in a message box.
    void DoConfigure();
    // Nothing to change here: the desktop's locker owns the password.
    void DoChangePassword();
    // Embeds the form in the window of the second argument, at that window's size, hidden until the application
    // shows it; then OnPreview.
    void DoPreview();
    // Takes the instance lock; the first instance adjusts and hooks its form as Options say. Then OnExecute, and
    // the pointer hidden.
    void DoExecute();
    // OnCloseQuery's answer; when it allows, the pointer shown again and the form closed.
    bool TryClose();

    void HookKeyPress(TObject* Sender, char& Key);
    // The first five moves after creation are ignored.
    void HookMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
    // Closes when the pointer moved since the last poll; a call with the component as Sender only records.
    void CursorPoll(TObject* Sender);

    // The instance lock's file for this user.
    static std::string LockFileName();
    // The number of "/p 1234", "/p $4d2", "/p 0x4D2"; 0 for anything else.
    static uintptr_t WindowIdFromArgument(const std::string& text);

    bool HoldsInstanceLock() const { return lockFile_ >= 0 && firstInstance_; }
    TTimer* PollTimer() const { return timer_; }

    TNDScreenSaverOptions Options{ssoAutoAdjustFormProperties, ssoAutoHookKeyboardEvents,
                                  ssoEnhancedMouseMoveDetection};
    bool HonourWindowsPassword = true;
    std::string AboutString;
    TNotifyEvent OnPropertiesRequested;
    TNotifyEvent OnExecute;
    TNDScreenSaverPreviewEvent OnPreview;
    TCloseQueryEvent OnCloseQuery;

protected:
    // Ends the program: the application's Terminate.
    virtual void TerminateApplication();

private:
    TCustomForm* OwnerForm() const { return dynamic_cast<TCustomForm*>(Owner()); }

    int32_t mouseMoveSkip_ = 5;
    int lockFile_ = -1;
    bool firstInstance_ = false;
    bool cursorHidden_ = false;
    TTimer* timer_ = nullptr;
    TPoint lastCursor_{};
};

} // namespace vx
