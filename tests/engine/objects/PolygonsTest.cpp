// The polygon and the multi-polygon: contours and their outline through the real GLU tessellator, what they draw
// (recorded on the way to the driver), the vector pool, the contours' notifications and what they store.
#include "engine/objects/GLMultiPolygon.h"
#include "engine/objects/GLCallTap.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/objects/RefusedAllocations.h"
#include "support/GLFixture.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TGLCallTap;
using test::TObjectsScene;

// Builds polygons and multi-polygons under a temporary owner and checks their outline points,
// drawn triangles, change notifications and stored values. An outline is tessellated when first
// asked for and kept until a node or contour setting changes, so many tests change something and
// ask again. The failure tests swap GLU's global function pointers for wrappers and must put them
// back before the next outline is requested. Tests of the vector pool, the polygon list, the
// stored form and the call tap do without this fixture.
class Polygons : public test::TGLFixture {
protected:
    void SetUp() override
    {
        test::TGLFixture::SetUp();
        owner = std::make_unique<TComponent>(nullptr);
    }
    // The objects go first, in the reverse order of SetUp, so that their destructors run while the
    // base fixture is still up.
    void TearDown() override
    {
        owner.reset();
        test::TGLFixture::TearDown();
    }

    // The corners run counterclockwise seen from +Z. The square's area is (2 * half) squared: 16
    // for half = 2 and 4 for half = 1. A contour that does not exist yet is made by the first
    // AddNode.
    static void AddSquare(TMultiPolygonBase& m, int contour, float half)
    {
        m.AddNode(contour, -half, -half, 0);
        m.AddNode(contour, half, -half, 0);
        m.AddNode(contour, half, half, 0);
        m.AddNode(contour, -half, half, 0);
    }

    // BuildList is called directly, so the recorded positions are in the object's own coordinates.
    // The tap has to be alive during the call, and its triangles are taken before it goes out of
    // scope.
    static std::vector<std::array<test::TTapVertex, 3>> Draw(TGLBaseSceneObject& object)
    {
        TGLCallTap tap;
        TRenderContextInfo rci;
        object.BuildList(rci);
        return tap.Triangles();
    }

    // Whether (x, y) lies strictly inside the triangle seen along Z.
    static bool Covers(const std::array<test::TTapVertex, 3>& t, float x, float y)
    {
        // This is the Z part of a cross product, positive when (x, y) lies to the left of a to b.
        // For a = (0, 0), b = (1, 0) and the point (0, 1) it is 1.
        auto edge = [&](const TAffineVector& a, const TAffineVector& b) {
            return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
        };
        const float e0 = edge(t[0].position, t[1].position);
        const float e1 = edge(t[1].position, t[2].position);
        const float e2 = edge(t[2].position, t[0].position);
        // Either sign will do as long as all three agree, so top and bottom triangles both count
        // whatever their winding. A point on an edge gives 0 and counts as outside.
        return (e0 > 0 && e1 > 0 && e2 > 0) || (e0 < 0 && e1 < 0 && e2 < 0);
    }

    // Owns what the tests create with a bare new, which is why they hold plain pointers and delete
    // nothing.
    std::unique_ptr<TComponent> owner;
};

