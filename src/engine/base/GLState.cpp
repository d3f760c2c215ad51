/*
 * Keeps redundant state changes from reaching OpenGL: a setter compares the requested value with
 * the cached one and, where they differ, updates both; the texture matrix is loaded without
 * comparing. Setters and resets start with UnApplyDeferred, so that a material left applied by the
 * last object is undone before anything changes. A frame opens deferring with
 * BeginDeferredUnApply, objects pass materials on through DeferUnApply and ResumeDeferred, and
 * EndDeferredUnApply or AbandonDeferredUnApply closes it. The filtering works only while cache and
 * OpenGL agree, so an edit must change both together.
 */
#include "engine/base/GLState.h"

#include <cstring>

namespace vx {

// Indexed by the TGLState value, so the entries must keep the order of that enum: stTextureRect is
// 21, and entry 21 is GL_TEXTURE_RECTANGLE.
const GLenum cGLStateToGLEnum[stTexture3D + 1] = {
    GL_ALPHA_TEST,       GL_AUTO_NORMAL,       GL_BLEND,          GL_COLOR_MATERIAL,
    GL_CULL_FACE,        GL_DEPTH_TEST,        GL_DITHER,         GL_FOG,
    GL_LIGHTING,         GL_LINE_SMOOTH,       GL_LINE_STIPPLE,   GL_LOGIC_OP,
    GL_NORMALIZE,        GL_POINT_SMOOTH,      GL_POLYGON_SMOOTH, GL_POLYGON_STIPPLE,
    GL_SCISSOR_TEST,     GL_STENCIL_TEST,      GL_TEXTURE_1D,     GL_TEXTURE_2D,
    GL_TEXTURE_CUBE_MAP, GL_TEXTURE_RECTANGLE, GL_TEXTURE_3D};

namespace {

enum { cEmission, cAmbient, cDiffuse, cSpecular };

// Ignores the fourth component, so a colour that differs only there counts as unchanged and is not
// sent.
bool SameXYZ(const TVector& a, const TVector& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Bit-exact, as the cache compares what it stored.
bool SameXYZW(const TVector& a, const TVector& b)
{
    return std::memcmp(a.data(), b.data(), sizeof(TVector)) == 0;
}

} // namespace

TGLStateCache::TGLStateCache()
{
    // The two texture environment arrays have no initialisers of their own; this fills them before
    // a setter compares against them.
    ResetGLTextureEnv();
}

void TGLStateCache::SetGLState(TGLState aState)
{
    // Must precede the test below: the unapply may itself change states_, and the comparison has
    // to see the outcome.
    UnApplyDeferred();
    if (!states_.Contains(aState)) {
        states_.Include(aState);
        glEnable(cGLStateToGLEnum[aState]);
    }
}

void TGLStateCache::UnSetGLState(TGLState aState)
{
    UnApplyDeferred();
    if (states_.Contains(aState)) {
        states_.Exclude(aState);
        glDisable(cGLStateToGLEnum[aState]);
    }
}

void TGLStateCache::SetGLPolygonMode(GLenum aFace, GLenum mode)
{
    UnApplyDeferred();
    switch (aFace) {
    case GL_FRONT:
    case GL_BACK: {
        // GL_FRONT and GL_BACK are consecutive values, so the difference is 0 or 1.
        GLenum& cached = polygonMode_[aFace - GL_FRONT];
        if (cached != mode) {
            cached = mode;
            glPolygonMode(aFace, mode);
        }
        break;
    }
    case GL_FRONT_AND_BACK:
        if (polygonMode_[0] != mode || polygonMode_[1] != mode) {
            polygonMode_[0] = mode;
            polygonMode_[1] = mode;
            glPolygonMode(aFace, mode);
        }
        break;
    default:
        break;
    }
}

void TGLStateCache::ResetGLPolygonMode()
{
    UnApplyDeferred();
    // Zero is no polygon mode, so the next SetGLPolygonMode for either face reaches OpenGL;
    // nothing is sent here.
    polygonMode_[0] = 0;
    polygonMode_[1] = 0;
}

void TGLStateCache::SetGLMaterialColors(GLenum aFace, const TVector& emission, const TVector& ambient,
                                        const TVector& diffuse, const TVector& specular, int shininess)
{
    UnApplyDeferred();
    // Gives row 0 or 1; GL_FRONT_AND_BACK would index past the two rows.
    const int i = static_cast<int>(aFace - GL_FRONT);
    if (materialShininess_[i] != shininess) {
        glMateriali(aFace, GL_SHININESS, shininess);
        materialShininess_[i] = shininess;
    }
    TVector* cache = materialColors_[i];
    if (!SameXYZ(cache[cEmission], emission)) {
        glMaterialfv(aFace, GL_EMISSION, emission.data());
        cache[cEmission] = emission;
    }
    if (!SameXYZ(cache[cAmbient], ambient)) {
        glMaterialfv(aFace, GL_AMBIENT, ambient.data());
        cache[cAmbient] = ambient;
    }
    if (!SameXYZW(cache[cDiffuse], diffuse)) {
        glMaterialfv(aFace, GL_DIFFUSE, diffuse.data());
        cache[cDiffuse] = diffuse;
    }
    if (!SameXYZ(cache[cSpecular], specular)) {
        glMaterialfv(aFace, GL_SPECULAR, specular.data());
        cache[cSpecular] = specular;
    }
}

void TGLStateCache::SetGLMaterialAlphaChannel(GLenum aFace, GLfloat alpha)
{
    UnApplyDeferred();
    TVector& diffuse = materialColors_[aFace - GL_FRONT][cDiffuse];
    // OpenGL takes the diffuse colour as four components, so the cached x, y and z are sent along
    // with the new alpha.
    if (diffuse[3] != alpha) {
        diffuse[3] = alpha;
        glMaterialfv(aFace, GL_DIFFUSE, diffuse.data());
    }
}

void TGLStateCache::ResetGLMaterialColors()
{
    UnApplyDeferred();
    const TVector ambient{0.2f, 0.2f, 0.2f, 1.0f};
    const TVector diffuse{0.8f, 0.8f, 0.8f, 1.0f};
    const TVector black{0.0f, 0.0f, 0.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black.data());
    glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, 0);
    // Every cached component becomes a huge value that no real colour equals.
    std::memset(materialColors_, 127, sizeof(materialColors_));
    // Zero was just written to OpenGL, so the cache already agrees and needs no marker value.
    materialShininess_[0] = 0;
    materialShininess_[1] = 0;
}

void TGLStateCache::SetGLCurrentTexture(int textureUnit, int target, int handle)
{
    UnApplyDeferred();
    if (handle != textureHandle_[textureUnit]) {
        glBindTexture(static_cast<GLenum>(target), static_cast<GLuint>(handle));
        textureHandle_[textureUnit] = handle;
    }
}

void TGLStateCache::ResetGLCurrentTexture()
{
    UnApplyDeferred();
    // The bindings themselves stay; -1 matches no texture handle, so the next SetGLCurrentTexture
    // on each unit binds again.
    for (int& handle : textureHandle_)
        handle = -1;
}

void TGLStateCache::SetGLTextureEnvMode(int textureUnit, GLint mode)
{
    UnApplyDeferred();
    if (textureEnvMode_[textureUnit] != mode) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
        textureEnvMode_[textureUnit] = mode;
    }
}

