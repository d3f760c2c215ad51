// Mesh objects and their list: vertex data, geometry queries, normals, tangent spaces and archives.
#include "engine/objects/GLVectorFileObjects.h"

#include "engine/base/MeshUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometryQuaternion.h"
#include "engine/objects/EngineObjectsUnitSections.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace vx {

bool vGLVectorFileObjectsAllocateMaterials = true;
// Read once, when a TMeshObject is constructed, as the starting value of its useVBO_. Changing it
// later affects new objects only; existing ones are switched with SetUseVBO.
bool vGLVectorFileObjectsEnableVBOByDefault = true;

namespace {

// A zero vector stays zero instead of turning into NaNs.
template <class V> void NormalizeOrZero(V& v)
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The test fails for a zero length and also for a NaN length, so in both cases v is left
    // exactly as it came in. TangentSpaceVector relies on a degenerate direction staying zero here
    // and tests for NaN and infinity itself.
    if (len > 0) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

int64_t BytesLeft(TVirtualReader* reader)
{
    TStream* stream = reader->Stream();
    // A position beyond the end counts as zero bytes left, so a caller can compare a count read
    // from the archive with the result without handling a negative number.
    return std::max<int64_t>(0, stream->Size() - stream->Position());
}

// One step of the tangent-space corner ordering.
void SortCorners(TAffineVector (&p)[3], float (&major)[3], float (&minor)[3], int a, int b)
{
    // Puts the larger major value first. Position, major and minor swap together, so an index
    // keeps describing one and the same corner. The strict comparison leaves corners with equal
    // major values in their order.
    if (major[a] < major[b]) {
        std::swap(p[a], p[b]);
        std::swap(major[a], major[b]);
        std::swap(minor[a], minor[b]);
    }
}

// The tangent-space direction of a triangle at one corner with normal n: along the direction in which minor grows
// at constant major, without its normal part, normalised (zero when degenerate).
TVector TangentSpaceVector(const TAffineVector (&pos)[3], const float (&majorIn)[3], const float (&minorIn)[3],
                           const TAffineVector& n)
{
    // Works on copies, since the sorting below reorders the corners while the caller uses the same
    // arrays for the other corners and for the second direction.
    TAffineVector p[3] = {pos[0], pos[1], pos[2]};
    float major[3] = {majorIn[0], majorIn[1], majorIn[2]};
    float minor[3] = {minorIn[0], minorIn[1], minorIn[2]};
    // These three exchanges sort the corners by falling major value, which leaves the corner with
    // the middle value at index 1. The line of constant major through that corner must then meet
    // the edge from corner 0 to corner 2.
    SortCorners(p, major, minor, 0, 1);
    SortCorners(p, major, minor, 0, 2);
    SortCorners(p, major, minor, 1, 2);
    const float d = major[2] - major[0];
    // The fraction of the way from corner 0 to corner 2 at which major equals that of corner 1. It
    // lies between 0 and 1 because the corners are sorted. When all three major values are equal
    // there is nothing to divide by, and corner 2 itself is taken.
    const float s = d == 0 ? 1.0f : (major[1] - major[0]) / d;
    const TAffineVector onEdge = VectorAdd(p[0], VectorScale(VectorSubtract(p[2], p[0]), s));
    const float minorOnEdge = minor[0] + (minor[2] - minor[0]) * s;
    // Example: corners (0,0,0), (1,0,0), (0,1,0) with major 0, 0, 1 and minor 0, 1, 0. Sorting
    // puts (0,1,0) first, s becomes 1 and the edge point is (0,0,0), so v is (-1,0,0). Minor is 1
    // at corner 1 and 0 on the edge, so v is turned to (1,0,0), the way minor grows.
    TAffineVector v = VectorSubtract(onEdge, p[1]);
    // v runs from corner 1 to the edge point of equal major value: turn it towards growing minor.
    if (minor[1] > minorOnEdge)
        v = VectorNegate(v);
    // Takes out the part of v along n, which leaves v in the plane of the normal. This is exact
    // for a normal of unit length; a zero normal, as GetTriangleData gives for a mesh without
    // normals, changes nothing.
    v = VectorSubtract(v, VectorScale(n, VectorDotProduct(v, n)));
    NormalizeOrZero(v);
    // Bad input coordinates can still produce NaN or infinity. Such a corner gets the same zero
    // vector as a degenerate triangle, so the value does not reach the stored lists.
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
        return {0, 0, 0, 0};
    return {v[0], v[1], v[2], 0};
}

} // namespace

// ---- TBaseMeshObject ----

TBaseMeshObject::TBaseMeshObject()
    : vertices_(std::make_unique<TAffineVectorList>()), normals_(std::make_unique<TAffineVectorList>())
{}

TBaseMeshObject::~TBaseMeshObject() = default;

void TBaseMeshObject::Assign(TPersistent* source)
{
    // Any class derived from TBaseMeshObject is accepted as the source, and just the name,
    // vertices and normals are taken from it. PrepareBoneMatrixInvertedMeshes uses this to get a
    // plain copy of a skinned mesh. The lists are copied into the existing list objects, so
    // pointers to those stay valid.
    if (auto* src = dynamic_cast<TBaseMeshObject*>(source)) {
        name_ = src->name_;
        vertices_->Assign(src->vertices_.get());
        normals_->Assign(src->normals_.get());
    } else {
        inherited::Assign(source);
    }
}

void TBaseMeshObject::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    // The version number that ReadFromFiler checks. Version 1 added the visible flag at the end; a
    // new field needs a higher number and a branch in the reader, because the fields carry no tags
    // and are found by their order alone.
    writer->WriteInteger(1);
    writer->WriteString(name_);
    vertices_->WriteToFiler(writer);
    normals_->WriteToFiler(writer);
    writer->WriteBoolean(visible_);
}

void TBaseMeshObject::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version < 0 || version > 1)
        RaiseFilerException(version);
    name_ = reader->ReadString();
    vertices_->ReadFromFiler(reader);
    normals_->ReadFromFiler(reader);
    // Version 0 archives end before this flag, so nothing may be read for them and the object
    // counts as visible.
    visible_ = version >= 1 ? reader->ReadBoolean() : true;
}

void TBaseMeshObject::AddToBarycenterSum(TAffineVector& sum, int& count)
{
    // Adds to sum and count without resetting them, so one pair can be handed through several
    // objects. Dividing the sum by the count, and dealing with a count of zero, is left to the
    // caller.
    AddVector(sum, vertices_->Sum());
    count += vertices_->Count();
}

void TBaseMeshObject::Clear()
{
    normals_->Clear();
    vertices_->Clear();
}

void TBaseMeshObject::Translate(const TAffineVector& delta)
{
    vertices_->Translate(delta);
}

TAffineVectorList* TBaseMeshObject::ExtractTriangles(TAffineVectorList*, TAffineVectorList*)
{
    // The base class has no notion of triangles and returns a new, empty list instead of null. As
    // with the overrides, the list belongs to the caller, who has to delete it.
    return new TAffineVectorList();
}

void TBaseMeshObject::BuildNormals(TIntegerList* vertexIndices, TMeshObjectMode mode, TIntegerList* normalIndices)
{
    // The mode and every index are checked before any normal is touched, since the indices are
    // used below to address vertices, normals and the normalOf table directly.
    Assert(mode == momTriangles || mode == momTriangleStrip, "BuildNormals: unsupported mode");
    const int n = vertexIndices->Count();
    const int vertexCount = vertices_->Count();
    for (int i = 0; i < n; ++i)
        Assert((*vertexIndices)[i] >= 0 && (*vertexIndices)[i] < vertexCount,
               "BuildNormals: vertex index out of range");
    // Left-over indices that do not fill a triangle are ignored: 8 indices as triangles give 2. A
    // strip of 5 indices gives 3 triangles, and one of fewer than 3 gives none, not a negative
    // count.
    const int triangles = mode == momTriangles ? n / 3 : std::max(0, n - 2);
    // The vertex positions of triangle k in its list, with the strip's odd triangles turned.
    auto corners = [&](int k, int32_t(&c)[3]) {
        if (mode == momTriangles) {
            c[0] = (*vertexIndices)[3 * k];
            c[1] = (*vertexIndices)[3 * k + 1];
            c[2] = (*vertexIndices)[3 * k + 2];
        } else if ((k & 1) == 0) {
            c[0] = (*vertexIndices)[k];
            c[1] = (*vertexIndices)[k + 1];
            c[2] = (*vertexIndices)[k + 2];
        } else {
            // In a strip each odd triangle runs the other way round. Swapping its last two corners
            // restores the common winding: for indices 0 1 2 3, triangle 0 is 0,1,2 and triangle 1
            // is 1,3,2. Without this the normals of neighbouring triangles would cancel out in the
            // sums.
            c[0] = (*vertexIndices)[k];
            c[1] = (*vertexIndices)[k + 2];
            c[2] = (*vertexIndices)[k + 1];
        }
    };
    const TAffineVectorList& v = *vertices_;
    // Without a list for normal indices, the normals are rebuilt from scratch, one per vertex and
    // under the same index. Each starts at zero, collects the plane normals of the triangles
    // around its vertex and is then brought to unit length. A vertex that no triangle uses keeps a
    // zero normal.
    if (normalIndices == nullptr) {
        normals_->Clear();
        normals_->AddNulls(vertexCount);
        for (int k = 0; k < triangles; ++k) {
            int32_t c[3];
            corners(k, c);
            const TAffineVector normal = CalcPlaneNormal(v[c[0]], v[c[1]], v[c[2]]);
            for (int32_t idx : c)
                AddVector((*normals_)[idx], normal);
        }
        for (int i = 0; i < normals_->Count(); ++i)
            NormalizeOrZero((*normals_)[i]);
        return;
    }
    // With a list for normal indices, the existing normals stay and new ones are appended, so
    // several index lists can be handled one after the other. Vertices shared within this call
    // share a normal, while a second call makes separate ones, which keeps an edge between the two
    // groups hard.
    const int oldCount = normals_->Count();
    std::vector<int32_t> normalOf(static_cast<size_t>(vertexCount), -1);
    for (int k = 0; k < triangles; ++k) {
        int32_t c[3];
        corners(k, c);
        const TAffineVector normal = CalcPlaneNormal(v[c[0]], v[c[1]], v[c[2]]);
        for (int32_t idx : c) {
            int32_t& mapped = normalOf[static_cast<size_t>(idx)];
            // The table starts at -1, which is below any count, so the first use of a vertex
            // appends a zero normal and stores its index. With 10 old normals the first vertex met
            // gets 10, which is no longer below oldCount, and later corners reuse it.
            if (mapped < oldCount)
                mapped = normals_->Add(TAffineVector{0, 0, 0});
            AddVector((*normals_)[mapped], normal);
            // One entry is written per triangle corner, in the corner order used above. A strip is
            // therefore written out in full: 5 vertex indices give 9 normal indices.
            normalIndices->Add(mapped);
        }
    }
    // Starts at oldCount because the earlier normals were finished by whoever added them.
    for (int i = oldCount; i < normals_->Count(); ++i)
        NormalizeOrZero((*normals_)[i]);
}

// ---- TMeshObject ----

TMeshObject::TMeshObject()
    : texCoords_(std::make_unique<TAffineVectorList>()), lightMapTexCoords_(std::make_unique<TAffineVectorList>()),
      colors_(std::make_unique<TVectorList>()), faceGroups_(std::make_unique<TFaceGroups>(this)),
      useVBO_(vGLVectorFileObjectsEnableVBOByDefault)
{}

TMeshObject* TMeshObject::CreateOwned(TMeshObjectList* AOwner)
{
    // The object is not tied to the scope of the caller: with a list given, the list deletes it in
    // Clear; without one, the caller has to.
    auto* mo = new TMeshObject();
    mo->AttachToList(AOwner);
    return mo;
}

void TMeshObject::AttachToList(TMeshObjectList* AOwner)
{
    // Sets the back pointer and the list entry together. The destructor depends on the pair: a
    // non-null owner_ means that the list still holds this object and has to be told.
    owner_ = AOwner;
    if (AOwner != nullptr)
        AOwner->Add(this);
}

TMeshObject::~TMeshObject()
{
    // Connectivity data kept by the mesh was derived from its mesh objects, so it is dropped
    // before one of them disappears. An object already detached by TMeshObjectList::Clear skips
    // this, as Clear has done it once for the whole list.
    if (owner_ != nullptr && owner_->Owner() != nullptr)
        owner_->Owner()->FreeSilhouetteConnectivity();
    // The face groups were given a pointer to this object, so they are removed while it is still
    // whole and not later, when the members are being destroyed.
    faceGroups_->Clear();
    // Takes the entry out of the list so that no dangling pointer stays behind.
    // TMeshObjectList::Clear sets owner_ to null first, because it is walking the list at that
    // moment.
    if (owner_ != nullptr)
        owner_->Remove(this);
}

void TMeshObject::Assign(TPersistent* source)
{
    inherited::Assign(source);
    auto* src = dynamic_cast<TMeshObject*>(source);
    // A source that is a mesh object of a simpler class has given its base data above, and the
    // texture coordinates, colours and face groups here stay as they were. The owner and the VBO
    // setting are not taken over from any source.
    if (src == nullptr)
        return;
    texCoords_->Assign(src->texCoords_.get());
    lightMapTexCoords_->Assign(src->lightMapTexCoords_.get());
    colors_->Assign(src->colors_.get());
    faceGroups_->Assign(src->faceGroups_.get());
    mode_ = src->mode_;
    renderingOptions_ = src->renderingOptions_;
    binormalsTexCoordIndex_ = src->binormalsTexCoordIndex_;
    tangentsTexCoordIndex_ = src->tangentsTexCoordIndex_;
    // The extra lists are dropped and copied one by one, so the two objects share no list.
    // Pointers obtained from TexCoordsEx before the call are invalid afterwards.
    texCoordsEx_.clear();
    for (const auto& list : src->texCoordsEx_) {
        auto copy = std::make_unique<TVectorList>();
        copy->Assign(list.get());
        texCoordsEx_.push_back(std::move(copy));
    }
}

