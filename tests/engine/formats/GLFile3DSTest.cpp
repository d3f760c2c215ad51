// 3DS files read into a free form: vertex splitting along smoothing groups, face groups and library materials,
// keyframe-only nodes, lights and cameras with their tracks; the stored form of the 3DS mesh objects and of the
// 3DS free form and actor; the 3DS light, camera and free form themselves.
#include "FormatsTesting.h"

#include "engine/base/VectorGeometry.h"
#include "engine/formats/GLFile3DS.h"
#include "engine/formats/GLFile3DSSceneObjects.h"
#include "engine/formats/support/Chunks3DS.h"
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLTexture.h"
#include "rtl/ClassesFiler.h"
#include "support/TempFolder.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <numbers>
#include <set>

namespace vx {
namespace {

using fixtures::Bytes3DS;
using fixtures::Chunk3DS;
using fixtures::NodeHeader3DS;
using fixtures::String3DS;
using fixtures::TBytes;
using fixtures::TChunkSpec3DS;
using fixtures::Track3DS;

// The malformed-scene test compares the whole error text with this string, so the carriage return
// inside it counts as much as the words. It is expected for a face that names vertex 8 of an
// 8-vertex cube and for a material group that names face 12 of 12.
const std::string InvalidChunk =
    "An invalid Chunk structure was encountered while reading\rthe database. Usually caused by a corrupt database or "
    "file.";

// Packs the values back to back with no count in front. It serves both as chunk payload for the
// reader and as the expected bytes of stored key values, so a change to the layout shows up in two
// kinds of test.
std::string Floats3DS(std::initializer_list<float> values)
{
    TBytes b;
    for (float v : values)
        b.Single(v);
    return b.Data();
}

// One 16-bit word and nothing else. Signed values such as a node id are cast to unsigned by the
// caller and keep their bits.
std::string Word3DS(uint16_t v)
{
    TBytes b;
    b.UInt16(v);
    return b.Data();
}

// Builds a complete file: the mesh data and the keyframe data become siblings under the root
// chunk. With an empty kfdata the keyframe chunk is left out altogether, so a test without nodes
// loads a file that has no keyframe section, not an empty one.
std::string Scene(std::vector<TChunkSpec3DS> mdata, std::vector<TChunkSpec3DS> kfdata = {})
{
    std::vector<TChunkSpec3DS> root{Chunk3DS(MDATA, {}, std::move(mdata))};
    if (!kfdata.empty())
        root.push_back(Chunk3DS(KFDATA, {}, std::move(kfdata)));
    return Bytes3DS(Chunk3DS(M3DMAGIC, {}, std::move(root)));
}

// Describes one mesh for MeshChunk, which leaves out the chunk of each optional part that is empty
// or false. Nothing is checked against anything else, and the malformed-scene test depends on that
// to write faces and groups whose indices are out of range.
struct TMeshSpec {
    std::string Name = "box";
    std::vector<TAffineVector> Vertices;
    std::vector<std::array<uint16_t, 3>> Faces;
    // Empty: no smoothing chunk.
    std::vector<uint32_t> Smoothing;
    // Material name and face indices.
    std::vector<std::pair<std::string, std::vector<uint16_t>>> Groups;
    // The coordinates are made up from the vertex index, u = index / 10 and v = 0.5, so vertex 3
    // gets (0.3, 0.5) and a copied vertex can be recognised by its u.
    bool TexCoords = false;
    // X axis, Y axis, Z axis, origin.
    std::vector<float> LocalMatrix;
};

// Nests the parts as the reader expects them: material groups and smoothing masks are children of
// the face array, while points, texture coordinates and the local matrix are its siblings. Vertex,
// face and group counts are written as 16-bit words, so a spec may hold at most 65535 of each;
// splitting in the reader can still go past that.
TChunkSpec3DS MeshChunk(const TMeshSpec& desc)
{
    TBytes points;
    points.UInt16(static_cast<uint16_t>(desc.Vertices.size()));
    for (const TAffineVector& v : desc.Vertices)
        points.Vector(v);
    TBytes faces;
    faces.UInt16(static_cast<uint16_t>(desc.Faces.size()));
    // A face record is four words: three vertex indices and a last word, which is the same for
    // each face here.
    for (const auto& f : desc.Faces)
        faces.UInt16(f[0]).UInt16(f[1]).UInt16(f[2]).UInt16(7);
    std::vector<TChunkSpec3DS> faceChildren;
    // Groups are written in the order of the spec, and the split test relies on this when it
    // expects the face group of B before that of A.
    for (const auto& [name, indices] : desc.Groups) {
        TBytes group;
        group.Chars(String3DS(name)).UInt16(static_cast<uint16_t>(indices.size()));
        for (uint16_t i : indices)
            group.UInt16(i);
        faceChildren.push_back(Chunk3DS(MSH_MAT_GROUP, group.Data()));
    }
    // The masks go out as bare 32-bit values with no count, so a spec that sets Smoothing has to
    // give one mask per face.
    if (!desc.Smoothing.empty()) {
        TBytes smoothing;
        for (uint32_t mask : desc.Smoothing)
            smoothing.Int32(static_cast<int32_t>(mask));
        faceChildren.push_back(Chunk3DS(SMOOTH_GROUP, smoothing.Data()));
    }
    std::vector<TChunkSpec3DS> children{Chunk3DS(POINT_ARRAY, points.Data())};
    if (desc.TexCoords) {
        TBytes uv;
        uv.UInt16(static_cast<uint16_t>(desc.Vertices.size()));
        for (size_t i = 0; i < desc.Vertices.size(); ++i)
            uv.Single(static_cast<float>(i) / 10).Single(0.5f);
        children.push_back(Chunk3DS(TEX_VERTS, uv.Data()));
    }
    children.push_back(Chunk3DS(FACE_ARRAY, faces.Data(), std::move(faceChildren)));
    if (!desc.LocalMatrix.empty()) {
        TBytes matrix;
        for (float v : desc.LocalMatrix)
            matrix.Single(v);
        children.push_back(Chunk3DS(MESH_MATRIX, matrix.Data()));
    }
    return Chunk3DS(NAMED_OBJECT, String3DS(desc.Name), {Chunk3DS(N_TRI_OBJECT, {}, std::move(children))});
}

// The unit cube, its faces wound counter-clockwise seen from outside.
TMeshSpec Cube()
{
    // Corner i takes x from bit 0 of i, y from bit 1 and z from bit 2: corner 5 is binary 101 and
    // lies at (1, 0, 1).
    TMeshSpec desc;
    for (int i = 0; i < 8; ++i)
        desc.Vertices.push_back(
            {static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1), static_cast<float>((i >> 2) & 1)});
    // Two triangles per side, in the order z = 0, z = 1, y = 0, y = 1, x = 0, x = 1. The choice of
    // diagonal matters: corner 0 lies on the diagonal of each of its three sides and corner 1 on
    // that of x = 1 alone, and the smoothed normals expected below are worked out from these
    // triangle counts.
    desc.Faces = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                  {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    return desc;
}

// The name chunk is put in front of whatever the caller passes, so the reader meets the name
// before the properties that belong to it.
TChunkSpec3DS Material(const std::string& name, std::vector<TChunkSpec3DS> children = {})
{
    children.insert(children.begin(), Chunk3DS(MAT_NAME, String3DS(name)));
    return Chunk3DS(MAT_ENTRY, {}, std::move(children));
}

// Wraps a whole-number percentage in the sub-chunk the reader looks for under a material property:
// 50 stands for one half.
TChunkSpec3DS Percent(uint16_t tag, uint16_t percent)
{
    return Chunk3DS(tag, {}, {Chunk3DS(INT_PERCENTAGE, Word3DS(percent))});
}

// Writes the colour as three floats in a sub-chunk, so the values reach the material without a
// detour through bytes and can be compared exactly.
TChunkSpec3DS Color(uint16_t tag, float r, float g, float b)
{
    return Chunk3DS(tag, {}, {Chunk3DS(COLOR_F, Floats3DS({r, g, b}))});
}

// Names a texture file without creating one. The fixture ignores missing textures, so most tests
// can use invented names.
TChunkSpec3DS Map(uint16_t tag, const std::string& file)
{
    return Chunk3DS(tag, {}, {Chunk3DS(MAT_MAPNAME, String3DS(file))});
}

// The payload of the light chunk is its position; colour and multiplier follow as children, then
// the chunks of more. Passing a DL_SPOTLIGHT chunk in more turns the result into a spot light, in
// spite of the function's name.
TChunkSpec3DS OmniLight(const std::string& name, TAffineVector pos, TAffineVector color, float multiplier,
                        std::vector<TChunkSpec3DS> more = {})
{
    std::vector<TChunkSpec3DS> children{Chunk3DS(COLOR_F, Floats3DS({color[0], color[1], color[2]})),
                                        Chunk3DS(DL_MULTIPLIER, Floats3DS({multiplier}))};
    for (auto& c : more)
        children.push_back(std::move(c));
    return Chunk3DS(NAMED_OBJECT, String3DS(name),
                    {Chunk3DS(N_DIRECT_LIGHT, Floats3DS({pos[0], pos[1], pos[2]}), std::move(children))});
}

// The id and the header come first, then the tracks and other chunks of more. The parent is the id
// of another node in the same scene, with -1 for none; it isn't checked, which lets tests name a
// missing parent or close a loop.
TChunkSpec3DS Node(uint16_t kind, int16_t id, const std::string& name, int16_t parent,
                   std::vector<TChunkSpec3DS> more = {})
{
    std::vector<TChunkSpec3DS> children{Chunk3DS(NODE_ID, Word3DS(static_cast<uint16_t>(id))),
                                        NodeHeader3DS(name, parent)};
    for (auto& c : more)
        children.push_back(std::move(c));
    return Chunk3DS(kind, {}, std::move(children));
}

// Two keys, at frames 0 and 10. It is used where a test asks whether a node's tracks were
// attached, or whether an object stays in its place although it has a track.
TChunkSpec3DS PositionTrack()
{
    return Chunk3DS(POS_TRACK_TAG, Track3DS({{0, {1, 2, 3}}, {10, {4, 5, 6}}}));
}

// Each test gets a new fixture and so starts with empty material libraries. Within one test the
// form is shared: a further Load replaces the mesh, but the library keeps its materials unless the
// test clears them.
class Reader3DSTest : public testing::Test, public TModelFixture {
protected:
    // A failed ASSERT_EQ returns from this helper and not from the test that called it, so the
    // caller runs on with whatever mesh the form then holds.
    void LoadOk(const std::string& bytes) { ASSERT_EQ(Load("3ds", bytes), "(no error)"); }
    // Gives null for a mesh object that isn't one of the 3DS classes, since the cast is a checked
    // one.
    TGLFile3DSDummyObject* Object(int index) { return dynamic_cast<TGLFile3DSDummyObject*>(Mesh(index)); }
    TGLMaterialLibrary* Library() { return FreeForm()->MaterialLibrary(); }
    TGLLibMaterial* LibMaterial(const std::string& name) { return Library()->Materials()->GetLibMaterialByName(name); }
};

// ---- Vertex splitting ----

TEST_F(Reader3DSTest, CubeWithoutSmoothingGetsAVertexAndFlatNormalPerCorner)
{
    // Without a smoothing chunk no two faces share a vertex, so 12 triangles with 3 corners each
    // need 36 vertices in place of the cube's 8.
    LoadOk(Scene({MeshChunk(Cube())}));
    TMeshObject* mesh = Mesh();
    EXPECT_EQ(mesh->ClassType(), TGLFile3DSMeshObject::StaticClass());
    EXPECT_EQ(mesh->Mode(), momFaceGroups);
    ASSERT_EQ(mesh->Vertices()->Count(), 36);
    ASSERT_EQ(mesh->FaceGroups()->Count(), 1);
    auto* group = static_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(0));
    const std::vector<int> indices = Ints(group->VertexIndices());
    ASSERT_EQ(indices.size(), 36u);
    // Every corner has its own vertex, whose unit normal points out of the cube along one axis.
    EXPECT_EQ(std::set<int>(indices.begin(), indices.end()).size(), 36u);
    // Takes the triangles apart through the index list and not through the vertex order, because
    // first uses keep their old index while copies are appended behind them.
    for (size_t f = 0; f < 12; ++f) {
        const TAffineVector a = mesh->Vertices()->Items(indices[3 * f]);
        const TAffineVector b = mesh->Vertices()->Items(indices[3 * f + 1]);
        const TAffineVector c = mesh->Vertices()->Items(indices[3 * f + 2]);
        // The triangle's centroid relative to the cube's centre at (0.5, 0.5, 0.5). For the first
        // triangle this is about (-0.17, 0.17, -0.5), and its product with the normal (0, 0, -1)
        // is 0.5, well over the limit of 0.1; an inward normal would give -0.5.
        const TAffineVector centre{(a[0] + b[0] + c[0]) / 3 - 0.5f, (a[1] + b[1] + c[1]) / 3 - 0.5f,
                                   (a[2] + b[2] + c[2]) / 3 - 0.5f};
        for (int k = 0; k < 3; ++k) {
            const TAffineVector n = mesh->Normals()->Items(indices[3 * f + k]);
            EXPECT_NEAR(VectorLength(n), 1, 1e-6);
            EXPECT_GT(VectorDotProduct(n, centre), 0.1f) << "face " << f;
            // A unit vector's absolute components add up to 1 just when it lies along an axis. A
            // normal smoothed along the cube's diagonal would give about 1.73.
            EXPECT_NEAR(std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]), 1, 1e-6);
        }
    }
}

