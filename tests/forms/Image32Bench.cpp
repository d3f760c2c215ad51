// Repainting an image view's buffer: a 1024 × 768 view showing a 1024 × 1024 bitmap at scale 1 and 0.5 with ten
// blended 256 × 256 layers over it, beside pixman composing the same images (the background filled, the bitmap
// copied through its scaling transform, each layer composited over).
#include "forms/GR32_Image.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>

namespace vx {
namespace {

constexpr int32_t ViewW = 1024, ViewH = 768, Side = 1024, LayerSide = 256, LayerCount = 10;

// Each pixel takes two draws, one masked down to its alpha and one to its colour. The mask
// 0xFF000000 therefore keeps a random alpha, not an opaque one. The fixed seed makes both
// benchmarks work on the same pixels.
void Paint(TBitmap32& bitmap, int32_t side, uint32_t alphaMask, uint32_t seed)
{
    bitmap.SetSize(side, side);
    std::mt19937 random(seed);
    for (int32_t i = 0; i < side * side; ++i)
        bitmap.Bits()[i] = (random() & alphaMask) | (random() & 0x00FFFFFF);
}

// Neighbouring layers overlap, since the step of (83, 47) is smaller than a layer. The last one, i
// = 9, starts at (784, 442) and ends at (1040, 698), so 16 of its columns fall outside the 1024
// wide view.
TPoint LayerAt(int32_t i)
{
    return Point(37 + 83 * i, 19 + 47 * i);
}

void ViewRepaint(benchmark::State& state, float scale)
{
    TImgView32 view(nullptr);
    view.SetBounds(0, 0, ViewW, ViewH);
    view.ScrollBars()->SetVisibility(svHidden);
    // Keeps the half-size bitmap, 512 × 512, at the top left, where the pixman side draws it.
    view.SetCentered(false);
    Paint(*view.Bitmap(), Side, 0xFF000000, 5);
    view.SetScale(scale);
    for (int32_t i = 0; i < LayerCount; ++i) {
        auto* layer = view.Layers()->Add<TBitmapLayer>();
        Paint(*layer->Bitmap(), LayerSide, 0xFF000000, 100 + i);
        layer->Bitmap()->SetDrawMode(dmBlend);
        const TPoint p = LayerAt(i);
        // The location has the bitmap's own size, so a layer is blended without stretching.
        layer->SetLocation(FloatRect(float(p.X), float(p.Y), float(p.X + LayerSide), float(p.Y + LayerSide)));
    }
    for (auto _ : state) {
        // Marks the whole view as changed; otherwise later rounds would have nothing to repaint.
        view.Invalidate();
        view.UpdateBuffer();
        benchmark::DoNotOptimize(view.Buffer()->Bits());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(ViewW) * ViewH);
}

// The image shares the bitmap's pixels, so the bitmap must outlive it and keep its size. The
// caller unrefs the result.
pixman_image_t* Wrap(TBitmap32& bitmap)
{
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, bitmap.Width(), bitmap.Height(), bitmap.Bits(),
                                    bitmap.Width() * 4);
}

void PixmanCompose(benchmark::State& state, float scale)
{
    TBitmap32 buffer, bitmap;
    buffer.SetSize(ViewW, ViewH);
    Paint(bitmap, Side, 0xFF000000, 5);
    std::vector<std::unique_ptr<TBitmap32>> layers;
    for (int32_t i = 0; i < LayerCount; ++i) {
        layers.push_back(std::make_unique<TBitmap32>());
        Paint(*layers.back(), LayerSide, 0xFF000000, 100 + i);
    }
    pixman_image_t* dst = Wrap(buffer);
    pixman_image_t* src = Wrap(bitmap);
    pixman_transform_t transform;
    // pixman's transform maps destination to source, hence the inverse: scale 0.5 gives 2.0, two
    // source pixels per destination pixel.
    const pixman_fixed_t inverse = pixman_double_to_fixed(1.0 / scale);
    pixman_transform_init_scale(&transform, inverse, inverse);
    pixman_image_set_transform(src, &transform);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    std::vector<pixman_image_t*> wrapped;
    for (auto& layer : layers)
        wrapped.push_back(Wrap(*layer));
    const pixman_color_t back{0x1000, 0x2000, 0x3000, 0xFFFF};
    const pixman_box32_t all{0, 0, ViewW, ViewH};
    // 1024 at scale 1, cut to 1024 × 768 when composited; 512 at scale 0.5, which leaves
    // background around the bitmap.
    const int32_t shown = static_cast<int32_t>(Side * scale);
    for (auto _ : state) {
        pixman_image_fill_boxes(PIXMAN_OP_SRC, dst, &back, 1, &all);
        // SRC copies the pixels, so the bitmap's random alpha blends nothing here.
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, std::min(shown, ViewW),
                                 std::min(shown, ViewH));
        for (int32_t i = 0; i < LayerCount; ++i) {
            const TPoint p = LayerAt(i);
            pixman_image_composite32(PIXMAN_OP_OVER, wrapped[i], nullptr, dst, 0, 0, 0, 0, p.X, p.Y, LayerSide,
                                     LayerSide);
        }
        benchmark::DoNotOptimize(buffer.Bits());
    }
    for (pixman_image_t* w : wrapped)
        pixman_image_unref(w);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * int64_t(ViewW) * ViewH);
}

BENCHMARK_CAPTURE(ViewRepaint, Scale1, 1.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PixmanCompose, Scale1, 1.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ViewRepaint, ScaleHalf, 0.5f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PixmanCompose, ScaleHalf, 0.5f)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
