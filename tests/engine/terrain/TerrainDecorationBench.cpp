// The Perlin tile and the bump and shadow maps, each beside a peer doing the same work in the same run:
// - one 129 × 129 Perlin tile of 6 octaves, beside a plain pass that hashes every lattice value of those octaves
//   once (the hashing any generator of them has to do);
// - the normal map and the shadow map of a 257-sample tile, beside a plain pass that computes InterpolatedHeight
//   and NormalAtNode once per texel: the physical limit of either map.
#include "engine/terrain/GLBumpmapHDS.h"
#include "engine/terrain/GLPerlin.h"
#include "engine/terrain/GLShadowHDS.h"

#include "TerrainSources.h"
#include "engine/base/VectorGeometry.h"
#include "engine/scene/GLGraphics.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace vx {
namespace {

void BM_PerlinTile129(benchmark::State& state)
{
    for (auto _ : state) {
        TGL2DPerlin perlin(nullptr);
        perlin.Width = perlin.Height = 129;
        perlin.XStart = 256;
        perlin.YStart = 512;
        perlin.SetPersistence(0.4);
        perlin.SetNumber_Of_Octaves(6);
        perlin.Generate();
        THeightData target(nullptr, 0, 0, 129, hdtSmallInt);
        perlin.SetHeightData(&target);
        benchmark::DoNotOptimize(target.SmallIntData()[64]);
    }
    state.SetItemsProcessed(state.iterations() * 129 * 129);
}
BENCHMARK(BM_PerlinTile129)->Unit(benchmark::kMicrosecond);

void BM_PerlinLatticeHashPeer(benchmark::State& state)
{
    for (auto _ : state) {
        double sum = 0;
        for (int32_t s = 32; s >= 1; s /= 2) {
            const int32_t w = (129 + s - 1) / s + 3;
            for (int32_t r = 0; r < w; ++r)
                for (int32_t c = 0; c < w; ++c)
                    sum += Perlin_Random1(c + r * 789507);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 129 * 129);
}
BENCHMARK(BM_PerlinLatticeHashPeer)->Unit(benchmark::kMicrosecond);

struct TTile257 {
    TComponent owner{nullptr};
    test::TFunctionSource* source = new test::TFunctionSource(&owner);
    TGLShadowHDS* shadow = new TGLShadowHDS(&owner);
    TGLBumpmapHDS* bump = new TGLBumpmapHDS(&owner);
    THeightData* tile = nullptr;

    TTile257()
    {
        source->height = [](int32_t x, int32_t y) {
            return static_cast<int16_t>(std::lround(1500 * std::sin(x * 0.013) * std::cos(y * 0.009)));
        };
        tile = source->GetData(0, 0, 257, hdtSmallInt);
        shadow->SetHeightDataSource(source);
        bump->SetHeightDataSource(source);
    }
    ~TTile257()
    {
        shadow->SetHeightDataSource(nullptr);
        bump->SetHeightDataSource(nullptr);
    }
};

void BM_NormalMap257(benchmark::State& state)
{
    TTile257 t;
    TGLBitmap32 map;
    for (auto _ : state) {
        t.bump->GenerateNormalMap(t.tile, &map, 0.01f);
        benchmark::DoNotOptimize(map.Data());
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_NormalMap257)->Unit(benchmark::kMicrosecond);

void BM_ShadowMap257(benchmark::State& state)
{
    TTile257 t;
    TGLBitmap32 map;
    for (auto _ : state) {
        t.shadow->GenerateShadowMap(t.tile, &map, 1);
        benchmark::DoNotOptimize(map.Data());
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_ShadowMap257)->Unit(benchmark::kMicrosecond);

void BM_HeightAndNormalPerTexelPeer(benchmark::State& state)
{
    TTile257 t;
    TGLBitmap32 map;
    map.SetWidth(256);
    map.SetHeight(256);
    const TAffineVector scale = AffineVectorMake(256, 256, 1);
    for (auto _ : state) {
        for (int32_t y = 0; y < 256; ++y) {
            TGLPixel32* row = map.ScanLine(255 - y);
            for (int32_t x = 0; x < 256; ++x) {
                const float h = t.tile->InterpolatedHeight(static_cast<float>(x), static_cast<float>(y));
                const TAffineVector n = t.tile->NormalAtNode(x, y, scale);
                const auto v = static_cast<uint8_t>(static_cast<int32_t>(n[2] * 255 + h) & 255);
                row[x] = TGLPixel32{v, v, v, 255};
            }
        }
        benchmark::DoNotOptimize(map.Data());
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_HeightAndNormalPerTexelPeer)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
