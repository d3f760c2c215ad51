// GLSLDiffuseSpecularShader: per-pixel diffuse and specular lighting by OpenGL light 0, or lights 0 to n - 1, over
// a base texture, in GLSL. The shaders write their program texts before every build.
#pragma once

#include "engine/effects/GLSLBumpShader.h"

#include <memory>
#include <string>

namespace vx {

VX_DECLARE_EXCEPTION(EGLSLDiffuseSpecularShaderException, EGLSLShaderException, "")

// The program texts; realistic chooses the colour form that adds the specular term outside the texture.
void BuildDiffuseSpecularVertexProgram(TStrings* AProgram);
void BuildDiffuseSpecularFragmentProgram(TStrings* AProgram, bool realistic);
void BuildDiffuseSpecularFragmentProgramAM(TStrings* AProgram, bool realistic);
void BuildMLDiffuseSpecularVertexProgram(TStrings* AProgram);
void BuildMLDiffuseSpecularFragmentHead(TStrings* AProgram);
// The terms of GL light lightIndex.
void AddMLDiffuseSpecularLight(TStrings* AProgram, int lightIndex);
void FinishMLDiffuseSpecularFragment(TStrings* AProgram, bool realistic, int lightCount, float lightCompensation);

class TGLBaseCustomGLSLDiffuseSpecular : public TGLCustomGLSLShader {
    VX_CLASS(TGLBaseCustomGLSLDiffuseSpecular, TGLCustomGLSLShader)
public:
    explicit TGLBaseCustomGLSLDiffuseSpecular(TComponent* AOwner);

    float SpecularPower() const { return specularPower_; }
    void SetSpecularPower(float value) { specularPower_ = value; }
    float LightPower() const { return lightPower_; }
    void SetLightPower(float value) { lightPower_ = value; }
    // Changes the program text: the writer releases the shader.
    bool RealisticSpecular() const { return realisticSpecular_; }
    void SetRealisticSpecular(bool value);

protected:
    // Writes the texts, builds, and finds the uniforms DoApply writes.
    void InitializeResources() override;
    virtual void BuildPrograms() = 0;
    virtual void LocateUniforms();
    // Makes the program current and writes SpecPower and LightIntensity.
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    bool DoUnApply(TRenderContextInfo& rci) override;
    GLint Locate(const char* name) const;
    void SetUniform(GLint location, float value);
    void SetUniform(GLint location, const TColorVector& value);

    GLint mainTextureLocation_ = -1;

private:
    float specularPower_ = 8.0f;
    float lightPower_ = 1.0f;
    bool realisticSpecular_ = false;
    GLint specPowerLocation_ = -1, lightIntensityLocation_ = -1;
};

// Adds a named main texture of a material library.
class TGLBaseGLSLDiffuseSpecularShaderMT : public TGLBaseCustomGLSLDiffuseSpecular, public IGLMaterialLibraryHolder {
    VX_CLASS(TGLBaseGLSLDiffuseSpecularShaderMT, TGLBaseCustomGLSLDiffuseSpecular)
public:
    explicit TGLBaseGLSLDiffuseSpecularShaderMT(TComponent* AOwner);
    ~TGLBaseGLSLDiffuseSpecularShaderMT() override;

    TGLTexture* MainTexture() const { return textures_.Texture(TGLSLLibraryTextures::tsMain); }
    void SetMainTexture(TGLTexture* value) { textures_.SetTexture(TGLSLLibraryTextures::tsMain, value); }
    // The texture's library material name; "" without a library.
    std::string MainTextureName() const;
    // Through the library; without one the name waits, and outside loading that raises.
    void SetMainTextureName(const std::string& value);

    TGLMaterialLibrary* MaterialLibrary() const { return textures_.Library(); }
    // Resolves the waiting name; nil forgets it.
    virtual void SetMaterialLibrary(TGLMaterialLibrary* value);
    TGLMaterialLibrary* GetMaterialLibrary() const override { return MaterialLibrary(); }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;

private:
    TGLSLLibraryTextures textures_;
    std::string pendingMainName_;
};

// Own ambient, diffuse and specular colours in place of the light's.
class TGLCustomGLSLDiffuseSpecularShaderAM : public TGLBaseGLSLDiffuseSpecularShaderMT {
    VX_CLASS(TGLCustomGLSLDiffuseSpecularShaderAM, TGLBaseGLSLDiffuseSpecularShaderMT)
public:
    explicit TGLCustomGLSLDiffuseSpecularShaderAM(TComponent* AOwner);
    ~TGLCustomGLSLDiffuseSpecularShaderAM() override;