void TGLStateCache::SetGLTextureEnvColor(int textureUnit, const TVector& color)
{
    UnApplyDeferred();
    if (!SameXYZW(textureEnvColor_[textureUnit], color)) {
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color.data());
        textureEnvColor_[textureUnit] = color;
    }
}

void TGLStateCache::ResetGLTextureEnv()
{
    UnApplyDeferred();
    // No mode is negative, and no colour has components this large.
    for (GLint& mode : textureEnvMode_)
        mode = -1;
    // Each float gets the bits 0x7F7F7F7F, about 3.4e38.
    std::memset(textureEnvColor_, 127, sizeof(textureEnvColor_));
}

void TGLStateCache::SetGLTextureMatrix(const TMatrix& matrix)
{
    UnApplyDeferred();
    // Cleared even when the matrix happens to be the identity, which costs one extra load at the
    // next reset.
    textureMatrixIsIdentity_ = false;
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(&matrix[0][0]);
    glMatrixMode(GL_MODELVIEW);
}

void TGLStateCache::ResetGLTextureMatrix()
{
    UnApplyDeferred();
    if (!textureMatrixIsIdentity_) {
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        textureMatrixIsIdentity_ = true;
    }
}

void TGLStateCache::InvertGLFrontFace()
{
    UnApplyDeferred();
    frontFaceCCW_ = !frontFaceCCW_;
    glFrontFace(frontFaceCCW_ ? GL_CCW : GL_CW);
}

