// Stretching and transforming bitmaps through the resamplers, each beside pixman doing the same work: enlarging
// 1024 × 1024 to 1536 × 1536 and 1600 × 1600 bilinearly and with Lanczos, shrinking 2048 × 2048 to 512 × 512 with
// Lanczos (widened by the shrink, as pixman's separable convolution is), and a projective bilinear transform of
// 1024 × 1024 onto a quadrilateral.
#include "raster/Resampling.h"
#include "raster/Transformations.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>

namespace vx {
namespace {

// Times full-bitmap stretches and one perspective warp, in pairs whose item counts are target
// pixels, so the rates of a pair compare directly. Sources are filled with noise from a fixed
// seed, so both sides of a pair read identical opaque pixels. Setup (painting, sizing, filters,
// matrices) happens before the timed loop, which holds just the drawing call and a guard on its
// result. The pixman side draws through images laid over the bitmaps' own memory, so a bitmap must
// keep its size and outlive its image.
void Paint(TBitmap32& bitmap, int32_t side)
{
    bitmap.SetSize(side, side);
    std::mt19937 random(11);
    for (int32_t i = 0; i < side * side; ++i)
        bitmap.Bits()[i] = 0xFF000000u | (random() & 0x00FFFFFF);
}

// No pixels are copied: the image borrows the bitmap's buffer, and releasing it leaves that buffer
// alone. The last argument is the row stride in bytes, four per pixel with no padding.
pixman_image_t* Wrap(TBitmap32& bitmap)
{
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, bitmap.Width(), bitmap.Height(), bitmap.Bits(),
                                    bitmap.Width() * 4);
}

void Stretch(benchmark::State& state, TStretchFilter filter, int32_t from, int32_t to)
{
    TBitmap32 src, dst;
    Paint(src, from);
    src.SetStretchFilter(filter);
    dst.SetSize(to, to);
    for (auto _ : state) {
        dst.Draw(dst.BoundsRect(), src.BoundsRect(), &src);
        benchmark::DoNotOptimize(dst.Bits());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(to) * to);
}

// pixman's scaling transform: target pixel centres mapped onto source ones, with the filter given.
void PixmanStretch(benchmark::State& state, pixman_filter_t filter, pixman_kernel_t kernel, int32_t from, int32_t to)
{
    TBitmap32 src, dst;
    Paint(src, from);
    dst.SetSize(to, to);
    pixman_image_t* s = Wrap(src);
    pixman_image_t* d = Wrap(dst);
    pixman_transform_t transform;
    // The transform runs from target to source, hence from / to: 2048 to 512 gives 4.0, while 1024
    // to 1536 gives 0.6667, held in 16.16 as 43690.
    const pixman_fixed_t scale = pixman_double_to_fixed(double(from) / to);
    pixman_transform_init_scale(&transform, scale, scale);
    pixman_image_set_transform(s, &transform);
    // Samples near the border reach past the source; padding repeats the edge pixels there, where
    // no repeat would blend in transparent black.
    pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
    if (filter == PIXMAN_FILTER_SEPARABLE_CONVOLUTION) {
        // Shrinking widens the kernel by the shrink; enlarging reconstructs with it.
        const bool shrink = from > to;
        int n = 0;
        // An impulse has no width, so one kernel does all the work. Shrinking by 4 stretches the
        // six-pixel Lanczos to 24 source pixels per axis; enlarging keeps it at six. The two 4s
        // are subsample bits, giving 16 phases per axis.
        pixman_fixed_t* params = pixman_filter_create_separable_convolution(
            &n, shrink ? scale : pixman_fixed_1, shrink ? scale : pixman_fixed_1,
            shrink ? PIXMAN_KERNEL_IMPULSE : kernel, shrink ? PIXMAN_KERNEL_IMPULSE : kernel,
            shrink ? kernel : PIXMAN_KERNEL_IMPULSE, shrink ? kernel : PIXMAN_KERNEL_IMPULSE, 4, 4);
        pixman_image_set_filter(s, filter, params, n);
        // The image keeps its own copy of the parameters, so the array can go at once.
        free(params);
    } else {
        pixman_image_set_filter(s, filter, nullptr, 0);
    }
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, to, to);
        benchmark::DoNotOptimize(dst.Bits());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(state.iterations() * int64_t(to) * to);
}

void BM_StretchLinear(benchmark::State& state)
{
    Stretch(state, sfLinear, 1024, int32_t(state.range(0)));
}
BENCHMARK(BM_StretchLinear)->Arg(1536)->Arg(1600)->Unit(benchmark::kMillisecond);

void BM_PixmanBilinear(benchmark::State& state)
{
    PixmanStretch(state, PIXMAN_FILTER_BILINEAR, PIXMAN_KERNEL_LINEAR, 1024, int32_t(state.range(0)));
}
BENCHMARK(BM_PixmanBilinear)->Arg(1536)->Arg(1600)->Unit(benchmark::kMillisecond);

