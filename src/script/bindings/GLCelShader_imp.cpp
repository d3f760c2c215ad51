/*
 * Gives scripts the engine's cel shader by pairing Pascal declaration strings with the C++ members
 * or wrappers that carry them out. The two drawing passes run through wrappers that put the
 * frame's record into a TScriptRenderCall and hand the engine the record which that call gives
 * back, for as long as the pass lasts.
 */
#include "script/bindings/GLCelShader_imp.h"

#include "engine/effects/GLCelShader.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// The passes draw with the frame's record only (the record steers the engine's drawing).
bool CelDoUnApplyOf(TKrellSelf<TGLCelShader> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    return self->DoUnApply(call.Rci());
}

void CelDoApplyOf(TKrellSelf<TGLCelShader> self, TRenderContextInfo& rci, TObject* Sender)
{
    // The call object is a named local, so it outlives DoApply; as a temporary it would be gone
    // before the engine had finished with the record.
    TScriptRenderCall call(rci);
    self->DoApply(call.Rci(), Sender);
}

} // namespace

void RegisterGLCelShader(TBindingUnit& u)
{
    u.RttiType<TGLCelShaderOption>();
    u.RttiType<TGLCelShaderOptions>();
    u.RttiType<TGLCelShaderGetIntensity>();

    using C = TGLCelShader;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&CelDoUnApplyOf>("function DoUnApply(var rci: TRenderContextInfo) : Boolean; override;");
    c.Method<&CelDoApplyOf>("procedure DoApply(var rci: TRenderContextInfo; Sender: TObject); override;");
    // The nullptr stands where a setter would go, so scripts can read ShadeTexture but not assign
    // it.
    c.Property<&C::ShadeTexture, nullptr>("ShadeTexture", "TGLTexture");
}

void GLCelShader_impInitialization()
{
    RunBindingUnit("GLCelShader_imp", RegisterGLCelShader);
}

void GLCelShader_impFinalization()
{
    FinishBindingUnit("GLCelShader_imp");
}

} // namespace vx
