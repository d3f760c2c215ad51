// The time events of the "Scene Object" category: each acts on the scene object named by its SceneObject (found in
// the scene of the world of the event's engine) and answers 0 when done, -1 when a link or the object is missing.
#pragma once

#include "kernel/STimeEventsEngine.h"

namespace vx {

// An action without a value.
#define VX_OBJECT_ACTION(Name, Base) \
    class Name : public Base {       \
        VX_CLASS(Name, Base)         \
        VX_TIME_EVENT_CLASS(Name)    \
    public:                          \
        using Base::Base;            \
        int32_t Execute() override;  \
    };

// An action whose value is published under its own name.
#define VX_OBJECT_ACTION_WITH(Name, Base)   \
    class Name : public Base {              \
        VX_CLASS(Name, Base)                \
        VX_TIME_EVENT_CLASS(Name)           \
    public:                                 \
        using Base::Base;                   \
        static void Publish(TPublisher& p); \
        int32_t Execute() override;         \
    };

VX_OBJECT_ACTION(TTEGLObjectShow, TTEGLObject)
VX_OBJECT_ACTION(TTEGLObjectHide, TTEGLObject)
VX_OBJECT_ACTION(TTEGLObjectShowOrHide, TTEGLObject)
VX_OBJECT_ACTION(TTEGLObjectShowAxes, TTEGLObject)
VX_OBJECT_ACTION(TTEGLObjectHideAxes, TTEGLObject)
// Turns the object to face the object named PointToObject, with Z up; -1 when there is none.
class TTEGLObjectPointToObject : public TTEGLObjectWithString {
    VX_CLASS(TTEGLObjectPointToObject, TTEGLObjectWithString)
    VX_TIME_EVENT_CLASS(TTEGLObjectPointToObject)
public:
    using TTEGLObjectWithString::TTEGLObjectWithString;
    static void Publish(TPublisher& p);
    int32_t Execute() override;

private:
    TSceneObjectLookup other_;
};
// Only for an object with a material, and while the world has its material library; -1 otherwise.
VX_OBJECT_ACTION_WITH(TTEGLObjectMaterialLinkToMaterialLibrary, TTEGLObjectWithString)
// Only for an object with a material; -1 otherwise. The name is the one worlds are stored with.
VX_OBJECT_ACTION(TEGLObjectMaterialUNLinkFormMaterialLibrary, TTEGLObject)

VX_OBJECT_ACTION_WITH(TTEGLObjectSetPosition, TTEGLObjectWithGLCoordinates)
VX_OBJECT_ACTION_WITH(TTEGLObjectSetScale, TTEGLObjectWithGLCoordinates)
VX_OBJECT_ACTION_WITH(TTEGLObjectSetDirection, TTEGLObjectWithGLCoordinates)
VX_OBJECT_ACTION_WITH(TTEGLObjectSetUp, TTEGLObjectWithGLCoordinates)
VX_OBJECT_ACTION_WITH(TTEGLObjectSetRollAngle, TTEGLObjectWithSingle)
VX_OBJECT_ACTION_WITH(TTEGLObjectSetPitchAngle, TTEGLObjectWithSingle)
VX_OBJECT_ACTION_WITH(TTEGLObjectSetTurnAngle, TTEGLObjectWithSingle)
// Only for an object with a material; the back properties are made when the material has none.
VX_OBJECT_ACTION_WITH(TTEGLObjectSetFrontProperties, TTEGLObjectWithTGLFaceProperties)
VX_OBJECT_ACTION_WITH(TTEGLObjectSetBackProperties, TTEGLObjectWithTGLFaceProperties)

// Adds ChangeValue to the roll angle; the other Change actions derive from it and keep its ChangeValue.
VX_OBJECT_ACTION_WITH(TTEGLObjectChangeRollAngle, TTEGLObjectWithSingle)
VX_OBJECT_ACTION(TTEGLObjectChangeTurnAngle, TTEGLObjectChangeRollAngle)
VX_OBJECT_ACTION(TTEGLObjectChangePitchAngle, TTEGLObjectChangeRollAngle)
VX_OBJECT_ACTION(TTEGLObjectChangeXPosition, TTEGLObjectChangeRollAngle)
VX_OBJECT_ACTION(TTEGLObjectChangeYPosition, TTEGLObjectChangeRollAngle)
VX_OBJECT_ACTION(TTEGLObjectChangeZPosition, TTEGLObjectChangeRollAngle)
VX_OBJECT_ACTION(TTEGLObjectChangeXScale, TTEGLObjectChangeRollAngle)
VX_OBJECT_ACTION(TTEGLObjectChangeYScale, TTEGLObjectChangeRollAngle)
VX_OBJECT_ACTION(TTEGLObjectChangeZScale, TTEGLObjectChangeRollAngle)

#undef VX_OBJECT_ACTION
#undef VX_OBJECT_ACTION_WITH

} // namespace vx
