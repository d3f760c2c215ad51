/*
 * Exercises the conversions, comparisons, boxing and parameter decoding that Variants go through
 * when they hold script objects. Each test gets an engine core from the fixture, whose helpers add
 * class records and wrap new objects in Variants; the tests hand these to free functions such as
 * ToScriptNumber and check the type code as well as the value. Boxing also depends on registered
 * factories, which a scoped helper fills and clears again. Later tests follow references past the
 * removal of their objects and turn tagged native parameters into Variants.
 */
#include "script/core/KrellClassList.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellRunTime.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellScriptValues.h"
#include "script/core/KrellSymbolTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace vx {
namespace {

// A script object whose default value is a fixed value, as boxed values answer theirs.
class TKrellTestBoxed : public TKrellScriptObject {
public:
    TKrellTestBoxed(TKrellClassRec* classRec, const Variant& value) : TKrellScriptObject(classRec), Value(value) {}
    // Leaves Value unset. Boxing makes its objects this way through NewTestBoxed, and the value
    // arrives afterwards through AfterCreate.
    explicit TKrellTestBoxed(TKrellClassRec* classRec) : TKrellScriptObject(classRec) {}
    void GetDefaultValue(Variant& value) const override { value = Value; }
    void AfterCreate(const Variant& value) override { Value = value; }
    Variant Value;
};

TKrellScriptObject* NewTestBoxed(TKrellClassRec* classRec)
{
    return new TKrellTestBoxed(classRec);
}

// Fills the four boxed-value slots for the life of a test.
struct TBoxedClassesRegistered {
    TBoxedClassesRegistered()
    {
        for (const auto k : Kinds)
            RegisterBoxedValueClass(k, NewTestBoxed);
    }
    // Registration names no engine core, so without this the slots would stay filled for later
    // tests. The first checks of the Boxing test need them empty.
    ~TBoxedClassesRegistered()
    {
        for (const auto k : Kinds)
            RegisterBoxedValueClass(k, nullptr);
    }
    // Both loops walk this one list, so a kind added here is registered and cleared together.
    static constexpr TKrellBoxedKind Kinds[] = {TKrellBoxedKind::Boolean, TKrellBoxedKind::Number,
                                                TKrellBoxedKind::String, TKrellBoxedKind::Date};
};

// Returns the message instead of letting the exception escape, so a wrong message shows up in the
// EXPECT_EQ output. A call that does not throw gives "(no error)", which matches none of the
// expected messages. Exceptions of other types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

class ScriptValueObjects : public ::testing::Test {
protected:
    // A class record is made for a symbol-table entry, so the entry is appended, named, marked as
    // a type and put in the namespace before its id goes to AddClass. The default kind 1 serves
    // ordinary classes; the Predicates test passes 5 for an array and 6 for a dynamic array.
    TKrellClassRec* ScriptClass(const std::string& name, uint8_t kind = 1)
    {
        TKrellSymbolTable& table = *core.SymbolTable;
        const int32_t id = table.AppendVar(Unassigned, true);
        table.SetName(id, name);
        table.SetKind(id, KindTYPE);
        table.SetLevel(id, TKrellSymbolTable::NonameNamespace);
        return core.ClassList->AddClass(id, name, "NonameNamespace", {}, 0, kind, true);
    }

    // Each call makes a new object, so two calls with the same value give references to different
    // objects. The Equality test relies on that.
    Variant Boxed(TKrellClassRec* c, const Variant& value)
    {
        return ScriptObjectToVariant(new TKrellTestBoxed(c, value));
    }

