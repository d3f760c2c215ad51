#include "engine/effects/GLPostEffects.h"

#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/effects/GLCustomShader.h"
#include "rtl/Classes.h"
#include "rtl/System.h"

#include <algorithm>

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

// A channel value computed in single precision, rounded halves to even.
GLubyte RoundToByte(float value)
{
    return static_cast<GLubyte>(Round(static_cast<double>(value)));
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

void TGLPostEffect::ApplyGray()
{
    for (TGLPostEffectColor& c : buffer_) {
        const GLubyte v = RoundToByte(c.R * 0.3f + c.G * 0.59f + c.B * 0.11f);
        c.R = c.G = c.B = v;
    }
}

void TGLPostEffect::ApplyNegative()
{
    for (TGLPostEffectColor& c : buffer_) {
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
        }
    }
    if (renderChildren)
        RenderChildren(0, Count() - 1, rci);
}

} // namespace vx
