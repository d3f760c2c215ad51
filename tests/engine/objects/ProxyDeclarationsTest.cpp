// The members that scripts reach on the proxies, multi-proxies and imposters exist with the forms scripts call: this
// source takes the address of each (one overload at a time where a name has several), so that it stops compiling
// when one goes missing or changes its form.
#include "engine/objects/GLImposter.h"
#include "engine/objects/GLMaterialMultiProxy.h"
#include "engine/objects/GLMultiProxy.h"
#include "engine/objects/GLProxyObjects.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

// Turns the shape of the classes' public members into compile-time checks, with very little left
// to run. Where the exact form matters, a member pointer's type is compared in a static_assert;
// where presence is enough, the addresses are handed to this function. It ignores the values and
// returns the length of its argument list, so the expected number follows from the call itself and
// must be raised when a member is added to a list. Only the enum names are looked up at run time.
template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

// The address of an inherited member has the type of the class that declares it. The comparison
// therefore holds only when C declares DoRender itself; falling back to a base class's version
// makes it false.
template <class C>
constexpr bool OwnDoRender = std::is_same_v<decltype(&C::DoRender), void (C::*)(TRenderContextInfo&, bool, bool)>;
// Same test of ownership for the ray cast. Default arguments are not part of a member pointer's
// type, so calls that leave out the two PVector results are not covered here.
template <class C>
constexpr bool OwnRayCast =
    std::is_same_v<decltype(&C::RayCastIntersect), bool (C::*)(const TVector&, const TVector&, PVector, PVector)>;

TEST(ProxyDeclarations, ProxyObjects)
{
    static_assert(std::is_base_of_v<Exception, EGLProxyException> && std::is_base_of_v<TObject, TBoneMatrixObj>);
    // The pointer is the owner a component is created with. The trait also fails if a class
    // becomes abstract, for instance through a new pure virtual in a base.
    static_assert(
        std::is_constructible_v<TGLColorProxy, TComponent*> && std::is_constructible_v<TGLMaterialProxy, TComponent*> &&
        std::is_constructible_v<TGLFreeFormProxy, TComponent*> && std::is_constructible_v<TGLActorProxy, TComponent*>);
    // The free-form proxy is not listed, so nothing is stated here about which class its DoRender
    // comes from.
    static_assert(OwnDoRender<TGLColorProxy> && OwnDoRender<TGLMaterialProxy> && OwnDoRender<TGLActorProxy>);
    static_assert(OwnRayCast<TGLActorProxy>);
    using M = TGLMaterialProxy;
    using F = TGLFreeFormProxy;
    using A = TGLActorProxy;
    // Without a cast, each name must have a single overload, or the template arguments cannot be
    // deduced. Members inherited from a base pass here too, unlike in the OwnDoRender and
    // OwnRayCast checks.
    EXPECT_EQ(CountMembers(&M::Notification, &M::MasterLibMaterial, &M::SetMasterLibMaterial), 3u);
    static_assert(std::is_same_v<decltype(&F::OctreeRayCastIntersect),
                                 bool (F::*)(const TVector&, const TVector&, PVector, PVector)>);
    static_assert(std::is_same_v<decltype(&F::OctreeSphereSweepIntersect),
                                 bool (F::*)(const TVector&, const TVector&, float, float, float, PVector, PVector)>);
    static_assert(std::is_same_v<decltype(&A::RayCastIntersectEx),
                                 bool (A::*)(TGLActor*, const TVector&, const TVector&, PVector, PVector)>);
    // BoneMatrix is found by bone ID or by name, so a cast picks each overload in turn; both must
    // be const.
    EXPECT_EQ(CountMembers(static_cast<TMatrix (A::*)(int) const>(&A::BoneMatrix),
                           static_cast<TMatrix (A::*)(const std::string&) const>(&A::BoneMatrix), &A::BoneMatricesClear,
                           &A::DoProgress, &A::Notification, &A::CurrentFrame, &A::StartFrame, &A::EndFrame,
                           &A::CurrentFrameDelta, &A::CurrentTime),
              10u);
    // Fixes the return by const reference, which the count above would not notice changing.
    static_assert(std::is_same_v<decltype(&A::CurrentTime), const TProgressTimes& (A::*)() const>);
}

TEST(ProxyDeclarations, MultiProxies)
{
    using MM = TGLMultiProxyMaster;
    using MS = TGLMultiProxyMasters;
    using P = TGLMultiProxy;
    static_assert(std::is_constructible_v<MM, TCollection*> && std::is_constructible_v<MS, TPersistent*> &&
                  std::is_constructible_v<P, TComponent*>);
    static_assert(OwnDoRender<P> && OwnRayCast<P>);
    // Three from the master, five from the collection and three from the proxy make 11.
    EXPECT_EQ(CountMembers(&MM::OwnerObject, &MM::Assign, &MM::NotifyChange, &MS::EndUpdate, &MS::Notification,
                           &MS::NotifyChange, &MS::Items, &MS::SetItems, &P::AxisAlignedDimensionsUnscaled,
                           &P::GenerateSilhouette, &P::Assign),
              11u);
    // The cast does the checking: it compiles only if an Add of precisely this form can be chosen
    // from the overloads.
    static_assert(std::is_same_v<decltype(static_cast<MM* (MS::*)(TGLBaseSceneObject*, float, float)>(&MS::Add)),
                                 MM* (MS::*)(TGLBaseSceneObject*, float, float)>);
    static_assert(std::is_same_v<decltype(static_cast<MM* (MS::*)()>(&MS::Add)), MM* (MS::*)()>);

    using XM = TGLMaterialMultiProxyMaster;
    using XS = TGLMaterialMultiProxyMasters;
    using X = TGLMaterialMultiProxy;
    static_assert(std::is_constructible_v<XM, TCollection*> && std::is_constructible_v<XS, TPersistent*> &&
                  std::is_constructible_v<X, TComponent*>);
    static_assert(std::is_base_of_v<TGLInterfacedCollectionItem, XM> &&
                  std::is_base_of_v<IGLMaterialLibraryHolder, XM>);
    static_assert(OwnDoRender<X> && OwnRayCast<X>);
    // Five from the master, five from the collection and three from the proxy make 13.
    EXPECT_EQ(CountMembers(&XM::OwnerObject, &XM::Assign, &XM::NotifyChange, &XM::MasterLibMaterial,
                           &XM::SetMasterLibMaterial, &XS::EndUpdate, &XS::NotifyChange, &XS::MasterRemoved, &XS::Items,
                           &XS::SetItems, &X::AxisAlignedDimensionsUnscaled, &X::GenerateSilhouette, &X::Assign),
              13u);
    // The form with a material stands beside the two that the plain multi-proxy also has.
    EXPECT_EQ(CountMembers(static_cast<XM* (XS::*)(TGLBaseSceneObject*, TGLLibMaterial*, float, float)>(&XS::Add),
                           static_cast<XM* (XS::*)(TGLBaseSceneObject*, float, float)>(&XS::Add),
                           static_cast<XM* (XS::*)()>(&XS::Add)),
              3u);
}

