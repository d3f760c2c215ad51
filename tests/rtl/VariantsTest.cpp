/*
 * Checks Variant's memory layout, conversions, arithmetic, comparison, arrays, references, raw
 * byte import, component streaming and use with published properties. The larger rule sets are
 * tables whose rows a loop runs under SCOPED_TRACE, so a failed check names its row. Those loops
 * tend to check the type code and the value separately, because VarCompare calls equal values of
 * different types equal. ExpectRaises is for failures whose message matters, EXPECT_THROW for
 * those where the class is enough. TVariantHolder is the component that carries Variants through a
 * stream and through typed properties.
 */
#include "rtl/Variants.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesThreads.h"
#include "rtl/Dialogs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>

namespace vx {

// GoogleTest finds this printer through the argument's namespace, so it has to stay in vx and not
// move into the unnamed namespace below. The output is the type name and the value, such as
// Integer:12.
void PrintTo(const Variant& v, std::ostream* os)
{
    *os << VarTypeAsText(v.VType) << ":";
    // Some Variants have no text form and make VarToStr raise. The question mark keeps a failure
    // report from throwing an exception of its own.
    try {
        *os << VarToStr(v);
    } catch (const Exception&) {
        *os << "?";
    }
}

namespace {

// Runs an expression that must raise E with exactly this message.
template <class E> void ExpectRaises(const std::function<void()>& f, const std::string& message)
{
    // Catches E and classes derived from it. An exception of another type leaves the helper and
    // fails the whole test.
    try {
        f();
        // Reached when f returns normally. The failure is non-fatal, so the caller goes on with
        // its next check.
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

TEST(Variant, LayoutPutsTheCodeAtByteZeroAndTheValueAtByteEight)
{
    Variant v(int32_t(0x12345678));
    uint8_t bytes[16];
    std::memcpy(bytes, &v, 16);
    // The type code is rebuilt low byte first, which fixes the order of bytes 0 and 1. VarFromRaw
    // is fed the same order further down.
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), varInteger);
    int32_t payload = 0;
    std::memcpy(&payload, bytes + 8, 4);
    EXPECT_EQ(payload, 0x12345678);
    // True is stored as -1, not 1. The arithmetic and bitwise rows rely on this: True + True is
    // -2, and True and 12 is 12.
    EXPECT_EQ(Variant(true).VBoolean, -1);
}

struct TConversionCase {
    const char* name;
    Variant value;
    TVarType target;
    Variant expected; // Empty: the conversion must raise `error`
    // A null pointer here marks a row that must succeed; otherwise it is the full message the
    // conversion must raise.
    const char* error;
};

TEST(Variant, ConversionTable)
{
    // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Currency keeps four
    // decimals, so 1.23456 becomes 1.2346. The Int64 row uses a magnitude of 2^53 + 1, which a
    // detour through Double would change in its last digit. The range rows step outside the
    // target: 256 for a Byte, 3e9 for an Integer whose maximum is 2147483647.
    const TConversionCase cases[] = {
        {"2.5 rounds to even", Variant(2.5), varInteger, Variant(2), nullptr},
        {"3.5 rounds to even", Variant(3.5), varInteger, Variant(4), nullptr},
        {"-2.5 rounds to even", Variant(-2.5), varInteger, Variant(-2), nullptr},
        {"True is -1", Variant(true), varInteger, Variant(-1), nullptr},
        {"False is 0", Variant(false), varDouble, Variant(0.0), nullptr},
        {"numeric text", Variant("12"), varInteger, Variant(12), nullptr},
        {"float text to integer", Variant(" 2.5E1 "), varInteger, Variant(25), nullptr},
        {"Empty is 0", Variant(), varInteger, Variant(0), nullptr},
        {"Empty is empty text", Variant(), varString, Variant(""), nullptr},
        {"Empty is False", Variant(), varBoolean, Variant(false), nullptr},
        {"text true any case", Variant("tRUE"), varBoolean, Variant(true), nullptr},
        {"numeric text to Boolean", Variant("0.0"), varBoolean, Variant(false), nullptr},
        {"number to Boolean", Variant(7), varBoolean, Variant(true), nullptr},
        {"Boolean to text", Variant(true), varString, Variant("True"), nullptr},
        {"Double to text", Variant(0.1), varString, Variant("0.1"), nullptr},
        {"big Double to text", Variant(1e20), varString, Variant("1E20"), nullptr},
        {"small Double to text", Variant(1.5e-7), varString, Variant("1.5E-7"), nullptr},
        {"Int64 to text", Variant(int64_t(-9007199254740993)), varString, Variant("-9007199254740993"), nullptr},
        {"Currency keeps four decimals", Variant::FromCurrency(1.23456), varString, Variant("1.2346"), nullptr},
        {"OleStr to String", Variant(u"\u00e9t\u00e9"), varString, Variant("\xc3\xa9t\xc3\xa9"), nullptr},
        {"String to OleStr", Variant("\xc3\xa9"), varOleStr, Variant(u"\u00e9"), nullptr},
        {"Byte in range", Variant(255), varByte, Variant::FromByte(255), nullptr},
        {"text not a number", Variant("abc"), varInteger, Variant(),
         "Could not convert variant of type (String) into type (Integer)"},
        {"Null to Integer", Variant::Null(), varInteger, Variant(),
         "Could not convert variant of type (Null) into type (Integer)"},
        {"Null to String", Variant::Null(), varString, Variant(),
         "Could not convert variant of type (Null) into type (String)"},
        {"text not a Boolean", Variant("yes"), varBoolean, Variant(),
         "Could not convert variant of type (String) into type (Boolean)"},
        {"OleStr not a Double", Variant(u"x"), varDouble, Variant(),
         "Could not convert variant of type (OleStr) into type (Double)"},
        {"Byte out of range", Variant(256), varByte, Variant(), "Variant overflow"},
        {"Integer out of range", Variant(3e9), varInteger, Variant(), "Variant overflow"},
        {"Single out of range", Variant(1e300), varSingle, Variant(), "Variant overflow"},
    };
    for (const TConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error == nullptr) {
            const Variant r = VarAsType(c.value, c.target);
            // The type needs its own check, since VarCompare would also accept a Double 2.0 where
            // Integer 2 is expected.
            EXPECT_EQ(r.VType, c.target);
            EXPECT_TRUE(VarCompare(r, c.expected) == 0) << VarToStr(r);
        } else {
            // EVariantError is the common base that lets one call cover both the failed casts and
            // the overflows in the table.
            ExpectRaises<EVariantError>([&] { VarAsType(c.value, c.target); }, c.error);
        }
    }
}

TEST(Variant, NullTextAndScriptCodes)
{
    // Null is lenient in one place and strict in the other: VarToStr gives empty text, while
    // AsString raises.
    EXPECT_EQ(VarToStr(Variant::Null()), "");
    EXPECT_THROW(Variant::Null().AsString(), EVariantTypeCastError);
    EXPECT_EQ(Variant("abc").AsString(), "abc");
    EXPECT_EQ(Variant(int32_t(-7)).AsInt64(), -7);

    // A script-machine code copies its payload untouched and converts to nothing.
    Variant machine;
    // Code and payload are set by hand. The payload is just an address to compare, and the copy
    // must still point at the original machine, not at itself.
    machine.VType = varMachineObject;
    machine.VPointer = &machine;
    const Variant copy = machine;
    EXPECT_EQ(copy.VType, varMachineObject);
    EXPECT_EQ(copy.VPointer, &machine);
    // This code has no type name, so the message shows it as four hexadecimal digits. Arithmetic
    // on it fails with the same exception class.
    ExpectRaises<EVariantTypeCastError>([&] { copy.AsInteger(); },
                                        "Could not convert variant of type ($000E) into type (Integer)");
    EXPECT_THROW(copy + Variant(1), EVariantTypeCastError);
}

TEST(Variant, StringsCopyByValue)
{
    Variant a("one");
    // The copy gets its own string. Writing through b.VString must therefore leave a unchanged,
    // which sharing the pointer would break.
    Variant b = a;
    *b.VString = "two";
    EXPECT_EQ(a.AsString(), "one");
    a = b;
    EXPECT_EQ(a.AsString(), "two");
    Variant& same = a;
    // Self-assignment through an alias. An assignment that freed the old string before copying the
    // new one would lose the text here.
    a = same;
    EXPECT_EQ(a.AsString(), "two");
    // Moving hands over the string and leaves the source Empty, so the two never own the same
    // string.
    Variant moved = std::move(a);
    EXPECT_TRUE(VarIsEmpty(a));
    EXPECT_EQ(moved.AsString(), "two");
}

struct TArithmeticCase {
    const char* name;
    // Held as a callable so that the operation runs in the loop, not while the table is being
    // built.
    std::function<Variant()> compute;
    TVarType type;
    Variant expected;
};

TEST(Variant, ArithmeticTable)
{
    const Variant one(1), two(2), seven(7);
    // Integer results widen when they do not fit: 2147483647 + 1 becomes an Int64. Division by
    // VarIntDiv truncates toward zero, so -7 by 2 gives -3 and the remainder is -1, because -3 * 2
    // - 1 is -7. Float operands are rounded first: 7.5 becomes 8, and 8 by 2 is 4. The right shift
    // brings in zeros: -8 is FFFFFFF8 in hexadecimal, and moving it 28 bits leaves 15. Null on
    // either side of the operators tried here gives Null.
    const TArithmeticCase cases[] = {
        {"text plus number parses", [] { return Variant("12") + Variant(1); }, varDouble, Variant(13)},
        {"text plus text concatenates", [] { return Variant("a") + Variant("b"); }, varString, Variant("ab")},
        {"Empty plus text", [] { return Variant() + Variant("b"); }, varString, Variant("b")},
        {"Null plus number", [] { return Variant::Null() + Variant(1); }, varNull, Variant::Null()},
        {"Integer overflow widens", [] { return Variant(int32_t(2147483647)) + Variant(1); }, varInt64,
         Variant(int64_t(2147483648))},
        {"small stays Integer", [=] { return one + two; }, varInteger, Variant(3)},
        {"Int64 operand keeps Int64", [] { return Variant(int64_t(1)) + Variant(1); }, varInt64, Variant(2)},
        {"Byte plus Word", [] { return Variant::FromByte(200) + Variant::FromWord(100); }, varInteger, Variant(300)},
        {"float operand gives Double", [=] { return one + Variant(0.5); }, varDouble, Variant(1.5)},
        {"Booleans count -1", [] { return Variant(true) + Variant(true); }, varInteger, Variant(-2)},
        {"Empty counts 0", [] { return Variant() * Variant(5); }, varInteger, Variant(0)},
        {"division gives Double", [=] { return seven / two; }, varDouble, Variant(3.5)},
        {"div truncates", [] { return VarIntDiv(Variant(-7), Variant(2)); }, varInteger, Variant(-3)},
        {"mod keeps sign", [] { return Variant(-7) % Variant(2); }, varInteger, Variant(-1)},
        {"div rounds floats first", [] { return VarIntDiv(Variant(7.5), Variant(2)); }, varInteger, Variant(4)},
        {"negation leaves 32 bits", [] { return -Variant(int32_t(INT32_MIN)); }, varInt64,
         Variant(int64_t(2147483648))},
        {"Date plus days", [] { return Variant::FromDate(10) + Variant(1.5); }, varDate, Variant::FromDate(11.5)},
        {"Date minus Date", [] { return Variant::FromDate(10) - Variant::FromDate(4); }, varDouble, Variant(6.0)},
        {"and of Booleans", [] { return Variant(true) & Variant(false); }, varBoolean, Variant(false)},
        {"or of Boolean and text", [] { return Variant(false) | Variant("True"); }, varBoolean, Variant(true)},
        {"xor of integers", [] { return Variant(6) ^ Variant(3); }, varInteger, Variant(5)},
        {"and of Boolean and integer", [] { return Variant(true) & Variant(12); }, varInteger, Variant(12)},
        {"not Boolean", [] { return VarNot(Variant(false)); }, varBoolean, Variant(true)},
        {"not integer", [] { return VarNot(Variant(0)); }, varInteger, Variant(-1)},
        {"shl wraps in 32 bits", [] { return VarShl(Variant(1), Variant(31)); }, varInteger, Variant(INT32_MIN)},
        {"shr is logical", [] { return VarShr(Variant(-8), Variant(28)); }, varInteger, Variant(15)},
        {"shl of Int64", [] { return VarShl(Variant(int64_t(1)), Variant(40)); }, varInt64, Variant(int64_t(1) << 40)},
        {"Null in and", [] { return Variant::Null() & Variant(1); }, varNull, Variant::Null()},
    };
    for (const TArithmeticCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Variant r = c.compute();
        EXPECT_EQ(r.VType, c.expected.VType == varNull ? varNull : c.type);
        // Compares the value alone. The first row yields Double 13 against an expected Integer 13,
        // which counts as equal, so the line above has to pin the type.
        EXPECT_TRUE(VarCompare(r, c.expected) == 0) << VarToStr(r);
    }
}

TEST(Variant, ArithmeticErrors)
{
    // The / operator works in floating point even for two integers, hence the floating point
    // message. Zero over zero has no defined quotient and raises EInvalidOp instead.
    ExpectRaises<EZeroDivide>([] { Variant(1) / Variant(0); }, "Floating point division by zero");
    ExpectRaises<EInvalidOp>([] { Variant(0) / Variant(0.0); }, "Invalid floating point operation");
    ExpectRaises<EDivByZero>([] { VarIntDiv(Variant(7), Variant(0)); }, "Division by zero");
    // Empty counts as 0, so it is a zero divisor too.
    ExpectRaises<EDivByZero>([] { Variant(7) % Variant(); }, "Division by zero");
    // Int64 has no wider integer type to move to, unlike Integer, so overflow raises. INT64_MIN
    // times -1 would be 2^63, one more than the maximum.
    ExpectRaises<EVariantOverflowError>([] { Variant(INT64_MAX) + Variant(1); }, "Variant overflow");
    ExpectRaises<EVariantOverflowError>([] { Variant(INT64_MIN) * Variant(-1); }, "Variant overflow");
    ExpectRaises<EVariantTypeCastError>([] { Variant("abc") + Variant(1); },
                                        "Could not convert variant of type (String) into type (Double)");
    // The product would be 1e309, above the largest Double of about 1.8e308. It raises and does
    // not return infinity.
    ExpectRaises<EOverflow>([] { Variant(1e308) * Variant(10); }, "Floating point overflow");
    ExpectRaises<EVariantInvalidOpError>([] { VarArrayOf({1}) + Variant(1); }, "Invalid variant operation");
}

TEST(Variant, ComparisonTable)
{
    struct TCase {
        const char* name;
        Variant a, b;
        int expected;
    };
    // The operand types choose the method. "10" against the number 9 compares as numbers and is
    // greater, but against the text "9" it compares bytes, and '1' sorts before '9'. Upper case
    // sorts first because 'B' is 66 and 'a' is 97. The Int64 pair is 2^53 + 1 and 2^53, which
    // would tie if compared as Doubles.
    const TCase cases[] = {
        {"numeric text against number", Variant("10"), Variant(9), 1},
        {"text against text is bytewise", Variant("10"), Variant("9"), -1},
        {"case counts", Variant("a"), Variant("B"), 1},
        {"Null equals Null", Variant::Null(), Variant::Null(), 0},
        {"Null below number", Variant::Null(), Variant(-1000), -1},
        {"Null below Empty", Variant::Null(), Variant(), -1},
        {"False below True", Variant(false), Variant(true), -1},
        {"Boolean against text", Variant(true), Variant("true"), 0},
        {"Empty equals 0", Variant(), Variant(0), 0},
        {"Empty equals empty text", Variant(), Variant(""), 0},
        {"Int64 exactness", Variant(int64_t(9007199254740993)), Variant(int64_t(9007199254740992)), 1},
        {"Integer against Double", Variant(2), Variant(2.5), -1},
        {"OleStr against String", Variant(u"abc"), Variant("abc"), 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VarCompare(c.a, c.b), c.expected);
        // Swapping the operands must flip the sign. The expected values are exact, so VarCompare
        // has to return -1, 0 or 1 here and not just some signed number.
        EXPECT_EQ(VarCompare(c.b, c.a), -c.expected);
    }
    EXPECT_TRUE(Variant("10") > Variant(9));
    EXPECT_TRUE(Variant::Null() == Variant::Null());
    EXPECT_TRUE(Variant(false) < Variant(true));
    // Text that is not a number has no order against an Integer, so the comparison raises and does
    // not fall back to comparing text.
    EXPECT_THROW(VarCompare(Variant("x"), Variant(1)), EVariantTypeCastError);
}

TEST(Variant, ArrayOfVariantsTwoByThree)
{
    // Bounds come in low and high pairs, both inclusive: the first dimension runs 1..2 and the
    // second 0..2, six elements in all. The bound functions number dimensions from 1.
    Variant a = VarArrayCreate({1, 2, 0, 2}, varVariant);
    EXPECT_EQ(a.VType, varArray | varVariant);
    EXPECT_EQ(VarArrayDimCount(a), 2);
    EXPECT_EQ(VarArrayLowBound(a, 1), 1);
    EXPECT_EQ(VarArrayHighBound(a, 1), 2);
    EXPECT_EQ(VarArrayLowBound(a, 2), 0);
    EXPECT_EQ(VarArrayHighBound(a, 2), 2);
    // Each value spells its own indices, so {2, 1} holds 21 and a mix-up of the two dimensions
    // shows at once. The element at {2, 2} is then replaced by text.
    for (int32_t i = 1; i <= 2; ++i)
        for (int32_t j = 0; j <= 2; ++j)
            VarArrayPut(a, Variant(i * 10 + j), {i, j});
    VarArrayPut(a, Variant("text"), {2, 2});
    EXPECT_TRUE(VarArrayGet(a, {1, 2}) == Variant(12));
    EXPECT_EQ(VarArrayGet(a, {2, 2}).AsString(), "text");
    ExpectRaises<EVariantBadIndexError>([&] { VarArrayGet(a, {0, 0}); }, "Variant or safe array index out of bounds");
    ExpectRaises<EVariantBadIndexError>(
        [&] {
            VarArrayPut(a, Variant(1), {1, 3});
        },
        "Variant or safe array index out of bounds");
    // Giving one index for two dimensions raises the same class as an index outside its bounds.
    EXPECT_THROW(VarArrayGet(a, {1}), EVariantBadIndexError);

    // Copying an array copies its elements, so the 99 written to the copy must not appear in the
    // original.
    Variant copy = a;
    VarArrayPut(copy, Variant(99), {1, 0});
    EXPECT_TRUE(VarArrayGet(a, {1, 0}) == Variant(10));
    EXPECT_TRUE(VarArrayGet(copy, {1, 0}) == Variant(99));

    // First index fastest, 16 bytes per element.
    const auto* elements = static_cast<const Variant*>(VarArrayLock(a));
    // The position is (i - 1) + 2 * j. That puts 21, at {2, 1}, in position 3 and the text, at {2,
    // 2}, in position 5.
    const int expected[] = {10, 20, 11, 21, 12};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(elements[k].VType, varInteger);
        EXPECT_EQ(elements[k].VInteger, expected[k]);
    }
    EXPECT_EQ(elements[5].VType, varString);
    // Resizing could move the elements while the locked pointer is in use, so it is refused until
    // the matching VarArrayUnlock.
    EXPECT_THROW(VarArrayRedim(a, 5), EVariantArrayLockedError);
    VarArrayUnlock(a);

