// The sampling scales, the height field's sampling, strips and callbacks, and the XYZ grid's lines: what they
// compute, what OpenGL reports they draw, what they store, and pictures of each.
#include "engine/objects/GLGraph.h"
#include "engine/objects/FeedbackPrimitives.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/scene/GLTexture.h"
#include "rtl/graphics/Graphics.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

// ---- Sampling scale ----

TEST(SamplingScale, SettersPullTheOtherEndAndRejectSteps)
{
    // A fresh scale has no extent, so it is not valid until Max lies above Min. The setters keep
    // Min ≤ Max by moving the other end: SetMin(5) drags Max up to 5, then SetMax(2) drags Min
    // down to 2. SetMax(7) is above Min, so Min stays at 2 and the range becomes valid.
    TGLSamplingScale scale(nullptr);
    EXPECT_EQ(scale.Step(), 0.1f);
    EXPECT_FALSE(scale.IsValid());
    scale.SetMin(5);
    EXPECT_EQ(scale.Max(), 5) << "Max follows a Min above it";
    scale.SetMax(2);
    EXPECT_EQ(scale.Min(), 2) << "Min follows a Max below it";
    scale.SetMax(7);
    EXPECT_EQ(scale.Min(), 2);
    EXPECT_TRUE(scale.IsValid());
    // The step is set to 0.5 first so that the outcomes can be told apart: an ignored call would
    // leave 0.5, a return to the initial value would give 0.1, and the rule checked here gives 1.
    for (float bad : {0.0f, -3.0f}) {
        scale.SetStep(0.5f);
        scale.SetStep(bad);
        EXPECT_EQ(scale.Step(), 1) << bad;
    }
}

TEST(SamplingScale, StepBaseCountAndWalk)
{
    // The first four fields are the input; base and count are the expected StepBase and
    // MaxStepCount.
    struct TCase {
        float min, max, origin, step;
        float base;
        int32_t count;
    };
    // With q = (Origin − Min) / Step, the base is Origin less the integer part of q in steps: 2.5
    // − 2 × 1 = 0.5 in the third row. For Origin −1.5, q = −1.5 has integer part −1, less 1 is −2,
    // so the base is −1.5 + 2 = 0.5. The count is taken from Max − Min and not from the base, so
    // it is not a sample count: the fourth row has five samples, 0.5 to 4.5, but a count of 6.
    const TCase cases[] = {
        {0, 4, 0, 1, 0, 4},         // Origin on Min: Min itself; (4 − 0) / 1 + 0.5 rounds to even 4
        {0, 4, 0.25f, 1, 0.25f, 4}, // the samples fall on Origin + k
        {0, 4, 2.5f, 1, 0.5f, 4},   // q = 2.5: two steps back
        {0, 5, -1.5f, 1, 0.5f, 6},  // q < 0: the integer part minus 1, so the base lies above Min; 5.5 rounds to 6
        {-10, 10, 0, 2, -10, 10},   // 10.5 rounds to 10 (halves to even)
    };
    for (const TCase& c : cases) {
        // Each case starts from a new scale, because the setters can move the opposite end and one
        // case's range would otherwise affect the next.
        TGLSamplingScale scale(nullptr);
        scale.SetMin(c.min);
        scale.SetMax(c.max);
        scale.SetOrigin(c.origin);
        scale.SetStep(c.step);
        EXPECT_EQ(scale.StepBase(), c.base) << c.origin;
        EXPECT_EQ(scale.MaxStepCount(), c.count) << c.origin;
    }
    TGLSamplingScale scale(nullptr);
    scale.SetMax(4);
    scale.SetOrigin(0.25f);
    scale.SetStep(0.5f);
    float base = 0, step = 0, max = 0;
    // Here q = 0.25 / 0.5 = 0.5, whose integer part is 0, so the base is Origin itself. The span
    // from the base to Max is 7.5 steps, which puts the returned max 7.5e-6 above 4. A walk that
    // tests against it still takes a sample whose rounded sum lands a hair above Max.
    scale.SetBaseStepMaxToVars(base, step, max);
    EXPECT_EQ(base, 0.25f);
    EXPECT_EQ(step, 0.5f);
    EXPECT_EQ(max, 4 + (4 - 0.25f) / 0.5f * 1e-6f) << "a millionth of the steps beyond Max";
    // With the last argument false the base and the max coincide, so a walk from one to the other
    // takes exactly one sample, at Origin.
    scale.SetBaseStepMaxToVars(base, step, max, false);
    EXPECT_EQ(base, 0.25f);
    EXPECT_EQ(max, 0.25f) << "a disabled axis is Origin alone";
}