TEST_F(Reader3DSTest, OneSmoothingGroupKeepsTheVerticesWithAreaWeightedNormals)
{
    TMeshSpec cube = Cube();
    // One bit common to all twelve faces, so no corner has to be split and the 8 vertices stay as
    // they are.
    cube.Smoothing.assign(12, 1);
    LoadOk(Scene({MeshChunk(cube)}));
    TMeshObject* mesh = Mesh();
    ASSERT_EQ(mesh->Vertices()->Count(), 8);
    // Vertex 0 lies in two triangles of each of its three faces: the sum points along the diagonal.
    const TAffineVector n0 = mesh->Normals()->Items(0);
    // Each of the three sides adds its unit normal twice, (-2, -2, -2) in all, which normalises to
    // about -0.577 per component. The triangles are all of one size, so the area weights come down
    // to counting them.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(n0[k], -1 / std::sqrt(3.0f), 1e-6);
    // Vertex 1 lies in one triangle of the y = 0 and z = 0 faces and two of the x = 1 face: (2, -1, -1).
    const TAffineVector n1 = mesh->Normals()->Items(1);
    // The sum (2, -1, -1) has length sqrt(6), so x is about 0.816 and y and z about -0.408.
    EXPECT_NEAR(n1[0], 2 / std::sqrt(6.0f), 1e-6);
    EXPECT_NEAR(n1[1], -1 / std::sqrt(6.0f), 1e-6);
    EXPECT_NEAR(n1[2], -1 / std::sqrt(6.0f), 1e-6);
}

// Two triangles meet in vertices 0 and 2. If they share, the quad keeps its 4 vertices; if not,
// both vertices are copied for the second triangle and there are 6.
TEST_F(Reader3DSTest, FacesShareVerticesOnlyThroughTheLowestSetBitOfTheirMasks)
{
    struct TCase {
        uint32_t First, Second;
        int Vertices;
    };
    // Two triangles on the edge 0-2 of a quad.
    const TCase cases[] = {{5, 1, 4}, {5, 3, 4}, {5, 4, 6}, {2, 6, 4}, {1, 2, 6}, {0, 1, 6}, {1, 0, 6}, {0, 0, 6}};
    // Masks 5 (binary 101) and 3 (binary 011) both have bit 1 lowest and share. Masks 5 and 4 have
    // bit 4 in common, yet their lowest bits are 1 and 4, so they split. A mask of 0 has no bit to
    // match and shares with nothing, not even with another 0.
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.First << " and " << c.Second);
        TMeshSpec quad;
        quad.Vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        quad.Faces = {{0, 1, 2}, {0, 2, 3}};
        quad.Smoothing = {c.First, c.Second};
        LoadOk(Scene({MeshChunk(quad)}));
        EXPECT_EQ(Mesh()->Vertices()->Count(), c.Vertices);
    }
}

TEST_F(Reader3DSTest, InvertedNormalsPointInwardsWithTheSameWinding)
{
    // The first load, with the default orientation, gives the reference for normals and index
    // order.
    LoadOk(Scene({MeshChunk(Cube())}));
    const std::vector<float> outward = Floats(Mesh()->Normals());
    const std::vector<int> winding =
        Ints(static_cast<TFGVertexIndexList*>(Mesh()->FaceGroups()->Items(0))->VertexIndices());
    // The orientation is set before the second load because the normals are worked out while the
    // file is read.
    FreeForm()->SetNormalsOrientation(mnoInvert);
    LoadOk(Scene({MeshChunk(Cube())}));
    const std::vector<float> inward = Floats(Mesh()->Normals());
    ASSERT_EQ(inward.size(), outward.size());
    // An exact comparison is right here: negating a float loses nothing, and a zero compares equal
    // to a negative zero.
    for (size_t i = 0; i < inward.size(); ++i)
        EXPECT_EQ(inward[i], -outward[i]);
    EXPECT_EQ(Ints(static_cast<TFGVertexIndexList*>(Mesh()->FaceGroups()->Items(0))->VertexIndices()), winding);
}

