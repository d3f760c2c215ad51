// Vertex and index list routines of the mesh model.
#include "engine/base/MeshUtils.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vx {

namespace {

// The corners of strip triangle t, with the odd triangles' winding turned.
inline void StripCorners(int t, int& a, int& b, int& c)
{
    if ((t & 1) == 0) {
        a = t;
        b = t + 1;
        c = t + 2;
    } else {
        a = t + 2;
        b = t + 1;
        c = t;
    }
}

// Room for the 3(n-2) entries a strip of n >= 3 entries adds.
void GrowForStrip(TBaseList* list, int n)
{
    list->SetCapacity(list->Capacity() + 3 * n - 6);
}

void CheckIndices(const TIntegerList* indices, int limit, const char* what)
{
    const int32_t* p = indices->List();
    for (int i = 0; i < indices->Count(); ++i)
        Assert(p[i] >= 0 && p[i] < limit, what);
}

// Marks the referenced vectors and compacts the list in place; newIndex[i] is the new position of old entry i
// (-1 when dropped).
template <class TList> std::vector<int32_t> CompactReferenced(TList* vectors, const TIntegerList* indices)
{
    const int n = vectors->Count();
    Assert(n == indices->Count(), "RemoveUnreferencedVectors: lists of different sizes");
    CheckIndices(indices, n, "RemoveUnreferencedVectors: index out of range");
    std::vector<int32_t> newIndex(static_cast<size_t>(n), -1);
    const int32_t* idx = indices->List();
    for (int i = 0; i < indices->Count(); ++i)
        newIndex[static_cast<size_t>(idx[i])] = 0;
    auto* items = vectors->List();
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (newIndex[static_cast<size_t>(i)] < 0)
            continue;
        if (kept != i)
            items[kept] = items[i];
        newIndex[static_cast<size_t>(i)] = kept++;
    }
    vectors->SetCount(kept);
    return newIndex;
}

} // namespace

void StripToTriangleList(const TAffineVectorList* strip, TAffineVectorList* list)
{
    const int n = strip->Count();
    if (n < 3)
        return;
    GrowForStrip(list, n);
    for (int t = 0; t + 2 < n; ++t) {
        int a, b, c;
        StripCorners(t, a, b, c);
        // The strip may be the destination itself: copy the corners before adding.
        const TAffineVector va = (*strip)[a], vb = (*strip)[b], vc = (*strip)[c];
        list->Add(va, vb, vc);
    }
}

void StripToTriangleList(const TIntegerList* strip, TIntegerList* list)
{
    const int n = strip->Count();
    if (n < 3)
        return;
    GrowForStrip(list, n);
    for (int t = 0; t + 2 < n; ++t) {
        int a, b, c;
        StripCorners(t, a, b, c);
        const int32_t ia = (*strip)[a], ib = (*strip)[b], ic = (*strip)[c];
        list->Add(ia, ib, ic);
    }
}

void StripToTriangleList(const TAffineVectorList* vertices, const TIntegerList* stripIndices, TAffineVectorList* list)
{
    const int n = stripIndices->Count();
    if (n < 3)
        return;
    CheckIndices(stripIndices, vertices->Count(), "StripToTriangleList: vertex index out of range");
    GrowForStrip(list, n);
    for (int t = 0; t + 2 < n; ++t) {
        int a, b, c;
        StripCorners(t, a, b, c);
        const TAffineVector va = (*vertices)[(*stripIndices)[a]], vb = (*vertices)[(*stripIndices)[b]],
                            vc = (*vertices)[(*stripIndices)[c]];
        list->Add(va, vb, vc);
    }
}

int32_t VertexHashKey(const TAffineVector& vertex, int32_t mask)
{
    const uint32_t bits =
        std::bit_cast<uint32_t>(vertex[0]) ^ std::bit_cast<uint32_t>(vertex[1]) ^ std::bit_cast<uint32_t>(vertex[2]);
    return static_cast<int32_t>(bits >> 16) & mask;
}

int32_t WeldingHashMask(int n)
{
    int shift = 0;
    if (n > 0)
        shift = std::max(0, static_cast<int>(std::trunc(std::log2(static_cast<double>(n) / 48.0))));
    // Beyond 16 the mask is capped anyway; keeps the shift defined.
    const int64_t mask = (int64_t{1} << std::min(shift, 17)) - 1;
    return static_cast<int32_t>(std::clamp<int64_t>(mask, 7, 65535));
}

