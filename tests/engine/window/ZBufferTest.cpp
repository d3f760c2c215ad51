// The depth-buffer copy over a 64 × 64 memory viewer looking down −z from (0, 0, 10): depth read back from OpenGL
// against the scene's geometry, world points taken to pixels and back through depths written by hand, the far
// plane, the buffer's edges, the block's row indexes, and a viewer without a camera.
#include "engine/base/VectorGeometry.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/window/GLzBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vx {
namespace {

using test::TObjectsScene;

float Distance(const TAffineVector& a, const TAffineVector& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

class TZBufferScene : public TObjectsScene {
public:
    TZBufferScene()
    {
        plane = Add<TGLPlane>("Plane");
        plane->SetWidth(4);
        plane->SetHeight(4);
        Frame();
        zbuffer.LinkToViewer(viewer);
    }
    // The size of a pixel at distance from the eye.
    float PixelSize(float distance) const
    {
        const float onNear = Distance(zbuffer.FastScreenToVector(33, 32), zbuffer.FastScreenToVector(32, 32));
        return onNear * distance / camera->NearPlane();
    }

    TGLPlane* plane = nullptr;
    TGLzBuffer zbuffer;
};

TEST(ZBuffer, RowIndexesAndSizes)
{
    TGLzBuffer z;
    EXPECT_EQ(z.Width(), 0);
    EXPECT_EQ(z.DataSize(), 0);
    z.SetWidth(3);
    z.SetHeight(2);
    EXPECT_EQ(z.DataSize(), 24);
    ASSERT_EQ(z.DataIdx().size(), 4u);
    ASSERT_EQ(z.DataInvIdx().size(), 4u);
    EXPECT_EQ(z.DataIdx()[0], z.Data());
    EXPECT_EQ(z.DataIdx()[1], z.Data() + 3);
    EXPECT_EQ(z.DataIdx()[2], z.DataIdx()[1]);
    EXPECT_EQ(z.DataInvIdx()[0], z.Data() + 3);
    EXPECT_EQ(z.DataInvIdx()[1], z.Data());
    EXPECT_EQ(z.DataInvIdx()[2], z.DataInvIdx()[1]);
    EXPECT_THROW(z.SetWidth(-1), EAssertionFailed);
    EXPECT_THROW(z.SetHeight(-2), EAssertionFailed);
    EXPECT_EQ(z.Width(), 3);
    // The bound on the block holds before anything is allocated.
    EXPECT_THROW(z.SetWidth(200000000), EAssertionFailed);
}

TEST(ZBuffer, WithoutACameraRaises)
{
    TComponent owner(nullptr);
    auto* viewer = new TGLMemoryViewer(&owner);
    viewer->SetWidth(8);
    viewer->SetHeight(8);
    TGLzBuffer z;
    try {
        z.LinkToViewer(viewer);
        FAIL() << "no exception";
    } catch (const EZBufferException& e) {
        EXPECT_STREQ(e.what(), "No Camera!");
    }
    EXPECT_EQ(z.Width(), 8);
}

TEST(ZBuffer, ReadsTheDepthOpenGLDrew)
{
    TZBufferScene s;
    s.zbuffer.Refresh();
    // The 4 × 4 plane at distance 10 covers the centre; the corner shows nothing.
    EXPECT_NEAR(s.zbuffer.PixelToDistance(32, 32), 10, 0.05f);
    const TAffineVector centre = s.zbuffer.PixelToWorld(32, 32);
    // Depths along the ray are scaled by the cosine of a ray next to the corner, not the corner's own: 0.4 % at
    // this wide view.
    EXPECT_NEAR(centre[2], 0, 0.05f);
    EXPECT_EQ(s.zbuffer.PixelToDistance(0, 0), 0);
    EXPECT_EQ(s.zbuffer.GetPixelzDepth(0, 0), 1);
    // A point of the plane: its depth as the conversion works it out is what OpenGL stored at its pixel.
    int px = 0, py = 0;
    float pz = 0;
    ASSERT_TRUE(s.zbuffer.WorldToPixelZ(TAffineVector{0.7f, -0.9f, 0}, px, py, pz));
    EXPECT_NEAR(s.zbuffer.GetPixelzDepth(px, 63 - py), pz, 2e-4f);
}

TEST(ZBuffer, WorldToPixelAgreesWithTheBuffersProjection)
{
    TZBufferScene s;
    const TAffineVector points[] = {{0, 0, 0}, {1.5f, -0.5f, 0}, {-2, 1, -4}, {0.3f, 2, 3}};
    for (const TAffineVector& p : points) {
        int px = 0, py = 0;
        float distance = 0;
        ASSERT_TRUE(s.zbuffer.WorldToPixel(p, px, py, distance));
        const TAffineVector screen = s.viewer->Buffer()->WorldToScreen(p);
        EXPECT_NEAR(px, screen[0], 1);
        EXPECT_NEAR(py, screen[1], 1);
        EXPECT_NEAR(distance, Distance(p, TAffineVector{0, 0, 10}), 1e-3f);
        // The camera-relative vector lands on the same pixel.
        const TAffineVector fast = s.zbuffer.FastVectorToScreen(TAffineVector{p[0], p[1], p[2] - 10});
        EXPECT_EQ(int(fast[0]), px);
        EXPECT_EQ(int(fast[1]), py);
    }
}

TEST(ZBuffer, APointWrittenAtItsPixelComesBack)
{
    TZBufferScene s;
    const TAffineVector points[] = {{0, 0, 0}, {1.2f, 1.1f, 0}, {-2, 0.5f, -5}, {0.3f, -1.7f, 3}, {-3.1f, -3, -8}};
    for (const TAffineVector& p : points) {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1] << ", " << p[2]);
        int px = 0, py = 0;
        float pz = 0;
        ASSERT_TRUE(s.zbuffer.WorldToPixelZ(p, px, py, pz));
        s.zbuffer.DataIdx()[static_cast<size_t>(py)][px] = pz;
        const TAffineVector back = s.zbuffer.PixelToWorld(px, 63 - py);
        const TAffineVector eye{0, 0, 10};
        const float distance = Distance(p, eye);
        const float backDistance = Distance(back, eye);
        // The pixel's ray passes through its upper left corner, while the point was rounded to the nearest pixel
        // counted from the bottom: across the ray within a pixel and a half; along it within the 0.4 % of the
        // corner cosine and what the slant of the ray adds.
        const float cosine =
            VectorAngleCosine(TAffineVector{p[0], p[1], p[2] - 10}, TAffineVector{back[0], back[1], back[2] - 10});
        EXPECT_LE(std::sqrt(std::max(0.0f, 1 - cosine * cosine)) * distance, 1.5f * s.PixelSize(distance));
        EXPECT_NEAR(backDistance, distance, distance * 0.01f);
        EXPECT_NEAR(s.zbuffer.PixelToDistance(px, 63 - py), distance, distance * 0.01f);
        float fx = 0, fy = 0, fz = 0;
        ASSERT_TRUE(s.zbuffer.WorldToPixelZ(p, fx, fy, fz));
        EXPECT_EQ(fz, pz);
        EXPECT_LE(std::fabs(fx - float(px)), 0.5f);
        EXPECT_LE(std::fabs(fy - float(py)), 0.5f);
    }
}