void TMeshObject::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    // Version 3 stores the light map coordinates as a list of three-component vectors. Versions 1
    // and 2 held them as texture points and version 0 had none; ReadFromFiler still accepts all of
    // these.
    writer->WriteInteger(3);
    texCoords_->WriteToFiler(writer);
    lightMapTexCoords_->WriteToFiler(writer);
    colors_->WriteToFiler(writer);
    faceGroups_->WriteToFiler(writer);
    writer->WriteInteger(static_cast<int32_t>(mode_));
    // The size in bytes of the option set that follows. The reader refuses any other size, so more
    // than eight options would need a change on both sides.
    writer->WriteInteger(1);
    const uint8_t options = static_cast<uint8_t>(renderingOptions_.Bits());
    writer->Write(&options, 1);
    // The number of extra lists comes before the lists, and the two tangent-space indices come
    // last, since the reader needs the count to judge whether the indices are plausible.
    writer->WriteInteger(static_cast<int32_t>(texCoordsEx_.size()));
    for (const auto& list : texCoordsEx_)
        list->WriteToFiler(writer);
    writer->WriteInteger(binormalsTexCoordIndex_);
    writer->WriteInteger(tangentsTexCoordIndex_);
}

void TMeshObject::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version < 0 || version > 3)
        RaiseFilerException(version);
    texCoords_->ReadFromFiler(reader);
    if (version == 0) {
        lightMapTexCoords_->Clear();
    } else if (version < 3) {
        // Versions 1 and 2 hold texture points here. They have to be read with their own list type
        // to consume the right bytes, and are then converted entry by entry.
        TTexPointList points;
        points.ReadFromFiler(reader);
        lightMapTexCoords_->Clear();
        lightMapTexCoords_->SetCapacity(points.Count());
        for (int i = 0; i < points.Count(); ++i)
            lightMapTexCoords_->Add(points[i]);
    } else {
        lightMapTexCoords_->ReadFromFiler(reader);
    }
    colors_->ReadFromFiler(reader);
    faceGroups_->ReadFromFiler(reader);
    const int32_t mode = reader->ReadInteger();
    // The range is checked on the raw integer, before the cast, because the switches on mode_ in
    // this class only know the values in this range.
    if (mode < momTriangles || mode > momFaceGroups)
        throw EReadError("TMeshObject : invalid mode " + IntToStr(mode));
    mode_ = static_cast<TMeshObjectMode>(mode);
    if (reader->ReadInteger() != 1)
        throw EReadError("TMeshObject : rendering options of an unknown size");
    uint8_t options = 0;
    reader->Read(&options, 1);
    renderingOptions_ = TMeshObjectRenderingOptions::FromBits(options);
    texCoordsEx_.clear();
    // Archives before version 2 end here. The indices get fixed values, 2 for binormals and 1 for
    // tangents, and no lists are made until they are asked for. The face groups are checked on
    // this way out as well.
    if (version < 2) {
        binormalsTexCoordIndex_ = 2;
        tangentsTexCoordIndex_ = 1;
        CheckFaceGroupIndices();
        return;
    }
    const int32_t count = reader->ReadInteger();
    // Every list archive takes bytes of its own: a count beyond the bytes left is broken.
    if (count < 0 || count > BytesLeft(reader))
        throw EReadError("TMeshObject : invalid extra list count " + IntToStr(count));
    for (int32_t i = 0; i < count; ++i) {
        auto list = std::make_unique<TVectorList>();
        list->ReadFromFiler(reader);
        texCoordsEx_.push_back(std::move(list));
    }
    const int32_t binormals = reader->ReadInteger();
    const int32_t tangents = reader->ReadInteger();
    if (binormals < 0 || tangents < 0)
        throw EReadError("TMeshObject : negative tangent-space index");
    // Binormals and Tangents make the lists up to their index on first use: an index names a stored list or, the
    // lists being texture coordinates, one of the 32 texture units OpenGL names.
    const int32_t indexLimit = std::max<int32_t>(count, 32);
    if (binormals >= indexLimit || tangents >= indexLimit)
        throw EReadError("TMeshObject : tangent-space index out of range");
    binormalsTexCoordIndex_ = binormals;
    tangentsTexCoordIndex_ = tangents;
    // Comes last because the check compares the face group indices with the vertices, normals and
    // texture coordinates, which must all have been read by then.
    CheckFaceGroupIndices();
}

void TMeshObject::CheckFaceGroupIndices() const
{
    // Normal and texture-coordinate indices only matter where the mesh has such data: outside it they give zero.
    auto check = [](const TIntegerList* indices, int count, bool always, const char* what) {
        // An empty normal or texture coordinate list means that the mesh has no such data, and its
        // indices are let through. For vertices always is true, so with no vertices at all any
        // index is refused.
        if (!always && count == 0)
            return;
        for (int i = 0; i < indices->Count(); ++i)
            if ((*indices)[i] < 0 || (*indices)[i] >= count)
                throw EReadError(std::string("TMeshObject : face group ") + what + " index " + IntToStr((*indices)[i]) +
                                 " out of range");
    };
    for (int g = 0; g < faceGroups_->Count(); ++g) {
        // Face groups of other classes hold no vertex indices to compare and are passed over. The
        // check for the fuller class is nested here because it adds two more index lists to the
        // same group.
        const auto* group = dynamic_cast<const TFGVertexIndexList*>(faceGroups_->Items(g));
        if (group == nullptr)
            continue;
        check(group->VertexIndices(), Vertices()->Count(), true, "vertex");
        if (const auto* full = dynamic_cast<const TFGVertexNormalTexIndexList*>(group)) {
            check(full->NormalIndices(), Normals()->Count(), false, "normal");
            check(full->TexCoordIndices(), texCoords_->Count(), false, "texture coordinate");
        }
    }
}

void TMeshObject::Clear()
{
    inherited::Clear();
    faceGroups_->Clear();
    colors_->Clear();
    texCoords_->Clear();
    lightMapTexCoords_->Clear();
    // The extra lists are emptied but kept, so their numbers, the binormal and tangent indices and
    // pointers to the lists remain usable for refilling the mesh.
    for (auto& list : texCoordsEx_)
        list->Clear();
}

TVectorList* TMeshObject::TexCoordsEx(int index)
{
    if (index < 0)
        throw EListError("Invalid list index");
    // Asking for a list creates it together with those before it: index 2 on a fresh object makes
    // three empty lists. Each list is allocated on its own, so growing the vector does not move
    // lists that were handed out earlier.
    while (static_cast<int>(texCoordsEx_.size()) <= index)
        texCoordsEx_.push_back(std::make_unique<TVectorList>());
    return texCoordsEx_[static_cast<size_t>(index)].get();
}

void TMeshObject::SetBinormalsTexCoordIndex(int value)
{
    Assert(value >= 0, "Negative binormals index");
    binormalsTexCoordIndex_ = value;
}

void TMeshObject::SetTangentsTexCoordIndex(int value)
{
    Assert(value >= 0, "Negative tangents index");
    tangentsTexCoordIndex_ = value;
}

TAffineVectorList* TMeshObject::ExtractTriangles(TAffineVectorList* texCoords, TAffineVectorList* normals)
{
    // Held by a smart pointer until the end, so that an exception in one of the copying steps does
    // not leak the list. The caller becomes the owner of what is returned.
    auto result = std::make_unique<TAffineVectorList>();
    switch (mode_) {
    case momTriangles:
        // Plain triangles need three vertices each. If the count does not divide by 3, for example
        // 7, the returned list stays empty.
        if (Vertices()->Count() % 3 == 0)
            result->Assign(Vertices());
        if (texCoords != nullptr)
            texCoords->Assign(texCoords_.get());
        if (normals != nullptr)
            normals->Assign(Normals());
        break;
    case momTriangleStrip:
        // Vertices, texture coordinates and normals go through the same conversion, so the entries
        // at one position in the three results belong to the same corner.
        StripToTriangleList(Vertices(), result.get());
        if (texCoords != nullptr)
            StripToTriangleList(texCoords_.get(), texCoords);
        if (normals != nullptr)
            StripToTriangleList(Normals(), normals);
        break;
    case momFaceGroups:
        faceGroups_->AddToTriangles(result.get(), texCoords, normals);
        break;
    default:
        Assert(false, "ExtractTriangles: unknown mode");
    }
    return result.release();
}

int TMeshObject::TriangleCount()
{
    switch (mode_) {
    case momTriangles:
        // In the modes without face groups the vertex list is itself the sequence of corners, so
        // its length gives the count: 9 vertices are 3 triangles, or 7 when read as a strip. With
        // face groups each group counts its own.
        return Vertices()->Count() / 3;
    case momTriangleStrip:
        return std::max(0, Vertices()->Count() - 2);
    case momFaceGroups: {
        int n = 0;
        for (int i = 0; i < faceGroups_->Count(); ++i)
            n += faceGroups_->Items(i)->TriangleCount();
        return n;
    }
    default:
        Assert(false, "TriangleCount: unknown mode");
        return 0;
    }
}

void TMeshObject::GetExtents(TAffineVector& min, TAffineVector& max)
{
    Vertices()->GetExtents(min, max);
}

bool TMeshObject::PointInObject(const TAffineVector& aPoint)
{
    TAffineVector min, max;
    GetExtents(min, max);
    // Tests against the axis-aligned box around the vertices, not against the surface, and counts
    // a point on the border as inside. A point in an empty corner of the box is therefore reported
    // as inside too.
    for (int k = 0; k < 3; ++k)
        if (aPoint[k] < min[k] || aPoint[k] > max[k])
            return false;
    return true;
}

void TMeshObject::Prepare()
{
    // Resets the whole record of valid buffers, so that none of them counts as up to date after
    // the preparation.
    validBuffers_ = {};
    for (int i = 0; i < faceGroups_->Count(); ++i)
        faceGroups_->Items(i)->Prepare();
}

void TMeshObject::PrepareMaterialLibraryCache(TGLMaterialLibrary* matLib)
{
    faceGroups_->PrepareMaterialLibraryCache(matLib);
}

void TMeshObject::DropMaterialLibraryCache()
{
    faceGroups_->DropMaterialLibraryCache();
}

TFGVertexIndexList* TMeshObject::FaceGroupOfTriangle(int tri, int& local) const
{
    // Triangles are numbered through all face groups in list order, and first is the number of the
    // first triangle in the current group. With groups of 4 and 6 triangles, triangle 5 is number
    // 1 of the second group. A number past the last group gives null; tri must not be negative.
    int first = 0;
    for (int i = 0; i < faceGroups_->Count(); ++i) {
        TFaceGroup* group = faceGroups_->Items(i);
        const int n = group->TriangleCount();
        if (tri < first + n) {
            auto* indexed = dynamic_cast<TFGVertexIndexList*>(group);
            Assert(indexed != nullptr, "Face group without vertex indices");
            local = tri - first;
            return indexed;
        }
        first += n;
    }
    return nullptr;
}

bool TMeshObject::TriangleCorners(int tri, int32_t (&corners)[3]) const
{
    switch (mode_) {
    case momTriangles:
        // Yields positions in the vertex list for the three corners of a triangle number, whatever
        // the mode. Strip triangles keep the order of the strip here, unlike in BuildNormals: the
        // callers only match corners with their data, and the tangent computation sorts them
        // anyway.
        corners[0] = 3 * tri;
        corners[1] = 3 * tri + 1;
        corners[2] = 3 * tri + 2;
        break;
    case momTriangleStrip:
        corners[0] = tri;
        corners[1] = tri + 1;
        corners[2] = tri + 2;
        break;
    case momFaceGroups: {
        int t = 0;
        TFGVertexIndexList* group = FaceGroupOfTriangle(tri, t);
        if (group == nullptr)
            return false;
        int at[3];
        switch (group->Mode()) {
        case fgmmTriangles:
        case fgmmFlatTriangles:
            // These are positions in the group's index list, not yet vertices; they are looked up
            // in that list after the switch. Counting starts anew in each group, hence t and not
            // tri.
            at[0] = 3 * t;
            at[1] = 3 * t + 1;
            at[2] = 3 * t + 2;
            break;
        case fgmmTriangleStrip:
            at[0] = t;
            at[1] = t + 1;
            at[2] = t + 2;
            break;
        case fgmmTriangleFan:
            at[0] = 0;
            at[1] = t + 1;
            at[2] = t + 2;
            break;
        case fgmmQuads: {
            // Each quad holds two triangles and four indices. Triangles 4 and 5 both belong to the
            // quad starting at 8: the even one takes 8, 9, 10 and the odd one 8, 10, 11, so they
            // share the diagonal.
            const int q = (t / 2) * 4;
            at[0] = q;
            at[1] = (t & 1) == 0 ? q + 1 : q + 2;
            at[2] = (t & 1) == 0 ? q + 2 : q + 3;
            break;
        }
        default:
            Assert(false, "Unknown face group mode");
        }
        const TIntegerList* I = group->VertexIndices();
        for (int c = 0; c < 3; ++c) {
            // TriangleCount and the index list must agree. A group that reports more triangles
            // than its indices cover is caught here, before the list is read.
            Assert(at[c] >= 0 && at[c] < I->Count(), "Face group index list too short");
            corners[c] = (*I)[at[c]];
        }
        break;
    }
    default:
        Assert(false, "Unknown mesh object mode");
    }
    // Covers all modes: a triangle number too high for a plain list or a strip, and an index in a
    // face group that points past the vertices.
    const int vertexCount = Vertices()->Count();
    for (int32_t c : corners)
        Assert(c >= 0 && c < vertexCount, "Triangle corner outside the vertices");
    return true;
}

