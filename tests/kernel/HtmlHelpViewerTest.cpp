// Help through the help manager: the HTML-Help viewer with a stand-in opener on PATH and the call hook, the
// selector among several viewers, the warning without an opener, and the settings' help entry points.
#include "kernel/HtmlHelpViewer.h"

#include "forms/Forms.h"
#include "kernel/ProgramSettings.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtilsFiles.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

// Drives help requests through the application and the help system and checks what reaches the
// viewers. The fixture puts a shell script called xdg-open on a private PATH and installs a call
// hook, so a served request leaves two traces: an entry in calls and a line that another process
// appends to a text file. Recording viewers, registered beside the HTML viewer or in its place,
// log what they are asked in Shown. A test that needs another PATH sets it before
// InitializeHtmlHelpViewer, and the teardown undoes the shared state of viewer, hook, help file
// and dialog requests.
struct THelpCall {
    std::string Address;
    uint32_t Command;
    uintptr_t Data;
    // The keyword of a display-index call, read while the call lasts.
    std::string Keyword;
};

// A viewer that records what it is asked to show; what it takes is set by the test.
class TRecordingViewer : public ICustomHelpViewer, public IExtendedHelpViewer {
public:
    explicit TRecordingViewer(std::string name) : name_(std::move(name)) {}
    std::string GetViewerName() override { return name_; }
    // TakesKeywords governs this answer and the one about the table of contents. With it off, the
    // viewer still accepts topics and contexts.
    int32_t UnderstandsKeyword(const std::string&) override { return TakesKeywords ? 1 : 0; }
    TStringList* GetHelpStrings(const std::string& helpString) override
    {
        // The list is new on each call and no pointer to it is kept here, so freeing it falls to
        // the caller.
        auto* list = new TStringList();
        list->Add(name_ + ": " + helpString);
        return list;
    }
    bool CanShowTableOfContents() override { return TakesKeywords; }
    void ShowTableOfContents() override { Shown.push_back("contents"); }
    void ShowHelp(const std::string& helpString) override { Shown.push_back("keyword " + helpString); }
    // The number given here is what Unregister hands to Release, and the selector test compares it
    // with the HTML viewer's ID.
    void NotifyID(int32_t viewerID) override { ID = viewerID; }
    void SoftShutDown() override {}
    // Dropping the pointer keeps a later Unregister from calling Release through it, and makes
    // File return an empty string.
    void ShutDown() override { Manager = nullptr; }
    bool UnderstandsTopic(const std::string&) override { return true; }
    // The help file is read at the moment of the call, so the entry also records which file was
    // current when the topic was asked for.
    void DisplayTopic(const std::string& topic) override { Shown.push_back("topic " + topic + " in " + File()); }
    bool UnderstandsContext(int32_t, const std::string&) override { return true; }
    void DisplayHelpByContext(int32_t contextID, const std::string& helpFileName) override
    {
        Shown.push_back("context " + std::to_string(contextID) + " in " + helpFileName);
    }

    // Nothing else in this class gives Manager a value other than null, so Unregister and File
    // have an effect only after this call.
    void Register() { RegisterViewer(this, Manager); }
    // The class has no destructor that does this, so a test with a viewer on the stack calls it
    // before the scope ends. A second call does nothing, because the pointer is null by then.
    void Unregister()
    {
        if (Manager != nullptr)
            Manager->Release(ID);
        Manager = nullptr;
    }
    std::string File() const { return Manager != nullptr ? Manager->GetHelpFile() : std::string(); }

    bool TakesKeywords = true;
    int32_t ID = 0;
    IHelpManager* Manager = nullptr;
    std::vector<std::string> Shown;

private:
    std::string name_;
};

