/*
 * Runs short assembled programs through the machine and checks what its operators leave in the
 * script's variables, in the printed output and in the change reports. Table-driven tests build a
 * new engine for each line, so neither a value nor an error can carry over to the next case. Tests
 * that need arrays, objects or declared types load a listing into the fixture's engine, put the
 * values into its variables by name and then call RunFromStart. Most setup therefore follows Load,
 * because the variables' ids come from the listing; the class test adds its classes first, because
 * its listing contains their ids.
 */
#include "KrellMachineFixture.h"

#include "script/core/KrellArrays.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellScriptValues.h"

namespace vx {
namespace {

class Operators : public MachineProgram {
protected:
    // Hides the free function of the same name inside the fixture, so the call in the body needs
    // its vx:: qualifier: unqualified lookup would stop at this one-parameter member.
    static double ToScriptNumber(const Variant& v)
    {
        Variant n;
        vx::ToScriptNumber(v, n);
        return n.AsDouble();
    }
    // Reads through GetValue, which follows references: a variable made to refer to x gives the
    // value of x.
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
    // Division truncates toward zero and the remainder takes the dividend's sign: -7 by 3 leaves
    // -1. Fractional operands of DIV are rounded first, halves going to the even neighbour, so 2.5
    // becomes 2 and 3.5 becomes 4. Dividing -2147483648 by -1 would give 2147483648, one more than
    // a 32-bit integer holds; the expected quotient is the wrapped value and the remainder 0. Text
    // converts to true by being non-empty, so even 'false' gives true. Unary instructions have a
    // dash in place of the second operand.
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
        // The streamed message is evaluated only if the check fails, so Error is dereferenced only
        // when an error has been set.
        EXPECT_FALSE(engine.IsError()) << c.Line << ": " << engine.Error->Description;
        EXPECT_EQ(printed, c.Printed) << c.Line;
    }
}

// The script text of r after running one instruction.
std::string ResultOf(const std::string& line)
{
    TKrellEngineCore engine;
    TKrellAssembler a(engine);
    a.Assemble("var r\n" + line);
    a.Finish();
    engine.Code.PC = 0;
    Execute(engine.Code, rmRun, 0);
    // A failure comes back as text too, so a table row that stops with an error shows its
    // description in the mismatch and the remaining rows still run.
    if (engine.IsError())
        return "error: " + engine.Error->Description;
    Variant v;
    engine.SymbolTable->GetValue(a.Id("r"), v);
    // The type name is part of the result because the text alone can't tell Integer 3 from Double
    // 3.
    return VarTypeAsText(v.VType) + " " + ToScriptString(v);
}

TEST_F(Operators, JavaScriptFormsAndShifts)
{
    // With a text operand, +(ex) joins while -(ex) and *(ex) convert to numbers. Dividing by zero
    // gives NaN for 5 as well as for 0. Two texts compare character by character, a prefix being
    // the smaller; 'x' against 1 makes all four orderings false. LEFT SHIFT uses the low five bits
    // of its count, so 33 shifts by 1, whereas UNSIGNED RIGHT SHIFT by 32 turns -8 into -1 and a
    // negative count gives NaN. That shift also keeps the sign: -8 by 1 is -4.
    const std::pair<const char*, const char*> cases[] = {
        {"+(ex) 1 '2' r", "String 12"},
        {"+(ex) '1' 2.5 r", "String 12.5"},
        {"+(ex) true 1 r", "Integer 2"},
        {"-(ex) '5' 2 r", "Double 3"},
        {"*(ex) '3' 4 r", "Double 12"},
        {"MOD(ex) 7 '3' r", "Integer 1"},
        {"/(ex) 0.0 0.0 r", "Double NaN"},
        {"/(ex) 5 0.0 r", "Double NaN"},
        {"/(ex) 5 '0' r", "Double NaN"},
        {"/(ex) 7 2 r", "Double 3.5"},
        {"/ 7 2 r", "Double 3.5"},
        {"-(unary ex) '3' - r", "Double -3"},
        {"<(ex) 'a' 'b' r", "Boolean True"},
        {"<(ex) 'b' 'abc' r", "Boolean False"},
        {"<=(ex) 'abc' 'abc' r", "Boolean True"},
        {"<(ex) 'abc' 'abc' r", "Boolean False"},
        {"<(ex) 'ab' 'abc' r", "Boolean True"},
        {">=(ex) 2 1 r", "Boolean True"},
        {">(ex) 2 1 r", "Boolean True"},
        {"<(ex) 'x' 1 r", "Boolean False"},
        {">(ex) 'x' 1 r", "Boolean False"},
        {"<=(ex) 'x' 1 r", "Boolean False"},
        {">=(ex) 'x' 1 r", "Boolean False"},
        {"=(ex) 1 true r", "Boolean False"},
        {"=(ex) 1 '1' r", "Boolean True"},
        {"<>(ex) 1 '1' r", "Boolean False"},
        {"===(ex) 1 '1' r", "Boolean False"},
        {"===(ex) 1 1 r", "Boolean True"},
        {"!==(ex) 1 '1' r", "Boolean True"},
        {"UNSIGNED RIGHT SHIFT -8 1 r", "Integer -4"},
        {"UNSIGNED RIGHT SHIFT -8 32 r", "Integer -1"},
        {"UNSIGNED RIGHT SHIFT -8 -1 r", "Double NaN"},
        {"UNSIGNED RIGHT SHIFT 8 1 r", "Integer 4"},
        {"UNSIGNED RIGHT SHIFT(ex) '-8' 1 r", "Integer -4"},
        {"LEFT SHIFT 1 33 r", "Integer 2"},
        {"LEFT SHIFT(ex) '1' 4 r", "Integer 16"},
        {"RIGHT SHIFT 16 2 r", "Integer 4"},
        {"RIGHT SHIFT(ex) 16.4 2 r", "Integer 4"},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(ResultOf(line), expected) << line;
}

TEST_F(Operators, FailuresOfThePlainOperatorsAreRunTimeErrors)
{
    // Plain + adds '2' as a number, so 'x', which is no number, has to fail here, whereas +(ex)
    // would join it. Only the presence of an error is checked, not its text.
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
    // With a = [1,2,3] and b = [2,3], + is the union without repeats, - the difference and * the
    // intersection. The orderings test inclusion: < wants a proper subset, so a < a is false while
    // a <= a is true.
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
    // The operands tell the routine from the built-in operator: Mul makes 3 and 4 into 12 instead
    // of 7, and Neg makes 5 into 95 instead of -5. The third instruction has no alt and keeps the
    // built-in sum 7. HALT keeps the run from falling into the routines.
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
    // Taken before the first run. Card must be the same after each pass, or the code of the calls
    // would pile up and the second pass would run a different program.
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

// A script class of the machine's class list with a TYPE entry.
TKrellClassRec* AddScriptClass(TKrellEngineCore& engine, const std::string& name)
{
    // The entry gets its name, kind and level before its id goes to AddClass.
    TKrellSymbolTable& table = *engine.SymbolTable;
    const int32_t id = table.AppendVar(Unassigned, true);
    table.SetName(id, name);
    table.SetKind(id, KindTYPE);
    table.SetLevel(id, TKrellSymbolTable::NonameNamespace);
    return engine.ClassList->AddClass(id, name, "NonameNamespace", {}, 0, 1, true);
}

// A boxed value: its default value is what AfterCreate gave it.
class TKrellTestBoxed : public TKrellScriptObject {
public:
    explicit TKrellTestBoxed(TKrellClassRec* classRec) : TKrellScriptObject(classRec) {}
    void GetDefaultValue(Variant& value) const override { value = Value; }
    void AfterCreate(const Variant& value) override { Value = value; }
    Variant Value;
};

TEST_F(Operators, DateObjectsAndObjectsWithoutOperatorRoutines)
{
    RegisterBoxedValueClass(TKrellBoxedKind::Date,
                            [](TKrellClassRec* c) -> TKrellScriptObject* { return new TKrellTestBoxed(c); });
    // Registration outlives the test's engine, so it is undone in a destructor: that also runs
    // when an ASSERT leaves the test early, and later tests don't meet this factory.
    struct TUnregister {
        ~TUnregister() { RegisterBoxedValueClass(TKrellBoxedKind::Date, nullptr); }
    } unregister;
    // Date operands count as numbers here: 5000 + 1000 gives 6000 and 10000 - 5000 gives 5000.
    // Variable r starts empty and s already holds a Date, which separates making a new object from
    // updating one in place.
    Load(R"(
        var d, r, s, p, q, x, y
        +(ex) d 1000 r
        +(ex) d 1000 s
        -(ex) 10000 d p
        / x y q
    )");
    AddScriptClass(core, "Date");
    TKrellScriptObject* date = NewDateObject(*core.ClassList, Variant(5000.0));
    TKrellScriptObject* inS = NewDateObject(*core.ClassList, Variant(0.0));
    symbols().SetValue(as.Id("d"), ScriptObjectToVariant(date));
    symbols().SetValue(as.Id("s"), ScriptObjectToVariant(inS));
    // TBox has no operator routine, so / works on the default values of its objects: 7 and the
    // text 2 give 3.5.
    TKrellClassRec* box = AddScriptClass(core, "TBox");
    auto* x = new TKrellTestBoxed(box);
    // Built directly with new, without a call to AfterCreate, so Value is filled in by hand.
    x->Value = Variant(7);
    auto* y = new TKrellTestBoxed(box);
    y->Value = Variant(std::string("2"));
    symbols().SetValue(as.Id("x"), ScriptObjectToVariant(x));
    symbols().SetValue(as.Id("y"), ScriptObjectToVariant(y));
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;

    const Variant r = Value("r");
    ASSERT_TRUE(IsDateObject(r));
    // The sum must be an object of its own; sharing the one in d would change d as well.
    EXPECT_NE(r.VPointer, date);
    EXPECT_EQ(ToScriptNumber(r), 6000.0);
    EXPECT_EQ(ToScriptNumber(Value("d")), 5000.0);
    EXPECT_EQ(Value("s").VPointer, inS); // the Date object already there is updated
    EXPECT_EQ(ToScriptNumber(Value("s")), 6000.0);
    EXPECT_EQ(ToScriptNumber(Value("p")), 5000.0);
    EXPECT_EQ(Value("q").AsDouble(), 3.5);
}

TEST_F(Operators, AssignmentFollowsTheDeclaredTypeAndCopiesRecords)
{
    Load(R"(
        var i, j, s, t, rec, copy
        := i 2.5 i
        := j 3.5 j
        := s 'abcdef' s
        := t 'abcdef' t
        ASSIGN_SIMPLE copy rec copy
    )");
    // The listing declares no types, so they are set before the run. Storing into an integer
    // variable rounds halves to even: 2.5 becomes 2 and 3.5 becomes 4.
    for (const char* name : {"i", "j"})
        symbols().SetTypeId(as.Id(name), typeINTEGER);
    symbols().SetTypeId(as.Id("s"), typeSTRING);
    // A count on a string variable limits its length, so 'abcdef' is cut to 'abc' in s, while t,
    // without a count, keeps all of it.
    symbols().SetCount(as.Id("s"), 3);
    symbols().SetTypeId(as.Id("t"), typeSTRING);
    TKrellClassRec* recordClass = AddScriptClass(core, "TRec");
    recordClass->Kind = 2;
    TKrellScriptObject* record = CreateInstance(recordClass, {});
    const int32_t field = NameIndexOf("Field", core);
    *record->AddProperty(field, nullptr, nullptr)->ValuePtr = Variant(5);
    symbols().SetValue(as.Id("rec"), ScriptObjectToVariant(record));
    std::vector<int32_t> changed;
    // Attached after the setup, so the list holds only reports from the run: one for each of the
    // five assignments.
    core.OnChangedVariable = [&](TObject*, int32_t id) { changed.push_back(id); };
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;

    EXPECT_EQ(Value("i").VType, varInteger);
    EXPECT_EQ(Value("i").VInteger, 2);
    EXPECT_EQ(Value("j").VInteger, 4);
    EXPECT_EQ(Value("s").AsString(), "abc");
    EXPECT_EQ(Value("t").AsString(), "abcdef");
    const Variant copy = Value("copy");
    ASSERT_EQ(copy.VType, varMachineObject);
    EXPECT_NE(copy.VPointer, record);
    TKrellScriptObject* c = VariantToScriptObject(copy);
    EXPECT_EQ(c->ClassRec, recordClass);
    EXPECT_EQ(*c->FindProperty(field)->ValuePtr, Variant(5));
    *c->FindProperty(field)->ValuePtr = Variant(6);
    // The write of 6 through the copy must not reach the original, which shows that the property
    // values were copied and not just the object pointer.
    EXPECT_EQ(*record->FindProperty(field)->ValuePtr, Variant(5));
    EXPECT_EQ(changed.size(), 5u);
}

TEST_F(Operators, ReferencesAndTerminals)
{
    // r refers to x. Making x refer to itself, directly or through r, would close a cycle, so both
    // attempts must leave x alone. :=(RES) passes a reference on, so y follows x too, but it
    // stores the plain 4 in z. The final assignment to x is then visible through r and y.
    Load(R"(
        var x, r, y, z, t
        := x 3 x
        ASSIGN ADDRESS - x r
        ASSIGN ADDRESS - x x
        ASSIGN ADDRESS - r x
        :=(RES) y r y
        :=(RES) z 4 z
        GET TERMINAL y - t
        := x 7 x
    )");
    std::vector<int32_t> changed;
    core.OnChangedVariable = [&](TObject*, int32_t id) { changed.push_back(id); };
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_EQ(Value("x").VInteger, 7); // the references to itself left x as it was
    EXPECT_EQ(Value("r").VInteger, 7);
    EXPECT_EQ(Value("y").VInteger, 7);
    EXPECT_EQ(Value("z").VInteger, 4);
    // GET TERMINAL follows the chain from y to its end, so t has the address of x itself.
    EXPECT_EQ(symbols().GetAddress(as.Id("t")), symbols().GetAddress(as.Id("x")));
    // Only stored values are reported: the first x, z and the last x. Binding a reference and GET
    // TERMINAL report nothing.
    EXPECT_EQ(changed, (std::vector<int32_t>{as.Id("x"), as.Id("z"), as.Id("x")}));
}

TEST_F(Operators, IsTestsTheClassChain)
{
    TKrellClassRec* base = AddScriptClass(core, "TBase");
    TKrellClassRec* derived = AddScriptClass(core, "TDerived");
    derived->Ancestor = base;
    TKrellClassRec* other = AddScriptClass(core, "TOther");
    // The listing names classes by id, so they must exist before it is put together and loaded.
    const std::string b = "#" + std::to_string(base->ClassId), d = "#" + std::to_string(derived->ClassId),
                      o = "#" + std::to_string(other->ClassId);
    Load("var obj, r1, r2, r3, r4, r5\n"
         "IS obj " +
         b +
         " r1\n"
         "IS obj " +
         d +
         " r2\n"
         "IS obj " +
         o +
         " r3\n"
         "IS 5 " +
         b +
         " r4\n"
         "IS obj #999999 r5\n"
         "AS obj " +
         o + " r5\n");
    // The object is a TDerived, so IS holds for that class and, through Ancestor, for TBase, but
    // not for the unrelated TOther. A number on the left gives false, and an id that belongs to
    // none of these classes raises no error.
    symbols().SetValue(as.Id("obj"), ScriptObjectToVariant(CreateInstance(derived, {})));
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_TRUE(Value("r1").AsBoolean());
    EXPECT_TRUE(Value("r2").AsBoolean());
    EXPECT_FALSE(Value("r3").AsBoolean());
    EXPECT_FALSE(Value("r4").AsBoolean());
    EXPECT_FALSE(Value("r5").AsBoolean());
}

TEST_F(Operators, JavaScriptOperatorsFindTheRoutineOfTheClassAndKeepCallingIt)
{
    // The routine ignores its arguments and returns 42, so the result shows that it was called.
    Load(R"(
        var x, y, r
        +(ex) x y r
        HALT
        sub op_Addition(a, b)
        + 40 2 result
        RET
        end
    )");
    TKrellClassRec* c = AddScriptClass(core, "TVec");
    c->AddMethod(as.Id("op_Addition"), 0);
    symbols().SetValue(as.Id("x"), ScriptObjectToVariant(CreateInstance(c, {})));
    symbols().SetValue(as.Id("y"), ScriptObjectToVariant(CreateInstance(c, {})));
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_EQ(Value("r").AsInteger(), 42);
    // The second run has plain numbers, whose sum would be 3. Getting 42 again shows that the
    // instruction keeps the routine found in the first run and does not look at the operands'
    // class anew.
    symbols().SetValue(as.Id("x"), Variant(1));
    symbols().SetValue(as.Id("y"), Variant(2));
    // Cleared so that a 42 left from the first run can't pass for a new result.
    symbols().SetValue(as.Id("r"), Unassigned);
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_EQ(Value("r").AsInteger(), 42);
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
    // Both writes to x are reported, the sum and the conversion, but the one to t$1 between them
    // is not.
    EXPECT_EQ(ids, (std::vector<int32_t>{as.Id("x"), as.Id("x")}));
}

} // namespace
} // namespace vx
