/*
 * Holds bodies to a fixed point or to each other by impulses. Apply measures the relative velocity
 * at the joint, compares it with the velocity that would also mend the position, and cancels the
 * difference with an impulse of that error divided by the bodies' effective-mass denominator. The
 * two-body joints need Prepare first for the current pose, since Apply reads the arms and the
 * correction or separation it stored. These joints return false only when a body is missing.
 */
#include "physics/XBJointElements.h"

#include <cmath>

namespace vx {

namespace {

using XBMath::D;
using XBMath::F;
using XBMath::MVec;
using XBMath::VAdd;
using XBMath::VCross;
using XBMath::VNeg;
using XBMath::VScale;
using XBMath::VSub;

TAffineVector PointVelocity(const TRigidBody& body, const TAffineVector& r)
{
    return VAdd(body.LinearVelocity, VCross(body.AngularVelocity, r));
}
// The effective-mass denominator of one body along the unit direction u at offset r.
double BodyK(const TRigidBody& body, const TAffineVector& r, const TAffineVector& u)
{
    // This is the velocity gained along u at r from a unit impulse along u. With r parallel to u
    // the rotation term vanishes, so an InvMass of 0.5 gives 0.5.
    return XBMath::Dot(u, VCross(MVec(body.WorldInverseInertia(), VCross(r, u)), r)) + D(body.InvMass());
}
// err cut to length 30 and its length; 0 for a zero error.
double CutError(TAffineVector& err)
{
    double len = XBMath::Norm(err);
    // One call works off at most 30 of velocity error, so a larger one takes several calls.
    if (len > 30) {
        err = VScale(err, 30 / len);
        len = 30;
    }
    return len;
}

} // namespace

void TJointElement::Prepare(float) {}

bool TJointElement::Apply(float)
{
    return false;
}

bool TJointElement_fixed_point::Apply(float dt)
{
    if (Body == nullptr)
        return false;
    const TAffineVector r = MVec(Body->Orientation(), PointOnBody);
    const TAffineVector w = VAdd(Body->Position, r);
    const TAffineVector vp = PointVelocity(*Body, r);
    const TAffineVector e = VSub(w, Anchor);
    const double dist = XBMath::Norm(e);
    TAffineVector correction{0, 0, 0};
    // A drift up to 0.01 is left alone. The excess is to be closed at a rate that would take four
    // steps: with dist = 0.05 and dt = 0.01 the point should move at 1 towards the anchor. dt must
    // not be 0.
    if (dist > 0.01)
        correction = VScale(e, -(dist - 0.01) / (4 * D(dt)) / dist);
    const TAffineVector err = VSub(vp, correction);
    const double s = XBMath::Norm(err);
    // Nothing to correct: no direction to correct along.
    if (!(s > 0))
        return true;
    const TAffineVector u = VScale(err, 1 / s);
    // The sign is negative because the impulse must oppose the error.
    const double j = -s / BodyK(*Body, r, u);
    Body->ApplyImpulse(VScale(u, j), w);
    return true;
}

void TJointElement_body_body_point::Prepare(float dt)
{
    if (BodyA == nullptr || BodyB == nullptr)
        return;
    ArmA = MVec(BodyA->Orientation(), OffsetA);
    ArmB = MVec(BodyB->Orientation(), OffsetB);
    const TAffineVector wA = VAdd(BodyA->Position, ArmA);
    const TAffineVector wB = VAdd(BodyB->Position, ArmB);
    MidPoint = VScale(VAdd(wA, wB), 0.5);
    const TAffineVector d = VSub(wA, wB);
    const double len = XBMath::Norm(d);
    // A time constant below 0.00001 counts as none, and the whole excess is to go within one step.
    // Otherwise a length of 0.5 with MaxDistance 0.1 and a constant of 0.2 gives a correction of
    // 2.
    const double tau = TimeConstant < 0.00001f ? D(dt) : D(TimeConstant);
    // Cleared first, so that no old correction survives once the points are within MaxDistance.
    CorrectionVelocity = {0, 0, 0};
    if (len > D(MaxDistance))
        CorrectionVelocity = VScale(d, (len - D(MaxDistance)) / tau / len);
}

bool TJointElement_body_body_point::Apply(float)
{
    if (BodyA == nullptr || BodyB == nullptr)
        return false;
    const bool frozenA = BodyA->Frozen;
    const bool frozenB = BodyB->Frozen;
    // The error is zero when A approaches B at exactly the correction velocity.
    TAffineVector err = VSub(VAdd(CorrectionVelocity, PointVelocity(*BodyA, ArmA)), PointVelocity(*BodyB, ArmB));
    const double len = CutError(err);
    if (!(len > 0))
        return true;
    const TAffineVector u = VScale(err, 1 / len);
    const double k = BodyK(*BodyA, ArmA, u) + BodyK(*BodyB, ArmB, u);
    const TAffineVector q = VScale(u, -len / k);
    const TAffineVector minusQ = VNeg(q);
    // Each body takes its impulse at its own joint point, which is why the angular parts use
    // separate arms.
    BodyA->ApplyLinearImpulse(q);
    BodyB->ApplyLinearImpulse(minusQ);
    BodyA->ApplyAngularImpulse(VCross(ArmA, q));
    BodyB->ApplyAngularImpulse(VCross(ArmB, minusQ));
    // A frozen body that the impulse does not set moving keeps its state.
    if (frozenA) {
        // Only the body that was frozen before the impulse gets it taken back; the other keeps its
        // share. B is considered only if A was not frozen.
        if (BodyA->IsMoving())
            return true;
        BodyA->ApplyLinearImpulse(minusQ);
        BodyA->ApplyAngularImpulse(VCross(ArmA, minusQ));
    } else if (frozenB && !BodyB->IsMoving()) {
        BodyB->ApplyLinearImpulse(q);
        BodyB->ApplyAngularImpulse(VCross(ArmB, q));
    }
    return true;
}

void TJointElement_body_body_max_distance::Prepare(float)
{
    if (BodyA == nullptr || BodyB == nullptr)
        return;
    ArmA = MVec(BodyA->Orientation(), OffsetA);
    ArmB = MVec(BodyB->Orientation(), OffsetB);
    const TAffineVector wA = VAdd(BodyA->Position, ArmA);
    const TAffineVector wB = VAdd(BodyB->Position, ArmB);
    MidPoint = VScale(VAdd(wA, wB), 0.5);
    // The vector itself is kept, because Apply has to predict the separation at the end of the
    // step.
    Separation = VSub(wA, wB);
}

bool TJointElement_body_body_max_distance::Apply(float dt)
{
    if (BodyA == nullptr || BodyB == nullptr)
        return false;
    const bool frozenA = BodyA->Frozen;
    const bool frozenB = BodyB->Frozen;
    const TAffineVector vrel = VSub(PointVelocity(*BodyA, ArmA), PointVelocity(*BodyB, ArmB));
    // The predicted separation is cut back to MaxDistance, and only the velocity leading there is
    // allowed. Along one line, a separation of 0.9, a relative velocity of 4, dt = 0.1 and
    // MaxDistance 1 predict 1.3, allow a velocity of 1 and leave an error of 3. Within the limit
    // the allowed velocity equals vrel apart from rounding, so the joint stays slack.
    TAffineVector s = VAdd(Separation, VScale(vrel, dt));
    const double length = XBMath::Norm(s);
    if (length > D(MaxDistance))
        s = VScale(s, D(MaxDistance) / length);
    const TAffineVector allowed = VScale(VSub(s, Separation), 1 / D(dt));
    TAffineVector err = VSub(vrel, allowed);
    const double len = CutError(err);
    if (!(len > 0))
        return true;
    const TAffineVector u = VScale(err, 1 / len);
    const double j = -len / (BodyK(*BodyA, ArmA, u) + BodyK(*BodyB, ArmB, u));
    const TAffineVector impulse = VScale(u, j);
    const TAffineVector minusImpulse = VNeg(impulse);
    BodyA->ApplyImpulse(impulse, MidPoint);
    BodyB->ApplyImpulse(minusImpulse, MidPoint);
    // Here B is also tested when A was frozen but now moves; at most one body has its impulse
    // taken back.
    if (frozenA && !BodyA->IsMoving())
        BodyA->ApplyImpulse(minusImpulse, MidPoint);
    else if (frozenB && !BodyB->IsMoving())
        BodyB->ApplyImpulse(impulse, MidPoint);
    return true;
}

} // namespace vx
