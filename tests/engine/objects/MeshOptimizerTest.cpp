// The mesh optimizer on small hand-built mesh objects: welding through standardisation, the vertex-cache step on
// the groups it may reorder, sorting, and merging a list into its first object, refusals included.
#include "engine/objects/GLMeshOptimizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// A face group that is not made of vertex indices.
class TOptimizerForeignGroup : public TFaceGroup {
    VX_CLASS(TOptimizerForeignGroup, TFaceGroup)
public:
    // The count of one keeps this group from passing as empty: merging frees groups without
    // triangles first, and the refusal the merge test waits for would then have nothing to refuse.
    int TriangleCount() override { return 1; }
    void BuildList(TRenderContextInfo&) override {}
};

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using TTriangle = std::array<std::array<float, 3>, 3>;

// Copies the indices out, so the result can be compared with a plain vector and does not change
// when the group is edited or freed later.
std::vector<int> Indices(const TFGVertexIndexList* group)
{
    const TIntegerList* list = group->VertexIndices();
    return std::vector<int>(list->List(), list->List() + list->Count());
}

// The cast is unchecked: the group at that index must be a vertex index list or derive from one.
// Tests that add a foreign group therefore look it up by count only and call this for the other
// index.
TFGVertexIndexList* Group(TMeshObject* mo, int index)
{
    return static_cast<TFGVertexIndexList*>(mo->FaceGroups()->Items(index));
}

// The triangles that the object's face groups draw, by corner positions, sorted: equal for equal sets.
std::vector<TTriangle> TriangleSet(TMeshObject* mo)
{
    // The extracted list is a new object that belongs to the caller, hence the owning pointer.
    std::unique_ptr<TAffineVectorList> corners(mo->ExtractTriangles());
    std::vector<TTriangle> result;
    // Three corners make a triangle; the bound i + 2 stops before an incomplete group of one or
    // two corners at the end.
    for (int i = 0; i + 2 < corners->Count(); i += 3) {
        TTriangle t;
        for (int c = 0; c < 3; ++c)
            t[c] = {(*corners)[i + c][0], (*corners)[i + c][1], (*corners)[i + c][2]};
        result.push_back(t);
    }
    // Sorting removes the order of the triangles from the comparison, but not the order of corners
    // inside one: (a b c) and (b c a) still differ, so a changed winding shows. Repeated triangles
    // stay in the result and count too.
    std::sort(result.begin(), result.end());
    return result;
}

// Fixture whose tests build objects straight into one list. The position of an object in that list
// also decides its coordinates, so objects made one after another have no vertex in common.
class MeshOptimizer : public ::testing::Test {
protected:
    TMeshObject* Object() { return TMeshObject::CreateOwned(&list); }

    // A face-grouped object of the given vertices (x, 0, 0) and one group of those indices.
    TMeshObject* IndexedObject(int vertices, std::vector<int> indices, const std::string& material = "")
    {
        TMeshObject* mo = Object();
        mo->SetMode(momFaceGroups);
        // Object() has already put the new object in the list, so Count() is at least 1 here. The
        // first object starts at x = 0, the second at x = 10, and y alternates between 0 and 1:
        // vertex 1 of the second object is (11, 1, 0).
        for (int i = 0; i < vertices; ++i)
            mo->Vertices()->Add(float(i + 10 * (list.Count() - 1)), float(i % 2), 0.0f);
        // The group is made even when no indices are given, which is how tests get an object whose
        // only group is empty.
        TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
        group->SetMaterialName(material);
        for (int i : indices)
            group->Add(i);
        return mo;
    }

    TMeshObjectList list;
};

TEST_F(MeshOptimizer, DefaultOptionsAreAllFourInTheLowBits)
{
    // Each option is one bit: 0x0F is 1 + 2 + 4 + 8, so the default set fills bits 0 to 3, and
    // mopMergeObjects is the highest of them.
    EXPECT_EQ(vDefaultMeshOptimizationOptions.Bits(), 0x0Fu);
    EXPECT_EQ(TMeshOptimizationOptions{mopMergeObjects}.Bits(), 0x08u);
}