// With no smoothing the second face (0, 2, 3) cannot use the corners the first one took. Vertices
// 0 and 2 are copied to 4 and 5, whereas 3 is used for the first time and keeps its place, which
// makes the face (4, 5, 3).
TEST_F(Reader3DSTest, SplitVerticesCopyTheirTextureCoordinatesAndGroupsSeeTheSplits)
{
    TMeshSpec quad;
    quad.Vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad.Faces = {{0, 1, 2}, {0, 2, 3}};
    quad.TexCoords = true;
    // The groups are listed against the order of both the faces and the materials, so the expected
    // result shows that face groups follow the order in the file.
    quad.Groups = {{"B", {1}}, {"A", {0}}};
    LoadOk(Scene({Material("A"), Material("B"), MeshChunk(quad)}));
    TMeshObject* mesh = Mesh();
    ASSERT_EQ(mesh->Vertices()->Count(), 6);
    // Six coordinates of three components: the four originals with u from 0 to 0.3, then those of
    // vertices 0 and 2 again, with u = 0 and 0.2, for the copies.
    EXPECT_EQ(Floats(mesh->TexCoords()),
              (std::vector<float>{0, 0.5f, 0, 0.1f, 0.5f, 0, 0.2f, 0.5f, 0, 0.3f, 0.5f, 0, 0, 0.5f, 0, 0.2f, 0.5f, 0}));
    ASSERT_EQ(mesh->FaceGroups()->Count(), 2);
    auto* first = static_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(0));
    auto* second = static_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(1));
    EXPECT_EQ(first->MaterialName(), "B");
    EXPECT_EQ(Ints(first->VertexIndices()), (std::vector<int>{4, 5, 3}));
    EXPECT_EQ(second->MaterialName(), "A");
    EXPECT_EQ(Ints(second->VertexIndices()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(mesh->LightMapTexCoords()->Count(), 0);
}

// With the switch off, the two Steel groups, which name only 4 of the 12 faces, are not followed:
// a single face group takes all 36 corners.
TEST_F(Reader3DSTest, WithoutMaterialAllocationOneGroupTakesAFreshLibraryMaterial)
{
    TMeshSpec cube = Cube();
    cube.Groups = {{"Steel", {0, 1, 2}}, {"Steel", {3}}};
    // The switch is global, so it is put back straight after the load and before the first ASSERT,
    // which could leave the test early and pass the changed value on to later tests. This is also
    // why Load is called here and not LoadOk.
    vGLVectorFileObjectsAllocateMaterials = false;
    const std::string error = Load("3ds", Scene({Material("Steel"), MeshChunk(cube)}));
    vGLVectorFileObjectsAllocateMaterials = true;
    ASSERT_EQ(error, "(no error)");
    ASSERT_EQ(Mesh()->FaceGroups()->Count(), 1);
    auto* group = static_cast<TFGVertexIndexList*>(Mesh()->FaceGroups()->Items(0));
    EXPECT_EQ(group->VertexIndices()->Count(), 36);
    // The library holds one material, and it isn't the file's Steel: the name was made up for the
    // mesh and the face group carries it.
    ASSERT_EQ(Library()->Materials()->Count(), 1);
    EXPECT_NE(group->MaterialName(), "Steel");
    EXPECT_EQ(group->MaterialName(), Library()->Materials()->Items(0)->Name());
}

TEST_F(Reader3DSTest, SplitVerticesPast65535KeepTheirIndices)
{
    // One triangle 21846 times over and no smoothing groups: every corner after the first three is a copy, 65538
    // vertices in all, more than a face record's 16-bit indices can name.
    TMeshSpec many;
    many.Name = "many";
    many.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // 21846 faces still fit the 16-bit count of the face array; it is their 3 x 21846 = 65538
    // corners that go past 65535 once they are split.
    many.Faces.assign(21846, {0, 1, 2});
    LoadOk(Scene({MeshChunk(many)}));
    ASSERT_EQ(Mesh()->Vertices()->Count(), 65538);
    auto* all = static_cast<TFGVertexIndexList*>(Mesh()->FaceGroups()->Items(0));
    ASSERT_EQ(all->VertexIndices()->Count(), 3 * 21846);
    // Cut to 16 bits this index would come out as 1 and name the corner (1, 0, 0). The next line
    // checks that the vertex really is the third corner, (0, 1, 0).
    EXPECT_EQ(all->VertexIndices()->Items(65537), 65537);
    EXPECT_EQ((*Mesh()->Vertices())[65537], (TAffineVector{0, 1, 0}));

    // Material groups take the same corners: the last face's are the last three vertices.
    many.Groups = {{"M", {0, 21845}}};
    LoadOk(Scene({Material("M"), MeshChunk(many)}));
    auto* group = static_cast<TFGVertexIndexList*>(Mesh()->FaceGroups()->Items(0));
    // Face 21845 is the last one and its corners start at 3 x 21845 = 65535.
    EXPECT_EQ(Ints(group->VertexIndices()), std::vector<int>({0, 1, 2, 65535, 65536, 65537}));
}

// ---- Materials ----

TEST_F(Reader3DSTest, MaterialColoursShininessAndTransparency)
{
    // The group spells the name with a small g while the file's material is called Glass, so the
    // load succeeds only if the two are matched without regard to case.
    TMeshSpec cube = Cube();
    cube.Groups = {{"glass", {0}}, {"Plain", {1}}};
    LoadOk(Scene({Material("Glass", {Color(MAT_AMBIENT, 0.1f, 0.2f, 0.3f), Color(MAT_DIFFUSE, 0.4f, 0.5f, 0.6f),
                                     Color(MAT_SPECULAR, 1, 0.5f, 0.25f), Percent(MAT_SHININESS, 50),
                                     Percent(MAT_SHIN2PCT, 40), Percent(MAT_TRANSPARENCY, 25)}),
                  Material("Plain", {Percent(MAT_SHININESS, 3)}), MeshChunk(cube)}));
    // The group's spelling names the library material.
    TGLLibMaterial* glass = LibMaterial("glass");
    ASSERT_NE(glass, nullptr);
    TGLMaterial* m = glass->Material();
    EXPECT_EQ(m->FrontProperties()->Ambient()->Color(), (TColorVector{0.1f, 0.2f, 0.3f, 1}));
    // The alpha comes from the transparency: 25 percent leaves 1 - 0.25 = 0.75. The material
    // without such a chunk, checked at the end, stays at 1.
    EXPECT_EQ(m->FrontProperties()->Diffuse()->Color(), (TColorVector{0.4f, 0.5f, 0.6f, 0.75f}));
    const TColorVector specular = m->FrontProperties()->Specular()->Color();
    // The shininess strength of 40 percent scales the file's specular colour: 1, 0.5 and 0.25
    // become 0.4, 0.2 and 0.1. The alpha takes the 0.4 itself.
    EXPECT_FLOAT_EQ(specular[0], 0.4f);
    EXPECT_FLOAT_EQ(specular[1], 0.2f);
    EXPECT_FLOAT_EQ(specular[2], 0.1f);
    EXPECT_FLOAT_EQ(specular[3], 0.4f);
    // The percentage is spread over 128 steps: 0.5 x 128 = 64.
    EXPECT_EQ(m->FrontProperties()->Shininess(), 64);
    EXPECT_EQ(m->BlendingMode(), bmTransparency);
    EXPECT_FALSE(m->Texture()->Disabled());
    // 0.03 x 128 = 3.84.
    EXPECT_EQ(LibMaterial("Plain")->Material()->FrontProperties()->Shininess(), 4);
    EXPECT_EQ(LibMaterial("Plain")->Material()->FrontProperties()->Diffuse()->Color()[3], 1);
}

TEST_F(Reader3DSTest, OpacityAndBumpMapsMakeFurtherMaterialsAndASecondLoadReusesThem)
{
    TMeshSpec cube = Cube();
    cube.Groups = {{"Leaf", {0, 1}}};
    const std::string bytes = Scene({Material("Leaf", {Color(MAT_DIFFUSE, 0, 1, 0), Map(MAT_OPACMAP, "leafmask.bmp"),
                                                       Map(MAT_BUMPMAP, "bumps.bmp")}),
                                     MeshChunk(cube)});
    LoadOk(bytes);
    // One material entry makes three library materials: the entry itself, one for the opacity map
    // and one for the bump map, the last two named after their files. The first refers to the
    // opacity map by name as its second texture.
    ASSERT_EQ(Library()->Materials()->Count(), 3);
    TGLLibMaterial* leaf = Library()->Materials()->Items(0);
    EXPECT_EQ(leaf->Name(), "Leaf");
    EXPECT_EQ(leaf->Texture2Name(), "leafmask.bmp");
    TGLLibMaterial* mask = Library()->Materials()->Items(1);
    EXPECT_EQ(mask->Name(), "leafmask.bmp");
    EXPECT_EQ(Library()->Materials()->Items(2)->Name(), "bumps.bmp");

    // The file says green, so painting the material red shows on the second load whether the entry
    // was reused or written over.
    leaf->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 0, 0, 1});
    LoadOk(bytes);
    EXPECT_EQ(Library()->Materials()->Count(), 3);
    EXPECT_EQ(leaf->Material()->FrontProperties()->Diffuse()->Color(), (TColorVector{1, 0, 0, 1}));
    EXPECT_EQ(static_cast<TFGVertexIndexList*>(Mesh()->FaceGroups()->Items(0))->MaterialName(), "Leaf");
}

TEST_F(Reader3DSTest, SelfIlluminationMapGivesALightMapAndItsCoordinates)
{
    TMeshSpec quad;
    quad.Vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    quad.Faces = {{0, 1, 2}};
    quad.TexCoords = true;
    quad.Groups = {{"Lit", {0}}};
    // Takes index 0 in the lightmap library, so that the index 1 expected below must come from the
    // position at which the new light map was added.
    Lightmaps()->Materials()->Add()->SetName("other");
    LoadOk(Scene({Material("Lit", {Map(MAT_SELFIMAP, "light.bmp")}), MeshChunk(quad)}));
    auto* group = static_cast<TFGVertexIndexList*>(Mesh()->FaceGroups()->Items(0));
    EXPECT_EQ(group->LightMapIndex(), 1);
    EXPECT_EQ(Lightmaps()->Materials()->Items(1)->Name(), "light.bmp");
    // The file has one set of texture coordinates, and a mesh with a light map uses it for both
    // textures.
    EXPECT_EQ(Floats(Mesh()->LightMapTexCoords()), Floats(Mesh()->TexCoords()));
}

TEST_F(Reader3DSTest, TexturesThatFailToLoadRaiseWithTheirPrefixUnlessIgnored)
{
    TTempFolder folder("reader3ds_textures");
    const std::string broken = (folder.Path() / "broken.bmp").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the reader opens it. It exists but is no bitmap, so loading fails on its contents.
    std::ofstream(broken, std::ios::binary) << "BM not a bitmap";
    FreeForm()->SetIgnoreMissingTextures(false);
    // The two libraries get different search paths, so the end of each message tells which library
    // the reader tried to load the map through.
    Library()->SetTexturePaths("nowhere");
    Lightmaps()->SetTexturePaths("dark");
    struct TCase {
        TChunkSpec3DS MapChunk;
        std::string Prefix, Paths;
    };
    const TCase cases[] = {{Map(MAT_TEXMAP, broken), "Error!loading main texture\r\r", "nowhere"},
                           {Map(MAT_OPACMAP, broken), "Error!loading opacity texture\r\r", "nowhere"},
                           {Map(MAT_BUMPMAP, broken), "Error!loading bump map texture\r\r", "nowhere"},
                           {Map(MAT_SELFIMAP, broken), "Error loading light map texture\r\r", "dark"}};
    TMeshSpec cube = Cube();
    cube.Groups = {{"M", {0}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Prefix);
        // A material of a name already in the library is reused without its file data being
        // applied, so both libraries are emptied to make each case load its own map under the name
        // M.
        Library()->Materials()->Clear();
        Lightmaps()->Materials()->Clear();
        const std::string error = Load("3ds", Scene({Material("M", {c.MapChunk}), MeshChunk(cube)}));
        // Searching backwards from position 0 can match nowhere but at the start, so this asks
        // whether the message begins with the prefix.
        ASSERT_EQ(error.rfind(c.Prefix, 0), 0u) << error;
        // The separator " in\\n\\r" is 5 characters long. The message must be longer than prefix,
        // separator and paths together, which means that the cause of the failure stands between
        // them.
        EXPECT_GT(error.size(), c.Prefix.size() + 5 + c.Paths.size());
        EXPECT_EQ(error.substr(error.size() - 5 - c.Paths.size()), " in\n\r" + c.Paths);
    }
    // Ignored, the material keeps its colours.
    FreeForm()->SetIgnoreMissingTextures(true);
    Library()->Materials()->Clear();
    LoadOk(Scene({Material("M", {Color(MAT_DIFFUSE, 0.5f, 0.25f, 1), Map(MAT_TEXMAP, broken)}), MeshChunk(cube)}));
    EXPECT_EQ(LibMaterial("M")->Material()->FrontProperties()->Diffuse()->Color(), (TColorVector{0.5f, 0.25f, 1, 1}));
}

