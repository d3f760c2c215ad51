/*
 * Plays sprite animations on a quad that keeps facing the viewer. DoProgress turns elapsed time
 * into whole steps and NextFrame moves the current animation's frame by the sprite's mode, raising
 * the events; BuildList then cuts that frame out of the animation's library material and draws it.
 * Changes to frames and margins travel upward through the animation to the sprite's NotifyChange.
 * An animation caches a pointer to its material, so the sprite listens to the library and clears
 * those caches when a material or the library goes. Animations are stored as a versioned binary
 * block.
 */
#include "engine/objects/GLAnimatedSprite.h"

#include "engine/base/GLUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/objects/GLProxyObjects.h"
#include "rtl/System.h"
#include "rtl/SysUtils.h"

#include <cmath>
#include <utility>

namespace vx {

namespace {

// The component writer and reader buffer size of the stored animations.
constexpr int cAnimationsFilerBufferSize = 16384;

// Frame arithmetic on stored values wraps at 32 bits instead of overflowing.
int32_t WrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t WrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t WrapMul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

float FrameRateOf(int32_t interval)
{
    // An interval of 40 ms reads as 25 frames per second; 0 or less reads as 0, which also avoids
    // the division.
    return interval > 0 ? static_cast<float>(1000.0 / interval) : 0.0f;
}

int32_t IntervalOf(float frameRate)
{
    // Rounding to whole milliseconds loses precision: 30 frames per second is stored as 33 ms and
    // reads back as about 30.3. A rate of zero or below, or NaN, gives the interval 0.
    return frameRate > 0 ? static_cast<int32_t>(Round(1000.0 / static_cast<double>(frameRate))) : 0;
}

// Texture coordinates through the unit mapping in force; the main unit when none is mapped yet.
void TexCoord2f(float s, float t)
{
    if (xglTexCoord2f != nullptr)
        xglTexCoord2f(s, t);
    else
        glTexCoord2f(s, t);
}

} // namespace

// ---- TSpriteAnimFrame ----

void TSpriteAnimFrame::Publish(TPublisher& p)
{
    using F = TSpriteAnimFrame;
    p.Property("OffsetX", &F::OffsetX, &F::SetOffsetX);
    p.Property("OffsetY", &F::OffsetY, &F::SetOffsetY);
    p.Property("Width", &F::Width, &F::SetWidth);
    p.Property("Height", &F::Height, &F::SetHeight);
}

void TSpriteAnimFrame::Changed()
{
    // The owner is the frame list and the owner's owner the animation. A frame not yet in a list,
    // or in a list held by something else, has nobody to tell.
    if (Owner() != nullptr)
        if (auto* animation = dynamic_cast<TSpriteAnimation*>(Owner()->Owner()))
            animation->Changed();
}

void TSpriteAnimFrame::SetOffsetX(int32_t value)
{
    if (AssignIfChanged(offsetX_, value))
        Changed();
}

void TSpriteAnimFrame::SetOffsetY(int32_t value)
{
    if (AssignIfChanged(offsetY_, value))
        Changed();
}

void TSpriteAnimFrame::SetWidth(int32_t value)
{
    if (AssignIfChanged(width_, value))
        Changed();
}

void TSpriteAnimFrame::SetHeight(int32_t value)
{
    if (AssignIfChanged(height_, value))
        Changed();
}

void TSpriteAnimFrame::WriteToFiler(TWriter& writer)
{
    inherited::WriteToFiler(writer);
    // The format version, which ReadFromFiler checks; the four values after it must be written and
    // read in the same order.
    writer.WriteInteger(0);
    writer.WriteInteger(offsetX_);
    writer.WriteInteger(offsetY_);
    writer.WriteInteger(width_);
    writer.WriteInteger(height_);
}

void TSpriteAnimFrame::ReadFromFiler(TReader& reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader.ReadInteger();
    Assert(version == 0, cUnknownArchiveVersion + IntToStr(version));
    SetOffsetX(reader.ReadInteger());
    SetOffsetY(reader.ReadInteger());
    SetWidth(reader.ReadInteger());
    SetHeight(reader.ReadInteger());
}

// ---- TSpriteAnimFrameList ----

bool TSpriteAnimFrameList::CanAdd(TXCollectionItemClass aClass) const
{
    return aClass->InheritsFrom(ItemsClass()) && inherited::CanAdd(aClass);
}

// ---- TSpriteAnimMargins ----

void TSpriteAnimMargins::Publish(TPublisher& p)
{
    using M = TSpriteAnimMargins;
    p.Property("Left", &M::Left, &M::SetLeft);
    p.Property("Top", &M::Top, &M::SetTop);
    p.Property("Right", &M::Right, &M::SetRight);
    p.Property("Bottom", &M::Bottom, &M::SetBottom);
}

TPersistent* TSpriteAnimMargins::GetOwner() const
{
    return owner_;
}

void TSpriteAnimMargins::SetLeft(int32_t value)
{
    // TSpriteAnimation's constructor builds the margins with itself as owner, so owner_ is used
    // without a null check.
    if (AssignIfChanged(left_, value))
        owner_->Changed();
}

void TSpriteAnimMargins::SetTop(int32_t value)
{
    if (AssignIfChanged(top_, value))
        owner_->Changed();
}

void TSpriteAnimMargins::SetRight(int32_t value)
{
    if (AssignIfChanged(right_, value))
        owner_->Changed();
}

void TSpriteAnimMargins::SetBottom(int32_t value)
{
    if (AssignIfChanged(bottom_, value))
        owner_->Changed();
}

// ---- TSpriteAnimation ----

TSpriteAnimation::TSpriteAnimation()
    : frames_(std::make_unique<TSpriteAnimFrameList>(this)), margins_(std::make_unique<TSpriteAnimMargins>(this))
{}

TSpriteAnimation::~TSpriteAnimation()
{
    frames_.reset();
    margins_.reset();
}

void TSpriteAnimation::Publish(TPublisher& p)
{
    using A = TSpriteAnimation;
    p.Property("CurrentFrame", &A::CurrentFrame, &A::SetCurrentFrame);
    p.Property("StartFrame", &A::StartFrame, &A::SetStartFrame);
    p.Property("EndFrame", &A::EndFrame, &A::SetEndFrame);
    p.Property("FrameWidth", &A::FrameWidth, &A::SetFrameWidth);
    p.Property("FrameHeight", &A::FrameHeight, &A::SetFrameHeight);
    p.Property("LibMaterialName", &A::LibMaterialName, &A::SetLibMaterialName);
    p.Property("Frames", &A::Frames, &A::SetFrames);
    p.Property("Dimensions", &A::Dimensions, &A::SetDimensions);
    p.Property("Interval", &A::Interval, &A::SetInterval);
    p.Property("FrameRate", &A::FrameRate, &A::SetFrameRate);
    p.Property("Margins", &A::Margins, nullptr);
}

TGLAnimatedSprite* TSpriteAnimation::OwnerSprite() const
{
    auto* list = dynamic_cast<TSpriteAnimationList*>(Owner());
    return list != nullptr ? dynamic_cast<TGLAnimatedSprite*>(list->Owner()) : nullptr;
}

TGLMaterialLibrary* TSpriteAnimation::GetMaterialLibrary() const
{
    TGLAnimatedSprite* sprite = OwnerSprite();
    return sprite != nullptr ? sprite->MaterialLibrary() : nullptr;
}

void TSpriteAnimation::Changed()
{
    if (Owner() != nullptr)
        if (auto* object = dynamic_cast<TGLBaseSceneObject*>(Owner()->Owner()))
            object->NotifyChange(this);
}

void TSpriteAnimation::SetCurrentFrame(int32_t value)
{
    if (value == currentFrame_)
        return;
    // Negative values all become -1, for which BuildList draws nothing. There is no upper limit
    // here, as the range depends on the animation's other settings; BuildList tests it when
    // drawing.
    currentFrame_ = value < 0 ? -1 : value;
    Changed();
}

void TSpriteAnimation::SetFrameWidth(int32_t value)
{
    if (AssignIfChanged(frameWidth_, value))
        Changed();
}

void TSpriteAnimation::SetFrameHeight(int32_t value)
{
    if (AssignIfChanged(frameHeight_, value))
        Changed();
}

void TSpriteAnimation::SetInterval(int32_t value)
{
    if (AssignIfChanged(interval_, value))
        Changed();
}

float TSpriteAnimation::FrameRate() const
{
    return FrameRateOf(interval_);
}

void TSpriteAnimation::SetFrameRate(float value)
{
    SetInterval(IntervalOf(value));
}

void TSpriteAnimation::SetLibMaterialName(const std::string& value)
{
    if (value == libMaterialName_)
        return;
    libMaterialName_ = value;
    // The cached pointer belongs to the old name; cleared, it makes LibMaterialCached look the new
    // one up on its next call.
    libMaterialCache_ = nullptr;
}

void TSpriteAnimation::SetDimensions(TSpriteFrameDimensions value)
{
    if (AssignIfChanged(dimensions_, value))
        Changed();
}

// The look-up runs only while the cache is empty. A name that is not found, or an animation
// outside any sprite, leaves the cache null, so the next call starts over from the library.
TGLLibMaterial* TSpriteAnimation::LibMaterialCached()
{
    if (libMaterialName_.empty())
        return nullptr;
    if (libMaterialCache_ == nullptr)
        if (TGLMaterialLibrary* library = GetMaterialLibrary())
            libMaterialCache_ = missingLookUp_.Find(library, libMaterialName_);
    return libMaterialCache_;
}

int32_t TSpriteAnimation::FirstFrame() const
{
    // In manual mode the frames are the listed rectangles, so the range runs from 0 to Count() -
    // 1, and StartFrame and EndFrame are ignored.
    return dimensions_ == sfdManual ? 0 : startFrame_;
}

int32_t TSpriteAnimation::LastFrame() const
{
    return dimensions_ == sfdManual ? frames_->Count() - 1 : endFrame_;
}

void TSpriteAnimation::WriteToFiler(TWriter& writer)
{
    inherited::WriteToFiler(writer);
    // Version 2 is the full layout. ReadFromFiler relies on this exact order, and a new field
    // needs a higher version and a place at the end.
    writer.WriteInteger(2);
    frames_->WriteToFiler(writer);
    writer.WriteString(libMaterialName_);
    writer.WriteInteger(currentFrame_);
    writer.WriteInteger(startFrame_);
    writer.WriteInteger(endFrame_);
    writer.WriteInteger(frameWidth_);
    writer.WriteInteger(frameHeight_);
    writer.WriteInteger(static_cast<int32_t>(dimensions_));
    writer.WriteInteger(interval_);
    writer.WriteInteger(margins_->Left());
    writer.WriteInteger(margins_->Top());
    writer.WriteInteger(margins_->Right());
    writer.WriteInteger(margins_->Bottom());
}

void TSpriteAnimation::ReadFromFiler(TReader& reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader.ReadInteger();
    // Older streams are accepted: version 0 stops after the dimensions, version 1 adds the
    // interval and version 2 the margins.
    Assert(version >= 0 && version <= 2, cUnknownArchiveVersion + IntToStr(version));
    frames_->ReadFromFiler(reader);
    libMaterialName_ = reader.ReadString();
    SetCurrentFrame(reader.ReadInteger());
    startFrame_ = reader.ReadInteger();
    endFrame_ = reader.ReadInteger();
    SetFrameWidth(reader.ReadInteger());
    SetFrameHeight(reader.ReadInteger());
    const int32_t dimensions = reader.ReadInteger();
    // The number is checked before the cast, since a stream can hold a value that names no
    // enumerator.
    Assert(dimensions == sfdAuto || dimensions == sfdManual, "Unknown frame dimensions : " + IntToStr(dimensions));
    SetDimensions(static_cast<TSpriteFrameDimensions>(dimensions));
    if (version > 0)
        SetInterval(reader.ReadInteger());
    if (version > 1) {
        margins_->SetLeft(reader.ReadInteger());
        margins_->SetTop(reader.ReadInteger());
        margins_->SetRight(reader.ReadInteger());
        margins_->SetBottom(reader.ReadInteger());
    }
}

// ---- TSpriteAnimationList ----

bool TSpriteAnimationList::CanAdd(TXCollectionItemClass aClass) const
{
    return aClass->InheritsFrom(ItemsClass()) && inherited::CanAdd(aClass);
}

// ---- TGLAnimatedSprite ----

TGLAnimatedSprite::TGLAnimatedSprite(TComponent* AOwner)
    : TGLBaseSceneObject(AOwner), animations_(std::make_unique<TSpriteAnimationList>(this))
{
    // Direct drawing keeps the object out of compiled display lists. BuildList computes the quad
    // from the modelview matrix of the moment, so a stored list would go on facing where the
    // viewer used to be.
    SetObjectStyle(TGLObjectStyles{osDirectDraw});
}

TGLAnimatedSprite::~TGLAnimatedSprite()
{
    // The callback registered with the library walks animations_, so it is detached before the
    // list goes.
    detail::ReplaceMaterialLibrary(this, materialLibrary_, nullptr, nullptr);
    animations_.reset();
}

void TGLAnimatedSprite::Publish(TPublisher& p)
{
    using S = TGLAnimatedSprite;
    p.Property("Animations", &S::Animations, &S::SetAnimations);
    p.Property("MaterialLibrary", &S::MaterialLibrary, &S::SetMaterialLibrary);
    p.Property("Interval", &S::Interval, &S::SetInterval);
    p.Property("AnimationIndex", &S::AnimationIndex, &S::SetAnimationIndex);
    p.Property("AnimationMode", &S::AnimationMode, &S::SetAnimationMode);
    p.Property("PixelRatio", &S::PixelRatio, &S::SetPixelRatio);
    p.Property("Rotation", &S::Rotation, &S::SetRotation);
    p.Property("MirrorU", &S::MirrorU, &S::SetMirrorU);
    p.Property("MirrorV", &S::MirrorV, &S::SetMirrorV);
    p.Property("FrameRate", &S::FrameRate, &S::SetFrameRate);
    p.Property("Position", &S::Position, &S::SetPosition);
    p.Property("Scale", &S::Scale, &S::SetScale);
    p.Property("Visible", &S::Visible, &S::SetVisible).Default(true);
    p.Property("OnFrameChanged", &S::OnFrameChanged);
    p.Property("OnEndFrameReached", &S::OnEndFrameReached);
    p.Property("OnStartFrameReached", &S::OnStartFrameReached);
}

TSpriteAnimation* TGLAnimatedSprite::CurrentAnimation() const
{
    // An index past the end is allowed to stand and means no animation, as -1 does; callers get
    // null and do nothing.
    if (animationIndex_ < 0 || animationIndex_ >= animations_->Count())
        return nullptr;
    return animations_->Animation(animationIndex_);
}

void TGLAnimatedSprite::ForgetLibMaterials()
{
    for (int i = 0; i < animations_->Count(); ++i)
        animations_->Animation(i)->ForgetLibMaterial();
}

void TGLAnimatedSprite::LibMaterialRemoved(const TCollectionItem* item)
{
    // nil: the library emptied itself.
    for (int i = 0; i < animations_->Count(); ++i) {
        TSpriteAnimation* animation = animations_->Animation(i);
        if (item == nullptr || animation->libMaterialCache_ == item)
            animation->ForgetLibMaterial();
    }
}

void TGLAnimatedSprite::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    if (value == materialLibrary_)
        return;
    detail::ReplaceMaterialLibrary(this, materialLibrary_, value,
                                   [this](const TCollectionItem* item) { LibMaterialRemoved(item); });
    // Cached materials belong to the previous library; the same names have to be looked up in the
    // new one.
    ForgetLibMaterials();
    NotifyChange(this);
}

