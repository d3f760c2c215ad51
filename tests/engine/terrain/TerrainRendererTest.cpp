// The terrain renderer: its setters, cache keys, height and ray queries and stored form without drawing, and frames
// on the Mesa fixture: goldens of each drawing style, culling by bounds, holes for tiles not ready, failures inside a
// frame, the triangle budget and the occlusion tests.
#include "engine/terrain/GLTerrainRenderer.h"

#include "TerrainSources.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "rtl/ClassesStreams.h"
#include "support/GLFixture.h"
#include "support/Goldens.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

using test::TFunctionSource;

// The factor 128 cancels the division by 128 that turns a stored height into a world height, so
// the surface is 3·sin(x/5)·cos(y/7) + 0.1·x. Over the 64 samples of the frame fixture that stays
// below 128 · 9.4, about 1203, well inside int16_t.
int16_t Hills(int32_t x, int32_t y)
{
    return int16_t(std::lround(128 * (3 * std::sin(x / 5.0) * std::cos(y / 7.0) + 0.1 * x)));
}

// ---- Without drawing ----

TEST(TerrainRenderer, SettersNormaliseTheirValues)
{
    TGLTerrainRenderer terrain(nullptr);
    EXPECT_EQ(terrain.TileSize(), 16);
    EXPECT_EQ(terrain.TilesPerTexture(), 1);
    EXPECT_EQ(terrain.QualityDistance(), 0);
    EXPECT_EQ(terrain.QualityStyle(), hrsFullGeometry);
    EXPECT_EQ(terrain.MaxCLODTriangles(), 65536);
    EXPECT_EQ(terrain.CLODPrecision(), 100);
    EXPECT_EQ(terrain.OcclusionFrameSkip(), 0);
    EXPECT_EQ(terrain.OcclusionTesselate(), totTesselateIfVisible);
    EXPECT_EQ(terrain.TileManagement(),
              (TTileManagementFlags{tmClearUsedFlags, tmMarkUsedTiles, tmReleaseUnusedTiles, tmAllocateNewTiles}));
    EXPECT_TRUE(terrain.ObjectStyle().Contains(osDirectDraw));
    struct TCase {
        int32_t value, tileSize;
    };
    // The setter rounds up to the next power of two and keeps the result between 8 and 4096: 20
    // becomes 32 and 65 becomes 128, a power such as 64 stays, -3 rises to 8, and 4097 would round
    // to 8192 but is held at 4096.
    for (const TCase& c : {TCase{20, 32}, TCase{5, 8}, TCase{1000000000, 4096}, TCase{4097, 4096}, TCase{8, 8},
                           TCase{7, 8}, TCase{-3, 8}, TCase{64, 64}, TCase{65, 128}}) {
        terrain.SetTileSize(c.value);
        EXPECT_EQ(terrain.TileSize(), c.tileSize) << c.value;
    }
    for (const auto& [value, precision] : std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {-7, 1}, {30, 30}}) {
        terrain.SetCLODPrecision(value);
        EXPECT_EQ(terrain.CLODPrecision(), precision) << value;
    }
    terrain.SetOcclusionFrameSkip(-2);
    EXPECT_EQ(terrain.OcclusionFrameSkip(), 0);
    // The budget sizes the frame's store and lists: a stored or scripted value beyond 2^24 is refused.
    terrain.SetMaxCLODTriangles(1 << 24);
    // The limit itself is accepted and one more throws. The getter afterwards shows that a refused
    // value leaves the earlier budget in place.
    EXPECT_THROW(terrain.SetMaxCLODTriangles((1 << 24) + 1), Exception);
    EXPECT_EQ(terrain.MaxCLODTriangles(), 1 << 24);
}

// Only the low byte of the sum survives, so different corners may share a key: (1, 0), (256, 0),
// (65536, 0) and (0, 512) all give 1. For (-1, 0) the low bytes are 255 + 255 + 255 = 765, less
// 512 is 253. For (0, -16) they are 224 + 255 + 255 = 734, less 512 is 222.
TEST(TerrainRenderer, TileKeysMixBothCornerCoordinatesIn32BitArithmetic)
{
    struct TCase {
        int32_t x, y;
        uint32_t key;
    };
    // (x + x shr 8 + x shr 16 + 2y + y shr 9 + y shr 17) and 255, shifts logical: -1 is 0xFFFFFFFF.
    for (const TCase& c :
         {TCase{0, 0, 0}, TCase{1, 0, 1}, TCase{0, 1, 2}, TCase{256, 0, 1}, TCase{65536, 0, 1}, TCase{0, 512, 1},
          TCase{0, 131072, 1}, TCase{-1, 0, 253}, TCase{16, 16, 48}, TCase{0, -16, 222}})
        EXPECT_EQ(TGLTerrainRenderer::RendererTileKey(c.x, c.y), c.key) << c.x << ", " << c.y;
}

