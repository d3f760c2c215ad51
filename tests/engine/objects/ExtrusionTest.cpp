// The revolution solid, the extrusion solid and the pipe: their columns, strips, normals, caps and counts as they
// reach the driver (recorded by the tap), their setters, what Assign copies and what they store.
#include "engine/objects/GLExtrusion.h"
#include "engine/objects/GLCallTap.h"
#include "engine/objects/ObjectsScene.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TGLCallTap;
using test::TObjectsScene;
using test::TTapPrimitive;
using test::TTapVertex;

// Builds revolution solids, extrusion solids and pipes inside a GL context and compares what each
// build emits with values worked out from small hand-made profiles. The drawing tests share a
// fixture that owns the objects, and a helper that records one build and returns its primitives. A
// test sets properties, draws, then picks primitives and vertices by index, so many checks rest on
// the order in which strips, caps and vertices are sent. Triangle counts are read after a build
// with the same settings. The tests outside the fixture draw nothing: they check defaults, change
// marks, stored text and what an assignment carries over.
constexpr float cRadToDeg = 180 / 3.14159265f;

// Fixture of the drawing tests. The solids are made with plain new and handed to the owner
// component, so a test never deletes one itself.
class Solids : public test::TGLFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, so it is ready before a test can create or build an object.
        test::TGLFixture::SetUp();
        owner = std::make_unique<TComponent>(nullptr);
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the owner, and the solids with it, goes while the base
        // fixture is still up.
        owner.reset();
        test::TGLFixture::TearDown();
    }

    // Records one build of the object. BuildList is called directly, so each Draw is a new build
    // with the current properties, whatever the object's change marks say. The tap lives only for
    // this call and its primitives are returned by value, so results of several draws can be held
    // and compared side by side.
    static std::vector<TTapPrimitive> Draw(TGLBaseSceneObject& object)
    {
        TGLCallTap tap;
        TRenderContextInfo rci;
        object.BuildList(rci);
        return tap.primitives;
    }

    // One test on the sum is enough: a NaN or an infinity in a component makes the sum non-finite,
    // also when opposite infinities meet, since their sum is NaN.
    static bool Finite(const TAffineVector& v) { return std::isfinite(v[0] + v[1] + v[2]); }

    static float Near(const TAffineVector& a, const TAffineVector& b) { return VectorDistance(a, b); }

    // Owner of the solids a test creates; made anew for each test, so no object or setting carries
    // over.
    std::unique_ptr<TComponent> owner;
};

// ---- Revolution solid ----

TEST_F(Solids, RevolutionColumnsReachPastTheStopAngle)
{
    // A vertical line at x = 1 from y = 0 to y = 1, swept a full turn at the default settings: a
    // cylinder wall whose single segment gives a single strip.
    auto* solid = new TGLRevolutionSolid(owner.get());
    solid->AddNode(1, 0, 0);
    solid->AddNode(1, 1, 0);
    const auto strips = Draw(*solid);
    ASSERT_EQ(strips.size(), 1u);
    ASSERT_EQ(strips[0].mode, static_cast<GLenum>(GL_TRIANGLE_STRIP));
    const auto& v = strips[0].vertices;
    ASSERT_EQ(v.size(), 2u * 17) << "17 columns of A' and B'";
    // The strip alternates the lower and the upper profile point, so column k holds vertices 2k
    // and 2k + 1.
    for (size_t k = 0; k < 17; ++k) {
        const TTapVertex& a = v[2 * k];
        const TTapVertex& b = v[2 * k + 1];
        EXPECT_EQ(a.position[1], 0);
        EXPECT_EQ(b.position[1], 1);
        // The column angle: (cos a, y, -sin a) for a node at x = 1.
        const float angle = std::atan2(-a.position[2], a.position[0]) * cRadToDeg;
        // One step is 360 / 15.984 = 22.5225°, a little more than the 22.5° of an even division,
        // so the error adds up to 0.36° at column 16.
        const float expected = static_cast<float>(k) * 360 / (16 * 0.999f);
        // atan2 gives angles from -180° to 180° while the expected ones run from 0° to 360.36°.
        // The remainder folds whole turns away: at column 12 the angle reads about -89.73° against
        // 270.27°, and the difference folds to 0.
        EXPECT_NEAR(std::remainder(angle - expected, 360.0f), 0, 1e-3) << k;
        // A profile running up makes normals towards the axis on the outside (swap off).
        EXPECT_NEAR(a.normal[0], -a.position[0], 1e-5);
        EXPECT_NEAR(a.normal[2], -a.position[2], 1e-5);
        // The two points of a column share one normal, as the profile is straight between them.
        EXPECT_EQ(a.normal, b.normal);
        EXPECT_NEAR(a.tex[0], static_cast<float>(k) / 16, 1e-5);
        EXPECT_EQ(a.tex[1], 0);
        EXPECT_EQ(b.tex[1], 1);
    }
    // Vertex 32 is the lower point of column 16. It lies past the first column, so the ends of the
    // strip overlap instead of meeting exactly.
    EXPECT_NEAR(std::atan2(-v[32].position[2], v[32].position[0]) * cRadToDeg, 0.36036f, 1e-3) << "360.36°";
    // The count multiplies steps by nodes, not by segments: 16 × 2 × 2 = 64.
    EXPECT_EQ(solid->TriangleCount(), 16 * 2 * 2);

    // The inside swaps the points: the normals turn outward.
    solid->SetParts({rspInside});
    // Only the order within a column and the sign of the normal change. Texture t follows the
    // place in the strip, so 0 now belongs to the upper point.
    const auto inside = Draw(*solid);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].vertices[0].position[1], 1) << "B first";
    EXPECT_NEAR(inside[0].vertices[0].normal[0], 1, 1e-5);
    EXPECT_EQ(inside[0].vertices[0].tex[1], 0) << "the t values stay";
}

