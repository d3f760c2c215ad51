// The vertex list and the mesh object drawing it: growth, extents, normals per primitive, interpolation, the
// range checks scripts rely on, and the picture each vertex mode gives.
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLMesh.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include "FrameScene.h"
#include "support/ErrorText.h"
#include "support/Goldens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vx::frametest {
namespace {

// The normal (9, 9, 9) is a marker: no calculation in these tests yields it, so a vertex that
// still holds it afterwards was left untouched. Colour and texture point are zero.
TVertexData Vertex(float x, float y, float z)
{
    return TVertexData{TTexPoint{0, 0}, TVector{0, 0, 0, 0}, TAffineVector{9, 9, 9}, TVertex{x, y, z}};
}

TEST(VertexList, GrowthAndCapacity)
{
    TVertexList list(nullptr);
    EXPECT_EQ(list.Growth(), 256);
    // A step below 16 is raised to 16, so the first vertex takes the capacity from 0 to 16, not to
    // 5.
    list.SetGrowth(5);
    EXPECT_EQ(list.Growth(), 16);
    list.AddVertex(Vertex(1, 2, 3));
    EXPECT_EQ(list.Capacity(), 16);
    // Three records fit in one growth step: with 14 free slots none is needed, with 2 one is.
    list.AddVertex3(Vertex(0, 0, 0), Vertex(0, 0, 0), Vertex(0, 0, 0));
    EXPECT_EQ(list.Capacity(), 16);
    // The capacity cannot fall below the number of records held: asking for 2 with four in the
    // list gives 4, and none is lost.
    list.SetCapacity(2);
    EXPECT_EQ(list.Capacity(), 4);
    // Four records in six slots leave two free. Adding three needs a fifth to seventh slot, so one
    // step of 16 is taken: 6 + 16 = 22.
    list.SetCapacity(6);
    list.AddVertex3(Vertex(4, 0, 0), Vertex(5, 0, 0), Vertex(6, 0, 0));
    EXPECT_EQ(list.Capacity(), 22);
    EXPECT_EQ(list.Count(), 7);
    EXPECT_EQ(list.VertexCoord(6), (TAffineVector{6, 0, 0}));
    // The copy goes to the end: with seven records, the duplicate of record 0 becomes record 7.
    list.DuplicateVertex(0);
    EXPECT_EQ(list.VertexCoord(7), (TAffineVector{1, 2, 3}));
    // Clear gives up the storage as well as the records, so the next additions grow from nothing.
    // The step of 16 set above stays in force.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
    // Past the least step a list grows by its own size: 1,000 records take seven steps, not 63 of 16 each.
    for (int i = 0; i < 1000; ++i)
        list.AddVertex(Vertex(static_cast<float>(i), 0, 0));
    // The capacity runs 16, 32, 64, 128, 256, 512, 1024. Record 999 is read back to show that the
    // contents survive the moves.
    EXPECT_EQ(list.Capacity(), 1024);
    EXPECT_EQ(list.VertexCoord(999), (TAffineVector{999, 0, 0}));
    list.Clear();
    // The short forms leave colour and texture point zero.
    list.AddVertex(TVertex{1, 1, 1}, TAffineVector{0, 1, 0});
    EXPECT_EQ(list.Vertices(0).color, (TVector{0, 0, 0, 0}));
    EXPECT_EQ(list.Vertices(0).normal, (TAffineVector{0, 1, 0}));
}

// Runs each accessor that takes an index with -1, just below the range, and with 2, which equals
// the count and so lies just past the last record.
TEST(VertexList, EveryIndexedAccessorChecksBothBounds)
{
    TVertexList list(nullptr);
    list.AddVertex(Vertex(1, 2, 3));
    list.AddVertex(Vertex(4, 5, 6));
    // The lambdas discard what the getters return, since only the range check matters here. The
    // name tells which accessor failed.
    const std::vector<std::pair<const char*, std::function<void(int)>>> accessors = {
        {"Vertices", [&](int i) { list.Vertices(i); }},
        {"SetVertices", [&](int i) { list.SetVertices(i, Vertex(0, 0, 0)); }},
        {"VertexCoord", [&](int i) { list.VertexCoord(i); }},
        {"SetVertexCoord", [&](int i) { list.SetVertexCoord(i, TAffineVector{}); }},
        {"VertexNormal", [&](int i) { list.VertexNormal(i); }},
        {"SetVertexNormal", [&](int i) { list.SetVertexNormal(i, TAffineVector{}); }},
        {"VertexTexCoord", [&](int i) { list.VertexTexCoord(i); }},
        {"SetVertexTexCoord", [&](int i) { list.SetVertexTexCoord(i, TTexPoint{}); }},
        {"DuplicateVertex", [&](int i) { list.DuplicateVertex(i); }},
    };
    for (const auto& [name, access] : accessors)
        for (int index : {-1, 2}) {
            EXPECT_THROW(access(index), EAssertionFailed) << name << " " << index;
            // A refused call must change nothing. For DuplicateVertex this means that the check
            // comes before the new record is appended.
            EXPECT_EQ(list.Count(), 2) << name;
        }
    // The refused setters left the neighbouring record as it was.
    EXPECT_EQ(list.VertexCoord(1), (TAffineVector{4, 5, 6}));
}

TEST(VertexList, ExtentsSumsAndInterpolation)
{
    TVertexList list(nullptr);
    TAffineVector min{};
    TAffineVector max{};
    // An empty list gives inverted limits, plus infinity for the minimum and minus infinity for
    // the maximum. Callers have to expect them when a list may be empty.
    list.GetExtents(min, max);
    EXPECT_EQ(min[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(max[2], -std::numeric_limits<float>::infinity());
    // All below zero: the maximum is not held at zero.
    list.AddVertex(Vertex(-1, -5, -3));
    list.AddVertex(Vertex(-2, -4, -6));
    list.GetExtents(min, max);
    EXPECT_EQ(min, (TAffineVector{-2, -5, -6}));
    EXPECT_EQ(max, (TAffineVector{-1, -4, -3}));
    // Each axis is summed by itself: -1 - 2 = -3, -5 - 4 = -9 and -3 - 6 = -9.
    EXPECT_EQ(list.SumVertexCoords(), (TAffineVector{-3, -9, -9}));

    TVertexList other(nullptr);
    other.AddVertex(Vertex(1, 1, 1));
    other.AddVertex(Vertex(2, 4, 6));
    // The result is a new list which the caller owns, hence the unique_ptr. Factor 0 gives this
    // list's own coordinates, and the normals come along with them.
    std::unique_ptr<TVertexList> same(list.CreateInterpolatedCoords(&other, 0));
    ASSERT_EQ(same->Count(), 2);
    EXPECT_EQ(same->VertexCoord(1), list.VertexCoord(1));
    EXPECT_EQ(same->VertexNormal(1), list.VertexNormal(1));
    // Halfway between the lists, vertex 0 is ((-1 + 1) / 2, (-5 + 1) / 2, (-3 + 1) / 2) = (0, -2,
    // -1). Vertex 1 and its partner are opposite, so they meet at the origin.
    std::unique_ptr<TVertexList> half(list.CreateInterpolatedCoords(&other, 0.5f));
    EXPECT_EQ(half->VertexCoord(0), (TAffineVector{0, -2, -1}));
    EXPECT_EQ(half->VertexCoord(1), (TAffineVector{0, 0, 0}));
    // Vertices are paired by index, so lists of different length, here two against three, are
    // refused even at factor 0.
    other.AddVertex(Vertex(0, 0, 0));
    EXPECT_THROW(std::unique_ptr<TVertexList>(list.CreateInterpolatedCoords(&other, 0)), EAssertionFailed);

    // The length of (0, 3, 4) is 5, so y becomes 3 / 5 = 0.6. Only normals are scaled; the
    // coordinate stays as it was.
    list.SetVertexNormal(0, TAffineVector{0, 3, 4});
    list.NormalizeNormals();
    EXPECT_NEAR(list.VertexNormal(0)[1], 0.6f, 1e-6);
    EXPECT_EQ(list.VertexCoord(0), (TAffineVector{-1, -5, -3}));
}

class Mesh : public FrameScene {
protected:
    TGLMesh* NewMesh() { return scene->Objects()->AddNewChild<TGLMesh>(); }
};

TEST_F(Mesh, ANewMeshIsOneTriangle)
{
    TGLMesh* mesh = NewMesh();
    EXPECT_EQ(mesh->Vertices()->Count(), 3);
    EXPECT_EQ(mesh->Mode(), mmTriangleStrip);
    EXPECT_EQ(mesh->VertexMode(), vmVNCT);
    // The dimensions are the farthest reach from the object's origin on each axis, not the full
    // width. That is why a vertex at x = -3 gives 3 below, with the sign dropped.
    EXPECT_EQ(mesh->AxisAlignedDimensionsUnscaled(), (TVector{1, 1, 1, 0}));
    // The cached extents follow a change of the vertices.
    mesh->Vertices()->SetVertexCoord(0, TAffineVector{-3, 0, 0});
    EXPECT_EQ(mesh->AxisAlignedDimensionsUnscaled(), (TVector{3, 1, 1, 0}));
}

TEST_F(Mesh, OnlyTheModesAreStored)
{
    TMemoryStream binary;
    {
        // The block destroys the written mesh before anything is read back, so the second mesh can
        // take its state from the stream alone.
        TGLMesh mesh(nullptr);
        mesh.SetMode(mmQuads);
        mesh.SetVertexMode(vmVT);
        // A fourth vertex lets the count after reading, 3, tell default vertices from stored ones.
        mesh.Vertices()->AddVertex(Vertex(4, 5, 6));
        WriteComponentToStream(binary, &mesh);
    }
    // Writing leaves the position at the end of the stream, so it has to go back to the start
    // before each reading.
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    const std::string s(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
    EXPECT_NE(s.find("Mode = mmQuads"), std::string::npos) << s;
    EXPECT_NE(s.find("VertexMode = vmVT"), std::string::npos) << s;
    EXPECT_EQ(s.find("Vertices"), std::string::npos) << s;

    // Read back, the mesh starts from the three default vertices.
    binary.SetPosition(0);
    TGLMesh readBack(nullptr);
    ReadComponentFromStream(binary, &readBack);
    EXPECT_EQ(readBack.Mode(), mmQuads);
    EXPECT_EQ(readBack.VertexMode(), vmVT);
    EXPECT_EQ(readBack.Vertices()->Count(), 3);
}

// Four corners of a unit square in the z = 0 plane, in strip order, serve all primitives here. The
// winding changes from one calculation to the next, so a normal left over from the step before
// would show up with the wrong sign.
TEST_F(Mesh, NormalsFollowThePrimitive)
{
    TGLMesh* mesh = NewMesh();
    TVertexList* v = mesh->Vertices();
    v->Clear();
    for (const TVertexData& d : {Vertex(0, 0, 0), Vertex(1, 0, 0), Vertex(0, 1, 0), Vertex(1, 1, 0)})
        v->AddVertex(d);
    mesh->CalcNormals(fwCounterClockWise);
    // Both strip triangles face +z; the last two vertices keep their normals.
    EXPECT_EQ(v->VertexNormal(0), (TAffineVector{0, 0, 1}));
    // Each strip triangle gives its normal to its first vertex. The second triangle, 1-2-3, runs
    // the other way round: taken as it stands, (-1, 1, 0) x (0, 1, 0) points to -z. Every other
    // triangle must therefore be flipped for the strip to face one way.
    EXPECT_EQ(v->VertexNormal(1), (TAffineVector{0, 0, 1}));
    EXPECT_EQ(v->VertexNormal(2), (TAffineVector{9, 9, 9}));
    EXPECT_EQ(v->VertexNormal(3), (TAffineVector{9, 9, 9}));
    mesh->CalcNormals(fwClockWise);
    EXPECT_EQ(v->VertexNormal(0), (TAffineVector{0, 0, -1}));
    EXPECT_EQ(v->VertexNormal(1), (TAffineVector{0, 0, -1}));

    // Triangles and quads: the first complete group's normal on all its vertices, a partial group untouched.
    mesh->SetMode(mmTriangles);
    // Four vertices make one complete triangle and leave vertex 3 over. Vertex 2, untouched by the
    // strip, now gets a normal too.
    mesh->CalcNormals(fwCounterClockWise);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(v->VertexNormal(i), (TAffineVector{0, 0, 1})) << i;
    EXPECT_EQ(v->VertexNormal(3), (TAffineVector{9, 9, 9}));
    mesh->SetMode(mmQuads);
    mesh->CalcNormals(fwClockWise);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v->VertexNormal(i), (TAffineVector{0, 0, -1})) << i;
    // A polygon is one face, so its single normal goes to all the vertices, the fourth included.
    mesh->SetMode(mmPolygon);
    mesh->CalcNormals(fwCounterClockWise);
    EXPECT_EQ(v->VertexNormal(3), (TAffineVector{0, 0, 1}));

    // CalcNormals does not handle these two primitives. It raises an assertion, so a caller must
    // check the mode first.
    for (TMeshMode mode : {mmTriangleFan, mmQuadStrip}) {
        mesh->SetMode(mode);
        EXPECT_THROW(mesh->CalcNormals(fwCounterClockWise), EAssertionFailed) << mode;
    }
}

TEST_F(Mesh, EachVertexModeDrawsTheSameSquare)
{
    buffer->SetLighting(false);
    TGLMesh* mesh = NewMesh();
    // The material is blue and the vertices are red, so the colour of a pixel tells which of the
    // two the vertex mode used. Lighting is off to keep both colours exact.
    mesh->Material()->FrontProperties()->Diffuse()->SetColor(0, 0, 1, 1);
    TVertexList* v = mesh->Vertices();
    v->Clear();
    const TColorVector red{1, 0, 0, 1};
    v->AddVertex(TVertex{-2, -2, 0}, TAffineVector{0, 0, 1}, red, TTexPoint{0, 0});
    v->AddVertex(TVertex{2, -2, 0}, TAffineVector{0, 0, 1}, red, TTexPoint{1, 0});
    v->AddVertex(TVertex{2, 2, 0}, TAffineVector{0, 0, 1}, red, TTexPoint{1, 1});
    v->AddVertex(TVertex{-2, 2, 0}, TAffineVector{0, 0, 1}, red, TTexPoint{0, 1});
    mesh->SetMode(mmQuads);

    struct TCase {
        TVertexMode mode;
        const char* golden;
        // True when the picture must show the red of the vertices, false when it must show the
        // blue of the material. vmVNT belongs to the red ones, vmVT to the blue ones.
        bool vertexColours;
    };
    const TCase cases[] = {{vmV, "mesh_v", false},      {vmVN, "mesh_vn", false},  {vmVNC, "mesh_vnc", true},
                           {vmVNCT, "mesh_vnct", true}, {vmVNT, "mesh_vnt", true}, {vmVT, "mesh_vt", false}};
    for (const TCase& c : cases) {
        mesh->SetVertexMode(c.mode);
        buffer->Render();
        const test::TRGBAImage picture = Picture();
        EXPECT_TRUE(test::MatchesGolden(
            picture, (test::SourceFolder(__FILE__) / "fixtures" / (std::string(c.golden) + ".png")).string()))
            << c.golden;
        // The square spans the middle of the view (x, y in [-2, 2] at distance 10, focal length 10).
        const test::TRGBAImage& p = picture;
        for (auto [x, y] : {std::pair{32, 32}, std::pair{24, 24}, std::pair{40, 40}}) {
            // The picture is stored row by row with four bytes to a pixel, so (x, y) starts at
            // byte (y * Width + x) * 4. The cast widens the product before it can overflow an int.
            const std::uint8_t* px = &p.Pixels[(static_cast<size_t>(y) * p.Width + x) * 4];
            if (c.vertexColours)
                EXPECT_EQ((std::vector<int>{px[0], px[1], px[2]}), (std::vector<int>{255, 0, 0})) << c.golden;
            else
                EXPECT_EQ((std::vector<int>{px[0], px[1], px[2]}), (std::vector<int>{0, 0, 255})) << c.golden;
        }
        // Pixel (2, 2) lies outside the square and must stay black. This catches a mode that draws
        // the vertices in the wrong place and floods the view.
        const std::uint8_t* corner = &p.Pixels[(2 * static_cast<size_t>(p.Width) + 2) * 4];
        EXPECT_EQ(corner[0] + corner[1] + corner[2], 0) << c.golden;
    }
}

} // namespace
} // namespace vx::frametest
