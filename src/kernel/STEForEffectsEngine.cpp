/*
 * Carries out the time events that act on a scene object's inertia, sound, fire, lightning,
 * movement and scaling by forwarding them to the world's effects engine. An Execute hands a
 * TEffectsEngine member pointer to one of the helpers at the top, and these go through OnEffects,
 * which finds the object, its world and the engine or gives -1. CallEffects suits operations that
 * need just the object, while OnItem first fetches an item and fails without one. Publish exposes
 * the value that an action uses when it runs. One table near the end drives both the registration
 * of the classes and their removal in reverse order.
 */
#include "kernel/STEForEffectsEngine.h"

#include "engine/effects/GLBehaviours.h"
#include "engine/effects/GLFireFX.h"
#include "engine/effects/GLMovement.h"
#include "engine/effects/GLThorFX.h"
#include "engine/window/GLWin32Viewer.h"
#include "kernel/KernelUnitSections.h"
#include "kernel/STEffectsEngine.h"

namespace vx {

namespace {

// The rows of the table share this category, so it is passed once in the registration loop and the
// table has no column for it.
const char* const cCategory = "Scene Object Effects/Behaviours";
// Several rows share each group text. Taking it from one constant keeps the rows in one group; a
// text typed slightly differently in a row would register that row under another group.
const char* const cInertiaGroup = "Object Simple Inertia Behaviour";
const char* const cSoundGroup = "Object Sound Behaviour";
const char* const cFireGroup = "Object FireFX Effect";
const char* const cThorGroup = "Object ThorFX Effect";
const char* const cMovementGroup = "Object Movement Behaviour";
const char* const cScalingGroup = "Object Scaling Behaviour";

// Runs action with the world's effects engine and the event's scene object, found in the order engine, world,
// object, effects engine: -1 at the first one missing, else what action answers.
template <typename TAction> int32_t OnEffects(const TTEGLObject& event, TAction action)
{
    // The world is asked for once there is an object, and the engine once there is a world. A null
    // at either step carries through to the single test below, so action runs with an engine, a
    // world and a target that are not null.
    TGLBaseSceneObject* target = event.GetSceneObject();
    TWorld* world = target != nullptr ? TimeEventWorld(event) : nullptr;
    TEffectsEngine* effects = world != nullptr ? world->EffectsEngine() : nullptr;
    if (effects == nullptr)
        return -1;
    // The answer of action is passed on unchanged, so a helper can still report -1 after the
    // engine was found. Action runs before this returns, which is why the lambdas may hold
    // references to the caller's parameters.
    return action(*effects, target);
}

// Calls one operation of the effects engine on the event's object: 0 once the links are found.
int32_t CallEffects(const TTEGLObject& event, void (TEffectsEngine::*operation)(TGLBaseSceneObject*))
{
    // This overload takes operations that return nothing and the next one those that return a
    // pointer; the compiler picks by the type of the member pointer. The 0 says that the operation
    // was called, not that it found anything to act on.
    return OnEffects(event, [operation](TEffectsEngine& effects, TGLBaseSceneObject* target) {
        (effects.*operation)(target);
        return 0;
    });
}

// As above, for an operation that answers the item it found or made.
template <class TItem>
int32_t CallEffects(const TTEGLObject& event, TItem* (TEffectsEngine::*operation)(TGLBaseSceneObject*))
{
    // TItem is deduced from the operation, so callers name no type. The returned pointer is
    // dropped unread and a null one still gives 0; an action that must fail without an item goes
    // through OnItem instead.
    return OnEffects(event, [operation](TEffectsEngine& effects, TGLBaseSceneObject* target) {
        (effects.*operation)(target);
        return 0;
    });
}

// Runs action on the item of the event's object that get finds: -1 without it, else 0.
template <class TItem, typename TAction>
int32_t OnItem(const TTEGLObject& event, TItem* (TEffectsEngine::*get)(TGLBaseSceneObject*), TAction action)
{
    return OnEffects(event, [get, &action](TEffectsEngine& effects, TGLBaseSceneObject* target) {
        // The item is fetched again on each run and no pointer is kept in the event, so an item
        // deleted or replaced between two runs is not reached through an old address.
        TItem* item = (effects.*get)(target);
        if (item == nullptr)
            return -1;
        // Whatever the setter does with its value, the answer is 0 from here on: -1 tells of a
        // missing item, not of a refused value.
        action(*item);
        return 0;
    });
}

// The effect that get finds takes the world's manager named name when it is a TManager: -1 otherwise.
template <class TManager, class TEffect>
int32_t SetEffectManager(const TTEGLObject& event, TEffect* (TEffectsEngine::*get)(TGLBaseSceneObject*),
                         const std::string& name)
{
    // The caller names TManager, since no argument mentions it, and TEffect is deduced from get.
    // The effect is looked for before the manager, so a missing effect ends the run without a
    // search by name.
    return OnEffects(event, [&event, get, &name](TEffectsEngine& effects, TGLBaseSceneObject* target) {
        TEffect* effect = (effects.*get)(target);
        if (effect == nullptr)
            return -1;
        // The world needs no test, because OnEffects has already found it for this event. A
        // dynamic_cast of null gives null, so an unknown name and the name of a manager of another
        // type both end in -1, and the effect is left as it was.
        auto* manager = dynamic_cast<TManager*>(TimeEventWorld(event)->ManagerFind(name));
        if (manager == nullptr)
            return -1;
        effect->SetManager(manager);
        return 0;
    });
}

// Deletes an effect, then repaints the world's viewer when there is one, so that the effect leaves the picture.
int32_t DeleteEffect(const TTEGLObject& event, void (TEffectsEngine::*deleteEffect)(TGLBaseSceneObject*))
{
    return OnEffects(event, [&event, deleteEffect](TEffectsEngine& effects, TGLBaseSceneObject* target) {
        (effects.*deleteEffect)(target);
        // The viewer is asked to repaint after the deletion, so the next picture is drawn from the
        // changed scene. A world without a viewer is no failure, and the answer stays 0.
        if (TGLStageViewer* viewer = TimeEventWorld(event)->SceneViewer())
            viewer->Invalidate();
        return 0;
    });
}

} // namespace

// ---- Object Simple Inertia Behaviour ----

int32_t TTESimpleInertiaObjBehAdd::Execute()
{
    // Goes through the pointer overload of CallEffects or the void one, whichever fits the
    // operation's type; 0 therefore does not tell whether an inertia was there before.
    return CallEffects(*this, &TEffectsEngine::Obj_InertiaBehaviour_GetOrCreate);
}

int32_t TTESimpleInertiaObjBehDelete::Execute()
{
    // Uses CallEffects and not DeleteEffect, so this event asks for no repaint itself.
    return CallEffects(*this, &TEffectsEngine::Obj_InertiaBehaviour_Delete);
}

// The actions that set one Single of the object's inertia.
#define VX_INERTIA_SET_SINGLE(Name, PropName, Setter)                            \
    void Name::Publish(TPublisher& p)                                            \
    {                                                                            \
        p.Property(PropName, &Name::SingleValue);                                \
    }                                                                            \
    int32_t Name::Execute()                                                      \
    {                                                                            \
        const float value = SingleValue;                                         \
        return OnItem(*this, &TEffectsEngine::Obj_InertiaBehaviour_Get,          \
                      [value](TGLBInertia& inertia) { inertia.Setter(value); }); \
    }

// Each of these lines defines Publish and Execute for one class, the last argument being the
// TGLBInertia method to call. The number passes unscaled and unchecked: a TurnSpeed of 90 ends in
// SetTurnSpeed(90). A copy is taken before the lookup, so the lambda holds the number and not the
// event.
VX_INERTIA_SET_SINGLE(TTESInertiaObjBehSetTurnSpeed, "TurnSpeed", SetTurnSpeed)
VX_INERTIA_SET_SINGLE(TTESInertiaObjBehSetRollSpeed, "RollSpeed", SetRollSpeed)
VX_INERTIA_SET_SINGLE(TTESInertiaObjBehSetPitchSpeed, "PitchSpeed", SetPitchSpeed)
VX_INERTIA_SET_SINGLE(TTESimpleInertiaObjBehSetMass, "Mass", SetMass)
#undef VX_INERTIA_SET_SINGLE

void TTESInertiaObjBehSetTranSpeed::Publish(TPublisher& p)
{
    // Published through a getter and a setter, where the single values are published as plain
    // fields.
    p.Property("TranslationSpeed", &TTESInertiaObjBehSetTranSpeed::Coordinates,
               &TTESInertiaObjBehSetTranSpeed::SetCoordinates);
}

int32_t TTESInertiaObjBehSetTranSpeed::Execute()
{
    // Coordinates is read inside the lambda, so it is reached just when an inertia was found.
    // Capturing this is sound because the lambda has finished before Execute returns.
    return OnItem(*this, &TEffectsEngine::Obj_InertiaBehaviour_Get,
                  [this](TGLBInertia& inertia) { inertia.SetTranslationSpeed(Coordinates()); });
}

// ---- Object Sound Behaviour ----

int32_t TTESoundEngineObjBehStart::Execute()
{
    return CallEffects(*this, &TEffectsEngine::Obj_SoundBehaviour_Play);
}

int32_t TTESoundEngineObjBehStop::Execute()
{
    return CallEffects(*this, &TEffectsEngine::Obj_SoundBehaviour_Stop);
}

int32_t TTESoundEngineObjBehMute::Execute()
{
    // Mute, unmute, pause and unpause each name their own engine operation and none reads the
    // present state here. Running one event twice calls the same operation twice; it does not
    // toggle.
    return CallEffects(*this, &TEffectsEngine::Obj_SoundBehaviour_Mute);
}

int32_t TTESoundEngineObjBehUnMute::Execute()
{
    return CallEffects(*this, &TEffectsEngine::Obj_SoundBehaviour_UnMute);
}

int32_t TTESoundEngineObjBehPause::Execute()
{
    return CallEffects(*this, &TEffectsEngine::Obj_SoundBehaviour_Pause);
}

int32_t TTESoundEngineObjBehUnPause::Execute()
{
    return CallEffects(*this, &TEffectsEngine::Obj_SoundBehaviour_UnPause);
}

int32_t TTESoundEngineObjBehDelete::Execute()
{
    return CallEffects(*this, &TEffectsEngine::Obj_SoundBehaviour_Delete);
}

// ---- Object FireFX Effect ----

int32_t TTEOBJFireFXEffectAdd::Execute()
{
    // Gives the effect no manager. The event below does that, and it answers -1 when it finds no
    // effect, so this one has to run first on an object without a fire effect.
    return CallEffects(*this, &TEffectsEngine::Obj_FireFX_Effect_GetOrCreate);
}

void TTEOBJFireFXEffectAddManager::Publish(TPublisher& p)
{
    // The event holds the manager's name, not a pointer. The name is resolved at each run, so the
    // manager need not exist yet when the property is set.
    p.Property("Manager", &TTEOBJFireFXEffectAddManager::StringValue);
}

int32_t TTEOBJFireFXEffectAddManager::Execute()
{
    // The explicit template argument makes the name match fire managers alone; the lightning event
    // below differs just in this type and in the lookup.
    return SetEffectManager<TGLFireFXManager>(*this, &TEffectsEngine::Obj_FireFX_Effect_Get, StringValue);
}

int32_t TTEOBJFireFXEffectDelete::Execute()
{
    // DeleteEffect asks for a repaint even when the object had no fire effect, since the operation
    // reports nothing back.
    return DeleteEffect(*this, &TEffectsEngine::Obj_FireFX_Effect_Delete);
}

// ---- Object ThorFX Effect ----

int32_t TTEOBJThorFXEffectAdd::Execute()
{
    return CallEffects(*this, &TEffectsEngine::Obj_ThorFX_Effect_GetOrCreate);
}

void TTEOBJThorFXEffectAddManager::Publish(TPublisher& p)
{
    p.Property("Manager", &TTEOBJThorFXEffectAddManager::StringValue);
}

int32_t TTEOBJThorFXEffectAddManager::Execute()
{
    // As with fire, the effect must be there before its manager can be set, so the add event comes
    // first.
    return SetEffectManager<TGLThorFXManager>(*this, &TEffectsEngine::Obj_ThorFX_Effect_Get, StringValue);
}

int32_t TTEOBJThorFXEffectDelete::Execute()
{
    return DeleteEffect(*this, &TEffectsEngine::Obj_ThorFX_Effect_Delete);
}

// ---- Object Movement Behaviour ----

int32_t TTEOBJMovementBehDelete::Execute()
{
    // No event of this group adds a movement. Those that go through OnItem answer -1 as long as
    // the object has none.
    return CallEffects(*this, &TEffectsEngine::Obj_Movement_Behaviour_Delete);
}

int32_t TTEOBJMovementBehClear::Execute()
{
    // Calls ClearPaths on the movement and leaves the movement itself on the object, unlike the
    // delete event above.
    return OnItem(*this, &TEffectsEngine::Obj_Movement_Behaviour_Get,
                  [](TGLMovement& movement) { movement.ClearPaths(); });
}

void TTEOBJMovementBehDeletePath::Publish(TPublisher& p)
{
    p.Property("PathNumber", &TTEOBJMovementBehDeletePath::IntegerValue);
}

int32_t TTEOBJMovementBehDeletePath::Execute()
{
    // The number goes to DeletePath as it stands, with no shift between counting from zero and
    // from one: a PathNumber of 2 ends in DeletePath(2).
    const int32_t path = IntegerValue;
    return OnItem(*this, &TEffectsEngine::Obj_Movement_Behaviour_Get,
                  [path](TGLMovement& movement) { movement.DeletePath(path); });
}

void TTEOBJMovementBehSetActivePath::Publish(TPublisher& p)
{
    p.Property("ActivePathNumber", &TTEOBJMovementBehSetActivePath::IntegerValue);
}

int32_t TTEOBJMovementBehSetActivePath::Execute()
{
    // No range test is made here, so 0 means that a movement was found and given the number, not
    // that a path with that number exists.
    const int32_t path = IntegerValue;
    return OnItem(*this, &TEffectsEngine::Obj_Movement_Behaviour_Get,
                  [path](TGLMovement& movement) { movement.SetActivePathIndex(path); });
}

int32_t TTEOBJMovementBehStart::Execute()
{
    // Start and stop go through CallEffects, so they answer 0 where the path events would answer
    // -1 for want of a movement.
    return CallEffects(*this, &TEffectsEngine::Obj_Movement_Behaviour_Start);
}

int32_t TTEOBJMovementBehStop::Execute()
{
    return CallEffects(*this, &TEffectsEngine::Obj_Movement_Behaviour_Stop);
}

// ---- Object Scaling Behaviour ----

int32_t TTEObjScallingBehAdd::Execute()
{
    // The four events below that set a value need an existing scaling behaviour and answer -1
    // without it, so this one has to run before them on a new object.
    return CallEffects(*this, &TEffectsEngine::Obj_ScallingBehaviour_GetOrCreate);
}

int32_t TTEObjScallingBehDelete::Execute()
{
    return CallEffects(*this, &TEffectsEngine::Obj_ScallingBehaviour_Delete);
}

// The actions that set one vector of the object's scaling.
#define VX_SCALING_SET_VECTOR(Name, PropName, Setter)                                            \
    void Name::Publish(TPublisher& p)                                                            \
    {                                                                                            \
        p.Property(PropName, &Name::Coordinates, &Name::SetCoordinates);                         \
    }                                                                                            \
    int32_t Name::Execute()                                                                      \
    {                                                                                            \
        return OnItem(*this, &TEffectsEngine::Obj_ScallingBehaviour_Get,                         \
                      [this](TGLScallingBehaviour& scaling) { scaling.Setter(Coordinates()); }); \
    }

// Same pattern as the inertia macro, but the value is a vector read through Coordinates. Minimum
// and maximum are set by separate events, and nothing here compares the two.
VX_SCALING_SET_VECTOR(TTEObjScallingBehMinScale, "MinScale", SetMinScale)
VX_SCALING_SET_VECTOR(TTEObjScallingBehMaxScale, "MaxScale", SetMaxScale)
VX_SCALING_SET_VECTOR(TTEObjScallingBehSpeed, "Speed", SetSpeed)
#undef VX_SCALING_SET_VECTOR

void TTEObjScallingBehStyle::Publish(TPublisher& p)
{
    p.Property("ScallingStyle", &TTEObjScallingBehStyle::ScallingStyle);
}

void TTEObjScallingBehStyle::WriteToFiler(TWriter& writer)
{
    // The inherited data goes first and the style after it. ReadFromFiler has to keep this order,
    // or each side would take the other's bytes for its own.
    TTEGLObject::WriteToFiler(writer);
    writer.WriteInteger(ScallingStyle);
}

void TTEObjScallingBehStyle::ReadFromFiler(TReader& reader)
{
    TTEGLObject::ReadFromFiler(reader);
    // An integer does not convert to an enum by itself, hence the cast. It does no range check, so
    // an unknown number is carried on to Execute.
    ScallingStyle = static_cast<TScallingBehaviourStyle>(reader.ReadInteger());
}

int32_t TTEObjScallingBehStyle::Execute()
{
    const TScallingBehaviourStyle style = ScallingStyle;
    return OnItem(*this, &TEffectsEngine::Obj_ScallingBehaviour_Get,
                  [style](TGLScallingBehaviour& scaling) { scaling.SetScallingStyle(style); });
}

// ---- Unit start-up ----

namespace {

// One registration: the text shown, its group and the item class. Both texts are plain pointers,
// which is enough because they point to string literals that last as long as the program.
struct TEffectsActionRow {
    const char* DisplayName;
    const char* Group;
    TTimeEventsCollectionItemClass Class;
};

// The unit's rows in their menu order.
const std::vector<TEffectsActionRow>& EffectsActionRows()
{
    // Built at the first call and kept, so start-up and finalisation walk the same rows. Being
    // local, it asks for the item classes when first used and not during static initialisation.
    static const std::vector<TEffectsActionRow> rows = {
        {"Add Simple Inertia Behaviour to Object", cInertiaGroup, TTESimpleInertiaObjBehAdd::StaticItemClass()},
        {"Object Simple Inertia Behaviour Delete", cInertiaGroup, TTESimpleInertiaObjBehDelete::StaticItemClass()},
        {"Object Simple Inertia Behaviour Set TurnSpeed", cInertiaGroup,
         TTESInertiaObjBehSetTurnSpeed::StaticItemClass()},
        {"Object Simple Inertia Behaviour Set RollSpeed", cInertiaGroup,
         TTESInertiaObjBehSetRollSpeed::StaticItemClass()},
        {"Object Simple Inertia Behaviour Set PitchSpeed", cInertiaGroup,
         TTESInertiaObjBehSetPitchSpeed::StaticItemClass()},
        {"Object Simple Inertia Behaviour Set Translation Speed", cInertiaGroup,
         TTESInertiaObjBehSetTranSpeed::StaticItemClass()},
        {"Object Simple Inertia Behaviour Set Mass", cInertiaGroup, TTESimpleInertiaObjBehSetMass::StaticItemClass()},
        {"Object Sound Emitter Behaviour Start", cSoundGroup, TTESoundEngineObjBehStart::StaticItemClass()},
        {"Object Sound Emitter Behaviour Stop", cSoundGroup, TTESoundEngineObjBehStop::StaticItemClass()},
        {"Object Sound Emitter Behaviour Mute", cSoundGroup, TTESoundEngineObjBehMute::StaticItemClass()},
        {"Object Sound Emitter Behaviour UnMute", cSoundGroup, TTESoundEngineObjBehUnMute::StaticItemClass()},
        {"Object Sound Emitter Behaviour Pause", cSoundGroup, TTESoundEngineObjBehPause::StaticItemClass()},
        {"Object Sound Emitter Behaviour UnPause", cSoundGroup, TTESoundEngineObjBehUnPause::StaticItemClass()},
        {"Object Sound Emitter Behaviour Delete", cSoundGroup, TTESoundEngineObjBehDelete::StaticItemClass()},
        {"Add FireFX Effect to Object", cFireGroup, TTEOBJFireFXEffectAdd::StaticItemClass()},
        {"Add Manager to FireFX Effect of Object", cFireGroup, TTEOBJFireFXEffectAddManager::StaticItemClass()},
        {"Delete Object FireFX Effect", cFireGroup, TTEOBJFireFXEffectDelete::StaticItemClass()},
        {"Add ThorFX Effect to Object", cThorGroup, TTEOBJThorFXEffectAdd::StaticItemClass()},
        {"Add Manager to ThorFX Effect of Object", cThorGroup, TTEOBJThorFXEffectAddManager::StaticItemClass()},
        {"Delete Object ThorFX Effect", cThorGroup, TTEOBJThorFXEffectDelete::StaticItemClass()},
        {"Object Movement Behaviour Delete", cMovementGroup, TTEOBJMovementBehDelete::StaticItemClass()},
        {"Object Movement Behaviour Clear all Paths", cMovementGroup, TTEOBJMovementBehClear::StaticItemClass()},
        {"Object Movement Behaviour Delete Path", cMovementGroup, TTEOBJMovementBehDeletePath::StaticItemClass()},
        {"Object Movement Behaviour Set Active Path", cMovementGroup,
         TTEOBJMovementBehSetActivePath::StaticItemClass()},
        {"Object Movement Behaviour Start", cMovementGroup, TTEOBJMovementBehStart::StaticItemClass()},
        {"Object Movement Behaviour Stop", cMovementGroup, TTEOBJMovementBehStop::StaticItemClass()},
        {"Object Scaling Behaviour Add", cScalingGroup, TTEObjScallingBehAdd::StaticItemClass()},
        {"Object Scaling Behaviour Delete", cScalingGroup, TTEObjScallingBehDelete::StaticItemClass()},
        {"Object Scaling Behaviour Set MinScale", cScalingGroup, TTEObjScallingBehMinScale::StaticItemClass()},
        {"Object Scaling Behaviour Set MaxScale", cScalingGroup, TTEObjScallingBehMaxScale::StaticItemClass()},
        {"Object Scaling Behaviour Set Speed", cScalingGroup, TTEObjScallingBehSpeed::StaticItemClass()},
        {"Object Scaling Behaviour Set Scalling Style", cScalingGroup, TTEObjScallingBehStyle::StaticItemClass()},
    };
    return rows;
}

} // namespace

void STEForEffectsEngineInitialization()
{
    // Rows are registered from first to last, so moving a row in the table changes the order of
    // registration.
    for (const TEffectsActionRow& row : EffectsActionRows())
        RegisterTimeEventClass(row.DisplayName, cCategory, row.Group, row.Class);
}

// The registry's records go with STimeEventsCollection's finalisation; the classes leave the class registry here.
void STEForEffectsEngineFinalization()
{
    const std::vector<TEffectsActionRow>& rows = EffectsActionRows();
    // Goes backwards, so the class registered last leaves first. Each row here has a class, so
    // none is tested for null; a separator row would need such a test.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        UnRegisterClass(row->Class->Class);
}

} // namespace vx
