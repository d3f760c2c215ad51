// The z-buffer shadows on synthetic depth: the main view and the light's view are two 64 × 64 memory viewers with
// the same camera, so a world point shows at the same pixel and depth in both, and what the light's depth holds
// there decides the shadow. Also the texture sizes, the options for empty and unseen pixels, the depth fade, the
// optimised walks against the full one, and freed viewers.
#include "engine/objects/ObjectsScene.h"
#include "engine/window/GLzBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace vx {
namespace {

using test::TObjectsScene;

class TCountingZShadows : public TGLZShadows {
    VX_CLASS(TCountingZShadows, TGLZShadows)
public:
    explicit TCountingZShadows(TComponent* AOwner) : TGLZShadows(AOwner) {}
    std::uint8_t CalcShadowPixel(int x, int y) override
    {
        ++Calls;
        return TGLZShadows::CalcShadowPixel(x, y);
    }
    int Calls = 0;
};

constexpr int kSize = 64;

class TZShadowScene : public TObjectsScene {
public:
    TZShadowScene()
    {
        lightCamera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        lightCamera->Position()->SetPoint(0, 0, 10);
        lightCamera->Direction()->SetVector(0, 0, -1);
        lightCamera->SetFocalLength(10);
        light = new TGLMemoryViewer(owner.get());
        light->SetWidth(kSize);
        light->SetHeight(kSize);
        light->SetCamera(lightCamera);
        Frame();
        light->Render();
        shadows = new TCountingZShadows(owner.get());
        shadows->SetWidth(kSize);
        shadows->SetHeight(kSize);
        shadows->Color()->SetColor(TColorVector{0, 0, 0, 0.5f});
        auto viewerZ = std::make_unique<TGLzBuffer>();
        viewerZ->LinkToViewer(viewer);
        auto casterZ = std::make_unique<TGLzBuffer>();
        casterZ->LinkToViewer(light);
        shadows->SetViewerZBuffer(std::move(viewerZ));
        shadows->SetCasterZBuffer(std::move(casterZ));
        Fill(0.99f, 0.99f);
    }
    // Every pixel of the main view at depth seen, of the light's view at depth lit.
    void Fill(float seen, float lit)
    {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                shadows->ViewerZBuffer()->DataIdx()[static_cast<size_t>(y)][x] = seen;
                shadows->CasterZBuffer()->DataIdx()[static_cast<size_t>(y)][x] = lit;
            }
    }
    // The light's view finds an occluder left of column edge.
    void Edge(int edge)
    {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < edge; ++x)
                shadows->CasterZBuffer()->DataIdx()[static_cast<size_t>(y)][x] = 0.9f;
    }
    std::uint8_t Alpha(int x, int y)
    {
        shadows->CalcShadowTexture();
        return shadows->GetShadowAlpha(x, y);
    }

    TGLCamera* lightCamera = nullptr;
    TGLMemoryViewer* light = nullptr;
    TCountingZShadows* shadows = nullptr;
};

TEST(ZShadows, CreationValuesAndTextureSizes)
{
    TComponent owner(nullptr);
    auto* shadows = new TGLZShadows(&owner);
    EXPECT_EQ(shadows->TextureWidth(), 64);
    EXPECT_EQ(shadows->TextureHeight(), 64);
    EXPECT_EQ(shadows->Tolerance, 0.015f);
    EXPECT_TRUE(shadows->ObjectStyle().Contains(osDirectDraw));
    EXPECT_TRUE(shadows->ObjectStyle().Contains(osNoVisibilityCulling));
    shadows->SetWidth(300);
    shadows->SetHeight(200);
    EXPECT_EQ(shadows->TextureWidth(), 512);
    EXPECT_EQ(shadows->TextureHeight(), 256);
    shadows->SetWidth(1);
    EXPECT_EQ(shadows->TextureWidth(), 2);
    shadows->SetWidth(256);
    EXPECT_EQ(shadows->TextureWidth(), 256);
    EXPECT_TRUE(shadows->CastShadow()); // no caster
    shadows->SetViewer(nullptr);
    EXPECT_EQ(shadows->Width(), 256);
    // Stored sizes size the alpha block: one too large is refused before the block is touched.
    shadows->SetHeight(200);
    for (const int size : {1 << 30, (1 << 30) + 1, 1048576})
        EXPECT_THROW(shadows->SetWidth(size), EZBufferException) << size;
    EXPECT_THROW(shadows->SetHeight(1 << 30), EZBufferException);
    EXPECT_EQ(shadows->Width(), 256);
    EXPECT_EQ(shadows->TextureWidth(), 256);
    EXPECT_EQ(shadows->Height(), 200);
    EXPECT_EQ(shadows->TextureHeight(), 256);
    shadows->SetWidth(524288); // 2^19 × 256 texels is within the bound, 2^20 × 256 one beyond it
    EXPECT_EQ(shadows->TextureWidth(), 524288);
}

TEST(ZShadows, TheLightsDepthDecidesTheShadow)
{
    TZShadowScene s;
    s.Edge(30);
    EXPECT_EQ(s.Alpha(10, 32), 128);
    EXPECT_EQ(s.Alpha(50, 32), 0);
}