TIntegerList* BuildMergedVertexIndices(const TAffineVectorList* vertices, const TAffineVectorList* normals,
                                       const TAffineVectorList* texCoords)
{
    const int n = vertices->Count();
    Assert(normals == nullptr || normals->Count() >= n, "BuildMergedVertexIndices: too few normals");
    Assert(texCoords == nullptr || texCoords->Count() >= n, "BuildMergedVertexIndices: too few texture coordinates");
    auto result = std::make_unique<TIntegerList>();
    result->SetCapacity(n);
    const int32_t mask = WeldingHashMask(n);
    std::vector<std::vector<int32_t>> buckets(static_cast<size_t>(mask) + 1);
    for (int t = 0; t < n; ++t) {
        const TAffineVector& v = (*vertices)[t];
        std::vector<int32_t>& bucket = buckets[static_cast<size_t>(VertexHashKey(v, mask))];
        int32_t found = -1;
        for (int32_t k : bucket) {
            if (VectorEquals((*vertices)[k], v) && (normals == nullptr || VectorEquals((*normals)[k], (*normals)[t])) &&
                (texCoords == nullptr || VectorEquals((*texCoords)[k], (*texCoords)[t]))) {
                found = k;
                break;
            }
        }
        if (found < 0) {
            bucket.push_back(t);
            found = t;
        }
        result->Add(found);
    }
    return result.release();
}

void RemoveUnreferencedVectors(TAffineVectorList* vectors, const TIntegerList* indices)
{
    CompactReferenced(vectors, indices);
}

void RemoveUnreferencedVectors(TVectorList* vectors, const TIntegerList* indices)
{
    CompactReferenced(vectors, indices);
}

void RemoveUnreferencedVectorsAndRemap(TAffineVectorList* vectors, TIntegerList* indices)
{
    const std::vector<int32_t> newIndex = CompactReferenced(vectors, indices);
    int32_t* idx = indices->List();
    for (int i = 0; i < indices->Count(); ++i)
        idx[i] = newIndex[static_cast<size_t>(idx[i])];
}

TAffineVectorList* BuildAveragedVertexNormals(const TAffineVectorList* vertices, const TIntegerList* indices)
{
    const int n = vertices->Count();
    const int corners = indices->Count() / 3 * 3;
    for (int i = 0; i < corners; ++i)
        Assert((*indices)[i] >= 0 && (*indices)[i] < n, "BuildAveragedVertexNormals: vertex index out of range");
    auto result = std::make_unique<TAffineVectorList>();
    result->AddNulls(n);
    std::vector<uint32_t> faces(static_cast<size_t>(n), 0);
    for (int i = 0; i < corners; i += 3) {
        const int32_t a = (*indices)[i], b = (*indices)[i + 1], c = (*indices)[i + 2];
        const TAffineVector normal = CalcPlaneNormal((*vertices)[a], (*vertices)[b], (*vertices)[c]);
        for (int32_t v : {a, b, c}) {
            AddVector((*result)[v], normal);
            ++faces[static_cast<size_t>(v)];
        }
    }
    for (int i = 0; i < n; ++i) {
        const uint32_t count = faces[static_cast<size_t>(i)];
        const float reciprocal = count == 0 ? 0.0f : 1.0f / static_cast<float>(count);
        TAffineVector& v = (*result)[i];
        v = {v[0] * reciprocal, v[1] * reciprocal, v[2] * reciprocal};
    }
    return result.release();
}

