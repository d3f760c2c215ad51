// The world's effects engine as a facade over the behaviours and effects of a scene object: one item of each kind,
// found only in its own collection, deleted again; starting and stopping a movement; playing, muting and pausing a
// sound emitter through the source it plays.
#include "kernel/STEffectsEngine.h"

#include "engine/effects/Behaviour_Scalling.h"
#include "engine/effects/GLBehaviours.h"
#include "engine/effects/GLFireFX.h"
#include "engine/effects/GLMovement.h"
#include "engine/effects/GLSound.h"
#include "engine/effects/GLThorFX.h"
#include "engine/objects/GLObjects.h"
#include "physics/XPhysicsEngine.h"
#include "support/AudioLoopback.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vx {
namespace {

// One kind of item the engine looks after, through its three operations.
struct TFacadeKind {
    // Goes into the scoped trace and the failure messages, so a failure inside a loop over the
    // table tells which kind it came from.
    std::string Name;
    // The result is widened to the base item class, which lets kinds with unrelated item classes
    // share one table.
    std::function<TXCollectionItem*(TEffectsEngine&, TGLBaseSceneObject*)> GetOrCreate;
    std::function<TXCollectionItem*(TEffectsEngine&, TGLBaseSceneObject*)> Get;
    std::function<void(TEffectsEngine&, TGLBaseSceneObject*)> Delete;
    // The class a newly created item must have exactly; it is compared with ClassType(), so a
    // descendant would not pass.
    TClass Class;
    // Selects the collection that must hold the item: Effects() when true, Behaviours() when
    // false. The other one must stay empty.
    bool IsEffect;
};

using E = TEffectsEngine;

// Builds a table row from three member functions of the engine. T is deduced from both getters, so
// a row whose GetOrCreate and Get return different classes does not compile.
template <class T>
TFacadeKind Kind(const std::string& name, T* (E::*getOrCreate)(TGLBaseSceneObject*), T* (E::*get)(TGLBaseSceneObject*),
                 void (E::*remove)(TGLBaseSceneObject*), bool isEffect)
{
    // The lambdas capture the member pointers by value, because the stored functions outlive this
    // call and its parameters. The written return type converts T* to the base pointer.
    return {name,
            [getOrCreate](E& e, TGLBaseSceneObject* o) -> TXCollectionItem* { return (e.*getOrCreate)(o); },
            [get](E& e, TGLBaseSceneObject* o) -> TXCollectionItem* { return (e.*get)(o); },
            [remove](E& e, TGLBaseSceneObject* o) { (e.*remove)(o); },
            T::StaticClass(),
            isEffect};
}

// The order of the rows is part of the contract. The side-by-side test addresses its items by
// position: 0 scaling, 1 inertia, 2 movement, 3 sound, 4 physics, 5 fire, 6 lightning. A new row
// in the middle shifts those indices, and any new row changes the expected counts of five
// behaviours and two effects.
const std::vector<TFacadeKind>& FacadeKinds()
{
    // Built on the first call and kept, so the returned reference stays valid for the whole run.
    static const std::vector<TFacadeKind> kinds = {
        Kind("scaling", &E::Obj_ScallingBehaviour_GetOrCreate, &E::Obj_ScallingBehaviour_Get,
             &E::Obj_ScallingBehaviour_Delete, false),
        Kind("inertia", &E::Obj_InertiaBehaviour_GetOrCreate, &E::Obj_InertiaBehaviour_Get,
             &E::Obj_InertiaBehaviour_Delete, false),
        Kind("movement", &E::Obj_Movement_Behaviour_GetOrCreate, &E::Obj_Movement_Behaviour_Get,
             &E::Obj_Movement_Behaviour_Delete, false),
        Kind("sound", &E::Obj_SoundBehaviour_GetOrCreate, &E::Obj_SoundBehaviour_Get, &E::Obj_SoundBehaviour_Delete,
             false),
        Kind("physics", &E::Obj_PhysicsBehaviour_GetOrCreate, &E::Obj_PhysicsBehaviour_Get,
             &E::Obj_PhysicsBehaviour_Delete, false),
        Kind("fire", &E::Obj_FireFX_Effect_GetOrCreate, &E::Obj_FireFX_Effect_Get, &E::Obj_FireFX_Effect_Delete, true),
        Kind("lightning", &E::Obj_ThorFX_Effect_GetOrCreate, &E::Obj_ThorFX_Effect_Get, &E::Obj_ThorFX_Effect_Delete,
             true),
    };
    return kinds;
}

// GoogleTest constructs a new fixture for each test, so items added to the object in one test are
// not there in the next.
class EffectsEngineTest : public testing::Test {
protected:
    TEffectsEngine engine{nullptr};
    TGLDummyCube object{nullptr};
};

// Takes each kind through its whole life: look up, delete when absent, create, find again, delete,
// look up again.
TEST_F(EffectsEngineTest, EachKindHasOneItemInItsOwnCollectionUntilDeleted)
{
    for (const TFacadeKind& kind : FacadeKinds()) {
        SCOPED_TRACE(kind.Name);
        // A new object for each kind keeps the counts below at 0 or 1, whatever the kinds before
        // it did.
        TGLDummyCube obj(nullptr);
        EXPECT_EQ(kind.Get(engine, &obj), nullptr);
        // Deleting what is not there must be harmless, and the sum over both collections shows
        // that neither this call nor the look-up before it added an item.
        kind.Delete(engine, &obj);
        EXPECT_EQ(obj.Behaviours()->Count() + obj.Effects()->Count(), 0) << "a look-up never creates";

        TXCollectionItem* item = kind.GetOrCreate(engine, &obj);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->ClassType(), kind.Class);
        // One branch needs the cast because the two collections have different static types; the
        // other branch then converts to the base pointer by itself.
        TXCollection* own = kind.IsEffect ? static_cast<TXCollection*>(obj.Effects()) : obj.Behaviours();
        TXCollection* other = kind.IsEffect ? static_cast<TXCollection*>(obj.Behaviours()) : obj.Effects();
        EXPECT_EQ(own->IndexOf(item), 0);
        EXPECT_EQ(other->Count(), 0);
        // The second call must hand back the same item. If it created another one, the pointer
        // would differ and the count below would be 2.
        EXPECT_EQ(kind.GetOrCreate(engine, &obj), item);
        EXPECT_EQ(kind.Get(engine, &obj), item);
        EXPECT_EQ(own->Count(), 1);

        kind.Delete(engine, &obj);
        EXPECT_EQ(kind.Get(engine, &obj), nullptr);
        EXPECT_EQ(own->Count(), 0);
    }
}

