// The project description and the world information: defaults, Clear, the world commands with and without a
// project container listening, and which form AppForm gives.
#include "kernel/SProjectAndWorld.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Stands in for the project container: records every request and answers them.
class TContainerStub : public TObject {
public:
    // Borrowed from the fixture, which must set it before any handler runs, as they all write
    // through it unchecked.
    std::vector<std::string>* Log = nullptr;
    void Connect(TObject* sender, int32_t conn, int32_t inInt, int32_t& outInt, std::string& outStr)
    {
        // The sender is cast without a check, so it must be a component; the project and the world
        // information that send requests here both are.
        Log->push_back("request " + std::to_string(conn) + " " + std::to_string(inInt) + " from " +
                       static_cast<TComponent*>(sender)->Name());
        // The answers are derived from the request number, so a test can tell which request a
        // value came from: request 200 is answered with 1200 and "answer 200".
        outInt = conn + 1000;
        outStr = "answer " + std::to_string(conn);
    }
    void Before(TObject*) { Log->push_back("hook before"); }
    void After(TObject*) { Log->push_back("hook after"); }
    void EventBefore(TObject*) { Log->push_back("event before"); }
    void EventAfter(TObject*) { Log->push_back("event after"); }
};

class ProjectTest : public ::testing::Test {
protected:
    // Connects both the global hooks and the project's own events, with different texts, so the
    // log shows their order too. The request hook is left empty: a test that wants a container
    // sets it itself.
    void SetUp() override
    {
        stub.Log = &log;
        project.SetName("Project");
        vOnWorldBeforeChange = MakeMethod<&TContainerStub::Before>(&stub);
        vOnWorldAfterChange = MakeMethod<&TContainerStub::After>(&stub);
        project.OnWorldBeforeChange = MakeMethod<&TContainerStub::EventBefore>(&stub);
        project.OnWorldAfterChange = MakeMethod<&TContainerStub::EventAfter>(&stub);
    }
    void TearDown() override
    {
        // These are globals that outlive the fixture, while the stub and any host form die with
        // the test. Left set, they would point the next test at destroyed objects.
        vOnWorldBeforeChange = {};
        vOnWorldAfterChange = {};
        vOnWorldConnectToProject = {};
        vHostForm = nullptr;
    }

    // Declared before the stub and the project, so it is destroyed after both.
    std::vector<std::string> log;
    TContainerStub stub;
    TProject project{nullptr, XPlayer};
};

TEST_F(ProjectTest, WithoutAContainerAnswersAreNeutralAndTheNotificationsStillFire)
{
    // With nobody to answer, numbers come back as -1 and texts as empty.
    EXPECT_EQ(project.WorldsCount(), -1);
    EXPECT_EQ(project.CurrentWorldNumber(), -1);
    EXPECT_EQ(project.BuildWithVersion(), "");
    EXPECT_EQ(project.SizeInMemory(), "");
    TVelmaraxWorldInfo info(nullptr);
    EXPECT_EQ(info.BuildWithVersion(), "");
    project.GotoNextWorld();
    project.GoToWorldNumber(77);
    // Four lines for each of the two commands and no request between them. The queries above add
    // nothing, since they do not notify.
    const std::vector<std::string> expected = {"hook before", "event before", "hook after", "event after",
                                               "hook before", "event before", "hook after", "event after"};
    EXPECT_EQ(log, expected);
}

TEST_F(ProjectTest, EachCommandSendsItsRequestBetweenTheNotifications)
{
    vOnWorldConnectToProject = MakeMethod<&TContainerStub::Connect>(&stub);
    // Pairs each command that takes no argument with its request number, so one loop can check all
    // four.
    struct TCase {
        void (TProject::*Command)();
        int32_t Conn;
    };
    const TCase cases[] = {{&TProject::GoToFirstWorld, 101},
                           {&TProject::GotoLastWorld, 102},
                           {&TProject::GotoNextWorld, 103},
                           {&TProject::GotoPreviousWorld, 104}};
    for (const TCase& c : cases) {
        log.clear();
        (project.*c.Command)();
        // The -1 is what a command without an argument sends as its number. The request must stand
        // between the before and after lines, so that listeners hear of the change on both sides
        // of it.
        const std::vector<std::string> expected = {"hook before", "event before",
                                                   "request " + std::to_string(c.Conn) + " -1 from Project",
                                                   "hook after", "event after"};
        EXPECT_EQ(log, expected);
    }
    log.clear();
    project.GoToWorldNumber(3);
    // Entry 2 is the request, after the two before lines. Here the world number travels with
    // request 100 in place of the -1.
    EXPECT_EQ(log.at(2), "request 100 3 from Project");

    log.clear();
    EXPECT_EQ(project.CurrentWorldNumber(), 1200);
    EXPECT_EQ(project.WorldsCount(), 1201);
    EXPECT_EQ(project.BuildWithVersion(), "answer 301");
    EXPECT_EQ(project.SizeInMemory(), "answer 302");
    // The world information asks through the same global hook as the project but with numbers of
    // its own, 203 and 204 instead of 301 and 302. The sender's name in the log tells the two
    // apart.
    TVelmaraxWorldInfo info(nullptr);
    info.SetName("VelmaraxWorldInfo1");
    EXPECT_EQ(info.BuildWithVersion(), "answer 203");
    EXPECT_EQ(info.SizeInMemory(), "answer 204");
    // The whole log since the last clear, in the order of the calls above: queries send their
    // request and fire no change notification.
    const std::vector<std::string> requests = {"request 200 -1 from Project",
                                               "request 201 -1 from Project",
                                               "request 301 -1 from Project",
                                               "request 302 -1 from Project",
                                               "request 203 -1 from VelmaraxWorldInfo1",
                                               "request 204 -1 from VelmaraxWorldInfo1"};
    EXPECT_EQ(log, requests);
}

