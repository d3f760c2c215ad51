// The IDE engine and the tools engine on a live world: the class menus and their clicks, loading files, the
// dialog commands, the editor commands, the scene tools, the project explorer's entry points and the resources.
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/IDEResources.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/ProjectExplorer.h"
#include "ide/shell/UnitIDEEngine.h"
#include "ide/shell/UnitIDEEngineForTools.h"

#include "engine/effects/GLFireFX.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "forms/WidgetSet.h"
#include "kernel/KernelMessages.h"
#include "kernel/ProgramSettings.h"
#include "kernel/SBaseFilesLibrary.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SGLVectorFileObjects.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STVclsLibraryStore.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/VelmarWorld.h"
#include "kernel/VelmaraxClipboard.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/Graphics.h"
#include "support/HeadlessLikeWidgetSet.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// The headless widget set whose common dialogs answer through a handler (False without one).
class TDialogWidgetSet : public test::THeadlessLikeWidgetSet {
public:
    // Plays the user. It gets the dialog as the engine prepared it, may read or set the file name
    // and filter, and returns true for accepted or false for cancelled.
    std::function<bool(TCommonDialog&)> OnDialog;
    bool ExecuteDialog(TCommonDialog& dialog, uint32_t) override { return OnDialog ? OnDialog(dialog) : false; }
};

// What a window's Execute was given.
struct TExecuted {
    // Obj and Owner are there for comparing addresses; the record keeps neither of them alive.
    TPersistent* Obj;
    TPersistent* Owner;
    std::string Path;
    int32_t Index;
    // The owner's class when the window ran (the owner may be gone afterwards).
    std::string OwnerClass = {};
};

// Registered under the name of a real editor window, this form stores each Execute call and then
// shows itself. A test can so check both what the engine passed and whether the window is up.
class TRecordingEditor : public TCommonIDEForm {
    VX_CLASS(TRecordingEditor, TCommonIDEForm)
public:
    explicit TRecordingEditor(TComponent* owner) : TCommonIDEForm(owner) { SetIDEFormType(CFTEditor); }
    int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& path, int32_t index) override
    {
        // The owner's class name is copied now, while the owner exists. The generator test reads
        // it after the generator has been freed.
        executed.push_back({obj, owner, path, index, owner != nullptr ? owner->ClassName() : std::string()});
        Show();
        return 0;
    }
    void ReceiveIDEMsg(TIDEMSGRec& msg) override { notices.push_back(msg.MsgID); }
    std::vector<TExecuted> executed;
    std::vector<int32_t> notices;
};

// A scene tool window that records what the tools engine hands it.
class TRecordingTool : public TCommonIDEToolForm, public INewObjectTool {
    VX_CLASS(TRecordingTool, TCommonIDEToolForm)
public:
    explicit TRecordingTool(TComponent* owner) : TCommonIDEToolForm(owner) { SetIDEFormType(CFTTool); }
    int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& path, int32_t index) override
    {
        // The inherited Execute runs first and its result is returned, so recording adds to the
        // form's behaviour without replacing it.
        const int32_t result = TCommonIDEToolForm::Execute(obj, owner, path, index);
        executed.push_back({obj, owner, path, index});
        Show();
        return result;
    }
    void ToolMouseDown(TMouseButton, TShiftState, int32_t x, int32_t y) override
    {
        // Calls are kept as text so that a whole sequence compares in one step: a press at 7,8
        // becomes "down 7,8".
        calls.push_back("down " + std::to_string(x) + "," + std::to_string(y));
    }
    void ToolMouseMove(TShiftState, int32_t x, int32_t y) override
    {
        calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    }
    // The engine passes the class of a clicked menu entry here instead of making an object, so a
    // null value means that no class has arrived.
    void SetNewObjectClass(TClass cls) override { newObjectClass = cls; }
    std::vector<TExecuted> executed;
    std::vector<std::string> calls;
    TClass newObjectClass = nullptr;
};

// Both a form that the window registry can make and the receiver of explorer requests. Each
// request adds one string to calls in the order it arrives, so a test checks order and arguments
// together.
class TRecordingExplorer : public TCommonIDEForm, public IProjectExplorer {
    VX_CLASS(TRecordingExplorer, TCommonIDEForm)
public:
    explicit TRecordingExplorer(TComponent* owner) : TCommonIDEForm(owner) {}
    int32_t Execute(TPersistent*, TPersistent*, const std::string&, int32_t) override
    {
        calls.push_back("execute");
        // The form becomes the explorer instance when it is executed, not when it is made. Until
        // then the explorer's entry points do not reach it.
        SetProjectExplorerInstance(this);
        Show();
        return 0;
    }
    void SelectObject(TComponent* component) override
    {
        calls.push_back("select " + (component != nullptr ? component->Name() : std::string("nil")));
    }
    void RefreshNodeOfKind(int32_t kind) override { calls.push_back("refresh " + std::to_string(kind)); }
    TLazyNode* FindNodeOfKind(int32_t kind, bool select) override
    {
        calls.push_back("find " + std::to_string(kind) + (select ? " select" : ""));
        // Each look-up returns the address of the same member, which lets a test confirm that the
        // caller gets the explorer's own node back.
        return &found;
    }
    std::vector<std::string> calls;
    TLazyNode found;
};

// The resource bundle has no bitmap under this class's name, which makes it the example of a menu
// entry that must do without an image.
class TNoIconClass : public TComponent {
    VX_CLASS(TNoIconClass, TComponent)
public:
    using TComponent::TComponent;
};

// A mesh generator: what the generator window is opened on.
class TTestGenerator : public TPersistent {
    VX_CLASS(TTestGenerator, TPersistent)
public:
    // The counters are static and keep growing for the life of the process, so a test notes them
    // first and compares the difference.
    TTestGenerator() { ++Made; }
    ~TTestGenerator() override { ++Freed; }
    static inline int Made = 0;
    static inline int Freed = 0;
};

// Both events are expected with a null sender. Another sender is logged with a question mark,
// which makes the comparison with plain "start" and "end" fail.
struct TListUpdates : public TObject {
    std::vector<std::string> Calls;
    void Start(TObject* sender) { Calls.push_back(sender == nullptr ? "start" : "start?"); }
    void End(TObject* sender) { Calls.push_back(sender == nullptr ? "end" : "end?"); }
};

// Collects the text of kernel messages while a test has it bound to vOnKernelMessage; the
// component and the number are ignored.
struct TLoggedMessages : public TObject {
    std::vector<std::string> Lines;
    void Received(TComponent*, const std::string& text, int32_t) { Lines.push_back(text); }
};

// A live world with the program's settings and module, and the IDE engine over it; a fresh window registry.
class IDEEngine : public ::testing::Test {
protected:
    // Declared first and therefore destroyed last, after the objects that were given paths inside
    // it.
    TTempFolder folder{"vx_ide_engine"};
    TComponent owner{nullptr};
    TDialogWidgetSet widgets;
    TWidgetSet* previousWidgets = nullptr;
    std::unique_ptr<TProgramSettings> settings;
    // The module and the container belong to owner, and the world is reached through the
    // container. These pointers must not be deleted here; owner frees what it holds after engine
    // and settings have gone.
    TProgramModule* module = nullptr;
    TVelmarWorld* container = nullptr;
    TWorld* world = nullptr;
    std::unique_ptr<TIDEEngine> engine;

