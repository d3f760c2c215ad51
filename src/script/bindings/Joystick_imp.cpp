/*
 * Binds the joystick component to scripts. The button, identifier and event types are registered
 * from their host type information ahead of the class.
 */
#include "script/bindings/Joystick_imp.h"

#include "engine/effects/Joystick.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterJoystick(TBindingUnit& u)
{
    u.RttiType<TJoystickButton>();
    u.RttiType<TJoystickButtons>();
    u.RttiType<TJoystickID>();
    u.RttiType<TJoystickEvent>();

    using C = TJoystick;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&C::Assign>("procedure Assign(Source: TPersistent); override;");
    // The state is read-only for scripts: nullptr stands where a setter would be, here and for
    // both positions.
    c.Property<&C::JoyButtons, nullptr>("JoyButtons", "TJoystickButtons");
    c.Property<&C::XPosition, nullptr>("XPosition", "Integer");
    c.Property<&C::YPosition, nullptr>("YPosition", "Integer");
}

void Joystick_impInitialization()
{
    RunBindingUnit("Joystick_imp", RegisterJoystick);
}

void Joystick_impFinalization()
{
    FinishBindingUnit("Joystick_imp");
}

} // namespace vx
