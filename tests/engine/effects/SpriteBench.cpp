// 100,000 point-light sprites drawn by their manager in one frame (inner colour, and fading fans), beside a plain
// GL loop drawing the same textured quads with the same state and the six-sided polygon manager; a 512 × 512
// Perlin sprite beside a plain loop of the same noise arithmetic; and 10,000 mask picks beside a plain loop over
// arrays of the three pictures.
#include "engine/base/GLContext.h"
#include "engine/base/GLState.h"
#include "engine/base/VectorGeometryQuaternion.h"
#include "engine/effects/GLEParticleMasksManager.h"
#include "engine/effects/GLParticleFX.h"
#include "engine/effects/GLPerlinPFX.h"
#include "engine/effects/PerlinNoise.h"
#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLTexture.h"
#include "rtl/System.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace vx {
namespace {

// Times the sprite, Perlin and mask code against hand-written loops doing comparable work, with
// equal item counts so that the rates of a pair compare directly. The drawing benchmarks first
// create a TContextBed, because GL calls need a current context, then scatter particles with Fill
// and repeat DrawFrame; the noise and pick benchmarks work in memory without one. RandSeed is
// global and is set before positions or picks are drawn, which makes runs repeatable. Managers are
// declared after the bed, so they are destroyed while its context is still active.
constexpr int kSprites = 100000;

class TContextBed {
public:
    TContextBed()
    {
        context_.reset(GLContextManager->CreateContext());
        context_->SetDepthBits(24);
        context_->CreateMemoryContext(0, 128, 128, 1);
        context_->Activate();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Twenty units across 128 pixels make 6.4 pixels a unit. A sprite of size 0.05 has sides
        // of about 0.07 units, less than half a pixel, so little of the work is filling pixels.
        glOrtho(-10, 10, -10, 10, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    }
    // The body runs before context_ is destroyed, so the context is deactivated first and deleted
    // afterwards.
    ~TContextBed() { context_->Deactivate(); }

private:
    std::unique_ptr<TGLContext> context_;
};

void Fill(TGLParticleFXManager& manager)
{
    // The fixed seed gives every benchmark that calls Fill the same cloud. Positions fall in -9 to
    // 9, inside the ±10 view, and the braces evaluate left to right, so x is drawn before y.
    RandSeed = 12345;
    for (int i = 0; i < kSprites; ++i)
        manager.CreateParticle()->Position = {float(Random() * 18 - 9), float(Random() * 18 - 9), 0};
}

// One frame of a manager's particles as the renderer draws them, without the sort.
void DrawFrame(TGLParticleFXManager& manager, TRenderContextInfo& rci)
{
    manager.InitializeRendering(rci);
    manager.BeginParticles(rci);
    TGLParticleList* list = manager.Particles();
    for (int i = 0; i < list->ItemCount(); ++i)
        manager.RenderParticle(rci, list->Items(i));
    manager.EndParticles(rci);
    manager.FinalizeRendering(rci);
    // GL may queue commands and return early; waiting here makes the timed frame include the
    // drawing itself.
    glFinish();
}

void SpriteFrame(benchmark::State& state, TSpriteColorMode mode)
{
    TContextBed bed;
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    rci.cameraDirection = {0, 0, -1, 0};
    TGLPointLightPFXManager manager(nullptr);
    manager.SetColorMode(mode);
    manager.ParticleSize = 0.05f;
    Fill(manager);
    // An untimed first frame builds the texture, so the loop measures drawing alone.
    DrawFrame(manager, rci);
    for (auto _ : state)
        DrawFrame(manager, rci);
    state.SetItemsProcessed(state.iterations() * kSprites);
}

void BM_PointLightSpritesInner(benchmark::State& state)
{
    SpriteFrame(state, scmInner);
}
BENCHMARK(BM_PointLightSpritesInner)->Unit(benchmark::kMillisecond);

void BM_PointLightSpritesFade(benchmark::State& state)
{
    // Fading needs a triangle fan of six vertices per particle, with its own glBegin and glEnd:
    // 600,000 vertices a frame where the inner mode sends 400,000 in one batch.
    SpriteFrame(state, scmFade);
}
BENCHMARK(BM_PointLightSpritesFade)->Unit(benchmark::kMillisecond);

// The same quads by hand: the texture bound once, one batch, a colour and four textured corners per particle.
void BM_PlainGLTexturedQuads(benchmark::State& state)
{
    TContextBed bed;
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    TGLPointLightPFXManager manager(nullptr);
    manager.ParticleSize = 0.05f;
    Fill(manager);
    DrawFrame(manager, rci); // builds the same texture
    // Copying the positions out keeps the manager's list access out of the timed loop.
    std::vector<TAffineVector> positions;
    for (int i = 0; i < kSprites; ++i)
        positions.push_back(manager.Particles()->Items(i)->Position);
    // The particle size is the distance from centre to corner, so half a side is 0.05 × √½ ≈
    // 0.035.
    const float a = 0.05f * std::sqrt(0.5f);
    const TAffineVector corners[4] = {{a, a, 0}, {-a, a, 0}, {-a, -a, 0}, {a, -a, 0}};
    const float texCoords[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    const float colour[4] = {1, 1, 0, 1};
    for (auto _ : state) {
        // Binding and setting the environment must come before glBegin, as neither call is allowed
        // inside a batch.
        glBindTexture(GL_TEXTURE_2D, manager.TexHandle()->Handle());
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBegin(GL_QUADS);
        for (const TAffineVector& p : positions) {
            glColor4fv(colour);
            for (int c = 0; c < 4; ++c) {
                const TAffineVector v{corners[c][0] + p[0], corners[c][1] + p[1], corners[c][2] + p[2]};
                glTexCoord2fv(texCoords[c]);
                glVertex3fv(v.data());
            }
        }
        glEnd();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_PlainGLTexturedQuads)->Unit(benchmark::kMillisecond);

void BM_SixSidedPolygonManager(benchmark::State& state)
{
    TContextBed bed;
    // TContextBed switches texturing on for the sprites; the polygons are drawn without it.
    glDisable(GL_TEXTURE_2D);
    TRenderContextInfo rci;
    rci.cameraDirection = {0, 0, -1, 0};
    TGLPolygonPFXManager manager(nullptr);
    manager.ParticleSize = 0.05f;
    Fill(manager);
    for (auto _ : state)
        DrawFrame(manager, rci);
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_SixSidedPolygonManager)->Unit(benchmark::kMillisecond);

void BM_PerlinSprite512(benchmark::State& state)
{
    TGLPerlinPFXManager manager(nullptr);
    manager.SetSpritesPerTexture(sptOne);
    // The size is a power of two: 2^9 = 512 texels a side, which the item count below relies on.
    manager.SetTexMapSize(9);
    TGLBitmap32 bmp;
    int32_t format = 0;
    for (auto _ : state) {
        manager.PaintSprite(&bmp, format);
        benchmark::DoNotOptimize(bmp.Data());
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_PerlinSprite512)->Unit(benchmark::kMillisecond);

// The same puff written plainly: the noise of the same tables inline, into a byte array.
void BM_PlainNoiseLoop512(benchmark::State& state)
{
    std::vector<uint8_t> bytes(512 * 512 * 4);
    for (auto _ : state) {
        // The tables are built inside the timed loop, so their cost counts in each iteration.
        const TPerlin3DNoise noise(0);
        const auto& p = noise.Permutations();
        const auto& g = noise.Gradients();
        auto dot = [&](int ix, int iy, float fx, float fy) {
            // The gradient is found by hashing z, then y, then x through the permutation table.
            // The slice is z = 0, hence p[0] and no third term in the product; & 255 wraps
            // indices, negative ones too, into the table.
            const TAffineVector& v = g[size_t(p[size_t((ix + p[size_t((iy + p[0]) & 255)]) & 255)])];
            return v[0] * fx + v[1] * fy;
        };
        // Smoothstep: 0 gives 0, 0.5 gives 0.5 and 1 gives 1, with zero slope at both ends, so
        // neighbouring lattice cells join without visible creases.
        auto ease = [](float t) { return t * t * (3 - 2 * t); };
        // k scales pixels so that the half width of 256 becomes 1. ns is 5/256 ≈ 0.0195 lattice
        // cells a pixel, so the picture spans ten cells.
        const float k = 1.0f / 256, ns = 100 * 0.05f * k;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x) {
                uint8_t* out = &bytes[size_t(y * 512 + x) * 4];
                // Sampling at pixel centres keeps the puff symmetric: x = 255 and x = 256 give
                // -0.5/256 and +0.5/256.
                const float rx = (x + 0.5f - 256) * k, ry = (y + 0.5f - 256) * k;
                const float f = rx * rx + ry * ry;
                // Pixels on or beyond the unit circle are transparent and skip the noise; the
                // corner pixel has f ≈ 1.99.
                if (f >= 1) {
                    out[0] = out[1] = out[2] = out[3] = 0;
                    continue;
                }
                const float nx = x * ns, ny = y * ns;
                const int ix = int(std::floor(nx)), iy = int(std::floor(ny));
                const float fx = nx - ix, fy = ny - iy, sx = ease(fx), sy = ease(fy);
                const float a0 = dot(ix, iy, fx, fy), a1 = dot(ix + 1, iy, fx - 1, fy);
                const float b0 = dot(ix, iy + 1, fx, fy - 1), b1 = dot(ix + 1, iy + 1, fx - 1, fy - 1);
                const float a = a0 + (a1 - a0) * sx, b = b0 + (b1 - b0) * sx;
                // Noise of 0 becomes 0.75, or byte 191, and anything above 0.5 passes 1, which is
                // why the colour is clamped before the cast.
                const float v = (a + (b - a) * sy) * 0.5f + 0.75f;
                // Opacity falls linearly with the distance: halfway out it is 0.5, or byte 127.
                // Since f is below 1 here, alpha stays within 0 to 1 and needs no clamp.
                const float alpha = 1 - std::sqrt(f);
                out[0] = out[1] = out[2] = uint8_t(std::clamp(int(v * 255), 0, 255));
                out[3] = uint8_t(int(alpha * 255));
            }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_PlainNoiseLoop512)->Unit(benchmark::kMillisecond);

constexpr int kPicks = 10000;

// Three full 64 × 64 white pictures in a library, as the mask tests build them.
struct TMaskBed {
    TComponent owner{nullptr};
    // The library and the manager belong to owner, which frees them, so owner has to be declared
    // before them.
    TGLMaterialLibrary* library = new TGLMaterialLibrary(&owner);
    TGLEParticleMasksManager* manager = new TGLEParticleMasksManager(&owner);
    TMaskBed()
    {
        TBitmap bmp;
        bmp.SetPixelFormat(pf24bit);
        bmp.SetSize(64, 64);
        bmp.Canvas()->Brush()->SetColor(clWhite);
        bmp.Canvas()->FillRect(TRect{0, 0, 64, 64});
        for (const char* name : {"x", "y", "z"})
            library->AddTextureMaterial(name, &bmp);
        TGLEParticleMask* mask = manager->ParticleMasks()->Add();
        mask->SetName("Box");
        mask->SetMaterialLibrary(library);
        mask->SetXMask("x");
        mask->SetYMask("y");
        mask->SetZMask("z");
        // The ten-degree pitch and the scale of 2 below must match the turn and the factor in
        // BM_PlainPickLoop, or the two would no longer do the same work.
        mask->Pitch(10);
        mask->Scale()->SetPoint(2, 2, 2);
    }
};

void BM_MaskPicks(benchmark::State& state)
{
    TMaskBed bed;
    RandSeed = 1;
    for (auto _ : state)
        for (int i = 0; i < kPicks; ++i)
            benchmark::DoNotOptimize(bed.manager->CreateParticlePositionFromMask("Box"));
    state.SetItemsProcessed(state.iterations() * kPicks);
}
BENCHMARK(BM_MaskPicks)->Unit(benchmark::kMicrosecond);

// The same picks over plain colour arrays: three draws, three look-ups, the cube, the turn and the placement.
void BM_PlainPickLoop(benchmark::State& state)
{
    const std::vector<TColor> picture(64 * 64, clWhite);
    RandSeed = 1;
    for (auto _ : state)
        for (int i = 0; i < kPicks; ++i) {
            int x, y, z;
            // A pick stands only if its projections on all three planes hit white. The picture is
            // white throughout, so the first draw is accepted and the look-ups are still paid for.
            do {
                x = Random(63);
                y = Random(63);
                z = Random(63);
            } while (picture[size_t(y * 64 + z)] != clWhite || picture[size_t(z * 64 + x)] != clWhite ||
                     picture[size_t(y * 64 + x)] != clWhite);
            // Maps a pixel to a cube centred on the origin: 32 gives 0, 0 gives 0.5 and 62, the
            // highest draw, gives about -0.47.
            TAffineVector v{(32.0f - x) / 64, (32.0f - y) / 64, (32.0f - z) / 64};
            v = VectorRotateAroundX(v, float(10 * std::numbers::pi / 180));
            // The turns by zero change nothing but keep the cost of three rotations in the loop.
            v = VectorRotateAroundY(v, 0);
            v = VectorRotateAroundZ(v, 0);
            benchmark::DoNotOptimize(TAffineVector{v[0] * 2, v[1] * 2, v[2] * 2});
        }
    state.SetItemsProcessed(state.iterations() * kPicks);
}
BENCHMARK(BM_PlainPickLoop)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
