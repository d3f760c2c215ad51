// The members, routines and types that scripts reach in the collision and first-person movement units exist with
// the forms scripts call: this source takes the address of each (one overload at a time where a name has several),
// so that it stops compiling when one goes missing or changes its form.
#include "engine/effects/GLCollision.h"
#include "engine/effects/GLFPSMovement.h"
#include "engine/objects/GLVectorFileObjects.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

// Every argument has to name a member with a single overload, because an overloaded name gives the
// compiler nothing to deduce its type from. A second overload of a listed member therefore stops
// the build, while the returned number only repeats how many arguments were passed.
template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

TEST(CollisionDeclarations, ManagerBehaviourAndRoutines)
{
    using M = TCollisionManager;
    using B = TGLBCollision;
    static_assert(std::is_constructible_v<M, TComponent*> && std::is_default_constructible_v<B>);
    // The value is pinned because modes are stored in records as integers, so inserting a mode
    // before cbmFaces would change what existing records mean.
    static_assert(std::is_enum_v<TCollisionBoundingMode> && cbmFaces == 4);
    static_assert(std::is_invocable_v<TObjectCollisionEvent, TObject*, TGLBaseSceneObject*, TGLBaseSceneObject*>);
    static_assert(std::is_same_v<decltype(&M::CheckCollisions), void (M::*)()>);
    EXPECT_EQ(B::FriendlyName(), "Collision");
    EXPECT_EQ(B::FriendlyDescription(), "Collision-detection registration");
    EXPECT_EQ(CountMembers(&B::Assign), 1u);
    using TCheck = bool (*)(TGLBaseSceneObject*, TGLBaseSceneObject*);
    // The element type selects the matching overload of each name and fixes both parameters and
    // the bool result. Sixteen entries pair point, sphere, ellipsoid and cube in both orders;
    // three face checks and IntersectCubes bring the total to twenty.
    const TCheck checks[] = {
        FastCheckPointVsPoint,     FastCheckPointVsSphere,     FastCheckPointVsEllipsoid,     FastCheckPointVsCube,
        FastCheckSphereVsPoint,    FastCheckSphereVsSphere,    FastCheckSphereVsEllipsoid,    FastCheckSphereVsCube,
        FastCheckEllipsoidVsPoint, FastCheckEllipsoidVsSphere, FastCheckEllipsoidVsEllipsoid, FastCheckEllipsoidVsCube,
        FastCheckCubeVsPoint,      FastCheckCubeVsSphere,      FastCheckCubeVsEllipsoid,      FastCheckCubeVsCube,
        FastCheckCubeVsFace,       FastCheckFaceVsCube,        FastCheckFaceVsFace,           IntersectCubes};
    EXPECT_EQ(std::size(checks), 20u);
    // The parameter type of each pointer selects one overload. The two pointers then differ in
    // type, so they are compared as void pointers.
    TGLBCollision* (*fromBehaviours)(TGLBehaviours*) = GetOrCreateCollision;
    TGLBCollision* (*fromObject)(TGLBaseSceneObject*) = GetOrCreateCollision;
    EXPECT_NE(reinterpret_cast<void*>(fromBehaviours), reinterpret_cast<void*>(fromObject));
}

TEST(CollisionDeclarations, MovementManagerMapsAndBehaviour)
{
    using I = TGLMapCollectionItem;
    using C = TGLMapCollection;
    using M = TGLFPSMovementManager;
    using B = TGLBFPSMovement;
    static_assert(std::is_same_v<decltype(TContactPoint::intPoint), TVector> &&
                  std::is_same_v<decltype(TContactPoint::intNormal), TVector>);
    static_assert(std::is_default_constructible_v<TCollisionState> &&
                  std::is_default_constructible_v<TCollisionStates>);
    static_assert(std::is_default_constructible_v<I> && std::is_constructible_v<C, TPersistent*> &&
                  std::is_constructible_v<M, TComponent*> && std::is_default_constructible_v<B>);
    EXPECT_EQ(I::FriendlyName(), "FPSMovementMap");
    EXPECT_EQ(B::FriendlyName(), "FPS Movement");
    // The int32_t belongs to the type of addMap even though callers may pass the map alone, since
    // a default argument is not part of a function's type.
    static_assert(std::is_same_v<decltype(&C::addMap), I* (C::*)(TGLFreeForm*, int32_t)> &&
                  std::is_same_v<decltype(&C::findMap), I* (C::*)(TGLFreeForm*) const>);
    EXPECT_EQ(C(nullptr).ItemsClass(), XCollectionItemClassOf<I>());
    // The two overloads differ in their result as well: the one given a single map returns bool,
    // the one without a map returns nothing. The full pointer types are needed to tell them apart.
    bool (M::*overMap)(TGLFreeForm*, B*, TVector, TVector&, TVector&, float) = &M::SphereSweepAndSlide;
    void (M::*overMaps)(B*, TVector, TVector&, TVector&, float) = &M::SphereSweepAndSlide;
    EXPECT_NE(overMap, nullptr);
    EXPECT_NE(overMaps, nullptr);
    static_assert(std::is_same_v<decltype(&B::MoveForward), void (B::*)(float)> &&
                  std::is_same_v<decltype(&B::Straighten), void (B::*)()>);
    EXPECT_EQ(CountMembers(&B::DoProgress, &B::MoveForward, &B::StrafeHorizontal, &B::StrafeVertical, &B::Straighten,
                           &B::TurnHorizontal, &B::TurnVertical),
              7u);
}

} // namespace
} // namespace vx
