/*
 * Lets the user pick a target kind in a tree, fill in the build details and have a builder object
 * produce the file. Selecting a target node leads to SelectTarget, which forgets the last built
 * file, reloads the fields and adapts the pages. The build command stores the fields first and
 * then starts the builder, whose project steps come back through TDialogBuilder to the dialog's
 * virtual methods. The base class gives those methods empty or minimal bodies, and the derived
 * class connects them to the IDE's open project. The commands on the built file are refreshed from
 * the builder's state after each of them has run.
 */
#include "ide/shell/FVelmaraxExecutablesEditor.h"

#include "engine/window/NDFullScreenMaker.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/RessourceStore.h"
#include "ide/shell/UnitIDEEngine.h"
#include "kernel/ProgramSettings.h"
#include "kernel/VelmarProject.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/Graphics.h"

#include <algorithm>

namespace vx {

namespace {

// Joins a target kind to its bit in EnabledTargets and its picture. In each row Flag is 1 shifted
// left by Kind, so kind 3 has flag 8.
struct TTargetRow {
    uint8_t Kind;
    uint8_t Flag;
    // The resource store's item of the target's picture.
    int32_t Picture;
};
// In the tree's order.
constexpr std::array<TTargetRow, 4> TreeRows{{{0, 1, 0}, {3, 8, 0}, {1, 2, 1}, {2, 4, 2}}};

const TTargetRow& RowOfKind(uint8_t kind)
{
    for (const TTargetRow& row : TreeRows)
        if (row.Kind == kind)
            return row;
    // A kind without a row falls back to the first one, so the caller gets a valid reference and
    // picture 0.
    return TreeRows[0];
}

// The three target pictures: a framed panel in the target's colour with a strip for the title bar.
void AddPicture(TRessourceStore* store, const char* name, TColor face)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(96, 72);
    TCanvas* canvas = bitmap.Canvas();
    // The fills overlap, so their order matters: white background, then the coloured panel, then
    // the navy strip over the panel's top ten pixels (8 to 18).
    canvas->Brush()->SetColor(clWhite);
    canvas->FillRect(TRect{0, 0, 96, 72});
    canvas->Brush()->SetColor(face);
    canvas->FillRect(TRect{8, 8, 88, 64});
    canvas->Brush()->SetColor(clNavy);
    canvas->FillRect(TRect{8, 8, 88, 18});
    TMemoryStream bytes;
    bitmap.SaveToStream(bytes);
    TPackedItem* item = store->Items()->Add();
    item->SetName(name);
    // ShowPicture hands the item's raw stream directly to the bitmap loader, so the mode set here
    // must leave the bytes readable as a plain bitmap.
    item->SetStoreMode(smStore);
    item->StoreFromStream(bytes);
}

} // namespace

// The builder core, whose project steps are the dialog's.
class TBaseExecutablesEditor::TDialogBuilder : public TExecutablesBuilder {
public:
    // Only stores the pointer, because the dialog is still under construction at this point. The
    // dialog owns the builder, so the pointer is not freed here.
    explicit TDialogBuilder(TBaseExecutablesEditor* dialog) : dialog_(dialog) {}

protected:
    // The call goes through the dialog's virtual method, so a derived dialog decides what is
    // written without needing a builder class of its own.
    void WriteProject(TStream* stream) override { dialog_->WriteProject(stream); }
    void SetTargetMode(int kind) override { dialog_->SetTargetMode(static_cast<uint8_t>(kind)); }

private:
    TBaseExecutablesEditor* dialog_;
};

