/*
 * Builds small trees over the box from 0 to 2 and checks triangle placing, ray casts, sphere
 * sweeps and triangle and box queries against answers worked out by hand. Random meshes then put
 * the same queries up against plain loops, so the pruning done by the tree must not change an
 * answer. A triangle is named by the position of its first vertex in a flat vertex list, which is
 * why expected indices go 0, 3, 6. The walking queries leave the leaves they found in ResultNodes,
 * and a later query overwrites them, so tests read or copy that list straight after the call.
 */
#include "engine/base/Octree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace vx {
namespace {

using Triangle = std::array<TAffineVector, 3>;

// Appends the corners in order, three per triangle, so triangle k starts at vertex 3k. The caller
// owns the list.
std::unique_ptr<TAffineVectorList> MeshOf(const std::vector<Triangle>& triangles)
{
    auto list = std::make_unique<TAffineVectorList>();
    for (const Triangle& t : triangles)
        list->Add(t[0], t[1], t[2]);
    return list;
}

// Compares w as well, so an expected point needs w = 1 and an expected normal w = 0. The tolerance
// is absolute, which suits coordinates of the size used here.
void ExpectNear(const TVector& actual, const TVector& expected)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "component " << i;
}

// Copies the vertices out so that EXPECT_EQ compares and prints values rather than list objects.
std::vector<TAffineVector> Items(const TAffineVectorList& list)
{
    return std::vector<TAffineVector>(list.List(), list.List() + list.Count());
}

// Turns found nodes into their slots under the root. It looks one level down, so it suits trees of
// depth 1; a deeper node matches no slot and drops out without a failure. The set also hides the
// order of the nodes and any duplicates.
std::set<int> LeafIndices(const TOctree& tree, const std::vector<POctreeNode>& nodes)
{
    std::set<int> r;
    for (POctreeNode n : nodes)
        for (int i = 0; i < 8; ++i)
            if (tree.RootNode->Children[i] == n)
                r.insert(i);
    return r;
}

// With this box a depth of 1 gives leaves of side 1 that meet at 1 on each axis, and a depth of 2
// gives leaves of side 0.5. All these bounds are exact in float.
const TAffineVector kWorldMin{0, 0, 0}, kWorldMax{2, 2, 2};
// Horizontal at z = 0.5, counter-clockwise from above, across the x = 1 boundary of the lower leaves.
const Triangle kAcross = {{{0.5f, 0.2f, 0.5f}, {1.5f, 0.2f, 0.5f}, {1, 0.8f, 0.5f}}};
// Horizontal at z = 1.5, across all four upper-z leaves.
const Triangle kHigh = {{{0.2f, 0.2f, 1.5f}, {1.8f, 0.2f, 1.5f}, {1, 1.8f, 1.5f}}};
// Inside leaf 6 (the lower corner) only.
const Triangle kCorner = {{{0.1f, 0.1f, 0.1f}, {0.3f, 0.1f, 0.1f}, {0.1f, 0.3f, 0.1f}}};

