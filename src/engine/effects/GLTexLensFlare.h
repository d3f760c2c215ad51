// A camera lens flare drawn from four textures (glow, rays, ring and secondary discs) around the screen position
// of its point, fading in and out as the point shows or hides.
#pragma once

#include "engine/scene/GLStage.h"
#include "engine/scene/GLTexture.h"

#include <memory>

namespace vx {

class TGLTextureLensFlare : public TGLBaseSceneObject {
    VX_CLASS(TGLTextureLensFlare, TGLBaseSceneObject)
public:
    // Seeds itself from the clock: two flares made in one run may differ.
    explicit TGLTextureLensFlare(TComponent* AOwner);
    ~TGLTextureLensFlare() override;
    static void Publish(TPublisher& p);

    void DoProgress(const TProgressTimes& progressTime) override;
    void BuildList(TRenderContextInfo& rci) override;

    int32_t Size() const { return size_; }
    // Also the current size.
    void SetSize(int32_t value);
    int32_t Seed() const { return seed_; }
    void SetSeed(int32_t value);
    int32_t NumSecs() const { return numSecs_; }
    void SetNumSecs(int32_t value);
    bool AutoZTest() const { return autoZTest_; }
    void SetAutoZTest(bool value);
    TGLTexture* ImgGlow() const { return texGlow_.get(); }
    void SetImgGlow(TGLTexture* value);
    TGLTexture* ImgRays() const { return texRays_.get(); }
    void SetImgRays(TGLTexture* value);
    TGLTexture* ImgRing() const { return texRing_.get(); }
    void SetImgRing(TGLTexture* value);
    TGLTexture* ImgSecondaries() const { return texSecondaries_.get(); }
    void SetImgSecondaries(TGLTexture* value);
    // The current size in pixels.
    float CurrentSize() const { return currSize_; }

private:
    float currSize_ = 50;
    int32_t size_ = 50;
    int32_t seed_ = 0;
    int32_t numSecs_ = 8;
    bool autoZTest_ = true;
    double deltaTime_ = 0;
    std::unique_ptr<TGLTexture> texRays_;
    std::unique_ptr<TGLTexture> texSecondaries_;
    std::unique_ptr<TGLTexture> texRing_;
    std::unique_ptr<TGLTexture> texGlow_;
};

} // namespace vx
