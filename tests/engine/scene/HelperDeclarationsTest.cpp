// The members that scripts reach on the helper objects and the off-screen viewers exist with the forms scripts call:
// this source takes the address of each (one overload at a time), so that it stops compiling when one goes missing
// or changes its form.
#include "engine/scene/GLStage.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace vx {
namespace {

// The values are ignored; the call exists so that each member has to be named. A plain &T::Member
// is accepted here while the name has a single overload, since the compiler cannot deduce a type
// from an overloaded one.
template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

TEST(HelperDeclarations, HelperObjectMembers)
{
    using I = TGLImmaterialSceneObject;
    using C = TGLCameraInvariantObject;
    using D = TGLDirectOpenGL;
    using R = TGLRenderPoint;
    using P = TGLProxyObject;
    static_assert(std::is_base_of_v<TGLCustomSceneObject, I>);
    static_assert(std::is_base_of_v<I, C> && std::is_base_of_v<I, D> && std::is_base_of_v<I, R>);
    // The proxy descends from the base scene object directly. A change that put it under the
    // custom scene object would stop the build here.
    static_assert(std::is_base_of_v<TGLBaseSceneObject, P> && !std::is_base_of_v<TGLCustomSceneObject, P>);
    static_assert(std::is_constructible_v<C, TComponent*> && std::is_constructible_v<D, TComponent*> &&
                  std::is_constructible_v<R, TComponent*> && std::is_constructible_v<P, TComponent*>);
    static_assert(std::has_virtual_destructor_v<R> && std::has_virtual_destructor_v<P>);
    // Methods and the data member OnRender can stand in one list, because each argument has its
    // own type. The total of 28 (1 + 5 + 8 + 4 + 10 by class) has to be changed along with the
    // list.
    const size_t members =
        CountMembers(&I::DoRender, &C::Assign, &C::DoRender, &C::CamInvarianceMode, &C::SetCamInvarianceMode,
                     &C::OnVisibilityDetermination, &D::AxisAlignedDimensionsUnscaled, &D::Assign, &D::BuildList,
                     &D::UseBuildList, &D::SetUseBuildList, &D::Blend, &D::SetBlend, &D::OnRender, &R::BuildList,
                     &R::Clear, &R::RegisterCallBack, &R::UnRegisterCallBack, &P::AxisAlignedDimensionsUnscaled,
                     &P::BarycenterAbsolutePosition, &P::GenerateSilhouette, &P::RayCastIntersect, &P::Assign,
                     &P::DoRender, &P::MasterObject, &P::SetMasterObject, &P::ProxyOptions, &P::SetProxyOptions);
    EXPECT_EQ(members, 28u);
}

TEST(HelperDeclarations, ViewerMembers)
{
    using N = TGLNonVisualViewer;
    using M = TGLMemoryViewer;
    static_assert(std::is_abstract_v<N>);
    static_assert(std::is_base_of_v<TComponent, N> && std::is_base_of_v<N, M>);
    static_assert(std::is_constructible_v<M, TComponent*>);
    // The casts pick one overload each of the two copying methods, so a changed parameter list
    // fails to compile. Four casts, thirteen further members of N and four of M make 21.
    const size_t members = CountMembers(
        static_cast<void (N::*)(TGLTexture*)>(&N::CopyToTexture),
        static_cast<void (N::*)(TGLTexture*, int, int, int, int, int, int)>(&N::CopyToTexture),
        static_cast<void (N::*)(TGLTexture*, int)>(&N::CopyToTextureMRT),
        static_cast<void (N::*)(TGLTexture*, int, int, int, int, int, int, int)>(&N::CopyToTextureMRT),
        &N::Notification, &N::Render, &N::RenderCubeMapTextures, &N::BufferChanged, &N::BufferStructureChanged,
        &N::Buffer, &N::SetBuffer, &N::Camera, &N::SetCamera, &N::Width, &N::SetWidth, &N::Height, &N::SetHeight,
        &M::InstantiateRenderingContext, &M::Render, &M::BufferCount, &M::SetBufferCount);
    EXPECT_EQ(members, 21u);
}

TEST(HelperDeclarations, TypesCarryTheirValueNames)
{
    struct Case {
        const TTypeInfo* type;
        std::vector<std::string> names;
    } cases[] = {
        {TypeInfoFor<TGLProxyObjectOption>(), {"pooEffects", "pooObjects", "pooTransformation"}},
        {TypeInfoFor<TGLCameraInvarianceMode>(), {"cimNone", "cimPosition", "cimOrientation"}},
    };
    // The place in the list is the ordinal asked for, so a reordered enumeration fails as well as
    // a renamed value: 0 must give "pooEffects" and 2 "pooTransformation".
    for (const Case& c : cases)
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(GetEnumName(c.type, int(i)), c.names[i]);
    // Names come in ordinal order, separated by a comma without a space; the last argument asks
    // for the square brackets.
    EXPECT_EQ(
        SetToString(TypeInfoFor<TGLProxyObjectOptions>(), TGLProxyObjectOptions{pooEffects, pooObjects}.Bits(), true),
        "[pooEffects,pooObjects]");
}

} // namespace
} // namespace vx
