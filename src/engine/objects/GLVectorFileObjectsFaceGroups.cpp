// Face groups: the three kinds of indexed faces of a mesh object, their triangles and archives.
#include "engine/objects/GLVectorFileObjects.h"

#include "engine/base/MeshUtils.h"
#include "engine/scene/GLMaterial.h"

#include <algorithm>
#include <limits>

namespace vx {

namespace {

// Reads the mode as a plain integer and checks it against both ends of the enum before the cast,
// so a damaged archive raises EReadError instead of leaving a value that the mode switches do not
// know.
void ReadFaceGroupMode(TVirtualReader* reader, TFaceGroupMeshMode& mode)
{
    const int32_t value = reader->ReadInteger();
    if (value < fgmmTriangles || value > fgmmQuads)
        throw EReadError("TFGVertexIndexList : invalid mode " + IntToStr(value));
    mode = static_cast<TFaceGroupMeshMode>(value);
}

// Entry index of source, or the zero vector when source does not hold it.
inline TAffineVector EntryOrZero(const TAffineVectorList* source, int32_t index)
{
    // A group can refer to more entries than the mesh has texture coordinates or normals. Index 5
    // in a list of 4 gives the zero vector, so the output still gets one entry per corner.
    if (index < 0 || index >= source->Count())
        return {0, 0, 0};
    return (*source)[index];
}

} // namespace

// ---- TFaceGroup ----

TFaceGroup::~TFaceGroup()
{
    // A group deleted on its own takes itself out of its list, which would otherwise keep a
    // dangling pointer. TFaceGroups::Clear sets owner_ to null first, so this step is skipped
    // there.
    if (owner_ != nullptr)
        owner_->Remove(this);
}

// Sets the back pointer and enters the group in the new list, but does not leave a previous one.
// SetOwner does that first; the CreateOwned functions call this directly because a new group has
// no owner yet.
void TFaceGroup::Attach(TFaceGroups* AOwner)
{
    owner_ = AOwner;
    if (AOwner != nullptr)
        AOwner->Add(this);
}

void TFaceGroup::SetOwner(TFaceGroups* value)
{
    // Without this return, setting the same owner again would remove the group and append it at
    // the end, changing its position in the list.
    if (value == owner_)
        return;
    if (owner_ != nullptr)
        owner_->Remove(this);
    Attach(value);
}

// The mesh is reached through the owning list, so a group that is in no list has none. Callers
// have to handle null.
TMeshObject* TFaceGroup::OwnerMesh() const
{
    return owner_ != nullptr ? owner_->Owner() : nullptr;
}

void TFaceGroup::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    // The version number depends on the data: 0 means no light map and leaves the index out, 1
    // means the index follows the material name. Any negative index is written as version 0 and so
    // comes back as -1.
    if (lightMapIndex_ < 0) {
        writer->WriteInteger(0);
        writer->WriteString(materialName_);
    } else {
        writer->WriteInteger(1);
        writer->WriteString(materialName_);
        writer->WriteInteger(lightMapIndex_);
    }
}

void TFaceGroup::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version < 0 || version > 1)
        RaiseFilerException(version);
    materialName_ = reader->ReadString();
    // Version 0 carries no index, so the field is reset explicitly; an object that is read into
    // twice would otherwise keep its old light map.
    lightMapIndex_ = version == 1 ? reader->ReadInteger() : -1;
}

// The base group has no indices and adds no triangles. The derived groups override this, and each
// accepts a null list for output the caller does not want.
void TFaceGroup::AddToTriangles(TAffineVectorList*, TAffineVectorList*, TAffineVectorList*) {}

void TFaceGroup::PrepareMaterialLibraryCache(TGLMaterialLibrary* matLib)
{
    // Looks the material up by name once and keeps the pointer. An empty name or a null library
    // clears the cache, so no pointer from an earlier library stays behind.
    if (!materialName_.empty() && matLib != nullptr)
        materialCache_ = matLib->Materials()->GetLibMaterialByName(materialName_);
    else
        materialCache_ = nullptr;
}

// ---- TFGVertexIndexList ----

