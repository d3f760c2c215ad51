/*
 * Lets scripts create and destroy the outline shader; RegisterGLOutlineShader binds just these two
 * members, and the initialisation hands it to RunBindingUnit under the name that the finalisation
 * repeats.
 */
#include "script/bindings/GLOutlineShader_imp.h"

#include "engine/effects/GLOutlineShader.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLOutlineShader(TBindingUnit& u)
{
    auto& c = u.Class<TGLOutlineShader>();
    c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
}

void GLOutlineShader_impInitialization()
{
    RunBindingUnit("GLOutlineShader_imp", RegisterGLOutlineShader);
}

void GLOutlineShader_impFinalization()
{
    FinishBindingUnit("GLOutlineShader_imp");
}

} // namespace vx