void BM_StretchLanczosEnlarge(benchmark::State& state)
{
    Stretch(state, sfLanczos, 1024, 1536);
}
BENCHMARK(BM_StretchLanczosEnlarge)->Unit(benchmark::kMillisecond);

void BM_PixmanLanczosEnlarge(benchmark::State& state)
{
    PixmanStretch(state, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, PIXMAN_KERNEL_LANCZOS3, 1024, 1536);
}
BENCHMARK(BM_PixmanLanczosEnlarge)->Unit(benchmark::kMillisecond);

void BM_StretchLanczosShrink(benchmark::State& state)
{
    Stretch(state, sfLanczos, 2048, 512);
}
BENCHMARK(BM_StretchLanczosShrink)->Unit(benchmark::kMillisecond);

void BM_PixmanLanczosShrink(benchmark::State& state)
{
    PixmanStretch(state, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, PIXMAN_KERNEL_LANCZOS3, 2048, 512);
}
BENCHMARK(BM_PixmanLanczosShrink)->Unit(benchmark::kMillisecond);

// The quadrilateral both paint, and its bounding box.
constexpr double QuadX[4] = {100, 950, 1000, 30}, QuadY[4] = {50, 120, 980, 900};
// Right and bottom are exclusive, one past the largest corner coordinates 1000 and 980. The box is
// 971 × 931, or 904001 pixels, and both warps report that whole area, including the parts outside
// the quadrilateral.
constexpr int32_t BoxLeft = 30, BoxTop = 50, BoxRight = 1001, BoxBottom = 981;

void BM_TransformProjective(benchmark::State& state)
{
    TBitmap32 src, dst;
    Paint(src, 1024);
    src.SetStretchFilter(sfLinear);
    dst.SetSize(1024, 1024);
    TProjectiveTransformation t;
    // The corners are the first and last pixel positions, 0 and 1023, matching the divisor 1023 in
    // the pixman matrix.
    t.SetSrcRect(FloatRect(0, 0, 1023, 1023));
    for (int i = 0; i < 4; ++i) {
        t.SetX(i, TFloat(QuadX[i]));
        t.SetY(i, TFloat(QuadY[i]));
    }
    for (auto _ : state) {
        Transform(&dst, &src, &t);
        benchmark::DoNotOptimize(dst.Bits());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(BoxRight - BoxLeft) * (BoxBottom - BoxTop));
}
BENCHMARK(BM_TransformProjective)->Unit(benchmark::kMillisecond);

void BM_PixmanProjective(benchmark::State& state)
{
    TBitmap32 src, dst;
    Paint(src, 1024);
    dst.SetSize(1024, 1024);
    // The map of the unit square onto the quadrilateral, after the source square onto the unit square; pixman
    // wants the reverse.
    const double px = QuadX[0] - QuadX[1] + QuadX[2] - QuadX[3], py = QuadY[0] - QuadY[1] + QuadY[2] - QuadY[3];
    const double dx1 = QuadX[1] - QuadX[2], dx2 = QuadX[3] - QuadX[2], dy1 = QuadY[1] - QuadY[2],
                 dy2 = QuadY[3] - QuadY[2];
    // Here px = 120 and py = 10, den = −830200, so g ≈ −0.00012 and h ≈ −0.1237. A parallelogram
    // would give px = py = 0 and a purely affine map; den must not be zero.
    const double den = dx1 * dy2 - dx2 * dy1;
    const double g = (px * dy2 - dx2 * py) / den, h = (dx1 * py - px * dy1) / den;
    // Source corner (1023, 0) becomes x = (950 + 950g) / (1 + g) = 950, which is QuadX[1].
    pixman_f_transform forward = {
        {{(QuadX[1] - QuadX[0] + g * QuadX[1]) / 1023, (QuadX[3] - QuadX[0] + h * QuadX[3]) / 1023, QuadX[0]},
         {(QuadY[1] - QuadY[0] + g * QuadY[1]) / 1023, (QuadY[3] - QuadY[0] + h * QuadY[3]) / 1023, QuadY[0]},
         {g / 1023, h / 1023, 1}}};
    pixman_f_transform reverse;
    pixman_f_transform_invert(&reverse, &forward);
    pixman_transform_t transform;
    pixman_transform_from_pixman_f_transform(&transform, &reverse);
    pixman_image_t* s = Wrap(src);
    pixman_image_t* d = Wrap(dst);
    pixman_image_set_transform(s, &transform);
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Beyond the source everything is transparent, so compositing with OVER leaves the box outside
    // the quadrilateral untouched.
    pixman_image_set_repeat(s, PIXMAN_REPEAT_NONE);
    for (auto _ : state) {
        // The source offset equals the target offset because the matrix expects absolute target
        // coordinates; zeros would shift the picture by (30, 50).
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, BoxLeft, BoxTop, 0, 0, BoxLeft, BoxTop,
                                 BoxRight - BoxLeft, BoxBottom - BoxTop);
        benchmark::DoNotOptimize(dst.Bits());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(state.iterations() * int64_t(BoxRight - BoxLeft) * (BoxBottom - BoxTop));
}
BENCHMARK(BM_PixmanProjective)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
