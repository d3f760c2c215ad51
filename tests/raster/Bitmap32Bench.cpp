// Blending a half-transparent 1024 × 1024 bitmap onto an opaque one, a half-transparent fill of the same size and
// 10,000 anti-aliased lines, each beside pixman doing the same composite, a plain loop doing the same per-pixel
// arithmetic one pixel at a time, and for the blend the bare memory traffic.
#include "raster/GR32.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

namespace vx {
namespace {

// Times three drawing operations in groups of benchmarks that start from the same pixels, so the
// figures within a group can be set side by side. Painting the bitmaps, and wrapping them for
// pixman, comes before the state loop and stays out of the timing. The target is not repainted
// between iterations, so each pass draws over the result of the one before. DoNotOptimize after
// each pass keeps the compiler from dropping writes that nothing reads.
constexpr int32_t Side = 1024;

void PaintSource(TBitmap32& src)
{
    src.SetSize(Side, Side);
    // The fixed seed gives every benchmark that calls this the same source pixels.
    std::mt19937 random(7);
    for (int32_t i = 0; i < Side * Side; ++i)
        src.Bits()[i] = (0x80u << 24) | (random() & 0x00FFFFFF);
}

void PaintTarget(TBitmap32& dst)
{
    dst.SetSize(Side, Side);
    // The product wraps at 32 bits and the shift leaves 24 bits of colour under a full alpha: i =
    // 1 gives 0xFF9E3779.
    for (int32_t i = 0; i < Side * Side; ++i)
        dst.Bits()[i] = 0xFF000000u | (uint32_t(i) * 2654435761u >> 8);
}

// The blend of one pixel as the bitmaps define it: colour mixed by the source alpha, target alpha kept.
inline uint32_t PlainBlend(uint32_t f, uint32_t b)
{
    const uint32_t a = f >> 24, na = 255 - a;
    uint32_t out = b & 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        // The added 128 and the two shifts divide by 255 with rounding, without a division. Source
        // 200 at alpha 128 over 100 gives x = 38428 and a result of 150. The largest x, 65153,
        // gives 255, so no channel spills into the next.
        const uint32_t x = ((f >> shift) & 0xFF) * a + ((b >> shift) & 0xFF) * na + 128;
        out |= ((x + (x >> 8)) >> 8) << shift;
    }
    return out;
}

void BM_Bitmap32DrawBlend(benchmark::State& state)
{
    TBitmap32 src, dst;
    PaintSource(src);
    PaintTarget(dst);
    // The blend mode is set on the source bitmap, before it is drawn.
    src.SetDrawMode(dmBlend);
    for (auto _ : state) {
        dst.Draw(0, 0, &src);
        benchmark::DoNotOptimize(dst.Bits());
    }
    state.SetItemsProcessed(state.iterations() * Side * Side);
}
BENCHMARK(BM_Bitmap32DrawBlend)->Unit(benchmark::kMillisecond);

void BM_PixmanCompositeOver(benchmark::State& state)
{
    TBitmap32 src, dst;
    PaintSource(src);
    PaintTarget(dst);
    // The image wraps the bitmap's own memory, with a row stride in bytes, so the bitmap must
    // outlive it. Unref later releases the wrapper and leaves the pixels to the bitmap.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side, src.Bits(), Side * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side, dst.Bits(), Side * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, Side, Side);
        benchmark::DoNotOptimize(dst.Bits());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(state.iterations() * Side * Side);
}
BENCHMARK(BM_PixmanCompositeOver)->Unit(benchmark::kMillisecond);

void BM_PlainLoopBlend(benchmark::State& state)
{
    TBitmap32 src, dst;
    PaintSource(src);
    PaintTarget(dst);
    const uint32_t* s = src.Bits();
    uint32_t* d = dst.Bits();
    for (auto _ : state) {
        for (int32_t i = 0; i < Side * Side; ++i)
            d[i] = PlainBlend(s[i], d[i]);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations() * Side * Side);
}
BENCHMARK(BM_PlainLoopBlend)->Unit(benchmark::kMillisecond);

// The memory traffic of the blend alone (two rows read, one written) with next to no arithmetic: the floor any
// blend of these bitmaps stands on.
void BM_MemoryFloorBlend(benchmark::State& state)
{
    TBitmap32 src, dst;
    PaintSource(src);
    PaintTarget(dst);
    const uint32_t* s = src.Bits();
    uint32_t* d = dst.Bits();
    for (auto _ : state) {
        // The exclusive or needs both values, so neither read can be left out.
        for (int32_t i = 0; i < Side * Side; ++i)
            d[i] ^= s[i];
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations() * Side * Side);
}
BENCHMARK(BM_MemoryFloorBlend)->Unit(benchmark::kMillisecond);

// Alpha 128 over the channels 200, 100 and 50.
constexpr TColor32 FillColour = 0x80C86432;

void BM_Bitmap32FillRectTS(benchmark::State& state)
{
    TBitmap32 dst;
    PaintTarget(dst);
    for (auto _ : state) {
        dst.FillRectTS(0, 0, Side, Side, FillColour);
        benchmark::DoNotOptimize(dst.Bits());
    }
    state.SetItemsProcessed(state.iterations() * Side * Side);
}
BENCHMARK(BM_Bitmap32FillRectTS)->Unit(benchmark::kMillisecond);

void BM_PixmanSolidOver(benchmark::State& state)
{
    TBitmap32 dst;
    PaintTarget(dst);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side, dst.Bits(), Side * 4);
    // pixman takes premultiplied 16-bit channels: the same colour at alpha one half.
    const pixman_color_t colour{0xC8C8 / 2, 0x6464 / 2, 0x3232 / 2, 0x8080};
    // Each 8-bit channel was widened by repeating its byte, then halved for the alpha: 0xC8C8 / 2
    // is 0x6464, or 100 of 255, close to 200 × 128 / 255.
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, d, 0, 0, 0, 0, 0, 0, Side, Side);
        benchmark::DoNotOptimize(dst.Bits());
    }
    pixman_image_unref(solid);
    pixman_image_unref(d);
    state.SetItemsProcessed(state.iterations() * Side * Side);
}
BENCHMARK(BM_PixmanSolidOver)->Unit(benchmark::kMillisecond);

