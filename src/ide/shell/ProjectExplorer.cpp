/*
 * Shows the open project as a lazily built tree with an inspector for the selected node.
 * RebuildTree leaves one root, and the tree then calls back for the rest, each node taking its
 * kind from its parent's kind and its position. Code that uses a node's object gets it through
 * NodeObject, which notices library items that are gone, while free notifications cover
 * components; both ways end in one posted rebuild. A selection change updates the actions, then
 * the inspector, then the live world. The free functions at the end reach the window through a
 * pointer that is cleared when the window is destroyed.
 */
#include "ide/shell/ProjectExplorer.h"

#include "engine/effects/GLSound.h"
#include "engine/objects/GLWindowsFont.h"
#include "engine/objects/SGLGuiLayout.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "forms/FormsDialogs.h"
#include "forms/PropertyInspector.h"
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/FVelmaraxMainWin.h"
#include "ide/shell/FVelmaraxSceneWindow.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/UnitIDEEngine.h"
#include "ide/shell/UnitIDEEngineForWappers.h"
#include "kernel/ProgramSettings.h"
#include "kernel/SBaseMidiMakeEngine.h"
#include "kernel/SBaseTextToSpeechEngine.h"
#include "kernel/SCScriptEngine.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STEffectsEngine.h"
#include "kernel/STVclsLibraryStore.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/SXDevices.h"
#include "kernel/SXSoundEngine.h"
#include "kernel/SceneModule.h"
#include "kernel/SuperMemINI.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "kernel/VelmaraxClipboard.h"
#include "physics/XPhysicsEngine.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vx {

namespace {

// Read by the window's constructor, so it must be set before a window is made. While it is null, a
// window is built without an inspector.
TMakeExplorerInspector gInspectorMaker = nullptr;

// The kinds every node kind's children take, in order, where they are fixed.
const std::vector<int32_t>& FixedChildren(int32_t kind)
{
    // Each list gives both the number and the order of the children: vTreeView1InitChildren takes
    // its size, and vTreeView1InitNode takes the entry at the child's position. Position 5 below a
    // world gives enkScene, for example. A kind without a list gets the empty one and so has no
    // children. The vectors are static, so the returned references stay valid. A new entry also
    // needs a caption and, where it has one, an object in vTreeView1InitNode.
    static const std::vector<int32_t> none;
    static const std::vector<int32_t> world{enkOptions, enkEngines, enkLibraries, enkDevices, enkManagers, enkScene};
    static const std::vector<int32_t> engines{enkSceneViewer,    enkCadencer,         enkSoundEngine,
                                              enkMidiMakeEngine, enkTimeEventsEngine, enkPhysicsEngine,
                                              enkScriptEngine,   enkSpeechEngine,     enkEffectsEngine};
    static const std::vector<int32_t> libraries{enkMaterials, enkSounds, enkActors, enkFreeForms, enkFiles};
    static const std::vector<int32_t> devices{enkJoyStick, enkMouse, enkKeyboard};
    static const std::vector<int32_t> managers{enkBitmapFont, enkGuiLayout, enkExtraManagers};
    static const std::vector<int32_t> scene{enkCameras, enkObjects};
    switch (kind) {
    case enkWorld:
        return world;
    case enkEngines:
        return engines;
    case enkLibraries:
        return libraries;
    case enkDevices:
        return devices;
    case enkManagers:
        return managers;
    case enkScene:
        return scene;
    default:
        return none;
    }
}

// Gives the text of the kinds whose caption does not change. Null means that the caption holds a
// number, a name or a mark and is built in vTreeView1GetText instead, so a new kind must be
// handled in one of the two or its node stays without text.
const char* FixedCaption(int32_t kind)
{
    switch (kind) {
    case enkProject:
        return "Project";
    case enkOptions:
        return "Options";
    case enkEngines:
        return "Engines";
    case enkSceneViewer:
        return "Scene Viewer";
    case enkCadencer:
        return "Cadencer";
    case enkSoundEngine:
        return "Sound Engine";
    case enkMidiMakeEngine:
        return "Midi Make Engine";
    case enkTimeEventsEngine:
        return "Time Events Engine";
    case enkPhysicsEngine:
        return "Physics Engine";
    case enkScriptEngine:
        return "Script Engine";
    case enkSpeechEngine:
        return "Text To Speech Engine";
    case enkEffectsEngine:
        return "Effects Engine";
    case enkLibraries:
        return "Libraries";
    case enkDevices:
        return "Devices";
    case enkJoyStick:
        return "JoyStick Device";
    case enkMouse:
        return "Mouse Device";
    case enkKeyboard:
        return "Keyboard Device";
    case enkManagers:
        return "Managers";
    case enkBitmapFont:
        return "Windows Bitmap Font";
    case enkGuiLayout:
        return "Gui Layout";
    case enkScene:
        return "Scene";
    case enkCameras:
        return "Cameras";
    case enkObjects:
        return "Objects";
    default:
        return nullptr;
    }
}

// A library node's caption and the library item kind below it.
struct TLibraryKind {
    int32_t Kind;
    // Ends with the opening bracket; vTreeView1GetText adds the count and the closing one, so a
    // library of four materials reads "Materials Library (4)".
    const char* Caption;
    int32_t ItemKind;
};
constexpr std::array<TLibraryKind, 5> LibraryKinds{{{enkMaterials, "Materials Library (", enkMaterial},
                                                    {enkSounds, "Sounds Library (", enkSound},
                                                    {enkActors, "Actors Library (", enkActorFile},
                                                    {enkFreeForms, "FreeForms Library (", enkFreeFormFile},
                                                    {enkFiles, "Files Library (", enkFile}}};

// Also serves as a test: null tells the caller that the kind is not a library, which is how
// vTreeView1InitNode recognizes the parent of an item node.
const TLibraryKind* LibraryKindOf(int32_t kind)
{
    for (const TLibraryKind& library : LibraryKinds)
        if (library.Kind == kind)
            return &library;
    return nullptr;
}

// A range test, so the library kinds must stay side by side in the enumeration, with enkMaterials
// first, enkFiles last and no other kind between them.
bool IsLibraryKind(int32_t kind)
{
    return kind >= enkMaterials && kind <= enkFiles;
}

// The number of items a library node's object holds.
int32_t LibraryCount(int32_t kind, TObject* library)
{
    // A library node holds no object while there is no live world, and then counts as empty.
    if (library == nullptr)
        return 0;
    if (kind == enkMaterials)
        return static_cast<TGLMaterialLibrary*>(library)->Materials()->Count();
    if (kind == enkSounds)
        return static_cast<TGLSoundLibrary*>(library)->Samples()->Count();
    // The kind alone picks the cast, so a caller must pass the object that belongs to that kind.
    // Actors, free forms and files share this base class and need no branches of their own.
    return static_cast<TBaseFilesLibrary*>(library)->Files()->Count();
}

// Gives null for an index outside the library. NodeObject relies on this, because it asks with a
// position the node got earlier, when the library may have been longer: position 4 in a library
// that now holds four items gives null.
TObject* LibraryItem(int32_t kind, TObject* library, int32_t index)
{
    if (library == nullptr || index < 0 || index >= LibraryCount(kind, library))
        return nullptr;
    if (kind == enkMaterials)
        return static_cast<TGLMaterialLibrary*>(library)->Materials()->Items(index);
    if (kind == enkSounds)
        return static_cast<TGLSoundLibrary*>(library)->Samples()->Items(index);
    return static_cast<TBaseFilesLibrary*>(library)->Files()->Items(index);
}

// The library item's name.
std::string ItemName(TObject* item)
{
    // The item classes are told apart by type. A null item fails the casts and gets an empty name.
    if (auto* material = dynamic_cast<TGLLibMaterial*>(item))
        return material->Name();
    if (auto* sample = dynamic_cast<TGLSoundSample*>(item))
        return sample->Name();
    if (auto* file = dynamic_cast<TxFile*>(item))
        return file->Name();
    return std::string();
}

// Solid squares of distinct hues, one for each node kind in this order, then the main camera's.
constexpr std::array<int32_t, 38> OwnIconKinds{enkProject,        enkWorld,
                                               enkNotLoadedWorld, enkOptions,
                                               enkScene,          enkCameras,
                                               enkObjects,        enkSceneObject,
                                               enkEngines,        enkSceneViewer,
                                               enkCadencer,       enkSoundEngine,
                                               enkMidiMakeEngine, enkTimeEventsEngine,
                                               enkPhysicsEngine,  enkScriptEngine,
                                               enkSpeechEngine,   enkEffectsEngine,
                                               enkLibraries,      enkMaterials,
                                               enkSounds,         enkActors,
                                               enkFreeForms,      enkFiles,
                                               enkMaterial,       enkSound,
                                               enkActorFile,      enkFreeFormFile,
                                               enkFile,           enkManagers,
                                               enkBitmapFont,     enkGuiLayout,
                                               enkExtraManagers,  enkExtraManager,
                                               enkDevices,        enkJoyStick,
                                               enkMouse,          enkKeyboard};

// The result is also the image's index in ImageList1, because the constructor adds one square for
// each entry, in this order and before other images: enkProject gives 0, enkWorld 1,
// enkNotLoadedWorld 2. A kind that is not listed gives -1.
int32_t OwnIconOf(int32_t kind)
{
    for (size_t i = 0; i < OwnIconKinds.size(); ++i)
        if (OwnIconKinds[i] == kind)
            return static_cast<int32_t>(i);
    return -1;
}

// Derives a colour from the number alone, so the icons need no resources. The remainder of 192
// plus 64 keeps each channel between 64 and 255, and the different factors make neighbouring
// numbers differ: 1 gives red 101, green 135 and blue 177.
void AddSquare(TImageList* images, int32_t hue)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(16, 16);
    const auto r = static_cast<uint8_t>(64 + (hue * 37) % 192), g = static_cast<uint8_t>(64 + (hue * 71) % 192),
               b = static_cast<uint8_t>(64 + (hue * 113) % 192);
    // TColor keeps red in the low byte, then green, then blue, so the colour for 1 is packed as
    // 0xB18765.
    bitmap.Canvas()->Brush()->SetColor(static_cast<TColor>(r | (g << 8) | (b << 16)));
    // The right and bottom edges are not part of the rectangle, so pixels 1 to 14 are filled and
    // one pixel stays free on each side.
    bitmap.Canvas()->FillRect(TRect{1, 1, 15, 15});
    images->Add(&bitmap, nullptr);
}

} // namespace

