#include "engine/effects/GLPostEffects.h"

#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/effects/GLCustomShader.h"
#include "rtl/Classes.h"
#include "rtl/System.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {

void GLPostEffectsInitialization()
{
    RegisterClasses({TGLPostEffect::StaticClass(), TGLPostShaderHolder::StaticClass(),
                     TGLPostShaderCollection::StaticClass(), TGLPostShaderCollectionItem::StaticClass()});
}

void GLPostEffectsFinalization()
{
    UnRegisterClass(TGLPostShaderCollectionItem::StaticClass());
    UnRegisterClass(TGLPostShaderCollection::StaticClass());
    UnRegisterClass(TGLPostShaderHolder::StaticClass());
    UnRegisterClass(TGLPostEffect::StaticClass());
}

namespace {

// A channel value computed in single precision (0 to 2^23), rounded halves to even: adding and taking away 2^23
// leaves the nearest integer under the default rounding, as Round does, without a library call per channel.
inline GLubyte RoundToByte(float value)
{
    constexpr float kShift = 8388608.0f;
    const float shifted = value + kShift;
    return static_cast<GLubyte>(static_cast<int>(shifted - kShift));
}

int64_t ClampIndex(int64_t index, int64_t high)
{
    return std::max<int64_t>(0, std::min(high, index));
}

} // namespace

// --- TGLPostEffect ---

void TGLPostEffect::Publish(TPublisher& p)
{
    using C = TGLPostEffect;
    p.Property("Preset", &C::Preset, &C::SetPreset).Default(pepNone);
    p.Property("OnCustomEffect", &C::OnCustomEffect);
    p.Property("Visible", &C::Visible, &C::SetVisible).Default(true);
    p.Property("OnProgress", &C::OnProgress);
}

void TGLPostEffect::Assign(TPersistent* Source)
{
    inherited::Assign(Source);
    if (auto* source = dynamic_cast<TGLPostEffect*>(Source))
        preset_ = source->preset_;
}

void TGLPostEffect::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    if (!rci.ignoreMaterials && preset_ != pepNone && rci.drawState != dsPicking) {
        const int w = std::max(rci.viewPortSize.cx, 0);
        const int h = std::max(rci.viewPortSize.cy, 0);
        const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
        if (buffer_.size() != pixels)
            buffer_.resize(pixels);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, buffer_.data());
        switch (preset_) {
        case pepGray:
            ApplyGray();
            break;
        case pepNegative:
            ApplyNegative();
            break;
        case pepDistort:
            ApplyDistort();
            break;
        case pepNoise:
            ApplyNoise();
            break;
        case pepNightVision:
            ApplyNightVision();
            break;
        case pepBlur:
            ApplyBlur(rci);
            break;
        case pepCustom:
            ApplyCustom(rci, buffer_);
            break;
        default:
            break;
        }
        glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, buffer_.data());
    }
    (void)renderSelf;
    if (renderChildren)
        RenderChildren(0, Count() - 1, rci);
}