// ---- Keyframes, lights and cameras ----

std::vector<TChunkSpec3DS> KeyframeHeader()
{
    // The last value is the animation length. The 4 given here is the number of morph targets that
    // the loaded objects are expected to have.
    TBytes kfhdr;
    kfhdr.UInt16(5).Chars(String3DS("scene")).Int32(4);
    return {Chunk3DS(KFHDR, kfhdr.Data())};
}

// The expected order is meshes, then the nodes that became objects of their own, then lights, then
// cameras. The light node adds no object: its motion goes to the light it belongs to.
TEST_F(Reader3DSTest, ObjectsComeInTheirOrderWithAnEmptyMorphTargetPerFrame)
{
    TMeshSpec a = Cube();
    a.Name = "Body";
    std::vector<TChunkSpec3DS> kf = KeyframeHeader();
    kf.push_back(Node(OBJECT_NODE, 0, "body", -1, {PositionTrack()}));
    kf.push_back(Node(OBJECT_NODE, 1, "Helper", 0, {PositionTrack()}));
    kf.push_back(Node(LIGHT_NODE, 2, "Lamp", -1, {PositionTrack()}));
    // A camera record holds position, target, roll angle and lens length, in this order.
    TBytes camera;
    camera.Vector({1, 2, 3}).Vector({4, 5, 6}).Single(0.5f).Single(35);
    LoadOk(Scene({MeshChunk(a), OmniLight("Lamp", {1, 2, 3}, {1, 0.5f, 0.25f}, 2),
                  OmniLight("Lamp2", {0, 0, 5}, {1, 1, 1}, 1),
                  Chunk3DS(NAMED_OBJECT, String3DS("Cam"), {Chunk3DS(N_CAMERA, camera.Data())})},
                 std::move(kf)));
    // The node "body" matches the mesh "Body" for its motion, yet it is listed as an object too,
    // which makes two objects for one shape; with Helper, two lights and a camera that is six.
    ASSERT_EQ(Meshes()->Count(), 6);
    const std::vector<std::pair<std::string, TClass>> expected{
        {"Body", TGLFile3DSMeshObject::StaticClass()},       {"body", TGLFile3DSMeshObject::StaticClass()},
        {"Helper", TGLFile3DSMeshObject::StaticClass()},     {"Lamp", TGLFile3DSOmniLightObject::StaticClass()},
        {"Lamp2", TGLFile3DSOmniLightObject::StaticClass()}, {"Cam", TGLFile3DSCameraObject::StaticClass()}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Mesh(i)->Name(), expected[static_cast<size_t>(i)].first);
        EXPECT_EQ(Mesh(i)->ClassType(), expected[static_cast<size_t>(i)].second);
        EXPECT_EQ(static_cast<TMorphableMeshObject*>(Mesh(i))->MorphTargets()->Count(), 4);
    }
    // The motion differing in case is the mesh's too; the nodes have no vertices; the helper's parent is the node.
    EXPECT_EQ(Object(0)->Tracks()->Count(), 3);
    // The node was given a position track alone, and still three are counted: rotation and scale
    // get tracks as well.
    EXPECT_EQ(Object(1)->Tracks()->Count(), 3);
    EXPECT_EQ(Object(1)->Vertices()->Count(), 0);
    EXPECT_EQ(Object(2)->Parent(), Mesh(1));
    // Lights pair with motions by position: the second has none.
    EXPECT_EQ(Object(3)->Tracks()->Count(), 2);
    EXPECT_EQ(Object(4)->Tracks()->Count(), 0);
    EXPECT_EQ(Object(5)->Tracks()->Count(), 0);
}

// A track with a single key at frame 0, enough to place a node. The number of values has to fit
// the kind: three for position or scale, four for rotation, the angle first and then the axis.
TChunkSpec3DS Key(uint16_t track, std::vector<float> values)
{
    return Chunk3DS(track, Track3DS({{0, std::move(values)}}));
}

TEST_F(Reader3DSTest, InstanceNodesShowTheirMeshOnceMoreWhereTheyPutIt)
{
    // BOLT: local frame moved to (5, 0, 0), so its corners (0, 0, 0), (1, 0, 0), (0, 1, 0) in that frame are stored
    // at x + 5. NUT: only instance nodes name it, its frame at z = 50.
    TMeshSpec bolt;
    bolt.Name = "BOLT";
    bolt.Vertices = {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
    bolt.Faces = {{0, 1, 2}};
    bolt.Groups = {{"M", {0}}};
    // Three identity axes and the origin (5, 0, 0). The stored corners include this offset, and
    // the reader has to take it off before an instance node can put the shape elsewhere.
    bolt.LocalMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 0};
    // The copy keeps the faces and the material group of the bolt; name, vertices and frame have
    // to be replaced together, because the corners must stay (0, 0, 0), (1, 0, 0) and (0, 1, 0)
    // within the frame.
    TMeshSpec nut = bolt;
    nut.Name = "NUT";
    nut.Vertices = {{0, 0, 50}, {1, 0, 50}, {0, 1, 50}};
    nut.LocalMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 50};
    const float quarter = std::numbers::pi_v<float> / 2;
    std::vector<TChunkSpec3DS> kf = KeyframeHeader();
    kf.push_back(Node(OBJECT_NODE, 0, "BOLT", -1, {Key(POS_TRACK_TAG, {5, 0, 0})}));
    // A group node moved to x = 100 and scaled twice.
    kf.push_back(Node(
        OBJECT_NODE, 1, "$$$DUMMY", -1,
        {Chunk3DS(INSTANCE_NAME, String3DS("grp")), Key(POS_TRACK_TAG, {100, 0, 0}), Key(SCL_TRACK_TAG, {2, 2, 2})}));
    // Turned by a key of -pi/2 about z (a quarter turn anticlockwise), about a pivot at the frame's (1, 0, 0).
    kf.push_back(Node(OBJECT_NODE, 2, "BOLT", -1,
                      {Chunk3DS(INSTANCE_NAME, String3DS("b2")), Chunk3DS(PIVOT, Floats3DS({1, 0, 0})),
                       Key(POS_TRACK_TAG, {0, 10, 0}), Key(ROT_TRACK_TAG, {-quarter, 0, 0, 1})}));
    // In the group's frame.
    kf.push_back(
        Node(OBJECT_NODE, 3, "BOLT", 1, {Chunk3DS(INSTANCE_NAME, String3DS("b3")), Key(POS_TRACK_TAG, {1, 0, 0})}));
    kf.push_back(
        Node(OBJECT_NODE, 4, "nut", -1, {Chunk3DS(INSTANCE_NAME, String3DS("n1")), Key(POS_TRACK_TAG, {0, 0, 50})}));
    kf.push_back(
        Node(OBJECT_NODE, 5, "NUT", -1, {Chunk3DS(INSTANCE_NAME, String3DS("n2")), Key(POS_TRACK_TAG, {0, 0, 60})}));
    LoadOk(Scene({Material("M"), MeshChunk(bolt), MeshChunk(nut)}, std::move(kf)));

    struct TExpected {
        std::string Name;
        std::vector<float> Vertices;
    };
    // For b2 the corner (0, 0, 0) less the pivot is (-1, 0, 0), the quarter turn makes it (0, -1,
    // 0) and the position (0, 10, 0) brings it to (0, 9, 0). For b3 the corner (1, 0, 0) moves to
    // (2, 0, 0), is doubled to (4, 0, 0) by the group and shifted by 100 to (104, 0, 0).
    const std::vector<TExpected> expected = {
        {"BOLT", {5, 0, 0, 6, 0, 0, 5, 1, 0}},
        {"NUT", {0, 0, 50, 1, 0, 50, 0, 1, 50}},
        {"$$$DUMMY.grp", {}},
        {"BOLT.b2", {0, 9, 0, 0, 10, 0, -1, 9, 0}},
        {"BOLT.b3", {102, 0, 0, 104, 0, 0, 102, 2, 0}},
        // The first node of a mesh that only instance nodes name is the mesh's own place: no copy.
        {"nut.n1", {}},
        {"NUT.n2", {0, 0, 60, 1, 0, 60, 0, 1, 60}},
    };
    ASSERT_EQ(Meshes()->Count(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].Name);
        TMeshObject* mesh = Mesh(static_cast<int>(i));
        EXPECT_EQ(mesh->Name(), expected[i].Name);
        const std::vector<float> vertices = Floats(mesh->Vertices());
        ASSERT_EQ(vertices.size(), expected[i].Vertices.size());
        for (size_t k = 0; k < vertices.size(); ++k)
            EXPECT_NEAR(vertices[k], expected[i].Vertices[k], 1e-5f) << k;
        // Nodes without vertices, the group and the first NUT node, have no face groups or normals
        // to look at.
        if (vertices.empty())
            continue;
        // Each copy keeps the mesh's material and upright normals, and draws where its vertices are.
        ASSERT_EQ(mesh->FaceGroups()->Count(), 1);
        EXPECT_EQ(mesh->FaceGroups()->Items(0)->MaterialName(), "M");
        EXPECT_EQ(Ints(static_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(0))->VertexIndices()),
                  std::vector<int>({0, 1, 2}));
        for (int k = 0; k < 3; ++k) {
            const TAffineVector n = (*mesh->Normals())[k];
            EXPECT_NEAR(n[0], 0, 1e-6f);
            EXPECT_NEAR(n[1], 0, 1e-6f);
            EXPECT_NEAR(n[2], 1, 1e-6f);
        }
        // The placement is already worked into the vertices. An animation matrix that differed
        // from the first mesh's would move the copy a second time when drawn.
        EXPECT_EQ(Object(static_cast<int>(i))->AnimTransform().ModelMatrix, Object(0)->AnimTransform().ModelMatrix);
    }
    // One triangle for every node that names a mesh: neither lost nor shown twice.
    EXPECT_EQ(Meshes()->TriangleCount(), 5);
    // Although its vertices are already in place, b3 still knows the group node as its parent.
    EXPECT_EQ(Object(4)->Parent(), Mesh(2));
}

