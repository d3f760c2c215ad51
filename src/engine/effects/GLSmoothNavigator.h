// A navigator with inertia: every request is integrated in fixed steps of MaxExpectedDeltaTime through a
// first-order lag with speed limits, so motion eases in and out. It also orbits a target and zooms towards a
// point. The smooth user interface feeds it mouse offsets from a remembered cursor position.
#pragma once

#include "engine/base/GLCoordinates.h"
#include "engine/base/GLCrossPlatform.h"
#include "engine/effects/GLNavigator.h"

#include <memory>

namespace vx {

class TGLSmoothNavigator;

// The lags of turning and of the four movements.
class TGLNavigatorInertiaParameters : public TPersistent {
    VX_CLASS(TGLNavigatorInertiaParameters, TPersistent)
public:
    explicit TGLNavigatorInertiaParameters(TPersistent* AOwner) : owner_(AOwner) {}
    static void Publish(TPublisher& p);
    TPersistent* GetOwner() const override { return owner_; }
    void Assign(TPersistent* Source) override;
    // For a frame rate Value times higher: inertias by Value squared, the turn limit by Value, the turn speed
    // times Value. Value must be above 0.
    virtual void ScaleParameters(float Value);

    float TurnInertia() const { return turnInertia_; }
    void SetTurnInertia(float value) { turnInertia_ = value; }
    float TurnSpeed() const { return turnSpeed_; }
    void SetTurnSpeed(float value) { turnSpeed_ = value; }
    float TurnMaxAngle() const { return turnMaxAngle_; }
    void SetTurnMaxAngle(float value) { turnMaxAngle_ = value; }
    float MovementAcceleration() const { return movementAcceleration_; }
    void SetMovementAcceleration(float value) { movementAcceleration_ = value; }
    float MovementInertia() const { return movementInertia_; }
    void SetMovementInertia(float value) { movementInertia_ = value; }
    float MovementSpeed() const { return movementSpeed_; }
    void SetMovementSpeed(float value) { movementSpeed_ = value; }

private:
    friend class TGLSmoothNavigator;
    bool StoreTurnInertia() const;
    bool StoreTurnSpeed() const;
    bool StoreTurnMaxAngle() const;
    bool StoreMovementAcceleration() const;
    bool StoreMovementInertia() const;
    bool StoreMovementSpeed() const;

    TPersistent* owner_;
    float turnInertia_ = 150;
    float turnSpeed_ = 50;
    float turnMaxAngle_ = 0.5f;
    float movementAcceleration_ = 7;
    float movementInertia_ = 200;
    float movementSpeed_ = 200;
    // The last step of each lag; MoveForward and FlyForward share one.
    float oldTurnHorizontalAngle_ = 0;
    float oldTurnVerticalAngle_ = 0;
    float oldMoveForward_ = 0;
    float oldStrafeHorizontal_ = 0;
    float oldStrafeVertical_ = 0;
};

// The frame-rate bounds of AutoScaleParameters.
class TGLNavigatorGeneralParameters : public TPersistent {
    VX_CLASS(TGLNavigatorGeneralParameters, TPersistent)
public:
    explicit TGLNavigatorGeneralParameters(TPersistent* AOwner) : owner_(AOwner) {}
    static void Publish(TPublisher& p);
    TPersistent* GetOwner() const override { return owner_; }
    void Assign(TPersistent* Source) override;

    float AutoScaleMin() const { return autoScaleMin_; }
    void SetAutoScaleMin(float value) { autoScaleMin_ = value; }
    float AutoScaleMax() const { return autoScaleMax_; }
    void SetAutoScaleMax(float value) { autoScaleMax_ = value; }
    float AutoScaleMult() const { return autoScaleMult_; }
    void SetAutoScaleMult(float value) { autoScaleMult_ = value; }

private:
    bool StoreAutoScaleMin() const;
    bool StoreAutoScaleMax() const;
    bool StoreAutoScaleMult() const;

    TPersistent* owner_;
    float autoScaleMin_ = 0.1f;
    float autoScaleMax_ = 0.75f;
    float autoScaleMult_ = 2;
};

// The orbit about a target object.
class TGLNavigatorMoveAroundParameters : public TPersistent {
    VX_CLASS(TGLNavigatorMoveAroundParameters, TPersistent)
public:
    explicit TGLNavigatorMoveAroundParameters(TPersistent* AOwner) : owner_(AOwner) {}
    ~TGLNavigatorMoveAroundParameters() override;
    static void Publish(TPublisher& p);
    TPersistent* GetOwner() const override { return owner_; }
    void Assign(TPersistent* Source) override;
    // Inertia by Value squared, MaxAngle by Value, both speeds times Value. Value must be above 0.
    virtual void ScaleParameters(float Value);