// ---- Height field ----

struct TSampleLog : TObject {
    // Points and routes grow together, one entry per callback in call order, until a test clears
    // them; routes tells which of the two callbacks ran.
    std::vector<std::pair<float, float>> points;
    std::vector<std::string> routes;
    TObject* sender = nullptr;
    // The field must have put x and y into the texture coordinates before it calls, which the two
    // checks below compare exactly. The height x / 2 makes a plane sloping along X, so a vertex
    // with a wrong column shows up in z as well.
    void Height(const float x, const float y, float& z, TVector4f& color, TTexPoint& texPoint)
    {
        points.emplace_back(x, y);
        routes.push_back("1");
        EXPECT_EQ(texPoint.S, x);
        EXPECT_EQ(texPoint.T, y);
        z = 0.5f * x;
        color = {1, 0, 0, 1};
    }
    // Only this form of the callback receives the sending object, which is kept so that a test can
    // compare it with the field.
    void Height2(TObject* Sender, const float x, const float y, float& z, TVector4f&, TTexPoint&)
    {
        points.emplace_back(x, y);
        routes.push_back("2");
        sender = Sender;
        z = 0;
    }
};

class HeightField : public test::TGLFixture {
protected:
    void SetUp() override
    {
        test::TGLFixture::SetUp();
        owner = std::make_unique<TComponent>(nullptr);
        field = new TGLHeightField(owner.get());
    }
    void TearDown() override
    {
        // The owner frees the field, and any copy made with the same owner, before the base
        // fixture is torn down. The log is a member of the fixture, so callbacks bound to it stay
        // valid until the field is gone.
        owner.reset();
        test::TGLFixture::TearDown();
    }
    // Min is set before Max, so whatever range the scale had before, a Max pulled up by the first
    // call is replaced by the second. This holds as long as min ≤ max; otherwise Min would end up
    // at max.
    void Range(TGLSamplingScale* scale, float min, float max, float step, float origin = 0)
    {
        scale->SetMin(min);
        scale->SetMax(max);
        scale->SetStep(step);
        scale->SetOrigin(origin);
    }

    std::unique_ptr<TComponent> owner;
    TGLHeightField* field = nullptr;
    TSampleLog log;
};

TEST_F(HeightField, ThreeByThreeSamplesGiveEightTrianglesInStripOrder)
{
    // Each axis is sampled at −1, 0 and 1, so nine samples form three rows. Two strips join them,
    // each with 2 × 3 = 6 vertices and therefore 4 triangles. Nine callbacks also mean that the
    // row shared by the two strips is sampled once.
    Range(field->XSamplingScale(), -1, 1, 1);
    Range(field->YSamplingScale(), -1, 1, 1);
    field->SetOnGetHeight(MakeMethod<&TSampleLog::Height>(&log));
    const test::TFeedbackPrimitives drawn = test::FeedbackPrimitives(field, 4);
    EXPECT_EQ(field->TriangleCount(), 8);
    ASSERT_EQ(drawn.polygons.size(), 8u);
    EXPECT_EQ(log.points.size(), 9u);
    // The first strip runs B[0], A[0], B[1], A[1], …: rows y = −1 (A) and y = 0 (B), z = x / 2.
    const std::vector<TAffineVector> first = drawn.polygons[0];
    ASSERT_EQ(first.size(), 3u);
    const TAffineVector expected[3] = {{-1, 0, -0.5f}, {-1, -1, -0.5f}, {0, 0, 0}};
    for (size_t k = 0; k < 3; ++k)
        for (size_t a = 0; a < 3; ++a)
            EXPECT_NEAR(first[k][a], expected[k][a], 1e-3f) << k << "," << a;
    // The last triangle ends on A[last] of the second strip: (1, 0).
    const std::vector<TAffineVector>& last = drawn.polygons.back();
    // The second strip has A at y = 0 and B at y = 1, and ends …, A[1], B[2], A[2]. Its last
    // triangle thus has A[2] as its third vertex.
    EXPECT_NEAR(last[2][0], 1, 1e-3f);
    EXPECT_NEAR(last[2][1], 0, 1e-3f);
}

