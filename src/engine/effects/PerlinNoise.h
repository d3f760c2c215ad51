// Gradient noise from a seeded table: 256 random unit gradients and a permutation of 0 … 255 that picks one for
// each lattice point. The same seed always builds the same tables.
#pragma once

#include "engine/base/VectorTypes.h"
#include "rtl/SystemObject.h"

#include <array>
#include <cstdint>

namespace vx {

class TPerlin3DNoise : public TObject {
    VX_CLASS(TPerlin3DNoise, TObject)
public:
    explicit TPerlin3DNoise(int32_t randomSeed);

    // Builds the tables from the run-time library's random generator seeded with randomSeed; the generator's seed
    // is the caller's again afterwards.
    void Reseed(int32_t randomSeed);
    // Noise in the z = 0 plane, 0 on every lattice point.
    float NoiseAt(float x, float y) const;

    const std::array<int32_t, 256>& Permutations() const { return permutations_; }
    const std::array<TAffineVector, 256>& Gradients() const { return gradients_; }

private:
    float GradientDot(int32_t ix, int32_t iy, float fx, float fy) const;

    std::array<int32_t, 256> permutations_{};
    std::array<TAffineVector, 256> gradients_{};
};

} // namespace vx
