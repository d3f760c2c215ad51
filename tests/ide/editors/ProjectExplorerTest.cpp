// The project explorer on a live project of three worlds: the tree's nodes, captions and levels, the commands on
// the selected node, drag and drop, renaming, the entry points, objects freed behind its back, its styles and
// settings, and the world wrappers it hands its inspector.
#include "ide/shell/ProjectExplorer.h"

#include "engine/effects/GLFireFX.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLObjectsForEditing.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "forms/WidgetSet.h"
#include "forms/qt/ControlWidgets.h"
#include "forms/qt/QtWidgetSet.h"
#include "ide/editors/FrameGenInspectorWithEvents.h"
#include "ide/editors/IdeEditorsUnitSections.h"
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/FVelmaraxSceneWindow.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/UnitIDEEngine.h"
#include "ide/shell/UnitIDEEngineForWappers.h"
#include "ide/shell/UnitIDEForms.h"
#include "engine/effects/GLSound.h"
#include "kernel/ProgramSettings.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SXSoundEngine.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STVclsLibraryStore.h"
#include "kernel/SuperMemINI.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "kernel/VelmaraxClipboard.h"
#include "rtl/Dialogs.h"
#include "support/HeadlessLikeWidgetSet.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeView>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Builds a small project with one example of each case the tests need: a loaded world between two
// that are not, a camera with a light, a target object with a child, an object that is not stored,
// two materials and an extra manager.
class ProjectExplorerTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the settings that point into it.
    TTempFolder folder{"vx_project_explorer"};
    TComponent owner{nullptr};
    test::THeadlessLikeWidgetSet widgets;
    TWidgetSet* previousWidgets = nullptr;
    std::unique_ptr<TProgramSettings> settings;
    TVelmarProject* project = nullptr;
    std::unique_ptr<TIDEEngine> engine;
    TWorld* world = nullptr;
    TGLCamera* camera = nullptr;
    TGLBaseSceneObject* cube = nullptr;
    TGLBaseSceneObject* child = nullptr;
    TGLBaseSceneObject* handle = nullptr;
    TGLBaseSceneObject* handleChild = nullptr;
    TComponent* manager = nullptr;
    TProjectExplorer* explorer = nullptr;

    void SetUp() override
    {
        previousWidgets = RegisterWidgetSet(&widgets);
        StartWidgetSet();
        // Requests recorded by an earlier test would otherwise be taken for this one's.
        HeadlessUserInterface().Clear();
        // Empties the registry before the rows are added again, so each test starts from the same
        // set of forms.
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        RegisterIDEForms();
        settings = std::make_unique<TProgramSettings>();
        // Set before the default folders are worked out, so that they lie inside the temporary
        // folder.
        settings->ProgramFolder = folder.Path().string() + "/";
        settings->SetDefaultFolders();
        // The module supplies the menus and icon lists the explorer uses, so it has to exist
        // before the explorer does.
        new TProgramModule(&owner);
        auto* viewer = new TGLStageViewer(&owner);
        // No GL window in the offscreen platform.
        viewer->SetVisible(false);
        project = TVelmarProject::CreateEx(&owner, XVelmarax, viewer);
        // The new project already has one world, so two more make three. Worlds are counted from 0
        // in code and from 1 in captions: switching to 1 loads the one shown as World 2.
        project->AddNewWorld();
        project->AddNewWorld();
        project->SwitchToWorld(1);
        // Built after the switch, on the time events engine of the world that is now loaded.
        engine = std::make_unique<TIDEEngine>(project->World()->TimeEventsEngine());
        engine->Project = project;
        vIDEEngine = engine.get();
        // Taken after the switch as well. The scene objects below must go into the loaded world,
        // because the tree shows the parts of that world alone.
        world = project->World()->World();
        world->SceneAddCameraWithLight(true);
        camera = world->MainCamera();
        TGLStage* scene = world->Scene();
        cube = TGLBaseSceneObject::CreateAsChild<TGLCube>(scene->Objects());
        cube->SetName("Cube");
        child = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(cube);
        child->SetName("Child");
        // An object for editing, which is not stored with the world. It tests nodes that exist in
        // the tree but are hidden from view.
        handle = TGLBaseSceneObject::CreateAsChild<TGLCubeForEdit>(scene->Objects());
        handle->SetName("Handle");
        handleChild = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(handle);
        handleChild->SetName("HandleChild");
        // Gives the cube the target remark in its caption, so the tests can tell a caption from
        // the object's name.
        camera->SetTargetObject(cube);
        // Removes whatever materials a new world starts with. The tests rely on exactly two, with
        // Mat1 at index 0.
        world->MaterialLibrary()->Materials()->Clear();
        world->MaterialLibrary()->Materials()->Add()->SetName("Mat1");
        world->MaterialLibrary()->Materials()->Add()->SetName("Mat2");
        // Made without an owner and then handed to the world, whose component store holds it from
        // then on.
        manager = new TGLFireFXManager(nullptr);
        world->ManagerAdd(manager);
        // Made last, when the project and the global engine pointer are in place. ASSERT leaves
        // SetUp here, and the test body does not run without an explorer.
        explorer = dynamic_cast<TProjectExplorer*>(GetIDEForm("ProjectExplorer", nullptr));
        ASSERT_NE(explorer, nullptr) << "the registry's row makes the explorer";
    }

    void TearDown() override
    {
        TScreen* screen = Screen();
        // Runs backwards because each deleted form leaves the screen's list, which would shift the
        // entries after it.
        for (int i = screen->CustomFormCount() - 1; i >= 0; --i)
            if (auto* form = dynamic_cast<TCommonIDEForm*>(screen->CustomForms(i))) {
                // Called by hand while the form is still whole, ahead of the C++ destructors.
                form->BeforeDestruction();
                delete form;
            }
        // Cleared before the engine is freed, so nothing can reach it through the global while the
        // rest is taken down.
        vIDEEngine = nullptr;
        engine.reset();
        // Frees the project, viewer and module while the widget set and the settings still exist.
        owner.DestroyComponents();
        settings.reset();
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        RegisterIDEForms();
        StopWidgetSet();
        RegisterWidgetSet(previousWidgets);
        HeadlessUserInterface().Clear();
    }

    TLazyStringTree* Tree() const { return explorer->vTreeView1; }
    std::string Text(TLazyNode* node) const { return Tree()->Text(node); }
    TLazyNode* Node(TObject* obj) const { return explorer->FindNodeOfObject(obj, false); }
    TLazyNode* Kind(int32_t kind) const { return explorer->FindNodeOfKind(kind, false); }
    // Selects through the tree rather than through SelectObject, so the explorer learns of it from
    // the tree's own notice, as with a click.
    void Select(TLazyNode* node) const { Tree()->SetSelected(node, true); }
    // "level kind caption [children]" of every node in tree order, hidden ones marked.
    std::vector<std::string> Dump() const
    {
        // As an example, "4 50 Cube  (is Main Camera Target) [1]" is a node at level 4, of kind
        // 50, with one child. The walk also reaches collapsed and hidden nodes. The mark is for a
        // node hidden itself, so a child of a hidden node appears without it.
        std::vector<std::string> lines;
        for (TLazyNode* node = Tree()->GetFirst(); node != nullptr; node = Tree()->GetNext(node))
            lines.push_back(std::to_string(Tree()->NodeLevel(node)) + " " + std::to_string(node->Data.Kind) + " " +
                            Text(node) + " [" + std::to_string(Tree()->ChildCount(node)) + "]" +
                            (node->Hidden() ? " hidden" : ""));
        return lines;
    }
};

