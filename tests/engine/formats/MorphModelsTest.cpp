// The morph-model readers: frames into morph targets, frame names into an actor's animations, corners and texture
// coordinates as the files store them, and files whose counts, indices or offsets do not fit.
#include "engine/formats/FileMD2.h"
#include "engine/formats/GLFileMD2.h"
#include "engine/formats/GLFileMD3.h"
#include "engine/formats/GLFileMDC.h"
#include "engine/scene/GLTexture.h"

#include "FormatsTesting.h"
#include "engine/formats/support/MorphModelFixtures.h"

#include <climits>

namespace vx {
namespace {

using fixtures::Md2;
using fixtures::Md3;
using fixtures::Mdc;
using fixtures::TMd2File;
using fixtures::TMd2Frame;
using fixtures::TMd3File;
using fixtures::TMd3Surface;
using fixtures::TMdcFile;
using fixtures::TMdcSurface;

// A model file read into an actor with a material library.
class TActorFixture {
public:
    // The initialisers run in the order in which the members are declared, so owner_ exists before
    // the actor and the library are created with it as their owner.
    TActorFixture()
        : owner_(std::make_unique<TComponent>(nullptr)), actor_(new TGLActor(owner_.get())),
          materials_(new TGLMaterialLibrary(owner_.get()))
    {
        actor_->SetMaterialLibrary(materials_);
        // A model may name textures that the tests do not supply; a missing image must not become
        // the error that a test sees.
        actor_->SetIgnoreMissingTextures(true);
    }
    // Reads the bytes as a file called "model." plus the extension, which is what selects the
    // reader. Returns the text of the error raised, or "(no error)", so callers can compare
    // success and failure in the same way.
    std::string Load(const std::string& ext, const std::string& data)
    {
        auto stream = fixtures::StreamOf(data);
        return ErrorOf([&] { actor_->LoadFromStream("model." + ext, stream.get()); });
    }
    TGLActor* Actor() const { return actor_; }
    TGLMaterialLibrary* Materials() const { return materials_; }

private:
    // Must stay the first member: the two raw pointers below are built from it, and the fixture
    // does not delete them itself.
    std::unique_ptr<TComponent> owner_;
    TGLActor* actor_;
    TGLMaterialLibrary* materials_;
};

// A right triangle lying flat at one height. Positions are byte x Scale + Translate, so the
// corners become (1, -1), (3, -1) and (1, 2), and the height is z / 2 + 4: 4 for the default z and
// 8 for z = 8. Different factors per axis make a mixed-up axis visible.
TMd2Frame FlatFrame(const std::string& name, uint8_t z = 0)
{
    TMd2Frame frame;
    frame.Name = name;
    frame.Scale = {2, 3, 0.5f};
    frame.Translate = {1, -1, 4};
    frame.Vertices = {{0, 0, z}, {1, 0, z}, {0, 1, z}};
    return frame;
}

// The smallest useful model: one triangle and one flat frame per name. An empty list gives a file
// without frames, whose vertex count the caller then has to set.
TMd2File OneTriangle(std::vector<std::string> frameNames)
{
    TMd2File file;
    file.TexCoords = {{0, 0}, {32, 8}, {64, 32}};
    // Three vertex indices followed by three texture coordinate indices. The malformed cases rely
    // on this layout: entry 1 is a vertex index, entry 5 a texture coordinate index.
    file.Triangles = {{0, 1, 2, 0, 1, 2}};
    for (const std::string& name : frameNames)
        file.Frames.push_back(FlatFrame(name));
    return file;
}

TEST(Md2, AnimationNamesDropTheFrameNumber)
{
    // The rows follow one rule: trim the spaces, drop the last character whatever it is, then drop
    // one more if it is a digit. So "stand01" loses "1" and "0", "pain101" loses only "01" and
    // keeps its first 1, "a9b" loses "b" and "9", and "death" loses its "h" although it has no
    // number.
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
    // Zero-padded below ten, so these names carry two digits while the run names carry one; both
    // forms must lose the whole number.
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
    // An animation starts at the first frame with its name and ends just before the next one
    // starts. Frames 0 to 39 are stand and 40 to 45 are run; STAND41 is frame 46 and opens no new
    // animation, so it falls into run's range. The last animation ends at the last frame, 47.
    const std::tuple<const char*, int, int> expected[] = {{"stand", 0, 39}, {"run", 40, 46}, {"pain1", 47, 47}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(animations->Items(i)->Name(), std::get<0>(expected[i]));
        EXPECT_EQ(animations->Items(i)->Reference(), aarMorph);
        EXPECT_EQ(animations->Items(i)->StartFrame(), std::get<1>(expected[i])) << i;
        EXPECT_EQ(animations->Items(i)->EndFrame(), std::get<2>(expected[i])) << i;
    }
    auto* mesh = static_cast<TMorphableMeshObject*>(model.Actor()->MeshObjects()->Items(0));
    // 40 stand, 6 run, STAND41 and pain101 make 48 frames, each of which becomes a target, named
    // by its index and not by the name in the file.
    EXPECT_EQ(mesh->MorphTargets()->Count(), 48);
    EXPECT_EQ(mesh->MorphTargets()->Items(47)->Name(), "Frame47");
}

TEST(Md2, TrianglesAreReversedWithTNegatedAndFramesBecomeTargets)
{
    TMd2File file = OneTriangle({"stand01", "stand02"});
    // Same outline as the first frame but with z byte 8, so the two targets differ in height only:
    // 8 x 0.5 + 4 = 8 against 4.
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
    // The file's corners 0, 1, 2 in reverse. The texture coordinates below must be reversed along
    // with them, since both lists are read corner by corner.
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
    // Morph targets do not depend on the actor class: a free form gets one for each of the two
    // frames as well.
    EXPECT_EQ(static_cast<TMorphableMeshObject*>(model.Mesh())->MorphTargets()->Count(), 2);

    TActorFixture empty;
    TMd2File file = OneTriangle({});
    // With no frame to hold vertices, the header still has to announce three, or the triangle's
    // indices 0 to 2 would be out of range.
    file.VertexCount = 3;
    ASSERT_EQ(empty.Load("md2", Md2(file)), "(no error)");
    auto* mesh = static_cast<TMorphableMeshObject*>(empty.Actor()->MeshObjects()->Items(0));
    // Without a frame there are no positions to show and no names to make animations from, yet the
    // face group keeps its triangle.
    EXPECT_EQ(mesh->MorphTargets()->Count(), 0);
    EXPECT_EQ(mesh->Vertices()->Count(), 0);
    EXPECT_EQ(mesh->FaceGroups()->Items(0)->TriangleCount(), 1);
    EXPECT_EQ(empty.Actor()->Animations()->Count(), 0);
}

TEST(Md2, MalformedFilesRaiseAndLeaveNoMesh)
{
    // An empty Error means that the exact text depends on where the data ends; the loop then
    // accepts a message with the reader's prefix or the stream's own read error.
    struct TCase {
        std::string Name;
        std::string Data;
        std::string Error;
    };
    // Applies one change to a fresh two-frame model and returns the bytes, so that the cases
    // cannot affect each other.
    auto with = [](auto change) {
        TMd2File file = OneTriangle({"a1", "a2"});
        change(file);
        return Md2(file);
    };
    const std::string whole = Md2(OneTriangle({"a1", "a2"}));
    // What follows the 68-byte header. The "bytes left" figures are worked out from this, so they
    // keep up if the sample's frames change.
    const int64_t afterHeader = static_cast<int64_t>(whole.size()) - 68;
    // A count is checked against the bytes left where its block starts. Skins come first, with
    // everything after the header left; triangles follow one 64-byte skin name and 12 bytes of
    // texture coordinates; frames follow another 12 bytes for the triangle. A frame needs 40 bytes
    // plus 4 per vertex, 52 for three vertices, so 51 is the largest size that must fail. Indices
    // are tested at the count itself and at -1.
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
    // Nothing at all, the middle of the header, one byte short of the whole header, and one byte
    // short of the whole file.
    for (size_t cut : {size_t{0}, size_t{40}, size_t{67}, whole.size() - 1})
        cases.push_back({"cut at " + std::to_string(cut), whole.substr(0, cut), ""});
    for (const TCase& c : cases) {
        // A new model for each case, so that the mesh count afterwards speaks for this load alone.
        TModelFixture model;
        const std::string error = model.Load("md2", c.Data);
        if (c.Error.empty())
            EXPECT_TRUE(error.starts_with("MD2: ") || error == "Stream read error") << c.Name << ": " << error;
        else
            EXPECT_EQ(error, c.Error) << c.Name;
        EXPECT_EQ(model.Meshes()->Count(), 0) << c.Name;
    }
}

// One triangle whose second vertex moves with the frame: stored x is 64 x f, which reads back as
// f, so each target can be told from the others. The last two numbers of a vertex are its normal
// code; only the second vertex has one other than zero.
TMd3Surface Md3Surface(const std::string& name, int frames)
{
    TMd3Surface s;
    s.Name = name;
    s.Triangles = {{0, 1, 2}};
    s.TexCoords = {{0.25f, 0.75f}, {1, 0}, {0.5f, 0.5f}};
    for (int f = 0; f < frames; ++f)
        s.Frames.push_back({{64, -128, 32, 0, 0}, {static_cast<int16_t>(64 * f), 0, 0, 64, 0}, {0, 64, 0, 0, 0}});
    return s;
}

// Two surfaces with deliberate irregularities: "head " ends in a space that the reader must trim,
// and it holds four frames where the model announces three. Two tags for each of three frames put
// six tag records in front of the surfaces.
TMd3File SampleMd3()
{
    TMd3File file;
    file.Frames = 3;
    file.Tags = 2;
    file.Surfaces = {Md3Surface("body", 3), Md3Surface("head ", 4)};
    return file;
}

TEST(Md3, SurfacesBecomeNamedMorphMeshesWithTheirLibraryMaterial)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("md3", Md3(SampleMd3())), "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 2);
    auto* body = dynamic_cast<TMorphableMeshObject*>(model.Mesh(0));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->Name(), "body");
    EXPECT_EQ(model.Mesh(1)->Name(), "head");
    ASSERT_EQ(body->MorphTargets()->Count(), 3);
    for (int f = 0; f < 3; ++f)
        EXPECT_EQ(body->MorphTargets()->Items(f)->Name(), "body[" + std::to_string(f) + "]");
    // The head has a fourth frame that the model's count leaves out.
    EXPECT_EQ(static_cast<TMorphableMeshObject*>(model.Mesh(1))->MorphTargets()->Count(), 3);

