/*
 * Exposes the custom shader base, its parameters and its screen routines to scripts, adding checks
 * for the OpenGL state that the engine's functions rely on. Parameter writes pass through
 * RequireProgramInUse, which compares a GLSL parameter's program with the one the driver reports
 * as current. Parameter reads and the free routines only require a rendering context. Small
 * templates (TInPass, TInContext, QuadOf, SizedQuadOf, CopyOf) produce these checked wrappers from
 * engine function pointers, and RegisterGLCustomShader pairs the wrappers with their Pascal
 * declarations. A newly bound member that touches OpenGL needs one of these wrappers, since a
 * direct binding would bypass the check.
 */
#include "script/bindings/GLCustomShader_imp.h"

#include "engine/effects/GLCustomShader.h"
#include "engine/effects/GLSLBumpShader.h"
#include "engine/effects/GLSLShader.h"
#include "rtl/SysUtils.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace vx {

namespace {

// ---- parameters

// The uniform's name for a message: the active uniform of the parameter's program at its location, else the
// location's number.
std::string UniformName(const TGLSLShaderParameter& param)
{
    // The driver can be asked only with both a program and a current context; without either, the
    // function falls through to the number.
    const TGLProgramHandle* program = param.ProgramObject();
    if (program != nullptr && CurrentGLContext() != nullptr) {
        GLint count = 0;
        glGetObjectParameterivARB(program->Handle(), GL_OBJECT_ACTIVE_UNIFORMS_ARB, &count);
        // Room for 255 characters and the terminator that OpenGL writes. The length it reports
        // leaves the terminator out, so it can size the returned string directly.
        std::array<GLcharARB, 256> name{};
        for (GLint i = 0; i < count; ++i) {
            GLsizei length = 0;
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniformARB(program->Handle(), static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &length,
                                  &size, &type, name.data());
            // The loop index is not a location: the uniform at index 0 may well have location 3.
            // Each name is therefore turned back into its location, and a parameter with ID 3
            // matches that uniform.
            if (glGetUniformLocationARB(program->Handle(), name.data()) == param.ParameterID())
                return std::string(name.data(), static_cast<size_t>(length));
        }
    }
    // Also reached when no active uniform has this location; a parameter with ID 7 is then
    // reported as "7".
    return IntToStr(static_cast<int64_t>(param.ParameterID()));
}

// A GLSL parameter writes into whatever program is current: from a script it writes only while its own program is,
// that is inside the shader's pass, and fails as the shader's look-up of an unknown uniform does otherwise.
void RequireProgramInUse(TGLCustomShaderParameter* self)
{
    // Parameters of other classes give a null cast result and pass without a check.
    auto* param = dynamic_cast<TGLSLShaderParameter*>(self);
    if (param == nullptr)
        return;
    const TGLProgramHandle* program = param->ProgramObject();
    // Stays 0 when there is no program or no context, which the test below treats as not in use.
    GLint current = 0;
    if (program != nullptr && CurrentGLContext() != nullptr)
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // The order matters: the null test protects the Handle call at the end. Zero is tested
    // separately because OpenGL uses it for no program, and it must not count as a match for a
    // handle that is 0 too.
    if (program == nullptr || current == 0 || static_cast<GLuint>(current) != program->Handle())
        AssertionFailed("Unknown uniform \"" + UniformName(*param) + "\" or program not in use",
                        std::source_location::current());
}

// The writers of a parameter, after the check above.
template <auto S, class P = typename TCallable<S>::Params> struct TInPass;
// Unpacks the setter's parameter tuple so that Write takes the same parameters after self; for a
// setter with one float it becomes Write(self, float). Forwarding with the original types keeps
// reference parameters as references.
template <auto S, class... A> struct TInPass<S, std::tuple<A...>> {
    static void Write(TKrellSelf<TGLCustomShaderParameter> self, A... a)
    {
        // Must come before the setter, which would otherwise store the value in whichever program
        // is current.
        RequireProgramInUse(self.Self);
        (self.Self->*S)(std::forward<A>(a)...);
    }
};

// The readers ask the driver: they need a current context.
template <auto G> struct TInContext {
    using V = std::remove_cvref_t<typename TCallable<G>::Result>;
    // Returns by value, with const and reference stripped from the getter's result type, so the
    // caller gets a copy. Unlike Write, it does not ask for the parameter's program to be in use.
    static V Read(TKrellSelf<TGLCustomShaderParameter> self)
    {
        RequireRenderingContext();
        return (self.Self->*G)();
    }
};

// One wrapper for the five texture properties, with the engine's setter as the template argument.
// The index comes before the texture, as an indexed property passes its index ahead of the value.
template <void (TGLCustomShaderParameter::*S)(int32_t, TGLTexture*)>
void SetTextureOf(TKrellSelf<TGLCustomShaderParameter> self, int32_t TextureIndex, TGLTexture* Val)
{
    RequireProgramInUse(self.Self);
    (self.Self->*S)(TextureIndex, Val);
}

// A script's open array arrives as a vector and is passed on as a span over the same elements,
// without a copy. The span is valid only as long as Values, that is for this call; an empty array
// gives an empty span.
void SetAsVectorFOf(TKrellSelf<TGLCustomShaderParameter> self, const std::vector<float>& Values)
{
    RequireProgramInUse(self.Self);
    self->SetAsVectorF(std::span<const float>(Values));
}

// Integer form of SetAsVectorFOf, with the same limit on the span's lifetime.
void SetAsVectorIOf(TKrellSelf<TGLCustomShaderParameter> self, const std::vector<int32_t>& Values)
{
    RequireProgramInUse(self.Self);
    self->SetAsVectorI(std::span<const int32_t>(Values));
}

// The engine overloads SetToTextureOf on the type of its first argument. Each overload has a
// wrapper with its own name here, and the declarations bring them together again under one script
// name.
void SetToTextureOfTexture(TKrellSelf<TGLCustomShaderParameter> self, TGLTexture* Texture, int32_t TextureIndex)
{
    RequireProgramInUse(self.Self);
    self->SetToTextureOf(Texture, TextureIndex);
}

// The library material form of the wrapper above.
void SetToTextureOfLibMaterial(TKrellSelf<TGLCustomShaderParameter> self, TGLLibMaterial* LibMaterial,
                               int32_t TextureIndex)
{
    RequireProgramInUse(self.Self);
    self->SetToTextureOf(LibMaterial, TextureIndex);
}

// ---- routines: each draws or copies in the current context

void ApplyBlendingModeExOf(TGLBlendingModeEx BlendingMode)
{
    // The context check precedes the engine call in this and the following wrappers, because
    // blending, textures and drawing all act on the current context.
    RequireRenderingContext();
    ApplyBlendingModeEx(BlendingMode);
}

void UnApplyBlendingModeExOf()
{
    RequireRenderingContext();
    UnApplyBlendingModeEx();
}

// The target is 16 bits wide to match the script's Word; GL_TEXTURE_2D, 0x0DE1, fits.
void InitTextureOf(uint32_t TextureHandle, const TGLSize& TextureSize, uint16_t TextureTarget)
{
    RequireRenderingContext();
    InitTexture(TextureHandle, TextureSize, TextureTarget);
}

// The routine is a template argument, so each one bound gets a plain function of its own that can
// be registered by address.
template <void (*R)()> void QuadOf()
{
    RequireRenderingContext();
    R();
}

template <void (*R)(const TGLSize&)> void SizedQuadOf(const TGLSize& ViewPortSize)
{
    RequireRenderingContext();
    R(ViewPortSize);
}

// Takes the target as a Word and widens it to the GLenum of the engine's routine, which leaves its
// value unchanged.
template <void (*R)(const TGLSize&, GLenum)> void CopyOf(const TGLSize& ViewPortSize, uint16_t TextureTarget)
{
    RequireRenderingContext();
    R(ViewPortSize, TextureTarget);
}

} // namespace

