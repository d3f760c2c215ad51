/*
 * Exposes contours, their collection, the outline lists and the multi-polygon objects to scripts.
 * The functions ahead of the registration stand where a script could pass something the engine
 * does not check: a foreign collection, a nil value or an index out of range. Access to a
 * polygon's contours by number goes through CheckedPath, which both tests the index and fetches
 * the nodes. RegisterGLMultiPolygon then ties these functions and the directly bound methods to
 * their declarations.
 */
#include "script/bindings/GLMultiPolygon_imp.h"

#include "engine/objects/GLMultiPolygon.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

#include <string>

namespace vx {

namespace {

// Never returns, so callers may treat the index as valid on the next line. An index of 7 gives the
// text "List index out of bounds (7)".
[[noreturn]] void RaiseIndex(int32_t index)
{
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// A contour made by a script goes only into a contour collection.
TGLContour* CreateContourOf(TKrellCreation creation, TCollection* collection)
{
    // An object that already exists for this creation is returned before the collection is looked
    // at, so the check below applies only to contours newly made here.
    if (TGLContour* self = InheritedCreateSelf<TGLContour>(creation))
        return self;
    // The question is whether TGLContour descends from the collection's item class, so a
    // collection of TGLContour itself passes and one of an unrelated item class raises
    // EInvalidCast. A nil collection skips the test and gives a contour without one.
    if (collection != nullptr && !TGLContour::StaticClass()->InheritsFrom(collection->ItemClass()))
        throw EInvalidCast();
    return new TGLContour(collection);
}

void SetContourOf(TKrellSelf<TGLContours> self, int32_t index, TGLContour* value)
{
    self->SetItems(index, &Referenced(value));
}

void GetExtentsOf(TKrellSelf<TGLContours> self, TAffineVector& min, TAffineVector& max)
{
    self->GetExtents(min, max);
}

TAffineVectorList* ListOf(TKrellSelf<TPolygonList> self, int32_t I)
{
    // Valid indexes run from 0 to Count - 1: with three lists, 2 is served and 3 raises.
    if (I < 0 || I >= self->Count())
        RaiseIndex(I);
    return self->List(I);
}

// The engine adds contours up to the index it is given; a script reaches the contours there are and the next one,
// so that no index it passes makes millions of them.
TGLContourNodes* CheckedPath(TMultiPolygonBase& polygon, int32_t i)
{
    // The upper bound is included on purpose. With two contours, 0 and 1 reach the existing ones,
    // 2 makes the engine add a third, and 3 or -1 raises before the engine is called.
    if (i < 0 || i > polygon.Contours()->Count())
        RaiseIndex(i);
    return polygon.Path(i);
}

// Reading is not free of effects: asking for the index equal to the contour count adds an empty
// contour.
TGLContourNodes* PathOf(TKrellSelf<TMultiPolygonBase> self, int32_t i)
{
    return CheckedPath(*self, i);
}

void SetPathOf(TKrellSelf<TMultiPolygonBase> self, int32_t i, TGLContourNodes* value)
{
    // The nodes object of the contour stays in place and takes over the content through Assign, so
    // the polygon does not keep the script's object in its stead.
    CheckedPath(*self, i)->Assign(&Referenced(value));
}

void AddNodeVectorOf(TKrellSelf<TMultiPolygonBase> self, int32_t i, const TVector& value)
{
    // Called for its check, and the nodes it returns are not needed. It must come before AddNode,
    // which would otherwise add contours up to any index given; the three other variants do the
    // same.
    CheckedPath(*self, i);
    self->AddNode(i, value);
}

void AddNodeAffineOf(TKrellSelf<TMultiPolygonBase> self, int32_t i, const TAffineVector& value)
{
    CheckedPath(*self, i);
    self->AddNode(i, value);
}

void AddNodeCoordsOf(TKrellSelf<TMultiPolygonBase> self, int32_t i, TGLCoordinates* coords)
{
    CheckedPath(*self, i);
    self->AddNode(i, coords);
}

void AddNodeXYZOf(TKrellSelf<TMultiPolygonBase> self, int32_t i, float X, float Y, float Z)
{
    CheckedPath(*self, i);
    self->AddNode(i, X, Y, Z);
}

TAffineVector ContoursNormalOf(TKrellSelf<TMultiPolygonBase> self)
{
    return self->ContoursNormal();
}

void SetContoursNormalOf(TKrellSelf<TMultiPolygonBase> self, const TAffineVector& Val)
{
    self->SetContoursNormal(Val);
}

// The render methods run only inside a render the engine runs, on the record it draws with.
void BuildListOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

} // namespace

void RegisterGLMultiPolygon(TBindingUnit& u)
{
    u.Class<TGLContourNodes>().Method<&TGLContourNodes::NotifyChange>("procedure NotifyChange; override;");
    {
        using C = TGLContour;
        auto& c = u.Class<C>();
        c.Method<&CreateContourOf>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    }
    {
        using C = TGLContours;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); overload;");
        c.Method<&C::Add>("function Add : TGLContour;");
        c.Method<&C::FindItemID>("function FindItemID(ID : Integer) : TGLContour;");
        c.Method<&GetExtentsOf>("procedure GetExtents(var min, max : TAffineVector);");
        c.IndexedProperty<&C::Items, &SetContourOf, &C::Count>("Property Items[index : Integer]:TGLContour; Default;");
    }
    {
        using C = TPolygonList;
        auto& c = u.Class<C>();
        c.Method<&C::Add>("procedure Add;");
        c.Property<&C::AktList, nullptr>("AktList", "TAffineVectorList");
        // The list is reached through the checked reader and has no writer, so a script can fetch
        // a list but not replace it.
        c.IndexedProperty<&ListOf, nullptr>("Property List[I : Integer]:TAffineVectorList; Default;");
    }
    {
        using C = TMultiPolygonBase;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AxisAlignedDimensionsUnscaled>("function AxisAlignedDimensionsUnscaled : TVector; override;");
        // The four overloads share one script name and differ in the value's type, and each has
        // its own function, so no cast is needed to choose between them.
        c.Method<&AddNodeVectorOf>("procedure AddNode(const i : Integer; const value : TVector); overload;");
        c.Method<&AddNodeAffineOf>("procedure AddNode(const i : Integer; const value : TAffineVector); overload;");
        c.Method<&AddNodeCoordsOf>("procedure AddNode(const i : Integer; const coords : TGLCoordinates); overload;");
        c.Method<&AddNodeXYZOf>("procedure AddNode(const i : Integer; const X, Y, Z: TGLfloat); overload;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::StructureChanged>("procedure StructureChanged; override;");
        c.IndexedProperty<&PathOf, &SetPathOf>("Property Path[i : Integer]:TGLContourNodes; Default;");
        c.Property<&C::Outline, nullptr>("Outline", "TPolygonList");
        c.Property<&ContoursNormalOf, &SetContoursNormalOf>("ContoursNormal", "TAffineVector");
    }
    {
        using C = TGLMultiPolygon;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
    }
}

void GLMultiPolygon_impInitialization()
{
    RunBindingUnit("GLMultiPolygon_imp", RegisterGLMultiPolygon);
}

void GLMultiPolygon_impFinalization()
{
    FinishBindingUnit("GLMultiPolygon_imp");
}

} // namespace vx
