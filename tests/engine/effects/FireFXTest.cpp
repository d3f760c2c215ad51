// The fire manager: births on the interval accumulator, ageing with the last particle moved into a dead slot,
// explosions drawn from the run-time random generator in a fixed order, the capacity and colour setters, the
// links to effects, cadencer and reference, and the effect's record and binding by manager name.
#include "engine/effects/GLFireFX.h"
#include "engine/effects/GLThorFX.h"
#include "engine/effects/MotionTestSupport.h"
#include "engine/scene/GLManager.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace vx {
namespace {

using motiontest::Bytes;
using motiontest::Hex;
using motiontest::ReadRecord;
using motiontest::WriteRecord;

// Counts the repaints its effects ask for.
class TRepaintCounter : public TGLBaseSceneObject {
    VX_CLASS(TRepaintCounter, TGLBaseSceneObject)
public:
    using TGLBaseSceneObject::TGLBaseSceneObject;
    // The count goes up before the inherited handling runs, and the sender is kept so that a test
    // can tell which effect asked for the repaint.
    void NotifyChange(TObject* Sender) override
    {
        ++Repaints;
        LastSender = Sender;
        TGLBaseSceneObject::NotifyChange(Sender);
    }
    int Repaints = 0;
    TObject* LastSender = nullptr;
};

// Fixture for the fire tests: one manager driven by the base class's cadencer, with the global
// random generator started from a fixed seed so that births repeat from run to run.
class FireManager : public motiontest::SteppedScene {
protected:
    FireManager()
    {
        // RandSeed is global state, so it is saved before being overwritten and put back in the
        // destructor; otherwise the fixed seed would leak into tests that run later.
        savedSeed = RandSeed;
        RandSeed = 20261218;
        // The owner component frees the manager, so the fixture has no delete of its own. As a
        // member of this class, owner is destroyed before the cadencer of the base class.
        manager = new TGLFireFXManager(&owner);
        manager->SetCadencer(&cadencer);
    }
    ~FireManager() override { RandSeed = savedSeed; }

    // The reference points into the manager's own array, and an update changes or refills slots in
    // place. Copy the particle if its old values are needed after a step.
    const TFireParticle& P(int i) const { return manager->Particles()[i]; }

