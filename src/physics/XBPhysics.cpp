/*
 * Moves rigid bodies through time: forces become velocities, contacts and joints change the
 * velocities by impulses, and velocities become positions. Advance cuts the frame time into
 * sub-steps, and Step runs a trial collision pass with restitution, the real velocity integration,
 * a contact pass that stops approach and eases overlaps, freezing, and last the positions.
 * Detection fills Collisions, while each shape's ContactIndices hold places in that list, so the
 * two have to change together. A contact's normal points the way its first body has to move to get
 * free.
 */
#include "physics/XBPhysics.h"

#include "physics/XBJoints.h"
#include "rtl/System.h"

#include <algorithm>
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

double SqrDistance(const TAffineVector& a, const TAffineVector& b)
{
    const double x = D(a[0]) - D(b[0]), y = D(a[1]) - D(b[1]), z = D(a[2]) - D(b[2]);
    return x * x + y * y + z * z;
}
TMatrix3x3 Diagonal(float x, float y, float z)
{
    return {{{x, 0, 0}, {0, y, 0}, {0, 0, z}}};
}
// n·((I⁻¹(r × n)) × r): the share of a body's rotation in the effective mass along n.
double AngularTerm(const TMatrix3x3& inverseInertia, const TAffineVector& r, const TAffineVector& n)
{
    // Zero when r is parallel to n, since a push through the centre turns nothing. With an
    // identity inverse inertia, r = (0, 2, 0) and n = (1, 0, 0) give 4.
    return XBMath::Dot(n, VCross(MVec(inverseInertia, VCross(r, n)), r));
}
// The velocity of the body point at offset r from its position.
TAffineVector PointVelocity(const TRigidBody& body, const TAffineVector& r)
{
    return VAdd(body.LinearVelocity, VCross(body.AngularVelocity, r));
}
} // namespace

// Zero, negative and not-a-number input all give 1e-30 instead of a division by zero. Mass 0
// therefore makes a body that impulses hardly move, and inverse mass 0 gives a mass on which
// gravity exerts almost no force.
float InverseOrTiny(float x)
{
    return x > 0 ? F(1.0 / D(x)) : 1e-30f;
}

// ---- TRigidBody ------------------------------------------------------------------------------------------------

TRigidBody::TRigidBody(TPhysics* world) : world_(world)
{
    // 30 degrees a second is about 0.524 radians, stored squared as 0.274, so that IsMoving can
    // compare squared speeds without a root.
    const float rot = XBMath::DegToRad(30);
    ActivityThresholdRotSq = F(D(rot) * D(rot));
}

TRigidBody::~TRigidBody() = default;

void TRigidBody::ApplyForces(float) {}

// Both the trial integration in CollisionPass and the real one in Step read these sums, so they
// may be cleared only after the second.
void TRigidBody::ClearForces()
{
    ForceAccumulator = {0, 0, 0};
    TorqueAccumulator = {0, 0, 0};
}

void TRigidBody::IntegrateVelocity(float dt)
{
    if (isStatic_ || Frozen)
        return;
    // Static and frozen bodies never get here, so forces on them have no effect on their velocity.
    // The inverse inertia is the one for the present orientation, which SetOrientation keeps up to
    // date.
    LinearVelocity = VAdd(LinearVelocity, VScale(ForceAccumulator, D(invMass_) * D(dt)));
    AngularVelocity = VAdd(AngularVelocity, MVec(worldInverseInertia_, VScale(TorqueAccumulator, dt)));
}

void TRigidBody::IntegratePosition(float dt)
{
    if (isStatic_ || Frozen)
        return;
    Position = VAdd(Position, VScale(LinearVelocity, dt));
    TMatrix3x3 spin;
    // A first-order step, R + [ω]×·R·dt, which lengthens the axes a little: a turn of 0.1 about Z
    // makes the first column (1, 0.1, 0), of length 1.005. Without Orthonormalize the error would
    // grow with each sub-step and the transpose would no longer be the inverse.
    XBMath::MatMul(XBMath::CrossMatrix(AngularVelocity), orientation_, spin);
    XBMath::MatScale(spin, spin, dt);
    TMatrix3x3 r;
    XBMath::MatAdd(orientation_, spin, r);
    XBMath::Orthonormalize(r);
    SetOrientation(r);
}

void TRigidBody::SetMass(float m)
{
    mass_ = m;
    invMass_ = InverseOrTiny(m);
}

void TRigidBody::SetInvMass(float m)
{
    invMass_ = m;
    mass_ = InverseOrTiny(m);
}

// With both inverses at zero, impulses leave the body's velocities alone and it adds nothing to a
// contact's K. SetMass and SetInertia write the inverses again, so a body has to be made static
// after them.
void TRigidBody::SetIsStatic(bool value)
{
    isStatic_ = value;
    invMass_ = 0;
    bodyInverseInertia_ = {};
    UpdateWorldInertia();
}

void TRigidBody::SetInertia(float ix, float iy, float iz)
{
    bodyInertia_ = Diagonal(ix, iy, iz);
    bodyInverseInertia_ = Diagonal(InverseOrTiny(ix), InverseOrTiny(iy), InverseOrTiny(iz));
    UpdateWorldInertia();
}

void TRigidBody::SetInvInertia(float ix, float iy, float iz)
{
    bodyInverseInertia_ = Diagonal(ix, iy, iz);
    bodyInertia_ = Diagonal(InverseOrTiny(ix), InverseOrTiny(iy), InverseOrTiny(iz));
    UpdateWorldInertia();
}

// The one way to change the rotation, because the transposed matrix and both world inertias are
// derived from it. r must be orthonormal: the transpose serves as its inverse when points are
// taken into the body's frame.
void TRigidBody::SetOrientation(const TMatrix3x3& r)
{
    orientation_ = r;
    XBMath::Transpose(r, orientationT_);
    UpdateWorldInertia();
}

namespace {

// R·I·Rᵀ of a diagonal I.
void RotateDiagonal(const TMatrix3x3& r, const TMatrix3x3& diagonal, TMatrix3x3& out)
{
    const double d0 = D(diagonal[0][0]), d1 = D(diagonal[1][1]), d2 = D(diagonal[2][2]);
    // Only the upper triangle is worked out and then mirrored, so the result is exactly symmetric
    // whatever the rounding.
    for (int a = 0; a < 3; ++a)
        for (int b = a; b < 3; ++b) {
            const float v =
                F(D(r[a][0]) * d0 * D(r[b][0]) + D(r[a][1]) * d1 * D(r[b][1]) + D(r[a][2]) * d2 * D(r[b][2]));
            out[a][b] = v;
            out[b][a] = v;
        }
}

} // namespace

void TRigidBody::UpdateWorldInertia()
{
    RotateDiagonal(orientation_, bodyInertia_, worldInertia_);
    RotateDiagonal(orientation_, bodyInverseInertia_, worldInverseInertia_);
}

