/*
 * Publishes the physics engine component, its scene behaviour and the force, height map and joint
 * items with their lists to scripts. Item constructors share the CreateItemOf template, which goes
 * through the item class registry, so an item class must be registered before a script can create
 * it. Routines that take an object get it through Referenced, which turns a nil away before engine
 * code uses it. RegisterXPhysicsEngine ties the declarations to these helpers or to the C++
 * members, and the start-up section passes it to RunBindingUnit.
 */
#include "script/bindings/XPhysicsEngine_imp.h"

#include "engine/scene/GLCadencer.h"
#include "physics/XBJoints.h"
#include "physics/XBPhysics.h"
#include "physics/XPhysicsEngine.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

// An item (or the script's descendant class) made through its registered item class, appended to aOwner when
// there is one.
template <class T> T* CreateItemOf(TKrellCreation creation, TXCollection* aOwner)
{
    // An object already under construction is returned as it is, so an inherited Create call does
    // not produce a second item.
    if (T* self = InheritedCreateSelf<T>(creation))
        return self;
    // Without a class reference the class bound to the constructor is made:
    // CreateItemOf<TWorldJoint> then looks for TWorldJoint itself, not for a common base.
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : T::StaticClass();
    const TXCollectionItemClass itemClass = FindXCollectionItemClass(wanted->Name());
    // Three things must hold: the name is registered, the entry belongs to exactly the wanted
    // class and not to a namesake, and the entry can create instances. The class is tested before
    // NewInstance is read, and the null test comes before both.
    if (itemClass == nullptr || itemClass->Class != wanted || itemClass->NewInstance == nullptr)
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    // Create returns the general item type, so the result is cast to T. The failed cast is
    // reported as EInvalidCast rather than returned to the script as nil.
    auto* made = dynamic_cast<T*>(itemClass->Create(aOwner));
    if (made == nullptr)
        throw EInvalidCast();
    return made;
}

// The item class each list holds, as scripts name classes.
TClass ForceItemsClass()
{
    // The script declaration returns an item class, and scripts hold those as plain class
    // references, so the static class is returned without a registry lookup. The two functions
    // below work the same way for their lists.
    return TWorldForce::StaticClass();
}

TClass HeightMapItemsClass()
{
    return TWorldHeightMap::StaticClass();
}

TClass JointItemsClass()
{
    return TWorldJoint::StaticClass();
}

void ApplyToBehaviourOf(TKrellSelf<TWorldForce> self, TXPhysicsBehaviour* aPhysicsBehaviour)
{
    // The behaviour is checked for nil first, and the force then receives a valid pointer.
    self->ApplyToBehaviour(&Referenced(aPhysicsBehaviour));
}

// The routines look into the object's behaviours at once: a nil from a script is refused first.
TXPhysicsBehaviour* GetPhysicsBehaviourOf(TGLBaseSceneObject* obj)
{
    return GetPhysicsBehaviour(&Referenced(obj));
}

TXPhysicsBehaviour* GetOrCreatePhysicsBehaviourOf(TGLBaseSceneObject* obj)
{
    return GetOrCreatePhysicsBehaviour(&Referenced(obj));
}

bool IsPhysicsObjectOf(TGLBaseSceneObject* Obj)
{
    // A nil object raises here; it does not count as "not a physics object" and give False.
    return IsPhysicsObject(&Referenced(Obj));
}

} // namespace

