// The scaling behaviour: at each progression step the object's scale swings between MinScale and MaxScale as a
// function of the scene time, in one of three styles. Stored and shown under its own spelling, "Scalling".
#pragma once

#include "engine/base/GLCoordinates.h"
#include "engine/scene/GLStage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

inline constexpr int32_t Scalling_Behaviour_Version = 0;

// Stored as its ordinal; a record may carry other values, which scale to MinScale (the clamp of nothing).
enum TScallingBehaviourStyle : int32_t { SBSLinear2Way, SBSLinear1WayOut, SBSLinear1WayIn };
VX_ENUM_TYPE(TScallingBehaviourStyle, "SBSLinear2Way", "SBSLinear1WayOut", "SBSLinear1WayIn")

class TGLScallingBehaviour : public TGLBehaviour {
    VX_XCOLLECTION_ITEM(TGLScallingBehaviour, TGLBehaviour)
public:
    TGLScallingBehaviour();
    ~TGLScallingBehaviour() override;
    static void Publish(TPublisher& p);

    static std::string FriendlyName() { return "Scalling"; }
    static std::string FriendlyDescription() { return "Scalling Behaviour-behavior registration"; }
    static bool UniqueItem() { return true; }

    // MinScale becomes the owning object's scale, MaxScale twice it.
    void AfterCreate() override;
    void Assign(TPersistent* Source) override;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    // The object's scale at the step's time.
    void DoProgress(const TProgressTimes& progressTime) override;

    // The setters copy the given vector; nil changes nothing.
    TGLCoordinates3* MinScale() const { return minScale_.get(); }
    void SetMinScale(TGLCoordinates3* value);
    TGLCoordinates3* MaxScale() const { return maxScale_.get(); }
    void SetMaxScale(TGLCoordinates3* value);
    TGLCoordinates3* Speed() const { return speed_.get(); }
    void SetSpeed(TGLCoordinates3* value);
    TScallingBehaviourStyle ScallingStyle() const { return scallingStyle_; }
    void SetScallingStyle(TScallingBehaviourStyle value) { scallingStyle_ = value; }

private:
    std::unique_ptr<TGLCoordinates3> minScale_;
    std::unique_ptr<TGLCoordinates3> maxScale_;
    std::unique_ptr<TGLCoordinates3> speed_;
    TScallingBehaviourStyle scallingStyle_ = SBSLinear2Way;
};

} // namespace vx