    TComponent owner{nullptr};
    TGLFireFXManager* manager = nullptr;
    uint32_t savedSeed = 0;
};

// A birth worked out from the same draws: three radius draws, the turn about Y, then the life.
struct TBirth {
    // The position is final, with the turn and the reference point already applied. timeToLive is
    // also the expected LifeLength, since the two are equal at birth.
    float x, y, z, timeToLive;
};

// Replays one birth from the current RandSeed, using five draws. The order of the Random calls is
// the point of the helper: swapping two of them would give different numbers even though the
// formulas stayed right.
TBirth DrawBirth(float radius, float crown, float life, const TVector& o)
{
    // Maps a draw from 0 up to 1 onto -radius up to radius; with radius 0.5 a draw of 0.75 gives
    // 0.25.
    const float x = float((2 * Random() - 1) * radius);
    const float y = float((2 * Random() - 1) * radius);
    // The crown is added to z before the turn, so it ends up as a horizontal distance in a random
    // direction. With radius 0.5 and crown 2, z starts between 1.5 and 2.5 and is then swung about
    // Y.
    const float z = float((2 * Random() - 1) * radius + crown);
    const double a = float(Random() * 2 * std::numbers::pi);
    // Turning by a about Y takes x towards -z: (x cos a + z sin a, y, z cos a - x sin a).
    const float turnedX = float(x * std::cos(a) + z * std::sin(a));
    // A quarter turn takes (x, z) = (1, 0) to (0, -1). It needs the unturned x, which is why the
    // turned values have variables of their own.
    const float turnedZ = float(z * std::cos(a) - x * std::sin(a));
    // The life draw comes last and gives between half and the whole of life: for life 4, from 2 up
    // to 4. The reference's position is added after the turn, so the turn is about the reference
    // and not the world's origin.
    return {turnedX + o[0], y + o[1], turnedZ + o[2], float((Random() * 0.5 + 0.5) * life)};
}

TEST_F(FireManager, HasItsCreationValues)
{
    EXPECT_EQ(manager->MaxParticles(), 256);
    EXPECT_EQ(manager->ParticleLife, 3);
    EXPECT_EQ(manager->ParticleSize, 1);
    EXPECT_EQ(manager->FireDensity, 1);
    // The f suffix is needed here and for the interval: 0.86 and 0.1 have no exact binary form, so
    // a float would not equal the double literal.
    EXPECT_EQ(manager->FireEvaporation, 0.86f);
    EXPECT_EQ(manager->FireCrown, 0);
    EXPECT_EQ(manager->ParticleInterval, 0.1f);
    EXPECT_EQ(manager->FireRadius, 1);
    EXPECT_TRUE(manager->UseInterval);
    EXPECT_TRUE(manager->NoZWrite);
    EXPECT_FALSE(manager->Disabled || manager->Paused);
    EXPECT_EQ(manager->InnerColor()->Color(), (TColorVector{1, 1, 0, 1}));
    EXPECT_EQ(manager->OuterColor()->Color(), (TColorVector{1, 0.5f, 0, 1}));
    EXPECT_EQ(manager->FireDir()->AsVector(), (TVector{0, 0.5f, 0, 1}));
    EXPECT_EQ(manager->InitialDir()->AsVector(), (TVector{0, 1, 0, 1}));
    EXPECT_EQ(manager->ParticleCount(), 0);
    EXPECT_EQ(FindManager(TGLFireFXManager::StaticClass(), ""), manager) << "registered";
}

// Step and interval are powers of two, so the accumulator can be compared exactly. Each tick adds
// 0.0625 / 0.125 = 0.5. The second tick reaches exactly 1 and bears nothing, as a birth needs more
// than 1; the third reaches 1.5, bears one particle and keeps the fraction 0.5. Ageing comes
// before births within a tick, so a newborn keeps its full life.
TEST_F(FireManager, WithAnIntervalOneParticleIsBornEverySecondTickFromTheThird)
{
    manager->ParticleInterval = 0.125f;
    const float accumulators[] = {0.5f, 1.0f, 0.5f, 1.0f, 0.5f, 1.0f};
    const int counts[] = {0, 0, 1, 1, 2, 2};
    for (int tick = 0; tick < 6; ++tick) {
        StepTo(0.0625 * (tick + 1));
        EXPECT_EQ(manager->IntervalAccumulator(), accumulators[tick]) << "tick " << tick;
        EXPECT_EQ(manager->ParticleCount(), counts[tick]) << "tick " << tick;
    }
    // The life factor runs from 0.5 to 1, so a ParticleLife of 3 gives lengths from 1.5 to 3.
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(P(i).LifeLength, 1.5f);
        EXPECT_LE(P(i).LifeLength, 3.0f);
    }
    // Born on the third and fifth ticks, unaged there: aged three ticks and one since.
    EXPECT_FLOAT_EQ(P(0).TimeToLive, P(0).LifeLength - 0.1875f);
    EXPECT_FLOAT_EQ(P(1).TimeToLive, P(1).LifeLength - 0.0625f);
}