// Affects windows made from now on; one that already exists keeps what its constructor made.
void SetExplorerInspectorMaker(TMakeExplorerInspector maker)
{
    gInspectorMaker = maker;
}

// ---- The window ----

TProjectExplorer::TProjectExplorer(TComponent* owner) : TCommonIDEForm(owner)
{
    SetIDEFormType(CFTTool);
    SetName("ProjectExplorer");
    SetCaption("Project Explorer");
    SetFormStyle(fsStayOnTop);
    SetBorderStyle(bsSizeToolWin);
    SetBounds(Left(), Top(), 380, 600);

    ImageList1 = new TImageList(this);
    ImageList1->SetName("ImageList1");
    // Runs one step past the list on purpose: the 38 kinds take images 0 to 37, and the extra
    // square, image 38, is the main camera's.
    for (size_t i = 0; i <= OwnIconKinds.size(); ++i)
        AddSquare(ImageList1, static_cast<int32_t>(i));
    mainCameraImage_ = static_cast<int32_t>(OwnIconKinds.size());
    // FormShow compares against this count to see whether the class images have been added yet.
    ownImageCount_ = ImageList1->Count();

    ActionList1 = new TActionList(this);
    ActionList1->SetName("ActionList1");
    // Ties caption, handler and action list together. The menus and buttons below take the action
    // itself, so enabling or disabling it in UpdateActions reaches each place where the command
    // appears.
    auto action = [this](const char* name, const char* caption, const TNotifyEvent& run) {
        auto* a = new TAction(this);
        a->SetName(name);
        a->SetCaption(caption);
        a->SetActionList(ActionList1);
        a->SetOnExecute(run);
        return a;
    };
    ActionObjCut = action("ActionObjCut", "Cut", MakeMethod<&TProjectExplorer::ActionObjCutExecute>(this));
    ActionObjDelete = action("ActionObjDelete", "Delete", MakeMethod<&TProjectExplorer::ActionObjDeleteExecute>(this));
    ActionObjCopy = action("ActionObjCopy", "Copy", MakeMethod<&TProjectExplorer::ActionObjCopyExecute>(this));
    ActionObjPaste = action("ActionObjPaste", "Paste", MakeMethod<&TProjectExplorer::ActionObjPasteExecute>(this));
    ActionObjMoveUp = action("ActionObjMoveUp", "Move Up", MakeMethod<&TProjectExplorer::ActionObjMoveUpExecute>(this));
    ActionObjMoveDown =
        action("ActionObjMoveDown", "Move Down", MakeMethod<&TProjectExplorer::ActionObjMoveDownExecute>(this));
    ActionObjEdit = action("ActionObjEdit", "Edit", MakeMethod<&TProjectExplorer::ActionObjEditExecute>(this));
    ActionObjLoad = action("ActionObjLoad", "Load", MakeMethod<&TProjectExplorer::ActionObjLoadExecute>(this));
    ActionObjSave = action("ActionObjSave", "Save", MakeMethod<&TProjectExplorer::ActionObjSaveExecute>(this));
    ActionObjClear = action("ActionObjClear", "Clear", MakeMethod<&TProjectExplorer::ActionObjClearExecute>(this));
    ActionObjAddMaterial = action("ActionObjAddMaterial", "Add Material",
                                  MakeMethod<&TProjectExplorer::ActionObjAddMaterialExecute>(this));
    ActionObjSetAsCamera = action("ActionObjSetAsCamera", "Set As Main Scene Camera",
                                  MakeMethod<&TProjectExplorer::ActionObjSetAsCameraExecute>(this));
    ActionObjSetAsTarget = action("ActionObjSetAsTarget", "Set As Main Camera Target",
                                  MakeMethod<&TProjectExplorer::ActionObjSetAsTargetExecute>(this));
    ActionObjOpenView = action("ActionObjOpenView", "Create View from this Camera",
                               MakeMethod<&TProjectExplorer::ActionObjOpenViewExecute>(this));
    ActionObjHelp =
        action("ActionObjHelp", "Help on Selected Object", MakeMethod<&TProjectExplorer::ActionObjHelpExecute>(this));
    ActionReDrawExplorer = action("ActionReDrawExplorer", "Refresh Explorer",
                                  MakeMethod<&TProjectExplorer::ActionReDrawExplorerExecute>(this));
    ActionGotoScene =
        action("ActionGotoScene", "Go to Scene", MakeMethod<&TProjectExplorer::ActionGotoSceneExecute>(this));
    ActionGotoEngines =
        action("ActionGotoEngines", "Go to Engines", MakeMethod<&TProjectExplorer::ActionGotoEnginesExecute>(this));
    ActionGotoLibraries = action("ActionGotoLibraries", "Go to Libraries",
                                 MakeMethod<&TProjectExplorer::ActionGotoLibrariesExecute>(this));
    ActionGotoManagers =
        action("ActionGotoManagers", "Go to Managers", MakeMethod<&TProjectExplorer::ActionGotoManagersExecute>(this));
    ActionGotoDevices =
        action("ActionGotoDevices", "Go to Devices", MakeMethod<&TProjectExplorer::ActionGotoDevicesExecute>(this));
    ActionDocking = action("ActionDocking", "Dock/Undock  Project Explorer",
                           MakeMethod<&TProjectExplorer::ActionDockingExecute>(this));
    ActionClose = action("ActionClose", "Close..", MakeMethod<&TProjectExplorer::ActionCloseExecute>(this));
    ctLeftToRightStyle = action("ctLeftToRightStyle", "Left to Right Style",
                                MakeMethod<&TProjectExplorer::ctLeftToRightStyleExecute>(this));

    PopupMenuForObjects = new TPopupMenu(this);
    PopupMenuForObjects->SetName("PopupMenuForObjects");
    // The order here is the order in the menu. FormShow may later add one more item at the end,
    // once the main window can supply its action.
    for (TAction* a : {ActionObjCut, ActionObjCopy, ActionObjPaste, ActionObjDelete, ActionObjMoveUp, ActionObjMoveDown,
                       ActionObjEdit, ActionObjLoad, ActionObjSave, ActionObjClear, ActionObjAddMaterial,
                       ActionObjSetAsCamera, ActionObjSetAsTarget, ActionObjOpenView, ActionObjHelp}) {
        auto* item = new TMenuItem(this);
        item->SetAction(a);
        PopupMenuForObjects->Items()->Add(item);
    }
    MainMenu1 = new TMainMenu(this);
    MainMenu1->SetName("MainMenu1");
    auto* actions = new TMenuItem(this);
    actions->SetCaption("Actions");
    MainMenu1->Items()->Add(actions);
    for (TAction* a : {ctLeftToRightStyle, ActionDocking, ActionReDrawExplorer, ActionGotoScene, ActionGotoEngines,
                       ActionGotoLibraries, ActionGotoManagers, ActionGotoDevices, ActionClose}) {
        auto* item = new TMenuItem(this);
        item->SetAction(a);
        actions->Add(item);
    }
    SetMenu(MainMenu1);

    ToolBarForSelObject = new TToolBar(this);
    ToolBarForSelObject->SetName("ToolBarForSelObject");
    ToolBarForSelObject->SetParent(this);
    ToolBarForSelObject->SetAlign(alTop);
    for (TAction* a : {ActionObjCut, ActionObjCopy, ActionObjPaste, ActionObjDelete, ActionObjMoveUp, ActionObjMoveDown,
                       ActionObjEdit}) {
        auto* button = new TToolButton(this);
        button->SetParent(ToolBarForSelObject);
        button->SetAction(a);
    }

    ToolBarForAdding = new TToolBar(this);
    ToolBarForAdding->SetName("ToolBarForAdding");
    ToolBarForAdding->SetParent(this);
    ToolBarForAdding->SetAlign(alBottom);
    // These buttons get no menu yet: the menus belong to the program module, which FormShow looks
    // up each time the window is shown.
    auto dropDown = [this](const char* name, const char* hint) {
        auto* button = new TToolButton(this);
        button->SetName(name);
        button->SetParent(ToolBarForAdding);
        button->SetStyle(tbsDropDown);
        button->SetHint(hint);
        button->SetShowHint(true);
        return button;
    };
    ToolButtonAddObject = dropDown("ToolButtonAddObject", "Drop Down to Add a 3D Object to Scene");
    ToolButtonAddManager = dropDown("ToolButtonAddManager", "Drop Down to Add a Manager");

    // Neither this panel nor the splitter is aligned here. SetLeftToRightStyle does that at the
    // end of the constructor, and the inspector's panel takes the space that is left.
    PanelForTreeview = new TPanel(this);
    PanelForTreeview->SetName("PanelForTreeview");
    PanelForTreeview->SetParent(this);
    PanelForTreeview->SetCaption("");
    Splitter1 = new TSplitter(this);
    Splitter1->SetName("Splitter1");
    Splitter1->SetParent(this);
    PanelForInspector = new TPanel(this);
    PanelForInspector->SetName("PanelForInspector");
    PanelForInspector->SetParent(this);
    PanelForInspector->SetCaption("");
    PanelForInspector->SetAlign(alClient);

    vTreeView1 = new TLazyStringTree(this);
    vTreeView1->SetName("vTreeView1");
    vTreeView1->SetParent(PanelForTreeview);
    vTreeView1->SetAlign(alClient);
    vTreeView1->SetImages(ImageList1);
    vTreeView1->SetDragDistance(5);
    vTreeView1->SetPopupMenu(PopupMenuForObjects);
    // The handlers are set while the tree has no nodes. RebuildTree asks for the first root later,
    // and from then on the tree calls back here for kinds, child counts, texts and images.
    vTreeView1->OnInitNode = [this](TLazyStringTree* s, TLazyNode* p, TLazyNode* n, TLazyInitStates& st) {
        vTreeView1InitNode(s, p, n, st);
    };
    vTreeView1->OnInitChildren = [this](TLazyStringTree* s, TLazyNode* n, int32_t& c) {
        vTreeView1InitChildren(s, n, c);
    };
    vTreeView1->OnGetText = [this](TLazyStringTree* s, TLazyNode* n) { return vTreeView1GetText(s, n); };
    vTreeView1->OnGetImageIndex = [this](TLazyStringTree* s, TLazyNode* n) { return vTreeView1GetImageIndex(s, n); };
    vTreeView1->OnChange = [this](TLazyStringTree* s, TLazyNode* n) { vTreeView1Change(s, n); };
    vTreeView1->OnEditing = [this](TLazyStringTree* s, TLazyNode* n, bool& a) { vTreeView1Editing(s, n, a); };
    vTreeView1->OnNewText = [this](TLazyStringTree* s, TLazyNode* n, const std::string& t) {
        vTreeView1NewText(s, n, t);
    };
    vTreeView1->OnDragAllowed = [this](TLazyStringTree* s, TLazyNode* n, bool& a) { vTreeView1DragAllowed(s, n, a); };
    vTreeView1->OnNodeDragOver = [this](TLazyStringTree* s, TObject* src, TLazyNode* t, bool& a) {
        vTreeView1DragOver(s, src, t, a);
    };
    vTreeView1->OnNodeDragDrop = [this](TLazyStringTree* s, TObject* src, TLazyNode* t) {
        vTreeView1DragDrop(s, src, t);
    };
    vTreeView1->OnDblClick = MakeMethod<&TProjectExplorer::vTreeView1DblClick>(this);

    // FormCreate: the wrappers and the inspector frame.
    worldOptions_ = std::make_unique<TWorldOptionsWapper>();
    // One object stands for all the worlds that are not loaded; UpdateActions tells it which world
    // is meant when such a node is selected.
    notLoadedWorld_ = std::make_unique<TNotLoadWorldWapper>();
    if (gInspectorMaker != nullptr) {
        inspectorControl_ = gInspectorMaker(this);
        // Both members point at the same object, one for placing it in the panel and one for
        // talking to it. The cast gives null if the control does not offer the interface, so
        // inspector_ needs its own null test wherever it is used.
        inspector_ = dynamic_cast<IExplorerInspector*>(inspectorControl_);
        if (inspectorControl_ != nullptr) {
            inspectorControl_->SetParent(PanelForInspector);
            inspectorControl_->SetAlign(alClient);
        }
    }
    OnShow = MakeMethod<&TProjectExplorer::FormShow>(this);
    OnActivate = MakeMethod<&TProjectExplorer::FormActivate>(this);
    SetOnClose(MakeMethod<&TProjectExplorer::FormClose>(this));
    // Comes last because it works on the panel, the splitter and the action created above.
    SetLeftToRightStyle(false);
}

