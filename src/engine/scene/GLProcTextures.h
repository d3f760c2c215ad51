// A texture image that computes its pixels: a fractal sum of three-dimensional gradient noise, optionally
// tileable, optionally cut into clouds, animated by moving through the third dimension.
#pragma once

#include "engine/scene/GLTexture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace vx {

inline constexpr int GRADIENT_TABLE_SIZE = 256;
inline constexpr int DAMP_SHIFT = 20;

class TGLProcTextureNoise : public TGLTextureImage {
    VX_CLASS(TGLProcTextureNoise, TGLTextureImage)
public:
    explicit TGLProcTextureNoise(TPersistent* AOwner);
    ~TGLProcTextureNoise() override;
    static void Publish(TPublisher& p);

    static std::string FriendlyName() { return "Procedural Noise"; }
    static std::string FriendlyDescription() { return "Procedural Noise (Animated)"; }

    // Copies the settings and rebuilds the gradients from the seed, so that the copy looks the same.
    void Assign(TPersistent* source) override;
    // The target is ignored.
    TGLBitmap32* GetBitmap32(GLenum target) override;
    void ReleaseBitmap32() override;
    // Noise images keep nothing in files.
    void SaveToFile(const std::string&) override {}
    void LoadFromFile(const std::string& fileName) override;

    // Moves through the third noise dimension; the next upload regenerates.
    void NoiseAnimate(float speed);
    void SetPermToDefault();
    // At most 256 bytes; the entries past a shorter array stay as they are.
    void SetPermFromData(std::span<const uint8_t> inPERM);

    // Values of 0 or less become 1.
    void SetWidth(int32_t value);
    void SetHeight(int32_t value);
    uint8_t MinCut() const { return FMinCut; }
    void SetMinCut(uint8_t value);
    float NoiseSharpness() const { return FNoiseSharpness; }
    // Values above 1 become 1.
    void SetNoiseSharpness(float value);
    bool Seamless() const { return FSeamless; }
    void SetSeamless(bool value);
    int32_t NoiseRandSeed() const { return FNoiseRandSeed; }
    // 0 or less becomes 1; rebuilds the gradients without disturbing the run-time generator.
    void SetNoiseRandSeed(int32_t value);

protected:
    int32_t GetWidth() const override { return FWidth; }
    int32_t GetHeight() const override { return FHeight; }

private:
    // From the run-time generator, already seeded by the caller.
    void InitGradients();
    double Noise(double x, double y) const;
    // The tileable blend of the noise at scale f.
    double SeamlessNoise(double x, double y, double f) const;
    void Generate(TGLBitmap32& bitmap) const;

    std::unique_ptr<TGLBitmap32> FBitmap;
    int32_t FWidth = 128;
    int32_t FHeight = 128;
    uint8_t FMinCut = 0;
    float FNoiseSharpness = 0.99f;
    float FTime = 0;
    bool FSeamless = false;
    int32_t FNoiseRandSeed = 1;
    std::array<float, GRADIENT_TABLE_SIZE * 3> FGradients{};
    std::array<uint8_t, GRADIENT_TABLE_SIZE> FPerm{};
};

} // namespace vx
