/*
 * Runs the owning form as a screen saver, starting from Loaded, which picks configure, preview,
 * password or full run from the command line. A full run takes a per-user file lock, and only its
 * holder changes the form and installs the hooks. Key presses, mouse moves and the polling timer
 * all end in TryClose, which asks OnCloseQuery, restores the pointer and closes the form.
 * cursorHidden_ pairs each hiding of the pointer with one showing, whether TryClose or the
 * destructor gets there first.
 */
#include "player/SNDScreenSaver.h"

#include "forms/Messages.h"
#include "forms/WinApi.h"
#include "rtl/Dialogs.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vx {

namespace {
// In milliseconds: a pointer move is noticed about half a second later at most, if the main loop
// is not busy.
constexpr uint32_t kPollInterval = 500;
constexpr const char* kLockName = "Tarvenhold::ScreenSaver";
} // namespace

TNDScreenSaver::TNDScreenSaver(TComponent* AOwner) : TComponent(AOwner) {}

TNDScreenSaver::~TNDScreenSaver()
{
    // The pointer comes back with the component.
    if (cursorHidden_)
        ShowCursor(true);
    // Closing the descriptor drops the flock, and the next saver started can become the first
    // instance. The file stays behind, which is harmless: the lock counts, not the file's
    // existence.
    if (lockFile_ >= 0)
        ::close(lockFile_);
}

void TNDScreenSaver::Publish(TPublisher& p)
{
    using S = TNDScreenSaver;
    // The defaults repeat the initialisers in the class, so change both together.
    p.Property("Options", &S::Options)
        .Default(
            TNDScreenSaverOptions{ssoAutoAdjustFormProperties, ssoAutoHookKeyboardEvents, ssoEnhancedMouseMoveDetection}
                .Bits());
    p.Property("HonourWindowsPassword", &S::HonourWindowsPassword).Default(1);
    p.Property("AboutString", &S::AboutString);
    p.Property("OnPropertiesRequested", &S::OnPropertiesRequested);
    p.Property("OnExecute", &S::OnExecute);
    p.Property("OnPreview", &S::OnPreview);
    p.Property("OnCloseQuery", &S::OnCloseQuery);
}

std::string TNDScreenSaver::LockFileName()
{
    // A relative path is ignored. The fallback directory is shared between users, so the user id
    // keeps their locks apart: user 1000 gets "/tmp/Tarvenhold::ScreenSaver-1000".
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return IncludeTrailingPathDelimiter(runtime) + kLockName;
    return std::string("/tmp/") + kLockName + "-" + std::to_string(::getuid());
}

uintptr_t TNDScreenSaver::WindowIdFromArgument(const std::string& text)
{
    std::string digits = text;
    int base = 10;
    if (!digits.empty() && digits[0] == '$') {
        digits.erase(0, 1);
        base = 16;
    } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.erase(0, 2);
        base = 16;
    }
    // Window ids are 32-bit; anything else (signs, blanks, trailing text, overflow) is no window.
    if (digits.empty() || digits.size() > 10)
        return 0;
    uint64_t value = 0;
    for (const char c : digits) {
        // Letters count only in base 16: "$4d2" gives 4 * 256 + 13 * 16 + 2 = 1234, while a plain
        // "4d2" gives 0.
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : base == 16 && std::isxdigit(static_cast<unsigned char>(c))
                              ? std::toupper(static_cast<unsigned char>(c)) - 'A' + 10
                              : -1;
        if (digit < 0)
            return 0;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    return value > 0xFFFFFFFFu ? 0 : static_cast<uintptr_t>(value);
}

void TNDScreenSaver::Loaded()
{
    TComponent::Loaded();
    if (ComponentState().Contains(csDesigning))
        return;
    if (ParamCount() == 0) {
        DoConfigure();
        return;
    }
    const std::string first = ParamStr(1);
    // Only the second character is looked at, so "/c", "-C" and "/c:99" are the same; a shorter
    // argument gives 0 and falls through to a run.
    const char letter = first.size() >= 2 ? static_cast<char>(std::toupper(static_cast<unsigned char>(first[1]))) : 0;
    // Configuring needs no second argument, but preview and password change do: "/p 1234"
    // previews, while "/p" alone runs the saver.
    if (letter == 'C')
        DoConfigure();
    else if (ParamCount() == 1)
        DoExecute();
    else if (letter == 'A') {
        DoChangePassword();
        TerminateApplication();
    } else if (letter == 'P')
        DoPreview();
    else
        DoExecute();
}

void TNDScreenSaver::DoConfigure()
{
    // The handler wins over AboutString, and the program is ended only after it returns.
    if (OnPropertiesRequested) {
        OnPropertiesRequested(this);
        TerminateApplication();
    } else if (!AboutString.empty()) {
        ShowMessage(AboutString);
    }
}

