/*
 * Builds small Lightwave object files in memory from chunk helpers, loads them through a model
 * fixture or straight through the chunk reader, and checks the outcome. A load is followed from
 * bytes to chunk tree, then to mesh objects with face groups, normals and texture coordinates, and
 * to library materials. Load reports a failure as its message and success as "(no error)", so good
 * and malformed files are compared the same way. The texture tests also replace the engine's
 * global file hooks, which must be put back before another test runs; a scoped object does that.
 */
#include "FormatsTesting.h"
#include "engine/base/ApplicationFileIO.h"
#include "engine/formats/GLFileLWO.h"
#include "engine/formats/LWObjects.h"
#include "engine/formats/support/LWOFixtures.h"
#include "engine/scene/GLTexture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>

namespace vx {
namespace {

using namespace fixtures;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::Pointwise;

// Two triangles over the edge p0-p1: A = (p0, p1, p2) faces +z, B = (p1, p0, p3) faces (0, 1, 1), 45 degrees apart.
const std::vector<TAffineVector> cHinge = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 1}};
// The second triangle walks the shared edge from p1 to p0, against the first, so both keep the
// same side outward. With p0, p1, p3 its normal would be (0, -1, -1) before scaling, 135 degrees
// from the first, and the smoothing limits tested below would no longer fit.
const std::vector<std::vector<uint32_t>> cHingeFaces = {{0, 1, 2}, {1, 0, 3}};

// Chunks are joined in the order the reader needs: points before the polygons that index them,
// polygons before the tags that belong to them. Each tag pair is a polygon index followed by an
// index into the file's TAGS list, so {1, 0} gives polygon 1 the first tag.
std::string Layer(const std::vector<TAffineVector>& points, const std::vector<std::vector<uint32_t>>& polygons,
                  const std::vector<std::pair<uint32_t, uint16_t>>& tags, const std::string& name = "layer")
{
    return LWOLayr(0, name) + LWOPnts(points) + LWOPols(polygons) + LWOPTag(tags);
}

// The group index comes before the mesh index: Group(model, 0, 1) is the first group of the second
// mesh. A group of another class gives null, and many callers use the result without a check.
TFGVertexNormalTexIndexList* Group(TModelFixture& model, int index, int mesh = 0)
{
    return dynamic_cast<TFGVertexNormalTexIndexList*>(model.Mesh(mesh)->FaceGroups()->Items(index));
}

TGLLibMaterial* Material(TModelFixture& model, const std::string& name)
{
    return model.FreeForm()->MaterialLibrary()->Materials()->GetLibMaterialByName(name);
}

// Serves named files from memory through the engine's file hooks and records the names asked for.
struct TMemoryFiles {
    // The hooks are lambdas that capture nothing, so they reach the instance through Current(). It
    // is set before they are installed, and only one instance may be alive at a time.
    TMemoryFiles()
    {
        Current() = this;
        // Names are matched exactly, including case and folder, and an unknown name gives null.
        // The mode argument is ignored. Opening a file is not recorded in Asked.
        vAFIOCreateFileStream = [](const std::string& name, uint16_t) -> TStream* {
            const auto found = Current()->Files.find(name);
            if (found == Current()->Files.end())
                return nullptr;
            auto* stream = new TMemoryStream();
            stream->WriteBuffer(found->second.data(), static_cast<int64_t>(found->second.size()));
            // Writing leaves the position at the end, so without this step the reader would find
            // no bytes.
            stream->SetPosition(0);
            return stream;
        };
        // Records the name before answering, so Asked also holds the misses and shows the order in
        // which candidate paths are tried.
        vAFIOFileStreamExists = [](const std::string& name) {
            Current()->Asked.push_back(name);
            return Current()->Files.count(name) != 0;
        };
    }
    // Clears the hooks rather than restoring earlier ones. Left in place they would follow a
    // pointer to a destroyed object in a later test.
    ~TMemoryFiles()
    {
        vAFIOCreateFileStream = nullptr;
        vAFIOFileStreamExists = nullptr;
        Current() = nullptr;
    }
    // Returns a reference to the static pointer, so the constructor and destructor can assign
    // through the call.
    static TMemoryFiles*& Current()
    {
        static TMemoryFiles* current = nullptr;
        return current;
    }
    std::map<std::string, std::string> Files;
    std::vector<std::string> Asked;
};

// A 2 x 2 24-bit bitmap.
std::string SmallBitmap()
{
    // Each row has 2 pixels of 3 bytes, 6 in all, padded to 8, so two rows take 16 bytes. With
    // pixel data starting at 54, the file size is 54 + 16 = 70; these numbers must change together
    // if the image size does.
    TBytes b;
    b.Chars("BM").Int32(70).Int32(0).Int32(54).Int32(40).Int32(2).Int32(2).UInt16(1).UInt16(24).Int32(0).Int32(16);
    b.Int32(2835).Int32(2835).Int32(0).Int32(0).Chars(std::string(16, '\x7f'));
    return b.Data();
}