    float PitchSpeed() const { return pitchSpeed_; }
    void SetPitchSpeed(float value) { pitchSpeed_ = value; }
    float TurnSpeed() const { return turnSpeed_; }
    void SetTurnSpeed(float value) { turnSpeed_ = value; }
    float Inertia() const { return inertia_; }
    void SetInertia(float value) { inertia_ = value; }
    float MaxAngle() const { return maxAngle_; }
    void SetMaxAngle(float value) { maxAngle_ = value; }
    TGLBaseSceneObject* TargetObject() const { return targetObject_; }
    // The owning smooth navigator hears of the target's destruction and clears it.
    void SetTargetObject(TGLBaseSceneObject* value);

private:
    friend class TGLSmoothNavigator;
    TGLSmoothNavigator* Navigator() const;
    bool StorePitchSpeed() const;
    bool StoreTurnSpeed() const;
    bool StoreInertia() const;
    bool StoreMaxAngle() const;

    TPersistent* owner_;
    float pitchSpeed_ = 500;
    float turnSpeed_ = 500;
    float inertia_ = 65;
    float maxAngle_ = 1.5f;
    TGLBaseSceneObject* targetObject_ = nullptr;
    float oldPitchInertiaAngle_ = 0;
    float oldTurnInertiaAngle_ = 0;
};

// The zoom towards a point.
class TGLNavigatorAdjustDistanceParameters : public TPersistent {
    VX_CLASS(TGLNavigatorAdjustDistanceParameters, TPersistent)
public:
    explicit TGLNavigatorAdjustDistanceParameters(TPersistent* AOwner) : owner_(AOwner) {}
    static void Publish(TPublisher& p);
    TPersistent* GetOwner() const override { return owner_; }
    void Assign(TPersistent* Source) override;
    // Inertia by Value squared, ImpulseSpeed by Value. Value must be above 0.
    virtual void ScaleParameters(float Value);
    // Pushes the zoom's lag by Impulse.
    virtual void AddImpulse(float Impulse);

    float Inertia() const { return inertia_; }
    void SetInertia(float value) { inertia_ = value; }
    float Speed() const { return speed_; }
    void SetSpeed(float value) { speed_ = value; }
    float ImpulseSpeed() const { return impulseSpeed_; }
    void SetImpulseSpeed(float value) { impulseSpeed_ = value; }

private:
    friend class TGLSmoothNavigator;
    bool StoreInertia() const;
    bool StoreSpeed() const;
    bool StoreImpulseSpeed() const;

    TPersistent* owner_;
    float inertia_ = 100;
    float speed_ = 0.005f;
    float impulseSpeed_ = 0.02f;
    float oldDistanceRatio_ = 0;
};

class TGLSmoothNavigator : public TGLNavigator {
    VX_CLASS(TGLSmoothNavigator, TGLNavigator)
public:
    explicit TGLSmoothNavigator(TComponent* AOwner);
    ~TGLSmoothNavigator() override;
    static void Publish(TPublisher& p);

    // Each integrates over DeltaTime in whole steps of MaxExpectedDeltaTime (the rest is dropped) and applies
    // the sum through the plain navigator when it exceeds 0.001. Nothing happens without a moving object or
    // while MaxExpectedDeltaTime is not a finite value above 0.
    virtual void TurnHorizontal(float Angle, float DeltaTime);
    virtual void TurnVertical(float Angle, float DeltaTime);
    virtual void FlyForward(bool Plus, bool Minus, float DeltaTime, bool Accelerate = false);
    virtual void MoveForward(bool Plus, bool Minus, float DeltaTime, bool Accelerate = false);
    virtual void StrafeHorizontal(bool Plus, bool Minus, float DeltaTime, bool Accelerate = false);
    virtual void StrafeVertical(bool Plus, bool Minus, float DeltaTime, bool Accelerate = false);
    virtual void MoveAroundTarget(float PitchDelta, float TurnDelta, float DeltaTime);
    virtual void MoveObjectAround(TGLBaseSceneObject* AObject, float PitchDelta, float TurnDelta, float DeltaTime);
    // Multiplies the moving object's distance to APoint by 1 / (1 + total) (total > 0) or 1 - total.
    virtual void AdjustDistanceToPoint(const TVector& APoint, float DistanceRatio, float DeltaTime);
    // Needs a target (assertion failure otherwise).
    virtual void AdjustDistanceToTarget(float DistanceRatio, float DeltaTime);
    // For a frame rate Value times higher; Value must be a finite value above 0.
    virtual void ScaleParameters(float Value);
    virtual void AutoScaleParameters(float FPS);
    virtual void AutoScaleParametersUp(float FPS);
    // Also adopts the target of a camera, or of the object's first camera child, when none is set.
    void SetObject(TGLBaseSceneObject* Value) override;