void BM_PlainLoopFill(benchmark::State& state)
{
    TBitmap32 dst;
    PaintTarget(dst);
    uint32_t* d = dst.Bits();
    for (auto _ : state) {
        for (int32_t i = 0; i < Side * Side; ++i)
            d[i] = PlainBlend(FillColour, d[i]);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations() * Side * Side);
}
BENCHMARK(BM_PlainLoopFill)->Unit(benchmark::kMillisecond);

struct TLine {
    int32_t X1, Y1, X2, Y2;
};

std::vector<TLine> RandomLines()
{
    std::mt19937 random(11);
    // Both bounds are included, so ends run from -64 to 1088 and some lines cross the edges, which
    // brings clipping into the timing.
    std::uniform_int_distribution<int32_t> coordinate(-64, Side + 64);
    std::vector<TLine> lines(10000);
    for (TLine& l : lines)
        l = TLine{coordinate(random), coordinate(random), coordinate(random), coordinate(random)};
    return lines;
}

void BM_Bitmap32LineAS(benchmark::State& state)
{
    TBitmap32 dst;
    PaintTarget(dst);
    const std::vector<TLine> lines = RandomLines();
    // Counts steps along each line's longer axis, clipped parts included: a line from (0, 0) to
    // (300, 100) adds 300, though smoothing may touch two pixels a step.
    int64_t pixels = 0;
    for (const TLine& l : lines)
        pixels += std::max(std::abs(l.X2 - l.X1), std::abs(l.Y2 - l.Y1));
    for (auto _ : state) {
        for (const TLine& l : lines)
            dst.LineAS(l.X1, l.Y1, l.X2, l.Y2, 0xC0FFFFFF);
        benchmark::DoNotOptimize(dst.Bits());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_Bitmap32LineAS)->Unit(benchmark::kMillisecond);

// The same anti-aliased lines drawn by a bare loop: the two pixels across each step, their shares through the
// gamma table, blended; clipped per pixel.
void BM_PlainLoopLineAA(benchmark::State& state)
{
    TBitmap32 dst;
    PaintTarget(dst);
    uint32_t* d = dst.Bits();
    const std::vector<TLine> lines = RandomLines();
    const auto& gamma = GammaTable();
    auto plot = [&](int64_t x, int64_t y, uint32_t w) {
        // Clipping here keeps the index below inside the bitmap, as line ends may lie outside it.
        if (w == 0 || x < 0 || y < 0 || x >= Side || y >= Side)
            return;
        const uint32_t a = Div255(0xC0 * uint32_t(gamma[w]));
        d[y * Side + x] = PlainBlend((a << 24) | 0xFFFFFF, d[y * Side + x]);
    };
    for (auto _ : state) {
        for (const TLine& l : lines) {
            const int64_t dx = l.X2 - l.X1, dy = l.Y2 - l.Y1;
            const bool xMajor = std::abs(dx) >= std::abs(dy);
            const int64_t n = xMajor ? std::abs(dx) : std::abs(dy);
            const int dir = (xMajor ? dx : dy) >= 0 ? 1 : -1;
            // The end point is not drawn. A line of zero length makes no pass, which also keeps
            // the division below from a zero divisor.
            for (int64_t t = 0; t < n; ++t) {
                // The position across the line in 16.16 fixed point, worked out afresh each step
                // so that rounding does not build up. From (10, 20) to (2, 24), step 1 is at x =
                // 9, y = 20.5: rows 20 and 21 get weights 127 and 128. The products can pass 32
                // bits, hence the 64-bit operands.
                const int64_t minor =
                    ((xMajor ? l.Y1 : l.X1) * 65536) + t * dir * 65536 * (xMajor ? dy : dx) / (xMajor ? dx : dy);
                const int64_t a = (xMajor ? l.X1 : l.Y1) + t * dir;
                // The top eight fraction bits. For a negative position the shift rounds down, so
                // this still measures from the lower pixel: -0.5 gives pixel -1 and fraction 128.
                const auto frac = static_cast<uint32_t>((minor >> 8) & 0xFF);
                if (xMajor) {
                    plot(a, minor >> 16, 255 - frac);
                    plot(a, (minor >> 16) + 1, frac);
                } else {
                    plot(minor >> 16, a, 255 - frac);
                    plot((minor >> 16) + 1, a, frac);
                }
            }
        }
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_PlainLoopLineAA)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
