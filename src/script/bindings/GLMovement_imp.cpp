/*
 * Exposes path nodes, the paths that hold them, the movement behaviour that holds the paths, and
 * the free functions that find, create, start and stop movements. Registration goes from the
 * inside out: node, node collection, path, path collection, movement, then the routines. An engine
 * method whose signature fits its declaration is bound directly by member pointer. Where the two
 * sides differ, as with a possibly nil node, a left-out index or a creation by class reference, a
 * small function ahead of the registration adapts the call.
 */
#include "script/bindings/GLMovement_imp.h"

#include "engine/effects/GLMovement.h"
#include "script/bindings/BindingRegistry.h"

#include <string>

namespace vx {

namespace {

using N = TGLPathNode;
using P = TGLMovementPath;
using M = TGLMovement;

// Creates the movement through the registry of collection item classes instead of with new, so
// that a class reference naming a descendant yields that descendant. The owner is passed to the
// registered factory, which receives it on creation.
TGLMovement* CreateMovementOf(TKrellCreation creation, TXCollection* aOwner)
{
    // A non-null result means that an object already exists for this creation, so it is returned
    // as it is. Going on would make a second movement for the same constructor call.
    if (TGLMovement* self = InheritedCreateSelf<TGLMovement>(creation))
        return self;
    // Without a class reference the plain TGLMovement is made.
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : TGLMovement::StaticClass();
    const TXCollectionItemClass itemClass = FindXCollectionItemClass(wanted->Name());
    // The lookup goes by name, so the entry found must also refer to the very same class: another
    // class registered under an equal name is refused. An entry without a NewInstance function
    // cannot build anything and is refused too, before Create is called.
    if (itemClass == nullptr || itemClass->Class != wanted || itemClass->NewInstance == nullptr)
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    // Create returns a general collection item, so the cast confirms that it is a movement before
    // the script receives it as one. A null result from the cast ends in EInvalidCast.
    auto* made = dynamic_cast<TGLMovement*>(itemClass->Create(aOwner));
    if (made == nullptr)
        throw EInvalidCast();
    return made;
}

// The engine compares and measures the nodes it is given without looking for nil.
bool EqualNodeOf(TKrellSelf<N> self, TGLPathNode* aNode)
{
    return self->EqualNode(&Referenced(aNode));
}

// Both nodes go through Referenced before the engine measures between them, and the address taken
// again gives the engine the pointers it expects.
double NodeDistanceOf(TKrellSelf<P> self, TGLPathNode* Node1, TGLPathNode* Node2)
{
    return self->NodeDistance(&Referenced(Node1), &Referenced(Node2));
}

// The movement has no path from an object of its own: the declaration's path starts with a node taken from the
// object (none for nil).
TGLMovementPath* AddPathOfObject(TKrellSelf<M> self, TGLBaseSceneObject* aObject)
{
    // The path is added to the movement first and filled afterwards, so the path returned already
    // belongs to the movement when its first node arrives. The node that AddNodeFromObject returns
    // is dropped, because the declaration promises the path.
    TGLMovementPath* path = self->AddPath();
    path->AddNodeFromObject(aObject);
    return path;
}

// The movement has no path-less DeletePath of its own: the declaration deletes the active path.
TGLMovementPath* DeleteActivePathOf(TKrellSelf<M> self)
{
    // The index is read at the moment of the call, so the path deleted is the one active then.
    // With an active index of 2 this is the same as DeletePath(2), and whatever that overload does
    // with an index that names no path applies here as well.
    return self->DeletePath(self->ActivePathIndex());
}

// The engine has GetMovement for two argument types. This function and the next one give each
// overload a name of its own, which the registration can then take as a template argument without
// a cast.
TGLMovement* MovementOfBehaviours(TGLBehaviours* behaviours)
{
    return GetMovement(behaviours);
}

TGLMovement* MovementOfObject(TGLBaseSceneObject* obj)
{
    return GetMovement(obj);
}

// Unlike the plain lookup, which passes its pointer on unchanged, this one may have to add a
// movement to the list, so the argument goes through Referenced first.
TGLMovement* OrCreateMovementOfBehaviours(TGLBehaviours* behaviours)
{
    return GetOrCreateMovement(&Referenced(behaviours));
}

// Follows the same rule as the variant for behaviours: there must be an object for a new movement
// to be attached to.
TGLMovement* OrCreateMovementOfObject(TGLBaseSceneObject* obj)
{
    return GetOrCreateMovement(&Referenced(obj));
}

} // namespace

// Each text is the declaration a script is compiled against, and the template argument beside it
// is the code that answers it. The two must agree in parameter order and types, so a change to one
// needs the matching change to the other.
void RegisterGLMovement(TBindingUnit& u)
{
    // PGLFloat and the event types are registered ahead of the classes whose declarations use
    // them.
    u.PointerType("PGLFloat");
    u.RttiType<TGLMovementRotationMode>();
    u.RttiType<TPathTravelStartEvent>();
    u.RttiType<TPathTravelStopEvent>();

    {
        auto& c = u.Class<N>();
        c.Constructor<TCollection*>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&EqualNodeOf>("function EqualNode(const aNode : TGLPathNode) : Boolean;");
        // These three engine methods return the address of a node's own data, so their results go
        // through AddressResult to match the PGLFloat of the declaration. Such a pointer has a
        // meaning only while the node exists.
        c.Method<AddressResult<&N::PositionAsAddress, 4>>("function PositionAsAddress : PGLFloat;");
        c.Method<AddressResult<&N::RotationAsAddress, 4>>("function RotationAsAddress : PGLFloat;");
        c.Method<AddressResult<&N::ScaleAsAddress, 4>>("function ScaleAsAddress : PGLFloat;");
        c.Method<&N::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&N::InitializeByObject>("procedure InitializeByObject(Obj : TGLBaseSceneObject);");
        c.Property<&N::RotationAsVector, &N::SetRotationAsVector>("RotationAsVector", "TVector");
        c.Property<&N::PositionAsVector, &N::SetPositionAsVector>("PositionAsVector", "TVector");
        c.Property<&N::ScaleAsVector, &N::SetScaleAsVector>("ScaleAsVector", "TVector");
        c.Property<&N::UpAsVector, &N::SetUpAsVector>("UpAsVector", "TVector");
        c.Property<&N::DirectionAsVector, &N::SetDirectionAsVector>("DirectionAsVector", "TVector");
    }
    {
        using C = TGLPathNodes;
        auto& c = u.Class<C>();
        c.Constructor<TGLMovementPath*>("constructor Create(aOwner : TGLMovementPath);");
        c.Method<&C::Add>("function Add : TGLPathNode;");
        c.Method<&C::FindItemID>("function FindItemID(ID : Integer) : TGLPathNode;");
        c.Method<&C::GetOwnerMovementPath>("function GetOwnerMovementPath : TGLMovementPath;");
        c.Method<&C::NotifyChange>("procedure NotifyChange; virtual;");
        // The three arguments are the reader, the writer and the count. The count goes with the
        // reader, so it must describe the same collection.
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>(
            "Property Items[const index: integer]:TGLPathNode; Default;");
    }
    {
        auto& c = u.Class<P>();
        c.Constructor<TCollection*>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        // AddNode is overloaded, and its bare address does not tell the compiler which version is
        // meant. The cast picks one by its exact signature, here the one without parameters; the
        // other overloaded methods below are chosen in the same way.
        c.Method<static_cast<TGLPathNode* (P::*)()>(&P::AddNode)>("function AddNode: TGLPathNode; overload;");
        c.Method<static_cast<TGLPathNode* (P::*)(const TGLPathNode*)>(&P::AddNode)>(
            "function AddNode(const Node: TGLPathNode): TGLPathNode; overload;");
        c.Method<&P::AddNodeFromObject>("function AddNodeFromObject(Obj : TGLBaseSceneObject) : TGLPathNode;");
        c.Method<static_cast<TGLPathNode* (P::*)(int)>(&P::DeleteNode)>(
            "function DeleteNode(const Index: integer): TGLPathNode; overload;");
        c.Method<static_cast<TGLPathNode* (P::*)(const TGLPathNode*)>(&P::DeleteNode)>(
            "function DeleteNode(const Node: TGLPathNode): TGLPathNode; overload;");
        c.Method<&P::GetMovement>("function GetMovement : TGLMovement;");
        c.Method<static_cast<TGLPathNode* (P::*)(int)>(&P::InsertNode)>(
            "function InsertNode(const Index: integer): TGLPathNode; overload;");
        // The engine parameters keep the order of the declaration, the node first and the index
        // second. The overload above takes the index alone.
        c.Method<static_cast<TGLPathNode* (P::*)(const TGLPathNode*, int)>(&P::InsertNode)>(
            "function InsertNode(const Node: TGLPathNode; const Index: integer): TGLPathNode; overload;");
        c.Method<&P::InsertNodeFromObject>(
            "function InsertNodeFromObject(Obj : TGLBaseSceneObject; Index : Integer) : TGLPathNode;");
        c.Method<&P::NextNode>("function NextNode : Integer;");
        c.Method<&NodeDistanceOf>("function NodeDistance(const Node1, Node2 : TGLPathNode) : Double;");
        c.Method<&P::PrevNode>("function PrevNode : Integer;");
        c.Method<&P::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&P::CalculateState>("procedure CalculateState(CurrentTime : Double);");
        c.Method<&P::ClearNodes>("procedure ClearNodes;");
        // The two versions differ only in the start time: this one takes it from the script, the
        // next one has no such parameter.
        c.Method<static_cast<void (P::*)(bool, double)>(&P::TravelPath)>(
            "procedure TravelPath(const Start: boolean; const aStartTime: double); overload;");
        c.Method<static_cast<void (P::*)(bool)>(&P::TravelPath)>(
            "procedure TravelPath(const Start: boolean); overload;");
        c.Method<&P::UpdatePathLine>("procedure UpdatePathLine;");
        c.Property<&P::CurrentNodeIndex, &P::SetCurrentNodeIndex>("CurrentNodeIndex", "integer");
        c.Event<&P::OnTravelStart>("OnTravelStart", "TNotifyEvent");
        c.Event<&P::OnTravelStop>("OnTravelStop", "TNotifyEvent");
        // A nullptr in the writer's place leaves the property readable but not assignable.
        // CurrentNodeIndex above has a writer, so a script can change the index but not assign the
        // current node itself.
        c.Property<&P::NodeCount, nullptr>("NodeCount", "integer");
        c.Property<&P::CurrentNode, nullptr>("CurrentNode", "TGLPathNode");
        c.Property<&P::InTravel, nullptr>("InTravel", "boolean");
    }
    {
        using C = TGLMovementPaths;
        auto& c = u.Class<C>();
        c.Constructor<TGLMovement*>("constructor Create(aOwner : TGLMovement);");
        c.Method<&C::Add>("function Add : TGLMovementPath;");
        c.Method<&C::FindItemID>("function FindItemID(ID : Integer) : TGLMovementPath;");
        c.Method<&C::NotifyChange>("procedure NotifyChange; virtual;");
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>(
            "Property Items[const index: integer]:TGLMovementPath; Default;");
    }
    {
        auto& c = u.Class<M>();
        // Bound as a method because creation runs through CreateMovementOf and the class registry,
        // where the other classes here use Constructor with the owner's type.
        c.Method<&CreateMovementOf>("constructor Create(aOwner : TXCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<static_cast<TGLMovementPath* (M::*)(TGLMovementPath*)>(&M::AddPath)>(
            "function AddPath(Path: TGLMovementPath): TGLMovementPath; overload;");
        // Of the three AddPath declarations this one alone has no engine method behind it, so it
        // leads to the function that builds the path from an object.
        c.Method<&AddPathOfObject>("function AddPath(aObject: TGLBaseSceneObject): TGLMovementPath; overload;");
        c.Method<static_cast<TGLMovementPath* (M::*)()>(&M::AddPath)>("function AddPath: TGLMovementPath; overload;");
        c.Method<static_cast<TGLMovementPath* (M::*)(int)>(&M::DeletePath)>(
            "function DeletePath(Index: integer): TGLMovementPath; overload;");
        // The form without parameters is answered by DeleteActivePathOf; the forms with an index
        // or a path go straight to the engine.
        c.Method<&DeleteActivePathOf>("function DeletePath: TGLMovementPath; overload;");
        c.Method<static_cast<TGLMovementPath* (M::*)(TGLMovementPath*)>(&M::DeletePath)>(
            "function DeletePath(Path: TGLMovementPath): TGLMovementPath; overload;");
        c.Method<&M::FirstPath>("function FirstPath : Integer;");
        c.Method<&M::FriendlyDescription>("class function FriendlyDescription : String; override;");
        c.Method<&M::FriendlyName>("class function FriendlyName : String; override;");
        c.Method<&M::LastPath>("function LastPath : Integer;");
        c.Method<&M::NextPath>("function NextPath : Integer;");
        c.Method<&M::PrevPath>("function PrevPath : Integer;");
        c.Method<&M::UniqueItem>("class function UniqueItem : Boolean; override;");
        c.Method<&M::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&M::ClearPaths>("procedure ClearPaths;");
        c.Method<&M::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
        c.Method<&M::StartPathTravel>("procedure StartPathTravel;");
        c.Method<&M::StopPathTravel>("procedure StopPathTravel;");
        c.Event<&M::OnAllPathTravelledOver>("OnAllPathTravelledOver", "TNotifyEvent");
        c.Event<&M::OnPathTravelStart>("OnPathTravelStart", "TPathTravelStartEvent");
        c.Event<&M::OnPathTravelStop>("OnPathTravelStop", "TPathTravelStopEvent");
        c.Property<&M::PathCount, nullptr>("PathCount", "integer");
    }

    // The free functions are not members of a class, so they are registered on the unit itself.
    u.Routine<&MovementOfBehaviours>("function GetMovement(const behaviours: TGLBehaviours): TGLMovement; overload;");
    u.Routine<&MovementOfObject>("function GetMovement(const obj: TGLBaseSceneObject): TGLMovement; overload;");
    u.Routine<&OrCreateMovementOfBehaviours>(
        "function GetOrCreateMovement(const behaviours: TGLBehaviours): TGLMovement; overload;");
    u.Routine<&OrCreateMovementOfObject>(
        "function GetOrCreateMovement(const obj: TGLBaseSceneObject): TGLMovement; overload;");
    u.Routine<&StartAllMovements>(
        "procedure StartAllMovements(Scene : TGLStage; StartCamerasMove, StartObjectsMove : Boolean);");
    u.Routine<&StopAllMovements>(
        "procedure StopAllMovements(Scene : TGLStage; StopCamerasMove, StopObjectsMove : Boolean);");
}

void GLMovement_impInitialization()
{
    RunBindingUnit("GLMovement_imp", RegisterGLMovement);
}

void GLMovement_impFinalization()
{
    FinishBindingUnit("GLMovement_imp");
}

} // namespace vx
