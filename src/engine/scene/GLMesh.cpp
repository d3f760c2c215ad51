/*
 * Keeps a growable array of interleaved vertex records and draws it as one OpenGL primitive taken
 * from client memory. Record edits go through the list's setters, which notify; the mesh hooks
 * that notification and answers with StructureChanged, which also drops its cached extents.
 * BuildList then hands OpenGL pointers straight into the records, choosing the start field and
 * format by vertex mode and the primitive by mesh mode. The list keeps its storage sized to the
 * capacity, while the count says how many records are real. CalcNormals works on the finished
 * records, so it belongs after the vertices and the mesh mode are set.
 */
#include "engine/scene/GLMesh.h"

#include "engine/scene/EngineSceneUnitSections.h"

#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace vx {

// ---- Vertex list ----

TVertexList::TVertexList(TPersistent* AOwner) : TGLUpdateAbleObject(AOwner) {}

TVertexList::~TVertexList()
{
    SetLocked(false);
}

// Takes only the used records, so spare capacity is not carried over and the next add has to grow.
// This path sends no notification; TGLMesh::SetVertices therefore calls StructureChanged itself
// after it.
void TVertexList::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TVertexList*>(Source)) {
        data_.assign(source->data_.begin(), source->data_.begin() + source->count_);
        count_ = source->count_;
        capacity_ = count_;
        return;
    }
    inherited::Assign(Source);
}

// The limit is the count and not the capacity: records from count_ up to capacity_ exist in data_
// but hold no vertex yet.
void TVertexList::CheckIndex(int index) const
{
    Assert(index >= 0 && index < count_);
}

// A value below the count is raised to it, so no vertex is lost; SetCapacity(0) just trims the
// spare records. The size of data_ must stay equal to capacity_, because the add methods write by
// index without checking.
void TVertexList::SetCapacity(int value)
{
    Assert(!locked_, "Cannot change locked list capacity !");
    capacity_ = std::max(value, count_);
    data_.resize(static_cast<size_t>(capacity_));
}

// With the default growth of 256 the capacity runs 0, 256, 512, 1024. The resize may move the
// storage, so pointers from FirstEntry and its siblings do not survive it.
void TVertexList::Grow()
{
    Assert(!locked_, "Cannot add to a locked list !");
    // Growth is the least step; a long list grows by its own size, so that building it copies each record a
    // bounded number of times.
    capacity_ += std::max(growth_, capacity_);
    data_.resize(static_cast<size_t>(capacity_));
}

void TVertexList::AddVertex(const TVertexData& vertexData)
{
    if (count_ == capacity_)
        Grow();
    data_[static_cast<size_t>(count_)] = vertexData;
    ++count_;
    NotifyChange(this);
}

void TVertexList::AddVertex(const TVertex& aVertex, const TAffineVector& aNormal, const TColorVector& aColor,
                            const TTexPoint& aTexPoint)
{
    AddVertex(TVertexData{aTexPoint, aColor, aNormal, aVertex});
}

void TVertexList::AddVertex(const TVertex& vertex, const TAffineVector& normal, const TColorVector& color)
{
    AddVertex(vertex, normal, color, TTexPoint{0, 0});
}

// The missing colour becomes all zeros, alpha included. That shows in the vmVNC and vmVNCT modes,
// where the vertex colours drive the material.
void TVertexList::AddVertex(const TVertex& vertex, const TAffineVector& normal)
{
    AddVertex(vertex, normal, TColorVector{0, 0, 0, 0}, TTexPoint{0, 0});
}

// SetGrowth keeps the growth at 16 or more, which is why a single Grow is enough here. The three
// records produce one notification instead of three.
void TVertexList::AddVertex3(const TVertexData& vd1, const TVertexData& vd2, const TVertexData& vd3)
{
    // One growth step makes room for all three.
    if (count_ + 2 >= capacity_)
        Grow();
    data_[static_cast<size_t>(count_)] = vd1;
    data_[static_cast<size_t>(count_) + 1] = vd2;
    data_[static_cast<size_t>(count_) + 2] = vd3;
    count_ += 3;
    NotifyChange(this);
}

void TVertexList::DuplicateVertex(int index)
{
    CheckIndex(index);
    if (count_ == capacity_)
        Grow();
    // The source is read by index after Grow, so it is found even when the storage has just moved.
    data_[static_cast<size_t>(count_)] = data_[static_cast<size_t>(index)];
    ++count_;
    NotifyChange(this);
}

