// Internal checks stay on in release builds: this file is compiled as one.
#ifndef NDEBUG
#define NDEBUG
#endif
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(Assert, StaysOnUnderNDebug)
{
    try {
        Assert(1 + 1 == 3, "Arithmetic");
        FAIL() << "Assert did not raise";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message().rfind("Arithmetic (AssertReleaseTest.cpp, line ", 0), 0u) << e.Message();
    }
}

} // namespace
} // namespace vx