TEST(Lwo, ValuesAreBigEndianStringsEvenAndLongIndicesCarry24Bits)
{
    uint8_t two[] = {1, 2, 3, 4};
    // The second argument is the element size and the third the number of elements: two 2-byte
    // values swap separately. The 4-byte call below leaves the count out and reverses one element.
    ReverseByteOrder(two, 2, 2);
    EXPECT_THAT(two, ElementsAre(2, 1, 4, 3));
    uint8_t four[] = {1, 2, 3, 4};
    ReverseByteOrder(four, 4);
    EXPECT_THAT(four, ElementsAre(4, 3, 2, 1));
    // An unsupported size raises before any byte is moved, so the array must still read 1, 2, 3
    // afterwards.
    uint8_t three[] = {1, 2, 3};
    EXPECT_EQ(ErrorOf([&] { ReverseByteOrder(three, 3); }), "Lightwave.ReverseByteOrder: Invalid Size = 3");
    EXPECT_THAT(three, ElementsAre(1, 2, 3));

    // The explicit lengths keep the embedded zero bytes, which would otherwise end the literals
    // early. "ab" with its terminator is 3 bytes and takes a pad byte, while "abc" with its
    // terminator is already even. Then come a 2-byte index, a 4-byte index marked by a leading ff,
    // and 3f800000, which is 1.0 as a big-endian float.
    const std::string bytes =
        std::string("ab\0\0abc\0", 8) + std::string("\x01\x02\xff\x01\x02\x03\x3f\x80\x00\x00", 10);
    TLWReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(reader.S0(), "ab");
    EXPECT_EQ(reader.S0(), "abc");
    EXPECT_EQ(reader.VX(), 0x0102u);
    EXPECT_EQ(reader.VX(), 0x010203u);
    EXPECT_EQ(reader.F4(), 1.0f);
    // The reads above used up all 18 bytes, so even one more byte must raise.
    EXPECT_EQ(ErrorOf([&] { reader.U1(); }), "Stream read error");
}

TEST(Lwo, TheFormIdIsReadInAnyCaseAndTheFormTypeExactly)
{
    const std::string chunks = LWOTags({"s"}) + Layer(cHinge, {{0, 1, 2}}, {{0, 0}});
    TModelFixture model;
    EXPECT_EQ(model.Load("lwo", LWOForm(chunks, "form")), "(no error)");
    EXPECT_EQ(model.Meshes()->Count(), 1);
    for (const auto& [form, type, error] :
         {std::tuple{"FORM", "lwo2", "Only Version 6.0+ version objects are supported."},
          std::tuple{"FORM", "LWOB", "Only Version 6.0+ version objects are supported."},
          std::tuple{"FOR ", "LWO2", "Invalid magic number. Not a valid Lightwave Object"}}) {
        // Reading through the chunk reader alone shows the class of the exception as well as its
        // text, which Load reduces to a string. Handlers are tried in order, so the more specific
        // EInvalidVectorFile has to stand before Exception.
        TLWObjectFile file;
        auto stream = StreamOf(LWOForm(chunks, form, type));
        try {
            file.LoadFromStream(stream.get());
            ADD_FAILURE() << type;
        } catch (const EInvalidVectorFile&) {
            ADD_FAILURE() << "a plain exception is expected for " << type;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), error);
        }
        EXPECT_EQ(model.Load("lwo", LWOForm(chunks, form, type)), error);
        // The same model held one mesh from the successful load above; a refused file must not
        // leave that mesh behind either.
        EXPECT_EQ(model.Meshes()->Count(), 0);
    }
}

