/*
 * Checks how the machine calls script routines: passing parameters, giving each activation its
 * locals and Self, returning results and releasing what a call used. A test loads a listing, often
 * adjusts symbol table entries by id, runs it from the start and compares the printed text, the
 * stacks and the rewritten instructions. With optimization on, the first run replaces calls by
 * faster forms, so several tests run the same program twice to cover both. OnRunning and the print
 * hook serve as probes that look at the machine's state in the middle of a run.
 */
#include "KrellMachineFixture.h"

#include "script/core/KrellClassList.h"
#include "script/machine/KrellHandlers.h"

#include <gtest/gtest.h>

#include <functional>

namespace vx {
namespace {

using Calls = MachineProgram;

TEST_F(Calls, RecursionKeepsEachActivationsLocals)
{
    // The outer activation stores 'outer' in t and calls R again with 'inner' and false. That
    // inner call skips the recursion and prints first. If both activations shared t, the outer one
    // would print 'inner' as well.
    Load(R"(
        PUSH 'outer'
        PUSH true
        CALL R 2 -
        HALT
        sub R(a, deeper) procedure
        local t
        GET PARAM R 0 t
        GO_FALSE Skip^ deeper
        PUSH 'inner'
        PUSH false
        CALL R 2 -
    Skip: PRINT t
        RET
        end
    )");
    RunFromStart();
    EXPECT_EQ(Printed(), "inner,outer");
    EXPECT_FALSE(core.IsError());
    // Both the parameter stack and the debugger's record must be back to empty, which shows that
    // each of the two returns removed what its call had added.
    EXPECT_EQ(code().RefParamStack.Count(), 0);
    EXPECT_EQ(code().DebugInfo->Count(), 0);
}

// The end of a routine's block releases the temporaries made while the routine ran, not those of its caller; a
// routine that made none leaves the caller's alone. The same in a plain run and under a host watching every step.
TEST_F(Calls, ARoutinesEndReleasesOnlyItsOwnTemporaries)
{
    Load(R"(
        PRINT 'main'
        PUSH 1
        CALL R 1 -
        PRINT 'back'
        DESTROY TEMP OBJECTS
        PRINT 'end'
        HALT
        sub R(a) procedure
        BEGIN WITH a - -
        PRINT 'in'
        END WITH
        DESTROY TEMP OBJECTS
        RET
        end
    )");
    // The listing is loaded once and run four times, so the later rounds execute instructions that
    // an earlier round has already passed through.
    for (const bool watched : {false, true}) {
        for (const size_t made : {size_t{0}, size_t{2}}) {
            SCOPED_TRACE(std::string(watched ? "watched, " : "plain, ") + std::to_string(made) + " made");
            printed.clear();
            std::vector<size_t> held;
            std::vector<int32_t> withs;
            // The prints act as probes. At 'main' one null entry stands in for a temporary of the
            // caller, and inside R as many as made asks for; then the depths of both stacks are
            // noted.
            onPrint = [&](const std::string& s) {
                if (s == "main")
                    code().TempObjects.push_back(nullptr);
                if (s == "in")
                    code().TempObjects.insert(code().TempObjects.end(), made, nullptr);
                held.push_back(code().TempObjects.size());
                withs.push_back(code().WithStack.Count());
            };
            core.OnRunning = nullptr;
            // The handler does nothing; its presence is enough to make this a watched run.
            if (watched)
                core.OnRunning = [](TObject*, int32_t, bool&) {};
            RunFromStart();
            EXPECT_FALSE(core.IsError());
            EXPECT_EQ(Printed(), "main,in,back,end");
            // With made = 2 the counts are 1 in main, 3 inside R, 1 after the return and 0 at the
            // end. R's own DESTROY TEMP OBJECTS must take just its two, and the one in main the
            // caller's.
            EXPECT_EQ(held, (std::vector<size_t>{1, 1 + made, 1, 0}));
            EXPECT_EQ(withs, (std::vector<int32_t>{0, 1, 0, 0}));
        }
    }
}

TEST_F(Calls, ParameterCountsDefaultsAndVarParameters)
{
    // An empty Error means that the run has to succeed.
    struct Case {
        const char* Name;
        const char* Listing;
        const char* Printed;
        const char* Error;
    };
    // Listings without a DECLARE line run under DECLARE ON, where a wrong number of arguments is
    // an error. DECLARE OFF accepts the same calls, leaving absent parameters empty and dropping
    // surplus arguments.
    const Case cases[] = {
        {"a default fills the missing parameter; GET PARAM COUNT counts what was given", R"(
            PUSH 1
            CALL Def 1 -
            HALT
            sub Def(a, b = 5) procedure
            GET PARAM COUNT n
            PRINT n
            PRINT b
            RET
            end
        )",
         "1,5", ""},
        {"too few under DECLARE ON", R"(
            CALL Two 0 -
            HALT
            sub Two(a, b) procedure
            RET
            end
        )",
         "", "Not enough parameters"},
        {"too few under DECLARE OFF leaves the rest empty", R"(
            DECLARE OFF
            PUSH 'x'
            CALL Two 1 -
            PRINT 'back'
            HALT
            sub Two(a, b) procedure
            PRINT a
            PRINT b
            RET
            end
        )",
         "x,null,back", ""},
        {"too many under DECLARE ON", R"(
            PUSH 1
            PUSH 2
            CALL One 2 -
            HALT
            sub One(a) procedure
            RET
            end
        )",
         "", "Too many parameters"},
        {"too many under DECLARE OFF are dropped", R"(
            DECLARE OFF
            PUSH 1
            PUSH 2
            CALL One 2 -
            PRINT 'back'
            HALT
            sub One(a) procedure
            PRINT a
            RET
            end
        )",
         "1,back", ""},
        {"a var parameter aliases the caller's variable", R"(
            var x
            PUSH x
            PUSH 'new'
            CALL SetTo 2 -
            PRINT x
            HALT
            sub SetTo(var v, w) procedure
            GET PARAM SetTo 1 v
            RET
            end
        )",
         "new", ""},
        {"a var parameter given a constant", R"(
            PUSH 'c'
            PUSH 'new'
            CALL SetTo 2 -
            HALT
            sub SetTo(var v, w) procedure
            RET
            end
        )",
         "", "Incorrect usage of reference parameter v of method SetTo"},
        {"CALL with MemberId calls that routine", R"(
            CALL Named 0 - alt=Chosen
            HALT
            sub Named() procedure
            PRINT 'named'
            RET
            end
            sub Chosen() procedure
            PRINT 'chosen'
            RET
            end
        )",
         "chosen", ""},
        {"EXIT0 inside a routine is a step, at top level the end", R"(
            CALL Quit 0 -
            EXIT0
            PRINT 'not reached'
            HALT
            sub Quit() procedure
            EXIT0
            PRINT 'in'
            RET
            end
        )",
         "in", ""},
    };
    // Each case has its own engine, so an error or a DECLARE setting cannot reach the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TKrellEngineCore engine;
        TKrellAssembler a(engine);
        std::vector<std::string> out;
        engine.OnPrint = [&](TObject*, const std::string& s) { out.push_back(s); };
        a.Assemble(c.Listing);
        a.Finish();
        Execute(engine.Code, rmRun, 0);
        std::string joined;
        for (const auto& s : out)
            joined += (joined.empty() ? "" : ",") + s;
        EXPECT_EQ(joined, c.Printed);
        EXPECT_EQ(engine.IsError() ? engine.Error->Description : "", c.Error);
        EXPECT_TRUE(engine.Code.Terminated);
        // Only a run without an error has to leave the stacks empty. This covers the dropped
        // argument too: two values are pushed for a routine with one parameter, and neither may
        // remain.
        if (!engine.IsError()) {
            EXPECT_EQ(engine.Code.Stack.Count(), 0);
            EXPECT_EQ(engine.Code.RefParamStack.Count(), 0);
        }
    }
}

