// The binary formats OCT and NMF: lightmaps into textures, fans, the NMF writer's sizes, and files whose counts,
// ranges or records do not fit.
#include "engine/formats/GLFileNMF.h"
#include "engine/formats/GLFileOCT.h"

#include "FormatsTesting.h"
#include "engine/scene/GLTexture.h"

#include <climits>
#include <cstring>

namespace vx {
namespace {

using fixtures::LightmapBytes;
using fixtures::Nmf;
using fixtures::Oct;
using fixtures::TBytes;
using fixtures::TNmfTriangle;
using fixtures::TOctFile;

TOctFile SampleOct()
{
    TOctFile file;
    // Each vertex carries values that depend on its index in a different way, so a mixed-up field
    // shows: vertex 4 has texture u 0.4, lightmap v 0.04 and the position (4, 16, 1).
    for (int i = 0; i < 6; ++i)
        file.Vertices.push_back({0.1f * static_cast<float>(i),
                                 0.5f,
                                 0.25f,
                                 0.01f * static_cast<float>(i),
                                 {static_cast<float>(i), static_cast<float>(i * i), 1}});
    // A face gives its first vertex, its vertex count and, last, its lightmap id. The two faces
    // share vertices 3 and 4, and the id -1 means no lightmap.
    file.Faces = {{0, 5, 0, 1}, {3, 3, 0, -1}};
    file.Textures = 1;
    file.Lightmaps = {LightmapBytes(0), LightmapBytes(100)};
    file.Lights = 1;
    return file;
}

TEST(Oct, LightmapsBecomeTexturesAndFacesFans)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("oct", Oct(SampleOct())), "(no error)");
    TMeshObject* mesh = model.Mesh();
    EXPECT_EQ(mesh->Mode(), momFaceGroups);
    ASSERT_EQ(mesh->Vertices()->Count(), 6);
    EXPECT_EQ(Floats(mesh->Vertices()).at(3 * 4 + 1), 16.0f);
    EXPECT_EQ(mesh->TexCoords()->Items(2)[0], 0.2f);
    EXPECT_EQ(mesh->TexCoords()->Items(2)[1], 0.5f);
    EXPECT_EQ(mesh->LightMapTexCoords()->Items(2)[0], 0.25f);
    EXPECT_EQ(mesh->LightMapTexCoords()->Items(2)[1], 0.02f);

    ASSERT_EQ(mesh->FaceGroups()->Count(), 2);
    auto* fan = static_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(0));
    EXPECT_EQ(fan->Mode(), fgmmTriangleFan);
    EXPECT_EQ(Ints(fan->VertexIndices()), std::vector<int>({0, 1, 2, 3, 4}));
    // A fan of n vertices has n - 2 triangles, here 5 - 2.
    EXPECT_EQ(fan->TriangleCount(), 3);
    EXPECT_EQ(fan->LightMapIndex(), 1);
    auto* second = static_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(1));
    EXPECT_EQ(Ints(second->VertexIndices()), std::vector<int>({3, 4, 5}));
    EXPECT_EQ(second->LightMapIndex(), -1);

    TGLLibMaterials* maps = model.Lightmaps()->Materials();
    ASSERT_EQ(maps->Count(), 2);
    EXPECT_EQ(maps->Items(0)->Name(), "0");
    EXPECT_EQ(maps->Items(1)->Name(), "1");
    TGLTexture* texture = maps->Items(1)->Material()->Texture();
    EXPECT_EQ(texture->MinFilter(), miLinear);
    EXPECT_EQ(texture->TextureWrap(), twNone);
    EXPECT_EQ(texture->TextureFormat(), tfRGB);
}

TEST(Oct, FileRowIGoesIntoBitmapRow127MinusIWithItsBytesUnchanged)
{
    // The bitmap the reader hands to the library, read back through the graphic it keeps.
    TModelFixture model;
    ASSERT_EQ(model.Load("oct", Oct(SampleOct())), "(no error)");
    TGLLibMaterial* second = model.Lightmaps()->Materials()->Items(1);
    auto* image = dynamic_cast<TGLPictureImage*>(second->Material()->Texture()->Image());
    ASSERT_NE(image, nullptr);
    auto* bitmap = dynamic_cast<TGLBitmap*>(image->Picture()->Graphic());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->PixelFormat(), pf24bit);
    ASSERT_EQ(bitmap->Width(), 128);
    ASSERT_EQ(bitmap->Height(), 128);
    const std::string map = LightmapBytes(100);
    // The first, second and last rows are compared; each is 128 * 3 = 384 bytes. File row 0 is the
    // bottom one of the bitmap, and the three bytes of a pixel keep their order.
    for (int row : {0, 1, 127})
        EXPECT_EQ(std::memcmp(bitmap->ScanLine(127 - row), map.data() + row * 128 * 3, 128 * 3), 0) << row;
}