TFGVertexIndexList::TFGVertexIndexList() : vertexIndices_(std::make_unique<TIntegerList>()) {}

// The list takes over the new group and deletes it in TFaceGroups::Clear; the returned pointer is
// only for filling it. With a null AOwner the group is in no list and the caller has to delete it.
TFGVertexIndexList* TFGVertexIndexList::CreateOwned(TFaceGroups* AOwner)
{
    auto* group = new TFGVertexIndexList();
    group->Attach(AOwner);
    return group;
}

TFGVertexIndexList::~TFGVertexIndexList() = default;

void TFGVertexIndexList::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    // Each class level writes its own version after the inherited part, so the reader must go
    // through the levels in the same order. The fields here are the indices, then the mode.
    writer->WriteInteger(0);
    vertexIndices_->WriteToFiler(writer);
    writer->WriteInteger(static_cast<int32_t>(mode_));
}

void TFGVertexIndexList::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
    vertexIndices_->ReadFromFiler(reader);
    ReadFaceGroupMode(reader, mode_);
    InvalidateIndexBuffer();
}

void TFGVertexIndexList::SetVertexIndices(TIntegerList* value)
{
    vertexIndices_->Assign(value);
    InvalidateIndexBuffer();
}

void TFGVertexIndexList::Add(int idx)
{
    vertexIndices_->Add(idx);
    InvalidateIndexBuffer();
}

int TFGVertexIndexList::TriangleCount()
{
    const int n = vertexIndices_->Count();
    switch (mode_) {
    case fgmmTriangleStrip:
    case fgmmTriangleFan:
        // A strip or fan gains one triangle with each index after the second, so 5 indices give 3.
        // The lower bound of 0 covers short lists: 1 index would otherwise give -1.
        return std::max(0, n - 2);
    case fgmmQuads:
        return n / 2;
    case fgmmTriangles:
    case fgmmFlatTriangles:
        return n / 3;
    default:
        Assert(false, "TriangleCount: unknown face group mode");
        return 0;
    }
}

// Expands one indexed list to three entries per triangle according to mode_ and appends them to
// dest. Callers run it once each for positions, texture coordinates and normals; the results line
// up corner by corner as long as the index lists have the same length.
void TFGVertexIndexList::AddIndexedToList(const TAffineVectorList* source, TAffineVectorList* dest,
                                          const TIntegerList* indices)
{
    const int n = indices->Count();
    // A null dest means the caller does not want this output. Fewer than 3 indices form no
    // triangle, and the strip formula below would turn negative, for example -3 for one index.
    if (dest == nullptr || n < 3)
        return;
    // Number of entries to append. A strip or fan of 5 indices gives 9, 10 quad indices give 12
    // with the last two ignored, and 8 triangle indices give 6.
    int corners = 0;
    switch (mode_) {
    case fgmmTriangleStrip:
    case fgmmTriangleFan:
        corners = 3 * n - 6;
        break;
    case fgmmQuads:
        corners = 6 * (n / 4);
        break;
    case fgmmTriangles:
    case fgmmFlatTriangles:
        corners = n / 3 * 3;
        break;
    default:
        Assert(false, "AddIndexedToList: unknown face group mode");
    }
    // A mesh without this kind of data still yields one zero vector per corner, which keeps dest
    // as long as the position list.
    if (source->Count() == 0) {
        dest->AddNulls(corners);
        return;
    }
    dest->AdjustCapacityToAtLeast(dest->Count() + corners);
    const int32_t* I = indices->List();
    auto add = [&](int a, int b, int c) {
        dest->Add(EntryOrZero(source, I[a]), EntryOrZero(source, I[b]), EntryOrZero(source, I[c]));
    };
    switch (mode_) {
    case fgmmTriangleStrip:
        for (int i = 0; i + 2 < n; ++i) {
            // Neighbouring strip triangles alternate in winding, so odd ones are added backwards.
            // Entries 0 to 3 give (0, 1, 2) and (3, 2, 1), which run along the shared edge in
            // opposite directions and so face the same way.
            if ((i & 1) == 0)
                add(i, i + 1, i + 2);
            else
                add(i + 2, i + 1, i);
        }
        break;
    case fgmmTriangleFan:
        // All triangles share entry 0: five entries give (0, 1, 2), (0, 2, 3) and (0, 3, 4).
        for (int i = 2; i < n; ++i)
            add(0, i - 1, i);
        break;
    case fgmmQuads:
        // Splits each quad along the diagonal from its first to its third corner. The loop
        // condition drops an incomplete quad at the end, matching the corner count above.
        for (int q = 0; q + 3 < n; q += 4) {
            add(q, q + 1, q + 2);
            add(q, q + 2, q + 3);
        }
        break;
    default:
        // Plain and flat triangles are copied in order. For an unknown mode corners is still 0, so
        // nothing is added.
        for (int i = 0; i < corners; i += 3)
            add(i, i + 1, i + 2);
        break;
    }
}

