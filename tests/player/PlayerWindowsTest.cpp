// The player's windows on the virtual display: the forms each mode makes, where each window gets its project from,
// captions, keys and the wheel reaching the world, Escape in the presentation, closing, and the two boxes.
#include "player/VelmaraxPlayer.h"
#include "forms/qt/ControlWidgets.h"

#include "forms/WinApi.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/SceneModule.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "player/EVelmaraxFormForPlayer.h"
#include "player/EVelmaraxFormForPres.h"
#include "player/EVelmaraxFormForScr.h"
#include "player/EVelmaraxPlayerAbout.h"
#include "player/EVelmaraxPlayerModule.h"
#include "player/EVelmaraxPlayerProjectInfo.h"
#include "rtl/SysUtilsFiles.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {
namespace {

using TBytes = std::vector<uint8_t>;

// Puts the program name at index 0, so the caller lists only what follows it. SetArguments({})
// therefore means a command line of one entry, not an empty one.
void SetArguments(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "VelmaraxPlayer");
    // The pointers are gathered only after the insert, because the insert moves the strings and
    // would leave earlier c_str() results dangling.
    std::vector<const char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(a.c_str());
    SetProgramArguments(static_cast<int>(argv.size()), argv.data());
}

// Takes the pointer by reference and leaves it null, so freeing the same variable twice is
// harmless. TearDown relies on this for whatever a test has already freed.
template <class T> void Free(T*& component)
{
    if (component == nullptr)
        return;
    // Called by hand while the object is still whole; delete alone comes too late for anything
    // that needs the derived class.
    component->BeforeDestruction();
    delete component;
    component = nullptr;
}

