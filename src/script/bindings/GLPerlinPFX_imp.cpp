/*
 * Gives scripts the class TGLPerlinPFXManager with its constructor and destructor; the
 * initialisation runs the registration through RunBindingUnit, and the finalisation reports the
 * same unit name.
 */
#include "script/bindings/GLPerlinPFX_imp.h"

#include "engine/effects/GLPerlinPFX.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLPerlinPFX(TBindingUnit& u)
{
    using C = TGLPerlinPFXManager;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(aOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
}

void GLPerlinPFX_impInitialization()
{
    RunBindingUnit("GLPerlinPFX_imp", RegisterGLPerlinPFX);
}

void GLPerlinPFX_impFinalization()
{
    FinishBindingUnit("GLPerlinPFX_imp");
}

} // namespace vx