    // Sets a new high bound for the last dimension. That dimension varies slowest, so existing
    // elements keep their positions, and the added column holds Empty.
    VarArrayRedim(a, 3);
    EXPECT_EQ(VarArrayHighBound(a, 2), 3);
    EXPECT_TRUE(VarArrayGet(a, {2, 1}) == Variant(21));
    EXPECT_TRUE(VarIsEmpty(VarArrayGet(a, {2, 3})));
    // Shrinking to 0 leaves only the column j = 0: {1, 1} is now out of bounds, while {2, 0} still
    // holds 20.
    VarArrayRedim(a, 0);
    EXPECT_THROW(VarArrayGet(a, {1, 1}), EVariantBadIndexError);
    EXPECT_TRUE(VarArrayGet(a, {2, 0}) == Variant(20));
}

TEST(Variant, TypedArraysAndCreationErrors)
{
    Variant bytes = VarArrayCreate({0, 3}, varByte);
    // A typed array converts on the way in, so the text "200" is stored as one byte. A value
    // outside the range, such as 300, raises and is not cut down.
    VarArrayPut(bytes, Variant("200"), {2});
    EXPECT_EQ(static_cast<const uint8_t*>(VarArrayLock(bytes))[2], 200);
    VarArrayUnlock(bytes);
    EXPECT_THROW(VarArrayPut(bytes, Variant(300), {1}), EVariantOverflowError);
    EXPECT_EQ(VarArrayGet(bytes, {2}).VType, varByte);

    Variant texts = VarArrayCreate({0, 1}, varOleStr);
    VarArrayPut(texts, Variant("x"), {1});
    const Variant textsCopy = texts;
    // The copy must own its element text, or this write would change it as well. An element that
    // was never assigned reads as empty text.
    VarArrayPut(texts, Variant("y"), {1});
    EXPECT_EQ(VarArrayGet(textsCopy, {1}).AsString(), "x");
    EXPECT_EQ(VarArrayGet(texts, {0}).AsString(), "");

    // A high bound one below the low bound is valid and makes an array with no elements. Two
    // below, as in {0, -2} further down, is an error.
    Variant empty = VarArrayCreate({0, -1}, varInteger);
    EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
    EXPECT_THROW(VarArrayGet(empty, {0}), EVariantBadIndexError);

    // Wide text is accepted as an element type, as shown above, but varString is not.
    EXPECT_THROW(VarArrayCreate({0, 3}, varString), EVariantBadVarTypeError);
    EXPECT_THROW(VarArrayCreate({0, -2}, varInteger), EVariantArrayCreateError);
    // Here 100001 * 100001 is about 10^10 elements of 16 bytes each. The next case has 2^32
    // elements, a count that does not fit in 32 bits.
    EXPECT_THROW(VarArrayCreate({0, 100000, 0, 100000}, varVariant), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayCreate({INT32_MIN, INT32_MAX}, varByte), EVariantArrayCreateError);
    // A value that is not an array reports 0 dimensions, but asking for its bounds raises.
    EXPECT_EQ(VarArrayDimCount(Variant(1)), 0);
    EXPECT_THROW(VarArrayLowBound(Variant(1), 1), EVariantInvalidArgError);

    // VarArrayOf numbers from 0, so three values give a high bound of 2.
    const Variant list = VarArrayOf({Variant(1), Variant("two"), Variant::Null()});
    EXPECT_EQ(VarArrayHighBound(list, 1), 2);
    EXPECT_EQ(VarArrayGet(list, {1}).AsString(), "two");
    EXPECT_EQ(VarTypeAsText(list.VType), "Array Variant");
}

