/*
 * Turns raw input for moving, turning, orbiting and changing distance into motion with inertia,
 * which builds up and glides out over time. The navigator cuts the elapsed time into steps of
 * maxExpectedDeltaTime_, blends the input with the speed kept from the step before, and hands the
 * sum over as one move. That speed stays in the parameter groups between calls, so a glide goes on
 * only while the same method is called each frame, even with zero input. The user interface class
 * turns the cursor's offset from an anchor point into turns of its navigator. Targets and
 * navigators held by pointer are linked through free notifications, and Notification clears them
 * on removal.
 */
#include "engine/effects/GLSmoothNavigator.h"

#include "engine/base/VectorGeometry.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/scene/GLStage.h"
#include "rtl/System.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

// Parameters are stored once they move away from their construction value.
bool Differs(float value, float initial, float tolerance = 0.001f)
{
    // The difference must exceed the tolerance: with 0.001, a TurnSpeed of 50.0005 counts as
    // unchanged and is not stored. NaN compares false here, so it is not stored either.
    return std::fabs(value - initial) > tolerance;
}

// Scaling divides by this value or its square, so zero, negative, NaN and infinite values are
// refused before a parameter is touched.
void CheckScale(float value)
{
    Assert(value > 0 && std::isfinite(value));
}

// The limit must be 0 or more, since std::clamp needs a lower bound that is not above the upper
// one. A limit of 0.5 turns 0.8 into 0.5 and -0.8 into -0.5.
float Clamp(float value, float limit)
{
    return std::clamp(value, -limit, limit);
}

// Whether one more step of dt is taken from the time left t: while more than dt is left and taking dt off makes t
// smaller. A time so long that a step no longer shows in it (about nine hours with the default step), or an
// infinite one, would never be used up: it takes no step at all.
bool StepFits(float t, float dt)
{
    // With dt 0.001, a time of 0.0035 gives three steps; the remaining 0.0005 is dropped, not
    // carried over to the next call. A time of dt or less gives no step.
    return t > dt && t - dt < t;
}

} // namespace

// ---- TGLNavigatorInertiaParameters ----

void TGLNavigatorInertiaParameters::Publish(TPublisher& p)
{
    using P = TGLNavigatorInertiaParameters;
    p.Property("TurnInertia", &P::TurnInertia, &P::SetTurnInertia).Stored(&P::StoreTurnInertia);
    p.Property("TurnSpeed", &P::TurnSpeed, &P::SetTurnSpeed).Stored(&P::StoreTurnSpeed);
    p.Property("TurnMaxAngle", &P::TurnMaxAngle, &P::SetTurnMaxAngle).Stored(&P::StoreTurnMaxAngle);
    p.Property("MovementAcceleration", &P::MovementAcceleration, &P::SetMovementAcceleration)
        .Stored(&P::StoreMovementAcceleration);
    p.Property("MovementInertia", &P::MovementInertia, &P::SetMovementInertia).Stored(&P::StoreMovementInertia);
    p.Property("MovementSpeed", &P::MovementSpeed, &P::SetMovementSpeed).Stored(&P::StoreMovementSpeed);
}

// The figures in the Store methods repeat the construction values and must change together with
// them, or a value left out of storage would come back as a different one.
bool TGLNavigatorInertiaParameters::StoreTurnInertia() const
{
    return Differs(turnInertia_, 150);
}
bool TGLNavigatorInertiaParameters::StoreTurnSpeed() const
{
    return Differs(turnSpeed_, 50);
}
bool TGLNavigatorInertiaParameters::StoreTurnMaxAngle() const
{
    return Differs(turnMaxAngle_, 0.5f);
}
bool TGLNavigatorInertiaParameters::StoreMovementAcceleration() const
{
    return Differs(movementAcceleration_, 7);
}
bool TGLNavigatorInertiaParameters::StoreMovementInertia() const
{
    return Differs(movementInertia_, 200);
}
bool TGLNavigatorInertiaParameters::StoreMovementSpeed() const
{
    return Differs(movementSpeed_, 200);
}

