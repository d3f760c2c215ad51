/*
 * Drives small worlds through Advance and Step and checks time splitting, freezing, waking and
 * body removal, then feeds hand-built contacts straight to the impulse code. Advance turns elapsed
 * time into sub-steps, and a controller in the world's list records the length of each one.
 * Contacts refer to the shapes of bodies, and shapes refer back by index into the world's contact
 * list, so removing a body has to repair both sides. PrepareContact must run before
 * ApplyContactImpulse, since it stores the denominator, restitution and bias on the contact.
 */
#include "physics/XBPhysics.h"

#include "PhysicsTestSupport.h"
#include "physics/XBJoints.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vx {
namespace {

using namespace physicstest;

// Counts the sub-steps and records their lengths.
class TStepCounter : public TPhysicsController {
public:
    using TPhysicsController::TPhysicsController;
    void Apply(float dt) override { steps.push_back(dt); }
    std::vector<float> steps;
};

TEST(XBPhysicsTest, Defaults)
{
    TPhysics w;
    EXPECT_EQ(w.FixedTimeStep, 1.0f / 120);
    EXPECT_TRUE(w.AllowSmallerTimeSteps);
    EXPECT_EQ(w.IterationsForCollision, 5);
    EXPECT_EQ(w.IterationsForContact, 10);
    EXPECT_EQ(w.IterationsForPenetration, 10);
    EXPECT_FALSE(w.AllowReuseCollisions);
    EXPECT_EQ(w.PenetrationResolveFraction, 0.008f);
    EXPECT_FALSE(w.PassDirection);
    EXPECT_EQ(w.Gravity, (TAffineVector{0, 0, -9.81f}));
    EXPECT_TRUE(w.AllowFreezing());
    EXPECT_EQ(w.TimeScale, 1);
    EXPECT_EQ(w.MinValueToStarSeparateObjs, 0.0001f);
    EXPECT_EQ(w.MinValueToStartProcessCollisions, 0.0001f);
    EXPECT_EQ(w.TotalTime, 0);
    // SetDefaults keeps the time that has passed.
    w.TotalTime = 3;
    w.IterationsForContact = 2;
    w.SetDefaults();
    EXPECT_EQ(w.TotalTime, 3);
    EXPECT_EQ(w.IterationsForContact, 10);
}

TEST(XBPhysicsTest, MassInertiaAndOrientation)
{
    TPhysics w;
    TRigidBody body(&w);
    // A new body has an inverse mass of exactly 0, although Mass() reports 1e-30; the two are not
    // reciprocals of each other here.
    EXPECT_EQ(body.InvMass(), 0);
    EXPECT_EQ(body.Mass(), 1e-30f);
    EXPECT_EQ(body.BodyInverseInertia()[0][0], 0);
    // Thresholds are kept squared, the angular one in radians: 30 degrees is 0.5235988, squared
    // 0.27415568.
    EXPECT_NEAR(body.ActivityThresholdRotSq, 0.27415568f, 1e-6f);
    EXPECT_EQ(body.ActivationFactorSq, 9);
    EXPECT_EQ(body.ActivityThresholdVelSq, 0.49f);

    body.SetMass(4);
    EXPECT_EQ(body.InvMass(), 0.25f);
    // A mass of zero gives the tiny inverse 1e-30 instead of infinity, so such a body hardly
    // answers to impulses. A zero moment of inertia is treated the same way below.
    body.SetMass(0);
    EXPECT_EQ(body.InvMass(), 1e-30f);
    body.SetInvMass(-1);
    EXPECT_EQ(body.Mass(), 1e-30f);
    body.SetInertia(2, 4, 0);
    EXPECT_EQ(body.BodyInverseInertia()[0][0], 0.5f);
    EXPECT_EQ(body.BodyInverseInertia()[1][1], 0.25f);
    EXPECT_EQ(body.BodyInverseInertia()[2][2], 1e-30f);

    // The world inertia follows the orientation: a quarter turn about Z swaps the X and Y moments.
    TMatrix3x3 r;
    XBMath::RotationMatrix({0, 0, 1}, 90, r);
    body.SetOrientation(r);
    EXPECT_NEAR(body.WorldInertia()[0][0], 4, 1e-5f);
    EXPECT_NEAR(body.WorldInertia()[1][1], 2, 1e-5f);
    EXPECT_NEAR(body.WorldInverseInertia()[0][0], 0.25f, 1e-6f);
    EXPECT_EQ(body.OrientationTransposed()[0][1], r[1][0]);

    // Static, whichever the value, zeroes the inverses.
    for (bool value : {true, false}) {
        // Mass and inertia are set again on each pass because the previous SetIsStatic left the
        // inverses at zero. Making a body movable therefore takes SetIsStatic(false) first and its
        // mass and inertia afterwards.
        body.SetMass(2);
        body.SetInertia(1, 1, 1);
        body.SetIsStatic(value);
        EXPECT_EQ(body.IsStatic(), value);
        EXPECT_EQ(body.InvMass(), 0);
        EXPECT_EQ(body.WorldInverseInertia()[1][1], 0);
    }

    body.SetActivityThresholds(2, 90);
    EXPECT_EQ(body.ActivityThresholdVelSq, 4);
    // 90 degrees is 1.5707963 radians, squared 2.4674011.
    EXPECT_NEAR(body.ActivityThresholdRotSq, 2.4674011f, 1e-5f);
    body.SetActivationFactor(0.5f);
    EXPECT_EQ(body.ActivationFactorSq, 0.25f);
}

TEST(XBPhysicsTest, AdvanceSplitsIntoSubSteps)
{
    struct TCase {
        // When set, the steps are resized to fill the advance exactly, so nothing is carried over.
        // They can also come out longer than the nominal step: 0.01 s against 0.00833 s in the
        // second case.
        bool smaller;
        float dt;
        size_t steps;
        float step;
        float remainder;
    };
    const TCase cases[] = {
        // Cut to 0.1 s: twelve sub-steps of 1/120 s.
        {true, 0.5f, 12, 1.0f / 120, 0},
        // 0.02 s is 2.4 nominal steps: two equal ones.
        {true, 0.02f, 2, 0.01f, 0},
        // 1.5 steps round to 2 (halves to even); the remainder is negative.
        {false, 0.0125f, 2, 1.0f / 120, 0.0125f - 2.0f / 120},
        // 2.5 steps round to 2 as well.
        {false, 2.5f / 120, 2, 1.0f / 120, 0.5f / 120},
        // Less than half a step with fixed steps: nothing now, all of it carried.
        {false, 0.003f, 0, 1.0f / 120, 0.003f},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.dt);
        TPhysics w;
        TStepCounter counter(&w);
        w.Controllers.Add(&counter);
        w.AllowSmallerTimeSteps = c.smaller;
        w.Advance(c.dt);
        ASSERT_EQ(counter.steps.size(), c.steps);
        for (float h : counter.steps)
            EXPECT_NEAR(h, c.step, 1e-7f);
        EXPECT_NEAR(w.TimeRemainder, c.remainder, 1e-7f);
        // TotalTime counts simulated time, not time handed in: in the third case it reaches
        // 0.01667 s after an advance of 0.0125 s, and the negative remainder holds the difference.
        EXPECT_NEAR(w.TotalTime, c.step * c.steps, 1e-6f);
    }
    // The negative remainder shortens the next advance: 0.0125 − 0.0041667 s is one step.
    TPhysics w;
    TStepCounter counter(&w);
    w.Controllers.Add(&counter);
    w.AllowSmallerTimeSteps = false;
    w.Advance(0.0125f);
    EXPECT_NEAR(w.TimeRemainder, -0.0041666f, 1e-6f);
    w.Advance(0.0125f);
    // Two steps came from the first advance and one from the second, as 0.00833 s is left of it.
    EXPECT_EQ(counter.steps.size(), 3u);
}

