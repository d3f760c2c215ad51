/*
 * Computes a greyscale texture from gradient noise over x, y and a time value, adding four octaves
 * and optionally cutting off the dark part. The seed fixes the gradient table and the permutation
 * table scatters it over the lattice, so both shape the pattern. GetBitmap32 generates the image
 * on first request and keeps it until ReleaseBitmap32; the setters change a parameter and then
 * call Invalidate. InitGradients draws from the global RandSeed, so its callers set that seed
 * first, under a guard that puts the old value back.
 */
#include "engine/scene/GLProcTextures.h"

#include "engine/base/VectorGeometryScalar.h"
#include "engine/scene/EngineSceneUnitSections.h"
#include "engine/scene/GLGraphics.h"
#include "rtl/Math.h"
#include "rtl/graphics/Graphics.h"
#include "rtl/System.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vx {

namespace {

// Noise chains its look-ups through this table and masks each index with 255, so 256 entries are
// needed.
constexpr std::array<uint8_t, GRADIENT_TABLE_SIZE> cDefaultPerm = {
    225, 155, 210, 108, 175, 199, 221, 144, 203, 116, 70,  213, 69,  158, 33,  252, 5,   82,  173, 133, 222, 139,
    174, 27,  9,   71,  90,  246, 75,  130, 91,  191, 169, 138, 2,   151, 194, 235, 81,  7,   25,  113, 228, 159,
    205, 253, 134, 142, 248, 65,  224, 217, 22,  121, 229, 63,  89,  103, 96,  104, 156, 17,  201, 129, 36,  8,
    165, 110, 237, 117, 231, 56,  132, 211, 152, 20,  181, 111, 239, 218, 170, 163, 51,  172, 157, 47,  80,  212,
    176, 250, 87,  49,  99,  242, 136, 189, 162, 115, 44,  43,  124, 94,  150, 16,  141, 247, 32,  10,  198, 223,
    255, 72,  53,  131, 84,  57,  220, 197, 58,  50,  208, 11,  241, 28,  3,   192, 62,  202, 18,  215, 153, 24,
    76,  41,  15,  179, 39,  46,  55,  6,   128, 167, 23,  188, 106, 34,  187, 140, 164, 73,  112, 182, 244, 195,
    227, 13,  35,  77,  196, 185, 26,  200, 226, 119, 31,  123, 168, 125, 249, 68,  183, 230, 177, 135, 160, 180,
    12,  1,   243, 148, 102, 166, 38,  238, 251, 37,  240, 126, 64,  74,  161, 40,  184, 149, 171, 178, 101, 66,
    29,  59,  146, 61,  254, 107, 42,  86,  154, 4,   236, 232, 120, 21,  233, 209, 45,  98,  193, 114, 78,  19,
    206, 14,  118, 127, 48,  79,  147, 85,  30,  207, 219, 54,  88,  234, 190, 122, 95,  67,  143, 109, 137, 214,
    145, 93,  92,  100, 245, 0,   216, 186, 60,  83,  105, 97,  204, 52};

// Leaves the run-time generator as it found it, whatever happens in between.
class TRandSeedGuard {
public:
    TRandSeedGuard() : saved_(RandSeed) {}
    ~TRandSeedGuard() { RandSeed = saved_; }
    // A copy would write the saved seed back a second time, perhaps over a newer value.
    TRandSeedGuard(const TRandSeedGuard&) = delete;
    TRandSeedGuard& operator=(const TRandSeedGuard&) = delete;

private:
    uint32_t saved_;
};

// Eases 0..1 with zero slope at both ends, so neighbouring noise cells join without a visible
// crease. 0.25 becomes 0.15625, while 0, 0.5 and 1 stay put.
double SCurve(double f)
{
    return f * f * (3 - 2 * f);
}

double Lerp(double a, double b, double s)
{
    return a + s * (b - a);
}

} // namespace

TGLProcTextureNoise::TGLProcTextureNoise(TPersistent* AOwner) : TGLTextureImage(AOwner)
{
    TRandSeedGuard guard;
    Randomize();
    FNoiseRandSeed = Random(2147483647);
    // Restarting from the stored number makes the gradients depend on FNoiseRandSeed alone, so the
    // same seed gives the same table in Assign and SetNoiseRandSeed.
    RandSeed = static_cast<uint32_t>(FNoiseRandSeed);
    SetPermToDefault();
    InitGradients();
}

TGLProcTextureNoise::~TGLProcTextureNoise()
{
    ReleaseBitmap32();
}