// Gives each test the globals the player's program would set up: both data modules, both boxes, a
// known version and an empty command line. Tests make their windows through Make and close them or
// leave them to TearDown.
class PlayerWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application()->Initialize();
        savedVersion = vProgramVersion;
        vProgramVersion = "3.200";
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // The value is copied at once, since setenv may invalidate the pointer getenv returned.
        // The optional keeps an unset variable apart from an empty one, so TearDown can put back
        // either.
        savedRuntime = runtime != nullptr ? std::optional<std::string>(runtime) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
        // The modules are made before the boxes and freed after them, and the windows tests make
        // later go first of all.
        SceneModule = new TSceneModule(nullptr);
        PlayerModule = new TPlayerModule(nullptr);
        PlayerAbout = new TPlayerAbout(nullptr);
        ProjectInfo = new TProjectInfo(nullptr);
        SetArguments({});
        vRunnerMode = false;
    }
    void TearDown() override
    {
        // Free clears only the loop's copy of the pointer, so the vector still holds dead pointers
        // until clear().
        for (TCustomForm* form : forms)
            Free(form);
        forms.clear();
        // Null already when the test closed its window, since closing frees the project. A test
        // that leaves its last window open needs the delete.
        delete vVelmarProject;
        vVelmarProject = nullptr;
        vHostForm = nullptr;
        Free(ProjectInfo);
        Free(PlayerAbout);
        Free(PlayerModule);
        Free(SceneModule);
        // Without this the next test's window could still be pointed at a runner file of this
        // test's folder, which is about to go.
        SetPlayerExecutableFileName("");
        SetArguments({});
        vRunnerMode = false;
        vProgramVersion = savedVersion;
        vProjectFileHeader.SetDefaults();
        Application()->SetTitle("");
        if (savedRuntime)
            ::setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        // Lets events left over from the destroyed windows run out before the next test makes its
        // own.
        Pump(20);
    }
    // A project file of worlds named W1..Wn, titled "Saved Show", current world current.
    std::string ProjectFile(const std::string& name, int worlds, int current, int32_t mode = 0, bool stayOnTop = true)
    {
        // A throwaway owner for the viewer and the project; it lives only until the file is
        // written.
        TComponent owner(nullptr);
        auto* viewer = new TGLStageViewer(&owner);
        auto* project = TVelmarProject::CreateEx(&owner, XPlayerNP, viewer);
        project->Project()->aTitle = "Saved Show";
        project->Project()->Author = "Ann Author";
        project->Project()->Description = "About   the show";
        project->World()->World()->Information()->WorldName = "W1";
        // World 1 comes with the new project, so the loop starts at 2. AddNewWorld makes the new
        // world current, which is why World() then gives the one to fill. For i = 3 that is "W3"
        // by "Author 3", version 13.
        for (int i = 2; i <= worlds; ++i) {
            project->AddNewWorld();
            TVelmaraxWorldInfo* info = project->World()->World()->Information();
            info->WorldName = "W" + std::to_string(i);
            info->WorldAuthorName = "Author " + std::to_string(i);
            info->WorldVersion = 10 + i;
            info->Description = "World   number " + std::to_string(i);
        }
        // The index counts from 0 while the names count from 1: current = 2 selects W3.
        project->SwitchToWorld(current);
        project->FullScreenStore()->StayOnTop = stayOnTop;
        project->FullScreenStore()->HideTaskBar = true;
        const std::string path = (folder.Path() / name).string();
        // Mode 0 writes a plain project file. Any other mode writes what a built program looks
        // like: foreign bytes first, the project appended behind them.
        if (mode == 0) {
            project->SaveToFile(path);
        } else {
            if (mode == kModeScreenSaver)
                project->SetModeScreenSaver();
            else if (mode == kModePresentation)
                project->SetModePresentation();
            else
                project->SetModeExecutable();
            TFileStream file(path, fmCreate);
            const char player[] = "a player's own bytes";
            // sizeof counts the closing zero, so 21 bytes precede the project. Starting away from
            // offset 0 makes the loader find the project instead of reading from the front.
            file.WriteBuffer(player, sizeof player);
            project->SaveToStream(&file);
        }
        // The project goes by hand while its viewer and owner still exist.
        delete project;
        // The header is a global shared with the player. Resetting it makes sure that a title a
        // test sees later was read from the file and not left over from building it.
        vProjectFileHeader.SetDefaults();
        return path;
    }
    // The form has no owner; the vector keeps it so that TearDown frees it even when an ASSERT
    // leaves the test early. Tests close such a form but must not delete it.
    template <class T> T* Make()
    {
        auto* form = new T(nullptr);
        forms.push_back(form);
        return form;
    }
    // No application loop runs in a test, so events and timers are served here by hand. It runs
    // for the whole time given; with 0 it serves nothing.
    static void Pump(int milliseconds)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            Application()->ProcessMessages();
            QThread::msleep(5);
        }
    }
    // Looks the world up on each call, because each window opens a project of its own and an
    // earlier pointer dies with its window.
    static TWorld* World() { return PlayerLiveWorld(); }

    // The test framework builds a new fixture for each test, so files never carry over. The folder
    // outlives TearDown and with it the windows that use its files.
    TTempFolder folder{"vx_player_windows"};
    std::string savedVersion;
    std::optional<std::string> savedRuntime;
    std::vector<TCustomForm*> forms;
};