void TFGVertexIndexList::AddToTriangles(TAffineVectorList* aList, TAffineVectorList* aTexCoords,
                                        TAffineVectorList* aNormals)
{
    TMeshObject* mo = OwnerMesh();
    Assert(mo != nullptr, "Face group without a mesh object");
    const int vertexCount = mo->Vertices()->Count();
    // Position indices are checked strictly here, while texture coordinates and normals may run
    // past their lists and become zero vectors. All three lookups use the same index.
    for (int i = 0; i < vertexIndices_->Count(); ++i)
        Assert((*vertexIndices_)[i] >= 0 && (*vertexIndices_)[i] < vertexCount, "Vertex index out of range");
    AddIndexedToList(mo->Vertices(), aList, vertexIndices_.get());
    AddIndexedToList(mo->TexCoords(), aTexCoords, vertexIndices_.get());
    AddIndexedToList(mo->Normals(), aNormals, vertexIndices_.get());
}

void TFGVertexIndexList::Reverse()
{
    vertexIndices_->Reverse();
    InvalidateIndexBuffer();
}

void TFGVertexIndexList::GetExtents(TAffineVector& min, TAffineVector& max)
{
    // Starting from an inverted infinite box lets the first vertex set both bounds. A group with
    // no indices or no mesh returns that inverted box, which changes nothing when merged into
    // another by minimum and maximum.
    const float inf = std::numeric_limits<float>::infinity();
    min = {inf, inf, inf};
    max = {-inf, -inf, -inf};
    TMeshObject* mo = OwnerMesh();
    if (mo == nullptr)
        return;
    const TAffineVectorList* vertices = mo->Vertices();
    for (int i = 0; i < vertexIndices_->Count(); ++i) {
        const int32_t idx = (*vertexIndices_)[i];
        Assert(idx >= 0 && idx < vertices->Count(), "Vertex index out of range");
        const TAffineVector& v = (*vertices)[idx];
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], v[k]);
            max[k] = std::max(max[k], v[k]);
        }
    }
}

// Rewrites a strip or fan as separate triangles and switches the mode to match. Other modes, and
// lists with fewer than 3 indices, keep both indices and mode.
void TFGVertexIndexList::ConvertToList()
{
    const int n = vertexIndices_->Count();
    if (n < 3)
        return;
    if (mode_ == fgmmTriangleStrip) {
        TIntegerList list;
        StripToTriangleList(vertexIndices_.get(), &list);
        vertexIndices_->Assign(&list);
        mode_ = fgmmTriangles;
    } else if (mode_ == fgmmTriangleFan) {
        TIntegerList list;
        list.SetCapacity(3 * (n - 2));
        const int32_t* I = vertexIndices_->List();
        for (int i = 1; i <= n - 2; ++i)
            list.Add(I[0], I[i], I[i + 1]);
        vertexIndices_->Assign(&list);
        mode_ = fgmmTriangles;
    } else {
        return;
    }
    InvalidateIndexBuffer();
}