void TGLStateCache::ResetGLFrontFace()
{
    UnApplyDeferred();
    glFrontFace(GL_CCW);
    frontFaceCCW_ = true;
}

void TGLStateCache::SetGLFrontFaceCW()
{
    UnApplyDeferred();
    if (frontFaceCCW_) {
        glFrontFace(GL_CW);
        frontFaceCCW_ = false;
    }
}

void TGLStateCache::SetGLFrontFaceCCW()
{
    UnApplyDeferred();
    if (!frontFaceCCW_) {
        glFrontFace(GL_CCW);
        frontFaceCCW_ = true;
    }
}

void TGLStateCache::ResetAll()
{
    // Polygon modes, textures and texture environments are only forgotten, while material colours
    // and front face are also written to OpenGL.
    ResetGLPolygonMode();
    ResetGLMaterialColors();
    ResetGLCurrentTexture();
    ResetGLTextureEnv();
    ResetGLFrontFace();
}

void TGLStateCache::BeginDeferredUnApply(TRenderContextInfo& rci)
{
    // Whatever an earlier frame left deferred belongs to a record that is gone.
    deferred_ = nullptr;
    deferringRci_ = &rci;
}

void TGLStateCache::EndDeferredUnApply()
{
    // Deferring ends even when the unapply fails.
    TRenderContextInfo* rci = deferringRci_;
    IGLDeferredUnApply* material = deferred_;
    // Both members are cleared before the unapply runs, so the setters it calls find nothing
    // deferred, and a DeferUnApply made meanwhile returns false.
    deferringRci_ = nullptr;
    deferred_ = nullptr;
    if (material != nullptr)
        material->UnApplyDeferred(*rci);
}

void TGLStateCache::AbandonDeferredUnApply()
{
    deferred_ = nullptr;
    deferringRci_ = nullptr;
}

bool TGLStateCache::DeferUnApply(IGLDeferredUnApply* material)
{
    if (deferringRci_ == nullptr || material == nullptr)
        return false;
    // There is a single slot, so the material already in it is undone before the new one moves in.
    UnApplyDeferred();
    deferred_ = material;
    return true;
}

bool TGLStateCache::ResumeDeferred(const IGLDeferredUnApply* material)
{
    if (material == nullptr || material != deferred_)
        return false;
    // Emptying the slot without unapplying is the handover: the caller now owes the unapply, or
    // another DeferUnApply.
    deferred_ = nullptr;
    return true;
}

void TGLStateCache::DoUnApplyDeferred()
{
    // Taken off first: the unapply goes through the cache itself.
    IGLDeferredUnApply* material = deferred_;
    deferred_ = nullptr;
    // The record cannot be null here: DeferUnApply fills the slot only while a record is set, and
    // the calls that replace or clear the record empty the slot too.
    material->UnApplyDeferred(*deferringRci_);
}

} // namespace vx
