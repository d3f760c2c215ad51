/*
 * Checks the engine component without scene objects: its settings and their limits, the activation
 * callbacks, the link to a cadencer, lookup as a manager, streaming and the forwarding to the
 * TPhysics world behind it. A setter passes its value on to the world at once, while Clear goes
 * the other way and takes over the world's restored defaults. DoProgress advances the world only
 * while the engine is active. The activation hook is a global shared by the tests, so the fixture
 * resets it after each one.
 */
#include "physics/XPhysicsEngine.h"

#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLManager.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

// Records the global hook and the component's own events in one list, so that their relative order
// can be compared and not only their number.
class TEvents : public TObject {
public:
    void Activation(TObject* Sender, bool Active) { log.push_back({Sender, Active ? "hook on" : "hook off"}); }
    void Activate(TObject* Sender) { log.push_back({Sender, "OnActivate"}); }
    void DeActivate(TObject* Sender) { log.push_back({Sender, "OnDeActivate"}); }
    std::vector<std::pair<TObject*, std::string>> log;
};

class XPhysicsEngineTest : public testing::Test {
protected:
    // A hook left set would point into the events member of a destroyed fixture when a later test
    // switches an engine.
    void TearDown() override { vEngineActivationHook = TGLEngineActivationEvent(); }
    TEvents events;
};

std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    // Writing leaves the position at the end, so the stream is rewound before the conversion reads
    // it.
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

// The same check runs before the changes and after Clear. Each setter in between moves its
// property away from the default, so one that Clear forgets shows up.
TEST_F(XPhysicsEngineTest, StartsWithTheWorldDefaultsAndClearRestoresThem)
{
    TXPhysicsEngine engine(nullptr);
    auto check = [&engine] {
        EXPECT_FALSE(engine.Active());
        EXPECT_TRUE(engine.AllowSmallerTimeSteps());
        EXPECT_TRUE(engine.AllowFreezing());
        EXPECT_FALSE(engine.AllowReuseCollisions());
        EXPECT_FLOAT_EQ(engine.PenetrationResolveFraction(), 0.008f);
        EXPECT_EQ(engine.TimeScale(), 1.0f);
        EXPECT_EQ(engine.IterationsForCollision(), 5);
        EXPECT_EQ(engine.IterationsForContact(), 10);
        EXPECT_EQ(engine.IterationsForPenetration(), 10);
        EXPECT_FLOAT_EQ(engine.MinValueToStarSeparateObjs(), 0.0001f);
        EXPECT_FLOAT_EQ(engine.MinValueToStartProcessCollisions(), 0.0001f);
        EXPECT_EQ(engine.WorldGravity()->AsVector(), (TVector{0, 0, -9.81f, 0}));
    };
    check();
    engine.SetAllowSmallerTimeSteps(false);
    engine.SetAllowFreezing(false);
    engine.SetAllowReuseCollisions(true);
    engine.SetPenetrationResolveFraction(0.5f);
    engine.SetTimeScale(3);
    engine.SetIterationsForCollision(7);
    engine.SetIterationsForContact(8);
    engine.SetIterationsForPenetration(9);
    engine.SetMinValueToStarSeparateObjs(0.25f);
    engine.SetMinValueToStartProcessCollisions(0.125f);
    engine.WorldGravity()->SetVector(1, 2, 3);
    engine.Clear();
    check();
}

// The bounds belong to the valid range: 0 to 100 for the scale, 1 to 100 for the iterations. A
// value outside is dropped and not clamped, so 101 contact iterations leave 10 and not 100.
TEST_F(XPhysicsEngineTest, OutOfRangeScaleAndIterationsLeaveThePreviousValue)
{
    struct TCase {
        float timeScale;
        int32_t iterations;
        bool taken;
    };
    for (const TCase& c : {TCase{0, 1, true}, TCase{100, 100, true}, TCase{-0.01f, 0, false},
                           TCase{100.01f, 101, false}, TCase{50, -5, false}}) {
        // A new engine for each case makes the previous value the known default.
        TXPhysicsEngine engine(nullptr);
        engine.SetTimeScale(c.timeScale);
        engine.SetIterationsForCollision(c.iterations);
        engine.SetIterationsForContact(c.iterations);
        engine.SetIterationsForPenetration(c.iterations);
        if (c.taken) {
            EXPECT_EQ(engine.TimeScale(), c.timeScale);
            EXPECT_EQ(engine.IterationsForCollision(), c.iterations);
            EXPECT_EQ(engine.IterationsForContact(), c.iterations);
            EXPECT_EQ(engine.IterationsForPenetration(), c.iterations);
        } else {
            EXPECT_EQ(engine.IterationsForCollision(), 5) << c.iterations;
            EXPECT_EQ(engine.IterationsForContact(), 10) << c.iterations;
            EXPECT_EQ(engine.IterationsForPenetration(), 10) << c.iterations;
        }
        // In the last case the scale of 50 is valid and only the iterations are not, so the scale
        // has left its default and is not checked here.
        if (!c.taken && c.timeScale != 50) {
            EXPECT_EQ(engine.TimeScale(), 1.0f) << c.timeScale;
        }
    }
}