// Both squares turn the same way, so the inner region has winding number 2. Filling every non-zero
// region would cover it; the test demands that it stays empty.
TEST_F(Polygons, SquareWithAnInnerSquareOfTheSameOrientationIsASquareWithAHole)
{
    auto* m = new TGLMultiPolygon(owner.get());
    AddSquare(*m, 0, 2);
    AddSquare(*m, 1, 1);
    TPolygonList* outline = m->Outline();
    ASSERT_EQ(outline->Count(), 2);
    // A set, because the tessellator chooses the order of the contours and the corner each begins
    // with. Eight entries out of 2 * 4 points also rule out a repeated corner.
    std::set<std::pair<float, float>> corners;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(outline->List(i)->Count(), 4);
        for (int k = 0; k < 4; ++k)
            corners.insert({outline->List(i)->Items(k)[0], outline->List(i)->Items(k)[1]});
    }
    EXPECT_EQ(corners.size(), 8u) << "the corners of both squares, each once";

    const auto triangles = Draw(*m);
    float topArea = 0;
    float bottomArea = 0;
    int topOverRing = 0;
    int overHole = 0;
    for (const auto& t : triangles) {
        // The area is signed against +Z, so triangles of the bottom face count as negative.
        const float area = TGLCallTap::Area(t, {0, 0, 1});
        for (const auto& v : t) {
            // The texture coordinates are the point's X and Y.
            EXPECT_EQ(v.tex[0], v.position[0]);
            EXPECT_EQ(v.tex[1], v.position[1]);
        }
        if (t[0].normal == TAffineVector{0, 0, 1}) {
            topArea += area;
            // The point (1.5, 0.2) lies in the ring between the half sizes 1 and 2. Exactly one
            // top triangle may cover it; a count of 2 would mean overlapping triangles, which the
            // area sum alone might not reveal.
            topOverRing += Covers(t, 1.5f, 0.2f) ? 1 : 0;
        } else {
            EXPECT_EQ(t[0].normal, (TAffineVector{0, 0, -1}));
            bottomArea += area;
        }
        // Counted for both faces, so a hole closed on either side fails.
        overHole += Covers(t, 0.1f, 0.2f) ? 1 : 0;
    }
    // 16 - 4, facing +Z on top and -Z (turned the other way round) below.
    EXPECT_NEAR(topArea, 12, 1e-4);
    EXPECT_NEAR(bottomArea, -12, 1e-4);
    EXPECT_EQ(topOverRing, 1);
    EXPECT_EQ(overHole, 0);

    m->SetParts({ppTop});
    float area = 0;
    for (const auto& t : Draw(*m))
        area += TGLCallTap::Area(t, {0, 0, 1});
    // With the bottom still drawn, the signed areas would cancel to 0 instead of giving 12.
    EXPECT_NEAR(area, 12, 1e-4);
}