    void SetUp() override
    {
        // Finalizing and initializing again empties the window registry, so names registered by an
        // earlier test cannot be found in this one.
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        // The dialog widget set has to be registered before the start call, and the former one is
        // remembered so that TearDown can put it back.
        previousWidgets = RegisterWidgetSet(&widgets);
        StartWidgetSet();
        HeadlessUserInterface().Clear();
        settings = std::make_unique<TProgramSettings>();
        settings->ProgramFolder = folder.Path().string() + "/";
        settings->SetDefaultFolders();
        module = new TProgramModule(&owner);
        container = new TVelmarWorld(&owner);
        world = container->World();
        // Made last, because its constructor fills the menus of the module and works on the
        // container's time events engine. Each test therefore starts with finished menus.
        engine = std::make_unique<TIDEEngine>(container->TimeEventsEngine());
    }
    void TearDown() override
    {
        // The engine goes first, while the module, the settings and the windows it worked with
        // still exist.
        engine.reset();
        TScreen* screen = Screen();
        // Deleting a form takes it off the screen's list, so the loop counts down. Counting up
        // would skip the form that moves into the freed place.
        for (int i = screen->CustomFormCount() - 1; i >= 0; --i)
            if (auto* form = dynamic_cast<TCommonIDEForm*>(screen->CustomForms(i))) {
                // Called by hand while the form is still complete: once delete has reached a base
                // destructor, virtual calls no longer arrive in the derived class.
                form->BeforeDestruction();
                delete form;
            }
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        StopWidgetSet();
        // widgets is a member and dies with the fixture, so the former set must be registered
        // again before that happens.
        RegisterWidgetSet(previousWidgets);
        HeadlessUserInterface().Clear();
    }
    std::string Path(const std::string& name) const { return (folder.Path() / name).string(); }
    // Gives null when the form of that name is not a T. The tests use the result directly, so they
    // register the matching recording class first.
    template <class T> T* Window(const std::string& name) { return dynamic_cast<T*>(GetIDEForm(name, nullptr)); }
    // The explorer registered, made and shown.
    TRecordingExplorer* Explorer()
    {
        RegisterIDEForm("ProjectExplorer", TRecordingExplorer::StaticClass(), 0, 0, 0);
        ShowIDEForm("ProjectExplorer", nullptr, nullptr, "", -1);
        auto* explorer = Window<TRecordingExplorer>("ProjectExplorer");
        // Opening the explorer records an "execute" of its own. It is wiped here so that a test
        // sees only what its own steps cause.
        explorer->calls.clear();
        return explorer;
    }
    // Looks at the direct children only and returns the first exact caption, or null. Deeper
    // entries take nested calls, such as the "Cube" inside the "Basic Geometry Objects" found at
    // the top level.
    static TMenuItem* Entry(TMenuItem* parent, const std::string& caption)
    {
        for (int i = 0; i < parent->Count(); ++i)
            if (parent->Items(i)->Caption() == caption)
                return parent->Items(i);
        return nullptr;
    }
    static std::vector<std::string> Captions(TMenuItem* parent)
    {
        std::vector<std::string> captions;
        for (int i = 0; i < parent->Count(); ++i)
            captions.push_back(parent->Items(i)->Caption());
        return captions;
    }
    // A one-triangle OBJ model.
    std::string WriteTriangle(const std::string& name)
    {
        const std::string file = Path(name);
        // Three vertices and one face, with OBJ indices counting from 1. The stream is a
        // temporary, so the file is closed and complete before the path is returned.
        std::ofstream(file) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
        return file;
    }
};

// ---- Menus ----

TEST_F(IDEEngine, TheObjectsMenuFollowsTheTableWithCategoriesMadeOnce)
{
    TMenuItem* top = module->MenuForGLObjects->Items();
    const std::vector<std::string> captions = Captions(top);
    ASSERT_GE(captions.size(), 5u);
    // Only the first five captions are compared, so entries added further down do not matter. The
    // size check above keeps begin() + 5 inside the vector.
    EXPECT_EQ((std::vector<std::string>(captions.begin(), captions.begin() + 5)),
              (std::vector<std::string>{"Camera", "LightSource", "-", "Basic Geometry Objects",
                                        "Advanced Geometry Objects"}));
    EXPECT_EQ(captions.back(), "OpenGL Feedback");
    TMenuItem* basic = Entry(top, "Basic Geometry Objects");
    ASSERT_NE(basic, nullptr);
    const std::vector<std::string> basicCaptions = Captions(basic);
    EXPECT_EQ((std::vector<std::string>(basicCaptions.begin(), basicCaptions.begin() + 6)),
              (std::vector<std::string>{"Sprite", "Points", "Lines", "Plane", "Polygon", "Cube"}));
    TMenuItem* cube = Entry(basic, "Cube");
    // An entry carries its class in Tag, as the class pointer converted to an integer; this is how
    // a click knows what to make.
    EXPECT_EQ(cube->Tag(), reinterpret_cast<intptr_t>(TGLCube::StaticClass()));
    EXPECT_EQ(basic->ImageIndex(), 0) << "the category bitmap";
    // Every category once, and the GUI category's separator inside it.
    int categories = 0;
    // A match counts as 1. Were the category made anew for each of its classes, the sum would be
    // greater than 1.
    for (const std::string& caption : captions)
        categories += caption == "Basic Geometry Objects";
    EXPECT_EQ(categories, 1);
    TMenuItem* gui = Entry(top, "GUI Objects");
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->Items(1)->Caption(), "-");

    // A category is found again ignoring accelerator marks; a class without an icon gets an entry without image
    // and no class-list row.
    basic->SetCaption("&Basic Geometry Objects");
    const int rows = engine->ObjectClassList()->Count();
    engine->AddObjectMenuItem(TNoIconClass::StaticClass(), "No Icon", "Basic Geometry Objects");
    EXPECT_EQ(Captions(top).size(), captions.size());
    TMenuItem* noIcon = basic->Items(basic->Count() - 1);
    EXPECT_EQ(noIcon->Caption(), "No Icon");
    EXPECT_EQ(noIcon->ImageIndex(), -1);
    EXPECT_EQ(engine->ObjectClassList()->Count(), rows);
    EXPECT_EQ(GetClass("TNoIconClass"), TNoIconClass::StaticClass()) << "registered for streaming";
    // A category name that is not in the menu yet creates a new top-level item, placed after the
    // existing ones.
    engine->AddObjectMenuItem(TNoIconClass::StaticClass(), "Elsewhere", "New Category");
    EXPECT_EQ(Captions(top).back(), "New Category");
}