    auto* group = static_cast<TFGIndexTexCoordList*>(body->FaceGroups()->Items(0));
    EXPECT_EQ(group->MaterialName(), "body");
    // The last two corners change places, which turns the winding round. The texture coordinates
    // follow the same order with t replaced by 1 - t: the first corner's 0.75 becomes 0.25, and
    // the stored (1, 0) moves to the end as (1, 1).
    EXPECT_EQ(Ints(group->VertexIndices()), std::vector<int>({0, 2, 1}));
    EXPECT_EQ(Floats(group->TexCoords()), std::vector<float>({0.25f, 0.25f, 0, 0.5f, 0.5f, 0, 1, 1, 0}));

    // x / 64 in file axes; the normal code (0, 0) is +z, (64, 0) nearly +x.
    EXPECT_EQ(Floats(body->MorphTargets()->Items(2)->Vertices()), std::vector<float>({1, -2, 0.5f, 2, 0, 0, 0, 1, 0}));
    // The mesh shows the first target, in which the moving vertex is still at x = 0.
    EXPECT_EQ(Floats(body->Vertices()), std::vector<float>({1, -2, 0.5f, 0, 0, 0, 0, 1, 0}));
    const std::vector<float> normals = Floats(body->MorphTargets()->Items(0)->Normals());
    EXPECT_EQ(std::vector<float>(normals.begin(), normals.begin() + 3), std::vector<float>({0, 0, 1}));
    // Code 64 stands for 64 x 360 / 255, about 90.35 degrees from +z, slightly past a right angle.
    // The sine is short of 1 by about 0.00002, hence the wider tolerance here, and the cosine
    // checked below is about -0.006 and not zero.
    EXPECT_NEAR(normals[3], 1, 1e-4);
    EXPECT_NEAR(normals[4], 0, 1e-6);
    EXPECT_NEAR(normals[5], std::cos(64 * 2 * 3.14159265358979 / 255), 1e-6);