TEST_F(ProjectTest, DefaultsAndClearKeepTheChangeEventsButDropTheUserOnes)
{
    EXPECT_EQ(project.AppType(), XPlayer);
    EXPECT_EQ(project.aTitle, "--None--");
    EXPECT_EQ(project.Author, "--No Name--");
    EXPECT_EQ(project.Description, "--No Description--");
    EXPECT_EQ(project.Version, 100);
    EXPECT_TRUE(project.Compressed);

    // Each of these fields gets a value other than its default, so that a field Clear left out
    // would show below.
    project.aTitle = "T";
    project.Author = "A";
    project.Description = "D";
    project.Version = 7;
    project.Compressed = false;
    project.UserBoolean = true;
    project.UserInteger = 5;
    project.UserReal = 2.5;
    project.UserString = "s";
    project.UserData = &stub;
    project.OnxUserEvent1 = MakeMethod<&TContainerStub::Before>(&stub);
    project.Clear();
    EXPECT_EQ(project.aTitle, "--None--");
    EXPECT_EQ(project.Author, "--No Name--");
    EXPECT_EQ(project.Description, "--No Description--");
    EXPECT_EQ(project.Version, 100);
    EXPECT_TRUE(project.Compressed);
    EXPECT_FALSE(project.UserBoolean);
    EXPECT_EQ(project.UserInteger, 0);
    EXPECT_EQ(project.UserReal, 0);
    EXPECT_EQ(project.UserString, "");
    EXPECT_EQ(project.UserData, nullptr);
    EXPECT_FALSE(project.OnxUserEvent1);
    // The two change events survive, so whoever listens for world changes still hears them after a
    // Clear.
    EXPECT_TRUE(project.OnWorldAfterChange);
    EXPECT_TRUE(project.OnWorldBeforeChange);
}

TEST_F(ProjectTest, WorldInformationClearsToVersionOneAndRoundTrips)
{
    TVelmaraxWorldInfo info(nullptr);
    EXPECT_EQ(info.WorldVersion, 1);
    info.WorldName = "W";
    info.WorldAuthorName = "Me";
    info.Description = "About";
    // Differs from the 1 that a new object starts with, so the 4 found in the copy must have come
    // from the stream.
    info.WorldVersion = 4;
    TMemoryStream stream;
    WriteComponentToStream(stream, &info);
    // Writing leaves the position at the end of the stream; reading has to start from the
    // beginning.
    stream.SetPosition(0);
    TVelmaraxWorldInfo back(nullptr);
    ReadComponentFromStream(stream, &back);
    EXPECT_EQ(back.WorldName, "W");
    EXPECT_EQ(back.WorldAuthorName, "Me");
    EXPECT_EQ(back.Description, "About");
    EXPECT_EQ(back.WorldVersion, 4);
    info.Clear();
    EXPECT_EQ(info.WorldName, "");
    EXPECT_EQ(info.WorldAuthorName, "");
    EXPECT_EQ(info.Description, "");
    EXPECT_EQ(info.WorldVersion, 1);
}

TEST_F(ProjectTest, AppFormFollowsTheHostKindUnlessTheHostFormIsSet)
{
    // The main form belongs to the application and not to the fixture, so one left over from
    // another test would upset the checks below.
    ASSERT_EQ(Application()->MainForm(), nullptr);
    EXPECT_EQ(project.AppForm(), nullptr);
    {
        // The form created through the application becomes its main form, which a player and a
        // presentation both give. It goes at the end of this block, and the assertion after it
        // checks that the application has let go of it.
        std::unique_ptr<TForm> main(Application()->CreateForm<TForm>());
        EXPECT_EQ(project.AppForm(), main.get());
        TProject presentation(nullptr, XPresentation);
        EXPECT_EQ(presentation.AppForm(), main.get());
    }
    ASSERT_EQ(Application()->MainForm(), nullptr);
    // A screen saver has no form to fall back on here, so it gives null until the host form is
    // set.
    TProject saver(nullptr, XScreenSaver);
    EXPECT_EQ(saver.AppForm(), nullptr);
    TProject ide(nullptr, XVelmarax);
    EXPECT_EQ(ide.AppForm(), nullptr); // no world, no viewer

    // Created without the application, so it is through vHostForm that the projects find it. Once
    // set, it is given for all three host kinds checked below, even for the saver and the project
    // that had no form before.
    std::unique_ptr<TForm> host(TCustomForm::CreateNew<TForm>(nullptr));
    vHostForm = host.get();
    EXPECT_EQ(saver.AppForm(), host.get());
    EXPECT_EQ(ide.MainForm(), host.get());
    EXPECT_EQ(project.AppForm(), host.get());
}

} // namespace
} // namespace vx
