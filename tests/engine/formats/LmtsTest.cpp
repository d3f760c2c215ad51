// The LMTS reader and writer: corners mirrored and reordered, texture names completed from the files that exist,
// subsets' materials and lightmaps, material records, the written layout byte by byte, and the files whose header,
// sections or counts do not hold.
#include "engine/formats/GLFileLMTS.h"

#include "FormatsTesting.h"
#include "engine/base/ApplicationFileIO.h"
#include "engine/formats/support/LMTSFixtures.h"
#include "engine/scene/GLTexture.h"

#include <cstring>
#include <set>

namespace vx {
namespace {

using fixtures::TBytes;
using fixtures::TLmtsCorner;
using fixtures::TLmtsFile;

// Two triangles of distinct corners.
TLmtsFile TwoTriangles()
{
    TLmtsFile file;
    // Small integers divided by powers of two are exact in a float, so the tests can compare
    // results with no tolerance. A corner is a position, a texture pair and a lightmap pair, in
    // that order: i = 2 gives 3, 4, 5, then 0.25, 0.125, then 0.0625, 0.03125.
    for (int i = 0; i < 6; ++i) {
        const auto f = static_cast<float>(i);
        file.Corners.push_back({f + 1, f + 2, f + 3, f / 8, f / 16, f / 32, f / 64});
    }
    // A subset starts with its first triangle and its triangle count, so these two cover triangles
    // 0 and 1 once each. Byte counts expected in the malformed cases rest on these two subsets and
    // six corners.
    file.Subsets = {{0, 1}, {1, 1}};
    return file;
}

// An in-memory file table for the engine's file hooks: the names asked for and the ones that exist. Pictures
// cannot be opened, as files that do not decode.
class TFileTable {
public:
    // Starts each table from a clean state, because the lists are function statics that outlive
    // the object: without the clear, names asked for under an earlier table would show up in the
    // next comparison.
    explicit TFileTable(std::set<std::string> existing)
    {
        Existing() = std::move(existing);
        Asked().clear();
        // The lambda captures nothing and reaches its data through the static accessors, so it
        // needs no pointer to the table. Names are recorded before the look-up, so misses are
        // logged as well as hits.
        vAFIOFileStreamExists = [](const std::string& name) {
            Asked().push_back(name);
            return Existing().count(name) != 0;
        };
        // A null stream makes opening a picture fail even for a name that exists. The loads under
        // this table still expect no error, so a picture that cannot be read must not fail the
        // model.
        vAFIOCreateFileStream = [](const std::string&, uint16_t) -> TStream* { return nullptr; };
    }
    // The hooks go back to null, not to what they held before, so two tables must not overlap in
    // time: the end of one would unhook the other.
    ~TFileTable()
    {
        vAFIOFileStreamExists = nullptr;
        vAFIOCreateFileStream = nullptr;
    }
    // Names in the order they were asked for, duplicates included, since the tests check the
    // search order as well as its outcome.
    static std::vector<std::string>& Asked()
    {
        static std::vector<std::string> asked;
        return asked;
    }

private:
    static std::set<std::string>& Existing()
    {
        static std::set<std::string> existing;
        return existing;
    }
};

// Negating x alone turns a triangle's winding round; exchanging its second and third corners turns
// it back. The second triangle shows both: stored x values 4, 5, 6 come back as -4, -6, -5.
TEST(Lmts, CornersAreMirroredAndReorderedIntoOneFaceGroupPerSubset)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("lmts", fixtures::Lmts(TwoTriangles())), "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 1);
    TMeshObject* mesh = model.Mesh();
    EXPECT_EQ(mesh->Name(), "");
    EXPECT_EQ(mesh->Mode(), momFaceGroups);
    // Stored corners c0, c1, c2 of each triangle come back as c0, c2, c1 with x negated.
    EXPECT_EQ(Floats(mesh->Vertices()),
              (std::vector<float>{-1, 2, 3, -3, 4, 5, -2, 3, 4, -4, 5, 6, -6, 7, 8, -5, 6, 7}));
    // Three floats a corner, so 18 for six corners, the third being 0. Floats 3 to 5 belong to the
    // second loaded corner, which is stored corner 2: its pair 0.25, 0.125 comes back as 0.25,
    // -0.125.
    const std::vector<float> tex = Floats(mesh->TexCoords());
    ASSERT_EQ(tex.size(), 18u);
    EXPECT_EQ(std::vector<float>(tex.begin(), tex.begin() + 6), (std::vector<float>{0, -0.0f, 0, 0.25f, -0.125f, 0}));
    // The lightmap's second coordinate is flipped as 1 - v, unlike the texture's, which is only
    // negated. Stored corner 2 holds 2/64, so 1 - 2/64 is expected.
    const std::vector<float> lightmap = Floats(mesh->LightMapTexCoords());
    ASSERT_EQ(lightmap.size(), 18u);
    EXPECT_EQ(std::vector<float>(lightmap.begin() + 3, lightmap.begin() + 6),
              (std::vector<float>{2.0f / 32, 1 - 2.0f / 64, 0}));
    ASSERT_EQ(mesh->FaceGroups()->Count(), 2);
    // The second group's indices run on from the first group's, 3, 4, 5, because corners are
    // reordered in the vertex list itself and the index lists stay sequential.
    auto* second = static_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(1));
    EXPECT_EQ(second->Mode(), fgmmTriangles);
    EXPECT_EQ(Ints(second->VertexIndices()), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(second->MaterialName(), "");
    EXPECT_EQ(second->LightMapIndex(), -1);
    // One normal a corner.
    EXPECT_EQ(mesh->Normals()->Count(), 6);
}

// Extensions are tried in the fixed order tga, jpg, png, bmp, dds, and the search ends at the
// first file found. A stored name's own extension gets no preference: with both wall.png and
// wall.bmp present, a stored wall.bmp becomes wall.png.
TEST(Lmts, TextureNamesAreCompletedFromTheFilesThatExist)
{
    // Asked lists the search alone. When nothing exists the stored name is kept as it was,
    // extension included. The photo.jpeg row shows that .jpeg is not taken off: the new extension
    // is added behind it.
    const struct {
        const char* Stored;
        std::set<std::string> Existing;
        std::vector<std::string> Asked;
        const char* Material;
    } cases[] = {
        {"wall.bmp", {"wall.tga"}, {"wall.tga"}, "wall.tga"},
        {"wall.bmp", {"wall.png", "wall.bmp"}, {"wall.tga", "wall.jpg", "wall.png"}, "wall.png"},
        {"wall.bmp", {"wall.bmp"}, {"wall.tga", "wall.jpg", "wall.png", "wall.bmp"}, "wall.bmp"},
        {"wall.bmp", {}, {"wall.tga", "wall.jpg", "wall.png", "wall.bmp", "wall.dds"}, "wall.bmp"},
        {"wall", {"wall.dds"}, {"wall.tga", "wall.jpg", "wall.png", "wall.bmp", "wall.dds"}, "wall.dds"},
        {"wall", {}, {"wall.tga", "wall.jpg", "wall.png", "wall.bmp", "wall.dds"}, "wall"},
        {"photo.jpeg", {"photo.jpeg.jpg"}, {"photo.jpeg.tga", "photo.jpeg.jpg"}, "photo.jpeg.jpg"},
    };
    for (const auto& c : cases) {
        // Must be in place before the load, which runs the hooks, and is made anew for each row so
        // that its log starts empty.
        const TFileTable files(c.Existing);
        TLmtsFile file = TwoTriangles();
        // An entry is a name and a kind, 0 for a texture and 1 for a lightmap. The subset then
        // names the entry by its number.
        file.Entries = {{c.Stored, 0}};
        file.Subsets[0].Texture = 0;
        TModelFixture model;
        ASSERT_EQ(model.Load("lmts", fixtures::Lmts(file)), "(no error)") << c.Stored;
        // The search, then the picture's own look-up of the name found.
        std::vector<std::string> asked = c.Asked;
        // When nothing was found the look-up uses the stored name, so wall.bmp is asked for twice
        // in the fourth row, once by the search and once here.
        asked.push_back(c.Material);
        EXPECT_EQ(TFileTable::Asked(), asked) << c.Stored;
        TGLLibMaterials* materials = model.FreeForm()->MaterialLibrary()->Materials();
        ASSERT_EQ(materials->Count(), 1) << c.Stored;
        EXPECT_EQ(materials->Items(0)->Name(), c.Material);
        EXPECT_EQ(model.Mesh()->FaceGroups()->Items(0)->MaterialName(), c.Material);
    }
}

TEST(Lmts, SubsetsNameTheirTextureAndLightmapEntries)
{
    // With no file existing, the search leaves the names as stored, so the expected material names
    // need no extension.
    const TFileTable files({});
    TLmtsFile file = TwoTriangles();
    file.Corners.insert(file.Corners.end(), file.Corners.begin(), file.Corners.end());
    // Texture entries 0 and 2, lightmap entries 1 and 3: lightmaps are numbered after the two textures.
    file.Entries = {{"stone", 0}, {"lm_a", 1}, {"  ", 0}, {"lm_b", 1}};
    // Fields are first triangle, count, texture number and lightmap number, with 0xFFFF for none.
    // Lightmap number 2 less the two textures is the first lightmap entry, lm_a; 3 is lm_b; 4
    // would be a third one, which the file does not have.
    file.Subsets = {{0, 1, 0, 2}, {1, 1, 0xFFFF, 3}, {2, 1, 1, 4}, {3, 1, 2, 0xFFFF}};
    TModelFixture model;
    // Already in the libraries: kept as they are, and lightmap indices count them.
    model.FreeForm()->MaterialLibrary()->Materials()->Add()->SetName("stone");
    // One material already in the lightmap library moves the loaded ones up by one, so lm_a gets
    // index 1 and lm_b index 2. An index counted from the file's own entries would point at the
    // wrong lightmap.
    model.Lightmaps()->Materials()->Add()->SetName("first");
    ASSERT_EQ(model.Load("lmts", fixtures::Lmts(file)), "(no error)");
    TFaceGroups* groups = model.Mesh()->FaceGroups();
    ASSERT_EQ(groups->Count(), 4);
    EXPECT_EQ(groups->Items(0)->MaterialName(), "stone");
    EXPECT_EQ(groups->Items(0)->LightMapIndex(), 1);
    EXPECT_EQ(groups->Items(1)->MaterialName(), "");
    EXPECT_EQ(groups->Items(1)->LightMapIndex(), 2);
    // Number 1 is a lightmap entry, not a texture; 4 is past the lightmaps; a blank name makes no material.
    EXPECT_EQ(groups->Items(2)->MaterialName(), "");
    EXPECT_EQ(groups->Items(2)->LightMapIndex(), -1);
    EXPECT_EQ(groups->Items(3)->MaterialName(), "");

    // Still one material: the stone entry reuses the one that was there instead of adding a second
    // of the same name, and the blank entry adds none.
    EXPECT_EQ(model.FreeForm()->MaterialLibrary()->Materials()->Count(), 1);
    TGLLibMaterials* lightmaps = model.Lightmaps()->Materials();
    ASSERT_EQ(lightmaps->Count(), 3);
    EXPECT_EQ(lightmaps->Items(1)->Name(), "lm_a");
    // Loaded lightmaps get their sampling set by the reader: linear without mipmaps, no repeat,
    // and modulate, which multiplies the lightmap with the surface colour.
    TGLTexture* lightmap = lightmaps->Items(1)->Material()->Texture();
    EXPECT_EQ(lightmap->MinFilter(), miLinear);
    EXPECT_EQ(lightmap->TextureWrap(), twNone);
    EXPECT_EQ(lightmap->TextureFormat(), tfRGB);
    EXPECT_EQ(lightmap->TextureMode(), tmModulate);
    // Without libraries the entries name nothing.
    TModelFixture bare;
    // Both libraries are taken away before the load. The file still names entries, so the reader
    // has to cope with having nowhere to put them and give the groups an empty name and index -1.
    bare.FreeForm()->SetMaterialLibrary(nullptr);
    bare.FreeForm()->SetLightmapLibrary(nullptr);
    ASSERT_EQ(bare.Load("lmts", fixtures::Lmts(file)), "(no error)");
    EXPECT_EQ(bare.Mesh()->FaceGroups()->Items(0)->MaterialName(), "");
    EXPECT_EQ(bare.Mesh()->FaceGroups()->Items(0)->LightMapIndex(), -1);
}

// Records are matched to materials by tag, not by name or position. The library holds one material
// with another tag and two sharing tag 9, so the test can tell which one was changed.
TEST(Lmts, MaterialRecordsSetTheLibraryMaterialOfTheirTag)
{
    fixtures::TLmtsMaterial record;
    record.FrontShininess = 40;
    record.BackShininess = 12;
    for (size_t c = 0; c < record.Colors.size(); ++c)
        record.Colors[c] = {0.125f * static_cast<float>(c), 0.5f, 0.25f, 1};
    // The order matters, as each place is read as a different setting: image alpha, magnifying
    // filter, minifying filter, texture mode, wrap, blending, face culling.
    record.Ordinals = {tiaOpaque, maNearest, miNearestMipmapLinear, tmBlend, twVertical, bmAdditive, fcNoCull};
    record.Tag = 9;
    // A copy that differs in tag and front shininess. If a record with an unknown tag were applied
    // to some material anyway, the value 99 would give it away.
    fixtures::TLmtsMaterial other = record;
    other.Tag = 3;
    other.FrontShininess = 99;
    TLmtsFile file = TwoTriangles();
    file.Extra = fixtures::LmtsMaterials({record, other});

    TModelFixture model;
    TGLLibMaterials* materials = model.FreeForm()->MaterialLibrary()->Materials();
    TGLLibMaterial* untagged = materials->Add();
    untagged->SetName("a");
    TGLLibMaterial* tagged = materials->Add();
    tagged->SetName("b");
    tagged->SetTag(9);
    TGLLibMaterial* sameTag = materials->Add();
    sameTag->SetName("c");
    sameTag->SetTag(9);
    // Taken before the load, so that the later comparison shows no change without assuming what
    // the default is.
    const TBlendingMode blending = untagged->Material()->BlendingMode();
    ASSERT_EQ(model.Load("lmts", fixtures::Lmts(file)), "(no error)");

    TGLMaterial* m = tagged->Material();
    EXPECT_EQ(m->FrontProperties()->Shininess(), 40);
    EXPECT_EQ(m->BackProperties()->Shininess(), 12);
    EXPECT_EQ(m->FrontProperties()->Ambient()->Color()[0], 0);
    // The red component is the colour's place in the record divided by 8, which shows where each
    // colour comes from: 0.375 is place 3, the front specular, and 0.625 and 0.875 are places 5
    // and 7, so the back colours start at place 4.
    EXPECT_EQ(m->FrontProperties()->Specular()->Color()[0], 0.375f);
    EXPECT_EQ(m->BackProperties()->Diffuse()->Color()[0], 0.625f);
    EXPECT_EQ(m->BackProperties()->Specular()->Color()[0], 0.875f);
    EXPECT_EQ(m->Texture()->ImageAlpha(), tiaOpaque);
    EXPECT_EQ(m->Texture()->MagFilter(), maNearest);
    EXPECT_EQ(m->Texture()->MinFilter(), miNearestMipmapLinear);
    EXPECT_EQ(m->Texture()->TextureMode(), tmBlend);
    EXPECT_EQ(m->Texture()->TextureWrap(), twVertical);
    EXPECT_EQ(m->BlendingMode(), bmAdditive);
    EXPECT_EQ(m->FaceCulling(), fcNoCull);
    // Only the first material of the tag; a record whose tag no material has changes nothing.
    EXPECT_NE(sameTag->Material()->FrontProperties()->Shininess(), 40);
    EXPECT_NE(untagged->Material()->FrontProperties()->Shininess(), 99);
    EXPECT_EQ(untagged->Material()->BlendingMode(), blending);
}

TEST(Lmts, ExtraHeaderBytesAndEmptySectionsAreRead)
{
    // Extra holds bytes between the fixed header and the TEXT section. Seven bytes are one too few
    // for a tag with its count, so the reader must not try to read them as materials.
    const struct {
        const char* Name;
        std::string Extra;
    } cases[] = {
        {"none: TEXT follows the header", ""},
        {"seven bytes skipped", "1234567"},
        {"another tag skipped", "OTHR12345678"},
        {"materials with bytes after them", fixtures::LmtsMaterials({{}}) + "rest"},
        {"no material record", fixtures::LmtsMaterials({})},
    };
    for (const auto& c : cases) {
        TLmtsFile file = TwoTriangles();
        file.Extra = c.Extra;
        TModelFixture model;
        ASSERT_EQ(model.Load("lmts", fixtures::Lmts(file)), "(no error)") << c.Name;
        EXPECT_EQ(model.Mesh()->Vertices()->Count(), 6) << c.Name;
    }
    // Larger records keep their first fields.
    TLmtsFile wide = TwoTriangles();
    // Records here are 8 bytes longer than the 12 of a subset and the 28 of a corner. The reader
    // has to step by the sizes in the header; stepping by its own would misplace each record after
    // the first.
    wide.SubsetSize = 20;
    wide.CornerSize = 36;
    TModelFixture model;
    ASSERT_EQ(model.Load("lmts", fixtures::Lmts(wide)), "(no error)");
    // Vertex 5 is the last corner loaded, so an error in the step would have grown largest here.
    // It is stored corner 4, at 5, 6, 7, moved last by the reordering and mirrored.
    EXPECT_EQ((*model.Mesh()->Vertices())[5], (TAffineVector{-5, 6, 7}));
    EXPECT_EQ(Ints(static_cast<TFGVertexIndexList*>(model.Mesh()->FaceGroups()->Items(1))->VertexIndices()),
              (std::vector<int>{3, 4, 5}));
    // All counts 0: an empty mesh object.
    ASSERT_EQ(model.Load("lmts", fixtures::Lmts(TLmtsFile{})), "(no error)");
    // The same model was loaded just before, so a count of 1 also shows that loading replaces the
    // earlier mesh object instead of adding to it.
    ASSERT_EQ(model.Meshes()->Count(), 1);
    EXPECT_EQ(model.Mesh()->Vertices()->Count(), 0);
    EXPECT_EQ(model.Mesh()->FaceGroups()->Count(), 0);
}

// Added to a mesh, the file's mesh object joins the ones there; a broken file leaves them as they were.
TEST(Lmts, AFileAddedToAMeshKeepsItsMeshObjects)
{
    TModelFixture model;
    // Made before the file is added, and compared by pointer afterwards: the object itself has to
    // survive, not a copy with equal contents.
    TMeshObject* kept = TMeshObject::CreateOwned(model.Meshes());
    kept->SetName("kept");
    ASSERT_EQ(model.Add("lmts", fixtures::Lmts(TwoTriangles())), "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 2);
    EXPECT_EQ(model.Mesh(0), kept);
    EXPECT_EQ(model.Mesh(1)->Vertices()->Count(), 6);
    TLmtsFile broken = TwoTriangles();
    // The header of this file is good, so reading gets past it and fails at the texture section.
    broken.TextTag = "TEXX";
    EXPECT_EQ(model.Add("lmts", fixtures::Lmts(broken)), "Texture data not found");
    ASSERT_EQ(model.Meshes()->Count(), 2);
    EXPECT_EQ(model.Mesh(0), kept);
}

// Each row spoils one thing in a file that is otherwise good and names the exact message, so the
// order of the checks is tested too. The sizes 23, 11 and 27 are one below the smallest accepted:
// 24, 12 and 28.
TEST(Lmts, MalformedFilesRaiseAndLeaveNoMeshAndTheLibrariesAsTheyWere)
{
    // The base file has a texture and a lightmap entry, so a failed load that had already filled
    // the libraries would be noticed. The change runs last and can override what was set before
    // it.
    auto with = [](auto change) {
        TLmtsFile file = TwoTriangles();
        file.Entries = {{"stone", 0}, {"lm", 1}};
        change(file);
        return fixtures::Lmts(file);
    };
    fixtures::TLmtsMaterial badMode;
    // Place 3 of the ordinals is the texture mode, and 4 is just past the accepted values. An
    // unchecked ordinal would reach the material as an enum value that does not exist.
    badMode.Ordinals[3] = 4;
    // The bytes left follow from the base file. A name entry takes 258 bytes, a subset 12, a
    // corner 28 and a section tag 4. After the TRIS tag 6 x 28 = 168 remain; after SUBS, 24 + 4 +
    // 168 = 196; after TEXT, 516 + 4 + 196 = 716.
    const struct {
        const char* Name;
        std::string Data;
        std::string Error;
    } cases[] = {
        {"identification", with([](TLmtsFile& f) { f.Id = "LMTX"; }), "Error in header"},
        {"version", with([](TLmtsFile& f) { f.Version = 3; }), "Error in header"},
        {"header size 23", with([](TLmtsFile& f) { f.HeaderSize = 23; }), "Error in header"},
        {"negative header size", with([](TLmtsFile& f) { f.HeaderSize = -1; }), "Error in header"},
        {"subset size 11", with([](TLmtsFile& f) { f.SubsetSize = 11; }), "Error in header"},
        {"corner size 27", with([](TLmtsFile& f) { f.CornerSize = 27; }), "Error in header"},
        {"header past the file", with([](TLmtsFile& f) { f.HeaderSize = 100000; }), "Stream read error"},
        {"no TEXT", with([](TLmtsFile& f) { f.TextTag = "TEXX"; }), "Texture data not found"},
        {"no SUBS", with([](TLmtsFile& f) { f.SubsetTag = "SUB "; }), "Subset data not found"},
        {"no TRIS", with([](TLmtsFile& f) { f.TriangleTag = "TRI5"; }), "Vertex data not found"},
        {"materials past the header", with([](TLmtsFile& f) {
             // Keeps the 8 bytes of tag and count, one whole record of 144 and three bytes more:
             // 147 where two records need 288. The sections after it hold enough bytes, so the
             // limit has to be the end of the header, not of the file.
             f.Extra = fixtures::LmtsMaterials({{}, {}}).substr(0, 8 + 144) + "abc";
         }),
         "LMTS: 2 material records announced, 147 bytes left"},
        {"material count -1", with([](TLmtsFile& f) { f.Extra = TBytes().Chars("MATI").Int32(-1).Data(); }),
         "LMTS: -1 material records announced, 0 bytes left"},
        // A header size past the file does not let the material count size the list.
        {"materials past the file", with([](TLmtsFile& f) {
             // The header's end lies far beyond the data here, so the bytes really left set the
             // limit: 4 for the TEXT tag and the 716 after it make 720.
             f.HeaderSize = 0x6b000143;
             f.Extra = TBytes().Chars("MATI").Int32(1000000).Data();
         }),
         "LMTS: 1000000 material records announced, 720 bytes left"},
        {"material ordinal", with([&](TLmtsFile& f) {
             // The first record is valid and the second is not. Messages count records from 1, so
             // index 1 is reported as record 2.
             f.Extra = fixtures::LmtsMaterials({{}, badMode});
         }),
         "LMTS: texture mode 4 out of range (material record 2)"},
        {"65,535 entries", with([](TLmtsFile& f) { f.EntryCount = 65535; }),
         "LMTS: 65535 texture entries announced, 716 bytes left"},
        {"65,535 subsets", with([](TLmtsFile& f) { f.SubsetCount = 65535; }),
         "LMTS: 65535 subsets announced, 196 bytes left"},
        {"subset past the triangles", with([](TLmtsFile& f) {
             // Triangles 1 and 2 are asked for, but the file has just 0 and 1. Subsets are counted
             // from 1 in the message, as records are.
             f.Subsets[1] = {1, 2};
         }),
         "LMTS: subset triangles 1 + 2 out of range (subset 2)"},
        {"negative first triangle", with([](TLmtsFile& f) {
             // First plus count is 0 here, within the file, so a check of the sum alone would let
             // it through; the start needs a check of its own.
             f.Subsets[0] = {-1, 1};
         }),
         "LMTS: subset triangles -1 + 1 out of range (subset 1)"},
        // Each subset becomes a face group of its own: subsets over the same triangles would let a small file
        // size the groups by subsets x triangles.
        {"subsets over the same triangles", with([](TLmtsFile& f) {
             // Each of these subsets lies within the two triangles and passes the range check. The
             // total gives them away: 2 + 2 + 1 = 5 against 2.
             f.Subsets = {{0, 2}, {0, 2}, {1, 1}};
         }),
         "LMTS: subsets hold 5 triangles, the file 2"},
        {"triangles past the file", with([](TLmtsFile& f) { f.TriangleCount = 100000000; }),
         "LMTS: 100000000 triangles announced, 168 bytes left"},
        {"negative triangle count", with([](TLmtsFile& f) {
             // Without subsets there is no subset range to fail against the negative count, so the
             // message comes from the triangle count itself.
             f.Subsets.clear();
             f.TriangleCount = -1;
         }),
         "LMTS: -1 triangles announced, 168 bytes left"},
    };
    for (const auto& c : cases) {
        TModelFixture model;
        // A good load comes first, so that the empty mesh list expected below shows the failed
        // load clearing the earlier mesh too. This is unlike adding a file, where a failure keeps
        // what was there.
        ASSERT_EQ(model.Load("lmts", fixtures::Lmts(TwoTriangles())), "(no error)");
        EXPECT_EQ(model.Load("lmts", c.Data), c.Error) << c.Name;
        EXPECT_EQ(model.Meshes()->Count(), 0) << c.Name;
        EXPECT_EQ(model.FreeForm()->MaterialLibrary()->Materials()->Count(), 0) << c.Name;
        EXPECT_EQ(model.Lightmaps()->Materials()->Count(), 0) << c.Name;
    }

    // Cut anywhere, a file raises.
    const std::string whole = with([](TLmtsFile& f) { f.Extra = fixtures::LmtsMaterials({{}}) + "xy"; });
    // Starts at 0, the empty file, and ends one byte short of the whole. The file has a material
    // record, spare header bytes, entries of both kinds, subsets and corners, so cuts fall inside
    // each kind of data.
    for (size_t size = 0; size < whole.size(); ++size) {
        TModelFixture model;
        EXPECT_NE(model.Load("lmts", whole.substr(0, size)), "(no error)") << size;
        EXPECT_EQ(model.Meshes()->Count(), 0) << size;
        EXPECT_EQ(model.FreeForm()->MaterialLibrary()->Materials()->Count(), 0) << size;
    }
    // The uncut file has to load, or the loop above would pass for a reason other than the cut.
    TModelFixture model;
    EXPECT_EQ(model.Load("lmts", whole), "(no error)");
}

// A mesh object with shared vertices in three face groups of the three kinds that carry texture coordinates.
TMeshObject* AddSampleMesh(TGLBaseMesh* owner)
{
    TMeshObject* mesh = TMeshObject::CreateOwned(owner->MeshObjects());
    mesh->SetMode(momFaceGroups);
    // Five vertices are shared by the groups. Vertices without a texture index or coordinate of
    // their own take the mesh's by vertex number. The fractions stay exact when negated or taken
    // from 1, so writing and reading back returns equal floats.
    for (int i = 0; i < 5; ++i) {
        const auto f = static_cast<float>(i);
        mesh->Vertices()->Add(f, 2 * f, 3 * f + 0.5f);
        mesh->TexCoords()->Add(f / 4, f / 8, 0.0f);
        mesh->LightMapTexCoords()->Add(f / 16, f / 32, 0.0f);
    }
    TFGVertexIndexList* plain = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
    plain->SetMode(fgmmTriangles);
    plain->VertexIndices()->AddIntegers({0, 1, 2, 2, 1, 3});
    plain->SetMaterialName("stone");
    plain->SetLightMapIndex(0);
    // This kind keeps a separate texture index for each corner: vertex 3 takes texture coordinate
    // 4. A writer that used the vertex number throughout would give the wrong coordinate here. The
    // group sets no lightmap and should read back as -1.
    TFGVertexNormalTexIndexList* indexed = TFGVertexNormalTexIndexList::CreateOwned(mesh->FaceGroups());
    indexed->SetMode(fgmmTriangles);
    indexed->Add(3, 0, 4);
    indexed->Add(4, 0, 0);
    indexed->Add(0, 0, 1);
    indexed->SetMaterialName("wood");
    // This kind stores the texture coordinate with the corner itself, so it is found by the
    // corner's place in the group and not through the mesh.
    TFGIndexTexCoordList* own = TFGIndexTexCoordList::CreateOwned(mesh->FaceGroups());
    own->SetMode(fgmmTriangles);
    own->Add(1, 0.75f, 0.5f);
    own->Add(4, 0.25f, 1);
    own->Add(2, 1, 0);
    own->SetMaterialName("stone");
    own->SetLightMapIndex(1);
    return mesh;
}

// The defaulted comparison covers the three vectors exactly, with no tolerance, which works
// because the sample's values survive the round trip unchanged.
struct TCornerData {
    TAffineVector Position, Tex, Lightmap;
    friend bool operator==(const TCornerData&, const TCornerData&) = default;
};

TEST(Lmts, AWrittenMeshReadsBackCornerByCorner)
{
    TModelFixture source;
    // The library has stone but not wood, so the test also covers a group whose material name has
    // no library material behind it.
    source.FreeForm()->MaterialLibrary()->Materials()->Add()->SetName("stone");
    source.Lightmaps()->Materials()->Add()->SetName("lm0");
    source.Lightmaps()->Materials()->Add()->SetName("lm1");
    TMeshObject* mesh = AddSampleMesh(source.FreeForm());
    std::string data;
    ASSERT_EQ(source.Save("lmts", data), "(no error)");

    // What each corner carries by its group's kind.
    std::vector<TCornerData> expected;
    for (int g = 0; g < 3; ++g) {
        // The casts rely on the order in which the sample adds its groups: 0 plain, 1 with texture
        // indices, 2 with its own coordinates. Changing that order there means changing the
        // branches here.
        auto* group = static_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(g));
        for (int k = 0; k < group->VertexIndices()->Count(); ++k) {
            const int vi = group->VertexIndices()->Items(k);
            TAffineVector tex = (*mesh->TexCoords())[vi];
            if (g == 1)
                tex =
                    (*mesh->TexCoords())[static_cast<TFGVertexNormalTexIndexList*>(group)->TexCoordIndices()->Items(k)];
            else if (g == 2)
                tex = (*static_cast<TFGIndexTexCoordList*>(group)->TexCoords())[k];
            // The lightmap coordinate comes from the vertex number for the three kinds alike; only
            // the texture coordinate depends on the kind.
            expected.push_back({(*mesh->Vertices())[vi], tex, (*mesh->LightMapTexCoords())[vi]});
        }
    }

    TModelFixture read;
    ASSERT_EQ(read.Load("lmts", data), "(no error)");
    TMeshObject* back = read.Mesh();
    // Shared vertices are not joined again: 6 + 3 + 3 indices give 12 separate vertices. Hence the
    // third group, after 9 corners, indexes 9, 10, 11.
    ASSERT_EQ(back->Vertices()->Count(), 12);
    std::vector<TCornerData> corners;
    for (int i = 0; i < 12; ++i)
        corners.push_back({(*back->Vertices())[i], (*back->TexCoords())[i], (*back->LightMapTexCoords())[i]});
    EXPECT_EQ(corners, expected);
    ASSERT_EQ(back->FaceGroups()->Count(), 3);
    EXPECT_EQ(Ints(static_cast<TFGVertexIndexList*>(back->FaceGroups()->Items(2))->VertexIndices()),
              (std::vector<int>{9, 10, 11}));
    EXPECT_EQ(back->FaceGroups()->Items(0)->MaterialName(), "stone");
    EXPECT_EQ(back->FaceGroups()->Items(1)->MaterialName(), "wood");
    EXPECT_EQ(back->FaceGroups()->Items(2)->MaterialName(), "stone");
    // The reading library starts empty and the groups use lightmap 0 before 1, so the indices come
    // back the same as in the source.
    EXPECT_EQ(back->FaceGroups()->Items(0)->LightMapIndex(), 0);
    EXPECT_EQ(back->FaceGroups()->Items(1)->LightMapIndex(), -1);
    EXPECT_EQ(back->FaceGroups()->Items(2)->LightMapIndex(), 1);
    EXPECT_EQ(read.Lightmaps()->Materials()->Items(1)->Name(), "lm1");
}

// Strips, fans and quads are written as the triangles they draw, each corner with the texture coordinate of its
// place in the group.
TEST(Lmts, StripsFansAndQuadsAreWrittenAsTheirTriangles)
{
    // The x of a vertex is its own number, so the x values read back spell out the indices the
    // writer used, in order.
    TModelFixture source;
    TMeshObject* mesh = TMeshObject::CreateOwned(source.Meshes());
    mesh->SetMode(momFaceGroups);
    for (int i = 0; i < 10; ++i)
        mesh->Vertices()->Add(static_cast<float>(i), 0.5f, 0.0f);
    TFGVertexIndexList* strip = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
    strip->SetMode(fgmmTriangleStrip);
    strip->VertexIndices()->AddIntegers({0, 1, 2, 3, 4});
    TFGIndexTexCoordList* fan = TFGIndexTexCoordList::CreateOwned(mesh->FaceGroups());
    fan->SetMode(fgmmTriangleFan);
    // Each corner's s is a tenth of its vertex number, which ties the coordinate to the corner as
    // the fan is taken apart. The first corner, 0.5, has to appear in each of the three triangles.
    for (int i = 5; i < 10; ++i)
        fan->Add(i, static_cast<float>(i) / 10, 0.0f);
    TFGVertexIndexList* quads = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
    quads->SetMode(fgmmQuads);
    quads->VertexIndices()->AddIntegers({0, 1, 2, 3, 4, 5, 6, 7});
    std::string data;
    ASSERT_EQ(source.Save("lmts", data), "(no error)");

    TModelFixture read;
    ASSERT_EQ(read.Load("lmts", data), "(no error)");
    TMeshObject* back = read.Mesh();
    std::vector<float> xs, fanS;
    for (int i = 0; i < back->Vertices()->Count(); ++i)
        xs.push_back((*back->Vertices())[i][0]);
    // The strip's three triangles fill corners 0 to 8, so the fan's nine are 9 to 17. The second
    // condition keeps a short result from being read past its end; the comparison then fails
    // instead.
    for (int i = 9; i < 18 && i < back->TexCoords()->Count(); ++i)
        fanS.push_back((*back->TexCoords())[i][0]);
    // The strip's odd triangle turns back; the fan turns about its first corner; a quad is two triangles.
    EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, 3, 2, 1, 2, 3, 4, 5, 6, 7, 5, 7, 8,
                                      5, 8, 9, 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(fanS, (std::vector<float>{0.5f, 0.6f, 0.7f, 0.5f, 0.7f, 0.8f, 0.5f, 0.8f, 0.9f}));
    ASSERT_EQ(back->FaceGroups()->Count(), 3);
    EXPECT_EQ(back->FaceGroups()->Items(0)->TriangleCount(), 3);
    EXPECT_EQ(back->FaceGroups()->Items(1)->TriangleCount(), 3);
    EXPECT_EQ(back->FaceGroups()->Items(2)->TriangleCount(), 4);
}

// Reads the low byte first. The casts to uint8_t matter where char is signed: a byte of 0xFF would
// otherwise widen to -1 and set the high bits too. Bytes 2 and 1 give 2 + 256 = 258. Both offsets
// must lie within the data.
uint16_t UInt16At(const std::string& data, size_t offset)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(data[offset]) | static_cast<uint8_t>(data[offset + 1]) << 8);
}

