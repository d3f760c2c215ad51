#include "engine/base/GLRenderContextInfo.h"

#include <gtest/gtest.h>

using namespace vx;

namespace {

// The unit cube's frustum: six planes facing inwards, x, y, z in [-1, 1].
TRenderContextClippingInfo UnitCube()
{
    TRenderContextClippingInfo rcci;
    rcci.frustum.pLeft = {1, 0, 0, 1};
    rcci.frustum.pTop = {0, -1, 0, 1};
    rcci.frustum.pRight = {-1, 0, 0, 1};
    rcci.frustum.pBottom = {0, 1, 0, 1};
    rcci.frustum.pNear = {0, 0, 1, 1};
    rcci.frustum.pFar = {0, 0, -1, 1};
    return rcci;
}

} // namespace

TEST(RenderContextInfo, SphereClipping)
{
    const TRenderContextClippingInfo rcci = UnitCube();
    struct Case {
        TAffineVector centre;
        float radius;
        bool clipped;
    } cases[] = {
        {{0, 0, 0}, 0, false},   {{3, 0, 0}, 2, false}, // touches the right plane from outside: value exactly -radius
        {{3.5f, 0, 0}, 2, true}, {{0, 0, -1.5f}, 0, true}, // radius 0 clips a point with a negative value
        {{0, 0, -1}, 0, false},                            // on the far plane
        {{0, 5, 0}, 3.5f, true}, {{0, -5, 0}, 4, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsVolumeClipped(c.centre, c.radius, rcci), c.clipped)
            << c.centre[0] << "," << c.centre[1] << "," << c.centre[2] << " r " << c.radius;
        const TVector point{c.centre[0], c.centre[1], c.centre[2], 123};
        EXPECT_EQ(IsVolumeClipped(point, c.radius, rcci), c.clipped);
    }
}

TEST(RenderContextInfo, BoxClipping)
{
    const TRenderContextClippingInfo rcci = UnitCube();
    // Wholly outside, but its bounding sphere reaches in.
    EXPECT_FALSE(IsVolumeClipped(TAffineVector{1.2f, 1.2f, 0}, TAffineVector{2.8f, 2.8f, 0}, rcci));
    EXPECT_TRUE(IsVolumeClipped(TAffineVector{3, 0, 0}, TAffineVector{5, 0, 0}, rcci));
    // Equal corners: tested as a point.
    EXPECT_TRUE(IsVolumeClipped(TAffineVector{1.5f, 0, 0}, TAffineVector{1.5f, 0, 0}, rcci));
    EXPECT_FALSE(IsVolumeClipped(TAffineVector{0.5f, 0, 0}, TAffineVector{0.5f, 0, 0}, rcci));
}

TEST(RenderContextInfo, ZeroFilledRecord)
{
    const TRenderContextInfo rci{};
    EXPECT_EQ(rci.drawState, dsRendering);
    EXPECT_EQ(rci.objectsSorting, osInherited);
    EXPECT_EQ(rci.visibilityCulling, vcInherited);
    EXPECT_EQ(rci.GLStates, nullptr);
    EXPECT_EQ(rci.lights, nullptr);
}