TEST_F(HeightField, FirstSampleFallsOnOrigin)
{
    field->SetOnGetHeight(MakeMethod<&TSampleLog::Height>(&log));
    Range(field->YSamplingScale(), 0, 1, 1);
    for (const auto& [origin, first] : {std::pair{0.25f, 0.25f}, std::pair{2.5f, 0.5f}}) {
        Range(field->XSamplingScale(), 0, 3, 1, origin);
        // The log keeps growing over the loop, so without this the second pass would look at the
        // first sample of the first pass.
        log.points.clear();
        test::FeedbackPrimitives(field, 4);
        ASSERT_FALSE(log.points.empty());
        // Origin 2.5 with Min 0 and step 1 is two whole steps above Min, so the walk starts at
        // 0.5, not at Origin itself.
        EXPECT_EQ(log.points.front().first, first) << origin;
    }
}

TEST_F(HeightField, AScaleWithoutExtentDrawsNothing)
{
    field->SetOnGetHeight(MakeMethod<&TSampleLog::Height>(&log));
    Range(field->XSamplingScale(), -1, 1, 1);
    // Min equals Max here, which leaves the scale without extent although X is fine. One such axis
    // is enough to stop the drawing before any callback is made.
    Range(field->YSamplingScale(), 2, 2, 1);
    const test::TFeedbackPrimitives drawn = test::FeedbackPrimitives(field, 4);
    EXPECT_TRUE(drawn.polygons.empty());
    EXPECT_TRUE(log.points.empty());
}

TEST_F(HeightField, CallbackChoice)
{
    Range(field->XSamplingScale(), 0, 1, 1);
    Range(field->YSamplingScale(), 0, 1, 1);
    field->SetOnGetHeight2(MakeMethod<&TSampleLog::Height2>(&log));
    test::FeedbackPrimitives(field, 4);
    ASSERT_EQ(log.routes.size(), 4u);
    EXPECT_EQ(log.routes[0], "2");
    EXPECT_EQ(log.sender, field);
    log.routes.clear();
    // Both callbacks are assigned from here on, so four entries of "1" show that OnGetHeight2 is
    // passed over for every sample, not called in addition.
    field->SetOnGetHeight(MakeMethod<&TSampleLog::Height>(&log));
    test::FeedbackPrimitives(field, 4);
    EXPECT_EQ(log.routes, (std::vector<std::string>{"1", "1", "1", "1"})) << "OnGetHeight comes first";
    log.routes.clear();
    // OnGetHeight and OnGetHeight2 are both still assigned; designing takes precedence over them.
    field->SetDesigning(true);
    const test::TFeedbackPrimitives designed = test::FeedbackPrimitives(field, 4);
    EXPECT_TRUE(log.routes.empty()) << "the built-in surface while designing";
    // Two samples a side make one strip, B[0], A[0], B[1], A[1], and so two triangles. A[0] is the
    // second vertex of the first triangle and A[1] the third vertex of the second one, hence the
    // indices below.
    ASSERT_EQ(designed.polygons.size(), 2u);
    // cos(12 r) / ((6.28 r + 1) × 2) at r = x² + y²: 0.5 at the origin, cos 12 / 14.56 at (1, 0).
    EXPECT_NEAR(designed.polygons[0][1][2], 0.5f, 1e-3f) << "A[0] at the origin";
    EXPECT_NEAR(designed.polygons[1][2][2], static_cast<float>(std::cos(12.0) / 14.56), 1e-3f) << "A[last] at (1, 0)";
}

