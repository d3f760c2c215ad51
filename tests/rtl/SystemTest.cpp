#include "rtl/SysUtils.h"
#include "rtl/System.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(Random, DrawsFollowTheLinearCongruentialFormula)
{
    RandSeed = 0;
    // seed 0 -> 1: 1 * 2^-32
    EXPECT_DOUBLE_EQ(Random(), 1.0 / 4294967296.0);
    EXPECT_EQ(RandSeed, 1u);
    // seed 1 -> 134775814; 134775814 * 1000 >> 32 = 31
    EXPECT_EQ(Random(1000), 31);
    EXPECT_EQ(RandSeed, 134775814u);
    // Random(0) gives 0 but the seed still moves on.
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(RandSeed, static_cast<uint32_t>(134775814ull * 134775813ull + 1));
}

TEST(Assert, NamesFileAndLineAndNeverAborts)
{
    int line = 0;
    try {
        line = __LINE__, Assert(false, "Broken");
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "Broken (SystemTest.cpp, line " + std::to_string(line) + ")");
    }
    EXPECT_NO_THROW(Assert(true));
    EXPECT_THROW(Assert(false), EAssertionFailed);
}

TEST(Exceptions, CarryThePlatformTexts)
{
    EXPECT_EQ(std::string(EReadError().what()), "Stream read error");
    EXPECT_EQ(EDivByZero().Message(), "Division by zero");
    EXPECT_STREQ(EIntOverflow().ClassName(), "EIntOverflow");
    EXPECT_EQ(NotSupportedMessage("COM automation"), "COM automation is not supported on this platform");
}

} // namespace
} // namespace vx