void TGLProcTextureNoise::Publish(TPublisher& p)
{
    using C = TGLProcTextureNoise;
    p.Property("Width", &C::GetWidth, &C::SetWidth).Default(128);
    p.Property("Height", &C::GetHeight, &C::SetHeight).Default(128);
    p.Property("MinCut", &C::MinCut, &C::SetMinCut);
    p.Property("NoiseSharpness", &C::NoiseSharpness, &C::SetNoiseSharpness);
    p.Property("Seamless", &C::Seamless, &C::SetSeamless);
    p.Property("NoiseRandSeed", &C::NoiseRandSeed, &C::SetNoiseRandSeed);
}

void TGLProcTextureNoise::Assign(TPersistent* source)
{
    if (auto* other = dynamic_cast<TGLProcTextureNoise*>(source)) {
        FWidth = other->FWidth;
        FHeight = other->FHeight;
        FMinCut = other->FMinCut;
        FNoiseSharpness = other->FNoiseSharpness;
        FSeamless = other->FSeamless;
        FNoiseRandSeed = other->FNoiseRandSeed;
        {
            // The gradients are rebuilt from the copied seed rather than copied.
            TRandSeedGuard guard;
            RandSeed = static_cast<uint32_t>(FNoiseRandSeed);
            InitGradients();
        }
        Invalidate();
        return;
    }
    inherited::Assign(source);
}

// The texture keeps ownership of the returned bitmap. FBitmap is set only once Generate has
// finished, so an exception from the size check or the generation leaves no half-filled image
// behind.
TGLBitmap32* TGLProcTextureNoise::GetBitmap32(GLenum)
{
    if (!FBitmap) {
        // The size may come from a stored file or a script.
        CheckImageSize(FWidth, FHeight);
        auto bitmap = std::make_unique<TGLBitmap32>();
        bitmap->SetWidth(FWidth);
        bitmap->SetHeight(FHeight);
        Generate(*bitmap);
        FBitmap = std::move(bitmap);
    }
    return FBitmap.get();
}

void TGLProcTextureNoise::ReleaseBitmap32()
{
    FBitmap.reset();
}

void TGLProcTextureNoise::LoadFromFile(const std::string&)
{
    Assert(false, "TGLProcTextureNoise.LoadFromFile not implemented");
}

// Moves along the third noise axis, so the pattern changes shape instead of sliding. The step is
// added once per call, whatever time has passed.
void TGLProcTextureNoise::NoiseAnimate(float speed)
{
    FTime += speed;
    Invalidate();
}

void TGLProcTextureNoise::SetPermToDefault()
{
    FPerm = cDefaultPerm;
}

// Shorter input replaces only the start of the table, and bytes beyond its size are ignored.
void TGLProcTextureNoise::SetPermFromData(std::span<const uint8_t> inPERM)
{
    std::copy_n(inPERM.begin(), std::min(inPERM.size(), FPerm.size()), FPerm.begin());
    Invalidate();
}

void TGLProcTextureNoise::SetWidth(int32_t value)
{
    if (value != FWidth) {
        // At least 1, which also keeps the division by width times height in SeamlessNoise away
        // from zero.
        FWidth = std::max(value, 1);
        Invalidate();
    }
}

void TGLProcTextureNoise::SetHeight(int32_t value)
{
    if (value != FHeight) {
        FHeight = std::max(value, 1);
        Invalidate();
    }
}

void TGLProcTextureNoise::SetMinCut(uint8_t value)
{
    if (value != FMinCut) {
        FMinCut = value;
        Invalidate();
    }
}

void TGLProcTextureNoise::SetNoiseSharpness(float value)
{
    if (value != FNoiseSharpness) {
        // With a base between 0 and 1, the power taken in Generate stays within 0..1 and its
        // product with 255 fits a byte.
        FNoiseSharpness = std::min(value, 1.0f);
        Invalidate();
    }
}

void TGLProcTextureNoise::SetSeamless(bool value)
{
    if (value != FSeamless) {
        FSeamless = value;
        Invalidate();
    }
}

void TGLProcTextureNoise::SetNoiseRandSeed(int32_t value)
{
    if (value != FNoiseRandSeed) {
        {
            // The guard's block ends before Invalidate, so whatever runs there sees the caller's
            // RandSeed again.
            TRandSeedGuard guard;
            FNoiseRandSeed = std::max(value, 1);
            RandSeed = static_cast<uint32_t>(FNoiseRandSeed);
            InitGradients();
        }
        Invalidate();
    }
}