TEST(XBPhysicsTest, NoSubStepOfZeroLength)
{
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        TTestWorld tw;
        TPhysics& w = tw.physics;
        TStepCounter counter(&w);
        w.Controllers.Add(&counter);
        AddFloor(w);
        // The box of side 1 sinks 0.05 into the floor and moves down, so there is a contact to
        // solve. Any division by a zero step length would then show up as an infinity or NaN in
        // its state.
        TPhiObjectMultyPoints* box = AddBox(w, {0, 0, 0.45f});
        box->LinearVelocity = {0, 0, -1};
        if (variant == 0) {
            w.Advance(0);
        } else if (variant == 1) {
            // The scale multiplies the elapsed time, so a normal frame shrinks to nothing.
            w.TimeScale = 0;
            w.Advance(1.0f / 60);
        } else {
            // A negative remainder larger than the advance.
            w.TimeRemainder = -0.05f;
            // The sum, -0.05 + 0.01 = -0.04, is still below zero, so there is no time to simulate.
            w.Advance(0.01f);
        }
        EXPECT_TRUE(counter.steps.empty());
        EXPECT_TRUE(std::isfinite(w.TotalTime));
        EXPECT_TRUE(std::isfinite(w.TimeRemainder));
        EXPECT_TRUE(Finite(box->Position));
        EXPECT_TRUE(Finite(box->LinearVelocity));
        // Calling Step directly bypasses the splitting in Advance, so the solver itself has to
        // cope with a zero length.
        w.Step(0);
        EXPECT_TRUE(Finite(box->LinearVelocity));
        // An ordinary frame afterwards must still give a finite position in all three variants, so
        // nothing harmful may linger from the empty advance.
        w.TimeScale = 1;
        w.Advance(1.0f / 60);
        EXPECT_TRUE(Finite(box->Position));
        EXPECT_FALSE(counter.steps.empty());
    }
}