// Gives the names of the enabled commands as one string in a vector of one. The order is that of
// the table below, not that of the toolbar. With nothing enabled the result is one empty string,
// which matches the cases that expect "".
std::vector<std::string> EnabledActions(TProjectExplorer* e)
{
    std::vector<std::string> names;
    const std::pair<TAction*, const char*> actions[] = {{e->ActionObjCut, "Cut"},
                                                        {e->ActionObjDelete, "Delete"},
                                                        {e->ActionObjCopy, "Copy"},
                                                        {e->ActionObjPaste, "Paste"},
                                                        {e->ActionObjMoveUp, "Up"},
                                                        {e->ActionObjMoveDown, "Down"},
                                                        {e->ActionObjEdit, "Edit"},
                                                        {e->ActionObjLoad, "Load"},
                                                        {e->ActionObjSave, "Save"},
                                                        {e->ActionObjClear, "Clear"},
                                                        {e->ActionObjAddMaterial, "AddMat"},
                                                        {e->ActionObjSetAsCamera, "Camera"},
                                                        {e->ActionObjSetAsTarget, "Target"},
                                                        {e->ActionObjOpenView, "View"}};
    for (const auto& [action, name] : actions)
        if (action->Enabled())
            names.push_back(name);
    std::string joined;
    // A space goes in front of each name but the first, giving for example "Copy Paste".
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : " ") + name;
    return {joined};
}