    TGLLibMaterials* materials = model.FreeForm()->MaterialLibrary()->Materials();
    ASSERT_EQ(materials->Count(), 2);
    EXPECT_EQ(materials->Items(0)->Name(), "body");
    EXPECT_EQ(materials->Items(1)->Name(), "head");
    EXPECT_FALSE(materials->Items(0)->Material()->Texture()->Disabled());
    // A second load finds both names in the library and must reuse those materials instead of
    // adding them again.
    ASSERT_EQ(model.Load("md3", Md3(SampleMd3())), "(no error)");
    EXPECT_EQ(materials->Count(), 2);
}

TEST(Md3, WrongIdentificationOrVersionFailTheAssertionAndNoFramesGiveNoTargets)
{
    TMd3File wrongId = SampleMd3();
    wrongId.Ident = "IDP2";
    TMd3File wrongVersion = SampleMd3();
    wrongVersion.Version = 14;
    TModelFixture model;
    // Only the start is compared, since the message goes on with a source line number that moves
    // whenever the reader is edited.
    EXPECT_THAT(model.Load("md3", Md3(wrongId)), testing::StartsWith("Incorrect MD3 file ID (FileMD3.cpp, line "));
    EXPECT_THAT(model.Load("md3", Md3(wrongVersion)),
                testing::StartsWith("Incorrect MD3 version number (FileMD3.cpp, line "));

    // Model and surface agree on zero frames, so the frame-count check passes and the load
    // succeeds; the triangle is kept although there are no vertices.
    TMd3File still;
    still.Frames = 0;
    still.Surfaces = {Md3Surface("body", 0)};
    ASSERT_EQ(model.Load("md3", Md3(still)), "(no error)");
    auto* mesh = static_cast<TMorphableMeshObject*>(model.Mesh());
    EXPECT_EQ(mesh->MorphTargets()->Count(), 0);
    EXPECT_EQ(mesh->Vertices()->Count(), 0);
    EXPECT_EQ(mesh->FaceGroups()->Items(0)->TriangleCount(), 1);
}

