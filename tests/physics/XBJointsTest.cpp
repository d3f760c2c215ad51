#include "physics/XBJoints.h"

#include "PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vx {
namespace {

using namespace physicstest;

TAffineVector WorldPoint(const TRigidBody& body, const TAffineVector& local)
{
    TAffineVector r, w;
    XBMath::MatVec(body.Orientation(), local, r);
    XBMath::Add(body.Position, r, w);
    return w;
}

TAffineVector PointVelocity(const TRigidBody& body, const TAffineVector& local)
{
    TAffineVector r, spin, v;
    XBMath::MatVec(body.Orientation(), local, r);
    XBMath::Cross(body.AngularVelocity, r, spin);
    XBMath::Add(body.LinearVelocity, spin, v);
    return v;
}

bool AllFinite(const TPhysics& w)
{
    for (int i = 0; i < w.Bodies.Count(); ++i) {
        const TRigidBody* b = w.Bodies[i];
        if (!Finite(b->Position) || !Finite(b->LinearVelocity) || !Finite(b->AngularVelocity))
            return false;
    }
    return true;
}

// Counts how often the passes call the elements; takes part in nothing itself.
class TCountingElement : public TJointElement {
public:
    bool Apply(float) override
    {
        ++applied;
        return false;
    }
    int applied = 0;
};

TEST(XBJointsTest, JointsJoinAndLeaveTheWorld)
{
    TPhysics w;
    auto* fixed = new TFixed_Point_Joint(&w);
    auto* hinge = new THinge_joint(&w);
    ASSERT_EQ(w.JointElements.Count(), 5);
    EXPECT_EQ(w.JointElements[0], fixed->Element());
    EXPECT_EQ(w.JointElements[1], hinge->Pin());
    EXPECT_EQ(w.JointElements[2], hinge->Guide1());
    EXPECT_EQ(w.JointElements[3], hinge->Guide2());
    EXPECT_EQ(w.JointElements[4], hinge->Limit());
    ASSERT_EQ(w.Controllers.Count(), 2);
    EXPECT_EQ(w.Controllers[0], fixed);
    EXPECT_EQ(w.Controllers[1], hinge);
    delete fixed;
    ASSERT_EQ(w.JointElements.Count(), 4);
    EXPECT_EQ(w.JointElements[0], hinge->Pin());
    ASSERT_EQ(w.Controllers.Count(), 1);
    delete hinge;
    EXPECT_EQ(w.JointElements.Count(), 0);
    EXPECT_EQ(w.Controllers.Count(), 0);
}

TEST(XBJointsTest, FixedPointCorrection)
{
    TTestWorld tw;
    TPhiObjectMultyPoints* body = AddBox(tw.physics, {1, 0, 0}, 1, 2);
    TFixed_Point_Joint joint(&tw.physics);
    const float dt = 0.01f;
    struct TCase {
        TAffineVector anchor;
        TAffineVector remaining; // the point velocity left: the correction towards the anchor
    };
    const TCase cases[] = {
        // Within the slack of 0.01: only the point velocity is taken.
        {{0.505f, 0, 0}, {0, 0, 0}},
        // 1.01 away: a quarter of the excess 1 per sub-step, towards the anchor.
        {{0.5f - 1.01f, 0, 0}, {-1 / (4 * dt), 0, 0}},
    };
    for (const TCase& c : cases) {
        body->Position = {1, 0, 0};
        body->LinearVelocity = {1, 2, 0};
        body->AngularVelocity = {0, 0, 1};
        joint.SetupFixedPoint(body, {-0.5f, 0, 0}, c.anchor);
        // Each application takes the error along its own direction; the iterations of a pass converge.
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(joint.Element()->Apply(dt));
        const TAffineVector v = PointVelocity(*body, {-0.5f, 0, 0});
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(v[i], c.remaining[i], 1e-4f) << i;
    }
    // A zero error has no direction: nothing applied, nothing undefined.
    body->LinearVelocity = {0, 0, 0};
    body->AngularVelocity = {0, 0, 0};
    joint.SetupFixedPoint(body, {-0.5f, 0, 0}, {0.5f, 0, 0});
    EXPECT_TRUE(joint.Element()->Apply(dt));
    EXPECT_TRUE(IsZero(body->LinearVelocity));
    EXPECT_TRUE(IsZero(body->AngularVelocity));
    // Without a body the element takes part in nothing.
    TJointElement_fixed_point lonely;
    EXPECT_FALSE(lonely.Apply(dt));
}

TEST(XBJointsTest, SwingingBodyStaysOnItsAnchor)
{
    TTestWorld tw;
    TPhysics& w = tw.physics;
    // A box hanging sideways from the anchor by its corner point.
    TPhiObjectMultyPoints* body = AddBox(w, {1, 0, 5}, 1, 1);
    TFixed_Point_Joint joint(&w);
    const TAffineVector point{-1, 0, 0};
    const TAffineVector anchor{0, 0, 5};
    joint.SetupFixedPoint(body, point, anchor);
    float lowest = 5, worst = 0;
    while (w.TotalTime < 10) {
        w.Advance(1.0f / 60);
        worst = std::max(worst, static_cast<float>(XBMath::Distance(WorldPoint(*body, point), anchor)));
        lowest = std::min(lowest, body->Position[2]);
        ASSERT_TRUE(AllFinite(w));
    }
    EXPECT_LE(worst, 0.01f + 0.005f);
    // It did swing down.
    EXPECT_LT(lowest, 4.2f);
}

TEST(XBJointsTest, BodyPointTimeConstant)
{
    TTestWorld tw;
    TPhysics& w = tw.physics;
    TPhiObjectMultyPoints* a = AddBox(w, {0, 0, 0});
    TPhiObjectMultyPoints* b = AddBox(w, {0.6f, 0, 0});
    const float dt = 0.01f;
    for (float tau : {0.0f, 0.05f}) {
        SCOPED_TRACE(tau);
        a->Position = {0, 0, 0};
        b->Position = {0.6f, 0, 0};
        a->LinearVelocity = b->LinearVelocity = {0, 0, 0};
        TJointElement_body_body_point e;
        e.BodyA = a;
        e.BodyB = b;
        e.MaxDistance = 0.5f;
        e.TimeConstant = tau;
        e.Prepare(dt);
        EXPECT_TRUE(e.Apply(dt));
        a->IntegratePosition(dt);
        b->IntegratePosition(dt);
        const double gap = XBMath::Distance(a->Position, b->Position);
        // Below 0.00001 the sub-step is the time constant: the whole excess of 0.1 in one step; else dt/τ of it.
        EXPECT_NEAR(gap, tau == 0 ? 0.5 : 0.6 - 0.1 * dt / tau, 1e-5);
    }
}

TEST(XBJointsTest, FrozenBodiesKeepTheirState)
{
    TTestWorld tw;
    TPhysics& w = tw.physics;
    TPhiObjectMultyPoints* a = AddBox(w, {0, 0, 0});
    TPhiObjectMultyPoints* b = AddBox(w, {0.6f, 0, 0});
    const float dt = 0.01f;
    TJointElement_body_body_point point;
    point.BodyA = a;
    point.BodyB = b;
    point.MaxDistance = 10;
    TJointElement_body_body_max_distance distance;
    distance.BodyA = a;
    distance.BodyB = b;
    distance.MaxDistance = 0.6f;
    for (TJointElement* e : {static_cast<TJointElement*>(&point), static_cast<TJointElement*>(&distance)}) {
        for (int frozen = 0; frozen < 2; ++frozen) {
            TPhiObjectMultyPoints* still = frozen == 0 ? a : b;
            TPhiObjectMultyPoints* moving = frozen == 0 ? b : a;
            a->Frozen = b->Frozen = false;
            still->Frozen = true;
            still->LinearVelocity = still->AngularVelocity = {0, 0, 0};
            moving->LinearVelocity = {frozen == 0 ? 0.5f : -0.5f, 0, 0};
            moving->AngularVelocity = {0, 0, 0};
            e->Prepare(dt);
            EXPECT_TRUE(e->Apply(dt));
            EXPECT_TRUE(IsZero(still->LinearVelocity));
            EXPECT_TRUE(IsZero(still->AngularVelocity));
            // The other body took the impulse.
            EXPECT_LT(std::fabs(moving->LinearVelocity[0]), 0.5f);
        }
    }
}

TEST(XBJointsTest, MaxDistanceHoldsTheSeparation)
{
    TTestWorld tw;
    TPhysics& w = tw.physics;
    TPhiObjectMultyPoints* a = AddBox(w, {0, 0, 0});
    TPhiObjectMultyPoints* b = AddBox(w, {0.5f, 0, 0});
    TJointElement_body_body_max_distance e;
    e.BodyA = a;
    e.BodyB = b;
    e.MaxDistance = 0.5f;
    const float dt = 0.01f;
    // Moving apart at 2: the predicted separation is cut back to 0.5, so the relative velocity along it is taken.
    a->LinearVelocity = {-1, 0.5f, 0};
    b->LinearVelocity = {1, 0, 0};
    e.Prepare(dt);
    EXPECT_TRUE(e.Apply(dt));
    TAffineVector vrel, predicted;
    XBMath::Sub(a->LinearVelocity, b->LinearVelocity, vrel);
    XBMath::Scale(vrel, predicted, dt);
    XBMath::Add(e.Separation, predicted, predicted);
    EXPECT_NEAR(XBMath::Norm(predicted), 0.5, 1e-5);
    // The sideways part of the motion is allowed.
    EXPECT_GT(vrel[1], 0.4f);
    // Within the distance nothing changes.
    a->LinearVelocity = {0.5f, 0, 0};
    b->LinearVelocity = {0, 0, 0};
    e.Prepare(dt);
    e.Apply(dt);
    EXPECT_NEAR(a->LinearVelocity[0], 0.5f, 1e-6f);
    // No relative motion at all: a zero error, no impulse.
    a->LinearVelocity = b->LinearVelocity = {0, 0, 0};
    a->AngularVelocity = b->AngularVelocity = {0, 0, 0};
    e.Prepare(dt);
    EXPECT_TRUE(e.Apply(dt));
    EXPECT_TRUE(IsZero(a->LinearVelocity) && IsZero(a->AngularVelocity));
    TJointElement_body_body_max_distance lonely;
    lonely.Prepare(dt);
    EXPECT_FALSE(lonely.Apply(dt));
}

TEST(XBJointsTest, HingeSetUp)
{
    TTestWorld tw;
    TPhysics& w = tw.physics;
    TPhiObjectMultyPoints* a = AddBox(w, {0, 0, 0});
    TPhiObjectMultyPoints* b = AddBox(w, {1, 0, 0});
    THinge_joint hinge(&w);
    hinge.SetupHinge(a, b, {0, 2, 0}, {0.5f, 0, 0}, 1, 1, 60, 20, 0.3f);
    EXPECT_TRUE(hinge.Initialised);
    // The damping's axis is the unit one; the guides take the axis as passed.
    EXPECT_EQ(hinge.Axis, (TAffineVector{0, 1, 0}));
    EXPECT_EQ(hinge.Pin()->OffsetA, (TAffineVector{0.5f, 0, 0}));
    EXPECT_EQ(hinge.Pin()->OffsetB, (TAffineVector{-0.5f, 0, 0}));
    EXPECT_EQ(hinge.Pin()->MaxDistance, 0.005f);
    EXPECT_EQ(hinge.Pin()->TimeConstant, -3);
    EXPECT_EQ(hinge.Guide1()->OffsetA, (TAffineVector{0.5f, 2, 0}));
    EXPECT_EQ(hinge.Guide2()->OffsetB, (TAffineVector{-0.5f, -2, 0}));
    EXPECT_EQ(hinge.Guide1()->MaxDistance, 1);
    // The reference (0, 0, 1) is perpendicular to the axis; the limit's distance is sin(40/2°)·2·10·g.
    EXPECT_EQ(hinge.Limit()->BodyA, a);
    EXPECT_NEAR(hinge.Limit()->OffsetA[2], 10, 1e-5f);
    EXPECT_NEAR(hinge.Limit()->MaxDistance, std::sin(20 * 0.017453292) * 20, 1e-5f);
    // Above 150 degrees: no limit, and the set-up stops there.
    hinge.SetupHinge(a, b, {0, 1, 0}, {0.5f, 0, 0}, 1, 1, 151, 0, 0.3f);
    EXPECT_FALSE(hinge.Initialised);
    EXPECT_EQ(hinge.Limit()->BodyA, nullptr);
    EXPECT_EQ(hinge.Pin()->BodyA, a);
    // An axis along −Z still finds a reference direction.
    hinge.SetupHinge(a, b, {0, 0, -1}, {0.5f, 0, 0}, 1, 1, 0, 0, 0.3f);
    EXPECT_TRUE(Finite(hinge.Limit()->OffsetA));
    EXPECT_TRUE(Finite(hinge.Limit()->OffsetB));
    EXPECT_NEAR(XBMath::Norm(hinge.Limit()->OffsetA) > 0, true, 0);
}

TEST(XBJointsTest, HingeHoldsPinAndAngle)
{
    for (float upper : {0.0f, 200.0f}) {
        SCOPED_TRACE(upper);
        TTestWorld tw;
        TPhysics& w = tw.physics;
        TPhiObjectMultyPoints* a = AddBox(w, {0, 0, 5});
        a->SetIsStatic(true);
        // B hangs 1 beyond the pin, clear of A however it turns.
        TPhiObjectMultyPoints* b = AddBox(w, {1.6f, 0, 5});
        THinge_joint hinge(&w);
        hinge.SetupHinge(a, b, {0, 1, 0}, {0.6f, 0, 0}, 1, 1, upper, 0, 0.1f);
        double worstGap = 0, worstAngle = 0, lowest = 5;
        while (w.TotalTime < 5) {
            w.Advance(1.0f / 60);
            ASSERT_TRUE(AllFinite(w));
            const TAffineVector pinA = WorldPoint(*a, {0.6f, 0, 0});
            const TAffineVector pinB = WorldPoint(*b, {-1, 0, 0});
            worstGap = std::max(worstGap, XBMath::Distance(pinA, pinB));
            worstAngle = std::max(worstAngle, std::acos(std::min(1.0f, b->Orientation()[0][0])) / 0.017453292);
            lowest = std::min(lowest, static_cast<double>(b->Position[2]));
        }
        EXPECT_LE(worstGap, 0.005 + 0.005);
        if (upper == 0) {
            // The default limits hold the angle of the set-up: B stays out like a bracket.
            EXPECT_LT(worstAngle, 2);
            EXPECT_GT(lowest, 4.95);
        } else {
            // Free to turn: B swings down about the axis.
            EXPECT_LT(lowest, 4.2);
        }
    }
}

TEST(XBJointsTest, PassesRunFullIterationsWithAJoint)
{
    TTestWorld tw;
    TPhysics& w = tw.physics;
    TPhiObjectMultyPoints* a = AddBox(w, {0, 0, 5});
    TPhiObjectMultyPoints* b = AddBox(w, {1, 0, 5});
    TCountingElement counter;
    w.JointElements.Add(&counter);
    // Nothing to apply: one iteration of each pass.
    w.Step(0.01f);
    EXPECT_EQ(counter.applied, 2);
    counter.applied = 0;
    {
        THinge_joint hinge(&w);
        hinge.SetupHinge(a, b, {0, 1, 0}, {0.5f, 0, 0}, 1, 1, 0, 0, 1);
        w.Step(0.01f);
        EXPECT_EQ(counter.applied, w.IterationsForCollision + w.IterationsForContact);
    }
    w.JointElements.Remove(&counter);
}

TEST(XBJointsTest, DampingAndZeroAxis)
{
    TTestWorld tw;
    TPhysics& w = tw.physics;
    TPhiObjectMultyPoints* a = AddBox(w, {0, 0, 5});
    TPhiObjectMultyPoints* b = AddBox(w, {1, 0, 5});
    a->SetInertia(2, 2, 2);
    a->AngularVelocity = {0, 0, 1};
    THinge_joint hinge(&w);
    hinge.SetupHinge(a, b, {0, 0, 3}, {0.5f, 0, 0}, 1, 1, 0, 0, 0.5f);
    // The world inertia, not its inverse: sA = 2, sB = 0, T = a·(0 − 2)·0.5.
    hinge.Apply(0.01f);
    EXPECT_FLOAT_EQ(a->TorqueAccumulator[2], -1);
    EXPECT_FLOAT_EQ(b->TorqueAccumulator[2], 1);

    // A zero axis: pin and guides as written, no limit and no damping torque; stepping stays finite.
    a->ClearForces();
    b->ClearForces();
    hinge.SetupHinge(a, b, {0, 0, 0}, {0.5f, 0, 0}, 1, 1, 0, 0, 0.5f);
    EXPECT_EQ(hinge.Axis, (TAffineVector{0, 0, 0}));
    EXPECT_EQ(hinge.Limit()->BodyA, nullptr);
    EXPECT_EQ(hinge.Pin()->BodyA, a);
    hinge.Apply(0.01f);
    EXPECT_TRUE(IsZero(a->TorqueAccumulator));
    for (int i = 0; i < 60; ++i)
        w.Advance(1.0f / 60);
    EXPECT_TRUE(AllFinite(w));
}

} // namespace
} // namespace vx
