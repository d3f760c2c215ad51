/*
 * Registers the custom GLSL shader, its parameter class, its events and its exception class for
 * scripts. Uniforms are reached through two indexed properties, by name or by number, and both
 * hand out a TGLSLShaderParameter through a local getter function.
 */
#include "script/bindings/GLSLShader_imp.h"

#include "engine/effects/GLSLShader.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

#include <string>

namespace vx {

namespace {

// The look-ups ask the driver for the uniform's location: they need the context the program lives in.
TGLSLShaderParameter* ParamOf(TKrellSelf<TGLCustomGLSLShader> self, const std::string& Index)
{
    // Has to come before Param, so that a script calling with no context is stopped ahead of the
    // driver query.
    RequireRenderingContext();
    return self->Param(Index);
}

TGLSLShaderParameter* DirectParamOf(TKrellSelf<TGLCustomGLSLShader> self, uint32_t Index)
{
    return self->DirectParam(Index);
}

} // namespace

void RegisterGLSLShader(TBindingUnit& u)
{
    u.RttiType<TGLSLShaderEvent>();
    u.RttiType<TGLSLShaderUnUplyEvent>();

    // The bump and diffuse-specular units derive their own exception classes from this one.
    u.Class<glslshader_imp::EGLSLShaderException>();
    {
        using C = TGLCustomGLSLShader;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::ShaderSupported>("function ShaderSupported : Boolean; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        // No setter: a script obtains the parameter object but cannot assign another to the index.
        c.IndexedProperty<&ParamOf, nullptr>("Property Param[const Index: string]:TGLSLShaderParameter; Default;");
        c.IndexedProperty<&DirectParamOf, nullptr>(
            "Property DirectParam[const Index: Cardinal]:TGLSLShaderParameter; Default;");
    }
    u.Class<TGLSLShaderParameter>();
    u.Class<TGLSLShader>();
}

void GLSLShader_impInitialization()
{
    RunBindingUnit("GLSLShader_imp", RegisterGLSLShader);
}

void GLSLShader_impFinalization()
{
    FinishBindingUnit("GLSLShader_imp");
}

} // namespace vx