TEST(Md3, MalformedFilesRaiseAndLeaveNoMesh)
{
    struct TCase {
        std::string Name;
        std::string Data;
        std::string Error;
    };
    // As for MD2: one change to a fresh sample, returned as bytes.
    auto with = [](auto change) {
        TMd3File file = SampleMd3();
        change(file);
        return Md3(file);
    };
    const std::string whole = Md3(SampleMd3());
    // What is left after the 108-byte header, three frames of 56 bytes and six tags of 112, which
    // is where the surfaces begin.
    const int64_t afterTags = static_cast<int64_t>(whole.size()) - 108 - 3 * 56 - 6 * 112;
    // Frame and tag counts are patched straight into the header, at bytes 76 and 80, so the data
    // behind them stays as it was. Tags are counted per frame: 3 x 2147483647 = 6442450941, which
    // needs more than 32 bits. A surface may hold more frames than the model, as the sample's head
    // does, but not fewer. Offsets are counted from the surface's own header, and the vertex
    // message gives the surface's own four frames, not the model's three.
    std::vector<TCase> cases = {
        {"surfaces 2^31 - 1", with([](TMd3File& f) { f.SurfaceCount = INT_MAX; }),
         "MD3: 2147483647 surfaces announced, " + std::to_string(afterTags) + " bytes left"},
        {"surfaces 65535", with([](TMd3File& f) { f.SurfaceCount = 65535; }),
         "MD3: 65535 surfaces announced, " + std::to_string(afterTags) + " bytes left"},
        {"frames 2^31 - 1", whole.substr(0, 76) + fixtures::TBytes().Int32(INT_MAX).Data() + whole.substr(80),
         "MD3: 2147483647 frames announced, " + std::to_string(whole.size() - 108) + " bytes left"},
        {"tags 2^31 - 1", whole.substr(0, 80) + fixtures::TBytes().Int32(INT_MAX).Data() + whole.substr(84),
         "MD3: 6442450941 tags announced, " + std::to_string(whole.size() - 108 - 3 * 56) + " bytes left"},
        {"a surface short of frames", with([](TMd3File& f) { f.Surfaces[1].FrameCount = 2; }),
         "MD3: surface 2 has 2 frames, the model 3"},
        {"triangle index = vertex count", with([](TMd3File& f) { f.Surfaces[0].Triangles[0][2] = 3; }),
         "MD3: vertex index 3 out of range (triangle 1)"},
        {"negative triangle index", with([](TMd3File& f) { f.Surfaces[1].Triangles[0][0] = -1; }),
         "MD3: vertex index -1 out of range (triangle 1)"},
        {"triangles 65535", with([](TMd3File& f) { f.Surfaces[0].TriangleCount = 65535; }),
         "MD3: 65535 triangles at offset 176 out of the file (surface 1)"},
        {"vertices past the file", with([](TMd3File& f) { f.Surfaces[1].OfsXYZ = 1 << 20; }),
         "MD3: 4 frames of vertices at offset 1048576 out of the file (surface 2)"},
        {"negative texture offset", with([](TMd3File& f) { f.Surfaces[0].OfsST = -2000; }),
         "MD3: 3 texture coordinates at offset -2000 out of the file (surface 1)"},
        {"end offset back at the header", with([](TMd3File& f) { f.Surfaces[0].OfsEnd = 0; }),
         "MD3: end offset 0 inside the header (surface 1)"},
        {"vertex count -1", with([](TMd3File& f) { f.Surfaces[0].VertexCount = -1; }),
         "MD3: vertex count -1 out of range (surface 1)"},
    };
    // Empty, one byte short of the header, after the first of three frames, inside the first tag,
    // inside the surfaces, and one byte short of the end.
    for (size_t cut : {size_t{0}, size_t{107}, size_t{108 + 56}, size_t{108 + 3 * 56 + 100}, size_t(whole.size() - 400),
                       whole.size() - 1})
        cases.push_back({"cut at " + std::to_string(cut), whole.substr(0, cut), ""});
    for (const TCase& c : cases) {
        TModelFixture model;
        const std::string error = model.Load("md3", c.Data);
        if (c.Error.empty())
            EXPECT_TRUE(error.starts_with("MD3: ") || error == "Stream read error") << c.Name << ": " << error;
        else
            EXPECT_EQ(error, c.Error) << c.Name;
        EXPECT_EQ(model.Meshes()->Count(), 0) << c.Name;
    }
}

