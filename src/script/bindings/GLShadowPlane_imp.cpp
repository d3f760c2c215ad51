/*
 * Makes the shadow plane and its option types known to scripts. Creation, destruction and Assign
 * go to the engine class directly, while DoRender passes through a wrapper that sets up a
 * TScriptRenderCall around the engine's render.
 */
#include "script/bindings/GLShadowPlane_imp.h"

#include "engine/objects/GLShadowPlane.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

void DoRenderOf(TKrellSelf<TGLShadowPlane> self, TRenderContextInfo& ARci, bool ARenderSelf, bool ARenderChildren)
{
    // The local object must live until DoRender returns, because the engine works on the context
    // that its Rci() gives out.
    TScriptRenderCall call(ARci);
    self->DoRender(call.Rci(), ARenderSelf, ARenderChildren);
}

} // namespace

void RegisterGLShadowPlane(TBindingUnit& u)
{
    u.RttiType<TShadowPlaneOption>();
    u.RttiType<TShadowPlaneOptions>();
    using C = TGLShadowPlane;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    c.Method<&DoRenderOf>(
        "procedure DoRender(var ARci : TRenderContextInfo; ARenderSelf, ARenderChildren : Boolean); override;");
}

void GLShadowPlane_impInitialization()
{
    RunBindingUnit("GLShadowPlane_imp", RegisterGLShadowPlane);
}

void GLShadowPlane_impFinalization()
{
    FinishBindingUnit("GLShadowPlane_imp");
}

} // namespace vx
