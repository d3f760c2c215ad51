// The shadow plane: the plane itself, then the caster flattened onto it by the shadow matrix of its light.
#include "engine/objects/GLShadowPlane.h"

#include "engine/base/GLCrossPlatform.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/objects/EngineObjectsUnitSections.h"

#include <algorithm>

namespace vx {

void GLShadowPlaneInitialization()
{
    RegisterClass(TGLShadowPlane::StaticClass());
}

void GLShadowPlaneFinalization()
{
    UnRegisterClass(TGLShadowPlane::StaticClass());
}

TGLShadowPlane::TGLShadowPlane(TComponent* AOwner)
    : TGLPlane(AOwner), shadowColor_(std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 0.5f}))
{
    // The style set is read, extended and written back, so styles from the base class stay.
    // osDirectDraw suits a draw that depends on the camera and on other objects, which a stored
    // list would freeze.
    TGLObjectStyles style = ObjectStyle();
    style.Include(osDirectDraw);
    SetObjectStyle(style);
}

TGLShadowPlane::~TGLShadowPlane()
{
    SetShadowingObject(nullptr);
    SetShadowedLight(nullptr);
}

void TGLShadowPlane::Publish(TPublisher& p)
{
    using O = TGLShadowPlane;
    p.Property("ShadowingObject", &O::ShadowingObject, &O::SetShadowingObject);
    p.Property("ShadowedLight", &O::ShadowedLight, &O::SetShadowedLight);
    p.Property("ShadowColor", &O::ShadowColor, &O::SetShadowColor);
    p.Property("ShadowOptions", &O::ShadowOptions, &O::SetShadowOptions)
        .Default(TShadowPlaneOptions{spoUseStencil, spoScissor}.Bits());
    p.Property("OnBeginRenderingShadows", &O::OnBeginRenderingShadows);
    p.Property("OnEndRenderingShadows", &O::OnEndRenderingShadows);
}

void TGLShadowPlane::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLShadowPlane*>(Source)) {
        shadowOptions_ = source->shadowOptions_;
        SetShadowingObject(source->shadowingObject_);
        SetShadowedLight(source->shadowedLight_);
        SetShadowColor(source->shadowColor_.get());
    }
    inherited::Assign(Source);
}

void TGLShadowPlane::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove) {
        // Both tests run, since one object can be caster and light at once. The fields are cleared
        // directly, as the object is already going away.
        if (AComponent == shadowingObject_)
            shadowingObject_ = nullptr;
        if (AComponent == shadowedLight_)
            shadowedLight_ = nullptr;
    }
    inherited::Notification(AComponent, Operation);
}

void TGLShadowPlane::SetShadowingObject(TGLBaseSceneObject* value)
{
    if (value == shadowingObject_)
        return;
    // One watch serves both roles: it stays while the light holds the same object.
    if (shadowingObject_ != nullptr && shadowingObject_ != shadowedLight_)
        shadowingObject_->RemoveFreeNotification(this);
    shadowingObject_ = value;
    if (shadowingObject_ != nullptr)
        shadowingObject_->FreeNotification(this);
    NotifyChange(this);
}

void TGLShadowPlane::SetShadowedLight(TGLLightSource* value)
{
    if (value == shadowedLight_)
        return;
    // Say X holds both roles. Clearing the caster keeps the watch, as the light still needs it;
    // clearing the light then finds shadowingObject_ null and withdraws it.
    if (shadowedLight_ != nullptr && shadowedLight_ != shadowingObject_)
        shadowedLight_->RemoveFreeNotification(this);
    shadowedLight_ = value;
    if (shadowedLight_ != nullptr)
        shadowedLight_->FreeNotification(this);
    NotifyChange(this);
}

void TGLShadowPlane::SetShadowColor(TGLColor* value)
{
    shadowColor_->Assign(value);
}

void TGLShadowPlane::SetShadowOptions(TShadowPlaneOptions value)
{
    if (value == shadowOptions_)
        return;
    shadowOptions_ = value;
    NotifyChange(this);
}

