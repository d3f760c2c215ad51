/*
 * Keeps the source text of a shader's vertex and fragment programs, hands typed values and
 * textures to program parameters, and wraps the OpenGL calls used by screen-space passes. A change
 * in a program's lines comes back through the list's change event and marks the program enabled,
 * while the parent shader is released only by Apply or by switching Enabled from off to on. The
 * generic parameter writers reduce to the virtual operations of a descendant, chosen by value
 * count or texture target. The drawing routines use immediate mode and the matrix stacks, so they
 * need a current context, and ApplyBlendingModeEx must be paired with UnApplyBlendingModeEx.
 */
#include "engine/effects/GLCustomShader.h"

#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/SysUtils.h"

namespace vx {

void GLCustomShaderInitialization()
{
    RegisterClasses({TGLCustomShader::StaticClass(), TGLShaderProgram::StaticClass()});
}

void GLCustomShaderFinalization()
{
    UnRegisterClass(TGLShaderProgram::StaticClass());
    UnRegisterClass(TGLCustomShader::StaticClass());
}

// ---- TGLShaderProgram ----

TGLShaderProgram::TGLShaderProgram(TGLCustomShader* AParent) : parent_(AParent), code_(std::make_unique<TStringList>())
{
    // From here on an edit made directly on the list returned by Code() is noticed too, not just
    // one made through SetCode.
    code_->SetOnChange(MakeMethod<&TGLShaderProgram::CodeChanged>(this));
}

TGLShaderProgram::~TGLShaderProgram()
{
    // Detached before the members are destroyed, so that nothing the list does during its own
    // teardown can call back into a half-destroyed program.
    code_->SetOnChange({});
}

void TGLShaderProgram::Publish(TPublisher& p)
{
    p.Property("Code", &TGLShaderProgram::Code, &TGLShaderProgram::SetCode);
    p.Property("Enabled", &TGLShaderProgram::Enabled, &TGLShaderProgram::SetEnabled).Default(false);
}

void TGLShaderProgram::Assign(TPersistent* Source)
{
    if (Source == nullptr)
        return;
    if (auto* source = dynamic_cast<TGLShaderProgram*>(Source)) {
        // Written to the field and not through SetEnabled, so copying a program does not release
        // the parent's shader. The line copy below goes through the change event, which can set
        // the flag again.
        enabled_ = source->enabled_;
        code_->Assign(source->code_.get());
    } else {
        inherited::Assign(Source);
    }
}

void TGLShaderProgram::LoadFromFile(const std::string& AFileName)
{
    code_->LoadFromFile(AFileName);
    // Set here as well, so that the program is enabled even if loading reports no change. The
    // parent is not released: a shader that is already built goes on with its old text until Apply
    // is called.
    enabled_ = true;
}

void TGLShaderProgram::Apply()
{
    if (parent_ != nullptr)
        parent_->ReleaseShader();
}

TPersistent* TGLShaderProgram::GetOwner() const
{
    return parent_;
}

void TGLShaderProgram::SetEnabled(bool value)
{
    // Loading text has already set the flag, so SetEnabled(true) right after LoadFromFile stops
    // here and releases nothing. Apply, or switching off and on again, does release the shader.
    if (value == enabled_)
        return;
    enabled_ = value;
    // Only switching on releases the shader; switching off changes the flag alone.
    if (value && parent_ != nullptr)
        parent_->ReleaseShader();
}

void TGLShaderProgram::CodeChanged(TObject*)
{
    enabled_ = true;
}

// ---- TGLCustomShader ----

TGLCustomShader::TGLCustomShader(TComponent* AOwner)
    : TGLShader(AOwner), fragmentProgram_(std::make_unique<TGLShaderProgram>(this)),
      vertexProgram_(std::make_unique<TGLShaderProgram>(this))
{}

TGLCustomShader::~TGLCustomShader() = default;

void TGLCustomShader::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLCustomShader*>(Source)) {
        fragmentProgram_->Assign(source->fragmentProgram_.get());
        vertexProgram_->Assign(source->vertexProgram_.get());
    }
    // Runs for every source, so a plain shader still passes on its settings although it has no
    // programs to copy.
    inherited::Assign(Source);
}

void TGLCustomShader::LoadShaderPrograms(const std::string& VPFilename, const std::string& FPFilename)
{
    vertexProgram_->LoadFromFile(VPFilename);
    fragmentProgram_->LoadFromFile(FPFilename);
}

// ---- TGLCustomShaderParameter ----

// No texture binds texture name 0, the unit's default texture.
static GLuint TextureName(TGLTexture* Value)
{
    return Value != nullptr ? Value->Handle() : 0;
}