TProjectExplorer::~TProjectExplorer()
{
    // A rebuild may still be waiting in the queue with a captured pointer to this window; it has
    // to be dropped before the window goes.
    MainLoop().RemovePosted(this);
    // The watched components can outlive the window and would otherwise go on notifying an object
    // that no longer exists.
    for (TComponent* component : watched_)
        component->RemoveFreeNotification(this);
    watched_.clear();
    // The tree's handlers reach this window's members; the tree goes first.
    vTreeView1->OnChange = nullptr;
    delete vTreeView1;
    // ForgetObject and Selected test this pointer and leave the tree alone once it is null.
    vTreeView1 = nullptr;
}

// The engine's project goes before the global one. The result is null when there is neither, so
// callers test it.
TVelmarProject* TProjectExplorer::Project() const
{
    if (vIDEEngine != nullptr && vIDEEngine->Project != nullptr)
        return vIDEEngine->Project;
    return vVelmarProject;
}

// Asks the engine first and then falls back to the project, whose World() is a container that
// holds the live world. Null means that no world is loaded.
TWorld* TProjectExplorer::LiveWorld() const
{
    if (vIDEEngine != nullptr && vIDEEngine->World() != nullptr)
        return vIDEEngine->World();
    TVelmarProject* project = Project();
    return project != nullptr && project->World() != nullptr ? project->World()->World() : nullptr;
}

// Returns the node's object, or null if it has none or a library item has gone. Items of a
// collection are not watched through free notification, so an item's pointer may be stale. It is
// therefore compared with what the library now holds at that position and is not dereferenced
// before they match.
TObject* TProjectExplorer::NodeObject(const TLazyNode* node) const
{
    if (node == nullptr)
        return nullptr;
    const int32_t kind = node->Data.Kind;
    // Nodes outside the item kinds need no check here, because ForgetObject clears the ones whose
    // component is freed.
    if (kind < enkMaterial || kind > enkFile || node->Data.Object == nullptr)
        return node->Data.Object;
    const TLazyNode* library = node->Parent();
    // If item 2 of five is deleted, the library's item 2 is now the former item 3, so the node at
    // position 2 no longer matches and its pointer is not given out.
    if (library != nullptr && library->Data.Object != nullptr &&
        LibraryItem(library->Data.Kind, library->Data.Object, node->Position()) == node->Data.Object)
        return node->Data.Object;
    auto* self = const_cast<TProjectExplorer*>(this);
    // The inspector may still be showing the vanished item, so it is emptied before it can read
    // from it.
    if (node == vTreeView1->SelectedNode() && inspector_ != nullptr)
        inspector_->SetObject(nullptr);
    // The rebuild is posted, not run here, since this is also called from the tree's own
    // callbacks, and clearing the tree there would destroy the node being handled.
    self->PostRebuild();
    return nullptr;
}

// A node that is not yet initialized has no valid kind or object, because vTreeView1InitNode fills
// them in, so it counts as no selection.
TLazyNode* TProjectExplorer::Selected() const
{
    TLazyNode* node = vTreeView1 != nullptr ? vTreeView1->SelectedNode() : nullptr;
    return node != nullptr && node->Initialized() ? node : nullptr;
}

// The common entry of the commands: f runs with the selected node and its object, or not at all
// when nothing is selected. The object can be null, so f must test it where it needs one. The node
// is valid only until the tree is rebuilt, so f must not use it after that.
template <class F> void TProjectExplorer::OnSelected(F&& f)
{
    if (TLazyNode* node = Selected())
        f(node, NodeObject(node));
}

// ---- Entry points of the window ----

int32_t TProjectExplorer::Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index)
{
    TCommonIDEForm::Execute(obj, owner, propName, index);
    SetProjectExplorerInstance(this);
    TVelmarProject* project = Project();
    const int32_t current = project != nullptr ? project->CurrentWorld() : 0;
    const int32_t count = project != nullptr ? project->WorldsCount() : 0;
    // World numbers count from 0 inside and from 1 on screen: current world 0 of three gives "Edit
    // World 1 of 3".
    SetCaption("Project Explorer : Edit World " + IntToStr(current + 1) + " of " + IntToStr(count));
    // The wrappers get the current project and viewer before the tree is built, because its nodes
    // hand these same objects to the inspector.
    notLoadedWorld_->SetProject(project);
    TWorld* world = LiveWorld();
    worldOptions_->SetSceneViewer(world != nullptr ? world->SceneViewer() : nullptr);
    RebuildTree();
    SelectObject(world != nullptr ? world->SelectedObject() : nullptr);
    if (!Visible())
        Show();
    return 0;
}

// Throws all nodes away and asks for a single root; the others are made again when the tree needs
// them. Each TLazyNode pointer taken earlier is invalid afterwards, so callers remember the object
// and find its node again. The actions are updated because the old selection is gone with its
// node.
void TProjectExplorer::RebuildTree()
{
    vTreeView1->BeginUpdate();
    vTreeView1->Clear();
    vTreeView1->SetRootNodeCount(1);
    vTreeView1->EndUpdate();
    UpdateActions();
}

// Has no effect while the window is hidden. A null object, or one that has no node in the tree,
// selects the loaded world's node instead.
void TProjectExplorer::SelectObject(TObject* obj)
{
    if (!Visible())
        return;
    if (obj == nullptr || FindNodeOfObject(obj, true) == nullptr)
        FindNodeOfKind(enkWorld, true);
}

// Returns the first node in tree order that holds obj, and with select also opens and selects it.
// Null is refused at the start, because nodes without an object, such as Engines, would match it.
TLazyNode* TProjectExplorer::FindNodeOfObject(TObject* obj, bool select)
{
    if (obj == nullptr)
        return nullptr;
    for (TLazyNode* node = vTreeView1->GetFirst(); node != nullptr; node = vTreeView1->GetNext(node)) {
        if (node->Data.Object != obj)
            continue;
        if (select) {
            vTreeView1->SetExpanded(node, true);
            // Selecting the node it already is runs the selection handling again.
            if (vTreeView1->SelectedNode() == node)
                vTreeView1Change(vTreeView1, node);
            else
                vTreeView1->SetSelected(node, true);
        }
        return node;
    }
    return nullptr;
}

// Returns the first node of the kind. That is enough for the fixed kinds, which occur once in the
// tree; for kinds such as enkSceneObject it is just the topmost one.
TLazyNode* TProjectExplorer::FindNodeOfKind(int32_t kind, bool select)
{
    if (kind < 0)
        return nullptr;
    for (TLazyNode* node = vTreeView1->GetFirst(); node != nullptr; node = vTreeView1->GetNext(node)) {
        if (node->Data.Kind != kind)
            continue;
        if (select) {
            vTreeView1->SetExpanded(node, true);
            vTreeView1->SetSelected(node, true);
        }
        return node;
    }
    return nullptr;
}

// Builds one branch again without touching the rest of the tree. Whether the node was open and
// selected is read first, because reinitializing resets its state. With reselect, a node that was
// selected runs the selection handling again, so the inspector and the actions follow the new
// content; a node that was not selected stays so.
void TProjectExplorer::RefreshNodeOfKind(int32_t kind, bool reselect)
{
    if (kind < 1)
        return;
    TLazyNode* node = FindNodeOfKind(kind, false);
    if (node == nullptr)
        return;
    const bool expanded = node->Expanded();
    const bool selected = vTreeView1->SelectedNode() == node;
    vTreeView1->ReinitNode(node, true);
    vTreeView1->InvalidateNode(node);
    vTreeView1->SetExpanded(node, expanded);
    if (!selected)
        return;
    if (reselect)
        vTreeView1Change(vTreeView1, node);
    else
        vTreeView1->SetSelected(node, true);
}

