/*
 * Binds the assembler shader classes and their two event types for scripts; the members are listed
 * on TGLCustomAsmShader, and no adapters are needed.
 */
#include "script/bindings/GLAsmShader_imp.h"

#include "engine/effects/GLAsmShader.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLAsmShader(TBindingUnit& u)
{
    u.RttiType<TGLAsmShaderEvent>();
    u.RttiType<TGLAsmShaderUnUplyEvent>();
    // Registered without members, which makes the class known by name but adds nothing to call on
    // it here.
    u.Class<TGLAsmShaderParameter>();
    {
        using C = TGLCustomAsmShader;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::ShaderSupported>("function ShaderSupported : Boolean; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    }
    // Also registered without members of its own.
    u.Class<TGLAsmShader>();
}

void GLAsmShader_impInitialization()
{
    RunBindingUnit("GLAsmShader_imp", RegisterGLAsmShader);
}

void GLAsmShader_impFinalization()
{
    FinishBindingUnit("GLAsmShader_imp");
}

} // namespace vx
