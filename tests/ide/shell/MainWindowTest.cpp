// The IDE's main window on the whole start-up: the windows and hooks it sets up, the command line, the file
// dispatch, the save questions and closing, docking, and the enablement of its actions.
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/FVelmaraxAbout.h"
#include "ide/shell/FVelmaraxKernelDebugger.h"
#include "ide/shell/FVelmaraxMainWin.h"
#include "ide/shell/FVelmaraxSceneWindow.h"
#include "ide/shell/FVelmaraxToolsDialog.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/ProjectExplorer.h"
#include "ide/shell/UnitIDEEngine.h"
#include "ide/shell/UnitIDEEngineForTools.h"

#include "engine/objects/GLObjects.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLStage.h"
#include "forms/FormsDialogs.h"
#include "forms/WidgetSet.h"
#include "kernel/ProgramSettings.h"
#include "kernel/SBaseFilesLibrary.h"
#include "kernel/SBaseTextToSpeechEngine.h"
#include "kernel/SBaseTimeEventsEngine.h"
#include "kernel/SEngineState.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/SceneModule.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/Graphics.h"
#include "support/HeadlessLikeWidgetSet.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Headless widgets whose dialogs are answered by the test's callback; with no callback a dialog
// counts as cancelled.
class TAnsweringWidgetSet : public test::THeadlessLikeWidgetSet {
public:
    std::function<bool(TCommonDialog&)> OnDialog;
    bool ExecuteDialog(TCommonDialog& dialog, uint32_t) override { return OnDialog ? OnDialog(dialog) : false; }
};

// Takes the project explorer's place under its registered name and notes what the main window asks
// of it, so tests can check the requests without building a real tree.
class TExplorerRecorder : public TCommonIDEForm, public IProjectExplorer {
    VX_CLASS(TExplorerRecorder, TCommonIDEForm)
public:
    explicit TExplorerRecorder(TComponent* owner) : TCommonIDEForm(owner) {}
    int32_t Execute(TPersistent*, TPersistent*, const std::string&, int32_t) override
    {
        // The main window's requests arrive through this registered instance, so nothing is
        // recorded until the form has been executed once.
        SetProjectExplorerInstance(this);
        Show();
        return 0;
    }
    void SelectObject(TComponent* component) override { selected.push_back(component); }
    void RefreshNodeOfKind(int32_t) override {}
    TLazyNode* FindNodeOfKind(int32_t kind, bool) override
    {
        kinds.push_back(kind);
        // There is no tree behind the recorder, so it always reports that no node was found;
        // callers have to cope with null.
        return nullptr;
    }
    // Pointers are kept for comparison and never followed, which is why tests may expect parts
    // that were cast to TComponent.
    std::vector<TComponent*> selected;
    std::vector<int32_t> kinds;
};

// An editor window that keeps the numbers of the IDE messages it receives, in order of arrival.
// Registered under an editor's name, it shows which editors are opened and told about a change.
class TNoticeRecorder : public TCommonIDEForm {
    VX_CLASS(TNoticeRecorder, TCommonIDEForm)
public:
    // The form type marks it as an editor, the kind of window the engine notices are meant for.
    explicit TNoticeRecorder(TComponent* owner) : TCommonIDEForm(owner) { SetIDEFormType(CFTEditor); }
    int32_t Execute(TPersistent*, TPersistent*, const std::string&, int32_t) override
    {
        Show();
        return 0;
    }
    void ReceiveIDEMsg(TIDEMSGRec& msg) override { notices.push_back(msg.MsgID); }
    std::vector<int32_t> notices;
};

// Runs the IDE's whole start-up without a display. SetUp prepares just the surroundings; a test
// calls Start itself, may call Stop and Start again, and reads the dialogs and questions that were
// raised. The window pointers are valid between Start and the next Stop.
class MainWindow : public ::testing::Test {
protected:
    TTempFolder folder{"vx_main_window"};
    // Owns the program module and the scene module made in Start; Stop frees them through
    // DestroyComponents, so neither is deleted by name.
    TComponent owner{nullptr};
    TAnsweringWidgetSet widgets;
    TWidgetSet* previousWidgets = nullptr;
    TVelmaraxMainWin* main = nullptr;
    TSceneWindow* scene = nullptr;
    TToolDlg* tools = nullptr;
    std::vector<std::string> dialogs;