TEST(ProxyDeclarations, Imposters)
{
    // These names are run-time data, so the compiler would not notice a missing or misspelt one.
    EXPECT_EQ(GetEnumName(TypeInfoFor<TImposterOption>(), impoPerspectiveCorrection), "impoPerspectiveCorrection");
    EXPECT_EQ(GetEnumName(TypeInfoFor<TImposterReference>(), irBottom), "irBottom");
    EXPECT_EQ(GetEnumName(TypeInfoFor<TSIBLigthing>(), siblLocalLighting), "siblLocalLighting");
    static_assert(std::is_same_v<TImposterOptions, TSet<TImposterOption>>);
    using I = TImposter;
    // An imposter is created with its builder, not with an owning component.
    static_assert(std::is_constructible_v<I, TGLImposterBuilder*> && std::is_base_of_v<I, TStaticImposter>);
    static_assert(
        std::is_same_v<decltype(&I::Render), void (I::*)(TRenderContextInfo&, const TVector&, const TVector&, float)>);
    // Naming TStaticImposter in the pointer type requires its own override; an inherited Render
    // would have the type of TImposter's member.
    static_assert(
        std::is_same_v<decltype(&TStaticImposter::Render),
                       void (TStaticImposter::*)(TRenderContextInfo&, const TVector&, const TVector&, float)>);
    EXPECT_EQ(CountMembers(&I::BeginRender, &I::EndRender, &I::RenderOnce, &I::AspectRatio, &I::SetAspectRatio,
                           &I::Builder, &I::Texture, &I::ImpostoredObject, &I::SetImpostoredObject, &I::Modulated,
                           &I::SetModulated),
              11u);
    using B = TGLImposterBuilder;
    static_assert(std::is_constructible_v<B, TComponent*>);
    EXPECT_EQ(CountMembers(&B::ImposterFor, &B::Notification, &B::NotifyChange, &B::RequestImposterFor,
                           &B::UnRequestImposterFor),
              5u);
    using C = TGLStaticImposterBuilderCorona;
    using CS = TGLStaticImposterBuilderCoronas;
    static_assert(std::is_constructible_v<C, TCollection*> && std::is_constructible_v<CS, TPersistent*>);
    EXPECT_EQ(CountMembers(&C::Assign, &CS::SampleCount, &CS::EndUpdate, &CS::NotifyChange, &CS::Items, &CS::SetItems,
                           static_cast<C* (CS::*)(float, int)>(&CS::Add), static_cast<C* (CS::*)()>(&CS::Add)),
              8u);
    // Naming a data member inside decltype yields its declared type without needing an object.
    static_assert(std::is_same_v<decltype(TCoronaTangentLookup::minTan), float> &&
                  std::is_same_v<decltype(TCoronaTangentLookup::maxTan), float> &&
                  std::is_same_v<decltype(TCoronaTangentLookup::corona), C*>);
    using S = TGLStaticImposterBuilder;
    static_assert(std::is_constructible_v<S, TComponent*> &&
                  std::is_constructible_v<TGLDynamicImposterBuilder, TComponent*>);
    static_assert(std::is_same_v<decltype(&S::Render), void (S::*)(TRenderContextInfo&, TGLBaseSceneObject*, I*)>);
    static_assert(std::is_same_v<decltype(&S::TextureSize), const TGLPoint& (S::*)() const> &&
                  std::is_same_v<decltype(&S::SamplesPerAxis), const TGLPoint& (S::*)() const>);
    // Only presence is asked for here; the return type may change without stopping the build.
    EXPECT_EQ(CountMembers(&S::TextureFillRatio), 1u);
    static_assert(std::is_constructible_v<TGLImposter, TComponent*> && OwnDoRender<TGLImposter>);
    EXPECT_EQ(CountMembers(&TGLImposter::Notification), 1u);
    // The event types name the imposter and the bitmap the handler supplies.
    static_assert(
        std::is_same_v<TLoadingImposterEvent::TSignature, TGLBitmap32*(TObject*, TGLBaseSceneObject*, TImposter*)>);
    // Differs from the loading event in its result alone: that handler hands back a bitmap, this
    // one returns nothing.
    static_assert(std::is_same_v<TImposterLoadedEvent::TSignature, void(TObject*, TGLBaseSceneObject*, TImposter*)>);
}

} // namespace
} // namespace vx
