// The Ghoul2 readers: GLM weights, surfaces and face groups, GLA bone trees and compressed frames, their messages,
// and malformed files, after which the mesh or actor is as it was.
#include "FormatsTesting.h"
#include "engine/formats/FileGL2.h"
#include "engine/formats/GLFileGL2.h"
#include "engine/formats/support/GL2Fixtures.h"
#include "engine/scene/GLTexture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

namespace vx {
namespace {

using namespace fixtures;
using testing::ElementsAre;

// Loads data into a real actor with a material library attached. owner_ is declared first because
// members are initialised in declaration order, and both raw pointers are created from
// owner_.get().
class TActorFixture {
public:
    TActorFixture()
        : owner_(std::make_unique<TComponent>(nullptr)), actor_(new TGLActor(owner_.get())),
          materials_(new TGLMaterialLibrary(owner_.get()))
    {
        // The library must be attached before a load, since the tests look in it for the materials
        // which the reader adds.
        actor_->SetMaterialLibrary(materials_);
    }
    // Returns the text of the error raised, or "(no error)", so a test can compare success and
    // failure in the same way. The stream lives until the function returns, which covers the whole
    // read.
    std::string Load(const std::string& ext, const std::string& data)
    {
        auto stream = StreamOf(data);
        return ErrorOf([&] { actor_->LoadFromStream("model." + ext, stream.get()); });
    }
    // Same as Load, but through AddDataFromStream. The failure tests use it on an actor that
    // already holds data, to see that a refused file leaves that data alone.
    std::string Add(const std::string& ext, const std::string& data)
    {
        auto stream = StreamOf(data);
        return ErrorOf([&] { actor_->AddDataFromStream("model." + ext, stream.get()); });
    }
    TGLActor* Actor() const { return actor_; }
    TSkeleton* Skeleton() const { return actor_->Skeleton(); }
    // The cast gives null for a mesh object of another class, so a test that can't be sure of the
    // class checks the result before using it.
    TSkeletonMeshObject* Mesh(int index = 0) const
    {
        return dynamic_cast<TSkeletonMeshObject*>(actor_->MeshObjects()->Items(index));
    }
    TGLMaterialLibrary* Materials() const { return materials_; }

private:
    std::unique_ptr<TComponent> owner_;
    TGLActor* actor_;
    TGLMaterialLibrary* materials_;
};

// A triangle surface whose first vertex has the packed word and weight bytes given.
TGLMSurfaceRecord Triangle(uint32_t packed = 0, std::array<uint8_t, 4> weights = {}, float z = 0)
{
    TGLMSurfaceRecord s;
    // Each vertex is normal, position, packed word, weight bytes and texture coordinates. All
    // three share z, so a test can tell from the positions which surface they came from. The last
    // two have packed word 0, which means one weight on reference 0.
    s.Vertices = {{{0, 0, 1}, {1, 2, z}, packed, weights, 0.25f, 0.75f},
                  {{0, 1, 0}, {3, 4, z}, 0, {}, 0.5f, 0},
                  {{1, 0, 0}, {5, 6, z}, 0, {}, 1, 1}};
    s.Triangles = {{0, 1, 2}};
    // The bone numbers differ from their indices 0 to 3, so a reader that stored the reference
    // index instead of the bone it names would give a wrong result.
    s.BoneReferences = {7, 8, 9, 10};
    return s;
}

// Lists every slot of the vertex, the unused ones too, so a comparison also proves that the slots
// after the last weight are zero.
std::vector<std::pair<int, float>> Weights(TSkeletonMeshObject* mesh, int vertex)
{
    std::vector<std::pair<int, float>> slots;
    for (int i = 0; i < mesh->BonesPerVertex(); ++i) {
        const TVertexBoneWeight& w = mesh->VerticesBonesWeights()[vertex][i];
        slots.emplace_back(w.BoneID, w.Weight);
    }
    return slots;
}

using TSlots = std::vector<std::pair<int, float>>;

// The top two bits of the packed word hold the number of weights less one, and each reference
// takes five bits from the bottom. In the second case 1 << 30 means two weights, the low 3 picks
// reference 3 (bone 10), and 1 << 5 picks reference 1 (bone 8). Bits 12-13 extend the first weight
// byte to ten bits: 3 << 8 | 255 = 1023.
TEST(Gl2, PackedWeightsGiveBonesAndWeightsTheLastOneTheRest)
{
    const struct {
        uint32_t Packed;
        std::array<uint8_t, 4> Bytes;
        TSlots Expected;
    } cases[] = {
        // One weight: 1.0 on the bone of reference 2, whatever its byte.
        {2, {17, 0, 0, 0}, {{9, 1.0f}, {0, 0}, {0, 0}, {0, 0}}},
        // Two weights, bytes 255 and 0, high bits 3 for the first: 1023 / 1023 and 1 - 1.
        {1u << 30 | 3u << 12 | 1u << 5 | 3, {255, 0, 0, 0}, {{10, 1.0f}, {8, 0.0f}, {0, 0}, {0, 0}}},
        // Three: 44 / 1023, then (2 << 8 | 0) / 1023 from the high bits at 14-15, then the rest; bone numbers 0, 1, 2.
        {2u << 30 | 2u << 14 | 2u << 10 | 1u << 5,
         {44, 0, 9, 0},
         {{7, 44.0f / 1023}, {8, 512.0f / 1023}, {9, 1 - (44.0f / 1023 + 512.0f / 1023)}, {0, 0}}},
    };
    // The floats are compared exactly. The expected last weight is therefore written as 1 minus
    // the sum of the others, because another order of operations could round differently.
    for (const auto& c : cases) {
        TActorFixture actor;
        ASSERT_EQ(actor.Load("glm", GLMFile({{"body", "", {1}}}, {{Triangle(c.Packed, c.Bytes)}})), "(no error)");
        TSkeletonMeshObject* mesh = actor.Mesh();
        ASSERT_NE(mesh, nullptr);
        // There are four slots even when the vertex uses one weight. The count below is one entry
        // per vertex, 3 for the triangle.
        EXPECT_EQ(mesh->BonesPerVertex(), 4);
        EXPECT_EQ(mesh->VerticeBoneWeightCount(), 3);
        EXPECT_EQ(Weights(mesh, 0), c.Expected) << c.Packed;
    }
}

// Child numbers count from 1, so {2, 1} names the second surface of the level and then the first.
// Only the first level of detail is read into the mesh: its two surfaces give 6 vertices, and the
// two of the second level add none.
TEST(Gl2, AnEntryWithTwoChildrenGetsBothSurfacesInOneMeshObjectAndAGroupPerChild)
{
    TActorFixture actor;
    // The spaces around the name must be trimmed, as the mesh, its face groups and its material
    // are all looked up as "body".
    TGLMEntryRecord entry{" body ", "models/shader_ignored", {2, 1}};
    // A name of 64 characters without NUL is read whole.
    const std::string longName(64, 'x');
    const std::string file =
        GLMFile({entry, {longName, "", {}}}, {{Triangle(0, {}, 1), Triangle(0, {}, 2)}, {Triangle(), Triangle()}});
    ASSERT_EQ(actor.Load("glm", file), "(no error)");
    // One mesh object is made per hierarchy entry, so the entry without children still gets one,
    // with no vertices.
    ASSERT_EQ(actor.Actor()->MeshObjects()->Count(), 2);
    TSkeletonMeshObject* mesh = actor.Mesh();
    EXPECT_EQ(mesh->Name(), "body");
    EXPECT_EQ(mesh->Mode(), momFaceGroups);
    EXPECT_EQ(actor.Mesh(1)->Name(), longName);
    EXPECT_EQ(actor.Mesh(1)->Vertices()->Count(), 0);
    // Surface 2 (z = 2) first, then surface 1.
    EXPECT_EQ(mesh->VerticeBoneWeightCount(), 6);
    EXPECT_THAT(Floats(mesh->Vertices()), ElementsAre(1, 2, 2, 3, 4, 2, 5, 6, 2, 1, 2, 1, 3, 4, 1, 5, 6, 1));
    const std::vector<float> normals = Floats(mesh->Normals());
    // The size has to be asserted first, since begin() + 9 on a shorter vector would be undefined
    // behaviour. 18 is 6 vertices of three floats.
    ASSERT_EQ(normals.size(), 18u);
    EXPECT_THAT(std::vector<float>(normals.begin(), normals.begin() + 9), ElementsAre(0, 0, 1, 0, 1, 0, 1, 0, 0));
    // Texture coordinates come back as three floats with v turned over: the file's (0.25, 0.75)
    // becomes (0.25, 1 - 0.75, 0), and (0.5, 0) becomes (0.5, 1, 0).
    const std::vector<float> texCoords = Floats(mesh->TexCoords());
    ASSERT_EQ(texCoords.size(), 18u);
    EXPECT_THAT(std::vector<float>(texCoords.begin(), texCoords.begin() + 9),
                ElementsAre(0.25f, 0.25f, 0, 0.5f, 1, 0, 1, 0, 0));
    ASSERT_EQ(mesh->FaceGroups()->Count(), 2);
    for (int g = 0; g < 2; ++g) {
        auto* group = dynamic_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(g));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->Mode(), fgmmTriangles);
        EXPECT_EQ(group->MaterialName(), "body");
        // Surface indices are shifted by the vertices already in the mesh, and the winding is
        // reversed. Triangle (0, 1, 2) gives 0, 2, 1 in the first group and 3, 5, 4 in the second.
        EXPECT_THAT(Ints(group->VertexIndices()), ElementsAre(3 * g, 3 * g + 2, 3 * g + 1));
    }
    // One material of each mesh name, with an enabled texture and nothing else; the shader is not used.
    ASSERT_EQ(actor.Materials()->Materials()->Count(), 2);
    TGLLibMaterial* material = actor.Materials()->Materials()->GetLibMaterialByName("body");
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->Material()->Texture()->Enabled());
    EXPECT_EQ(actor.Materials()->Materials()->GetLibMaterialByName("models/shader_ignored"), nullptr);
    // Loaded again, the materials are found.
    ASSERT_EQ(actor.Load("glm", file), "(no error)");
    // The count stays at 2 because the second load finds each material by name. Adding without the
    // lookup would give 4.
    EXPECT_EQ(actor.Materials()->Materials()->Count(), 2);
}

