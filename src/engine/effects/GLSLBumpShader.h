// GLSLBumpShader: per-pixel lighting with a tangent-space normal map, an optional specular map and OpenGL light 0
// or a set of lights, in GLSL. The shaders write their program texts before every build; the textures they use
// are textures of library materials, named in stored worlds.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/effects/GLSLShader.h"

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class TGLCadencer;

// The light sources of the multi-light shaders as component streams write them: the numbers 1 to 8.
const TTypeInfo* TypeInfoOfSet(TGLLightSourceSet*);

VX_DECLARE_EXCEPTION(EGLSLBumpShaderException, EGLSLShaderException, "")

// The settings several kinds of shader share, for tools that handle them alike.
class IGLShaderSettings {
public:
    static constexpr std::string_view Guid = "{04089C64-60C2-43F5-AC9C-38ED46264812}";
    virtual ~IGLShaderSettings() = default;
    virtual void SetTextures(std::span<TGLTexture* const> Textures) = 0;
    virtual void GetTextures(std::span<TGLTexture*> Textures) = 0;
    virtual void SetColors(const TColorVector& AmbientColor, const TColorVector& DiffuseColor,
                           const TColorVector& SpecularColor) = 0;
    virtual void GetColors(TColorVector& AmbientColor, TColorVector& DiffuseColor, TColorVector& SpecularColor) = 0;
    virtual void SetSharedSettings(TGLCadencer* Cadencer, TGLMaterialLibrary* MaterialLibrary,
                                   TGLLightSourceSet LightSources) = 0;
    virtual void GetSharedSettings(TGLCadencer*& Cadencer, TGLMaterialLibrary*& MaterialLibrary,
                                   TGLLightSourceSet& LightSources) = 0;
    virtual float GetAlphaValue() = 0;
    virtual void SetAlphaValue(float Value) = 0;
    virtual std::string GetDescription() = 0;
};

// The material library of a GLSL lighting shader and the library textures the shader points at without owning
// them. It remembers which library material holds each texture and stays linked to that material's library also
// after the shader has moved to another library, so that the shader hears when the material or its library goes
// and never draws with a texture that has gone.
class TGLSLLibraryTextures {
public:
    enum TSlot { tsNormal, tsSpecular, tsMain };
    // onRemoved runs for each slot whose texture's library material was removed; the slot is already empty.
    TGLSLLibraryTextures(TComponent* shader, std::function<void(TSlot)> onRemoved);
    ~TGLSLLibraryTextures();
    TGLSLLibraryTextures(const TGLSLLibraryTextures&) = delete;
    TGLSLLibraryTextures& operator=(const TGLSLLibraryTextures&) = delete;

    TGLMaterialLibrary* Library() const { return library_; }
    void SetLibrary(TGLMaterialLibrary* value);

    struct TRemoval {
        // The slots emptied because the component held their textures.
        std::array<bool, 3> Emptied{};
        // The component was the library.
        bool WasLibrary = false;
    };
    // A component is being removed, perhaps half destroyed: what it held is forgotten without a call into it.
    TRemoval ComponentRemoved(const TComponent* component);

    TGLTexture* Texture(TSlot slot) const { return slots_[slot].Texture; }
    void SetTexture(TSlot slot, TGLTexture* value);

private:
    struct TEntry {
        TGLTexture* Texture = nullptr;
        // Compared with removed items only, never used.
        const TGLLibMaterial* Holder = nullptr;
        TGLMaterialLibrary* HolderLibrary = nullptr;
    };
    void FindHolder(TEntry& entry) const;
    // Links to the library and to every library holding a texture, and to no other.
    void Relink();
    void Link(TGLMaterialLibrary* library);
    void Unlink(TGLMaterialLibrary* library);
    void LibMaterialRemoved(const TGLMaterialLibrary* library, const TCollectionItem* item);

    TComponent* shader_;
    std::function<void(TSlot)> onRemoved_;
    TGLMaterialLibrary* library_ = nullptr;
    std::array<TEntry, 3> slots_{};
    std::vector<TGLMaterialLibrary*> linked_;
};

// A constant of a program text: fixed notation with the given decimals, halves away from zero, "." as the
// separator whatever the locale.
std::string ProgramConstantText(double value, int decimals);
// The factor of the multi-light shaders for n lights: ((n - 1) × compensation + 1) / n.
double LightCompensationFactor(int lightCount, float compensation);

