#include "script/core/KrellCode.h"
#include "script/compiler/KrellParser.h"
#include "script/scripter/KrellBaseScripter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vx {
namespace {

class Machine : public ::testing::Test {
protected:
    // Runs the handler of the instruction at PC once.
    void Dispatch()
    {
        TKrellCode::THandler h = code().Handlers[TKrellCode::HandlerSlot(code().Prog[code().PC].Op)];
        ASSERT_NE(h, nullptr) << GetOperatorName(code().Prog[code().PC].Op);
        (code().*h)();
    }
    TKrellCode& code() { return scripter.Code; }

    TKrellBaseScripter scripter;
};

TEST_F(Machine, AddInstructionFillsTheRecordAndGrows)
{
    EXPECT_EQ(code().Prog.size(), 64u);
    int32_t pos = code().AddInstruction(OP_PUSH, 5, 1, 9, 1);
    EXPECT_EQ(pos, 1);
    const TKrellInstruction& r = code().Prog[1];
    EXPECT_EQ(r.Op, OP_PUSH);
    EXPECT_EQ(r.OrigOp, OP_PUSH);
    EXPECT_EQ(r.Arg1, 5);
    EXPECT_EQ(r.Arg2, 1);
    EXPECT_EQ(r.Res, 9);
    EXPECT_EQ(r.MemberId, 0);
    EXPECT_EQ(r.StopPoint, 1);
    for (int i = 2; i <= 54; ++i)
        code().AddInstruction(OP_NOP, 0, 0, 0);
    EXPECT_EQ(code().Prog.size(), 64u);
    code().AddInstruction(OP_NOP, 0, 0, 0);
    // Only 9 spare records above position 54: the program grows to Card + 256.
    EXPECT_EQ(code().Prog.size(), 54u + 256u);
    code().Prog[1].Op = OP_PUSH_FOP;
    code().SaveOrigOps();
    EXPECT_EQ(code().Prog[1].OrigOp, OP_PUSH_FOP);
    EXPECT_THROW(code().At(code().Card + 1), EListError);
}

TEST_F(Machine, NopRunsAndSkip)
{
    code().AddInstruction(OP_NOP, 0, 0, 0);
    code().AddInstruction(OP_NOP, 0, 0, 0);
    code().AddInstruction(OP_NOP, 0, 0, 0);
    code().AddInstruction(OP_SKIP, 0, 0, 0);
    code().AddInstruction(OP_BEGIN_METHOD, 0, 0, 0);
    code().AddInstruction(OP_NOP, 0, 0, 0);
    code().AddInstruction(OP_HALT, 0, 0, 0);
    code().PC = 1;
    Dispatch();
    EXPECT_EQ(code().PC, 4);
    Dispatch();
    EXPECT_EQ(code().PC, 5);
    Dispatch();
    EXPECT_EQ(code().PC, 7);
    Dispatch();
    EXPECT_TRUE(code().Terminated);
    EXPECT_FALSE(code().GlobalHalt);
    EXPECT_EQ(code().PC, 7);
}

TEST_F(Machine, HaltsAndSwitchesTable)
{
    code().AddInstruction(OP_HALT_OR_NOP, 0, 0, 0);
    code().PC = 1;
    Dispatch();
    EXPECT_EQ(code().PC, 2);
    EXPECT_FALSE(code().Terminated);
    code().SubRun = true;
    code().PC = 1;
    Dispatch();
    EXPECT_TRUE(code().Terminated);
    EXPECT_EQ(code().PC, 1);

    code().AddInstruction(OP_HALT_GLOBAL, 0, 0, 0);
    code().PC = 2;
    code().Terminated = false;
    Dispatch();
    EXPECT_TRUE(code().Terminated);
    EXPECT_TRUE(code().GlobalHalt);

    struct Switch {
        int32_t on, off;
        bool TKrellCode::*flag;
    };
    const Switch switches[] = {
        {OP_DECLARE_ON, OP_DECLARE_OFF, &TKrellCode::CheckParamCount},
        {OP_UPCASE_ON, OP_UPCASE_OFF, &TKrellCode::UpCase},
        {OP_OPTIM_ON, OP_OPTIM_OFF, &TKrellCode::Optimize},
        {OP_ZERO_ON, OP_ZERO_OFF, &TKrellCode::ZeroBasedStrings},
        {OP_VBARRAYS_ON, OP_VBARRAYS_OFF, &TKrellCode::VBArrays},
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(GetOperatorName(s.on));
        int32_t off = code().AddInstruction(s.off, 0, 0, 0);
        code().AddInstruction(s.on, 0, 0, 0);
        code().PC = off;
        Dispatch();
        EXPECT_FALSE(code().*s.flag);
        EXPECT_EQ(code().PC, off + 1);
        Dispatch();
        EXPECT_TRUE(code().*s.flag);
        EXPECT_EQ(code().PC, off + 2);
    }
}

TEST_F(Machine, HandlerTableSharesAsListed)
{
    const TKrellCode::THandler nop = &TKrellCode::OperNop;
    for (int32_t op : {OP_NOP, OP_BEGIN_METHOD, OP_CREATE_DYNAMIC_ARRAY_TYPE, OP_CREATE_RESULT, OP_CHECK_CLASS,
                       OP_SET_TYPE, OP_JS_OPERS_ON, OP_JS_OPERS_OFF, OP_USE_LANG, OP_ON_USES, OP_DECLARE})
        EXPECT_TRUE(code().Handlers[TKrellCode::HandlerSlot(op)] == nop) << GetOperatorName(op);
    EXPECT_EQ(code().Handlers[0], nullptr);
    EXPECT_FALSE(code().Handlers[TKrellCode::HandlerSlot(OP_SKIP)] == nop);
    EXPECT_EQ(code().Handlers.size(), 351u);
}

TEST_F(Machine, LanguageAndCaseScans)
{
    code().AddInstruction(OP_SEPARATOR, 0, 1, 0);
    code().PC = 1;
    EXPECT_EQ(code().CurrentLanguage(), 0);
    EXPECT_TRUE(code().IsUpCaseAt(1));
    code().AddInstruction(OP_USE_LANG, 77, 0, 0);
    code().AddInstruction(OP_UPCASE_OFF, 0, 0, 0);
    code().AddInstruction(OP_SEPARATOR, 0, 2, 0);
    code().AddInstruction(OP_SEPARATOR, 0, 3, 0);
    code().AddInstruction(OP_USE_LANG, 88, 0, 0);
    code().AddInstruction(OP_UPCASE_ON, 0, 0, 0);
    code().PC = 5;
    EXPECT_EQ(code().CurrentLanguage(), 77);
    EXPECT_FALSE(code().IsUpCaseAt(5));
    code().PC = 6;
    EXPECT_EQ(code().CurrentLanguage(), 88);
    EXPECT_TRUE(code().IsUpCaseAt(7));
    code().PC = 3;
    int32_t pos = 0;
    EXPECT_EQ(code().NextOp(pos), OP_USE_LANG);
    EXPECT_EQ(pos, 6);
    code().PC = 7;
    EXPECT_EQ(code().NextOp(pos), 0);
}

TEST_F(Machine, StateRoundTripAndClear)
{
    code().AddInstruction(OP_NOP, 0, 0, 0);
    code().PC = 1;
    code().SubRun = true;
    code().CheckParamCount = false;
    code().SaveState();
    code().AddInstruction(OP_HALT, 0, 0, 0);
    code().PC = 2;
    code().SubRun = false;
    code().CheckParamCount = true;
    code().Optimize = false;
    code().Terminated = true;
    code().RestoreState();
    EXPECT_EQ(code().PC, 1);
    EXPECT_EQ(code().Card, 1);
    EXPECT_TRUE(code().SubRun);
    EXPECT_FALSE(code().CheckParamCount);
    EXPECT_TRUE(code().Optimize);
    EXPECT_FALSE(code().Terminated);
    EXPECT_EQ(code().StateStack.Count(), 0);

    code().CallStack.Push(12);
    code().Stack.Push(1);
    code().GlobalHalt = true;
    code().DebugEnabled = false;
    code().Clear();
    EXPECT_EQ(code().CallStack.Count(), 1);
    EXPECT_EQ(code().CallStack.Top(), 0);
    EXPECT_EQ(code().Stack.Count(), 0);
    EXPECT_EQ(code().Card, 0);
    EXPECT_FALSE(code().GlobalHalt);
    EXPECT_TRUE(code().DebugEnabled);
    EXPECT_EQ(code().Prog[1].Op, 0);
}

TEST_F(Machine, OperandStackPopsThroughReferences)
{
    Variant target(std::string("value"));
    Variant ref;
    MakeRefVariant(&target, ref);
    code().Stack.PushPtr(&ref);
    code().Stack.PushPtr(&ref);
    code().Stack.PushPtr(&ref);
    EXPECT_EQ(code().PopDeref(), &target.VRaw);
    Variant v;
    code().PopValue(v);
    EXPECT_EQ(v.AsString(), "value");
    EXPECT_EQ(code().PopPtr(), &ref);
    for (int i = 0; i < 1024; ++i)
        code().Stack.PushPtr(&target);
    try {
        code().Stack.PushPtr(&target);
        FAIL();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Stack overflow");
    }
}

TEST(BaseScripter, StateModulesAndRegistry)
{
    int32_t before = KrellScripterCount();
    auto s = std::make_unique<TKrellBaseScripter>();
    EXPECT_EQ(KrellScripterCount(), before + 1);
    EXPECT_EQ(KrellScripterAt(before), s.get());
    EXPECT_EQ(s->StackSize, 16000);
    EXPECT_EQ(s->Names[s->PrototypeNameIndex], "prototype");
    EXPECT_EQ(s->Names[s->ConstructorNameIndex], "constructor");

    std::vector<std::pair<int32_t, int32_t>> changes;
    s->OnChangeState = [&](TObject*, int32_t from, int32_t to) { changes.emplace_back(from, to); };
    s->SetState(1);
    s->SetState(1);
    s->SetState(5);
    EXPECT_EQ(changes, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 5}}));
    EXPECT_EQ(s->State(), 5);

    s->AddModule("Main", "KrellPascal");
    s->AddModule("MAIN", "Other");
    EXPECT_EQ(s->Modules.Count(), 1);
    EXPECT_EQ(s->Modules.Find("main")->LanguageName, "KrellPascal");
    s->AddCode("main", "a;");
    s->AddCode("Main", "b;\n");
    s->AddCode("Main", "c;");
    // Each addition starts on a line of its own.
    EXPECT_EQ(s->Modules.Find("Main")->Text, "a;\r\nb;\nc;");
    EXPECT_EQ(s->Modules.GetModule(3), nullptr);
    try {
        s->AddCode("Nope", "x");
        FAIL();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Module Nope not found");
    }
    s->AddCodeFromFile("Main", "/nonexistent/file.pp");
    EXPECT_EQ(s->Modules.Find("Main")->Text, "a;\r\nb;\nc;");
    s.reset();
    EXPECT_EQ(KrellScripterCount(), before);
}