void TGLCustomShaderParameter::SetAsTexture1D(int32_t TextureIndex, TGLTexture* Value)
{
    SetAsCustomTexture(TextureIndex, GL_TEXTURE_1D, TextureName(Value));
}

void TGLCustomShaderParameter::SetAsTexture2D(int32_t TextureIndex, TGLTexture* Value)
{
    SetAsCustomTexture(TextureIndex, GL_TEXTURE_2D, TextureName(Value));
}

void TGLCustomShaderParameter::SetAsTexture3D(int32_t TextureIndex, TGLTexture* Value)
{
    SetAsCustomTexture(TextureIndex, GL_TEXTURE_3D, TextureName(Value));
}

void TGLCustomShaderParameter::SetAsTextureRect(int32_t TextureIndex, TGLTexture* Value)
{
    SetAsCustomTexture(TextureIndex, GL_TEXTURE_RECTANGLE, TextureName(Value));
}

void TGLCustomShaderParameter::SetAsTextureCube(int32_t TextureIndex, TGLTexture* Value)
{
    SetAsCustomTexture(TextureIndex, GL_TEXTURE_CUBE_MAP, TextureName(Value));
}

// The length of the span alone picks the operation: {0.5, 1} goes to SetAsVector2f and three
// values to SetAsVector3f. The values are not padded, so the count has to match the parameter's
// declared size.
void TGLCustomShaderParameter::SetAsVectorF(std::span<const float> Values)
{
    switch (Values.size()) {
    case 1:
        SetAsVector1f(Values[0]);
        break;
    case 2:
        SetAsVector2f({Values[0], Values[1]});
        break;
    case 3:
        SetAsVector3f({Values[0], Values[1], Values[2]});
        break;
    case 4:
        SetAsVector4f({Values[0], Values[1], Values[2], Values[3]});
        break;
    default:
        Assert(false, "Vector length must be between 1 to 4");
    }
}

void TGLCustomShaderParameter::SetAsVectorI(std::span<const int32_t> Values)
{
    switch (Values.size()) {
    case 1:
        SetAsVector1i(Values[0]);
        break;
    case 2:
        SetAsVector2i({Values[0], Values[1]});
        break;
    case 3:
        SetAsVector3i({Values[0], Values[1], Values[2]});
        break;
    case 4:
        SetAsVector4i({Values[0], Values[1], Values[2], Values[3]});
        break;
    default:
        Assert(false, "Vector length must be between 1 to 4");
    }
}

void TGLCustomShaderParameter::SetToTextureOf(TGLTexture* Texture, int32_t TextureIndex)
{
    // Without a texture there is no image to ask for a target, so the 2D target is taken and name
    // 0 is bound there.
    if (Texture == nullptr) {
        SetAsTexture2D(TextureIndex, nullptr);
        return;
    }
    const GLenum target = Texture->Image()->TextureTarget();
    switch (target) {
    case GL_TEXTURE_1D:
    case GL_TEXTURE_2D:
    case GL_TEXTURE_3D:
    case GL_TEXTURE_RECTANGLE:
    case GL_TEXTURE_CUBE_MAP:
        SetAsCustomTexture(TextureIndex, target, Texture->Handle());
        break;
    default:
        Assert(false, "Error: unknown type!");
    }
}

// A nil material takes the same path as a nil texture.
void TGLCustomShaderParameter::SetToTextureOf(TGLLibMaterial* LibMaterial, int32_t TextureIndex)
{
    SetToTextureOf(LibMaterial != nullptr ? LibMaterial->Material()->Texture() : nullptr, TextureIndex);
}

// ---- Routines ----

