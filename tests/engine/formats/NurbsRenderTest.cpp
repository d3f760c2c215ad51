// Parametric surfaces drawn by OpenGL on the headless context: a B-spline surface read from a NURBS file through
// the GLU renderer, the same grid as a Bezier surface through the evaluators, and grids whose lists do not fit,
// which draw nothing.
#include "engine/base/OpenGL1x.h"
#include "engine/formats/GLParametricSurfaces.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/formats/support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::TObjectsScene;
using TRGB = test::TRGB;

// A 4 × 4 grid in z = 0 whose rows run from y = -2 to 2 and narrow from x = ±2 at the bottom to ±1 at the top: a
// trapezoid, of orders 4 with one span a direction.
const char* const cTrapezoid = "uorder 4\nvorder 4\nudimension 4\nvdimension 4\n"
                               "uknot [\n0 0 0 0 1 1 1 1\n]\nvknot [\n0 0 0 0 1 1 1 1\n]\n"
                               "controlpoint [\n"
                               "-2 -2 0\n-0.667 -2 0\n0.667 -2 0\n2 -2 0\n"
                               "-1.667 -0.667 0\n-0.556 -0.667 0\n0.556 -0.667 0\n1.667 -0.667 0\n"
                               "-1.333 0.667 0\n-0.444 0.667 0\n0.444 0.667 0\n1.333 0.667 0\n"
                               "-1 2 0\n-0.333 2 0\n0.333 2 0\n1 2 0\n]\n";

class NurbsRender : public ::testing::Test {
protected:
    NurbsRender()
    {
        ff = s.Add<TGLFreeForm>("Surface");
        auto stream = fixtures::StreamOf(cTrapezoid);
        ff->LoadFromStream("trapezoid.nurbs", stream.get());
        surface = dynamic_cast<TMOParametricSurface*>(ff->MeshObjects()->Items(0));
    }

    // The frame, and no OpenGL error left behind by it.
    test::TRGBAImage Frame()
    {
        test::TRGBAImage image = s.Frame();
        TGLContext* context = s.viewer->Buffer()->RenderingContext();
        context->Activate();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        context->Deactivate();
        return image;
    }

    // Pixels inside the trapezoid near its corners and centre, and beside it where only the bottom is wide.
    void ExpectTrapezoid(test::TRGBAImage& image)
    {
        const TRGB grey{204, 204, 204}, black{0, 0, 0};
        EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0), TObjectsScene::Row(0)), grey);
        EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(-1.8f), TObjectsScene::Row(-1.8f)), grey);
        EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0.8f), TObjectsScene::Row(1.8f)), grey);
        EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(1.6f), TObjectsScene::Row(1.6f)), black);
        EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0), TObjectsScene::Row(2.4f)), black);
        EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(2.4f), TObjectsScene::Row(-1.8f)), black);
    }

    static std::string Golden(const std::string& name)
    {
        return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
    }

    static bool AllBlack(test::TRGBAImage& image)
    {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (TObjectsScene::At(image, x, y) != TRGB{0, 0, 0})
                    return false;
        return true;
    }

    TObjectsScene s;
    TGLFreeForm* ff = nullptr;
    TMOParametricSurface* surface = nullptr;
};

TEST_F(NurbsRender, ABSplineSurfaceThroughGLU)
{
    ASSERT_NE(surface, nullptr);
    test::TRGBAImage image = Frame();
    ExpectTrapezoid(image);
    EXPECT_TRUE(test::MatchesGolden(image, Golden("nurbs_bspline_trapezoid")));
}

TEST_F(NurbsRender, ABezierSurfaceThroughTheEvaluators)
{
    ASSERT_NE(surface, nullptr);
    surface->SetSurfaceBasis(sbBezier);
    test::TRGBAImage image = Frame();
    ExpectTrapezoid(image);
    EXPECT_TRUE(test::MatchesGolden(image, Golden("nurbs_bezier_trapezoid")));
}

TEST_F(NurbsRender, GridsWhoseListsDoNotFitDrawNothing)
{
    ASSERT_NE(surface, nullptr);
    const struct {
        const char* Name;
        void (*Change)(TMOParametricSurface*);
    } cases[] = {
        // Generated knots of degree-style orders: all 0 for four points of order 4, which GLU refuses.
        {"generated knots", [](TMOParametricSurface* p) { p->SetGenerateKnots(true); }},
        {"short knots", [](TMOParametricSurface* p) { p->UKnots()->Delete(7); }},
        {"short points", [](TMOParametricSurface* p) { p->ControlPoints()->Delete(15); }},
        {"order 0", [](TMOParametricSurface* p) { p->SetVOrder(0); }},
        {"huge dimensions",
         [](TMOParametricSurface* p) {
             p->SetUDimension(2147483647);
             p->SetVDimension(2147483647);
         }},
        {"Bezier texture order past the grid",
         [](TMOParametricSurface* p) {
             p->SetSurfaceBasis(sbBezier);
             p->SetUOrder(5);
         }},
        {"Bezier grid past the evaluators' order",
         [](TMOParametricSurface* p) {
             p->SetSurfaceBasis(sbBezier);
             p->SetUDimension(1);
             p->SetVDimension(16);
             p->SetUOrder(1);
             for (int k = 0; k < 1000; ++k)
                 p->ControlPoints()->Add(0.0f, 0.0f, 0.0f);
             p->SetVDimension(1000);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TObjectsScene scene;
        auto* form = scene.Add<TGLFreeForm>("Surface");
        auto stream = fixtures::StreamOf(cTrapezoid);
        form->LoadFromStream("trapezoid.nurbs", stream.get());
        auto* p = dynamic_cast<TMOParametricSurface*>(form->MeshObjects()->Items(0));
        ASSERT_NE(p, nullptr);
        c.Change(p);
        form->StructureChanged();
        test::TRGBAImage image = scene.Frame();
        EXPECT_TRUE(AllBlack(image));
        TGLContext* context = scene.viewer->Buffer()->RenderingContext();
        context->Activate();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        context->Deactivate();
    }
}

} // namespace
} // namespace vx