// Covers how the two angles push each other, which slice counts are refused, and the sweeps and
// profiles that could lead to a division by zero.
TEST_F(Solids, RevolutionAnglesSlicesAndNothingToDraw)
{
    auto* solid = new TGLRevolutionSolid(owner.get());
    solid->AddNode(1, 0, 0);
    solid->AddNode(1, 1, 0);
    // The start angle passes the default stop of 360°, so the stop is pulled up to 400°. The sweep
    // is then empty and nothing is drawn or counted.
    solid->SetStartAngle(400);
    EXPECT_EQ(solid->StopAngle(), 400.0f);
    EXPECT_TRUE(Draw(*solid).empty());
    EXPECT_EQ(solid->TriangleCount(), 0);
    // The same rule the other way round: a stop below the start pulls the start down to 100°. The
    // stop keeps 100° only until the next line opens a sweep of 90°.
    solid->SetStopAngle(100);
    EXPECT_EQ(solid->StartAngle(), 100.0f);
    solid->SetStopAngle(190);
    EXPECT_EQ(Draw(*solid).size(), 1u);
    // Zero and negative slice counts are ignored, not clamped to 1: the earlier value of 16 stays.
    solid->SetSlices(0);
    solid->SetSlices(-3);
    EXPECT_EQ(solid->Slices(), 16);

    // Less than half a slice (10° of 16 slices): one step, two finite columns.
    solid->SetStartAngle(0);
    solid->SetStopAngle(10);
    // A slice is 22.5°, so 10° is 0.44 of one and would round to no step at all. At least one step
    // is kept, which gives two columns of two points.
    const auto strips = Draw(*solid);
    ASSERT_EQ(strips.size(), 1u);
    ASSERT_EQ(strips[0].vertices.size(), 4u);
    for (const TTapVertex& v : strips[0].vertices) {
        EXPECT_TRUE(Finite(v.position));
        EXPECT_TRUE(Finite(v.normal));
    }
    // Vertex 2 is the lower point of the second column. The 0.999 divisor applies here too: 10 /
    // 0.999 = 10.01°.
    EXPECT_NEAR(std::atan2(-strips[0].vertices[2].position[2], strips[0].vertices[2].position[0]) * cRadToDeg,
                10 / 0.999f, 1e-3);

    // A repeated node: a null column vector, whose segment keeps the last finite normal.
    auto* repeated = new TGLRevolutionSolid(owner.get());
    // Both ends of the profile are doubled, so the first and the last segment have no length. The
    // first is the harder case, as no earlier segment has left a normal to keep. Both sides are
    // drawn, so the swapped order is covered as well.
    repeated->AddNode(1, 0, 0);
    repeated->AddNode(1, 0, 0);
    repeated->AddNode(1, 1, 0);
    repeated->AddNode(1, 1, 0);
    repeated->SetNormals(nsSmooth);
    repeated->SetParts({rspInside, rspOutside});
    for (const TTapPrimitive& p : Draw(*repeated))
        for (const TTapVertex& v : p.vertices)
            EXPECT_TRUE(Finite(v.normal));
}

// Checks the triangle count for several sets of parts, then a sweep that climbs, where the two
// caps lie at different heights and can be told apart by y.
TEST_F(Solids, RevolutionHelixCapsAndCounts)
{
    auto* solid = new TGLRevolutionSolid(owner.get());
    solid->AddNode(1, 0, 0);
    solid->AddNode(1.5f, 0.5f, 0);
    solid->AddNode(1, 1, 0);
    Draw(*solid);
    EXPECT_EQ(solid->TriangleCount(), 96) << "16 steps by 3 nodes by 2";
    // A polygon cap adds nodes + nodes / 2 in whole numbers: 3 + 1 = 4 on top of the 96 for the
    // side.
    solid->SetParts({rspOutside, rspStartPolygon});
    Draw(*solid);
    EXPECT_EQ(solid->TriangleCount(), 100) << "+ 3 + 3 div 2";
    // The second side doubles the 96 to 192; without a cap nothing else is added.
    solid->SetParts({rspOutside, rspInside});
    Draw(*solid);
    EXPECT_EQ(solid->TriangleCount(), 192);

    // Two units a turn: the last column and the stop cap two above the start.
    solid->SetYOffsetPerTurn(2);
    solid->SetParts({rspOutside, rspStartPolygon, rspStopPolygon});
    const auto primitives = Draw(*solid);
    ASSERT_GE(primitives.size(), 4u);
    const auto& first = primitives[0].vertices;
    // Vertex 32 is the lower point of column 16. The rise there is 2 within 1e-5, so it follows
    // the share of the sweep and not the overshot angle, which would give 2 × 360.36 / 360 =
    // 2.002.
    EXPECT_NEAR(first[32].position[1], first[0].position[1] + 2, 1e-5);
    // The lows start at the largest float and the highs at its negative, so the first vertex met
    // replaces both. A cap with no vertices would leave them there and fail the checks below.
    float startLow = std::numeric_limits<float>::max();
    float stopLow = std::numeric_limits<float>::max();
    float startHigh = -startLow;
    float stopHigh = -stopLow;
    // Three nodes make two segments, so primitives 0 and 1 are the side strips and the caps begin
    // at index 2.
    for (size_t i = 2; i < primitives.size(); ++i)
        for (const TTapVertex& v : primitives[i].vertices) {
            // The start cap spans y from 0 to 1 and the stop cap, raised by 2, from 2 to 3. The
            // limit of 1.5 lies in the gap between them.
            if (v.position[1] < 1.5f) {
                startLow = std::min(startLow, v.position[1]);
                startHigh = std::max(startHigh, v.position[1]);
                // The start cap faces away from the sweep: the barycentre's direction (1, 0, 0) turned by 270°.
                EXPECT_NEAR(v.normal[2], 1, 1e-5);
            } else {
                stopLow = std::min(stopLow, v.position[1]);
                stopHigh = std::max(stopHigh, v.position[1]);
            }
        }
    EXPECT_NEAR(startLow, 0, 1e-5);
    EXPECT_NEAR(startHigh, 1, 1e-5);
    EXPECT_NEAR(stopLow, 2, 1e-5);
    EXPECT_NEAR(stopHigh, 3, 1e-5);

    // The largest distance from the axis, 1.5, serves for both X and Z, and Y is the largest
    // absolute node height. A node at y = -4 therefore gives 4 below.
    EXPECT_EQ(solid->AxisAlignedDimensionsUnscaled(), (TVector{1.5f, 1, 1.5f, 0}));
    solid->Nodes()->Items(0)->SetY(-4);
    EXPECT_EQ(solid->AxisAlignedDimensionsUnscaled(), (TVector{1.5f, 4, 1.5f, 0}));
}