void TGLAnimatedSprite::Notification(TComponent* AComponent, TOperation Operation)
{
    // When the library is removed, both the reference to it and the cached materials are dropped.
    // Without this BuildList would follow pointers into a destroyed library.
    if (Operation == opRemove && AComponent == materialLibrary_ && materialLibrary_ != nullptr) {
        detail::ForgetMaterialLibrary(this, materialLibrary_);
        ForgetLibMaterials();
    }
    inherited::Notification(AComponent, Operation);
}

void TGLAnimatedSprite::SetInterval(int32_t value)
{
    if (AssignIfChanged(interval_, value))
        NotifyChange(this);
}

float TGLAnimatedSprite::FrameRate() const
{
    return FrameRateOf(interval_);
}

void TGLAnimatedSprite::SetFrameRate(float value)
{
    SetInterval(IntervalOf(value));
}

void TGLAnimatedSprite::SetAnimationIndex(int32_t value)
{
    if (value == animationIndex_)
        return;
    animationIndex_ = value < 0 ? -1 : value;
    if (TSpriteAnimation* animation = CurrentAnimation()) {
        // The modes are compared by their order of declaration: those ahead of samBounceBackward
        // start at StartFrame, that one and those after it at EndFrame. Reordering the enumeration
        // would change this.
        if (animationMode_ < samBounceBackward)
            animation->SetCurrentFrame(animation->StartFrame());
        else
            animation->SetCurrentFrame(animation->EndFrame());
    }
    NotifyChange(this);
}