TEST(ZBuffer, DepthOneLiesOnTheFarPlaneAlongItsRay)
{
    TZBufferScene s;
    s.zbuffer.DataInvIdx()[20][10] = 1;
    EXPECT_EQ(s.zbuffer.PixelToDistance(10, 20), 0);
    const TAffineVector p = s.zbuffer.PixelToWorld(10, 20);
    const float far = s.camera->NearPlane() + s.camera->DepthOfView();
    // The camera looks down −z from z = 10.
    EXPECT_NEAR(10 - p[2], far, far * 0.005f);
    const TAffineVector ray = s.zbuffer.FastScreenToVector(10, 20);
    const TAffineVector toPoint{p[0], p[1], p[2] - 10};
    EXPECT_GT(VectorAngleCosine(ray, toPoint), 0.9999f);
}

TEST(ZBuffer, OutsideTheBufferAnswersZeroAndFalse)
{
    TZBufferScene s;
    for (auto [x, y] : {std::pair{-1, 0}, std::pair{64, 0}, std::pair{0, 64}, std::pair{0, -1}}) {
        EXPECT_EQ(s.zbuffer.GetPixelzDepth(x, y), 0);
        EXPECT_EQ(s.zbuffer.PixelToDistance(x, y), 0);
        EXPECT_EQ(s.zbuffer.PixelToDistance_OLD(x, y), 0);
    }
    EXPECT_EQ(s.zbuffer.PixelToWorld(64, 3), (TAffineVector{0, 0, 0}));
    EXPECT_EQ(s.zbuffer.PixelToWorld(3, 64), (TAffineVector{0, 0, 0}));
    int px = 1, py = 1;
    float pz = 1;
    // Behind the eye.
    EXPECT_FALSE(s.zbuffer.WorldToPixel(TAffineVector{0, 0, 20}, px, py, pz));
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 0);
    EXPECT_EQ(pz, 0);
    // Beside the view on either side.
    for (float x : {-30.0f, 30.0f}) {
        EXPECT_FALSE(s.zbuffer.WorldToPixel(TAffineVector{x, 0, 0}, px, py, pz));
        EXPECT_FALSE(s.zbuffer.WorldToPixelZ(TAffineVector{x, 0, 0}, px, py, pz));
        float fx = 0, fy = 0;
        EXPECT_FALSE(s.zbuffer.WorldToPixelZ(TAffineVector{x, 0, 0}, fx, fy, pz));
    }
}

} // namespace
} // namespace vx
