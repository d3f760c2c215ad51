// The time events of the "Scene Object Effects/Behaviours" category: each acts, through the world's effects engine,
// on the inertia, sound emitter, fire and lightning effects, movement or scaling of the scene object named by its
// SceneObject. Each answers -1 when the engine, the world, the object or the world's effects engine is missing, and
// those that act on an existing item also when the object has none; else 0.
#pragma once

#include "engine/effects/Behaviour_Scalling.h"
#include "kernel/STimeEventsEngine.h"

namespace vx {

// An action without a value.
#define VX_EFFECTS_ACTION(Name, Base) \
    class Name : public Base {        \
        VX_CLASS(Name, Base)          \
        VX_TIME_EVENT_CLASS(Name)     \
    public:                           \
        using Base::Base;             \
        int32_t Execute() override;   \
    };

// An action whose value is published under its own name.
#define VX_EFFECTS_ACTION_WITH(Name, Base)  \
    class Name : public Base {              \
        VX_CLASS(Name, Base)                \
        VX_TIME_EVENT_CLASS(Name)           \
    public:                                 \
        using Base::Base;                   \
        static void Publish(TPublisher& p); \
        int32_t Execute() override;         \
    };

// ---- Object Simple Inertia Behaviour ----

VX_EFFECTS_ACTION(TTESimpleInertiaObjBehAdd, TTEGLObject)
VX_EFFECTS_ACTION(TTESimpleInertiaObjBehDelete, TTEGLObject)
VX_EFFECTS_ACTION_WITH(TTESInertiaObjBehSetTurnSpeed, TTEGLObjectWithSingle)
VX_EFFECTS_ACTION_WITH(TTESInertiaObjBehSetRollSpeed, TTEGLObjectWithSingle)
VX_EFFECTS_ACTION_WITH(TTESInertiaObjBehSetPitchSpeed, TTEGLObjectWithSingle)
VX_EFFECTS_ACTION_WITH(TTESInertiaObjBehSetTranSpeed, TTEGLObjectWithGLCoordinates)
VX_EFFECTS_ACTION_WITH(TTESimpleInertiaObjBehSetMass, TTEGLObjectWithSingle)

// ---- Object Sound Behaviour ----

VX_EFFECTS_ACTION(TTESoundEngineObjBehStart, TTEGLObject)
VX_EFFECTS_ACTION(TTESoundEngineObjBehStop, TTEGLObject)
VX_EFFECTS_ACTION(TTESoundEngineObjBehMute, TTEGLObject)
VX_EFFECTS_ACTION(TTESoundEngineObjBehUnMute, TTEGLObject)
VX_EFFECTS_ACTION(TTESoundEngineObjBehPause, TTEGLObject)
VX_EFFECTS_ACTION(TTESoundEngineObjBehUnPause, TTEGLObject)
VX_EFFECTS_ACTION(TTESoundEngineObjBehDelete, TTEGLObject)

// ---- Object FireFX Effect ----

VX_EFFECTS_ACTION(TTEOBJFireFXEffectAdd, TTEGLObject)
// The fire manager of the world named Manager becomes the object's fire effect's; -1 when the object has no fire
// effect or the name is no fire manager's.
VX_EFFECTS_ACTION_WITH(TTEOBJFireFXEffectAddManager, TTEGLObjectWithString)
// Repaints the world's viewer when there is one.
VX_EFFECTS_ACTION(TTEOBJFireFXEffectDelete, TTEGLObject)

// ---- Object ThorFX Effect ----

VX_EFFECTS_ACTION(TTEOBJThorFXEffectAdd, TTEGLObject)
// As the fire one, with a lightning manager.
VX_EFFECTS_ACTION_WITH(TTEOBJThorFXEffectAddManager, TTEGLObjectWithString)
VX_EFFECTS_ACTION(TTEOBJThorFXEffectDelete, TTEGLObject)

// ---- Object Movement Behaviour ----

VX_EFFECTS_ACTION(TTEOBJMovementBehDelete, TTEGLObject)
VX_EFFECTS_ACTION(TTEOBJMovementBehClear, TTEGLObject)
// Answers 0 whether or not the movement has that path.
VX_EFFECTS_ACTION_WITH(TTEOBJMovementBehDeletePath, TTEGLObjectWithInteger)
VX_EFFECTS_ACTION_WITH(TTEOBJMovementBehSetActivePath, TTEGLObjectWithInteger)
VX_EFFECTS_ACTION(TTEOBJMovementBehStart, TTEGLObject)
VX_EFFECTS_ACTION(TTEOBJMovementBehStop, TTEGLObject)

// ---- Object Scaling Behaviour ----

VX_EFFECTS_ACTION(TTEObjScallingBehAdd, TTEGLObject)
VX_EFFECTS_ACTION(TTEObjScallingBehDelete, TTEGLObject)
VX_EFFECTS_ACTION_WITH(TTEObjScallingBehMinScale, TTEGLObjectWithGLCoordinates)
VX_EFFECTS_ACTION_WITH(TTEObjScallingBehMaxScale, TTEGLObjectWithGLCoordinates)
VX_EFFECTS_ACTION_WITH(TTEObjScallingBehSpeed, TTEGLObjectWithGLCoordinates)

// Stores its style as an Integer after the object's data; a stored value outside the styles is kept as it is, as
// the behaviour keeps it.
class TTEObjScallingBehStyle : public TTEGLObject {
    VX_CLASS(TTEObjScallingBehStyle, TTEGLObject)
    VX_TIME_EVENT_CLASS(TTEObjScallingBehStyle)
public:
    using TTEGLObject::TTEGLObject;
    static void Publish(TPublisher& p);
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    int32_t Execute() override;
    TScallingBehaviourStyle ScallingStyle = SBSLinear2Way;
};

#undef VX_EFFECTS_ACTION
#undef VX_EFFECTS_ACTION_WITH

} // namespace vx