TEST_F(Calls, ConstructorReturnsItsSelfUnlessItReturnsAValue)
{
    // At top level a routine runs with its owner's slot, here the global namespace's, as Self.
    Load(R"(
        PUSH 'value'
        CALL Make 1 a
        PUSH 'value'
        CALL MakeAndReturn 1 b
        PRINT a
        PRINT b
        HALT
        sub Make(v) constructor
        GET PARAM Make 0 result
        RET
        end
        sub MakeAndReturn(v) constructor
        GET PARAM MakeAndReturn 0 result
        RETURN -
        RET
        end
    )");
    // The namespace's slot is what a top-level constructor sees as Self. Make sets its result to
    // 'value' but never executes RETURN, so its caller still receives 'self'.
    symbols().SetVariant(symbols().NonameNamespaceId, Variant(std::string("self")));
    RunFromStart();
    EXPECT_EQ(Printed(), "self,value");
    // MakeAndReturn is the last call and sets the flag by its RETURN, so the flag must be cleared
    // again when the routine ends; otherwise a later constructor would seem to have returned a
    // value.
    EXPECT_FALSE(code().ExplicitReturn);
}

TEST_F(Calls, SelfOfRoutinesCalledFromRoutines)
{
    // A routine of the caller's owner runs with the caller's Self; a routine of another owner with its own
    // slot. F runs twice, so that its calls run a second time in their fast form.
    Load(R"(
        var other
        CALL F 0 -
        CALL F 0 -
        HALT
        sub F() procedure
        PRINT self
        CALL G 0 -
        CALL H 0 -
        RET
        end
        sub G() procedure
        PRINT self
        RET
        end
        sub H() procedure
    InH: RET
        end
    )");
    // Gives H another owner than F and G, which is what makes its Self differ from the caller's.
    symbols().SetLevel(as.Id("H"), as.Id("other"));
    symbols().SetVariant(symbols().NonameNamespaceId, Variant(std::string("global")));
    std::vector<Variant*> selvesOfH;
    // H prints nothing, so its Self is observed by address when execution reaches the label InH.
    core.OnRunning = [&](TObject*, int32_t n, bool&) {
        if (n == as.Label("InH"))
            selvesOfH.push_back(symbols().GetAddress(as.LocalId("H", "self")));
    };
    RunFromStart();
    EXPECT_FALSE(core.IsError());
    // F and G print once in each of the two runs of F, which makes four lines.
    EXPECT_EQ(Printed(), "global,global,global,global");
    EXPECT_EQ(selvesOfH, std::vector<Variant*>(2, symbols().GetAddress(as.Id("H"))));

    // Unwatched, the loop runs the fast forms itself.
    printed.clear();
    core.OnRunning = nullptr;
    // Clears the address left by the watched run, so that the check at the end can only pass if
    // this run set it again.
    symbols().SetAddress(as.LocalId("H", "self"), nullptr);
    RunFromStart();
    EXPECT_FALSE(core.IsError());
    EXPECT_EQ(Printed(), "global,global,global,global");
    EXPECT_EQ(symbols().GetAddress(as.LocalId("H", "self")), symbols().GetAddress(as.Id("H")));
}