void TMeshObject::GetTriangleData(int tri, TAffineVectorList* list, TAffineVector& v0, TAffineVector& v1,
                                  TAffineVector& v2)
{
    int32_t c[3];
    // When no face group holds the triangle, the three outputs keep whatever the caller had in
    // them. A list shorter than the vertices is a different case and gives zero vectors for the
    // corners it does not reach.
    if (!TriangleCorners(tri, c))
        return;
    TAffineVector* out[3] = {&v0, &v1, &v2};
    // The list is any one that runs parallel to the vertices, such as normals or texture
    // coordinates. It may be empty, which lets BuildTangentSpace work on meshes without normals.
    for (int k = 0; k < 3; ++k)
        *out[k] = c[k] < list->Count() ? (*list)[c[k]] : TAffineVector{0, 0, 0};
}

void TMeshObject::GetTriangleData(int tri, TVectorList* list, TVector& v0, TVector& v1, TVector& v2)
{
    int32_t c[3];
    if (!TriangleCorners(tri, c))
        return;
    TVector* out[3] = {&v0, &v1, &v2};
    for (int k = 0; k < 3; ++k)
        *out[k] = c[k] < list->Count() ? (*list)[c[k]] : TVector{0, 0, 0, 0};
}

void TMeshObject::SetTriangleData(int tri, TAffineVectorList* list, const TAffineVector& v0, const TAffineVector& v1,
                                  const TAffineVector& v2)
{
    int32_t c[3];
    if (!TriangleCorners(tri, c))
        return;
    const TAffineVector* in[3] = {&v0, &v1, &v2};
    // The list is never enlarged, so corners beyond its end are dropped. Callers size it to the
    // vertex count first, as BuildTangentSpace does. A vertex shared by several triangles has one
    // slot, and the last write to it stays.
    for (int k = 0; k < 3; ++k)
        if (c[k] < list->Count())
            (*list)[c[k]] = *in[k];
}

void TMeshObject::SetTriangleData(int tri, TVectorList* list, const TVector& v0, const TVector& v1, const TVector& v2)
{
    int32_t c[3];
    if (!TriangleCorners(tri, c))
        return;
    const TVector* in[3] = {&v0, &v1, &v2};
    for (int k = 0; k < 3; ++k)
        if (c[k] < list->Count())
            (*list)[c[k]] = *in[k];
}

void TMeshObject::BuildTangentSpace(bool buildBinormals, bool buildTangents)
{
    // Both lists live among the extra texture coordinate lists and are created on demand. They are
    // emptied even when only one of them is rebuilt, so a call for tangents alone leaves no
    // binormals.
    TVectorList* tangents = Tangents();
    TVectorList* binormals = Binormals();
    tangents->Clear();
    binormals->Clear();
    // Gives each vertex a zero entry, since SetTriangleData writes only to entries that exist.
    // Vertices that belong to no triangle keep the zero vector.
    if (buildTangents)
        tangents->AddNulls(Vertices()->Count());
    if (buildBinormals)
        binormals->AddNulls(Vertices()->Count());
    const int triangles = TriangleCount();
    for (int tri = 0; tri < triangles; ++tri) {
        TAffineVector p[3], n[3], t[3];
        GetTriangleData(tri, Vertices(), p[0], p[1], p[2]);
        GetTriangleData(tri, Normals(), n[0], n[1], n[2]);
        GetTriangleData(tri, texCoords_.get(), t[0], t[1], t[2]);
        // The first two texture components, gathered by component instead of by corner, as
        // TangentSpaceVector expects them.
        const float s[3] = {t[0][0], t[1][0], t[2][0]};
        const float tt[3] = {t[0][1], t[1][1], t[2][1]};
        TVector tangent[3], binormal[3];
        for (int j = 0; j < 3; ++j) {
            // The tangent follows growing s along a line of constant t, the binormal growing t
            // along a line of constant s, so the two calls differ just in which component is
            // major. The corners of a triangle differ by their normal alone.
            if (buildTangents)
                tangent[j] = TangentSpaceVector(p, tt, s, n[j]);
            if (buildBinormals)
                binormal[j] = TangentSpaceVector(p, s, tt, n[j]);
        }
        // Written to the slots of the shared vertices without summing: where triangles meet, the
        // vector of the one with the highest number remains.
        if (buildTangents)
            SetTriangleData(tri, tangents, tangent[0], tangent[1], tangent[2]);
        if (buildBinormals)
            SetTriangleData(tri, binormals, binormal[0], binormal[1], binormal[2]);
    }
}

// ---- TMeshObjectList ----

TMeshObjectList::~TMeshObjectList()
{
    Clear();
}

TMeshObject* TMeshObjectList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("Invalid list index");
    // The static cast rests on the list holding mesh objects alone. ReadFromFiler enforces this
    // through CheckItemClass, and code that adds entries has to keep to it.
    return static_cast<TMeshObject*>(inherited::Items(index));
}

void TMeshObjectList::ReadFromFiler(TVirtualReader* reader)
{
    Clear();
    // The handler checks the class of the objects as they come out of the archive, so that
    // something else is refused before it is used as a mesh object.
    ReadFromFilerWithEvent(reader, MakeMethod<&TMeshObjectList::CheckItemClass>(this));
    for (int i = 0; i < Count(); ++i) {
        auto* mo = static_cast<TMeshObject*>(inherited::Items(i));
        // An archive can hold an empty entry, for which there is no object to check in the
        // handler. It is refused here, because the methods of this list call their items without
        // testing for null.
        if (mo == nullptr)
            throw Exception("Broken ObjectList archive");
        // Objects made by the archive reader do not pass through AttachToList, so the back pointer
        // is set here. Without it their destructor would not take them off the list, and a skinned
        // mesh could not find its skeleton.
        mo->owner_ = this;
    }
    // A separate loop, after all owners are set, because a skinned mesh reaches the skeleton
    // through its list and the mesh that owns the list. It uses the bone matrices as they stand at
    // this moment.
    for (int i = 0; i < Count(); ++i)
        if (auto* skinned = dynamic_cast<TSkeletonMeshObject*>(Items(i)))
            skinned->PrepareBoneMatrixInvertedMeshes();
}

void TMeshObjectList::CheckItemClass(TObject* sender)
{
    if (dynamic_cast<TMeshObject*>(sender) == nullptr)
        throw Exception("Broken ObjectList archive");
}

void TMeshObjectList::Clear()
{
    if (owner_ != nullptr)
        owner_->FreeSilhouetteConnectivity();
    // Done while the mesh objects still exist, as the call goes through each of them to its face
    // groups.
    DropMaterialLibraryCache();
    for (int i = Count() - 1; i >= 0; --i) {
        auto* mo = static_cast<TMeshObject*>(inherited::Items(i));
        // Detaches the object before deleting it. Otherwise its destructor would call Remove on
        // the list this loop is walking. The null test covers entries left by a read that broke
        // off.
        if (mo != nullptr)
            mo->owner_ = nullptr;
        delete mo;
    }
    inherited::Clear();
}

void TMeshObjectList::GetExtents(TAffineVector& min, TAffineVector& max)
{
    // Starts with an inside-out box, so that the first object replaces both limits. An empty list
    // returns it unchanged, with min above max, which callers can take as a sign that there are no
    // extents.
    min = {1e30f, 1e30f, 1e30f};
    max = {-1e30f, -1e30f, -1e30f};
    for (int i = 0; i < Count(); ++i) {
        TAffineVector lo, hi;
        Items(i)->GetExtents(lo, hi);
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], lo[k]);
            max[k] = std::max(max[k], hi[k]);
        }
    }
}

void TMeshObjectList::Translate(const TAffineVector& delta)
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->Translate(delta);
}

TAffineVectorList* TMeshObjectList::ExtractTriangles(TAffineVectorList* texCoords, TAffineVectorList* normals)
{
    // Joins the triangles of all objects in list order. The optional outputs are appended to and
    // not cleared, so the caller decides whether they start empty.
    auto result = std::make_unique<TAffineVectorList>();
    TAffineVectorList scratchTexCoords, scratchNormals;
    for (int i = 0; i < Count(); ++i) {
        std::unique_ptr<TAffineVectorList> triangles(Items(i)->ExtractTriangles(
            texCoords != nullptr ? &scratchTexCoords : nullptr, normals != nullptr ? &scratchNormals : nullptr));
        // Each object hands over a new list that the smart pointer frees after its content has
        // been added.
        result->Add(triangles.get());
        if (texCoords != nullptr) {
            texCoords->Add(&scratchTexCoords);
            // The scratch list is emptied after each object. An object that appends to it, as the
            // face group mode does, would otherwise repeat the coordinates of the objects before
            // it.
            scratchTexCoords.Flush();
        }
        if (normals != nullptr) {
            normals->Add(&scratchNormals);
            scratchNormals.Flush();
        }
    }
    return result.release();
}

int TMeshObjectList::TriangleCount()
{
    int n = 0;
    for (int i = 0; i < Count(); ++i)
        n += Items(i)->TriangleCount();
    return n;
}

void TMeshObjectList::Prepare()
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->Prepare();
}

TMeshObject* TMeshObjectList::FindMeshByName(const std::string& MeshName) const
{
    // Names need not be unique: the object with the lowest index wins. Null tells that none has
    // the name.
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Name() == MeshName)
            return Items(i);
    return nullptr;
}

void TMeshObjectList::BuildTangentSpace(bool buildBinormals, bool buildTangents)
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->BuildTangentSpace(buildBinormals, buildTangents);
}

void TMeshObjectList::PrepareMaterialLibraryCache(TGLMaterialLibrary* matLib)
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->PrepareMaterialLibraryCache(matLib);
}

void TMeshObjectList::DropMaterialLibraryCache()
{
    // Goes past Items and tests for null because Clear calls this, and Clear must also cope with a
    // list that was only partly read and holds empty entries.
    for (int i = 0; i < Count(); ++i)
        if (auto* mo = static_cast<TMeshObject*>(inherited::Items(i)))
            mo->DropMaterialLibraryCache();
}

bool TMeshObjectList::UseVBO() const
{
    // True only if no object has VBOs switched off, so a single one is enough for false, and an
    // empty list gives true.
    for (int i = 0; i < Count(); ++i)
        if (!Items(i)->UseVBO())
            return false;
    return true;
}

void TMeshObjectList::SetUseVBO(bool value)
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->SetUseVBO(value);
}

} // namespace vx

