// A uniform acceleration of every physics body of an engine, on top of the world's gravity.
#pragma once

#include "physics/XPhysicsEngine.h"

#include <memory>
#include <string>

namespace vx {

class TWorldSimpleForce : public TWorldForce {
    VX_XCOLLECTION_ITEM(TWorldSimpleForce, TWorldForce)
public:
    TWorldSimpleForce();
    ~TWorldSimpleForce() override;
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "Simple Force"; }
    static std::string FriendlyDescription() { return "Simple Force for all Objects with Physics Behaviour"; }

    // ForceFactor times the body's mass, during the first sub-step of the advance.
    void ApplyToBehaviour(TXPhysicsBehaviour* aPhysicsBehaviour) override;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;

    TGLCoordinates3* ForceFactor() const { return forceFactor_.get(); }
    void SetForceFactor(TGLCoordinates3* value);

private:
    std::unique_ptr<TGLCoordinates3> forceFactor_;
};

} // namespace vx
