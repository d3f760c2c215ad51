// The members that scripts reach on the mesh model exist with the forms scripts call: this source takes the address
// of each (one overload at a time where a name has several), so that it stops compiling when one goes missing or
// changes its form.
#include "engine/objects/GLVectorFileObjects.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

namespace vx {
namespace {

// Calls none of the members: the pointers are passed only so that the compiler has to resolve each
// name. An overloaded name without a cast has no single type to deduce and does not compile, so
// adding an overload to a listed member calls for a cast here. Static functions and member
// functions can be mixed, since the pack accepts any type.
template <class... M> size_t CountMembers(M...)
{
    // Counts the deduced types, so the values of the arguments do not matter. The number expected
    // by each caller has to be changed together with its list.
    return sizeof...(M);
}

// Naming a member through a derived class also finds one inherited from its base. An entry such as
// &M::Clear therefore proves that the call is possible on that class, not that the class declares
// the member itself.
TEST(Declarations, MeshObjectMembers)
{
    using B = TBaseMeshObject;
    using M = TMeshObject;
    using L = TMeshObjectList;
    // Evaluated while compiling: both classes must keep a constructor that can be called without
    // arguments, next to CreateOwned.
    static_assert(std::is_default_constructible_v<B> && std::is_default_constructible_v<M>);
    EXPECT_EQ(CountMembers(&B::ExtractTriangles, &B::Assign, &B::BuildNormals, &B::Clear, &B::ReadFromFiler,
                           &B::Translate, &B::WriteToFiler, &B::Name, &B::SetName, &B::Visible, &B::SetVisible,
                           &B::Vertices, &B::SetVertices, &B::Normals, &B::SetNormals),
              15u);
    // GetTriangleData and SetTriangleData come in two overloads each, one per list type, and each
    // overload counts as one of the 41. The casts spell out the whole signature: the getters fill
    // plain references and the setters take const ones, so losing a const is enough to stop the
    // build.
    EXPECT_EQ(
        CountMembers(&M::CreateOwned, &M::ExtractTriangles, &M::PointInObject, &M::TriangleCount, &M::Assign,
                     &M::BuildTangentSpace, &M::Clear, &M::DropMaterialLibraryCache, &M::GetExtents,
                     static_cast<void (M::*)(int, TVectorList*, TVector&, TVector&, TVector&)>(&M::GetTriangleData),
                     static_cast<void (M::*)(int, TAffineVectorList*, TAffineVector&, TAffineVector&, TAffineVector&)>(
                         &M::GetTriangleData),
                     &M::Prepare, &M::PrepareMaterialLibraryCache, &M::ReadFromFiler,
                     static_cast<void (M::*)(int, TVectorList*, const TVector&, const TVector&, const TVector&)>(
                         &M::SetTriangleData),
                     static_cast<void (M::*)(int, TAffineVectorList*, const TAffineVector&, const TAffineVector&,
                                             const TAffineVector&)>(&M::SetTriangleData),
                     &M::WriteToFiler, &M::Owner, &M::Mode, &M::SetMode, &M::TexCoords, &M::SetTexCoords,
                     &M::LightMapTexCoords, &M::SetLightMapTexCoords, &M::Colors, &M::SetColors, &M::FaceGroups,
                     &M::RenderingOptions, &M::SetRenderingOptions, &M::UseVBO, &M::SetUseVBO, &M::TexCoordsEx,
                     &M::SetTexCoordsEx, &M::Binormals, &M::SetBinormals, &M::Tangents, &M::SetTangents,
                     &M::BinormalsTexCoordIndex, &M::SetBinormalsTexCoordIndex, &M::TangentsTexCoordIndex,
                     &M::SetTangentsTexCoordIndex),
        41u);
    // The morphing members of this same list are checked with the skeleton and morph classes
    // further down.
    EXPECT_EQ(CountMembers(&L::CreateOwned, &L::ExtractTriangles, &L::FindMeshByName, &L::TriangleCount,
                           &L::BuildTangentSpace, &L::Clear, &L::DropMaterialLibraryCache, &L::GetExtents, &L::Prepare,
                           &L::PrepareMaterialLibraryCache, &L::ReadFromFiler, &L::Translate, &L::UseVBO, &L::SetUseVBO,
                           &L::Owner, &L::Items),
              16u);
}

TEST(Declarations, FaceGroupMembers)
{
    using F = TFaceGroup;
    using V = TFGVertexIndexList;
    using N = TFGVertexNormalTexIndexList;
    using T = TFGIndexTexCoordList;
    using G = TFaceGroups;
    // No object of this class can be made, yet the addresses of its members can be taken, because
    // a pointer to member needs no instance.
    static_assert(std::is_abstract_v<F>);
    // MaterialCache is listed without a setter, while the owner, the material name and the light
    // map index are listed as pairs.
    EXPECT_EQ(CountMembers(&F::TriangleCount, &F::AddToTriangles, &F::DropMaterialLibraryCache, &F::Prepare,
                           &F::PrepareMaterialLibraryCache, &F::ReadFromFiler, &F::Reverse, &F::WriteToFiler, &F::Owner,
                           &F::SetOwner, &F::MaterialName, &F::SetMaterialName, &F::MaterialCache, &F::LightMapIndex,
                           &F::SetLightMapIndex),
              15u);
    // Mode and VertexIndices are checked as getter and setter pairs. Both have to keep a single
    // form, since they are named here without a cast.
    EXPECT_EQ(CountMembers(&V::CreateOwned, &V::GetNormal, &V::TriangleCount, &V::Add, &V::AddToTriangles,
                           &V::ConvertToList, &V::GetExtents, &V::ReadFromFiler, &V::Reverse, &V::WriteToFiler,
                           &V::Mode, &V::SetMode, &V::VertexIndices, &V::SetVertexIndices),
              14u);
    // The vertex index members are not repeated in this list, which covers the normal and texture
    // coordinate indices and the functions that work with them.
    EXPECT_EQ(CountMembers(&N::CreateOwned, &N::Add, &N::AddToTriangles, &N::ReadFromFiler, &N::WriteToFiler,
                           &N::NormalIndices, &N::SetNormalIndices, &N::TexCoordIndices, &N::SetTexCoordIndices),
              9u);
    // Add has two forms, taking the texture coordinates as a vector or as two floats after the
    // index. Each needs its own cast, and together they account for two of the eight.
    EXPECT_EQ(CountMembers(&T::CreateOwned, static_cast<void (T::*)(int, const TAffineVector&)>(&T::Add),
                           static_cast<void (T::*)(int, float, float)>(&T::Add), &T::AddToTriangles, &T::ReadFromFiler,
                           &T::WriteToFiler, &T::TexCoords, &T::SetTexCoords),
              8u);
    EXPECT_EQ(CountMembers(&G::CreateOwned, &G::AddToTriangles, &G::Clear, &G::DropMaterialLibraryCache,
                           &G::PrepareMaterialLibraryCache, &G::ReadFromFiler, &G::Owner, &G::Items),
              8u);
}

TEST(Declarations, MorphAndSkeletonMembers)
{
    using MT = TMeshMorphTarget;
    using ML = TMeshMorphTargetList;
    using MM = TMorphableMeshObject;
    using F = TSkeletonFrame;
    using FL = TSkeletonFrameList;
    using BL = TSkeletonBoneList;
    using RB = TSkeletonRootBoneList;
    using B = TSkeletonBone;
    using C = TSkeletonCollider;
    using CL = TSkeletonColliderList;
    using S = TSkeleton;
    using SM = TSkeletonMeshObject;
    using L = TMeshObjectList;
    // The root list must be a class that can be created, while the general bone list must stay
    // abstract. A pure virtual function added to the root list or to the bone class would fail
    // here first.
    static_assert(std::is_abstract_v<BL> && !std::is_abstract_v<RB> && !std::is_abstract_v<B>);
    EXPECT_EQ(CountMembers(&L::MorphTargetCount, &L::MorphTo, &L::Lerp), 3u);
    EXPECT_EQ(CountMembers(&MT::CreateOwned, &MT::ReadFromFiler, &MT::WriteToFiler, &MT::Owner), 4u);
    EXPECT_EQ(CountMembers(&ML::CreateOwned, &ML::Clear, &ML::ReadFromFiler, &ML::Translate, &ML::Owner, &ML::Items),
              6u);
    EXPECT_EQ(CountMembers(&MM::Clear, &MM::Lerp, &MM::MorphTo, &MM::ReadFromFiler, &MM::Translate, &MM::WriteToFiler,
                           &MM::MorphTargets),
              7u);
    // Rotation and quaternion are both reachable, with a conversion in each direction, and
    // TransformMode is listed with its setter.
    EXPECT_EQ(CountMembers(&F::CreateOwned, &F::LocalMatrixList, &F::ConvertQuaternionsToRotations,
                           &F::ConvertRotationsToQuaternions, &F::FlushLocalMatrixList, &F::ReadFromFiler,
                           &F::WriteToFiler, &F::Owner, &F::Name, &F::SetName, &F::Position, &F::SetPosition,
                           &F::Rotation, &F::SetRotation, &F::Quaternion, &F::SetQuaternion, &F::TransformMode,
                           &F::SetTransformMode),
              18u);
    EXPECT_EQ(CountMembers(&FL::CreateOwned, &FL::Clear, &FL::ConvertQuaternionsToRotations,
                           &FL::ConvertRotationsToQuaternions, &FL::ReadFromFiler, &FL::Owner, &FL::Items),
              7u);
    // Two classes share this count: ten members of the general list and five of the root list.
    // BuildList, ReadFromFiler and WriteToFiler are named through both, so each of them counts
    // twice.
    EXPECT_EQ(CountMembers(&BL::CreateOwned, &BL::BoneByID, &BL::BoneByName, &BL::BoneCount, &BL::BuildList,
                           &BL::PrepareGlobalMatrices, &BL::ReadFromFiler, &BL::WriteToFiler, &BL::Skeleton, &BL::Items,
                           &RB::BuildList, &RB::ReadFromFiler, &RB::WriteToFiler, &RB::GlobalMatrix,
                           &RB::SetGlobalMatrix),
              15u);
    // SetGlobalMatrix and SetGlobalMatrixForRagDoll are separate names, not overloads, so neither
    // needs a cast.
    EXPECT_EQ(CountMembers(&B::CreateOwned, &B::BoneByID, &B::BoneByName, &B::BuildList, &B::Clean,
                           &B::PrepareGlobalMatrices, &B::ReadFromFiler, &B::SetGlobalMatrix,
                           &B::SetGlobalMatrixForRagDoll, &B::WriteToFiler, &B::Owner, &B::Name, &B::SetName,
                           &B::BoneID, &B::SetBoneID, &B::Color, &B::SetColor, &B::Items, &B::GlobalMatrix),
              19u);
    // Twelve members of the collider and six of its list. The collider's GlobalMatrix is listed
    // for reading only, whereas LocalMatrix has a setter.
    EXPECT_EQ(CountMembers(&C::CreateOwned, &C::AlignCollider, &C::ReadFromFiler, &C::WriteToFiler, &C::Owner, &C::Bone,
                           &C::SetBone, &C::LocalMatrix, &C::SetLocalMatrix, &C::GlobalMatrix, &C::AutoUpdate,
                           &C::SetAutoUpdate, &CL::CreateOwned, &CL::AlignColliders, &CL::Clear, &CL::ReadFromFiler,
                           &CL::Owner, &CL::Items),
              18u);
    // MorphTo accepts either an int or a frame pointer, and both forms count towards the 29. The
    // casts also require both to return void.
    EXPECT_EQ(CountMembers(&S::CreateOwned, &S::BoneByID, &S::BoneByName, &S::BoneCount, &S::BlendedLerps, &S::Clear,
                           &S::FlushBoneByIDCache, &S::Lerp, &S::MakeSkeletalRotationDelta,
                           &S::MakeSkeletalTranslationStatic, &S::MorphMesh, static_cast<void (S::*)(int)>(&S::MorphTo),
                           static_cast<void (S::*)(TSkeletonFrame*)>(&S::MorphTo), &S::ReadFromFiler, &S::StartRagdoll,
                           &S::StopRagdoll, &S::Synchronize, &S::WriteToFiler, &S::Owner, &S::RootBones,
                           &S::SetRootBones, &S::Frames, &S::SetFrames, &S::CurrentFrame, &S::SetCurrentFrame,
                           &S::Colliders, &S::SetColliders, &S::MorphInvisibleParts, &S::SetMorphInvisibleParts),
              29u);
    // FindOrAdd takes either one int or a whole array of bone weights, followed by the same two
    // vectors, and returns an int in both forms.
    EXPECT_EQ(
        CountMembers(
            static_cast<int (SM::*)(int, const TAffineVector&, const TAffineVector&)>(&SM::FindOrAdd),
            static_cast<int (SM::*)(const TVertexBoneWeightDynArray&, const TAffineVector&, const TAffineVector&)>(
                &SM::FindOrAdd),
            &SM::AddWeightedBone, &SM::AddWeightedBones, &SM::ApplyCurrentSkeletonFrame, &SM::Clear,
            &SM::PrepareBoneMatrixInvertedMeshes, &SM::ReadFromFiler, &SM::WriteToFiler, &SM::VerticesBonesWeights,
            &SM::VerticeBoneWeightCount, &SM::SetVerticeBoneWeightCount, &SM::VerticeBoneWeightCapacity,
            &SM::SetVerticeBoneWeightCapacity, &SM::BonesPerVertex, &SM::SetBonesPerVertex),
        16u);
    EXPECT_EQ(CountMembers(&TGLBaseMesh::MeshObjects, &TGLBaseMesh::Skeleton), 2u);

    // The records and the weight table's types.
    TBlendedLerpInfo info{1, 2, 0.5f, 1, nullptr, nullptr, nullptr};
    // The second initialiser has to arrive in frameIndex2, so changing the order of the leading
    // fields shows up here even if everything still compiles.
    EXPECT_EQ(info.frameIndex2, 2);
    // A four byte bone number followed by the weight fills the eight bytes without padding, so
    // consecutive entries lie 8 bytes apart.
    static_assert(sizeof(TVertexBoneWeight) == 8 && offsetof(TVertexBoneWeight, Weight) == 4);
    static_assert(std::is_same_v<decltype(TVertexBoneWeight::BoneID), int32_t>);
    // Only the type is inspected and no array of this size is created: 134217728 entries of 8
    // bytes would take 1073741824 bytes, or 2 to the power of 30.
    static_assert(std::extent_v<TVertexBoneWeightArray> == 134217728u);
    static_assert(std::extent_v<TVerticesBoneWeights> == 268435456u);
    // The outer table is reached through a pointer to its first element, not a pointer to the
    // array type, so indexing it moves on by one inner array pointer.
    static_assert(std::is_same_v<PVerticesBoneWeights, PVertexBoneWeightArray*>);
    // The growable array holds the same record as the fixed array type, so the layout checked
    // above holds for its elements too.
    static_assert(std::is_same_v<TVertexBoneWeightDynArray::value_type, TVertexBoneWeight>);
    // Looks the name up by ordinal through the run-time type information, so both a renamed value
    // and a changed order are noticed.
    EXPECT_EQ(GetEnumName(TypeInfoFor<TSkeletonFrameTransform>(), 1), "sftQuaternion");
}

// Reads the two globals as they stand at that moment. A test in the same program that changes
// either of them must put it back, or the result depends on the order of the tests.
TEST(Declarations, GlobalsStartTrue)
{
    EXPECT_TRUE(vGLVectorFileObjectsAllocateMaterials);
    EXPECT_TRUE(vGLVectorFileObjectsEnableVBOByDefault);
}

} // namespace
} // namespace vx