TEST_F(Calls, VarDoubleParameterConvertsInPlace)
{
    Load(R"(
        var n
        PUSH n
        CALL D 1 -
        HALT
        sub D(var x: double) procedure
        RET
        end
    )");
    // n starts as an integer. The var parameter aliases it, so the conversion to double that the
    // parameter's type demands must appear in the caller's variable.
    symbols().SetVariant(as.Id("n"), Variant(3));
    RunFromStart();
    Variant n;
    symbols().GetVariant(as.Id("n"), n);
    EXPECT_EQ(n.VType, varDouble);
    EXPECT_EQ(n.AsDouble(), 3.0);
}

TEST_F(Calls, FastFormsAndTheDebuggerRecord)
{
    Load(R"(
        var x
        PUSH x
        CALL Show 1 -
        PUSH x
        CALL Show 1 -
        HALT
        sub Show(v) procedure
    Mark: PRINT v
        RET
        end
    )");
    symbols().SetVariant(as.Id("x"), Variant(std::string("v")));
    std::vector<intptr_t> record;
    core.OnRunning = [&](TObject*, int32_t n, bool&) {
        // Only the first call is recorded: once record holds items, the second pass over Mark adds
        // nothing. The items of DebugInfo are numbered from 1.
        if (n == as.Label("Mark") && record.empty())
            for (int32_t i = 1; i <= code().DebugInfo->Count(); ++i)
                record.push_back(code().DebugInfo->GetItem(i));
    };
    RunFromStart();
    EXPECT_EQ(Printed(), "v,v");
    // Argument address, count, call position, routine id.
    ASSERT_EQ(record.size(), 4u);
    EXPECT_EQ(record[0], reinterpret_cast<intptr_t>(symbols().GetAddress(as.Id("x"))));
    EXPECT_EQ(record[1], 1);
    EXPECT_EQ(record[2], 2);
    EXPECT_EQ(record[3], as.Id("Show"));
    EXPECT_EQ(code().DebugInfo->Count(), 0);
    // The two CALLs stand at positions 2 and 4, each right after its PUSH, as var takes no
    // position. Both instructions of a pair must have been rewritten, and the call must hold the
    // routine's id.
    for (int32_t pos : {2, 4}) {
        EXPECT_EQ(code().Prog[pos].Op, OP_CALL_FOP);
        EXPECT_EQ(code().Prog[pos].RoutineId, as.Id("Show"));
        EXPECT_EQ(code().Prog[pos - 1].Op, OP_PUSH_FOP);
    }

    // Run again through the fast forms, without the debugger's record.
    printed.clear();
    record.clear();
    // The OnRunning handler is still installed, so an empty record means that the calls wrote
    // nothing to DebugInfo.
    code().DebugEnabled = false;
    RunFromStart();
    EXPECT_EQ(Printed(), "v,v");
    EXPECT_TRUE(record.empty());
}

