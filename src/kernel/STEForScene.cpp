#include "kernel/STEForScene.h"

#include "engine/window/GLWin32Viewer.h"
#include "kernel/KernelUnitSections.h"
#include "rtl/System.h"

namespace vx {

namespace {

const char* const cSceneCategory = "Scene";
const char* const cProjectCategory = "Project";
const char* const cMovementsGroup = "Movements";

// Runs action on the world of the event's engine: -1 without one, else 0.
template <typename TAction> int32_t OnWorld(const TProjectTimeEvent& event, TAction action)
{
    TWorld* world = TimeEventWorld(event);
    if (world == nullptr)
        return -1;
    action(*world);
    return 0;
}

// Runs action with the world and the event's scene object: -1 when either is missing, else 0.
template <typename TAction> int32_t OnWorldObject(const TTEGLObject& event, TAction action)
{
    TWorld* world = TimeEventWorld(event);
    TGLBaseSceneObject* target = event.GetSceneObject();
    if (world == nullptr || target == nullptr)
        return -1;
    action(*world, *target);
    return 0;
}

// Sets the background of the world's viewer: -1 without one, else 0.
int32_t SetViewerBackground(const TProjectTimeEvent& event, TColor (*color)(const TProjectTimeEvent&))
{
    TWorld* world = TimeEventWorld(event);
    TGLStageViewer* viewer = world != nullptr ? world->SceneViewer() : nullptr;
    if (viewer == nullptr)
        return -1;
    viewer->Buffer()->SetBackgroundColor(color(event));
    return 0;
}

// The new object named name, made by make; -1, and nothing made, when an object has the name already.
template <typename TMake> int32_t NewNamedObject(const TProjectTimeEvent& event, const std::string& name, TMake make)
{
    TWorld* world = TimeEventWorld(event);
    if (world == nullptr || world->Scene() == nullptr || world->Scene()->FindSceneObject(name) != nullptr)
        return -1;
    TGLBaseSceneObject* created = make(*world);
    if (created == nullptr)
        return -1;
    // A name the scene refuses takes the new object away again, so that an event firing on every tick cannot fill
    // the scene with objects; the refusal goes on to the caller.
    try {
        created->SetName(name);
    } catch (...) {
        world->Obj_Delete(created, false);
        throw;
    }
    return 0;
}

// The object make gives for type. The world makes nothing, and shows its box, only for a type whose class is not
// registered: that is remembered, and the same type is not asked for again.
template <typename TMake>
TGLBaseSceneObject* NewOfTypeOnce(bool& missingReported, TGlObjectType& missingType, TGlObjectType type, TMake make)
{
    if (missingReported && missingType == type)
        return nullptr;
    TGLBaseSceneObject* created = make(type);
    missingReported = created == nullptr;
    missingType = type;
    return created;
}

// Runs action on the world's project: -1 without the world or its project, else 0.
template <typename TAction> int32_t OnProject(const TProjectTimeEvent& event, TAction action)
{
    TWorld* world = TimeEventWorld(event);
    TProject* project = world != nullptr ? world->Project() : nullptr;
    if (project == nullptr)
        return -1;
    action(*project);
    return 0;
}

} // namespace

// ---- Scene ----

int32_t TTESceneClear::Execute()
{
    return OnWorld(*this, [](TWorld& world) { world.SceneClear(); });
}

void TTEGLObjectNew::Publish(TPublisher& p)
{
    p.Property("NewObjectName", &TTEGLObjectNew::Value);
    p.Property("ObjectType", &TTEGLObjectNew::ObjectType);
}

int32_t TTEGLObjectNew::Execute()
{
    return NewNamedObject(*this, Value, [this](TWorld& world) {
        return NewOfTypeOnce(missingReported_, missingType_, ObjectType,
                             [&world](TGlObjectType type) { return world.Obj_NewByType(type); });
    });
}

void TTEGLObjectNewFirst::Publish(TPublisher& p)
{
    p.Property("NewObjectName", &TTEGLObjectNewFirst::Value);
    p.Property("ObjectType", &TTEGLObjectNewFirst::ObjectType);
}

int32_t TTEGLObjectNewFirst::Execute()
{
    return NewNamedObject(*this, Value, [this](TWorld& world) {
        return NewOfTypeOnce(missingReported_, missingType_, ObjectType,
                             [&world](TGlObjectType type) { return world.Obj_NewAsFirstByType(type); });
    });
}

int32_t TTEGLObjectDelete::Execute()
{
    return OnWorldObject(*this, [this](TWorld& world, TGLBaseSceneObject&) { world.Obj_DeleteByName(Value, false); });
}

int32_t TTEGLObjectDeleteWithChild::Execute()
{
    return OnWorldObject(*this, [this](TWorld& world, TGLBaseSceneObject&) { world.Obj_DeleteByName(Value, true); });
}

int32_t TTESceneSetObjectASMainCamera::Execute()
{
    return OnWorldObject(*this, [](TWorld& world, TGLBaseSceneObject& o) { world.Obj_SetAsMainCamera(&o); });
}

int32_t TTEGLObjectSetAsSelected::Execute()
{
    return OnWorldObject(*this, [](TWorld& world, TGLBaseSceneObject& o) { world.SetSelectedObject(&o); });
}

int32_t TTESceneSetSelectedObjectNil::Execute()
{
    return OnWorld(*this, [](TWorld& world) { world.SetSelectedObject(nullptr); });
}

int32_t TTEGLObjectSetAsMainCameraTarget::Execute()
{
    return OnWorldObject(*this, [](TWorld& world, TGLBaseSceneObject& o) { world.Obj_SetAsCameraTarget(&o); });
}

void TTESceneLoadFromLibrary::Publish(TPublisher& p)
{
    p.Property("FilenameAtLibrary", &TTESceneLoadFromLibrary::Value);
}

int32_t TTESceneLoadFromLibrary::Execute()
{
    return OnWorld(*this, [this](TWorld& world) { world.SceneLoadFromFileLibrary(Value); });
}

void TTESceneSetBackgroundColor::Publish(TPublisher& p)
{
    p.Property("SceneBackgroundColor", &TTESceneSetBackgroundColor::Value).Type("TColor");
}

int32_t TTESceneSetBackgroundColor::Execute()
{
    return SetViewerBackground(*this, [](const TProjectTimeEvent& event) {
        return static_cast<const TTESceneSetBackgroundColor&>(event).Value;
    });
}

int32_t TTESceneSetRandomBackgroundColor::Execute()
{
    return SetViewerBackground(*this, [](const TProjectTimeEvent&) {
        // Drawn one after the other, so that a seed gives the same colour everywhere.
        const int32_t red = Random(255);
        const int32_t green = Random(255);
        const int32_t blue = Random(255);
        return static_cast<TColor>(red | (green << 8) | (blue << 16));
    });
}

// ---- Scene: the group Movements ----

namespace {

// Starts or stops the movements of the chosen trees of the world's scene: -1 without engine, world or scene.
int32_t OnSceneMovements(const TProjectTimeEvent& event, bool start, bool cameras, bool objects)
{
    auto* engine = dynamic_cast<TTimeEventsEngine*>(event.Engine);
    TWorld* world = engine != nullptr ? engine->World() : nullptr;
    if (world == nullptr || world->Scene() == nullptr)
        return -1;
    if (start)
        engine->StartAllMovements(cameras, objects);
    else
        engine->StopAllMovements(cameras, objects);
    return 0;
}

} // namespace

int32_t TTESceneStartAllMovements::Execute()
{
    return OnSceneMovements(*this, true, true, true);
}

int32_t TTESceneStopAllMovements::Execute()
{
    return OnSceneMovements(*this, false, true, true);
}

int32_t TTESceneStartAllObjectsMovements::Execute()
{
    return OnSceneMovements(*this, true, false, true);
}

int32_t TTESceneStopAllObjectsMovements::Execute()
{
    return OnSceneMovements(*this, false, false, true);
}

int32_t TTESceneStartAllCamerasMovements::Execute()
{
    return OnSceneMovements(*this, true, true, false);
}

int32_t TTESceneStopAllCamerasMovements::Execute()
{
    return OnSceneMovements(*this, false, true, false);
}

// ---- Project ----

void TTESceneGoToWorldNumber::Publish(TPublisher& p)
{
    p.Property("WorldNumber", &TTESceneGoToWorldNumber::Value);
}

int32_t TTESceneGoToWorldNumber::Execute()
{
    const int32_t number = Value;
    return OnProject(*this, [number](TProject& project) { project.GoToWorldNumber(number); });
}

int32_t TTESceneGoToNextWorld::Execute()
{
    return OnProject(*this, [](TProject& project) { project.GotoNextWorld(); });
}

int32_t TTESceneGoToPreviousWorld::Execute()
{
    return OnProject(*this, [](TProject& project) { project.GotoPreviousWorld(); });
}

int32_t TTESceneGoToFirstWorld::Execute()
{
    return OnProject(*this, [](TProject& project) { project.GoToFirstWorld(); });
}

int32_t TTESceneGoToLastWorld::Execute()
{
    return OnProject(*this, [](TProject& project) { project.GotoLastWorld(); });
}

// ---- Unit start-up ----

namespace {

struct TSceneActionRow {
    const char* DisplayName;
    const char* Category;
    const char* Group;
    TTimeEventsCollectionItemClass Class;
};

// The unit's rows in their menu order; a row without a class is a separator. The group "Movements" of the Scene
// category follows its separator.
const std::vector<TSceneActionRow>& SceneActionRows()
{
    static const std::vector<TSceneActionRow> rows = {
        {"Scene Clear...", cSceneCategory, "", TTESceneClear::StaticItemClass()},
        {"New Scene Object", cSceneCategory, "", TTEGLObjectNew::StaticItemClass()},
        {"New Scene Object as First", cSceneCategory, "", TTEGLObjectNewFirst::StaticItemClass()},
        {"Delete Scene Object", cSceneCategory, "", TTEGLObjectDelete::StaticItemClass()},
        {"Delete Scene Object With Children", cSceneCategory, "", TTEGLObjectDeleteWithChild::StaticItemClass()},
        {"Set Object AS \"Main Scene Camera\"", cSceneCategory, "", TTESceneSetObjectASMainCamera::StaticItemClass()},
        {"Set Object As \"Selected\"", cSceneCategory, "", TTEGLObjectSetAsSelected::StaticItemClass()},
        {"Set Scene \"Selected\" Object to Nil", cSceneCategory, "", TTESceneSetSelectedObjectNil::StaticItemClass()},
        {"Set Object As Main Camera \"Target\"", cSceneCategory, "",
         TTEGLObjectSetAsMainCameraTarget::StaticItemClass()},
        {"\"Load\" Scene from File Library", cSceneCategory, "", TTESceneLoadFromLibrary::StaticItemClass()},
        {"Set Scene \"Background\" Color", cSceneCategory, "", TTESceneSetBackgroundColor::StaticItemClass()},
        {"Set Scene \"Random Background\" Color", cSceneCategory, "",
         TTESceneSetRandomBackgroundColor::StaticItemClass()},
        {"-", cSceneCategory, "", nullptr},
        {"Start All Movements", cSceneCategory, cMovementsGroup, TTESceneStartAllMovements::StaticItemClass()},
        {"Stop All Movements", cSceneCategory, cMovementsGroup, TTESceneStopAllMovements::StaticItemClass()},
        {"Start All Objects Movements", cSceneCategory, cMovementsGroup,
         TTESceneStartAllObjectsMovements::StaticItemClass()},
        {"Stop All Objects Movements", cSceneCategory, cMovementsGroup,
         TTESceneStopAllObjectsMovements::StaticItemClass()},
        {"Start All Cameras Movements", cSceneCategory, cMovementsGroup,
         TTESceneStartAllCamerasMovements::StaticItemClass()},
        {"Stop All Cameras Movements", cSceneCategory, cMovementsGroup,
         TTESceneStopAllCamerasMovements::StaticItemClass()},
        {"Go to World Number...", cProjectCategory, "", TTESceneGoToWorldNumber::StaticItemClass()},
        {"Go to Next World", cProjectCategory, "", TTESceneGoToNextWorld::StaticItemClass()},
        {"Go to Previous World", cProjectCategory, "", TTESceneGoToPreviousWorld::StaticItemClass()},
        {"Go to First World", cProjectCategory, "", TTESceneGoToFirstWorld::StaticItemClass()},
        {"Go to Last World", cProjectCategory, "", TTESceneGoToLastWorld::StaticItemClass()},
    };
    return rows;
}

} // namespace

void STEForSceneInitialization()
{
    for (const TSceneActionRow& row : SceneActionRows())
        RegisterTimeEventClass(row.DisplayName, row.Category, row.Group, row.Class);
}

// The registry's records go with STimeEventsCollection's finalisation; the classes leave the class registry here.
void STEForSceneFinalization()
{
    const std::vector<TSceneActionRow>& rows = SceneActionRows();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (row->Class != nullptr)
            UnRegisterClass(row->Class->Class);
}

} // namespace vx
