/*
 * Registers the smooth navigator, its four parameter groups and the smooth user interface with the
 * script host. Each line pairs a Pascal declaration with an engine member, and no wrapper stands
 * between them, so the engine methods receive the script's arguments without a check made here.
 * The groups are declared first, then the navigator, then the user interface. Nothing is computed
 * or stored in this unit; what it must keep right is the agreement between each declaration and
 * the member beside it.
 */
#include "script/bindings/GLSmoothNavigator_imp.h"

#include "engine/effects/GLSmoothNavigator.h"
#include "engine/scene/GLStage.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLSmoothNavigator(TBindingUnit& u)
{
    {
        using C = TGLNavigatorAdjustDistanceParameters;
        // Every block defines its own alias C, so a line copied from one block to another binds to
        // the class that C names there.
        auto& c = u.Class<C>();
        // The parameter groups take a TPersistent as owner, unlike the navigator and the user
        // interface, which take a TComponent. The template argument selects the C++ constructor
        // and must match the owner type in the text.
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); virtual;");
        c.Method<&C::AddImpulse>("procedure AddImpulse(Impulse : Single); virtual;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::ScaleParameters>("procedure ScaleParameters(Value : Single); virtual;");
    }
    {
        using C = TGLNavigatorInertiaParameters;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); virtual;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::ScaleParameters>("procedure ScaleParameters(Value : Single); virtual;");
    }
    {
        using C = TGLNavigatorGeneralParameters;
        // This is the one group of the four without ScaleParameters.
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); virtual;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    }
    {
        using C = TGLNavigatorMoveAroundParameters;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); virtual;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::ScaleParameters>("procedure ScaleParameters(Value : Single); virtual;");
    }
    {
        using C = TGLSmoothNavigator;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        // Names that share a type in Pascal are separate parameters: DistanceRatio, DeltaTime :
        // Single makes two, so this declaration stands for three arguments, the point first.
        c.Method<&C::AdjustDistanceToPoint>(
            "procedure AdjustDistanceToPoint(const APoint : TVector; DistanceRatio, DeltaTime : Single); virtual;");
        c.Method<&C::AdjustDistanceToTarget>(
            "procedure AdjustDistanceToTarget(DistanceRatio, DeltaTime : Single); virtual;");
        c.Method<&C::AutoScaleParameters>("procedure AutoScaleParameters(FPS : Single); virtual;");
        c.Method<&C::AutoScaleParametersUp>("procedure AutoScaleParametersUp(FPS : Single); virtual;");
        // Accelerate may be left out by a script because the text gives its default; the member
        // pointer cannot carry one. MoveForward and the two Strafe methods follow the same
        // pattern, and all four take the directions as two Booleans, Plus and Minus.
        c.Method<&C::FlyForward>("procedure FlyForward(const Plus, Minus: Boolean; DeltaTime: Single; const "
                                 "Accelerate: Boolean = False); virtual;");
        c.Method<&C::MoveAroundTarget>(
            "procedure MoveAroundTarget(PitchDelta, TurnDelta, DeltaTime : Single); virtual;");
        c.Method<&C::MoveForward>("procedure MoveForward(const Plus, Minus: Boolean; DeltaTime: Single; const "
                                  "Accelerate: Boolean = False); virtual;");
        c.Method<&C::MoveObjectAround>("procedure MoveObjectAround(AObject : TGLBaseSceneObject; PitchDelta, "
                                       "TurnDelta, DeltaTime : Single); virtual;");
        c.Method<&C::ScaleParameters>("procedure ScaleParameters(Value : Single); virtual;");
        // Declared with override, unlike the movement methods around it, which are declared
        // virtual.
        c.Method<&C::SetObject>("procedure SetObject(Value : TGLBaseSceneObject); override;");
        c.Method<&C::StrafeHorizontal>("procedure StrafeHorizontal(const Plus, Minus: Boolean; DeltaTime: Single; "
                                       "const Accelerate: Boolean = False); virtual;");
        c.Method<&C::StrafeVertical>("procedure StrafeVertical(const Plus, Minus: Boolean; DeltaTime: Single; const "
                                     "Accelerate: Boolean = False); virtual;");
        c.Method<&C::TurnHorizontal>("procedure TurnHorizontal(Angle, DeltaTime : Single); virtual;");
        c.Method<&C::TurnVertical>("procedure TurnVertical(Angle, DeltaTime : Single); virtual;");
    }
    {
        using C = TGLSmoothUserInterface;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        // MouseLook has three overloads, for the elapsed time alone, for a point, and for two
        // integers. Each cast picks one member, and its text has to list the same parameters in
        // the same order, or the arguments would not fit the member.
        c.Method<static_cast<bool (C::*)(float)>(&C::MouseLook)>(
            "function MouseLook(const DeltaTime: Single): Boolean; overload;");
        c.Method<static_cast<bool (C::*)(const TGLPoint&, float)>(&C::MouseLook)>(
            "function MouseLook(const NewXY: TGLPoint; const DeltaTime: Single): Boolean; overload;");
        c.Method<static_cast<bool (C::*)(int32_t, int32_t, float)>(&C::MouseLook)>(
            "function MouseLook(const NewX, NewY: Integer; const DeltaTime: Single): Boolean; overload;");
        c.Method<&C::MouseLookActiveToggle>("procedure MouseLookActiveToggle; virtual;");
        // The text is the same as for the navigator's turning methods, but these bind the user
        // interface's own members.
        c.Method<&C::TurnHorizontal>("procedure TurnHorizontal(Angle, DeltaTime : Single); virtual;");
        c.Method<&C::TurnVertical>("procedure TurnVertical(Angle, DeltaTime : Single); virtual;");
    }
}

void GLSmoothNavigator_impInitialization()
{
    // The finalisation names the unit by this same string, so a change to one must be made in the
    // other.
    RunBindingUnit("GLSmoothNavigator_imp", RegisterGLSmoothNavigator);
}

void GLSmoothNavigator_impFinalization()
{
    FinishBindingUnit("GLSmoothNavigator_imp");
}

} // namespace vx