// Three model frames built from two base frames and one compressed frame. BaseFrameOf and
// CompFrameOf are indexed by model frame, and 0xFFFF means that no compressed frame applies. So
// frame 0 is base 0, frame 1 is base 0 plus the offsets, and frame 2 is base 1.
TMdcSurface MdcSurface(const std::string& name)
{
    TMdcSurface s;
    s.Name = name;
    s.Triangles = {{0, 1, 2}};
    s.TexCoords = {{0.25f, 0.75f}, {1, 0}, {0.5f, 0.5f}};
    s.BaseFrames = {{{64, -128, 32, 0, 0}, {0, 0, 0, 0, 64}, {64, 0, 0, 0, 0}},
                    {{0, 0, 0, 0, 0}, {64, 64, 64, 0, 0}, {0, 0, -64, 0, 0}}};
    // Offset bytes are centred on 128, which means no movement. The third vertex takes both
    // extremes: 0 gives -128 x 3/64 = -6 and 255 gives 127 x 3/64 = 5.953125.
    s.CompFrames = {{{129, 128, 127}, {128, 128, 128}, {0, 255, 128}}};
    s.BaseFrameOf = {0, 0, 1};
    s.CompFrameOf = {0xFFFF, 0, 0xFFFF};
    return s;
}

TMdcFile SampleMdc()
{
    TMdcFile file;
    // Only the middle frame has an origin, so an origin that is left out or applied to the wrong
    // frame shows up in the positions.
    file.FrameOrigins = {{0, 0, 0}, {1, 2, 3}, {0, 0, 0}};
    file.Surfaces = {MdcSurface("body"), MdcSurface("head")};
    return file;
}

