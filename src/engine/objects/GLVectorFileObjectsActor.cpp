// The actor: named animations and their text form, the frame stepping, posing and switching of the animated mesh,
// and the controllers that blend further skeletal animations in.
#include "engine/base/GLUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "rtl/ClassesStrings.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vx {

namespace {

// First line of the animation text form; LoadFromStream rejects a stream whose first line differs
// from it.
const char* const cAnimationsSignature = "AAF";

// These words form the last part of AsString. SetAsString compares in lower case against the same
// three, so a word changed here must be changed there too.
const char* ReferenceWord(TActorAnimationReference reference)
{
    switch (reference) {
    case aarMorph:
        return "morph";
    case aarSkeleton:
        return "skeleton";
    default:
        return "none";
    }
}

// The name between double quotes, quotes inside it doubled as the comma-text reader expects.
std::string QuotedName(const std::string& name)
{
    // The quotes keep a name holding a comma or a space in one part of the comma text. A name a"b
    // comes out as "a""b" and is read back as a"b.
    std::string result = "\"";
    for (char c : name) {
        if (c == '"')
            result += '"';
        result += c;
    }
    return result + '"';
}

// Trunc of a frame delta, the largest Integer for one beyond the range.
int TruncFrames(double value)
{
    // The range is tested while the value is still a double, because converting a double that does
    // not fit into an int is undefined in C++. 2.8 gives 2, and 1e12 gives INT_MAX.
    return value >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(std::trunc(value));
}

} // namespace

// ---- TActorAnimation ----

TActorAnimation::TActorAnimation(TCollection* Collection) : TCollectionItem(Collection) {}

// An actor that is blending smoothly towards this animation holds a plain pointer to it. The
// pointer is dropped here, or NextFrameIndex and DoProgress would go on using a destroyed
// animation.
TActorAnimation::~TActorAnimation()
{
    if (TGLActor* actor = OwnerActor(); actor != nullptr && actor->targetSmoothAnimation_ == this)
        actor->targetSmoothAnimation_ = nullptr;
}

void TActorAnimation::Publish(TPublisher& p)
{
    using A = TActorAnimation;
    p.Property("Name", &A::Name, &A::SetName);
    p.Property("StartFrame", &A::StartFrame, &A::SetStartFrame).NoDefault();
    p.Property("EndFrame", &A::EndFrame, &A::SetEndFrame).NoDefault();
    p.Property("Reference", &A::Reference, &A::SetReference).Default(aarMorph);
}

// The fields are copied directly, not through the setters, so the frames are taken as they stand
// and are not clamped to this animation's own actor.
void TActorAnimation::Assign(TPersistent* Source)
{
    if (auto* src = dynamic_cast<TActorAnimation*>(Source)) {
        name_ = src->name_;
        startFrame_ = src->startFrame_;
        endFrame_ = src->endFrame_;
        reference_ = src->reference_;
        return;
    }
    inherited::Assign(Source);
}

std::string TActorAnimation::GetDisplayName() const
{
    return Format("%d - %s [%d - %d]", {Index(), name_, startFrame_, endFrame_});
}

// Null when the item is in no TActorAnimations collection. The callers here test for that, so an
// animation without an actor can still be held and edited.
TGLActor* TActorAnimation::OwnerActor() const
{
    auto* animations = dynamic_cast<TActorAnimations*>(Collection());
    return animations != nullptr ? animations->Owner() : nullptr;
}

void TActorAnimation::MakeSkeletalTranslationStatic()
{
    if (TGLActor* actor = OwnerActor())
        actor->Skeleton()->MakeSkeletalTranslationStatic(startFrame_, endFrame_);
}

void TActorAnimation::MakeSkeletalRotationDelta()
{
    if (TGLActor* actor = OwnerActor())
        actor->Skeleton()->MakeSkeletalRotationDelta(startFrame_, endFrame_);
}

// Only aarSkeleton counts skeleton frames; the other references count morph targets. Clamp returns
// before it gets here for aarNone.
int TActorAnimation::ReferenceFrameCount() const
{
    TGLActor* actor = OwnerActor();
    if (actor == nullptr)
        return 0;
    return reference_ == aarSkeleton ? actor->Skeleton()->Frames()->Count() : actor->MeshObjects()->MorphTargetCount();
}

int TActorAnimation::Clamp(int value) const
{
    // Frames of no reference have nothing to be clamped to. While a stored actor is read its model is not loaded
    // yet, so its frames are taken as stored.
    if (reference_ == aarNone)
        return value;
    if (TGLActor* actor = OwnerActor(); actor != nullptr && actor->ComponentState().Contains(csLoading))
        return value;
    if (value < 0)
        return 0;
    const int count = ReferenceFrameCount();
    return value >= count ? count - 1 : value;
}