TBaseExecutablesEditor::TBaseExecutablesEditor(TComponent* owner)
    : TCommonIDEForm(owner), builder_(std::make_unique<TDialogBuilder>(this))
{
    // The builder supplies the defaults. The dialog's copies can be changed afterwards, since
    // BuildTarget writes them back to the builder before each build.
    PlayerFolder = builder_->PlayerFolder;
    PlayerFileName = builder_->PlayerFileName;
    SetName("VelmaraxExecutablesEditor");
    SetCaption("Executable Wizard");
    SetBorderStyle(bsToolWindow);
    SetPosition(poScreenCenter);
    SetClientWidth(640);
    SetClientHeight(420);

    ActionList1 = new TActionList(this);
    ActionList1->SetName("ActionList1");
    auto action = [this](const char* name, const char* caption, const TNotifyEvent& run) {
        auto* a = new TAction(this);
        a->SetName(name);
        a->SetCaption(caption);
        a->SetActionList(ActionList1);
        a->SetOnExecute(run);
        return a;
    };
    ActionExit = action("ActionExit", "Exit", MakeMethod<&TBaseExecutablesEditor::ActionExitExecute>(this));
    ActionBuild =
        action("ActionBuild", "Build new file", MakeMethod<&TBaseExecutablesEditor::ActionBuildExecute>(this));
    ActionRun = action("ActionRun", "Run last Build file", MakeMethod<&TBaseExecutablesEditor::ActionRunExecute>(this));
    ActionFileDelete = action("ActionFileDelete", "Delete last Build file",
                              MakeMethod<&TBaseExecutablesEditor::ActionFileDeleteExecute>(this));
    ActionFileMove = action("ActionFileMove", "Move last Build file",
                            MakeMethod<&TBaseExecutablesEditor::ActionFileMoveExecute>(this));
    ActionFileCopy = action("ActionFileCopy", "Copy last Build file",
                            MakeMethod<&TBaseExecutablesEditor::ActionFileCopyExecute>(this));

    auto* buttons = new TPanel(this);
    buttons->SetName("PanelButtons");
    buttons->SetParent(this);
    buttons->SetCaption("");
    buttons->SetAlign(alBottom);
    buttons->SetHeight(36);
    int32_t left = 4;
    // Six buttons at a step of 104 start at 4, 108, 212, 316, 420 and 524; the last ends at 624,
    // inside the 640-wide client area.
    for (TAction* a : {ActionBuild, ActionRun, ActionFileMove, ActionFileCopy, ActionFileDelete, ActionExit}) {
        auto* b = new TButton(this);
        b->SetParent(buttons);
        b->SetAction(a);
        b->SetBounds(left, 6, 100, 24);
        left += 104;
    }
    StatusBar1 = new TStatusBar(this);
    StatusBar1->SetName("StatusBar1");
    StatusBar1->SetParent(this);
    StatusBar1->SetSimplePanel(true);

    auto* targets = new TPanel(this);
    targets->SetName("PanelTargets");
    targets->SetParent(this);
    targets->SetCaption("");
    targets->SetAlign(alLeft);
    targets->SetWidth(180);
    Image1 = new TImage(this);
    Image1->SetName("Image1");
    Image1->SetParent(targets);
    Image1->SetAlign(alTop);
    Image1->SetHeight(80);
    TreeView11 = new TLazyStringTree(this);
    TreeView11->SetName("TreeView11");
    TreeView11->SetParent(targets);
    TreeView11->SetAlign(alClient);
    // Nodes are filled in on demand. The root, which has no parent, gets kind -1, and a child
    // takes its kind from treeKinds_ by its position. That list must therefore be complete before
    // the tree asks for nodes, and must keep its order while they exist.
    TreeView11->OnInitNode = [this](TLazyStringTree*, TLazyNode* parent, TLazyNode* node, TLazyInitStates& states) {
        if (parent == nullptr) {
            node->Data.Kind = -1;
            // With no target enabled the root is left without children.
            if (!treeKinds_.empty())
                states.Include(lisHasChildren);
            states.Include(lisExpanded);
        } else {
            node->Data.Kind = treeKinds_.at(static_cast<size_t>(node->Position()));
        }
    };
    TreeView11->OnInitChildren = [this](TLazyStringTree*, TLazyNode*, int32_t& count) {
        count = static_cast<int32_t>(treeKinds_.size());
    };
    TreeView11->OnGetText = [](TLazyStringTree*, TLazyNode* node) -> std::string {
        // The root must be caught by its negative kind first, as ExecutableTarget is meant for
        // real kinds only.
        return node->Data.Kind < 0 ? "For MS Windows" : ExecutableTarget(node->Data.Kind).Caption;
    };
    TreeView11->OnChange = [this](TLazyStringTree*, TLazyNode* node) {
        const int32_t kind = NodeKind(node);
        // The root and a null node both give -1, so selecting either leaves CurrentTarget and the
        // fields as they were.
        if (kind >= 0)
            SelectTarget(static_cast<uint8_t>(kind));
    };

    PageControl1 = new TPageControl(this);
    PageControl1->SetName("PageControl1");
    PageControl1->SetParent(this);
    PageControl1->SetAlign(alClient);
    auto page = [this](const char* name, const char* caption) {
        auto* sheet = new TTabSheet(this);
        sheet->SetName(name);
        sheet->SetPageControl(PageControl1);
        sheet->SetCaption(caption);
        return sheet;
    };
    TabSheetGeneral = page("TabSheetGeneral", "General");
    TabSheetDescription = page("TabSheetDescription", "Description");
    TabSheetFullScreen = page("TabSheetFullScreen", "Full Screen Options");
    // This helper and the next one place their controls on TabSheetGeneral, so the pages have to
    // be created before either is called.
    auto label = [this](const char* name, const char* caption, int32_t top) {
        auto* l = new TLabel(this);
        l->SetName(name);
        l->SetParent(TabSheetGeneral);
        l->SetCaption(caption);
        l->SetBounds(8, top, 300, 16);
        return l;
    };
    auto edit = [this](const char* name, int32_t top, int32_t width) {
        auto* e = new TEdit(this);
        e->SetName(name);
        e->SetParent(TabSheetGeneral);
        e->SetText("");
        e->SetBounds(8, top, width, 22);
        return e;
    };
    label("LabelOutFolder", "Out Directory:", 8);
    cdirectory = edit("cdirectory", 26, 370);
    DirButton1 = new TButton(this);
    DirButton1->SetName("DirButton1");
    DirButton1->SetParent(TabSheetGeneral);
    DirButton1->SetCaption("...");
    DirButton1->SetHint("Click to set Out Directory");
    DirButton1->SetShowHint(true);
    DirButton1->SetBounds(382, 26, 30, 22);
    DirButton1->OnClick = MakeMethod<&TBaseExecutablesEditor::DirButton1Click>(this);
    cOutFileText = label("cOutFileText", "Execulable file name:", 56);
    ExeNameEdit = edit("ExeNameEdit", 74, 200);
    label("LabelTitle", "Title:", 104);
    Edit1 = edit("Edit1", 122, 370);
    label("LabelAuthor", "Author:", 152);
    Edit2 = edit("Edit2", 170, 370);
    label("LabelVersion", "Version:", 200);
    SpinEdit1 = new TSpinEdit(this);
    SpinEdit1->SetName("SpinEdit1");
    SpinEdit1->SetParent(TabSheetGeneral);
    SpinEdit1->SetBounds(8, 218, 100, 22);
    SpinEdit1->SetMinValue(1);
    SpinEdit1->SetMaxValue(1000000);
    SpinEdit1->SetValue(1);
    CTextForVersion = label("CTextForVersion", "", 222);
    // The helper puts labels at left 8; this one moves to 120 to stand beside the spin edit, which
    // ends at 108.
    CTextForVersion->SetLeft(120);
    CheckBoxSaveToWindows = new TCheckBox(this);
    CheckBoxSaveToWindows->SetName("CheckBoxSaveToWindows");
    CheckBoxSaveToWindows->SetParent(TabSheetGeneral);
    CheckBoxSaveToWindows->SetCaption("Save ScreenSaver to Windows ScreenSavers Directory");
    CheckBoxSaveToWindows->SetBounds(8, 250, 400, 20);
    Memo1 = new TMemo(this);
    Memo1->SetName("Memo1");
    Memo1->SetParent(TabSheetDescription);
    Memo1->SetAlign(alClient);
    Inspector = new TELPropertyInspector(this);
    Inspector->SetName("Inspector");
    Inspector->SetParent(TabSheetFullScreen);
    Inspector->SetAlign(alClient);

    FolderDialog1 = new TFolderDialog(this);
    FolderDialog1->SetName("FolderDialog1");
    RessourceStore1 = new TRessourceStore(this);
    RessourceStore1->SetName("RessourceStore1");
    // TTargetRow::Picture refers to these items by position: 0 silver, 1 teal, 2 olive. Adding
    // them in another order would show the wrong picture for a target.
    AddPicture(RessourceStore1, "Image4.bmp", clSilver);
    AddPicture(RessourceStore1, "Image5.bmp", clTeal);
    AddPicture(RessourceStore1, "Image3.bmp", clOlive);
    UpdateFileActions();
}