TEST(Octree, DepthZeroIsOneLeaf)
{
    // The middle triangle lies wholly outside the world box but still takes vertices 3 to 5, so
    // kHigh keeps index 6.
    auto mesh = MeshOf({kAcross, {{{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}}, kHigh});
    TOctree tree;
    tree.InitializeTree(kWorldMin, kWorldMax, mesh.get(), 0);
    ASSERT_NE(tree.RootNode, nullptr);
    // The root is not counted: depth 0 gives 0, depth 1 gives 8 and depth 2 gives 8 + 64.
    EXPECT_EQ(tree.NodeCount, 0);
    EXPECT_TRUE(std::all_of(tree.RootNode->Children.begin(), tree.RootNode->Children.end(),
                            [](POctreeNode c) { return c == nullptr; }));
    EXPECT_EQ(tree.RootNode->TriangleIndices, (std::vector<std::int32_t>{0, 6})); // the outside one is left out
    // Three different counts: triangles handed in, triangles that reached a leaf, and entries over
    // all leaves. With one leaf the last two agree; a triangle crossing leaves raises the refs
    // alone.
    EXPECT_EQ(tree.MeshTriangleCount, 3);
    EXPECT_EQ(tree.PlacedTriangleCount, 2);
    EXPECT_EQ(tree.PlacedTriangleRefs, 2);
    EXPECT_EQ(Items(*tree.Triangles), Items(*mesh)); // a copy
    EXPECT_NE(tree.Triangles, mesh.get());
}

TEST(Octree, RefusesADepthThatCannotFitAndKeepsTheOldTree)
{
    auto mesh = MeshOf({kAcross});
    TOctree tree;
    tree.InitializeTree(kWorldMin, kWorldMax, mesh.get(), 1);
    try {
        // The depth has to be checked before the old tree is touched. The depth of 1 and the 8
        // nodes read after the catch show that the first tree is still in place.
        tree.InitializeTree(kWorldMin, kWorldMax, mesh.get(), 30);
        FAIL() << "no error";
    } catch (const ERangeError& e) {
        EXPECT_EQ(e.Message(), "Octree depth 30 is out of range (at most 7)");
    }
    EXPECT_EQ(tree.MaxDepth, 1);
    EXPECT_EQ(tree.NodeCount, 8);
}

TEST(Octree, CompleteTreeAndChildTable)
{
    // With no triangles the tree still has all its nodes, so subdivision follows the depth and not
    // the content.
    auto mesh = MeshOf({});
    TOctree tree;
    tree.InitializeTree(kWorldMin, kWorldMax, mesh.get(), 2);
    EXPECT_EQ(tree.NodeCount, 8 + 64);
    EXPECT_EQ(tree.MaxDepth, 2);
    struct Child {
        TAffineVector min, max;
    };
    // The slot number encodes the octant: adding 1 means upper x, adding 2 lower z, adding 4 lower
    // y. Slot 6 = 4 + 2 is therefore low on all three axes, and slot 7 is its neighbour in x. The
    // leaf numbers in the other tests rest on this order.
    const Child table[8] = {
        {{0, 1, 1}, {1, 2, 2}}, {{1, 1, 1}, {2, 2, 2}}, {{0, 1, 0}, {1, 2, 1}}, {{1, 1, 0}, {2, 2, 1}},
        {{0, 0, 1}, {1, 1, 2}}, {{1, 0, 1}, {2, 1, 2}}, {{0, 0, 0}, {1, 1, 1}}, {{1, 0, 0}, {2, 1, 1}},
    };
    for (int i = 0; i < 8; ++i) {
        POctreeNode child = tree.RootNode->Children[i];
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->MinExtent, table[i].min) << i;
        EXPECT_EQ(child->MaxExtent, table[i].max) << i;
        for (POctreeNode leaf : child->Children) {
            ASSERT_NE(leaf, nullptr);
            // At depth 2 the grandchildren of the root are the leaves, and a leaf is recognised by
            // its null children.
            EXPECT_EQ(leaf->Children[0], nullptr);
        }
    }
    // Disposing resets both pointers to null, so a disposed tree can be told from a built one.
    tree.DisposeTree();
    EXPECT_EQ(tree.RootNode, nullptr);
    EXPECT_EQ(tree.Triangles, nullptr);
}

TEST(Octree, TrianglesSitInEveryLeafTheyTouch)
{
    auto mesh = MeshOf({kAcross, kHigh, kCorner});
    TOctree tree;
    tree.InitializeTree(kWorldMin, kWorldMax, mesh.get(), 1);
    std::vector<std::vector<std::int32_t>> byLeaf;
    for (POctreeNode leaf : tree.RootNode->Children)
        byLeaf.push_back(leaf->TriangleIndices);
    // kAcross (0) lies in slots 6 and 7, kHigh (3) in the upper-z slots 0, 1, 4 and 5, and kCorner
    // (6) in slot 6. That makes 2 + 4 + 1 = 7 refs for 3 placed triangles.
    EXPECT_EQ(byLeaf, (std::vector<std::vector<std::int32_t>>{{3}, {3}, {}, {}, {3}, {3}, {0, 6}, {0}}));
    EXPECT_EQ(tree.PlacedTriangleRefs, 7);
    EXPECT_EQ(tree.PlacedTriangleCount, 3);

    // A ray straight down through both horizontal triangles: the nearer one, reported once.
    TVector point, normal;
    TOctreeTriangleInfo info{};
    ASSERT_TRUE(tree.RayCastIntersect({1, 0.5f, 1.9f, 1}, {0, 0, -1, 0}, &point, &normal, &info));
    ExpectNear(point, {1, 0.5f, 1.5f, 1});
    EXPECT_EQ(info.Index, 3);
    EXPECT_EQ(info.Vertex, kHigh);
    // The edges are (1.6, 0, 0) and (0.8, 1.6, 0), so z is 1.6 * 1.6 = 2.56. A caller that needs a
    // unit normal has to normalise it.
    ExpectNear(normal, {0, 0, 1.6f * 1.6f, 0}); // (v2 - v1) x (v3 - v1), not normalised
    // From below the lower one is nearer; on the x = 1 boundary it sits in two found leaves.
    ASSERT_TRUE(tree.RayCastIntersect({1, 0.5f, 0.05f, 1}, {0, 0, 1, 0}, &point, nullptr, &info));
    // The ray travels along +z, the same way as the normal of kAcross, and still hits: ray casts
    // take both faces, unlike the sphere sweeps below.
    EXPECT_EQ(info.Index, 0);
    ExpectNear(point, {1, 0.5f, 0.5f, 1});
    // At y = 1.9 the ray passes through leaves that hold kHigh, but that triangle ends at y = 1.8,
    // so reaching a leaf is not yet a hit. The call also shows that the output pointers may be
    // left out.
    EXPECT_FALSE(tree.RayCastIntersect({1, 1.9f, 0.05f, 1}, {0, 0, 1, 0}));

    // From outside the world box, pointing away: no leaf is reached.
    EXPECT_FALSE(tree.RayCastIntersect({1, 0.5f, 3, 1}, {0, 0, 1, 0}, &point));
    // The list was filled by the casts before, so a query that reaches nothing must still empty
    // it.
    EXPECT_TRUE(tree.ResultNodes.empty());
    // From outside, pointing in.
    EXPECT_TRUE(tree.RayCastIntersect({1, 0.5f, 3, 1}, {0, 0, -1, 0}, &point, nullptr, &info));
    EXPECT_EQ(info.Index, 3);
}