namespace vx {

namespace {

// A namespace constant because its address and references to it are handed out:
// TBonePalette::Global returns it for unknown bones, and TSkeletonBone::PrepareGlobalMatrices
// points to it when the frame has no matrix for a bone.
constexpr TMatrix kIdentityMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// The largest weight table (and pointer array) an archive may ask for.
constexpr int64_t kMaxBoneWeightTableBytes = int64_t(256) << 20;

[[noreturn]] void BrokenObjectList()
{
    throw Exception("Broken ObjectList archive");
}

// The normal (w = 0) transformed by the rotation and scale of m.
TAffineVector TransformNormal(const TAffineVector& n, const TMatrix& m)
{
    // Vectors are rows multiplied from the left, so component j is the sum of n[i] * m[i][j]. In a
    // product of matrices the left one therefore acts first. The fourth row, the translation, is
    // left out.
    return {n[0] * m[0][0] + n[1] * m[1][0] + n[2] * m[2][0], n[0] * m[0][1] + n[1] * m[1][1] + n[2] * m[2][1],
            n[0] * m[0][2] + n[1] * m[1][2] + n[2] * m[2][2]};
}

TAffineVector TransformPoint(const TAffineVector& v, const TMatrix& m)
{
    // The same row convention as for normals, with the translation in m[3] added: a matrix whose
    // fourth row is (3,0,0,1) and whose rest is the identity moves (1,2,0) to (4,2,0).
    return {v[0] * m[0][0] + v[1] * m[1][0] + v[2] * m[2][0] + m[3][0],
            v[0] * m[0][1] + v[1] * m[1][1] + v[2] * m[2][1] + m[3][1],
            v[0] * m[0][2] + v[1] * m[1][2] + v[2] * m[2][2] + m[3][2]};
}

// The bones of a skeleton by bone ID, depth-first, a later bone with the same ID winning. IDs come from files:
// those up to a few times the number of bones sit in a dense table, the rare far ones in a map, so that an ID
// never sizes an allocation.
template <class P> class TBoneIDTable {
public:
    template <class Value> void Collect(const TSkeletonBoneList* roots, Value value)
    {
        // The bones are gathered first and sorted into the tables afterwards, because the limit
        // for the dense table depends on how many there are.
        std::vector<std::pair<int, P>> entries;
        auto walk = [&](auto& self, const TSkeletonBoneList* list) -> void {
            for (int i = 0; i < list->Count(); ++i) {
                TSkeletonBone* bone = list->Items(i);
                // A negative ID stands for no bone, so such a bone is left out. Its children are
                // still visited and may have IDs of their own.
                if (bone->BoneID() >= 0)
                    entries.emplace_back(bone->BoneID(), value(bone));
                self(self, bone);
            }
        };
        walk(walk, roots);
        // With 10 bones the limit is 296: ID 295 goes into the dense table, which grows to 296
        // entries at most, while ID 1000000 costs a single map entry.
        const size_t denseLimit = entries.size() * 4 + 256;
        for (const auto& [id, p] : entries) {
            highest_ = std::max(highest_, id);
            if (static_cast<size_t>(id) < denseLimit) {
                if (static_cast<size_t>(id) >= dense_.size())
                    dense_.resize(static_cast<size_t>(id) + 1, nullptr);
                dense_[static_cast<size_t>(id)] = p;
            } else {
                far_[id] = p;
            }
        }
    }
    // nil for an ID no bone has.
    P Find(int id) const
    {
        if (id < 0)
            return nullptr;
        // Inside the dense table a null entry is a gap in the IDs and the final answer. IDs in the
        // map are at or above the limit, and the table is never longer than that, so the map need
        // not be asked here.
        if (static_cast<size_t>(id) < dense_.size())
            return dense_[static_cast<size_t>(id)];
        const auto it = far_.find(id);
        return it == far_.end() ? nullptr : it->second;
    }
    // -1 without bones.
    int Highest() const { return highest_; }

private:
    std::vector<P> dense_;
    std::unordered_map<int, P> far_;
    int highest_ = -1;
};

// The global matrices of a skeleton's bones by bone ID; the identity for an ID no bone has.
class TBonePalette {
public:
    explicit TBonePalette(TSkeleton* skeleton)
    {
        // Stores pointers to the matrices inside the bones. The palette is thus quick to build and
        // follows later changes of the matrices, but it must not outlive the bones. A null
        // skeleton leaves it empty, and each ID then yields the identity.
        if (skeleton != nullptr)
            globals_.Collect(skeleton->RootBones(), [](TSkeletonBone* bone) { return &bone->GlobalMatrix(); });
    }
    // The bone's global matrix; the identity for an ID that names no bone.
    const TMatrix& Global(int boneID) const
    {
        const TMatrix* global = globals_.Find(boneID);
        return global != nullptr ? *global : kIdentityMatrix;
    }

private:
    TBoneIDTable<const TMatrix*> globals_;
};

int64_t ReaderBytesLeft(TVirtualReader* reader)
{
    TStream* stream = reader->Stream();
    return std::max<int64_t>(0, stream->Size() - stream->Position());
}

} // namespace

// ---- TMeshObjectList: morphing ----

void TMeshObjectList::MorphTo(int morphTargetIndex)
{
    // Objects that cannot morph are passed over. Each of the others checks the index against its
    // own targets, so the index has to be valid in all of them; MorphTargetCount gives the limit.
    for (int i = 0; i < Count(); ++i)
        if (auto* mo = dynamic_cast<TMorphableMeshObject*>(Items(i)))
            mo->MorphTo(morphTargetIndex);
}

void TMeshObjectList::Lerp(int morphTargetIndex1, int morphTargetIndex2, float lerpFactor)
{
    for (int i = 0; i < Count(); ++i)
        if (auto* mo = dynamic_cast<TMorphableMeshObject*>(Items(i)))
            mo->Lerp(morphTargetIndex1, morphTargetIndex2, lerpFactor);
}

int TMeshObjectList::MorphTargetCount() const
{
    // The smallest count among the morphable objects, so that an index below it is valid in each:
    // counts of 5 and 3 give 3. The starting value doubles as the mark for having found no such
    // object, which gives 0.
    int result = std::numeric_limits<int>::max();
    for (int i = 0; i < Count(); ++i)
        if (auto* mo = dynamic_cast<TMorphableMeshObject*>(Items(i)))
            result = std::min(result, mo->MorphTargets()->Count());
    return result == std::numeric_limits<int>::max() ? 0 : result;
}

// ---- TMeshMorphTarget ----

TMeshMorphTarget* TMeshMorphTarget::CreateOwned(TMeshMorphTargetList* AOwner)
{
    auto* target = new TMeshMorphTarget();
    target->owner_ = AOwner;
    if (AOwner != nullptr)
        AOwner->Add(target);
    return target;
}

TMeshMorphTarget::~TMeshMorphTarget()
{
    // TMeshMorphTargetList::Clear sets owner_ to null before it deletes, so this removal is for a
    // target that is deleted on its own.
    if (owner_ != nullptr)
        owner_->Remove(this);
}

void TMeshMorphTarget::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    writer->WriteInteger(0);
}

void TMeshMorphTarget::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
}

// ---- TMeshMorphTargetList ----

TMeshMorphTargetList::~TMeshMorphTargetList()
{
    Clear();
}

TMeshMorphTarget* TMeshMorphTargetList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("Invalid list index");
    return static_cast<TMeshMorphTarget*>(inherited::Items(index));
}

void TMeshMorphTargetList::CheckItemClass(TObject* sender)
{
    if (dynamic_cast<TMeshMorphTarget*>(sender) == nullptr)
        BrokenObjectList();
}

void TMeshMorphTargetList::ReadFromFiler(TVirtualReader* reader)
{
    Clear();
    ReadFromFilerWithEvent(reader, MakeMethod<&TMeshMorphTargetList::CheckItemClass>(this));
    for (int i = 0; i < Count(); ++i) {
        auto* target = static_cast<TMeshMorphTarget*>(inherited::Items(i));
        if (target == nullptr)
            BrokenObjectList();
        // Targets from an archive are created without an owner. Setting it here makes deleting a
        // single target later take it out of the list.
        target->owner_ = this;
    }
}

void TMeshMorphTargetList::Clear()
{
    for (int i = Count() - 1; i >= 0; --i) {
        auto* target = static_cast<TMeshMorphTarget*>(inherited::Items(i));
        // Cuts the link so that the target's destructor leaves the list alone while the loop is
        // still running over it.
        if (target != nullptr)
            target->owner_ = nullptr;
        delete target;
    }
    inherited::Clear();
}

void TMeshMorphTargetList::Translate(const TAffineVector& delta)
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->Translate(delta);
}

// ---- TMorphableMeshObject ----

TMorphableMeshObject::TMorphableMeshObject() : morphTargets_(std::make_unique<TMeshMorphTargetList>(this)) {}

TMorphableMeshObject::~TMorphableMeshObject() = default;

void TMorphableMeshObject::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    // A version number of this class, separate from the one the base class has written. Each level
    // of the hierarchy can thus change its format without touching the others.
    writer->WriteInteger(0);
    morphTargets_->WriteToFiler(writer);
}

void TMorphableMeshObject::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
    morphTargets_->ReadFromFiler(reader);
}

void TMorphableMeshObject::Clear()
{
    inherited::Clear();
    morphTargets_->Clear();
}

void TMorphableMeshObject::Translate(const TAffineVector& delta)
{
    inherited::Translate(delta);
    // The targets hold absolute positions, not offsets. If they were not moved as well, the next
    // MorphTo or Lerp would put the mesh back where it was.
    morphTargets_->Translate(delta);
    InvalidateBuffer(vbVertices);
}

void TMorphableMeshObject::MorphTo(int morphTargetIndex)
{
    // Index 0 is accepted on an object that has no targets and changes nothing, so the basic shape
    // can be requested without asking whether there are targets.
    if (morphTargetIndex == 0 && morphTargets_->Count() == 0)
        return;
    // The cast to unsigned turns a negative index into a very large one, so one comparison covers
    // both ends of the range.
    Assert(static_cast<unsigned>(morphTargetIndex) < static_cast<unsigned>(morphTargets_->Count()),
           "MorphTo: invalid morph target index");
    TMeshMorphTarget* target = morphTargets_->Items(morphTargetIndex);
    // A target may carry vertices, normals or both. What it lacks stays as it is in the mesh, and
    // its buffer remains valid.
    if (target->Vertices()->Count() > 0) {
        Vertices()->Assign(target->Vertices());
        InvalidateBuffer(vbVertices);
    }
    if (target->Normals()->Count() > 0) {
        Normals()->Assign(target->Normals());
        InvalidateBuffer(vbNormals);
    }
}

void TMorphableMeshObject::Lerp(int morphTargetIndex1, int morphTargetIndex2, float lerpFactor)
{
    const auto count = static_cast<unsigned>(morphTargets_->Count());
    Assert(static_cast<unsigned>(morphTargetIndex1) < count && static_cast<unsigned>(morphTargetIndex2) < count,
           "Lerp: invalid morph target index");
    // At the two ends the target is copied exactly, without rounding from the interpolation. The
    // indices have been checked before, so on an object without targets this method refuses even
    // the case that MorphTo lets pass.
    if (lerpFactor == 0) {
        MorphTo(morphTargetIndex1);
        return;
    }
    if (lerpFactor == 1) {
        MorphTo(morphTargetIndex2);
        return;
    }
    TMeshMorphTarget* a = morphTargets_->Items(morphTargetIndex1);
    TMeshMorphTarget* b = morphTargets_->Items(morphTargetIndex2);
    // The first target decides which data is blended, and the second is expected to hold matching
    // lists.
    if (a->Vertices()->Count() > 0) {
        Vertices()->Lerp(a->Vertices(), b->Vertices(), lerpFactor);
        InvalidateBuffer(vbVertices);
    }
    if (a->Normals()->Count() > 0) {
        Normals()->Lerp(a->Normals(), b->Normals(), lerpFactor);
        // Blended unit vectors come out shorter: halfway between (1,0,0) and (0,1,0) lies
        // (0.5,0.5,0) with a length of about 0.71. Lighting needs unit length again.
        Normals()->Normalize();
        InvalidateBuffer(vbNormals);
    }
}

// ---- TSkeletonFrame ----

TSkeletonFrame::TSkeletonFrame()
    : position_(std::make_unique<TAffineVectorList>()), rotation_(std::make_unique<TAffineVectorList>()),
      quaternion_(std::make_unique<TQuaternionList>())
{}

TSkeletonFrame* TSkeletonFrame::CreateOwned(TSkeletonFrameList* aOwner)
{
    auto* frame = new TSkeletonFrame();
    frame->owner_ = aOwner;
    if (aOwner != nullptr)
        aOwner->Add(frame);
    return frame;
}

TSkeletonFrame::~TSkeletonFrame()
{
    if (owner_ != nullptr)
        owner_->Remove(this);
}

void TSkeletonFrame::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    writer->WriteInteger(1);
    writer->WriteString(name_);
    position_->WriteToFiler(writer);
    rotation_->WriteToFiler(writer);
    quaternion_->WriteToFiler(writer);
    writer->WriteInteger(static_cast<int32_t>(transformMode_));
}

void TSkeletonFrame::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version < 0 || version > 1)
        RaiseFilerException(version);
    name_ = reader->ReadString();
    position_->ReadFromFiler(reader);
    rotation_->ReadFromFiler(reader);
    if (version == 1) {
        quaternion_->ReadFromFiler(reader);
        const int32_t mode = reader->ReadInteger();
        // Checked before the cast, since the rest of the class treats any value other than
        // sftRotation as quaternions.
        if (mode < sftRotation || mode > sftQuaternion)
            throw EReadError("TSkeletonFrame : invalid transform mode " + IntToStr(mode));
        transformMode_ = static_cast<TSkeletonFrameTransform>(mode);
    } else {
        // Version 0 knew only rotations, so the quaternions a reused frame may still have are
        // dropped and the mode is set to match.
        quaternion_->Clear();
        transformMode_ = sftRotation;
    }
    // The cached matrices belong to the lists as they were before reading.
    FlushLocalMatrixList();
}

const std::vector<TMatrix>& TSkeletonFrame::LocalMatrixList()
{
    // The matrices are built on first use and kept. Nothing notices a change made through the
    // position, rotation or quaternion lists, so code that edits those must call
    // FlushLocalMatrixList. The returned reference is valid until then.
    if (localMatrixList_)
        return *localMatrixList_;
    auto list = std::make_unique<std::vector<TMatrix>>();
    // The mode says which list is in force, and its length sets the number of matrices. The index
    // in the list is the bone ID that TSkeletonBone::PrepareGlobalMatrices looks up.
    const int n = transformMode_ == sftRotation ? rotation_->Count() : quaternion_->Count();
    list->reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        TMatrix m;
        if (transformMode_ == sftRotation) {
            const TAffineVector r = (*rotation_)[i];
            // The turns are applied about X, then Y, then Z; the order matters and is the same in
            // ConvertRotationsToQuaternions. An angle of zero would multiply by the identity, so
            // that product is left out.
            m = r[0] != 0 ? CreateRotationMatrixX(r[0]) : kIdentityMatrix;
            if (r[1] != 0)
                m = MatrixMultiply(m, CreateRotationMatrixY(r[1]));
            if (r[2] != 0)
                m = MatrixMultiply(m, CreateRotationMatrixZ(r[2]));
        } else {
            m = QuaternionToMatrix((*quaternion_)[i]);
        }
        // A bone without a stored position gets no translation, so a short position list does not
        // shift the other bones. The position fills the fourth row, where row vectors have their
        // translation.
        const TAffineVector p = i < position_->Count() ? (*position_)[i] : TAffineVector{0, 0, 0};
        m[3] = {p[0], p[1], p[2], 1};
        list->push_back(m);
    }
    localMatrixList_ = std::move(list);
    return *localMatrixList_;
}

void TSkeletonFrame::FlushLocalMatrixList()
{
    localMatrixList_.reset();
}