void TActorAnimation::SetStartFrame(int value)
{
    // Raising the start past the end pulls the end along, so start <= end holds after the call. On
    // 10 to 20, a start of 30 gives 30 to 30, if the model has that many frames.
    startFrame_ = Clamp(value);
    if (endFrame_ < startFrame_)
        endFrame_ = startFrame_;
}

void TActorAnimation::SetEndFrame(int value)
{
    // The mirror of SetStartFrame: an end below the start pulls the start down. On 10 to 20, an
    // end of 5 gives 5 to 5.
    endFrame_ = Clamp(value);
    if (startFrame_ > endFrame_)
        startFrame_ = endFrame_;
}

void TActorAnimation::SetReference(TActorAnimationReference value)
{
    if (value == reference_)
        return;
    // The reference has to be stored before the setters run, since Clamp counts the frames of the
    // current reference. An animation of 40 to 50 moved to a reference with 30 frames becomes 29
    // to 29.
    reference_ = value;
    SetStartFrame(startFrame_);
    SetEndFrame(endFrame_);
}

// The form is name, start, end, reference, for example "walk",0,29,skeleton, with the quotes
// included. SetAsString reads it back.
std::string TActorAnimation::AsString() const
{
    return Format("%s,%d,%d,%s", {QuotedName(name_), startFrame_, endFrame_, std::string(ReferenceWord(reference_))});
}

void TActorAnimation::SetAsString(const std::string& value)
{
    TStringList parts;
    parts.SetCommaText(value);
    Assert(parts.Count() >= 3, "Invalid animation: " + value);
    name_ = parts[0];
    startFrame_ = StrToInt(parts[1]);
    endFrame_ = StrToInt(parts[2]);
    // A text without a reference word means morph. The word is looked at only when there are
    // exactly four parts, and an unknown one is rejected.
    TActorAnimationReference reference = aarMorph;
    if (parts.Count() == 4) {
        const std::string word = LowerCase(parts[3]);
        if (word == "morph")
            reference = aarMorph;
        else if (word == "skeleton")
            reference = aarSkeleton;
        else if (word == "none")
            reference = aarNone;
        else
            Assert(false, "Invalid animation reference: " + parts[3]);
    }
    SetReference(reference);
}

// ---- TActorAnimations ----

TActorAnimations::TActorAnimations(TGLActor* AOwner) : TCollection(TActorAnimation::StaticClass()), owner_(AOwner) {}

TPersistent* TActorAnimations::GetOwner() const
{
    return owner_;
}

// CompareText ignores case, so "Walk" finds "walk". Where several animations share a name, the
// first in the collection's order is returned; null if there is none.
TActorAnimation* TActorAnimations::FindName(const std::string& aName) const
{
    for (int i = 0; i < Count(); ++i)
        if (CompareText(Items(i)->Name(), aName) == 0)
            return Items(i);
    return nullptr;
}

// Both ends of a range belong to it. Where ranges overlap, the first animation in the collection's
// order wins, and the reference must match because frame 5 of the morphs and frame 5 of the
// skeleton are different poses.
TActorAnimation* TActorAnimations::FindFrame(int aFrame, TActorAnimationReference aReference) const
{
    for (int i = 0; i < Count(); ++i) {
        TActorAnimation* a = Items(i);
        if (a->StartFrame() <= aFrame && aFrame <= a->EndFrame() && a->Reference() == aReference)
            return a;
    }
    return nullptr;
}

void TActorAnimations::SetToStrings(TStrings* aStrings) const
{
    // EndUpdate must match BeginUpdate on both ways out, so a failure while the names are added
    // closes the update before it is passed on.
    aStrings->BeginUpdate();
    try {
        aStrings->Clear();
        for (int i = 0; i < Count(); ++i)
            aStrings->Add(Items(i)->Name());
    } catch (...) {
        aStrings->EndUpdate();
        throw;
    }
    aStrings->EndUpdate();
}

// Writes the signature, then the number of animations, then one AsString line for each.
// LoadFromStream relies on this order.
void TActorAnimations::SaveToStream(TStream* aStream) const
{
    WriteCRLFString(*aStream, cAnimationsSignature);
    WriteCRLFString(*aStream, IntToStr(Count()));
    for (int i = 0; i < Count(); ++i)
        WriteCRLFString(*aStream, Items(i)->AsString());
}