namespace {

// The gray preset's vector forms: single-precision products, sums in the same order and the same rounding as the
// plain loop of GrayPostEffectPixels, so the bytes are the same. Green is taken where it stands, as 256 × G, against
// 0.59 / 256: scaling by a power of two changes no rounding, so the product is the same single as G × 0.59. A channel
// below 2^23 put into the mantissa of 2^23 makes that float 2^23 + the channel, and a sum below 2^23 added to 2^23
// is rounded to the nearest integer, halves to even, which the low bits then hold. Neither form may fuse a product
// with a sum, so neither is built with fused multiply-add enabled.
#if defined(__SSE2__)
size_t GraySse2(TGLPostEffectColor* pixels, size_t count)
{
    const __m128 kR = _mm_set1_ps(0.3f), kG = _mm_set1_ps(0.59f / 256.0f), kB = _mm_set1_ps(0.11f);
    const __m128i kAlpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i kByte = _mm_set1_epi32(0xFF), kSecondByte = _mm_set1_epi32(0xFF00);
    const __m128i kTwice = _mm_set1_epi32(0x0101);
    const __m128 kShift = _mm_set1_ps(8388608.0f);
    const __m128i kShiftBits = _mm_castps_si128(kShift);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        auto* p = reinterpret_cast<__m128i*>(pixels + i);
        const __m128i px = _mm_loadu_si128(p);
        // One pixel a lane: its red, green and blue.
        const __m128 c0 = _mm_sub_ps(_mm_castsi128_ps(_mm_or_si128(_mm_and_si128(px, kByte), kShiftBits)), kShift);
        const __m128 c1 =
            _mm_sub_ps(_mm_castsi128_ps(_mm_or_si128(_mm_and_si128(px, kSecondByte), kShiftBits)), kShift);
        const __m128 c2 = _mm_sub_ps(
            _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(px, 16), kByte), kShiftBits)), kShift);
        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, kR), _mm_mul_ps(c1, kG)), _mm_mul_ps(c2, kB));
        const __m128i v = _mm_and_si128(_mm_castps_si128(_mm_add_ps(sum, kShift)), kByte);
        // v × 0x0101 in the low half of each lane (below 2^16), then v once more above.
        const __m128i grey = _mm_or_si128(_mm_mullo_epi16(v, kTwice), _mm_slli_epi32(v, 16));
        _mm_storeu_si128(p, _mm_or_si128(grey, _mm_and_si128(px, kAlpha)));
    }
    return i;
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t GrayAvx2(TGLPostEffectColor* pixels, size_t count)
{
    const __m256 kR = _mm256_set1_ps(0.3f), kG = _mm256_set1_ps(0.59f / 256.0f), kB = _mm256_set1_ps(0.11f);
    const __m256i kAlpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i kByte = _mm256_set1_epi32(0xFF), kSecondByte = _mm256_set1_epi32(0xFF00);
    const __m256i kTwice = _mm256_set1_epi32(0x0101);
    const __m256 kShift = _mm256_set1_ps(8388608.0f);
    const __m256i kShiftBits = _mm256_castps_si256(kShift);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        auto* p = reinterpret_cast<__m256i*>(pixels + i);
        const __m256i px = _mm256_loadu_si256(p);
        const __m256 c0 =
            _mm256_sub_ps(_mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(px, kByte), kShiftBits)), kShift);
        const __m256 c1 =
            _mm256_sub_ps(_mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(px, kSecondByte), kShiftBits)), kShift);
        const __m256 c2 = _mm256_sub_ps(
            _mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(px, 16), kByte), kShiftBits)),
            kShift);
        const __m256 sum =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c0, kR), _mm256_mul_ps(c1, kG)), _mm256_mul_ps(c2, kB));
        const __m256i v = _mm256_and_si256(_mm256_castps_si256(_mm256_add_ps(sum, kShift)), kByte);
        const __m256i grey = _mm256_or_si256(_mm256_mullo_epi16(v, kTwice), _mm256_slli_epi32(v, 16));
        _mm256_storeu_si256(p, _mm256_or_si256(grey, _mm256_and_si256(px, kAlpha)));
    }
    return i;
}
#endif

} // namespace

bool PostEffectWidthAvailable(TPostEffectWidth width)
{
    switch (width) {
    case TPostEffectWidth::Plain:
        return true;
    case TPostEffectWidth::Sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case TPostEffectWidth::Avx2:
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    default:
        return true;
    }
}

void GrayPostEffectPixels(TGLPostEffectColor* pixels, size_t count, TPostEffectWidth width)
{
    if (width == TPostEffectWidth::Widest) {
        static const TPostEffectWidth widest = PostEffectWidthAvailable(TPostEffectWidth::Avx2) ? TPostEffectWidth::Avx2
                                               : PostEffectWidthAvailable(TPostEffectWidth::Sse2)
                                                   ? TPostEffectWidth::Sse2
                                                   : TPostEffectWidth::Plain;
        width = widest;
    } else if (!PostEffectWidthAvailable(width)) {
        throw EInvalidOperation("The processor lacks the instructions asked for");
    }
    size_t i = 0;
#if defined(__x86_64__)
    if (width == TPostEffectWidth::Avx2)
        i = GrayAvx2(pixels, count);
#endif
#if defined(__SSE2__)
    if (width != TPostEffectWidth::Plain)
        i += GraySse2(pixels + i, count - i);
#endif
    for (; i < count; ++i) {
        TGLPostEffectColor& c = pixels[i];
        const GLubyte v = RoundToByte(c.R * 0.3f + c.G * 0.59f + c.B * 0.11f);
        c.R = c.G = c.B = v;
    }
}

void TGLPostEffect::ApplyGray()
{
    GrayPostEffectPixels(buffer_.data(), buffer_.size());
}

void TGLPostEffect::ApplyNegative()
{
    size_t i = 0;
    TGLPostEffectColor* const pixels = buffer_.data();
    const size_t count = buffer_.size();
#if defined(__SSE2__)
    // 255 - c is c with its eight bits flipped: alpha's byte is left out of the mask.
    const __m128i kColour = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 4 <= count; i += 4) {
        auto* p = reinterpret_cast<__m128i*>(pixels + i);
        _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), kColour));
    }