TEST_F(ProjectExplorerTest, TheTreeShowsTheProjectItsWorldsAndTheLoadedWorldsParts)
{
    explorer->Execute(nullptr, nullptr, "", -1);
    EXPECT_TRUE(explorer->Visible());
    EXPECT_EQ(ProjectExplorerInstance(), explorer);
    // The loaded world's index is 1 and the caption counts from 1, hence 2 of 3.
    EXPECT_EQ(explorer->Caption(), "Project Explorer : Edit World 2 of 3");
    EXPECT_EQ(explorer->ToolButtonAddObject->DropdownMenu(), ProgramModule()->MenuForGLObjects);
    EXPECT_EQ(explorer->ToolButtonAddManager->DropdownMenu(), ProgramModule()->MenuForManagers);
    // The number in round brackets is a library's own count, the one in square brackets the node's
    // children. The worlds that are not loaded have no children. Objects has [2] because the
    // hidden Handle counts as a child too.
    const std::vector<std::string> expected{"0 3 Project [3]",
                                            "1 11 World 1 [0]",
                                            "1 10 World 2  (Loaded) [6]",
                                            "2 19 Options [0]",
                                            "2 2000 Engines [9]",
                                            "3 2020 Scene Viewer [0]",
                                            "3 2030 Cadencer [0]",
                                            "3 2040 Sound Engine [0]",
                                            "3 2050 Midi Make Engine [0]",
                                            "3 2060 Time Events Engine [0]",
                                            "3 2070 Physics Engine [0]",
                                            "3 2080 Script Engine [0]",
                                            "3 2090 Text To Speech Engine [0]",
                                            "3 2100 Effects Engine [0]",
                                            "2 3000 Libraries [5]",
                                            "3 3020 Materials Library (2) [2]",
                                            "4 3120 Mat1 [0]",
                                            "4 3120 Mat2 [0]",
                                            "3 3030 Sounds Library (0) [0]",
                                            "3 3040 Actors Library (0) [0]",
                                            "3 3050 FreeForms Library (0) [0]",
                                            "3 3060 Files Library (0) [0]",
                                            "2 5000 Devices [3]",
                                            "3 5020 JoyStick Device [0]",
                                            "3 5030 Mouse Device [0]",
                                            "3 5040 Keyboard Device [0]",
                                            "2 4000 Managers [3]",
                                            "3 4020 Windows Bitmap Font [0]",
                                            "3 4030 Gui Layout [0]",
                                            "3 4040 Extra Managers (1) [1]",
                                            "4 4140 GLFireFXManager1 [0]",
                                            "2 20 Scene [2]",
                                            "3 30 Cameras [1]",
                                            "4 50 GLCamera1  (is Main Camera) [1]",
                                            "5 50 GLLightSource1 [0]",
                                            "3 40 Objects [2]",
                                            "4 50 Cube  (is Main Camera Target) [1]",
                                            "5 50 Child [0]",
                                            "4 50 Handle [1] hidden",
                                            "5 50 HandleChild [0]",
                                            "1 11 World 3 [0]"};
    EXPECT_EQ(Dump(), expected);
    // Nodes point at the live objects; the record's number is the world's.
    TLazyNode* world3 = Tree()->GetFirst()->Child(2);
    // The index counts from 0 while the caption counts from 1, so World 3 carries index 2.
    EXPECT_EQ(world3->Data.Index, 2);
    // Worlds that are not loaded have no live object to point at. Their nodes use the explorer's
    // wrapper instead, which is told the world's number when such a node is selected.
    EXPECT_EQ(world3->Data.Object, explorer->NotLoadedWorld());
    EXPECT_EQ(Kind(enkWorld)->Data.Object, world);
    EXPECT_EQ(Kind(enkOptions)->Data.Object, explorer->WorldOptions());
    EXPECT_EQ(explorer->WorldOptions()->SceneViewer(), world->SceneViewer());
    EXPECT_EQ(Node(world->Cadencer())->Data.Kind, enkCadencer);
    EXPECT_EQ(Node(manager)->Data.Kind, enkExtraManager);
    // The extra managers are open from the start, while the engines wait for the user to open
    // them.
    EXPECT_TRUE(Kind(enkExtraManagers)->Expanded());
    EXPECT_FALSE(Kind(enkEngines)->Expanded());
    // Not stored, not shown, still found.
    ASSERT_NE(Node(handleChild), nullptr);
    // Handle's node is hidden and disabled. Its child has no mark of its own and is out of sight
    // only because its parent is, which IsHiddenInTree takes into account.
    EXPECT_TRUE(Node(handle)->Disabled());
    EXPECT_TRUE(Tree()->IsHiddenInTree(Node(handleChild)));
    // Icons: the kind's, a class's from the program's lists, and the main camera's above all.
    EXPECT_NE(Tree()->ImageIndex(Node(camera)),
              Tree()->ImageIndex(Node(world->Scene()->Cameras()->Children(0)->Children(0))));
    // Two group nodes of different kinds must not share an icon.
    EXPECT_NE(Tree()->ImageIndex(Kind(enkScene)), Tree()->ImageIndex(Kind(enkEngines)));
    // The program's icons follow the explorer's own 39 (one a kind, then the main camera's).
    const int32_t lightAt = engine->ObjectClassList()->IndexOf("TGLLightSource");
    ASSERT_GE(lightAt, 0);
    EXPECT_EQ(Tree()->ImageIndex(Node(camera->Children(0))), 39 + lightAt);
    const int32_t managerAt = engine->ManagerClassList()->IndexOf("TGLFireFXManager");
    ASSERT_GE(managerAt, 0);
    // Manager icons come after the object icons. The class list keeps an icon number in its object
    // slot, so the cast reads an integer and not a real pointer. With 20 object icons and a stored
    // 3, the index would be 39 + 20 + 3 = 62.
    EXPECT_EQ(Tree()->ImageIndex(Node(manager)),
              39 + ProgramModule()->ImagesForGLObjects->Count() +
                  static_cast<int32_t>(reinterpret_cast<intptr_t>(engine->ManagerClassList()->GetObject(managerAt))));
    EXPECT_EQ(Tree()->ImageIndex(Node(cube)), 39 + engine->ObjectClassList()->IndexOf("TGLCube"));
}