TEST_F(Reader3DSTest, SameNamedMeshesGiveTheMatrixAndKeyframesToTheFirst)
{
    TMeshSpec a = Cube();
    a.Name = "Twin";
    a.LocalMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30};
    // The copy shares the name Twin with the first mesh and differs in its local matrix alone, so
    // the reference matrices tell which of the two was given what.
    TMeshSpec b = a;
    b.LocalMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<TChunkSpec3DS> kf = KeyframeHeader();
    kf.push_back(Node(OBJECT_NODE, 0, "TWIN", -1,
                      {Chunk3DS(PIVOT, Floats3DS({1, 1, 1})), PositionTrack(),
                       Chunk3DS(ROT_TRACK_TAG, Track3DS({{0, {4.0f, 0, 0, 1}}}))}));
    LoadOk(Scene({MeshChunk(a), MeshChunk(b)}, std::move(kf)));
    ASSERT_EQ(Meshes()->Count(), 3);
    // The reference matrix is the inverse of the first mesh's (the case-blind match), set again for the second
    // mesh before the pivot is taken off once more.
    const TMatrix& ref = Object(0)->RefTransform().ModelMatrix;
    // The inverse of an origin at (10, 20, 30) is a shift by (-10, -20, -30), and the pivot (1, 1,
    // 1) takes off another 1 on each axis: -11, -21, -31.
    EXPECT_FLOAT_EQ(ref[3][0], -10 - 1);
    EXPECT_FLOAT_EQ(ref[3][1], -20 - 1);
    EXPECT_FLOAT_EQ(ref[3][2], -30 - 1);
    EXPECT_EQ(Object(0)->Tracks()->Count(), 3);
    // The second mesh gets neither matrix nor motion from the file: its reference stays at the
    // origin and it has no tracks.
    EXPECT_EQ(Object(1)->RefTransform().ModelMatrix[3], (TVector{0, 0, 0, 1}));
    EXPECT_EQ(Object(1)->Tracks()->Count(), 0);
    EXPECT_EQ(Mesh(2)->Name(), "TWIN");
    // The rotation key of 4 radians about z turned into 2 pi - 4 about -z.
    const std::vector<float>& rotation = Object(0)->Tracks()->Items(1)->Values();
    ASSERT_EQ(rotation.size(), 4u);
    // An angle of more than pi is taken the short way round: 4 becomes about 2.283 and the axis
    // changes sign, which describes the same rotation.
    EXPECT_FLOAT_EQ(rotation[0], static_cast<float>(2 * 3.1415926535897932 - 4.0));
    EXPECT_EQ(rotation[3], -1);
}

TEST_F(Reader3DSTest, AMirroredLocalMatrixGetsAHalfTurnAboutY)
{
    TMeshSpec plain = Cube();
    plain.Name = "Plain";
    plain.LocalMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    TMeshSpec mirrored = Cube();
    mirrored.Name = "Mirrored";
    // The Z axis is reversed, so the matrix has a negative determinant; this is what sets it apart
    // from the plain cube, whose matrix must come through unchanged.
    mirrored.LocalMatrix = {1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0};
    LoadOk(Scene({MeshChunk(plain), MeshChunk(mirrored)}));
    const TMatrix& a = Object(0)->RefTransform().ModelMatrix;
    EXPECT_EQ(a[0], (TVector{1, 0, 0, 0}));
    EXPECT_EQ(a[2], (TVector{0, 0, 1, 0}));
    // diag(1, 1, -1) times a half turn about Y: diag(-1, 1, 1).
    const TMatrix& b = Object(1)->RefTransform().ModelMatrix;
    EXPECT_NEAR(b[0][0], -1, 1e-6);
    EXPECT_NEAR(b[1][1], 1, 1e-6);
    EXPECT_NEAR(b[2][2], 1, 1e-6);
    // The half turn goes through sine and cosine, and the sine of a rounded pi isn't exactly 0,
    // hence a tolerance where the plain matrix is compared exactly.
    EXPECT_NEAR(b[0][2], 0, 1e-6);
    EXPECT_NEAR(b[2][0], 0, 1e-6);
}

TEST_F(Reader3DSTest, LightsAndCamerasStayWhereTheFilePutsThem)
{
    TBytes spot;
    // Spot data holds the target, then the hot spot and cut-off as full cone angles, 30 and 40
    // degrees.
    spot.Vector({0, 0, 0}).Single(30).Single(40);
    TBytes camera;
    camera.Vector({1, 2, 3}).Vector({4, 5, 6}).Single(0.5f).Single(35);
    std::vector<TChunkSpec3DS> kf = KeyframeHeader();
    // The node's track starts at (1, 2, 3) while the light record puts the spot at (0, 0, 10). The
    // checks below expect the record's position both after loading and after a frame.
    kf.push_back(Node(SPOTLIGHT_NODE, 0, "Spot", -1, {PositionTrack()}));
    LoadOk(Scene({OmniLight("Lamp", {1, 2, 3}, {1, 0.5f, 0.25f}, 2, {Chunk3DS(DL_OFF)}),
                  OmniLight("Spot", {0, 0, 10}, {1, 1, 1}, 1, {Chunk3DS(DL_SPOTLIGHT, spot.Data())}),
                  Chunk3DS(NAMED_OBJECT, String3DS("Cam"), {Chunk3DS(N_CAMERA, camera.Data())})},
                 std::move(kf)));
    ASSERT_EQ(Meshes()->Count(), 3);
    auto* omni = dynamic_cast<TGLFile3DSOmniLightObject*>(Mesh(0));
    ASSERT_NE(omni, nullptr);
    TGLFile3DSLight* lamp = omni->Light();
    EXPECT_EQ(lamp->Parent(), FreeForm());
    EXPECT_EQ(lamp->Name(), "Lamp");
    EXPECT_EQ(lamp->LightStyle(), lsOmni);
    EXPECT_EQ(lamp->Position()->AsVector(), (TVector{1, 2, 3, 1}));
    // The diffuse colour is multiplied by the light's multiplier of 2, (1, 0.5, 0.25) becoming (2,
    // 1, 0.5), while the specular colour stays as it is in the file. Both have alpha 0.
    EXPECT_EQ(lamp->Diffuse()->Color(), (TColorVector{2, 1, 0.5f, 0}));
    EXPECT_EQ(lamp->Specular()->Color(), (TColorVector{1, 0.5f, 0.25f, 0}));
    EXPECT_EQ(lamp->Multipler(), 2);
    EXPECT_FALSE(lamp->Shining());

    auto* spotObject = dynamic_cast<TGLFile3DSSpotLightObject*>(Mesh(1));
    ASSERT_NE(spotObject, nullptr);
    TGLFile3DSLight* spotLight = spotObject->Light();
    // A spot light with a motion carries five tracks, against the two of an omni light, although
    // the node supplied just one.
    EXPECT_EQ(spotObject->Tracks()->Count(), 5);
    EXPECT_EQ(spotLight->LightStyle(), lsSpot);
    EXPECT_EQ(spotLight->Position()->AsVector(), (TVector{0, 0, 10, 1}));
    // The light works with half angles: 40 / 2 = 20 for the cut-off and 30 / 2 = 15 for the hot
    // spot. The direction runs from (0, 0, 10) to the target at the origin, which gives (0, 0,
    // -1).
    EXPECT_EQ(spotLight->SpotCutOff(), 20);
    EXPECT_EQ(spotLight->HotSpot(), 15);
    EXPECT_EQ(spotLight->SpotDirection()->AsVector(), (TVector{0, 0, -1, 0}));

    auto* cameraObject = dynamic_cast<TGLFile3DSCameraObject*>(Mesh(2));
    ASSERT_NE(cameraObject, nullptr);
    TGLFile3DSCamera* cam = cameraObject->Camera();
    EXPECT_EQ(cam->Parent(), FreeForm());
    EXPECT_EQ(cam->Position()->AsVector(), (TVector{1, 2, 3, 1}));
    EXPECT_FLOAT_EQ(cam->RollAngle(), 0.5f);
    // The database turns the lens of 35 mm into the field of view it hands on.
    EXPECT_FLOAT_EQ(cam->FocalLength(), 2400.0f / 35);
    // The target is a scene object of its own under the free form, placed at the record's target
    // point, and the camera follows it.
    EXPECT_EQ(cam->TargetObject(), cameraObject->Target());
    EXPECT_EQ(cameraObject->Target()->Position()->AsVector(), (TVector{4, 5, 6, 1}));
    EXPECT_EQ(cameraObject->Target()->Parent(), FreeForm());

    // A frame puts them back where the file put them.
    lamp->Position()->SetPoint(9, 9, 9);
    cam->Position()->SetPoint(9, 9, 9);
    // Each frame sets the lights and cameras from the state read from the file, so changes made
    // directly to these scene objects last until the next MorphTo.
    Meshes()->MorphTo(0);
    EXPECT_EQ(lamp->Position()->AsVector(), (TVector{1, 2, 3, 1}));
    EXPECT_EQ(lamp->Diffuse()->Color(), (TColorVector{2, 1, 0.5f, 0}));
    EXPECT_EQ(spotLight->SpotCutOff(), 20);
    EXPECT_EQ(cam->Position()->AsVector(), (TVector{1, 2, 3, 1}));
    EXPECT_EQ(cameraObject->Target()->Position()->AsVector(), (TVector{4, 5, 6, 1}));

    // Scene objects freed with the free form's children are forgotten by the mesh objects that owned them.
    FreeForm()->DeleteChildren();
    EXPECT_EQ(omni->Light(), nullptr);
    EXPECT_EQ(cameraObject->Camera(), nullptr);
    // Nothing is checked after this call. The point is that a frame can be played while the mesh
    // objects have no light or camera left to set.
    Meshes()->MorphTo(0);
    // Reloading frees the scene objects the old mesh objects owned.
    LoadOk(Scene({OmniLight("Lamp", {1, 2, 3}, {1, 0.5f, 0.25f}, 2)}));
    // One child, the new lamp. Had the reload kept earlier scene objects the count would be
    // higher, and after the load of a plain cube it must fall to 0.
    EXPECT_EQ(FreeForm()->Count(), 1);
    LoadOk(Scene({MeshChunk(Cube())}));
    EXPECT_EQ(FreeForm()->Count(), 0);
}

