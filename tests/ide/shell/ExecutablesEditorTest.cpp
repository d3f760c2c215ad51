// The "Executable Wizard" on a live project and a stand-in player: its target tree, what each target shows, the
// stored full-screen options, building with an empty name or without the player, the build information reaching
// the built file, and the commands on the file built last.
#include "ide/shell/FVelmaraxExecutablesEditor.h"

#include "engine/window/GLWin32Viewer.h"
#include "engine/window/NDFullScreenMaker.h"
#include "forms/WidgetSet.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "ide/shell/RessourceStore.h"
#include "ide/shell/UnitIDEEngine.h"
#include "ide/shell/UnitIDEForms.h"
#include "kernel/ProgramSettings.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "rtl/Dialogs.h"
#include "rtl/MainLoop.h"
#include "support/BuiltTargets.h"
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

namespace fs = std::filesystem;
using test::FileBytes;
using test::Int32At;

// Stands in for the folder dialog: OnFolder plays the user, and its result tells whether a folder
// was chosen. With no OnFolder set the dialog answers false.
class TAnsweringWidgetSet : public test::THeadlessLikeWidgetSet {
public:
    std::function<bool(std::string&)> OnFolder;
    bool SelectDirectory(const std::string&, const std::string& start, std::string& directory) override
    {
        // The start folder goes in before OnFolder is asked, so a test can read from the same
        // string where the dialog opened and then write its answer over it.
        directory = start;
        return OnFolder ? OnFolder(directory) : false;
    }
};

// Puts a wizard on a real project, engine and settings, with folders below a temporary one. The
// widget set and vIDEEngine are shared by the whole process, so SetUp saves or sets them and
// TearDown puts them back. The viewer and project belong to owner, while the wizard is deleted by
// hand.
class ExecutablesEditorTest : public ::testing::Test {
protected:
    TTempFolder folder{"vx_executables_editor"};
    TComponent owner{nullptr};
    TAnsweringWidgetSet widgets;
    TWidgetSet* previousWidgets = nullptr;
    bool previousStarted = false;
    std::unique_ptr<TProgramSettings> settings;
    std::unique_ptr<TIDEEngine> engine;
    TVelmarProject* project = nullptr;
    TVelmaraxExecutablesEditor* wizard = nullptr;
    fs::path out;
    // These 17 bytes are never run here; they are what a built file has to begin with.
    std::string player = "#!/bin/sh\nexit 0\n";

    void SetUp() override
    {
        // Has to be read before StopWidgetSet, or TearDown could not tell whether to start the
        // earlier widget set again.
        previousStarted = WidgetSetStarted();
        StopWidgetSet();
        previousWidgets = RegisterWidgetSet(&widgets);
        StartWidgetSet();
        HeadlessUserInterface().Clear();
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        RegisterIDEForms();
        fs::create_directories(folder.Path() / "bin");
        out = folder.Path() / "out";
        fs::create_directories(out);
        // The unnamed stream closes at the end of this statement, so the player is complete on
        // disk before its mode is set and before a build reads it.
        std::ofstream(folder.Path() / "bin" / "VelmaraxPlayer", std::ios::binary) << player;
        fs::permissions(folder.Path() / "bin" / "VelmaraxPlayer", fs::perms(0755));
        settings = std::make_unique<TProgramSettings>();
        settings->ProgramFolder = folder.Path().string() + "/";
        settings->SetDefaultFolders();
        // Set after SetDefaultFolders, so that no default takes its place; the wizard shows this
        // folder in cdirectory.
        settings->DirForExecutables = out.string();
        auto* viewer = new TGLStageViewer(&owner);
        viewer->SetVisible(false);
        project = TVelmarProject::CreateEx(&owner, XVelmarax, viewer);
        engine = std::make_unique<TIDEEngine>(project->World()->TimeEventsEngine());
        engine->Project = project;
        vIDEEngine = engine.get();
        // Found by its registered name, which is why RegisterIDEForms runs first. The cast gives
        // null for a missing form or one of another class, and the check below stops the set-up
        // there.
        wizard = dynamic_cast<TVelmaraxExecutablesEditor*>(GetIDEForm("VelmaraxExecutablesEditor", nullptr));
        ASSERT_NE(wizard, nullptr);
        wizard->PlayerFolder = (folder.Path() / "bin").string() + "/";
    }
    void TearDown() override
    {
        // Takes down in reverse: the wizard before the engine, and the engine before the project
        // whose world it was made from. When the check in SetUp has failed, TearDown still runs
        // and wizard is null, which delete accepts.
        delete wizard;
        vIDEEngine = nullptr;
        engine.reset();
        // Done by hand because owner is declared before widgets and would otherwise be destroyed
        // after it; here the project and viewer go while settings and the widget set are still up.
        owner.DestroyComponents();
        settings.reset();
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        StopWidgetSet();
        RegisterWidgetSet(previousWidgets);
        if (previousStarted)
            StartWidgetSet();
        HeadlessUserInterface().Clear();
    }
    // Opens the wizard for kind, runs during while it is up, then closes it.
    void Run(int32_t kind, const std::function<void()>& during)
    {
        // Queued before the form is shown, since ShowIDEForm comes back only after the wizard has
        // closed; the main loop runs this while it is open. A failed ASSERT inside during leaves
        // only that function, so ActionExit still runs and the test does not hang.
        MainLoop().Post([this, during] {
            during();
            wizard->ActionExit->Execute();
        });
        ShowIDEForm("VelmaraxExecutablesEditor", nullptr, nullptr, "", kind);
        EXPECT_FALSE(wizard->Visible());
    }
    std::string Selected() const { return wizard->TreeView11->Text(wizard->TreeView11->SelectedNode()); }
    std::string Status() const { return wizard->StatusBar1->SimpleText(); }
    // True only when all four commands are enabled; a single disabled one makes it false.
    bool FileActionsEnabled() const
    {
        return wizard->ActionRun->Enabled() && wizard->ActionFileDelete->Enabled() &&
               wizard->ActionFileMove->Enabled() && wizard->ActionFileCopy->Enabled();
    }
};