// Uses a profile that bulges out and back in, so its two segments have different normals and the
// column they share shows which one each mode takes.
TEST_F(Solids, RevolutionSmoothNormalsFollowTheSharedColumn)
{
    auto* solid = new TGLRevolutionSolid(owner.get());
    solid->AddNode(1, 0, 0);
    solid->AddNode(1.5f, 1, 0);
    solid->AddNode(1, 2, 0);
    solid->SetSlices(8);
    for (TNormalSmoothing mode : {nsFlat, nsSmooth, nsNone}) {
        solid->SetNormals(mode);
        const auto strips = Draw(*solid);
        ASSERT_EQ(strips.size(), 2u);
        // Steps by two because each column holds two vertices: k is the first point of a column
        // and k + 1 the second.
        for (size_t k = 0; k < strips[1].vertices.size(); k += 2) {
            // A' of the second segment is B' of the first, column by column.
            EXPECT_EQ(strips[1].vertices[k].position, strips[0].vertices[k + 1].position);
            // Smooth mode carries a normal over from strip to strip. With the check after the
            // loop, strip 1 starts with the same normal as both ends of strip 0's first column, so
            // the shared column takes the first segment's normal and not an average. In the other
            // modes a column has one normal of its own segment.
            if (mode == nsSmooth)
                EXPECT_EQ(strips[1].vertices[k].normal, strips[0].vertices[k + 1].normal) << k;
            else
                EXPECT_EQ(strips[1].vertices[k].normal, strips[1].vertices[k + 1].normal) << k;
        }
        // The second segment's own column normal leans the other way.
        EXPECT_EQ(strips[1].vertices[0].normal != strips[0].vertices[0].normal, mode != nsSmooth);
        // In every mode the far end of the second strip has the normal of its own segment, so even
        // smooth shading changes direction by the end of the strip.
        EXPECT_NE(strips[1].vertices[1].normal, strips[0].vertices[1].normal);
    }
}

// ---- Extrusion solid ----

void AddSquare(TMultiPolygonBase& m, int contour, float half)
{
    // A square centred on the origin, with corners counterclockwise as seen from +Z. Its sides are
    // 2 × half long and their middles lie half away from the centre, which the dot product checks
    // rely on.
    m.AddNode(contour, -half, -half, 0);
    m.AddNode(contour, half, -half, 0);
    m.AddNode(contour, half, half, 0);
    m.AddNode(contour, -half, half, 0);
}

// The side strips: of Stacks + 1 vertex pairs with normals in the XY plane.
std::vector<TTapPrimitive> Sides(const std::vector<TTapPrimitive>& primitives)
{
    // The first normal tells a wall from a cap: walls have z exactly 0, caps have z of 1 or -1.
    // Primitives without vertices are skipped before that normal is read.
    std::vector<TTapPrimitive> sides;
    for (const TTapPrimitive& p : primitives)
        if (p.mode == GL_TRIANGLE_STRIP && !p.vertices.empty() && p.vertices[0].normal[2] == 0)
            sides.push_back(p);
    return sides;
}

// Follows the walls of one square through a height of 1, several stacks, a negative height and a
// height of 0.
TEST_F(Solids, ExtrusionSidesNormalsAndStacks)
{
    auto* solid = new TGLExtrusionSolid(owner.get());
    AddSquare(*solid, 0, 1);
    auto primitives = Draw(*solid);
    ASSERT_EQ(primitives.size(), 4u) << "the outside of four edges, no caps";
    for (const TTapPrimitive& p : primitives) {
        ASSERT_EQ(p.vertices.size(), 4u);
        const TTapVertex& a = p.vertices[0];
        const TTapVertex& b = p.vertices[1];
        // Outward: from the edge's middle away from the centre.
        const TAffineVector middle = VectorScale(VectorAdd(a.position, b.position), 0.5f);
        EXPECT_NEAR(VectorDotProduct(a.normal, middle), 1, 1e-5);
        EXPECT_EQ(p.vertices[2].position[2], 1);
        // s along the edge, t the height.
        const TAffineVector d = VectorNormalize(VectorSubtract(b.position, a.position));
        // The coordinate s is the position projected on the edge direction, so it runs from -1 to
        // 1 here and grows by 2, the edge length. It is not scaled to the range 0 to 1.
        EXPECT_NEAR(a.tex[0], VectorDotProduct(a.position, d), 1e-6);
        EXPECT_NEAR(b.tex[0] - a.tex[0], 2, 1e-5);
        EXPECT_EQ(p.vertices[3].tex[1], 1);
    }
    EXPECT_EQ(solid->TriangleCount(), 4 * 2);

    // A stack count of 0 is ignored, so 3 stays. Each strip then has 3 + 1 levels of two vertices,
    // 8 in all, and its second level lies at z = 1/3.
    solid->SetStacks(3);
    solid->SetStacks(0);
    EXPECT_EQ(solid->Stacks(), 3);
    primitives = Draw(*solid);
    for (const TTapPrimitive& p : primitives) {
        ASSERT_EQ(p.vertices.size(), 8u);
        EXPECT_NEAR(p.vertices[2].position[2], 1.0f / 3, 1e-6);
    }

    // Below: side normals turn inward, the stop cap lies at -1 facing +Z.
    solid->SetStacks(1);
    solid->SetHeight(-1);
    solid->SetParts({espOutside, espStopPolygon, espStartPolygon});
    primitives = Draw(*solid);
    // Cap primitives are now in the list too, so the walls have to be filtered out before they are
    // counted.
    const auto sides = Sides(primitives);
    ASSERT_EQ(sides.size(), 4u);
    for (const TTapPrimitive& p : sides) {
        const TAffineVector middle = VectorScale(VectorAdd(p.vertices[0].position, p.vertices[1].position), 0.5f);
        EXPECT_NEAR(VectorDotProduct(p.vertices[0].normal, middle), -1, 1e-5);
        EXPECT_EQ(p.vertices[2].position[2], -1);
    }
    // Height 0: the caps alone, both in the plane.
    solid->SetHeight(0);
    primitives = Draw(*solid);
    EXPECT_TRUE(Sides(primitives).empty());
    ASSERT_FALSE(primitives.empty());
    for (const TTapPrimitive& p : primitives)
        for (const TTapVertex& v : p.vertices)
            EXPECT_EQ(std::fabs(v.normal[2]), 1);
}

