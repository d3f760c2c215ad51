// The script host: run orders and the status and errors they leave, the reports of the unattended runs, what the
// world's host publishes to its scripts, and the run-script time event end to end.
#include "kernel/SBaseScriptEngine.h"

#include "engine/objects/GLObjects.h"
#include "engine/objects/GLObjectsForEditing.h"
#include "engine/scene/GLStage.h"
#include "kernel/KernelMessages.h"
#include "kernel/SCScriptEngine.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/STEForScene.h"
#include "kernel/STEForScripter.h"
#include "kernel/STVclsLibraryStore.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/SProjectAndWorld.h"
#include "forms/Forms.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/Dialogs.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtilsFiles.h"
#include "script/core/KrellDefinitions.h"
#include "script/machine/KrellEventHandlers.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// The parenthesis that opens without an expression sits on the third line, so the parse fails
// there and the tests can expect ErrorLine 3 and the text "At Line:3". Moving a line in this
// script changes both.
const char* const cBadOnLine3 = "var x: Integer;\nbegin\n  x := (;\nend.";
// This one compiles and fails only when it runs: the array has one element, index 0, and the
// script writes to index 5.
const char* const cRunTimeError = "var a: array of Integer;\nbegin\n  SetLength(a, 1);\n  a[5] := 1;\nend.";

// What the host reports: its events, the kernel log and the errors handed to OnError.
struct THostLog : TObject {
    std::vector<std::string> Events;
    std::vector<std::string> Messages;
    // Kinds runs parallel to Messages, one entry per kernel message. A test that compares both
    // after an earlier run has to clear both.
    std::vector<int32_t> Kinds;
    std::vector<int32_t> Errors;
    void Before(TObject*) { Events.push_back("before"); }
    void After(TObject*) { Events.push_back("after"); }
    void Compiled(TObject*) { Events.push_back("compiled"); }
    void Stopped(TObject*) { Events.push_back("stop"); }
    // Only the error type is kept, so a test can tell how often OnError was called and with what,
    // but not by which host.
    void Error(TObject*, int32_t type) { Errors.push_back(type); }
    void Message(TComponent*, const std::string& text, int32_t kind)
    {
        Messages.push_back(text);
        Kinds.push_back(kind);
    }
};

class ScriptHost : public ::testing::Test {
protected:
    ScriptHost()
    {
        // The name matters to the time event report, which falls back on it when no time event
        // started the run.
        host.SetName("ScriptEngine1");
        host.OnBeforeRunScript = MakeMethod<&THostLog::Before>(&log);
        host.OnAfterRunScript = MakeMethod<&THostLog::After>(&log);
        host.OnAfterCompile = MakeMethod<&THostLog::Compiled>(&log);
        host.OnStopScript = MakeMethod<&THostLog::Stopped>(&log);
        host.OnError = MakeMethod<&THostLog::Error>(&log);
        // The kernel log is a global hook, not a member of the host, so it is bound here to this
        // test's log and must be released again in the destructor.
        vOnKernelMessage = MakeMethod<&THostLog::Message>(&log);
        // The headless user interface is shared by the whole process and keeps its requests.
        // Without this, a box from an earlier test would be counted in this one.
        HeadlessUserInterface().Clear();
    }
    ~ScriptHost() override
    {
        // The log is a member and dies right after this body. A hook left in place would call into
        // a destroyed object at the next kernel message.
        vOnKernelMessage = {};
        HeadlessUserInterface().Clear();
    }
    std::vector<TDialogRequest> Boxes() const { return HeadlessUserInterface().Requests(); }

    // The log is declared before the host and so destroyed after it. The handlers bound to the
    // host therefore stay valid while the host is torn down.
    THostLog log;
    TBaseScriptEngine host{nullptr};
};

TEST_F(ScriptHost, ClearMakesAFreshScripterAndLanguage)
{
    host.ScriptText = "x";
    host.FirstScript = "y";
    // The run comes first so that Clear has something to undo: a used scripter, a status and two
    // filled texts.
    host.Run();
    host.Clear();
    ASSERT_NE(host.Scripter(), nullptr);
    EXPECT_EQ(host.Scripter()->Name(), "Scripter1");
    EXPECT_EQ(host.Scripter()->Owner(), &host);
    EXPECT_EQ(host.PascalLanguage()->Name(), "Pascal1");
    EXPECT_FALSE(host.PascalLanguage()->Backslash);
    EXPECT_TRUE(host.PascalLanguage()->DeclareVariables);
    EXPECT_TRUE(host.PascalLanguage()->ZeroBasedStrings);
    // The scripter and the language are both components owned by the host. A Clear that made a new
    // pair without freeing the old one would leave four here.
    EXPECT_EQ(host.ComponentCount(), 2) << "the old pair is gone";
    EXPECT_EQ(host.Status(), ssEmpty);
    EXPECT_EQ(host.LastRunOrder(), soRun);
    EXPECT_EQ(host.ScriptType, SUnit);
    EXPECT_EQ(host.ScriptText, "");
    EXPECT_EQ(host.FirstScript, "");

    // The mode is set through the host and read from the scripter, then set on the scripter and
    // read through the host. Both directions hold only if the host keeps no separate copy that can
    // drift from the scripter's value.
    host.SetEventsOverrideMode(omAfter);
    EXPECT_EQ(host.Scripter()->GetOverrideHandlerMode(), TKrellOverrideHandlerMode::After);
    host.Scripter()->SetOverrideHandlerMode(TKrellOverrideHandlerMode::Before);
    EXPECT_EQ(host.EventsOverrideMode(), omBefore);
}