    TGLColor* AmbientColor() const { return ambientColor_.get(); }
    TGLColor* DiffuseColor() const { return diffuseColor_.get(); }
    TGLColor* SpecularColor() const { return specularColor_.get(); }
    // The mean of the three colours' alpha values; the writer sets all three.
    float Alpha() const;
    void SetAlpha(float value);

protected:
    void BuildPrograms() override;
    void LocateUniforms() override;
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;

private:
    std::unique_ptr<TGLColor> ambientColor_;
    std::unique_ptr<TGLColor> diffuseColor_;
    std::unique_ptr<TGLColor> specularColor_;
    GLint ambientLocation_ = -1, diffuseLocation_ = -1, specularLocation_ = -1;
};

class TGLCustomGLSLDiffuseSpecularShader : public TGLBaseCustomGLSLDiffuseSpecular {
    VX_CLASS(TGLCustomGLSLDiffuseSpecularShader, TGLBaseCustomGLSLDiffuseSpecular)
public:
    using TGLBaseCustomGLSLDiffuseSpecular::TGLBaseCustomGLSLDiffuseSpecular;

protected:
    void BuildPrograms() override;
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
};

class TGLCustomGLSLDiffuseSpecularShaderMT : public TGLBaseGLSLDiffuseSpecularShaderMT {
    VX_CLASS(TGLCustomGLSLDiffuseSpecularShaderMT, TGLBaseGLSLDiffuseSpecularShaderMT)
public:
    using TGLBaseGLSLDiffuseSpecularShaderMT::TGLBaseGLSLDiffuseSpecularShaderMT;

protected:
    void BuildPrograms() override;
};

// The number of lights of the multi-light shaders and the factor that evens out their brightness.
class TGLSLLightCount {
public:
    explicit TGLSLLightCount(TGLShader* shader) : shader_(shader) {}
    int32_t LightCount() const { return lightCount_; }
    // Below 1 fails the assertion "Error: This shader needs at least one LightSource!".
    void SetLightCount(int32_t value);
    float LightCompensation() const { return lightCompensation_; }
    void SetLightCompensation(float value);
    void BuildPrograms(TGLCustomShader& shader, bool realistic) const;

private:
    TGLShader* shader_;
    int32_t lightCount_ = 1;
    float lightCompensation_ = 1.0f;
};

class TGLCustomGLSLMLDiffuseSpecularShader : public TGLBaseCustomGLSLDiffuseSpecular {
    VX_CLASS(TGLCustomGLSLMLDiffuseSpecularShader, TGLBaseCustomGLSLDiffuseSpecular)
public:
    explicit TGLCustomGLSLMLDiffuseSpecularShader(TComponent* AOwner);

    int32_t LightCount() const { return lights_.LightCount(); }
    void SetLightCount(int32_t value) { lights_.SetLightCount(value); }
    float LightCompensation() const { return lights_.LightCompensation(); }
    void SetLightCompensation(float value) { lights_.SetLightCompensation(value); }

protected:
    void BuildPrograms() override;
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;

private:
    TGLSLLightCount lights_;
};

class TGLCustomGLSLMLDiffuseSpecularShaderMT : public TGLBaseGLSLDiffuseSpecularShaderMT {
    VX_CLASS(TGLCustomGLSLMLDiffuseSpecularShaderMT, TGLBaseGLSLDiffuseSpecularShaderMT)
public:
    explicit TGLCustomGLSLMLDiffuseSpecularShaderMT(TComponent* AOwner);

    int32_t LightCount() const { return lights_.LightCount(); }
    void SetLightCount(int32_t value) { lights_.SetLightCount(value); }
    float LightCompensation() const { return lights_.LightCompensation(); }
    void SetLightCompensation(float value) { lights_.SetLightCompensation(value); }

protected:
    void BuildPrograms() override;

private:
    TGLSLLightCount lights_;
};

class TGLSLDiffuseSpecularShader : public TGLCustomGLSLDiffuseSpecularShader {
    VX_CLASS(TGLSLDiffuseSpecularShader, TGLCustomGLSLDiffuseSpecularShader)
public:
    using TGLCustomGLSLDiffuseSpecularShader::TGLCustomGLSLDiffuseSpecularShader;
    static void Publish(TPublisher& p);
};

class TGLSLDiffuseSpecularShaderMT : public TGLCustomGLSLDiffuseSpecularShaderMT {
    VX_CLASS(TGLSLDiffuseSpecularShaderMT, TGLCustomGLSLDiffuseSpecularShaderMT)
public:
    using TGLCustomGLSLDiffuseSpecularShaderMT::TGLCustomGLSLDiffuseSpecularShaderMT;
    static void Publish(TPublisher& p);
};

class TGLSLDiffuseSpecularShaderAM : public TGLCustomGLSLDiffuseSpecularShaderAM {
    VX_CLASS(TGLSLDiffuseSpecularShaderAM, TGLCustomGLSLDiffuseSpecularShaderAM)
public:
    using TGLCustomGLSLDiffuseSpecularShaderAM::TGLCustomGLSLDiffuseSpecularShaderAM;
    static void Publish(TPublisher& p);
};

class TGLSLMLDiffuseSpecularShader : public TGLCustomGLSLMLDiffuseSpecularShader {
    VX_CLASS(TGLSLMLDiffuseSpecularShader, TGLCustomGLSLMLDiffuseSpecularShader)
public:
    using TGLCustomGLSLMLDiffuseSpecularShader::TGLCustomGLSLMLDiffuseSpecularShader;
    static void Publish(TPublisher& p);
};

class TGLSLMLDiffuseSpecularShaderMT : public TGLCustomGLSLMLDiffuseSpecularShaderMT {
    VX_CLASS(TGLSLMLDiffuseSpecularShaderMT, TGLCustomGLSLMLDiffuseSpecularShaderMT)
public:
    using TGLCustomGLSLMLDiffuseSpecularShaderMT::TGLCustomGLSLMLDiffuseSpecularShaderMT;
    static void Publish(TPublisher& p);
};

} // namespace vx
