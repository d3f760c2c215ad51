// Mesh objects and their list: vertex data, geometry queries, normals, tangent spaces and archives.
#include "engine/objects/GLVectorFileObjects.h"

#include "engine/base/MeshUtils.h"
#include "engine/objects/EngineObjectsUnitSections.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx {

bool vGLVectorFileObjectsAllocateMaterials = true;
bool vGLVectorFileObjectsEnableVBOByDefault = true;

void GLVectorFileObjectsInitialization()
{
    RegisterClasses({TMeshObject::StaticClass(), TMeshObjectList::StaticClass(), TFaceGroups::StaticClass(),
                     TFGVertexIndexList::StaticClass(), TFGVertexNormalTexIndexList::StaticClass(),
                     TFGIndexTexCoordList::StaticClass()});
}

void GLVectorFileObjectsFinalization()
{
    for (TClass cls : {TMeshObject::StaticClass(), TMeshObjectList::StaticClass(), TFaceGroups::StaticClass(),
                       TFGVertexIndexList::StaticClass(), TFGVertexNormalTexIndexList::StaticClass(),
                       TFGIndexTexCoordList::StaticClass()})
        UnRegisterClass(cls);
}

namespace {

// A zero vector stays zero instead of turning into NaNs.
template <class V> void NormalizeOrZero(V& v)
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

int64_t BytesLeft(TVirtualReader* reader)
{
    TStream* stream = reader->Stream();
    return std::max<int64_t>(0, stream->Size() - stream->Position());
}

// One step of the tangent-space corner ordering.
void SortCorners(TAffineVector (&p)[3], float (&major)[3], float (&minor)[3], int a, int b)
{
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
    TAffineVector p[3] = {pos[0], pos[1], pos[2]};
    float major[3] = {majorIn[0], majorIn[1], majorIn[2]};
    float minor[3] = {minorIn[0], minorIn[1], minorIn[2]};
    SortCorners(p, major, minor, 0, 1);
    SortCorners(p, major, minor, 0, 2);
    SortCorners(p, major, minor, 1, 2);
    const float d = major[2] - major[0];
    const float s = d == 0 ? 1.0f : (major[1] - major[0]) / d;
    const TAffineVector onEdge = VectorAdd(p[0], VectorScale(VectorSubtract(p[2], p[0]), s));
    const float minorOnEdge = minor[0] + (minor[2] - minor[0]) * s;
    TAffineVector v = VectorSubtract(onEdge, p[1]);
    // v runs from corner 1 to the edge point of equal major value: turn it towards growing minor.
    if (minor[1] > minorOnEdge)
        v = VectorNegate(v);
    v = VectorSubtract(v, VectorScale(n, VectorDotProduct(v, n)));
    NormalizeOrZero(v);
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
    visible_ = version >= 1 ? reader->ReadBoolean() : true;
}

void TBaseMeshObject::AddToBarycenterSum(TAffineVector& sum, int& count)
{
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
    return new TAffineVectorList();
}

void TBaseMeshObject::BuildNormals(TIntegerList* vertexIndices, TMeshObjectMode mode, TIntegerList* normalIndices)
{
    Assert(mode == momTriangles || mode == momTriangleStrip, "BuildNormals: unsupported mode");
    const int n = vertexIndices->Count();
    const int vertexCount = vertices_->Count();
    for (int i = 0; i < n; ++i)
        Assert((*vertexIndices)[i] >= 0 && (*vertexIndices)[i] < vertexCount,
               "BuildNormals: vertex index out of range");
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
            c[0] = (*vertexIndices)[k];
            c[1] = (*vertexIndices)[k + 2];
            c[2] = (*vertexIndices)[k + 1];
        }
    };
    const TAffineVectorList& v = *vertices_;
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
    const int oldCount = normals_->Count();
    std::vector<int32_t> normalOf(static_cast<size_t>(vertexCount), -1);
    for (int k = 0; k < triangles; ++k) {
        int32_t c[3];
        corners(k, c);
        const TAffineVector normal = CalcPlaneNormal(v[c[0]], v[c[1]], v[c[2]]);
        for (int32_t idx : c) {
            int32_t& mapped = normalOf[static_cast<size_t>(idx)];
            if (mapped < oldCount)
                mapped = normals_->Add(TAffineVector{0, 0, 0});
            AddVector((*normals_)[mapped], normal);
            normalIndices->Add(mapped);
        }
    }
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
    auto* mo = new TMeshObject();
    mo->owner_ = AOwner;
    if (AOwner != nullptr)
        AOwner->Add(mo);
    return mo;
}

TMeshObject::~TMeshObject()
{
    faceGroups_->Clear();
    if (owner_ != nullptr)
        owner_->Remove(this);
}

void TMeshObject::Assign(TPersistent* source)
{
    inherited::Assign(source);
    auto* src = dynamic_cast<TMeshObject*>(source);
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
    writer->WriteInteger(3);
    texCoords_->WriteToFiler(writer);
    lightMapTexCoords_->WriteToFiler(writer);
    colors_->WriteToFiler(writer);
    faceGroups_->WriteToFiler(writer);
    writer->WriteInteger(static_cast<int32_t>(mode_));
    writer->WriteInteger(1);
    const uint8_t options = static_cast<uint8_t>(renderingOptions_.Bits());
    writer->Write(&options, 1);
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
    if (mode < momTriangles || mode > momFaceGroups)
        throw EReadError("TMeshObject : invalid mode " + IntToStr(mode));
    mode_ = static_cast<TMeshObjectMode>(mode);
    if (reader->ReadInteger() != 1)
        throw EReadError("TMeshObject : rendering options of an unknown size");
    uint8_t options = 0;
    reader->Read(&options, 1);
    renderingOptions_ = TMeshObjectRenderingOptions::FromBits(options);
    texCoordsEx_.clear();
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
    binormalsTexCoordIndex_ = binormals;
    tangentsTexCoordIndex_ = tangents;
    CheckFaceGroupIndices();
}