TEST_F(Calls, WithoutOptimizeNothingIsRewritten)
{
    Load(R"(
        OPTIM OFF
        PUSH 1
        CALL Show 1 -
        HALT
        sub Show(v) procedure
        RET
        end
    )");
    RunFromStart();
    // OPTIM OFF takes position 1, so the PUSH is at 2 and the CALL at 3. Both keep their general
    // form after having run.
    EXPECT_EQ(code().Prog[2].Op, OP_PUSH);
    EXPECT_EQ(code().Prog[3].Op, OP_CALL);
}

TEST_F(Calls, UnknownRoutineValue)
{
    Load(R"(
        CALL Lost 0 -
        HALT
        sub Lost() procedure
        RET
        end
    )");
    // The routine's code remains in the program; only the value of its entry is emptied, and that
    // is enough for the call to fail.
    symbols().SetVariant(as.Id("Lost"), Unassigned);
    RunFromStart();
    EXPECT_EQ(core.Error->Description, "Function \"Lost\" not found");
}

TEST_F(Calls, CalleesRunThroughTheirRoutineValues)
{
    // The delegate decides what runs: a routine whose value holds another routine's delegate runs that one, with
    // its parameters; a delegate naming no routine, or a value that is no delegate, is not found.
    Load(R"(
        PUSH 'arg'
        CALL F 1 -
        PUSH 'arg'
        CALL F 1 -
        HALT
        sub F(a) procedure
        PRINT 'F'
        RET
        end
        sub G(b) procedure
        PRINT b
        RET
        end
    )");
    Variant g;
    symbols().GetVariant(as.Id("G"), g);
    // F now holds G's delegate, so both calls to F print their argument as G does, instead of 'F'.
    // The second call repeats this after the first has filled its cache.
    symbols().SetVariant(as.Id("F"), g);
    RunFromStart();
    EXPECT_EQ(Printed(), "arg,arg");
    EXPECT_FALSE(core.IsError());
    // The call caches the delegate's routine and position.
    EXPECT_EQ(code().Prog[2].RoutineId, as.Id("G"));
    EXPECT_EQ(code().Prog[2].CodeAddr, RoutineStart(core, as.Id("G")));

    struct Case {
        const char* Name;
        // Makes the value to store in Lost's entry, given the engine of the case and the id of
        // that entry.
        std::function<Variant(TKrellEngineCore&, int32_t)> Value;
    };
    const Case cases[] = {
        {"a delegate without routine id",
         [](TKrellEngineCore& engine, int32_t) {
             // The routine id is 0 here, so the delegate object is genuine but names nothing to
             // call.
             auto* delegate = new TKrellDelegate(&engine, 0, 1, nullptr);
             return ScriptObjectToVariant(
                 CreateDelegateObject(engine.ClassList->FindClass("TKrellDelegate"), delegate));
         }},
        {"a delegate object already freed",
         [](TKrellEngineCore& engine, int32_t id) {
             Variant v;
             engine.SymbolTable->GetVariant(id, v);
             TKrellScriptObject* object = VariantToScriptObject(v);
             // The object is removed while v still refers to it, so the call has to notice that
             // the reference is stale.
             engine.ScriptObjects->RemoveObject(object);
             return v;
         }},
        {"a number", [](TKrellEngineCore&, int32_t) { return Variant(2); }},
        {"nothing", [](TKrellEngineCore&, int32_t) { return Variant(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TKrellEngineCore engine;
        TKrellAssembler a(engine);
        a.Assemble(R"(
            CALL Lost 0 -
            PRINT 'not reached'
            HALT
            sub Lost() procedure
            RET
            end
        )");
        a.Finish();
        engine.SymbolTable->SetVariant(a.Id("Lost"), c.Value(engine, a.Id("Lost")));
        Execute(engine.Code, rmRun, 0);
        EXPECT_TRUE(engine.Code.Terminated);
        EXPECT_EQ(engine.Error->Description, "Function \"Lost\" not found");
        // The CALL is the first instruction, and the error must be reported there, before the
        // PRINT behind it is reached.
        EXPECT_EQ(engine.Code.ErrorPos, 1);
    }
}

TEST_F(Calls, ByReferenceArgumentsKeepTheirObjectsAlive)
{
    // An object made during the run (LifeMark 1) that a var or const parameter held stays with the caller's
    // variable (LifeMark 0); an object passed by value to a parameter that the routine assigns (so that it is
    // not made read-only) keeps its mark.
    Load(R"(
        var byRef, byConst, byValue
        PUSH byValue
        PUSH byRef
        PUSH byConst
        CALL Take 3 -
        HALT
        sub Take(c, var a, const b) procedure
        GET PARAM Take 0 c
        RET
        end
    )");
    // The engine's classes must be known before the TKrellError instances below can be wrapped as
    // script objects.
    RegisterEngineClasses();
    TKrellError hostA, hostB, hostC;
    TKrellScriptObject* objects[3];
    const char* names[3] = {"byRef", "byConst", "byValue"};
    TKrellError* hosts[3] = {&hostA, &hostB, &hostC};
    for (int i = 0; i < 3; ++i) {
        objects[i] = HostInstanceToScriptObject(hosts[i], &core, true);
        // The test means something only if each object starts with mark 1, so that a later 0 can
        // come only from the call.
        ASSERT_EQ(objects[i]->LifeMark, 1);
        symbols().SetVariant(as.Id(names[i]), ScriptObjectToVariant(objects[i]));
    }
    // Three separate hosts must give three separate objects; a shared one would mix up the marks
    // of the different parameter kinds.
    ASSERT_NE(objects[0], objects[1]);
    ASSERT_NE(objects[1], objects[2]);
    RunFromStart();
    EXPECT_FALSE(core.IsError());
    EXPECT_EQ(objects[0]->LifeMark, 0);
    EXPECT_EQ(objects[1]->LifeMark, 0);
    EXPECT_EQ(objects[2]->LifeMark, 1);
    // The parameters point at their own slots again.
    EXPECT_NE(symbols().GetAddress(as.LocalId("Take", "a")), symbols().GetAddress(as.Id("byRef")));
    // Removes the objects still marked as made during the run. The one passed by reference has
    // mark 0 and survives, while the one passed by value goes, although byValue still names it.
    core.ScriptObjects->RemoveRunObjects();
    EXPECT_TRUE(core.ScriptObjects->IsLiveObject(objects[0]));
    EXPECT_FALSE(core.ScriptObjects->IsLiveObject(objects[2]));
}

TEST_F(Calls, DefaultsOfEachRoutineFoundAmongOthers)
{
    // Defaults of several routines in one list: each call takes its own routine's records.
    Load(R"(
        PUSH 1
        CALL A 1 -
        CALL B 0 -
        PUSH 'x'
        PUSH 'y'
        CALL C 2 -
        HALT
        sub A(p, q = 'qa', r = 'ra') procedure
        PRINT q
        PRINT r
        RET
        end
        sub B(s = 'sb') procedure
        PRINT s
        RET
        end
        sub C(t, u, v = 'vc') procedure
        PRINT v
        RET
        end
    )");
    // The records lie in the order of the listing: qa and ra of A at 0 and 1, sb of B at 2, vc of
    // C at 3. A search for A's next record after 0 finds 1, and after 1 it answers -1 instead of
    // running on into B's.
    ASSERT_EQ(core.DefaultParameters.Count(), 4);
    EXPECT_EQ(core.DefaultParameters.IndexOfRoutine(as.Id("B")), 2);
    EXPECT_EQ(core.DefaultParameters.NextOfRoutine(0, as.Id("A")), 1);
    EXPECT_EQ(core.DefaultParameters.NextOfRoutine(1, as.Id("A")), -1);
    // This id belongs to no routine with defaults, so the search must fail and not settle on a
    // neighbouring one.
    EXPECT_EQ(core.DefaultParameters.IndexOfRoutine(as.Id("A") + 1), -1);
    RunFromStart();
    EXPECT_EQ(Printed(), "qa,ra,sb,vc");
    core.DefaultParameters.Clear();
    // After Clear the lookup must not answer from positions it found earlier.
    EXPECT_EQ(core.DefaultParameters.IndexOfRoutine(as.Id("A")), -1);
}

} // namespace
} // namespace vx
