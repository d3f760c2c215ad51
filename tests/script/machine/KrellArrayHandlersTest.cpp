/*
 * Runs short assembler listings through the script machine to pin how arrays and strings are
 * created, indexed, read and written. Most tests hand a listing to the fixture's Run, which loads
 * and executes it and answers the printed text or the error, and then look into the symbol table
 * or the program for what printing cannot show. An error ends a run, so tests that try several
 * accesses build an engine and an assembler for each. Tests with hand-made classes load the
 * listing first, because they look up its names by id before they run it.
 */
#include "KrellMachineFixture.h"

#include "rtl/Variants.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellScriptValues.h"

#include <memory>

namespace vx {
namespace {

class ArrayHandlers : public MachineProgram {
protected:
    // Registration comes before the test body, so engines that a test builds for itself are also
    // created after it.
    ArrayHandlers() { RegisterArrayClass(); }
    // Looks a variable up by its name in the listing and follows a reference to the value behind
    // it. The result is returned by value, because the dereferenced pointer may lead to the local
    // v.
    Variant Value(const char* name)
    {
        Variant v;
        symbols().GetValue(as.Id(name), v);
        return *DerefVariant(&v);
    }
    // Runs the listing and answers what it printed, or the error that ended it.
    std::string Run(std::string listing)
    {
        // Replaces the first marker only; 8 is the length of "#INTTYPE". A listing without the
        // marker runs unchanged.
        if (const size_t at = listing.find("#INTTYPE"); at != std::string::npos)
            listing.replace(at, 8, "#" + std::to_string(typeINTEGER));
        Load(listing);
        RunFromStart();
        // When the run fails, the answer holds only the error; what was printed before it is still
        // available from Printed().
        return core.IsError() ? "error: " + core.Error->Description : Printed();
    }
};

// The pushed numbers are upper bounds, not lengths: 3 and 1 give the ranges 0..3 and 0..1. The
// element used is the far corner (3, 1). PUT ITEM counts the value with the indexes, hence #3 for
// two indexes, while GET ITEM takes #2.
TEST_F(ArrayHandlers, VariantArraysUnderVBArraysRunFromZeroToEachBound)
{
    EXPECT_EQ(Run(R"(
        var a, r
        VBARRAYS ON
        PUSH 3
        PUSH 1
        CREATE ARRAY a #2 -
        PUSH 3
        PUSH 1
        PUSH 'x'
        PUT ITEM a #3 -
        PUSH 3
        PUSH 1
        GET ITEM a #2 r
        PRINT r
    )"),
              "x");
    const Variant a = Value("a");
    ASSERT_TRUE(IsVarArrayValue(a));
    EXPECT_EQ(VarArrayDimCount(a), 2);
    EXPECT_EQ(VarArrayLowBound(a, 1), 0);
    EXPECT_EQ(VarArrayHighBound(a, 1), 3);
    EXPECT_EQ(VarArrayHighBound(a, 2), 1);
}

TEST_F(ArrayHandlers, VariantArrayAccessOutsideItsShapeFails)
{
    // The array has one dimension, 0..3. The first access goes one past its upper bound, the
    // second gives two indexes where one belongs.
    for (const char* access : {"PUSH 4\nGET ITEM a #1 r", "PUSH 1\nPUSH 1\nGET ITEM a #2 r"}) {
        SCOPED_TRACE(access);
        TKrellEngineCore engine;
        TKrellAssembler a(engine);
        a.Assemble(std::string("var a, r\nVBARRAYS ON\nPUSH 3\nCREATE ARRAY a #1 -\n") + access);
        a.Finish();
        engine.Code.PC = 0;
        Execute(engine.Code, rmRun, 0);
        EXPECT_TRUE(engine.IsError());
    }
}

// Elements of an array of Variants are read as aliases: a write to the temporary reaches the array, also after
// the array has grown; typed elements are read as copies.
TEST_F(ArrayHandlers, ReadingAVariantElementAliasesItAndSurvivesGrowth)
{
    // The alias t is taken while the array ends at index 2, and the write to index 5000 then makes
    // it grow. Assigning 'near' to t must still show up in a[1]. In the typed array, u receives a
    // copy of 7, so setting u to 9 leaves the element alone and the second read prints 7.
    EXPECT_EQ(Run(R"(
        var a, t, r, u, i
        PUSH 2
        CREATE ARRAY a #1 -
        PUSH 1
        GET ITEM a #1 t
        PUSH 5000
        PUSH 'far'
        PUT ITEM(ex) a #2 -
        := t 'near' t
        PUSH 1
        GET ITEM a #1 r
        PRINT r
        PUSH 2
        CREATE ARRAY i #1 #INTTYPE
        PUSH 1
        PUSH 7
        PUT ITEM i #2 -
        PUSH 1
        GET ITEM i #1 u
        := u 9 u
        PUSH 1
        GET ITEM i #1 u
        PRINT u
    )"),
              "near,7");
    // Indexes run from 0 to 5000, which makes 5001 elements.
    EXPECT_EQ(ScriptValueToArray(Value("a"))->GetLength(), 5001);
}

TEST_F(ArrayHandlers, OnlyTheExpandingReadEnlargesAnArray)
{
    EXPECT_EQ(Run(R"(
        var a, r
        PUSH 1
        CREATE ARRAY a #1 -
        PUSH 4
        GET ITEM(ex) a #1 r
        PUSH 9
        GET ITEM a #1 r
    )"),
              "error: Range check error");
    // The expanding read of index 4 stretched 0..1 to 0..4. The length is still 5 after the failed
    // read of index 9, so a plain read does not grow the array even when it fails.
    EXPECT_EQ(ScriptValueToArray(Value("a"))->GetLength(), 5);
}

// The elements 0, 1 and 2 hold a, b and c, so the printed letter tells which index the conversion
// produced: 1.6 becomes 2 and prints c, 0.5 becomes 0 and prints a.
TEST_F(ArrayHandlers, IndexesAreConvertedAsVariantIntegers)
{
    const struct {
        const char* Index;
        const char* Result;
    } cases[] = {
        {"1.6", "c"}, // rounds up
        {"0.5", "a"}, // halves to even
        {"1.5", "c"},
        {"'1'", "b"}, // numeric text
        {"'x'", "error: Could not convert variant of type (String) into type (Integer)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Index);
        TKrellEngineCore engine;
        TKrellAssembler a(engine);
        std::string printed;
        // The fixture's Printed() belongs to the fixture's own engine, so the output of this one
        // is collected here.
        engine.OnPrint = [&](TObject*, const std::string& s) { printed += s; };
        a.Assemble(std::string(R"(
            var a, r, s
            PUSH 3
            CREATE ARRAY a #1 -
            PUSH 0
            PUSH 'a'
            PUT ITEM a #2 -
            PUSH 1
            PUSH 'b'
            PUT ITEM a #2 -
            PUSH 2
            PUSH 'c'
            PUT ITEM a #2 -
            PUSH )") +
                   c.Index + "\nGET ITEM a #1 r\nPRINT r\n");
        a.Finish();
        engine.Code.PC = 0;
        Execute(engine.Code, rmRun, 0);
        EXPECT_EQ(engine.IsError() ? "error: " + engine.Error->Description : printed, c.Result);
    }
}

TEST_F(ArrayHandlers, PutItemCopiesRecordsByValue)
{
    // rec is still empty when the listing is loaded; the record is put into its slot further down,
    // before the run.
    Load(R"(
        var a, rec, r
        PUSH 1
        CREATE ARRAY a #1 -
        PUSH 0
        PUSH rec
        PUT ITEM a #2 -
        PUSH 0
        GET ITEM a #1 r
    )");
    const int32_t typeId = symbols().AppendVar(Unassigned, true);
    symbols().SetName(typeId, "TRec");
    symbols().SetKind(typeId, KindTYPE);
    // ckRecord marks the class as a record, the kind this test expects PUT ITEM to duplicate
    // instead of sharing the object.
    TKrellClassRec* recordClass = core.ClassList->AddClass(typeId, "TRec", "NonameNamespace", {}, 0, ckRecord, true);
    const int32_t field = symbols().AppendVar(Unassigned, true);
    symbols().SetName(field, "F");
    recordClass->AddField(field, 0);
    TKrellScriptObject* record = CreateInstance(recordClass, {});
    *record->FindProperty(NameIndexOf("F", core))->ValuePtr = Variant(1);
    symbols().SetValue(as.Id("rec"), ScriptObjectToVariant(record));
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    TKrellScriptObject* stored = VariantToScriptObject(Value("r"));
    // A different object of the same class shows that a copy was made. Changing F of the original
    // to 2 afterwards must leave the 1 in the copy.
    EXPECT_NE(stored, record);
    EXPECT_EQ(stored->ClassRec, recordClass);
    *record->FindProperty(NameIndexOf("F", core))->ValuePtr = Variant(2);
    EXPECT_EQ(stored->FindProperty(NameIndexOf("F", core))->ValuePtr->AsInteger(), 1);
}

TEST_F(ArrayHandlers, StringElementsAreCheckedAgainstTheText)
{
    // Index 0 and length + 1 lie outside a 1-based text; the error is caught by the script's try block, and a
    // write never extends the text.
    EXPECT_EQ(Run(R"(
        var s, t, c, e
        := s 'abc' s
        := t s t
        PUSH 2
        PUSH 'X'
        PUT STRING ELEMENT s - -
        PUSH 3
        GET STRING ELEMENT s - c
        PRINT c
        PUSH 2.5
        GET STRING ELEMENT s - c
        PRINT c
        TRY_ON T1^
        PUSH 0
        GET STRING ELEMENT s - c
        PRINT 'not reached'
        GO T1^
        CATCH e
        PRINT 'caught'
    T1: TRY_OFF
        TRY_ON T2^
        PUSH 4
        PUSH 'q'
        PUT STRING ELEMENT s - -
        GO T2^
        CATCH e
        PRINT 'caught'
    T2: TRY_OFF
        PRINT s
        PRINT t
        ZERO ON
        PUSH 0
        GET STRING ELEMENT s - c
        PRINT c
        PUSH 3
        GET STRING ELEMENT s - c
    )"),
              "error: Range check error");
    // Writing X at 2 makes s 'aXc'. Index 3 reads c, and 2.5 rounds to the even 2 and reads X.
    // Indexes 0 and 4 are each caught. t was assigned before the write and keeps 'abc'. Under ZERO
    // ON index 0 reads a, and index 3 is now past the end; no try block surrounds it, so it ends
    // the run.
    EXPECT_EQ(Printed(), "c,X,caught,caught,aXc,abc,a");
    EXPECT_EQ(CaughtDescription(core, as.Id("e")), "Range check error");
}

// A property write on a variable becomes the element write of what it holds, once it has done the first write;
// a string held through a reference keeps the general form.
TEST_F(ArrayHandlers, PropertyWritesOnVariablesBecomeElementWrites)
{
    EXPECT_EQ(Run(R"(
        var s, a, alias, v
        := s 'abc' s
        PUSH 1
        PUSH 'Z'
    W1: PUT PROPERTY s #2 -
        PUSH 1
        CREATE ARRAY a #1 -
        PUSH 1
        PUSH 'e'
    W2: PUT PROPERTY a #2 -
        PUSH 1
        GET ITEM a #1 v
        PRINT v
        ASSIGN ADDRESS - s alias
        PUSH 3
        PUSH 'Y'
    W3: PUT PROPERTY alias #2 -
        PRINT s
        PUSH 1
        PUSH 1
        PUSH 'Y'
        PUT PROPERTY s #3 -
    )"),
              "error: Too many actual parameters");
    // Index 1 put Z into s, and the write through alias put Y at index 3 of the same string. The
    // last write gives two indexes to a string and fails.
    EXPECT_EQ(Printed(), "e,ZbY");
    EXPECT_EQ(code().Prog[as.Label("W1")].Op, OP_PUT_STRING_ELEMENT);
    EXPECT_EQ(code().Prog[as.Label("W2")].Op, OP_PUT_ITEM);
    EXPECT_EQ(code().Prog[as.Label("W3")].Op, OP_PUT_PROPERTY);
}

TEST_F(ArrayHandlers, ShortStringsStartAsBlanks)
{
    // A length of 3 gives three blanks; 300 is refused with a range error, after the first string
    // was printed.
    EXPECT_EQ(Run("var s, t\nPUSH 3\nCREATE SHORT STRING s - -\nPRINT s\nPUSH 300\nCREATE SHORT STRING t - -\n"),
              "error: Range check error");
    EXPECT_EQ(Printed(), "   ");
}

// PUT PROPERTY through member references and objects: o is a TBox with a field Items holding an array and a
// default property written by SetD(i, v); bag is an object without default property.
TEST_F(ArrayHandlers, PropertyWritesThroughMembersAndObjects)
{
    // The writes take different routes: into the array held by a field, through a default
    // property's setter, to a property named by the index, and to a plain number, which has no
    // properties. The last one raises the error that ends the run, so it must stay last.
    Load(R"(
        var o, bag, n, r, items
        PUSH 1
        PUSH 'e'
        PUT PROPERTY items #2 -
        PUSH 3
        PUSH 'x'
        PUT PROPERTY o #2 -
        PUSH 'Colour'
        PUSH 'red'
        PUT PROPERTY bag #2 -
        PUSH 1
        PUT PROPERTY n #1 -
        HALT
        sub SetD(i, v)
        PRINT i
        PRINT v
        RET
        end
    )");
    const auto entry = [&](const char* name) {
        const int32_t id = symbols().AppendVar(Unassigned, true);
        symbols().SetName(id, name);
        return id;
    };
    const int32_t typeId = entry("TBox");
    symbols().SetKind(typeId, KindTYPE);
    TKrellClassRec* box = core.ClassList->AddClass(typeId, "TBox", "NonameNamespace", {}, 0, 1, true);
    box->AddField(entry("Items"), 0);
    TKrellMemberRec* d = box->AddProperty(entry("D"), mfDefault);
    d->Flags |= mfDefault;
    // Writes to the default property now call SetD, which prints the index and the value it
    // receives.
    d->WriteId = as.Id("SetD");
    TKrellScriptObject* object = CreateInstance(box, {});
    *object->FindProperty(NameIndexOf("Items", core))->ValuePtr =
        ScriptObjectToVariant(NewArrayObject(core, std::make_unique<TKrellArray>(std::initializer_list<int32_t>{2})));
    symbols().SetValue(as.Id("o"), ScriptObjectToVariant(object));
    const int32_t bagType = entry("TBag");
    TKrellScriptObject* bag =
        CreateInstance(core.ClassList->AddClass(bagType, "TBag", "NonameNamespace", {}, 0, 1, true), {});
    symbols().SetValue(as.Id("bag"), ScriptObjectToVariant(bag));
    symbols().SetValue(as.Id("n"), Variant(4));
    // items names the field Items of o.
    symbols().MakeRef(as.Id("items"), ScriptObjectToVariant(object), 0);
    // The entry takes the field's own spelling, so that the reference carries the name of the
    // member it stands for.
    symbols().SetName(as.Id("items"), "Items");

    RunFromStart();
    EXPECT_EQ(Printed(), "3,x");
    EXPECT_EQ(ScriptValueToArray(*object->FindProperty(NameIndexOf("Items", core))->ValuePtr)->Get({1}).AsString(),
              "e");
    EXPECT_EQ(bag->FindProperty(NameIndexOf("Colour", core))->ValuePtr->AsString(), "red");
    ASSERT_TRUE(core.IsError());
    EXPECT_EQ(core.Error->Description, "Property \"n\" not found");
}

} // namespace
} // namespace vx
