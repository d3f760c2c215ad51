/*
 * Finds the ground's height and normal under a point, and where a falling segment meets the
 * ground. The grid map locates a cell through its three virtual getters, reads the corners through
 * HeightAt and takes the plane of one of the cell's two triangles; its segment test calls that
 * query at both ends and blends the answers. The flat floor replaces both queries and uses its
 * grid only for dimensions and origin.
 */
#include "physics/XBHeightMaps.h"

#include "rtl/System.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

using XBMath::D;
using XBMath::F;

// Keeps the cast within int32_t: infinity or a value from 2e9 up becomes INT32_MAX, while NaN and
// large negative values become 0. The caller then clamps the result to the grid.
int32_t GridIndex(double v)
{
    return std::isfinite(v) && std::fabs(v) < 2e9 ? static_cast<int32_t>(Round(v)) : (v > 0 ? INT32_MAX : 0);
}

} // namespace

float TSimple_heightmap::HeightAt(int32_t i, int32_t j)
{
    int32_t nx = 0, ny = 0;
    GetDimensions(nx, ny);
    // An index past the far edge takes the edge's height. A negative index is not clamped and
    // gives 0 further down.
    if (i > nx - 1)
        i = nx - 1;
    if (j > ny - 1)
        j = ny - 1;
    // A grid that holds no value there has no ground.
    if (i < 0 || j < 0 || i >= Heights.Width || j >= Heights.Height || Heights.Count() < Heights.Width * Heights.Height)
        return 0;
    return Heights.Get(i, j);
}

void TSimple_heightmap::HeightAndNormal(float& height, TAffineVector& normal, float x, float y)
{
    float sx = 0, sy = 0, x0 = 0, y0 = 0;
    int32_t nx = 0, ny = 0;
    GetCellSize(sx, sy);
    GetDimensions(nx, ny);
    GetOrigin(x0, y0);
    const int32_t i = std::clamp(GridIndex((D(x) - D(x0)) / D(sx)), 0, std::max(nx - 1, 0));
    const int32_t j = std::clamp(GridIndex((D(y) - D(y0)) / D(sy)), 0, std::max(ny - 1, 0));
    const int32_t i1 = std::min(i + 1, nx - 1);
    const int32_t j1 = std::min(j + 1, ny - 1);
    const double px = D(i) * D(sx) + D(x0), py = D(j) * D(sy) + D(y0);
    // fx and fy only choose the triangle; the height itself comes from the offset to the corner.
    const double fx = std::clamp((D(x) - px) / D(sx), 0.0, 1.0);
    const double fy = std::clamp((D(y) - py) / D(sy), 0.0, 1.0);
    const float h00 = HeightAt(i, j);
    // On the last row or column i1 or j1 falls back on the index itself, so there is no cell to
    // span and the ground counts as level at h00.
    if (i == i1 || j == j1) {
        normal = {0, 0, 1};
    } else {
        const float h11 = HeightAt(i1, j1);
        TAffineVector diagonal{sx, sy, F(D(h11) - D(h00))}, unit;
        // The diagonal splits the cell, and the third corner is (i1, j) or (i, j1). The operands
        // change places between the branches so that both normals point to the same side. With
        // unit cells, h00 = 0 and a height of 2 at (i1, j) and (i1, j1), the offset (0.4, 0.1)
        // gives a normal along (-2, 0, 1) and a height of 0.8.
        if (fx > fy) {
            XBMath::Normalize(diagonal, unit);
            XBMath::Cross({sx, 0, F(D(HeightAt(i1, j)) - D(h00))}, unit, normal);
        } else {
            XBMath::Normalize({0, sy, F(D(HeightAt(i, j1)) - D(h00))}, unit);
            XBMath::Cross(diagonal, unit, normal);
        }
    }
    // The plane through the cell's corner with that normal.
    height = F(D(h00) - (D(normal[0]) * (D(x) - px) + D(normal[1]) * (D(y) - py)) / D(normal[2]));
}

bool TSimple_heightmap::IntersectSegment(const std::array<TAffineVector, 2>& segment, float& fraction,
                                         TAffineVector& normal, TAffineVector& point)
{
    const TAffineVector& start = segment[0];
    // The second element is the displacement from the start, not the end point. A hit needs it to
    // fall by at least 0.0001, with the start on or above the ground and the end on or below it;
    // the ground between the ends is not sampled.
    const TAffineVector& direction = segment[1];
    if (!(direction[2] <= -0.0001f))
        return false;
    float hs, he;
    TAffineVector ns, ne, end;
    HeightAndNormal(hs, ns, start[0], start[1]);
    if (start[2] < hs)
        return false;
    XBMath::Add(start, direction, end);
    HeightAndNormal(he, ne, end[0], end[1]);
    if (end[2] > he)
        return false;
    // ds is the start's gap above the ground and de the end's depth below it. Each normal is
    // weighted by the reciprocal of its gap, so the nearer end counts more. With ds = 3 and de = 1
    // the end's normal has about 0.75 of the weight and the fraction is about 0.75. The small
    // constants keep the divisions finite when a gap is 0.
    const double ds = D(start[2]) - D(hs), de = D(he) - D(end[2]);
    const double ws = 1 / (ds + 0.001), we = 1 / (de + 0.001);
    for (int a = 0; a < 3; ++a)
        normal[a] = F((D(ns[a]) * ws + D(ne[a]) * we) / (ws + we));
    const double t = ds / (ds + de + 0.00001);
    fraction = F(t);
    for (int a = 0; a < 3; ++a)
        point[a] = F(D(start[a]) + t * D(direction[a]));
    return true;
}

// The base getters leave the caller's values as they are; a derived class supplies the real grid.
void TSimple_heightmap::GetCellSize(float&, float&) {}

void TSimple_heightmap::GetDimensions(int32_t&, int32_t&) {}

void TSimple_heightmap::GetOrigin(float&, float&) {}

void TFlat_simple_heightmap::HeightAndNormal(float& height, TAffineVector& normal, float, float)
{
    height = Level;
    normal = {0, 0, 1};
}

bool TFlat_simple_heightmap::IntersectSegment(const std::array<TAffineVector, 2>& segment, float& fraction,
                                              TAffineVector& normal, TAffineVector& point)
{
    const TAffineVector& start = segment[0];
    const TAffineVector& direction = segment[1];
    if (!(start[2] >= 0 && direction[2] <= -0.0001f && D(start[2]) + D(direction[2]) <= 0))
        return false;
    const double t = -D(start[2]) / D(direction[2]);
    fraction = F(t);
    for (int a = 0; a < 3; ++a)
        point[a] = F(D(start[a]) + t * D(direction[a]));
    normal = {0, 0, 1};
    return true;
}

void TFlat_simple_heightmap::GetCellSize(float& cellX, float& cellY)
{
    cellX = sx;
    cellY = sy;
}

void TFlat_simple_heightmap::GetDimensions(int32_t& nx, int32_t& ny)
{
    nx = Heights.Width;
    ny = Heights.Height;
}

void TFlat_simple_heightmap::GetOrigin(float& originX, float& originY)
{
    originX = x0;
    originY = y0;
}

void TFlat_simple_heightmap::SetSize(int32_t nx, int32_t ny, float cellX, float cellY)
{
    Heights.SetSize(nx, ny);
    sx = cellX;
    sy = cellY;
    // nx points span nx - 1 cells, so half that span is subtracted: 5 points with a cell of 2
    // start at -4 and end at 4.
    x0 = F(-(D(nx) - 1) / 2 * D(cellX));
    y0 = F(-(D(ny) - 1) / 2 * D(cellY));
}

} // namespace vx