// The hierarchy has an entry with a child here, but no level holds a surface for it. Neither a
// mesh object nor a material may be left behind.
TEST(Gl2, AModelWithoutLevelsOfDetailAddsNothing)
{
    TActorFixture actor;
    ASSERT_EQ(actor.Load("glm", GLMFile({{"body", "", {1}}}, {})), "(no error)");
    EXPECT_EQ(actor.Actor()->MeshObjects()->Count(), 0);
    EXPECT_EQ(actor.Materials()->Materials()->Count(), 0);
}

TEST(Gl2, EmptyListsReadAsNothing)
{
    TActorFixture actor;
    // No hierarchy entries, and two levels without surfaces: counts of zero are valid and raise
    // nothing.
    ASSERT_EQ(actor.Load("glm", GLMFile({}, {{}, {}})), "(no error)");
    EXPECT_EQ(actor.Actor()->MeshObjects()->Count(), 0);
    // No bones and no frames: the base pose alone, of no items.
    ASSERT_EQ(actor.Load("gla", GLAFile({}, {}, {}, 0)), "(no error)");
    ASSERT_EQ(actor.Skeleton()->Frames()->Count(), 1);
    EXPECT_EQ(actor.Skeleton()->Frames()->Items(0)->Quaternion()->Count(), 0);
}

