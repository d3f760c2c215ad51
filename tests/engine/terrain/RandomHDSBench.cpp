// Random landscapes, each beside a peer doing the same work in the same run:
// - the fractal of depth 10 (1025² samples), beside a pass that draws one Random per sample and stores it (the
//   limit of any generator that needs one draw a sample) and beside a plain diamond-square fill of a flat array;
// - the stages of a build at depth 8 with shadows and texture scale 2, the normals and the shadow march beside
//   plain loops over a flat array doing the same arithmetic;
// - an archipelago Update that generates one land tile of depth 5.
#include "engine/terrain/SGLRandomHDS.h"

#include "engine/scene/GLStage.h"
#include "rtl/System.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

constexpr int32_t cDepth = 10;

constexpr int32_t cEdge = (1 << cDepth) + 1;

void BM_FractalMiddlePointDepth10(benchmark::State& state)
{
    tMapOfSingle map(cEdge, std::vector<float>(cEdge));
    for (auto _ : state) {
        // The reset is the primer's work, not the fractal's.
        state.PauseTiming();
        PrimerNull(map);
        state.ResumeTiming();
        float minZ = 0;
        float maxZ = 0;
        FractalMiddlePointHDS(cDepth, 12345, 50, 0.4f, false, map, minZ, maxZ);
        benchmark::DoNotOptimize(map[512][512]);
    }
    state.SetItemsProcessed(state.iterations() * cEdge * cEdge);
}
BENCHMARK(BM_FractalMiddlePointDepth10)->Unit(benchmark::kMillisecond);

void BM_OneRandomPerSamplePeer(benchmark::State& state)
{
    tMapOfSingle map(cEdge, std::vector<float>(cEdge));
    for (auto _ : state) {
        RandSeed = 12345;
        for (auto& column : map)
            for (float& v : column)
                v = static_cast<float>(Random());
        benchmark::DoNotOptimize(map[512][512]);
    }
    state.SetItemsProcessed(state.iterations() * cEdge * cEdge);
}
BENCHMARK(BM_OneRandomPerSamplePeer)->Unit(benchmark::kMillisecond);

// Diamond-square written plainly: one flat array, every sample filled once, no marks and no ranges.
void BM_PlainDiamondSquarePeer(benchmark::State& state)
{
    const int32_t n = cEdge - 1;
    std::vector<float> z(static_cast<size_t>(cEdge) * cEdge);
    auto at = [&](int32_t a, int32_t b) -> float& { return z[static_cast<size_t>(a) * cEdge + b]; };
    for (auto _ : state) {
        uint32_t seed = 12345;
        auto draw = [&seed] {
            seed = seed * 134775813u + 1u;
            return seed * (1.0 / 4294967296.0);
        };
        double amp = 50 * 128.0;
        at(0, 0) = static_cast<float>(2 * draw() * amp - amp);
        at(0, n) = static_cast<float>(2 * draw() * amp - amp);
        at(n, 0) = static_cast<float>(2 * draw() * amp - amp);
        at(n, n) = static_cast<float>(2 * draw() * amp - amp);
        for (int32_t step = n; step > 1; step /= 2) {
            const int32_t half = step / 2;
            amp *= 0.4;
            for (int32_t a = half; a < n; a += step)
                for (int32_t b = half; b < n; b += step)
                    at(a, b) = static_cast<float>((at(a - half, b - half) + at(a - half, b + half) +
                                                   at(a + half, b - half) + at(a + half, b + half)) /
                                                      4 +
                                                  (2 * draw() * amp - amp) * 1.4);
            for (int32_t a = 0; a <= n; a += half)
                for (int32_t b = (a / half) % 2 == 0 ? half : 0; b <= n; b += step) {
                    float sum = 0;
                    int count = 0;
                    if (a >= half) {
                        sum += at(a - half, b);
                        ++count;
                    }
                    if (a + half <= n) {
                        sum += at(a + half, b);
                        ++count;
                    }
                    if (b >= half) {
                        sum += at(a, b - half);
                        ++count;
                    }
                    if (b + half <= n) {
                        sum += at(a, b + half);
                        ++count;
                    }
                    at(a, b) = static_cast<float>(sum / static_cast<float>(count) + (2 * draw() * amp - amp));
                }
        }
        benchmark::DoNotOptimize(z[z.size() / 2]);
    }
    state.SetItemsProcessed(state.iterations() * cEdge * cEdge);
}
BENCHMARK(BM_PlainDiamondSquarePeer)->Unit(benchmark::kMillisecond);

