/*
 * Computes two-dimensional gradient noise. Reseed fills the gradient and permutation tables, and
 * NoiseAt blends the dot products at the four corners of the cell around a point, reading the
 * tables without changing them.
 */
#include "engine/effects/PerlinNoise.h"

#include "engine/base/VectorGeometryScalar.h"
#include "rtl/System.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace vx {

namespace {

// The slope is 0 at t = 0 and t = 1, so neighbouring cells join without a crease.
float EaseCurve(float t)
{
    return t * t * (3 - 2 * t);
}

} // namespace

TPerlin3DNoise::TPerlin3DNoise(int32_t randomSeed)
{
    Reseed(randomSeed);
}

void TPerlin3DNoise::Reseed(int32_t randomSeed)
{
    const uint32_t savedSeed = RandSeed;
    RandSeed = static_cast<uint32_t>(randomSeed);
    // Uniform directions on the sphere: z uniform in [-1, 1], the angle about z uniform.
    for (TAffineVector& g : gradients_) {
        const float z = static_cast<float>(1 - 2 * Random());
        const float r = std::sqrt(1 - z * z);
        const float theta = static_cast<float>(2 * std::numbers::pi * Random());
        g = {r * std::sin(theta), r * std::cos(theta), z};
    }
    for (int32_t i = 0; i < 256; ++i)
        permutations_[static_cast<size_t>(i)] = i;
    // Swapping entries keeps each of 0 to 255 present exactly once.
    for (size_t i = 0; i < 256; ++i)
        std::swap(permutations_[i], permutations_[static_cast<size_t>(Random(256))]);
    RandSeed = savedSeed;
}

float TPerlin3DNoise::GradientDot(int32_t ix, int32_t iy, float fx, float fy) const
{
    // Masking with 255 wraps negative coordinates too (-1 becomes 255), so the pattern repeats
    // every 256 units.
    const auto& p = permutations_;
    const int32_t row = p[static_cast<size_t>((iy + p[0]) & 255)];
    const TAffineVector& g = gradients_[static_cast<size_t>(p[static_cast<size_t>((ix + row) & 255)])];
    return g[0] * fx + g[1] * fy;
}

float TPerlin3DNoise::NoiseAt(float x, float y) const
{
    // Floor, not truncation, keeps fx in the cell: x = -0.25 gives ix = -1 and fx = 0.75.
    const auto ix = static_cast<int32_t>(std::floor(x));
    const float fx = x - static_cast<float>(ix);
    const float fx1 = fx - 1;
    const float sx = EaseCurve(fx);
    const auto iy = static_cast<int32_t>(std::floor(y));
    const float fy = y - static_cast<float>(iy);
    const float fy1 = fy - 1;
    const float sy = EaseCurve(fy);
    const float a = Lerp(GradientDot(ix, iy, fx, fy), GradientDot(ix + 1, iy, fx1, fy), sx);
    const float b = Lerp(GradientDot(ix, iy + 1, fx, fy1), GradientDot(ix + 1, iy + 1, fx1, fy1), sx);
    return Lerp(a, b, sy);
}

} // namespace vx
