// The md5mesh and md5anim reader: joints into bones and the bind-pose frame (in engine axes, poses relative to the
// parent), weighted vertices, animation frames from the base frame and the animated components, and the errors of
// malformed files, after which the mesh is as it was.
#include "engine/formats/GLFileMD5.h"

#include "FormatsTesting.h"
#include "engine/base/VectorGeometry.h"
#include "engine/formats/support/SkeletalModelFixtures.h"

#include <cmath>

namespace vx {
namespace {

using namespace fixtures;

// Feeds md5mesh and md5anim text, built line by line in the tests, to an actor and compares the
// resulting bones, frames, meshes and animations with values worked out by hand. TSkeletalActor
// holds the actor; its Load and Add turn the outcome into a string, which is "(no error)" on
// success. A model has to be loaded before an animation can be added, because the animation's
// frames follow the bind pose at frame 0 of the same skeleton. The malformed inputs go through
// Add, so what the actor held before can be compared with what it holds after the error.
class TSkeletalActor {
public:
    // The actor is created with owner_ as its owner and is not deleted here, so the raw pointer
    // depends on owner_ staying alive. owner_ is declared before actor_ and is therefore
    // initialised first, which the second initialiser needs.
    TSkeletalActor() : owner_(std::make_unique<TComponent>(nullptr)), actor_(new TGLActor(owner_.get())) {}
    std::string Load(const std::string& name, const std::string& data)
    {
        auto stream = StreamOf(data);
        return ErrorOf([&] { actor_->LoadFromStream(name, stream.get()); });
    }
    // Unlike Load, this is the call the tests use to extend an actor that already holds something.
    // The file name matters: its extension tells a mesh from an animation, and its stem becomes
    // the animation's name.
    std::string Add(const std::string& name, const std::string& data)
    {
        auto stream = StreamOf(data);
        return ErrorOf([&] { actor_->AddDataFromStream(name, stream.get()); });
    }
    TGLActor* Actor() const { return actor_; }
    TSkeleton* Skeleton() const { return actor_->Skeleton(); }
    TSkeletonFrame* Frame(int index) const { return Skeleton()->Frames()->Items(index); }
    // The cast gives null when the mesh object is of another class, so a test concerned with the
    // class asserts on the pointer before using it.
    TSkeletonMeshObject* Mesh(int index = 0) const
    {
        return dynamic_cast<TSkeletonMeshObject*>(actor_->MeshObjects()->Items(index));
    }

private:
    std::unique_ptr<TComponent> owner_;
    TGLActor* actor_;
};

// One entry makes one line of the file, so the line numbers in the expected errors can be counted
// off the list, starting at 1 with the version line.
std::string Text(const std::vector<std::string>& lines)
{
    TLines text;
    for (const std::string& line : lines)
        text << line;
    return text.Text();
}

// The real part comes last, so an unturned joint reads {0, 0, 0, 1} in the expectations.
std::vector<float> Quaternion(const TQuaternion& q)
{
    return {q.ImagPart[0], q.ImagPart[1], q.ImagPart[2], q.RealPart};
}

// The size check stops the loop from reading past the shorter list. A failed ASSERT leaves this
// helper only; the calling test carries on with its next statement.
void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance = 1e-6f)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
}

// The smallest model an animation can be added to. Joint positions in the file are absolute: the
// tip lies one unit along the file's Z from the root, which is (0, 1, 0) relative to it in engine
// axes. It has no mesh, so an actor loaded with it has zero mesh objects.
const std::vector<std::string> cTwoJoints = {"MD5Version 10",
                                             "numJoints 2",
                                             "numMeshes 0",
                                             "joints {",
                                             "\t\"root\" -1 ( 1 2 3 ) ( 0 0 0 )",
                                             "\t\"tip\" 0 ( 1 2 4 ) ( 0 0 0 )",
                                             "}"};