TEST_F(ScriptHost, EachRunOrderLeavesItsStatus)
{
    // ErrorType is -1 when no error was recorded and 1 for a compile or run error. A failed syntax
    // check shows in Status alone and leaves ErrorType at -1.
    struct TCase {
        const char* Script;
        std::function<void(TBaseScriptEngine&)> Order;
        TScriptRunOrder RunOrder;
        TScriptStatus Status;
        int32_t ErrorType;
    };
    // std::function accepts a pointer to a member function and takes the host as its first
    // argument. RunToLine needs a line number as well, hence the lambda in the last row.
    const std::vector<TCase> cases = {
        {cBadOnLine3, &TBaseScriptEngine::SyntaxCheck, soCheckSyntax, ssSyntaxCheckError, -1},
        {"begin\nend.", &TBaseScriptEngine::SyntaxCheck, soCheckSyntax, ssRunOK, -1},
        {cBadOnLine3, &TBaseScriptEngine::Compile, soCompile, ssCompilerError, 1},
        {"begin\nend.", &TBaseScriptEngine::Compile, soCompile, ssRunOK, -1},
        {cBadOnLine3, &TBaseScriptEngine::Run, soRun, ssCompilerError, 1},
        // A run-time error is no status of its own.
        {cRunTimeError, &TBaseScriptEngine::Run, soRun, ssCompilerError, 1},
        {"var x: Integer;\nbegin\n  x := 1;\nend.", &TBaseScriptEngine::Run, soRun, ssRunOK, -1},
        {cBadOnLine3, [](TBaseScriptEngine& h) { h.RunToLine(2); }, soRunToLine, ssCompilerError, 1},
    };
    // All rows run on the same host, so a good script that follows a bad one also shows that the
    // earlier status and error type do not linger.
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        host.ScriptText = cases[i].Script;
        cases[i].Order(host);
        EXPECT_EQ(host.LastRunOrder(), cases[i].RunOrder);
        EXPECT_EQ(host.Status(), cases[i].Status);
        EXPECT_EQ(host.ErrorType, cases[i].ErrorType);
    }
    EXPECT_TRUE(Boxes().empty()) << "interactive orders show nothing";
}

// The host mirrors the scripter's error into its own fields, so callers can read it there. Every
// order starts by putting those fields back to -1 or to an empty text, which the second half
// checks with a script that succeeds.
TEST_F(ScriptHost, AnErrorIsCopiedIntoTheErrorFieldsAndTheNextOrderResetsThem)
{
    host.ScriptText = cBadOnLine3;
    host.Run();
    EXPECT_EQ(host.ErrorType, 1);
    EXPECT_FALSE(host.ErrorDescription.empty());
    EXPECT_EQ(host.ErrorDescription, host.Scripter()->GetErrorDescription());
    EXPECT_EQ(host.ErrorModuleName, "1");
    // The line is counted from 1: the faulty assignment is the third line of the script text.
    EXPECT_EQ(host.ErrorLine, 3);
    EXPECT_GT(host.ErrorPos, 0);
    EXPECT_GT(host.ErrorTextPos, 0);
    EXPECT_EQ(host.ErrorMethodId, host.Scripter()->GetErrorMethodId());
    EXPECT_EQ(log.Errors, (std::vector<int32_t>{1}));

    host.ScriptText = "begin\nend.";
    host.Run();
    EXPECT_EQ(host.ErrorType, -1);
    EXPECT_EQ(host.ErrorDescription, "");
    EXPECT_EQ(host.ErrorModuleName, "");
    EXPECT_EQ(host.ErrorLine, -1);
    EXPECT_EQ(host.ErrorPos, -1);
    EXPECT_EQ(host.ErrorTextPos, -1);
    EXPECT_EQ(host.ErrorMethodId, -1);
    // Still the single entry of the failed run, so a run that succeeds does not call OnError.
    EXPECT_EQ(log.Errors.size(), 1u);
}

