/*
 * Makes the GLSL bump shaders and their exception class usable from scripts. Properties are
 * declared on the base and custom classes, with two templates holding the sets that go onto a
 * class given as parameter; the remaining classes are registered by name alone. The start-up
 * section hands the whole sequence to RunBindingUnit, and the order within it matters, since a
 * declaration can only use types already known.
 */
#include "script/bindings/GLSLBumpShader_imp.h"

#include "engine/effects/GLSLBumpShader.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLSLShader_imp.h"

namespace vx {

namespace glslbumpshader_imp {

// The unit's exception class as scripts name it.
class EGLSLBumpShaderException : public glslshader_imp::EGLSLShaderException {
    // The second argument repeats the C++ base class; change both together.
    VX_CLASS(EGLSLBumpShaderException, glslshader_imp::EGLSLShaderException)
};

} // namespace glslbumpshader_imp

namespace {

// Declares the colour set on whichever class is passed in, taking the accessors from C itself. The
// colours have no setter: a script works on the colour object the shader holds and cannot put
// another in its place.
template <class C> void RegisterColours(TBindingClass<C>& c)
{
    c.template Property<&C::AmbientColor, nullptr>("AmbientColor", "TGLColor");
    c.template Property<&C::DiffuseColor, nullptr>("DiffuseColor", "TGLColor");
    c.template Property<&C::SpecularColor, nullptr>("SpecularColor", "TGLColor");
    // Alpha is a plain number rather than an object, so it needs a setter to be changed at all.
    c.template Property<&C::Alpha, &C::SetAlpha>("Alpha", "Single");
}

template <class C> void RegisterLightSources(TBindingClass<C>& c)
{
    // The word template is required because the type of c depends on C; without it the compiler
    // would read the angle bracket as a less-than sign.
    c.template Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.template Property<&C::LightSources, &C::SetLightSources>("LightSources", "TGLLightSourceSet");
    c.template Property<&C::LightCompensation, &C::SetLightCompensation>("LightCompensation", "Single");
}

} // namespace

void RegisterGLSLBumpShader(TBindingUnit& u)
{
    // The light-source set is GLCustomShader_imp's, which starts after this unit; declarations are read as they
    // register, so the type LightSources carries is made known here first.
    u.RttiType<TGLLightSourceSet>();

    // Its parent, EGLSLShaderException, is registered by RegisterGLSLShader and not here.
    u.Class<glslbumpshader_imp::EGLSLBumpShaderException>();
    {
        using C = TGLBaseCustomGLSLBumpShader;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Property<&C::BumpHeight, &C::SetBumpHeight>("BumpHeight", "Single");
        c.Property<&C::BumpSmoothness, &C::SetBumpSmoothness>("BumpSmoothness", "Integer");
        c.Property<&C::SpecularPower, &C::SetSpecularPower>("SpecularPower", "Single");
        c.Property<&C::SpecularSpread, &C::SetSpecularSpread>("SpecularSpread", "Single");
        c.Property<&C::LightPower, &C::SetLightPower>("LightPower", "Single");
        // Both textures can be given in two ways, as a texture object here or as a material name
        // in the properties below.
        c.Property<&C::NormalTexture, &C::SetNormalTexture>("NormalTexture", "TGLTexture");
        c.Property<&C::SpecularTexture, &C::SetSpecularTexture>("SpecularTexture", "TGLTexture");
        c.Property<&C::NormalTextureName, &C::SetNormalTextureName>("NormalTextureName", "TGLLibMaterialName");
        c.Property<&C::SpecularTextureName, &C::SetSpecularTextureName>("SpecularTextureName", "TGLLibMaterialName");
        c.Property<&C::MaterialLibrary, &C::SetMaterialLibrary>("MaterialLibrary", "TGLMaterialLibrary");
    }
    {
        using C = TGLBaseCustomGLSLBumpShaderMT;
        auto& c = u.Class<C>();
        c.Property<&C::MainTexture, &C::SetMainTexture>("MainTexture", "TGLTexture");
        c.Property<&C::MainTextureName, &C::SetMainTextureName>("MainTextureName", "TGLLibMaterialName");
    }
    {
        // The one class of this unit that declares a destructor as well as a constructor.
        auto& c = u.Class<TGLCustomGLSLBumpShaderAM>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        RegisterColours(c);
    }
    // A bare Class call makes the type known to scripts; this unit adds no members to it.
    u.Class<TGLCustomGLSLBumpShaderMT>();
    u.Class<TGLCustomGLSLBumpShader>();
    // Class returns the binding by reference, so it can go straight into the helper. Both ML
    // classes get the same constructor and light properties this way.
    RegisterLightSources(u.Class<TGLCustomGLSLMLBumpShader>());
    RegisterLightSources(u.Class<TGLCustomGLSLMLBumpShaderMT>());
    u.Class<TGLSLBumpShaderMT>();
    u.Class<TGLSLBumpShader>();
    u.Class<TGLSLBumpShaderAM>();
    u.Class<TGLSLMLBumpShader>();
    u.Class<TGLSLMLBumpShaderMT>();
}

void GLSLBumpShader_impInitialization()
{
    RunBindingUnit("GLSLBumpShader_imp", RegisterGLSLBumpShader);
}

void GLSLBumpShader_impFinalization()
{
    FinishBindingUnit("GLSLBumpShader_imp");
}

} // namespace vx