// Height and ray queries need no viewer or GL context, only a renderer attached to a source. Both
// objects are created under the fixture's component, so the tests delete neither.
class TerrainQueries : public testing::Test {
protected:
    TerrainQueries() : owner(nullptr)
    {
        source = new TFunctionSource(&owner);
        terrain = new TGLTerrainRenderer(&owner);
        terrain->SetHeightDataSource(source);
    }

    TComponent owner;
    TFunctionSource* source;
    TGLTerrainRenderer* terrain;
};

TEST_F(TerrainQueries, InterpolatedHeightIsTheSourceHeightOver128TimesTheZScale)
{
    // A plane makes the expected value independent of how a cell is split for interpolation, since
    // any linear scheme gives back the plane between the samples.
    source->height = [](int32_t x, int32_t y) { return int16_t(10 * x + 3 * y); };
    terrain->Position()->SetPoint(100, 50, 0);
    // Position and scale both differ from the identity, so the result is right only if the query
    // is first taken into local space and the height is then multiplied by the Z scale: 2 · 41 /
    // 128 = 0.640625.
    terrain->Scale()->SetVector(1, 1, 2);
    // Local (3.5, 2): 35 + 6 = 41 on the plane the samples describe.
    EXPECT_FLOAT_EQ(terrain->InterpolatedHeight(TAffineVector{103.5f, 52, 7}), 2 * 41.0f / 128);
    EXPECT_FLOAT_EQ(terrain->InterpolatedHeight(PointMake(103.5f, 52, 7)), 2 * 41.0f / 128);
    // Without a source the query answers 0 instead of failing.
    terrain->SetHeightDataSource(nullptr);
    EXPECT_EQ(terrain->InterpolatedHeight(TAffineVector{103.5f, 52, 7}), 0);
}

TEST_F(TerrainQueries, RaysMeetFlatAndSlopedSurfacesFromAboveAndBelow)
{
    struct TCase {
        const char* name;
        std::function<int16_t(int32_t, int32_t)> height;
        // The surface z = a·x + c and its upward normal.
        float a, c;
        TVector start, direction;
        bool hit;
    };
    // Divided by 128, 640 is a height of 5 and 64·x is 0.5·x, which are the c and a given in the
    // cases below. The slope fits int16_t up to x = 511, far beyond where these rays land.
    const auto flat = [](int32_t, int32_t) { return int16_t{640}; };
    const auto sloped = [](int32_t x, int32_t) { return int16_t(64 * x); };
    const std::vector<TCase> cases{
        {"flat from above", flat, 0, 5, PointMake(2.3f, 3.1f, 20), VectorMake(0, 0, -1), true},
        {"flat slanted", flat, 0, 5, PointMake(2.3f, 3.1f, 20), VectorMake(0.3f, 0.2f, -1), true},
        {"flat pointing away", flat, 0, 5, PointMake(2.3f, 3.1f, 20), VectorMake(0.1f, 0, 1), false},
        {"flat from below", flat, 0, 5, PointMake(2.3f, 3.1f, -10), VectorMake(0, 0, 1), true},
        {"sloped from above", sloped, 0.5f, 0, PointMake(4.2f, 3, 20), VectorMake(0, 0, -1), true},
        {"sloped slanted", sloped, 0.5f, 0, PointMake(4.2f, 3, 20), VectorMake(0.4f, -0.3f, -1), true},
        {"sloped from below", sloped, 0.5f, 0, PointMake(4.2f, 3, -10), VectorMake(0, 0, 1), true},
        {"sloped below pointing away", sloped, 0.5f, 0, PointMake(4.2f, 3, -10), VectorMake(0, 0, -1), false},
    };
    for (const TCase& c : cases) {
        // The source is detached while its height function is swapped, because tiles already
        // filled from the previous case's surface could otherwise answer for this one.
        terrain->SetHeightDataSource(nullptr);
        source->height = c.height;
        terrain->SetHeightDataSource(source);
        TVector point{};
        TVector normal{};
        ASSERT_EQ(terrain->RayCastIntersect(c.start, c.direction, &point, &normal), c.hit) << c.name;
        // A miss promises nothing about point and normal, so the remaining checks apply to hits
        // only.
        if (!c.hit)
            continue;
        EXPECT_NEAR(point[2], c.a * point[0] + c.c, 0.1f) << c.name;
        // The point lies on the ray.
        const TAffineVector d = VectorNormalize(TAffineVector{c.direction[0], c.direction[1], c.direction[2]});
        // The distance t is solved from Z alone, then X and Y are checked against it; this needs a
        // direction with a Z part, which each case has. For "sloped slanted", 20 - s = 0.5 · (4.2
        // + 0.4·s) in units of the unnormalised direction gives s ≈ 14.9, a hit near x = 10.2, z =
        // 5.1.
        const float t = (point[2] - c.start[2]) / d[2];
        EXPECT_NEAR(point[0], c.start[0] + t * d[0], 0.1f) << c.name;
        EXPECT_NEAR(point[1], c.start[1] + t * d[1], 0.1f) << c.name;
        // The plane z = a·x + c has the unit normal (-a, 0, 1) / √(a² + 1), about (-0.447, 0,
        // 0.894) for a = 0.5. The same upward normal is expected when the ray comes from below.
        const float n = std::sqrt(c.a * c.a + 1);
        EXPECT_NEAR(normal[0], -c.a / n, 0.01f) << c.name;
        EXPECT_NEAR(normal[1], 0, 0.01f) << c.name;
        EXPECT_NEAR(normal[2], 1 / n, 0.01f) << c.name;
    }
    terrain->SetHeightDataSource(nullptr);
    EXPECT_FALSE(terrain->RayCastIntersect(PointMake(0, 0, 10), VectorMake(0, 0, -1)));
}