TEST(Mdc, BaseAndCompressedFramesBecomeTargetsInSwappedAxes)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("mdc", Mdc(SampleMdc())), "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 2);
    auto* body = dynamic_cast<TMorphableMeshObject*>(model.Mesh(0));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->Name(), "body");
    ASSERT_EQ(body->MorphTargets()->Count(), 3);
    EXPECT_EQ(body->MorphTargets()->Items(2)->Name(), "body[2]");
    // Frame 0: base x 1/64 from a zero origin, stored as (x, z, -y).
    EXPECT_EQ(Floats(body->MorphTargets()->Items(0)->Vertices()), std::vector<float>({1, 0.5f, 2, 0, 0, 0, 1, 0, 0}));
    // The shown vertices are those of the first target.
    EXPECT_EQ(Floats(body->Vertices()), Floats(body->MorphTargets()->Items(0)->Vertices()));
    // Frame 1: the same base, the origin (1, 2, 3) and the offsets (byte - 128) x 3/64 before the swap.
    EXPECT_EQ(Floats(body->MorphTargets()->Items(1)->Vertices()),
              std::vector<float>({2.046875f, 3.453125f, -0.0f, 1, 3, -2, 2 - 6, 3, -(2 + 127 * 0.046875f)}));
    // Frame 2: base frame 1 alone.
    EXPECT_EQ(Floats(body->MorphTargets()->Items(2)->Vertices()), std::vector<float>({0, 0, 0, 1, 1, -1, 0, -1, 0}));
    // Normal codes (0, 0) and (low 0, high 64), swapped like the positions.
    const std::vector<float> normals = Floats(body->MorphTargets()->Items(0)->Normals());
    // Code (0, 0) is +z in the file and becomes +y through the same swap.
    EXPECT_EQ(std::vector<float>(normals.begin(), normals.begin() + 3), std::vector<float>({0, 1, 0}));
    // Here the angle from +z sits in the second number of the code, while Md3Surface has it in the
    // first. The file's x = sin b stays in place and its z = cos b moves to y.
    const double b = 64 * 2 * 3.14159265358979 / 255;
    EXPECT_NEAR(normals[3], std::sin(b), 1e-6);
    EXPECT_NEAR(normals[4], std::cos(b), 1e-6);
    EXPECT_NEAR(normals[5], 0, 1e-6);

    auto* group = static_cast<TFGIndexTexCoordList*>(body->FaceGroups()->Items(0));
    EXPECT_EQ(group->MaterialName(), "body");
    // Corners and texture coordinates are treated as in MD3: the last two corners swapped and t
    // turned into 1 - t.
    EXPECT_EQ(Ints(group->VertexIndices()), std::vector<int>({0, 2, 1}));
    EXPECT_EQ(Floats(group->TexCoords()), std::vector<float>({0.25f, 0.25f, 0, 0.5f, 0.5f, 0, 1, 1, 0}));
    TGLLibMaterials* materials = model.FreeForm()->MaterialLibrary()->Materials();
    ASSERT_EQ(materials->Count(), 2);
    EXPECT_EQ(materials->Items(1)->Name(), "head");
}

TEST(Mdc, WrongIdentificationOrVersionFailTheAssertion)
{
    TMdcFile wrongId = SampleMdc();
    wrongId.Ident = "IDP3";
    TMdcFile wrongVersion = SampleMdc();
    wrongVersion.Version = 3;
    TModelFixture model;
    // As with MD3, the text after the comma holds a source line number and is left out of the
    // comparison.
    EXPECT_THAT(model.Load("mdc", Mdc(wrongId)), testing::StartsWith("Incorrect MDC file Ident (GLFileMDC.cpp, line "));
    EXPECT_THAT(model.Load("mdc", Mdc(wrongVersion)),
                testing::StartsWith("Incorrect MDC version number (GLFileMDC.cpp, line "));
}

