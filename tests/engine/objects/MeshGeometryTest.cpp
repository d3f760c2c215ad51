// Mesh objects and face groups as geometry: triangle counts and extraction, corners of a triangle, normals and
// tangent spaces, and the lists that hold them.
#include "engine/objects/GLVectorFileObjects.h"

#include "engine/scene/GLMaterial.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vx {
namespace {

using testing::ElementsAre;

// Copies the list into a standard vector so that gmock matchers and plain equality can be used on
// it.
std::vector<TAffineVector> Vectors(const TAffineVectorList& list)
{
    return std::vector<TAffineVector>(list.List(), list.List() + list.Count());
}

// Vertex i is (i, 0, 0), so a vector names its position.
TAffineVector P(int i)
{
    return {static_cast<float>(i), 0, 0};
}

// Appends P(0) to P(n - 1). On an empty mesh, vertex i is then P(i), which the expected values
// below rely on.
void AddVertices(TMeshObject* mo, int n)
{
    for (int i = 0; i < n; ++i)
        mo->Vertices()->Add(P(i));
}

TEST(MeshObject, CreationValuesAndExtraLists)
{
    TMeshObject mo;
    EXPECT_TRUE(mo.Visible());
    EXPECT_EQ(mo.Mode(), momTriangles);
    EXPECT_EQ(mo.BinormalsTexCoordIndex(), 2);
    EXPECT_EQ(mo.TangentsTexCoordIndex(), 1);
    EXPECT_TRUE(mo.UseVBO());
    // The global is read when an object is created: mo keeps the value it started with and only
    // the next object sees the change. It is set back at once because the other tests in the
    // process share it.
    vGLVectorFileObjectsEnableVBOByDefault = false;
    TMeshObject withoutVBO;
    vGLVectorFileObjectsEnableVBOByDefault = true;
    EXPECT_FALSE(withoutVBO.UseVBO());

    EXPECT_EQ(mo.TexCoordsExCount(), 0);
    // Asking for list 3 creates the missing ones up to it, so the count goes from 0 to 4.
    mo.TexCoordsEx(3);
    EXPECT_EQ(mo.TexCoordsExCount(), 4);
    // Tangents and binormals are not separate storage. They are the extra lists at the two indices
    // checked above, 1 and 2.
    EXPECT_EQ(mo.Tangents(), mo.TexCoordsEx(1));
    EXPECT_EQ(mo.Binormals(), mo.TexCoordsEx(2));
    EXPECT_THROW(mo.TexCoordsEx(-1), EListError);
    EXPECT_THROW(mo.SetBinormalsTexCoordIndex(-1), EAssertionFailed);
    EXPECT_THROW(mo.SetTangentsTexCoordIndex(-2), EAssertionFailed);

    // Setters copy.
    TVectorList colours;
    colours.Add(1, 0, 0, 1);
    mo.SetColors(&colours);
    // Emptying the source leaves the mesh with its one colour, which shows that the mesh does not
    // share the list.
    colours.Clear();
    EXPECT_EQ(mo.Colors()->Count(), 1);
}

TEST(MeshObject, AssignCopiesTheListedFieldsWithFreshExtraLists)
{
    TMeshObject src;
    src.SetName("src");
    // Visibility is not among the copied fields, so the copy below is still visible.
    src.SetVisible(false);
    AddVertices(&src, 3);
    src.TexCoords()->Add(P(1));
    src.SetMode(momFaceGroups);
    src.SetRenderingOptions(TMeshObjectRenderingOptions{moroGroupByMaterial});
    // Index 4 is copied as a number only. The source has just one extra list, and so does the
    // copy.
    src.SetTangentsTexCoordIndex(4);
    src.TexCoordsEx(0)->Add(1, 2, 3, 4);
    TFGVertexIndexList::CreateOwned(src.FaceGroups())->Add(2);

    TMeshObject dst;
    dst.Assign(&src);
    EXPECT_EQ(dst.Name(), "src");
    EXPECT_TRUE(dst.Visible());
    EXPECT_EQ(dst.Vertices()->Count(), 3);
    EXPECT_EQ(dst.TexCoords()->Count(), 1);
    EXPECT_EQ(dst.Mode(), momFaceGroups);
    EXPECT_TRUE(dst.RenderingOptions().Contains(moroGroupByMaterial));
    EXPECT_EQ(dst.TangentsTexCoordIndex(), 4);
    ASSERT_EQ(dst.FaceGroups()->Count(), 1);
    // The copied group belongs to the target's own list and not to that of the source.
    EXPECT_EQ(dst.FaceGroups()->Items(0)->Owner(), dst.FaceGroups());
    ASSERT_EQ(dst.TexCoordsExCount(), 1);
    // A different list with equal contents, so later changes to one mesh do not reach the other.
    EXPECT_NE(dst.TexCoordsEx(0), src.TexCoordsEx(0));
    EXPECT_EQ((*dst.TexCoordsEx(0))[0][3], 4.0f);

    // A source of an unrelated class raises an error and is not silently ignored.
    TIntegerList foreign;
    EXPECT_THROW(dst.Assign(&foreign), EConvertError);
}

TEST(MeshObject, TrianglesAndListModes)
{
    TMeshObject five;
    // Five vertices are one triangle and two left over. TriangleCount rounds down to 1 while
    // extraction gives no vertices, yet the single texture coordinate is still passed on.
    AddVertices(&five, 5);
    five.TexCoords()->Add(P(9));
    TAffineVectorList texCoords;
    std::unique_ptr<TAffineVectorList> none(five.ExtractTriangles(&texCoords));
    EXPECT_EQ(none->Count(), 0);
    EXPECT_EQ(five.TriangleCount(), 1);
    EXPECT_EQ(texCoords.Count(), 1);

    TMeshObject strip;
    strip.SetMode(momTriangleStrip);
    // Two vertices make no strip triangle. Each vertex after the second adds one, so four make
    // two.
    AddVertices(&strip, 2);
    EXPECT_EQ(strip.TriangleCount(), 0);
    strip.Vertices()->Add(P(2));
    strip.Vertices()->Add(P(3));
    // The normals repeat the positions, so both outputs can be checked against the same sequence.
    strip.Normals()->Assign(strip.Vertices());
    TAffineVectorList normals;
    std::unique_ptr<TAffineVectorList> triangles(strip.ExtractTriangles(nullptr, &normals));
    EXPECT_EQ(strip.TriangleCount(), 2);
    // The second triangle, 1, 2, 3, comes out as 3, 2, 1. Every other strip triangle has to be
    // turned round to face the same way as the first.
    EXPECT_THAT(Vectors(*triangles), ElementsAre(P(0), P(1), P(2), P(3), P(2), P(1)));
    EXPECT_THAT(Vectors(normals), ElementsAre(P(0), P(1), P(2), P(3), P(2), P(1)));
}

TEST(FaceGroups, CountsAndTrianglesPerMode)
{
    struct Case {
        TFaceGroupMeshMode mode;
        int indices;
        int triangles;
        std::vector<int> corners;
    };
    // Seven indices in triangle mode give 7 / 3 = 2 triangles and the seventh is ignored. Strips
    // and fans give the count less two, so 5 gives 3. A quad of four splits into (0, 1, 2) and (0,
    // 2, 3), so 8 indices give 4.
    const Case cases[] = {
        {fgmmTriangles, 7, 2, {0, 1, 2, 3, 4, 5}},
        {fgmmFlatTriangles, 3, 1, {0, 1, 2}},
        {fgmmTriangleStrip, 5, 3, {0, 1, 2, 3, 2, 1, 2, 3, 4}},
        {fgmmTriangleStrip, 2, 0, {}},
        {fgmmTriangleFan, 5, 3, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {fgmmQuads, 8, 4, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " of " << c.indices);
        TMeshObject mo;
        mo.SetMode(momFaceGroups);
        // Ten vertices keep every index used, at most 7, inside the list.
        AddVertices(&mo, 10);
        auto* group = TFGVertexIndexList::CreateOwned(mo.FaceGroups());
        group->SetMode(c.mode);
        for (int i = 0; i < c.indices; ++i)
            group->Add(i);
        EXPECT_EQ(group->TriangleCount(), c.triangles);
        EXPECT_EQ(mo.TriangleCount(), c.triangles);
        TAffineVectorList texCoords;
        std::unique_ptr<TAffineVectorList> triangles(mo.ExtractTriangles(&texCoords));
        std::vector<TAffineVector> expected;
        for (int k : c.corners)
            expected.push_back(P(k));
        EXPECT_EQ(Vectors(*triangles), expected);
        // No texture coordinates: a zero vector per corner keeps the lists parallel.
        EXPECT_EQ(Vectors(texCoords), std::vector<TAffineVector>(c.corners.size(), TAffineVector{0, 0, 0}));
        // Asks for each triangle singly, which must agree with the extracted list except in
        // strips.
        for (int t = 0; t < c.triangles; ++t) {
            TAffineVector v[3];
            mo.GetTriangleData(t, mo.Vertices(), v[0], v[1], v[2]);
            // Triangle 1 of a strip is read here as 1, 2, 3, while extraction gave 3, 2, 1.
            if (c.mode == fgmmTriangleStrip) {
                // No winding swap here.
                EXPECT_EQ(v[1], P(t + 1));
                EXPECT_EQ(v[2], P(t + 2));
            } else {
                EXPECT_EQ(v[0], P(c.corners[3 * t]));
                EXPECT_EQ(v[1], P(c.corners[3 * t + 1]));
                EXPECT_EQ(v[2], P(c.corners[3 * t + 2]));
            }
        }
    }
}

TEST(FaceGroups, FanConvertsToAListAndReverseAndExtents)
{
    TMeshObject mo;
    AddVertices(&mo, 10);
    auto* fan = TFGVertexIndexList::CreateOwned(mo.FaceGroups());
    fan->SetMode(fgmmTriangleFan);
    // Descending indices that differ from their positions in the list, so a conversion that wrote
    // positions would show up.
    for (int i : {9, 8, 7, 6, 5})
        fan->Add(i);
    fan->ConvertToList();
    EXPECT_EQ(fan->Mode(), fgmmTriangles);
    const TIntegerList& I = *fan->VertexIndices();
    // The first index, 9, is the shared corner and is repeated for every triangle: five fan
    // indices become nine.
    EXPECT_THAT(std::vector<int32_t>(I.List(), I.List() + I.Count()), ElementsAre(9, 8, 7, 9, 7, 6, 9, 6, 5));

    auto* strip = TFGVertexIndexList::CreateOwned(mo.FaceGroups());
    strip->SetMode(fgmmTriangleStrip);
    for (int i : {1, 2, 3, 4})
        strip->Add(i);
    strip->ConvertToList();
    // The second triangle is turned round in the conversion too, so 2, 3, 4 is stored as 4, 3, 2.
    EXPECT_THAT(std::vector<int32_t>(strip->VertexIndices()->List(), strip->VertexIndices()->List() + 6),
                ElementsAre(1, 2, 3, 4, 3, 2));
    strip->Reverse();
    // The last index of the converted list was 2, and reversing brings it to the front.
    EXPECT_EQ((*strip->VertexIndices())[0], 2);

    TAffineVector min, max;
    fan->GetExtents(min, max);
    // The extents cover only the vertices the group refers to, 5 to 9, and not all ten of the
    // mesh.
    EXPECT_EQ(min, P(5));
    EXPECT_EQ(max, P(9));
    TFGVertexIndexList loose;
    // A group with no owner and no indices does not fail. The minimum stays at plus infinity, so
    // callers must expect inverted extents.
    loose.GetExtents(min, max);
    EXPECT_TRUE(std::isinf(min[0]) && min[0] > 0);

    // This becomes vertex 10, the first one off the x axis. Without it every triangle would be
    // flat and have no normal.
    mo.Vertices()->Add(TAffineVector{0, 1, 0});
    auto* normal = TFGVertexIndexList::CreateOwned(mo.FaceGroups());
    // With no indices there is no triangle to measure, and the result is the zero vector.
    EXPECT_EQ(normal->GetNormal(), (TAffineVector{0, 0, 0}));
    normal->Add(0);
    normal->Add(1);
    normal->Add(10);
    // The edges from vertex 0 are (1, 0, 0) and (0, 1, 0), whose cross product is (0, 0, 1).
    EXPECT_EQ(normal->GetNormal(), (TAffineVector{0, 0, 1}));
}

TEST(FaceGroups, SeparateIndexKindsAndOwnTextureCoordinates)
{
    TMeshObject mo;
    AddVertices(&mo, 4);
    mo.Normals()->Add(TAffineVector{0, 0, 1});
    mo.TexCoords()->Add(TAffineVector{0.5f, 0.5f, 0});
    auto* split = TFGVertexNormalTexIndexList::CreateOwned(mo.FaceGroups());
    split->Add(0, 0, 0);
    // The arguments are vertex, normal and texture-coordinate index. The mesh has one texture
    // coordinate, so 7 is out of range on purpose.
    split->Add(1, 0, 7);
    split->Add(2, 0, 0);
    TAffineVectorList triangles, texCoords, normals;
    split->AddToTriangles(&triangles, &texCoords, &normals);
    EXPECT_THAT(Vectors(triangles), ElementsAre(P(0), P(1), P(2)));
    // An index the list does not hold gives the zero vector.
    EXPECT_THAT(Vectors(texCoords),
                ElementsAre(TAffineVector{0.5f, 0.5f, 0}, TAffineVector{0, 0, 0}, TAffineVector{0.5f, 0.5f, 0}));
    EXPECT_EQ(normals.Count(), 3);

    // Without texture-coordinate indices nothing is added: the vertex indices never stand in.
    auto* noTex = TFGVertexNormalTexIndexList::CreateOwned(mo.FaceGroups());
    // The cast reaches the base class's Add with a single argument, which fills the vertex indices
    // and leaves the other two index lists empty.
    for (int i = 0; i < 3; ++i)
        static_cast<TFGVertexIndexList*>(noTex)->Add(i);
    texCoords.Clear();
    noTex->AddToTriangles(&triangles, &texCoords);
    EXPECT_EQ(texCoords.Count(), 0);

    auto* own = TFGIndexTexCoordList::CreateOwned(mo.FaceGroups());
    own->SetMode(fgmmTriangleFan);
    // Each Add stores a vertex index with a texture coordinate of its own, so the coordinates are
    // expanded along with the fan: corners 0, 1, 2 and then 0, 2, 3. The mesh's coordinate (0.5,
    // 0.5) does not appear.
    own->Add(0, 0.0f, 0.0f);
    own->Add(1, TAffineVector{1, 0, 0});
    own->Add(2, 1.0f, 1.0f);
    own->Add(3, 0.0f, 1.0f);
    texCoords.Clear();
    triangles.Clear();
    own->AddToTriangles(&triangles, &texCoords);
    EXPECT_THAT(Vectors(texCoords),
                ElementsAre(TAffineVector{0, 0, 0}, TAffineVector{1, 0, 0}, TAffineVector{1, 1, 0},
                            TAffineVector{0, 0, 0}, TAffineVector{1, 1, 0}, TAffineVector{0, 1, 0}));
    own->SetMode(fgmmQuads);
    triangles.Clear();
    // Quads are not supported together with the group's own coordinates. The check comes before
    // any output, so the triangle list is still empty afterwards.
    EXPECT_THROW(own->AddToTriangles(&triangles, &texCoords), EAssertionFailed);
    EXPECT_EQ(triangles.Count(), 0);
    // The same quads are accepted when no texture coordinates are asked for.
    EXPECT_NO_THROW(own->AddToTriangles(&triangles));
}

TEST(MeshObject, TriangleDataOutsideTheGroupsOrLists)
{
    TMeshObject mo;
    mo.SetMode(momFaceGroups);
    AddVertices(&mo, 4);
    auto* group = TFGVertexIndexList::CreateOwned(mo.FaceGroups());
    group->SetMode(fgmmTriangleFan);
    for (int i : {0, 1, 2, 3})
        group->Add(i);
    // Marker values that no vertex has, so an output that was left alone can be recognised.
    TAffineVector v0{7, 7, 7}, v1 = v0, v2 = v0;
    // Four fan indices make triangles 0 and 1 only. Asking for triangle 2 raises nothing and does
    // not write the output, so a caller must set its variables beforehand.
    mo.GetTriangleData(2, mo.Vertices(), v0, v1, v2);
    EXPECT_EQ(v0, (TAffineVector{7, 7, 7}));
    const std::vector<TAffineVector> before = Vectors(*mo.Vertices());
    mo.SetTriangleData(2, mo.Vertices(), P(9), P(9), P(9));
    EXPECT_EQ(Vectors(*mo.Vertices()), before);
    // Triangle 1 of the fan uses vertices 0, 2 and 3, which take the new values. Vertex 1 is not
    // part of it and stays P(1).
    mo.SetTriangleData(1, mo.Vertices(), P(5), P(6), P(7));
    EXPECT_THAT(Vectors(*mo.Vertices()), ElementsAre(P(5), P(1), P(6), P(7)));

    // A short parallel list reads zero vectors and is not written past its end.
    TVectorList colours;
    colours.Add(1, 1, 1, 1);
    TVector c0, c1, c2;
    // The corners are 0, 2 and 3 but the list holds one colour, so the first corner reads it and
    // the second gets zeros.
    mo.GetTriangleData(1, &colours, c0, c1, c2);
    EXPECT_EQ(c0[0], 1.0f);
    EXPECT_EQ(c1[0], 0.0f);
    // The value written is itself one of the zero vectors just read. Entry 0 takes it, and nothing
    // is appended for corners 2 and 3.
    mo.SetTriangleData(1, &colours, c2, c2, c2);
    EXPECT_EQ(colours.Count(), 1);
    EXPECT_EQ(colours[0][0], 0.0f);
}

TEST(MeshObject, BuildNormals)
{
    TMeshObject mo;
    mo.Vertices()->Add(TAffineVector{0, 0, 0}, TAffineVector{1, 0, 0}, TAffineVector{0, 1, 0});
    mo.Vertices()->Add(TAffineVector{1, 1, 0});
    // No index refers to this vertex. It still gets an entry, a zero normal, because the list has
    // to stay parallel to the vertices.
    mo.Vertices()->Add(TAffineVector{5, 5, 5});
    TIntegerList strip;
    strip.AddIntegers({0, 1, 2, 3});
    mo.BuildNormals(&strip, momTriangleStrip);
    ASSERT_EQ(mo.Normals()->Count(), 5);
    EXPECT_EQ((*mo.Normals())[0], (TAffineVector{0, 0, 1}));
    // Triangle 1 of a strip is (1, 3, 2): the same facing.
    EXPECT_EQ((*mo.Normals())[3], (TAffineVector{0, 0, 1}));
    EXPECT_EQ((*mo.Normals())[4], (TAffineVector{0, 0, 0}));

    TAffineVectorList old;
    old.Add(TAffineVector{3, 3, 3}, TAffineVector{4, 4, 4});
    // Two normals exist beforehand to show that a build with a normal index list appends to them,
    // where the one above made a normal for each vertex.
    mo.SetNormals(&old);
    TIntegerList list;
    list.AddIntegers({0, 1, 2, 2, 1, 3});
    TIntegerList normalIndices;
    // New normals are numbered from 2, after the existing ones, in order of first use: vertices 0,
    // 1, 2 and 3 get 2, 3, 4 and 5. The indices 0, 1, 2, 2, 1, 3 therefore become 2, 3, 4, 4, 3,
    // 5.
    mo.BuildNormals(&list, momTriangles, &normalIndices);
    EXPECT_THAT(std::vector<int32_t>(normalIndices.List(), normalIndices.List() + normalIndices.Count()),
                ElementsAre(2, 3, 4, 4, 3, 5));
    ASSERT_EQ(mo.Normals()->Count(), 6);
    EXPECT_EQ((*mo.Normals())[0], (TAffineVector{3, 3, 3}));
    EXPECT_EQ((*mo.Normals())[1], (TAffineVector{4, 4, 4}));
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ((*mo.Normals())[i], (TAffineVector{0, 0, 1}));

    // Face groups are not a way of reading a plain index list, so this mode is refused.
    EXPECT_THROW(mo.BuildNormals(&list, momFaceGroups), EAssertionFailed);
    TIntegerList bad;
    // The mesh has five vertices, so 5 is the first index out of range.
    bad.AddIntegers({0, 1, 5});
    EXPECT_THROW(mo.BuildNormals(&bad, momTriangles), EAssertionFailed);
    // Neither refused call changed the normals built before.
    EXPECT_EQ(mo.Normals()->Count(), 6);
}

TEST(MeshObject, TangentSpaceOfAUnitQuad)
{
    TMeshObject mo;
    mo.SetMode(momFaceGroups);
    for (const TAffineVector& v :
         {TAffineVector{0, 0, 0}, TAffineVector{1, 0, 0}, TAffineVector{1, 1, 0}, TAffineVector{0, 1, 0}}) {
        mo.Vertices()->Add(v);
        // Using the position as texture coordinate makes u run along x and v along y. The tangent
        // must then be the x axis and the binormal the y axis.
        mo.TexCoords()->Add(v);
        mo.Normals()->Add(TAffineVector{0, 0, 1});
    }
    auto* group = TFGVertexIndexList::CreateOwned(mo.FaceGroups());
    for (int i : {0, 1, 2, 0, 2, 3})
        group->Add(i);
    mo.BuildTangentSpace();
    ASSERT_EQ(mo.Tangents()->Count(), 4);
    ASSERT_EQ(mo.Binormals()->Count(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TVector t = (*mo.Tangents())[i], b = (*mo.Binormals())[i];
        // The lists hold four components, and the fourth is zero for a direction.
        EXPECT_EQ(std::vector<float>(t.begin(), t.end()), (std::vector<float>{1, 0, 0, 0}));
        EXPECT_EQ(std::vector<float>(b.begin(), b.end()), (std::vector<float>{0, 1, 0, 0}));
    }

    // A triangle collapsed to a point has no direction: zeros rather than NaNs.
    for (int i = 0; i < 4; ++i)
        (*mo.Vertices())[i] = TAffineVector{1, 1, 1};
    // The flags ask for binormals only. The tangents of the earlier call are emptied and not left
    // behind out of date.
    mo.BuildTangentSpace(true, false);
    EXPECT_EQ(mo.Tangents()->Count(), 0);
    for (int i = 0; i < 4; ++i)
        for (float f : (*mo.Binormals())[i])
            EXPECT_EQ(f, 0.0f);
}

TEST(MeshObjectList, ListOperations)
{
    TMeshObjectList list;
    EXPECT_TRUE(list.UseVBO());
    TAffineVector min, max;
    // An empty list gives a minimum above its maximum, so the first real point would replace both.
    list.GetExtents(min, max);
    EXPECT_EQ(min, (TAffineVector{1e30f, 1e30f, 1e30f}));
    EXPECT_EQ(max, (TAffineVector{-1e30f, -1e30f, -1e30f}));

    TMeshObject* a = TMeshObject::CreateOwned(&list);
    a->SetName("Hull");
    AddVertices(a, 3);
    a->TexCoords()->Add(P(1));
    TMeshObject* b = TMeshObject::CreateOwned(&list);
    // The names differ only in case, to show that the lookup is by exact name.
    b->SetName("hull");
    AddVertices(b, 6);
    b->TexCoords()->AddNulls(6);
    EXPECT_EQ(a->Owner(), &list);
    EXPECT_EQ(list.FindMeshByName("hull"), b);
    EXPECT_EQ(list.FindMeshByName("Hull"), a);
    EXPECT_EQ(list.FindMeshByName("HULL"), nullptr);
    // Three vertices make one triangle and six make two.
    EXPECT_EQ(list.TriangleCount(), 3);

    TAffineVectorList texCoords;
    std::unique_ptr<TAffineVectorList> triangles(list.ExtractTriangles(&texCoords));
    EXPECT_EQ(triangles->Count(), 9);
    // One coordinate from the first mesh and six from the second. Plain triangle mode does not pad
    // a short list, so this result is not parallel to the nine vertices.
    EXPECT_EQ(texCoords.Count(), 7);

    list.Translate(TAffineVector{0, 0, 2});
    list.GetExtents(min, max);
    EXPECT_EQ(min, (TAffineVector{0, 0, 2}));
    // The mesh with six vertices reaches x = 5, and the move put everything at z = 2.
    EXPECT_EQ(max, (TAffineVector{5, 0, 2}));
    // The box includes its border: x = 2 is the mesh's last vertex, and its z extent is just the
    // value 2.
    EXPECT_TRUE(a->PointInObject(TAffineVector{2, 0, 2}));
    EXPECT_FALSE(a->PointInObject(TAffineVector{2.5f, 0, 2}));

    b->SetUseVBO(false);
    // One object without VBO is enough to make the list report false. Setting the list's value
    // passes it on to each object.
    EXPECT_FALSE(list.UseVBO());
    list.SetUseVBO(true);
    EXPECT_TRUE(b->UseVBO());

    EXPECT_THROW(list.Items(2), EListError);
    EXPECT_THROW(list.Items(-1), EListError);
    // This mesh has no face groups, so even index 0 is out of range.
    EXPECT_THROW(a->FaceGroups()->Items(0), EListError);

    TAffineVector sum{0, 0, 0};
    int count = 0;
    a->AddToBarycenterSum(sum, count);
    b->AddToBarycenterSum(sum, count);
    // The x values add up to 0 + 1 + 2 = 3 and 0 + ... + 5 = 15, together 18. Nine vertices at z =
    // 2 also give 18. Both calls add to the same totals, and the caller divides by the count.
    EXPECT_EQ(sum, (TAffineVector{18, 0, 18}));
    EXPECT_EQ(count, 9);

    TFGVertexIndexList::CreateOwned(a->FaceGroups());
    a->Colors()->Add(1, 1, 1, 1);
    a->TexCoordsEx(0)->Add(1, 1, 1, 1);
    a->Clear();
    // Each count is zero or more, so a sum of zero means that every list is empty.
    EXPECT_EQ(a->Vertices()->Count() + a->Normals()->Count() + a->TexCoords()->Count() + a->Colors()->Count() +
                  a->FaceGroups()->Count() + a->TexCoordsEx(0)->Count(),
              0);

    // Deleting an owned object takes it out of its list, so no dangling entry remains and the
    // other one moves to index 0.
    delete a;
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], b);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(MeshObjectList, MaterialCacheByExactName)
{
    TGLMaterialLibrary library(nullptr);
    TGLLibMaterial* stone = library.Materials()->Add();
    stone->SetName("stone");
    TMeshObjectList list;
    TMeshObject* mo = TMeshObject::CreateOwned(&list);
    TFaceGroup* groups[3];
    // An exact match, one that differs in case and an unset name. Only the first may find the
    // material.
    const char* names[3] = {"stone", "Stone", ""};
    for (int i = 0; i < 3; ++i) {
        groups[i] = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
        groups[i]->SetMaterialName(names[i]);
    }
    list.PrepareMaterialLibraryCache(&library);
    EXPECT_EQ(groups[0]->MaterialCache(), stone);
    EXPECT_EQ(groups[1]->MaterialCache(), nullptr);
    EXPECT_EQ(groups[2]->MaterialCache(), nullptr);
    list.DropMaterialLibraryCache();
    EXPECT_EQ(groups[0]->MaterialCache(), nullptr);
    list.PrepareMaterialLibraryCache(&library);
    // Preparing with no library clears a cache that was filled, so it works like dropping it.
    groups[0]->PrepareMaterialLibraryCache(nullptr);
    EXPECT_EQ(groups[0]->MaterialCache(), nullptr);

    // A group freed on its own leaves its list.
    delete groups[1];
    EXPECT_EQ(mo->FaceGroups()->Count(), 2);
    // The third group has moved down to index 1, so indices kept from before the deletion no
    // longer hold.
    EXPECT_EQ(mo->FaceGroups()->Items(1), groups[2]);
}

} // namespace
} // namespace vx
