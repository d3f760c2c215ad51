/*
 * Makes the HUD text class available to scripts: its creation, its destruction and its drawing
 * call. Only the drawing call needs a wrapper, since it takes a render record.
 */
#include "script/bindings/SGLHUDStrings_imp.h"

#include "engine/objects/SGLHUDStrings.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

using C = TGLHUDStrings;

// Drawing runs only inside a render the engine runs, on the record it draws with.
void DoRenderOf(TKrellSelf<C> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // DoRender is given the record that call hands out, not the script's rci directly; call stays
    // alive until drawing has returned.
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

} // namespace

void RegisterSGLHUDStrings(TBindingUnit& u)
{
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&DoRenderOf>(
        "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
}

void SGLHUDStrings_impInitialization()
{
    RunBindingUnit("SGLHUDStrings_imp", RegisterSGLHUDStrings);
}

void SGLHUDStrings_impFinalization()
{
    FinishBindingUnit("SGLHUDStrings_imp");
}

} // namespace vx