TEST(Octree, SphereWalk)
{
    auto mesh = MeshOf({});
    TOctree tree;
    tree.InitializeTree(kWorldMin, kWorldMax, mesh.get(), 1);
    tree.WalkSphereToLeaf(tree.RootNode, {0.5f, 0.5f, 0.5f, 1}, 0.1f);
    EXPECT_EQ(LeafIndices(tree, tree.ResultNodes), (std::set<int>{6}));
    // Reaching across one boundary at a time, not across two (0.5 on two axes is beyond 0.6).
    tree.WalkSphereToLeaf(tree.RootNode, {0.5f, 0.5f, 0.5f, 1}, 0.6f);
    // Slots 7, 4 and 2 are the neighbours across x, z and y, each 0.5 away. The next nearest
    // leaves touch along an edge, at sqrt(0.5) = 0.707, which a radius of 0.6 does not reach.
    EXPECT_EQ(LeafIndices(tree, tree.ResultNodes), (std::set<int>{2, 4, 6, 7}));
    // The centre is 1 away from the box face at x = 2, twice the radius, so even the root is
    // missed.
    tree.WalkSphereToLeaf(tree.RootNode, {3, 1, 1, 1}, 0.5f);
    EXPECT_TRUE(tree.ResultNodes.empty());
}

TEST(Octree, SphereSweep)
{
    // Counter-clockwise from above (normal +z), its edge b-c on x = 1.
    const Triangle floor = {{{0.2f, 0.2f, 0.5f}, {1.0f, 0.2f, 0.5f}, {1.0f, 1.8f, 0.5f}}};
    auto mesh = MeshOf({floor});
    TOctree tree;
    tree.InitializeTree(kWorldMin, kWorldMax, mesh.get(), 2);
    const TVector down{0, 0, -1, 0};
    // The value -9 cannot be a real contact in this box, so it shows whether a failed sweep wrote
    // to its outputs.
    TVector point{-9, -9, -9, -9}, normal{-9, -9, -9, -9};

    // A sweep without length, through a velocity of 0 or a zero ray, answers false at once instead
    // of dividing by that length.
    EXPECT_FALSE(tree.SphereSweepIntersect({0.8f, 0.6f, 1.5f, 1}, down, 0, 0.25f, &point, &normal));
    EXPECT_FALSE(tree.SphereSweepIntersect({0.8f, 0.6f, 1.5f, 1}, {0, 0, 0, 0}, 1, 0.25f, &point, &normal));
    EXPECT_EQ(point[0], -9);

    // Falling onto the face: the contact below the centre, the triangle's normal e1 x e2.
    ASSERT_TRUE(tree.SphereSweepIntersect({0.8f, 0.6f, 1.5f, 1}, down, 1, 0.25f, &point, &normal));
    ExpectNear(point, {0.8f, 0.6f, 0.5f, 1});
    ExpectNear(normal, {0, 0, 0.8f * 1.6f, 0});
    // Not far enough to reach it, or moving away from it.
    EXPECT_FALSE(tree.SphereSweepIntersect({0.8f, 0.6f, 1.5f, 1}, down, 0.5f, 0.25f));
    EXPECT_FALSE(tree.SphereSweepIntersect({0.8f, 0.6f, 1.5f, 1}, {0, 0, 1, 0}, 1, 0.25f));

    // Falling past the edge x = 1: the contact is on the edge, the normal the plane's scaled by the radius.
    ASSERT_TRUE(tree.SphereSweepIntersect({1.2f, 1, 1.5f, 1}, down, 1, 0.25f, &point, &normal));
    ExpectNear(point, {1, 1, 0.5f, 1});
    ExpectNear(normal, {0, 0, 0.25f, 0});
    EXPECT_FALSE(tree.SphereSweepIntersect({1.3f, 1, 1.5f, 1}, down, 1, 0.25f));

    // Already touching: the contact on the triangle, found at once.
    ASSERT_TRUE(tree.SphereSweepIntersect({0.8f, 0.6f, 0.7f, 1}, {1, 0, 0, 0}, 0.1f, 0.25f, &point, &normal));
    ExpectNear(point, {0.8f, 0.6f, 0.5f, 1});
    ExpectNear(normal, {0, 0, 0.25f, 0});
}