TEST(Lmts, LightmapNumbersNameTheirEntries)
{
    // Numbers are what the subsets should store. Lightmaps are numbered after the two textures, in
    // order of first use: indices 4, 2, 4 give 2, 3, 2, with lm4 entered before lm2. Index 9 lies
    // past the five in the library, so it gets 0xFFFF and takes up no number.
    const struct {
        const char* Name;
        std::vector<int> Indices;
        std::vector<uint16_t> Numbers;
        std::vector<std::string> Entries;
    } cases[] = {
        {"contiguous", {3, 4, 3, -1}, {2, 3, 2, 0xFFFF}, {"lm3", "lm4"}},
        {"unordered", {4, 2, 4}, {2, 3, 2}, {"lm4", "lm2"}},
        {"past the library", {9, 1}, {0xFFFF, 2}, {"lm1"}},
    };
    for (const auto& c : cases) {
        TModelFixture model;
        for (int i = 0; i < 5; ++i)
            model.Lightmaps()->Materials()->Add()->SetName("lm" + std::to_string(i));
        TMeshObject* mesh = TMeshObject::CreateOwned(model.Meshes());
        mesh->SetMode(momFaceGroups);
        for (size_t g = 0; g < c.Indices.size(); ++g) {
            TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
            // Two alternating names give exactly two texture entries however many groups a row
            // has, and that fixes the first lightmap number at 2.
            group->SetMaterialName(g % 2 == 0 ? "a" : "b");
            group->SetLightMapIndex(c.Indices[g]);
        }
        std::string data;
        ASSERT_EQ(model.Save("lmts", data), "(no error)") << c.Name;
        // Two texture entries, then the lightmaps; no material record.
        const size_t entries = 24 + 8 + 4;
        // Offset 12 is the entry count, after the tag, the version and the header size of 4 bytes
        // each. It counts textures and lightmaps together.
        ASSERT_EQ(UInt16At(data, 12), 2 + c.Entries.size()) << c.Name;
        for (size_t e = 0; e < c.Entries.size(); ++e) {
            // An entry is 256 bytes of name and a 2-byte kind, which makes 258 and puts the kind
            // at offset 256.
            const size_t at = entries + 258 * (2 + e);
            EXPECT_EQ(std::string(data.c_str() + at), c.Entries[e]) << c.Name;
            EXPECT_EQ(UInt16At(data, at + 256), 1) << c.Name;
        }
        const size_t subsets = entries + 258 * (2 + c.Entries.size()) + 4;
        // A subset is two 4-byte integers and two 2-byte numbers, 12 bytes in all, with the
        // lightmap number last at offset 10.
        for (size_t g = 0; g < c.Numbers.size(); ++g)
            EXPECT_EQ(UInt16At(data, subsets + 12 * g + 10), c.Numbers[g]) << c.Name << " " << g;
    }
    // Without a lightmap library no subset has a lightmap.
    TModelFixture model;
    model.FreeForm()->SetLightmapLibrary(nullptr);
    TMeshObject* mesh = TMeshObject::CreateOwned(model.Meshes());
    TFGVertexIndexList::CreateOwned(mesh->FaceGroups())->SetLightMapIndex(0);
    std::string data;
    ASSERT_EQ(model.Save("lmts", data), "(no error)");
    // The one entry is the group's material name, empty here. The lightmap index 0 adds none, as
    // there is no library to take a name from.
    EXPECT_EQ(UInt16At(data, 12), 1);
    EXPECT_EQ(UInt16At(data, 24 + 8 + 4 + 258 + 4 + 10), 0xFFFF);
}

