// Resamplers and kernels: stretched Draw through each filter against values worked out by hand, point samples,
// kernel modes, wrap modes, the filter ↔ resampler correspondence of the bitmap, and the samplers over samplers.
#include "raster/Resampling.h"
#include "raster/Transformations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <typeinfo>

namespace vx {
namespace {

// Grey levels as a pixel: value in every channel, opaque.
constexpr TColor32 Grey(uint8_t v)
{
    return Color32(v, v, v, 0xFF);
}

TEST(Resampling, NearestAndLinearEnlargeByTwo)
{
    // v(x, y) = a[x] + b[y]: bilinear interpolation of a sum is the sum of the interpolations, and the target
    // centres fall a quarter pixel from the source centres (edges clamped).
    const int a[4] = {0, 40, 80, 20}, b[4] = {0, 100, 20, 60};
    const int linearA[8] = {0, 10, 30, 50, 70, 65, 35, 20}, linearB[8] = {0, 25, 75, 80, 40, 30, 50, 60};
    TBitmap32 src, dst;
    src.SetSize(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src.SetPixel(x, y, Grey(uint8_t(a[x] + b[y])));
    dst.SetSize(8, 8);
    dst.Draw(Rect(0, 0, 8, 8), src.BoundsRect(), &src);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(dst.Pixel(x, y), src.Pixel(x / 2, y / 2)) << x << "," << y;

    src.SetStretchFilter(sfLinear);
    dst.Draw(Rect(0, 0, 8, 8), src.BoundsRect(), &src);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(dst.Pixel(x, y), Grey(uint8_t(linearA[x] + linearB[y]))) << x << "," << y;
    // The point sample between four pixels is their mean.
    EXPECT_EQ(src.PixelR(1.5f, 1.5f), Grey(uint8_t((a[1] + a[2]) / 2 + (b[1] + b[2]) / 2)));
}

TEST(Resampling, NearestRunsOfEveryAndEveryOtherPixel)
{
    // Columns 2..17 onto 8 take 3, 5, …, 17 (centres at 2 + (2i + 1) × 16 / 16), the last at the row's end; all
    // 18 onto 9 take 1, 3, …, 17 with a partial group at the end; onto 18 every column. Two rows onto four take
    // rows 0, 0, 1, 1, onto three 0, 1, 1.
    TBitmap32 src;
    src.SetSize(18, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 18; ++x)
            src.SetPixel(x, y, 0xFF000000u | uint32_t(x + 100 * y));
    struct TCase {
        int SrcLeft, Width, Height;
        int Column[2];
        int Rows[4];
    };
    const TCase cases[] = {
        {2, 8, 4, {2, 3}, {0, 0, 1, 1}}, {0, 9, 4, {2, 1}, {0, 0, 1, 1}}, {0, 18, 3, {1, 0}, {0, 1, 1, -1}}};
    for (const TCase& c : cases) {
        TBitmap32 dst;
        dst.SetSize(c.Width, c.Height);
        dst.Draw(dst.BoundsRect(), Rect(c.SrcLeft, 0, 18, 2), &src);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x)
                ASSERT_EQ(dst.Pixel(x, y), 0xFF000000u | uint32_t(c.Column[0] * x + c.Column[1] + 100 * c.Rows[y]))
                    << c.Width << ": " << x << "," << y;
    }
}

TEST(Resampling, LinearWeightsRoundToSevenBits)
{
    // Between 0 and 255 at x = 0.3: 0.3 in 16.16 is 19661, rounded to 38/128; 255 × 38 × 128 = 1240320, plus
    // 8192, over 16384 is 76.2, so 76 (exact weights would give 76.5).
    TBitmap32 src;
    src.SetSize(2, 1);
    src.SetPixel(0, 0, Grey(0));
    src.SetPixel(1, 0, Grey(255));
    src.SetStretchFilter(sfLinear);
    EXPECT_EQ(src.PixelR(0.3f, 0), Grey(76));
    // A fraction within half a step of 1 gives all the weight to the second pixel.
    EXPECT_EQ(src.PixelR(0.999f, 0), Grey(255));
}

TEST(Resampling, LinearStretchesAgreeWithPointSamples)
{
    // Fifteen columns leave partial groups of eight, four and two at the row ends; each wrap mode takes its own
    // edge pairs. The stretch, the draft enlargement and the point sample at every mapped centre give the same
    // bits.
    TBitmap32 src;
    src.SetSize(7, 5);
    uint32_t seed = 12345;
    for (int i = 0; i < 35; ++i) {
        seed = seed * 1103515245u + 12345u;
        src.Bits()[i] = seed ^ (seed >> 13);
    }
    for (TWrapMode mode : {wmClamp, wmRepeat, wmMirror}) {
        SCOPED_TRACE(mode);
        src.SetWrapMode(mode);
        for (TStretchFilter filter : {sfLinear, sfDraft}) {
            src.SetStretchFilter(filter);
            TBitmap32 dst;
            dst.SetSize(15, 11);
            dst.Draw(dst.BoundsRect(), src.BoundsRect(), &src);
            for (int y = 0; y < 11; ++y)
                for (int x = 0; x < 15; ++x)
                    ASSERT_EQ(dst.Pixel(x, y),
                              src.Resampler()->GetSampleFixed(static_cast<TFixed>(StretchPosition(x, 15, 0, 7)),
                                                              static_cast<TFixed>(StretchPosition(y, 11, 0, 5))))
                        << filter << " " << x << "," << y;
        }
    }
}

TEST(Resampling, EachFilterEnlargesTwoByTwo)
{
    // Source: red and alpha rise left to right (0, 255), blue falls, green rises top to bottom. Target centres lie
    // at −1/4, 1/4, 3/4 and 5/4 of a source pixel; each row below is the kernel's normalised weights worked out
    // apart from the code, rounded, cut to 0..255 (the sharper kernels overshoot at the edges).
    struct TCase {
        TStretchFilter Filter;
        int Row[4];
    };
    const TCase cases[] = {
        {sfNearest, {0, 0, 255, 255}},   {sfDraft, {0, 64, 191, 255}},   {sfLinear, {0, 64, 191, 255}},
        {sfCosine, {0, 37, 218, 255}},   {sfSpline, {18, 81, 174, 237}}, {sfLanczos, {0, 54, 201, 255}},
        {sfMitchell, {0, 62, 193, 255}},
    };
    TBitmap32 src;
    src.SetSize(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            src.SetPixel(x, y, Color32(uint8_t(255 * x), uint8_t(255 * y), uint8_t(255 - 255 * x), uint8_t(255 * x)));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Filter);
        src.SetStretchFilter(c.Filter);
        TBitmap32 dst;
        dst.SetSize(4, 4);
        dst.Draw(Rect(0, 0, 4, 4), src.BoundsRect(), &src);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(dst.Pixel(x, y),
                          Color32(uint8_t(c.Row[x]), uint8_t(c.Row[y]), uint8_t(c.Row[3 - x]), uint8_t(c.Row[x])))
                    << x << "," << y;
    }
    // The cubic kernel the warp tool uses, through a kernel resampler of its own.
    auto* cubic = new TKernelResampler(&src);
    cubic->SetKernel(new TCubicKernel());
    TBitmap32 dst;
    dst.SetSize(4, 1);
    dst.Draw(Rect(0, 0, 4, 1), Rect(0, 0, 2, 1), &src);
    const int row[4] = {0, 52, 203, 255};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(RedComponent(dst.Pixel(x, 0)), row[x]) << x;
}

TEST(Resampling, StretchOntoItselfKeepsTheResamplersSettings)
{
    // A Lanczos resampler taking the nearest of two table phases: 2 → 4 centres at a quarter pixel sample the
    // pixels themselves. Its bitmap stretched onto itself gives what a twin with the same resampler gives.
    auto make = [](TBitmap32& b) {
        b.SetSize(4, 1);
        const uint8_t v[4] = {0, 200, 60, 90};
        for (int x = 0; x < 4; ++x)
            b.SetPixel(x, 0, Grey(v[x]));
        auto* r = new TKernelResampler(&b);
        r->SetKernel(new TLanczosKernel());
        r->SetKernelMode(kmTableNearest);
        r->SetTableSize(1);
    };
    TBitmap32 self, twin, dst;
    make(self);
    make(twin);
    dst.SetSize(4, 1);
    dst.Draw(Rect(0, 0, 4, 1), Rect(0, 0, 2, 1), &twin);
    self.Draw(Rect(0, 0, 4, 1), Rect(0, 0, 2, 1), &self);
    const TColor32 expected[4] = {Grey(0), Grey(0), Grey(200), Grey(200)};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(dst.Pixel(x, 0), expected[x]) << x;
        EXPECT_EQ(self.Pixel(x, 0), expected[x]) << x;
    }
}