TEST(Lwo, TheChunkTreeHoldsEachChunkWhereItsKindBelongs)
{
    // Layer 1 holds points (with a map), a raw BBOX and polygons (with tags); the surfaces, tags and clip sit at the
    // top; a second layer's name is read with its parent number.
    const std::string layr2 = LWOChunk("LAYR", TBigEndian().U2(1).U2(0).Vec({1, 2, 3}).S0("second").U2(7).U2(0).Data());
    // Written by hand so that the first count word can carry a high bit beside its 3 and the
    // second polygon can repeat a point. Its corners are 1, 1, 3.
    const std::string pols =
        LWOChunk("POLS", TBigEndian().ID("FACE").U2(0x8003).VX(0).VX(1).VX(2).U2(3).VX(1).VX(1).VX(3).Data());
    // The BBOX has an odd size of 3, so the polygons after it are found only when the pad byte is
    // skipped. The tag pair for polygon 0 is given twice on purpose.
    const std::string file =
        LWOForm(LWOTags({"a", "b", "c"}) + LWOLayr(0, "first") + LWOPnts(cHinge) + LWOTxuv("uv", {{1, 0.5f, 0.25f}}) +
                LWOChunk("BBOX", "123") + pols + LWOPTag({{0, 2}, {1, 0}, {0, 2}}) + layr2 +
                LWOSurf("one", LWOFloat("DIFF", 0.5f)) + LWOSurf("two", "", "one") + LWOClip(9, "sky.bmp"));
    TLWObjectFile lwo;
    auto stream = StreamOf(file);
    lwo.LoadFromStream(stream.get());
    TLWChunkList* top = lwo.Chunks();
    std::vector<std::string> ids;
    for (int i = 0; i < top->Count(); ++i)
        ids.push_back(ID4ToString(top->Items(i)->ID));
    // The points, BBOX and polygons are absent here because they hang below their layer, and the
    // map and tags one level deeper still.
    EXPECT_THAT(ids, ElementsAre("TAGS", "LAYR", "LAYR", "SURF", "SURF", "CLIP"));

    auto* layer = dynamic_cast<TLWLayr*>(top->Items(1));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Name, "first");
    EXPECT_EQ(layer->Parent, 0);
    ASSERT_EQ(layer->Items()->Count(), 3);
    auto* pnts = dynamic_cast<TLWPnts*>(layer->Items()->Items(0));
    ASSERT_NE(pnts, nullptr);
    EXPECT_EQ(pnts->PntsCount(), 4);
    EXPECT_EQ(pnts->Pnts[3], (TAffineVector{0, -1, 1}));
    auto* vmap = dynamic_cast<TLWVMap*>(pnts->Items()->Items(0));
    ASSERT_NE(vmap, nullptr);
    EXPECT_EQ(vmap->ParentChunk, pnts);
    EXPECT_EQ(vmap->Name, "uv");
    EXPECT_EQ(vmap->Dimensions, 2);
    EXPECT_EQ(vmap->Vertices, (TU4DynArray{1}));
    // Values takes the position of an entry in the map, not a point index: entry 0 belongs to
    // point 1, and its second component is 0.25.
    EXPECT_EQ(vmap->Values(0)[1], 0.25f);
    TLWChunk* bbox = layer->Items()->Items(1);
    // An id without a class of its own is kept as the base chunk with its bytes untouched, so it
    // is not lost and does not stop the read.
    EXPECT_EQ(bbox->ClassType(), TLWChunk::StaticClass());
    EXPECT_EQ(std::string(bbox->Data.begin(), bbox->Data.end()), "123");
    EXPECT_EQ(bbox->ParentChunk, layer);
    EXPECT_EQ(bbox->RootChunks(), top);

    auto* polys = dynamic_cast<TLWPols*>(layer->Items()->Items(2));
    ASSERT_NE(polys, nullptr);
    EXPECT_EQ(polys->PolsType, ID4("FACE"));
    ASSERT_EQ(polys->PolsCount(), 2);
    // The flag bits of the count word are dropped.
    EXPECT_EQ(polys->VertexCount(0), 3);
    EXPECT_EQ(polys->Vertex(1, 2), 3u);
    // Polygon 1 names point 1 twice and is listed with it once.
    EXPECT_THAT(std::vector<uint32_t>(polys->PolygonsOfVertex(1, 0).begin(), polys->PolygonsOfVertex(1, 0).end()),
                ElementsAre(0, 1));
    EXPECT_THAT(std::vector<uint32_t>(polys->PolygonsOfVertex(0, 0).begin(), polys->PolygonsOfVertex(0, 0).end()),
                ElementsAre(0));
    auto* ptag = dynamic_cast<TLWPTag*>(polys->Items()->Items(0));
    ASSERT_NE(ptag, nullptr);
    // Each tag is listed once, in order of first use: the pairs carry tags 2, 0, 2 and the result
    // is 2, 0.
    EXPECT_THAT(ptag->Tags(), ElementsAre(2, 0));

    auto* second = dynamic_cast<TLWLayr*>(top->Items(2));
    EXPECT_EQ(second->Name, "second");
    EXPECT_EQ(second->LayrNumber, 1);
    EXPECT_EQ(second->Pivot, (TAffineVector{1, 2, 3}));
    EXPECT_EQ(second->Parent, 7);

    auto* one = dynamic_cast<TLWSurf*>(top->Items(3));
    auto* two = dynamic_cast<TLWSurf*>(top->Items(4));
    // SurfId counts surfaces alone, so these are 0 and 1 although the chunks stand at positions 3
    // and 4 of the top list.
    EXPECT_EQ(one->SurfId(), 0);
    EXPECT_EQ(two->SurfId(), 1);
    EXPECT_EQ(two->Source, "one");
    EXPECT_EQ(one->Items()->Items(0)->ClassType(), TLWSubChunk::StaticClass());
    // Parameters with their values when missing, and from the source surface.
    EXPECT_EQ(two->FloatParam(ID4("DIFF")), 0.5f);
    EXPECT_EQ(two->FloatParam(ID4("SPEC")), 0.0f);
    EXPECT_EQ(two->Vec3Param(ID4("COLR")), (TAffineVector{0, 1, 2}));
    EXPECT_EQ(two->WordParam(ID4("SIDE")), 0);
    EXPECT_EQ(two->VXParam(ID4("RIMG")), 0u);
    auto* clip = dynamic_cast<TLWClip*>(top->Items(5));
    EXPECT_EQ(clip->ClipIndex, 9u);

    // The search passes its predicate a pointer to the key, so every key is a named variable whose
    // type has to suit the predicate it is used with.
    const std::string name = "two";
    const int number = 1;
    const uint32_t clipIndex = 9;
    const TID4 layr = ID4("LAYR");
    // The start index is included in the search: position 2 is itself a LAYR and is returned,
    // while the layer at position 1 is passed over.
    EXPECT_EQ(top->FindChunk(FindChunkById, &layr, 2), 2);
    EXPECT_EQ(top->FindChunk(FindSurfaceByName, &name), 4);
    EXPECT_EQ(top->FindChunk(FindSurfaceByNumber, &number), 4);
    EXPECT_EQ(top->FindChunk(FindClipByIndex, &clipIndex), 5);
    // The clip stands at position 5, so a search from 6 finds nothing and gives -1 instead of
    // wrapping round to the beginning.
    EXPECT_EQ(top->FindChunk(FindClipByIndex, &clipIndex, 6), -1);
}

TEST(Lwo, TheChunkClassRegistryHoldsTheClassesInOrder)
{
    std::vector<std::string> names, ids;
    for (const TLWChunkClassEntry& entry : LWChunkClasses()) {
        names.push_back(entry.Class->Name());
        ids.push_back(ID4ToString(entry.ID));
    }
    EXPECT_THAT(names,
                ElementsAre("TLWPnts", "TLWPols", "TLWVMap", "TLWTags", "TLWPTag", "TLWSurf", "TLWLayr", "TLWClip"));
    EXPECT_THAT(ids, ElementsAre("PNTS", "POLS", "VMAP", "TAGS", "PTAG", "SURF", "LAYR", "CLIP"));
    // A registered id decides the class and the factory passed in goes unused; it serves ids that
    // are not registered, such as BBOX below. The caller owns the new chunk, hence the unique_ptr.
    std::unique_ptr<TLWChunk> chunk(CreateChunk(ID4("CLIP"), &NewChunk<TLWSubChunk>));
    EXPECT_EQ(chunk->ClassType(), TLWClip::StaticClass());
    chunk.reset(CreateChunk(ID4("BBOX"), &NewChunk<TLWSubChunk>));
    EXPECT_EQ(chunk->ClassType(), TLWSubChunk::StaticClass());
}

