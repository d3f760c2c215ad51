/*
 * Registers the sky box and its style type for scripts. The constructor and destructor are bound
 * plainly, Notification uses the shared NotificationOf wrapper, and DoRender goes through a local
 * wrapper that supplies the engine's render context.
 */
#include "script/bindings/GLSkyBox_imp.h"

#include "engine/terrain/GLSkyBox.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

void DoRenderOf(TKrellSelf<TGLSkyBox> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // Built before the render and destroyed after it, so the context from Rci() is valid for the
    // whole DoRender call.
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

} // namespace

void RegisterGLSkyBox(TBindingUnit& u)
{
    u.RttiType<TGLSkyBoxStyle>();
    {
        using C = TGLSkyBox;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var ARci : TRenderContextInfo; ARenderSelf, ARenderChildren : Boolean); override;");
        c.Method<&NotificationOf<C>>(
            "procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
    }
}

void GLSkyBox_impInitialization()
{
    RunBindingUnit("GLSkyBox_imp", RegisterGLSkyBox);
}

void GLSkyBox_impFinalization()
{
    FinishBindingUnit("GLSkyBox_imp");
}

} // namespace vx
