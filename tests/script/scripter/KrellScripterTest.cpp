/*
 * Runs small Pascal programs through the scripter component and checks what the host sees: printed
 * text, stage and state events, errors, symbol values and published objects. The ScripterCycle
 * fixture owns a scripter with the Pascal language and records prints and events; its tests load a
 * text, compile or run it, then compare the records. The state numbers follow the cycle: 0 without
 * modules, 1 loaded, 2 and 3 while compiling, 5 compiled, 6 running, 7 paused, 8 finished. Host
 * calls into script routines need a compiled program, since symbol ids are looked up in it. Class
 * and type definitions go into a global list that outlives a single test, so tests that put their
 * own objects there take them out again.
 */
#include "script/scripter/KrellScripter.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include "script/compiler/KrellParser.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "script/scripter/KrellPascal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

// Covers both orders of creation: the language is made after the first two scripters and before
// the third, and ends up registered with all three because they share an owner.
TEST(KrellScripter, LanguagesRegisterWithEveryScripterOfTheirOwner)
{
    TComponent owner(nullptr);
    auto* first = new TKrellScripter(&owner);
    auto* second = new TKrellScripter(&owner);
    auto* pascal = new TKrellPascal(&owner);
    for (TKrellScripter* s : {first, second}) {
        EXPECT_EQ(s->GetLanguageCount(), 1);
        // The lookup ignores case, here and for "PAS" below, while the language keeps the spelling
        // it was given.
        EXPECT_EQ(s->FindLanguage("krellpascal"), pascal);
        EXPECT_EQ(s->Scripter->Parsers->GetParser(0)->FileExt, ".pp");
    }
    EXPECT_EQ(pascal->Scripters.size(), 2U);

    // Renamed and re-extended in both; a scripter made later registers the new name.
    pascal->SetLanguageName("Pas");
    // The extension is given without its dot and is stored with one, as the parsers show below.
    pascal->SetFileExt("pas");
    for (TKrellScripter* s : {first, second}) {
        EXPECT_EQ(s->FindLanguage("KrellPascal"), nullptr);
        EXPECT_EQ(s->FindLanguage("PAS"), pascal);
        EXPECT_EQ(s->Scripter->Parsers->GetParser(0)->FileExt, ".pas");
    }
    auto* third = new TKrellScripter(&owner);
    EXPECT_EQ(third->FindLanguage("Pas"), pascal);
    EXPECT_EQ(third->GetLanguageCount(), 1);

    // Unregistering cuts the link on both sides: the scripter loses the language, and the
    // language's own list falls back to the two other scripters.
    third->UnregisterLanguage("pas");
    EXPECT_EQ(third->GetLanguageCount(), 0);
    EXPECT_EQ(pascal->Scripters.size(), 2U);
    // Deleted ahead of its owner, the language has to withdraw from the scripters that still hold
    // it, or they would keep a pointer to a freed object.
    delete pascal;
    EXPECT_EQ(first->GetLanguageCount(), 0);
    EXPECT_EQ(second->GetLanguageCount(), 0);
}

// Both components are created with owner as their owner, so nothing here deletes them. The
// handlers append to two records: printed for the script's output and events for stages, states
// and errors in the order they occur.
class ScripterCycle : public ::testing::Test {
protected:
    ScripterCycle()
    {
        scripter = new TKrellScripter(&owner);
        new TKrellPascal(&owner);
        TKrellBaseScripter& s = *scripter->Scripter;
        // Prints are joined without a separator, so an expected "12" can stand for two prints, 1
        // and then 2.
        s.OnPrint = [this](TObject*, const std::string& t) { printed += t; };
        s.OnShowError = [this](TObject*) { events.push_back("error"); };
        // A change is recorded as old>new, so the text 5>6 means that a compiled program has
        // started to run.
        s.OnChangeState = [this](TObject*, int32_t from, int32_t to) {
            events.push_back(std::to_string(from) + ">" + std::to_string(to));
        };
        scripter->OnBeforeCompileStage = [this](TObject*) { events.push_back("before compile"); };
        scripter->OnAfterCompileStage = [this](TObject*) { events.push_back("after compile"); };
        scripter->OnBeforeRunStage = [this](TObject*) { events.push_back("before run"); };
        scripter->OnAfterRunStage = [this](TObject*) { events.push_back("after run"); };
    }
    // Replaces the program, so one test can load several in turn. The events that loading itself
    // causes are dropped, but printed is kept: output adds up over loads and runs until a test
    // clears it.
    void Load(const std::string& text)
    {
        scripter->Reset();
        scripter->AddModule("1", "KrellPascal");
        scripter->AddCode("1", text);
        events.clear();
    }
    // Joins the recorded events with commas and empties the record, so each check sees just what
    // happened since the previous one.
    std::string Events()
    {
        std::string out;
        for (const auto& e : events)
            out += (out.empty() ? "" : ",") + e;
        events.clear();
        return out;
    }

    TComponent owner{nullptr};
    TKrellScripter* scripter = nullptr;
    std::string printed;
    std::vector<std::string> events;
};

