#include "rtl/Dialogs.h"

#include <atomic>
#include <cerrno>

namespace vx {

namespace {

// A borrowed pointer: nothing here deletes it, so the installed object must outlive its use or be
// replaced first. Null selects the headless services.
std::atomic<TUserInterfaceServices*> installed{nullptr};

// The refusing answer among the buttons offered: Cancel, else No, else OK, else Abort, else the first.
TModalResult RefusingAnswer(TMsgDlgButtons buttons)
{
    if (buttons.Contains(mbCancel))
        return mrCancel;
    if (buttons.Contains(mbNo))
        return mrNo;
    // An empty set counts as a plain OK box, so a caller that names no buttons still gets a
    // definite result.
    if (buttons.Contains(mbOK) || buttons.Empty())
        return mrOk;
    if (buttons.Contains(mbAbort))
        return mrAbort;
    // Indexed by TMsgDlgBtn, so the order must follow that enum. With {mbRetry, mbIgnore} the loop
    // stops at mbRetry, which is 5, and results[5] is mrRetry. A set holding just mbHelp gives
    // mrNone.
    static const TModalResult results[] = {mrYes,    mrNo,  mrOk,      mrCancel,   mrAbort, mrRetry,
                                           mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrNone};
    for (int b = mbYes; b <= mbHelp; ++b)
        if (buttons.Contains(static_cast<TMsgDlgBtn>(b)))
            return results[b];
    return mrOk;
}

TMsgDlgButtons ButtonsOfFlags(uint32_t flags)
{
    // The mask drops icon, default button and modality bits: MB_YESNO | MB_ICONERROR is 0x14, and
    // 0x14 & 0x0F leaves 4, MB_YESNO. MB_OK and values without a case of their own give a single
    // OK button.
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return mbOKCancel;
    case MB_ABORTRETRYIGNORE:
        return mbAbortRetryIgnore;
    case MB_YESNOCANCEL:
        return mbYesNoCancel;
    case MB_YESNO:
        return mbYesNo;
    case MB_RETRYCANCEL:
        return {mbRetry, mbCancel};
    default:
        return {mbOK};
    }
}

} // namespace

void THeadlessUserInterface::QueueAnswer(int32_t result, std::string text)
{
    std::lock_guard lock(lock_);
    answers_.push_back({result, std::move(text)});
}

std::vector<TDialogRequest> THeadlessUserInterface::Requests() const
{
    // The log is copied under the lock, so the caller can walk its copy while other threads go on
    // recording.
    std::lock_guard lock(lock_);
    return requests_;
}

size_t THeadlessUserInterface::PendingAnswers() const
{
    std::lock_guard lock(lock_);
    return answers_.size();
}

void THeadlessUserInterface::Clear()
{
    std::lock_guard lock(lock_);
    answers_.clear();
    requests_.clear();
}

bool THeadlessUserInterface::NextAnswer(TAnswer& answer)
{
    // Taking an answer and recording the request lock separately, and the mutex is not recursive,
    // so neither may be called with lock_ held. When threads ask at the same time, the log order
    // can differ from the order in which answers were taken.
    std::lock_guard lock(lock_);
    if (answers_.empty())
        return false;
    answer = std::move(answers_.front());
    answers_.pop_front();
    return true;
}

void THeadlessUserInterface::Record(TDialogRequest request)
{
    std::lock_guard lock(lock_);
    requests_.push_back(std::move(request));
}

TModalResult THeadlessUserInterface::MessageDlg(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                                                int32_t)
{
    TDialogRequest r;
    r.Kind = TDialogKind::MessageDlg;
    r.Caption = MessageDlgCaption(dlgType);
    r.Text = msg;
    r.DlgType = dlgType;
    r.Buttons = buttons;
    TAnswer answer;
    // A queued answer is passed on unchecked, even when its button is not among those offered.
    r.Answer = NextAnswer(answer) ? answer.Result : RefusingAnswer(buttons);
    const TModalResult result = r.Answer;
    Record(std::move(r));
    return result;
}

