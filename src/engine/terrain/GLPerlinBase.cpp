// The Perlin hash in 32-bit wrap-around arithmetic and the strip kernels.
#include "engine/terrain/GLPerlinBase.h"

#include <cmath>
#include <numbers>

namespace vx {

namespace {

// Turns integer coordinates into repeatable pseudo-random numbers and smooths or blends rows of
// them. Perlin_Random2 folds two coordinates into one for Perlin_Random1, which mixes the bits,
// runs them through PerlinIntPower and maps 31 bits of the result to a double. The strip functions
// work on rows owned by the caller, and no state is kept between calls.
int32_t Wrap(uint32_t v)
{
    return static_cast<int32_t>(v);
}

} // namespace

int32_t PerlinIntPower(int32_t a, int32_t X)
{
    if (a <= 0)
        return 0;
    long double v = expl(logl(static_cast<long double>(a)) * static_cast<long double>(X));
    // A huge power falls back to the wrapped product: 10 to the 40th gives 400, while 10 to the
    // 20th stays below the limit and saturates to 2147483647.
    if (!(v < 1e30L))
        v = Wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(X));
    if (v > 2147483647.0L)
        return 2147483647;
    // Half to even, as every rounding of this system.
    return static_cast<int32_t>(nearbyintl(v));
}

double Perlin_Random1(int32_t X)
{
    const auto ux = static_cast<uint32_t>(X);
    const int32_t a = Wrap((ux << 13) + (ux >> 9));
    const auto n = static_cast<uint32_t>(PerlinIntPower(a, X));
    // Unsigned arithmetic wraps by definition; X = 0 gives m = 1376312589 and a result of about
    // -0.2818.
    const uint32_t m = (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    return 1.0 - static_cast<double>(m) / 1073741824.0;
}

double Perlin_Random2(int32_t X, int32_t Y)
{
    return Perlin_Random1(Wrap(static_cast<uint32_t>(X) + 57u * static_cast<uint32_t>(Y)));
}

void Perlin_Random1DStrip(int32_t X, int32_t Width, int32_t Step, double Amp, double* Res)
{
    uint32_t p = static_cast<uint32_t>(X);
    for (int32_t k = 0; k < Width; ++k) {
        Res[k] = Perlin_Random1(Wrap(p)) * Amp;
        p += static_cast<uint32_t>(Step);
    }
}

void Smooth_Interpolate_Strip(const double* B1, const double* B2, const double* B3, double* Res, int32_t Width)
{
    for (int32_t j = 0; j < Width; ++j)
        Res[j] = (B1[j] + B1[j + 2] + B3[j] + B3[j + 2]) / 16 + (B1[j + 1] + B3[j + 1] + B2[j] + B2[j + 2]) / 8 +
                 B2[j + 1] / 4;
}

void Cubic_Interpolate_Strip(const double* B1, const double* B2, const double* B3, const double* B4, double* Res,
                             int32_t Width)
{
    // B2 is read up to index Width + 2, the other rows up to Width.
    for (int32_t j = 0; j < Width; ++j)
        Res[j] = 0.5 * CubicBlend(B1[j + 1], B2[j + 1], B3[j + 1], B4[j + 1], 0.5) +
                 0.5 * CubicBlend(B2[j], B2[j + 1], B2[j + 2], B2[j + 3], 0.5);
}

double LinearBlend(double a, double b, double x)
{
    return a * (1 - x) + b * x;
}

double CosineBlend(double a, double b, double x)
{
    const double f = (1 - std::cos(std::numbers::pi * x)) * 0.5;
    return a * (1 - f) + b * f;
}

double CubicBlend(double p0, double p1, double p2, double p3, double x)
{
    // The curve passes through p1 at x = 0 and p2 at x = 1.
    const double P = (p3 - p2) - (p0 - p1);
    const double Q = (p0 - p1) - P;
    const double R = p2 - p0;
    return P * x * x * x + Q * x * x + R * x + p1;
}

} // namespace vx
