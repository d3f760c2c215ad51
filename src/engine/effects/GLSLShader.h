// GLSLShader: shaders compiled from GLSL texts into one program object at the first application, made current
// around the drawing of an object; their uniforms are set through one typed parameter object.
#pragma once

#include "engine/base/GLContext.h"
#include "engine/effects/GLCustomShader.h"

#include <memory>
#include <string>

namespace vx {

class TGLCustomGLSLShader;

VX_EVENT_TYPE(TGLSLShaderEvent, void(TGLCustomGLSLShader* Shader))
VX_EVENT_TYPE(TGLSLShaderUnUplyEvent, void(TGLCustomGLSLShader* Shader, bool& ThereAreMorePasses))

VX_DECLARE_EXCEPTION(EGLSLShaderException, EGLCustomShaderException, "")

// One uniform of a program: the writers act on the current program, the readers name the program.
class TGLSLShaderParameter : public TGLCustomShaderParameter {
    VX_CLASS(TGLSLShaderParameter, TGLCustomShaderParameter)
public:
    float GetAsVector1f() override;
    int32_t GetAsVector1i() override;
    TVector2f GetAsVector2f() override;
    TVector2i GetAsVector2i() override;
    TVector3f GetAsVector3f() override;
    TVector3i GetAsVector3i() override;
    TVector4f GetAsVector4f() override;
    TVector4i GetAsVector4i() override;
    void SetAsVector1f(float Value) override;
    void SetAsVector1i(int32_t Value) override;
    void SetAsVector2i(const TVector2i& Value) override;
    void SetAsVector3i(const TVector3i& Value) override;
    void SetAsVector4i(const TVector4i& Value) override;
    void SetAsVector2f(const TVector2f& Value) override;
    void SetAsVector3f(const TVector3f& Value) override;
    void SetAsVector4f(const TVector4f& Value) override;
    TMatrix2f GetAsMatrix2f() override;
    TMatrix3f GetAsMatrix3f() override;
    TMatrix4f GetAsMatrix4f() override;
    void SetAsMatrix2f(const TMatrix2f& Value) override;
    void SetAsMatrix3f(const TMatrix3f& Value) override;
    void SetAsMatrix4f(const TMatrix4f& Value) override;
    // The sampler's unit, read at the parameter's location.
    GLuint GetAsCustomTexture(int32_t TextureIndex, GLenum TextureTarget) override;
    // Binds the texture on unit TextureIndex, points the sampler there and selects unit 0 again.
    void SetAsCustomTexture(int32_t TextureIndex, GLenum TextureTarget, GLuint Value) override;

    TGLProgramHandle* ProgramObject() const { return programObject_; }
    void SetProgramObject(TGLProgramHandle* value) { programObject_ = value; }
    int32_t ParameterID() const { return parameterID_; }
    void SetParameterID(int32_t value) { parameterID_ = value; }

private:
    template <class V> V ReadFloats();
    template <class V> V ReadInts();

    TGLProgramHandle* programObject_ = nullptr;
    int32_t parameterID_ = 0;
};

class TGLCustomGLSLShader : public TGLCustomShader {
    VX_CLASS(TGLCustomGLSLShader, TGLCustomShader)
public:
    explicit TGLCustomGLSLShader(TComponent* AOwner);
    ~TGLCustomGLSLShader() override;

    // The programs and settings; from another GLSL shader it also releases this one, so that the next
    // application compiles the copied texts.
    void Assign(TPersistent* Source) override;
    bool ShaderSupported() const override;

    // The shader's one parameter object, pointed at the named uniform of the built program. A name the program
    // does not use, or a shader without a built program, fails the assertion "Unknown uniform "<name>" or program
    // not in use".
    TGLSLShaderParameter* Param(const std::string& Index);
    // The parameter object pointed at a uniform location.
    TGLSLShaderParameter* DirectParam(uint32_t Index);

    // Runs OnInitialize with the program current.
    virtual void FireOnInitialize();
    // nil until built.
    virtual TGLProgramHandle* GetProgramHandle() const { return programObject_.get(); }
    virtual TGLSLShaderParameter* GetParameterObject() const { return parameterObject_.get(); }

    TGLSLShaderEvent OnApply;
    TGLSLShaderUnUplyEvent OnUnApply;
    TGLSLShaderEvent OnInitialize;

protected:
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    bool DoUnApply(TRenderContextInfo& rci) override;
    // Compiles the enabled programs and links them. Whatever fails leaves the program freed and the shader
    // disabled before the failure is reacted to.
    void InitializeResources() override;
    void FinalizeResources() override;

private:
    void FreeProgramObject();
    void RequireProgram(const std::string& name) const;

    std::unique_ptr<TGLProgramHandle> programObject_;
    std::unique_ptr<TGLSLShaderParameter> parameterObject_;
};

class TGLSLShader : public TGLCustomGLSLShader {
    VX_CLASS(TGLSLShader, TGLCustomGLSLShader)
public:
    using TGLCustomGLSLShader::TGLCustomGLSLShader;
    static void Publish(TPublisher& p);
};

} // namespace vx