// The model comes first and the animation is added to it, so the skeleton arrives when the skinned
// mesh already exists.
TEST(Gl2, AnAnimationAddedToAModelPosesItsSkinnedMesh)
{
    TActorFixture actor;
    // One weight a vertex on bone reference 0, which names bone 1.
    TGLMSurfaceRecord surface = Triangle();
    // Triangle's own references name bones 7 to 10, which the two-bone skeleton below lacks.
    surface.BoneReferences = {1};
    ASSERT_EQ(actor.Load("glm", GLMFile({{"body", "", {1}}}, {{surface}})), "(no error)");
    // A pose that moves nothing. Quaternion words are offset by 32726 and the real part comes
    // first, so 32727 is 1 and the others are 0. Position words are divided by 64 and lowered by
    // 512, so 32768 is 0.
    const std::array<uint16_t, 7> still{32727, 32726, 32726, 32726, 32768, 32768, 32768};
    ASSERT_EQ(actor.Add("gla", GLAFile({{"root", -1, {1}}, {"arm", 0, {}}}, {0, 0}, {still}, 1)), "(no error)");
    EXPECT_EQ(actor.Skeleton()->Frames()->Count(), 2);
    EXPECT_EQ(actor.Mesh()->BoneMatrixInvertedMeshCount(), 4);
    // With an identity pose the skinned vertices must equal the ones in the file.
    EXPECT_THAT(Floats(actor.Mesh()->Vertices()), ElementsAre(1, 2, 0, 3, 4, 0, 5, 6, 0));
}