TEST_F(FireManager, BirthsAreDrawnRadiusTurnThenLifeAroundTheReference)
{
    auto* reference = scene.Objects()->AddNewChild<TGLDummyCube>();
    reference->Position()->SetPoint(1, 2, 3);
    manager->SetReference(reference);
    // Without the interval one update fills the free capacity, so the three births come from a
    // single call and their draws follow one another.
    manager->UseInterval = false;
    manager->SetMaxParticles(3);
    manager->FireRadius = 0.5f;
    manager->FireCrown = 2;
    manager->ParticleLife = 4;
    manager->FireDensity = 0.75f;
    manager->InitialDir()->SetPoint(0, 2, 0);
    // Set directly before the update, so that the first draw belongs to the first particle and the
    // replay below can start from the same state.
    RandSeed = 4242;
    manager->UpdateFire(0.05, 0.1f, 4, 0.75f);
    // The generator's end state is kept for the comparison after the replay; it catches a draw too
    // many or too few even where the particle values happen to agree.
    const uint32_t after = RandSeed;

    RandSeed = 4242;
    ASSERT_EQ(manager->ParticleCount(), 3) << "refilled to capacity without an interval";
    for (int i = 0; i < 3; ++i) {
        const TBirth b = DrawBirth(0.5f, 2, 4, TVector{1, 2, 3, 1});
        SCOPED_TRACE("particle " + std::to_string(i));
        // The tolerance on the position covers rounding in the turn. The life involves no
        // trigonometry and is compared exactly further down.
        EXPECT_NEAR(P(i).Position[0], b.x, 1e-5);
        EXPECT_NEAR(P(i).Position[1], b.y, 1e-5);
        EXPECT_NEAR(P(i).Position[2], b.z, 1e-5);
        EXPECT_EQ(P(i).Position[3], 1);
        EXPECT_EQ(P(i).Speed, (TVector{0, 2, 0, 1}));
        EXPECT_EQ(P(i).TimeToLive, b.timeToLive);
        EXPECT_EQ(P(i).LifeLength, b.timeToLive);
        EXPECT_EQ(P(i).Alpha, 0.75f);
    }
    EXPECT_EQ(RandSeed, after) << "five draws a particle";
    EXPECT_EQ(manager->IntervalAccumulator(), 0.5f) << "the fraction of 0.05 / 0.1";

    // The next step first ages and moves: speed by FireDir, then position by the new speed.
    const TFireParticle before = P(0);
    // Births are switched off so that the step shows ageing and movement alone. Lives here are at
    // least 2, so a step of 0.5 kills nothing and slot 0 still holds the same particle.
    manager->Disabled = true;
    manager->UpdateFire(0.5, 0.1f, 4, 0.75f);
    EXPECT_FLOAT_EQ(P(0).TimeToLive, before.TimeToLive - 0.5f);
    // The speed grows by FireDir times the step: 2 + 0.5 * 0.5 = 2.25. The position then moves by
    // 2.25 * 0.5 = 1.125; moving before accelerating would give 1.
    EXPECT_FLOAT_EQ(P(0).Speed[1], 2.25f);
    EXPECT_FLOAT_EQ(P(0).Position[1], before.Position[1] + 2.25f * 0.5f);
    EXPECT_FLOAT_EQ(P(0).Position[0], before.Position[0]);
}

// Pins the compaction order, which decides where survivors end up. In the first case slot 0 dies
// and takes particle 3, giving 3, 1, 2. In the third, slot 1 takes particle 3 and then particle 2,
// both of which die there, and 0 remains.
TEST_F(FireManager, ADeadSlotTakesTheLastParticleWhichIsExaminedInItsPlace)
{
    manager->UseInterval = false;
    manager->SetMaxParticles(4);
    // A step of zero length gives births without ageing anything.
    manager->UpdateFire(0, 1, 3, 1);
    ASSERT_EQ(manager->ParticleCount(), 4);
    manager->Disabled = true;
    struct TCase {
        std::vector<float> timesToLive;
        std::vector<int> survivors; // the old indices, slot by slot
    };
    const TCase cases[] = {
        {{0.1f, 2, 2, 2}, {3, 1, 2}},
        {{0.1f, 2, 2, 0.1f}, {2, 1}}, // the last, moved into slot 0, dies there too
        {{2, 0.1f, 0.1f, 0.1f}, {0}},
        {{0.1f, 0.1f, 0.1f, 0.1f}, {}},
    };
    for (const TCase& c : cases) {
        // Cutting the capacity to 0 empties the array, so each case starts with four new
        // particles. Disabled has to be off for this refill and on again before the step that
        // kills, or new births would fill the freed slots.
        manager->SetMaxParticles(0);
        manager->Disabled = false;
        manager->SetMaxParticles(4);
        manager->UpdateFire(0, 1, 3, 1);
        manager->Disabled = true;
        for (int i = 0; i < 4; ++i) {
            manager->Particles()[i].TimeToLive = c.timesToLive[size_t(i)];
            // Alpha serves as a label holding the old index: it travels with the particle when a
            // slot is refilled, and the step leaves it unchanged.
            manager->Particles()[i].Alpha = float(i);
        }
        // A step of 0.5 kills the particles with 0.1 left and leaves the others 1.5.
        manager->UpdateFire(0.5, 1, 3, 1);
        ASSERT_EQ(manager->ParticleCount(), int(c.survivors.size()));
        for (size_t slot = 0; slot < c.survivors.size(); ++slot)
            EXPECT_EQ(P(int(slot)).Alpha, float(c.survivors[slot])) << "slot " << slot;
    }
}