TEST(XBPhysicsTest, BodyComesToRestOnTheFloorAndFreezes)
{
    // The second level shows that the contact height is taken from the floor and not assumed to be
    // zero.
    for (float level : {0.0f, 2.0f}) {
        SCOPED_TRACE(level);
        TTestWorld tw;
        TPhysics& w = tw.physics;
        AddFloor(w, level);
        TPhiObjectMultyPoints* box = AddBox(w, {0, 0, level + 2});
        box->DeActivationTime = 1.5f;
        // A value of -1 means that the event has not happened yet; each time is recorded once, at
        // the end of the frame that first shows it.
        float landed = -1, frozenAt = -1;
        while (w.TotalTime < 6) {
            w.Advance(1.0f / 60);
            // The centre of a resting box lies half a side, 0.5, above the floor; within 0.05 of
            // that counts as landed.
            if (landed < 0 && box->Position[2] < level + 0.55f)
                landed = w.TotalTime;
            if (frozenAt < 0 && box->Frozen)
                frozenAt = w.TotalTime;
            // From the first frozen frame on, the body must stay frozen with zero velocities for
            // the rest of the run. A brief waking would fail here even if it froze again later.
            if (frozenAt >= 0) {
                ASSERT_TRUE(box->Frozen);
                ASSERT_TRUE(IsZero(box->LinearVelocity));
                ASSERT_TRUE(IsZero(box->AngularVelocity));
            }
        }
        ASSERT_GE(landed, 0);
        ASSERT_GE(frozenAt, 0);
        // Frozen only after resting for longer than the deactivation time.
        EXPECT_GT(frozenAt - landed, 1.5f);
        EXPECT_NEAR(box->Position[2], level + 0.5f, 0.02f);
        EXPECT_NEAR(box->Position[0], 0, 0.01f);
        // Frozen bodies take no part in detection.
        EXPECT_EQ(w.Collisions.Count(), 0);

        // A second body dropped on it wakes it.
        TPhiObjectMultyPoints* top = AddBox(w, {0, 0, level + 4});
        // The flag has to be remembered across frames, because the box may freeze again before the
        // loop ends.
        bool woke = false;
        while (w.TotalTime < 12) {
            w.Advance(1.0f / 60);
            woke = woke || !box->Frozen;
        }
        EXPECT_TRUE(woke);
        EXPECT_TRUE(top->Frozen);
        EXPECT_NEAR(top->Position[2], box->Position[2] + 1, 0.05f);
    }
}

