#include "KrellMachineFixture.h"

#include "script/core/KrellArrays.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellScriptValues.h"

namespace vx {
namespace {

// The host array class in the global definition list, once per process.
void RegisterArrayClass()
{
    RegisterEngineClasses();
    TKrellDefinitionList& list = *GlobalDefinitionList;
    if (list.FindClassDef("TKrellArray") == nullptr) {
        auto* d = static_cast<TKrellClassDefinition*>(
            list.Add(std::make_unique<TKrellClassDefinition>(&list, nullptr, "TKrellArray")));
        d->ClassKind = ckStaticArray;
        d->ClassRef = TKrellArray::StaticClass();
    }
}

class Operators : public MachineProgram {
protected:
    Variant Value(const std::string& name)
    {
        Variant v;
        symbols().GetValue(as.Id(name), v);
        return v;
    }
};

TEST_F(Operators, PlainArithmeticLogicComparisonsAndConversions)
{
    struct TCase {
        const char* Line;
        const char* Printed;
    };
    const TCase cases[] = {
        {"+ 1 '2' r", "3"},
        {"- 7 2 r", "5"},
        {"* 3 4 r", "12"},
        {"MOD 7 3 r", "1"},
        {"MOD -7 3 r", "-1"},
        {"DIV 7 2 r", "3"},
        {"DIV -7 2 r", "-3"},
        {"DIV 2.5 1 r", "2"},
        {"DIV 3.5 1 r", "4"},
        {"DIV -2147483648 -1 r", "-2147483648"},
        {"MOD -2147483648 -1 r", "0"},
        {"POWER 2 10 r", "1024"},
        {"AND 12 10 r", "8"},
        {"OR 12 10 r", "14"},
        {"XOR 12 10 r", "6"},
        {"AND true false r", "false"},
        {"OR true false r", "true"},
        {"NOT 0 - r", "-1"},
        {"NOT false - r", "true"},
        {"-(unary) 5 - r", "-5"},
        {"+(unary) 'a' - r", "a"},
        {"< 1 2 r", "true"},
        {"> 1 2 r", "false"},
        {"<= 2 2 r", "true"},
        {">= 1 2 r", "false"},
        {"< 'a' 'b' r", "true"},
        {"= 1 1 r", "true"},
        {"<> 1 2 r", "true"},
        {"=== 'x' 'x' r", "true"},
        {"!== 1 1 r", "false"},
        {"TO INTEGER 2.5 - r", "2"},
        {"TO INTEGER 'x' - r", "0"},
        {"TO STRING 5 - r", "5"},
        {"TO BOOLEAN '' - r", "false"},
        {"TO BOOLEAN 'false' - r", "true"},
    };
    for (const TCase& c : cases) {
        TKrellEngineCore engine;
        TKrellAssembler a(engine);
        std::string printed;
        engine.OnPrint = [&](TObject*, const std::string& s) { printed = s; };
        a.Assemble(std::string("var r\n") + c.Line + "\nPRINT r");
        a.Finish();
        engine.Code.PC = 0;
        Execute(engine.Code, rmRun, 0);
        EXPECT_FALSE(engine.IsError()) << c.Line << ": " << engine.Error->Description;
        EXPECT_EQ(printed, c.Printed) << c.Line;
    }
}

TEST_F(Operators, FailuresOfThePlainOperatorsAreRunTimeErrors)
{
    for (const char* line : {"DIV 1 0 r", "MOD 1 0 r", "+ 1 'x' r"}) {
        TKrellEngineCore engine;
        TKrellAssembler a(engine);
        a.Assemble(std::string("var r\n") + line);
        a.Finish();
        engine.Code.PC = 0;
        Execute(engine.Code, rmRun, 0);
        EXPECT_TRUE(engine.IsError()) << line;
    }
}

TEST_F(Operators, ScriptArraysAreSets)
{
    RegisterArrayClass();
    Load(R"(
        var a, b, u, d, i, lt, ltSame, le, gt
        + a b u
        - a b d
        * a b i
        < b a lt
        < a a ltSame
        <= a a le
        > a b gt
    )");
    symbols().SetValue(as.Id("a"), MakeScriptArray(core, std::vector<Variant>{Variant(1), Variant(2), Variant(3)}));
    symbols().SetValue(as.Id("b"), MakeScriptArray(core, std::vector<Variant>{Variant(2), Variant(3)}));
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_EQ(ValueToDebugText(&core, Value("u")), "[1,2,3]");
    EXPECT_EQ(ValueToDebugText(&core, Value("d")), "[1]");
    EXPECT_EQ(ValueToDebugText(&core, Value("i")), "[2,3]");
    EXPECT_TRUE(Value("lt").AsBoolean());
    EXPECT_FALSE(Value("ltSame").AsBoolean());
    EXPECT_TRUE(Value("le").AsBoolean());
    EXPECT_TRUE(Value("gt").AsBoolean());
}

TEST_F(Operators, AnOperatorRoutineIsCalledInsteadAndItsCallRemoved)
{
    Load(R"(
        var r, s, n
        OPTIM ON
        + 3 4 r alt=Mul
        -(unary) 5 - n alt=Neg
        + 3 4 s
        PRINT r
        PRINT n
        PRINT s
        HALT
        sub Mul(x, y)
        * x y result
        RET
        end
        sub Neg(x)
        - 100 x result
        RET
        end
    )");
    const int32_t card = code().Card;
    for (int pass = 0; pass < 2; ++pass) {
        printed.clear();
        RunFromStart();
        ASSERT_FALSE(core.IsError()) << core.Error->Description;
        EXPECT_EQ(Printed(), "12,95,7");
        EXPECT_EQ(code().Card, card);
        EXPECT_TRUE(code().Optimize);
        EXPECT_EQ(code().Stack.Count(), 0);
    }
}

TEST_F(Operators, ChangedVariablesAreReportedForNamedTargetsOnly)
{
    Load(R"(
        var x, t$1
        + 1 2 x
        + 1 2 t$1
        TO STRING 4 - x
    )");
    std::vector<int32_t> ids;
    core.OnChangedVariable = [&](TObject*, int32_t id) { ids.push_back(id); };
    RunFromStart();
    EXPECT_EQ(ids, (std::vector<int32_t>{as.Id("x"), as.Id("x")}));
}

} // namespace
} // namespace vx