TEST(Variant, ByReferenceReadsAndWritesTheTarget)
{
    int32_t number = 5;
    std::string text = "abc";
    Variant target(2.5);
    // The three references hold addresses of the locals above, so those variables must outlive
    // them. Reads go to the variable at the time of use, which is why the later change to 8 is
    // seen.
    const Variant refNumber = VarByRef(number);
    const Variant refText = VarByRef(text);
    const Variant refVariant = VarByRef(target);

    EXPECT_EQ(refNumber.AsInteger(), 5);
    EXPECT_TRUE(refNumber + Variant(1) == Variant(6));
    number = 8;
    EXPECT_TRUE(refNumber == Variant(8));

    // The value is converted to the type of the target, so the text "41" arrives as the number 41,
    // and 1.5 arrives in the string as text.
    VarWriteRef(refNumber, Variant("41"));
    EXPECT_EQ(number, 41);
    VarWriteRef(refText, Variant(1.5));
    EXPECT_EQ(text, "1.5");
    EXPECT_EQ(refText.AsString(), "1.5");
    // A referenced Variant has no fixed type: the target changes from Double to String.
    VarWriteRef(refVariant, Variant("now text"));
    EXPECT_EQ(target.AsString(), "now text");
    // The failed conversion must leave the target alone. The list built below still picks up 41
    // from it.
    EXPECT_THROW(VarWriteRef(refNumber, Variant("x")), EVariantTypeCastError);

    // A copy of a reference is still a reference; arrays store the value, not the reference.
    const Variant copy = refNumber;
    EXPECT_TRUE(VarIsByRef(copy));
    const Variant list = VarArrayOf({refNumber});
    // Changing the variable after the list was built must not reach the stored element.
    number = 0;
    EXPECT_TRUE(VarArrayGet(list, {0}) == Variant(41));
}