TEST_F(ScripterCycle, CompileAndRunThroughTheStates)
{
    Load("var x: Integer;\nbegin\n  x := x + 1;\n  print x;\nend.");
    EXPECT_EQ(scripter->GetState(), 1);

    // A syntax check never links.
    EXPECT_TRUE(scripter->Compile(true));
    // The syntax check goes back from 3 to 1, where the full compile below goes on to 5, the state
    // from which a program can run.
    EXPECT_EQ(Events(), "before compile,1>2,2>3,3>1,after compile");

    EXPECT_TRUE(scripter->Compile(false));
    EXPECT_EQ(Events(), "before compile,1>2,2>3,3>5,after compile");
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "1");
    EXPECT_EQ(Events(), "before run,5>6,6>8,after run");

    // From state 8 the program runs again from its start; the class initialisers give globals their initial
    // values again first.
    scripter->Run(0, "", 0);
    // The second run adds another 1 to the output. Had x kept its value from the first run, the
    // text would be "12".
    EXPECT_EQ(printed, "11");
    EXPECT_EQ(Events(), "before run,8>6,6>8,after run");

    // The starting value 42 differs from the expected 1, so a GetValue that wrote nothing would be
    // noticed.
    Variant v = 42;
    scripter->GetValue("x", v);
    EXPECT_EQ(v.AsInteger(), 1);
    // The name is found in either case, and GetSymbolName answers the spelling of the declaration.
    const int32_t id = scripter->GetSymbolId("X");
    EXPECT_GT(id, 0);
    EXPECT_EQ(scripter->GetSymbolName(id), "x");
    scripter->SetValue("x", 7);
    scripter->GetValueById(id, v);
    EXPECT_EQ(v.AsInteger(), 7);
    // An unknown name leaves the caller's Variant as it was, so a caller has to preset it to tell
    // a missing symbol from a value.
    Variant untouched = 5;
    scripter->GetValue("nothing", untouched);
    EXPECT_EQ(untouched.AsInteger(), 5);
    // Two kinds of failure have two answers: 0 when the name is not found, -1 when the namespace
    // before the dot is not.
    EXPECT_EQ(scripter->GetSymbolId("nothing"), 0);
    EXPECT_EQ(scripter->GetSymbolId("NoSuchNamespace.x"), -1);
    EXPECT_EQ(scripter->GetSymbolId("nonamenamespace"), scripter->Scripter->SymbolTable->NonameNamespaceId);

    scripter->SetParam("p", 3);
    scripter->GetParam("p", v);
    EXPECT_EQ(v.AsInteger(), 3);
    // Unlike GetValue, GetParam empties the Variant for an unknown name: v held 3 before this
    // call.
    scripter->GetParam("absent", v);
    EXPECT_EQ(v.VType, varEmpty);
}

TEST_F(ScripterCycle, RunCompilesFirstAndACompileErrorRunsNothing)
{
    Load("begin\n  print 'a';\nend.");
    // Run in state 1 compiles first, with the compile events ahead of the run events.
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "a");
    EXPECT_EQ(Events(), "before compile,1>2,2>3,3>5,after compile,before run,5>6,6>8,after run");

    Load("begin\n  print ;\nend.");
    scripter->Run(0, "", 0);
    EXPECT_TRUE(scripter->IsError());
    // Error lines count from 1: the incomplete print stands on the second line of the text.
    EXPECT_EQ(scripter->GetErrorLineNumber(), 2);
    EXPECT_EQ(scripter->GetErrorModuleName(), "1");
    // The error comes while the state is 2. The compile still passes through 3 and its after
    // event, then returns to 1, and no run event follows.
    EXPECT_EQ(Events(), "before compile,1>2,error,2>3,3>1,after compile");
}

TEST_F(ScripterCycle, HostCallsScriptRoutines)
{
    Load("function Add(a, b: Integer): Integer;\nbegin\n  Result := a + b;\nend;\n"
         "procedure Twice(var x: Integer);\nbegin\n  x := x * 2;\nend;\n"
         "begin\n  print 'start';\n  print 'end';\nend.");
    // The routines have no ids until the program is compiled, so this comes before the lookups.
    ASSERT_TRUE(scripter->Compile(false));
    TKrellBaseScripter& s = *scripter->Scripter;
    const int32_t add = scripter->GetSymbolId("Add");
    const int32_t twice = scripter->GetSymbolId("Twice");
    ASSERT_GT(add, 0);
    ASSERT_GT(twice, 0);

    // A call made inside the running script: the run goes on after it.
    std::vector<int32_t> inner;
    // Replaces the fixture's print handler with one that calls Add from within the run. The script
    // prints twice, so inner receives 20 + 22 = 42 two times, and both prints appearing shows that
    // the run was resumed after each call.
    s.OnPrint = [&](TObject*, const std::string& t) {
        printed += t + ";";
        std::vector<TKrellCallParam> params{{Variant(20), nullptr}, {Variant(22), nullptr}};
        Variant r;
        s.CallRoutine(add, Variant(), r, false, params);
        inner.push_back(r.AsInteger());
    };
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "start;end;");
    EXPECT_EQ(inner, (std::vector<int32_t>{42, 42}));
    EXPECT_EQ(scripter->GetState(), 8);
    events.clear();

    Variant result;
    std::vector<TKrellCallParam> params{{Variant(3), nullptr}, {Variant(4), nullptr}};
    EXPECT_TRUE(s.CallRoutine(add, Variant(), result, false, params));
    EXPECT_EQ(result.AsInteger(), 7);
    EXPECT_EQ(s.LastResult.AsInteger(), 7);
    // A call made from state 8 goes through 6 and back to 8 but raises no before run or after run
    // event; those belong to Run.
    EXPECT_EQ(Events(), "8>6,6>8");

    // A var parameter writes into the caller's Variant.
    Variant x = 21;
    // The second field of a parameter is the address of a Variant that the routine reads and
    // writes. Twice finds 21 there and leaves 42.
    std::vector<TKrellCallParam> byRef{{Variant(), &x}};
    EXPECT_TRUE(s.CallRoutine(twice, Variant(), result, true, byRef));
    EXPECT_EQ(x.AsInteger(), 42);
    // The fourth argument was true in this call, and the state stays at 6; with false, as in the
    // call of Add above, it returns to 8.
    EXPECT_EQ(scripter->GetState(), 6);

    // An error inside the routine is shown and ends the call.
    std::vector<TKrellCallParam> tooFew{{Variant(1), nullptr}};
    Variant untouched;
    s.CallRoutine(add, Variant(), untouched, false, tooFew);
    EXPECT_TRUE(scripter->IsError());
}

