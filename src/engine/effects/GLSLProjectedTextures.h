// GLSLProjectedTextures: light and shadow projectors in one drawing of the projecting object's children, through
// a GLSL program that the object writes from its emitters (attenuation, reverse projection, an ambient or
// light-map base light).
#pragma once

#include "engine/base/GLColor.h"
#include "engine/base/GLContext.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesPersistent.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {

enum TGLSLProjectedTexturesStyle { ptsLight, ptsShadow };
VX_ENUM_TYPE(TGLSLProjectedTexturesStyle, "ptsLight", "ptsShadow")

class TGLSLProjectedTextures;

// A projector placed anywhere in the scene; it takes its matrix while it is rendered, so it must be rendered
// before the projecting object in a frame.
class TGLSLTextureEmitter : public TGLBaseSceneObject {
    VX_CLASS(TGLSLTextureEmitter, TGLBaseSceneObject)
public:
    explicit TGLSLTextureEmitter(TComponent* AOwner);
    ~TGLSLTextureEmitter() override;
    static void Publish(TPublisher& p);

    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    // From the current model-view (the emitter's own): camera eye space to the emitter's projective coordinates.
    void ComputeTextureMatrix();
    const TMatrix& TextureMatrix() const { return textureMatrix_; }

    float FOV = 90;
    float Aspect = 1;
    TGLSLProjectedTexturesStyle Style() const { return style_; }
    void SetStyle(TGLSLProjectedTexturesStyle value);
    float Attenuation = 100;
    float Brightness = 1;
    TGLColor* Color() const { return color_.get(); }
    void SetColor(TGLColor* value) { color_->Assign(value); }
    bool UseAttenuation() const { return useAttenuation_; }
    void SetUseAttenuation(bool value);
    bool UseQuadraticAttenuation() const { return useQuadraticAttenuation_; }
    void SetUseQuadraticAttenuation(bool value);
    bool AllowReverseProjection() const { return allowReverseProjection_; }
    void SetAllowReverseProjection(bool value);

    TGLSLProjectedTextures* ProjectedTexturesObject() const { return projectedTexturesObject_; }

private:
    friend class TGLSLTextureEmitters;
    friend class TGLSLProjectedTextures;
    void MarkDirty();

    TGLSLProjectedTextures* projectedTexturesObject_ = nullptr;
    TMatrix textureMatrix_{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    TGLSLProjectedTexturesStyle style_ = ptsLight;
    std::unique_ptr<TGLColor> color_;
    bool useAttenuation_ = false;
    bool useQuadraticAttenuation_ = false;
    bool allowReverseProjection_ = false;
};

class TGLSLTextureEmitterItem : public TCollectionItem {
    VX_CLASS(TGLSLTextureEmitterItem, TCollectionItem)
public:
    explicit TGLSLTextureEmitterItem(TCollection* ACollection) : TCollectionItem(ACollection) {}
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    // "[Emitter] " and the emitter's name; "nil" without emitter.
    std::string GetDisplayName() const override;

    TGLSLTextureEmitter* Emitter() const { return emitter_; }
    void SetEmitter(TGLSLTextureEmitter* value);

private:
    friend class TGLSLProjectedTextures;
    TGLSLTextureEmitter* emitter_ = nullptr;
};

class TGLSLTextureEmitters : public TCollection {
    VX_CLASS(TGLSLTextureEmitters, TCollection)
public:
    explicit TGLSLTextureEmitters(TPersistent* AOwner)
        : TCollection(TGLSLTextureEmitterItem::StaticClass()), owner_(AOwner)
    {}
    TPersistent* GetOwner() const override { return owner_; }

    // Adds the emitter and links it to the projecting object, whose program is rebuilt.
    void AddEmitter(TGLSLTextureEmitter* texEmitter);
    TGLSLTextureEmitterItem* Items(int index) const
    {
        return static_cast<TGLSLTextureEmitterItem*>(TCollection::Items(index));
    }

private:
    TPersistent* owner_;
};

// Its material's texture is the image every emitter projects.
class TGLSLProjectedTextures : public TGLStageObject {
    VX_CLASS(TGLSLProjectedTextures, TGLStageObject)
public:
    explicit TGLSLProjectedTextures(TComponent* AOwner);
    ~TGLSLProjectedTextures() override;
    static void Publish(TPublisher& p);

    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void StructureChanged() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // The program texts for the emitters that are assigned and visible now.
    void BuildProgramTexts(TStrings* vertex, TStrings* fragment);

    TGLSLTextureEmitters* Emitters() const { return emitters_.get(); }
    void SetEmitters(TGLSLTextureEmitters* value) { emitters_->Assign(value); }
    TGLColor* Ambient() const { return ambient_.get(); }
    void SetAmbient(TGLColor* value) { ambient_->Assign(value); }
    bool UseLightmaps() const { return useLightmaps_; }
    void SetUseLightmaps(bool value);

    bool ShadersRebuildNeeded() const { return shadersRebuildNeeded_; }
    TGLProgramHandle* ShaderProgram() const { return program_.get(); }

private:
    friend class TGLSLTextureEmitter;
    friend class TGLSLTextureEmitters;
    struct TActiveEmitter {
        int index;
        TGLSLTextureEmitter* emitter;
        GLint attenuation, brightness, color, matrix;
    };
    // The items whose emitters are assigned and visible, in item order.
    void CollectActive(std::vector<TActiveEmitter>& active) const;
    void BuildProgram();

    std::unique_ptr<TGLSLTextureEmitters> emitters_;
    std::unique_ptr<TGLColor> ambient_;
    std::unique_ptr<TGLProgramHandle> program_;
    bool useLightmaps_ = false;
    bool shadersRebuildNeeded_ = true;
    bool programAvailable_ = false;
    // The emitters the program was written for, with their uniform locations; compared at every rendering.
    std::vector<TActiveEmitter> built_;
    // The emitters of the last build, failed or not, and those of this rendering.
    std::vector<TActiveEmitter> attempted_;
    std::vector<TActiveEmitter> current_;
    GLint textureMapLocation_ = -1, lightMapLocation_ = -1, projMapLocation_ = -1;
};

} // namespace vx
