/*
 * Exposes the navigator, which moves and turns by given amounts, and the user interface, which
 * handles mouse look, to scripts. Movement and turning are bound straight to the engine methods.
 * Saving and loading the navigator's state go through two small functions, because the engine
 * takes the stream by reference while a script holds a pointer that may be nil.
 */
#include "script/bindings/GLNavigator_imp.h"

#include "engine/effects/GLNavigator.h"
#include "rtl/ClassesStreams.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

// Referenced turns the script's pointer into the reference LoadState takes. The stream remains the
// script's own; nothing here closes it or moves its position beforehand.
void LoadStateOf(TKrellSelf<TGLNavigator> self, TStream* Stream)
{
    self->LoadState(Referenced(Stream));
}

// Mirrors LoadStateOf, so a script that reads back what it wrote to the same stream has to set the
// position itself.
void SaveStateOf(TKrellSelf<TGLNavigator> self, TStream* Stream)
{
    self->SaveState(Referenced(Stream));
}

} // namespace

void RegisterGLNavigator(TBindingUnit& u)
{
    {
        using C = TGLNavigator;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::FlyForward>("procedure FlyForward(Distance : Single);");
        c.Method<&LoadStateOf>("procedure LoadState(Stream : TStream);");
        c.Method<&C::MoveForward>("procedure MoveForward(Distance : Single);");
        c.Method<&SaveStateOf>("procedure SaveState(Stream : TStream);");
        c.Method<&C::StrafeHorizontal>("procedure StrafeHorizontal(Distance : Single);");
        c.Method<&C::StrafeVertical>("procedure StrafeVertical(Distance : Single);");
        c.Method<&C::Straighten>("procedure Straighten;");
        c.Method<&C::TurnHorizontal>("procedure TurnHorizontal(Angle : Single);");
        c.Method<&C::TurnVertical>("procedure TurnVertical(Angle : Single);");
        // Both angles have no writer, so a script can read them but not assign them.
        c.Property<&C::CurrentVAngle, nullptr>("CurrentVAngle", "single");
        c.Property<&C::CurrentHAngle, nullptr>("CurrentHAngle", "single");
    }
    {
        using C = TGLUserInterface;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::IsMouseLookOn>("function IsMouseLookOn : Boolean;");
        c.Method<&C::MouseLook>("function MouseLook : Boolean;");
        c.Method<&C::MouseLookActivate>("procedure MouseLookActivate;");
        c.Method<&C::MouseLookActiveToggle>("procedure MouseLookActiveToggle;");
        c.Method<&C::MouseLookDeactivate>("procedure MouseLookDeactivate;");
        c.Method<&C::MouseUpdate>("procedure MouseUpdate;");
        // The angle is a Double here but a Single in the navigator's methods of the same name, so
        // the two declarations are not interchangeable.
        c.Method<&C::TurnHorizontal>("procedure TurnHorizontal(Angle : Double);");
        c.Method<&C::TurnVertical>("procedure TurnVertical(Angle : Double);");
        // This property has a writer, so a script can switch mouse look by assignment as well as
        // through the methods above.
        c.Property<&C::MouseLookActive, &C::SetMouseLookActive>("MouseLookActive", "Boolean");
    }
}

void GLNavigator_impInitialization()
{
    RunBindingUnit("GLNavigator_imp", RegisterGLNavigator);
}

void GLNavigator_impFinalization()
{
    FinishBindingUnit("GLNavigator_imp");
}

} // namespace vx