TEST_F(HeightField, LongRowsStayInsideTheirRows)
{
    // 20,000 steps of 0.01 drift low in Single arithmetic: the walk takes a column more than MaxStepCount + 1.
    Range(field->XSamplingScale(), 0, 200, 0.01f);
    Range(field->YSamplingScale(), 0, 1, 1);
    field->SetOnGetHeight(MakeMethod<&TSampleLog::Height>(&log));
    test::FeedbackPrimitives(field, 400, 64, 64, 1 << 23);
    // The columns are counted by repeating the additions in float. A count by division, 200 /
    // 0.01, would miss the accumulated rounding, and a row buffer sized from MaxStepCount + 1
    // would be too short for this walk.
    int columns = 0;
    for (float x = 0; x <= 200; x += 0.01f)
        ++columns;
    EXPECT_GT(columns, field->XSamplingScale()->MaxStepCount() + 1);
    // There are two rows, y = 0 and y = 1, so each column is sampled twice, and the single strip
    // between them has two triangles for each pair of neighbouring columns.
    EXPECT_EQ(log.points.size(), static_cast<size_t>(2 * columns));
    EXPECT_EQ(field->TriangleCount(), (columns - 1) * 2);
}

TEST_F(HeightField, WalksThatStallOrPassTheSampleCeilingDrawNothing)
{
    struct TCase {
        float xMin, xMax, xStep, yMin, yMax, yStep;
    };
    // Near 1000 neighbouring floats are about 6.1e-5 apart, so adding 1e-5 rounds back to 1000 and
    // a plain loop would never end. In the last row the start is stored as 1048575.875 and steps
    // of 0.04 round to 0.0625, reaching 1048576 after two; there the spacing is 0.125 and 0.04 is
    // lost. A check of the first step alone, or of the expected number of samples, would therefore
    // let this case through.
    const TCase cases[] = {
        {1000, 2000, 1e-5f, 0, 1, 1},          // the first step is lost below half a float spacing
        {0, 1e6f, 0.01f, 0, 1, 1},             // 10^8 columns; the walk stalls at 131072
        {0, 1, 1, 0, 1e6f, 0.01f},             // the same along the rows
        {1048575.9f, 1048577, 0.04f, 0, 1, 1}, // a few samples, but the walk stalls past 2^20
    };
    for (const TCase& c : cases) {
        // Every case first draws a good 3 × 3 field, so that the count of 0 expected later proves
        // that TriangleCount was reset and not merely left at its initial value.
        Range(field->XSamplingScale(), -1, 1, 1);
        Range(field->YSamplingScale(), -1, 1, 1);
        test::FeedbackPrimitives(field, 4);
        ASSERT_EQ(field->TriangleCount(), 8);
        // Origin is set to Min so that the walk begins exactly at Min, where the rounding
        // described in the table applies.
        Range(field->XSamplingScale(), c.xMin, c.xMax, c.xStep, c.xMin);
        Range(field->YSamplingScale(), c.yMin, c.yMax, c.yStep, c.yMin);
        field->SetOnGetHeight(MakeMethod<&TSampleLog::Height>(&log));
        log.points.clear();
        const test::TFeedbackPrimitives drawn = test::FeedbackPrimitives(field, 4);
        EXPECT_TRUE(drawn.polygons.empty()) << c.xMin << " " << c.xStep;
        EXPECT_TRUE(log.points.empty());
        EXPECT_EQ(field->TriangleCount(), 0);
        // Removing the callback lets the next case begin with the built-in surface, as the first
        // one did.
        field->SetOnGetHeight(THeightFieldGetHeightEvent());
    }
}