TEST_F(ScripterCycle, BreakpointsPauseAndRunContinues)
{
    Load("begin\n  print 'a';\n  print 'b';\n  print 'c';\nend.");
    ASSERT_TRUE(scripter->Compile(false));
    EXPECT_FALSE(scripter->AddBreakpoint("1", 0, "", 0));
    EXPECT_FALSE(scripter->AddBreakpoint("nope", 3, "", 0));
    EXPECT_EQ(scripter->FindLine("1", 99), -1);
    ASSERT_TRUE(scripter->AddBreakpoint("1", 3, "", 0));
    events.clear();

    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "a");
    EXPECT_EQ(scripter->GetState(), 7);
    // A pause ends the stage as well, so after run is raised although the program is not finished.
    // Code that hangs on this event has to look at the state to tell 7 from 8.
    EXPECT_EQ(Events(), "before run,5>6,6>7,after run");
    // State 7 continues where the run paused.
    EXPECT_TRUE(scripter->RemoveBreakpoint("1", 3));
    // The second removal finds nothing and answers false.
    EXPECT_FALSE(scripter->RemoveBreakpoint("1", 3));
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "abc");
    EXPECT_EQ(Events(), "before run,7>6,6>8,after run");

    // Run to a line from a fresh start, then on to the end.
    scripter->Run(3, "1", 3);
    EXPECT_EQ(printed, "abca");
    EXPECT_EQ(scripter->GetState(), 7);
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "abcabc");
    EXPECT_EQ(scripter->GetState(), 8);

    // Run from a module line: a line with a marker starts there, one without runs from the start.
    printed.clear();
    scripter->Run(0, "1", 3);
    EXPECT_EQ(printed, "bc");
    printed.clear();
    scripter->Run(0, "1", 99);
    EXPECT_EQ(printed, "abc");
}

// A plain run passes the line markers where its jumps land; a breakpoint set afterwards on such a line (the one
// after a loop, and a loop's test, reached by jumps alone once the loop runs) stops the next run there all the same.
TEST_F(ScripterCycle, BreakpointsStopOnLinesThatEarlierRunsJumpedPast)
{
    // Worked through: n becomes 1 for i = 1, then 1 + 10 + 1 = 12, then 12 + 10 + 1 = 23; the
    // while loop takes off 5 once and 18 is printed.
    Load("var i, n: Integer;\nbegin\n  n := 0;\n  for i := 1 to 3 do begin\n    if i > 1 then\n      n := n + 10;\n"
         "    n := n + 1;\n  end;\n  while n > 20 do\n    n := n - 5;\n  print n;\nend.");
    ASSERT_TRUE(scripter->Compile(false));
    scripter->Run(0, "", 0);
    ASSERT_EQ(printed, "18");
    for (const int line : {7, 11}) {
        SCOPED_TRACE(line);
        printed.clear();
        ASSERT_TRUE(scripter->AddBreakpoint("1", line, "", 0));
        scripter->Run(0, "", 0);
        // Both lines come before the print has been carried out, so nothing is printed at the
        // pause.
        EXPECT_EQ(printed, "");
        EXPECT_EQ(scripter->GetState(), 7);
        scripter->RemoveAllBreakpoints();
        scripter->Run(0, "", 0);
        EXPECT_EQ(printed, "18");
    }
}

TEST_F(ScripterCycle, BreakpointConditionsAreEvaluatedInPascal)
{
    Load("var i: Integer;\nbegin\n  for i := 1 to 5 do\n    print i;\nend.");
    ASSERT_TRUE(scripter->Compile(false));
    // The condition first holds at i = 3, since 3 * 2 = 6, so 1 and 2 are printed and the run
    // pauses ahead of the third print.
    ASSERT_TRUE(scripter->AddBreakpoint("1", 4, "i * 2 = 6", 0));
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "12");
    EXPECT_EQ(scripter->GetState(), 7);
    Variant v;
    TKrellParser& parser = *scripter->Scripter->Parsers->GetParser(0);
    // Evaluated in the paused run, where i is 3, hence 13. An expression that does not parse
    // answers false and empties the Variant instead of leaving the old 13 in it.
    EXPECT_TRUE(scripter->Scripter->Eval("i + 10", parser, v));
    EXPECT_EQ(v.AsInteger(), 13);
    EXPECT_FALSE(scripter->Scripter->Eval("i +", parser, v));
    EXPECT_EQ(v.VType, varEmpty);
    scripter->RemoveAllBreakpoints();
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "12345");

    // A condition whose evaluation fails stops the run there, and the run goes on without the condition's error.
    printed.clear();
    // For i = 1 the quotient is 10 div -2 = -5 and for i = 2 it is -10, neither of them 0, so the
    // run goes on. At i = 3 the divisor is 0 and the evaluation fails.
    ASSERT_TRUE(scripter->AddBreakpoint("1", 4, "10 div (i - 3) = 0", 0));
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "12");
    EXPECT_EQ(scripter->GetState(), 7);
    // The failure of the condition must not remain as the script's own error, or the continued run
    // would seem to have failed.
    EXPECT_FALSE(scripter->Scripter->IsError());
    scripter->RemoveAllBreakpoints();
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "12345");
    EXPECT_FALSE(scripter->Scripter->IsError());
}

TEST_F(ScripterCycle, AnUnknownAncestorIsUndeclared)
{
    Load("type\n  TA = class(TNoSuchClass)\n  end;\nbegin\nend.");
    EXPECT_FALSE(scripter->Compile(false));
    EXPECT_EQ(scripter->GetErrorDescription(), "Undeclared identifier TNoSuchClass");
    EXPECT_EQ(scripter->GetErrorLineNumber(), 2);
    EXPECT_EQ(scripter->GetState(), 1);
    // This error is raised in state 3, after the text has been read, whereas the incomplete print
    // in RunCompilesFirstAndACompileErrorRunsNothing is reported in state 2.
    EXPECT_EQ(Events(), "before compile,1>2,2>3,error,3>1,after compile");
}

