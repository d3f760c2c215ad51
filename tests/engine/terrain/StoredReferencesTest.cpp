// The decorating sources write their upstream source and their material library by name, and forget them when
// they are freed.
#include "engine/terrain/GLAsyncHDS.h"
#include "engine/terrain/GLBumpmapHDS.h"
#include "engine/terrain/GLShadowHDS.h"
#include "engine/terrain/GLTexturedHDS.h"

#include "engine/scene/GLMaterial.h"
#include "rtl/ClassesFiler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vx {
namespace {

// Streams the component in binary form into memory and converts that to the textual form, so the
// tests can search for properties as they would stand in a form file.
std::string ComponentText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    // Writing leaves the position at the end of the stream; without the rewind the converter would
    // find nothing to read.
    binary.SetPosition(0);
    TStringStream text;
    ObjectBinaryToText(binary, text);
    return text.DataString();
}

TEST(DecoratingSourceStreams, UpstreamSourcesAndLibrariesAreWrittenByTheirNames)
{
    // The owner needs a name because it becomes the prefix of the stored references, as in
    // World.Up. It also frees the components still alive when the test ends.
    auto owner = std::make_unique<TComponent>(nullptr);
    owner->SetName("World");
    // One upstream source serves all four decorators and one library three of them, so a single
    // delete later has to reach several holders.
    auto* upstream = new TGLCustomHDS(owner.get());
    upstream->SetName("Up");
    auto* library = new TGLMaterialLibrary(owner.get());
    library->SetName("Lib");
    auto* bump = new TGLBumpmapHDS(owner.get());
    bump->SetName("Bump");
    bump->SetHeightDataSource(upstream);
    bump->SetBumpmapLibrary(library);
    auto* shadow = new TGLShadowHDS(owner.get());
    shadow->SetName("Shadow");
    shadow->SetHeightDataSource(upstream);
    shadow->SetShadowmapLibrary(library);
    auto* textured = new TGLTexturedHDS(owner.get());
    textured->SetName("Textured");
    textured->SetHeightDataSource(upstream);
    textured->SetMaterialLibrary(library);
    auto* async = new TGLAsyncHDS(owner.get());
    async->SetName("Async");
    async->SetHeightDataSource(upstream);

    // The texts are taken while the upstream source and the library still exist, since a reference
    // is written through the name of its target.
    const std::string bumpText = ComponentText(bump);
    // The two leading spaces are the indentation of a property inside its object, and the line end
    // closes the match: World.Up2 would not pass for World.Up.
    EXPECT_NE(bumpText.find("  HeightDataSource = World.Up\r\n"), std::string::npos) << bumpText;
    EXPECT_NE(bumpText.find("  BumpmapLibrary = World.Lib\r\n"), std::string::npos) << bumpText;
    const std::string shadowText = ComponentText(shadow);
    EXPECT_NE(shadowText.find("  HeightDataSource = World.Up\r\n"), std::string::npos) << shadowText;
    EXPECT_NE(shadowText.find("  ShadowmapLibrary = World.Lib\r\n"), std::string::npos) << shadowText;
    const std::string texturedText = ComponentText(textured);
    EXPECT_NE(texturedText.find("  HeightDataSource = World.Up\r\n"), std::string::npos) << texturedText;
    EXPECT_NE(texturedText.find("  MaterialLibrary = World.Lib\r\n"), std::string::npos) << texturedText;
    const std::string asyncText = ComponentText(async);
    EXPECT_NE(asyncText.find("  HeightDataSource = World.Up\r\n"), std::string::npos) << asyncText;

    // Freeing the upstream source and the library leaves every reference empty.
    delete upstream;
    delete library;
    // The decorators are still alive here, so their getters can be asked; upstream and library now
    // dangle and must not be used again.
    EXPECT_EQ(bump->HeightDataSource(), nullptr);
    EXPECT_EQ(bump->BumpmapLibrary(), nullptr);
    EXPECT_EQ(shadow->ShadowmapLibrary(), nullptr);
    EXPECT_EQ(textured->HeightDataSource(), nullptr);
    EXPECT_EQ(textured->MaterialLibrary(), nullptr);
    EXPECT_EQ(async->HeightDataSource(), nullptr);
}

} // namespace
} // namespace vx
