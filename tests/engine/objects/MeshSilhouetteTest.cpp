// Silhouettes of base meshes: faces taken from face groups over the mesh objects' own vertices, the kept
// connectivity and when it is dropped.
#include "engine/objects/GLBaseMeshSilhouette.h"

#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// The faces a connectivity holds, three vertex indices each.
class TFaceDump : public TFaceGroupConnectivity {
public:
    using TFaceGroupConnectivity::TFaceGroupConnectivity;
    std::vector<int> Faces() const
    {
        std::vector<int> faces;
        for (int i = 0; i < FVertexIndices->Count(); ++i)
            faces.push_back((*FVertexIndices)[i]);
        return faces;
    }
};

// A face group that indexes nothing, for the class check.
class TPlainGroup : public TFaceGroup {
    VX_CLASS(TPlainGroup, TFaceGroup)
public:
    int TriangleCount() override { return 0; }
    void BuildList(TRenderContextInfo&) override {}
};

TMeshObject* AddMeshObject(TGLBaseMesh& mesh, int vertices)
{
    TMeshObject* mo = TMeshObject::CreateOwned(mesh.MeshObjects());
    mo->SetMode(momFaceGroups);
    for (int i = 0; i < vertices; ++i)
        mo->Vertices()->Add(TAffineVector{static_cast<float>(i % 3), static_cast<float>(i / 3), 0});
    return mo;
}

TFGVertexIndexList* AddGroup(TMeshObject* mo, TFaceGroupMeshMode mode, std::initializer_list<int> indices)
{
    TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
    group->SetMode(mode);
    for (int i : indices)
        group->Add(i);
    return group;
}

TGLSilhouetteParameters SeenFrom(float x, float y, float z)
{
    TGLSilhouetteParameters p{};
    p.SeenFrom = {x, y, z};
    p.Style = ssOmni;
    return p;
}

