// The members that scripts reach on the scene graph's classes exist with the forms scripts call: this source
// takes the address of each (one overload at a time where a name has several), so that it stops compiling when
// one goes missing or changes its form.
#include "engine/scene/GLStage.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace vx {
namespace {

using B = TGLBaseSceneObject;

// Taking the members by value makes the compiler resolve each name to a single pointer, so a
// missing or inaccessible member, or an overloaded name passed without a cast, fails to compile.
// The parameters stay unnamed because nothing is called through them.
template <class... M> size_t CountMembers(M...)
{
    // The result is the number of arguments, whatever their types; passing the three casts of
    // DistanceTo alone would give 3.
    return sizeof...(M);
}

// The real checks here happen at compile time; the two expectations at the end just compare the
// length of each list with a literal.
TEST(Declarations, SceneObjectMembers)
{
    // is_constructible is also false for an abstract class, so adding a pure virtual method to the
    // base breaks this line as well as a changed constructor does.
    static_assert(std::is_constructible_v<B, TComponent*>);
    // Deleting a derived object through a base pointer is defined only when the base destructor is
    // virtual.
    static_assert(std::has_virtual_destructor_v<B>);
    // A cast picks one overload and pins its return type, parameters and lack of const: declaring
    // DistanceTo const, for example, would stop its casts from compiling. A name without a cast is
    // accepted with whatever single signature it has. CreateAsChild is cast to an ordinary
    // function pointer because it is static.
    const size_t methods = CountMembers(
        static_cast<B* (*)(TClass, B*)>(&B::CreateAsChild), &B::AbsoluteLeft, &B::AbsoluteMatrixAsAddress,
        &B::AbsolutePositionAsAddress, &B::AbsoluteRight,
        static_cast<TAffineVector (B::*)(const TAffineVector&)>(&B::AbsoluteToLocal),
        static_cast<TVector (B::*)(const TVector&)>(&B::AbsoluteToLocal), &B::AbsoluteXVector, &B::AbsoluteYVector,
        &B::AbsoluteZVector, &B::AddNewBehaviour, static_cast<B* (B::*)(TGLStageObjectClass)>(&B::AddNewChild),
        &B::AddNewChildFirst, &B::AddNewEffect, &B::AffineLeftVector, &B::AffineRight, &B::BarycenterAbsolutePosition,
        &B::BarycenterSqrDistanceTo, &B::CanSaved, static_cast<float (B::*)(B*)>(&B::DistanceTo),
        static_cast<float (B::*)(const TAffineVector&)>(&B::DistanceTo),
        static_cast<float (B::*)(const TVector&)>(&B::DistanceTo), &B::FindChild, &B::GetOrCreateBehaviour,
        &B::GetOrCreateEffect, &B::GetParentComponent, &B::HasParent, &B::HasSubChildren, &B::IndexOfChild,
        &B::InvAbsoluteMatrix, &B::InvAbsoluteMatrixAsAddress, &B::IsUpdating, &B::LeftVector, &B::ListHandleAllocated,
        static_cast<TAffineVector (B::*)(const TAffineVector&)>(&B::LocalToAbsolute),
        static_cast<TVector (B::*)(const TVector&)>(&B::LocalToAbsolute), &B::MatrixAsAddress, &B::Right,
        static_cast<float (B::*)(const TAffineVector&)>(&B::SqrDistanceTo),
        static_cast<float (B::*)(const TVector&)>(&B::SqrDistanceTo), static_cast<float (B::*)(B*)>(&B::SqrDistanceTo),
        &B::AddChild, &B::Assign, &B::BeginUpdate, &B::ClearStructureChanged, &B::CoordinateChanged, &B::DeleteChildren,
        &B::DoProgress, &B::EndUpdate, &B::ExchangeChildren, &B::ExchangeChildrenSafe, &B::ForceLocalMatrix, &B::Insert,
        &B::Lift, &B::Move, &B::MoveChildDown, &B::MoveChildFirst, &B::MoveChildLast, &B::MoveChildUp, &B::MoveDown,
        &B::MoveFirst, &B::MoveLast, &B::MoveObjectAround, &B::MoveTo, &B::MoveUp, &B::NotifyChange, &B::Pitch,
        static_cast<void (B::*)(const TVector&, const TVector&)>(&B::PointTo),
        static_cast<void (B::*)(B*, const TVector&)>(&B::PointTo), &B::PointToEx, &B::PointToObj, &B::PointToObjEx,
        &B::Remove, &B::ResetAndPitchTurnRoll, &B::ResetRotations, &B::Roll,
        static_cast<void (B::*)(float, float, float)>(&B::RotateAbsolute),
        static_cast<void (B::*)(const TAffineVector&, float)>(&B::RotateAbsolute), &B::Slide, &B::StructureChanged,
        &B::TransformationChanged, &B::Translate, &B::Turn);
    // Property accessors: a getter and, unless read-only, a setter.
    const size_t accessors = CountMembers(
        &B::ObjectStyle, &B::SetObjectStyle, &B::GetMatrix, &B::SetMatrix, &B::LocalMatrix, &B::DirectAbsoluteMatrix,
        &B::GetAbsoluteMatrix, &B::SetAbsoluteMatrix, &B::GetAbsoluteDirection, &B::SetAbsoluteDirection,
        &B::GetAbsoluteAffineDirection, &B::SetAbsoluteAffineDirection, &B::GetAbsoluteScale, &B::SetAbsoluteScale,
        &B::GetAbsoluteAffineScale, &B::SetAbsoluteAffineScale, &B::GetAbsoluteUp, &B::SetAbsoluteUp,
        &B::GetAbsoluteAffineUp, &B::SetAbsoluteAffineUp, &B::GetAbsolutePosition, &B::SetAbsolutePosition,
        &B::GetAbsoluteAffinePosition, &B::SetAbsoluteAffinePosition, &B::GetChild, &B::GetCount, &B::GetIndex,
        &B::SetIndex, &B::Rotation, &B::SetRotation, &B::GetPitchAngle, &B::SetPitchAngle, &B::GetRollAngle,
        &B::SetRollAngle, &B::GetTurnAngle, &B::SetTurnAngle, &B::ShowAxes, &B::SetShowAxes, &B::Changes, &B::BBChanges,
        &B::SetBBChanges, &B::Parent, &B::SetParent, &B::Position, &B::SetPosition, &B::Direction, &B::SetDirection,
        &B::Up, &B::SetUp, &B::Scale, &B::SetScale, &B::Scene, &B::Visible, &B::SetVisible, &B::ObjectsSorting,
        &B::SetObjectsSorting, &B::VisibilityCulling, &B::SetVisibilityCulling, &B::OnProgress, &B::OnAddedToParent,
        &B::Behaviours, &B::SetBehaviours, &B::Effects, &B::SetEffects, &B::TagObject, &B::SetTagObject, &B::PDeltaTime,
        &B::PNewTime);
    // Each overload counts separately, so DistanceTo and SqrDistanceTo add three each and PointTo
    // adds two. Adding a member to the list means raising this number too.
    EXPECT_EQ(methods, 83u);
    // A property with both accessors adds two, as Visible and SetVisible do, while one listed with
    // a getter alone, such as Changes, adds one.
    EXPECT_EQ(accessors, 68u);
}

// The same address-taking check for the classes around the scene object; apart from the three
// counts at the end, it is settled by the compiler.
TEST(Declarations, BehaviourEffectRootAndSceneMembers)
{
    // A behaviour must be constructible with no arguments, whereas the collections below are built
    // from an owner pointer.
    static_assert(std::is_default_constructible_v<TGLBaseBehaviour>);
    static_assert(std::has_virtual_destructor_v<TGLBaseBehaviour>);
    // The argument type is TPersistent here and TComponent for the root and the stage; narrowing a
    // constructor to a more derived pointer type would turn the trait false.
    static_assert(std::is_constructible_v<TGLBehaviours, TPersistent*>);
    static_assert(std::is_constructible_v<TGLObjectEffects, TPersistent*>);
    static_assert(std::is_constructible_v<TGLStageRootObject, TComponent*>);
    static_assert(std::is_constructible_v<TGLStage, TComponent*>);
    // is_base_of needs the derived class to be fully defined and also holds for private
    // inheritance, so these lines fix the hierarchy but not its access.
    static_assert(std::is_base_of_v<TGLBaseBehaviour, TGLBehaviour>);
    static_assert(std::is_base_of_v<TGLObjectEffect, TGLObjectPreEffect>);
    static_assert(std::is_base_of_v<TGLObjectEffect, TGLObjectPostEffect>);
    static_assert(std::is_base_of_v<TGLObjectEffect, TGLObjectAfterEffect>);
    // A name qualified with a derived class also finds a member inherited from its base, so moving
    // a method up the hierarchy keeps this list compiling.
    const size_t items =
        CountMembers(&TGLBaseBehaviour::DoProgress, &TGLBehaviours::CanAdd, &TGLBehaviours::GetNamePath,
                     &TGLBehaviours::ItemsClass, &TGLBehaviours::DoProgress, &TGLBehaviours::Behaviour,
                     &TGLObjectEffects::CanAdd, &TGLObjectEffects::GetNamePath, &TGLObjectEffects::ItemsClass,
                     &TGLObjectEffects::DoProgress, &TGLObjectEffects::ObjectEffect);
    // The last three entries belong to the initializable object list and are counted together with
    // the stage's own members.
    const size_t scene = CountMembers(
        &TGLStage::FindSceneObject, &TGLStage::IsUpdating, &TGLStage::BeginUpdate, &TGLStage::EndUpdate,
        &TGLStage::LoadFromFile, &TGLStage::LoadFromStream, &TGLStage::LoadFromTextFile, &TGLStage::NotifyChange,
        &TGLStage::Progress, &TGLStage::SaveToFile, &TGLStage::SaveToStream, &TGLStage::SaveToTextFile,
        &TGLStage::Cameras, &TGLStage::Lights, &TGLStage::Objects, &TGLStage::InitializableObjects,
        &TGLStage::PDeltaTime, &TGLStage::PNewTime, &TGLInitializableObjectList::Add,
        &TGLInitializableObjectList::Items, &TGLInitializableObjectList::SetItems);
    // These are free functions, so the address is a plain function pointer. Nothing is registered
    // here, because none of them is called.
    const size_t routines =
        CountMembers(&RegisterGLBaseSceneObjectNameChangeEvent, &DeRegisterGLBaseSceneObjectNameChangeEvent,
                     &RegisterGLBehaviourNameChangeEvent, &DeRegisterGLBehaviourNameChangeEvent);
    EXPECT_EQ(items, 11u);
    EXPECT_EQ(scene, 21u);
    EXPECT_EQ(routines, 4u);
}

// Besides the address lists, this test builds a small scene at run time to check values that a
// signature cannot show.
TEST(Declarations, RenderExtentAndPickMembers)
{
    static_assert(std::is_constructible_v<TGLPickList, TPickSortType>);
    static_assert(std::is_base_of_v<TPersistentObjectList, TGLPickList>);
    // is_same accepts no conversion: a 64-bit or unsigned element type would fail even though
    // ordinary indices would still fit.
    static_assert(std::is_same_v<TPickSubObjects::value_type, std::int32_t>);
    // decltype of a bare name gives its declared type, so a const, atomic or reference version of
    // the variable would fail this check.
    static_assert(std::is_same_v<decltype(OptSaveGLStack), bool>);
    // Of these 25 entries, 24 are members of the scene object and the last is the stage's own
    // RayCastIntersect.
    const size_t render = CountMembers(
        &B::Render, &B::DoRender, &B::RenderChildren, &B::BuildList, &B::GetHandle, &B::Blended,
        &B::AxisAlignedBoundingBox, &B::AxisAlignedBoundingBoxAbsolute, &B::AxisAlignedBoundingBoxAbsoluteEx,
        &B::AxisAlignedBoundingBoxEx, &B::AxisAlignedBoundingBoxUnscaled, &B::AxisAlignedDimensions,
        &B::AxisAlignedDimensionsUnscaled, &B::BoundingBox, &B::BoundingBoxAbsolute, &B::BoundingBoxIncludingChildrenEx,
        &B::BoundingBoxOfChildrenEx, &B::BoundingBoxPersonalUnscaledEx, &B::BoundingBoxUnscaled,
        &B::BoundingSphereRadius, &B::BoundingSphereRadiusUnscaled, &B::GenerateSilhouette, &B::PointInObject,
        &B::RayCastIntersect, &TGLStage::RayCastIntersect);
    const size_t pick =
        CountMembers(&TGLPickList::FindObject, &TGLPickList::AddHit, &TGLPickList::Clear, &TGLPickList::FarDistance,
                     &TGLPickList::Hit, &TGLPickList::NearDistance, &TGLPickList::SubObjects);
    const size_t routines = CountMembers(&AxesBuildList, &TGLObjectEffect::Render, &TGLObjectEffects::RenderPreEffects,
                                         &TGLObjectEffects::RenderPostEffects);
    // The defaults scripts rely on.
    TGLStage scene(nullptr);
    // This calls the template form of CreateAsChild, which the cast in the first test does not
    // cover.
    B* node = TGLBaseSceneObject::CreateAsChild<B>(scene.Objects());
    // The local box is called with no arguments, so this depends on its declared defaults, and the
    // node has been given no position or scale in the test. Only the max corners are compared.
    EXPECT_TRUE(node->AxisAlignedBoundingBox().max == node->AxisAlignedBoundingBoxAbsolute(true, false).max);
    EXPECT_EQ(TypeInfoFor<TPickSortType>()->EnumNames,
              (std::vector<std::string>{"psDefault", "psName", "psMinDepth", "psMaxDepth"}));
    EXPECT_EQ(render, 25u);
    EXPECT_EQ(pick, 7u);
    EXPECT_EQ(routines, 4u);
}

// The names are compared as whole vectors, so a renamed, added, dropped or reordered value fails,
// not just a missing one.
TEST(Declarations, TypesCarryTheirValueNames)
{
    // The case keeps the type information itself rather than a copied name, so that the loop can
    // print the type's name when a comparison fails.
    struct Case {
        const TTypeInfo* type;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {TypeInfoFor<TNormalDirection>(), {"ndInside", "ndOutside"}},
        {TypeInfoFor<TObjectChange>(), {"ocTransformation", "ocAbsoluteMatrix", "ocInvAbsoluteMatrix", "ocStructure"}},
        {TypeInfoFor<TObjectBBChange>(), {"oBBcChild", "oBBcStructure"}},
        {TypeInfoFor<TGLObjectStyle>(),
         {"osDirectDraw", "osDoesTemperWithColorsOrFaceWinding", "osIgnoreDepthBuffer", "osNoVisibilityCulling"}},
        {TypeInfoFor<TGLObjectsSorting>(),
         {"osInherited", "osNone", "osRenderFarthestFirst", "osRenderBlendedLast", "osRenderNearestFirst"}},
        {TypeInfoFor<TGLVisibilityCulling>(), {"vcInherited", "vcNone", "vcObjectBased", "vcHierarchical"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.type->EnumNames, c.names) << c.type->Name;
    // Sets are described by their own type information, separate from that of the enumeration they
    // hold.
    EXPECT_EQ(TypeInfoFor<TObjectChanges>()->Kind, tkSet);
    EXPECT_EQ(TypeInfoFor<TObjectBBChanges>()->Name, "TObjectBBChanges");
    // This compares pointers, so TypeInfoFor has to hand out the very object that the set type
    // refers to; an equal copy would not pass.
    EXPECT_EQ(TypeInfoFor<TGLObjectStyles>()->CompType, TypeInfoFor<TGLObjectStyle>());
}

} // namespace
} // namespace vx
