/*
 * Ties physics bodies to a world point or to each other, through joint objects made in the
 * engine's physics world. Both classes follow one cycle: Initialize looks up the bodies and
 * creates or sets up the joint, Finalize frees it, and Loaded initialises again after streaming.
 * They differ in how they take edits: the fixed point drops its joint and needs a new Initialize,
 * while the hinge writes the new value into the living joint.
 */
#include "physics/XPhysicsWorldJoints.h"

#include "physics/PhysicsUnitSections.h"
#include "physics/XBJoints.h"
#include "rtl/ClassesFiler.h"

namespace vx {

// ---- TWorldJointFixedPoint ----

TWorldJointFixedPoint::TWorldJointFixedPoint()
    : pointOnBody_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 0}, csVector)),
      worldPosition_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 0}, csVector))
{
    // Edits made directly on the coordinates bypass the setters, so these handlers are what makes
    // them reach the joint.
    pointOnBody_->OnNotifyChange = MakeMethod<&TWorldJointFixedPoint::PointChanged>(this);
    worldPosition_->OnNotifyChange = MakeMethod<&TWorldJointFixedPoint::PointChanged>(this);
}

TWorldJointFixedPoint::~TWorldJointFixedPoint()
{
    Finalize();
}

void TWorldJointFixedPoint::Publish(TPublisher& p)
{
    using J = TWorldJointFixedPoint;
    p.Property("PointOnBody", &J::PointOnBody, &J::SetPointOnBody);
    p.Property("WorldPosition", &J::WorldPosition, &J::SetWorldPosition);
}

void TWorldJointFixedPoint::Initialize()
{
    // Cleared first, so that only a run that gets as far as the setup leaves it true.
    initialized_ = false;
    TPhysicsObject* body = engine_ && object1_ ? BodyOf(behaviour1_) : nullptr;
    // A joint left in the world would hold a body that is gone, or one let go of that may go before the next step.
    if (!body) {
        Finalize();
        return;
    }
    // An existing joint is set up again with the current body and points, so repeated calls do not
    // pile up joints in the world.
    if (!joint_)
        joint_ = new TFixed_Point_Joint(engine_->Physics());
    static_cast<TFixed_Point_Joint*>(joint_)->SetupFixedPoint(body, pointOnBody_->AsAffineVector(),
                                                              worldPosition_->AsAffineVector());
    initialized_ = true;
}

void TWorldJointFixedPoint::Finalize()
{
    FreeJoint();
}

void TWorldJointFixedPoint::PointChanged(TObject*)
{
    // The joint is not adjusted to the new point: it is gone until the next Initialize.
    Finalize();
}

void TWorldJointFixedPoint::SetPointOnBody(TGLCoordinates3* value)
{
    pointOnBody_->Assign(value);
    // Called here as well as from the change handler, so the old joint goes whether or not Assign
    // raises a notification.
    Finalize();
}

void TWorldJointFixedPoint::SetWorldPosition(TGLCoordinates3* value)
{
    worldPosition_->Assign(value);
    Finalize();
}

void TWorldJointFixedPoint::WriteToFiler(TWriter& writer)
{
    TWorldJoint::WriteToFiler(writer);
    writer.WriteInteger(0);
    pointOnBody_->WriteToFiler(writer);
    worldPosition_->WriteToFiler(writer);
}

void TWorldJointFixedPoint::ReadFromFiler(TReader& reader)
{
    TWorldJoint::ReadFromFiler(reader);
    // The version number decides nothing here, but it must be consumed to keep the points that
    // follow in step with WriteToFiler.
    reader.ReadInteger();
    pointOnBody_->ReadFromFiler(reader);
    worldPosition_->ReadFromFiler(reader);
    // Any joint still set up from the earlier points must not outlive them; Loaded makes the new
    // one.
    Finalize();
}

void TWorldJointFixedPoint::Loaded()
{
    TWorldJoint::Loaded();
    Initialize();
}

// ---- TWorldJointHinge ----