// Gives the memory back as well, so the next add starts again from a capacity of zero.
void TVertexList::Clear()
{
    Assert(!locked_, "Cannot clear a locked list !");
    data_.clear();
    data_.shrink_to_fit();
    count_ = 0;
    capacity_ = 0;
    NotifyChange(this);
}

// Returns a copy; a change to it reaches the list only through SetVertices.
TVertexData TVertexList::Vertices(int index) const
{
    CheckIndex(index);
    return data_[static_cast<size_t>(index)];
}

void TVertexList::SetVertices(int index, const TVertexData& value)
{
    CheckIndex(index);
    data_[static_cast<size_t>(index)] = value;
    NotifyChange(this);
}

TAffineVector TVertexList::VertexCoord(int index) const
{
    CheckIndex(index);
    return data_[static_cast<size_t>(index)].coord;
}

void TVertexList::SetVertexCoord(int index, const TAffineVector& value)
{
    CheckIndex(index);
    data_[static_cast<size_t>(index)].coord = value;
    NotifyChange(this);
}

TAffineVector TVertexList::VertexNormal(int index) const
{
    CheckIndex(index);
    return data_[static_cast<size_t>(index)].normal;
}

void TVertexList::SetVertexNormal(int index, const TAffineVector& value)
{
    CheckIndex(index);
    data_[static_cast<size_t>(index)].normal = value;
    NotifyChange(this);
}

TTexPoint TVertexList::VertexTexCoord(int index) const
{
    CheckIndex(index);
    return data_[static_cast<size_t>(index)].textCoord;
}

void TVertexList::SetVertexTexCoord(int index, const TTexPoint& value)
{
    CheckIndex(index);
    data_[static_cast<size_t>(index)].textCoord = value;
    NotifyChange(this);
}

TAffineVector TVertexList::SumVertexCoords() const
{
    TAffineVector sum{0, 0, 0};
    for (int i = 0; i < count_; ++i)
        AddVector(sum, data_[static_cast<size_t>(i)].coord);
    return sum;
}

// Starting from opposite infinities lets the first record set both bounds. An empty list leaves
// min at plus infinity and max at minus infinity.
void TVertexList::GetExtents(TAffineVector& min, TAffineVector& max) const
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    min = TAffineVector{inf, inf, inf};
    max = TAffineVector{-inf, -inf, -inf};
    for (int i = 0; i < count_; ++i) {
        const TAffineVector& v = data_[static_cast<size_t>(i)].coord;
        for (size_t k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], v[k]);
            max[k] = std::max(max[k], v[k]);
        }
    }
}

// Since the owning mesh hears nothing of this, its cached extents stay as they were until
// StructureChanged is called.
void TVertexList::Translate(const TAffineVector& v)
{
    for (int i = 0; i < count_; ++i)
        AddVector(data_[static_cast<size_t>(i)].coord, v);
}

void TVertexList::NormalizeNormals()
{
    for (int i = 0; i < count_; ++i)
        NormalizeVector(data_[static_cast<size_t>(i)].normal);
}

// Both lists need the same count, as records are paired by index. Normals, colours and texture
// points come from this list unchanged. The unique_ptr holds the new list until the end, so an
// exception on the way does not leak it.
TVertexList* TVertexList::CreateInterpolatedCoords(TVertexList* list2, float lerpFactor) const
{
    Assert(list2 != nullptr && list2->Count() == count_);
    auto result = std::make_unique<TVertexList>(nullptr);
    result->data_.assign(data_.begin(), data_.begin() + count_);
    result->count_ = count_;
    result->capacity_ = count_;
    for (int i = 0; i < count_; ++i) {
        TVertexData& d = result->data_[static_cast<size_t>(i)];
        d.coord = VectorLerp(d.coord, list2->data_[static_cast<size_t>(i)].coord, lerpFactor);
    }
    return result.release();
}

// The pointers refer directly to data_, so no record may be added between this call and the draw
// that uses them. The colour array is left as it is.
void TVertexList::DefineOpenGLArrays()
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(TVertexData), FirstVertex());
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, sizeof(TVertexData), FirstNormal());
    xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    xglTexCoordPointer(2, GL_FLOAT, sizeof(TVertexData), FirstEntry());
}