TEST(Md5, JointsBecomeBonesWithTheirPoseRelativeToTheParentInEngineAxes)
{
    TSkeletalActor model;
    // Tabs as well as spaces separate the fields, a trailing // remark is ignored, and the
    // commandline line has no effect. The orientation ( 0 0 0.7071068 ) gives three components
    // only; the fourth has the size sqrt(1 - 0.5) = 0.7071, which makes a quarter turn about Z.
    ASSERT_EQ(model.Load("model.md5mesh", Text({"MD5Version 10", "commandline \"x\"", "numJoints 5", "joints {",
                                                "\t\"origin\"\t-1 ( 1 2 3 ) ( 0 0 0 )\t\t// the root",
                                                "\t\"same\"\t0 ( 1 2 3 ) ( 0 0 0 )", "\t\"\"\t0 ( 4 5 6 ) ( 0 0 0 )",
                                                "\t\"turned\"\t-1 ( 0 0 0 ) ( 0 0 0.7071068 )",
                                                "\t\"hand\"\t3 ( 1 0 0 ) ( 0 0 0.7071068 )", "}"})),
              "(no error)");
    EXPECT_EQ(model.Actor()->Reference(), aarSkeleton);
    // A model file yields exactly one frame, the bind pose. Animations are appended behind it, so
    // index 0 keeps this meaning.
    ASSERT_EQ(model.Skeleton()->Frames()->Count(), 1);
    TSkeletonFrame* bind = model.Frame(0);
    EXPECT_EQ(bind->TransformMode(), sftQuaternion);
    ASSERT_EQ(bind->Position()->Count(), 5);
    // The file's (x, y, z) at (x, z, -y); the child that equals its parent is at rest relative to it; the unnamed
    // joint keeps its absolute pose in its slot.
    EXPECT_EQ(Floats(bind->Position()),
              std::vector<float>({1, 3, -2, 0, 0, 0, 4, 6, -5, 0, 0, 0, (*bind->Position())[4][0],
                                  (*bind->Position())[4][1], (*bind->Position())[4][2]}));
    for (int i : {0, 1, 2})
        ExpectNear(Quaternion((*bind->Quaternion())[i]), {0, 0, 0, 1});
    // The hand turns with its parent: no rotation of its own, and its offset is the parent's turn undone.
    ExpectNear(Quaternion((*bind->Quaternion())[4]), {0, 0, 0, 1});
    // The hand lies at (1, 0, 0) and its parent at the origin, so the offset has length 1 whatever
    // the turn. Undoing the quarter turn moves it off the X axis, hence the 0 expected for X. The
    // list comparison above takes these three values from the result itself, so they are tested
    // here.
    EXPECT_NEAR(VectorLength((*bind->Position())[4]), 1, 1e-6f);
    EXPECT_NEAR((*bind->Position())[4][0], 0, 1e-6f);

    // Two joints have the parent -1, origin and turned, and they become the roots in file order.
    TSkeletonRootBoneList* roots = model.Skeleton()->RootBones();
    ASSERT_EQ(roots->Count(), 2);
    EXPECT_EQ(roots->Items(0)->Name(), "origin");
    // The unnamed joint also gives 0 as its parent, yet it makes no bone, so origin has one child
    // and the lookup of id 2 finds nothing.
    ASSERT_EQ(roots->Items(0)->Count(), 1);
    EXPECT_EQ(roots->Items(0)->Items(0)->Name(), "same");
    EXPECT_EQ(roots->Items(0)->Items(0)->BoneID(), 1);
    EXPECT_EQ(roots->BoneByID(2), nullptr);
    TSkeletonBone* hand = roots->BoneByName("hand");
    ASSERT_NE(hand, nullptr);
    // A bone's id is the joint's index in the file, not a running count of bones: the hand is the
    // fourth bone but has id 4, since the unnamed joint used up index 2. Frame slots and weight
    // lines use the same numbering.
    EXPECT_EQ(hand->BoneID(), 4);
    EXPECT_EQ(hand->Owner(), roots->Items(1));
    // The bones are posed: the hand's global matrix is its absolute pose again, turned like its parent.
    const TMatrix& global = hand->GlobalMatrix();
    // Row 3 of the matrix holds the translation and rows 0 to 2 the turned axes. The looser
    // tolerance allows for the rounding of composing the parent's matrix with the relative pose.
    ExpectNear({global[3][0], global[3][1], global[3][2]}, {1, 0, 0}, 1e-5f);
    const TMatrix& parent = roots->Items(1)->GlobalMatrix();
    for (int r = 0; r < 3; ++r)
        ExpectNear({global[r][0], global[r][1], global[r][2]}, {parent[r][0], parent[r][1], parent[r][2]}, 1e-5f);
    // The cosine of a quarter turn is 0. Without this check the comparison of the two matrices
    // would also pass if neither joint had been turned.
    EXPECT_NEAR(parent[0][0], 0, 1e-6f);
}

