/*
 * Gives scripts the class TGLPhongShader: its constructor, its destructor and the ShaderSupported
 * query, all bound without wrappers; the initialisation and finalisation pass the same unit name
 * to the binding registry.
 */
#include "script/bindings/GLPhongShader_imp.h"

#include "engine/effects/GLPhongShader.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLPhongShader(TBindingUnit& u)
{
    using C = TGLPhongShader;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&C::ShaderSupported>("function ShaderSupported : Boolean; override;");
}

void GLPhongShader_impInitialization()
{
    RunBindingUnit("GLPhongShader_imp", RegisterGLPhongShader);
}

void GLPhongShader_impFinalization()
{
    FinishBindingUnit("GLPhongShader_imp");
}

} // namespace vx
