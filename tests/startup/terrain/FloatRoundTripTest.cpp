// The registered classes of this executable's libraries keep a float property set to 0 through a component stream.
#include "startup/FloatRoundTrip.h"

#include VX_STARTUP_HEADER

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(RegisteredClasses, AFloatSetToZeroReadsBackAsZero)
{
    test::ExpectZeroFloatsReadBack();
}

} // namespace
} // namespace vx