void TRigidBody::AddForce(const TAffineVector& f)
{
    ForceAccumulator = VAdd(ForceAccumulator, f);
}

void TRigidBody::AddTorque(const TAffineVector& t)
{
    TorqueAccumulator = VAdd(TorqueAccumulator, t);
}

// Changes the velocities at once, without the accumulators or dt. The point is in world
// coordinates. There is no test for Frozen: a frozen body does take the velocity, and the contact
// code then asks IsMoving whether that is enough to wake it.
void TRigidBody::ApplyImpulse(const TAffineVector& j, const TAffineVector& point)
{
    LinearVelocity = VAdd(LinearVelocity, VScale(j, invMass_));
    AngularVelocity = VAdd(AngularVelocity, MVec(worldInverseInertia_, VCross(VSub(point, Position), j)));
}

void TRigidBody::ApplyLinearImpulse(const TAffineVector& j)
{
    LinearVelocity = VAdd(LinearVelocity, VScale(j, invMass_));
}

void TRigidBody::ApplyAngularImpulse(const TAffineVector& l)
{
    AngularVelocity = VAdd(AngularVelocity, MVec(worldInverseInertia_, l));
}

// Either speed alone is enough. The activation factor scales both thresholds: a velocity threshold
// of 2 and a factor of 1.5 mean that a body counts as moving above a speed of 3.
bool TRigidBody::IsMoving() const
{
    return XBMath::SqrNorm(LinearVelocity) > D(ActivationFactorSq) * D(ActivityThresholdVelSq) ||
           XBMath::SqrNorm(AngularVelocity) > D(ActivationFactorSq) * D(ActivityThresholdRotSq);
}

void TRigidBody::SetActivityThresholds(float vel, float rotDegrees)
{
    SetActivityThresholdVel(vel);
    SetActivityThresholdRot(rotDegrees);
}

void TRigidBody::SetActivityThresholdVel(float v)
{
    ActivityThresholdVelSq = F(D(v) * D(v));
}

void TRigidBody::SetActivityThresholdRot(float degrees)
{
    const float rad = XBMath::DegToRad(degrees);
    ActivityThresholdRotSq = F(D(rad) * D(rad));
}

void TRigidBody::SetActivationFactor(float f)
{
    ActivationFactorSq = F(D(f) * D(f));
}

// The timer adds up the time a body has been at rest, and one moving sub-step sets it back to
// zero, so only an unbroken rest longer than DeActivationTime freezes the body.
void TRigidBody::UpdateFreezing(float dt)
{
    if (!AllowFreezing || isStatic_)
        return;
    if (Frozen) {
        FreezeTimer = F(D(FreezeTimer) + D(dt));
    } else if (IsMoving()) {
        FreezeTimer = 0;
    } else {
        FreezeTimer = F(D(FreezeTimer) + D(dt));
        if (FreezeTimer > DeActivationTime)
            SetFrozen(true, 1);
    }
}

void TRigidBody::SetFrozen(bool frozen, float keep)
{
    Frozen = AllowFreezing ? frozen : false;
    if (!Frozen)
        FreezeTimer = F((1 - D(keep)) * D(DeActivationTime));
    // Without a deactivation time both freezing and waking stop the body.
    double k = 0;
    if (DeActivationTime != 0)
        k = std::clamp(1 - (D(FreezeTimer) / D(DeActivationTime)) / 0.5, 0.0, 1.0);
    LinearVelocity = VScale(LinearVelocity, k);
    AngularVelocity = VScale(AngularVelocity, k);
}

TStoredData::TStoredData(const TRigidBody& body)
{
    Take(body);
}

void TStoredData::Take(const TRigidBody& body)
{
    Position = body.Position;
    Orientation = body.Orientation();
    LinearVelocity = body.LinearVelocity;
    AngularVelocity = body.AngularVelocity;
}

// ---- Shapes ----------------------------------------------------------------------------------------------------

TCollisionBody::TCollisionBody(TPhysicsObject* owner) : owner_(owner) {}

const TMatrix3x3& TCollisionBody::Orientation() const
{
    return owner_->Orientation();
}

const TMatrix3x3& TCollisionBody::OrientationTransposed() const
{
    return owner_->OrientationTransposed();
}

// Keeps the pointer, so the list has to outlive its use here. Radius is measured from the owner's
// position over the world points, which is why those are refreshed first. When the local points
// change, this has to be called again, as UpdateWorldPoints renews neither the radius nor the
// bounds.
void TCollisionBody::SetPoints(TAffineVectorList* list)
{
    LocalPoints = list;
    UpdateWorldPoints();
    double radiusSq = 0;
    for (int i = 0; i < WorldPoints.Count(); ++i)
        radiusSq = std::max(radiusSq, SqrDistance(WorldPoints[i], owner_->Position));
    Radius = F(std::sqrt(radiusSq));
    // Starting values that the first ordinary point replaces. With no points the minimum stays
    // above the maximum, and PointInside turns points away at the box test.
    LocalMin = {1e10f, 1e10f, 1e10f};
    LocalMax = {-1e10f, -1e10f, -1e10f};
    const int n = LocalPoints != nullptr ? LocalPoints->Count() : 0;
    for (int i = 0; i < n; ++i) {
        const TAffineVector& p = (*LocalPoints)[i];
        for (int a = 0; a < 3; ++a) {
            LocalMin[a] = std::min(LocalMin[a], p[a]);
            LocalMax[a] = std::max(LocalMax[a], p[a]);
        }
    }
}

// The world points go stale as soon as the body moves. Detection refreshes them for awake,
// non-static bodies only, and the others keep the points of the last call.
void TCollisionBody::UpdateWorldPoints()
{
    const int n = LocalPoints != nullptr ? LocalPoints->Count() : 0;
    WorldPoints.SetCount(n);
    const TMatrix3x3& r = Orientation();
    const TAffineVector& position = owner_->Position;
    for (int i = 0; i < n; ++i)
        WorldPoints[i] = VAdd(MVec(r, (*LocalPoints)[i]), position);
}

void TCollisionBody::Clear()
{
    LocalPoints = nullptr;
    WorldPoints.Clear();
    ContactIndices.Clear();
    IgnoredBodies.Clear();
}

void TCollisionBody::GetBoundingSphere(TAffineVector& centre, float& radius) const
{
    centre = owner_->Position;
    radius = Radius;
}

// p is in body coordinates. The box test is cheap and spares the exact shape test for most far
// points; normal and depth mean something only when the result is true.
bool TCollisionBody::PointInside(const TAffineVector& p, TAffineVector& normal, float& depth) const
{
    for (int a = 0; a < 3; ++a)
        if (p[a] < LocalMin[a] || p[a] > LocalMax[a])
            return false;
    return owner_->PointInShape(p, normal, depth);
}