class HtmlHelpViewerTest : public ::testing::Test {
protected:
    HtmlHelpViewerTest() : folder("HtmlHelpViewerTest"), path("PATH", nullptr)
    {
        std::filesystem::create_directories(folder.Path() / "bin");
        // A folder with no opener in it, which the warning test uses as its whole PATH.
        std::filesystem::create_directories(folder.Path() / "empty");
        opened = (folder.Path() / "opened.txt").string();
        const std::string opener = (folder.Path() / "bin" / "xdg-open").string();
        // The script appends, so the lines of several requests add up; called with the two
        // arguments a and b it writes "2:a". It needs nothing from PATH itself, as the shell is
        // named in full and echo is built in. The stream is a temporary, so the file is closed
        // before anyone runs it.
        std::ofstream(opener) << "#!/bin/sh\necho \"$#:$1\" >> '" << opened << "'\n";
        ::chmod(opener.c_str(), 0755);
        helpFile = (folder.Path() / "x.chm").string();
        // A few bytes are enough: the file has to exist, but the script only records its name and
        // never opens it.
        std::ofstream(helpFile) << "ITSF";
        // PATH is replaced, not extended, so an opener installed on the machine cannot be found in
        // place of the script.
        path.Set((folder.Path() / "bin").c_str());
        HeadlessUserInterface().Clear();
        SetHtmlHelpCallHook([this](HWND, const std::string& address, uint32_t command, uintptr_t data) {
            // For an index call the data is a pointer to the keyword, which is copied into a
            // string here. For other commands it may be a plain number, such as the context 12100,
            // and must not be read as a pointer.
            calls.push_back(
                {address, command, data, command == HH_DISPLAY_INDEX ? reinterpret_cast<const char*>(data) : ""});
        });
    }
    ~HtmlHelpViewerTest() override
    {
        FinalizeHtmlHelpViewer();
        // The hook captures this fixture and writes to calls, so it is replaced by an empty one
        // here, before the members are destroyed.
        SetHtmlHelpCallHook({});
        Application()->SetHelpFile("");
        HeadlessUserInterface().Clear();
    }

    // The opener's lines once the expected number has come (each "<argument count>:<first argument>").
    std::vector<std::string> OpenedLines(size_t expected)
    {
        std::vector<std::string> lines;
        // The opener is a separate process, so its lines may come late. The file is read afresh on
        // each of up to 500 rounds with 10 ms between them, about five seconds in all. On a
        // timeout the lines found so far are returned, and the caller's comparison fails.
        for (int i = 0; i < 500 && lines.size() < expected; ++i) {
            lines.clear();
            std::ifstream in(opened);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() < expected)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }

    // Being declared first, the folder is constructed before the other members and destroyed after
    // them.
    TTempFolder folder;
    TScopedEnvironment path;
    std::string opened;
    std::string helpFile;
    std::vector<THelpCall> calls;
};

TEST_F(HtmlHelpViewerTest, ATopicOpensTheHelpFileWithTheAddressOfTheTopic)
{
    InitializeHtmlHelpViewer();
    ASSERT_TRUE(HtmlHelpLibraryLoaded());
    ASSERT_NE(HtmlHelpViewer(), nullptr);
    EXPECT_TRUE(HeadlessUserInterface().Requests().empty());
    EXPECT_EQ(WinHelpTester() != nullptr, true);

    Application()->SetHelpFile(helpFile);
    ASSERT_TRUE(Application()->HelpJump("page.htm"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Address, helpFile + " ::/page.htm");
    EXPECT_EQ(calls[0].Command, HH_DISPLAY_TOPIC);
    // The opener gets the file alone, as its only argument.
    EXPECT_EQ(OpenedLines(1), std::vector<std::string>{"1:" + helpFile});

    // Each of these three requests must add exactly one call, at indexes 1 to 3 behind the topic's
    // index 0.
    ASSERT_TRUE(Application()->HelpContext(12100));
    ASSERT_TRUE(Application()->HelpKeyword("TGLCube"));
    ASSERT_TRUE(GetHelpSystem()->ShowTableOfContents());
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].Address, helpFile);
    EXPECT_EQ(calls[1].Command, HH_HELP_CONTEXT);
    EXPECT_EQ(calls[1].Data, 12100u);
    EXPECT_EQ(calls[2].Command, HH_DISPLAY_INDEX);
    EXPECT_EQ(calls[2].Keyword, "TGLCube");
    EXPECT_EQ(calls[3].Command, HH_DISPLAY_TOC);
    // The topic's line is still in the file, so the three new requests bring the count to four.
    EXPECT_EQ(OpenedLines(4).size(), 4u);

    // Closing opens nothing.
    HtmlHelpViewer()->SoftShutDown();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[4].Command, HH_CLOSE_ALL);
    EXPECT_EQ(calls[4].Address, "");
}