// Copies the settings but not the kept speeds, so a motion under way in this object goes on from
// its own state. Null or a Source of another type goes to the base class.
void TGLNavigatorInertiaParameters::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TGLNavigatorInertiaParameters*>(Source);
    if (source == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    turnInertia_ = source->turnInertia_;
    turnSpeed_ = source->turnSpeed_;
    turnMaxAngle_ = source->turnMaxAngle_;
    movementAcceleration_ = source->movementAcceleration_;
    movementInertia_ = source->movementInertia_;
    movementSpeed_ = source->movementSpeed_;
}

// A Value of 2 takes TurnInertia from 150 to 37.5, TurnMaxAngle from 0.5 to 0.25 and TurnSpeed
// from 50 to 100. The angle limit holds per step, so with the navigator's step halved too, the
// fastest turn stays at 500 per second. MovementSpeed is left alone because MovementTotal already
// multiplies it by the step.
void TGLNavigatorInertiaParameters::ScaleParameters(float Value)
{
    CheckScale(Value);
    movementInertia_ /= Value * Value;
    turnInertia_ /= Value * Value;
    turnMaxAngle_ /= Value;
    turnSpeed_ *= Value;
}

// ---- TGLNavigatorGeneralParameters ----

void TGLNavigatorGeneralParameters::Publish(TPublisher& p)
{
    using P = TGLNavigatorGeneralParameters;
    p.Property("AutoScaleMin", &P::AutoScaleMin, &P::SetAutoScaleMin).Stored(&P::StoreAutoScaleMin);
    p.Property("AutoScaleMax", &P::AutoScaleMax, &P::SetAutoScaleMax).Stored(&P::StoreAutoScaleMax);
    p.Property("AutoScaleMult", &P::AutoScaleMult, &P::SetAutoScaleMult).Stored(&P::StoreAutoScaleMult);
}

bool TGLNavigatorGeneralParameters::StoreAutoScaleMin() const
{
    return Differs(autoScaleMin_, 0.1f);
}
bool TGLNavigatorGeneralParameters::StoreAutoScaleMax() const
{
    return Differs(autoScaleMax_, 0.75f);
}
bool TGLNavigatorGeneralParameters::StoreAutoScaleMult() const
{
    return Differs(autoScaleMult_, 2);
}

void TGLNavigatorGeneralParameters::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TGLNavigatorGeneralParameters*>(Source);
    if (source == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    autoScaleMin_ = source->autoScaleMin_;
    autoScaleMax_ = source->autoScaleMax_;
    autoScaleMult_ = source->autoScaleMult_;
}

// ---- TGLNavigatorMoveAroundParameters ----

TGLNavigatorMoveAroundParameters::~TGLNavigatorMoveAroundParameters()
{
    // Goes through the setter, which also withdraws the free notification held with the target.
    SetTargetObject(nullptr);
}

void TGLNavigatorMoveAroundParameters::Publish(TPublisher& p)
{
    using P = TGLNavigatorMoveAroundParameters;
    p.Property("PitchSpeed", &P::PitchSpeed, &P::SetPitchSpeed).Stored(&P::StorePitchSpeed);
    p.Property("TurnSpeed", &P::TurnSpeed, &P::SetTurnSpeed).Stored(&P::StoreTurnSpeed);
    p.Property("Inertia", &P::Inertia, &P::SetInertia).Stored(&P::StoreInertia);
    p.Property("MaxAngle", &P::MaxAngle, &P::SetMaxAngle).Stored(&P::StoreMaxAngle);
    p.Property("TargetObject", &P::TargetObject, &P::SetTargetObject);
}

bool TGLNavigatorMoveAroundParameters::StorePitchSpeed() const
{
    return Differs(pitchSpeed_, 500);
}
bool TGLNavigatorMoveAroundParameters::StoreTurnSpeed() const
{
    return Differs(turnSpeed_, 500);
}
bool TGLNavigatorMoveAroundParameters::StoreInertia() const
{
    return Differs(inertia_, 65);
}
bool TGLNavigatorMoveAroundParameters::StoreMaxAngle() const
{
    return Differs(maxAngle_, 1.5f);
}

// Null when the owner is not a smooth navigator; SetTargetObject then keeps the bare pointer and
// registers no notification.
TGLSmoothNavigator* TGLNavigatorMoveAroundParameters::Navigator() const
{
    return dynamic_cast<TGLSmoothNavigator*>(owner_);
}