TEST(Lmts, OneTriangleIsWrittenByteForByte)
{
    TModelFixture model;
    TMeshObject* mesh = TMeshObject::CreateOwned(model.Meshes());
    mesh->SetMode(momFaceGroups);
    mesh->Vertices()->Add(TAffineVector{1, 2, 3}, TAffineVector{4, 5, 6}, TAffineVector{7, 8, 9});
    mesh->TexCoords()->Add(TAffineVector{0.5f, 0.25f, 0}, TAffineVector{1, 2, 0}, TAffineVector{3, 4, 0});
    // One lightmap coordinate for three vertices: the corners beyond the list are written as 0, 0,
    // so the 1 - v flip applies only where a coordinate exists.
    mesh->LightMapTexCoords()->Add(TAffineVector{0.25f, 0.75f, 0});
    TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
    group->VertexIndices()->AddIntegers({0, 1, 2});
    std::string data;
    ASSERT_EQ(model.Save("lmts", data), "(no error)");

    TBytes expected;
    // The header size of 32 is the 24 fixed bytes and the 8 of the empty material block. Then come
    // one entry, one subset, one triangle and the sizes of a subset and a corner record.
    expected.Chars("LMTS").Int32(4).Int32(32).UInt16(1).UInt16(1).Int32(1).UInt16(12).UInt16(28);
    expected.Chars("MATI").Int32(0);
    // The group's empty material name is the one texture entry; the subset names none.
    expected.Chars("TEXT").Zeros(256).UInt16(0);
    expected.Chars("SUBS").Int32(0).Int32(1).UInt16(0xFFFF).UInt16(0xFFFF);
    expected.Chars("TRIS");
    // Vertex 0 comes first, then 2, then 1, with x and the texture's second coordinate negated,
    // undoing what the reader does. The lightmap's 0.75 is stored as 1 - 0.75 = 0.25.
    expected.Single(-1).Single(2).Single(3).Single(0.5f).Single(-0.25f).Single(0.25f).Single(0.25f);
    expected.Single(-7).Single(8).Single(9).Single(3).Single(-4).Single(0).Single(0);
    expected.Single(-4).Single(5).Single(6).Single(1).Single(-2).Single(0).Single(0);
    EXPECT_EQ(data, expected.Data());
}

