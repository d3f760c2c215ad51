// The value-noise primitives of the Perlin generators: an integer hash turned into values in -1 .. 1, strips of
// them along a lattice row, the 3 × 3 smoothing and cubic strip kernels, and the linear, cosine and cubic blends.
// All of it is exact integer or IEEE double work, so that every x86-64 processor gives the same bits.
#pragma once

#include <cstdint>
#include <vector>

namespace vx {

using T1DPerlinArray = std::vector<double>;
using T2DPerlinArray = std::vector<T1DPerlinArray>;

// a raised to the power X through the extended-precision exponential; 0 for a ≤ 0, the wrapped product a·X once the
// power reaches 1e30, and 2147483647 for anything above it.
int32_t PerlinIntPower(int32_t a, int32_t X);
double Perlin_Random1(int32_t X);
double Perlin_Random2(int32_t X, int32_t Y);
// Res[k] = Perlin_Random1(X + k·Step)·Amp for k < Width; Res holds at least Width values.
void Perlin_Random1DStrip(int32_t X, int32_t Width, int32_t Step, double Amp, double* Res);
// Res[j] for j < Width: the 3 × 3 kernel centred on B2[j + 1].
void Smooth_Interpolate_Strip(const double* B1, const double* B2, const double* B3, double* Res, int32_t Width);
// Res[j] for j < Width: the mean of the vertical and horizontal cubic mid-points around B2[j + 1].
void Cubic_Interpolate_Strip(const double* B1, const double* B2, const double* B3, const double* B4, double* Res,
                             int32_t Width);

double LinearBlend(double a, double b, double x);
double CosineBlend(double a, double b, double x);
double CubicBlend(double p0, double p1, double p2, double p3, double x);

} // namespace vx
