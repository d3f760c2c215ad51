/*
 * Forwards the shader's apply and unapply steps to two user events and numbers the passes between
 * them.
 */
#include "engine/effects/GLUserShader.h"

#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/Classes.h"

namespace vx {

void GLUserShaderInitialization()
{
    RegisterClasses({TGLUserShader::StaticClass()});
}

void GLUserShaderFinalization()
{
    UnRegisterClass(TGLUserShader::StaticClass());
}

void TGLUserShader::Publish(TPublisher& p)
{
    using C = TGLUserShader;
    p.Property("OnDoApply", &C::OnDoApply);
    p.Property("OnDoUnApply", &C::OnDoUnApply);
    p.Property("ShaderStyle", &C::ShaderStyle, &C::SetShaderStyle).Default(ssLowLevel);
}

void TGLUserShader::DoApply(TRenderContextInfo& rci, TObject*)
{
    // Each application starts the count again, so the first DoUnApply reports pass 1 and the next
    // one 2.
    pass_ = 1;
    if (OnDoApply && !ComponentState().Contains(csDesigning))
        OnDoApply(this, rci);
}

bool TGLUserShader::DoUnApply(TRenderContextInfo& rci)
{
    // Stays false without a handler or in the designer, so no further pass is requested.
    bool continuePasses = false;
    if (OnDoUnApply && !ComponentState().Contains(csDesigning)) {
        OnDoUnApply(this, pass_, rci, continuePasses);
        ++pass_;
    }
    return continuePasses;
}

} // namespace vx