TEST_F(ProjectExplorerTest, AnEmptyLibraryShowsItsCountAndGetsChildrenOnlyAfterARefresh)
{
    explorer->Execute(nullptr, nullptr, "", -1);
    TLazyNode* sounds = Kind(enkSounds);
    EXPECT_EQ(Text(sounds), "Sounds Library (0)");
    EXPECT_FALSE(sounds->HasChildren());
    // The sample is added straight to the library and the explorer is not told, so the node itself
    // is still the old one.
    world->SoundLibrary()->Samples()->Add()->SetName("Ping");
    EXPECT_EQ(Text(sounds), "Sounds Library (1)") << "counted when painted";
    // The notice makes the explorer read the libraries again. The node is then looked up anew, so
    // the test does not depend on the old pointer surviving the rebuild.
    NotifyProjectExplorer(120);
    sounds = Kind(enkSounds);
    EXPECT_TRUE(sounds->HasChildren());
    ASSERT_EQ(Tree()->ChildCount(sounds), 1);
    EXPECT_EQ(Text(sounds->Child(0)), "Ping");
    EXPECT_EQ(sounds->Child(0)->Data.Kind, enkSound);
}

TEST_F(ProjectExplorerTest, TheCommandsFollowTheSelectedNodesKind)
{
    explorer->Execute(nullptr, nullptr, "", -1);
    TGLBaseSceneObject* light = camera->Children(0);
    struct TCase {
        TLazyNode* Node;
        const char* Enabled;
    };
    // The loaded world can be copied but not deleted, and one that is not loaded can be deleted
    // and edited but not copied. Up and Down depend on the siblings: Cube is the first of two and
    // gets Down, Handle is the last and gets Up, and the lone light gets neither. The hidden
    // Handle still counts as Cube's neighbour.
    const TCase cases[] = {
        {Kind(enkProject), "Paste"},
        {Kind(enkWorld), "Copy Paste"},
        {Kind(enkNotLoadedWorld), "Delete Paste Edit"},
        {Kind(enkOptions), ""},
        {Kind(enkEngines), ""},
        {Kind(enkTimeEventsEngine), "Edit"},
        {Kind(enkCadencer), ""},
        {Kind(enkMaterials), "Edit Load Clear AddMat"},
        {Node(world->MaterialLibrary()->Materials()->Items(0)), "Delete AddMat"},
        {Kind(enkBitmapFont), "Copy Paste Edit Load Save"},
        {Kind(enkExtraManagers), "Paste"},
        {Node(manager), "Cut Delete Copy Paste"},
        {Kind(enkCameras), "Paste Target"},
        {Node(camera), "Cut Delete Copy Paste Camera Target View"},
        {Node(light), "Cut Delete Copy Paste Target"},
        {Node(cube), "Cut Delete Copy Paste Down Target"},
        {Node(handle), "Cut Delete Copy Paste Up Target"},
    };
    // The nodes were all looked up before the first selection, so this also relies on selecting
    // not to rebuild the tree.
    for (const TCase& c : cases) {
        ASSERT_NE(c.Node, nullptr) << c.Enabled;
        Select(c.Node);
        EXPECT_EQ(EnabledActions(explorer), std::vector<std::string>{c.Enabled}) << Text(c.Node);
        // Help is enabled for all these kinds, so it is checked here and left out of the list of
        // names.
        EXPECT_TRUE(explorer->ActionObjHelp->Enabled());
    }
}