TEST_F(ScripterCycle, QueuedUnitsAreCompiledAfterTheModules)
{
    Load("begin\n  print 'm';\nend.");
    // The unit is only queued here; it becomes a module when the run compiles the program, which
    // is why the count below is 2.
    scripter->Scripter->AddUsedModule(
        "U1", "unit U1;\ninterface\nimplementation\ninitialization\n  print 'i';\nfinalization\n  print 'f';\nend.",
        "KrellPascal", false);
    scripter->Run(0, "", 0);
    EXPECT_EQ(scripter->GetErrorDescription(), "");
    // The unit's initialization runs before the main program and its finalization after it: i, m,
    // f.
    EXPECT_EQ(printed, "imf");
    EXPECT_EQ(scripter->GetModules().Count(), 2);

    // Neither "unit " nor a registered extension names the language.
    Load("begin\nend.");
    // The language name passed here does not help: it is a registered one, and the compile still
    // fails for want of a known extension or unit heading.
    scripter->Scripter->AddUsedModule("U2.xyz", "begin end.", "KrellPascal", false);
    try {
        scripter->Compile(false);
        FAIL();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Unknown language");
    }
}

TEST_F(ScripterCycle, TerminateFromOnRunningEndsTheRun)
{
    Load("begin\n  print 'a';\n  print 'b';\n  print 'c';\nend.");
    // The instruction offered when the flag is set still runs; the loop stops after it.
    scripter->Scripter->OnRunning = [this](TObject*, int32_t, bool&) {
        // The condition holds from the end of the first print until b is printed, so the request
        // to stop comes in between and not from the very first instruction.
        if (printed == "a")
            scripter->Terminate();
    };
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "ab");
    // The state is 8 just as after a complete run, so the error description is what tells the two
    // apart.
    EXPECT_EQ(scripter->GetState(), 8);
    // The program did not complete: the run is reported as stopped.
    EXPECT_EQ(scripter->GetErrorDescription(), "Script terminated");
}

