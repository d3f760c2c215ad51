// Vertex and index list routines of the mesh model.
#include "engine/base/MeshUtils.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <bit>
#include <cmath>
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

void ReorderTrianglesForVertexCache(TIntegerList* indices, int cacheSize)
{
    const int corners = indices->Count() / 3 * 3;
    if (corners == 0)
        return;
    int32_t* idx = indices->List();
    int32_t maxIndex = 0;
    for (int i = 0; i < corners; ++i) {
        Assert(idx[i] >= 0, "ReorderTrianglesForVertexCache: negative index");
        maxIndex = std::max(maxIndex, idx[i]);
    }
    // Per vertex, the positions of the triangles not yet placed that use it (once per corner).
    std::vector<std::vector<int32_t>> trianglesOf(static_cast<size_t>(maxIndex) + 1);
    for (int i = 0; i < corners; ++i)
        trianglesOf[static_cast<size_t>(idx[i])].push_back(i / 3 * 3);
    auto removeOne = [&](int32_t vertex, int32_t triangle) {
        std::vector<int32_t>& list = trianglesOf[static_cast<size_t>(vertex)];
        auto it = std::find(list.begin(), list.end(), triangle);
        if (it != list.end())
            list.erase(it);
    };
    std::vector<int32_t> candidates;
    for (int i = 0; i < corners; i += 3) {
        candidates.clear();
        for (int k = std::max(0, i - cacheSize); k < i; ++k) {
            const std::vector<int32_t>& list = trianglesOf[static_cast<size_t>(idx[k])];
            candidates.insert(candidates.end(), list.begin(), list.end());
        }
        int32_t best = -1;
        if (!candidates.empty()) {
            std::sort(candidates.begin(), candidates.end());
            size_t bestRun = 0;
            for (size_t start = 0; start < candidates.size();) {
                size_t end = start + 1;
                while (end < candidates.size() && candidates[end] == candidates[start])
                    ++end;
                // Ascending order: on equal runs the first (smaller) value stays.
                if (end - start > bestRun) {
                    bestRun = end - start;
                    best = candidates[start];
                }
                start = end;
            }
        }
        for (int c = 0; c < 3; ++c)
            removeOne(idx[i + c], i);
        if (best >= 0) {
            for (int c = 0; c < 3; ++c)
                removeOne(idx[best + c], best);
            for (int c = 0; c < 3; ++c)
                trianglesOf[static_cast<size_t>(idx[i + c])].push_back(best);
            for (int c = 0; c < 3; ++c)
                std::swap(idx[best + c], idx[i + c]);
        }
    }
}

} // namespace vx
