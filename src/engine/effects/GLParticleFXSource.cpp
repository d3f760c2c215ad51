// The source effect: emission at a fixed rate, bursts, ring explosions and its stored form.
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryScalar.h"
#include "engine/effects/GLParticleFX.h"

#include <algorithm>
#include <limits>
#include "rtl/System.h"

namespace vx {

namespace {

TAffineVector Add(const TAffineVector& a, const TAffineVector& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

TAffineVector Sub(const TAffineVector& a, const TAffineVector& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

TAffineVector Scaled(const TAffineVector& a, float f)
{
    return {a[0] * f, a[1] * f, a[2] * f};
}

// An enumeration value read from a stream, checked against the type's last value.
template <class T> T ReadEnum(TReader& reader, T last)
{
    // Both ends of the range are tested before the cast, so a damaged stream raises EReadError
    // here and no enumeration field ever holds a number outside its type.
    const int32_t value = reader.ReadInteger();
    if (value < 0 || value > static_cast<int32_t>(last))
        throw EReadError("Invalid enumeration value " + IntToStr(value));
    return static_cast<T>(value);
}

} // namespace

// Fills v with a random displacement whose components stay within f on either side of zero,
// multiplied per axis by range when one is given. Random() - 0.5 spans one unit around zero, hence
// the doubled size: with f = 2 and no range, size is 4 and each component falls between -2 and 2.
// The other mode fills that whole box; sdmIsotropic fills the ball inside it, which an uneven
// range stretches into an ellipsoid.
void RandomOffset(TGLSourcePFXDispersionMode mode, TAffineVector& v, float f, const TGLCoordinates3* range)
{
    TAffineVector size{2 * f, 2 * f, 2 * f};
    if (range != nullptr)
        size = {range->X() * 2 * f, range->Y() * 2 * f, range->Z() * 2 * f};
    if (mode == sdmIsotropic) {
        // Rejection sampling: points of the unit cube outside the ball of radius 0.5 are drawn
        // again, which keeps the density even inside it. The ball takes up about 52% of the cube,
        // so two rounds are typical. The test must come before the multiplication by size, as it
        // assumes unscaled values.
        do {
            v[0] = static_cast<float>(Random() - 0.5);
            v[1] = static_cast<float>(Random() - 0.5);
            v[2] = static_cast<float>(Random() - 0.5);
        } while (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 0.25f);
        for (size_t i = 0; i < 3; ++i)
            v[i] *= size[i];
    } else {
        for (size_t i = 0; i < 3; ++i)
            v[i] = static_cast<float>((Random() - 0.5) * size[i]);
    }
}

// The dispersion range starts at 1 on each axis, so it leaves PositionDispersion unchanged until
// someone sets it.
TGLSourcePFXEffect::TGLSourcePFXEffect()
    : initialVelocity_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 0}, csVector)),
      initialPosition_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 1}, csPoint)),
      positionDispersionRange_(std::make_unique<TGLCoordinates3>(this, TVector{1, 1, 1, 1}, csPoint))
{}

TGLSourcePFXEffect::~TGLSourcePFXEffect() = default;

void TGLSourcePFXEffect::Publish(TPublisher& p)
{
    using C = TGLSourcePFXEffect;
    p.Property("InitialVelocity", &C::InitialVelocity, &C::SetInitialVelocity);
    p.Property("VelocityDispersion", &C::VelocityDispersion);
    p.Property("InitialPosition", &C::InitialPosition, &C::SetInitialPosition);
    p.Property("PositionDispersion", &C::PositionDispersion);
    p.Property("PositionDispersionRange", &C::PositionDispersionRange, &C::SetPositionDispersionRange);
    p.Property("ParticleInterval", &C::ParticleInterval, &C::SetParticleInterval);
    p.Property("VelocityMode", &C::VelocityMode).Default(svmAbsolute);
    p.Property("PositionMode", &C::PositionMode).Default(spmAbsoluteOffset);
    p.Property("DispersionMode", &C::DispersionMode).Default(sdmFast);
    p.Property("RotationDispersion", &C::RotationDispersion);
    p.Property("Enabled", &C::Enabled);
    p.Property("DisabledIfOwnerInvisible", &C::DisabledIfOwnerInvisible);
}

void TGLSourcePFXEffect::WriteToFiler(TWriter& writer)
{
    inherited::WriteToFiler(writer);
    // The format version, which ReadFromFiler tests to know what follows. The order of the writes
    // below is the format itself: a change here needs the same change in the reader and a higher
    // number.
    writer.WriteInteger(6);
    initialVelocity_->WriteToFiler(writer);
    initialPosition_->WriteToFiler(writer);
    positionDispersionRange_->WriteToFiler(writer);
    writer.WriteFloat(VelocityDispersion);
    writer.WriteFloat(PositionDispersion);
    writer.WriteFloat(particleInterval_);
    writer.WriteInteger(VelocityMode);
    writer.WriteInteger(DispersionMode);
    writer.WriteBoolean(Enabled);
    writer.WriteFloat(RotationDispersion);
    writer.WriteBoolean(DisabledIfOwnerInvisible);
    writer.WriteInteger(PositionMode);
}