void TSkeletonFrame::ConvertQuaternionsToRotations(bool KeepQuaternions)
{
    rotation_->Clear();
    for (int i = 0; i < quaternion_->Count(); ++i) {
        TTransformations t{};
        // If the matrix cannot be decomposed, zero angles are stored instead. An entry has to be
        // added in any case, because the index ties it to its bone and its position.
        if (MatrixDecompose(QuaternionToMatrix((*quaternion_)[i]), t))
            rotation_->Add(t[ttRotateX], t[ttRotateY], t[ttRotateZ]);
        else
            rotation_->Add(TAffineVector{0, 0, 0});
    }
    // The transform mode is not changed here. A frame still in quaternion mode would yield no
    // matrices once its quaternions are gone, so the caller has to switch the mode; the list
    // version does it on request.
    if (!KeepQuaternions)
        quaternion_->Clear();
    FlushLocalMatrixList();
}

void TSkeletonFrame::ConvertRotationsToQuaternions(bool KeepRotations)
{
    quaternion_->Clear();
    for (int i = 0; i < rotation_->Count(); ++i) {
        const TAffineVector r = (*rotation_)[i];
        // Uses the turns in the same X, Y, Z order as LocalMatrixList, so that the quaternion
        // describes the same pose as the angles it replaces.
        TMatrix m = MatrixMultiply(kIdentityMatrix, CreateRotationMatrixX(r[0]));
        m = MatrixMultiply(m, CreateRotationMatrixY(r[1]));
        m = MatrixMultiply(m, CreateRotationMatrixZ(r[2]));
        quaternion_->Add(QuaternionFromMatrix(m));
    }
    if (!KeepRotations)
        rotation_->Clear();
    FlushLocalMatrixList();
}

// ---- TSkeletonFrameList ----

TSkeletonFrameList::~TSkeletonFrameList()
{
    Clear();
}

TSkeletonFrame* TSkeletonFrameList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("Invalid list index");
    return static_cast<TSkeletonFrame*>(inherited::Items(index));
}

void TSkeletonFrameList::CheckItemClass(TObject* sender)
{
    if (dynamic_cast<TSkeletonFrame*>(sender) == nullptr)
        BrokenObjectList();
}

void TSkeletonFrameList::ReadFromFiler(TVirtualReader* reader)
{
    Clear();
    ReadFromFilerWithEvent(reader, MakeMethod<&TSkeletonFrameList::CheckItemClass>(this));
    for (int i = 0; i < Count(); ++i) {
        auto* frame = static_cast<TSkeletonFrame*>(inherited::Items(i));
        if (frame == nullptr)
            BrokenObjectList();
        frame->owner_ = this;
    }
}

void TSkeletonFrameList::Clear()
{
    for (int i = Count() - 1; i >= 0; --i) {
        auto* frame = static_cast<TSkeletonFrame*>(inherited::Items(i));
        if (frame != nullptr)
            frame->owner_ = nullptr;
        delete frame;
    }
    inherited::Clear();
}

void TSkeletonFrameList::ConvertQuaternionsToRotations(bool KeepQuaternions, bool SetTransformMode)
{
    for (int i = 0; i < Count(); ++i) {
        Items(i)->ConvertQuaternionsToRotations(KeepQuaternions);
        // Follows the conversion, when the rotation list has been filled and can take over as the
        // source of the matrices.
        if (SetTransformMode)
            Items(i)->SetTransformMode(sftRotation);
    }
}

void TSkeletonFrameList::ConvertRotationsToQuaternions(bool KeepRotations, bool SetTransformMode)
{
    for (int i = 0; i < Count(); ++i) {
        Items(i)->ConvertRotationsToQuaternions(KeepRotations);
        if (SetTransformMode)
            Items(i)->SetTransformMode(sftQuaternion);
    }
}

// ---- TSkeletonBoneList ----

TSkeletonBoneList::TSkeletonBoneList() : globalMatrix_(kIdentityMatrix) {}

// The identity matters for the root list: PrepareGlobalMatrices of a top-level bone multiplies by
// the matrix of its owner, so such a bone starts from its own local matrix alone.
TSkeletonBoneList::TSkeletonBoneList(TSkeleton* aOwner) : skeleton_(aOwner), globalMatrix_(kIdentityMatrix) {}

TSkeletonBoneList* TSkeletonBoneList::CreateOwned(TSkeleton* aOwner)
{
    // The plain list draws nothing of its own: the root list stands for it.
    return new TSkeletonRootBoneList(aOwner);
}

TSkeletonBoneList::~TSkeletonBoneList()
{
    // The qualified name spells out that this class's own Clear runs, as a virtual call in a
    // destructor would not reach a derived class anyway.
    TSkeletonBoneList::Clear();
}

TSkeletonBone* TSkeletonBoneList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("Invalid list index");
    return static_cast<TSkeletonBone*>(inherited::Items(index));
}

void TSkeletonBoneList::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    writer->WriteInteger(0);
}

void TSkeletonBoneList::ReadFromFiler(TVirtualReader* reader)
{
    // The old bones go first. The version number of this class follows the items in the archive,
    // so it is read after them, in the order in which WriteToFiler wrote it.
    Clear();
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
    for (int i = 0; i < Count(); ++i) {
        auto* bone = static_cast<TSkeletonBone*>(inherited::Items(i));
        if (bone == nullptr)
            BrokenObjectList();
        bone->owner_ = this;
    }
}

void TSkeletonBoneList::AfterSenderObjectCreated(TObject* sender)
{
    auto* bone = dynamic_cast<TSkeletonBone*>(sender);
    if (bone == nullptr)
        BrokenObjectList();
    bone->owner_ = this;
    // A bone is itself a bone list, so the skeleton it gets here is what it passes on to its own
    // children in this same method. That way the pointer travels down the whole tree during
    // reading.
    bone->skeleton_ = skeleton_;
}

void TSkeletonBoneList::Clear()
{
    // The by-ID cache holds plain pointers to the bones, so it is dropped before the first of them
    // is deleted. An empty list has nothing in it and leaves the cache alone.
    if (skeleton_ != nullptr && Count() > 0)
        skeleton_->FlushBoneByIDCache();
    for (int i = Count() - 1; i >= 0; --i) {
        auto* bone = static_cast<TSkeletonBone*>(inherited::Items(i));
        if (bone != nullptr)
            bone->owner_ = nullptr;
        // Deleting a bone clears its own list too, so the whole branch below it goes with it.
        delete bone;
    }
    inherited::Clear();
}

TSkeletonBone* TSkeletonBoneList::BoneByID(int anID)
{
    // Searches depth-first, and a bone compares itself before its children, so with duplicate IDs
    // the first one met is returned. TBoneIDTable, which serves TSkeleton::BoneByID, lets the last
    // one win.
    for (int i = 0; i < Count(); ++i)
        if (TSkeletonBone* bone = Items(i)->BoneByID(anID))
            return bone;
    return nullptr;
}

TSkeletonBone* TSkeletonBoneList::BoneByName(const std::string& aName)
{
    for (int i = 0; i < Count(); ++i)
        if (TSkeletonBone* bone = Items(i)->BoneByName(aName))
            return bone;
    return nullptr;
}

void TSkeletonBoneList::PrepareGlobalMatrices()
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->PrepareGlobalMatrices();
}

int TSkeletonBoneList::BoneCount() const
{
    // Starts at 1 for the object itself and adds what each child reports: with two childless bones
    // below it the result is 3, for a bone and for the root list alike.
    int n = 1;
    for (int i = 0; i < Count(); ++i)
        n += Items(i)->BoneCount();
    return n;
}

// ---- TSkeletonRootBoneList ----

void TSkeletonRootBoneList::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    // A second version number after the one from TSkeletonBoneList::WriteToFiler. The reader
    // fetches both, in this order.
    writer->WriteInteger(0);
}

void TSkeletonRootBoneList::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
}

void TSkeletonRootBoneList::BuildList(TRenderContextInfo& mrci)
{
    // Saves the enable flags, which are changed for the drawing and come back with glPopAttrib.
    // With lighting off, the colours set by the bones show as they are.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glColor3f(1, 1, 1);
    for (int i = 0; i < Count(); ++i)
        Items(i)->BuildList(mrci);
    glPopAttrib();
}

// ---- TSkeletonBone ----

TSkeletonBone* TSkeletonBone::CreateOwned(TSkeletonBoneList* aOwner)
{
    auto* bone = new TSkeletonBone();
    bone->owner_ = aOwner;
    if (aOwner != nullptr) {
        aOwner->Add(bone);
        bone->skeleton_ = aOwner->Skeleton();
        // A cache built before this moment does not know the new bone and would answer null or
        // refuse its ID.
        if (bone->skeleton_ != nullptr)
            bone->skeleton_->FlushBoneByIDCache();
    }
    return bone;
}

TSkeletonBone::~TSkeletonBone()
{
    if (owner_ != nullptr)
        owner_->Remove(this);
    // The skeleton's by-ID cache must not keep the bone.
    if (skeleton_ != nullptr)
        skeleton_->FlushBoneByIDCache();
}

void TSkeletonBone::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    writer->WriteInteger(0);
    writer->WriteString(name_);
    writer->WriteInteger(boneID_);
    // Stored as a signed integer and cast back on reading, which keeps all 32 bits of the colour,
    // the top byte included.
    writer->WriteInteger(static_cast<int32_t>(color_));
}

void TSkeletonBone::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
    name_ = reader->ReadString();
    // Set directly and not through SetBoneID, so the cache is not told. TSkeleton::ReadFromFiler
    // makes up for it by flushing after all bones have been read.
    boneID_ = reader->ReadInteger();
    color_ = static_cast<uint32_t>(reader->ReadInteger());
}

void TSkeletonBone::SetBoneID(int value)
{
    if (value == boneID_)
        return;
    boneID_ = value;
    // The cache is arranged by ID, so the bone would still be found under its old number.
    if (skeleton_ != nullptr)
        skeleton_->FlushBoneByIDCache();
}

TSkeletonBone* TSkeletonBone::BoneByID(int anID)
{
    return boneID_ == anID ? this : inherited::BoneByID(anID);
}

TSkeletonBone* TSkeletonBone::BoneByName(const std::string& aName)
{
    return name_ == aName ? this : inherited::BoneByName(aName);
}

void TSkeletonBone::Clean()
{
    // Goes through the setter so that the skeleton's cache is flushed when the ID changes. The
    // bone stays in its place in the tree; it loses its name and, through Clear, its children.
    SetBoneID(0);
    name_.clear();
    Clear();
}

void TSkeletonBone::PrepareGlobalMatrices()
{
    // While the ragdoll is on, the matrices come from SetGlobalMatrixForRagDoll and must not be
    // overwritten by the animation. Returning here also spares the children.
    if (skeleton_ != nullptr && skeleton_->RagDollEnabled())
        return;
    const TMatrix* local = &kIdentityMatrix;
    if (skeleton_ != nullptr) {
        const std::vector<TMatrix>& locals = skeleton_->CurrentFrame()->LocalMatrixList();
        // The bone ID serves as the index into the frame's matrices. A bone the frame does not
        // cover keeps the identity as its local matrix and so moves rigidly with its parent.
        if (boneID_ >= 0 && boneID_ < static_cast<int>(locals.size()))
            local = &locals[static_cast<size_t>(boneID_)];
    }
    // Local first, then the parent: a local offset of (0,1,0) below an unrotated parent at (0,5,0)
    // ends at (0,6,0). The parent's matrix must be current, which is why the children are handled
    // only after this line.
    globalMatrix_ = MatrixMultiply(*local, owner_ != nullptr ? owner_->GlobalMatrix() : kIdentityMatrix);
    inherited::PrepareGlobalMatrices();
}

void TSkeletonBone::SetGlobalMatrixForRagDoll(const TMatrix& RagDollMatrix)
{
    TGLBaseMesh* mesh = skeleton_ != nullptr ? skeleton_->Owner() : nullptr;
    // The incoming matrix is in world space, while bones are kept in the space of the mesh; the
    // inverse matrix of the mesh converts between them. Without a mesh the two spaces are taken as
    // one.
    globalMatrix_ = mesh != nullptr ? MatrixMultiply(RagDollMatrix, mesh->InvAbsoluteMatrix()) : RagDollMatrix;
}

void TSkeletonBone::BuildList(TRenderContextInfo& mrci)
{
    // The fourth row of the global matrix is its translation, which is where the bone's origin
    // lies.
    const TVector& at = globalMatrix_[3];
    glPointSize(5);
    glBegin(GL_POINTS);
    // Red is in the lowest byte, then green and blue, with alpha in the highest. 0xFF0000FF is
    // thus opaque red.
    glColor4f(static_cast<float>(color_ & 0xFF) / 255, static_cast<float>((color_ >> 8) & 0xFF) / 255,
              static_cast<float>((color_ >> 16) & 0xFF) / 255, static_cast<float>(color_ >> 24) / 255);
    glVertex3f(at[0], at[1], at[2]);
    glEnd();
    glPointSize(1);
    // The line leads to the parent's origin. A top-level bone has the root list as its owner,
    // which is not a bone, so the cast fails and only its point is drawn.
    if (auto* parent = dynamic_cast<TSkeletonBone*>(owner_)) {
        const TVector& from = parent->GlobalMatrix()[3];
        glBegin(GL_LINES);
        glVertex3f(from[0], from[1], from[2]);
        glVertex3f(at[0], at[1], at[2]);
        glEnd();
    }
    for (int i = 0; i < Count(); ++i)
        Items(i)->BuildList(mrci);
}

// ---- TSkeletonCollider ----

TSkeletonCollider::TSkeletonCollider() : globalMatrix_(kIdentityMatrix), localMatrix_(kIdentityMatrix) {}

