// The B3D reader: the chunk layer's node links and limits, brushes as library materials and lightmaps, meshes placed
// by their nodes, and malformed files.
#include "FormatsTesting.h"
#include "engine/formats/FileB3D.h"
#include "engine/formats/support/B3DFixtures.h"
#include "engine/scene/GLTexture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vx {
namespace {

using namespace fixtures;
using testing::ElementsAre;

// The reading stops 20 bytes before the end of the BB3D chunk: a chunk to be read in a short file needs some after it.
const std::string cPadding = B3DChunk("PADS", std::string(20, '\0'));

// Three vertices of position only. The first has three different values, so that a swap or a move
// of any axis shows in the result.
const std::vector<std::vector<float>> cTriangle = {{1, 2, 3}, {0, 0, 0}, {0, 1, 0}};

// A node with one triangle and no brush (-1). The children follow the mesh within the same node
// chunk, and position is the node's own, in the axes of the file.
std::string MeshNode(const std::string& name, const std::string& children = "",
                     const TAffineVector& position = {0, 0, 0})
{
    return B3DNode(name, B3DMesh(B3DVrts(0, 0, 0, cTriangle) + B3DTris(-1, {0, 1, 2})) + children, position);
}

// The names in the order in which the reader added the meshes, which shows the path it took
// through the nodes.
std::vector<std::string> MeshNames(TModelFixture& model)
{
    std::vector<std::string> names;
    for (int i = 0; i < model.Meshes()->Count(); ++i)
        names.push_back(model.Mesh(i)->Name());
    return names;
}

// Gives null when the group is of another class; index and mesh have to be within their lists.
TFGVertexIndexList* Group(TModelFixture& model, int index, int mesh = 0)
{
    return dynamic_cast<TFGVertexIndexList*>(model.Mesh(mesh)->FaceGroups()->Items(index));
}

// Looks in the model's material library, not among the lightmaps, and gives null for an unknown
// name, which some tests expect.
TGLLibMaterial* Material(TModelFixture& model, const std::string& name)
{
    return model.FreeForm()->MaterialLibrary()->Materials()->GetLibMaterialByName(name);
}

// Vertex (1, 2, 3) becomes (2, 1, 3) and position (4, 5, 6) becomes (5, 4, 6), which add up to (7,
// 5, 9). For the two entity names the position is left out and only the swap remains; the match
// ignores case and need not be at the start of the name.
TEST(B3d, AVertexIsSwappedInItsFirstAxesAndPlacedByItsNodeUnlessTheNodeIsAnEntity)
{
    for (const auto& [name, expected] :
         {std::pair{"box", TAffineVector{7, 5, 9}}, std::pair{"ENT_lamp", TAffineVector{2, 1, 3}},
          std::pair{"my_ent_x", TAffineVector{2, 1, 3}}}) {
        TModelFixture model;
        ASSERT_EQ(model.Load("b3d", B3DFile(MeshNode(name, "", {4, 5, 6}))), "(no error)");
        ASSERT_EQ(model.Meshes()->Count(), 1);
        EXPECT_EQ(model.Mesh()->Name(), name);
        EXPECT_EQ(model.Mesh()->Mode(), momFaceGroups);
        EXPECT_EQ((*model.Mesh()->Vertices())[0], expected) << name;
    }
    // Scale (2, 3, 4) by the swapped axes: (y * 3, x * 2, z * 4); a quarter turn about the file's y axis, which is
    // the engine's x after the swap.
    TModelFixture model;
    // Sine and cosine of 45 degrees. The rotation is written with its real part first, so (h, 0,
    // h, 0) is a turn of 90 degrees about y.
    const float h = std::sqrt(0.5f);
    // The mesh has no triangle set, and its vertices are still read and placed.
    ASSERT_EQ(model.Load("b3d", B3DFile(B3DNode("n", B3DMesh(B3DVrts(0, 0, 0, {{1, 2, 3}})), {0, 0, 0}, {2, 3, 4}))),
              "(no error)");
    EXPECT_EQ((*model.Mesh()->Vertices())[0], (TAffineVector{6, 2, 12}));
    ASSERT_EQ(model.Load("b3d", B3DFile(B3DNode("n", B3DMesh(B3DVrts(0, 0, 0, {{0, 1, 0}})), {0, 0, 0}, {1, 1, 1},
                                                {h, 0, h, 0}))),
              "(no error)");
    // The vertex lies on the turning axis after the swap and so has to stay where it is; a turn
    // about either of the other axes would move it. The tolerance is for the rounding in h.
    EXPECT_THAT((*model.Mesh()->Vertices())[0], testing::Pointwise(testing::FloatNear(1e-6f), TAffineVector{1, 0, 0}));
}

// The arguments of B3DVrts are the flags, the number of texture sets and the values per set. Flags
// 3 announce both a normal and a colour, so a vertex here has 3 + 3 + 4 + 2 × 2 = 14 values.
TEST(B3d, NormalsColoursAndTextureSetsFollowTheVertexFlags)
{
    TModelFixture model;
    // Position, normal (0, 3, 4), colour, set 1 (u, v), set 2 (lu, lv).
    ASSERT_EQ(model.Load("b3d", B3DFile(B3DNode("n", B3DMesh(B3DVrts(3, 2, 2,
                                                                     {{1, 2, 3, 0, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f, 0.25f,
                                                                       0.5f, 0.75f, 1}}))))),
              "(no error)");
    TMeshObject* mesh = model.Mesh();
    // The normal is swapped like a position and brought to unit length: (0, 3, 4) becomes (3, 0,
    // 4) and, divided by 5, (0.6, 0, 0.8).
    EXPECT_THAT(Floats(mesh->Normals()), testing::Pointwise(testing::FloatEq(), std::vector<float>{0.6f, 0, 0.8f}));
    EXPECT_EQ(mesh->Colors()->Items(0), (TVector{0.1f, 0.2f, 0.3f, 0.4f}));
    // The v coordinate changes its sign in both sets, and a third value that the file lacks
    // becomes 0.
    EXPECT_THAT(Floats(mesh->TexCoords()), ElementsAre(0.25f, -0.5f, 0));
    EXPECT_THAT(Floats(mesh->LightMapTexCoords()), ElementsAre(0.75f, -1, 0));

    // A single set of three values keeps its third one, and without flags or a second set the
    // other lists stay empty.
    ASSERT_EQ(model.Load("b3d", B3DFile(B3DNode("n", B3DMesh(B3DVrts(0, 1, 3, {{1, 2, 3, 0.25f, 0.5f, 0.75f}}))))),
              "(no error)");
    EXPECT_THAT(Floats(model.Mesh()->TexCoords()), ElementsAre(0.25f, -0.5f, 0.75f));
    EXPECT_EQ(model.Mesh()->Normals()->Count(), 0);
    EXPECT_EQ(model.Mesh()->Colors()->Count(), 0);
    EXPECT_EQ(model.Mesh()->LightMapTexCoords()->Count(), 0);
    // Three sets, or sets of one value, give no coordinates.
    for (const auto& [sets, size] : {std::pair{3, 2}, std::pair{1, 1}}) {
        // The record has to be as long as its header says, 3 + 3 × 2 = 9 or 3 + 1 × 1 = 4 values,
        // so that the sets are passed over for their shape and not refused for their length.
        ASSERT_EQ(model.Load("b3d", B3DFile(B3DNode("n", B3DMesh(B3DVrts(0, sets, size,
                                                                         {std::vector<float>(3 + sets * size, 1)}))))),
                  "(no error)");
        EXPECT_EQ(model.Mesh()->TexCoords()->Count(), 0) << sets << " x " << size;
    }
}

// Seven indices hold two whole triangles and one index over, which is dropped. The other six are
// stored back to front: swapping two axes mirrors the mesh, and the reversed order turns each
// triangle's facing back.
TEST(B3d, TriangleSetsKeepWholeTrianglesReversedAndNameTheirBrush)
{
    TModelFixture model;
    const std::vector<std::vector<float>> vertices(7, std::vector<float>{0, 0, 0});
    ASSERT_EQ(
        model.Load("b3d", B3DFile(B3DBrus({{"Stone"}, {"Glass"}, {"Wood"}}) +
                                  B3DNode("n", B3DMesh(B3DVrts(0, 0, 0, vertices) + B3DTris(2, {0, 1, 2, 3, 4, 5, 6}) +
                                                       B3DTris(-1, {6, 5, 4}))))),
        "(no error)");
    ASSERT_EQ(model.Mesh()->FaceGroups()->Count(), 2);
    EXPECT_THAT(Ints(Group(model, 0)->VertexIndices()), ElementsAre(5, 4, 3, 2, 1, 0));
    EXPECT_EQ(Group(model, 0)->Mode(), fgmmTriangles);
    // A material's name is the brush's name followed by its number, so Wood, brush 2, is stored as
    // "Wood2". Brushes of the same name thus stay apart.
    EXPECT_EQ(Group(model, 0)->MaterialName(), "Wood2");
    EXPECT_EQ(Group(model, 0)->LightMapIndex(), -1);
    // Brush -1 means none: the group has neither a material name nor a lightmap.
    EXPECT_EQ(Group(model, 1)->MaterialName(), "");
    EXPECT_EQ(Group(model, 1)->LightMapIndex(), -1);
    EXPECT_NE(Material(model, "Wood2"), nullptr);
    EXPECT_EQ(Material(model, "Wood"), nullptr);
    // All three brushes become materials, although only one of them is used by a triangle set.
    EXPECT_EQ(model.FreeForm()->MaterialLibrary()->Materials()->Count(), 3);
    // A second load finds the materials it made.
    ASSERT_EQ(model.Load("b3d", B3DFile(B3DBrus({{"Stone"}, {"Glass"}, {"Wood"}}))), "(no error)");
    EXPECT_EQ(model.FreeForm()->MaterialLibrary()->Materials()->Count(), 3);
}

// The loader follows a single chain of links from the root node, so the names it collects show
// which nodes that chain still reaches.
TEST(B3d, NodesAreReachedAlongTheirLinks)
{
    for (const auto& [file, expected] :
         {// The first child's own child is replaced by the second child in the first child's link.
          std::pair{MeshNode("root", MeshNode("first", MeshNode("grandchild")) + MeshNode("second")),
                    std::vector<std::string>{"root", "first", "second"}},
          std::pair{MeshNode("root", MeshNode("only", MeshNode("g1", MeshNode("g2")))),
                    std::vector<std::string>{"root", "only", "g1", "g2"}},
          // A node without a mesh is passed; a second top-level node is not read.
          std::pair{B3DNode("empty", MeshNode("child")) + MeshNode("other"), std::vector<std::string>{"child"}}}) {
        TModelFixture model;
        ASSERT_EQ(model.Load("b3d", B3DFile(file)), "(no error)");
        EXPECT_EQ(MeshNames(model), expected);
    }
}

TEST(B3d, BrushesBecomeMaterialsWithTheirTextures)
{
    TModelFixture model;
    // Clear is translucent through its colour's alpha of 0.5, Solid only through the flags of its
    // texture, and Bare has alpha 0.5 but no texture, written as -1. A texture lists its name,
    // flags, offset and scale.
    const std::string file = B3DFile(B3DTexs({{"maps\\wood.bmp", 1, 0.5f, 0.25f, 2, 3}, {"glass.bmp", 2}}) +
                                     B3DBrus({{"Clear", {1, 0.5f, 0.25f, 0.5f}, 0.256f, {0}},
                                              {"Solid", {1, 1, 1, 1}, 2, {1}},
                                              {"Bare", {0, 0, 1, 0.5f}, 0.1f, {-1}}}));
    ASSERT_EQ(model.Load("b3d", file), "(no error)");
    TGLLibMaterial* clear = Material(model, "Clear0");
    ASSERT_NE(clear, nullptr);
    TGLMaterial* m = clear->Material();
    EXPECT_EQ(m->FrontProperties()->Diffuse()->Color(), (TColorVector{1, 0.5f, 0.25f, 0.5f}));
    // 0.256 is stored as a whole number on a scale of 100: 25.6 rounds to 26.
    EXPECT_EQ(m->FrontProperties()->Shininess(), 26);
    EXPECT_TRUE(m->MaterialOptions().Contains(moNoLighting));
    EXPECT_EQ(m->FaceCulling(), fcNoCull);
    EXPECT_EQ(m->BlendingMode(), bmTransparency);
    TGLTexture* texture = m->Texture();
    EXPECT_TRUE(texture->Enabled());
    // No file of the full name: its file-name part, read when first used.
    EXPECT_EQ(texture->GetImageClassName(), "TGLPicFileImage");
    // A backslash counts as a folder separator on every platform, so "maps\wood.bmp" is cut down
    // to "wood.bmp".
    EXPECT_EQ(static_cast<TGLPicFileImage*>(texture->Image())->PictureFileName(), "wood.bmp");
    EXPECT_EQ(texture->ImageAlpha(), tiaAlphaFromIntensity);
    EXPECT_EQ(texture->TextureFormat(), tfRGBA);
    EXPECT_EQ(texture->TextureMode(), tmModulate);
    // The file gives two values each for offset and scale; the third is filled with 0 for the
    // offset and 1 for the scale, which leaves that axis unchanged.
    EXPECT_EQ(clear->TextureOffset()->AsAffineVector(), (TAffineVector{0.5f, 0.25f, 0}));
    EXPECT_EQ(clear->TextureScale()->AsAffineVector(), (TAffineVector{2, 3, 1}));

    // Opaque, but a texture of flags 2; shininess past the material's range keeps to it.
    TGLMaterial* solid = Material(model, "Solid1")->Material();
    EXPECT_EQ(solid->FaceCulling(), fcNoCull);
    EXPECT_EQ(solid->BlendingMode(), bmTransparency);
    EXPECT_EQ(solid->Texture()->ImageAlpha(), tiaDefault);
    EXPECT_EQ(solid->FrontProperties()->Shininess(), 128);

    // No texture: a plain material.
    TGLMaterial* bare = Material(model, "Bare2")->Material();
    EXPECT_FALSE(bare->Texture()->Enabled());
    EXPECT_EQ(bare->BlendingMode(), bmTransparency);
    EXPECT_EQ(bare->FaceCulling(), fcNoCull);
    EXPECT_EQ(model.FreeForm()->NormalsOrientation(), mnoDefault);
}

TEST(B3d, ASecondTextureGivesALightmapInReplaceModeAndItsIndexToTheGroups)
{
    TModelFixture model;
    // Takes index 0 in the lightmap library, so that the new lightmap has to land at 1 and a group
    // that counted only its own file's lightmaps would be noticed.
    TGLLibMaterial* existing = model.Lightmaps()->Materials()->Add();
    existing->SetName("first");
    const std::string triangle = B3DVrts(0, 0, 0, cTriangle);
    const std::string file = B3DFile(
        B3DTexs({{"base.bmp"}, {"dir/light.bmp", 1, 0.5f, 0, 4, 4}}) +
        B3DBrus({{"Lit", {1, 1, 1, 1}, 0, {0, 1, -1}},
                 {"Third", {1, 1, 1, 1}, 0, {0, -1, 1}},
                 {"Unlit", {1, 1, 1, 1}, 0, {0, -1, -1}}}) +
        B3DNode("n", B3DMesh(triangle + B3DTris(0, {0, 1, 2}) + B3DTris(1, {0, 1, 2}) + B3DTris(2, {0, 1, 2}))));
    for (int load = 0; load < 2; ++load) {
        ASSERT_EQ(model.Load("b3d", file), "(no error)");
        // Both brushes share the one lightmap; a second load adds none.
        ASSERT_EQ(model.Lightmaps()->Materials()->Count(), 2);
        TGLLibMaterial* lightmap = model.Lightmaps()->Materials()->Items(1);
        EXPECT_EQ(lightmap->Name(), "light.bmp");
        EXPECT_EQ(lightmap->Material()->Texture()->TextureMode(), tmReplace);
        EXPECT_EQ(lightmap->TextureOffset()->AsAffineVector(), (TAffineVector{0.5f, 0, 0}));
        EXPECT_EQ(lightmap->TextureScale()->AsAffineVector(), (TAffineVector{4, 4, 1}));
        // The index counts from the start of the whole library, with the entry that was there
        // before the load.
        EXPECT_EQ(Group(model, 0)->LightMapIndex(), 1);
        EXPECT_EQ(Group(model, 1)->LightMapIndex(), 1);
        EXPECT_EQ(Group(model, 2)->LightMapIndex(), -1);
    }
    // Three brushes give three materials, and the second load finds them by name and adds no more.
    EXPECT_EQ(model.FreeForm()->MaterialLibrary()->Materials()->Count(), 3);
}

TEST(B3d, TheChunkLayerReadsTagsInAnyCaseAndSkipsWhatItDoesNotKnow)
{
    // The two-byte texs chunk and the four-byte BRUS chunk are too short to hold a record and
    // leave none behind; the proper TEXS after them is still read. ANIM, KEYS and BONE are passed
    // over by their length, at the top level, in a node and in a mesh.
    const std::string file = B3DChunk(
        "bb3d", TBytes().Int32(1).Data() + B3DChunk("texs", "ab") + B3DChunk("BRUS", "1234") + B3DTexs({{"t.bmp"}}) +
                    B3DChunk("ANIM", std::string(12, 'x')) +
                    B3DNode("root", B3DChunk("KEYS", "xxxx") + B3DMesh(B3DChunk("BONE", "yy")) + B3DNode("c", "")));
    TFileB3D b3d;
    // The test keeps the stream; the reader is only lent a pointer to it.
    auto stream = StreamOf(file);
    b3d.LoadFromStream(stream.get());
    ASSERT_EQ(b3d.Textures().size(), 1u);
    EXPECT_EQ(b3d.Textures()[0].Name, "t.bmp");
    EXPECT_TRUE(b3d.Materials().empty());
    ASSERT_NE(b3d.RootNode(), nullptr);
    EXPECT_EQ(b3d.RootNode()->Name, "root");
    // A MESH chunk without vertices still gives its node a mesh, and HasVertices tells the two
    // cases apart.
    ASSERT_NE(b3d.RootNode()->Mesh, nullptr);
    EXPECT_FALSE(b3d.RootNode()->Mesh->HasVertices);
    // A child hangs on its parent's Next, and Depth tells it from a node on the parent's level.
    ASSERT_NE(b3d.RootNode()->Next, nullptr);
    EXPECT_EQ(b3d.RootNode()->Next->Name, "c");
    EXPECT_EQ(b3d.RootNode()->Next->Depth, 1);

    // A name of 255 bytes without NUL ends there and the record goes on.
    TFileB3D longName;
    // The 40 zero bytes are the ten floats of position, scale and rotation. None is left over for
    // a NUL, so a reader that skipped one after the name would find the record a byte short.
    auto longStream = StreamOf(B3DFile(B3DChunk("NODE", std::string(255, 'n') + std::string(40, '\0'))));
    longName.LoadFromStream(longStream.get());
    EXPECT_EQ(longName.RootNode()->Name, std::string(255, 'n'));
}

// ---- Malformed files ----

TEST(B3d, IndicesPastTheirListsAreRefusedAndLeaveTheMeshAndLibrariesAsTheyWere)
{
    const std::string triangle = B3DVrts(0, 0, 0, cTriangle);
    // Messages give either the set or brush at fault or the offset of the chunk's header. Offset
    // 74 for VRTS is 8 bytes of file header, 4 of version, 50 of node header, name "n" and
    // transform, then 8 of MESH header and 4 of its brush number.
    for (const auto& [file, error] :
         {std::pair{B3DBrus({{"b"}}) + B3DNode("n", B3DMesh(triangle + B3DTris(0, {0, 1, 3}))),
                    "B3D: vertex number in node n 3 out of range (triangle set 0)"},
          std::pair{B3DBrus({{"b"}}) + B3DNode("n", B3DMesh(triangle + B3DTris(-1, {0, -1, 2}))),
                    "B3D: vertex number in node n -1 out of range (triangle set 0)"},
          std::pair{B3DBrus({{"a"}}) + B3DNode("n", B3DMesh(triangle + B3DTris(-1, {}) + B3DTris(1, {0, 1, 2}))),
                    "B3D: brush number 1 out of range (triangle set 1)"},
          std::pair{B3DTexs({{"t"}}) + B3DBrus({{"a", {1, 1, 1, 1}, 0, {1}}}),
                    "B3D: texture number 1 out of range (brush 0)"},
          std::pair{B3DTexs({{"t"}}) + B3DBrus({{"a", {1, 1, 1, 1}, 0, {0, -1, 1}}}),
                    "B3D: lightmap texture number 1 out of range (brush 0)"},
          std::pair{B3DChunk("BRUS", TBytes().Int32(-1).Int32(0).Data()),
                    "B3D: -1 brush textures announced, 4 bytes left"},
          std::pair{B3DChunk("BRUS", TBytes().Int32(INT32_MAX).Int32(0).Data()),
                    "B3D: 2147483647 brush textures announced, 4 bytes left"},
          std::pair{B3DNode("n", B3DMesh(B3DVrts(0, -1, 2, cTriangle))),
                    "B3D: VRTS texture set count -1 out of range (offset 74)"},
          std::pair{B3DNode("n", B3DMesh(B3DVrts(0, 1, INT32_MAX, cTriangle))),
                    "B3D: VRTS texture set size 2147483647 out of range (offset 74)"},
          std::pair{B3DNode("n", B3DMesh(B3DVrts(0, 0, 0, {{1, 2, 3, 4}}))),
                    "B3D: VRTS holds 16 bytes, no whole number of 12-byte vertices (offset 74)"}}) {
        // A good mesh is loaded first and the broken file is then added to it, so anything a
        // failure leaves behind or takes away shows.
        TModelFixture model;
        ASSERT_EQ(model.Load("b3d", B3DFile(MeshNode("kept"))), "(no error)");
        TGLLibMaterial* existing = model.FreeForm()->MaterialLibrary()->Materials()->Add();
        // "a0" is the name that brush 0 called "a" would get, so those cases meet a material that
        // is already there, while a brush "b" would bring a new "b0". In either case the count has
        // to stay at 1.
        existing->SetName("a0");
        EXPECT_EQ(model.Add("b3d", B3DFile(file + cPadding)), error);
        EXPECT_EQ(MeshNames(model), std::vector<std::string>{"kept"});
        EXPECT_EQ(model.FreeForm()->MaterialLibrary()->Materials()->Count(), 1);
    }
}

TEST(B3d, LengthsPastTheirParentOrTheFileAndDeepNestingAreRefused)
{
    // Nodes each holding the next as its last sub-chunk, written header after header.
    constexpr int cDepth = 10000;
    TBytes deep;
    // Each node takes 50 bytes: 8 of header, 2 of name and 40 of transform. Its length is its own
    // 42 bytes plus 50 for each node still to come. The first node past the limit has 257 before
    // it, so it starts at 12 + 257 × 50 = 12862.
    for (int i = 0; i < cDepth; ++i)
        deep.Chars("NODE").Int32(42 + 50 * (cDepth - 1 - i)).Chars(std::string("d\0", 2)).Zeros(40);
    std::string negative = B3DFile(B3DNode("n", ""));
    // Byte 16 is the length field of the first node, after 12 bytes of file header and version and
    // the 4 letters of its tag.
    negative.replace(16, 4, TBytes().Int32(-5).Data());
    std::string pastParent = B3DFile(B3DNode("n", MeshNode("c")));
    // The child node claims 4 bytes more than its parent holds.
    pastParent.replace(12 + 8 + 2 + 40 + 4, 4,
                       TBytes().Int32(static_cast<int32_t>(MeshNode("c").size() - 8 + 4)).Data());
    std::string pastFile = B3DFile(B3DNode("n", ""));
    // Only the 8 header bytes are exchanged, for those of a chunk one byte longer: the content is
    // 54 bytes and the header claims 55.
    pastFile.replace(0, 8, B3DChunk("BB3D", std::string(pastFile.size() - 8 + 1, 'x')).substr(0, 8));
    for (const auto& [file, error] : {
             std::pair{B3DFile(deep.Data()), "B3D: NODE chunks nested deeper than 256 (offset 12862)"},
             std::pair{negative, "B3D: NODE chunk length -5 runs past its parent or the file (offset 12)"},
             std::pair{pastParent, "B3D: NODE chunk length 138 runs past its parent or the file (offset 62)"},
             std::pair{pastFile, "B3D: BB3D chunk length 55 runs past its parent or the file (offset 0)"},
             // A brush record that ends inside its chunk's last values.
             std::pair{
                 B3DFile(B3DChunk("BRUS", TBytes().Int32(0).Chars(std::string("x\0", 2)).Int32(0).Data()) + cPadding),
                 "B3D: BRUS record runs past its chunk (offset 26)"},
             std::pair{B3DFile(B3DChunk("TEXS", "abcdef") + cPadding),
                       "B3D: TEXS record runs past its chunk (offset 26)"},
         }) {
        TModelFixture model;
        EXPECT_EQ(model.Load("b3d", file), error);
        // An error in the structure is raised before any mesh reaches the model.
        EXPECT_EQ(model.Meshes()->Count(), 0);
    }
}

TEST(B3d, AFileCutAtAnyByteRaisesItsErrorOrReadsWhatCameBefore)
{
    // Has textures, a brush with a lightmap and nested nodes, so that the cuts fall inside each of
    // these kinds of chunk.
    const std::string file = B3DFile(B3DTexs({{"t.bmp"}, {"l.bmp"}}) + B3DBrus({{"a", {1, 1, 1, 0.5f}, 0.5f, {0, 1}}}) +
                                     MeshNode("root", MeshNode("child")));
    // Starts with an empty file and stops one byte short of the whole one.
    for (size_t cut = 0; cut < file.size(); ++cut) {
        TModelFixture model;
        const std::string error = model.Load("b3d", file.substr(0, cut));
        // Only the BB3D length tells where its content ends, so every cut is seen.
        EXPECT_TRUE(error == "Stream read error" || error.rfind("B3D: ", 0) == 0 || error == "(no error)")
            << cut << ": " << error;
        // Below 8 bytes not even the BB3D header is complete, and such a file may pass as empty.
        // From there on the length is known and the missing end has to raise an error.
        if (cut >= 8) {
            EXPECT_NE(error, "(no error)") << cut;
        }
    }
}

} // namespace
} // namespace vx
