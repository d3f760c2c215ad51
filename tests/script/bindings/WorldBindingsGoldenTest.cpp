// What the binding units of the project and world, the world's engines, the system's own scene objects and height
// sources and the scaling behaviour register, each against the golden written from their tables.
#include "BindingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vx {
namespace {

void ExpectGolden(const std::string& golden, const std::vector<std::string>& units)
{
    const std::vector<std::string> expected = SplitLines(ReadTextFile(golden));
    const std::vector<std::string> dump = DumpOfUnits(units);
    ASSERT_FALSE(expected.empty()) << golden;
    for (size_t i = 0; i < std::max(expected.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < expected.size() ? expected[i] : "<end>")
            << golden << " line " << i + 1;
}

TEST(WorldBindingsGolden, ProjectWorldScriptEngineEffectsEngineAndFilesLibrary)
{
    ExpectGolden("golden/ProjectWorldBindings.txt",
                 {"SFilesLibrary_imp", "SCScriptEngine_imp", "STEffectsEngine_imp", "SProjectAndWorld_imp"});
}

TEST(WorldBindingsGolden, PhysicsSoundDeviceAndSpeechEngines)
{
    ExpectGolden("golden/EngineBindings.txt",
                 {"SBaseTextToSpeechEngine_imp", "SXDevices_imp", "SXSoundEngine_imp", "XPhysicsEngine_imp"});
}

TEST(WorldBindingsGolden, SystemObjectsHeightSourcesAndScalingBehaviour)
{
    ExpectGolden("golden/SystemObjectsBindings.txt",
                 {"Behaviour_Scalling_imp", "SGLHeightTileFileHDS_imp", "SGLRandomHDS_imp", "SGLImageHeightField_imp",
                  "SGLHUDStrings_imp", "SGLGuiLayout_imp", "SGLVectorFileObjects_imp", "SGLAviPlayerPlane_imp"});
}

} // namespace
} // namespace vx
