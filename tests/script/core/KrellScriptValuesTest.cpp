/*
 * Checks how plain script values turn into numbers, integers, truth values and text. No engine
 * core is needed: the conversions take just the value, and ValueToDebugText is given a null core.
 * Most checks run over tables of inputs with their expected results and print the input on
 * failure.
 */
#include "script/core/KrellScriptValues.h"

#include <gtest/gtest.h>

#include <clocale>

namespace vx {
namespace {

TEST(ScriptValues, Numbers)
{
    struct TCase {
        Variant Value;
        TVarType Code;
        double Number;
    };
    // The rows are compared with ==, so those that expect KrellNaN pass only while it is a value
    // equal to itself, unlike an IEEE NaN.
    const TCase cases[] = {
        {Unassigned, varDouble, KrellNaN},
        {Null(), varByte, 0},
        {Variant(std::string()), varDouble, KrellNaN},
        {Variant(std::string("1e3")), varDouble, 1000},
        {Variant(std::string("-2.5")), varDouble, -2.5},
        {Variant(std::string("12px")), varDouble, KrellNaN},
        {Variant(u"7"), varDouble, 7},
        {Variant(true), varByte, 1},
        {Variant(3), varInteger, 3},
        {Variant(int64_t(1) << 40), varInt64, 1099511627776.0},
    };
    for (const TCase& c : cases) {
        Variant n;
        ToScriptNumber(c.Value, n);
        EXPECT_EQ(n.VType, c.Code) << VarTypeAsText(c.Value.VType);
        EXPECT_EQ(n.AsDouble(), c.Number) << VarTypeAsText(c.Value.VType);
    }
    Variant n;
    // Text that is no number normally gives NaN, as "12px" does, but a bare pair of signs raises
    // an error.
    EXPECT_THROW(ToScriptNumber(Variant(std::string("+-")), n), EConvertError);

    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Of an Int64 the low 32 bits
    // are kept: 0x100000005 gives 5. NaN and infinity give 0.
    const std::pair<Variant, int32_t> integers[] = {
        {Variant(2.5), 2},
        {Variant(3.5), 4},
        {Variant(KrellNaN), 0},
        {Variant(-KrellInfinity), 0},
        {Variant(std::string("41")), 41},
        {Variant(int64_t(0x100000005)), 5},
        {Unassigned, 0},
    };
    for (const auto& [value, expected] : integers)
        EXPECT_EQ(ToScriptInteger(value), expected) << VarToStr(value);
    EXPECT_TRUE(IsNaNOrInfinite(Variant(KrellInfinity)));
    EXPECT_TRUE(IsNaNOrInfinite(Unassigned));
    EXPECT_FALSE(IsNaNOrInfinite(Variant(1.7e307)));
}

TEST(ScriptValues, TruthAndText)
{
    // Text is true unless it is empty, so "false" is true. NaN is true as well, unlike in
    // JavaScript.
    const std::pair<Variant, bool> truths[] = {
        {Unassigned, false},
        {Null(), false},
        {Variant(0), false},
        {Variant(KrellNaN), true},
        {Variant(std::string("false")), true},
        {Variant(std::string()), false},
        {Variant(false), false},
        {Variant(int64_t(0)), false},
    };
    for (const auto& [value, expected] : truths)
        EXPECT_EQ(ToScriptBoolean(value), expected) << VarTypeAsText(value.VType);

    // The decimal sign must stay a point under a comma locale. setlocale returns null where that
    // locale is not installed; the check then runs under the current one and nothing has to be put
    // back.
    const char* commaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(ToScriptString(Variant(0.25 + 0.25)), "0.5");
    if (commaLocale != nullptr)
        std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(ToScriptString(Variant(KrellNaN)), "NaN");
    EXPECT_EQ(ToScriptString(Variant(KrellInfinity)), "infinity");
    EXPECT_EQ(ToScriptString(Variant(-KrellInfinity)), "-infinity");
    EXPECT_EQ(ToScriptString(Variant(3)), "3");
    EXPECT_EQ(ToScriptString(Variant(int64_t(1) << 40)), "1099511627776");
}

TEST(ScriptValues, DisplayText)
{
    EXPECT_EQ(VariantToDisplayString(Unassigned), "null");
    EXPECT_EQ(VariantToDisplayString(Null()), "null");
    EXPECT_EQ(VariantToDisplayString(Variant(true)), "true");
    EXPECT_EQ(VariantToDisplayString(Variant::FromError(5)), "Error:5");
    EXPECT_EQ(VariantToDisplayString(Variant(1.5)), "1.5");
    // Two dimensions 0..1 x 0..2: the outer level runs over the second dimension.
    Variant a = VarArrayCreate({0, 1, 0, 2}, varVariant);
    for (int32_t i = 0; i <= 1; ++i)
        for (int32_t j = 0; j <= 2; ++j)
            VarArrayPut(a, Variant(i * 10 + j), {i, j});
    // Each element holds i * 10 + j, so the first inner list, with j = 0, is 0 and 10.
    EXPECT_EQ(VariantToDisplayString(a), "[[0,10],[1,11],[2,12]]");
    EXPECT_EQ(ValueToDebugText(nullptr, Variant(std::string("\\r\\n"))), "\r\n");
    // Only a text that is exactly the escaped line break is converted; with an x in front it stays
    // as written.
    EXPECT_EQ(ValueToDebugText(nullptr, Variant(std::string("x\\r\\n"))), "x\\r\\n");
    Variant object;
    object.VType = varMachineObject;
    // The address is valid memory but holds no script object, so the reference reads as nil.
    object.VPointer = &object;
    EXPECT_EQ(ValueToDebugText(nullptr, object), "nil");
    // Set back before the destructor runs, so the Variant is not treated as an object reference.
    object.VType = varEmpty;
}

} // namespace
} // namespace vx