// Moves the free notification from the old target to the new one, so that the navigator's
// Notification can clear the pointer when the target is removed.
void TGLNavigatorMoveAroundParameters::SetTargetObject(TGLBaseSceneObject* value)
{
    if (value == targetObject_)
        return;
    TGLSmoothNavigator* navigator = Navigator();
    // The link is shared with the navigator's moving object when both are the same object.
    if (navigator != nullptr && targetObject_ != nullptr && targetObject_ != navigator->MovingObject())
        targetObject_->RemoveFreeNotification(navigator);
    targetObject_ = value;
    if (navigator != nullptr && targetObject_ != nullptr)
        targetObject_->FreeNotification(navigator);
}

void TGLNavigatorMoveAroundParameters::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TGLNavigatorMoveAroundParameters*>(Source);
    if (source == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    pitchSpeed_ = source->pitchSpeed_;
    turnSpeed_ = source->turnSpeed_;
    inertia_ = source->inertia_;
    maxAngle_ = source->maxAngle_;
    // The setter is used instead of a plain copy, so that this object's own navigator is
    // registered with the new target.
    SetTargetObject(source->targetObject_);
}

// A Value of 2 takes MaxAngle from 1.5 to 0.75, both speeds from 500 to 1000 and Inertia from 65
// to 16.25.
void TGLNavigatorMoveAroundParameters::ScaleParameters(float Value)
{
    CheckScale(Value);
    maxAngle_ /= Value;
    pitchSpeed_ *= Value;
    turnSpeed_ *= Value;
    inertia_ /= Value * Value;
}

// ---- TGLNavigatorAdjustDistanceParameters ----

void TGLNavigatorAdjustDistanceParameters::Publish(TPublisher& p)
{
    using P = TGLNavigatorAdjustDistanceParameters;
    p.Property("Inertia", &P::Inertia, &P::SetInertia).Stored(&P::StoreInertia);
    p.Property("Speed", &P::Speed, &P::SetSpeed).Stored(&P::StoreSpeed);
    p.Property("ImpulseSpeed", &P::ImpulseSpeed, &P::SetImpulseSpeed).Stored(&P::StoreImpulseSpeed);
}

bool TGLNavigatorAdjustDistanceParameters::StoreInertia() const
{
    return Differs(inertia_, 100);
}
bool TGLNavigatorAdjustDistanceParameters::StoreSpeed() const
{
    // The finer tolerance is needed because the value itself is small: with 0.001, a change from
    // 0.005 to 0.0055 would be lost.
    return Differs(speed_, 0.005f, 0.0001f);
}
bool TGLNavigatorAdjustDistanceParameters::StoreImpulseSpeed() const
{
    return Differs(impulseSpeed_, 0.02f);
}

void TGLNavigatorAdjustDistanceParameters::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TGLNavigatorAdjustDistanceParameters*>(Source);
    if (source == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    inertia_ = source->inertia_;
    speed_ = source->speed_;
    impulseSpeed_ = source->impulseSpeed_;
}

// Speed is not scaled: AdjustDistanceToPoint divides each step's ratio by the step length, which
// cancels the step out of the input's share.
void TGLNavigatorAdjustDistanceParameters::ScaleParameters(float Value)
{
    CheckScale(Value);
    inertia_ /= Value * Value;
    impulseSpeed_ /= Value;
}

// Pushes the kept ratio directly, so the impulse shows in the next AdjustDistanceToPoint calls,
// even with a DistanceRatio of 0. With the defaults, an Impulse of 100 adds 100 * 0.005 / 100 *
// 0.02 = 0.0001. Inertia must not be 0 here.
void TGLNavigatorAdjustDistanceParameters::AddImpulse(float Impulse)
{
    oldDistanceRatio_ += Impulse * speed_ / inertia_ * impulseSpeed_;
}

// ---- TGLSmoothNavigator ----

TGLSmoothNavigator::TGLSmoothNavigator(TComponent* AOwner)
    : TGLNavigator(AOwner), inertiaParams_(std::make_unique<TGLNavigatorInertiaParameters>(this)),
      generalParams_(std::make_unique<TGLNavigatorGeneralParameters>(this)),
      moveAroundParams_(std::make_unique<TGLNavigatorMoveAroundParameters>(this)),
      adjustDistanceParams_(std::make_unique<TGLNavigatorAdjustDistanceParameters>(this))
{}

