// User-interface services: message dialogs, message boxes and input boxes, reachable from every layer.
//
// The services are an interface that the forms layer replaces with real dialogs at start-up. Until then, and in
// tests, a headless implementation records each request and answers at once: with the next queued answer when
// one is queued, otherwise Cancel when offered, else No, else OK; InputBox gives its default and InputQuery
// False.
#pragma once

#include "rtl/TypInfo.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
VX_ENUM_TYPE(TMsgDlgType, "mtWarning", "mtError", "mtInformation", "mtConfirmation", "mtCustom")

enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
VX_ENUM_TYPE(TMsgDlgBtn, "mbYes", "mbNo", "mbOK", "mbCancel", "mbAbort", "mbRetry", "mbIgnore", "mbAll", "mbNoToAll",
             "mbYesToAll", "mbHelp")
using TMsgDlgButtons = TSet<TMsgDlgBtn>;
VX_SET_TYPE(TMsgDlgButtons, TMsgDlgBtn)

inline constexpr TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline constexpr TMsgDlgButtons mbYesNo{mbYes, mbNo};
inline constexpr TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
inline constexpr TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};

using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrAll = 8;
inline constexpr TModalResult mrNoToAll = 9;
inline constexpr TModalResult mrYesToAll = 10;

// Message box flags: buttons in the low nibble, then icon, default button and modality.
inline constexpr uint32_t MB_OK = 0x00000000;
inline constexpr uint32_t MB_OKCANCEL = 0x00000001;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr uint32_t MB_YESNOCANCEL = 0x00000003;
inline constexpr uint32_t MB_YESNO = 0x00000004;
inline constexpr uint32_t MB_RETRYCANCEL = 0x00000005;
inline constexpr uint32_t MB_ICONHAND = 0x00000010;
inline constexpr uint32_t MB_ICONQUESTION = 0x00000020;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x00000030;
inline constexpr uint32_t MB_ICONASTERISK = 0x00000040;
inline constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
inline constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
inline constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr uint32_t MB_DEFBUTTON1 = 0x00000000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x00000100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x00000200;
inline constexpr uint32_t MB_DEFBUTTON4 = 0x00000300;
inline constexpr uint32_t MB_APPLMODAL = 0x00000000;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x00001000;
inline constexpr uint32_t MB_TASKMODAL = 0x00002000;
inline constexpr uint32_t MB_SETFOREGROUND = 0x00010000;
inline constexpr uint32_t MB_TOPMOST = 0x00040000;
inline constexpr uint32_t MB_TYPEMASK = 0x0000000F;

inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t IDABORT = 3;
inline constexpr int32_t IDRETRY = 4;
inline constexpr int32_t IDIGNORE = 5;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;

// The services the rest of the system asks for.
class TUserInterfaceServices {
public:
    virtual ~TUserInterfaceServices() = default;
    // A modal result (mrOk ...).
    virtual TModalResult MessageDlg(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                                    int32_t helpCtx) = 0;
    // An ID result (IDOK ...).
    virtual int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags) = 0;
    virtual void ShowMessage(const std::string& msg) = 0;
    // The text entered, or defaultValue when the user cancels.
    virtual std::string InputBox(const std::string& caption, const std::string& prompt,
                                 const std::string& defaultValue) = 0;
    // True with value replaced when the user confirms; value unchanged otherwise.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
};

enum class TDialogKind { MessageDlg, MessageBox, ShowMessage, InputBox, InputQuery };

// One request as the headless services saw it.
struct TDialogRequest {
    TDialogKind Kind = TDialogKind::ShowMessage;
    std::string Caption;
    std::string Text; // message or prompt
    TMsgDlgType DlgType = mtCustom;
    TMsgDlgButtons Buttons;
    uint32_t Flags = 0;
    std::string Value;      // default value of an input request
    int32_t Answer = 0;     // result given (modal result, ID, or 1/0 for InputQuery)
    std::string AnswerText; // text given to an input request
};

// Answers at once and never blocks; safe to call from any thread.
class THeadlessUserInterface : public TUserInterfaceServices {
public:
    // The next request takes the next queued answer: a modal result or ID for dialogs and boxes, 1 (with text)
    // or 0 for input requests.
    void QueueAnswer(int32_t result, std::string text = {});
    std::vector<TDialogRequest> Requests() const;
    size_t PendingAnswers() const;
    void Clear();

    TModalResult MessageDlg(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                            int32_t helpCtx) override;
    int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
    void ShowMessage(const std::string& msg) override;
    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& defaultValue) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;

private:
    struct TAnswer {
        int32_t Result;
        std::string Text;
    };
    bool NextAnswer(TAnswer& answer);
    void Record(TDialogRequest request);

    mutable std::mutex lock_;
    std::deque<TAnswer> answers_;
    std::vector<TDialogRequest> requests_;
};

// The installed services; the headless one until another is installed. SetUserInterfaceServices(nullptr) goes
// back to the headless one. The services object stays owned by the caller.
TUserInterfaceServices& UserInterfaceServices();
void SetUserInterfaceServices(TUserInterfaceServices* services);
// The process's headless services (also when another is installed).
THeadlessUserInterface& HeadlessUserInterface();

// The caption a message dialog of that type carries: "Warning", "Error", "Information", "Confirm", or the
// program's name for mtCustom.
std::string MessageDlgCaption(TMsgDlgType dlgType);

TModalResult MessageDlg(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int32_t helpCtx = 0);
int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags);
void ShowMessage(const std::string& msg);
std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue);
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);

} // namespace vx
