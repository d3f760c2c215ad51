/*
 * Reads a counted text file of vertices, edges and triangles into one mesh object with a single
 * triangle group. The edges are not kept: each face names three of them, and its corners are
 * recovered from the end points they share. The counts are checked against the lines left before
 * storage is reserved, and the normals are built once the index list is complete.
 */
#include "engine/formats/GLFileGTS.h"

#include "engine/base/GLUtils.h"
#include "engine/formats/VectorFileReading.h"

namespace vx {

namespace {

const char* const cFormat = "GTS";

} // namespace

void TGLGTSVectorFile::LoadFromStream(TStream* aStream)
{
    TMeshObject* mesh = TMeshObject::CreateOwned(Owner()->MeshObjects());
    mesh->SetMode(momFaceGroups);
    const TTextLines lines(*aStream);
    if (lines.Count() == 0)
        return;
    const char* p = lines.CStr(0);
    const int32_t vertexCount = ParseInteger(p);
    const int32_t edgeCount = ParseInteger(p);
    const int32_t faceCount = ParseInteger(p);
    if (vertexCount == 0 && edgeCount == 0 && faceCount == 0)
        return;
    const int64_t linesLeft = lines.Count() - 1;
    // Each section may use only the lines the earlier ones leave: with 100 lines after the first
    // and 20 vertices, 80 remain for the edges.
    CheckLineCount(cFormat, "vertices", vertexCount, linesLeft);
    CheckLineCount(cFormat, "edges", edgeCount, linesLeft - vertexCount);
    CheckLineCount(cFormat, "faces", faceCount, linesLeft - vertexCount - edgeCount);

    TAffineVectorList* vertices = mesh->Vertices();
    vertices->SetCapacity(vertexCount);
    for (int i = 1; i <= vertexCount; ++i) {
        p = lines.CStr(i);
        const auto x = static_cast<float>(ParseFloat(p));
        const auto y = static_cast<float>(ParseFloat(p));
        const auto z = static_cast<float>(ParseFloat(p));
        vertices->Add(x, y, z);
    }

    TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
    group->SetMode(fgmmTriangles);
    TIntegerList* indices = group->VertexIndices();
    indices->SetCapacity(faceCount * 3);
    const int firstFace = vertexCount + edgeCount + 1;
    for (int i = firstFace; i < firstFace + faceCount; ++i) {
        p = lines.CStr(i);
        int32_t a[3], b[3];
        for (int k = 0; k < 3; ++k) {
            const int32_t edge = ParseInteger(p);
            CheckRange(cFormat, "edge number", edge, 1, edgeCount, "line", i + 1);
            const char* q = lines.CStr(vertexCount + edge);
            a[k] = ParseInteger(q);
            b[k] = ParseInteger(q);
        }
        // The corner each edge shares with the next one.
        const int32_t corners[3] = {a[0] == a[1] || a[0] == b[1] ? a[0] : b[0],
                                    a[1] == a[2] || a[1] == b[2] ? a[1] : b[1],
                                    a[2] == a[0] || a[2] == b[0] ? a[2] : b[2]};
        // Edges (1,2), (2,3) and (3,1) give corners 2, 3, 1, stored as 1, 2, 0. The end points are
        // first checked here, before they can index the vertices.
        for (int32_t corner : corners)
            CheckRange(cFormat, "vertex number", corner, 1, vertexCount, "line", i + 1);
        for (int32_t corner : corners)
            indices->Add(corner - 1);
    }
    mesh->BuildNormals(indices, momTriangles);
}

} // namespace vx
