/*
 * Builds the settings dialog in code and moves values between its controls and the program
 * settings object. Execute fills the pages through LoadFromSettings and runs the form modally;
 * FormClose calls StoreToSettings when the modal result is mrOk, so Cancel drops what is still
 * held in the controls. Clicks on the docking and style check boxes go through xGeneralClick
 * straight to the windows concerned and do not wait for OK. Buttons and boxes share handlers that
 * tell them apart by Tag, so the tags set in the constructor must match the handlers' cases and
 * ranges. While the controls are being filled, updating_ silences xGeneralClick.
 */
#include "ide/shell/FIDESettings.h"

#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "ide/shell/FVelmaraxKernelDebugger.h"
#include "ide/shell/FVelmaraxMainWin.h"
#include "ide/shell/FVelmaraxSceneWindow.h"
#include "ide/shell/FVelmaraxToolsDialog.h"
#include "ide/shell/FrameInspectorsSettings.h"
#include "ide/shell/FrameTimeEventsEditorSet.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/ProjectExplorer.h"
#include "kernel/ProgramSettings.h"

namespace vx {

namespace {

TMakeImageEditorSettingsPage gImagePageMaker = nullptr;

// Field is a pointer to member, so one loop can read or write any folder as settings->*Field.
struct TFolderRow {
    const char* Caption;
    std::string TProgramSettings::*Field;
};
// Row i belongs to Edits[i] and to the button with tag i + 1, so the order here decides which
// setting an edit box fills. Another folder also needs larger Edits and DirButtons arrays and a
// wider tag check in DirButton1Click.
const std::array<TFolderRow, 5> FolderRows{{
    {"Directory for 3D Files", &TProgramSettings::DirFor3DFiles},
    {"Directory for Textures Files", &TProgramSettings::DirForTextures},
    {"Directory for Sound Files", &TProgramSettings::DirForSounds},
    {"Directory for Executables Files", &TProgramSettings::DirForExecutables},
    {"Directory for Objects  Files", &TProgramSettings::ObjectsFolder},
}};

// Asks the registry on each call instead of keeping a pointer, so a window freed in the meantime
// is not used. GetIDEForm can create the window, so merely loading this dialog may make the
// explorer. The result is nil when the window is unavailable or of another class, and callers test
// for that.
TProjectExplorer* Explorer()
{
    return dynamic_cast<TProjectExplorer*>(GetIDEForm("ProjectExplorer", nullptr));
}

// Works like Explorer: it may create the window, and it gives nil when there is none of the
// expected class.
TCommonKernelDebugger* KernelLog()
{
    return dynamic_cast<TCommonKernelDebugger*>(GetIDEForm("VelmaraxKernelDebugger", nullptr));
}

} // namespace

// Has to be called before the dialog is constructed, because the constructor reads the pointer
// once. A later call affects only dialogs made afterwards.
void SetImageEditorSettingsPageMaker(TMakeImageEditorSettingsPage maker)
{
    gImagePageMaker = maker;
}

// Creates every control with the form as owner and leaves the values to LoadFromSettings. The
// fields are plain pointers that this class never deletes.
TIDESettings::TIDESettings(TComponent* owner) : TCommonIDEForm(owner)
{
    SetName("IDESettings");
    SetCaption("IDE Settings");
    SetFormStyle(fsStayOnTop);
    SetBorderStyle(bsToolWindow);
    SetPosition(poScreenCenter);
    SetClientWidth(680);
    SetClientHeight(480);

    auto* bottom = new TPanel(this);
    bottom->SetName("PanelButtons");
    bottom->SetParent(this);
    bottom->SetCaption("");
    bottom->SetAlign(alBottom);
    bottom->SetHeight(40);
    auto button = [this, bottom](const char* name, const char* caption, int32_t left) {
        auto* b = new TButton(this);
        b->SetName(name);
        b->SetParent(bottom);
        b->SetCaption(caption);
        b->SetBounds(left, 8, 110, 26);
        return b;
    };
    ButtonOK = button("ButtonOK", "OK", 440);
    // The modal result is what FormClose tests; without mrOk here nothing would be stored.
    ButtonOK->SetModalResult(mrOk);
    ButtonOK->SetDefault(true);
    ButtonCancel = button("ButtonCancel", "Cancel", 560);
    ButtonCancel->SetModalResult(mrCancel);
    ButtonCancel->SetCancel(true);
    BitBtn3 = new TBitBtn(this);
    BitBtn3->SetName("BitBtn3");
    BitBtn3->SetParent(bottom);
    BitBtn3->SetCaption("Set Default values");
    BitBtn3->SetHint("Set Default values to All pages");
    BitBtn3->SetShowHint(true);
    BitBtn3->SetBounds(8, 8, 150, 26);
    BitBtn3->OnClick = MakeMethod<&TIDESettings::BitBtn3Click>(this);

    FlatPageControl1 = new TPageControl(this);
    FlatPageControl1->SetName("FlatPageControl1");
    FlatPageControl1->SetParent(this);
    FlatPageControl1->SetAlign(alClient);
    auto page = [this](const char* name, const char* caption) {
        auto* sheet = new TTabSheet(this);
        sheet->SetName(name);
        sheet->SetPageControl(FlatPageControl1);
        sheet->SetCaption(caption);
        return sheet;
    };
    PageGeneral = page("PageGeneral", "General");
    PageDirectories = page("PageDirectories", "Directories");
    PageTimeEventEditor = page("PageTimeEventEditor", "Time Event Editor");
    PageImageEditor = page("PageImageEditor", "Image Editor");
    PageObjectInspectors = page("PageObjectInspectors", "Object Inspectors");

    // General.
    auto label = [this](TWinControl* parent, const char* caption, int32_t left, int32_t top) {
        auto* l = new TLabel(this);
        l->SetParent(parent);
        l->SetCaption(caption);
        l->SetBounds(left, top, 300, 16);
        return l;
    };
    // The swatches share one mouse handler, which works on whichever panel sent the event. The
    // panel's own colour holds the pending choice until the dialog is stored.
    auto swatch = [this](const char* name, intptr_t tag, int32_t top) {
        auto* shape = new TPanel(this);
        shape->SetName(name);
        shape->SetParent(PageGeneral);
        shape->SetCaption("");
        shape->SetBounds(8, top, 40, 22);
        shape->SetTag(tag);
        shape->OnMouseDown = MakeMethod<&TIDESettings::Shape1MouseDown>(this);
        return shape;
    };
    // The tag selects the case in xGeneralClick; for the two colour buttons, 1 fills Shape1 and 2
    // fills Shape2.
    auto general = [this](TWinControl* parent, const char* name, const char* caption, intptr_t tag, int32_t left,
                          int32_t top) {
        auto* b = new TButton(this);
        b->SetName(name);
        b->SetParent(parent);
        b->SetCaption(caption);
        b->SetTag(tag);
        b->SetBounds(left, top, 140, 22);
        b->OnClick = MakeMethod<&TIDESettings::xGeneralClick>(this);
        return b;
    };
    label(PageGeneral, "Scene Background Color For new Worlds", 56, 12);
    Shape1 = swatch("Shape1", 1, 8);
    ButtonGetFromScene = general(PageGeneral, "ButtonGetFromScene", "Get color from World", 1, 380, 8);
    label(PageGeneral, "Color For Editors Scene", 56, 44);
    Shape2 = swatch("Shape2", 2, 40);
    FlatButton4 = general(PageGeneral, "FlatButton4", "Get color from World", 2, 380, 40);
    auto check = [this](const char* name, const char* caption, intptr_t tag, int32_t top) {
        auto* box = new TCheckBox(this);
        box->SetName(name);
        box->SetParent(PageGeneral);
        box->SetCaption(caption);
        box->SetTag(tag);
        box->SetBounds(8, top, 400, 20);
        // Tag 0 marks a box with no immediate effect: it gets no click handler, and its state is
        // read only by StoreToSettings.
        if (tag != 0)
            box->OnClick = MakeMethod<&TIDESettings::xGeneralClick>(this);
        return box;
    };
    cLoadLastProject = check("cLoadLastProject", "Load Last Working Project on Velmarax Start ?", 0, 80);
    cDockSceneWindow = check("cDockSceneWindow", "Dock Scene Window", 101, 108);
    cProjExplorerLeftRight = check("cProjExplorerLeftRight", "Project Explorer Left-Right Visual Style", 60, 136);
    cDockProjectExplorer = check("cDockProjectExplorer", "Dock Project Explorer", 102, 164);
    cDockToolsWindow = check("cDockToolsWindow", "Dock Tools Window", 103, 192);
    cDockKernelDebugger = check("cDockKernelDebugger", "Dock Kernel Debugger", 104, 220);

    // Directories.
    for (size_t i = 0; i < Edits.size(); ++i) {
        // Rows are 52 pixels apart, with the edit box 20 below its label: for i = 2 the label is
        // at 112 and the edit box at 132.
        const auto top = static_cast<int32_t>(8 + 52 * i);
        label(PageDirectories, FolderRows[i].Caption, 8, top);
        auto* edit = new TEdit(this);
        edit->SetName("Edit" + std::to_string(i + 1));
        edit->SetParent(PageDirectories);
        edit->SetBounds(8, top + 20, 560, 22);
        Edits[i] = edit;
        auto* dir = new TButton(this);
        dir->SetName("DirButton" + std::to_string(i + 1));
        dir->SetParent(PageDirectories);
        dir->SetCaption("...");
        // Tags start at 1, so a component whose tag is 0 fails the handler's range check.
        dir->SetTag(static_cast<intptr_t>(i + 1));
        dir->SetBounds(574, top + 20, 30, 22);
        dir->OnClick = MakeMethod<&TIDESettings::DirButton1Click>(this);
        DirButtons[i] = dir;
    }

    // The frames.
    TimeEventsEditorSet = new TTimeEventsEditorSet(this);
    TimeEventsEditorSet->SetParent(PageTimeEventEditor);
    TimeEventsEditorSet->SetAlign(alClient);
    if (gImagePageMaker != nullptr) {
        ImageEditorSet = gImagePageMaker(this);
        // The maker may return nil; the page then stays empty and ImagePage gives nil, which load
        // and store both allow for.
        if (ImageEditorSet != nullptr) {
            ImageEditorSet->SetParent(PageImageEditor);
            ImageEditorSet->SetAlign(alClient);
        }
    }
    InspectorsSettings = new TInspectorsSettings(this);
    InspectorsSettings->SetParent(PageObjectInspectors);
    InspectorsSettings->SetAlign(alClient);

    FlatPageControl1->SetActivePageIndex(0);
    SetOnClose(MakeMethod<&TIDESettings::FormClose>(this));
}

// Casts across from the control to the interface it also implements. A nil ImageEditorSet gives
// nil, as does a control without the interface.
IImageEditorSettingsPage* TIDESettings::ImagePage() const
{
    return dynamic_cast<IImageEditorSettingsPage*>(ImageEditorSet);
}

// Returns the modal result when it ran the dialog, and 0 when there are no program settings or the
// window is already visible. In the visible case the pages are still reloaded and the page is
// still switched.
int32_t TIDESettings::Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index)
{
    TCommonIDEForm::Execute(obj, owner, propName, index);
    if (GetProgramSettings() == nullptr)
        return 0;
    // Execute can run many times on the same window, so the list is emptied first; otherwise each
    // run would add the page control again.
    InspectorsSettings->Inspector1->Clear();
    InspectorsSettings->Inspector1->Add(FlatPageControl1);
    LoadFromSettings();
    // With the five pages made here, index 4 opens Object Inspectors, while -1 or 5 falls back to
    // page 0, General.
    FlatPageControl1->SetActivePageIndex(index >= 0 && index < FlatPageControl1->PageCount() ? index : 0);
    if (!Visible())
        return ShowModal();
    return 0;
}

