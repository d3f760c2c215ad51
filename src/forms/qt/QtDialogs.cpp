/*
 * Runs modal Qt dialogs and turns their outcome back into modal results or properties of the forms
 * layer's dialog objects. The TQtUserInterface calls pass through OnMainThread, so they work from
 * another thread too; message texts then end in RunMessageBox and prompts in RunInputQuery. The
 * Execute functions make no such switch and have to be called on the main thread. Those for the
 * common dialogs load a Qt dialog from the control's properties, fire OnShow, run it, fire OnClose
 * and write the properties back after a confirmation. A cancelled dialog leaves the caller's
 * values as they were.
 */
#include "forms/qt/QtDialogs.h"

#include "forms/qt/ControlWidgets.h"

#include "rtl/ClassesThreads.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vx {

namespace {

QString ToQ(const std::string& s)
{
    return QString::fromStdString(s);
}

// ---- Message boxes ---------------------------------------------------------------------------------------------

struct TButtonSpec {
    TMsgDlgBtn Button;
    QMessageBox::StandardButton Standard;
    TModalResult Result;
};

// In the order the buttons are laid out; mbAll has no standard button of its own.
constexpr TButtonSpec ButtonSpecs[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbNo, QMessageBox::No, mrNo},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbHelp, QMessageBox::Help, mrNone},
};

// Shows a message box with those buttons (OK when none) and returns the modal result of the one pressed; Esc and
// the frame's close button give Cancel when offered, else No, else OK.
TModalResult RunMessageBox(const std::string& caption, const std::string& text, QMessageBox::Icon icon,
                           TMsgDlgButtons buttons, int defaultIndex)
{
    // An empty set would leave the box without a known button to report, so it becomes a plain OK
    // box.
    if (buttons.Empty())
        buttons = TMsgDlgButtons{mbOK};
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(ToQ(caption));
    // Plain text keeps Qt from reading markup in a message: a text such as <b> appears as typed.
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQ(NormalizeLineBreaks(text)));
    box.setIcon(icon);
    // Pairs each created button with its result, in table order with mbAll last. The default
    // index, the Esc choice and the final lookup all work on this list, so a new kind of button
    // must be added here as well.
    std::vector<std::pair<QAbstractButton*, TModalResult>> made;
    for (const auto& entry : ButtonSpecs)
        if (buttons.Contains(entry.Button))
            made.emplace_back(box.addButton(entry.Standard), entry.Result);
    if (buttons.Contains(mbAll))
        made.emplace_back(box.addButton("&All", QMessageBox::AcceptRole), mrAll);
    // The index counts only the buttons offered, from 0: with Yes, No and Cancel, 2 means Cancel.
    // An index past the end, such as 3 here, sets no default and leaves the choice to Qt.
    if (defaultIndex >= 0 && defaultIndex < static_cast<int>(made.size()))
        box.setDefaultButton(qobject_cast<QPushButton*>(made[static_cast<size_t>(defaultIndex)].first));
    QAbstractButton* escape = nullptr;
    // The outer loop sets the preference, the inner one searches the buttons: Yes and No give No,
    // while Yes, No and Cancel give Cancel. A set like Abort, Retry and Ignore matches nothing, so
    // escape stays null.
    for (TModalResult wanted : {mrCancel, mrNo, mrOk})
        for (const auto& [button, result] : made)
            if (escape == nullptr && result == wanted)
                escape = button;
    if (escape != nullptr)
        box.setEscapeButton(escape);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, result] : made)
        if (button == clicked)
            return result;
    // Closed without a button: what Esc gives.
    for (const auto& [button, result] : made)
        if (button == escape)
            return result;
    // Reached when the box closed without one of its buttons and there is no escape button to
    // stand for it.
    return mrCancel;
}

QMessageBox::Icon IconOfType(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

// Runs the dialog on the main thread, which owns every widget: a call from another thread is a synchronized
// call, which the main thread serves from its loop and also while it waits for a thread to end.
template <class F> auto OnMainThread(F&& dialog)
{
    // Without an application object there is no main thread to compare with, and the dialog
    // function runs where it was called. On the main thread it must run directly as well, since
    // there is nobody else to wait for.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread())
        return dialog();
    // The lambda may write to this local by reference because Synchronize returns only after the
    // main thread has run it. The result type needs a default value for that, so a dialog function
    // returning void would not compile here.
    decltype(dialog()) result{};
    TThread::Synchronize(nullptr, [&] { result = dialog(); });
    return result;
}

} // namespace

TQtUserInterface& QtUserInterface()
{
    static TQtUserInterface services;
    return services;
}

TModalResult TQtUserInterface::MessageDlg(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int32_t)
{
    // Index 0 makes the first offered button in table order the default, for example Yes in a
    // Yes/No question. The help context is not used.
    return OnMainThread(
        [&] { return RunMessageBox(MessageDlgCaption(dlgType), msg, IconOfType(dlgType), buttons, 0); });
}

