/*
 * Exposes particle masks, their collection and their manager to scripts. Every member is bound
 * directly to the engine's method, with no wrapper or extra check in between. A script adds masks
 * through the collection, shapes them through the mask's own methods, and then has the manager
 * derive particle positions from a mask it gives by name.
 */
#include "script/bindings/GLEParticleMasksManager_imp.h"

#include "engine/effects/GLEParticleMasksManager.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLEParticleMasksManager(TBindingUnit& u)
{
    // Needed by GenerateMaskFromProjection below, whose declaration uses this type for two of its
    // parameters.
    u.RttiType<TGLEProjectedParticleMask>();

    {
        using C = TGLEParticleMask;
        auto& c = u.Class<C>();
        c.Constructor<TCollection*>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        // FromMask and ToMask share one type, so swapping them in the declaration would go
        // unnoticed by the compiler.
        c.Method<&C::GenerateMaskFromProjection>(
            "procedure GenerateMaskFromProjection(FromMask, ToMask : TGLEProjectedParticleMask; Depth : Integer);");
        c.Method<&C::Pitch>("procedure Pitch(Angle : Single);");
        c.Method<&C::Roll>("procedure Roll(Angle : Single);");
        c.Method<&C::Turn>("procedure Turn(Angle : Single);");
        c.Method<&C::UpdateExtents>("procedure UpdateExtents;");
    }
    {
        using C = TGLEParticleMasks;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent);");
        c.Method<&C::Add>("function Add : TGLEParticleMask;");
        // Besides the reader and the setter, the engine's Count is handed over, which gives the
        // binding the number of items that the index refers to.
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>(
            "Property Items[Index: Integer]:TGLEParticleMask; Default;");
    }
    {
        using C = TGLEParticleMasksManager;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        // The position methods take the mask's name as a string; ParticleMaskByName is the one
        // that returns the mask object itself.
        c.Method<&C::CreateParticlePositionFromMask>(
            "function CreateParticlePositionFromMask(const MaskName : String) : TAffineVector;");
        c.Method<&C::ParticleMaskByName>("function ParticleMaskByName(const MaskName : String) : TGLEParticleMask;");
        c.Method<&C::TargetParticlePositionFromMask>("function TargetParticlePositionFromMask(TargetObject : "
                                                     "TGLBaseSceneObject; const MaskName : String) : TAffineVector;");
        // Unlike the two functions that return a vector, this and the next method take the
        // particle and return nothing.
        c.Method<&C::SetParticlePositionFromMask>(
            "procedure SetParticlePositionFromMask(Particle : TGLParticle; const MaskName : String);");
        c.Method<&C::SetParticlePositionFromMaskTarget>(
            "procedure SetParticlePositionFromMaskTarget(Particle : TGLParticle; const MaskName : String; TargetObject "
            ": TGLBaseSceneObject);");
    }
}

void GLEParticleMasksManager_impInitialization()
{
    RunBindingUnit("GLEParticleMasksManager_imp", RegisterGLEParticleMasksManager);
}

void GLEParticleMasksManager_impFinalization()
{
    FinishBindingUnit("GLEParticleMasksManager_imp");
}

} // namespace vx
