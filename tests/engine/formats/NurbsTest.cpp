// NURBS text files: keyword lines in any case, value and point blocks up to a line "]", comments, the ccw flag and
// its row reversal, and the files whose numbers or blocks do not fit.
#include "engine/formats/GLFileNurbs.h"
#include "engine/formats/GLParametricSurfaces.h"

#include "FormatsTesting.h"

namespace vx {
namespace {

TMOParametricSurface* SurfaceOf(TModelFixture& model, int index = 0)
{
    auto* surface = dynamic_cast<TMOParametricSurface*>(model.Mesh(index));
    EXPECT_NE(surface, nullptr);
    return surface;
}

std::vector<float> Values(const TSingleList* list)
{
    return std::vector<float>(list->List(), list->List() + list->Count());
}

TEST(Nurbs, KeywordsInAnyCaseAndBlocksFromTheLineAfterTheKeyword)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("nurbs", "# a surface\n"
                                  "UOrder 3\nvorder 4\nUDIMENSION 2\nvdimension 1\n"
                                  "uknot [ 9 9 9\n0, 0.5 # half\n\n1, 1, ]\n]\n"
                                  "vknot [\n 0.25\t0.75 \n]\n"
                                  "weight [\n1 x\n]\n"
                                  "controlpoint [\n1 2 3 4\n5 6\n7, 8, 9\n]\n"
                                  "unknown 5\nuorder\n[\n"),
              "(no error)");
    TMOParametricSurface* surface = SurfaceOf(model);
    EXPECT_EQ(surface->Name(), "Nurbs0");
    EXPECT_EQ(surface->SurfaceBasis(), sbBSpline);
    EXPECT_EQ(surface->Evaluator(), evOpenGL);
    EXPECT_FALSE(surface->GenerateKnots());
    EXPECT_EQ(surface->UOrder(), 3);
    EXPECT_EQ(surface->VOrder(), 4);
    EXPECT_EQ(surface->UDimension(), 2);
    EXPECT_EQ(surface->VDimension(), 1);
    // The numbers on the keyword line are not read; the bracket on "1, 1, ]" is no number and reads as 0.
    EXPECT_EQ(Values(surface->UKnots()), (std::vector<float>{0, 0.5f, 1, 1, 0}));
    EXPECT_EQ(Values(surface->VKnots()), (std::vector<float>{0.25f, 0.75f}));
    EXPECT_EQ(Values(surface->Weights()), (std::vector<float>{1, 0}));
    // Point lines take three items; shorter ones are skipped.
    EXPECT_EQ(Floats(surface->ControlPoints()), (std::vector<float>{1, 2, 3, 7, 8, 9}));
    // The loading prepared the surface: two weights for two points.
    EXPECT_EQ(Floats(surface->WeightedPoints()), (std::vector<float>{1, 2, 3, 0, 0, 0}));
}

TEST(Nurbs, NumbersThatAreNoneTakeTheirDefaultsAndABlockWithoutItsEndRunsToTheText)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("nurbs", "uorder x\nvorder 2.5\nudimension y\nvdimension 2147483647\nweight [\n1\r\n2\r3"),
              "(no error)");
    TMOParametricSurface* surface = SurfaceOf(model);
    EXPECT_EQ(surface->UOrder(), 2);
    EXPECT_EQ(surface->VOrder(), 2);
    EXPECT_EQ(surface->UDimension(), 0);
    EXPECT_EQ(surface->VDimension(), 2147483647);
    EXPECT_EQ(Values(surface->Weights()), (std::vector<float>{1, 2, 3}));
}

TEST(Nurbs, CcwFalseReversesTheRowsAndEachCcwLineSetsTheFlagAgain)
{
    const std::string grid =
        "udimension 3\nvdimension 2\ncontrolpoint [\n0 0 0\n1 0 0\n2 0 0\n0 1 0\n1 1 0\n2 1 0\n]\n";
    const struct {
        std::string Lines;
        std::vector<float> Points;
    } cases[] = {
        {"ccw FALSE\n", {0, 1, 0, 1, 1, 0, 2, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0}},
        {"ccw FALSE\nccw true\n", {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0}},
        {"ccw\n", {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0}},
        // Points past the grid are left out of the reversed list.
        {"ccw false\ncontrolpoint [\n7 7 7\n]\n", {0, 1, 0, 1, 1, 0, 2, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0}},
        // A grid larger than its points is not reordered.
        {"ccw false\nvdimension 3\n", {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0}},
        {"ccw false\nudimension 2147483647\nvdimension 2147483647\n",
         {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lines);
        TModelFixture model;
        ASSERT_EQ(model.Load("nurbs", grid + c.Lines), "(no error)");
        EXPECT_EQ(Floats(SurfaceOf(model)->ControlPoints()), c.Points);
    }
}

TEST(Nurbs, ASecondFileAddsASecondSurface)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("nurbs", "uorder 2\n"), "(no error)");
    ASSERT_EQ(model.Add("nurbs", "uorder 3\n"), "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 2);
    EXPECT_EQ(SurfaceOf(model, 1)->Name(), "Nurbs1");
    EXPECT_EQ(SurfaceOf(model, 1)->UOrder(), 3);
}

} // namespace
} // namespace vx
