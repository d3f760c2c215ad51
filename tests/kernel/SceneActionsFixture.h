// What the tests of the camera, scene-object, scene, project and physics time events share: the categories, a world
// on a viewer (which carries the main camera) with its project and its time-events engine, and the scene as bytes
// to show that an action changed nothing.
#pragma once

#include "engine/window/GLWin32Viewer.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STimeEventsEngine.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

// A value of the parameter's kind that differs from its default and from the same parameter of another item.
inline void SetParameter(TObject* item, const std::string& name, int seed)
{
    const TPropInfo* prop = GetPropInfo(item, name);
    ASSERT_NE(prop, nullptr) << item->ClassName() << "." << name;
    switch (prop->PropType->Kind) {
    case tkLString:
    case tkString:
    case tkWString:
        SetStrProp(item, prop, "Obj\xC3\xA9" + std::to_string(seed));
        break;
    case tkInteger:
        SetOrdProp(item, prop, name == "SceneBackgroundColor" ? 0x123400 + seed : -7 - seed);
        break;
    case tkEnumeration:
        SetOrdProp(item, prop, 1 + seed % std::min<int64_t>(20, prop->PropType->MaxValue));
        break;
    case tkFloat:
        SetFloatProp(item, prop, 1.25 + seed);
        break;
    case tkClass:
        if (auto* coordinates = dynamic_cast<TGLCoordinates3*>(GetObjectProp(item, prop))) {
            coordinates->SetPoint(static_cast<float>(seed), -2.5f, 0.125f);
        } else if (auto* face = dynamic_cast<TGLFaceProperties*>(GetObjectProp(item, prop))) {
            face->Diffuse()->SetColor(1, 0, 0, 1);
            face->Emission()->SetColor(0, 0, 1, 1);
            face->SetShininess(seed + 1);
            face->SetPolygonMode(pmLines);
        } else {
            FAIL() << item->ClassName() << "." << name << ": unexpected object";
        }
        break;
    default:
        FAIL() << item->ClassName() << "." << name << ": unexpected kind";
    }
}

// The parameter in a form that compares.
inline std::string ParameterText(TObject* item, const std::string& name)
{
    const TPropInfo* prop = GetPropInfo(item, name);
    if (prop == nullptr)
        return "missing";
    switch (prop->PropType->Kind) {
    case tkClass:
        if (auto* coordinates = dynamic_cast<TGLCoordinates3*>(GetObjectProp(item, prop))) {
            const TVector& v = coordinates->AsVector();
            return std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]);
        }
        if (auto* face = dynamic_cast<TGLFaceProperties*>(GetObjectProp(item, prop)))
            return std::to_string(face->Diffuse()->AsWinColor()) + "," +
                   std::to_string(face->Emission()->AsWinColor()) + "," + std::to_string(face->Shininess()) + "," +
                   std::to_string(face->PolygonMode());
        return "object";
    case tkFloat:
        return std::to_string(static_cast<double>(GetFloatProp(item, prop)));
    case tkInteger:
    case tkEnumeration:
        return std::to_string(GetOrdProp(item, prop));
    default:
        return GetStrProp(item, prop);
    }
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