TEST_F(IDEEngine, ClassListsGiveTheImageIndexOfEveryEntry)
{
    // Objects: a name's position is its image index; managers and generators attach it as well.
    for (TPopupMenu* menu : {module->MenuForGLObjects, module->MenuForManagers}) {
        TStringList* list = menu == module->MenuForGLObjects ? engine->ObjectClassList() : engine->ManagerClassList();
        // A std::function, because the lambda has to call itself. It goes into an item before
        // judging it, so the entries inside categories are checked too.
        std::function<void(TMenuItem*)> walk = [&](TMenuItem* parent) {
            for (int i = 0; i < parent->Count(); ++i) {
                TMenuItem* item = parent->Items(i);
                walk(item);
                const auto* cls = reinterpret_cast<const TClassInfo*>(item->Tag());
                // Categories, separators and entries without a class have no class icon to
                // compare.
                if (item->Count() > 0 || item->IsLine() || cls == nullptr)
                    continue;
                // In a lambda an ASSERT leaves only the current call, so a failure here ends this
                // menu level and not the whole test.
                ASSERT_GE(item->ImageIndex(), 0) << "every built class has its icon: " << item->Caption();
                // The image index doubles as a row number: an entry with image 5 needs its class
                // name in row 5 of the list.
                EXPECT_EQ(list->Get(item->ImageIndex()), cls->Name()) << item->Caption();
            }
        };
        walk(menu->Items());
        // One image goes with one row. An extra image or row on either side would shift the index
        // of every later entry.
        EXPECT_EQ(menu->Images()->Count(), list->Count());
    }
    TStringList* managers = engine->ManagerClassList();
    int masks = 0;
    for (int i = 0; i < managers->Count(); ++i) {
        // The row's object slot holds the image index itself, an integer stored as a pointer, and
        // must not be followed as an object.
        EXPECT_EQ(reinterpret_cast<intptr_t>(managers->GetObject(i)), i);
        masks += managers->Get(i) == "TGLEParticleMasksManager";
    }
    // The count applies only where this class is registered. Its name then fills two rows, so
    // equal names are not merged in the managers' list.
    if (GetClass("TGLEParticleMasksManager") != nullptr) {
        EXPECT_EQ(masks, 2) << "offered under two categories";
    }
    // The data-access managers are not built: their categories do not appear.
    EXPECT_EQ(Entry(module->MenuForManagers->Items(), "Database Managers"), nullptr);
    ASSERT_NE(Entry(module->MenuForManagers->Items(), "PFX Managers"), nullptr);
}

TEST_F(IDEEngine, InsertMenusOfferEveryModelFormatAndOpenItsFilter)
{
    TVectorFileFormatsList* formats = GetVectorFileFormats();
    // The loop below reads formats 0 to 2 and the clicks use item 4, which is the third format
    // after two leading items, so fewer than three formats would run past the end.
    ASSERT_GE(formats->Count(), 3);
    TMenuItem parentActors(nullptr), parentFreeForms(nullptr);
    engine->BuildInsertFileMenu(&parentActors, true);
    engine->BuildInsertFileMenu(&parentFreeForms, false);
    // A null parent menu must be accepted; there is nothing to check except that the call returns.
    engine->BuildInsertFileMenu(nullptr, true);
    // The two extra items are the entry for all supported formats and the separator below it.
    ASSERT_EQ(parentActors.Count(), formats->Count() + 2);
    EXPECT_EQ(parentActors.Items(0)->Name(), "cMenuAllActorFilesOpen");
    EXPECT_EQ(parentActors.Items(0)->Caption(), "Insert Actor File (All Supported)");
    EXPECT_EQ(parentActors.Items(1)->Name(), "cMenuActorFileOpenline");
    EXPECT_EQ(parentActors.Items(1)->Tag(), -1);
    EXPECT_TRUE(parentActors.Items(1)->IsLine());
    EXPECT_EQ(parentFreeForms.Items(0)->Name(), "cMenuFreeFormFilesOpen");
    EXPECT_EQ(parentFreeForms.Items(0)->Caption(), "Insert FreeForm File (All Supported)");
    for (int k = 0; k < 3; ++k) {
        const TVectorFileFormat* format = formats->Items(k);
        TMenuItem* actor = parentActors.Items(k + 2);
        TMenuItem* freeForm = parentFreeForms.Items(k + 2);
        EXPECT_EQ(actor->Name(), "cMenuActorFileOpen" + std::to_string(k));
        EXPECT_EQ(freeForm->Name(), "cMenuFreeFormFileOpen" + std::to_string(k));
        EXPECT_EQ(actor->Caption(), "Insert " + format->Description + " (*." + format->Extension + ")");
        // The tag tells a click both the kind and the format: 1000 upwards for actors, 2000
        // upwards for free forms. The third format, k = 2, gives 1002 and 2002.
        EXPECT_EQ(actor->Tag(), 1000 + k);
        EXPECT_EQ(freeForm->Tag(), 2000 + k);
    }
    // The third format opens its dialog on filter entry 4, "(All Supported)" on 1.
    std::vector<std::pair<std::string, int32_t>> opened;
    widgets.OnDialog = [&](TCommonDialog& dialog) {
        auto& open = static_cast<TOpenDialog&>(dialog);
        // Filter entries count from 1 and the first one covers all formats, so format k sits at k
        // + 2: the third format, k = 2, opens on entry 4.
        opened.emplace_back(open.Name(), open.FilterIndex());
        EXPECT_TRUE(open.Options().Contains(ofAllowMultiSelect));
        // Every dialog is cancelled, because only the way it was set up matters here and no file
        // is to be loaded.
        return false;
    };
    parentActors.Items(4)->Click();
    parentFreeForms.Items(4)->Click();
    parentActors.Items(0)->Click();
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, int32_t>>{
                          {"OpenDialogForTActor", 4}, {"OpenDialogForTFreeForm", 4}, {"OpenDialogForTActor", 1}}));
    EXPECT_FALSE(module->OpenDialogForTActor->Options().Contains(ofAllowMultiSelect)) << "for the call only";
}

TEST_F(IDEEngine, AGeneratorFillsTheLastMeshListThroughItsWindowAndGoes)
{
    RegisterIDEForm("DlgGeneratorEditor", TRecordingEditor::StaticClass(), 0, 0, 0);
    engine->AddGeneratorMenuItem(TTestGenerator::StaticClass(), "Test Generator", "");
    // With an empty category name the entry goes straight to the top level, and as the newest one
    // it is the last.
    TMenuItem* entry = module->MenuForGenerators->Items()->Items(module->MenuForGenerators->Items()->Count() - 1);
    EXPECT_EQ(entry->ImageIndex(), -1) << "no icon for the test class";
    TMeshObjectList list;
    // The click works on the list this pointer names at that moment, so it is set before the entry
    // is used.
    engine->LastMeshObjectList = &list;
    TListUpdates updates;
    engine->OnListStartUpdate = MakeMethod<&TListUpdates::Start>(&updates);
    engine->OnListEndUpdate = MakeMethod<&TListUpdates::End>(&updates);
    // Noted before the click, since the totals may already include generators made earlier in the
    // same run.
    const int made = TTestGenerator::Made, freed = TTestGenerator::Freed;
    entry->Click();
    auto* window = Window<TRecordingEditor>("DlgGeneratorEditor");
    ASSERT_EQ(window->executed.size(), 1u);
    EXPECT_EQ(window->executed[0].Obj, &list);
    // The generator is gone by now. Its class is checked through the name copied during Execute,
    // not through the stored pointer.
    EXPECT_EQ(window->executed[0].OwnerClass, "TTestGenerator");
    EXPECT_EQ(window->executed[0].Index, -1);
    // One start and one end, in that order, each with a null sender.
    EXPECT_EQ(updates.Calls, (std::vector<std::string>{"start", "end"}));
    EXPECT_EQ(TTestGenerator::Made, made + 1);
    EXPECT_EQ(TTestGenerator::Freed, freed + 1) << "freed after the window ran";
}

// ---- Creating objects and managers ----

