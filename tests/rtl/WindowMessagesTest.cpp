// The registry of named window messages.
#include "rtl/Windows.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

TEST(WindowMessages, OneNumberPerNameFromTheRegisteredRange)
{
    const uint32_t first = RegisterWindowMessage("WindowMessagesTest first");
    const uint32_t second = RegisterWindowMessage("WindowMessagesTest second");
    EXPECT_GE(first, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    EXPECT_GE(second, 0xC000u);
    EXPECT_NE(first, second);
    // The same name in any letter case is the same message, however often it is asked for.
    EXPECT_EQ(RegisterWindowMessage("WindowMessagesTest first"), first);
    EXPECT_EQ(RegisterWindowMessage("WINDOWMESSAGESTEST FIRST"), first);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

} // namespace
} // namespace vx