// Bone 0 is the child of bone 1, bone 2 the child of bone 0; one frame.
std::string ChildFirst(const std::array<uint16_t, 7>& entry = {32727, 32726, 32726, 32726, 32768, 32768, 32768})
{
    // Each bone is given as name, parent and children, with -1 as the parent of a root. All three
    // bones use pool entry 0 in the single frame, so the caller can change the whole pose through
    // one entry.
    return GLAFile({{"child", 1, {2}}, {"root", -1, {0}}, {"grandchild", 0, {}}}, {0, 0, 0}, {entry}, 1);
}

// A bone can only be attached once its parent exists, and here the first bone in the file has the
// second as its parent. BoneID must stay the bone's index in the file, not its place in the tree,
// because the frames store their items by that index.
TEST(Gl2, BonesStoredBeforeTheirParentsWaitAndTheWholeTreeIsBuilt)
{
    TActorFixture actor;
    ASSERT_EQ(actor.Load("gla", ChildFirst()), "(no error)");
    EXPECT_EQ(actor.Actor()->Reference(), aarSkeleton);
    TSkeletonRootBoneList* roots = actor.Skeleton()->RootBones();
    ASSERT_EQ(roots->Count(), 1);
    TSkeletonBone* root = roots->Items(0);
    EXPECT_EQ(root->Name(), "root");
    EXPECT_EQ(root->BoneID(), 1);
    ASSERT_EQ(root->Count(), 1);
    EXPECT_EQ(root->Items(0)->Name(), "child");
    EXPECT_EQ(root->Items(0)->BoneID(), 0);
    ASSERT_EQ(root->Items(0)->Count(), 1);
    EXPECT_EQ(root->Items(0)->Items(0)->Name(), "grandchild");
    EXPECT_EQ(root->Items(0)->Items(0)->BoneID(), 2);
}

