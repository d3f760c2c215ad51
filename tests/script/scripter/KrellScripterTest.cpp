#include "script/scripter/KrellScripter.h"

#include "script/compiler/KrellParser.h"
#include "script/core/KrellSymbolTable.h"
#include "script/scripter/KrellPascal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

TEST(KrellScripter, LanguagesRegisterWithEveryScripterOfTheirOwner)
{
    TComponent owner(nullptr);
    auto* first = new TKrellScripter(&owner);
    auto* second = new TKrellScripter(&owner);
    auto* pascal = new TKrellPascal(&owner);
    for (TKrellScripter* s : {first, second}) {
        EXPECT_EQ(s->GetLanguageCount(), 1);
        EXPECT_EQ(s->FindLanguage("krellpascal"), pascal);
        EXPECT_EQ(s->Scripter->Parsers->GetParser(0)->FileExt, ".pp");
    }
    EXPECT_EQ(pascal->Scripters.size(), 2U);

    // Renamed and re-extended in both; a scripter made later registers the new name.
    pascal->SetLanguageName("Pas");
    pascal->SetFileExt("pas");
    for (TKrellScripter* s : {first, second}) {
        EXPECT_EQ(s->FindLanguage("KrellPascal"), nullptr);
        EXPECT_EQ(s->FindLanguage("PAS"), pascal);
        EXPECT_EQ(s->Scripter->Parsers->GetParser(0)->FileExt, ".pas");
    }
    auto* third = new TKrellScripter(&owner);
    EXPECT_EQ(third->FindLanguage("Pas"), pascal);
    EXPECT_EQ(third->GetLanguageCount(), 1);

    third->UnregisterLanguage("pas");
    EXPECT_EQ(third->GetLanguageCount(), 0);
    EXPECT_EQ(pascal->Scripters.size(), 2U);
    delete pascal;
    EXPECT_EQ(first->GetLanguageCount(), 0);
    EXPECT_EQ(second->GetLanguageCount(), 0);
}

class ScripterCycle : public ::testing::Test {
protected:
    ScripterCycle()
    {
        scripter = new TKrellScripter(&owner);
        new TKrellPascal(&owner);
        TKrellBaseScripter& s = *scripter->Scripter;
        s.OnPrint = [this](TObject*, const std::string& t) { printed += t; };
        s.OnShowError = [this](TObject*) { events.push_back("error"); };
        s.OnChangeState = [this](TObject*, int32_t from, int32_t to) {
            events.push_back(std::to_string(from) + ">" + std::to_string(to));
        };
        scripter->OnBeforeCompileStage = [this](TObject*) { events.push_back("before compile"); };
        scripter->OnAfterCompileStage = [this](TObject*) { events.push_back("after compile"); };
        scripter->OnBeforeRunStage = [this](TObject*) { events.push_back("before run"); };
        scripter->OnAfterRunStage = [this](TObject*) { events.push_back("after run"); };
    }
    void Load(const std::string& text)
    {
        scripter->Reset();
        scripter->AddModule("1", "KrellPascal");
        scripter->AddCode("1", text);
        events.clear();
    }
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
    EXPECT_EQ(Events(), "before compile,1>2,2>3,3>1,after compile");

    EXPECT_TRUE(scripter->Compile(false));
    EXPECT_EQ(Events(), "before compile,1>2,2>3,3>5,after compile");
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "1");
    EXPECT_EQ(Events(), "before run,5>6,6>8,after run");

    // From state 8 the program runs again from its start; the class initialisers give globals their initial
    // values again first.
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "11");
    EXPECT_EQ(Events(), "before run,8>6,6>8,after run");

    Variant v = 42;
    scripter->GetValue("x", v);
    EXPECT_EQ(v.AsInteger(), 1);
    const int32_t id = scripter->GetSymbolId("X");
    EXPECT_GT(id, 0);
    EXPECT_EQ(scripter->GetSymbolName(id), "x");
    scripter->SetValue("x", 7);
    scripter->GetValueById(id, v);
    EXPECT_EQ(v.AsInteger(), 7);
    Variant untouched = 5;
    scripter->GetValue("nothing", untouched);
    EXPECT_EQ(untouched.AsInteger(), 5);
    EXPECT_EQ(scripter->GetSymbolId("nothing"), 0);
    EXPECT_EQ(scripter->GetSymbolId("NoSuchNamespace.x"), -1);
    EXPECT_EQ(scripter->GetSymbolId("nonamenamespace"), scripter->Scripter->SymbolTable->NonameNamespaceId);

    scripter->SetParam("p", 3);
    scripter->GetParam("p", v);
    EXPECT_EQ(v.AsInteger(), 3);
    scripter->GetParam("absent", v);
    EXPECT_EQ(v.VType, varEmpty);
}