TEST(Lwo, AQuadGivesTwoTrianglesSharingItsFirstVertexAndSixNormals)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("lwo", LWOForm(LWOTags({"plain"}) +
                                        Layer({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}, {{0, 0}}) +
                                        LWOSurf("plain", LWOFloat("DIFF", 1)))),
              "(no error)");
    TMeshObject* mesh = model.Mesh();
    EXPECT_EQ(mesh->Name(), "layer");
    EXPECT_EQ(mesh->Mode(), momFaceGroups);
    EXPECT_THAT(Floats(mesh->Vertices()), ElementsAre(0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0));
    // Three floats for each of the four points, all zero because the file has no texture map. The
    // list still has one entry per point, so point indices can serve as texture indices.
    EXPECT_THAT(Floats(mesh->TexCoords()), ElementsAreArray(std::vector<float>(12, 0)));
    ASSERT_EQ(mesh->FaceGroups()->Count(), 1);
    TFGVertexNormalTexIndexList* group = Group(model, 0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Mode(), fgmmTriangles);
    EXPECT_EQ(group->MaterialName(), "plain");
    // The quad is cut as a fan from its first corner: 0, 1, 2 and then 0, 2, 3.
    EXPECT_THAT(Ints(group->VertexIndices()), ElementsAre(0, 1, 2, 0, 2, 3));
    // Normals are stored per triangle corner and not shared, because two polygons meeting at a
    // point may need different ones there. Positions and texture coordinates do share, so their
    // indices repeat.
    EXPECT_THAT(Ints(group->NormalIndices()), ElementsAre(0, 1, 2, 3, 4, 5));
    EXPECT_THAT(Ints(group->TexCoordIndices()), ElementsAre(0, 1, 2, 0, 2, 3));
    EXPECT_THAT(Floats(mesh->Normals()), ElementsAre(0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1));
}

TEST(Lwo, LinesAndOtherPolygonsAddTheirCornersOrNothing)
{
    // Point 1 is (3, 4, 0), of length 5, so the line starting there has the normal (0.6, 0.8, 0).
    // The CURV polygon is a proper triangle by its indices, yet it must add no corners, since its
    // type is not a face.
    TModelFixture model;
    ASSERT_EQ(model.Load("lwo", LWOForm(LWOTags({"s"}) +
                                        Layer({{0, 0, 0}, {3, 4, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}},
                                              {{1, 0}, {0, 1, 2, 3, 4}, {1, 2, 3}}, {{0, 0}, {1, 0}, {2, 0}}) +
                                        LWOPols({{0, 1, 2}}, "CURV") + LWOSurf("s", ""))),
              "(no error)");
    ASSERT_EQ(model.Mesh()->FaceGroups()->Count(), 1);
    // A line gives (a, b, a), a pentagon nothing.
    EXPECT_THAT(Ints(Group(model, 0)->VertexIndices()), ElementsAre(1, 0, 1, 1, 2, 3));
    // A line's normal is its first point's direction.
    EXPECT_THAT(Floats(model.Mesh()->Normals()),
                Pointwise(testing::FloatEq(), std::vector<float>{0.6f, 0.8f, 0, 0.6f, 0.8f, 0, 0.6f, 0.8f, 0, 0, 0, -1,
                                                                 0, 0, -1, 0, 0, -1}));
}

// The hinge's six corner normals: A at p0, p1, p2, then B at p1, p0, p3.
std::vector<float> HingeNormals(bool smoothed)
{
    // r is the component of the unit normal (0, r, r) of the second triangle. s and c are the sine
    // and cosine of 22.5 degrees: the sum of two unit normals 45 degrees apart points halfway
    // between them.
    const float r = std::sqrt(0.5f), s = 0.38268343f, c = 0.92387953f;
    if (!smoothed)
        return {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, r, r, 0, r, r, 0, r, r};
    // The corners at p2 and p3 belong to one triangle each, so they keep the plain face normal
    // even when smoothing is on.
    return {0, s, c, 0, s, c, 0, 0, 1, 0, s, c, 0, s, c, 0, r, r};
}

TEST(Lwo, CornersOfPolygonsWithinTheSmoothingAngleGetTheNormalisedSum)
{
    // The angles are in radians and the hinge bends by 45 degrees, about 0.785. So 0.7 stays flat
    // and 0.8 smooths, while 3.2 lies just past pi and takes in every possible bend.
    for (const auto& [angle, smoothed] :
         {std::pair{0.0f, false}, std::pair{0.7f, false}, std::pair{0.8f, true}, std::pair{3.2f, true}}) {
        TModelFixture model;
        ASSERT_EQ(model.Load("lwo", LWOForm(LWOTags({"s"}) + Layer(cHinge, cHingeFaces, {{0, 0}, {1, 0}}) +
                                            LWOSurf("s", LWOFloat("SMAN", angle)))),
                  "(no error)");
        EXPECT_THAT(Floats(model.Mesh()->Normals()), Pointwise(testing::FloatNear(1e-6f), HingeNormals(smoothed)))
            << angle;
    }
}

TEST(Lwo, EachPolygonSmoothsWithTheAngleOfItsOwnSurface)
{
    // The sharp surface comes first; the second polygon's surface smooths it with the first one.
    TModelFixture model;
    // The limits 0.1 and 1.0 lie on either side of the hinge's 0.785, so smoothing is one-sided:
    // the first triangle ignores the second, but the second still adds the first one's normal at
    // the shared corners.
    ASSERT_EQ(model.Load("lwo",
                         LWOForm(LWOTags({"sharp", "smooth"}) + Layer(cHinge, cHingeFaces, {{0, 0}, {1, 1}}) +
                                 LWOSurf("sharp", LWOFloat("SMAN", 0.1f)) + LWOSurf("smooth", LWOFloat("SMAN", 1.0f)))),
              "(no error)");
    ASSERT_EQ(model.Mesh()->FaceGroups()->Count(), 2);
    EXPECT_EQ(Group(model, 0)->MaterialName(), "sharp");
    EXPECT_EQ(Group(model, 1)->MaterialName(), "smooth");
    // All groups of a mesh index one common list of normals, so the second group goes on at 3
    // after the first triangle's three corners.
    EXPECT_THAT(Ints(Group(model, 1)->NormalIndices()), ElementsAre(3, 4, 5));
    // Starts from the fully smoothed hinge and puts the first triangle back to flat: its nine
    // floats become zero, then the z of each corner, at 2, 5 and 8, becomes 1.
    std::vector<float> expected = HingeNormals(true);
    std::fill(expected.begin(), expected.begin() + 9, 0.0f);
    expected[2] = expected[5] = expected[8] = 1;
    EXPECT_THAT(Floats(model.Mesh()->Normals()), Pointwise(testing::FloatNear(1e-6f), expected));

    // An untagged polygon takes the first surface; a file of one surface smooths all with it.
    TModelFixture single;
    ASSERT_EQ(single.Load("lwo", LWOForm(LWOTags({"smooth"}) + Layer(cHinge, cHingeFaces, {{0, 0}, {1, 0}}) +
                                         LWOSurf("smooth", LWOFloat("SMAN", 1.0f)))),
              "(no error)");
    EXPECT_THAT(Floats(single.Mesh()->Normals()), Pointwise(testing::FloatNear(1e-6f), HingeNormals(true)));
}

