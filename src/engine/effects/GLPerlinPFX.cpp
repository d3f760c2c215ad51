/*
 * Paints the particle texture in software. PaintSprite sizes the bitmap and has
 * TNoisePainter::Square fill it with one puff or a two-by-two set, each pixel pairing a
 * noise-driven brightness with an alpha that falls off from the puff's centre. The setters store a
 * value, some of them limited to a range, and call NotifyChange; PaintSprite reads what is stored
 * when it runs. The puffs share one noise generator, reseeded between them, so the order of
 * painting decides which seed each quarter shows.
 */
#include "engine/effects/GLPerlinPFX.h"

#include "engine/base/VectorGeometryScalar.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/effects/PerlinNoise.h"
#include "engine/scene/GLGraphics.h"

#include <algorithm>
#include <cmath>

namespace vx {

TGLPerlinPFXManager::TGLPerlinPFXManager(TComponent* aOwner) : TGLBaseSpritePFXManager(aOwner)
{
    SetSpritesPerTexture(sptFour);
    SetColorMode(scmInner);
}

TGLPerlinPFXManager::~TGLPerlinPFXManager() = default;

void TGLPerlinPFXManager::Publish(TPublisher& p)
{
    using C = TGLPerlinPFXManager;
    // The defaults repeat the header's initial values, and those of the last two settings the
    // constructor's, so a change in one place needs the same in the other.
    p.Property("TexMapSize", &C::TexMapSize, &C::SetTexMapSize).Default(6);
    p.Property("Smoothness", &C::Smoothness, &C::SetSmoothness);
    p.Property("Brightness", &C::Brightness, &C::SetBrightness);
    p.Property("Gamma", &C::Gamma, &C::SetGamma);
    p.Property("NoiseSeed", &C::NoiseSeed, &C::SetNoiseSeed).Default(0);
    p.Property("NoiseScale", &C::NoiseScale, &C::SetNoiseScale).Default(100);
    p.Property("NoiseAmplitude", &C::NoiseAmplitude, &C::SetNoiseAmplitude).Default(50);
    PublishColorMode(p, scmInner);
    PublishSpritesPerTexture(p, sptFour);
    PublishLook(p);
}

void TGLPerlinPFXManager::SetTexMapSize(int value)
{
    // The test sees the request before it is limited: with 9 stored, asking for 12 stores 9 again
    // and still notifies.
    if (texMapSize_ == value)
        return;
    texMapSize_ = std::clamp(value, 3, 9);
    NotifyChange(this);
}

void TGLPerlinPFXManager::SetSmoothness(float value)
{
    if (smoothness_ == value)
        return;
    smoothness_ = ClampValue(value, 1e-3f, 1e3f);
    NotifyChange(this);
}

void TGLPerlinPFXManager::SetBrightness(float value)
{
    if (brightness_ == value)
        return;
    brightness_ = ClampValue(value, 1e-3f, 1e3f);
    NotifyChange(this);
}

void TGLPerlinPFXManager::SetGamma(float value)
{
    if (gamma_ == value)
        return;
    gamma_ = ClampValue(value, 0.1f, 10);
    NotifyChange(this);
}

void TGLPerlinPFXManager::SetNoiseSeed(int value)
{
    if (noiseSeed_ == value)
        return;
    noiseSeed_ = value;
    NotifyChange(this);
}

void TGLPerlinPFXManager::SetNoiseScale(int value)
{
    if (noiseScale_ == value)
        return;
    // Not limited: at 0 Square samples a single noise point for the whole puff.
    noiseScale_ = value;
    NotifyChange(this);
}

void TGLPerlinPFXManager::SetNoiseAmplitude(int value)
{
    if (noiseAmplitude_ == value)
        return;
    noiseAmplitude_ = std::clamp(value, 0, 100);
    NotifyChange(this);
}

namespace {

// One puff of size × size pixels, its top left at column dx, row dy of the bitmap.
struct TNoisePainter {
    // A reference, so that a Reseed in PaintSprite takes effect in the next call of Square.
    const TPerlin3DNoise& noise;
    TGLBitmap32& bmp;
    int noiseScale;
    int noiseAmplitude;
    float smoothness;
    float brightness;
    float gamma;

