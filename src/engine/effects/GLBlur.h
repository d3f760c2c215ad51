// GLBlur: two screen-space smears. TGLBlur is a HUD sprite whose texture is, every BlurDeltaTime, an off-screen
// rendering of a target object, drawn slightly larger than the screen; the advanced mode also blurs the copy on
// the processor. TGLMotionBlur draws the previous frame, kept in a rectangle texture, over the current one.
#pragma once

#include "engine/objects/GLHUDObjects.h"
#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLStage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

enum TGLBlurPreset { pNone, pGlossy, pBeastView, pOceanDepth, pDream, pOverBlur, pAdvancedBlur };
VX_ENUM_TYPE(TGLBlurPreset, "pNone", "pGlossy", "pBeastView", "pOceanDepth", "pDream", "pOverBlur", "pAdvancedBlur")
enum TGLBlurkind { bNone, bSimple, bAdvanced };
VX_ENUM_TYPE(TGLBlurkind, "bNone", "bSimple", "bAdvanced")

struct TRGBPixel {
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;
};
static_assert(sizeof(TRGBPixel) == 3);
using TRGBPixelBuffer = std::vector<TRGBPixel>;

VX_DECLARE_EXCEPTION(EGLMotionBlurException, Exception, "")

VX_EVENT_TYPE(TGLAdvancedBlurImagePrepareEvent, void(TObject* Sender, TGLBitmap32* BMP32, bool& DoBlur))

class TGLBlur : public TGLHUDSprite {
    VX_CLASS(TGLBlur, TGLHUDSprite)
public:
    explicit TGLBlur(TComponent* AOwner);
    ~TGLBlur() override;
    static void Publish(TPublisher& p);

    void DoProgress(const TProgressTimes& progressTime) override;
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // The texture image, the memory viewer and the pixel buffer at RenderWidth × RenderHeight.
    void ResizeRenderTarget();
    // Renders the target off-screen into the texture with the scene's current camera.
    void RenderTargetImage(TGLBaseSceneObject* target);
    // The plus-shaped kernel passes + 1 times over rows 2 to H - 3, in place.
    void BlurImage(int passes, TGLBitmap32* bitmap) const;

    TGLBlurkind Blur() const { return blur_; }
    void SetBlur(TGLBlurkind value);
    double BlurDeltaTime = 0.02;
    float BlurLeft = 0.01f;
    float BlurTop = 0.01f;
    float BlurRight = 0.01f;
    float BlurBottom = 0.01f;
    int32_t RenderWidth() const { return renderWidth_; }
    // A negative size, or one beyond the image limit, raises and changes nothing.
    void SetRenderWidth(int32_t value);
    int32_t RenderHeight() const { return renderHeight_; }
    void SetRenderHeight(int32_t value);
    TGLBlurPreset Preset() const { return preset_; }
    void SetPreset(TGLBlurPreset value);
    TGLBaseSceneObject* TargetObject() const { return targetObject_; }
    void SetTargetObject(TGLBaseSceneObject* value);
    int32_t AdvancedBlurPasses = 1;
    float AdvancedBlurAmp = 1.1f;
    uint8_t AdvancedBlurLowClamp = 0;
    uint8_t AdvancedBlurHiClamp = 255;
    bool BlurSelf = true;
    TColor RenderBackgroundColor = 0;
    TGLAdvancedBlurImagePrepareEvent OnAdvancedBlurImagePrepareEvent;
    TNotifyEvent OnBeforeTargetRender;
    TNotifyEvent OnAfterTargetRender;

    TGLMemoryViewer* Viewer() const { return viewer_; }
    bool Capturing() const { return capturing_; }
    const TRGBPixelBuffer& PixelBuffer() const { return pixelBuffer_; }

protected:
    bool StoreBlurDeltaTime() const;
    bool StoreBlurLeft() const;
    bool StoreBlurTop() const;
    bool StoreBlurRight() const;
    bool StoreBlurBottom() const;

private:
    void StoreBlurredPixel(TGLPixel32& pixel, float r, float g, float b) const;

    TGLMemoryViewer* viewer_ = nullptr;
    double oldTime_ = 0;
    bool capturing_ = false;
    TRGBPixelBuffer pixelBuffer_;
    TGLBlurkind blur_ = bNone;
    int32_t renderWidth_ = 256;
    int32_t renderHeight_ = 256;
    TGLBlurPreset preset_ = pNone;
    TGLBaseSceneObject* targetObject_ = nullptr;
};

class TGLMotionBlur : public TGLCustomSceneObject, public IGLInitializable {
    VX_CLASS(TGLMotionBlur, TGLCustomSceneObject)
public:
    explicit TGLMotionBlur(TComponent* AOwner);
    ~TGLMotionBlur() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    void FireAddedToParent() override;
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void InitializeInContext(TObject* Sender, TRenderContextInfo& rci) override { InitializeObject(Sender, rci); }
    // Outside design state, without a rectangle-texture extension the blur hides itself.
    virtual void InitializeObject(TObject* ASender, const TRenderContextInfo& ARci);
    bool SupportsRequiredExtensions() const;

    float Intensity = 0.975f;
    // The copy of the last frame, a rectangle texture of the viewport's size; its name is made at the first frame.
    TGLTextureHandle* FrameTexture() const { return frameTexture_.get(); }

protected:
    bool StoreIntensity() const;

private:
    std::unique_ptr<TGLTextureHandle> frameTexture_;
    TGLSize frameSize_{0, 0};
};

} // namespace vx