// A sphere of radius 0 is a point: its sweep is the segment from the start, and only the triangle it crosses stops
// it, also when it starts on the face or a rounding error past it.
TEST(Octree, AZeroRadiusSweepIsASegmentTest)
{
    const Triangle floor = {{{0.2f, 0.2f, 0.5f}, {1.0f, 0.2f, 0.5f}, {1.0f, 1.8f, 0.5f}}};
    auto mesh = MeshOf({floor});
    TOctree tree;
    tree.InitializeTree(kWorldMin, kWorldMax, mesh.get(), 2);
    struct TCase {
        const char* what;
        TVector start, vector;
        float velocity;
        bool hit;
        TVector contact;
    };
    // A length of 2 makes sure that the velocity alone sets the distance travelled, whatever the
    // length of the vector.
    const TVector down{0, 0, -2, 0};
    // The fall to the face is 1 long: 0.96 + 0.05 reaches it, 0.9 + 0.05 does not. The slanting
    // path needs 0.5 * sqrt(2) = 0.707 of its 0.8. "Moving away" starts below the face and does
    // cross it, but from the back, along the normal, and so is no hit. The start at 0.49999997 is
    // the float just below 0.5 and counts as on the face, while 0.49 is behind it.
    const TCase cases[] = {
        {"falling onto the face", {0.8f, 0.6f, 1.5f, 1}, down, 1, true, {0.8f, 0.6f, 0.5f, 1}},
        {"within the 0.05 the sweep allows", {0.8f, 0.6f, 1.5f, 1}, down, 0.96f, true, {0.8f, 0.6f, 0.5f, 1}},
        {"stopping short", {0.8f, 0.6f, 1.5f, 1}, down, 0.9f, false, {}},
        {"slanting onto it", {0.3f, 1.0f, 1.0f, 1}, {1, 0, -1, 0}, 0.8f, true, {0.8f, 1.0f, 0.5f, 1}},
        {"past its edge", {1.05f, 1, 1.5f, 1}, down, 2, false, {}},
        {"moving away", {0.8f, 0.6f, 0.4f, 1}, {0, 0, 1, 0}, 2, false, {}},
        {"starting on the face", {0.8f, 0.6f, 0.5f, 1}, down, 0.5f, true, {0.8f, 0.6f, 0.5f, 1}},
        {"starting a rounding error past it", {0.8f, 0.6f, 0.49999997f, 1}, down, 0.5f, true, {0.8f, 0.6f, 0.5f, 1}},
        {"starting well past it", {0.8f, 0.6f, 0.49f, 1}, down, 0.5f, false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TVector point{-9, -9, -9, -9}, normal{-9, -9, -9, -9};
        ASSERT_EQ(tree.SphereSweepIntersect(c.start, c.vector, c.velocity, 0, &point, &normal), c.hit);
        if (!c.hit)
            continue;
        ExpectNear(point, c.contact);
        // The triangle's normal e1 x e2, as a ray cast gives it.
        ExpectNear(normal, {0, 0, 0.8f * 1.6f, 0});
    }
}

TEST(Octree, TriangleAgainstMesh)
{
    auto mesh = MeshOf({{{{0.2f, 0.2f, 0.5f}, {1.8f, 0.2f, 0.5f}, {1, 1.8f, 0.5f}}}});
    TOctree tree;
    tree.InitializeTree(kWorldMin, kWorldMax, mesh.get(), 2);
    struct Case {
        Triangle t;
        bool hit;
        const char* what;
    };
    // Touching counts as a hit. Triangles in the same plane have no line of intersection, so they
    // are judged by overlap within the plane, through containment or through crossing edges; the
    // three coplanar cases cover both and a miss. The last one also lies at z = 0.5 but reaches no
    // leaf.
    const Case cases[] = {
        {{{{1, 1, 0.2f}, {1, 1, 0.9f}, {1.2f, 1, 0.9f}}}, true, "crossing"},
        {{{{1, 1, 0.5f}, {1, 1, 0.9f}, {1.2f, 1, 0.9f}}}, true, "touching with a corner"},
        {{{{1.9f, 1.9f, 0.2f}, {1.9f, 1.9f, 0.9f}, {1.8f, 1.9f, 0.9f}}}, false, "crossing the plane beside it"},
        {{{{0.2f, 0.2f, 0.6f}, {1.8f, 0.2f, 0.6f}, {1, 1.8f, 0.6f}}}, false, "parallel above"},
        {{{{0.9f, 0.8f, 0.5f}, {1.1f, 0.8f, 0.5f}, {1, 1, 0.5f}}}, true, "coplanar, inside"},
        {{{{0.5f, 0.1f, 0.5f}, {1.5f, 0.1f, 0.5f}, {1, 0.6f, 0.5f}}}, true, "coplanar, edges crossing"},
        {{{{0.1f, 1.7f, 0.5f}, {0.2f, 1.9f, 0.5f}, {0.05f, 1.9f, 0.5f}}}, false, "coplanar, apart"},
        {{{{-5, -5, 0.5f}, {-4, -5, 0.5f}, {-5, -4, 0.5f}}}, false, "outside the world box"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree.TriangleIntersect(c.t[0], c.t[1], c.t[2]), c.hit) << c.what;
}

TEST(Octree, GatheringTriangles)
{
    auto mesh = MeshOf({kAcross, kCorner, kHigh});
    TOctree tree;
    tree.InitializeTree(kWorldMin, kWorldMax, mesh.get(), 1);

    // Every leaf: each triangle once, in ascending order, although two of them sit in several leaves.
    std::unique_ptr<TAffineVectorList> all(tree.GetTrianglesFromNodesIntersectingAABB({{-1, -1, -1}, {3, 3, 3}}));
    EXPECT_EQ(Items(*all), Items(*mesh));
    EXPECT_EQ(tree.ResultNodes.size(), 8u);
    // Leaf 7 only (the box touches no other leaf): the triangle crossing into it.
    std::unique_ptr<TAffineVectorList> one(
        tree.GetTrianglesFromNodesIntersectingAABB({{1.5f, 0.2f, 0.2f}, {1.8f, 0.4f, 0.4f}}));
    // The box ends at z = 0.4 and never touches kAcross at z = 0.5. The triangle is returned for
    // sharing a leaf with the box, so the result is a set of candidates and not of exact hits.
    EXPECT_EQ(Items(*one), (std::vector<TAffineVector>(kAcross.begin(), kAcross.end())));
    std::unique_ptr<TAffineVectorList> none(tree.GetTrianglesFromNodesIntersectingAABB({{5, 5, 5}, {6, 6, 6}}));
    // A box that reaches no leaf gives an empty list, not null, so callers can read Count without
    // a check.
    EXPECT_EQ(none->Count(), 0);

    // The same box seen from a space shifted by 10 along x.
    const TMatrix toTree = CreateTranslationMatrix(TAffineVector{-10, 0, 0});
    const TMatrix fromTree = CreateTranslationMatrix(TAffineVector{10, 0, 0});
    std::unique_ptr<TAffineVectorList> cube(
        tree.GetTrianglesFromNodesIntersectingCube({{11.5f, 0.2f, 0.2f}, {11.8f, 0.4f, 0.4f}}, toTree, fromTree));
    // The cube query returns its triangles in the tree's space, unshifted, whereas AABBIntersect
    // below returns them in the space of the box.
    EXPECT_EQ(Items(*cube), Items(*one));

    // Box tests see the triangles in the box's own space.
    TAffineVectorList hits;
    EXPECT_TRUE(tree.AABBIntersect({{10.9f, 0.3f, 0.4f}, {11.1f, 0.5f, 0.6f}}, toTree, fromTree, &hits));
    std::vector<TAffineVector> expected;
    for (const TAffineVector& v : kAcross)
        expected.push_back({v[0] + 10, v[1], v[2]});
    EXPECT_EQ(Items(hits), expected);
    // In the tree this box spans x 1.5 to 1.8 and y 0.6 to 0.9. It shares leaf 7 with kAcross, but
    // at y = 0.6 that triangle ends near x = 1.17, so this query tests the triangle itself and not
    // just the leaf.
    EXPECT_FALSE(tree.AABBIntersect({{11.5f, 0.6f, 0.4f}, {11.8f, 0.9f, 0.6f}}, toTree, fromTree)); // same leaf
    EXPECT_TRUE(tree.AABBIntersect({{10.9f, 0.3f, 0.4f}, {11.1f, 0.5f, 0.6f}}, toTree, fromTree));
}

TEST(Octree, RebuildingReplacesTheTree)
{
    auto first = MeshOf({kAcross, kHigh});
    auto second = MeshOf({kCorner});
    TOctree tree;
    tree.InitializeTree(kWorldMin, kWorldMax, first.get(), 3);
    // Rebuilding refills the same list object, so a pointer taken earlier stays valid but then
    // shows the new mesh.
    TAffineVectorList* copy = tree.Triangles;
    tree.InitializeTree(kWorldMin, kWorldMax, second.get(), 2); // the old nodes are freed (checked under ASan)
    EXPECT_EQ(tree.Triangles, copy);
    EXPECT_EQ(Items(*tree.Triangles), Items(*second));
    // 8 + 64 for the new depth of 2; the counters start afresh instead of adding to those of the
    // first tree.
    EXPECT_EQ(tree.NodeCount, 72);
    EXPECT_EQ(tree.PlacedTriangleCount, 1);
    EXPECT_EQ(tree.PlacedTriangleRefs, 1);
    EXPECT_FALSE(tree.RayCastIntersect({1, 0.5f, 1.9f, 1}, {0, 0, -1, 0}));

    // After disposal the root is null, and each query has to answer "nothing" without following
    // it. The gathering query still hands back an empty list.
    tree.DisposeTree();
    EXPECT_FALSE(tree.RayCastIntersect({1, 0.5f, 1.9f, 1}, {0, 0, -1, 0}));
    EXPECT_FALSE(tree.SphereSweepIntersect({1, 0.5f, 1.9f, 1}, {0, 0, -1, 0}, 1, 1));
    EXPECT_FALSE(tree.TriangleIntersect(kCorner[0], kCorner[1], kCorner[2]));
    std::unique_ptr<TAffineVectorList> none(tree.GetTrianglesFromNodesIntersectingAABB({{0, 0, 0}, {2, 2, 2}}));
    EXPECT_EQ(none->Count(), 0);
}

// ---- Against a loop over every triangle -------------------------------------------------------------------------

class Random {
public:
    explicit Random(unsigned seed) : gen_(seed) {}
    float Uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(gen_() / 4294967296.0); }
    // Braces evaluate their elements from left to right, so x, y and z take their draws in a fixed
    // order.
    TAffineVector Point(float lo, float hi) { return {Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)}; }

private:
    std::mt19937 gen_;
};

