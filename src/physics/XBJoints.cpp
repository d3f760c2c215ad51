/*
 * Builds joints out of constraint elements: a constructor hands the elements and the joint itself
 * to the world, a setup call fills in bodies and offsets, and the destructor takes both out again
 * before the elements are freed. From then on the world's passes do the holding through the
 * elements, while a joint's Apply adds torques at most. The world has to outlive its joints, since
 * their destructors still use it. Until setup has run, the elements have no bodies and take part
 * in no pass.
 */
#include "physics/XBJoints.h"

#include "engine/base/VectorGeometry.h"

#include <cmath>

namespace vx {

namespace {

using XBMath::D;
using XBMath::F;
using XBMath::MVec;
using XBMath::VAdd;
using XBMath::VCross;
using XBMath::VScale;
using XBMath::VSub;

bool IsZero(const TAffineVector& v)
{
    return v[0] == 0 && v[1] == 0 && v[2] == 0;
}

} // namespace

void TPhysicsController::Apply(float) {}

void TJoint::Apply(float) {}

TFixed_Point_Joint::TFixed_Point_Joint(TPhysics* world)
    : TJoint(world), element_(std::make_unique<TJointElement_fixed_point>())
{
    World->JointElements.Add(element_.get());
    World->Controllers.Add(this);
}

TFixed_Point_Joint::~TFixed_Point_Joint()
{
    World->JointElements.Remove(element_.get());
    World->Controllers.Remove(this);
}

void TFixed_Point_Joint::SetupFixedPoint(TRigidBody* body, const TAffineVector& pointOnBody,
                                         const TAffineVector& anchor)
{
    element_->Body = body;
    element_->PointOnBody = pointOnBody;
    element_->Anchor = anchor;
}

THinge_joint::THinge_joint(TPhysics* world)
    : TJoint(world), pin_(std::make_unique<TJointElement_body_body_point>()),
      guide1_(std::make_unique<TJointElement_body_body_max_distance>()),
      guide2_(std::make_unique<TJointElement_body_body_max_distance>()),
      limit_(std::make_unique<TJointElement_body_body_max_distance>())
{
    World->JointElements.Add(pin_.get());
    World->JointElements.Add(guide1_.get());
    World->JointElements.Add(guide2_.get());
    World->JointElements.Add(limit_.get());
    World->Controllers.Add(this);
}

THinge_joint::~THinge_joint()
{
    World->JointElements.Remove(pin_.get());
    World->JointElements.Remove(guide1_.get());
    World->JointElements.Remove(guide2_.get());
    World->JointElements.Remove(limit_.get());
    World->Controllers.Remove(this);
}

void THinge_joint::Apply(float)
{
    if (BodyA == nullptr || BodyB == nullptr)
        return;
    const TAffineVector a = MVec(BodyA->Orientation(), Axis);
    const double sA = XBMath::Dot(MVec(BodyA->WorldInertia(), BodyA->AngularVelocity), a);
    const double sB = XBMath::Dot(MVec(BodyB->WorldInertia(), BodyB->AngularVelocity), a);
    const TAffineVector torque = VScale(a, (sB - sA) * D(Damping));
    BodyA->AddTorque(torque);
    BodyB->AddTorque({-torque[0], -torque[1], -torque[2]});
}

void THinge_joint::SetupHinge(TRigidBody* bodyA, TRigidBody* bodyB, const TAffineVector& axis,
                              const TAffineVector& position, float guideLength, float guideTolerance, float upperLimit,
                              float lowerLimit, float damping)
{
    BodyA = bodyA;
    BodyB = bodyB;
    Position = position;
    Damping = damping;
    // The damping turns about the unit axis; a zero axis stays zero and brakes nothing.
    Axis = IsZero(axis) ? axis : VectorNormalize(axis);
    Initialised = false;

    // The same hinge point seen from bodyB: with bodyA at the origin, position (1, 0, 0) and bodyB
    // at (3, 0, 0) it is (−2, 0, 0). No orientation enters, so these are body coordinates only
    // while both bodies are unrotated at setup.
    const TAffineVector pB = VSub(VAdd(bodyA->Position, position), bodyB->Position);
    pin_->BodyA = bodyA;
    pin_->BodyB = bodyB;
    pin_->OffsetA = position;
    pin_->OffsetB = pB;
    pin_->MaxDistance = 0.005f;
    // Below 0.00001, so the pin removes its excess over one sub-step.
    pin_->TimeConstant = -3;

    // The guides and the limit take the axis as it was passed.
    const float g = guideLength;
    const TAffineVector along = VScale(axis, g);
    guide1_->BodyA = guide2_->BodyA = bodyA;
    guide1_->BodyB = guide2_->BodyB = bodyB;
    guide1_->OffsetA = VAdd(position, along);
    guide1_->OffsetB = VAdd(pB, along);
    guide2_->OffsetA = VSub(position, along);
    guide2_->OffsetB = VSub(pB, along);
    guide1_->MaxDistance = guide2_->MaxDistance = F(D(g) * D(guideTolerance));

    // Above 150 degrees the angle is free; a zero axis has no angle to limit.
    if (upperLimit > 150 || IsZero(axis)) {
        limit_->BodyA = nullptr;
        limit_->BodyB = nullptr;
        return;
    }
    TAffineVector reference{0, 0, 1};
    if (XBMath::Dot(reference, axis) > 0.1)
        reference = {0, 1, 0};
    // An axis along −Z is parallel to the first reference, which then gives no direction.
    TAffineVector side = VCross(axis, reference);
    if (IsZero(side))
        side = VCross(axis, TAffineVector{0, 1, 0});
    reference = VectorNormalize(VCross(side, axis));
    const TAffineVector p = VScale(reference, 10 * D(g));
    // lowerLimit counts as a magnitude below zero: 90 and 30 allow −30 to 90 degrees, so half = 30
    // is the centre of the range and middle = 60 its reach to either side.
    const float half = F((D(upperLimit) - D(lowerLimit)) / 2);
    const float middle = F((D(upperLimit) + D(lowerLimit)) / 2);
    TMatrix3x3 turn;
    XBMath::RotationMatrix(axis, -half, turn);
    const TAffineVector turned = MVec(turn, p);
    limit_->BodyA = bodyA;
    limit_->BodyB = bodyB;
    limit_->OffsetA = VAdd(position, p);
    limit_->OffsetB = VSub(VAdd(VAdd(bodyA->Position, position), turned), bodyB->Position);
    // The chord of that reach on a circle of radius 10·g: 60 degrees gives 2·10·g·sin 30° = 10·g.
    // B's point starts turned back by the centre angle, so the two points meet in the middle of
    // the range.
    limit_->MaxDistance = F(D(XBMath::SinDeg(F(D(middle) / 2))) * 2 * 10 * D(g));
    Initialised = true;
}

} // namespace vx
