// Morph targets, skeleton frames and bones, posing, blending and skinning against hand-computed results.
#include "engine/objects/GLVectorFileObjects.h"

#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryQuaternion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace vx {
namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;
constexpr TMatrix kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

void ExpectNear(const TAffineVector& actual, const TAffineVector& expected, float tolerance, const char* what = "")
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[k], tolerance) << what << " component " << k;
}

void ExpectNear(const TMatrix& actual, const TMatrix& expected, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << "row " << r << " column " << c;
}

// ---- Morph targets ----

// Four targets of two vertices each: target i at x = i, normals along +X except target 1, which has none.
std::unique_ptr<TMorphableMeshObject> Morphable()
{
    auto mo = std::make_unique<TMorphableMeshObject>();
    mo->Vertices()->Add(9.0f, 9.0f, 9.0f);
    mo->Vertices()->Add(9.0f, 9.0f, 9.0f);
    mo->Normals()->Add(0.0f, 0.0f, 1.0f);
    mo->Normals()->Add(0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 4; ++i) {
        TMeshMorphTarget* t = TMeshMorphTarget::CreateOwned(mo->MorphTargets());
        const float x = static_cast<float>(i);
        t->Vertices()->Add(x, 0.1f, 0.0f);
        t->Vertices()->Add(x, 0.2f, 0.0f);
        if (i != 1) {
            t->Normals()->Add(1.0f, 0.0f, 0.0f);
            t->Normals()->Add(i == 3 ? 0.0f : 1.0f, i == 3 ? 1.0f : 0.0f, 0.0f);
        }
    }
    return mo;
}

TEST(MorphTargets, MorphToAndLerpCopyOrBlendTargets)
{
    TMorphableMeshObject bare;
    bare.Vertices()->Add(1.0f, 2.0f, 3.0f);
    EXPECT_NO_THROW(bare.MorphTo(0));
    EXPECT_EQ((*bare.Vertices())[0], (TAffineVector{1, 2, 3}));
    EXPECT_THROW(bare.MorphTo(1), EAssertionFailed);

    auto mo = Morphable();
    mo->Lerp(2, 3, 0);
    EXPECT_EQ((*mo->Vertices())[1], (TAffineVector{2, 0.2f, 0}));
    mo->Lerp(2, 3, 1);
    EXPECT_EQ((*mo->Vertices())[1], (TAffineVector{3, 0.2f, 0}));
    EXPECT_EQ((*mo->Normals())[1], (TAffineVector{0, 1, 0}));
    // A target without normals leaves the current ones.
    mo->MorphTo(1);
    EXPECT_EQ((*mo->Vertices())[0], (TAffineVector{1, 0.1f, 0}));
    EXPECT_EQ((*mo->Normals())[1], (TAffineVector{0, 1, 0}));
    // Halfway: positions interpolated, normals interpolated and normalised.
    mo->Lerp(2, 3, 0.5f);
    ExpectNear((*mo->Vertices())[0], {2.5f, 0.1f, 0}, 1e-6f);
    ExpectNear((*mo->Normals())[1], {std::sqrt(0.5f), std::sqrt(0.5f), 0}, 1e-6f);

    // Indices compare unsigned: negative ones fail as well, and nothing changes.
    for (auto [a, b] : {std::pair{-1, 0}, std::pair{0, 4}, std::pair{4, 0}}) {
        EXPECT_THROW(mo->Lerp(a, b, 0.5f), EAssertionFailed) << a << ", " << b;
        EXPECT_THROW(mo->MorphTo(a == 0 ? b : a), EAssertionFailed);
    }
    ExpectNear((*mo->Vertices())[0], {2.5f, 0.1f, 0}, 1e-6f);
    EXPECT_THROW(mo->MorphTargets()->Items(4), EListError);
}