TEST(Oct, WithoutALightmapLibraryNoMaterialIsMadeAndIdsStayUnset)
{
    TModelFixture model;
    model.FreeForm()->SetLightmapLibrary(nullptr);
    TOctFile file = SampleOct();
    // The sample has two lightmaps, so with a library this id would be refused.
    file.Faces[0].LightmapId = 7; // not looked at without a library
    ASSERT_EQ(model.Load("oct", Oct(file)), "(no error)");
    EXPECT_EQ(model.Lightmaps()->Materials()->Count(), 0);
    EXPECT_EQ(model.Mesh()->FaceGroups()->Items(0)->LightMapIndex(), -1);
}

TEST(Oct, MalformedFilesRaiseBeforeTheMeshOrTheLibraryChange)
{
    struct TCase {
        std::string Name;
        std::string Data;
        std::string Error;
    };
    // Each case starts from a fresh valid sample and spoils one thing, so the error can come from
    // nothing else.
    auto with = [](auto change) {
        TOctFile file = SampleOct();
        change(file);
        return Oct(file);
    };
    const std::string whole = Oct(SampleOct());
    // An empty Error accepts any OCT message or the stream's own. Messages number the faces from
    // 1, so Faces[1] is reported as face 2. The second entry is completed below by its index and
    // has to stay in second place.
    std::vector<TCase> cases = {
        {"lightmap count 2^31 - 1", with([](TOctFile& f) { f.Counts[3] = INT_MAX; }),
         "OCT: 2147483647 lightmaps announced, " + std::to_string(whole.size() - 20 - 6 * 28 - 2 * 32 - 68) +
             " bytes left"},
        {"vertex count -1", with([](TOctFile&) {}), ""},
        {"face past the vertices", with([](TOctFile& f) { f.Faces[1].Num = 4; }),
         "OCT: face vertices 3 + 4 out of range (face 2)"},
        {"negative first vertex", with([](TOctFile& f) { f.Faces[0].Start = -1; }),
         "OCT: face vertices -1 + 5 out of range (face 1)"},
        {"lightmap id = count", with([](TOctFile& f) { f.Faces[1].LightmapId = 2; }),
         "OCT: lightmap id 2 out of range (face 2)"},
        {"lightmap id -2", with([](TOctFile& f) { f.Faces[0].LightmapId = -2; }),
         "OCT: lightmap id -2 out of range (face 1)"},
    };
    // Counts of -1 are written as 0xFFFFFFFF.
    cases[1].Data.replace(0, 4, TBytes().Int32(-1).Data());
    // The count is checked only after the whole 20-byte header is read, so the bytes left are
    // those behind it.
    cases[1].Error = "OCT: -1 vertices announced, " + std::to_string(whole.size() - 20) + " bytes left";
    // Cut at every section boundary and inside the trailer.
    const size_t boundaries[] = {0,
                                 20,
                                 20 + 6 * 28,
                                 20 + 6 * 28 + 2 * 32,
                                 20 + 6 * 28 + 2 * 32 + 68,
                                 whole.size() - 40,
                                 whole.size() - 12,
                                 whole.size() - 1};
    for (size_t cut : boundaries)
        cases.push_back({"cut at " + std::to_string(cut), whole.substr(0, cut), ""});
    for (const TCase& c : cases) {
        TModelFixture model;
        const std::string error = model.Load("oct", c.Data);
        if (c.Error.empty())
            EXPECT_TRUE(error.starts_with("OCT: ") || error == "Stream read error") << c.Name << ": " << error;
        else
            EXPECT_EQ(error, c.Error) << c.Name;
        // Even a file cut one byte before its end leaves the mesh list and the library untouched,
        // so everything has to be checked before anything is added.
        EXPECT_EQ(model.Meshes()->Count(), 0) << c.Name;
        EXPECT_EQ(model.Lightmaps()->Materials()->Count(), 0) << c.Name;
    }
}

TNmfTriangle NmfTriangle(float shift)
{
    // One triangle fills 96 bytes in the file: three corners with 3 position, 3 normal and 2
    // texture values of 4 bytes each.
    return {{{{shift, 0, 0}, {1 + shift, 0, 0}, {shift, 1, 0}}},
            {{{0, 0, 1}, {0, 0.6f, 0.8f}, {0, 0, 1}}},
            {{{0.25f, 0.5f}, {1, 0.5f}, {0.25f + shift, 1}}}};
}

