// The round and pointed solids as OpenGL (and GLU) really draw them: what feedback mode reports of their polygons,
// whether picking answers where they are drawn, and lit pictures of each family.
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLGeomObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

// Multiplies an angle in degrees to give the radians that std::cos expects.
constexpr float cDegrees = 3.14159265f / 180;

// ---- Feedback ----

struct TExtent {
    // The limits start inverted, so the first vertex replaces both. With no polygons they stay
    // inverted, and a range comparison then fails instead of passing by accident.
    TAffineVector min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                      std::numeric_limits<float>::max()};
    TAffineVector max{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                      -std::numeric_limits<float>::max()};
};

// The polygons an object draws, in its own coordinates, read back through feedback mode under an orthographic view
// of the cube ±4.
class GeomFeedback : public test::TGLFixture {
protected:
    // Half the edge of the view cube. Geometry reaching beyond it would be clipped, which changes
    // both the extents and the polygon counts, so test objects have to stay within ±4.
    static constexpr float cHalf = 4;

    void SetUp() override
    {
        // The base fixture comes up before the owner exists, and TearDown runs in the opposite
        // order, so the objects go while the base fixture is still up.
        test::TGLFixture::SetUp();
        owner = std::make_unique<TComponent>(nullptr);
    }

    void TearDown() override
    {
        owner.reset();
        test::TGLFixture::TearDown();
    }

    // Calls BuildList directly under an identity modelview matrix, so the object's own position
    // and direction play no part and the vertices come back in local coordinates. Points and lines
    // are read past; only polygons are returned.
    std::vector<std::vector<TAffineVector>> Draw(TGLBaseSceneObject* object)
    {
        glViewport(0, 0, Width, Height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The near value of -4 puts the near plane at z = +4 and the far plane at z = -4, so depth
        // runs against z; the vertex reader undoes this with a minus sign.
        glOrtho(-cHalf, cHalf, -cHalf, cHalf, -cHalf, cHalf);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        std::vector<GLfloat> buffer(1 << 20);
        // The buffer has to be registered before feedback mode is entered, or OpenGL rejects the
        // switch. GL_3D writes x, y and z for a vertex and no colour, which is why the reader
        // advances by three.
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
        glRenderMode(GL_FEEDBACK);
        TRenderContextInfo rci;
        object->BuildList(rci);
        // Leaving feedback mode returns the number of floats written, or a negative number when
        // the buffer was too small. In that case the loop below does not run and the result is
        // empty.
        const int count = glRenderMode(GL_RENDER);
        EXPECT_GE(count, 0) << "feedback buffer overflow";
        std::vector<std::vector<TAffineVector>> polygons;
        int i = 0;
        // Maps window coordinates back to the view cube and moves the read position on. With the
        // default depth range, depth 0 gives z = 4, 0.5 gives 0 and 1 gives -4; an x of half the
        // width gives 0.
        auto vertex = [&] {
            const float x = buffer[i] / static_cast<float>(Width) * 2 - 1;
            const float y = buffer[i + 1] / static_cast<float>(Height) * 2 - 1;
            const float z = -(2 * buffer[i + 2] - 1);
            i += 3;
            return TAffineVector{x * cHalf, y * cHalf, z * cHalf};
        };
        while (i < count) {
            const int token = static_cast<int>(buffer[i++]);
            // A polygon record is the token, a vertex count and then that many vertices. The count
            // is itself stored as a float.
            if (token == GL_POLYGON_TOKEN) {
                const int n = static_cast<int>(buffer[i++]);
                std::vector<TAffineVector> polygon;
                for (int k = 0; k < n; ++k)
                    polygon.push_back(vertex());
                polygons.push_back(polygon);
            } else if (token == GL_PASS_THROUGH_TOKEN) {
                // A pass-through record holds one value and no vertex.
                ++i;
            } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
                // Both ends of the line are read and dropped; skipping them without reading would
                // leave the position in the middle of a record, and coordinates would be taken for
                // tokens.
                vertex();
                vertex();
            } else {
                // The remaining feedback records, for points, bitmaps and pixel operations, carry
                // a single vertex.
                vertex();
            }
        }
        return polygons;
    }