TEST_F(EffectsEngineTest, AllKindsLiveSideBySideAndEachFindsOnlyItsOwn)
{
    // Filled in table order, so items[i] belongs to FacadeKinds()[i]. It holds pointers rather
    // than positions, which is why the indices stay usable after items leave the collections.
    std::vector<TXCollectionItem*> items;
    for (const TFacadeKind& kind : FacadeKinds())
        items.push_back(kind.GetOrCreate(engine, &object));
    EXPECT_EQ(object.Behaviours()->Count(), 5);
    EXPECT_EQ(object.Effects()->Count(), 2);
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(FacadeKinds()[i].Get(engine, &object), items[i]) << FacadeKinds()[i].Name;

    // Deleting one leaves the others where they are.
    engine.Obj_InertiaBehaviour_Delete(&object);
    engine.Obj_FireFX_Effect_Delete(&object);
    EXPECT_EQ(object.Behaviours()->Count(), 4);
    EXPECT_EQ(object.Effects()->Count(), 1);
    EXPECT_EQ(engine.Obj_ScallingBehaviour_Get(&object), items[0]);
    EXPECT_EQ(engine.Obj_Movement_Behaviour_Get(&object), items[2]);
    EXPECT_EQ(engine.Obj_SoundBehaviour_Get(&object), items[3]);
    EXPECT_EQ(engine.Obj_PhysicsBehaviour_Get(&object), items[4]);
    EXPECT_EQ(engine.Obj_ThorFX_Effect_Get(&object), items[6]);
}

// A scaling behaviour of a kind of its own.
class TEveryOtherScalling : public TGLScallingBehaviour {
    VX_XCOLLECTION_ITEM(TEveryOtherScalling, TGLScallingBehaviour)
};