// ---- Frames ----

// A 128 × 128 memory viewer over a 4 × 4-tile source of hills, looking down on it at an angle; tiles alternate two
// library materials.
class TerrainFrames : public testing::Test {
protected:
    TerrainFrames()
    {
        owner = std::make_unique<TComponent>(nullptr);
        // These component names are part of the stored form: the round-trip test expects
        // references written as World.Hills and World.Lib and looks the renderer up as Terrain.
        owner->SetName("World");
        scene = new TGLStage(owner.get());
        scene->SetName("Scene");
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->SetDepthOfView(300);
        camera->SetFocalLength(30);
        camera->Position()->SetPoint(32, -40, 60);
        camera->PointTo(PointMake(32, 30, 0), VectorMake(0, 0, 1));
        viewer = new TGLMemoryViewer(owner.get());
        viewer->SetWidth(128);
        viewer->SetHeight(128);
        viewer->Buffer()->SetBackgroundColor(clBlack);
        // With lighting off a pixel takes its material's plain colour, which lets the tests count
        // pixels by exact bytes. With culling off the winding of a triangle cannot remove it.
        viewer->Buffer()->SetLighting(false);
        viewer->Buffer()->SetFaceCulling(false);
        viewer->SetCamera(camera);
        source = new TFunctionSource(owner.get());
        source->SetName("Hills");
        source->height = Hills;
        // Data ends at 64, so tiles of 16 give 4 × 4 tiles with data. The renderer keeps its
        // default tile size, also 16; the camera reaches further, so it asks for tiles without
        // data too.
        source->limit = 64;
        source->tileSize = 16;
        source->materials = {"Sand", "Grass"};
        library = new TGLMaterialLibrary(owner.get());
        library->SetName("Lib");
        AddColour("Sand", {1, 0.8f, 0.3f, 1});
        AddColour("Grass", {0.2f, 0.7f, 0.2f, 1});
        terrain = new TGLTerrainRenderer(owner.get());
        scene->Objects()->AddChild(terrain);
        terrain->SetName("Terrain");
        terrain->SetHeightDataSource(source);
        terrain->SetMaterialLibrary(library);
        events.frames = this;
        terrain->OnPatchPostRender = MakeMethod<&TEvents::PatchesDrawn>(&events);
        terrain->OnMaxCLODTrianglesReached = MakeMethod<&TEvents::BudgetReached>(&events);
    }

    void AddColour(const std::string& name, const TColorVector& colour)
    {
        TGLLibMaterial* m = library->Materials()->Add();
        m->SetName(name);
        m->Material()->FrontProperties()->Diffuse()->SetColor(colour);
        // Both faces get the same colour because culling is off, and a triangle seen from behind
        // must look no different.
        m->Material()->BackProperties()->Diffuse()->SetColor(colour);
    }
    // Polygon mode is set for each face separately, so both are switched; otherwise triangles
    // facing away would still be filled.
    void LineMode()
    {
        for (int i = 0; i < library->Materials()->Count(); ++i) {
            library->Materials()->Items(i)->Material()->FrontProperties()->SetPolygonMode(pmLines);
            library->Materials()->Items(i)->Material()->BackProperties()->SetPolygonMode(pmLines);
        }
    }