int32_t THeadlessUserInterface::MessageBox(const std::string& text, const std::string& caption, uint32_t flags)
{
    TDialogRequest r;
    r.Kind = TDialogKind::MessageBox;
    r.Caption = caption;
    r.Text = text;
    r.Flags = flags;
    r.Buttons = ButtonsOfFlags(flags);
    TAnswer answer;
    // Modal results and message box IDs share their numbers.
    r.Answer = NextAnswer(answer) ? answer.Result : RefusingAnswer(r.Buttons);
    const int32_t result = r.Answer;
    Record(std::move(r));
    return result;
}

void THeadlessUserInterface::ShowMessage(const std::string& msg)
{
    TDialogRequest r;
    r.Kind = TDialogKind::ShowMessage;
    r.Caption = MessageDlgCaption(mtCustom);
    r.Text = msg;
    r.Buttons = {mbOK};
    TAnswer answer;
    // A queued answer is used up here too, although the caller gets no result; a test that queues
    // answers must count its ShowMessage calls.
    r.Answer = NextAnswer(answer) ? answer.Result : mrOk;
    Record(std::move(r));
}

std::string THeadlessUserInterface::InputBox(const std::string& caption, const std::string& prompt,
                                             const std::string& defaultValue)
{
    std::string value = defaultValue;
    TDialogRequest r;
    r.Kind = TDialogKind::InputBox;
    r.Caption = caption;
    r.Text = prompt;
    r.Value = defaultValue;
    TAnswer answer;
    // An answer with result 0 is still removed from the queue and means cancel. Any other result
    // accepts the queued text, even an empty one, in place of the default.
    const bool accepted = NextAnswer(answer) && answer.Result != 0;
    if (accepted)
        value = answer.Text;
    r.Answer = accepted ? 1 : 0;
    r.AnswerText = value;
    Record(std::move(r));
    return value;
}

bool THeadlessUserInterface::InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    TDialogRequest r;
    r.Kind = TDialogKind::InputQuery;
    r.Caption = caption;
    r.Text = prompt;
    r.Value = value;
    TAnswer answer;
    const bool accepted = NextAnswer(answer) && answer.Result != 0;
    if (accepted)
        value = answer.Text;
    r.Answer = accepted ? 1 : 0;
    r.AnswerText = value;
    Record(std::move(r));
    return accepted;
}

THeadlessUserInterface& HeadlessUserInterface()
{
    // Built on the first call, which C++ makes safe when several threads arrive together.
    static THeadlessUserInterface headless;
    return headless;
}

TUserInterfaceServices& UserInterfaceServices()
{
    // Loaded once, so the null test and the dereference see the same pointer even if another
    // thread installs other services in between.
    TUserInterfaceServices* services = installed.load();
    return services != nullptr ? *services : HeadlessUserInterface();
}

void SetUserInterfaceServices(TUserInterfaceServices* services)
{
    installed.store(services);
}

std::string MessageDlgCaption(TMsgDlgType dlgType)
{
    switch (dlgType) {
    case mtWarning:
        return "Warning";
    case mtError:
        return "Error";
    case mtInformation:
        return "Information";
    case mtConfirmation:
        return "Confirm";
    default:
        return program_invocation_short_name;
    }
}

TModalResult MessageDlg(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int32_t helpCtx)
{
    return UserInterfaceServices().MessageDlg(msg, dlgType, buttons, helpCtx);
}

int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags)
{
    return UserInterfaceServices().MessageBox(text, caption, flags);
}

void ShowMessage(const std::string& msg)
{
    UserInterfaceServices().ShowMessage(msg);
}

std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue)
{
    return UserInterfaceServices().InputBox(caption, prompt, defaultValue);
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    return UserInterfaceServices().InputQuery(caption, prompt, value);
}

} // namespace vx