TEST(Variant, RawImportTakesScalarsAndRefusesTheRest)
{
    // Builds the 16-byte form by hand: code in bytes 0 and 1, payload from byte 8, zeros
    // elsewhere. The payload may be at most 8 bytes long, or the copy would run past the buffer.
    auto raw = [](uint16_t code, const void* payload, size_t size) {
        uint8_t bytes[16] = {};
        bytes[0] = static_cast<uint8_t>(code);
        bytes[1] = static_cast<uint8_t>(code >> 8);
        std::memcpy(bytes + 8, payload, size);
        return VarFromRaw(bytes);
    };
    const int32_t i = -123456;
    const double d = 2.75;
    const int16_t b = -1;
    EXPECT_TRUE(raw(varInteger, &i, 4) == Variant(-123456));
    EXPECT_TRUE(raw(varDouble, &d, 8) == Variant(2.75));
    const Variant flag = raw(varBoolean, &b, 2);
    EXPECT_EQ(flag.VType, varBoolean);
    EXPECT_TRUE(flag.AsBoolean());

    // These codes are given an address as payload. Import has to refuse them, since raw bytes
    // cannot show that the address is valid or who owns it.
    const void* pointer = &i;
    EXPECT_THROW(raw(varOleStr, &pointer, sizeof pointer), EVariantBadVarTypeError);
    EXPECT_THROW(raw(varString, &pointer, sizeof pointer), EVariantBadVarTypeError);
    EXPECT_THROW(raw(varArray | varVariant, &pointer, sizeof pointer), EVariantBadVarTypeError);
    EXPECT_THROW(raw(varMachineRef, &pointer, sizeof pointer), EVariantBadVarTypeError);

    uint8_t out[16];
    // Export mirrors import: a Double survives the round trip, and a string is refused in this
    // direction too.
    VarToRaw(Variant(2.75), out);
    EXPECT_TRUE(VarFromRaw(out) == Variant(2.75));
    EXPECT_THROW(VarToRaw(Variant("s"), out), EVariantBadVarTypeError);
}