TEST_F(XPhysicsEngineTest, SwitchingTellsTheHookFirstThenTheEventEvenWithoutAChange)
{
    TXPhysicsEngine engine(nullptr);
    engine.OnActivate = MakeMethod<&TEvents::Activate>(&events);
    engine.OnDeActivate = MakeMethod<&TEvents::DeActivate>(&events);
    engine.SetActive(true); // no hook yet: the event alone
    vEngineActivationHook = MakeMethod<&TEvents::Activation>(&events);
    engine.SetActive(true);
    engine.SetActive(false);
    engine.SetActive(false);
    using TLog = std::vector<std::pair<TObject*, std::string>>;
    // Four calls give seven entries: the first has no hook and logs only the event, the other
    // three log the hook and then the event. The last pair comes from switching off an engine that
    // was already off.
    EXPECT_EQ(events.log, (TLog{{&engine, "OnActivate"},
                                {&engine, "hook on"},
                                {&engine, "OnActivate"},
                                {&engine, "hook off"},
                                {&engine, "OnDeActivate"},
                                {&engine, "hook off"},
                                {&engine, "OnDeActivate"}}));
    EXPECT_FALSE(engine.Active());
}

TEST_F(XPhysicsEngineTest, FollowsItsCadencerAndForgetsItWhenEitherGoes)
{
    auto cadencer = std::make_unique<TGLCadencer>(nullptr);
    cadencer->SetEnabled(false);
    {
        TXPhysicsEngine engine(nullptr);
        engine.SetCadencer(cadencer.get());
        EXPECT_EQ(cadencer->SubscriberCount(), 1);
        // Changing cadencers must unsubscribe from the first one, or both would go on driving the
        // engine.
        TGLCadencer other(nullptr);
        engine.SetCadencer(&other);
        EXPECT_EQ(cadencer->SubscriberCount(), 0);
        EXPECT_EQ(other.SubscriberCount(), 1);
        // Back to the outer cadencer, so that the engine is still subscribed when the block ends.
        // This cadencer outlives it, and a leftover subscription would refer to a dead engine.
        engine.SetCadencer(cadencer.get());
    }
    EXPECT_EQ(cadencer->SubscriberCount(), 0);

    // Now the opposite order: the cadencer goes first and the engine must drop its pointer, or its
    // destructor would unsubscribe from a freed object.
    TXPhysicsEngine engine(nullptr);
    engine.SetCadencer(cadencer.get());
    cadencer.reset();
    EXPECT_EQ(engine.Cadencer(), nullptr);
}

// Registration lasts as long as the engine itself. Names are compared with case, and after the
// reset a lookup must not return the freed engine.
TEST_F(XPhysicsEngineTest, IsAManagerFoundByClassAndNameWhileItLives)
{
    auto engine = std::make_unique<TXPhysicsEngine>(nullptr);
    engine->SetName("XPhysicsEngine1");
    EXPECT_EQ(FindManager(TXPhysicsEngine::StaticClass(), "XPhysicsEngine1"), engine.get());
    EXPECT_EQ(FindManager(TXPhysicsEngine::StaticClass(), "xphysicsengine1"), nullptr);
    engine.reset();
    EXPECT_EQ(FindManager(TXPhysicsEngine::StaticClass(), "XPhysicsEngine1"), nullptr);
}

TEST_F(XPhysicsEngineTest, WritesEveryPropertyAndReadsChangedValuesBack)
{
    TXPhysicsEngine engine(nullptr);
    engine.SetName("XPhysicsEngine1");
    const std::string defaults = AsText(&engine);
    // Only the start of each value is searched for, since a Single holds 0.008 and 0.0001
    // inexactly; the latter lies slightly below and is written as 9.99999 with more digits and an
    // exponent.
    for (const char* line :
         {"Active = False", "WorldGravity.Coordinates = {", "AllowSmallerTimeSteps = True", "AllowFreezing = True",
          "AllowReuseCollisions = False", "PenetrationResolveFraction = 0.008", "TimeScale = 1.0",
          "IterationsForCollision = 5", "IterationsForContact = 10", "IterationsForPenetration = 10",
          "MinValueToStarSeparateObjs = 9.99999", "MinValueToStartProcessCollisions = 9.99999"})
        EXPECT_NE(defaults.find(line), std::string::npos) << line << " in\n" << defaults;

    engine.SetIterationsForContact(42);
    engine.SetTimeScale(2.5f);
    engine.SetAllowFreezing(false);
    engine.WorldGravity()->SetVector(0, -1, 0);
    TMemoryStream binary;
    WriteComponentToStream(binary, &engine);
    binary.SetPosition(0);
    // The copy starts from the defaults, so the changed values can only come from the stream.
    TXPhysicsEngine copy(nullptr);
    ReadComponentFromStream(binary, &copy);
    EXPECT_EQ(copy.Name(), "XPhysicsEngine1");
    EXPECT_EQ(copy.IterationsForContact(), 42);
    EXPECT_EQ(copy.TimeScale(), 2.5f);
    EXPECT_FALSE(copy.AllowFreezing());
    EXPECT_EQ(copy.WorldGravity()->AsVector(), (TVector{0, -1, 0, 0}));
    EXPECT_EQ(copy.IterationsForCollision(), 5);
}

