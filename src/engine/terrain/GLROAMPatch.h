// ROAM patches: one terrain tile of small-integer samples as two right isosceles root triangles, split along
// their hypotenuses where the precomputed variance exceeds an allowance that grows with the distance to the
// observer. Neighbouring patches are linked so that splits cross tile edges without cracks; a patch can also be
// drawn at full resolution from a display list.
//
// The triangle nodes of every patch live in one store of the process, emptied by the renderer every frame and
// grown by half when full. Nodes are addressed by index, so that growth in the middle of a (recursive, forced)
// split never invalidates a reference.
#pragma once

#include "engine/base/GLContext.h"
#include "engine/base/VectorLists.h"
#include "engine/base/VectorTypes.h"
#include "engine/terrain/GLHeightData.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

// A node of the store: five links, -1 for none. A node without a left child is a leaf; children come as a pair
// of consecutive nodes.
struct TROAMTriangleNode {
    int32_t base = -1;
    int32_t left = -1;
    int32_t right = -1;
    int32_t leftChild = -1;
    int32_t rightChild = -1;
};

constexpr int32_t cNoROAMNode = -1;

// Sets the count to 0 and resizes the store when n differs from its capacity; negative budgets count as 0.
void ResetTriangleStore(int32_t n);
int32_t TriangleStoreCapacity();
// Splits a leaf of the store at its hypotenuse's midpoint, its base neighbour first when the two are not a
// diamond, and keeps the links of every leaf pointing back.
void SplitTriangle(int32_t t);
// The nodes in use since the last reset.
int32_t TriangleStoreCount();
// A node of the store, for checks of the links.
const TROAMTriangleNode& TriangleStoreNode(int32_t index);

// Points the vertex and texture-coordinate arrays at the shared lists; without force only when a list moved
// since this unit last pointed them.
void PointROAMArrays(TAffineVectorList* vertices, TTexPointList* texCoords, bool force = false);

class TGLROAMPatch : public TObject {
    VX_CLASS(TGLROAMPatch, TObject)
public:
    TGLROAMPatch();
    ~TGLROAMPatch() override;

    // Links the roots across the west (north) edge unless either patch is drawn at full resolution; the patch
    // links are set in any case.
    void ConnectToTheWest(TGLROAMPatch* westPatch);
    void ConnectToTheNorth(TGLROAMPatch* northPatch);
    // The variance trees for an error allowance of 1/variance; variance must be positive.
    void ComputeVariance(int32_t variance);
    // Two fresh roots from the store, each the other's base neighbour; the neighbour patches are forgotten.
    void ResetTessellation();
    // Splits the roots for ObserverPosition; B is refined only when A's refinement returned True.
    bool Tesselate();
    // Full detail through the display list, compiled on the first call after the list was freed: the full grid as
    // one strip, or with forceROAM the tessellation of a HighRes patch.
    void RenderHighRes(TAffineVectorList* vertices, TIntegerList* vertexIndices, TTexPointList* texCoords,
                       bool forceROAM);
    // Appends the tessellation to the shared buffers, unless the occlusion test culls the patch.
    void RenderAccum(TAffineVectorList* vertices, TIntegerList* vertexIndices, TTexPointList* texCoords,
                     int32_t autoFlushVertexCount);
    // Draws the shared buffers as triangles and empties them; the arrays must be enabled.
    static void FlushAccum(TAffineVectorList* vertices, TIntegerList* vertexIndices, TTexPointList* texCoords);

    // The geometry in lattice units (x, y in samples, z the sample), without offsets. The tessellation's
    // triangles: the four corners, one midpoint per split node, three indices per leaf.
    void BuildROAMGeometry(TAffineVectorList* vertices, TIntegerList* vertexIndices, TTexPointList* texCoords);
    // Every sample a vertex, row by row, and one triangle strip snaking over pairs of rows.
    void BuildFullGrid(TAffineVectorList* vertices, TIntegerList* vertexIndices, TTexPointList* texCoords);