TEST(Resampling, UniformSourceStaysUniform)
{
    TBitmap32 src;
    src.SetSize(1, 1);
    src.Clear(0x80C04020);
    for (TStretchFilter f : {sfNearest, sfDraft, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell}) {
        src.SetStretchFilter(f);
        TBitmap32 dst;
        dst.SetSize(5, 5);
        dst.Draw(Rect(0, 0, 5, 5), src.BoundsRect(), &src);
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(dst.Bits()[i], 0x80C04020u) << f << " " << i;
    }
}

TEST(Resampling, ShrinkingAveragesTheCoveredBox)
{
    // 8 → 2 columns: draft averages four source pixels; Lanczos widens by four and stays within the range.
    TBitmap32 src, dst;
    src.SetSize(8, 1);
    const uint8_t v[8] = {0, 40, 80, 120, 200, 200, 100, 100};
    for (int x = 0; x < 8; ++x)
        src.SetPixel(x, 0, Grey(v[x]));
    dst.SetSize(2, 1);
    src.SetStretchFilter(sfDraft);
    dst.Draw(Rect(0, 0, 2, 1), src.BoundsRect(), &src);
    EXPECT_EQ(dst.Pixel(0, 0), Grey(60));
    EXPECT_EQ(dst.Pixel(1, 0), Grey(150));
    src.SetStretchFilter(sfLanczos);
    dst.Draw(Rect(0, 0, 2, 1), src.BoundsRect(), &src);
    EXPECT_NEAR(RedComponent(dst.Pixel(0, 0)), 60, 25);
    EXPECT_NEAR(RedComponent(dst.Pixel(1, 0)), 150, 25);
}

