// The members and types that scripts reach on the navigators, their user interfaces and the joystick exist with
// the forms scripts call: this source takes the address of each (one overload at a time where a name has several),
// so that it stops compiling when one goes missing or changes its form.
#include "engine/effects/GLNavigator.h"
#include "engine/effects/GLSmoothNavigator.h"
#include "engine/effects/Joystick.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

// Returns the length of its argument list and ignores the values. The real check happens at
// compile time: each &Class::Member must name an existing member, and an overloaded name needs a
// cast before its type can be deduced.
template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

// True when both setter calls compile. A missing setter makes the requires expression false
// instead of breaking the build, which lets the test assert that the angles have no setters.
template <class T> constexpr bool HasSetCurrentAngles = requires(T t)
{
    t.SetCurrentVAngle(0.f);
    t.SetCurrentHAngle(0.f);
};
// The same probe for the joystick: true when the three setter calls compile for T.
template <class T> constexpr bool HasSetPositions = requires(T t)
{
    t.SetJoyButtons(TJoystickButtons{});
    t.SetXPosition(0);
    t.SetYPosition(0);
};

TEST(NavigatorDeclarations, NavigatorAndUserInterface)
{
    using N = TGLNavigator;
    using U = TGLUserInterface;
    static_assert(std::is_constructible_v<N, TComponent*> && std::is_constructible_v<U, TComponent*>);
    // Comparing the whole pointer type fixes the return type, the parameter and the lack of const,
    // which counting the member alone would leave open.
    static_assert(std::is_same_v<decltype(&N::SaveState), void (N::*)(TStream&)> &&
                  std::is_same_v<decltype(&N::LoadState), void (N::*)(TStream&)>);
    EXPECT_EQ(CountMembers(&N::FlyForward, &N::MoveForward, &N::StrafeHorizontal, &N::StrafeVertical, &N::Straighten,
                           &N::TurnHorizontal, &N::TurnVertical, &N::CurrentVAngle, &N::CurrentHAngle),
              9u);
    // The angle is read through a const getter that returns a float by value.
    static_assert(std::is_same_v<decltype(&N::CurrentVAngle), float (N::*)() const> && !HasSetCurrentAngles<N>);
    EXPECT_EQ(CountMembers(&U::IsMouseLookOn, &U::MouseLook, &U::MouseLookActivate, &U::MouseLookActiveToggle,
                           &U::MouseLookDeactivate, &U::MouseUpdate, &U::TurnHorizontal, &U::TurnVertical,
                           &U::MouseLookActive, &U::SetMouseLookActive),
              10u);
}

TEST(NavigatorDeclarations, SmoothNavigatorAndParameters)
{
    using Ad = TGLNavigatorAdjustDistanceParameters;
    using In = TGLNavigatorInertiaParameters;
    using Ge = TGLNavigatorGeneralParameters;
    using Mv = TGLNavigatorMoveAroundParameters;
    // Each parameter group is built from the TPersistent that owns it, not from a component.
    static_assert(std::is_constructible_v<Ad, TPersistent*> && std::is_constructible_v<In, TPersistent*> &&
                  std::is_constructible_v<Ge, TPersistent*> && std::is_constructible_v<Mv, TPersistent*>);
    EXPECT_EQ(CountMembers(&Ad::AddImpulse, &Ad::Assign, &Ad::ScaleParameters, &In::Assign, &In::ScaleParameters,
                           &Ge::Assign, &Mv::Assign, &Mv::ScaleParameters),
              8u);

    using S = TGLSmoothNavigator;
    using TMove = void (S::*)(bool, bool, float, bool);
    static_assert(std::is_base_of_v<TGLNavigator, S> && std::is_constructible_v<S, TComponent*>);
    // The four moves share one form, so a script can treat them alike. Default arguments are not
    // part of a pointer type: the last bool is listed here although callers may leave it out.
    static_assert(std::is_same_v<decltype(&S::FlyForward), TMove> && std::is_same_v<decltype(&S::MoveForward), TMove> &&
                  std::is_same_v<decltype(&S::StrafeHorizontal), TMove> &&
                  std::is_same_v<decltype(&S::StrafeVertical), TMove>);
    // The casts pick the two-float turns, which take a time besides the angle, by their exact
    // signature.
    EXPECT_EQ(CountMembers(&S::AdjustDistanceToPoint, &S::AdjustDistanceToTarget, &S::AutoScaleParameters,
                           &S::AutoScaleParametersUp, &S::MoveAroundTarget, &S::MoveObjectAround, &S::ScaleParameters,
                           &S::SetObject, static_cast<void (S::*)(float, float)>(&S::TurnHorizontal),
                           static_cast<void (S::*)(float, float)>(&S::TurnVertical)),
              10u);

    using SU = TGLSmoothUserInterface;
    static_assert(std::is_constructible_v<SU, TComponent*>);
    // MouseLook has three forms here: time alone, a point with a time, and two coordinates with a
    // time. The casts select them one by one, so losing one stops the build even while the others
    // remain.
    EXPECT_EQ(CountMembers(static_cast<bool (SU::*)(float)>(&SU::MouseLook),
                           static_cast<bool (SU::*)(const TGLPoint&, float)>(&SU::MouseLook),
                           static_cast<bool (SU::*)(int32_t, int32_t, float)>(&SU::MouseLook),
                           &SU::MouseLookActiveToggle, &SU::TurnHorizontal, &SU::TurnVertical),
              6u);
}

TEST(NavigatorDeclarations, Joystick)
{
    // These checks run rather than compile: enumeration names come from the runtime type
    // information, by which they can be looked up as text.
    EXPECT_EQ(GetEnumName(TypeInfoFor<TJoystickButton>(), jbButton4), "jbButton4");
    EXPECT_EQ(GetEnumName(TypeInfoFor<TJoystickID>(), jidJoystick2), "jidJoystick2");
    static_assert(std::is_same_v<TJoystickButtons, TSet<TJoystickButton>>);
    // The event type has to be registered as a method type, not as a plain value.
    EXPECT_EQ(TypeInfoFor<TJoystickEvent>()->Kind, tkMethod);
    using J = TJoystick;
    static_assert(std::is_constructible_v<J, TComponent*>);
    static_assert(std::is_same_v<decltype(&J::JoyButtons), TJoystickButtons (J::*)() const> &&
                  std::is_same_v<decltype(&J::XPosition), int32_t (J::*)() const> &&
                  std::is_same_v<decltype(&J::YPosition), int32_t (J::*)() const>);
    // The three positions are read-only.
    static_assert(!HasSetPositions<J>);
    // Assign takes the general TPersistent, so the check also fails if the parameter is narrowed
    // to TJoystick.
    static_assert(std::is_same_v<decltype(&J::Assign), void (J::*)(TPersistent*)>);
}

} // namespace
} // namespace vx