TEST_F(HeightField, FewerThanTwoColumnsOrRowsCountNoTriangles)
{
    struct TCase {
        float xMax, xOrigin, yMax, yOrigin;
    };
    // A range narrower than its step with an origin past Max has no sample at all.
    const TCase cases[] = {{0.5f, 0.7f, 0.5f, 0.7f}, {0.5f, 0.7f, 2, 0}, {2, 0, 0.5f, 0.7f}, {0.5f, 0, 2, 0}};
    // Range 0 to 0.5 with origin 0.7 has its base at 0.7, past Max, so it yields no sample; with
    // origin 0 it yields one. A plain (columns − 1) × (rows − 1) × 2 would give 2 for no columns
    // and no rows, and −4 for no columns and three rows, so the count must be guarded when either
    // number is below two.
    for (const TCase& c : cases) {
        Range(field->XSamplingScale(), -1, 1, 1);
        Range(field->YSamplingScale(), -1, 1, 1);
        test::FeedbackPrimitives(field, 4);
        ASSERT_EQ(field->TriangleCount(), 8);
        Range(field->XSamplingScale(), 0, c.xMax, 1, c.xOrigin);
        Range(field->YSamplingScale(), 0, c.yMax, 1, c.yOrigin);
        const test::TFeedbackPrimitives drawn = test::FeedbackPrimitives(field, 4);
        EXPECT_TRUE(drawn.polygons.empty());
        EXPECT_EQ(field->TriangleCount(), 0) << c.xMax << " " << c.xOrigin << " " << c.yMax << " " << c.yOrigin;
    }
}

TEST_F(HeightField, AssignCopiesTheFirstCallbackOnly)
{
    Range(field->XSamplingScale(), -2, 3, 0.5f, 0.25f);
    field->SetOptions({hfoTextureCoordinates});
    field->SetColorMode(hfcmAmbient);
    field->SetOnGetHeight(MakeMethod<&TSampleLog::Height>(&log));
    // Both callbacks are assigned on the source, so the missing second one on the copy is due to
    // Assign. Code that copies a field has to set OnGetHeight2 again itself.
    field->SetOnGetHeight2(MakeMethod<&TSampleLog::Height2>(&log));
    auto* copy = new TGLHeightField(owner.get());
    copy->Assign(field);
    EXPECT_EQ(copy->XSamplingScale()->Min(), -2);
    EXPECT_EQ(copy->XSamplingScale()->Max(), 3);
    EXPECT_EQ(copy->XSamplingScale()->Step(), 0.5f);
    EXPECT_EQ(copy->XSamplingScale()->Origin(), 0.25f);
    EXPECT_EQ(copy->Options(), THeightFieldOptions{hfoTextureCoordinates});
    EXPECT_EQ(copy->ColorMode(), hfcmAmbient);
    EXPECT_TRUE(copy->OnGetHeight().Assigned());
    EXPECT_FALSE(copy->OnGetHeight2().Assigned());
}

// ---- XYZ grid ----

class XYZGrid : public test::TGLFixture {
protected:
    void SetUp() override
    {
        test::TGLFixture::SetUp();
        owner = std::make_unique<TComponent>(nullptr);
        grid = new TGLXYZGrid(owner.get());
    }
    void TearDown() override
    {
        owner.reset();
        test::TGLFixture::TearDown();
    }
    std::unique_ptr<TComponent> owner;
    TGLXYZGrid* grid = nullptr;
};

TEST_F(XYZGrid, OnlyXWithTheOtherAxesAtTheirOrigins)
{
    TGLSamplingScale* x = grid->XSamplingScale();
    x->SetMin(-2);
    x->SetMax(2);
    x->SetStep(1);
    // The two origins differ from each other and from 0, so swapped axes or an ignored origin
    // would be noticed. An axis that is not among the parts contributes only its Origin.
    grid->YSamplingScale()->SetOrigin(0.5f);
    grid->ZSamplingScale()->SetOrigin(-0.75f);
    grid->SetParts({gpX});
    grid->SetLinesStyle(glsLine);
    test::TFeedbackPrimitives drawn = test::FeedbackPrimitives(grid, 4);
    ASSERT_EQ(drawn.lines.size(), 1u) << "one line of two vertices";
    EXPECT_NEAR(drawn.lines[0][0][0], -2, 1e-3f);
    EXPECT_NEAR(drawn.lines[0][1][0], 2, 1e-3f);
    for (const TAffineVector& p : drawn.lines[0]) {
        EXPECT_NEAR(p[1], 0.5f, 1e-3f);
        EXPECT_NEAR(p[2], -0.75f, 1e-3f);
    }
    // This style puts a vertex at each of the five samples, −2, −1, 0, 1 and 2, so feedback
    // reports four separate segments where glsLine gave one.
    grid->SetLinesStyle(glsSegments);
    drawn = test::FeedbackPrimitives(grid, 4);
    EXPECT_EQ(drawn.lines.size(), 4u) << "a vertex at every x from −2 to 2";
}