TEST_F(Reader3DSTest, AssignedLightObjectsCarryTheStateTheFileGave)
{
    LoadOk(Scene({OmniLight("Lamp", {1, 2, 3}, {1, 0.5f, 0.25f}, 2)}));
    auto* source = dynamic_cast<TGLFile3DSOmniLightObject*>(Mesh(0));
    ASSERT_NE(source, nullptr);
    // The copy belongs to no mesh list and no free form, so its light is expected to have no
    // parent, though it takes over name, position and colour.
    TGLFile3DSOmniLightObject copy;
    copy.Assign(source);
    EXPECT_EQ(copy.Name(), "Lamp");
    EXPECT_EQ(copy.Light()->Position()->AsVector(), (TVector{1, 2, 3, 1}));
    EXPECT_EQ(copy.Light()->Diffuse()->Color(), (TColorVector{2, 1, 0.5f, 0}));
    EXPECT_EQ(copy.Light()->Parent(), nullptr);

    // A spot light record without spot data leaves the spot values as they were.
    TGLFile3DSSpotLightObject spot;
    TLight3DS bare;
    bare.Name = "Bare";
    // Passing the free form makes it the parent of the light. The record has no spot data, so the
    // style becomes spot while the cut-off keeps its value of 180.
    spot.AssignLight(FreeForm(), bare);
    EXPECT_EQ(spot.Light()->LightStyle(), lsSpot);
    EXPECT_EQ(spot.Light()->SpotCutOff(), 180);
    EXPECT_EQ(spot.Light()->Parent(), FreeForm());
}

// All cases load into the same form, one after another. The good scenes at the end therefore also
// show that a form can still be used after failed loads.
TEST_F(Reader3DSTest, MalformedScenesRaiseTheirErrors)
{
    TMeshSpec outside = Cube();
    // The cube has vertices 0 to 7, so index 8 is the first one out of range; in the same way face
    // 12 of the group below is one past the last of its 12 faces.
    outside.Faces.push_back({0, 1, 8});
    TMeshSpec unknownMaterial = Cube();
    unknownMaterial.Groups = {{"Nothing", {0}}};
    TMeshSpec groupPastFaces = Cube();
    groupPastFaces.Groups = {{"M", {12}}};
    TBytes hugeAnim;
    hugeAnim.UInt16(5).Chars(String3DS("scene")).Int32(2000000000);
    const std::vector<std::pair<std::string, std::string>> cases{
        {Scene({MeshChunk(outside)}), InvalidChunk},
        {Scene({Material("M"), MeshChunk(groupPastFaces)}), InvalidChunk},
        {Scene({MeshChunk(Cube())}, {Chunk3DS(KFHDR, hugeAnim.Data())}),
         "3DS animation length 2000000000 out of range for 1 objects"},
    };
    for (const auto& [bytes, message] : cases)
        EXPECT_EQ(Load("3ds", bytes), message);
    // Just the word is looked for here, as the rest of the message isn't fixed by this test.
    EXPECT_NE(Load("3ds", Scene({MeshChunk(unknownMaterial)})).find("material"), std::string::npos);
    // A keyframe node naming a missing parent loads without one; a spot without spot data keeps its defaults.
    std::vector<TChunkSpec3DS> kf = KeyframeHeader();
    // No node has the id 7, so the mesh is expected to end up without a parent and the load to
    // succeed.
    kf.push_back(Node(OBJECT_NODE, 0, "box", 7, {PositionTrack()}));
    LoadOk(Scene({MeshChunk(Cube())}, std::move(kf)));
    EXPECT_EQ(Object(0)->Parent(), nullptr);
    // Nodes that are each other's parents: an instance among them is placed by the chain up to where it closes.
    std::vector<TChunkSpec3DS> loop = KeyframeHeader();
    loop.push_back(Node(OBJECT_NODE, 0, "box", -1));
    loop.push_back(
        Node(OBJECT_NODE, 1, "$$$DUMMY", 2, {Chunk3DS(INSTANCE_NAME, String3DS("a")), Key(POS_TRACK_TAG, {0, 0, 10})}));
    loop.push_back(
        Node(OBJECT_NODE, 2, "box", 1, {Chunk3DS(INSTANCE_NAME, String3DS("b")), Key(POS_TRACK_TAG, {1, 0, 0})}));
    // Node 2 adds (1, 0, 0) and its parent, node 1, adds (0, 0, 10). The next parent would be node
    // 2 again, so the chain ends there and corner 0 lands at (1, 0, 10), each shift counted once.
    LoadOk(Scene({MeshChunk(Cube())}, std::move(loop)));
    ASSERT_EQ(Meshes()->Count(), 3);
    EXPECT_EQ(Mesh(2)->Name(), "box.b");
    EXPECT_EQ((*Mesh(2)->Vertices())[0], (TAffineVector{1, 0, 10}));
}

// ---- Stored form ----

std::string BytesOfWriter(const std::function<void(TVirtualWriter&)>& write)
{
    // Runs the callback on a writer over an empty stream and returns what was written. Expected
    // integers and strings are made through the same writer as the object under test, so the tests
    // don't depend on how many bytes an integer takes.
    TMemoryStream stream;
    TBinaryWriter writer(&stream);
    write(writer);
    return fixtures::BytesOf(stream);
}

// The expected 28 bytes of a key header: the frame at 0, the flags at 4, five floats from 8 to 27.
// Bytes 6 and 7 stay zero from the fill. Flags and first float have to match what TwoKeys puts in
// its headers.
std::string KeyHeaderBytes(uint32_t frame)
{
    std::string bytes(28, '\0');
    std::memcpy(bytes.data(), &frame, 4);
    const uint16_t flags = 0x15;
    std::memcpy(bytes.data() + 4, &flags, 2);
    const float spline[5] = {0.5f, 0, 0, 0, 0};
    std::memcpy(bytes.data() + 8, spline, sizeof(spline));
    return bytes;
}

// Makes a track with keys at frames 1 and 2. The values of both keys are passed in one run, so it
// takes 6 numbers for positions or scales and 8 for rotations. The caller owns the result until it
// hands it to a track list.
template <class T> T* TwoKeys(std::vector<float> values)
{
    TKeyHeader3DS headers[2];
    headers[0].Time = 1;
    headers[1].Time = 2;
    for (TKeyHeader3DS& h : headers) {
        h.RFlags = 0x15;
        h.Tension = 0.5f;
    }
    auto* track = new T();
    track->SetKeys(2, headers, values.data());
    return track;
}