    // Counts a polygon of n vertices as n - 2 triangles, so a quad gives 2 whether OpenGL reports
    // it whole or as two triangles. The expected numbers therefore do not depend on how an
    // implementation splits quads.
    static int Triangles(const std::vector<std::vector<TAffineVector>>& polygons)
    {
        int count = 0;
        for (const auto& polygon : polygons)
            count += static_cast<int>(polygon.size()) - 2;
        return count;
    }

    static TExtent Extent(const std::vector<std::vector<TAffineVector>>& polygons)
    {
        TExtent extent;
        for (const auto& polygon : polygons)
            for (const TAffineVector& v : polygon)
                for (size_t k = 0; k < 3; ++k) {
                    extent.min[k] = std::min(extent.min[k], v[k]);
                    extent.max[k] = std::max(extent.max[k], v[k]);
                }
        return extent;
    }

    static void ExpectRange(const TExtent& extent, size_t axis, float low, float high, const char* what)
    {
        constexpr float cTolerance = 2e-4f; // window coordinates carry about 1e-6 of the ±4 view
        EXPECT_NEAR(extent.min[axis], low, cTolerance) << what << " low, axis " << axis;
        EXPECT_NEAR(extent.max[axis], high, cTolerance) << what << " high, axis " << axis;
    }

    // Needed beside the extent, because a NaN loses each comparison in std::min and std::max and
    // would leave the limits untouched, so a broken vertex would not show there.
    static bool AllFinite(const std::vector<std::vector<TAffineVector>>& polygons)
    {
        for (const auto& polygon : polygons)
            for (const TAffineVector& v : polygon)
                if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
                    return false;
        return true;
    }

    // Owns the objects that the tests create with new and do not delete themselves.
    std::unique_ptr<TComponent> owner;
};

TEST_F(GeomFeedback, ArrowHeadsInsideOrBeyondTheShaft)
{
    auto* arrow = new TGLArrowLine(owner.get());
    arrow->SetHeight(2);
    arrow->SetParts({alLine, alTopArrow, alBottomArrow});
    struct TCase {
        TArrowHeadStackingStyle style;
        float reach;
    };
    // Heads 0.5 high: wholly inside the length, half over it, or beyond the shaft's ends.
    for (const TCase& c : {TCase{ahssIncluded, 1}, TCase{ahssCentered, 1.25f}, TCase{ahssStacked, 1.5f}}) {
        // The same arrow is drawn again for each style, so a list built for the previous style
        // must not carry over into the next result.
        arrow->SetHeadStackingStyle(c.style);
        const auto polygons = Draw(arrow);
        const TExtent extent = Extent(polygons);
        // The arrow runs along Z, with a shaft from -1 to 1. A head 0.5 high adds nothing when
        // included, 0.25 when centred and 0.5 when stacked, which gives 1, 1.25 and 1.5.
        ExpectRange(extent, 2, -c.reach, c.reach, "length");
        ExpectRange(extent, 0, -0.2f, 0.2f, "head radius");
        EXPECT_GT(Triangles(polygons), 0);
    }
}