TEST_F(Polygons, ContourPointsFromTheNodesOrTheirSpline)
{
    auto* m = new TGLMultiPolygon(owner.get());
    AddSquare(*m, 0, 1);
    TGLContour* contour = m->Contours()->Items(0);
    contour->SetSplineMode(lsmCubicSpline);
    contour->SetDivision(1);
    TAffineVectorList* points = m->Outline()->List(0);
    ASSERT_EQ(points->Count(), 4) << "Division 1 takes the nodes as they are";
    std::set<std::pair<float, float>> seen;
    for (int k = 0; k < 4; ++k)
        seen.insert({points->Items(k)[0], points->Items(k)[1]});
    EXPECT_EQ(seen, (std::set<std::pair<float, float>>{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));

    // Division 4: the spline at k / 4 for k = 0 … 12.
    contour->SetDivision(4);
    points = m->Outline()->List(0);
    // Four nodes make three spans: 3 * 4 + 1 = 13 points. The edge from the last node back to the
    // first is straight and adds none.
    EXPECT_EQ(points->Count(), 13);
    // The caller owns the spline that CreateNewCubicSpline returns.
    std::unique_ptr<TCubicSpline> spline(contour->Nodes()->CreateNewCubicSpline());
    const TAffineVector quarter = spline->SplineAffineVector(0.25f);
    bool found = false;
    // Searched for rather than indexed, since the outline may begin at any of its points.
    for (int k = 0; k < points->Count(); ++k)
        found = found || VectorDistance(points->Items(k), quarter) < 1e-6f;
    EXPECT_TRUE(found) << "the spline's point at t = 1/4";

    // Outside lsmLines only: straight again with the division kept.
    contour->SetSplineMode(lsmLines);
    EXPECT_EQ(m->Outline()->List(0)->Count(), 4);
    // Fewer than three nodes in contour 0: no outline, nothing drawn.
    auto* thin = new TGLMultiPolygon(owner.get());
    // Contour 1 is a complete square here, yet nothing is drawn: too few nodes in contour 0
    // suppress the whole object, not just that contour.
    thin->AddNode(0, 0, 0, 0);
    thin->AddNode(0, 1, 0, 0);
    AddSquare(*thin, 1, 1);
    EXPECT_EQ(thin->Outline()->Count(), 0);
    EXPECT_TRUE(Draw(*thin).empty());
}

// A stand-in that counts its rebuilds.
class TCountingMultiPolygon : public TGLMultiPolygon {
public:
    using TGLMultiPolygon::TGLMultiPolygon;
    // Counts and then forwards, so the object still reacts as the real class does.
    void StructureChanged() override
    {
        ++rebuilds;
        TGLMultiPolygon::StructureChanged();
    }
    int rebuilds = 0;
};

TEST_F(Polygons, ANodeChangeFreesTheOutlineOnceAndTheNormalRebuildsNothing)
{
    auto* m = new TCountingMultiPolygon(owner.get());
    AddSquare(*m, 0, 1);
    // The four AddNode calls are node changes as well, but with no outline kept they do not reach
    // StructureChanged.
    EXPECT_EQ(m->rebuilds, 0) << "no outline yet: nothing to free";
    m->Outline();
    // Moves the corner (1, 1) in two steps. The first setter frees the outline and the second
    // finds none, so the count rises once although both coordinates change.
    m->Path(0)->Items(2)->SetX(3);
    EXPECT_EQ(m->rebuilds, 1);
    m->Path(0)->Items(2)->SetY(3);
    EXPECT_EQ(m->rebuilds, 1) << "already freed";
    bool movedCorner = false;
    // Outline() is called on each pass but tessellates only once; later calls return the kept
    // list.
    for (int k = 0; k < m->Outline()->List(0)->Count(); ++k)
        movedCorner = movedCorner || m->Outline()->List(0)->Items(k) == TAffineVector{3, 3, 0};
    EXPECT_TRUE(movedCorner);

    // An unchanged pointer shows that the outline was kept. The rebuild count backs this up, since
    // a new list could happen to get a freed one's address.
    TPolygonList* before = m->Outline();
    // The node changes above have already marked the structure as changed; without clearing that,
    // the ocStructure check below could not tell what SetContoursNormal did.
    m->ClearStructureChanged();
    m->SetContoursNormal({0, 0, -1});
    EXPECT_EQ(m->ContoursNormal(), (TAffineVector{0, 0, -1}));
    EXPECT_EQ(m->Outline(), before);
    EXPECT_EQ(m->rebuilds, 1);
    EXPECT_FALSE(m->Changes().Contains(ocStructure));

    // A contour's own settings reach it too; its description does not.
    m->Contours()->Items(0)->SetDescription("outer");
    EXPECT_EQ(m->Outline(), before);
    m->Contours()->Items(0)->SetDivision(3);
    EXPECT_EQ(m->rebuilds, 2);
}

TEST_F(Polygons, PathsDisplayNamesAndExtents)
{
    auto* m = new TGLMultiPolygon(owner.get());
    AddSquare(*m, 0, 1);
    ASSERT_EQ(m->Contours()->Count(), 1);
    // Asking for a path is not a pure read: contours are added until the index exists, so index 3
    // on a single contour adds three empty ones.
    EXPECT_EQ(m->Path(3)->Count(), 0);
    EXPECT_EQ(m->Contours()->Count(), 4) << "contours 1, 2 and 3 are made";
    EXPECT_THROW(m->Path(-1), EAssertionFailed);
    // The negative index is refused before any contour is added.
    EXPECT_EQ(m->Contours()->Count(), 4);

    EXPECT_EQ(m->Contours()->Items(0)->DisplayName(), "GLContour: 4 nodes");
    EXPECT_EQ(m->Contours()->Items(1)->DisplayName(), "GLContour: 0 nodes");
    m->Contours()->Items(0)->SetDescription("rim");
    EXPECT_EQ(m->Contours()->Items(0)->DisplayName(), "rim");

    m->AddNode(2, TVector{5, -3, 2, 1});
    m->AddNode(2, TAffineVector{-4, 0, -1});
    TAffineVector min;
    TAffineVector max;
    m->Contours()->GetExtents(min, max);
    // The extents span all contours: -4, -3 and -1 come from the two nodes just added, while the
    // largest Y, 1, still comes from the square in contour 0.
    EXPECT_EQ(min, (TAffineVector{-4, -3, -1}));
    EXPECT_EQ(max, (TAffineVector{5, 1, 2}));
    // Each component is the larger magnitude of the two extents: X is max(4, 5) = 5, Y is max(3,
    // 1) = 3, Z is max(1, 2) = 2, and W is 0.
    EXPECT_EQ(m->AxisAlignedDimensionsUnscaled(), (TVector{5, 3, 2, 0}));
    m->AddNode(3, 0, 0, 7);
    EXPECT_EQ(m->AxisAlignedDimensionsUnscaled(), (TVector{5, 3, 7, 0})) << "recomputed after the change";

    auto* empty = new TGLMultiPolygon(owner.get());
    empty->Contours()->GetExtents(min, max);
    // Without nodes the starting values come back, with min above max. A caller that subtracts
    // them without checking gets a huge negative size.
    EXPECT_EQ(min, (TAffineVector{1e30f, 1e30f, 1e30f}));
    EXPECT_EQ(max, (TAffineVector{-1e30f, -1e30f, -1e30f}));
}

// A 50-point star whose edges cross: GLU makes the crossings through the combine callback, beyond the pool's first
// block of one entry a node.
TEST_F(Polygons, ASelfIntersectingStarGrowsThePool)
{
    auto* m = new TGLMultiPolygon(owner.get());
    std::vector<TAffineVector> star;
    // 23 and 50 share no factor, so the steps 0, 23, 46, 19 and so on visit each of the 50 points
    // once in a single closed path.
    for (int i = 0; i < 50; ++i) {
        // Every 23rd point of a circle of 50: a star polygon {50/23}.
        const float a = static_cast<float>(i * 23 % 50) * 2 * 3.14159265f / 50;
        star.push_back({2 * std::cos(a), 2 * std::sin(a), 0});
        m->AddNode(0, star.back());
    }
    TPolygonList* outline = m->Outline();
    int points = 0;
    for (int i = 0; i < outline->Count(); ++i)
        points += outline->List(i)->Count();
    // Only 50 nodes go in, so any point beyond that must have been made by the tessellator.
    EXPECT_GT(points, 50) << "crossings in the outline";
    // Every outline point lies on an edge of the star: the combined points kept their values in the grown pool.
    auto onEdge = [&](const TAffineVector& p) {
        // Projects p onto each edge: t is the position along it, 0 at a and 1 at b, and the point
        // found there must coincide with p. The modulo adds the closing edge from the last node to
        // the first. The tolerance absorbs rounding to float.
        for (size_t i = 0; i < star.size(); ++i) {
            const TAffineVector& a = star[i];
            const TAffineVector& b = star[(i + 1) % star.size()];
            const TAffineVector ab = VectorSubtract(b, a);
            const float t = VectorDotProduct(VectorSubtract(p, a), ab) / VectorDotProduct(ab, ab);
            if (t >= -1e-4f && t <= 1 + 1e-4f && VectorDistance(VectorCombine(a, ab, 1, t), p) < 1e-4f)
                return true;
        }
        return false;
    };
    for (int i = 0; i < outline->Count(); ++i)
        for (int k = 0; k < outline->List(i)->Count(); ++k)
            EXPECT_TRUE(onEdge(outline->List(i)->Items(k))) << i << ", " << k;
}

// The arguments are the entries per block and the bytes per entry; zero or negative values are
// refused.
TEST(VectorPool, BlocksThatNeverMove)
{
    EXPECT_THROW(TVectorPool(0, 12), EAssertionFailed);
    EXPECT_THROW(TVectorPool(4, 0), EAssertionFailed);
    EXPECT_THROW(TVectorPool(-1, 12), EAssertionFailed);
    TVectorPool pool(2, 12);
    EXPECT_EQ(pool.Count(), 1) << "the first block";
    std::vector<float*> entries;
    for (int i = 0; i < 5; ++i) {
        // Twelve bytes hold exactly the three floats written here, so a further write would run
        // into the next entry.
        auto* v = static_cast<float*>(pool.GetNewVector());
        v[0] = static_cast<float>(i);
        v[1] = static_cast<float>(i) + 0.5f;
        v[2] = -static_cast<float>(i);
        entries.push_back(v);
    }
    // Five entries at two per block need three blocks, the last one half used. Count() gives
    // blocks, not entries.
    EXPECT_EQ(pool.Count(), 3);
    EXPECT_EQ(reinterpret_cast<char*>(entries[1]) - reinterpret_cast<char*>(entries[0]), 12);
    EXPECT_EQ(pool.Items(0), entries[0]);
    // Items(1) is the start of the second block, which is the third entry handed out.
    EXPECT_EQ(pool.Items(1), entries[2]);
    // Reads through the pointers obtained before the pool grew. GLU keeps such pointers to vertex
    // data until the polygon ends, so growth must add blocks and never move old ones.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[static_cast<size_t>(i)][0], static_cast<float>(i));
        EXPECT_EQ(entries[static_cast<size_t>(i)][2], -static_cast<float>(i));
    }
}