TEST(MorphTargets, TranslateMovesWorkingVerticesAndEveryTarget)
{
    auto mo = Morphable();
    mo->Translate({1, 2, 3});
    EXPECT_EQ((*mo->Vertices())[0], (TAffineVector{10, 11, 12}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((*mo->MorphTargets()->Items(i)->Vertices())[1], (TAffineVector{static_cast<float>(i) + 1, 2.2f, 3}));
    mo->Clear();
    EXPECT_EQ(mo->MorphTargets()->Count(), 0);
}

TEST(MorphTargets, TheListForwardsToMorphableItemsOnly)
{
    TMeshObjectList list;
    EXPECT_EQ(list.MorphTargetCount(), 0);
    TMeshObject* plain = TMeshObject::CreateOwned(&list);
    plain->Vertices()->Add(5.0f, 5.0f, 5.0f);
    EXPECT_EQ(list.MorphTargetCount(), 0);
    auto a = Morphable();
    auto b = Morphable();
    delete b->MorphTargets()->Items(3);
    list.Add(a.release());
    list.Add(b.release());
    EXPECT_EQ(list.MorphTargetCount(), 3);
    list.MorphTo(2);
    EXPECT_EQ((*list.Items(1)->Vertices())[0], (TAffineVector{2, 0.1f, 0}));
    EXPECT_EQ((*list.Items(2)->Vertices())[0], (TAffineVector{2, 0.1f, 0}));
    EXPECT_EQ((*plain->Vertices())[0], (TAffineVector{5, 5, 5}));
    list.Lerp(0, 2, 0.5f);
    ExpectNear((*list.Items(2)->Vertices())[0], {1, 0.1f, 0}, 1e-6f);
}

// ---- Frames ----

TEST(SkeletonFrames, LocalMatricesFromRotationsOrQuaternions)
{
    TSkeletonFrame frame;
    frame.Position()->Add(1.0f, 2.0f, 3.0f);
    frame.Rotation()->Add(kHalfPi, 0.0f, 0.0f);
    // Row vectors: rotating about X by a quarter turn takes Y to Z and Z to -Y; the translation is the last row.
    const TMatrix expected{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {1, 2, 3, 1}}};
    ASSERT_EQ(frame.LocalMatrixList().size(), 1u);
    ExpectNear(frame.LocalMatrixList()[0], expected, 1e-6f);

    // Rotations past the positions get no translation; a flush rebuilds from the lists.
    frame.Rotation()->Add(0.0f, 0.0f, kHalfPi);
    frame.FlushLocalMatrixList();
    ASSERT_EQ(frame.LocalMatrixList().size(), 2u);
    ExpectNear(frame.LocalMatrixList()[1], TMatrix{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, 1e-6f);

    // The same pose in quaternion mode gives the same matrices.
    TSkeletonFrame pose;
    const TAffineVector rotations[] = {{0.3f, -0.7f, 1.1f}, {0, 0.4f, 0}, {-1.2f, 0, 0.25f}, {0, 0, 0}};
    for (const TAffineVector& r : rotations) {
        pose.Rotation()->Add(r);
        pose.Position()->Add(r[2], r[0], 1.0f);
    }
    const std::vector<TMatrix> byRotation = pose.LocalMatrixList();
    TSkeletonFrameList list;
    list.Add(&pose);
    list.ConvertRotationsToQuaternions();
    list.Remove(&pose);
    EXPECT_EQ(pose.TransformMode(), sftQuaternion);
    EXPECT_EQ(pose.Rotation()->Count(), 4);
    const std::vector<TMatrix>& byQuaternion = pose.LocalMatrixList();
    ASSERT_EQ(byQuaternion.size(), byRotation.size());
    for (size_t i = 0; i < byRotation.size(); ++i)
        ExpectNear(byQuaternion[i], byRotation[i], 1e-6f);

    // And back to rotations; a quaternion whose matrix does not decompose gives no rotation.
    pose.Quaternion()->Add(0.0f, 0.0f, 0.0f, 0.0f);
    pose.ConvertQuaternionsToRotations(false);
    EXPECT_EQ(pose.Quaternion()->Count(), 0);
    ASSERT_EQ(pose.Rotation()->Count(), 5);
    for (int i = 0; i < 4; ++i)
        ExpectNear((*pose.Rotation())[i], rotations[i], 1e-5f, "rotation");
    EXPECT_EQ((*pose.Rotation())[4], (TAffineVector{0, 0, 0}));
}

// ---- Bones ----

// Root bones 0 and 1; bone 2 under bone 0; bone 4 under bone 1 (so 3 is missing).
struct TBones {
    TSkeleton skeleton;
    TSkeletonBone* b0;
    TSkeletonBone* b1;
    TSkeletonBone* b2;
    TSkeletonBone* b4;
    TBones()
    {
        b0 = Make(skeleton.RootBones(), "Thigh", 0);
        b1 = Make(skeleton.RootBones(), "Spine", 1);
        b2 = Make(b0, "Shin", 2);
        b4 = Make(b1, "Head", 4);
    }
    static TSkeletonBone* Make(TSkeletonBoneList* owner, const char* name, int id)
    {
        TSkeletonBone* bone = TSkeletonBone::CreateOwned(owner);
        bone->SetName(name);
        bone->SetBoneID(id);
        return bone;
    }
};

TEST(SkeletonBones, LookUpsCountsAndDuplicates)
{
    TBones s;
    EXPECT_EQ(s.skeleton.BoneCount(), 5);
    EXPECT_EQ(s.b0->BoneCount(), 2);
    EXPECT_EQ(s.b2->Skeleton(), &s.skeleton);
    EXPECT_EQ(s.skeleton.BoneByName("Shin"), s.b2);
    EXPECT_EQ(s.skeleton.BoneByName("shin"), nullptr);
    EXPECT_EQ(s.skeleton.BoneByID(4), s.b4);
    EXPECT_EQ(s.skeleton.BoneByID(3), nullptr);
    EXPECT_THROW(s.skeleton.BoneByID(5), EListError);
    EXPECT_THROW(s.skeleton.BoneByID(-1), EListError);
    EXPECT_THROW(s.b0->Items(1), EListError);
    // A bone tests itself before its children; the cache keeps the later bone of an ID.
    s.b2->SetBoneID(0);
    EXPECT_EQ(s.skeleton.RootBones()->BoneByID(0), s.b0);
    s.skeleton.FlushBoneByIDCache();
    EXPECT_EQ(s.skeleton.BoneByID(0), s.b2);
    EXPECT_EQ(s.b0->Color(), 0xFFFFFFFFu);

    // Removing a bone frees its children with it and leaves the cache rebuilt.
    delete s.b1;
    EXPECT_EQ(s.skeleton.BoneCount(), 3);
    s.skeleton.FlushBoneByIDCache();
    EXPECT_THROW(s.skeleton.BoneByID(4), EListError);
    s.b0->Clean();
    EXPECT_EQ(s.b0->Count(), 0);
    EXPECT_EQ(s.b0->Name(), "");
    s.skeleton.Clear();
    EXPECT_EQ(s.skeleton.BoneCount(), 1);
}

TEST(SkeletonBones, ABoneWhoseIDChangesIsFoundByItsNewIDAtOnce)
{
    TBones s;
    ASSERT_EQ(s.skeleton.BoneByID(4), s.b4);
    s.b4->SetBoneID(3);
    EXPECT_EQ(s.skeleton.BoneByID(3), s.b4);
    EXPECT_THROW(s.skeleton.BoneByID(4), EListError);
    ASSERT_EQ(s.skeleton.BoneByID(2), s.b2);
    s.b2->Clean();
    EXPECT_EQ(s.skeleton.BoneByID(2), nullptr);
}

TEST(SkeletonBones, GlobalMatricesChainThroughTheParents)
{
    TBones s;
    TSkeletonFrame* frame = TSkeletonFrame::CreateOwned(s.skeleton.Frames());
    // Entries for bones 0 .. 2 only: bone 4 has none and takes the identity.
    frame->Position()->Add(TAffineVector{1, 0, 0}, {0, 5, 0}, {0, 2, 0});
    frame->Rotation()->Add(TAffineVector{0, 0, kHalfPi}, {0, 0, 0}, {0, 0, 0});
    s.skeleton.RootBones()->PrepareGlobalMatrices();
    // Bone 2 sits 2 along its parent's Y, which the parent's quarter turn about Z takes to -X.
    ExpectNear(AffineVectorMake(s.b2->GlobalMatrix()[3]), {-1, 0, 0}, 1e-6f);
    ExpectNear(AffineVectorMake(s.b4->GlobalMatrix()[3]), {0, 5, 0}, 1e-6f);

    // Without frames the current frame is an empty one and every bone the identity.
    TBones bare;
    bare.skeleton.RootBones()->PrepareGlobalMatrices();
    EXPECT_EQ(bare.b2->GlobalMatrix(), kIdentity);
    EXPECT_EQ(bare.skeleton.CurrentFrame()->Position()->Count(), 0);
}

// ---- Skeleton frames and blends ----

// Frames whose root (entry 0) moves 1 along X per frame; entry 1 stays at (0, 1, 0).
void AddWalk(TSkeleton& skeleton, int frames)
{
    for (int f = 0; f < frames; ++f) {
        TSkeletonFrame* frame = TSkeletonFrame::CreateOwned(skeleton.Frames());
        frame->Position()->Add(TAffineVector{static_cast<float>(f), 0.5f, 0}, {0, 1, 0});
        frame->Rotation()->Add(TAffineVector{0, 0.1f * static_cast<float>(f), 0}, {0.2f, 0, 0});
    }
}

TEST(SkeletonPoses, MorphLerpAndFrameIndexChecks)
{
    TSkeleton skeleton;
    AddWalk(skeleton, 3);
    // The current frame starts as a copy of frame 0.
    EXPECT_EQ((*skeleton.CurrentFrame()->Position())[0], (TAffineVector{0, 0.5f, 0}));
    EXPECT_NE(skeleton.CurrentFrame(), skeleton.Frames()->Items(0));
    skeleton.MorphTo(2);
    EXPECT_EQ((*skeleton.CurrentFrame()->Position())[0], (TAffineVector{2, 0.5f, 0}));
    skeleton.Frames()->Items(1)->SetTransformMode(sftQuaternion);
    skeleton.Frames()->Items(1)->ConvertRotationsToQuaternions();
    skeleton.Frames()->Items(2)->ConvertRotationsToQuaternions();
    skeleton.Lerp(1, 2, 0.25f);
    EXPECT_EQ(skeleton.CurrentFrame()->TransformMode(), sftQuaternion);
    ExpectNear((*skeleton.CurrentFrame()->Position())[0], {1.25f, 0.5f, 0}, 1e-6f);
    EXPECT_EQ(skeleton.CurrentFrame()->Quaternion()->Count(), 2);
    skeleton.Lerp(0, 2, 0.5f);
    EXPECT_EQ(skeleton.CurrentFrame()->TransformMode(), sftRotation);
    ExpectNear((*skeleton.CurrentFrame()->Rotation())[0], {0, 0.1f, 0}, 1e-6f);

    // Frame indices from scripts: checked before anything changes.
    const TAffineVector before = (*skeleton.CurrentFrame()->Position())[0];
    EXPECT_THROW(skeleton.MorphTo(3), EAssertionFailed);
    EXPECT_THROW(skeleton.Lerp(0, -1, 0.5f), EAssertionFailed);
    EXPECT_THROW(skeleton.BlendedLerps({{0, 1, 0.5f, 1}, {7, 1, 0.5f, 1}}), EAssertionFailed);
    EXPECT_THROW(skeleton.BlendedLerps({}), EAssertionFailed);
    EXPECT_THROW(skeleton.MakeSkeletalTranslationStatic(0, 3), EAssertionFailed);
    EXPECT_THROW(skeleton.MakeSkeletalRotationDelta(-1, 2), EAssertionFailed);
    EXPECT_EQ((*skeleton.CurrentFrame()->Position())[0], before);
    EXPECT_EQ((*skeleton.Frames()->Items(2)->Position())[0], (TAffineVector{2, 0.5f, 0}));
}

TEST(SkeletonPoses, BlendedLerpsAddFurtherInterpolationsAndUseOnlyTheFirstWeight)
{
    TSkeleton skeleton;
    AddWalk(skeleton, 3);
    // One info is a plain Lerp.
    skeleton.BlendedLerps({{0, 2, 0.5f, 0.3f}});
    ExpectNear((*skeleton.CurrentFrame()->Position())[0], {1, 0.5f, 0}, 1e-6f);

    skeleton.BlendedLerps({{0, 2, 0.5f, 0.5f}, {1, 2, 0.5f, 0.1f}});
    // Positions: half of (1, 0.5, 0), plus (1.5, 0.5, 0) whatever its weight; entry 1: (0, 0.5, 0) + (0, 1, 0).
    ExpectNear((*skeleton.CurrentFrame()->Position())[0], {2, 0.75f, 0}, 1e-6f);
    ExpectNear((*skeleton.CurrentFrame()->Position())[1], {0, 1.5f, 0}, 1e-6f);
    // Rotations: (0, 0.1, 0) + (0, 0.15, 0).
    ExpectNear((*skeleton.CurrentFrame()->Rotation())[0], {0, 0.25f, 0}, 1e-6f);
    ExpectNear((*skeleton.CurrentFrame()->Rotation())[1], {0.4f, 0, 0}, 1e-6f);

    // External lists take the place of a further info's interpolation (its frame indices then unused).
    TAffineVectorList positions, rotations;
    positions.Add(TAffineVector{10, 0, 0}, {0, 0, 10});
    rotations.Add(TAffineVector{1, 0, 0}, {0, 0, 1});
    TBlendedLerpInfo external{-5, -5, 0.5f, 1, &positions, &rotations, nullptr};
    skeleton.BlendedLerps({{0, 0, 0, 1}, external});
    ExpectNear((*skeleton.CurrentFrame()->Position())[0], {10, 0.5f, 0}, 1e-6f);
    ExpectNear((*skeleton.CurrentFrame()->Rotation())[1], {0.2f, 0, 1}, 1e-6f);
}

TEST(SkeletonPoses, TranslationStaticAndRotationDelta)
{
    TSkeleton skeleton;
    AddWalk(skeleton, 11);
    skeleton.MakeSkeletalTranslationStatic(5, 5);
    EXPECT_EQ((*skeleton.Frames()->Items(5)->Position())[0], (TAffineVector{5, 0.5f, 0}));
    skeleton.MakeSkeletalTranslationStatic(0, 10);
    for (int f : {0, 4, 10}) {
        ExpectNear((*skeleton.Frames()->Items(f)->Position())[0], {0, 0.5f, 0}, 1e-5f, "root");
        EXPECT_EQ((*skeleton.Frames()->Items(f)->Position())[1], (TAffineVector{0, 1, 0}));
    }

    TSkeleton deltas;
    AddWalk(deltas, 4);
    (*deltas.Frames()->Items(3)->Rotation())[1] = {0.2f + 1e-4f, 0, 0};
    deltas.MakeSkeletalRotationDelta(0, 3);
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        TSkeletonFrame* frame = deltas.Frames()->Items(f);
        EXPECT_EQ((*frame->Position())[0], (TAffineVector{0, 0, 0}));
        ExpectNear((*frame->Rotation())[0], {0, 0.1f * static_cast<float>(f), 0}, 1e-6f);
        // A change under the threshold is none.
        EXPECT_EQ((*frame->Rotation())[1], (TAffineVector{0, 0, 0}));
    }
}

// ---- Skinning ----

// Bone 0 at the origin, bone 1 its child one along X. Frame 0 is the rest pose; frame 1 turns bone 1 a quarter
// about Z. The mesh: v0 on bone 0, v1 on bone 1, v2 half and half, two bones per vertex, normals along +Y.
struct TBend {
    std::unique_ptr<TGLBaseMesh> mesh{new TGLBaseMesh(nullptr)};
    TSkeletonMeshObject* skin = nullptr;
    TSkeletonBone* b0 = nullptr;
    TSkeletonBone* b1 = nullptr;

    explicit TBend(bool prepare = true)
    {
        TSkeleton* skeleton = mesh->Skeleton();
        b0 = TSkeletonBone::CreateOwned(skeleton->RootBones());
        b1 = TSkeletonBone::CreateOwned(b0);
        b1->SetBoneID(1);
        for (float turn : {0.0f, kHalfPi}) {
            TSkeletonFrame* frame = TSkeletonFrame::CreateOwned(skeleton->Frames());
            frame->Position()->Add(TAffineVector{0, 0, 0}, {1, 0, 0});
            frame->Rotation()->Add(TAffineVector{0, 0, 0}, {0, 0, turn});
        }
        skin = new TSkeletonMeshObject();
        skin->FindOrAdd({{0, 1}, {1, 0}}, {0.5f, 0, 0}, {0, 1, 0});
        skin->FindOrAdd({{1, 1}, {0, 0}}, {2, 0, 0}, {0, 1, 0});
        skin->FindOrAdd({{0, 0.5f}, {1, 0.5f}}, {1, 0.5f, 0}, {0, 1, 0});
        mesh->MeshObjects()->Add(skin);
        // The list would set it when reading; here by reading a copy of itself.
        TStringStream stream;
        TBinaryWriter writer(&stream);
        mesh->MeshObjects()->WriteToFiler(&writer);
        stream.SetPosition(0);
        if (!prepare)
            return;
        skeleton->MorphTo(0);
        skeleton->RootBones()->PrepareGlobalMatrices();
        TBinaryReader reader(&stream);
        mesh->MeshObjects()->ReadFromFiler(&reader);
        skin = static_cast<TSkeletonMeshObject*>(mesh->MeshObjects()->Items(0));
    }
};

TEST(Skinning, TwoBoneBendGivesHandComputedPositionsAndNormals)
{
    TBend bend;
    ASSERT_EQ(bend.skin->Owner(), bend.mesh->MeshObjects());
    ASSERT_EQ(bend.skin->BoneMatrixInvertedMeshCount(), 2);
    // Bone 1's space at rest is one along X back.
    ExpectNear((*bend.skin->BoneMatrixInvertedMesh(0)->Vertices())[1], {1, 0, 0}, 1e-6f);
    TSkeleton* skeleton = bend.mesh->Skeleton();
    skeleton->MorphTo(1);
    skeleton->MorphMesh(true);
    const TAffineVectorList& v = *bend.skin->Vertices();
    const TAffineVectorList& n = *bend.skin->Normals();
    ExpectNear(v[0], {0.5f, 0, 0}, 1e-5f, "v0");
    ExpectNear(n[0], {0, 1, 0}, 1e-5f, "n0");
    // (1, 0, 0) in bone 1's space turned to (0, 1, 0), then one along X.
    ExpectNear(v[1], {1, 1, 0}, 1e-5f, "v1");
    ExpectNear(n[1], {-1, 0, 0}, 1e-5f, "n1");
    // Half of (1, 0.5, 0) and half of (0, 0.5, 0) turned to (-0.5, 0, 0) and moved: (0.5, 0, 0).
    ExpectNear(v[2], {0.75f, 0.25f, 0}, 1e-5f, "v2");
    ExpectNear(n[2], {-std::sqrt(0.5f), std::sqrt(0.5f), 0}, 1e-5f, "n2");

    // Back to rest gives the bind pose again.
    skeleton->MorphTo(0);
    skeleton->MorphMesh(false);
    ExpectNear(v[2], {1, 0.5f, 0}, 1e-5f, "rest");
}

TEST(Skinning, SynchronizeTakesTheReferencePoseAndSkins)
{
    TBend reference;
    TBend follower;
    reference.mesh->Skeleton()->MorphTo(1);
    follower.mesh->Skeleton()->Synchronize(reference.mesh->Skeleton());
    EXPECT_NE(follower.mesh->Skeleton()->CurrentFrame(), reference.mesh->Skeleton()->CurrentFrame());
    ExpectNear((*follower.mesh->Skeleton()->CurrentFrame()->Rotation())[1], {0, 0, kHalfPi}, 0);
    ExpectNear((*follower.skin->Vertices())[1], {1, 1, 0}, 1e-5f);
    ExpectNear((*follower.skin->Normals())[2], {-std::sqrt(0.5f), std::sqrt(0.5f), 0}, 1e-5f);
}

TEST(Skinning, InvisibleObjectsKeepTheirVerticesUnlessAsked)
{
    TBend bend;
    bend.skin->SetVisible(false);
    TSkeleton* skeleton = bend.mesh->Skeleton();
    skeleton->MorphTo(1);
    skeleton->MorphMesh(false);
    EXPECT_EQ((*bend.skin->Vertices())[1], (TAffineVector{2, 0, 0}));
    skeleton->SetMorphInvisibleParts(true);
    skeleton->MorphMesh(false);
    ExpectNear((*bend.skin->Vertices())[1], {1, 1, 0}, 1e-5f);
}

TEST(Skinning, WeightsNamingNoBoneKeepTheBindPose)
{
    // Bone 7 of three bones (IDs 0 .. 1 here): above the highest ID; an ID as large as a damaged file can hold
    // (which must not size a table); and a skeleton with no bones at all.
    for (int far : {7, 0x7FFFFFFE}) {
        TBend bend;
        bend.skin->VerticesBonesWeights()[1][0].BoneID = far;
        bend.skin->PrepareBoneMatrixInvertedMeshes();
        bend.mesh->Skeleton()->MorphTo(1);
        bend.mesh->Skeleton()->MorphMesh(false);
        ExpectNear((*bend.skin->Vertices())[1], {2, 0, 0}, 1e-6f, far == 7 ? "bone 7" : "far bone");
        ExpectNear((*bend.skin->Vertices())[2], {0.75f, 0.25f, 0}, 1e-5f, "still skinned");
    }

    TBend unprepared(false);
    TGLBaseMesh other(nullptr);
    TStringStream stream;
    TBinaryWriter writer(&stream);
    unprepared.mesh->MeshObjects()->WriteToFiler(&writer);
    stream.SetPosition(0);
    TBinaryReader reader(&stream);
    other.MeshObjects()->ReadFromFiler(&reader);
    auto* skin = static_cast<TSkeletonMeshObject*>(other.MeshObjects()->Items(0));
    EXPECT_EQ(skin->BoneMatrixInvertedMeshCount(), 2);
    other.Skeleton()->MorphMesh(true);
    ExpectNear((*skin->Vertices())[2], {1, 0.5f, 0}, 1e-6f, "empty skeleton");
    ExpectNear((*skin->Normals())[1], {0, 1, 0}, 1e-6f, "empty skeleton");
}

TEST(Skinning, RagdollKeepsExternalMatricesAndStopRestoresTheCopies)
{
    TBend bend;
    TSkeleton* skeleton = bend.mesh->Skeleton();
    const TAffineVector restCopy = (*bend.skin->BoneMatrixInvertedMesh(0)->Vertices())[1];
    skeleton->StartRagdoll();
    EXPECT_TRUE(skeleton->RagDollEnabled());
    // The world places bone 1 two up; frames no longer move it.
    TMatrix lifted = kIdentity;
    lifted[3] = {1, 2, 0, 1};
    bend.b1->SetGlobalMatrixForRagDoll(lifted);
    skeleton->MorphTo(1);
    skeleton->MorphMesh(false);
    ExpectNear((*bend.skin->Vertices())[1], {2, 2, 0}, 1e-5f);
    // New copies came from the pose at the start; the old ones wait in the stash.
    (*bend.skin->BoneMatrixInvertedMesh(0)->Vertices())[1] = {9, 9, 9};
    skeleton->StopRagdoll();
    EXPECT_FALSE(skeleton->RagDollEnabled());
    ExpectNear((*bend.skin->BoneMatrixInvertedMesh(0)->Vertices())[1], restCopy, 0);
    skeleton->MorphMesh(false);
    ExpectNear((*bend.skin->Vertices())[1], {1, 1, 0}, 1e-5f);

    // Without an owner mesh only the flag changes.
    TSkeleton alone;
    alone.StartRagdoll();
    EXPECT_TRUE(alone.RagDollEnabled());
    EXPECT_NO_THROW(alone.MorphMesh(true));
    alone.StopRagdoll();
    EXPECT_FALSE(alone.RagDollEnabled());
}

TEST(Skinning, AMeshBuiltVertexByVertexFindsItsVerticesAtAnySize)
{
    TSkeletonMeshObject mo;
    const int n = 60000;
    const auto start = std::chrono::steady_clock::now();
    // Each vertex twice: the second time it is found; the bone tells apart two vertices of one place.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(mo.FindOrAdd(i % 2, {float(i / 2), 1, 2}, {0, 0, 1}), i) << pass;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A hang guard only: some tens of milliseconds here, where a search of every vertex for each one and a weight
    // table growing by 16 rows took seconds; the sanitisers make it some thirty times slower, more on a loaded
    // machine.
    double limit = 1.5;
#if defined(__SANITIZE_ADDRESS__)
    limit = 30.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    limit = 30.0;
#endif
#endif
    EXPECT_LT(seconds, limit);
    EXPECT_EQ(mo.VerticeBoneWeightCount(), n);
    EXPECT_EQ(mo.VerticesBonesWeights()[n - 1][0].BoneID, 1);
    EXPECT_EQ(mo.Normals()->Count(), n);

    // Exact comparison: -0 is 0, NaN is never found; a vertex changed in place is found where it is now.
    EXPECT_EQ(mo.FindOrAdd(0, {-0.0f, 1, 2}, {0, 0, 1}), 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(mo.FindOrAdd(0, {nan, 0, 0}, {0, 0, 1}), n);
    EXPECT_EQ(mo.FindOrAdd(0, {nan, 0, 0}, {0, 0, 1}), n + 1);
    (*mo.Vertices())[2] = TAffineVector{-5, 0, 0};
    EXPECT_EQ(mo.FindOrAdd(0, {1, 1, 2}, {0, 0, 1}), n + 2) << "no longer at 2";
    EXPECT_EQ(mo.FindOrAdd(0, {-5, 0, 0}, {0, 0, 1}), 2);
    // The lists cut short: the rows beyond are not found.
    mo.SetVerticeBoneWeightCount(4);
    EXPECT_EQ(mo.FindOrAdd(1, {3, 1, 2}, {0, 0, 1}), n + 3) << "row 7 is past the weights";
    EXPECT_EQ(mo.FindOrAdd(1, {1, 1, 2}, {0, 0, 1}), 3);
    mo.Clear();
    EXPECT_EQ(mo.FindOrAdd(1, {1, 1, 2}, {0, 0, 1}), 0);
}

TEST(Skinning, WeightTableGrowsAndFindsExistingVertices)
{
    TSkeletonMeshObject mo;
    EXPECT_EQ(mo.VerticesBonesWeights(), nullptr);
    mo.SetVerticeBoneWeightCount(1);
    EXPECT_EQ(mo.VerticeBoneWeightCapacity(), 17);
    mo.SetVerticeBoneWeightCount(0);

    EXPECT_EQ(mo.FindOrAdd(3, {1, 0, 0}, {0, 1, 0}), 0);
    EXPECT_EQ(mo.FindOrAdd(4, {1, 0, 0}, {0, 1, 0}), 1);
    EXPECT_EQ(mo.FindOrAdd(3, {1, 0, 0}, {0, 1, 0}), 0);
    EXPECT_EQ(mo.FindOrAdd(3, {1, 0, 0}, {0, 0, 1}), 2);
    EXPECT_EQ(mo.VerticeBoneWeightCount(), 3);
    EXPECT_EQ(mo.Vertices()->Count(), 3);

    // Widening keeps every vertex's entries; a longer list compares only the entries a vertex has.
    mo.SetBonesPerVertex(3);
    EXPECT_EQ(mo.VerticesBonesWeights()[1][0].BoneID, 4);
    EXPECT_EQ(mo.VerticesBonesWeights()[1][0].Weight, 1.0f);
    EXPECT_EQ(mo.VerticesBonesWeights()[1][2].BoneID, 0);
    EXPECT_EQ(mo.FindOrAdd(TVertexBoneWeightDynArray{{4, 1}, {0, 0}, {0, 0}, {0, 0}}, {1, 0, 0}, {0, 1, 0}), 1);
    EXPECT_EQ(mo.BonesPerVertex(), 3);
    // With two or more bones per vertex the single-bone form goes through the list form.
    EXPECT_EQ(mo.FindOrAdd(4, {1, 0, 0}, {0, 1, 0}), 1);
    EXPECT_EQ(mo.FindOrAdd(TVertexBoneWeightDynArray{{5, 0.5f}, {6, 0.5f}, {7, 0}, {8, 0}}, {0, 0, 0}, {0, 0, 1}), 3);
    EXPECT_EQ(mo.BonesPerVertex(), 4);
    EXPECT_EQ(mo.VerticesBonesWeights()[3][3].BoneID, 8);
    EXPECT_EQ(mo.VerticesBonesWeights()[0][0].BoneID, 3);

    // Growing past the capacity moves the table and keeps the entries.
    for (int i = 0; i < 40; ++i)
        mo.AddWeightedBone(i, 0.25f);
    EXPECT_EQ(mo.VerticeBoneWeightCount(), 44);
    EXPECT_GE(mo.VerticeBoneWeightCapacity(), 44);
    EXPECT_EQ(mo.VerticesBonesWeights()[43][0].BoneID, 39);
    EXPECT_EQ(mo.VerticesBonesWeights()[3][1].BoneID, 6);

    mo.Clear();
    EXPECT_EQ(mo.VerticeBoneWeightCount(), 0);
    EXPECT_EQ(mo.BonesPerVertex(), 0);
    EXPECT_EQ(mo.VerticesBonesWeights(), nullptr);
    mo.AddWeightedBone(2, 1);
    EXPECT_EQ(mo.VerticesBonesWeights()[0][0].BoneID, 2);
}

// ---- Colliders and the base mesh ----

TEST(SkeletonColliders, AlignWithTheBoneAndTheOwnerMesh)
{
    TBend bend;
    bend.mesh->Position()->SetPoint(5, 0, 0);
    TSkeleton* skeleton = bend.mesh->Skeleton();
    skeleton->MorphTo(1);
    skeleton->RootBones()->PrepareGlobalMatrices();
    TSkeletonCollider* onBone = TSkeletonCollider::CreateOwned(skeleton->Colliders());
    onBone->SetBone(bend.b1);
    TMatrix local = kIdentity;
    local[3] = {0, 0, 1, 1};
    onBone->SetLocalMatrix(local);
    TSkeletonCollider* free = TSkeletonCollider::CreateOwned(skeleton->Colliders());
    free->SetLocalMatrix(local);
    TSkeletonCollider* manual = TSkeletonCollider::CreateOwned(skeleton->Colliders());
    manual->SetBone(bend.b1);
    manual->SetAutoUpdate(false);
    skeleton->Colliders()->AlignColliders();

    const TMatrix expected =
        MatrixMultiply(local, MatrixMultiply(bend.b1->GlobalMatrix(), bend.mesh->AbsoluteMatrix()));
    EXPECT_EQ(onBone->GlobalMatrix(), expected);
    // Bone 1 stands at (1, 0, 0) turned a quarter about Z; the mesh five along X.
    ExpectNear(AffineVectorMake(onBone->GlobalMatrix()[3]), {6, 0, 1}, 1e-6f);
    ExpectNear(AffineVectorMake(onBone->GlobalMatrix()[0]), {0, 1, 0}, 1e-6f);
    EXPECT_EQ(free->GlobalMatrix(), local);
    EXPECT_EQ(manual->GlobalMatrix(), kIdentity);

    // Without an owner mesh the bone alone.
    TBones s;
    TSkeletonCollider* alone = TSkeletonCollider::CreateOwned(s.skeleton.Colliders());
    TMatrix moved = kIdentity;
    moved[3] = {0, 3, 0, 1};
    s.b0->SetGlobalMatrix(moved);
    alone->SetBone(s.b0);
    alone->AlignCollider();
    EXPECT_EQ(alone->GlobalMatrix(), moved);
    EXPECT_THROW(s.skeleton.Colliders()->Items(1), EListError);
}

TMeshObjectList* lastNewList = nullptr;

TMeshObjectList* NewList()
{
    return lastNewList = new TMeshObjectList();
}

class TOwnListMesh : public TGLBaseMesh {
public:
    TOwnListMesh() : TGLBaseMesh(nullptr, NewList()) {}
};

TEST(BaseMesh, OwnsItsListAndSkeletonAndKeepsASubclassList)
{
    TGLBaseMesh mesh(nullptr);
    EXPECT_TRUE(mesh.ObjectStyle().Contains(osDoesTemperWithColorsOrFaceWinding));
    ASSERT_NE(mesh.MeshObjects(), nullptr);
    EXPECT_EQ(mesh.MeshObjects()->Owner(), &mesh);
    ASSERT_NE(mesh.Skeleton(), nullptr);
    EXPECT_EQ(mesh.Skeleton()->Owner(), &mesh);
    TOwnListMesh own;
    EXPECT_EQ(own.MeshObjects(), lastNewList);
    EXPECT_NE(own.Skeleton(), nullptr);
}

TEST(SkeletonBones, FarBoneIDsAreFoundWithoutATableAsLargeAsTheID)
{
    TGLFreeForm mesh(nullptr);
    TSkeletonBone* near = TSkeletonBone::CreateOwned(mesh.Skeleton()->RootBones());
    near->SetBoneID(1);
    TSkeletonBone* far = TSkeletonBone::CreateOwned(near);
    far->SetBoneID(2000000000);
    EXPECT_EQ(mesh.Skeleton()->BoneByID(2000000000), far);
    EXPECT_EQ(mesh.Skeleton()->BoneByID(1), near);
    EXPECT_EQ(mesh.Skeleton()->BoneByID(5), nullptr);
    EXPECT_THROW(mesh.Skeleton()->BoneByID(2000000001), EListError);
    // A skinned vertex of the far bone takes that bone's space.
    far->SetGlobalMatrix(TMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}});
    TGLFreeForm source(nullptr);
    auto* skinned = new TSkeletonMeshObject();
    source.MeshObjects()->Add(skinned);
    skinned->Vertices()->Add(TAffineVector{6, 0, 0});
    skinned->SetBonesPerVertex(1);
    skinned->AddWeightedBone(2000000000, 1);
    // Read into the mesh, the skinned object prepares its bone-space copy against the mesh's skeleton.
    TStringStream stream("");
    source.MeshObjects()->SaveToStream(&stream);
    stream.SetPosition(0);
    mesh.MeshObjects()->LoadFromStream(&stream);
    auto* read = dynamic_cast<TSkeletonMeshObject*>(mesh.MeshObjects()->Items(0));
    ASSERT_NE(read, nullptr);
    EXPECT_FLOAT_EQ((*read->BoneMatrixInvertedMesh(0)->Vertices())[0][0], 1);
}

} // namespace
} // namespace vx