TGLSmoothNavigator::~TGLSmoothNavigator()
{
    // Done while the navigator is still whole; when moveAroundParams_ is destroyed afterwards, it
    // finds no target and its setter returns at once.
    moveAroundParams_->SetTargetObject(nullptr);
}

void TGLSmoothNavigator::Publish(TPublisher& p)
{
    using N = TGLSmoothNavigator;
    p.Property("MaxExpectedDeltaTime", &N::MaxExpectedDeltaTime, &N::SetMaxExpectedDeltaTime)
        .Stored(&N::StoreMaxExpectedDeltaTime);
    p.Property("InertiaParams", &N::InertiaParams, &N::SetInertiaParams);
    p.Property("GeneralParams", &N::GeneralParams, &N::SetGeneralParams);
    p.Property("MoveAroundParams", &N::MoveAroundParams, &N::SetMoveAroundParams);
    p.Property("AdjustDistanceParams", &N::AdjustDistanceParams, &N::SetAdjustDistanceParams);
}

bool TGLSmoothNavigator::StoreMaxExpectedDeltaTime() const
{
    // The default is as small as the usual tolerance, so a finer one is needed to notice a step
    // halved to 0.0005.
    return Differs(maxExpectedDeltaTime_, 0.001f, 0.0001f);
}

// Every smoothed move asks this first. Once it has passed, MovingObject() can be used without
// another null check.
bool TGLSmoothNavigator::CanStep() const
{
    // A step of 0 or less (or NaN, or infinity) would never use the time up.
    return MovingObject() != nullptr && maxExpectedDeltaTime_ > 0 && std::isfinite(maxExpectedDeltaTime_);
}

// With the defaults, an Angle of 10 gives w = 500, and the first step from rest turns by 0.001 *
// 500 / 151, about 0.0033. An Angle of 0 lets the kept turn run out.
void TGLSmoothNavigator::TurnHorizontal(float Angle, float DeltaTime)
{
    if (!CanStep())
        return;
    TGLNavigatorInertiaParameters& p = *inertiaParams_;
    const float dt = maxExpectedDeltaTime_;
    float w = Angle * p.turnSpeed_;
    float total = 0;
    for (float t = DeltaTime; StepFits(t, dt); t -= dt) {
        // After the first step w equals the kept angle, so the input enters once per call and
        // later steps shrink it by (dt + inertia) / (inertia + 1), about 0.993 with the defaults.
        // The clamp limits the angle of one step, not the total.
        w = Clamp((dt * w + p.oldTurnHorizontalAngle_ * p.turnInertia_) / (p.turnInertia_ + 1), p.turnMaxAngle_);
        p.oldTurnHorizontalAngle_ = w;
        total += w;
    }
    // A tiny sum is not passed on, but the kept angle has already been updated, so the inertia
    // carries on regardless.
    if (std::fabs(total) > 0.001f)
        TGLNavigator::TurnHorizontal(total);
}

// Works like TurnHorizontal with a kept angle of its own, so the two axes glide independently
// while sharing speed, inertia and limit.
void TGLSmoothNavigator::TurnVertical(float Angle, float DeltaTime)
{
    if (!CanStep())
        return;
    TGLNavigatorInertiaParameters& p = *inertiaParams_;
    const float dt = maxExpectedDeltaTime_;
    float w = Angle * p.turnSpeed_;
    float total = 0;
    for (float t = DeltaTime; StepFits(t, dt); t -= dt) {
        w = Clamp((dt * w + p.oldTurnVerticalAngle_ * p.turnInertia_) / (p.turnInertia_ + 1), p.turnMaxAngle_);
        p.oldTurnVerticalAngle_ = w;
        total += w;
    }
    if (std::fabs(total) > 0.001f)
        TGLNavigator::TurnVertical(total);
}

