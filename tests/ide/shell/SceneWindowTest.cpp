// The scene window and the tools dialog on a live project: world tabs, engine states, the camera text, the frame
// rate, dropped files, the size actions, placement from the settings, and the camera and tool palettes.
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/FVelmaraxSceneWindow.h"
#include "ide/shell/FVelmaraxToolsDialog.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/UnitIDEEngine.h"
#include "ide/shell/UnitIDEEngineForTools.h"

#include "engine/objects/GLObjects.h"
#include "engine/scene/AsyncTimer.h"
#include "engine/scene/GLStage.h"
#include "forms/WidgetSet.h"
#include "kernel/KernelMessages.h"
#include "kernel/ProgramSettings.h"
#include "kernel/SceneModule.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "rtl/Dialogs.h"
#include "support/HeadlessLikeWidgetSet.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace vx {
namespace {

// A main window that records what the two windows ask of it.
class TRecordingMainWindow : public TForm, public IIDEMainWindow {
    VX_CLASS(TRecordingMainWindow, TForm)
public:
    explicit TRecordingMainWindow(TComponent* owner) : TForm(owner) {}
    void DockForm(TCommonIDEForm* form, int32_t site, bool dock) override
    {
        // One line of text per call, such as "dock SceneWindow 0 in" for name, site and direction.
        // Tests compare the whole list, so an extra call or another order fails them too.
        calls.push_back("dock " + form->Name() + " " + std::to_string(site) + (dock ? " in" : " out"));
    }
    bool OpenFileByKind(const std::string& fileName, bool askUnknown) override
    {
        calls.push_back("open " + fileName + (askUnknown ? " ask" : ""));
        // Accepts a file by its name alone, without opening it: /a/picture.bmp is taken and
        // /a/unknown.xyz refused, which gives the drop test both outcomes.
        return fileName.find(".bmp") != std::string::npos;
    }
    TBasicAction* EngineAction(int32_t tag) override
    {
        calls.push_back("engine " + std::to_string(tag));
        // There is no action to hand back, so a click on an engine button leaves just its tag in
        // the list.
        return nullptr;
    }
    std::vector<std::string> calls;
};

class TRecordingCameraEditor : public TCommonIDEForm {
    // Supplies the StaticClass that the camera test registers, through which the form list can
    // make this editor by name.
    VX_CLASS(TRecordingCameraEditor, TCommonIDEForm)
public:
    explicit TRecordingCameraEditor(TComponent* owner) : TCommonIDEForm(owner) {}
    int32_t Execute(TPersistent*, TPersistent*, const std::string&, int32_t) override
    {
        // Counts the calls, so a test can tell that the editor was executed and not merely
        // created.
        ++opened;
        Show();
        return 0;
    }
    int opened = 0;
};

// Receiver for the kernel message hook. It keeps the texts in order of arrival and drops the
// sender and the code; tests clear Lines before the step they check.
struct TLog : public TObject {
    std::vector<std::string> Lines;
    void Received(TComponent*, const std::string& text, int32_t) { Lines.push_back(text); }
};

class SceneWindow : public ::testing::Test {
protected:
    TTempFolder folder{"vx_scene_window"};
    // Owns the program module and the project, which are made with plain new or CreateEx. TearDown
    // frees them through DestroyComponents at a fixed point instead of leaving them to the
    // fixture's destructor.
    TComponent owner{nullptr};
    test::THeadlessLikeWidgetSet widgets;
    TWidgetSet* previousWidgets = nullptr;
    std::unique_ptr<TProgramSettings> settings;
    TRecordingMainWindow* main = nullptr;
    TSceneWindow* scene = nullptr;
    TToolDlg* tools = nullptr;
    TVelmarProject* project = nullptr;
    TWorld* world = nullptr;
    std::unique_ptr<TIDEEngine> engine;
    TLog log;

