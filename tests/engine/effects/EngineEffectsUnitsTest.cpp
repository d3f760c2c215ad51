// The effects' start-up starts the libraries below it and counts nested starts.
#include "engine/effects/EngineEffectsUnits.h"
#include "rtl/SystemObject.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(EngineEffectsUnits, StartsTheObjectsBelowAndANestedStartKeepsThemUntilTheLastStop)
{
    ASSERT_NE(GetClass("TMeshObject"), nullptr); // the test main started the library
    InitializeEngineEffectsUnits();
    FinalizeEngineEffectsUnits();
    EXPECT_NE(GetClass("TMeshObject"), nullptr) << "a nested stop must not finalise the libraries below";
}

} // namespace
} // namespace vx
