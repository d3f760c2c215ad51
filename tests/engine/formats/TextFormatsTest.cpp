// The text formats PLY, TIN and GTS: what each line gives, the faces' corner order, and the malformed files
// whose counts or indices do not fit.
#include "engine/formats/GLFileGTS.h"
#include "engine/formats/GLFilePLY.h"
#include "engine/formats/GLFileTIN.h"

#include "FormatsTesting.h"

#include <clocale>

namespace vx {
namespace {

using fixtures::TLines;

std::string Ply(int vertices, int faces, const std::vector<std::string>& body, const std::string& format = "ascii")
{
    TLines lines;
    lines << "ply"
          << "format " + format + " 1.0"
          << "comment fixture"
          << "element vertex " + std::to_string(vertices) << "property float x"
          << "property float y"
          << "property float z"
          << "element face " + std::to_string(faces) << "property list uchar int vertex_indices"
          << "end_header";
    for (const std::string& line : body)
        lines << line;
    return lines.Text();
}

// A unit square in the plane z = 0, counter-clockwise seen from +z. The first line carries three
// extra values.
const std::vector<std::string> cSquare = {"0 0 0 1 1 1", "1 0 0", "1 1 0", "0 1 0"};

TEST(Ply, VerticesAndFacesWithCornersReversedAndQuadsFanned)
{
    std::vector<std::string> body = cSquare;
    body.push_back("3 0 1 2");
    body.push_back("4 0 1 2 3");
    TModelFixture model;
    ASSERT_EQ(model.Load("ply", Ply(4, 2, body)), "(no error)");
    TMeshObject* mesh = model.Mesh();
    EXPECT_EQ(mesh->Mode(), momFaceGroups);
    // Further values on a vertex line are ignored.
    EXPECT_EQ(Floats(mesh->Vertices()), std::vector<float>({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    ASSERT_EQ(mesh->FaceGroups()->Count(), 1);
    auto* group = static_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(0));
    EXPECT_EQ(group->Mode(), fgmmTriangles);
    // The triangle 0 1 2 is stored as 2 1 0. The quad is fanned from its first corner into 0 1 2
    // and 0 2 3, and each part is reversed: 2 1 0 and 3 2 0.
    EXPECT_EQ(Ints(group->VertexIndices()), std::vector<int>({2, 1, 0, 2, 1, 0, 3, 2, 0}));
    // Normals from the faces: the reversed corners face -z.
    ASSERT_EQ(mesh->Normals()->Count(), 4);
    EXPECT_EQ(Floats(mesh->Normals()), std::vector<float>({0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1}));
}

TEST(Ply, BlanksAfterTheHeaderCountsKeepTheCounts)
{
    std::string text = Ply(4, 1, {cSquare[0], cSquare[1], cSquare[2], cSquare[3], "3 0 1 2"});
    // The lengths 16 and 14 are those of the searched phrases, so just the phrase is replaced. If
    // Ply() wrote its header otherwise, find would return npos and replace would throw.
    text.replace(text.find("element vertex 4"), 16, "element vertex 4 \t");
    text.replace(text.find("element face 1"), 14, "element face 1  ");
    TModelFixture model;
    ASSERT_EQ(model.Load("ply", text), "(no error)");
    EXPECT_EQ(Floats(model.Mesh()->Vertices()), std::vector<float>({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    ASSERT_EQ(model.Mesh()->FaceGroups()->Count(), 1);
    EXPECT_EQ(Ints(static_cast<TFGVertexIndexList*>(model.Mesh()->FaceGroups()->Items(0))->VertexIndices()),
              std::vector<int>({2, 1, 0}));
    // A count after a blank still counts the lines that must follow.
    std::string more = Ply(4, 0, cSquare);
    more.replace(more.find("element vertex 4"), 16, "element vertex 8 ");
    // The message names 8, so the number was read in spite of the blank behind it, and the check
    // compared it with the four body lines.
    EXPECT_EQ(model.Load("ply", more), "PLY: 8 vertices announced, 4 lines left");
}

TEST(Ply, MalformedFilesRaiseTheirErrors)
{
    struct TCase {
        const char* Name;
        std::string Data;
        std::string Error;
    };
    // Lines left are counted from where the section begins: the faces find 0 because the vertices
    // have used up all four. Index 4 is the first one past four vertices. A corner count of
    // 2147483647 is the largest int, so a reader must neither reserve room for it nor add to it
    // before comparing it with the items on the line.
    const TCase cases[] = {
        {"first line not ply", "PLY\n", "Not a valid ply file !"},
        {"empty", "", "Not a valid ply file !"},
        {"binary format", Ply(4, 0, cSquare, "binary_little_endian"), "PLY: only ASCII files are supported"},
        {"index = count", Ply(4, 1, {cSquare[0], cSquare[1], cSquare[2], cSquare[3], "3 0 1 4"}),
         "PLY: vertex index 4 out of range (line 15)"},
        {"index -1", Ply(4, 1, {cSquare[0], cSquare[1], cSquare[2], cSquare[3], "3 -1 1 2"}),
         "PLY: vertex index -1 out of range (line 15)"},
        {"more vertices than lines", Ply(5, 0, cSquare), "PLY: 5 vertices announced, 4 lines left"},
        {"huge face count", Ply(4, 2147483647, cSquare), "PLY: 2147483647 faces announced, 0 lines left"},
        {"negative count", Ply(-1, 0, cSquare), "PLY: -1 vertices announced, 4 lines left"},
        {"face line shorter than its corners",
         Ply(4, 1, {cSquare[0], cSquare[1], cSquare[2], cSquare[3], "2147483647 0 1 2"}),
         "PLY: face of 2147483647 corners ends early (line 15)"},
    };
    for (const TCase& c : cases) {
        TModelFixture model;
        EXPECT_EQ(model.Load("ply", c.Data), c.Error) << c.Name;
        EXPECT_EQ(model.Meshes()->Count(), 0) << c.Name;
    }
}

TEST(Tin, NineNumbersMakeATriangleWithItsNormalEvenUnderACommaLocale)
{
    TLines lines;
    // Only the first and last lines give triangles. The second has eight numbers instead of nine,
    // the third starts with another letter, and the fourth has "t0" as its first item instead of
    // "t".
    lines << "t 0 0 0 1 0 0 0 1 0"
          << "t 1 2 3 4 5 6 7 8"
          << "x 0 0 0 1 0 0 0 1 0"
          << "t0 0 0 1 0 0 0 1 0"
          << "t 0.5,0,0, 1.5,0,0, 0.5,1,0";
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The name is copied because a later setlocale call may overwrite the string that the first
    // one returned.
    const std::string saved = previous != nullptr ? previous : "C";
    // German numbers use a decimal comma, so a conversion that follows the locale would stop at
    // the point in "0.5" and give 0.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    TModelFixture model;
    const std::string error = model.Load("tin", lines.Text());
    // The locale belongs to the whole process and is put back before any check, since a failing
    // ASSERT leaves the test at once and would carry the comma into later tests.
    std::setlocale(LC_ALL, saved.c_str());
    // A missing locale fails the test without ending it, so the geometry below is still checked.
    EXPECT_TRUE(comma) << "the de_DE.UTF-8 locale is missing (scripts/setup makes it)";
    ASSERT_EQ(error, "(no error)");
    TMeshObject* mesh = model.Mesh();
    EXPECT_EQ(mesh->Mode(), momTriangles);
    EXPECT_EQ(Floats(mesh->Vertices()),
              std::vector<float>({0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1.5f, 0, 0, 0.5f, 1, 0}));
    // The file holds no normals: each is computed from the corners, here +z for both triangles,
    // and stored once per corner.
    EXPECT_EQ(Floats(mesh->Normals()), std::vector<float>({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
}

std::string Gts(const std::string& header, const std::vector<std::string>& body)
{
    TLines lines;
    lines << header;
    for (const std::string& line : body)
        lines << line;
    return lines.Text();
}

// Three vertices, then three edges given as pairs of vertex numbers. Numbers start at 1: edge 1
// joins vertices 1 and 2, edge 2 joins 2 and 3, edge 3 joins 3 and 1.
const std::vector<std::string> cTriangle = {"0 0 0", "1 0 0", "0 1 0", "1 2", "2 3", "3 1"};

TEST(Gts, EachCornerIsTheVertexAnEdgeSharesWithTheNext)
{
    std::vector<std::string> body = cTriangle;
    body.push_back("1 2 3");
    body.push_back("3 2 1"); // the same triangle the other way round
    TModelFixture model;
    ASSERT_EQ(model.Load("gts", Gts("3 3 2", body)), "(no error)");
    TMeshObject* mesh = model.Mesh();
    EXPECT_EQ(mesh->Mode(), momFaceGroups);
    EXPECT_EQ(Floats(mesh->Vertices()), std::vector<float>({0, 0, 0, 1, 0, 0, 0, 1, 0}));
    auto* group = static_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(0));
    // For the face 1 2 3, edges 1 and 2 share vertex 2, edges 2 and 3 share vertex 3, and edges 3
    // and 1 share vertex 1; less one, that is 1, 2, 0. The face 3 2 1 gives vertices 3, 2, 1 in
    // the same way, so 2, 1, 0 and the opposite turn.
    EXPECT_EQ(Ints(group->VertexIndices()), std::vector<int>({1, 2, 0, 2, 1, 0}));
    EXPECT_EQ(mesh->Normals()->Count(), 3);
}

TEST(Gts, EmptyFilesGiveAnEmptyMeshObjectAndMalformedOnesRaise)
{
    // An empty stream and a header of zeros are both valid, and a line beyond the announced counts
    // is ignored. A mesh object is still made, so Mesh() can be used below.
    for (const std::string& empty : {std::string(), Gts("0 0 0", {"1 2 3"})}) {
        TModelFixture model;
        ASSERT_EQ(model.Load("gts", empty), "(no error)");
        EXPECT_EQ(model.Mesh()->Vertices()->Count(), 0);
        EXPECT_EQ(model.Mesh()->FaceGroups()->Count(), 0);
    }
    struct TCase {
        const char* Name;
        std::string Data;
        std::string Error;
    };
    // Works on a copy, so the shared cTriangle stays as it is for the other cases.
    auto withFace = [](const std::string& face) {
        std::vector<std::string> body = cTriangle;
        body.push_back(face);
        return body;
    };
    std::vector<std::string> badEdge = withFace("1 2 3");
    badEdge[3] = "1 4";
    // Edge numbers run from 1 to the count, so both 0 and 4 are refused for three edges. The
    // negative edge count is met after the three vertices, which leaves 3 of the 6 lines.
    const TCase cases[] = {
        {"huge face count", Gts("3 3 5000", withFace("1 2 3")), "GTS: 5000 faces announced, 1 lines left"},
        {"more vertices than lines", Gts("50 0 0", cTriangle), "GTS: 50 vertices announced, 6 lines left"},
        {"negative edges", Gts("3 -1 1", cTriangle), "GTS: -1 edges announced, 3 lines left"},
        {"edge number = count + 1", Gts("3 3 1", withFace("1 2 4")), "GTS: edge number 4 out of range (line 8)"},
        {"edge number 0", Gts("3 3 1", withFace("0 2 3")), "GTS: edge number 0 out of range (line 8)"},
        {"vertex number past the vertices", Gts("3 3 1", badEdge), "GTS: vertex number 4 out of range (line 8)"},
    };
    for (const TCase& c : cases) {
        TModelFixture model;
        EXPECT_EQ(model.Load("gts", c.Data), c.Error) << c.Name;
    }
}

} // namespace
} // namespace vx