// Refills every page, replacing edits not yet stored. Folders, colours and the last-project flag
// come from the settings, but the docking and style boxes show the present state of the windows
// themselves.
void TIDESettings::LoadFromSettings()
{
    TProgramSettings* settings = GetProgramSettings();
    if (settings == nullptr)
        return;
    // Setting a check box may fire its click handler, which would dock or restyle windows just
    // because the dialog was being filled.
    updating_ = true;
    try {
        for (size_t i = 0; i < Edits.size(); ++i)
            Edits[i]->SetText(settings->*FolderRows[i].Field);
        Shape1->SetColor(settings->MainSceneBackgroundColor);
        Shape2->SetColor(settings->EditorsSceneColor);
        if (IImageEditorSettingsPage* image = ImagePage())
            image->ShowSettings();
        TimeEventsEditorSet->ShowSettings(settings);
        InspectorsSettings->ShowSettings(settings);
        cLoadLastProject->SetChecked(settings->LoadLastProject);
        TSceneWindow* scene = SceneWindow();
        // A missing window shows as unchecked, here and for the boxes below.
        cDockSceneWindow->SetChecked(scene != nullptr && scene->IsDockingForm());
        TProjectExplorer* explorer = Explorer();
        cProjExplorerLeftRight->SetChecked(explorer != nullptr && explorer->LeftToRightStyle());
        cDockProjectExplorer->SetChecked(explorer != nullptr && explorer->IsDockingForm());
        TToolDlg* tools = ToolDlg();
        cDockToolsWindow->SetChecked(tools != nullptr && tools->IsDockingForm());
        TCommonKernelDebugger* log = KernelLog();
        cDockKernelDebugger->SetChecked(log != nullptr && log->IsDockingForm());
    } catch (...) {
        // The flag must be cleared on failure too, or later clicks on the boxes and colour buttons
        // would go on being ignored.
        updating_ = false;
        throw;
    }
    updating_ = false;
}