TEST_F(IDEEngine, NewSceneObjectsGoUnderTheSelectionOrTheirRoot)
{
    TRecordingExplorer* explorer = Explorer();
    TLoggedMessages log;
    // This hook is global while the log is local, so it has to be reset below before the log goes
    // out of scope.
    vOnKernelMessage = MakeMethod<&TLoggedMessages::Received>(&log);
    TMenuItem* cube = Entry(Entry(module->MenuForGLObjects->Items(), "Basic Geometry Objects"), "Cube");
    // Without a selection the first cube has no parent to join, so it goes under the scene's root
    // for objects.
    world->SetSelectedObject(nullptr);
    cube->Click();
    TGLBaseSceneObject* first = world->SelectedObject();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Name(), "GLCube1");
    EXPECT_EQ(first->Parent(), world->Scene()->Objects());
    // The first click left its cube selected, so the second cube becomes a child of the first, and
    // the number in its name goes up.
    cube->Click();
    TGLBaseSceneObject* second = world->SelectedObject();
    EXPECT_EQ(second->Name(), "GLCube2");
    EXPECT_EQ(second->Parent(), first);
    vOnKernelMessage = TKernelMessageEvent();
    EXPECT_NE(std::find(log.Lines.begin(), log.Lines.end(), "Add New Scene Object With name << GLCube1 >>"),
              log.Lines.end());
    EXPECT_EQ(explorer->calls, (std::vector<std::string>{"select GLCube1", "select GLCube2"}));

    world->SetSelectedObject(nullptr);
    // The root depends on the class: a camera made without a selection goes under Cameras() and
    // not under Objects().
    Entry(module->MenuForGLObjects->Items(), "Camera")->Click();
    EXPECT_EQ(world->SelectedObject()->Parent(), world->Scene()->Cameras());

    // With the new-object tool the class goes to the tool and nothing is made.
    RegisterIDEForm("ToolObjectNew", TRecordingTool::StaticClass(), 0, 1, 0);
    engine->ToolsManager()->SetTool(6);
    const int children = world->Scene()->Objects()->Count();
    cube->Click();
    // The selection is still the camera, but the count of root objects and the class held by the
    // tool together show that the click was redirected.
    EXPECT_EQ(world->Scene()->Objects()->Count(), children);
    EXPECT_EQ(Window<TRecordingTool>("ToolObjectNew")->newObjectClass, TGLCube::StaticClass());
}

TEST_F(IDEEngine, ANewFireManagerIsStoredNamedAndGetsTheCadencer)
{
    // Without this check the later comparison could pass with null on both sides.
    ASSERT_NE(world->Cadencer(), nullptr);
    TRecordingExplorer* explorer = Explorer();
    TMenuItem* fire = Entry(Entry(module->MenuForManagers->Items(), "PFX Managers"), "Fire FXManager");
    ASSERT_NE(fire, nullptr);
    fire->Click();
    fire->Click();
    // A click returns nothing, so the new managers are found by going through the components of
    // the world's store.
    std::vector<TGLFireFXManager*> made;
    for (int i = 0; i < world->VclsLibraryStore()->ComponentCount(); ++i)
        if (auto* manager = dynamic_cast<TGLFireFXManager*>(world->VclsLibraryStore()->Components(i)))
            made.push_back(manager);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0]->Name(), made[1]->Name());
    EXPECT_FALSE(made[0]->Name().empty());
    EXPECT_EQ(made[0]->Cadencer(), world->Cadencer());
    // For each click the node of kind 4040 is refreshed first and the new manager is selected
    // after it, by its stored name.
    EXPECT_EQ(explorer->calls, (std::vector<std::string>{"refresh 4040", "select " + made[0]->Name(), "refresh 4040",
                                                         "select " + made[1]->Name()}));
}

// ---- Loading files ----

TEST_F(IDEEngine, TexturesBecomeLibraryMaterialsAndTheLibrariesNodeIsRefreshedEvenOnFailure)
{
    TRecordingExplorer* explorer = Explorer();
    TBitmap picture;
    picture.SetSize(2, 2);
    picture.SaveToFile(Path("wall.bmp"));
    // It begins like a bitmap but holds no picture, so the file is found and the failure comes
    // while it is being read.
    std::ofstream(Path("broken.bmp"), std::ios::binary) << "BM not a picture";
    TGLMaterialLibrary* library = world->MaterialLibrary();
    // The count before the load is also the index of the material that the load will append.
    const int before = library->Materials()->Count();
    engine->LoadTextureFile(Path("wall.bmp"));
    ASSERT_EQ(library->Materials()->Count(), before + 1);
    TGLLibMaterial* material = library->Materials()->Items(before);
    // The material is named after the file, without folder and extension: wall.bmp gives "wall".
    EXPECT_EQ(material->Name(), "wall");
    EXPECT_FALSE(material->Material()->Texture()->Disabled());
    engine->LoadTextureFile(Path("broken.bmp"));
    engine->LoadTextureFile(Path("missing.bmp"));
    // Neither bad file may leave an empty material behind.
    EXPECT_EQ(library->Materials()->Count(), before + 1);
    // Three loads give two refreshes. The good file is therefore not the only one that refreshes
    // the node, and yet one load left it alone.
    EXPECT_EQ(explorer->calls, (std::vector<std::string>{"refresh 3000", "refresh 3000"}));

    engine->LoadFileToFilesLibrary(Path("wall.bmp"));
    ASSERT_EQ(world->FilesLibrary()->Files()->Count(), 1);
    // The files library keeps the extension in the name, unlike the material library above.
    EXPECT_EQ(world->FilesLibrary()->Files()->Items(0)->Name(), "wall.bmp");
}

TEST_F(IDEEngine, AFreeFormAsksWhetherTheLibraryKeepsItsFile)
{
    const std::string file = WriteTriangle("tri.obj");
    // No: the object loads from the disk path.
    HeadlessUserInterface().QueueAnswer(mrNo);
    engine->LoadFreeFormFile(file, false);
    // The loader selects the object it makes, and that is how the test gets hold of it.
    auto* fromDisk = dynamic_cast<TGLXFreeForm*>(world->SelectedObject());
    ASSERT_NE(fromDisk, nullptr);
    EXPECT_EQ(fromDisk->Parent(), world->Scene()->Objects());
    EXPECT_EQ(fromDisk->FileLibrary(), nullptr);
    EXPECT_EQ(fromDisk->MeshObjects()->Count(), 1);
    // Even when the mesh file stays on disk, the object uses the world's material library.
    EXPECT_EQ(fromDisk->MaterialLibrary(), world->MaterialLibrary());
    const auto requests = HeadlessUserInterface().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Text, "Velmarus can store FreeForms files, to current world FreeForms Library.\rAfter "
                                "upload to library, stored Files are in the Velmarax Project file.\rSo...\rLoad "
                                "File: " +
                                    file + "\rto current world FreeForms Library ?");
    EXPECT_EQ(world->FreeFormsLibrary()->Files()->Count(), 0);
    // Yes: the library keeps the file and the object reads it from there.
    HeadlessUserInterface().QueueAnswer(mrYes);
    engine->LoadFreeFormFile(file, false);
    auto* fromLibrary = dynamic_cast<TGLXFreeForm*>(world->SelectedObject());
    // The selection has moved on, so the second load made an object of its own and did not reuse
    // the first.
    ASSERT_NE(fromLibrary, fromDisk);
    EXPECT_EQ(fromLibrary->FileLibrary(), world->FreeFormsLibrary());
    ASSERT_EQ(world->FreeFormsLibrary()->Files()->Count(), 1);
    EXPECT_EQ(world->FreeFormsLibrary()->Files()->Items(0)->Name(), "tri.obj");
    EXPECT_EQ(fromLibrary->MeshObjects()->Count(), 1);
    // Library only: no object, no question.
    const int objects = world->Scene()->Objects()->Count();
    engine->LoadActorFile(file, true);
    EXPECT_EQ(world->ActorsLibrary()->Files()->Count(), 1);
    EXPECT_EQ(world->Scene()->Objects()->Count(), objects);
    // Requests add up over the test: the two are the No and the Yes above, so the load into the
    // library alone asked nothing.
    EXPECT_EQ(HeadlessUserInterface().Requests().size(), 2u);
    // Missing files and other formats do nothing.
    engine->LoadFreeFormFile(Path("none.obj"), false);
    engine->LoadFreeFormFile(Path("wall.txt"), false);
    EXPECT_EQ(world->Scene()->Objects()->Count(), objects);
}