// Zero inside the box. Outside, each axis adds the square of its excess: for bounds of ±1 the
// point (3, 0, 2) gives 4 + 0 + 1 = 5.
float TCollisionBody::SquaredDistanceToBounds(const TAffineVector& p) const
{
    double sum = 0;
    for (int a = 0; a < 3; ++a) {
        double d = 0;
        if (p[a] < LocalMin[a])
            d = D(LocalMin[a]) - D(p[a]);
        else if (p[a] > LocalMax[a])
            d = D(p[a]) - D(LocalMax[a]);
        sum += d * d;
    }
    return F(sum);
}

float THeightMap::HeightAt(int32_t, int32_t)
{
    return 0;
}

void THeightMap::HeightAndNormal(float&, TAffineVector&, float, float) {}

bool THeightMap::IntersectSegment(const std::array<TAffineVector, 2>&, float&, TAffineVector&, TAffineVector&)
{
    return false;
}

TPhysicsObject::TPhysicsObject(TPhysics* world) : TRigidBody(world), shape_(std::make_unique<TCollisionBody>(this)) {}

TPhysicsObject::~TPhysicsObject()
{
    Clear();
}

void TPhysicsObject::ApplyForces(float)
{
    if (IsStatic() || Frozen)
        return;
    // A force of gravity times mass, which the inverse mass cancels again on integration, so
    // bodies of different mass fall alike.
    ForceAccumulator = VAdd(ForceAccumulator, VScale(World()->Gravity, Mass()));
}

void TPhysicsObject::GetBoundingSphere(TAffineVector& centre, float& radius) const
{
    shape_->GetBoundingSphere(centre, radius);
}

// A plain object has no inside, so no point of another shape is ever found in it; its own points
// can still lie in other shapes or below the ground.
bool TPhysicsObject::PointInShape(const TAffineVector&, TAffineVector&, float&) const
{
    return false;
}

void TPhysicsObject::Clear()
{
    shape_->Clear();
    points_.Clear();
}

// points_ must be filled before this call, since SetPoints derives the radius, the bounds and the
// world points from it.
void TPhysicsObject::SetupShape(const TAffineVector& inertia, float mass)
{
    centre_ = {0, 0, 0};
    SetMass(mass);
    SetInertia(inertia[0], inertia[1], inertia[2]);
    shape_->SetPoints(&points_);
}

// ---- TPhysics --------------------------------------------------------------------------------------------------

TPhysics::TPhysics()
{
    SetDefaults();
}

TPhysics::~TPhysics()
{
    // Joints and height maps belong to whoever created them, bodies to the engine; the contacts and snapshots
    // are freed with their lists.
    Collisions.Clear();
    StoredStates.Clear();
    // A contact record is either in Collisions or among the spares, never in both, so each one is
    // freed once.
    for (TCollisionInfo* c : spareContacts_)
        delete c;
}

// Empties the lists of the world as well as setting the parameters, so it has to run before
// bodies, height maps or joints are added.
void TPhysics::SetDefaults()
{
    Bodies.Clear();
    HeightMaps.Clear();
    JointElements.Clear();
    Controllers.Clear();
    Collisions.Clear();
    TimeRemainder = 0;
    FixedTimeStep = 1.0f / 120;
    AllowSmallerTimeSteps = true;
    IterationsForCollision = 5;
    IterationsForContact = 10;
    IterationsForPenetration = 10;
    AllowReuseCollisions = false;
    PenetrationResolveFraction = 0.008f;
    PassDirection = false;
    Gravity = {0, 0, -9.81f};
    allowFreezing_ = true;
    TimeScale = 1;
    MinValueToStarSeparateObjs = 0.0001f;
    MinValueToStartProcessCollisions = 0.0001f;
}

// Frame time is scaled, joined with what the last call left over and rounded to a whole number of
// sub-steps. With smaller steps allowed, the step is fitted to the time, as in the 0.0125 s case
// below, where two steps of 0.00625 s leave no more than a rounding remainder.
void TPhysics::Advance(float dt)
{
    float t = F(D(dt) * D(TimeScale) + D(TimeRemainder));
    // Time beyond 0.1 s is dropped and not carried over, so a slow frame costs at most 12
    // sub-steps of 1/120 s and the world falls behind instead.
    if (t > 0.1f)
        t = 0.1f;
    // The quotient is a Single: 0.0125 s at 1/120 s gives exactly 1.5 and so two sub-steps.
    const float q = t / FixedTimeStep;
    // A FixedTimeStep of zero makes the quotient infinite or not a number. It then counts as no
    // sub-steps, and the smaller-step branch turns that into one step over the whole time.
    int64_t n = std::isfinite(q) ? Round(q) : 0;
    float h;
    if (AllowSmallerTimeSteps) {
        if (n == 0)
            n = 1;
        h = F(D(t) / D(n));
    } else {
        h = FixedTimeStep;
    }
    // With fixed steps this can be negative, because the count is rounded to the nearest: 0.006 s
    // at 1/120 s runs one whole step and leaves about −0.0023 s, which the next call takes off.
    TimeRemainder = F(D(t) - D(n) * D(h));
    // A sub-step of no length divides by zero in the bias and the joint corrections.
    if (!(h > 0))
        return;
    for (int64_t i = 0; i < n; ++i) {
        TotalTime = F(D(TotalTime) + D(h));
        Step(h);
    }
}

// The order matters: forces and controller torques must be in the accumulators before
// CollisionPass, which needs them to predict where the bodies will go.
void TPhysics::Step(float dt)
{
    if (!(dt > 0))
        return;
    for (int i = 0; i < Bodies.Count(); ++i)
        Bodies[i]->ApplyForces(dt);
    for (int i = 0; i < Controllers.Count(); ++i)
        Controllers[i]->Apply(dt);
    CollisionPass(dt);
    // CollisionPass has put the positions back but left its impulses in the velocities; now the
    // forces are added on top of them for good.
    for (int i = 0; i < Bodies.Count(); ++i)
        Bodies[i]->IntegrateVelocity(dt);
    for (int i = 0; i < Bodies.Count(); ++i)
        Bodies[i]->ClearForces();
    ContactPass(dt);
    if (allowFreezing_) {
        for (int i = 0; i < Bodies.Count(); ++i)
            Bodies[i]->UpdateFreezing(dt);
        UpdateWakeLists();
    }
    // Positions come last, so that they follow velocities which the contacts and joints have
    // already corrected.
    for (int i = 0; i < Bodies.Count(); ++i)
        Bodies[i]->IntegratePosition(dt);
}

// One sweep over the contacts, then over the joint elements. The contact direction alternates from
// call to call, so that neither end of the list is favoured, and the joints come last, on top of
// the contacts' changes. False means that nothing was applied, and the callers then stop early.
bool TPhysics::ImpulseIteration(bool restitution, float dt)
{
    bool applied = false;
    if (PassDirection) {
        PassDirection = false;
        // The call stands before the || so that it runs for each contact; with applied in front,
        // the first impulse would skip the remaining ones.
        for (int i = Collisions.Count() - 1; i >= 0; --i)
            applied = ApplyContactImpulse(Collisions[i], restitution) || applied;
    } else {
        PassDirection = true;
        for (int i = 0; i < Collisions.Count(); ++i)
            applied = ApplyContactImpulse(Collisions[i], restitution) || applied;
    }
    for (int i = 0; i < JointElements.Count(); ++i)
        applied = JointElements[i]->Apply(dt) || applied;
    return applied;
}

