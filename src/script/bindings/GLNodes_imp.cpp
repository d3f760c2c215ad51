/*
 * Puts the engine's node lists and their nodes within reach of scripts, and checks script
 * arguments before the engine sees them. RegisterGLNodes pairs script declarations with C++
 * functions. Plain calls go straight to the engine member, while those that create objects, take
 * raw pointers or take counts that decide how much is built go through the wrappers in the unnamed
 * namespace. A wrapper that finds a bad argument throws before the engine is called, so the list
 * is left as it was. Registration happens when GLNodes_impInitialization hands RegisterGLNodes to
 * RunBindingUnit.
 */
#include "script/bindings/GLNodes_imp.h"

#include "engine/objects/GLNodes.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"
#include "script/core/KrellArrays.h"

#include <string>

namespace vx {

namespace {

// The engine reads every item of a node list as a node: a node joins only a list of nodes (or none), and a list
// is made only for items that are nodes.
TGLNode* CreateNodeOf(TKrellCreation creation, TCollection* aCollection)
{
    // When the call already has its object, that object is the result: no second node is made and
    // the class checks below are skipped.
    if (TGLNode* self = InheritedCreateSelf<TGLNode>(creation))
        return self;
    // Without a class reference the plain node class is meant. The ancestry test that follows is
    // also what makes the static_cast at the end valid.
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : TGLNode::StaticClass();
    if (!wanted->InheritsFrom(TGLNode::StaticClass()) || wanted->Shape() != TClassShape::CollectionItem)
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    // The item class of the list must be the wanted class or one of its ancestors. A list made for
    // a descendant of TGLNode therefore refuses a plain TGLNode, while a list made for TGLNode
    // takes both.
    if (aCollection != nullptr && !wanted->InheritsFrom(aCollection->ItemClass()))
        throw EInvalidCast();
    if (wanted == TGLNode::StaticClass())
        return new TGLNode(aCollection);
    return static_cast<TGLNode*>(wanted->CreateItem(aCollection));
}

TGLNodes* CreateNodesOf(TKrellCreation creation, TPersistent* aOwner, TClass aItemClass)
{
    if (TGLNodes* self = InheritedCreateSelf<TGLNodes>(creation))
        return self;
    RefuseOtherClass<TGLNodes>(creation);
    // Null is let through because the script declaration defaults AItemClass to nil; the list then
    // receives null as its item class.
    if (aItemClass != nullptr && !aItemClass->InheritsFrom(TGLNode::StaticClass()))
        throw EInvalidOperation("Cannot create an instance of " + aItemClass->Name());
    return new TGLNodes(aOwner, aItemClass);
}

// CreateCopy is a static member that takes the source list as an argument, so this gives it the
// form of a method on self.
TGLNodes* CreateCopyOf(TKrellSelf<TGLNodes> self, TPersistent* aOwner)
{
    return TGLNodes::CreateCopy(self.Self, aOwner);
}

void AddNodeCoordinatesOf(TKrellSelf<TGLNodes> self, TGLCustomCoordinates* coords)
{
    self->AddNode(&Referenced(coords));
}

// The largest polygon a script may have tessellated or an arc it may have divided, in vertices: as many as the
// largest array a script may make holds vectors.
constexpr int64_t MaxScriptVertices = KrellMaxArrayBytes / static_cast<int64_t>(sizeof(TVector));

// An affine vector pointer from a script: nil, a script array of at least three Singles, or engine memory.
const TAffineVector* ScriptAffineVector(TObject* object)
{
    if (object == nullptr)
        return nullptr;
    // The address is tested for a live instance first, since dynamic_cast on memory that holds no
    // object is undefined behaviour.
    if (IsLiveInstance(object))
        if (auto* array = dynamic_cast<TKrellArray*>(object); array != nullptr && array->HasTypedElements() &&
                                                              array->ElemTypeId == typeSINGLE &&
                                                              array->ElementCount >= 3)
            return static_cast<const TAffineVector*>(array->ElementPtr(0));
    // Arrays that miss the test above, such as one with two Singles, also end here, where the
    // address has to answer for the full size of an affine vector.
    return static_cast<const TAffineVector*>(CheckBoundMemory(object, sizeof(TAffineVector)));
}

void RenderTesselatedPolygonOf(TKrellSelf<TGLNodes> self, bool aTextured, TObject* aNormal, int32_t aSplineDivisions,
                               bool aInvertNormals)
{
    // Counts two vertices per node and division: 100 nodes at 10 divisions make 2000. The product
    // is taken in 64 bits because 100000 divisions of 20000 nodes give 4000000000, which int32_t
    // cannot hold. At one division or fewer the test does not apply.
    if (aSplineDivisions > 1 && static_cast<int64_t>(aSplineDivisions) * 2 * self->Count() > MaxScriptVertices)
        throw ERangeError();
    // Must come before the engine call, as GL commands have no defined effect without a current
    // context.
    RequireRenderingContext();
    self->RenderTesselatedPolygon(aTextured, ScriptAffineVector(aNormal), aSplineDivisions, aInvertNormals);
}

void AddXYArcOf(TKrellSelf<TGLNodes> self, float xRadius, float yRadius, float startAngle, float stopAngle,
                int32_t nbSegments, const TAffineVector& center)
{
    // The limit itself is refused because n segments have n + 1 end points: 4 segments need 5. The
    // largest count let through is MaxScriptVertices - 1, which needs exactly MaxScriptVertices.
    if (nbSegments >= MaxScriptVertices)
        throw ERangeError();
    self->AddXYArc(xRadius, yRadius, startAngle, stopAngle, nbSegments, center);
}

} // namespace

void RegisterGLNodes(TBindingUnit& u)
{
    u.PointerType("PGLFloat");
    {
        using C = TGLNode;
        auto& c = u.Class<C>();
        c.Method<&CreateNodeOf>("constructor Create(ACollection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<AddressResult<&C::AsAddress, 4>>("function AsAddress : PGLFloat;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Property<&C::AsVector, &C::SetAsVector>("AsVector", "TVector");
        c.Property<&C::AsAffineVector, &C::SetAsAffineVector>("AsAffineVector", "TAffineVector");
        c.Property<&C::W, &C::SetW>("W", "TGLFloat");
    }
    {
        using C = TGLNodes;
        auto& c = u.Class<C>();
        c.Method<&CreateNodesOf>("constructor Create(AOwner : TPersistent; AItemClass: TCollectionItemClass = nil);");
        c.Method<&C::Add>("function Add : TGLNode;");
        c.Method<&C::Barycenter>("function Barycenter : TAffineVector;");
        // CallerOwns tags the two calls that hand the script a new object, this one and
        // CreateNewCubicSpline. Add has no such tag, since a collection owns its items.
        c.Method<CallerOwns<&CreateCopyOf>>("function CreateCopy(AOwner : TPersistent) : TGLNodes;");
        c.Method<CallerOwns<&C::CreateNewCubicSpline>>("function CreateNewCubicSpline : TCubicSpline;");
        c.Method<&C::FindItemID>("function FindItemID(ID : Integer) : TGLNode;");
        c.Method<&C::First>("function First : TGLNode;");
        c.Method<&C::Last>("function Last : TGLNode;");
        c.Method<&C::Normal>("function Normal : TAffineVector;");
        c.Method<&C::Vector>("function Vector(i : Integer) : TAffineVector;");
        // The script sees four overloads of one name. For three of them a static_cast picks the
        // C++ overload by its parameter types; the coordinates one goes through its wrapper.
        c.Method<static_cast<void (C::*)(const TAffineVector&)>(&C::AddNode)>(
            "procedure AddNode(const value : TAffineVector); overload;");
        c.Method<&AddNodeCoordinatesOf>("procedure AddNode(const coords : TGLCustomCoordinates); overload;");
        c.Method<static_cast<void (C::*)(float, float, float)>(&C::AddNode)>(
            "procedure AddNode(const X, Y, Z: TGLfloat); overload;");
        c.Method<static_cast<void (C::*)(const TVector&)>(&C::AddNode)>(
            "procedure AddNode(const value : TVector); overload;");
        c.Method<&AddXYArcOf>("procedure AddXYArc(xRadius, yRadius : Single; startAngle, stopAngle : Single; "
                              "nbSegments : Integer; const center : TAffineVector);");
        c.Method<&C::EndUpdate>("procedure EndUpdate; override;");
        c.Method<&C::GetExtents>("procedure GetExtents(var min, max : TAffineVector);");
        c.Method<&C::NotifyChange>("procedure NotifyChange; virtual;");
        c.Method<&RenderTesselatedPolygonOf>("procedure RenderTesselatedPolygon(ATextured : Boolean; ANormal : "
                                             "PAffineVector = nil; ASplineDivisions : Integer = 1; AInvertNormals "
                                             ": Boolean = False);");
        c.Method<&C::RotateAroundX>("procedure RotateAroundX(angle : Single);");
        c.Method<&C::RotateAroundY>("procedure RotateAroundY(angle : Single);");
        c.Method<&C::RotateAroundZ>("procedure RotateAroundZ(angle : Single);");
        c.Method<static_cast<void (C::*)(const TAffineVector&)>(&C::Scale)>(
            "procedure Scale(const fv : TAffineVector); overload;");
        c.Method<static_cast<void (C::*)(float)>(&C::Scale)>("procedure Scale(f : Single); overload;");
        c.Method<&C::Translate>("procedure Translate(const tv : TAffineVector);");
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>("Property Items[index : Integer]:TGLNode; Default;");
    }
}

// The unit name passed here is the one the finalisation passes, so the two strings must change
// together.
void GLNodes_impInitialization()
{
    RunBindingUnit("GLNodes_imp", RegisterGLNodes);
}

void GLNodes_impFinalization()
{
    FinishBindingUnit("GLNodes_imp");
}

} // namespace vx