// Published properties of several kinds, and Variants streamed as unpublished data.
class TVariantHolder : public TComponent {
    VX_CLASS(TVariantHolder, TComponent)
public:
    using TComponent::TComponent;
    static void Publish(TPublisher& p)
    {
        p.Property("Priority", &TVariantHolder::Priority);
        p.Property("Buttons", &TVariantHolder::Buttons);
        p.Property("Ratio", &TVariantHolder::Ratio);
        // The field is a plain double. The declared type name is what makes GetPropValue return it
        // as varDate, while Ratio comes back as varDouble.
        p.Property("Stamp", &TVariantHolder::Stamp).Type("TDateTime");
        p.Property("Caption", &TVariantHolder::Caption);
        p.Property("Big", &TVariantHolder::Big);
        p.Property("Visible", &TVariantHolder::Visible);
        p.Property("Count", &TVariantHolder::Count);
    }

    TThreadPriority Priority = tpNormal;
    TMsgDlgButtons Buttons;
    double Ratio = 0;
    double Stamp = 0;
    std::string Caption;
    int64_t Big = 0;
    bool Visible = false;
    int32_t Count = 0;
    // Must already have the right size before reading, because the number of properties defined
    // follows from it.
    std::vector<Variant> Values;

protected:
    void DefineProperties(TFiler* filer) override
    {
        inherited::DefineProperties(filer);
        // Defines Value0, Value1 and so on, one per element. Each callback captures its own copy
        // of i, so it reads or writes the element its name belongs to.
        for (size_t i = 0; i < Values.size(); ++i)
            filer->DefineProperty(
                "Value" + std::to_string(i), [this, i](TReader& r) { Values[i] = ReadVariant(r); },
                [this, i](TWriter& w) { WriteVariant(w, Values[i]); }, true);
    }
};