void TGLAnimatedSprite::SetAnimationMode(TSpriteAnimationMode value)
{
    if (AssignIfChanged(animationMode_, value))
        NotifyChange(this);
}

void TGLAnimatedSprite::SetPixelRatio(int32_t value)
{
    // BuildList divides by the ratio, so zero and negative values are ignored and the old one
    // stays.
    if (value <= 0)
        return;
    if (AssignIfChanged(pixelRatio_, value))
        NotifyChange(this);
}

void TGLAnimatedSprite::SetRotation(int32_t value)
{
    if (AssignIfChanged(rotation_, value))
        NotifyChange(this);
}

void TGLAnimatedSprite::SetMirrorU(bool value)
{
    if (AssignIfChanged(mirrorU_, value))
        NotifyChange(this);
}

void TGLAnimatedSprite::SetMirrorV(bool value)
{
    if (AssignIfChanged(mirrorV_, value))
        NotifyChange(this);
}

void TGLAnimatedSprite::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    // The list is stored as a binary block, and the last argument leaves it out for a sprite
    // without animations. The name is the key under which saved scenes hold the block.
    filer->DefineBinaryProperty(
        "SpriteAnimations", [this](TStream& stream) { ReadAnimations(stream); },
        [this](TStream& stream) { WriteAnimations(stream); }, animations_->Count() > 0);
}