// ---- Nodes ----

void TProjectExplorer::Watch(TObject* obj)
{
    // Registers a component once, however often its node is made again: the insert fails for one
    // already in the set. Objects that are no components, such as library items, are passed over,
    // and NodeObject checks those instead. The destructor and Notification take entries out again.
    auto* component = dynamic_cast<TComponent*>(obj);
    if (component == nullptr || component == this || !watched_.insert(component).second)
        return;
    component->FreeNotification(this);
}

void TProjectExplorer::vTreeView1InitNode(TLazyStringTree*, TLazyNode* parent, TLazyNode* node, TLazyInitStates& states)
{
    // Starts from blank data, as the same node can be initialized more than once through
    // ReinitNode. The kind then follows from the parent's kind and the position, so the parent has
    // to be initialized first. The object is looked up afresh from the project and the live world.
    node->Data = TLazyNodeData{};
    TVelmarProject* project = Project();
    TWorld* world = LiveWorld();
    const int32_t at = node->Position();
    // Marks the node as having children, and as open if wanted. A node without children is not
    // marked as expanded.
    auto children = [&states](bool has, bool expand) {
        if (has)
            states.Include(lisHasChildren);
        if (has && expand)
            states.Include(lisExpanded);
    };
    if (parent == nullptr) {
        node->Data.Kind = enkProject;
        node->Data.Object = project != nullptr ? project->Project() : nullptr;
        children(project != nullptr && project->WorldsCount() > 0, true);
    } else if (parent->Data.Kind == enkProject) {
        node->Data.Index = at;
        // With three worlds and current world 1, position 1 becomes the loaded world, and
        // positions 0 and 2 become worlds that are not loaded.
        if (project != nullptr && at == project->CurrentWorld()) {
            node->Data.Kind = enkWorld;
            node->Data.Object = world;
            children(world != nullptr, true);
        } else {
            node->Data.Kind = enkNotLoadedWorld;
            // These nodes share the one wrapper, so the object does not tell them apart;
            // Data.Index does.
            node->Data.Object = notLoadedWorld_.get();
        }
    } else if (const TLibraryKind* library = LibraryKindOf(parent->Data.Kind)) {
        node->Data.Kind = library->ItemKind;
        // The parent's object is read through NodeObject, and a position past the end of the
        // library gives a null object instead of an error.
        node->Data.Object = LibraryItem(parent->Data.Kind, NodeObject(parent), at);
    } else if (parent->Data.Kind == enkExtraManagers) {
        node->Data.Kind = enkExtraManager;
        TVclsLibraryStore* store = world != nullptr ? world->VclsLibraryStore() : nullptr;
        node->Data.Object = store != nullptr && at < store->ComponentCount() ? store->Components(at) : nullptr;
    } else if (parent->Data.Kind == enkCameras || parent->Data.Kind == enkObjects ||
               parent->Data.Kind == enkSceneObject) {
        auto* owner = dynamic_cast<TGLBaseSceneObject*>(NodeObject(parent));
        TGLBaseSceneObject* obj = owner != nullptr && at < owner->Count() ? owner->Children(at) : nullptr;
        node->Data.Kind = enkSceneObject;
        node->Data.Object = obj;
        children(obj != nullptr && obj->Count() > 0, true);
        // Objects that are not saved are hidden, except directly below Cameras. They still get a
        // node, so that a node's position stays equal to the object's index in its owner, which
        // the lookup above depends on.
        if (obj != nullptr && !obj->CanSaved() && parent->Data.Kind != enkCameras) {
            states.Include(lisDisabled);
            states.Include(lisHidden);
        }
    } else {
        const std::vector<int32_t>& fixed = FixedChildren(parent->Data.Kind);
        // A position beyond the fixed list leaves the node blank, with nothing to watch.
        if (at >= static_cast<int32_t>(fixed.size()))
            return;
        const int32_t kind = fixed[static_cast<size_t>(at)];
        node->Data.Kind = kind;
        TVelmarWorld* container = project != nullptr ? project->World() : nullptr;
        TGLStage* scene = world != nullptr ? world->Scene() : nullptr;
        switch (kind) {
        case enkOptions:
            node->Data.Object = worldOptions_.get();
            break;
        // These nodes only group others and hold no object, so selecting one empties the
        // inspector. They start closed.
        case enkEngines:
        case enkLibraries:
        case enkDevices:
        case enkManagers:
            children(true, false);
            break;
        case enkScene:
            node->Data.Object = scene;
            children(scene != nullptr, true);
            break;
        case enkCameras:
        case enkObjects: {
            // The roots of the two scene branches are scene objects themselves, which is why the
            // nodes below them are handled by the same branch as deeper ones.
            TGLBaseSceneObject* root = scene == nullptr     ? nullptr
                                       : kind == enkCameras ? scene->Cameras()
                                                            : scene->Objects();
            node->Data.Object = root;
            children(root != nullptr && root->Count() > 0, true);
            break;
        }
        case enkExtraManagers: {
            TVclsLibraryStore* store = world != nullptr ? world->VclsLibraryStore() : nullptr;
            children(store != nullptr && store->ComponentCount() > 0, true);
            break;
        }
        default:
            if (world == nullptr)
                break;
            switch (kind) {
            case enkSceneViewer:
                node->Data.Object = world->SceneViewer();
                break;
            case enkCadencer:
                node->Data.Object = world->Cadencer();
                break;
            case enkSoundEngine:
                node->Data.Object = world->SoundEngine();
                break;
            case enkMidiMakeEngine:
                node->Data.Object = world->MidiMakeEngine();
                break;
            case enkTimeEventsEngine:
                // The time events and script engines belong to the project's container, not to the
                // live world like the other engines, so they need a null test of their own.
                node->Data.Object = container != nullptr ? container->TimeEventsEngine() : nullptr;
                break;
            case enkPhysicsEngine:
                node->Data.Object = world->PhysicsEngine();
                break;
            case enkScriptEngine:
                node->Data.Object = container != nullptr ? container->ScriptEngine() : nullptr;
                break;
            case enkSpeechEngine:
                node->Data.Object = world->TextToSpeechEngine();
                break;
            case enkEffectsEngine:
                node->Data.Object = world->EffectsEngine();
                break;
            case enkMaterials:
                node->Data.Object = world->MaterialLibrary();
                break;
            case enkSounds:
                node->Data.Object = world->SoundLibrary();
                break;
            case enkActors:
                node->Data.Object = world->ActorsLibrary();
                break;
            case enkFreeForms:
                node->Data.Object = world->FreeFormsLibrary();
                break;
            case enkFiles:
                node->Data.Object = world->FilesLibrary();
                break;
            case enkJoyStick:
                node->Data.Object = world->JoyStickDevice();
                break;
            case enkMouse:
                node->Data.Object = world->MouseDevice();
                break;
            case enkKeyboard:
                node->Data.Object = world->KeyboardDevice();
                break;
            case enkBitmapFont:
                node->Data.Object = world->WindowsBitmapFont();
                break;
            case enkGuiLayout:
                node->Data.Object = world->GuiLayout();
                break;
            default:
                break;
            }
            // Needs the object assigned just above: the library is marked as having children
            // according to its present count, and stays closed.
            if (IsLibraryKind(kind))
                children(LibraryCount(kind, node->Data.Object) > 0, false);
            break;
        }
    }
    // From here on, the window hears when the component is freed, so that the node does not keep a
    // dead pointer.
    Watch(node->Data.Object);
}

void TProjectExplorer::vTreeView1InitChildren(TLazyStringTree*, TLazyNode* node, int32_t& childCount)
{
    // The count must agree with what vTreeView1InitNode can find by position, since the tree makes
    // one node for each number from 0 to the count less one.
    const int32_t kind = node->Data.Kind;
    TObject* obj = NodeObject(node);
    TVelmarProject* project = Project();
    TWorld* world = LiveWorld();
    if (kind == enkProject) {
        childCount = project != nullptr ? project->WorldsCount() : 0;
    } else if (IsLibraryKind(kind)) {
        childCount = LibraryCount(kind, obj);
    } else if (kind == enkExtraManagers) {
        TVclsLibraryStore* store = world != nullptr ? world->VclsLibraryStore() : nullptr;
        childCount = store != nullptr ? store->ComponentCount() : 0;
    } else if (kind == enkCameras || kind == enkObjects || kind == enkSceneObject) {
        auto* sceneObject = dynamic_cast<TGLBaseSceneObject*>(obj);
        childCount = sceneObject != nullptr ? sceneObject->Count() : 0;
    } else if (kind == enkWorld || kind == enkScene) {
        // Without a live world, the loaded world and its scene have nothing to show. With one, a
        // world gets its six fixed children and the scene two.
        childCount = world != nullptr ? static_cast<int32_t>(FixedChildren(kind).size()) : 0;
    } else {
        // The grouping nodes use their fixed list, nine entries for Engines, for example; a kind
        // without a list gets 0.
        childCount = static_cast<int32_t>(FixedChildren(kind).size());
    }
}

std::string TProjectExplorer::vTreeView1GetText(TLazyStringTree*, TLazyNode* node)
{
    // Texts are built each time the tree asks and are not stored, so a changed name or count shows
    // after a repaint.
    const int32_t kind = node->Data.Kind;
    TObject* obj = NodeObject(node);
    if (const char* caption = FixedCaption(kind))
        return caption;
    switch (kind) {
    case enkWorld:
        // Data.Index counts from 0, so the first world reads "World 1  (Loaded)".
        return "World " + IntToStr(node->Data.Index + 1) + "  (Loaded)";
    case enkNotLoadedWorld:
        return "World " + IntToStr(node->Data.Index + 1);
    case enkExtraManagers: {
        TWorld* world = LiveWorld();
        TVclsLibraryStore* store = world != nullptr ? world->VclsLibraryStore() : nullptr;
        return "Extra Managers (" + IntToStr(store != nullptr ? store->ComponentCount() : 0) + ")";
    }
    case enkExtraManager:
        // The cast relies on vTreeView1InitNode, which takes the object of this kind from the
        // store's components.
        return obj != nullptr ? static_cast<TComponent*>(obj)->Name() : std::string();
    case enkSceneObject: {
        auto* sceneObject = static_cast<TGLBaseSceneObject*>(obj);
        if (sceneObject == nullptr)
            return std::string();
        std::string text = sceneObject->Name();
        TWorld* world = LiveWorld();
        TGLCamera* camera = world != nullptr ? world->MainCamera() : nullptr;
        // The marks depend on the world's main camera and not on the object itself. The commands
        // that change the camera or its target therefore have to repaint both the old node and the
        // new one.
        if (camera != nullptr && sceneObject == camera)
            text += "  (is Main Camera)";
        if (camera != nullptr && camera->TargetObject() == sceneObject)
            text += "  (is Main Camera Target)";
        return text;
    }
    default:
        break;
    }
    // The library's caption is completed with its present count, so an empty sounds library reads
    // "Sounds Library (0)".
    if (const TLibraryKind* library = LibraryKindOf(kind))
        return library->Caption + IntToStr(LibraryCount(kind, obj)) + ")";
    if (kind >= enkMaterial && kind <= enkFile)
        return ItemName(obj);
    return std::string();
}

