// Resampling: the resamplers that sample a bitmap between its pixels, the kernels of the kernel resampler, the
// samplers that read other samplers (through a transformation, or averaged over a grid of sub-samples) and the
// rasterizer that fills a bitmap from a sampler.
//
// Samples are integer arithmetic over 16-bit weights: a kernel's weights for one axis are normalised to sum 65536,
// a sample is the weighted sum of its rows' weighted sums, rounded once and cut to 0..255 per channel, so the same
// point gives the same bits however it is reached (a point sample, a stretched Draw, a transform). Colour and alpha
// are resampled alike.
#pragma once

#include "raster/GR32.h"

#include <memory>
#include <vector>

namespace vx {

class TTransformation;

// sin(πx) and cos(πx) from plain double arithmetic, the same bits on every processor.
double SinPi(double x);
double CosPi(double x);

// The pixel f combined into b as src draws (its DrawMode, CombineMode, MasterAlpha, OuterColor and
// OnPixelCombine), as Draw combines each pixel.
void CombinePixel(const TBitmap32& src, TColor32 f, TColor32& b);

// The taps of one axis for one sample: source indices from First on (before wrapping) and their weights, which sum
// to 65536.
struct TAxisTaps {
    int64_t First = 0;
    std::vector<int32_t> Weights;
};

// A resampler whose samples are weighted sums of the pixels around the point, one axis after the other.
class TSeparableResampler : public TCustomResampler {
    VX_CLASS(TSeparableResampler, TCustomResampler)
public:
    TColor32 GetSampleFixed(TFixed x, TFixed y) override;
    TColor32 GetSampleFloat(TFloat x, TFloat y) override { return GetSampleFixed(Fixed(x), Fixed(y)); }
    std::unique_ptr<TStretchRows> BeginStretch(const TRect& dstRect, const TRect& srcRect, const TRect& area) override;
    // The taps of a sample at the 16.16 position of one axis; scale is how many source pixels one target pixel
    // covers when a stretch shrinks (1 for a point sample), by which a kernel widens.
    virtual void Taps(int64_t position, double scale, TAxisTaps& taps) const = 0;

private:
    TAxisTaps FTapsX, FTapsY;
};

// The pixel nearest the point.
class TNearestResampler : public TCustomResampler {
    VX_CLASS(TNearestResampler, TCustomResampler)
public:
    explicit TNearestResampler(TBitmap32* bitmap = nullptr);
    TColor32 GetSampleInt(int32_t x, int32_t y) override;
    TColor32 GetSampleFixed(TFixed x, TFixed y) override;
    TColor32 GetSampleFloat(TFloat x, TFloat y) override { return GetSampleFixed(Fixed(x), Fixed(y)); }
    TFloat Width() const override { return 0.5f; }
    TStretchFilter StretchFilterMatch() const override { return sfNearest; }
    std::unique_ptr<TStretchRows> BeginStretch(const TRect& dstRect, const TRect& srcRect, const TRect& area) override;
};

// Bilinear: the four pixels around the point.
class TLinearResampler : public TSeparableResampler {
    VX_CLASS(TLinearResampler, TSeparableResampler)
public:
    explicit TLinearResampler(TBitmap32* bitmap = nullptr);
    TColor32 GetSampleFixed(TFixed x, TFixed y) override;
    TFloat Width() const override { return 1; }
    TStretchFilter StretchFilterMatch() const override { return sfLinear; }
    void Taps(int64_t position, double scale, TAxisTaps& taps) const override;
    // The same sums as the separable stretch, two taps a side.
    std::unique_ptr<TStretchRows> BeginStretch(const TRect& dstRect, const TRect& srcRect, const TRect& area) override;
};

// Quick stretching: the mean of the source box a target pixel covers when shrinking, bilinear otherwise.
class TDraftResampler : public TLinearResampler {
    VX_CLASS(TDraftResampler, TLinearResampler)
public:
    explicit TDraftResampler(TBitmap32* bitmap = nullptr);
    TStretchFilter StretchFilterMatch() const override { return sfDraft; }
    void Taps(int64_t position, double scale, TAxisTaps& taps) const override;
    std::unique_ptr<TStretchRows> BeginStretch(const TRect& dstRect, const TRect& srcRect, const TRect& area) override;
};

// ---- Kernels ----

// A weight function of the distance from the sample point, zero beyond GetWidth.
class TCustomKernel : public TPersistent {
    VX_CLASS(TCustomKernel, TPersistent)
public:
    virtual TFloat Filter(TFloat value) const = 0;
    virtual TFloat GetWidth() const = 0;
};

// 1 within half a pixel.
class TBoxKernel : public TCustomKernel {
    VX_CLASS(TBoxKernel, TCustomKernel)
public:
    TFloat Filter(TFloat value) const override;
    TFloat GetWidth() const override { return 0.5f; }
};

// 1 − |x|.
class TLinearKernel : public TCustomKernel {
    VX_CLASS(TLinearKernel, TCustomKernel)
public:
    TFloat Filter(TFloat value) const override;
    TFloat GetWidth() const override { return 1; }
};

// (1 + cos πx) / 2.
class TCosineKernel : public TCustomKernel {
    VX_CLASS(TCosineKernel, TCustomKernel)
public:
    TFloat Filter(TFloat value) const override;
    TFloat GetWidth() const override { return 1; }
};

// The cubic B-spline: smooth, never negative, blurs slightly.
class TSplineKernel : public TCustomKernel {
    VX_CLASS(TSplineKernel, TCustomKernel)
public:
    TFloat Filter(TFloat value) const override;
    TFloat GetWidth() const override { return 2; }
};

// The cubic of Mitchell and Netravali with B = C = 1/3.
class TMitchellKernel : public TCustomKernel {
    VX_CLASS(TMitchellKernel, TCustomKernel)
public:
    TFloat Filter(TFloat value) const override;
    TFloat GetWidth() const override { return 2; }
};

// sinc(x) × sinc(x / 3): three lobes.
class TLanczosKernel : public TCustomKernel {
    VX_CLASS(TLanczosKernel, TCustomKernel)
public:
    TFloat Filter(TFloat value) const override;
    TFloat GetWidth() const override { return 3; }
};

// The interpolating cubic with a = −0.5.
class TCubicKernel : public TCustomKernel {
    VX_CLASS(TCubicKernel, TCustomKernel)
public:
    TFloat Filter(TFloat value) const override;
    TFloat GetWidth() const override { return 2; }
};

// How the kernel resampler finds a weight: from the kernel at each sample, or from a table of the kernel's weights
// at TableSize + 1 phases per pixel step, taking the nearest phase or interpolating two.
enum TKernelMode { kmDynamic, kmTableNearest, kmTableLinear };
VX_ENUM_TYPE(TKernelMode, "kmDynamic", "kmTableNearest", "kmTableLinear")

// The weights of a kernel (a linear kernel unless given one).
class TKernelResampler : public TSeparableResampler {
    VX_CLASS(TKernelResampler, TSeparableResampler)
public:
    explicit TKernelResampler(TBitmap32* bitmap = nullptr);
    ~TKernelResampler() override;
    TCustomKernel* Kernel() const { return FKernel.get(); }
    // Takes value over; nullptr gives a linear kernel.
    void SetKernel(TCustomKernel* value);
    TKernelMode KernelMode() const { return FKernelMode; }
    void SetKernelMode(TKernelMode value);
    // Phases per pixel step of the table modes, 1..65536 (values outside are cut).
    int32_t TableSize() const { return FTableSize; }
    void SetTableSize(int32_t value);