TEST(ZShadows, EmptyAndUnseenPixelsFollowTheirOptions)
{
    for (bool sky : {false, true}) {
        TZShadowScene s;
        s.Fill(1, 1);
        s.shadows->SkyShadow = sky;
        EXPECT_EQ(s.Alpha(20, 20), sky ? 128 : 0);
    }
    for (bool frust : {false, true}) {
        TZShadowScene s;
        // The light looks away: the main view's points lie outside its view.
        s.lightCamera->Position()->SetPoint(40, 0, 10);
        s.light->Render();
        s.shadows->CasterZBuffer()->LinkToViewer(s.light);
        s.Fill(0.99f, 0.5f);
        s.shadows->FrustShadow = frust;
        EXPECT_EQ(s.Alpha(32, 32), frust ? 128 : 0);
    }
}

TEST(ZShadows, DepthFadeDarkensLitPixelsFromLightDepthNineTenths)
{
    struct TCase {
        float depth;
        int alpha;
    };
    for (const TCase& c : {TCase{0.95f, 64}, TCase{0.9f, 0}, TCase{0.8f, 0}}) {
        SCOPED_TRACE(c.depth);
        TZShadowScene s;
        s.Fill(c.depth, 1);
        s.shadows->DepthFade = true;
        EXPECT_NEAR(s.Alpha(32, 32), c.alpha, 1);
        s.shadows->DepthFade = false;
        EXPECT_EQ(s.Alpha(32, 32), 0);
    }
}

TEST(ZShadows, OptimisedWalksMatchTheFullOneAwayFromTheEdge)
{
    TZShadowScene s;
    s.Edge(30);
    s.shadows->Optimise = opNone;
    s.shadows->CalcShadowTexture();
    const int full = s.shadows->Calls;
    EXPECT_EQ(full, kSize * kSize);
    std::vector<std::uint8_t> reference;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            reference.push_back(s.shadows->GetShadowAlpha(x, y));
    for (TOptimise mode : {op4in1, op9in1, op16in1}) {
        SCOPED_TRACE(int(mode));
        // A map left from another walk must not show through.
        s.shadows->SetWidth(kSize);
        s.shadows->Calls = 0;
        s.shadows->Optimise = mode;
        s.shadows->CalcShadowTexture();
        EXPECT_LT(s.shadows->Calls, full);
        int differences = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                if (std::abs(x - 30) <= 4)
                    continue;
                // The texture's bottom row and the last column are copied from their neighbours.
                if (mode == op16in1 && (y == kSize - 1 || x == kSize - 1))
                    continue;
                if (s.shadows->GetShadowAlpha(x, y) != reference[static_cast<size_t>(y * kSize + x)])
                    ++differences;
            }
        EXPECT_EQ(differences, 0);
    }
}

TEST(ZShadows, SoftSamplingAtTheLastColumnStaysInItsRow)
{
    TZShadowScene s;
    s.Edge(30);
    s.shadows->SetSoft(true);
    // Past the end of its row the right neighbour of the last column would be the next row's first sample, which
    // the occluder covers.
    EXPECT_EQ(s.Alpha(kSize - 1, 32), 0);
    EXPECT_EQ(s.Alpha(10, 32), 128);
}

// The depth copies follow their viewer's camera: after the caster changes camera its copy converts as one
// linked afresh does, and the old camera may go.
TEST(ZShadows, TheCastersDepthCopyFollowsANewCamera)
{
    TZShadowScene s;
    s.shadows->SetCaster(s.light);
    auto* camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(s.scene->Cameras());
    camera->Position()->SetPoint(0, 0, 20);
    camera->Direction()->SetVector(0, 0, -1);
    camera->SetFocalLength(20);
    s.light->SetCamera(camera);
    EXPECT_FALSE(s.shadows->CastShadow());
    TGLzBuffer fresh;
    fresh.LinkToViewer(s.light);
    const TAffineVector point{0.5f, 0.25f, 5};
    float x = 0, y = 0, z = 0, freshX = 0, freshY = 0, freshZ = 0;
    ASSERT_TRUE(fresh.WorldToPixelZ(point, freshX, freshY, freshZ));
    ASSERT_TRUE(s.shadows->CasterZBuffer()->WorldToPixelZ(point, x, y, z));
    EXPECT_EQ(x, freshX);
    EXPECT_EQ(y, freshY);
    EXPECT_EQ(z, freshZ);
    delete s.lightCamera; // no longer the caster's: the next cast must not reach it (ASan)
    EXPECT_FALSE(s.shadows->CastShadow());
}

TEST(ZShadows, FreedViewersAreCleared)
{
    TZShadowScene s;
    s.shadows->SetCaster(s.light);
    ASSERT_EQ(s.shadows->Caster(), s.light);
    delete s.light;
    EXPECT_EQ(s.shadows->Caster(), nullptr);
    EXPECT_EQ(s.shadows->CasterZBuffer(), nullptr);
    EXPECT_TRUE(s.shadows->CastShadow());
}

} // namespace
} // namespace vx