TEST_F(GeomFeedback, FrustumPyramidAndFlatPyramid)
{
    auto* frustum = new TGLFrustrum(owner.get());
    // The apex height equals the height drawn, so the top shrinks to a point. That is why the top
    // face is absent from the count and both top sizes are exactly zero.
    frustum->SetApexHeight(0.5f);
    auto polygons = Draw(frustum);
    // Five quads, the four sides each with two corners at the apex.
    EXPECT_EQ(Triangles(polygons), 5 * 2);
    TExtent extent = Extent(polygons);
    ExpectRange(extent, 1, -0.25f, 0.25f, "height");
    ExpectRange(extent, 0, -0.5f, 0.5f, "width");
    EXPECT_EQ(frustum->TopWidth(), 0.0f);
    EXPECT_EQ(frustum->TopDepth(), 0.0f);

    // The default frustum: its box is what it draws.
    auto* full = new TGLFrustrum(owner.get());
    polygons = Draw(full);
    // With the apex above the top, the top face has an area again and all six faces are drawn.
    EXPECT_EQ(Triangles(polygons), 6 * 2);
    extent = Extent(polygons);
    const TAABB box = full->AxisAlignedBoundingBoxUnscaled();
    for (size_t axis = 0; axis < 3; ++axis)
        ExpectRange(extent, axis, box.min[axis], box.max[axis], "box");

    // With both heights at zero, height over apex height would be 0/0. The vertices are therefore
    // tested for being finite before their extent is compared with the plane y = 0.
    frustum->SetHeight(0);
    frustum->SetApexHeight(0);
    polygons = Draw(frustum);
    EXPECT_TRUE(AllFinite(polygons));
    ExpectRange(Extent(polygons), 1, 0, 0, "flat");
}

TEST_F(GeomFeedback, CapsuleSpansTheRayCastsCapBandWidenedByItsRadius)
{
    auto* capsule = new TGLCapsule(owner.get());
    struct TCase {
        TCylinderAlignment alignment;
        float yBottom;
        float yTop;
    };
    // The bounds are those of the cylinder part alone, one unit long: caTop puts its top at y = 0,
    // caBottom its bottom.
    for (const TCase& c : {TCase{caCenter, -0.5f, 0.5f}, TCase{caTop, -1, 0}, TCase{caBottom, 0, 1}}) {
        SCOPED_TRACE(c.alignment);
        capsule->SetAlignment(c.alignment);
        const auto polygons = Draw(capsule);
        // The side strip and the five rings of each end: 16 columns, two triangles each.
        EXPECT_EQ(Triangles(polygons), 11 * 16 * 2);
        const TExtent extent = Extent(polygons);
        // The round ends add the radius of 0.5 at both sides, so caTop, with its band from -1 to
        // 0, spans -1.5 to 0.5.
        ExpectRange(extent, 1, c.yBottom - 0.5f, c.yTop + 0.5f, "axis");
        ExpectRange(extent, 0, -0.5f, 0.5f, "x");
        ExpectRange(extent, 2, -0.5f, 0.5f, "z");
        // Where the cylinder part is drawn, the ray cast answers.
        TObjectsScene s;
        auto* picked = s.Add<TGLCapsule>("Capsule");
        picked->SetAlignment(c.alignment);
        TVector hit{};
        // The ray starts at x = -5, level with the middle of the band, and runs along +X, so it
        // meets the side at minus the radius. The last component is 1 for the start point and 0
        // for the direction.
        ASSERT_TRUE(picked->RayCastIntersect({-5, (c.yBottom + c.yTop) / 2, 0, 1}, {1, 0, 0, 0}, &hit));
        EXPECT_NEAR(hit[0], -0.5f, 1e-6);
    }
    // A count of zero has to yield no polygons at all. Stacks are set back to 4 before slices go
    // to zero, so that each zero is tried on its own.
    capsule->SetStacks(0);
    EXPECT_TRUE(Draw(capsule).empty());
    capsule->SetStacks(4);
    capsule->SetSlices(0);
    EXPECT_TRUE(Draw(capsule).empty());
}