TEST(PolygonList, AddMakesTheNewListCurrent)
{
    TPolygonList list;
    // AktList is null until the first Add and again after Clean, so points can be added only after
    // a list has been.
    EXPECT_EQ(list.AktList(), nullptr);
    list.Add();
    list.AktList()->Add(TAffineVector{1, 2, 3});
    TAffineVectorList* first = list.AktList();
    list.Add();
    EXPECT_NE(list.AktList(), first);
    // The earlier list stays in place with its point; only the current one moves on.
    EXPECT_EQ(list.List(0), first);
    EXPECT_EQ(list.List(1), list.AktList());
    EXPECT_EQ(list.List(0)->Count(), 1);
    EXPECT_EQ(list.List(1)->Count(), 0);
    list.Clean();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.AktList(), nullptr);
}

// An error GLU reports in the middle of a polygon: the second of two contours begun without an end.
void (*gRealBeginContour)(GLUtesselator*) = nullptr;
// Stands in for gluTessBeginContour with the same signature. gRealBeginContour must be set before
// this is installed, or the call goes through a null pointer.
void BeginContourTwice(GLUtesselator* tess)
{
    gRealBeginContour(tess);
    gRealBeginContour(tess);
}

TEST_F(Polygons, ATessellatorErrorIsRaisedAfterThePolygon)
{
    auto* m = new TGLMultiPolygon(owner.get());
    AddSquare(*m, 0, 2);
    AddSquare(*m, 1, 1);
    // The real function is saved first, then replaced. The wrapper has to be gone again before the
    // second Outline() below, which expects normal tessellation.
    gRealBeginContour = gluTessBeginContour;
    gluTessBeginContour = &BeginContourTwice;
    std::string message;
    try {
        m->Outline();
    } catch (const EAssertionFailed& e) {
        message = e.Message();
    }
    gluTessBeginContour = gRealBeginContour;
    // GLU_TESS_MISSING_END_CONTOUR and its text.
    EXPECT_EQ(message.rfind("100154 : gluTessEndContour() must follow a gluTessBeginContour() (", 0), 0u) << message;
    // Nothing kept: the next use tessellates afresh and succeeds.
    EXPECT_EQ(m->Outline()->Count(), 2);
}