// Opens the wizard once for each kind and compares the whole page, so a value left from the
// previous kind shows up as a difference. The tree must be the same whichever kind it is opened
// for.
TEST_F(ExecutablesEditorTest, ThreeTargetsUnderTheRootAndWhatEachShows)
{
    struct TCase {
        int32_t Kind;
        const char* Node;
        const char* Label;
        const char* Name;
        const char* Status;
        bool FullScreenPage;
        bool SaverBox;
    };
    const TCase cases[] = {
        {0, "Executable", "Execulable file name:", "NoName", "Ready to Build Ms Windows Executable", false, false},
        {1, "ScreenSaver", "ScreenSaver file name:", "NoName", "Ready to Build Ms Windows ScreenSaver", false, true},
        {2, "Presentation", "Presentation file name:", "Presentation", "Ready to Create Ms Windows Presentation", true,
         false},
        // KVAR is never offered: its kind selects the root, which leaves the Executable target's page.
        {3, "For MS Windows", "Execulable file name:", "NoName", "Ready to Build Ms Windows Executable", false, false},
    };
    for (const TCase& tc : cases) {
        std::vector<std::string> tree;
        Run(tc.Kind, [&] {
            TLazyStringTree* view = wizard->TreeView11;
            TLazyNode* root = view->GetFirst();
            tree.push_back(view->Text(root));
            for (TLazyNode* child = view->GetFirstChild(root); child != nullptr; child = view->GetNextSibling(child))
                tree.push_back(view->Text(child));
            // The root has no sibling, so the names gathered above are the whole top of the tree.
            EXPECT_EQ(view->GetNextSibling(root), nullptr);
            EXPECT_EQ(Selected(), tc.Node) << tc.Kind;
            EXPECT_EQ(wizard->cOutFileText->Caption(), tc.Label) << tc.Kind;
            EXPECT_EQ(wizard->ExeNameEdit->Text(), tc.Name) << tc.Kind;
            EXPECT_EQ(Status(), tc.Status) << tc.Kind;
            EXPECT_EQ(wizard->TabSheetFullScreen->TabVisible(), tc.FullScreenPage) << tc.Kind;
            EXPECT_EQ(wizard->CheckBoxSaveToWindows->Visible(), tc.SaverBox) << tc.Kind;
            EXPECT_EQ(wizard->cdirectory->Text(), out.string());
            TBitmap* picture = wizard->Image1->Picture()->Bitmap();
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(picture->Width(), 96);
        });
        EXPECT_EQ(tree, (std::vector<std::string>{"For MS Windows", "Executable", "ScreenSaver", "Presentation"}));
    }
    EXPECT_EQ(wizard->EnabledTargets, 7);
    // The pictures are kept raw, as the builder reads them.
    ASSERT_EQ(wizard->RessourceStore1->Items()->Count(), 3);
    EXPECT_EQ(wizard->RessourceStore1->Items()->Items(0)->Name(), "Image4.bmp");
    EXPECT_EQ(wizard->RessourceStore1->Items()->Items(2)->Name(), "Image3.bmp");
    EXPECT_EQ(wizard->RessourceStore1->Items()->Items(1)->StoreMode(), smStore);
    // A bitmap file starts with the letters BM, so finding them in the stored bytes shows that the
    // picture was not packed.
    EXPECT_EQ(wizard->RessourceStore1->Items()->Items(1)->StoredBytes().substr(0, 2), "BM");
}