TEST_F(ScripterCycle, RunCompilesFirstAndACompileErrorRunsNothing)
{
    Load("begin\n  print 'a';\nend.");
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "a");
    EXPECT_EQ(Events(), "before compile,1>2,2>3,3>5,after compile,before run,5>6,6>8,after run");

    Load("begin\n  print ;\nend.");
    scripter->Run(0, "", 0);
    EXPECT_TRUE(scripter->IsError());
    EXPECT_EQ(scripter->GetErrorLineNumber(), 2);
    EXPECT_EQ(scripter->GetErrorModuleName(), "1");
    EXPECT_EQ(Events(), "before compile,1>2,error,2>3,3>1,after compile");
}

TEST_F(ScripterCycle, HostCallsScriptRoutines)
{
    Load("function Add(a, b: Integer): Integer;\nbegin\n  Result := a + b;\nend;\n"
         "procedure Twice(var x: Integer);\nbegin\n  x := x * 2;\nend;\n"
         "begin\n  print 'start';\n  print 'end';\nend.");
    ASSERT_TRUE(scripter->Compile(false));
    TKrellBaseScripter& s = *scripter->Scripter;
    const int32_t add = scripter->GetSymbolId("Add");
    const int32_t twice = scripter->GetSymbolId("Twice");
    ASSERT_GT(add, 0);
    ASSERT_GT(twice, 0);

    // A call made inside the running script: the run goes on after it.
    std::vector<int32_t> inner;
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
    EXPECT_EQ(Events(), "8>6,6>8");

    // A var parameter writes into the caller's Variant.
    Variant x = 21;
    std::vector<TKrellCallParam> byRef{{Variant(), &x}};
    EXPECT_TRUE(s.CallRoutine(twice, Variant(), result, true, byRef));
    EXPECT_EQ(x.AsInteger(), 42);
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
    EXPECT_EQ(Events(), "before run,5>6,6>7,after run");
    // State 7 continues where the run paused.
    EXPECT_TRUE(scripter->RemoveBreakpoint("1", 3));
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

TEST_F(ScripterCycle, BreakpointConditionsAreEvaluatedInPascal)
{
    Load("var i: Integer;\nbegin\n  for i := 1 to 5 do\n    print i;\nend.");
    ASSERT_TRUE(scripter->Compile(false));
    ASSERT_TRUE(scripter->AddBreakpoint("1", 4, "i * 2 = 6", 0));
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "12");
    EXPECT_EQ(scripter->GetState(), 7);
    Variant v;
    TKrellParser& parser = *scripter->Scripter->Parsers->GetParser(0);
    EXPECT_TRUE(scripter->Scripter->Eval("i + 10", parser, v));
    EXPECT_EQ(v.AsInteger(), 13);
    EXPECT_FALSE(scripter->Scripter->Eval("i +", parser, v));
    EXPECT_EQ(v.VType, varEmpty);
    scripter->RemoveAllBreakpoints();
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "12345");
}

TEST_F(ScripterCycle, AnUnknownAncestorIsUndeclared)
{
    Load("type\n  TA = class(TNoSuchClass)\n  end;\nbegin\nend.");
    EXPECT_FALSE(scripter->Compile(false));
    EXPECT_EQ(scripter->GetErrorDescription(), "Undeclared identifier TNoSuchClass");
    EXPECT_EQ(scripter->GetErrorLineNumber(), 2);
    EXPECT_EQ(scripter->GetState(), 1);
    EXPECT_EQ(Events(), "before compile,1>2,2>3,error,3>1,after compile");
}

TEST_F(ScripterCycle, QueuedUnitsAreCompiledAfterTheModules)
{
    Load("begin\n  print 'm';\nend.");
    scripter->Scripter->AddUsedModule(
        "U1", "unit U1;\ninterface\nimplementation\ninitialization\n  print 'i';\nfinalization\n  print 'f';\nend.",
        "KrellPascal", false);
    scripter->Run(0, "", 0);
    EXPECT_EQ(scripter->GetErrorDescription(), "");
    EXPECT_EQ(printed, "imf");
    EXPECT_EQ(scripter->GetModules().Count(), 2);

    // Neither "unit " nor a registered extension names the language.
    Load("begin\nend.");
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
        if (printed == "a")
            scripter->Terminate();
    };
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "ab");
    EXPECT_EQ(scripter->GetState(), 8);
    EXPECT_FALSE(scripter->IsError());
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
    EXPECT_EQ(scripter->GetState(), 0);
    // With OnAssignScript the handler had its chance to add modules, and the scripter is ready to compile.
    bool assigned = false;
    scripter->OnAssignScript = [&](TObject*) { assigned = true; };
    EXPECT_THROW(scripter->Compile(false), TKrellScriptFailure);
    EXPECT_TRUE(assigned);
    EXPECT_EQ(scripter->GetState(), 1);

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