namespace {

// The reordering of the whole triangles of corners. TScore holds a triangle's score (at most three times the cache
// size) or cPlaced once the triangle has its place, as small as it can be so that the scores of the triangles near
// the ones being placed stay in the processor's cache.
//
// A triangle is known by its number in the input (its id); pos[id] is where it stands now and atPos[p] which
// triangle stands at position p. Per vertex, one entry per corner that uses it: the corner's triangle id. An id
// names the same three vertices wherever the triangle moves, so the entries never change; a placed triangle's
// entries are dropped when a walk meets them.
template <class TScore> void ReorderCorners(int32_t* idx, int corners, int cacheSize, size_t vertices)
{
    constexpr TScore cPlaced = std::numeric_limits<TScore>::max();
    const size_t triangles = static_cast<size_t>(corners / 3);
    struct TVertex {
        int32_t begin = 0; // its block of entries
        int32_t end = 0;   // past the entries still held
        int32_t times = 0; // how often among the recent indices, while a step is scored
    };
    std::vector<TVertex> vertex(vertices + 1);
    for (int i = 0; i < corners; ++i)
        ++vertex[static_cast<size_t>(idx[i]) + 1].begin;
    for (size_t v = 0; v < vertices; ++v) {
        vertex[v + 1].begin += vertex[v].begin;
        vertex[v].end = vertex[v].begin;
    }
    std::vector<int32_t> entries(static_cast<size_t>(corners));
    for (int i = 0; i < corners; ++i)
        entries[static_cast<size_t>(vertex[static_cast<size_t>(idx[i])].end++)] = i / 3;
    std::vector<int32_t> pos(triangles), atPos(triangles);
    for (size_t t = 0; t < triangles; ++t)
        pos[t] = atPos[t] = static_cast<int32_t>(t);

    // Score of a triangle: how many of its entries the lists of the recent indices hold (a vertex there k times
    // counts k times); touched names the triangles scored this step so that only those counters are read and
    // cleared. Each vertex's list is walked once per step, however often the vertex is among the recent indices.
    std::vector<TScore> score(triangles, 0);
    std::vector<int32_t> touched;
    std::vector<int32_t> recent;
    for (int i = 0; i < corners; i += 3) {
        for (int k = std::max(0, i - cacheSize); k < i; ++k)
            if (vertex[static_cast<size_t>(idx[k])].times++ == 0)
                recent.push_back(idx[k]);
        for (int32_t v : recent) {
            TVertex& r = vertex[static_cast<size_t>(v)];
            const TScore count = static_cast<TScore>(r.times);
            r.times = 0;
            int32_t* e = entries.data() + r.begin;
            int32_t* eEnd = entries.data() + r.end;
            while (e != eEnd) {
                TScore& s = score[static_cast<size_t>(*e)];
                if (s == cPlaced) {
                    *e = *--eEnd;
                    continue;
                }
                if (s == 0)
                    touched.push_back(*e);
                s = static_cast<TScore>(s + count);
                ++e;
            }
            r.end = static_cast<int32_t>(eEnd - entries.data());
        }
        recent.clear();
        // The highest score wins; on equal scores the earlier triangle (by where it stands now).
        int32_t best = -1, bestScore = 0;
        for (int32_t id : touched) {
            const int32_t s = score[static_cast<size_t>(id)];
            score[static_cast<size_t>(id)] = 0;
            if (s < bestScore)
                continue;
            const int32_t at = pos[static_cast<size_t>(id)] * 3;
            if (s > bestScore || at < best) {
                bestScore = s;
                best = at;
            }
        }
        touched.clear();
        // Triangle best comes to i, and triangle i moves to best and waits there to be placed. Triangle i itself
        // being the best leaves it placed where it is.
        const size_t here = static_cast<size_t>(i / 3);
        if (best > i) {
            const size_t there = static_cast<size_t>(best / 3);
            std::swap(atPos[here], atPos[there]);
            pos[static_cast<size_t>(atPos[here])] = static_cast<int32_t>(here);
            pos[static_cast<size_t>(atPos[there])] = static_cast<int32_t>(there);
            for (int c = 0; c < 3; ++c)
                std::swap(idx[best + c], idx[i + c]);
        }
        score[static_cast<size_t>(atPos[here])] = cPlaced;
    }
}

} // namespace

void ReorderTrianglesForVertexCache(TIntegerList* indices, int cacheSize, int vertexCount)
{
    const int corners = indices->Count() / 3 * 3;
    if (corners == 0)
        return;
    int32_t* idx = indices->List();
    for (int i = 0; i < corners; ++i)
        Assert(idx[i] >= 0 && idx[i] < vertexCount, "ReorderTrianglesForVertexCache: vertex index out of range");
    const size_t vertices = static_cast<size_t>(vertexCount);
    // A score reaches three times the cache size, below the type's largest value, which marks placed triangles.
    if (cacheSize <= 84)
        ReorderCorners<uint8_t>(idx, corners, cacheSize, vertices);
    else if (cacheSize <= 21844)
        ReorderCorners<uint16_t>(idx, corners, cacheSize, vertices);
    else
        ReorderCorners<int32_t>(idx, corners, cacheSize, vertices);
}

} // namespace vx
