#include "physics/XBHeightMaps.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vx {
namespace {

void ExpectVector(const TAffineVector& a, const TAffineVector& b, float tol = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

// A 3 x 3 grid of cells 2 x 1 from the origin, heights H(i, j) = i + 2j: the plane z = x/2 + 2y.
class TSlope : public TSimple_heightmap {
public:
    TSlope()
    {
        Heights.SetSize(3, 3);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                Heights[i + 3 * j] = static_cast<float>(i + 2 * j);
    }
    void GetCellSize(float& sx, float& sy) override
    {
        sx = 2;
        sy = 1;
    }
    void GetDimensions(int32_t& nx, int32_t& ny) override
    {
        nx = 3;
        ny = 3;
    }
    void GetOrigin(float& x0, float& y0) override
    {
        x0 = 0;
        y0 = 0;
    }
};

TEST(XBHeightMapsTest, GridHeightAndNormal)
{
    TSlope map;
    EXPECT_EQ(map.HeightAt(1, 2), 5);
    // Beyond the grid the last row and column answer.
    EXPECT_EQ(map.HeightAt(5, 7), 6);
    struct TCase {
        float x, y, height;
        TAffineVector normal;
    };
    const float r5 = std::sqrt(5.0f), r14 = std::sqrt(14.0f);
    const TCase cases[] = {
        // fx ≤ fy: (sx, sy, ΔH11) × unit((0, sy, ΔH01)).
        {1.2f, 0.3f, 1.2f, {-1 / r5, -4 / r5, 2 / r5}},
        // fx > fy: (sx, 0, ΔH10) × unit((sx, sy, ΔH11)).
        {2.8f, 0.1f, 1.6f, {-1 / r14, -4 / r14, 2 / r14}},
        // 3.0 / 2 = 1.5 rounds to the even 2: the last column, a flat normal and the corner's height.
        {3.0f, 0.2f, 2, {0, 0, 1}},
        // Far outside: clamped to the corner cell.
        {-10, -10, 0, {-1 / r5, -4 / r5, 2 / r5}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        float h;
        TAffineVector n;
        map.HeightAndNormal(h, n, c.x, c.y);
        ExpectVector(n, c.normal);
        if (c.x >= 0) {
            EXPECT_NEAR(h, c.height, 1e-5f);
        }
    }
}

TEST(XBHeightMapsTest, GridIntersectSegment)
{
    TSlope map;
    float t;
    TAffineVector n, p;
    // From 2 above the ground at (2, 1) down through it, 8 below at the end.
    ASSERT_TRUE(map.IntersectSegment({TAffineVector{2, 1, 5}, TAffineVector{0, 0, -10}}, t, n, p));
    EXPECT_NEAR(t, 2 / 10.00001f, 1e-6f);
    ExpectVector(p, {2, 1, 5 - 10 * (2 / 10.00001f)});
    const float r5 = std::sqrt(5.0f);
    ExpectVector(n, {-1 / r5, -4 / r5, 2 / r5});
    // Not downwards, starting below, ending above: no intersection.
    EXPECT_FALSE(map.IntersectSegment({TAffineVector{2, 1, 5}, TAffineVector{0, 0, -0.00005f}}, t, n, p));
    EXPECT_FALSE(map.IntersectSegment({TAffineVector{2, 1, 2}, TAffineVector{0, 0, -1}}, t, n, p));
    EXPECT_FALSE(map.IntersectSegment({TAffineVector{2, 1, 5}, TAffineVector{0, 0, -1}}, t, n, p));
}

TEST(XBHeightMapsTest, FlatMap)
{
    TFlat_simple_heightmap map;
    map.SetSize(100, 100, 1, 1);
    map.Level = 2;
    int32_t nx, ny;
    map.GetDimensions(nx, ny);
    EXPECT_EQ(nx, 100);
    float x0, y0;
    map.GetOrigin(x0, y0);
    EXPECT_EQ(x0, -49.5f);
    EXPECT_EQ(y0, -49.5f);
    // The level everywhere, the grid's extent aside.
    for (float x : {0.0f, 1000.0f, -1e6f}) {
        float h;
        TAffineVector n;
        map.HeightAndNormal(h, n, x, 3);
        EXPECT_EQ(h, 2);
        EXPECT_EQ(n, (TAffineVector{0, 0, 1}));
    }
    // The segment test is against Z = 0.
    float t;
    TAffineVector n, p;
    ASSERT_TRUE(map.IntersectSegment({TAffineVector{1, 2, 3}, TAffineVector{0.4f, 0, -4}}, t, n, p));
    EXPECT_FLOAT_EQ(t, 0.75f);
    ExpectVector(p, {1.3f, 2, 0});
    EXPECT_EQ(n, (TAffineVector{0, 0, 1}));
    EXPECT_FALSE(map.IntersectSegment({TAffineVector{1, 2, -0.1f}, TAffineVector{0, 0, -4}}, t, n, p));
    EXPECT_FALSE(map.IntersectSegment({TAffineVector{1, 2, 3}, TAffineVector{0, 0, -0.00005f}}, t, n, p));
    EXPECT_FALSE(map.IntersectSegment({TAffineVector{1, 2, 3}, TAffineVector{0, 0, -2}}, t, n, p));
    // The base map has no ground.
    THeightMap none;
    EXPECT_FALSE(none.IntersectSegment({TAffineVector{1, 2, 3}, TAffineVector{0, 0, -4}}, t, n, p));
    EXPECT_EQ(none.HeightAt(0, 0), 0);
    EXPECT_EQ(none.Elasticity, 0.5f);
}

TEST(XBHeightMapsTest, EmptyGridAnswersWithoutReading)
{
    TSimple_heightmap map;
    EXPECT_EQ(map.HeightAt(3, 4), 0);
    EXPECT_EQ(map.HeightAt(-1, 0), 0);
}

} // namespace
} // namespace vx
