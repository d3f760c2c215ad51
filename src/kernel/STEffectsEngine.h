// The world's one-stop entry for the behaviours and effects of scene objects: scripts and time events attach,
// find, drive and remove them through it. It keeps no state of its own; every world has one.
//
// Every look-up takes the first item of the object's collection that is of the class or inherits from it;
// behaviours live in the object's Behaviours, the fire and lightning effects in its Effects. The callers hand over
// an object, never nil. Nothing here raises on its own: a missing item makes a Get answer nil and a driving or
// deleting operation do nothing.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/scene/GLStage.h"

#include <type_traits>

namespace vx {

class TGLBFireFX;
class TGLBInertia;
class TGLBSoundEmitter;
class TGLBThorFX;
class TGLMovement;
class TGLScallingBehaviour;
class TXPhysicsBehaviour;

class TEffectsEngine : public TGLCadenceAbleComponent {
    VX_CLASS(TEffectsEngine, TGLCadenceAbleComponent)
public:
    explicit TEffectsEngine(TComponent* AOwner) : TGLCadenceAbleComponent(AOwner) {}

    TGLScallingBehaviour* Obj_ScallingBehaviour_GetOrCreate(TGLBaseSceneObject* obj);
    TGLScallingBehaviour* Obj_ScallingBehaviour_Get(TGLBaseSceneObject* obj);
    void Obj_ScallingBehaviour_Delete(TGLBaseSceneObject* obj);

    TGLBInertia* Obj_InertiaBehaviour_GetOrCreate(TGLBaseSceneObject* obj);
    TGLBInertia* Obj_InertiaBehaviour_Get(TGLBaseSceneObject* obj);
    void Obj_InertiaBehaviour_Delete(TGLBaseSceneObject* obj);

    TGLMovement* Obj_Movement_Behaviour_GetOrCreate(TGLBaseSceneObject* obj);
    TGLMovement* Obj_Movement_Behaviour_Get(TGLBaseSceneObject* obj);
    void Obj_Movement_Behaviour_Delete(TGLBaseSceneObject* obj);
    // With paths and no active one, the first becomes active; then the active path starts travelling.
    void Obj_Movement_Behaviour_Start(TGLBaseSceneObject* obj);
    void Obj_Movement_Behaviour_Stop(TGLBaseSceneObject* obj);

    TGLBSoundEmitter* Obj_SoundBehaviour_GetOrCreate(TGLBaseSceneObject* obj);
    TGLBSoundEmitter* Obj_SoundBehaviour_Get(TGLBaseSceneObject* obj);
    void Obj_SoundBehaviour_Delete(TGLBaseSceneObject* obj);
    void Obj_SoundBehaviour_Play(TGLBaseSceneObject* obj);
    void Obj_SoundBehaviour_Stop(TGLBaseSceneObject* obj);
    // These four act on the source that plays at this moment; an emitter that does not play keeps nothing of them.
    void Obj_SoundBehaviour_Mute(TGLBaseSceneObject* obj);
    void Obj_SoundBehaviour_UnMute(TGLBaseSceneObject* obj);
    void Obj_SoundBehaviour_Pause(TGLBaseSceneObject* obj);
    void Obj_SoundBehaviour_UnPause(TGLBaseSceneObject* obj);

    TXPhysicsBehaviour* Obj_PhysicsBehaviour_GetOrCreate(TGLBaseSceneObject* obj);
    TXPhysicsBehaviour* Obj_PhysicsBehaviour_Get(TGLBaseSceneObject* obj);
    void Obj_PhysicsBehaviour_Delete(TGLBaseSceneObject* obj);

    TGLBFireFX* Obj_FireFX_Effect_GetOrCreate(TGLBaseSceneObject* obj);
    TGLBFireFX* Obj_FireFX_Effect_Get(TGLBaseSceneObject* obj);
    void Obj_FireFX_Effect_Delete(TGLBaseSceneObject* obj);

    TGLBThorFX* Obj_ThorFX_Effect_GetOrCreate(TGLBaseSceneObject* obj);
    TGLBThorFX* Obj_ThorFX_Effect_Get(TGLBaseSceneObject* obj);
    void Obj_ThorFX_Effect_Delete(TGLBaseSceneObject* obj);

    // The collection of obj that holds items of class T: its Effects for effects, else its Behaviours.
    template <class T> static TXCollection* CollectionFor(TGLBaseSceneObject* obj)
    {
        if constexpr (std::is_base_of_v<TGLObjectEffect, T>)
            return obj->Effects();
        else
            return obj->Behaviours();
    }

    // The first item of class T (or a descendant) in its collection of obj; nil when there is none.
    template <class T> static T* FindItem(TGLBaseSceneObject* obj)
    {
        TXCollection* collection = CollectionFor<T>(obj);
        const int index = collection->IndexOfClass(XCollectionItemClassOf<T>());
        return index >= 0 ? static_cast<T*>(collection->Items(index)) : nullptr;
    }

    // The item FindItem finds, or the one create makes for obj when there is none.
    template <class T, class TCreate> static T* GetOrCreateItem(TGLBaseSceneObject* obj, TCreate create)
    {
        if (T* found = FindItem<T>(obj))
            return found;
        return create(obj);
    }

    // Frees the item FindItem finds (which takes it out of its collection); nothing without one.
    template <class T> static void DeleteItem(TGLBaseSceneObject* obj) { delete FindItem<T>(obj); }

    // A new item of class T appended to its collection of obj.
    template <class T> static T* NewItem(TGLBaseSceneObject* obj)
    {
        return static_cast<T*>(XCollectionItemClassOf<T>()->Create(CollectionFor<T>(obj)));
    }
};

} // namespace vx
