// Strip conversion, welding, removal of unreferenced vectors, averaged normals and the vertex-cache reordering.
#include "engine/base/MeshUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace vx {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

std::vector<int32_t> Ints(const TIntegerList& list)
{
    return std::vector<int32_t>(list.List(), list.List() + list.Count());
}

std::vector<TAffineVector> Vectors(const TAffineVectorList& list)
{
    return std::vector<TAffineVector>(list.List(), list.List() + list.Count());
}

// Different x give vectors that differ in each component, so an equality check identifies the
// vertex.
TAffineVector V(float x)
{
    return {x, x + 0.5f, -x};
}

TEST(StripToTriangleList, FiveEntriesGiveThreeTrianglesWithTheOddOneTurned)
{
    // Triangle i takes entries i, i+1 and i+2, so n entries give n-2 triangles. In the odd ones
    // the first and last are exchanged, 1, 2, 3 becoming 3, 2, 1, which keeps the winding of the
    // strip uniform. V(99), already in the list, shows that the result is appended.
    TAffineVectorList strip;
    for (int i = 0; i < 5; ++i)
        strip.Add(V(static_cast<float>(i)));
    TAffineVectorList vectors;
    vectors.Add(V(99));
    StripToTriangleList(&strip, &vectors);
    EXPECT_THAT(Vectors(vectors), ElementsAre(V(99), V(0), V(1), V(2), V(3), V(2), V(1), V(2), V(3), V(4)));

    TIntegerList stripIndices;
    stripIndices.AddIntegers({10, 11, 12, 13, 14});
    TIntegerList indices;
    StripToTriangleList(&stripIndices, &indices);
    EXPECT_THAT(Ints(indices), ElementsAre(10, 11, 12, 13, 12, 11, 12, 13, 14));

    // Positions are looked up in the strip: 4, 0, 3, then 0, 3, 1 turned to 1, 3, 0, then 3, 1, 2.
    TIntegerList positions;
    positions.AddIntegers({4, 0, 3, 1, 2});
    TAffineVectorList indexed;
    StripToTriangleList(&strip, &positions, &indexed);
    EXPECT_THAT(Vectors(indexed), ElementsAre(V(4), V(0), V(3), V(1), V(3), V(0), V(3), V(1), V(2)));
}

TEST(StripToTriangleList, FewerThanThreeEntriesLeaveContentAndCapacity)
{
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        TAffineVectorList strip;
        TIntegerList stripIndices;
        for (int i = 0; i < n; ++i) {
            strip.Add(V(static_cast<float>(i)));
            stripIndices.Add(i);
        }
        TAffineVectorList vectors;
        vectors.Add(V(7));
        // One element with room for five: growing or trimming the list would alter the capacity.
        vectors.SetCapacity(5);
        TIntegerList indices;
        indices.Add(7);
        indices.SetCapacity(5);
        TAffineVectorList indexed;
        indexed.Add(V(8));
        indexed.SetCapacity(5);

        StripToTriangleList(&strip, &vectors);
        StripToTriangleList(&stripIndices, &indices);
        StripToTriangleList(&strip, &stripIndices, &indexed);

        EXPECT_THAT(Vectors(vectors), ElementsAre(V(7)));
        EXPECT_THAT(Ints(indices), ElementsAre(7));
        EXPECT_THAT(Vectors(indexed), ElementsAre(V(8)));
        EXPECT_EQ(vectors.Capacity(), 5);
        EXPECT_EQ(indices.Capacity(), 5);
        EXPECT_EQ(indexed.Capacity(), 5);
    }
}

TEST(StripToTriangleList, AnIndexOutsideTheVerticesRaisesBeforeWriting)
{
    TAffineVectorList vertices;
    vertices.Add(V(0), V(1), V(2));
    for (int32_t bad : {3, -1}) {
        TIntegerList strip;
        // The first triangle is valid and only the fourth entry is bad, just past the end or
        // negative. An empty dest afterwards shows that the indices are checked before the first
        // vector is added.
        strip.AddIntegers({0, 1, 2, bad});
        TAffineVectorList dest;
        EXPECT_THROW(StripToTriangleList(&vertices, &strip, &dest), EAssertionFailed);
        EXPECT_EQ(dest.Count(), 0);
    }
}

