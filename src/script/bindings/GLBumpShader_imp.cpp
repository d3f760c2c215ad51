/*
 * Registers the bump shader and the types of its settings for scripts. The two passes, DoApply and
 * DoUnApply, go through wrappers that set up a TScriptRenderCall and give the engine its record;
 * the constructor and destructor are bound directly.
 */
#include "script/bindings/GLBumpShader_imp.h"

#include "engine/effects/GLBumpShader.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// The passes draw with the frame's record only (the record steers the engine's drawing).
bool BumpDoUnApplyOf(TKrellSelf<TGLBumpShader> self, TRenderContextInfo& rci)
{
    // The result is computed before this local is destroyed, so the render call covers the whole
    // of DoUnApply.
    TScriptRenderCall call(rci);
    return self->DoUnApply(call.Rci());
}

void BumpDoApplyOf(TKrellSelf<TGLBumpShader> self, TRenderContextInfo& rci, TObject* Sender)
{
    // Only the record is exchanged for the call's own; Sender is passed on as given, a null
    // included.
    TScriptRenderCall call(rci);
    self->DoApply(call.Rci(), Sender);
}

} // namespace

void RegisterGLBumpShader(TBindingUnit& u)
{
    u.RttiType<TBumpMethod>();
    u.RttiType<TBumpSpace>();
    u.RttiType<TBumpOption>();
    u.RttiType<TBumpOptions>();
    u.RttiType<TSpecularMode>();

    auto& c = u.Class<TGLBumpShader>();
    c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&BumpDoUnApplyOf>("function DoUnApply(var rci: TRenderContextInfo) : Boolean; override;");
    c.Method<&BumpDoApplyOf>("procedure DoApply(var rci: TRenderContextInfo; Sender: TObject); override;");
}

void GLBumpShader_impInitialization()
{
    RunBindingUnit("GLBumpShader_imp", RegisterGLBumpShader);
}

void GLBumpShader_impFinalization()
{
    FinishBindingUnit("GLBumpShader_imp");
}

} // namespace vx