// Looks for the most specific image first: the main camera's, then the icon of the object's class,
// then the coloured square of the node's kind.
int32_t TProjectExplorer::vTreeView1GetImageIndex(TLazyStringTree*, TLazyNode* node)
{
    TObject* obj = NodeObject(node);
    if (obj != nullptr) {
        TWorld* world = LiveWorld();
        if (world != nullptr && obj == world->MainCamera())
            return mainCameraImage_;
        // Nothing is cached before the class images are there; otherwise each class painted early
        // would be remembered as having none.
        if (!classImages_.empty()) {
            // One lookup by name for each class, made when it is first painted. A class without an
            // icon is remembered as -1, so it is not looked up again and falls through to the
            // square.
            auto [at, made] = classImageOfClass_.try_emplace(obj->ClassType(), -1);
            if (made) {
                const auto found = classImages_.find(obj->ClassName());
                at->second = found != classImages_.end() ? found->second : -1;
            }
            if (at->second >= 0)
                return at->second;
        }
    }
    return OwnIconOf(node->Data.Kind);
}

// ---- Free notification ----

void TProjectExplorer::Notification(TComponent* component, TOperation operation)
{
    // The base class handles the notification first. Erasing from the set both ends the watch and
    // tells whether the component was one of the window's at all.
    TCommonIDEForm::Notification(component, operation);
    if (operation == opRemove && watched_.erase(component) > 0)
        ForgetObject(component);
}

// Runs while the component is being destroyed, so the pointer is compared and not followed. The
// dead pointers are cleared at once, and the tree itself is built again later.
void TProjectExplorer::ForgetObject(TComponent* component)
{
    if (vTreeView1 == nullptr)
        return;
    // The nodes made so far that hold it, and any below them, hold nothing from now on.
    std::vector<TLazyNode*> pending{vTreeView1->RootParent()};
    // Walks the nodes with an explicit stack, parents before their children. A child can therefore
    // see that its parent has just been cleared.
    while (!pending.empty()) {
        TLazyNode* node = pending.back();
        pending.pop_back();
        bool dead = node->Data.Object == static_cast<TObject*>(component);
        // Below a scene object that is gone, the nodes are cleared too. If A is freed and has
        // child B with child C, clearing A's node also clears the nodes of B and C, without
        // reading either object.
        for (TLazyNode* up = node->Parent(); !dead && up != nullptr; up = up->Parent())
            dead = up->Data.Object == nullptr && up->Data.Kind == enkSceneObject;
        if (dead)
            node->Data.Object = nullptr;
        for (int32_t i = 0; i < node->ChildCount(); ++i)
            pending.push_back(node->Child(i));
    }
    // The inspector must let go now and not at the rebuild, because it could be painted in
    // between.
    if (inspector_ != nullptr && Selected() != nullptr && NodeObject(Selected()) == nullptr)
        inspector_->SetObject(nullptr);
    PostRebuild();
}

void TProjectExplorer::PostRebuild()
{
    // Many requests make one rebuild: freeing fifty objects posts it once. Nothing is posted for a
    // window that is itself being destroyed.
    if (rebuildPosted_ || ComponentState().Contains(csDestroying))
        return;
    rebuildPosted_ = true;
    // The window is given as the owner of the posted call, which is what lets the destructor
    // remove it.
    MainLoop().Post([this] { RebuildKeepingSelection(); }, this);
}

void TProjectExplorer::RebuildKeepingSelection()
{
    // Cleared first, so that a request made during the rebuild is posted again and not lost.
    rebuildPosted_ = false;
    // The object is taken before RebuildTree destroys the node. If it is null, SelectObject goes
    // to the loaded world.
    TObject* selected = NodeObject(Selected());
    RebuildTree();
    if (Visible())
        SelectObject(selected);
}

// ---- Selection ----

void TProjectExplorer::vTreeView1Change(TLazyStringTree*, TLazyNode* node)
{
    // Must come before the inspector is set: for a world that is not loaded, this call puts the
    // world's number into the shared wrapper that the inspector is about to show.
    UpdateActions();
    TObject* obj = node != nullptr && node->Initialized() ? NodeObject(node) : nullptr;
    // A node without an object, such as Engines, empties the inspector and leaves the world's
    // selected object as it is.
    if (obj == nullptr) {
        if (inspector_ != nullptr)
            inspector_->SetObject(nullptr);
        return;
    }
    if (inspector_ != nullptr)
        inspector_->SetObject(dynamic_cast<TPersistent*>(obj));
    if (vIDEEngine == nullptr)
        return;
    if (TWorld* world = LiveWorld()) {
        auto* sceneObject = dynamic_cast<TGLBaseSceneObject*>(obj);
        world->StartUpDate();
        // Selecting something that is not a scene object clears the world's selection. With the
        // project at level 0, the scene is at level 2, so the two scene roots and everything below
        // them pass the test.
        world->SetSelectedObject(vTreeView1->NodeLevel(node) > 2 ? sceneObject : nullptr);
        world->EndUpDate();
    }
    if (TVelmaraxMainWin* main = VelmaraxMainWin())
        main->MsgOnSelectedObjChange(this);
}

// Works out from the selected node which commands apply. The object commands start disabled, so
// when there is no selection they stay off, apart from Paste and Help. The conditions have to be
// kept in step with the command handlers further down.
void TProjectExplorer::UpdateActions()
{
    for (TAction* a : {ActionObjCut, ActionObjDelete, ActionObjCopy, ActionObjPaste, ActionObjMoveUp, ActionObjMoveDown,
                       ActionObjEdit, ActionObjLoad, ActionObjSave, ActionObjClear, ActionObjAddMaterial,
                       ActionObjSetAsCamera, ActionObjSetAsTarget, ActionObjOpenView})
        a->SetEnabled(false);
    ActionObjHelp->SetEnabled(true);
    TProgramSettings* settings = GetProgramSettings();
    TVelmaraxClipboard* clipboard = settings != nullptr ? settings->Clipboard() : nullptr;
    TVelmarProject* project = Project();
    TWorld* world = LiveWorld();
    ActionObjPaste->SetEnabled((clipboard != nullptr && clipboard->HasComponent()) ||
                               (clipboard != nullptr && project != nullptr && project->World() != nullptr &&
                                clipboard->CanPaste(project->World())) ||
                               (world != nullptr && world->IsPastePossible()));
    // Read after the first group is switched off, and initialized nodes only, so the kind used
    // below is valid.
    TLazyNode* node = Selected();
    if (node == nullptr)
        return;
    const int32_t kind = node->Data.Kind;
    TObject* obj = NodeObject(node);
    const bool hasObject = obj != nullptr;
    const bool isLayoutOrFont =
        dynamic_cast<TXGLGuiLayout*>(obj) != nullptr || dynamic_cast<TGLWindowsBitmapFont*>(obj) != nullptr;
    ActionObjCut->SetEnabled(hasObject && (kind == enkSceneObject || kind == enkExtraManager));
    ActionObjDelete->SetEnabled(hasObject &&
                                (kind == enkSceneObject || kind == enkExtraManager || kind == enkNotLoadedWorld ||
                                 dynamic_cast<TCollectionItem*>(obj) != nullptr));
    ActionObjCopy->SetEnabled(hasObject && (kind == enkWorld || kind == enkSceneObject || kind == enkBitmapFont ||
                                            kind == enkGuiLayout || kind == enkExtraManager));
    static constexpr int32_t pasteKinds[] = {enkProject,   enkWorld,         enkNotLoadedWorld, enkCameras,
                                             enkObjects,   enkSceneObject,   enkManagers,       enkBitmapFont,
                                             enkGuiLayout, enkExtraManagers, enkExtraManager};
    ActionObjPaste->SetEnabled(std::find(std::begin(pasteKinds), std::end(pasteKinds), kind) != std::end(pasteKinds));
    const bool movable = kind == enkSceneObject || kind == enkExtraManager;
    // The first child cannot go up and the last cannot go down: of three children, the one at
    // position 2 fails because 2 + 1 is not less than 3.
    ActionObjMoveUp->SetEnabled(movable && node->Position() > 0);
    ActionObjMoveDown->SetEnabled(movable && node->Parent() != nullptr &&
                                  node->Position() + 1 < node->Parent()->ChildCount());
    // A double click goes by this state too, so a kind added here also needs a branch in
    // ActionObjEditExecute.
    ActionObjEdit->SetEnabled(isLayoutOrFont || kind == enkNotLoadedWorld || kind == enkMidiMakeEngine ||
                              kind == enkTimeEventsEngine || kind == enkScriptEngine || kind == enkSpeechEngine ||
                              IsLibraryKind(kind));
    ActionObjLoad->SetEnabled(isLayoutOrFont || IsLibraryKind(kind));
    ActionObjSave->SetEnabled(isLayoutOrFont || dynamic_cast<TxFile*>(obj) != nullptr ||
                              dynamic_cast<TGLSoundSample*>(obj) != nullptr);
    ActionObjClear->SetEnabled(IsLibraryKind(kind));
    ActionObjAddMaterial->SetEnabled(kind == enkMaterials || kind == enkMaterial);
    const bool camera = dynamic_cast<TGLCamera*>(obj) != nullptr;
    ActionObjSetAsCamera->SetEnabled(camera);
    ActionObjSetAsTarget->SetEnabled(dynamic_cast<TGLBaseSceneObject*>(obj) != nullptr &&
                                     vTreeView1->NodeLevel(node) > 2);
    ActionObjOpenView->SetEnabled(camera);
    // The wrapper is shared, so it has to be told which world the selected node stands for before
    // the inspector reads it.
    if (kind == enkNotLoadedWorld)
        notLoadedWorld_->SetWorldNumber(node->Data.Index);
}