TEST(XBPhysicsTest, StackOfTwoBoxesSettles)
{
    TTestWorld tw;
    TPhysics& w = tw.physics;
    AddFloor(w);
    // Both boxes start with a gap below them, 0.1 under the lower and 0.2 under the upper, so they
    // land one after the other. At rest the centres are at 0.5 and 1.5; the upper one gets a wider
    // tolerance because it also inherits the error of the lower.
    TPhiObjectMultyPoints* bottom = AddBox(w, {0, 0, 0.6f});
    TPhiObjectMultyPoints* top = AddBox(w, {0, 0, 1.8f});
    while (w.TotalTime < 10)
        w.Advance(1.0f / 60);
    EXPECT_TRUE(bottom->Frozen);
    EXPECT_TRUE(top->Frozen);
    EXPECT_NEAR(bottom->Position[2], 0.5f, 0.02f);
    EXPECT_NEAR(top->Position[0], 0, 0.05f);
    EXPECT_NEAR(top->Position[1], 0, 0.05f);
    EXPECT_NEAR(top->Position[2], 1.5f, 0.05f);
}

// The same scene gives the same bits, whichever records and snapshots the world reuses.
TEST(XBPhysicsTest, SameSceneSameBits)
{
    // Each call builds and destroys its own world, so the two runs share only the code and
    // whatever memory the allocator hands out again.
    auto run = [](std::vector<float>& out) {
        TTestWorld tw;
        TPhysics& w = tw.physics;
        AddFloor(w);
        // The boxes form a 3 by 3 by 3 grid: i % 3 picks x, (i / 3) % 3 picks y and i / 9 the
        // layer. Box 14 is at (2.2, 1.1, 2.2). The gaps of 0.1 and 0.2 keep them apart at the
        // start.
        for (int i = 0; i < 27; ++i)
            AddBox(w, {(i % 3) * 1.1f, ((i / 3) % 3) * 1.1f, 1 + (i / 9) * 1.2f});
        // These 1.5 s are long enough for the lowest layer to fall its 0.5 to the floor and for
        // contacts to build up.
        for (int frame = 0; frame < 90; ++frame)
            w.Advance(1.0f / 60);
        for (int i = 0; i < w.Bodies.Count(); ++i)
            for (int a = 0; a < 3; ++a) {
                out.push_back(w.Bodies[i]->Position[a]);
                out.push_back(w.Bodies[i]->LinearVelocity[a]);
                out.push_back(w.Bodies[i]->Orientation()[a][0]);
            }
    };
    std::vector<float> first, second;
    run(first);
    run(second);
    ASSERT_EQ(first.size(), second.size());
    // Comparing bytes is stricter than comparing floats: +0 and -0 count as different. Any
    // dependence on addresses or on leftover data in reused records would show up here.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

TEST(XBPhysicsTest, TurningFreezingOffWakesEveryBody)
{
    TTestWorld tw;
    TPhysics& w = tw.physics;
    TPhiObjectMultyPoints* a = AddBox(w, {0, 0, 0});
    TPhiObjectMultyPoints* b = AddBox(w, {5, 0, 0});
    for (TPhiObjectMultyPoints* body : {a, b}) {
        body->FreezeTimer = 2;
        body->SetFrozen(true, 1);
        ASSERT_TRUE(body->Frozen);
        EXPECT_TRUE(IsZero(body->LinearVelocity));
    }
    // The velocities are set after freezing, which would have zeroed them. They reveal whether
    // waking by this switch leaves motion untouched.
    a->LinearVelocity = {1, 2, 3};
    b->AngularVelocity = {0.5f, 0, 0};
    w.SetAllowFreezing(false);
    EXPECT_FALSE(w.AllowFreezing());
    EXPECT_FALSE(a->Frozen);
    EXPECT_FALSE(b->Frozen);
    EXPECT_EQ(a->LinearVelocity, (TAffineVector{1, 2, 3}));
    EXPECT_EQ(b->AngularVelocity, (TAffineVector{0.5f, 0, 0}));
    // The timer restarts from 0, so the time already spent at rest is forgotten.
    EXPECT_EQ(a->FreezeTimer, 0);
}

TEST(XBPhysicsTest, SetFrozenScalesVelocities)
{
    TPhysics w;
    TRigidBody body(&w);
    struct TCase {
        float deactivation;
        float timer;
        bool frozen;
        // On waking, this share decides how far the timer is wound back: 0.75 with a deactivation
        // time of 1 leaves it at 0.25, and the velocities are halved. A share of 1 resets the
        // timer to 0 and keeps them whole.
        float keep;
        bool expectFrozen;
        float factor;
    };
    const TCase cases[] = {
        {1, 0, false, 1, false, 1},        // waking with keep 1 keeps the velocities
        {1, 0, false, 0.75f, false, 0.5f}, // timer 0.25: k = 1 − 0.25/0.5
        {1, 2, true, 1, true, 0},          // freezing stops the body
        {0, 0, false, 1, false, 0},        // without a deactivation time waking stops it too
        {0, 0, true, 1, true, 0},
    };
    for (const TCase& c : cases) {
        // One body serves all the cases and SetFrozen changes its timer and velocities, so each
        // case has to set them again.
        body.DeActivationTime = c.deactivation;
        body.FreezeTimer = c.timer;
        body.LinearVelocity = {2, 0, 0};
        body.AngularVelocity = {0, 4, 0};
        body.SetFrozen(c.frozen, c.keep);
        EXPECT_EQ(body.Frozen, c.expectFrozen);
        EXPECT_FLOAT_EQ(body.LinearVelocity[0], 2 * c.factor);
        EXPECT_FLOAT_EQ(body.AngularVelocity[1], 4 * c.factor);
        // This matters for the cases with a deactivation time of 0, where dividing the timer by
        // that time would give 0 / 0.
        EXPECT_TRUE(std::isfinite(body.FreezeTimer));
    }
    // A body that may not freeze stays awake.
    body.AllowFreezing = false;
    // The last case left the body frozen, so the refused request must also clear the flag, not
    // merely leave it as it was.
    body.SetFrozen(true, 1);
    EXPECT_FALSE(body.Frozen);
}

TEST(XBPhysicsTest, RemovedBodyLeavesNoReference)
{
    TTestWorld tw;
    TPhysics& w = tw.physics;
    AddFloor(w);
    // Each overlap is 0.01: the bottom box reaches that far into the floor, and the top box, whose
    // underside is at 0.98, into the bottom one, which ends at 0.99. The third box stands clear of
    // both.
    TPhiObjectMultyPoints* bottom = AddBox(w, {0, 0, 0.49f});
    TPhiObjectMultyPoints* top = AddBox(w, {0, 0, 1.48f});
    TPhiObjectMultyPoints* other = AddBox(w, {3, 0, 0.49f});
    bottom->Frozen = true;
    w.Step(1.0f / 120);
    // The awake top rests on the frozen bottom: listed for waking, and in the last contacts.
    ASSERT_TRUE(bottom->Frozen);
    ASSERT_EQ(top->WakeList.IndexOf(bottom), 0);
    // After the removal this pointer is only compared as an address; the test never reads through
    // it.
    TCollisionBody* gone = bottom->GetCollisionBody();
    bool inContacts = false;
    for (int i = 0; i < w.Collisions.Count(); ++i)
        inContacts = inContacts || w.Collisions[i]->FirstBody == gone || w.Collisions[i]->SecondBody == gone;
    ASSERT_TRUE(inContacts);
    // This plants one more kind of reference, besides the wake list and the contacts, that the
    // removal has to clear.
    other->GetCollisionBody()->IgnoredBodies.Add(gone);
    const int othersContacts = other->GetCollisionBody()->ContactIndices.Count();

    w.RemoveBody(bottom);
    EXPECT_EQ(w.Bodies.Count(), 2);
    EXPECT_EQ(top->WakeList.Count(), 0);
    EXPECT_EQ(other->GetCollisionBody()->IgnoredBodies.Count(), 0);
    EXPECT_LT(w.CollisionBodies.IndexOf(gone), 0);
    for (int i = 0; i < w.Collisions.Count(); ++i) {
        EXPECT_NE(w.Collisions[i]->FirstBody, gone);
        EXPECT_NE(w.Collisions[i]->SecondBody, gone);
    }
    // The remaining contacts are still found through their shapes.
    EXPECT_EQ(other->GetCollisionBody()->ContactIndices.Count(), othersContacts);
    // ContactIndices holds positions in Collisions, and taking out a contact shifts the later ones
    // down. Each remaining index must therefore still lie in the list and lead to a contact that
    // names its own shape; a stale index would silently point at another body's contact.
    for (auto* body : {top, other}) {
        const TIntegerList& indices = body->GetCollisionBody()->ContactIndices;
        for (int i = 0; i < indices.Count(); ++i) {
            ASSERT_LT(indices[i], w.Collisions.Count());
            const TCollisionInfo* c = w.Collisions[indices[i]];
            EXPECT_TRUE(c->FirstBody == body->GetCollisionBody() || c->SecondBody == body->GetCollisionBody());
        }
    }
    // A body that is not in the world is left alone.
    TPhiObjectMultyPoints stranger(&w);
    w.RemoveBody(&stranger);
    EXPECT_EQ(w.Bodies.Count(), 2);
    // Two seconds let the top box, now without support, drop from 1.48 to its resting height on
    // the floor.
    for (int i = 0; i < 120; ++i)
        w.Advance(1.0f / 60);
    EXPECT_NEAR(top->Position[2], 0.5f, 0.02f);
}

// Two bodies of mass 1 meeting at a point on both centres, so that no rotation takes part; A above B.
class ContactImpulseTest : public testing::Test {
protected:
    void SetUp() override
    {
        a = AddBox(tw.physics, {0, 0, 0});
        b = AddBox(tw.physics, {0, 0, 0});
        a->FrictionStatic = b->FrictionStatic = 0.5f;
        a->FrictionDynamic = b->FrictionDynamic = 0.2f;
        // The contact is filled in by hand and never joins the world's list, so only the calls
        // made by each test act on it.
        c.FirstBody = a->GetCollisionBody();
        c.SecondBody = b->GetCollisionBody();
        // The normal points from the second body towards the first. A positive velocity of A
        // relative to B along it means that they separate.
        c.Normal = {0, 0, 1};
        c.Point = {0, 0, 0};
        c.Depth = 0;
    }
    TTestWorld tw;
    TPhiObjectMultyPoints* a = nullptr;
    TPhiObjectMultyPoints* b = nullptr;
    TCollisionInfo c;
};

TEST_F(ContactImpulseTest, SeparatingContactGetsNothing)
{
    a->LinearVelocity = {3, 0, 0.5f};
    tw.physics.PrepareContact(&c, 1.0f / 120);
    // K is the sum of the inverse masses, 1 + 1; rotation adds nothing because the contact point
    // lies on both centres.
    EXPECT_EQ(c.K, 2);
    EXPECT_EQ(c.Restitution, 0.25f);
    for (bool restitution : {true, false}) {
        EXPECT_FALSE(tw.physics.ApplyContactImpulse(&c, restitution));
        // No friction either, although it slides.
        EXPECT_EQ(a->LinearVelocity, (TAffineVector{3, 0, 0.5f}));
        EXPECT_TRUE(IsZero(b->LinearVelocity));
    }
}

TEST_F(ContactImpulseTest, RestitutionAndFrozenSecondBody)
{
    a->LinearVelocity = {0, 0, -1};
    tw.physics.PrepareContact(&c, 1.0f / 120);
    // Target 0.25: Δ = 1.25, j = 0.625 shared.
    EXPECT_TRUE(tw.physics.ApplyContactImpulse(&c, true));
    // A goes from -1 to -1 + 0.625 and B from 0 to -0.625, which leaves them parting at the target
    // of 0.25.
    EXPECT_FLOAT_EQ(a->LinearVelocity[2], -0.375f);
    EXPECT_FLOAT_EQ(b->LinearVelocity[2], -0.625f);

    // A frozen, non-moving B stays untouched, and A gets twice the impulse.
    a->LinearVelocity = {0, 0, -1};
    b->LinearVelocity = {0, 0, 0};
    b->Frozen = true;
    EXPECT_TRUE(tw.physics.ApplyContactImpulse(&c, true));
    // K was prepared for two movable bodies and is still 2, so the single impulse is doubled to
    // 1.25 to reach the same parting speed: -1 + 1.25 = 0.25.
    EXPECT_FLOAT_EQ(a->LinearVelocity[2], 0.25f);
    EXPECT_TRUE(IsZero(b->LinearVelocity));
    EXPECT_TRUE(b->Frozen);

    // A frozen first body the same way round: B gets twice.
    b->Frozen = false;
    a->Frozen = true;
    a->LinearVelocity = {0, 0, 0};
    b->LinearVelocity = {0, 0, 1};
    EXPECT_TRUE(tw.physics.ApplyContactImpulse(&c, true));
    EXPECT_TRUE(IsZero(a->LinearVelocity));
    // The impulse on the second body acts against the normal: 1 - 1.25 = -0.25.
    EXPECT_FLOAT_EQ(b->LinearVelocity[2], -0.25f);
}

TEST_F(ContactImpulseTest, ContactModeUsesTheBias)
{
    c.Depth = 0.01f;
    tw.physics.PrepareContact(&c, 0.01f);
    EXPECT_FLOAT_EQ(c.BiasVelocity, 0.2f);
    // Both bodies are at rest, so restitution has nothing to return. Without it the target is the
    // bias velocity, and j = 0.2 / 2 = 0.1 pushes each body 0.1 away from the other.
    EXPECT_TRUE(tw.physics.ApplyContactImpulse(&c, false));
    EXPECT_FLOAT_EQ(a->LinearVelocity[2] - b->LinearVelocity[2], 0.2f);
    // The bias is capped at 30.
    c.Depth = 10;
    // The bias is stored by PrepareContact, so a changed depth has no effect until it runs again.
    tw.physics.PrepareContact(&c, 0.01f);
    EXPECT_EQ(c.BiasVelocity, 30);
    c.Depth = 0;
    tw.physics.PrepareContact(&c, 0.01f);
    // Bodies that merely touch are not pushed apart.
    EXPECT_EQ(c.BiasVelocity, 0);
}

TEST_F(ContactImpulseTest, SmallDenominatorAppliesNothing)
{
    a->LinearVelocity = {0, 0, -1};
    tw.physics.PrepareContact(&c, 1.0f / 120);
    // The denominator K is 2, below this limit, so the contact is skipped and no velocity changes.
    // The limit keeps an impulse from being divided by a value near zero.
    tw.physics.MinValueToStartProcessCollisions = 2.5f;
    EXPECT_FALSE(tw.physics.ApplyContactImpulse(&c, true));
    EXPECT_EQ(a->LinearVelocity[2], -1);
}

TEST_F(ContactImpulseTest, FrictionStaticThenDynamic)
{
    // Slow sliding: the static share stops it (j = 0.625, the stopping impulse 0.05 / 2 is below 0.5·j).
    a->LinearVelocity = {0.1f, 0, -1};
    tw.physics.PrepareContact(&c, 1.0f / 120);
    EXPECT_TRUE(tw.physics.ApplyContactImpulse(&c, true));
    EXPECT_NEAR(a->LinearVelocity[0] - b->LinearVelocity[0], 0, 1e-6f);
    // Fast sliding: the dynamic share 0.2·j = 0.125 per body.
    a->LinearVelocity = {5, 0, -1};
    // The first impulse set B moving, so it is put back to rest; A's velocity is replaced as well.
    b->LinearVelocity = {0, 0, 0};
    // Stopping a slide of 5 would take an impulse of 5 / 2 = 2.5, more than the static limit of
    // 0.5 * 0.625 = 0.3125, so the dynamic coefficient applies. It slows A and drags B along by
    // the same amount.
    EXPECT_TRUE(tw.physics.ApplyContactImpulse(&c, true));
    EXPECT_FLOAT_EQ(a->LinearVelocity[0], 5 - 0.125f);
    EXPECT_FLOAT_EQ(b->LinearVelocity[0], 0.125f);
}

} // namespace
} // namespace vx