// Corners lie within 1 of a centre on each axis, so the triangles are small and the whole mesh
// stays between -10 and 10.
std::vector<Triangle> RandomMesh(Random& rnd, int count)
{
    std::vector<Triangle> r;
    for (int i = 0; i < count; ++i) {
        const TAffineVector c = rnd.Point(-9, 9);
        Triangle t;
        for (TAffineVector& v : t)
            v = VectorAdd(c, rnd.Point(-1, 1));
        r.push_back(t);
    }
    return r;
}

struct RayHit {
    bool hit = false;
    TVector point{};
};

// The plain answer for a ray: test each triangle and keep the nearest hit. Squared distances are
// enough for the ordering, and the infinite start lets the first hit win.
RayHit BruteRayCast(const std::vector<Triangle>& mesh, const TVector& start, const TVector& dir)
{
    RayHit best;
    float bestDistance = INFINITY;
    for (const Triangle& t : mesh) {
        TVector p;
        if (RayCastTriangleIntersect(start, dir, t[0], t[1], t[2], &p) && VectorDistance2(start, p) < bestDistance) {
            bestDistance = VectorDistance2(start, p);
            best = {true, p};
        }
    }
    return best;
}

// Rotation and shift without scaling, so a placed box keeps its size and right angles, and the
// matrix can be inverted.
TMatrix RandomPlacement(Random& rnd)
{
    const TMatrix rotation = CreateRotationMatrix(VectorNormalize(rnd.Point(-1, 1)), rnd.Uniform(0, 6.28f));
    return MatrixMultiply(rotation, CreateTranslationMatrix(rnd.Point(-9, 9)));
}