// Look-up accepts descendants of the class asked for, so GetOrCreate returns the descendant and
// adds no plain scaling behaviour beside it.
TEST_F(EffectsEngineTest, ADescendantAnswersForItsClassAndTheFirstMatchWins)
{
    // Created through its own class and straight into the collection, because the engine's
    // GetOrCreate names no descendant.
    auto* descendant = XCollectionItemClassOf<TEveryOtherScalling>()->Create(object.Behaviours());
    EXPECT_EQ(engine.Obj_ScallingBehaviour_Get(&object), descendant);
    EXPECT_EQ(engine.Obj_ScallingBehaviour_GetOrCreate(&object), descendant);
    EXPECT_EQ(object.Behaviours()->Count(), 1);

    // Behind an emitter the scaling is still found, and only it goes.
    TGLDummyCube obj(nullptr);
    // The emitter is made first and takes index 0, which puts the scaling at index 1. The look-up
    // and the deletion therefore have to pass over an item that does not match.
    TGLBSoundEmitter* emitter = engine.Obj_SoundBehaviour_GetOrCreate(&obj);
    TGLScallingBehaviour* scaling = engine.Obj_ScallingBehaviour_GetOrCreate(&obj);
    EXPECT_EQ(obj.Behaviours()->IndexOf(scaling), 1);
    EXPECT_EQ(engine.Obj_ScallingBehaviour_Get(&obj), scaling);
    engine.Obj_ScallingBehaviour_Delete(&obj);
    EXPECT_EQ(obj.Behaviours()->Count(), 1);
    EXPECT_EQ(engine.Obj_SoundBehaviour_Get(&obj), emitter);
}

TEST_F(EffectsEngineTest, TheCreatedItemsAreTheOnesTheirUnitsMake)
{
    // The scale must be set before the behaviour is made, since its bounds come from the object at
    // creation: a scale of 2 gives a minimum of 2 and a maximum of 4.
    object.Scale()->SetVector(2, 2, 2);
    TGLScallingBehaviour* scaling = engine.Obj_ScallingBehaviour_GetOrCreate(&object);
    EXPECT_FLOAT_EQ(scaling->MinScale()->X(), 2) << "bounds taken from the object";
    EXPECT_FLOAT_EQ(scaling->MaxScale()->X(), 4);
    // The order in which the two arguments are evaluated does not matter: whichever call runs
    // first creates the effect, and the other must find the same one.
    EXPECT_EQ(engine.Obj_FireFX_Effect_GetOrCreate(&object), GetOrCreateFireFX(&object));
    EXPECT_EQ(engine.Obj_ThorFX_Effect_GetOrCreate(&object), GetOrCreateThorFX(&object));
    EXPECT_EQ(engine.Obj_ThorFX_Effect_Get(&object)->Name(), "ThorFX");
}

// ---- Movement ----

// A path of two nodes that can travel.
TGLMovementPath* AddTravellingPath(TGLMovement* movement)
{
    // The path is added but not made active, so the caller decides how it becomes so. Its nodes
    // lie at x = 0 and x = 1, which gives it a length to travel, and each has a speed of 1.
    TGLMovementPath* path = movement->AddPath();
    for (float x : {0.0f, 1.0f}) {
        TGLPathNode* node = path->AddNode();
        node->SetPositionAsVector({x, 0, 0, 1});
        node->SetSpeed(1);
    }
    return path;
}

TEST_F(EffectsEngineTest, StartMakesTheFirstPathActiveOnlyWhenPathsExistAndNoneIs)
{
    // Start and Stop look the movement up without creating it, so on a bare object both leave the
    // collection empty.
    engine.Obj_Movement_Behaviour_Start(&object);
    engine.Obj_Movement_Behaviour_Stop(&object);
    EXPECT_EQ(object.Behaviours()->Count(), 0) << "no movement is made";

    TGLMovement* movement = engine.Obj_Movement_Behaviour_GetOrCreate(&object);
    engine.Obj_Movement_Behaviour_Start(&object);
    EXPECT_EQ(movement->ActivePathIndex(), -1) << "no paths";

    TGLMovementPath* first = AddTravellingPath(movement);
    TGLMovementPath* second = AddTravellingPath(movement);
    // Adding paths must not activate one by itself; otherwise the next Start would not show that
    // it makes the choice.
    ASSERT_EQ(movement->ActivePathIndex(), -1);
    engine.Obj_Movement_Behaviour_Start(&object);
    EXPECT_EQ(movement->ActivePathIndex(), 0);
    EXPECT_TRUE(first->InTravel());
    engine.Obj_Movement_Behaviour_Stop(&object);
    EXPECT_FALSE(first->InTravel());

    // An active path is kept.
    movement->SetActivePathIndex(1);
    // With index 1 already active, Start must travel the second path and not fall back to index 0.
    engine.Obj_Movement_Behaviour_Start(&object);
    EXPECT_EQ(movement->ActivePathIndex(), 1);
    EXPECT_TRUE(second->InTravel());
    EXPECT_FALSE(first->InTravel());
    engine.Obj_Movement_Behaviour_Stop(&object);
    EXPECT_FALSE(second->InTravel());
}