TEST_F(GeomFeedback, CylinderConeAndAnnulusAlongTheirAxis)
{
    auto* cylinder = new TGLCylinder(owner.get());
    struct TCase {
        TCylinderAlignment alignment;
        float low;
        float high;
    };
    for (const TCase& c : {TCase{caCenter, -0.5f, 0.5f}, TCase{caTop, -1, 0}, TCase{caBottom, 0, 1}}) {
        cylinder->SetAlignment(c.alignment);
        const auto polygons = Draw(cylinder);
        ExpectRange(Extent(polygons), 1, c.low, c.high, "cylinder");
        // 16 slices by 4 stacks of side, and two discs of one loop.
        EXPECT_EQ(Triangles(polygons), 16 * 4 * 2 + 2 * 16);
    }
    auto* cone = new TGLCone(owner.get());
    // Only the sides are drawn, so the vertices near the top come from the mantle alone.
    cone->SetParts({coSides});
    auto polygons = Draw(cone);
    ExpectRange(Extent(polygons), 1, -0.5f, 0.5f, "cone");
    // The top stack ends at the apex: every vertex up there lies on the axis.
    for (const auto& polygon : polygons)
        for (const TAffineVector& v : polygon)
            if (v[1] > 0.4999f) {
                EXPECT_NEAR(v[0], 0, 1e-4);
                EXPECT_NEAR(v[2], 0, 1e-4);
            }
    auto* annulus = new TGLAnnulus(owner.get());
    polygons = Draw(annulus);
    const TExtent extent = Extent(polygons);
    ExpectRange(extent, 1, -0.5f, 0.5f, "annulus");
    ExpectRange(extent, 0, -0.5f, 0.5f, "annulus");
    // Two side surfaces and two rings.
    EXPECT_EQ(Triangles(polygons), 2 * 16 * 4 * 2 + 2 * 16 * 2);
}

TEST_F(GeomFeedback, TorusQuads)
{
    auto* torus = new TGLTorus(owner.get());
    const auto polygons = Draw(torus);
    EXPECT_EQ(Triangles(polygons), 25 * 15 * 2);
    const TExtent extent = Extent(polygons);
    // Rings 14.4° apart from 14.4° (-X is missed by 7.2°, ±Y by 3.6°), sides 24° apart from 24° (the top by 6°).
    ExpectRange(extent, 0, -0.5f * std::cos(7.2f * cDegrees), 0.5f, "x");
    // Multiples of 14.4° pass 90° at 86.4° and 100.8°, so the nearest ring is 3.6° away and y
    // stops at about 0.499 instead of 0.5. Likewise 180° falls midway between two rings, 7.2° from
    // each.
    ExpectRange(extent, 1, -0.5f * std::cos(3.6f * cDegrees), 0.5f * std::cos(3.6f * cDegrees), "y");
    ExpectRange(extent, 2, -0.1f * std::cos(6 * cDegrees), 0.1f * std::cos(6 * cDegrees), "z");
}

// Every polygon the disc draws is answered by its ray cast at the polygon's middle, and none lies where the sector's
// mirror image would be.
TEST_F(GeomFeedback, TheDiscIsPickedWhereItIsDrawn)
{
    struct TCase {
        float start;
        float sweep;
        // Whether the mirror image of the sector's middle about the line X = Y lies outside the sector.
        bool mirrorOutside;
    };
    // The sector from 0° to 90° has its middle at 45°, on the mirror line itself, so its image
    // falls inside. For 45° with a sweep of 200° the middle is 145° and the image lies at -55°,
    // outside. The list also covers a sector that runs past 360° and one with a negative start.
    for (const TCase& c : {TCase{300, 120, true}, TCase{-30, 60, true}, TCase{0, 90, false}, TCase{45, 200, true}}) {
        SCOPED_TRACE(c.start);
        TObjectsScene s;
        auto* disk = s.Add<TGLDisk>("Disk");
        disk->SetOuterRadius(2);
        disk->SetInnerRadius(0.5f);
        disk->SetSlices(24);
        disk->SetStartAngle(c.start);
        disk->SetSweepAngle(c.sweep);
        const auto polygons = Draw(disk);
        ASSERT_GT(polygons.size(), 0u);
        int misses = 0;
        for (const auto& polygon : polygons) {
            // The mean of the corners lies inside a convex polygon, away from its edges. The
            // corners themselves sit on the rim or the sector's borders, where rounding could
            // decide the answer.
            TAffineVector middle{0, 0, 0};
            for (const TAffineVector& v : polygon)
                middle = VectorAdd(middle, v);
            middle = VectorScale(middle, 1.0f / static_cast<float>(polygon.size()));
            // The ray falls from z = 5 straight down onto the disc's plane.
            if (!disk->RayCastIntersect({middle[0], middle[1], 5, 1}, {0, 0, -1, 0}))
                ++misses;
        }
        EXPECT_EQ(misses, 0);
        // The sector's middle, and its mirror image, where a sector counted from +X towards +Y would lie.
        const float middle = (c.start + c.sweep / 2) * 3.14159265f / 180;
        // Sine for x and cosine for y, since the angle counts from +Y towards +X: 0° gives (0,
        // 1.25). The distance 1.25 is halfway between the radii 0.5 and 2.
        const float x = 1.25f * std::sin(middle);
        const float y = 1.25f * std::cos(middle);
        EXPECT_TRUE(disk->RayCastIntersect({x, y, 5, 1}, {0, 0, -1, 0}));
        // Swapping x and y mirrors the point about the line X = Y and turns an angle a into 90° -
        // a. A ray cast that counted angles from +X would answer here instead of at the true
        // middle.
        EXPECT_EQ(disk->RayCastIntersect({y, x, 5, 1}, {0, 0, -1, 0}), !c.mirrorOutside);
    }
}