void TGLAnimatedSprite::WriteAnimations(TStream& stream)
{
    TWriter writer(stream, cAnimationsFilerBufferSize);
    animations_->WriteToFiler(writer);
    writer.FlushBuffer();
}

void TGLAnimatedSprite::ReadAnimations(TStream& stream)
{
    TReader reader(stream, cAnimationsFilerBufferSize);
    animations_->ReadFromFiler(reader);
}

void TGLAnimatedSprite::DoProgress(const TProgressTimes& progressTime)
{
    inherited::DoProgress(progressTime);
    TSpriteAnimation* animation = CurrentAnimation();
    if (animation == nullptr)
        return;
    int32_t interval = animation->Interval();
    // The animation's own interval wins; 0 means use the sprite's. A negative one is not replaced
    // and stops the playback below.
    if (interval == 0)
        interval = interval_;
    if (animationMode_ == samNone || interval <= 0)
        return;
    // The accumulator counts frames, not time. With a 40 ms interval, a progress of 0.1 s adds
    // 2.5: two steps are taken now and 0.5 stays for the next call, so speed does not depend on
    // the rendering rate.
    frameAccumulator_ += progressTime.deltaTime * 1000 / interval;
    if (frameAccumulator_ < 1)
        return;
    const int64_t steps = Trunc(std::floor(static_cast<double>(static_cast<float>(frameAccumulator_))));
    // NextFrame fetches the current animation and the mode afresh at each step, so a handler that
    // switches either takes effect within the loop.
    for (int64_t i = 0; i < steps; ++i) {
        NextFrame();
        frameAccumulator_ -= 1;
    }
}