    // Handlers are bound to a TObject, which the fixture is not, so this nested object receives
    // the renderer's events and passes them on through its back pointer.
    struct TEvents : TObject {
        TerrainFrames* frames = nullptr;
        void PatchesDrawn(const TRenderContextInfo&, TList* patches)
        {
            frames->drawn.clear();
            for (int i = 0; i < patches->Count(); ++i)
                frames->drawn.push_back(static_cast<TGLROAMPatch*>(patches->Items(i)));
        }
        void BudgetReached(const TRenderContextInfo&) { ++frames->budgetReached; }
    };

    // Clears the patch list first, so a frame that reports no patches leaves it empty instead of
    // showing the previous frame's. The context must be active while the framebuffer is read; if
    // Render throws, the exception leaves before that point.
    test::TRGBAImage Frame()
    {
        drawn.clear();
        viewer->Render();
        TGLContext* context = viewer->Buffer()->RenderingContext();
        context->Activate();
        test::TRGBAImage image = test::ReadFramebuffer(128, 128);
        context->Deactivate();
        return image;
    }
    // A depth of 1 means only the base matrix is on the stack; anything higher after a frame is a
    // glPushMatrix without its glPopMatrix.
    int ModelViewDepth()
    {
        TGLContext* context = viewer->Buffer()->RenderingContext();
        context->Activate();
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        context->Deactivate();
        return depth;
    }
    static std::string Golden(const std::string& name)
    {
        return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
    }
    static bool IsBackground(test::TRGBAImage& image, int x, int y)
    {
        // Exact black marks the background. This works because neither library colour is black.
        const uint8_t* p = image.Pixel(x, y);
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    }
    static int ForegroundPixels(test::TRGBAImage& image)
    {
        int n = 0;
        for (int y = 0; y < image.Height; ++y)
            for (int x = 0; x < image.Width; ++x)
                n += IsBackground(image, x, y) ? 0 : 1;
        return n;
    }
    int HighResDrawn() const
    {
        int n = 0;
        for (TGLROAMPatch* patch : drawn)
            n += patch->HighRes() ? 1 : 0;
        return n;
    }

    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
    TFunctionSource* source = nullptr;
    TGLMaterialLibrary* library = nullptr;
    TGLTerrainRenderer* terrain = nullptr;
    // Borrowed pointers to the patches of the latest frame. They go with their tiles when the
    // precision or the source changes, so tests read them before such a change or after the next
    // Frame.
    std::vector<TGLROAMPatch*> drawn;
    int budgetReached = 0;
    TEvents events;
};

TEST_F(TerrainFrames, RoamPatchesFilledWithTheirTilesMaterials)
{
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("terrain_roam")));
    EXPECT_EQ(drawn.size(), 16u) << "the 4 × 4 tiles that have data";
    EXPECT_EQ(HighResDrawn(), 0) << "QualityDistance 0 draws no tile at full resolution";
    EXPECT_EQ(terrain->LastTriangleCount(), 68);
    int sand = 0;
    int grass = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const uint8_t* p = image.Pixel(x, y);
            // The colours times 255: Sand is 255, 204, 76.5 and Grass 51, 178.5, 51. The halves
            // are expected to come out as 76 and 178.
            sand += p[0] == 255 && p[1] == 204 && p[2] == 76 ? 1 : 0;
            grass += p[0] == 51 && p[1] == 178 && p[2] == 51 ? 1 : 0;
        }
    EXPECT_GT(sand, 1000);
    EXPECT_GT(grass, 1000);
    EXPECT_EQ(sand + grass, ForegroundPixels(image)) << "every drawn pixel has one of the two materials";
    // Frames repeat themselves with the same patches; the cache holds the tiles of the reach, those without data
    // too.
    std::set<int32_t> ids;
    // IDs are kept instead of pointers, since a new patch could be allocated at an old address.
    // They must be collected now because the next Frame replaces the list.
    for (TGLROAMPatch* patch : drawn)
        ids.insert(patch->ID());
    EXPECT_EQ(Frame().Pixels, image.Pixels);
    for (TGLROAMPatch* patch : drawn)
        EXPECT_EQ(ids.count(patch->ID()), 1u) << "patch " << patch->ID() << " is new";
    EXPECT_GE(terrain->HashedTileCount(), 16);
    EXPECT_EQ(ModelViewDepth(), 1);
}