namespace {

// Restores a flag of the render context however the draw ends.
struct TFlagScope {
    bool& flag;
    bool saved;
    TFlagScope(bool& f, bool value) : flag(f), saved(f) { flag = value; }
    ~TFlagScope() { flag = saved; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;
};

} // namespace

void TGLShadowPlane::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // With no caster set, RenderShadow draws the whole scene, this plane included; the nested call
    // ends here instead of recursing without end.
    if (rendering_)
        return;
    {
        const TFlagScope guard(rendering_, true);
        const TFlagScope proxy(rci.proxySubObject, true);
        // For a unit direction, a camera 3 units in front gives 3, one 3 units behind gives -3 and
        // one in the plane gives 0; the last two draw neither plane nor shadow.
        if (renderSelf &&
            VectorDotProduct(VectorSubtract(rci.cameraPosition, AbsolutePosition()), AbsoluteDirection()) > 0) {
            // Drawn partly around the state cache: a material another object left applied goes first.
            if (rci.GLStates != nullptr)
                rci.GLStates->UnApplyDeferred();
            TGLStageBuffer* buffer = Scene() != nullptr ? Scene()->CurrentBuffer() : nullptr;
            const TGLEnableBitsScope enables(rci.GLStates);
            {
                if (shadowOptions_.Contains(spoScissor) && buffer != nullptr &&
                    PointDistance(rci.cameraPosition) > BoundingSphereRadius()) {
                    // The rectangle grows by a pixel per side and is clipped to the buffer. Beyond
                    // the right edge of a 640 wide buffer, 700 to 720 becomes 699 to 640, and the
                    // outer max turns -59 into 0, as glScissor rejects negative sizes.
                    TGLRect rect = ScreenRect();
                    rect.Left = std::max(rect.Left - 1, 0);
                    rect.Top = std::max(rect.Top - 1, 0);
                    rect.Right = std::min(rect.Right + 1, buffer->Width());
                    rect.Bottom = std::min(rect.Bottom + 1, buffer->Height());
                    glScissor(rect.Left, rect.Top, std::max(rect.Right - rect.Left, 0),
                              std::max(rect.Bottom - rect.Top, 0));
                    glEnable(GL_SCISSOR_TEST);
                }
                if (shadowOptions_.Contains(spoUseStencil)) {
                    // glClear obeys the scissor test, so with spoScissor the clear is confined to
                    // the rectangle set above. The plane then writes 1 wherever it covers a pixel,
                    // even where the depth test fails, marking the area RenderShadow may darken.
                    glClearStencil(0);
                    glClear(GL_STENCIL_BUFFER_BIT);
                    glEnable(GL_STENCIL_TEST);
                    glStencilFunc(GL_ALWAYS, 1, 1);
                    glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
                }
                if (shadowOptions_.Contains(spoIgnoreZ))
                    glDisable(GL_DEPTH_TEST);
                glDisable(GL_ALPHA_TEST);
                if (shadowOptions_.Contains(spoTransparent)) {
                    // Colour and depth stay untouched while the stencil is still written, so the
                    // shadow alone appears over what was drawn before.
                    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                    glDepthMask(GL_FALSE);
                    BuildList(rci);
                    glDepthMask(GL_TRUE);
                    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                } else {
                    Material()->Apply(rci);
                    do
                        BuildList(rci);
                    while (Material()->UnApply(rci));
                }
                if (shadowedLight_ != nullptr && buffer != nullptr)
                    RenderShadow(rci, buffer);
            }
        }
    }
    // Children come after both flag scopes have ended and outside the facing test, so they are
    // drawn from behind the plane too.
    if (renderChildren && GetCount() > 0)
        RenderChildren(0, GetCount() - 1, rci);
}

void TGLShadowPlane::RenderShadow(TRenderContextInfo& rci, TGLStageBuffer* buffer)
{
    glPushMatrix();
    glLoadIdentity();
    glLoadMatrixf(buffer->ModelViewMatrix()[0].data());
    TVector lightPos;
    // A point 1e10 times the direction away makes the rays across the caster practically parallel.
    if (shadowedLight_->LightStyle() == lsParallel)
        lightPos = VectorScale(shadowedLight_->SpotDirection()->AsVector(), 1e10f);
    else
        lightPos = shadowedLight_->AbsolutePosition();
    const TMatrix shadow = MakeShadowMatrix(AbsolutePosition(), AbsoluteDirection(), lightPos);
    glMultMatrixf(shadow[0].data());
    TMatrix flattened{};
    glGetFloatv(GL_MODELVIEW_MATRIX, flattened[0].data());
    // The product of view and shadow matrix is for the buffer's stack. GL goes back to the plain
    // view here because the shadow matrix is multiplied in again below.
    glLoadMatrixf(buffer->ModelViewMatrix()[0].data());
    buffer->PushModelViewMatrix(flattened);
    const bool savedIgnoreMaterials = rci.ignoreMaterials;
    // Used on both the normal and the throwing way out. It undoes one PushModelViewMatrix and one
    // glPushMatrix, so it must run exactly once.
    auto restore = [&] {
        rci.ignoreMaterials = savedIgnoreMaterials;
        buffer->PopModelViewMatrix();
        glLoadMatrixf(buffer->ModelViewMatrix()[0].data());
        glPopMatrix();
    };
    try {
        glDisable(GL_CULL_FACE);
        glEnable(GL_NORMALIZE);
        // The flattened caster lies in the plane itself; the negative offset pulls it towards the
        // viewer so that it passes the depth test.
        glPolygonOffset(-1, -1);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Casters must not apply their materials, or these would replace the flat shadow colour
        // set below.
        rci.ignoreMaterials = true;
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glDisable(GL_FOG);
        glColor4fv(shadowColor_->AsAddress());
        if (shadowOptions_.Contains(spoUseStencil)) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // Each pixel of the plane is darkened once, however many casters overlap there.
            glStencilFunc(GL_EQUAL, 1, 1);
            // A fragment that fails the depth test keeps the mark, so a later visible one can
            // still darken the pixel.
            glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
        }
        glMultMatrixf(shadow[0].data());
        if (OnBeginRenderingShadows)
            OnBeginRenderingShadows(this);
        if (shadowingObject_ != nullptr) {
            // The caster is drawn outside the usual walk through the scene, so its parent's
            // absolute matrix and then its own are multiplied in here.
            if (shadowingObject_->Parent() != nullptr)
                glMultMatrixf(shadowingObject_->Parent()->AbsoluteMatrixAsAddress()->at(0).data());
            glMultMatrixf(shadowingObject_->MatrixAsAddress()->at(0).data());
            shadowingObject_->DoRender(rci, true, shadowingObject_->GetCount() > 0);
        } else {
            // Scene() is not null here: DoRender got the buffer from it and calls this method only
            // with a buffer.
            Scene()->Objects()->DoRender(rci, true, true);
        }
        if (OnEndRenderingShadows)
            OnEndRenderingShadows(this);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

} // namespace vx