TEST_F(ProjectExplorerTest, SelectingANodeShowsItsObjectAndSelectsSceneObjectsOnly)
{
    explorer->Execute(nullptr, nullptr, "", -1);
    // The Cameras and Objects roots are scene objects themselves, so selecting their nodes also
    // selects them in the world.
    Select(Kind(enkCameras));
    EXPECT_EQ(world->SelectedObject(), world->Scene()->Cameras());
    ASSERT_NE(explorer->Inspector(), nullptr);
    EXPECT_EQ(dynamic_cast<TFrameInspectorWithEvents*>(explorer->Inspector())->Object(),
              static_cast<TPersistent*>(world->Scene()->Cameras()));
    Select(Kind(enkObjects));
    EXPECT_EQ(world->SelectedObject(), world->Scene()->Objects());
    Select(Kind(enkSoundEngine));
    // The sound engine is no scene object. The world's selection is cleared rather than left on
    // the node chosen before, while the inspector still shows the engine.
    EXPECT_EQ(world->SelectedObject(), nullptr);
    EXPECT_EQ(dynamic_cast<TFrameInspectorWithEvents*>(explorer->Inspector())->Object(),
              static_cast<TPersistent*>(world->SoundEngine()));
    // A group node stands for no object, so the inspector is emptied.
    Select(Kind(enkEngines));
    EXPECT_EQ(dynamic_cast<TFrameInspectorWithEvents*>(explorer->Inspector())->Object(), nullptr);
    // A not-loaded world's node points its wrapper at that world.
    Select(Tree()->GetFirst()->Child(2));
    // The wrapper now carries the world's index, counted from 0. Commands on such a node depend on
    // this number.
    EXPECT_EQ(explorer->NotLoadedWorld()->WorldNumber(), 2);

    explorer->ActionGotoEngines->Execute();
    EXPECT_EQ(Tree()->SelectedNode(), Kind(enkEngines));
    explorer->ActionGotoDevices->Execute();
    EXPECT_EQ(Tree()->SelectedNode(), Kind(enkDevices));
    // SelectObject falls back to the loaded world.
    explorer->SelectObject(static_cast<TObject*>(nullptr));
    EXPECT_EQ(Tree()->SelectedNode(), Kind(enkWorld));
    // Child is below an object that was not opened before, so the search must go down to its level
    // by itself.
    explorer->SelectObject(child);
    EXPECT_EQ(Tree()->SelectedNode(), Node(child));
}

TEST_F(ProjectExplorerTest, DeleteAndEditOnANotLoadedWorldTakeThatWorld)
{
    explorer->Execute(nullptr, nullptr, "", -1);
    TFilesLibrary* images = project->WorldLibrary();
    // The two files that should survive are remembered by pointer. The count alone could not tell
    // which world was removed.
    TxFile* first = images->GetResByIndex(0);
    TxFile* second = images->GetResByIndex(1);
    // The third world, index 2, while the second is the loaded one. A mix-up of the selected and
    // the loaded world would remove the wrong file.
    Select(Tree()->GetFirst()->Child(2));
    explorer->ActionObjDelete->Execute();
    ASSERT_EQ(project->WorldsCount(), 2);
    EXPECT_EQ(images->GetResByIndex(0), first);
    EXPECT_EQ(images->GetResByIndex(1), second);

    // The tree is brought up to date with the two worlds left before a node is picked by position.
    explorer->Execute(nullptr, nullptr, "", -1);
    Select(Tree()->GetFirst()->Child(0));
    // Editing a world that is not loaded switches the project to it, so the current index goes
    // from 1 to 0.
    explorer->ActionObjEdit->Execute();
    EXPECT_EQ(project->CurrentWorld(), 0);
}

// What the main window does when the world's managers change.
struct TManagersNotice : public TObject {
    void Changed(TObject*) { NotifyProjectExplorer(110); }
};

TEST_F(ProjectExplorerTest, ManagersCopyAndPasteThroughTheClipboardAndLibrariesClear)
{
    // A local object that the global hook calls, so the hook must be cleared before the test
    // returns.
    TManagersNotice notice;
    vOnManagersChange = MakeMethod<&TManagersNotice::Changed>(&notice);
    explorer->Execute(nullptr, nullptr, "", -1);
    Select(Node(manager));
    // The copy goes into the clipboard kept by the program settings, not the system's.
    explorer->ActionObjCopy->Execute();
    EXPECT_TRUE(settings->Clipboard()->HasComponent());
    // Pasted on the group node, the copy becomes a second manager of the world. The tree learns of
    // it through the notice installed above.
    Select(Kind(enkExtraManagers));
    explorer->ActionObjPaste->Execute();
    EXPECT_EQ(world->VclsLibraryStore()->ComponentCount(), 2);
    EXPECT_EQ(Text(Kind(enkExtraManagers)), "Extra Managers (2)");
    EXPECT_EQ(Tree()->ChildCount(Kind(enkExtraManagers)), 2);
    // Up and down stay enabled on an extra manager and move nothing.
    Select(Kind(enkExtraManagers)->Child(0));
    EXPECT_TRUE(explorer->ActionObjMoveDown->Enabled());
    explorer->ActionObjMoveDown->Execute();
    EXPECT_EQ(world->VclsLibraryStore()->Components(0), manager);

    TLazyNode* materials = Kind(enkMaterials);
    Select(materials);
    explorer->ActionObjClear->Execute();
    EXPECT_EQ(world->MaterialLibrary()->Materials()->Count(), 0);
    // The same node pointer is used after the clear: the materials node keeps its place and just
    // loses its children.
    EXPECT_EQ(Tree()->SelectedNode(), materials) << "reselected";
    EXPECT_EQ(Text(materials), "Materials Library (0)");
    EXPECT_EQ(Tree()->ChildCount(materials), 0);
    // Works on the node that is still selected, so it also shows that the reselection left the
    // commands usable.
    explorer->ActionObjAddMaterial->Execute();
    EXPECT_EQ(Tree()->ChildCount(Kind(enkMaterials)), 1);
    // The handler would otherwise point at a local that no longer exists once the test has ended.
    vOnManagersChange = TNotifyEvent();
}