// This body runs before builder_ and treeKinds_ are destroyed, while the form base is destroyed
// after them. A selection change raised during that later teardown would otherwise call
// SelectTarget with the builder already gone.
TBaseExecutablesEditor::~TBaseExecutablesEditor()
{
    // The tree's handlers reach this window's members.
    TreeView11->OnChange = nullptr;
}

const std::string& TBaseExecutablesEditor::LastBuiltFile() const
{
    return builder_->LastBuiltFile();
}

int32_t TBaseExecutablesEditor::Execute(TPersistent* obj, TPersistent* owner, const std::string& propName,
                                        int32_t index)
{
    TCommonIDEForm::Execute(obj, owner, propName, index);
    // Only the low byte counts: 258 becomes kind 2, and -1 becomes 255, which no target has, so
    // the root ends up selected.
    OpenForTarget(static_cast<uint8_t>(index & 0xFF));
    return 0;
}

void TBaseExecutablesEditor::OpenForTarget(uint8_t Kind)
{
    // Rebuilding selects the Executable node, or the root if that target is not enabled. The
    // requested kind is therefore selected afterwards, or it would be overridden.
    BuildTargetTree();
    // A kind that is not offered selects the root, which leaves the page as it is.
    if (TLazyNode* node = TargetNode(Kind))
        TreeView11->SetSelected(node, true);
    // ShowModal returns only when the dialog closes. A call made while the dialog is already
    // visible just changes the selection.
    if (!Visible())
        ShowModal();
}

