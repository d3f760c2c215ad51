// The source effect: emission per tick, the interval setter, bursts and ring explosions drawn from the run-time
// random generator in a fixed order, the spread shapes, and finding or adding the effect on an object.
#include "engine/effects/GLParticleFX.h"
#include "engine/effects/RecordingManager.h"
#include "rtl/System.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace vx {
namespace {

using test::TRecordingManager;

// An effect of an unrelated class, there so that a lookup by name can hit the wrong type.
class TOtherEffect : public TGLObjectPostEffect {
    VX_XCOLLECTION_ITEM(TOtherEffect, TGLObjectPostEffect)
public:
    static std::string FriendlyName() { return "Other"; }
};

// Gives each test a scene object with one source effect bound to a recording manager. The random
// seed is saved and put back, so tests that set it do not influence others.
class SourceEffect : public ::testing::Test {
protected:
    SourceEffect() : owner(nullptr), manager(nullptr)
    {
        // Freed by its owner; the effect belongs to the object's effect collection.
        object = new TGLBaseSceneObject(&owner);
        effect = GetOrCreateSourcePFX(object);
        effect->SetManager(&manager);
        savedSeed = RandSeed;
    }
    ~SourceEffect() override { RandSeed = savedSeed; }

    void Tick(double newTime, double delta)
    {
        TProgressTimes t;
        t.newTime = newTime;
        t.deltaTime = delta;
        effect->DoProgress(t);
    }
    TGLParticle* Particle(int i) { return manager.Particles()->Items(i); }