// The index list holds one pool entry per bone for each frame in turn: {0, 1}, {1, 0}, {1, 1} for
// three frames of two bones. The checks on frames 1 and 2 would fail if it were read bone by bone.
TEST(Gl2, FramesAreTheBasePoseThenOneFramePerAnimationFrameFromThePool)
{
    TActorFixture actor;
    // Entry 1: quaternion (1, 2, 3 | 4) from w1 .. w3 and w0, position (1, 0.5, -512).
    const std::array<uint16_t, 7> first{32726, 32726, 32726, 32726, 32768, 32768, 32768};
    // The real part is stored first: 32730 - 32726 = 4, then 1, 2 and 3 for the imaginary part.
    // For the position, 64 * 513 / 64 - 512 = 1, the extra 32 adds 0.5, and word 0 gives the
    // lowest value, -512.
    const std::array<uint16_t, 7> second{32730, 32727, 32728, 32729, 64 * 513, 64 * 512 + 32, 0};
    const std::string file = GLAFile({{"a", -1, {1}}, {"b", 0, {}}}, {0, 1, 1, 0, 1, 1}, {first, second}, 3);
    ASSERT_EQ(actor.Load("gla", file), "(no error)");
    TSkeletonFrameList* frames = actor.Skeleton()->Frames();
    ASSERT_EQ(frames->Count(), 4);
    EXPECT_EQ(frames->Items(0)->Name(), "basepose");
    EXPECT_EQ(frames->Items(0)->TransformMode(), sftQuaternion);
    ASSERT_EQ(frames->Items(0)->Quaternion()->Count(), 2);
    EXPECT_EQ(frames->Items(0)->Position()->Count(), 2);
    EXPECT_EQ((*frames->Items(0)->Quaternion())[1].RealPart, 0);
    // The base pose takes index 0, so animation frame n is at index n + 1, while its name keeps n.
    for (int f = 1; f < 4; ++f) {
        EXPECT_EQ(frames->Items(f)->Name(), "Frame" + std::to_string(f - 1));
        EXPECT_EQ(frames->Items(f)->TransformMode(), sftQuaternion);
    }
    const TQuaternion q = (*frames->Items(1)->Quaternion())[1];
    EXPECT_EQ(q.ImagPart, (TAffineVector{1, 2, 3}));
    EXPECT_EQ(q.RealPart, 4);
    EXPECT_EQ((*frames->Items(1)->Position())[1], (TAffineVector{1, 0.5f, -512}));
    EXPECT_EQ((*frames->Items(2)->Position())[0], (TAffineVector{1, 0.5f, -512}));
    EXPECT_EQ((*frames->Items(1)->Position())[0], (TAffineVector{0, 0, 0}));
}

// The file is accepted without an error, but a free form gets neither bones nor frames from it and
// keeps the mesh it had.
TEST(Gl2, AnAnimationLoadedIntoAFreeFormChangesNothing)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("glm", GLMFile({{"body", "", {1}}}, {{Triangle()}})), "(no error)");
    ASSERT_EQ(model.Add("gla", ChildFirst()), "(no error)");
    EXPECT_EQ(model.Meshes()->Count(), 1);
    EXPECT_EQ(model.FreeForm()->Skeleton()->RootBones()->Count(), 0);
    EXPECT_EQ(model.FreeForm()->Skeleton()->Frames()->Count(), 0);
}

TEST(Gl2, WrongIdentificationsAndVersionsRaiseTheirMessages)
{
    std::string glm = GLMFile({{"body", "", {1}}}, {{Triangle()}});
    std::string gla = ChildFirst();
    std::string glmVersion = glm;
    // The version is the 32-bit integer right after the four-byte tag.
    glmVersion.replace(4, 4, TBytes().Int32(7).Data());
    std::string glaVersion = gla;
    glaVersion.replace(4, 4, TBytes().Int32(5).Data());
    for (const auto& [ext, file, error] : {
             std::tuple{"glm", "2LGA" + glm.substr(4), "Unknown or incorrect identity tag: [2LGA]"},
             std::tuple{"glx", "IDP3" + glm.substr(4), "Unknown or incorrect identity tag: [IDP3]"},
             std::tuple{"gla", "2LGM" + gla.substr(4), "Unknown or incorrect identity tag: [2LGM]"},
             std::tuple{"glm", glmVersion, "Only GLM (MDXM) version 6 is supported. File is version 7."},
             std::tuple{"gla", glaVersion, "Only GLA (MDXA) version 6 is supported. File is version 5."},
             std::tuple{"glm", std::string("2L"), "Stream read error"},
         }) {
        // The last case has two bytes, too few for the tag, so it ends as a read error before any
        // tag can be judged.
        TActorFixture actor;
        EXPECT_EQ(actor.Load(ext, file), error);
        // The readers are also called directly, to check the class of the exception, which the
        // message alone doesn't show.
        try {
            // ext is a const char*, so it is made a string to compare the text and not the
            // pointers. The "glx" case goes to the GLM reader.
            if (std::string(ext) == "gla") {
                TFileGLA layer;
                layer.LoadFromStream(StreamOf(file).get());
            } else {
                TFileGLM layer;
                layer.LoadFromStream(StreamOf(file).get());
            }
        } catch (const EInvalidVectorFile&) {
            ADD_FAILURE() << "a plain exception is expected: " << error;
        } catch (const Exception&) {
        }
    }
}