void RegisterXPhysicsEngine(TBindingUnit& u)
{
    {
        using C = TXPhysicsEngine;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner:TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Clear>("Procedure Clear;");
        c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
        // Physics has no setter, so scripts can reach the object but not replace it. Cadencer
        // below can be assigned, and the change goes through SetCadencer.
        c.Property<&C::Physics, nullptr>("Physics", "TPhysics");
        c.Property<&C::Cadencer, &C::SetCadencer>("Cadencer", "TGLCadencer");
    }
    {
        using C = TXPhysicsBehaviour;
        auto& c = u.Class<C>();
        c.Method<&CreateItemOf<C>>("constructor Create(AOwner : TXCollection); override;");
        c.Destructor("destructor Destroy; override;");
        // The class functions of these items are bound straight to C++ members. They have no need
        // of the class lookup that the general item class uses in its own bindings.
        c.Method<&C::FriendlyName>("class function FriendlyName : String; override;");
        c.Method<&C::UniqueItem>("class function UniqueItem : Boolean; override;");
        c.Method<&C::Clear>("Procedure Clear;");
        c.Property<&C::Body, nullptr>("Body", "TPhysicsObject");
    }
    {
        using C = TWorldForce;
        // No constructor is bound for this class here, unlike the behaviour, height map and joint
        // items.
        auto& c = u.Class<C>();
        c.Method<&C::FriendlyDescription>("class function FriendlyDescription : String; override;");
        c.Method<&C::FriendlyName>("class function FriendlyName : String; override;");
        c.Method<&C::UniqueItem>("class function UniqueItem : Boolean; override;");
        // Declared virtual so that script descendants can override it; the wrapper covers calls
        // that arrive at the engine's own version.
        c.Method<&ApplyToBehaviourOf>("Procedure ApplyToBehaviour(aPhysicsBehaviour:TXPhysicsBehaviour); virtual;");
    }
    {
        using C = TWorldForceList;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(aOwner : TPersistent); override;");
        c.Method<&ForceItemsClass>("class function ItemsClass : TXCollectionItemClass; override;");
        // This is the list's default property, so a script can write list[i] and receive a
        // TWorldForce instead of the general item type. The null setter means elements cannot be
        // assigned through it.
        c.IndexedProperty<&C::Force, nullptr, &C::Count>("Property Force[index : Integer]:TWorldForce; Default;");
    }
    {
        using C = TWorldHeightMap;
        auto& c = u.Class<C>();
        c.Method<&CreateItemOf<C>>("constructor Create(aOwner : TXCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::FriendlyDescription>("class function FriendlyDescription : String; override;");
        c.Method<&C::FriendlyName>("class function FriendlyName : String; override;");
        c.Method<&C::UniqueItem>("class function UniqueItem : Boolean; override;");
        c.Property<&C::Initialized, nullptr>("Initialized", "Boolean");
        c.Property<&C::HeightMap, nullptr>("HeightMap", "THeightMap");
    }
    {
        using C = TWorldHeightMapList;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(aOwner : TPersistent); override;");
        c.Method<&HeightMapItemsClass>("class function ItemsClass : TXCollectionItemClass; override;");
        c.IndexedProperty<&C::HeightMap, nullptr, &C::Count>(
            "Property HeightMap[index : Integer]:TWorldHeightMap; Default;");
    }
    {
        using C = TWorldJoint;
        auto& c = u.Class<C>();
        c.Method<&CreateItemOf<C>>("constructor Create(aOwner : TXCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::FriendlyDescription>("class function FriendlyDescription : String; override;");
        c.Method<&C::FriendlyName>("class function FriendlyName : String; override;");
        c.Method<&C::UniqueItem>("class function UniqueItem : Boolean; override;");
        c.Property<&C::Initialized, nullptr>("Initialized", "Boolean");
        c.Property<&C::Joint, nullptr>("Joint", "TJoint");
    }
    {
        using C = TWorldJoint2;
        // This class has its own CreateItemOf instance, so a plain Create makes a TWorldJoint2 and
        // not the TWorldJoint bound above.
        auto& c = u.Class<C>();
        c.Method<&CreateItemOf<C>>("constructor Create(aOwner : TXCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::FriendlyDescription>("class function FriendlyDescription : String; override;");
        c.Method<&C::FriendlyName>("class function FriendlyName : String; override;");
    }
    {
        using C = TWorldJointList;
        auto& c = u.Class<C>();
        // The list's item class is TWorldJoint, the type its default property returns.
        c.Method<&JointItemsClass>("class function ItemsClass : TXCollectionItemClass; override;");
        c.Method<&C::Finalize>("procedure Finalize;");
        c.Method<&C::Initialize>("procedure Initialize;");
        c.IndexedProperty<&C::Joint, nullptr, &C::Count>("Property Joint[index:integer]:TWorldJoint; Default;");
    }
    // The registry's list class, first named here: its count. What it holds stays the engine's (the engine reads its
    // items as objects), so scripts neither read nor change its items.
    u.Class<TList>().Property<&TList::Count, nullptr>("Count", "Integer");

    u.Routine<&GetPhysicsBehaviourOf>("function GetPhysicsBehaviour(obj: TGLBaseSceneObject): TXPhysicsBehaviour;");
    u.Routine<&GetOrCreatePhysicsBehaviourOf>(
        "function GetOrCreatePhysicsBehaviour(obj: TGLBaseSceneObject): TXPhysicsBehaviour;");
    // Bound without a wrapper, because it takes a name and there is no object argument to check
    // for nil.
    u.Routine<&GetPhysicsSceneObject>("function GetPhysicsSceneObject(anObjectName : String) : TGLBaseSceneObject;");
    u.Routine<&IsPhysicsObjectOf>("function IsPhysicsObject(Obj : TGLBaseSceneObject):Boolean;");

    // The engine's own list, in place.
    u.Variable("xGXPEObjectRegister", "TLIST", &xGXPEObjectRegister);
}

void XPhysicsEngine_impInitialization()
{
    RunBindingUnit("XPhysicsEngine_imp", RegisterXPhysicsEngine);
}

void XPhysicsEngine_impFinalization()
{
    FinishBindingUnit("XPhysicsEngine_imp");
}

} // namespace vx