// The program texts; hasNormal and hasSpecular say whether a normal and a specular texture are assigned.
void BuildBumpVertexProgram(TStrings* AProgram);
void BuildBumpFragmentProgram(TStrings* AProgram, bool hasNormal, bool hasSpecular);
void BuildBumpFragmentProgramAM(TStrings* AProgram, bool hasNormal, bool hasSpecular);
void BuildMLBumpVertexProgram(TStrings* AProgram);
void BuildMLBumpFragmentHead(TStrings* AProgram, bool hasNormal, bool hasSpecular);
// The terms of GL light lightIndex (0 to 7).
void AddMLBumpLight(TStrings* AProgram, int lightIndex);
void FinishMLBumpFragment(TStrings* AProgram, int lightCount, float lightCompensation);

class TGLBaseCustomGLSLBumpShader : public TGLCustomGLSLShader, public IGLMaterialLibraryHolder {
    VX_CLASS(TGLBaseCustomGLSLBumpShader, TGLCustomGLSLShader)
public:
    explicit TGLBaseCustomGLSLBumpShader(TComponent* AOwner);
    ~TGLBaseCustomGLSLBumpShader() override;

    float BumpHeight() const { return bumpHeight_; }
    void SetBumpHeight(float value) { bumpHeight_ = value; }
    int32_t BumpSmoothness() const { return bumpSmoothness_; }
    void SetBumpSmoothness(int32_t value) { bumpSmoothness_ = value; }
    float SpecularPower() const { return specularPower_; }
    void SetSpecularPower(float value) { specularPower_ = value; }
    float SpecularSpread() const { return specularSpread_; }
    void SetSpecularSpread(float value) { specularSpread_ = value; }
    float LightPower() const { return lightPower_; }
    void SetLightPower(float value) { lightPower_ = value; }

    // The program texts depend on whether these are assigned: the writers release the shader.
    TGLTexture* NormalTexture() const { return textures_.Texture(TGLSLLibraryTextures::tsNormal); }
    void SetNormalTexture(TGLTexture* value);
    TGLTexture* SpecularTexture() const { return textures_.Texture(TGLSLLibraryTextures::tsSpecular); }
    void SetSpecularTexture(TGLTexture* value);
    // The texture's library material name, else the name waiting for a library.
    std::string NormalTextureName() const;
    // Through the library; without one the name waits, and outside loading that raises.
    void SetNormalTextureName(const std::string& value);
    std::string SpecularTextureName() const;
    void SetSpecularTextureName(const std::string& value);

    TGLMaterialLibrary* MaterialLibrary() const { return textures_.Library(); }
    // Resolves the waiting names; nil forgets them and keeps the textures.
    virtual void SetMaterialLibrary(TGLMaterialLibrary* value);
    TGLMaterialLibrary* GetMaterialLibrary() const override { return MaterialLibrary(); }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Writes the texts, builds, and finds the uniforms DoApply writes.
    void InitializeResources() override;
    virtual void BuildPrograms() = 0;
    // Once per build: the locations of the uniforms DoApply writes.
    virtual void LocateUniforms();
    // Makes the program current and writes the common uniforms.
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    bool DoUnApply(TRenderContextInfo& rci) override;
    // The location of a uniform of the built program; one the program lacks fails the assertion of Param.
    GLint Locate(const char* name) const;
    void SetUniform(GLint location, float value);
    void SetUniform(GLint location, const TColorVector& value);
    void SetUniformTexture(GLint location, int32_t unit, TGLTexture* texture);
    void SetUniformInteger(GLint location, int32_t value);
    // A texture name to resolve through the library, or to keep waiting.
    TGLTexture* ResolveName(const std::string& value, std::string& pending) const;
    std::string NameOf(TGLTexture* texture, const std::string& pending) const;
    virtual void TextureRemoved(TGLSLLibraryTextures::TSlot slot);
    virtual void LibraryRemoved(const TGLSLLibraryTextures::TRemoval& removal);