// One kind of tessellator callback run with every allocation refused, GLU calling it as ever: the begin of an outline
// polygon (its new list) or a crossing (the pool's next block). And whether GLU's
// gluTessEndPolygon came back rather than being unwound by what a callback threw.
GLenum gRefusingCallback = 0;
// The real entry points, saved by the test before it installs the wrappers. The two callbacks
// below are different: TappedTessCallback picks them up when the object registers them.
void (*gRealTessCallback)(GLUtesselator*, GLenum, TGLUCallback) = nullptr;
void (*gRealEndPolygon)(GLUtesselator*) = nullptr;
void (*gRealBegin)(GLenum, void*) = nullptr;
void (*gRealCombine)(GLdouble*, void**, GLfloat*, void**, void*) = nullptr;
// Rises only when gluTessEndPolygon returns normally, because an exception passing through
// WatchedEndPolygon skips the increment.
int gEndPolygonReturns = 0;
int gRefusedCalls = 0;

// Refuses allocations for the length of one callback. The destructor lifts the refusal even if the
// callback throws, so GLU's own work between callbacks and the test's code can allocate as usual.
struct TRefusing {
    TRefusing()
    {
        ++gRefusedCalls;
        test::gRefuseAllocations = true;
    }
    ~TRefusing() { test::gRefuseAllocations = false; }
};
void RefusingBegin(GLenum type, void* polygonData)
{
    TRefusing refusing;
    gRealBegin(type, polygonData);
}
void RefusingCombine(GLdouble* coords, void** vertexData, GLfloat* weights, void** outData, void* polygonData)
{
    TRefusing refusing;
    gRealCombine(coords, vertexData, weights, outData, polygonData);
}
// Takes the place of gluTessCallback. The kind chosen in gRefusingCallback is remembered and
// swapped for its refusing wrapper; other registrations pass through untouched.
void TappedTessCallback(GLUtesselator* tess, GLenum which, TGLUCallback fn)
{
    if (which == gRefusingCallback && which == GLU_TESS_BEGIN_DATA) {
        // GLU takes callbacks as one generic function type, so the pointer is cast back to its
        // real signature before it may be called.
        gRealBegin = reinterpret_cast<void (*)(GLenum, void*)>(fn);
        fn = reinterpret_cast<TGLUCallback>(&RefusingBegin);
    } else if (which == gRefusingCallback && which == GLU_TESS_COMBINE_DATA) {
        gRealCombine = reinterpret_cast<void (*)(GLdouble*, void**, GLfloat*, void**, void*)>(fn);
        fn = reinterpret_cast<TGLUCallback>(&RefusingCombine);
    }
    gRealTessCallback(tess, which, fn);
}
void WatchedEndPolygon(GLUtesselator* tess)
{
    gRealEndPolygon(tess);
    ++gEndPolygonReturns;
}