// Works in stages: raise the start or end event for the frame being left, step, raise
// OnFrameChanged, then apply the mode's limits and store the frame. v stays local until the last
// line, so handlers that ask the animation still see the old frame.
void TGLAnimatedSprite::NextFrame()
{
    TSpriteAnimation* animation = CurrentAnimation();
    if (animation == nullptr)
        return;
    int32_t v = animation->CurrentFrame();
    const int32_t first = animation->FirstFrame();
    const int32_t last = animation->LastFrame();
    switch (animationMode_) {
    case samPlayOnce:
    case samLoop:
    case samBounceForward:
        if (v == last && OnEndFrameReached)
            OnEndFrameReached(this);
        v = WrapAdd(v, 1);
        break;
    case samBounceBackward:
    case samLoopBackward:
        if (v == first && OnStartFrameReached)
            OnStartFrameReached(this);
        v = WrapSub(v, 1);
        break;
    case samNone:
        break;
    }
    if (animationMode_ != samNone && OnFrameChanged)
        OnFrameChanged(this);
    // The mode is read again, since a handler may just have changed it. With frames 0 to 3,
    // samLoop goes from 3 to 4 and back to 0, while samBounceForward turns round on reaching 3, so
    // the next step gives 2.
    switch (animationMode_) {
    case samPlayOnce:
        if (v > last)
            animationMode_ = samNone;
        break;
    case samLoop:
        if (v > last)
            v = first;
        break;
    case samBounceForward:
        if (v == last)
            animationMode_ = samBounceBackward;
        break;
    case samBounceBackward:
        if (v == first)
            animationMode_ = samBounceForward;
        break;
    case samLoopBackward:
        if (v < first)
            v = last;
        break;
    case samNone:
        break;
    }
    // A handler may have freed the animation; the frame goes only to one still listed.
    if (CurrentAnimation() != animation && animations_->IndexOf(animation) < 0)
        return;
    animation->SetCurrentFrame(v);
}

