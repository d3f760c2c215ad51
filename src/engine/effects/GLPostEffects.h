// GLPostEffects: scene objects that change what is already in the frame buffer when the tree reaches them.
// TGLPostEffect reads the viewport back, changes it on the processor and draws it again; TGLPostShaderHolder copies
// the frame into a texture and lets post shaders redraw the viewport from it, once per pass.
#pragma once

#include "engine/base/GLContext.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "engine/scene/GLTexture.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/SysUtils.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

struct TGLPostEffectColor {
    GLubyte R = 0;
    GLubyte G = 0;
    GLubyte B = 0;
    GLubyte A = 0;
    bool operator==(const TGLPostEffectColor&) const = default;
};
static_assert(sizeof(TGLPostEffectColor) == 4);

// One element a pixel, rows bottom to top as the frame buffer is read.
using TGLPostEffectBuffer = std::vector<TGLPostEffectColor>;
// The buffer as events name it: a dynamic array of the four-byte record.
inline const TTypeInfo* TypeInfoOfRecord(TGLPostEffectBuffer*)
{
    static const TTypeInfo* info = [] {
        auto t = std::make_unique<TTypeInfo>();
        t->Kind = tkDynArray;
        t->Name = "TGLPostEffectBuffer";
        t->Size = sizeof(void*);
        return RegisterTypeInfo(std::move(t));
    }();
    return info;
}

enum TGLPostEffectPreset { pepNone, pepGray, pepNegative, pepDistort, pepNoise, pepNightVision, pepBlur, pepCustom };
VX_ENUM_TYPE(TGLPostEffectPreset, "pepNone", "pepGray", "pepNegative", "pepDistort", "pepNoise", "pepNightVision",
             "pepBlur", "pepCustom")

VX_EVENT_TYPE(TGLOnCustomPostEffectEvent, void(TObject* Sender, TRenderContextInfo& rci, TGLPostEffectBuffer& Buffer))

VX_DECLARE_EXCEPTION(EGLPostShaderHolderException, Exception, "")

// What a shader offers to redraw the viewport from the holder's copy of the frame; found with dynamic_cast.
class IGLPostShader {
public:
    virtual ~IGLPostShader() = default;
    // The copy of the frame the shader samples during the pass.
    virtual void BindTempTexture(TGLTextureHandle& TempTexture, GLenum TextureTarget) = 0;
    virtual TGLTextureTarget RequiredTextureTarget() const = 0;
};

// The ways the gray preset can run: one pixel at a time, four, or eight; Widest is the widest the processor has.
// Every way gives the same bytes.
enum class TPostEffectWidth { Widest, Plain, Sse2, Avx2 };
// Whether the processor runs the instructions of width.
bool PostEffectWidthAvailable(TPostEffectWidth width);
// The gray preset over count pixels in place; a width the processor lacks raises EInvalidOperation.
void GrayPostEffectPixels(TGLPostEffectColor* pixels, size_t count, TPostEffectWidth width = TPostEffectWidth::Widest);

class TGLPostEffect : public TGLBaseSceneObject {
    VX_CLASS(TGLPostEffect, TGLBaseSceneObject)
public:
    explicit TGLPostEffect(TComponent* AOwner) : TGLBaseSceneObject(AOwner) {}
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

    TGLPostEffectPreset Preset() const { return preset_; }
    void SetPreset(TGLPostEffectPreset value) { preset_ = value; }
    // The pixels of the last frame changed.
    const TGLPostEffectBuffer& Buffer() const { return buffer_; }

    TGLOnCustomPostEffectEvent OnCustomEffect;

    // The presets on the buffer in place; public so that a test or a descendant can run one on a buffer of its
    // own making through Buffer().
    virtual void ApplyGray();
    virtual void ApplyNegative();
    virtual void ApplyDistort();
    virtual void ApplyNoise();
    virtual void ApplyNightVision();
    virtual void ApplyBlur(TRenderContextInfo& rci);
    virtual void ApplyCustom(TRenderContextInfo& rci, TGLPostEffectBuffer& Buffer);

    // The working buffer, for the presets above.
    TGLPostEffectBuffer& MutableBuffer() { return buffer_; }

private:
    TGLPostEffectPreset preset_ = pepNone;
    TGLPostEffectBuffer buffer_;
};

class TGLPostShaderHolder;

class TGLPostShaderCollectionItem : public TCollectionItem {
    VX_CLASS(TGLPostShaderCollectionItem, TCollectionItem)
public:
    explicit TGLPostShaderCollectionItem(TCollection* ACollection) : TCollectionItem(ACollection) {}
    ~TGLPostShaderCollectionItem() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    // The shader's name, its class name when unnamed, empty without shader.
    std::string GetDisplayName() const override;
    TGLPostShaderHolder* GetHolder() const;

    TGLShader* Shader() const { return shader_; }
    // Refuses a shader without IGLPostShader and one sampling another target than the holder's copy; a refusal
    // leaves the item as it was.
    void SetShader(TGLShader* value);
    IGLPostShader* PostShaderInterface() const { return postShaderInterface_; }

private:
    friend class TGLPostShaderHolder;
    friend class TGLPostShaderCollection;
    TGLShader* shader_ = nullptr;
    IGLPostShader* postShaderInterface_ = nullptr;
};

class TGLPostShaderCollection : public TOwnedCollection {
    VX_CLASS(TGLPostShaderCollection, TOwnedCollection)
public:
    explicit TGLPostShaderCollection(TPersistent* AOwner)
        : TOwnedCollection(AOwner, TGLPostShaderCollectionItem::StaticClass())
    {}

    TGLPostShaderCollectionItem* Add() { return static_cast<TGLPostShaderCollectionItem*>(TCollection::Add()); }
    TGLPostShaderCollectionItem* Items(int index) const
    {
        return static_cast<TGLPostShaderCollectionItem*>(TCollection::Items(index));
    }
    void SetItems(int index, TGLPostShaderCollectionItem* value) { Items(index)->Assign(value); }
    // Deletes every item using the shader, last first; compared by address, so a shader being freed may be named.
    void Remove(const TComponent* Item);
};

class TGLPostShaderHolder : public TGLBaseSceneObject {
    VX_CLASS(TGLPostShaderHolder, TGLBaseSceneObject)
public:
    explicit TGLPostShaderHolder(TComponent* AOwner);
    ~TGLPostShaderHolder() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    TGLPostShaderCollection* Shaders() const { return shaders_.get(); }
    void SetShaders(TGLPostShaderCollection* value) { shaders_->Assign(value); }
    TGLTextureTarget TempTextureTarget() const { return EncodeGLTextureTarget(tempTextureTarget_); }
    void SetTempTextureTarget(TGLTextureTarget value) { tempTextureTarget_ = DecodeGLTextureTarget(value); }
    // The copy of the frame; its name is made at the first frame copy.
    TGLTextureHandle* TempTexture() const { return tempTexture_.get(); }

private:
    friend class TGLPostShaderCollectionItem;
    // Drops the shader's free notification unless an item other than leaving still uses it.
    void ReleaseShaderLink(TGLShader* shader, const TGLPostShaderCollectionItem* leaving);

    bool destroying_ = false;
    std::unique_ptr<TGLPostShaderCollection> shaders_;
    std::unique_ptr<TGLTextureHandle> tempTexture_;
    TGLSize previousViewportSize_{0, 0};
    GLenum tempTextureTarget_ = GL_TEXTURE_2D;
};

} // namespace vx