TEST_F(IDEEngine, ScenesLoadByTheirExtension)
{
    TGLBaseSceneObject* cube = world->Obj_NewByClass(TGLCube::StaticClass());
    cube->SetName("Kept");
    world->SceneSaveToFile(Path("s.gls"));
    world->SceneSaveToTextFile(Path("s.glt"));
    for (const char* name : {"s.gls", "s.glt"}) {
        // The cube is removed and its absence checked before each load, so finding it afterwards
        // proves that this file brought it back.
        world->Obj_Delete(world->Obj_FindByName("Kept"), false);
        ASSERT_EQ(world->Obj_FindByName("Kept"), nullptr);
        engine->LoadSceneFile(Path(name));
        EXPECT_NE(world->Obj_FindByName("Kept"), nullptr) << name;
    }
    world->Obj_Delete(world->Obj_FindByName("Kept"), false);
    engine->LoadSceneFile(Path("missing.gls"));
    EXPECT_EQ(world->Obj_FindByName("Kept"), nullptr);
}

TEST_F(IDEEngine, SavingASceneTakesTheChosenFilterEntrysExtension)
{
    world->Obj_NewByClass(TGLCube::StaticClass())->SetName("Saved");
    // Holds the filter entry the engine offered, read before the handler changes it as a user
    // would.
    int32_t offered = 0;
    widgets.OnDialog = [&](TCommonDialog& dialog) {
        auto& save = static_cast<TSaveDialog&>(dialog);
        offered = save.FilterIndex();
        save.SetFileName(Path("scene.txt"));
        save.SetFilterIndex(2);
        return true;
    };
    // When saving, the number passed is the filter entry offered: 1 gives entry 1.
    engine->SaveSceneWithDialog(1);
    EXPECT_EQ(offered, 1);
    // Entry 2 decides the ending, so the typed .txt is replaced. The capital letter in .Glt counts
    // on file systems that tell case apart.
    ASSERT_TRUE(FileExists(Path("scene.Glt")));
    EXPECT_FALSE(FileExists(Path("scene.txt")));
    // The text form was written: it reads back through the text loader.
    world->Obj_Delete(world->Obj_FindByName("Saved"), false);
    widgets.OnDialog = [&](TCommonDialog& dialog) {
        auto& open = static_cast<TOpenDialog&>(dialog);
        offered = open.FilterIndex();
        open.SetFileName(Path("scene.Glt"));
        return true;
    };
    engine->LoadSceneWithDialog(2);
    // Loading offers the entry after the number passed, 2 giving 3, whereas saving offered the
    // same number.
    EXPECT_EQ(offered, 3);
    EXPECT_NE(world->Obj_FindByName("Saved"), nullptr);
}

TEST_F(IDEEngine, SavingAMeshTakesTheChosenFormatsExtensionAndAsksBeforeReplacing)
{
    // Asked from the format list with the index the dialog will choose, so the test does not
    // depend on which format stands there. An empty answer would make the expected paths
    // meaningless.
    const std::string extension = GetVectorFileFormats()->FindExtByIndex(2, false, true);
    ASSERT_FALSE(extension.empty());
    auto* mesh = static_cast<TGLFreeForm*>(world->Obj_NewByClass(TGLFreeForm::StaticClass()));
    mesh->LoadFromFile(WriteTriangle("tri.obj"));
    // Captured by reference, so one handler serves all the saves and types whatever the string
    // holds at that time.
    std::string typed;
    widgets.OnDialog = [&](TCommonDialog& dialog) {
        auto& save = static_cast<TSaveDialog&>(dialog);
        EXPECT_EQ(save.FileName(), "NoName");
        save.SetFileName(typed);
        save.SetFilterIndex(2);
        return true;
    };
    typed = Path("NoName");
    engine->SaveMeshToFile(mesh);
    // A name without an ending gets the format's extension added.
    EXPECT_TRUE(FileExists(Path("NoName." + extension)));
    typed = Path("a.txt");
    engine->SaveMeshToFile(mesh);
    // A different ending is replaced and not extended: "a.txt" becomes "a." with the format's
    // extension.
    EXPECT_TRUE(FileExists(Path("a." + extension)));
    EXPECT_FALSE(FileExists(Path("a.txt")));
    // An existing file is replaced only when the author agrees.
    std::ofstream(Path("a." + extension)) << "kept";
    HeadlessUserInterface().QueueAnswer(mrNo);
    engine->SaveMeshToFile(mesh);
    std::ifstream in(Path("a." + extension));
    // The whole file is read back. Its old text shows that the No came before anything was written
    // over it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
    const auto requests = HeadlessUserInterface().Requests();
    // One request for three saves: the first two went to names that were free and asked nothing.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Text, "File:\"" + Path("a." + extension) + "\" Exists.\rReplace File ?");
}

// ---- Editor commands ----

TEST_F(IDEEngine, EditorCommandsOpenTheirWindowOnThePartOfTheSelection)
{
    for (const char* name : {"GLPositionEditor", "GLRotateEditor", "GLScaleEditor", "EditorForEffects",
                             "EditorForBehaviours", "GLTextureEditor", "GLMaterialEditor"})
        RegisterIDEForm(name, TRecordingEditor::StaticClass(), 0, 0, 0);
    // Runs all seven commands, first with nothing selected and then on a cube, so both passes
    // cover the same set.
    const auto runAll = [this] {
        engine->SelObjEditPosition();
        engine->SelObjEditRotation();
        engine->SelObjEditScale();
        engine->SelObjEditEffects();
        engine->SelObjEditBehaviours();
        engine->SelObjEditTexture();
        engine->SelObjEditMaterial();
    };
    world->SetSelectedObject(nullptr);
    runAll();
    // The position editor stands for the rest here. It was registered but must not have been made,
    // as there was nothing to edit.
    EXPECT_EQ(Screen()->CustomFormCount() > 0 ? FindIDEForm("GLPositionEditor", nullptr) : nullptr, nullptr);

    auto* cube = static_cast<TGLCube*>(world->Obj_NewByClass(TGLCube::StaticClass()));
    world->SetSelectedObject(cube);
    runAll();
    struct TCase {
        const char* name;
        TPersistent* obj;
        TPersistent* owner;
        const char* path;
    };
    // The path names the edited part as seen from its owner, such as "Material.Texture" on the
    // cube. Rotation passes the object itself with an empty path, and the effects and behaviours
    // editors get no owner.
    const TCase cases[] = {
        {"GLPositionEditor", cube->Position(), cube, "Position"},
        {"GLRotateEditor", cube, cube, ""},
        {"GLScaleEditor", cube->Scale(), cube, "Scale"},
        {"EditorForEffects", cube->Effects(), nullptr, ""},
        {"EditorForBehaviours", cube->Behaviours(), nullptr, ""},
        {"GLTextureEditor", cube->Material()->Texture(), cube, "Material.Texture"},
        {"GLMaterialEditor", cube->Material(), cube, "Material"},
    };
    for (const TCase& c : cases) {
        auto* window = Window<TRecordingEditor>(c.name);
        // Exactly one run, so the pass without a selection did not execute the window either.
        ASSERT_EQ(window->executed.size(), 1u) << c.name;
        EXPECT_EQ(window->executed[0].Obj, c.obj) << c.name;
        EXPECT_EQ(window->executed[0].Owner, c.owner) << c.name;
        EXPECT_EQ(window->executed[0].Path, c.path) << c.name;
        EXPECT_EQ(window->executed[0].Index, -1) << c.name;
    }
    // The texture and material commands need a custom scene object.
    world->SetSelectedObject(world->Obj_NewByClass(TGLCamera::StaticClass()));
    engine->SelObjEditTexture();
    engine->SelObjEditMaterial();
    // A camera has no texture or material to offer these commands, so the counts stay where the
    // cube left them.
    EXPECT_EQ(Window<TRecordingEditor>("GLTextureEditor")->executed.size(), 1u);
    EXPECT_EQ(Window<TRecordingEditor>("GLMaterialEditor")->executed.size(), 1u);
}

