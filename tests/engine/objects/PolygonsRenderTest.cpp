// Lit pictures of the polygon-based objects on the Mesa fixture: a multi-polygon with a hole from both sides, a
// smooth vase of revolution with both caps, an extruded contour with a hole and both caps and a coloured spline pipe
// with radius factors.
#include "engine/objects/GLExtrusion.h"
#include "engine/objects/ObjectsScene.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

// An omni light at the eye.
class TLitScene : public TObjectsScene {
public:
    TLitScene()
    {
        viewer->Buffer()->SetLighting(true);
        auto* light = Add<TGLLightSource>("Light");
        light->SetLightStyle(lsOmni);
        light->Position()->SetPoint(0, 0, 10);
    }
};

int Brightness(const TRGB& rgb)
{
    return std::max({rgb[0], rgb[1], rgb[2]});
}

void AddSquare(TMultiPolygonBase& m, int contour, float half)
{
    m.AddNode(contour, -half, -half, 0);
    m.AddNode(contour, half, -half, 0);
    m.AddNode(contour, half, half, 0);
    m.AddNode(contour, -half, half, 0);
}

TEST(PolygonsPictures, MultiPolygonWithAHoleFromBothSides)
{
    TLitScene s;
    // The top face on the left; on the right the same shape turned about Y, its bottom face towards the eye.
    for (int side = 0; side < 2; ++side) {
        auto* m = s.Add<TGLMultiPolygon>(side == 0 ? "Top" : "Bottom");
        AddSquare(*m, 0, 1.5f);
        AddSquare(*m, 1, 0.7f);
        m->Position()->SetPoint(side == 0 ? -1.9f : 1.9f, 0, 0);
        if (side == 1)
            m->Direction()->SetVector(0, 0, -1);
        m->SetParts({side == 0 ? ppTop : ppBottom});
        m->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0.2f, 0.6f, 1, 1});
    }
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("polygons_multipolygon_hole")));
    auto at = [&](float x, float y) {
        return TObjectsScene::At(image, TObjectsScene::Column(x), TObjectsScene::Row(y));
    };
    for (float centre : {-1.9f, 1.9f}) {
        EXPECT_GT(at(centre + 1.1f, 0)[2], 200) << centre << ": the ring, lit";
        EXPECT_GT(at(centre, 1.1f)[2], 200) << centre;
        EXPECT_EQ(at(centre, 0), (TRGB{0, 0, 0})) << centre << ": the hole";
        EXPECT_EQ(at(centre + 0.3f, -0.3f), (TRGB{0, 0, 0})) << centre;
    }
    EXPECT_EQ(at(0, 1.8f), (TRGB{0, 0, 0})) << "above both";
}

TEST(PolygonsPictures, SmoothVaseWithBothCaps)
{
    TLitScene s;
    auto* vase = s.Add<TGLRevolutionSolid>("Vase");
    // Top down, so that the outside's normals face away from the axis.
    for (const TAffineVector& node :
         {TAffineVector{0.8f, 1.5f, 0}, TAffineVector{0.6f, 1, 0}, TAffineVector{1.2f, 0, 0},
          TAffineVector{0.9f, -1, 0}, TAffineVector{0.5f, -1.5f, 0}})
        vase->AddNode(node);
    vase->SetSplineMode(lsmCubicSpline);
    vase->SetDivision(6);
    vase->SetSlices(32);
    vase->SetNormals(nsSmooth);
    // Three quarters of a turn, open towards the eye's right: the caps face the light.
    vase->SetStartAngle(0);
    vase->SetStopAngle(270);
    vase->SetParts({rspOutside, rspStartPolygon, rspStopPolygon});
    vase->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 0.8f, 0.4f, 1});
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("polygons_revolution_vase")));
    auto at = [&](float x, float y) {
        return TObjectsScene::At(image, TObjectsScene::Column(x, 8.8f), TObjectsScene::Row(y, 8.8f));
    };
    EXPECT_GT(Brightness(at(-0.6f, 0)), 150) << "the body, on the side that is there";
    EXPECT_GT(Brightness(at(0.9f, 0)), 150) << "the start cap, in the gap of the missing quarter";
    EXPECT_EQ(at(0, 1.9f), (TRGB{0, 0, 0})) << "above the rim";
    EXPECT_EQ(at(-1.6f, 0), (TRGB{0, 0, 0})) << "beyond the widest point";
    EXPECT_EQ(at(-0.75f, 1.2f), (TRGB{0, 0, 0})) << "beside the neck";
}