// Most faults are placed in the second surface, when the first has already been read without
// error, so the cases show that a partly read model is withdrawn and not just that reading stops.
TEST(Mdc, MalformedSurfacesRaiseAndLeaveTheMeshAsItWas)
{
    struct TCase {
        std::string Name;
        std::string Data;
        std::string Error;
    };
    auto with = [](auto change) {
        TMdcFile file = SampleMdc();
        change(file);
        return Mdc(file);
    };
    const std::string whole = Mdc(SampleMdc());
    // Blocks are checked by offset and size: three 56-byte frames start at 112, so the surfaces
    // start at 112 + 168 = 280. Each bad index is the first one past its table: base frame 2 of
    // two, compressed frame 1 of one, vertex 3 of three. The marker 0xFFFF is not treated as such
    // an index.
    std::vector<TCase> cases = {
        {"surfaces 2^31 - 1", with([](TMdcFile& f) { f.SurfaceCount = INT_MAX; }),
         "MDC: 2147483647 surfaces at offset 280 out of the file (model 1)"},
        {"frames 65535", with([](TMdcFile& f) { f.FrameCount = 65535; }),
         "MDC: 65535 frames at offset 112 out of the file (model 1)"},
        {"frames offset past the file", with([](TMdcFile& f) { f.OfsFrames = 1 << 30; }),
         "MDC: 3 frames at offset 1073741824 out of the file (model 1)"},
        {"base frame = count", with([](TMdcFile& f) { f.Surfaces[1].BaseFrameOf[2] = 2; }),
         "MDC: base frame 2 out of range (surface 2)"},
        {"compressed frame = count", with([](TMdcFile& f) { f.Surfaces[1].CompFrameOf[0] = 1; }),
         "MDC: compressed frame 1 out of range (surface 2)"},
        {"triangle index = vertex count", with([](TMdcFile& f) { f.Surfaces[1].Triangles[0][1] = 3; }),
         "MDC: vertex index 3 out of range (triangle 1)"},
        {"base vertices past the file", with([](TMdcFile& f) { f.Surfaces[1].OfsBaseVerts = 1000; }),
         "MDC: 2 base frames at offset 1000 out of the file (surface 2)"},
        {"negative table offset", with([](TMdcFile& f) { f.Surfaces[1].OfsCompFrameTable = -100000; }),
         "MDC: 3 compressed-frame numbers at offset -100000 out of the file (surface 2)"},
        {"vertex count 2^31 - 1", with([](TMdcFile& f) { f.Surfaces[1].VertexCount = INT_MAX; }),
         "MDC: 2147483647 texture coordinates at offset 136 out of the file (surface 2)"},
        {"end offset back at the header", with([](TMdcFile& f) { f.Surfaces[0].OfsEnd = 0; }),
         "MDC: end offset 0 inside the header (surface 1)"},
    };
    for (const TCase& c : cases) {
        TModelFixture model;
        EXPECT_EQ(model.Load("mdc", c.Data), c.Error) << c.Name;
        // Half a model is never kept: whichever surface is at fault, the mesh is left as it was.
        EXPECT_EQ(model.Meshes()->Count(), 0) << c.Name;
        // The same bytes through Add, in a model of their own, since adding must withdraw a failed
        // model just as loading does.
        TModelFixture added;
        EXPECT_EQ(added.Add("mdc", c.Data), c.Error) << c.Name;
        EXPECT_EQ(added.Meshes()->Count(), 0) << c.Name;
    }
    // Cuts through the whole file. Seven shares no factor with four, so the cuts reach all byte
    // positions within a 32-bit field, and at least one byte is missing each time.
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        TModelFixture model;
        const std::string error = model.Load("mdc", whole.substr(0, cut));
        EXPECT_TRUE(error.starts_with("MDC: ") || error == "Stream read error") << cut << ": " << error;
    }
}