TEST(Resampling, KernelsAtPhases)
{
    // The kernels that are partitions of unity: their values at the integers around any phase sum to 1.
    TLinearKernel linear;
    TCosineKernel cosine;
    TSplineKernel spline;
    TMitchellKernel mitchell;
    TCubicKernel cubic;
    TBoxKernel box;
    const TCustomKernel* kernels[] = {&linear, &cosine, &spline, &mitchell, &cubic, &box};
    for (const TCustomKernel* k : kernels)
        for (double phase : {0.0, 0.1, 0.25, 0.4, 0.6, 0.75, 0.9}) {
            double sum = 0;
            for (int i = -4; i <= 4; ++i)
                sum += k->Filter(TFloat(i - phase));
            EXPECT_NEAR(sum, 1.0, 1e-6) << typeid(*k).name() << " " << phase;
        }
    // Lanczos by value: sinc(x) sinc(x / 3).
    TLanczosKernel lanczos;
    EXPECT_FLOAT_EQ(lanczos.Filter(0), 1);
    EXPECT_NEAR(lanczos.Filter(1), 0, 1e-7);
    EXPECT_NEAR(lanczos.Filter(-2), 0, 1e-7);
    EXPECT_NEAR(lanczos.Filter(0.5f), (2 / M_PI) * (0.5 / (M_PI / 6)), 1e-6);
    EXPECT_EQ(lanczos.Filter(3), 0);
    EXPECT_FLOAT_EQ(mitchell.Filter(0), 8.0f / 9);
    EXPECT_FLOAT_EQ(spline.Filter(1), 1.0f / 6);
    EXPECT_FLOAT_EQ(cosine.Filter(0.5f), 0.5f);
}

TEST(Resampling, KernelModesAgree)
{
    TBitmap32 src;
    src.SetSize(4, 4);
    // A smooth picture (at most 12 levels a pixel): a table of four phases is then off by a fraction of that.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src.SetPixel(x, y,
                         Color32(uint8_t(10 * x + 2 * y), uint8_t(12 * y), uint8_t(200 - 9 * x - 4 * y),
                                 uint8_t(255 - 3 * x * y)));
    auto* resampler = new TKernelResampler(&src);
    resampler->SetTableSize(4);
    for (TCustomKernel* kernel :
         std::initializer_list<TCustomKernel*>{new TCosineKernel(), new TSplineKernel(), new TLanczosKernel(),
                                               new TMitchellKernel(), new TCubicKernel()}) {
        resampler->SetKernel(kernel);
        for (float y : {0.0f, 0.3f, 1.6f, 2.9f})
            for (float x : {0.1f, 0.55f, 1.25f, 2.7f, 3.0f}) {
                TColor32 results[3];
                for (TKernelMode mode : {kmDynamic, kmTableNearest, kmTableLinear}) {
                    resampler->SetKernelMode(mode);
                    results[mode] = src.PixelR(x, y);
                }
                for (int m = 1; m < 3; ++m)
                    for (int shift = 0; shift < 32; shift += 8)
                        EXPECT_LE(std::abs(int((results[0] >> shift) & 0xFF) - int((results[m] >> shift) & 0xFF)), 2)
                            << typeid(*kernel).name() << " mode " << m << " at " << x << "," << y;
            }
    }
}