TWorldJointHinge::TWorldJointHinge()
    : hingeAxis_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 0}, csVector)),
      hingePos_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 0}, csVector))
{
    hingeAxis_->OnNotifyChange = MakeMethod<&TWorldJointHinge::AxisChanged>(this);
    hingePos_->OnNotifyChange = MakeMethod<&TWorldJointHinge::PosChanged>(this);
}

TWorldJointHinge::~TWorldJointHinge()
{
    Finalize();
}

void TWorldJointHinge::Publish(TPublisher& p)
{
    using J = TWorldJointHinge;
    p.Property("HingeAxis", &J::HingeAxis, &J::SetHingeAxis);
    p.Property("HingePos", &J::HingePos, &J::SetHingePos);
    p.Property("Damping", &J::Damping, &J::SetDamping);
}

void TWorldJointHinge::Initialize()
{
    initialized_ = false;
    // A hinge needs the engine and both objects; with one of them missing, neither body is looked
    // up and the joint is freed below.
    const bool linked = engine_ && object1_ && object2_;
    TPhysicsObject* a = linked ? BodyOf(behaviour1_) : nullptr;
    TPhysicsObject* b = linked ? BodyOf(behaviour2_) : nullptr;
    if (!a || !b) {
        Finalize();
        return;
    }
    if (!joint_)
        joint_ = new THinge_joint(engine_->Physics());
    // Everything is passed afresh on each call, so edits made while there was no joint take effect
    // here.
    static_cast<THinge_joint*>(joint_)->SetupHinge(a, b, hingeAxis_->AsAffineVector(), hingePos_->AsAffineVector(),
                                                   guideLength_, guideTolerance_, upperLimit_, lowerLimit_, damping_);
    initialized_ = true;
}

void TWorldJointHinge::Finalize()
{
    FreeJoint();
}

void TWorldJointHinge::AxisChanged(TObject*)
{
    // Without a joint there is nothing to update: the axis stays in hingeAxis_ until Initialize
    // reads it.
    if (joint_)
        static_cast<THinge_joint*>(joint_)->Axis = hingeAxis_->AsAffineVector();
}

void TWorldJointHinge::PosChanged(TObject*)
{
    if (joint_)
        static_cast<THinge_joint*>(joint_)->Position = hingePos_->AsAffineVector();
}

void TWorldJointHinge::SetHingeAxis(TGLCoordinates3* value)
{
    hingeAxis_->Assign(value);
    // The direct call updates the joint even if Assign raises no change; being told twice only
    // writes the same axis again.
    AxisChanged(hingeAxis_.get());
}

void TWorldJointHinge::SetHingePos(TGLCoordinates3* value)
{
    hingePos_->Assign(value);
    PosChanged(hingePos_.get());
}

void TWorldJointHinge::SetDamping(float value)
{
    damping_ = value;
    if (joint_)
        static_cast<THinge_joint*>(joint_)->Damping = value;
}

void TWorldJointHinge::WriteToFiler(TWriter& writer)
{
    TWorldJoint2::WriteToFiler(writer);
    writer.WriteInteger(0);
    hingeAxis_->WriteToFiler(writer);
    hingePos_->WriteToFiler(writer);
    writer.WriteSingle(damping_);
}

void TWorldJointHinge::ReadFromFiler(TReader& reader)
{
    TWorldJoint2::ReadFromFiler(reader);
    reader.ReadInteger();
    hingeAxis_->ReadFromFiler(reader);
    hingePos_->ReadFromFiler(reader);
    // Going through the setter hands the damping to a joint that already exists, as the change
    // handlers do for axis and position.
    SetDamping(reader.ReadSingle());
}

void TWorldJointHinge::Loaded()
{
    TWorldJoint2::Loaded();
    Initialize();
}

// ---- Unit start-up ----

void XPhysicsWorldJointsInitialization()
{
    RegisterXCollectionItemClass(XCollectionItemClassOf<TWorldJointFixedPoint>());
    RegisterXCollectionItemClass(XCollectionItemClassOf<TWorldJointHinge>());
}

void XPhysicsWorldJointsFinalization()
{
    // Unregistered in the reverse order of registration.
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TWorldJointHinge>());
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TWorldJointFixedPoint>());
}

} // namespace vx