// ---- Editing ----

void TProjectExplorer::vTreeView1Editing(TLazyStringTree*, TLazyNode*, bool& allowed)
{
    allowed = false;
}

void TProjectExplorer::vTreeView1NewText(TLazyStringTree*, TLazyNode* node, const std::string& text)
{
    auto* component = dynamic_cast<TComponent*>(NodeObject(node));
    // Objects that are no components are left alone, and so is a text equal to the present name.
    if (component == nullptr || component->Name() == text)
        return;
    try {
        // SetName can throw. The exception goes to the application's handler and does not leave
        // the tree's callback.
        component->SetName(text);
    } catch (const Exception&) {
        // The node keeps the name the object kept.
        Application()->HandleException(this);
    }
}

void TProjectExplorer::vTreeView1DblClick(TObject*)
{
    // Goes through the action, so that a double click does nothing where Edit is disabled.
    if (ActionObjEdit->Enabled())
        ActionObjEdit->Execute();
}

// ---- Drag and drop ----

void TProjectExplorer::vTreeView1DragAllowed(TLazyStringTree*, TLazyNode* node, bool& allowed)
{
    // The dragged node must be the selected one, because the two handlers below take the dragged
    // object from the selection and not from the drag itself. Nodes that pass this test but hold
    // no scene object are turned down in vTreeView1DragOver.
    allowed = node != nullptr && node == Selected() && vTreeView1->NodeLevel(node) > 2;
}

void TProjectExplorer::vTreeView1DragOver(TLazyStringTree*, TObject* source, TLazyNode* target, bool& accept)
{
    accept = false;
    if (source != vTreeView1)
        return;
    TLazyNode* dragged = Selected();
    if (dragged == nullptr || dragged->Data.Kind == enkProject ||
        dynamic_cast<TGLBaseSceneObject*>(NodeObject(dragged)) == nullptr)
        return;
    // An object cannot be dropped on itself or on something below it, as it would become its own
    // ancestor.
    if (target == nullptr || target == dragged || vTreeView1->IsInSubtree(target, dragged))
        return;
    // The Cameras and Objects nodes hold scene objects as well, so they are accepted as targets.
    accept = dynamic_cast<TGLBaseSceneObject*>(NodeObject(target)) != nullptr;
}

void TProjectExplorer::vTreeView1DragDrop(TLazyStringTree*, TObject* source, TLazyNode* target)
{
    if (target == nullptr || source != vTreeView1)
        return;
    // The casts are repeated here, since either object may have gone since the last move of the
    // mouse; a null selection gives null as well.
    auto* dragged = dynamic_cast<TGLBaseSceneObject*>(NodeObject(Selected()));
    auto* into = dynamic_cast<TGLBaseSceneObject*>(NodeObject(target));
    if (dragged == nullptr || into == nullptr)
        return;
    // Index 0 makes the dropped object the first child of the target.
    into->Insert(0, dragged);
    // The whole scene branch is refreshed, because both the former parent and the new one have
    // changed. The nodes are made again, so the object is then found and selected through its
    // pointer.
    RefreshNodeOfKind(enkScene, false);
    SelectObject(dragged);
}

// ---- Window ----

void TProjectExplorer::AppendClassImages()
{
    if (classImagesAppended_)
        return;
    classImagesAppended_ = true;
    TProgramModule* module = ProgramModule();
    if (module == nullptr)
        return;
    // Where the object icons begin. With the 39 own squares in place, the first one becomes image
    // 39.
    const int32_t objectsAt = ImageList1->Count();
    int32_t objectIcons = 0;
    if (module->ImagesForGLObjects != nullptr) {
        objectIcons = module->ImagesForGLObjects->Count();
        for (int32_t i = 0; i < objectIcons; ++i) {
            TBitmap bitmap;
            module->ImagesForGLObjects->GetBitmap(i, &bitmap);
            ImageList1->Add(&bitmap, nullptr);
        }
    }
    // Taken after the object icons are in: 20 of those would put the first manager icon at 59.
    const int32_t managersAt = ImageList1->Count();
    if (module->ImagesForManagers != nullptr)
        for (int32_t i = 0; i < module->ImagesForManagers->Count(); ++i) {
            TBitmap bitmap;
            module->ImagesForManagers->GetBitmap(i, &bitmap);
            ImageList1->Add(&bitmap, nullptr);
        }
    if (vIDEEngine == nullptr)
        return;
    // A class's icon, looked up by name when a node paints.
    if (TStringList* objects = vIDEEngine->ObjectClassList())
        for (int32_t i = 0; i < objects->Count() && i < objectIcons; ++i)
            classImages_.emplace(objects->Get(i), objectsAt + i);
    // For managers, the list's object slot carries the icon's index as a plain number and not a
    // pointer. A class that stores 3 with its icons starting at 59 gets image 62. A name already
    // entered from the object list keeps its first image.
    if (TStringList* managers = vIDEEngine->ManagerClassList())
        for (int32_t i = 0; i < managers->Count(); ++i)
            classImages_.emplace(managers->Get(i),
                                 managersAt + static_cast<int32_t>(reinterpret_cast<intptr_t>(managers->GetObject(i))));
    vTreeView1->InvalidateNode(nullptr);
}

void TProjectExplorer::FormShow(TObject*)
{
    // An unchanged count means that no class image has been added so far.
    if (ImageList1->Count() == ownImageCount_)
        AppendClassImages();
    // Done on each showing, so the buttons get their menus as soon as there is a program module.
    if (TProgramModule* module = ProgramModule()) {
        ToolButtonAddObject->SetDropdownMenu(module->MenuForGLObjects);
        ToolButtonAddManager->SetDropdownMenu(module->MenuForManagers);
    }
    // The main window's structure change for the selected object, in the popup menu once.
    if (structureChangeItem_ == nullptr)
        if (TVelmaraxMainWin* main = VelmaraxMainWin())
            if (TIDEAction* action = main->Action("ActionSelObject_StructureChange")) {
                structureChangeItem_ = new TMenuItem(this);
                structureChangeItem_->SetAction(action);
                PopupMenuForObjects->Items()->Add(structureChangeItem_);
            }
    // The inspector gets the same popup menu as the tree, so the object commands can be reached
    // from both.
    if (inspector_ != nullptr && inspector_->PropertiesInspector() != nullptr)
        inspector_->PropertiesInspector()->SetPopupMenu(PopupMenuForObjects);
    ActionDocking->SetChecked(docking_);
}

void TProjectExplorer::FormActivate(TObject*)
{
    if (inspector_ != nullptr)
        inspector_->RefreshInspectors();
}

void TProjectExplorer::FormClose(TObject*, TCloseAction&)
{
    if (TVelmaraxMainWin* main = VelmaraxMainWin())
        main->HideDockSplitter(this, 1);
}

// Switches between the tree beside the inspector and the tree above it. It also resets the tree's
// size, so a stored size has to be applied afterwards.
void TProjectExplorer::SetLeftToRightStyle(bool flag)
{
    leftToRightStyle_ = flag;
    ctLeftToRightStyle->SetChecked(flag);
    if (flag) {
        PanelForTreeview->SetAlign(alLeft);
        PanelForTreeview->SetWidth(std::max(150, MinTreeWidth));
        Splitter1->SetAlign(alLeft);
        // Placed just past the panel's far edge, so that alignment puts the splitter between the
        // tree and the inspector: a panel 150 wide gives 152.
        Splitter1->SetLeft(PanelForTreeview->Width() + 2);
        Splitter1->SetWidth(3);
        Splitter1->SetMinSize(MinTreeWidth);
    } else {
        PanelForTreeview->SetAlign(alTop);
        PanelForTreeview->SetHeight(std::max(150, MinTreeHeight));
        Splitter1->SetAlign(alTop);
        // The same for the stacked layout, measured from the panel's top, as a toolbar lies above
        // it: top 30 and height 150 give 182.
        Splitter1->SetTop(PanelForTreeview->Top() + PanelForTreeview->Height() + 2);
        Splitter1->SetHeight(3);
        Splitter1->SetMinSize(MinTreeHeight);
    }
}

void TProjectExplorer::SetDocking(bool flag)
{
    // The flag and the check mark are set even when there is no main window to dock into.
    docking_ = flag;
    ActionDocking->SetChecked(flag);
    if (IIDEMainWindow* main = IDEMainWindow())
        main->DockForm(this, 1, flag);
}

void TProjectExplorer::SaveFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec)
{
    TCommonIDEForm::SaveFormSettings(ini, rec);
    if (ini == nullptr || rec == nullptr)
        return;
    ini->WriteBool(rec->Name, "LeftRightStyle", leftToRightStyle_);
    // One value serves both layouts: the tree's width in the left to right style, its height
    // otherwise. It can be read back correctly only together with the style.
    ini->WriteInteger(rec->Name, "SplitterPos",
                      leftToRightStyle_ ? PanelForTreeview->Width() : PanelForTreeview->Height());
    ini->WriteBool(rec->Name, "IsDockingForm", docking_);
}

void TProjectExplorer::LoadFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec)
{
    TCommonIDEForm::LoadFormSettings(ini, rec);
    if (ini == nullptr || rec == nullptr)
        return;
    // The style is restored first, since it resets the tree's size and decides whether the stored
    // position is a width or a height.
    SetLeftToRightStyle(ini->ReadBool(rec->Name, "LeftRightStyle", leftToRightStyle_));
    SetDocking(ini->ReadBool(rec->Name, "IsDockingForm", docking_));
    const int32_t position = ini->ReadInteger(rec->Name, "SplitterPos", 0);
    // 0 is the default for a missing entry and keeps the size that SetLeftToRightStyle has just
    // set.
    if (position > 0) {
        if (leftToRightStyle_)
            PanelForTreeview->SetWidth(position);
        else
            PanelForTreeview->SetHeight(position);
    }
}

