// ROAM patches without GL: the variance trees, the node store's growth, the links after any sequence of splits
// across connected patches, the edge matching against full-resolution neighbours and the two emissions.
#include "engine/terrain/GLROAMPatch.h"

#include "TerrainSources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace vx {
namespace {

using test::TFunctionSource;

// Patches over tiles of one source, each tile held for the test's length.
class ROAMPatches : public testing::Test {
protected:
    // Members are initialised in declaration order, so owner has to stay declared above source,
    // whose constructor is handed its address.
    ROAMPatches() : owner(nullptr), source(new TFunctionSource(&owner)) {}
    ~ROAMPatches() override
    {
        // Member destructors run after this body, which would drop the patches after their tiles
        // had been released. Clearing them here lets each patch go while the tile it was given is
        // still held.
        patches.clear();
        for (THeightData* tile : tiles)
            tile->Release();
        // The triangle store is reached through free functions and outlives the fixture, so it is
        // emptied for whichever test comes next.
        ResetTriangleStore(0);
    }

    // Makes a patch over samples x samples heights with its corner at sample (x, y). It spans
    // samples - 1 cells, so neighbours are placed that far apart and share a row of samples: 17
    // samples at y = 0 meet a patch at y = 16. Set source->height before the call, because the
    // variances are computed here. The returned pointer stays good as more patches are added,
    // since the vector moves the unique_ptrs and not the patches.
    TGLROAMPatch* Patch(int32_t x, int32_t y, int32_t samples, int32_t variance = 1)
    {
        THeightData* tile = source->GetData(x, y, samples, hdtSmallInt);
        // Paired with the Release in the destructor: one use for each entry in tiles.
        tile->RegisterUse();
        tiles.push_back(tile);
        patches.push_back(std::make_unique<TGLROAMPatch>());
        TGLROAMPatch* patch = patches.back().get();
        patch->SetHeightData(tile);
        patch->ComputeVariance(variance);
        return patch;
    }

    TComponent owner;
    TFunctionSource* source;
    std::vector<THeightData*> tiles;
    std::vector<std::unique_ptr<TGLROAMPatch>> patches;
};

// The three lists that an emission appends to. TrianglesAlong reads the indices as separate
// triples, which suits BuildROAMGeometry but not the running strip of BuildFullGrid.
struct TEmitted {
    TAffineVectorList vertices;
    TIntegerList indices;
    TTexPointList texCoords;