#endif
    for (; i < count; ++i) {
        TGLPostEffectColor& c = pixels[i];
        c.R = static_cast<GLubyte>(255 - c.R);
        c.G = static_cast<GLubyte>(255 - c.G);
        c.B = static_cast<GLubyte>(255 - c.B);
    }
}

void TGLPostEffect::ApplyDistort()
{
    const int64_t high = static_cast<int64_t>(buffer_.size()) - 1;
    for (int64_t i = 0; i <= high; ++i) {
        const TGLPostEffectColor& s = buffer_[ClampIndex(i + Random(10) - 5, high)];
        TGLPostEffectColor& c = buffer_[i];
        c.R = s.R;
        c.G = s.G;
        c.B = s.B;
    }
}

void TGLPostEffect::ApplyNoise()
{
    for (TGLPostEffectColor& c : buffer_) {
        const float x = static_cast<float>(Random(75)) / 100.0f + 0.25f;
        c.R = RoundToByte(c.R * x);
        c.G = RoundToByte(c.G * x);
        c.B = RoundToByte(c.B * x);
    }
}

void TGLPostEffect::ApplyNightVision()
{
    const int64_t high = static_cast<int64_t>(buffer_.size()) - 1;
    for (int64_t i = 0; i <= high; ++i) {
        const TGLPostEffectColor& s = buffer_[ClampIndex(i + Random(20) - 10, high)];
        const float l = s.R * 0.3f + 60.0f + s.G * 0.59f + s.B * 0.11f;
        TGLPostEffectColor& c = buffer_[i];
        c.R = RoundToByte(l * 0.25f);
        c.G = RoundToByte((l + 4.0f) * 0.6f);
        c.B = RoundToByte((l + 4.0f) * 0.11f);
    }
}

void TGLPostEffect::ApplyBlur(TRenderContextInfo& rci)
{
    // Two rows above and below each pixel, and the pixels two to either side in its row.
    const int64_t a = static_cast<int64_t>(rci.viewPortSize.cx) * 2;
    const int64_t high = static_cast<int64_t>(buffer_.size()) - 1;
    if (a < 2 || high < 2 * a)
        return;
    for (int64_t i = a; i <= high - a; ++i) {
        TGLPostEffectColor& c = buffer_[i];
        const TGLPostEffectColor& l = buffer_[i - 2];
        const TGLPostEffectColor& r = buffer_[i + 2];
        const TGLPostEffectColor& d = buffer_[i - a];
        const TGLPostEffectColor& u = buffer_[i + a];
        c.R = static_cast<GLubyte>((l.R + c.R + r.R + d.R + u.R) / 5);
        c.G = static_cast<GLubyte>((l.G + c.G + r.G + d.G + u.G) / 5);
        c.B = static_cast<GLubyte>((l.B + c.B + r.B + d.B + u.B) / 5);
    }
}

void TGLPostEffect::ApplyCustom(TRenderContextInfo& rci, TGLPostEffectBuffer& Buffer)
{
    if (OnCustomEffect)
        OnCustomEffect(this, rci, Buffer);
}

// --- TGLPostShaderCollectionItem ---

TGLPostShaderCollectionItem::~TGLPostShaderCollectionItem()
{
    if (TGLPostShaderHolder* holder = GetHolder())
        holder->ReleaseShaderLink(shader_, this);
}

void TGLPostShaderCollectionItem::Publish(TPublisher& p)
{
    using C = TGLPostShaderCollectionItem;
    p.Property("Shader", &C::Shader, &C::SetShader);
}

TGLPostShaderHolder* TGLPostShaderCollectionItem::GetHolder() const
{
    return Collection() != nullptr ? dynamic_cast<TGLPostShaderHolder*>(Collection()->GetOwner()) : nullptr;
}

void TGLPostShaderCollectionItem::SetShader(TGLShader* value)
{
    if (value == shader_)
        return;
    // Both checks before anything changes: a refused shader leaves the item and its notifications as they were.
    IGLPostShader* postShader = dynamic_cast<IGLPostShader*>(value);
    if (postShader == nullptr)
        throw EGLPostShaderHolderException("Shader must support interface IGLPostShader!");
    TGLPostShaderHolder* holder = GetHolder();
    if (holder != nullptr && postShader->RequiredTextureTarget() != holder->TempTextureTarget())
        throw EGLPostShaderHolderException("Error: TextureTarget is not compatible!");
    if (holder != nullptr)
        holder->ReleaseShaderLink(shader_, this);
    shader_ = value;
    postShaderInterface_ = postShader;
    if (holder != nullptr)
        shader_->FreeNotification(holder);
}

void TGLPostShaderCollectionItem::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLPostShaderCollectionItem*>(Source)) {
        SetShader(source->shader_);
        return;
    }
    inherited::Assign(Source);
}