// This and the next two methods are empty so that the base dialog can run without a project; a
// derived class overrides them to supply one.
void TBaseExecutablesEditor::WriteProject(TStream*) {}

void TBaseExecutablesEditor::SetTargetMode(uint8_t) {}

void TBaseExecutablesEditor::StoreBuildInfo() {}

void TBaseExecutablesEditor::ShowBuildInfo()
{
    // SelectTarget calls this before it adds FullScreenStore for a presentation. Clearing first
    // keeps the store from being listed twice and removes it when another kind is chosen.
    Inspector->Clear();
}

void TBaseExecutablesEditor::BuildTargetTree()
{
    // The tree is emptied before the list, because its nodes find their kinds in treeKinds_ by
    // position.
    TreeView11->Clear();
    treeKinds_.clear();
    for (const TTargetRow& row : TreeRows)
        if ((EnabledTargets & row.Flag) != 0)
            treeKinds_.push_back(row.Kind);
    // The node handlers read treeKinds_, so the root is created only once the list is filled.
    TreeView11->SetRootNodeCount(1);
    TLazyNode* root = TreeView11->GetFirst();
    TreeView11->SetExpanded(root, true);
    TLazyNode* first = TargetNode(0);
    TreeView11->SetSelected(first, true);
}

int32_t TBaseExecutablesEditor::NodeKind(TLazyNode* node) const
{
    return node == nullptr ? -1 : node->Data.Kind;
}

// Searches the root's children for the kind. A kind that is not offered gives the root, and only
// an empty tree gives null, so callers must not assume that the returned node has the kind they
// asked for.
TLazyNode* TBaseExecutablesEditor::TargetNode(uint8_t kind) const
{
    TLazyNode* root = TreeView11->GetFirst();
    if (root == nullptr)
        return nullptr;
    for (TLazyNode* child = TreeView11->GetFirstChild(root); child != nullptr;
         child = TreeView11->GetNextSibling(child))
        if (child->Data.Kind == kind)
            return child;
    return root;
}

void TBaseExecutablesEditor::ShowPicture(int32_t item)
{
    // An index outside the store leaves the current picture in place.
    if (item < 0 || item >= RessourceStore1->Items()->Count())
        return;
    // The temporary bitmap belongs to this method, which frees it on the normal path and also when
    // loading or assigning throws.
    auto* bitmap = new TBitmap;
    try {
        bitmap->LoadFromStream(*RessourceStore1->Items()->Items(item)->RawStream());
        Image1->Picture()->SetBitmap(bitmap);
    } catch (...) {
        delete bitmap;
        throw;
    }
    delete bitmap;
}