TEST_F(FireManager, DisabledAgesWithoutBirthsAndPausedOrNoIntervalStopsEverything)
{
    manager->UseInterval = false;
    manager->SetMaxParticles(2);
    StepTo(0.1);
    ASSERT_EQ(manager->ParticleCount(), 2);
    const float ttl = P(0).TimeToLive;
    // Less than the coming step of 0.1, so this particle dies. It is in the last slot, so nothing
    // is moved and P(0) is still the particle whose life was noted.
    manager->Particles()[1].TimeToLive = 0.05f;
    manager->Disabled = true;
    StepTo(0.2);
    EXPECT_EQ(manager->ParticleCount(), 1) << "no birth fills the dead slot";
    EXPECT_FLOAT_EQ(P(0).TimeToLive, ttl - 0.1f);
    manager->Disabled = false;
    // The two stops are tested apart: first paused with a valid interval, then running with an
    // interval of 0. Births are enabled and a slot is free both times, so an unchanged count and
    // an unchanged life show that births and ageing both stand still.
    for (const bool paused : {true, false}) {
        manager->Paused = paused;
        manager->ParticleInterval = paused ? 0.1f : 0;
        StepTo(paused ? 0.3 : 0.4);
        EXPECT_EQ(manager->ParticleCount(), 1);
        EXPECT_FLOAT_EQ(P(0).TimeToLive, ttl - 0.1f);
    }
}

// The sign of the burst does not matter: 1 and -1 both double the step of 0.125 to 0.25, and 3
// makes it 0.5. Even that is below the shortest possible life of 1.5, so the particle survives to
// be measured.
TEST_F(FireManager, FireBurstScalesTheStepByOnePlusItsMagnitude)
{
    for (const float burst : {0.0f, 1.0f, -1.0f, 3.0f}) {
        manager->FireInit();
        manager->FireBurst = 0;
        manager->UseInterval = false;
        manager->SetMaxParticles(1);
        manager->UpdateFire(0, 1, 3, 1);
        const float ttl = P(0).TimeToLive;
        manager->Disabled = true;
        manager->FireBurst = burst;
        // StepTo takes an absolute time and the clock runs on between rounds, so the step is added
        // to the current time.
        StepTo(cadencer.CurrentTime() + 0.125);
        EXPECT_FLOAT_EQ(P(0).TimeToLive, ttl - 0.125f * (1 + std::abs(burst))) << "burst " << burst;
        // The next round needs births again to get its particle.
        manager->Disabled = false;
    }
}

