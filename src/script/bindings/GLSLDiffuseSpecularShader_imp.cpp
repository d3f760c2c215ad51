/*
 * Makes the GLSL diffuse-specular shaders and their exception class usable from scripts. The
 * lighting properties sit on the base class, the texture properties on the MT base and the colours
 * on the AM class, while a template adds the light count to the two ML classes. The classes that
 * close the list are registered without members. RunBindingUnit receives the register function at
 * start-up.
 */
#include "script/bindings/GLSLDiffuseSpecularShader_imp.h"

#include "engine/effects/GLSLDiffuseSpecularShader.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLSLShader_imp.h"

namespace vx {

namespace glsldiffusespecularshader_imp {

// The unit's exception class as scripts name it.
class EGLSLDiffuseSpecularShaderException : public glslshader_imp::EGLSLShaderException {
    // Names the same parent as the C++ declaration above; the two have to agree.
    VX_CLASS(EGLSLDiffuseSpecularShaderException, glslshader_imp::EGLSLShaderException)
};

} // namespace glsldiffusespecularshader_imp

namespace {

// Shared by the two ML classes, so a change here reaches both. The lights are given as an Integer
// count, not as a set of light sources as in the bump shaders.
template <class C> void RegisterLightCount(TBindingClass<C>& c)
{
    c.template Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.template Property<&C::LightCount, &C::SetLightCount>("LightCount", "Integer");
    c.template Property<&C::LightCompensation, &C::SetLightCompensation>("LightCompensation", "Single");
}

} // namespace

void RegisterGLSLDiffuseSpecularShader(TBindingUnit& u)
{
    // Derives from the exception class that RegisterGLSLShader registers, which this unit does not
    // declare itself.
    u.Class<glsldiffusespecularshader_imp::EGLSLDiffuseSpecularShaderException>();
    {
        using C = TGLBaseCustomGLSLDiffuseSpecular;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Property<&C::SpecularPower, &C::SetSpecularPower>("SpecularPower", "Single");
        c.Property<&C::LightPower, &C::SetLightPower>("LightPower", "Single");
        c.Property<&C::RealisticSpecular, &C::SetRealisticSpecular>("RealisticSpecular", "Boolean");
    }
    {
        using C = TGLBaseGLSLDiffuseSpecularShaderMT;
        auto& c = u.Class<C>();
        c.Property<&C::MainTexture, &C::SetMainTexture>("MainTexture", "TGLTexture");
        c.Property<&C::MainTextureName, &C::SetMainTextureName>("MainTextureName", "TGLLibMaterialName");
        // MaterialLibrary is declared on this MT class beside the texture name, whereas the bump
        // shaders have it on their common base.
        c.Property<&C::MaterialLibrary, &C::SetMaterialLibrary>("MaterialLibrary", "TGLMaterialLibrary");
    }
    {
        using C = TGLCustomGLSLDiffuseSpecularShaderAM;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        // The three colours are read-only references: a script may use the colour object it gets
        // but cannot assign a different one. Alpha, a plain Single, has a setter.
        c.Property<&C::AmbientColor, nullptr>("AmbientColor", "TGLColor");
        c.Property<&C::DiffuseColor, nullptr>("DiffuseColor", "TGLColor");
        c.Property<&C::SpecularColor, nullptr>("SpecularColor", "TGLColor");
        c.Property<&C::Alpha, &C::SetAlpha>("Alpha", "Single");
    }
    // Registered by name only, as are the five classes at the end; members are added here just to
    // the two ML classes between them.
    u.Class<TGLCustomGLSLDiffuseSpecularShader>();
    u.Class<TGLCustomGLSLDiffuseSpecularShaderMT>();
    RegisterLightCount(u.Class<TGLCustomGLSLMLDiffuseSpecularShader>());
    RegisterLightCount(u.Class<TGLCustomGLSLMLDiffuseSpecularShaderMT>());
    u.Class<TGLSLDiffuseSpecularShaderAM>();
    u.Class<TGLSLDiffuseSpecularShaderMT>();
    u.Class<TGLSLDiffuseSpecularShader>();
    u.Class<TGLSLMLDiffuseSpecularShaderMT>();
    u.Class<TGLSLMLDiffuseSpecularShader>();
}

void GLSLDiffuseSpecularShader_impInitialization()
{
    RunBindingUnit("GLSLDiffuseSpecularShader_imp", RegisterGLSLDiffuseSpecularShader);
}

void GLSLDiffuseSpecularShader_impFinalization()
{
    // Has to carry the same unit name as the start-up call.
    FinishBindingUnit("GLSLDiffuseSpecularShader_imp");
}

} // namespace vx
