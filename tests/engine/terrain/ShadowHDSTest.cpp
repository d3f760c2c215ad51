// The shadow-map filter: its light step, settings, shading of flat and walled terrain across tiles, the scan's end
// at tiles without samples, and its materials.
#include "engine/terrain/GLShadowHDS.h"

#include "engine/base/VectorGeometry.h"

#include "engine/terrain/GLTerrainRenderer.h"
#include "engine/terrain/TerrainSources.h"

#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/ClassesFiler.h"
#include "support/GLFixture.h"
#include "support/Goldens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace vx {
namespace {

using test::TFunctionSource;

struct TShadowFixture {
    TShadowFixture()
    {
        filter.SetHeightDataSource(&source);
        filter.SetShadowmapLibrary(&library);
    }
    ~TShadowFixture() { filter.SetHeightDataSource(nullptr); }

    TGLBitmap32* Map(THeightData* tile) const
    {
        return tile->LibMaterial()->Material()->Texture()->Image()->GetBitmap32(GL_TEXTURE_2D);
    }
    // Texels of the map darker than the lit value.
    int DarkTexels(THeightData* tile, uint8_t lit) const
    {
        TGLBitmap32* map = Map(tile);
        int dark = 0;
        for (int32_t y = 0; y < map->Height(); ++y)
            for (int32_t x = 0; x < map->Width(); ++x)
                dark += map->ScanLine(y)[x].r < lit ? 1 : 0;
        return dark;
    }