void TActorAnimations::LoadFromStream(TStream* aStream)
{
    // Read into a collection of its own, so that a bad stream leaves these animations as they are.
    TActorAnimations loaded(owner_);
    Assert(ReadCRLFString(*aStream) == cAnimationsSignature, "Not an animation stream");
    const int count = StrToInt(ReadCRLFString(*aStream));
    Assert(count >= 0, "Invalid animation count");
    for (int i = 0; i < count; ++i) {
        // Checked before each read, so a count larger than the number of lines present ends in an
        // error and not in animations made from nothing.
        Assert(aStream->Position() < aStream->Size(), "Animation stream too short");
        // The temporary collection has the same owner as this one, so SetAsString can count frames
        // on the real actor while it parses.
        loaded.Add()->SetAsString(ReadCRLFString(*aStream));
    }
    BeginUpdate();
    try {
        // Reached only once the whole stream has been parsed. The new animations replace the old
        // ones within one update.
        Assign(&loaded);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TActorAnimations::SaveToFile(const std::string& fileName) const
{
    SaveFileStream(fileName, [this](TStream& stream) { SaveToStream(&stream); });
}

void TActorAnimations::LoadFromFile(const std::string& fileName)
{
    // The stream is closed when the pointer goes out of scope, also when LoadFromStream fails.
    std::unique_ptr<TStream> stream(CreateFileStream(fileName, fmOpenRead | fmShareDenyNone));
    LoadFromStream(stream.get());
}

// ---- TGLBaseAnimationControler ----

TGLBaseAnimationControler::TGLBaseAnimationControler(TComponent* AOwner) : TComponent(AOwner) {}

TGLBaseAnimationControler::~TGLBaseAnimationControler()
{
    // Takes this controller out of the actor's list, so that BuildList does not call a destroyed
    // one.
    SetActor(nullptr);
}

void TGLBaseAnimationControler::Publish(TPublisher& p)
{
    using C = TGLBaseAnimationControler;
    p.Property("Enabled", &C::Enabled, &C::SetEnabled).Default(true);
    p.Property("Actor", &C::Actor, &C::SetActor);
}

void TGLBaseAnimationControler::Notification(TComponent* AComponent, TOperation Operation)
{
    // The actor is going: it has let go of its controllers already.
    if (Operation == opRemove && AComponent == actor_)
        actor_ = nullptr;
    inherited::Notification(AComponent, Operation);
}

void TGLBaseAnimationControler::SetEnabled(bool value)
{
    if (value == enabled_)
        return;
    enabled_ = value;
    if (actor_ != nullptr)
        ControlerChanged();
}

// Keeps both sides of the link in step: the old actor drops this controller from its list before
// the new one adds it. Other code that changes actor_ directly has to take care of the actor's
// list itself, as the actor's destructor does.
void TGLBaseAnimationControler::SetActor(TGLActor* value)
{
    if (value == actor_)
        return;
    if (actor_ != nullptr)
        actor_->DetachControler(this);
    actor_ = value;
    if (actor_ != nullptr) {
        // Attached first and reported second: by the time ControlerChanged notifies the actor, its
        // list already holds this controller.
        actor_->AttachControler(this);
        ControlerChanged();
    }
}

void TGLBaseAnimationControler::ControlerChanged()
{
    if (actor_ != nullptr)
        actor_->NotifyChange(this);
}

// The base controller adds no pose. Returning false tells BuildList to leave the entry out of the
// blend; a derived class fills it and returns true.
bool TGLBaseAnimationControler::ApplyToLerpInfo(TBlendedLerpInfo&)
{
    return false;
}

// ---- TGLAnimationControler ----

void TGLAnimationControler::Publish(TPublisher& p)
{
    using C = TGLAnimationControler;
    p.Property("AnimationName", &C::AnimationName, &C::SetAnimationName);
    p.Property("Ratio", &C::Ratio, &C::SetRatio);
}

// Without an animation name there is nothing to blend, so changes of ratio, actor or enabled state
// are not passed on to the actor.
void TGLAnimationControler::ControlerChanged()
{
    if (!animationName_.empty())
        inherited::ControlerChanged();
}

void TGLAnimationControler::SetAnimationName(const std::string& value)
{
    if (value == animationName_)
        return;
    animationName_ = value;
    ControlerChanged();
}

void TGLAnimationControler::SetRatio(float value)
{
    // The ratio is kept within 0 to 1, which ApplyToLerpInfo relies on to stay between the start
    // and end frames. The comparison uses the clamped value, so setting 1.5 on a ratio of 1
    // changes nothing.
    const float clamped = std::clamp(value, 0.0f, 1.0f);
    if (clamped == ratio_)
        return;
    ratio_ = clamped;
    ControlerChanged();
}

bool TGLAnimationControler::ApplyToLerpInfo(TBlendedLerpInfo& lerpInfo)
{
    if (!Enabled() || Actor() == nullptr)
        return false;
    // The name is looked up again on each call, so no pointer is kept that could outlive the
    // animation. A name that is not found leaves this controller out of the blend.
    TActorAnimation* anim = Actor()->Animations()->FindName(animationName_);
    if (anim == nullptr)
        return false;
    // The two ends are single frames, with both indices equal. For a ratio of 1 this matters: the
    // general case would ask for the frame after EndFrame as its second index.
    if (ratio_ == 0) {
        lerpInfo.frameIndex1 = lerpInfo.frameIndex2 = anim->StartFrame();
        lerpInfo.lerpFactor = 0;
    } else if (ratio_ == 1) {
        lerpInfo.frameIndex1 = lerpInfo.frameIndex2 = anim->EndFrame();
        lerpInfo.lerpFactor = 0;
    } else {
        // The ratio is a position along the animation. For frames 10 to 20 and a ratio of 0.25, f
        // is 12.5: frames 12 and 13 are blended with a factor of 0.5.
        const float f =
            static_cast<float>(anim->EndFrame() - anim->StartFrame()) * ratio_ + static_cast<float>(anim->StartFrame());
        lerpInfo.frameIndex1 = static_cast<int>(std::trunc(f));
        lerpInfo.frameIndex2 = lerpInfo.frameIndex1 + 1;
        lerpInfo.lerpFactor = f - std::trunc(f);
    }
    lerpInfo.weight = 1;
    lerpInfo.externalRotations = nullptr;
    lerpInfo.externalQuaternions = nullptr;
    return true;
}

// ---- TGLActor ----

TGLActor::TGLActor(TComponent* AOwner) : TGLBaseMesh(AOwner), animations_(std::make_unique<TActorAnimations>(this))
{
    TGLObjectStyles styles = ObjectStyle();
    styles.Include(osDirectDraw);
    SetObjectStyle(styles);
    options_.Include(aoSkeletonNormalizeNormals);
}

TGLActor::~TGLActor()
{
    // The controllers forget this actor before any of it goes.
    if (controlers_ != nullptr) {
        // Works on a copy with the list already gone, so nothing called in the loop can find or
        // change the list. Clearing actor_ directly also keeps a controller's later destructor
        // from calling DetachControler on a destroyed actor.
        const std::vector<TGLBaseAnimationControler*> controlers = *controlers_;
        controlers_.reset();
        for (TGLBaseAnimationControler* c : controlers) {
            c->actor_ = nullptr;
            c->RemoveFreeNotification(this);
        }
    }
    // The animations are destroyed here in the body, while the actor's own fields still exist,
    // because an animation's destructor looks at targetSmoothAnimation_ through its owner.
    targetSmoothAnimation_ = nullptr;
    animations_.reset();
}

void TGLActor::Publish(TPublisher& p)
{
    using A = TGLActor;
    // The three frame properties are read through the SetStored setters. The plain setters check
    // against FrameCount, which may still be 0 or belong to another reference at that point.
    p.Property("StartFrame", &A::StartFrame, &A::SetStoredStartFrame).Default(0);
    p.Property("EndFrame", &A::EndFrame, &A::SetStoredEndFrame).Default(0);
    p.Property("Reference", &A::Reference, &A::SetReference).Default(aarMorph);
    p.Property("CurrentFrame", &A::CurrentFrame, &A::SetStoredCurrentFrame).Default(0);
    p.Property("CurrentFrameDelta", &A::CurrentFrameDelta, &A::SetCurrentFrameDelta);
    p.Property("FrameInterpolation", &A::FrameInterpolation, &A::SetFrameInterpolation).Default(afpLinear);
    p.Property("AnimationMode", &A::AnimationMode, &A::SetAnimationMode).Default(aamNone);
    p.Property("Interval", &A::Interval, &A::SetInterval).NoDefault();
    // This default matches the option the constructor includes; the two have to change together.
    p.Property("Options", &A::Options, &A::SetOptions).Default(TGLActorOptions{aoSkeletonNormalizeNormals}.Bits());
    p.Property("OnFrameChanged", &A::OnFrameChanged);
    p.Property("OnEndFrameReached", &A::OnEndFrameReached);
    p.Property("OnStartFrameReached", &A::OnStartFrameReached);
    p.Property("Animations", &A::Animations, &A::SetAnimations).Stored(&A::StoreAnimations);
    p.Property("AutoCentering", &A::AutoCentering, &A::SetAutoCentering).Default(TMeshAutoCenterings{}.Bits());
    p.Property("MaterialLibrary", &A::MaterialLibrary, &A::SetMaterialLibrary);
    p.Property("LightmapLibrary", &A::LightmapLibrary, &A::SetLightmapLibrary);
    p.Property("UseMeshMaterials", &A::UseMeshMaterials, &A::SetUseMeshMaterials).Default(true);
    p.Property("NormalsOrientation", &A::NormalsOrientation, &A::SetNormalsOrientation).Default(mnoDefault);
    p.Property("OverlaySkeleton", &A::OverlaySkeleton, &A::SetOverlaySkeleton).Default(false);
}

void TGLActor::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && controlers_ != nullptr) {
        auto it = std::find_if(controlers_->begin(), controlers_->end(),
                               [AComponent](TGLBaseAnimationControler* c) { return c == AComponent; });
        if (it != controlers_->end()) {
            controlers_->erase(it);
            // An empty list is given up at once, here and in DetachControler. So controlers_ is
            // either null or holds at least one controller, and a null test is enough in
            // BuildList.
            if (controlers_->empty())
                controlers_.reset();
        }
    }
    inherited::Notification(AComponent, Operation);
}