// A cone of segments triangles around the apex (0, 0, 1), every triangle sharing the apex, smoothed over all angles.
std::string Cone(int segments)
{
    std::vector<TAffineVector> points{{0, 0, 1}};
    std::vector<std::vector<uint32_t>> triangles;
    std::vector<std::pair<uint32_t, uint16_t>> tags;
    // The apex is point 0, so rim point i has index i + 1. The remainder closes the ring: with 8
    // segments the last triangle is 0, 8, 1.
    for (int i = 0; i < segments; ++i) {
        tags.emplace_back(i, 0);
        const double a = 2 * std::numbers::pi * i / segments;
        points.push_back({static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0});
        triangles.push_back({0, static_cast<uint32_t>(1 + i), static_cast<uint32_t>(1 + (i + 1) % segments)});
    }
    return LWOForm(LWOTags({"s"}) + LWOLayr(0, "cone") + LWOPnts(points) + LWOPols(triangles) + LWOPTag(tags) +
                   LWOSurf("s", LWOFloat("SMAN", 3.2f)));
}

// The square of 16,384 is 268,435,456, exactly the limit in the message. The apex therefore uses
// it up by itself, and the rim points, each shared by two sides, take the count over it.
TEST(Lwo, APointSharedByVeryManyPolygonsIsRefusedBeforeItsQuadraticSmoothing)
{
    // Around the apex the sides' normals cancel but for their upward parts.
    TModelFixture model;
    ASSERT_EQ(model.Load("lwo", Cone(8)), "(no error)");
    const std::vector<float> normals = Floats(model.Mesh()->Normals());
    // Eight triangles of three corners with three floats each give 72 values. The apex is the
    // first corner of each triangle, so its normal starts at float 9 * t.
    ASSERT_EQ(normals.size(), 8u * 9);
    for (size_t t = 0; t < 8; ++t)
        EXPECT_THAT(std::vector<float>(normals.begin() + 9 * t, normals.begin() + 9 * t + 3),
                    Pointwise(testing::FloatNear(1e-6f), std::vector<float>{0, 0, 1}))
            << t;

    // 16,384 sides test each other's normals 2^28 times at the apex alone: more than a load may take.
    EXPECT_EQ(model.Load("lwo", Cone(16384)), "LWO: smoothing the polygons that share points takes more than "
                                              "268435456 comparisons");
    EXPECT_EQ(model.Meshes()->Count(), 0);
}

TEST(Lwo, SurfacesBecomeLibraryMaterials)
{
    TModelFixture model;
    // Added before the load and given a red that no surface in the file produces, so any
    // overwriting by the surface of the same name would show.
    TGLLibMaterial* existing = model.FreeForm()->MaterialLibrary()->Materials()->Add();
    existing->SetName("kept");
    existing->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 0, 0, 1});
    const std::string surfaces =
        LWOSurf("full", LWOColour({1, 0.5f, 0.25f}) + LWOFloat("DIFF", 0.8f) + LWOFloat("LUMI", 0.5f) +
                            LWOFloat("SPEC", 0.4f) + LWOFloat("GLOS", 0.5f) + LWOFloat("TRAN", 0.25f) +
                            LWOWord("SIDE", 3)) +
        LWOSurf("grey", LWOFloat("DIFF", 0.5f)) + LWOSurf("child", LWOFloat("GLOS", 2), "grey") +
        LWOSurf("kept", LWOFloat("DIFF", 0.1f)) + LWOSurf("loop1", "", "loop2") + LWOSurf("loop2", "", "loop1");
    ASSERT_EQ(model.Load("lwo", LWOForm(surfaces)), "(no error)");
    // Surfaces alone are a valid file: they fill the library without creating a mesh.
    EXPECT_EQ(model.Meshes()->Count(), 0);

    TGLMaterial* full = Material(model, "full")->Material();
    TGLFaceProperties* front = full->FrontProperties();
    EXPECT_EQ(front->Ambient()->Color(), (TColorVector{0, 0, 0, 1}));
    // The colour (1, 0.5, 0.25) is scaled by DIFF 0.8 to (0.8, 0.4, 0.2), and alpha is 1 - TRAN,
    // here 0.75. LUMI and SPEC scale the same colour for emission and specular, whose alpha stays
    // 1.
    EXPECT_THAT(front->Diffuse()->Color(), Pointwise(testing::FloatEq(), TColorVector{0.8f, 0.4f, 0.2f, 0.75f}));
    EXPECT_THAT(front->Emission()->Color(), Pointwise(testing::FloatEq(), TColorVector{0.5f, 0.25f, 0.125f, 1}));
    EXPECT_THAT(front->Specular()->Color(), Pointwise(testing::FloatEq(), TColorVector{0.4f, 0.2f, 0.1f, 1}));
    // Round(2 ^ 3.5).
    EXPECT_EQ(front->Shininess(), 11);
    // With SIDE 3 the back faces carry the same values as the front ones.
    EXPECT_EQ(full->BackProperties()->Diffuse()->Color(), front->Diffuse()->Color());
    EXPECT_EQ(full->BackProperties()->Shininess(), 11);

    // Without a colour the colour is (0, 1, 2).
    TGLMaterial* grey = Material(model, "grey")->Material();
    // DIFF 0.5 times the default colour (0, 1, 2) gives (0, 0.5, 1), and without TRAN the alpha is
    // 1.
    EXPECT_EQ(grey->FrontProperties()->Diffuse()->Color(), (TColorVector{0, 0.5f, 1, 1}));
    // What a surface lacks comes from its source; glossiness past 1 gives the highest shininess.
    TGLMaterial* child = Material(model, "child")->Material();
    // The child sets no DIFF of its own; without the 0.5 taken from "grey" its diffuse colour
    // would be black.
    EXPECT_EQ(child->FrontProperties()->Diffuse()->Color(), (TColorVector{0, 0.5f, 1, 1}));
    EXPECT_EQ(child->FrontProperties()->Shininess(), 128);
    // A material of the name already there is left alone; sources naming each other end.
    EXPECT_EQ(existing->Material()->FrontProperties()->Diffuse()->Color(), (TColorVector{1, 0, 0, 1}));
    // Neither surface has a DIFF, so the lookup goes from one to the other and has to stop by
    // itself. It ends with the default 0, which makes the diffuse colour black.
    EXPECT_EQ(Material(model, "loop1")->Material()->FrontProperties()->Diffuse()->Color(), (TColorVector{0, 0, 0, 1}));
}