TEST_F(XYZGrid, EveryPartCrossesTheOtherRanges)
{
    for (TGLSamplingScale* s : {grid->XSamplingScale(), grid->YSamplingScale(), grid->ZSamplingScale()}) {
        s->SetMin(0);
        s->SetMax(2);
        s->SetStep(1);
    }
    // With glsLine each grid line is a single segment, so the number of lines that feedback
    // reports equals the number of grid lines.
    grid->SetLinesStyle(glsLine);
    grid->SetParts({gpX, gpY, gpZ});
    const test::TFeedbackPrimitives drawn = test::FeedbackPrimitives(grid, 4);
    // Three values on each axis: 3 × 3 lines along each of the three axes.
    EXPECT_EQ(drawn.lines.size(), 27u);
}

TEST_F(XYZGrid, AStalledAxisOrTooManyLineVerticesDrawNothing)
{
    struct TCase {
        float min, max, step;
        TXYZGridParts parts;
    };
    // In the last row each axis can be walked without trouble; only the product, about 2 × 10^11
    // vertices, is too much. The limit therefore has to apply to the whole grid and not just to
    // each axis.
    const TCase cases[] = {
        {1000, 2000, 1e-5f, {gpX}},    // the walk never moves
        {0, 1e6f, 0.01f, {gpX}},       // 10^8 samples on one axis
        {0, 4096, 1, {gpX, gpY, gpZ}}, // 4097 on each: 3 × 4097^3 vertices
    };
    for (const TCase& c : cases) {
        for (TGLSamplingScale* s : {grid->XSamplingScale(), grid->YSamplingScale(), grid->ZSamplingScale()}) {
            s->SetMin(0);
            s->SetMax(2);
            s->SetStep(1);
            s->SetOrigin(0);
        }
        grid->SetParts({gpX, gpY, gpZ});
        // The style is left at its default, which puts a vertex at every sample: three samples on
        // each line make two segments. This draw also shows that the grid works before each bad
        // range is set.
        ASSERT_EQ(test::FeedbackPrimitives(grid, 4).lines.size(), 54u) << "27 lines of two segments";
        for (TGLSamplingScale* s : {grid->XSamplingScale(), grid->YSamplingScale(), grid->ZSamplingScale()}) {
            s->SetMin(c.min);
            s->SetMax(c.max);
            s->SetStep(c.step);
            s->SetOrigin(c.min);
        }
        grid->SetParts(c.parts);
        EXPECT_TRUE(test::FeedbackPrimitives(grid, 4).lines.empty()) << c.min << " " << c.step;
    }
}

TEST_F(XYZGrid, AStalledAxisHidesNoLineDrawnWhole)
{
    // A line drawn whole never walks its own axis: a stalled one does not hide it (Y and Z, not enabled, at their
    // origins).
    grid->XSamplingScale()->SetMin(1);
    grid->XSamplingScale()->SetMax(2);
    // Floats just above 1 are about 1.2e-7 apart, so adding 1e-8 leaves 1 unchanged and a walk
    // along X would never reach 2.
    grid->XSamplingScale()->SetStep(1e-8f);
    grid->XSamplingScale()->SetOrigin(1);
    grid->SetParts({gpX});
    // The style decides the outcome: glsLine needs only the two ends of the X range, while
    // segments would need every sample between them.
    grid->SetLinesStyle(glsLine);
    const test::TFeedbackPrimitives drawn = test::FeedbackPrimitives(grid, 4);
    ASSERT_EQ(drawn.lines.size(), 1u);
    EXPECT_NEAR(drawn.lines[0][0][0], 1, 1e-3f);
    EXPECT_NEAR(drawn.lines[0][1][0], 2, 1e-3f);
}