    float MaxExpectedDeltaTime() const { return maxExpectedDeltaTime_; }
    void SetMaxExpectedDeltaTime(float value) { maxExpectedDeltaTime_ = value; }
    TGLNavigatorInertiaParameters* InertiaParams() const { return inertiaParams_.get(); }
    void SetInertiaParams(TGLNavigatorInertiaParameters* value) { inertiaParams_->Assign(value); }
    TGLNavigatorGeneralParameters* GeneralParams() const { return generalParams_.get(); }
    void SetGeneralParams(TGLNavigatorGeneralParameters* value) { generalParams_->Assign(value); }
    TGLNavigatorMoveAroundParameters* MoveAroundParams() const { return moveAroundParams_.get(); }
    void SetMoveAroundParams(TGLNavigatorMoveAroundParameters* value) { moveAroundParams_->Assign(value); }
    TGLNavigatorAdjustDistanceParameters* AdjustDistanceParams() const { return adjustDistanceParams_.get(); }
    void SetAdjustDistanceParams(TGLNavigatorAdjustDistanceParameters* value) { adjustDistanceParams_->Assign(value); }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    bool StoreMaxExpectedDeltaTime() const;
    // Whether the smooth operations can step at all.
    bool CanStep() const;
    // The four movements: one lag without limit on a constant input.
    float MovementTotal(bool Plus, bool Minus, float DeltaTime, bool Accelerate, float& last) const;

    float maxExpectedDeltaTime_ = 0.001f;
    std::unique_ptr<TGLNavigatorInertiaParameters> inertiaParams_;
    std::unique_ptr<TGLNavigatorGeneralParameters> generalParams_;
    std::unique_ptr<TGLNavigatorMoveAroundParameters> moveAroundParams_;
    std::unique_ptr<TGLNavigatorAdjustDistanceParameters> adjustDistanceParams_;
};

// Mouse look for the smooth navigator: the cursor's offset from OriginalMousePos turns it.
class TGLSmoothUserInterface : public TComponent {
    VX_CLASS(TGLSmoothUserInterface, TComponent)
public:
    explicit TGLSmoothUserInterface(TComponent* AOwner);
    ~TGLSmoothUserInterface() override;
    static void Publish(TPublisher& p);

    // Reads the cursor, turns by its offset and puts it back at OriginalMousePos; needs AutoUpdateMouse.
    bool MouseLook(float DeltaTime);
    bool MouseLook(const TGLPoint& NewXY, float DeltaTime);
    // Turns SmoothNavigator by the offset of (NewX, NewY) from OriginalMousePos; whether there is one.
    bool MouseLook(int32_t NewX, int32_t NewY, float DeltaTime);
    virtual void MouseLookActiveToggle();
    virtual void TurnHorizontal(float Angle, float DeltaTime);
    // Through SmoothNavigator when set, else SmoothVertNavigator.
    virtual void TurnVertical(float Angle, float DeltaTime);

    bool AutoUpdateMouse() const { return autoUpdateMouse_; }
    void SetAutoUpdateMouse(bool value) { autoUpdateMouse_ = value; }
    bool MouseLookActive() const { return mouseLookActive_; }
    // With AutoUpdateMouse, switching on remembers the cursor position and hides the cursor; off shows it.
    virtual void SetMouseLookActive(bool value);
    TGLSmoothNavigator* SmoothVertNavigator() const { return smoothVertNavigator_; }
    virtual void SetSmoothVertNavigator(TGLSmoothNavigator* value);
    TGLSmoothNavigator* SmoothNavigator() const { return smoothNavigator_; }
    virtual void SetSmoothNavigator(TGLSmoothNavigator* value);
    bool InvertMouse() const { return invertMouse_; }
    void SetInvertMouse(bool value) { invertMouse_ = value; }
    TGLCoordinates2* OriginalMousePos() const { return originalMousePos_.get(); }
    virtual void SetOriginalMousePos(TGLCoordinates2* value) { originalMousePos_->Assign(value); }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    bool autoUpdateMouse_ = true;
    bool mouseLookActive_ = false;
    bool invertMouse_ = false;
    TGLSmoothNavigator* smoothVertNavigator_ = nullptr;
    TGLSmoothNavigator* smoothNavigator_ = nullptr;
    std::unique_ptr<TGLCoordinates2> originalMousePos_;
};

} // namespace vx
