// The mirror: its area marked in the stencil buffer (and optionally painted and its depth reset), the content
// drawn again through the reflection matrix with lights and camera mirrored, then the glass.
#include "engine/objects/GLMirror.h"

#include "engine/base/GLColor.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/objects/EngineObjectsUnitSections.h"

#include <cmath>

namespace vx {

// Counterpart of GLMirrorFinalization, which unregisters the same class.
void GLMirrorInitialization()
{
    RegisterClass(TGLMirror::StaticClass());
}

void GLMirrorFinalization()
{
    UnRegisterClass(TGLMirror::StaticClass());
}

// Starts as faint glass: the white diffuse colour has an alpha of 0.1, so with transparency
// blending the pane drawn last tints the reflection instead of covering it.
TGLMirror::TGLMirror(TComponent* AOwner) : TGLStageObject(AOwner)
{
    TGLObjectStyles style = ObjectStyle();
    style.Include(osDirectDraw);
    SetObjectStyle(style);
    Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 0.1f});
    Material()->SetBlendingMode(bmTransparency);
}

// Clearing the mirror object through its setter withdraws the free notification, so that object
// keeps no reference to a destroyed mirror. The quadric exists only if a disk was drawn, and its
// deleter was stored along with it.
TGLMirror::~TGLMirror()
{
    SetMirrorObject(nullptr);
    if (quadric_ != nullptr && deleteQuadric_ != nullptr)
        deleteQuadric_(quadric_);
}

void TGLMirror::Publish(TPublisher& p)
{
    using O = TGLMirror;
    p.Property("MirrorObject", &O::MirrorObject, &O::SetMirrorObject);
    p.Property("MirrorOptions", &O::MirrorOptions, &O::SetMirrorOptions).Default(TMirrorOptions{moUseStencil}.Bits());
    p.Property("Height", &O::Height, &O::SetHeight);
    p.Property("Width", &O::Width, &O::SetWidth);
    p.Property("OnBeginRenderingMirrors", &O::OnBeginRenderingMirrors);
    p.Property("OnEndRenderingMirrors", &O::OnEndRenderingMirrors);
    p.Property("Radius", &O::Radius, &O::SetRadius);
    p.Property("Slices", &O::Slices, &O::SetSlices).Default(16);
    p.Property("Shape", &O::Shape, &O::SetShape).Default(msRect);
}

// The sizes and options are copied straight into the fields, but the mirror object goes through
// its setter so that the free notification moves to the new object. A source of another class is
// left to the inherited method.
void TGLMirror::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLMirror*>(Source)) {
        width_ = source->width_;
        height_ = source->height_;
        mirrorOptions_ = source->mirrorOptions_;
        SetMirrorObject(source->mirrorObject_);
    }
    inherited::Assign(Source);
}

void TGLMirror::Notification(TComponent* AComponent, TOperation Operation)
{
    // Once the mirrored object is gone the pointer must not be used again. With it null,
    // RenderReflection draws the whole scene instead.
    if (Operation == opRemove && AComponent == mirrorObject_)
        mirrorObject_ = nullptr;
    inherited::Notification(AComponent, Operation);
}

TVector TGLMirror::AxisAlignedDimensionsUnscaled()
{
    // Half extents, made positive for negative sizes: width -4 and height 2 give (2, 1, 0). The
    // pane has no depth.
    return TVector{std::fabs(width_) * 0.5f, std::fabs(height_) * 0.5f, 0, 0};
}

void TGLMirror::SetMirrorObject(TGLBaseSceneObject* value)
{
    if (value == mirrorObject_)
        return;
    // The old object is released before the field changes, and the new one is asked to announce
    // its removal, which Notification relies on to clear the pointer.
    if (mirrorObject_ != nullptr)
        mirrorObject_->RemoveFreeNotification(this);
    mirrorObject_ = value;
    if (mirrorObject_ != nullptr)
        mirrorObject_->FreeNotification(this);
    NotifyChange(this);
}