TEST(Resampling, WrapModesBeyondTheEdge)
{
    TBitmap32 src;
    src.SetSize(4, 1);
    for (int x = 0; x < 4; ++x)
        src.SetPixel(x, 0, Grey(uint8_t(10 * (x + 1))));
    src.SetOuterColor(0x12345678);
    src.SetStretchFilter(sfLinear);
    struct TCase {
        TWrapMode Mode;
        float X;
        TColor32 Expected;
    };
    const TCase cases[] = {
        {wmRepeat, 4.0f, Grey(10)},   {wmRepeat, 4.5f, Grey(15)}, {wmRepeat, -0.5f, Grey(25)},
        {wmMirror, 4.0f, Grey(40)},   {wmMirror, 4.5f, Grey(35)}, {wmMirror, -1.0f, Grey(10)},
        {wmClamp, 4.0f, Grey(40)},    {wmClamp, 3.7f, Grey(40)},  {wmClamp, 5.5f, 0x12345678},
        {wmClamp, -1.5f, 0x12345678},
    };
    for (const TCase& c : cases) {
        src.SetWrapMode(c.Mode);
        EXPECT_EQ(src.PixelR(c.X, 0), c.Expected) << c.Mode << " " << c.X;
    }
    // Clamped samples are bounded by the pixel centres and the support; through a transformer, as it maps them.
    src.SetWrapMode(wmClamp);
    EXPECT_TRUE(src.Resampler()->HasBounds());
    EXPECT_EQ(src.Resampler()->GetSampleBounds(), FloatRect(-1, -1, 4, 1));
    TAffineTransformation shift;
    shift.Translate(2, 0);
    TTransformer transformer(src.Resampler(), &shift);
    EXPECT_EQ(transformer.GetSampleBounds(), FloatRect(1, -1, 6, 1));
    src.SetWrapMode(wmRepeat);
    EXPECT_FALSE(src.Resampler()->HasBounds());
    EXPECT_FALSE(transformer.HasBounds());
    // Nearest reaches half a pixel.
    src.SetStretchFilter(sfNearest);
    src.SetWrapMode(wmClamp);
    EXPECT_EQ(src.PixelR(3.4f, 0), Grey(40));
    EXPECT_EQ(src.PixelR(3.6f, 0), 0x12345678u);
    src.SetWrapMode(wmRepeat);
    EXPECT_EQ(src.PixelR(5.2f, 0), Grey(20));
}

TEST(Resampling, StretchFilterAndResampler)
{
    struct TCase {
        TStretchFilter Filter;
        const std::type_info& Resampler;
        const std::type_info* Kernel;
    };
    const TCase cases[] = {
        {sfNearest, typeid(TNearestResampler), nullptr},
        {sfDraft, typeid(TDraftResampler), nullptr},
        {sfLinear, typeid(TLinearResampler), nullptr},
        {sfCosine, typeid(TKernelResampler), &typeid(TCosineKernel)},
        {sfSpline, typeid(TKernelResampler), &typeid(TSplineKernel)},
        {sfLanczos, typeid(TKernelResampler), &typeid(TLanczosKernel)},
        {sfMitchell, typeid(TKernelResampler), &typeid(TMitchellKernel)},
    };
    TBitmap32 bitmap;
    EXPECT_EQ(bitmap.StretchFilter(), sfNearest);
    for (const TCase& c : cases) {
        bitmap.SetStretchFilter(c.Filter);
        TCustomResampler* r = bitmap.Resampler();
        EXPECT_EQ(typeid(*r), c.Resampler) << c.Filter;
        EXPECT_EQ(r->Bitmap(), &bitmap);
        if (c.Kernel != nullptr) {
            const TCustomKernel& kernel = *static_cast<TKernelResampler*>(r)->Kernel();
            EXPECT_EQ(typeid(kernel), *c.Kernel) << c.Filter;
        }
        EXPECT_EQ(bitmap.StretchFilter(), c.Filter);
        TBitmap32 copy;
        copy.Assign(&bitmap);
        EXPECT_EQ(copy.StretchFilter(), c.Filter);
        const TCustomResampler& copied = *copy.Resampler();
        EXPECT_EQ(typeid(copied), c.Resampler);
    }
    // The other way round: a resampler given to the bitmap sets the filter to its nearest match.
    new TLinearResampler(&bitmap);
    EXPECT_EQ(bitmap.StretchFilter(), sfLinear);
    auto* kernel = new TKernelResampler(&bitmap);
    EXPECT_EQ(bitmap.StretchFilter(), sfLinear);
    kernel->SetKernel(new TLanczosKernel());
    EXPECT_EQ(bitmap.StretchFilter(), sfLanczos);
    kernel->SetKernel(new TCubicKernel());
    EXPECT_EQ(bitmap.StretchFilter(), sfMitchell);
    kernel->SetKernel(new TBoxKernel());
    EXPECT_EQ(bitmap.StretchFilter(), sfNearest);
    bitmap.SetResampler(new TDraftResampler());
    EXPECT_EQ(bitmap.StretchFilter(), sfDraft);
    // A resampler serves one bitmap.
    TBitmap32 other;
    EXPECT_THROW(other.SetResampler(bitmap.Resampler()), EInvalidOperation);
    EXPECT_EQ(bitmap.Resampler()->Bitmap(), &bitmap);
}