// Moves the bodies ahead by one sub-step as a trial, finds the contacts there and answers them
// with bouncing impulses on the velocities from before the forces. Positions are restored at the
// end, while the changed velocities stay. Snapshots are matched to bodies by index, so Bodies must
// not change during the pass.
void TPhysics::CollisionPass(float dt)
{
    // The snapshots of the last pass are taken again when there are as many bodies.
    const int n = Bodies.Count();
    if (StoredStates.Count() != n) {
        StoredStates.Clear();
        StoredStates.SetCapacity(n);
        for (int i = 0; i < n; ++i)
            StoredStates.Add(new TStoredData(*Bodies[i]));
    } else {
        for (int i = 0; i < n; ++i)
            StoredStates[i]->Take(*Bodies[i]);
    }
    for (int i = 0; i < n; ++i)
        Bodies[i]->IntegrateVelocity(dt);
    for (int i = 0; i < n; ++i)
        Bodies[i]->IntegratePosition(dt);
    DetectCollisions();
    int prepared = Collisions.Count();
    // Only the velocities go back here. The bodies stay at their predicted places, since the
    // contact arms and joint anchors have to be worked out where the contacts were found.
    for (int i = 0; i < n; ++i) {
        Bodies[i]->LinearVelocity = StoredStates[i]->LinearVelocity;
        Bodies[i]->AngularVelocity = StoredStates[i]->AngularVelocity;
    }
    for (int i = 0; i < prepared; ++i)
        PrepareContact(Collisions[i], dt);
    for (int i = 0; i < JointElements.Count(); ++i)
        JointElements[i]->Prepare(dt);
    for (int k = 0; k < IterationsForCollision;) {
        const bool applied = ImpulseIteration(true, dt);
        if (allowFreezing_)
            CheckFrozenBodies();
        // Contacts of bodies woken by this iteration.
        for (; prepared < Collisions.Count(); ++prepared)
            PrepareContact(Collisions[prepared], dt);
        ++k;
        if (!applied)
            break;
    }
    for (int i = 0; i < n; ++i) {
        Bodies[i]->Position = StoredStates[i]->Position;
        // Goes through SetOrientation rather than a plain copy, so that the world inertia returns
        // to the old rotation too.
        Bodies[i]->SetOrientation(StoredStates[i]->Orientation);
    }
}

// Works at the real positions and brings approaching contacts to rest without bounce. When
// detection is skipped, the contacts found at the predicted places serve again, with arms and K
// prepared anew for the present positions.
void TPhysics::ContactPass(float dt)
{
    if (!AllowReuseCollisions)
        DetectCollisions();
    for (int i = 0; i < JointElements.Count(); ++i)
        JointElements[i]->Prepare(dt);
    for (int i = 0; i < Collisions.Count(); ++i)
        PrepareContact(Collisions[i], dt);
    for (int k = 0; k < IterationsForContact; ++k)
        if (!ImpulseIteration(false, dt))
            break;
    // Each round moves bodies and lowers the stored depths, so no new detection is needed between
    // rounds. With a fraction of 0.008, ten rounds take about 7.7 per cent off a lone contact
    // between two movable bodies, which eases them apart without a visible jump.
    for (int k = 0; k < IterationsForPenetration; ++k) {
        bool any = false;
        for (int i = 0; i < Collisions.Count(); ++i) {
            TCollisionInfo* c = Collisions[i];
            if (c->Depth > MinValueToStarSeparateObjs) {
                any = true;
                ResolvePenetration(c, PenetrationResolveFraction);
            }
        }
        if (!any)
            break;
    }
}

// Works out what stays the same through the iterations. It reads the present positions and
// inertias, so it has to run again after either has changed.
void TPhysics::PrepareContact(TCollisionInfo* c, float dt)
{
    TRigidBody* a = c->FirstBody->Owner();
    const TAffineVector& n = c->Normal;
    c->FirstArm = VSub(c->Point, a->Position);
    c->BiasVelocity = 0;
    // Asks for a separating speed that would clear a fifth of the overlap in one sub-step: a depth
    // of 0.01 at 1/120 s gives 0.24. The cap of 30 keeps a deep overlap from throwing the bodies
    // apart.
    if (c->Depth > 0)
        c->BiasVelocity = F(std::min(D(c->Depth) / (5 * D(dt)), 30.0));
    // K is the change of speed along the normal for a unit impulse. A height map adds nothing to
    // it below, so the ground acts as an immovable partner.
    double k = D(a->InvMass()) + AngularTerm(a->WorldInverseInertia(), c->FirstArm, n);
    if (c->SecondBody != nullptr) {
        TRigidBody* b = c->SecondBody->Owner();
        c->SecondArm = VSub(c->Point, b->Position);
        c->Restitution = F(D(a->Elasticity) * D(b->Elasticity));
        c->StaticFriction = F((D(a->FrictionStatic) + D(b->FrictionStatic)) / 2);
        c->DynamicFriction = F((D(a->FrictionDynamic) + D(b->FrictionDynamic)) / 2);
        k += D(b->InvMass()) + AngularTerm(b->WorldInverseInertia(), c->SecondArm, n);
    } else if (c->HeightMap != nullptr) {
        const THeightMap* map = c->HeightMap;
        c->Restitution = F(D(a->Elasticity) * D(map->Elasticity));
        c->StaticFriction = F((D(a->FrictionStatic) + D(map->FrictionStatic)) / 2);
        c->DynamicFriction = F((D(a->FrictionDynamic) + D(map->FrictionDynamic)) / 2);
    }
    c->K = F(k);
}

