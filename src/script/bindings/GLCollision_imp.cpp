/*
 * Opens the collision manager, the collision behaviour and the pairwise shape checks to scripts.
 * RegisterGLCollision ties Pascal declarations to C++ code, partly straight to engine members and
 * partly to the small wrappers above it. The wrappers stand where a script could pass nil or where
 * the engine's function does not have the shape a script call needs. The start-up function hands
 * RegisterGLCollision to the registry under the unit's name, and the finalisation reports the same
 * name.
 */
#include "script/bindings/GLCollision_imp.h"

#include "engine/effects/GLCollision.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

// The checks read both objects' matrices and boxes: a nil from a script is refused before the engine sees it.
template <bool (*F)(TGLBaseSceneObject*, TGLBaseSceneObject*)>
bool CheckedPair(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2)
{
    // Referenced turns a pointer into a reference or refuses it, so F receives two real objects.
    // The order of the arguments is kept, which matters for the mixed checks: in a point against
    // sphere check obj1 stays the point.
    return F(&Referenced(obj1), &Referenced(obj2));
}

TGLBCollision* CreateCollisionOf(TKrellCreation creation, TXCollection* aOwner)
{
    // The order of the three steps matters. If the call runs on an object that already exists,
    // that object is the result and nothing new is made. Creating first would leave the caller's
    // object aside and add a second behaviour to aOwner.
    if (TGLBCollision* self = InheritedCreateSelf<TGLBCollision>(creation))
        return self;
    // The last step builds exactly a TGLBCollision, so a call made through another class has to be
    // turned away before it gets there.
    RefuseOtherClass<TGLBCollision>(creation);
    return TXCollectionItem::Create<TGLBCollision>(aOwner);
}

// The creation argument has no name because it is not used: the text is the same whichever class
// reference the script calls through.
std::string CollisionFriendlyName(TKrellCreation)
{
    return TGLBCollision::FriendlyName();
}

std::string CollisionFriendlyDescription(TKrellCreation)
{
    return TGLBCollision::FriendlyDescription();
}

// The engine has one GetOrCreateCollision for behaviours and one for scene objects. Giving the
// wrappers separate names lets the registration take their addresses without a cast; the pointer
// type passed inside picks the engine's overload.
TGLBCollision* GetOrCreateCollisionInBehaviours(TGLBehaviours* behaviours)
{
    return GetOrCreateCollision(&Referenced(behaviours));
}

TGLBCollision* GetOrCreateCollisionOfObject(TGLBaseSceneObject* obj)
{
    return GetOrCreateCollision(&Referenced(obj));
}

} // namespace

void RegisterGLCollision(TBindingUnit& u)
{
    u.RttiType<TObjectCollisionEvent>();
    u.RttiType<TCollisionBoundingMode>();

    {
        using C = TCollisionManager;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::CheckCollisions>("procedure CheckCollisions;");
    }
    {
        using C = TGLBCollision;
        auto& c = u.Class<C>();
        // Construction goes through the wrapper and not through a Constructor line as the
        // manager's does, because the engine makes this item with the static
        // TXCollectionItem::Create.
        c.Method<&CreateCollisionOf>("constructor Create(aOwner : TXCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&CollisionFriendlyDescription>("class function FriendlyDescription : String; override;");
        c.Method<&CollisionFriendlyName>("class function FriendlyName : String; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    }

    // F is a template argument, so each line below gets its own instantiation of CheckedPair and
    // the check is fixed at compile time. A check added here must take two TGLBaseSceneObject
    // pointers and return bool, or it will not fit the template. The name in the declaration and
    // the function in the template argument are not compared by the compiler and have to be kept
    // in step by hand.
    u.Routine<&CheckedPair<&FastCheckPointVsPoint>>(
        "function FastCheckPointVsPoint(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckPointVsSphere>>(
        "function FastCheckPointVsSphere(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckPointVsEllipsoid>>(
        "function FastCheckPointVsEllipsoid(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckPointVsCube>>(
        "function FastCheckPointVsCube(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckSphereVsPoint>>(
        "function FastCheckSphereVsPoint(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckSphereVsSphere>>(
        "function FastCheckSphereVsSphere(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckSphereVsEllipsoid>>(
        "function FastCheckSphereVsEllipsoid(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckSphereVsCube>>(
        "function FastCheckSphereVsCube(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckEllipsoidVsPoint>>(
        "function FastCheckEllipsoidVsPoint(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckEllipsoidVsSphere>>(
        "function FastCheckEllipsoidVsSphere(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckEllipsoidVsEllipsoid>>(
        "function FastCheckEllipsoidVsEllipsoid(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckEllipsoidVsCube>>(
        "function FastCheckEllipsoidVsCube(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckCubeVsPoint>>(
        "function FastCheckCubeVsPoint(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckCubeVsSphere>>(
        "function FastCheckCubeVsSphere(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckCubeVsEllipsoid>>(
        "function FastCheckCubeVsEllipsoid(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckCubeVsCube>>(
        "function FastCheckCubeVsCube(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckCubeVsFace>>(
        "function FastCheckCubeVsFace(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckFaceVsCube>>(
        "function FastCheckFaceVsCube(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    u.Routine<&CheckedPair<&FastCheckFaceVsFace>>(
        "function FastCheckFaceVsFace(obj1, obj2 : TGLBaseSceneObject) : Boolean;");
    // The declaration says overload, and the parameter type of CheckedPair settles that the
    // version taking two scene objects is meant.
    u.Routine<&CheckedPair<&IntersectCubes>>(
        "function IntersectCubes(obj1, obj2 : TGLBaseSceneObject) : Boolean; overload;");
    // This line and the next share one script name; the overload directive lets the type of the
    // argument choose between them.
    u.Routine<&GetOrCreateCollisionInBehaviours>(
        "function GetOrCreateCollision(behaviours : TGLBehaviours) : TGLBCollision; overload;");
    u.Routine<&GetOrCreateCollisionOfObject>(
        "function GetOrCreateCollision(obj : TGLBaseSceneObject) : TGLBCollision; overload;");
}

void GLCollision_impInitialization()
{
    // The name has to be the one given to FinishBindingUnit below, since it is what the two calls
    // have in common.
    RunBindingUnit("GLCollision_imp", RegisterGLCollision);
}

void GLCollision_impFinalization()
{
    FinishBindingUnit("GLCollision_imp");
}

} // namespace vx
