/*
 * Binds TOctree to scripts: building and disposing of the tree, box, ray, sphere and triangle
 * queries, and the walk from a node to its leaves. Members that take pointers or lists go through
 * the Of functions, which convert or check those arguments before calling the tree; the others are
 * bound directly. Two procedure types and the node pointer type are registered before the class.
 * One of the procedure types is described at run time, because its parameters have no type
 * information to derive it from.
 */
#include "script/bindings/Octree_imp.h"

#include "engine/base/Octree.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

#include <memory>

namespace vx {

namespace octree_imp {

// The unit's procedure type of one Integer under its own name.
VX_EVENT_TYPE(TProcInt, void(std::int32_t))

} // namespace octree_imp

namespace {

// The procedure type of three affine vectors, described by hand: the vectors are arrays without type information.
const TTypeInfo* ProcAffineAffineAffineTypeInfo()
{
    // A description already registered under this name is reused, so calling this again does not
    // register a second one.
    if (const TTypeInfo* t = FindTypeInfo("TProcAffineAffineAffine"))
        return t;
    // Describes a procedure, which has no result, with three const parameters v1, v2 and v3, each
    // naming its type by text as TAffineVector.
    auto t = std::make_unique<TTypeInfo>();
    t->Kind = tkMethod;
    t->Name = "TProcAffineAffineAffine";
    t->MethodKind = mkProcedure;
    for (const char* name : {"v1", "v2", "v3"})
        t->Params.push_back({pfConst, name, "TAffineVector"});
    // Ownership moves into the registry; the pointer returned is only a view of the registered
    // description.
    return RegisterTypeInfo(std::move(t));
}

// The list is optional, so the pointer goes on as it is, nil included; compare InitializeTreeOf,
// where the tree takes a reference.
bool AABBIntersectOf(TKrellSelf<TOctree> self, const TAABB& aabb, const TMatrix& m1to2, const TMatrix& m2to1,
                     TAffineVectorList* triangles)
{
    return self->AABBIntersect(aabb, m1to2, m2to1, triangles);
}

// The triangle list is not optional here: Referenced makes the reference that InitializeTree
// expects from the script's pointer.
void InitializeTreeOf(TKrellSelf<TOctree> self, const TAffineVector& aWorldMinExtent,
                      const TAffineVector& aWorldMaxExtent, TAffineVectorList* aTriangles, int32_t aTreeDepth)
{
    self->InitializeTree(aWorldMinExtent, aWorldMaxExtent, &Referenced(aTriangles), aTreeDepth);
}

// The triangle found goes to nil or memory the engine handed out for one.
POctreeTriangleInfo ScriptTriangleInfo(TObject* object)
{
    // The block has to hold a whole TOctreeTriangleInfo. The check returns a const pointer, and
    // the cast drops that because the ray cast writes its result there.
    return static_cast<POctreeTriangleInfo>(const_cast<void*>(CheckBoundMemory(object, sizeof(TOctreeTriangleInfo))));
}

// All three outputs default to nil in the heading. Their checks are arguments of the call, so a
// refused pointer raises before the ray cast starts.
bool RayCastIntersectOf(TKrellSelf<TOctree> self, const TVector& rayStart, const TVector& rayVector,
                        TObject* intersectPoint, TObject* intersectNormal, TObject* triangleInfo)
{
    return self->RayCastIntersect(rayStart, rayVector, ScriptVector(intersectPoint), ScriptVector(intersectNormal),
                                  ScriptTriangleInfo(triangleInfo));
}

// Returns the hit point and normal through the same ScriptVector conversion as the ray cast, but
// has no triangle output.
bool SphereSweepIntersectOf(TKrellSelf<TOctree> self, const TVector& rayStart, const TVector& rayVector, float velocity,
                            float radius, TObject* intersectPoint, TObject* intersectNormal)
{
    return self->SphereSweepIntersect(rayStart, rayVector, velocity, radius, ScriptVector(intersectPoint),
                                      ScriptVector(intersectNormal));
}

// Depth-first search that compares addresses only and never reads through wanted, so a stale or
// made-up address can be tested. A null node gives false, which covers an empty tree and missing
// children.
bool IsNodeOf(const TOctreeNode* node, const TOctreeNode* wanted)
{
    if (node == nullptr)
        return false;
    if (node == wanted)
        return true;
    for (const TOctreeNode* child : node->Children)
        if (IsNodeOf(child, wanted))
            return true;
    return false;
}

// The walk starts at nil (no leaves) or at one of the tree's own nodes; any other address is refused before the
// engine reads a node there.
void WalkSphereToLeafOf(TKrellSelf<TOctree> self, void* Onode, const TVector& p, float radius)
{
    auto* node = static_cast<POctreeNode>(Onode);
    // Nil skips the search. For any other address the search may visit the whole tree, so the cost
    // of this check grows with the number of nodes.
    if (node != nullptr && !IsNodeOf(self->RootNode, node))
        throw EInvalidPointer();
    self->WalkSphereToLeaf(node, p, radius);
}

} // namespace

void RegisterOctree(TBindingUnit& u)
{
    u.RttiType<octree_imp::TProcInt>();
    u.RttiType(ProcAffineAffineAffineTypeInfo());
    // Declares the name that the heading of WalkSphereToLeaf uses for its node parameter.
    u.PointerType("POctreeNode");

    using C = TOctree;
    auto& c = u.Class<C>();
    c.Destructor("destructor Destroy; override;");
    c.Method<&AABBIntersectOf>("function AABBIntersect(const AABB: TAABB; m1to2, m2to1: TMatrix; triangles: "
                               "TAffineVectorList = nil): boolean;");
    // This query and the next return a list object instead of filling one the script supplies, so
    // both are wrapped in CallerOwns, which the other methods do not need.
    c.Method<CallerOwns<&C::GetTrianglesFromNodesIntersectingAABB>>(
        "function GetTrianglesFromNodesIntersectingAABB(const objAABB : TAABB) : TAffineVectorList;");
    c.Method<CallerOwns<&C::GetTrianglesFromNodesIntersectingCube>>(
        "function GetTrianglesFromNodesIntersectingCube(const objAABB : TAABB; const objToSelf, selfToObj : "
        "TMatrix) : TAffineVectorList;");
    c.Method<&RayCastIntersectOf>(
        "function RayCastIntersect(const rayStart, rayVector : TVector; intersectPoint : PVector = nil; "
        "intersectNormal : PVector = nil; triangleInfo : POctreeTriangleInfo = nil) : Boolean;");
    c.Method<&SphereSweepIntersectOf>(
        "function SphereSweepIntersect(const rayStart, rayVector : TVector; const velocity, radius : single; "
        "intersectPoint : PVector = nil; intersectNormal : PVector = nil) : Boolean;");
    c.Method<&C::TriangleIntersect>("function TriangleIntersect(const v1, v2, v3 : TAffineVector) : Boolean;");
    c.Method<&C::DisposeTree>("procedure DisposeTree;");
    c.Method<&InitializeTreeOf>("procedure InitializeTree(const AWorldMinExtent, AWorldMaxExtent : TAffineVector; "
                                "const ATriangles : TAffineVectorList; const ATreeDepth : Integer);");
    // The heading shows a typed node pointer while the host function takes void*; the cast and the
    // membership test are in WalkSphereToLeafOf.
    c.Method<&WalkSphereToLeafOf>(
        "procedure WalkSphereToLeaf(Onode : POctreeNode; const p : TVector; radius : single);");
}

void Octree_impInitialization()
{
    RunBindingUnit("Octree_imp", RegisterOctree);
}

void Octree_impFinalization()
{
    FinishBindingUnit("Octree_imp");
}

} // namespace vx
