// Dialogs under Qt: the common dialogs as Qt's own widget dialogs, never the desktop's, so that they look the same
// everywhere and tests can drive them; and the user-interface services that make MessageDlg, MessageBox,
// ShowMessage, InputBox and InputQuery (rtl/Dialogs.h) Qt dialogs while Qt runs.
#pragma once

#include "forms/FormsDialogs.h"

#include "rtl/Dialogs.h"

#include <string>

class QWidget;

namespace vx {

// The services of rtl/Dialogs.h as Qt message boxes and input dialogs over the active window. Line breaks in the
// texts may be CR, LF or CR LF. A call from another thread waits until the main thread has shown the dialog.
class TQtUserInterface : public TUserInterfaceServices {
public:
    TModalResult MessageDlg(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                            int32_t helpCtx) override;
    int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
    void ShowMessage(const std::string& msg) override;
    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& defaultValue) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;

private:
    static bool RunInputQuery(const std::string& caption, const std::string& prompt, std::string& value);
};
TQtUserInterface& QtUserInterface();

// The widget a dialog of parentWnd is modal over: that window's, else the active window; nullptr for none.
QWidget* DialogParentWidget(HWND parentWnd);
// The common dialogs, modal over parentWnd's window; True when confirmed, with the dialog's results set.
bool ExecuteOpenDialog(TOpenDialog& dialog, HWND parentWnd);
bool ExecuteColorDialog(TColorDialog& dialog, HWND parentWnd);
bool ExecuteFontDialog(TFontDialog& dialog, HWND parentWnd);
// Any of them (dispatched on its class); False for a dialog class it does not know.
bool ExecuteCommonDialog(TCommonDialog& dialog, HWND parentWnd);
// Qt's folder dialog, start shown first; True with directory replaced when confirmed.
bool ExecuteSelectDirectory(const std::string& caption, const std::string& start, std::string& directory);

} // namespace vx