void TGLAnimatedSprite::BuildList(TRenderContextInfo& rci)
{
    TSpriteAnimation* animation = CurrentAnimation();
    if (animation == nullptr || animation->CurrentFrame() < 0)
        return;
    const int32_t current = animation->CurrentFrame();
    const bool manual = animation->Dimensions() == sfdManual;
    TSpriteAnimFrame* frame = nullptr;
    if (manual) {
        if (current >= animation->Frames()->Count())
            return;
        frame = animation->Frames()->Frame(current);
    } else if (current < animation->StartFrame() || current > animation->EndFrame()) {
        return;
    }

    // Used when there is no material or no usable rectangle: a quad one unit wide and high, with
    // all its texture coordinates at 0.
    float halfWidth = 0.5f, halfHeight = 0.5f;
    float uA = 0, vA = 0, uB = 0, vB = 0;
    TGLLibMaterial* material = animation->LibMaterialCached();
    if (material != nullptr) {
        TGLTextureImage* image = material->Material()->Texture()->Image();
        const int32_t w = image->Width();
        const int32_t h = image->Height();
        int32_t x1, y1, x2, y2;
        // A frame of no size leaves the defaults, whatever rectangle the arithmetic gives.
        bool sized;
        if (manual) {
            sized = frame->Width() > 0 && frame->Height() > 0;
            x1 = frame->OffsetX();
            y1 = frame->OffsetY();
            // The last pixel belongs to the frame, hence the - 1: an offset of 10 and a width of
            // 32 give 10 to 41.
            x2 = WrapSub(WrapAdd(frame->OffsetX(), frame->Width()), 1);
            y2 = WrapSub(WrapAdd(frame->OffsetY(), frame->Height()), 1);
        } else {
            const int32_t frameWidth = animation->FrameWidth();
            const int32_t frameHeight = animation->FrameHeight();
            const TSpriteAnimMargins* margins = animation->Margins();
            sized = frameWidth > 0 && frameHeight > 0;
            // A frame wider than the texture leaves no column: it is taken at the origin, as a zero frame size is.
            const int32_t columns = w > 0 && frameWidth > 0 ? w / frameWidth : 0;
            if (columns > 0 && h > 0 && frameHeight > 0) {
                // Cells run left to right, then down. A texture 256 wide with frames 64 by 64 has
                // 4 columns, so frame 5 is column 1, row 1, and starts at (64, 64).
                x1 = WrapMul(current % columns, frameWidth);
                y1 = WrapMul(current / columns, frameHeight);
            } else {
                x1 = 0;
                y1 = 0;
            }
            // The far edges are taken from the cell's corner before the left and top margins move
            // it; the other order would push the right and bottom edges out by those margins.
            x2 = WrapSub(WrapSub(WrapAdd(x1, frameWidth), 1), margins->Right());
            y2 = WrapSub(WrapSub(WrapAdd(y1, frameHeight), 1), margins->Bottom());
            x1 = WrapAdd(x1, margins->Left());
            y1 = WrapAdd(y1, margins->Top());
        }
        if (sized && w > 0 && h > 0 && x1 != x2 && y1 != y2) {
            // Pixel rows count from the top while v counts from the bottom, hence 1 - y / h. For x
            // 64 to 127 and y 64 to 127 in a 256 by 256 texture, u runs from 0.25 to about 0.496
            // and v from about 0.504 to 0.75.
            uA = static_cast<float>(static_cast<double>(x1) / w);
            vA = static_cast<float>(1 - static_cast<double>(y2) / h);
            uB = static_cast<float>(static_cast<double>(x2) / w);
            vB = static_cast<float>(1 - static_cast<double>(y1) / h);
            halfWidth = static_cast<float>(static_cast<double>(WrapSub(x2, x1)) * 0.5 / pixelRatio_);
            halfHeight = static_cast<float>(static_cast<double>(WrapSub(y2, y1)) * 0.5 / pixelRatio_);
        }
    }

    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // OpenGL stores the matrix by columns, so elements 0, 4, 8 and 1, 5, 9 are its first two rows:
    // the viewer's right and up directions expressed in the object's own space. Building the quad
    // from them cancels the turning of object and camera.
    TAffineVector vx{m[0], m[4], m[8]};
    TAffineVector vy{m[1], m[5], m[9]};
    vx = VectorScale(vx, VectorLength(vx) * halfWidth);
    vy = VectorScale(vy, VectorLength(vy) * halfHeight);
    // Swapping texture coordinates rather than corners mirrors the picture and leaves the quad's
    // winding as it is, so face culling is not affected.
    if (mirrorU_)
        std::swap(uA, uB);
    if (mirrorV_)
        std::swap(vA, vB);

    if (material != nullptr)
        material->Apply(rci);
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    if (rotation_ != 0) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        // Elements 2, 6 and 10 are the third row, the axis pointing at the viewer, so the turn, in
        // degrees, stays in the plane of the screen. The corners were computed from the matrix
        // without this turn.
        glRotatef(static_cast<float>(rotation_), m[2], m[6], m[10]);
    }
    glBegin(GL_QUADS);
    TexCoord2f(uB, vB);
    glVertex3f(vx[0] + vy[0], vx[1] + vy[1], vx[2] + vy[2]);
    TexCoord2f(uA, vB);
    glVertex3f(-vx[0] + vy[0], -vx[1] + vy[1], -vx[2] + vy[2]);
    TexCoord2f(uA, vA);
    glVertex3f(-vx[0] - vy[0], -vx[1] - vy[1], -vx[2] - vy[2]);
    TexCoord2f(uB, vA);
    glVertex3f(vx[0] - vy[0], vx[1] - vy[1], vx[2] - vy[2]);
    glEnd();
    if (rotation_ != 0)
        glPopMatrix();
    glPopAttrib();
    if (material != nullptr)
        material->UnApply(rci);
}

// ---- Unit start-up ----

void GLAnimatedSpriteInitialization()
{
    RegisterClasses(
        {TGLAnimatedSprite::StaticClass(), TSpriteAnimFrameList::StaticClass(), TSpriteAnimationList::StaticClass()});
    RegisterXCollectionItemClass(XCollectionItemClassOf<TSpriteAnimFrame>());
    RegisterXCollectionItemClass(XCollectionItemClassOf<TSpriteAnimation>());
}

void GLAnimatedSpriteFinalization()
{
    // Undone in the reverse order of registration.
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TSpriteAnimation>());
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TSpriteAnimFrame>());
    UnRegisterClass(TSpriteAnimationList::StaticClass());
    UnRegisterClass(TSpriteAnimFrameList::StaticClass());
    UnRegisterClass(TGLAnimatedSprite::StaticClass());
}

} // namespace vx
