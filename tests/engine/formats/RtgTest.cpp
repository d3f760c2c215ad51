// The RTG reader: the object sections, the lines that do not scan, the last line, and the files whose counts,
// indices or object ends do not hold.
#include "engine/formats/SGLRTGFile.h"

#include "FormatsTesting.h"
#include "engine/formats/support/RTGFixtures.h"

namespace vx {
namespace {

using fixtures::TLines;

// The eight corners of a unit box, each line "index x y z".
std::vector<std::string> BoxLines(const std::string& suffix = "")
{
    // The bits of i are the coordinates, lowest bit first: 6 is 110 in binary, giving x = 0, y =
    // 1, z = 1.
    std::vector<std::string> lines;
    for (int i = 0; i < 8; ++i)
        lines.push_back(std::to_string(i) + " " + std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + " " +
                        std::to_string(i >> 2) + suffix);
    return lines;
}

std::string Box()
{
    TLines text;
    // The counts after v, n, t and p tell how many lines each section has. The start line is
    // indented on purpose of the check that it is found all the same; an indented OBJECT_END is
    // not, as the malformed cases show.
    text << "NUMBER_OF_OBJECTS 1"
         << "MATERIAL_LIST 3"
         << "  OBJECT_START Box v8 n8 t8 p12"
         << "VERTEX local";
    for (const std::string& line : BoxLines())
        text << line;
    text << "NORMAL";
    for (const std::string& line : BoxLines())
        text << line;
    text << "TEXCOORD";
    for (int i = 0; i < 8; ++i)
        text << std::to_string(i) + " " + std::to_string(i) + ".5 " + std::to_string(-i);
    text << "POLYGON";
    // The remainder keeps the indices within the eight vertices: polygon 7 is 7, 0, 1 and polygon
    // 11 is 3, 4, 5. Twelve polygons of three give the 36 indices expected below.
    for (int i = 0; i < 12; ++i)
        text << std::to_string(i) + " v " + std::to_string(i % 8) + " " + std::to_string((i + 1) % 8) + " " +
                    std::to_string((i + 2) % 8) + " n 0 0 0 t 1 1 1 T 0";
    text << "OBJECT_END"
         << "END";
    return text.Text();
}

TEST(Rtg, AnObjectReadsItsSectionsIntoANamedMeshObject)
{
    TModelFixture model;
    // The test drives the reader directly because the object and material counts are asked of it,
    // not of the free form.
    TGLRTGVectorFile file(model.FreeForm());
    auto stream = fixtures::StreamOf(Box());
    file.LoadFromStream(stream.get());
    EXPECT_EQ(file.ObjectCount(), 1);
    EXPECT_EQ(file.MaterialCount(), 3);
    ASSERT_EQ(model.Meshes()->Count(), 1);
    TMeshObject* mesh = model.Mesh();
    EXPECT_EQ(mesh->Name(), "Box");
    EXPECT_EQ(mesh->Mode(), momFaceGroups);
    ASSERT_EQ(mesh->Vertices()->Count(), 8);
    EXPECT_EQ((*mesh->Vertices())[6], (TAffineVector{0, 1, 1}));
    ASSERT_EQ(mesh->Normals()->Count(), 8);
    EXPECT_EQ((*mesh->Normals())[5], (TAffineVector{1, 0, 1}));
    ASSERT_EQ(mesh->TexCoords()->Count(), 8);
    EXPECT_EQ((*mesh->TexCoords())[3], (TAffineVector{3.5f, -3, 0}));
    ASSERT_EQ(mesh->FaceGroups()->Count(), 1);
    auto* group = static_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(0));
    EXPECT_EQ(group->Mode(), fgmmTriangles);
    const std::vector<int> indices = Ints(group->VertexIndices());
    ASSERT_EQ(indices.size(), 36u);
    EXPECT_EQ(std::vector<int>(indices.begin(), indices.begin() + 6), (std::vector<int>{0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(std::vector<int>(indices.end() - 3, indices.end()), (std::vector<int>{3, 4, 5}));
}

TEST(Rtg, TheLastLineIsNeverExaminedAtTheTop)
{
    // In both texts the object start is the last line, with and without a newline after it. It is
    // passed over without an error, not reported as an object that lacks its end.
    for (const char* text : {"NUMBER_OF_OBJECTS 1\nOBJECT_START Box v0 n0 t0 p0\n", "OBJECT_START Box v0 n0 t0 p0"}) {
        TModelFixture model;
        ASSERT_EQ(model.Load("rtg", text), "(no error)");
        EXPECT_EQ(model.Meshes()->Count(), 0) << text;
    }
    // One line more and the object is read.
    TModelFixture model;
    // Now OBJECT_END is the last line. It still counts, because it is met while the object is
    // being read and not at the top.
    ASSERT_EQ(model.Load("rtg", "OBJECT_START Box v0 n0 t0 p0\nOBJECT_END\n"), "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 1);
    EXPECT_EQ(model.Mesh()->Name(), "Box");
}

TEST(Rtg, LinesThatDoNotScanKeepThePreviousValues)
{
    TLines text;
    // Three vertices and three polygons are announced, and each section below has three lines,
    // good or not: a line that does not scan still uses up one of the count.
    text << "OBJECT_START Part v3 n0 t0 p3"
         << "VERTEX local"
         << "0 1 2 3"
         << "1 4"
         << "nonsense"
         << "POLYGON"
         << "0 v 0 1 2 n 0 0 0 t 0 0 0 T 0"
         // Without the normal and texture parts: the vertex indices are read all the same.
         << "1 v 2 1 0"
         << "garbage"
         << "OBJECT_END"
         // A start line that does not scan keeps the name and counts of the one before.
         << "OBJECT_START"
         << "VERTEX local"
         << "0 9 9 9"
         << "1 8 8 8"
         << "2 7 7 7"
         << "OBJECT_END"
         << "";
    TModelFixture model;
    ASSERT_EQ(model.Load("rtg", text.Text()), "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 2);
    // "1 4" gives only x, so y and z stay 2 and 3 from the line before; "nonsense" gives nothing
    // and repeats (4, 2, 3) whole.
    EXPECT_EQ(Floats(model.Mesh()->Vertices()), (std::vector<float>{1, 2, 3, 4, 2, 3, 4, 2, 3}));
    auto* group = static_cast<TFGVertexIndexList*>(model.Mesh()->FaceGroups()->Items(0));
    // The line "garbage" repeats the indices 2, 1, 0 in the same way.
    EXPECT_EQ(Ints(group->VertexIndices()), (std::vector<int>{0, 1, 2, 2, 1, 0, 2, 1, 0}));
    // The bare start line still opens a new mesh, under the old name and with the old count of
    // three vertices.
    EXPECT_EQ(model.Mesh(1)->Name(), "Part");
    EXPECT_EQ(model.Mesh(1)->Vertices()->Count(), 3);
}

TEST(Rtg, PolygonsMayComeBeforeTheirVertices)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("rtg", fixtures::RTGFuzzSeeds()[1].Data), "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 2);
    auto* group = static_cast<TFGVertexIndexList*>(model.Mesh()->FaceGroups()->Items(0));
    // The indices come out as written although their polygon stands before the vertices it refers
    // to.
    EXPECT_EQ(Ints(group->VertexIndices()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Floats(model.Mesh(1)->TexCoords()), (std::vector<float>{0.5f, 0.5f, 0}));
}

TEST(Rtg, MalformedFilesRaiseAndTheObjectsReadBeforeStay)
{
    // Eight lines before each case's object.
    const std::string good = "OBJECT_START Good v3 n0 t0 p1\nVERTEX local\n0 0 0 0\n1 1 0 0\n2 0 1 0\nPOLYGON\n"
                             "0 v 0 1 2\nOBJECT_END\n";
    struct TCase {
        const char* Name;
        std::string Text;
        std::string Error;
    };
    const TCase cases[] = {
        {"vertex index = count",
         "OBJECT_START Box v2 n0 t0 p2\nVERTEX local\n0 0 0 0\n1 1 0 0\nPOLYGON\n0 v 0 1 1\n"
         "1 v 1 2 0\nOBJECT_END\nEND\n",
         "RTG: vertex index 2 out of range (line 15)"},
        {"negative vertex index",
         "OBJECT_START Box v1 n0 t0 p1\nVERTEX local\n0 0 0 0\nPOLYGON\n0 v 0 -1 0\nOBJECT_END\nEND\n",
         "RTG: vertex index -1 out of range (line 13)"},
        {"indices without vertices", "OBJECT_START Box v0 n0 t0 p1\nPOLYGON\n0 v 0 0 0\nOBJECT_END\nEND\n",
         "RTG: vertex index 0 out of range (line 11)"},
        {"huge vertex count", "OBJECT_START Box v2147483647 n0 t0 p0\nVERTEX local\n0 0 0 0\nOBJECT_END\n",
         "RTG: 2147483647 vertices announced, 2 lines left"},
        {"huge polygon count", "OBJECT_START Box v0 n0 t0 p100000000\nPOLYGON\nOBJECT_END\n",
         "RTG: 100000000 polygons announced, 1 lines left"},
        {"normals past the end", "OBJECT_START Box v0 n5 t0 p0\nNORMAL\n0 0 0 1\n",
         "RTG: 5 normals announced, 1 lines left"},
        {"texture coordinates past the end", "OBJECT_START Box v0 n0 t3 p0\nTEXCOORD\n0 0 0\nOBJECT_END\n",
         "RTG: 3 texture coordinates announced, 2 lines left"},
        {"no object end", "OBJECT_START Box v1 n0 t0 p0\nVERTEX local\n0 0 0 0\n",
         "RTG: OBJECT_END missing for object Box"},
        {"indented object end", "OBJECT_START Box v0 n0 t0 p0\n  OBJECT_END\nEND\n",
         "RTG: OBJECT_END missing for object Box"},
    };
    for (const TCase& c : cases) {
        TModelFixture model;
        TGLRTGVectorFile file(model.FreeForm());
        auto stream = fixtures::StreamOf(good + c.Text);
        // Used directly, the reader adds meshes as it goes, so the good object in front remains
        // after the error.
        EXPECT_EQ(ErrorOf([&] { file.LoadFromStream(stream.get()); }), c.Error) << c.Name;
        // At least one, because the count says nothing here about whether the failing object's own
        // mesh was added.
        ASSERT_GE(model.Meshes()->Count(), 1) << c.Name;
        EXPECT_EQ(model.Mesh()->Name(), "Good") << c.Name;
        EXPECT_EQ(model.Mesh()->Vertices()->Count(), 3) << c.Name;
        // Loaded into the mesh, a failing file leaves it empty.
        EXPECT_EQ(model.Load("rtg", good + c.Text), c.Error) << c.Name;
        EXPECT_EQ(model.Meshes()->Count(), 0) << c.Name;
    }
    // A negative count reads no line.
    TModelFixture model;
    // OBJECT_END follows the heading at once, so taking even one line as a vertex would swallow it
    // and the load would fail.
    ASSERT_EQ(model.Load("rtg", "OBJECT_START Box v-4 n0 t0 p0\nVERTEX local\nOBJECT_END\nEND\n"), "(no error)");
    EXPECT_EQ(model.Mesh()->Vertices()->Count(), 0);
}

} // namespace
} // namespace vx
