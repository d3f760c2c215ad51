// The joints an author places between physics objects and the world: a body point held at a world position, and a
// hinge between two bodies.
#pragma once

#include "physics/XPhysicsEngine.h"

#include <memory>
#include <string>

namespace vx {

class TWorldJointFixedPoint : public TWorldJoint {
    VX_XCOLLECTION_ITEM(TWorldJointFixedPoint, TWorldJoint)
public:
    TWorldJointFixedPoint();
    ~TWorldJointFixedPoint() override;
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "World Joint FixedPoint"; }
    static std::string FriendlyDescription() { return "World Joint FixedPoint"; }

    void Initialize() override;
    void Finalize() override;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    void Loaded() override;

    // A change of either point, also through the coordinates themselves, finalises the joint.
    TGLCoordinates3* PointOnBody() const { return pointOnBody_.get(); }
    void SetPointOnBody(TGLCoordinates3* value);
    TGLCoordinates3* WorldPosition() const { return worldPosition_.get(); }
    void SetWorldPosition(TGLCoordinates3* value);

private:
    void PointChanged(TObject* Sender);

    std::unique_ptr<TGLCoordinates3> pointOnBody_;
    std::unique_ptr<TGLCoordinates3> worldPosition_;
};

class TWorldJointHinge : public TWorldJoint2 {
    VX_XCOLLECTION_ITEM(TWorldJointHinge, TWorldJoint2)
public:
    TWorldJointHinge();
    ~TWorldJointHinge() override;
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "World Hinge Joint"; }
    static std::string FriendlyDescription() { return "World Hinge Joint"; }

    void Initialize() override;
    void Finalize() override;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    void Loaded() override;

    // Changes reach an existing joint: the axis as it stands, unnormalised.
    TGLCoordinates3* HingeAxis() const { return hingeAxis_.get(); }
    void SetHingeAxis(TGLCoordinates3* value);
    TGLCoordinates3* HingePos() const { return hingePos_.get(); }
    void SetHingePos(TGLCoordinates3* value);
    float Damping() const { return damping_; }
    void SetDamping(float value);

private:
    void AxisChanged(TObject* Sender);
    void PosChanged(TObject* Sender);

    std::unique_ptr<TGLCoordinates3> hingeAxis_;
    std::unique_ptr<TGLCoordinates3> hingePos_;
    float damping_ = 1;
    float guideLength_ = 1;
    float guideTolerance_ = 1;
    float upperLimit_ = 0;
    float lowerLimit_ = 0;
};

} // namespace vx