// The sweep as first written: every triangle of every leaf the sphere walk finds around the start, in leaf order,
// the first of the nearest contacts kept. The tree's own sweep passes over what the swept volume cannot reach and
// must answer exactly as this does.
struct SweepAnswer {
    bool hit = false;
    TVector point{}, normal{};
    // Compares the outputs too, without a tolerance. On a miss both points and normals must still
    // be zero, so a sweep that fails may not write to them.
    bool operator==(const SweepAnswer&) const = default;
};

// Sums the angles under which p sees the three corners. For a point in the plane of the triangle
// the sum is a full turn inside and less outside; the 0.005 radians absorb rounding and let points
// very near an edge count as inside.
bool ReferenceInside(const TVector& p, const TAffineVector& a, const TAffineVector& b, const TAffineVector& c)
{
    const TAffineVector pp = AffineVectorMake(p);
    const TAffineVector da = VectorNormalize(VectorSubtract(a, pp)), db = VectorNormalize(VectorSubtract(b, pp)),
                        dc = VectorNormalize(VectorSubtract(c, pp));
    auto angle = [](const TAffineVector& x, const TAffineVector& y) {
        const double cosine = double(x[0]) * y[0] + double(x[1]) * y[1] + double(x[2]) * y[2];
        // Rounding can push the cosine of two unit vectors slightly past 1, where acos would
        // return NaN.
        return std::acos(std::clamp(cosine, -1.0, 1.0));
    };
    return std::fabs(angle(da, db) + angle(db, dc) + angle(dc, da) - 2 * 3.141592653589793) <= 0.005;
}

// Takes the closest point on each of the three edges and keeps the nearest. The strict comparison
// lets the earlier edge win a tie, for example at a shared corner, which matters since answers are
// compared exactly.
TVector ReferenceEdgePoint(const TVector& p, const TAffineVector& a, const TAffineVector& b, const TAffineVector& c)
{
    const TAffineVector pp = AffineVectorMake(p);
    const TAffineVector e[3] = {PointSegmentClosestPoint(pp, a, b), PointSegmentClosestPoint(pp, b, c),
                                PointSegmentClosestPoint(pp, c, a)};
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (VectorDistance2(pp, e[i]) < VectorDistance2(pp, e[best]))
            best = i;
    return VectorMake(e[best], 1);
}

