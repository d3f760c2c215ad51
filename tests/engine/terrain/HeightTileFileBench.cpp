// The height-tile file's decoding and compression of a 1024 × 1024 field of 64 × 64 tiles, and the pool's look-ups
// among 10,000 tiles, each beside a peer doing the same work: decoding beside a plain copy of the same raw samples
// tile by tile (the physical limit), compression beside zlib's fastest level on the same samples, look-ups beside a
// hash map of the same corners.
#include "engine/terrain/GLHeightData.h"
#include "engine/terrain/HeightTileFile.h"

#include "support/TempFolder.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace vx {
namespace {

// kField has to stay a multiple of kTile: the loops step by kTile up to kField and copy whole
// tiles, so a remainder would make the last tile of a row or column read past the field. 1024 / 64
// gives 16 × 16 = 256 tiles.
constexpr int32_t kField = 1024;
constexpr int32_t kTile = 64;
constexpr int64_t kSamples = int64_t{kField} * kField;

// Rolling hills with a sea at DefaultZ 0 and a few cliffs: deltas, runs and raw rows all occur.
const std::vector<int16_t>& Field()
{
    // Built once, on the first call, and shared from then on; the benchmarks call Field() before
    // their timed loops, directly or through TileSamples and FieldFile, so the sines are not
    // measured.
    static const std::vector<int16_t> field = [] {
        std::vector<int16_t> f(static_cast<size_t>(kSamples));
        for (int32_t y = 0; y < kField; ++y)
            for (int32_t x = 0; x < kField; ++x) {
                // The terms reach at most 900 + 300 + 800 = 2000, well inside int16_t. The 800
                // step changes on blocks of 97 × 89 samples, which do not line up with the 64 × 64
                // tiles, so cliffs fall inside tiles as well as at their edges. At (0, 0) both
                // sines are 0 and the height is 800.
                const double h = 900 * std::sin(x * 0.011) * std::cos(y * 0.007) + 300 * std::sin((x + y) * 0.05) +
                                 ((x / 97 + y / 89) % 5 == 0 ? 800 : 0);
                f[static_cast<size_t>(y) * kField + static_cast<size_t>(x)] =
                    h < 0 ? int16_t{0} : static_cast<int16_t>(std::lround(h));
            }
        return f;
    }();
    return field;
}

// The corner must leave kTile samples to the right and below. Each row is one copy of 128 bytes,
// because a tile's row is contiguous in the field while its rows lie kField samples apart.
std::vector<int16_t> TileSamples(int32_t left, int32_t top)
{
    std::vector<int16_t> tile(kTile * kTile);
    for (int32_t y = 0; y < kTile; ++y)
        std::memcpy(&tile[static_cast<size_t>(y) * kTile],
                    &Field()[static_cast<size_t>(top + y) * kField + static_cast<size_t>(left)], kTile * 2);
    return tile;
}

// The field written once as a file.
const std::string& FieldFile()
{
    // Static like the name, so the folder object lives until the program ends; a local one would
    // be destroyed on return, while callers still have to open the file.
    static TTempFolder folder("vx-htf-bench");
    static const std::string name = [] {
        const std::string file = (folder.Path() / "field.htf").string();
        // The writer is local to the lambda, so its destructor has run before any caller receives
        // the name and opens the file.
        THeightTileFile htf(file, kField, kField, kTile);
        for (int32_t top = 0; top < kField; top += kTile)
            for (int32_t left = 0; left < kField; left += kTile)
                htf.CompressTile(left, top, kTile, kTile, TileSamples(left, top));
        return file;
    }();
    return name;
}

void BM_HtfGetTile(benchmark::State& state)
{
    // The first FieldFile() call writes the file, here, ahead of the timed loop. Only the look-ups
    // and decoding are timed.
    THeightTileFile htf(FieldFile());
    for (auto _ : state) {
        // Each call asks for another corner than the call before it, so a tile just decoded cannot
        // serve the next one. The result is dereferenced unchecked because FieldFile wrote a tile
        // at each of these corners.
        for (int32_t top = 0; top < kField; top += kTile)
            for (int32_t left = 0; left < kField; left += kTile)
                benchmark::DoNotOptimize(htf.GetTile(left, top)->data.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_HtfGetTile)->Unit(benchmark::kMillisecond);

void BM_PlainTileCopy(benchmark::State& state)
{
    const std::vector<int16_t>& field = Field();
    // One buffer serves every tile, so no allocation is timed.
    std::vector<int16_t> tile(kTile * kTile);
    for (auto _ : state) {
        for (int32_t top = 0; top < kField; top += kTile)
            for (int32_t left = 0; left < kField; left += kTile) {
                for (int32_t y = 0; y < kTile; ++y)
                    std::memcpy(&tile[static_cast<size_t>(y) * kTile],
                                &field[static_cast<size_t>(top + y) * kField + static_cast<size_t>(left)], kTile * 2);
                benchmark::DoNotOptimize(tile.data());
                // Makes the compiler treat the buffer as read after each tile; otherwise it could
                // drop copies that the next tile overwrites.
                benchmark::ClobberMemory();
            }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_PlainTileCopy)->Unit(benchmark::kMillisecond);

void BM_HtfCompressTile(benchmark::State& state)
{
    // The tiles are cut out beforehand, in the order the timed loop counts them with i, so that
    // gathering samples is not charged to compression.
    std::vector<std::vector<int16_t>> tiles;
    for (int32_t top = 0; top < kField; top += kTile)
        for (int32_t left = 0; left < kField; left += kTile)
            tiles.push_back(TileSamples(left, top));
    TTempFolder folder("vx-htf-bench");
    // Declared after the folder and therefore destroyed before it, when the loop is over: whatever
    // the writer does on closing is not timed.
    THeightTileFile htf((folder.Path() / "written.htf").string(), kField, kField, kTile);
    for (auto _ : state) {
        size_t i = 0;
        for (int32_t top = 0; top < kField; top += kTile)
            for (int32_t left = 0; left < kField; left += kTile)
                htf.CompressTile(left, top, kTile, kTile, tiles[i++]);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
// Every pass hands the same writer the same 256 corners again, so the fixed count bounds the work
// on one file to 30 × 256 = 7,680 tiles.
BENCHMARK(BM_HtfCompressTile)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ZlibFastestTile(benchmark::State& state)
{
    std::vector<std::vector<int16_t>> tiles;
    for (int32_t top = 0; top < kField; top += kTile)
        for (int32_t left = 0; left < kField; left += kTile)
            tiles.push_back(TileSamples(left, top));
    // compressBound gives the worst-case size for 8,192 input bytes, so a tile that does not
    // shrink still fits.
    std::vector<Bytef> out(compressBound(kTile * kTile * 2));
    for (auto _ : state) {
        for (const std::vector<int16_t>& tile : tiles) {
            // compress2 reads size as the room available and overwrites it with the bytes used, so
            // it is reset for each tile; otherwise the next tile would get only the room the last
            // one filled.
            uLongf size = static_cast<uLongf>(out.size());
            compress2(out.data(), &size, reinterpret_cast<const Bytef*>(tile.data()), kTile * kTile * 2, Z_BEST_SPEED);
            benchmark::DoNotOptimize(size);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_ZlibFastestTile)->Unit(benchmark::kMillisecond);

// A source whose tiles are ready at once without samples.
class TEmptySource : public TGLCustomHDS {
public:
    TEmptySource() : TGLCustomHDS(nullptr) {}
    // Called here, while the object is still a TEmptySource; by the time the base destructor runs,
    // virtual calls no longer reach this class.
    ~TEmptySource() override { BeginDestruction(); }
};

constexpr int32_t kPoolTiles = 10000;

std::vector<std::pair<int32_t, int32_t>> ShuffledCorners()
{
    std::vector<std::pair<int32_t, int32_t>> corners;
    // A grid of 100 × 100 distinct corners, 16 apart: i = 250 gives (50 · 16, 2 · 16) = (800, 32).
    for (int32_t i = 0; i < kPoolTiles; ++i)
        corners.push_back({(i % 100) * 16, (i / 100) * 16});
    // The fixed seed gives both look-up benchmarks the same order, so they visit the same corners
    // in the same sequence.
    std::shuffle(corners.begin(), corners.end(), std::mt19937(7));
    return corners;
}

void BM_GetDataHit(benchmark::State& state)
{
    TEmptySource source;
    const auto corners = ShuffledCorners();
    // Requests every tile once before timing, with the same size and type as the timed calls, so
    // those ask only for tiles the source has already been asked for.
    for (const auto& [x, y] : corners)
        source.GetData(x, y, 17, hdtSmallInt);
    size_t i = 0;
    for (auto _ : state) {
        const auto& [x, y] = corners[i];
        benchmark::DoNotOptimize(source.GetData(x, y, 17, hdtSmallInt));
        // Wraps by comparison, since a modulo would add a division to a very short timed step.
        // BM_HashMapHit steps in the same way, so the overhead is equal.
        i = i + 1 == corners.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetDataHit);

void BM_HashMapHit(benchmark::State& state)
{
    const auto corners = ShuffledCorners();
    std::unordered_map<uint64_t, std::unique_ptr<int>> map;
    // Packs x into the high and y into the low 32 bits: (16, 32) becomes 16 · 2^32 + 32. Going
    // through uint32_t keeps a negative y from spreading its sign over x's half.
    for (const auto& [x, y] : corners)
        map[uint64_t(uint32_t(x)) << 32 | uint32_t(y)] = std::make_unique<int>(17);
    size_t i = 0;
    for (auto _ : state) {
        const auto& [x, y] = corners[i];
        // find cannot miss, as every corner was inserted above. Following the unique_ptr ends in a
        // pointer to a separate object, as GetData's result is.
        benchmark::DoNotOptimize(map.find(uint64_t(uint32_t(x)) << 32 | uint32_t(y))->second.get());
        i = i + 1 == corners.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashMapHit);

} // namespace
} // namespace vx