// A sampler that logs the calls the chain passes down to it.
struct TLogSampler : TCustomSampler {
    std::vector<std::string>* Log;
    TTransformation* Watch = nullptr;
    explicit TLogSampler(std::vector<std::string>* log) : Log(log) {}
    TColor32 GetSampleFloat(TFloat x, TFloat) override { return Grey(uint8_t(std::lround(x * 10))); }
    void PrepareSampling() override
    {
        Log->push_back(Watch != nullptr && Watch->TransformValid() ? "prepare after transform" : "prepare");
    }
    void FinalizeSampling() override { Log->push_back("finalize"); }
};

TEST(Resampling, RasterizerOverSuperSamplerOverTransformer)
{
    TBitmap32 src;
    src.SetSize(5, 4);
    for (int i = 0; i < 20; ++i)
        src.Bits()[i] = Color32(uint8_t(i * 12), uint8_t(200 - i * 9), uint8_t(i * 5 + 3), 0xFF);
    TAffineTransformation identity;
    identity.SetSrcRect(FloatRect(0, 0, 5, 4));
    TTransformer transformer(src.Resampler(), &identity);
    TSuperSampler super(&transformer);
    super.SetSamplingX(3);
    super.SetSamplingY(3);
    TRegularRasterizer rasterizer(&super);
    TBitmap32 dst;
    dst.SetSize(5, 4);
    rasterizer.Rasterize(&dst, dst.BoundsRect());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(dst.Bits()[i], src.Bits()[i]) << i;

    // A half-pixel shift over bilinear samples: the sub-samples lie on one linear piece, so their mean is the
    // linear sample at the centre.
    src.SetStretchFilter(sfLinear);
    transformer.SetSampler(src.Resampler());
    TAffineTransformation shift;
    shift.SetSrcRect(FloatRect(0, 0, 5, 4));
    shift.Translate(-0.5f, -0.5f);
    transformer.SetTransformation(&shift);
    TBitmap32 expected;
    expected.SetSize(5, 4);
    Transform(&expected, &src, &shift);
    dst.Clear(0);
    rasterizer.Rasterize(&dst, dst.BoundsRect());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            for (int shiftBits = 0; shiftBits < 32; shiftBits += 8)
                EXPECT_LE(std::abs(int((dst.Pixel(x, y) >> shiftBits) & 0xFF) -
                                   int((expected.Pixel(x, y) >> shiftBits) & 0xFF)),
                          1)
                    << x << "," << y;

    // Only the rectangle changes, and it is what the bitmap reports.
    dst.Clear(0xFF00FF00);
    std::vector<TRect> areas;
    struct TAreas : TObject {
        std::vector<TRect>* Areas;
        void Changed(TObject*, const TRect& r, uint32_t) { Areas->push_back(r); }
    } listener;
    listener.Areas = &areas;
    dst.OnAreaChanged = MakeMethod<&TAreas::Changed>(&listener);
    rasterizer.Rasterize(&dst, Rect(1, 1, 3, 3));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
            EXPECT_EQ(dst.Pixel(x, y) != 0xFF00FF00u, inside) << x << "," << y;
        }
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0], Rect(1, 1, 3, 3));
}

TEST(Resampling, ChainPreparesInwardsAndFinalisesOnce)
{
    std::vector<std::string> log;
    TLogSampler inner(&log);
    TAffineTransformation t;
    t.Translate(1, 0);
    inner.Watch = &t;
    TTransformer transformer(&inner, &t);
    TSuperSampler super(&transformer);
    super.SetSamplingX(1);
    super.SetSamplingY(1);
    TRegularRasterizer rasterizer(&super);
    TBitmap32 dst;
    dst.SetSize(3, 1);
    rasterizer.Rasterize(&dst, dst.BoundsRect());
    EXPECT_EQ(log, (std::vector<std::string>{"prepare after transform", "finalize"}));
    // The sample at x is the inner one at x − 1.
    EXPECT_EQ(dst.Pixel(2, 0), Grey(10));
}

} // namespace
} // namespace vx