// Returns the distance for the whole DeltaTime and leaves the speed of the final step in last. The
// method is const, yet it changes the caller's kept speed through that reference.
float TGLSmoothNavigator::MovementTotal(bool Plus, bool Minus, float DeltaTime, bool Accelerate, float& last) const
{
    const TGLNavigatorInertiaParameters& p = *inertiaParams_;
    const float dt = maxExpectedDeltaTime_;
    // Plus wins when both are set. With neither, the wanted speed is 0 and the motion glides to a
    // halt.
    float w = Plus ? p.movementSpeed_ : Minus ? -p.movementSpeed_ : 0;
    if (Accelerate)
        w *= p.movementAcceleration_;
    float total = 0;
    for (float t = DeltaTime; StepFits(t, dt); t -= dt) {
        // Here w stays the wanted speed through all steps, so last approaches dt * w. With the
        // defaults that is 0.001 * 200 = 0.2 per step, or 200 units per second, and 1.4 per step
        // when accelerating.
        last = (dt * w + last * p.movementInertia_) / (p.movementInertia_ + 1);
        total += last;
    }
    return total;
}

// Shares its kept speed with MoveForward, so switching between the two keeps the momentum, while
// calling both in one frame advances that speed twice.
void TGLSmoothNavigator::FlyForward(bool Plus, bool Minus, float DeltaTime, bool Accelerate)
{
    if (!CanStep())
        return;
    const float total = MovementTotal(Plus, Minus, DeltaTime, Accelerate, inertiaParams_->oldMoveForward_);
    if (std::fabs(total) > 0.001f)
        TGLNavigator::FlyForward(total);
}

void TGLSmoothNavigator::MoveForward(bool Plus, bool Minus, float DeltaTime, bool Accelerate)
{
    if (!CanStep())
        return;
    const float total = MovementTotal(Plus, Minus, DeltaTime, Accelerate, inertiaParams_->oldMoveForward_);
    if (std::fabs(total) > 0.001f)
        TGLNavigator::MoveForward(total);
}

void TGLSmoothNavigator::StrafeHorizontal(bool Plus, bool Minus, float DeltaTime, bool Accelerate)
{
    if (!CanStep())
        return;
    const float total = MovementTotal(Plus, Minus, DeltaTime, Accelerate, inertiaParams_->oldStrafeHorizontal_);
    if (std::fabs(total) > 0.001f)
        TGLNavigator::StrafeHorizontal(total);
}

void TGLSmoothNavigator::StrafeVertical(bool Plus, bool Minus, float DeltaTime, bool Accelerate)
{
    if (!CanStep())
        return;
    const float total = MovementTotal(Plus, Minus, DeltaTime, Accelerate, inertiaParams_->oldStrafeVertical_);
    if (std::fabs(total) > 0.001f)
        TGLNavigator::StrafeVertical(total);
}

// The target is the one set in MoveAroundParams or picked up from a camera in SetObject.
void TGLSmoothNavigator::MoveAroundTarget(float PitchDelta, float TurnDelta, float DeltaTime)
{
    MoveObjectAround(moveAroundParams_->targetObject_, PitchDelta, TurnDelta, DeltaTime);
}

// Pitch and turn are smoothed in one loop, with the same inertia and limit but separate kept
// angles. As in TurnHorizontal, the input enters in the first step and fades in the later ones.
void TGLSmoothNavigator::MoveObjectAround(TGLBaseSceneObject* AObject, float PitchDelta, float TurnDelta,
                                          float DeltaTime)
{
    if (!CanStep())
        return;
    TGLNavigatorMoveAroundParameters& p = *moveAroundParams_;
    const float dt = maxExpectedDeltaTime_;
    float pitch = PitchDelta * p.pitchSpeed_;
    float turn = TurnDelta * p.turnSpeed_;
    float pitchSum = 0, turnSum = 0;
    for (float t = DeltaTime; StepFits(t, dt); t -= dt) {
        pitch = Clamp((dt * pitch + p.oldPitchInertiaAngle_ * p.inertia_) / (p.inertia_ + 1), p.maxAngle_);
        p.oldPitchInertiaAngle_ = pitch;
        turn = Clamp((turn * dt + p.oldTurnInertiaAngle_ * p.inertia_) / (p.inertia_ + 1), p.maxAngle_);
        p.oldTurnInertiaAngle_ = turn;
        pitchSum += pitch;
        turnSum += turn;
    }
    // One move carries both angles, so it is made as soon as either of them is large enough.
    if (std::fabs(pitchSum) > 0.001f || std::fabs(turnSum) > 0.001f)
        MovingObject()->MoveObjectAround(AObject, pitchSum, turnSum);
}