    TFloat Width() const override { return FKernel->GetWidth(); }
    TStretchFilter StretchFilterMatch() const override;
    void Taps(int64_t position, double scale, TAxisTaps& taps) const override;

private:
    void BuildTable(double scale) const;

    std::unique_ptr<TCustomKernel> FKernel;
    TKernelMode FKernelMode = kmDynamic;
    int32_t FTableSize = 32;
    // The table of the last scale asked for: TableSize + 1 rows of the kernel's values at taps FTableFirst on.
    mutable std::vector<double> FTable;
    mutable double FTableScale = 0;
    mutable int32_t FTableFirst = 0, FTableTaps = 0;
    mutable std::vector<double> FScratch;
};

// The resampler a bitmap gets for a stretch filter, not yet bound to a bitmap.
TCustomResampler* CreateStretchResampler(TStretchFilter filter);

// ---- Samplers over samplers ----

// Samples another sampler at the reverse-mapped point of a transformation (neither owned). Where the
// transformation maps no point, the sample is transparent black.
class TTransformer : public TCustomSampler {
    VX_CLASS(TTransformer, TCustomSampler)
public:
    TTransformer(TCustomSampler* sampler = nullptr, TTransformation* transformation = nullptr);
    TCustomSampler* Sampler() const { return FSampler; }
    void SetSampler(TCustomSampler* value) { FSampler = value; }
    TTransformation* Transformation() const { return FTransformation; }
    void SetTransformation(TTransformation* value) { FTransformation = value; }

