// GLProjectedTextures: slide projectors done with fixed-function texture-coordinate generation. Each visible
// emitter's texture is thrown onto the projecting object's children by drawing them once more per emitter, blended
// over (or, in the inverse style, under) their normal drawing.
#pragma once

#include "engine/scene/GLStage.h"
#include "rtl/ClassesPersistent.h"

#include <memory>
#include <string>

namespace vx {

enum TGLProjectedTexturesStyle { ptsOriginal, ptsInverse };
VX_ENUM_TYPE(TGLProjectedTexturesStyle, "ptsOriginal", "ptsInverse")

// The projector: its material's texture is the image thrown along its local -Z axis.
class TGLTextureEmitter : public TGLStageObject {
    VX_CLASS(TGLTextureEmitter, TGLStageObject)
public:
    explicit TGLTextureEmitter(TComponent* AOwner) : TGLStageObject(AOwner) {}
    static void Publish(TPublisher& p);

    // The texture matrix that maps the projecting object's eye-linear coordinates onto the emitter's image; the
    // model-view matrix mode is current afterwards.
    void LoadProjectionTextureMatrix();

    float FOVy = 90;
    float Aspect = 1;
};

class TGLTextureEmitterItem : public TCollectionItem {
    VX_CLASS(TGLTextureEmitterItem, TCollectionItem)
public:
    explicit TGLTextureEmitterItem(TCollection* ACollection);
    ~TGLTextureEmitterItem() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    // "[TexEmitter] " and the emitter's name; "nil" without emitter.
    std::string GetDisplayName() const override;

    TGLTextureEmitter* Emitter() const { return emitter_; }
    void SetEmitter(TGLTextureEmitter* value);

private:
    friend class TGLProjectedTextures;
    TGLTextureEmitter* emitter_ = nullptr;
};

class TGLTextureEmitters : public TCollection {
    VX_CLASS(TGLTextureEmitters, TCollection)
public:
    explicit TGLTextureEmitters(TPersistent* AOwner) : TCollection(TGLTextureEmitterItem::StaticClass()), owner_(AOwner)
    {}
    TPersistent* GetOwner() const override { return owner_; }

    void AddEmitter(TGLTextureEmitter* texEmitter);
    TGLTextureEmitterItem* Items(int index) const
    {
        return static_cast<TGLTextureEmitterItem*>(TCollection::Items(index));
    }

private:
    TPersistent* owner_;
};

class TGLProjectedTextures : public TGLImmaterialSceneObject {
    VX_CLASS(TGLProjectedTextures, TGLImmaterialSceneObject)
public:
    explicit TGLProjectedTextures(TComponent* AOwner);
    ~TGLProjectedTextures() override;
    static void Publish(TPublisher& p);

    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    TGLTextureEmitters* Emitters() const { return emitters_.get(); }
    void SetEmitters(TGLTextureEmitters* value) { emitters_->Assign(value); }
    TGLProjectedTexturesStyle Style = ptsOriginal;

private:
    // Blending back to (GL_ONE, GL_ZERO), generation off, texture matrix identity.
    void ResetProjectionState();

    std::unique_ptr<TGLTextureEmitters> emitters_;
};

} // namespace vx