    void SetUp() override
    {
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        previousWidgets = RegisterWidgetSet(&widgets);
        StartWidgetSet();
        HeadlessUserInterface().Clear();
        // File dialogs are cancelled by default. Tests that need a file chosen put their own
        // callback here.
        widgets.OnDialog = [this](TCommonDialog& dialog) {
            if (auto* open = dynamic_cast<TOpenDialog*>(&dialog))
                dialogs.push_back(open->Title() + "|" + open->Filter());
            return false;
        };
    }
    void TearDown() override
    {
        // Does nothing if the test has already stopped the IDE. It must run before StopWidgetSet,
        // because the forms still need their widgets to be torn down.
        Stop();
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        StopWidgetSet();
        RegisterWidgetSet(previousWidgets);
        HeadlessUserInterface().Clear();
        // Drops the test's command line, so that a later test does not open its file.
        SetProgramArguments(0, nullptr);
    }
    std::string Path(const std::string& name) const { return (folder.Path() / name).string(); }
    // The program block's objects and the main window's first show; settings live in the temporary folder.
    void Start(const std::vector<std::string>& arguments = {}, const std::function<void()>& beforeShow = {})
    {
        // The first entry is the program's own name, as in a normal argument list, so the test's
        // arguments start at index 1.
        std::vector<const char*> argv{"Velmarax"};
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        SetProgramArguments(static_cast<int>(argv.size()), argv.data());
        main = new TVelmaraxMainWin(nullptr);
        TProgramSettings* settings = GetProgramSettings();
        // The settings are pointed at the temporary folder before the first show, so the start-up
        // does not touch a real user's files.
        settings->ProgramFolder = folder.Path().string() + "/";
        settings->SetDefaultFolders();
        new TProgramModule(&owner);
        SceneModule = new TSceneModule(&owner);
        scene = new TSceneWindow(nullptr);
        tools = new TToolDlg(nullptr);
        // The last chance to change settings: the modules and windows exist by now, but the
        // start-up project is chosen during Show.
        if (beforeShow)
            beforeShow();
        main->Show();
    }
    void Stop()
    {
        // A null main means there is nothing to stop, which lets TearDown call this after a test
        // has done so.
        if (main == nullptr)
            return;
        delete main;
        main = nullptr;
        owner.DestroyComponents();
        // Both objects belonged to owner or the project module and are gone now, so the global
        // pointers are emptied before anything can follow them.
        SceneModule = nullptr;
        vVelmarProject = nullptr;
        delete tools;
        delete scene;
        TScreen* screen = Screen();
        // Goes from the last form to the first, since deleting a form takes it off the screen's
        // list and would shift the ones after it.
        for (int i = screen->CustomFormCount() - 1; i >= 0; --i)
            if (auto* form = dynamic_cast<TCommonIDEForm*>(screen->CustomForms(i))) {
                // Called by hand while the object is still whole; once the destructors run, a
                // derived class's version could no longer be reached.
                form->BeforeDestruction();
                delete form;
            }
        // Reset so that the next Start in the same test does not begin with a changed project and
        // raise a save question.
        vProjectChanged = false;
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
    }
    // Looked up on each call, because opening a project or switching worlds changes which world is
    // current.
    TWorld* World() const { return vVelmarProject->World()->World(); }
    TAction* A(const char* name) const { return main->Action(name); }
    // A project of two worlds saved beside the test.
    std::string SavedProject(const std::string& name)
    {
        // Start leaves one world, so the first file saved this way holds two. That count is how
        // tests recognise the project after it is loaded.
        vVelmarProject->AddNewWorld();
        main->SaveProject(Path(name));
        return Path(name);
    }
    // Holds the requests since the last Clear, so a test that checks for an exact list has to
    // clear first.
    std::vector<std::string> Questions() const
    {
        std::vector<std::string> texts;
        for (const TDialogRequest& request : HeadlessUserInterface().Requests())
            texts.push_back(request.Text);
        return texts;
    }
};

// After a plain start the windows must be registered and linked to one shared engine, the global
// hooks filled and the caption set. The other tests rely on this state.
TEST_F(MainWindow, StartUpSetsWindowsHooksAndCaption)
{
    Start();
    // The three application windows close the list, in this order, each holding its window.
    const int count = GetIDEFormsList()->Count();
    ASSERT_GE(count, 3);
    const char* appWindows[] = {"VelmaraxMainWin", "SceneWindow", "ToolDlg"};
    for (int k = 0; k < 3; ++k) {
        // Counts from the end of the list: with 20 entries the three rows are 17, 18 and 19. The
        // check on count above keeps the index from going negative.
        const TIDEFormClassRec* rec = GetIDEFormsList()->Items(count - 3 + k);
        EXPECT_EQ(rec->Name, appWindows[k]);
        EXPECT_TRUE(rec->IsAppForm) << appWindows[k];
        EXPECT_FALSE(rec->IsTool || rec->PerObject) << appWindows[k];
        ASSERT_NE(rec->Form, nullptr) << appWindows[k];
        EXPECT_EQ(rec->Form->ClassType(), rec->FormClass) << appWindows[k];
    }
    const bool hooks[] = {bool(vOnProjectChange),
                          bool(vOnSceneChange),
                          bool(vOnBeforeDeleteObject),
                          bool(vOnWorldBeforeChange),
                          bool(vOnWorldAfterChange),
                          bool(vOnWorldMouseDown),
                          bool(vOnWorldMouseMove),
                          bool(vOnWorldMouseUp),
                          bool(vOnWorldMouseWheel),
                          bool(vOnWorldKeyDown),
                          bool(vOnWorldKeyPress),
                          bool(vOnWorldPickObject),
                          bool(vOnWorldBufferEvent),
                          bool(vOnSelectedObjChange),
                          bool(vOnObjectChange),
                          bool(vOnMainCameraChange),
                          bool(vOnWorldNavigationTypeChanged),
                          bool(vOnManagersChange),
                          bool(vOnUpDateIDE),
                          bool(vOnEngineStateChange),
                          bool(vOnTimeEventsEngineChange)};
    // A failure names the hook by its place in the array, starting at 0 for vOnProjectChange and
    // ending at 20 for vOnTimeEventsEngineChange.
    for (size_t i = 0; i < std::size(hooks); ++i)
        EXPECT_TRUE(hooks[i]) << "hook " << i;
    EXPECT_EQ(main->Caption(), "Velmarax Version 3.200   Project: " + vVelmarProject->FileName());
    EXPECT_EQ(vVelmarProject->FileName(), "Untitled");
    EXPECT_EQ(vHostForm, main);
    EXPECT_EQ(vProgramVersion, "3.200");
    EXPECT_NE(vIDEEngine, nullptr);
    EXPECT_EQ(scene->IDEEngine, vIDEEngine);
    EXPECT_EQ(tools->IDEEngine, vIDEEngine);
    EXPECT_EQ(GetProgramSettings()->MainWinControlBar, main->MainWinControlBar);
    EXPECT_TRUE(tools->ToolButtonNormal->Down());
    EXPECT_TRUE(tools->CameraButtonRotAroundObject->Down());
    EXPECT_EQ(World()->WorldNavigationType(), WNTTargetObject);
    // The world writes the selected object's text straight into the scene window's second status
    // panel, so both must be the same object.
    EXPECT_EQ(World()->SelectedObjectText, scene->StatusBar1->Panels()->Items(1));
    EXPECT_EQ(scene->Caption(), "Scene Window: Editing world 1 of 1");
    // The start-up dialog is gone.
    for (int i = 0; i < Screen()->CustomFormCount(); ++i)
        EXPECT_EQ(dynamic_cast<TStartUpDialog*>(Screen()->CustomForms(i)), nullptr);
    // The insert menus were filled.
    ASSERT_NE(main->InsertActorFromFile, nullptr);
    EXPECT_GT(main->InsertActorFromFile->Count(), 2);
}