void TMeshObject::CheckFaceGroupIndices() const
{
    // Normal and texture-coordinate indices only matter where the mesh has such data: outside it they give zero.
    auto check = [](const TIntegerList* indices, int count, bool always, const char* what) {
        if (!always && count == 0)
            return;
        for (int i = 0; i < indices->Count(); ++i)
            if ((*indices)[i] < 0 || (*indices)[i] >= count)
                throw EReadError(std::string("TMeshObject : face group ") + what + " index " + IntToStr((*indices)[i]) +
                                 " out of range");
    };
    for (int g = 0; g < faceGroups_->Count(); ++g) {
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
    for (auto& list : texCoordsEx_)
        list->Clear();
}

void TMeshObject::SetUseVBO(bool value)
{
    if (value == useVBO_)
        return;
    useVBO_ = value;
    validBuffers_ = {};
}

TVectorList* TMeshObject::TexCoordsEx(int index)
{
    if (index < 0)
        throw EListError("Invalid list index");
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
    auto result = std::make_unique<TAffineVectorList>();
    switch (mode_) {
    case momTriangles:
        if (Vertices()->Count() % 3 == 0)
            result->Assign(Vertices());
        if (texCoords != nullptr)
            texCoords->Assign(texCoords_.get());
        if (normals != nullptr)
            normals->Assign(Normals());
        break;
    case momTriangleStrip:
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
    for (int k = 0; k < 3; ++k)
        if (aPoint[k] < min[k] || aPoint[k] > max[k])
            return false;
    return true;
}

void TMeshObject::Prepare()
{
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
            Assert(at[c] >= 0 && at[c] < I->Count(), "Face group index list too short");
            corners[c] = (*I)[at[c]];
        }
        break;
    }
    default:
        Assert(false, "Unknown mesh object mode");
    }
    const int vertexCount = Vertices()->Count();
    for (int32_t c : corners)
        Assert(c >= 0 && c < vertexCount, "Triangle corner outside the vertices");
    return true;
}

void TMeshObject::GetTriangleData(int tri, TAffineVectorList* list, TAffineVector& v0, TAffineVector& v1,
                                  TAffineVector& v2)
{
    int32_t c[3];
    if (!TriangleCorners(tri, c))
        return;
    TAffineVector* out[3] = {&v0, &v1, &v2};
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
    TVectorList* tangents = Tangents();
    TVectorList* binormals = Binormals();
    tangents->Clear();
    binormals->Clear();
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
        const float s[3] = {t[0][0], t[1][0], t[2][0]};
        const float tt[3] = {t[0][1], t[1][1], t[2][1]};
        TVector tangent[3], binormal[3];
        for (int j = 0; j < 3; ++j) {
            if (buildTangents)
                tangent[j] = TangentSpaceVector(p, tt, s, n[j]);
            if (buildBinormals)
                binormal[j] = TangentSpaceVector(p, s, tt, n[j]);
        }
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
    return static_cast<TMeshObject*>(inherited::Items(index));
}

void TMeshObjectList::ReadFromFiler(TVirtualReader* reader)
{
    Clear();
    ReadFromFilerWithEvent(reader, MakeMethod<&TMeshObjectList::CheckItemClass>(this));
    for (int i = 0; i < Count(); ++i) {
        auto* mo = static_cast<TMeshObject*>(inherited::Items(i));
        if (mo == nullptr)
            throw Exception("Broken ObjectList archive");
        mo->owner_ = this;
    }
}

void TMeshObjectList::CheckItemClass(TObject* sender)
{
    if (dynamic_cast<TMeshObject*>(sender) == nullptr)
        throw Exception("Broken ObjectList archive");
}

void TMeshObjectList::Clear()
{
    DropMaterialLibraryCache();
    for (int i = Count() - 1; i >= 0; --i) {
        auto* mo = static_cast<TMeshObject*>(inherited::Items(i));
        if (mo != nullptr)
            mo->owner_ = nullptr;
        delete mo;
    }
    inherited::Clear();
}

void TMeshObjectList::GetExtents(TAffineVector& min, TAffineVector& max)
{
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
    auto result = std::make_unique<TAffineVectorList>();
    TAffineVectorList scratchTexCoords, scratchNormals;
    for (int i = 0; i < Count(); ++i) {
        std::unique_ptr<TAffineVectorList> triangles(Items(i)->ExtractTriangles(
            texCoords != nullptr ? &scratchTexCoords : nullptr, normals != nullptr ? &scratchNormals : nullptr));
        result->Add(triangles.get());
        if (texCoords != nullptr) {
            texCoords->Add(&scratchTexCoords);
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
    for (int i = 0; i < Count(); ++i)
        if (auto* mo = static_cast<TMeshObject*>(inherited::Items(i)))
            mo->DropMaterialLibraryCache();
}

bool TMeshObjectList::UseVBO() const
{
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