TSkeletonCollider* TSkeletonCollider::CreateOwned(TSkeletonColliderList* AOwner)
{
    auto* collider = new TSkeletonCollider();
    collider->owner_ = AOwner;
    if (AOwner != nullptr)
        AOwner->Add(collider);
    return collider;
}

TSkeletonCollider::~TSkeletonCollider()
{
    if (owner_ != nullptr)
        owner_->Remove(this);
}

void TSkeletonCollider::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    writer->WriteInteger(0);
    // A bone is stored by its ID, since a pointer means nothing in an archive, and -1 stands for a
    // collider without a bone.
    writer->WriteInteger(bone_ != nullptr ? bone_->BoneID() : -1);
    writer->Write(localMatrix_.data(), sizeof(TMatrix));
}

void TSkeletonCollider::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
    // Only the ID is kept here. TSkeletonColliderList::ReadFromFiler turns it into a pointer,
    // since the collider does not know its list yet while it is being read.
    boneID_ = reader->ReadInteger();
    TMatrix m;
    reader->Read(m.data(), sizeof(TMatrix));
    localMatrix_ = m;
}

void TSkeletonCollider::AlignCollider()
{
    if (bone_ == nullptr) {
        // Without a bone to follow, the local matrix is taken as the position in the world
        // directly.
        globalMatrix_ = localMatrix_;
        return;
    }
    TMatrix m = bone_->GlobalMatrix();
    auto* skeleton = owner_ != nullptr ? dynamic_cast<TSkeleton*>(owner_->Owner()) : nullptr;
    // Bone matrices are relative to the mesh, so the matrix of the mesh is applied after them to
    // reach world space. If there is no skeleton or mesh to ask, the result stays in the space of
    // the bones.
    if (skeleton != nullptr && skeleton->Owner() != nullptr)
        m = MatrixMultiply(m, skeleton->Owner()->AbsoluteMatrix());
    // From right to left this places the mesh in the world, the bone in the mesh and the collider
    // at its offset from the bone. The bone matrices have to be current, and TSkeleton::MorphMesh
    // prepares them first.
    globalMatrix_ = MatrixMultiply(localMatrix_, m);
}

// ---- TSkeletonColliderList ----

TSkeletonColliderList::~TSkeletonColliderList()
{
    Clear();
}

TSkeletonCollider* TSkeletonColliderList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("Invalid list index");
    return static_cast<TSkeletonCollider*>(inherited::Items(index));
}

void TSkeletonColliderList::CheckItemClass(TObject* sender)
{
    if (dynamic_cast<TSkeletonCollider*>(sender) == nullptr)
        BrokenObjectList();
}

void TSkeletonColliderList::ReadFromFiler(TVirtualReader* reader)
{
    Clear();
    ReadFromFilerWithEvent(reader, MakeMethod<&TSkeletonColliderList::CheckItemClass>(this));
    auto* skeleton = dynamic_cast<TSkeleton*>(owner_);
    for (int i = 0; i < Count(); ++i) {
        auto* collider = static_cast<TSkeletonCollider*>(inherited::Items(i));
        if (collider == nullptr)
            BrokenObjectList();
        collider->owner_ = this;
        // The bones must have been read before the colliders. An ID in a gap between the bones
        // gives a null bone, while one above the highest makes BoneByID throw and ends the
        // reading.
        if (skeleton != nullptr && collider->boneID_ != -1)
            collider->bone_ = skeleton->BoneByID(collider->boneID_);
    }
}

void TSkeletonColliderList::Clear()
{
    for (int i = Count() - 1; i >= 0; --i) {
        auto* collider = static_cast<TSkeletonCollider*>(inherited::Items(i));
        if (collider != nullptr)
            collider->owner_ = nullptr;
        delete collider;
    }
    inherited::Clear();
}

void TSkeletonColliderList::AlignColliders()
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->AutoUpdate())
            Items(i)->AlignCollider();
}

// ---- TSkeleton ----

struct TSkeleton::TBoneByIDCache {
    TBoneIDTable<TSkeletonBone*> bones;
};

TSkeleton::TSkeleton() : TSkeleton(nullptr) {}

TSkeleton::TSkeleton(TGLBaseMesh* AOwner)
    : owner_(AOwner), rootBones_(std::make_unique<TSkeletonRootBoneList>(this)),
      frames_(std::make_unique<TSkeletonFrameList>(this)), colliders_(std::make_unique<TSkeletonColliderList>(this))
{}

TSkeleton::~TSkeleton()
{
    // The cache, the current frame and the frames go before the bones. Only the bones call back
    // into the skeleton while they are cleared, so its other parts need not exist any more by
    // then.
    FlushBoneByIDCache();
    currentFrame_.reset();
    frames_.reset();
    // The bones' own clean-up asks the skeleton to flush its cache: the skeleton is still whole meanwhile.
    rootBones_->Clear();
    // The colliders still hold pointers to bones that are gone. Their destructor only takes them
    // off their list and does not look at the bone.
    colliders_.reset();
}

void TSkeleton::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    // The higher version is used only when there are colliders to store, so a skeleton without
    // them is still written in the older format.
    const int32_t version = colliders_->Count() > 0 ? 1 : 0;
    writer->WriteInteger(version);
    rootBones_->WriteToFiler(writer);
    frames_->WriteToFiler(writer);
    if (version == 1)
        colliders_->WriteToFiler(writer);
}

void TSkeleton::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version < 0 || version > 1)
        RaiseFilerException(version);
    FlushBoneByIDCache();
    // The old colliders are removed before the bones they point to are replaced.
    colliders_->Clear();
    rootBones_->ReadFromFiler(reader);
    // The bones set their IDs without telling the skeleton while they are read. The colliders
    // below look bones up by ID and have to find the new ones.
    FlushBoneByIDCache();
    frames_->ReadFromFiler(reader);
    if (version == 1)
        colliders_->ReadFromFiler(reader);
}

void TSkeleton::FlushBoneByIDCache()
{
    boneByIDCache_.reset();
}

TSkeletonBone* TSkeleton::BoneByID(int anID)
{
    // The tree is walked once and the result kept for later calls. Whatever adds, deletes or
    // renumbers a bone must therefore call FlushBoneByIDCache, as the bone methods do.
    if (!boneByIDCache_) {
        auto cache = std::make_unique<TBoneByIDCache>();
        cache->bones.Collect(rootBones_.get(), [](TSkeletonBone* bone) { return bone; });
        boneByIDCache_ = std::move(cache);
    }
    // With bones 0, 1 and 5, ID 3 returns null but ID 6 throws. A skeleton without bones has -1 as
    // its highest ID, so any request throws. Callers have to expect both outcomes.
    if (anID < 0 || anID > boneByIDCache_->bones.Highest())
        throw EListError("Invalid list index");
    return boneByIDCache_->bones.Find(anID);
}

TSkeletonBone* TSkeleton::BoneByName(const std::string& aName)
{
    return rootBones_->BoneByName(aName);
}

int TSkeleton::BoneCount() const
{
    return rootBones_->BoneCount();
}

TSkeletonFrame* TSkeleton::CurrentFrame()
{
    if (!currentFrame_) {
        // Made on demand as a copy of frame 0, so that changes to the current frame do not reach
        // the stored animation. Without frames an empty one is made, and callers need not test for
        // null.
        if (frames_->Count() > 0)
            currentFrame_.reset(static_cast<TSkeletonFrame*>(frames_->Items(0)->CreateClone()));
        else
            currentFrame_ = std::make_unique<TSkeletonFrame>();
    }
    return currentFrame_.get();
}

void TSkeleton::SetCurrentFrame(TSkeletonFrame* value)
{
    // Assigning the frame already in use would only copy it onto itself. Any other frame is copied
    // and stays with the caller; null drops the current one, and CurrentFrame then starts again
    // from frame 0.
    if (value == currentFrame_.get())
        return;
    currentFrame_.reset(value != nullptr ? static_cast<TSkeletonFrame*>(value->CreateClone()) : nullptr);
}

void TSkeleton::ReplaceCurrentFrame(TSkeletonFrame* frame)
{
    // Takes ownership of the frame itself, unlike SetCurrentFrame, which makes a copy. It is meant
    // for frames just built here, as in Lerp and BlendedLerps.
    currentFrame_.reset(frame);
}

void TSkeleton::CheckFrameIndex(int index) const
{
    Assert(static_cast<unsigned>(index) < static_cast<unsigned>(frames_->Count()), "Skeleton: invalid frame index");
}

void TSkeleton::MorphTo(int frameIndex)
{
    CheckFrameIndex(frameIndex);
    MorphTo(frames_->Items(frameIndex));
}

void TSkeleton::MorphTo(TSkeletonFrame* frame)
{
    SetCurrentFrame(frame);
}

void TSkeleton::Lerp(int frameIndex1, int frameIndex2, float lerpFactor)
{
    CheckFrameIndex(frameIndex1);
    CheckFrameIndex(frameIndex2);
    TSkeletonFrame* f1 = frames_->Items(frameIndex1);
    TSkeletonFrame* f2 = frames_->Items(frameIndex2);
    auto frame = std::make_unique<TSkeletonFrame>();
    // The first frame sets the mode, and the matching list is read from both. The second frame
    // must therefore have its rotations, or its quaternions, filled in the same way.
    frame->SetTransformMode(f1->TransformMode());
    frame->Position()->Lerp(f1->Position(), f2->Position(), lerpFactor);
    if (frame->TransformMode() == sftRotation)
        frame->Rotation()->AngleLerp(f1->Rotation(), f2->Rotation(), lerpFactor);
    else
        frame->Quaternion()->Lerp(f1->Quaternion(), f2->Quaternion(), lerpFactor);
    // The bones and the mesh do not move yet; that takes a call of MorphMesh.
    ReplaceCurrentFrame(frame.release());
}

void TSkeleton::BlendedLerps(const std::vector<TBlendedLerpInfo>& lerpInfos)
{
    Assert(!lerpInfos.empty(), "BlendedLerps: no lerp info");
    // A single entry is a plain interpolation between two frames, so it is passed on to Lerp.
    if (lerpInfos.size() == 1) {
        Lerp(lerpInfos[0].frameIndex1, lerpInfos[0].frameIndex2, lerpInfos[0].lerpFactor);
        return;
    }
    const TBlendedLerpInfo& first = lerpInfos[0];
    CheckFrameIndex(first.frameIndex1);
    CheckFrameIndex(first.frameIndex2);
    const TSkeletonFrameTransform mode = frames_->Items(first.frameIndex1)->TransformMode();
    for (size_t k = 1; k < lerpInfos.size(); ++k) {
        const TBlendedLerpInfo& info = lerpInfos[k];
        // Tells whether the entry lacks outside rotations in the form this mode needs, and so has
        // to take them from its frames. An entry with outside positions and rotations needs no
        // frames, and its indices are not checked.
        const bool ownRotations =
            mode == sftRotation ? info.externalRotations == nullptr : info.externalQuaternions == nullptr;
        if (info.externalPositions == nullptr || ownRotations) {
            CheckFrameIndex(info.frameIndex1);
            CheckFrameIndex(info.frameIndex2);
        }
    }
    auto frameOf = [this](int index) { return frames_->Items(index); };
    auto frame = std::make_unique<TSkeletonFrame>();
    frame->SetTransformMode(mode);
    frame->Position()->Lerp(frameOf(first.frameIndex1)->Position(), frameOf(first.frameIndex2)->Position(),
                            first.lerpFactor);
    // The first entry is the base on which the others are laid. The weight scales its positions,
    // and a weight of 1 would change nothing, so the pass is left out.
    if (first.weight != 1)
        frame->Position()->Scale(first.weight);
    // One scratch list is reused for the entries that are interpolated from frames; it is filled
    // anew before each use.
    TAffineVectorList scratch;
    for (size_t k = 1; k < lerpInfos.size(); ++k) {
        const TBlendedLerpInfo& info = lerpInfos[k];
        if (info.externalPositions != nullptr) {
            frame->Position()->Combine(info.externalPositions, 1);
        } else {
            scratch.Lerp(frameOf(info.frameIndex1)->Position(), frameOf(info.frameIndex2)->Position(), info.lerpFactor);
            frame->Position()->AngleCombine(&scratch, 1);
        }
    }
    if (mode == sftRotation) {
        // The same pattern as for the positions: the first entry is the base and the others are
        // added with a factor of 1, either from outside lists or from the entry's own pair of
        // frames.
        frame->Rotation()->AngleLerp(frameOf(first.frameIndex1)->Rotation(), frameOf(first.frameIndex2)->Rotation(),
                                     first.lerpFactor);
        for (size_t k = 1; k < lerpInfos.size(); ++k) {
            const TBlendedLerpInfo& info = lerpInfos[k];
            if (info.externalRotations != nullptr) {
                frame->Rotation()->AngleCombine(info.externalRotations, 1);
            } else {
                scratch.AngleLerp(frameOf(info.frameIndex1)->Rotation(), frameOf(info.frameIndex2)->Rotation(),
                                  info.lerpFactor);
                frame->Rotation()->AngleCombine(&scratch, 1);
            }
        }
    } else {
        frame->Quaternion()->Lerp(frameOf(first.frameIndex1)->Quaternion(), frameOf(first.frameIndex2)->Quaternion(),
                                  first.lerpFactor);
        TQuaternionList quaternions;
        for (size_t k = 1; k < lerpInfos.size(); ++k) {
            const TBlendedLerpInfo& info = lerpInfos[k];
            if (info.externalQuaternions != nullptr) {
                frame->Quaternion()->Combine(info.externalQuaternions, 1);
            } else {
                quaternions.Lerp(frameOf(info.frameIndex1)->Quaternion(), frameOf(info.frameIndex2)->Quaternion(),
                                 info.lerpFactor);
                frame->Quaternion()->Combine(&quaternions, 1);
            }
        }
    }
    ReplaceCurrentFrame(frame.release());
}