void RegisterGLCustomShader(TBindingUnit& u)
{
    u.IntConstant("glsShaderMaxLightSources", glsShaderMaxLightSources);

    u.RttiType<TGLShaderEvent>();
    u.RttiType<TGLShaderUnUplyEvent>();
    // The element type is taken from the set's own type information and registered ahead of the
    // set that is built on it.
    u.RttiType(TypeInfoFor<TGLLightSourceSet>()->CompType);
    u.RttiType<TGLLightSourceSet>();
    u.RttiType<TGLBlendingModeEx>();

    // This class comes from the unit's header and not from the engine.
    u.Class<glcustomshader_imp::EGLCustomShaderException>();
    {
        using C = TGLCustomShader;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::LoadShaderPrograms>("procedure LoadShaderPrograms(const VPFilename, FPFilename : string);");
    }
    {
        using C = TGLShaderProgram;
        auto& c = u.Class<C>();
        c.Constructor<TGLCustomShader*>("constructor Create(const AParent : TGLCustomShader); virtual;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Apply>("procedure Apply; virtual;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const AFileName : string);");
    }
    {
        using C = TGLCustomShaderParameter;
        auto& c = u.Class<C>();
        c.Method<&SetAsVectorFOf>("procedure SetAsVectorF(const Values: array of Single); overload;");
        c.Method<&SetAsVectorIOf>("procedure SetAsVectorI(const Values: array of Integer); overload;");
        c.Method<&SetToTextureOfTexture>(
            "procedure SetToTextureOf(const Texture: TGLTexture; const TextureIndex: Integer); overload;");
        c.Method<&SetToTextureOfLibMaterial>(
            "procedure SetToTextureOf(const LibMaterial: TGLLibMaterial; const TextureIndex: Integer); overload;");
        // Each typed property below pairs a reader that needs a context with a writer that needs
        // the program in use. Both must name the same engine property, or a script would read one
        // value and write another.
        c.Property<&TInContext<&C::AsVector>::Read, &TInPass<&C::SetAsVector>::Write>("AsVector", "TVector");
        c.Property<&TInContext<&C::AsAffineVector>::Read, &TInPass<&C::SetAsAffineVector>::Write>("AsAffineVector",
                                                                                                  "TAffineVector");
        c.Property<&TInContext<&C::AsFloat>::Read, &TInPass<&C::SetAsFloat>::Write>("AsFloat", "Single");
        c.Property<&TInContext<&C::AsInteger>::Read, &TInPass<&C::SetAsInteger>::Write>("AsInteger", "Integer");
        c.Property<&TInContext<&C::AsVector1f>::Read, &TInPass<&C::SetAsVector1f>::Write>("AsVector1f", "Single");
        c.Property<&TInContext<&C::AsVector2f>::Read, &TInPass<&C::SetAsVector2f>::Write>("AsVector2f", "TVector2f");
        c.Property<&TInContext<&C::AsVector3f>::Read, &TInPass<&C::SetAsVector3f>::Write>("AsVector3f", "TVector3f");
        c.Property<&TInContext<&C::AsVector4f>::Read, &TInPass<&C::SetAsVector4f>::Write>("AsVector4f", "TVector4f");
        c.Property<&TInContext<&C::AsVector1i>::Read, &TInPass<&C::SetAsVector1i>::Write>("AsVector1i", "Integer");
        c.Property<&TInContext<&C::AsVector2i>::Read, &TInPass<&C::SetAsVector2i>::Write>("AsVector2i", "TVector2i");
        c.Property<&TInContext<&C::AsVector3i>::Read, &TInPass<&C::SetAsVector3i>::Write>("AsVector3i", "TVector3i");
        c.Property<&TInContext<&C::AsVector4i>::Read, &TInPass<&C::SetAsVector4i>::Write>("AsVector4i", "TVector4i");
        c.Property<&TInContext<&C::AsMatrix2f>::Read, &TInPass<&C::SetAsMatrix2f>::Write>("AsMatrix2f", "TMatrix2f");
        c.Property<&TInContext<&C::AsMatrix3f>::Read, &TInPass<&C::SetAsMatrix3f>::Write>("AsMatrix3f", "TMatrix3f");
        c.Property<&TInContext<&C::AsMatrix4f>::Read, &TInPass<&C::SetAsMatrix4f>::Write>("AsMatrix4f", "TMatrix4f");
        // The null reader makes these properties write-only: AsTexture2D[0] := T calls the setter
        // with index 0 and T, and there is nothing to read back.
        c.IndexedProperty<nullptr, &SetTextureOf<&C::SetAsTexture1D>>(
            "Property AsTexture1D[const TextureIndex: Integer]:TGLTexture; Default;");
        c.IndexedProperty<nullptr, &SetTextureOf<&C::SetAsTexture2D>>(
            "Property AsTexture2D[const TextureIndex: Integer]:TGLTexture; Default;");
        c.IndexedProperty<nullptr, &SetTextureOf<&C::SetAsTexture3D>>(
            "Property AsTexture3D[const TextureIndex: Integer]:TGLTexture; Default;");
        c.IndexedProperty<nullptr, &SetTextureOf<&C::SetAsTextureRect>>(
            "Property AsTextureRect[const TextureIndex: Integer]:TGLTexture; Default;");
        c.IndexedProperty<nullptr, &SetTextureOf<&C::SetAsTextureCube>>(
            "Property AsTextureCube[const TextureIndex: Integer]:TGLTexture; Default;");
    }

    u.Routine<&ApplyBlendingModeExOf>("procedure ApplyBlendingModeEx(const BlendingMode: TGLBlendingModeEx);");
    u.Routine<&UnApplyBlendingModeExOf>("procedure UnApplyBlendingModeEx;");
    // The default target is part of the script declaration only; InitTextureOf itself always takes
    // three arguments.
    u.Routine<&InitTextureOf>("procedure InitTexture(const TextureHandle: Cardinal; const TextureSize: TGLSize; "
                              "const TextureTarget: Word = GL_TEXTURE_2D);");
    u.Routine<&QuadOf<&DrawTexturedScreenQuad>>("procedure DrawTexturedScreenQuad;");
    // Quads that take a viewport size use SizedQuadOf and the others QuadOf, so the wrapper has to
    // follow the routine's signature.
    u.Routine<&SizedQuadOf<&DrawTexturedScreenQuad2>>(
        "procedure DrawTexturedScreenQuad2(const ViewPortSize: TGLSize);");
    u.Routine<&QuadOf<&DrawTexturedScreenQuad3>>("procedure DrawTexturedScreenQuad3;");
    u.Routine<&SizedQuadOf<&DrawTexturedScreenQuad4>>(
        "procedure DrawTexturedScreenQuad4(const ViewPortSize: TGLSize);");
    u.Routine<&SizedQuadOf<&DrawTexturedScreenQuad5>>(
        "procedure DrawTexturedScreenQuad5(const ViewPortSize: TGLSize);");
    u.Routine<&SizedQuadOf<&DrawTexturedScreenQuad6>>(
        "procedure DrawTexturedScreenQuad6(const ViewPortSize: TGLSize);");
    u.Routine<&CopyOf<&CopyScreentoTexture>>(
        "procedure CopyScreentoTexture(const ViewPortSize: TGLSize; const TextureTarget: Word = GL_TEXTURE_2D);");
    u.Routine<&CopyOf<&CopyScreentoTexture2>>(
        "procedure CopyScreentoTexture2(const ViewPortSize: TGLSize; const TextureTarget: Word = GL_TEXTURE_2D);");
}

void GLCustomShader_impInitialization()
{
    // Registration only passes function addresses and type information, so this unit's own code
    // makes no OpenGL call here; the checks run when a script calls a wrapper.
    RunBindingUnit("GLCustomShader_imp", RegisterGLCustomShader);
}

void GLCustomShader_impFinalization()
{
    FinishBindingUnit("GLCustomShader_imp");
}

} // namespace vx