TEST(Lwo, ReflectionClipsGiveACubeMapTextureAndTheSecondTextureName)
{
    // The strength of the reflection chooses the texture mode, so one value is tested for each
    // outcome.
    for (const auto& [reflection, mode] : {std::pair{120.0f, tmDecal}, std::pair{50.0f, tmBlend}}) {
        TMemoryFiles files;
        files.Files["sky.bmp"] = SmallBitmap();
        TModelFixture model;
        // With missing textures not ignored, an image that could not be found would make the load
        // fail instead of passing unnoticed.
        model.FreeForm()->SetIgnoreMissingTextures(false);
        // RIMG holds a clip's own index, not its place in the file. The clip numbered 3 comes
        // first, so choosing by position would not lead to sky.bmp.
        const std::string reflective = LWOFloat("REFL", reflection) + LWOWord("RFOP", 2) + LWOWord("RIMG", 7);
        ASSERT_EQ(model.Load("lwo", LWOForm(LWOClip(3, "other.bmp") + LWOClip(7, "C:\\maps\\sky.bmp") +
                                            LWOSurf("mirror", reflective) +
                                            LWOSurf("dull", LWOFloat("REFL", reflection) + LWOWord("RFOP", 1) +
                                                                LWOWord("RIMG", 7)))),
                  "(no error)");
        // The name as stored, then its bare file name.
        ASSERT_GE(files.Asked.size(), 2u);
        // The stored path is not among the files served, so the first question misses and the bare
        // name has to be tried.
        EXPECT_EQ(files.Asked[0], "C:\\maps\\sky.bmp");
        EXPECT_EQ(files.Asked[1], "sky.bmp");
        TGLLibMaterial* mirror = Material(model, "mirror");
        TGLTexture* texture = mirror->Material()->Texture();
        EXPECT_TRUE(texture->Enabled());
        EXPECT_EQ(texture->MappingMode(), tmmCubeMapReflection);
        EXPECT_EQ(texture->TextureMode(), mode);
        EXPECT_EQ(mirror->Texture2Name(), "REFL_sky.bmp");
        // This surface differs from "mirror" only in RFOP, 1 instead of 2, and that alone keeps it
        // without a texture and a second texture name.
        EXPECT_FALSE(Material(model, "dull")->Material()->Texture()->Enabled());
        EXPECT_EQ(Material(model, "dull")->Texture2Name(), "");
    }
}

TEST(Lwo, AReflectionImageThatCannotBeUsedFailsTheReadUnlessMissingTexturesAreIgnored)
{
    TMemoryFiles files;
    // The entry only makes the existence check succeed; its content is never read, because opening
    // is replaced below by a hook that throws. The failure thus comes from an image that is found
    // but unusable. The destructor of files clears the replacement hook too.
    files.Files["sky.bmp"] = "";
    // The image cannot decode its file.
    vAFIOCreateFileStream = [](const std::string& name, uint16_t) -> TStream* {
        throw ETexture("Cannot decode " + name);
    };
    const std::string file =
        LWOForm(LWOClip(7, "sky.bmp") + LWOSurf("plain", LWOFloat("DIFF", 1)) +
                LWOSurf("mirror", LWOFloat("REFL", 120) + LWOWord("RFOP", 2) + LWOWord("RIMG", 7)));
    TModelFixture model;
    model.FreeForm()->SetIgnoreMissingTextures(false);
    EXPECT_EQ(model.Load("lwo", file), "Cannot decode sky.bmp");
    // Neither the material of the failing surface nor the one before it stays behind.
    EXPECT_EQ(model.FreeForm()->MaterialLibrary()->Materials()->Count(), 0);
    // The same file now loads. The surface keeps its material and second texture name, and just
    // the texture stays off.
    model.FreeForm()->SetIgnoreMissingTextures(true);
    EXPECT_EQ(model.Load("lwo", file), "(no error)");
    TGLLibMaterial* mirror = Material(model, "mirror");
    ASSERT_NE(mirror, nullptr);
    EXPECT_FALSE(mirror->Material()->Texture()->Enabled());
    EXPECT_EQ(mirror->Texture2Name(), "REFL_sky.bmp");
    EXPECT_NE(Material(model, "plain"), nullptr);
}