// Draws all four parts and measures the caps by area, which does not depend on how the tessellator
// divides them into triangles.
TEST_F(Solids, ExtrusionCapsAndTriangleCount)
{
    auto* solid = new TGLExtrusionSolid(owner.get());
    AddSquare(*solid, 0, 1);
    solid->SetHeight(2);
    solid->SetStacks(2);
    solid->SetParts({espOutside, espInside, espStopPolygon, espStartPolygon});
    TGLCallTap tap;
    TRenderContextInfo rci;
    // Starts from the identity, so the z translation read after the build must be 0 unless the
    // build left its own translation on the matrix.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    solid->BuildList(rci);
    EXPECT_EQ(solid->TriangleCount(), 36) << "two sides of 4 edges by 2 stacks by 2, and 2 by 2 for the caps";
    float stopArea = 0;
    float startArea = 0;
    // The walls are skipped by their z of 0. The stop cap is not recorded at its final height, so
    // the sign of the normal, not the position, decides which sum a triangle goes to.
    for (const auto& t : tap.Triangles()) {
        if (t[0].normal[2] == 0)
            continue;
        // The stop cap is drawn at z = 0 under a translation by the height; both caps face out of the solid.
        const float area = TGLCallTap::Area(t, t[0].normal);
        (t[0].normal[2] > 0 ? stopArea : startArea) += area;
    }
    // Each cap is the 2 × 2 square, so both areas are 4.
    EXPECT_NEAR(stopArea, 4, 1e-5);
    EXPECT_NEAR(startArea, 4, 1e-5);
    GLfloat matrix[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
    // Element 14 of the column-major matrix is the z translation.
    EXPECT_EQ(matrix[14], 0) << "the translation is popped";
    // X and Y are the largest absolute node coordinates, so half extents for this square, while Z
    // is the full height of 2. The added node at y = -3 raises Y to 3.
    EXPECT_EQ(solid->AxisAlignedDimensionsUnscaled(), (TVector{1, 1, 2, 0}));
    solid->AddNode(0, 0, -3, 0);
    EXPECT_EQ(solid->AxisAlignedDimensionsUnscaled(), (TVector{1, 3, 2, 0}));
}

// Smoothing joins two walls only where the edges turn by less than the smoothing angle. The square
// turns by 90° at each corner, far above the default of 5°.
TEST_F(Solids, ExtrusionSmoothNormalsBelowTheAngleOnly)
{
    auto* square = new TGLExtrusionSolid(owner.get());
    AddSquare(*square, 0, 1);
    square->SetNormals(nsSmooth);
    for (const TTapPrimitive& p : Draw(*square))
        EXPECT_EQ(p.vertices[0].normal, p.vertices[1].normal) << "a hard corner";

    auto* round = new TGLExtrusionSolid(owner.get());
    // A regular polygon of 32 sides on the unit circle: each corner turns by 360 / 32 = 11.25°,
    // between the two smoothing angles tried below.
    for (int i = 0; i < 32; ++i) {
        const float a = static_cast<float>(i) * 2 * 3.14159265f / 32;
        round->AddNode(0, std::cos(a), std::sin(a), 0);
    }
    round->SetNormals(nsSmooth);
    // The edges of a 32-gon meet at 11.25°.
    round->SetMinSmoothAngle(15);
    const auto strips = Draw(*round);
    ASSERT_EQ(strips.size(), 32u);
    for (size_t i = 0; i < strips.size(); ++i) {
        // The wall before this one, wrapping round: for strip 0 it is strip 31, so the corner that
        // closes the contour is checked as well.
        const TTapPrimitive& previous = strips[(i + strips.size() - 1) % strips.size()];
        EXPECT_EQ(strips[i].vertices[0].normal, previous.vertices[1].normal) << i;
        // Two different normals on one strip show that the corners are blended and not just given
        // one common normal.
        EXPECT_NE(strips[i].vertices[0].normal, strips[i].vertices[1].normal) << i;
    }
    // At the default 5° the corners are hard again.
    round->SetMinSmoothAngle(5);
    for (const TTapPrimitive& p : Draw(*round))
        EXPECT_EQ(p.vertices[0].normal, p.vertices[1].normal);

    // The angle alone rebuilds nothing.
    round->ClearStructureChanged();
    // The setter stores the angle without marking the structure as changed, while SetHeight does
    // mark it. The redraws above saw a new angle at once only because Draw calls BuildList
    // directly.
    round->SetMinSmoothAngle(40);
    EXPECT_EQ(round->MinSmoothAngle(), 40.0f);
    EXPECT_FALSE(round->Changes().Contains(ocStructure));
    round->SetHeight(3);
    EXPECT_TRUE(round->Changes().Contains(ocStructure));
}

// Both squares are wound the same way, yet their walls face opposite ways. The direction of a wall
// therefore follows from which side is solid, not from the node order of its contour.
TEST_F(Solids, ExtrusionOfAContourWithAHoleHasBothWalls)
{
    auto* solid = new TGLExtrusionSolid(owner.get());
    AddSquare(*solid, 0, 2);
    AddSquare(*solid, 1, 1);
    const auto strips = Draw(*solid);
    ASSERT_EQ(strips.size(), 8u);
    for (const TTapPrimitive& p : strips) {
        const TAffineVector middle = VectorScale(VectorAdd(p.vertices[0].position, p.vertices[1].position), 0.5f);
        // The middle of an edge lies 2 from the centre on the outer square and 1 on the hole. The
        // limit of 1.5 tells them apart, and the hole's normals must give a negative product.
        const float outward = VectorDotProduct(p.vertices[0].normal, middle);
        // The outer wall faces away from the centre, the hole's wall into the hole.
        EXPECT_NEAR(std::fabs(outward), VectorLength(middle), 1e-5);
        EXPECT_EQ(outward > 0, VectorLength(middle) > 1.5f);
    }
}

// ---- Pipe ----

// P(j) and Q(j) of a strip from ring P to ring Q of Slices + 1 entries.
struct TStripRings {
    // Ring P is the one at the start of the strip and Q the one at its end. In both, the last
    // entry closes the ring on the first.
    std::vector<TAffineVector> p;
    std::vector<TAffineVector> q;
};
TStripRings RingsOf(const TTapPrimitive& strip)
{
    TStripRings r;
    // A strip begins with the far ring: even vertices belong to Q, odd ones to P.
    for (size_t i = 0; i < strip.vertices.size(); ++i)
        (i % 2 == 0 ? r.q : r.p).push_back(strip.vertices[i].position);
    return r;
}

// Goes from a lone node to three nodes, and shows which spline modes use the division and how each
// part adds to the count.
TEST_F(Solids, PipeDisksStripsAndModes)
{
    auto* pipe = new TGLPipe(owner.get());
    pipe->SetSlices(8);
    pipe->AddNode(0, 0, 0);
    pipe->SetParts({ppOutside, ppStartDisk, ppStopDisk});
    auto primitives = Draw(*pipe);
    ASSERT_EQ(primitives.size(), 2u) << "one node: its disks only";
    for (const TTapPrimitive& p : primitives) {
        EXPECT_EQ(p.mode, static_cast<GLenum>(GL_TRIANGLE_FAN));
        // The centre, then 8 + 1 rim points, the last one closing the circle.
        EXPECT_EQ(p.vertices.size(), 1u + 9);
        EXPECT_EQ(p.vertices[0].position, (TAffineVector{0, 0, 0}));
    }
    // A disk counts as Slices + 1 = 9, so two disks make 18.
    EXPECT_EQ(pipe->TriangleCount(), 2 * 9);

    pipe->AddNode(0, 1, 0);
    pipe->AddNode(1, 2, 0);
    pipe->SetParts({ppOutside});
    pipe->SetDivision(10);
    // The division of 10 has no effect in these three modes: three nodes give two strips, one for
    // each pair of neighbours.
    for (TLineSplineMode mode : {lsmLines, lsmBezierSpline, lsmSegments}) {
        pipe->SetSplineMode(mode);
        EXPECT_EQ(Draw(*pipe).size(), 2u) << "straight between the nodes";
        // The count goes by nodes here: 3 nodes × 9 ring entries × 2 = 54.
        EXPECT_EQ(pipe->TriangleCount(), 3 * 9 * 2);
    }
    pipe->SetSplineMode(lsmCubicSpline);
    primitives = Draw(*pipe);
    // The cubic spline does use the division: 2 spans × 10 steps = 20 strips, and the count goes
    // by strips, 9 × 20 × 2 = 360. Drawing the inside as well doubles both numbers.
    EXPECT_EQ(primitives.size(), 20u);
    EXPECT_EQ(pipe->TriangleCount(), 9 * 20 * 2);
    pipe->SetParts({ppOutside, ppInside});
    primitives = Draw(*pipe);
    EXPECT_EQ(primitives.size(), 40u);
    EXPECT_EQ(pipe->TriangleCount(), 9 * 20 * 2 * 2);

    // The start disk turns the other way round from the stop disk: its fan runs backwards round the same axis.
    pipe->SetParts({ppStartDisk, ppStopDisk});
    primitives = Draw(*pipe);
    ASSERT_EQ(primitives.size(), 2u);
    // The start disk is sent first and the stop disk last, so the front and back triangles below
    // belong to one disk each.
    const TAffineVector startNormal = primitives[0].vertices[1].normal;
    const auto triangles = [&] {
        TGLCallTap tap;
        TRenderContextInfo rci;
        pipe->BuildList(rci);
        return tap.Triangles();
    }();
    // A positive area means that the triangle is wound to agree with its normal; it must hold for
    // both disks although they face opposite ways.
    EXPECT_GT(TGLCallTap::Area(triangles.front(), startNormal), 0);
    EXPECT_GT(TGLCallTap::Area(triangles.back(), triangles.back()[0].normal), 0);
}

// Checks ring sizes when nodes scale the radius, and that pipes with different slice counts can be
// built in turn without disturbing each other.
TEST_F(Solids, PipeRadiusFactorsAndRoundRingsOfEverySliceCount)
{
    auto* pipe = new TGLPipe(owner.get());
    pipe->SetRadius(0.4f);
    pipe->AddNode(0, 0, 0);
    pipe->AddNode(0, 1, 0);
    pipe->AddNode(0, 2, 0);
    pipe->PipeNodes()->Items(1)->SetRadiusFactor(0.5f);
    auto* other = new TGLPipe(owner.get());
    other->SetSlices(8);
    other->SetRadius(1);
    other->AddNode(0, 0, 0);
    other->AddNode(2, 0, 0);
    // Two slice counts in one frame, and back: each build has its own count of angles.
    for (TGLPipe* p : {pipe, other, pipe}) {
        const auto strips = Draw(*p);
        ASSERT_FALSE(strips.empty());
        for (const TTapPrimitive& strip : strips) {
            // 34 vertices for the pipe with the default 16 slices and 18 for the one with 8. Ring
            // angles left from the build before would show up here or in the normals.
            EXPECT_EQ(strip.vertices.size(), 2u * (static_cast<size_t>(p->Slices()) + 1));
            // The normals sent are not of unit length: they are as long as the pipe's radius, 0.4
            // or 1. The factor of 0.5 at node 1 does not shorten them.
            for (const TTapVertex& v : strip.vertices)
                EXPECT_NEAR(VectorLength(v.normal), p->Radius(), 1e-5);
        }
    }
    // Node mode: the ring at node 1 has half the radius.
    const auto strips = Draw(*pipe);
    ASSERT_EQ(strips.size(), 2u);
    const TStripRings first = RingsOf(strips[0]);
    // The far ring of the first strip lies at node 1, where the radius is 0.4 × 0.5 = 0.2. The
    // near ring at node 0 keeps the full 0.4.
    for (const TAffineVector& v : first.q) {
        EXPECT_NEAR(v[1], 1, 1e-6);
        EXPECT_NEAR(std::hypot(v[0], v[2]), 0.2f, 1e-6);
    }
    for (const TAffineVector& v : first.p)
        EXPECT_NEAR(std::hypot(v[0], v[2]), 0.4f, 1e-6);
    // Spline mode: the factor passes smoothly from 1 to 0.5 and back.
    pipe->SetSplineMode(lsmCubicSpline);
    pipe->SetDivision(4);
    // The radius at node 0. Each pass compares the far ring of a strip with that of the strip
    // before it.
    float previous = 0.4f;
    for (const TTapPrimitive& strip : Draw(*pipe)) {
        const TAffineVector v = RingsOf(strip).q[0];
        const float r = std::hypot(v[0], v[2]);
        // Only the half up to node 1 is checked for shrinking; beyond it the radius grows back.
        // The small margins absorb rounding, among others for the ring at y = 1 itself.
        if (v[1] <= 1 + 1e-6f) {
            EXPECT_LT(r, previous + 1e-6f);
            EXPECT_GE(r, 0.2f - 1e-6f);
        }
        previous = r;
        // Applies only to a ring that lands half-way between the first two nodes. Its radius must
        // still be clearly above the 0.2 of node 1, so the factor does not jump.
        if (std::fabs(v[1] - 0.5f) < 1e-4f) {
            EXPECT_GT(r, 0.2f + 0.01f) << "between the two factors";
        }
    }
}

// A red and a blue node with a division of 2 put one ring exactly half-way, where the blended
// colour can be written down.
TEST_F(Solids, PipeNodeColoursDriveTheDiffuseColour)
{
    auto* pipe = new TGLPipe(owner.get());
    pipe->AddNode(0, 0, 0);
    pipe->AddNode(0, 1, 0);
    pipe->PipeNodes()->Items(0)->Color()->SetColor(1, 0, 0, 1);
    pipe->PipeNodes()->Items(1)->Color()->SetColor(0, 0, 1, 1);
    pipe->SetSplineMode(lsmCubicSpline);
    pipe->SetDivision(2);
    pipe->SetNodesColorMode(pncmDiffuse);
    pipe->SetParts({ppOutside, ppStopDisk});
    // Set to a known state first, so the check after the build shows whether the build put it
    // back.
    glDisable(GL_COLOR_MATERIAL);
    const auto primitives = Draw(*pipe);
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL)) << "the enable state is popped";
    // Two strips for the one span, then the stop disk.
    ASSERT_EQ(primitives.size(), 3u);
    // Strip 1 from node 0 (red) to t = 1/2, strip 2 from there to node 1 (blue).
    EXPECT_EQ(primitives[0].vertices[0].color, (TColorVector{0.5f, 0, 0.5f, 1})) << "purple mid-way";
    // Vertex 0 lies on the far ring and vertex 1 on the near one, so the first strip runs from
    // purple back to red in its first two vertices.
    EXPECT_EQ(primitives[0].vertices[1].color, (TColorVector{1, 0, 0, 1}));
    EXPECT_EQ(primitives[1].vertices[0].color, (TColorVector{0, 0, 1, 1}));
    EXPECT_EQ(primitives[2].vertices[0].color, (TColorVector{0, 0, 1, 1})) << "the stop disk";
    TGLCallTap tap;
    // The nodes keep their red and blue; only the mode decides whether those colours are sent.
    pipe->SetNodesColorMode(pncmNone);
    TRenderContextInfo rci;
    pipe->BuildList(rci);
    EXPECT_EQ(tap.primitives[0].vertices[0].color, (TColorVector{1, 1, 1, 1})) << "no colours passed";
}

