// What the tests of the camera, scene-object, scene, project and physics time events share: the categories, a world
// on a viewer (which carries the main camera) with its project and its time-events engine, and the scene as bytes
// to show that an action changed nothing.
#pragma once

#include "engine/window/GLWin32Viewer.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STimeEventsEngine.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::test {

inline const std::vector<std::string>& SceneActionCategories()
{
    static const std::vector<std::string> categories = {"Scene Main Camera", "Scene Object", "Scene", "Project",
                                                        "Physics Engine"};
    return categories;
}

// Every class registered under one of the categories, in registry order.
inline std::vector<TTimeEventsCollectionItemClass> SceneActionClasses()
{
    std::vector<TTimeEventsCollectionItemClass> classes;
    for (const TProjectTimeEventRec& rec : GetTimeEventsClassesList())
        for (const std::string& category : SceneActionCategories())
            if (rec.Category == category && rec.aClass != nullptr)
                classes.push_back(rec.aClass);
    return classes;
}

// The world's scene as its stream writes it.
inline std::string SceneBytes(TWorld& world)
{
    TMemoryStream stream;
    world.SceneSaveToStream(&stream);
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

class SceneActionsTest : public testing::Test {
protected:
    SceneActionsTest()
    {
        viewer = new TGLStageViewer(&owner);
        project = new TProject(&owner, XVelmarax);
        world = TWorld::CreateEx(&owner, viewer, project);
        events.SetWorld(world);
    }
    ~SceneActionsTest() override
    {
        events.ClearEvents();
        delete world;
    }

    template <typename T> T* Add()
    {
        auto* event = new T(events.TimeEvents());
        event->Engine = &events;
        return event;
    }
    TGLCamera* Camera() const { return world->MainCamera(); }
    // A new object of cls under parent (the objects root by default), named by the world.
    TGLBaseSceneObject* AddObject(TClass cls, TGLBaseSceneObject* parent = nullptr)
    {
        auto* obj = static_cast<TGLBaseSceneObject*>(cls->CreateComponent(world->Scene()));
        world->Obj_GetNewName(obj);
        (parent != nullptr ? parent : world->Scene()->Objects())->AddChild(obj);
        return obj;
    }

    TComponent owner{nullptr};
    TGLStageViewer* viewer = nullptr;
    TProject* project = nullptr;
    TWorld* world = nullptr;
    TTimeEventsEngine events{nullptr, false, nullptr};
};

} // namespace vx::test