TEST(Md5, VerticesAreTheBiasWeightedSumOfTheirWeightsPlacedByTheBones)
{
    TSkeletalActor model;
    // A vert line gives index, texture coordinates, first weight and number of weights; a weight
    // line gives index, joint, bias and a position in that joint's space. The three vertices that
    // differ use one, two and three weights, so runs of different length are covered.
    ASSERT_EQ(
        model.Load(
            "model.md5mesh",
            Text({"MD5Version 10", "numJoints 3", "numMeshes 1", "joints {", "\"a\" -1 ( 0 0 0 ) ( 0 0 0 )",
                  "\"b\" -1 ( 2 0 0 ) ( 0 0 0 )", "\"c\" -1 ( 0 0 0 ) ( 0 0 0 )", "}", "mesh {", "\tshader \"skin\"",
                  "\tnumverts 4", "\tvert 0 ( 0.25 0.75 ) 0 2", "\tvert 1 ( 1 0 ) 2 1", "\tvert 2 ( 0 1 ) 3 3",
                  "\tvert 3 ( 0.5 0.5 ) 2 1", "\tnumtris 2", "\ttri 0 0 1 2", "\ttri 1 2 1 3", "\tnumweights 6",
                  "\tweight 0 0 0.5 ( 0 0 0 )", "\tweight 1 1 0.5 ( 0 0 0 )", "\tweight 2 1 1 ( 0 1 2 )",
                  "\tweight 3 0 0.2 ( 1 0 0 )", "\tweight 4 2 0.3 ( 1 0 0 )", "\tweight 5 1 0.5 ( 0 0 0 )", "}",
                  // Beyond the declared count: skipped, although it would not read.
                  "mesh {", "\tvert 99 ( 0 0 ) 0 1", "}"})),
        "(no error)");
    ASSERT_EQ(model.Actor()->MeshObjects()->Count(), 1);
    TSkeletonMeshObject* mesh = model.Mesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Owner(), model.Actor()->MeshObjects());
    EXPECT_EQ(mesh->Mode(), momFaceGroups);
    // Vertex 0 is 0.5 * (0, 0, 0) + 0.5 * (2, 0, 0) = (1, 0, 0). Vertex 1 is b's (2, 0, 0) plus
    // (0, 1, 2), so (2, 1, 2) in the file and (2, 2, -1) in the engine. Vertex 2 is 0.2 * 1 + 0.3
    // * 1 + 0.5 * 2 = 1.5 along X.
    ExpectNear(Floats(mesh->Vertices()), {1, 0, 0, 2, 2, -1, 1.5f, 0, 0, 2, 2, -1});
    // The second texture coordinate is flipped to 1 - v: the file's ( 0.25 0.75 ) becomes (0.25,
    // 0.25) and ( 1 0 ) becomes (1, 1).
    EXPECT_EQ(Floats(mesh->TexCoords()), std::vector<float>({0.25f, 0.25f, 0, 1, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0}));
    // The file carries no normals, but the list must still match the vertices in length.
    EXPECT_EQ(mesh->Normals()->Count(), 4);
    // The largest number of weights on one vertex sets the slots for the whole mesh; here vertex 2
    // has three.
    ASSERT_EQ(mesh->BonesPerVertex(), 3);
    ASSERT_EQ(mesh->VerticeBoneWeightCount(), 4);
    // Slots follow the order of the weight lines, and a vertex with fewer weights is filled up
    // with bone 0 at weight 0, which adds nothing to its position.
    const std::vector<std::vector<std::pair<int, float>>> slots = {{{0, 0.5f}, {1, 0.5f}, {0, 0}},
                                                                   {{1, 1}, {0, 0}, {0, 0}},
                                                                   {{0, 0.2f}, {2, 0.3f}, {1, 0.5f}},
                                                                   {{1, 1}, {0, 0}, {0, 0}}};
    for (int v = 0; v < 4; ++v)
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(mesh->VerticesBonesWeights()[v][j].BoneID, slots[v][j].first) << v << "," << j;
            EXPECT_EQ(mesh->VerticesBonesWeights()[v][j].Weight, slots[v][j].second) << v << "," << j;
        }
    // There are as many bone-space copies of the mesh as weight slots in a vertex.
    EXPECT_EQ(mesh->BoneMatrixInvertedMeshCount(), 3);
    ASSERT_EQ(mesh->FaceGroups()->Count(), 1);
    auto* group = dynamic_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->ClassName(), "TFGVertexIndexList");
    EXPECT_EQ(group->Mode(), fgmmTriangles);
    // The shader line says "skin", but that name does not reach the face group; the fixture gives
    // the actor no material library.
    EXPECT_EQ(group->MaterialName(), "");
    // The first number of a tri line is the triangle's own index; the other three are its corners
    // and keep their order, so the winding is that of the file.
    EXPECT_EQ(Ints(group->VertexIndices()), std::vector<int>({0, 1, 2, 2, 1, 3}));
}

