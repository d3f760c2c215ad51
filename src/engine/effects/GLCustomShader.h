// GLCustomShader: the common layer of the program shaders. TGLCustomShader owns a vertex and a fragment program
// text (TGLShaderProgram); TGLCustomShaderParameter is the typed accessor of one program parameter. The routines
// below serve scripts and the post-processing objects: blending presets, copying the frame buffer into a texture
// and full-screen quads.
#pragma once

#include "engine/base/GLRenderContextInfo.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorTypes.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStrings.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

namespace vx {

class TGLCustomShader;

inline constexpr int glsShaderMaxLightSources = 8;

// A light source numbered 1 to glsShaderMaxLightSources, and a set of them.
using TGLLightSourceEnum = std::uint8_t;
using TGLLightSourceSet = TSet<TGLLightSourceEnum>;

VX_EVENT_TYPE(TGLShaderEvent, void(TGLCustomShader* Shader))
VX_EVENT_TYPE(TGLShaderUnUplyEvent, void(TGLCustomShader* Shader, bool& ThereAreMorePasses))

enum TGLBlendingModeEx : std::uint8_t {
    bmxSourceAlphaOne,
    bmxTransparency,
    bmxAdditive,
    bmxAlphaTest50,
    bmxAlphaTest100,
    bmxModulate,
    bmxDestColorOne,
    bmxDestAlphaOne
};
VX_ENUM_TYPE(TGLBlendingModeEx, "bmxSourceAlphaOne", "bmxTransparency", "bmxAdditive", "bmxAlphaTest50",
             "bmxAlphaTest100", "bmxModulate", "bmxDestColorOne", "bmxDestAlphaOne")

VX_DECLARE_EXCEPTION(EGLCustomShaderException, EGLShaderException, "")

// The text of one program of a shader. Any change of the lines enables the program without releasing the shader;
// switching Enabled on or Apply releases it, so that the next application builds from the text.
class TGLShaderProgram : public TPersistent {
    VX_CLASS(TGLShaderProgram, TPersistent)
public:
    explicit TGLShaderProgram(TGLCustomShader* AParent);
    ~TGLShaderProgram() override;
    static void Publish(TPublisher& p);

    // nil does nothing; another program gives its Enabled (as a plain copy) and then its lines.
    void Assign(TPersistent* Source) override;
    void LoadFromFile(const std::string& AFileName);
    virtual void Apply();
    TPersistent* GetOwner() const override;

    TStrings* Code() const { return code_.get(); }
    void SetCode(TStrings* value) { code_->Assign(value); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);

private:
    void CodeChanged(TObject* Sender);

    TGLCustomShader* parent_ = nullptr;
    std::unique_ptr<TStringList> code_;
    bool enabled_ = false;
};

// The base of the assembler and GLSL shaders. The descendants that are published publish the two programs
// (streamed in place).
class TGLCustomShader : public TGLShader {
    VX_CLASS(TGLCustomShader, TGLShader)
public:
    explicit TGLCustomShader(TComponent* AOwner);
    ~TGLCustomShader() override;

    // Copies both programs of a custom shader, then the shader settings.
    void Assign(TPersistent* Source) override;
    void LoadShaderPrograms(const std::string& VPFilename, const std::string& FPFilename);

    TGLShaderProgram* FragmentProgram() const { return fragmentProgram_.get(); }
    void SetFragmentProgram(TGLShaderProgram* value) { fragmentProgram_->Assign(value); }
    TGLShaderProgram* VertexProgram() const { return vertexProgram_.get(); }
    void SetVertexProgram(TGLShaderProgram* value) { vertexProgram_->Assign(value); }

private:
    std::unique_ptr<TGLShaderProgram> fragmentProgram_;
    std::unique_ptr<TGLShaderProgram> vertexProgram_;
};

// The typed accessor of one program parameter. The operations are the descendant's; the generic writers pick
// the operation from a number of values or from a texture's target.
class TGLCustomShaderParameter : public TObject {
    VX_CLASS(TGLCustomShaderParameter, TObject)
public:
    virtual float GetAsVector1f() = 0;
    virtual int32_t GetAsVector1i() = 0;
    virtual TVector2f GetAsVector2f() = 0;
    virtual TVector2i GetAsVector2i() = 0;
    virtual TVector3f GetAsVector3f() = 0;
    virtual TVector3i GetAsVector3i() = 0;
    virtual TVector4f GetAsVector4f() = 0;
    virtual TVector4i GetAsVector4i() = 0;
    virtual void SetAsVector1f(float Value) = 0;
    virtual void SetAsVector1i(int32_t Value) = 0;
    virtual void SetAsVector2i(const TVector2i& Value) = 0;
    virtual void SetAsVector3i(const TVector3i& Value) = 0;
    virtual void SetAsVector4i(const TVector4i& Value) = 0;
    virtual void SetAsVector2f(const TVector2f& Value) = 0;
    virtual void SetAsVector3f(const TVector3f& Value) = 0;
    virtual void SetAsVector4f(const TVector4f& Value) = 0;
    virtual TMatrix2f GetAsMatrix2f() = 0;
    virtual TMatrix3f GetAsMatrix3f() = 0;
    virtual TMatrix4f GetAsMatrix4f() = 0;
    virtual void SetAsMatrix2f(const TMatrix2f& Value) = 0;
    virtual void SetAsMatrix3f(const TMatrix3f& Value) = 0;
    virtual void SetAsMatrix4f(const TMatrix4f& Value) = 0;
    virtual GLuint GetAsCustomTexture(int32_t TextureIndex, GLenum TextureTarget) = 0;
    virtual void SetAsCustomTexture(int32_t TextureIndex, GLenum TextureTarget, GLuint Value) = 0;