TEST_F(ProjectExplorerTest, SettingTheMainCameraRepaintsBothCameras)
{
    world->SceneAddCameraWithLight(false);
    TGLBaseSceneObject* second = world->Scene()->Cameras()->Children(1);
    // Makes the first camera the main one whatever adding the second did, so the command below has
    // something to change.
    world->SetMainCamera(camera);
    explorer->Execute(nullptr, nullptr, "", -1);
    Select(Node(second));
    explorer->ActionObjSetAsCamera->Execute();
    EXPECT_EQ(world->MainCamera(), second);
    // The remark has to move: the selected node gains it, and the old main camera loses it
    // although its node was not the one chosen.
    EXPECT_EQ(Text(Node(second)), second->Name() + "  (is Main Camera)");
    EXPECT_EQ(Text(Node(camera)), camera->Name());
}

TEST_F(ProjectExplorerTest, DragAndDropMovesAnObjectUnderAnotherButNotIntoItself)
{
    explorer->Execute(nullptr, nullptr, "", -1);
    // The tree takes the selected node as the one being dragged, so a selection comes before each
    // group of drag checks.
    Select(Node(cube));
    EXPECT_TRUE(Tree()->CanStartDragFrom(Node(cube)));
    EXPECT_FALSE(Tree()->CanStartDragFrom(Kind(enkObjects))) << "not the selected node";
    EXPECT_FALSE(Tree()->DragOverNode(Node(child))) << "its own child";
    auto* grandchild = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(child);
    grandchild->SetName("Grandchild");
    // The grandchild was added after the tree was filled, so it has no node until the scene part
    // is read again. The cube is then selected once more for the next check.
    explorer->RefreshNodeOfKind(enkScene, false);
    Select(Node(cube));
    EXPECT_FALSE(Tree()->DragOverNode(Node(grandchild))) << "its own grandchild";
    EXPECT_FALSE(Tree()->DragOverNode(Node(cube))) << "itself";
    // An object cannot be dropped on a node that is no part of the scene.
    EXPECT_FALSE(Tree()->DragOverNode(Kind(enkEngines)));
    // The cube's present parent is still accepted as a target.
    EXPECT_TRUE(Tree()->DragOverNode(Kind(enkObjects)));

    Select(Node(child));
    Tree()->DropOnNode(Kind(enkObjects));
    // The dropped object becomes the first child, ahead of Cube and Handle, and is not added at
    // the end.
    EXPECT_EQ(world->Scene()->Objects()->Children(0), child);
    EXPECT_EQ(child->Parent(), world->Scene()->Objects());
    EXPECT_EQ(Tree()->SelectedNode(), Node(child));
    // One level up from before: Project is 0, the world 1, Scene 2, Objects 3, and Child goes from
    // 5 to 4.
    EXPECT_EQ(Tree()->NodeLevel(Node(child)), 4);
}

TEST_F(ProjectExplorerTest, RenamingANodeRenamesItsObjectUnlessTheNameIsTaken)
{
    explorer->Execute(nullptr, nullptr, "", -1);
    EXPECT_FALSE(Tree()->EditNode(Node(cube))) << "the user cannot edit captions";
    // The text set on a node is the bare name. The caption read back adds the target remark, which
    // is never part of the object's name.
    Tree()->SetText(Node(cube), "Box");
    EXPECT_EQ(cube->Name(), "Box");
    EXPECT_EQ(Text(Node(cube)), "Box  (is Main Camera Target)");
    // Emptied here so that a request found below can come from the refused name alone.
    HeadlessUserInterface().Clear();
    // Handle is hidden in the tree, but its name is taken all the same.
    Tree()->SetText(Node(cube), "Handle");
    EXPECT_EQ(cube->Name(), "Box");
    EXPECT_EQ(handle->Name(), "Handle");
    EXPECT_EQ(Text(Node(cube)), "Box  (is Main Camera Target)");
    EXPECT_FALSE(HeadlessUserInterface().Requests().empty()) << "the refusal is shown";
}

