// The members that scripts reach on the camera, light source, fog environment and scene buffer exist with the forms
// scripts call: this source takes the address of each, so that it stops compiling when one goes missing or changes
// its form. (The picking and conversion members of the buffer come with them.)
#include "engine/scene/GLStage.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace vx {
namespace {

// Passes pointers to members and functions by value to CountMembers, which ignores their values
// and returns how many it got, so the real check happens when the argument lists compile. Each
// test fills such lists for a group of classes and compares the counts with fixed numbers, while
// static assertions cover constructors, base classes and variable types. The last test is
// different: it reads the runtime type information and compares enumeration names and event
// parameters with literal values.
template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

TEST(ViewDeclarations, CameraAndLightSourceMembers)
{
    using C = TGLCamera;
    using L = TGLLightSource;
    // A constructor has no address to take, so constructibility from an owner pointer is asserted
    // separately, and so is the base class.
    static_assert(std::is_constructible_v<C, TComponent*>);
    static_assert(std::is_constructible_v<L, TComponent*>);
    static_assert(std::is_base_of_v<TGLBaseSceneObject, C>);
    static_assert(std::is_base_of_v<TGLBaseSceneObject, L>);
    // Where a cast stands, it names one exact signature. An overloaded name alone has no single
    // type from which the template could deduce its parameter, so such an entry would not compile
    // without it.
    const size_t camera = CountMembers(
        &C::AbsoluteEyeSpaceVector, &C::AbsoluteRightVectorToTarget, &C::AbsoluteUpVectorToTarget,
        &C::AbsoluteVectorToTarget, &C::DistanceToTarget, &C::GetFieldOfView,
        static_cast<bool (C::*)(const TVector&)>(&C::PointInFront), &C::ScreenDeltaToVector, &C::ScreenDeltaToVectorXY,
        &C::ScreenDeltaToVectorXZ, &C::ScreenDeltaToVectorYZ, &C::AdjustDistanceToTarget, &C::Apply,
        &C::ApplyPerspective, &C::AutoLeveling, &C::MoveAroundTarget, &C::MoveInEyeSpace, &C::MoveTargetInEyeSpace,
        &C::Reset, static_cast<void (C::*)(TGLBaseSceneObject*, float, float, float)>(&C::RotateObject),
        static_cast<void (C::*)(float, float, float)>(&C::RotateTarget), &C::SetFieldOfView, &C::ZoomAll,
        &C::NearPlane);
    const size_t light = CountMembers(&L::Attenuated, &L::CoordinateChanged, &L::LightID);
    // This is the length of the list above, not the number of members in the class. Adding or
    // removing an entry means changing the number too.
    EXPECT_EQ(camera, 24u);
    EXPECT_EQ(light, 3u);
}

TEST(ViewDeclarations, FogBufferAndSceneMembers)
{
    using F = TGLFogEnvironment;
    using B = TGLStageBuffer;
    static_assert(std::is_constructible_v<F, TPersistent*>);
    static_assert(std::is_constructible_v<B, TPersistent*>);
    const size_t fog = CountMembers(&F::IsAtDefaultValues, &F::ApplyFog, &F::Assign);
    // The cast on CreateRC fixes its three parameter types and its return type. The other entries
    // accept whatever signature the class declares, as long as the name is not overloaded.
    const size_t buffer = CountMembers(
        &B::Acceleration, &B::Height, &B::RCInstantiated, &B::Width,
        static_cast<void (B::*)(std::uintptr_t, bool, int)>(&B::CreateRC), &B::DestroyRC, &B::NotifyChange, &B::Resize,
        &B::SetViewPort, &B::ViewPort, &B::ViewerBeforeRender, &B::Rendering, &B::BackgroundAlpha,
        &B::SetBackgroundAlpha, &B::ProjectionMatrix, &B::ModelViewMatrix, &B::BaseProjectionMatrix, &B::GLStates,
        &B::LimitOf, &B::RenderingContext, &B::Camera, &B::SetCamera);
    const size_t scene = CountMembers(&TGLStage::SetupLights, &TGLStage::ShutdownAllLights, &TGLStage::CurrentGLCamera,
                                      &TGLStage::CurrentBuffer);
    EXPECT_EQ(fog, 3u);
    EXPECT_EQ(buffer, 22u);
    EXPECT_EQ(scene, 4u);
}

TEST(ViewDeclarations, FrameMembersOfBufferAndScene)
{
    using B = TGLStageBuffer;
    using S = TGLStage;
    // Render and CopyToTexture each appear twice, once per overload, so the 15 entries stand for
    // 13 different names.
    const size_t buffer =
        CountMembers(static_cast<void (B::*)()>(&B::Render), static_cast<void (B::*)(TGLBaseSceneObject*)>(&B::Render),
                     static_cast<void (B::*)(TBitmap*, int)>(&B::RenderToBitmap),
                     static_cast<void (B::*)(TGLTexture*)>(&B::CopyToTexture),
                     static_cast<void (B::*)(TGLTexture*, int, int, int, int, int, int, int, bool)>(&B::CopyToTexture),
                     &B::ClearBuffers, &B::Freeze, &B::Melt, &B::Freezed, &B::PushModelViewMatrix,
                     &B::PopModelViewMatrix, &B::ResetPerformanceMonitor, static_cast<void (B::*)(bool)>(&B::ShowInfo),
                     &B::LastFrameTime, &B::FramesPerSecond);
    const size_t scene =
        CountMembers(&S::AddBuffer, &S::RemoveBuffer, &S::RenderScene, &S::NotifyChange, &S::InitializableObjects,
                     &TGLInitializableObjectList::Add, &TGLInitializableObjectList::Items);
    // These two are free functions, hence plain function pointer types in the casts. The same
    // template takes them because it places no condition on its argument types.
    const size_t routines = CountMembers(static_cast<void (*)(TInvokeInfoForm)>(&RegisterInfoForm),
                                         static_cast<void (*)(TGLStageBuffer*, bool)>(&InvokeInfoForm));
    // These are variables, not functions, so their declared type is compared exactly. A type
    // merely convertible to TNotifyEvent would not pass.
    static_assert(std::is_same_v<decltype(vOnBufferPostRender), TNotifyEvent>);
    static_assert(std::is_same_v<decltype(vOnBufferAfterRender), TNotifyEvent>);
    EXPECT_EQ(buffer, 15u);
    EXPECT_EQ(scene, 7u);
    EXPECT_EQ(routines, 2u);
}

TEST(ViewDeclarations, TypesCarryTheirValueNames)
{
    // Pairs a type's runtime description with the value names it must list.
    struct Case {
        const TTypeInfo* type;
        std::vector<std::string> names;
    };
    // Vectors compare by length and position, so a renamed, added, dropped or reordered value
    // fails its case. For TLightStyle, lsOmni has to stay at index 1.
    const std::vector<Case> cases = {
        {TypeInfoFor<TContextOption>(),
         {"roDoubleBuffer", "roStencilBuffer", "roRenderToWindow", "roTwoSideLighting", "roStereo",
          "roDestinationAlpha", "roNoColorBuffer", "roNoColorBufferClear", "roNoSwapBuffers", "roNoDepthBufferClear"}},
        {TypeInfoFor<TLightStyle>(), {"lsSpot", "lsOmni", "lsParallel"}},
        {TypeInfoFor<TGLCameraStyle>(),
         {"csPerspective", "csOrthogonal", "csOrtho2D", "csCustom", "csInfinitePerspective"}},
        {TypeInfoFor<TFogMode>(), {"fmLinear", "fmExp", "fmExp2"}},
        {TypeInfoFor<TFogDistance>(), {"fdDefault", "fdEyeRadial", "fdEyePlane"}},
        {TypeInfoFor<TGLDepthPrecision>(), {"dpDefault", "dp16bits", "dp24bits", "dp32bits"}},
        {TypeInfoFor<TGLColorDepth>(),
         {"cdDefault", "cd8bits", "cd16bits", "cd24bits", "cdFloat64bits", "cdFloat128bits"}},
        {TypeInfoFor<TGLShadeModel>(), {"smDefault", "smSmooth", "smFlat"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.type->EnumNames, c.names) << c.type->Name;
    // Compares addresses, not contents: the set's element type must be the very object that
    // TypeInfoFor returns for the enumeration.
    EXPECT_EQ(TypeInfoFor<TContextOptions>()->CompType, TypeInfoFor<TContextOption>());
    EXPECT_EQ(TypeInfoFor<TDirectRenderEvent>()->Kind, tkMethod);
    // Index 4 is the last of the five parameters. Its flags must equal pfVar exactly, so an
    // additional flag would fail as well.
    EXPECT_EQ(TypeInfoFor<TOnCustomPerspective>()->Params.size(), 5u);
    EXPECT_EQ(TypeInfoFor<TOnCustomPerspective>()->Params[0].TypeName, "TRectangle");
    EXPECT_EQ(TypeInfoFor<TOnCustomPerspective>()->Params[4].Flags, pfVar);
}

} // namespace
} // namespace vx