// Moves the object along the line through APoint by scaling its distance. A positive total brings
// it closer, a negative one takes it away.
void TGLSmoothNavigator::AdjustDistanceToPoint(const TVector& APoint, float DistanceRatio, float DeltaTime)
{
    if (!CanStep())
        return;
    TGLNavigatorAdjustDistanceParameters& p = *adjustDistanceParams_;
    const float dt = maxExpectedDeltaTime_;
    float ratio = DistanceRatio * p.speed_;
    float total = 0;
    for (float t = DeltaTime; StepFits(t, dt); t -= dt) {
        ratio = (dt * ratio + p.oldDistanceRatio_ * p.inertia_) / (p.inertia_ + 1);
        p.oldDistanceRatio_ = ratio;
        // Dividing by dt turns the small per-step ratio into a rate; with a step of 0.001, a ratio
        // of 0.0001 adds 0.1 to the total.
        total += ratio / dt;
    }
    if (std::fabs(total) <= 0.0001f)
        return;
    // A total of 1 gives 0.5, half the distance, and -1 gives 2, double the distance, so opposite
    // totals cancel out. The factor stays above 0, so the object never passes through the point.
    const float factor = total > 0 ? 1 / (1 + total) : 1 - total;
    TGLBaseSceneObject* object = MovingObject();
    const TVector position = object->AbsolutePosition();
    // Adds (factor - 1) times the offset from the point: at distance 10 with factor 0.5 this is 10
    // - 5 = 5.
    TVector moved = VectorCombine(position, VectorSubtract(position, APoint), 1, factor - 1);
    // Marks the result as a position whatever w APoint carried, so that the conversion below
    // applies the parent's translation.
    moved[3] = 1;
    // Position is relative to the parent, while the sum above is in absolute coordinates.
    if (object->Parent() != nullptr)
        moved = object->Parent()->AbsoluteToLocal(moved);
    object->Position()->SetAsVector(moved);
}

void TGLSmoothNavigator::AdjustDistanceToTarget(float DistanceRatio, float DeltaTime)
{
    TGLBaseSceneObject* target = moveAroundParams_->targetObject_;
    // A target is required even when no step would be taken, because the check comes before
    // CanStep.
    Assert(target != nullptr);
    AdjustDistanceToPoint(target->AbsolutePosition(), DistanceRatio, DeltaTime);
}

// Makes the step finer for a Value above 1 and coarser below 1, with the parameter groups scaled
// to suit. The groups count per step, so changing the step alone would alter the feel of the
// motion. The general parameters stay, since they are compared with the frame rate times the step.
void TGLSmoothNavigator::ScaleParameters(float Value)
{
    // Checked here as well, so that a refused value leaves the step unchanged too.
    CheckScale(Value);
    maxExpectedDeltaTime_ /= Value;
    inertiaParams_->ScaleParameters(Value);
    moveAroundParams_->ScaleParameters(Value);
    adjustDistanceParams_->ScaleParameters(Value);
}

void TGLSmoothNavigator::AutoScaleParameters(float FPS)
{
    const TGLNavigatorGeneralParameters& g = *generalParams_;
    // AutoScaleMin times AutoScaleMult must stay below AutoScaleMax, here 0.2 against 0.75, or
    // scaling up could be undone by the next call at the same frame rate.
    if (FPS > g.AutoScaleMax() / maxExpectedDeltaTime_)
        ScaleParameters(g.AutoScaleMult());
    else if (FPS < g.AutoScaleMin() / maxExpectedDeltaTime_)
        ScaleParameters(1 / g.AutoScaleMult());
}

// Only refines the step for high frame rates; a drop in frame rate never makes it coarser again.
void TGLSmoothNavigator::AutoScaleParametersUp(float FPS)
{
    const TGLNavigatorGeneralParameters& g = *generalParams_;
    if (FPS > g.AutoScaleMax() / maxExpectedDeltaTime_)
        ScaleParameters(g.AutoScaleMult());
}