// Memory running out inside the callbacks that allocate through operator new: EOutOfMemory once GLU has returned,
// and the next outline is whole. (A vertex's list storage comes from realloc, which refuses as EOutOfMemory itself.)
TEST_F(Polygons, MemoryRunningOutInATessellatorCallbackIsRaisedAfterThePolygon)
{
    // Each case needs a fresh object, because one with a kept outline would not call the
    // tessellator at all.
    auto star = [&] {
        auto* m = new TGLMultiPolygon(owner.get());
        // Every 23rd point of 50: the edges cross, and the crossings are combined beyond the pool's first block.
        for (int i = 0; i < 50; ++i) {
            const float a = static_cast<float>(i * 23 % 50) * 2 * 3.14159265f / 50;
            m->AddNode(0, 2 * std::cos(a), 2 * std::sin(a), 0);
        }
        // The unique_ptr deletes the object before its owner goes, which relies on a destroyed
        // component leaving its owner's list.
        return std::unique_ptr<TGLMultiPolygon>(m);
    };
    // Point counts from an undisturbed run, the measure for the outlines made after each failure.
    std::vector<int> counts;
    {
        const auto m = star();
        for (int i = 0; i < m->Outline()->Count(); ++i)
            counts.push_back(m->Outline()->List(i)->Count());
    }
    ASSERT_FALSE(counts.empty());

    gRealTessCallback = gluTessCallback;
    gRealEndPolygon = gluTessEndPolygon;
    for (GLenum which : {GLU_TESS_BEGIN_DATA, GLU_TESS_COMBINE_DATA}) {
        const auto m = star();
        gRefusingCallback = which;
        gRefusedCalls = 0;
        const int returns = gEndPolygonReturns;
        gluTessCallback = &TappedTessCallback;
        gluTessEndPolygon = &WatchedEndPolygon;
        // Stays false when a bare std::bad_alloc arrives. That exception is swallowed so that the
        // real functions are still put back and the expectation below reports the wrong type.
        bool raised = false;
        try {
            m->Outline();
        } catch (const EOutOfMemory&) {
            raised = true;
        } catch (const std::bad_alloc&) {
        }
        gluTessCallback = gRealTessCallback;
        gluTessEndPolygon = gRealEndPolygon;
        // Tells a callback that was never called from one whose failure got lost.
        EXPECT_GT(gRefusedCalls, 0) << which;
        EXPECT_TRUE(raised) << which;
        // Exactly one more return means that the exception was held back until GLU had finished;
        // one thrown through GLU's C frames would have left the count unchanged.
        EXPECT_EQ(gEndPolygonReturns, returns + 1) << "GLU's call came back, callback " << which;
        // Nothing half-kept: the next use tessellates afresh, whole.
        TPolygonList* outline = m->Outline();
        ASSERT_EQ(outline->Count(), static_cast<int>(counts.size())) << which;
        for (int i = 0; i < outline->Count(); ++i)
            EXPECT_EQ(outline->List(i)->Count(), counts[static_cast<size_t>(i)]) << which;
    }
}