// The first run is there just to make a project file. Each row is then a full restart whose world
// count and name tell which project was opened.
TEST_F(MainWindow, CommandLineAndLastProject)
{
    Start();
    const std::string project = SavedProject("Two.VPJ");
    std::ofstream(Path("notes.xyz")) << "x";
    Stop();
    struct TCase {
        std::vector<std::string> Arguments;
        bool LoadLast;
        int32_t Worlds;
        std::string FileName;
    };
    // A file on the command line takes precedence: the second row stays "Untitled" although
    // loading the last project is on. Without arguments the setting decides between the saved
    // project with 2 worlds and a new one with 1.
    const TCase cases[] = {
        {{project}, true, 2, project},
        {{Path("notes.xyz")}, true, 1, "Untitled"},
        {{}, true, 2, project},
        {{}, false, 1, "Untitled"},
    };
    for (const TCase& c : cases) {
        Start(c.Arguments, [&] {
            // These must be set before the show, which reads them; set afterwards they would
            // matter only to the next start.
            GetProgramSettings()->LoadLastProject = c.LoadLast;
            GetProgramSettings()->LastProjectFile = project;
        });
        EXPECT_EQ(vVelmarProject->WorldsCount(), c.Worlds) << c.Arguments.size() << c.LoadLast;
        EXPECT_EQ(vVelmarProject->FileName(), c.FileName);
        EXPECT_EQ(main->Caption(), "Velmarax Version 3.200   Project: " + c.FileName);
        EXPECT_TRUE(Questions().empty()) << "the command line never asks";
        EXPECT_FALSE(vProjectChanged);
        Stop();
    }
}