// The inspector must hold the project's own store, not a copy, and must hold it only while the
// presentation is selected.
TEST_F(ExecutablesEditorTest, ThePresentationPageShowsTheStoredFullScreenOptions)
{
    TNDFullScreenStore* store = project->FullScreenStore();
    // The two options get opposite values, so a grid showing one value for both rows would fail.
    store->StayOnTop = false;
    store->HideTaskBar = true;
    Run(2, [&] {
        const std::vector<TObject*>& shown = wizard->Inspector->Objects();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], store);
        TELPropertyInspector* grid = wizard->Inspector;
        const int stayOnTop = grid->IndexOfRow("StayOnTop");
        const int hideTaskBar = grid->IndexOfRow("HideTaskBar");
        ASSERT_GE(stayOnTop, 0);
        ASSERT_GE(hideTaskBar, 0);
        EXPECT_EQ(grid->Row(stayOnTop)->ValueText(), "False");
        EXPECT_EQ(grid->Row(hideTaskBar)->ValueText(), "True");
        // Switches targets within the open wizard: leaving the presentation empties the inspector
        // and coming back fills it again. Neither step may write to the store, which is checked
        // once the wizard has closed.
        wizard->TreeView11->SetSelected(wizard->TargetNode(0), true);
        EXPECT_TRUE(wizard->Inspector->Objects().empty()) << "no full-screen options for an executable";
        wizard->TreeView11->SetSelected(wizard->TargetNode(2), true);
        EXPECT_EQ(wizard->Inspector->Objects().size(), 1u);
    });
    EXPECT_FALSE(store->StayOnTop) << "a stored False stays False after switching targets";
    EXPECT_TRUE(store->HideTaskBar);
}

TEST_F(ExecutablesEditorTest, AnEmptyNameBuildsTheKindsDefaultInTheChosenFolder)
{
    for (const test::TBuiltTargetCase& tc : test::cBuiltTargetCases) {
        std::string status;
        bool enabled = false;
        std::string shownName;
        Run(tc.Kind, [&] {
            // Holds on the later passes too, although files from earlier ones are in the out
            // folder: each opening starts without a last built file.
            EXPECT_FALSE(FileActionsEnabled()) << "nothing built yet";
            wizard->ExeNameEdit->SetText("");
            wizard->ActionBuild->Execute();
            status = Status();
            enabled = FileActionsEnabled();
            shownName = wizard->ExeNameEdit->Text();
        });
        const fs::path built = out / tc.Name;
        ASSERT_TRUE(fs::exists(built)) << tc.Name;
        EXPECT_EQ(status, "Build File: " + built.string());
        EXPECT_TRUE(enabled) << tc.Name;
        // The name field gets the default name without its extension. For kind 1 it shows NoName,
        // and adding .scr gives the built file's name.
        EXPECT_EQ(shownName + ExecutableTarget(tc.Kind).Extension, tc.Name);
        const std::string bytes = FileBytes(built);
        // A built file is the player, then the project image, whose last 80 bytes are the trailer.
        // With the 17-byte player it must therefore be longer than 97 bytes, which also keeps the
        // offsets below inside the file.
        ASSERT_GT(bytes.size(), player.size() + 80);
        EXPECT_EQ(bytes.substr(0, player.size()), player);
        EXPECT_EQ(Int32At(bytes, bytes.size() - 80), 31113);
        // The mode lies 68 bytes into the trailer, 12 bytes before the end of the file.
        EXPECT_EQ(Int32At(bytes, bytes.size() - 80 + 68), tc.Mode);
        // The last four bytes hold the image's length without the player: in a file of 1017 bytes
        // they would say 1000.
        EXPECT_EQ(static_cast<size_t>(Int32At(bytes, bytes.size() - 4)), bytes.size() - player.size());
    }
}