// ---- Pictures ----

// A lit scene: an omni light at the eye.
class TLitScene : public TObjectsScene {
public:
    // With the light where the eye is, a surface is brightest where it faces the viewer, so the
    // brightness of a pixel tells how its normal is turned.
    TLitScene()
    {
        viewer->Buffer()->SetLighting(true);
        auto* light = Add<TGLLightSource>("Light");
        light->SetLightStyle(lsOmni);
        light->Position()->SetPoint(0, 0, 10);
    }
};

// Takes the strongest channel, so one threshold can serve without naming a colour.
int Brightness(const TRGB& rgb)
{
    return std::max({rgb[0], rgb[1], rgb[2]});
}

TEST(GeomPictures, DiskSector)
{
    TLitScene s;
    auto* disk = s.Add<TGLDisk>("Disk");
    disk->SetOuterRadius(2);
    disk->SetInnerRadius(0.5f);
    disk->SetSlices(32);
    disk->SetStartAngle(300);
    disk->SetSweepAngle(120);
    disk->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 0.5f, 0, 1});
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("geom_disk_sector")));
    // Turns a point in the plane z = 0 into the pixel that shows it. The golden image covers the
    // whole frame, while these samples name the property that broke.
    auto at = [&](float x, float y) {
        return TObjectsScene::At(image, TObjectsScene::Column(x), TObjectsScene::Row(y));
    };
    // The sector runs through +Y from 300° to 60°, counted from +Y towards +X.
    EXPECT_GT(at(0, 1.25f)[0], 200) << "straight up";
    // The factors are the sine and cosine of 30°, which puts the point inside the sector, halfway
    // between the two radii.
    EXPECT_GT(at(1.25f * 0.5f, 1.25f * 0.8660254f)[0], 200) << "at 30°";
    EXPECT_EQ(at(0, -1.25f), (TRGB{0, 0, 0})) << "straight down";
    EXPECT_EQ(at(1.25f * 0.8660254f, -0.625f), (TRGB{0, 0, 0})) << "at 120°, where a sector counted from +X would lie";
    EXPECT_EQ(at(0, 0.25f), (TRGB{0, 0, 0})) << "the hole";
}

