// Simple kinematics without the physics engine: TGLBInertia keeps a translation speed and three angular speeds,
// moves and turns its object by them at each progression step and slows them down by two damping laws;
// TGLBAcceleration adds a constant acceleration to the inertia of the same object.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/GLCoordinates.h"
#include "engine/scene/GLStage.h"

#include <memory>
#include <string>

namespace vx {

// A force opposing speed: constant + linear × speed + quadratic × speed².
class TGLDamping : public TGLUpdateAbleObject {
    VX_CLASS(TGLDamping, TGLUpdateAbleObject)
public:
    explicit TGLDamping(TPersistent* aOwner) : TGLUpdateAbleObject(aOwner) {}
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    // The damping record: Integer 0, whether any coefficient is not 0, then the three when so.
    void WriteToFiler(TWriter& writer) const;
    void ReadFromFiler(TReader& reader);

    // The speed left after deltaTime seconds, worked in slices of at most 0.01 s; it may overshoot below 0.
    double Calculate(double speed, double deltaTime) const;
    void SetDamping(float constant = 0, float linear = 0, float quadratic = 0);
    // This damping's coefficients as "[constant; linear; quadratic]"; the argument is not read.
    std::string AsString(const TGLDamping* damping) const;

    float Constant() const { return constant_; }
    void SetConstant(float value) { constant_ = value; }
    float Linear() const { return linear_; }
    void SetLinear(float value) { linear_ = value; }
    float Quadratic() const { return quadratic_; }
    void SetQuadratic(float value) { quadratic_ = value; }

private:
    float constant_ = 0;
    float linear_ = 0;
    float quadratic_ = 0;
};

// A translation and rotation inertia: one an object.
class TGLBInertia : public TGLBehaviour {
    VX_XCOLLECTION_ITEM(TGLBInertia, TGLBehaviour)
public:
    TGLBInertia();
    ~TGLBInertia() override;
    static void Publish(TPublisher& p);

    static std::string FriendlyName() { return "Simple Inertia"; }
    static std::string FriendlyDescription() { return "A simple translation and rotation inertia"; }
    static bool UniqueItem() { return true; }

    void Assign(TPersistent* Source) override;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    // Damps the speeds, then moves the object and turns, rolls and pitches it.
    void DoProgress(const TProgressTimes& progressTime) override;

    void ApplyTranslationAcceleration(double deltaTime, const TVector& accel);
    // Nothing at Mass 0.
    void ApplyForce(double deltaTime, const TVector& force);
    // Nothing at Mass 0.
    void ApplyTorque(double deltaTime, float turnTorque, float rollTorque, float pitchTorque);
    void MirrorTranslation();
    // Removes (restitution 0) or reverses (1) the speed towards the surface; nothing when moving away from it.
    void SurfaceBounce(const TVector& surfaceNormal, float restitution);

    float Mass() const { return mass_; }
    void SetMass(float value) { mass_ = value; }
    TGLCoordinates3* TranslationSpeed() const { return translationSpeed_.get(); }
    void SetTranslationSpeed(TGLCoordinates3* value) { translationSpeed_->Assign(value); }
    float TurnSpeed() const { return turnSpeed_; }
    void SetTurnSpeed(float value) { turnSpeed_ = value; }
    float RollSpeed() const { return rollSpeed_; }
    void SetRollSpeed(float value) { rollSpeed_ = value; }
    float PitchSpeed() const { return pitchSpeed_; }
    void SetPitchSpeed(float value) { pitchSpeed_ = value; }
    bool DampingEnabled() const { return dampingEnabled_; }
    void SetDampingEnabled(bool value) { dampingEnabled_ = value; }
    TGLDamping* TranslationDamping() const { return translationDamping_.get(); }
    void SetTranslationDamping(TGLDamping* value) { translationDamping_->Assign(value); }
    TGLDamping* RotationDamping() const { return rotationDamping_.get(); }
    void SetRotationDamping(TGLDamping* value) { rotationDamping_->Assign(value); }

private:
    float mass_ = 1;
    std::unique_ptr<TGLCoordinates3> translationSpeed_;
    float turnSpeed_ = 0;
    float rollSpeed_ = 0;
    float pitchSpeed_ = 0;
    bool dampingEnabled_ = true;
    std::unique_ptr<TGLDamping> translationDamping_;
    std::unique_ptr<TGLDamping> rotationDamping_;
};

// A constant acceleration of the object's inertia; an object may carry several.
class TGLBAcceleration : public TGLBehaviour {
    VX_XCOLLECTION_ITEM(TGLBAcceleration, TGLBehaviour)
public:
    TGLBAcceleration();
    ~TGLBAcceleration() override;
    static void Publish(TPublisher& p);

    static std::string FriendlyName() { return "Simple Acceleration"; }
    static std::string FriendlyDescription() { return "A simple and constant acceleration"; }
    static bool UniqueItem() { return false; }

    // Unless the object is being read, the collection gets an inertia when it has none.
    void AfterCreate() override;
    void Assign(TPersistent* Source) override;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    // Speeds up the collection's inertia; without one, adds an inertia and raises.
    void DoProgress(const TProgressTimes& progressTime) override;

    TGLCoordinates3* Acceleration() const { return acceleration_.get(); }
    void SetAcceleration(TGLCoordinates3* value) { acceleration_->Assign(value); }

private:
    std::unique_ptr<TGLCoordinates3> acceleration_;
};

TGLBInertia* GetInertia(TGLBaseSceneObject* AGLStageObject);
TGLBInertia* GetOrCreateInertia(TGLBehaviours* behaviours);
TGLBInertia* GetOrCreateInertia(TGLBaseSceneObject* obj);
TGLBAcceleration* GetOrCreateAcceleration(TGLBehaviours* behaviours);
TGLBAcceleration* GetOrCreateAcceleration(TGLBaseSceneObject* obj);

} // namespace vx
