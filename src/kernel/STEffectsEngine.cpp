/*
 * Looks up, creates, drives and removes a scene object's behaviours and effects. The work sits
 * mostly in the header's templates: CollectionFor picks the collection from the class at compile
 * time, FindItem searches it, and the other look-up helpers build on that search. The engine
 * headers have to be included here, since the base-class test and the delete in those templates
 * need complete types. Driving calls search afresh and keep no pointer, so an item removed in
 * between turns them into no-ops.
 */
#include "kernel/STEffectsEngine.h"

#include "engine/effects/Behaviour_Scalling.h"
#include "engine/effects/GLBehaviours.h"
#include "engine/effects/GLFireFX.h"
#include "engine/effects/GLMovement.h"
#include "engine/effects/GLSound.h"
#include "engine/effects/GLThorFX.h"
#include "kernel/KernelUnitSections.h"
#include "physics/XPhysicsEngine.h"

namespace vx {

namespace {

// The source the emitter of obj plays at this moment; nil without an emitter or while it is silent.
TGLSoundSource* PlayingSourceOf(TGLBaseSceneObject* obj)
{
    TGLBSoundEmitter* emitter = TEffectsEngine::FindItem<TGLBSoundEmitter>(obj);
    return emitter != nullptr ? emitter->PlayingSource() : nullptr;
}

} // namespace

// ---- Scaling ----

TGLScallingBehaviour* TEffectsEngine::Obj_ScallingBehaviour_GetOrCreate(TGLBaseSceneObject* obj)
{
    // NewItem runs when the search found nothing, so a second call returns the item the first one
    // made.
    return GetOrCreateItem<TGLScallingBehaviour>(obj, NewItem<TGLScallingBehaviour>);
}

TGLScallingBehaviour* TEffectsEngine::Obj_ScallingBehaviour_Get(TGLBaseSceneObject* obj)
{
    return FindItem<TGLScallingBehaviour>(obj);
}

void TEffectsEngine::Obj_ScallingBehaviour_Delete(TGLBaseSceneObject* obj)
{
    // Frees the item itself, so a pointer obtained earlier from the Get or GetOrCreate call must
    // not be used afterwards.
    DeleteItem<TGLScallingBehaviour>(obj);
}

// ---- Inertia ----

TGLBInertia* TEffectsEngine::Obj_InertiaBehaviour_GetOrCreate(TGLBaseSceneObject* obj)
{
    // An existing item of a descendant class counts as found and is returned as it is;
    // GetOrCreateInertia is reached when there is none.
    return GetOrCreateItem<TGLBInertia>(obj, [](TGLBaseSceneObject* o) { return GetOrCreateInertia(o); });
}

TGLBInertia* TEffectsEngine::Obj_InertiaBehaviour_Get(TGLBaseSceneObject* obj)
{
    return FindItem<TGLBInertia>(obj);
}

void TEffectsEngine::Obj_InertiaBehaviour_Delete(TGLBaseSceneObject* obj)
{
    DeleteItem<TGLBInertia>(obj);
}

// ---- Movement ----

TGLMovement* TEffectsEngine::Obj_Movement_Behaviour_GetOrCreate(TGLBaseSceneObject* obj)
{
    return GetOrCreateItem<TGLMovement>(obj, [](TGLBaseSceneObject* o) { return GetOrCreateMovement(o); });
}

TGLMovement* TEffectsEngine::Obj_Movement_Behaviour_Get(TGLBaseSceneObject* obj)
{
    return FindItem<TGLMovement>(obj);
}

void TEffectsEngine::Obj_Movement_Behaviour_Delete(TGLBaseSceneObject* obj)
{
    DeleteItem<TGLMovement>(obj);
}

void TEffectsEngine::Obj_Movement_Behaviour_Start(TGLBaseSceneObject* obj)
{
    TGLMovement* movement = FindItem<TGLMovement>(obj);
    if (movement == nullptr)
        return;
    // An index of -1 means that no path is active. With three paths and -1 the index becomes 0,
    // with index 2 it stays 2; without paths it is left alone and the start call is made all the
    // same.
    if (movement->PathCount() > 0 && movement->ActivePathIndex() == -1)
        movement->SetActivePathIndex(0);
    movement->StartPathTravel();
}

void TEffectsEngine::Obj_Movement_Behaviour_Stop(TGLBaseSceneObject* obj)
{
    if (TGLMovement* movement = FindItem<TGLMovement>(obj))
        movement->StopPathTravel();
}

// ---- Sound ----

TXPhysicsBehaviour* TEffectsEngine::Obj_PhysicsBehaviour_GetOrCreate(TGLBaseSceneObject* obj)
{
    return GetOrCreateItem<TXPhysicsBehaviour>(obj,
                                               [](TGLBaseSceneObject* o) { return GetOrCreatePhysicsBehaviour(o); });
}

TXPhysicsBehaviour* TEffectsEngine::Obj_PhysicsBehaviour_Get(TGLBaseSceneObject* obj)
{
    return FindItem<TXPhysicsBehaviour>(obj);
}

void TEffectsEngine::Obj_PhysicsBehaviour_Delete(TGLBaseSceneObject* obj)
{
    DeleteItem<TXPhysicsBehaviour>(obj);
}

TGLBSoundEmitter* TEffectsEngine::Obj_SoundBehaviour_GetOrCreate(TGLBaseSceneObject* obj)
{
    return GetOrCreateItem<TGLBSoundEmitter>(obj, [](TGLBaseSceneObject* o) { return GetOrCreateSoundEmitter(o); });
}

TGLBSoundEmitter* TEffectsEngine::Obj_SoundBehaviour_Get(TGLBaseSceneObject* obj)
{
    return FindItem<TGLBSoundEmitter>(obj);
}

void TEffectsEngine::Obj_SoundBehaviour_Delete(TGLBaseSceneObject* obj)
{
    DeleteItem<TGLBSoundEmitter>(obj);
}

void TEffectsEngine::Obj_SoundBehaviour_Play(TGLBaseSceneObject* obj)
{
    // Play and Stop switch the emitter itself, while the mute and pause calls below go to its
    // current source.
    if (TGLBSoundEmitter* emitter = FindItem<TGLBSoundEmitter>(obj))
        emitter->SetPlaying(true);
}

void TEffectsEngine::Obj_SoundBehaviour_Stop(TGLBaseSceneObject* obj)
{
    if (TGLBSoundEmitter* emitter = FindItem<TGLBSoundEmitter>(obj))
        emitter->SetPlaying(false);
}

void TEffectsEngine::Obj_SoundBehaviour_Mute(TGLBaseSceneObject* obj)
{
    if (TGLSoundSource* source = PlayingSourceOf(obj))
        source->SetMute(true);
}

void TEffectsEngine::Obj_SoundBehaviour_UnMute(TGLBaseSceneObject* obj)
{
    // The source is looked up again, so if the emitter has moved on to another one since the mute,
    // it is that one that changes.
    if (TGLSoundSource* source = PlayingSourceOf(obj))
        source->SetMute(false);
}

void TEffectsEngine::Obj_SoundBehaviour_Pause(TGLBaseSceneObject* obj)
{
    // Acts on the source and does not touch the emitter's playing switch, which sets it apart from
    // Stop.
    if (TGLSoundSource* source = PlayingSourceOf(obj))
        source->SetPause(true);
}

void TEffectsEngine::Obj_SoundBehaviour_UnPause(TGLBaseSceneObject* obj)
{
    if (TGLSoundSource* source = PlayingSourceOf(obj))
        source->SetPause(false);
}

// ---- Fire ----

TGLBFireFX* TEffectsEngine::Obj_FireFX_Effect_GetOrCreate(TGLBaseSceneObject* obj)
{
    return GetOrCreateItem<TGLBFireFX>(obj, [](TGLBaseSceneObject* o) { return GetOrCreateFireFX(o); });
}

TGLBFireFX* TEffectsEngine::Obj_FireFX_Effect_Get(TGLBaseSceneObject* obj)
{
    return FindItem<TGLBFireFX>(obj);
}

void TEffectsEngine::Obj_FireFX_Effect_Delete(TGLBaseSceneObject* obj)
{
    DeleteItem<TGLBFireFX>(obj);
}

// ---- Lightning ----

TGLBThorFX* TEffectsEngine::Obj_ThorFX_Effect_GetOrCreate(TGLBaseSceneObject* obj)
{
    // Built by NewItem like the scaling behaviour, but into the object's Effects, which
    // CollectionFor chooses from the base class.
    return GetOrCreateItem<TGLBThorFX>(obj, NewItem<TGLBThorFX>);
}

TGLBThorFX* TEffectsEngine::Obj_ThorFX_Effect_Get(TGLBaseSceneObject* obj)
{
    return FindItem<TGLBThorFX>(obj);
}

void TEffectsEngine::Obj_ThorFX_Effect_Delete(TGLBaseSceneObject* obj)
{
    // FindItem may return nil here; deleting nil does nothing, so no test is needed.
    DeleteItem<TGLBThorFX>(obj);
}

// ---- Unit start-up ----

void STEffectsEngineInitialization()
{
    // Start-up and finalisation must name the same class, or its registration would outlast the
    // finalisation.
    RegisterClass(TEffectsEngine::StaticClass());
}

void STEffectsEngineFinalization()
{
    UnRegisterClass(TEffectsEngine::StaticClass());
}

} // namespace vx