// Two triangles on the same corners: welded to the first one's vertices unless their normals differ.
TEST_F(MeshOptimizer, StandardizationWeldsEqualVerticesOnly)
{
    struct TCase {
        float secondNormalZ;
        std::vector<int> expected;
    };
    // With equal normals the second triangle takes over indices 0 1 2 and three vertices remain.
    // With the normal turned to -1 no corner has an equal, so all six stay.
    for (const TCase& c : {TCase{1, {0, 1, 2, 0, 1, 2}}, TCase{-1, {0, 1, 2, 3, 4, 5}}}) {
        TMeshObject* mo = Object();
        for (int copy = 0; copy < 2; ++copy)
            for (int i = 0; i < 3; ++i) {
                // The third corner is raised to y = 1, which keeps the triangle from collapsing
                // into a line. Position and texture coordinate repeat in both copies, so the
                // normal alone decides the case.
                mo->Vertices()->Add(float(i), float(i == 2), 0.0f);
                mo->Normals()->Add(0.0f, 0.0f, copy == 0 ? 1.0f : c.secondNormalZ);
                mo->TexCoords()->Add(float(i), 0.0f, 0.0f);
            }
        OptimizeMeshObject(mo, {mopStandardize});
        EXPECT_EQ(mo->Mode(), momFaceGroups);
        ASSERT_EQ(mo->FaceGroups()->Count(), 1);
        // Compares the exact class, not a base of it, before Group() casts the same item without a
        // check.
        EXPECT_EQ(mo->FaceGroups()->Items(0)->ClassType(), TFGVertexIndexList::StaticClass());
        EXPECT_EQ(Indices(Group(mo, 0)), c.expected);
        // In both cases the last expected index is also the highest, so adding one gives the
        // vertex count: 2 + 1 = 3 or 5 + 1 = 6.
        EXPECT_EQ(mo->Vertices()->Count(), c.expected.back() + 1);
        EXPECT_EQ(mo->Normals()->Count(), mo->Vertices()->Count());
        EXPECT_EQ(mo->TexCoords()->Count(), mo->Vertices()->Count());
        delete mo;
    }
}

// An unwelded cube: 12 triangles of their own corners, 36 vertices.
TEST_F(MeshOptimizer, AnUnweldedCubeWeldsByWhatItsCornersShare)
{
    // The 8 corners and the two triangles of each face, outward.
    const std::array<std::array<float, 3>, 8> p = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
    // Each row is a quad, split below into f0 f1 f2 and f0 f2 f3: 6 faces of 2 triangles give the
    // 36 corners.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    struct TCase {
        bool faceNormals;
        int vertices;
    };
    // A normal per face keeps the corners of different faces apart, 6 faces x 4 corners = 24. A
    // normal that depends on the corner alone lets the three faces meeting there share it, which
    // leaves 8.
    for (const TCase& c : {TCase{true, 24}, TCase{false, 8}}) {
        TMeshObject* mo = Object();
        mo->SetMode(momTriangles);
        for (const auto& f : faces)
            for (int k : {f[0], f[1], f[2], f[0], f[2], f[3]}) {
                mo->Vertices()->Add(p[k][0], p[k][1], p[k][2]);
                const TAffineVector faceNormal = CalcPlaneNormal(TAffineVector{p[f[0]][0], p[f[0]][1], p[f[0]][2]},
                                                                 TAffineVector{p[f[1]][0], p[f[1]][1], p[f[1]][2]},
                                                                 TAffineVector{p[f[2]][0], p[f[2]][1], p[f[2]][2]});
                // In the second case the corner's position serves as its normal. It is not of unit
                // length, and is zero at corner 0, but only its equality between faces matters
                // here.
                mo->Normals()->Add(c.faceNormals ? faceNormal : TAffineVector{p[k][0], p[k][1], p[k][2]});
                mo->TexCoords()->Add(0.5f, 0.5f, 0.0f);
            }
        ASSERT_EQ(mo->Vertices()->Count(), 36);
        // Taken while the object is still in list mode. The comparison after optimisation then
        // proves that welding and reordering left the drawn triangles as they were.
        const std::vector<TTriangle> before = TriangleSet(mo);
        OptimizeMeshObject(mo);
        EXPECT_EQ(mo->Vertices()->Count(), c.vertices);
        ASSERT_EQ(mo->FaceGroups()->Count(), 1);
        // Welding drops vertices, not triangles: 12 triangles still need 36 indices.
        EXPECT_EQ(Group(mo, 0)->VertexIndices()->Count(), 36);
        EXPECT_EQ(TriangleSet(mo), before);
        delete mo;
    }
}