// The matrix maps local Y to +Z and local Z to -Y. This is a pure rotation, so the winding of the
// faces is kept and the ring's front still counts as the front.
TEST(GeomPictures, AnnulusFacingTheViewer)
{
    TLitScene s;
    auto* annulus = s.Add<TGLAnnulus>("Annulus");
    annulus->SetBottomRadius(1.5f);
    annulus->SetTopRadius(1.5f);
    annulus->SetBottomInnerRadius(0.75f);
    annulus->SetTopInnerRadius(0.75f);
    annulus->SetSlices(32);
    // The axis towards the eye: local Y becomes +Z.
    annulus->SetMatrix({TVector{1, 0, 0, 0}, TVector{0, 0, 1, 0}, TVector{0, -1, 0, 0}, TVector{0, 0, 0, 1}});
    annulus->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0.2f, 1, 0.2f, 1});
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("geom_annulus")));
    // The top ring lies at distance 9.5.
    auto at = [&](float x, float y) {
        // The eye is 10 away and the ring stands 0.5 in front of the origin; perspective enlarges
        // nearer things, so the distance has to go into the conversion.
        return TObjectsScene::At(image, TObjectsScene::Column(x, 9.5f), TObjectsScene::Row(y, 9.5f));
    };
    // The radius 1.1 lies between the inner 0.75 and the outer 1.5; the sample at 1.7 below is
    // past the rim.
    EXPECT_GT(at(1.1f, 0)[1], 200);
    EXPECT_GT(at(0, -1.1f)[1], 200);
    EXPECT_EQ(at(0, 0), (TRGB{0, 0, 0})) << "through the hole";
    EXPECT_EQ(at(1.7f, 0), (TRGB{0, 0, 0}));
}

// A cone on the left and a cylinder on the right, eight slices each.
test::TRGBAImage ConeAndCylinder(TNormalSmoothing normals)
{
    TLitScene s;
    auto* cone = s.Add<TGLCone>("Cone");
    cone->SetBottomRadius(1);
    cone->SetHeight(2.5f);
    cone->SetSlices(8);
    cone->SetNormals(normals);
    // The offsets leave a gap: the cone ends at x = -0.3 and the cylinder begins at 0.4, so the
    // middle of the picture shows background.
    cone->Position()->SetPoint(-1.3f, 0, 0);
    cone->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
    auto* cylinder = s.Add<TGLCylinder>("Cylinder");
    cylinder->SetBottomRadius(0.9f);
    cylinder->SetTopRadius(0.9f);
    cylinder->SetHeight(2.5f);
    cylinder->SetSlices(8);
    cylinder->SetNormals(normals);
    cylinder->Position()->SetPoint(1.3f, 0, 0);
    cylinder->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
    return s.Frame();
}

TEST(GeomPictures, ConeAndCylinderFlatAndSmooth)
{
    test::TRGBAImage flat = ConeAndCylinder(nsFlat);
    test::TRGBAImage smooth = ConeAndCylinder(nsSmooth);
    EXPECT_TRUE(test::MatchesGolden(flat, TObjectsScene::Golden("geom_cone_cylinder_flat")));
    EXPECT_TRUE(test::MatchesGolden(smooth, TObjectsScene::Golden("geom_cone_cylinder_smooth")));
    // Smoothing changes the light only, not the shape, so both pictures have to pass the same
    // samples.
    for (test::TRGBAImage* image : {&flat, &smooth}) {
        auto at = [&](float x, float y) {
            // 9.1 is the distance to the front of the cylinder, whose radius is 0.9; the cone's
            // samples share it as an approximation.
            return TObjectsScene::At(*image, TObjectsScene::Column(x, 9.1f), TObjectsScene::Row(y, 9.1f));
        };
        EXPECT_GT(Brightness(at(-1.3f, -0.5f)), 150) << "the cone's mantle";
        EXPECT_GT(Brightness(at(-1.3f, 0.5f)), 150) << "towards the apex";
        EXPECT_EQ(at(-1.3f, 1.5f), (TRGB{0, 0, 0})) << "above the apex";
        // At y = 1 the cone is only 0.1 wide to each side, since 0.25 of its 2.5 height remains,
        // so 0.75 beside the axis is clear background.
        EXPECT_EQ(at(-1.3f + 0.75f, 1.0f), (TRGB{0, 0, 0})) << "beside the tip";
        EXPECT_GT(Brightness(at(1.3f, 0)), 150) << "the cylinder's side";
        EXPECT_EQ(at(2.4f, 0), (TRGB{0, 0, 0})) << "beyond the cylinder";
        EXPECT_EQ(at(0, 0), (TRGB{0, 0, 0})) << "between them";
    }
    // One normal a facet against one a vertex: the eight-sided cylinder's front edge, which faces the eye, is lit
    // fully only with smooth normals; its two facets lean 22.5° away.
    const int row = TObjectsScene::Row(0, 9.1f);
    const int edge = TObjectsScene::Column(1.3f, 9.1f);
    // A lean of 22.5° leaves about 92 percent of the diffuse light. The margin of 5 levels keeps a
    // rounding difference from passing for smooth shading.
    EXPECT_GT(Brightness(TObjectsScene::At(smooth, edge, row)), Brightness(TObjectsScene::At(flat, edge, row)) + 5);
}