// ---- Malformed files ----

TEST(Gl2, AnOrphanBoneRaisesInsteadOfWaitingForEverAndTheActorKeepsWhatItHad)
{
    // The read runs on its own thread so that an endless wait becomes a test failure.
    // launch::async is needed: a deferred task would not start until get(), and wait_for would
    // never report it ready.
    auto run = std::async(std::launch::async, [] {
        TActorFixture actor;
        EXPECT_EQ(actor.Load("gla", ChildFirst()), "(no error)");
        // Bone 3's parent is bone 4, whose parent is bone 3: neither ever comes (the actor's bones are 0 to 2).
        const std::string orphans =
            GLAFile({{"root", -1, {}}, {"x", 0, {}}, {"y", 0, {}}, {"lost", 4, {}}, {"cycle", 3, {}}}, {0, 0, 0, 0, 0},
                    {{0, 0, 0, 0, 0, 0, 0}}, 1);
        EXPECT_EQ(actor.Add("gla", orphans), "GLA: bone lost has no parent 4");
        // The root, x and y of the refused file could all be attached before the error, so these
        // counts show that none of them reached the actor. BoneCount is one more than the three
        // bones of ChildFirst, and the two frames are the base pose and its one frame.
        EXPECT_EQ(actor.Skeleton()->RootBones()->Count(), 1);
        EXPECT_EQ(actor.Skeleton()->RootBones()->BoneCount(), 4);
        EXPECT_EQ(actor.Skeleton()->Frames()->Count(), 2);
    });
    if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the orphan bone keeps the read busy";
        // Returning is no way out, because the destructor of a future from std::async blocks until
        // the task ends, and the run would hang here.
        std::abort();
    }
    // Passes on any exception that left the lambda, which would otherwise be lost with the future.
    run.get();
}

