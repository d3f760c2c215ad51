/*
 * Drives the scale of the scene object that owns this behaviour from the progress clock. Each
 * progress step computes the scale afresh from the absolute time, the two limits, the speed and
 * the style, so no animation state carries over between steps. The limits start from the owner's
 * own scale when the behaviour is created, and can then be changed by property, assignment or
 * stream.
 */
#include "engine/effects/Behaviour_Scalling.h"

#include "engine/base/VectorGeometryScalar.h"
#include "engine/effects/EngineEffectsUnitSections.h"

#include <algorithm>
#include <cmath>

namespace vx {

TGLScallingBehaviour::TGLScallingBehaviour()
    : minScale_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 0}, csVector)),
      maxScale_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 0}, csVector)),
      speed_(std::make_unique<TGLCoordinates3>(this, TVector{1, 1, 1, 1}, csVector))
{}

TGLScallingBehaviour::~TGLScallingBehaviour() = default;

void TGLScallingBehaviour::Publish(TPublisher& p)
{
    using S = TGLScallingBehaviour;
    p.Property("MinScale", &S::MinScale, &S::SetMinScale);
    p.Property("MaxScale", &S::MaxScale, &S::SetMaxScale);
    p.Property("Speed", &S::Speed, &S::SetSpeed);
    p.Property("ScallingStyle", &S::ScallingStyle, &S::SetScallingStyle);
}

void TGLScallingBehaviour::AfterCreate()
{
    // Takes the owner's current scale as the minimum and twice it as the maximum: an owner at (1,
    // 2, 1) swings up to (2, 4, 2). Without an owner both limits keep their earlier values.
    inherited::AfterCreate();
    if (TGLBaseSceneObject* object = GetOwnerObject()) {
        const TAffineVector scale = object->Scale()->AsAffineVector();
        minScale_->SetAsAffineVector(scale);
        maxScale_->SetAsAffineVector({scale[0] * 2, scale[1] * 2, scale[2] * 2});
    }
    scallingStyle_ = SBSLinear2Way;
}

void TGLScallingBehaviour::Assign(TPersistent* Source)
{
    // The exact class match is what makes the static_cast valid; the inherited part runs for any
    // source.
    if (Source != nullptr && Source->ClassType() == ClassType()) {
        auto* scaling = static_cast<TGLScallingBehaviour*>(Source);
        minScale_->SetAsVector(scaling->minScale_->AsVector());
        maxScale_->SetAsVector(scaling->maxScale_->AsVector());
        speed_->SetAsVector(scaling->speed_->AsVector());
        scallingStyle_ = scaling->scallingStyle_;
    }
    inherited::Assign(Source);
}

void TGLScallingBehaviour::SetMinScale(TGLCoordinates3* value)
{
    // Only the values are copied, so the caller keeps its object; null leaves the limit unchanged.
    if (value != nullptr)
        minScale_->SetAsVector(value->AsVector());
}

void TGLScallingBehaviour::SetMaxScale(TGLCoordinates3* value)
{
    if (value != nullptr)
        maxScale_->SetAsVector(value->AsVector());
}

void TGLScallingBehaviour::SetSpeed(TGLCoordinates3* value)
{
    if (value != nullptr)
        speed_->SetAsVector(value->AsVector());
}

void TGLScallingBehaviour::WriteToFiler(TWriter& writer)
{
    inherited::WriteToFiler(writer);
    // ReadFromFiler must take the fields in this same order.
    writer.WriteInteger(Scalling_Behaviour_Version);
    minScale_->WriteToFiler(writer);
    maxScale_->WriteToFiler(writer);
    writer.WriteInteger(scallingStyle_);
    speed_->WriteToFiler(writer);
}

void TGLScallingBehaviour::ReadFromFiler(TReader& reader)
{
    inherited::ReadFromFiler(reader);
    // The version number is read only to move past it.
    reader.ReadInteger();
    minScale_->ReadFromFiler(reader);
    maxScale_->ReadFromFiler(reader);
    scallingStyle_ = static_cast<TScallingBehaviourStyle>(reader.ReadInteger());
    speed_->ReadFromFiler(reader);
    Loaded();
}

void TGLScallingBehaviour::DoProgress(const TProgressTimes& progressTime)
{
    TGLBaseSceneObject* object = GetOwnerObject();
    if (object == nullptr)
        return;
    const double t = progressTime.newTime;
    const TVector& minScale = minScale_->AsVector();
    const TVector& maxScale = maxScale_->AsVector();
    const TVector& speed = speed_->AsVector();
    TAffineVector scale{0, 0, 0};
    switch (scallingStyle_) {
    case SBSLinear2Way:
    case SBSLinear1WayOut:
    case SBSLinear1WayIn: {
        // The cosine swings back and forth; the tangent climbs, then jumps back every pi units of
        // time, giving one-way motion.
        const float exponent = static_cast<float>(scallingStyle_ == SBSLinear2Way ? std::cos(t) : std::tan(t));
        // With the cosine, f runs from 0.25 to 1: limits 1 and 2 at speed 1 give 2 at t = 0 and
        // 1.25 at t = pi.
        const float f = Power(2.0f, exponent) / 2;
        for (size_t i = 0; i < 3; ++i) {
            // Speed widens the swing on its axis; it does not shorten the period.
            const float swing = (maxScale[i] - minScale[i]) * f * speed[i];
            scale[i] = scallingStyle_ == SBSLinear1WayIn ? maxScale[i] - swing : minScale[i] + swing;
        }
        break;
    }
    }
    // The tangent's f has no upper bound, so the clamp holds the scale at a limit. The minimum is
    // applied last and wins if the limits are crossed.
    for (size_t i = 0; i < 3; ++i)
        scale[i] = std::max(std::min(scale[i], maxScale[i]), minScale[i]);
    object->Scale()->SetAsAffineVector(scale);
}

// ---- Unit start-up ----

void Behaviour_ScallingInitialization()
{
    RegisterXCollectionItemClass(XCollectionItemClassOf<TGLScallingBehaviour>());
}

void Behaviour_ScallingFinalization()
{
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TGLScallingBehaviour>());
}

} // namespace vx