TEST(GeomPictures, Capsule)
{
    TLitScene s;
    auto* capsule = s.Add<TGLCapsule>("Capsule");
    capsule->SetRadius(0.8f);
    capsule->SetHeight(2);
    capsule->SetSlices(8);
    capsule->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 0.8f, 0.2f, 1});
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("geom_capsule")));
    auto at = [&](float x, float y) {
        // The capsule's side stands one radius, 0.8, in front of the origin, which leaves 9.2 to
        // the eye.
        return TObjectsScene::At(image, TObjectsScene::Column(x, 9.2f), TObjectsScene::Row(y, 9.2f));
    };
    // Upright: the cylinder part from -1 to 1, the ends reaching 1.8.
    EXPECT_GT(at(0, 1.3f)[0], 150) << "the top end";
    EXPECT_GT(at(0, -1.3f)[0], 150) << "the bottom end";
    EXPECT_GT(at(0.5f, 0)[0], 150) << "the side";
    EXPECT_EQ(at(0, 2.1f), (TRGB{0, 0, 0})) << "above";
    EXPECT_EQ(at(1.1f, 0), (TRGB{0, 0, 0})) << "beside";
}

TEST(GeomPictures, Torus)
{
    TLitScene s;
    auto* torus = s.Add<TGLTorus>("Torus");
    torus->SetMajorRadius(1.5f);
    torus->SetMinorRadius(0.4f);
    torus->SetRings(32);
    torus->SetSides(16);
    torus->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0.3f, 0.6f, 1, 1});
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("geom_torus")));
    auto at = [&](float x, float y) {
        // The tube rises 0.4 towards the eye, so its crest is 9.6 away.
        return TObjectsScene::At(image, TObjectsScene::Column(x, 9.6f), TObjectsScene::Row(y, 9.6f));
    };
    EXPECT_GT(at(1.5f, 0)[2], 200) << "the tube's crest";
    EXPECT_GT(at(0, -1.5f)[2], 200);
    EXPECT_EQ(at(0, 0), (TRGB{0, 0, 0})) << "the hole";
    // The tube covers radii from 1.1 to 1.9 about the centre, so 0.8 falls in the hole and 2.3
    // outside.
    EXPECT_EQ(at(0, 0.8f), (TRGB{0, 0, 0})) << "inside the inner rim";
    EXPECT_EQ(at(2.3f, 0), (TRGB{0, 0, 0})) << "beyond the outer rim";
}

