// Ground height maps of the physics world: a grid of heights and the flat floor at one level.
#pragma once

#include "physics/XBMath.h"
#include "physics/XBPhysics.h"

namespace vx {

// Heights on a regular grid; its cell sizes, dimensions and origin come from the three getters.
class TSimple_heightmap : public THeightMap {
    VX_CLASS(TSimple_heightmap, THeightMap)
public:
    TSimple_heightmap() = default;

    float HeightAt(int32_t i, int32_t j) override;
    // The normal is not normalised.
    void HeightAndNormal(float& height, TAffineVector& normal, float x, float y) override;
    bool IntersectSegment(const std::array<TAffineVector, 2>& segment, float& fraction, TAffineVector& normal,
                          TAffineVector& point) override;

    virtual void GetCellSize(float& sx, float& sy);
    virtual void GetDimensions(int32_t& nx, int32_t& ny);
    virtual void GetOrigin(float& x0, float& y0);

    TArray_2D Heights;
};

// The floor at Level with the normal (0, 0, 1) everywhere; the grid is sized but not consulted.
class TFlat_simple_heightmap : public TSimple_heightmap {
    VX_CLASS(TFlat_simple_heightmap, TSimple_heightmap)
public:
    TFlat_simple_heightmap() = default;

    void HeightAndNormal(float& height, TAffineVector& normal, float x, float y) override;
    bool IntersectSegment(const std::array<TAffineVector, 2>& segment, float& fraction, TAffineVector& normal,
                          TAffineVector& point) override;
    void GetCellSize(float& sx, float& sy) override;
    void GetDimensions(int32_t& nx, int32_t& ny) override;
    void GetOrigin(float& x0, float& y0) override;

    // Sizes the grid and centres it on the origin.
    void SetSize(int32_t nx, int32_t ny, float sx, float sy);

    float sx = 0;
    float sy = 0;
    float x0 = 0;
    float y0 = 0;
    float Level = 0;
};

} // namespace vx
