// Stereolithography files: telling binary from text, the winding a facet's normal asks for, the text facet's
// seven lines, the binary writer, and malformed files that raise and leave the mesh as it was.
#include "engine/formats/GLFileSTL.h"

#include "FormatsTesting.h"
#include "engine/base/VectorGeometry.h"

#include <climits>

namespace vx {
namespace {

using fixtures::AsciiStl;
using fixtures::BinaryStl;
using fixtures::TBytes;
using fixtures::TLines;
using fixtures::TTriangle;

// The edges (1,0,0) and (0,1,0) cross to (0,0,1), which agrees with the given normal, so a reader
// leaves these corners in their order.
const TTriangle cUp{{0, 0, 1}, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}};
// The corners of cUp with the opposite normal. The dot product with the corners' own normal is -1,
// so a reader must swap the first and last corner.
const TTriangle cUpReversed{{0, 0, -1}, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}};

// Flattens corners to x, y, z runs, so that a whole vertex or normal list can be compared with
// Floats() in a single expectation.
std::vector<float> Corners(std::initializer_list<TAffineVector> corners)
{
    std::vector<float> result;
    for (const TAffineVector& c : corners)
        result.insert(result.end(), {c[0], c[1], c[2]});
    return result;
}

TEST(Stl, BinaryOrTextIsDecidedByTheHeadersControlCharacters)
{
    struct TCase {
        const char* Name;
        std::string Data;
        std::string Error;
        int Triangles;
    };
    // The first line break stands at byte 206, past the header, so nothing in the first 80 bytes
    // marks this as text. Bytes 80 to 83 are then read as the count: four 'x' give 0x78787878,
    // about two thousand million records, while only 132 of the 216 bytes are left.
    const std::string oneLongLine = "solid " + std::string(200, 'x') + "\nendsolid\n";
    // Zero bytes and blanks in the header leave a file binary, even behind the word "solid"; a tab
    // or a line break makes it text. The tab case swaps the first line of the text for its own by
    // cutting at the first line break of an empty solid, which works as long as AsciiStl writes
    // the same first line whatever the triangles.
    const TCase cases[] = {
        {"blank-padded header beginning with solid", BinaryStl({cUp}, "solid" + std::string(75, ' ')), "(no error)", 1},
        {"zero-padded header", BinaryStl({cUp, cUp}, "solid part"), "(no error)", 2},
        // Read as binary, its count is text, far more than the bytes hold.
        {"one long text line", oneLongLine, "Stream read error", 0},
        {"line break in the header", AsciiStl({cUp}), "(no error)", 1},
        {"tab in the header", "solid\tpart\n" + AsciiStl({cUp}).substr(AsciiStl({}).find('\n') + 1), "(no error)", 1},
    };
    for (const TCase& c : cases) {
        TModelFixture model;
        EXPECT_EQ(model.Load("stl", c.Data), c.Error) << c.Name;
        // A failed load leaves no mesh object, so the count is checked before Mesh() is used, and
        // such a case counts as 0 triangles.
        const int triangles = model.Meshes()->Count() == 1 ? model.Mesh()->Vertices()->Count() / 3 : 0;
        EXPECT_EQ(triangles, c.Triangles) << c.Name;
    }
}

TEST(Stl, TheFileNormalDecidesTheWindingAndIsStoredThreeTimes)
{
    // Both encodings must end in the same lists, so one set of expectations serves the two.
    for (bool binary : {true, false}) {
        TModelFixture model;
        const std::vector<TTriangle> triangles{cUp, cUpReversed};
        ASSERT_EQ(model.Load("stl", binary ? BinaryStl(triangles) : AsciiStl(triangles)), "(no error)");
        ASSERT_EQ(model.Meshes()->Count(), 1);
        TMeshObject* mesh = model.Mesh();
        EXPECT_EQ(mesh->Mode(), momTriangles);
        const TAffineVector a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
        // The second triangle is stored as c, b, a: reversing swaps the outer corners and leaves
        // the middle one in place.
        EXPECT_EQ(Floats(mesh->Vertices()), Corners({a, b, c, c, b, a})) << binary;
        // The normals are those of the file, one copy for each corner: 2 triangles give 6 entries,
        // parallel to the vertices.
        EXPECT_EQ(Floats(mesh->Normals()),
                  Corners({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}}))
            << binary;
        EXPECT_EQ(mesh->TexCoords()->Count(), 0);
    }
}