// Resets the dialog for a newly chosen kind. The order matters: ShowBuildInfo reloads the fields
// and clears the inspector first, so what the switch below sets afterwards is what stays. Through
// the derived ShowBuildInfo, text typed but not yet stored by a build is replaced with the
// project's values.
void TBaseExecutablesEditor::SelectTarget(uint8_t Kind)
{
    CurrentTarget = Kind;
    ShowBuildInfo();
    // The last built file belonged to the previous selection. Forgetting it before
    // UpdateFileActions keeps the file commands from acting on it under the new target.
    builder_->ClearLastBuiltFile();
    StatusBar1->SetSimpleText("");
    UpdateFileActions();
    ShowPicture(RowOfKind(Kind).Picture);
    TabSheetFullScreen->SetTabVisible(Kind == kTargetPresentation);
    CheckBoxSaveToWindows->SetVisible(Kind == kTargetScreenSaver);
    switch (Kind) {
    case kTargetExecutable:
        cOutFileText->SetCaption("Execulable file name:");
        ExeNameEdit->SetText("NoName");
        StatusBar1->SetSimpleText("Ready to Build Ms Windows Executable");
        break;
    case kTargetScreenSaver:
        cOutFileText->SetCaption("ScreenSaver file name:");
        ExeNameEdit->SetText("NoName");
        StatusBar1->SetSimpleText("Ready to Build Ms Windows ScreenSaver");
        break;
    case kTargetPresentation:
        cOutFileText->SetCaption("Presentation file name:");
        ExeNameEdit->SetText("Presentation");
        StatusBar1->SetSimpleText("Ready to Create Ms Windows Presentation");
        // Without a store the page is still shown, with an empty inspector.
        if (FullScreenStore != nullptr)
            Inspector->Add(FullScreenStore);
        break;
    default:
        cOutFileText->SetCaption("KVAR Execulable file name:");
        ExeNameEdit->SetText("KVAR");
        // Replaces the title that ShowBuildInfo has just loaded, so it has to come after that
        // call. This branch serves kind 3 and also any kind without a case of its own.
        Edit1->SetText("KVAR");
        StatusBar1->SetSimpleText("Ready to Build Ms Windows KVAR");
        break;
    }
}

void TBaseExecutablesEditor::UpdateFileActions()
{
    const bool exists = builder_->LastBuiltExists();
    for (TAction* a : {ActionRun, ActionFileDelete, ActionFileCopy, ActionFileMove})
        a->SetEnabled(exists);
}

// Copies the dialog's inputs into the builder, builds, and then copies folder and file name back,
// so that the edits show the values the builder holds after the build.
void TBaseExecutablesEditor::BuildTarget()
{
    builder_->PlayerFolder = PlayerFolder;
    builder_->PlayerFileName = PlayerFileName;
    builder_->OutFolder = cdirectory->Text();
    builder_->FileName = ExeNameEdit->Text();
    builder_->SaveToScreenSaversFolder = CheckBoxSaveToWindows->Checked();
    // The two parts are joined without a separator, so PlayerFolder has to end with a path
    // delimiter.
    const std::string playerPath = PlayerFolder + PlayerFileName;
    try {
        builder_->Build(CurrentTarget);
    } catch (const Exception&) {
        cdirectory->SetText(builder_->OutFolder);
        ExeNameEdit->SetText(builder_->FileName);
        // The player file is checked only after a failure. If it exists, the cause lies elsewhere
        // and the exception goes on to the caller; if it is missing, the user gets a message
        // naming the path and the method returns normally.
        if (FileExists(playerPath))
            throw;
        MessageDlg("File " + playerPath + " Not Found", mtError, {mbOK});
        return;
    }
    cdirectory->SetText(builder_->OutFolder);
    ExeNameEdit->SetText(builder_->FileName);
}

void TBaseExecutablesEditor::ActionBuildExecute(TObject*)
{
    // Must come before the build: the builder takes the project through WriteProject, so fields
    // stored later would be absent from the built file.
    StoreBuildInfo();
    BuildTarget();
    StatusBar1->SetSimpleText("Build File: " + builder_->LastBuiltFile());
    UpdateFileActions();
}

void TBaseExecutablesEditor::ActionExitExecute(TObject*)
{
    SetModalResult(mrCancel);
}

void TBaseExecutablesEditor::ActionRunExecute(TObject*)
{
    // The file may have gone since the command was enabled, so it is checked again; the refresh
    // below then brings the commands up to date. The delete, move and copy commands follow the
    // same pattern.
    if (builder_->LastBuiltExists())
        builder_->RunLastBuilt();
    UpdateFileActions();
}

void TBaseExecutablesEditor::ActionFileDeleteExecute(TObject*)
{
    if (builder_->LastBuiltExists()) {
        builder_->DeleteLastBuilt();
        StatusBar1->SetSimpleText("");
    }
    UpdateFileActions();
}