// The counterpart of LoadFromSettings, except that docking and explorer style are left out:
// xGeneralClick has already applied them to the windows. It changes the settings object and does
// not itself call SaveIDESettings.
void TIDESettings::StoreToSettings()
{
    TProgramSettings* settings = GetProgramSettings();
    if (settings == nullptr)
        return;
    for (size_t i = 0; i < Edits.size(); ++i)
        settings->*FolderRows[i].Field = Edits[i]->Text();
    settings->MainSceneBackgroundColor = Shape1->Color();
    settings->EditorsSceneColor = Shape2->Color();
    if (IImageEditorSettingsPage* image = ImagePage())
        image->StoreSettings();
    TimeEventsEditorSet->StoreSettings(settings);
    InspectorsSettings->StoreSettings(settings);
    settings->LoadLastProject = cLoadLastProject->Checked();
}

// Runs however the dialog is closed and stores only for mrOk. The close action is left as it came.
void TIDESettings::FormClose(TObject*, TCloseAction&)
{
    if (ModalResult() == mrOk)
        StoreToSettings();
}

void TIDESettings::DirButton1Click(TObject* Sender)
{
    auto* component = dynamic_cast<TComponent*>(Sender);
    TProgramModule* module = ProgramModule();
    // Keeps the index below within Edits: tags 1 to 5 become 0 to 4, so tag 3 edits the sounds
    // folder.
    if (component == nullptr || module == nullptr || component->Tag() < 1 || component->Tag() > 5)
        return;
    TEdit* edit = Edits[static_cast<size_t>(component->Tag() - 1)];
    // The folder dialog starts from the text in the box, including a path typed but not yet
    // stored. Cancelling it leaves the box unchanged.
    module->FolderDialog1->Directory = edit->Text();
    if (module->FolderDialog1->Execute())
        edit->SetText(module->FolderDialog1->Directory);
    // Gives the focus back to this form after the folder dialog, provided the form can take it.
    if (Visible() && CanFocus())
        SetFocus();
}