// Returns true when an impulse was applied. The normal impulse comes first, because the friction
// that follows is limited by its size.
bool TPhysics::ApplyContactImpulse(TCollisionInfo* c, bool restitution)
{
    // K is close to zero when neither side can be moved, and the division by it further down would
    // give a huge impulse.
    if (c->K < MinValueToStartProcessCollisions)
        return false;
    TRigidBody* a = c->FirstBody->Owner();
    TRigidBody* b = c->SecondBody != nullptr ? c->SecondBody->Owner() : nullptr;
    const TAffineVector& n = c->Normal;
    auto relativeVelocity = [&] {
        TAffineVector v = PointVelocity(*a, c->FirstArm);
        if (b != nullptr)
            v = VSub(v, PointVelocity(*b, c->SecondArm));
        return v;
    };
    TAffineVector v = relativeVelocity();
    const double vn = XBMath::Dot(v, n);
    double target;
    // With restitution the approach speed is turned round and scaled: vn = −2 and a restitution of
    // 0.5 give a target of 1 and a delta of 3. Bodies that already separate get a negative delta.
    // Without restitution, the contact only has to reach the bias velocity.
    if (restitution)
        target = -D(c->Restitution) * vn;
    else
        target = std::max(0.0, D(c->BiasVelocity));
    const double delta = target - vn;
    // A contact may push but never pull, so bodies that part fast enough are left alone.
    if (delta <= 0)
        return false;
    const double j = delta / D(c->K);
    const TAffineVector jn = VScale(n, j);
    const TAffineVector minusJn = VNeg(jn);
    const bool frozenA = a->Frozen;
    const bool frozenB = b != nullptr && b->Frozen;
    a->ApplyImpulse(jn, c->Point);
    if (b != nullptr)
        b->ApplyImpulse(minusJn, c->Point);
    // A frozen body that the impulse does not set moving keeps its state; the other body takes its share.
    if (frozenA) {
        if (!a->IsMoving()) {
            a->ApplyImpulse(minusJn, c->Point);
            if (b != nullptr)
                b->ApplyImpulse(minusJn, c->Point);
        }
    } else if (frozenB && !b->IsMoving()) {
        // The second body had received −jn, so adding jn takes it back to where it was, and the
        // first body gets the push twice, as if it had met a wall.
        a->ApplyImpulse(jn, c->Point);
        b->ApplyImpulse(jn, c->Point);
    }
    // Friction: the impulse that stops the sliding, or the dynamic share when that is beyond the static one.
    v = relativeVelocity();
    const TAffineVector q = VSub(v, VScale(n, XBMath::Dot(v, n)));
    const double s = XBMath::Norm(q);
    // Without sliding there is no direction to brake in, and the division by s would fail.
    if (s <= 0)
        return true;
    const TAffineVector t = VScale(q, -1 / s);
    double kt = AngularTerm(a->WorldInverseInertia(), c->FirstArm, t) + D(a->InvMass());
    if (b != nullptr)
        kt += AngularTerm(b->WorldInverseInertia(), c->SecondArm, t) + D(b->InvMass());
    if (kt <= 0)
        return true;
    // s / kt would stop the sliding altogether. For j = 10 with static friction 0.5 and dynamic
    // 0.3, a need below 5 is met in full, and from 5 upwards the impulse is 3.
    double f = s / kt;
    if (f >= D(c->StaticFriction) * j)
        f = D(c->DynamicFriction) * j;
    const TAffineVector ft = VScale(t, f);
    a->ApplyImpulse(ft, c->Point);
    if (b != nullptr)
        b->ApplyImpulse(VNeg(ft), c->Point);
    return true;
}

// Moves positions directly, without giving the bodies any speed. Contacts with a height map are
// not handled here, nor are those whose first body is static or frozen.
void TPhysics::ResolvePenetration(TCollisionInfo* c, float fraction)
{
    if (c->FirstBody == nullptr || c->SecondBody == nullptr)
        return;
    TCollisionBody* shapeA = c->FirstBody;
    TCollisionBody* shapeB = c->SecondBody;
    TRigidBody* a = shapeA->Owner();
    TRigidBody* b = shapeB->Owner();
    if (a->IsStatic() || a->Frozen)
        return;
    TAffineVector d = VScale(c->Normal, D(fraction) * D(c->Depth));
    // The depths of the other contacts of the moved bodies follow the move along their own normals.
    auto shift = [&](TCollisionBody* shape, const TAffineVector& move, bool signByFirst, double sign) {
        for (int i = 0; i < shape->ContactIndices.Count(); ++i) {
            TCollisionInfo* other = Collisions[shape->ContactIndices[i]];
            double s = sign;
            if (signByFirst && other->FirstBody != shape)
                s = -s;
            other->Depth = F(D(other->Depth) + s * XBMath::Dot(move, other->Normal));
        }
    };
    if (b->IsStatic() || b->Frozen) {
        a->Position = VAdd(a->Position, d);
        shift(shapeA, d, false, -1);
    } else {
        // Each body takes half of the way. For depth 0.1 and fraction 0.008 both move 0.0004, and
        // as the contact is in both index lists, its depth falls twice by that amount, to 0.0992.
        d = VScale(d, 0.5);
        a->Position = VAdd(a->Position, d);
        b->Position = VSub(b->Position, d);
        // A body that moves along a normal gets free where it is the contact's first body and
        // sinks deeper where it is the second, hence the change of sign. shapeB has moved by −d
        // but is passed d, so its sign is the opposite one.
        shift(shapeA, d, true, -1);
        shift(shapeB, d, true, 1);
    }
}

// Run after an impulse iteration. A frozen body pushed past its thresholds wakes up; a weaker push
// is wiped out, so that small impulses cannot add up over the iterations and set it moving.
void TPhysics::CheckFrozenBodies()
{
    for (int i = 0; i < Bodies.Count(); ++i) {
        TRigidBody* body = Bodies[i];
        if (!body->Frozen)
            continue;
        if (body->IsMoving()) {
            WakeUp(body);
        } else {
            body->LinearVelocity = {0, 0, 0};
            body->AngularVelocity = {0, 0, 0};
        }
    }
}

// Wakes a body, finds its contacts and goes on to the frozen bodies that lean on it. Unfreezing
// comes first, which also ends the recursion: a body already awake returns at once when a
// neighbour leads back to it.
void TPhysics::WakeUp(TRigidBody* body)
{
    if (!body->Frozen || body->IsStatic())
        return;
    body->SetFrozen(false, 1);
    TCollisionBody* shape = body->GetCollisionBody();
    if (shape == nullptr)
        return;
    const int first = Collisions.Count();
    DetectBodyCollisions(shape);
    CollisionBodies.Add(shape);
    // Fixed before the loop, because the recursive calls add contacts of their own at the end and
    // deal with those themselves.
    const int last = Collisions.Count();
    for (int i = first; i < last; ++i) {
        TCollisionInfo* c = Collisions[i];
        if (c->SecondBody == nullptr)
            continue;
        TRigidBody* other;
        TAffineVector normal;
        // Either way normal ends up pointing from the woken body towards the other. For a body
        // lying on top it is (0, 0, 1), gravity gives a negative product, and the body wakes.
        if (c->FirstBody == shape) {
            other = c->SecondBody->Owner();
            normal = VNeg(c->Normal);
        } else {
            other = c->FirstBody->Owner();
            normal = c->Normal;
        }
        // A frozen body whose weight and forces do not pull it away from the woken one loses its support.
        if (other->Frozen && XBMath::Dot(VAdd(VScale(Gravity, other->Mass()), other->ForceAccumulator), normal) <= 0)
            WakeUp(other);
    }
}