int32_t TQtUserInterface::MessageBox(const std::string& text, const std::string& caption, uint32_t flags)
{
    TMsgDlgButtons buttons;
    // The flags word packs three choices: the button set in the low bits, the icon in the next
    // four and the default button above them. A button type without a case gets OK alone.
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = mbOKCancel;
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = mbAbortRetryIgnore;
        break;
    case MB_YESNOCANCEL:
        buttons = mbYesNoCancel;
        break;
    case MB_YESNO:
        buttons = mbYesNo;
        break;
    case MB_RETRYCANCEL:
        buttons = TMsgDlgButtons{mbRetry, mbCancel};
        break;
    default:
        buttons = TMsgDlgButtons{mbOK};
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (flags & 0xF0) {
    case MB_ICONHAND:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONASTERISK:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    // The default button is stored as a number from 0 in bits 8 to 11: flags of 0x100 give 1, the
    // second button.
    const int defaultIndex = static_cast<int>((flags >> 8) & 0x0F);
    // Modal results and message box IDs share their numbers.
    return OnMainThread([&] { return RunMessageBox(caption, text, icon, buttons, defaultIndex); });
}

void TQtUserInterface::ShowMessage(const std::string& msg)
{
    OnMainThread(
        [&] { return RunMessageBox(MessageDlgCaption(mtCustom), msg, QMessageBox::NoIcon, TMsgDlgButtons{mbOK}, 0); });
}

std::string TQtUserInterface::InputBox(const std::string& caption, const std::string& prompt,
                                       const std::string& defaultValue)
{
    std::string value = defaultValue;
    // The answer is ignored on purpose: InputQuery writes value only when confirmed, so a
    // cancelled box returns defaultValue.
    InputQuery(caption, prompt, value);
    return value;
}

bool TQtUserInterface::InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    // From another thread, value is written by the main thread through this reference while the
    // caller is blocked, so the two never touch it at once.
    return OnMainThread([&] { return RunInputQuery(caption, prompt, value); });
}

bool TQtUserInterface::RunInputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setOption(QInputDialog::UsePlainTextEditForTextInput, false);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(ToQ(caption));
    dialog.setLabelText(ToQ(NormalizeLineBreaks(prompt)));
    dialog.setTextValue(ToQ(value));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = dialog.textValue().toStdString();
    return true;
}

// ---- Common dialogs ----------------------------------------------------------------------------------------------

QWidget* DialogParentWidget(HWND parentWnd)
{
    // A dialog is modal over a top-level window, so a control nested in a form leads to the form's
    // window here.
    if (QWidget* widget = QtWidgetOf(TWinControl::FindControl(parentWnd)))
        return widget->window();
    return QApplication::activeWindow();
}

namespace {

// Qt reads a filter's patterns from the last parentheses of its text, separated by blanks.
QString QtNameFilter(const TFilterEntry& entry)
{
    // Masks "*.txt;*.log" with the description "Text files" become "Text files (*.txt *.log)".
    // Parentheses already in the description do no harm, as the masks are added last; simplified()
    // reduces the double blank that "; " would leave.
    QString masks = ToQ(entry.Masks);
    masks.replace(';', ' ');
    return ToQ(entry.Description) + " (" + masks.simplified() + ")";
}

} // namespace

bool ExecuteOpenDialog(TOpenDialog& d, HWND parentWnd)
{
    QFileDialog dialog(DialogParentWidget(parentWnd));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!d.Title().empty())
        dialog.setWindowTitle(ToQ(d.Title()));
    const bool saving = d.ForSaving();
    // The file mode depends on this: saving must accept a name that does not exist yet, so the
    // multi-select and must-exist options count only when opening.
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (saving)
        dialog.setFileMode(QFileDialog::AnyFile);
    else if (d.Options().Contains(ofAllowMultiSelect))
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else if (d.Options().Contains(ofFileMustExist))
        dialog.setFileMode(QFileDialog::ExistingFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    // The Qt option is the negative of ours: the overwrite question is switched off unless the
    // dialog saves and ofOverwritePrompt is set.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(saving && d.Options().Contains(ofOverwritePrompt)));
    if (!d.DefaultExt().empty())
        dialog.setDefaultSuffix(ToQ(d.DefaultExt().front() == '.' ? d.DefaultExt().substr(1) : d.DefaultExt()));

    const auto entries = ParseDialogFilter(d.Filter());
    QStringList nameFilters;
    for (const auto& entry : entries)
        nameFilters << QtNameFilter(entry);
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        // FilterIndex counts from 1, Qt's list from 0. With three filters, 3 selects
        // nameFilters[2], while 0 or 4 falls back to the first.
        const int index = d.FilterIndex() >= 1 && d.FilterIndex() <= nameFilters.size() ? d.FilterIndex() : 1;
        dialog.selectNameFilter(nameFilters[index - 1]);
    }

    // An explicit InitialDir wins; otherwise the folder part of FileName is used, and with neither
    // Qt picks the folder. The name itself is selected after the folder is set, without its path.
    std::string folder = d.InitialDir();
    if (folder.empty() && !d.FileName().empty())
        folder = ExtractFilePath(d.FileName());
    if (!folder.empty())
        dialog.setDirectory(ToQ(folder));
    if (!d.FileName().empty())
        dialog.selectFile(ToQ(ExtractFileName(d.FileName())));

    d.OnShow(&d);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // OnClose fires for a cancelled dialog too, and before the results are stored.
    d.OnClose(&d);
    if (!accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    d.Files()->Clear();
    for (const QString& name : chosen)
        d.Files()->Add(name.toStdString());
    d.SetFileName(chosen.front().toStdString());
    // Found by its text, so of two equal filter texts the first one's index is reported. Without
    // filters the search gives -1 and FilterIndex keeps its value.
    const int chosenFilter = static_cast<int>(nameFilters.indexOf(dialog.selectedNameFilter()));
    if (chosenFilter >= 0)
        d.SetFilterIndex(chosenFilter + 1);
    return true;
}