    void SetUp() override
    {
        // Restarts the shared program variables, so that forms and settings of an earlier test do
        // not carry over. TearDown does the same for the test that follows.
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        previousWidgets = RegisterWidgetSet(&widgets);
        StartWidgetSet();
        HeadlessUserInterface().Clear();
        settings = std::make_unique<TProgramSettings>();
        settings->ProgramFolder = folder.Path().string() + "/";
        settings->SetDefaultFolders();
        new TProgramModule(&owner);
        main = new TRecordingMainWindow(nullptr);
        // The placement test derives its numbers from these bounds: left 100, top 50, width 700.
        main->SetBounds(100, 50, 700, 200);
        vHostForm = main;
        scene = new TSceneWindow(nullptr);
        tools = new TToolDlg(nullptr);
        // The project is given the scene window's viewer, so the scene window has to be made
        // before it.
        project = TVelmarProject::CreateEx(&owner, XVelmarax, scene->SceneViewer());
        vVelmarProject = project;
        world = project->World()->World();
        engine = std::make_unique<TIDEEngine>(project->World()->TimeEventsEngine());
        // Both windows get the same engine, so a tool chosen in the tools dialog can be read back
        // from this engine's tools manager.
        scene->IDEEngine = engine.get();
        tools->IDEEngine = engine.get();
        // Hooked last, so messages sent while the fixture is being built do not reach the log.
        vOnKernelMessage = MakeMethod<&TLog::Received>(&log);
    }
    void TearDown() override
    {
        // The hooks hold pointers to the log and, in the camera test, to the tools dialog, so they
        // are emptied before anything is destroyed.
        vOnKernelMessage = TKernelMessageEvent();
        vOnWorldNavigationTypeChanged = TNotifyEvent();
        // The engine was built on the time events engine of the project's world, so it goes before
        // the owner destroys the project.
        engine.reset();
        vVelmarProject = nullptr;
        vHostForm = nullptr;
        delete tools;
        delete scene;
        delete main;
        TScreen* screen = Screen();
        // Removes IDE forms a test opened by name, such as the camera editor; the fixture's own
        // windows are gone by now. The loop counts down because a deleted form leaves the screen's
        // list, and counting up would then skip the one after it.
        for (int i = screen->CustomFormCount() - 1; i >= 0; --i)
            if (auto* form = dynamic_cast<TCommonIDEForm*>(screen->CustomForms(i))) {
                form->BeforeDestruction();
                delete form;
            }
        owner.DestroyComponents();
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        StopWidgetSet();
        RegisterWidgetSet(previousWidgets);
        HeadlessUserInterface().Clear();
    }
};

TEST_F(SceneWindow, TabsFollowTheProjectAndAPressSwitchesToAnotherWorld)
{
    project->AddNewWorld();
    project->AddNewWorld();
    // Worlds are numbered from zero but shown from one. The project starts with one world and gets
    // two more, so index 1 is the tab "World 2 " and the caption's "world 2 of 3".
    project->SwitchToWorld(1);
    scene->UpdateWorldTabs();
    EXPECT_EQ(scene->Tabs(), (std::vector<std::string>{"World 1 ", "World 2 ", "World 3 "}));
    EXPECT_EQ(scene->TabIndex(), 1);
    EXPECT_EQ(scene->Caption(), "Scene Window: Editing world 2 of 3");

    int changes = 0;
    // An event needs an object and a method, so a local class does the counting. Count points to
    // the test's own variable.
    struct TCounter : TObject {
        int* Count;
        void Changed(TObject*) { ++*Count; }
    } counter;
    counter.Count = &changes;
    vOnWorldBeforeChange = MakeMethod<&TCounter::Changed>(&counter);
    // The window has not been shown, so the buttons are laid out by hand. The presses below are
    // aimed by the buttons' coordinates, which must be set by then.
    scene->TabSet1->ArrangeControls();
    TToolButton* second = scene->TabSet1->Buttons(1);
    // Two pixels inside the button's corner. World 2 is already current, so this press must not
    // raise the event that comes before a change.
    scene->TabSet1MouseDown(scene->TabSet1, mbLeft, {}, second->Left() + 2, second->Top() + 2);
    EXPECT_EQ(changes, 0) << "the world shown already";
    TToolButton* third = scene->TabSet1->Buttons(2);
    scene->TabSet1MouseDown(scene->TabSet1, mbLeft, {}, third->Left() + 2, third->Top() + 2);
    EXPECT_EQ(project->CurrentWorld(), 2);
    // Beside the tabs nothing happens.
    scene->TabSet1MouseDown(scene->TabSet1, mbLeft, {}, third->Left() + third->Width() + 500, third->Top() + 2);
    EXPECT_EQ(project->CurrentWorld(), 2);
    // The hook points at the local counter and TearDown does not empty this one, so it has to be
    // cleared before the test returns.
    vOnWorldBeforeChange = TNotifyEvent();

    // Fewer worlds: fewer tabs.
    project->DeleteWorld(2);
    scene->UpdateWorldTabs();
    EXPECT_EQ(scene->Tabs(), (std::vector<std::string>{"World 1 ", "World 2 "}));
    // The current world was the one deleted. The caption is compared with whatever index the
    // project reports now, so the test does not fix which world takes over.
    EXPECT_EQ(scene->Caption(), "Scene Window: Editing world " + std::to_string(project->CurrentWorld() + 1) + " of 2");
}

TEST_F(SceneWindow, EngineStatesSetTheButtonsAndLog)
{
    struct TRow {
        // Each row names a method and the button it changes by member pointers, so one loop can
        // check all four engines.
        void (TSceneWindow::*Show)(TComponent*, int32_t);
        TToolButton* TSceneWindow::*Button;
        int32_t Code;
        int32_t Image;
        const char* Hint;
        const char* Message;
    };
    // The rows run in order on one window, and the order counts: the last two expect the image 2
    // and the hint that the sound engine's stop row, code 0, left behind.
    const TRow rows[] = {
        {&TSceneWindow::ShowCadencerState, &TSceneWindow::ButtonForCadencer, 1, 4, "Cadencer is Enable and running...",
         "Cadencer Start"},
        {&TSceneWindow::ShowCadencerState, &TSceneWindow::ButtonForCadencer, 0, 0, "Cadencer is NOT Enable",
         "Cadencer Stop"},
        {&TSceneWindow::ShowTimeEventsState, &TSceneWindow::ButtonForTimeEventsEngine, 1, 5,
         "Time Events Engine is Enable", "TimeEvents Engine Start"},
        {&TSceneWindow::ShowPhysicsState, &TSceneWindow::ButtonForPhysics, 1, 7, "Physics Engine is Active",
         "Physics Engine start"},
        {&TSceneWindow::ShowSoundEngineState, &TSceneWindow::ButtonForSoundEngine, 0, 2, "Sound Engine is NOT Enable",
         "Sound Engine Stop"},
        // Mute and pause only log.
        {&TSceneWindow::ShowSoundEngineState, &TSceneWindow::ButtonForSoundEngine, 10, 2, "Sound Engine is NOT Enable",
         "Sound Engine Muted"},
        {&TSceneWindow::ShowSoundEngineState, &TSceneWindow::ButtonForSoundEngine, 16, 2, "Sound Engine is NOT Enable",
         "Sound Engine UnPause"},
    };
    for (const TRow& row : rows) {
        log.Lines.clear();
        (scene->*row.Show)(nullptr, row.Code);
        TToolButton* button = scene->*row.Button;
        EXPECT_EQ(button->ImageIndex(), row.Image) << row.Message;
        EXPECT_EQ(button->Hint(), row.Hint) << row.Message;
        EXPECT_EQ(log.Lines, std::vector<std::string>{row.Message});
    }
    log.Lines.clear();
    // A code with no meaning for the physics state must neither log nor touch the button, which
    // keeps image 7 from its start row above.
    scene->ShowPhysicsState(nullptr, 5);
    EXPECT_TRUE(log.Lines.empty());
    EXPECT_EQ(scene->ButtonForPhysics->ImageIndex(), 7);

    // The buttons open the engines through the main window.
    scene->ButtonForCadencer->Click();
    scene->ButtonforMouseDevice->Click();
    EXPECT_EQ(main->calls, (std::vector<std::string>{"engine 5", "engine 32"}));
}

TEST_F(SceneWindow, StatusPanelsShowCameraAndFrameRate)
{
    // Panel 0 holds the frame rate, panel 1 the selection and panel 2 the main camera. The
    // selection text is there before anything is selected.
    EXPECT_EQ(scene->StatusBar1->Panels()->Items(1)->Text(), "Sel. Obj : None");
    TGLStage* glScene = world->Scene();
    auto* camera = new TGLCamera(glScene);
    camera->SetName("Camera1");
    glScene->Objects()->AddChild(camera);
    scene->SceneViewer()->SetCamera(camera);
    // The camera has no target yet, so its name stands alone; once the cube is its target, the
    // text adds the cube's name in brackets.
    scene->ShowMainCameraText();
    EXPECT_EQ(scene->StatusBar1->Panels()->Items(2)->Text(), "Main Camera: Camera1");
    auto* cube = new TGLCube(glScene);
    cube->SetName("GLCube1");
    glScene->Objects()->AddChild(cube);
    camera->SetTargetObject(cube);
    // Hidden, the buffer event leaves the text; shown, it follows.
    scene->StatusBar1->Panels()->Items(2)->SetText("");
    scene->WorldBufferEvent(nullptr);
    EXPECT_EQ(scene->StatusBar1->Panels()->Items(2)->Text(), "");
    scene->Show();
    scene->WorldBufferEvent(nullptr);
    EXPECT_EQ(scene->StatusBar1->Panels()->Items(2)->Text(), "Main Camera: Camera1 (TargetObject: GLCube1)");
    scene->SceneViewer()->SetCamera(nullptr);
    scene->ShowMainCameraText();
    EXPECT_EQ(scene->StatusBar1->Panels()->Items(2)->Text(), "Scene has NO Main Camera");

    // The handler is called directly, so the test need not wait a second for the timer. The rate
    // depends on the machine, so only its form is checked: digits, a point and one decimal, as in
    // 0.0 FPS.
    scene->AsyncTimer1Timer(nullptr);
    EXPECT_TRUE(std::regex_match(scene->StatusBar1->Panels()->Items(0)->Text(), std::regex(R"(\d+\.\d FPS)")))
        << scene->StatusBar1->Panels()->Items(0)->Text();
    EXPECT_TRUE(scene->AsyncTimer1->Enabled());
    EXPECT_EQ(scene->AsyncTimer1->Interval(), 1000);
}

TEST_F(SceneWindow, DroppedFilesReportOnlyTheAccepted)
{
    // Both files are offered to the main window with the question for unknown kinds allowed. The
    // message then lists those for which OpenFileByKind returned true, each followed by a line
    // feed.
    scene->PJDropFiles1DropFiles({"/a/picture.bmp", "/a/unknown.xyz"});
    EXPECT_EQ(main->calls, (std::vector<std::string>{"open /a/picture.bmp ask", "open /a/unknown.xyz ask"}));
    const std::vector<TDialogRequest> requests = HeadlessUserInterface().Requests();
    // An assertion rather than an expectation, because the next lines index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Text, "Velmarax IDE Load to Current World, the File(s):\r\r/a/picture.bmp\n");
    EXPECT_EQ(requests[0].DlgType, mtInformation);
    // Nothing accepted still shows the box.
    HeadlessUserInterface().Clear();
    scene->PJDropFiles1DropFiles({"/a/unknown.xyz"});
    ASSERT_EQ(HeadlessUserInterface().Requests().size(), 1u);
    EXPECT_EQ(HeadlessUserInterface().Requests()[0].Text, "Velmarax IDE Load to Current World, the File(s):\r\r");
}

TEST_F(SceneWindow, SizeActionsSetTheOuterSize)
{
    const std::pair<int, std::pair<int, int>> sizes[] = {{1, {640, 480}},   {2, {800, 600}},   {3, {1024, 768}},
                                                         {4, {1280, 1024}}, {5, {1600, 1024}}, {6, {1600, 1200}}};
    for (const auto& [tag, size] : sizes) {
        // The array counts from zero and the tags from one, so tag 1 sits at index 0. The tag is
        // what the shared handler uses to choose the size.
        TAction* action = scene->ActionSceneWinSetSize[tag - 1];
        EXPECT_EQ(action->Tag(), tag);
        action->Execute();
        EXPECT_EQ(scene->Width(), size.first) << tag;
        EXPECT_EQ(scene->Height(), size.second) << tag;
    }
    EXPECT_EQ(scene->ActionSceneWinSetSize[2]->Hint(), "Set Scene Window Size to 1024x756");
    EXPECT_EQ(scene->ActionSceneWinSetSize[4]->Hint(), "Set Scene Window Size to1600x1024");
    // Another sender or tag does nothing.
    TAction other(nullptr);
    // The tags end at 6, so 7 matches no size. A null sender must be tolerated too, and the width
    // stays at the 1600 of the last row.
    other.SetTag(7);
    scene->ActionSceneWinSetSize1Execute(&other);
    scene->ActionSceneWinSetSize1Execute(nullptr);
    EXPECT_EQ(scene->Width(), 1600);
}

TEST_F(SceneWindow, SettingsPlaceAndDock)
{
    TSuperMemINI* ini = GetIDEFormsIni();
    TIDEFormClassRec rec;
    rec.Name = "SceneWindow";
    // A stored width of 0 stands for no stored size, so the height of 300 is not used either. The
    // window takes its left edge and width from the main window, a top 140 below the main window's
    // and a height of 400.
    ini->WriteInteger("SceneWindow", "PosW", 0);
    ini->WriteInteger("SceneWindow", "PosH", 300);
    ini->WriteBool("SceneWindow", "IsDockingForm", true);
    scene->LoadFormSettings(ini, &rec);
    EXPECT_EQ(scene->Left(), 100);
    EXPECT_EQ(scene->Top(), 50 + 140);
    EXPECT_EQ(scene->Width(), 700);
    EXPECT_EQ(scene->Height(), 400);
    EXPECT_TRUE(scene->IsDockingForm());
    EXPECT_EQ(main->calls, std::vector<std::string>{"dock SceneWindow 0 in"});
    // Reading back with a default of true makes the check strict: false can only come from a value
    // that SaveFormSettings wrote over the true stored above.
    scene->SetIsDockingForm(false);
    scene->SaveFormSettings(ini, &rec);
    EXPECT_FALSE(ini->ReadBool("SceneWindow", "IsDockingForm", true));

    // The tools dialog: a stored size keeps its place; none goes beside the main window.
    main->calls.clear();
    rec.Name = "ToolDlg";
    rec.IsTool = false;
    // A width of -1 counts as no stored size as well. The dialog then lands 10 to the right of the
    // main window's left edge, 100 + 10, and 170 below its top, 50 + 170.
    ini->WriteInteger("ToolDlg", "PosW", -1);
    tools->LoadFormSettings(ini, &rec);
    EXPECT_EQ(tools->Left(), 110);
    EXPECT_EQ(tools->Top(), 220);
    // The list was cleared above, so it holds just the dialog's own request: site 2, where the
    // scene window used site 0, and out because docking is not set.
    EXPECT_EQ(main->calls, std::vector<std::string>{"dock ToolDlg 2 out"});
    // The action turns docking on, and its check mark has to follow the form's state.
    tools->ActionDocking->Execute();
    EXPECT_TRUE(tools->IsDockingForm());
    EXPECT_TRUE(tools->ActionDocking->Checked());
    tools->Show();
    EXPECT_EQ(tools->Width(), 48);
    EXPECT_EQ(tools->Height(), 300);
    EXPECT_EQ(tools->PanelTop->Height(), 15);
    // The size and the top panel's height depend on docking and are checked after a Show: 48 x 300
    // with a panel of 15 docked, 54 x 240 with 5 undocked. Hiding first makes the second Show a
    // real one.
    tools->Hide();
    tools->SetIsDockingForm(false);
    tools->Show();
    EXPECT_EQ(tools->Width(), 54);
    EXPECT_EQ(tools->Height(), 240);
    EXPECT_EQ(tools->PanelTop->Height(), 5);
}

TEST_F(SceneWindow, CameraModesGoThroughTheWorldHook)
{
    RegisterIDEForm("GLMainCameraEditor", TRecordingCameraEditor::StaticClass(), 0, 0, 0);
    // Connects the world's change event to the dialog, as the fixture does not. TearDown empties
    // it before the dialog is deleted.
    vOnWorldNavigationTypeChanged = MakeMethod<&TToolDlg::WorldNavigationTypeChanged>(tools);
    EXPECT_TRUE(tools->CameraButtonRotAroundObject->Down());
    EXPECT_TRUE(tools->ToolButtonNormal->Down());

    // The around mode comes last because its button is down at the start, so the first row already
    // has to press another one.
    const struct {
        TAction* TToolDlg::*Action;
        TToolButton* TToolDlg::*Button;
        TWorldNavigationType Type;
        const char* Message;
    } rows[] = {
        {&TToolDlg::ActionSetModeCameraFreeWalk, &TToolDlg::CameraButtonFreeWalk, WNTFreeWalk,
         "Set World NavigationType to WNTFreeWalk"},
        {&TToolDlg::ActionSetModeCameraNone, &TToolDlg::CameraButtonNoneMove, WNTNone,
         "Set World NavigationType to  WNTNone"},
        {&TToolDlg::ActionSetModeCameraFreeMove, &TToolDlg::CameraButtonFreeMove, WNTFreeMove,
         "Set World NavigationType to WNTFreeMove"},
        {&TToolDlg::ActionSetModeCameraAround, &TToolDlg::CameraButtonRotAroundObject, WNTTargetObject,
         "Set World NavigationType to WNTTargetObject"},
    };
    for (const auto& row : rows) {
        log.Lines.clear();
        (tools->*row.Action)->Execute();
        EXPECT_EQ(world->WorldNavigationType(), row.Type);
        EXPECT_TRUE((tools->*row.Button)->Down()) << row.Message;
        EXPECT_EQ(log.Lines, std::vector<std::string>{row.Message});
        // The hook alone presses the button of the world's type.
        (row.Type == WNTNone ? tools->CameraButtonFreeWalk : tools->CameraButtonNoneMove)->SetDown(true);
        tools->WorldNavigationTypeChanged(world);
        EXPECT_TRUE((tools->*row.Button)->Down()) << row.Message;
    }
    // The editor was made through the form list and is not deleted here; TearDown's loop over the
    // screen's forms removes it.
    auto* editor = dynamic_cast<TRecordingCameraEditor*>(FindIDEForm("GLMainCameraEditor", nullptr));
    ASSERT_NE(editor, nullptr) << "free walk opens the main camera editor";
    EXPECT_GE(editor->opened, 1);
}

TEST_F(SceneWindow, ToolButtonsSetTheToolAndEscPressesNormal)
{
    // Kinds 1 to 10 follow the order of the actions. Normal, kind 0, comes last so that the
    // presses below start from no special tool.
    const std::pair<TAction * TToolDlg::*, int32_t> rows[] = {
        {&TToolDlg::ActionSetModeMove, 1},        {&TToolDlg::ActionSetModeRotate, 2},
        {&TToolDlg::ActionSetModeScale, 3},       {&TToolDlg::ActionSetModePointTO, 4},
        {&TToolDlg::ActionSetModeEditMesh, 5},    {&TToolDlg::ActionSetModeNewObject, 6},
        {&TToolDlg::ActionSetModeEditTexture, 7}, {&TToolDlg::ActionSetModeEditMaterial, 8},
        {&TToolDlg::ActionSetModeEditEffects, 9}, {&TToolDlg::ActionSetModeEditBehaviours, 10},
        {&TToolDlg::ActionSetModeNormal, 0},
    };
    for (const auto& [action, kind] : rows) {
        (tools->*action)->Execute();
        // The kind is read from the engine's manager, not from the dialog, so the row shows that
        // the choice got through to the engine.
        EXPECT_EQ(engine->ToolsManager()->ToolKind(), kind) << (tools->*action)->Caption();
    }
    EXPECT_EQ(tools->ActionSetModeEditMesh->Caption(), "Object Tool : \"Edit  Mesh\" ");
    // A click has to take the same path as an action: this button gives kind 1, the kind of
    // ActionSetModeMove, and releases the normal button.
    tools->ToolButton5->Click();
    EXPECT_EQ(engine->ToolsManager()->ToolKind(), 1);
    EXPECT_TRUE(tools->ToolButton5->Down());
    EXPECT_FALSE(tools->ToolButtonNormal->Down());
    // 27 is the Esc key. It goes to the tools manager and not to the dialog, so the buttons
    // changing afterwards shows that the dialog follows the manager's state.
    uint16_t key = 27;
    engine->ToolsManager()->WorldKeyDown(nullptr, key, {});
    EXPECT_EQ(engine->ToolsManager()->ToolKind(), 0);
    EXPECT_TRUE(tools->ToolButtonNormal->Down());
    EXPECT_FALSE(tools->ToolButton5->Down());
}

} // namespace
} // namespace vx