// ---- Commands ----

void TProjectExplorer::ActionObjCutExecute(TObject*)
{
    OnSelected([this](TLazyNode* node, TObject* obj) {
        TWorld* world = LiveWorld();
        if (world != nullptr && node->Data.Kind == enkSceneObject && obj != nullptr)
            world->Obj_Cut(static_cast<TGLBaseSceneObject*>(obj));
    });
}

void TProjectExplorer::ActionObjDeleteExecute(TObject*)
{
    OnSelected([this](TLazyNode* node, TObject* obj) {
        if (obj == nullptr)
            return;
        TWorld* world = LiveWorld();
        switch (node->Data.Kind) {
        case enkNotLoadedWorld:
            // Goes by the index and not by the object, because each world that is not loaded has
            // the same wrapper as its object.
            if (TVelmarProject* project = Project())
                project->DeleteWorld(node->Data.Index);
            return;
        case enkSceneObject:
            if (world != nullptr)
                world->Obj_DeleteWithDialog(static_cast<TGLBaseSceneObject*>(obj));
            return;
        case enkExtraManager:
            if (world != nullptr)
                world->ManagerDelete(static_cast<TComponent*>(obj));
            return;
        default:
            break;
        }
        if (auto* item = dynamic_cast<TCollectionItem*>(obj)) {
            // The inspector lets go of the item before it is deleted, or it would be left showing
            // freed memory.
            if (inspector_ != nullptr)
                inspector_->SetObject(nullptr);
            delete item;
            // Brings the count in the library's caption and the positions of the remaining items
            // up to date. The whole Libraries branch is done, as the item's own kind is not looked
            // at here.
            RefreshNodeOfKind(enkLibraries, true);
        }
    });
}

void TProjectExplorer::ActionObjCopyExecute(TObject*)
{
    OnSelected([this](TLazyNode* node, TObject* obj) {
        if (obj == nullptr)
            return;
        const int32_t kind = node->Data.Kind;
        if (kind == enkWorld) {
            // Worlds are copied by the main window's action. If the window or the action is not
            // there, nothing happens.
            if (TVelmaraxMainWin* main = VelmaraxMainWin())
                if (TIDEAction* action = main->Action("ActionWorldCopy"))
                    action->Execute();
        } else if (kind == enkSceneObject) {
            if (TWorld* world = LiveWorld())
                world->Obj_Copy(static_cast<TGLBaseSceneObject*>(obj));
        } else if (kind == enkBitmapFont || kind == enkGuiLayout || kind == enkExtraManager) {
            if (TProgramSettings* settings = GetProgramSettings())
                settings->Clipboard()->Copy(obj);
        }
        UpdateActions();
    });
}

void TProjectExplorer::ActionObjPasteExecute(TObject*)
{
    OnSelected([this](TLazyNode* node, TObject* obj) {
        const int32_t kind = node->Data.Kind;
        TWorld* world = LiveWorld();
        if (kind == enkProject || kind == enkWorld || kind == enkNotLoadedWorld) {
            if (TVelmaraxMainWin* main = VelmaraxMainWin())
                if (TIDEAction* action = main->Action("ActionWorldPaste"))
                    action->Execute();
        } else if (kind == enkCameras || kind == enkObjects || kind == enkSceneObject) {
            if (world != nullptr && obj != nullptr)
                world->Obj_Paste(static_cast<TGLBaseSceneObject*>(obj));
        } else if (kind >= enkManagers && kind <= enkExtraManager) {
            TProgramSettings* settings = GetProgramSettings();
            if (world != nullptr && settings != nullptr && settings->Clipboard()->HasComponent())
                if (TComponent* component = settings->Clipboard()->GetComponent())
                    world->ManagerAdd(component);
        }
    });
}

// Shared by both move commands. The rebuild destroys the node that was passed in, but the object
// stays alive, so it is selected again through its pointer.
void TProjectExplorer::MoveSceneObject(bool up)
{
    OnSelected([this, up](TLazyNode* node, TObject* obj) {
        if (node->Data.Kind != enkSceneObject || obj == nullptr)
            return;
        auto* sceneObject = static_cast<TGLBaseSceneObject*>(obj);
        if (up)
            sceneObject->MoveUp();
        else
            sceneObject->MoveDown();
        Invalidate();
        RebuildTree();
        SelectObject(sceneObject);
    });
}

void TProjectExplorer::ActionObjMoveUpExecute(TObject*)
{
    MoveSceneObject(true);
}

void TProjectExplorer::ActionObjMoveDownExecute(TObject*)
{
    MoveSceneObject(false);
}

void TProjectExplorer::ActionObjEditExecute(TObject*)
{
    OnSelected([this](TLazyNode* node, TObject* obj) {
        const int32_t kind = node->Data.Kind;
        auto* persistent = dynamic_cast<TPersistent*>(obj);
        // Layouts and fonts are recognized by their type and come first; the rest is chosen by the
        // node's kind. The branches match the conditions for Edit in UpdateActions.
        if (dynamic_cast<TXGLGuiLayout*>(obj) != nullptr) {
            ShowIDEForm("GUILayoutEditor", persistent, nullptr, "", -1);
        } else if (dynamic_cast<TGLWindowsBitmapFont*>(obj) != nullptr) {
            ShowIDEForm("DlgBitmapFontEditor", persistent, nullptr, "", -1);
        } else if (kind == enkNotLoadedWorld) {
            // Editing a world that is not loaded means switching to it, by the index kept in the
            // node.
            if (TVelmarProject* project = Project())
                project->SwitchToWorld(node->Data.Index);
        } else if (kind == enkMidiMakeEngine) {
            ShowIDEForm("MidiMakeEngineEditor", persistent, nullptr, "", -1);
        } else if (kind == enkTimeEventsEngine) {
            ShowIDEForm("VelmaraxTimeEventsEditor", persistent, nullptr, "", -1);
        } else if (kind == enkScriptEngine) {
            ShowIDEForm("ScriptEditor", persistent, nullptr, "", -1);
        } else if (kind == enkSpeechEngine) {
            ShowIDEForm("SpeechEngineEditor", persistent, nullptr, "", -1);
        } else if (kind == enkMaterials && obj != nullptr) {
            // The editor gets the collection as the object to edit and the library as its owner.
            ShowIDEForm("GLLibMaterialsEditor", static_cast<TGLMaterialLibrary*>(obj)->Materials(), persistent,
                        "Materials", -1);
        } else if (kind == enkSounds && obj != nullptr) {
            ShowIDEForm("EditorForCollection", static_cast<TGLSoundLibrary*>(obj)->Samples(), persistent, "Files", -1);
        } else if (IsLibraryKind(kind) && obj != nullptr) {
            ShowIDEForm("EditorForCollection", static_cast<TBaseFilesLibrary*>(obj)->Files(), persistent, "Files", -1);
        }
    });
}

void TProjectExplorer::ActionObjLoadExecute(TObject*)
{
    OnSelected([](TLazyNode* node, TObject* obj) {
        TProgramModule* module = ProgramModule();
        // Written for a target of any type with LoadFromFile, so layouts and fonts share it. A
        // missing dialog, which is what happens without a program module, ends it quietly.
        auto load = [&](TOpenDialog* dialog, auto* target) {
            if (dialog == nullptr || target == nullptr)
                return;
            // The libraries folder is offered as a starting point while the dialog has no folder
            // of its own, so a folder set earlier is kept.
            if (dialog->InitialDir().empty())
                if (TProgramSettings* settings = GetProgramSettings())
                    dialog->SetInitialDir(settings->DirForLibraries);
            if (dialog->Execute())
                target->LoadFromFile(dialog->FileName());
        };
        if (auto* layout = dynamic_cast<TXGLGuiLayout*>(obj)) {
            load(module != nullptr ? module->OpenDialogForGUILayout : nullptr, layout);
            return;
        }
        if (auto* font = dynamic_cast<TGLStoredBitmapFont*>(obj)) {
            load(module != nullptr ? module->OpenDialogForBitmapFonts : nullptr, font);
            return;
        }
        // Libraries are loaded by actions of the main window, found by name. At most one entry
        // matches the node's kind, and a name the window does not know is skipped.
        static const std::array<std::pair<int32_t, const char*>, 5> actions{
            {{enkMaterials, "ActionFileLoadTexturesToLib"},
             {enkSounds, "ActionFileLoadSoundFilesToLib"},
             {enkActors, "ActionFileLoadALLActorToLib"},
             {enkFreeForms, "ActionFileLoadALLFreeFormToLib"},
             {enkFiles, "ActionFileLoadFilesToLib"}}};
        for (const auto& [kind, name] : actions)
            if (node->Data.Kind == kind)
                if (TVelmaraxMainWin* main = VelmaraxMainWin())
                    if (TIDEAction* action = main->Action(name))
                        action->Execute();
    });
}

void TProjectExplorer::ActionObjSaveExecute(TObject*)
{
    OnSelected([](TLazyNode*, TObject* obj) {
        TProgramModule* module = ProgramModule();
        if (module == nullptr || obj == nullptr)
            return;
        // For the two types that have a dialog of their own; files and sound samples go through
        // the general dialog further down.
        auto save = [](TSaveDialog* dialog, auto* target) {
            if (dialog != nullptr && dialog->Execute())
                target->SaveToFile(dialog->FileName());
        };
        if (auto* layout = dynamic_cast<TXGLGuiLayout*>(obj)) {
            save(module->SaveDialogForGUILayout, layout);
            return;
        }
        if (auto* font = dynamic_cast<TGLStoredBitmapFont*>(obj)) {
            save(module->SaveDialogForBitmapFonts, font);
            return;
        }
        TSaveDialog* dialog = module->GenSaveDialog1;
        if (dialog == nullptr)
            return;
        auto* file = dynamic_cast<TxFile*>(obj);
        auto* sample = dynamic_cast<TGLSoundSample*>(obj);
        if (file == nullptr && sample == nullptr)
            return;
        // Offers the item's own name; one of the two pointers is set here because of the test
        // above.
        dialog->SetFileName(file != nullptr ? file->Name() : sample->Name());
        if (dialog->Execute()) {
            if (file != nullptr)
                file->SaveToFile(dialog->FileName());
            else if (sample->Data() != nullptr)
                sample->Data()->SaveToFile(dialog->FileName());
        }
        // GenSaveDialog1 is shared with other commands, so its name and extension are set again
        // after use, whether or not the user confirmed.
        dialog->SetFileName("");
        dialog->SetDefaultExt("");
    });
}