void TBaseExecutablesEditor::ActionFileMoveExecute(TObject*)
{
    if (builder_->LastBuiltExists()) {
        // The folder dialog starts where the file is now, and cancelling it leaves the file and
        // the status text unchanged.
        FolderDialog1->Directory = ExtractFileDir(builder_->LastBuiltFile());
        if (FolderDialog1->Execute()) {
            builder_->MoveLastBuilt(FolderDialog1->Directory);
            // The path is read again after the move, so the text shows what the builder now holds
            // as its last built file.
            StatusBar1->SetSimpleText("Build File: " + builder_->LastBuiltFile());
        }
        // Returns the focus to this window after the folder dialog. The test is needed because a
        // hidden or disabled window cannot take the focus.
        if (Visible() && CanFocus())
            SetFocus();
    }
    UpdateFileActions();
}

void TBaseExecutablesEditor::ActionFileCopyExecute(TObject*)
{
    if (builder_->LastBuiltExists()) {
        FolderDialog1->Directory = ExtractFileDir(builder_->LastBuiltFile());
        if (FolderDialog1->Execute())
            builder_->CopyLastBuilt(FolderDialog1->Directory);
        if (Visible() && CanFocus())
            SetFocus();
    }
    UpdateFileActions();
}

void TBaseExecutablesEditor::DirButton1Click(TObject*)
{
    FolderDialog1->Directory = cdirectory->Text();
    // Cancelling keeps the typed directory.
    if (FolderDialog1->Execute())
        cdirectory->SetText(FolderDialog1->Directory);
    if (Visible() && CanFocus())
        SetFocus();
}

// ---- TVelmaraxExecutablesEditor ----

namespace {

// Gives null when there is no engine or no project, and its callers test for that. The project is
// looked up on each call instead of being kept, so the dialog follows a change of project.
TVelmarProject* OpenProject()
{
    return vIDEEngine != nullptr ? vIDEEngine->Project : nullptr;
}

} // namespace

void TVelmaraxExecutablesEditor::OpenForTarget(uint8_t Kind)
{
    TVelmarProject* project = OpenProject();
    // Store and mask are both set before the base call, which builds the tree from the mask and
    // may already put the store into the inspector while selecting a target.
    FullScreenStore = project != nullptr ? project->FullScreenStore() : nullptr;
    // 7 is 1 + 2 + 4: executable, screen saver and presentation. Bit 8 stays clear, so the KVAR
    // row is left out of the tree.
    EnabledTargets = 7;
    TBaseExecutablesEditor::OpenForTarget(Kind);
}

void TVelmaraxExecutablesEditor::WriteProject(TStream* Stream)
{
    if (TVelmarProject* project = OpenProject(); project != nullptr && Stream != nullptr)
        project->SaveToStream(Stream);
}

void TVelmaraxExecutablesEditor::SetTargetMode(uint8_t Kind)
{
    TVelmarProject* project = OpenProject();
    if (project == nullptr)
        return;
    switch (Kind) {
    case kTargetExecutable:
        project->SetModeExecutable();
        break;
    case kTargetScreenSaver:
        project->SetModeScreenSaver();
        break;
    case kTargetPresentation:
        project->SetModePresentation();
        break;
    // A kind other than these three leaves the project's mode unchanged.
    default:
        break;
    }
}

void TVelmaraxExecutablesEditor::StoreBuildInfo()
{
    if (TVelmarProject* project = OpenProject())
        TVelmaraxExecutablesBuilder(project).StoreBuildInfo(Edit1->Text(), Edit2->Text(), SpinEdit1->Value(),
                                                            Memo1->Text());
}

void TVelmaraxExecutablesEditor::ShowBuildInfo()
{
    // The base call empties the inspector and has to stay, as SelectTarget relies on it.
    TBaseExecutablesEditor::ShowBuildInfo();
    Edit1->SetText(vProjectFileHeader.Title);
    Edit2->SetText(vProjectFileHeader.Author);
    SpinEdit1->SetValue(vProjectFileHeader.ProjectVersion);
    Memo1->SetText(vProjectFileHeader.Description);
    CTextForVersion->SetCaption(vProjectFileHeader.ProgramVersion);
    // The directory is reset from the settings at each target change, so one typed by hand lasts
    // only until the next selection. Without settings the text is kept.
    if (TProgramSettings* settings = GetProgramSettings())
        cdirectory->SetText(settings->DirForExecutables);
}

} // namespace vx
