/*
 * Binds the hidden-line shader and its line settings for scripts. Apply and UnApply receive a
 * render record from the script, so their wrappers open a TScriptRenderCall on it and give the
 * engine the record that this object returns.
 */
#include "script/bindings/GLHiddenLineShader_imp.h"

#include "engine/effects/GLHiddenLineShader.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// The line settings set and reset GL state around the drawing of a frame: only the frame's own record will do.
void LineSettingsApplyOf(TKrellSelf<TGLLineSettings> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->Apply(call.Rci());
}

void LineSettingsUnApplyOf(TKrellSelf<TGLLineSettings> self, TRenderContextInfo& rci)
{
    // Nothing here pairs this call with Apply: a script that applies the settings has to unapply
    // them itself.
    TScriptRenderCall call(rci);
    self->UnApply(call.Rci());
}

} // namespace

void RegisterGLHiddenLineShader(TBindingUnit& u)
{
    {
        auto& c = u.Class<TGLLineSettings>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&LineSettingsApplyOf>("procedure Apply(var rci : TRenderContextInfo);");
        c.Method<&LineSettingsUnApplyOf>("procedure UnApply(var rci : TRenderContextInfo);");
    }
    {
        // The shader gets just its constructor and destructor in this unit; Apply and UnApply
        // above belong to the line settings.
        auto& c = u.Class<TGLHiddenLineShader>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
    }
}

void GLHiddenLineShader_impInitialization()
{
    RunBindingUnit("GLHiddenLineShader_imp", RegisterGLHiddenLineShader);
}

void GLHiddenLineShader_impFinalization()
{
    FinishBindingUnit("GLHiddenLineShader_imp");
}

} // namespace vx
