// The animated sprite: a quad facing the viewer that plays frame animations cut out of the texture of a library
// material. Each animation either lays its frames over the texture as a regular grid (automatic dimensions) or
// lists their rectangles (manual dimensions); the sprite steps the selected animation at a fixed interval from the
// cadencer's progress and stores its animations with itself as one binary property.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/GLRenderContextInfo.h"
#include "engine/base/XCollection.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

enum TSpriteFrameDimensions { sfdAuto, sfdManual };
VX_ENUM_TYPE(TSpriteFrameDimensions, "sfdAuto", "sfdManual")

// Modes 1 to 3 run forward, 4 and 5 backward.
enum TSpriteAnimationMode { samNone, samPlayOnce, samLoop, samBounceForward, samBounceBackward, samLoopBackward };
VX_ENUM_TYPE(TSpriteAnimationMode, "samNone", "samPlayOnce", "samLoop", "samBounceForward", "samBounceBackward",
             "samLoopBackward")

class TSpriteAnimation;
class TGLAnimatedSprite;

// One frame rectangle in texture pixels.
class TSpriteAnimFrame : public TXCollectionItem {
    VX_XCOLLECTION_ITEM(TSpriteAnimFrame, TXCollectionItem)
public:
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "Frame"; }
    static std::string FriendlyDescription() { return "Sprite Animation Frame"; }

    // The item record, Integer 0, then the offsets and the size. Reading requires version 0.
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;

    int32_t OffsetX() const { return offsetX_; }
    void SetOffsetX(int32_t value);
    int32_t OffsetY() const { return offsetY_; }
    void SetOffsetY(int32_t value);
    int32_t Width() const { return width_; }
    void SetWidth(int32_t value);
    int32_t Height() const { return height_; }
    void SetHeight(int32_t value);

private:
    // The sprite hears of the change when the frame's list belongs to an animation.
    void Changed();

    int32_t offsetX_ = 0;
    int32_t offsetY_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// The frames of one animation, owned by it.
class TSpriteAnimFrameList : public TXCollection {
    VX_CLASS(TSpriteAnimFrameList, TXCollection)
public:
    explicit TSpriteAnimFrameList(TPersistent* aOwner) : TXCollection(aOwner) {}

    TXCollectionItemClass ItemsClass() const override { return XCollectionItemClassOf<TSpriteAnimFrame>(); }
    // Frames only: a stored list naming another item class is refused.
    bool CanAdd(TXCollectionItemClass aClass) const override;
    TSpriteAnimFrame* Frame(int index) const { return static_cast<TSpriteAnimFrame*>(Items(index)); }
};

// Margins cut off an automatic frame on each side, in texture pixels.
class TSpriteAnimMargins : public TPersistent {
    VX_CLASS(TSpriteAnimMargins, TPersistent)
public:
    explicit TSpriteAnimMargins(TSpriteAnimation* aOwner) : owner_(aOwner) {}
    static void Publish(TPublisher& p);

    TSpriteAnimation* Owner() const { return owner_; }
    TPersistent* GetOwner() const override;

    int32_t Left() const { return left_; }
    void SetLeft(int32_t value);
    int32_t Top() const { return top_; }
    void SetTop(int32_t value);
    int32_t Right() const { return right_; }
    void SetRight(int32_t value);
    int32_t Bottom() const { return bottom_; }
    void SetBottom(int32_t value);

private:
    TSpriteAnimation* owner_;
    int32_t left_ = 0;
    int32_t top_ = 0;
    int32_t right_ = 0;
    int32_t bottom_ = 0;
};

// A range of frames over one library material, with its own interval (0: the sprite's).
class TSpriteAnimation : public TXCollectionItem, public IGLMaterialLibraryHolder {
    VX_XCOLLECTION_ITEM(TSpriteAnimation, TXCollectionItem)
public:
    TSpriteAnimation();
    ~TSpriteAnimation() override;
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "Animation"; }
    static std::string FriendlyDescription() { return "Sprite Animation"; }

    // The item record, Integer 2, the frames, the material name, the frame values, the interval and the margins.
    // Reading takes versions 0 to 2: the interval from version 1 on, the margins from version 2 on.
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    // The owning sprite's library; nil outside a sprite's animation list.
    TGLMaterialLibrary* GetMaterialLibrary() const override;
    // The sprite whose animation list holds this animation, or nil.
    TGLAnimatedSprite* OwnerSprite() const;

    int32_t CurrentFrame() const { return currentFrame_; }
    // Negative values are kept as -1.
    void SetCurrentFrame(int32_t value);
    int32_t StartFrame() const { return startFrame_; }
    void SetStartFrame(int32_t value) { startFrame_ = value; }
    int32_t EndFrame() const { return endFrame_; }
    void SetEndFrame(int32_t value) { endFrame_ = value; }
    int32_t FrameWidth() const { return frameWidth_; }
    void SetFrameWidth(int32_t value);
    int32_t FrameHeight() const { return frameHeight_; }
    void SetFrameHeight(int32_t value);
    int32_t Interval() const { return interval_; }
    void SetInterval(int32_t value);
    // Frames per second: 1000 / Interval, 0 for an interval of 0 or less. Writing sets Interval to
    // Round(1000 / value), or 0 for a value of 0 or less.
    float FrameRate() const;
    void SetFrameRate(float value);
    TSpriteAnimFrameList* Frames() const { return frames_.get(); }
    void SetFrames(TSpriteAnimFrameList* value) { frames_->Assign(value); }
    const std::string& LibMaterialName() const { return libMaterialName_; }
    // A new name forgets the cached material.
    void SetLibMaterialName(const std::string& value);
    TSpriteFrameDimensions Dimensions() const { return dimensions_; }
    void SetDimensions(TSpriteFrameDimensions value);
    TSpriteAnimMargins* Margins() const { return margins_.get(); }

    // The material of LibMaterialName in the sprite's library, remembered once found; nil without a name, a sprite,
    // a library or such a material.
    TGLLibMaterial* LibMaterialCached();
    void ForgetLibMaterial() { libMaterialCache_ = nullptr; }

    // The first and last frame the animation plays: the listed frames when manual, StartFrame to EndFrame when
    // automatic.
    int32_t FirstFrame() const;
    int32_t LastFrame() const;

    // The sprite that owns the animation list hears of a change, the animation as sender.
    void Changed();

