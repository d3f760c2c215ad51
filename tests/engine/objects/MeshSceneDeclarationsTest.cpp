// The members that scripts reach on the model-file classes, the format registry, the base mesh and the free form
// exist with the forms scripts call: this source takes the address of each, so that it stops compiling when one
// goes missing or changes its form.
#include "engine/objects/GLVectorFileObjects.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

// Each argument's type is deduced on its own, so one call can mix member function pointers of
// several classes with static functions, and no pointer is ever called. The count is just the
// length of the list written in the call: the expected number changes only when a list is edited,
// and the real check is that the list compiles. Deduction fails for an overloaded name, so a bare
// address also demands that the member has a single form; adding an overload means choosing one
// with a cast, as the actor test does.
template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

TEST(MeshSceneDeclarations, ModelFilesAndRegistry)
{
    using F = TVectorFile;
    using G = TGLGLSMVectorFile;
    using R = TVectorFileFormatsList;
    // The reader base takes its owner; the engine's own file inherits that constructor.
    static_assert(std::is_constructible_v<G, TPersistent*> && std::is_base_of_v<F, G>);
    // is_base_of also holds through intermediate classes, so a class slipped in between would not
    // break these lines.
    static_assert(std::is_base_of_v<Exception, EInvalidVectorFile> && std::is_base_of_v<TObject, TVectorFileFormat>);
    EXPECT_EQ(CountMembers(&F::Owner, &F::NormalsOrientation, &F::SetNormalsOrientation, &G::ClassCapabilities,
                           &G::LoadFromStream, &G::SaveToStream),
              6u);
    EXPECT_EQ(CountMembers(&R::FindExt, &R::FindExtByIndex, &R::FindFromFileName, &R::Add, &R::BuildFilterStrings,
                           &R::Remove),
              6u);
    // Comparing the whole pointer type fixes the return type and parameters, which the counted
    // lists leave open. Default arguments are not part of a function's type and stay unchecked.
    static_assert(std::is_same_v<decltype(&GetVectorFileFormats), TVectorFileFormatsList* (*)()>);
    static_assert(std::is_same_v<decltype(&VectorFileFormatsFilter), std::string (*)()> &&
                  std::is_same_v<decltype(&VectorFileFormatsSaveFilter), std::string (*)()>);
    static_assert(std::is_same_v<decltype(&VectorFileFormatExtensionByIndex), std::string (*)(int)>);
    // Registering and unregistering name a format by the same TVectorFileClass type, so a change
    // to one signature alone stops the build here.
    static_assert(std::is_same_v<decltype(&RegisterVectorFileFormat),
                                 void (*)(const std::string&, const std::string&, TVectorFileClass)>);
    static_assert(std::is_same_v<decltype(&UnregisterVectorFileClass), void (*)(TVectorFileClass)>);
    // The engine's own mesh file reads and writes.
    const TDataFileCapabilities caps = G::ClassCapabilities();
    // This one is a runtime check. It asks only that both flags are present, so further
    // capabilities may be added.
    EXPECT_TRUE(caps.Contains(dfcRead) && caps.Contains(dfcWrite));
}