bool ExecuteColorDialog(TColorDialog& d, HWND parentWnd)
{
    // A TColor holds red in its lowest byte, then green, then blue: 0x0080FF is red 255, green
    // 128, blue 0. ColorToRGB comes first because a system colour is no such triple.
    const auto rgb = static_cast<uint32_t>(ColorToRGB(d.Color()));
    QColorDialog dialog(DialogParentWidget(parentWnd));
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    // Before the colour, which the dialog would otherwise take without its alpha.
    dialog.setOption(QColorDialog::ShowAlphaChannel, d.AlphaChannel());
    dialog.setCurrentColor(
        QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF, d.AlphaChannel() ? d.Alpha() : 255));
    d.OnShow(&d);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    d.OnClose(&d);
    if (!accepted)
        return false;
    const QColor chosen = dialog.selectedColor();
    d.SetColor(static_cast<TColor>(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16)));
    if (d.AlphaChannel())
        d.SetAlpha(static_cast<uint8_t>(chosen.alpha()));
    return true;
}

bool ExecuteFontDialog(TFontDialog& d, HWND parentWnd)
{
    QFont initial(ToQ(SubstituteFontName(d.Font()->Name())));
    // The dialog lists sizes in points.
    initial.setPointSize(std::max(1, d.Font()->Size()));
    const TFontStyles style = d.Font()->Style();
    initial.setBold(style.Contains(fsBold));
    initial.setItalic(style.Contains(fsItalic));
    initial.setUnderline(style.Contains(fsUnderline));
    initial.setStrikeOut(style.Contains(fsStrikeOut));
    QFontDialog dialog(initial, DialogParentWidget(parentWnd));
    dialog.setOption(QFontDialog::DontUseNativeDialog, true);
    d.OnShow(&d);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    d.OnClose(&d);
    if (!accepted)
        return false;
    const QFont chosen = dialog.selectedFont();
    d.Font()->SetName(chosen.family().toStdString());
    // A Qt font has either a point size or a pixel size, and the unset one reads as -1. Points are
    // rounded, 10.5 to 11; pixels become a negative height, 16 to -16, which measures the
    // characters without internal leading.
    if (chosen.pointSizeF() > 0)
        d.Font()->SetSize(static_cast<int32_t>(std::lround(chosen.pointSizeF())));
    else if (chosen.pixelSize() > 0)
        d.Font()->SetHeight(-chosen.pixelSize());
    // Built from an empty set, so a style the user switched off is dropped from the font.
    TFontStyles chosenStyle;
    if (chosen.bold())
        chosenStyle.Include(fsBold);
    if (chosen.italic())
        chosenStyle.Include(fsItalic);
    if (chosen.underline())
        chosenStyle.Include(fsUnderline);
    if (chosen.strikeOut())
        chosenStyle.Include(fsStrikeOut);
    d.Font()->SetStyle(chosenStyle);
    return true;
}

bool ExecuteCommonDialog(TCommonDialog& dialog, HWND parentWnd)
{
    // The casts also match derived classes, so a save dialog built on TOpenDialog comes here and
    // ForSaving tells the two apart.
    if (auto* open = dynamic_cast<TOpenDialog*>(&dialog))
        return ExecuteOpenDialog(*open, parentWnd);
    if (auto* color = dynamic_cast<TColorDialog*>(&dialog))
        return ExecuteColorDialog(*color, parentWnd);
    if (auto* font = dynamic_cast<TFontDialog*>(&dialog))
        return ExecuteFontDialog(*font, parentWnd);
    return false;
}

bool ExecuteSelectDirectory(const std::string& caption, const std::string& start, std::string& directory)
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setWindowTitle(QString::fromStdString(caption));
    if (!start.empty())
        dialog.setDirectory(QString::fromStdString(start));
    // Both a cancelled dialog and an empty selection return before directory is written.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    directory = dialog.selectedFiles().front().toStdString();
    return true;
}

} // namespace vx
