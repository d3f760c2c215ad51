// The windowed program's start-up of unit GLWin32Context: shared contexts and the default format before the
// QApplication; after it, the window context class first, the engine's platform services over the forms layer,
// and the program's input feeding the engine's keyboard state.
#include "engine/base/GLServices.h"
#include "engine/base/Keyboard.h"
#include "engine/window/EngineWindowUnitSections.h"
#include "engine/window/GLWin32Context.h"
#include "forms/ExtDlgs.h"
#include "forms/Forms.h"
#include "forms/FormsDialogs.h"
#include "rtl/Dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QScreen>

namespace vx {

namespace {

// Answers the engine's requests for dialogs, screen facts and the mouse through the forms layer,
// and holds no state of its own. The methods that take their result by reference write it only
// after the user has accepted, so a cancelled dialog returns false and leaves the caller's value
// as it was.
class TGLFormsPlatformServices : public TGLPlatformServices {
public:
    TComponent* ApplicationObject() override { return Application(); }
    int32_t ShowOKMessageBox(const std::string& text, const std::string& caption) override
    {
        return MessageBox(text, caption, MB_OK);
    }
    void ShowInfoMessage(const std::string& text) override { ShowMessage(text); }
    bool AskYesNoQuestion(const std::string& text) override
    {
        // Leaving the box in any way other than Yes counts as a no.
        return MessageDlg(text, mtConfirmation, mbYesNo, 0) == mrYes;
    }
    bool ExecuteSavePictureDialog(std::string& fileName, const std::string& title) override
    {
        TSavePictureDialog dialog(nullptr);
        dialog.SetTitle(title);
        dialog.SetFileName(fileName);
        if (!dialog.Execute())
            return false;
        fileName = dialog.FileName();
        return true;
    }
    bool ExecuteSaveDialog(std::string& fileName, const std::string& filter, const std::string& defaultExt) override
    {
        TSaveDialog dialog(nullptr);
        dialog.SetFilter(filter);
        dialog.SetDefaultExt(defaultExt);
        dialog.SetFileName(fileName);
        // Sets the options as one whole set rather than adding to those the dialog has.
        dialog.SetOptions(TOpenOptions{ofHideReadOnly, ofNoReadOnlyReturn});
        if (!dialog.Execute())
            return false;
        fileName = dialog.FileName();
        return true;
    }
    bool ChooseItem(const std::string& caption, const std::vector<std::string>& items, int& itemIndex) override
    {
        QInputDialog dialog(QApplication::activeWindow());
        dialog.setWindowTitle(QString::fromStdString(caption));
        dialog.setLabelText(QString::fromStdString(caption));
        // In text mode QInputDialog shows a drop-down list once it has combo box items; not being
        // editable, it limits the answer to the given names.
        dialog.setInputMode(QInputDialog::TextInput);
        QStringList names;
        for (const std::string& item : items)
            names.append(QString::fromStdString(item));
        dialog.setComboBoxItems(names);
        dialog.setComboBoxEditable(false);
        // A start index outside the list, such as -1 for no choice yet, is skipped, and the dialog
        // keeps its own first selection.
        if (itemIndex >= 0 && itemIndex < names.size())
            dialog.setTextValue(names[itemIndex]);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // The dialog gives back a text, not a position, so the index is found by searching. Equal
        // names give the first one's index: with A, B, A the last entry comes back as 0.
        const qsizetype chosen = names.indexOf(dialog.textValue());
        if (chosen < 0)
            return false;
        itemIndex = static_cast<int>(chosen);
        return true;
    }
    int32_t ScreenWidth() override { return Screen()->Width(); }
    int32_t ScreenHeight() override { return Screen()->Height(); }
    TGLDeviceCapabilities ScreenDeviceCaps() override
    {
        TGLDeviceCapabilities caps;
        caps.Xdpi = Screen()->PixelsPerInch();
        caps.Ydpi = Screen()->PixelsPerInch();
        caps.Depth = ScreenColorDepth();
        // A palette size is given only up to 8 bits: depth 8 gives 1 << 8 = 256 colours, while 16
        // or 32 gives -1.
        caps.NumColors = caps.Depth > 8 ? -1 : 1 << caps.Depth;
        return caps;
    }
    void ShowMouseCursor(bool show) override { Screen()->SetCursor(show ? crDefault : crNone); }
    void SetMouseCursorPos(int32_t x, int32_t y) override { Mouse()->SetCursorPos(TPoint{x, y}); }
    TGLPoint GetMouseCursorPos() override
    {
        const TPoint p = Mouse()->CursorPos();
        return TGLPoint{p.X, p.Y};
    }

    // A depth-24 screen has 32 bits per pixel, as the engine's callers expect.
    static int32_t ScreenColorDepth()
    {
        // With no primary screen the depth is taken as 32, so the caller still gets a usable
        // number.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int depth = screen != nullptr ? screen->depth() : 32;
        return depth == 24 ? 32 : depth;
    }
};

// Keys and mouse buttons as VK codes, the wheel, and all keys up when the program loses the focus.
class TKeyboardFeed : public TInputListener {
public:
    void KeyChanged(uint16_t vk, bool down) override { KeyboardSetKeyState(vk, down); }
    void WheelMoved(int32_t delta) override { KeyboardNotifyWheelMoved(delta); }
    void FocusLost() override { KeyboardClearKeyStates(); }
};

// The objects the engine and the input layer are given pointers to, and whether they are handed
// over at the moment.
struct TWindowedState {
    TGLFormsPlatformServices Services;
    TKeyboardFeed Keyboard;
    bool Installed = false;
};

TWindowedState& Windowed()
{
    // Built at the first call and kept until the program ends, so the addresses handed out below
    // stay good between installing and removing.
    static TWindowedState state;
    return state;
}

void InstallWindowedServices()
{
    // Stands before the check, so the context class is registered as preferred on every call, even
    // when the services are in place already.
    PreferWindowContexts();
    TWindowedState& state = Windowed();
    // Keeps a second call from adding the keyboard listener twice.
    if (state.Installed)
        return;
    SetGLPlatformServices(&state.Services);
    AddInputListener(&state.Keyboard);
    state.Installed = true;
}

} // namespace

void GLWin32ContextInitialization()
{
    // Only registers the two rounds; the work is done when the application starts. The first must
    // come before the QApplication exists, because Qt reads the context-sharing attribute while
    // constructing it.
    RegisterApplicationStartHook(TApplicationStartRound::BeforeWidgets, ApplyWindowedGLDefaults);
    RegisterApplicationStartHook(TApplicationStartRound::AfterWidgets, InstallWindowedServices);
}

void GLWin32ContextFinalization()
{
    TWindowedState& state = Windowed();
    // A program that never reached the second round has nothing to take back. Clearing the flag
    // lets a later start install everything again.
    if (state.Installed) {
        SetGLPlatformServices(nullptr);
        RemoveInputListener(&state.Keyboard);
        state.Installed = false;
    }
    // Back to its initial value, whatever the program set meanwhile.
    vUseWindowTrackingHook = true;
}

} // namespace vx