    int32_t ID() const { return id_; }
    THeightData* HeightData() const { return heightData_; }
    // The tile must hold small-integer samples.
    void SetHeightData(THeightData* value);
    int32_t PatchSize() const { return patchSize_; }
    int32_t MaxDepth() const { return maxDepth_; }
    int32_t RootTriangleA() const { return rootA_; }
    int32_t RootTriangleB() const { return rootB_; }
    const std::vector<uint32_t>& VarianceA() const { return varianceA_; }
    const std::vector<uint32_t>& VarianceB() const { return varianceB_; }
    int32_t VarianceDepthA() const { return static_cast<int32_t>(varianceA_.size()); }
    int32_t VarianceDepthB() const { return static_cast<int32_t>(varianceB_.size()); }
    TGLROAMPatch* North() const { return north_; }
    TGLROAMPatch* South() const { return south_; }
    TGLROAMPatch* West() const { return west_; }
    TGLROAMPatch* East() const { return east_; }

    TAffineVector VertexScale() const { return vertexScale_; }
    void SetVertexScale(const TAffineVector& value) { vertexScale_ = value; }
    TAffineVector VertexOffset() const { return vertexOffset_; }
    void SetVertexOffset(const TAffineVector& value) { vertexOffset_ = value; }
    TAffineVector ObserverPosition() const { return observerPosition_; }
    void SetObserverPosition(const TAffineVector& value) { observerPosition_ = value; }
    TAffineVector TextureScale() const { return textureScale_; }
    void SetTextureScale(const TAffineVector& value) { textureScale_ = value; }
    TAffineVector TextureOffset() const { return textureOffset_; }
    void SetTextureOffset(const TAffineVector& value) { textureOffset_ = value; }
    bool HighRes() const { return highRes_; }
    void SetHighRes(bool value) { highRes_ = value; }
    int32_t OcclusionSkip() const { return occlusionSkip_; }
    // Negative values become 0; a change frees the query, whose next use spreads the tests again.
    void SetOcclusionSkip(int32_t value);
    int32_t OcclusionCounter() const { return occlusionCounter_; }
    void SetOcclusionCounter(int32_t value) { occlusionCounter_ = value; }
    bool LastOcclusionTestPassed() const { return lastOcclusionTestPassed_; }
    int32_t TriangleCount() const { return triangleCount_; }
    int32_t Tag() const { return tag_; }
    void SetTag(int32_t value) { tag_ = value; }

private:
    struct TVarianceLattice;

    int32_t DetailDistance(int32_t x, int32_t y) const;
    bool TessellateTriangle(int32_t t, const std::vector<uint32_t>& variance, int32_t node, int32_t d1, int32_t d2,
                            int32_t da);
    void SplitLeftEdge(int32_t t, int32_t node);
    void SplitRightEdge(int32_t t, int32_t node);
    void SplitBase(int32_t t, int32_t node);
    // Appends the geometry, the new vertices and texture points moved by the offsets and scales.
    void AppendPlacedGeometry(TAffineVectorList* vertices, TIntegerList* vertexIndices, TTexPointList* texCoords,
                              bool fullGrid);

    int32_t id_;
    THeightData* heightData_ = nullptr;
    int16_t** heightRaster_ = nullptr;
    int32_t patchSize_ = 0;
    int32_t maxDepth_ = 1;
    int32_t rootA_ = cNoROAMNode;
    int32_t rootB_ = cNoROAMNode;
    std::vector<uint32_t> varianceA_;
    std::vector<uint32_t> varianceB_;
    TGLROAMPatch* north_ = nullptr;
    TGLROAMPatch* south_ = nullptr;
    TGLROAMPatch* west_ = nullptr;
    TGLROAMPatch* east_ = nullptr;
    TAffineVector vertexScale_{1, 1, 1};
    TAffineVector vertexOffset_{0, 0, 0};
    TAffineVector observerPosition_{0, 0, 0};
    TAffineVector textureScale_{1, 1, 1};
    TAffineVector textureOffset_{0, 0, 0};
    bool highRes_ = false;
    int32_t triangleCount_ = 0;
    int32_t tag_ = 0;
    std::unique_ptr<TGLListHandle> listHandle_;
    std::unique_ptr<TGLOcclusionQueryHandle> occlusionQuery_;
    int32_t occlusionSkip_ = 0;
    int32_t occlusionCounter_ = 0;
    bool lastOcclusionTestPassed_ = false;
    // The query has counted a draw whose result can be read.
    bool queryIssued_ = false;
    int32_t listTriangleCount_ = 0;
};

} // namespace vx