// A depth-8 source with a renderer and a library, its height field made once.
struct TBuild {
    TComponent owner{nullptr};
    TGLMaterialLibrary* library = new TGLMaterialLibrary(&owner);
    TGLTerrainRenderer* renderer = new TGLTerrainRenderer(&owner);
    TGLFractalHDS* source = new TGLFractalHDS(&owner);
    tMapOfSingle field;

    TBuild()
    {
        renderer->SetMaterialLibrary(library);
        source->SetTerrainRenderer(renderer);
        source->SetDepth(8);
        source->SetSeed(2024);
        source->SetShadows(true);
        source->SetTextureScale(2);
        source->ClearHeightField();
        source->BuildHeightField();
        field = source->HeightMap();
    }
};

TBuild& Build()
{
    static TBuild build;
    return build;
}

enum TStage { sHeightField, sRain, sLife, sNormals, sLightMap, sTexture, sWhole };

void BM_BuildLandscapeDepth8(benchmark::State& state)
{
    TBuild& b = Build();
    const auto stage = static_cast<TStage>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        b.source->HeightMap() = b.field;
        if (stage == sLightMap || stage == sTexture)
            b.source->BuildNormals();
        if (stage == sTexture)
            b.source->BuildLightMap();
        state.ResumeTiming();
        switch (stage) {
        case sHeightField:
            b.source->ClearHeightField();
            b.source->BuildHeightField();
            break;
        case sRain:
            b.source->DoErosionByRain();
            break;
        case sLife:
            b.source->DoErosionByLife();
            break;
        case sNormals:
            b.source->BuildNormals();
            break;
        case sLightMap:
            b.source->BuildLightMap();
            break;
        case sTexture:
            b.source->BuildTexture();
            break;
        case sWhole:
            b.source->BuildLandscape();
            break;
        }
        benchmark::DoNotOptimize(b.source->HeightMap()[1][1]);
    }
    state.SetItemsProcessed(state.iterations() * 257 * 257);
}
BENCHMARK(BM_BuildLandscapeDepth8)
    ->ArgName("stage")
    ->Arg(sHeightField)
    ->Arg(sRain)
    ->Arg(sLife)
    ->Arg(sNormals)
    ->Arg(sLightMap)
    ->Arg(sTexture)
    ->Arg(sWhole)
    ->Unit(benchmark::kMillisecond);

// The four normalised cross products of every cell, over a flat array with wrapped neighbours.
void BM_NormalsPlainPeer(benchmark::State& state)
{
    TBuild& b = Build();
    const int32_t n = 256;
    std::vector<float> h(257 * 257);
    for (int32_t x = 0; x <= n; ++x)
        for (int32_t z = 0; z <= n; ++z)
            h[x * 257 + z] = b.field[x][z];
    std::vector<float> normals(257 * 257 * 3);
    auto wrap = [n](int32_t v) { return (v + n) % n; };
    for (auto _ : state) {
        for (int32_t z = 0; z <= n; ++z)
            for (int32_t x = 0; x <= n; ++x) {
                const float c = h[x * 257 + z];
                const float e[4][3] = {{1, (h[wrap(x + 1) * 257 + z] - c) / 128, 0},
                                       {0, (h[x * 257 + wrap(z + 1)] - c) / 128, 0.0078125f},
                                       {-1, (h[wrap(x - 1) * 257 + z] - c) / 128, 0},
                                       {0, (h[x * 257 + wrap(z - 1)] - c) / 128, -0.0078125f}};
                float sum[3] = {0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    const float* a = e[(k + 1) % 4];
                    const float* d = e[k];
                    const float cr[3] = {a[1] * d[2] - a[2] * d[1], a[2] * d[0] - a[0] * d[2],
                                         a[0] * d[1] - a[1] * d[0]};
                    const float inv = 1 / std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]);
                    for (int i = 0; i < 3; ++i)
                        sum[i] += cr[i] * inv;
                }
                for (int i = 0; i < 3; ++i)
                    normals[(x * 257 + z) * 3 + i] = sum[i] * 0.25f;
            }
        benchmark::DoNotOptimize(normals[1000]);
    }
    state.SetItemsProcessed(state.iterations() * 257 * 257);
}
BENCHMARK(BM_NormalsPlainPeer)->Unit(benchmark::kMillisecond);