// Where the path changes direction, the start angle of the next ring can jump, and joining the
// rings entry by entry would twist the pipe. The test checks that neighbouring rings are matched
// up again.
TEST_F(Solids, PipeHairpinRealignsItsRings)
{
    auto* pipe = new TGLPipe(owner.get());
    pipe->SetRadius(0.3f);
    // Up Z and back down: the ring's frame from Z × direction turns half round where the direction leaves the Z
    // axis.
    pipe->AddNode(0, 0, 0);
    pipe->AddNode(0, 0, 2);
    pipe->AddNode(1, 0, 2);
    pipe->AddNode(1, 0, 0);
    for (TLineSplineMode mode : {lsmLines, lsmCubicSpline}) {
        pipe->SetSplineMode(mode);
        for (const TTapPrimitive& strip : Draw(*pipe)) {
            // The strip pairs each vertex of P with the vertex of Q it lies nearest to on the whole: no offset of
            // P's entries would make the joins shorter.
            const TStripRings r = RingsOf(strip);
            // The closing entry repeats the first, so it is left out; otherwise shifting by an
            // offset would count one point twice.
            const size_t slices = r.p.size() - 1;
            // Total length of the lines between the two rings when P is turned by offset entries.
            // Offset 0 is the pairing that was drawn.
            auto joins = [&](size_t offset) {
                float sum = 0;
                for (size_t j = 0; j < slices; ++j)
                    sum += Near(r.p[(j + offset) % slices], r.q[j]);
                return sum;
            };
            const float drawn = joins(0);
            // Tries each other turn of the ring. The margin lets through turns that are equally
            // short up to rounding.
            for (size_t k = 1; k < slices; ++k)
                EXPECT_LE(drawn, joins(k) + 1e-4f) << k;
        }
    }
}