    TGLSLLibraryTextures textures_;

private:
    float bumpHeight_ = 0.5f;
    int32_t bumpSmoothness_ = 300;
    float specularPower_ = 6.0f;
    float specularSpread_ = 1.5f;
    float lightPower_ = 1.0f;
    std::string pendingNormalName_;
    std::string pendingSpecularName_;
    struct TLocations {
        GLint SpecularPower = -1, SpecularSpread = -1, LightPower = -1, SpecMap = -1, BumpMap = -1, BumpHeight = -1,
              BumpSmoothness = -1;
    } locations_;
};

// Adds the main texture, a library texture that gives the base colour on unit 0.
class TGLBaseCustomGLSLBumpShaderMT : public TGLBaseCustomGLSLBumpShader {
    VX_CLASS(TGLBaseCustomGLSLBumpShaderMT, TGLBaseCustomGLSLBumpShader)
public:
    using TGLBaseCustomGLSLBumpShader::TGLBaseCustomGLSLBumpShader;

    TGLTexture* MainTexture() const { return textures_.Texture(TGLSLLibraryTextures::tsMain); }
    void SetMainTexture(TGLTexture* value) { textures_.SetTexture(TGLSLLibraryTextures::tsMain, value); }
    std::string MainTextureName() const;
    void SetMainTextureName(const std::string& value);
    void SetMaterialLibrary(TGLMaterialLibrary* value) override;

protected:
    void LocateUniforms() override;
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    // baseMap := the main texture on unit 0.
    void ApplyMainTexture();
    void LibraryRemoved(const TGLSLLibraryTextures::TRemoval& removal) override;

private:
    std::string pendingMainName_;
    GLint baseMapLocation_ = -1;
};

// Own ambient, diffuse and specular colours in place of the light's.
class TGLCustomGLSLBumpShaderAM : public TGLBaseCustomGLSLBumpShaderMT {
    VX_CLASS(TGLCustomGLSLBumpShaderAM, TGLBaseCustomGLSLBumpShaderMT)
public:
    explicit TGLCustomGLSLBumpShaderAM(TComponent* AOwner);
    ~TGLCustomGLSLBumpShaderAM() override;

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

class TGLCustomGLSLBumpShaderMT : public TGLBaseCustomGLSLBumpShaderMT {
    VX_CLASS(TGLCustomGLSLBumpShaderMT, TGLBaseCustomGLSLBumpShaderMT)
public:
    using TGLBaseCustomGLSLBumpShaderMT::TGLBaseCustomGLSLBumpShaderMT;

protected:
    void BuildPrograms() override;
};

// The settings interface of the shaders that take their base colour from unit 0.
class TGLSLBumpShaderSettings : public IGLShaderSettings {
public:
    void SetTextures(std::span<TGLTexture* const> Textures) override;
    void GetTextures(std::span<TGLTexture*> Textures) override;
    void SetColors(const TColorVector&, const TColorVector&, const TColorVector&) override {}
    void GetColors(TColorVector& AmbientColor, TColorVector& DiffuseColor, TColorVector& SpecularColor) override;
    void SetSharedSettings(TGLCadencer* Cadencer, TGLMaterialLibrary* MaterialLibrary,
                           TGLLightSourceSet LightSources) override;
    void GetSharedSettings(TGLCadencer*& Cadencer, TGLMaterialLibrary*& MaterialLibrary,
                           TGLLightSourceSet& LightSources) override;
    float GetAlphaValue() override { return -1.0f; }
    void SetAlphaValue(float) override {}
    std::string GetDescription() override;

protected:
    virtual TGLBaseCustomGLSLBumpShader& SettingsShader() = 0;
    virtual TGLLightSourceSet SettingsLightSources() const { return TGLLightSourceSet{1}; }
    virtual void SetSettingsLightSources(TGLLightSourceSet) {}
};

class TGLCustomGLSLBumpShader : public TGLBaseCustomGLSLBumpShader, public TGLSLBumpShaderSettings {
    VX_CLASS(TGLCustomGLSLBumpShader, TGLBaseCustomGLSLBumpShader)
public:
    using TGLBaseCustomGLSLBumpShader::TGLBaseCustomGLSLBumpShader;

protected:
    void BuildPrograms() override;
    void LocateUniforms() override;
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    TGLBaseCustomGLSLBumpShader& SettingsShader() override { return *this; }

private:
    GLint baseMapLocation_ = -1;
};

// The light sources of the multi-light shaders, and the factor that evens out the brightness of several lights.
class TGLSLMultiLight {
public:
    explicit TGLSLMultiLight(TGLShader* shader) : shader_(shader) {}
    TGLLightSourceSet LightSources() const { return lightSources_; }
    // An empty set fails the assertion "Error: This shader needs at least one LightSource!".
    void SetLightSources(TGLLightSourceSet value);
    float LightCompensation() const { return lightCompensation_; }
    void SetLightCompensation(float value);
    // The fragment program's lights and its closing line.
    void AddLights(TStrings* AProgram) const;

private:
    TGLShader* shader_;
    TGLLightSourceSet lightSources_{1};
    float lightCompensation_ = 1.0f;
};

class TGLCustomGLSLMLBumpShader : public TGLBaseCustomGLSLBumpShader, public TGLSLBumpShaderSettings {
    VX_CLASS(TGLCustomGLSLMLBumpShader, TGLBaseCustomGLSLBumpShader)
public:
    explicit TGLCustomGLSLMLBumpShader(TComponent* AOwner);

