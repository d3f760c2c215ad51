/*
 * Moves scene objects by simple kinematics and streams the settings that drive it. In a
 * progression step an acceleration adds to the speed held by the inertia of the same collection,
 * and the inertia damps its speeds and then shifts and turns the owning object. The two meet only
 * through the behaviours collection, where the acceleration looks the inertia up by class at each
 * step. Each ReadFromFiler takes values in exactly the order its WriteToFiler puts them, so the
 * two must change together.
 */
#include "engine/effects/GLBehaviours.h"

#include "engine/base/VectorGeometry.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/SysUtils.h"

namespace vx {

namespace {

// The w of 0 marks a direction, not a point; it serves both as the starting value and as the full
// stop in DoProgress.
constexpr TVector cNullVector{0, 0, 0, 0};

// Damps a signed angular speed towards 0, never past it.
float DampedAngularSpeed(const TGLDamping& damping, float speed, double deltaTime)
{
    // Calculate subtracts a force, so it slows positive speeds only; a negative speed is negated
    // on the way in and out so that both directions decay alike. With Constant 2 and a step of
    // 0.01 s, -10 goes in as 10, comes back as 9.98 and is returned as -9.98. A result that has
    // changed sign becomes 0.
    if (speed > 0) {
        const double damped = damping.Calculate(speed, deltaTime);
        return damped > 0 ? static_cast<float>(damped) : 0.0f;
    }
    // A speed of 0 lands here too: a positive constant then yields a result above 0, which the
    // test below turns back into 0, so a resting object does not start to spin.
    const double damped = -damping.Calculate(-speed, deltaTime);
    return damped < 0 ? static_cast<float>(damped) : 0.0f;
}

} // namespace

// ---- TGLDamping ----

void TGLDamping::Publish(TPublisher& p)
{
    p.Property("Constant", &TGLDamping::Constant, &TGLDamping::SetConstant);
    p.Property("Linear", &TGLDamping::Linear, &TGLDamping::SetLinear);
    p.Property("Quadratic", &TGLDamping::Quadratic, &TGLDamping::SetQuadratic);
}

// Another damping gives its three coefficients; a null or foreign source is left to the base
// class.
void TGLDamping::Assign(TPersistent* Source)
{
    if (auto* damping = dynamic_cast<TGLDamping*>(Source)) {
        constant_ = damping->constant_;
        linear_ = damping->linear_;
        quadratic_ = damping->quadratic_;
    } else {
        inherited::Assign(Source);
    }
}

// Three zero coefficients shrink to a single false flag in the stream.
void TGLDamping::WriteToFiler(TWriter& writer) const
{
    writer.WriteInteger(0);
    const bool anyNonZero = constant_ != 0 || linear_ != 0 || quadratic_ != 0;
    writer.WriteBoolean(anyNonZero);
    if (anyNonZero) {
        writer.WriteFloat(constant_);
        writer.WriteFloat(linear_);
        writer.WriteFloat(quadratic_);
    }
}

void TGLDamping::ReadFromFiler(TReader& reader)
{
    // The leading integer is read only to keep the stream in step; its value is not used.
    reader.ReadInteger();
    if (reader.ReadBoolean()) {
        constant_ = static_cast<float>(reader.ReadFloat());
        linear_ = static_cast<float>(reader.ReadFloat());
        quadratic_ = static_cast<float>(reader.ReadFloat());
    } else {
        // A false flag stands for three zeros, so values this damping held before must be cleared.
        SetDamping();
    }
}

double TGLDamping::Calculate(double speed, double deltaTime) const
{
    // A delta of 0.025 s is worked as 0.01, 0.01 and 0.005. With Linear 1 alone, a speed of 10
    // becomes 9.9, then 9.801, then about 9.752. A delta of 0 or less returns the speed unchanged,
    // and the number of rounds grows with the delta: about 100 for one second.
    double remaining = deltaTime;
    while (remaining > 0) {
        double dt;
        if (remaining > 0.01) {
            dt = 0.01;
            remaining -= 0.01;
        } else {
            dt = remaining;
            remaining = 0;
        }
        // The force is taken anew from the speed left by the slice before, so linear and quadratic
        // drag weaken as the object slows.
        speed -= ((quadratic_ * speed + linear_) * speed + constant_) * dt;
    }
    return speed;
}

void TGLDamping::SetDamping(float constant, float linear, float quadratic)
{
    constant_ = constant;
    linear_ = linear;
    quadratic_ = quadratic;
}

std::string TGLDamping::AsString(const TGLDamping*) const
{
    return Format("[%f; %f; %f]", {constant_, linear_, quadratic_});
}

// ---- TGLBInertia ----

TGLBInertia::TGLBInertia()
    : translationSpeed_(std::make_unique<TGLCoordinates3>(this, cNullVector, csVector)),
      translationDamping_(std::make_unique<TGLDamping>(this)), rotationDamping_(std::make_unique<TGLDamping>(this))
{}

TGLBInertia::~TGLBInertia() = default;

void TGLBInertia::Publish(TPublisher& p)
{
    using I = TGLBInertia;
    p.Property("Mass", &I::Mass, &I::SetMass);
    p.Property("TranslationSpeed", &I::TranslationSpeed, &I::SetTranslationSpeed);
    p.Property("TurnSpeed", &I::TurnSpeed, &I::SetTurnSpeed);
    p.Property("RollSpeed", &I::RollSpeed, &I::SetRollSpeed);
    p.Property("PitchSpeed", &I::PitchSpeed, &I::SetPitchSpeed);
    p.Property("DampingEnabled", &I::DampingEnabled, &I::SetDampingEnabled);
    p.Property("TranslationDamping", &I::TranslationDamping, &I::SetTranslationDamping);
    p.Property("RotationDamping", &I::RotationDamping, &I::SetRotationDamping);
}

void TGLBInertia::Assign(TPersistent* Source)
{
    // Only a source of exactly the same class is copied, so a descendant or ancestor is passed
    // over. The speed vector and the dampings are copied by value into the objects this inertia
    // owns, and no pointers are shared.
    if (Source != nullptr && Source->ClassType() == ClassType()) {
        auto* inertia = static_cast<TGLBInertia*>(Source);
        mass_ = inertia->mass_;
        translationSpeed_->Assign(inertia->translationSpeed_.get());
        turnSpeed_ = inertia->turnSpeed_;
        rollSpeed_ = inertia->rollSpeed_;
        pitchSpeed_ = inertia->pitchSpeed_;
        dampingEnabled_ = inertia->dampingEnabled_;
        translationDamping_->Assign(inertia->translationDamping_.get());
        rotationDamping_->Assign(inertia->rotationDamping_.get());
    }
    inherited::Assign(Source);
}

void TGLBInertia::WriteToFiler(TWriter& writer)
{
    inherited::WriteToFiler(writer);
    writer.WriteInteger(0);
    writer.WriteFloat(mass_);
    translationSpeed_->WriteToFiler(writer);
    writer.WriteFloat(turnSpeed_);
    writer.WriteFloat(rollSpeed_);
    writer.WriteFloat(pitchSpeed_);
    writer.WriteBoolean(dampingEnabled_);
    translationDamping_->WriteToFiler(writer);
    rotationDamping_->WriteToFiler(writer);
}

void TGLBInertia::ReadFromFiler(TReader& reader)
{
    inherited::ReadFromFiler(reader);
    reader.ReadInteger();
    mass_ = static_cast<float>(reader.ReadFloat());
    translationSpeed_->ReadFromFiler(reader);
    turnSpeed_ = static_cast<float>(reader.ReadFloat());
    rollSpeed_ = static_cast<float>(reader.ReadFloat());
    pitchSpeed_ = static_cast<float>(reader.ReadFloat());
    dampingEnabled_ = reader.ReadBoolean();
    translationDamping_->ReadFromFiler(reader);
    rotationDamping_->ReadFromFiler(reader);
}

void TGLBInertia::DoProgress(const TProgressTimes& progressTime)
{
    const double dt = progressTime.deltaTime;
    // Stays zero when damping has used up the speed, so the object keeps its place in that step.
    TAffineVector step{0, 0, 0};
    if (dampingEnabled_) {
        // Damping works on the length and scales the vector, which keeps its direction: (3, 4, 0)
        // has length 5, and if 4 is left the factor 0.8 gives (2.4, 3.2, 0). The test for n above
        // 0 also prevents a division by zero.
        const float n = VectorLength(translationSpeed_->AsAffineVector());
        if (n > 0) {
            const double damped = translationDamping_->Calculate(n, dt);
            if (damped > 0) {
                translationSpeed_->Scale(static_cast<float>(damped / n));
                step = translationSpeed_->AsAffineVector();
            } else {
                // An overshoot below 0 would turn the motion round, so the object stops instead.
                translationSpeed_->SetVector(cNullVector);
            }
        }
        turnSpeed_ = DampedAngularSpeed(*rotationDamping_, turnSpeed_, dt);
        rollSpeed_ = DampedAngularSpeed(*rotationDamping_, rollSpeed_, dt);
        pitchSpeed_ = DampedAngularSpeed(*rotationDamping_, pitchSpeed_, dt);
    } else {
        step = translationSpeed_->AsAffineVector();
    }
    TGLBaseSceneObject* object = GetOwnerObject();
    // Without an owner object the speeds have still been damped; only the movement is left out.
    if (object == nullptr)
        return;
    // Position and angles use the speeds after damping: a turn speed of 90 over 0.5 s adds 45 to
    // the angle.
    object->Position()->AddScaledVector(static_cast<float>(dt), step);
    object->SetTurnAngle(object->TurnAngle() + static_cast<float>(turnSpeed_ * dt));
    object->SetRollAngle(object->RollAngle() + static_cast<float>(rollSpeed_ * dt));
    object->SetPitchAngle(object->PitchAngle() + static_cast<float>(pitchSpeed_ * dt));
}

// Mass plays no part here, unlike in ApplyForce: an acceleration of -10 over 0.1 s changes that
// component by -1.
void TGLBInertia::ApplyTranslationAcceleration(double deltaTime, const TVector& accel)
{
    const TVector& v = translationSpeed_->AsVector();
    translationSpeed_->SetAsVector(
        {static_cast<float>(v[0] + deltaTime * accel[0]), static_cast<float>(v[1] + deltaTime * accel[1]),
         static_cast<float>(v[2] + deltaTime * accel[2]), static_cast<float>(v[3] + deltaTime * accel[3])});
}

void TGLBInertia::ApplyForce(double deltaTime, const TVector& force)
{
    if (mass_ == 0)
        return;
    // Acceleration is force over mass: a force of 10 for 0.1 s on Mass 2 adds 0.5 to the speed.
    const double f = deltaTime / mass_;
    const TVector& v = translationSpeed_->AsVector();
    translationSpeed_->SetAsVector({static_cast<float>(v[0] + f * force[0]), static_cast<float>(v[1] + f * force[1]),
                                    static_cast<float>(v[2] + f * force[2]), static_cast<float>(v[3] + f * force[3])});
}

void TGLBInertia::ApplyTorque(double deltaTime, float turnTorque, float rollTorque, float pitchTorque)
{
    if (mass_ == 0)
        return;
    // Mass also serves as the resistance to turning, the same for all three axes.
    const double f = deltaTime / mass_;
    turnSpeed_ = static_cast<float>(turnSpeed_ + turnTorque * f);
    rollSpeed_ = static_cast<float>(rollSpeed_ + rollTorque * f);
    pitchSpeed_ = static_cast<float>(pitchSpeed_ + pitchTorque * f);
}

void TGLBInertia::MirrorTranslation()
{
    translationSpeed_->Invert();
}

void TGLBInertia::SurfaceBounce(const TVector& surfaceNormal, float restitution)
{
    // Negative when the speed points into the surface. A zero normal gives 0 and returns here,
    // before the division below.
    const float d = VectorDotProduct(translationSpeed_->AsVector(), surfaceNormal);
    if (d >= 0)
        return;
    // Dividing by the squared length lets the normal have any length. For speed (3, -4, 0) and
    // normal (0, 2, 0), d is -8 and normal2 is 4; restitution 1 adds 4 × normal and gives (3, 4,
    // 0), while 0.5 adds 3 × normal and gives (3, 2, 0).
    const float normal2 =
        surfaceNormal[0] * surfaceNormal[0] + surfaceNormal[1] * surfaceNormal[1] + surfaceNormal[2] * surfaceNormal[2];
    translationSpeed_->AddScaledVector((-d / normal2) * (1 + restitution), surfaceNormal);
}

// ---- TGLBAcceleration ----

TGLBAcceleration::TGLBAcceleration() : acceleration_(std::make_unique<TGLCoordinates3>(this, cNullVector, csVector)) {}

TGLBAcceleration::~TGLBAcceleration() = default;

void TGLBAcceleration::Publish(TPublisher& p)
{
    p.Property("Acceleration", &TGLBAcceleration::Acceleration, &TGLBAcceleration::SetAcceleration);
}

void TGLBAcceleration::AfterCreate()
{
    inherited::AfterCreate();
    // An item with no owner, or in another kind of collection, is left without an inertia.
    auto* behaviours = dynamic_cast<TGLBehaviours*>(Owner());
    if (behaviours == nullptr)
        return;
    // A stored list brings its own inertia.
    auto* object = dynamic_cast<TComponent*>(behaviours->Owner());
    if (object != nullptr && object->ComponentState().Contains(csReading))
        return;
    // The inertia comes first, as if made before this item joined the collection.
    if (behaviours->IndexOfClass(XCollectionItemClassOf<TGLBInertia>()) < 0) {
        GetOrCreateInertia(behaviours);
        behaviours->Add(this);
    }
}

void TGLBAcceleration::Assign(TPersistent* Source)
{
    if (Source != nullptr && Source->ClassType() == ClassType())
        acceleration_->Assign(static_cast<TGLBAcceleration*>(Source)->acceleration_.get());
    inherited::Assign(Source);
}

void TGLBAcceleration::WriteToFiler(TWriter& writer)
{
    inherited::WriteToFiler(writer);
    writer.WriteInteger(0);
    acceleration_->WriteToFiler(writer);
}

void TGLBAcceleration::ReadFromFiler(TReader& reader)
{
    inherited::ReadFromFiler(reader);
    reader.ReadInteger();
    acceleration_->ReadFromFiler(reader);
}

void TGLBAcceleration::DoProgress(const TProgressTimes& progressTime)
{
    TXCollection* behaviours = Owner();
    if (behaviours == nullptr)
        return;
    auto* inertia = static_cast<TGLBInertia*>(behaviours->GetByClass(XCollectionItemClassOf<TGLBInertia>()));
    if (inertia == nullptr) {
        // The inertia is made before the exception is thrown, so a caller who catches it can go on
        // and the next step finds one.
        XCollectionItemClassOf<TGLBInertia>()->Create(behaviours);
        const std::string inertiaName = TGLBInertia::StaticClass()->Name();
        throw Exception(ClassName() + " requires " + inertiaName + "! (" + inertiaName +
                        " was added to the Behaviours again)");
    }
    inertia->ApplyTranslationAcceleration(progressTime.deltaTime, acceleration_->AsVector());
}

// ---- Routines ----

TGLBInertia* GetInertia(TGLBaseSceneObject* AGLStageObject)
{
    // Null means either no object, no behaviours or no inertia among them; nothing is created, in
    // contrast to the functions below.
    if (AGLStageObject == nullptr || !AGLStageObject->HasBehaviours())
        return nullptr;
    return static_cast<TGLBInertia*>(AGLStageObject->Behaviours()->GetByClass(XCollectionItemClassOf<TGLBInertia>()));
}

TGLBInertia* GetOrCreateInertia(TGLBehaviours* behaviours)
{
    return static_cast<TGLBInertia*>(behaviours->GetOrCreate(XCollectionItemClassOf<TGLBInertia>()));
}

// The object must not be null: it is used without a test, unlike in GetInertia.
TGLBInertia* GetOrCreateInertia(TGLBaseSceneObject* obj)
{
    return GetOrCreateInertia(obj->Behaviours());
}

TGLBAcceleration* GetOrCreateAcceleration(TGLBehaviours* behaviours)
{
    return static_cast<TGLBAcceleration*>(behaviours->GetOrCreate(XCollectionItemClassOf<TGLBAcceleration>()));
}

TGLBAcceleration* GetOrCreateAcceleration(TGLBaseSceneObject* obj)
{
    return GetOrCreateAcceleration(obj->Behaviours());
}

// ---- Unit start-up ----

void GLBehavioursInitialization()
{
    RegisterXCollectionItemClass(XCollectionItemClassOf<TGLBInertia>());
    RegisterXCollectionItemClass(XCollectionItemClassOf<TGLBAcceleration>());
}

// Undoes the registrations in reverse order.
void GLBehavioursFinalization()
{
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TGLBAcceleration>());
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TGLBInertia>());
}

} // namespace vx