void TGLMirror::SetMirrorOptions(TMirrorOptions value)
{
    if (value == mirrorOptions_)
        return;
    mirrorOptions_ = value;
    NotifyChange(this);
}

// The mirror draws through BuildList every frame, so a new size shows at the next frame without a rebuild.
void TGLMirror::SetWidth(float value)
{
    if (value != width_) {
        width_ = value;
        NotifyChange(this);
    }
}

void TGLMirror::SetHeight(float value)
{
    if (value != height_) {
        height_ = value;
        NotifyChange(this);
    }
}

void TGLMirror::SetRadius(float value)
{
    if (value != radius_) {
        radius_ = value;
        StructureChanged();
    }
}

void TGLMirror::SetSlices(int32_t value)
{
    if (value != slices_) {
        // A disk needs at least 3 slices, so a value of 2 or less leaves the previous count in
        // place.
        if (value > 2)
            slices_ = value;
        StructureChanged();
    }
}

void TGLMirror::SetShape(TMirrorShapes value)
{
    if (value != shape_) {
        shape_ = value;
        StructureChanged();
    }
}

// Draws the bare pane in the local XY plane, facing +Z. DoRender uses it for the glass and
// PrepareArea for the stencil mark, so both cover the same pixels. It sets no material and no
// matrix; the caller has to.
void TGLMirror::BuildList(TRenderContextInfo&)
{
    if (shape_ == msDisk) {
        // The quadric is created at the first disk and kept for later frames. Without the GLU
        // functions nothing is drawn.
        if (quadric_ == nullptr) {
            if (gluNewQuadric == nullptr)
                return;
            quadric_ = gluNewQuadric();
            deleteQuadric_ = gluDeleteQuadric;
        }
        if (quadric_ != nullptr)
            gluDisk(quadric_, 0, radius_, slices_, 1);
        return;
    }
    const float hw = width_ * 0.5f;
    const float hh = height_ * 0.5f;
    glNormal3f(0, 0, 1);
    // Counter-clockwise seen from +Z: width 2 and height 1 give (1, 0.5), (-1, 0.5), (-1, -0.5),
    // (1, -0.5).
    glBegin(GL_QUADS);
    glVertex3f(hw, hh, 0);
    glVertex3f(-hw, hh, 0);
    glVertex3f(-hw, -hh, 0);
    glVertex3f(hw, -hh, 0);
    glEnd();
}