// The shadow march of every cell over a flat array: the same steps and the same two-triangle reads.
void BM_ShadowMarchPlainPeer(benchmark::State& state)
{
    TBuild& b = Build();
    const int32_t n = 256;
    std::vector<float> h(257 * 257);
    for (int32_t x = 0; x <= n; ++x)
        for (int32_t z = 0; z <= n; ++z)
            h[x * 257 + z] = b.field[x][z];
    std::vector<uint8_t> lit(257 * 257);
    // The light of the build, (1, 0, 1) normalised, times the renderer's scale (1, 1, 2).
    const float l[3] = {0.70710677f, 0, 1.4142135f};
    auto read = [&](int32_t x, int32_t z) { return h[((x % n + n) % n) * 257 + (z % n + n) % n]; };
    const int32_t reach = static_cast<int32_t>(std::lround(n * 1.4));
    for (auto _ : state) {
        for (int32_t j = 0; j <= n; ++j)
            for (int32_t i = 0; i <= n; ++i) {
                uint8_t value = 1;
                const float py = h[i * 257 + j];
                for (int32_t g = 2; g <= reach; ++g) {
                    const auto qx = static_cast<int32_t>(std::nearbyint(i + g * l[0]));
                    const auto qz = static_cast<int32_t>(std::nearbyint(j + g * l[2]));
                    // The lower-left triangle of a whole-numbered point.
                    const float h1 = read(qx, qz + 1);
                    const float h2 = read(qx + 1, qz + 1);
                    const float h3 = read(qx, qz);
                    if (h1 + (h2 - h1) * 0 + (h3 - h1) * 1 > py + g * l[1]) {
                        value = 0;
                        break;
                    }
                }
                lit[i * 257 + j] = value;
            }
        benchmark::DoNotOptimize(lit[1000]);
    }
    state.SetItemsProcessed(state.iterations() * 257 * 257);
}
BENCHMARK(BM_ShadowMarchPlainPeer)->Unit(benchmark::kMillisecond);

// One Update that has one land tile of depth 5 to make: the camera moves ten tiles along x each time.
void BM_ArchipelagoUpdateOneTile(benchmark::State& state)
{
    TComponent owner(nullptr);
    auto* library = new TGLMaterialLibrary(&owner);
    auto* renderer = new TGLTerrainRenderer(&owner);
    renderer->SetMaterialLibrary(library);
    auto* camera = new TGLCamera(&owner);
    auto* archipelago = new TGLFractalArchipelago(&owner);
    archipelago->SetTerrainRenderer(renderer);
    archipelago->SetCamera(camera);
    archipelago->SetDepth(5);
    archipelago->SetAmplitudeMin(20);
    archipelago->SetAmplitudeMax(60);
    archipelago->SetRoughnessMin(0.3f);
    archipelago->SetRoughnessMax(0.5f);
    archipelago->SetGenerationRadius(1);
    archipelago->SetLandTileDensity(1);
    int32_t tile = 0;
    for (auto _ : state) {
        tile += 10;
        camera->Position()->SetX(-static_cast<float>(tile * 32 + 16));
        archipelago->Update();
    }
    state.SetItemsProcessed(state.iterations() * 33 * 33);
}
BENCHMARK(BM_ArchipelagoUpdateOneTile)->Unit(benchmark::kMillisecond);

// The same land tile built straight by the island generator on a new slave tile, without the landscape's search,
// capacity rule, naming and list: what Update adds is the difference.
void BM_IslandTileBuiltDirectlyPeer(benchmark::State& state)
{
    TComponent owner(nullptr);
    auto* library = new TGLMaterialLibrary(&owner);
    auto* renderer = new TGLTerrainRenderer(&owner);
    renderer->SetMaterialLibrary(library);
    auto* archipelago = new TGLFractalArchipelago(&owner);
    archipelago->SetTerrainRenderer(renderer);
    archipelago->SetDepth(5);
    archipelago->SetAmplitudeMin(20);
    archipelago->SetAmplitudeMax(60);
    archipelago->SetRoughnessMin(0.3f);
    archipelago->SetRoughnessMax(0.5f);
    int32_t tile = 0;
    for (auto _ : state) {
        tile += 10;
        TGLCustomRandomHDS* land = TGLCustomRandomHDS::CreateAsSlave<TGLFractalHDS>(archipelago);
        land->SetCyclic(false);
        land->SetTerrainRenderer(renderer);
        land->SetName("Peer_" + std::to_string(tile % 20));
        archipelago->FractalIslandGenerator(tile, 0, archipelago->TileSeed(tile, 0), land);
        delete land;
    }
    state.SetItemsProcessed(state.iterations() * 33 * 33);
}
BENCHMARK(BM_IslandTileBuiltDirectlyPeer)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