TEST(GeomPictures, ArrowLineWithBothHeads)
{
    TLitScene s;
    auto* arrow = s.Add<TGLArrowLine>("Arrow");
    arrow->SetHeight(4);
    arrow->SetBottomRadius(0.25f);
    arrow->SetTopRadius(0.25f);
    arrow->SetParts({alLine, alTopArrow, alBottomArrow});
    arrow->SetTopArrowHeadRadius(0.8f);
    arrow->SetBottomArrowHeadRadius(0.8f);
    arrow->SetTopArrowHeadHeight(1);
    arrow->SetBottomArrowHeadHeight(1);
    arrow->SetSlices(16);
    // Along +X.
    arrow->Direction()->SetVector(1, 0, 0);
    arrow->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 0.2f, 0.2f, 1});
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("geom_arrow_line")));
    auto at = [&](float x, float y) {
        return TObjectsScene::At(image, TObjectsScene::Column(x), TObjectsScene::Row(y));
    };
    // The shaft of radius 0.25 from -2 to 2, heads of radius 0.8 from ±2 to ±3, 0.64 wide at ±2.2.
    EXPECT_GT(at(0, 0)[0], 150) << "the shaft";
    EXPECT_EQ(at(0, 0.55f), (TRGB{0, 0, 0})) << "beside the shaft";
    // A head narrows from 0.8 at its base to 0 over a height of 1, so 0.2 along it is 0.64 in
    // radius. The height 0.35 is above the shaft's 0.25, so only the head can colour this pixel.
    // The bar is lower than the shaft's because the mantle leans away from the eye.
    EXPECT_GT(at(2.2f, 0.35f)[0], 100) << "the top head";
    EXPECT_GT(at(-2.2f, 0.35f)[0], 100) << "the bottom head";
    EXPECT_EQ(at(3.4f, 0), (TRGB{0, 0, 0})) << "beyond the tip";
}

test::TRGBAImage Frustum(TNormalDirection direction)
{
    TLitScene s;
    auto* frustum = s.Add<TGLFrustrum>("Frustum");
    frustum->SetBaseWidth(3);
    frustum->SetBaseDepth(2);
    // The height takes 1.5 of the 2.5 up to the apex, so the top keeps 0.4 of the base: 1.2 wide
    // and 0.8 deep.
    frustum->SetApexHeight(2.5f);
    frustum->SetHeight(1.5f);
    frustum->SetNormalDirection(direction);
    frustum->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0.9f, 0.9f, 0.3f, 1});
    return s.Frame();
}

TEST(GeomPictures, FrustumOutsideAndInside)
{
    test::TRGBAImage outside = Frustum(ndOutside);
    test::TRGBAImage inside = Frustum(ndInside);
    EXPECT_TRUE(test::MatchesGolden(outside, TObjectsScene::Golden("geom_frustum_outside")));
    EXPECT_TRUE(test::MatchesGolden(inside, TObjectsScene::Golden("geom_frustum_inside")));
    // The front face leans back from the base (half width 1.5 at y = -0.75, depth 1) to the top (half width 0.6 at
    // y = 0.75, depth 0.4).
    auto at = [&](test::TRGBAImage& image, float x, float y) {
        // The distance fits the middle of the front face, where the depth is halfway between 1 and
        // 0.4: 10 - 0.7 = 9.3.
        return TObjectsScene::At(image, TObjectsScene::Column(x, 9.3f), TObjectsScene::Row(y, 9.3f));
    };
    const TRGB front = at(outside, 0, 0);
    EXPECT_GT(front[0], 150);
    EXPECT_GT(at(outside, 1.2f, -0.6f)[0], 150) << "a low corner of the front";
    // At y = 0.6 the half width is down to 0.69, so x = 1.2 misses the face, while at y = -0.6 it
    // is 1.41 and the same x still hits.
    EXPECT_EQ(at(outside, 1.2f, 0.6f), (TRGB{0, 0, 0})) << "beside the narrowing top";
    // Inward normals face away from the light: the same face, the same outline, dark.
    EXPECT_LT(at(inside, 0, 0)[0], front[0] / 2);
    EXPECT_GT(at(inside, 0, 0)[0], 0) << "still drawn, by the ambient light";
    // Turning the normals must not move the outline, so the point beside the top stays background.
    EXPECT_EQ(at(inside, 1.2f, 0.6f), (TRGB{0, 0, 0}));
}

} // namespace
} // namespace vx