TEST(Md5, TheChangeOfAxesKeepsTheModelsHandedness)
{
    // One unturned joint at the origin and one turned a quarter about the file's Z; a vertex on each file axis.
    TSkeletalActor model;
    // Vertices 1 to 4 share the weight position ( 1 0 0 ) only where they are meant to: vertex 1
    // hangs on the unturned joint and vertex 4 on the turned one, so the difference between them
    // is the joint's rotation alone.
    ASSERT_EQ(model.Load("model.md5mesh", Text({"MD5Version 10",
                                                "numJoints 2",
                                                "numMeshes 1",
                                                "joints {",
                                                "\"still\" -1 ( 0 0 0 ) ( 0 0 0 )",
                                                "\"turned\" -1 ( 0 0 0 ) ( 0 0 0.7071068 )",
                                                "}",
                                                "mesh {",
                                                "numverts 5",
                                                "vert 0 ( 0 0 ) 0 1",
                                                "vert 1 ( 0 0 ) 1 1",
                                                "vert 2 ( 0 0 ) 2 1",
                                                "vert 3 ( 0 0 ) 3 1",
                                                "vert 4 ( 0 0 ) 4 1",
                                                "numtris 2",
                                                "tri 0 0 1 2",
                                                "tri 1 0 2 3",
                                                "numweights 5",
                                                "weight 0 0 1 ( 0 0 0 )",
                                                "weight 1 0 1 ( 1 0 0 )",
                                                "weight 2 0 1 ( 0 1 0 )",
                                                "weight 3 0 1 ( 0 0 1 )",
                                                "weight 4 1 1 ( 1 0 0 )",
                                                "}"})),
              "(no error)");
    const TAffineVectorList& v = *model.Mesh()->Vertices();
    // The file's Z is the engine's up, its X stays, its Y goes to -Z. The turned joint takes the file's X to the file's
    // -Y (the files' orientations carry the negative real part), which the engine has at +Z.
    ExpectNear(Floats(model.Mesh()->Vertices()), {0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 1}, 1e-6f);
    // The file's axes X, Y, Z still form a right-handed frame: a mirror would turn the sign of their triple product.
    const TAffineVector x = VectorSubtract(v[1], v[0]), y = VectorSubtract(v[2], v[0]), z = VectorSubtract(v[3], v[0]);
    // With x = (1, 0, 0) and y = (0, 0, -1) the cross product is (0, 1, 0), which is z, so the
    // product is +1. Negating one axis in the conversion would give -1.
    EXPECT_NEAR(VectorDotProduct(VectorCrossProduct(x, y), z), 1, 1e-6f);
}