TEST(Gl2, IndicesPastTheirListsAndSpansOutsideTheFileOrSurfaceAreRefused)
{
    const TGLMEntryRecord body{"body", "", {1}};
    TGLMSurfaceRecord badTriangle = Triangle();
    // The surface has vertices 0 to 2, so 3 is the first index out of range.
    badTriangle.Triangles = {{0, 3, 1}};
    // Two weights, the second on reference 4, while the surface lists only references 0 to 3.
    TGLMSurfaceRecord badReference = Triangle(1u << 30 | 4u << 5, {10, 0, 0, 0});
    std::string pastSurface = GLMFile({body}, {{Triangle()}});
    // The level starts at 164 + 4 + 148 = 316, its one surface at 324 and ends at 512, the end of the file. The
    // surface's bone references claim one more than its end holds.
    pastSurface.replace(324 + 28, 4, TBytes().Int32(5).Data());
    // A level's end offset counts from the start of the level. The file's full size, 512, is thus
    // too far from 316, where only 196 bytes remain.
    std::string pastLevel = GLMFile({body}, {{Triangle()}});
    pastLevel.replace(316, 4, TBytes().Int32(static_cast<int32_t>(pastLevel.size())).Data());
    // The first surface begins 8 bytes into its level, so an end offset of 4 would close the level
    // before it.
    std::string shortLevel = GLMFile({body}, {{Triangle()}, {Triangle()}});
    shortLevel.replace(316, 4, TBytes().Int32(4).Data());
    // The surface's end offset is itself stored at bytes 36 to 39 of the surface, so an end of 39
    // would cut through that field.
    std::string surfaceEnd = GLMFile({body}, {{Triangle()}});
    surfaceEnd.replace(324 + 36, 4, TBytes().Int32(39).Data());
    // The surface count is at 152 in the header. It is checked against the bytes after the header,
    // 512 - 164 = 348, so a huge count is refused before it can size a list.
    std::string hugeSurfaces = GLMFile({body}, {{Triangle()}});
    hugeSurfaces.replace(152, 4, TBytes().Int32(INT32_MAX).Data());
    // The level count is at 144, but it is judged only where the levels begin: 512 - 316 = 196
    // bytes left.
    std::string negativeLevels = GLMFile({body}, {{Triangle()}});
    negativeLevels.replace(144, 4, TBytes().Int32(-1).Data());
    // Child numbers count from 1, so with one surface both 0 and 2 are out of range. A surface may
    // also belong to one entry only, hence the error when the second entry names surface 2 again.
    for (const auto& [file, error] : {
             std::pair{GLMFile({{"body", "", {0}}}, {{Triangle()}}), "GLM: hierarchy child 0 out of range (entry 0)"},
             std::pair{GLMFile({{"body", "", {2}}}, {{Triangle()}}), "GLM: hierarchy child 2 out of range (entry 0)"},
             std::pair{GLMFile({{"a", "", {2}}, {"b", "", {1, 2}}}, {{Triangle(), Triangle()}}),
                       "GLM: surface 2 is a child a second time (entry 1)"},
             std::pair{GLMFile({body}, {{badTriangle}}), "GLM: triangle vertex 3 out of range (surface 0)"},
             std::pair{GLMFile({body}, {{badReference}}), "GLM: bone reference 4 out of range (surface 0 vertex 0)"},
             std::pair{pastSurface, "GLM: 5 bone references at offset 172 out of its surface (surface 0)"},
             std::pair{pastLevel, "GLM: level end offset 512 out of range (level 0)"},
             std::pair{shortLevel, "GLM: level end offset 4 out of range (level 0)"},
             std::pair{surfaceEnd, "GLM: surface end offset 39 out of range (surface 0)"},
             std::pair{hugeSurfaces, "GLM: 2147483647 surfaces announced, 348 bytes left"},
             std::pair{negativeLevels, "GLM: -1 levels of detail announced, 196 bytes left"},
         }) {
        TActorFixture actor;
        // Each file is added to an actor that already has a mesh, so a reader that created mesh
        // objects before finishing its checks would leave more than "kept".
        ASSERT_EQ(actor.Load("glm", GLMFile({{"kept", "", {1}}}, {{Triangle()}})), "(no error)");
        EXPECT_EQ(actor.Add("glm", file), error);
        ASSERT_EQ(actor.Actor()->MeshObjects()->Count(), 1);
        EXPECT_EQ(actor.Mesh()->Name(), "kept");
    }

    const std::array<uint16_t, 7> entry{32726, 32726, 32726, 32726, 32768, 32768, 32768};
    // The pool has the single entry 0, and the one index in the list asks for entry 1.
    std::string pastPool = GLAFile({{"a", -1, {}}}, {1}, {entry}, 1);
    // Index entries take three bytes. The file has 659 bytes, so an index list at 659 - 8 = 651
    // would need 9 bytes and end one past the file.
    std::string framesPastFile = ChildFirst();
    framesPastFile.replace(80, 4, TBytes().Int32(static_cast<int32_t>(framesPastFile.size()) - 8).Data());
    // The end offset is at 96. 100 is where the header stops, ahead of the bones, the index list
    // and the pool.
    std::string endBeforePool = ChildFirst();
    endBeforePool.replace(96, 4, TBytes().Int32(100).Data());
    // The frame count is at 76. INT32_MAX frames of 3 bones make 6442450941 index entries, more
    // than 32 bits hold, so the product has to be formed in a wider type for the check to work.
    std::string hugeFrames = ChildFirst();
    hugeFrames.replace(76, 4, TBytes().Int32(INT32_MAX).Data());
    std::string negativeFrames = ChildFirst();
    negativeFrames.replace(76, 4, TBytes().Int32(-1).Data());
    // The bone count is at 84 and is checked against what follows the 100-byte header: 659 - 100 =
    // 559 bytes.
    std::string hugeBones = ChildFirst();
    hugeBones.replace(84, 4, TBytes().Int32(INT32_MAX).Data());
    // Bones count from 0, unlike GLM children, so parent 1 and child 1 are out of range for a
    // single bone, and -1 is the only negative parent accepted. With no bones the index list is
    // empty whatever the frame count, so 1000 frames need a check of their own.
    for (const auto& [file, error] : {
             std::pair{pastPool, "GLA: frame index entry 1 out of range (index 0)"},
             std::pair{GLAFile({{"a", 1, {}}}, {0}, {entry}, 1), "GLA: bone parent 1 out of range (bone 0)"},
             std::pair{GLAFile({{"a", -2, {}}}, {0}, {entry}, 1), "GLA: bone parent -2 out of range (bone 0)"},
             std::pair{GLAFile({{"a", -1, {1}}}, {0}, {entry}, 1), "GLA: bone child 1 out of range (bone 0)"},
             std::pair{framesPastFile, "GLA: 3 frame index entries at offset 651 out of the file (header 0)"},
             std::pair{endBeforePool, "GLA: end offset 100 out of range (header 0)"},
             std::pair{hugeFrames, "GLA: 6442450941 frame index entries at offset 636 out of the file (header 0)"},
             std::pair{negativeFrames, "GLA: frame count -1 out of range (header 0)"},
             std::pair{GLAFile({}, {}, {entry}, 1000), "GLA: 1000 frames at offset 100 out of the file (header 0)"},
             std::pair{hugeBones, "GLA: 2147483647 bones announced, 559 bytes left"},
         }) {
        TActorFixture actor;
        ASSERT_EQ(actor.Load("gla", ChildFirst()), "(no error)");
        EXPECT_EQ(actor.Add("gla", file), error);
        // Still the skeleton of ChildFirst: no bone or frame of the refused file was added.
        EXPECT_EQ(actor.Skeleton()->RootBones()->BoneCount(), 4);
        EXPECT_EQ(actor.Skeleton()->Frames()->Count(), 2);
    }
}

