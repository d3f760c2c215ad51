/*
 * Gives scripts the effects engine, whose calls get, create, delete or control the effects and
 * behaviours of a scene object. Every method goes through one template adapter that checks the
 * object and then calls the engine member given as its template argument. The registrar pairs each
 * adapter instance with its Pascal text, and start-up hands the registrar to the binding registry.
 */
#include "script/bindings/STEffectsEngine_imp.h"

#include "engine/effects/Behaviour_Scalling.h"
#include "engine/effects/GLBehaviours.h"
#include "engine/effects/GLFireFX.h"
#include "engine/effects/GLMovement.h"
#include "engine/effects/GLSound.h"
#include "engine/effects/GLThorFX.h"
#include "kernel/STEffectsEngine.h"
#include "physics/XPhysicsEngine.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

using E = TEffectsEngine;

// The engine's members take an object and reach into its collections at once: a nil from a script is refused first.
template <auto M> auto OnObject(TKrellSelf<E> self, TGLBaseSceneObject* obj)
{
    return (self.Self->*M)(&Referenced(obj));
}

} // namespace

// Seven families each get a Get, a GetOrCreate and a Delete; movement adds two calls and sound
// adds six. The adapter hides the C++ result type from view here, so each text has to name the
// class that its member returns.
void RegisterSTEffectsEngine(TBindingUnit& u)
{
    auto& c = u.Class<E>();
    // Construction takes an owner and no scene object, so it needs no adapter.
    c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&OnObject<&E::Obj_FireFX_Effect_Get>>(
        "Function Obj_FireFX_Effect_Get(obj : TGLBaseSceneObject) : TGLBFireFX;");
    // Get and GetOrCreate share one signature, so a mix-up between the two pointers would still
    // compile; check the member against the name in its text.
    c.Method<&OnObject<&E::Obj_FireFX_Effect_GetOrCreate>>(
        "Function Obj_FireFX_Effect_GetOrCreate(obj : TGLBaseSceneObject) : TGLBFireFX;");
    c.Method<&OnObject<&E::Obj_InertiaBehaviour_Get>>(
        "Function Obj_InertiaBehaviour_Get(obj : TGLBaseSceneObject) : TGLBInertia;");
    c.Method<&OnObject<&E::Obj_InertiaBehaviour_GetOrCreate>>(
        "Function Obj_InertiaBehaviour_GetOrCreate(obj : TGLBaseSceneObject) : TGLBInertia;");
    c.Method<&OnObject<&E::Obj_Movement_Behaviour_Get>>(
        "Function Obj_Movement_Behaviour_Get(obj : TGLBaseSceneObject) : TGLMovement;");
    c.Method<&OnObject<&E::Obj_Movement_Behaviour_GetOrCreate>>(
        "Function Obj_Movement_Behaviour_GetOrCreate(obj : TGLBaseSceneObject) : TGLMovement;");
    c.Method<&OnObject<&E::Obj_PhysicsBehaviour_Get>>(
        "Function Obj_PhysicsBehaviour_Get(obj : TGLBaseSceneObject) : TxPhysicsBehaviour;");
    c.Method<&OnObject<&E::Obj_PhysicsBehaviour_GetOrCreate>>(
        "Function Obj_PhysicsBehaviour_GetOrCreate(obj : TGLBaseSceneObject) : TxPhysicsBehaviour;");
    c.Method<&OnObject<&E::Obj_ScallingBehaviour_Get>>(
        "Function Obj_ScallingBehaviour_Get(obj : TGLBaseSceneObject) :TGLScallingBehaviour;");
    c.Method<&OnObject<&E::Obj_ScallingBehaviour_GetOrCreate>>(
        "Function Obj_ScallingBehaviour_GetOrCreate(obj : TGLBaseSceneObject) :TGLScallingBehaviour;");
    c.Method<&OnObject<&E::Obj_SoundBehaviour_Get>>(
        "function Obj_SoundBehaviour_Get(obj : TGLBaseSceneObject) : TGLBSoundEmitter;");
    c.Method<&OnObject<&E::Obj_SoundBehaviour_GetOrCreate>>(
        "function Obj_SoundBehaviour_GetOrCreate(obj : TGLBaseSceneObject) : TGLBSoundEmitter;");
    c.Method<&OnObject<&E::Obj_ThorFX_Effect_Get>>(
        "Function Obj_ThorFX_Effect_Get(obj : TGLBaseSceneObject) : TGLBThorFX;");
    c.Method<&OnObject<&E::Obj_ThorFX_Effect_GetOrCreate>>(
        "Function Obj_ThorFX_Effect_GetOrCreate(obj : TGLBaseSceneObject) : TGLBThorFX;");
    // From here on the members return nothing, and the same adapter serves them without a second
    // version.
    c.Method<&OnObject<&E::Obj_FireFX_Effect_Delete>>("Procedure Obj_FireFX_Effect_Delete(obj : TGLBaseSceneObject);");
    c.Method<&OnObject<&E::Obj_InertiaBehaviour_Delete>>(
        "procedure Obj_InertiaBehaviour_Delete(obj : TGLBaseSceneObject);");
    c.Method<&OnObject<&E::Obj_Movement_Behaviour_Delete>>(
        "Procedure Obj_Movement_Behaviour_Delete(obj : TGLBaseSceneObject);");
    // Start and Stop take only the object, so any settings for the movement have to be made on the
    // object that the Get calls return.
    c.Method<&OnObject<&E::Obj_Movement_Behaviour_Start>>(
        "Procedure Obj_Movement_Behaviour_Start(obj : TGLBaseSceneObject);");
    c.Method<&OnObject<&E::Obj_Movement_Behaviour_Stop>>(
        "Procedure Obj_Movement_Behaviour_Stop(obj : TGLBaseSceneObject);");
    c.Method<&OnObject<&E::Obj_PhysicsBehaviour_Delete>>(
        "procedure Obj_PhysicsBehaviour_Delete(obj : TGLBaseSceneObject);");
    c.Method<&OnObject<&E::Obj_ScallingBehaviour_Delete>>(
        "procedure Obj_ScallingBehaviour_Delete(obj : TGLBaseSceneObject);");
    c.Method<&OnObject<&E::Obj_SoundBehaviour_Delete>>(
        "procedure Obj_SoundBehaviour_Delete(obj : TGLBaseSceneObject);");
    // Mute and UnMute, like Pause and UnPause, are separate calls with no flag to pass, which
    // keeps them within the adapter's single parameter.
    c.Method<&OnObject<&E::Obj_SoundBehaviour_Mute>>("Procedure Obj_SoundBehaviour_Mute(obj : TGLBaseSceneObject);");
    c.Method<&OnObject<&E::Obj_SoundBehaviour_Pause>>("Procedure Obj_SoundBehaviour_Pause(obj : TGLBaseSceneObject);");
    c.Method<&OnObject<&E::Obj_SoundBehaviour_Play>>("Procedure Obj_SoundBehaviour_Play(obj : TGLBaseSceneObject);");
    c.Method<&OnObject<&E::Obj_SoundBehaviour_Stop>>("Procedure Obj_SoundBehaviour_Stop(obj : TGLBaseSceneObject);");
    c.Method<&OnObject<&E::Obj_SoundBehaviour_UnMute>>(
        "Procedure Obj_SoundBehaviour_UnMute(obj : TGLBaseSceneObject);");
    c.Method<&OnObject<&E::Obj_SoundBehaviour_UnPause>>(
        "Procedure Obj_SoundBehaviour_UnPause(obj : TGLBaseSceneObject);");
    c.Method<&OnObject<&E::Obj_ThorFX_Effect_Delete>>("Procedure Obj_ThorFX_Effect_Delete(obj : TGLBaseSceneObject);");
}

void STEffectsEngine_impInitialization()
{
    RunBindingUnit("STEffectsEngine_imp", RegisterSTEffectsEngine);
}

void STEffectsEngine_impFinalization()
{
    FinishBindingUnit("STEffectsEngine_imp");
}

} // namespace vx