void TGLActor::Assign(TPersistent* Source)
{
    inherited::Assign(Source);
    if (auto* src = dynamic_cast<TGLActor*>(Source)) {
        // The animations are copied before Synchronize runs, which looks up the smooth target by
        // name in this actor's own collection.
        animations_->Assign(src->animations_.get());
        animationMode_ = src->animationMode_;
        Synchronize(src);
    }
}

// The count depends on the current reference, so code that changes reference_ must do so before it
// sets frames. With aarNone it is 0 and SetStartFrame and SetEndFrame refuse every value.
int TGLActor::FrameCount() const
{
    switch (reference_) {
    case aarMorph:
        return MeshObjects()->MorphTargetCount();
    case aarSkeleton:
        return Skeleton()->Frames()->Count();
    default:
        return 0;
    }
}

// Remembers a frame only while the component is being read; a value set later by the program goes
// through the plain setter alone. The member pointer says which of the three values to keep.
void TGLActor::KeepStoredFrame(int TStoredFrames::*frame, int value)
{
    if (!ComponentState().Contains(csReading))
        return;
    storedFrames_.Read = true;
    storedFrames_.*frame = value;
}

void TGLActor::SetStoredStartFrame(int value)
{
    KeepStoredFrame(&TStoredFrames::Start, value);
    SetStartFrame(value);
}

