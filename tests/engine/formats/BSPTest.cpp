// BSP mesh objects without rendering: the tree walks over hand-built trees, the building and splitting of trees,
// T-junctions, the removal of empty nodes, and the cluster-visibility table.
#include "engine/formats/GLBSP.h"

#include "engine/base/VectorGeometry.h"
#include "engine/formats/FormatsTesting.h"
#include "rtl/System.h"
#include "support/ErrorText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace vx {
namespace {

using testing::HasSubstr;

// A mesh object whose nodes are added one by one; vertices are added by position.
class TTree {
public:
    // Nodes are numbered in the order of the calls, starting at 0, and the child arguments are
    // such numbers. Index 0 stands for no child, as the root is nobody's child, so the defaults
    // make a leaf with the zero plane.
    TFGBSPNode* Node(const THmgPlane& plane = {0, 0, 0, 0}, int positive = 0, int negative = 0)
    {
        TFGBSPNode* node = TFGBSPNode::CreateOwned(mesh.FaceGroups());
        node->SetSplitPlane(plane);
        node->SetPositiveSubNodeIndex(positive);
        node->SetNegativeSubNodeIndex(negative);
        return node;
    }
    int Vertex(float x, float y, float z) { return mesh.Vertices()->Add(x, y, z); }
    // A triangle of three new vertices added to node.
    void Triangle(TFGBSPNode* node, const TAffineVector& a, const TAffineVector& b, const TAffineVector& c)
    {
        // Each corner becomes a new vertex even where the position is already in the list, so the
        // indices run on by one: the first triangle of a fresh tree is 0, 1, 2. The tests that
        // spell out indices rely on this.
        for (const TAffineVector& v : {a, b, c})
            node->Add(mesh.Vertices()->Add(v));
    }
    // The cast is unchecked and holds only while nothing but BSP nodes gets into the list.
    TFGBSPNode* At(int index) const { return static_cast<TFGBSPNode*>(mesh.FaceGroups()->Items(index)); }
    int IndexOf(const TFaceGroup* group) const { return mesh.FaceGroups()->IndexOf(const_cast<TFaceGroup*>(group)); }

    // The indices of the groups a walk of the root collects.
    std::vector<int> Collect(void (TFGBSPNode::*walk)(TBSPRenderContextInfo&), const TVector& camera)
    {
        // The walk writes through info.faceGroups, so the vector must outlive the call. The walk
        // starts at node 0, which has to exist. The collected pointers are turned into indices so
        // that a case can state its order in plain numbers.
        std::vector<TFaceGroup*> groups;
        TBSPRenderContextInfo info;
        info.cameraLocal = camera;
        info.faceGroups = &groups;
        (At(0)->*walk)(info);
        std::vector<int> order;
        for (TFaceGroup* group : groups)
            order.push_back(IndexOf(group));
        return order;
    }