private:
    friend class TGLAnimatedSprite;

    int32_t currentFrame_ = 0;
    int32_t startFrame_ = 0;
    int32_t endFrame_ = 0;
    int32_t frameWidth_ = 0;
    int32_t frameHeight_ = 0;
    int32_t interval_ = 0;
    std::unique_ptr<TSpriteAnimFrameList> frames_;
    std::string libMaterialName_;
    TGLLibMaterial* libMaterialCache_ = nullptr;
    // Repeated searches for a name the library does not hold are answered from here while its names stand.
    TGLLibMaterialLookUp missingLookUp_;
    TSpriteFrameDimensions dimensions_ = sfdAuto;
    std::unique_ptr<TSpriteAnimMargins> margins_;
};

// The animations of a sprite, owned by it.
class TSpriteAnimationList : public TXCollection {
    VX_CLASS(TSpriteAnimationList, TXCollection)
public:
    explicit TSpriteAnimationList(TPersistent* aOwner) : TXCollection(aOwner) {}

    TXCollectionItemClass ItemsClass() const override { return XCollectionItemClassOf<TSpriteAnimation>(); }
    // Animations only: a stored list naming another item class is refused.
    bool CanAdd(TXCollectionItemClass aClass) const override;
    TSpriteAnimation* Animation(int index) const { return static_cast<TSpriteAnimation*>(Items(index)); }
};

class TGLAnimatedSprite : public TGLBaseSceneObject {
    VX_CLASS(TGLAnimatedSprite, TGLBaseSceneObject)
public:
    explicit TGLAnimatedSprite(TComponent* AOwner);
    ~TGLAnimatedSprite() override;
    static void Publish(TPublisher& p);

    // The current frame of the selected animation, facing the viewer, through the animation's library material.
    void BuildList(TRenderContextInfo& rci) override;
    // Children and behaviours, then as many frame steps as the selected animation's interval fits in the time.
    void DoProgress(const TProgressTimes& progressTime) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // One step of the selected animation in the current mode.
    void NextFrame();

    TSpriteAnimationList* Animations() const { return animations_.get(); }
    void SetAnimations(TSpriteAnimationList* value) { animations_->Assign(value); }
    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    // A new library forgets the cached material of every animation.
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    int32_t Interval() const { return interval_; }
    void SetInterval(int32_t value);
    // As the animation's, on the sprite's own Interval.
    float FrameRate() const;
    void SetFrameRate(float value);
    int32_t AnimationIndex() const { return animationIndex_; }
    // Negative values are kept as -1; a new animation starts at its first frame, or its last in the backward
    // modes.
    void SetAnimationIndex(int32_t value);
    TSpriteAnimationMode AnimationMode() const { return animationMode_; }
    void SetAnimationMode(TSpriteAnimationMode value);
    // Texture pixels per unit; values of 0 or less are ignored.
    int32_t PixelRatio() const { return pixelRatio_; }
    void SetPixelRatio(int32_t value);
    // Degrees about the viewing axis.
    int32_t Rotation() const { return rotation_; }
    void SetRotation(int32_t value);
    bool MirrorU() const { return mirrorU_; }
    void SetMirrorU(bool value);
    bool MirrorV() const { return mirrorV_; }
    void SetMirrorV(bool value);
    // The frames owed and not yet stepped.
    double FrameAccumulator() const { return frameAccumulator_; }

    TNotifyEvent OnFrameChanged;
    TNotifyEvent OnEndFrameReached;
    TNotifyEvent OnStartFrameReached;

protected:
    // "SpriteAnimations": the animation list through a component writer, stored only with an animation at least.
    void DefineProperties(TFiler* filer) override;

private:
    void WriteAnimations(TStream& stream);
    void ReadAnimations(TStream& stream);
    void ForgetLibMaterials();
    void LibMaterialRemoved(const TCollectionItem* item);
    // The selected animation, or nil when AnimationIndex names none.
    TSpriteAnimation* CurrentAnimation() const;

    std::unique_ptr<TSpriteAnimationList> animations_;
    TGLMaterialLibrary* materialLibrary_ = nullptr;
    int32_t animationIndex_ = -1;
    int32_t interval_ = 100;
    int32_t rotation_ = 0;
    int32_t pixelRatio_ = 100;
    bool mirrorU_ = false;
    bool mirrorV_ = false;
    TSpriteAnimationMode animationMode_ = samNone;
    double frameAccumulator_ = 0;
};

} // namespace vx
