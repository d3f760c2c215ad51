// The smd reader and writer: bones, frames with their padding, skinned triangles in face groups by material runs,
// animation files into a model, library materials, the messages of malformed files, the writer's exact lines in any
// locale, and round trips through the writer (of a reference file, and of an md5 model with its animation).
#include "engine/formats/GLFileSMD.h"

#include "FormatsTesting.h"
#include "engine/base/VectorGeometry.h"
#include "engine/formats/support/SkeletalModelFixtures.h"
#include "engine/scene/GLTexture.h"
#include "support/TempFolder.h"

#include <clocale>
#include <fstream>

namespace vx {
namespace {

using namespace fixtures;

// An actor with its own material library, set up for one test. Load, Add and Save go through the
// actor's stream methods and turn a raised error into text, so that a test can compare it; the
// accessors hand out the parts that the reader filled. The raw pointers are not deleted here: the
// objects are created under owner_.
class TSmdActor {
public:
    TSmdActor() : owner_(std::make_unique<TComponent>(nullptr)), actor_(new TGLActor(owner_.get()))
    {
        materials_ = new TGLMaterialLibrary(owner_.get());
        actor_->SetMaterialLibrary(materials_);
        // The picture names in the test files, such as skin.bmp, have no file behind them. Tests
        // about reading textures switch this off again.
        actor_->SetIgnoreMissingTextures(true);
    }
    // Answers the error's message, or "(no error)". The name is more than a label: the frames and
    // the animation are named after it, and its extension tells the format, as in the md5 test.
    std::string Load(const std::string& name, const std::string& data)
    {
        auto stream = StreamOf(data);
        return ErrorOf([&] { actor_->LoadFromStream(name, stream.get()); });
    }
    // Adds to the model that Load gave. An smd animation on an actor without a skinned mesh
    // answers an error message.
    std::string Add(const std::string& name, const std::string& data)
    {
        auto stream = StreamOf(data);
        return ErrorOf([&] { actor_->AddDataFromStream(name, stream.get()); });
    }
    // Checks for errors itself, so callers get just the bytes. After a failure the test goes on
    // with whatever was written up to then.
    std::string Save(const std::string& name = "out.smd")
    {
        TMemoryStream stream;
        const std::string error = ErrorOf([&] { actor_->SaveToStream(name, &stream); });
        EXPECT_EQ(error, "(no error)");
        return BytesOf(stream);
    }
    TGLActor* Actor() const { return actor_; }
    TGLMaterialLibrary* Materials() const { return materials_; }
    TSkeleton* Skeleton() const { return actor_->Skeleton(); }
    TSkeletonFrame* Frame(int index) const { return Skeleton()->Frames()->Items(index); }
    // The first mesh object, which must exist. Null if it is not a skinned one, so tests that
    // depend on the type assert it first.
    TSkeletonMeshObject* Mesh() const { return dynamic_cast<TSkeletonMeshObject*>(actor_->MeshObjects()->Items(0)); }
    // Goes through Mesh(), so it needs a loaded skinned mesh and an index within its face groups.
    // Null if the group is of another type.
    TFGVertexNormalTexIndexList* Group(int index) const
    {
        return dynamic_cast<TFGVertexNormalTexIndexList*>(Mesh()->FaceGroups()->Items(index));
    }

private:
    // Members are initialised in the order of their declaration and actor_ is built from
    // owner_.get(), so owner_ must stay in front of it.
    std::unique_ptr<TComponent> owner_;
    TGLActor* actor_;
    TGLMaterialLibrary* materials_;
};

std::string Text(const std::vector<std::string>& lines)
{
    TLines text;
    for (const std::string& line : lines)
        text << line;
    return text.Text();
}

const std::vector<std::string> cNodes = {
    "version 1", "nodes", "  0 \"root\" -1", "  1 \"spine\" 0", "  2 \"head\" 1", "  3 \"tail\" 0", "end"};

// Takes the first list by value, so the shared constants stay as they are when a test appends to
// them.
std::vector<std::string> With(std::vector<std::string> lines, const std::vector<std::string>& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// A corner line holds a bone, a position, a normal and a texture coordinate, then possibly a link
// count with pairs of bone and weight. "0 0 1 0 0 0 1 0 1 2 1 0.25 3 0.75" is bone 0 at (0, 1, 0)
// with two links: bone 1 by 0.25 and bone 3 by 0.75. The initialiser reads cNodes, so this
// constant must stay below it.
const std::vector<std::string> cReference = With(cNodes, {"skeleton",
                                                          "time 0",
                                                          "  0 1 2 3 0.1 0.2 0.3",
                                                          "  2 0 0 1 0 0 0",
                                                          "end",
                                                          "triangles",
                                                          "skin.bmp",
                                                          "0 0 0 0 0 0 1 0 0",
                                                          "1 1 0 0 0 0 1 1 0",
                                                          "0 0 1 0 0 0 1 0 1 2 1 0.25 3 0.75",
                                                          "skin.bmp",
                                                          "0 0 0 0 0 0 1 0 0",
                                                          "0 0 1 0 0 0 1 0 1",
                                                          "0 0 1 0 0 0 1 0 1 2 1 0.25 3 0.75",
                                                          "NULL.bmp",
                                                          "2 1 1 0 0 0 1 1 1",
                                                          "0 0 0 0 0 0 1 0 0",
                                                          "1 1 0 0 0 0 1 1 0",
                                                          "skin.bmp",
                                                          "0 0 0 0 0 0 1 0 0",
                                                          "0 0 0 0 0 0 1 0 0",
                                                          "0 0 0 0 0 0 1 0 0",
                                                          "end"});

TEST(Smd, AReferenceFileGivesBonesPaddedFramesAndSkinnedTrianglesGroupedByMaterialRuns)
{
    TSmdActor model;
    ASSERT_EQ(model.Load("model.smd", Text(cReference)), "(no error)");
    TSkeletonRootBoneList* roots = model.Skeleton()->RootBones();
    ASSERT_EQ(roots->Count(), 1);
    // One more than the four nodes. The bone numbers still run from 0 to 3.
    EXPECT_EQ(roots->BoneCount(), 5);
    EXPECT_EQ(roots->BoneByName("head")->Owner(), roots->BoneByName("spine"));
    EXPECT_EQ(roots->BoneByName("tail")->Owner(), roots->Items(0));
    EXPECT_EQ(roots->BoneByID(3)->Name(), "tail");

    // Bones 0 and 2 listed: 1 and 3 are null.
    ASSERT_EQ(model.Skeleton()->Frames()->Count(), 1);
    TSkeletonFrame* frame = model.Frame(0);
    EXPECT_EQ(frame->Name(), "model.smd time 0");
    EXPECT_EQ(frame->TransformMode(), sftRotation);
    // Three values for each of the four bones, at three times the bone number: bone 2 has its
    // position (0, 0, 1) at index 6.
    EXPECT_EQ(Floats(frame->Position()), std::vector<float>({1, 2, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Floats(frame->Rotation()), std::vector<float>({0.1f, 0.2f, 0.3f, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    TActorAnimations* animations = model.Actor()->Animations();
    ASSERT_EQ(animations->Count(), 1);
    EXPECT_EQ(animations->Items(0)->Name(), "model");
    EXPECT_EQ(animations->Items(0)->Reference(), aarSkeleton);

    TSkeletonMeshObject* mesh = model.Mesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Mode(), momFaceGroups);
    // The twelve corners share five vertices. Corners merge only if their bones agree too: the two
    // at (0, 1, 0) stay apart, as vertices 2 and 3, since one has the two links and the other has
    // bone 0 alone.
    EXPECT_EQ(Floats(mesh->Vertices()), std::vector<float>({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(mesh->Normals()->Count(), 5);
    // Texture coordinates are shared on their own terms: four are enough for the five vertices,
    // with a third component of 0. Vertices 2 and 3 both use (0, 1), which is why the index lists
    // below differ from the corner lists.
    EXPECT_EQ(Floats(mesh->TexCoords()), std::vector<float>({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    // The weighted corner keeps both links; the others hold their bone alone.
    ASSERT_EQ(mesh->BonesPerVertex(), 2);
    const std::vector<std::vector<std::pair<int, float>>> slots = {
        {{0, 1}, {0, 0}}, {{1, 1}, {0, 0}}, {{1, 0.25f}, {3, 0.75f}}, {{0, 1}, {0, 0}}, {{2, 1}, {0, 0}}};
    ASSERT_EQ(mesh->VerticeBoneWeightCount(), 5);
    for (int v = 0; v < 5; ++v)
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(mesh->VerticesBonesWeights()[v][j].BoneID, slots[v][j].first) << v << "," << j;
            EXPECT_EQ(mesh->VerticesBonesWeights()[v][j].Weight, slots[v][j].second) << v << "," << j;
        }
    EXPECT_EQ(mesh->BoneMatrixInvertedMeshCount(), 2);

    // Equal names in a row share a group; the same name after another starts a new one.
    ASSERT_EQ(mesh->FaceGroups()->Count(), 3);
    const std::vector<std::string> names = {"skin.bmp", "NULL.bmp", "skin.bmp"};
    // In the first group the second triangle reuses vertices 0 and 2 and brings in 3, which gives
    // 0, 3, 2. The last triangle has three equal corners and is kept as 0, 0, 0.
    const std::vector<std::vector<int>> corners = {{0, 1, 2, 0, 3, 2}, {4, 0, 1}, {0, 0, 0}};
    const std::vector<std::vector<int>> texCoords = {{0, 1, 2, 0, 2, 2}, {3, 0, 1}, {0, 0, 0}};
    for (int g = 0; g < 3; ++g) {
        TFGVertexNormalTexIndexList* group = model.Group(g);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->MaterialName(), names[static_cast<size_t>(g)]);
        EXPECT_EQ(group->Mode(), fgmmTriangles);
        EXPECT_EQ(Ints(group->VertexIndices()), corners[static_cast<size_t>(g)]);
        EXPECT_EQ(Ints(group->NormalIndices()), corners[static_cast<size_t>(g)]);
        EXPECT_EQ(Ints(group->TexCoordIndices()), texCoords[static_cast<size_t>(g)]);
    }
    // One library material per name, whatever the runs.
    EXPECT_EQ(model.Materials()->Materials()->Count(), 2);
}

TEST(Smd, AnAnimationFileAddsNamedFramesAndOneAnimationOverExactlyThem)
{
    TSmdActor model;
    ASSERT_EQ(model.Load("model.smd", Text(cReference)), "(no error)");
    // Without a triangles block the file counts as an animation. Each frame lists some of the
    // bones, so the padding is tested here too.
    const std::string walk = Text(
        With(cNodes, {"skeleton", "time 0", "  1 0 0 0 0 0 0", "time 1", "  0 4 5 6 0 0 1", "  3 0 0 0 0 1 0", "end"}));
    ASSERT_EQ(model.Add("walk.smd", walk), "(no error)");
    ASSERT_EQ(model.Skeleton()->Frames()->Count(), 3);
    EXPECT_EQ(model.Frame(1)->Name(), "walk.smd time 0");
    EXPECT_EQ(model.Frame(2)->Name(), "walk.smd time 1");
    // Frame 0 came with the model, so "time 1" of this file is frame 2. Bone 0 gives the position,
    // and bone 3 has its rotation at index 9.
    EXPECT_EQ(Floats(model.Frame(2)->Position()), std::vector<float>({4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Floats(model.Frame(2)->Rotation()), std::vector<float>({0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    // The bones stay the model's; the mesh is not touched.
    EXPECT_EQ(model.Skeleton()->RootBones()->BoneCount(), 5);
    EXPECT_EQ(model.Actor()->MeshObjects()->Count(), 1);
    TActorAnimations* animations = model.Actor()->Animations();
    ASSERT_EQ(animations->Count(), 2);
    EXPECT_EQ(animations->Items(1)->Name(), "walk");
    // Both ends are frame indices in the whole skeleton and both are included: 1 to 2 for the two
    // added frames, without the model's frame 0.
    EXPECT_EQ(animations->Items(1)->StartFrame(), 1);
    EXPECT_EQ(animations->Items(1)->EndFrame(), 2);
}

// The animation's name ends at the first "." of the file-name part; a folder with a dot keeps its name whole.
TEST(Smd, AnAnimationIsNamedAfterItsFileNameUpToItsFirstDot)
{
    const std::string walk = Text(With(cNodes, {"skeleton", "time 0", "  1 0 0 0 0 0 0", "end"}));
    // Looking for the first dot in the whole path would cut "anims/v1.2/walk.smd" to "anims/v1".
    // The third case shows that a backslash separates folders as well, and that the first dot of
    // "run.fast.smd" counts, not the last.
    const std::pair<const char*, const char*> cases[] = {
        {"walk.smd", "walk"},
        {"anims/v1.2/walk.smd", "anims/v1.2/walk"},
        {"anims\\v1.2\\run.fast.smd", "anims\\v1.2\\run"},
        {"anims/walk.smd", "anims/walk"},
    };
    for (const auto& [resource, name] : cases) {
        // A new model on each pass, so the added animation is again the second one.
        TSmdActor model;
        ASSERT_EQ(model.Load("model.smd", Text(cReference)), "(no error)");
        ASSERT_EQ(model.Add(resource, walk), "(no error)") << resource;
        TActorAnimations* animations = model.Actor()->Animations();
        ASSERT_EQ(animations->Count(), 2) << resource;
        EXPECT_EQ(animations->Items(1)->Name(), name) << resource;
    }
}

TEST(Smd, MaterialsComeFromTheLibraryAndNullBmpHasNoTextureFile)
{
    // A picture that cannot be read, named by the material.
    TTempFolder folder("smd_materials");
    const std::string bad = (folder.Path() / "bad.bmp").string();
    {
        // The inner block closes the stream, so the text is on disk before a load reads the file.
        std::ofstream file(bad, std::ios::binary);
        file << "not a picture";
    }
    // The smallest file that still makes a mesh: an empty frame and one triangle, whose material
    // is the part that varies.
    auto file = [](const std::string& material) {
        return Text(With(cNodes, {"skeleton", "time 0", "end", "triangles", material, "0 0 0 0 0 0 1 0 0",
                                  "0 1 0 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0", "end"}));
    };
    TSmdActor strict;
    strict.Actor()->SetIgnoreMissingTextures(false);
    // "null.bmp" is matched without regard to case, while the library material keeps the spelling
    // of the file. The texture is enabled but no picture is looked for, so the strict setting
    // raises nothing.
    ASSERT_EQ(strict.Load("null.smd", file("null.BMP")), "(no error)");
    ASSERT_EQ(strict.Materials()->Materials()->Count(), 1);
    TGLLibMaterial* material = strict.Materials()->Materials()->GetLibMaterialByName("null.BMP");
    ASSERT_NE(material, nullptr);
    EXPECT_FALSE(material->Material()->Texture()->Disabled());
    EXPECT_EQ(material->Material()->Texture()->GetImageClassName(), "TGLPersistentImage");

    // The picture of any other name is read: a file that is no picture fails the load, a missing one leaves the
    // texture without an image.
    EXPECT_EQ(strict.Load("bad.smd", file(bad)), "Windows Bitmap Image image is not valid");
    // The mesh of the successful load before is gone as well: a failed load leaves the actor
    // without meshes.
    EXPECT_EQ(strict.Actor()->MeshObjects()->Count(), 0);
    TSmdActor missing;
    missing.Actor()->SetIgnoreMissingTextures(false);
    ASSERT_EQ(missing.Load("missing.smd", file((folder.Path() / "none.bmp").string())), "(no error)");
    ASSERT_EQ(missing.Materials()->Materials()->Count(), 1);
    EXPECT_FALSE(missing.Materials()->Materials()->Items(0)->Material()->Texture()->Disabled());
    // A library that holds the name already keeps its material and reads nothing.
    TSmdActor holding;
    // This material has the name of the unreadable picture. The load that failed above now
    // succeeds, which shows that the picture was not opened.
    holding.Materials()->Materials()->Add()->SetName(bad);
    holding.Actor()->SetIgnoreMissingTextures(false);
    EXPECT_EQ(holding.Load("bad.smd", file(bad)), "(no error)");
    EXPECT_EQ(holding.Materials()->Materials()->Count(), 1);
}

TEST(Smd, MalformedFilesRaiseTheirMessages)
{
    // Error is the start of the expected message, so a row may leave out the part that follows,
    // such as the text after the "(".
    struct TCase {
        std::string Name;
        std::vector<std::string> Lines;
        std::string Error;
    };
    // Ten megabytes in one item. In the node line that uses it the quote never closes and no
    // parent follows, so two items are found where three are needed.
    const std::string wide(10 << 20, 'a');
    // One corner line with 2621440 links. All the pairs are really there, so the count fits the
    // line and it is the comparison with the four bones that must refuse it.
    std::string fat = "0 0 0 0 0 0 1 0 0 2621440";
    for (int i = 0; i < 2621440; ++i)
        fat += " 0 1";
    const std::vector<TCase> cases = {
        {"version", {"version 2", "nodes", "end"}, "SMD version 1 required"},
        {"nodes", {"version 1", "node", "end"}, "nodes not found"},
        {"skeleton", With(cNodes, {"skeletons", "end", "triangles", "end"}), "skeleton not found"},
        {"time", With(cNodes, {"skeleton", "tim 0", "end", "triangles", "end"}), "time not found, got: tim 0"},
        {"empty line in a frame", With(cNodes, {"skeleton", "time 0", "", "end", "triangles", "end"}),
         "time not found, got: "},
        {"bone = count", With(cNodes, {"skeleton", "time 0", "  4 0 0 0 0 0 0", "end", "triangles", "end"}),
         "Invalid number of bones in frame 1 ("},
        {"huge bone", With(cNodes, {"skeleton", "time 0", "2147483647 0 0 0 0 0 0", "end", "triangles", "end"}),
         "Invalid number of bones in frame 1 ("},
        {"bone repeated",
         With(cNodes, {"skeleton", "time 0", "  3 0 0 0 0 0 0", "  3 0 0 0 0 0 0", "end", "triangles", "end"}),
         "Invalid number of bones in frame 1 ("},
        {"negative entry", With(cNodes, {"skeleton", "time 0", " -1 0 0 0 0 0 0", "end", "triangles", "end"}),
         "SMD: bone number -1 below 0 (line 10)"},
        {"negative node",
         {"version 1", "nodes", "-1 \"a\" -1", "end", "skeleton", "end", "triangles", "end"},
         "SMD: bone number -1 below 0 (line 3)"},
        {"parent later",
         {"version 1", "nodes", "0 \"a\" 1", "1 \"b\" -1", "end", "skeleton", "end", "triangles", "end"},
         "SMD: the parent 1 of bone 0 names no bone before it (line 3)"},
        {"short node",
         {"version 1", "nodes", "0 \"" + wide, "end", "skeleton", "end", "triangles", "end"},
         "SMD: a node needs 3 items (line 3)"},
        {"frames without end", With(cNodes, {"skeleton", "time 0", "triangles"}), "time not found, got: triangles"},
        {"triangles without end", With(cNodes, {"skeleton", "end", "triangles", "skin.bmp", "0 0 0 0 0 0 1 0 0"}),
         "SMD: unexpected end of file"},
        {"corner without bone",
         With(cNodes, {"skeleton", "end", "triangles", "null.bmp", "0 0 0 0 0 0 1 0 0", "9 0 0 0 0 0 1 0 0",
                       "0 0 0 0 0 0 1 0 0", "end"}),
         "SMD: a corner names bone 9, which does not exist (line 13)"},
        {"link without bone",
         With(cNodes, {"skeleton", "end", "triangles", "null.bmp", "0 0 0 0 0 0 1 0 0 1 4 1", "end"}),
         "SMD: a corner names bone 4, which does not exist (line 12)"},
        {"link count beyond the line",
         With(cNodes, {"skeleton", "end", "triangles", "null.bmp", "0 0 0 0 0 0 1 0 0 3 1 0.5 2 0.5", "end"}),
         "SMD: link count 3 beyond the line's 14 items (line 12)"},
        {"links beyond the bones",
         With(cNodes, {"skeleton", "end", "triangles", "null.bmp", "0 0 0 0 0 0 1 0 0 5 0 1 0 1 0 1 0 1 0 1", "end"}),
         "SMD: link count 5 for 4 bones (line 12)"},
        {"wide corner", With(cNodes, {"skeleton", "end", "triangles", "null.bmp", fat, "end"}),
         "SMD: link count 2621440 for 4 bones (line 12)"},
        {"short corner", With(cNodes, {"skeleton", "end", "triangles", "null.bmp", "0 0 0 0", "end"}),
         "SMD: a corner needs 9 items (line 12)"},
        {"bone x", With(cNodes, {"skeleton", "time 0", "  x 0 0 0 0 0 0", "end", "triangles", "end"}),
         "'x' is not a valid integer value"},
    };
    for (const TCase& c : cases) {
        TSmdActor model;
        EXPECT_THAT(model.Load("model.smd", Text(c.Lines)), testing::StartsWith(c.Error)) << c.Name;
        // A file can fail after its nodes or some triangles were read. The actor must then have
        // neither meshes nor bones.
        EXPECT_EQ(model.Actor()->MeshObjects()->Count(), 0) << c.Name;
        EXPECT_EQ(model.Skeleton()->RootBones()->Count(), 0) << c.Name;
    }

    // Animation files need a skinned model first, and fail without changing it.
    const std::string walk = Text(With(cNodes, {"skeleton", "time 0", "end"}));
    TSmdActor empty;
    EXPECT_EQ(empty.Add("walk.smd", walk), "SMD is an animation, load model SMD first.");
    // Here a mesh exists but it is a plain TMeshObject. An animation needs a skinned one, so the
    // message is the same as for an empty actor.
    TModelFixture plain;
    TMeshObject::CreateOwned(plain.Meshes());
    EXPECT_EQ(plain.Add("smd", walk), "SMD is an animation, load model SMD first.");
    TSmdActor model;
    ASSERT_EQ(model.Load("model.smd", Text(cReference)), "(no error)");
    // The message counts the frames of the skeleton: one from the model, then "time 0" and "time
    // 1" of this file, so the bad one is frame 3.
    EXPECT_THAT(model.Add("walk.smd", Text(With(cNodes, {"skeleton", "time 0", "time 1", "  7 0 0 0 0 0 0", "end"}))),
                testing::StartsWith("Invalid number of bones in frame 3 ("));
    // The good "time 0" was read before the error and must be taken away again, which leaves the
    // model's single frame.
    EXPECT_EQ(model.Skeleton()->Frames()->Count(), 1);
    EXPECT_EQ(model.Actor()->Animations()->Count(), 1);
    // The model's bones stand: the nodes are skipped up to an end that must come.
    EXPECT_EQ(model.Add("walk.smd", Text({"version 1", "nodes", "  0 \"root\" -1"})), "SMD: unexpected end of file");
    EXPECT_EQ(model.Skeleton()->Frames()->Count(), 1);
}

TEST(Smd, BlankLinesBeforeTheNodesAreSkippedAndErrorsAreTheReadersOwn)
{
    // The same reference file with blank lines (one of blanks alone) between the version and the nodes.
    std::vector<std::string> spaced = cReference;
    // Inserted after the first line, since the version has to stay at the top.
    spaced.insert(spaced.begin() + 1, {"", "   "});
    TSmdActor plain, blank;
    ASSERT_EQ(plain.Load("model.smd", Text(cReference)), "(no error)");
    ASSERT_EQ(blank.Load("model.smd", Text(spaced)), "(no error)");
    EXPECT_EQ(blank.Skeleton()->RootBones()->BoneCount(), plain.Skeleton()->RootBones()->BoneCount());
    EXPECT_EQ(Floats(blank.Mesh()->Vertices()), Floats(plain.Mesh()->Vertices()));
    EXPECT_EQ(blank.Mesh()->FaceGroups()->Count(), plain.Mesh()->FaceGroups()->Count());

    // Each structural failure is an invalid model file, with the format's message.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"version 2", "nodes", "end"}, "SMD version 1 required"},
        {{"version 1", "", "node", "end"}, "nodes not found"},
        {{"version 1", "", " "}, "nodes not found"},
        {With(cNodes, {"skeletons", "end", "triangles", "end"}), "skeleton not found"},
        {With(cNodes, {"skeleton", "tim 0", "end", "triangles", "end"}), "time not found, got: tim 0"},
        {With(cNodes, {"skeleton", "time 0", "end"}), "SMD is an animation, load model SMD first."},
    };
    for (const auto& [lines, message] : cases) {
        TSmdActor model;
        // The reader is used directly here, so the type of the exception can be checked along with
        // its whole message.
        TGLSMDVectorFile file(model.Actor());
        auto stream = StreamOf(Text(lines));
        try {
            file.LoadFromStream(stream.get());
            // Without this a file that loads would pass unnoticed. An exception of another type is
            // not caught below and fails the test too.
            ADD_FAILURE() << message << ": no error";
        } catch (const EInvalidVectorFile& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
}

TEST(Smd, TheWriterGivesTheNodesFramesAndCornersInItsFixedFormatWhateverTheLocale)
{
    TSmdActor bones;
    // A skeleton built by hand, without frames or meshes: the writer then ends after the nodes.
    // The root's number is not set and comes out as 0.
    TSkeletonBone* root = TSkeletonBone::CreateOwned(bones.Skeleton()->RootBones());
    root->SetName("root");
    TSkeletonBone* spine = TSkeletonBone::CreateOwned(root);
    spine->SetName("spine");
    spine->SetBoneID(1);
    TSkeletonBone* head = TSkeletonBone::CreateOwned(spine);
    head->SetName("head");
    head->SetBoneID(2);
    // The bone number fills three columns and the parent four, so "-1" follows two blanks and "0"
    // three. Lines end in CR LF.
    EXPECT_EQ(bones.Save(),
              "version 1\r\nnodes\r\n  0 \"root\"  -1\r\n  1 \"spine\"   0\r\n  2 \"head\"   1\r\nend\r\n");

    TSmdActor model;
    ASSERT_EQ(model.Load("model.smd", Text(cReference)), "(no error)");
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the string that setlocale answers may be overwritten by the next
    // call.
    const std::string saved = previous != nullptr ? previous : "C";
    // German writes a comma as its decimal separator, so a writer that followed the locale would
    // give "1,000000". Without the locale the test could not show this, so a missing one counts as
    // a failure below.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const std::string text = model.Save();
    // Put back before the checks, so that neither they nor later tests run under the German
    // locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(comma) << "the de_DE.UTF-8 locale is missing (scripts/setup makes it)";
    EXPECT_EQ(text.find(','), std::string::npos);
    // Frames are written with six decimals and corners with four. Bones 1 and 3 appear with their
    // padded zeros, as a written frame lists all the bones. The weighted corner keeps just its
    // first link: it comes out under bone 1, without weights.
    const std::string expected =
        "version 1\r\nnodes\r\n  0 \"root\"  -1\r\n  1 \"spine\"   0\r\n  2 \"head\"   1\r\n  3 \"tail\"   0\r\n"
        "end\r\nskeleton\r\ntime 0\r\n"
        "  0 1.000000 2.000000 3.000000 0.100000 0.200000 0.300000\r\n"
        "  1 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\r\n"
        "  2 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000\r\n"
        "  3 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\r\n"
        "end\r\ntriangles\r\nskin.bmp\r\n"
        "  0 0.0000 0.0000 0.0000 0.0000 0.0000 1.0000 0.0000 0.0000\r\n"
        "  1 1.0000 0.0000 0.0000 0.0000 0.0000 1.0000 1.0000 0.0000\r\n"
        "  1 0.0000 1.0000 0.0000 0.0000 0.0000 1.0000 0.0000 1.0000\r\n";
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_NE(text.find("NULL.bmp\r\n  2 1.0000 1.0000 0.0000 0.0000 0.0000 1.0000 1.0000 1.0000\r\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("  0 0.0000 0.0000 0.0000 0.0000 0.0000 1.0000 0.0000 0.0000\r\nend\r\n"));
}

TEST(Smd, AWrittenReferenceReadsBackTheSame)
{
    TSmdActor original;
    ASSERT_EQ(original.Load("grid.smd", SmdGrid(4, 3)), "(no error)");
    TSmdActor copy;
    ASSERT_EQ(copy.Load("copy.smd", original.Save()), "(no error)");

    TSkeletonRootBoneList* a = original.Skeleton()->RootBones();
    TSkeletonRootBoneList* b = copy.Skeleton()->RootBones();
    ASSERT_EQ(b->BoneCount(), a->BoneCount());
    // The names and the numbers of children are compared by bone number, which checks the tree and
    // not just its size.
    for (int id = 0; id < 3; ++id) {
        EXPECT_EQ(b->BoneByID(id)->Name(), a->BoneByID(id)->Name());
        EXPECT_EQ(b->BoneByID(id)->Count(), a->BoneByID(id)->Count());
    }
    ASSERT_EQ(copy.Skeleton()->Frames()->Count(), 1);
    const std::vector<float> positions = Floats(original.Frame(0)->Position());
    const std::vector<float> rotations = Floats(original.Frame(0)->Rotation());
    const std::vector<float> positionsBack = Floats(copy.Frame(0)->Position());
    const std::vector<float> rotationsBack = Floats(copy.Frame(0)->Rotation());
    ASSERT_EQ(positionsBack.size(), positions.size());
    // The loop below uses one index for positions and rotations, so both sizes are asserted before
    // it.
    ASSERT_EQ(rotationsBack.size(), rotations.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        // Frames are written with six decimals, so a value may come back off by its rounding.
        EXPECT_NEAR(positionsBack[i], positions[i], 1e-6f);
        EXPECT_NEAR(rotationsBack[i], rotations[i], 1e-6f);
    }

    TSkeletonMeshObject* m = original.Mesh();
    TSkeletonMeshObject* n = copy.Mesh();
    // Exact equality holds because the grid's values survive four decimals. Finer coordinates in
    // the fixture would need a tolerance here.
    EXPECT_EQ(Floats(n->Vertices()), Floats(m->Vertices()));
    EXPECT_EQ(Floats(n->Normals()), Floats(m->Normals()));
    EXPECT_EQ(Floats(n->TexCoords()), Floats(m->TexCoords()));
    ASSERT_EQ(n->VerticeBoneWeightCount(), m->VerticeBoneWeightCount());
    ASSERT_EQ(n->BonesPerVertex(), m->BonesPerVertex());
    for (int v = 0; v < m->VerticeBoneWeightCount(); ++v) {
        // The first slot is enough, since a corner is written with one bone.
        EXPECT_EQ(n->VerticesBonesWeights()[v][0].BoneID, m->VerticesBonesWeights()[v][0].BoneID);
        EXPECT_EQ(n->VerticesBonesWeights()[v][0].Weight, m->VerticesBonesWeights()[v][0].Weight);
    }
    // A fixed number first: two meshes without any groups would also agree with each other.
    ASSERT_EQ(n->FaceGroups()->Count(), 4);
    ASSERT_EQ(n->FaceGroups()->Count(), m->FaceGroups()->Count());
    for (int g = 0; g < m->FaceGroups()->Count(); ++g) {
        EXPECT_EQ(copy.Group(g)->MaterialName(), original.Group(g)->MaterialName());
        EXPECT_EQ(Ints(copy.Group(g)->VertexIndices()), Ints(original.Group(g)->VertexIndices()));
        EXPECT_EQ(Ints(copy.Group(g)->TexCoordIndices()), Ints(original.Group(g)->TexCoordIndices()));
    }
}

TEST(Smd, AnMd5ModelWithItsAnimationWrittenAndReadBackPosesTheBonesAlike)
{
    TSmdActor md5;
    ASSERT_EQ(md5.Load("model.md5mesh", Md5MeshGrid(2, 5)), "(no error)");
    ASSERT_EQ(md5.Add("walk.md5anim", Md5AnimChain(5, 4)), "(no error)");
    TSmdActor smd;
    // Save passes an smd name, so the md5 model is written in the other format. All its frames go
    // into this one file, which is why no animation is added to the copy.
    ASSERT_EQ(smd.Load("copy.smd", md5.Save()), "(no error)");
    ASSERT_EQ(smd.Skeleton()->Frames()->Count(), 5);
    for (int f = 0; f < 5; ++f) {
        for (TSmdActor* actor : {&md5, &smd}) {
            // The order matters: the frame is chosen first, then the global matrices are computed
            // from it. GlobalMatrix would otherwise still hold an earlier pose.
            actor->Skeleton()->SetCurrentFrame(actor->Frame(f));
            actor->Skeleton()->RootBones()->PrepareGlobalMatrices();
        }
        for (int id = 0; id < 5; ++id) {
            // The resulting poses are compared and not the stored values. The tolerance is wider
            // than for a single written number, because a bone's rounding is carried on to its
            // children through their global matrices.
            const TMatrix& a = md5.Skeleton()->RootBones()->BoneByID(id)->GlobalMatrix();
            const TMatrix& b = smd.Skeleton()->RootBones()->BoneByID(id)->GlobalMatrix();
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(b[r][c], a[r][c], 1e-4f)
                        << "frame " << f << " bone " << id << " [" << r << "][" << c << "]";
        }
    }
    // Every vertex was written with its first bone.
    EXPECT_EQ(smd.Mesh()->VerticeBoneWeightCount(), md5.Mesh()->Vertices()->Count());
}

} // namespace
} // namespace vx
