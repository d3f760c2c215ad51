/*
 * Parses a line-based text model into mesh objects of the owner. An outer loop looks for the
 * file's keywords, and at each OBJECT_START an inner loop takes over until OBJECT_END, adding
 * vertices, normals, texture coordinates and triangles to a new mesh. The counts on the
 * OBJECT_START line say how many lines each section has, so they must be scanned before the
 * sections. Vertex indices are checked only at the end of the object, when all its vertices are
 * known.
 */
#include "engine/formats/SGLRTGFile.h"

#include "engine/formats/Scanf.h"
#include "engine/formats/VectorFileReading.h"

#include <string_view>
#include <vector>

namespace vx {

namespace {

const char* const cFormat = "RTG";

// Drops spaces, tabs and other control characters. The cast keeps bytes from 128 up from turning
// negative and passing as blanks. A line of blanks alone gives an empty view.
std::string_view WithoutLeadingBlanks(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && static_cast<unsigned char>(line[i]) <= ' ')
        ++i;
    return line.substr(i);
}

// A polygon section's group and the line of its first polygon, for the index check at the object's end.
struct TPolygonSection {
    // Points to a group created for the mesh's face groups, so an entry is used only while that
    // object is being read. FirstLine counts from 0.
    TFGVertexIndexList* Group;
    int FirstLine;
};

} // namespace

void TGLRTGVectorFile::LoadFromStream(TStream* aStream)
{
    const TTextLines lines(*aStream);
    const int count = lines.Count();
    // The scan targets of the lines, kept from one line to the next.
    int32_t index = 0;
    float x = 0, y = 0, z = 0;
    int32_t v[3] = {0, 0, 0};
    int32_t n[3] = {0, 0, 0};
    int32_t t[3] = {0, 0, 0};
    int32_t extra = 0;
    std::vector<TPolygonSection> sections;

    int i = 0;
    // The last line is not examined for a keyword here, though the inner loop does look at it for
    // OBJECT_END. With no lines or one, the body does not run.
    while (i < count - 1) {
        // Only these outer keywords may be indented; the ones inside an object are matched from
        // the first character.
        const std::string_view line = WithoutLeadingBlanks(lines.Line(i));
        if (line.starts_with("NUMBER_OF_OBJECTS")) {
            // The number is stored but does not steer the loop: each OBJECT_START makes a mesh,
            // however many were announced.
            ScanFormatted(line, "NUMBER_OF_OBJECTS %d", &objectCount_);
        } else if (line.starts_with("MATERIAL_LIST ")) {
            ScanFormatted(line, "MATERIAL_LIST %d", &materialCount_);
        } else if (line.starts_with("OBJECT_START")) {
            // A line such as "OBJECT_START box v8 n6 t4 p12" supplies the name and the four line
            // counts used by the sections below.
            ScanFormatted(line, "OBJECT_START %ls v%d n%d t%d p%d", &objectName_, &vertexCount_, &normalCount_,
                          &texCoordCount_, &polygonCount_);
            TMeshObject* mesh = TMeshObject::CreateOwned(Owner()->MeshObjects());
            mesh->SetMode(momFaceGroups);
            mesh->SetName(objectName_);
            sections.clear();
            // The section's lines follow the keyword line j; a negative count reads none.
            auto sectionLines = [&](int j, int32_t announced, const char* items) {
                // Returning 0 here keeps capacities and loop bounds from going negative.
                if (announced <= 0)
                    return 0;
                // The lines left after the keyword: with 100 lines and the keyword at index 89,
                // that is 10. This comes before the caller reserves memory for the announced
                // count.
                CheckLineCount(cFormat, items, announced, count - 1 - j);
                return static_cast<int>(announced);
            };
            int j = i + 1;
            for (;; ++j) {
                // Tested before the line is fetched, as a section may end on the file's last line
                // and leave j just past it.
                if (j >= count)
                    RaiseInvalidFile(cFormat, "OBJECT_END missing for object " + mesh->Name());
                const std::string_view inner = lines.Line(j);
                if (inner.starts_with("OBJECT_END"))
                    break;
                if (inner.starts_with("VERTEX local")) {
                    const int k = sectionLines(j, vertexCount_, "vertices");
                    // Added to the present count because a second section of the same kind appends
                    // to the first.
                    mesh->Vertices()->SetCapacity(mesh->Vertices()->Count() + k);
                    for (int l = j + 1; l <= j + k; ++l) {
                        // The leading number is scanned only to get past it. A vertex is known by
                        // its place in the list, counted from 0.
                        ScanFormatted(lines.Line(l), "%d %f %f %f", &index, &x, &y, &z);
                        mesh->Vertices()->Add(x, y, z);
                    }
                    // Stops on the last data line, and the loop's own step moves on: a keyword at
                    // 10 with 8 vertices leads to 18, then 19.
                    j += k;
                } else if (inner.starts_with("NORMAL")) {
                    const int k = sectionLines(j, normalCount_, "normals");
                    mesh->Normals()->SetCapacity(mesh->Normals()->Count() + k);
                    for (int l = j + 1; l <= j + k; ++l) {
                        ScanFormatted(lines.Line(l), "%d %f %f %f", &index, &x, &y, &z);
                        mesh->Normals()->Add(x, y, z);
                    }
                    j += k;
                } else if (inner.starts_with("TEXCOORD")) {
                    const int k = sectionLines(j, texCoordCount_, "texture coordinates");
                    mesh->TexCoords()->SetCapacity(mesh->TexCoords()->Count() + k);
                    for (int l = j + 1; l <= j + k; ++l) {
                        ScanFormatted(lines.Line(l), "%d %f %f", &index, &x, &y);
                        mesh->TexCoords()->Add(x, y, 0.0f);
                    }
                    j += k;
                } else if (inner.starts_with("POLYGON")) {
                    const int k = sectionLines(j, polygonCount_, "polygons");
                    TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
                    group->SetMode(fgmmTriangles);
                    group->VertexIndices()->SetCapacity(3 * k);
                    for (int l = j + 1; l <= j + k; ++l) {
                        // Only the three v numbers are kept. The n, t and T values are scanned and
                        // dropped.
                        ScanFormatted(lines.Line(l), "%d v %d %d %d n %d %d %d t %d %d %d T %d", &index, &v[0], &v[1],
                                      &v[2], &n[0], &n[1], &n[2], &t[0], &t[1], &t[2], &extra);
                        group->VertexIndices()->Add(v[0], v[1], v[2]);
                    }
                    sections.push_back({group, j + 1});
                    j += k;
                }
            }
            // Polygons may come before the vertices they use: their indices are checked once the object is whole.
            const int vertices = mesh->Vertices()->Count();
            for (const TPolygonSection& section : sections) {
                const TIntegerList* indices = section.Group->VertexIndices();
                for (int k = 0; k < indices->Count(); ++k) {
                    const int32_t vi = indices->Items(k);
                    // The valid range is 0 to vertices - 1, so with 8 vertices index 8 is refused.
                    // Three indices make one line, and the 1 turns a line index into a line
                    // number: FirstLine 20 and k 7 give 20 + 2 + 1 = 23.
                    if (vi < 0 || vi >= vertices)
                        RaiseInvalidFile(cFormat, "vertex index " + std::to_string(vi) + " out of range (line " +
                                                      std::to_string(section.FirstLine + k / 3 + 1) + ")");
                }
            }
            // Resumes at OBJECT_END, which the increment below then steps over.
            i = j;
        }
        ++i;
    }
}

} // namespace vx