TEST(Stl, TheWindingFollowsThePlaneNormalAtEveryScale)
{
    // Corners from tiny to huge and nearly flat, normals near the triangle's plane: the winding stored is the one
    // the corners' unit normal gives.
    std::vector<TTriangle> triangles;
    // A fixed seed keeps the triangles the same on each run, so a mismatch can be reproduced. The
    // unsigned arithmetic below wraps modulo 2^32 by definition.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^24 gives 0 up to
        // but not including 1, and the subtraction centres that on zero, so both signs occur.
        return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    };
    // At 1e-25 a product of two edges is about 1e-50, which a single rounds to zero; at 1e19 the
    // products come near the largest single, and their squares pass it. A winding test on a plain
    // cross product in single precision would lose its sign at the small end.
    for (float scale : {1e-25f, 1e-12f, 1e-3f, 1.0f, 1e6f, 1e15f, 1e19f}) {
        for (int i = 0; i < 200; ++i) {
            TTriangle t;
            for (TAffineVector& c : t.Corners)
                c = {next() * scale, next() * scale, next() * scale * (i % 4 == 0 ? 1e-6f : 1.0f)};
            // Every third normal lies almost in the xy plane, and every fourth triangle is almost
            // flat in it. Where both meet, at i = 0, 12, 24 and so on, the two directions are
            // nearly perpendicular and the sign of the dot product is easiest to get wrong.
            t.Normal = {next(), next(), next() * (i % 3 == 0 ? 1e-5f : 1.0f)};
            triangles.push_back(t);
        }
    }
    TModelFixture model;
    ASSERT_EQ(model.Load("stl", BinaryStl(triangles)), "(no error)");
    const TAffineVectorList* stored = model.Mesh()->Vertices();
    ASSERT_EQ(stored->Count(), static_cast<int>(3 * triangles.size()));
    // Mismatches are counted, so a broken rule reports one number instead of up to 1400 failures.
    int mismatches = 0;
    for (size_t i = 0; i < triangles.size(); ++i) {
        const TTriangle& t = triangles[i];
        // Only a dot product above zero keeps the order. Zero, as for a triangle without a plane,
        // counts as reversed.
        const bool kept = VectorDotProduct(CalcPlaneNormal(t.Corners[0], t.Corners[1], t.Corners[2]), t.Normal) > 0;
        // The first stored corner is enough to tell the two orders apart, because reversing puts
        // the third corner there.
        const TAffineVector first = (*stored)[static_cast<int>(3 * i)];
        if (first != (kept ? t.Corners[0] : t.Corners[2]))
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Stl, TextFacetsTakeVertexInAnyCaseAndCommas)
{
    TLines text;
    // Keywords are accepted in any mix of cases and after leading blanks or a tab, and commas part
    // numbers as blanks do. The normal is +z, so the corners are expected in file order.
    text << "SOLID x"
         << "facet normal 0,0,1"
         << " Outer Loop"
         << "vertex 0 0 0"
         << "\tVeRtEx 1 0 0"
         << "VERTEX 0,1,0"
         << "endloop"
         << "endfacet"
         << "endsolid";
    TModelFixture model;
    ASSERT_EQ(model.Load("stl", text.Text()), "(no error)");
    EXPECT_EQ(Floats(model.Mesh()->Vertices()), Corners({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
}

TEST(Stl, TextSolidsOneAfterAnotherAllGoIntoTheMesh)
{
    // (1,0,0) crossed with (0,0,1) is (0,-1,0), the normal given here, so the order is kept. The
    // same holds for the next triangle with +z, and the expected list below is plain file order.
    const TTriangle side{{0, -1, 0}, {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}};
    const TTriangle far{{0, 0, 1}, {{{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}}};
    // Two parts, a blank line between them, and a third after the second's end line.
    const std::string text = AsciiStl({cUp}) + "\n  \n" + AsciiStl({side, far}) + AsciiStl({cUp});
    TModelFixture model;
    ASSERT_EQ(model.Load("stl", text), "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 1);
    EXPECT_EQ(Floats(model.Mesh()->Vertices()), Corners({{0, 0, 0},
                                                         {1, 0, 0},
                                                         {0, 1, 0},
                                                         {0, 0, 0},
                                                         {1, 0, 0},
                                                         {0, 0, 1},
                                                         {5, 5, 5},
                                                         {6, 5, 5},
                                                         {5, 6, 5},
                                                         {0, 0, 0},
                                                         {1, 0, 0},
                                                         {0, 1, 0}}));
    EXPECT_EQ(model.Mesh()->Normals()->Count(), 12);
    // Entry 3 belongs to the first corner of the second triangle, so it shows that each facet
    // keeps its own normal across solids.
    EXPECT_EQ((*model.Mesh()->Normals())[3], (TAffineVector{0, -1, 0}));
    // What follows the last solid's end and is no solid is not read.
    ASSERT_EQ(model.Load("stl", AsciiStl({cUp}) + "trailing words\n" + AsciiStl({far})), "(no error)");
    // Three vertices are those of cUp alone; reading on past the words would give six.
    EXPECT_EQ(model.Mesh()->Vertices()->Count(), 3);
}

TEST(Stl, WritingThenReadingGivesTheSameTrianglesAndDegenerateOnesReversed)
{
    TModelFixture source;
    TMeshObject* mesh = TMeshObject::CreateOwned(source.Meshes());
    const TAffineVector a{0, 0, 0}, b{2, 0, 0}, c{0, 3, 1}, d{1, 1, 1};
    mesh->Vertices()->Add(a, b, c);
    mesh->Vertices()->Add(d, d, a); // degenerate: no normal of its own
    std::string data;
    ASSERT_EQ(source.Save("stl", data), "(no error)");
    // The header takes 80 bytes and the count 4. A record is twelve singles, 48 bytes, and a
    // 2-byte attribute, so two triangles make 184 bytes.
    ASSERT_EQ(data.size(), 84u + 2 * 50);
    // The title has 18 characters, and 62 zeros fill it up to 80.
    EXPECT_EQ(data.substr(0, 80), "GLStage STL export" + std::string(62, '\0'));
    EXPECT_EQ(data.substr(80, 4), TBytes().Int32(2).Data());
    // The first record: the corners' unit normal, the corners, attribute 0.
    const TAffineVector n = CalcPlaneNormal(a, b, c);
    EXPECT_EQ(data.substr(84, 50), TBytes().Vector(n).Vector(a).Vector(b).Vector(c).UInt16(0).Data());

    TModelFixture copy;
    ASSERT_EQ(copy.Load("stl", data), "(no error)");
    // The first triangle was written with its own normal and comes back unchanged. The degenerate
    // one, d, d, a, gives no dot product above zero, so it is read back as a, d, d.
    EXPECT_EQ(Floats(copy.Mesh()->Vertices()), Corners({a, b, c, a, d, d}));
}

TEST(Stl, AMeshWithoutTrianglesWritesTheHeaderAndACountOfZero)
{
    TModelFixture model;
    std::string data;
    ASSERT_EQ(model.Save("stl", data), "(no error)");
    EXPECT_EQ(data, "GLStage STL export" + std::string(62, '\0') + std::string(4, '\0'));
}

// A text at least as long as the 84 bytes the reader looks at first, its last line padded with blanks.
std::string Padded(std::string text)
{
    // The blanks go in before the final line break, so the number of lines, and with it the line
    // named in an error, stays the same. A text of 27 bytes gets 57 blanks. The text must not be
    // empty and should end in a line break, since the insert position is its size less one.
    if (text.size() < 84)
        text.insert(text.size() - 1, 84 - text.size(), ' ');
    return text;
}

TEST(Stl, MalformedFilesRaiseAndTheMeshKeepsOnlyWhatItHad)
{
    const std::string binary = BinaryStl({cUp, cUp, cUp});
    const std::string facet = "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
                              "endfacet\n";
    struct TCase {
        std::string Name;
        std::string Data;
        std::string Error;
    };
    std::vector<TCase> cases = {
        {"count -1", BinaryStl({cUp}, "", -1), "(no error)"},
        {"count 0", BinaryStl({cUp}, "", 0), "(no error)"},
        {"count 2^31 - 1", BinaryStl({cUp}, "", INT_MAX), "Stream read error"},
        {"shorter than a header", binary.substr(0, 83), "Stream read error"},
        {"no ENDSOLID", "solid\n" + facet, "STL: unexpected end of text (line 9)"},
        {"tab inside FACET NORMAL", "solid\nfacet\tnormal 0 0 1\n" + facet.substr(facet.find('\n') + 1) + "endsolid\n",
         "End of Facet Not found"},
        {"normal of four items", Padded("solid\nfacet normal 0 0 1 1\n"), "Invalid Normal"},
        {"vertex of three items", Padded("solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0\n"), "Invalid Vertex"},
        {"vertex named otherwise", Padded("solid\nfacet normal 0 0 1\nouter loop\nvertexx 0 0 0\n"), "Invalid Vertex"},
        {"no endloop", "solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 0 0 0\nvertex 0 0 0\nendfacet\n",
         "End of Loop Not Found"},
        {"text ends inside a facet", Padded("solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"),
         "STL: unexpected end of text (line 5)"},
    };
    // A binary file cut at every record boundary and inside the last record.
    for (size_t cut : {84u, 134u, 184u, 233u})
        cases.push_back({"binary cut at " + std::to_string(cut), binary.substr(0, cut), "Stream read error"});
    for (const TCase& c : cases) {
        TModelFixture model;
        TMeshObject* kept = TMeshObject::CreateOwned(model.Meshes());
        kept->Vertices()->Add(cUp.Corners[0], cUp.Corners[1], cUp.Corners[2]);
        // Add is used instead of Load because the mesh already in the model has to survive,
        // whether the file is read or refused.
        EXPECT_EQ(model.Add("stl", c.Data), c.Error) << c.Name;
        // A file that is read adds its own mesh object behind the kept one; a refused one must
        // leave nothing of itself.
        const int expected = c.Error == "(no error)" ? 2 : 1;
        ASSERT_EQ(model.Meshes()->Count(), expected) << c.Name;
        EXPECT_EQ(model.Mesh(0), kept) << c.Name;
        if (expected == 2) {
            // Only the counts -1 and 0 are read without an error here, and both give a mesh object
            // without vertices, though a record follows the count.
            EXPECT_EQ(model.Mesh(1)->Vertices()->Count(), 0) << c.Name;
        }
    }
}

} // namespace
} // namespace vx