TEST(PolygonsPictures, ExtrudedContourWithAHoleAndBothCaps)
{
    TLitScene s;
    auto* solid = s.Add<TGLExtrusionSolid>("Extrusion");
    AddSquare(*solid, 0, 1.6f);
    AddSquare(*solid, 1, 0.8f);
    solid->SetHeight(1);
    solid->SetParts({espOutside, espInside, espStartPolygon, espStopPolygon});
    // Turned by 15° about Y: the top cap and one outer and one inner wall show, and the hole still lets the
    // background through.
    solid->Direction()->SetVector(0.2588190f, 0, 0.9659258f);
    solid->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0.3f, 1, 0.3f, 1});
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("polygons_extrusion_hole")));
    auto at = [&](float x, float y) {
        return TObjectsScene::At(image, TObjectsScene::Column(x, 9.2f), TObjectsScene::Row(y, 9.2f));
    };
    EXPECT_GT(at(0, 1.2f)[1], 150) << "the top cap";
    EXPECT_GT(at(0, -1.2f)[1], 150);
    EXPECT_EQ(at(0, 0), (TRGB{0, 0, 0})) << "through the hole";
    EXPECT_EQ(at(0, 0.5f), (TRGB{0, 0, 0}));
    EXPECT_EQ(at(2.3f, 0), (TRGB{0, 0, 0})) << "beside";
}

TEST(PolygonsPictures, ColouredSplinePipeWithRadiusFactors)
{
    TLitScene s;
    auto* pipe = s.Add<TGLPipe>("Pipe");
    pipe->SetRadius(0.6f);
    pipe->SetSlices(16);
    pipe->AddNode(-3, 0, 0);
    pipe->AddNode(0, 0.3f, 0);
    pipe->AddNode(3, 0, 0);
    pipe->PipeNodes()->Items(0)->Color()->SetColor(1, 0, 0, 1);
    pipe->PipeNodes()->Items(1)->Color()->SetColor(0, 1, 0, 1);
    pipe->PipeNodes()->Items(2)->Color()->SetColor(0, 0, 1, 1);
    pipe->PipeNodes()->Items(1)->SetRadiusFactor(0.4f);
    pipe->SetSplineMode(lsmCubicSpline);
    pipe->SetDivision(8);
    pipe->SetNodesColorMode(pncmDiffuse);
    pipe->SetParts({ppOutside, ppStartDisk, ppStopDisk});
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("polygons_pipe_coloured")));
    auto at = [&](float x, float y) {
        return TObjectsScene::At(image, TObjectsScene::Column(x, 9.4f), TObjectsScene::Row(y, 9.4f));
    };
    const TRGB left = at(-2.6f, 0);
    const TRGB middle = at(0, 0.3f);
    const TRGB right = at(2.6f, 0);
    EXPECT_GT(left[0], 2 * std::max(left[1], left[2])) << "red towards the first node";
    EXPECT_GT(middle[1], 2 * std::max(middle[0], middle[2])) << "green at the thin middle";
    EXPECT_GT(right[2], 2 * std::max(right[0], right[1])) << "blue towards the last node";
    // 0.6 thick at the ends, 0.24 in the middle.
    EXPECT_GT(Brightness(at(-2.6f, 0.45f)), 50);
    EXPECT_EQ(at(0, 0.3f + 0.45f), (TRGB{0, 0, 0})) << "the thin middle";
    EXPECT_EQ(at(0, -0.45f + 0.3f), (TRGB{0, 0, 0}));
}

} // namespace
} // namespace vx