TEST(Nmf, ReadsTheTrianglesAfterTheOtherChunksHeaders)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("nmf", Nmf({NmfTriangle(0), NmfTriangle(2)}, {"INFO", "VERT"})), "(no error)");
    TMeshObject* mesh = model.Mesh();
    EXPECT_EQ(mesh->Mode(), momTriangles);
    EXPECT_EQ(Floats(mesh->Vertices()), std::vector<float>({0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 3, 0, 0, 2, 1, 0}));
    EXPECT_EQ(Floats(mesh->Normals()).at(4), 0.6f);
    // Index 15 is the u of vertex 5, the last corner of the second triangle: 0.25 + 2. The third
    // component is not in the file and reads as 0.
    EXPECT_EQ(Floats(mesh->TexCoords()).at(3 * 5), 2.25f);
    EXPECT_EQ(Floats(mesh->TexCoords()).at(3 * 5 + 2), 0.0f);
}

TEST(Nmf, TwoTrianglesWrite212BytesWithTheirSizesAndReadBackEqual)
{
    TModelFixture source;
    ASSERT_EQ(source.Load("nmf", Nmf({NmfTriangle(0), NmfTriangle(2)})), "(no error)");
    std::string data;
    ASSERT_EQ(source.Save("nmf", data), "(no error)");
    ASSERT_EQ(data.size(), 212u);
    // Both sizes leave out the four-letter tag before them but include their own four bytes: 212 -
    // 4 = 208 for the file, and 4 + 4 + 2 * 96 = 200 for the triangle chunk.
    EXPECT_EQ(data.substr(0, 20), TBytes().Chars("NMF ").Int32(208).Chars("TRIS").Int32(200).Int32(2).Data());
    EXPECT_EQ(data, Nmf({NmfTriangle(0), NmfTriangle(2)}));
    TModelFixture copy;
    ASSERT_EQ(copy.Load("nmf", data), "(no error)");
    EXPECT_EQ(Floats(copy.Mesh()->Vertices()), Floats(source.Mesh()->Vertices()));
    EXPECT_EQ(Floats(copy.Mesh()->Normals()), Floats(source.Mesh()->Normals()));
    EXPECT_EQ(Floats(copy.Mesh()->TexCoords()), Floats(source.Mesh()->TexCoords()));
}

TEST(Nmf, OtherFilesGiveAnEmptyMeshObjectOrRaise)
{
    struct TCase {
        std::string Name;
        std::string Data;
        std::string Error;
    };
    const std::string two = Nmf({NmfTriangle(0), NmfTriangle(1)});
    // A count of zero or less gives an empty mesh, whereas one too large for the rest of the file
    // raises before space is taken for it. The last case keeps 96 + 50 = 146 bytes behind the
    // count, less than two triangles need.
    std::vector<TCase> cases = {
        {"XMF ", "XMF " + two.substr(4), "(no error)"},
        {"no TRIS chunk", TBytes().Chars("NMF ").Int32(0).Chars("INFO").Int32(0).Data(), "(no error)"},
        {"count -1", Nmf({NmfTriangle(0)}, {}, -1), "(no error)"},
        {"count 0", Nmf({NmfTriangle(0)}, {}, 0), "(no error)"},
        {"count 2^31 - 1", Nmf({NmfTriangle(0)}, {}, INT_MAX), "NMF: 2147483647 triangles announced, 96 bytes left"},
        {"count 3 for two", Nmf({NmfTriangle(0), NmfTriangle(1)}, {}, 3), "NMF: 3 triangles announced, 192 bytes left"},
        {"shorter than its header", "NM", "Stream read error"},
        {"half a chunk header", two.substr(0, 12), "Stream read error"},
        {"cut before the count", two.substr(0, 16), "Stream read error"},
        {"cut inside a triangle", two.substr(0, 20 + 96 + 50), "NMF: 2 triangles announced, 146 bytes left"},
    };
    for (const TCase& c : cases) {
        TModelFixture model;
        EXPECT_EQ(model.Load("nmf", c.Data), c.Error) << c.Name;
        // A file that is merely empty still yields one mesh object without vertices; a failed load
        // must leave none behind.
        if (c.Error == "(no error)") {
            ASSERT_EQ(model.Meshes()->Count(), 1) << c.Name;
            EXPECT_EQ(model.Mesh()->Vertices()->Count(), 0) << c.Name;
        } else {
            EXPECT_EQ(model.Meshes()->Count(), 0) << c.Name;
        }
    }
}

} // namespace
} // namespace vx
