// GLBumpShader: bump mapping without GLSL. The material's texture on unit 0 is a normal map; every enabled light
// draws the object once more, through the dot-3 texture combiners fed by a generated assembler vertex program, or
// through a generated assembler vertex and fragment program pair with specular highlights, attenuation and
// parallax. Further passes multiply in a diffuse texture and add the ambient term.
#pragma once

#include "engine/base/VectorLists.h"
#include "engine/scene/GLMaterial.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

enum TBumpMethod : std::uint8_t { bmDot3TexCombiner, bmBasicARBFP };
VX_ENUM_TYPE(TBumpMethod, "bmDot3TexCombiner", "bmBasicARBFP")

enum TBumpSpace : std::uint8_t { bsObject, bsTangentExternal, bsTangentQuaternion };
VX_ENUM_TYPE(TBumpSpace, "bsObject", "bsTangentExternal", "bsTangentQuaternion")

enum TBumpOption : std::uint8_t {
    boDiffuseTexture2,
    boSpecularTexture3,
    boUseSecondaryTexCoords,
    boLightAttenuation,
    boParallaxMapping
};
VX_ENUM_TYPE(TBumpOption, "boDiffuseTexture2", "boSpecularTexture3", "boUseSecondaryTexCoords", "boLightAttenuation",
             "boParallaxMapping")
using TBumpOptions = TSet<TBumpOption>;
VX_SET_TYPE(TBumpOptions, TBumpOption)

enum TSpecularMode : std::uint8_t { smOff, smBlinn, smPhong };
VX_ENUM_TYPE(TSpecularMode, "smOff", "smBlinn", "smPhong")

class TGLBumpShader : public TGLShader {
    VX_CLASS(TGLBumpShader, TGLShader)
public:
    explicit TGLBumpShader(TComponent* AOwner);
    ~TGLBumpShader() override;
    static void Publish(TPublisher& p);

    // The writers of the settings the programs depend on delete both programs: the next application builds them.
    TBumpMethod BumpMethod() const { return bumpMethod_; }
    void SetBumpMethod(TBumpMethod value);
    TBumpSpace BumpSpace() const { return bumpSpace_; }
    void SetBumpSpace(TBumpSpace value);
    TBumpOptions BumpOptions() const { return bumpOptions_; }
    void SetBumpOptions(TBumpOptions value);
    TSpecularMode SpecularMode() const { return specularMode_; }
    void SetSpecularMode(TSpecularMode value);
    bool DesignTimeEnabled() const { return designTimeEnabled_; }
    void SetDesignTimeEnabled(bool value);
    float ParallaxOffset() const { return parallaxOffset_; }
    void SetParallaxOffset(float value);

    // The texts of the settings; a copy is kept (the texts of the programs built last).
    std::string BuildVertexProgram();
    std::string BuildFragmentProgram();
    const TStringList* VertexProgramText() const { return vertexProgramText_.get(); }
    const TStringList* FragmentProgramText() const { return fragmentProgramText_.get(); }
    // The GL names of the loaded programs, 0 for none.
    GLuint VertexProgramHandle() const { return vertexProgram_; }
    GLuint FragmentProgramHandle() const { return fragmentProgram_; }
    // The number of lights the last application found.
    int LightCount() const { return lightCount_; }

    // Public: scripts call the passes themselves.
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    bool DoUnApply(TRenderContextInfo& rci) override;

protected:
    // The programs go with the shader's resources, in the context they were made in.
    void FinalizeResources() override;

    // Sets up the pass of the first pending light.
    void StartLightPass(GLenum lightID);
    void ReleaseVertexProgram();
    void ReleaseFragmentProgram();

private:
    bool Idle() const;
    // The settings changed: both programs go.
    void SettingsChanged();
    void DeleteGLPrograms();
    void LoadPrograms();
    // Lighting and texturing off, the scene ambient times the front material's ambient as colour.
    void StartAmbientColour();
    void DisableTextureUnits();

    GLuint vertexProgram_ = 0;
    GLuint fragmentProgram_ = 0;
    std::unique_ptr<TIntegerList> lightIDs_;
    int nextLight_ = 0;
    int lightCount_ = 0;
    TBumpMethod bumpMethod_ = bmDot3TexCombiner;
    TBumpSpace bumpSpace_ = bsObject;
    TBumpOptions bumpOptions_;
    TSpecularMode specularMode_ = smOff;
    bool designTimeEnabled_ = false;
    float parallaxOffset_ = 0.04f;
    bool ambientPass_ = false;
    bool diffusePass_ = false;
    std::unique_ptr<TStringList> vertexProgramText_;
    std::unique_ptr<TStringList> fragmentProgramText_;
};

} // namespace vx
