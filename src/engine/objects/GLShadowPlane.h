// A plane that also receives the flattened shadow of one object (or of the whole scene) cast by one light, tinted
// with a shadow colour and optionally kept to the plane's area by the stencil buffer and to its screen rectangle by
// the scissor test.
#pragma once

#include "engine/objects/GLObjects.h"

#include <memory>

namespace vx {

enum TShadowPlaneOption { spoUseStencil, spoScissor, spoTransparent, spoIgnoreZ };
using TShadowPlaneOptions = TSet<TShadowPlaneOption>;
VX_ENUM_TYPE(TShadowPlaneOption, "spoUseStencil", "spoScissor", "spoTransparent", "spoIgnoreZ")
VX_SET_TYPE(TShadowPlaneOptions, TShadowPlaneOption)

class TGLShadowPlane : public TGLPlane {
    VX_CLASS(TGLShadowPlane, TGLPlane)
public:
    explicit TGLShadowPlane(TComponent* AOwner);
    ~TGLShadowPlane() override;
    static void Publish(TPublisher& p);

    // The options, caster, light and colour, then the plane's state.
    void Assign(TPersistent* Source) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // The plane and, seen from the side it faces, the shadow over it; the children in every case.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

    // The caster; nil casts the whole scene.
    TGLBaseSceneObject* ShadowingObject() const { return shadowingObject_; }
    void SetShadowingObject(TGLBaseSceneObject* value);
    // Without a light only the plane is drawn.
    TGLLightSource* ShadowedLight() const { return shadowedLight_; }
    void SetShadowedLight(TGLLightSource* value);
    TGLColor* ShadowColor() const { return shadowColor_.get(); }
    void SetShadowColor(TGLColor* value);
    TShadowPlaneOptions ShadowOptions() const { return shadowOptions_; }
    void SetShadowOptions(TShadowPlaneOptions value);

    TNotifyEvent OnBeginRenderingShadows;
    TNotifyEvent OnEndRenderingShadows;

private:
    void RenderShadow(TRenderContextInfo& rci, TGLStageBuffer* buffer);

    TGLBaseSceneObject* shadowingObject_ = nullptr;
    TGLLightSource* shadowedLight_ = nullptr;
    std::unique_ptr<TGLColor> shadowColor_;
    TShadowPlaneOptions shadowOptions_{spoUseStencil, spoScissor};
    bool rendering_ = false;
};

} // namespace vx