// Tries every length from 0 to one byte short of the whole file. A cut may show as a short read or
// as a failed range check, depending on where it falls, so both kinds of message are accepted.
TEST(Gl2, AFileCutAtAnyByteRaises)
{
    // Two levels and a vertex with two weights, so that cuts also fall in the second level, which
    // must raise although the mesh is built from the first.
    const std::string glm = GLMFile(
        {{"body", "", {1, 2}}}, {{Triangle(1u << 30 | 1u << 5, {3, 0, 0, 0}), Triangle()}, {Triangle(), Triangle()}});
    for (size_t cut = 0; cut < glm.size(); ++cut) {
        TActorFixture actor;
        const std::string error = actor.Load("glm", glm.substr(0, cut));
        // rfind with position 0 can match only at the start, so this tests for the prefix.
        EXPECT_TRUE(error == "Stream read error" || error.rfind("GLM: ", 0) == 0) << cut << ": " << error;
    }
    const std::string gla = ChildFirst();
    for (size_t cut = 0; cut < gla.size(); ++cut) {
        TActorFixture actor;
        const std::string error = actor.Load("gla", gla.substr(0, cut));
        EXPECT_TRUE(error == "Stream read error" || error.rfind("GLA: ", 0) == 0) << cut << ": " << error;
        // The actor starts empty, so any root bone here would come from a partly read file.
        EXPECT_EQ(actor.Skeleton()->RootBones()->Count(), 0);
    }
}

} // namespace
} // namespace vx