    TGLMaterialLibrary library{nullptr};
    TFunctionSource source{nullptr};
    TGLShadowHDS filter{nullptr};
};

void SetLight(TGLShadowHDS& filter, float x, float y, float z)
{
    TGLCoordinates3 light(nullptr, TVector{x, y, z, 0}, csVector);
    filter.SetLightVector(&light);
}

TEST(ShadowHDS, DefaultsClampsAndTheLightStep)
{
    TGLShadowHDS filter(nullptr);
    EXPECT_EQ(filter.LightVector()->AsAffineVector(), AffineVectorMake(1, 0, -1));
    EXPECT_EQ(filter.Scale()->AsAffineVector(), AffineVectorMake(1, 1, 1));
    EXPECT_EQ(filter.ScanDistance(), 64);
    EXPECT_EQ(filter.SoftRange(), 1u);
    EXPECT_EQ(filter.Diffuse(), 0.75f);
    EXPECT_EQ(filter.Ambient(), 0.25f);
    filter.CalcStep();
    EXPECT_EQ(filter.Step(), AffineVectorMake(1, 0, -256));
    filter.SetDiffuse(5);
    filter.SetAmbient(0);
    filter.SetSoftRange(0);
    EXPECT_EQ(filter.Diffuse(), 1);
    EXPECT_EQ(filter.Ambient(), 0.001f);
    EXPECT_EQ(filter.SoftRange(), 1u);
    // The larger component becomes 1; the other is cut to 1/16384.
    SetLight(filter, 3, -1, -3);
    EXPECT_EQ(filter.Step(), AffineVectorMake(1, -5461.0f / 16384, -256));
    SetLight(filter, 0, 0, -1);
    EXPECT_EQ(filter.Step(), AffineVectorMake(1, 0, -2147483648.0f));
}

TEST(ShadowHDS, AFlatLitTileIsShadedByTheDiffuseAndAmbientTerms)
{
    TShadowFixture f;
    f.source.height = [](int32_t, int32_t) { return int16_t{300}; };
    THeightData* tile = f.filter.GetData(0, 0, 17, hdtSmallInt);
    ASSERT_EQ(tile->DataState(), hdsReady);
    EXPECT_EQ(tile->MaterialName(), "ShadowHDS_x0y0.");
    TGLTexture* texture = tile->LibMaterial()->Material()->Texture();
    EXPECT_FALSE(texture->Disabled());
    EXPECT_EQ(texture->GetImageClassName(), "TGLBlankImage");
    EXPECT_EQ(texture->TextureFormat(), tfRGB16);
    TGLBitmap32* map = f.Map(tile);
    ASSERT_EQ(map->Width(), 16);
    ASSERT_EQ(map->Height(), 16);
    // Round((0.75·cos 45° + 0.25)·255) = Round(198.98).
    const auto lit = static_cast<uint8_t>(std::nearbyint((0.75 * std::sqrt(0.5) + 0.25) * 255));
    ASSERT_EQ(lit, 199);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(map->ScanLine(y)[x], (TGLPixel32{lit, lit, lit, 255})) << x << "," << y;
    // A vertical light: the normal alone, the light straight down on it.
    SetLight(f.filter, 0, 0, -1);
    f.filter.SetDiffuse(0.5f);
    f.filter.Clear();
    THeightData* vertical = f.filter.GetData(0, 0, 17, hdtSmallInt);
    EXPECT_EQ(f.Map(vertical)->ScanLine(5)[9], (TGLPixel32{191, 191, 191, 255}));
    EXPECT_EQ(f.DarkTexels(vertical, 191), 0);
}

TEST(ShadowHDS, AWallCastsItsShadowIntoTheNeighbourUnlessTheNeighbourHasNoSamples)
{
    TShadowFixture f;
    // A wall five steps of 256 high on world columns 14 and 15; the light travels toward +x. The scan takes up
    // the neighbour one step past the crossing (column 14): the ray rises 256 a column from there, so columns
    // 16 … 18 lie under it, at the ambient value in every row.
    f.source.height = [](int32_t x, int32_t) { return static_cast<int16_t>(x == 14 || x == 15 ? 1280 : 0); };
    THeightData* behind = f.filter.GetData(16, 0, 17, hdtSmallInt);
    EXPECT_EQ(f.DarkTexels(behind, 199), 3 * 16);
    EXPECT_EQ(f.Map(behind)->ScanLine(7)[2], (TGLPixel32{64, 64, 64, 255}));
    EXPECT_EQ(f.Map(behind)->ScanLine(7)[3].r, 199);

    // The light from the other side over a wall in the next tile: no data there, or samples still to come.
    SetLight(f.filter, -1, 0, -1);
    f.source.height = [](int32_t x, int32_t) { return static_cast<int16_t>(x == 17 ? 1280 : 0); };
    f.source.Clear();
    f.filter.Clear();
    // Wall column 17 is four columns or fewer from columns 13 … 15.
    EXPECT_EQ(f.DarkTexels(f.filter.GetData(0, 0, 17, hdtSmallInt), 199), 3 * 16);
    f.source.limit = 16;
    f.source.Clear();
    f.filter.Clear();
    EXPECT_EQ(f.DarkTexels(f.filter.GetData(0, 0, 17, hdtSmallInt), 199), 0);
    f.source.limit = 0;
    f.source.Clear();
    f.filter.Clear();
    f.source.GetData(16, 0, 17, hdtSmallInt)->SetDataState(hdsPreparing);
    EXPECT_EQ(f.DarkTexels(f.filter.GetData(0, 0, 17, hdtSmallInt), 199), 0);
}

TEST(ShadowHDS, AShadowHeightIsCastOverTheTileItIsGivenWhateverMapWasMadeLast)
{
    // A wall in the second tile of five samples a side; the light travels toward -x, so the wall shades the first.
    const auto wall = [](int32_t x, int32_t) { return static_cast<int16_t>(x == 5 ? 1280 : 0); };
    TShadowFixture small;
    SetLight(small.filter, -1, 0, -1);
    small.source.height = wall;
    THeightData* tile = small.filter.GetData(0, 0, 5, hdtSmallInt);
    const float shadow = small.filter.RayCastShadowHeight(tile, 2, 2);
    EXPECT_GT(shadow, 0);

    // A filter whose last map was of a larger tile casts over the small tile as over its own.
    TShadowFixture large;
    SetLight(large.filter, -1, 0, -1);
    large.source.height = wall;
    large.filter.GetData(0, 0, 33, hdtSmallInt);
    EXPECT_EQ(large.filter.RayCastShadowHeight(tile, 2, 2), shadow);
}

class TPreparedSink : public TObject {
    VX_CLASS(TPreparedSink, TObject)
public:
    void Prepared(TGLShadowHDS*, THeightData* tile, TGLLibMaterial* material)
    {
        ++count;
        EXPECT_EQ(tile->LibMaterial(), material);
    }
    int count = 0;
};

TEST(ShadowHDS, EachTileGetsAMaterialOfItsOwnAndTheLimitTrimsUnusedOnes)
{
    TShadowFixture f;
    TPreparedSink sink;
    f.filter.OnNewTilePrepared = MakeMethod<&TPreparedSink::Prepared>(&sink);
    int& prepared = sink.count;
    THeightData* a = f.filter.GetData(0, 0, 9, hdtSmallInt);
    THeightData* b = f.filter.GetData(0, 0, 9, hdtSingle);
    EXPECT_EQ(a->MaterialName(), "ShadowHDS_x0y0.");
    EXPECT_NE(b->MaterialName(), a->MaterialName());
    EXPECT_EQ(prepared, 2);
    TGLLibMaterial* unused = f.library.Materials()->Add();
    unused->SetName("Unused");
    f.filter.SetMaxTextures(2);
    f.filter.GetData(8, 0, 9, hdtSmallInt);
    EXPECT_EQ(f.library.Materials()->GetLibMaterialByName("Unused"), nullptr);
    EXPECT_EQ(f.library.Materials()->Count(), 3);
}

TEST(ShadowHDS, FreeingTheLibraryLeavesTheTilesWithoutTheirMaterials)
{
    TFunctionSource source{nullptr};
    TGLShadowHDS filter{nullptr};
    filter.SetHeightDataSource(&source);
    auto library = std::make_unique<TGLMaterialLibrary>(nullptr);
    filter.SetShadowmapLibrary(library.get());
    THeightData* tile = filter.GetData(0, 0, 9, hdtSmallInt);
    ASSERT_NE(tile->LibMaterial(), nullptr);
    library.reset();
    EXPECT_EQ(filter.ShadowmapLibrary(), nullptr);
    EXPECT_EQ(tile->LibMaterial(), nullptr);
    EXPECT_EQ(tile->MaterialName(), "");
    // Freeing the tiles must not reach the freed material.
    filter.SetHeightDataSource(nullptr);
}

TEST(ShadowHDS, TheSettingsRoundTripThroughAComponentStream)
{
    TGLShadowHDS filter(nullptr);
    filter.SetName("Shadow");
    SetLight(filter, 2, 1, -3);
    TGLCoordinates3 scale(nullptr, TVector{4, 5, 0.5f, 0}, csVector);
    filter.SetScale(&scale);
    filter.SetScanDistance(20);
    filter.SetSoftRange(7);
    filter.SetDiffuse(0.5f);
    filter.SetAmbient(0.125f);
    filter.SetMaxTextures(9);
    TMemoryStream binary;
    WriteComponentToStream(binary, &filter);
    binary.SetPosition(0);
    TGLShadowHDS read(nullptr);
    ReadComponentFromStream(binary, &read);
    EXPECT_EQ(read.LightVector()->AsAffineVector(), AffineVectorMake(2, 1, -3));
    EXPECT_EQ(read.Scale()->AsAffineVector(), AffineVectorMake(4, 5, 0.5f));
    EXPECT_EQ(read.ScanDistance(), 20);
    EXPECT_EQ(read.SoftRange(), 7u);
    EXPECT_EQ(read.Diffuse(), 0.5f);
    EXPECT_EQ(read.Ambient(), 0.125f);
    EXPECT_EQ(read.MaxTextures(), 9);
}

// A 2 × 2-tile terrain with a wall, drawn by the terrain renderer with the shadow filter's materials, looked down
// on from the side the light comes from.
TEST(ShadowHDSFrames, TheTerrainRendererDrawsTheShadowMaps)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    owner->SetName("World");
    auto* scene = new TGLStage(owner.get());
    auto* camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
    camera->SetDepthOfView(300);
    camera->SetFocalLength(30);
    camera->Position()->SetPoint(16, -14, 40);
    camera->PointTo(PointMake(16, 16, 0), VectorMake(0, 0, 1));
    auto* viewer = new TGLMemoryViewer(owner.get());
    viewer->SetWidth(128);
    viewer->SetHeight(128);
    viewer->Buffer()->SetBackgroundColor(clBlack);
    viewer->Buffer()->SetLighting(false);
    viewer->Buffer()->SetFaceCulling(false);
    viewer->SetCamera(camera);
    auto* source = new TFunctionSource(owner.get());
    source->limit = 32;
    // A wall ten units high on world columns 14 and 15, rows 6 … 25.
    source->height = [](int32_t x, int32_t y) {
        return static_cast<int16_t>((x == 14 || x == 15) && y >= 6 && y <= 25 ? 1280 : 0);
    };
    auto* library = new TGLMaterialLibrary(owner.get());
    auto* shadow = new TGLShadowHDS(owner.get());
    shadow->SetHeightDataSource(source);
    shadow->SetShadowmapLibrary(library);
    auto* terrain = new TGLTerrainRenderer(owner.get());
    scene->Objects()->AddChild(terrain);
    terrain->SetTileSize(16);
    terrain->SetHeightDataSource(shadow);
    terrain->SetMaterialLibrary(library);

    viewer->Render();
    TGLContext* context = viewer->Buffer()->RenderingContext();
    context->Activate();
    test::TRGBAImage image = test::ReadFramebuffer(128, 128);
    context->Deactivate();
    EXPECT_TRUE(test::MatchesGolden(image, (test::SourceFolder(__FILE__) / "fixtures" / "shadow_wall.png").string()));
    EXPECT_GE(library->Materials()->Count(), 4);
    // The maps' values reach the frame, within the texture format's precision and the linear magnification: most
    // of the ground is lit flat ground (199), and the wall's faces and shadow are dark grey.
    int lit = 0;
    int dark = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const uint8_t* p = image.Pixel(x, y);
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
            lit += std::abs(p[0] - 199) <= 2 ? 1 : 0;
            dark += p[0] > 0 && p[0] < 100 ? 1 : 0;
        }
    EXPECT_GT(lit, 10000);
    EXPECT_GT(dark, 100);
    terrain->SetHeightDataSource(nullptr);
    shadow->SetHeightDataSource(nullptr);
}

} // namespace
} // namespace vx