void TVertexList::SetLocked(bool value)
{
    // Locking places the records in driver memory through an extension no driver here offers; the list stays in
    // its own array and the lock sections have nothing to do.
    if (value == locked_ || !value)
        return;
}

void TVertexList::EnterLockSection() {}

void TVertexList::LeaveLockSection() {}

// ---- Mesh ----

TGLMesh::TGLMesh(TComponent* AOwner) : TGLStageObject(AOwner)
{
    vertices_ = std::make_unique<TVertexList>(this);
    const TColorVector noColour{0, 0, 0, 0};
    vertices_->AddVertex(TVertex{1, 0, 0}, TAffineVector{0, 0, 1}, noColour, TTexPoint{0, 0});
    vertices_->AddVertex(TVertex{0, 1, 0}, TAffineVector{0, 0, 1}, noColour, TTexPoint{0, 0});
    vertices_->AddVertex(TVertex{0, 0, 1}, TAffineVector{0, 0, 1}, noColour, TTexPoint{0, 0});
    // Attached after the starting triangle is in place, so those three additions do not call
    // VerticesChanged on a mesh still under construction.
    vertices_->OnNotifyChange = TNotifyEvent(MakeMethod<&TGLMesh::VerticesChanged>(this));
}

TGLMesh::~TGLMesh()
{
    vertices_.reset();
}

void TGLMesh::Publish(TPublisher& p)
{
    p.Property("Mode", &TGLMesh::Mode, &TGLMesh::SetMode);
    p.Property("VertexMode", &TGLMesh::VertexMode, &TGLMesh::SetVertexMode);
}

void TGLMesh::VerticesChanged(TObject*)
{
    StructureChanged();
}

void TGLMesh::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLMesh*>(Source)) {
        vertices_->Assign(source->vertices_.get());
        mode_ = source->mode_;
        vertexMode_ = source->vertexMode_;
    }
    inherited::Assign(Source);
}

// Copies the records, so the caller keeps its own list. Null and the mesh's own list are ignored.
void TGLMesh::SetVertices(TVertexList* value)
{
    if (value != nullptr && value != vertices_.get()) {
        vertices_->Assign(value);
        StructureChanged();
    }
}

void TGLMesh::SetMode(TMeshMode value)
{
    if (value != mode_) {
        mode_ = value;
        StructureChanged();
    }
}

void TGLMesh::SetVertexMode(TVertexMode value)
{
    if (value != vertexMode_) {
        vertexMode_ = value;
        StructureChanged();
    }
}

void TGLMesh::StructureChanged()
{
    // A negative first component marks the cache as stale. Real extents are absolute values and
    // can't be negative.
    axisAlignedDimensionsCache_[0] = -1;
    inherited::StructureChanged();
}

// Gives the largest distance from the local origin on each axis, not the width of the box: x
// running from -3 to 2 yields 3. The fourth component stays 0.
TVector TGLMesh::AxisAlignedDimensionsUnscaled()
{
    if (axisAlignedDimensionsCache_[0] < 0) {
        TAffineVector min{};
        TAffineVector max{};
        vertices_->GetExtents(min, max);
        for (size_t k = 0; k < 3; ++k)
            axisAlignedDimensionsCache_[k] = std::max(std::abs(min[k]), std::abs(max[k]));
    }
    return axisAlignedDimensionsCache_;
}

