/*
 * Compares the registered string table with a complete expected list, name and text, in
 * registration order. The table is fetched once and walked by index beside the list, so adding,
 * removing or moving a text means editing the list at the same position. One constant is also read
 * directly by its name, to tie the C++ symbol to its registered text.
 */
#include "engine/base/GLStrings.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

TEST(GLStringsTest, TextsInRegistrationOrder)
{
    // The texts are compared character for character, so spacing, capitals and punctuation all
    // count, such as the two spaces in the text of glsCadencerNotDefinedEx. The %s placeholders
    // belong to the text too: losing one would drop the argument a caller formats in.
    const std::pair<std::string, std::string> expected[] = {
        {"glsDot", "."},
        {"glsError", "Error!"},
        {"glsErrorEx", "Error: "},
        {"glsNoRenderingContext", "Could not create a rendering context"},
        {"glsWrongVersion", "Need at least OpenGL version 1.1"},
        {"glsTooManyLights", "Too many lights in the scene"},
        {"glsDisplayList", "Failed to create a new display list for object '%s'"},
        {"glsWrongBitmapCanvas", "Couldn't create a rendering context for the given bitmap"},
        {"glsWrongPrinter", "Couldn't render to printer"},
        {"glsAlreadyRendering", "Already rendering"},
        {"glsSceneViewerNotDefined", "Error: SceneViewer not defined!"},
        {"glsCadencerNotDefined", "Error: Cadencer not defined!"},
        {"glsCadencerNotDefinedEx", "Error: Cadencer not defined for  the '%s' component"},
        {"glsShaderNeedsAtLeastOneLightSource", "Error: This shader needs at least one LightSource!"},
        {"glsShaderNeedsAtLeastOneLightSourceEx", "Error: Shader '%s' needs at least one LightSource!"},
        {"glsSceneRoot", "Scene root"},
        {"glsObjectRoot", "Scene objects"},
        {"glsCameraRoot", "Cameras"},
        {"glsCamera", "Camera"},
        {"glsImageInvalid", "Could not load texture, image is invalid"},
        {"glsNoNewTexture", "Could not get new texture name"},
        {"glsMatLibNotDefined", "Error: Material Library not defined!"},
        {"glsMaterialNotFoundInMatlib", "Error: Material not found in current Material Library!"},
        {"glsMaterialNotFoundInMatlibEx", "Error: Material \"%s\" not found in current Material Library!"},
        {"glsSphereTopBottom", "The top angle must be higher than the bottom angle"},
        {"glsSphereStartStop", "The start angle must be smaller than then stop angle"},
        {"glsMaterialNotFound", "Loading failed: could not find material %s"},
        {"glsInterleaveNotSupported", "Interleaved Array format not supported yet. Sorry."},
        {"glsOutOfMemory", "Fatal: Out of memory"},
        {"glsFailedOpenFile", "Could not open file: %s"},
        {"glsNoDescriptionAvailable", "No description available"},
        {"glsUnBalancedBeginEndUpdate", "Unbalanced Begin/EndUpdate"},
        {"glsUnknownExtension", "Unknown file extension (%s)"},
        {"glsUncompatibleTypes", "Error: uncompatible types!"},
        {"glsUnknownType", "Error: unknown type!"},
        {"glsUnsupportedType", "Error: unsupported type!"},
        {"glsOCBasicGeometry", "Basic Geometry Objects"},
        {"glsOCAdvancedGeometry", "Advanced Geometry Objects"},
        {"glsOCMeshObjects", "Mesh Objects Objects"},
        {"glsOCParticleSystems", "Particle Systems Objects"},
        {"glsOCEnvironmentObjects", "Environment Objects"},
        {"glsOCSpecialObjects", "Special Objects"},
        {"glsOCGraphPlottingObjects", "Graph-plotting Objects"},
        {"glsOCDoodad", "Doodad Objects"},
        {"glsOCHUDObjects", "HUD Objects"},
        {"glsOCGuiObjects", "GUI Objects"},
        {"glsOCProxyObjects", "Proxy Objects"},
    };
    const auto entries = GLStringEntries();
    // This must stop the test on a mismatch, because the loop uses the index of one list in the
    // other and would read past the end of a shorter expected list.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        // A name that differs is reported with its index, since the name itself is in doubt; a
        // text that differs is reported with the expected name.
        EXPECT_EQ(entries[i].Name, expected[i].first) << i;
        EXPECT_EQ(entries[i].Text, expected[i].second) << expected[i].first;
    }
    // Compares the characters, not the pointers.
    EXPECT_STREQ(glsFailedOpenFile, "Could not open file: %s");
}

} // namespace
} // namespace vx