// Spreads unit vectors evenly over the sphere by drawing the height z and the angle uniformly. Two
// draws of 0.5 give z = 0, r = 1 and an angle of pi, so (-1, 0, 0). The order of the draws
// matters: swapping them changes the pattern of every seed.
void TGLProcTextureNoise::InitGradients()
{
    for (int i = 0; i < GRADIENT_TABLE_SIZE; ++i) {
        const double z = 1 - 2 * Random();
        const double r = std::sqrt(1 - z * z);
        const double theta = 2 * std::numbers::pi * Random();
        FGradients[static_cast<size_t>(i) * 3] = static_cast<float>(r * std::cos(theta));
        FGradients[static_cast<size_t>(i) * 3 + 1] = static_cast<float>(r * std::sin(theta));
        FGradients[static_cast<size_t>(i) * 3 + 2] = static_cast<float>(z);
    }
}

// Blends the gradients of the eight lattice corners around the point, first along x, then y, then
// time. Floor is needed because SeamlessNoise passes negative positions: -0.25 lies in cell -1 at
// offset 0.75.
double TGLProcTextureNoise::Noise(double x, double y) const
{
    const double t = FTime;
    const int32_t ix = Floor(x);
    const int32_t iy = Floor(y);
    const int32_t iz = Floor(t);
    const double fx0 = x - ix, fx1 = fx0 - 1;
    const double fy0 = y - iy, fy1 = fy0 - 1;
    const double fz0 = t - iz, fz1 = fz0 - 1;
    const double sx = SCurve(fx0), sy = SCurve(fy0), sz = SCurve(fz0);

    auto lattice = [this](int32_t i, int32_t j, int32_t k, double fx, double fy, double fz) {
        // The mask also wraps negative cells, -1 becoming 255, so the pattern repeats every 256
        // cells on each axis.
        const uint8_t index = FPerm[(i + FPerm[(j + FPerm[k & 255]) & 255]) & 255];
        const float* g = &FGradients[static_cast<size_t>(index) * 3];
        return g[0] * fx + g[1] * fy + g[2] * fz;
    };
    auto plane = [&](int32_t k, double fz) {
        const double a = Lerp(lattice(ix, iy, k, fx0, fy0, fz), lattice(ix + 1, iy, k, fx1, fy0, fz), sx);
        const double b = Lerp(lattice(ix, iy + 1, k, fx0, fy1, fz), lattice(ix + 1, iy + 1, k, fx1, fy1, fz), sx);
        return Lerp(a, b, sy);
    };
    return Lerp(plane(iz, fz0), plane(iz + 1, fz1), sz);
}

// Mixes four samples, shifted by the image size, with weights that add up to w * h. At x = 0 only
// the unshifted columns count; at x = w only the shifted ones do, and they read the same noise
// positions, so opposite edges meet.
double TGLProcTextureNoise::SeamlessNoise(double x, double y, double f) const
{
    const double w = FWidth;
    const double h = FHeight;
    return ((w - x) * (h - y) * Noise(x / f, y / f) + x * (h - y) * Noise((x - w) / f, y / f) +
            x * y * Noise((x - w) / f, (y - h) / f) + (w - x) * y * Noise(x / f, (y - h) / f)) /
           (w * h);
}

void TGLProcTextureNoise::Generate(TGLBitmap32& bitmap) const
{
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        TGLPixel32* row = bitmap.ScanLine(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const double dx = x;
            const double dy = y;
            double v;
            if (FSeamless)
                v = SeamlessNoise(dx, dy, 16) + SeamlessNoise(dx, dy, 8) / 2 + SeamlessNoise(dx, dy, 4) / 4 +
                    SeamlessNoise(dx, dy, 2) / 8;
            else
                v = Noise(dx / 16, dy / 16) + Noise(dx / 8, dy / 8) / 2 + Noise(dx / 4, dy / 4) / 4 +
                    Noise(dx / 2, dy / 2) / 8;
            // Maps -1..1 onto 0..255: a sum of 0 gives 128 and -1 gives 0.
            uint8_t value = static_cast<uint8_t>(Round((v + 1) * 255 / 2) & 0xFF);
            // A cut of 0 turns this step off. Otherwise values below the cut go black and the rest
            // rise from 0 towards 255: with sharpness 0.5, a distance of 0 gives 0, 1 gives 127
            // and 2 gives 191.
            if (FMinCut > 0) {
                const int32_t d = int32_t(value) - FMinCut;
                if (d < 0)
                    value = 0;
                else
                    value = static_cast<uint8_t>(
                        255 - (Round(static_cast<double>(IntPower(FNoiseSharpness, d)) * 255) & 0xFF));
            }
            // The fourth channel gets the noise value too, not a constant.
            row[x] = TGLPixel32{value, value, value, value};
        }
    }
}

void GLProcTexturesInitialization()
{
    RegisterGLTextureImageClass<TGLProcTextureNoise>();
}

} // namespace vx