    TGLLightSourceSet LightSources() const { return lights_.LightSources(); }
    void SetLightSources(TGLLightSourceSet value) { lights_.SetLightSources(value); }
    float LightCompensation() const { return lights_.LightCompensation(); }
    void SetLightCompensation(float value) { lights_.SetLightCompensation(value); }

protected:
    void BuildPrograms() override;
    void LocateUniforms() override;
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    TGLBaseCustomGLSLBumpShader& SettingsShader() override { return *this; }
    TGLLightSourceSet SettingsLightSources() const override { return LightSources(); }
    void SetSettingsLightSources(TGLLightSourceSet value) override { SetLightSources(value); }

private:
    TGLSLMultiLight lights_;
    GLint baseMapLocation_ = -1;
};

class TGLCustomGLSLMLBumpShaderMT : public TGLBaseCustomGLSLBumpShaderMT {
    VX_CLASS(TGLCustomGLSLMLBumpShaderMT, TGLBaseCustomGLSLBumpShaderMT)
public:
    explicit TGLCustomGLSLMLBumpShaderMT(TComponent* AOwner);

    TGLLightSourceSet LightSources() const { return lights_.LightSources(); }
    void SetLightSources(TGLLightSourceSet value) { lights_.SetLightSources(value); }
    float LightCompensation() const { return lights_.LightCompensation(); }
    void SetLightCompensation(float value) { lights_.SetLightCompensation(value); }

protected:
    void BuildPrograms() override;

private:
    TGLSLMultiLight lights_;
};

class TGLSLBumpShader : public TGLCustomGLSLBumpShader {
    VX_CLASS(TGLSLBumpShader, TGLCustomGLSLBumpShader)
public:
    using TGLCustomGLSLBumpShader::TGLCustomGLSLBumpShader;
    static void Publish(TPublisher& p);
};

class TGLSLBumpShaderMT : public TGLCustomGLSLBumpShaderMT {
    VX_CLASS(TGLSLBumpShaderMT, TGLCustomGLSLBumpShaderMT)
public:
    using TGLCustomGLSLBumpShaderMT::TGLCustomGLSLBumpShaderMT;
    static void Publish(TPublisher& p);
};

class TGLSLBumpShaderAM : public TGLCustomGLSLBumpShaderAM {
    VX_CLASS(TGLSLBumpShaderAM, TGLCustomGLSLBumpShaderAM)
public:
    using TGLCustomGLSLBumpShaderAM::TGLCustomGLSLBumpShaderAM;
    static void Publish(TPublisher& p);
};

class TGLSLMLBumpShader : public TGLCustomGLSLMLBumpShader {
    VX_CLASS(TGLSLMLBumpShader, TGLCustomGLSLMLBumpShader)
public:
    using TGLCustomGLSLMLBumpShader::TGLCustomGLSLMLBumpShader;
    static void Publish(TPublisher& p);
};

class TGLSLMLBumpShaderMT : public TGLCustomGLSLMLBumpShaderMT {
    VX_CLASS(TGLSLMLBumpShaderMT, TGLCustomGLSLMLBumpShaderMT)
public:
    using TGLCustomGLSLMLBumpShaderMT::TGLCustomGLSLMLBumpShaderMT;
    static void Publish(TPublisher& p);
};

} // namespace vx