    // Triangles with two corners on the edge: the vertex coordinate c (0 for x, 1 for y) equals v.
    int TrianglesAlong(int c, float v) const
    {
        int n = 0;
        for (int i = 0; i < indices.Count(); i += 3) {
            int on = 0;
            // Exact float comparison is good enough here: the coordinates compared are small whole
            // numbers, which a float holds without rounding.
            for (int k = 0; k < 3; ++k)
                on += vertices[indices.Items(i + k)][c] == v ? 1 : 0;
            n += on >= 2 ? 1 : 0;
        }
        return n;
    }
};

TEST_F(ROAMPatches, VarianceTreesScaleByLevelAndATileOfSeventeenSamplesHasDepth256)
{
    // One bump of height 1 in the middle: the root's midpoint error is 256 (lattice units), scaled at shift -5 by
    // a right shift of 2; the second level's largest error below it is 128, shifted right by 3.
    source->height = [](int32_t x, int32_t y) { return int16_t((x == 8 || x == 40) && y == 8 ? 1 : 0); };
    TGLROAMPatch* patch = Patch(0, 0, 17);
    EXPECT_EQ(patch->PatchSize(), 16);
    EXPECT_EQ(patch->MaxDepth(), 256);
    // An ASSERT, because nodes 1 to 3 are read below. The depth counts the unused slot 0 as well,
    // so it has to be at least 4.
    ASSERT_GT(patch->VarianceDepthA(), 3);
    // 256 >> 2 = 64 at the root, and 128 >> 3 = 16 for its two children, nodes 2 and 3.
    EXPECT_EQ(patch->VarianceA()[1], 64u);
    EXPECT_EQ(patch->VarianceB()[1], 64u);
    EXPECT_EQ(patch->VarianceA()[2], 16u);
    EXPECT_EQ(patch->VarianceA()[3], 16u);
    // A coarser allowance scales every error down before the shift: precision 4 gives a quarter.
    EXPECT_EQ(Patch(32, 0, 17, 4)->VarianceA()[1], 16u);
    // The depth is the square of the cell count along a side: 3 samples give 2 * 2 = 4, 33 samples
    // give 32 * 32 = 1024.
    for (const auto& [samples, depth] : std::vector<std::pair<int32_t, int32_t>>{{3, 4}, {5, 16}, {9, 64}, {33, 1024}})
        EXPECT_EQ(Patch(100, 0, samples)->MaxDepth(), depth) << samples;
}

TEST_F(ROAMPatches, AFlatTileNeverSplitsAndEmitsTwoTrianglesFromItsCorners)
{
    source->height = [](int32_t, int32_t) { return int16_t{300}; };
    TGLROAMPatch* patch = Patch(0, 0, 17);
    for (uint32_t v : patch->VarianceA())
        EXPECT_EQ(v, 0u);
    for (uint32_t v : patch->VarianceB())
        EXPECT_EQ(v, 0u);
    // Slot 0 and the root are what remains of a tree whose errors are all zero.
    EXPECT_EQ(patch->VarianceDepthA(), 2) << "trimmed after node 1";
    ResetTriangleStore(16);
    patch->ResetTessellation();
    patch->SetObserverPosition(TAffineVector{8, 8, 0});
    EXPECT_TRUE(patch->Tesselate());
    // Just the two roots that ResetTessellation took from the store.
    EXPECT_EQ(TriangleStoreCount(), 2);
    TEmitted e;
    patch->BuildROAMGeometry(&e.vertices, &e.indices, &e.texCoords);
    ASSERT_EQ(e.vertices.Count(), 4);
    // Corners (0, 0), (16, 0), (0, 16), (16, 16); A is first end, apex, second end; then B.
    EXPECT_EQ(e.vertices[1][0], 16);
    EXPECT_EQ(e.vertices[2][1], 16);
    EXPECT_EQ(e.vertices[3][2], 300);
    EXPECT_EQ(e.texCoords[3].S, 16);
    // A is (0, 16), (0, 0), (16, 0) and B is (16, 0), (16, 16), (0, 16), so both wind the same way
    // round.
    const std::vector<int32_t> expected{2, 0, 1, 1, 3, 2};
    ASSERT_EQ(e.indices.Count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(e.indices.Items(i), expected[static_cast<size_t>(i)]);
}

// Every node's corners in grid lattice units: first end, second end, apex.
struct TCorners {
    std::pair<int, int> e1, e2, a;
};

// Walks a node's subtree and works out corners from the split rule alone, as the nodes themselves
// are read just for their links. Both children get the hypotenuse's midpoint as apex and keep the
// parent's winding. With ends (0, 8), (8, 0) and apex (0, 0), the midpoint is (4, 4); the left
// child has ends (0, 0), (0, 8) and the right one (8, 0), (0, 0).
void Collect(int32_t t, TCorners c, std::map<int32_t, TCorners>& out)
{
    // Split nodes are recorded along with the leaves, so callers have to check leftChild
    // themselves.
    out[t] = c;
    const TROAMTriangleNode& n = TriangleStoreNode(t);
    if (n.leftChild == cNoROAMNode)
        return;
    const std::pair<int, int> m{(c.e1.first + c.e2.first) / 2, (c.e1.second + c.e2.second) / 2};
    Collect(n.leftChild, {c.a, c.e1, m}, out);
    Collect(n.rightChild, {c.e2, c.a, m}, out);
}

// Returns a set because two triangles that share an edge may name its ends in opposite order.
std::set<std::pair<int, int>> Edge(const TCorners& c, int link)
{
    // 0 base (the hypotenuse), 1 left (apex to first end), 2 right (apex to second end).
    if (link == 0)
        return {c.e1, c.e2};
    return link == 1 ? std::set<std::pair<int, int>>{c.a, c.e1} : std::set<std::pair<int, int>>{c.a, c.e2};
}

// Every leaf's neighbours are leaves that link back across the very same edge; only the grid's outer edges have no
// neighbour, so the mesh has no crack.
::testing::AssertionResult LinksHold(const std::vector<TGLROAMPatch*>& grid, int side, int p)
{
    std::map<int32_t, TCorners> corners;
    for (int gy = 0; gy < side; ++gy)
        for (int gx = 0; gx < side; ++gx) {
            TGLROAMPatch* patch = grid[static_cast<size_t>(gy * side + gx)];
            // Corners are offset by the patch's place in the grid, so that an edge shared by two
            // patches has the same coordinates from either side.
            const int x0 = gx * p;
            const int y0 = gy * p;
            Collect(patch->RootTriangleA(), {{x0, y0 + p}, {x0 + p, y0}, {x0, y0}}, corners);
            Collect(patch->RootTriangleB(), {{x0 + p, y0}, {x0, y0 + p}, {x0 + p, y0 + p}}, corners);
        }
    const int far = side * p;
    for (const auto& [t, c] : corners) {
        const TROAMTriangleNode& n = TriangleStoreNode(t);
        if (n.leftChild != cNoROAMNode)
            continue;
        const int32_t links[3] = {n.base, n.left, n.right};
        for (int k = 0; k < 3; ++k) {
            const std::set<std::pair<int, int>> edge = Edge(c, k);
            if (links[k] == cNoROAMNode) {
                // The set is ordered and holds two distinct points, so its first and last elements
                // are the edge's two ends. The edge is outer when both lie on the same border line
                // of the grid.
                const auto [a, b] = std::pair(*edge.begin(), *edge.rbegin());
                const bool outer = (a.first == b.first && (a.first == 0 || a.first == far)) ||
                                   (a.second == b.second && (a.second == 0 || a.second == far));
                if (!outer)
                    return ::testing::AssertionFailure() << "leaf " << t << " has no neighbour on an inner edge";
                continue;
            }
            const int32_t other = links[k];
            const TROAMTriangleNode& o = TriangleStoreNode(other);
            if (o.leftChild != cNoROAMNode)
                return ::testing::AssertionFailure() << "leaf " << t << " links to split node " << other;
            // The slot that links back need not be the same as k: a leaf's base may lie against
            // the leg of a neighbour one level coarser. The slot found tells which edge of the
            // other leaf to compare.
            const int32_t back[3] = {o.base, o.left, o.right};
            int found = -1;
            for (int j = 0; j < 3; ++j)
                if (back[j] == t)
                    found = j;
            if (found < 0)
                return ::testing::AssertionFailure() << "leaf " << other << " does not link back to " << t;
            if (Edge(corners.at(other), found) != edge)
                return ::testing::AssertionFailure() << "leaves " << t << " and " << other << " share no edge";
            if (k == 0 && found == 0 && Edge(corners.at(other), 0) != edge)
                return ::testing::AssertionFailure() << "base pair " << t << ", " << other << " is no diamond";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ROAMPatches, RandomSplitsOverAGridOfConnectedPatchesKeepEveryLinkPointingBack)
{
    constexpr int side = 3;
    constexpr int p = 8;
    for (uint32_t seed : {1u, 2u, 3u}) {
        // Nine patches need 18 root nodes, so a store of 4 has to grow even before the first
        // split.
        ResetTriangleStore(4);
        std::vector<TGLROAMPatch*> grid;
        for (int gy = 0; gy < side; ++gy)
            for (int gx = 0; gx < side; ++gx) {
                // The first seed creates the patches in row order; later seeds reuse them by that
                // same index, so seed 1 has to stay first in the list.
                TGLROAMPatch* patch =
                    seed == 1u ? Patch(gx * p, gy * p, p + 1) : patches[static_cast<size_t>(gy * side + gx)].get();
                patch->ResetTessellation();
                grid.push_back(patch);
            }
        // Connecting is a second pass because it links root nodes, which both patches must already
        // have from ResetTessellation. West and north suffice, since one call joins both sides.
        for (int gy = 0; gy < side; ++gy)
            for (int gx = 0; gx < side; ++gx) {
                TGLROAMPatch* patch = grid[static_cast<size_t>(gy * side + gx)];
                if (gx > 0)
                    patch->ConnectToTheWest(grid[static_cast<size_t>(gy * side + gx - 1)]);
                if (gy > 0)
                    patch->ConnectToTheNorth(grid[static_cast<size_t>((gy - 1) * side + gx)]);
            }
        ASSERT_TRUE(LinksHold(grid, side, p));
        std::mt19937 random(seed);
        for (int step = 0; step < 300; ++step) {
            // Any leaf of any patch whose legs are still longer than one sample.
            std::map<int32_t, TCorners> corners;
            // The corners are left without grid offsets here, because they serve just to measure
            // leg lengths. They are collected anew each step, as one split can force others
            // elsewhere.
            for (size_t i = 0; i < grid.size(); ++i) {
                Collect(grid[i]->RootTriangleA(), {{0, p}, {p, 0}, {0, 0}}, corners);
                Collect(grid[i]->RootTriangleB(), {{p, 0}, {0, p}, {p, p}}, corners);
            }
            std::vector<int32_t> leaves;
            for (const auto& [t, c] : corners) {
                // The sum is 1 for an axis-aligned leg of one sample, whose hypotenuse has no
                // lattice point at its middle. A diagonal leg (1, 1) gives 2 and can still split,
                // its hypotenuse being two samples long.
                const int legX = std::abs(c.a.first - c.e1.first) + std::abs(c.a.second - c.e1.second);
                if (TriangleStoreNode(t).leftChild == cNoROAMNode && legX > 1)
                    leaves.push_back(t);
            }
            if (leaves.empty())
                break;
            // The map is ordered by node index and mt19937 is fixed by the standard, so a seed
            // replays the same splits and a failing step can be reproduced.
            SplitTriangle(leaves[random() % leaves.size()]);
            if (step % 25 == 0) {
                ASSERT_TRUE(LinksHold(grid, side, p)) << "seed " << seed << " step " << step;
            }
        }
        ASSERT_TRUE(LinksHold(grid, side, p)) << "seed " << seed;
        EXPECT_GT(TriangleStoreCapacity(), 4) << "the store grew in the middle of splits";
    }
}

TEST_F(ROAMPatches, ASplitWhoseBaseNeighbourIsCoarserSplitsTheNeighbourFirst)
{
    TGLROAMPatch* patch = Patch(0, 0, 9);
    ResetTriangleStore(8);
    patch->ResetTessellation();
    const int32_t a = patch->RootTriangleA();
    const int32_t b = patch->RootTriangleB();
    // Splitting A alone is enough to split B, its base neighbour.
    SplitTriangle(a);
    ASSERT_NE(TriangleStoreNode(b).leftChild, cNoROAMNode) << "the roots are a diamond";
    const int32_t aLeft = TriangleStoreNode(a).leftChild;
    const int32_t bRight = TriangleStoreNode(b).rightChild;
    EXPECT_EQ(TriangleStoreNode(aLeft).right, bRight) << "cross-linked over the split hypotenuse";
    // The base of aLeft lies on the patch's west border, with no neighbour to force, so bRight
    // stays a leaf for now.
    SplitTriangle(aLeft);
    const int32_t inner = TriangleStoreNode(aLeft).rightChild;
    EXPECT_EQ(TriangleStoreNode(inner).base, bRight);
    ASSERT_EQ(TriangleStoreNode(bRight).leftChild, cNoROAMNode);
    // The inner leaf's base neighbour is a level coarser: it is split first, and the two become a diamond.
    SplitTriangle(inner);
    EXPECT_NE(TriangleStoreNode(bRight).leftChild, cNoROAMNode);
    // After the forced split, the base link has moved from bRight to its left child, whose
    // hypotenuse runs from (4, 4) to (0, 8) just like that of inner.
    const int32_t partner = TriangleStoreNode(inner).base;
    EXPECT_EQ(TriangleStoreNode(partner).base, inner);
    EXPECT_NE(TriangleStoreNode(partner).leftChild, cNoROAMNode);
    EXPECT_TRUE(LinksHold({patch}, 1, 8));
}

TEST_F(ROAMPatches, AFullResolutionNorthNeighbourSplitsTheNorthEdgeToFullDepth)
{
    TGLROAMPatch* north = Patch(0, 0, 17);
    TGLROAMPatch* patch = Patch(0, 16, 17);
    ResetTriangleStore(64);
    patch->ResetTessellation();
    // Has to be set before connecting, as the connection decides there whether to link the roots.
    north->SetHighRes(true);
    patch->ConnectToTheNorth(north);
    EXPECT_EQ(patch->North(), north);
    EXPECT_EQ(north->South(), patch);
    EXPECT_EQ(TriangleStoreNode(patch->RootTriangleA()).right, cNoROAMNode) << "no root link to a HighRes patch";
    // The observer is put far away so that the refinement counted below comes from the north edge
    // and not from closeness.
    patch->SetObserverPosition(TAffineVector{1e4f, 1e4f, 0});
    patch->Tesselate();
    TEmitted e;
    patch->BuildROAMGeometry(&e.vertices, &e.indices, &e.texCoords);
    // Vertices are in the patch's own coordinates: its north edge is y = 0 although the tile
    // starts at sample row 16.
    EXPECT_EQ(e.TrianglesAlong(1, 0), 16) << "one leaf per sample along the north edge";
    EXPECT_LT(e.TrianglesAlong(0, 0), 16) << "the west edge splits only where forced";
    EXPECT_EQ(e.TrianglesAlong(1, 16), 1) << "the south edge is left alone";
    // Shared edges repeat their midpoints: one vertex per split node after the corners.
    EXPECT_EQ(e.vertices.Count(), 4 + (TriangleStoreCount() - 2) / 2);
}

TEST_F(ROAMPatches, AStoreGrownFromFourNodesGivesTheGeometryOfALargeOne)
{
    source->height = [](int32_t x, int32_t y) {
        return int16_t(std::lround(900 * std::sin(x * 0.37) * std::cos(y * 0.23)));
    };
    std::vector<TGLROAMPatch*> grid{Patch(0, 0, 33), Patch(32, 0, 33), Patch(0, 32, 33), Patch(32, 32, 33)};
    // Runs the same reset, connect, tessellate and emit sequence with a given starting capacity.
    // The order matters for the comparison: tessellating one patch may force splits in its
    // neighbours.
    auto emit = [&](int32_t capacity) {
        ResetTriangleStore(capacity);
        for (TGLROAMPatch* patch : grid)
            patch->ResetTessellation();
        grid[1]->ConnectToTheWest(grid[0]);
        grid[3]->ConnectToTheWest(grid[2]);
        grid[2]->ConnectToTheNorth(grid[0]);
        grid[3]->ConnectToTheNorth(grid[1]);
        for (size_t i = 0; i < grid.size(); ++i) {
            const float ox = i % 2 == 0 ? 0.0f : 32.0f;
            const float oy = i < 2 ? 0.0f : 32.0f;
            // Moves one common observer, at (20, 12, 40), into each patch's own frame: for the
            // patch at (32, 32) it becomes (-12, -20, 40).
            grid[i]->SetObserverPosition(TAffineVector{20 - ox, 12 - oy, 40});
            grid[i]->Tesselate();
        }
        auto e = std::make_unique<TEmitted>();
        // Emission waits until the four patches are tessellated, because a later one can still
        // split triangles of an earlier one.
        for (TGLROAMPatch* patch : grid)
            patch->BuildROAMGeometry(&e->vertices, &e->indices, &e->texCoords);
        return e;
    };
    const std::unique_ptr<TEmitted> small = emit(4);
    // Read now, since the next emit resets the store to another capacity.
    const int32_t grown = TriangleStoreCapacity();
    const std::unique_ptr<TEmitted> large = emit(1 << 16);
    EXPECT_GT(grown, 4);
    // An unchanged capacity shows that the large run did not grow, so it is a fair reference for
    // the small one.
    EXPECT_EQ(TriangleStoreCapacity(), 1 << 16);
    // Four unsplit patches would give two triangles each, 24 indices in total.
    EXPECT_GT(large->indices.Count(), 4 * 6) << "the surface is refined";
    ASSERT_EQ(small->indices.Count(), large->indices.Count());
    ASSERT_EQ(small->vertices.Count(), large->vertices.Count());
    for (int i = 0; i < small->indices.Count(); ++i)
        ASSERT_EQ(small->indices.Items(i), large->indices.Items(i)) << i;
    for (int i = 0; i < small->vertices.Count(); ++i)
        ASSERT_EQ(small->vertices[i], large->vertices[i]) << i;
}

TEST_F(ROAMPatches, StoreCapacityBelowTwoAndNegativeBudgetsStillGrow)
{
    for (int32_t budget : {-5, 0, 1}) {
        ResetTriangleStore(budget);
        EXPECT_EQ(TriangleStoreCapacity(), std::max(budget, 0));
        TGLROAMPatch* patch = patches.empty() ? Patch(0, 0, 9) : patches.front().get();
        patch->ResetTessellation();
        SplitTriangle(patch->RootTriangleA());
        // Two roots plus two children for each of them.
        EXPECT_EQ(TriangleStoreCount(), 6) << "both roots split as a diamond";
        EXPECT_GE(TriangleStoreCapacity(), 6);
    }
    ResetTriangleStore(10);
    EXPECT_EQ(TriangleStoreCount(), 0);
    EXPECT_EQ(TriangleStoreCapacity(), 10);
}

TEST_F(ROAMPatches, TheFullGridSnakesOverPairsOfRowsAndDropsItsLastIndex)
{
    source->height = [](int32_t x, int32_t y) { return int16_t(x + 10 * y); };
    TGLROAMPatch* patch = Patch(0, 0, 5);
    TEmitted e;
    // One vertex is in the list beforehand to show that the grid is appended and that its indices
    // start from 1 instead of 0.
    e.vertices.Add(TAffineVector{9, 9, 9});
    e.texCoords.Add(TTexPoint{9, 9});
    patch->BuildFullGrid(&e.vertices, &e.indices, &e.texCoords);
    ASSERT_EQ(e.vertices.Count(), 1 + 25);
    // Grid vertex 7 is row 1, column 2 with five to a row, so its height is 2 + 10 * 1 = 12.
    EXPECT_EQ(e.vertices[1 + 7], (TAffineVector{2, 1, 12}));
    EXPECT_EQ(e.texCoords[1 + 7].S, 2);
    // Rows 0 and 1 from the right, back along rows 2 and 1, then rows 2 and 3 likewise; indices follow the vertex
    // already in the list.
    const std::vector<int32_t> expected{4,  9,  3,  8,  2,  7,  1,  6,  0,  5,  5,  10, 10, 5,  11, 6,
                                        12, 7,  13, 8,  14, 9,  9,  14, 14, 19, 13, 18, 12, 17, 11, 16,
                                        10, 15, 15, 20, 20, 15, 21, 16, 22, 17, 23, 18, 24, 19};
    ASSERT_EQ(e.indices.Count(), static_cast<int>(expected.size()));
    for (int i = 0; i < e.indices.Count(); ++i)
        EXPECT_EQ(e.indices.Items(i), expected[static_cast<size_t>(i)] + 1) << i;
}

TEST_F(ROAMPatches, IdsCountPatchesAndOcclusionSkipIsNeverNegative)
{
    TGLROAMPatch first;
    TGLROAMPatch second;
    // Compared with each other and not with fixed numbers, since the patches of other tests may
    // have been counted already.
    EXPECT_EQ(second.ID(), first.ID() + 1);
    first.SetOcclusionSkip(-1);
    EXPECT_EQ(first.OcclusionSkip(), 0);
    first.SetOcclusionSkip(3);
    EXPECT_EQ(first.OcclusionSkip(), 3);
}

} // namespace
} // namespace vx