void TGLActor::SetStoredEndFrame(int value)
{
    KeepStoredFrame(&TStoredFrames::End, value);
    SetEndFrame(value);
}

void TGLActor::SetStoredCurrentFrame(int value)
{
    KeepStoredFrame(&TStoredFrames::Current, value);
    SetCurrentFrame(value);
}

void TGLActor::ApplyStoredFrames()
{
    const int count = FrameCount();
    // With no frames to check against, the stored values are kept for a later call, such as the
    // one PrepareMesh makes when a model arrives.
    if (!storedFrames_.Read || count == 0)
        return;
    // As a synchronisation copies them: each only within the model's frames.
    const TStoredFrames stored = storedFrames_;
    // Cleared so that the stored frames are applied once; a second model loaded later starts with
    // its own full range.
    storedFrames_ = {};
    // The fields are written directly, so no handler is called, no mode changes, and one value
    // does not shift another.
    if (stored.Start >= 0 && stored.Start < count)
        startFrame_ = stored.Start;
    if (stored.End >= 0 && stored.End < count)
        endFrame_ = stored.End;
    if (stored.Current >= 0 && stored.Current < count)
        currentFrame_ = stored.Current;
    StructureChanged();
}

void TGLActor::Loaded()
{
    inherited::Loaded();
    ApplyStoredFrames();
}

void TGLActor::SetCurrentFrame(int value)
{
    if (value == currentFrame_)
        return;
    const int count = FrameCount();
    // The upper bound comes before the lower one on purpose of order: with no frames the value
    // becomes -1 here and then 0 below. Swapped, it would stay at -1.
    if (value > count - 1)
        value = count - 1;
    if (value < 0)
        value = 0;
    currentFrame_ = value;
    // Landing on a frame discards the fraction towards the next one. A caller that needs the
    // fraction, as DoProgress does, has to put it back afterwards.
    currentFrameDelta_ = 0;
    // Reaching an end of the range changes the mode: playing once stops, unless a smooth switch is
    // still pending, and a bounce turns round. On 0 to 3 a bounce runs 0, 1, 2, 3, 2, 1, 0. This
    // comes before OnFrameChanged, so the handler sees the new mode.
    switch (animationMode_) {
    case aamPlayOnce:
        if (currentFrame_ == endFrame_ && targetSmoothAnimation_ == nullptr)
            animationMode_ = aamNone;
        break;
    case aamBounceForward:
        if (currentFrame_ == endFrame_)
            animationMode_ = aamBounceBackward;
        break;
    case aamBounceBackward:
        if (currentFrame_ == startFrame_)
            animationMode_ = aamBounceForward;
        break;
    default:
        break;
    }
    StructureChanged();
    if (OnFrameChanged)
        OnFrameChanged(this);
}