TEST(MeshSilhouette, FaceGroupsGiveFacesInTheirWindings)
{
    TGLFreeForm mesh(nullptr);
    TMeshObject* mo = AddMeshObject(mesh, 6);
    AddGroup(mo, fgmmTriangleStrip, {0, 1, 2, 3, 4});
    AddGroup(mo, fgmmTriangleFan, {0, 1, 2, 3});
    AddGroup(mo, fgmmTriangles, {0, 1, 2, 3, 4, 5});
    AddGroup(mo, fgmmFlatTriangles, {5, 4, 3});
    // Too short a strip adds nothing; a face past the vertices is left out.
    AddGroup(mo, fgmmTriangleStrip, {0, 1});
    AddGroup(mo, fgmmTriangles, {0, 1, 6});
    TFaceDump connectivity(mo, true);
    EXPECT_EQ(connectivity.Faces(), (std::vector<int>{0, 1, 2, 3, 2, 1, 2, 3, 4, // strip, alternating
                                                      0, 1, 2, 0, 2, 3,          // fan
                                                      0, 1, 2, 3, 4, 5, 5, 4, 3}));
    EXPECT_EQ(connectivity.CountFaces(), 8);
    EXPECT_EQ(connectivity.Vertices(), mo->Vertices());

    // Clearing leaves the mesh object's vertices; rebuilding finds the faces again.
    connectivity.Clear();
    EXPECT_EQ(mo->Vertices()->Count(), 6);
    EXPECT_EQ(connectivity.CountFaces(), 0);
    connectivity.Rebuild();
    EXPECT_EQ(connectivity.CountFaces(), 8);

    // An unbound connectivity owns and empties its own list.
    TFaceGroupConnectivity own(false);
    own.AddFaceVertices({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    own.Clear();
    EXPECT_EQ(own.Vertices()->Count(), 0);
}

TEST(MeshSilhouette, QuadsAndOtherGroupClassesAreRefused)
{
    TGLFreeForm mesh(nullptr);
    TMeshObject* mo = AddMeshObject(mesh, 4);
    AddGroup(mo, fgmmQuads, {0, 1, 2, 3});
    try {
        TFaceGroupConnectivity connectivity(mo, true);
        ADD_FAILURE() << "quads taken";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Not supported", 0), 0u) << e.what();
    }
    mo->FaceGroups()->Clear();
    auto* plain = new TPlainGroup;
    plain->SetOwner(mo->FaceGroups());
    try {
        TFaceGroupConnectivity connectivity(mo, true);
        ADD_FAILURE() << "plain group taken";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Method only works for descendants of TFGVertexIndexList.", 0), 0u)
            << e.what();
    }
    // The mesh does not keep a connectivity it could not build.
    mesh.BuildSilhouetteConnectivityData();
    EXPECT_EQ(mesh.SilhouetteConnectivity(), nullptr);
}

TEST(MeshSilhouette, MeshConnectivitySumsItsMeshObjectsAndRefillsTheSilhouette)
{
    TGLFreeForm mesh(nullptr);
    AddGroup(AddMeshObject(mesh, 4), fgmmTriangles, {0, 1, 3});
    AddGroup(AddMeshObject(mesh, 6), fgmmTriangles, {0, 1, 3, 1, 4, 3});
    TGLBaseMeshConnectivity connectivity(&mesh);
    EXPECT_TRUE(connectivity.PrecomputeFaceNormal());
    EXPECT_EQ(connectivity.FaceGroupCount(), 2);
    EXPECT_EQ(connectivity.CountFaces(), 3);
    EXPECT_EQ(connectivity.CountEdges(), 3 + 5);

    TGLSilhouette* silhouette = nullptr;
    connectivity.BuildSilhouette(SeenFrom(0.5f, 0.5f, -5), silhouette, true);
    ASSERT_NE(silhouette, nullptr);
    std::unique_ptr<TGLSilhouette> owned(silhouette);
    // Seen from behind every face is turned away: the open edges, three of the lone triangle and four around the
    // pair.
    EXPECT_EQ(silhouette->Indices()->Count(), 2 * 7);
    const int vertices = silhouette->Vertices()->Count();
    // Asked again with the same object, it is emptied first whatever the add flag says.
    connectivity.BuildSilhouette(SeenFrom(0.5f, 0.5f, -5), silhouette, true);
    EXPECT_EQ(silhouette->Indices()->Count(), 2 * 7);
    EXPECT_EQ(silhouette->Vertices()->Count(), vertices);

    connectivity.ClearFaceGroups(true);
    EXPECT_EQ(connectivity.FaceGroupCount(), 2);
    EXPECT_EQ(connectivity.CountFaces(), 0);
    connectivity.ClearFaceGroups(false);
    EXPECT_EQ(connectivity.FaceGroupCount(), 0);

    // The mesh's own silhouette: kept connectivity or a temporary one give the same.
    std::unique_ptr<TGLSilhouette> temporary(mesh.GenerateSilhouette(SeenFrom(0.5f, 0.5f, -5)));
    mesh.BuildSilhouetteConnectivityData();
    ASSERT_NE(mesh.SilhouetteConnectivity(), nullptr);
    std::unique_ptr<TGLSilhouette> kept(mesh.GenerateSilhouette(SeenFrom(0.5f, 0.5f, -5)));
    EXPECT_EQ(kept->Indices()->Count(), temporary->Indices()->Count());
    EXPECT_EQ(kept->Vertices()->Count(), temporary->Vertices()->Count());
}

TEST(MeshSilhouette, AnActorsSilhouetteFollowsItsMorphedVertices)
{
    TGLActor actor(nullptr);
    auto* mo = new TMorphableMeshObject();
    actor.MeshObjects()->Add(mo);
    mo->SetMode(momFaceGroups);
    for (int f = 0; f < 2; ++f) {
        TMeshMorphTarget* t = TMeshMorphTarget::CreateOwned(mo->MorphTargets());
        const float x = 10.0f * static_cast<float>(f);
        t->Vertices()->Add(TAffineVector{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0});
    }
    mo->MorphTo(0);
    AddGroup(mo, fgmmTriangles, {0, 1, 2});
    actor.BuildSilhouetteConnectivityData();
    ASSERT_NE(actor.SilhouetteConnectivity(), nullptr);
    EXPECT_FALSE(actor.SilhouetteConnectivity()->PrecomputeFaceNormal());
    mo->MorphTo(1);
    std::unique_ptr<TGLSilhouette> silhouette(actor.GenerateSilhouette(SeenFrom(10, 0, -5)));
    ASSERT_EQ(silhouette->Vertices()->Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE((*silhouette->Vertices())[i][0], 10) << i;
}

TEST(MeshSilhouette, AKeptConnectivityFollowsAMorphTargetWithFewerVertices)
{
    // A stored actor whose second morph target lost a vertex: the face over it can no longer be drawn, and the kept
    // connectivity must not read past the list either.
    TGLActor actor(nullptr);
    auto* mo = new TMorphableMeshObject();
    actor.MeshObjects()->Add(mo);
    mo->SetMode(momFaceGroups);
    TMeshMorphTarget* whole = TMeshMorphTarget::CreateOwned(mo->MorphTargets());
    whole->Vertices()->Add(TAffineVector{0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    whole->Vertices()->Add(TAffineVector{20, 20, 0});
    TMeshMorphTarget* cut = TMeshMorphTarget::CreateOwned(mo->MorphTargets());
    cut->Vertices()->Add(TAffineVector{10, 0, 0}, {11, 0, 0}, {10, 1, 0});
    mo->MorphTo(0);
    AddGroup(mo, fgmmTriangles, {0, 1, 2, 1, 3, 2});
    actor.BuildSilhouetteConnectivityData();
    ASSERT_NE(actor.SilhouetteConnectivity(), nullptr);
    std::unique_ptr<TGLSilhouette> before(actor.GenerateSilhouette(SeenFrom(0.5f, 0.5f, -5)));
    EXPECT_EQ(before->Indices()->Count(), 2 * 4);

    mo->MorphTo(1);
    ASSERT_EQ(mo->Vertices()->Count(), 3);
    std::unique_ptr<TGLSilhouette> after(actor.GenerateSilhouette(SeenFrom(10.5f, 0.5f, -5)));
    // Only the face over the remaining vertices: its three open edges, over the target's own corners.
    EXPECT_EQ(after->Indices()->Count(), 2 * 3);
    ASSERT_EQ(after->Vertices()->Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE((*after->Vertices())[i][0], 10) << i;

    // Back on the whole target, both faces again.
    mo->MorphTo(0);
    std::unique_ptr<TGLSilhouette> again(actor.GenerateSilhouette(SeenFrom(0.5f, 0.5f, -5)));
    EXPECT_EQ(again->Indices()->Count(), 2 * 4);
}

TEST(MeshSilhouette, TheKeptConnectivityGoesWhenTheMeshObjectsChange)
{
    TGLFreeForm mesh(nullptr);
    AddGroup(AddMeshObject(mesh, 4), fgmmTriangles, {0, 1, 3});
    TStringStream model("");
    mesh.SaveToStream("m.glsm", &model);
    const std::string bytes = model.DataString();

    using TChange = void (*)(TGLFreeForm&, const std::string&);
    const std::pair<const char*, TChange> changes[] = {
        {"load",
         [](TGLFreeForm& m, const std::string& b) {
             TStringStream s(b);
             m.LoadFromStream("m.glsm", &s);
         }},
        {"add data",
         [](TGLFreeForm& m, const std::string& b) {
             TStringStream s(b);
             m.AddDataFromStream("m.glsm", &s);
         }},
        {"clear", [](TGLFreeForm& m, const std::string&) { m.MeshObjects()->Clear(); }},
        {"free a mesh object", [](TGLFreeForm& m, const std::string&) { delete m.MeshObjects()->Items(0); }},
        {"assign",
         [](TGLFreeForm& m, const std::string&) {
             TGLFreeForm other(nullptr);
             m.Assign(&other);
         }},
    };
    for (const auto& [what, change] : changes) {
        TGLFreeForm target(nullptr);
        TStringStream s(bytes);
        target.LoadFromStream("m.glsm", &s);
        target.BuildSilhouetteConnectivityData();
        ASSERT_NE(target.SilhouetteConnectivity(), nullptr) << what;
        change(target, bytes);
        EXPECT_EQ(target.SilhouetteConnectivity(), nullptr) << what;
        std::unique_ptr<TGLSilhouette> silhouette(target.GenerateSilhouette(SeenFrom(0.5f, 0.5f, -5)));
        EXPECT_NE(silhouette, nullptr) << what;
        // Built again over the new mesh objects, it serves again.
        target.BuildSilhouetteConnectivityData();
        std::unique_ptr<TGLSilhouette> again(target.GenerateSilhouette(SeenFrom(0.5f, 0.5f, -5)));
        EXPECT_EQ(again->Indices()->Count(), silhouette->Indices()->Count()) << what;
    }
}

} // namespace
} // namespace vx
