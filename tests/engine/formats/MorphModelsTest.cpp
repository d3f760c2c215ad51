// The morph-model readers: frames into morph targets, frame names into an actor's animations, corners and texture
// coordinates as the files store them, and files whose counts, indices or offsets do not fit.
#include "engine/formats/FileMD2.h"
#include "engine/formats/GLFileMD2.h"

#include "FormatsTesting.h"
#include "engine/formats/support/MorphModelFixtures.h"

#include <climits>

namespace vx {
namespace {

using fixtures::Md2;
using fixtures::TMd2File;
using fixtures::TMd2Frame;

// A model file read into an actor with a material library.
class TActorFixture {
public:
    TActorFixture()
        : owner_(std::make_unique<TComponent>(nullptr)), actor_(new TGLActor(owner_.get())),
          materials_(new TGLMaterialLibrary(owner_.get()))
    {
        actor_->SetMaterialLibrary(materials_);
        actor_->SetIgnoreMissingTextures(true);
    }
    std::string Load(const std::string& ext, const std::string& data)
    {
        auto stream = fixtures::StreamOf(data);
        return ErrorOf([&] { actor_->LoadFromStream("model." + ext, stream.get()); });
    }
    TGLActor* Actor() const { return actor_; }
    TGLMaterialLibrary* Materials() const { return materials_; }

private:
    std::unique_ptr<TComponent> owner_;
    TGLActor* actor_;
    TGLMaterialLibrary* materials_;
};

TMd2Frame FlatFrame(const std::string& name, uint8_t z = 0)
{
    TMd2Frame frame;
    frame.Name = name;
    frame.Scale = {2, 3, 0.5f};
    frame.Translate = {1, -1, 4};
    frame.Vertices = {{0, 0, z}, {1, 0, z}, {0, 1, z}};
    return frame;
}

TMd2File OneTriangle(std::vector<std::string> frameNames)
{
    TMd2File file;
    file.TexCoords = {{0, 0}, {32, 8}, {64, 32}};
    file.Triangles = {{0, 1, 2, 0, 1, 2}};
    for (const std::string& name : frameNames)
        file.Frames.push_back(FlatFrame(name));
    return file;
}

TEST(Md2, AnimationNamesDropTheFrameNumber)
{
    const std::pair<const char*, const char*> cases[] = {{"stand01", "stand"},
                                                         {"run1", "run"},
                                                         {"attack8", "attack"},
                                                         {"pain101", "pain1"},
                                                         {" jump12 ", "jump"},
                                                         {"x", ""},
                                                         {"", ""},
                                                         {"  ", ""},
                                                         {"a9b", "a"},
                                                         {"death", "deat"}};
    for (const auto& [frame, animation] : cases)
        EXPECT_EQ(MD2AnimationName(frame), animation) << frame;
}

TEST(Md2, FrameNamesGiveAnActorItsMorphAnimations)
{
    std::vector<std::string> names;
    for (int i = 1; i <= 40; ++i)
        names.push_back((i < 10 ? "stand0" : "stand") + std::to_string(i));
    for (int i = 1; i <= 6; ++i)
        names.push_back("run" + std::to_string(i));
    names.push_back("STAND41"); // joins stand, which keeps its first frame
    names.push_back("pain101");
    TActorFixture model;
    ASSERT_EQ(model.Load("md2", Md2(OneTriangle(names))), "(no error)");
    TActorAnimations* animations = model.Actor()->Animations();
    ASSERT_EQ(animations->Count(), 3);
    const std::tuple<const char*, int, int> expected[] = {{"stand", 0, 39}, {"run", 40, 46}, {"pain1", 47, 47}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(animations->Items(i)->Name(), std::get<0>(expected[i]));
        EXPECT_EQ(animations->Items(i)->Reference(), aarMorph);
        EXPECT_EQ(animations->Items(i)->StartFrame(), std::get<1>(expected[i])) << i;
        EXPECT_EQ(animations->Items(i)->EndFrame(), std::get<2>(expected[i])) << i;
    }
    auto* mesh = static_cast<TMorphableMeshObject*>(model.Actor()->MeshObjects()->Items(0));
    EXPECT_EQ(mesh->MorphTargets()->Count(), 48);
    EXPECT_EQ(mesh->MorphTargets()->Items(47)->Name(), "Frame47");
}

TEST(Md2, TrianglesAreReversedWithTNegatedAndFramesBecomeTargets)
{
    TMd2File file = OneTriangle({"stand01", "stand02"});
    file.Frames[1] = FlatFrame("stand02", 8);
    TModelFixture model;
    ASSERT_EQ(model.Load("md2", Md2(file)), "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 1);
    auto* mesh = dynamic_cast<TMorphableMeshObject*>(model.Mesh());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Name(), "");
    EXPECT_EQ(mesh->Mode(), momFaceGroups);
    ASSERT_EQ(mesh->FaceGroups()->Count(), 1);
    auto* group = dynamic_cast<TFGIndexTexCoordList*>(mesh->FaceGroups()->Items(0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->MaterialName(), "");
    EXPECT_EQ(Ints(group->VertexIndices()), std::vector<int>({2, 1, 0}));
    // (s / 64, -(t / 32), 0) of the coordinates k2, k1, k0.
    EXPECT_EQ(Floats(group->TexCoords()), std::vector<float>({1, -1, 0, 0.5f, -0.25f, 0, 0, 0, 0}));

    ASSERT_EQ(mesh->MorphTargets()->Count(), 2);
    EXPECT_EQ(mesh->MorphTargets()->Items(0)->Name(), "Frame0");
    EXPECT_EQ(mesh->MorphTargets()->Items(1)->Name(), "Frame1");
    // byte x scale + translate, axes as stored.
    EXPECT_EQ(Floats(mesh->MorphTargets()->Items(1)->Vertices()), std::vector<float>({1, -1, 8, 3, -1, 8, 1, 2, 8}));
    // Shown: the first target.
    EXPECT_EQ(Floats(mesh->Vertices()), std::vector<float>({1, -1, 4, 3, -1, 4, 1, 2, 4}));
    // The stored corners 2, 1, 0 turn clockwise seen from +z: every normal of the flat frame points down.
    EXPECT_EQ(Floats(mesh->MorphTargets()->Items(0)->Normals()), std::vector<float>({0, 0, -1, 0, 0, -1, 0, 0, -1}));
}

TEST(Md2, AFreeFormGetsTargetsAndAFileWithoutFramesNone)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("md2", Md2(OneTriangle({"run1", "run2"}))), "(no error)");
    EXPECT_EQ(static_cast<TMorphableMeshObject*>(model.Mesh())->MorphTargets()->Count(), 2);