    void Square(int dx, int dy, int size) const
    {
        const int h = size / 2;
        const float k = 1.0f / static_cast<float>(h);
        // Dividing by the half size makes the pattern independent of resolution: at scale 100 the
        // step is 5 / h, so the 2h pixels of a side span 10 noise units at any size.
        const float ns = static_cast<float>(noiseScale) * 0.05f * k;
        const float na = static_cast<float>(noiseAmplitude) * 0.01f;
        // Chosen so that a noise value of 0.5 gives exactly 1 at any amplitude. At amplitude 50,
        // na is 0.5 and nb 0.75, so noise 0 gives 0.75.
        const float nb = 1 - na * 0.5f;
        const float invGamma = gamma < 0.1f ? 10 : 1 / gamma;
        const bool shaped = gamma != 1 || brightness != 1;
        const int width = bmp.Width();
        TGLPixel32* pixels = bmp.Data();
        for (int y = 0; y < size; ++y) {
            // Half a pixel is added to measure from pixel centres, which keeps the puff
            // symmetrical: for size 32 the first row is at -0.96875 and the last at 0.96875.
            const float ry = (static_cast<float>(y) + 0.5f - static_cast<float>(h)) * k;
            TGLPixel32* row = pixels + static_cast<size_t>(y + dy) * width + dx;
            for (int x = 0; x < size; ++x) {
                const float rx = (static_cast<float>(x) + 0.5f - static_cast<float>(h)) * k;
                const float f = rx * rx + ry * ry;
                // Outside the unit circle the pixel is still written, and the root below stays
                // under 1, so the base of the alpha power is not negative.
                if (f >= 1) {
                    row[x] = TGLPixel32{};
                    continue;
                }
                // The coordinates are local to the puff, so only the seed makes the quarters
                // differ.
                float v = noise.NoiseAt(static_cast<float>(x) * ns, static_cast<float>(y) * ns) * na + nb;
                if (shaped)
                    v = ClampValue(Power(v, invGamma) * brightness, 0, 1);
                // Halfway to the rim, smoothness 1 gives 0.5 (byte 127) and smoothness 2 gives
                // 0.25 (byte 63).
                const float alpha = Power(1 - std::sqrt(f), smoothness);
                // Clamped at 0 too: a value below 0 would otherwise wrap to a bright byte.
                const auto c = static_cast<uint8_t>(std::clamp(static_cast<int>(v * 255), 0, 255));
                row[x] = TGLPixel32{c, c, c, static_cast<uint8_t>(static_cast<int>(alpha * 255))};
            }
        }
    }
};

} // namespace

void TGLPerlinPFXManager::PaintSprite(TGLBitmap32* bmp, int32_t& texFormat)
{
    const int s = 1 << texMapSize_;
    bmp->SetWidth(s);
    bmp->SetHeight(s);
    // Square writes the same byte to red, green and blue, so one luminance channel keeps all of
    // it.
    texFormat = GL_LUMINANCE_ALPHA;
    TPerlin3DNoise noise(noiseSeed_);
    const TNoisePainter painter{noise, *bmp, noiseScale_, noiseAmplitude_, smoothness_, brightness_, gamma_};
    // The seeds of the other quarters wrap past the largest integer, as the system's integers do.
    auto seedPlus = [this](uint32_t k) { return static_cast<int32_t>(static_cast<uint32_t>(noiseSeed_) + k); };
    switch (SpritesPerTexture()) {
    case sptOne:
        painter.Square(0, 0, s);
        break;
    case sptFour: {
        const int h = s / 2;
        painter.Square(0, 0, h);
        noise.Reseed(seedPlus(1));
        painter.Square(h, 0, h);
        noise.Reseed(seedPlus(2));
        painter.Square(0, h, h);
        noise.Reseed(seedPlus(3));
        painter.Square(h, h, h);
        break;
    }
    default:
        Assert(false, "Unknown sprites per texture");
    }
}

// ---- Unit start-up ----

void GLPerlinPFXInitialization()
{
    RegisterClasses({TGLPerlinPFXManager::StaticClass()});
}

void GLPerlinPFXFinalization()
{
    UnRegisterClass(TGLPerlinPFXManager::StaticClass());
}

} // namespace vx