TEST(Welding, HashKeyAndBucketMask)
{
    // 1.0, 2.0 and 3.0 are 3F800000, 40000000 and 40400000: their xor is 3FC00000.
    EXPECT_EQ(VertexHashKey({1, 2, 3}, 1023), 0x3C0);
    // With a mask of 16 bits the key is 3FC0, the upper half of that xor. Narrower masks cut it
    // down: 3FC0 & 3FF = 3C0 and 3FC0 & 7 = 0.
    EXPECT_EQ(VertexHashKey({1, 2, 3}, 7), 0);
    EXPECT_EQ(VertexHashKey({1, 2, 3}, 0xFFFF), 0x3FC0);
    // These values fit a bucket count of the argument divided by 48, rounded down to a power of
    // two and held between 8 and 65536, with the mask one less. 48*1024 gives 1024 buckets and the
    // mask 1023; one less gives 1023, rounded down to 512, so the mask is 511.
    EXPECT_EQ(WeldingHashMask(0), 7);
    EXPECT_EQ(WeldingHashMask(48), 7);
    EXPECT_EQ(WeldingHashMask(48 * 16), 15);
    EXPECT_EQ(WeldingHashMask(48 * 1024), 1023);
    EXPECT_EQ(WeldingHashMask(48 * 1024 - 1), 511);
    EXPECT_EQ(WeldingHashMask(48 * (1 << 20)), 65535);
}

TEST(Welding, EqualVerticesMapToTheFirstUnlessNormalsOrTexturesDiffer)
{
    TAffineVectorList vertices;
    vertices.Add(V(1), V(1));
    vertices.Add(V(2), V(1));
    // Each entry names the first equal vertex in the original numbering, so 2 follows 0 and
    // nothing is renumbered. The caller owns the returned list.
    std::unique_ptr<TIntegerList> plain(BuildMergedVertexIndices(&vertices));
    EXPECT_THAT(Ints(*plain), ElementsAre(0, 0, 2, 0));

    TAffineVectorList normals;
    normals.Add(TAffineVector{0, 0, 1}, TAffineVector{0, 1, 0});
    normals.Add(TAffineVector{0, 0, 1}, TAffineVector{0, 0, 1});
    std::unique_ptr<TIntegerList> withNormals(BuildMergedVertexIndices(&vertices, &normals));
    EXPECT_THAT(Ints(*withNormals), ElementsAre(0, 1, 2, 0));

    TAffineVectorList texCoords;
    texCoords.Add(TAffineVector{0, 0, 0}, TAffineVector{0, 0, 0});
    texCoords.Add(TAffineVector{0, 0, 0}, TAffineVector{1, 0, 0});
    std::unique_ptr<TIntegerList> withBoth(BuildMergedVertexIndices(&vertices, &normals, &texCoords));
    EXPECT_THAT(Ints(*withBoth), ElementsAre(0, 1, 2, 3));

    TAffineVectorList tooFew;
    tooFew.Add(V(0));
    EXPECT_THROW(BuildMergedVertexIndices(&vertices, &tooFew), EAssertionFailed);
    EXPECT_THROW(BuildMergedVertexIndices(&vertices, nullptr, &tooFew), EAssertionFailed);
}

TEST(RemoveUnreferenced, CompactsInOrderAndRemaps)
{
    const TAffineVector a = V(1), b = V(2), c = V(3);
    TAffineVectorList vectors;
    vectors.Add(a, b, c);
    TIntegerList indices;
    indices.Add(2, 2, 0);
    // Vectors a and c stay in their old order, not in the order of first use, so index 2 becomes 1
    // and 0 stays 0.
    RemoveUnreferencedVectorsAndRemap(&vectors, &indices);
    EXPECT_THAT(Vectors(vectors), ElementsAre(a, c));
    EXPECT_THAT(Ints(indices), ElementsAre(1, 1, 0));

    TVectorList four;
    four.Add(1, 1, 1, 1);
    four.Add(2, 2, 2, 2);
    four.Add(3, 3, 3, 3);
    TIntegerList kept;
    kept.Add(1, 1, 1);
    // This variant leaves the indices alone: they still say 1 although the surviving vector is now
    // at 0, so they no longer fit the list.
    RemoveUnreferencedVectors(&four, &kept);
    ASSERT_EQ(four.Count(), 1);
    EXPECT_EQ(four[0][0], 2);
    EXPECT_THAT(Ints(kept), ElementsAre(1, 1, 1));
}