TEST_F(IDEEngine, CreateViewOpensAViewOnlyForACamera)
{
    // Static, because the callback below captures nothing and can still reach it. It is cleared on
    // entry, since its contents would survive a repeated run of the test.
    static std::vector<TGLCamera*> opened;
    opened.clear();
    SetOpenCameraViewProc([](TGLCamera* camera) { opened.push_back(camera); });
    engine->SelObjCreateView();
    world->SetSelectedObject(world->Obj_NewByClass(TGLCube::StaticClass()));
    engine->SelObjCreateView();
    auto* camera = static_cast<TGLCamera*>(world->Obj_NewByClass(TGLCamera::StaticClass()));
    world->SetSelectedObject(camera);
    engine->SelObjCreateView();
    SetOpenCameraViewProc(nullptr);
    // The camera is still selected but no procedure is installed, so the command must do nothing.
    engine->SelObjCreateView();
    EXPECT_EQ(opened, std::vector<TGLCamera*>{camera});
}

// ---- Tools ----

TEST_F(IDEEngine, SetToolShowsTheKindsWindowWithItsCursorAndHidesTheOthers)
{
    // Kinds 1 to 10 each have a window; kind 0, the select mode, has none and is not registered.
    for (int kind = 1; kind <= 10; ++kind)
        RegisterIDEForm(ToolWindowName(kind), TRecordingTool::StaticClass(), 0, 1, 0);
    TIDEEngineForTools* tools = engine->ToolsManager();
    // The mark's colour in each tool's cursor, at a pixel inside the mark.
    const TColor marks[11] = {0,        0x00A000, 0xE06000, 0x0080E0, 0xC800C8, 0xB0B000,
                              0x00E0E0, 0x004080, 0x0000E0, 0xA00060, 0x408040};
    // The order goes up, down and twice into the select mode, so windows have to be hidden both
    // when another tool follows and when none does.
    for (int kind : {3, 1, 10, 0, 6, 0}) {
        tools->SetTool(kind);
        EXPECT_EQ(tools->ToolKind(), kind);
        for (int other = 1; other <= 10; ++other) {
            // A tool that has not been used yet has no window. Null counts as hidden, which is
            // right for every kind but the current one.
            TCommonIDEForm* window = FindIDEForm(ToolWindowName(other), nullptr);
            EXPECT_EQ(window != nullptr && window->Visible(), other == kind) << kind << " " << other;
        }
        EXPECT_EQ(settings->ActiveTool, kind == 0 ? nullptr : FindIDEForm(ToolWindowName(kind), nullptr));
        TCursorShape shape;
        // Cursor slot 15 is read for each kind, so SetTool must have put that kind's own cursor
        // into the same slot.
        ASSERT_TRUE(CursorShapeOf(Screen()->Cursors(15), shape)) << kind;
        ASSERT_NE(shape.Image, nullptr);
        EXPECT_EQ(shape.Image->Width(), 32);
        EXPECT_EQ(const_cast<TBitmap*>(shape.Image)->Canvas()->Pixels(1, 2), clWhite) << "the arrow's inside";
        // The select mode's cursor carries no mark to compare, so entry 0 of the colour table is
        // not used.
        if (kind != 0) {
            EXPECT_EQ(const_cast<TBitmap*>(shape.Image)->Canvas()->Pixels(18, 22), marks[kind]) << kind;
        }
    }
    world->SetSelectedObject(world->Obj_NewByClass(TGLCube::StaticClass()));
    tools->SetTool(2);
    auto* rotate = Window<TRecordingTool>("ToolObjectRotate");
    EXPECT_EQ(rotate->executed.back().Obj, world);
    EXPECT_EQ(rotate->executed.back().Owner, world->SelectedObject());
    tools->RefreshToolWindow();
    // Kind 2 was not in the loop above, so its window starts without records: SetTool adds one and
    // RefreshToolWindow the second.
    EXPECT_EQ(rotate->executed.size(), 2u) << "shown by SetTool, then again for the new selection";
    tools->SetTool(4);
    // Noted after SetTool has shown the window, so that only the effect of the refresh is
    // measured.
    const size_t pointTo = Window<TRecordingTool>("ToolObjectPointTo")->executed.size();
    tools->RefreshToolWindow();
    EXPECT_EQ(Window<TRecordingTool>("ToolObjectPointTo")->executed.size(), pointTo) << "keeps its object";
    tools->SetTool(11);
    // Kind 11 is outside the range. The stored kind stays at 4, but the settings no longer name an
    // active tool.
    EXPECT_EQ(tools->ToolKind(), 4);
    EXPECT_EQ(settings->ActiveTool, nullptr);
}

