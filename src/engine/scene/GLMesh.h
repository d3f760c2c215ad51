// A scene object drawing one primitive over a list of interleaved vertex records built in code.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/GLState.h"
#include "engine/base/VectorTypes.h"
#include "engine/scene/GLStage.h"

#include <cstddef>
#include <vector>

namespace vx {

// One interleaved vertex, laid out as the interleaved-array formats read it.
struct TVertexData {
    TTexPoint textCoord;
    TVector color;
    TAffineVector normal;
    TVertex coord;
};
static_assert(sizeof(TVertexData) == 48);
static_assert(offsetof(TVertexData, color) == 8 && offsetof(TVertexData, normal) == 24 &&
              offsetof(TVertexData, coord) == 36);

enum TMeshMode { mmTriangleStrip, mmTriangleFan, mmTriangles, mmQuadStrip, mmQuads, mmPolygon };
VX_ENUM_TYPE(TMeshMode, "mmTriangleStrip", "mmTriangleFan", "mmTriangles", "mmQuadStrip", "mmQuads", "mmPolygon")
enum TVertexMode { vmV, vmVN, vmVNC, vmVNCT, vmVNT, vmVT };
VX_ENUM_TYPE(TVertexMode, "vmV", "vmVN", "vmVNC", "vmVNCT", "vmVNT", "vmVT")

// A growable array of vertex records; every change notifies the owner.
class TVertexList : public TGLUpdateAbleObject {
    VX_CLASS(TVertexList, TGLUpdateAbleObject)
public:
    explicit TVertexList(TPersistent* AOwner);
    ~TVertexList() override;

    void Assign(TPersistent* Source) override;

    void AddVertex(const TVertexData& vertexData);
    void AddVertex(const TVertex& aVertex, const TAffineVector& aNormal, const TColorVector& aColor,
                   const TTexPoint& aTexPoint);
    void AddVertex(const TVertex& vertex, const TAffineVector& normal, const TColorVector& color);
    void AddVertex(const TVertex& vertex, const TAffineVector& normal);
    void AddVertex3(const TVertexData& vd1, const TVertexData& vd2, const TVertexData& vd3);
    void DuplicateVertex(int index);
    void Clear();

    TAffineVector SumVertexCoords() const;
    void GetExtents(TAffineVector& min, TAffineVector& max) const;
    // No notification.
    void Translate(const TAffineVector& v);
    // Normals to unit length.
    void NormalizeNormals();
    // A new list without owner (the caller's): these records with coordinates lerped towards list2's.
    TVertexList* CreateInterpolatedCoords(TVertexList* list2, float lerpFactor) const;

    // The vertex, normal and texture-coordinate arrays, stride 48.
    void DefineOpenGLArrays();
    void EnterLockSection();
    void LeaveLockSection();

    // Every indexed accessor asserts 0 <= index < Count.
    TVertexData Vertices(int index) const;
    void SetVertices(int index, const TVertexData& value);
    TAffineVector VertexCoord(int index) const;
    void SetVertexCoord(int index, const TAffineVector& value);
    TAffineVector VertexNormal(int index) const;
    void SetVertexNormal(int index, const TAffineVector& value);
    TTexPoint VertexTexCoord(int index) const;
    void SetVertexTexCoord(int index, const TTexPoint& value);

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    void SetCapacity(int value);
    int Growth() const { return growth_; }
    void SetGrowth(int value) { growth_ = value < 16 ? 16 : value; }
    // Driver memory does not exist here: the list never locks.
    bool Locked() const { return locked_; }
    void SetLocked(bool value);

    float* FirstEntry() { return reinterpret_cast<float*>(data_.data()); }
    float* FirstTexPoint() { return FirstEntry(); }
    float* FirstColor() { return reinterpret_cast<float*>(reinterpret_cast<char*>(data_.data()) + 8); }
    float* FirstNormal() { return reinterpret_cast<float*>(reinterpret_cast<char*>(data_.data()) + 24); }
    float* FirstVertex() { return reinterpret_cast<float*>(reinterpret_cast<char*>(data_.data()) + 36); }

private:
    void Grow();
    void CheckIndex(int index) const;

    std::vector<TVertexData> data_; // Capacity records
    int count_ = 0;
    int capacity_ = 0;
    int growth_ = 256;
    bool locked_ = false;
};

class TGLMesh : public TGLStageObject {
    VX_CLASS(TGLMesh, TGLStageObject)
public:
    explicit TGLMesh(TComponent* AOwner);
    ~TGLMesh() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    TVector AxisAlignedDimensionsUnscaled() override;
    void BuildList(TRenderContextInfo& rci) override;
    void StructureChanged() override;
    // Face normals into the records, by the primitive; fans and quad strips fail an assertion.
    void CalcNormals(TFaceWinding Frontface);

    TVertexList* Vertices() const { return vertices_.get(); }
    void SetVertices(TVertexList* value);
    TMeshMode Mode() const { return mode_; }
    void SetMode(TMeshMode value);
    TVertexMode VertexMode() const { return vertexMode_; }
    void SetVertexMode(TVertexMode value);

private:
    void VerticesChanged(TObject* Sender);

    std::unique_ptr<TVertexList> vertices_;
    TMeshMode mode_ = mmTriangleStrip;
    TVertexMode vertexMode_ = vmVNCT;
    TVector axisAlignedDimensionsCache_{-1, 0, 0, 0};
};

} // namespace vx