TEST_F(Polygons, PolygonDrawsBothFacesOfAConvexPentagon)
{
    auto* polygon = new TGLPolygon(owner.get());
    polygon->AddNode(0, 0, 0);
    polygon->AddNode(1, 0, 0);
    EXPECT_TRUE(Draw(*polygon).empty()) << "two nodes";
    polygon->AddNode(1.3f, 1, 0);
    polygon->AddNode(0.5f, 1.6f, 0);
    polygon->AddNode(-0.3f, 1, 0);
    const auto triangles = Draw(*polygon);
    // A convex polygon of five corners gives 5 - 2 = 3 triangles a face, so two faces make six.
    ASSERT_EQ(triangles.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        // The top face is drawn first, so triangles 0 to 2 belong to +Z and 3 to 5 to -Z.
        const TAffineVector n = i < 3 ? TAffineVector{0, 0, 1} : TAffineVector{0, 0, -1};
        for (const auto& v : triangles[i])
            EXPECT_EQ(v.normal, n) << i;
        // Each face turns towards its normal.
        EXPECT_GT(TGLCallTap::Area(triangles[i], n), 0) << i;
    }
    polygon->SetParts({ppBottom});
    EXPECT_EQ(Draw(*polygon).size(), 3u);
    // A spline outline: Division points a span.
    polygon->SetParts({ppTop});
    polygon->SetSplineMode(lsmCubicSpline);
    polygon->SetDivision(4);
    // Five nodes make four spans of 4 points plus the end point, 17 in all, and a face of 17
    // corners takes 15 triangles.
    EXPECT_EQ(Draw(*polygon).size(), 4u * 4 + 1 - 2);
}

// ---- Stored form ----

TEST(PolygonsStored, RoundTripsAtDefaultsAndChanged)
{
    TObjectsScene s;
    auto* polygon = s.Add<TGLPolygon>("Polygon");
    auto* multi = s.Add<TGLMultiPolygon>("Multi");
    EXPECT_EQ(polygon->Division(), 10);
    EXPECT_EQ(polygon->SplineMode(), lsmLines);
    EXPECT_EQ(polygon->Parts(), (TPolygonParts{ppTop, ppBottom}));
    EXPECT_EQ(multi->Parts(), (TPolygonParts{ppTop, ppBottom}));
    EXPECT_EQ(multi->ContoursNormal(), (TAffineVector{0, 0, 1}));
    // The first round trip runs with nothing changed, so it checks that the defaults survive even
    // where there are no nodes or contours to store.
    auto* p = s.RoundTrip<TGLPolygon>("Polygon");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Nodes()->Count(), 0);
    EXPECT_EQ(p->Division(), 10);
    EXPECT_EQ(p->Parts(), (TPolygonParts{ppTop, ppBottom}));
    auto* m = s.RoundTrip<TGLMultiPolygon>("Multi");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Contours()->Count(), 0);

    polygon->AddNode(1, 2, 3);
    polygon->AddNode(-1, 0, 0);
    polygon->SetDivision(0);
    // The setter raises 0 to 1, since a span cannot be split into no parts.
    EXPECT_EQ(polygon->Division(), 1);
    polygon->SetDivision(4);
    polygon->SetSplineMode(lsmCubicSpline);
    polygon->SetParts({ppBottom});
    multi->AddNode(0, 1, 1, 0);
    multi->AddNode(0, -1, 1, 0);
    // Contour 1 gets a single node, too few to draw, and must still be stored and read back whole.
    multi->AddNode(1, 0.5f, 0, 0);
    multi->Contours()->Items(0)->SetDescription("outer rim");
    multi->Contours()->Items(1)->SetDivision(3);
    multi->Contours()->Items(1)->SetSplineMode(lsmCubicSpline);
    multi->SetParts({ppTop});
    const std::string text = s.StoredText();
    EXPECT_NE(text.find("Description = 'outer rim'"), std::string::npos) << text;

    p = s.RoundTrip<TGLPolygon>("Polygon");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->Nodes()->Count(), 2);
    EXPECT_EQ(p->Nodes()->Items(0)->AsAffineVector(), (TAffineVector{1, 2, 3}));
    EXPECT_EQ(p->Nodes()->Items(1)->AsAffineVector(), (TAffineVector{-1, 0, 0}));
    EXPECT_EQ(p->Division(), 4);
    EXPECT_EQ(p->SplineMode(), lsmCubicSpline);
    EXPECT_EQ(p->Parts(), (TPolygonParts{ppBottom}));
    m = s.RoundTrip<TGLMultiPolygon>("Multi");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Contours()->Count(), 2);
    EXPECT_EQ(m->Contours()->Items(0)->Description(), "outer rim");
    EXPECT_EQ(m->Contours()->Items(0)->Nodes()->Count(), 2);
    EXPECT_EQ(m->Contours()->Items(0)->Nodes()->Items(1)->AsAffineVector(), (TAffineVector{-1, 1, 0}));
    EXPECT_EQ(m->Contours()->Items(1)->Division(), 3);
    EXPECT_EQ(m->Contours()->Items(1)->SplineMode(), lsmCubicSpline);
    EXPECT_EQ(m->Contours()->Items(1)->Nodes()->Items(0)->X(), 0.5f);
    EXPECT_EQ(m->Parts(), (TPolygonParts{ppTop}));
    // The coordinates would compare equal in any node collection, so the cast checks that the
    // loaded contour holds its own kind.
    EXPECT_NE(dynamic_cast<TGLContourNodes*>(m->Path(1)), nullptr);
}