TEST(BaseScripter, FindFileAndParsers)
{
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / "krell_find_test";
    fs::create_directories(folder / "Units");
    std::ofstream(folder / "Units" / "Lib.PP") << "x";
    TKrellBaseScripter s;
    s.SearchPaths = {"/nonexistent/", folder.string() + "/"};
    std::string expected = (folder / "Units" / "Lib.PP").string();
    EXPECT_EQ(s.FindFile("units\\lib.pp"), expected);
    EXPECT_EQ(s.FindFile("UNITS/LIB.pp"), expected);
    EXPECT_EQ(s.FindFile(expected), expected);
    EXPECT_EQ(s.FindFile("units/none.pp"), "");
    // A leading backslash counts from the current folder, "..\" climbs from it.
    fs::path saved = fs::current_path();
    fs::current_path(folder / "Units");
    s.SearchPaths.clear();
    std::string fromHere = s.FindFile("\\lib.pp");
    std::string climbed = s.FindFile("..\\units\\LIB.pp");
    fs::current_path(saved);
    EXPECT_TRUE(fs::equivalent(fromHere, expected)) << fromHere;
    EXPECT_TRUE(fs::equivalent(climbed, expected)) << climbed;
    s.AddModule("m", "KrellPascal");
    s.AddCodeFromFile("m", expected);
    EXPECT_EQ(s.Modules.Find("m")->Text, "x");
    EXPECT_EQ(s.Modules.Find("m")->FileName, expected);
    fs::remove_all(folder);

    auto* p = new TKrellParser();
    p->LanguageName = "KrellPascal";
    s.Parsers->AddParser(p);
    EXPECT_EQ(s.Parsers->IndexOfLanguage("krellpascal"), 0);
    EXPECT_EQ(s.Parsers->FindParser("KRELLPASCAL"), p);
    EXPECT_EQ(s.Parsers->FindParser("Basic"), nullptr);
    EXPECT_EQ(s.Parsers->IndexOfParser(p), 0);
    s.Parsers->DeleteParser(0);
    EXPECT_EQ(s.Parsers->GetCount(), 0);
}

} // namespace
} // namespace vx
