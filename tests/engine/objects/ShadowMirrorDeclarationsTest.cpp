// The members that scripts reach on the shadow plane and the mirror exist with the forms scripts call: this source
// takes the address of each, so that it stops compiling when one goes missing or changes its form; the enumerations
// carry their names in order.
#include "engine/objects/GLMirror.h"
#include "engine/objects/GLShadowPlane.h"
#include "rtl/TypInfo.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

template <class C>
constexpr bool OwnDoRender = std::is_same_v<decltype(&C::DoRender), void (C::*)(TRenderContextInfo&, bool, bool)>;

TEST(ShadowMirrorDeclarations, ShadowPlane)
{
    using P = TGLShadowPlane;
    static_assert(std::is_constructible_v<P, TComponent*> && std::has_virtual_destructor_v<P>);
    static_assert(OwnDoRender<P> && std::is_same_v<decltype(&P::Assign), void (P::*)(TPersistent*)>);
    static_assert(std::is_same_v<TShadowPlaneOptions, TSet<TShadowPlaneOption>>);
    const char* names[] = {"spoUseStencil", "spoScissor", "spoTransparent", "spoIgnoreZ"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(GetEnumName(TypeInfoFor<TShadowPlaneOption>(), i), names[i]);
}

TEST(ShadowMirrorDeclarations, Mirror)
{
    using M = TGLMirror;
    static_assert(std::is_constructible_v<M, TComponent*>);
    static_assert(OwnDoRender<M> && std::is_same_v<decltype(&M::Assign), void (M::*)(TPersistent*)>);
    static_assert(std::is_same_v<decltype(&M::BuildList), void (M::*)(TRenderContextInfo&)>);
    static_assert(std::is_same_v<decltype(&M::AxisAlignedDimensionsUnscaled), TVector (M::*)()>);
    static_assert(std::is_same_v<TMirrorOptions, TSet<TMirrorOption>>);
    const char* options[] = {"moUseStencil", "moOpaque", "moMirrorPlaneClip", "moClearZBuffer"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(GetEnumName(TypeInfoFor<TMirrorOption>(), i), options[i]);
    EXPECT_EQ(GetEnumName(TypeInfoFor<TMirrorShapes>(), msRect), "msRect");
    EXPECT_EQ(GetEnumName(TypeInfoFor<TMirrorShapes>(), msDisk), "msDisk");
}

} // namespace
} // namespace vx