TEST_F(PlayerWindows, EachModeSetsItsRunnerFlagAndTitleAndMakesItsFormsInOrder)
{
    // The saver window of mode 1020 reads this. An empty command line would ask for its
    // configuration instead of a run.
    SetArguments({"/s"});
    struct Case {
        int32_t mode;
        std::vector<std::string> forms;
        std::vector<std::string> modules;
    };
    const Case cases[] = {
        {1000, {"TVelmaraxFormForPlayer", "TPlayerAbout", "TProjectInfo"}, {"TSceneModule", "TPlayerModule"}},
        {1010, {"TVelmaraxFormForPlayer", "TPlayerAbout", "TProjectInfo"}, {"TSceneModule", "TPlayerModule"}},
        {1020, {"TVelmaraxFormForScr"}, {"TSceneModule", "TPlayerModule"}},
        {1030, {"TVelmaraxFormForPres", "TPlayerAbout", "TProjectInfo"}, {"TSceneModule", "TPlayerModule"}},
    };
    // The fixture's own boxes and modules stand aside.
    Free(ProjectInfo);
    Free(PlayerAbout);
    Free(PlayerModule);
    Free(SceneModule);
    const std::string title = Application()->Title();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Only what lies beyond these counts was made by the mode under test, in the order it was
        // made.
        const int formsBefore = Screen()->CustomFormCount();
        const int modulesBefore = Screen()->DataModuleCount();
        vRunnerMode = c.mode != 1010; // the opposite of what the runner sets
        Application()->SetTitle("before");
        StartPlayerMode(c.mode);
        // Starting from the opposite value shows who writes the flag: 1000 turns true to false,
        // 1010 turns false to true, and 1020 and 1030 start at true and stay there.
        EXPECT_EQ(vRunnerMode, c.mode != 1000) << "1000 clears it, 1010 sets it, the others leave it";
        EXPECT_EQ(Application()->Title(), c.mode == 1000 ? "Velmarax Player" : "before");
        std::vector<std::string> made;
        for (int i = formsBefore; i < Screen()->CustomFormCount(); ++i)
            made.push_back(Screen()->CustomForms(i)->ClassName());
        EXPECT_EQ(made, c.forms);
        made.clear();
        for (int i = modulesBefore; i < Screen()->DataModuleCount(); ++i)
            made.push_back(Screen()->DataModules(i)->ClassName());
        EXPECT_EQ(made, c.modules);
        ASSERT_NE(Application()->MainForm(), nullptr);
        EXPECT_EQ(Application()->MainForm()->ClassName(), c.forms.front()) << "the first form is the main window";
        // The main window's menu took the module's actions although the module came after it.
        if (auto* menu = dynamic_cast<TPopupMenu*>(Application()->MainForm()->FindComponent("PopupMenu1"))) {
            ASSERT_EQ(menu->Items()->Count(), 10);
            EXPECT_EQ(menu->Items()->Items(0)->Caption(), "Go to Next World");
            EXPECT_EQ(menu->Items()->Items(5)->Caption(), "About Player...");
            EXPECT_EQ(menu->Items()->Items(9)->Caption(), "Close....");
            EXPECT_EQ(menu->Images(), PlayerModule->ImageListForPlayer);
        } else {
            EXPECT_EQ(c.mode, 1020) << "only the screen saver has no menu";
        }
        EXPECT_EQ(PlayerAbout != nullptr, c.mode != 1020);
        // Goes backwards, since a freed form leaves the screen's list and would shift the indexes
        // still to come.
        for (int i = Screen()->CustomFormCount(); i-- > formsBefore;) {
            TCustomForm* form = Screen()->CustomForms(i);
            Free(form);
        }
        // Free above cleared only a local pointer, so the globals still point to freed forms and
        // are reset by hand. The modules are freed through their globals and need no such step.
        VelmaraxFormForPlayer = nullptr;
        VelmaraxFormForPres = nullptr;
        VelmaraxFormForScr = nullptr;
        PlayerAbout = nullptr;
        ProjectInfo = nullptr;
        Free(PlayerModule);
        Free(SceneModule);
    }
    Application()->SetTitle(title);
    SceneModule = new TSceneModule(nullptr);
    PlayerModule = new TPlayerModule(nullptr);
    PlayerAbout = new TPlayerAbout(nullptr);
    ProjectInfo = new TProjectInfo(nullptr);
}

