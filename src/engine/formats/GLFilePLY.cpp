/*
 * Reads the text form of a PLY file into one mesh object with a single triangle group. The header
 * supplies two counts, and the data after it is then consumed by line position: first the vertex
 * lines, then the face lines. Both counts are checked against the lines left before anything is
 * reserved for them, and normals are built last, from the finished triangles.
 */
#include "engine/formats/GLFilePLY.h"

#include "engine/base/GLUtils.h"
#include "engine/formats/VectorFileReading.h"
#include "rtl/SysUtils.h"

#include <vector>

namespace vx {

namespace {

const char* const cFormat = "PLY";

// The count after a header prefix: the text from position `from` on, 0 when that is not a number. Blanks that
// exporters leave at the line's end do not make the count unreadable.
int32_t HeaderCount(std::string_view line, size_t from)
{
    // Example: in "element vertex 8" the prefix and its blank take 15 characters, so the count is
    // read from position 15.
    return line.size() > from ? StrToIntDef(std::string(TrimView(line.substr(from))), 0) : 0;
}

} // namespace

void TGLPLYVectorFile::LoadFromStream(TStream* aStream)
{
    TMeshObject* mesh = TMeshObject::CreateOwned(Owner()->MeshObjects());
    mesh->SetMode(momFaceGroups);
    const TTextLines lines(*aStream);
    if (lines.Count() == 0 || lines.Line(0) != "ply")
        throw Exception("Not a valid ply file !");
    int32_t vertexCount = 0, faceCount = 0;
    int i = 0;
    for (; i < lines.Count() && lines.Line(i) != "end_header"; ++i) {
        const std::string_view line = lines.Line(i);
        if (line.starts_with("format") && !line.starts_with("format ascii"))
            RaiseInvalidFile(cFormat, "only ASCII files are supported");
        if (line.starts_with("element vertex"))
            vertexCount = HeaderCount(line, 15);
        else if (line.starts_with("element face"))
            faceCount = HeaderCount(line, 13);
    }
    // Steps over "end_header". Without that line i ends past the last line, and linesLeft is
    // clamped to 0.
    ++i;
    const int linesLeft = std::max(lines.Count() - i, 0);
    CheckLineCount(cFormat, "vertices", vertexCount, linesLeft);
    CheckLineCount(cFormat, "faces", faceCount, linesLeft - vertexCount);

    TAffineVectorList* vertices = mesh->Vertices();
    vertices->SetCapacity(vertexCount);
    // Property lines of the header are ignored, so x, y and z must be the first three numbers of a
    // vertex line.
    for (int end = i + vertexCount; i < end; ++i) {
        const char* p = lines.CStr(i);
        const auto x = static_cast<float>(ParseFloat(p));
        const auto y = static_cast<float>(ParseFloat(p));
        const auto z = static_cast<float>(ParseFloat(p));
        vertices->Add(x, y, z);
    }

    TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
    group->SetMode(fgmmTriangles);
    TIntegerList* indices = group->VertexIndices();
    indices->SetCapacity(faceCount * 3 > 0 ? faceCount * 3 : 0);
    std::vector<int32_t> corners;
    for (int end = i + faceCount; i < end; ++i) {
        const char* p = lines.CStr(i);
        const int32_t count = ParseInteger(p);
        // A face of n corners is a fan; fewer than three still give one triangle, as they always did.
        corners.clear();
        // From the fourth corner on, the end of the line stops the loop, so a huge count cannot
        // grow the list beyond what the line holds.
        for (int32_t k = 0; k < std::max(count, 3); ++k) {
            if (k >= 3 && *p == '\0')
                RaiseInvalidFile(cFormat, "face of " + std::to_string(count) + " corners ends early (line " +
                                              std::to_string(i + 1) + ")");
            const int32_t corner = ParseInteger(p);
            CheckIndex(cFormat, "vertex index", corner, vertexCount, "line", i + 1);
            corners.push_back(corner);
        }
        // Corners are added in reverse order: a face 0 1 2 3 gives the triangles 2 1 0 and 3 2 0.
        for (size_t k = 2; k < corners.size(); ++k) {
            indices->Add(corners[k]);
            indices->Add(corners[k - 1]);
            indices->Add(corners[0]);
        }
    }
    mesh->BuildNormals(indices, momTriangles);
}

} // namespace vx