TEST_F(FireManager, CapacityAndColourSetters)
{
    manager->UseInterval = false;
    manager->SetMaxParticles(10);
    manager->UpdateFire(0, 1, 3, 1);
    ASSERT_EQ(manager->ParticleCount(), 10);
    manager->SetMaxParticles(4);
    EXPECT_EQ(manager->ParticleCount(), 4) << "cut to the new capacity";
    // A negative capacity counts as 0.
    manager->SetMaxParticles(-5);
    EXPECT_EQ(manager->MaxParticles(), 0);
    EXPECT_EQ(manager->ParticleCount(), 0);
    manager->UpdateFire(1, 1, 3, 1);
    manager->IsotropicExplosion(1, 2, 1);
    EXPECT_EQ(manager->ParticleCount(), 0) << "no capacity, no particle";

    manager->SetMaxParticles(6);
    manager->UpdateFire(0, 1, 3, 1);
    ASSERT_EQ(manager->ParticleCount(), 6);
    // Handing the manager its own colour must not reset the fire, while assigning another colour
    // object empties the array.
    manager->SetInnerColor(manager->InnerColor());
    EXPECT_EQ(manager->ParticleCount(), 6) << "its own colour object changes nothing";
    TGLColor blue(nullptr, TColorVector{0, 0, 1, 1});
    manager->SetInnerColor(&blue);
    EXPECT_EQ(manager->InnerColor()->Color(), blue.Color());
    EXPECT_EQ(manager->ParticleCount(), 0) << "a new inner colour empties the array";
    // Refilled first, because the count of 0 after the outer colour's setter would prove nothing
    // on an array that was already empty.
    manager->UpdateFire(0, 1, 3, 1);
    manager->SetOuterColor(&blue);
    EXPECT_EQ(manager->ParticleCount(), 0);
    EXPECT_EQ(manager->IntervalAccumulator(), 0);
}

// One particle takes eight draws: three for the direction, one for the speed, three for the
// position jitter and one for the life. The replay below has to keep that order.
TEST_F(FireManager, IsotropicExplosionDrawsDirectionSpeedJitterThenLife)
{
    manager->SetMaxParticles(50);
    manager->FireRadius = 0.25f;
    manager->ParticleLife = 2;
    manager->FireDensity = 0.5f;
    RandSeed = 777;
    manager->IsotropicExplosion(1, 3, 2, 3);
    const uint32_t after = RandSeed;
    ASSERT_EQ(manager->ParticleCount(), 3);
    RandSeed = 777;
    for (int i = 0; i < 3; ++i) {
        // The elements of a braced list are evaluated from left to right, so x, y and z get their
        // draws in that order. Separate function arguments would not guarantee it.
        TVector d{float(Random() - 0.5), float(Random() - 0.5), float(Random() - 0.5), 0};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Between the minimum 1 and the maximum 3; a draw of 0.5 gives 2.
        const float speed = float(1 + Random() * 2);
        float jitter[3];
        for (float& j : jitter)
            j = float((2 * Random() - 1) * 0.25);
        // The explosion's third argument multiplies the life: ParticleLife 2 times 2 times a
        // factor from 0.5 to 1 gives 2 to 4.
        const float ttl = float((Random() * 0.5 + 0.5) * 2 * 2);
        SCOPED_TRACE("particle " + std::to_string(i));
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(P(i).Speed[c], d[c] / length * speed, 1e-4);
            EXPECT_NEAR(P(i).Position[c], jitter[c], 1e-6);
        }
        EXPECT_EQ(P(i).Speed[3], 0);
        EXPECT_EQ(P(i).Position[3], 1);
        EXPECT_FLOAT_EQ(P(i).TimeToLive, ttl);
        EXPECT_EQ(P(i).LifeLength, P(i).TimeToLive);
        EXPECT_EQ(P(i).Alpha, 0.5f);
    }
    EXPECT_EQ(RandSeed, after);
    // Without the count argument the 47 free places are filled and the three particles already
    // there stay; a further call on the full array adds nothing.
    manager->IsotropicExplosion(1, 3, 1);
    EXPECT_EQ(manager->ParticleCount(), 50) << "-1 fills up to the capacity";
    manager->IsotropicExplosion(1, 3, 1);
    EXPECT_EQ(manager->ParticleCount(), 50);
}