TEST(Variant, EveryKindThroughAComponentStreamAndBack)
{
    // Several values are picked to strain the format: a byte above 127 in narrow text, a string of
    // 300 characters, too long for a one-byte length, and 123456 scaled by 10000, which is
    // 12.3456.
    std::vector<Variant> values = {
        Variant(),
        Variant::Null(),
        Variant(true),
        Variant::FromShortInt(-5),
        Variant::FromSmallint(-300),
        Variant(int32_t(100000)),
        Variant(int64_t(1) << 40),
        Variant::FromByte(200),
        Variant::FromSingle(1.5f),
        Variant(0.1),
        Variant::FromCurrencyScaled(123456),
        Variant::FromDate(45000.25),
        Variant("8-bit \xe9 text"),
        Variant(std::string(300, 'x')),
        Variant(u"wide"),
    };
    TVariantHolder source(nullptr);
    source.SetName("Holder");
    source.Values = values;
    TMemoryStream stream;
    WriteComponentToStream(stream, &source);

    // Empty goes as tag 13, Null as tag 0, right behind the property name.
    const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(stream.Size()));
    // The name is 6 characters long, so adding 6 lands on the tag byte. Searching for "Value1"
    // finds the right entry because it is written before "Value10".
    EXPECT_EQ(bytes[text.find("Value0") + 6], 13);
    EXPECT_EQ(bytes[text.find("Value1") + 6], 0);

    TVariantHolder target(nullptr);
    // Without this the target would define no value properties and have nowhere to put the data.
    target.Values.resize(values.size());
    // Writing left the position at the end, so reading has to start over from 0.
    stream.SetPosition(0);
    ReadComponentFromStream(stream, &target);
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        // A Byte of 200 comes back as a Smallint with the same value, as it is above the ShortInt
        // maximum of 127. The other kinds keep their type.
        const TVarType expectedType = values[i].VType == varByte ? varSmallint : values[i].VType;
        EXPECT_EQ(target.Values[i].VType, expectedType);
        EXPECT_TRUE(VarCompare(target.Values[i], values[i]) == 0) << VarToStr(target.Values[i]);
    }

    source.Values = {VarArrayOf({1})};
    TMemoryStream refused;
    // Arrays have no stream form here and raise while being written.
    EXPECT_THROW(WriteComponentToStream(refused, &source), EWriteError);
}

