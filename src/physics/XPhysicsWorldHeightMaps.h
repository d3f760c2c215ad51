// A flat floor under every body of an engine's world, at a height along Z.
#pragma once

#include "physics/XPhysicsEngine.h"

#include <string>

namespace vx {

class TWorldFloorAtZAxis : public TWorldHeightMap {
    VX_XCOLLECTION_ITEM(TWorldFloorAtZAxis, TWorldHeightMap)
public:
    ~TWorldFloorAtZAxis() override;
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "World Floor At Z Axis"; }
    static std::string FriendlyDescription() { return "World Floor At Z Axis"; }

    // A flat map at Position in the engine's world.
    void Initialize() override;
    void Finalize() override;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;

    float Position() const { return position_; }
    void SetPosition(float value);

private:
    float position_ = 0;
};

} // namespace vx