// Needs no drawing, so it runs without the fixture and keeps its own owner component.
TEST(PipeNodes, AssignDisplayNameAndNotifications)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* pipe = new TGLPipe(owner.get());
    EXPECT_NE(dynamic_cast<TGLPipeNodes*>(pipe->Nodes()), nullptr);
    TGLPipeNode* a = pipe->PipeNodes()->Add();
    TGLPipeNode* b = pipe->PipeNodes()->Add();
    EXPECT_EQ(a->RadiusFactor(), 1.0f);
    EXPECT_EQ(a->Color()->Color(), (TColorVector{0, 0, 0, 1}));
    a->SetRadiusFactor(0.5f);
    a->Color()->SetColor(1, 0, 0, 1);
    a->SetX(2);
    // Copies the coordinates and the radius factor but leaves the target's colour at its default
    // of opaque black, although the source is red.
    b->Assign(a);
    EXPECT_EQ(b->RadiusFactor(), 0.5f);
    EXPECT_EQ(b->X(), 2.0f);
    EXPECT_EQ(b->Color()->Color(), (TColorVector{0, 0, 0, 1})) << "not the colour";
    // Coordinates are shown with four decimals and the radius factor with three.
    EXPECT_EQ(pipe->PipeNodes()->Items(1)->DisplayName(), "2.0000; 0.0000; 0.0000 / rf = 0.500");
    b->SetX(0);
    EXPECT_EQ(b->DisplayName(), "0.0000; 0.0000; 0.0000 / rf = 0.500");

    // The mark is cleared before each change, so each check shows that this one change alone set
    // it again.
    pipe->ClearStructureChanged();
    b->SetRadiusFactor(0.25f);
    EXPECT_TRUE(pipe->Changes().Contains(ocStructure));
    pipe->ClearStructureChanged();
    b->Color()->SetColor(0, 1, 0, 1);
    EXPECT_TRUE(pipe->Changes().Contains(ocStructure)) << "a colour change reaches the pipe";
    EXPECT_EQ(pipe->PipeNodes()->FindItemID(b->ID()), b);
}