TEST(XYZGridStreaming, LinesSmoothingSetsAntiAliasingAndIsNeverStored)
{
    TObjectsScene s;
    auto* grid = s.Add<TGLXYZGrid>("Grid");
    grid->SetLinesSmoothing(true);
    EXPECT_TRUE(grid->AntiAliased());
    grid->YSamplingScale()->SetMax(3);
    grid->SetParts({gpZ});
    grid->SetLinesStyle(glsLine);
    // Setting LinesSmoothing leaves its effect in AntiAliased, and that is the property which
    // carries the state through storage.
    const std::string text = s.StoredText();
    EXPECT_EQ(text.find("LinesSmoothing"), std::string::npos);
    EXPECT_NE(text.find("AntiAliased = True"), std::string::npos);
    auto* copy = s.RoundTrip<TGLXYZGrid>("Grid");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->YSamplingScale()->Max(), 3);
    EXPECT_EQ(copy->YSamplingScale()->Step(), 0.1f);
    EXPECT_EQ(copy->Parts(), TXYZGridParts{gpZ});
    EXPECT_EQ(copy->LinesStyle(), glsLine);
    EXPECT_TRUE(copy->AntiAliased());
    // The property is still registered by name although it cannot be read; without a getter there
    // is no value to write out.
    const TPropInfo* smoothing = GetPropInfo(copy, "LinesSmoothing");
    ASSERT_NE(smoothing, nullptr);
    EXPECT_FALSE(smoothing->HasGetter) << "write-only";
}