void TGLActor::SetStartFrame(int value)
{
    // A frame outside the model is ignored, not clamped, unlike in TActorAnimation.
    if (value < 0 || value >= FrameCount() || value == startFrame_)
        return;
    startFrame_ = value;
    if (endFrame_ < startFrame_)
        endFrame_ = startFrame_;
    // The current frame is moved up into the range through SetCurrentFrame, so OnFrameChanged is
    // told as well.
    if (currentFrame_ < startFrame_)
        SetCurrentFrame(startFrame_);
}

void TGLActor::SetEndFrame(int value)
{
    if (value < 0 || value >= FrameCount() || value == endFrame_)
        return;
    endFrame_ = value;
    if (currentFrame_ > endFrame_)
        SetCurrentFrame(endFrame_);
}

void TGLActor::SetOptions(TGLActorOptions value)
{
    if (value == options_)
        return;
    options_ = value;
    StructureChanged();
}

// Tells which frame follows without moving there; NextFrame steps to it and BuildList blends
// towards it. While a smooth switch is pending, each mode but aamExternal answers with the
// target's first frame, which makes the blend lead into the new animation.
int TGLActor::NextFrameIndex() const
{
    switch (animationMode_) {
    case aamNone:
    case aamPlayOnce:
        if (targetSmoothAnimation_ != nullptr)
            return targetSmoothAnimation_->StartFrame();
        // Stops at the end: on the last frame the answer is that same frame, which NextFrame takes
        // as standing still.
        return std::min(currentFrame_ + 1, endFrame_);
    case aamLoop:
    case aamBounceForward: {
        if (targetSmoothAnimation_ != nullptr)
            return targetSmoothAnimation_->StartFrame();
        int n = currentFrame_ + 1;
        if (n > endFrame_) {
            // Past the end it wraps to the start: on 10 to 19, frame 19 gives 19 + 10 - 19 = 10.
            // The limit below serves a current frame far outside the range: 40 gives 31, which is
            // cut to 19.
            n = currentFrame_ + startFrame_ - endFrame_;
            if (n > endFrame_)
                n = endFrame_;
        }
        return n;
    }
    case aamBounceBackward:
    case aamLoopBackward: {
        if (targetSmoothAnimation_ != nullptr)
            return targetSmoothAnimation_->StartFrame();
        int n = currentFrame_ - 1;
        if (n < startFrame_) {
            // The same wrap the other way: on 10 to 19, frame 10 gives 19 + 10 - 10 = 19.
            n = endFrame_ + currentFrame_ - startFrame_;
            if (n < startFrame_)
                n = startFrame_;
        }
        return n;
    }
    case aamExternal:
        return currentFrame_;
    }
    Assert(false, "Unknown animation mode");
    return currentFrame_;
}

void TGLActor::NextFrame(int nbSteps)
{
    // Whole cycles of a looping or bouncing range that no handler watches end where they began, in frame and mode:
    // they are skipped, so that a huge step (a stored frame delta, a long pause) costs at most two cycles. One
    // cycle is kept ahead of the remainder, which also takes a bounce standing on its turning frame into the cycle.
    if (!OnFrameChanged && !OnEndFrameReached && !OnStartFrameReached && targetSmoothAnimation_ == nullptr &&
        startFrame_ <= currentFrame_ && currentFrame_ <= endFrame_) {
        int64_t period = 0;
        switch (animationMode_) {
        case aamLoop:
        case aamLoopBackward:
            // Computed in 64 bits, so that neither the length nor its double in the test below can
            // overflow an int.
            period = int64_t{endFrame_} - startFrame_ + 1;
            break;
        case aamBounceForward:
        case aamBounceBackward:
            // A bounce passes its two turning frames once per cycle and the others twice: 0 to 3
            // takes 6 steps to return.
            period = 2 * (int64_t{endFrame_} - startFrame_);
            break;
        default:
            break;
        }
        // For a loop over 0 to 9 the period is 10, so 1003 steps become 10 + 3 = 13 and end on the
        // same frame. The result is below two periods and so below the old nbSteps, which makes
        // the cast fit.
        if (period > 0 && nbSteps > 2 * period)
            nbSteps = static_cast<int>(period + nbSteps % period);
    }
    for (int i = 0; i < nbSteps; ++i) {
        const int frame = currentFrame_;
        const TActorAnimationMode mode = animationMode_;
        const int next = NextFrameIndex();
        // An actor that stands still (idle, stopped after playing once, driven from outside) reached its end or
        // start on an earlier step of this call: the further steps reach nothing and tell nobody.
        if (i > 0 && next == frame && (mode == aamNone || mode == aamPlayOnce || mode == aamExternal))
            break;
        SetCurrentFrame(next);
        // Both tests are made before either handler runs, since a handler may move the actor. In a
        // range of one frame both events are raised.
        const bool endEvent = OnEndFrameReached && currentFrame_ == endFrame_;
        const bool startEvent = OnStartFrameReached && currentFrame_ == startFrame_;
        if (endEvent)
            OnEndFrameReached(this);
        if (startEvent)
            OnStartFrameReached(this);
        // A step that changed nothing and told nobody: every further step would be the same.
        if (!endEvent && !startEvent && currentFrame_ == frame && animationMode_ == mode)
            break;
    }
}