TEST(File3DSStoredForm, TracksAreStoredByKindCountHeadersAndValues)
{
    TGLFile3DSMeshObject mesh;
    // Written while the object has no tracks, this gives the bytes that must stay the same when
    // tracks are added; the two streams then differ just in the track list at the end.
    const std::string bare = BytesOfWriter([&](TVirtualWriter& w) { mesh.WriteToFiler(&w); });
    mesh.Tracks()->Add(TwoKeys<TGLFile3DSScaleAnimationKeys>({1, 2, 3, 4, 5, 6}));
    // Both angles are below pi and both axes have unit length, so setting the keys leaves the
    // numbers alone and they can be compared as given.
    mesh.Tracks()->Add(TwoKeys<TGLFile3DSRotationAnimationKeys>({1, 0, 0, 1, 2, 0, 1, 0}));
    mesh.Tracks()->Add(TwoKeys<TGLFile3DSPositionAnimationKeys>({7, 8, 9, 10, 11, 12}));
    const std::string stored = BytesOfWriter([&](TVirtualWriter& w) { mesh.WriteToFiler(&w); });

    auto integer = [](int v) { return BytesOfWriter([&](TVirtualWriter& w) { w.WriteInteger(v); }); };
    auto floats = [](std::initializer_list<float> values) { return Floats3DS(values); };
    const std::string headers = KeyHeaderBytes(1) + KeyHeaderBytes(2);
    // The list is a count followed by each track: a kind byte (0 scale, 1 rotation, 2 position),
    // the number of keys, all headers and then all values.
    const std::string tracks = integer(3) + std::string(1, '\0') + integer(2) + headers + floats({1, 2, 3, 4, 5, 6}) +
                               std::string(1, '\1') + integer(2) + headers + floats({1, 0, 0, 1, 2, 0, 1, 0}) +
                               std::string(1, '\2') + integer(2) + headers + floats({7, 8, 9, 10, 11, 12});
    const std::string bareTracks = integer(0);
    ASSERT_EQ(stored.size(), bare.size() - bareTracks.size() + tracks.size());
    EXPECT_EQ(stored.substr(0, bare.size() - bareTracks.size()), bare.substr(0, bare.size() - bareTracks.size()));
    EXPECT_EQ(stored.substr(stored.size() - tracks.size()), tracks);
    // Before the tracks: the 104 bytes of the reference state, then "nil" for no parent.
    const std::string nil = BytesOfWriter([](TVirtualWriter& w) { w.WriteString("nil"); });
    // Found by counting back from the end, past the empty track list and the parent name, so the
    // test doesn't need to know how long the inherited part in front is.
    const size_t stateAt = bare.size() - bareTracks.size() - nil.size() - 104;
    EXPECT_EQ(bare.substr(bare.size() - bareTracks.size() - nil.size(), nil.size()), nil);
    float matrix[16];
    // The state begins with the 4 x 4 matrix, 64 of its 104 bytes. Elements 0 and 15 lie on the
    // diagonal and element 12 is the x shift of the last row, so an identity is expected.
    std::memcpy(matrix, bare.data() + stateAt, sizeof(matrix));
    EXPECT_EQ(matrix[0], 1);
    EXPECT_EQ(matrix[15], 1);
    EXPECT_EQ(matrix[12], 0);

    TMemoryStream stream;
    stream.WriteBuffer(stored.data(), static_cast<int64_t>(stored.size()));
    stream.SetPosition(0);
    TBinaryReader reader(&stream);
    TGLFile3DSMeshObject copy;
    copy.ReadFromFiler(&reader);
    ASSERT_EQ(copy.Tracks()->Count(), 3);
    // The class of each track is restored from its kind byte, so the rotation track must come back
    // as a rotation track and not just with the right numbers.
    EXPECT_EQ(copy.Tracks()->Items(1)->ClassType(), TGLFile3DSRotationAnimationKeys::StaticClass());
    EXPECT_EQ(copy.Tracks()->Items(1)->Values(), (std::vector<float>{1, 0, 0, 1, 2, 0, 1, 0}));
    EXPECT_EQ(copy.Tracks()->Items(2)->Keys()[1].Time, 2u);
    EXPECT_EQ(copy.Tracks()->Items(2)->Keys()[1].Tension, 0.5f);
}

// The first key turns by 4 radians and is rewritten as about 2.283 about the opposite axis. The
// second has an axis of length 0, which cannot be normalised, and gets the x axis in its place
// with the angle kept.
TEST(File3DSStoredForm, RotationKeysAreNormalisedWhenSet)
{
    std::unique_ptr<TGLFile3DSRotationAnimationKeys> keys(
        TwoKeys<TGLFile3DSRotationAnimationKeys>({4.0f, 0, 0, 1, 1.0f, 0, 0, 0}));
    const std::vector<float>& v = keys->Values();
    EXPECT_FLOAT_EQ(v[0], static_cast<float>(2 * 3.1415926535897932 - 4.0));
    EXPECT_EQ((std::vector<float>{v[1], v[2], v[3]}), (std::vector<float>{-0.0f, -0.0f, -1}));
    EXPECT_EQ((std::vector<float>{v[4], v[5], v[6], v[7]}), (std::vector<float>{1, 1, 0, 0}));
}

TEST(File3DSStoredForm, ParentNamesAreCutAndStayPending)
{
    TMeshObjectList list;
    auto* parent = new TGLFile3DSMeshObject();
    parent->AddTo(&list);
    // 40 characters, 8 more than the 32 that the stored parent name is expected to keep.
    parent->SetName(std::string(40, 'p'));
    auto* child = new TGLFile3DSMeshObject();
    child->AddTo(&list);
    child->SetParent(parent);
    TMemoryStream stream;
    {
        // The block ends the writer's life before the stream is rewound and read.
        TBinaryWriter writer(&stream);
        child->WriteToFiler(&writer);
    }
    stream.SetPosition(0);
    TBinaryReader reader(&stream);
    TGLFile3DSMeshObject copy;
    copy.ReadFromFiler(&reader);
    EXPECT_EQ(copy.ParentName(), std::string(32, 'p'));
    // The stored form has the parent's name and no link to it. The copy is in no mesh list where
    // that name could be looked up, so the name is kept and the parent stays null.
    EXPECT_EQ(copy.Parent(), nullptr);
}

TEST(File3DSStoredForm, BadTrackListsFailToRead)
{
    auto integer = [](int v) { return BytesOfWriter([&](TVirtualWriter& w) { w.WriteInteger(v); }); };
    TGLFile3DSAnimationKeyList list;
    // Each case stops at a different value: a kind byte outside 0 to 2, a key count far beyond
    // what the stream holds, a negative key count, and a track count with no tracks behind it. The
    // counts have to be rejected before memory is set aside for them.
    const std::vector<std::pair<std::string, std::string>> cases{
        {integer(1) + std::string(1, '\x09') + integer(0), "Error: unknown type!"},
        {integer(1) + std::string(1, '\0') + integer(100000000), "invalid key count 100000000"},
        {integer(1) + std::string(1, '\0') + integer(-1), "invalid key count -1"},
        {integer(2000000000), "invalid track count 2000000000"},
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        stream.SetPosition(0);
        TBinaryReader reader(&stream);
        EXPECT_THAT(ErrorOf([&] { list.ReadFromFiler(&reader); }), testing::HasSubstr(message));
    }
}

// ---- Scene objects ----

class TProbeBehaviour : public TGLBehaviour {
    // Makes the class known as a collection item, which the test below needs to register it and to
    // create it again from the stored world.
    VX_XCOLLECTION_ITEM(TProbeBehaviour, TGLBehaviour)
public:
    static std::string FriendlyName() { return "Probe behaviour"; }
};

class TWorldModule : public TComponent {
    VX_CLASS(TWorldModule, TComponent)
public:
    using TComponent::TComponent;
    // Hands every owned component to the stream writer. The models are merely owned by this root,
    // so this is how they get into the stored world.
    void GetChildren(const TGetChildProc& proc, TComponent*) override
    {
        for (int i = 0; i < ComponentCount(); ++i)
            proc(Components(i));
    }
};

TEST(File3DSSceneObjects, FreeFormKeepsItsMeshRotationsScaleAndBehavioursInTheWorld)
{
    // Reading creates the behaviour from its registered class, so the registration has to last
    // until the world has been read. It is taken back before the first ASSERT, so a failure cannot
    // leave it behind for other tests.
    RegisterXCollectionItemClass(XCollectionItemClassOf<TProbeBehaviour>());
    TWorldModule root(nullptr);
    root.SetName("World");
    auto* form = new TGLFile3DSFreeForm(&root);
    form->SetName("Model");
    auto stream = fixtures::StreamOf(Scene({MeshChunk(Cube())}));
    form->LoadFromStream("model.3ds", stream.get());
    form->S_Rot3DS()->SetVector(0, 0, 1, std::numbers::pi_v<float> / 2);
    form->Scale3DS()->SetVector(2, 3, 4, 1);
    form->GetOrCreateBehaviour(XCollectionItemClassOf<TProbeBehaviour>());

    TMemoryStream world;
    WriteComponentToStream(world, &root);
    world.SetPosition(0);
    TWorldModule copyRoot(nullptr);
    ReadComponentFromStream(world, &copyRoot);
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TProbeBehaviour>());
    auto* copy = dynamic_cast<TGLFile3DSFreeForm*>(copyRoot.FindComponent("Model"));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->MeshObjects()->Count(), 1);
    EXPECT_EQ(copy->MeshObjects()->Items(0)->ClassType(), TGLFile3DSMeshObject::StaticClass());
    // The same 36 vertices a fresh load gives: the split mesh is stored as it is and not split
    // again on reading.
    EXPECT_EQ(copy->MeshObjects()->Items(0)->Vertices()->Count(), 36);
    EXPECT_EQ(copy->S_Rot3DS()->AsVector(), (TVector{0, 0, 1, std::numbers::pi_v<float> / 2}));
    EXPECT_EQ(copy->Scale3DS()->AsVector(), (TVector{2, 3, 4, 1}));
    // The stream gives back the vectors, and the matrices must have been worked out from them: 3
    // is the y scale, and -1 belongs to the quarter turn about z.
    EXPECT_EQ(copy->ScalingMatrix()[1][1], 3);
    EXPECT_NEAR(copy->RotationMatrix()[0][1], -1, 1e-6);
    ASSERT_EQ(copy->Behaviours()->Count(), 1);
    EXPECT_EQ(copy->Behaviours()->Items(0)->ClassType(), TProbeBehaviour::StaticClass());
}