TEST_F(TerrainFrames, LineModeShowsTheTessellationOfEachPrecision)
{
    LineMode();
    test::TRGBAImage coarse = Frame();
    const int32_t coarseCount = terrain->LastTriangleCount();
    EXPECT_TRUE(test::MatchesGolden(coarse, Golden("terrain_lines_100")));
    // The precision goes into the variance each patch was built with, so the change empties the
    // tile cache at once, before another frame is drawn.
    terrain->SetCLODPrecision(10);
    EXPECT_EQ(terrain->HashedTileCount(), 0) << "the patches go with their tiles";
    test::TRGBAImage fine = Frame();
    EXPECT_TRUE(test::MatchesGolden(fine, Golden("terrain_lines_10")));
    EXPECT_NE(fine.Pixels, coarse.Pixels);
    EXPECT_EQ(coarseCount, 68);
    EXPECT_EQ(terrain->LastTriangleCount(), 272);
    EXPECT_GT(terrain->LastTriangleCount(), coarseCount) << "errors scaled by a tenth instead of a hundredth";
}

TEST_F(TerrainFrames, FullGeometryAndTessellatedFullResolution)
{
    // 1000 lies beyond the camera's depth of view of 300, so all 16 tiles count as near and are
    // drawn at full resolution. The count expected below, 542 a tile, is above the 2 · 16 · 16 =
    // 512 triangles of the plain grid.
    terrain->SetQualityDistance(1000);
    test::TRGBAImage full = Frame();
    EXPECT_TRUE(test::MatchesGolden(full, Golden("terrain_full")));
    ASSERT_EQ(drawn.size(), 16u);
    EXPECT_EQ(HighResDrawn(), 16);
    // Each tile one strip of 17 × 17 samples: 574 indices less 2 × 16.
    EXPECT_EQ(terrain->LastTriangleCount(), 16 * 542);
    terrain->SetQualityStyle(hrsTesselated);
    // The display lists stay until the patches go.
    EXPECT_EQ(Frame().Pixels, full.Pixels);
    // Changing the style alone kept the old patches. Changing the precision discards them, so the
    // next frame builds new ones in the tessellated style: still 16 at high resolution, but 3012
    // triangles instead of 8672.
    terrain->SetCLODPrecision(50);
    test::TRGBAImage tessellated = Frame();
    EXPECT_TRUE(test::MatchesGolden(tessellated, Golden("terrain_tessellated")));
    EXPECT_EQ(HighResDrawn(), 16);
    EXPECT_EQ(terrain->LastTriangleCount(), 3012);
}

TEST_F(TerrainFrames, OcclusionTestsSpreadOverFramesAndThenDrawAsWithout)
{
    test::TRGBAImage plain = Frame();
    terrain->SetOcclusionFrameSkip(2);
    // Two frames, as many as the skip, let the staggered counters run down; their pixels are not
    // compared. The two frames after them must match the picture drawn without occlusion tests.
    for (int frame = 0; frame < 2; ++frame)
        Frame();
    EXPECT_EQ(Frame().Pixels, plain.Pixels);
    EXPECT_EQ(Frame().Pixels, plain.Pixels);
    EXPECT_EQ(terrain->LastTriangleCount(), 68);
    for (TGLROAMPatch* patch : drawn)
        EXPECT_EQ(patch->OcclusionSkip(), 2);
}

TEST_F(TerrainFrames, BoundsNarrowedToOneTileDrawOnePatchAndDisjointBoundsNothing)
{
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    // Holds pointers to the test's variables, so new bounds take effect in the next frame without
    // binding the event again.
    struct TBounds : TObject {
        float *l, *t, *r, *b;
        int calls = 0;
        void Get(float& al, float& at, float& ar, float& ab)
        {
            ++calls;
            al = *l;
            at = *t;
            ar = *r;
            ab = *b;
        }
    } bounds;
    bounds.l = &left;
    bounds.t = &top;
    bounds.r = &right;
    bounds.b = &bottom;
    terrain->OnGetTerrainBounds = MakeMethod<&TBounds::Get>(&bounds);
    // l and b snap to the centre of their tile, t and r to the centre of the tile before theirs: one column
    // (x centre 24) and one row between the centres 24 and 40.
    left = 17;
    // Tracing the numbers: left 17 lies in tile 16 to 32, centre 24; right 40 lies in tile 32 to
    // 48, and the tile before it also has centre 24. Bottom 17 gives 24 and top 56 gives 40. The
    // row centred at 40 is not drawn, which leaves the tile at (16, 16).
    right = 40;
    bottom = 17;
    top = 56;
    test::TRGBAImage one = Frame();
    EXPECT_EQ(bounds.calls, 1);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]->HeightData()->XLeft(), 16);
    EXPECT_EQ(drawn[0]->HeightData()->YTop(), 16);
    EXPECT_GT(ForegroundPixels(one), 100);
    // Entirely outside the reach.
    left = 5000;
    // Left stays below right and bottom below top, so the rectangle itself is not empty; nothing
    // is drawn because it does not meet the camera's reach.
    right = 6000;
    bottom = 5000;
    top = 6000;
    test::TRGBAImage none = Frame();
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(ForegroundPixels(none), 0);
}