// Reads the layouts of versions 0 to 6. A field that an older version lacks is not touched and
// keeps the value the effect already had: a version 2 stream supplies the range and
// DispersionMode, but leaves Enabled, RotationDispersion, DisabledIfOwnerInvisible and
// PositionMode as they were.
void TGLSourcePFXEffect::ReadFromFiler(TReader& reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader.ReadInteger();
    Assert(version <= 6, cUnknownArchiveVersion + IntToStr(version));
    initialVelocity_->ReadFromFiler(reader);
    initialPosition_->ReadFromFiler(reader);
    // The range sits among the coordinates, not at the end, so its test has to stand here;
    // skipping it wrongly would shift every later read.
    if (version > 1)
        positionDispersionRange_->ReadFromFiler(reader);
    VelocityDispersion = static_cast<float>(reader.ReadFloat());
    PositionDispersion = static_cast<float>(reader.ReadFloat());
    particleInterval_ = static_cast<float>(reader.ReadFloat());
    VelocityMode = ReadEnum(reader, svmRelative);
    if (version > 0)
        DispersionMode = ReadEnum(reader, sdmIsotropic);
    if (version > 2)
        Enabled = reader.ReadBoolean();
    if (version > 3)
        RotationDispersion = static_cast<float>(reader.ReadFloat());
    if (version > 4)
        DisabledIfOwnerInvisible = reader.ReadBoolean();
    if (version > 5)
        PositionMode = ReadEnum(reader, spmRelative);
}

// A negative interval becomes 0, which DoProgress takes as no timed emission at all; Burst and
// RingExplosion still work then.
void TGLSourcePFXEffect::SetParticleInterval(float value)
{
    if (particleInterval_ == value)
        return;
    particleInterval_ = value < 0 ? 0 : value;
    // Time saved up under a longer interval must not turn into a sudden burst under a shorter one.
    // With 0.9 saved and the interval going from 1 to 0.1, the next step would otherwise emit
    // about 8 particles at once.
    if (timeRemainder_ > particleInterval_)
        timeRemainder_ = particleInterval_;
}

// With spmRelative the initial position goes through the owner's whole transformation; otherwise
// it is an offset along the world axes that ignores how the owner is turned. The owner must not be
// null, which both callers check first.
TAffineVector TGLSourcePFXEffect::EmissionPoint(TGLBaseSceneObject* owner) const
{
    if (PositionMode == spmRelative)
        return owner->LocalToAbsolute(initialPosition_->AsAffineVector());
    return Add(owner->AbsoluteAffinePosition(), initialPosition_->AsAffineVector());
}

void TGLSourcePFXEffect::DoProgress(const TProgressTimes& progressTime)
{
    // Leaving before the time is added means that a disabled effect, like a hidden owner below,
    // saves up no backlog to be emitted on its return.
    if (!Enabled || Manager() == nullptr || particleInterval_ <= 0)
        return;
    TGLBaseSceneObject* owner = GetOwnerObject();
    if (owner != nullptr && !owner->Visible() && DisabledIfOwnerInvisible)
        return;
    timeRemainder_ += progressTime.deltaTime;
    // With an interval of 0.1 and 0.35 saved, (0.35 - 0.1) / 0.1 = 2.5 gives 2 particles and
    // leaves 0.15. When the quotient is below 1, n is 0 and Burst creates nothing.
    if (timeRemainder_ > particleInterval_) {
        // One interval's worth always stays behind.
        // A burst counts in Integer: a count beyond it (a tiny interval after a long pause) is cut, not wrapped.
        const int64_t n = std::min<int64_t>(Trunc((timeRemainder_ - particleInterval_) / particleInterval_),
                                            std::numeric_limits<int32_t>::max());
        Burst(progressTime.newTime, static_cast<int>(n));
        // Only the intervals actually emitted are taken off. The fraction carries over, so the
        // average rate does not depend on the length of the frames, and whatever a cut count left
        // out stays for later steps.
        timeRemainder_ -= static_cast<double>(n) * particleInterval_;
    }
}