void TGLMirror::PrepareArea(TRenderContextInfo& rci, TGLStageBuffer* buffer)
{
    if (mirrorOptions_.Contains(moUseStencil)) {
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 1, 1);
        // Pixels where the pane passes the depth test become 1, and those hidden by something
        // nearer become 0, so the reflection cannot spill over objects standing before the mirror.
        glStencilOp(GL_REPLACE, GL_ZERO, GL_REPLACE);
    }
    const bool opaque = mirrorOptions_.Contains(moOpaque);
    if (opaque) {
        // The area is painted with the background: only the emission is left to light it.
        const TColorVector background = ConvertWinColor(buffer->BackgroundColor(), 1);
        const TVector black{0, 0, 0, 1};
        if (rci.GLStates != nullptr) {
            rci.GLStates->SetGLMaterialColors(GL_FRONT, background, black, black, black, 0);
            rci.GLStates->UnSetGLState(stTexture2D);
        }
    } else {
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    }
    // The pane must leave no depth of its own: the reflected content lies behind it and would fail
    // the depth test.
    glDepthMask(GL_FALSE);
    BuildList(rci);
    glDepthMask(GL_TRUE);
    if (mirrorOptions_.Contains(moUseStencil)) {
        // From here on the stencil is only read: drawing is confined to pixels marked 1, and the
        // marks stay as they are.
        glStencilFunc(GL_EQUAL, 1, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    }
    if (mirrorOptions_.Contains(moClearZBuffer))
        ClearZBufferArea(buffer);
    if (!opaque)
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Resets depth over the mirror by drawing a quad in screen coordinates, so that objects already
// drawn behind the mirror don't hide the reflection. With the stencil in use, only marked pixels
// are touched.
void TGLMirror::ClearZBufferArea(TGLStageBuffer* buffer)
{
    // The rectangle's corners on the screen, for either shape.
    const float hw = width_ * 0.5f;
    const float hh = height_ * 0.5f;
    TVector corners[4] = {{hw, hh, 0, 1}, {-hw, hh, 0, 1}, {-hw, -hh, 0, 1}, {hw, -hh, 0, 1}};
    const TMatrix absolute = AbsoluteMatrix();
    for (TVector& corner : corners)
        corner = VectorTransform(corner, absolute);
    buffer->WorldToScreen(corners, 4);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // With near 1 and far -1 the z value passes through unchanged: 0.999 stays 0.999, which is
    // depth 0.9995 in the default depth range, just short of the far end.
    glOrtho(0, buffer->Width(), 0, buffer->Height(), 1, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The new depth has to replace nearer values too, so the test is set to pass everywhere, with
    // colour writes off.
    glDepthFunc(GL_ALWAYS);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glBegin(GL_QUADS);
    for (const TVector& corner : corners)
        glVertex3f(corner[0], corner[1], 0.999f);
    glEnd();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthFunc(GL_LESS);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void TGLMirror::RenderReflection(TRenderContextInfo& rci, TGLStageBuffer* buffer, bool renderSelf)
{
    TGLStage* scene = Scene();
    const int lightLimit = buffer->LimitOf(limLights);
    glPushMatrix();
    // The reflection is built from absolute position and direction, so it has to be applied to the
    // view matrix alone, not to the mirror's own model matrix.
    glLoadMatrixf(buffer->ModelViewMatrix()[0].data());
    const TMatrix reflection =
        MakeReflectionMatrix(AffineVectorMake(AbsolutePosition()), AffineVectorMake(AbsoluteDirection()));
    glMultMatrixf(reflection[0].data());
    // OpenGL transforms light positions by the matrix current when they are set, so the lights are
    // set up while the reflection is loaded.
    scene->SetupLights(lightLimit);
    TMatrix mirrored{};
    glGetFloatv(GL_MODELVIEW_MATRIX, mirrored[0].data());
    glLoadMatrixf(buffer->ModelViewMatrix()[0].data());
    // The buffer's matrix becomes view times reflection, so code that asks the buffer for it while
    // the content draws gets the mirrored view.
    buffer->PushModelViewMatrix(mirrored);
    const TVector savedCameraPosition = rci.cameraPosition;
    const TVector savedCameraDirection = rci.cameraDirection;
    // Runs on success and on failure alike. The buffer's matrix is popped first, because the plain
    // view matrix is reloaded from it and the lights are then set again under that.
    auto restore = [&] {
        rci.cameraPosition = savedCameraPosition;
        rci.cameraDirection = savedCameraDirection;
        buffer->PopModelViewMatrix();
        glLoadMatrixf(buffer->ModelViewMatrix()[0].data());
        scene->SetupLights(lightLimit);
        glPopMatrix();
    };
    try {
        // A reflection reverses the winding of triangles, so culling would drop the wrong faces.
        glDisable(GL_CULL_FACE);
        glEnable(GL_NORMALIZE);
        if (mirrorOptions_.Contains(moMirrorPlaneClip)) {
            // Only what lies in front of the mirror once reflected, that is behind the mirror's plane, is drawn.
            const TVector position = AbsolutePosition();
            const TVector direction = AbsoluteDirection();
            const double n[3] = {-direction[0], -direction[1], -direction[2]};
            // OpenGL keeps points where the plane equation is not negative, and takes the plane
            // through the current matrix, so this must come before the reflection is multiplied
            // in. A mirror at z = 5 facing +Z gives (0, 0, -1, 5): a point at z = 3 yields 2 and
            // stays, one at z = 7 yields -2 and is cut.
            const double plane[4] = {n[0], n[1], n[2], -(position[0] * n[0] + position[1] * n[1] + position[2] * n[2])};
            glClipPlane(GL_CLIP_PLANE0, plane);
            glEnable(GL_CLIP_PLANE0);
        }
        rci.cameraPosition = VectorTransform(savedCameraPosition, reflection);
        rci.cameraDirection = VectorTransform(savedCameraDirection, reflection);
        glMultMatrixf(reflection[0].data());
        if (OnBeginRenderingMirrors)
            OnBeginRenderingMirrors(this);
        if (mirrorObject_ != nullptr) {
            // The object is drawn outside the usual walk down the scene, so its parent's absolute
            // matrix and then its own are applied here first.
            if (mirrorObject_->Parent() != nullptr)
                glMultMatrixf(mirrorObject_->Parent()->AbsoluteMatrixAsAddress()->at(0).data());
            glMultMatrixf(mirrorObject_->MatrixAsAddress()->at(0).data());
            mirrorObject_->DoRender(rci, renderSelf, mirrorObject_->GetCount() > 0);
        } else {
            scene->Objects()->DoRender(rci, renderSelf, true);
        }
        if (OnEndRenderingMirrors)
            OnEndRenderingMirrors(this);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TGLMirror::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // The reflected content may contain this mirror, or lead back to it; the nested call ends here
    // instead of recursing without end.
    if (rendering_)
        return;
    TGLStage* scene = Scene();
    TGLStageBuffer* buffer = scene != nullptr ? scene->CurrentBuffer() : nullptr;
    // The reflection and the glass are drawn only with the camera in front: for a mirror at the
    // origin facing +Z, a camera at z = 5 gives 5 and draws, one at z = -5 gives -5 and doesn't.
    // Children are drawn either way.
    if (buffer != nullptr &&
        VectorDotProduct(VectorSubtract(rci.cameraPosition, AbsolutePosition()), AbsoluteDirection()) > 0) {
        rendering_ = true;
        const bool savedProxySubObject = rci.proxySubObject;
        rci.proxySubObject = true;
        try {
            // Drawn partly around the state cache: a material another object left applied goes first.
            if (rci.GLStates != nullptr)
                rci.GLStates->UnApplyDeferred();
            {
                // The stencil test, culling and clip plane switched inside have no reset of their
                // own and rely on this scope, which closes before the glass is drawn.
                const TGLEnableBitsScope enables(rci.GLStates);
                if (!mirrorOptions_.Empty())
                    PrepareArea(rci, buffer);
                RenderReflection(rci, buffer, renderSelf);
            }
            if (rci.GLStates != nullptr) {
                rci.GLStates->ResetGLMaterialColors();
                rci.GLStates->ResetGLCurrentTexture();
            }
        } catch (...) {
            // Whatever the failure left half-set stays out of the rest of the frame.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glDepthMask(GL_TRUE);
            rci.proxySubObject = savedProxySubObject;
            rendering_ = false;
            throw;
        }
        rci.proxySubObject = savedProxySubObject;
        rendering_ = false;
        if (renderSelf) {
            Material()->Apply(rci);
            // One pass of the pane for each pass of the material, until UnApply reports that none
            // is left.
            do
                BuildList(rci);
            while (Material()->UnApply(rci));
        }
    }
    if (renderChildren && GetCount() > 0)
        RenderChildren(0, GetCount() - 1, rci);
    if (mirrorObject_ != nullptr && mirrorObject_->HasEffects() && scene != nullptr)
        mirrorObject_->Effects()->RenderPostEffects(scene->CurrentBuffer(), rci);
}

} // namespace vx