// Files that make more vertices than they hold: MD3 surfaces whose offsets lead them all to one block of data, and
// MDC frames that all share one base frame. Each grew the model as surfaces or frames times vertices; the output is
// bounded by the file's size.
TEST(MorphModels, SurfacesSharingTheirDataAndFramesSharingABaseFrameAreBoundedByTheFileSize)
{
    // Chosen so that one surface fits in the file but two, counted separately, do not.
    constexpr int32_t surfaces = 16, frames = 4, vertices = 256;
    fixtures::TBytes md3;
    // Written by hand because the surfaces have to point at data outside themselves. The fields up
    // to the surface count take 88 bytes and the five that follow complete the 108-byte header.
    md3.Chars("IDP3").Int32(15).Chars(std::string(64, '\0')).Int32(0).Int32(frames).Int32(0).Int32(surfaces);
    const int32_t ofsSurfaces = 108 + 56 * frames;
    // The surface headers stand back to back, and the one data block follows the last of them: 332
    // + 108 x 16 = 2060.
    const int32_t dataStart = ofsSurfaces + 108 * surfaces;
    md3.Int32(0).Int32(108).Int32(ofsSurfaces).Int32(ofsSurfaces).Int32(0).Zeros(56 * frames);
    for (int32_t k = 0; k < surfaces; ++k) {
        // Offsets count from the surface's own header, so each surface needs a different number to
        // reach the same block: 1728 for the first, 108 for the last.
        const int32_t toData = dataStart - (ofsSurfaces + 108 * k);
        md3.Chars("IDP3").Chars("shared" + std::string(58, '\0')).Int32(0).Int32(frames).Int32(0).Int32(vertices);
        // The end offset is 108, the size of the header alone, so the next surface is looked for
        // directly behind this one and not behind the data.
        md3.Int32(1).Int32(toData).Int32(108).Int32(toData + 12).Int32(toData + 12 + 8 * vertices).Int32(108);
    }
    // The shared block: one 12-byte triangle, 8 bytes of texture coordinates per vertex, and 8
    // bytes per vertex and frame.
    md3.Int32(0).Int32(1).Int32(2).Zeros(8 * vertices + 8 * frames * vertices);
    const int64_t md3Size = static_cast<int64_t>(md3.Size());
    // A surface is charged for its header and all the data it refers to, shared or not: 108 + 12 +
    // 2048 + 8192 = 10360 bytes.
    const int64_t perSurface = 108 + 12 + 8 * vertices + 8 * frames * vertices;
    // The file has 2060 + 10252 = 12312 bytes, so the first surface passes by itself and the sum,
    // 20720, is refused at the second.
    ASSERT_LT(perSurface, md3Size);
    TModelFixture md3Model;
    EXPECT_EQ(md3Model.Load("md3", md3.Data()), "MD3: the surfaces' data reach " + std::to_string(2 * perSurface) +
                                                    " bytes in a file of " + std::to_string(md3Size) + " (surface 2)");
    EXPECT_EQ(md3Model.Meshes()->Count(), 0);

    TMdcFile mdc;
    constexpr int mdcFrames = 200, mdcVertices = 100;
    mdc.FrameOrigins.assign(mdcFrames, TAffineVector{0, 0, 0});
    TMdcSurface surface;
    surface.Name = "shared";
    surface.Triangles = {{0, 1, 2}};
    surface.TexCoords.assign(mdcVertices, {0, 0});
    surface.BaseFrames = {std::vector<fixtures::TMd3Vertex>(mdcVertices, fixtures::TMd3Vertex{1, 2, 3})};
    // All 200 frames use base frame 0 without a compressed frame. The file holds 100 base vertices
    // but would make 200 x 100 = 20000.
    surface.BaseFrameOf.assign(mdcFrames, 0);
    surface.CompFrameOf.assign(mdcFrames, 0xFFFF);
    mdc.Surfaces = {surface};
    const std::string mdcBytes = Mdc(mdc);
    // Makes sure the sample is over the limit: the reader compares the number of frame vertices
    // with the file's size in bytes, so the file must be smaller than 20000 bytes.
    ASSERT_LT(static_cast<int64_t>(mdcBytes.size()), int64_t{mdcFrames} * mdcVertices);
    TModelFixture mdcModel;
    EXPECT_EQ(mdcModel.Load("mdc", mdcBytes), "MDC: " + std::to_string(mdcFrames * mdcVertices) +
                                                  " frame vertices from a file of " + std::to_string(mdcBytes.size()) +
                                                  " bytes (surface 1)");
    EXPECT_EQ(mdcModel.Meshes()->Count(), 0);
    // As many frames on their own base frames stay within the file and load.
    surface.BaseFrames.assign(mdcFrames, std::vector<fixtures::TMd3Vertex>(mdcVertices, fixtures::TMd3Vertex{1, 2, 3}));
    // Now each frame has a base frame of its own. At 8 bytes per vertex the base frames alone take
    // 160000 bytes, well above the same 20000 frame vertices.
    for (int f = 0; f < mdcFrames; ++f)
        surface.BaseFrameOf[static_cast<size_t>(f)] = static_cast<uint16_t>(f);
    // The file holds a copy of the surface, so the changes made to it have to be put in again.
    mdc.Surfaces = {surface};
    // Uses the model that has just refused a file, which shows that a failed load does not spoil
    // the next one.
    ASSERT_EQ(mdcModel.Load("mdc", Mdc(mdc)), "(no error)");
    EXPECT_EQ(mdcModel.Meshes()->Count(), 1);
}

} // namespace
} // namespace vx