// An awake body remembers the frozen bodies it touches and where it stood when the first of them
// was noted. Once it has moved away from there, it wakes them all, since they may have been
// resting on it.
void TPhysics::UpdateWakeLists()
{
    for (int i = 0; i < Bodies.Count(); ++i) {
        TRigidBody* body = Bodies[i];
        TCollisionBody* shape = body->GetCollisionBody();
        if (body->Frozen || shape == nullptr)
            continue;
        // The distance is squared: 0.05 stands for a move of about 0.224.
        if (body->WakeList.Count() > 0 && SqrDistance(body->Position, body->WakeListOrigin) >= 0.05) {
            for (int w = 0; w < body->WakeList.Count(); ++w)
                WakeUp(body->WakeList[w]);
            body->WakeList.Clear();
        }
        for (int c = 0; c < shape->ContactIndices.Count(); ++c) {
            TCollisionInfo* info = Collisions[shape->ContactIndices[c]];
            if (info->SecondBody == nullptr)
                continue;
            TRigidBody* other = (info->FirstBody == shape ? info->SecondBody : info->FirstBody)->Owner();
            if (!other->Frozen || body->WakeList.IndexOf(other) >= 0)
                continue;
            if (body->WakeList.Count() == 0)
                body->WakeListOrigin = body->Position;
            body->WakeList.Add(other);
        }
    }
}

void TPhysics::SetAllowFreezing(bool value)
{
    allowFreezing_ = value;
    // A keep of 1 wakes the bodies without braking them.
    if (!value)
        for (int i = 0; i < Bodies.Count(); ++i)
            Bodies[i]->SetFrozen(false, 1);
}

// Takes the body out of the world and deletes it, so the caller's pointer is dead afterwards. A
// body that is not in the list is left alone.
void TPhysics::RemoveBody(TRigidBody* body)
{
    if (Bodies.IndexOf(body) < 0)
        return;
    // Nothing may keep the body after it is freed: the wake lists, the shapes that ignore it, the last
    // contacts and the shapes of the last detection.
    Bodies.Remove(body);
    for (int i = 0; i < Bodies.Count(); ++i)
        while (Bodies[i]->WakeList.Remove(body) >= 0) {
        }
    if (TCollisionBody* shape = body->GetCollisionBody()) {
        for (int i = 0; i < Bodies.Count(); ++i)
            if (TCollisionBody* other = Bodies[i]->GetCollisionBody())
                while (other->IgnoredBodies.Remove(shape) >= 0) {
                }
        // WakeUp can list a shape a second time, so the removal repeats until no entry is left.
        while (CollisionBodies.Remove(shape) >= 0) {
        }
        bool involved = false;
        for (int i = 0; i < Collisions.Count() && !involved; ++i)
            involved = Collisions[i]->FirstBody == shape || Collisions[i]->SecondBody == shape;
        if (involved) {
            // The remaining contacts keep their order; the shapes' index lists are rebuilt over them.
            TCollisionInfoList kept;
            for (int i = 0; i < Collisions.Count(); ++i) {
                TCollisionInfo* c = Collisions[i];
                if (c->FirstBody == shape || c->SecondBody == shape)
                    delete c;
                else
                    kept.Add(c);
            }
            // Release gives up the records without freeing them, which is needed because the kept
            // ones are put back at once. The local list has to release them too, or its destructor
            // would free contacts that Collisions still holds.
            Collisions.Release();
            for (int i = 0; i < kept.Count(); ++i)
                Collisions.Add(kept[i]);
            kept.Release();
            // Dropping contacts has shifted the places of those behind them, so every index list
            // is built again from nothing.
            for (int i = 0; i < CollisionBodies.Count(); ++i)
                CollisionBodies[i]->ContactIndices.Clear();
            for (int i = 0; i < Collisions.Count(); ++i) {
                TCollisionInfo* c = Collisions[i];
                AddContactIndex(c->FirstBody, i);
                if (c->SecondBody != nullptr)
                    AddContactIndex(c->SecondBody, i);
            }
        }
    }
    delete body;
}

void TPhysics::RemoveHeightMap(THeightMap* map)
{
    if (HeightMaps.IndexOf(map) < 0)
        return;
    HeightMaps.Remove(map);
    delete map;
}

// ---- Detection -------------------------------------------------------------------------------------------------

void TPhysics::AddContactIndex(TCollisionBody* shape, int index)
{
    shape->ContactIndices.Add(index);
}

// Makes at most one contact per shape and map, at the point that lies deepest under the ground.
void TPhysics::GroundContact(TCollisionBody* shape, THeightMap* map)
{
    TAffineVector centre;
    float radius;
    shape->Owner()->GetBoundingSphere(centre, radius);
    float h;
    TAffineVector n;
    map->HeightAndNormal(h, n, centre[0], centre[1]);
    // Treats the ground below the centre as a plane. The sphere's lowest reach, measured straight
    // down, is radius / n.z: on a slope with n.z = 0.5 a sphere of radius 1 is dismissed only when
    // its centre is more than 2 above the ground.
    if (D(radius) / D(n[2]) < D(centre[2]) - D(h))
        return;
    double best = -1e11;
    int bestIndex = -1;
    TAffineVector bestNormal{0, 0, 0};
    const TAffineVectorList& points = shape->WorldPoints;
    for (int i = 0; i < points.Count(); ++i) {
        const TAffineVector& p = points[i];
        map->HeightAndNormal(h, n, p[0], p[1]);
        // The vertical gap times n.z is the distance at right angles to the slope: 0.2 below the
        // surface with n.z = 0.8 is a depth of 0.16.
        const double depth = D(F((D(h) - D(p[2])) * D(n[2])));
        if (depth > best) {
            best = depth;
            bestIndex = i;
            bestNormal = n;
        }
    }
    // A depth of exactly zero still makes a contact; a negative one means that even the lowest
    // point is above the ground.
    if (bestIndex < 0 || best < 0)
        return;
    TCollisionInfo* c = NewContact();
    c->FirstBody = shape;
    c->HeightMap = map;
    c->Normal = bestNormal;
    c->Point = points[bestIndex];
    c->Depth = F(best);
    AddContactIndex(shape, Collisions.Add(c));
}

