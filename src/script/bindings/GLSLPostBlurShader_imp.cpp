/*
 * Offers the post-blur shader to scripts: the custom class carries the constructor and the
 * Threshold property, and TGLSLPostBlurShader is registered with no members of its own.
 */
#include "script/bindings/GLSLPostBlurShader_imp.h"

#include "engine/effects/GLSLPostBlurShader.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLSLPostBlurShader(TBindingUnit& u)
{
    {
        using C = TGLCustomGLSLPostBlurShader;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Property<&C::Threshold, &C::SetThreshold>("Threshold", "Single");
    }
    u.Class<TGLSLPostBlurShader>();
}

void GLSLPostBlurShader_impInitialization()
{
    RunBindingUnit("GLSLPostBlurShader_imp", RegisterGLSLPostBlurShader);
}

void GLSLPostBlurShader_impFinalization()
{
    // Same name as at start-up; change both together.
    FinishBindingUnit("GLSLPostBlurShader_imp");
}

} // namespace vx