TEST_F(HtmlHelpViewerTest, AMissingHelpFileMakesEveryRequestDoNothing)
{
    InitializeHtmlHelpViewer();
    Application()->SetHelpFile((folder.Path() / "missing.chm").string());
    // True means that a viewer accepted the request, not that help appeared: the calls stay empty
    // although all four requests succeed.
    EXPECT_TRUE(GetHelpSystem()->ShowTableOfContents());
    EXPECT_TRUE(Application()->HelpKeyword("word"));
    EXPECT_TRUE(Application()->HelpJump("page.htm"));
    EXPECT_TRUE(Application()->HelpContext(10000));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(HtmlHelpViewer()->ResolveHelpFile(""), "");
    // A name given wins over the application's file.
    EXPECT_EQ(HtmlHelpViewer()->ResolveHelpFile(helpFile), helpFile);
    // A line from the opener would be written by another process, so an immediate check could pass
    // too early. The script creates the file on its first run, hence its absence means that it
    // never ran.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(std::filesystem::exists(opened));
}

TEST_F(HtmlHelpViewerTest, TheViewerAnswersAsTheTableSaysAndTheTesterRefusesEverything)
{
    InitializeHtmlHelpViewer();
    THtmlHelpViewer& viewer = *HtmlHelpViewer();
    EXPECT_EQ(viewer.GetViewerName(), "HtmlHelp");
    EXPECT_EQ(viewer.UnderstandsKeyword("anything"), 1);
    std::unique_ptr<TStringList> strings(viewer.GetHelpStrings("TGLCube"));
    ASSERT_EQ(strings->Count(), 1);
    EXPECT_EQ(strings->Strings(0), "HtmlHelp: TGLCube");
    EXPECT_TRUE(viewer.CanShowTableOfContents());
    EXPECT_TRUE(viewer.UnderstandsTopic("t"));
    EXPECT_TRUE(viewer.UnderstandsContext(5, ""));
    EXPECT_FALSE(viewer.CallWinHelp(0, helpFile, 1, 0));
    EXPECT_FALSE(GetHelpSystem()->Hook(0, helpFile, 1, 0));

    IWinHelpTester* tester = WinHelpTester();
    ASSERT_NE(tester, nullptr);
    EXPECT_FALSE(tester->CanShowALink("a", helpFile));
    EXPECT_FALSE(tester->CanShowTopic("t", helpFile));
    EXPECT_FALSE(tester->CanShowContext(1, helpFile));
    EXPECT_EQ(tester->GetHelpPath(), "");
    EXPECT_EQ(tester->GetDefaultHelpFile(), "");

    // The shut-down withdraws the viewer, the tester and the selector.
    const int32_t before = HelpViewerCount();
    FinalizeHtmlHelpViewer();
    // The earlier count included the HTML viewer, so exactly one registration must have gone.
    EXPECT_EQ(HelpViewerCount(), before - 1);
    EXPECT_EQ(WinHelpTester(), nullptr);
    EXPECT_EQ(HtmlHelpViewer(), nullptr);
    EXPECT_FALSE(HtmlHelpLibraryLoaded());
}

TEST_F(HtmlHelpViewerTest, WithAnotherViewerRegisteredTheSelectorPicksTheHtmlViewer)
{
    // One recorder registers before the HTML viewer and one after it, so that a choice of simply
    // the first or the last viewer would fail the test.
    TRecordingViewer winHelp("WinHelp");
    winHelp.Register();
    InitializeHtmlHelpViewer();
    TRecordingViewer after("Other");
    after.Register();
    Application()->SetHelpFile(helpFile);

    ASSERT_TRUE(Application()->HelpKeyword("TGLCube"));
    ASSERT_TRUE(GetHelpSystem()->ShowTableOfContents());
    EXPECT_TRUE(winHelp.Shown.empty());
    EXPECT_TRUE(after.Shown.empty());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Command, HH_DISPLAY_INDEX);
    EXPECT_EQ(calls[0].Keyword, "TGLCube");
    EXPECT_EQ(calls[1].Command, HH_DISPLAY_TOC);

    THtmlHelpSelector selector;
    // The list is left empty, which shows that the selector's answer does not come from its lines.
    TStringList lines;
    // Viewer IDs count from 1 and the selector answers with an index from 0: an ID of 2 gives the
    // answer 1.
    EXPECT_EQ(selector.SelectKeyword(&lines), HtmlHelpViewer()->ViewerID() - 1);
    EXPECT_EQ(selector.TableOfContents(&lines), HtmlHelpViewer()->ViewerID() - 1);
    EXPECT_EQ(after.ID, HtmlHelpViewer()->ViewerID() + 1);

    // Without the HTML viewer the selector's choice names no viewer that takes the request: refused.
    FinalizeHtmlHelpViewer();
    // This selector lives on the stack, so it has to be withdrawn again before the test ends.
    GetHelpSystem()->AssignHelpSelector(&selector);
    EXPECT_FALSE(Application()->HelpKeyword("TGLCube"));
    GetHelpSystem()->AssignHelpSelector(nullptr);
    // Without a selector the first that takes it serves.
    EXPECT_TRUE(Application()->HelpKeyword("TGLCube"));
    EXPECT_EQ(winHelp.Shown, std::vector<std::string>{"keyword TGLCube"});
    winHelp.Unregister();
    after.Unregister();
}