TEST(RemoveUnreferenced, BadIndicesRaiseBeforeTheListChanges)
{
    TAffineVectorList vectors;
    vectors.Add(V(1), V(2), V(3));
    struct Case {
        std::vector<int32_t> indices;
    };
    // An index past the end, a negative one, and two valid indices that do not fill a triangle.
    // The vectors are shared by the three cases, so a list altered by one would spoil the next.
    for (const Case& c : {Case{{0, 1, 3}}, Case{{0, -1, 2}}, Case{{0, 1}}}) {
        TIntegerList indices;
        indices.AddIntegers(std::span<const int32_t>(c.indices));
        EXPECT_THROW(RemoveUnreferencedVectorsAndRemap(&vectors, &indices), EAssertionFailed);
        EXPECT_THROW(RemoveUnreferencedVectors(&vectors, &indices), EAssertionFailed);
        EXPECT_THAT(Vectors(vectors), ElementsAre(V(1), V(2), V(3)));
        EXPECT_THAT(Ints(indices), ElementsAreArray(c.indices));
    }
}

TEST(AveragedNormals, SharedVertexGetsTheMeanOfItsFacesAndPartialTrianglesAreIgnored)
{
    TAffineVectorList vertices;
    vertices.Add(TAffineVector{0, 0, 0}, TAffineVector{1, 0, 0}, TAffineVector{0, 1, 0});
    vertices.Add(TAffineVector{0, 0, 1}, TAffineVector{5, 5, 5});
    TIntegerList indices;
    // Normals (0, 0, 1) and (0, 1, 0); then a partial triangle naming vertex 4.
    indices.AddIntegers({0, 1, 2, 0, 3, 1, 4, 4});
    std::unique_ptr<TAffineVectorList> normals(BuildAveragedVertexNormals(&vertices, &indices));
    ASSERT_EQ(normals->Count(), 5);
    // The mean is not normalised again: (0, 0, 1) and (0, 1, 0) give (0, 0.5, 0.5). Vertex 4
    // appears only in the partial triangle and gets zero, not the result of dividing by zero
    // faces.
    EXPECT_EQ((*normals)[0], (TAffineVector{0, 0.5f, 0.5f}));
    EXPECT_EQ((*normals)[1], (TAffineVector{0, 0.5f, 0.5f}));
    EXPECT_EQ((*normals)[2], (TAffineVector{0, 0, 1}));
    EXPECT_EQ((*normals)[3], (TAffineVector{0, 1, 0}));
    EXPECT_EQ((*normals)[4], (TAffineVector{0, 0, 0}));
}

TEST(AveragedNormals, AVertexInMoreThan255FacesIsStillAnAverage)
{
    TAffineVectorList vertices;
    vertices.Add(TAffineVector{0, 0, 0});
    TIntegerList indices;
    // Each triangle of this fan faces +z, so the mean at vertex 0 must be 1. A face count kept in
    // one byte would wrap from 300 to 44 and give about 6.8.
    for (int i = 0; i < 300; ++i) {
        vertices.Add(TAffineVector{static_cast<float>(i + 1), 0, 0});
        vertices.Add(TAffineVector{static_cast<float>(i + 1), 1, 0});
        indices.Add(0, 2 * i + 1, 2 * i + 2);
    }
    std::unique_ptr<TAffineVectorList> normals(BuildAveragedVertexNormals(&vertices, &indices));
    EXPECT_NEAR((*normals)[0][2], 1.0f, 1e-5f);
    EXPECT_EQ((*normals)[0][0], 0.0f);
}

TEST(VertexCacheReorder, FourTrianglesWorkedByHand)
{
    // Lists by vertex: 0:[0] 1:[0,6] 2:[0,6,9] 3:[6,9] 4:[9] 5,6,7:[3]. Position 0 has no candidates. At 3 the
    // vertices 0, 1, 2 give [6, 6, 9]: triangle 6 comes forward, (5, 6, 7) goes to 6. At 6 the vertices 1, 2, 3
    // give [9, 9]: triangle 9 comes forward, (5, 6, 7) goes to 9. At 9 the lists are empty.
    TIntegerList indices;
    indices.AddIntegers({0, 1, 2, 5, 6, 7, 1, 2, 3, 2, 3, 4});
    ReorderTrianglesForVertexCache(&indices, 3, 8);
    EXPECT_THAT(Ints(indices), ElementsAre(0, 1, 2, 1, 2, 3, 2, 3, 4, 5, 6, 7));
}