TEST(Lwo, TwoLayersGiveTwoNamedMeshObjectsInFileOrder)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("lwo", LWOForm(LWOTags({"s"}) + Layer(cHinge, {{0, 1, 2}}, {{0, 0}}, "first") +
                                        LWOLayr(1, "second") + LWOPnts({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}) +
                                        LWOPols({{2, 1, 0}}) + LWOPTag({{0, 0}}) + LWOSurf("s", ""))),
              "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 2);
    EXPECT_EQ(model.Mesh(0)->Name(), "first");
    EXPECT_EQ(model.Mesh(1)->Name(), "second");
    EXPECT_EQ(model.Mesh(1)->Vertices()->Count(), 3);
    // Indices count within the layer's own points, so they stay 2, 1, 0 and are not shifted by the
    // four points of the first layer.
    EXPECT_THAT(Ints(Group(model, 0, 1)->VertexIndices()), ElementsAre(2, 1, 0));
}

TEST(Lwo, TextureCoordinatesComeFromTxuvMapsAndPointsTheyOmitKeepZero)
{
    // The second map is a weight map with the value 9 for point 1. It must be passed over, or the
    // 9 would turn up among the texture coordinates.
    TModelFixture model;
    ASSERT_EQ(
        model.Load("lwo", LWOForm(LWOLayr(0, "l") + LWOPnts(cHinge) + LWOTxuv("uv", {{0, 0.25f, 0.5f}, {2, 0.75f, 1}}) +
                                  LWOChunk("VMAP", TBigEndian().ID("WGHT").U2(1).S0("w").VX(1).F4(9).Data()))),
        "(no error)");
    // Every point has three floats with the last one zero, so the entry for point 2 begins at the
    // seventh value. Points 1 and 3 are not in the map.
    EXPECT_THAT(Floats(model.Mesh()->TexCoords()), ElementsAre(0.25f, 0.5f, 0, 0, 0, 0, 0.75f, 1, 0, 0, 0, 0));
}

TEST(Lwo, LongIndicesReachPointsPast65535)
{
    std::vector<TAffineVector> points(70000);
    // The x of each point is its own index, which a float holds exactly at this size, so a vertex
    // fetched through a wrong index would be noticed.
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = {static_cast<float>(i), static_cast<float>(i % 7), 1};
    TModelFixture model;
    // Stored in two bytes, 65535 would begin with ff, the mark of the long form, so it needs four
    // bytes just as 65536 does. Only polygon 1 is tagged, and the group holds its corners alone.
    ASSERT_EQ(model.Load("lwo", LWOForm(LWOTags({"s"}) + Layer(points, {{0, 1, 2}, {65535, 65536, 69999}}, {{1, 0}}) +
                                        LWOSurf("s", ""))),
              "(no error)");
    TMeshObject* mesh = model.Mesh();
    EXPECT_THAT(Ints(Group(model, 0)->VertexIndices()), ElementsAre(65535, 65536, 69999));
    EXPECT_EQ((*mesh->Vertices())[69999], (TAffineVector{69999, 69999 % 7, 1}));
}

// ---- Files the reader cannot place, and malformed ones ----

