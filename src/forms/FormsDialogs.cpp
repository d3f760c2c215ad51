#include "forms/FormsDialogs.h"

#include "forms/Forms.h"
#include "forms/FormsUnitSections.h"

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

namespace vx {

std::string NormalizeLineBreaks(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            result += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else
            result += text[i];
    }
    return result;
}

namespace {

bool QtWidgetsRunning()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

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
    if (buttons.Empty())
        buttons = TMsgDlgButtons{mbOK};
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(ToQ(caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQ(NormalizeLineBreaks(text)));
    box.setIcon(icon);
    std::vector<std::pair<QAbstractButton*, TModalResult>> made;
    for (const auto& entry : ButtonSpecs)
        if (buttons.Contains(entry.Button))
            made.emplace_back(box.addButton(entry.Standard), entry.Result);
    if (buttons.Contains(mbAll))
        made.emplace_back(box.addButton("&All", QMessageBox::AcceptRole), mrAll);
    if (defaultIndex >= 0 && defaultIndex < static_cast<int>(made.size()))
        box.setDefaultButton(qobject_cast<QPushButton*>(made[static_cast<size_t>(defaultIndex)].first));
    QAbstractButton* escape = nullptr;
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
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread())
        return dialog();
    decltype(dialog()) result{};
    TThread::Synchronize(nullptr, [&] { result = dialog(); });
    return result;
}

TQtUserInterface& QtUserInterface()
{
    static TQtUserInterface services;
    return services;
}

} // namespace

TModalResult TQtUserInterface::MessageDlg(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int32_t)
{
    return OnMainThread(
        [&] { return RunMessageBox(MessageDlgCaption(dlgType), msg, IconOfType(dlgType), buttons, 0); });
}

int32_t TQtUserInterface::MessageBox(const std::string& text, const std::string& caption, uint32_t flags)
{
    TMsgDlgButtons buttons;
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
    InputQuery(caption, prompt, value);
    return value;
}

bool TQtUserInterface::InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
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

// ---- TCommonDialog ---------------------------------------------------------------------------------------------

void TCommonDialog::Publish(TPublisher& p)
{
    p.Property("HelpContext", &TCommonDialog::HelpContext, &TCommonDialog::SetHelpContext).Default(0);
    p.Property("OnClose", &TCommonDialog::OnClose);
    p.Property("OnShow", &TCommonDialog::OnShow);
}

QWidget* TCommonDialog::ParentWidget(HWND parentWnd)
{
    if (TWinControl* control = TWinControl::FindControl(parentWnd); control != nullptr && control->Widget())
        return control->Widget()->window();
    return QApplication::activeWindow();
}

// ---- File dialogs ----------------------------------------------------------------------------------------------

std::vector<TFilterEntry> ParseDialogFilter(const std::string& filter)
{
    std::vector<TFilterEntry> entries;
    size_t pos = 0;
    while (pos < filter.size()) {
        const size_t bar = filter.find('|', pos);
        if (bar == std::string::npos)
            break;
        const size_t end = filter.find('|', bar + 1);
        TFilterEntry entry;
        entry.Description = filter.substr(pos, bar - pos);
        entry.Masks = Trim(filter.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1));
        if (!entry.Masks.empty())
            entries.push_back(std::move(entry));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return entries;
}

namespace {

// Qt reads a filter's patterns from the last parentheses of its text, separated by blanks.
QString QtNameFilter(const TFilterEntry& entry)
{
    QString masks = ToQ(entry.Masks);
    masks.replace(';', ' ');
    return ToQ(entry.Description) + " (" + masks.simplified() + ")";
}

} // namespace

TOpenDialog::TOpenDialog(TComponent* owner) : TCommonDialog(owner) {}

void TOpenDialog::Publish(TPublisher& p)
{
    p.Property("DefaultExt", &TOpenDialog::DefaultExt, &TOpenDialog::SetDefaultExt);
    p.Property("FileName", &TOpenDialog::FileName, &TOpenDialog::SetFileName);
    p.Property("Filter", &TOpenDialog::Filter, &TOpenDialog::SetFilter);
    p.Property("FilterIndex", &TOpenDialog::FilterIndex, &TOpenDialog::SetFilterIndex).Default(1);
    p.Property("InitialDir", &TOpenDialog::InitialDir, &TOpenDialog::SetInitialDir);
    p.Property("Options", &TOpenDialog::Options, &TOpenDialog::SetOptions)
        .Default(TOpenOptions{ofHideReadOnly, ofEnableSizing}.Bits());
    p.Property("Title", &TOpenDialog::Title, &TOpenDialog::SetTitle);
}