TEST(Lmts, MaterialRecordsAreWrittenForTextureEntriesOfTheLibrary)
{
    TModelFixture source;
    TGLLibMaterial* stone = source.FreeForm()->MaterialLibrary()->Materials()->Add();
    stone->SetName("stone");
    stone->SetTag(77);
    stone->Material()->FrontProperties()->SetShininess(33);
    stone->Material()->FrontProperties()->Emission()->SetColor(0.25f, 0.5f, 0.75f, 1);
    stone->Material()->SetBlendingMode(bmAlphaTest50);
    stone->Material()->Texture()->SetTextureWrap(twHorizontal);
    AddSampleMesh(source.FreeForm());
    std::string data;
    ASSERT_EQ(source.Save("lmts", data), "(no error)");
    // One record: "wood" is no library material.
    EXPECT_EQ(static_cast<uint8_t>(data[8]), 144 + 32);
    // Checked after saving: writing the record must not give the source material back properties
    // it did not have.
    EXPECT_FALSE(stone->Material()->HasBackProperties());

    TModelFixture read;
    TGLLibMaterial* target = read.FreeForm()->MaterialLibrary()->Materials()->Add();
    target->SetName("other");
    // The name differs on purpose and the tag agrees, so the values can only arrive by way of the
    // tag.
    target->SetTag(77);
    ASSERT_EQ(read.Load("lmts", data), "(no error)");
    TGLMaterial* m = target->Material();
    EXPECT_EQ(m->FrontProperties()->Shininess(), 33);
    EXPECT_EQ(m->FrontProperties()->Emission()->Color(), (TColorVector{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(m->BlendingMode(), bmAlphaTest50);
    EXPECT_EQ(m->Texture()->TextureWrap(), twHorizontal);
    EXPECT_EQ(m->Texture()->MinFilter(), stone->Material()->Texture()->MinFilter());
}

// The counts are stored in 16 bits, so 70000 would wrap round to 4464 and give a file that reads
// as something else. Saving has to refuse instead.
TEST(Lmts, CountsBeyondTheFormatRefuseToWrite)
{
    // Distinct names go over both limits, and the entry count is reported. With one shared name
    // there is a single entry, so the subset count is what fails.
    for (bool distinctNames : {true, false}) {
        TModelFixture model;
        TMeshObject* mesh = TMeshObject::CreateOwned(model.Meshes());
        for (int g = 0; g < 70000; ++g)
            TFGVertexIndexList::CreateOwned(mesh->FaceGroups())
                ->SetMaterialName(distinctNames ? "m" + std::to_string(g) : "m");
        std::string data;
        EXPECT_EQ(model.Save("lmts", data), distinctNames ? "LMTS: too many texture entries (70000) for the format"
                                                          : "LMTS: too many subsets (70000) for the format");
        // A refused save has to leave the output empty, not holding a header or part of a file.
        EXPECT_TRUE(data.empty());
    }
    // A name longer than its 256-character field would come back cut, naming another material; one that fills it
    // comes back whole.
    for (const size_t length : {size_t{256}, size_t{257}}) {
        TModelFixture model;
        model.Lightmaps()->Materials()->Add()->SetName(std::string(length, 'l'));
        TMeshObject* mesh = TMeshObject::CreateOwned(model.Meshes());
        TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
        // The lightmap's name has the same length, so a row tests the limit on both kinds of entry
        // at once.
        group->SetMaterialName(std::string(length, 't'));
        group->SetLightMapIndex(0);
        std::string data;
        const std::string error = model.Save("lmts", data);
        if (length == 257) {
            EXPECT_EQ(error, "LMTS: name of 257 characters too long for a texture entry");
            EXPECT_TRUE(data.empty());
            continue;
        }
        ASSERT_EQ(error, "(no error)");
        TModelFixture read;
        ASSERT_EQ(read.Load("lmts", data), "(no error)");
        // A name of 256 characters leaves no room for a closing zero, so the reader has to stop at
        // the end of the field and not run on into the kind behind it.
        EXPECT_EQ(read.Mesh()->FaceGroups()->Items(0)->MaterialName(), std::string(256, 't'));
    }
}

} // namespace
} // namespace vx