void TGLMesh::BuildList(TRenderContextInfo& rci)
{
    inherited::BuildList(rci);
    const bool direct = ObjectStyle().Contains(osDirectDraw);
    if (direct)
        vertices_->EnterLockSection();
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT);
    // The arrays stay enabled only while this mesh draws.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // Each format starts at the first field it needs, and the 48-byte stride skips the rest.
    // GL_N3F_V3F starts at the normal, byte 24, and finds the coordinate 12 bytes later at 36, so
    // the field order in TVertexData must not change.
    switch (vertexMode_) {
    case vmV:
        glInterleavedArrays(GL_V3F, sizeof(TVertexData), vertices_->FirstVertex());
        break;
    case vmVN:
        glInterleavedArrays(GL_N3F_V3F, sizeof(TVertexData), vertices_->FirstNormal());
        break;
    case vmVNC:
        glInterleavedArrays(GL_C4F_N3F_V3F, sizeof(TVertexData), vertices_->FirstColor());
        break;
    // The full format covers the whole record, so stride 0, meaning tightly packed, equals 48
    // bytes. vmVNT passes the colours too, but colour material is not switched on for it below.
    case vmVNCT:
    case vmVNT:
        glInterleavedArrays(GL_T2F_C4F_N3F_V3F, 0, vertices_->FirstEntry());
        break;
    // glInterleavedArrays turns off the arrays its format lacks. Setting the pointers by hand does
    // not, and an array left enabled by earlier code would be read by glDrawArrays.
    case vmVT:
        // The coordinate lies 36 bytes after the texture point, further than the T2F_V3F format expects.
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_INDEX_ARRAY);
        glDisableClientState(GL_EDGE_FLAG_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, sizeof(TVertexData), vertices_->FirstTexPoint());
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(TVertexData), vertices_->FirstVertex());
        break;
    default:
        Assert(false, "Interleaved Array format not supported yet. Sorry.");
    }
    // Material colours belong to the lighting attribute group, which is not among the bits pushed
    // above, so glPopAttrib does not restore them.
    if (vertexMode_ == vmVNC || vertexMode_ == vmVNCT) {
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        if (rci.GLStates != nullptr)
            rci.GLStates->ResetGLMaterialColors();
    }
    // Indexed by mode_, so the order must follow TMeshMode: mmQuads is 4 and picks GL_QUADS.
    static constexpr GLenum cPrimitives[] = {GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_TRIANGLES,
                                             GL_QUAD_STRIP,     GL_QUADS,        GL_POLYGON};
    if (vertices_->Count() > 0)
        glDrawArrays(cPrimitives[mode_], 0, vertices_->Count());
    glPopClientAttrib();
    glPopAttrib();
    if (direct)
        vertices_->LeaveLockSection();
}

// Writes flat face normals, with Frontface deciding which side they point to. Reversing the corner
// order flips the normal. Records that do not complete a primitive keep the normal they had.
void TGLMesh::CalcNormals(TFaceWinding Frontface)
{
    const int count = vertices_->Count();
    auto coord = [this](int i) { return vertices_->VertexCoord(i); };
    auto normalOf = [&](int a, int b, int c, bool forward) {
        return forward ? CalcPlaneNormal(coord(a), coord(b), coord(c)) : CalcPlaneNormal(coord(c), coord(b), coord(a));
    };
    const bool ccw = Frontface == fwCounterClockWise;
    // Fans and quad strips have no rule.
    Assert(mode_ != mmTriangleFan && mode_ != mmQuadStrip);
    // The update bracket spans all the SetVertexNormal calls, each of which notifies on its own.
    vertices_->BeginUpdate();
    switch (mode_) {
    // Winding alternates along a strip, so odd triangles are read backwards: for
    // counter-clockwise, triangle 0 uses 0, 1, 2 and triangle 1 uses 3, 2, 1. A triangle's normal
    // goes to its first record, so the last two records are not written.
    case mmTriangleStrip:
        for (int i = 0; i + 2 < count; ++i)
            vertices_->SetVertexNormal(i, normalOf(i, i + 1, i + 2, (i % 2 == 0) == ccw));
        break;
    case mmTriangles:
        for (int t = 0; 3 * t + 2 < count; ++t) {
            const TAffineVector n = normalOf(3 * t, 3 * t + 1, 3 * t + 2, ccw);
            for (int k = 0; k < 3; ++k)
                vertices_->SetVertexNormal(3 * t + k, n);
        }
        break;
    // Three corners define the plane, so the quad is taken to be flat. With 10 records, quads 0
    // and 1 are set and records 8 and 9 are left alone.
    case mmQuads:
        for (int q = 0; 4 * q + 3 < count; ++q) {
            const TAffineVector n = normalOf(4 * q, 4 * q + 1, 4 * q + 2, ccw);
            for (int k = 0; k < 4; ++k)
                vertices_->SetVertexNormal(4 * q + k, n);
        }
        break;
    case mmPolygon:
        if (count > 2) {
            const TAffineVector n = normalOf(0, 1, 2, ccw);
            for (int i = 0; i < count; ++i)
                vertices_->SetVertexNormal(i, n);
        }
        break;
    default:
        break;
    }
    vertices_->EndUpdate();
    StructureChanged();
}

} // namespace vx

namespace vx {

void GLMeshInitialization()
{
    RegisterClasses({TGLMesh::StaticClass()});
}

void GLMeshFinalization()
{
    UnRegisterClass(TGLMesh::StaticClass());
}

} // namespace vx