// Creates nb particles that all carry the same creation time; a count of 0 or less creates none.
// Without a manager or an owner nothing happens.
void TGLSourcePFXEffect::Burst(double time, int nb)
{
    TGLParticleFXManager* manager = Manager();
    TGLBaseSceneObject* owner = GetOwnerObject();
    if (manager == nullptr || owner == nullptr)
        return;
    // LocalToAbsolute treats its argument as a point and adds the owner's position. Subtracting
    // the transformed zero point takes that position out again and leaves a pure displacement or
    // velocity.
    const TAffineVector origin = owner->LocalToAbsolute(TAffineVector{0, 0, 0});
    const TAffineVector p0 = EmissionPoint(owner);
    const float scale = EffectScale();
    for (int i = 0; i < nb; ++i) {
        TGLParticle* particle = manager->CreateParticle();
        particle->EffectScale = scale;
        TAffineVector a{};
        RandomOffset(DispersionMode, a, PositionDispersion, positionDispersionRange_.get());
        if (VelocityMode == svmRelative)
            a = Sub(owner->LocalToAbsolute(a), origin);
        // The scale widens the scatter around the emission point but does not move the point
        // itself.
        particle->Position = Add(p0, Scaled(a, scale));
        RandomOffset(DispersionMode, a, VelocityDispersion, nullptr);
        particle->Velocity = Scaled(Add(initialVelocity_->AsAffineVector(), a), scale);
        if (VelocityMode == svmRelative)
            particle->Velocity = Sub(owner->LocalToAbsolute(particle->Velocity), origin);
        particle->CreationTime = time;
        // The angle lies between 0 and RotationDispersion, not on both sides of zero as the
        // offsets do.
        particle->Rotation = RotationDispersion != 0 ? static_cast<float>(Random() * RotationDispersion) : 0;
    }
}

// Throws particles outwards in the plane of the owner's direction and the cross product of
// direction and up. Each gets a random heading in that plane and a speed between the two limits,
// then the initial velocity and the usual dispersion on top.
void TGLSourcePFXEffect::RingExplosion(double time, float minInitialSpeed, float maxInitialSpeed, int nbParticles)
{
    TGLParticleFXManager* manager = Manager();
    TGLBaseSceneObject* owner = GetOwnerObject();
    if (manager == nullptr || owner == nullptr || nbParticles <= 0)
        return;
    const TAffineVector p0 = EmissionPoint(owner);
    const TAffineVector axisX = owner->AbsoluteAffineDirection();
    const TAffineVector axisY = VectorCrossProduct(axisX, owner->AbsoluteAffineUp());
    const TAffineVector origin = owner->AbsoluteAffinePosition();
    for (int i = 0; i < nbParticles; ++i) {
        float fx;
        float fy;
        // (0, 0) has no direction: drawn again.
        do {
            fx = static_cast<float>(Random() - 0.5);
            fy = static_cast<float>(Random() - 0.5);
        } while (fx == 0 && fy == 0);
        // The reciprocal of the length, used to make the heading a unit vector: for (0.3, 0.4) the
        // length is 0.5, d is 2 and the heading (0.6, 0.8). This is why (0, 0) had to be excluded.
        const float d = RLength(fx, fy);
        TAffineVector v = Add(Scaled(axisX, fx * d), Scaled(axisY, fy * d));
        // The speed is applied before the initial velocity is added, so the limits bound the
        // outward part alone. Limits of 2 and 5 with a draw of 0.5 give 3.5.
        v = Scaled(v, static_cast<float>(Random() * (maxInitialSpeed - minInitialSpeed) + minInitialSpeed));
        v = Add(v, initialVelocity_->AsAffineVector());
        TGLParticle* particle = manager->CreateParticle();
        TAffineVector a{};
        RandomOffset(DispersionMode, a, PositionDispersion, positionDispersionRange_.get());
        particle->Position = Add(p0, a);
        RandomOffset(DispersionMode, a, VelocityDispersion, nullptr);
        particle->Velocity = Add(v, a);
        if (VelocityMode == svmRelative)
            particle->Velocity = Sub(owner->LocalToAbsolute(particle->Velocity), origin);
        particle->CreationTime = time;
    }
}

// With an empty name any source effect will do, and the first in the list is returned; one created
// on this path stays unnamed and is found again by its class. With a name, the lookup goes by that
// name only.
TGLSourcePFXEffect* GetOrCreateSourcePFX(TGLBaseSceneObject* obj, const std::string& name)
{
    TGLObjectEffects* effects = obj->Effects();
    if (name.empty()) {
        const int i = effects->IndexOfClass(XCollectionItemClassOf<TGLSourcePFXEffect>());
        if (i >= 0)
            return static_cast<TGLSourcePFXEffect*>(effects->Items(i));
        return TXCollectionItem::Create<TGLSourcePFXEffect>(effects);
    }
    const int i = effects->IndexOfName(name);
    if (i >= 0) {
        auto* found = dynamic_cast<TGLSourcePFXEffect*>(effects->Items(i));
        // The name belongs to an effect of another class. Raising here avoids both a wrongly typed
        // pointer and a second effect of the same name.
        if (found == nullptr)
            throw EInvalidCast();
        return found;
    }
    TGLSourcePFXEffect* created = TXCollectionItem::Create<TGLSourcePFXEffect>(effects);
    created->SetName(name);
    return created;
}

} // namespace vx