void TNDScreenSaver::DoChangePassword() {}

void TNDScreenSaver::DoPreview()
{
    const uintptr_t parent = WindowIdFromArgument(ParamStr(2));
    TRect place;
    // A preview with no window to live in has nothing to show.
    if (!GetNativeWindowRect(parent, place)) {
        TerminateApplication();
        return;
    }
    TCustomForm* form = OwnerForm();
    if (Options.Contains(ssoAutoAdjustFormProperties) && form != nullptr) {
        // Only the size of the rectangle is used, as a child's position is relative to its parent:
        // a window from (100, 50) to (252, 162) gives a form of 152 by 112 at (0, 0).
        form->SetBounds(0, 0, place.Right - place.Left, place.Bottom - place.Top);
        form->SetBorderStyle(bsNone);
        form->SetParentWindow(parent);
        form->SetCursor(crNone);
        form->SetVisible(false);
    }
    OnPreview(this, parent);
}

void TNDScreenSaver::DoExecute()
{
    // The lock is tried once per component. LOCK_NB makes a second saver go on at once and not
    // wait for the first, and O_CLOEXEC keeps the descriptor from programs started later, which
    // would otherwise hold the lock beyond this one's end. If the file cannot be opened, the run
    // goes on without hooks.
    if (lockFile_ < 0) {
        lockFile_ = ::open(LockFileName().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        firstInstance_ = lockFile_ >= 0 && ::flock(lockFile_, LOCK_EX | LOCK_NB) == 0;
    }
    if (lockFile_ >= 0 && firstInstance_) {
        TCustomForm* form = OwnerForm();
        if (form == nullptr) {
            TerminateApplication();
        } else {
            if (Options.Contains(ssoAutoAdjustFormProperties)) {
                form->SetPosition(poDefault);
                form->SetFormStyle(fsStayOnTop);
                form->SetBorderStyle(bsNone);
                form->SetWindowState(wsMaximized);
            }
            if (Options.Contains(ssoAutoHookKeyboardEvents)) {
                form->OnKeyPress = MakeMethod<&TNDScreenSaver::HookKeyPress>(this);
                // With KeyPreview the form gets the keys before its focused control does.
                form->SetKeyPreview(true);
            }
            if (Options.Contains(ssoAutoHookMouseEvents))
                form->OnMouseMove = MakeMethod<&TNDScreenSaver::HookMouseMove>(this);
            if (Options.Contains(ssoEnhancedMouseMoveDetection)) {
                if (timer_ == nullptr)
                    timer_ = new TTimer(this);
                timer_->SetInterval(kPollInterval);
                timer_->SetOnTimer(MakeMethod<&TNDScreenSaver::CursorPoll>(this));
                timer_->SetEnabled(true);
                // Records the starting position; otherwise the first tick would compare with (0,
                // 0) and take the difference for a move.
                CursorPoll(this);
            }
        }
    }
    // Reached by later instances too, which also hide the pointer.
    OnExecute(this);
    if (!cursorHidden_) {
        ShowCursor(false);
        cursorHidden_ = true;
    }
}

void TNDScreenSaver::HookKeyPress(TObject*, char&)
{
    TryClose();
}

void TNDScreenSaver::HookMouseMove(TObject*, TShiftState, int32_t, int32_t)
{
    // The count is never refilled: the sixth move and those after it try to close.
    if (mouseMoveSkip_ > 0) {
        --mouseMoveSkip_;
        return;
    }
    TryClose();
}

void TNDScreenSaver::CursorPoll(TObject* Sender)
{
    TPoint position;
    // A failed reading keeps the last known position for the next comparison.
    if (!GetCursorPos(position))
        return;
    // The timer passes itself as Sender, so its ticks are compared. It stops only when closing was
    // allowed; after a refusal polling goes on, and the new position is recorded, so it takes
    // another move to ask again.
    if (Sender != this && (position.X != lastCursor_.X || position.Y != lastCursor_.Y))
        if (TryClose() && timer_ != nullptr)
            timer_->SetEnabled(false);
    lastCursor_ = position;
}

bool TNDScreenSaver::TryClose()
{
    // Starts as true, so closing is allowed without a handler or when the handler leaves the value
    // alone.
    bool canClose = true;
    if (OnCloseQuery) {
        OnCloseQuery(this, canClose);
        if (!canClose)
            return false;
    }
    if (cursorHidden_) {
        ShowCursor(true);
        cursorHidden_ = false;
    }
    // The form's own closing events still run on this message, so true means that closing was
    // allowed here, not that the form is gone.
    if (TCustomForm* form = OwnerForm())
        SendMessage(form->Handle(), WM_CLOSE, 0, 0);
    return true;
}

void TNDScreenSaver::TerminateApplication()
{
    if (Application() != nullptr)
        Application()->Terminate();
}

} // namespace vx
