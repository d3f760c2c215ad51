/*
 * Makes the multi-material shader available to scripts with one declaration, its constructor
 * taking the owner component. The initialisation and finalisation name the unit with the same
 * text, which must stay equal in both.
 */
#include "script/bindings/GLMultiMaterialShader_imp.h"

#include "engine/effects/GLMultiMaterialShader.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLMultiMaterialShader(TBindingUnit& u)
{
    auto& c = u.Class<TGLMultiMaterialShader>();
    c.Constructor<TComponent*>("constructor Create(aOwner : TComponent); override;");
}

void GLMultiMaterialShader_impInitialization()
{
    RunBindingUnit("GLMultiMaterialShader_imp", RegisterGLMultiMaterialShader);
}

void GLMultiMaterialShader_impFinalization()
{
    FinishBindingUnit("GLMultiMaterialShader_imp");
}

} // namespace vx