TEST_F(IDEEngine, TheSelectModeRendersUnculledButTheWorldKeepsItsCulling)
{
    TGLStage* scene = world->Scene();
    TIDEEngineForTools* tools = engine->ToolsManager();
    // Anything but vcNone will do here, so that switching the culling off and putting it back can
    // both be seen.
    scene->SetVisibilityCulling(vcObjectBased);
    tools->SetTool(0);
    EXPECT_EQ(scene->VisibilityCulling(), vcNone);
    // Culling is already off at this point. Taking the current value as the one to restore would
    // store vcNone and lose vcObjectBased.
    tools->SetTool(0);
    tools->SetTool(1);
    EXPECT_EQ(scene->VisibilityCulling(), vcObjectBased) << "a second switch-off keeps the first value";
    tools->SetTool(2);
    EXPECT_EQ(scene->VisibilityCulling(), vcObjectBased) << "tool to tool";

    // Written in the select mode, the world image carries the world's own value.
    tools->SetTool(0);
    TMemoryStream* image = container->GetImageStream();
    EXPECT_EQ(scene->VisibilityCulling(), vcNone) << "off again after the write";
    TComponent otherOwner(nullptr);
    // The image is read into a separate world, so the value checked comes from the stream and not
    // from the scene that wrote it.
    auto* other = new TVelmarWorld(&otherOwner);
    image->SetPosition(0);
    other->LoadFromStream(*image, 0);
    EXPECT_EQ(other->World()->Scene()->VisibilityCulling(), vcObjectBased);
    // Saved to a file and copied to the clipboard (each writes the image again), the same.
    container->SaveToFile(Path("w.wld"));
    EXPECT_EQ(scene->VisibilityCulling(), vcNone);
    auto* fromFile = new TVelmarWorld(&otherOwner);
    ASSERT_TRUE(fromFile->LoadFromFile(Path("w.wld"), 0));
    EXPECT_EQ(fromFile->World()->Scene()->VisibilityCulling(), vcObjectBased);
    TVelmaraxClipboard clipboard;
    clipboard.Copy(container);
    EXPECT_EQ(scene->VisibilityCulling(), vcNone);
    auto* pasted = new TVelmarWorld(&otherOwner);
    ASSERT_TRUE(clipboard.Paste(pasted));
    EXPECT_EQ(pasted->World()->Scene()->VisibilityCulling(), vcObjectBased);

    // A new world: the old value is forgotten, the new world's is remembered and switched off.
    tools->WorldChanging(true);
    // Set between the two WorldChanging calls, this stands for the value that a newly loaded world
    // brings along.
    scene->SetVisibilityCulling(vcHierarchical);
    tools->WorldChanging(false);
    EXPECT_EQ(scene->VisibilityCulling(), vcNone);
    tools->SetTool(1);
    // vcHierarchical and not the earlier vcObjectBased, so the value put back belongs to the new
    // world.
    EXPECT_EQ(scene->VisibilityCulling(), vcHierarchical);
}

TEST_F(IDEEngine, ThePressesAndDragsOfTheSceneViewGoWhereTheModeSays)
{
    RegisterIDEForm("ToolObjectMove", TRecordingTool::StaticClass(), 0, 1, 0);
    TIDEEngineForTools* tools = engine->ToolsManager();
    tools->SetTool(0);
    tools->WorldMouseDown(nullptr, mbLeft, {ssLeft}, 5, 6);
    // In the select mode the engine stores the press point itself, as no tool window is there to
    // receive it.
    EXPECT_EQ(tools->LastX(), 5);
    EXPECT_EQ(tools->LastY(), 6);
    tools->SetTool(1);
    auto* tool = Window<TRecordingTool>("ToolObjectMove");
    struct TCase {
        TMouseButton button;
        bool down;
        TShiftState shift;
        const char* call;
    };
    // A tool hears a left press, and a move while the left button is held. A null call marks the
    // cases that must not reach it: other buttons, and moves without the left one.
    const TCase cases[] = {
        {mbLeft, true, {ssLeft}, "down 7,8"},  {mbRight, true, {ssRight}, nullptr},
        {mbMiddle, true, {ssMiddle}, nullptr}, {mbLeft, false, {ssLeft}, "move 7,8"},
        {mbLeft, false, {}, nullptr},          {mbLeft, false, {ssRight}, nullptr},
    };
    for (const TCase& c : cases) {
        // Cleared each time, so a call caused by one case cannot count for the next.
        tool->calls.clear();
        if (c.down)
            tools->WorldMouseDown(nullptr, c.button, c.shift, 7, 8);
        else
            tools->WorldMouseMove(nullptr, c.shift, 7, 8);
        EXPECT_EQ(tool->calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{})
            << int(c.button) << c.down;
    }
    EXPECT_EQ(tools->LastX(), 5) << "the select mode's press point only";
    // Esc leaves a tool for the select mode; in the select mode it changes nothing.
    uint16_t key = 27;
    tools->WorldKeyDown(nullptr, key, {});
    EXPECT_EQ(tools->ToolKind(), 0);
    // Leaving the tool also hides its window; setting the kind back would not be enough.
    EXPECT_FALSE(tool->Visible());
    EXPECT_EQ(settings->ActiveTool, nullptr);
    tools->WorldKeyDown(nullptr, key, {});
    EXPECT_EQ(tools->ToolKind(), 0);
    // A picked marker is remembered until it is freed.
    auto* marker = new TGLDummyCube(nullptr);
    tools->WorldPickObject(marker);
    EXPECT_EQ(tools->SelObjForEditing(), marker);
    // The marker has no owner and is deleted here. The engine must forget it at once, or its
    // stored pointer would lead to freed memory.
    delete marker;
    EXPECT_EQ(tools->SelObjForEditing(), nullptr);
}

// Keeps the senders and not just a count, so a test can tell who raised an event as well as how
// often.
struct THookLog : public TObject {
    std::vector<TObject*> Senders;
    void Heard(TObject* sender) { Senders.push_back(sender); }
};

TEST_F(IDEEngine, NavigationTypesOpenOrCloseTheMainCameraEditor)
{
    RegisterIDEForm("GLMainCameraEditor", TRecordingEditor::StaticClass(), 0, 0, 0);
    TIDEEngineForTools* tools = engine->ToolsManager();
    THookLog camera, selection;
    // Both hooks are global and point at local logs, which is why they are cleared before the test
    // ends.
    vOnMainCameraChange = MakeMethod<&THookLog::Heard>(&camera);
    vOnSelectedObjChange = MakeMethod<&THookLog::Heard>(&selection);
    tools->NavigationTypeChanged(WNTFreeMove);
    auto* editor = Window<TRecordingEditor>("GLMainCameraEditor");
    ASSERT_EQ(editor->executed.size(), 1u);
    // The record stores TPersistent pointers, so the viewer is converted to that base before the
    // addresses are compared.
    EXPECT_EQ(editor->executed[0].Obj, static_cast<TPersistent*>(world->SceneViewer()));
    EXPECT_TRUE(editor->Visible());
    tools->NavigationTypeChanged(WNTFreeWalk);
    EXPECT_EQ(editor->executed.size(), 2u) << "the existing window is executed again";
    // The camera editor's refresh (installed by the object editors) follows each camera move: keys, the wheel, and
    // in the select mode the left button's press and drag; a move without the left button moves nothing.
    static int refreshes;
    // The counter is static so that the callback can reach it without a capture, and it is set to
    // zero here because a static keeps its value between runs.
    refreshes = 0;
    SetRefreshMainCameraEditorProc([] { ++refreshes; });
    uint16_t key = 'A';
    tools->WorldKeyDown(nullptr, key, {});
    char pressed = 'a';
    tools->WorldKeyPress(nullptr, pressed);
    bool handled = false;
    tools->WorldMouseWheel(nullptr, {}, 120, TPoint{0, 0}, handled);
    // One refresh each for the key going down, the key press and the wheel.
    EXPECT_EQ(refreshes, 3);
    tools->WorldMouseDown(nullptr, mbLeft, TShiftState{ssLeft}, 5, 5);
    tools->WorldMouseMove(nullptr, TShiftState{ssLeft}, 9, 7);
    tools->WorldMouseMove(nullptr, TShiftState{}, 12, 7);
    // The left press and the drag add two to the three above; the last move, made without a
    // button, adds none.
    EXPECT_EQ(refreshes, 5);
    SetRefreshMainCameraEditorProc(nullptr);
    tools->WorldKeyPress(nullptr, pressed);
    EXPECT_EQ(refreshes, 5) << "no refresh installed: nothing";
    tools->NavigationTypeChanged(WNTTargetObject);
    EXPECT_FALSE(editor->Visible());
    vOnMainCameraChange = TNotifyEvent();
    vOnSelectedObjChange = TNotifyEvent();
    // The navigation type changed three times, and each change raised both events once with the
    // tools engine as sender. The keys, wheel and drags in between raised neither.
    EXPECT_EQ(camera.Senders, (std::vector<TObject*>(3, tools)));
    EXPECT_EQ(selection.Senders, (std::vector<TObject*>(3, tools)));
}