void TSkeleton::MakeSkeletalTranslationStatic(int startFrame, int endFrame)
{
    if (startFrame >= endFrame)
        return;
    CheckFrameIndex(startFrame);
    CheckFrameIndex(endFrame);
    // All frames are checked before the first is changed, so a frame without a root position does
    // not leave the range half converted.
    for (int f = startFrame; f <= endFrame; ++f)
        Assert(frames_->Items(f)->Position()->Count() > 0, "MakeSkeletalTranslationStatic: frame without root");
    const TAffineVector delta =
        VectorSubtract((*frames_->Items(endFrame)->Position())[0], (*frames_->Items(startFrame)->Position())[0]);
    for (int f = startFrame; f <= endFrame; ++f) {
        TSkeletonFrame* frame = frames_->Items(f);
        // Removes the steady drift of the root and keeps its other motion. If x goes from 0 at
        // frame 10 to 8 at frame 14, frame 12 has t = 0.5 and loses 4. The first frame stays as it
        // is, and the last ends at the root position of the first.
        const float t = static_cast<float>(f - startFrame) / static_cast<float>(endFrame - startFrame);
        TAffineVector& root = (*frame->Position())[0];
        root = VectorSubtract(root, VectorScale(delta, t));
        // The position was edited through the list, which the frame cannot notice, so its cached
        // matrices are dropped here.
        frame->FlushLocalMatrixList();
    }
}

void TSkeleton::MakeSkeletalRotationDelta(int startFrame, int endFrame)
{
    if (startFrame >= endFrame)
        return;
    CheckFrameIndex(startFrame);
    CheckFrameIndex(endFrame);
    // Frame 0 itself may be in the range: the deltas are taken against its rotations as they were.
    TAffineVectorList reference;
    reference.Assign(frames_->Items(0)->Rotation());
    for (int f = startFrame; f <= endFrame; ++f) {
        TSkeletonFrame* frame = frames_->Items(f);
        TAffineVectorList* rotation = frame->Rotation();
        for (int i = 0; i < frame->Position()->Count(); ++i) {
            (*frame->Position())[i] = {0, 0, 0};
            // Runs over the positions, which are set to zero in each case. A bone that has no
            // rotation in this frame or in frame 0 has nothing to be compared and keeps its
            // rotation as it is.
            if (i >= rotation->Count() || i >= reference.Count())
                continue;
            // What remains is the turn relative to frame 0: 30 degrees against 20 there become 10.
            // Differences that amount to rounding noise are set to exactly zero, so that a still
            // bone adds nothing when frames are blended.
            const TAffineVector c = VectorSubtract((*rotation)[i], reference[i]);
            (*rotation)[i] = VectorNorm(c) < 1e-6f ? TAffineVector{0, 0, 0} : c;
        }
        frame->FlushLocalMatrixList();
    }
}

std::vector<TSkeletonMeshObject*> TSkeleton::SkinnedMeshes() const
{
    std::vector<TSkeletonMeshObject*> result;
    // A skeleton without a mesh has nothing to deform, and the loops of the callers then simply do
    // not run.
    if (owner_ == nullptr)
        return result;
    TMeshObjectList* list = owner_->MeshObjects();
    for (int i = 0; i < list->Count(); ++i)
        if (auto* mo = dynamic_cast<TSkeletonMeshObject*>(list->Items(i)))
            result.push_back(mo);
    return result;
}

void TSkeleton::MorphMesh(bool normalize)
{
    if (owner_ == nullptr || owner_->MeshObjects()->Count() == 0)
        return;
    // The order is fixed: the bone matrices are computed from the current frame first, because
    // both the colliders and the meshes read them.
    rootBones_->PrepareGlobalMatrices();
    if (colliders_->Count() > 0)
        colliders_->AlignColliders();
    for (TSkeletonMeshObject* mo : SkinnedMeshes())
        if (morphInvisibleParts_ || mo->Visible())
            mo->ApplyCurrentSkeletonFrame(normalize);
}

void TSkeleton::Synchronize(TSkeleton* reference)
{
    // Takes a copy of the other skeleton's current frame, so the two can be animated separately
    // afterwards. The bones are matched by ID alone, which means both skeletons should be numbered
    // alike.
    SetCurrentFrame(reference->CurrentFrame());
    MorphMesh(true);
}

void TSkeleton::Clear()
{
    FlushBoneByIDCache();
    rootBones_->Clean();
    frames_->Clear();
    currentFrame_.reset();
    colliders_->Clear();
}

void TSkeleton::StartRagdoll()
{
    // A second start would stash the meshes made for the ragdoll over the originals, which could
    // then not be restored.
    if (ragDollEnabled_)
        return;
    ragDollEnabled_ = true;
    for (TSkeletonMeshObject* mo : SkinnedMeshes()) {
        // The original copies are put aside, and new ones are made from the present vertices and
        // bone matrices. The pose at this moment thus becomes the rest pose for the ragdoll, and
        // the mesh does not jump when it takes over.
        mo->StashInvertedMeshes();
        mo->PrepareBoneMatrixInvertedMeshes();
    }
}

void TSkeleton::StopRagdoll()
{
    ragDollEnabled_ = false;
    // Hands back the copies put aside by StartRagdoll, so that later frames are again applied to
    // the original rest pose.
    for (TSkeletonMeshObject* mo : SkinnedMeshes())
        mo->UnstashInvertedMeshes();
}

// ---- TSkeletonMeshObject ----

TSkeletonMeshObject::TSkeletonMeshObject() = default;

TSkeletonMeshObject* TSkeletonMeshObject::CreateOwned(TMeshObjectList* AOwner)
{
    auto* mo = new TSkeletonMeshObject();
    mo->AttachToList(AOwner);
    return mo;
}

TSkeletonMeshObject::~TSkeletonMeshObject() = default;

void TSkeletonMeshObject::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    writer->WriteInteger(0);
    writer->WriteInteger(count_);
    writer->WriteInteger(bonesPerVertex_);
    // A capacity lowered below the count keeps only its rows: the archive still holds every counted vertex.
    writer->WriteInteger(std::max(capacity_, count_));
    // Stands in for the rows of vertices above a lowered capacity, which have no storage. The
    // archive must hold exactly as many rows as the count says, since the reader fetches that
    // many.
    const std::vector<TVertexBoneWeight> blank(static_cast<size_t>(std::max(bonesPerVertex_, 0)));
    for (int i = 0; i < count_; ++i) {
        const TVertexBoneWeight* row = i < capacity_ && pointers_ ? pointers_[static_cast<size_t>(i)] : blank.data();
        writer->Write(row, bonesPerVertex_ * static_cast<int32_t>(sizeof(TVertexBoneWeight)));
    }
}

void TSkeletonMeshObject::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
    const int32_t count = reader->ReadInteger();
    const int32_t bonesPerVertex = reader->ReadInteger();
    const int32_t capacity = reader->ReadInteger();
    if (count < 0 || bonesPerVertex < 0 || capacity < 0)
        throw EReadError("TSkeletonMeshObject : negative bone weight table size");
    if (capacity < count)
        throw EReadError("TSkeletonMeshObject : bone weight capacity below the count");
    const int64_t entrySize = sizeof(TVertexBoneWeight);
    // Computed in 64 bits, so that a large number of bones per vertex from the archive does not
    // overflow.
    const int64_t rowSize = bonesPerVertex * entrySize;
    // The rows must fit into what is left of the stream. Dividing the remaining bytes avoids a
    // product of count and row size that could overflow, and the test comes before any memory is
    // requested.
    if (rowSize > 0 && count > ReaderBytesLeft(reader) / rowSize)
        throw EReadError("TSkeletonMeshObject : bone weights beyond the end of the archive");
    // The capacity may be far above the count and is not backed by bytes in the archive, so it has
    // a limit of its own. Both allocations are covered: the block of weights and the array of row
    // pointers.
    if (rowSize > 0 && (capacity > kMaxBoneWeightTableBytes / rowSize ||
                        capacity > kMaxBoneWeightTableBytes / int64_t(sizeof(PVertexBoneWeightArray))))
        throw EReadError("TSkeletonMeshObject : bone weight table too large");
    // The old copies and weights are dropped before the new sizes are set. With no row pointers
    // left, ReallocBoneWeights has nothing to carry over. The copies are made again at the end of
    // TMeshObjectList::ReadFromFiler.
    invertedMeshes_.clear();
    block_.reset();
    pointers_.reset();
    lastCount_ = 0;
    lastBonesPerVertex_ = 0;
    count_ = count;
    bonesPerVertex_ = bonesPerVertex;
    capacity_ = capacity;
    ReallocBoneWeights();
    lastCount_ = count;
    for (int i = 0; i < count && bonesPerVertex > 0; ++i)
        reader->Read(pointers_[static_cast<size_t>(i)], bonesPerVertex * static_cast<int32_t>(entrySize));
    ForgetVertexIndex();
}

void TSkeletonMeshObject::Clear()
{
    inherited::Clear();
    // Setting the count to zero and then the bones per vertex releases the storage, as no entries
    // remain. The capacity is kept, so the next weights are allocated with that many rows again.
    SetVerticeBoneWeightCount(0);
    SetBonesPerVertex(0);
    invertedMeshes_.clear();
    backupInvertedMeshes_.clear();
    ForgetVertexIndex();
}

void TSkeletonMeshObject::ReallocBoneWeights()
{
    const int64_t entries = int64_t(capacity_) * bonesPerVertex_;
    if (entries > 0) {
        // The weights of all vertices lie in one block, with a pointer to the start of each row.
        // With 2 bones per vertex and a capacity of 4 there are 8 entries, and row 3 starts at
        // entry 6. The array form of make_unique initialises the entries, so unused slots have
        // defined values.
        auto block = std::make_unique<TVertexBoneWeight[]>(static_cast<size_t>(entries));
        auto pointers = std::make_unique<PVertexBoneWeightArray[]>(static_cast<size_t>(capacity_));
        for (int i = 0; i < capacity_; ++i)
            pointers[static_cast<size_t>(i)] = block.get() + int64_t(i) * bonesPerVertex_;
        if (pointers_) {
            // Copies only rows that were in use and exist in both layouts. Adding bones per vertex
            // leaves the new slots at their initial value; reducing them cuts off the last ones.
            // Pointers to rows obtained earlier are invalid after this.
            const int rows = std::min({lastCount_, count_, capacity_, lastCapacity_});
            const int width = std::min(lastBonesPerVertex_, bonesPerVertex_);
            for (int i = 0; i < rows; ++i)
                std::copy_n(pointers_[static_cast<size_t>(i)], width, pointers[static_cast<size_t>(i)]);
        }
        block_ = std::move(block);
        pointers_ = std::move(pointers);
        lastCapacity_ = capacity_;
    } else {
        block_.reset();
        pointers_.reset();
        lastCapacity_ = 0;
    }
    lastBonesPerVertex_ = bonesPerVertex_;
}

void TSkeletonMeshObject::SetVerticeBoneWeightCount(int value)
{
    if (value == count_)
        return;
    count_ = value;
    // Goes 16 rows beyond the request so that adding vertices one by one does not reallocate each
    // time. lastCount_ is updated only afterwards, because the reallocation needs the old count to
    // know how many rows hold data.
    if (capacity_ < value)
        SetVerticeBoneWeightCapacity(value + 16);
    lastCount_ = value;
}

void TSkeletonMeshObject::SetVerticeBoneWeightCapacity(int value)
{
    if (value == capacity_)
        return;
    capacity_ = value;
    ReallocBoneWeights();
}

void TSkeletonMeshObject::SetBonesPerVertex(int value)
{
    if (value == bonesPerVertex_)
        return;
    bonesPerVertex_ = value;
    ReallocBoneWeights();
}

void TSkeletonMeshObject::AddWeightedBone(int aBoneID, float aWeight)
{
    // Must come first: with zero bones per vertex no storage exists, and raising the count would
    // not create any to write to.
    if (bonesPerVertex_ < 1)
        SetBonesPerVertex(1);
    SetVerticeBoneWeightCount(count_ + 1);
    pointers_[static_cast<size_t>(count_ - 1)][0] = {aBoneID, aWeight};
}

void TSkeletonMeshObject::AddWeightedBones(const TVertexBoneWeightDynArray& boneIDs)
{
    // Rows have the same width for all vertices, so one vertex with more bones widens the table
    // for the others too. A shorter list fills the first slots of its row and does not narrow the
    // table.
    if (bonesPerVertex_ < static_cast<int>(boneIDs.size()))
        SetBonesPerVertex(static_cast<int>(boneIDs.size()));
    SetVerticeBoneWeightCount(count_ + 1);
    std::copy(boneIDs.begin(), boneIDs.end(), pointers_[static_cast<size_t>(count_ - 1)]);
}

namespace {

uint32_t KeyBits(float value)
{
    // Adding zero turns -0 into +0. The two compare as equal but have different bits, and without
    // this they would get different keys.
    return std::bit_cast<uint32_t>(value + 0.0f);
}

// NaN equals nothing, not even itself: such a vertex is never found.
bool Comparable(const TAffineVector& v)
{
    return v[0] == v[0] && v[1] == v[1] && v[2] == v[2];
}

uint64_t MixBits(uint64_t h)
{
    // Each step can be undone, so different inputs never give the same result, while a change in
    // one bit spreads over the whole word. Coordinates of neighbouring vertices differ in few bits
    // and would otherwise crowd into few buckets.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
}

} // namespace