TEST_F(ProjectExplorerTest, NoticesWaitForTheWindowAndAFreedObjectIsNeverReached)
{
    // No window has been opened yet, and the notice must pass without effect.
    NotifyProjectExplorer(110);
    explorer->Execute(nullptr, nullptr, "", -1);
    ASSERT_EQ(Tree()->ChildCount(Kind(enkExtraManagers)), 1);
    explorer->Hide();
    // Added while the window is hidden. The closed explorer skips the notice, and the next Execute
    // makes up for it by reading the managers again.
    world->ManagerAdd(new TGLFireFXManager(nullptr));
    NotifyProjectExplorer(110);
    EXPECT_EQ(Tree()->ChildCount(Kind(enkExtraManagers)), 1) << "closed: nothing";
    explorer->Execute(nullptr, nullptr, "", -1);
    EXPECT_EQ(Tree()->ChildCount(Kind(enkExtraManagers)), 2);

    // A script frees a shown and selected object.
    explorer->SelectObject(child);
    // Kept across the deletion to show that the node outlives its object for a while, with an
    // empty object pointer and an empty caption.
    TLazyNode* node = Node(child);
    ASSERT_NE(node, nullptr);
    delete child;
    child = nullptr;
    EXPECT_EQ(node->Data.Object, nullptr);
    EXPECT_EQ(Text(node), "");
    Tree()->GetFirst();
    // The rebuild waits for the message loop, so the tree is not torn down in the middle of the
    // deletion. After this call the old node pointer must not be used, and the cube's node is
    // looked up again.
    Application()->ProcessMessages();
    EXPECT_EQ(Tree()->ChildCount(Node(cube)), 0) << "rebuilt without it";
    for (TLazyNode* n = Tree()->GetFirst(); n != nullptr; n = Tree()->GetNext(n))
        EXPECT_NE(Text(n), "Child");

    // A library item tells nobody when it goes: its node no longer finds it at its place.
    TGLLibMaterial* material = world->MaterialLibrary()->Materials()->Items(0);
    explorer->SelectObject(material);
    TLazyNode* item = Tree()->SelectedNode();
    ASSERT_EQ(Text(item), "Mat1");
    delete material;
    // The node checks that its material is still in the library at its place before handing it
    // out. Mat2 has moved to index 0 by now and must not be mistaken for Mat1.
    EXPECT_EQ(explorer->NodeObject(item), nullptr);
    EXPECT_EQ(dynamic_cast<TFrameInspectorWithEvents*>(explorer->Inspector())->Object(), nullptr)
        << "the inspector lets go of it";
    EXPECT_EQ(Text(item), "");
    // The commands run on a node whose material is gone and must do nothing. Acting on the index
    // alone would delete Mat2, which the count of 1 below rules out.
    explorer->ActionObjDelete->Execute();
    explorer->ActionObjSave->Execute();
    EXPECT_EQ(world->MaterialLibrary()->Materials()->Count(), 1);
    // Here too the stale node is replaced when the messages are processed.
    Application()->ProcessMessages();
    ASSERT_EQ(Tree()->ChildCount(Kind(enkMaterials)), 1);
    EXPECT_EQ(Text(Kind(enkMaterials)->Child(0)), "Mat2");
}

// The explorer in Qt's widgets, in a process of its own (Qt's application stays once made): the view shows the
// tree the explorer's events describe.
class ProjectExplorerOnScreenDeathTest : public ProjectExplorerTest {
protected:
    // Several rounds, because handling one event can post further ones.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    void CheckTheView()
    {
        // The fixture started with the headless set. It is stopped before the Qt set is registered
        // and started, and the explorer is then shown in real widgets.
        StopWidgetSet();
        RegisterWidgetSet(&QtWidgetSet());
        StartWidgetSet();
        explorer->Execute(nullptr, nullptr, "", -1);
        Settle();
        auto* view = dynamic_cast<QTreeView*>(QtWidgetOf(explorer->vTreeView1));
        // ASSERT only leaves this helper. The failure reaches the parent process through the exit
        // code chosen in the death test.
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* model = view->model();
        ASSERT_EQ(model->rowCount(), 1);
        // An index is good until the model changes. It is used here for the rows directly below
        // the project.
        const QModelIndex projectRow = model->index(0, 0);
        EXPECT_EQ(model->data(projectRow).toString(), "Project");
        ASSERT_EQ(model->rowCount(projectRow), 3);
        const QModelIndex worldRow = model->index(1, 0, projectRow);
        EXPECT_EQ(model->data(worldRow).toString(), "World 2  (Loaded)");
        EXPECT_TRUE(view->isExpanded(worldRow));
        // A world that is not loaded has no children, so the view has no arrow to offer for it.
        EXPECT_FALSE(model->hasChildren(model->index(0, 0, projectRow))) << "World 1";
        // Executed again while shown, the loaded world is selected.
        explorer->Execute(nullptr, nullptr, "", -1);
        Settle();
        EXPECT_EQ(model->data(view->currentIndex()).toString(), "World 2  (Loaded)");

        explorer->SelectObject(cube);
        Settle();
        EXPECT_EQ(model->data(view->currentIndex()).toString(), "Cube  (is Main Camera Target)");
        const QModelIndex objectsRow = view->currentIndex().parent();
        EXPECT_EQ(model->data(objectsRow).toString(), "Objects");
        // Row 1 below Objects is Handle. The model still has the row, and the view hides it.
        EXPECT_TRUE(view->isRowHidden(1, objectsRow)) << "the object that is not stored";
        EXPECT_FALSE(model->data(view->currentIndex(), Qt::DecorationRole).isNull()) << "its class icon";
        // The user's selection reaches the world.
        view->setCurrentIndex(model->index(0, 0, view->currentIndex()));
        // The path in reverse: the current row is changed in the view, and the explorer passes the
        // object on to the world.
        EXPECT_EQ(world->SelectedObject(), child);
        // Puts the fixture's own set back in the same order: stop, register, start.
        StopWidgetSet();
        RegisterWidgetSet(&widgets);
        StartWidgetSet();
    }
};