TEST_F(PlayerWindows, ThePlainPlayerOpensAProjectFileNamedOnItsCommandLine)
{
    const std::string project = ProjectFile("demo.VpJ", 2, 1);
    struct Case {
        std::vector<std::string> arguments;
        bool opened;
        std::string caption;
        std::string world;
    };
    // The endings are in mixed and upper case on purpose. The first project was saved with world
    // index 1 current, hence W2. The second file is never written: the argument still counts as
    // opened, but caption and world stay those of an empty player.
    const Case cases[] = {
        {{project}, true, "Velmarax Player :" + project, "W2"},
        {{(folder.Path() / "scene.VWF").string()}, true, "Velmarax Player", ""},
        {{}, false, "Velmarax Player", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        SetArguments(c.arguments);
        auto* form = Make<TVelmaraxFormForPlayer>();
        form->Show();
        ASSERT_NE(vVelmarProject, nullptr);
        EXPECT_EQ(vHostForm, form);
        EXPECT_EQ(form->Caption(), c.caption);
        EXPECT_EQ(World()->Information()->WorldName, c.world);
        EXPECT_EQ(vVelmarProject->Project()->AppType(), XPlayer);
        EXPECT_EQ(vVelmarProject->Viewer(), form->GLStageViewer1);
        EXPECT_EQ(form->OpenProjectFromCommandLine(), c.opened) << "asked again";
        EXPECT_EQ(World()->SelectedObject(), nullptr);
        // Closing frees the project, so the next case starts without one although the closed form
        // itself lives on until TearDown.
        form->Close();
        EXPECT_EQ(vVelmarProject, nullptr);
        EXPECT_FALSE(form->OnKeyDown.Assigned()) << "no handler points into the freed world";
    }
}

TEST_F(PlayerWindows, TheRunnerShowsItsAppendedProjectAndIgnoresItsArguments)
{
    // This file's only world is W1 and the runner's current one is W3, so the world's name tells
    // which of the two was loaded; the title is the same in both.
    const std::string other = ProjectFile("other.vpj", 1, 0);
    SetArguments({other});
    vRunnerMode = true;
    SetPlayerExecutableFileName(ProjectFile("runner", 3, 2, kModeExecutable));
    auto* form = Make<TVelmaraxFormForPlayer>();
    form->Show();
    EXPECT_EQ(World()->Information()->WorldName, "W3");
    EXPECT_EQ(form->Caption(), "Saved Show");
    EXPECT_EQ(Application()->Title(), "Saved Show");
    // The box made in SetUp is changed by the window: a runner names the builder here, while the
    // plain player leaves "Velmarax Player".
    EXPECT_EQ(PlayerAbout->Label1->Caption(), "Build With Velmarax");
    EXPECT_EQ(vVelmarProject->FileName(), "Untitled");
    form->Close();

    // A runner whose trailer locates nothing: an empty world, and still no look at the arguments.
    TBytes bytes(2000, 7);
    const int32_t magic = 31113;
    const int32_t mode = 1010;
    // The trailer is the last 80 bytes, from offset 1920, with the mode 68 bytes further on at
    // 1988. Its other bytes keep the filler: any four of them read as 117901063, far beyond a file
    // of 2000 bytes.
    std::memcpy(bytes.data() + 2000 - 80, &magic, 4);
    std::memcpy(bytes.data() + 2000 - 80 + 68, &mode, 4);
    const std::string empty = (folder.Path() / "empty-runner").string();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // window reads it.
    std::ofstream(empty, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 2000);
    SetPlayerExecutableFileName(empty);
    form = Make<TVelmaraxFormForPlayer>();
    form->Show();
    EXPECT_EQ(vVelmarProject->WorldsCount(), 1);
    EXPECT_EQ(World()->Information()->WorldName, "");
    EXPECT_EQ(vVelmarProject->FileName(), "Untitled");
}

TEST_F(PlayerWindows, KeysAndTheWheelMoveTheCameraAndEscapeClosesOnlyThePresentation)
{
    // StayOnTop is saved as false and HideTaskBar as true. Two different values show that each
    // setting is carried over by itself.
    SetPlayerExecutableFileName(ProjectFile("presentation", 1, 0, kModePresentation, false));
    auto* pres = Make<TVelmaraxFormForPres>();
    pres->Show();
    ASSERT_NE(vVelmarProject, nullptr);
    EXPECT_EQ(vVelmarProject->Project()->AppType(), XPresentation);
    EXPECT_EQ(pres->Caption(), "Saved Show");
    EXPECT_EQ(PlayerAbout->Label1->Caption(), "Build With Velmarax");
    // The project's settings reached the maker.
    EXPECT_FALSE(pres->FullScreenMaker1->StayOnTop);
    EXPECT_TRUE(pres->FullScreenMaker1->HideTaskBar);
    TGLCamera* camera = World()->MainCamera();
    ASSERT_NE(camera, nullptr);
    Pump(50);

    // Each step is compared with the position just before it, so the wheel must move the camera on
    // its own and cannot pass on the key's movement.
    const TVector start = camera->AbsolutePosition();
    QTest::keyClick(QtWidgetOf(pres), Qt::Key_Left);
    const TVector afterKey = camera->AbsolutePosition();
    EXPECT_NE(afterKey, start) << "the key went to the world";
    // An angle delta of 120 is one notch of an ordinary wheel.
    QWheelEvent wheel(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(QtWidgetOf(pres->GLStageViewer1), &wheel);
    EXPECT_NE(camera->AbsolutePosition(), afterKey) << "the wheel went to the world";

    // This frees the project and its world, so the camera pointer taken above must not be used
    // from here on.
    QTest::keyClick(QtWidgetOf(pres), Qt::Key_Escape);
    EXPECT_FALSE(pres->Visible());
    EXPECT_EQ(vVelmarProject, nullptr);

    // In the player window Escape is the world's like any other key.
    auto* player = Make<TVelmaraxFormForPlayer>();
    player->Show();
    TWorld* world = World();
    bool heard = false;
    struct TEscapeEar : TObject {
        bool* Heard;
        // Once set, the flag stays set, whatever other keys arrive afterwards.
        void Down(TObject*, uint16_t& key, TShiftState) { *Heard = *Heard || key == VK_ESCAPE; }
    } ear;
    ear.Heard = &heard;
    vOnWorldKeyDown = MakeMethod<&TEscapeEar::Down>(&ear);
    QTest::keyClick(QtWidgetOf(player), Qt::Key_Escape);
    // The hook is global and the listener is a local object, so it is cleared before the listener
    // goes out of scope.
    vOnWorldKeyDown = {};
    EXPECT_TRUE(heard);
    EXPECT_TRUE(player->Visible());
    // The same world as before the key: the window neither closed nor loaded its project anew.
    EXPECT_EQ(World(), world);
}

TEST_F(PlayerWindows, TheScreenSaverWindowShowsItsProjectAndStopsShowingItWhenAskedToClose)
{
    SetArguments({"/s"});
    SetPlayerExecutableFileName(ProjectFile("saver", 1, 0, kModeScreenSaver));
    auto* scr = Make<TVelmaraxFormForScr>();
    EXPECT_EQ(scr->Caption(), "Velmarax Scr ");
    // The lock is taken while the form is being made, before it is shown.
    EXPECT_TRUE(scr->ScreenSaver1->HoldsInstanceLock());
    EXPECT_EQ(scr->FormStyle(), fsStayOnTop) << "the saver took the form over while it was made";
    scr->Show();
    ASSERT_NE(vVelmarProject, nullptr);
    EXPECT_EQ(vVelmarProject->Project()->AppType(), XScreenSaver);
    EXPECT_EQ(scr->Caption(), "Saved Show");
    EXPECT_EQ(scr->ScreenSaver1->AboutString, "This Screensaver was Created With Tarvenhold Velmarax Project");
    EXPECT_FALSE(scr->OnKeyDown.Data == World()) << "the saver's keys are its own";
    char key = 'x';
    // The handler is called directly, with the form as sender, so no window focus is needed.
    scr->OnKeyPress(scr, key);
    EXPECT_FALSE(scr->GLStageViewer1->Visible());
    // The viewer has let go of the camera, which belongs to the world that closing frees.
    EXPECT_EQ(scr->GLStageViewer1->GetCamera(), nullptr);
    EXPECT_FALSE(scr->Visible());
    EXPECT_EQ(vVelmarProject, nullptr);
}

TEST_F(PlayerWindows, TheInformationBoxDescribesTheProjectOrTheCurrentWorld)
{
    SetArguments({ProjectFile("five.vpj", 5, 2)});
    auto* form = Make<TVelmaraxFormForPlayer>();
    form->Show();
    // No timer is set to end the box here, so a ShowInfo that went modal for a null project would
    // hang the test.
    ProjectInfo->ShowInfo(nullptr, true); // nothing to show: returns at once
    EXPECT_EQ(ProjectInfo->InfoProject(), nullptr);

    struct Case {
        bool currentWorld;
        std::string caption;
        TColor colour;
        std::vector<std::string> lines;
    };
    // World index 2 of five reads as "World 3 of 5". The runs of spaces in both descriptions must
    // come through unchanged.
    const Case cases[] = {
        {false,
         "Project Informations",
         16767449,
         {"", "Build with Velmarax Version: 3.200", "", "Project Name:     Saved Show", "Project Author:   Ann Author",
          "Project Version:  100", "", "................ Project Description ..................", "",
          "About   the show"}},
        {true,
         "Current World Informations",
         14286771,
         {"", "Build with Velmarax Version: 3.200", "", "World 3 of 5", "World Name:     W3",
          "World Author:   Author 3", "World Version:  13", "", "................ World Description ..................",
          "", "World   number 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // Must be set before ShowInfo, which blocks in its modal loop; the timer fires inside that
        // loop and ends it.
        QTimer::singleShot(50, [] { ProjectInfo->SetModalResult(mrOk); });
        ProjectInfo->ShowInfo(vVelmarProject, c.currentWorld);
        EXPECT_EQ(ProjectInfo->Caption(), c.caption);
        EXPECT_EQ(ProjectInfo->RichEdit1->Color(), c.colour);
        std::vector<std::string> lines;
        for (int i = 0; i < ProjectInfo->RichEdit1->Lines()->Count(); ++i)
            lines.push_back(ProjectInfo->RichEdit1->Lines()->Strings(i));
        EXPECT_EQ(lines, c.lines);
    }

    // Long header texts are cut as their short strings were.
    vProjectFileHeader.Title = std::string(200, 'T');
    // The box reads the global header, so changing that is enough. The version is cut to 5
    // characters, "3.200", and the title of 200 to 100.
    vProjectFileHeader.ProgramVersion = "3.200.77";
    QTimer::singleShot(50, [] { ProjectInfo->SetModalResult(mrOk); });
    ProjectInfo->ShowInfo(vVelmarProject, false);
    EXPECT_EQ(ProjectInfo->RichEdit1->Lines()->Strings(1), "Build with Velmarax Version: 3.200");
    EXPECT_EQ(ProjectInfo->RichEdit1->Lines()->Strings(3), "Project Name:     " + std::string(100, 'T'));

    // The box forgets the project it described when the project goes.
    form->Close();
    EXPECT_EQ(ProjectInfo->InfoProject(), nullptr);
    // With no project, filling empties the text instead of reaching for the freed one.
    ProjectInfo->FillInfo();
    EXPECT_EQ(ProjectInfo->RichEdit1->Lines()->Count(), 0);

    QTimer::singleShot(50, [] { PlayerAbout->SetModalResult(mrOk); });
    PlayerAbout->ShowModal();
    EXPECT_EQ(PlayerAbout->Label2->Caption(), "Version 3.200");
    EXPECT_EQ(PlayerAbout->Label1->Caption(), "Velmarax Player");
}

} // namespace
} // namespace vx
