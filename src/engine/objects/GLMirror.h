// A flat mirror, rectangular or round, in its local XY plane facing +Z: one object (or the whole scene) drawn
// reflected through the mirror's plane, optionally limited to the mirror's area by the stencil buffer and cut at
// the plane, then the mirror's own translucent glass over the reflection.
#pragma once

#include "engine/scene/GLStage.h"

namespace vx {

enum TMirrorOption { moUseStencil, moOpaque, moMirrorPlaneClip, moClearZBuffer };
using TMirrorOptions = TSet<TMirrorOption>;
VX_ENUM_TYPE(TMirrorOption, "moUseStencil", "moOpaque", "moMirrorPlaneClip", "moClearZBuffer")
VX_SET_TYPE(TMirrorOptions, TMirrorOption)
enum TMirrorShapes { msRect, msDisk };
VX_ENUM_TYPE(TMirrorShapes, "msRect", "msDisk")

class TGLMirror : public TGLStageObject {
    VX_CLASS(TGLMirror, TGLStageObject)
public:
    explicit TGLMirror(TComponent* AOwner);
    ~TGLMirror() override;
    static void Publish(TPublisher& p);

    // Width, Height, MirrorOptions and MirrorObject, then the object's state.
    void Assign(TPersistent* Source) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // (|Width| / 2, |Height| / 2, 0) whatever the shape.
    TVector AxisAlignedDimensionsUnscaled() override;
    void BuildList(TRenderContextInfo& rci) override;
    // Seen from the side it faces, the reflection and the glass; the children and the mirrored object's post
    // effects in every case.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

    // What is reflected; nil reflects the whole scene.
    TGLBaseSceneObject* MirrorObject() const { return mirrorObject_; }
    void SetMirrorObject(TGLBaseSceneObject* value);
    TMirrorOptions MirrorOptions() const { return mirrorOptions_; }
    void SetMirrorOptions(TMirrorOptions value);
    float Width() const { return width_; }
    void SetWidth(float value);
    float Height() const { return height_; }
    void SetHeight(float value);
    // The disk's radius and slices; Slices keeps its value unless the new one is above 2.
    float Radius() const { return radius_; }
    void SetRadius(float value);
    int32_t Slices() const { return slices_; }
    void SetSlices(int32_t value);
    TMirrorShapes Shape() const { return shape_; }
    void SetShape(TMirrorShapes value);

    TNotifyEvent OnBeginRenderingMirrors;
    TNotifyEvent OnEndRenderingMirrors;

private:
    void PrepareArea(TRenderContextInfo& rci, TGLStageBuffer* buffer);
    void ClearZBufferArea(TGLStageBuffer* buffer);
    void RenderReflection(TRenderContextInfo& rci, TGLStageBuffer* buffer, bool renderSelf);

    TGLBaseSceneObject* mirrorObject_ = nullptr;
    TMirrorOptions mirrorOptions_{moUseStencil};
    float width_ = 1;
    float height_ = 1;
    float radius_ = 1;
    int32_t slices_ = 16;
    TMirrorShapes shape_ = msRect;
    bool rendering_ = false;
    // The disk's quadric, made on its first draw and freed through the binding that made it.
    GLUquadric* quadric_ = nullptr;
    void (*deleteQuadric_)(GLUquadric*) = nullptr;
};

} // namespace vx