void TGLActor::PrevFrame(int nbSteps)
{
    int v = currentFrame_ - nbSteps;
    if (v < startFrame_) {
        v = v + endFrame_ - startFrame_;
        if (v < startFrame_)
            v = startFrame_;
    }
    SetCurrentFrame(v);
}

void TGLActor::DoProgress(const TProgressTimes& progressTime)
{
    inherited::DoProgress(progressTime);
    // Nothing to advance: idle, no positive interval to divide by, or a range or model of a single
    // frame.
    if (animationMode_ == aamNone || interval_ <= 0 || startFrame_ == endFrame_ || FrameCount() <= 1)
        return;
    // The delta counts in frames. With an interval of 100, a delta of 0.3 and 0.25 seconds gone
    // by, it is 0.3 + 250 / 100 = 2.8: two steps, with 0.8 left over.
    const double delta =
        static_cast<double>(currentFrameDelta_) + progressTime.deltaTime * 1000.0 / static_cast<double>(interval_);
    currentFrameDelta_ = static_cast<float>(delta);
    if (delta > 1) {
        if (targetSmoothAnimation_ != nullptr) {
            // The smooth blend has run its full frame, so the switch is now made for real. The
            // target is cleared only afterwards, so SetCurrentFrame still sees it pending and does
            // not end a play-once mode on the way.
            SwitchToAnimation(targetSmoothAnimation_, false);
            targetSmoothAnimation_ = nullptr;
        }
        // Reads the field again, not delta: the switch above zeroes it when it moves to another
        // frame, and then no further steps are taken.
        const double whole = std::trunc(static_cast<double>(currentFrameDelta_));
        const float f = static_cast<float>(static_cast<double>(currentFrameDelta_) - whole);
        NextFrame(TruncFrames(whole));
        // The steps went through SetCurrentFrame, which zeroes the delta, so the leftover fraction
        // is put back here. Without it the animation would lose time at each advance.
        currentFrameDelta_ = f;
        StructureChanged();
    } else if (frameInterpolation_ != afpNone) {
        StructureChanged();
    }
}

void TGLActor::BuildList(TRenderContextInfo& rci)
{
    // Can be negative: PrepareMesh leaves endFrame_ at -1 for a model without frames, and an idle
    // actor then gets -1. The tests on next below keep such an index away from the posing calls.
    const int next = NextFrameIndex();
    const bool linear = frameInterpolation_ == afpLinear;
    if (reference_ == aarSkeleton && Skeleton()->Frames()->Count() > 0) {
        if (controlers_ != nullptr && animationMode_ != aamExternal) {
            std::vector<TBlendedLerpInfo> lerpInfos;
            lerpInfos.reserve(controlers_->size() + 1);
            // The actor's own pose goes in first with a weight of 1; the controllers follow in the
            // order they were attached. Without linear interpolation both indices are the current
            // frame.
            TBlendedLerpInfo first;
            first.frameIndex1 = currentFrame_;
            first.frameIndex2 = next < 0 || !linear ? currentFrame_ : next;
            first.lerpFactor = next < 0 || !linear ? 0 : currentFrameDelta_;
            first.weight = 1;
            lerpInfos.push_back(first);
            for (TGLBaseAnimationControler* c : *controlers_) {
                TBlendedLerpInfo info;
                if (c->ApplyToLerpInfo(info))
                    lerpInfos.push_back(info);
            }
            Skeleton()->BlendedLerps(lerpInfos);
        } else if (next >= 0 && animationMode_ != aamExternal) {
            if (linear)
                Skeleton()->Lerp(currentFrame_, next, currentFrameDelta_);
            else
                Skeleton()->MorphTo(currentFrame_);
        }
        // Runs for aamExternal too: the bones are then left as set from outside, but the mesh
        // still has to follow them.
        Skeleton()->MorphMesh(options_.Contains(aoSkeletonNormalizeNormals));
    } else if (reference_ == aarMorph && next >= 0) {
        if (linear)
            MeshObjects()->Lerp(currentFrame_, next, currentFrameDelta_);
        else
            MeshObjects()->MorphTo(currentFrame_);
    }
    // The mesh is drawn after the posing above, so it shows the pose of this frame.
    inherited::BuildList(rci);
    if (OverlaySkeleton()) {
        // With the depth test off the bones show through the mesh. The saved enable state is
        // restored afterwards, so later drawing is not affected.
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_DEPTH_TEST);
        Skeleton()->RootBones()->BuildList(rci);
        glPopAttrib();
    }
}