    TColor32 GetSampleInt(int32_t x, int32_t y) override;
    TColor32 GetSampleFixed(TFixed x, TFixed y) override;
    TColor32 GetSampleFloat(TFloat x, TFloat y) override;
    // The transformed bounds of the sampler read.
    bool HasBounds() const override;
    TFloatRect GetSampleBounds() const override;
    void PrepareSampling() override;
    void FinalizeSampling() override;

private:
    TCustomSampler* FSampler;
    TTransformation* FTransformation;
};

// The mean of SamplingX × SamplingY sub-samples of another sampler (not owned), spread evenly over the pixel
// around the point.
class TSuperSampler : public TCustomSampler {
    VX_CLASS(TSuperSampler, TCustomSampler)
public:
    explicit TSuperSampler(TCustomSampler* sampler = nullptr);
    TCustomSampler* Sampler() const { return FSampler; }
    void SetSampler(TCustomSampler* value) { FSampler = value; }
    // 1..256 (values outside are cut).
    int32_t SamplingX() const { return FSamplingX; }
    void SetSamplingX(int32_t value);
    int32_t SamplingY() const { return FSamplingY; }
    void SetSamplingY(int32_t value);

    TColor32 GetSampleFixed(TFixed x, TFixed y) override;
    TColor32 GetSampleFloat(TFloat x, TFloat y) override { return GetSampleFixed(Fixed(x), Fixed(y)); }
    // The bounds of the sampler read, half a pixel wider.
    bool HasBounds() const override { return FSampler != nullptr && FSampler->HasBounds(); }
    TFloatRect GetSampleBounds() const override;
    void PrepareSampling() override;
    void FinalizeSampling() override;

private:
    TCustomSampler* FSampler;
    int32_t FSamplingX = 4;
    int32_t FSamplingY = 4;
};

// Fills a rectangle of a bitmap from a sampler (not owned): every pixel once, row by row, the sample at the
// pixel combined through the target's draw mode.
class TRegularRasterizer : public TObject {
    VX_CLASS(TRegularRasterizer, TObject)
public:
    explicit TRegularRasterizer(TCustomSampler* sampler = nullptr) : FSampler(sampler) {}
    TCustomSampler* Sampler() const { return FSampler; }
    void SetSampler(TCustomSampler* value) { FSampler = value; }
    // The part of dstRect inside dst's ClipRect, then Changed(dstRect). The sampler is prepared before and
    // finalised after, also when sampling raises.
    void Rasterize(TBitmap32* dst, const TRect& dstRect);

private:
    TCustomSampler* FSampler;
};

} // namespace vx
