// The time events of the "Scene" category, which edit the scene of the world of the event's engine, and of the
// "Project" category, which ask the world's project to switch the live world. Each answers 0 when done, -1 when
// a link, the target or the viewer is missing.
#pragma once

#include "kernel/STimeEventsEngine.h"

namespace vx {

// An action without a value.
#define VX_SCENE_ACTION(Name, Base) \
    class Name : public Base {      \
        VX_CLASS(Name, Base)        \
        VX_TIME_EVENT_CLASS(Name)   \
    public:                         \
        using Base::Base;           \
        int32_t Execute() override; \
    };

// An action whose values are published under their own names.
#define VX_SCENE_ACTION_WITH(Name, Base)    \
    class Name : public Base {              \
        VX_CLASS(Name, Base)                \
        VX_TIME_EVENT_CLASS(Name)           \
    public:                                 \
        using Base::Base;                   \
        static void Publish(TPublisher& p); \
        int32_t Execute() override;         \
    };

// ---- Scene ----

VX_SCENE_ACTION(TTESceneClear, TProjectTimeEvent)
// A new object of ObjectType named NewObjectName; -1, and nothing made, when an object has that name already. A
// name that is no valid component name raises, and nothing is left made. A type whose class is not registered shows
// the world's box on the event's first firing only; later firings of that type answer -1 without it, so that an
// event firing on every tick does not pile boxes up.
class TTEGLObjectNew : public TTimeEventWithGLObjectType {
    VX_CLASS(TTEGLObjectNew, TTimeEventWithGLObjectType)
    VX_TIME_EVENT_CLASS(TTEGLObjectNew)
public:
    using TTimeEventWithGLObjectType::TTimeEventWithGLObjectType;
    static void Publish(TPublisher& p);
    int32_t Execute() override;

private:
    bool missingReported_ = false;
    TGlObjectType missingType_ = static_cast<TGlObjectType>(0);
};
// As the above, made as the first child.
class TTEGLObjectNewFirst : public TTimeEventWithGLObjectType {
    VX_CLASS(TTEGLObjectNewFirst, TTimeEventWithGLObjectType)
    VX_TIME_EVENT_CLASS(TTEGLObjectNewFirst)
public:
    using TTimeEventWithGLObjectType::TTimeEventWithGLObjectType;
    static void Publish(TPublisher& p);
    int32_t Execute() override;

private:
    bool missingReported_ = false;
    TGlObjectType missingType_ = static_cast<TGlObjectType>(0);
};
// The object goes with its children.
VX_SCENE_ACTION(TTEGLObjectDelete, TTEGLObject)
// The object goes; its children move to its parent.
VX_SCENE_ACTION(TTEGLObjectDeleteWithChild, TTEGLObject)
VX_SCENE_ACTION(TTESceneSetObjectASMainCamera, TTEGLObject)
VX_SCENE_ACTION(TTEGLObjectSetAsSelected, TTEGLObject)
VX_SCENE_ACTION(TTESceneSetSelectedObjectNil, TProjectTimeEvent)
VX_SCENE_ACTION(TTEGLObjectSetAsMainCameraTarget, TTEGLObject)
// Answers 0 whether the files library has the entry or not.
VX_SCENE_ACTION_WITH(TTESceneLoadFromLibrary, TTimeEventWithString)
// The viewer's background.
VX_SCENE_ACTION_WITH(TTESceneSetBackgroundColor, TTimeEventWithColor)
// The viewer's background gets red, green and blue drawn in that order, each 0..254.
VX_SCENE_ACTION(TTESceneSetRandomBackgroundColor, TProjectTimeEvent)

// ---- Scene: the group Movements ----

// The movement paths of the world's scene start or stop through the engine; -1 without engine, world or scene.
VX_SCENE_ACTION(TTESceneStartAllMovements, TProjectTimeEvent)
VX_SCENE_ACTION(TTESceneStopAllMovements, TProjectTimeEvent)
VX_SCENE_ACTION(TTESceneStartAllObjectsMovements, TProjectTimeEvent)
VX_SCENE_ACTION(TTESceneStopAllObjectsMovements, TProjectTimeEvent)
VX_SCENE_ACTION(TTESceneStartAllCamerasMovements, TProjectTimeEvent)
VX_SCENE_ACTION(TTESceneStopAllCamerasMovements, TProjectTimeEvent)

// ---- Project ----

VX_SCENE_ACTION_WITH(TTESceneGoToWorldNumber, TTimeEventWithInteger)
VX_SCENE_ACTION(TTESceneGoToNextWorld, TProjectTimeEvent)
VX_SCENE_ACTION(TTESceneGoToPreviousWorld, TProjectTimeEvent)
VX_SCENE_ACTION(TTESceneGoToFirstWorld, TProjectTimeEvent)
VX_SCENE_ACTION(TTESceneGoToLastWorld, TProjectTimeEvent)

#undef VX_SCENE_ACTION
#undef VX_SCENE_ACTION_WITH

} // namespace vx
