// The OpenGL state cache: the enable states, polygon modes, material colours, bound textures, texture environments,
// texture matrix and front-face winding that the engine changes most, remembered so that only changes reach
// OpenGL. The cache believes what it last wrote; calls made around it are not seen. Within a frame it can also keep
// a material applied from one object to the next that uses it (deferred unapply).
#pragma once

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorTypes.h"
#include "rtl/SystemObject.h"
#include "rtl/TypInfo.h"

#include <cstdint>

namespace vx {

enum TGLState : std::uint8_t {
    stAlphaTest,
    stAutoNormal,
    stBlend,
    stColorMaterial,
    stCullFace,
    stDepthTest,
    stDither,
    stFog,
    stLighting,
    stLineSmooth,
    stLineStipple,
    stLogicOp,
    stNormalize,
    stPointSmooth,
    stPolygonSmooth,
    stPolygonStipple,
    stScissorTest,
    stStencilTest,
    stTexture1D,
    stTexture2D,
    stTextureCubeMap,
    stTextureRect,
    stTexture3D
};
using TGLStates = TSet<TGLState>;

enum TFaceWinding : std::uint8_t { fwCounterClockWise, fwClockWise };

// The OpenGL capability of each state.
extern const GLenum cGLStateToGLEnum[stTexture3D + 1];

struct TRenderContextInfo;

// A material that an object may leave applied after drawing, for the next object that applies it again.
class IGLDeferredUnApply {
public:
    // Undoes the application now, as the object's own unapply would have.
    virtual void UnApplyDeferred(TRenderContextInfo& rci) = 0;

protected:
    ~IGLDeferredUnApply() = default;
};

class TGLStateCache : public TObject {
    VX_CLASS(TGLStateCache, TObject)
public:
    TGLStateCache();

    TGLStates States() const { return states_; }

    void SetGLState(TGLState aState);
    void UnSetGLState(TGLState aState);

    // aFace is GL_FRONT, GL_BACK or GL_FRONT_AND_BACK; other faces do nothing.
    void SetGLPolygonMode(GLenum aFace, GLenum mode);
    void ResetGLPolygonMode();

    // aFace is GL_FRONT or GL_BACK. Diffuse is compared on all four components, the others on x, y and z.
    void SetGLMaterialColors(GLenum aFace, const TVector& emission, const TVector& ambient, const TVector& diffuse,
                             const TVector& specular, int shininess);
    void SetGLMaterialAlphaChannel(GLenum aFace, GLfloat alpha);
    void ResetGLMaterialColors();

    // Texture units 0 to 7; binding never switches the active unit, the caller selects it.
    int GetGLCurrentTexture(int TextureUnit) const { return textureHandle_[TextureUnit]; }
    void ResetGLTexture(int TextureUnit)
    {
        UnApplyDeferred();
        textureHandle_[TextureUnit] = -1;
    }
    void SetGLCurrentTexture(int textureUnit, int target, int handle);
    void ResetGLCurrentTexture();

    // The texture environment (GL_TEXTURE_ENV) of units 0 to 7: mode and colour. Like binding, setting never
    // switches the active unit. Until set, or after a reset, a unit's values are unknown and the next set always
    // reaches OpenGL; the colour is compared bit for bit.
    void SetGLTextureEnvMode(int textureUnit, GLint mode);
    void SetGLTextureEnvColor(int textureUnit, const TVector& color);
    void ResetGLTextureEnv();

    void SetGLTextureMatrix(const TMatrix& matrix);
    void ResetGLTextureMatrix();

    void InvertGLFrontFace();
    void ResetGLFrontFace();
    void SetGLFrontFaceCW();
    void SetGLFrontFaceCCW();

    // Polygon modes, material colours, textures, texture environments and front face; the enable states and
    // texture matrix stay.
    void ResetAll();

    // Deferred unapply, for one frame at a time. Between BeginDeferredUnApply and EndDeferredUnApply an object that
    // has drawn may hand over its unapply (DeferUnApply): the material stays applied, and when the next object
    // applies that same material it takes it over as it is (ResumeDeferred) instead of applying it again. Before
    // anything else changes the cache, the material is unapplied (UnApplyDeferred), so every later call finds the
    // state it would have found; readers (States and GetGLCurrentTexture) see the material still applied. Render
    // code that draws without going through the cache calls UnApplyDeferred first. rci is the frame's record, which
    // the unapply receives; it lives until EndDeferredUnApply or AbandonDeferredUnApply.
    void BeginDeferredUnApply(TRenderContextInfo& rci);
    // Unapplies a deferred material; no more deferring until the next BeginDeferredUnApply.
    void EndDeferredUnApply();
    // After a failed frame: forgets a deferred material without a call to OpenGL.
    void AbandonDeferredUnApply();
    // False outside a frame, and the caller unapplies itself; another deferred material is unapplied first.
    bool DeferUnApply(IGLDeferredUnApply* material);
    IGLDeferredUnApply* Deferred() const { return deferred_; }
    // True when material is the deferred one: it is applied from now on as if just applied, and no longer deferred.
    bool ResumeDeferred(const IGLDeferredUnApply* material);
    void UnApplyDeferred()
    {
        if (deferred_ != nullptr)
            DoUnApplyDeferred();
    }

private:
    void DoUnApplyDeferred();

    // Per face: emission, ambient, diffuse, specular.
    TVector materialColors_[2][4] = {};
    int materialShininess_[2] = {};
    TGLStates states_;
    int textureHandle_[8] = {};
    GLint textureEnvMode_[8];
    TVector textureEnvColor_[8];
    GLenum polygonMode_[2] = {};
    bool frontFaceCCW_ = true;
    bool textureMatrixIsIdentity_ = true;
    // The frame's record while deferring is allowed, and the material whose unapply is deferred.
    TRenderContextInfo* deferringRci_ = nullptr;
    IGLDeferredUnApply* deferred_ = nullptr;
};

// The enable bits pushed for a scope and popped however it ends. States the cache changed in between (a material
// left applied, say) are set again after the pop, so that OpenGL keeps agreeing with the cache.
class TGLEnableBitsScope {
public:
    explicit TGLEnableBitsScope(TGLStateCache* states) : states_(states)
    {
        if (states_ != nullptr)
            before_ = states_->States();
        glPushAttrib(GL_ENABLE_BIT);
    }
    ~TGLEnableBitsScope()
    {
        glPopAttrib();
        if (states_ == nullptr)
            return;
        const TGLStates after = states_->States();
        for (int i = 0; i <= stTexture3D; ++i) {
            const auto state = static_cast<TGLState>(i);
            if (after.Contains(state) == before_.Contains(state))
                continue;
            if (after.Contains(state))
                glEnable(cGLStateToGLEnum[i]);
            else
                glDisable(cGLStateToGLEnum[i]);
        }
    }
    TGLEnableBitsScope(const TGLEnableBitsScope&) = delete;
    TGLEnableBitsScope& operator=(const TGLEnableBitsScope&) = delete;

private:
    TGLStateCache* states_;
    TGLStates before_;
};

} // namespace vx
