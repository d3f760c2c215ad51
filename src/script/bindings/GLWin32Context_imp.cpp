/*
 * Binds the windowed rendering context for scripts, replacing its device and context handles with
 * numeric ids on the way out. The three local wrappers do that conversion through ScriptDeviceId,
 * and the registration binds them in place of the members they read.
 */
#include "script/bindings/GLWin32Context_imp.h"

#include "engine/window/GLWin32Context.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLContext_imp.h"

namespace vx {

namespace {

// The device and the context are ids of the handle table for scripts, never truncated addresses.
int32_t RenderOutputDeviceOf(TKrellSelf<TGLWin32Context> self)
{
    // The script declaration returns Integer, hence the signed cast, whereas DC and RC stay
    // Cardinal. An id of 3000000000 would reach the script here as -1294967296.
    return static_cast<int32_t>(ScriptDeviceId(self->RenderOutputDevice()));
}

uint32_t DCOf(TKrellSelf<TGLWin32Context> self)
{
    return ScriptDeviceId(self->DC());
}

uint32_t RCOf(TKrellSelf<TGLWin32Context> self)
{
    return ScriptDeviceId(self->RC());
}

} // namespace

void RegisterGLWin32Context(TBindingUnit& u)
{
    using C = TGLWin32Context;
    auto& c = u.Class<C>();
    c.Constructor<>("constructor Create; override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&C::IsValid>("function IsValid : Boolean; override;");
    c.Method<&RenderOutputDeviceOf>("function RenderOutputDevice : Integer; override;");
    c.Method<&C::SwapBuffers>("procedure SwapBuffers; override;");
    c.Property<&DCOf, nullptr>("DC", "Cardinal");
    c.Property<&RCOf, nullptr>("RC", "Cardinal");

    // The flag is bound by address, so the binding refers to the engine's variable itself.
    u.Variable("vUseWindowTrackingHook", "BOOLEAN", &vUseWindowTrackingHook);
}

void GLWin32Context_impInitialization()
{
    RunBindingUnit("GLWin32Context_imp", RegisterGLWin32Context);
}

void GLWin32Context_impFinalization()
{
    FinishBindingUnit("GLWin32Context_imp");
}

} // namespace vx