TEST_F(HtmlHelpViewerTest, WithoutTheOpenerTheWarningComesOnceAndNoViewerIsRegistered)
{
    path.Set((folder.Path() / "empty").c_str());
    const int32_t before = HelpViewerCount();
    InitializeHtmlHelpViewer();
    // The second call is what tests that the warning is not repeated: the requests must still
    // number one.
    InitializeHtmlHelpViewer();
    EXPECT_FALSE(HtmlHelpLibraryLoaded());
    EXPECT_EQ(HtmlHelpViewer(), nullptr);
    EXPECT_EQ(HelpViewerCount(), before);
    const std::vector<TDialogRequest> requests = HeadlessUserInterface().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Kind, TDialogKind::MessageBox);
    EXPECT_EQ(requests[0].Caption, "Warning!");
    EXPECT_EQ(requests[0].Text,
              "Unable to view HTML help (*.chm). Update windows help system. Get new \"HHCTRL.OCX\" library.");
    EXPECT_EQ(requests[0].Flags, MB_ICONWARNING);
    Application()->SetHelpFile(helpFile);
    // With no viewer at all the jump is refused, unlike the case of a missing help file, where a
    // registered viewer accepts it.
    EXPECT_FALSE(Application()->HelpJump("page.htm"));
    EXPECT_TRUE(calls.empty());
}

TEST_F(HtmlHelpViewerTest, ShowHelpAsksTheCodesContextInTheProgramsHelpFile)
{
    // The HTML viewer is never initialized in this test, so the context requests go to the
    // recorder.
    TRecordingViewer recorder("Recorder");
    recorder.Register();
    const std::string chm = ChangeFileExt(Application()->ExeName(), ".chm");
    // Codes -101 to -107 have contexts of their own and the rest give 1. The neighbours -100 and
    // -108 test both ends of the range, and 12100 shows that a context number passed as a code is
    // not taken over.
    const std::pair<int32_t, int32_t> table[] = {{-101, 10000}, {-102, 11000}, {-103, 12000}, {-104, 12100},
                                                 {-105, 12050}, {-106, 15000}, {-107, 10033}, {0, 1},
                                                 {-100, 1},     {-108, 1},     {12100, 1}};
    {
        TProgramSettings settings;
        for (const auto& [code, context] : table) {
            recorder.Shown.clear();
            settings.ShowHelp(code);
            EXPECT_EQ(recorder.Shown, std::vector<std::string>{"context " + std::to_string(context) + " in " + chm})
                << code;
        }
        EXPECT_EQ(Application()->HelpFile(), chm);
    }
    recorder.Unregister();
}

TEST_F(HtmlHelpViewerTest, ShowAPIHelpFallsBackToTheUnitListWhenNoViewerTakesTheKeyword)
{
    TRecordingViewer recorder("Recorder");
    recorder.Register();
    TProgramSettings settings;
    // The name is appended with no separator between, so ProgramFolder has to end in one.
    const std::string api = settings.ProgramFolder + "VelmaraxAPI.Chm";

    // The recorder now declines the keyword but still accepts every topic, so the fallback request
    // has somewhere to go.
    recorder.TakesKeywords = false;
    settings.ShowAPIHelp("TGLCube");
    EXPECT_EQ(recorder.Shown, std::vector<std::string>{"topic AllUnits.html in " + api});
    EXPECT_EQ(Application()->HelpFile(), api);

    recorder.Shown.clear();
    recorder.TakesKeywords = true;
    settings.ShowAPIHelp("TGLCube");
    // A single entry shows that the unit list is not opened as well once the keyword has been
    // taken.
    EXPECT_EQ(recorder.Shown, std::vector<std::string>{"keyword TGLCube"});
    recorder.Unregister();
}

} // namespace
} // namespace vx