// Finds the first contact of a moving sphere. Per triangle it first tries the surface point that
// leads towards the plane, then falls back to the nearest point of the triangle and casts from
// there back to the sphere. Needs a ray that is not zero and a positive velocity. Replaces the
// tree's ResultNodes.
SweepAnswer ReferenceSweep(TOctree& tree, const TVector& start, const TVector& ray, float velocity, float radius)
{
    SweepAnswer answer;
    tree.WalkSphereToLeaf(tree.RootNode, start, velocity + radius + 0.05f);
    const TVector backUnit = VectorNormalize(VectorScale(ray, -velocity / VectorLength(ray)));
    float best = INFINITY;
    // The distances q are squared, so the limit is too: the velocity plus 0.05 of slack, squared
    // in double.
    const double limit = (double(velocity) + 0.05) * (double(velocity) + 0.05);
    const PAffineVectorArray t = tree.Triangles->List();
    for (POctreeNode leaf : tree.ResultNodes)
        for (int k : leaf->TriangleIndices) {
            const TAffineVector &a = t[k], &b = t[k + 1], &c = t[k + 2];
            const TAffineVector n = CalcPlaneNormal(a, b, c);
            // The ray runs along the normal, so the sphere is leaving this face. A product of 0, a
            // sideways move, goes on, because the sphere may already touch the triangle.
            if (VectorDotProduct(ray, n) > 0)
                continue;
            TVector nr = VectorMake(VectorScale(n, radius), 0);
            TVector p, contact;
            // Drops the centre onto the plane along the normal; p is the foot of that line.
            if (!RayCastPlaneIntersect(start, VectorNegate(nr), VectorMake(a, 1), nr, &p))
                continue;
            // Stays 0 when the sphere already touches the triangle, which makes that contact the
            // nearest possible.
            float q = 0;
            bool found = false;
            // The centre is farther from the plane than the radius, so there is no contact yet.
            // The point s is where the sphere would touch the plane first, and p moves to where s
            // lands.
            if (VectorDistance2(start, p) > radius * radius) {
                const TVector s = VectorSubtract(start, nr);
                TVector onPlane;
                if (RayCastPlaneIntersect(s, ray, VectorMake(a, 1), nr, &onPlane))
                    p = onPlane;
                // Passing nr here replaces it with the triangle's own normal e1 x e2. Contacts
                // found by the fallback keep the plane's normal times the radius, which is why
                // face and edge contacts report normals of different lengths.
                if (RayCastTriangleIntersect(s, ray, a, b, c, &contact, &nr)) {
                    q = VectorDistance2(s, contact);
                    found = true;
                }
            }
            if (!found) {
                contact = ReferenceInside(p, a, b, c) ? p : ReferenceEdgePoint(p, a, b, c);
                if (VectorDistance2(contact, start) > radius * radius) {
                    TVector i1, i2;
                    // Looks from the contact back against the motion. The distance to the sphere
                    // at its start is how far the sphere must travel to get there; no intersection
                    // means that it passes by.
                    if (RayCastSphereIntersect(contact, backUnit, start, radius, i1, i2) == 0)
                        continue;
                    q = VectorDistance2(contact, i1);
                }
            }
            if (q > limit)
                continue;
            answer.hit = true;
            // The strict comparison keeps the first of equal contacts, so the leaf order and the
            // order within a leaf decide ties, and a triangle met again in another leaf changes
            // nothing.
            if (q < best) {
                best = q;
                answer.point = contact;
                answer.normal = nr;
                // Nothing can be nearer than 0, so the first touching triangle in leaf order is
                // the answer.
                if (q == 0)
                    return answer;
            }
        }
    return answer;
}

// A terrain of shared edges (contacts on an edge tie between its two triangles) with a flat part, and a soup of
// large and small triangles crossing leaves.
TEST(Octree, TheSweepAnswersAsTheWholeLeafLoopDoes)
{
    Random rnd(7031);
    std::vector<Triangle> terrain;
    // Height is y. The rows below 12, x up to -4.5, are flat at 0, and the rest waves within 0.4
    // of it.
    const auto h = [](int i, int j) { return i < 12 ? 0.0f : 0.4f * std::sin(i * 0.7f) * std::cos(j * 0.5f); };
    const auto v = [&](int i, int j) { return TAffineVector{i * 0.5f - 10, h(i, j), j * 0.5f - 10}; };
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            // Both halves of a cell are wound so that their normals point to +y; with the other
            // winding, sweeps falling from above would skip them.
            terrain.push_back({v(i, j), v(i, j + 1), v(i + 1, j)});
            terrain.push_back({v(i + 1, j), v(i, j + 1), v(i + 1, j + 1)});
        }
    std::vector<Triangle> soup = RandomMesh(rnd, 1500);
    // Corners up to 8 from their centre on each axis make triangles that span many leaves of the
    // depth 3 tree.
    for (int i = 0; i < 40; ++i) {
        const TAffineVector c = rnd.Point(-9, 9);
        soup.push_back(
            {VectorAdd(c, rnd.Point(-8, 8)), VectorAdd(c, rnd.Point(-8, 8)), VectorAdd(c, rnd.Point(-8, 8))});
    }
    for (const auto& [name, mesh, low, high] :
         {std::tuple{"terrain", terrain, -10.0f, 10.0f}, std::tuple{"soup", soup, -11.0f, 11.0f}}) {
        SCOPED_TRACE(name);
        auto list = MeshOf(mesh);
        TAffineVector mn, mx;
        list->GetExtents(mn, mx);
        TOctree tree;
        tree.InitializeTree(mn, mx, list.get(), 3);
        int hits = 0, touching = 0;
        for (int i = 0; i < 3000; ++i) {
            TVector start = VectorMake(rnd.Point(low, high), 1);
            // Keeps starts near the surface. Over the full height most would be out of reach,
            // since a sweep covers at most 3 plus a radius of 1.5.
            if (name == std::string("terrain"))
                start[1] = rnd.Uniform(-0.5f, 2.5f);
            const TVector ray = VectorMake(rnd.Point(-1, 1), 0);
            if (VectorNorm(ray) == 0)
                continue;
            const float velocity = rnd.Uniform(0.05f, 3), radius = rnd.Uniform(0.05f, 1.5f);
            SweepAnswer got;
            got.hit = tree.SphereSweepIntersect(start, ray, velocity, radius, &got.point, &got.normal);
            // Copied now, because the reference sweep walks the tree again and overwrites
            // ResultNodes. Comparing the two afterwards shows that the tree's sweep reports the
            // full set of leaves even where it skips triangles.
            const std::vector<POctreeNode> leaves = tree.ResultNodes;
            const SweepAnswer expected = ReferenceSweep(tree, start, ray, velocity, radius);
            ASSERT_EQ(got, expected) << i;
            EXPECT_EQ(leaves, tree.ResultNodes) << i;
            hits += got.hit;
            // Counts contacts within the radius of the start, the overlaps before any movement;
            // the factor allows for rounding.
            touching += got.hit && VectorDistance2(got.point, start) <= radius * radius * 1.0001f;
        }
        // Equal answers prove little if both sides mostly miss, so enough hits of both kinds are
        // required.
        EXPECT_GT(hits, 400);
        EXPECT_GT(touching, 50);
    }
}