TEST_F(ExecutablesEditorTest, WithoutThePlayerAnErrorBoxAndNoFile)
{
    wizard->PlayerFolder = (folder.Path() / "nowhere").string() + "/";
    std::string status;
    // Starts as true, so the check at the end also fails if the wizard never ran the steps.
    bool enabled = true;
    Run(0, [&] {
        wizard->ActionBuild->Execute();
        status = Status();
        enabled = FileActionsEnabled();
    });
    // SetUp cleared the recorded dialogs, so exactly one request means the failed build raised
    // this box and no other.
    const std::vector<TDialogRequest> requests = HeadlessUserInterface().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Text, "File " + (folder.Path() / "nowhere").string() + "/VelmaraxPlayer Not Found");
    EXPECT_EQ(requests[0].DlgType, mtError);
    EXPECT_EQ(requests[0].Buttons, TMsgDlgButtons{mbOK});
    EXPECT_TRUE(fs::is_empty(out));
    // The status keeps its prefix with no path after it, because nothing has been built.
    EXPECT_EQ(status, "Build File: ");
    EXPECT_FALSE(enabled);
}

TEST_F(ExecutablesEditorTest, TheBuildInformationReachesTheBuiltFilesHeader)
{
    // Filled in before the wizard opens, as its fields take their first values from this shared
    // header.
    vProjectFileHeader.Title = "Old title";
    vProjectFileHeader.Author = "Old author";
    vProjectFileHeader.ProjectVersion = 3;
    vProjectFileHeader.Description = "Old";
    std::string shownTitle;
    int32_t shownVersion = 0;
    Run(0, [&] {
        shownTitle = wizard->Edit1->Text();
        shownVersion = wizard->SpinEdit1->Value();
        wizard->Edit1->SetText("The Show");
        wizard->Edit2->SetText("Ann Author");
        wizard->SpinEdit1->SetValue(42);
        // Longer than the header keeps: of the 300 characters, the first 255 are expected back.
        wizard->Memo1->SetText(std::string(300, 'd'));
        wizard->ActionBuild->Execute();
    });
    EXPECT_EQ(shownTitle, "Old title");
    EXPECT_EQ(shownVersion, 3);
    const std::string bytes = FileBytes(out / "NoName.exe");
    const auto length = static_cast<size_t>(Int32At(bytes, bytes.size() - 4));
    ASSERT_LE(length, bytes.size());
    // Emptied so that the values compared below can come only from the built file, not from what
    // the wizard left in the shared header.
    vProjectFileHeader = TProjectFileHeader{};
    auto* reader = TVelmarProject::CreateEx(&owner, XPlayerNP, nullptr);
    reader->ImageStream()->Clear();
    // The image starts its own length before the end of the file, so the player is skipped and
    // parsing can begin at 0.
    reader->ImageStream()->WriteBuffer(bytes.data() + (bytes.size() - length), static_cast<int64_t>(length));
    reader->ParseProjectImage(0);
    EXPECT_EQ(vProjectFileHeader.Title, "The Show");
    EXPECT_EQ(vProjectFileHeader.Author, "Ann Author");
    EXPECT_EQ(vProjectFileHeader.ProjectVersion, 42);
    EXPECT_EQ(vProjectFileHeader.Description, std::string(255, 'd'));
    delete reader;
}

TEST_F(ExecutablesEditorTest, TheLastBuiltFileIsCopiedMovedAndDeleted)
{
    const fs::path other = folder.Path() / "other";
    fs::create_directories(other);
    std::string started;
    // Answers both the copy and the move with the other folder, and notes where each dialog
    // started.
    widgets.OnFolder = [&](std::string& directory) {
        started = directory;
        directory = other.string();
        return true;
    };
    std::vector<std::string> statuses;
    bool enabledAfterDelete = true;
    Run(1, [&] {
        wizard->ActionBuild->Execute();
        wizard->ActionFileCopy->Execute();
        statuses.push_back(Status());
        EXPECT_EQ(started, out.string()) << "the folder dialog starts at the file's folder";
        EXPECT_TRUE(fs::exists(out / "NoName.scr"));
        EXPECT_TRUE(fs::exists(other / "NoName.scr"));
        // The copy is removed so that the file found there after the move can only be the moved
        // one.
        fs::remove(other / "NoName.scr");
        wizard->ActionFileMove->Execute();
        statuses.push_back(Status());
        EXPECT_FALSE(fs::exists(out / "NoName.scr"));
        EXPECT_EQ(wizard->LastBuiltFile(), (other / "NoName.scr").string());
        wizard->ActionFileDelete->Execute();
        statuses.push_back(Status());
        enabledAfterDelete = FileActionsEnabled();
    });
    // Copying leaves the last built file where it was, moving makes the new place its path, and
    // deleting clears the status altogether, prefix included.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Build File: " + (out / "NoName.scr").string(),
                                                  "Build File: " + (other / "NoName.scr").string(), ""}));
    EXPECT_FALSE(fs::exists(other / "NoName.scr"));
    EXPECT_FALSE(enabledAfterDelete);
}

} // namespace
} // namespace vx