// Looks for the point of b that lies deepest inside a. Callers run it both ways round, because
// either shape may have its corners in the other, so a pair can get two contacts.
void TPhysics::PointsInside(TCollisionBody* a, TCollisionBody* b)
{
    TAffineVector centre;
    float radius;
    a->Owner()->GetBoundingSphere(centre, radius);
    const double radiusSq = D(radius) * D(radius);
    const TMatrix3x3& r = a->Orientation();
    const TMatrix3x3& rt = a->OrientationTransposed();
    const TAffineVector& position = a->Owner()->Position;
    double best = -1e9;
    bool found = false;
    TAffineVector bestNormal{0, 0, 0}, bestPoint{0, 0, 0};
    const TAffineVectorList& points = b->WorldPoints;
    for (int i = 0; i < points.Count(); ++i) {
        const TAffineVector& p = points[i];
        if (!(SqrDistance(p, centre) < radiusSq))
            continue;
        // Into a's own frame, where its shape and bounds are defined; the transposed orientation
        // is the inverse rotation.
        const TAffineVector local = MVec(rt, VSub(p, position));
        TAffineVector localNormal;
        float depth;
        if (a->PointInside(local, localNormal, depth) && D(depth) > best) {
            const TAffineVector w = MVec(r, localNormal);
            best = depth;
            found = true;
            bestNormal = w;
            // The contact is placed halfway along the way out: at a depth of 0.2 it lies 0.1 from
            // the point that went in.
            bestPoint = VAdd(p, VScale(w, D(depth) / 2));
        }
    }
    if (!found || best < 0)
        return;
    TCollisionInfo* c = NewContact();
    c->FirstBody = a;
    c->SecondBody = b;
    // The normal found leads b's point out of a. The first body is a, which has to go the other
    // way, hence the negation.
    c->Normal = VNeg(bestNormal);
    c->Point = bestPoint;
    c->Depth = F(best);
    const int index = Collisions.Add(c);
    AddContactIndex(a, index);
    AddContactIndex(b, index);
}

// A quick refusal before the point tests: first sphere against sphere, then each sphere against
// the other's box, which sorts out long or flat shapes with a large sphere. True means only that a
// contact is possible.
bool TPhysics::MayTouch(const TCollisionBody* a, const TCollisionBody* b)
{
    TAffineVector ca, cb;
    float ra, rb;
    a->Owner()->GetBoundingSphere(ca, ra);
    b->Owner()->GetBoundingSphere(cb, rb);
    const double reach = D(ra) + D(rb);
    if (!(SqrDistance(ca, cb) < reach * reach))
        return false;
    // Each centre, in the other's frame, near enough to the other's bounds.
    const TAffineVector aInB = MVec(b->OrientationTransposed(), VSub(ca, b->Owner()->Position));
    if (!(D(b->SquaredDistanceToBounds(aInB)) < D(ra) * D(ra)))
        return false;
    const TAffineVector bInA = MVec(a->OrientationTransposed(), VSub(cb, a->Owner()->Position));
    return D(a->SquaredDistanceToBounds(bInA)) < D(rb) * D(rb);
}

namespace {

// Cell coordinates are kept within ±2^20, so that a cell packs into one word; the far cells beyond merge into
// the border ones, which only adds candidates.
constexpr int64_t kCellRange = int64_t(1) << 20;

// Each coordinate is shifted to 0 … 2^21 − 1 and gets 21 bits, with x on top and z at the bottom.
// Sorted keys therefore keep the cells of one x, y column together, in ascending z.
uint64_t CellKey(int64_t x, int64_t y, int64_t z)
{
    return (static_cast<uint64_t>(x + kCellRange) << 42) | (static_cast<uint64_t>(y + kCellRange) << 21) |
           static_cast<uint64_t>(z + kCellRange);
}

// Mixes the high bits into the low ones, because the table uses only the low bits of the result
// and neighbouring columns would otherwise crowd together.
size_t ColumnHash(uint64_t column)
{
    column ^= column >> 30;
    column *= 0xBF58476D1CE4E5B9ull;
    column ^= column >> 27;
    column *= 0x94D049BB133111EBull;
    return static_cast<size_t>(column ^ (column >> 31));
}

// A position that is not a number has no cell, and converting it to an integer would be undefined.
bool FiniteSphere(const TCollisionBody* shape)
{
    const TAffineVector& p = shape->Owner()->Position;
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(shape->Radius);
}

} // namespace

void TPhysics::CandidatePairs()
{
    // A grid of cells as wide as the largest sphere: two spheres that overlap have their centres in the same or
    // neighbouring cells. Only bodies that are not frozen look around them, since two frozen bodies are never
    // paired; the pairs are then put in the order of the plain double loop.
    pairs_.clear();
    const int n = CollisionBodies.Count();
    double maxRadius = 0;
    for (int i = 0; i < n; ++i)
        maxRadius = std::max(maxRadius, D(CollisionBodies[i]->Radius));
    // The small additions keep the cell wider than the largest sphere despite rounding, and above
    // zero when all radii are zero.
    const double cell = 2 * maxRadius * (1 + 1e-6) + 1e-6;
    cells_.clear();
    cellOf_.resize(static_cast<size_t>(n));
    spheres_.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const TCollisionBody* shape = CollisionBodies[i];
        const TRigidBody* body = shape->Owner();
        TSphere& sphere = spheres_[static_cast<size_t>(i)];
        sphere = {{D(body->Position[0]), D(body->Position[1]), D(body->Position[2])},
                  D(shape->Radius),
                  body->Frozen,
                  body->IsStatic()};
        // A shape without a finite sphere overlaps nothing.
        if (!FiniteSphere(shape))
            continue;
        TCellKey key;
        // Clamped while still a double, since a far position could exceed what the integer can
        // hold.
        for (int a = 0; a < 3; ++a)
            key[a] = static_cast<int64_t>(
                std::clamp(std::floor(sphere.centre[a] / cell), -double(kCellRange), double(kCellRange - 1)));
        cellOf_[static_cast<size_t>(i)] = key;
        cells_.push_back({CellKey(key[0], key[1], key[2]), i});
    }
    std::sort(cells_.begin(), cells_.end());
    // The columns of cells along Z, each a run of the sorted cells, in an open-addressed table.
    size_t size = 16;
    // A power of two lets a mask replace the remainder, and at least half of the slots stay empty,
    // so each probe below meets a free slot and ends.
    while (size < 2 * cells_.size())
        size *= 2;
    columns_.assign(size, TColumn{});
    for (size_t e = 0; e < cells_.size();) {
        const uint64_t column = cells_[e].first >> 21;
        size_t end = e + 1;
        while (end < cells_.size() && (cells_[end].first >> 21) == column)
            ++end;
        size_t slot = ColumnHash(column) & (size - 1);
        // An end above zero marks a slot in use, as a run of at least one cell never ends at 0.
        while (columns_[slot].end > 0)
            slot = (slot + 1) & (size - 1);
        columns_[slot] = {column, static_cast<int32_t>(e), static_cast<int32_t>(end)};
        e = end;
    }
    for (int j = 0; j < n; ++j) {
        const TSphere& sj = spheres_[static_cast<size_t>(j)];
        if (sj.frozen || !FiniteSphere(CollisionBodies[j]))
            continue;
        const TCellKey& key = cellOf_[static_cast<size_t>(j)];
        const uint64_t zLow = static_cast<uint64_t>(std::max(key[2] - 1, -kCellRange) + kCellRange);
        const uint64_t zHigh = static_cast<uint64_t>(std::min(key[2] + 1, kCellRange - 1) + kCellRange);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                const int64_t x = key[0] + dx, y = key[1] + dy;
                if (x < -kCellRange || x >= kCellRange || y < -kCellRange || y >= kCellRange)
                    continue;
                const uint64_t column = CellKey(x, y, -kCellRange) >> 21;
                size_t slot = ColumnHash(column) & (size - 1);
                // Stops at the column or at an empty slot. The empty slot has an empty run, so a
                // column without bodies needs no case of its own.
                while (columns_[slot].end > 0 && columns_[slot].key != column)
                    slot = (slot + 1) & (size - 1);
                const TColumn& c = columns_[slot];
                for (int32_t u = c.begin; u < c.end; ++u) {
                    const uint64_t z = cells_[static_cast<size_t>(u)].first & ((uint64_t(1) << 21) - 1);
                    if (z < zLow)
                        continue;
                    // z ascends within a column, so nothing further on can be near enough.
                    if (z > zHigh)
                        break;
                    const int32_t k = cells_[static_cast<size_t>(u)].second;
                    if (k == j)
                        continue;
                    const TSphere& sk = spheres_[static_cast<size_t>(k)];
                    // A pair of awake bodies is taken once, from the later one.
                    if ((!sk.frozen && k > j) || (sj.isStatic && sk.isStatic))
                        continue;
                    // The spheres must overlap, as the pair test asks.
                    const double x2 = sk.centre[0] - sj.centre[0], y2 = sk.centre[1] - sj.centre[1],
                                 z2 = sk.centre[2] - sj.centre[2];
                    const double reach = sj.radius + sk.radius;
                    if (!(x2 * x2 + y2 * y2 + z2 * z2 < reach * reach))
                        continue;
                    pairs_.emplace_back(std::max(j, k), std::min(j, k));
                }
            }
    }
    // Into the plain loop's order: grouped by j (counting), then k ascending within each group.
    bucketStart_.assign(static_cast<size_t>(n) + 1, 0);
    for (const auto& pair : pairs_)
        ++bucketStart_[static_cast<size_t>(pair.first) + 1];
    for (int i = 0; i < n; ++i)
        bucketStart_[static_cast<size_t>(i) + 1] += bucketStart_[static_cast<size_t>(i)];
    sortedPairs_.resize(pairs_.size());
    // A second copy moves forward as the groups fill, while the starts stay as they are for the
    // sorting of each group.
    bucketFill_.assign(bucketStart_.begin(), bucketStart_.end() - 1);
    for (const auto& pair : pairs_)
        sortedPairs_[static_cast<size_t>(bucketFill_[static_cast<size_t>(pair.first)]++)] = pair;
    for (int i = 0; i < n; ++i) {
        const auto first = sortedPairs_.begin() + bucketStart_[static_cast<size_t>(i)];
        const auto last = sortedPairs_.begin() + bucketStart_[static_cast<size_t>(i) + 1];
        if (last - first > 1)
            std::sort(first, last);
    }
    pairs_.swap(sortedPairs_);
}

