/*
 * Wraps a GLSL program, built from a vertex and a fragment text, as a shader that is applied
 * around a drawing. InitializeResources compiles and links the enabled texts, lets OnInitialize
 * set uniforms and then validates. After that DoApply makes the program current and DoUnApply
 * releases it once no further pass is asked for. Uniforms are reached through one parameter object
 * shared by all lookups, which follows the program's lifetime. Any build failure ends with no
 * program and a disabled shader.
 */
#include "engine/effects/GLSLShader.h"

#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/SysUtils.h"

#include <array>
#include <cstring>

namespace vx {

void GLSLShaderInitialization()
{
    RegisterClasses({TGLCustomGLSLShader::StaticClass(), TGLSLShader::StaticClass()});
}

void GLSLShaderFinalization()
{
    // Unregistered in the reverse order of registration, the derived class before its base.
    UnRegisterClass(TGLSLShader::StaticClass());
    UnRegisterClass(TGLCustomGLSLShader::StaticClass());
}

// ---- TGLSLShaderParameter ----

// The driver writes as many values as the uniform has, whatever was asked for: reads go through a buffer that
// holds the largest uniform (a 4 × 4 matrix) and the asked-for part is copied out.
template <class V> V TGLSLShaderParameter::ReadFloats()
{
    // Starts zeroed, so a query that GL rejects, such as one on handle 0 when there is no program,
    // reads as zeros.
    std::array<GLfloat, 16> buffer{};
    glGetUniformfvARB(programObject_ != nullptr ? programObject_->Handle() : 0, parameterID_, buffer.data());
    V result;
    static_assert(sizeof(V) <= sizeof(buffer));
    // Takes the leading values only: a vec4 holding 1, 2, 3, 4 read as a TVector2f gives 1, 2.
    std::memcpy(&result, buffer.data(), sizeof(V));
    return result;
}

template <class V> V TGLSLShaderParameter::ReadInts()
{
    // Same scheme as ReadFloats with integer values; sampler uniforms are read this way too.
    std::array<GLint, 16> buffer{};
    glGetUniformivARB(programObject_ != nullptr ? programObject_->Handle() : 0, parameterID_, buffer.data());
    V result;
    static_assert(sizeof(V) <= sizeof(buffer));
    std::memcpy(&result, buffer.data(), sizeof(V));
    return result;
}

float TGLSLShaderParameter::GetAsVector1f()
{
    return ReadFloats<float>();
}

int32_t TGLSLShaderParameter::GetAsVector1i()
{
    return ReadInts<int32_t>();
}

TVector2f TGLSLShaderParameter::GetAsVector2f()
{
    return ReadFloats<TVector2f>();
}

TVector2i TGLSLShaderParameter::GetAsVector2i()
{
    return ReadInts<TVector2i>();
}

TVector3f TGLSLShaderParameter::GetAsVector3f()
{
    return ReadFloats<TVector3f>();
}

TVector3i TGLSLShaderParameter::GetAsVector3i()
{
    return ReadInts<TVector3i>();
}

TVector4f TGLSLShaderParameter::GetAsVector4f()
{
    return ReadFloats<TVector4f>();
}

TVector4i TGLSLShaderParameter::GetAsVector4i()
{
    return ReadInts<TVector4i>();
}

TMatrix2f TGLSLShaderParameter::GetAsMatrix2f()
{
    return ReadFloats<TMatrix2f>();
}

TMatrix3f TGLSLShaderParameter::GetAsMatrix3f()
{
    return ReadFloats<TMatrix3f>();
}

TMatrix4f TGLSLShaderParameter::GetAsMatrix4f()
{
    return ReadFloats<TMatrix4f>();
}

void TGLSLShaderParameter::SetAsVector1f(float Value)
{
    // This and the other setters write to the program that is current in GL, while the getters
    // name their program by handle. A setter therefore needs the shader's program in use, as it is
    // during OnInitialize and OnApply.
    glUniform1fARB(parameterID_, Value);
}

void TGLSLShaderParameter::SetAsVector1i(int32_t Value)
{
    glUniform1iARB(parameterID_, Value);
}

void TGLSLShaderParameter::SetAsVector2i(const TVector2i& Value)
{
    glUniform2iARB(parameterID_, Value[0], Value[1]);
}

void TGLSLShaderParameter::SetAsVector3i(const TVector3i& Value)
{
    glUniform3iARB(parameterID_, Value[0], Value[1], Value[2]);
}

void TGLSLShaderParameter::SetAsVector4i(const TVector4i& Value)
{
    glUniform4iARB(parameterID_, Value[0], Value[1], Value[2], Value[3]);
}

void TGLSLShaderParameter::SetAsVector2f(const TVector2f& Value)
{
    glUniform2fARB(parameterID_, Value[0], Value[1]);
}

void TGLSLShaderParameter::SetAsVector3f(const TVector3f& Value)
{
    glUniform3fARB(parameterID_, Value[0], Value[1], Value[2]);
}

void TGLSLShaderParameter::SetAsVector4f(const TVector4f& Value)
{
    glUniform4fARB(parameterID_, Value[0], Value[1], Value[2], Value[3]);
}

void TGLSLShaderParameter::SetAsMatrix2f(const TMatrix2f& Value)
{
    // Matrices are handed over as they lie in memory, without transposing, so the elements must
    // already be in GL's column order.
    glUniformMatrix2fvARB(parameterID_, 1, GL_FALSE, Value[0].data());
}

void TGLSLShaderParameter::SetAsMatrix3f(const TMatrix3f& Value)
{
    glUniformMatrix3fvARB(parameterID_, 1, GL_FALSE, Value[0].data());
}

void TGLSLShaderParameter::SetAsMatrix4f(const TMatrix4f& Value)
{
    glUniformMatrix4fvARB(parameterID_, 1, GL_FALSE, Value[0].data());
}

GLuint TGLSLShaderParameter::GetAsCustomTexture(int32_t, GLenum)
{
    // A sampler uniform holds a texture unit number, so that number is the result, whichever
    // arguments are given.
    return static_cast<GLuint>(ReadInts<int32_t>());
}

void TGLSLShaderParameter::SetAsCustomTexture(int32_t TextureIndex, GLenum TextureTarget, GLuint Value)
{
    // The texture is bound to the unit and the sampler is pointed at it: index 2 uses
    // GL_TEXTURE0_ARB + 2 and stores 2 in the uniform. Unit 0 is made active again afterwards
    // because other code binds there by default, while the binding on the chosen unit stays.
    glActiveTextureARB(GL_TEXTURE0_ARB + TextureIndex);
    glBindTexture(TextureTarget, Value);
    glUniform1iARB(parameterID_, TextureIndex);
    glActiveTextureARB(GL_TEXTURE0_ARB);
}

// ---- TGLCustomGLSLShader ----

TGLCustomGLSLShader::TGLCustomGLSLShader(TComponent* AOwner)
    : TGLCustomShader(AOwner), parameterObject_(std::make_unique<TGLSLShaderParameter>())
{}

TGLCustomGLSLShader::~TGLCustomGLSLShader()
{
    // Finalised here, while this class's FinalizeResources still runs, in the context the program was made in.
    try {
        ReleaseShader();
    } catch (...) {
        // A destructor has nowhere to send a failed release.
    }
    // Stands outside the try block so that the program is freed even when the release has failed.
    FreeProgramObject();
}

void TGLCustomGLSLShader::Assign(TPersistent* Source)
{
    inherited::Assign(Source);
    if (dynamic_cast<TGLCustomGLSLShader*>(Source) != nullptr) {
        // The copied settings may carry other program texts, so the program built from the old
        // ones is dropped and the next initialisation builds anew.
        ReleaseShader();
        FreeProgramObject();
    }
}

bool TGLCustomGLSLShader::ShaderSupported() const
{
    return GL_ARB_shader_objects && GL_ARB_vertex_program && GL_ARB_vertex_shader && GL_ARB_fragment_shader;
}

void TGLCustomGLSLShader::RequireProgram(const std::string& name) const
{
    // The message is only made for a failure: uniforms are looked up for every drawing.
    if (programObject_ == nullptr)
        Assert(false, "Unknown uniform \"" + name + "\" or program not in use");
}

TGLSLShaderParameter* TGLCustomGLSLShader::Param(const std::string& Index)
{
    RequireProgram(Index);
    // Every lookup retargets the same object, so a returned pointer serves only until the next
    // call. After a = Param("x") and b = Param("y"), both point to one object, and writing through
    // a changes y.
    parameterObject_->SetParameterID(programObject_->GetUniformLocation(Index));
    return parameterObject_.get();
}

TGLSLShaderParameter* TGLCustomGLSLShader::DirectParam(uint32_t Index)
{
    RequireProgram(IntToStr(static_cast<int64_t>(Index)));
    // Takes a uniform location already known to the caller and so saves the lookup by name.
    parameterObject_->SetParameterID(static_cast<int32_t>(Index));
    return parameterObject_.get();
}

void TGLCustomGLSLShader::FireOnInitialize()
{
    if (!OnInitialize)
        return;
    // The handler sets uniforms, which reach only a current program, so the program is put in use
    // around the call.
    programObject_->UseProgramObject();
    try {
        OnInitialize(this);
    } catch (...) {
        // A failing handler must not leave the program current: it is about to be freed.
        programObject_->EndUseProgramObject();
        throw;
    }
    programObject_->EndUseProgramObject();
}

void TGLCustomGLSLShader::DoApply(TRenderContextInfo&, TObject*)
{
    // Stays current after this call so that the drawing uses it and OnApply can set uniforms;
    // DoUnApply ends the use.
    programObject_->UseProgramObject();
    if (OnApply)
        OnApply(this);
}

bool TGLCustomGLSLShader::DoUnApply(TRenderContextInfo&)
{
    bool thereAreMorePasses = false;
    if (OnUnApply)
        OnUnApply(this, thereAreMorePasses);
    // A handler that sets the flag gets another pass with the program still current, and the true
    // result tells the caller to draw again. Without a handler there is a single pass.
    if (!thereAreMorePasses)
        programObject_->EndUseProgramObject();
    return thereAreMorePasses;
}

void TGLCustomGLSLShader::FreeProgramObject()
{
    // Cleared first so that the shared parameter never points to a freed program. Calling this
    // again without a program does nothing more.
    parameterObject_->SetProgramObject(nullptr);
    programObject_.reset();
}

void TGLCustomGLSLShader::InitializeResources()
{
    // Every failure frees the program and disables the shader before the reaction, which may raise: a raising and
    // a silent reaction leave the same state, and disabling releases the shader so that enabling it again builds.
    const auto fail = [this](const std::string& message) {
        FreeProgramObject();
        SetEnabled(false);
        ReactToFailedInit(message);
    };
    if (!ShaderSupported()) {
        // Missing extensions leave no info log to report, so the message is empty.
        fail("");
        return;
    }
    try {
        const bool vertex = VertexProgram()->Enabled();
        const bool fragment = FragmentProgram()->Enabled();
        if (vertex || fragment) {
            programObject_.reset(TGLContextHandle::CreateAndAllocate<TGLProgramHandle>());
            parameterObject_->SetProgramObject(programObject_.get());
            // The program takes the component's name, or the class name when that is empty.
            programObject_->Name = Name().empty() ? ClassName() : Name();
        }
        if (vertex)
            programObject_->AddShader(TGLVertexShaderHandle::StaticClass(), VertexProgram()->Code()->Text(), false);
        if (fragment)
            programObject_->AddShader(TGLFragmentShaderHandle::StaticClass(), FragmentProgram()->Code()->Text(), false);
        // With both texts switched off there is nothing to link. This is not treated as a failure:
        // the shader is simply disabled below, without a reaction.
        if (!vertex && !fragment)
            FreeProgramObject();
        else if (!programObject_->LinkProgram())
            throw EGLSLShaderException(programObject_->InfoLog());
    } catch (const Exception& e) {
        fail(e.Message());
        return;
    }
    // Enabled follows the outcome of the build, so an enabled shader that gets past this point has
    // a linked program.
    SetEnabled(programObject_ != nullptr);
    if (!Enabled())
        return;
    try {
        // Uniforms are set before validation because validation judges the program with its
        // current values. All samplers start at unit 0, and samplers of different types on one
        // unit fail, so the handler must have the chance to spread them first.
        FireOnInitialize();
        if (!programObject_->ValidateProgram())
            throw EGLSLShaderException(programObject_->InfoLog());
    } catch (const Exception& e) {
        // An Exception raised by the OnInitialize handler ends here too and counts as a failed
        // build.
        fail(e.Message());
    }
}

void TGLCustomGLSLShader::FinalizeResources()
{
    // The inherited part runs while the program still exists; the program is freed last.
    inherited::FinalizeResources();
    FreeProgramObject();
}

// ---- TGLSLShader ----

void TGLSLShader::Publish(TPublisher& p)
{
    using C = TGLSLShader;
    // Both program objects are published without a setter: they belong to the shader and are
    // edited in place, not replaced.
    p.Property("FragmentProgram", &C::FragmentProgram, nullptr);
    p.Property("VertexProgram", &C::VertexProgram, nullptr);
    p.Property("OnApply", &C::OnApply);
    p.Property("OnUnApply", &C::OnUnApply);
    p.Property("OnInitialize", &C::OnInitialize);
    p.Property("ShaderStyle", &C::ShaderStyle, &C::SetShaderStyle).Default(ssLowLevel);
    p.Property("FailedInitAction", &C::FailedInitAction, &C::SetFailedInitAction).Default(fiaRaiseStandardException);
}

} // namespace vx