    // GoogleTest builds a new fixture for each test, so class records and live objects do not
    // carry over from one test to the next.
    TKrellEngineCore core;
};

TEST_F(ScriptValueObjects, ConversionsGoThroughTheDefaultValue)
{
    TKrellClassRec* c = ScriptClass("TBox");
    const Variant text = Boxed(c, Variant(std::string("2.5")));
    const Variant zero = Boxed(c, Variant(0));

    Variant n;
    ToScriptNumber(text, n);
    EXPECT_EQ(n.VType, varDouble);
    EXPECT_EQ(n.VDouble, 2.5);
    // The text is read as 2.5 and the half goes to the even neighbour, which gives 2 and not 3.
    EXPECT_EQ(ToScriptInteger(text), 2);
    EXPECT_TRUE(ToScriptBoolean(text));
    // Truth follows the default value: an object holding 0 is false although the reference itself
    // is live.
    EXPECT_FALSE(ToScriptBoolean(zero));
    Variant p;
    ToPrimitive(zero, p);
    EXPECT_EQ(p.VType, varInteger);
    // A value that is not an object comes through unchanged.
    ToPrimitive(Variant(7), p);
    EXPECT_EQ(p.VInteger, 7);

    Variant d;
    // A plain number already counts milliseconds, so the object's default value is taken as it
    // stands.
    ToScriptDate(Boxed(c, Variant(86400000.0)), d);
    EXPECT_EQ(d.VDouble, 86400000.0);
    // A date Variant counts days, and 1970-01-01 is day 25569. 25570.5 - 25569 = 1.5 days, times
    // 86400000 gives 129600000 milliseconds.
    ToScriptDate(Variant::FromDate(25570.5), d); // 1970-01-02 12:00
    EXPECT_EQ(d.VType, varDouble);
    EXPECT_EQ(d.VDouble, 129600000.0);
    // Text that is no number gives the current time. That cannot be matched exactly, so the result
    // has to fall between one second before and one minute after the time read here.
    const double before = static_cast<double>(DateTimeToMilliseconds(Now()));
    ToScriptDate(Variant(std::string("x")), d);
    EXPECT_GE(d.VDouble, before - 1000);
    EXPECT_LE(d.VDouble, before + 60000);
}

TEST_F(ScriptValueObjects, WholeNumbers)
{
    // The string is there to show whether the output was written: it still has its type after the
    // Boolean, whose numeric form is a Byte.
    Variant n = Variant(std::string("untouched"));
    ToScriptWholeNumber(Variant(true), n); // the Byte is not passed through
    EXPECT_EQ(n.VType, varString);
    ToScriptWholeNumber(Variant(int64_t(1) << 40), n);
    EXPECT_EQ(n.VType, varInt64);
    EXPECT_EQ(n.VInt64, int64_t(1) << 40);
    // The text becomes 3.5, is rounded to 4 and is held as Int64, not as Double.
    ToScriptWholeNumber(Variant(std::string("3.5")), n);
    EXPECT_EQ(n.VType, varInt64);
    EXPECT_EQ(n.VInt64, 4);
    // Infinity has no whole number; the result then has the Byte type code, and only that is
    // checked.
    ToScriptWholeNumber(Variant(KrellInfinity), n);
    EXPECT_EQ(n.VType, varByte);
}

TEST_F(ScriptValueObjects, Predicates)
{
    // The two array kinds are told apart by the kind passed here, while Date and Number share kind
    // 1 and differ only in their class name.
    TKrellClassRec* array = ScriptClass("TArr", 5);
    TKrellClassRec* dyn = ScriptClass("TDyn", 6);
    TKrellClassRec* date = ScriptClass("Date");
    TKrellClassRec* number = ScriptClass("Number");
    const Variant a = ScriptObjectToVariant(CreateInstance(array, {}));
    const Variant d = ScriptObjectToVariant(CreateInstance(dyn, {}));
    const Variant dt = ScriptObjectToVariant(CreateInstance(date, {}));
    const Variant nb = ScriptObjectToVariant(CreateInstance(number, {}));

    EXPECT_TRUE(IsArrayObject(a));
    EXPECT_FALSE(IsArrayObject(d));
    EXPECT_TRUE(IsDynArrayObject(d));
    EXPECT_TRUE(IsDateObject(dt));
    EXPECT_FALSE(IsDateObject(nb));
    EXPECT_TRUE(IsNumberObject(nb));
    EXPECT_FALSE(IsStringObject(nb));
    EXPECT_FALSE(IsBooleanObject(nb));
    EXPECT_FALSE(IsHostObject(a));
    // Values that are not objects answer false. The text "Date" makes sure that a string is not
    // mistaken for an object of the class with that name.
    for (const Variant& v : {Variant(5), Variant(std::string("Date")), Unassigned})
        EXPECT_FALSE(IsArrayObject(v) || IsDateObject(v) || IsNumberObject(v) || IsHostObject(v));
}

TEST_F(ScriptValueObjects, Equality)
{
    TKrellClassRec* c = ScriptClass("TBox");
    const Variant one = Boxed(c, Variant(1));
    const Variant other = Boxed(c, Variant(1));
    // A copy refers to the same object, so it is strictly equal to its source, while other holds
    // an equal value in a different object.
    const Variant copy = one;
    struct TCase {
        Variant A, B;
        bool Equal, Strict;
    };
    // Strict equality also needs equal type codes, so Integer 1 and Double 1.0 are equal but not
    // strictly. Two objects compare by identity, but an object against a plain value compares by
    // its default value, so one equals 1 and "1". NaN and infinity do not even equal themselves.
    const TCase cases[] = {
        {Variant(1), Variant(std::string("1")), true, false},
        {Variant(std::string("1")), Variant(1.0), true, false},
        {Null(), Unassigned, true, false},
        {Null(), Null(), true, true},
        {Unassigned, Unassigned, true, true},
        {Null(), Variant(0), false, false},
        {Variant(1), Variant(true), false, false}, // the Boolean becomes a Byte
        {Variant(1), Variant(1.0), true, false},
        {Variant(2.0), Variant(2.0), true, true},
        {Variant(KrellNaN), Variant(KrellNaN), false, false},
        {Variant(KrellInfinity), Variant(KrellInfinity), false, false},
        {Variant(KrellNaN), Variant(std::string("abc")), false, false},
        {Variant(std::string("a")), Variant(std::string("a")), true, true},
        {Variant(std::string("a")), Variant(std::string("b")), false, false},
        {one, other, false, false}, // distinct objects of one class
        {one, copy, true, true},
        {one, Variant(1), true, false},
        {Variant(std::string("1")), one, true, false},
        {one, Unassigned, false, false},
    };
    for (const TCase& t : cases) {
        EXPECT_EQ(ScriptEquals(t.A, t.B), t.Equal) << VarTypeAsText(t.A.VType) << " " << VarTypeAsText(t.B.VType);
        EXPECT_EQ(StrictEquals(t.A, t.B), t.Strict) << VarTypeAsText(t.A.VType) << " " << VarTypeAsText(t.B.VType);
    }
}

TEST_F(ScriptValueObjects, Ordering)
{
    TKrellClassRec* c = ScriptClass("TBox");
    const auto S = [](const char* s) { return Variant(std::string(s)); };
    struct TCase {
        Variant A, B;
        int Result; // -1: left unassigned
    };
    // Two strings compare byte by byte, and a prefix is less than the longer text. With a number
    // on either side both are compared as numbers, so "10" < 9 is false although the text "10"
    // sorts before "9". The last row needs a comparison as Int64: as doubles, 2^53 and 2^53 + 1
    // would be the same number.
    const TCase cases[] = {
        {S("a"), S("b"), 1},
        {S("b"), S("abc"), 0},
        {S("abc"), S("abc"), 0},
        {S("ab"), S("abc"), 1},
        {S("abc"), S("ab"), 0},
        {S(""), S("a"), 1},
        {S("\xe9"), S("z"), 0}, // bytes compare unsigned
        {Variant(1), Variant(2), 1},
        {Variant(2.5), Variant(2), 0},
        {S("10"), Variant(9), 0},
        {Variant(KrellNaN), Variant(1), -1},
        {Variant(1), S("x"), -1},
        {Unassigned, Variant(1), -1},
        {Boxed(c, Variant(3)), Variant(4), 1},
        {Boxed(c, S("b")), S("c"), 1},
        {Variant(int64_t(1) << 53), Variant((int64_t(1) << 53) + 1), 1},
    };
    for (const TCase& t : cases) {
        // Where no order exists, ScriptLess does not touch result. Running each case from both
        // start values tells an untouched result from one that was set to false.
        for (const bool start : {false, true}) {
            bool result = start;
            ScriptLess(t.A, t.B, result);
            EXPECT_EQ(result, t.Result < 0 ? start : t.Result == 1) << VarToStr(t.A) << " < " << VarToStr(t.B);
        }
    }
}

TEST_F(ScriptValueObjects, StringToTypeOfASample)
{
    Variant v;
    // The sample gives only its type, not its value. An Unassigned sample leaves the text a
    // string.
    ConvertStringToTypeOf("12", Unassigned, v);
    EXPECT_EQ(v.VType, varString);
    ConvertStringToTypeOf("12", Variant(u"w"), v);
    EXPECT_EQ(v.AsString(), "12");
    ConvertStringToTypeOf("2.5", Variant(1), v);
    EXPECT_EQ(v.VType, varInteger);
    EXPECT_EQ(v.VInteger, 2);
    ConvertStringToTypeOf("2.5", Variant(1.0), v);
    EXPECT_EQ(v.VDouble, 2.5);
    ConvertStringToTypeOf("7", Variant(int64_t(1)), v);
    EXPECT_EQ(v.VType, varInt64);
    EXPECT_EQ(v.VInt64, 7);
    // A Boolean sample is refused. The catch names TKrellScriptFailure, so the exception type is
    // checked along with the message, which ErrorOf would not do.
    try {
        ConvertStringToTypeOf("1", Variant(true), v);
        ADD_FAILURE() << "no error";
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Incompatible types");
    }
}

TEST_F(ScriptValueObjects, Boxing)
{
    // Unassigned and Null cannot be boxed and raise no error; the output just keeps what it held.
    Variant o = Variant(std::string("unchanged"));
    for (const Variant& v : {Unassigned, Null()}) {
        ToObject(v, core, o);
        EXPECT_EQ(o.VType, varString);
    }
    // Nothing registered: boxing names the missing class, also when its class record exists.
    ScriptClass("Number");
    EXPECT_EQ(ErrorOf([&] { ToObject(Variant(1), core, o); }), "Class \"Number\" not found");
    EXPECT_EQ(ErrorOf([&] { ToObject(Variant(true), core, o); }), "Class \"Boolean\" not found");
    // A Byte has no boxed class at all, so the failure is one of type and names no class.
    EXPECT_EQ(ErrorOf([&] { ToObject(Variant::FromByte(1), core, o); }), "Incompatible types");

    // Factories are in place from here to the end of the test. Boxing needs both the factory and a
    // class record in this core, which the next check shows with only the factory present.
    TBoxedClassesRegistered registered;
    // The class record is still missing for Boolean.
    EXPECT_EQ(ErrorOf([&] { ToObject(Variant(true), core, o); }), "Class \"Boolean\" not found");
    ScriptClass("String");
    ScriptClass("Date");
    ToObject(Variant(std::string("12")), core, o);
    EXPECT_TRUE(IsStringObject(o));
    EXPECT_EQ(VariantToScriptObject(o)->LifeMark, 1);
    EXPECT_TRUE(ScriptEquals(o, Variant(12)));
    ToObject(Variant(2.5), core, o);
    EXPECT_TRUE(IsNumberObject(o));
    Variant n;
    ToScriptNumber(o, n);
    EXPECT_EQ(n.VDouble, 2.5);
    // Day 25569 is 1970-01-01, so the boxed date reads back as 0 milliseconds.
    ToObject(Variant::FromDate(25569.0), core, o);
    EXPECT_TRUE(IsDateObject(o));
    ToScriptDate(o, n);
    EXPECT_EQ(n.VDouble, 0.0);
    // Boxing something that is already an object yields the same object. The copy keeps the source
    // apart from the output, which is written by the call.
    const Variant copy = o;
    ToObject(copy, core, o);
    EXPECT_EQ(o.VPointer, copy.VPointer);
}

TEST_F(ScriptValueObjects, ScriptValueToTextStartsWithNoArraysBeingPrinted)
{
    const int marker = 0;
    // Only the address of marker matters; it plays an entry that an earlier call did not take off
    // again.
    core.PrintingArrays.push_back(&marker); // left over from an interrupted text
    std::string text;
    // The value is the four characters backslash, r, backslash, n, and as a whole text they come
    // out as a real line break.
    ScriptValueToText(core, Variant(std::string("\\r\\n")), text);
    EXPECT_EQ(text, "\r\n");
    EXPECT_TRUE(core.PrintingArrays.empty());
}

TEST_F(ScriptValueObjects, ReferencesToFreedOrForgedObjectsAreDead)
{
    TKrellClassRec* c = ScriptClass("TThing");
    TKrellScriptObject* o = CreateInstance(c, {});
    const Variant ref = ScriptObjectToVariant(o);
    const Variant copy = ref;
    EXPECT_TRUE(core.ScriptObjects->IsLiveReference(copy));
    // A reference carries the low 48 bits of the object's serial number beside its address.
    EXPECT_EQ(VariantObjectSerial(copy), o->Serial & 0xFFFFFFFFFFFFull);
    // The address is that of the live object, but the serial was never put in. A check of the
    // address alone would accept it.
    Variant forged(static_cast<int64_t>(reinterpret_cast<intptr_t>(o)));
    forged.VType = varMachineObject; // a number cast to an object reference
    EXPECT_FALSE(core.ScriptObjects->IsLiveReference(forged));
    EXPECT_EQ(ValueToDebugText(&core, forged), "nil");
    // From here on o must not be dereferenced; the checks below work on the Variants alone.
    core.ScriptObjects->RemoveObject(o);
    EXPECT_FALSE(core.ScriptObjects->IsLiveReference(copy));
    EXPECT_EQ(ValueToDebugText(&core, copy), "nil");
    // Conversions to an object refuse both before touching memory; the predicates answer false.
    for (const Variant* dead : {&copy, static_cast<const Variant*>(&forged)}) {
        EXPECT_EQ(FindLiveScriptObject(*dead), nullptr);
        EXPECT_EQ(ErrorOf([&] { VariantToScriptObject(*dead); }), "Incompatible types");
        EXPECT_EQ(ErrorOf([&] {
                      Variant n;
                      ToScriptNumber(*dead, n);
                  }),
                  "Incompatible types");
        EXPECT_FALSE(IsDateObject(*dead));
        EXPECT_FALSE(IsHostObject(*dead));
    }
    // The type is set back before the destructor runs, so that the Variant is not cleaned up as an
    // object reference.
    forged.VType = varEmpty;
}

// The look-up remembers the last objects it found on this thread: a removal anywhere, on another thread too, and
// a new object at a freed one's address must still be told apart from what it remembered.
TEST_F(ScriptValueObjects, RememberedLiveObjectsDieWithTheirObjects)
{
    TKrellClassRec* c = ScriptClass("TThing");
    TKrellScriptObject* o = CreateInstance(c, {});
    const Variant ref = ScriptObjectToVariant(o);
    // Repeated look-ups make sure the object is among the remembered ones before it is removed.
    for (int pass = 0; pass < 3; ++pass)
        ASSERT_EQ(FindLiveScriptObject(ref), o);
    // The join guarantees that the removal is complete before this thread looks again. The
    // remembered entry belongs to this thread, so the removing thread cannot simply be relied on
    // to have dropped it.
    std::thread([&] { core.ScriptObjects->RemoveObject(o); }).join();
    EXPECT_EQ(FindLiveScriptObject(ref), nullptr);

    // Freed while remembered, then an object in its place: only a reference to the new one finds it.
    TKrellScriptObject* first = CreateInstance(c, {});
    const Variant stale = ScriptObjectToVariant(first);
    ASSERT_EQ(FindLiveScriptObject(stale), first);
    core.ScriptObjects->RemoveObject(first);
    // Whether the new object lands at the old address is up to the allocator. The checks hold
    // either way, and the message below tells which case occurred.
    TKrellScriptObject* second = CreateInstance(c, {});
    const Variant fresh = ScriptObjectToVariant(second);
    EXPECT_EQ(FindLiveScriptObject(fresh), second);
    EXPECT_EQ(FindLiveScriptObject(stale), nullptr) << (static_cast<void*>(first) == second ? "same address" : "");
    EXPECT_EQ(FindLiveScriptObject(fresh), second);
    core.ScriptObjects->RemoveObject(second);
    EXPECT_EQ(FindLiveScriptObject(fresh), nullptr);
}

TEST_F(ScriptValueObjects, TypedParameters)
{
    const long double extended = 2.5L;
    // The first byte is the length, so the text ends after "abc" and the z must not appear.
    const unsigned char shortString[] = {3, 'a', 'b', 'c', 'z'};
    const std::string text = "text";
    const std::u16string wide = u"wide";
    // Currency is scaled by 10000, so 12345 reads as 1.2345.
    const int64_t currency = 12345, big = int64_t(1) << 40;
    const Variant inner(7);
    TKrellScriptObject* object = CreateInstance(ScriptClass("TThing"), {});
    // Depending on the kind, a parameter holds either the value itself or an address. The locals
    // above must outlive the table, since its rows keep their addresses.
    const auto P = [](const void* p) { return reinterpret_cast<intptr_t>(p); };
    struct TCase {
        TKrellTypedParam Param;
        TVarType Code;
        const char* Text;
    };
    // Kind 6 points at characters and kind 11 at a string object. Kinds 5 and 9 carry the number
    // itself: 0x1234 reads as 4660 and 0x263A as 9786.
    const TCase cases[] = {
        {{-5, 0}, varInteger, "-5"},
        {{1, 1}, varBoolean, "True"},
        {{'x', 2}, varString, "x"},
        {{P(&extended), 3}, varDouble, "2.5"},
        {{P(shortString), 4}, varString, "abc"},
        {{0x1234, 5}, varInteger, "4660"},
        {{P("zero"), 6}, varString, "zero"},
        {{0x263A, 9}, varWord, "9786"},
        {{P(u"wz"), 10}, varOleStr, "wz"},
        {{P(&text), 11}, varString, "text"},
        {{P(&currency), 12}, varCurrency, "1.2345"},
        {{P(&inner), 13}, varInteger, "7"},
        {{P(&wide), 15}, varOleStr, "wide"},
        {{P(&big), 16}, varInt64, "1099511627776"},
    };
    for (const TCase& c : cases) {
        Variant v;
        TypedParamToVariant(c.Param, core, v);
        EXPECT_EQ(v.VType, c.Code) << int(c.Param.Kind);
        EXPECT_EQ(ToScriptString(v), c.Text) << int(c.Param.Kind);
    }
    Variant v(1);
    // A null object pointer overwrites the earlier value with Unassigned, unlike the kinds tested
    // below.
    TypedParamToVariant({0, 7}, core, v);
    EXPECT_EQ(v.VType, varEmpty);
    TypedParamToVariant({P(object), 7}, core, v);
    EXPECT_EQ(v.VType, varMachineObject);
    EXPECT_EQ(v.VPointer, object);
    // A null address for kinds 3 and 13, and kinds 14 and 99 with a zero value, leave the output
    // as it was.
    for (const uint8_t kind : {uint8_t(3), uint8_t(13), uint8_t(14), uint8_t(99)}) {
        Variant kept(9);
        TypedParamToVariant({0, kind}, core, kept);
        EXPECT_EQ(kept.VInteger, 9) << int(kind);
    }
    // A class reference stands for a new object of the class record of its name.
    TKrellClassRec* errorClass = ScriptClass("TKrellError");
    TypedParamToVariant({P(TKrellError::StaticClass()), 8}, core, v);
    const TKrellScriptObject* classObject = FindLiveScriptObject(v);
    ASSERT_NE(classObject, nullptr);
    EXPECT_EQ(classObject->ClassRec, errorClass);
    EXPECT_EQ(classObject->ClassRef, TKrellError::StaticClass());
    EXPECT_EQ(classObject->LifeMark, 1);
    TypedParamToVariant({0, 8}, core, v);
    EXPECT_EQ(v.VType, varEmpty);
    // No class record of this name was added to the core, so the class reference cannot be turned
    // into an object.
    EXPECT_EQ(ErrorOf([&] {
                  TypedParamToVariant({P(TKrellScriptObject::StaticClass()), 8}, core, v);
              }),
              "Class \"TKrellScriptObject\" not imported");
    // Only where addresses are wider than 32 bits can the parameter hold 1 << 40, which must then
    // become Int64 and not be cut to an Integer.
    if constexpr (sizeof(intptr_t) > 4) {
        TypedParamToVariant({intptr_t(1) << 40, 5}, core, v);
        EXPECT_EQ(v.VType, varInt64);
    }
}

} // namespace
} // namespace vx