TEST(Lwo, LayersWithoutPointsAndTagsWithoutSurfacesStillRead)
{
    // The tag "ghost" names no surface, and the first layer has neither points nor polygons.
    // Neither is an error: the empty layer still becomes a mesh object, so mesh positions keep
    // matching the layers.
    TModelFixture model;
    ASSERT_EQ(model.Load("lwo", LWOForm(LWOTags({"ghost"}) + LWOLayr(0, "empty") +
                                        Layer(cHinge, cHingeFaces, {{0, 0}, {1, 0}}, "tagged"))),
              "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 2);
    EXPECT_EQ(model.Mesh(0)->Vertices()->Count(), 0);
    EXPECT_EQ(model.Mesh(0)->FaceGroups()->Count(), 0);
    // No surface at all: one group without a material, polygons not smoothed.
    ASSERT_EQ(model.Mesh(1)->FaceGroups()->Count(), 1);
    EXPECT_EQ(Group(model, 0, 1)->MaterialName(), "");
    EXPECT_THAT(Floats(model.Mesh(1)->Normals()), Pointwise(testing::FloatNear(1e-6f), HingeNormals(false)));
}

TEST(Lwo, ChunksOutsideTheirParentAreRefused)
{
    const std::string points = LWOPnts(cHinge);
    // A chunk needs its parent to come before it: tags need polygons, maps need points, polygons
    // need a layer. In the first three cases the points come too late to help, and in the last one
    // the layer does.
    for (const auto& [chunks, error] :
         {std::pair{LWOLayr(0, "l") + LWOPTag({{0, 0}}) + points, "LWO: PTAG chunk outside its parent"},
          std::pair{LWOLayr(0, "l") + LWOTxuv("uv", {{0, 0, 0}}) + points, "LWO: VMAP chunk outside its parent"},
          std::pair{LWOLayr(0, "l") + LWOChunk("VMAD", "TXUV") + points, "LWO: VMAD chunk outside its parent"},
          std::pair{points + LWOPols({{0, 1, 2}}) + LWOLayr(0, "l"), "LWO: POLS chunk outside its parent"}}) {
        TModelFixture model;
        EXPECT_EQ(model.Load("lwo", LWOForm(chunks)), error);
        EXPECT_EQ(model.Meshes()->Count(), 0);
    }
}

TEST(Lwo, IndicesPastTheirListsAreRefusedAndTheReadLeavesNothing)
{
    const std::string tags = LWOTags({"s"});
    const std::string surf = LWOSurf("s", LWOFloat("DIFF", 1));
    // The bad indices are the first ones past their lists: 4 for the hinge's four points, 2 for
    // its two polygons, 1 for a single tag, and 0 where the list is missing. Positions in the
    // messages also count from 0. Where a surface is present it stands before the faulty chunk.
    for (const auto& [chunks, error] :
         {std::pair{tags + surf + Layer(cHinge, {{0, 1, 2}, {1, 2, 4}}, {}),
                    "LWO: POLS vertex index 4 out of range (polygon 1)"},
          std::pair{tags + surf + Layer(cHinge, cHingeFaces, {{0, 0}, {2, 0}}),
                    "LWO: PTAG polygon 2 out of range (pair 1)"},
          std::pair{tags + surf + Layer(cHinge, cHingeFaces, {{0, 1}}), "LWO: PTAG tag 1 out of range (pair 0)"},
          std::pair{surf + Layer(cHinge, cHingeFaces, {{0, 0}}), "LWO: PTAG tag 0 out of range (pair 0)"},
          std::pair{LWOLayr(0, "l") + LWOPols({{0, 1, 2}}), "LWO: POLS vertex index 0 out of range (polygon 0)"},
          std::pair{tags + surf + LWOLayr(0, "l") + LWOPnts(cHinge) + LWOTxuv("uv", {{3, 0, 0}, {4, 0, 0}}),
                    "LWO: VMAP vertex index 4 out of range (entry 1)"},
          std::pair{tags + surf + LWOLayr(0, "l") + LWOPnts(cHinge) +
                        LWOChunk("VMAP", TBigEndian().ID("TXUV").U2(1).S0("uv").VX(0).F4(1).Data()),
                    "LWO: VMAP TXUV dimension 1 out of range (map 0)"}}) {
        TModelFixture model;
        EXPECT_EQ(model.Load("lwo", LWOForm(chunks)), error);
        EXPECT_EQ(model.Meshes()->Count(), 0);
        // The surface's material made before the error goes again.
        EXPECT_EQ(model.FreeForm()->MaterialLibrary()->Materials()->Count(), 0);
    }
}

TEST(Lwo, SizesPastTheParentOrTheFileAndDeepNestingAreRefused)
{
    const std::string layer = LWOTags({"s"}) + Layer(cHinge, cHingeFaces, {{0, 0}});
    // A SURF whose COLR claims 20 bytes where 14 are left in it, with more file after.
    std::string surf = LWOSurf("s", LWOColour({1, 1, 1}));
    // The size of a sub-chunk is a big-endian 16-bit word directly before its data. The 14 data
    // bytes end the string, so the low byte of the size is the 15th from the end.
    surf[surf.size() - 14 - 1] = 20;
    // A chunk claiming more than the file holds.
    const std::string past = LWOChunk("BBOX", std::string(24, 'x')).substr(0, 20);
    // Surfaces inside surfaces, each read as a surface again.
    std::string nested = TBigEndian().S0("n").S0("").Data();
    // A hundred wraps go well past the permitted 64 levels. Each level is read inside the one
    // around it, so without a limit the file would decide how deep the reading goes.
    for (int depth = 0; depth < 100; ++depth)
        nested = TBigEndian().S0("n").S0("").Raw(LWOChunk("SURF", nested)).Data();
    for (const auto& [chunks, error] :
         {std::pair{layer + surf + LWOTags({"more"}), "Stream read error"},
          std::pair{layer + past, "Stream read error"},
          std::pair{layer + LWOChunk("SURF", nested), "LWO: SURF chunk nested deeper than 64"}}) {
        TModelFixture model;
        EXPECT_EQ(model.Load("lwo", LWOForm(chunks)), error);
        EXPECT_EQ(model.Meshes()->Count(), 0);
    }
}

TEST(Lwo, AFileCutAnywhereEndsCleanlyAtChunkEndsAndRaisesTheReadErrorElsewhere)
{
    // Two tags and two surfaces, with one chunk of each kind nested in another, let the cuts fall
    // inside headers, names, index lists and sub-chunks alike.
    const std::string chunks = LWOTags({"s", "t"}) + LWOClip(1, "sky.bmp") + LWOLayr(0, "l") + LWOPnts(cHinge) +
                               LWOTxuv("uv", {{0, 1, 1}}) + LWOPols(cHingeFaces) + LWOPTag({{0, 0}, {1, 1}}) +
                               LWOSurf("s", LWOFloat("SMAN", 1) + LWOColour({1, 1, 1})) + LWOSurf("t", "");
    const std::string file = LWOForm(chunks);
    // Where a chunk ends, with or without its pad byte.
    std::set<size_t> ends{12};
    for (size_t at = 12; at < file.size();) {
        // Assembles the big-endian size stored after the 4-byte id. The casts through uint8_t
        // matter where char is signed: a byte of 0x80 or more would otherwise spread its sign into
        // the upper bits.
        const auto size = static_cast<size_t>(static_cast<uint8_t>(file[at + 4])) << 24 |
                          static_cast<size_t>(static_cast<uint8_t>(file[at + 5])) << 16 |
                          static_cast<size_t>(static_cast<uint8_t>(file[at + 6])) << 8 |
                          static_cast<size_t>(static_cast<uint8_t>(file[at + 7]));
        at += 8 + size;
        // Both positions count as clean ends because a missing pad byte at the end of the file is
        // tolerated. For an even size they are equal and the set keeps one.
        ends.insert(at);
        at += size % 2;
        ends.insert(at);
    }
    TModelFixture model;
    ASSERT_EQ(model.Load("lwo", file), "(no error)");
    // The size in the FORM header still describes the whole file at every cut, so a clean end
    // means that this size is not held against the bytes present. One model takes all the loads,
    // so each also follows an earlier success or failure. Cut 0 is the empty file, which gives the
    // read error.
    for (size_t cut = 0; cut < file.size(); ++cut)
        EXPECT_EQ(model.Load("lwo", file.substr(0, cut)), ends.count(cut) != 0 ? "(no error)" : "Stream read error")
            << cut;
}

} // namespace
} // namespace vx