// ---- Sound ----

class EffectsEngineSoundTest : public EffectsEngineTest {
protected:
    // The manager is made active before a test body runs, so that an emitter told to play finds a
    // running manager.
    EffectsEngineSoundTest() { manager.SetActive(true); }
    // The body runs before the members are destroyed, so the manager is switched off while it and
    // the loopback still exist.
    ~EffectsEngineSoundTest() override { manager.SetActive(false); }

    // Declared before the manager, so it is constructed first and destroyed last.
    test::TAudioLoopback loopback;
    TGLSMWaveOut manager{nullptr};
};

// The manager's source list serves as the outside evidence: playing adds one source, and stopping
// takes it out again.
TEST_F(EffectsEngineSoundTest, PlayAndStopGoThroughTheEmittersPlaying)
{
    engine.Obj_SoundBehaviour_Play(&object);
    EXPECT_EQ(object.Behaviours()->Count(), 0) << "no emitter is made";

    TGLBSoundEmitter* emitter = engine.Obj_SoundBehaviour_GetOrCreate(&object);
    engine.Obj_SoundBehaviour_Play(&object);
    ASSERT_TRUE(emitter->Playing());
    EXPECT_EQ(manager.Sources()->Count(), 1);
    engine.Obj_SoundBehaviour_Stop(&object);
    EXPECT_FALSE(emitter->Playing());
    EXPECT_EQ(manager.Sources()->Count(), 0);
}

// Two sources are involved: Source() is the emitter's template, PlayingSource() the one that
// sounds. The four calls must change the second and leave the first alone.
TEST_F(EffectsEngineSoundTest, MuteAndPauseActOnlyOnTheSourceThatPlays)
{
    TGLBSoundEmitter* emitter = engine.Obj_SoundBehaviour_GetOrCreate(&object);
    // Silent: nothing changes, and nothing is remembered for the next start.
    engine.Obj_SoundBehaviour_Mute(&object);
    engine.Obj_SoundBehaviour_Pause(&object);
    EXPECT_FALSE(emitter->Source()->Mute());
    EXPECT_FALSE(emitter->Source()->Pause());
    engine.Obj_SoundBehaviour_Play(&object);
    // Fetched after Play, because it is the source of this particular start that has to be free of
    // the earlier mute and pause.
    TGLSoundSource* source = emitter->PlayingSource();
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->Mute());
    EXPECT_FALSE(source->Pause());

    engine.Obj_SoundBehaviour_Mute(&object);
    EXPECT_TRUE(source->Mute());
    engine.Obj_SoundBehaviour_Pause(&object);
    EXPECT_TRUE(source->Pause());
    EXPECT_FALSE(emitter->Source()->Mute()) << "the template stays as it was";
    // Mute and pause are separate flags: lifting the mute leaves the source paused until UnPause.
    engine.Obj_SoundBehaviour_UnMute(&object);
    EXPECT_FALSE(source->Mute());
    EXPECT_TRUE(source->Pause());
    engine.Obj_SoundBehaviour_UnPause(&object);
    EXPECT_FALSE(source->Pause());

    // The four do nothing on an object without an emitter.
    TGLDummyCube bare(nullptr);
    engine.Obj_SoundBehaviour_Mute(&bare);
    engine.Obj_SoundBehaviour_UnPause(&bare);
    EXPECT_EQ(bare.Behaviours()->Count(), 0);
}

} // namespace
} // namespace vx