TEST(VertexCacheReorder, IndexOutsideTheVerticesRaisesAndPartialTriangleStays)
{
    // The largest index would otherwise size the per-vertex tables (2^31 lists).
    for (int32_t badIndex : {-1, 5, 2147483647}) {
        TIntegerList bad;
        bad.AddIntegers({0, 1, 2, 3, badIndex, 4});
        // Index 5 is the first outside five vertices. The list must come back unchanged, so the
        // check has to run before the first triangle moves.
        EXPECT_THROW(ReorderTrianglesForVertexCache(&bad, 12, 5), EAssertionFailed) << badIndex;
        EXPECT_THAT(Ints(bad), ElementsAre(0, 1, 2, 3, badIndex, 4));
    }

    TIntegerList partial;
    // Eleven indices make three triangles and a rest of two. The -5 lies in the rest, which is
    // neither checked nor moved.
    partial.AddIntegers({0, 1, 2, 7, 8, 9, 1, 2, 3, -5, 6});
    ReorderTrianglesForVertexCache(&partial, 3, 10);
    EXPECT_THAT(Ints(partial), ElementsAre(0, 1, 2, 1, 2, 3, 7, 8, 9, -5, 6));
}

// Misses per triangle of a first-in first-out vertex cache.
double CacheMissRatio(const TIntegerList& indices, size_t cacheSize)
{
    std::deque<int32_t> cache;
    int misses = 0;
    for (int i = 0; i < indices.Count(); ++i) {
        // A hit does not move the entry to the back; that would model a least-recently-used cache,
        // not a first-in first-out one.
        if (std::find(cache.begin(), cache.end(), indices[i]) != cache.end())
            continue;
        ++misses;
        cache.push_back(indices[i]);
        if (cache.size() > cacheSize)
            cache.pop_front();
    }
    // The integer division counts whole triangles and must not give 0, so the list needs at least
    // three indices.
    return static_cast<double>(misses) / (indices.Count() / 3);
}

// Only the order of the triangles is levelled out. The corners keep theirs, so a rotated or turned
// triangle counts as different.
std::vector<std::array<int32_t, 3>> Triangles(const TIntegerList& indices)
{
    std::vector<std::array<int32_t, 3>> result;
    for (int i = 0; i + 2 < indices.Count(); i += 3)
        result.push_back({indices[i], indices[i + 1], indices[i + 2]});
    std::sort(result.begin(), result.end());
    return result;
}

TEST(VertexCacheReorder, GridKeepsItsTrianglesAndDoesNotMissMore)
{
    // 100 x 50 quads, row by row: 10,000 triangles.
    const int columns = 100, rows = 50;
    TIntegerList indices;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            // A row has columns + 1 vertices, so the neighbour of v in the next row is v + 101.
            // The quad at x = 0, y = 1 has the corners 101, 102, 202 and 203, split along the edge
            // from 102 to 202.
            const int32_t v = y * (columns + 1) + x;
            indices.Add(v, v + 1, v + columns + 1);
            indices.Add(v + 1, v + columns + 2, v + columns + 1);
        }
    const auto before = Triangles(indices);
    const double missesBefore = CacheMissRatio(indices, 12);
    ReorderTrianglesForVertexCache(&indices, 12, (columns + 1) * (rows + 1));
    EXPECT_EQ(Triangles(indices), before);
    EXPECT_LE(CacheMissRatio(indices, 12), missesBefore);
}

