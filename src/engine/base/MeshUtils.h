// Routines on vertex and index lists shared by the mesh model, the model readers and the scene graph: strip to
// triangle-list conversion, vertex welding, removal of unreferenced vectors, averaged vertex normals and triangle
// reordering for the post-transform vertex cache.
#pragma once

#include "engine/base/VectorLists.h"

#include <cstdint>

namespace vx {

// Appends the triangles of a strip of n entries to list: triangle t (0 .. n-3) is (t, t+1, t+2) for even t and
// (t+2, t+1, t) for odd t. Fewer than 3 entries add nothing and leave list as it was.
void StripToTriangleList(const TAffineVectorList* strip, TAffineVectorList* list);
void StripToTriangleList(const TIntegerList* strip, TIntegerList* list);
// The same with the vectors of vertices that the strip's entries index; an index outside vertices raises the
// assertion error before list changes.
void StripToTriangleList(const TAffineVectorList* vertices, const TIntegerList* stripIndices, TAffineVectorList* list);

// The welding hash of a vertex: the xor of its three Singles' bit patterns, shifted right by 16, masked.
int32_t VertexHashKey(const TAffineVector& vertex, int32_t mask);
// The number of welding buckets less one for n vertices: 2^Trunc(Log2(n / 48)) - 1, kept within 7 .. 65535.
int32_t WeldingHashMask(int n);

// One index per vertex: the first vertex exactly equal to it in position and, where the lists are given, in normal
// and texture coordinate. A given normals or texCoords list holds at least as many entries as vertices. The caller
// frees the result.
TIntegerList* BuildMergedVertexIndices(const TAffineVectorList* vertices, const TAffineVectorList* normals = nullptr,
                                       const TAffineVectorList* texCoords = nullptr);

// Keeps, in order, only the vectors whose positions indices name; the indices are left as they are. Both lists
// have the same count and every index names an entry of vectors (else the assertion error, nothing changed).
void RemoveUnreferencedVectors(TAffineVectorList* vectors, const TIntegerList* indices);
void RemoveUnreferencedVectors(TVectorList* vectors, const TIntegerList* indices);
// The same, then every index is rewritten to its vector's new position.
void RemoveUnreferencedVectorsAndRemap(TAffineVectorList* vectors, TIntegerList* indices);

// Per vertex the average of the plane normals of the triangles (indices 3k, 3k+1, 3k+2) that use it, not normalised
// again; a vertex no triangle uses gets (0, 0, 0). A trailing partial triangle is ignored. The caller frees the
// result.
TAffineVectorList* BuildAveragedVertexNormals(const TAffineVectorList* vertices, const TIntegerList* indices);

// Reorders the whole triangles of an indexed triangle list so that each triangle tends to reuse the vertices of the
// cacheSize indices before it. The triangles stay the same (as a set, each with its corner order); a trailing
// partial triangle stays where it is. An index outside 0 .. vertexCount - 1 raises the assertion error before
// anything changes or is allocated.
void ReorderTrianglesForVertexCache(TIntegerList* indices, int cacheSize, int vertexCount);

} // namespace vx
