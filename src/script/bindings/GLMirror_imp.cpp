/*
 * Makes the mirror object available to scripts. Two wrappers take the render calls that carry a
 * render record, and RegisterGLMirror ties them, the constructor and the directly bound methods to
 * their declaration texts, after the option and shape types. The initialisation passes that
 * function to RunBindingUnit under the unit's name.
 */
#include "script/bindings/GLMirror_imp.h"

#include "engine/objects/GLMirror.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// The render methods run only inside a render the engine runs, on the record it draws with.
void BuildListOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci)
{
    // The call object is made before the engine is entered and lives until the function returns,
    // and the engine draws with the record from call.Rci(), not with the argument itself.
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

void DoRenderOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

} // namespace

void RegisterGLMirror(TBindingUnit& u)
{
    u.RttiType<TMirrorOption>();
    u.RttiType<TMirrorOptions>();
    u.RttiType<TMirrorShapes>();
    using C = TGLMirror;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.Method<&C::AxisAlignedDimensionsUnscaled>("function AxisAlignedDimensionsUnscaled : TVector; override;");
    c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
    c.Method<&DoRenderOf>(
        "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
}

void GLMirror_impInitialization()
{
    RunBindingUnit("GLMirror_imp", RegisterGLMirror);
}

void GLMirror_impFinalization()
{
    FinishBindingUnit("GLMirror_imp");
}

} // namespace vx