// The set of events differs by order. A compile raises the compiled event in place of the after
// event, a syntax check raises nothing, and a time event run raises only the before event, so code
// hooked to the after event does not see time event scripts.
TEST_F(ScriptHost, EventsOfEachOperation)
{
    host.ScriptText = "begin\nend.";
    struct TCase {
        std::function<void()> Operation;
        std::vector<std::string> Events;
    };
    const std::vector<TCase> cases = {
        {[this] { host.SyntaxCheck(); }, {}},
        {[this] { host.Compile(); }, {"before", "compiled"}},
        {[this] { host.Run(); }, {"before", "after"}},
        {[this] { host.RunToLine(1); }, {"before", "after"}},
        {[this] { host.RunFirstScript(); }, {"before", "after"}},
        {[this] { host.RunExtension(); }, {"before", "after"}},
        {[this] { host.RunTimeEvent(); }, {"before"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        log.Events.clear();
        // Both texts are set again on each pass because RunFirstScript copies FirstScript into
        // ScriptText, and each operation should start from the same known scripts.
        host.ScriptText = "begin\nend.";
        host.FirstScript = "begin\nend.";
        cases[i].Operation();
        EXPECT_EQ(log.Events, cases[i].Events) << i;
    }

    log.Events.clear();
    // Nothing is running at this point, and the stop event is raised all the same. The last order
    // recorded stays that of the final case above, the time event.
    host.Stop();
    EXPECT_EQ(log.Events, (std::vector<std::string>{"stop"}));
    EXPECT_EQ(host.LastRunOrder(), soTimeEvent) << "Stop is no run order";
}

TEST_F(ScriptHost, UnattendedRunsReportSuccessInTheKernelLog)
{
    host.FirstScript = "begin\nend.";
    host.RunFirstScript();
    // RunFirstScript works by copying FirstScript into ScriptText. That is also why the two runs
    // below have a script, although this test sets no ScriptText itself.
    EXPECT_EQ(host.ScriptText, host.FirstScript);
    host.RunExtension();
    host.RunTimeEvent();
    EXPECT_EQ(log.Messages, (std::vector<std::string>{"Execute \"First Script\" --> OK", "Execute \"Extension\" --> OK",
                                                      "Execute \"TimeEvent Script\" --> OK"}));
    // Kind 0 goes with each of the three success lines.
    EXPECT_EQ(log.Kinds, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_TRUE(Boxes().empty());

    // An interactive run logs nothing.
    log.Messages.clear();
    host.Run();
    EXPECT_TRUE(log.Messages.empty());
}

// Unattended runs have no editor to show an error in, so they report it by a message box and a
// kernel log line instead of through OnError. The expected texts are compared in full, down to the
// line breaks.
TEST_F(ScriptHost, UnattendedErrorsShowTheirBoxThenTheKernelMessageAndCallNoOnError)
{
    // Box and Message hold %s where the scripter's own error description belongs. That text is
    // known only after the run, so it is filled in afterwards.
    struct TCase {
        std::function<void()> Operation;
        std::string Box;
        std::string Message;
    };
    const std::string at = "\r\nAt Line:3";
    // The wording differs between the outcomes: a success of the first script is logged as "First
    // Script", a failure as "First Scenario". Both are literal expectations and cannot be merged
    // into one name.
    const std::vector<TCase> cases = {
        {[this] { host.RunFirstScript(); },
         "Project First Scenario Problem!\r\n\r\nDuring the execution of Project First Scenario\r\nthe Scenario "
         "Engine Reports\r\nan Error: %s" +
             at + "\r\nPlease Edit project first scenario Source\r\nto correct this error.",
         "Execute \"First Scenario\" With Error : %s" + at},
        {[this] { host.RunExtension(); },
         "Run Extensions Problem!\r\n\r\nDuring the execution of an Extension\r\nthe Scenario Engine Reports\r\nan "
         "Error: %s" +
             at + "\r\nPlease Edit this Extension Source\r\nto correct this error.",
         "Execute \"Extension\" With Error : %s" + at},
        // Not started by a time event: the box names the host.
        {[this] { host.RunTimeEvent(); },
         "TimeEvent \"Run Scenario\" Problem!\r\n\r\nDuring the execution of TimeEvent with name: ScriptEngine1\r\nthe "
         "Scenario Engine Reports\r\nan Error: %s" +
             at + "\r\nPlease Edit this TimeEvent \"Scenario\" property\r\nto correct this error.",
         "Execute \"TimeEvent Script\" With Error : %s" + at},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        HeadlessUserInterface().Clear();
        log.Messages.clear();
        host.FirstScript = cBadOnLine3;
        host.ScriptText = cBadOnLine3;
        cases[i].Operation();
        ASSERT_EQ(host.ErrorType, 1);
        EXPECT_EQ(host.Status(), ssCompilerError);
        // The parameter is taken by value, so the template in the table is not changed. Each
        // template must contain %s, because replace throws when find returns npos.
        auto fill = [&](std::string text) { return text.replace(text.find("%s"), 2, host.ErrorDescription); };
        const std::vector<TDialogRequest> boxes = Boxes();
        // A fatal check, since the lines below index the first box.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Kind, TDialogKind::MessageDlg);
        EXPECT_EQ(boxes[0].DlgType, mtError);
        EXPECT_EQ(boxes[0].Buttons.Bits(), TMsgDlgButtons{mbOK}.Bits());
        EXPECT_EQ(boxes[0].Text, fill(cases[i].Box));
        EXPECT_EQ(log.Messages, (std::vector<std::string>{fill(cases[i].Message)}));
    }
    // Checked once after the loop: none of the three failures reached OnError, although ErrorType
    // was 1 each time.
    EXPECT_TRUE(log.Errors.empty());
}

// Unlike Run or RunToLine, these three orders do not compile ScriptText first. They continue with
// whatever module the scripter already has, and on a fresh scripter they throw.
TEST_F(ScriptHost, TraceStepAndRunToNextLineDoNotPrepare)
{
    host.ScriptText = "begin\nend.";
    for (const auto& order : std::vector<std::function<void()>>{
             [this] { host.RunToNextLine(); }, [this] { host.TraceInto(); }, [this] { host.StepOver(); }}) {
        // Clear gives a scripter without modules, so the previous order cannot influence this one.
        // It also empties ScriptText, which is why the text is assigned again right after it.
        host.Clear();
        host.ScriptText = "begin\nend.";
        // The scripter has no module, and says so.
        EXPECT_THROW(order(), Exception);
        // The count is still 0 after the exception, which shows that the order did not quietly
        // compile the script before failing.
        EXPECT_EQ(host.Scripter()->GetModules().Count(), 0);
    }
}

TEST_F(ScriptHost, ScriptFilesAndStreams)
{
    TCScriptEngine world(nullptr);
    // Only the last extension decides, and its case does not matter. Thus "sen" has no extension
    // and matches neither host, and "d.sen.bak" counts as a .bak file. The two hosts accept
    // disjoint formats: the base one .txt, the world's one .sen.
    const struct {
        const char* Name;
        bool Base;
        bool World;
    } cases[] = {{"a.txt", true, false}, {"A.TXT", true, false}, {"b.Sen", false, true},
                 {"C.SEN", false, true}, {"sen", false, false},  {"d.sen.bak", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(host.IsScriptFileFormat(c.Name), c.Base) << c.Name;
        EXPECT_EQ(world.IsScriptFileFormat(c.Name), c.World) << c.Name;
    }

    TTempFolder folder("script_host");
    const std::string file = (folder.Path() / "s.Sen").string();
    {
        // Binary mode keeps the bytes exactly as given on every platform, and the enclosing block
        // closes the file before it is loaded.
        std::ofstream out(file, std::ios::binary);
        // The line ends are mixed on purpose: a bare LF after the first line, CR LF after the
        // second and none after the last. Loading turns all three into CR LF, so the text gains
        // one at its end.
        out << "begin\nprint 1;\r\nend.";
    }
    host.ScriptText = "kept";
    // A failed load returns false and leaves the script untouched. The same holds for the null
    // stream further down.
    EXPECT_FALSE(host.LoadScriptFromFile((folder.Path() / "missing.Sen").string()));
    EXPECT_EQ(host.ScriptText, "kept");
    // The base host loads a .Sen file although IsScriptFileFormat refuses that extension for it,
    // so loading does not apply the format check. A caller who wants it has to ask first.
    EXPECT_TRUE(host.LoadScriptFromFile(file));
    EXPECT_EQ(host.ScriptText, "begin\r\nprint 1;\r\nend.\r\n");

    EXPECT_FALSE(host.LoadScriptFromStream(nullptr));
    EXPECT_EQ(host.ScriptText, "begin\r\nprint 1;\r\nend.\r\n");
    TStringStream stream("one\ntwo");
    EXPECT_TRUE(host.LoadScriptFromStream(&stream));
    EXPECT_EQ(host.ScriptText, "one\r\ntwo\r\n");
}

TEST_F(ScriptHost, EventsDeleteAllUnhooksScriptHandlersAndLogs)
{
    // A second host serves here simply as an object with a published event that a script can
    // assign to.
    TBaseScriptEngine other(nullptr);
    host.AddHostObject(&other, "Other", 0);
    host.ScriptText = "procedure P(Sender: TObject); begin end;\nbegin\n  Other.OnStopScript := P;\nend.";
    host.Run();
    // These three are fatal checks because the rest means nothing unless the script really hooked
    // P: the event is assigned, and the scripter holds exactly one handler for it.
    ASSERT_EQ(host.Status(), ssRunOK);
    ASSERT_TRUE(other.OnStopScript.Assigned());
    ASSERT_EQ(KrellEventHandlers(*host.Scripter()->Scripter).Count(), 1);

    log.Messages.clear();
    log.Kinds.clear();
    host.EventsDeleteAll();
    // Both ends have to be cleared. An event still assigned after its handler is gone would call
    // into nothing, and a handler left in the list would keep the count at 1.
    EXPECT_FALSE(other.OnStopScript.Assigned());
    EXPECT_EQ(KrellEventHandlers(*host.Scripter()->Scripter).Count(), 0);
    EXPECT_EQ(log.Messages, (std::vector<std::string>{"Delete All Objects Events"}));
    EXPECT_EQ(log.Kinds, (std::vector<int32_t>{0}));
}

namespace {

// A host object whose property writer runs host code in the middle of a script.
class THostPoker : public TComponent {
    VX_CLASS(THostPoker, TComponent)
public:
    using TComponent::TComponent;
    // Publishing Poke as a property lets the script line "Poker.Poke := 1" arrive in SetPoke, and
    // so in C++ code, while the scripter is still executing.
    static void Publish(TPublisher& p) { p.Property("Poke", &THostPoker::GetPoke, &THostPoker::SetPoke); }
    int32_t GetPoke() const { return 0; }
    void SetPoke(int32_t /*value*/)
    {
        if (OnPoke)
            OnPoke();
    }
    // The action to take in the middle of the script. When it is empty, the assignment in the
    // script has no effect.
    std::function<void()> OnPoke;
};

} // namespace

// Each of these orders would reset the scripter that is executing at that moment. The host refuses
// by raising an exception, which travels out through the property writer and becomes a run-time
// error of the outer script.
TEST_F(ScriptHost, RunOrdersGivenFromInsideARunningScriptAreRefused)
{
    THostPoker poker(nullptr);
    host.AddHostObject(&poker, "Poker", 0);
    const std::vector<std::function<void()>> orders = {
        [&] { host.Run(); },     [&] { host.RunTimeEvent(); }, [&] { host.Clear(); },
        [&] { host.Compile(); }, [&] { host.TraceInto(); },    [&] { host.RunFirstScript(); },
    };
    for (size_t i = 0; i < orders.size(); ++i) {
        SCOPED_TRACE(i);
        log.Errors.clear();
        // Remembered before the run so that the check below can tell whether the nested order,
        // Clear above all, replaced the scripter under the running script.
        TKrellScripter* scripter = host.Scripter();
        poker.OnPoke = orders[i];
        host.ScriptText = "var i: Integer;\nbegin\n  Poker.Poke := 1;\n  i := 2;\nend.";
        host.Run();
        // The script's run goes on being the host's: its error, reported as a run error of its own.
        EXPECT_EQ(host.Scripter(), scripter);
        EXPECT_EQ(host.ErrorType, 1);
        EXPECT_EQ(host.ErrorDescription, "Cannot reset the scripter while a script runs");
        EXPECT_EQ(host.ErrorLine, 3);
        // One entry only: the outer run reports the error, and the refused order adds no report of
        // its own. For the same reason no box appears, even for the nested time event and first
        // script runs.
        EXPECT_EQ(log.Errors, (std::vector<int32_t>{1}));
        EXPECT_TRUE(Boxes().empty());
    }
    // With no action set, the same property can be written without harm, and the host runs
    // normally after all the refusals.
    poker.OnPoke = nullptr;
    host.ScriptText = "begin\n  Poker.Poke := 1;\nend.";
    host.Run();
    EXPECT_EQ(host.Status(), ssRunOK);
}

TEST_F(ScriptHost, NilIsNeverPublished)
{
    // The definitions are counted rather than searched, so that a null object published under any
    // name at all would be noticed.
    const int32_t before = host.Scripter()->Scripter->LocalDefinitions->Count();
    host.AddHostObject(nullptr, "Nothing", 0);
    EXPECT_EQ(host.Scripter()->Scripter->LocalDefinitions->Count(), before);
    TComponent thing(nullptr);
    host.AddHostObject(&thing, "Thing", 7);
    EXPECT_NE(host.Scripter()->Scripter->LocalDefinitions->FindDef("Thing", dkObject), nullptr);
}

// ---- The world's host ----

// The names published from position first on, in order.
std::vector<std::string> PublishedNames(TBaseScriptEngine& host, int32_t first)
{
    // The scripter's own objects come first in the list. Passing the count taken before
    // registration as the start leaves only what the host added, and records of other kinds are
    // skipped.
    std::vector<std::string> names;
    const TKrellDefinitionList& list = *host.Scripter()->Scripter->LocalDefinitions;
    for (int32_t i = first; i < list.Count(); ++i)
        if (list.GetRecord(i)->Kind == dkObject)
            names.push_back(list.GetRecord(i)->Name);
    return names;
}

// Gives null when no object definition has that name, so comparing with nullptr is the way to
// check that something is not published.
TObject* Published(TBaseScriptEngine& host, const std::string& name)
{
    auto* def =
        dynamic_cast<TKrellObjectDefinition*>(host.Scripter()->Scripter->LocalDefinitions->FindDef(name, dkObject));
    return def != nullptr ? def->Instance : nullptr;
}

// The world already has a camera with a child and one object of its own. The fixture names these
// and adds Kid under Target and Box as the second object, so Children(1) of the objects is Box in
// the tests below.
class WorldHost : public ::testing::Test {
protected:
    WorldHost()
    {
        project.SetName("Project1");
        world.SetName("World");
        host.SetName("ScriptEngine1");
        host.SetWorld(&world);
        TGLStage& scene = *world.Scene();
        TGLBaseSceneObject* camera = scene.Cameras()->Children(0);
        camera->SetName("Cam");
        camera->Children(0)->SetName("Lamp");
        TGLBaseSceneObject* target = scene.Objects()->Children(0);
        target->SetName("Target");
        // Passing the scene to the constructor does not place the cube in the object tree.
        // AddChild does that, and the tree is what decides the order of publication.
        auto* kid = new TGLDummyCube(&scene);
        kid->SetName("Kid");
        target->AddChild(kid);
        auto* box = new TGLCube(&scene);
        box->SetName("Box");
        scene.Objects()->AddChild(box);
        auto* first = new TComponent(nullptr);
        first->SetName("StoredA");
        world.VclsLibraryStore()->VclAdd(first);
        auto* second = new TComponent(nullptr);
        second->SetName("StoredB");
        world.VclsLibraryStore()->VclAdd(second);
    }

    // The world takes the project's address, so the project must be declared before it. The host
    // refers to the world and comes last, which means it is destroyed first.
    TProject project{nullptr};
    TWorld world{nullptr, nullptr, &project};
    TCScriptEngine host{nullptr};
};

TEST_F(WorldHost, PublishesInOrderWithSecondNames)
{
    // The scripter publishes objects of its own.
    const int32_t first = host.Scripter()->Scripter->LocalDefinitions->Count();
    host.RegisterHostObjects();
    std::vector<std::string> expected;
    // Whether these two exist depends on the process running the tests, so they are expected only
    // when present.
    if (Application() != nullptr)
        expected.push_back("Application");
    if (Screen() != nullptr)
        expected.push_back("Screen");
    // Most engines are published twice in a row, under a fixed name and then under their component
    // name, such as "Scene" and "GLStage1". The world appears once because the fixture named it
    // "World", the same as its fixed name.
    const std::vector<std::string> rest = {
        "Clipboard", "OpSystem", "Scripter", "ScriptEngine1", "Project", "Project1", "World", "Scene", "GLStage1",
        "TextToSpeechEngine", "xTextToSpeechEngine1", "PhysicsEngine", "XPhysicsEngine1", "Cadencer", "GLCadencer1",
        "SoundEngine", "xSoundEngine1", "EffectsEngine", "EffectsEngine1", "MidiMakeEngine", "MidiMakeEngine1",
        "WindowsBitmapFont", "GLWindowsBitmapFont1", "GuiLayout", "XGLGuiLayout1", "SoundLibrary", "GLSoundLibrary1",
        "FilesLibrary", "FilesLibrary1", "MaterialLibrary", "GLMaterialLibrary1", "ActorsLibrary", "ActorsLibrary1",
        "FreeFormsLibrary", "FreeFormsLibrary1", "MouseDevice", "MouseDevice1", "JoyStickDevice", "JoyStickDevice1",
        "KeyboardDevice", "KeyboardDevice1",
        // The store, then the camera tree and the object tree, depth first.
        "StoredA", "StoredB", "Cam", "Lamp", "Target", "Kid", "Box"};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(PublishedNames(host, first), expected);
    EXPECT_EQ(Published(host, "Scene"), world.Scene());
    EXPECT_EQ(Published(host, "GLStage1"), world.Scene());
    EXPECT_EQ(Published(host, "ScriptEngine1"), &host);
    EXPECT_EQ(Published(host, "SceneViewer"), nullptr) << "no viewer";
}

// Scene objects are published after the fixed names, and a later definition replaces an earlier
// one of the same name. The stage that loses the name "Scene" can still be reached as "GLStage1".
TEST_F(WorldHost, ASceneObjectNamedLikeAFixedNameReplacesItAndAWorldlessHostPublishesLittle)
{
    world.Scene()->Objects()->Children(1)->SetName("Scene");
    host.RegisterHostObjects();
    EXPECT_EQ(Published(host, "Scene"), world.Scene()->Objects()->Children(1));
    EXPECT_EQ(Published(host, "GLStage1"), world.Scene());

    TCScriptEngine alone(nullptr);
    alone.RegisterHostObjects();
    const std::vector<std::string> names = PublishedNames(alone, 0);
    // Fatal, because back() on an empty list is undefined.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names.back(), "Scripter") << "a nameless host is published once";
    EXPECT_EQ(Published(alone, "World"), nullptr);
}

// The walk through the tree stops at an editing handle and leaves out its whole subtree, but goes
// on with the handle's siblings. AfterHandle is added behind the handle to check just that.
TEST_F(WorldHost, TheMeshToolsHandlesAreNotPublishedNorWhatHangsUnderThem)
{
    TGLStage& scene = *world.Scene();
    TGLBaseSceneObject* box = scene.Objects()->Children(1);
    auto* handle = new TGLCubeForEdit(&scene);
    handle->SetName("Handle");
    box->AddChild(handle);
    auto* underHandle = new TGLDummyCube(&scene);
    underHandle->SetName("UnderHandle");
    handle->AddChild(underHandle);
    auto* after = new TGLDummyCube(&scene);
    after->SetName("AfterHandle");
    box->AddChild(after);
    const int32_t first = host.Scripter()->Scripter->LocalDefinitions->Count();
    host.RegisterHostObjects();
    const std::vector<std::string> names = PublishedNames(host, first);
    // The object tree is published last, so its names are the final four: Target with Kid, then
    // Box with the one child of it that is not a handle.
    const std::vector<std::string> tail(names.end() - 4, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Target", "Kid", "Box", "AfterHandle"}));
    EXPECT_EQ(Published(host, "Handle"), nullptr);
    EXPECT_EQ(Published(host, "UnderHandle"), nullptr);
}

TEST_F(WorldHost, TheHostIsReadBackFromAComponentStreamByItsClassName)
{
    host.FirstScript = "begin\r\nend.";
    TMemoryStream stream;
    WriteComponentToStream(stream, &host);
    // Writing leaves the position at the end, so the stream is rewound before it is read.
    stream.SetPosition(0);
    std::unique_ptr<TComponent> read(ReadComponentFromStream(stream, nullptr));
    auto* copy = dynamic_cast<TCScriptEngine*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Name(), "ScriptEngine1");
    EXPECT_EQ(copy->FirstScript, "begin\r\nend.");
    // The constructor makes the scripter and the language. Had they been written to the stream
    // too, the copy would hold a second pair.
    EXPECT_EQ(copy->ComponentCount(), 2) << "its own scripter and language, none read";
    EXPECT_EQ(copy->Scripter()->Name(), "Scripter1");
    // The link to the world is not part of the stream, so whoever reads a host back has to call
    // SetWorld.
    EXPECT_EQ(copy->World(), nullptr);
}

TEST_F(WorldHost, AFreedWorldIsForgotten)
{
    auto* other = new TWorld(nullptr);
    host.SetWorld(other);
    // The world is deleted while the host still points at it. The host must drop its pointer then,
    // or the registration below would read freed memory.
    delete other;
    EXPECT_EQ(host.World(), nullptr);
    host.RegisterHostObjects();
    EXPECT_EQ(Published(host, "World"), nullptr);
}

// ---- The run-script time event against a world ----

class RunScriptEvents : public WorldHost {
protected:
    RunScriptEvents()
    {
        events.SetWorld(&world);
        vOnKernelMessage = MakeMethod<&THostLog::Message>(&log);
        HeadlessUserInterface().Clear();
    }
    ~RunScriptEvents() override
    {
        vOnKernelMessage = {};
        HeadlessUserInterface().Clear();
    }
    TTERunScript* AddRunScript(const std::string& name, const std::string& script)
    {
        // The event is constructed into the engine's collection, which keeps it. Nothing here
        // deletes it.
        auto* event = new TTERunScript(events.TimeEvents());
        event->SetName(name);
        event->Value = script;
        return event;
    }
    // rfind with position 0 can match only at the very start of a message, so a prefix that occurs
    // further in is not counted.
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& m : log.Messages)
            n += m.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    THostLog log;
    TTimeEventsEngine events{nullptr, false, &host};
};

TEST_F(RunScriptEvents, AScriptEventChangesTheWorldWhenTheEngineFires)
{
    TTERunScript* event = AddRunScript("Rename", "begin\n  World.Information.WorldName := 'Renamed';\nend.");
    ASSERT_EQ(event->Engine, &events);
    events.Start();
    events.DoTimer();
    EXPECT_EQ(world.Information()->WorldName, "Renamed");
    EXPECT_EQ(host.ErrorType, -1) << host.ErrorDescription;
    // Execute runs the script a second time, outside the engine's timing, and returns 0 for
    // success. With the run fired by DoTimer that makes the two log lines expected next.
    EXPECT_EQ(event->Execute(), 0);
    EXPECT_EQ(Count("Execute \"TimeEvent Script\" --> OK"), 2);
    EXPECT_TRUE(HeadlessUserInterface().Requests().empty());
}

// A script may free the world's scene. The events fired afterwards and the world's routines that its host and the
// IDE call then find no scene: they make, load and find nothing, the saves raise, and objects handed to the world
// are still named and placed where the caller says.
TEST_F(RunScriptEvents, AfterAScriptFreesTheSceneTheWorldsSceneRoutinesFindNone)
{
    TTempFolder folder("freed_scene");
    const std::string stored = (folder.Path() / "stage.gls").string();
    // The stage is saved while it still exists. The loads further down then have a valid file and
    // can fail only for want of a scene.
    world.SceneSaveToFile(stored);
    auto* entry = new TxFile(world.FilesLibrary()->Files());
    entry->LoadFromFile(stored);

    TTERunScript* freeing = AddRunScript("FreeScene", "begin\n  Scene.Free;\nend.");
    EXPECT_EQ(freeing->Execute(), 0) << host.ErrorDescription;
    ASSERT_EQ(world.Scene(), nullptr);

    // The return values differ without a scene: loading and clearing report 0, while creating an
    // object reports -1.
    auto* load = new TTESceneLoadFromLibrary(events.TimeEvents());
    load->Value = "stage.gls";
    EXPECT_EQ(load->Execute(), 0);
    auto* create = new TTEGLObjectNew(events.TimeEvents());
    create->Value = "Crate";
    create->ObjectType = aTGLCube;
    EXPECT_EQ(create->Execute(), -1);
    auto* clear = new TTESceneClear(events.TimeEvents());
    EXPECT_EQ(clear->Execute(), 0);

    world.SceneBuildInitObjects();
    world.SceneAddCameraWithLight(true);
    EXPECT_EQ(world.Obj_NewByType(aTGLCube), nullptr);
    EXPECT_EQ(world.Obj_NewAsFirstByType(aTGLCube), nullptr);
    EXPECT_EQ(world.Obj_NewToCenterByClass(TGLCube::StaticClass()), nullptr);
    EXPECT_EQ(world.Obj_FindByName("Box"), nullptr);
    EXPECT_EQ(world.SceneFindFirstCamera(), nullptr);
    EXPECT_EQ(world.SceneFindFirstObject(), nullptr);
    EXPECT_FALSE(world.SceneLoadFromFile(stored));
    EXPECT_FALSE(world.SceneLoadFromTextFile(stored));
    EXPECT_FALSE(world.IsPastePossible());
    TMemoryStream stream;
    // The exception has to come before the first byte is written, so the stream stays empty and,
    // below, no file is left behind.
    EXPECT_THROW(world.SceneSaveToStream(&stream), EWriteError);
    EXPECT_EQ(stream.Size(), 0);
    const std::string unsaved = (folder.Path() / "unsaved.gls").string();
    EXPECT_THROW(world.SceneSaveToFile(unsaved), EWriteError);
    EXPECT_THROW(world.SceneSaveToTextFile(unsaved), EWriteError);
    EXPECT_FALSE(FileExists(unsaved));
    EXPECT_EQ(world.Scene(), nullptr) << "nothing makes a scene again";

    // The holder has neither an owner nor a scene, so the cube can be attached without one. It
    // still gets its numbered name, GLCube1.
    TGLDummyCube holder(nullptr);
    auto* cube = new TGLCube(nullptr);
    world.Obj_AddChild(cube, &holder);
    EXPECT_EQ(cube->Name(), "GLCube1");
    EXPECT_EQ(cube->Parent(), &holder);
    // The selection supplies the parent that the missing scene cannot. The same kind of call
    // returned null earlier, when nothing was selected.
    world.SetSelectedObject(&holder);
    EXPECT_TRUE(world.SelectedObjectProperties().Contains(sopisBaseSceneObject));
    TGLBaseSceneObject* sphere = world.Obj_NewByType(aTGLSphere);
    ASSERT_NE(sphere, nullptr) << "made under the selection";
    EXPECT_EQ(sphere->Parent(), &holder);
    world.Obj_Delete(cube, false);
    // The holder had the cube and the sphere, and only the sphere remains.
    EXPECT_EQ(holder.Count(), 1);
    // The holder is a local and dies before the world does, so the world must not keep it as its
    // selection.
    world.SetSelectedObject(nullptr);
}

TEST_F(RunScriptEvents, AFailingScriptEventShowsTheTimeEventBoxWithItsName)
{
    TTERunScript* event = AddRunScript("Broken", cRunTimeError);
    events.Start();
    events.DoTimer();
    const std::vector<TDialogRequest> boxes = HeadlessUserInterface().Requests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].Text.find("During the execution of TimeEvent with name: Broken\r\n"), std::string::npos)
        << boxes[0].Text;
    EXPECT_EQ(Count("Execute \"TimeEvent Script\" With Error : "), 1);
    // The event leaves its name with the host for the report, and the host clears it after use.
    // Otherwise a later run of another origin would be blamed on this event.
    EXPECT_EQ(host.RunningTimeEventName, "") << "read and cleared";
    EXPECT_EQ(event->Execute(), -1);

    // A run started any other way names the host again.
    HeadlessUserInterface().Clear();
    // ScriptText still holds the failing script of the event, so this run fails the same way, now
    // without an event's name to show.
    host.RunTimeEvent();
    ASSERT_EQ(HeadlessUserInterface().Requests().size(), 1u);
    EXPECT_NE(HeadlessUserInterface().Requests()[0].Text.find("with name: ScriptEngine1\r\n"), std::string::npos);
}

TEST_F(RunScriptEvents, AnEmptyScriptLeavesTheHostAlone)
{
    TTERunScript* event = AddRunScript("Empty", "");
    host.ScriptText = "untouched";
    log.Events.clear();
    // The base fixture binds no events, so this one is hooked here. It would record an entry if
    // the host began a run.
    host.OnBeforeRunScript = MakeMethod<&THostLog::Before>(&log);
    EXPECT_EQ(event->Execute(), -1);
    EXPECT_EQ(host.ScriptText, "untouched");
    EXPECT_TRUE(log.Events.empty());
    EXPECT_EQ(host.RunningTimeEventName, "");
}

// A box whose modal loop lets the engine's ticks through.
class TTickingBoxes : public THeadlessUserInterface {
public:
    TModalResult MessageDlg(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                            int32_t helpCtx) override
    {
        ++Shown;
        // Stands in for the message loop of a modal box: each pass moves the clock by 10 and
        // dispatches what is due, so the failing event fires again while its first box is still
        // open.
        for (int i = 0; i < NestedTicks; ++i) {
            Clock->Advance(10);
            MainLoop().ProcessMessages();
        }
        return THeadlessUserInterface::MessageDlg(msg, dlgType, buttons, helpCtx);
    }
    // Not owned, and it must be set before the first box is shown.
    TManualClockDriver* Clock = nullptr;
    int NestedTicks = 3;
    int Shown = 0;
};

TEST_F(RunScriptEvents, AFailingContinuousScriptShowsOneBoxAndLogsEveryTick)
{
    // The loop takes ownership of the driver, and the raw pointer is kept only to move the clock
    // by hand.
    auto* clock = new TManualClockDriver(0);
    TMainLoop loop{std::unique_ptr<TMainLoopDriver>(clock)};
    TTickingBoxes boxes;
    boxes.Clock = clock;
    SetUserInterfaceServices(&boxes);
    TTimeEventsEngine ticking(nullptr, false, &host);
    ticking.SetWorld(&world);
    auto* event = new TTERunScript(ticking.TimeEvents());
    event->EventType = etContinuous;
    event->EndTime = 0;
    event->Value = cRunTimeError;
    ticking.Start();
    clock->Advance(10);
    loop.ProcessMessages();
    // The boxes object is a local, so it has to be uninstalled before it goes out of scope.
    SetUserInterfaceServices(nullptr);
    ticking.Pause();

    // The first failure opens the box. The failures that happen while it is open are logged but
    // must not open another.
    EXPECT_EQ(boxes.Shown, 1);
    const int ticks = Count("Execute Time Event with name :");
    // The outer tick comes at 10 and the nested ones at 20, 30 and 40, which makes 1 + 3 = 4
    // firings, each with its own error line in the log.
    EXPECT_EQ(ticks, 1 + boxes.NestedTicks);
    EXPECT_EQ(Count("Execute \"TimeEvent Script\" With Error : "), ticks);
}

} // namespace
} // namespace vx