    TActorFixture empty;
    TMd2File file = OneTriangle({});
    file.VertexCount = 3;
    ASSERT_EQ(empty.Load("md2", Md2(file)), "(no error)");
    auto* mesh = static_cast<TMorphableMeshObject*>(empty.Actor()->MeshObjects()->Items(0));
    EXPECT_EQ(mesh->MorphTargets()->Count(), 0);
    EXPECT_EQ(mesh->Vertices()->Count(), 0);
    EXPECT_EQ(mesh->FaceGroups()->Items(0)->TriangleCount(), 1);
    EXPECT_EQ(empty.Actor()->Animations()->Count(), 0);
}

TEST(Md2, MalformedFilesRaiseAndLeaveNoMesh)
{
    struct TCase {
        std::string Name;
        std::string Data;
        std::string Error;
    };
    auto with = [](auto change) {
        TMd2File file = OneTriangle({"a1", "a2"});
        change(file);
        return Md2(file);
    };
    const std::string whole = Md2(OneTriangle({"a1", "a2"}));
    const int64_t afterHeader = static_cast<int64_t>(whole.size()) - 68;
    std::vector<TCase> cases = {
        {"frames 2^31 - 1", with([](TMd2File& f) { f.FrameCount = INT_MAX; }),
         "MD2: 2147483647 frames announced, " + std::to_string(afterHeader - 64 - 12 - 12) + " bytes left"},
        {"triangles 65535", with([](TMd2File& f) { f.TriangleCount = 65535; }),
         "MD2: 65535 triangles announced, " + std::to_string(afterHeader - 64 - 12) + " bytes left"},
        {"skins -1", with([](TMd2File& f) { f.SkinCount = -1; }),
         "MD2: -1 skins announced, " + std::to_string(afterHeader) + " bytes left"},
        {"frame size below its vertices", with([](TMd2File& f) { f.FrameSize = 51; }),
         "MD2: frame size 51 too small for 3 vertices"},
        {"vertex index = count", with([](TMd2File& f) { f.Triangles[0][1] = 3; }),
         "MD2: vertex index 3 out of range (triangle 1)"},
        {"negative vertex index", with([](TMd2File& f) { f.Triangles[0][2] = -1; }),
         "MD2: vertex index -1 out of range (triangle 1)"},
        {"texture coordinate index = count", with([](TMd2File& f) { f.Triangles[0][5] = 3; }),
         "MD2: texture coordinate index 3 out of range (triangle 1)"},
    };
    for (size_t cut : {size_t{0}, size_t{40}, size_t{67}, whole.size() - 1})
        cases.push_back({"cut at " + std::to_string(cut), whole.substr(0, cut), ""});
    for (const TCase& c : cases) {
        TModelFixture model;
        const std::string error = model.Load("md2", c.Data);
        if (c.Error.empty())
            EXPECT_TRUE(error.starts_with("MD2: ") || error == "Stream read error") << c.Name << ": " << error;
        else
            EXPECT_EQ(error, c.Error) << c.Name;
        EXPECT_EQ(model.Meshes()->Count(), 0) << c.Name;
    }
}

} // namespace
} // namespace vx
