// The members that scripts reach on the mesh model exist with the forms scripts call: this source takes the address
// of each (one overload at a time where a name has several), so that it stops compiling when one goes missing or
// changes its form.
#include "engine/objects/GLVectorFileObjects.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

TEST(Declarations, MeshObjectMembers)
{
    using B = TBaseMeshObject;
    using M = TMeshObject;
    using L = TMeshObjectList;
    static_assert(std::is_default_constructible_v<B> && std::is_default_constructible_v<M>);
    EXPECT_EQ(CountMembers(&B::ExtractTriangles, &B::Assign, &B::BuildNormals, &B::Clear, &B::ReadFromFiler,
                           &B::Translate, &B::WriteToFiler, &B::Name, &B::SetName, &B::Visible, &B::SetVisible,
                           &B::Vertices, &B::SetVertices, &B::Normals, &B::SetNormals),
              15u);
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
    static_assert(std::is_abstract_v<F>);
    EXPECT_EQ(CountMembers(&F::TriangleCount, &F::AddToTriangles, &F::DropMaterialLibraryCache, &F::Prepare,
                           &F::PrepareMaterialLibraryCache, &F::ReadFromFiler, &F::Reverse, &F::WriteToFiler, &F::Owner,
                           &F::SetOwner, &F::MaterialName, &F::SetMaterialName, &F::MaterialCache, &F::LightMapIndex,
                           &F::SetLightMapIndex),
              15u);
    EXPECT_EQ(CountMembers(&V::CreateOwned, &V::GetNormal, &V::TriangleCount, &V::Add, &V::AddToTriangles,
                           &V::ConvertToList, &V::GetExtents, &V::ReadFromFiler, &V::Reverse, &V::WriteToFiler,
                           &V::Mode, &V::SetMode, &V::VertexIndices, &V::SetVertexIndices),
              14u);
    EXPECT_EQ(CountMembers(&N::CreateOwned, &N::Add, &N::AddToTriangles, &N::ReadFromFiler, &N::WriteToFiler,
                           &N::NormalIndices, &N::SetNormalIndices, &N::TexCoordIndices, &N::SetTexCoordIndices),
              9u);
    EXPECT_EQ(CountMembers(&T::CreateOwned, static_cast<void (T::*)(int, const TAffineVector&)>(&T::Add),
                           static_cast<void (T::*)(int, float, float)>(&T::Add), &T::AddToTriangles, &T::ReadFromFiler,
                           &T::WriteToFiler, &T::TexCoords, &T::SetTexCoords),
              8u);
    EXPECT_EQ(CountMembers(&G::CreateOwned, &G::AddToTriangles, &G::Clear, &G::DropMaterialLibraryCache,
                           &G::PrepareMaterialLibraryCache, &G::ReadFromFiler, &G::Owner, &G::Items),
              8u);
}

TEST(Declarations, GlobalsStartTrue)
{
    EXPECT_TRUE(vGLVectorFileObjectsAllocateMaterials);
    EXPECT_TRUE(vGLVectorFileObjectsEnableVBOByDefault);
}

} // namespace
} // namespace vx