void TProjectExplorer::ActionObjClearExecute(TObject*)
{
    OnSelected([this](TLazyNode* node, TObject* obj) {
        const int32_t kind = node->Data.Kind;
        if (!IsLibraryKind(kind) || obj == nullptr)
            return;
        // Emptied first, so that the inspector holds none of the items while the collection frees
        // them.
        if (inspector_ != nullptr)
            inspector_->SetObject(nullptr);
        if (kind == enkMaterials)
            static_cast<TGLMaterialLibrary*>(obj)->Materials()->Clear();
        else if (kind == enkSounds)
            static_cast<TGLSoundLibrary*>(obj)->Samples()->Clear();
        else
            static_cast<TBaseFilesLibrary*>(obj)->Files()->Clear();
        // Makes the branch again with a count of 0 and runs the selection handling, which puts the
        // library back into the inspector.
        RefreshNodeOfKind(kind, true);
    });
}

void TProjectExplorer::ActionObjAddMaterialExecute(TObject*)
{
    OnSelected([this](TLazyNode*, TObject*) {
        TWorld* world = LiveWorld();
        if (world == nullptr || world->MaterialLibrary() == nullptr)
            return;
        world->MaterialLibrary()->Materials()->Add();
        // The new material needs a node, and the count in the caption has changed.
        RefreshNodeOfKind(enkMaterials, true);
    });
}

// Repaints the object's node without changing the selection. Null and objects that have no node in
// the tree are ignored, so callers can pass a former camera or target as it comes.
void TProjectExplorer::RepaintObjectNode(TObject* obj)
{
    if (obj != nullptr && FindNodeOfObject(obj, false) != nullptr)
        vTreeView1->InvalidateNode(FindNodeOfObject(obj, false));
}

void TProjectExplorer::ActionObjSetAsCameraExecute(TObject*)
{
    OnSelected([this](TLazyNode*, TObject* obj) {
        TWorld* world = LiveWorld();
        auto* camera = dynamic_cast<TGLCamera*>(obj);
        if (world == nullptr || camera == nullptr)
            return;
        // Read before the change, as MainCamera() gives the new camera afterwards. Both nodes are
        // repainted, since one loses the mark and the other gains it.
        TGLCamera* former = world->MainCamera();
        world->Obj_SetAsMainCamera(camera);
        RepaintObjectNode(former);
        RepaintObjectNode(camera);
    });
}

void TProjectExplorer::ActionObjSetAsTargetExecute(TObject*)
{
    OnSelected([this](TLazyNode*, TObject* obj) {
        TWorld* world = LiveWorld();
        auto* sceneObject = dynamic_cast<TGLBaseSceneObject*>(obj);
        if (world == nullptr || sceneObject == nullptr || vIDEEngine == nullptr)
            return;
        TGLCamera* camera = world->MainCamera();
        // The former target is remembered for the same reason as the former camera: its caption
        // still carries the mark until it is repainted.
        TGLBaseSceneObject* former = camera != nullptr ? camera->TargetObject() : nullptr;
        vIDEEngine->ObjSetAsTarget(sceneObject);
        RepaintObjectNode(former);
        RepaintObjectNode(sceneObject);
    });
}

void TProjectExplorer::ActionObjOpenViewExecute(TObject*)
{
    OnSelected([](TLazyNode*, TObject* obj) {
        if (auto* camera = dynamic_cast<TGLCamera*>(obj))
            OpenCameraView(camera);
    });
}

void TProjectExplorer::ActionObjHelpExecute(TObject*)
{
    OnSelected([](TLazyNode*, TObject* obj) {
        if (TProgramSettings* settings = GetProgramSettings())
            settings->ShowAPIHelp(obj != nullptr ? obj->ClassName() : std::string());
    });
}

void TProjectExplorer::ActionReDrawExplorerExecute(TObject*)
{
    TLazyNode* node = Selected();
    // Without a selection the tree is not rebuilt; the loaded world is just selected.
    if (node == nullptr) {
        FindNodeOfKind(enkWorld, true);
        return;
    }
    // The object must be read before RebuildTree, which makes the node pointer invalid.
    TObject* obj = NodeObject(node);
    RebuildTree();
    SelectObject(obj);
}

// This and the four commands after it open and select a fixed node, and do nothing if the tree has
// none of that kind.
void TProjectExplorer::ActionGotoSceneExecute(TObject*)
{
    FindNodeOfKind(enkScene, true);
}

void TProjectExplorer::ActionGotoEnginesExecute(TObject*)
{
    FindNodeOfKind(enkEngines, true);
}

void TProjectExplorer::ActionGotoLibrariesExecute(TObject*)
{
    FindNodeOfKind(enkLibraries, true);
}

void TProjectExplorer::ActionGotoManagersExecute(TObject*)
{
    FindNodeOfKind(enkManagers, true);
}

void TProjectExplorer::ActionGotoDevicesExecute(TObject*)
{
    FindNodeOfKind(enkDevices, true);
}

void TProjectExplorer::ActionDockingExecute(TObject*)
{
    SetDocking(!docking_);
}

void TProjectExplorer::ActionCloseExecute(TObject*)
{
    Close();
}

void TProjectExplorer::ctLeftToRightStyleExecute(TObject*)
{
    SetLeftToRightStyle(!leftToRightStyle_);
}

// ---- Entry points ----

namespace {

// Clears the instance when the window goes.
class TExplorerWatch : public TComponent {
    VX_CLASS(TExplorerWatch, TComponent)
public:
    // Has no owner; gWatch alone keeps it alive.
    TExplorerWatch() : TComponent(nullptr) {}
    // The window does not belong to this pointer, so it is not deleted through it.
    TCommonIDEForm* Explorer = nullptr;

protected:
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        // Compared with the stored window, because notifications about other components can arrive
        // here too.
        if (operation == opRemove && component == Explorer)
            Explorer = nullptr;
    }
};

// Made with the first use, freed with the unit.
std::unique_ptr<TExplorerWatch> gWatch;

// Makes the watcher when it is first asked for, so the functions below need no initialization call
// before them.
TExplorerWatch& Watch()
{
    if (!gWatch)
        gWatch = std::make_unique<TExplorerWatch>();
    return *gWatch;
}

// The instance while it is shown.
TCommonIDEForm* ShownExplorer()
{
    // A hidden window counts as absent here, so notifications do not spend work on a tree that
    // nobody sees.
    TCommonIDEForm* explorer = Watch().Explorer;
    return explorer != nullptr && explorer->Visible() ? explorer : nullptr;
}

} // namespace

TCommonIDEForm* ProjectExplorerInstance()
{
    return Watch().Explorer;
}

// Moves the free notification along with the pointer, so the watcher is registered with one window
// at a time. Null is allowed and just ends the watch.
void SetProjectExplorerInstance(TCommonIDEForm* explorer)
{
    TExplorerWatch& watch = Watch();
    // Execute calls this on each run with the same window; returning early avoids registering
    // twice.
    if (watch.Explorer == explorer)
        return;
    // The old window may live on, and its later destruction must not be reported for a pointer
    // that has moved on.
    if (watch.Explorer != nullptr)
        watch.Explorer->RemoveFreeNotification(&watch);
    watch.Explorer = explorer;
    if (explorer != nullptr)
        explorer->FreeNotification(&watch);
}

// With showWindow, the window is fetched, remembered and shown if it is hidden before the
// component is selected. Without it, the selection happens only if the window is already on
// screen.
void ShowInProjectExplorer(TComponent* component, bool showWindow)
{
    if (showWindow) {
        TCommonIDEForm* explorer = GetIDEForm("ProjectExplorer", nullptr);
        if (explorer == nullptr)
            return;
        // Must be set before ShownExplorer is called below, which looks at the remembered window.
        SetProjectExplorerInstance(explorer);
        if (!explorer->Visible())
            ShowIDEForm("ProjectExplorer", nullptr, nullptr, "", -1);
    }
    TCommonIDEForm* explorer = ShownExplorer();
    if (explorer == nullptr)
        return;
    // The pointer is of the common form type, so the interface is found with a cast across the
    // class; a form without it is left alone.
    if (auto* entry = dynamic_cast<IProjectExplorer*>(explorer))
        entry->SelectObject(component);
}

// Lets other parts of the IDE report a change without knowing the window. 100 sets the whole
// window up again, 110 refreshes the extra managers and 120 the libraries. Other codes are
// ignored, and so is each code while the window is hidden.
void NotifyProjectExplorer(int32_t code)
{
    TCommonIDEForm* explorer = ShownExplorer();
    if (explorer == nullptr)
        return;
    auto* entry = dynamic_cast<IProjectExplorer*>(explorer);
    switch (code) {
    case 100:
        explorer->Execute(nullptr, nullptr, "", -1);
        break;
    case 110:
        if (entry != nullptr)
            entry->RefreshNodeOfKind(enkExtraManagers);
        break;
    case 120:
        if (entry != nullptr)
            entry->RefreshNodeOfKind(enkLibraries);
        break;
    default:
        break;
    }
}

TLazyNode* SelectProjectExplorerNode(int32_t kind, bool select)
{
    // No separate null test is needed, because casting a null pointer gives null. The node
    // returned is valid only until the tree is next rebuilt.
    TCommonIDEForm* explorer = ShownExplorer();
    auto* entry = dynamic_cast<IProjectExplorer*>(explorer);
    return entry != nullptr ? entry->FindNodeOfKind(kind, select) : nullptr;
}

void ProjectExplorerInitialization()
{
    RegisterClass(TProjectExplorer::StaticClass());
}

void ProjectExplorerFinalization()
{
    UnRegisterClass(TProjectExplorer::StaticClass());
    // A window that still exists must forget the watcher before it is freed, or it would notify a
    // dead object when it is destroyed later.
    if (gWatch && gWatch->Explorer != nullptr)
        gWatch->Explorer->RemoveFreeNotification(gWatch.get());
    gWatch.reset();
}

} // namespace vx