// Uses only the first three indices, so a group that is not flat gets the normal of its first
// triangle. With fewer than three indices the result is the zero vector, and no mesh is needed.
TAffineVector TFGVertexIndexList::GetNormal()
{
    if (vertexIndices_->Count() <= 2)
        return {0, 0, 0};
    TMeshObject* mo = OwnerMesh();
    Assert(mo != nullptr, "Face group without a mesh object");
    const TAffineVectorList* vertices = mo->Vertices();
    int32_t c[3];
    for (int k = 0; k < 3; ++k) {
        c[k] = (*vertexIndices_)[k];
        Assert(c[k] >= 0 && c[k] < vertices->Count(), "Vertex index out of range");
    }
    return CalcPlaneNormal((*vertices)[c[0]], (*vertices)[c[1]], (*vertices)[c[2]]);
}

// ---- TFGVertexNormalTexIndexList ----

TFGVertexNormalTexIndexList::TFGVertexNormalTexIndexList()
    : normalIndices_(std::make_unique<TIntegerList>()), texCoordIndices_(std::make_unique<TIntegerList>())
{}

TFGVertexNormalTexIndexList* TFGVertexNormalTexIndexList::CreateOwned(TFaceGroups* AOwner)
{
    auto* group = new TFGVertexNormalTexIndexList();
    group->Attach(AOwner);
    return group;
}

TFGVertexNormalTexIndexList::~TFGVertexNormalTexIndexList() = default;

void TFGVertexNormalTexIndexList::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    writer->WriteInteger(0);
    normalIndices_->WriteToFiler(writer);
    texCoordIndices_->WriteToFiler(writer);
}

void TFGVertexNormalTexIndexList::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
    normalIndices_->ReadFromFiler(reader);
    texCoordIndices_->ReadFromFiler(reader);
}

void TFGVertexNormalTexIndexList::AddToTriangles(TAffineVectorList* aList, TAffineVectorList* aTexCoords,
                                                 TAffineVectorList* aNormals)
{
    TMeshObject* mo = OwnerMesh();
    Assert(mo != nullptr, "Face group without a mesh object");
    const int vertexCount = mo->Vertices()->Count();
    for (int i = 0; i < VertexIndices()->Count(); ++i)
        Assert((*VertexIndices())[i] >= 0 && (*VertexIndices())[i] < vertexCount, "Vertex index out of range");
    // Each output uses its own index list, so a vertex can have a different normal or texture
    // coordinate in each face. The mode is shared, so entry k of all three lists has to describe
    // the same corner.
    AddIndexedToList(mo->Vertices(), aList, VertexIndices());
    AddIndexedToList(mo->TexCoords(), aTexCoords, texCoordIndices_.get());
    AddIndexedToList(mo->Normals(), aNormals, normalIndices_.get());
}

// Appends one corner to all three lists together, which keeps them equally long.
void TFGVertexNormalTexIndexList::Add(int vertexIdx, int normalIdx, int texCoordIdx)
{
    inherited::Add(vertexIdx);
    normalIndices_->Add(normalIdx);
    texCoordIndices_->Add(texCoordIdx);
}

// ---- TFGIndexTexCoordList ----

TFGIndexTexCoordList::TFGIndexTexCoordList() : texCoords_(std::make_unique<TAffineVectorList>()) {}

TFGIndexTexCoordList* TFGIndexTexCoordList::CreateOwned(TFaceGroups* AOwner)
{
    auto* group = new TFGIndexTexCoordList();
    group->Attach(AOwner);
    return group;
}

TFGIndexTexCoordList::~TFGIndexTexCoordList() = default;

void TFGIndexTexCoordList::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    writer->WriteInteger(0);
    texCoords_->WriteToFiler(writer);
}

void TFGIndexTexCoordList::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
    texCoords_->ReadFromFiler(reader);
}