// The reordering as a plain list walk: per vertex the positions of the unplaced triangles using it, the candidates
// of a step all those lists of the recent indices end to end, sorted, and the longest run of one value wins (the
// smaller on equal runs). A winner that is the step's own triangle stays where it is.
std::vector<int32_t> ReferenceReorder(std::vector<int32_t> idx, int cacheSize, int vertexCount)
{
    const int corners = static_cast<int>(idx.size()) / 3 * 3;
    std::vector<std::vector<int32_t>> lists(static_cast<size_t>(vertexCount));
    // A vertex used twice by a triangle gets its position twice, which gives that triangle more
    // weight among the candidates.
    for (int i = 0; i < corners; ++i)
        lists[static_cast<size_t>(idx[static_cast<size_t>(i)])].push_back(i / 3 * 3);
    // Takes out one entry per corner, found through the current idx. It must run before the swap,
    // while idx still holds the triangle's corners at that position; otherwise it would search the
    // wrong lists.
    auto remove = [&](int32_t triangle) {
        for (int c = 0; c < 3; ++c) {
            std::vector<int32_t>& list = lists[static_cast<size_t>(idx[static_cast<size_t>(triangle + c)])];
            list.erase(std::find(list.begin(), list.end(), triangle));
        }
    };
    for (int i = 0; i < corners; i += 3) {
        std::vector<int32_t> candidates;
        // A vertex that occurs twice in the window adds its list twice, so its triangles count
        // double.
        for (int k = std::max(0, i - cacheSize); k < i; ++k) {
            const std::vector<int32_t>& list = lists[static_cast<size_t>(idx[static_cast<size_t>(k)])];
            candidates.insert(candidates.end(), list.begin(), list.end());
        }
        std::sort(candidates.begin(), candidates.end());
        int32_t best = -1;
        size_t bestRun = 0;
        // From a to b is a run of one position. Runs come in ascending order and only a longer one
        // replaces the best, so the smaller position wins a tie: 6, 6, 9, 9 gives 6.
        for (size_t a = 0, b = 0; a < candidates.size(); a = b) {
            while (b < candidates.size() && candidates[b] == candidates[a])
                ++b;
            if (b - a > bestRun) {
                bestRun = b - a;
                best = candidates[a];
            }
        }
        remove(i);
        // Earlier positions have left the lists, so best is -1 without candidates, i when the
        // step's own triangle wins, or a later position.
        if (best > i) {
            remove(best);
            for (int c = 0; c < 3; ++c)
                std::swap(idx[static_cast<size_t>(best + c)], idx[static_cast<size_t>(i + c)]);
            // The displaced triangle now sits at best, and its corners must list it there for the
            // later steps.
            for (int c = 0; c < 3; ++c)
                lists[static_cast<size_t>(idx[static_cast<size_t>(best + c)])].push_back(best);
        }
    }
    return idx;
}

TEST(VertexCacheReorder, AgreesWithThePlainListWalk)
{
    std::mt19937 gen(4127);
    struct TCase {
        int vertices, triangles, cacheSize;
    };
    // Few vertices make many shared corners and repeated vertices within a triangle; a trailing partial triangle
    // stays.
    for (const TCase& c : {TCase{6, 40, 3}, TCase{30, 300, 12}, TCase{400, 900, 12}, TCase{120, 700, 32}}) {
        for (int trial = 0; trial < 5; ++trial) {
            std::vector<int32_t> idx;
            // Neighbouring triangles share vertices, as in a mesh, with some far jumps.
            int base = 0;
            for (int t = 0; t < c.triangles; ++t) {
                if (gen() % 5 == 0)
                    base = static_cast<int>(gen() % static_cast<unsigned>(c.vertices));
                // Corners are drawn from four neighbouring vertices, so a triangle may repeat one;
                // the modulo wraps past the last vertex.
                for (int k = 0; k < 3; ++k)
                    idx.push_back((base + static_cast<int>(gen() % 4)) % c.vertices);
                base = (base + 1) % c.vertices;
            }
            idx.push_back(0);
            TIntegerList indices;
            for (int32_t v : idx)
                indices.Add(v);
            ReorderTrianglesForVertexCache(&indices, c.cacheSize, c.vertices);
            EXPECT_EQ(Ints(indices), ReferenceReorder(idx, c.cacheSize, c.vertices))
                << c.vertices << " vertices, trial " << trial;
        }
    }
}

TEST(VertexCacheReorder, AFanAroundOneVertexKeepsItsOrderAndTakesNoLongTime)
{
    // Every triangle uses vertex 0: its list is long and in the recent indices at every step.
    const int triangles = 20000;
    TIntegerList indices;
    for (int k = 0; k < triangles; ++k)
        indices.Add(0, k + 1, k + 2);
    const auto before = Triangles(indices);
    const auto start = std::chrono::steady_clock::now();
    ReorderTrianglesForVertexCache(&indices, 12, triangles + 2);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A hang guard only: about half a second here, where restarting the candidate lists at every step took half a
    // minute; the sanitisers make it some thirty times slower, more on a loaded machine.
    double limit = 15.0;
#if defined(__SANITIZE_ADDRESS__)
    // GCC defines this macro under the address sanitiser, while Clang answers through
    // __has_feature. The nested #if keeps that call away from compilers that do not know it.
    limit = 120.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    limit = 120.0;
#endif
#endif
    EXPECT_LT(seconds, limit);
    EXPECT_EQ(Triangles(indices), before);
    // Each triangle shares vertex 0 and one neighbour with the one before it: the fan order stays.
    EXPECT_THAT(std::vector<int32_t>(indices.List(), indices.List() + 9), ElementsAre(0, 1, 2, 0, 2, 3, 0, 3, 4));
}

} // namespace
} // namespace vx