// Walks one file of each kind through the dispatcher. The second argument says whether it may ask
// the user, and the return value whether the file was taken.
TEST_F(MainWindow, OpenFileByKindDispatchesAndAsksForUnknownFiles)
{
    Start();
    TBitmap picture;
    picture.SetSize(2, 2);
    picture.SaveToFile(Path("wall.bmp"));
    std::ofstream(Path("tri.obj")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    std::ofstream(Path("notes.xyz")) << "x";
    // Saved before anything is added, so the scene opened later is a file the program itself
    // wrote.
    World()->SceneSaveToFile(Path("scene.gls"));
    TWorld* world = World();
    const int materials = world->MaterialLibrary()->Materials()->Count();
    const int objects = world->Scene()->Objects()->Count();

    // Without asking: the unknown kinds are refused silently.
    EXPECT_FALSE(main->OpenFileByKind(Path("missing.gls"), true));
    EXPECT_FALSE(main->OpenFileByKind(Path("wall.bmp"), false));
    EXPECT_FALSE(main->OpenFileByKind(Path("notes.xyz"), false));
    EXPECT_TRUE(Questions().empty());
    EXPECT_EQ(world->MaterialLibrary()->Materials()->Count(), materials);

    EXPECT_TRUE(main->OpenFileByKind(Path("tri.obj"), false));
    EXPECT_GT(World()->Scene()->Objects()->Count(), objects) << "the model is in the scene";
    // The same picture was refused above with false. With asking allowed it is taken and adds one
    // material to the library.
    EXPECT_TRUE(main->OpenFileByKind(Path("wall.bmp"), true));
    EXPECT_EQ(World()->MaterialLibrary()->Materials()->Count(), materials + 1);
    EXPECT_TRUE(main->OpenFileByKind(Path("scene.gls"), false));
    // The speech engine's file, with the editor registered.
    RegisterIDEForm("SpeechEngineEditor", TNoticeRecorder::StaticClass(), 0, 0, 0);
    TxTextToSpeechEngine* speech = World()->TextToSpeechEngine();
    const int32_t volume = speech->Volume();
    // Picks a volume that surely differs from the current one: 60 if it is 50, otherwise 50. It is
    // read back after setting, so the check compares with what the engine really kept.
    speech->SetVolume(volume == 50 ? 60 : 50);
    const int32_t saved = speech->Volume();
    speech->SaveToFile(Path("voice.vte"));
    // The old volume is put back, so that the saved value can come only from loading the file.
    speech->SetVolume(volume);
    EXPECT_TRUE(main->OpenFileByKind(Path("voice.vte"), false));
    EXPECT_EQ(speech->Volume(), saved);
    EXPECT_TRUE(IsIDEFormVisible("SpeechEngineEditor", nullptr));

    HeadlessUserInterface().Clear();
    // The answer is queued ahead, because the question is asked and answered inside the call
    // below.
    HeadlessUserInterface().QueueAnswer(mrNo);
    EXPECT_FALSE(main->OpenFileByKind(Path("notes.xyz"), true));
    ASSERT_EQ(Questions().size(), 1u);
    EXPECT_EQ(Questions()[0], "File : " + Path("notes.xyz") +
                                  "\r\ris NOT Velmarax Supported File Format\rAnyway..\rLoad This File to Files "
                                  "Library ?");
    // No leaves the files library empty; the Yes that follows adds the file under its bare name,
    // without the folder.
    EXPECT_EQ(World()->FilesLibrary()->Files()->Count(), 0);
    HeadlessUserInterface().QueueAnswer(mrYes);
    EXPECT_TRUE(main->OpenFileByKind(Path("notes.xyz"), true));
    ASSERT_EQ(World()->FilesLibrary()->Files()->Count(), 1);
    EXPECT_EQ(World()->FilesLibrary()->Files()->Items(0)->Name(), "notes.xyz");

    // A project dropped after a change asks first; Cancel keeps the open project.
    const std::string project = SavedProject("Two.VPJ");
    vVelmarProject->AddNewWorld();
    // With the open project under another name, a save could not overwrite Two.VPJ, which has to
    // keep its two worlds for the load below.
    vVelmarProject->SetFileName(Path("Other.VPJ"));
    vProjectChanged = true;
    HeadlessUserInterface().Clear();
    HeadlessUserInterface().QueueAnswer(mrCancel);
    EXPECT_FALSE(main->OpenFileByKind(project, true));
    // Still three worlds, the two that were saved and the one added since; a load would have
    // brought the count back to 2.
    EXPECT_EQ(vVelmarProject->WorldsCount(), 3);
    EXPECT_EQ(Questions(), std::vector<std::string>{"Project has Changed... \rSave to file before next action?"});
    HeadlessUserInterface().QueueAnswer(mrNo);
    // Leaves the normal tool first, so that the checks after loading show the project's opening
    // brings it back.
    tools->ToolButton5->Click();
    EXPECT_TRUE(main->OpenFileByKind(project, true));
    EXPECT_EQ(vVelmarProject->WorldsCount(), 2);
    EXPECT_EQ(main->Caption(), "Velmarax Version 3.200   Project: " + project);
    EXPECT_TRUE(tools->ToolButtonNormal->Down());
    EXPECT_EQ(vIDEEngine->ToolsManager()->ToolKind(), 0);
    EXPECT_FALSE(vProjectChanged);
}

// The result tells the caller whether it may go on. Kind 0 words the question for closing the
// program, kind 1 for another action, and an unchanged project passes without a question.
TEST_F(MainWindow, AskSaveProjectAnswers)
{
    Start();
    EXPECT_TRUE(main->AskSaveProject(0));
    EXPECT_TRUE(main->AskSaveProject(1));
    EXPECT_TRUE(Questions().empty());
    vProjectChanged = true;
    struct TCase {
        int32_t Kind;
        int32_t Answer;
        bool Result;
        const char* Text;
        TMsgDlgType Type;
    };
    const TCase cases[] = {
        // Yes on the unnamed project opens save-as, which is cancelled: the caller must not go on.
        {1, mrYes, false, "Project has Changed... \rSave to file before next action?", mtInformation},
        {0, mrNo, true, "Project has Changed... \rSave Project to file, before close Velmarax?", mtConfirmation},
        {0, mrCancel, false, "Project has Changed... \rSave Project to file, before close Velmarax?", mtConfirmation},
    };
    for (const TCase& c : cases) {
        HeadlessUserInterface().Clear();
        HeadlessUserInterface().QueueAnswer(c.Answer);
        // The project stays marked as changed through all rows, since neither a cancelled save nor
        // an answer of No clears the mark. Otherwise a later row would raise no question.
        EXPECT_EQ(main->AskSaveProject(c.Kind), c.Result) << c.Text;
        ASSERT_EQ(HeadlessUserInterface().Requests().size(), 1u);
        EXPECT_EQ(HeadlessUserInterface().Requests()[0].Text, c.Text);
        EXPECT_EQ(HeadlessUserInterface().Requests()[0].DlgType, c.Type);
        EXPECT_TRUE(HeadlessUserInterface().Requests()[0].Buttons.Contains(mbCancel));
    }
    // Kind 2 goes on although the project is still marked as changed and no answer is queued.
    EXPECT_TRUE(main->AskSaveProject(2));
    // Yes on a named project saves it and goes on.
    vVelmarProject->SetFileName(Path("Named.VPJ"));
    HeadlessUserInterface().QueueAnswer(mrYes);
    EXPECT_TRUE(main->AskSaveProject(1));
    EXPECT_TRUE(FileExists(Path("Named.VPJ")));
    EXPECT_FALSE(vProjectChanged);
}

// Closes twice: a cancelled close must leave the hooks and the settings file as they were, and an
// accepted one must release the engine hooks and write the settings.
TEST_F(MainWindow, ClosingAsksAndCancelKeepsTheIDERunning)
{
    Start();
    const std::string settingsFile = GetProgramSettings()->SettingsFile;
    // Removed first, so that whether the file exists afterwards shows if the close wrote it.
    std::filesystem::remove(settingsFile);
    // An object change broadcasts, which marks the project changed.
    vOnObjectChange(nullptr, World()->Scene()->Objects());
    EXPECT_TRUE(vProjectChanged);
    HeadlessUserInterface().QueueAnswer(mrCancel);
    // Starts as true, so a false afterwards is the handler's own refusal.
    bool canClose = true;
    main->FormCloseQuery(main, canClose);
    EXPECT_FALSE(canClose);
    EXPECT_EQ(Questions(), std::vector<std::string>{"Project has Changed... \rSave Project to file, before close "
                                                    "Velmarax?"});
    EXPECT_TRUE(bool(vOnEngineStateChange));
    EXPECT_TRUE(bool(vOnTimeEventsEngineChange));
    EXPECT_FALSE(FileExists(settingsFile));

    // Loading the last project on start with an unnamed project asks for a name; No forgets it.
    GetProgramSettings()->LoadLastProject = true;
    HeadlessUserInterface().Clear();
    // Two answers for two questions: the first is about the unnamed project that should be loaded
    // on the next start, the second about saving the changes.
    HeadlessUserInterface().QueueAnswer(mrNo);
    HeadlessUserInterface().QueueAnswer(mrNo);
    // canClose goes in as false from the refused close, so the handler has to set it to true
    // itself.
    main->FormCloseQuery(main, canClose);
    EXPECT_TRUE(canClose);
    ASSERT_EQ(Questions().size(), 2u);
    EXPECT_EQ(Questions()[0], "You have select to load last Project on Velmarax Start.\rLast Project has NOT saved "
                              "\rSave to file before close Velmarax?");
    EXPECT_EQ(GetProgramSettings()->LastProjectFile, "");
    EXPECT_FALSE(bool(vOnEngineStateChange));
    EXPECT_FALSE(bool(vOnTimeEventsEngineChange));
    EXPECT_TRUE(FileExists(settingsFile));
}

// Site 1 is the main window's right side and site 3 the scene window's bottom. Each has a splitter
// that is made on first use and afterwards shown or hidden.
TEST_F(MainWindow, DockingSitesAndSplitters)
{
    Start();
    // Set below the smallest size for docking: taking in the scene window has to raise 500 x 300
    // to 640 x 480.
    main->SetHeight(300);
    main->SetWidth(500);
    scene->SetIsDockingForm(true);
    EXPECT_EQ(main->Height(), 480);
    EXPECT_EQ(main->Width(), 640);
    EXPECT_EQ(scene->Parent(), main);
    EXPECT_EQ(scene->Align(), alClient);
    EXPECT_EQ(scene->BorderStyle(), bsNone);
    // The main window handles keys just while the scene window is docked in it; undocking below
    // takes the handler off again.
    EXPECT_TRUE(bool(main->OnKeyDown));
    scene->SetIsDockingForm(false);
    EXPECT_EQ(scene->Parent(), nullptr);
    EXPECT_EQ(scene->BorderStyle(), bsSizeToolWin);
    EXPECT_FALSE(bool(main->OnKeyDown));
    EXPECT_TRUE(scene->Visible());

    RegisterIDEForm("ProjectExplorer", TExplorerRecorder::StaticClass(), 0, 0, 0);
    TCommonIDEForm* explorer = GetIDEForm("ProjectExplorer", nullptr);
    // The second round docks at both sites again, to show that the splitters are reused and not
    // made anew.
    for (int round = 0; round < 2; ++round) {
        main->DockForm(explorer, 1, true);
        EXPECT_EQ(explorer->Parent(), main);
        EXPECT_EQ(explorer->Align(), alRight);
        main->DockForm(explorer, 3, true);
        EXPECT_EQ(explorer->Parent(), scene);
    }
    TSplitter* right = main->RightSplitter();
    TSplitter* bottom = main->BottomSplitter();
    ASSERT_NE(right, nullptr);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(right->Parent(), main);
    EXPECT_EQ(bottom->Parent(), scene);
    EXPECT_EQ(right->Color(), TColor(0x0080FFBF));
    EXPECT_TRUE(right->Beveled());
    EXPECT_TRUE(bottom->Visible());
    int splitters = 0;
    // Looks at the main window's direct children, so the bottom splitter, which sits in the scene
    // window, is not counted.
    for (int i = 0; i < main->ControlCount(); ++i)
        splitters += dynamic_cast<TSplitter*>(main->Controls(i)) != nullptr;
    EXPECT_EQ(splitters, 1) << "made once";
    // False undocks: the form loses its parent, gets a border again and stays on top, and the
    // splitter of its site is hidden.
    main->DockForm(explorer, 3, false);
    EXPECT_FALSE(bottom->Visible());
    EXPECT_EQ(explorer->Parent(), nullptr);
    EXPECT_EQ(explorer->BorderStyle(), bsSizeToolWin);
    EXPECT_EQ(explorer->FormStyle(), fsStayOnTop);
    // Hides the splitter alone. The explorer is already floating, so its own state does not matter
    // here.
    main->HideDockSplitter(explorer, 1);
    EXPECT_FALSE(right->Visible());

    tools->SetIsDockingForm(true);
    EXPECT_EQ(tools->Parent(), main);
    EXPECT_EQ(tools->Align(), alLeft);
    tools->SetIsDockingForm(false);
    EXPECT_EQ(tools->BorderStyle(), bsToolWindow);
}

// The view menu's dock items toggle the window's own docking, so that its flag, its check mark and the menu's
// check mark follow where the window is, and the window's own action undocks it again.
TEST_F(MainWindow, ViewMenuDockItemsGoThroughTheWindowsDocking)
{
    Start();
    struct TCase {
        int32_t Tag;
        const char* Name;
        TClass FormClass;
        TWinControl* Host;
        // The docking flag and action are declared in the window classes and not in
        // TCommonIDEForm, so each row brings functions that cast to the right one.
        std::function<bool(TCommonIDEForm*)> Docking;
        std::function<TAction*(TCommonIDEForm*)> DockingAction;
    };
    const TCase cases[] = {
        {103, "ProjectExplorer", TProjectExplorer::StaticClass(), main,
         [](TCommonIDEForm* f) { return dynamic_cast<TProjectExplorer*>(f)->IsDockingForm(); },
         [](TCommonIDEForm* f) { return dynamic_cast<TProjectExplorer*>(f)->ActionDocking; }},
        {104, "VelmaraxKernelDebugger", TVelmaraxKernelDebugger::StaticClass(), scene,
         [](TCommonIDEForm* f) { return dynamic_cast<TCommonKernelDebugger*>(f)->IsDockingForm(); },
         [](TCommonIDEForm* f) { return dynamic_cast<TCommonKernelDebugger*>(f)->ActionDocking; }},
    };
    for (const TCase& tc : cases) {
        RegisterIDEForm(tc.Name, tc.FormClass, 0, 0, 0);
        ASSERT_NE(main->MenuItemOfTag(tc.Tag), nullptr) << tc.Tag;
        // The window does not exist yet: this single click makes it, docks it in its host and sets
        // its flag.
        main->MenuItemOfTag(tc.Tag)->Click();
        TCommonIDEForm* form = FindIDEForm(tc.Name, nullptr);
        ASSERT_NE(form, nullptr) << tc.Name << " is made by the menu item";
        EXPECT_EQ(form->Parent(), tc.Host) << tc.Name;
        EXPECT_TRUE(tc.Docking(form)) << tc.Name;
        EXPECT_TRUE(tc.DockingAction(form)->Checked()) << tc.Name;
        // The check marks of the view menu are brought up to date when the menu itself, tag 90, is
        // clicked, so that has to happen before they are read.
        main->MenuItemOfTag(90)->Click();
        EXPECT_TRUE(main->MenuItemOfTag(tc.Tag)->Checked()) << tc.Name;

        tc.DockingAction(form)->Execute();
        EXPECT_EQ(form->Parent(), nullptr) << tc.Name << ": the window's own action undocks it";
        EXPECT_FALSE(tc.Docking(form)) << tc.Name;

        // The menu's check mark is still set from before, as tag 90 was not clicked since the
        // undocking. The click docks nevertheless, so the item goes by the window's own flag and
        // not by its mark.
        main->MenuItemOfTag(tc.Tag)->Click();
        EXPECT_EQ(form->Parent(), tc.Host) << tc.Name;
        main->MenuItemOfTag(tc.Tag)->Click();
        EXPECT_EQ(form->Parent(), nullptr) << tc.Name;
        EXPECT_FALSE(tc.Docking(form)) << tc.Name;
        EXPECT_FALSE(tc.DockingAction(form)->Checked()) << tc.Name;
        main->MenuItemOfTag(90)->Click();
        EXPECT_FALSE(main->MenuItemOfTag(tc.Tag)->Checked()) << tc.Name;
    }
}

// Moves through selection, camera, worlds and player file in turn, checking after each change that
// the actions which depend on it are switched on or off.
TEST_F(MainWindow, ActionEnablementFollowsSelectionCameraAndWorlds)
{
    Start();
    TWorld* world = World();
    // No selection: the world's menu and only paste-like actions.
    world->SetSelectedObject(nullptr);
    EXPECT_EQ(scene->SceneViewer()->PopupMenu(), main->PopupMenuForWorld);
    EXPECT_FALSE(A("ActionSelObject_Explore")->Enabled());
    EXPECT_FALSE(A("ActionSelObject_Delete")->Enabled());
    auto* cube = new TGLCube(world->Scene());
    cube->SetName("GLCube1");
    world->Scene()->Objects()->AddChild(cube);
    world->SetSelectedObject(cube);
    EXPECT_EQ(scene->SceneViewer()->PopupMenu(), main->PopupMenuForSelObject);
    // The expected values come from the world's own properties for a cube, so the rows check the
    // link between property and action and not a fixed list.
    const TSceneObjectProperties props = world->SelectedObjectProperties();
    const std::pair<const char*, TSceneObjectProperty> rows[] = {
        {"ActionSelObject_EditPosition", sopPosition},         {"ActionSelObject_EditMaterial", sopMaterial},
        {"ActionSelObject_SetAsMainCamera", sopIsCamera},      {"ActionSelObject_SetAsTarget", sopIsCameraTarget},
        {"ActionSelObject_EditStructure", sopCanEditStucture}, {"ActionSelObject_SaveMeshToFile", sopCanMeshSave},
    };
    for (const auto& [name, property] : rows)
        EXPECT_EQ(A(name)->Enabled(), props.Contains(property)) << name;
    EXPECT_TRUE(A("ActionSelObject_Explore")->Enabled());
    EXPECT_TRUE(A("ActionSelObject_Delete")->Enabled());
    EXPECT_TRUE(A("ActionSelObject_Copy")->Enabled());

    // The camera actions.
    scene->SceneViewer()->SetCamera(nullptr);
    // The hook is called by hand after each change to the viewer's camera, to make the main window
    // work out its camera actions again.
    vOnMainCameraChange(nullptr);
    EXPECT_FALSE(A("ActionCameraScalePlus")->Enabled());
    EXPECT_FALSE(A("ActionCameraDistancePlus")->Enabled());
    auto* camera = new TGLCamera(world->Scene());
    world->Scene()->Cameras()->AddChild(camera);
    scene->SceneViewer()->SetCamera(camera);
    vOnMainCameraChange(nullptr);
    EXPECT_TRUE(A("ActionCameraScalePlus")->Enabled());
    EXPECT_TRUE(A("ActionCameraExlpore")->Enabled());
    // Scaling needs just a camera, but distance is measured to a target, so these actions stay off
    // until the camera is given one.
    EXPECT_FALSE(A("ActionCameraDistancePlus")->Enabled());
    camera->SetTargetObject(cube);
    vOnMainCameraChange(nullptr);
    EXPECT_TRUE(A("ActionCameraDistanceMinus")->Enabled());
    camera->SetSceneScale(1);
    // 1 is the lower limit: minus leaves it at 1, plus makes it 2, and the next minus returns it
    // to 1.
    A("ActionCameraScaleMinus")->Execute();
    EXPECT_EQ(camera->SceneScale(), 1.0f);
    A("ActionCameraScalePlus")->Execute();
    EXPECT_EQ(camera->SceneScale(), 2.0f);
    A("ActionCameraScaleMinus")->Execute();
    EXPECT_EQ(camera->SceneScale(), 1.0f);
    scene->SceneViewer()->SetCamera(nullptr);

    // One world: the warning, nothing deleted, drop-downs off.
    HeadlessUserInterface().Clear();
    A("ActionWorldDeleteCurrent")->Execute();
    EXPECT_EQ(vVelmarProject->WorldsCount(), 1);
    EXPECT_EQ(Questions(),
              std::vector<std::string>{"Velmarax Project must have at least one World...\rIDE, Cancel \"Delete world\" "
                                       "Command.."});
    EXPECT_FALSE(main->ToolButtonDeleteWorld->Enabled());
    EXPECT_FALSE(main->ToolButtonGotoWorld->Enabled());
    EXPECT_FALSE(A("ActionWorldGotoPrevious")->Enabled());
    EXPECT_FALSE(A("ActionWorldGotoNext")->Enabled());
    A("ActionWorldNew")->Execute();
    A("ActionWorldNew")->Execute();
    // World indexes start at 0, so with three worlds 1 is the middle one, where both previous and
    // next are possible.
    vVelmarProject->SwitchToWorld(1);
    EXPECT_TRUE(main->ToolButtonDeleteWorld->Enabled());
    EXPECT_TRUE(A("ActionWorldGotoPrevious")->Enabled());
    EXPECT_TRUE(A("ActionWorldGotoNext")->Enabled());
    TMenuItem* gotoItems = main->PopupMenuForGotoWorld->Items();
    ASSERT_EQ(gotoItems->Count(), 3);
    // Captions count from 1 and tags from 0: the item with tag 2 reads "Go to World 3" and
    // switches to index 2.
    EXPECT_EQ(gotoItems->Items(2)->Caption(), "Go to World 3");
    EXPECT_EQ(gotoItems->Items(2)->Tag(), 2);
    EXPECT_EQ(main->PopupMenuForDeleteWorld->Items()->Items(0)->Caption(), "Delete World 1");
    gotoItems->Items(2)->Click();
    EXPECT_EQ(vVelmarProject->CurrentWorld(), 2);
    EXPECT_FALSE(A("ActionWorldGotoNext")->Enabled());
    EXPECT_EQ(scene->Caption(), "Scene Window: Editing world 3 of 3");
    A("ActionWorldGotoPrevious")->Execute();
    EXPECT_EQ(vVelmarProject->CurrentWorld(), 1);

    // The build actions need the player beside the program.
    main->UpdateBuilderActions();
    EXPECT_FALSE(A("ActionFileBuilderForExecutable")->Enabled());
    // The content does not matter, the file just has to exist in the program folder. The actions
    // do not notice it until UpdateBuilderActions runs again.
    std::ofstream(Path("VelmaraxPlayer")) << "x";
    main->UpdateBuilderActions();
    EXPECT_TRUE(A("ActionFileBuilderForPresentation")->Enabled());
}

TEST_F(MainWindow, ProjectDialogsAndOpenOptions)
{
    Start();
    // Save on the unnamed project goes to save-as.
    A("ActionFileSaveProject")->Execute();
    std::vector<std::string> saves;
    // Replaces the callback with one that notes the filter and the offered name and then cancels,
    // so the project stays unnamed.
    widgets.OnDialog = [&](TCommonDialog& dialog) {
        if (auto* save = dynamic_cast<TSaveDialog*>(&dialog))
            saves.push_back(save->Filter() + "|" + save->FileName());
        return false;
    };
    A("ActionFileSaveProject")->Execute();
    EXPECT_EQ(saves, std::vector<std::string>{"Velmarax Project File (*.VPJ)|*.VPJ|Untitled"});

    const std::string project = SavedProject("Two.VPJ");
    // Emptied first, so that the two worlds counted at the end must have come from the file.
    vVelmarProject->Clear();
    std::vector<std::string> titles;
    widgets.OnDialog = [&](TCommonDialog& dialog) {
        auto* open = dynamic_cast<TOpenDialog*>(&dialog);
        titles.push_back(open->Title());
        open->SetFileName(project);
        return true;
    };
    A("ActionFileOpenPrjNoTime")->Execute();
    EXPECT_EQ(A("ActionFileOpenPrjNoTime")->Tag(), 2);
    EXPECT_EQ(titles, std::vector<std::string>{"Open Project file"});
    // The open dialog is shared by the program, so the title set for this one use has to be put
    // back afterwards.
    EXPECT_EQ(ProgramModule()->GenOpenDialog1->Title(), "Open");
    EXPECT_EQ(vVelmarProject->WorldsCount(), 2);
    EXPECT_EQ(main->Caption(), "Velmarax Version 3.200   Project: " + project);
}

TEST_F(MainWindow, EngineHandlersAndExplorerTags)
{
    Start();
    TWorld* world = World();
    world->Cadencer()->SetEnabled(true);
    // The hook is called directly, as the cadencer would on a change of state; the action's check
    // mark and the scene window's button must follow.
    vOnEngineStateChange(world->Cadencer(), 1);
    EXPECT_TRUE(A("ActionCadencerEnableDisable")->Checked());
    EXPECT_EQ(scene->ButtonForCadencer->ImageIndex(), 4);
    // Sound codes 45, 46 and 50 tell the editors about the sources.
    RegisterIDEForm("SoundEditor", TNoticeRecorder::StaticClass(), 0, 0, 0);
    ShowIDEForm("SoundEditor", nullptr, nullptr, "", -1);
    auto* editor = dynamic_cast<TNoticeRecorder*>(FindIDEForm("SoundEditor", nullptr));
    // 12 is not one of the codes passed on, so three calls leave two notices with number 1070.
    for (int32_t code : {45, 12, 50})
        vOnEngineStateChange(reinterpret_cast<TComponent*>(world->SoundEngine()), code);
    EXPECT_EQ(editor->notices, (std::vector<int32_t>{1070, 1070}));
    // Another sender changes nothing.
    vOnEngineStateChange(world->Scene(), 0);
    EXPECT_EQ(scene->ButtonForCadencer->ImageIndex(), 4);

    RegisterIDEForm("ProjectExplorer", TExplorerRecorder::StaticClass(), 0, 0, 0);
    ShowIDEForm("ProjectExplorer", nullptr, nullptr, "", -1);
    auto* explorer = dynamic_cast<TExplorerRecorder*>(FindIDEForm("ProjectExplorer", nullptr));
    const std::pair<int32_t, TComponent*> tags[] = {
        {5, world->Cadencer()},
        {2, world->MaterialLibrary()},
        {28, reinterpret_cast<TComponent*>(world->PhysicsEngine())},
        {25, reinterpret_cast<TComponent*>(vVelmarProject->World()->ScriptEngine())}};
    for (const auto& [tag, part] : tags) {
        // Emptied for each tag, so that the single entry checked below belongs to this action and
        // not to an earlier one.
        explorer->selected.clear();
        main->EngineAction(tag)->Execute();
        ASSERT_EQ(explorer->selected.size(), 1u) << tag;
        EXPECT_EQ(explorer->selected[0], part) << tag;
    }
    explorer->selected.clear();
    // This tag has an action, and the general button has a handler, but neither selects a part in
    // the explorer. Tag 1 has no action at all.
    main->EngineAction(16)->Execute();
    main->GeneralEnginesExploreClick(nullptr);
    EXPECT_TRUE(explorer->selected.empty());
    EXPECT_EQ(main->EngineAction(1), nullptr);

    // The menu tags.
    explorer->kinds.clear();
    ASSERT_NE(main->MenuItemOfTag(1001), nullptr);
    EXPECT_EQ(main->MenuItemOfTag(1001)->Caption(), "Project Information");
    main->MenuItemOfTag(1001)->Click();
    main->MenuItemOfTag(1002)->Click();
    // The two menu items ask the explorer for kinds 3 and 10, in the order they were clicked.
    EXPECT_EQ(explorer->kinds, (std::vector<int32_t>{3, 10}));
    main->MenuItemOfTag(96)->Click();
    EXPECT_FALSE(main->ToolBarForMainCamera->Visible());
    // Clicking the menu refreshes its marks: 96 loses its mark because its tool bar was just
    // hidden, while 97 keeps its own.
    main->MenuItemOfTag(90)->Click();
    EXPECT_FALSE(main->MenuItemOfTag(96)->Checked());
    EXPECT_TRUE(main->MenuItemOfTag(97)->Checked());
    main->MenuItemOfTag(101)->Click();
    EXPECT_TRUE(scene->IsDockingForm());
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST_F(MainWindow, PlacementWithoutSizeAndTheAboutBox)
{
    Start();
    TSuperMemINI* ini = GetIDEFormsIni();
    TIDEFormClassRec rec;
    rec.Name = "VelmaraxMainWin";
    // A stored size of zero means there is no usable placement, so the window has to work out its
    // own.
    ini->WriteInteger("VelmaraxMainWin", "PosW", 0);
    ini->WriteInteger("VelmaraxMainWin", "PosH", 0);
    main->SetBorderStyle(bsSizeable);
    // Centred from the size the window had, then 590 x 135 and 135 above the centre.
    // A window without a size of its own keeps none after the base placement.
    main->SetBounds(0, 0, 0, 0);
    // The position is worked out from the old size of 0 and the new size is set afterwards. On a
    // 1024 x 768 screen Left is 512 and Top is 384 - 135 = 249; a width of 200 beforehand would
    // have given 412.
    main->LoadFormSettings(ini, &rec);
    EXPECT_EQ(main->Width(), 590);
    EXPECT_EQ(main->Height(), 135);
    EXPECT_EQ(main->Left(), Screen()->Width() / 2);
    EXPECT_EQ(main->Top(), Screen()->Height() / 2 - 135);

    // Lives on the stack without an owner, so it is freed once, at the end of the test.
    TAbout about(nullptr);
    EXPECT_EQ(about.LabelVersion->Caption(), "Version:3.200");
    EXPECT_EQ(about.ButtonExit->Caption(), "Exit");
    // The box is not shown modally here, so the click just has to leave mrOk as the result.
    about.ButtonExit->Click();
    EXPECT_EQ(about.ModalResult(), mrOk);
}

} // namespace
} // namespace vx
