// The effects' start-up starts the libraries below it and counts nested starts.
#include "engine/effects/EngineEffectsUnits.h"
#include "rtl/SystemObject.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vx {
namespace {

TEST(EngineEffectsUnits, StartsTheObjectsBelowAndANestedStartKeepsThemUntilTheLastStop)
{
    ASSERT_NE(GetClass("TMeshObject"), nullptr); // the test main started the library
    InitializeEngineEffectsUnits();
    FinalizeEngineEffectsUnits();
    EXPECT_NE(GetClass("TMeshObject"), nullptr) << "a nested stop must not finalise the libraries below";
}

// The sound libraries' log level is an environment variable, set while the program runs one thread: by the start-up,
// not by the first opening of the output (this test opens none).
TEST(EngineEffectsUnits, TheStartUpQuietensTheSoundLibrariesLogs)
{
    EXPECT_NE(std::getenv("ALSOFT_LOGLEVEL"), nullptr);
}

} // namespace
} // namespace vx
