/*
 * Exposes the explosion effect to scripts, mostly through local wrappers. They cover creation, the
 * class functions, rendering on the engine's own record, and a data member that has no accessor
 * methods to bind.
 */
#include "script/bindings/GLExplosionFx_imp.h"

#include "engine/effects/GLExplosionFx.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

using C = TGLBExplosionFX;

// If InheritedCreateSelf yields an object, that one is returned and no second effect is made.
// Otherwise the class is checked by RefuseOtherClass before a new item is created for the owner,
// so the order of the three steps matters.
C* CreateOf(TKrellCreation creation, TXCollection* aOwner)
{
    if (C* self = InheritedCreateSelf<C>(creation))
        return self;
    RefuseOtherClass<C>(creation);
    return TXCollectionItem::Create<C>(aOwner);
}

// A class function has no instance, so the wrapper receives the creation argument, ignores it and
// calls the static method.
std::string FriendlyNameOf(TKrellCreation)
{
    return C::FriendlyName();
}

std::string FriendlyDescriptionOf(TKrellCreation)
{
    return C::FriendlyDescription();
}

// The effect draws with the engine's render record, inside a render the engine runs.
void RenderOf(TKrellSelf<C> self, TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci)
{
    // The script's record is not passed on directly: the call object is built from it first, and
    // Render draws with the record that object returns.
    TScriptRenderCall call(rci);
    self->Render(&Referenced(sceneBuffer), call.Rci());
}

// Enabled is a plain data member, so this function and the next stand in for a reader and a
// setter.
bool EnabledOf(TKrellSelf<C> self)
{
    return self->Enabled;
}

void SetEnabledOf(TKrellSelf<C> self, bool Val)
{
    self->Enabled = Val;
}

} // namespace

void RegisterGLExplosionFx(TBindingUnit& u)
{
    auto& c = u.Class<C>();
    // Bound as a method, not with Constructor, so that creation runs through CreateOf.
    c.Method<&CreateOf>("constructor Create(aOwner : TXCollection); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&FriendlyDescriptionOf>("class function FriendlyDescription : String; override;");
    c.Method<&FriendlyNameOf>("class function FriendlyName : String; override;");
    c.Method<&RenderOf>("procedure Render(sceneBuffer : TGLStageBuffer; var rci : TRenderContextInfo); override;");
    c.Method<&C::Reset>("procedure Reset;");
    c.Property<&EnabledOf, &SetEnabledOf>("Enabled", "boolean");
    // The null setter makes Step read-only for scripts.
    c.Property<&C::Step, nullptr>("Step", "integer");
}

void GLExplosionFx_impInitialization()
{
    RunBindingUnit("GLExplosionFx_imp", RegisterGLExplosionFx);
}

void GLExplosionFx_impFinalization()
{
    FinishBindingUnit("GLExplosionFx_imp");
}

} // namespace vx
