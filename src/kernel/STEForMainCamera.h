// The time events of the "Scene Main Camera" category: each acts on the camera of the world's scene viewer (found
// through the event's engine and its world) and answers 0 when done, -1 when a link or the camera is missing.
#pragma once

#include "kernel/STimeEventsEngine.h"

namespace vx {

// An action without a value.
#define VX_CAMERA_ACTION(Name, Base) \
    class Name : public Base {       \
        VX_CLASS(Name, Base)         \
        VX_TIME_EVENT_CLASS(Name)    \
    public:                          \
        using Base::Base;            \
        int32_t Execute() override;  \
    };

// An action whose value is published under its own name.
#define VX_CAMERA_ACTION_WITH(Name, Base)   \
    class Name : public Base {              \
        VX_CLASS(Name, Base)                \
        VX_TIME_EVENT_CLASS(Name)           \
    public:                                 \
        using Base::Base;                   \
        static void Publish(TPublisher& p); \
        int32_t Execute() override;         \
    };

// Turns the camera to face its target first, then drops the target.
VX_CAMERA_ACTION(TTEGLMainCameraSetTargetToNil, TTEGLMainCamera)
// An unknown TargetObject leaves the camera as it is and still answers 0.
class TTEGLMainCameraSetTargetObject : public TTEGLMainCameraWithString {
    VX_CLASS(TTEGLMainCameraSetTargetObject, TTEGLMainCameraWithString)
    VX_TIME_EVENT_CLASS(TTEGLMainCameraSetTargetObject)
public:
    using TTEGLMainCameraWithString::TTEGLMainCameraWithString;
    static void Publish(TPublisher& p);
    int32_t Execute() override;

private:
    TSceneObjectLookup target_;
};
VX_CAMERA_ACTION(TTEGLMainCameraSetZoomAll, TTEGLMainCamera)

// Moves the camera around its target by PitchDelta and TurnDelta; TurnDelta is stored after PitchDelta.
class TTEGLMainCameraSetMoveAroundTarget : public TTEGLMainCameraWithSingle {
    VX_CLASS(TTEGLMainCameraSetMoveAroundTarget, TTEGLMainCameraWithSingle)
    VX_TIME_EVENT_CLASS(TTEGLMainCameraSetMoveAroundTarget)
public:
    using TTEGLMainCameraWithSingle::TTEGLMainCameraWithSingle;
    static void Publish(TPublisher& p);
    int32_t Execute() override;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    float TurnDelta = 0;
};

// Multiplies the distance to the target by 1.02 raised to DistanceToTarget: 0 keeps it.
VX_CAMERA_ACTION_WITH(TTEGLMainCameraSetDistanceToTarget, TTEGLMainCameraWithSingle)
VX_CAMERA_ACTION_WITH(TTEGLMainCameraSetDepthOfView, TTEGLMainCameraWithSingle)
VX_CAMERA_ACTION_WITH(TTEGLMainCameraSetFocalLength, TTEGLMainCameraWithSingle)
VX_CAMERA_ACTION_WITH(TTEGLMainCameraSetSceneScale, TTEGLMainCameraWithSingle)
VX_CAMERA_ACTION_WITH(TTEGLMainCameraSetPitchAngle, TTEGLMainCameraWithSingle)
VX_CAMERA_ACTION_WITH(TTEGLMainCameraSetRollAngle, TTEGLMainCameraWithSingle)
VX_CAMERA_ACTION_WITH(TTEGLMainCameraSetTurnAngle, TTEGLMainCameraWithSingle)
VX_CAMERA_ACTION_WITH(TTEGLMainCameraSetPosition, TTEGLMainCameraWithGLCoordinates)
VX_CAMERA_ACTION_WITH(TTEGLMainCameraSetDirection, TTEGLMainCameraWithGLCoordinates)
VX_CAMERA_ACTION_WITH(TTEGLMainCameraSetUp, TTEGLMainCameraWithGLCoordinates)
// Each adds ChangeValue to the current value.
VX_CAMERA_ACTION_WITH(TTEGLMainCameraChangeTurnAngle, TTEGLMainCameraWithSingle)
VX_CAMERA_ACTION_WITH(TTEGLMainCameraChangeRollAngle, TTEGLMainCameraWithSingle)
VX_CAMERA_ACTION_WITH(TTEGLMainCameraChangePitchAngle, TTEGLMainCameraWithSingle)
VX_CAMERA_ACTION_WITH(TTEGLMainCameraChangePositionX, TTEGLMainCameraWithSingle)
VX_CAMERA_ACTION_WITH(TTEGLMainCameraChangePositionY, TTEGLMainCameraWithSingle)
VX_CAMERA_ACTION_WITH(TTEGLMainCameraChangePositionZ, TTEGLMainCameraWithSingle)
VX_CAMERA_ACTION_WITH(TTEGLMainCameraChangeSceneScale, TTEGLMainCameraWithSingle)

#undef VX_CAMERA_ACTION
#undef VX_CAMERA_ACTION_WITH

} // namespace vx