TEST(Md5, AnimationFramesTakeTheBaseFrameWithTheFlaggedComponentsAndFollowEachOther)
{
    TSkeletalActor model;
    ASSERT_EQ(model.Load("model.md5mesh", Text(cTwoJoints)), "(no error)");
    // A hierarchy line ends with the parent, the flags and the index of the joint's first value.
    // The tip's 13 is 1 + 4 + 8, so position X, position Z and orientation X come from the frame's
    // three values in that order. The joint "nobody" has no bone in the model; its flags ask for
    // six values, yet it takes none and raises no error.
    const std::string walk =
        Text({"MD5Version 10", "numFrames 2", "numJoints 2", "frameRate 24", "hierarchy {", "\t\"root\" -1 0 0",
              "\t\"tip\" 0 13 0", "\t\"nobody\" 0 63 0", "}", "baseframe {", "\t( 1 2 3 ) ( 0 0 0 )",
              "\t( 0 0 1 ) ( 0.5 0 0 )", "}", "frame 0 {", "\t5 6 0.6", "}", "frame 1 {", "\t7 8 0", "}"});
    ASSERT_EQ(model.Add("anims/walk.md5anim", walk), "(no error)");
    ASSERT_EQ(model.Skeleton()->Frames()->Count(), 3);
    for (int f : {1, 2}) {
        EXPECT_EQ(model.Frame(f)->TransformMode(), sftQuaternion);
        // A joint without flags is its base pose, in engine axes after combining.
        EXPECT_EQ(Floats(model.Frame(f)->Position()).size(), 6u);
        ExpectNear(Quaternion((*model.Frame(f)->Quaternion())[0]), {0, 0, 0, 1});
    }
    // Base-frame poses are already relative to the parent, so no parent pose is taken off. The tip
    // gets X = 5 and Z = 6 from the frame and keeps Y = 0 from the base, giving (5, 0, 6) in the
    // file and (5, 6, 0) in the engine.
    EXPECT_EQ(Floats(model.Frame(1)->Position()), std::vector<float>({1, 3, -2, 5, 6, 0}));
    // The 0.6 replaces the base frame's 0.5 instead of adding to it. The real part is worked out
    // after the replacement: sqrt(1 - 0.36) = 0.8.
    ExpectNear(Quaternion((*model.Frame(1)->Quaternion())[1]), {-0.6f, 0, 0, 0.8f});
    EXPECT_EQ(Floats(model.Frame(2)->Position()), std::vector<float>({1, 3, -2, 7, 8, 0}));
    // The second frame starts from the base again: its 0 for orientation X leaves no turn, and
    // nothing of the previous frame's 0.6 remains.
    ExpectNear(Quaternion((*model.Frame(2)->Quaternion())[1]), {0, 0, 0, 1});

    // With all flags 0 the frame block may be empty. The missing frameRate line is accepted too.
    ASSERT_EQ(model.Add("run.md5anim", Text({"MD5Version 10", "numFrames 1", "numJoints 2", "hierarchy {",
                                             "\"root\" -1 0 0", "\"tip\" 0 0 0", "}", "baseframe {",
                                             "( 9 9 9 ) ( 0 0 0 )", "( 0 0 0 ) ( 0 0 0 )", "}", "frame 0 {", "}"})),
              "(no error)");
    ASSERT_EQ(model.Skeleton()->Frames()->Count(), 4);
    EXPECT_EQ(Floats(model.Frame(3)->Position()), std::vector<float>({9, 9, -9, 0, 0, 0}));
    TActorAnimations* animations = model.Actor()->Animations();
    ASSERT_EQ(animations->Count(), 2);
    // The folder and the extension are dropped from "anims/walk.md5anim".
    EXPECT_EQ(animations->Items(0)->Name(), "walk");
    EXPECT_EQ(animations->Items(0)->Reference(), aarSkeleton);
    // Ranges include both ends and count from the skeleton's first frame. The bind pose takes 0,
    // so walk has 1 to 2 and the one-frame run starts and ends at 3.
    EXPECT_EQ(animations->Items(0)->StartFrame(), 1);
    EXPECT_EQ(animations->Items(0)->EndFrame(), 2);
    EXPECT_EQ(animations->Items(1)->Name(), "run");
    EXPECT_EQ(animations->Items(1)->StartFrame(), 3);
    EXPECT_EQ(animations->Items(1)->EndFrame(), 3);
}

