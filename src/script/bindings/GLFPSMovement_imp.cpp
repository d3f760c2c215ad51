/*
 * Offers the first-person movement behaviour, its manager and its collision maps to scripts by
 * pairing each declaration text with the engine member or local wrapper that answers it. The
 * registration function is handed to RunBindingUnit as a callback and fills the unit it receives.
 * Wrappers stand where an argument must be checked or converted before the engine sees it: free
 * forms go through FreeFormOf, behaviours and scene objects through Referenced. Other members are
 * bound directly by pointer.
 */
#include "script/bindings/GLFPSMovement_imp.h"

#include "engine/effects/GLFPSMovement.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

// Free forms reach the bindings as plain objects (no started unit registers their class): anything else is
// refused before the engine reads it as a mesh.
TGLFreeForm* FreeFormOf(TObject* object)
{
    // Null is passed on as null rather than refused, so EInvalidCast below is kept for an object
    // that exists but is of another class.
    if (object == nullptr)
        return nullptr;
    auto* freeForm = dynamic_cast<TGLFreeForm*>(object);
    if (freeForm == nullptr)
        throw EInvalidCast();
    return freeForm;
}

// The item classes' constructors: the class itself, appended to the collection when one is given.
template <class T> T* CreateItemOf(TKrellCreation creation, TXCollection* aOwner)
{
    // When the constructor is reached through an inherited call the object already exists, so it
    // is returned as it is. This test has to come first: the lines below would build a second
    // item.
    if (T* self = InheritedCreateSelf<T>(creation))
        return self;
    RefuseOtherClass<T>(creation);
    return TXCollectionItem::Create<T>(aOwner);
}

// The creation argument is left unnamed because the answer does not depend on the class or
// instance the script calls with.
std::string MapFriendlyName(TKrellCreation)
{
    return TGLMapCollectionItem::FriendlyName();
}

std::string MovementFriendlyName(TKrellCreation)
{
    return TGLBFPSMovement::FriendlyName();
}

// No default is given here for collisionGroup: the "= 0" stands only in the declaration text, so a
// script's addMap(m) counts as addMap(m, 0).
TGLMapCollectionItem* AddMapOf(TKrellSelf<TGLMapCollection> self, TObject* map, int32_t collisionGroup)
{
    return self->addMap(FreeFormOf(map), collisionGroup);
}

TGLMapCollectionItem* FindMapOf(TKrellSelf<TGLMapCollection> self, TObject* mapFreeForm)
{
    return self->findMap(FreeFormOf(mapFreeForm));
}

// Scripts see a class function, yet the wrapper takes an instance and asks it for ItemsClass, then
// returns the script-side class held in that descriptor.
TClass MapItemsClassOf(TKrellSelf<TGLMapCollection> self)
{
    return self->ItemsClass()->Class;
}

// Velocity and newPosition are references because the script declares them as var: what the engine
// writes there reaches the script's own variables. The start point is a plain value, so a change
// to it would stay here.
bool SweepMapOf(TKrellSelf<TGLFPSMovementManager> self, TObject* freeform, TGLBFPSMovement* behaviour,
                TVector sphereStart, TVector& velocity, TVector& newPosition, float sphereRadius)
{
    // The cast comes before the engine call, so an object that is no free form stops the sweep
    // before either vector can be touched.
    TGLFreeForm* map = FreeFormOf(freeform);
    return self->SphereSweepAndSlide(&Referenced(map), &Referenced(behaviour), sphereStart, velocity, newPosition,
                                     sphereRadius);
}

// This form names no map and returns nothing; the script learns the outcome from the two var
// vectors alone.
void SweepMapsOf(TKrellSelf<TGLFPSMovementManager> self, TGLBFPSMovement* behaviour, TVector sphereStart,
                 TVector& velocity, TVector& newPosition, float sphereRadius)
{
    self->SphereSweepAndSlide(&Referenced(behaviour), sphereStart, velocity, newPosition, sphereRadius);
}

// The engine overloads GetFPSMovement by parameter type, but a template argument must name one
// function. Each overload therefore gets a wrapper with its own name, and the wrapper's parameter
// type selects the engine function.
TGLBFPSMovement* GetFPSMovementInBehaviours(TGLBehaviours* behaviours)
{
    return GetFPSMovement(&Referenced(behaviours));
}

