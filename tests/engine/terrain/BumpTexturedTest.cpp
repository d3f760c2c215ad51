// The bump-map filter's materials and normal maps, and the textured source's copy and choice of material.
#include "engine/terrain/GLBumpmapHDS.h"
#include "engine/terrain/GLTexturedHDS.h"

#include "engine/terrain/TerrainSources.h"

#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/ClassesFiler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vx {
namespace {

using test::TFunctionSource;

// The members are destroyed in reverse order: the filter first, then the source and the library it
// refers to.
struct TBumpFixture {
    TBumpFixture()
    {
        filter.SetHeightDataSource(&source);
        filter.SetBumpmapLibrary(&library);
    }
    // Detaches the source while all three members still exist.
    ~TBumpFixture() { filter.SetHeightDataSource(nullptr); }

    // Follows the tile's library material to the bitmap of its texture. The tile must have a
    // material, since no link on the way is checked for null.
    TGLBitmap32* Map(THeightData* tile) const
    {
        return tile->LibMaterial()->Material()->Texture()->Image()->GetBitmap32(GL_TEXTURE_2D);
    }

    TGLMaterialLibrary library{nullptr};
    TFunctionSource source{nullptr};
    TGLBumpmapHDS filter{nullptr};
};

TEST(BumpmapHDS, ATileGetsANamedNormalMapMaterialThatASecondRequestReuses)
{
    TBumpFixture f;
    f.source.localTextureMapping = true;
    THeightData* tile = f.filter.GetData(-16, 32, 17, hdtSmallInt);
    ASSERT_EQ(tile->DataState(), hdsReady);
    TGLLibMaterial* material = tile->LibMaterial();
    ASSERT_NE(material, nullptr);
    // The name is built from the tile's corner, sign included. Size and sample type are not part
    // of it, which is why the request for singles below ends at the same material.
    EXPECT_EQ(material->Name(), "BumpHDS_x-16y32.");
    EXPECT_EQ(tile->MaterialName(), "BumpHDS_x-16y32.");
    EXPECT_EQ(material->TextureScale()->X(), 2);
    EXPECT_EQ(material->TextureScale()->Y(), 3);
    EXPECT_EQ(material->TextureOffset()->X(), 0.25f);
    EXPECT_EQ(material->TextureOffset()->Y(), 0.5f);
    EXPECT_TRUE(material->Material()->MaterialOptions().Contains(moNoLighting));
    TGLTexture* texture = material->Material()->Texture();
    EXPECT_EQ(texture->GetImageClassName(), "TGLBlankImage");
    EXPECT_FALSE(texture->Disabled());
    EXPECT_EQ(texture->MinFilter(), miNearestMipmapNearest);
    EXPECT_EQ(texture->MagFilter(), maLinear);
    EXPECT_EQ(texture->TextureMode(), tmReplace);
    EXPECT_EQ(texture->TextureWrap(), twNone);
    EXPECT_EQ(texture->TextureFormat(), tfRGB16);
    // A flat tile: every normal is straight up.
    TGLBitmap32* map = f.Map(tile);
    // 17 samples span 16 cells, and without sub-sampling each cell gives one texel.
    ASSERT_EQ(map->Width(), 16);
    ASSERT_EQ(map->Height(), 16);
    // The normal (0, 0, 1) is stored as n·127 + 128 in each channel: 0 becomes 128 and 1 becomes
    // 255.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(map->ScanLine(y)[x], (TGLPixel32{128, 128, 255, 255})) << x << "," << y;

    // Another tile of the same corner takes the same material.
    THeightData* again = f.filter.GetData(-16, 32, 17, hdtSingle);
    // The pool matches the sample type exactly, so this is a second tile; it finds the material by
    // its name and adds a second user.
    EXPECT_EQ(again->LibMaterial(), material);
    EXPECT_EQ(f.library.Materials()->Count(), 1);
    EXPECT_EQ(material->UserCount(), 2);
}

TEST(BumpmapHDS, NormalsAreSubSampledAndStoredBottomRowFirst)
{
    TBumpFixture f;
    const struct {
        int32_t set;
        int32_t stored;
    } subSamplings[] = {{3, 2}, {0, 1}, {-4, 1}, {8, 8}, {2, 2}};
    // Values are cut down to a power of two and to at least 1: 3 becomes 2, -4 becomes 1. The last
    // case leaves the filter at 2, which the map below depends on.
    for (const auto& c : subSamplings) {
        f.filter.SetSubSampling(c.set);
        EXPECT_EQ(f.filter.SubSampling(), c.stored) << c.set;
    }
    // dy = 2y + 1 between sample rows: the green channel grows by row.
    f.source.height = [](int32_t, int32_t y) { return static_cast<int16_t>(y * y); };
    // Requested after the height function and the sub-sampling are set, since both go into the map
    // while the tile is prepared.
    THeightData* tile = f.filter.GetData(0, 0, 17, hdtSmallInt);
    TGLBitmap32* map = f.Map(tile);
    // 16 cells at a sub-sampling of 2 give 8 texels a side.
    ASSERT_EQ(map->Width(), 8);
    ASSERT_EQ(map->Height(), 8);
    // Map row 0 samples tile row 0: normalise(0, 0.01, 1) gives green Round(0.01·127 + 128) = 129.
    EXPECT_EQ(map->ScanLine(7)[3], (TGLPixel32{128, 129, 255, 255}));
    // Map row 7 samples tile row 14: dy = 29, normalise(0, 0.29, 1) = (0, 0.2785, 0.9604).
    EXPECT_EQ(map->ScanLine(0)[3], (TGLPixel32{128, 163, 250, 255}));
}

TEST(BumpmapHDS, FreeingTheLibraryLeavesTheTilesWithoutTheirMaterials)
{
    TFunctionSource source{nullptr};
    TGLBumpmapHDS filter{nullptr};
    filter.SetHeightDataSource(&source);
    // On the heap so that it can be freed while the filter and its tile live on.
    auto library = std::make_unique<TGLMaterialLibrary>(nullptr);
    filter.SetBumpmapLibrary(library.get());
    THeightData* tile = filter.GetData(0, 0, 9, hdtSmallInt);
    ASSERT_NE(tile->LibMaterial(), nullptr);
    library.reset();
    // The filter drops its own pointer and also the tile's link and material name, so nothing
    // refers to the freed library.
    EXPECT_EQ(filter.BumpmapLibrary(), nullptr);
    EXPECT_EQ(tile->LibMaterial(), nullptr);
    EXPECT_EQ(tile->MaterialName(), "");
    // Freeing the tiles must not reach the freed material.
    filter.SetHeightDataSource(nullptr);
}

TEST(BumpmapHDS, LimitedTexturesFreeUnusedMaterialsOnReleaseAndBeforeANewOne)
{
    TBumpFixture f;
    f.filter.SetMaxTextures(2);
    THeightData* a = f.filter.GetData(0, 0, 9, hdtSmallInt);
    // A material counts as used while its tile is, so both tiles are registered to keep their
    // materials through the limit of two.
    a->RegisterUse();
    THeightData* b = f.filter.GetData(8, 0, 9, hdtSmallInt);
    b->RegisterUse();
    ASSERT_EQ(f.library.Materials()->Count(), 2);
    // With a limit set, the last release frees the tile's material at once. The tile itself can
    // still be read and has lost its link.
    a->Release();
    EXPECT_EQ(a->LibMaterial(), nullptr);
    EXPECT_EQ(f.library.Materials()->Count(), 1);
    EXPECT_EQ(f.library.Materials()->GetLibMaterialByName("BumpHDS_x0y0."), nullptr);

    // Two materials without users bring the count to three, over the limit, before the next tile
    // is asked for.
    TGLLibMaterial* unused = f.library.Materials()->Add();
    unused->SetName("Unused");
    TGLLibMaterial* second = f.library.Materials()->Add();
    second->SetName("Unused too");
    ASSERT_EQ(f.library.Materials()->Count(), 3);
    // From three materials the trim removes both unused ones and leaves that of b, which is in
    // use; the new tile's material makes two again.
    f.filter.GetData(16, 0, 9, hdtSmallInt);
    // The trim frees unused materials until fewer than two remain, then the new one comes.
    EXPECT_EQ(f.library.Materials()->Count(), 2);
    EXPECT_EQ(f.library.Materials()->GetLibMaterialByName("Unused"), nullptr);
    EXPECT_EQ(f.library.Materials()->GetLibMaterialByName("Unused too"), nullptr);
    EXPECT_NE(f.library.Materials()->GetLibMaterialByName("BumpHDS_x8y0."), nullptr);
    EXPECT_NE(f.library.Materials()->GetLibMaterialByName("BumpHDS_x16y0."), nullptr);
    b->Release();
}

TEST(BumpmapHDS, BumpScaleIsStoredOnlyWhenItDiffersFromTheDefault)
{
    // Goes through the binary form to text, so that the test can look for a property by its name.
    const auto text = [](TGLBumpmapHDS& filter) {
        TMemoryStream binary;
        WriteComponentToStream(binary, &filter);
        binary.SetPosition(0);
        TStringStream out;
        ObjectBinaryToText(binary, out);
        return out.DataString();
    };
    TGLBumpmapHDS filter(nullptr);
    filter.SetName("Bump");
    // At its default the property is left out of the stream altogether.
    EXPECT_EQ(text(filter).find("BumpScale"), std::string::npos);
    filter.SetBumpScale(0.02f);
    // A power of two, so the setter keeps it unchanged and the value read back can be compared
    // directly.
    filter.SetSubSampling(4);
    filter.SetMaxTextures(7);
    filter.SetActive(false);
    // The float nearest to 0.02 is 0.01999999955…, so the text is matched by its leading digits.
    EXPECT_NE(text(filter).find("BumpScale = 0.0199999"), std::string::npos) << text(filter);
    TMemoryStream binary;
    WriteComponentToStream(binary, &filter);
    binary.SetPosition(0);
    TGLBumpmapHDS read(nullptr);
    ReadComponentFromStream(binary, &read);
    // Compared for equality: the stream must give back the same float, not a rounded one.
    EXPECT_EQ(read.BumpScale(), 0.02f);
    EXPECT_EQ(read.SubSampling(), 4);
    EXPECT_EQ(read.MaxTextures(), 7);
    EXPECT_FALSE(read.Active());
}

// The library owns the material; the pointer is returned so that a caller can go on to set its
// scale.
TGLLibMaterial* AddMaterial(TGLMaterialLibrary& library, const std::string& name, float offsetX, float offsetY)
{
    TGLLibMaterial* material = library.Materials()->Add();
    material->SetName(name);
    material->TextureOffset()->SetX(offsetX);
    material->TextureOffset()->SetY(offsetY);
    return material;
}

TEST(TexturedHDS, ATileCopiesTheUpstreamSamplesAndTakesTheLastCoveringMaterial)
{
    TGLMaterialLibrary library(nullptr);
    // With 16 samples a texture unit: x 0 … 1 and 1 … 2, y -1 … 0.
    AddMaterial(library, "Left", 0, 0);
    // The offset is added to the tile's position in texture units: the tile at x = 16 begins at 16
    // / 16 - 1 = 0 and ends at 32 / 16 - 1 = 1, just inside this material.
    AddMaterial(library, "Right", -1, 0);
    TFunctionSource source(nullptr);
    // Each sample encodes its own world position, so a copy that was shifted or transposed would
    // show.
    source.height = [](int32_t x, int32_t y) { return static_cast<int16_t>(x + 100 * y); };
    TGLTexturedHDS textured(nullptr);
    textured.SetHeightDataSource(&source);
    textured.SetMaterialLibrary(&library);
    // Each inner tile fits its material exactly, so both settings must choose alike.
    for (const bool whole : {true, false}) {
        textured.SetWholeTilesOnly(whole);
        // Pooled tiles keep the material chosen when they were prepared; clearing makes the next
        // requests choose again under the new setting.
        textured.Clear();
        THeightData* left = textured.GetData(0, 0, 17, hdtSmallInt);
        THeightData* right = textured.GetData(16, 0, 17, hdtSmallInt);
        // At 4 texture units in x and y it lies outside both materials, so its name stays empty.
        THeightData* outside = textured.GetData(64, 64, 17, hdtSmallInt);
        ASSERT_EQ(right->DataState(), hdsReady);
        // Sample (3, 2) of the tile at x = 16 is world position (19, 2): 19 + 100·2 = 219.
        EXPECT_EQ(right->SmallIntHeight(3, 2), 16 + 3 + 200);
        EXPECT_EQ(left->MaterialName(), "Left") << whole;
        EXPECT_EQ(right->MaterialName(), "Right") << whole;
        EXPECT_EQ(outside->MaterialName(), "") << whole;
    }
    // A later material covering both tiles wins over the earlier ones.
    AddMaterial(library, "Later", 0, 0)->TextureScale()->SetX(0.5f);
    textured.SetWholeTilesOnly(false);
    textured.Clear();
    // A scale of 0.5 stretches the material over two units, so the tile from 1 to 2 maps to 0.5 …
    // 1 and is still covered.
    EXPECT_EQ(textured.GetData(16, 0, 17, hdtSmallInt)->MaterialName(), "Later");
    textured.SetWholeTilesOnly(true);
    textured.Clear();
    EXPECT_EQ(textured.GetData(0, 0, 17, hdtSmallInt)->MaterialName(), "Later");

    // Without data upstream, or without a source, no data.
    source.limit = 32;
    textured.Clear();
    // The tile starts at 64, past the source's limit of 32, and the missing data is passed on as
    // hdsNone.
    EXPECT_EQ(textured.GetData(64, 0, 17, hdtSmallInt)->DataState(), hdsNone);
    textured.SetHeightDataSource(nullptr);
    EXPECT_EQ(textured.GetData(0, 64, 17, hdtSmallInt)->DataState(), hdsNone);
}

TEST(TexturedHDS, TheSettingsRoundTripThroughAComponentStream)
{
    TGLTexturedHDS textured(nullptr);
    textured.SetName("Textured");
    textured.SetWholeTilesOnly(true);
    textured.SetTileSize(32);
    textured.SetTilesPerTexture(4);
    textured.SetMaxPoolSize(500);
    TMemoryStream binary;
    WriteComponentToStream(binary, &textured);
    binary.SetPosition(0);
    // A fresh component, so the values set above can reach it only through the stream.
    TGLTexturedHDS read(nullptr);
    ReadComponentFromStream(binary, &read);
    EXPECT_TRUE(read.WholeTilesOnly());
    EXPECT_EQ(read.TileSize(), 32);
    EXPECT_EQ(read.TilesPerTexture(), 4);
    EXPECT_EQ(read.MaxPoolSize(), 500);
}

} // namespace
} // namespace vx