TEST(Md5, MalformedFilesRaiseTheirErrorAndLeaveTheActorAsItWas)
{
    // Model files go into an empty actor, animation files (and one model file) into an actor holding a model and an
    // animation.
    struct TCase {
        std::string Name;
        std::string File;
        std::vector<std::string> Lines;
        // Compared as a prefix, so an entry may stop at an opening bracket and leave the rest of
        // the message open.
        std::string Error;
        // Defaults to an empty actor, so the shorter entries can leave it out.
        bool IntoModel = false;
    };
    const std::string unexpectedEnd = "MD5: unexpected end of file";
    std::vector<std::string> deep = {"MD5Version 10", "numJoints 4098", "joints {", "\"j0\" -1 ( 0 0 0 ) ( 0 0 0 )"};
    for (int j = 1; j < 4098; ++j)
        deep.push_back("\"j" + std::to_string(j) + "\" " + std::to_string(j - 1) + " ( 0 0 0 ) ( 0 0 0 )");
    deep.push_back("}");
    // About ten million letters that follow an opening quote without a closing one, so a very long
    // broken line has to end in the ordinary error for a joint.
    const std::string wide(10 << 20, 'a');
    const std::vector<TCase> cases = {
        {"version 9", "m.md5mesh", {"MD5Version 9", "numJoints 0"}, "Invalid or missing md5Version number. ("},
        {"no version", "m.md5mesh", {"numJoints 0"}, "Invalid or missing md5Version number. ("},
        {"parent x",
         "m.md5mesh",
         {"MD5Version 10", "numJoints 1", "joints {", "\"a\" x ( 0 0 0 ) ( 0 0 0 )", "}"},
         "'x' is not a valid integer value"},
        {"no }",
         "m.md5mesh",
         {"MD5Version 10", "numJoints 1", "joints {", "\"a\" -1 ( 0 0 0 ) ( 0 0 0 )"},
         unexpectedEnd},
        {"mesh without }", "m.md5mesh", {"MD5Version 10", "numMeshes 1", "mesh {", "numverts 0"}, unexpectedEnd},
        {"count 2^31-1",
         "m.md5mesh",
         {"MD5Version 10", "numJoints 2147483647"},
         "MD5: 2147483647 joints announced, 0 lines left"},
        {"count 0",
         "m.md5mesh",
         {"MD5Version 10", "numJoints 0", "joints {", "\"a\" -1 ( 0 0 0 ) ( 0 0 0 )", "}"},
         "MD5: joint 0 out of range (line 4)"},
        {"joints counted twice",
         "m.md5mesh",
         {"MD5Version 10", "numJoints 1", "numJoints 1", "joints {", "\"a\" 5 ( 0 0 0 ) ( 0 0 0 )", "}"},
         "MD5: the parent 5 of joint a is not a named joint before it (line 5)"},
        {"parent after child",
         "m.md5mesh",
         {"MD5Version 10", "numJoints 2", "joints {", "\"a\" 1 ( 0 0 0 ) ( 0 0 0 )", "\"b\" -1 ( 0 0 0 ) ( 0 0 0 )",
          "}"},
         "MD5: the parent 1 of joint a is not a named joint before it (line 4)"},
        {"unnamed parent",
         "m.md5mesh",
         {"MD5Version 10", "numJoints 2", "joints {", "\"\" -1 ( 0 0 0 ) ( 0 0 0 )", "\"b\" 0 ( 0 0 0 ) ( 0 0 0 )",
          "}"},
         "MD5: the parent 0 of joint b is not a named joint before it (line 5)"},
        {"short joint",
         "m.md5mesh",
         {"MD5Version 10", "numJoints 1", "joints {", "\"" + wide, "}"},
         "MD5: a joint needs a name, a parent index, a position and an orientation (line 4)"},
        {"deep chain", "m.md5mesh", deep, "MD5: joint j4097 lies deeper than 4096 bones (line 4101)"},
        {"vert = count",
         "m.md5mesh",
         {"MD5Version 10", "numMeshes 1", "mesh {", "numverts 1", "vert 1 ( 0 0 ) 0 0", "}"},
         "MD5: vertex 1 out of range (line 5)"},
        {"tri = count",
         "m.md5mesh",
         {"MD5Version 10", "numMeshes 1", "mesh {", "numverts 3", "numtris 1", "tri 1 0 1 2", "}"},
         "MD5: triangle 1 out of range (line 6)"},
        {"corner = vertex count",
         "m.md5mesh",
         {"MD5Version 10", "numMeshes 1", "mesh {", "numverts 3", "numtris 1", "tri 0 0 1 3", "}"},
         "MD5: vertex index 3 out of range (line 6)"},
        {"weight = count",
         "m.md5mesh",
         {"MD5Version 10", "numMeshes 1", "mesh {", "numweights 1", "weight 1 0 1 ( 0 0 0 )", "}"},
         "MD5: weight 1 out of range (line 5)"},
        {"weight joint without bone",
         "m.md5mesh",
         {"MD5Version 10", "numJoints 1", "joints {", "\"\" -1 ( 0 0 0 ) ( 0 0 0 )", "}", "numMeshes 1", "mesh {",
          "numweights 1", "weight 0 0 1 ( 0 0 0 )", "}"},
         "MD5: weight 0 names joint 0, which has no bone (line 9)"},
        {"weights beyond count",
         "m.md5mesh",
         {"MD5Version 10", "numJoints 2", "joints {", "\"a\" -1 ( 0 0 0 ) ( 0 0 0 )", "\"b\" -1 ( 0 0 0 ) ( 0 0 0 )",
          "}", "numMeshes 1", "mesh {", "numverts 1", "vert 0 ( 0 0 ) 1 2", "numweights 2", "weight 0 0 1 ( 0 0 0 )",
          "}"},
         "MD5: weights 1 to 2 of vertex 0 out of range (line 10)"},
        {"more weights than bones",
         "m.md5mesh",
         {"MD5Version 10", "numJoints 1", "joints {", "\"a\" -1 ( 0 0 0 ) ( 0 0 0 )", "}", "numMeshes 1", "mesh {",
          "numverts 1", "vert 0 ( 0 0 ) 0 2", "numweights 2", "weight 0 0 0.5 ( 0 0 0 )", "weight 1 0 0.5 ( 0 0 0 )",
          "}"},
         "MD5: vertex 0 has 2 weights for 1 bones (line 9)"},
        {"weight without line",
         "m.md5mesh",
         {"MD5Version 10", "numJoints 2", "joints {", "\"a\" -1 ( 0 0 0 ) ( 0 0 0 )", "\"b\" -1 ( 0 0 0 ) ( 0 0 0 )",
          "}", "numMeshes 1", "mesh {", "numverts 1", "vert 0 ( 0 0 ) 0 2", "numweights 2", "weight 0 0 1 ( 0 0 0 )",
          "}"},
         "MD5: weight 1 of vertex 0 has no weight line (line 10)"},
        {"frame = count",
         "walk.md5anim",
         {"MD5Version 10", "numJoints 2", "numFrames 1", "hierarchy {", "}", "frame 1 {", "}"},
         "MD5: frame 1 out of range (line 6)",
         true},
        {"other joint count",
         "walk.md5anim",
         {"MD5Version 10", "numJoints 3", "// a", "// b", "// c"},
         "MD5: 3 joints for a skeleton of 2 (line 2)",
         true},
        {"short base frame",
         "walk.md5anim",
         {"MD5Version 10", "numJoints 2", "numFrames 1", "hierarchy {", "}", "baseframe {", "( 0 0 0 ) ( 0 0 0 )", "}",
          "frame 0 {", "}"},
         "MD5: a base frame of 1 joints for 2 in the hierarchy (line 9)",
         true},
        {"too few values",
         "walk.md5anim",
         {"MD5Version 10", "numJoints 2", "numFrames 1", "hierarchy {", "\"tip\" 0 7 0", "}", "baseframe {",
          "( 0 0 0 ) ( 0 0 0 )", "( 0 0 0 ) ( 0 0 0 )", "}", "frame 0 {", "1 2", "}"},
         "MD5: too few values for joint 1 (line 12)",
         true},
        {"model into a model",
         "more.md5mesh",
         {"MD5Version 10", "numJoints 2", "joints {", "\"x\" -1 ( 5 5 5 ) ( 0 0 0 )", "\"y\" 7 ( 0 0 0 ) ( 0 0 0 )",
          "}"},
         "MD5: the parent 7 of joint y is not a named joint before it (line 5)",
         true},
    };
    for (const TCase& c : cases) {
        TSkeletalActor model;
        // Loads a bind pose and a one-frame animation, so these cases start from two frames, two
        // bones and one animation.
        if (c.IntoModel) {
            ASSERT_EQ(model.Load("model.md5mesh", Text(cTwoJoints)), "(no error)");
            ASSERT_EQ(model.Add("walk.md5anim",
                                Text({"MD5Version 10", "numFrames 1", "numJoints 2", "hierarchy {", "}", "baseframe {",
                                      "( 1 2 3 ) ( 0 0 0 )", "( 0 0 0 ) ( 0 0 0 )", "}", "frame 0 {", "}"})),
                      "(no error)");
        }
        const int frames = model.Skeleton()->Frames()->Count();
        // An empty actor has no frame 0 to read, so the bind pose is compared only where there is
        // one.
        const std::vector<float> bindPose = frames > 0 ? Floats(model.Frame(0)->Position()) : std::vector<float>();
        const int bones = model.Skeleton()->RootBones()->BoneCount();
        const int animations = model.Actor()->Animations()->Count();
        // Add is used for model files too, since the aim is to see that existing content survives.
        // In "model into a model" joint x is read without fault before y fails, so a reader that
        // stored joints as it went would show up in the counts or the bind pose below.
        EXPECT_THAT(model.Add(c.File, Text(c.Lines)), testing::StartsWith(c.Error)) << c.Name;
        EXPECT_EQ(model.Skeleton()->Frames()->Count(), frames) << c.Name;
        if (frames > 0) {
            EXPECT_EQ(Floats(model.Frame(0)->Position()), bindPose) << c.Name;
        }
        EXPECT_EQ(model.Skeleton()->RootBones()->BoneCount(), bones) << c.Name;
        EXPECT_EQ(model.Actor()->Animations()->Count(), animations) << c.Name;
        // Zero holds for the filled actor as well, because its model has no mesh.
        EXPECT_EQ(model.Actor()->MeshObjects()->Count(), 0) << c.Name;
    }
    // A vertex given twice counts with its last line only.
    TSkeletalActor twice;
    // The first vert line asks for 2147483647 weights, far beyond the single one given. The load
    // succeeds because ranges are checked against the line that replaced it.
    EXPECT_EQ(twice.Load("m.md5mesh", Text({"MD5Version 10", "numJoints 1", "joints {", "\"a\" -1 ( 0 0 0 ) ( 0 0 0 )",
                                            "}", "numMeshes 1", "mesh {", "numverts 1", "vert 0 ( 0 0 ) 0 2147483647",
                                            "vert 0 ( 0 0 ) 0 1", "numweights 1", "weight 0 0 1 ( 0 0 0 )", "}"})),
              "(no error)");
    EXPECT_EQ(twice.Mesh()->BonesPerVertex(), 1);
    // An animation needs the model's frames first.
    TSkeletalActor empty;
    // This file also lacks the counts, so the expected text shows that the missing model is what
    // gets reported.
    EXPECT_THAT(empty.Add("walk.md5anim", Text({"MD5Version 10", "hierarchy {", "}"})),
                testing::StartsWith("The md5mesh file must be loaded before md5anim files! ("));
    EXPECT_THAT(empty.Add("walk.md5anim", Md5AnimChain(2, 1)),
                testing::StartsWith("The md5mesh file must be loaded before md5anim files! ("));
    // The refused animations must leave neither frames nor an entry in the animation list.
    EXPECT_EQ(empty.Skeleton()->Frames()->Count(), 0);
    EXPECT_EQ(empty.Actor()->Animations()->Count(), 0);
}

} // namespace
} // namespace vx