TGLBFPSMovement* GetFPSMovementOfObject(TGLBaseSceneObject* obj)
{
    return GetFPSMovement(&Referenced(obj));
}

TGLBFPSMovement* GetOrCreateFPSMovementInBehaviours(TGLBehaviours* behaviours)
{
    return GetOrCreateFPSMovement(&Referenced(behaviours));
}

TGLBFPSMovement* GetOrCreateFPSMovementOfObject(TGLBaseSceneObject* obj)
{
    return GetOrCreateFPSMovement(&Referenced(obj));
}

} // namespace

void RegisterGLFPSMovement(TBindingUnit& u)
{
    // Each field line joins the script's name and type text to a member pointer, so the text has
    // to agree with the member's real type.
    u.Record<TContactPoint>("TContactPoint")
        .Field("intPoint", "TVector", &TContactPoint::intPoint)
        .Field("intNormal", "TVector", &TContactPoint::intNormal);
    u.Class<TCollisionState>();
    u.Class<TCollisionStates>();
    {
        auto& c = u.Class<TGLMapCollectionItem>();
        c.Method<&CreateItemOf<TGLMapCollectionItem>>("constructor Create(aOwner : TXCollection); override;");
        c.Method<&MapFriendlyName>("class function FriendlyName : String; override;");
    }
    {
        auto& c = u.Class<TGLMapCollection>();
        c.Method<&AddMapOf>("function addMap(map: TGLFreeForm; collisionGroup: integer = 0): TGLMapCollectionItem;");
        c.Method<&FindMapOf>("function findMap(mapFreeForm : TGLFreeForm) : TGLMapCollectionItem;");
        c.Method<&MapItemsClassOf>("class function ItemsClass : TXCollectionItemClass; override;");
    }
    {
        auto& c = u.Class<TGLFPSMovementManager>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        // Both sweeps carry one script name and are told apart by their parameters, so each text
        // needs its overload mark. The first takes a free form and returns a boolean, the second
        // does neither.
        c.Method<&SweepMapOf>("function SphereSweepAndSlide(freeform:TGLFreeform; behaviour: TGLBFPSMovement; "
                              "SphereStart:TVector; var Velocity, newPosition:TVector; sphereRadius: single): "
                              "boolean; overload;");
        c.Method<&SweepMapsOf>("procedure SphereSweepAndSlide(behaviour: TGLBFPSMovement; SphereStart:TVector; var "
                               "Velocity, newPosition:TVector; sphereRadius: single); overload;");
    }
    {
        using C = TGLBFPSMovement;
        auto& c = u.Class<C>();
        c.Method<&CreateItemOf<C>>("constructor Create(aOwner : TXCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&MovementFriendlyName>("class function FriendlyName: string; override;");
        // From here on the engine's own methods are bound without a wrapper, as their arguments
        // need no conversion in this unit.
        c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
        c.Method<&C::MoveForward>("procedure MoveForward(Distance : Single);");
        c.Method<&C::StrafeHorizontal>("procedure StrafeHorizontal(Distance : Single);");
        c.Method<&C::StrafeVertical>("procedure StrafeVertical(Distance : Single);");
        c.Method<&C::Straighten>("procedure Straighten;");
        c.Method<&C::TurnHorizontal>("procedure TurnHorizontal(Angle : Single);");
        c.Method<&C::TurnVertical>("procedure TurnVertical(Angle : Single);");
    }

    u.Routine<&GetFPSMovementInBehaviours>(
        "function GetFPSMovement(behaviours: TGLBehaviours): TGLBFPSMovement; overload;");
    u.Routine<&GetFPSMovementOfObject>("function GetFPSMovement(obj: TGLBaseSceneObject): TGLBFPSMovement; overload;");
    u.Routine<&GetOrCreateFPSMovementInBehaviours>(
        "function GetOrCreateFPSMovement(behaviours: TGLBehaviours): TGLBFPSMovement; overload;");
    u.Routine<&GetOrCreateFPSMovementOfObject>(
        "function GetOrCreateFPSMovement(obj: TGLBaseSceneObject): TGLBFPSMovement; overload;");
}

void GLFPSMovement_impInitialization()
{
    // The finalisation passes the same unit name, so a change to the text here has to be made
    // there too.
    RunBindingUnit("GLFPSMovement_imp", RegisterGLFPSMovement);
}

void GLFPSMovement_impFinalization()
{
    FinishBindingUnit("GLFPSMovement_imp");
}

} // namespace vx
