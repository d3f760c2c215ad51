/*
 * Registers the user shader and its two event types for scripts; the class line binds no members
 * here, and the initialisation passes the routine to the registry.
 */
#include "script/bindings/GLUserShader_imp.h"

#include "engine/effects/GLUserShader.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLUserShader(TBindingUnit& u)
{
    u.RttiType<TOnDoApplyEvent>();
    u.RttiType<TOnDoUnApplyEvent>();
    u.Class<TGLUserShader>();
}

void GLUserShader_impInitialization()
{
    RunBindingUnit("GLUserShader_imp", RegisterGLUserShader);
}

void GLUserShader_impFinalization()
{
    FinishBindingUnit("GLUserShader_imp");
}

} // namespace vx