size_t TSkeletonMeshObject::TVertexKeyHash::operator()(const TVertexKey& key) const
{
    uint64_t h = 0;
    // Packs the six 32-bit values into three 64-bit words and mixes after each. As the earlier
    // result enters the next round, the order counts: swapping vertex and normal gives another
    // hash.
    for (int k = 0; k < 6; k += 2)
        h = MixBits(h ^ (key.Bits[k] | uint64_t(key.Bits[k + 1]) << 32));
    return static_cast<size_t>(h);
}

int TSkeletonMeshObject::ComparedRows() const
{
    // Only rows that have weights, a vertex and a normal can be compared. Taking the smallest
    // number keeps FindRow within all of these when the lists differ in length.
    return std::min({count_, capacity_, Vertices()->Count(), Normals()->Count()});
}

void TSkeletonMeshObject::IndexRows()
{
    const int rows = ComparedRows();
    // Fewer rows than indexed means that some were removed, so entries in the index may point past
    // the end. It is then built anew; otherwise just the rows added since the last call are
    // entered.
    if (rows < indexedRows_)
        ForgetVertexIndex();
    for (; indexedRows_ < rows; ++indexedRows_) {
        const TAffineVector& v = (*Vertices())[indexedRows_];
        const TAffineVector& n = (*Normals())[indexedRows_];
        // A row with a NaN is counted as indexed but not entered, as no search could match it.
        if (Comparable(v) && Comparable(n))
            vertexIndex_[{KeyBits(v[0]), KeyBits(v[1]), KeyBits(v[2]), KeyBits(n[0]), KeyBits(n[1]), KeyBits(n[2])}]
                .push_back(indexedRows_);
    }
}

// Finds the lowest row with this vertex and normal for which same, the caller's test of the bones,
// holds, or gives -1. The hash index replaces a comparison with every earlier vertex, which would
// make building a mesh quadratic in its size.
template <class TSame>
int TSkeletonMeshObject::FindRow(const TAffineVector& vertex, const TAffineVector& normal, TSame same)
{
    if (!Comparable(vertex) || !Comparable(normal))
        return -1;
    const TVertexKey key{KeyBits(vertex[0]), KeyBits(vertex[1]), KeyBits(vertex[2]),
                         KeyBits(normal[0]), KeyBits(normal[1]), KeyBits(normal[2])};
    for (int attempt = 0; attempt < 2; ++attempt) {
        IndexRows();
        const auto found = vertexIndex_.find(key);
        if (found == vertexIndex_.end())
            return -1;
        bool held = true;
        for (const int i : found->second) {
            // Checks the hit against the present data, because vertices and normals can be edited
            // through their lists without the index noticing. A mismatch drops the index, and the
            // second attempt runs on a fresh one.
            if (!((*Vertices())[i] == vertex && (*Normals())[i] == normal)) {
                held = false;
                break;
            }
            if (same(i))
                return i;
        }
        // All rows under this key still had the right vertex and normal, and none had the right
        // bones, so searching again would give the same answer.
        if (held)
            return -1;
        // A row was changed in place since it was indexed: every row is indexed again.
        ForgetVertexIndex();
    }
    return -1;
}

// Growing by half keeps the average cost of adding a vertex constant. A full table of 16 rows goes
// to 33, one of 100 to 150. The sum is formed in 64 bits and capped, so it cannot wrap around near
// the largest count.
void TSkeletonMeshObject::ReserveRow()
{
    // What a count one higher sets (16 rows beyond it), or half as many again once that is more.
    if (count_ >= capacity_)
        SetVerticeBoneWeightCapacity(
            static_cast<int>(std::min<int64_t>(int64_t{count_} + std::max(count_ / 2, 17), INT32_MAX)));
}

int TSkeletonMeshObject::FindOrAdd(int boneID, const TAffineVector& vertex, const TAffineVector& normal)
{
    // With several bones per vertex the general version takes over, with a full weight for this
    // one bone. It also compares the weight, which matters once a vertex can be shared among
    // bones.
    if (bonesPerVertex_ >= 2)
        return FindOrAdd(TVertexBoneWeightDynArray{{boneID, 1.0f}}, vertex, normal);
    // Without bones per vertex there are no weights to compare, so the vertex is added at once,
    // and AddWeightedBone sets up the table.
    if (bonesPerVertex_ > 0) {
        const int i =
            FindRow(vertex, normal, [&](int row) { return pointers_[static_cast<size_t>(row)][0].BoneID == boneID; });
        if (i >= 0)
            return i;
    }
    // Weights, normals and vertices get one entry each, so a row number means the same vertex in
    // all three. The result is the index in the vertex list, ready for use in a face group.
    ReserveRow();
    AddWeightedBone(boneID, 1.0f);
    Normals()->Add(normal);
    return Vertices()->Add(vertex);
}

int TSkeletonMeshObject::FindOrAdd(const TVertexBoneWeightDynArray& boneIDs, const TAffineVector& vertex,
                                   const TAffineVector& normal)
{
    // Compares as many slots as both the request and the table have. Further slots in the row are
    // not looked at. With zero bones per vertex nothing is compared and the null pointer below is
    // not read.
    const int width = std::min(static_cast<int>(boneIDs.size()), bonesPerVertex_);
    const int i = FindRow(vertex, normal, [&](int row) {
        const TVertexBoneWeight* weights = pointers_ ? pointers_[static_cast<size_t>(row)] : nullptr;
        // Weights are compared exactly, without a tolerance, and slot by slot: the same bones
        // listed in another order count as a different vertex.
        for (int k = 0; k < width; ++k)
            if (weights[k].BoneID != boneIDs[static_cast<size_t>(k)].BoneID ||
                weights[k].Weight != boneIDs[static_cast<size_t>(k)].Weight)
                return false;
        return true;
    });
    if (i >= 0)
        return i;
    ReserveRow();
    AddWeightedBones(boneIDs);
    Normals()->Add(normal);
    return Vertices()->Add(vertex);
}

TSkeleton* TSkeletonMeshObject::OwnerSkeleton() const
{
    // The skeleton is reached through the list and the mesh that owns it. An object outside such a
    // chain has none, and TBonePalette then works with identity matrices.
    if (Owner() == nullptr || Owner()->Owner() == nullptr)
        return nullptr;
    return Owner()->Owner()->Skeleton();
}

void TSkeletonMeshObject::PrepareBoneMatrixInvertedMeshes()
{
    // For each bone slot a copy of the mesh is made with each vertex in the space of its bone. A
    // vertex at (0,7,0) with a bone at (0,5,0) becomes (0,2,0); once the bone is at (3,5,0) it
    // lands at (3,7,0). The bones must be in the pose that fits the present vertices.
    invertedMeshes_.clear();
    const TBonePalette palette(OwnerSkeleton());
    const int rows = pointers_ ? std::min(count_, capacity_) : 0;
    // Each bone's inverse once, not once per vertex.
    std::vector<std::pair<TMatrix, TMatrix>> inverses;
    // Bone IDs come from files: a map, so that an ID never sizes an allocation.
    std::unordered_map<int, size_t> inverseOfBone;
    auto inverseFor = [&](int boneID) -> const std::pair<TMatrix, TMatrix>& {
        // Negative IDs all share the key -1, for which the palette gives the identity. The new
        // entry records the position its inverse is about to take in the vector.
        const auto [it, added] = inverseOfBone.emplace(boneID < 0 ? -1 : boneID, inverses.size());
        if (added) {
            TMatrix inv = MatrixInvert(palette.Global(boneID));
            TMatrix rotation = inv;
            // Normals are directions and must not be shifted, so their matrix has the translation
            // row cleared.
            rotation[3] = {0, 0, 0, 1};
            inverses.emplace_back(inv, rotation);
        }
        // The reference points into a vector that may move when the next bone is added, so it is
        // to be used before the following call, as the loop below does.
        return inverses[it->second];
    };
    for (int s = 0; s < bonesPerVertex_; ++s) {
        auto copy = std::make_unique<TBaseMeshObject>();
        // Only vertices and normals are needed, and assigning to a plain TBaseMeshObject leaves
        // the rest of the mesh behind.
        copy->Assign(this);
        TAffineVectorList* vertices = copy->Vertices();
        TAffineVectorList* normals = copy->Normals();
        for (int j = 0; j < vertices->Count(); ++j) {
            // A vertex without weights, or one naming no bone, stays in the bind pose.
            const int boneID = j < rows ? pointers_[static_cast<size_t>(j)][s].BoneID : -1;
            const auto& [inv, rotation] = inverseFor(j < rows ? boneID : -1);
            (*vertices)[j] = TransformPoint((*vertices)[j], inv);
            if (j < normals->Count())
                (*normals)[j] = TransformNormal((*normals)[j], rotation);
        }
        invertedMeshes_.push_back(std::move(copy));
    }
}

void TSkeletonMeshObject::ApplyCurrentSkeletonFrame(bool normalize)
{
    // Nothing happens until PrepareBoneMatrixInvertedMeshes has made a copy for each slot, for
    // instance after the number of bones per vertex was raised.
    if (bonesPerVertex_ < 1 || static_cast<int>(invertedMeshes_.size()) < bonesPerVertex_)
        return;
    // The vertices and normals are about to be overwritten, and the index for FindOrAdd was built
    // from the old ones.
    ForgetVertexIndex();
    const TBonePalette palette(OwnerSkeleton());
    const int rows = pointers_ ? std::min(count_, capacity_) : 0;
    TAffineVector* vertices = Vertices()->List();
    TAffineVector* normals = Normals()->List();
    // Each slot's bone-space positions and normals, and how many of each every copy has.
    std::vector<const TAffineVector*> slotVertices, slotNormals;
    // The mesh may have gained or lost vertices since the copies were made. Only those present in
    // the mesh and in each copy are updated; the rest stay as they are.
    int nv = Vertices()->Count();
    int nn = Normals()->Count();
    for (int s = 0; s < bonesPerVertex_; ++s) {
        const TBaseMeshObject* copy = invertedMeshes_[static_cast<size_t>(s)].get();
        slotVertices.push_back(copy->Vertices()->List());
        slotNormals.push_back(copy->Normals()->List());
        nv = std::min(nv, copy->Vertices()->Count());
        nn = std::min(nn, copy->Normals()->Count());
    }
    for (int i = 0; i < nv; ++i) {
        const bool hasNormal = i < nn;
        // With a single bone its weight is not read and counts as 1. A vertex without a weight row
        // uses the identity here as it did when the copies were made, so it comes back to its
        // place in the rest pose.
        if (bonesPerVertex_ == 1 || i >= rows) {
            const TMatrix& g = palette.Global(i < rows ? pointers_[static_cast<size_t>(i)][0].BoneID : -1);
            vertices[i] = TransformPoint(slotVertices[0][i], g);
            if (hasNormal)
                normals[i] = TransformNormal(slotNormals[0][i], g);
            continue;
        }
        TAffineVector v{0, 0, 0}, n{0, 0, 0};
        const TVertexBoneWeight* row = pointers_[static_cast<size_t>(i)];
        for (int s = 0; s < bonesPerVertex_; ++s) {
            // Sums the positions each bone would give, in proportion to the weights: x = 4 with
            // 0.75 and x = 8 with 0.25 gives 5. The sum is not divided by the total, so the
            // weights of a vertex should add up to 1, or it is drawn towards the origin.
            const float w = row[s].Weight;
            // Unused slots have a weight of zero and are skipped, which saves the transformation
            // for vertices with fewer bones than the table allows.
            if (w == 0)
                continue;
            const TMatrix& g = palette.Global(row[s].BoneID);
            const TAffineVector p = TransformPoint(slotVertices[static_cast<size_t>(s)][i], g);
            v[0] += w * p[0];
            v[1] += w * p[1];
            v[2] += w * p[2];
            if (hasNormal) {
                const TAffineVector q = TransformNormal(slotNormals[static_cast<size_t>(s)][i], g);
                n[0] += w * q[0];
                n[1] += w * q[1];
                n[2] += w * q[2];
            }
        }
        vertices[i] = v;
        if (hasNormal)
            normals[i] = n;
    }
    // Blended normals are shorter than 1 where the bones point in different directions, and
    // scaling in a bone matrix changes them too. Callers that do not need unit normals can save
    // this pass.
    if (normalize)
        Normals()->Normalize();
    InvalidateBuffer(vbVertices);
    InvalidateBuffer(vbNormals);
}

void TSkeletonMeshObject::StashInvertedMeshes()
{
    // Makes real copies and then empties the working set, so that PrepareBoneMatrixInvertedMeshes
    // can fill it for the ragdoll without touching the stash.
    backupInvertedMeshes_.clear();
    for (const auto& mesh : invertedMeshes_) {
        auto copy = std::make_unique<TBaseMeshObject>();
        copy->Assign(mesh.get());
        backupInvertedMeshes_.push_back(std::move(copy));
    }
    invertedMeshes_.clear();
}

void TSkeletonMeshObject::UnstashInvertedMeshes()
{
    // The copies made for the ragdoll are thrown away and the stashed ones take their place. The
    // stash is emptied afterwards, so each one can be restored once.
    invertedMeshes_.clear();
    for (const auto& mesh : backupInvertedMeshes_) {
        auto copy = std::make_unique<TBaseMeshObject>();
        copy->Assign(mesh.get());
        invertedMeshes_.push_back(std::move(copy));
    }
    backupInvertedMeshes_.clear();
}

} // namespace vx