    // Members are destroyed in reverse order, so the manager goes before the owner, and the effect
    // may still be bound to it at that moment.
    TComponent owner;
    TRecordingManager manager;
    TGLBaseSceneObject* object;
    TGLSourcePFXEffect* effect;
    uint32_t savedSeed;
};

TEST_F(SourceEffect, KeepsOneIntervalInTheRemainder)
{
    // The number emitted is the whole part of (remainder - interval) / interval. The first tick
    // has 0.3125, giving 1.5, so 1 particle, and 0.1875 remains. The second has 0.5, giving 3, and
    // 0.125 remains. The third has 0.4375, giving 2.5, so 2. These values are exact in binary, so
    // the results do not hang on rounding.
    effect->SetParticleInterval(0.125f);
    const int counts[] = {1, 3, 2};
    const double remainders[] = {0.1875, 0.125, 0.1875};
    int total = 0;
    for (int i = 0; i < 3; ++i) {
        Tick(0.3125 * (i + 1), 0.3125);
        total += counts[i];
        EXPECT_EQ(manager.ParticleCount(), total) << "tick " << i;
        EXPECT_DOUBLE_EQ(effect->TimeRemainder(), remainders[i]) << "tick " << i;
    }
    // Index 3 is the last of the three particles from the second tick.
    EXPECT_EQ(Particle(3)->CreationTime, 0.625) << "created at the tick's new time";
    // A shorter interval cuts the remainder down to it; a negative one stops emission.
    effect->SetParticleInterval(0.1f);
    EXPECT_DOUBLE_EQ(effect->TimeRemainder(), 0.1f);
    effect->SetParticleInterval(-1);
    EXPECT_EQ(effect->ParticleInterval(), 0);
    Tick(2, 1);
    EXPECT_EQ(manager.ParticleCount(), total);
}

TEST_F(SourceEffect, EmitsNothingWhenDisabledOrHiddenOrUnbound)
{
    effect->SetParticleInterval(0.125f);
    effect->Enabled = false;
    Tick(1, 1);
    effect->Enabled = true;
    effect->DisabledIfOwnerInvisible = true;
    object->SetVisible(false);
    Tick(2, 1);
    EXPECT_EQ(manager.ParticleCount(), 0);
    // Suppressed ticks must not save up time, or the effect would release a flood of particles
    // once it is enabled again.
    EXPECT_EQ(effect->TimeRemainder(), 0);
    effect->DisabledIfOwnerInvisible = false;
    Tick(3, 1);
    // The object is still hidden, but that no longer counts. One second gives (1 - 0.125) / 0.125
    // = 7; time saved from the earlier ticks would have given more.
    EXPECT_EQ(manager.ParticleCount(), 7);
    effect->SetManager(nullptr);
    Tick(4, 1);
    effect->Burst(4, 3);
    EXPECT_EQ(manager.ParticleCount(), 7);
}

TEST_F(SourceEffect, BurstDrawsPositionThenVelocityThenRotation)
{
    object->Position()->SetPoint(1, 2, 3);
    effect->InitialPosition()->SetPoint(0.5f, 0, 0);
    effect->InitialVelocity()->SetVector(0, 1, 0);
    effect->PositionDispersion = 2;
    effect->PositionDispersionRange()->SetPoint(1, 2, 3);
    effect->VelocityDispersion = 1;
    effect->SetEffectScale(2);
    effect->RotationDispersion = 90;
    // The test replays the generator from the same seed and works out each value itself, so the
    // order of the draws is part of what is checked.
    RandSeed = 20261218;
    effect->Burst(7, 2);
    const uint32_t after = RandSeed;

    RandSeed = 20261218;
    const float range[] = {1, 2, 3};
    const float start[] = {1.5f, 2, 3};
    const float initialVelocity[] = {0, 1, 0};
    ASSERT_EQ(manager.ParticleCount(), 2);
    for (int i = 0; i < 2; ++i) {
        TGLParticle* p = Particle(i);
        float offset[3];
        // The last factor is PositionDispersion, so x spans -2 to 2, y -4 to 4 and z -6 to 6
        // before the effect scale.
        for (int c = 0; c < 3; ++c)
            offset[c] = float((Random() - 0.5) * (range[c] * 2 * 2));
        // Only the random offset is scaled. The start, object position plus initial position, is
        // not: x stays at 1 + 0.5 = 1.5.
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(p->Position[c], start[c] + offset[c] * 2) << "particle " << i << " axis " << c;
        for (int c = 0; c < 3; ++c)
            offset[c] = float((Random() - 0.5) * 2);
        // For the velocity, the scale applies to the initial value and the random part together.
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(p->Velocity[c], (initialVelocity[c] + offset[c]) * 2) << "particle " << i;
        EXPECT_FLOAT_EQ(p->Rotation, float(Random() * 90));
        EXPECT_EQ(p->EffectScale, 2);
        EXPECT_EQ(p->CreationTime, 7);
    }
    // Equal seeds prove that Burst made exactly as many draws as the replay, with none left over.
    EXPECT_EQ(RandSeed, after);
}

TEST_F(SourceEffect, WithoutRotationDispersionTheRotationDrawsNothing)
{
    RandSeed = 99;
    effect->Burst(0, 1);
    const uint32_t after = RandSeed;
    RandSeed = 99;
    // Three draws for the position and three for the velocity; the rotation would have been the
    // seventh.
    for (int i = 0; i < 6; ++i)
        Random();
    EXPECT_EQ(after, RandSeed);
    EXPECT_EQ(Particle(0)->Rotation, 0);
}

TEST_F(SourceEffect, RingExplosionLaunchesInThePlaneAcrossTheOwnersUpAxis)
{
    // Direction (0, 0, 1) and up (0, 1, 0): the ring spans X = (0, 0, 1) and Y = X × up = (-1, 0, 0).
    effect->InitialVelocity()->SetVector(0, 0.5f, 0);
    effect->PositionDispersion = 1;
    effect->VelocityDispersion = 0.5f;
    RandSeed = 4242;
    // Created at time 3 with speeds from 2 to 4, three particles. Each one takes nine draws: two
    // for the direction, one for the speed, three for the position and three for the velocity
    // spread.
    effect->RingExplosion(3, 2, 4, 3);
    const uint32_t after = RandSeed;

    RandSeed = 4242;
    ASSERT_EQ(manager.ParticleCount(), 3);
    for (int i = 0; i < 3; ++i) {
        TGLParticle* p = Particle(i);
        const float fx = float(Random() - 0.5);
        const float fy = float(Random() - 0.5);
        // Scales (fx, fy) to length 1, so the speed alone decides how fast a particle leaves.
        const float d = 1 / std::sqrt(fx * fx + fy * fy);
        const float speed = float(Random() * (4 - 2) + 2);
        float position[3];
        for (float& c : position)
            c = float((Random() - 0.5) * 2);
        float spread[3];
        for (float& c : spread)
            c = float((Random() - 0.5) * 1);
        // fx * X + fy * Y is (-fy, 0, fx), so the ring adds nothing along the up axis, where only
        // the initial 0.5 and the spread remain.
        EXPECT_FLOAT_EQ(p->Velocity[0], -fy * d * speed + spread[0]) << "particle " << i;
        EXPECT_FLOAT_EQ(p->Velocity[1], 0.5f + spread[1]);
        EXPECT_FLOAT_EQ(p->Velocity[2], fx * d * speed + spread[2]);
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(p->Position[c], position[c]);
        EXPECT_EQ(p->CreationTime, 3);
    }
    EXPECT_EQ(RandSeed, after);
    // A count of zero adds no particle.
    effect->RingExplosion(3, 2, 4, 0);
    EXPECT_EQ(manager.ParticleCount(), 3);
}

TEST_F(SourceEffect, IsotropicSpreadsFillTheEllipsoidAndFastSpreadsTheBox)
{
    effect->PositionDispersion = 1;
    effect->PositionDispersionRange()->SetPoint(1, 2, 3);
    RandSeed = 7;
    effect->DispersionMode = sdmIsotropic;
    effect->Burst(0, 10000);
    float largest = 0;
    for (int i = 0; i < 10000; ++i) {
        const TAffineVector& v = Particle(i)->Position;
        // Squared distance with each axis divided by its range 1, 2 or 3, so 1 is the surface of
        // the ellipsoid.
        const float r = v[0] * v[0] + v[1] * v[1] / 4 + v[2] * v[2] / 9;
        ASSERT_LE(r, 1 + 1e-5f) << "particle " << i;
        largest = std::max(largest, r);
    }
    // Guards against a spread that stays inside but bunches near the centre.
    EXPECT_GT(largest, 0.95f);
    effect->DispersionMode = sdmFast;
    effect->Burst(0, 10000);
    int outside = 0;
    // The second burst is appended, so its particles start at index 10000.
    for (int i = 10000; i < 20000; ++i) {
        const TAffineVector& v = Particle(i)->Position;
        EXPECT_LE(std::abs(v[2]), 3);
        if (v[0] * v[0] + v[1] * v[1] / 4 + v[2] * v[2] / 9 > 1)
            ++outside;
    }
    // An ellipsoid fills pi / 6, about 52 %, of its box, so an even spread puts roughly 4800 of
    // 10000 outside; 3000 leaves ample room.
    EXPECT_GT(outside, 3000) << "the box's corners lie outside the ellipsoid";
}

TEST_F(SourceEffect, GetOrCreateFindsByClassOrNameAndRefusesAnotherClass)
{
    EXPECT_EQ(GetOrCreateSourcePFX(object), effect);
    // No effect bears this name yet, so a second one is created although one of the same class
    // exists.
    TGLSourcePFXEffect* named = GetOrCreateSourcePFX(object, "Smoke");
    EXPECT_NE(named, effect);
    EXPECT_EQ(named->Name(), "Smoke");
    EXPECT_EQ(GetOrCreateSourcePFX(object, "Smoke"), named);
    EXPECT_EQ(TGLSourcePFXEffect::FriendlyName(), "PFX Source");
    TXCollectionItem::Create<TOtherEffect>(object->Effects())->SetName("Plain");
    try {
        // The name matches but the class does not, so the call throws instead of returning the
        // effect or adding another of that name.
        GetOrCreateSourcePFX(object, "Plain");
        FAIL() << "no error";
    } catch (const EInvalidCast& e) {
        EXPECT_EQ(e.Message(), "Invalid class typecast");
    }
    // The fixture's effect, Smoke and Plain: the failed call added nothing.
    EXPECT_EQ(object->Effects()->Count(), 3);
}

} // namespace
} // namespace vx
