// The MilkShape3D reader: vertices, one face group per material gathered from the groups, materials in the library,
// and for an actor the skinned mesh with its skeleton of joints and key frames; files that do not fit raise before
// the mesh changes.
#include "engine/formats/GLFileMS3D.h"

#include "FormatsTesting.h"
#include "engine/formats/support/MorphModelFixtures.h"
#include "engine/scene/GLTexture.h"
#include "support/TempFolder.h"

#include <fstream>

#include <cmath>
#include <numbers>

namespace vx {
namespace {

using namespace fixtures;

// Writes a small MS3D model to bytes, loads it into a free form or an actor, and checks the
// geometry, materials, skeleton and error messages that result. The tests start from SampleMs3d
// and change a field or two, so the expected numbers trace back to that one function.
// TModelFixture covers the free form, which gets face groups and materials; TMs3dActor covers the
// actor, which also gets bone weights, bones and key frames. The error tests check that a refused
// file leaves the mesh and frame counts as they were.
constexpr float cQuarter = std::numbers::pi_v<float> / 2;

// The lists refer to each other by index: triangles to vertices, groups to triangles and
// materials, vertices to joints. A test that shortens or reorders one list must keep the others in
// range, or the load fails for another reason than the one it is about.
TMs3dFile SampleMs3d()
{
    TMs3dFile file;
    // The second member is the joint the vertex hangs on; -1 on the last vertex means none and is
    // valid.
    file.Vertices = {{{0, 0, 0}, 0}, {{1, 0, 0}, 1}, {{0, 1, 0}, 0}, {{1, 1, 0}, -1}};
    const TAffineVector up{0, 0, 1};
    file.Triangles = {{{0, 1, 2}, {up, up, up}, {0, 1, 0}, {0, 0, 1}},
                      {{1, 3, 2}, {{{0, 0, 1}, {0, 0.6f, 0.8f}, {0, 1, 0}}}, {1, 1, 0}, {0, 0.25f, 1}},
                      {{0, 3, 2}, {up, up, up}, {0, 0, 0}, {0, 0, 0}}};
    // The order is deliberate: two groups share material 0 with another group between them, and
    // the one with triangle 1 comes before the one with triangle 0. Gathering by material in group
    // order therefore gives a different result from sorting by triangle.
    file.Groups = {{"second", {1}, 0}, {"none", {2}, -1}, {"first", {0}, 0}};
    // No group uses the second material, which shows what becomes of a material without triangles.
    file.Materials.resize(2);
    file.Materials[0].Name = "skin";
    file.Materials[0].Texture = "no such texture.png";
    file.Materials[0].Shininess = 12.5f;
    file.Materials[0].Transparency = 0.5f;
    file.Materials[0].Emissive = {0.1f, 0.2f, 0.3f, 0.4f};
    file.Materials[0].Specular = {0.5f, 0.6f, 0.7f, 0.8f};
    file.Materials[1].Name = "cloth";
    file.Materials[1].Shininess = 13.5f;
    // Both joints are turned a quarter about Z, and the arm's pose is relative to the root, so the
    // turns add up along the chain. Rotations are angles in radians.
    file.Joints = {{"root", "", {0, 0, cQuarter}, {0, 2, 0}, {}, {}},
                   {"arm", "root", {0, 0, cQuarter}, {1, 0, 0}, {}, {}}};
    // The second key turns the arm back by a quarter, which cancels its rest rotation, and the
    // translation key moves it by (0, 1, 0). The root has no keys.
    file.Joints[1].RotationKeys = {{0, {0, 0, 0}}, {1, {0, 0, -cQuarter}}};
    file.Joints[1].TranslationKeys = {{0, {0, 0, 0}}, {1, {0, 1, 0}}};
    return file;
}

class TMs3dActor {
public:
    TMs3dActor()
        : owner_(std::make_unique<TComponent>(nullptr)), actor_(new TGLActor(owner_.get())),
          materials_(new TGLMaterialLibrary(owner_.get()))
    {
        // The library has to be in place before a load, as the reader puts the file's materials
        // into it.
        actor_->SetMaterialLibrary(materials_);
    }
    // Gives the error text, or "(no error)". The actor stays available afterwards, so a test can
    // look at what a failed load left behind.
    std::string Load(const std::string& data)
    {
        auto stream = StreamOf(data);
        return ErrorOf([&] { actor_->LoadFromStream("model.ms3d", stream.get()); });
    }
    TGLActor* Actor() const { return actor_; }

private:
    std::unique_ptr<TComponent> owner_;
    TGLActor* actor_;
    TGLMaterialLibrary* materials_;
};

TEST(Ms3d, GroupsOfOneMaterialShareItsFaceGroupInGroupOrder)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("ms3d", Ms3d(SampleMs3d())), "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 1);
    TMeshObject* mesh = model.Mesh();
    EXPECT_EQ(mesh->ClassName(), "TMeshObject");
    EXPECT_EQ(mesh->Mode(), momFaceGroups);
    EXPECT_EQ(Floats(mesh->Vertices()), std::vector<float>({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    // One face group for each of the two materials, plus one for triangles without a material.
    ASSERT_EQ(mesh->FaceGroups()->Count(), 3);
    auto* skin = dynamic_cast<TFGVertexNormalTexIndexList*>(mesh->FaceGroups()->Items(0));
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->MaterialName(), "skin");
    // Group "second" (triangle 1) before group "first" (triangle 0).
    EXPECT_EQ(Ints(skin->VertexIndices()), std::vector<int>({1, 3, 2, 0, 1, 2}));
    // Normals and texture coordinates are stored per corner, so their indices simply count up,
    // while the four vertices stay shared between triangles.
    EXPECT_EQ(Ints(skin->NormalIndices()), std::vector<int>({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Ints(skin->TexCoordIndices()), std::vector<int>({0, 1, 2, 3, 4, 5}));
    // Value 4 is the Y of the second normal. That is the second corner of triangle 1, (0, 0.6,
    // 0.8), since group "second" is gathered first.
    EXPECT_EQ(Floats(mesh->Normals()).at(4), 0.6f);
    // The second coordinate changes sign: the file's 0.25 becomes -0.25 and 1 becomes -1. Nine
    // corners of three values make the 27 numbers, with triangle 1 first, then 0, then 2.
    EXPECT_EQ(Floats(mesh->TexCoords()), std::vector<float>({1, 0, 0,  1, -0.25f, 0, 0, -1, 0, 0, 0, 0, 1, 0,
                                                             0, 0, -1, 0, 0,      0, 0, 0,  0, 0, 0, 0, 0}));
    EXPECT_EQ(mesh->FaceGroups()->Items(1)->MaterialName(), "cloth");
    // The unused material keeps an empty face group, so the position of a face group still matches
    // the material's index.
    EXPECT_EQ(mesh->FaceGroups()->Items(1)->TriangleCount(), 0);
    // The group without material (triangle 2) keeps its triangle, in a face group without material after them.
    auto* none = dynamic_cast<TFGVertexNormalTexIndexList*>(mesh->FaceGroups()->Items(2));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->MaterialName(), "");
    EXPECT_EQ(Ints(none->VertexIndices()), std::vector<int>({0, 3, 2}));
    EXPECT_EQ(Ints(none->NormalIndices()), std::vector<int>({6, 7, 8}));

    TGLLibMaterials* materials = model.FreeForm()->MaterialLibrary()->Materials();
    ASSERT_EQ(materials->Count(), 2);
    TGLMaterial* material = materials->Items(0)->Material();
    // Shininess becomes a whole number, with halves going to the even neighbour: 12.5 gives 12 and
    // 13.5 gives 14.
    EXPECT_EQ(material->FrontProperties()->Shininess(), 12);
    EXPECT_EQ(materials->Items(1)->Material()->FrontProperties()->Shininess(), 14);
    EXPECT_EQ(material->FrontProperties()->Emission()->Color()[2], 0.3f);
    EXPECT_EQ(material->FrontProperties()->Specular()->Color()[3], 0.8f);
    // The sample sets no diffuse colour, so 0.8 is a default and not one of its own values.
    EXPECT_EQ(material->FrontProperties()->Diffuse()->Color()[0], 0.8f);

    // A free form gets no skeleton.
    EXPECT_EQ(model.FreeForm()->Skeleton()->RootBones()->Count(), 0);
    EXPECT_EQ(model.FreeForm()->Skeleton()->Frames()->Count(), 0);
}

TEST(Ms3d, ShininessIsKeptInTheMaterialRange)
{
    TMs3dFile file = SampleMs3d();
    // One value above and one below the range of 0 to 128 that OpenGL accepts for shininess; they
    // must end at the nearer limit.
    file.Materials[0].Shininess = 400;
    file.Materials[1].Shininess = -3;
    TModelFixture model;
    ASSERT_EQ(model.Load("ms3d", Ms3d(file)), "(no error)");
    TGLLibMaterials* materials = model.FreeForm()->MaterialLibrary()->Materials();
    ASSERT_EQ(materials->Count(), 2);
    EXPECT_EQ(materials->Items(0)->Material()->FrontProperties()->Shininess(), 128);
    EXPECT_EQ(materials->Items(1)->Material()->FrontProperties()->Shininess(), 0);
}

TEST(Ms3d, TrianglesWithoutAMaterialOrAMaterialLibraryAreKept)
{
    // Without a library the same face groups come, none naming a material.
    TModelFixture model;
    // Takes away the fixture's library, so there is nowhere to put the file's materials.
    model.FreeForm()->SetMaterialLibrary(nullptr);
    ASSERT_EQ(model.Load("ms3d", Ms3d(SampleMs3d())), "(no error)");
    EXPECT_EQ(model.Mesh()->Vertices()->Count(), 4);
    TFaceGroups* groups = model.Mesh()->FaceGroups();
    ASSERT_EQ(groups->Count(), 3);
    const std::vector<std::vector<int>> corners = {{1, 3, 2, 0, 1, 2}, {}, {0, 3, 2}};
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(groups->Items(g)->MaterialName(), "") << g;
        // The corners stay sorted by the file's material index although no name is set, so the
        // empty second entry for "cloth" is expected here as well.
        EXPECT_EQ(Ints(static_cast<TFGVertexNormalTexIndexList*>(groups->Items(g))->VertexIndices()),
                  corners[static_cast<size_t>(g)])
            << g;
    }
    EXPECT_EQ(model.FreeForm()->MeshObjects()->TriangleCount(), 3);

    // A file without materials at all, as exporters write untextured models.
    TMs3dFile bare = SampleMs3d();
    // With the materials gone, the groups must be set to -1 too; an index of 0 would be out of
    // range and the load would be refused.
    bare.Materials.clear();
    for (TMs3dGroup& group : bare.Groups)
        group.Material = -1;
    TModelFixture withLibrary;
    ASSERT_EQ(withLibrary.Load("ms3d", Ms3d(bare)), "(no error)");
    // With a single face group nothing is regrouped, so the triangles follow the order of the
    // groups: 1, 2, 0.
    ASSERT_EQ(withLibrary.Mesh()->FaceGroups()->Count(), 1);
    EXPECT_EQ(
        Ints(static_cast<TFGVertexNormalTexIndexList*>(withLibrary.Mesh()->FaceGroups()->Items(0))->VertexIndices()),
        std::vector<int>({1, 3, 2, 0, 3, 2, 0, 1, 2}));
    EXPECT_EQ(withLibrary.FreeForm()->MaterialLibrary()->Materials()->Count(), 0);
}

TEST(Ms3d, AnExistingTextureFileMakesATextureMaterial)
{
    TTempFolder folder("ms3d_texture");
    const std::string texture = (folder.Path() / "skin.bmp").string();
    {
        // A 1 x 1 24-bit bitmap.
        std::ofstream file(texture, std::ios::binary);
        // The sizes have to agree for the image to be readable: 14 bytes of file header and 40 of
        // info header put the pixels at 54, and one row of three colour bytes padded to four
        // brings the file to 58.
        const std::string bmp = TBytes()
                                    .Chars("BM")
                                    .Int32(58)
                                    .Int32(0)
                                    .Int32(54)
                                    .Int32(40)
                                    .Int32(1)
                                    .Int32(1)
                                    .UInt16(1)
                                    .UInt16(24)
                                    .Int32(0)
                                    .Int32(4)
                                    .Zeros(16)
                                    .Byte(10)
                                    .Byte(20)
                                    .Byte(30)
                                    .Byte(0)
                                    .Data();
        // The stream closes at the end of this block, so the bytes are on disk before the loader
        // opens the file.
        file.write(bmp.data(), static_cast<std::streamsize>(bmp.size()));
    }
    TMs3dFile file = SampleMs3d();
    file.Materials[0].Texture = texture;
    TModelFixture model;
    ASSERT_EQ(model.Load("ms3d", Ms3d(file)), "(no error)");
    TGLLibMaterials* materials = model.FreeForm()->MaterialLibrary()->Materials();
    ASSERT_EQ(materials->Count(), 2);
    EXPECT_EQ(materials->Items(0)->Name(), "skin");
    // The sample's other texture name matches no file; this one does, and that difference is what
    // switches the texture on.
    EXPECT_FALSE(materials->Items(0)->Material()->Texture()->Disabled());
    // Front properties are set on the texture material too.
    EXPECT_EQ(materials->Items(0)->Material()->FrontProperties()->Shininess(), 12);
    // The plain material of a missing texture keeps its texture off.
    EXPECT_TRUE(materials->Items(1)->Material()->Texture()->Disabled());
}

TEST(Ms3d, AnActorGetsWeightsBonesAndKeyFramesOfItsJoints)
{
    TMs3dActor model;
    ASSERT_EQ(model.Load(Ms3d(SampleMs3d())), "(no error)");
    auto* mesh = dynamic_cast<TSkeletonMeshObject*>(model.Actor()->MeshObjects()->Items(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->BonesPerVertex(), 1);
    ASSERT_EQ(mesh->VerticeBoneWeightCount(), 4);
    for (int v = 0; v < 4; ++v) {
        // The vertex without a joint keeps -1 as its bone and still has weight 1, so code that
        // reads the weights must expect -1 and not use it as an index.
        EXPECT_EQ(mesh->VerticesBonesWeights()[v][0].BoneID, (std::array<int, 4>{0, 1, 0, -1}[v])) << v;
        EXPECT_EQ(mesh->VerticesBonesWeights()[v][0].Weight, 1.0f) << v;
    }

    TSkeleton* skeleton = model.Actor()->Skeleton();
    // The arm names the root as its parent, so it appears below it and not as a second root. Bone
    // ids follow the order of the joints in the file.
    ASSERT_EQ(skeleton->RootBones()->Count(), 1);
    TSkeletonBone* root = skeleton->RootBones()->Items(0);
    EXPECT_EQ(root->Name(), "root");
    EXPECT_EQ(root->BoneID(), 0);
    ASSERT_EQ(root->Count(), 1);
    TSkeletonBone* arm = root->Items(0);
    EXPECT_EQ(arm->Name(), "arm");
    EXPECT_EQ(arm->BoneID(), 1);

    // Frame 0 the joints; key k into frame k + 1: translation + position, rotation key x joint rotation.
    ASSERT_EQ(skeleton->Frames()->Count(), 3);
    // In the last frame the arm is at its rest position plus the second key: (1, 0, 0) + (0, 1, 0)
    // = (1, 1, 0). The first key is zero, so frame 1 repeats the rest pose.
    const std::vector<std::vector<float>> positions = {{0, 2, 0, 1, 0, 0}, {0, 2, 0, 1, 0, 0}, {0, 2, 0, 1, 1, 0}};
    // The arm's angle about Z: the second key's minus a quarter on top of the rest quarter leaves
    // 0.
    const float rotations[3] = {cQuarter, cQuarter, 0};
    for (int f = 0; f < 3; ++f) {
        TSkeletonFrame* frame = skeleton->Frames()->Items(f);
        EXPECT_EQ(Floats(frame->Position()), positions[static_cast<size_t>(f)]) << f;
        // The root has no keys, so its rest rotation must be filled into the key frames too.
        EXPECT_EQ((*frame->Rotation())[0][2], cQuarter) << f;
        EXPECT_NEAR((*frame->Rotation())[1][2], rotations[f], 1e-6) << f;
        EXPECT_NEAR((*frame->Rotation())[1][0], 0, 1e-6) << f;
    }

    // At the rest pose the arm turns a further quarter on the root's: half a turn, at (0, 2, 0) + (1, 0, 0)
    // turned a quarter = (0, 3, 0).
    const TMatrix& global = arm->GlobalMatrix();
    // Translation is in the last row. Two quarter turns negate X and Y, and the arm's (1, 0, 0)
    // turned by the root's quarter is (0, 1, 0), which added to (0, 2, 0) gives the 3.
    const float expected[4][4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 3, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(global[r][c], expected[r][c], 1e-6) << r << "," << c;
    // One copy for the single weight slot, not one per joint: the model has two joints.
    EXPECT_EQ(mesh->BoneMatrixInvertedMeshCount(), 1);
}

// The skinned mesh belongs to the actor's mesh list, so its bone-space copies are taken with the actor's skeleton:
// each vertex lies in its bone's space there, and the rest pose gives the file's positions back.
TEST(Ms3d, TheSkinnedMeshIsTheActorsAndItsRestPoseGivesTheFilePositionsBack)
{
    TMs3dActor model;
    ASSERT_EQ(model.Load(Ms3d(SampleMs3d())), "(no error)");
    auto* mesh = dynamic_cast<TSkeletonMeshObject*>(model.Actor()->MeshObjects()->Items(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Owner(), model.Actor()->MeshObjects());
    ASSERT_EQ(mesh->BoneMatrixInvertedMeshCount(), 1);
    // Vertex 0 at the origin, on the root at (0, 2, 0) turned a quarter about Z: (-2, 0, 0) in the root's space.
    const TAffineVector inRoot = (*mesh->BoneMatrixInvertedMesh(0)->Vertices())[0];
    // Relative to the root the vertex is at (0, -2, 0); turning that back by a quarter gives (-2,
    // 0, 0). A mesh prepared without the skeleton's pose would still hold the file's (0, 0, 0)
    // here.
    EXPECT_NEAR(inRoot[0], -2, 1e-5);
    EXPECT_NEAR(inRoot[1], 0, 1e-5);
    EXPECT_NEAR(inRoot[2], 0, 1e-5);

    TSkeleton* skeleton = model.Actor()->Skeleton();
    // Frame 0 is the rest pose. It has to be selected before the mesh is recomputed, since the
    // vertices are built from the current bone matrices.
    skeleton->MorphTo(0);
    skeleton->MorphMesh(false);
    const std::vector<float> posed = Floats(mesh->Vertices());
    // The last vertex, which hangs on no bone, must come back at (1, 1, 0) as well.
    const std::vector<float> file = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    ASSERT_EQ(posed.size(), file.size());
    for (size_t i = 0; i < file.size(); ++i)
        EXPECT_NEAR(posed[i], file[i], 1e-5) << i;
}

TEST(Ms3d, KeyCountsThatDifferAddNoFramesAndLaterJointsKeepTheirRestPose)
{
    TMs3dFile file = SampleMs3d();
    // The arm now has three rotation keys against two translation keys. They cannot be paired, so
    // the load succeeds with the rest frame alone.
    file.Joints[1].RotationKeys.push_back({2, {0, 0, 0}});
    TMs3dActor unequal;
    ASSERT_EQ(unequal.Load(Ms3d(file)), "(no error)");
    EXPECT_EQ(unequal.Actor()->Skeleton()->Frames()->Count(), 1);

    // Keys on the root alone: the arm's entries in the key frames are its rest pose.
    file = SampleMs3d();
    // The root's key lists are empty, so the swap moves the arm's keys to the root and leaves the
    // arm without.
    std::swap(file.Joints[0].RotationKeys, file.Joints[1].RotationKeys);
    std::swap(file.Joints[0].TranslationKeys, file.Joints[1].TranslationKeys);
    TMs3dActor rootKeys;
    ASSERT_EQ(rootKeys.Load(Ms3d(file)), "(no error)");
    TSkeletonFrameList* frames = rootKeys.Actor()->Skeleton()->Frames();
    ASSERT_EQ(frames->Count(), 3);
    EXPECT_EQ(Floats(frames->Items(2)->Position()), std::vector<float>({0, 2, 0, 1, 0, 0}));
    EXPECT_EQ(Floats(frames->Items(2)->Rotation()), Floats(frames->Items(0)->Rotation()));
}

TEST(Ms3d, WrongVersionsAndMisorderedJointsLeaveTheMeshAsItWas)
{
    TMs3dFile old = SampleMs3d();
    old.Version = 3;
    TMs3dFile childFirst = SampleMs3d();
    // The arm now precedes the joint it names as its parent. Parents must already have been read,
    // which also rules out a joint that names itself, and thereby loops.
    std::swap(childFirst.Joints[0], childFirst.Joints[1]);
    TMs3dFile ownParent = SampleMs3d();
    ownParent.Joints[0].Parent = "root";

    TMs3dActor model;
    ASSERT_EQ(model.Load(Ms3d(SampleMs3d())), "(no error)");
    for (const auto& [data, error] : std::vector<std::pair<std::string, std::string>>{
             {Ms3d(old), "The MilkShape3D importer can only handle MS3D files of version 4, this is version 3 ("},
             {Ms3d(childFirst), "MS3D: joint arm comes before its parent root"},
             {Ms3d(ownParent), "MS3D: joint root comes before its parent root"}}) {
        // The file is added to an actor that is already filled, so the counts of one mesh and
        // three frames must still be those of the first load.
        auto stream = StreamOf(data);
        EXPECT_THAT(ErrorOf([&] { model.Actor()->AddDataFromStream("more.ms3d", stream.get()); }),
                    testing::StartsWith(error));
        EXPECT_EQ(model.Actor()->MeshObjects()->Count(), 1);
        EXPECT_EQ(model.Actor()->Skeleton()->Frames()->Count(), 3);
    }
    // A free form has no bones to order.
    TModelFixture freeForm;
    // The order of joints matters only where bones are built, so the file refused for an actor
    // loads here.
    EXPECT_EQ(freeForm.Load("ms3d", Ms3d(childFirst)), "(no error)");
}

TEST(Ms3d, MalformedFilesRaiseBeforeTheMeshChanges)
{
    struct TCase {
        std::string Name;
        std::string Data;
        std::string Error;
    };
    // Applies one change to a fresh sample and gives the bytes, so the cases do not affect each
    // other.
    auto with = [](auto change) {
        TMs3dFile file = SampleMs3d();
        change(file);
        return Ms3d(file);
    };
    const std::string whole = Ms3d(SampleMs3d());
    std::string manyVertices = whole;
    // Overwrites the two bytes of the vertex count in place. The count ends at byte 16, which is
    // why the expected message subtracts 16 from the file size.
    manyVertices.replace(14, 2, TBytes().UInt16(65535).Data());
    // The messages number the record from one but give the faulty index as stored: Triangles[2] is
    // "triangle 3", and index 4 is the first one past four vertices. The value -1 is valid for a
    // material or bone, so -2 is the nearest wrong one below.
    std::vector<TCase> cases = {
        {"65535 vertices", manyVertices,
         "MS3D: 65535 vertices announced, " + std::to_string(whole.size() - 16) + " bytes left"},
        {"vertex index = count", with([](TMs3dFile& f) { f.Triangles[2].Vertices[1] = 4; }),
         "MS3D: vertex index 4 out of range (triangle 3)"},
        {"group triangle index = count", with([](TMs3dFile& f) { f.Groups[1].Triangles[0] = 3; }),
         "MS3D: triangle index 3 out of range (group 2)"},
        {"material index = count", with([](TMs3dFile& f) { f.Groups[2].Material = 2; }),
         "MS3D: material index 2 out of range (group 3)"},
        {"material index -2", with([](TMs3dFile& f) { f.Groups[0].Material = -2; }),
         "MS3D: material index -2 out of range (group 1)"},
        {"bone id = joint count", with([](TMs3dFile& f) { f.Vertices[3].BoneID = 2; }),
         "MS3D: bone id 2 out of range (vertex 4)"},
        {"bone id -2", with([](TMs3dFile& f) { f.Vertices[0].BoneID = -2; }),
         "MS3D: bone id -2 out of range (vertex 1)"},
    };
    // Cut inside and at the end of every record.
    for (size_t cut = 0; cut < whole.size(); cut += 5)
        cases.push_back({"cut at " + std::to_string(cut), whole.substr(0, cut), ""});
    for (const TCase& c : cases) {
        // Both targets are tried because an actor also takes the path that builds a skeleton; the
        // checks must come before either one stores a mesh.
        for (bool actor : {false, true}) {
            std::string error;
            int meshes = 0;
            if (actor) {
                TMs3dActor model;
                error = model.Load(c.Data);
                meshes = model.Actor()->MeshObjects()->Count();
            } else {
                TModelFixture model;
                error = model.Load("ms3d", c.Data);
                meshes = model.Meshes()->Count();
            }
            // An empty Error marks a cut file. Where the data ends decides which check notices it,
            // so either a reader message or the stream's own error is accepted.
            if (c.Error.empty())
                EXPECT_TRUE(error.starts_with("MS3D: ") || error == "Stream read error") << c.Name << ": " << error;
            else
                EXPECT_EQ(error, c.Error) << c.Name;
            EXPECT_EQ(meshes, 0) << c.Name;
        }
    }
}

} // namespace
} // namespace vx