TEST_F(FireManager, RingExplosionLaunchesInThePlaneOfItsTwoVectors)
{
    manager->SetMaxParticles(8);
    // With radius 0 the jitter is nothing, but its three draws are still taken and have to be
    // skipped in the replay.
    manager->FireRadius = 0;
    RandSeed = 31337;
    manager->RingExplosion(2, 4, 1, {1, 0, 0}, {0, 0, 1}, 2);
    const uint32_t after = RandSeed;
    ASSERT_EQ(manager->ParticleCount(), 2);
    RandSeed = 31337;
    for (int i = 0; i < 2; ++i) {
        const float fx = float(Random() - 0.5);
        const float fy = float(Random() - 0.5);
        // Scales the pair to length 1, so that the speed alone sets how fast the particle flies:
        // (0.3, 0.4) gives k = 2 and the direction (0.6, 0.8).
        const float k = 1 / std::sqrt(fx * fx + fy * fy);
        const float speed = float(2 + Random() * 2);
        // Passes over the three jitter draws and the life draw, so that the next round starts at
        // the second particle's direction.
        for (int c = 0; c < 4; ++c)
            Random();
        SCOPED_TRACE("particle " + std::to_string(i));
        EXPECT_FLOAT_EQ(P(i).Speed[0], fx * k * speed);
        EXPECT_EQ(P(i).Speed[1], 0);
        EXPECT_FLOAT_EQ(P(i).Speed[2], fy * k * speed);
        EXPECT_FLOAT_EQ(P(i).Speed[3], speed) << "w 1 before the scaling";
    }
    EXPECT_EQ(RandSeed, after);
    // A first draw of exactly one half gives fx = 0 (the next seed cannot give fy = 0 too): the direction is
    // ringVectorY alone, at full speed.
    RandSeed = 0xA6B05733u;
    // Equal minimum and maximum fix the speed at 2 whatever the draw, so the expected vector can
    // be written out. The new particle is appended in slot 2, behind the two from the first
    // explosion.
    manager->RingExplosion(2, 2, 1, {1, 0, 0}, {0, 0, 1}, 1);
    ASSERT_EQ(manager->ParticleCount(), 3);
    EXPECT_EQ(P(2).Speed, (TVector{0, 0, 2, 2}));
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// An interval of 0 stops the simulation, but a tick still notifies the object of each bound
// effect, with the effect as sender. Binding to the same manager a second time must not list the
// client twice, or its object would be repainted twice a tick.
TEST_F(FireManager, TicksRepaintEveryClientsObjectAlsoWithoutSimulation)
{
    auto* a = scene.Objects()->AddNewChild<TRepaintCounter>();
    auto* b = scene.Objects()->AddNewChild<TRepaintCounter>();
    TGLBFireFX* ea = GetOrCreateFireFX(a);
    TGLBFireFX* eb = GetOrCreateFireFX(b->Effects());
    EXPECT_EQ(GetOrCreateFireFX(a->Effects()), ea) << "one effect per object";
    EXPECT_EQ(a->Effects()->Count(), 1);
    ea->SetManager(manager);
    eb->SetManager(manager);
    ea->SetManager(manager);
    EXPECT_EQ(manager->ClientCount(), 2);
    manager->ParticleInterval = 0;
    StepTo(0.1);
    EXPECT_EQ(a->Repaints, 1);
    EXPECT_EQ(a->LastSender, ea);
    EXPECT_EQ(b->Repaints, 1);
    eb->SetManager(nullptr);
    StepTo(0.2);
    EXPECT_EQ(b->Repaints, 1);
    EXPECT_EQ(manager->ClientCount(), 1);
}

// Manager and effect refer to each other, so whichever goes first has to clear the other's link.
// The same holds for the manager's reference and cadencer, which can be freed while it lives on.
TEST_F(FireManager, LinksAreClearedFromBothSides)
{
    TGLBFireFX* effect = GetOrCreateFireFX(object);
    effect->SetManager(manager);
    auto* other = new TGLFireFXManager(&owner);
    TGLBFireFX copy;
    copy.Assign(effect);
    EXPECT_EQ(copy.Manager(), manager);
    EXPECT_EQ(copy.Name(), effect->Name());
    // Rebinding takes the copy off the first manager's list, which leaves the original effect as
    // its one client.
    copy.SetManager(other);
    EXPECT_EQ(manager->ClientCount(), 1);
    EXPECT_EQ(other->ClientCount(), 1);
    delete other;
    EXPECT_EQ(copy.Manager(), nullptr) << "a destroyed manager unbinds its effects";
    EXPECT_EQ(FindManager(TGLFireFXManager::StaticClass(), ""), manager) << "and leaves the registry";
    delete effect;
    EXPECT_EQ(manager->ClientCount(), 0) << "a destroyed effect leaves its manager";

    // A freed reference or cadencer is forgotten, so that the next tick reads neither.
    auto* reference = scene.Objects()->AddNewChild<TGLDummyCube>();
    manager->SetReference(reference);
    delete reference;
    EXPECT_EQ(manager->Reference(), nullptr);
    // The first update of this manager: 0.2 / 0.1 is well above 1, yet with the interval in use it
    // still bears a single particle.
    manager->UpdateFire(0.2, 0.1f, 3, 1);
    EXPECT_EQ(manager->ParticleCount(), 1);
    auto* ownCadencer = new TGLCadencer(nullptr);
    // Changing the cadencer also ends the subscription to the old one; otherwise the manager would
    // be ticked by both.
    manager->SetCadencer(ownCadencer);
    EXPECT_EQ(cadencer.SubscriberCount(), 0);
    delete ownCadencer;
    EXPECT_EQ(manager->Cadencer(), nullptr);
}

TEST(FireEffectRecord, IsVersionAndManagerName)
{
    TGLFireFXManager manager(nullptr);
    manager.SetName("Flame");
    TGLBFireFX effect;
    effect.SetManager(&manager);
    EXPECT_EQ(Hex(WriteRecord(effect)), "02 00 06 05 46 6C 61 6D 65");
    TGLBFireFX unbound;
    EXPECT_EQ(Hex(WriteRecord(unbound)), "02 00 06 00");

    TGLBFireFX read;
    // Bound on purpose before reading: the record must drop the existing link, which is why the
    // manager is left with one client, and keep the name for later.
    read.SetManager(&manager);
    ReadRecord(read, Bytes("02 00 06 05 46 6C 61 6D 65"));
    EXPECT_EQ(read.Manager(), nullptr) << "bound only once loaded";
    EXPECT_EQ(read.PendingManagerName(), "Flame");
    EXPECT_EQ(manager.ClientCount(), 1);
    // An unknown version is refused with an exception instead of being read as if it had the
    // current layout.
    EXPECT_THROW(ReadRecord(read, Bytes("02 01 06 00")), EAssertionFailed);
}

// An effect is saved with its manager's name, not a pointer, and the managers may be created after
// the object is read. Reading therefore just notes the name, and Loaded looks it up. The managers
// used for writing end with their block, so the binding found later can only be to a new one.
TEST(FireEffectRecord, BindsInLoadedToAManagerMadeAfterItsObject)
{
    TComponent owner(nullptr);
    auto* object = new TGLBaseSceneObject(&owner);
    TStringStream stream;
    {
        TGLFireFXManager flame(nullptr);
        flame.SetName("Late");
        TGLFireFXManager gone(nullptr);
        gone.SetName("Gone");
        GetOrCreateFireFX(object)->SetManager(&flame);
        // Created directly in the list, since GetOrCreateFireFX would return the effect already
        // there. The names have to be written while both managers still exist.
        TXCollectionItem::Create<TGLBFireFX>(object->Effects())->SetManager(&gone);
        TWriter w(stream, 4096);
        object->Effects()->WriteToFiler(w);
        // Pushes the writer's buffer into the stream before it is rewound and read.
        w.FlushBuffer();
    }
    stream.SetPosition(0);
    {
        TReader r(stream, 4096);
        // The object still holds the two effects that were written, so the count of 2 below shows
        // that reading replaces the list and does not append to it.
        object->Effects()->ReadFromFiler(r);
    }
    ASSERT_EQ(object->Effects()->Count(), 2);
    auto* bound = static_cast<TGLBFireFX*>(object->Effects()->Items(0));
    auto* unbound = static_cast<TGLBFireFX*>(object->Effects()->Items(1));
    // Same name, different class: the lookup has to match the class too, or the fire effect would
    // be bound to a manager of the wrong type.
    TGLThorFXManager sameNameOtherClass(nullptr);
    sameNameOtherClass.SetName("Gone");
    TGLFireFXManager late(nullptr);
    late.SetName("Late");
    object->Effects()->Loaded();
    EXPECT_EQ(bound->Manager(), &late);
    EXPECT_EQ(late.ClientCount(), 1);
    EXPECT_EQ(unbound->Manager(), nullptr) << "no fire manager of that name: none";
    // The pending name is cleared even though the search failed.
    EXPECT_EQ(unbound->PendingManagerName(), "");
}

} // namespace
} // namespace vx