void TFGIndexTexCoordList::AddToTriangles(TAffineVectorList* aList, TAffineVectorList* aTexCoords,
                                          TAffineVectorList* aNormals)
{
    TMeshObject* mo = OwnerMesh();
    Assert(mo != nullptr, "Face group without a mesh object");
    // Checked before anything is appended. Quads are refused only when texture coordinates are
    // wanted; positions and normals alone can still be expanded from them.
    if (aTexCoords != nullptr)
        Assert(Mode() != fgmmQuads, "AddToTriangles: quads are not supported");
    const int vertexCount = mo->Vertices()->Count();
    for (int i = 0; i < VertexIndices()->Count(); ++i)
        Assert((*VertexIndices())[i] >= 0 && (*VertexIndices())[i] < vertexCount, "Vertex index out of range");
    AddIndexedToList(mo->Vertices(), aList, VertexIndices());
    AddIndexedToList(mo->Normals(), aNormals, VertexIndices());
    if (aTexCoords == nullptr)
        return;
    // Texture coordinates are stored per corner in this group, not looked up in the mesh, so they
    // are expanded by position. They must run parallel to the vertex indices and follow the same
    // triangle order as AddIndexedToList.
    const int n = texCoords_->Count();
    switch (Mode()) {
    case fgmmTriangleStrip:
        StripToTriangleList(texCoords_.get(), aTexCoords);
        break;
    case fgmmTriangleFan:
        for (int i = 2; i < n; ++i)
            aTexCoords->Add((*texCoords_)[0], (*texCoords_)[i - 1], (*texCoords_)[i]);
        break;
    case fgmmTriangles:
    case fgmmFlatTriangles:
        for (int i = 0; i + 2 < n; i += 3)
            aTexCoords->Add((*texCoords_)[i], (*texCoords_)[i + 1], (*texCoords_)[i + 2]);
        break;
    default:
        Assert(false, "AddToTriangles: unsupported face group mode");
    }
}

void TFGIndexTexCoordList::Add(int idx, const TAffineVector& texCoord)
{
    texCoords_->Add(texCoord);
    inherited::Add(idx);
}

// Stores a two-component coordinate with a zero third component. As in the other overload, one
// coordinate goes with one index.
void TFGIndexTexCoordList::Add(int idx, float s, float t)
{
    texCoords_->Add(s, t, 0.0f);
    inherited::Add(idx);
}

// ---- TFaceGroups ----

TFaceGroups::~TFaceGroups()
{
    Clear();
}

TFaceGroup* TFaceGroups::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("Invalid list index");
    return static_cast<TFaceGroup*>(inherited::Items(index));
}

// Called back while the archive is being read. Refusing any object that is not a face group is
// what makes the static_casts in this class valid.
void TFaceGroups::CheckItemClass(TObject* sender)
{
    if (dynamic_cast<TFaceGroup*>(sender) == nullptr)
        throw Exception("Broken ObjectList archive");
}

void TFaceGroups::ReadFromFiler(TVirtualReader* reader)
{
    Clear();
    ReadFromFilerWithEvent(reader, MakeMethod<&TFaceGroups::CheckItemClass>(this));
    for (int i = 0; i < Count(); ++i) {
        auto* group = static_cast<TFaceGroup*>(inherited::Items(i));
        if (group == nullptr)
            throw Exception("Broken ObjectList archive");
        // Sets the back pointer directly because the group is already in the list; Attach would
        // add it a second time.
        group->owner_ = this;
    }
}

void TFaceGroups::Clear()
{
    for (int i = Count() - 1; i >= 0; --i) {
        auto* group = static_cast<TFaceGroup*>(inherited::Items(i));
        // Cleared before the delete so that the group's destructor does not call Remove on the
        // list being walked. The inherited Clear then drops the pointers, which are dangling by
        // that time.
        if (group != nullptr)
            group->owner_ = nullptr;
        delete group;
    }
    inherited::Clear();
}

void TFaceGroups::PrepareMaterialLibraryCache(TGLMaterialLibrary* matLib)
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->PrepareMaterialLibraryCache(matLib);
}

void TFaceGroups::DropMaterialLibraryCache()
{
    for (int i = 0; i < Count(); ++i)
        if (auto* group = static_cast<TFaceGroup*>(inherited::Items(i)))
            group->DropMaterialLibraryCache();
}

void TFaceGroups::AddToTriangles(TAffineVectorList* aList, TAffineVectorList* aTexCoords, TAffineVectorList* aNormals)
{
    // Appends the groups in list order to the same output lists, so the triangles of one group
    // follow those of the one before.
    for (int i = 0; i < Count(); ++i)
        Items(i)->AddToTriangles(aList, aTexCoords, aNormals);
}

} // namespace vx