// ---- Explorer entry points, construction and resources ----

TEST_F(IDEEngine, TheExplorersEntryPointsWaitForItsWindow)
{
    TComponent thing(nullptr);
    thing.SetName("Thing");
    // No explorer is registered yet, so all these entry points must return quietly and the look-up
    // gives null.
    NotifyProjectExplorer(100);
    EXPECT_EQ(SelectProjectExplorerNode(3, true), nullptr);
    ShowInProjectExplorer(&thing, false);
    ShowInProjectExplorer(&thing, true) /* not registered: nothing */;
    EXPECT_EQ(ProjectExplorerInstance(), nullptr);

    RegisterIDEForm("ProjectExplorer", TRecordingExplorer::StaticClass(), 0, 0, 0);
    // The flag decides whether a missing window may be opened. With false nothing appeared above;
    // with true the window is made, executed and then told to select the component.
    ShowInProjectExplorer(&thing, true);
    auto* explorer = Window<TRecordingExplorer>("ProjectExplorer");
    EXPECT_EQ(ProjectExplorerInstance(), explorer);
    EXPECT_TRUE(explorer->Visible());
    NotifyProjectExplorer(110);
    NotifyProjectExplorer(120);
    NotifyProjectExplorer(100);
    NotifyProjectExplorer(7);
    EXPECT_EQ(SelectProjectExplorerNode(10, true), &explorer->found);
    // Traced through: opening gives "execute" and "select Thing", 110 refreshes kind 4040, 120
    // refreshes kind 3000, 100 executes the window again, 7 leaves no trace, and the look-up comes
    // last.
    EXPECT_EQ(explorer->calls, (std::vector<std::string>{"execute", "select Thing", "refresh 4040", "refresh 3000",
                                                         "execute", "find 10 select"}));
    // The window still exists and is still registered as the explorer, so this checks visibility
    // apart from existence.
    explorer->Hide();
    explorer->calls.clear();
    NotifyProjectExplorer(110);
    ShowInProjectExplorer(&thing, false);
    EXPECT_TRUE(explorer->calls.empty()) << "hidden: nothing";
    explorer->BeforeDestruction();
    delete explorer;
    // The recording form has no code to withdraw itself, so the pointer is cleared for it when it
    // is destroyed.
    EXPECT_EQ(ProjectExplorerInstance(), nullptr);
}

TEST(IDEEngineCreation, ANilEngineBuildsNothingButTheToolsEngine)
{
    // This test runs without the fixture, so it empties the list of recorded requests itself
    // before counting them.
    HeadlessUserInterface().Clear();
    TIDEEngine engine(nullptr);
    EXPECT_EQ(engine.World(), nullptr);
    EXPECT_EQ(engine.ObjectClassList(), nullptr);
    ASSERT_NE(engine.ToolsManager(), nullptr);
    EXPECT_EQ(engine.ToolsManager()->World(), nullptr);
    const auto requests = HeadlessUserInterface().Requests();
    // Construction goes on after the first error: the engine reports first, then the tools engine
    // it still creates reports as well.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Text, "TIDEEngine.Create->Scene or TimeEventsEngine is Nil");
    EXPECT_EQ(requests[0].DlgType, mtError);
    EXPECT_EQ(requests[1].Text, "TGlobeModeHandler.Create->Scene or TimeEventsEngine is Nil");
    HeadlessUserInterface().Clear();
}

TEST(IDEResources, IconsTheCategoryBitmapAndTheElevenCursors)
{
    // Every resource is a PNG file of the bundle.
    std::string_view data;
    ASSERT_TRUE(FindIDEResource("TGLCUBE_16", data));
    // The eight bytes that open every PNG file.
    EXPECT_EQ(data.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    TBitmap bitmap;
    ASSERT_TRUE(LoadIDEBitmapResource("TGLCUBE_16", bitmap));
    EXPECT_EQ(bitmap.Width(), 16);
    EXPECT_EQ(bitmap.Height(), 16);
    // A 24-bit bitmap has no alpha channel, so the transparent part of the icon shows up as white,
    // while a pixel in the middle keeps the drawing's colour.
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_EQ(bitmap.Canvas()->Pixels(0, 0), clWhite) << "the transparent border";
    EXPECT_NE(bitmap.Canvas()->Pixels(7, 7), clWhite);
    ASSERT_TRUE(LoadIDEBitmapResource("tglfirefxmanager_256", bitmap)) << "names ignore case";
    ASSERT_TRUE(LoadIDEBitmapResource("GENIMAGE_CATEGORY", bitmap));
    EXPECT_EQ(bitmap.Width(), 16);
    for (const char* name :
         {"Cursornormal", "CursorMove", "CursorRotate", "CursorScale", "CursorPointTo", "CursorMeshEdit",
          "CursorOBJECTNEW", "CursorTexture", "CursorMaterial", "CursorEffects", "CursorBehaviours"}) {
        TBitmap cursor;
        // Starts outside the picture, so a loader that left it alone would not lead to the tip
        // that is checked below.
        TPoint hotSpot{-1, -1};
        ASSERT_TRUE(LoadIDECursorResource(name, cursor, hotSpot)) << name;
        EXPECT_EQ(cursor.Width(), 32) << name;
        EXPECT_EQ(cursor.Height(), 32) << name;
        EXPECT_EQ(cursor.PixelFormat(), pf32bit) << name;
        // The hot spot is the arrow's opaque black tip; outside the arrow the cursor is transparent.
        const TBGRA tip = cursor.GetPixelBGRA(hotSpot.X, hotSpot.Y);
        // Alpha is compared together with the colour: a fully transparent pixel may also hold
        // zeros for red, green and blue.
        EXPECT_EQ((std::array<int, 4>{tip.R, tip.G, tip.B, tip.A}), (std::array<int, 4>{0, 0, 0, 255})) << name;
        EXPECT_EQ(cursor.GetPixelBGRA(31, 0).A, 0) << name;
    }
    TPoint hotSpot{7, 7};
    EXPECT_FALSE(LoadIDECursorResource("TGLCUBE_16", bitmap, hotSpot)) << "an icon is not a cursor";
    // A failed load leaves the caller's hot spot at the 7 it had before.
    EXPECT_EQ(hotSpot.X, 7);
    // The menu tests rely on this: a class without a bitmap is reported as a failed load.
    EXPECT_FALSE(LoadIDEBitmapResource("TNOICONCLASS_16", bitmap));
}

TEST(IDEResources, TheBundleIsThereOnlyWhileTheShellsStartUpHasRegisteredIt)
{
    std::string_view data;
    // The bundle is shared by the whole process, so the initialization must follow, or later tests
    // would find no icons.
    IDEResourcesFinalization();
    EXPECT_FALSE(FindIDEResource("TGLCUBE_16", data));
    IDEResourcesInitialization();
    EXPECT_TRUE(FindIDEResource("TGLCUBE_16", data));
}

} // namespace
} // namespace vx