    TBSPMeshObject mesh;
};

const THmgPlane cPlaneX{1, 0, 0, 0}; // the value at a point is its x

// Root 0 splitting at x = 0 with a positive child 1 and a negative child 2; all three hold a triangle.
void ThreeNodes(TTree& tree)
{
    // The children are named before they exist, which works because the next two calls create
    // nodes 1 and 2 in that order.
    TFGBSPNode* root = tree.Node(cPlaneX, 1, 2);
    TFGBSPNode* positive = tree.Node();
    TFGBSPNode* negative = tree.Node();
    // The root's triangle lies in its own plane, while those of the children stay at least 1 away
    // from it, so none of them crosses the split.
    tree.Triangle(root, {0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    tree.Triangle(positive, {1, 0, 0}, {2, 0, 0}, {1, 1, 0});
    tree.Triangle(negative, {-1, 0, 0}, {-2, 0, 0}, {-1, 1, 0});
}

TEST(BSPWalks, CollectOrdersFollowTheSortModeAndTheCameraSide)
{
    TTree tree;
    ThreeNodes(tree);
    const TVector front{1, 0, 0, 1}, back{-1, 0, 0, 1}, onPlane{0, 5, 0, 1};
    const struct {
        const char* Name;
        void (TFGBSPNode::*Walk)(TBSPRenderContextInfo&);
        TVector Camera;
        // Node indices in the expected order. Back to front begins on the side away from the
        // camera: at x = 1 the plane value is 1, so negative child 2 comes first, then the root,
        // then child 1. A camera on the plane, value 0, counts as in front.
        std::vector<int> Order;
    } cases[] = {
        {"no sort", &TFGBSPNode::CollectNoSort, back, {1, 0, 2}},
        {"back to front, camera in front", &TFGBSPNode::CollectBackToFront, front, {2, 0, 1}},
        {"back to front, camera behind", &TFGBSPNode::CollectBackToFront, back, {1, 0, 2}},
        {"back to front, camera on the plane", &TFGBSPNode::CollectBackToFront, onPlane, {2, 0, 1}},
        {"front to back, camera in front", &TFGBSPNode::CollectFrontToBack, front, {1, 0, 2}},
        {"front to back, camera behind", &TFGBSPNode::CollectFrontToBack, back, {2, 0, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tree.Collect(c.Walk, c.Camera), c.Order) << c.Name;
}

TEST(BSPWalks, ARootWithoutChildrenIsCollectedAloneAndNodesWithoutIndicesAreLeftOut)
{
    TTree tree;
    TFGBSPNode* root = tree.Node(cPlaneX);
    tree.Triangle(root, {0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    for (auto walk : {&TFGBSPNode::CollectNoSort, &TFGBSPNode::CollectBackToFront, &TFGBSPNode::CollectFrontToBack})
        EXPECT_EQ(tree.Collect(walk, {1, 0, 0, 1}), std::vector<int>{0});

    TTree empty;
    ThreeNodes(empty);
    // An emptied root drops out of the result, yet its children are still reached through it.
    empty.At(0)->VertexIndices()->Clear();
    EXPECT_EQ(empty.Collect(&TFGBSPNode::CollectNoSort, {}), (std::vector<int>{1, 2}));
}

TEST(BSPWalks, FindNodeByPointDescendsToTheNodeThatHoldsPolygons)
{
    TTree tree;
    EXPECT_EQ(tree.mesh.FindNodeByPoint({0, 0, 0, 1}), nullptr);
    ThreeNodes(tree);
    // Without indices the root cannot be the answer, so the search has to go on into a child.
    tree.At(0)->VertexIndices()->Clear();
    EXPECT_EQ(tree.mesh.FindNodeByPoint({3, 0, 0, 1}), tree.At(1));
    EXPECT_EQ(tree.mesh.FindNodeByPoint({0, 0, 0, 1}), tree.At(1)); // on the plane: positive
    EXPECT_EQ(tree.mesh.FindNodeByPoint({-3, 0, 0, 1}), tree.At(2));
    tree.At(0)->SetNegativeSubNodeIndex(0);
    EXPECT_EQ(tree.mesh.FindNodeByPoint({-3, 0, 0, 1}), nullptr);
    // The list holds three nodes, so 7 must end the search with null, just as the missing child 0
    // does above.
    tree.At(0)->SetNegativeSubNodeIndex(7); // past the list
    EXPECT_EQ(tree.mesh.FindNodeByPoint({-3, 0, 0, 1}), nullptr);
}

TEST(BSPWalks, IsCulledNeedsEverySphereWhollyOnOneSide)
{
    TTree tree;
    ThreeNodes(tree);
    TBSPRenderContextInfo info;
    // Both start as true so that the false values below prove they were written; without spheres
    // neither side may be culled.
    bool positive = true, negative = true;
    tree.At(0)->IsCulled(info, positive, negative);
    EXPECT_FALSE(positive);
    EXPECT_FALSE(negative);
    const struct {
        float X1, X2;
        bool Positive, Negative;
    } cases[] = {{-2, -3, true, false}, {2, 3, false, true}, {-2, 3, false, false}, {-0.25f, -3, false, false}};
    for (const auto& c : cases) {
        // A true flag means that no sphere reaches that side. With radius 0.5, spheres at -2 and
        // -3 end at -1.5 and -2.5, so the positive side is culled. The one at -0.25 reaches 0.25
        // and keeps both sides.
        info.cullingSpheres = {{{c.X1, 0, 0, 1}, 0.5f}, {{c.X2, 0, 0, 1}, 0.5f}};
        tree.At(0)->IsCulled(info, positive, negative);
        EXPECT_EQ(positive, c.Positive) << c.X1 << " " << c.X2;
        EXPECT_EQ(negative, c.Negative) << c.X1 << " " << c.X2;
    }
}

TEST(BSPWalks, AverageDepthIsTheMeanLeafDepth)
{
    TTree tree;
    EXPECT_EQ(tree.mesh.AverageDepth(), 1.0f);
    ThreeNodes(tree);
    EXPECT_EQ(tree.mesh.AverageDepth(), 2.0f);
    // The new node 3 hangs below node 1, so the leaves are node 3 at depth 3 and node 2 at depth
    // 2: (3 + 2) / 2 = 2.5. The root itself counts as depth 1.
    tree.At(1)->SetPositiveSubNodeIndex(tree.IndexOf(tree.Node()));
    EXPECT_EQ(tree.mesh.AverageDepth(), 2.5f);
}

TEST(BSPWalks, ChildIndicesFormingACycleEndEveryWalk)
{
    TTree tree;
    ThreeNodes(tree);
    // Nodes 1 and 2 now point at each other and node 2 also at itself. The walks must still
    // collect each group once, in the same order as without the extra links.
    tree.At(1)->SetPositiveSubNodeIndex(2);
    tree.At(2)->SetNegativeSubNodeIndex(1);
    tree.At(2)->SetPositiveSubNodeIndex(2);
    EXPECT_EQ(tree.Collect(&TFGBSPNode::CollectNoSort, {}), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(tree.Collect(&TFGBSPNode::CollectBackToFront, {1, 0, 0, 1}), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(tree.mesh.AverageDepth(), 2.0f);
    // With no polygons anywhere the search has nothing to stop at: it goes from 0 to 1 to 2, where
    // the zero plane gives 0, counts as positive and leads back to 2. It must give up with null.
    for (int i = 0; i < 3; ++i)
        tree.At(i)->VertexIndices()->Clear();
    EXPECT_EQ(tree.mesh.FindNodeByPoint({1, 0, 0, 1}), nullptr);
}

// ---- Building ----

TEST(BSPBuilding, EvaluateSplitPlaneCountsEachSignPattern)
{
    // The flags of the three corners, first corner worth 4: positive when x > 0 (0 counts as negative).
    const int split[8] = {0, 1, 1, 1, 1, 1, 1, 0};
    // The counts are of pieces after a cut, not of triangles. Pattern 3 has two positive corners,
    // so the cut leaves 2 positive pieces and 1 negative one; patterns 0 and 7 stay whole and
    // count once.
    const int positives[8] = {0, 1, 1, 2, 1, 2, 2, 1};
    const int negatives[8] = {1, 2, 2, 1, 2, 1, 1, 0};
    for (int pattern = 0; pattern < 8; ++pattern) {
        TTree tree;
        TFGBSPNode* node = tree.Node();
        // A corner whose bit is clear lies at -1, except the last, which lies at 0. Pattern 4 thus
        // has x = 1, -1, 0 and also checks that a corner on the plane counts as negative.
        auto x = [pattern](int bit) { return (pattern >> bit) & 1 ? 1.0f : (bit == 0 ? 0.0f : -1.0f); };
        tree.Triangle(node, {x(2), 0, 0}, {x(1), 1, 0}, {x(0), 0, 1});
        // The starting values differ from zero because the method adds to its arguments and must
        // not overwrite them.
        int s = 10, p = 20, n = 30; // added to
        node->EvaluateSplitPlane(cPlaneX, s, p, n);
        EXPECT_EQ(s, 10 + split[pattern]) << pattern;
        EXPECT_EQ(p, 20 + positives[pattern]) << pattern;
        EXPECT_EQ(n, 30 + negatives[pattern]) << pattern;
    }
}

TEST(BSPBuilding, EvaluateSplitPlaneWalksStripsAndFansByOne)
{
    TTree tree;
    TFGBSPNode* node = tree.Node();
    // The points lie on the parabola y = x * x, so no three are in line and neither mode forms a
    // degenerate triangle.
    for (float x : {-1.0f, 1.0f, 2.0f, 3.0f})
        node->Add(tree.Vertex(x, x * x, 0));
    for (TFaceGroupMeshMode mode : {fgmmTriangleStrip, fgmmTriangleFan}) {
        node->SetMode(mode);
        int s = 0, p = 0, n = 0;
        node->EvaluateSplitPlane(cPlaneX, s, p, n);
        // Strip (-1, 1, 2) and (1, 2, 3); fan (-1, 1, 2) and (-1, 2, 3).
        EXPECT_EQ(s, mode == fgmmTriangleStrip ? 1 : 2) << mode;
    }
}

TEST(BSPBuilding, FindSplitPlaneGivesTheZeroPlaneWithoutTrianglesAndATrianglesPlaneWithThem)
{
    TTree tree;
    TFGBSPNode* node = tree.Node();
    EXPECT_EQ(node->FindSplitPlane(), (THmgPlane{0, 0, 0, 0}));
    tree.Triangle(node, {0, 0, 2}, {1, 0, 2}, {0, 1, 2});
    // The normal may point either way, hence the absolute value; the point (5, 7, 2) lies in the
    // triangle's plane z = 2 but outside the triangle.
    const THmgPlane plane = node->FindSplitPlane();
    EXPECT_EQ(PlaneEvaluatePoint(plane, TAffineVector{5, 7, 2}), 0.0f);
    EXPECT_EQ(std::fabs(plane[2]), 1.0f);
    // A fan's triangles are (0, k, k + 1): never the degenerate (0, 0, 1).
    TTree fan;
    TFGBSPNode* fanNode = fan.Node();
    fanNode->SetMode(fgmmTriangleFan);
    for (const TAffineVector& v : {TAffineVector{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
        fanNode->Add(fan.mesh.Vertices()->Add(v));
    // The triangle is picked at random, so one call could miss a bad choice. All four corners lie
    // in z = 0, so each real triangle of the fan gives a normal of 0, 0, 1 or its opposite.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(std::fabs(fanNode->FindSplitPlane()[2]), 1.0f);
}

// The signed area normal's z of triangle t of a node.
float NormalZ(const TTree& tree, const TFGBSPNode* node, int t)
{
    // The result is the z of the cross product (b - a) x (c - a), twice the signed area seen along
    // z. It expects a plain triangle list, three indices per triangle, and its sign tells the
    // winding.
    const TIntegerList& I = *node->VertexIndices();
    const TAffineVectorList& v = *tree.mesh.Vertices();
    const TAffineVector a = v[I[3 * t]], b = v[I[3 * t + 1]], c = v[I[3 * t + 2]];
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

TEST(BSPBuilding, PerformSplitKeepsTrianglesInThePlaneAndCutsTheOthers)
{
    {
        TTree tree;
        TFGBSPNode* node = tree.Node();
        // All corners have x = 0, so there is nothing to part: the node keeps its indices, gets no
        // children and only stores the plane.
        tree.Triangle(node, {0, 0, 0}, {0, 1, 0}, {0, 0, 1});
        node->PerformSplit(cPlaneX);
        EXPECT_EQ(tree.mesh.FaceGroups()->Count(), 1);
        EXPECT_EQ(node->VertexIndices()->Count(), 3);
        EXPECT_EQ(node->SplitPlane(), cPlaneX);
    }
    {
        // Through the vertex on the plane: the opposite edge is cut at its middle.
        TTree tree;
        TFGBSPNode* node = tree.Node();
        tree.Triangle(node, {0, 1, 0}, {1, -1, 0}, {-1, -1, 0});
        node->PerformSplit(cPlaneX);
        ASSERT_EQ(tree.mesh.FaceGroups()->Count(), 3);
        EXPECT_EQ(node->VertexIndices()->Count(), 0);
        EXPECT_EQ(node->PositiveSubNodeIndex(), 1);
        EXPECT_EQ(node->NegativeSubNodeIndex(), 2);
        ASSERT_EQ(tree.mesh.Vertices()->Count(), 4);
        EXPECT_EQ(tree.mesh.Vertices()->Items(3), (TAffineVector{0, -1, 0}));
        EXPECT_EQ(Ints(tree.At(1)->VertexIndices()), (std::vector<int>{0, 1, 3}));
        EXPECT_EQ(Ints(tree.At(2)->VertexIndices()), (std::vector<int>{0, 3, 2}));
    }
}

TEST(BSPBuilding, PerformSplitAroundALoneVertexMakesThreePiecesWithInterpolatedAttributes)
{
    TTree tree;
    TFGBSPNode* node = tree.Node();
    tree.Triangle(node, {-1, 0, 0}, {1, 1, 0}, {1, -1, 0});
    for (float u : {0.0f, 1.0f, 1.0f})
        tree.mesh.TexCoords()->Add(u, 0.0f, 0.0f);
    for (const TAffineVector& n : {TAffineVector{0, 0, 1}, {0, 1, 0}, {0, 1, 0}})
        tree.mesh.Normals()->Add(n);
    // Taken before the split, because PerformSplit empties the node's index list. Here it is 2 *
    // -1 - 1 * 2 = -4, and each piece must have the same sign, or its winding was turned over.
    const float originalZ = NormalZ(tree, node, 0);
    node->PerformSplit(cPlaneX);
    ASSERT_EQ(tree.mesh.FaceGroups()->Count(), 3);
    TFGBSPNode* positive = tree.At(1);
    TFGBSPNode* negative = tree.At(2);
    ASSERT_EQ(positive->VertexIndices()->Count(), 6);
    ASSERT_EQ(negative->VertexIndices()->Count(), 3);
    // The crossings are the middles of the lone vertex's edges, weights 1/2 each.
    ASSERT_EQ(tree.mesh.Vertices()->Count(), 5);
    EXPECT_EQ(tree.mesh.Vertices()->Items(3), (TAffineVector{0, 0.5f, 0}));
    EXPECT_EQ(tree.mesh.Vertices()->Items(4), (TAffineVector{0, -0.5f, 0}));
    EXPECT_EQ(tree.mesh.TexCoords()->Items(3)[0], 0.5f);
    // The mean of (0, 1, 0) and (0, 0, 1) is stored as it is, without being scaled back to length
    // 1.
    EXPECT_EQ(tree.mesh.Normals()->Items(4), (TAffineVector{0, 0.5f, 0.5f}));
    EXPECT_EQ(Ints(negative->VertexIndices()), (std::vector<int>{0, 3, 4}));
    // The two corners on the positive side and the two crossings form a quad, written as the
    // triangles (3, 1, 2) and (3, 2, 4).
    EXPECT_EQ(Ints(positive->VertexIndices()), (std::vector<int>{3, 1, 2, 3, 2, 4}));
    for (auto [piece, t] : {std::pair{negative, 0}, {positive, 0}, {positive, 1}})
        EXPECT_GT(NormalZ(tree, piece, t) * originalZ, 0) << tree.IndexOf(piece) << " " << t;
}

TEST(BSPBuilding, AnEmptyPositiveChildIsFreedAndTheNegativeTakesItsPlace)
{
    TTree tree;
    TFGBSPNode* node = tree.Node();
    tree.Triangle(node, {-1, 0, 0}, {-2, 1, 0}, {-1, -1, 0});
    node->PerformSplit(cPlaneX);
    ASSERT_EQ(tree.mesh.FaceGroups()->Count(), 2);
    EXPECT_EQ(node->PositiveSubNodeIndex(), 0);
    EXPECT_EQ(node->NegativeSubNodeIndex(), 1);
    EXPECT_EQ(tree.At(1)->VertexIndices()->Count(), 3);
    // A node that has been split already cannot be split again.
    EXPECT_THAT(ErrorOf([&] { node->PerformSplit(cPlaneX); }), HasSubstr("Assertion failure"));
}

// n triangles of side about 1 scattered in a cube of side 20, from a generator of the test's own.
void ScatteredTriangles(TTree& tree, TFGBSPNode* node, int n)
{
    uint32_t state = 12345;
    auto next = [&state] {
        // The unsigned product wraps at 2^32, which is part of the generator. The upper 24 bits
        // fit a float exactly, so the result is at least 0 and below 1.
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < n; ++i) {
        const TAffineVector a{20 * next() - 10, 20 * next() - 10, 20 * next() - 10};
        tree.Triangle(node, a, {a[0] + next(), a[1] + next(), a[2]}, {a[0], a[1] + next(), a[2] + next()});
    }
}

// The tree as text: per node its children and its indices.
std::string Dump(const TTree& tree)
{
    std::string text;
    for (int i = 0; i < tree.mesh.FaceGroups()->Count(); ++i) {
        const TFGBSPNode* node = tree.At(i);
        text += std::to_string(node->PositiveSubNodeIndex()) + "/" + std::to_string(node->NegativeSubNodeIndex()) + ":";
        for (int v : Ints(node->VertexIndices()))
            text += " " + std::to_string(v);
        text += "\n";
    }
    // The vertex count is added because a cut also creates vertices, and two runs must agree on
    // those as well.
    return text + std::to_string(tree.mesh.Vertices()->Count());
}

TEST(BSPBuilding, SplittingAThousandTrianglesIsReproducibleAndLeavesHoldAtMostTheLimit)
{
    std::string dumps[2];
    for (std::string& dump : dumps) {
        TTree tree;
        TFGBSPNode* root = tree.Node();
        ScatteredTriangles(tree, root, 1000);
        // The planes are chosen with the global random generator, so it is set again before each
        // build; otherwise the second run would go on from where the first stopped.
        RandSeed = 2024;
        // The limit of 10 triangles gives the 30 indices checked for each leaf below.
        root->PerformSplit(root->FindSplitPlane(), 10);
        dump = Dump(tree);
        int leaves = 0, triangles = 0;
        for (int i = 0; i < tree.mesh.FaceGroups()->Count(); ++i) {
            const TFGBSPNode* node = tree.At(i);
            // Inner nodes are counted too, as they keep the triangles that lie in their plane.
            // Cuts add pieces, so the sum may exceed 1000 but not fall below it.
            triangles += node->VertexIndices()->Count() / 3;
            if (node->PositiveSubNodeIndex() == 0 && node->NegativeSubNodeIndex() == 0) {
                ++leaves;
                EXPECT_LE(node->VertexIndices()->Count(), 30) << i;
            }
        }
        EXPECT_GE(leaves, 100);
        EXPECT_GE(triangles, 1000);
        // A binary tree with 100 leaves has a mean leaf depth of at least log2(100) + 1, about
        // 7.6, when the root is depth 1.
        EXPECT_GT(tree.mesh.AverageDepth(), 7.0f);
    }
    EXPECT_EQ(dumps[0], dumps[1]);
}

TEST(BSPBuilding, FixTJunctionsSplitsAtAVertexInsideAnEdge)
{
    TTree tree;
    TFGBSPNode* node = tree.Node();
    tree.Triangle(node, {0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    const int onEdge = tree.Vertex(1, 0, 0);     // inside edge (0, 1)
    const int onDiagonal = tree.Vertex(1, 1, 0); // inside edge (1, 2)
    const int outside = tree.Vertex(3, 0, 0);    // on the edge's line, past its end
    TIntegerList candidates;
    // The vertex outside the triangle comes first, so it must be passed over without ending the
    // search.
    candidates.Add(outside, onEdge, onDiagonal);
    node->FixTJunctions(&candidates);
    // (0, 1, 2) cut at 3 gives (0, 3, 2) and (3, 1, 2); (3, 1, 2) is then cut at 4 on its edge (1, 2).
    EXPECT_EQ(Ints(node->VertexIndices()), (std::vector<int>{0, 3, 2, 3, 1, 4, 3, 4, 2}));
    // The candidates themselves became corners, so no vertex is added to the six.
    EXPECT_EQ(tree.mesh.Vertices()->Count(), 6);
}

TEST(BSPBuilding, FixTJunctionsAddsAVertexWhereTheCandidatesNormalDiffers)
{
    TTree tree;
    TFGBSPNode* node = tree.Node();
    tree.Triangle(node, {0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    const int candidate = tree.Vertex(1, 0, 0);
    for (int i = 0; i < 3; ++i)
        tree.mesh.Normals()->Add(0.0f, 0.0f, 1.0f);
    // The edge from 0 to 1 has the normal (0, 0, 1) at its middle, the candidate (1, 0, 0). Using
    // the candidate would change the shading, so vertex 4 is made at the same place with the
    // edge's normal.
    tree.mesh.Normals()->Add(1.0f, 0.0f, 0.0f);
    TIntegerList candidates;
    candidates.Add(candidate);
    node->FixTJunctions(&candidates);
    ASSERT_EQ(tree.mesh.Vertices()->Count(), 5);
    EXPECT_EQ(tree.mesh.Vertices()->Items(4), (TAffineVector{1, 0, 0}));
    EXPECT_EQ(tree.mesh.Normals()->Items(4), (TAffineVector{0, 0, 1}));
    EXPECT_EQ(Ints(node->VertexIndices()), (std::vector<int>{0, 4, 2, 4, 1, 2}));
    node->SetMode(fgmmTriangleFan);
    EXPECT_THAT(ErrorOf([&] { node->FixTJunctions(&candidates); }), HasSubstr("triangle modes only"));
}

TEST(BSPBuilding, CleanupUnusedNodesKeepsThePathToTheOnlyFullLeafAndRenumbers)
{
    TTree tree;
    tree.Node(cPlaneX, 1, 2);
    tree.Node(cPlaneX, 3, 4);
    tree.Node({0, 1, 0, 0}, 5, 6);
    for (int i = 3; i < 7; ++i)
        tree.Node();
    TFGBSPNode* leaf = tree.At(5);
    tree.Triangle(leaf, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    tree.mesh.CleanupUnusedNodes();
    // Left are the root, old node 2 and old node 5, now numbered 0, 1 and 2. The links to removed
    // nodes become 0, so a point on such a side finds nothing.
    ASSERT_EQ(tree.mesh.FaceGroups()->Count(), 3);
    EXPECT_EQ(tree.At(0)->PositiveSubNodeIndex(), 0);
    EXPECT_EQ(tree.At(0)->NegativeSubNodeIndex(), 1);
    EXPECT_EQ(tree.At(1)->PositiveSubNodeIndex(), 2);
    EXPECT_EQ(tree.At(1)->NegativeSubNodeIndex(), 0);
    EXPECT_EQ(tree.At(2), leaf);
    EXPECT_EQ(tree.mesh.FindNodeByPoint({1, 0, 0, 1}), nullptr);
    EXPECT_EQ(tree.mesh.FindNodeByPoint({-1, 1, 0, 1}), leaf);
}

// ---- Cluster visibility ----

TEST(BSPClusterVisibility, RowsHoldCountDiv8Plus2BytesAndAResizeKeepsTheBytes)
{
    TBSPClusterVisibility visibility;
    visibility.SetCount(9);
    // A row takes 9 / 8 + 2 = 3 bytes and there are 9 rows, so 27.
    EXPECT_EQ(visibility.Data().size(), 27u);
    visibility.SetVisibility(0, 0, true);
    visibility.SetVisibility(1, 8, true); // byte 3 + 1, bit 0
    EXPECT_EQ(visibility.Data()[4], 1);
    EXPECT_TRUE(visibility.Visibility(1, 8));
    EXPECT_FALSE(visibility.Visibility(1, 7));
    visibility.SetVisibility(1, 8, false);
    EXPECT_FALSE(visibility.Visibility(1, 8));
    visibility.SetVisibility(1, 8, true);
    // Rows of 4 bytes: the old byte 4 is now the first of row 1.
    visibility.SetCount(16);
    // A row now takes 16 / 8 + 2 = 4 bytes, times 16 rows. The bytes are not moved to their new
    // rows, so the bit set for (1, 8) is read as (1, 0).
    EXPECT_EQ(visibility.Data().size(), 64u);
    EXPECT_TRUE(visibility.Visibility(0, 0));
    EXPECT_TRUE(visibility.Visibility(1, 0));
    visibility.SetCount(0);
    EXPECT_TRUE(visibility.Data().empty());
}

TEST(BSPClusterVisibility, IndicesOutsideTheTableAndShortDataRaise)
{
    TBSPClusterVisibility visibility;
    visibility.SetCount(3);
    for (auto [src, dst] : {std::pair{3, 0}, {0, 3}, {-1, 0}, {0, -1}})
        EXPECT_THAT(ErrorOf([&] { visibility.Visibility(src, dst); }), HasSubstr("Node index out of bounds!"))
            << src << " " << dst;
    EXPECT_THAT(ErrorOf([&] { visibility.SetVisibility(3, 0, true); }), HasSubstr("Node index out of bounds!"));
    const std::vector<uint8_t> bytes(8, 0xff);
    // Three clusters need 3 rows of 3 / 8 + 2 = 2 bytes. The refused call must leave the old count
    // in place.
    EXPECT_EQ(ErrorOf([&] { visibility.SetData(std::span(bytes).first(5), 3); }),
              "Cluster visibility: 5 bytes for 3 clusters, 6 needed");
    EXPECT_EQ(visibility.Count(), 3);
    visibility.SetData(std::span(bytes).first(6), 3);
    EXPECT_TRUE(visibility.Visibility(2, 2));
    EXPECT_EQ(ErrorOf([&] { visibility.SetCount(-1); }), "Cluster visibility: negative cluster count -1");
    // The table would take about 2^31 rows of 2^28 bytes, so the size has to be worked out in more
    // than 32 bits to be refused.
    EXPECT_THAT(ErrorOf([&] { visibility.SetCount(INT32_MAX); }), HasSubstr("clusters make a table of"));
}

} // namespace
} // namespace vx