// ---- Stored form and Assign ----

TEST(SolidsStored, RoundTripsAtDefaultsAndChanged)
{
    // Writes the three solids to text and reads them back twice: first untouched, to check the
    // defaults, then with changed values.
    TObjectsScene s;
    auto* revolution = s.Add<TGLRevolutionSolid>("Revolution");
    auto* extrusion = s.Add<TGLExtrusionSolid>("Extrusion");
    auto* pipe = s.Add<TGLPipe>("Pipe");
    std::string text = s.StoredText();
    EXPECT_EQ(text.find("StopAngle"), std::string::npos) << "360 is not written";
    EXPECT_EQ(text.find("RadiusFactor"), std::string::npos);
    auto* r = s.RoundTrip<TGLRevolutionSolid>("Revolution");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->StopAngle(), 360.0f);
    EXPECT_EQ(r->Slices(), 16);
    // Only the outside is on by default, which is why the tests that set no parts see a single
    // side and no caps.
    EXPECT_EQ(r->Parts(), (TRevolutionSolidParts{rspOutside}));
    auto* e = s.RoundTrip<TGLExtrusionSolid>("Extrusion");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Height(), 1.0f);
    EXPECT_EQ(e->Stacks(), 1);
    EXPECT_EQ(e->MinSmoothAngle(), 5.0f);
    auto* p = s.RoundTrip<TGLPipe>("Pipe");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Radius(), 1.0f);
    EXPECT_EQ(p->Slices(), 16);
    EXPECT_EQ(p->Parts(), (TPipeParts{ppOutside}));

    // Where a default was checked above, the value set here differs from it, so a property lost on
    // the way would come back as its default and fail.
    revolution->AddNode(1, 0, 0);
    revolution->AddNode(2, 1, 0);
    revolution->SetStartAngle(30);
    revolution->SetStopAngle(180);
    revolution->SetYOffsetPerTurn(0.5f);
    revolution->SetSlices(9);
    revolution->SetNormals(nsSmooth);
    revolution->SetNormalDirection(ndInside);
    revolution->SetParts({rspInside, rspStopPolygon});
    revolution->SetDivision(3);
    revolution->SetSplineMode(lsmCubicSpline);
    AddSquare(*extrusion, 0, 1);
    extrusion->Contours()->Items(0)->SetDescription("base");
    extrusion->SetHeight(-2);
    extrusion->SetStacks(4);
    extrusion->SetNormals(nsSmooth);
    extrusion->SetNormalDirection(ndInside);
    extrusion->SetMinSmoothAngle(20);
    extrusion->SetParts({espInside, espStartPolygon});
    pipe->AddNode(0, 0, 0);
    pipe->AddNode(0, 1, 0);
    // Only the second node is changed. The first must come back with a factor of 1, which shows
    // that the values stay with their own node.
    pipe->PipeNodes()->Items(1)->SetRadiusFactor(0.5f);
    pipe->PipeNodes()->Items(1)->Color()->SetColor(0, 0, 1, 1);
    pipe->SetRadius(0.25f);
    pipe->SetSlices(7);
    pipe->SetNodesColorMode(pncmAmbientAndDiffuse);
    pipe->SetParts({ppInside, ppStopDisk});
    text = s.StoredText();
    // Floats are written in exponent form when large enough, so 180 appears as 1.8E2.
    EXPECT_NE(text.find("StopAngle = 1.8E2"), std::string::npos) << text;
    EXPECT_NE(text.find("RadiusFactor = 0.5"), std::string::npos) << text;

    r = s.RoundTrip<TGLRevolutionSolid>("Revolution");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Nodes()->Count(), 2);
    EXPECT_EQ(r->StartAngle(), 30.0f);
    EXPECT_EQ(r->StopAngle(), 180.0f);
    EXPECT_EQ(r->YOffsetPerTurn(), 0.5f);
    EXPECT_EQ(r->Slices(), 9);
    EXPECT_EQ(r->Normals(), nsSmooth);
    EXPECT_EQ(r->NormalDirection(), ndInside);
    EXPECT_EQ(r->Parts(), (TRevolutionSolidParts{rspInside, rspStopPolygon}));
    EXPECT_EQ(r->Division(), 3);
    EXPECT_EQ(r->SplineMode(), lsmCubicSpline);
    e = s.RoundTrip<TGLExtrusionSolid>("Extrusion");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->Contours()->Count(), 1);
    EXPECT_EQ(e->Contours()->Items(0)->Description(), "base");
    EXPECT_EQ(e->Path(0)->Count(), 4);
    EXPECT_EQ(e->Height(), -2.0f);
    EXPECT_EQ(e->Stacks(), 4);
    EXPECT_EQ(e->Normals(), nsSmooth);
    EXPECT_EQ(e->NormalDirection(), ndInside);
    EXPECT_EQ(e->MinSmoothAngle(), 20.0f);
    EXPECT_EQ(e->Parts(), (TExtrusionSolidParts{espInside, espStartPolygon}));
    p = s.RoundTrip<TGLPipe>("Pipe");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->PipeNodes()->Count(), 2);
    EXPECT_EQ(p->PipeNodes()->Items(0)->RadiusFactor(), 1.0f);
    EXPECT_EQ(p->PipeNodes()->Items(1)->RadiusFactor(), 0.5f);
    EXPECT_EQ(p->PipeNodes()->Items(1)->Color()->Color(), (TColorVector{0, 0, 1, 1}));
    EXPECT_EQ(p->PipeNodes()->Items(1)->Y(), 1.0f);
    EXPECT_EQ(p->Radius(), 0.25f);
    EXPECT_EQ(p->Slices(), 7);
    EXPECT_EQ(p->NodesColorMode(), pncmAmbientAndDiffuse);
    EXPECT_EQ(p->Parts(), (TPipeParts{ppInside, ppStopDisk}));
}