TEST_F(ProjectExplorerOnScreenDeathTest, TheTreeViewShowsTheProjectAndFollowsTheSelection)
{
    // In this style the child process runs the test binary again up to this statement, SetUp
    // included. The Qt application is therefore made in the child, and the parent process stays
    // without one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child leaves through _Exit, which skips destructors and exit handlers. It returns 1 when
    // a check failed, so a failure inside the child fails this expectation.
    EXPECT_EXIT(
        {
            CheckTheView();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The main window as the explorer sees it: what it was asked to dock.
class TDockingHost : public TForm, public IIDEMainWindow {
public:
    TDockingHost() : TForm(nullptr) {}
    void DockForm(TCommonIDEForm* form, int32_t site, bool dock) override
    {
        // Nothing is docked here, the request is just written down, for example as
        // "ProjectExplorer 1 dock".
        docks.push_back(form->Name() + " " + std::to_string(site) + (dock ? " dock" : " float"));
    }
    bool OpenFileByKind(const std::string&, bool) override { return false; }
    TBasicAction* EngineAction(int32_t) override { return nullptr; }
    std::vector<std::string> docks;
};

TEST_F(ProjectExplorerTest, DockingGoesToSiteOneAndBack)
{
    // A local host, so the global must be set back before the test returns.
    TDockingHost host;
    TForm* previous = vHostForm;
    vHostForm = &host;
    // The action toggles. The first run asks for docking and the second undoes it, both for site
    // 1, and the flag and the check mark end where they began.
    explorer->ActionDocking->Execute();
    explorer->ActionDocking->Execute();
    vHostForm = previous;
    EXPECT_EQ(host.docks, (std::vector<std::string>{"ProjectExplorer 1 dock", "ProjectExplorer 1 float"}));
    EXPECT_FALSE(explorer->IsDockingForm());
    EXPECT_FALSE(explorer->ActionDocking->Checked());
}

TEST_F(ProjectExplorerTest, StylesAndSettingsRoundTrip)
{
    // Side by side, the tree's panel is measured by its width. One above the other, it is measured
    // by its height, so the two styles have separate sizes, 361 and 200.
    explorer->SetLeftToRightStyle(true);
    EXPECT_EQ(explorer->PanelForTreeview->Align(), alLeft);
    EXPECT_EQ(explorer->PanelForTreeview->Width(), 361);
    EXPECT_EQ(explorer->Splitter1->Align(), alLeft);
    EXPECT_EQ(explorer->Splitter1->Width(), 3);
    EXPECT_TRUE(explorer->ctLeftToRightStyle->Checked());
    explorer->SetLeftToRightStyle(false);
    EXPECT_EQ(explorer->PanelForTreeview->Align(), alTop);
    EXPECT_EQ(explorer->PanelForTreeview->Height(), 200);
    EXPECT_EQ(explorer->Splitter1->Height(), 3);

    explorer->SetLeftToRightStyle(true);
    // A width other than the style's own 361, so that a restored value can be told from the
    // default.
    explorer->PanelForTreeview->SetWidth(400);
    explorer->ActionDocking->Execute();
    EXPECT_TRUE(explorer->IsDockingForm());
    EXPECT_TRUE(explorer->ActionDocking->Checked());
    TSuperMemINI ini;
    TIDEFormClassRec* rec = FindIDEFormClassRec(TProjectExplorer::StaticClass());
    ASSERT_NE(rec, nullptr);
    explorer->SaveFormSettings(&ini, rec);
    EXPECT_TRUE(ini.ReadBool("ProjectExplorer", "LeftRightStyle", false));
    // The splitter position is the panel's width in this style, which is why the 400 set above is
    // stored.
    EXPECT_EQ(ini.ReadInteger("ProjectExplorer", "SplitterPos", 0), 400);
    EXPECT_TRUE(ini.ReadBool("ProjectExplorer", "IsDockingForm", false));

    // Both settings are turned round before loading. The old values can then come back from the
    // saved settings alone.
    explorer->SetLeftToRightStyle(false);
    explorer->SetDocking(false);
    explorer->LoadFormSettings(&ini, rec);
    EXPECT_TRUE(explorer->LeftToRightStyle());
    EXPECT_TRUE(explorer->IsDockingForm());
    // The style is restored together with the size: setting the style alone would give 361, so the
    // saved position must have the last word.
    EXPECT_EQ(explorer->PanelForTreeview->Width(), 400);
}

} // namespace
} // namespace vx