namespace vx {
namespace {

std::string ComponentText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    // Writing leaves the position at the end, so the conversion to text would find nothing to read
    // without going back to the start.
    binary.SetPosition(0);
    TStringStream text;
    ObjectBinaryToText(binary, text);
    return text.DataString();
}

// The exact text pins which properties are left out at their defaults and which are written
// regardless. A property whose declared default differed from its creation value would be lost on
// loading.
TEST(FireManagerStream, LeavesOutTheDefaultsAndRoundTrips)
{
    TGLFireFXManager manager(nullptr);
    manager.SetName("Fire");
    // MaxParticles 256, ParticleLife 3, NoZWrite True and ParticleSize 1 are left out, as are the zeros.
    EXPECT_EQ(ComponentText(&manager), "object Fire: TGLFireFXManager\r\n"
                                       "  FireDir.Coordinates = {\r\n"
                                       "    000000000000003F000000000000803F}\r\n"
                                       "  InitialDir.Coordinates = {\r\n"
                                       "    000000000000803F000000000000803F}\r\n"
                                       "  InnerColor.Color = {\r\n"
                                       "    0000803F0000803F000000000000803F}\r\n"
                                       "  OuterColor.Color = {\r\n"
                                       "    0000803F0000003F000000000000803F}\r\n"
                                       "  FireDensity = 1.0\r\n"
                                       "  FireEvaporation = 0.8600000143051147461\r\n"
                                       "  FireRadius = 1.0\r\n"
                                       "  Disabled = False\r\n"
                                       "  Paused = False\r\n"
                                       "  ParticleInterval = 0.100000001490116119385\r\n"
                                       "  UseInterval = True\r\n"
                                       "end\r\n");

    // The values differ from the creation values, so a property that was not written or not read
    // back would show up as its default in the second manager.
    manager.SetMaxParticles(100);
    manager.ParticleLife = 5;
    manager.ParticleSize = 2;
    manager.NoZWrite = false;
    manager.FireBurst = 0.5f;
    TMemoryStream binary;
    WriteComponentToStream(binary, &manager);
    binary.SetPosition(0);
    TGLFireFXManager read(nullptr);
    ReadComponentFromStream(binary, &read);
    EXPECT_EQ(read.MaxParticles(), 100);
    EXPECT_EQ(read.ParticleLife, 5);
    EXPECT_EQ(read.ParticleSize, 2);
    EXPECT_FALSE(read.NoZWrite);
    EXPECT_EQ(read.FireBurst, 0.5f);
}

} // namespace
} // namespace vx
