// Sprite particles whose picture is a round, soft-edged puff of gradient noise: smoke and clouds. By default the
// texture holds four puffs from four seeds, so that neighbouring particles differ.
#pragma once

#include "engine/effects/GLParticleFX.h"

namespace vx {

class TGLPerlinPFXManager : public TGLBaseSpritePFXManager {
    VX_CLASS(TGLPerlinPFXManager, TGLBaseSpritePFXManager)
public:
    explicit TGLPerlinPFXManager(TComponent* aOwner);
    ~TGLPerlinPFXManager() override;
    static void Publish(TPublisher& p);

    void PaintSprite(TGLBitmap32* bmp, int32_t& texFormat) override;

    // None of the setters rebuilds a texture already built.
    int TexMapSize() const { return texMapSize_; }
    // Kept in [3, 9]: 2^TexMapSize pixels square.
    void SetTexMapSize(int value);
    float Smoothness() const { return smoothness_; }
    // Kept in [0.001, 1000]: the exponent of the alpha fall-off from the centre.
    void SetSmoothness(float value);
    float Brightness() const { return brightness_; }
    // Kept in [0.001, 1000].
    void SetBrightness(float value);
    float Gamma() const { return gamma_; }
    // Kept in [0.1, 10].
    void SetGamma(float value);
    int NoiseSeed() const { return noiseSeed_; }
    void SetNoiseSeed(int value);
    int NoiseScale() const { return noiseScale_; }
    void SetNoiseScale(int value);
    int NoiseAmplitude() const { return noiseAmplitude_; }
    // Kept in [0, 100].
    void SetNoiseAmplitude(int value);

private:
    int texMapSize_ = 6;
    int noiseSeed_ = 0;
    int noiseScale_ = 100;
    int noiseAmplitude_ = 50;
    float smoothness_ = 1;
    float brightness_ = 1;
    float gamma_ = 1;
};

} // namespace vx
