/*
 * Opens a mesh and its vertex list to scripts while keeping them inside the list's limits. Every
 * adding method asks CheckRoomFor before the engine stores a record, and capacity and growth are
 * held to the same maximum. Methods that need a live render always throw. The First properties
 * hand out raw addresses: FirstOf registers each block, and HoldsRecordsFrom later decides from
 * the list's present state whether such an address still holds.
 */
#include "script/bindings/GLMesh_imp.h"

#include "engine/scene/GLMesh.h"
#include "script/bindings/BindingRegistry.h"

#include <cstddef>

namespace vx {

namespace {

// Only a render the engine runs may hand the engine a render context or set its client arrays, and none lends its
// record to a script.
[[noreturn]] void RefuseRenderContext()
{
    throw EInvalidOperation("Invalid render context");
}

void BuildListOf(TKrellSelf<TGLMesh>, TRenderContextInfo&)
{
    // The method stays declared, so a script that names it still finds it, but a call ends in
    // EInvalidOperation and never touches the mesh or the record.
    RefuseRenderContext();
}

void DefineOpenGLArraysOf(TKrellSelf<TVertexList>)
{
    RefuseRenderContext();
}

// The records a list holds at most: the extent of the record array type.
constexpr int32_t cMaxVertices = 33554431 + 1;

void SetCapacityOf(TKrellSelf<TVertexList> self, int32_t value)
{
    // Both ends are allowed, 0 and 33554432. At 48 bytes a record the largest room is 1610612736
    // bytes, which still fits a signed 32-bit size.
    if (value < 0 || value > cMaxVertices)
        throw ERangeError();
    self->SetCapacity(value);
}

void SetGrowthOf(TKrellSelf<TVertexList> self, int32_t value)
{
    // A step above the maximum could never be taken, since even an empty list would pass the
    // array's extent with it.
    if (value > cMaxVertices)
        throw ERangeError();
    self->SetGrowth(value);
}

// A list grows by its growth at a time, so an add is refused once the records would pass the array's extent.
void CheckRoomFor(TVertexList& list, int32_t more)
{
    // Both conditions must hold: growing could pass the extent, and this add needs the list to
    // grow. At capacity 33554432 with 33554000 records, the first holds but one more still fits,
    // so it is let in; with all 33554432 in use it throws. The sums are made in 64 bits, so they
    // cannot wrap.
    if (static_cast<int64_t>(list.Capacity()) + list.Growth() + more > cMaxVertices &&
        static_cast<int64_t>(list.Count()) + more > list.Capacity())
        throw ERangeError();
}

void AddVertexColoredOf(TKrellSelf<TVertexList> self, const TVertex& vertex, const TAffineVector& normal,
                        const TColorVector& color)
{
    CheckRoomFor(*self, 1);
    self->AddVertex(vertex, normal, color);
}

void AddVertexOf(TKrellSelf<TVertexList> self, const TVertex& vertex, const TAffineVector& normal)
{
    CheckRoomFor(*self, 1);
    self->AddVertex(vertex, normal);
}

void AddVertexDataOf(TKrellSelf<TVertexList> self, const TVertexData& vertexData)
{
    CheckRoomFor(*self, 1);
    self->AddVertex(vertexData);
}

void AddVertexTexturedOf(TKrellSelf<TVertexList> self, const TVertex& aVertex, const TAffineVector& aNormal,
                         const TColorVector& aColor, const TTexPoint& aTexPoint)
{
    CheckRoomFor(*self, 1);
    self->AddVertex(aVertex, aNormal, aColor, aTexPoint);
}

void AddVertex3Of(TKrellSelf<TVertexList> self, const TVertexData& vd1, const TVertexData& vd2, const TVertexData& vd3)
{
    // Room for all three is asked at once, so a triangle goes in whole or not at all. With two
    // places left at full capacity the call throws before the first vertex is stored.
    CheckRoomFor(*self, 3);
    self->AddVertex3(vd1, vd2, vd3);
}

void DuplicateVertexOf(TKrellSelf<TVertexList> self, int32_t index)
{
    CheckRoomFor(*self, 1);
    self->DuplicateVertex(index);
}

TVertexList* CreateInterpolatedCoordsOf(TKrellSelf<TVertexList> self, TVertexList* list2, float lerpFactor)
{
    return self->CreateInterpolatedCoords(&Referenced(list2), lerpFactor);
}

void GetExtentsOf(TKrellSelf<TVertexList> self, TAffineVector& min, TAffineVector& max)
{
    self->GetExtents(min, max);
}

// ---- the records' block, handed out as pointers

// Each pointer of a list names one field of its first record: the block runs from there to the end of the list's
// room, Capacity records of 48 bytes. A capacity change, Clear, Assign or the list's end moves or frees the room,
// and an address handed out before is refused from then on; a list without room hands out nil.
template <float* (TVertexList::*First)(), size_t Offset>
bool HoldsRecordsFrom(const TObject* owner, const void* start, size_t& extent)
{
    // The cast gives null for a nil owner or an object of another class, and the next line then
    // refuses it. The const is dropped only because the accessors are not const; nothing is
    // changed here.
    auto* list = const_cast<TVertexList*>(dynamic_cast<const TVertexList*>(owner));
    // The capacity is tested before the accessor is called, since a list without room has no first
    // record. The address is then worked out afresh: after the room has moved it differs from the
    // one handed out, and the old one is refused.
    if (list == nullptr || list->Capacity() <= 0 || (list->*First)() != start)
        return false;
    // The extent follows the room, not the number of records in use. With capacity 10 and Offset 0
    // it is 480 bytes; for a field further into the record it is shorter by that offset, so the
    // block ends at the same byte.
    extent = static_cast<size_t>(list->Capacity()) * sizeof(TVertexData) - Offset;
    return true;
}

template <float* (TVertexList::*First)(), size_t Offset> void* FirstOf(TKrellSelf<TVertexList> self)
{
    if (self->Capacity() <= 0)
        return nullptr;
    float* first = (self.Self->*First)();
    // The length uses the same formula as HoldsRecordsFrom, and the check is instantiated with the
    // same First and Offset. Otherwise it would compare the address with that of another field.
    RegisterBoundMemory(first, static_cast<size_t>(self->Capacity()) * sizeof(TVertexData) - Offset, self.Self,
                        &HoldsRecordsFrom<First, Offset>);
    return first;
}

void SetMeshVerticesOf(TKrellSelf<TGLMesh> self, TVertexList* value)
{
    self->SetVertices(&Referenced(value));
}

} // namespace

void RegisterGLMesh(TBindingUnit& u)
{
    u.PointerType("PGLFloat");
    u.RttiType<TMeshMode>();
    u.RttiType<TVertexMode>();
    // The bounds 0 to 33554431 make 33554432 entries, the value of cMaxVertices; the two have to
    // change together.
    u.ArrayType("TVertexDataArray", "TVertexData", 0, 33554431);
    u.Record<TVertexData>("TVertexData")
        .Field("textCoord", "TTexPoint", &TVertexData::textCoord)
        .Field("color", "TVector", &TVertexData::color)
        .Field("normal", "TAffineVector", &TVertexData::normal)
        .Field("coord", "TVertex", &TVertexData::coord);
    {
        using C = TVertexList;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        // The interpolated list is a separate object that neither source list keeps, so CallerOwns
        // marks it as the caller's.
        c.Method<CallerOwns<&CreateInterpolatedCoordsOf>>(
            "function CreateInterpolatedCoords(list2 : TVertexList; lerpFactor : Single) : TVertexList;");
        c.Method<&C::SumVertexCoords>("function SumVertexCoords : TAffineVector;");
        c.Method<&AddVertexColoredOf>("procedure AddVertex(const vertex: TVertex; const normal: TAffineVector; const "
                                      "color: TColorVector); overload;");
        c.Method<&AddVertexOf>("procedure AddVertex(const vertex: TVertex; const normal: TAffineVector); overload;");
        c.Method<&AddVertexDataOf>("procedure AddVertex(const vertexData : TVertexData); overload;");
        c.Method<&AddVertexTexturedOf>("procedure AddVertex(const aVertex : TVertex; const aNormal : TAffineVector; "
                                       "const aColor: TColorVector; const aTexPoint: TTexPoint); overload;");
        c.Method<&AddVertex3Of>("procedure AddVertex3(const vd1, vd2, vd3 : TVertexData); overload;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::Clear>("procedure Clear;");
        c.Method<&DefineOpenGLArraysOf>("procedure DefineOpenGLArrays;");
        c.Method<&DuplicateVertexOf>("procedure DuplicateVertex(index : Integer);");
        c.Method<&C::EnterLockSection>("procedure EnterLockSection;");
        c.Method<&GetExtentsOf>("procedure GetExtents(var min, max : TAffineVector);");
        c.Method<&C::LeaveLockSection>("procedure LeaveLockSection;");
        c.Method<&C::NormalizeNormals>("procedure NormalizeNormals;");
        c.Method<&C::Translate>("procedure Translate(const v : TAffineVector);");
        // Count goes in beside the getter and setter, so the extent of the index follows the
        // records in use and not the larger capacity.
        c.IndexedProperty<&C::Vertices, &C::SetVertices, &C::Count>(
            "Property Vertices[index : Integer]:TVertexData; Default;");
        c.IndexedProperty<&C::VertexCoord, &C::SetVertexCoord, &C::Count>(
            "Property VertexCoord[index : Integer]:TAffineVector; Default;");
        c.IndexedProperty<&C::VertexNormal, &C::SetVertexNormal, &C::Count>(
            "Property VertexNormal[index : Integer]:TAffineVector; Default;");
        c.IndexedProperty<&C::VertexTexCoord, &C::SetVertexTexCoord, &C::Count>(
            "Property VertexTexCoord[index : Integer]:TTexPoint; Default;");
        c.Property<&C::Count, nullptr>("Count", "Integer");
        c.Property<&C::Capacity, &SetCapacityOf>("Capacity", "Integer");
        c.Property<&C::Growth, &SetGrowthOf>("Growth", "Integer");
        // The offset must belong to the field the accessor points at. One too small would let the
        // block run past the end of the room; one too large would cut off its last bytes.
        // FirstEntry and FirstTexPoint both use 0, as the texture coordinates open the record.
        c.Property<&FirstOf<&C::FirstColor, offsetof(TVertexData, color)>, nullptr>("FirstColor", "PGLFloat");
        c.Property<&FirstOf<&C::FirstEntry, 0>, nullptr>("FirstEntry", "PGLFLoat");
        c.Property<&FirstOf<&C::FirstNormal, offsetof(TVertexData, normal)>, nullptr>("FirstNormal", "PGLFloat");
        c.Property<&FirstOf<&C::FirstVertex, offsetof(TVertexData, coord)>, nullptr>("FirstVertex", "PGLFloat");
        c.Property<&FirstOf<&C::FirstTexPoint, 0>, nullptr>("FirstTexPoint", "PGLFloat");
        c.Property<&C::Locked, &C::SetLocked>("Locked", "Boolean");
    }
    {
        using C = TGLMesh;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AxisAlignedDimensionsUnscaled>("function AxisAlignedDimensionsUnscaled : TVector; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        // Bound to the refusing wrapper; the engine's BuildList is not reachable from a script
        // through this entry.
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
        c.Method<&C::CalcNormals>("procedure CalcNormals(Frontface : TFaceWinding);");
        c.Method<&C::StructureChanged>("procedure StructureChanged; override;");
        c.Property<&C::Vertices, &SetMeshVerticesOf>("Vertices", "TVertexList");
    }
}

void GLMesh_impInitialization()
{
    RunBindingUnit("GLMesh_imp", RegisterGLMesh);
}

void GLMesh_impFinalization()
{
    FinishBindingUnit("GLMesh_imp");
}

} // namespace vx