std::string TGLPostShaderCollectionItem::GetDisplayName() const
{
    if (shader_ == nullptr)
        return {};
    return shader_->Name().empty() ? std::string(shader_->ClassName()) : shader_->Name();
}

// --- TGLPostShaderCollection ---

void TGLPostShaderCollection::Remove(const TComponent* Item)
{
    for (int i = Count() - 1; i >= 0; --i) {
        TGLPostShaderCollectionItem* item = Items(i);
        if (static_cast<const TComponent*>(item->shader_) == Item) {
            // The shader is going: the item must not touch it while it is deleted.
            item->shader_ = nullptr;
            item->postShaderInterface_ = nullptr;
            Delete(i);
        }
    }
}

// --- TGLPostShaderHolder ---

TGLPostShaderHolder::TGLPostShaderHolder(TComponent* AOwner)
    : TGLBaseSceneObject(AOwner), shaders_(std::make_unique<TGLPostShaderCollection>(this)),
      tempTexture_(std::make_unique<TGLTextureHandle>())
{}

TGLPostShaderHolder::~TGLPostShaderHolder()
{
    destroying_ = true;
    shaders_.reset();
    tempTexture_.reset();
}

void TGLPostShaderHolder::ReleaseShaderLink(TGLShader* shader, const TGLPostShaderCollectionItem* leaving)
{
    // The links go with the holder; another item may still draw with the shader.
    if (shader == nullptr || destroying_ || shaders_ == nullptr)
        return;
    for (int i = 0; i < shaders_->Count(); ++i) {
        const TGLPostShaderCollectionItem* item = shaders_->Items(i);
        if (item != leaving && item->Shader() == shader)
            return;
    }
    shader->RemoveFreeNotification(this);
}

void TGLPostShaderHolder::Publish(TPublisher& p)
{
    using C = TGLPostShaderHolder;
    p.Property("TempTextureTarget", &C::TempTextureTarget, &C::SetTempTextureTarget).Default(ttTexture2d);
    p.Property("Shaders", &C::Shaders, &C::SetShaders);
    p.Property("Visible", &C::Visible, &C::SetVisible).Default(true);
    p.Property("OnProgress", &C::OnProgress);
}

void TGLPostShaderHolder::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLPostShaderHolder*>(Source)) {
        // The target first, so that the copied shaders pass the target check.
        tempTextureTarget_ = source->tempTextureTarget_;
        shaders_->Assign(source->shaders_.get());
    }
    inherited::Assign(Source);
}

void TGLPostShaderHolder::Notification(TComponent* AComponent, TOperation Operation)
{
    inherited::Notification(AComponent, Operation);
    if (Operation == opRemove && shaders_ != nullptr)
        shaders_->Remove(AComponent);
}

void TGLPostShaderHolder::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    (void)renderSelf;
    if (!rci.ignoreMaterials && !ComponentState().Contains(csDesigning) && rci.drawState != dsPicking) {
        const TGLSize size = rci.viewPortSize;
        const GLenum target = tempTextureTarget_;
        // The copy gets a name of its own: the default texture is shared by every untextured drawing.
        if (tempTexture_->Handle() == 0)
            tempTexture_->AllocateHandle();
        const GLuint name = tempTexture_->Handle();
        // The frame is copied into whatever texture the first unit holds, so the copy is bound there first.
        auto bindCopy = [&] {
            if (rci.GLStates != nullptr)
                rci.GLStates->SetGLCurrentTexture(0, static_cast<int>(target), static_cast<int>(name));
            else
                glBindTexture(target, name);
        };
        if (size.cx != previousViewportSize_.cx || size.cy != previousViewportSize_.cy) {
            bindCopy();
            InitTexture(name, size, target);
            previousViewportSize_ = size;
        }
        for (int i = 0; i < shaders_->Count(); ++i) {
            TGLPostShaderCollectionItem* item = shaders_->Items(i);
            Assert(item->Shader() != nullptr);
            TGLShader* shader = item->Shader();
            if (!shader->Enabled())
                continue;
            glEnable(target);
            shader->Apply(rci, this);
            do {
                bindCopy();
                CopyScreentoTexture(size, target);
                item->PostShaderInterface()->BindTempTexture(*tempTexture_, target);
                DrawTexturedScreenQuad5(size);
            } while (shader->UnApply(rci));
            glDisable(target);
            // Post shaders bind their textures on any unit without the state cache: what it knows of the units is
            // no longer so.
            if (rci.GLStates != nullptr)
                rci.GLStates->ResetGLCurrentTexture();
        }
    }
    if (renderChildren)
        RenderChildren(0, Count() - 1, rci);
}

} // namespace vx
