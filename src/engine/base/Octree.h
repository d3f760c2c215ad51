// Octree of a static triangle mesh: ray picks, sphere sweeps and collision queries test only the triangles of the
// leaves a query reaches. The owner builds the tree once (InitializeTree) over a copy of the mesh's triangle list
// and a box around it; the tree is complete to MaxDepth and is not updated when the mesh changes.
#pragma once

#include "engine/base/GeometryBB.h"
#include "engine/base/VectorLists.h"
#include "engine/base/VectorTypes.h"
#include "rtl/SystemObject.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vx {

using TProcInt = TEventOf<void(std::int32_t)>;
using TProcAffineAffineAffine = TEventOf<void(const TAffineVector&, const TAffineVector&, const TAffineVector&)>;

struct TOctreeNode;
using POctreeNode = TOctreeNode*;

struct TOctreeNode {
    TAffineVector MinExtent;
    TAffineVector MaxExtent;
    // First-vertex indices of the triangles that touch this leaf (empty in inner nodes).
    std::vector<std::int32_t> TriangleIndices;
    // All nil in a leaf, all set in an inner node. Child i takes the upper half of x when bit 0 of i is set, the
    // lower half of y when bit 2 is set and the lower half of z when bit 1 is set.
    std::array<POctreeNode, 8> Children{};
};

struct TOctreeTriangleInfo {
    std::int32_t Index; // the triangle's first-vertex index
    std::array<TAffineVector, 3> Vertex;
};
using POctreeTriangleInfo = TOctreeTriangleInfo*;

class TOctree : public TObject {
    VX_CLASS(TOctree, TObject)
public:
    TOctree() = default;
    ~TOctree() override;

    // Copies the triangles (three consecutive vertices each) and builds the complete tree of depth ATreeDepth over
    // the world box; a tree already built is disposed of first.
    void InitializeTree(const TAffineVector& AWorldMinExtent, const TAffineVector& AWorldMaxExtent,
                        const TAffineVectorList* ATriangles, std::int32_t ATreeDepth);
    // Frees the nodes and the triangle copy.
    void DisposeTree();

    // ResultNodes := the leaves below Onode whose box lies within radius of p.
    void WalkSphereToLeaf(POctreeNode Onode, const TVector& p, float radius);

    // The triangle hit nearest to rayStart.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr, POctreeTriangleInfo triangleInfo = nullptr);
    // The first contact of a sphere of that radius moving from rayStart along rayVector over the distance velocity.
    bool SphereSweepIntersect(const TVector& rayStart, const TVector& rayVector, float velocity, float radius,
                              PVector intersectPoint = nullptr, PVector intersectNormal = nullptr);
    // True when the triangle intersects a mesh triangle.
    bool TriangleIntersect(const TAffineVector& v1, const TAffineVector& v2, const TAffineVector& v3);
    // The vertices of every distinct triangle of the leaves meeting objAABB, in ascending triangle order. The
    // caller frees the list.
    TAffineVectorList* GetTrianglesFromNodesIntersectingAABB(const TAABB& objAABB);
    // The same for a box in another space: objToSelf maps it into the tree's space, selfToObj back.
    TAffineVectorList* GetTrianglesFromNodesIntersectingCube(const TAABB& objAABB, const TMatrix& objToSelf,
                                                             const TMatrix& selfToObj);
    // True when a mesh triangle intersects the box AABB of another space (m1to2 maps that space into the tree's,
    // m2to1 back). With a triangles list, every intersecting triangle (in AABB's space) is added to it.
    bool AABBIntersect(const TAABB& AABB, const TMatrix& m1to2, const TMatrix& m2to1,
                       TAffineVectorList* triangles = nullptr);

    // Number of (leaf, triangle) entries made while the tree was filled.
    std::int32_t PlacedTriangleRefs = 0;
    TAffineVector WorldMinExtent{};
    TAffineVector WorldMaxExtent{};
    POctreeNode RootNode = nullptr;
    std::int32_t MaxDepth = 0;
    // Nodes created below the root.
    std::int32_t NodeCount = 0;
    std::int32_t MeshTriangleCount = 0;
    // Triangles that reached at least one leaf.
    std::int32_t PlacedTriangleCount = 0;
    // The leaves found by the most recent walk; every query overwrites them.
    std::vector<POctreeNode> ResultNodes;
    // The copied vertex list; a triangle is known by the index of its first vertex (0, 3, 6, ...).
    TAffineVectorList* Triangles = nullptr;

private:
    // The widest a triangle of the tree lets the sweep's inside test stray from it.
    double maxTriangleSlack_ = 0;
    // Per triangle its box (minimum x, y, z, maximum x, y, z) widened by that allowance.
    std::vector<std::array<float, 6>> sweepBoxes_;
    // Triangles the current sweep has tested carry its stamp.
    std::vector<std::uint32_t> visitMarks_;
    std::uint32_t visitStamp_ = 0;

    void CreateTree(std::int32_t depth);
    void WalkRayToLeaf(POctreeNode Onode, const TVector& p, const TVector& v);
    void WalkTriToLeaf(POctreeNode Onode, const TAffineVector& v1, const TAffineVector& v2, const TAffineVector& v3);
    TAffineVectorList* TrianglesOfResultNodes();
};

} // namespace vx