    // The properties' readers; their writers are the operations above or the aliases here.
    float AsVector1f() { return GetAsVector1f(); }
    int32_t AsVector1i() { return GetAsVector1i(); }
    TVector2f AsVector2f() { return GetAsVector2f(); }
    TVector2i AsVector2i() { return GetAsVector2i(); }
    TVector3f AsVector3f() { return GetAsVector3f(); }
    TVector3i AsVector3i() { return GetAsVector3i(); }
    TVector4f AsVector4f() { return GetAsVector4f(); }
    TVector4i AsVector4i() { return GetAsVector4i(); }
    TMatrix2f AsMatrix2f() { return GetAsMatrix2f(); }
    TMatrix3f AsMatrix3f() { return GetAsMatrix3f(); }
    TMatrix4f AsMatrix4f() { return GetAsMatrix4f(); }
    float AsFloat() { return GetAsVector1f(); }
    void SetAsFloat(float Value) { SetAsVector1f(Value); }
    int32_t AsInteger() { return GetAsVector1i(); }
    void SetAsInteger(int32_t Value) { SetAsVector1i(Value); }
    TVector AsVector() { return GetAsVector4f(); }
    void SetAsVector(const TVector& Value) { SetAsVector4f(Value); }
    TAffineVector AsAffineVector() { return GetAsVector3f(); }
    void SetAsAffineVector(const TAffineVector& Value) { SetAsVector3f(Value); }

    // The write-only texture properties, indexed by texture unit: the texture's name on that unit's target.
    void SetAsTexture1D(int32_t TextureIndex, TGLTexture* Value);
    void SetAsTexture2D(int32_t TextureIndex, TGLTexture* Value);
    void SetAsTexture3D(int32_t TextureIndex, TGLTexture* Value);
    void SetAsTextureRect(int32_t TextureIndex, TGLTexture* Value);
    void SetAsTextureCube(int32_t TextureIndex, TGLTexture* Value);

    // One to four values; any other count fails the assertion "Vector length must be between 1 to 4".
    void SetAsVectorF(std::span<const float> Values);
    void SetAsVectorF(std::initializer_list<float> Values) { SetAsVectorF(std::span(Values.begin(), Values.size())); }
    void SetAsVectorI(std::span<const int32_t> Values);
    void SetAsVectorI(std::initializer_list<int32_t> Values) { SetAsVectorI(std::span(Values.begin(), Values.size())); }

    // The texture on the target its image class names; a target other than 1D, 2D, 3D, rectangle and cube map
    // fails the assertion "Error: unknown type!".
    void SetToTextureOf(TGLTexture* Texture, int32_t TextureIndex);
    void SetToTextureOf(TGLLibMaterial* LibMaterial, int32_t TextureIndex);
};

// ---- Routines ----

// Pushes the colour-buffer attributes, enables blending and sets the mode's blend or alpha function.
void ApplyBlendingModeEx(TGLBlendingModeEx BlendingMode);
void UnApplyBlendingModeEx();
// Binds the name and copies the frame buffer's (0, 0, cx, cy) into its level 0 as GL_RGBA8, clamped and linear.
void InitTexture(GLuint TextureHandle, const TGLSize& TextureSize, GLenum TextureTarget = GL_TEXTURE_2D);
// Into the bound texture's existing level 0.
void CopyScreentoTexture(const TGLSize& ViewPortSize, GLenum TextureTarget = GL_TEXTURE_2D);
// A new level 0 of the bound texture, GL_RGB.
void CopyScreentoTexture2(const TGLSize& ViewPortSize, GLenum TextureTarget = GL_TEXTURE_2D);
// The quad from (-1, -1) to (1, 1) with the texture spread over it, in the current matrices.
void DrawTexturedScreenQuad3();
// The same quad with texture coordinates in texels, for rectangle textures.
void DrawTexturedScreenQuad4(const TGLSize& ViewPortSize);
// The quad over the whole viewport, without depth test.
void DrawTexturedScreenQuad();
// Over a viewport in pixels, without depth test or depth writes.
void DrawTexturedScreenQuad5(const TGLSize& ViewPortSize);
void DrawTexturedScreenQuad6(const TGLSize& ViewPortSize);
// A quad in pixels whose texture is flipped top to bottom.
void DrawTexturedScreenQuad2(const TGLSize& ViewPortSize);

} // namespace vx
