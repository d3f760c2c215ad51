// The bone overlay drawn on the headless context: points in the bone colours, lines to the parent bones.
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vx {
namespace {

class SkeletonOverlay : public test::TGLFixture {};

// The bone at the centre of pixel (x, y) of the 64 x 64 view, whose clip space is the identity.
TMatrix At(int x, int y)
{
    const float cx = (static_cast<float>(x) + 0.5f) / 32 - 1;
    const float cy = (static_cast<float>(y) + 0.5f) / 32 - 1;
    return TMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {cx, cy, 0, 1}}};
}

TEST_F(SkeletonOverlay, ThreeBonesDrawTheirPointsAndLinesAndRestoreTheEnableBits)
{
    // A white root at the centre, a red child half right, a blue grandchild above that.
    TSkeleton skeleton;
    TSkeletonBone* root = TSkeletonBone::CreateOwned(skeleton.RootBones());
    TSkeletonBone* child = TSkeletonBone::CreateOwned(root);
    TSkeletonBone* grandchild = TSkeletonBone::CreateOwned(child);
    child->SetColor(0xFF0000FFu);
    grandchild->SetColor(0xFFFF0000u);
    root->SetGlobalMatrix(At(32, 32));
    child->SetGlobalMatrix(At(48, 32));
    grandchild->SetGlobalMatrix(At(48, 48));

    glViewport(0, 0, Width, Height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_LIGHTING);
    glColor3f(0, 1, 0);
    TRenderContextInfo rci{};
    skeleton.RootBones()->BuildList(rci);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    glDisable(GL_LIGHTING);

    test::TRGBAImage image = ReadPixels();
    // Window (x, y) from the bottom is row Height - 1 - y of the picture.
    auto pixel = [&](int x, int y) {
        const uint8_t* p = image.Pixel(x, Height - 1 - y);
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    struct Probe {
        const char* what;
        int x, y;
        uint32_t rgb;
    };
    // The lines start and end at the points' centres and are drawn after them: probes off the lines.
    const Probe probes[] = {
        {"root point", 32, 33, 0xFFFFFF},
        {"root point, two off", 30, 34, 0xFFFFFF},
        {"root point, three off", 29, 35, 0x000000},
        {"child point", 49, 31, 0xFF0000},
        {"line root to child", 40, 32, 0xFF0000},
        {"grandchild point", 47, 49, 0x0000FF},
        {"line child to grandchild", 48, 40, 0x0000FF},
        {"no line root to grandchild", 40, 40, 0x000000},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(pixel(p.x, p.y), p.rgb) << p.what;
    EXPECT_TRUE(test::MatchesGolden(image, GoldenFile("skeleton_overlay")));
}

} // namespace
} // namespace vx