// Reads the world's fields directly, because the engine's own getters would pass even if nothing
// were forwarded.
TEST_F(XPhysicsEngineTest, SettingsReachTheWorldAndClearMirrorsItsDefaults)
{
    TXPhysicsEngine engine(nullptr);
    TPhysics* world = engine.Physics();
    ASSERT_NE(world, nullptr);
    engine.SetAllowSmallerTimeSteps(false);
    engine.SetAllowFreezing(false);
    engine.SetAllowReuseCollisions(true);
    engine.SetPenetrationResolveFraction(0.5f);
    engine.SetTimeScale(3);
    engine.SetIterationsForCollision(7);
    engine.SetIterationsForContact(8);
    engine.SetIterationsForPenetration(9);
    engine.SetIterationsForContact(101); // ignored, the world keeps 8
    engine.SetMinValueToStarSeparateObjs(0.25f);
    engine.SetMinValueToStartProcessCollisions(0.125f);
    engine.WorldGravity()->SetVector(1, 2, 3);
    EXPECT_FALSE(world->AllowSmallerTimeSteps);
    EXPECT_FALSE(world->AllowFreezing());
    EXPECT_TRUE(world->AllowReuseCollisions);
    EXPECT_EQ(world->PenetrationResolveFraction, 0.5f);
    EXPECT_EQ(world->TimeScale, 3.0f);
    EXPECT_EQ(world->IterationsForCollision, 7);
    EXPECT_EQ(world->IterationsForContact, 8);
    EXPECT_EQ(world->IterationsForPenetration, 9);
    EXPECT_EQ(world->MinValueToStarSeparateObjs, 0.25f);
    EXPECT_EQ(world->MinValueToStartProcessCollisions, 0.125f);
    EXPECT_EQ(world->Gravity, (TAffineVector{1, 2, 3}));
    // Assigning a whole coordinates object is another route than changing WorldGravity in place,
    // and it has to update the world too.
    TGLCoordinates3 down(nullptr, TVector{0, 0, -1, 0}, csVector);
    engine.SetWorldGravity(&down);
    EXPECT_EQ(world->Gravity, (TAffineVector{0, 0, -1}));

    // A world setting changed behind the engine's back is read back by Clear after the world's defaults.
    world->TimeScale = 7;
    engine.Clear();
    EXPECT_EQ(world->Gravity, (TAffineVector{0, 0, -9.81f}));
    EXPECT_TRUE(world->AllowFreezing());
    EXPECT_EQ(world->TimeScale, 1.0f);
    EXPECT_EQ(engine.TimeScale(), 1.0f);
    // Compared with the world and not with a number: after Clear both sides have to agree.
    EXPECT_EQ(engine.IterationsForContact(), world->IterationsForContact);
    EXPECT_EQ(world->Bodies.Count(), 0);
}

TEST_F(XPhysicsEngineTest, ProgressAdvancesTheWorldOnlyWhileActiveAndCutsLongSteps)
{
    struct TCase {
        bool active;
        double delta;
        float advanced; // the world's total time after one progress
    };
    // 0.25 s is simulated as 0.01 s, one sub-step of 0.01 s; 0.1 s itself is kept (twelve sub-steps).
    for (const TCase& c : {TCase{false, 0.05, 0}, TCase{true, 0.25, 0.01f}, TCase{true, 0.1, 0.1f},
                           TCase{true, 1.0 / 120, 1.0f / 120}}) {
        // A new world starts at time 0, so TotalTime afterwards is what this one call added.
        TXPhysicsEngine engine(nullptr);
        engine.SetActive(c.active);
        engine.DoProgress(TProgressTimes{c.delta, c.delta});
        // The tolerance takes up single-precision rounding, such as that of twelve sub-steps
        // adding up to 0.1 s.
        EXPECT_NEAR(engine.Physics()->TotalTime, c.advanced, 1e-6f) << c.delta;
    }
}

// The test calls no gravity setter on the copy, so the world has to learn the value as part of
// loading. A missed update would leave the default (0, 0, -9.81).
TEST_F(XPhysicsEngineTest, GravityReadFromAStreamReachesTheWorld)
{
    TXPhysicsEngine engine(nullptr);
    engine.WorldGravity()->SetVector(0, -2, 0);
    TMemoryStream binary;
    WriteComponentToStream(binary, &engine);
    binary.SetPosition(0);
    TXPhysicsEngine copy(nullptr);
    ReadComponentFromStream(binary, &copy);
    EXPECT_EQ(copy.Physics()->Gravity, (TAffineVector{0, -2, 0}));
}

} // namespace
} // namespace vx