// Also looks for a target to orbit, but one that is already set is kept.
void TGLSmoothNavigator::SetObject(TGLBaseSceneObject* Value)
{
    TGLNavigator::SetObject(Value);
    if (TGLBaseSceneObject* target = moveAroundParams_->targetObject_) {
        // Dropping the old moving object may have dropped the target's link too, when both were the same.
        target->FreeNotification(this);
        return;
    }
    if (Value == nullptr)
        return;
    // A camera lends its own target. Otherwise the first camera among the direct children does,
    // and the search stops there even if that camera has no target.
    if (auto* camera = dynamic_cast<TGLCamera*>(Value)) {
        moveAroundParams_->SetTargetObject(camera->TargetObject());
        return;
    }
    for (int i = 0; i < Value->Count(); ++i)
        if (auto* camera = dynamic_cast<TGLCamera*>(Value->Children(i))) {
            moveAroundParams_->SetTargetObject(camera->TargetObject());
            return;
        }
}

void TGLSmoothNavigator::Notification(TComponent* AComponent, TOperation Operation)
{
    TGLNavigator::Notification(AComponent, Operation);
    // The pointer is cleared directly, not through the setter, because the object is going away
    // and its notification need not be withdrawn.
    if (Operation == opRemove && AComponent == moveAroundParams_->targetObject_)
        moveAroundParams_->targetObject_ = nullptr;
}

// ---- TGLSmoothUserInterface ----

TGLSmoothUserInterface::TGLSmoothUserInterface(TComponent* AOwner)
    : TComponent(AOwner), originalMousePos_(std::make_unique<TGLCoordinates2>(
                              this, VectorMake(float(ScreenWidth() / 2), float(ScreenHeight() / 2), 0, 0), csPoint2D))
{}

TGLSmoothUserInterface::~TGLSmoothUserInterface()
{
    // When both fields hold the same navigator, the first call keeps the notification because the
    // other field still needs it, and the second call withdraws it.
    SetSmoothNavigator(nullptr);
    SetSmoothVertNavigator(nullptr);
}

void TGLSmoothUserInterface::Publish(TPublisher& p)
{
    using U = TGLSmoothUserInterface;
    p.Property("AutoUpdateMouse", &U::AutoUpdateMouse, &U::SetAutoUpdateMouse).Default(1);
    p.Property("MouseLookActive", &U::MouseLookActive, &U::SetMouseLookActive).Default(0);
    p.Property("SmoothVertNavigator", &U::SmoothVertNavigator, &U::SetSmoothVertNavigator);
    p.Property("SmoothNavigator", &U::SmoothNavigator, &U::SetSmoothNavigator);
    p.Property("InvertMouse", &U::InvertMouse, &U::SetInvertMouse).Default(0);
    p.Property("OriginalMousePos", &U::OriginalMousePos, &U::SetOriginalMousePos);
}

// With AutoUpdateMouse on, switching on makes the current cursor position the anchor and hides the
// cursor, and switching off shows it again. With it off, only the flag changes and the caller
// looks after the cursor.
void TGLSmoothUserInterface::SetMouseLookActive(bool value)
{
    // Keeps a repeated call from moving the anchor or hiding the cursor a second time.
    if (value == mouseLookActive_)
        return;
    mouseLookActive_ = value;
    if (!autoUpdateMouse_)
        return;
    if (value) {
        TGLPoint cursor;
        GetMouseCursorPos(cursor);
        originalMousePos_->SetPoint2D(float(cursor.X), float(cursor.Y));
        ShowMouseCursor(false);
    } else {
        ShowMouseCursor(true);
    }
}

void TGLSmoothUserInterface::MouseLookActiveToggle()
{
    SetMouseLookActive(!mouseLookActive_);
}

bool TGLSmoothUserInterface::MouseLook(float DeltaTime)
{
    Assert(autoUpdateMouse_, "AutoUpdateMouse must be True to use this function");
    if (!mouseLookActive_)
        return false;
    TGLPoint cursor;
    GetMouseCursorPos(cursor);
    const bool moved = MouseLook(cursor.X, cursor.Y, DeltaTime);
    // Puts the cursor back on the anchor, so that the next call measures only new movement.
    // Without it the same offset would be applied again every frame.
    SetMouseCursorPos(int32_t(Round(originalMousePos_->X())), int32_t(Round(originalMousePos_->Y())));
    return moved;
}

