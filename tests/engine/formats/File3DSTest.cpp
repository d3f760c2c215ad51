// The 3DS chunk tree (skips to the children, extension entries, lazy decoding, broken lengths) and the database
// read from it: materials, meshes, lights, cameras, keyframer settings, motions and parent names.
#include "engine/formats/File3DS.h"

#include "engine/formats/support/Chunks3DS.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace vx {
namespace {

using fixtures::BrokenChunk3DS;
using fixtures::Bytes3DS;
using fixtures::Chunk3DS;
using fixtures::NodeHeader3DS;
using fixtures::String3DS;
using fixtures::TBytes;
using fixtures::TChunkSpec3DS;
using fixtures::Track3DS;

// The messages are compared whole, including the carriage return inside them, so a change in their
// line breaks fails the tests.
const std::string InvalidChunk =
    "An invalid Chunk structure was encountered while reading\rthe database. Usually caused by a corrupt database or "
    "file.";
const std::string WrongObject = "The Name passed to the functions exists but is not the type of object asked for.\r"
                                "For example asking for a mesh object with the GetCameraByName3DS function.";
const std::string NotCreated = "The database passed as an argument has not be created yet.";
const std::string WrongKind = "The database passed as an argument is the wrong kind of\rdatabase for this function.";

// A memory stream that counts its reads.
class TCountingStream : public TMemoryStream {
public:
    int64_t Read(void* buffer, int64_t count) override
    {
        // Calls are counted, not bytes. A test can therefore tell whether a chunk was decoded
        // again or taken from memory.
        ++Reads;
        return TMemoryStream::Read(buffer, count);
    }
    int Reads = 0;
};

std::string Floats(std::initializer_list<float> values)
{
    TBytes b;
    for (float v : values)
        b.Single(v);
    return b.Data();
}

std::string Word(uint16_t v)
{
    TBytes b;
    b.UInt16(v);
    return b.Data();
}

std::string Long(uint32_t v)
{
    TBytes b;
    // The value passes through a signed parameter but keeps all 32 bits, so masks such as
    // 0x80000000 reach the file unchanged.
    b.Int32(static_cast<int32_t>(v));
    return b.Data();
}

std::string Scene(std::vector<TChunkSpec3DS> mdata, std::vector<TChunkSpec3DS> kfdata = {}, bool withKeyframes = true)
{
    // The mesh data comes first and the keyframe chunk second. By default the latter is written
    // even when it has no children; only withKeyframes = false leaves it out altogether.
    std::vector<TChunkSpec3DS> root{Chunk3DS(MDATA, {}, std::move(mdata))};
    if (withKeyframes)
        root.push_back(Chunk3DS(KFDATA, {}, std::move(kfdata)));
    return Bytes3DS(Chunk3DS(M3DMAGIC, {}, std::move(root)));
}

TChunkSpec3DS Material(const std::string& name, std::vector<TChunkSpec3DS> children = {})
{
    // The name goes before the children given by the caller, so a material is named by the first
    // chunk in it.
    children.insert(children.begin(), Chunk3DS(MAT_NAME, String3DS(name)));
    return Chunk3DS(MAT_ENTRY, {}, std::move(children));
}

TChunkSpec3DS Named(const std::string& name, std::vector<TChunkSpec3DS> children)
{
    return Chunk3DS(NAMED_OBJECT, String3DS(name), std::move(children));
}

// A triangle mesh of the given vertices and faces (three indices and a flag each), with face-array children.
TChunkSpec3DS Mesh(const std::string& name, uint16_t vertexCount, const std::vector<uint16_t>& faceWords,
                   std::vector<TChunkSpec3DS> faceChildren = {})
{
    // Vertex i lies at (i, 1, 2), which lets a test recognise it by its x. Four words make one
    // face, so faceWords should hold a multiple of four. Indices are written unchecked, which the
    // tests of bad indices need.
    TBytes points;
    points.UInt16(vertexCount);
    for (int i = 0; i < vertexCount; ++i)
        points.Single(static_cast<float>(i)).Single(1).Single(2);
    TBytes faces;
    faces.UInt16(static_cast<uint16_t>(faceWords.size() / 4));
    for (uint16_t w : faceWords)
        faces.UInt16(w);
    return Named(name, {Chunk3DS(N_TRI_OBJECT, {},
                                 {Chunk3DS(POINT_ARRAY, points.Data()),
                                  Chunk3DS(FACE_ARRAY, faces.Data(), std::move(faceChildren))})});
}

TChunkSpec3DS Node(uint16_t kind, int16_t id, const std::string& name, int16_t parent,
                   std::vector<TChunkSpec3DS> more = {})
{
    // The id and parent are node numbers, and a parent of -1 means none. The id chunk stands
    // before the header, and additional chunks follow both.
    std::vector<TChunkSpec3DS> children{Chunk3DS(NODE_ID, Word(static_cast<uint16_t>(id))),
                                        NodeHeader3DS(name, parent)};
    for (auto& c : more)
        children.push_back(std::move(c));
    return Chunk3DS(kind, {}, std::move(children));
}

class File3DSTest : public testing::Test {
protected:
    std::string Load(const std::string& bytes)
    {
        stream_ = std::make_unique<TCountingStream>();
        // Empty input leaves the new stream empty instead of writing from an empty string.
        if (!bytes.empty())
            stream_->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Writing leaves the position at the end, so without this the reader would find nothing.
        stream_->SetPosition(0);
        return ErrorOf([&] { file_.LoadFromStream3DS(stream_.get()); });
    }
    TChunk3DS* Root() { return file_.Database().TopChunk; }
    TChunk3DS* Find(uint16_t tag) { return FindChunk(Root(), tag); }
    int ChildCount(TChunk3DS* chunk)
    {
        int n = 0;
        for (TChunk3DS* c = chunk->Children; c; c = c->Sibling)
            ++n;
        return n;
    }

