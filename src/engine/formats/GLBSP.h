// Mesh objects whose face groups form a binary space partitioning tree: face group 0 is the root, every node names
// its two children by their index in the face-group list. The tree orders the groups for drawing from the camera's
// position and, with a cluster-visibility table, draws only what the camera's cluster can see. Scripts build such
// trees themselves by splitting a node's triangles along chosen planes.
#pragma once

#include "engine/base/VectorTypes.h"
#include "engine/objects/GLVectorFileObjects.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vx {

enum TBSPRenderSort { rsNone, rsBackToFront, rsFrontToBack };
VX_ENUM_TYPE(TBSPRenderSort, "rsNone", "rsBackToFront", "rsFrontToBack")

// A square bit table: whether cluster dst can be seen from cluster src. Each row holds Count div 8 + 2 bytes.
class TBSPClusterVisibility : public TObject {
    VX_CLASS(TBSPClusterVisibility, TObject)
public:
    TBSPClusterVisibility() = default;

    // Count := numClusters, then the table's bytes from source, which must hold a whole table.
    void SetData(std::span<const uint8_t> source, int numClusters);

    int Count() const { return count_; }
    // Resizes the table's bytes to the new size, keeping the old ones as far as they go; 0 frees the table. A
    // negative count or a table past 2^31 - 1 bytes raises EInvalidOperation.
    void SetCount(int value);
    // Indices outside 0 .. Count - 1 fail the assertion "Node index out of bounds!".
    bool Visibility(int src, int dst) const;
    void SetVisibility(int src, int dst, bool visible);
    // The bytes of one row.
    static int64_t RowBytes(int64_t count) { return count / 8 + 2; }
    const std::vector<uint8_t>& Data() const { return data_; }

private:
    void CheckIndices(int src, int dst) const;

    std::vector<uint8_t> data_;
    int count_ = 0;
};

struct TBSPCullingSphere {
    TVector position{};
    float radius = 0;
};

// What the tree walks carry: the camera in the mesh's local space, the frame's render context, the list the walks
// collect the groups to draw into, and the spheres IsCulled tests.
struct TBSPRenderContextInfo {
    TVector cameraLocal{};
    TRenderContextInfo* rci = nullptr;
    std::vector<TFaceGroup*>* faceGroups = nullptr;
    std::vector<TBSPCullingSphere> cullingSpheres;
};

class TFGBSPNode;

class TBSPMeshObject : public TMeshObject {
    VX_CLASS(TBSPMeshObject, TMeshObject)
public:
    TBSPMeshObject();
    static TBSPMeshObject* CreateOwned(TMeshObjectList* AOwner);
    ~TBSPMeshObject() override;

    // The groups in the order of RenderSort, those of clusters the camera's cluster cannot see left out (with
    // UseClusterVisibility), in runs of one material.
    void BuildList(TRenderContextInfo& mrci) override;
    // Removes the leaves that hold nothing, and the nodes left without children, then packs the face groups.
    void CleanupUnusedNodes();
    // The mean depth of the leaves, the root at depth 1; 1 without face groups.
    float AverageDepth();
    // The node holding polygons whose region contains aPoint (local space), nil where the walk meets no child.
    TFGBSPNode* FindNodeByPoint(const TVector& aPoint);

    TBSPRenderSort RenderSort() const { return renderSort_; }
    void SetRenderSort(TBSPRenderSort value) { renderSort_ = value; }
    TBSPClusterVisibility* ClusterVisibility() const { return clusterVisibility_.get(); }
    bool UseClusterVisibility() const { return useClusterVisibility_; }
    void SetUseClusterVisibility(bool value) { useClusterVisibility_ = value; }

private:
    std::unique_ptr<TBSPClusterVisibility> clusterVisibility_;
    TBSPRenderSort renderSort_ = rsBackToFront;
    bool useClusterVisibility_ = false;
};

// One node of the tree: its own vertex indices are the polygons it holds; the split plane's positive side leads to
// PositiveSubNodeIndex. Only the face group's own data is stored.
class TFGBSPNode : public TFGVertexIndexList {
    VX_CLASS(TFGBSPNode, TFGVertexIndexList)
public:
    TFGBSPNode() = default;
    static TFGBSPNode* CreateOwned(TFaceGroups* AOwner);
    ~TFGBSPNode() override;

    // The groups of the subtree collected in bsprci.faceGroups: positive side, node, negative side; or from the
    // side away from the camera first, or from the camera's side first. Each node is visited once.
    void CollectNoSort(TBSPRenderContextInfo& bsprci);
    void CollectFrontToBack(TBSPRenderContextInfo& bsprci);
    void CollectBackToFront(TBSPRenderContextInfo& bsprci);
    // Whether every culling sphere lies wholly on the negative side (positive) or the positive side (negative).
    void IsCulled(const TBSPRenderContextInfo& bsprci, bool& positive, bool& negative);
    // The plane of the cheapest of a few random triangles of the node; (0, 0, 0, 0) without triangles.
    THmgPlane FindSplitPlane(float triangleSplitCost = 1, float triangleImbalanceCost = 0.5f);
    // Adds to the counters the triangles the plane would cut, and those that lie on each side.
    void EvaluateSplitPlane(const THmgPlane& splitPlane, int& nbTriangleSplit, int& nbPositiveTriangles,
                            int& nbNegativeTriangles);
    // Moves the node's triangles into a new positive and negative child, cutting those the plane crosses, and
    // splits children of more than maxTrianglesPerLeaf triangles again. The node must have no children.
    void PerformSplit(const THmgPlane& splitPlane, int maxTrianglesPerLeaf = INT32_MAX);
    // Splits the node's triangles at the candidate vertices that lie inside their edges.
    void FixTJunctions(const TIntegerList* tJunctionsCandidates);

    const THmgPlane& SplitPlane() const { return splitPlane_; }
    void SetSplitPlane(const THmgPlane& value) { splitPlane_ = value; }
    int PositiveSubNodeIndex() const { return positiveSubNodeIndex_; }
    void SetPositiveSubNodeIndex(int value) { positiveSubNodeIndex_ = value; }
    int NegativeSubNodeIndex() const { return negativeSubNodeIndex_; }
    void SetNegativeSubNodeIndex(int value) { negativeSubNodeIndex_ = value; }
    int Cluster() const { return cluster_; }
    void SetCluster(int value) { cluster_ = value; }

private:
    // The mesh object whose vertices the node indexes; the assertion error without one.
    TMeshObject* Mesh() const;
    // The classification and cutting of PerformSplit for this node alone; the children that need splitting again
    // are left in toSplit.
    void SplitOnce(const THmgPlane& splitPlane, int maxTrianglesPerLeaf, std::vector<TFGBSPNode*>& toSplit);

    THmgPlane splitPlane_{};
    int positiveSubNodeIndex_ = 0;
    int negativeSubNodeIndex_ = 0;
    int cluster_ = 0;
};

// The persistent classes of the unit, registered at start-up before the model formats' rows.
void RegisterBSPClasses();
void UnregisterBSPClasses();

} // namespace vx