TEST(HeightFieldStreaming, DefaultsAndChangedValuesRoundTrip)
{
    TObjectsScene s;
    // This object keeps all its defaults, so its copy shows that storing and loading leaves them
    // as they were.
    auto* plain = s.Add<TGLHeightField>("Plain");
    auto* changed = s.Add<TGLHeightField>("Changed");
    changed->XSamplingScale()->SetMin(-3);
    changed->XSamplingScale()->SetMax(4);
    changed->YSamplingScale()->SetOrigin(0.5f);
    changed->YSamplingScale()->SetStep(0.25f);
    changed->SetOptions({hfoTextureCoordinates});
    changed->SetColorMode(hfcmEmission);
    const std::string text = s.StoredText();
    EXPECT_NE(text.find("XSamplingScale.Step = 0.1"), std::string::npos) << "no RTTI default: Step is stored";
    EXPECT_NE(text.find("ColorMode = hfcmEmission"), std::string::npos);
    (void)plain;
    auto* plainCopy = s.RoundTrip<TGLHeightField>("Plain");
    ASSERT_NE(plainCopy, nullptr);
    EXPECT_EQ(plainCopy->Options(), THeightFieldOptions{hfoTwoSided});
    EXPECT_EQ(plainCopy->ColorMode(), hfcmNone);
    EXPECT_EQ(plainCopy->XSamplingScale()->Step(), 0.1f);
    // Both objects were stored together, so the second one is looked up in the scene that the
    // round trip above has already loaded.
    auto* copy = dynamic_cast<TGLHeightField*>(s.copy->FindSceneObject("Changed"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->XSamplingScale()->Min(), -3);
    EXPECT_EQ(copy->XSamplingScale()->Max(), 4);
    EXPECT_EQ(copy->YSamplingScale()->Origin(), 0.5f);
    EXPECT_EQ(copy->YSamplingScale()->Step(), 0.25f);
    EXPECT_EQ(copy->Options(), THeightFieldOptions{hfoTextureCoordinates});
    EXPECT_EQ(copy->ColorMode(), hfcmEmission);
}

// ---- Pictures ----

// The built-in surface over ±2, tilted towards the viewer, coloured through the diffuse colour mode and textured
// with stripes along S.
TEST(GraphPictures, BuiltInSurfaceWithColoursAndTexture)
{
    TObjectsScene s;
    s.viewer->Buffer()->SetLighting(true);
    auto* light = s.Add<TGLLightSource>("Light");
    light->SetLightStyle(lsOmni);
    light->Position()->SetPoint(0, 0, 10);
    auto* field = s.Add<TGLHeightField>("Field");
    for (TGLSamplingScale* scale : {field->XSamplingScale(), field->YSamplingScale()}) {
        scale->SetMin(-2);
        scale->SetMax(2);
        // The step 0.125 is an exact binary fraction, so the walk from −2 to 2 gathers no rounding
        // error and gives 33 samples on each axis.
        scale->SetStep(0.125f);
    }
    field->SetColorMode(hfcmDiffuse);
    field->SetOptions({hfoTwoSided, hfoTextureCoordinates});
    field->Direction()->SetVector(0, -0.5f, 1);
    TBitmap stripes;
    stripes.SetPixelFormat(pf32bit);
    stripes.SetSize(16, 16);
    for (int x = 0; x < 16; ++x) {
        stripes.Canvas()->Brush()->SetColor(x < 8 ? clWhite : clBlue);
        // The right and bottom edges of a rectangle are not filled, so this paints exactly one
        // pixel column in the colour chosen above.
        stripes.Canvas()->FillRect(TRect{x, 0, x + 1, 16});
    }
    TGLMaterial& material = *field->Material();
    // The image class has to be chosen before the next line, whose static_cast checks nothing and
    // relies on the image being a TGLPictureImage.
    material.Texture()->SetImageClassName("TGLPersistentImage");
    static_cast<TGLPictureImage*>(material.Texture()->Image())->Picture()->Assign(&stripes);
    material.Texture()->SetTextureMode(tmModulate);
    material.Texture()->SetDisabled(false);
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("graph_height_field")));
    // The surface covers the middle and ends inside the view; the grey of the built-in colour (0.8) caps every
    // channel below full.
    const TRGB middle = TObjectsScene::At(image, 32, 32);
    // The sum of the channels is tested because the middle may fall on a white or a blue stripe. A
    // grey of 0.8 comes to at most 204 of 255, which leaves room below the limit of 250.
    EXPECT_GT(middle[0] + middle[1] + middle[2], 100);
    EXPECT_LT(middle[0], 250);
    EXPECT_EQ(TObjectsScene::At(image, 1, 32), (TRGB{0, 0, 0})) << "beyond x = −2";
}

TEST(GraphPictures, XYZGrid)
{
    TObjectsScene s;
    auto* grid = s.Add<TGLXYZGrid>("Grid");
    // Z is left alone, as it is not among the parts drawn by default. Five samples on X and on Y
    // give five lines in each direction.
    for (TGLSamplingScale* scale : {grid->XSamplingScale(), grid->YSamplingScale()}) {
        scale->SetMin(-2);
        scale->SetMax(2);
        scale->SetStep(1);
    }
    // The lines are pure green, which is why the checks below read channel 1.
    grid->LineColor()->SetColor(TColorVector{0, 1, 0, 1});
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("graph_xyz_grid")));
    // Lines along X at y = −2 … 2 and along Y at x = −2 … 2 (Z disabled, at its origin 0).
    EXPECT_GT(TObjectsScene::At(image, TObjectsScene::Column(0.5f), TObjectsScene::Row(1))[1], 100);
    // The first two points lie on a line in one direction and halfway between lines in the other,
    // so each proves one direction by itself. The point (0.5, 0.5) is the middle of a cell, half a
    // unit from the nearest line, and must stay background.
    EXPECT_GT(TObjectsScene::At(image, TObjectsScene::Column(1), TObjectsScene::Row(0.5f))[1], 100);
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0.5f), TObjectsScene::Row(0.5f)), (TRGB{0, 0, 0}));
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(2.5f), TObjectsScene::Row(0.5f)), (TRGB{0, 0, 0}));
}

} // namespace
} // namespace vx