TEST(MeshSceneDeclarations, BaseMeshAndFreeForm)
{
    using B = TGLBaseMesh;
    using FF = TGLFreeForm;
    static_assert(std::is_base_of_v<TGLStageObject, B> && std::is_base_of_v<B, FF>);
    // is_constructible is false for an abstract class, so a pure virtual method left open in
    // either class would fail here too.
    static_assert(std::is_constructible_v<B, TComponent*> && std::is_constructible_v<FF, TComponent*>);
    // An inherited member satisfies this list as well: its address then has the base class's
    // pointer type, which the deduction accepts. It does not prove that the mesh overrides the
    // method itself.
    EXPECT_EQ(CountMembers(&B::AxisAlignedDimensionsUnscaled, &B::BarycenterAbsolutePosition, &B::GetBarycenter,
                           &B::LastLoadedFilename, &B::RayCastIntersect, &B::AddDataFromFile, &B::AddDataFromStream,
                           &B::Assign, &B::BuildList, &B::DoRender, &B::GetExtents, &B::LoadFromFile,
                           &B::LoadFromStream, &B::Notification, &B::PerformAutoCentering, &B::PerformAutoScaling,
                           &B::SaveToFile, &B::SaveToStream, &B::StructureChanged, &B::StructureChangedNoPrepare),
              20u);
    // Two plain getters and eight getter and setter pairs: 2 + 8 × 2 = 18.
    EXPECT_EQ(CountMembers(&B::MeshObjects, &B::Skeleton, &B::AutoCentering, &B::SetAutoCentering, &B::AutoScaling,
                           &B::SetAutoScaling, &B::MaterialLibrary, &B::SetMaterialLibrary, &B::UseMeshMaterials,
                           &B::SetUseMeshMaterials, &B::LightmapLibrary, &B::SetLightmapLibrary,
                           &B::IgnoreMissingTextures, &B::SetIgnoreMissingTextures, &B::NormalsOrientation,
                           &B::SetNormalsOrientation, &B::OverlaySkeleton, &B::SetOverlaySkeleton),
              18u);
    // Stricter than the lists: the address of an inherited member has the type of the class that
    // declares it, so GetExtents must be declared in B itself. The same goes for BuildOctree
    // below.
    static_assert(std::is_same_v<decltype(&B::GetExtents), void (B::*)(TAffineVector&, TAffineVector&)>);
    static_assert(std::is_same_v<decltype(&FF::BuildOctree), void (FF::*)(int)>);
    EXPECT_EQ(CountMembers(&FF::OctreeAABBIntersect, &FF::OctreePointInMesh, &FF::OctreeRayCastIntersect,
                           &FF::OctreeSphereSweepIntersect, &FF::OctreeTriangleIntersect, &FF::BuildOctree,
                           &FF::Octree),
              7u);
}

TEST(MeshSceneDeclarations, ActorAnimationsAndControllers)
{
    using A = TActorAnimation;
    using L = TActorAnimations;
    using C = TGLActor;
    static_assert(std::is_base_of_v<TCollectionItem, A> && std::is_base_of_v<TCollection, L>);
    // The second and third conditions chain, which makes TGLAnimationControler a TComponent as
    // well.
    static_assert(std::is_base_of_v<TGLBaseMesh, C> && std::is_base_of_v<TComponent, TGLBaseAnimationControler> &&
                  std::is_base_of_v<TGLBaseAnimationControler, TGLAnimationControler>);
    // The name type has to be a plain alias; a distinct string class would fail even if it
    // converted to std::string.
    static_assert(std::is_same_v<TActorAnimationName, std::string>);
    EXPECT_EQ(CountMembers(&A::OwnerActor, &A::Assign, &A::MakeSkeletalRotationDelta, &A::MakeSkeletalTranslationStatic,
                           &A::AsString, &A::SetAsString),
              6u);
    // Items is listed without a cast, so it cannot have a const and a non-const overload side by
    // side.
    EXPECT_EQ(CountMembers(&L::Add, &L::FindFrame, &L::FindItemID, &L::FindName, &L::Last, &L::LoadFromFile,
                           &L::LoadFromStream, &L::SaveToFile, &L::SaveToStream, &L::SetToStrings, &L::Items,
                           &L::SetItems),
              12u);
    // The three forms of SwitchToAnimation that scripts call by their argument lists.
    static_assert(std::is_same_v<decltype(static_cast<void (C::*)(const std::string&, bool)>(&C::SwitchToAnimation)),
                                 void (C::*)(const std::string&, bool)>);
    // The casts pick one overload each by its parameters. With the string form checked above,
    // these two complete the three forms.
    EXPECT_EQ(CountMembers(static_cast<void (C::*)(TActorAnimation*, bool)>(&C::SwitchToAnimation),
                           static_cast<void (C::*)(int, bool)>(&C::SwitchToAnimation), &C::CurrentAnimation,
                           &C::FrameCount, &C::isSwitchingAnimation, &C::NextFrameIndex, &C::Assign, &C::BuildList,
                           &C::DoProgress, &C::LoadFromStream, &C::SetCurrentFrameDirect, &C::Synchronize),
              12u);
    // Both steps take their int by value and must be declared in the actor class itself.
    static_assert(std::is_same_v<decltype(&C::NextFrame), void (C::*)(int)> &&
                  std::is_same_v<decltype(&C::PrevFrame), void (C::*)(int)>);
}

} // namespace
} // namespace vx