// Pins down which properties an assignment copies, and for the extrusion also which ones it leaves
// alone.
TEST(SolidsStored, AssignCopiesTheListedValues)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* r = new TGLRevolutionSolid(owner.get());
    r->AddNode(1, 0, 0);
    r->SetStartAngle(10);
    r->SetStopAngle(20);
    r->SetSlices(5);
    r->SetNormals(nsSmooth);
    r->SetYOffsetPerTurn(3);
    r->SetNormalDirection(ndInside);
    r->SetParts({rspStartPolygon});
    auto* r2 = new TGLRevolutionSolid(owner.get());
    // Takes the nodes along with the settings: the count of 1 below comes from the source, as
    // nothing was added to the target.
    r2->Assign(r);
    EXPECT_EQ(r2->StartAngle(), 10.0f);
    EXPECT_EQ(r2->StopAngle(), 20.0f);
    EXPECT_EQ(r2->Slices(), 5);
    EXPECT_EQ(r2->Normals(), nsSmooth);
    EXPECT_EQ(r2->YOffsetPerTurn(), 3.0f);
    EXPECT_EQ(r2->NormalDirection(), ndInside);
    EXPECT_EQ(r2->Parts(), (TRevolutionSolidParts{rspStartPolygon}));
    EXPECT_EQ(r2->Nodes()->Count(), 1);

    auto* e = new TGLExtrusionSolid(owner.get());
    AddSquare(*e, 0, 1);
    e->SetHeight(4);
    e->SetMinSmoothAngle(30);
    e->SetStacks(2);
    e->SetNormals(nsNone);
    e->SetNormalDirection(ndInside);
    e->SetParts({espInside});
    auto* e2 = new TGLExtrusionSolid(owner.get());
    e2->Assign(e);
    // Height and smoothing angle stay at their defaults of 1 and 5 in the copy. Code that wants a
    // full duplicate has to set these two itself after Assign.
    EXPECT_EQ(e2->Height(), 1.0f) << "not the height";
    EXPECT_EQ(e2->MinSmoothAngle(), 5.0f) << "nor the angle";
    EXPECT_EQ(e2->Stacks(), 2);
    EXPECT_EQ(e2->Normals(), nsNone);
    EXPECT_EQ(e2->NormalDirection(), ndInside);
    EXPECT_EQ(e2->Parts(), (TExtrusionSolidParts{espInside}));
    EXPECT_EQ(e2->Path(0)->Count(), 4);

    auto* p = new TGLPipe(owner.get());
    p->AddNode(0, 0, 0);
    p->SetSlices(5);
    p->SetRadius(2);
    p->SetNodesColorMode(pncmEmission);
    p->SetParts({ppStartDisk});
    auto* p2 = new TGLPipe(owner.get());
    // For the pipe, the slices, radius, colour mode, parts and nodes all go across.
    p2->Assign(p);
    EXPECT_EQ(p2->Slices(), 5);
    EXPECT_EQ(p2->Radius(), 2.0f);
    EXPECT_EQ(p2->NodesColorMode(), pncmEmission);
    EXPECT_EQ(p2->Parts(), (TPipeParts{ppStartDisk}));
    EXPECT_EQ(p2->Nodes()->Count(), 1);
}

} // namespace
} // namespace vx