bool TGLSmoothUserInterface::MouseLook(const TGLPoint& NewXY, float DeltaTime)
{
    return MouseLook(NewXY.X, NewXY.Y, DeltaTime);
}

// Measures from the anchor but does not move it. A caller that supplies positions itself must
// reset the pointer or OriginalMousePos between calls.
bool TGLSmoothUserInterface::MouseLook(int32_t NewX, int32_t NewY, float DeltaTime)
{
    if (!mouseLookActive_)
        return false;
    const float dx = float(NewX) - originalMousePos_->X();
    // Screen Y grows downwards, so the difference is reversed to make an upward move positive:
    // anchor 300 and new Y 290 give 10, or -10 when inverted.
    float dy = originalMousePos_->Y() - float(NewY);
    if (invertMouse_)
        dy = -dy;
    if (smoothNavigator_ != nullptr) {
        // Called for an offset of 0 as well, which lets an earlier turn glide out.
        smoothNavigator_->TurnHorizontal(dx, DeltaTime);
        smoothNavigator_->TurnVertical(dy, DeltaTime);
    }
    // Reports mouse movement, not turning: it can be false while the view still glides, and true
    // with no navigator set.
    return dx != 0 || dy != 0;
}

void TGLSmoothUserInterface::TurnHorizontal(float Angle, float DeltaTime)
{
    if (smoothNavigator_ != nullptr)
        smoothNavigator_->TurnHorizontal(Angle, DeltaTime);
}

// The vertical navigator is used only when no main navigator is set.
void TGLSmoothUserInterface::TurnVertical(float Angle, float DeltaTime)
{
    if (smoothNavigator_ != nullptr)
        smoothNavigator_->TurnVertical(Angle, DeltaTime);
    else if (smoothVertNavigator_ != nullptr)
        smoothVertNavigator_->TurnVertical(Angle, DeltaTime);
}

// The notification is shared when both fields hold the same navigator, so it is withdrawn only if
// the other field does not use it.
void TGLSmoothUserInterface::SetSmoothNavigator(TGLSmoothNavigator* value)
{
    if (value == smoothNavigator_)
        return;
    if (smoothNavigator_ != nullptr && smoothNavigator_ != smoothVertNavigator_)
        smoothNavigator_->RemoveFreeNotification(this);
    smoothNavigator_ = value;
    if (value != nullptr)
        value->FreeNotification(this);
}

void TGLSmoothUserInterface::SetSmoothVertNavigator(TGLSmoothNavigator* value)
{
    if (value == smoothVertNavigator_)
        return;
    if (smoothVertNavigator_ != nullptr && smoothVertNavigator_ != smoothNavigator_)
        smoothVertNavigator_->RemoveFreeNotification(this);
    smoothVertNavigator_ = value;
    if (value != nullptr)
        value->FreeNotification(this);
}

void TGLSmoothUserInterface::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    // Two separate checks, because one navigator may fill both fields.
    if (AComponent == smoothNavigator_)
        smoothNavigator_ = nullptr;
    if (AComponent == smoothVertNavigator_)
        smoothVertNavigator_ = nullptr;
}

// ---- Unit start-up ----

void GLSmoothNavigatorInitialization()
{
    RegisterClasses({TGLSmoothNavigator::StaticClass(), TGLSmoothUserInterface::StaticClass(),
                     TGLNavigatorInertiaParameters::StaticClass(), TGLNavigatorGeneralParameters::StaticClass(),
                     TGLNavigatorMoveAroundParameters::StaticClass(),
                     TGLNavigatorAdjustDistanceParameters::StaticClass()});
}

// Unregisters in the reverse order of registration; a class added to one list belongs in the other
// too.
void GLSmoothNavigatorFinalization()
{
    for (TClass c :
         {TGLNavigatorAdjustDistanceParameters::StaticClass(), TGLNavigatorMoveAroundParameters::StaticClass(),
          TGLNavigatorGeneralParameters::StaticClass(), TGLNavigatorInertiaParameters::StaticClass(),
          TGLSmoothUserInterface::StaticClass(), TGLSmoothNavigator::StaticClass()})
        UnRegisterClass(c);
}

} // namespace vx
