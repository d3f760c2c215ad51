// Archives of morphable and skinned mesh objects and of skeletons, against byte fixtures built by hand, round trips,
// and malformed input.
#include "engine/objects/GLVectorFileObjects.h"

#include "engine/objects/ArchiveBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace vx {
namespace {

using test::ArchiveBytes;

// Nothing checks that the archive was read to its end, so bytes after the object go unnoticed. The
// skinned round trip relies on this when it reads a morphable object from the front of a longer
// archive.
void ReadInto(TPersistentObject* obj, const std::string& bytes)
{
    TStringStream stream(bytes);
    TBinaryReader reader(&stream);
    obj->ReadFromFiler(&reader);
}

// The string is taken while the writer is still alive, so WriteToFiler must have put its bytes
// into the stream by the time it returns.
std::string Write(TPersistentObject* obj)
{
    TStringStream stream;
    TBinaryWriter writer(&stream);
    obj->WriteToFiler(&writer);
    return stream.DataString();
}

// A bone: its children's list archive, the list's version, the bone's version, name, ID and colour.
ArchiveBytes& Bone(ArchiveBytes& b, const std::string& cls, const std::string& name, int id, int32_t color,
                   const ArchiveBytes& children = ArchiveBytes())
{
    // The children go in as finished bytes and have to be built first. They carry their class name
    // in full even though the parent has just written the same one, because each list numbers its
    // class names from 0 on its own.
    b.Str(cls).Int(0).ListBegin().Append(children).ListEnd().Int(0).Int(0).Str(name).Int(id).Int(color);
    return b;
}

// Root bones "hip" (0, white) with child "knee" (2, red), and "head" (1, blue); two frames, the second in
// quaternion mode.
std::string SkeletonFixture(int version = 0)
{
    ArchiveBytes b;
    // The number is written as given, but the body stays that of version 0: no collider list
    // follows the frames.
    b.Int(version);
    // Root list: the object list, the bone-list version, the root-list version.
    b.Int(0).ListBegin();
    ArchiveBytes knee;
    // Colours pass through a signed 32-bit integer and keep their bits: -1 for the hip reads back
    // as 0xFFFFFFFF, and 0xFF0000FF here comes back unchanged.
    Bone(knee, "TSkeletonBone", "knee", 2, 0xFF0000FF);
    Bone(b, "TSkeletonBone", "hip", 0, -1, knee);
    // The class by its index the second time.
    b.Int(0).Int(0).ListBegin().ListEnd().Int(0).Int(0).Str("head").Int(1).Int(0x7FFF0000);
    // After the list end come the bone-list version and the root-list version. A nested list, as
    // in Bone, has just the first of these before the bone's own version.
    b.ListEnd().Int(0).Int(0);
    // Frames.
    b.Int(0).ListBegin();
    // Frame version 1: name, positions, rotations, quaternions, mode. Each filled list has three
    // entries, one for each bone ID from 0 to 2.
    b.Str("TSkeletonFrame").Int(1).Str("rest");
    b.Affine({0, 0, 0, 0, 1, 0, 1, 0, 0}).Affine({0.5f, 0, 0, 0, 0, 0, 0, 0, 0}).Vector({});
    b.Int(0);
    b.Int(0).Int(1).Str("walk");
    // The rotations stay empty here, as this frame turns its bones by quaternions. The middle one,
    // for bone 1, holds the sine and cosine of 45° and so is a quarter turn about z; the other two
    // are identities.
    b.Affine({0, 0, 0, 0, 1, 0, 1, 0, 0}).Affine({}).Vector({0, 0, 0, 1, 0, 0, 0.70710677f, 0.70710677f, 0, 0, 0, 1});
    b.Int(1);
    b.ListEnd();
    return b.Bytes();
}

// Reads the hand-built bytes, checks names, colours, links and frames, then compares the rewritten
// archive byte for byte. The last step also pins what the checks in between can't see: version 0
// is chosen when there are no colliders, and class names are written once per list and then by
// index.
TEST(SkeletonArchive, HandBuiltSkeletonReadsAndWritesBackIdentically)
{
    const std::string fixture = SkeletonFixture();
    TSkeleton skeleton;
    ReadInto(&skeleton, fixture);

    TSkeletonRootBoneList* roots = skeleton.RootBones();
    ASSERT_EQ(roots->Count(), 2);
    // One more than the three bones in the fixture, so the result can't be taken as the number of
    // bones read.
    EXPECT_EQ(skeleton.BoneCount(), 4);
    TSkeletonBone* hip = roots->Items(0);
    TSkeletonBone* head = roots->Items(1);
    ASSERT_EQ(hip->Count(), 1);
    TSkeletonBone* knee = hip->Items(0);
    EXPECT_EQ(hip->Name(), "hip");
    EXPECT_EQ(hip->Color(), 0xFFFFFFFFu);
    EXPECT_EQ(knee->BoneID(), 2);
    EXPECT_EQ(knee->Color(), 0xFF0000FFu);
    EXPECT_EQ(head->Color(), 0x7FFF0000u);
    // Every read bone knows its list and the skeleton, nested ones too.
    EXPECT_EQ(knee->Owner(), hip);
    EXPECT_EQ(hip->Owner(), roots);
    EXPECT_EQ(knee->Skeleton(), &skeleton);
    EXPECT_EQ(head->Skeleton(), &skeleton);

    ASSERT_EQ(skeleton.Frames()->Count(), 2);
    TSkeletonFrame* rest = skeleton.Frames()->Items(0);
    TSkeletonFrame* walk = skeleton.Frames()->Items(1);
    EXPECT_EQ(rest->Owner(), skeleton.Frames());
    EXPECT_EQ(rest->Name(), "rest");
    EXPECT_EQ(rest->TransformMode(), sftRotation);
    EXPECT_EQ((*rest->Rotation())[0], (TAffineVector{0.5f, 0, 0}));
    EXPECT_EQ(walk->TransformMode(), sftQuaternion);
    ASSERT_EQ(walk->Quaternion()->Count(), 3);
    EXPECT_FLOAT_EQ((*walk->Quaternion())[1].RealPart, 0.70710677f);
    EXPECT_EQ(skeleton.Colliders()->Count(), 0);

    EXPECT_EQ(Write(&skeleton), fixture);
}

// A version-0 frame ends after the rotations, with neither quaternions nor a mode. The frame is
// filled with a quaternion and set to quaternion mode first, so the test fails if reading leaves
// old values where the archive has none.
TEST(SkeletonArchive, VersionZeroFrameReadsAsRotationsWithoutQuaternions)
{
    TSkeletonFrame frame;
    frame.Quaternion()->Add(0, 0, 0, 1);
    frame.SetTransformMode(sftQuaternion);
    ArchiveBytes b;
    b.Int(0).Str("old").Affine({1, 2, 3}).Affine({0, 0, 1});
    ReadInto(&frame, b.Bytes());
    EXPECT_EQ(frame.Name(), "old");
    EXPECT_EQ(frame.TransformMode(), sftRotation);
    EXPECT_EQ(frame.Quaternion()->Count(), 0);
    EXPECT_EQ((*frame.Position())[0], (TAffineVector{1, 2, 3}));
}

TEST(SkeletonArchive, ReadingDropsTheLocalMatrixCache)
{
    TSkeletonFrame frame;
    frame.Position()->Add(0, 0, 0);
    frame.Rotation()->Add(0, 0, 0);
    // This call builds the cached matrices, and without it the test would prove nothing. Row 3 of
    // a matrix holds the translation, so [0][3][0] is the x of bone 0: 0 now, and 7 after the read
    // unless the old matrices are still handed out.
    EXPECT_EQ(frame.LocalMatrixList()[0][3][0], 0);
    ArchiveBytes b;
    b.Int(0).Str("").Affine({7, 0, 0}).Affine({0, 0, 0});
    ReadInto(&frame, b.Bytes());
    EXPECT_EQ(frame.LocalMatrixList()[0][3][0], 7);
}

TEST(SkeletonArchive, CollidersMakeVersionOneAndFindTheirBonesAgain)
{
    TSkeleton skeleton;
    ReadInto(&skeleton, SkeletonFixture());
    // Sixteen different values, 0.5 to 15.5, all exact as singles, so that swapped rows and
    // columns show: local[1][0] is 4.5, while its mirror local[0][1] is 1.5.
    TMatrix local{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            local[r][c] = static_cast<float>(r * 4 + c) + 0.5f;
    TSkeletonCollider* onHead = TSkeletonCollider::CreateOwned(skeleton.Colliders());
    onHead->SetBone(skeleton.BoneByName("head"));
    onHead->SetLocalMatrix(local);
    // A collider without a bone has to survive the round trip as well and come back with a null
    // bone.
    TSkeletonCollider::CreateOwned(skeleton.Colliders());

    // A collider: version, bone ID, then the 16 singles row by row.
    ArchiveBytes expected;
    // Version 0, then 1, the ID of "head". The matrix follows as raw singles without type marks,
    // 16 × 4 = 64 bytes.
    expected.Int(0).Int(1);
    for (int i = 0; i < 16; ++i) {
        const float f = static_cast<float>(i) + 0.5f;
        uint8_t raw[4];
        std::memcpy(raw, &f, 4);
        for (uint8_t byte : raw)
            expected.Byte(byte);
    }
    EXPECT_EQ(Write(onHead), expected.Bytes());

    const std::string bytes = Write(&skeleton);
    // A small integer takes two bytes, so the version is exactly the first two and the comparison
    // of the rest starts at offset 2.
    EXPECT_EQ(bytes.substr(0, 2), ArchiveBytes().Int(1).Bytes());
    // Version 1 is version 0 with the collider list after the frames.
    EXPECT_EQ(bytes.substr(2, SkeletonFixture().size() - 2), SkeletonFixture().substr(2));

    TSkeleton copy;
    ReadInto(&copy, bytes);
    ASSERT_EQ(copy.Colliders()->Count(), 2);
    // The archive holds a bone's ID, not the bone, so the reader has to look it up in the skeleton
    // being read. Comparing with the copy's own bone catches a link to any other object.
    EXPECT_EQ(copy.Colliders()->Items(0)->Bone(), copy.BoneByName("head"));
    EXPECT_EQ(copy.Colliders()->Items(0)->LocalMatrix(), local);
    EXPECT_EQ(copy.Colliders()->Items(0)->Owner(), copy.Colliders());
    EXPECT_EQ(copy.Colliders()->Items(1)->Bone(), nullptr);

    // Reading a version-0 archive over it leaves no collider behind.
    ReadInto(&copy, SkeletonFixture());
    EXPECT_EQ(copy.Colliders()->Count(), 0);
}

// A skinned object with three vertices, two bones per vertex and one morph target.
std::unique_ptr<TSkeletonMeshObject> SkinnedObject()
{
    auto mo = std::make_unique<TSkeletonMeshObject>();
    mo->SetName("arm");
    mo->FindOrAdd({{0, 1.0f}, {1, 0.0f}}, {0, 0, 0}, {0, 1, 0});
    mo->FindOrAdd({{0, 0.25f}, {1, 0.75f}}, {1, 0, 0}, {0, 1, 0});
    // Bone 1 comes first here and bone 0 has no weight. The table must keep the entries in the
    // order given, and the zero weights give each vertex the two entries that the table's fixed
    // width needs.
    mo->FindOrAdd({{1, 1.0f}, {0, 0.0f}}, {2, 0, 0}, {0, 1, 0});
    TMeshMorphTarget* target = TMeshMorphTarget::CreateOwned(mo->MorphTargets());
    target->SetName("pose");
    target->Vertices()->Add(0, 1, 0);
    return mo;
}

TEST(SkeletonArchive, MorphableAndSkinnedObjectsRoundTrip)
{
    TMorphableMeshObject morphable;
    morphable.Vertices()->Add(0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        TMeshMorphTarget* t = TMeshMorphTarget::CreateOwned(morphable.MorphTargets());
        t->SetName("t" + std::to_string(i));
        t->Vertices()->Add(static_cast<float>(i), 0.0f, 0.0f);
    }
    // The mesh-object archive, then version 0 and the target list, each target its base archive and a 0.
    TMeshObject plain;
    // Assigning to a plain mesh object leaves out the morph targets, so its archive is the part
    // that the morphable object's archive must begin with.
    plain.Assign(&morphable);
    const std::string bytes = Write(&morphable);
    const std::string head = Write(&plain);
    // An assertion, not an expectation: if the archive were shorter than the head, the substr from
    // head.size() below would throw.
    ASSERT_EQ(bytes.substr(0, head.size()), head);
    ArchiveBytes tail;
    tail.Int(0).Int(0).ListBegin();
    for (int i = 0; i < 3; ++i) {
        if (i == 0)
            tail.Str("TMeshMorphTarget");
        else
            tail.Int(0);
        tail.Int(1).Str("t" + std::to_string(i)).Affine({static_cast<float>(i), 0, 0}).Affine({}).Bool(true).Int(0);
    }
    tail.ListEnd();
    EXPECT_EQ(bytes.substr(head.size()), tail.Bytes());

    TMorphableMeshObject copy;
    ReadInto(&copy, bytes);
    ASSERT_EQ(copy.MorphTargets()->Count(), 3);
    EXPECT_EQ(copy.MorphTargets()->Items(2)->Owner(), copy.MorphTargets());
    EXPECT_EQ((*copy.MorphTargets()->Items(2)->Vertices())[0], (TAffineVector{2, 0, 0}));

    auto skinned = SkinnedObject();
    const std::string skinnedBytes = Write(skinned.get());
    // The morphable part, as a morphable object reads and writes it (its reader stops where the table begins).
    TMorphableMeshObject asMorphable;
    ReadInto(&asMorphable, skinnedBytes);
    const std::string prefix = Write(&asMorphable);
    ArchiveBytes table;
    // Version, vertex count, bones per vertex, capacity. The capacity is stored too, though just 3
    // × 2 = 6 entries of 8 bytes follow, not 17 × 2.
    table.Int(0).Int(3).Int(2).Int(17);
    const TVertexBoneWeight entries[] = {{0, 1.0f}, {1, 0.0f}, {0, 0.25f}, {1, 0.75f}, {1, 1.0f}, {0, 0.0f}};
    for (const TVertexBoneWeight& e : entries) {
        uint8_t raw[8];
        // The fields are copied one at a time, so the expected bytes don't depend on how the
        // struct is laid out.
        std::memcpy(raw, &e.BoneID, 4);
        std::memcpy(raw + 4, &e.Weight, 4);
        for (uint8_t byte : raw)
            table.Byte(byte);
    }
    EXPECT_EQ(skinnedBytes, prefix + table.Bytes());

    TSkeletonMeshObject skinnedCopy;
    ReadInto(&skinnedCopy, skinnedBytes);
    EXPECT_EQ(skinnedCopy.VerticeBoneWeightCount(), 3);
    EXPECT_EQ(skinnedCopy.BonesPerVertex(), 2);
    EXPECT_EQ(skinnedCopy.VerticeBoneWeightCapacity(), 17);
    EXPECT_EQ(skinnedCopy.VerticesBonesWeights()[1][1].BoneID, 1);
    EXPECT_EQ(skinnedCopy.VerticesBonesWeights()[1][1].Weight, 0.75f);
    EXPECT_EQ(skinnedCopy.MorphTargets()->Count(), 1);
    EXPECT_EQ(Write(&skinnedCopy), skinnedBytes);
}

TEST(SkeletonArchive, MalformedInputGivesAClearErrorWithoutALargeAllocation)
{
    // Every truncation of the fixtures fails cleanly.
    const std::string skeletonBytes = SkeletonFixture();
    // Cut 0 is an empty archive and the last cut lacks a single byte; the full length is left out
    // because it reads.
    for (size_t cut = 0; cut < skeletonBytes.size(); ++cut) {
        TSkeleton skeleton;
        EXPECT_THROW(ReadInto(&skeleton, skeletonBytes.substr(0, cut)), Exception) << "cut at " << cut;
    }
    const std::string skinnedBytes = Write(SkinnedObject().get());
    for (size_t cut = 0; cut < skinnedBytes.size(); ++cut) {
        TSkeletonMeshObject mo;
        EXPECT_THROW(ReadInto(&mo, skinnedBytes.substr(0, cut)), Exception) << "cut at " << cut;
    }

    TMorphableMeshObject empty;
    const std::string prefix = Write(&empty);
    struct Case {
        const char* what;
        int32_t count, bonesPerVertex, capacity;
        int entryBytes;
    };
    // Each case breaks one rule and keeps the rest plausible. The first has the 8 bytes its single
    // entry needs, so just the capacity gives it away, and 2^30 entries would take 8 GiB. The
    // second claims 1000 × 2 × 8 = 16000 bytes and has 16. In the last, 2^30 × 2^30 = 2^60 is 0 in
    // 32 bits, so a size check done in that width would let it through.
    const Case tables[] = {
        {"capacity 2^30", 1, 1, 1 << 30, 8},
        {"count beyond the bytes left", 1000, 2, 1000, 16},
        {"negative bones per vertex", 1, -1, 1, 0},
        {"negative count", -1, 1, 1, 0},
        {"capacity below the count", 2, 1, 1, 16},
        {"count times width overflowing", 0x40000000, 0x40000000, 0x40000000, 8},
    };
    for (const Case& c : tables) {
        ArchiveBytes b;
        b.Int(0).Int(c.count).Int(c.bonesPerVertex).Int(c.capacity);
        for (int i = 0; i < c.entryBytes; ++i)
            b.Byte(0);
        TSkeletonMeshObject mo;
        EXPECT_THROW(ReadInto(&mo, prefix + b.Bytes()), EReadError) << c.what;
        // A refused table must leave the object without one, not with a partly filled one.
        EXPECT_EQ(mo.VerticesBonesWeights(), nullptr) << c.what;
    }

    // Object lists accept only their own item classes.
    std::string frameAsBone = SkeletonFixture();
    const std::string boneClass = ArchiveBytes().Str("TSkeletonBone").Bytes();
    // The encoded string is replaced whole, since the names differ in length (13 and 14
    // characters). The first match is the class of "hip", and in the other archive that of the
    // "rest" frame.
    frameAsBone.replace(frameAsBone.find(boneClass), boneClass.size(), ArchiveBytes().Str("TSkeletonFrame").Bytes());
    std::string boneAsFrame = SkeletonFixture();
    const std::string frameClass = ArchiveBytes().Str("TSkeletonFrame").Bytes();
    boneAsFrame.replace(boneAsFrame.find(frameClass), frameClass.size(), boneClass);
    for (const std::string& bytes : {frameAsBone, boneAsFrame}) {
        TSkeleton skeleton;
        // A try block instead of EXPECT_THROW, because the message is checked too.
        try {
            ReadInto(&skeleton, bytes);
            ADD_FAILURE() << "read a list naming a foreign class";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Broken ObjectList archive");
        }
    }
    TMeshMorphTargetList targets;
    EXPECT_THROW(ReadInto(&targets, ArchiveBytes().Int(0).ListBegin().Str("TSkeletonFrame").ListEnd().Bytes()),
                 Exception);
    TSkeletonColliderList colliders;
    EXPECT_THROW(ReadInto(&colliders, ArchiveBytes().Int(0).ListBegin().Str("TSkeletonBone").ListEnd().Bytes()),
                 Exception);

    // Versions outside those known, and a frame mode outside the enumeration.
    std::string badVersion = SkeletonFixture();
    // The second byte holds the version's value, so this turns 0 into 2, one above the highest
    // known.
    badVersion[1] = 2;
    TSkeleton skeleton;
    EXPECT_THROW(ReadInto(&skeleton, badVersion), EFilerException);
    TSkeletonFrame frame;
    ArchiveBytes badMode;
    // Mode 2, where 0 is rotation and 1 is quaternion; all that comes before it is valid.
    badMode.Int(1).Str("").Affine({}).Affine({}).Vector({}).Int(2);
    EXPECT_THROW(ReadInto(&frame, badMode.Bytes()), EReadError);
    // A collider naming a bone above the highest ID: the list-index error of BoneByID.
    TSkeleton withCollider;
    ReadInto(&withCollider, SkeletonFixture());
    TSkeletonCollider::CreateOwned(withCollider.Colliders())->SetBone(withCollider.BoneByID(2));
    std::string farBone = Write(&withCollider);
    const std::string boneTwo = ArchiveBytes().Int(0).Int(2).Bytes();
    // The search runs backwards from 64 bytes before the end, the size of the matrix, so it lands
    // on the collider's version and ID and not on similar bytes further back in the matrix or
    // earlier in the archive. ID 9 lies above the fixture's highest, 2.
    farBone.replace(farBone.rfind(boneTwo, farBone.size() - 64), boneTwo.size(), ArchiveBytes().Int(0).Int(9).Bytes());
    EXPECT_THROW(ReadInto(&skeleton, farBone), EListError);
}

// Sets one byte at a time to 0x00, 0x7F and 0xFF. There are no expectations inside: a changed
// archive may read or throw Exception, and anything else, such as a crash or another exception
// type, fails the test.
TEST(SkeletonArchive, EveryByteOfTheFixturesMutatedReadsOrFailsCleanly)
{
    // Each result that reads is used: bones looked up, posed and the mesh skinned.
    const std::string skeletonBytes = SkeletonFixture();
    for (size_t i = 0; i < skeletonBytes.size(); ++i)
        for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0xFF)}) {
            std::string bytes = skeletonBytes;
            bytes[i] = static_cast<char>(value);
            TSkeleton skeleton;
            try {
                ReadInto(&skeleton, bytes);
            } catch (const Exception&) {
                continue;
            }
            // The result is ignored, as the name itself may be what changed; the call is there to
            // walk the bones.
            skeleton.BoneByName("knee");
            // A changed byte can leave a readable skeleton without frames, and then there is no
            // frame 0 to pose.
            if (skeleton.Frames()->Count() > 0)
                skeleton.MorphTo(0);
            skeleton.RootBones()->PrepareGlobalMatrices();
        }
    const std::string skinnedBytes = Write(SkinnedObject().get());
    for (size_t i = 0; i < skinnedBytes.size(); ++i)
        for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0xFF)}) {
            std::string bytes = skinnedBytes;
            bytes[i] = static_cast<char>(value);
            TSkeletonMeshObject mo;
            try {
                ReadInto(&mo, bytes);
            } catch (const Exception&) {
                continue;
            }
            mo.PrepareBoneMatrixInvertedMeshes();
            mo.ApplyCurrentSkeletonFrame(true);
            if (mo.MorphTargets()->Count() > 0)
                mo.MorphTo(0);
            // Writing goes through the table once more, with the counts that came from the changed
            // bytes.
            Write(&mo);
        }
}

} // namespace
} // namespace vx