    // Chunks are decoded on demand long after loading, so the stream has to live as long as the
    // file object reads from it. Declared first, it is destroyed after file_.
    std::unique_ptr<TCountingStream> stream_;
    TFile3DS file_;
};

// Tree.

TEST_F(File3DSTest, EachIdSkipsItsOwnDataToItsFirstChild)
{
    struct TRow {
        std::vector<uint16_t> Tags;
        std::string OwnData;
        bool Leaf;
    };
    // Three bytes with the closing zero. Rows that use it have a name of variable length before
    // their children, so the skip must look for the zero and cannot be a fixed number.
    const std::string str = String3DS("ab");
    std::vector<uint16_t> containers{0x1200, 0x2100, 0x2D2D, 0x2D3D, 0x3000, 0x3D3D, 0x3DAA, 0x3DFF, 0x4100, 0x4D4D,
                                     0x8000, 0xA010, 0xA020, 0xA030, 0xA040, 0xA041, 0xA042, 0xA050, 0xA052, 0xA053,
                                     0xA084, 0xA200, 0xA204, 0xA210, 0xA220, 0xA230, 0xA33A, 0xA33C, 0xA33D, 0xA33E,
                                     0xA340, 0xA342, 0xA344, 0xA346, 0xA348, 0xA34A, 0xA34C, 0xAFFF, 0xB000, 0xB001,
                                     0xB002, 0xB003, 0xB004, 0xB005, 0xB006, 0xB007, 0xC23D};
    // OwnData is what stands between a chunk's header and its first child. For 0x4120 it is a
    // count of 2 followed by 2 * 8 bytes, so the skip depends on the count. In the last row the
    // ids have no children, and whatever they contain is not taken for chunks.
    const std::vector<TRow> rows{
        {containers, "", false},
        {{0x1100, 0x3080, 0x4000, 0x4181, 0xA000, 0xA300, 0xB011}, str, false},
        {{0xB010}, str + std::string(6, 'x'), false},
        {{0xB00A}, "rv" + str + "llll", false},
        {{0x4120}, Word(2) + std::string(16, 'f'), false},
        {{0x0030, 0x1420, 0x1430, 0xB030}, std::string(2, 'x'), false},
        {{0x0011}, std::string(3, 'x'), false},
        {{0x0002, 0x0031, 0x0100, 0x1300, 0x1400, 0x1410, 0x3D3E, 0xB009, 0xB015, 0xD000}, std::string(4, 'x'), false},
        {{0xB008}, std::string(8, 'x'), false},
        {{0x4641}, std::string(10, 'x'), false},
        {{0x0010, 0x1500, 0x4600, 0xA310, 0xB013}, std::string(12, 'x'), false},
        {{0x7001}, std::string(14, 'x'), false},
        {{0x2200, 0x2300, 0x2302, 0x3010, 0x3020, 0x3030, 0x3040, 0x3050, 0x3060}, std::string(16, 'x'), false},
        {{0x4610}, std::string(20, 'x'), false},
        {{0xB014}, std::string(24, 'x'), false},
        {{0x3070}, std::string(28, 'x'), false},
        {{0x4700}, std::string(32, 'x'), false},
        {{0x4160}, std::string(48, 'x'), false},
        {{0x4110, 0x4111, 0x4130, 0x4140, 0x4150, 0x4170, 0xA351, 0x0012, 0x1234}, "", true},
    };
    for (const TRow& row : rows)
        for (uint16_t tag : row.Tags) {
            SCOPED_TRACE(testing::Message() << "id 0x" << std::hex << tag);
            std::string bytes = Bytes3DS(
                Chunk3DS(M3DMAGIC, {}, {Chunk3DS(tag, row.OwnData, {Chunk3DS(0x7777, "xy"), Chunk3DS(0x7778, "z")})}));
            ASSERT_EQ(Load(bytes), "(no error)");
            TChunk3DS* chunk = Root()->Children;
            ASSERT_NE(chunk, nullptr);
            EXPECT_EQ(chunk->Tag, tag);
            EXPECT_EQ(chunk->Position, 6u);
            if (row.Leaf) {
                EXPECT_EQ(chunk->Children, nullptr);
                continue;
            }
            ASSERT_NE(chunk->Children, nullptr);
            EXPECT_EQ(chunk->Children->Tag, 0x7777);
            // The root header takes 6 bytes and the header under test another 6, then come its own
            // data. A skip that is one byte off would read a wrong tag here.
            EXPECT_EQ(chunk->Children->Position, 12u + row.OwnData.size());
            EXPECT_EQ(chunk->Children->Size, 8u);
            ASSERT_NE(chunk->Children->Sibling, nullptr);
            EXPECT_EQ(chunk->Children->Sibling->Tag, 0x7778);
        }
}

TEST_F(File3DSTest, AnyOtherRootLoadsWithoutErrorAndEmptyLists)
{
    // The root's id is unknown, so it is a leaf, and the perfectly good mesh inside it must not be
    // found.
    ASSERT_EQ(Load(Bytes3DS(Chunk3DS(0x1234, {}, {Chunk3DS(MDATA, {}, {Mesh("m", 3, {0, 1, 2, 0})})}))), "(no error)");
    EXPECT_EQ(Root()->Tag, 0x1234);
    EXPECT_EQ(Root()->Children, nullptr);
    EXPECT_EQ(file_.Materials().Count(), 0);
    // An empty list answers index 0 with null, while a bad index into a filled list raises.
    EXPECT_EQ(file_.Materials().Material(0), nullptr);
    EXPECT_EQ(file_.Objects().MeshCount(), 0);
    EXPECT_EQ(file_.Objects().OmniLightCount() + file_.Objects().SpotLightCount() + file_.Objects().CameraCount(), 0);
    EXPECT_EQ(file_.KeyFramer().MeshMotionCount() + file_.KeyFramer().OmniLightMotionCount() +
                  file_.KeyFramer().SpotLightMotionCount() + file_.KeyFramer().CameraMotionCount(),
              0);
    EXPECT_EQ(ErrorOf([&] { file_.KeyFramer().Settings(); }), WrongKind);
}

TEST_F(File3DSTest, ExtensionEntryEndsAtAForeignIdAndSkipsOverrunningChunks)
{
    std::string bytes = Bytes3DS(
        Chunk3DS(M3DMAGIC, {},
                 {Chunk3DS(XDATA_ENTRY, {}, {Chunk3DS(0x8002, "a"), Chunk3DS(0x9000, "b"), Chunk3DS(0x8003, "c")}),
                  // The overrunning header is dropped; the chunk right behind it is read.
                  Chunk3DS(XDATA_ENTRY, {}, {BrokenChunk3DS(0x8004, 1000, Bytes3DS(Chunk3DS(0x8005, "d")))})}));
    ASSERT_EQ(Load(bytes), "(no error)");
    TChunk3DS* first = Root()->Children;
    // 0x9000 does not belong to an extension entry and ends it, so 0x8003 behind it is lost as
    // well.
    ASSERT_EQ(ChildCount(first), 1);
    EXPECT_EQ(first->Children->Tag, 0x8002);
    TChunk3DS* second = first->Sibling;
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(ChildCount(second), 1);
    EXPECT_EQ(second->Children->Tag, 0x8005);
    // The entry's own header and the dropped one take 6 bytes each. Only the header of the
    // overrunning chunk is skipped, not the 1000 bytes it claims.
    EXPECT_EQ(second->Children->Position, second->Position + 12);
}

TEST_F(File3DSTest, UnknownChunksKeepTheirRawPayloadOnlyWhenTheyHaveOne)
{
    ASSERT_EQ(Load(Bytes3DS(Chunk3DS(M3DMAGIC, {}, {Chunk3DS(0x1234, "raw\x01"), Chunk3DS(0x1235)}))), "(no error)");
    TChunk3DS* withPayload = Find(0x1234);
    file_.ReadChunkData(withPayload);
    ASSERT_NE(withPayload->Data, nullptr);
    EXPECT_EQ(std::string(withPayload->Data->Bytes.begin(), withPayload->Data->Bytes.end()), "raw\x01");
    TChunk3DS* empty = Find(0x1235);
    file_.ReadChunkData(empty);
    // Without a payload no data object is made, so callers have to expect null even after reading.
    EXPECT_EQ(empty->Data, nullptr);
}

TEST_F(File3DSTest, DecodingHappensOnceAndNeverChangesTheTree)
{
    ASSERT_EQ(Load(Scene({Mesh("m", 3, {0, 1, 2, 0})})), "(no error)");
    TChunk3DS* points = Find(POINT_ARRAY);
    TChunk3DS* faces = Find(FACE_ARRAY);
    TChunk3DS* sibling = points->Sibling;
    // Loading builds only the tree; the payload is read at the first request, so the counter has
    // to move there and stay put at the second.
    int before = stream_->Reads;
    file_.ReadChunkData(points);
    int afterFirst = stream_->Reads;
    EXPECT_GT(afterFirst, before);
    ASSERT_NE(points->Data, nullptr);
    TChunkData3DS* data = points->Data.get();
    file_.ReadChunkData(points);
    EXPECT_EQ(stream_->Reads, afterFirst);
    EXPECT_EQ(points->Data.get(), data);
    EXPECT_EQ(points->Sibling, sibling);
    EXPECT_EQ(points->Children, nullptr);
    ASSERT_EQ(data->Points.size(), 3u);
    EXPECT_EQ(data->Points[2].X, 2.0f);
    EXPECT_EQ(data->Points[2].Z, 2.0f);

    file_.ReadChunkData(faces);
    TChunk3DS* copy = CopyChunk(faces);
    // The copy takes the decoded data over from the original, which is left without any. The copy
    // stands alone, with no sibling.
    EXPECT_EQ(faces->Data, nullptr);
    ASSERT_NE(copy->Data, nullptr);
    EXPECT_EQ(copy->Data->Faces.size(), 1u);
    EXPECT_EQ(copy->Tag, FACE_ARRAY);
    EXPECT_EQ(copy->Position, faces->Position);
    EXPECT_EQ(copy->Size, faces->Size);
    EXPECT_EQ(copy->Sibling, nullptr);
    // The copy is not part of the tree, so the caller has to release it.
    ReleaseChunk(copy);
    EXPECT_EQ(ErrorOf([] { CopyChunk(nullptr); }),
              "The argument passed to the function is invalid.\rUsually caused by a nil pointer or an out of range "
              "numeric argument.");
}

TEST_F(File3DSTest, FaceArrayChildrenFollowTheFaces)
{
    TBytes group;
    group.Chars(String3DS("red")).UInt16(2).UInt16(1).UInt16(0);
    ASSERT_EQ(Load(Scene({Mesh("m", 4, {0, 1, 2, 0, 2, 1, 3, 0},
                               {Chunk3DS(MSH_MAT_GROUP, group.Data()), Chunk3DS(SMOOTH_GROUP, Long(1) + Long(2))})})),
              "(no error)");
    TChunk3DS* faces = Find(FACE_ARRAY);
    ASSERT_EQ(ChildCount(faces), 2);
    EXPECT_EQ(faces->Children->Tag, MSH_MAT_GROUP);
    // Before the first child come the 6-byte header, the 2-byte face count and two faces of four
    // words, 16 bytes.
    EXPECT_EQ(faces->Children->Position, faces->Position + 6 + 2 + 16);
    EXPECT_EQ(faces->Children->Sibling->Tag, SMOOTH_GROUP);
}

TEST_F(File3DSTest, KeyHeadersCarryOneFloatPerSetFlagAndSmoothingCountsWholeMasks)
{
    TBytes track;
    // The track header holds the flags, two more integers and the number of keys.
    track.UInt16(3).Int32(0).Int32(0).Int32(2);
    // The bits of the key's flag word say which floats follow, in the order tension, continuity,
    // bias, ease to, ease from. 0x15 sets bits 0, 2 and 4, so 0.1, 0.3 and 0.5 are tension, bias
    // and ease from; the rest stay 0. The key's own three values come after them.
    track.Int32(10).UInt16(0x15).Single(0.1f).Single(0.3f).Single(0.5f).Single(1).Single(2).Single(3);
    // 0x0A sets bits 1 and 3: continuity 0.2 and ease to 0.4. A miscounted bit would shift the
    // values of this key.
    track.Int32(20).UInt16(0x0A).Single(0.2f).Single(0.4f).Single(4).Single(5).Single(6);
    ASSERT_EQ(Load(Bytes3DS(Chunk3DS(M3DMAGIC, {},
                                     {Chunk3DS(POS_TRACK_TAG, track.Data()),
                                      Chunk3DS(SMOOTH_GROUP, Long(1) + Long(2) + Long(0x80000000u) + "xy")}))),
              "(no error)");
    TChunk3DS* pos = Find(POS_TRACK_TAG);
    file_.ReadChunkData(pos);
    const TTrack3DS& t = pos->Data->Track;
    EXPECT_EQ(t.Flags, 3);
    ASSERT_EQ(t.Keys.size(), 2u);
    EXPECT_EQ(t.Keys[0].Time, 10u);
    EXPECT_FLOAT_EQ(t.Keys[0].Tension, 0.1f);
    EXPECT_EQ(t.Keys[0].Continuity, 0.0f);
    EXPECT_FLOAT_EQ(t.Keys[0].Bias, 0.3f);
    EXPECT_EQ(t.Keys[0].EaseTo, 0.0f);
    EXPECT_FLOAT_EQ(t.Keys[0].EaseFrom, 0.5f);
    EXPECT_EQ(t.Keys[1].Tension, 0.0f);
    EXPECT_FLOAT_EQ(t.Keys[1].Continuity, 0.2f);
    EXPECT_FLOAT_EQ(t.Keys[1].EaseTo, 0.4f);
    EXPECT_EQ(t.Values, (std::vector<float>{1, 2, 3, 4, 5, 6}));

    TChunk3DS* smooth = Find(SMOOTH_GROUP);
    file_.ReadChunkData(smooth);
    // The payload is 14 bytes long: three masks of 4 bytes and two bytes over, which are ignored.
    EXPECT_EQ(smooth->Data->Masks, (std::vector<uint32_t>{1, 2, 0x80000000u}));
}

// Malformed input.

TEST_F(File3DSTest, BrokenLengthsStopTheirParentOrRaiseTheStreamError)
{
    auto mesh = Mesh("kept", 3, {0, 1, 2, 0});
    struct TCase {
        const char* Name;
        std::string Bytes;
        std::string Error;
        // The meshes that must still be found; -1 skips the check, since that load fails.
        int Meshes;
    };
    // A size below 6 cannot even cover its own header, so it would never move the reader on; the
    // parent stops there. What was read before stays, and what follows, such as the mesh named
    // lost, is given up. A root that claims more than the stream holds is the one case that
    // raises.
    const std::vector<TCase> cases{
        {"root of size 0", Bytes3DS(BrokenChunk3DS(M3DMAGIC, 0, {}, {Chunk3DS(MDATA, {}, {mesh})})), "(no error)", 0},
        {"root of size 5", Bytes3DS(BrokenChunk3DS(M3DMAGIC, 5, {}, {Chunk3DS(MDATA, {}, {mesh})})), "(no error)", 0},
        {"root past the stream", Bytes3DS(BrokenChunk3DS(M3DMAGIC, 0xFFFFFFFFu, {}, {Chunk3DS(MDATA, {}, {mesh})})),
         "Stream read error", -1},
        {"child of size 0", Scene({mesh, BrokenChunk3DS(NAMED_OBJECT, 0, "x"), Mesh("lost", 3, {0, 1, 2, 0})}),
         "(no error)", 1},
        {"child of size 5", Scene({mesh, BrokenChunk3DS(NAMED_OBJECT, 5, "x"), Mesh("lost", 3, {0, 1, 2, 0})}),
         "(no error)", 1},
        {"child past its parent", Scene({mesh, BrokenChunk3DS(NAMED_OBJECT, 0xFFFFFFFFu, "x")}), "(no error)", 1},
        {"face count past the face chunk",
         Scene({mesh, Named("short",
                            {Chunk3DS(N_TRI_OBJECT, {}, {Chunk3DS(FACE_ARRAY, Word(900)), Chunk3DS(0x1234, "x")})})}),
         "(no error)", 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Load(c.Bytes), c.Error);
        if (c.Meshes >= 0) {
            EXPECT_EQ(file_.Objects().MeshCount(), c.Meshes);
            if (c.Meshes > 0) {
                EXPECT_EQ(file_.Objects().Mesh(0)->Name, "kept");
            }
        }
    }
    // The face chunk of the last case became a leaf: its count cannot be skipped inside it.
    EXPECT_EQ(Find(FACE_ARRAY)->Children, nullptr);
}

TEST_F(File3DSTest, RecordsThatDoNotFitTheirChunkRaiseTheInvalidChunkMessage)
{
    // One face is listed, with index 1, but the mesh has a single face, so only index 0 would be
    // valid.
    TBytes group;
    group.Chars(String3DS("red")).UInt16(1).UInt16(1);
    // Five vertices are announced and one is present.
    TBytes points;
    points.UInt16(5).Single(1).Single(2).Single(3);
    TBytes keys;
    // The track announces 2^31 - 1 keys and holds the header of one, so the count has to be
    // checked against the payload before any space is taken.
    keys.UInt16(0).Int32(0).Int32(0).Int32(0x7FFFFFFF).Int32(0).UInt16(0);
    struct TCase {
        const char* Name;
        std::vector<TChunkSpec3DS> Objects;
    };
    const std::vector<TCase> cases{
        {"vertex count above the payload",
         {Named("m", {Chunk3DS(N_TRI_OBJECT, {}, {Chunk3DS(POINT_ARRAY, points.Data())})})}},
        {"face index equal to the vertex count", {Mesh("m", 3, {0, 1, 3, 0})}},
        {"group face index equal to the face count",
         {Mesh("m", 3, {0, 1, 2, 0}, {Chunk3DS(MSH_MAT_GROUP, group.Data())})}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The load itself succeeds and the mesh is counted; the records are checked only when the
        // mesh is asked for.
        ASSERT_EQ(Load(Scene(c.Objects)), "(no error)");
        ASSERT_EQ(file_.Objects().MeshCount(), 1);
        EXPECT_EQ(ErrorOf([&] { file_.Objects().Mesh(0); }), InvalidChunk);
    }
    ASSERT_EQ(
        Load(Scene({}, {Chunk3DS(OBJECT_NODE, {}, {NodeHeader3DS("n", -1), Chunk3DS(POS_TRACK_TAG, keys.Data())})})),
        "(no error)");
    EXPECT_EQ(ErrorOf([&] { file_.KeyFramer().MeshMotion(0); }), InvalidChunk);
}

TEST_F(File3DSTest, AStringWithoutItsZeroEndsAtThePayload)
{
    ASSERT_EQ(Load(Scene({Chunk3DS(NAMED_OBJECT, "unterminated")})), "(no error)");
    EXPECT_EQ(Find(NAMED_OBJECT)->Children, nullptr);
    ASSERT_EQ(file_.Database().ObjList.size(), 0u); // the list is built on first use
    // An object without a mesh chunk is in the object list but is not counted as a mesh.
    EXPECT_EQ(file_.Objects().MeshCount(), 0);
    ASSERT_EQ(file_.Database().ObjList.size(), 1u);
    EXPECT_EQ(file_.Database().ObjList[0].Name, "unterminated");
}

TEST_F(File3DSTest, DeepNestingAndLongSiblingChainsLoadPromptly)
{
    auto start = std::chrono::steady_clock::now();
    // 100,000 containers, each inside the one before.
    const int depth = 100000;
    TBytes nested;
    // Each size covers the chunk and all those inside it: the root has 600,000 bytes, the
    // innermost 6. Every chunk is therefore valid by itself, and only the depth is out of the
    // ordinary.
    for (int i = 0; i < depth; ++i)
        nested.UInt16(i == 0 ? M3DMAGIC : MDATA).Int32(6 * (depth - i));
    ASSERT_EQ(Load(nested.Data()), "(no error)");
    int levels = 0;
    for (TChunk3DS* c = Root(); c; c = c->Children)
        ++levels;
    // The reader stops going down somewhere between 32 and 100 levels, which keeps recursive walks
    // over the tree from using up the stack.
    EXPECT_GT(levels, 32);
    EXPECT_LT(levels, 100);
    EXPECT_EQ(file_.Objects().MeshCount(), 0);

    // 200,000 empty chunks side by side.
    const int count = 200000;
    TBytes siblings;
    siblings.UInt16(M3DMAGIC).Int32(6 + 6 * count);
    for (int i = 0; i < count; ++i)
        siblings.UInt16(0x1234).Int32(6);
    ASSERT_EQ(Load(siblings.Data()), "(no error)");
    // Unlike depth, the number of siblings is not limited: all 200,000 have to be there.
    EXPECT_EQ(ChildCount(Root()), count);
    EXPECT_EQ(Find(MDATA), nullptr);
    EXPECT_EQ(file_.Materials().Count(), 0);
    // One clock covers both halves, and the limit is wide. It catches work that grows with the
    // square of the chain's length, not small slowdowns.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Database.

TEST_F(File3DSTest, MaterialsReadColoursPercentagesFlagsAndMaps)
{
    TBytes acubic;
    // The flag word 0x08 sets Use and FirstFrame but not Flat; then come the size 256 and the
    // frame step 4.
    acubic.Byte(0).Byte(0).UInt16(0x08).Int32(256).Int32(4);
    TBytes tiling;
    tiling.UInt16(0x0011);
    std::string bytes = Scene({
        Material(
            "First",
            {Chunk3DS(0x8001, {}, {Chunk3DS(0x8002, "x")}), Chunk3DS(MAT_SHIN3PCT, {}, {}),
             Chunk3DS(MAT_AMBIENT, {},
                      {Chunk3DS(LIN_COLOR_24, std::string("\xFF\x00\x00", 3)), Chunk3DS(COLOR_F, Floats({0, 1, 0})),
                       Chunk3DS(COLOR_24, std::string("\x00\x00\xFF", 3))}),
             Chunk3DS(MAT_DIFFUSE, {},
                      {Chunk3DS(COLOR_F, Floats({0.5f, 0.25f, 0.125f})),
                       Chunk3DS(COLOR_24, std::string("\x33\x00\x00", 3))}),
             Chunk3DS(MAT_TRANSPARENCY, {}, {Chunk3DS(INT_PERCENTAGE, Word(40))}), Chunk3DS(MAT_XPFALLIN),
             Chunk3DS(MAT_SHININESS, {}, {Chunk3DS(FLOAT_PERCENTAGE, Floats({0.75f}))}),
             Chunk3DS(MAT_SHIN2PCT, {},
                      {Chunk3DS(FLOAT_PERCENTAGE, Floats({0.75f})), Chunk3DS(INT_PERCENTAGE, Word(20))}),
             Chunk3DS(MAT_REFBLUR), Chunk3DS(MAT_TWO_SIDE), Chunk3DS(MAT_WIRESIZE, Floats({2.5f})),
             Chunk3DS(MAT_ACUBIC, acubic.Data()),
             Chunk3DS(MAT_TEXMAP, {},
                      {Chunk3DS(INT_PERCENTAGE, Word(90)), Chunk3DS(MAT_MAPNAME, String3DS("wood.png")),
                       Chunk3DS(MAT_MAP_TILING, tiling.Data()), Chunk3DS(MAT_MAP_USCALE, Floats({3})),
                       Chunk3DS(MAT_MAP_ANG, Floats({45})), Chunk3DS(MAT_MAP_COL1, std::string("\xFF\x33\x00", 3))}),
             Chunk3DS(MAT_BUMPMAP, {}, {Chunk3DS(INT_PERCENTAGE, Word(10)), Chunk3DS(MAT_BUMP_PERCENT, Word(60))}),
             Chunk3DS(0xA344, {}, {Chunk3DS(MAT_MAPNAME, String3DS("mask.png"))}), Chunk3DS(0xA338, "proc"),
             Chunk3DS(MAT_WIRE)}),
        Material("Second", {Chunk3DS(MAT_SHADING, Word(2))}),
    });
    ASSERT_EQ(Load(bytes), "(no error)");
    ASSERT_EQ(file_.Materials().Count(), 2);
    // The material is stored as First, so the search ignores case, unlike the names of the
    // keyframer nodes.
    TMaterial3DS* m = file_.Materials().FindMaterial("FIRST");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, file_.Materials().Material(0));
    EXPECT_EQ(m->Name, "First");
    // 24-bit, then float, then linear 24-bit: the linear colour wins.
    EXPECT_EQ(m->Ambient.R, 1.0f);
    EXPECT_EQ(m->Ambient.G, 0.0f);
    EXPECT_EQ(m->Ambient.B, 0.0f);
    // The float colour wins here although the 24-bit one stands behind it. The kind of the colour
    // chunk decides, not its place in the file.
    EXPECT_EQ(m->Diffuse.R, 0.5f);
    // The percentage 40 becomes 0.4, and MAT_XPFALLIN is expressed by the negative sign, so code
    // that needs the amount has to take the absolute value.
    EXPECT_FLOAT_EQ(m->Transparency, -0.4f);
    EXPECT_EQ(m->Shininess, 0.75f);
    // Both kinds of percentage are present, and the integer 20, which stands last, replaces the
    // float 0.75.
    EXPECT_FLOAT_EQ(m->ShinStrength, 0.2f);
    EXPECT_EQ(m->Blur, 0.0f);
    EXPECT_TRUE(m->TwoSided);
    EXPECT_FALSE(m->Additive);
    EXPECT_EQ(m->WireSize, 2.5f);
    EXPECT_EQ(m->Shading, 0);
    EXPECT_TRUE(m->Reflect.AutoMap.Use);
    EXPECT_TRUE(m->Reflect.AutoMap.FirstFrame);
    EXPECT_FALSE(m->Reflect.AutoMap.Flat);
    EXPECT_EQ(m->Reflect.AutoMap.Size, 256);
    EXPECT_EQ(m->Reflect.AutoMap.NthFrame, 4);
    const TBitmap3DS& tex = m->Texture.Map;
    EXPECT_EQ(tex.Name, "wood.png");
    EXPECT_FLOAT_EQ(tex.Percent, 0.9f);
    EXPECT_EQ(tex.Tiling, 1);
    EXPECT_EQ(tex.UScale, 3.0f);
    // The file gives only a U scale; V keeps the default 1.
    EXPECT_EQ(tex.VScale, 1.0f);
    EXPECT_EQ(tex.Rotation, 45.0f);
    EXPECT_EQ(tex.Tint1.R, 1.0f);
    // 0x33 is 51, and 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(tex.Tint1.G, 0.2f);
    // The second tint and the red and green tints are not in the file, so these are defaults:
    // white has blue 1, and each channel tint has its own channel at 1.
    EXPECT_EQ(tex.Tint2.B, 1.0f);
    EXPECT_EQ(tex.RTint.R, 1.0f);
    EXPECT_EQ(tex.GTint.G, 1.0f);
    // The bump map has its own percent chunk, 60, which replaces the general percentage of 10.
    EXPECT_FLOAT_EQ(m->Bump.Map.Percent, 0.6f);
    EXPECT_EQ(m->Bump.Mask.Name, "mask.png");
    // Procedural data is kept as raw bytes, without being interpreted.
    EXPECT_EQ(std::string(m->Reflect.Mask.ProcData.begin(), m->Reflect.Mask.ProcData.end()), "proc");

    TMaterial3DS* second = file_.Materials().Material(1);
    EXPECT_EQ(second->Shading, 2);
    EXPECT_EQ(second->WireSize, 1.0f);
    // This material has no MAT_ACUBIC chunk, so size 100 and frame step 1 are the defaults.
    EXPECT_EQ(second->Reflect.AutoMap.Size, 100);
    EXPECT_EQ(second->Reflect.AutoMap.NthFrame, 1);
    EXPECT_EQ(file_.Materials().FindMaterial("third"), nullptr);
    EXPECT_EQ(ErrorOf([&] { file_.Materials().Material(2); }), "Invalid index 2.");
}

TEST_F(File3DSTest, MapTilingWordDecodesBitByBit)
{
    struct TRow {
        uint16_t Word;
        int Tiling;
        bool IgnoreAlpha, Filter, Mirror, Negative;
        int Source;
    };
    // Bit 0x10 changes the tiling only together with 0x01: 0x11 gives 1, 0x01 alone 2 and 0x10
    // alone 0. For the source, 0x80 outranks 0x200, and 0x200 outranks 0x40 alone: 0x0240 gives 4,
    // but 0x0280 gives 2. The last row sets all of these bits at once, and the pair 0xC0 still
    // gives 3.
    const TRow rows[] = {
        {0x0000, 0, false, false, false, false, 0}, {0x0001, 2, false, false, false, false, 0},
        {0x0011, 1, false, false, false, false, 0}, {0x0010, 0, false, false, false, false, 0},
        {0x0002, 0, false, false, true, false, 0},  {0x0008, 0, false, false, false, true, 0},
        {0x0020, 0, false, true, false, false, 0},  {0x0100, 0, true, false, false, false, 0},
        {0x0040, 0, false, false, false, false, 1}, {0x0080, 0, false, false, false, false, 2},
        {0x00C0, 0, false, false, false, false, 3}, {0x0200, 0, false, false, false, false, 4},
        {0x0240, 0, false, false, false, false, 4}, {0x0280, 0, false, false, false, false, 2},
        {0x03FB, 1, true, true, true, true, 3},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << row.Word);
        ASSERT_EQ(Load(Scene({Material("m", {Chunk3DS(MAT_TEXMAP, {}, {Chunk3DS(MAT_MAP_TILING, Word(row.Word))})})})),
                  "(no error)");
        const TBitmap3DS& map = file_.Materials().Material(0)->Texture.Map;
        EXPECT_EQ(map.Tiling, row.Tiling);
        EXPECT_EQ(map.IgnoreAlpha, row.IgnoreAlpha);
        EXPECT_EQ(map.Filter, row.Filter);
        EXPECT_EQ(map.Mirror, row.Mirror);
        EXPECT_EQ(map.Negative, row.Negative);
        EXPECT_EQ(map.Source, row.Source);
    }
}

TEST_F(File3DSTest, MaterialsComeFromALibraryRootAndFailOnUnknownChildren)
{
    // In a library the materials hang directly below the root, with no mesh data chunk between.
    // Such a file has no keyframer part, so asking for its settings is an error and not an empty
    // answer.
    ASSERT_EQ(Load(Bytes3DS(Chunk3DS(MLIBMAGIC, {}, {Material("lib1"), Material("lib2")}))), "(no error)");
    ASSERT_EQ(file_.Materials().Count(), 2);
    EXPECT_EQ(file_.Materials().Material(1)->Name, "lib2");
    EXPECT_EQ(file_.Objects().MeshCount(), 0);
    EXPECT_EQ(ErrorOf([&] { file_.KeyFramer().Settings(); }), WrongKind);

    ASSERT_EQ(Load(Scene({Material("bad", {Chunk3DS(MAT_SUPERSMP)})})), "(no error)");
    // An unexpected chunk in a material does not disturb loading; it raises when that material is
    // read.
    EXPECT_EQ(ErrorOf([&] { file_.Materials().Material(0); }), InvalidChunk);

    // Nothing was ever loaded into this one, which is reported differently from a file of the
    // wrong kind.
    TFile3DS fresh;
    EXPECT_EQ(ErrorOf([&] { GetMaterialByIndex(fresh, 0); }), NotCreated);
    EXPECT_EQ(ErrorOf([&] { GetKFSettings(fresh); }), NotCreated);
}

TEST_F(File3DSTest, MeshesReadEveryArrayAndFlag)
{
    TBytes group;
    group.Chars(String3DS("red")).UInt16(1).UInt16(1);
    TBytes box;
    for (int i = 0; i < 6; ++i)
        box.Chars(String3DS("side" + std::to_string(i)));
    TBytes tex;
    tex.UInt16(3).Single(0).Single(0).Single(1).Single(0).Single(0.5f).Single(1);
    TBytes matrix;
    for (int i = 0; i < 12; ++i)
        matrix.Single(static_cast<float>(i));
    // The faces are (0, 1, 2) with flag 7 and (2, 1, 0) with flag 3. The material group lists only
    // face 1.
    TChunkSpec3DS mesh = Mesh("box", 3, {0, 1, 2, 7, 2, 1, 0, 3},
                              {Chunk3DS(MSH_MAT_GROUP, group.Data()), Chunk3DS(SMOOTH_GROUP, Long(1) + Long(6)),
                               Chunk3DS(MSH_BOXMAP, box.Data())});
    // Children[0] is the triangle object, which takes the arrays, matrix and colour. The hidden
    // and frozen marks belong one level higher, beside it in the named object.
    mesh.Children[0].Children.push_back(Chunk3DS(TEX_VERTS, tex.Data()));
    mesh.Children[0].Children.push_back(Chunk3DS(MESH_MATRIX, matrix.Data()));
    mesh.Children[0].Children.push_back(Chunk3DS(MESH_COLOR, "\x05"));
    mesh.Children.push_back(Chunk3DS(OBJ_HIDDEN));
    mesh.Children.push_back(Chunk3DS(OBJ_FROZEN));
    // The eight floats are the position (1, 2, 3), the target (4, 5, 6), the roll 7 and the lens
    // 50.
    TChunkSpec3DS camera = Named("cam", {Chunk3DS(N_CAMERA, Floats({1, 2, 3, 4, 5, 6, 7, 50}),
                                                  {Chunk3DS(CAM_SEE_CONE), Chunk3DS(CAM_RANGES, Floats({2, 500}))})});
    // The camera comes first on purpose: Find(NAMED_OBJECT) at the end of the test returns the
    // first named object, which must be one that is neither a mesh nor a light. It also shows that
    // Mesh(0) counts meshes only.
    ASSERT_EQ(Load(Scene({camera, mesh})), "(no error)");
    ASSERT_EQ(file_.Objects().MeshCount(), 1);
    TMesh3DS* m = file_.Objects().Mesh(0);
    EXPECT_EQ(m->Name, "box");
    ASSERT_EQ(m->VertexArray.size(), 3u);
    EXPECT_EQ(m->VertexArray[1].X, 1.0f);
    ASSERT_EQ(m->FaceArray.size(), 2u);
    EXPECT_EQ(m->FaceArray[1].V1, 2);
    EXPECT_EQ(m->FaceArray[1].Flag, 3);
    ASSERT_EQ(m->MatArray.size(), 1u);
    EXPECT_EQ(m->MatArray[0].Name, "red");
    EXPECT_EQ(m->MatArray[0].Faces, std::vector<uint16_t>{1});
    EXPECT_EQ(m->SmoothArray, (std::vector<uint32_t>{1, 6}));
    EXPECT_TRUE(m->UseBoxMap);
    EXPECT_EQ(m->BoxMapNames[5], "side5");
    ASSERT_EQ(m->TextArray.size(), 3u);
    EXPECT_EQ(m->TextArray[2].U, 0.5f);
    EXPECT_EQ(m->LocMatrix[11], 11.0f);
    EXPECT_EQ(m->MeshColor, 5);
    EXPECT_TRUE(m->IsHidden);
    EXPECT_TRUE(m->IsFrozen);
    EXPECT_FALSE(m->IsMatte);
    EXPECT_FALSE(m->Map.UseMap);
    // A second request returns the same object, so changes made through the pointer stay visible.
    EXPECT_EQ(file_.Objects().Mesh(0), m);

    ASSERT_EQ(file_.Objects().CameraCount(), 1);
    TCamera3DS* c = file_.Objects().Camera(0);
    EXPECT_EQ(c->Name, "cam");
    // The stored lens of 50 is not taken over as it stands: 2400 / 50 = 48 degrees.
    EXPECT_EQ(c->FOV, 48.0f);
    EXPECT_EQ(c->Target.X, 4.0f);
    EXPECT_EQ(c->Roll, 7.0f);
    EXPECT_TRUE(c->ShowCone);
    EXPECT_EQ(c->FarPlane, 500.0f);
    EXPECT_EQ(ErrorOf([&] { file_.Objects().Camera(1); }), "Invalid index 1.");
    // A mesh asked of a camera.
    EXPECT_EQ(ErrorOf([&] { ReadMesh3DS(file_, Find(NAMED_OBJECT)); }), WrongObject);
    EXPECT_EQ(ErrorOf([&] { ReadLight3DS(file_, Find(NAMED_OBJECT), false); }), WrongObject);
}

TEST_F(File3DSTest, LightsSplitIntoOmniAndSpotWithTheirDefaults)
{
    TBytes shadow;
    shadow.Single(2).Single(5).UInt16(1024);
    std::string bytes = Scene({
        Named("omni", {Chunk3DS(N_DIRECT_LIGHT, Floats({1, 2, 3}),
                                {Chunk3DS(COLOR_F, Floats({0.5f, 0.5f, 0.5f})),
                                 Chunk3DS(COLOR_24, std::string("\xFF\x00\x33", 3)),
                                 Chunk3DS(DL_MULTIPLIER, Floats({2})), Chunk3DS(DL_OFF)})}),
        Named("spot", {Chunk3DS(N_DIRECT_LIGHT, Floats({0, 0, 0}),
                                {Chunk3DS(DL_SPOTLIGHT, Floats({9, 8, 7, 30, 40}),
                                          {Chunk3DS(DL_SHADOWED), Chunk3DS(DL_LOCAL_SHADOW2, shadow.Data()),
                                           Chunk3DS(DL_SPOT_PROJECTOR, String3DS("slide.bmp"))})})}),
    });
    ASSERT_EQ(Load(bytes), "(no error)");
    ASSERT_EQ(file_.Objects().OmniLightCount(), 1);
    // Both objects hold the same kind of light chunk; the DL_SPOTLIGHT child alone makes the
    // second a spot light.
    ASSERT_EQ(file_.Objects().SpotLightCount(), 1);
    TLight3DS* omni = file_.Objects().OmniLight(0);
    EXPECT_EQ(omni->Name, "omni");
    EXPECT_EQ(omni->Pos.Z, 3.0f);
    // For a light the 24-bit colour behind the float one is used, so R is 1 and not 0.5. In a
    // material's diffuse colour the float wins in the same arrangement.
    EXPECT_EQ(omni->Color.R, 1.0f);
    EXPECT_FLOAT_EQ(omni->Color.B, 0.2f);
    EXPECT_EQ(omni->Multiplier, 2.0f);
    EXPECT_TRUE(omni->DLOff);
    // The file has no range chunks, so 10 and 100 are the defaults.
    EXPECT_EQ(omni->InnerRange, 10.0f);
    EXPECT_EQ(omni->OuterRange, 100.0f);
    // Code that handles lights has to test this pointer, as an omni light has no spot data.
    EXPECT_EQ(omni->Spot, nullptr);
    TLight3DS* spot = file_.Objects().SpotLight(0);
    // No colour chunk is given for this light, so the default grey stands.
    EXPECT_FLOAT_EQ(spot->Color.R, 0.708852f);
    ASSERT_NE(spot->Spot, nullptr);
    EXPECT_EQ(spot->Spot->Target.X, 9.0f);
    EXPECT_EQ(spot->Spot->Hotspot, 30.0f);
    EXPECT_EQ(spot->Spot->Falloff, 40.0f);
    EXPECT_EQ(spot->Spot->Aspect, 1.0f);
    EXPECT_TRUE(spot->Spot->Shadows.Cast);
    EXPECT_EQ(spot->Spot->Shadows.Bias, 2.0f);
    EXPECT_EQ(spot->Spot->Shadows.MapSize, 1024);
    EXPECT_EQ(spot->Spot->Shadows.RayBias, 1.0f);
    EXPECT_TRUE(spot->Spot->Projector);
    EXPECT_EQ(spot->Spot->ProjectorName, "slide.bmp");
}

TEST_F(File3DSTest, KeyframerSettingsAndMotionsSelectNodesByExactName)
{
    TBytes header;
    header.UInt16(5).Chars(String3DS("scene")).Int32(120);
    TBytes segment;
    segment.Int32(10).Int32(90);
    TBytes flagged;
    // One key at time 4 with tension, bias and ease from. Its values 1, 2, 3 follow in the next
    // line.
    flagged.UInt16(0).Int32(0).Int32(0).Int32(1).Int32(4).UInt16(0x15).Single(0.1f).Single(0.3f).Single(0.5f);
    flagged.Single(1).Single(2).Single(3);
    // The frame number serves as a mark: it tells which node a motion was read from.
    auto light = [](const std::string& name, uint32_t frame) {
        return Chunk3DS(LIGHT_NODE, {},
                        {NodeHeader3DS(name, -1), Chunk3DS(POS_TRACK_TAG, Track3DS({{frame, {1, 1, 1}}}))});
    };
    std::string bytes = Scene(
        {}, {Chunk3DS(KFHDR, header.Data()), Chunk3DS(KFSEG, segment.Data()), Chunk3DS(KFCURTIME, Long(7)),
             light("Lamp", 1), light("lamp", 3), light("Lamp", 2),
             Chunk3DS(OBJECT_NODE, {},
                      {NodeHeader3DS("box", -1, 4, 8), Chunk3DS(PIVOT, Floats({1, 2, 3})),
                       Chunk3DS(MORPH_SMOOTH, Floats({30})), Chunk3DS(POS_TRACK_TAG, flagged.Data()),
                       Chunk3DS(MORPH_TRACK_TAG, Track3DS({}) + ""), Chunk3DS(HIDE_TRACK_TAG, Track3DS({{5, {}}}))}),
             Chunk3DS(CAMERA_NODE, {},
                      {NodeHeader3DS("cam", -1), Chunk3DS(FOV_TRACK_TAG, Track3DS({{0, {45}}, {10, {60}}}))}),
             Chunk3DS(TARGET_NODE, {}, {NodeHeader3DS("cam", -1), Chunk3DS(POS_TRACK_TAG, Track3DS({{0, {4, 5, 6}}}))}),
             Chunk3DS(SPOTLIGHT_NODE, {}, {NodeHeader3DS("spot", -1)})});
    ASSERT_EQ(Load(bytes), "(no error)");
    TKeyFramer& kf = file_.KeyFramer();
    EXPECT_EQ(kf.Settings()->Anim, 120);
    EXPECT_EQ(kf.Settings()->Current, 7);
    EXPECT_TRUE(kf.Settings()->UseSegment);
    EXPECT_EQ(kf.Settings()->SegEnd, 90);

    ASSERT_EQ(kf.OmniLightMotionCount(), 3);
    EXPECT_EQ(kf.OmniLightMotion(0)->Pos.Keys.at(0).Time, 1u);
    EXPECT_EQ(kf.OmniLightMotion(1)->Pos.Keys.at(0).Time, 3u);
    // The third node bears the same name as the first, and a motion is looked up by name, so it
    // gets the first one's track and frame 1 instead of 2. The node named lamp differs only in
    // case and keeps its own.
    EXPECT_EQ(kf.OmniLightMotion(2)->Pos.Keys.at(0).Time, 1u);

    ASSERT_EQ(kf.MeshMotionCount(), 1);
    TKFMesh3DS* box = kf.MeshMotion(0);
    EXPECT_EQ(box->Name, "box");
    EXPECT_EQ(box->Flags1, 4);
    EXPECT_EQ(box->Flags2, 8);
    EXPECT_EQ(box->Pivot.Y, 2.0f);
    EXPECT_EQ(box->MSAngle, 30.0f);
    ASSERT_EQ(box->Pos.Keys.size(), 1u);
    EXPECT_FLOAT_EQ(box->Pos.Keys[0].Bias, 0.3f);
    EXPECT_FLOAT_EQ(box->Pos.Keys[0].EaseFrom, 0.5f);
    EXPECT_EQ(box->Pos.Values, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(box->Hide.Keys.size(), 1u);
    // A hide track consists of key times only, so Keys and Values may differ in number; here there
    // is one key and no value.
    EXPECT_TRUE(box->Hide.Values.empty());
    EXPECT_TRUE(box->Rot.Keys.empty());

    ASSERT_EQ(kf.CameraMotionCount(), 1);
    TKFCamera3DS* cam = kf.CameraMotion(0);
    EXPECT_EQ(cam->FOV.Values, (std::vector<float>{45, 60}));
    EXPECT_EQ(cam->TName, "cam");
    // The target's track comes from a separate node, which is matched to the camera by its name,
    // cam.
    EXPECT_EQ(cam->TPos.Values, (std::vector<float>{4, 5, 6}));
    // A spot light node without its target stays empty.
    ASSERT_EQ(kf.SpotLightMotionCount(), 1);
    EXPECT_EQ(kf.SpotLightMotion(0)->Name, "");

    // The chunk exists but is a light node, which is reported as a wrong type and not as a missing
    // name.
    EXPECT_EQ(ErrorOf([&] { ReadMeshMotion3DS(file_, Find(LIGHT_NODE)); }), WrongObject);
}

TEST_F(File3DSTest, WithoutKeyframeDataSettingsAreDefaultAndAnEmptyKFDataIsAdded)
{
    ASSERT_EQ(Load(Scene({Mesh("m", 3, {0, 1, 2, 0})}, {}, false)), "(no error)");
    EXPECT_EQ(Find(KFDATA), nullptr);
    EXPECT_EQ(file_.KeyFramer().MeshMotionCount(), 0);
    TKFSets3DS* settings = file_.KeyFramer().Settings();
    EXPECT_EQ(settings->Anim, 30);
    EXPECT_EQ(settings->SegEnd, 30);
    EXPECT_FALSE(settings->UseSegment);
    // Reading can change the tree: the chunk was absent before and is there after the settings
    // were asked for. It has no children, so the motion counts stay at 0.
    ASSERT_NE(Find(KFDATA), nullptr);
    EXPECT_EQ(Find(KFDATA)->Children, nullptr);
    EXPECT_EQ(file_.KeyFramer().MeshMotionCount(), 0);
    // As with the materials, index 0 of an empty list gives null and no error.
    EXPECT_EQ(file_.KeyFramer().MeshMotion(0), nullptr);
}

TEST_F(File3DSTest, ParentNamesAreAttachedFromTheNodeList)
{
    std::string bytes =
        Scene({}, {Node(OBJECT_NODE, 0, "box", -1, {Chunk3DS(INSTANCE_NAME, String3DS("1"))}),
                   Node(OBJECT_NODE, 1, "lid", 0), Node(OBJECT_NODE, 2, "", -1), Node(OBJECT_NODE, 3, "knob", 2),
                   Node(OBJECT_NODE, 4, "loose", 9), Node(LIGHT_NODE, 5, "lamp", 1),
                   // An ambient node takes no place in the list.
                   Chunk3DS(AMBIENT_NODE, {}, {Chunk3DS(NODE_ID, Word(6)), NodeHeader3DS("ambient", -1)})});
    ASSERT_EQ(Load(bytes), "(no error)");
    TKeyFramer& kf = file_.KeyFramer();
    // Only the five object nodes count; the light and the ambient node are left out.
    ASSERT_EQ(kf.MeshMotionCount(), 5);
    // The instance name is joined to the name with a dot, and children refer to the joined form,
    // so the parent of the lid is box.1.
    EXPECT_EQ(kf.MeshMotion(0)->Name, "box.1");
    EXPECT_EQ(kf.MeshMotion(0)->Instance, "1");
    EXPECT_EQ(kf.MeshMotion(0)->Parent, "");
    EXPECT_EQ(kf.MeshMotion(1)->Parent, "box.1");
    // Node 2 exists but has no name, so its child gets no parent name either.
    EXPECT_EQ(kf.MeshMotion(3)->Parent, "");
    // No node has the id 9; the link is dropped without an error.
    EXPECT_EQ(kf.MeshMotion(4)->Parent, "");
    EXPECT_EQ(kf.OmniLightMotion(0)->Parent, "lid");
    // Stored under the node header; none where the parent has no name.
    int stored = 0;
    // Each node header is searched for a stored parent name. Of the six nodes only the lid (parent
    // 0) and the lamp (parent 1) have a parent with a name, hence 2.
    for (TChunk3DS* node = Find(KFDATA)->Children; node; node = node->Sibling)
        if (TChunk3DS* hdr = FindNextChunk(node->Children, NODE_HDR))
            stored += FindNextChunk(hdr->Children, PARENT_NAME) != nullptr;
    EXPECT_EQ(stored, 2);
}

TEST_F(File3DSTest, NodesWithoutIdsAreRenumberedInListOrder)
{
    // The first node has no id chunk, so it can be found as parent 0 only if nodes are numbered by
    // their place in the list.
    std::string bytes = Scene({}, {Chunk3DS(OBJECT_NODE, {}, {NodeHeader3DS("a", -1)}),
                                   Chunk3DS(OBJECT_NODE, {}, {Chunk3DS(NODE_ID, Word(1)), NodeHeader3DS("b", 0)})});
    ASSERT_EQ(Load(bytes), "(no error)");
    // "b" (renumbered 1, its NODE_ID 1) names entry 0, "a".
    EXPECT_EQ(file_.KeyFramer().MeshMotion(1)->Parent, "a");
}

} // namespace
} // namespace vx