TEST(Variant, PublishedPropertiesAsVariants)
{
    TVariantHolder h(nullptr);
    // Each value is converted to the type of its property: names for the enumeration and the set,
    // number text for Ratio and Big. Big exceeds 2^53, so it must be parsed as an integer to stay
    // exact. Count gets 2.5 and rounds to the even 2.
    SetPropValue(&h, "Priority", Variant("tpHigher"));
    SetPropValue(&h, "Buttons", Variant("[mbYes,mbNo]"));
    SetPropValue(&h, "Ratio", Variant("2.5"));
    SetPropValue(&h, "Stamp", Variant::FromDate(45000.5));
    SetPropValue(&h, "Caption", Variant(42));
    SetPropValue(&h, "Big", Variant("9007199254740993"));
    SetPropValue(&h, "Visible", Variant("True"));
    SetPropValue(&h, "Count", Variant(2.5));
    EXPECT_EQ(h.Priority, tpHigher);
    EXPECT_EQ(h.Buttons, mbYesNo);
    EXPECT_EQ(h.Ratio, 2.5);
    EXPECT_EQ(h.Caption, "42");
    EXPECT_EQ(h.Big, 9007199254740993);
    EXPECT_TRUE(h.Visible);
    EXPECT_EQ(h.Count, 2);

    struct TCase {
        const char* name;
        bool preferStrings;
        TVarType type;
        Variant expected;
    };
    // Asking for strings matters for the enumeration and the set, which otherwise come back as
    // Integers. The set {mbYes, mbNo} has bits 0 and 1 on, giving 3, and its text has no brackets
    // although brackets were accepted on input.
    const TCase cases[] = {
        {"Priority", true, varString, Variant("tpHigher")},
        {"Priority", false, varInteger, Variant(int32_t(tpHigher))},
        {"Buttons", true, varString, Variant("mbYes,mbNo")},
        {"Buttons", false, varInteger, Variant(3)},
        {"Ratio", true, varDouble, Variant(2.5)},
        {"Stamp", true, varDate, Variant::FromDate(45000.5)},
        {"Caption", true, varString, Variant("42")},
        {"Big", true, varInt64, Variant(int64_t(9007199254740993))},
        {"Visible", true, varBoolean, Variant(true)},
        {"Count", true, varInteger, Variant(2)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Variant v = GetPropValue(&h, c.name, c.preferStrings);
        EXPECT_EQ(v.VType, c.type);
        EXPECT_TRUE(VarCompare(v, c.expected) == 0) << VarToStr(v);
    }
    // An unknown property, an unknown enumeration name and a value that cannot be converted each
    // raise a different class.
    EXPECT_THROW(GetPropValue(&h, "Missing"), EPropertyError);
    EXPECT_THROW(SetPropValue(&h, "Priority", Variant("tpNowhere")), EPropertyConvertError);
    EXPECT_THROW(SetPropValue(&h, "Count", Variant::Null()), EVariantTypeCastError);
}

} // namespace
} // namespace vx