bool TOpenDialog::Execute(HWND parentWnd)
{
    if (!QtWidgetsRunning())
        return false;
    QFileDialog dialog(ParentWidget(parentWnd));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!title_.empty())
        dialog.setWindowTitle(ToQ(title_));
    const bool saving = ForSaving();
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (saving)
        dialog.setFileMode(QFileDialog::AnyFile);
    else if (options_.Contains(ofAllowMultiSelect))
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else if (options_.Contains(ofFileMustExist))
        dialog.setFileMode(QFileDialog::ExistingFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(saving && options_.Contains(ofOverwritePrompt)));
    if (!defaultExt_.empty())
        dialog.setDefaultSuffix(ToQ(defaultExt_.front() == '.' ? defaultExt_.substr(1) : defaultExt_));

    const auto entries = ParseDialogFilter(filter_);
    QStringList nameFilters;
    for (const auto& entry : entries)
        nameFilters << QtNameFilter(entry);
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        const int index = filterIndex_ >= 1 && filterIndex_ <= nameFilters.size() ? filterIndex_ : 1;
        dialog.selectNameFilter(nameFilters[index - 1]);
    }

    std::string folder = initialDir_;
    if (folder.empty() && !fileName_.empty())
        folder = ExtractFilePath(fileName_);
    if (!folder.empty())
        dialog.setDirectory(ToQ(folder));
    if (!fileName_.empty())
        dialog.selectFile(ToQ(ExtractFileName(fileName_)));

    OnShow(this);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    OnClose(this);
    if (!accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    files_.Clear();
    for (const QString& name : chosen)
        files_.Add(name.toStdString());
    fileName_ = chosen.front().toStdString();
    const int chosenFilter = static_cast<int>(nameFilters.indexOf(dialog.selectedNameFilter()));
    if (chosenFilter >= 0)
        filterIndex_ = chosenFilter + 1;
    return true;
}

// ---- TColorDialog ----------------------------------------------------------------------------------------------

void TColorDialog::Publish(TPublisher& p)
{
    p.Property("Color", &TColorDialog::Color, &TColorDialog::SetColor).Type("TColor").Default(clBlack);
    p.Property("Options", &TColorDialog::Options, &TColorDialog::SetOptions).Default(0);
}

bool TColorDialog::Execute(HWND parentWnd)
{
    if (!QtWidgetsRunning())
        return false;
    const auto rgb = static_cast<uint32_t>(ColorToRGB(color_));
    QColorDialog dialog(QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF), ParentWidget(parentWnd));
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    OnShow(this);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    OnClose(this);
    if (!accepted)
        return false;
    const QColor chosen = dialog.selectedColor();
    color_ = static_cast<TColor>(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16));
    return true;
}

// ---- TFontDialog -----------------------------------------------------------------------------------------------

void TFontDialog::Publish(TPublisher& p)
{
    p.Property("Font", &TFontDialog::Font, &TFontDialog::SetFont);
    p.Property("Options", &TFontDialog::Options, &TFontDialog::SetOptions)
        .Default(TFontDialogOptions{fdEffects}.Bits());
}

bool TFontDialog::Execute(HWND parentWnd)
{
    if (!QtWidgetsRunning())
        return false;
    QFont initial(ToQ(SubstituteFontName(font_.Name())));
    // The dialog lists sizes in points.
    initial.setPointSize(std::max(1, font_.Size()));
    const TFontStyles style = font_.Style();
    initial.setBold(style.Contains(fsBold));
    initial.setItalic(style.Contains(fsItalic));
    initial.setUnderline(style.Contains(fsUnderline));
    initial.setStrikeOut(style.Contains(fsStrikeOut));
    QFontDialog dialog(initial, ParentWidget(parentWnd));
    dialog.setOption(QFontDialog::DontUseNativeDialog, true);
    OnShow(this);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    OnClose(this);
    if (!accepted)
        return false;
    const QFont chosen = dialog.selectedFont();
    font_.SetName(chosen.family().toStdString());
    if (chosen.pointSizeF() > 0)
        font_.SetSize(static_cast<int32_t>(std::lround(chosen.pointSizeF())));
    else if (chosen.pixelSize() > 0)
        font_.SetHeight(-chosen.pixelSize());
    TFontStyles chosenStyle;
    if (chosen.bold())
        chosenStyle.Include(fsBold);
    if (chosen.italic())
        chosenStyle.Include(fsItalic);
    if (chosen.underline())
        chosenStyle.Include(fsUnderline);
    if (chosen.strikeOut())
        chosenStyle.Include(fsStrikeOut);
    font_.SetStyle(chosenStyle);
    return true;
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

void DialogsInitialization()
{
    RegisterClass(TOpenDialog::StaticClass());
    RegisterClass(TSaveDialog::StaticClass());
    RegisterClass(TColorDialog::StaticClass());
    RegisterClass(TFontDialog::StaticClass());
    // Once Qt runs, the program's message boxes and input boxes are Qt's.
    RegisterApplicationStartHook(TApplicationStartRound::AfterWidgets,
                                 [] { SetUserInterfaceServices(&QtUserInterface()); });
}

void DialogsFinalization()
{
    if (&UserInterfaceServices() == &QtUserInterface())
        SetUserInterfaceServices(nullptr);
    UnRegisterClass(TFontDialog::StaticClass());
    UnRegisterClass(TColorDialog::StaticClass());
    UnRegisterClass(TSaveDialog::StaticClass());
    UnRegisterClass(TOpenDialog::StaticClass());
}

} // namespace vx