void ApplyBlendingModeEx(TGLBlendingModeEx BlendingMode)
{
    // Checked before anything is pushed, so that a bad mode leaves the attribute stack balanced.
    Assert(BlendingMode <= bmxDestAlphaOne, "Error: unknown type!");
    // This attribute group holds the blend switch and function as well as the alpha test's, so the
    // single pop in UnApplyBlendingModeEx undoes whichever of them a mode sets. Each call takes
    // one level of the limited attribute stack until that pop.
    glPushAttrib(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    switch (BlendingMode) {
    case bmxSourceAlphaOne:
    case bmxAdditive:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case bmxTransparency:
        // A source alpha of 0.25 gives a quarter of the new colour plus three quarters of the one
        // already there.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case bmxAlphaTest50:
        glAlphaFunc(GL_GEQUAL, 0.5f);
        break;
    case bmxAlphaTest100:
        glAlphaFunc(GL_GEQUAL, 1.0f);
        break;
    case bmxModulate:
        // The product of both colours: 0.5 drawn over 0.8 leaves 0.4.
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        break;
    case bmxDestColorOne:
        glBlendFunc(GL_DST_COLOR, GL_ONE);
        break;
    case bmxDestAlphaOne:
        glBlendFunc(GL_DST_ALPHA, GL_ONE);
        break;
    }
}

void UnApplyBlendingModeEx()
{
    glPopAttrib();
}

void InitTexture(GLuint TextureHandle, const TGLSize& TextureSize, GLenum TextureTarget)
{
    // The texture stays bound on return, which is what CopyScreentoTexture needs for its later
    // updates.
    glBindTexture(TextureTarget, TextureHandle);
    glTexParameteri(TextureTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(TextureTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Only level 0 is ever filled here. The default minifying filter of a 2D texture expects
    // mipmaps and would leave the texture incomplete, so a filter without them is set.
    glTexParameteri(TextureTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(TextureTarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glCopyTexImage2D(TextureTarget, 0, GL_RGBA8, 0, 0, TextureSize.cx, TextureSize.cy, 0);
}

void CopyScreentoTexture(const TGLSize& ViewPortSize, GLenum TextureTarget)
{
    // Allocates nothing: level 0 must already be at least this large, for example from InitTexture
    // with the same size, or OpenGL rejects the copy.
    glCopyTexSubImage2D(TextureTarget, 0, 0, 0, 0, 0, ViewPortSize.cx, ViewPortSize.cy);
}

void CopyScreentoTexture2(const TGLSize& ViewPortSize, GLenum TextureTarget)
{
    // Defines the level anew on each call, so it follows a changed viewport size without an
    // earlier InitTexture, at the cost of a new allocation. The format keeps no alpha.
    glCopyTexImage2D(TextureTarget, 0, GL_RGB, 0, 0, ViewPortSize.cx, ViewPortSize.cy, 0);
}

namespace {

// One quad over (-1, -1)..(1, 1) whose texture coordinates run from (0, 0) to (s, t).
void DrawScreenQuad(float s, float t)
{
    // The corners run counter-clockwise from the lower left, which is front-facing under OpenGL's
    // default winding.
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(s, 0);
    glVertex2f(1, -1);
    glTexCoord2f(s, t);
    glVertex2f(1, 1);
    glTexCoord2f(0, t);
    glVertex2f(-1, 1);
    glEnd();
}

// A pixel projection (origin top left) and an identity model-view around draw, without depth test or writes.
template <class F> void DrawInPixels(const TGLSize& ViewPortSize, F draw)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, ViewPortSize.cx, ViewPortSize.cy, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    draw();
    // Depth writes and the depth test are switched on here whatever their state was before the
    // call, and model-view is left as the current matrix mode.
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

} // namespace

void DrawTexturedScreenQuad3()
{
    DrawScreenQuad(1, 1);
}

void DrawTexturedScreenQuad4(const TGLSize& ViewPortSize)
{
    // Rectangle textures are addressed in texels, so a 640 by 480 viewport puts (640, 480) at the
    // upper right corner.
    DrawScreenQuad(static_cast<float>(ViewPortSize.cx), static_cast<float>(ViewPortSize.cy));
}

void DrawTexturedScreenQuad()
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // With both matrices at identity the quad's corners at -1 and 1 are the edges of clip space,
    // so it fills the viewport whatever its size. Turning the depth test off also stops depth
    // writes, so no mask is needed.
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    DrawTexturedScreenQuad3();
    glEnable(GL_DEPTH_TEST);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void DrawTexturedScreenQuad5(const TGLSize& ViewPortSize)
{
    DrawInPixels(ViewPortSize, [] { DrawTexturedScreenQuad3(); });
}

void DrawTexturedScreenQuad6(const TGLSize& ViewPortSize)
{
    DrawInPixels(ViewPortSize, [&] { DrawTexturedScreenQuad4(ViewPortSize); });
}

void DrawTexturedScreenQuad2(const TGLSize& ViewPortSize)
{
    const auto cx = static_cast<float>(ViewPortSize.cx);
    const auto cy = static_cast<float>(ViewPortSize.cy);
    // Pushes whichever stack is current, while the last pop below is made on the model-view stack:
    // the caller must be in model-view mode for the two to match.
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, ViewPortSize.cx, ViewPortSize.cy, 0, 0, 1);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glBegin(GL_QUADS);
    // The t coordinate runs against y: at 640 by 480 the vertex (0, 0) reads texel row 480 and the
    // vertex (0, 480) reads row 0.
    glTexCoord2f(0, cy);
    glVertex2f(0, 0);
    glTexCoord2f(0, 0);
    glVertex2f(0, cy);
    glTexCoord2f(cx, 0);
    glVertex2f(cx, cy);
    glTexCoord2f(cx, cy);
    glVertex2f(cx, 0);
    glEnd();
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

} // namespace vx