void TIDESettings::Shape1MouseDown(TObject* Sender, TMouseButton, TShiftState, int32_t, int32_t)
{
    auto* shape = dynamic_cast<TPanel*>(Sender);
    TProgramModule* module = ProgramModule();
    if (shape == nullptr || module == nullptr)
        return;
    // Starts from the swatch's pending colour, not the stored one; the swatch changes only when
    // the colour dialog is accepted.
    module->ColorDialog1->SetColor(shape->Color());
    if (module->ColorDialog1->Execute())
        shape->SetColor(module->ColorDialog1->Color());
}

// Cases that act on a window end in break and reach the refocus at the end; the colour buttons and
// unknown tags return before it.
void TIDESettings::xGeneralClick(TObject* Sender)
{
    auto* component = dynamic_cast<TComponent*>(Sender);
    if (updating_ || component == nullptr)
        return;
    switch (component->Tag()) {
    case 1:
    case 2:
        // Copies the colour into the swatch only, so it still takes OK to reach the settings.
        // Without a scene window the swatch keeps its colour.
        if (TSceneWindow* scene = SceneWindow())
            (component->Tag() == 1 ? Shape1 : Shape2)->SetColor(scene->SceneViewer()->Buffer()->BackgroundColor());
        return;
    case 60:
        // The action runs before the explorer is looked up and given its style. Each step is
        // skipped on its own if its target is missing.
        if (TVelmaraxMainWin* main = VelmaraxMainWin())
            if (TIDEAction* action = main->Action("ActionViewProjectExplorer"))
                action->Execute();
        if (TProjectExplorer* explorer = Explorer())
            explorer->SetLeftToRightStyle(cProjExplorerLeftRight->Checked());
        break;
    case 101:
        if (TSceneWindow* scene = SceneWindow())
            scene->SetIsDockingForm(cDockSceneWindow->Checked());
        break;
    case 102:
        if (TProjectExplorer* explorer = Explorer())
            explorer->SetDocking(cDockProjectExplorer->Checked());
        break;
    case 103:
        if (TToolDlg* tools = ToolDlg())
            tools->SetIsDockingForm(cDockToolsWindow->Checked());
        break;
    case 104:
        if (TCommonKernelDebugger* log = KernelLog())
            log->SetDocking(cDockKernelDebugger->Checked());
        break;
    default:
        return;
    }
    // Docking or showing another window can take the focus, so it is brought back to the dialog.
    if (Visible() && CanFocus())
        SetFocus();
}

// Writes the default folders directly into the settings, so a later Cancel does not restore the
// previous ones. The reload then shows them and also resets pending edits on the other pages to
// the stored values.
void TIDESettings::BitBtn3Click(TObject*)
{
    if (TProgramSettings* settings = GetProgramSettings()) {
        settings->SetDefaultFolders();
        LoadFromSettings();
    }
}

} // namespace vx