TEST_F(TerrainFrames, TilesStillQueuedLeaveHolesAndAreDrawnOnceReady)
{
    // With a loader thread the tiles are filled outside the frame, so the first frame finds none
    // ready and must draw holes instead of waiting.
    source->SetMaxThreads(1);
    test::TRGBAImage first = Frame();
    EXPECT_TRUE(drawn.empty()) << "every tile was queued behind the frame's lock";
    EXPECT_EQ(ForegroundPixels(first), 0);
    // One loader thread fills the 16 tiles; the wait ends as soon as they are ready, and is long enough for a
    // machine loaded by other work.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The pool is shared with the loader thread and is read only under its lock. An empty pool
    // counts as not ready, and hdsNone counts as finished because tiles outside the source have no
    // data to wait for.
    auto allReady = [&] {
        TList* pool = source->Data()->LockList();
        bool ready = pool->Count() > 0;
        for (int i = 0; i < pool->Count(); ++i) {
            auto* tile = static_cast<THeightData*>(pool->Items(i));
            ready = ready && tile != nullptr && (tile->DataState() == hdsReady || tile->DataState() == hdsNone);
        }
        source->Data()->UnlockList();
        return ready;
    };
    while (!allReady() && std::chrono::steady_clock::now() < until) {
        // Runs calls that other threads have queued for the main thread; a loader waiting for one
        // would make no progress while this loop only slept.
        CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Checked again so that a timeout fails here and not later as a confusing image difference.
    ASSERT_TRUE(allReady());
    test::TRGBAImage second = Frame();
    EXPECT_EQ(drawn.size(), 16u);
    source->SetMaxThreads(0);
    EXPECT_EQ(second.Pixels, Frame().Pixels);
    EXPECT_TRUE(test::MatchesGolden(second, Golden("terrain_roam")));
}

TEST_F(TerrainFrames, ASourceRaisingInsideTheFrameLeavesThePoolUnlockedAndTheStackBalanced)
{
    Frame();
    EXPECT_EQ(ModelViewDepth(), 1);
    terrain->SetHeightDataSource(nullptr);
    // The flag is set while the source is detached, so the next frame must fill tiles afresh and
    // meets the failure inside its drawing code.
    source->failOnFill = true;
    terrain->SetHeightDataSource(source);
    bool raised = false;
    try {
        Frame();
    } catch (const Exception& e) {
        raised = true;
        EXPECT_EQ(std::string(e.Message()), "source failed");
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(ModelViewDepth(), 1);
    // Another thread takes the lock at once.
    std::future<void> other = std::async(std::launch::async, [this] {
        source->Data()->LockList();
        source->Data()->UnlockList();
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    source->failOnFill = false;
    terrain->SetHeightDataSource(nullptr);
    terrain->SetHeightDataSource(source);
    EXPECT_TRUE(test::MatchesGolden(Frame(), Golden("terrain_roam")));
}

TEST_F(TerrainFrames, ATriangleBudgetReachedIsReportedOnceAFrameAndEveryPatchStillDrawn)
{
    test::TRGBAImage unlimited = Frame();
    EXPECT_EQ(budgetReached, 0);
    // The scene needs 68 triangles, as the first frame test shows, so a budget of 64 is just too
    // small. The event fires once in each limited frame, and the picture stays the same.
    terrain->SetMaxCLODTriangles(64);
    test::TRGBAImage limited = Frame();
    EXPECT_EQ(budgetReached, 1);
    EXPECT_EQ(Frame().Pixels, limited.Pixels);
    EXPECT_EQ(budgetReached, 2);
    EXPECT_EQ(limited.Pixels, unlimited.Pixels) << "the store grows past the budget";
    ASSERT_EQ(drawn.size(), 16u);
    for (TGLROAMPatch* patch : drawn)
        EXPECT_GE(patch->TriangleCount(), 2);
    const int32_t count = terrain->LastTriangleCount();
    // Zero and negative budgets are accepted too and still draw the whole terrain with the same
    // triangle count.
    terrain->SetMaxCLODTriangles(0);
    test::TRGBAImage zero = Frame();
    terrain->SetMaxCLODTriangles(-5);
    test::TRGBAImage negative = Frame();
    EXPECT_EQ(negative.Pixels, zero.Pixels);
    EXPECT_EQ(negative.Pixels, unlimited.Pixels);
    EXPECT_EQ(terrain->LastTriangleCount(), count);
    EXPECT_EQ(TriangleStoreCapacity() > 0, true);
}

TEST_F(TerrainFrames, PatchesMapTexturesOverTheWorldOrByTheTilesOwnScaleAndOffset)
{
    terrain->SetTilesPerTexture(2);
    // Two tiles of 16 units share a texture, so one unit covers 1/32 of it. The second texture
    // axis is flipped: the tile at (16, 48) gets the offset (0.5, 1 - 1.5) = (0.5, -0.5).
    const float f = 1.0f / 32;
    Frame();
    ASSERT_EQ(drawn.size(), 16u);
    for (TGLROAMPatch* patch : drawn) {
        const float x = float(patch->HeightData()->XLeft());
        const float y = float(patch->HeightData()->YTop());
        EXPECT_EQ(patch->TextureScale(), (TAffineVector{f, -f, f}));
        EXPECT_EQ(patch->TextureOffset(), (TAffineVector{f * x, 1 - f * y, 0}));
        // Placed at its tile's centre, the observer relative to it.
        EXPECT_EQ(patch->VertexOffset(), (TAffineVector{x + 8, y + 8, 0}));
    }
    terrain->SetHeightDataSource(nullptr);
    // Set between detaching and attaching, so the tiles are made again with their own mapping.
    // Their scale then multiplies the world factor f, while the offset is the same for all patches
    // wherever they lie.
    source->localTextureMapping = true;
    terrain->SetHeightDataSource(source);
    Frame();
    ASSERT_EQ(drawn.size(), 16u);
    for (TGLROAMPatch* patch : drawn) {
        EXPECT_EQ(patch->TextureScale(), (TAffineVector{f * 2, -f * 3, f}));
        EXPECT_EQ(patch->TextureOffset(), (TAffineVector{0.25f, 1.5f, 0}));
    }
}

TEST_F(TerrainFrames, PrecisionChangesRebuildThePatches)
{
    Frame();
    ASSERT_FALSE(drawn.empty());
    // IDs rise as patches are created, so any ID above the old maximum proves that the patch was
    // built after the change.
    int32_t lastId = 0;
    for (TGLROAMPatch* patch : drawn)
        lastId = std::max(lastId, patch->ID());
    terrain->SetCLODPrecision(0);
    EXPECT_EQ(terrain->CLODPrecision(), 1);
    EXPECT_EQ(terrain->HashedTileCount(), 0);
    Frame();
    ASSERT_EQ(drawn.size(), 16u);
    for (TGLROAMPatch* patch : drawn)
        EXPECT_GT(patch->ID(), lastId) << "new patches";
}

TEST_F(TerrainFrames, ARendererRoundTripsItsPropertiesAndReferences)
{
    // Each value differs from the default checked in the setters test, so a property lost in
    // storing or loading would show up as its default.
    terrain->SetTileSize(32);
    terrain->SetTilesPerTexture(2.5f);
    terrain->SetQualityDistance(40);
    terrain->SetQualityStyle(hrsTesselated);
    terrain->SetMaxCLODTriangles(1000);
    terrain->SetCLODPrecision(20);
    terrain->SetOcclusionFrameSkip(3);
    terrain->SetOcclusionTesselate(totTesselateAlways);
    TMemoryStream binary;
    scene->SaveToStream(binary);
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    // The length is passed explicitly because the stream's memory carries no promise of a
    // terminating zero.
    const std::string stored(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
    // One unbroken piece of text checks order, indentation and line ends as well as values. The
    // float 40 is written as 4E1.
    EXPECT_THAT(stored, testing::HasSubstr("    HeightDataSource = World.Hills\r\n"
                                           "    TileSize = 32\r\n"
                                           "    TilesPerTexture = 2.5\r\n"
                                           "    MaterialLibrary = World.Lib\r\n"
                                           "    QualityDistance = 4E1\r\n"
                                           "    QualityStyle = hrsTesselated\r\n"
                                           "    MaxCLODTriangles = 1000\r\n"
                                           "    CLODPrecision = 20\r\n"
                                           "    OcclusionFrameSkip = 3\r\n"
                                           "    OcclusionTesselate = totTesselateAlways\r\n"));
    EXPECT_THAT(stored, testing::Not(testing::HasSubstr("OnPatchPostRender")));

    // A second component named World holds a new source and library under the same names, so a
    // reference resolved by name must end up at these copies and not at the fixture's objects.
    TComponent elsewhere(nullptr);
    elsewhere.SetName("World");
    auto* copySource = new TFunctionSource(&elsewhere);
    copySource->SetName("Hills");
    auto* copyLibrary = new TGLMaterialLibrary(&elsewhere);
    copyLibrary->SetName("Lib");
    RegisterFindGlobalComponentProc(
        [&](const std::string& name) -> TComponent* { return SameIdent(name, "World") ? &elsewhere : nullptr; },
        &elsewhere);
    binary.SetPosition(0);
    TComponent copyOwner(nullptr);
    auto* copy = new TGLStage(&copyOwner);
    copy->LoadFromStream(binary);
    // Settles references still open after loading. It has to run while the finder is registered,
    // and the finder is removed afterwards because it refers to a local variable.
    GlobalFixupReferences();
    UnregisterFindGlobalComponentProc(&elsewhere);
    auto* loaded = dynamic_cast<TGLTerrainRenderer*>(copy->FindSceneObject("Terrain"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->HeightDataSource(), copySource);
    EXPECT_EQ(loaded->MaterialLibrary(), copyLibrary);
    EXPECT_EQ(loaded->TileSize(), 32);
    EXPECT_EQ(loaded->TilesPerTexture(), 2.5f);
    EXPECT_EQ(loaded->QualityDistance(), 40);
    EXPECT_EQ(loaded->QualityStyle(), hrsTesselated);
    EXPECT_EQ(loaded->MaxCLODTriangles(), 1000);
    EXPECT_EQ(loaded->CLODPrecision(), 20);
    EXPECT_EQ(loaded->OcclusionFrameSkip(), 3);
    EXPECT_EQ(loaded->OcclusionTesselate(), totTesselateAlways);
    delete copy;

    // A stored budget too large for the frame's store is refused while loading.
    std::string huge = stored;
    // 23 is the length of the text being replaced. The new value is above 2^24 = 16777216, so the
    // setter's exception must come out of LoadFromStream.
    huge.replace(huge.find("MaxCLODTriangles = 1000"), 23, "MaxCLODTriangles = 99999999");
    TStringStream hugeText(huge);
    TMemoryStream hugeBinary;
    ObjectTextToBinary(hugeText, hugeBinary);
    hugeBinary.SetPosition(0);
    TComponent hugeOwner(nullptr);
    auto* hugeScene = new TGLStage(&hugeOwner);
    EXPECT_THROW(hugeScene->LoadFromStream(hugeBinary), Exception);
}

// ---- Occlusion counters ----

class ROAMOcclusion : public test::TGLFixture {};

TEST_F(ROAMOcclusion, PatchesSpreadTheirFirstTestsByIdOverTheSkip)
{
    if (!GL_ARB_occlusion_query && !GL_NV_occlusion_query)
        GTEST_SKIP() << "no occlusion queries";
    TComponent owner(nullptr);
    auto* source = new TFunctionSource(&owner);
    // One tile of 9 × 9 samples serves all three patches, since the counters depend on the patch
    // ID and the skip, not on the heights.
    THeightData* tile = source->GetData(0, 0, 9, hdtSmallInt);
    TAffineVectorList vertices;
    TIntegerList indices;
    TTexPointList texCoords;
    // A patch under a query draws at once from client arrays, so the vertex array must be enabled
    // before the loop.
    glEnableClientState(GL_VERTEX_ARRAY);
    ResetTriangleStore(64);
    std::vector<std::unique_ptr<TGLROAMPatch>> patches;
    for (int i = 0; i < 3; ++i) {
        patches.push_back(std::make_unique<TGLROAMPatch>());
        TGLROAMPatch& patch = *patches.back();
        patch.SetHeightData(tile);
        patch.ComputeVariance(1);
        patch.ResetTessellation();
        patch.SetOcclusionSkip(3);
        patch.Tesselate();
        // The first use sets the counter to -(ID mod 3) and passes; the counter falls by one and, at 0 or below,
        // takes the skip back with a new query.
        patch.RenderAccum(&vertices, &indices, &texCoords, 1 << 20);
        EXPECT_TRUE(patch.LastOcclusionTestPassed());
        // With r = ID mod 3 the counter goes from -r to -r - 1 and then gains the skip of 3,
        // ending at 2 - r: 2, 1 or 0.
        EXPECT_EQ(patch.OcclusionCounter(), 2 - patch.ID() % 3) << patch.ID();
        // The limit of 1 << 20 is far above what these small patches produce, so an empty list
        // does not come from reaching it.
        EXPECT_EQ(indices.Count(), 0) << "a patch under a query is drawn at once";
    }
    std::set<int32_t> residues;
    for (const auto& patch : patches)
        residues.insert(patch->ID() % 3);
    // Three patches created in a row cover all the remainders 0, 1 and 2, so their next tests fall
    // in different frames.
    EXPECT_EQ(residues.size(), 3u);
    glDisableClientState(GL_VERTEX_ARRAY);
    ResetTriangleStore(0);
    patches.clear();
}

} // namespace
} // namespace vx
