/*
 * Registers the combiner type and two shader combiner classes with the script host. The
 * constructor, ShaderSupported and Assign are bound on TGLCustomShaderCombiner, straight to the
 * engine members.
 */
#include "script/bindings/GLShaderCombiner_imp.h"

#include "engine/effects/GLShaderCombiner.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLShaderCombiner(TBindingUnit& u)
{
    u.RttiType<TGLShaderCombinerType>();
    {
        using C = TGLCustomShaderCombiner;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Method<&C::ShaderSupported>("function ShaderSupported : Boolean; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    }
    // Declared with no lines of its own, which makes the class name known to scripts.
    u.Class<TGLShaderCombiner>();
}

void GLShaderCombiner_impInitialization()
{
    RunBindingUnit("GLShaderCombiner_imp", RegisterGLShaderCombiner);
}

void GLShaderCombiner_impFinalization()
{
    FinishBindingUnit("GLShaderCombiner_imp");
}

} // namespace vx