TEST(File3DSSceneObjects, AStoredLightIsTakenBackByItsLightObjectAtTheNextFrame)
{
    TWorldModule root(nullptr);
    root.SetName("World");
    auto* actor = new TGLFile3DSActor(&root);
    actor->SetName("Actor");
    auto stream = fixtures::StreamOf(Scene({OmniLight("Lamp", {1, 2, 3}, {1, 1, 1}, 1)}));
    actor->LoadFromStream("model.3ds", stream.get());
    // The light is a child of the actor, so the world stores it as a component of its own, apart
    // from the mesh object that refers to it.
    ASSERT_EQ(actor->Count(), 1);

    TMemoryStream world;
    WriteComponentToStream(world, &root);
    world.SetPosition(0);
    TWorldModule copyRoot(nullptr);
    ReadComponentFromStream(world, &copyRoot);
    auto* copy = dynamic_cast<TGLFile3DSActor*>(copyRoot.FindComponent("Actor"));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->MeshObjects()->Count(), 1);
    auto* lightObject = dynamic_cast<TGLFile3DSOmniLightObject*>(copy->MeshObjects()->Items(0));
    ASSERT_NE(lightObject, nullptr);
    // After reading, the light object knows its light by name alone; the link is made at the next
    // frame, when both are sure to be there.
    EXPECT_EQ(lightObject->PendingLightName(), "Lamp");
    ASSERT_EQ(copy->Count(), 1);
    auto* stored = dynamic_cast<TGLFile3DSLight*>(copy->Children(0));
    ASSERT_NE(stored, nullptr);

    copy->MeshObjects()->MorphTo(0);
    // The same object as the stored child, so the name was resolved to it and no second light was
    // made. The pending name is then cleared.
    EXPECT_EQ(lightObject->Light(), stored);
    EXPECT_EQ(lightObject->PendingLightName(), "");
    EXPECT_EQ(stored->Position()->AsVector(), (TVector{1, 2, 3, 1}));
    EXPECT_EQ(stored->Diffuse()->Color(), (TColorVector{1, 1, 1, 0}));
}

// Two models with a light of one name: the second light is stored under a name of its own, the world reads back and
// each light object takes its own light again; a copied light keeps the 3DS light's own values.
TEST(File3DSSceneObjects, SameNamedLightsOfTwoModelsAreStoredApartAndCopiesKeepTheirValues)
{
    TBytes spot;
    spot.Vector({0, 0, 0}).Single(30).Single(40);
    // Both actors load the same bytes, so the clash of names comes from the shared owner and not
    // from the file.
    const std::string model =
        Scene({OmniLight("Lamp", {1, 2, 3}, {1, 1, 1}, 2, {Chunk3DS(DL_SPOTLIGHT, spot.Data())})});
    TWorldModule root(nullptr);
    root.SetName("World");
    std::vector<TGLFile3DSActor*> actors;
    for (const char* name : {"First", "Second"}) {
        auto* actor = new TGLFile3DSActor(&root);
        actor->SetName(name);
        auto stream = fixtures::StreamOf(model);
        actor->LoadFromStream("model.3ds", stream.get());
        actors.push_back(actor);
    }
    auto lightObject = [](TGLFile3DSActor* actor) {
        return dynamic_cast<TGLFile3DSSpotLightObject*>(actor->MeshObjects()->Items(0));
    };
    ASSERT_NE(lightObject(actors[1]), nullptr);
    EXPECT_EQ(lightObject(actors[0])->Light()->Name(), "Lamp");
    // Only the scene light is renamed, since component names have to differ within one owner; the
    // mesh object keeps the name from the file, as the next line shows.
    EXPECT_EQ(lightObject(actors[1])->Light()->Name(), "Lamp1");
    EXPECT_EQ(lightObject(actors[1])->Name(), "Lamp");

    TMemoryStream world;
    WriteComponentToStream(world, &root);
    world.SetPosition(0);
    TWorldModule copyRoot(nullptr);
    ASSERT_NO_THROW(ReadComponentFromStream(world, &copyRoot));
    for (const char* name : {"First", "Second"}) {
        auto* copy = dynamic_cast<TGLFile3DSActor*>(copyRoot.FindComponent(name));
        ASSERT_NE(copy, nullptr) << name;
        ASSERT_EQ(copy->Count(), 1) << name;
        // Each pending name has to lead to the light of the object's own actor, which the
        // comparison with that actor's single child checks.
        copy->MeshObjects()->MorphTo(0);
        EXPECT_EQ(lightObject(copy)->Light(), copy->Children(0)) << name;
    }

    TGLFile3DSLight light(nullptr);
    light.Assign(lightObject(actors[0])->Light());
    EXPECT_EQ(light.Multipler(), 2);
    EXPECT_EQ(light.HotSpot(), 15);
    EXPECT_EQ(light.SpotTargetPos()->AsVector(), (TVector{0, 0, 0, 1}));
    TGLFile3DSSpotLightObject copied;
    // Moves the target away from the file's value, so the copy made next must have read it from
    // the live light.
    lightObject(actors[0])->Light()->SpotTargetPos()->SetPoint(4, 5, 6);
    copied.Assign(lightObject(actors[0]));
    EXPECT_EQ(copied.Light()->Multipler(), 2);
    EXPECT_EQ(copied.Light()->SpotTargetPos()->AsVector(), (TVector{4, 5, 6, 1}));
}

// 200 models with a light of one name in one owner, which also holds a component of a name such a light would take:
// each light gets the first free number. The names are gathered once and then only the gathered set is asked, so a
// set made before the models go still finds every name taken.
TEST(File3DSSceneObjects, ManySameNamedLightsTakeTheFirstFreeNumbersFromNamesGatheredOnce)
{
    const std::string model = Scene({OmniLight("Lamp", {1, 2, 3}, {1, 1, 1}, 1)});
    TWorldModule root(nullptr);
    (new TComponent(&root))->SetName("LAMP7");
    std::vector<TGLFile3DSActor*> actors;
    for (int i = 0; i < 200; ++i) {
        auto* actor = new TGLFile3DSActor(&root);
        actor->SetName("Model" + std::to_string(i));
        auto stream = fixtures::StreamOf(model);
        actor->LoadFromStream("model.3ds", stream.get());
        actors.push_back(actor);
    }
    for (int i = 0; i < 200; ++i) {
        auto* light = dynamic_cast<TGLFile3DSOmniLightObject*>(actors[static_cast<size_t>(i)]->MeshObjects()->Items(0));
        ASSERT_NE(light, nullptr) << i;
        // The component LAMP7 blocks that number, ignoring case. Models 1 to 6 get Lamp1 to Lamp6,
        // model 7 gets Lamp8, and the last, model 199, gets Lamp200.
        const std::string expected = i == 0 ? "Lamp" : "Lamp" + std::to_string(i < 7 ? i : i + 1);
        EXPECT_EQ(light->Light()->Name(), expected) << i;
        EXPECT_EQ(light->Name(), "Lamp") << i;
    }

    auto* next = new TGLFile3DSActor(&root);
    // The set is made while all 200 models are alive. Deleting them frees their names in the
    // owner, but the set still counts them, so the next light gets 201 and not a freed number.
    TFile3DSLightNames names(next);
    for (TGLFile3DSActor* actor : actors)
        delete actor;
    EXPECT_EQ(names.Unique("Lamp"), "Lamp201");
    EXPECT_EQ(names.Unique("lamp"), "lamp202") << "a name given is taken, ignoring case";
    // Numbers are appended to the name: Model31 to Model39 are all taken by other models, and 10
    // is the first that gives a free one.
    EXPECT_EQ(names.Unique("Model3"), "Model310") << "the owner's components count";
    EXPECT_EQ(names.Unique("Other"), "Other");
    // A name of 64 characters fits as it is. When it is asked for again the end is cut to make
    // room for the number, so the result is again 64 long.
    const std::string longest(64, 'L');
    EXPECT_EQ(names.Unique(longest), longest);
    EXPECT_EQ(names.Unique(longest), longest.substr(0, 63) + "1");
}

TEST(File3DSSceneObjects, FreeFormRotationAndDimensions)
{
    TGLFile3DSFreeForm form(nullptr);
    EXPECT_TRUE(form.ObjectStyle().Contains(osDirectDraw));
    EXPECT_EQ(form.Scale3DS()->AsVector(), (TVector{1, 1, 1, 1}));
    // A quarter turn about Z, as S_Rot3DS times Rot3DS; an axis of length 0 turns nothing.
    form.S_Rot3DS()->SetVector(0, 0, 1, std::numbers::pi_v<float> / 2);
    // The axis is (0, 0, 0) with an angle of 1. It has to act as no rotation, or the quarter turn
    // checked below would be changed.
    form.Rot3DS()->SetVector(0, 0, 0, 1);
    const TMatrix& r = form.RotationMatrix();
    EXPECT_NEAR(r[0][0], 0, 1e-6);
    EXPECT_NEAR(r[0][1], -1, 1e-6);
    EXPECT_NEAR(r[1][0], 1, 1e-6);
    EXPECT_NEAR(r[2][2], 1, 1e-6);
    auto stream = fixtures::StreamOf(Scene({MeshChunk(Cube())}));
    form.LoadFromStream("model.3ds", stream.get());
    // The accumulated matrix stays zero until the first render.
    EXPECT_EQ(form.AxisAlignedDimensionsUnscaled(), (TVector{0, 0, 0, 0}));
}

TEST(File3DSSceneObjects, SpotTargetTurnsTheSpotDirection)
{
    TGLFile3DSLight light(nullptr);
    EXPECT_EQ(light.HotSpot(), 1);
    EXPECT_EQ(light.Multipler(), 1);
    light.Position()->SetPoint(1, 1, 1);
    light.SpotTargetPos()->SetPoint(1, 1, -3);
    // The target less the position is (0, 0, -4), of which the unit vector is kept.
    EXPECT_EQ(light.SpotDirection()->AsVector(), (TVector{0, 0, -1, 0}));
    // Moving the light alone is enough to turn it: from here the target lies at (0, 3, 0), so the
    // direction becomes (0, 1, 0).
    light.Position()->SetPoint(1, -2, -3);
    EXPECT_EQ(light.SpotDirection()->AsVector(), (TVector{0, 1, 0, 0}));
    // A target on the light itself gives no direction: the last one stays rather than turning into NaN.
    light.SpotTargetPos()->SetPoint(1, -2, -3);
    EXPECT_EQ(light.SpotDirection()->AsVector(), (TVector{0, 1, 0, 0}));
}

} // namespace
} // namespace vx