// A spare record still holds its last contact, so all fields are reset: a ground contact sets no
// SecondBody and a body contact no HeightMap, and PrepareContact chooses its case by these
// pointers.
TCollisionInfo* TPhysics::NewContact()
{
    if (spareContacts_.empty())
        return new TCollisionInfo;
    TCollisionInfo* c = spareContacts_.back();
    spareContacts_.pop_back();
    c->FirstBody = c->SecondBody = nullptr;
    c->HeightMap = nullptr;
    c->Normal = c->Point = c->FirstArm = c->SecondArm = {0, 0, 0};
    c->Depth = c->BiasVelocity = c->Restitution = c->StaticFriction = c->DynamicFriction = c->K = 0;
    return c;
}

// Builds the whole contact list anew: first each awake shape against the ground, then the pairs.
// Pointers to contacts and indices from before the call no longer hold.
void TPhysics::DetectCollisions()
{
    CollisionBodies.Clear();
    // The records of the last detection serve the next one.
    for (int i = 0; i < Collisions.Count(); ++i)
        spareContacts_.push_back(Collisions[i]);
    // The spares own the records now, so the list must let go of them without freeing them.
    Collisions.Release();
    for (int i = 0; i < Bodies.Count(); ++i)
        if (TCollisionBody* shape = Bodies[i]->GetCollisionBody()) {
            CollisionBodies.Add(shape);
            shape->ContactIndices.Clear();
        }
    for (int i = 0; i < CollisionBodies.Count(); ++i) {
        TCollisionBody* shape = CollisionBodies[i];
        const TRigidBody* body = shape->Owner();
        if (body->IsStatic() || body->Frozen)
            continue;
        shape->UpdateWorldPoints();
        for (int m = 0; m < HeightMaps.Count(); ++m)
            GroundContact(shape, HeightMaps[m]);
    }
    if (BroadPhase) {
        CandidatePairs();
    } else {
        // Tries each pair once, with the later shape first. Two static or two frozen bodies are
        // left out, since neither of them would move.
        pairs_.clear();
        for (int j = 0; j < CollisionBodies.Count(); ++j)
            for (int k = 0; k < j; ++k) {
                const TRigidBody* bj = CollisionBodies[j]->Owner();
                const TRigidBody* bk = CollisionBodies[k]->Owner();
                if (!(bj->IsStatic() && bk->IsStatic()) && !(bj->Frozen && bk->Frozen))
                    pairs_.emplace_back(j, k);
            }
    }
    for (const auto& [j, k] : pairs_) {
        TCollisionBody* sj = CollisionBodies[j];
        TCollisionBody* sk = CollisionBodies[k];
        // Only the list of the later shape is asked here, so an entry works whatever the order of
        // the bodies only when both shapes list each other.
        if (sj->IgnoredBodies.Count() > 0 && sj->IgnoredBodies.IndexOf(sk) >= 0)
            continue;
        if (!MayTouch(sj, sk))
            continue;
        PointsInside(sj, sk);
        PointsInside(sk, sj);
    }
}

// Serves a body woken in the middle of a pass. Nothing is cleared: new contacts go to the end of
// Collisions, so existing indices stay valid and CollisionPass can tell which ones still have to
// be prepared.
void TPhysics::DetectBodyCollisions(TCollisionBody* shape)
{
    TRigidBody* body = shape->Owner();
    if (body->IsStatic())
        return;
    shape->UpdateWorldPoints();
    for (int m = 0; m < HeightMaps.Count(); ++m)
        GroundContact(shape, HeightMaps[m]);
    for (int i = 0; i < CollisionBodies.Count(); ++i) {
        TCollisionBody* other = CollisionBodies[i];
        const TRigidBody* otherBody = other->Owner();
        if (otherBody == body || (otherBody->IsStatic() && !otherBody->Frozen))
            continue;
        if (shape->IgnoredBodies.Count() > 0 && shape->IgnoredBodies.IndexOf(other) >= 0)
            continue;
        if (!MayTouch(shape, other))
            continue;
        PointsInside(shape, other);
        PointsInside(other, shape);
    }
}

} // namespace vx