TEST(PolygonsStored, AssignCopiesTheListedValues)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* a = new TGLPolygon(owner.get());
    a->AddNode(1, 0, 0);
    a->SetDivision(5);
    a->SetSplineMode(lsmCubicSpline);
    a->SetParts({ppTop});
    auto* b = new TGLPolygon(owner.get());
    // The target starts at the defaults, and each value set on the source differs from them, so a
    // property that Assign skips shows up.
    b->Assign(a);
    EXPECT_EQ(b->Nodes()->Count(), 1);
    EXPECT_EQ(b->Division(), 5);
    EXPECT_EQ(b->SplineMode(), lsmCubicSpline);
    EXPECT_EQ(b->Parts(), (TPolygonParts{ppTop}));

    auto* m = new TGLMultiPolygon(owner.get());
    m->AddNode(0, 1, 2, 0);
    m->Contours()->Items(0)->SetDescription("d");
    m->Contours()->Items(0)->SetDivision(0);
    EXPECT_EQ(m->Contours()->Items(0)->Division(), 1);
    m->SetParts({ppBottom});
    auto* n = new TGLMultiPolygon(owner.get());
    n->Assign(m);
    ASSERT_EQ(n->Contours()->Count(), 1);
    EXPECT_EQ(n->Contours()->Items(0)->Description(), "d");
    EXPECT_EQ(n->Contours()->Items(0)->Division(), 1);
    // The nodes inside a contour are copied along with its settings.
    EXPECT_EQ(n->Path(0)->Items(0)->AsAffineVector(), (TAffineVector{1, 2, 0}));
    EXPECT_EQ(n->Parts(), (TPolygonParts{ppBottom}));
}

TEST(GLCallTap, AModeSwitchWhileTappingStaysInForceAfterwards)
{
    test::TGLStub stub;
    // Starts in the null mode so that the switch made under the tap is a real change of mode.
    xglMapTexCoordToNull();
    {
        // The inner scope ends the tap, which then has to leave in place the wrappers of the mode
        // now in force, not those it found at its start.
        TGLCallTap tap;
        xglMapTexCoordToMain();
    }
    // The mode is still the main unit, so switching to it again changes nothing and must find its wrappers in place.
    xglMapTexCoordToMain();
    xglTexCoord2f(0.5f, 0.25f);
    // Had the tap put back the null mode's wrappers, the coordinate would be dropped and the stub
    // would count 0 calls.
    EXPECT_EQ(stub.Count("glTexCoord2f"), 1);
}

} // namespace
} // namespace vx