TEST_F(MeshOptimizer, StandardizationRefusesSeveralFaceGroupsAndLeavesTheObject)
{
    TMeshObject* mo = IndexedObject(4, {0, 1, 2}, "m");
    // This group gets no material name while the first is called "m". Sorting would put the
    // unnamed one in front, so the unchanged order checked below also shows that no sorting took
    // place.
    TFGVertexIndexList* second = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
    for (int i : {0, 2, 3})
        second->Add(i);
    // Caught by hand and not with EXPECT_THROW, because the text of the message is checked as
    // well. FAIL() leaves the test at once if nothing is thrown.
    try {
        OptimizeMeshObject(mo);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_THAT(e.Message(), HasSubstr("Standardization with multiple facegroups not supported... yet."));
    }
    EXPECT_EQ(mo->Vertices()->Count(), 4);
    ASSERT_EQ(mo->FaceGroups()->Count(), 2);
    EXPECT_EQ(Indices(Group(mo, 0)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Indices(Group(mo, 1)), (std::vector<int>{0, 2, 3}));
}

TEST_F(MeshOptimizer, AListObjectWithoutNormalsFailsTheWeldingUnchanged)
{
    // No mode is set, so the object keeps the momTriangles it was created with, and that is what
    // it must still have after the refusal.
    TMeshObject* mo = Object();
    for (int i = 0; i < 3; ++i)
        mo->Vertices()->Add(float(i), 0.0f, 0.0f);
    EXPECT_THROW(OptimizeMeshObject(mo, {mopStandardize}), EAssertionFailed);
    EXPECT_EQ(mo->Mode(), momTriangles);
    EXPECT_EQ(mo->Vertices()->Count(), 3);
}

// Triangles (0 1 2) (3 4 5) (0 2 6): the third shares two corners with the first and is moved before the second,
// but only in plain index lists of triangles.
TEST_F(MeshOptimizer, TheVertexCacheStepReordersPlainTriangleListsOnly)
{
    const std::vector<int> indices = {0, 1, 2, 3, 4, 5, 0, 2, 6};
    TMeshObject* mo = IndexedObject(7, indices);
    // In a strip each index forms a triangle with the two before it, so moving groups of three
    // would draw other triangles. The same order must come back.
    TFGVertexIndexList* strip = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
    strip->SetMode(fgmmTriangleStrip);
    // This group keeps a normal and a texture index beside each vertex index. Reordering the
    // vertex indices alone would pair corners with the wrong normals.
    auto* withNormals = TFGVertexNormalTexIndexList::CreateOwned(mo->FaceGroups());
    for (int i : indices) {
        strip->Add(i);
        withNormals->Add(i, i, i);
    }
    OptimizeMeshObject(mo, {mopVertexCache});
    // After 0 1 2, the triangle 0 2 6 needs only one new vertex, while 3 4 5 needs three.
    EXPECT_EQ(Indices(Group(mo, 0)), (std::vector<int>{0, 1, 2, 0, 2, 6, 3, 4, 5}));
    EXPECT_EQ(Indices(Group(mo, 1)), indices);
    EXPECT_EQ(Indices(Group(mo, 2)), indices);
}

TEST_F(MeshOptimizer, SortingAndEmptyGroups)
{
    TMeshObject* mo = IndexedObject(3, {0, 1, 2}, "b");
    for (const char* name : {"", "a", "c"}) {
        TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
        group->SetMaterialName(name);
        // The unnamed group stays without indices, so it is the one that merging frees; sorting
        // alone keeps it and puts it first.
        if (*name != 0)
            for (int i : {2, 1, 0})
                group->Add(i);
    }
    // Captures the pointer, not the names, so each call reads the groups as they are at that
    // moment.
    auto names = [mo] {
        std::vector<std::string> result;
        for (int i = 0; i < mo->FaceGroups()->Count(); ++i)
            result.push_back(mo->FaceGroups()->Items(i)->MaterialName());
        return result;
    };
    OptimizeMeshObject(mo, {mopSortByMaterials});
    EXPECT_THAT(names(), ElementsAre("", "a", "b", "c"));
    // Merging frees the groups without triangles first.
    OptimizeMeshObject(mo, {mopMergeObjects});
    EXPECT_THAT(names(), ElementsAre("a", "b", "c"));
}

TEST_F(MeshOptimizer, MergingOffsetsTheIndicesOfLaterObjects)
{
    IndexedObject(4, {0, 1, 2, 0, 2, 3}, "first");
    IndexedObject(3, {0, 1, 2}, "second");
    // The second object's vertices follow the first one's four, so each of its indices grows by 4:
    // 0 1 2 becomes 4 5 6, and vertex 4 is its first, at x = 10.
    OptimizeMeshObjectList(&list, {mopMergeObjects});
    ASSERT_EQ(list.Count(), 1);
    TMeshObject* merged = list.Items(0);
    EXPECT_EQ(merged->Vertices()->Count(), 7);
    EXPECT_EQ((*merged->Vertices())[4], (TAffineVector{10, 0, 0}));
    ASSERT_EQ(merged->FaceGroups()->Count(), 2);
    EXPECT_EQ(Indices(Group(merged, 0)), (std::vector<int>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(Indices(Group(merged, 1)), (std::vector<int>{4, 5, 6}));
    // A moved group must belong to the surviving object's group list, since the object it came
    // from is gone.
    EXPECT_EQ(Group(merged, 1)->Owner()->Owner(), merged);
}

TEST_F(MeshOptimizer, TheWholeListIsWeldedAndMergedWithAllOptions)
{
    // Duplicated corners weld; an object whose only group is empty goes away before merging.
    TMeshObject* a = IndexedObject(4, {0, 1, 2, 0, 2, 3});
    // Vertex 4 repeats vertex 0, so the added triangle 4 1 2 becomes a second copy of 0 1 2 after
    // welding. The copy is kept, which makes three triangles.
    a->Vertices()->Add((*a->Vertices())[0]);
    Group(a, 0)->VertexIndices()->Add(4, 1, 2);
    IndexedObject(2, {});
    IndexedObject(3, {0, 1, 2});
    for (int i = 0; i < list.Count(); ++i) {
        TMeshObject* mo = list.Items(i);
        // Welding refuses objects without normals, as an earlier test shows. Equal zero entries,
        // one a vertex, satisfy it and leave the position to decide.
        mo->Normals()->AddNulls(mo->Vertices()->Count());
        mo->TexCoords()->AddNulls(mo->Vertices()->Count());
    }
    OptimizeMeshObjectList(&list);
    ASSERT_EQ(list.Count(), 1);
    // Five vertices welded to four, plus three of the last object. The two vertices of the empty
    // object would make it nine.
    EXPECT_EQ(list.Items(0)->Vertices()->Count(), 7);
    ASSERT_EQ(list.Items(0)->FaceGroups()->Count(), 2);
    EXPECT_EQ(Group(list.Items(0), 0)->TriangleCount(), 3);
    // Sorted because the optimizer may start a triangle at another corner; only which vertices it
    // uses is fixed here.
    std::vector<int> second = Indices(Group(list.Items(0), 1));
    std::sort(second.begin(), second.end());
    EXPECT_EQ(second, (std::vector<int>{4, 5, 6}));
}

TEST_F(MeshOptimizer, AMergeThatMustFailChangesNothing)
{
    struct TCase {
        const char* what;
        bool foreignGroup;
    };
    for (const TCase& c : {TCase{"a group without vertex indices", true}, TCase{"an object in list mode", false}}) {
        SCOPED_TRACE(c.what);
        // Starts each case from an empty list, which also brings the x offsets of IndexedObject
        // back to 0.
        list.Clear();
        IndexedObject(4, {0, 1, 2});
        TMeshObject* second = IndexedObject(3, {0, 1, 2});
        if (c.foreignGroup) {
            auto* foreign = new TOptimizerForeignGroup();
            foreign->SetOwner(second->FaceGroups());
        } else {
            second->SetMode(momTriangles);
        }
        EXPECT_ANY_THROW(OptimizeMeshObjectList(&list, {mopMergeObjects}));
        // The fault lies in the second object while the first is sound, so these counts hold only
        // if the objects are checked before vertices or groups are moved.
        ASSERT_EQ(list.Count(), 2);
        EXPECT_EQ(list.Items(0)->Vertices()->Count(), 4);
        EXPECT_EQ(list.Items(0)->FaceGroups()->Count(), 1);
        EXPECT_EQ(list.Items(1)->Vertices()->Count(), 3);
        EXPECT_EQ(list.Items(1)->FaceGroups()->Count(), c.foreignGroup ? 2 : 1);
        EXPECT_EQ(Indices(Group(list.Items(1), 0)), (std::vector<int>{0, 1, 2}));
    }
}

// Normals and texture coordinates stay one a vertex, whichever object lacks them.
TEST_F(MeshOptimizer, MergingPadsMissingNormalsAndTextureCoordinates)
{
    for (int withData : {0, 1}) {
        list.Clear();
        TMeshObject* objects[2] = {IndexedObject(4, {0, 1, 2}), IndexedObject(3, {0, 1, 2})};
        TMeshObject* given = objects[withData];
        for (int i = 0; i < given->Vertices()->Count(); ++i) {
            given->Normals()->Add(0.0f, 0.0f, 1.0f);
            given->TexCoords()->Add(0.25f, 0.75f, 0.0f);
        }
        OptimizeMeshObjectList(&list, {mopMergeObjects});
        TMeshObject* merged = list.Items(0);
        ASSERT_EQ(merged->Normals()->Count(), 7);
        ASSERT_EQ(merged->TexCoords()->Count(), 7);
        for (int i = 0; i < 7; ++i) {
            // The first four merged vertices come from objects[0]. With withData = 1, vertex 5
            // gives false == false, so it has data; vertex 2 gives true == false, so it must hold
            // zero padding.
            const bool fromGiven = (i < 4) == (withData == 0);
            EXPECT_EQ((*merged->Normals())[i], (fromGiven ? TAffineVector{0, 0, 1} : TAffineVector{0, 0, 0})) << i;
            EXPECT_EQ((*merged->TexCoords())[i], (fromGiven ? TAffineVector{0.25f, 0.75f, 0} : TAffineVector{})) << i;
        }
    }
}

// Groups with their own normal and texture-coordinate indices may use more normals than there are vertices (one a
// corner, as model readers make them): after merging, every corner still draws the position, normal and texture
// coordinate it drew before, in plain groups and in indexed ones alike.
TEST_F(MeshOptimizer, MergingKeepsWhatEveryCornerOfIndexedGroupsDraws)
{
    // Each entry names its origin: the tag is the object, the other component the index. Dividing
    // by 8 is exact in binary, so the values can be compared with ==.
    auto fill = [](TMeshObject* mo, int normals, int texCoords, float tag) {
        for (int i = 0; i < normals; ++i)
            mo->Normals()->Add(tag, float(i), 1.0f);
        for (int i = 0; i < texCoords; ++i)
            mo->TexCoords()->Add(float(i) / 8, tag, 0.0f);
    };
    TMeshObject* a = IndexedObject(4, {0, 1, 2});
    fill(a, 6, 4, 1);
    TFGVertexNormalTexIndexList* ga = TFGVertexNormalTexIndexList::CreateOwned(a->FaceGroups());
    // The arguments are vertex, normal and texture coordinate index. Normals 4 and 5 lie past the
    // object's four vertices, so offsetting them like vertex indices would reach normals of the
    // second object.
    ga->Add(0, 4, 1);
    ga->Add(2, 5, 3);
    ga->Add(3, 0, 2);
    TMeshObject* b = IndexedObject(3, {});
    fill(b, 4, 3, 2);
    TFGVertexNormalTexIndexList* gb = TFGVertexNormalTexIndexList::CreateOwned(b->FaceGroups());
    gb->Add(0, 3, 2);
    gb->Add(1, 1, 0);
    gb->Add(2, 2, 1);
    Group(b, 0)->VertexIndices()->Add(2, 1, 0);

    // Appends position, normal and texture coordinate of every drawn corner in drawing order. It
    // returns through a parameter because ASSERT_EQ needs a function returning void.
    auto corners = [](TMeshObject* mo, std::vector<TAffineVector>& out) {
        TAffineVectorList texCoords, normals;
        std::unique_ptr<TAffineVectorList> positions(mo->ExtractTriangles(&texCoords, &normals));
        ASSERT_EQ(normals.Count(), positions->Count());
        ASSERT_EQ(texCoords.Count(), positions->Count());
        for (int i = 0; i < positions->Count(); ++i) {
            out.push_back((*positions)[i]);
            out.push_back(normals[i]);
            out.push_back(texCoords[i]);
        }
    };
    std::vector<TAffineVector> before, after;
    corners(a, before);
    corners(b, before);
    ASSERT_EQ(before.size(), 4u * 3 * 3);
    OptimizeMeshObjectList(&list, {mopMergeObjects});
    ASSERT_EQ(list.Count(), 1);
    TMeshObject* merged = list.Items(0);
    corners(merged, after);
    EXPECT_EQ(after, before);
    // The vertex-parallel lists keep their places, the extra normals follow them.
    EXPECT_EQ(merged->Vertices()->Count(), 7);
    // Normals 0 to 3 are the first object's, 4 to 6 the second's, 7 and 8 the first one's extras 4
    // and 5, and 9 the second one's extra 3: ten in all.
    EXPECT_EQ(merged->Normals()->Count(), 10);
    EXPECT_EQ((*merged->Normals())[4], (TAffineVector{2, 0, 1}));
    EXPECT_EQ((*merged->Normals())[7], (TAffineVector{1, 4, 1}));
    EXPECT_EQ((*merged->Normals())[9], (TAffineVector{2, 3, 1}));
    EXPECT_EQ(merged->TexCoords()->Count(), 7);
}

} // namespace
} // namespace vx
