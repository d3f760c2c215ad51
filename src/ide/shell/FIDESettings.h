// The IDE settings dialog: the program settings' folders, the two scene colours, reopening the last project, the
// docking of the IDE's four dockable windows and the explorer's style, and three pages of settings frames (the
// time-events editor, the image editor, the object inspectors). Docking, the style and the frames' load, save and
// default buttons act at once; the rest reaches the settings only when the dialog closes with OK.
#pragma once

#include "forms/Buttons.h"
#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/StdCtrls.h"
#include "ide/shell/FCommonProgramVars.h"

#include <array>
#include <cstdint>
#include <string>

namespace vx {

class TInspectorsSettings;
class TTimeEventsEditorSet;

// The image editor's settings page, which the image editor's library provides.
class IImageEditorSettingsPage {
public:
    virtual ~IImageEditorSettingsPage() = default;
    // Reads the settings back from the IDE's shared store, then shows them.
    virtual void ShowSettings() = 0;
    // The page's values into the image editor's settings, its current colours and the shared store.
    virtual void StoreSettings() = 0;
};
// Makes the page (a control that is also an IImageEditorSettingsPage) owned by owner; nil until installed.
using TMakeImageEditorSettingsPage = TWinControl* (*)(TComponent* owner);
void SetImageEditorSettingsPageMaker(TMakeImageEditorSettingsPage maker);

class TIDESettings : public TCommonIDEForm {
    VX_CLASS(TIDESettings, TCommonIDEForm)
public:
    explicit TIDESettings(TComponent* owner);

    // Loads the pages from the settings, selects the page of index (the first beyond the last) and runs the
    // dialog modally when it is hidden.
    int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index) override;
    void LoadFromSettings();
    void StoreToSettings();

    void FormClose(TObject* Sender, TCloseAction& Action);
    // The five folder buttons, by tag 1 to 5.
    void DirButton1Click(TObject* Sender);
    // The two scene colour swatches, by tag 1 and 2.
    void Shape1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    // By tag: 1 and 2 the scene window's background colour into a swatch; 60 the explorer's style; 101 to 104 the
    // docking of the scene window, the project explorer, the tools dialog and the kernel log window.
    void xGeneralClick(TObject* Sender);
    void BitBtn3Click(TObject* Sender);

    TPageControl* FlatPageControl1 = nullptr;
    TTabSheet* PageGeneral = nullptr;
    TTabSheet* PageDirectories = nullptr;
    TTabSheet* PageTimeEventEditor = nullptr;
    TTabSheet* PageImageEditor = nullptr;
    TTabSheet* PageObjectInspectors = nullptr;
    TPanel* Shape1 = nullptr;
    TPanel* Shape2 = nullptr;
    TButton* ButtonGetFromScene = nullptr;
    TButton* FlatButton4 = nullptr;
    TCheckBox* cLoadLastProject = nullptr;
    TCheckBox* cDockSceneWindow = nullptr;
    TCheckBox* cProjExplorerLeftRight = nullptr;
    TCheckBox* cDockProjectExplorer = nullptr;
    TCheckBox* cDockToolsWindow = nullptr;
    TCheckBox* cDockKernelDebugger = nullptr;
    // Edit1 … Edit5 and DirButton1 … DirButton5: 3D files, textures, sounds, executables, objects.
    std::array<TEdit*, 5> Edits{};
    std::array<TButton*, 5> DirButtons{};
    TButton* ButtonOK = nullptr;
    TButton* ButtonCancel = nullptr;
    TBitBtn* BitBtn3 = nullptr;
    TTimeEventsEditorSet* TimeEventsEditorSet = nullptr;
    TInspectorsSettings* InspectorsSettings = nullptr;
    // The image editor's page; nil when no maker is installed.
    TWinControl* ImageEditorSet = nullptr;

private:
    IImageEditorSettingsPage* ImagePage() const;
    // The check boxes' clicks run xGeneralClick only when the author makes them.
    bool updating_ = false;
};

} // namespace vx