// Left empty, as the pose is chosen and applied in BuildList itself.
void TGLActor::PrepareBuildList(TRenderContextInfo&) {}

void TGLActor::LoadFromStream(const std::string& filename, TStream* aStream)
{
    // Animations belong to the model they were made for, so loading a named model drops them. A
    // load without a file name keeps them.
    if (!filename.empty())
        animations_->Clear();
    inherited::LoadFromStream(filename, aStream);
}

void TGLActor::PrepareMesh()
{
    // A new model starts with its full range: 30 frames give 0 to 29. The fields are set directly,
    // because the setters would compare with the old model's range.
    startFrame_ = 0;
    endFrame_ = FrameCount() - 1;
    currentFrame_ = 0;
    if (OnFrameChanged)
        OnFrameChanged(this);
    inherited::PrepareMesh();
    // A model loaded after the actor was read (a library assigned later); one loaded while reading waits for
    // Loaded, after everything else read has been applied.
    if (!ComponentState().Contains(csLoading))
        ApplyStoredFrames();
}

void TGLActor::SwitchToAnimation(TActorAnimation* anAnimation, bool smooth)
{
    if (anAnimation == nullptr)
        return;
    // A smooth switch only notes the target and starts the blend from zero. Range and reference
    // stay as they are until DoProgress has counted one full frame and makes the switch.
    if (smooth) {
        targetSmoothAnimation_ = anAnimation;
        currentFrameDelta_ = 0;
        return;
    }
    // The reference comes first, because the frame setters check against its FrameCount. The start
    // comes before the end and the current frame last, so the animation begins on its first frame.
    reference_ = anAnimation->Reference();
    SetStartFrame(anAnimation->StartFrame());
    SetEndFrame(anAnimation->EndFrame());
    SetCurrentFrame(startFrame_);
}

void TGLActor::SwitchToAnimation(const std::string& animationName, bool smooth)
{
    SwitchToAnimation(animations_->FindName(animationName), smooth);
}

void TGLActor::SwitchToAnimation(int animationIndex, bool smooth)
{
    // An index out of range is ignored, just as the overload by name ignores an unknown name.
    if (animationIndex >= 0 && animationIndex < animations_->Count())
        SwitchToAnimation(animations_->Items(animationIndex), smooth);
}

std::string TGLActor::CurrentAnimation() const
{
    TActorAnimation* anim = animations_->FindFrame(currentFrame_, reference_);
    return anim != nullptr ? anim->Name() : std::string();
}

// Copies the playing state by writing the fields, so OnFrameChanged is not called. A frame this
// model does not have is skipped and the own value kept.
void TGLActor::Synchronize(TGLActor* referenceActor)
{
    if (referenceActor == nullptr)
        return;
    const int count = FrameCount();
    if (referenceActor->startFrame_ < count)
        startFrame_ = referenceActor->startFrame_;
    if (referenceActor->endFrame_ < count)
        endFrame_ = referenceActor->endFrame_;
    if (referenceActor->currentFrame_ < count)
        currentFrame_ = referenceActor->currentFrame_;
    reference_ = referenceActor->reference_;
    currentFrameDelta_ = referenceActor->currentFrameDelta_;
    animationMode_ = referenceActor->animationMode_;
    frameInterpolation_ = referenceActor->frameInterpolation_;
    // The other actor's target belongs to its own collection, so the animation of the same name
    // here is used; null if there is none.
    targetSmoothAnimation_ = referenceActor->targetSmoothAnimation_ != nullptr
                                 ? animations_->FindName(referenceActor->targetSmoothAnimation_->Name())
                                 : nullptr;
    if (Skeleton()->Frames()->Count() > 0 && referenceActor->Skeleton()->Frames()->Count() > 0)
        Skeleton()->Synchronize(referenceActor->Skeleton());
}

void TGLActor::AttachControler(TGLBaseAnimationControler* aControler)
{
    if (controlers_ == nullptr)
        controlers_ = std::make_unique<std::vector<TGLBaseAnimationControler*>>();
    controlers_->push_back(aControler);
    // Asks to be told when the controller is destroyed; Notification then takes it off the list.
    // DetachControler withdraws the request.
    aControler->FreeNotification(this);
}

void TGLActor::DetachControler(TGLBaseAnimationControler* aControler)
{
    Assert(controlers_ != nullptr, "The actor has no controllers");
    auto it = std::find(controlers_->begin(), controlers_->end(), aControler);
    if (it != controlers_->end())
        controlers_->erase(it);
    aControler->RemoveFreeNotification(this);
    if (controlers_->empty())
        controlers_.reset();
}

} // namespace vx