TEST(Octree, AgreesWithEveryTriangleLoop)
{
    Random rnd(20240611);
    const std::vector<Triangle> mesh = RandomMesh(rnd, 2000);
    auto list = MeshOf(mesh);
    TAffineVector mn, mx;
    list->GetExtents(mn, mx);
    TOctree tree, flat;
    tree.InitializeTree(mn, mx, list.get(), 3);
    flat.InitializeTree(mn, mx, list.get(), 0); // one leaf with every triangle
    ASSERT_EQ(flat.RootNode->TriangleIndices.size(), mesh.size());
    EXPECT_EQ(tree.PlacedTriangleCount, 2000);

    int rayHits = 0;
    for (int i = 0; i < 400; ++i) {
        const TVector start = VectorMake(rnd.Point(-14, 14), 1);
        // Starts may lie outside the mesh, but each ray aims at a point inside it, so that many of
        // them hit.
        const TVector dir = VectorMake(VectorSubtract(rnd.Point(-9, 9), AffineVectorMake(start)), 0);
        const RayHit expected = BruteRayCast(mesh, start, dir);
        TVector point;
        ASSERT_EQ(tree.RayCastIntersect(start, dir, &point), expected.hit) << i;
        if (expected.hit) {
            EXPECT_EQ(point, expected.point) << i;
            ++rayHits;
        }
    }
    EXPECT_GT(rayHits, 100);

    int triangleHits = 0;
    for (int i = 0; i < 400; ++i) {
        const TAffineVector c = rnd.Point(-9, 9);
        const TAffineVector v1 = VectorAdd(c, rnd.Point(-1.5f, 1.5f)), v2 = VectorAdd(c, rnd.Point(-1.5f, 1.5f)),
                            v3 = VectorAdd(c, rnd.Point(-1.5f, 1.5f));
        // With a single leaf the flat tree has nothing to prune, so it stands in for the plain
        // loop.
        const bool expected = flat.TriangleIntersect(v1, v2, v3);
        ASSERT_EQ(tree.TriangleIntersect(v1, v2, v3), expected) << i;
        triangleHits += expected;
    }
    // Bounds on both sides make sure that hits and misses both occur in good number among the 400
    // tries.
    EXPECT_GT(triangleHits, 40);
    EXPECT_LT(triangleHits, 360);

    int boxHits = 0;
    for (int i = 0; i < 300; ++i) {
        // Half sizes stay positive, so the negated vector is a valid minimum corner and the box is
        // centred on its own origin.
        const TAffineVector half = rnd.Point(0.05f, 0.6f);
        const TAABB box{VectorNegate(half), half};
        const TMatrix boxToTree = RandomPlacement(rnd);
        const TMatrix treeToBox = MatrixInvert(boxToTree);
        std::vector<TAffineVector> expected;
        for (const Triangle& t : mesh) {
            const Triangle local = {VectorTransform(t[0], treeToBox), VectorTransform(t[1], treeToBox),
                                    VectorTransform(t[2], treeToBox)};
            // Adds hits in mesh order and in box space, so the tree must return each triangle
            // once, ascending, and with exactly the same transformed corners.
            if (TriangleIntersectAABB(box, local[0], local[1], local[2]))
                expected.insert(expected.end(), local.begin(), local.end());
        }
        TAffineVectorList found;
        ASSERT_EQ(tree.AABBIntersect(box, boxToTree, treeToBox, &found), !expected.empty()) << i;
        EXPECT_EQ(Items(found), expected) << i;
        boxHits += !expected.empty();
    }
    EXPECT_GT(boxHits, 40);
    EXPECT_LT(boxHits, 260);
}

} // namespace
} // namespace vx