TEST_F(ScripterCycle, FailuresRaisedToTheHost)
{
    scripter->Reset();
    events.clear();
    try {
        scripter->Compile(false);
        FAIL();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Scripter have not modules to compile");
    }
    // Without modules the failed compile leaves the state at 0. With a handler assigned the state
    // moves to 1 before the modules are looked for, and since this handler adds none, the same
    // kind of failure follows.
    EXPECT_EQ(scripter->GetState(), 0);
    // With OnAssignScript the handler had its chance to add modules, and the scripter is ready to compile.
    bool assigned = false;
    scripter->OnAssignScript = [&](TObject*) { assigned = true; };
    EXPECT_THROW(scripter->Compile(false), TKrellScriptFailure);
    EXPECT_TRUE(assigned);
    EXPECT_EQ(scripter->GetState(), 1);

    // An empty Module means that none is added, so the module x cannot be found. In the second
    // case x exists, but its language is not registered.
    const struct {
        std::string Module;
        std::string Language;
        std::string Message;
    } cases[] = {
        {"", "", "Module x not found"},
        {"x", "Basic", "Unregistered language Basic"},
    };
    for (const auto& c : cases) {
        scripter->Reset();
        // Stands outside the try block: adding a module accepts an unknown language name, and the
        // failure comes when the module is compiled.
        if (!c.Module.empty())
            scripter->AddModule(c.Module, c.Language);
        try {
            scripter->CompileModule("x", false);
            ADD_FAILURE() << c.Message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST_F(ScripterCycle, HostCallsNestAndFreeOnlyTheirThreadsTemporaries)
{
    Load("function Depth(n: Integer): Integer;\nbegin\n  print n;\n  Result := n * 10;\nend;\n"
         "procedure Twice(var x: Integer);\nbegin\n  x := x * 2;\nend;\n"
         "function Addr(p: Integer): Integer;\nbegin\n  Result := p;\nend;\nbegin\nend.");
    ASSERT_TRUE(scripter->Compile(false));
    TKrellBaseScripter& s = *scripter->Scripter;
    const int32_t depth = scripter->GetSymbolId("Depth");
    ASSERT_GT(depth, 0);

    // Each print calls Depth again from the host, three levels down; the values come back level by level.
    TKrellClassRec* anyClass = s.ClassList->GetRecord(0);
    TKrellScriptObject* mine = nullptr;
    TKrellScriptObject* other = nullptr;
    std::vector<int32_t> results;
    s.OnPrint = [&](TObject*, const std::string& t) {
        printed += t + ";";
        const int32_t n = std::stoi(t);
        // Depth(1) prints 1, the handler calls Depth(2), whose print calls Depth(3). At 3 the
        // nesting ends and the two temporaries are made while three calls are still open.
        if (n < 3) {
            std::vector<TKrellCallParam> params{{Variant(n + 1)}};
            Variant r;
            EXPECT_TRUE(s.CallRoutine(depth, Variant(), r, false, params));
            results.push_back(r.AsInteger());
        } else {
            // Temporaries made during the call: one by this thread, one by another.
            mine = new TKrellScriptObject(anyClass);
            mine->LifeMark = 1;
            // Joined at once, so other is set before the test reads it and the two threads do not
            // work at the same time. What matters is just that the object was created by a
            // different thread.
            std::thread([&] {
                other = new TKrellScriptObject(anyClass);
                other->LifeMark = 1;
            }).join();
        }
    };
    std::vector<TKrellCallParam> params{{Variant(1)}};
    Variant result;
    ASSERT_TRUE(s.CallRoutine(depth, Variant(), result, false, params));
    EXPECT_EQ(printed, "1;2;3;");
    // The innermost call returns first: 30 from Depth(3), then 20 from Depth(2). The outermost
    // result, 10, arrives in result.
    EXPECT_EQ(results, (std::vector<int32_t>{30, 20}));
    EXPECT_EQ(result.AsInteger(), 10);
    EXPECT_EQ(scripter->GetState(), 8);
    // The end of the call frees the temporary of the calling thread and keeps the other thread's,
    // which may still be in use there. Both pointers are only looked up in the list of live
    // objects.
    EXPECT_FALSE(s.ScriptObjects->IsLiveObject(mine));
    EXPECT_TRUE(s.ScriptObjects->IsLiveObject(other));

    // A value given for a var parameter leaves the caller's value alone; a Variant given by reference takes the
    // routine's writes.
    const int32_t twice = scripter->GetSymbolId("Twice");
    Variant x = 5;
    std::vector<TKrellCallParam> byValue{{x}};
    ASSERT_TRUE(s.CallRoutine(twice, Variant(), result, false, byValue));
    EXPECT_EQ(x.AsInteger(), 5);
    std::vector<TKrellCallParam> byRef{{Variant(), &x}};
    ASSERT_TRUE(s.CallRoutine(twice, Variant(), result, false, byRef));
    EXPECT_EQ(x.AsInteger(), 10);

    // An untyped pointer reaches a routine as its address.
    int32_t cell = 0;
    // The third field of a parameter carries a raw address.
    std::vector<TKrellCallParam> pointer{{Variant(), nullptr, &cell}};
    ASSERT_TRUE(s.CallRoutine(scripter->GetSymbolId("Addr"), Variant(), result, false, pointer));
    // Compared at the full width of a pointer: although Addr declares Integer, the address must
    // come back without being cut to 32 bits.
    EXPECT_EQ(result.AsInt64(), static_cast<int64_t>(reinterpret_cast<intptr_t>(&cell)));
}

TEST_F(ScripterCycle, WithBreakpointsARunHookTakesTheCallOver)
{
    Load("procedure P;\nbegin\n  print 'p';\nend;\nbegin\n  print 'm';\nend.");
    ASSERT_TRUE(scripter->Compile(false));
    TKrellBaseScripter& s = *scripter->Scripter;
    int hooked = 0;
    int data = 7;
    // The hook adds what its data pointer points to, so 7 in hooked shows that it was called once
    // and with the pointer given in RunHookData.
    s.RunHook = [&](void* d) { hooked += *static_cast<int*>(d); };
    s.RunHookData = &data;
    std::vector<TKrellCallParam> none;
    Variant result;
    const int32_t p = scripter->GetSymbolId("P");

    // Without breakpoints the call runs as usual.
    ASSERT_TRUE(s.CallRoutine(p, Variant(), result, false, none));
    EXPECT_EQ(printed, "p");
    EXPECT_EQ(hooked, 0);
    EXPECT_TRUE(s.FirstRun);

    // A breakpoint anywhere hands the call to the hook.
    ASSERT_TRUE(scripter->AddBreakpoint("1", 6, "", 0));
    s.CallRoutine(p, Variant(), result, false, none);
    // The routine itself did not run: printed is unchanged, and the state is 7 with FirstRun
    // cleared, leaving the execution to the hook.
    EXPECT_EQ(hooked, 7);
    EXPECT_EQ(printed, "p");
    EXPECT_FALSE(s.FirstRun);
    EXPECT_EQ(scripter->GetState(), 7);

    // The breakpoints-off flag lets the call run.
    s.BreakpointsOff = true;
    ASSERT_TRUE(s.CallRoutine(p, Variant(), result, false, none));
    EXPECT_EQ(printed, "pp");
    EXPECT_EQ(hooked, 7);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// A host form owning a language and a scripter, with the handlers its stream names.
class TScriptHostForm : public TComponent {
    // Gives the form its class data, which RegisterClass and the stream code work with.
    VX_CLASS(TScriptHostForm, TComponent)
public:
    using TComponent::TComponent;
    // A stream stores an event as the name of its handler, so the handlers must be published under
    // names for the reader to find them in the new form.
    static void Publish(TPublisher& p)
    {
        p.Method<&TScriptHostForm::ScriptPrint>("ScriptPrint");
        p.Method<&TScriptHostForm::ScriptState>("ScriptState");
    }
    // A question mark goes in front of the text when the sender is not the scripter component, so
    // a wrong sender shows up in the comparison of Printed.
    void ScriptPrint(TObject* sender, const std::string& s) { Printed += (sender == Scripter() ? "" : "?") + s; }
    void ScriptState(TObject*, int32_t oldState, int32_t newState)
    {
        States += std::to_string(oldState) + ">" + std::to_string(newState) + ",";
    }
    // Passes on every owned component, so that writing the form also writes the language and the
    // scripter. Without it the form read back would have no Scripter1.
    void GetChildren(const TGetChildProc& proc, TComponent*) override
    {
        for (int i = 0; i < ComponentCount(); ++i)
            proc(Components(i));
    }
    TKrellScripter* Scripter() const { return dynamic_cast<TKrellScripter*>(FindComponent("Scripter1")); }

    std::string Printed;
    std::string States;
};

TEST(KrellScripter, StreamedEventsReceiveWhatTheScriptDoes)
{
    RegisterClass(TScriptHostForm::StaticClass());
    TMemoryStream stream;
    {
        // The written form lives in its own block and is gone before the stream is read, so what
        // the second form holds can only come from the stream.
        TScriptHostForm form(nullptr);
        form.SetName("HostForm");
        (new TKrellPascal(&form))->SetName("Pascal1");
        auto* scripter = new TKrellScripter(&form);
        scripter->SetName("Scripter1");
        scripter->SetOnPrint(MakeMethod<&TScriptHostForm::ScriptPrint>(&form));
        scripter->SetOnChangeState(MakeMethod<&TScriptHostForm::ScriptState>(&form));
        scripter->SetOverrideHandlerMode(TKrellOverrideHandlerMode::After);
        WriteComponentToStream(stream, &form);
    }
    // Writing leaves the position at the end of the data, so it is set back before reading.
    stream.SetPosition(0);
    TScriptHostForm form(nullptr);
    ReadComponentFromStream(stream, &form);
    TKrellScripter* scripter = form.Scripter();
    ASSERT_NE(scripter, nullptr);
    EXPECT_EQ(scripter->GetOverrideHandlerMode(), TKrellOverrideHandlerMode::After);
    // The property has to reach the inner scripter as well, since that is the object that runs the
    // program.
    EXPECT_EQ(scripter->Scripter->OverrideHandlerMode, TKrellOverrideHandlerMode::After);
    // The handler is bound to the form being read, not to the one that was written.
    EXPECT_EQ(scripter->GetOnPrint(), MakeMethod<&TScriptHostForm::ScriptPrint>(&form));
    ASSERT_NE(scripter->FindLanguage("KrellPascal"), nullptr);

    scripter->Reset();
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", "begin\n  print 'hello';\n  print 1 + 2;\nend.");
    scripter->Run(0, "", 0);
    EXPECT_EQ(form.Printed, "hello3");
    // The list begins with 0>1 because, unlike Load in ScripterCycle, nothing clears what loading
    // the program recorded.
    EXPECT_EQ(form.States, "0>1,1>2,2>3,3>5,5>6,6>8,");

    // Unassigned again, the event no longer fires.
    scripter->SetOnPrint({});
    EXPECT_FALSE(static_cast<bool>(scripter->Scripter->OnPrint));
    UnRegisterClass(TScriptHostForm::StaticClass());
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST_F(ScripterCycle, APausedRunShowsItsCallsInnermostFirst)
{
    Load("procedure Inner(a: Integer; s: String);\nbegin\n  print a;\nend;\n"
         "procedure Outer(n: Integer);\nbegin\n  Inner(n + 1, 'x');\nend;\n"
         "begin\n  Outer(5);\nend.");
    ASSERT_TRUE(scripter->Compile(false));
    ASSERT_TRUE(scripter->AddBreakpoint("1", 3, "", 0));
    scripter->Run(0, "", 0);
    ASSERT_EQ(scripter->GetState(), 7);
    EXPECT_EQ(scripter->GetCurrentLine(), 2);
    EXPECT_EQ(scripter->GetCurrentModuleName(), "1");

    TCallStack& calls = *scripter->CallStack;
    ASSERT_EQ(calls.Count(), 2);
    EXPECT_EQ(calls.GetRecord(0)->ProcName, "Inner");
    EXPECT_EQ(calls.GetRecord(0)->Parameters->Count(), 2);
    // Parameters are kept as text. Outer received 5 and passed n + 1, so Inner shows 6.
    EXPECT_EQ(calls.GetRecord(0)->Parameters->Get(0), "6");
    // A record's line is that of the call, not of the routine: Inner is called on the seventh line
    // of the text, given as 6, and Outer on the tenth, given as 9.
    EXPECT_EQ(calls.GetRecord(0)->LineNumber, 6);
    EXPECT_EQ(calls.GetRecord(0)->ModuleName, "1");
    EXPECT_EQ(calls.GetRecord(1)->ProcName, "Outer");
    EXPECT_EQ(calls.GetRecord(1)->Parameters->Text(), "5\r\n");
    EXPECT_EQ(calls.GetRecord(1)->LineNumber, 9);

    scripter->RemoveAllBreakpoints();
    scripter->Run(0, "", 0);
    EXPECT_EQ(scripter->GetState(), 8);
    // The same stack object is emptied when the run finishes, so the reference taken during the
    // pause can still be used.
    EXPECT_EQ(calls.Count(), 0);
}

// Exists so that a thing can own a component of another class; the test can then see whether that
// class is defined as well.
class TPublishedPart : public TComponent {
    VX_CLASS(TPublishedPart, TComponent)
public:
    using TComponent::TComponent;
};

class TPublishedThing : public TComponent {
    VX_CLASS(TPublishedThing, TComponent)
public:
    using TComponent::TComponent;
};

TEST_F(ScripterCycle, PublishedObjectsAreAddedReplacedAndRemoved)
{
    TKrellBaseScripter& s = *scripter->Scripter;
    TPublishedThing thing(nullptr);
    new TPublishedPart(&thing);
    TPublishedThing another(nullptr);

    // The object's definition goes into the scripter's local list, while the classes go into the
    // global one: that of the object and that of the part it owns.
    TKrellObjectDefinition* d = scripter->AddObject("Thing", &thing, -1);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(GlobalDefinitionList->FindClassDefByRef(TPublishedThing::StaticClass()), nullptr);
    EXPECT_NE(GlobalDefinitionList->FindClassDefByRef(TPublishedPart::StaticClass()), nullptr);
    EXPECT_EQ(s.LocalDefinitions->FindDef("Thing", dkObject), d);

    Load("begin\n  print 1;\nend.");
    ASSERT_TRUE(scripter->Compile(false));
    const int32_t key = NameIndexOf("Thing", s);
    // After compiling, the published name is a member of the first class record, where the
    // program's global names are looked up.
    EXPECT_NE(s.ClassList->GetRecord(0)->FindMember(key, 0, true), nullptr);
    // The definition's value leads to the script object that wraps the instance.
    TKrellScriptObject* wrapper = FindLiveScriptObject(d->Value);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetInstance(), &thing);

    // Published again under the name: the old object goes first.
    TKrellObjectDefinition* again = scripter->AddObject("Thing", &another, -1);
    // The old wrapper is freed and its definition replaced, so a single definition with the new
    // instance remains under the name. The wrapper pointer serves just as an address to look up
    // here.
    EXPECT_FALSE(s.ScriptObjects->IsLiveObject(wrapper));
    EXPECT_EQ(s.LocalDefinitions->FindDefs("Thing", dkObject).size(), 1U);
    EXPECT_EQ(again->Instance, &another);

    // Takes away both the definition and the class member made from it, with no new compile
    // needed.
    scripter->RemoveObject("Thing", -1);
    EXPECT_EQ(s.LocalDefinitions->FindDef("Thing", dkObject), nullptr);
    EXPECT_EQ(s.ClassList->GetRecord(0)->FindMember(key, 0, true), nullptr);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST_F(ScripterCycle, ABarePublishedObjectNameIsBoundAfterCompiling)
{
    TKrellBaseScripter& s = *scripter->Scripter;
    TPublishedThing thing(nullptr);
    thing.SetTag(7);
    thing.SetName("Alpha");
    // Registers the class itself so that the program can use the published properties Tag and
    // Name.
    RegisterClassType(TPublishedThing::StaticClass());
    GlobalDefinitionList->AddObject("Thing", &thing, nullptr, nullptr);
    // Inside a with block the bare name is looked up through the block's object first.
    Load("type\n  TA = class\n    constructor Create;\n  end;\n"
         "constructor TA.Create;\nbegin\nend;\nvar A: TA;\n"
         "begin\n  A := TA.Create;\n  with A do\n    print Thing.Tag;\n  print Thing.Name;\nend.");
    ASSERT_TRUE(scripter->Compile(false)) << s.Error->Description;
    // No name lookup is left for the run: the uses of the name denote the object itself.
    int32_t evalWiths = 0;
    // Instructions are numbered from 1 up to and including Card, so the loop starts at 1 and does
    // not stop short of Card.
    for (int32_t pos = 1; pos <= s.Code.Card; ++pos)
        if (s.Code.Prog[static_cast<size_t>(pos)].Op == OP_EVAL_WITH)
            ++evalWiths;
    EXPECT_EQ(evalWiths, 0);
    scripter->Run(0, "", 0);
    EXPECT_FALSE(s.IsError()) << s.Error->Description;
    // A published property of the object is read by the kind of its type.
    EXPECT_EQ(printed, "7Alpha");
    scripter->Reset();
    // The global list outlives this test and thing does not, so the definition has to go before
    // the function ends. The scripter is reset first, as its program refers to the object.
    GlobalDefinitionList->RemoveDef("Thing", dkObject, nullptr, nullptr);
}

TEST_F(ScripterCycle, AQueuedUnitOfNoKnownLanguageFails)
{
    Load("begin\n  print 'm';\nend.");
    // Neither a registered extension nor a text that opens a unit tells the language.
    scripter->Scripter->AddUsedModule("helper.xyz", "begin end.", "", true);
    try {
        scripter->Compile(false);
        ADD_FAILURE();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Unknown language");
    }
    // The failure is recorded as the script's error in addition to being raised, and the main
    // module has not run.
    EXPECT_TRUE(scripter->IsError());
    EXPECT_EQ(printed, "");
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST_F(ScripterCycle, AnObjectPublishedWhileRunningIsImportedAtOnce)
{
    TPublishedThing late(nullptr);
    Load("begin\n  print 'x';\nend.");
    TKrellBaseScripter& s = *scripter->Scripter;
    // The index of the name is taken before the run, so the handler can look for the member as
    // soon as the object is added.
    const int32_t key = NameIndexOf("LateThing", s);
    bool known = false;
    s.OnPrint = [&](TObject*, const std::string&) {
        scripter->AddObject("LateThing", &late, -1);
        // Looked up inside the handler, while the script is still running: checking after the run
        // would not show that the import happened at once.
        known = s.ClassList->GetRecord(0)->FindMember(key, 0, true) != nullptr;
    };
    scripter->Run(0, "", 0);
    EXPECT_TRUE(known);
    // late is destroyed when the test body ends, before the fixture's scripter, so it must not
    // stay published.
    scripter->RemoveObject("LateThing", -1);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST(KrellScripter, PublishesInStreamOrder)
{
    std::vector<std::string> names;
    // Inherited properties are left out by comparing the owner class. The order counts as much as
    // the names, since a component's properties are streamed in it.
    for (const TPropInfo* p : TKrellScripter::StaticClass()->Published().Props)
        if (p->Owner == TKrellScripter::StaticClass())
            names.push_back(p->Name);
    const std::vector<std::string> expected = {"OverrideHandlerMode",
                                               "SearchPathes",
                                               "StackSize",
                                               "Optimization",
                                               "OnAfterCompileStage",
                                               "OnAfterRunStage",
                                               "OnAssignScript",
                                               "OnBeforeCompileStage",
                                               "OnBeforeRunStage",
                                               "OnCompilerProgress",
                                               "OnPrint",
                                               "OnDefine",
                                               "OnRunning",
                                               "OnShowError",
                                               "OnUndeclaredIdentifier",
                                               "OnChangedVariable",
                                               "OnReadExtraData",
                                               "OnWriteExtraData",
                                               "OnUsedModule",
                                               "OnLoadSourceCode",
                                               "OnChangeState",
                                               "OnInclude",
                                               "OnHalt",
                                               "OnHostInstanceCreate",
                                               "OnHostInstanceDestroy",
                                               "OnLoadDll",
                                               "OnVirtualObjectMethodCallEvent",
                                               "OnVirtualObjectPutPropertyEvent",
                                               "OnScanProperties"};
    EXPECT_EQ(names, expected);
    const TPropInfo* mode = GetPropInfo(TKrellScripter::StaticClass(), "OverrideHandlerMode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->PropType->Name, "TKrellOverrideHandlerMode");
    EXPECT_EQ(GetPropInfo(TKrellScripter::StaticClass(), "OnPrint")->PropType->Name, "TKrellScripterPrintEvent");
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// Calls a method from the host in two situations, after a run has ended and from within a run,
// with the object passed as the second argument of CallRoutine.
TEST_F(ScripterCycle, HostCallsOfMethodsTakeTheContextAsSelf)
{
    Load("type TFoo = class\n  V: Integer;\n  constructor Create;\n  function Get(k: Integer): Integer;\nend;\n"
         "constructor TFoo.Create;\nbegin\nend;\nfunction TFoo.Get(k: Integer): Integer;\nbegin\n  Result := V + "
         "k;\nend;\n"
         "var F: TFoo;\nbegin\n  F := TFoo.Create;\n  F.V := 5;\n  print F.Get(1);\nend.");
    ASSERT_TRUE(scripter->Compile(false));
    scripter->Run(0, "", 0);
    TKrellBaseScripter& s = *scripter->Scripter;
    // A method is found by its class and name joined with a dot.
    const int32_t get = scripter->GetSymbolId("TFoo.Get");
    ASSERT_GT(get, 0);
    Variant f;
    scripter->GetValue("F", f);
    EXPECT_EQ(printed, "6") << s.Error->Description << s.Error->LineNumber;
    std::vector<TKrellCallParam> params{{Variant(3)}};
    Variant result;
    ASSERT_TRUE(s.CallRoutine(get, f, result, false, params)) << s.Error->Description;
    // The object still holds V = 5 from the run, so Get(3) answers 5 + 3 = 8.
    EXPECT_EQ(result.AsInteger(), 8);

    // A call made inside a running script leaves the routine's Self empty when it ends.
    const int32_t selfId = s.SymbolTable->GetSelfId(get);
    Variant self;
    s.OnPrint = [&](TObject*, const std::string& t) {
        printed += t;
        if (t != "6")
            return;
        std::vector<TKrellCallParam> args{{Variant(10)}};
        Variant r;
        Variant current;
        // Fetched anew, because the second run assigns a newly created object to F and the f read
        // earlier belongs to the first run.
        scripter->GetValue("F", current);
        EXPECT_TRUE(s.CallRoutine(get, current, r, false, args)) << s.Error->Description;
        EXPECT_EQ(r.AsInteger(), 15);
        // Read straight after the nested call, while the script is still running. Left in place,
        // Self would keep referring to the object after the call that needed it.
        s.SymbolTable->GetVariant(selfId, self);
    };
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "66");
    EXPECT_EQ(self.VType, varEmpty);
    EXPECT_EQ(scripter->GetState(), 8);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST_F(ScripterCycle, PointerArgumentsOfRecordAndArrayParametersReachTheCallersMemory)
{
    // Type registrations stay in the global list, so the check keeps a repeated run of this test
    // in one process from registering them twice.
    if (GlobalDefinitionList->FindClassDef("TKrellCallInts") == nullptr) {
        RegisterDynamicArrayType("TKrellCallInts", "Integer");
        // The size and the offsets describe two 32-bit integers side by side, matching the host's
        // int32_t cell[2] below.
        const int32_t point = RegisterRecordType("TKrellCallPoint", 8);
        RegisterRecordTypeField(point, "X", "Integer", 0);
        RegisterRecordTypeField(point, "Y", "Integer", 4);
    }
    Load("procedure Ints(a: TKrellCallInts);\nbegin\n  print Length(a);\n  print a[1];\n  a[2] := 70;\nend;\n"
         "procedure Point(p: TKrellCallPoint);\nbegin\n  print p.X * 100 + p.Y;\nend;\n"
         "function Addr(p: Integer): Integer;\nbegin\n  Result := p;\nend;\nbegin\nend.");
    ASSERT_TRUE(scripter->Compile(false)) << scripter->Scripter->Error->Description;
    TKrellBaseScripter& s = *scripter->Scripter;
    Variant result;

    void* ints = AllocHostDynArray(3, typeINTEGER);
    auto* elements = static_cast<int32_t*>(ints);
    elements[0] = 5;
    elements[1] = 6;
    elements[2] = 7;
    // For a dynamic array the address of the pointer variable is passed, not the block itself,
    // since the variable is what denotes the array. The record further down passes the address of
    // its first byte.
    std::vector<TKrellCallParam> array{{Variant(), nullptr, &ints}};
    ASSERT_TRUE(s.CallRoutine(scripter->GetSymbolId("Ints"), Variant(), result, false, array)) << s.Error->Description;
    // Elements count from 0; the write lands in the caller's block.
    EXPECT_EQ(printed, "36");
    EXPECT_EQ(elements[2], 70);
    // The host allocated the block and frees it; the call did not take it over, as the elements
    // were still read after it.
    FreeHostDynArray(&s, ints, typeINTEGER);

    int32_t cell[2] = {41, 9};
    std::vector<TKrellCallParam> record{{Variant(), nullptr, cell}};
    ASSERT_TRUE(s.CallRoutine(scripter->GetSymbolId("Point"), Variant(), result, false, record))
        << s.Error->Description;
    // The output continues from the 36 above with 41 * 100 + 9 = 4109, which also shows that X and
    // Y were read from their own offsets.
    EXPECT_EQ(printed, "364109");

    // Any other parameter takes the address as a number.
    std::vector<TKrellCallParam> pointer{{Variant(), nullptr, cell}};
    ASSERT_TRUE(s.CallRoutine(scripter->GetSymbolId("Addr"), Variant(), result, false, pointer));
    EXPECT_EQ(result.AsInt64(), static_cast<int64_t>(reinterpret_cast<intptr_t>(cell)));
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST_F(ScripterCycle, OperatorMethodsOfScriptClassesAnswerTheirOperators)
{
    // The operator is declared in the class and written outside it under the name TVec.+. It
    // builds a new object from both operands, so R.X is 2 + 40 = 42 while P and Q keep their
    // values.
    Load("type\n  TVec = class\n    X: Integer;\n    constructor Create(AX: Integer);\n"
         "    class operator +(A, B: TVec): TVec;\n  end;\n"
         "constructor TVec.Create(AX: Integer);\nbegin\n  X := AX;\nend;\n"
         "class operator TVec.+(A, B: TVec): TVec;\nbegin\n  Result := TVec.Create(A.X + B.X);\nend;\n"
         "var P, Q, R: TVec;\nbegin\n  P := TVec.Create(2);\n  Q := TVec.Create(40);\n  R := P + Q;\n"
         "  print R.X;\nend.");
    ASSERT_TRUE(scripter->Compile(false)) << scripter->Scripter->Error->Description;
    scripter->Run(0, "", 0);
    EXPECT_FALSE(scripter->Scripter->IsError()) << scripter->Scripter->Error->Description;
    EXPECT_EQ(printed, "42");
}

} // namespace
} // namespace vx
