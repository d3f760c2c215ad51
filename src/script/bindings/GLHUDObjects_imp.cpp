/*
 * Lets scripts use and draw the HUD sprites and texts. All four classes share one drawing adapter,
 * which works through their common scene base and opens a render call around the engine's
 * DoRender. The declaration text is shared too, so a change to the signature has to be made there
 * and in the adapter.
 */
#include "script/bindings/GLHUDObjects_imp.h"

#include "engine/objects/GLHUDObjects.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// Drawing runs only inside a render the engine runs, on the record it draws with.
void DoRenderOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // The named local lasts until DoRender returns, which keeps the call open for the children
    // drawn with it.
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

constexpr const char* cDoRenderOverride =
    "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;";

} // namespace

void RegisterGLHUDObjects(TBindingUnit& u)
{
    {
        auto& c = u.Class<TGLHUDSprite>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Method<&DoRenderOf>(cDoRenderOverride);
    }
    {
        auto& c = u.Class<TGLHUDText>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&DoRenderOf>(cDoRenderOverride);
    }
    // No constructor is declared for this class here, only the drawing override.
    u.Class<TGLAbsoluteHUDText>().Method<&DoRenderOf>(cDoRenderOverride);
    {
        auto& c = u.Class<TGLResolutionIndependantHUDText>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Method<&DoRenderOf>(cDoRenderOverride);
    }
}

void GLHUDObjects_impInitialization()
{
    RunBindingUnit("GLHUDObjects_imp", RegisterGLHUDObjects);
}

void GLHUDObjects_impFinalization()
{
    FinishBindingUnit("GLHUDObjects_imp");
}

} // namespace vx
