// Bezier and B-spline evaluation, knot vectors, and the parametric-surface mesh object: its engine mesh, weighted
// points, setters and stored form, and the control data that does not fit its dimensions.
#include "engine/formats/CurvesAndSurfaces.h"
#include "engine/formats/GLParametricSurfaces.h"

#include "FormatsTesting.h"

#include <climits>
#include <cstring>
#include <limits>

namespace vx {
namespace {

// Checks curve and surface evaluation bottom up: knot vectors, factorials and basis weights by
// hand-computed values, then whole grids, then the mesh object that samples them. The mesh object
// tests share one path: fill the control points, set dimensions, orders, basis and evaluator, call
// Prepare, then read back vertices, face groups or weighted points. Control data edited through
// the lists reaches the mesh only at the next Prepare, which a setter also triggers when it
// changes a value on an owned surface. The last tests cover storing and loading, and control data
// whose counts do not fit the dimensions.
std::vector<float> Values(const TSingleList& list)
{
    return std::vector<float>(list.List(), list.List() + list.Count());
}

TEST(CurvesAndSurfaces, KnotVectorsAreClampedOrUniformAndScaled)
{
    TSingleList knots;
    // The vector holds points + order + 1 knots, here 4 + 2 + 1 = 7. Each end value stands order +
    // 1 = 3 times, which leaves the single interior knot 1.
    BuildKnotVector(&knots, 4, 2, kkNonPeriodic);
    EXPECT_EQ(Values(knots), (std::vector<float>{0, 0, 0, 1, 2, 2, 2}));
    // The 2 + 1 + 1 = 4 uniform knots 0, 1, 2, 3 are divided by their sum 6, not by the last knot,
    // so the vector ends at 0.5 and not at 1.
    BuildKnotVector(&knots, 2, 1, kkPeriodic);
    const float sixth = 1.0f / 6;
    EXPECT_EQ(Values(knots), (std::vector<float>{0, sixth, 2 * sixth, 3 * sixth}));
    // A single knot 0 sums to 0 and stays as it is.
    BuildKnotVector(&knots, 0, 0, kkPeriodic);
    EXPECT_EQ(Values(knots), (std::vector<float>{0}));
}

TEST(CurvesAndSurfaces, FactorialsAndBernsteinWeights)
{
    EXPECT_EQ(CurveFactorial(0), 1.0f);
    EXPECT_EQ(CurveFactorial(5), 120.0f);
    EXPECT_FLOAT_EQ(CurveFactorial(32), 2.6313084e35f);
    // 32 is the largest accepted argument. The bound is the function's own: 33! is about 8.7e36
    // and would still fit a float.
    EXPECT_EQ(ErrorOf([] { CurveFactorial(33); }), "Invalid factorial parameter: n = 33");
    EXPECT_EQ(ErrorOf([] { CurveFactorial(-1); }), "Invalid factorial parameter: n = -1");
    // At t = 0 and t = 1 a factor 0 to the power 0 comes up and has to count as 1, or the curve
    // would miss its end points.
    EXPECT_EQ(BernsteinWeight(0, 0, 0), 1.0f);
    EXPECT_EQ(BernsteinWeight(2, 2, 1), 1.0f);
    // 2 over 1 is 2, times 0.5 times 0.5 gives 0.5; the next line is 0.5³ = 0.125.
    EXPECT_EQ(BernsteinWeight(2, 1, 0.5f), 0.5f);
    EXPECT_EQ(BernsteinWeight(3, 0, 0.5f), 0.125f);
}

TEST(CurvesAndSurfaces, BSplineWeightsOfAClampedQuadraticAndTheClosedEnd)
{
    TSingleList knots;
    BuildKnotVector(&knots, 4, 2, kkNonPeriodic);
    // Each row sums to 1. At 0.5 the first weight is (1 - t)² = 0.25 and the third t² / 2 = 0.125.
    // At the last knot, 2, half-open spans would leave every weight 0, so the end has to be closed
    // for the last point to get its weight 1.
    const struct {
        float T;
        std::vector<float> Weights;
    } cases[] = {{0, {1, 0, 0, 0}}, {0.5f, {0.25f, 0.625f, 0.125f, 0}}, {1, {0, 0.5f, 0.5f, 0}}, {2, {0, 0, 0, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.T);
        // The weight function takes the degree plus one, 3 for a quadratic, while BuildKnotVector
        // above takes 2 for the same curve. Mixing the two conventions shifts the knots read.
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(BSplineWeight(i, 3, 4, &knots, c.T), c.Weights[static_cast<size_t>(i)]) << i;
    }
    // Outside the knots every weight is 0.
    EXPECT_EQ(BSplineWeight(0, 3, 4, &knots, -0.5f), 0.0f);
    EXPECT_EQ(BSplineWeight(3, 3, 4, &knots, 2.5f), 0.0f);
}

TEST(CurvesAndSurfaces, TheBSplineGridHoldsThePatchPointsToTheBit)
{
    // A 5 × 4 cubic-by-quadratic grid of uneven heights, once with finite points and once with an infinite one,
    // whose products with zero weights make not-a-number values.
    for (const float far : {2.5f, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(far);
        TAffineVectorList points;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 5; ++i)
                points.Add(static_cast<float>(i), static_cast<float>(j), static_cast<float>((i * 7 + j * 3) % 5) / 3);
        // Index 7 is column 2 of row 1, as the points are stored row by row with 5 a row.
        points.SetItems(7, TAffineVector{1, 1, far});
        TSingleList uKnots, vKnots;
        BuildKnotVector(&uKnots, 5, 3, kkNonPeriodic);
        // These 4 + 2 + 1 = 7 uniform knots end at 6 / 21, about 0.286, so the rows from r = 3 (v
        // = 0.375) on lie past them, where each v weight is 0. The clamped u knots run to 2, so u
        // = 0 .. 1 covers only their first span.
        BuildKnotVector(&vKnots, 4, 2, kkPeriodic);
        TAffineVectorList grid;
        BuildBSplineGrid(9, 3, 2, 5, 4, &uKnots, &vKnots, &points, &grid);
        ASSERT_EQ(grid.Count(), 81);
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 9; ++c) {
                // The grid call takes the orders 3 and 2, the point call 4 and 3, one higher for
                // the same patch. The sample steps are eighths, which a float holds exactly, so
                // both sides can evaluate at identical parameters.
                const TAffineVector p = BSplinePatchPoint(5, 4, 4, 3, &uKnots, &vKnots, &points, c / 8.0f, r / 8.0f);
                // The bytes are compared because a not-a-number value is unequal even to itself,
                // so EXPECT_EQ on the values would fail for the infinite point.
                EXPECT_EQ(std::memcmp(&p, &grid.List()[c + 9 * r], sizeof p), 0) << c << " " << r;
            }
    }
}

// A flat 4 × 4 grid in the plane z = height, x and y from 0 to 3.
void FlatGrid(TMOParametricSurface* surface, float height = 2)
{
    // The points are appended, so the surface must come in with an empty control list; the 16
    // points then match 4 × 4. x varies fastest, which puts point (i, j) at index i + 4 * j.
    surface->SetUDimension(4);
    surface->SetVDimension(4);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            surface->ControlPoints()->Add(static_cast<float>(i), static_cast<float>(j), height);
}

TEST(ParametricSurface, FieldsStartAtTheirDefaults)
{
    TMOParametricSurface surface;
    EXPECT_EQ(surface.SampleCount(), 20);
    EXPECT_EQ(surface.UOrder(), 0);
    EXPECT_EQ(surface.UDimension(), 0);
    EXPECT_FALSE(surface.GenerateKnots());
    EXPECT_EQ(surface.KnotKind(), kkNonPeriodic);
    EXPECT_EQ(surface.Evaluator(), evEngine);
    EXPECT_EQ(surface.SurfaceBasis(), sbBezier);
}

TEST(ParametricSurface, TheEngineMeshOfAFlatBezierGridLiesInItsPlane)
{
    TMOParametricSurface surface;
    FlatGrid(&surface);
    surface.Prepare();
    // The default 20 samples a direction give 20 × 20 vertices and 19 × 19 cells of two triangles,
    // 722 in all.
    ASSERT_EQ(surface.Vertices()->Count(), 400);
    EXPECT_EQ(surface.TriangleCount(), 722);
    ASSERT_EQ(surface.FaceGroups()->Count(), 1);
    auto* group = dynamic_cast<TFGVertexIndexList*>(surface.FaceGroups()->Items(0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Mode(), fgmmTriangles);
    EXPECT_EQ(group->MaterialName(), "");
    // The first cell's two triangles.
    EXPECT_EQ(std::vector<int>(group->VertexIndices()->List(), group->VertexIndices()->List() + 6),
              (std::vector<int>{0, 1, 20, 20, 1, 21}));
    for (int k = 0; k < 400; ++k)
        EXPECT_NEAR(surface.Vertices()->Items(k)[2], 2, 1e-5) << k;
    // The grid runs from the first control point to the last; u along x, v along y.
    EXPECT_EQ(surface.Vertices()->Items(0), (TAffineVector{0, 0, 2}));
    EXPECT_EQ(surface.Vertices()->Items(19), (TAffineVector{3, 0, 2}));
    EXPECT_EQ(surface.Vertices()->Items(399), (TAffineVector{3, 3, 2}));
    ASSERT_EQ(surface.Normals()->Count(), 400);
    // Only the size of z is checked, so normals on either side of the plane pass. They are
    // normalized first, as their stored length is not part of the check.
    for (int k = 0; k < 400; ++k) {
        const TAffineVector n = VectorNormalize(surface.Normals()->Items(k));
        EXPECT_NEAR(n[0], 0, 1e-5);
        EXPECT_NEAR(n[1], 0, 1e-5);
        EXPECT_NEAR(std::fabs(n[2]), 1, 1e-5);
    }
}

TEST(ParametricSurface, TheEngineMeshOfABSplineWithGeneratedKnotsRunsCornerToCorner)
{
    TMOParametricSurface surface;
    FlatGrid(&surface);
    // Index 5 is the point (1, 1); it rises from 2 to 5, so it adds 3 times its weight to the
    // height of a sample.
    surface.ControlPoints()->SetItems(5, TAffineVector{1, 1, 5});
    surface.SetSurfaceBasis(sbBSpline);
    surface.SetUOrder(2);
    surface.SetVOrder(2);
    surface.SetGenerateKnots(true);
    surface.SetSampleCount(3);
    surface.Prepare();
    EXPECT_EQ(Values(*surface.UKnots()), (std::vector<float>{0, 0, 0, 1, 2, 2, 2}));
    ASSERT_EQ(surface.Vertices()->Count(), 9);
    // u and v run over 0 .. 1 whatever the knots cover: the middle sample is at t = 0.5 of the first span, with
    // the weights 0.25, 0.625, 0.125 a direction; the raised point counts 0.625².
    EXPECT_EQ(surface.Vertices()->Items(0), (TAffineVector{0, 0, 2}));
    // Vertex 4 is the centre of the 3 × 3 samples, u = v = 0.5. Its x is 0.625 * 1 + 0.125 * 2 =
    // 0.875.
    const TAffineVector middle = surface.Vertices()->Items(4);
    EXPECT_FLOAT_EQ(middle[0], 0.625f + 2 * 0.125f);
    EXPECT_FLOAT_EQ(middle[2], 2 + 3 * 0.625f * 0.625f);
    // The clamped vector ends at 2, so the last sample, u = v = 1, lies at its interior knot, with the weights
    // 0, 0.5, 0.5, 0.
    const TAffineVector corner = surface.Vertices()->Items(8);
    // Points 1 and 2 share the weight equally, 0.5 * 1 + 0.5 * 2 = 1.5, so the mesh stops halfway
    // across the control grid.
    EXPECT_FLOAT_EQ(corner[0], 1.5f);
    EXPECT_FLOAT_EQ(corner[1], 1.5f);
    EXPECT_EQ(surface.TriangleCount(), 8);
}

TEST(ParametricSurface, WeightsMultiplyTheWeightedPointsOnlyWhenThereIsOneAPoint)
{
    TMOParametricSurface surface;
    FlatGrid(&surface);
    surface.SetEvaluator(evOpenGL);
    // 15 weights for 16 points do not match, so Prepare copies the points unweighted instead of
    // scaling the first 15.
    for (int k = 0; k < 15; ++k)
        surface.Weights()->Add(2);
    surface.Prepare();
    EXPECT_EQ(Floats(surface.WeightedPoints()), Floats(surface.ControlPoints()));
    // The OpenGL evaluator builds no engine mesh.
    EXPECT_EQ(surface.Vertices()->Count(), 0);
    surface.Weights()->Add(3);
    surface.Prepare();
    // Point 14 is (2, 3, 2) times its weight 2, and point 15 is (3, 3, 2) times 3. All three
    // coordinates are scaled.
    EXPECT_EQ(surface.WeightedPoints()->Items(14), (TAffineVector{4, 6, 4}));
    EXPECT_EQ(surface.WeightedPoints()->Items(15), (TAffineVector{9, 9, 6}));
}

TEST(ParametricSurface, SettersPrepareTheOwnersMeshObjectsOnlyOnAChange)
{
    TModelFixture model;
    auto* surface = TMOParametricSurface::CreateOwned(model.Meshes());
    FlatGrid(surface);
    surface->SetSampleCount(2);
    surface->Prepare();
    ASSERT_EQ(surface->Vertices()->Count(), 4);
    // Changing the list directly rebuilds nothing. The two setters after it pass the values
    // already set, so vertex 0 still shows the old corner; this stale value is how the test sees
    // that no Prepare ran.
    surface->ControlPoints()->SetItems(0, TAffineVector{9, 9, 9});
    surface->SetEvaluator(evEngine);
    surface->SetSurfaceBasis(sbBezier);
    EXPECT_EQ(surface->Vertices()->Items(0), (TAffineVector{0, 0, 2}));
    surface->SetSurfaceBasis(sbBSpline);
    // A B-spline without knots has no mesh.
    EXPECT_EQ(surface->Vertices()->Count(), 0);
    surface->SetSurfaceBasis(sbBezier);
    // Going back to Bezier is a real change, so the mesh is rebuilt and the point moved above
    // shows at last.
    EXPECT_EQ(surface->Vertices()->Items(0), (TAffineVector{9, 9, 9}));
    surface->SetEvaluator(evOpenGL);
    EXPECT_EQ(surface->Vertices()->Count(), 0);
    EXPECT_EQ(surface->WeightedPoints()->Count(), 16);
}

TEST(ParametricSurface, ClearEmptiesTheControlDataButTheWeightedPoints)
{
    TMOParametricSurface surface;
    FlatGrid(&surface);
    surface.UKnots()->Add(1);
    surface.Weights()->Add(1);
    surface.Prepare();
    surface.Clear();
    // Counts cannot be negative, so a sum of 0 means that each of the three lists is empty.
    EXPECT_EQ(surface.ControlPoints()->Count() + surface.UKnots()->Count() + surface.Weights()->Count(), 0);
    EXPECT_EQ(surface.Vertices()->Count(), 0);
    // The weighted points of the last Prepare outlive Clear, so their count can differ from that
    // of the control points until the next Prepare.
    EXPECT_EQ(surface.WeightedPoints()->Count(), 16);
}

TEST(ParametricSurface, TheStoredFormRoundTripsAndAnotherVersionRaises)
{
    TMOParametricSurface surface;
    FlatGrid(&surface);
    surface.SetName("grid");
    // The u and v knots and orders get different values, so a load that swapped the directions
    // would be noticed.
    surface.UKnots()->Add(0.5f);
    surface.VKnots()->Add(0.25f);
    surface.Weights()->Add(3);
    surface.SetUOrder(3);
    surface.SetVOrder(5);
    surface.SetSampleCount(7);
    surface.SetGenerateKnots(true);
    surface.SetKnotKind(kkPeriodic);
    surface.SetEvaluator(evOpenGL);
    surface.SetSurfaceBasis(sbBSpline);
    TMemoryStream stream;
    surface.SaveToStream(&stream);
    // Saving leaves the position at the end of the data, so the stream is rewound before it is
    // read.
    stream.SetPosition(0);
    TMOParametricSurface copy;
    copy.LoadFromStream(&stream);
    EXPECT_EQ(copy.Name(), "grid");
    EXPECT_EQ(Floats(copy.ControlPoints()), Floats(surface.ControlPoints()));
    EXPECT_EQ(Values(*copy.UKnots()), (std::vector<float>{0.5f}));
    EXPECT_EQ(Values(*copy.VKnots()), (std::vector<float>{0.25f}));
    EXPECT_EQ(Values(*copy.Weights()), (std::vector<float>{3}));
    EXPECT_EQ(copy.UOrder(), 3);
    EXPECT_EQ(copy.VOrder(), 5);
    EXPECT_EQ(copy.UDimension(), 4);
    EXPECT_EQ(copy.VDimension(), 4);
    EXPECT_EQ(copy.SampleCount(), 7);
    EXPECT_TRUE(copy.GenerateKnots());
    EXPECT_EQ(copy.KnotKind(), kkPeriodic);
    EXPECT_EQ(copy.Evaluator(), evOpenGL);
    EXPECT_EQ(copy.SurfaceBasis(), sbBSpline);
    // Weighted points are derived data: loading does not fill them, and a loaded surface needs
    // Prepare first.
    EXPECT_EQ(copy.WeightedPoints()->Count(), 0);

    // The mesh object's own data, then archive version 1.
    TMemoryStream other;
    {
        TBinaryWriter writer(&other);
        // The qualified call writes the base class part alone, so the integer after it stands
        // where the surface's own version is read.
        surface.TMeshObject::WriteToFiler(&writer);
        writer.WriteInteger(1);
    }
    other.SetPosition(0);
    TBinaryReader reader(&other);
    EXPECT_EQ(ErrorOf([&] { copy.ReadFromFiler(&reader); }), "TMOParametricSurface : unknown archive version 1");
}

TEST(ParametricSurface, GridsThatDoNotFitTheirListsGiveNoMesh)
{
    // Several rows defeat a simple check. -4 × -4 is 16, the true point count, so the signs must
    // be tested too. INT_MAX × INT_MAX and INT_MAX + 4 + 1 overflow an int. Order 5 has its full 4
    // + 5 + 1 = 10 knots and fails on the order alone.
    const struct {
        const char* Name;
        int UDimension, VDimension, Order, Knots;
        TParametricSurfaceBasis Basis;
        // Whether knots built from the dimensions and orders give the grid its mesh.
        bool GeneratedFit;
    } cases[] = {
        {"huge dimensions", INT_MAX, INT_MAX, 2, 0, sbBSpline, false},
        {"one point short", 4, 5, 2, 0, sbBezier, false},
        {"no dimension", 0, 4, 2, 0, sbBezier, false},
        {"negative dimension", -4, -4, 2, 0, sbBSpline, false},
        {"knots one short", 4, 4, 2, 6, sbBSpline, true},
        {"negative order", 4, 4, -3, 7, sbBSpline, false},
        {"huge order", 4, 4, INT_MAX, 7, sbBSpline, false},
        // No spline has an order above its number of points, and each weight would cost order² work.
        {"order past the points", 4, 4, 5, 10, sbBSpline, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMOParametricSurface surface;
        FlatGrid(&surface);
        surface.SetUDimension(c.UDimension);
        surface.SetVDimension(c.VDimension);
        surface.SetUOrder(c.Order);
        surface.SetVOrder(c.Order);
        surface.SetSurfaceBasis(c.Basis);
        for (int k = 0; k < c.Knots; ++k) {
            surface.UKnots()->Add(static_cast<float>(k));
            surface.VKnots()->Add(static_cast<float>(k));
        }
        surface.Prepare();
        EXPECT_EQ(surface.Vertices()->Count(), 0);
        EXPECT_EQ(surface.FaceGroups()->Count(), 0);
        // Knots are generated only for whole grids and orders within the dimensions.
        surface.SetGenerateKnots(true);
        surface.Prepare();
        // Only the row with 6 knots recovers: its points and order fit, and generation replaces
        // the short lists with the 4 + 2 + 1 = 7 knots needed.
        EXPECT_EQ(surface.Vertices()->Count(), c.GeneratedFit ? 400 : 0);
    }
    // Fewer than two samples still give the grid's corners; a Bezier grid past 33 points a direction fails.
    TMOParametricSurface surface;
    FlatGrid(&surface);
    surface.SetSampleCount(-5);
    surface.Prepare();
    // The count -5 is raised to 2 samples a direction, so 2 × 2 vertices remain and the last is
    // the far corner.
    EXPECT_EQ(surface.Vertices()->Count(), 4);
    EXPECT_EQ(surface.Vertices()->Items(3), (TAffineVector{3, 3, 2}));
    surface.SetUDimension(34);
    surface.SetVDimension(1);
    // 18 more points bring the list to 34 × 1, so the grid fits and is evaluated. Its degree is
    // 33, one past the factorial's bound, and Prepare raises instead of leaving the mesh empty.
    for (int k = 16; k < 34; ++k)
        surface.ControlPoints()->Add(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(ErrorOf([&] { surface.Prepare(); }), "Invalid factorial parameter: n = 33");
}

TEST(ParametricSurface, AStoredSampleCountPastTheBoundIsRefused)
{
    TMOParametricSurface surface;
    // The setter and the save both accept 4097; the bound is enforced on loading, before a stored
    // count can size a grid.
    surface.SetSampleCount(cMaxParametricSampleCount + 1);
    TMemoryStream stream;
    surface.SaveToStream(&stream);
    stream.SetPosition(0);
    TMOParametricSurface copy;
    EXPECT_EQ(ErrorOf([&] { copy.LoadFromStream(&stream); }), "TMOParametricSurface : sample count 4097 above 4096");
}

} // namespace
} // namespace vx
