// Every plane, ray-cast, bounding-volume and octree routine that scripts bind natively exists as a routine of its own
// with its exact parameter list; the declared types have their script-visible shapes.
#include "engine/base/GeometryBB.h"
#include "engine/base/Octree.h"
#include "engine/base/VectorGeometry.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace vx {
namespace {

using Fn = void (*)();
// Selects one overload by its full type and returns its address. The caller spells out Sig, so
// &name has to match it in the return type and in each parameter: a routine that takes a TVector
// by value does not fit an entry that asks for a const reference, and the file stops compiling. A
// routine that is declared but never defined fails at link time instead.
template <typename Sig> Fn Address(Sig* f)
{
    // Erasing the type lets routines of different signatures share one vector and one set. The
    // pointer is only stored and compared here; calling a routine through an Fn that is not its
    // real type would be undefined behaviour.
    return reinterpret_cast<Fn>(f);
}
// The signature comes last and passes through __VA_ARGS__, so even a comma outside parentheses
// would reach the template argument intact. OV(NormalizePlane, void(THmgPlane&)) becomes
// Address<void(THmgPlane&)>(&NormalizePlane).
#define OV(name, ...) Address<__VA_ARGS__>(&name)

using A = const TAffineVector&;
using V = const TVector&;
using M = const TMatrix&;
using BB = const THmgBoundingBox&;
using Box = const TAABB&;
using Sphere = const TBSphere&;
using I32 = std::int32_t;

// One scripted name with the overloads bound under it. The expected count is written by hand
// beside the list, so an entry added to or dropped from the list alone shows up as a mismatch
// under that name.
struct Family {
    const char* name;
    std::size_t registered;
    // Order carries no meaning: the entries are counted and put into a set, not looked up by
    // position.
    std::vector<Fn> overloads;
};

// Compares the table with hand-written totals as well as with the count in each row, because a row
// that vanishes completely leaves the remaining rows consistent. EXPECT macros do not leave the
// function, so one run also reports the mismatches after the first.
void ExpectFamilies(const std::vector<Family>& families, std::size_t names, std::size_t registrations)
{
    // Spans all the families, so a routine repeated under two different names is found as well as
    // one repeated within a row.
    std::set<Fn> all;
    std::set<std::string> seen;
    std::size_t total = 0;
    for (const Family& f : families) {
        // The second member of insert's result is false when the name is already present. The set
        // keeps such a name once, so the name total below falls short too.
        EXPECT_TRUE(seen.insert(f.name).second) << f.name << " listed twice";
        EXPECT_EQ(f.overloads.size(), f.registered) << f.name;
        for (Fn fn : f.overloads) {
            EXPECT_NE(fn, nullptr) << f.name;
            all.insert(fn);
        }
        // Adds the real length of the list and not the registered count, since the set of
        // addresses is filled from the same list and the two are compared below.
        total += f.overloads.size();
    }
    // A set keeps equal addresses once: with one overload entered twice among 43 entries, 42
    // addresses would remain. This relies on distinct functions having distinct addresses, so a
    // linker set to fold identical bodies could make it fail.
    EXPECT_EQ(all.size(), total); // no two registrations share a routine
    // Names count rows and registrations count overloads: PlaneMake adds 1 to the first and 4 to
    // the second.
    EXPECT_EQ(seen.size(), names);
    EXPECT_EQ(total, registrations);
}

// Takes addresses without calling the routines, so it checks signatures and linkage, not results.
// When an overload is added, its entry, the count in its row and the totals at the end have to
// change together.
TEST(GeometryOverloads, PlaneAndRayCastRoutines)
{
    // Five names have more than one overload: PlaneMake brings 3 extra, CalcPlaneNormal 2, and
    // PlaneEvaluatePoint, PointIsInHalfSpace and PointPlaneDistance 1 each, so 43 routines less 8
    // leave 35 names. CalcPlaneNormal shows that the return type counts: one form returns a
    // TAffineVector, the other two take it by reference.
    const std::vector<Family> families = {
        {"PlaneMake",
         4,
         {OV(PlaneMake, THmgPlane(A, A, A)), OV(PlaneMake, THmgPlane(V, V, V)), OV(PlaneMake, THmgPlane(A, A)),
          OV(PlaneMake, THmgPlane(V, V))}},
        {"SetPlane", 1, {OV(SetPlane, void(TDoubleHmgPlane&, const THmgPlane&))}},
        {"NormalizePlane", 1, {OV(NormalizePlane, void(THmgPlane&))}},
        {"PlaneEvaluatePoint",
         2,
         {OV(PlaneEvaluatePoint, float(const THmgPlane&, A)), OV(PlaneEvaluatePoint, float(const THmgPlane&, V))}},
        {"CalcPlaneNormal",
         3,
         {OV(CalcPlaneNormal, TAffineVector(A, A, A)), OV(CalcPlaneNormal, void(A, A, A, TAffineVector&)),
          OV(CalcPlaneNormal, void(V, V, V, TAffineVector&))}},
        {"PointIsInHalfSpace", 2, {OV(PointIsInHalfSpace, bool(V, V, V)), OV(PointIsInHalfSpace, bool(A, A, A))}},
        {"PointPlaneDistance", 2, {OV(PointPlaneDistance, float(V, V, V)), OV(PointPlaneDistance, float(A, A, A))}},
        {"PointSegmentClosestPoint", 1, {OV(PointSegmentClosestPoint, TAffineVector(A, A, A))}},
        {"PointSegmentDistance", 1, {OV(PointSegmentDistance, float(A, A, A))}},
        {"PointLineClosestPoint", 1, {OV(PointLineClosestPoint, TAffineVector(A, A, A))}},
        {"PointLineDistance", 1, {OV(PointLineDistance, float(A, A, A))}},
        {"SegmentSegmentClosestPoint",
         1,
         {OV(SegmentSegmentClosestPoint, void(A, A, A, A, TAffineVector&, TAffineVector&))}},
        {"SegmentSegmentDistance", 1, {OV(SegmentSegmentDistance, float(A, A, A, A))}},
        {"TriangleArea", 1, {OV(TriangleArea, float(A, A, A))}},
        {"PolygonArea", 1, {OV(PolygonArea, float(PAffineVectorArray, I32))}},
        {"TriangleSignedArea", 1, {OV(TriangleSignedArea, float(A, A, A))}},
        {"PolygonSignedArea", 1, {OV(PolygonSignedArea, float(PAffineVectorArray, I32))}},
        {"PointInPolygon", 1, {OV(PointInPolygon, bool(std::span<const float>, std::span<const float>, float, float))}},
        {"IntersectLinePlane", 1, {OV(IntersectLinePlane, I32(V, V, const THmgPlane&, PVector))}},
        {"IntersectTriangleBox", 1, {OV(IntersectTriangleBox, bool(A, A, A, A, A))}},
        {"IntersectSphereBox", 1, {OV(IntersectSphereBox, bool(V, float, M, A, PAffineVector, PAffineVector, float*))}},
        {"RayCastPlaneIntersect", 1, {OV(RayCastPlaneIntersect, bool(V, V, V, V, PVector))}},
        {"RayCastPlaneXZIntersect", 1, {OV(RayCastPlaneXZIntersect, bool(V, V, float, PVector))}},
        {"RayCastTriangleIntersect", 1, {OV(RayCastTriangleIntersect, bool(V, V, A, A, A, PVector, PVector))}},
        {"RayCastMinDistToPoint", 1, {OV(RayCastMinDistToPoint, float(V, V, V))}},
        {"RayCastIntersectsSphere", 1, {OV(RayCastIntersectsSphere, bool(V, V, V, float))}},
        {"RayCastSphereIntersect", 1, {OV(RayCastSphereIntersect, I32(V, V, V, float, TVector&, TVector&))}},
        {"RayCastBoxIntersect", 1, {OV(RayCastBoxIntersect, bool(A, A, A, A, PAffineVector))}},
        {"SphereVisibleRadius", 1, {OV(SphereVisibleRadius, float(float, float))}},
        {"ExtractFrustumFromModelViewProjection", 1, {OV(ExtractFrustumFromModelViewProjection, TFrustum(M))}},
        {"IsVolumeClipped", 1, {OV(IsVolumeClipped, bool(A, float, const TFrustum&))}},
        {"MakeParallelProjectionMatrix", 1, {OV(MakeParallelProjectionMatrix, TMatrix(const THmgPlane&, V))}},
        {"MakeShadowMatrix", 1, {OV(MakeShadowMatrix, TMatrix(V, V, V))}},
        {"MakeReflectionMatrix", 1, {OV(MakeReflectionMatrix, TMatrix(A, A))}},
        {"BarycentricCoordinates", 1, {OV(BarycentricCoordinates, bool(A, A, A, A, float&, float&))}},
    };
    // With the 462 registrations under 199 names of the vector maths, scripts see 505 under 234 names.
    ExpectFamilies(families, 35, 43);
}

// Counts the bounding-volume routines in the same way, then fixes the types they work on. A wrong
// count fails this test alone, while a failed static_assert stops the whole file from building.
TEST(GeometryOverloads, BoundingVolumeRoutines)
{
    // The const in front of PHmgBoundingBox is at the top level of a parameter, so it is not part
    // of the function type, and a routine declared without it matches too. AABBToBB needs two real
    // functions: a single one with a default matrix has only the two-parameter type and would
    // leave the first entry unresolved.
    const std::vector<Family> families = {
        {"BoundingBoxesAreEqual",
         2,
         {OV(BoundingBoxesAreEqual, bool(BB, BB)),
          OV(BoundingBoxesAreEqual, bool(const PHmgBoundingBox, const PHmgBoundingBox))}},
        {"AddBB", 1, {OV(AddBB, THmgBoundingBox(THmgBoundingBox&, BB))}},
        {"AddAABB", 1, {OV(AddAABB, void(TAABB&, Box))}},
        {"SetBB", 1, {OV(SetBB, void(THmgBoundingBox&, V))}},
        {"SetAABB", 1, {OV(SetAABB, void(TAABB&, V))}},
        {"BBTransform", 1, {OV(BBTransform, void(THmgBoundingBox&, M))}},
        {"AABBTransform", 1, {OV(AABBTransform, void(TAABB&, M))}},
        {"AABBScale", 1, {OV(AABBScale, void(TAABB&, A))}},
        {"BBMinX", 1, {OV(BBMinX, float(BB))}},
        {"BBMaxX", 1, {OV(BBMaxX, float(BB))}},
        {"BBMinY", 1, {OV(BBMinY, float(BB))}},
        {"BBMaxY", 1, {OV(BBMaxY, float(BB))}},
        {"BBMinZ", 1, {OV(BBMinZ, float(BB))}},
        {"BBMaxZ", 1, {OV(BBMaxZ, float(BB))}},
        {"AABBInclude", 1, {OV(AABBInclude, void(TAABB&, A))}},
        {"AABBFromSweep", 1, {OV(AABBFromSweep, void(TAABB&, V, V, float))}},
        {"AABBIntersection", 1, {OV(AABBIntersection, TAABB(Box, Box))}},
        {"BBToAABB", 1, {OV(BBToAABB, TAABB(BB))}},
        {"AABBToBB", 2, {OV(AABBToBB, THmgBoundingBox(Box)), OV(AABBToBB, THmgBoundingBox(Box, M))}},
        {"OffsetAABB", 2, {OV(OffsetAABB, void(TAABB&, A)), OV(OffsetAABB, void(TAABB&, V))}},
        {"OffsetBB", 2, {OV(OffsetBB, void(THmgBoundingBox&, A)), OV(OffsetBB, void(THmgBoundingBox&, V))}},
        {"OffsetBBPoint", 1, {OV(OffsetBBPoint, void(THmgBoundingBox&, V))}},
        {"IntersectAABBs", 1, {OV(IntersectAABBs, bool(Box, Box, M, M))}},
        {"IntersectAABBsAbsoluteXY", 1, {OV(IntersectAABBsAbsoluteXY, bool(Box, Box))}},
        {"IntersectAABBsAbsoluteXZ", 1, {OV(IntersectAABBsAbsoluteXZ, bool(Box, Box))}},
        {"IntersectAABBsAbsolute", 1, {OV(IntersectAABBsAbsolute, bool(Box, Box))}},
        {"AABBFitsInAABBAbsolute", 1, {OV(AABBFitsInAABBAbsolute, bool(Box, Box))}},
        {"PointInAABB", 2, {OV(PointInAABB, bool(A, Box)), OV(PointInAABB, bool(V, Box))}},
        {"PlaneIntersectAABB", 1, {OV(PlaneIntersectAABB, bool(A, float, Box))}},
        {"TriangleIntersectAABB", 1, {OV(TriangleIntersectAABB, bool(Box, A, A, A))}},
        {"ExtractAABBCorners", 1, {OV(ExtractAABBCorners, void(Box, TAABBCorners&))}},
        {"AABBToBSphere", 1, {OV(AABBToBSphere, void(Box, TBSphere&))}},
        {"BSphereToAABB",
         3,
         {OV(BSphereToAABB, void(Sphere, TAABB&)), OV(BSphereToAABB, TAABB(A, float)),
          OV(BSphereToAABB, TAABB(V, float))}},
        {"AABBContainsAABB", 1, {OV(AABBContainsAABB, TSpaceContains(Box, Box))}},
        {"BSphereContainsAABB", 1, {OV(BSphereContainsAABB, TSpaceContains(Sphere, Box))}},
        {"BSphereContainsBSphere", 1, {OV(BSphereContainsBSphere, TSpaceContains(Sphere, Sphere))}},
        {"AABBContainsBSphere", 1, {OV(AABBContainsBSphere, TSpaceContains(Box, Sphere))}},
        {"PlaneContainsBSphere", 1, {OV(PlaneContainsBSphere, TSpaceContains(A, A, Sphere))}},
        {"FrustumContainsBSphere", 1, {OV(FrustumContainsBSphere, TSpaceContains(const TFrustum&, Sphere))}},
        {"FrustumContainsAABB", 1, {OV(FrustumContainsAABB, TSpaceContains(const TFrustum&, Box))}},
        {"ClipToAABB", 1, {OV(ClipToAABB, TAffineVector(A, Box))}},
        {"BSphereIntersectsBSphere", 1, {OV(BSphereIntersectsBSphere, bool(Sphere, Sphere))}},
        {"IncludeInClipRect", 1, {OV(IncludeInClipRect, void(TClipRect&, float, float))}},
        {"AABBToClipRect", 1, {OV(AABBToClipRect, TClipRect(Box, M, I32, I32))}},
        {"RayCastAABBIntersect",
         2,
         {OV(RayCastAABBIntersect, bool(V, V, Box, float&, float&)),
          OV(RayCastAABBIntersect, bool(V, V, Box, PVector))}},
    };
    // BSphereToAABB brings two extra overloads, and BoundingBoxesAreEqual, AABBToBB, OffsetAABB,
    // OffsetBB, PointInAABB and RayCastAABBIntersect one each: 45 names plus 8 make 53.
    ExpectFamilies(families, 45, 53);

    // is_same accepts an alias of std::array but not a struct with the same layout. The eight
    // elements here are TVector, while those of TAABBCorners are TAffineVector, so the two types
    // cannot stand in for each other.
    static_assert(std::is_same_v<THmgBoundingBox, std::array<TVector, 8>>);
    static_assert(std::is_same_v<TAABBCorners, std::array<TAffineVector, 8>>);
    // Six groups of four indices, 24 in all; the nesting is part of the type, so a flat array of
    // 24 would not pass.
    static_assert(std::is_same_v<TPlanBB, std::array<TPlanIndices, 6>>);
    static_assert(std::is_same_v<TPlanIndices, std::array<I32, 4>> && std::is_same_v<TDirPlan, std::array<I32, 6>>);
    // Fixes the numbers and not just the names: swapping the last two enumerators would leave code
    // that uses the names compiling, yet change the result for a caller that compares with 1 or 2.
    static_assert(scNoOverlap == 0 && scContainsFully == 1 && scContainsPartially == 2);
}

// Compiles only when every method that scripts bind exists with its parameter list.
[[maybe_unused]] constexpr auto kOctreeMethods = std::make_tuple(
    static_cast<bool (TOctree::*)(Box, M, M, TAffineVectorList*)>(&TOctree::AABBIntersect),
    static_cast<TAffineVectorList* (TOctree::*)(Box)>(&TOctree::GetTrianglesFromNodesIntersectingAABB),
    static_cast<TAffineVectorList* (TOctree::*)(Box, M, M)>(&TOctree::GetTrianglesFromNodesIntersectingCube),
    static_cast<bool (TOctree::*)(V, V, PVector, PVector, POctreeTriangleInfo)>(&TOctree::RayCastIntersect),
    static_cast<bool (TOctree::*)(V, V, float, float, PVector, PVector)>(&TOctree::SphereSweepIntersect),
    static_cast<bool (TOctree::*)(A, A, A)>(&TOctree::TriangleIntersect),
    static_cast<void (TOctree::*)()>(&TOctree::DisposeTree),
    static_cast<void (TOctree::*)(A, A, const TAffineVectorList*, I32)>(&TOctree::InitializeTree),
    static_cast<void (TOctree::*)(POctreeNode, V, float)>(&TOctree::WalkSphereToLeaf));

// Checks the class and the event types, which have no overload list to count. Method types are
// settled at compile time, while the class name and ancestry are read from the class object at run
// time.
TEST(GeometryOverloads, OctreeClassAndEvents)
{
    // With a virtual destructor, deleting a TOctree through a pointer to its base runs the cleanup
    // of TOctree as well; without one that would be undefined behaviour.
    static_assert(std::has_virtual_destructor_v<TOctree>);
    EXPECT_EQ(TOctree::StaticClass()->Name(), "TOctree");
    // Asks the class object and not the C++ type, so it covers the parent recorded at run time,
    // which std::is_base_of would not see.
    EXPECT_TRUE(TOctree::StaticClass()->InheritsFrom(TObject::StaticClass()));
    // A method of one Integer and a method of three affine vectors.
    static_assert(std::is_same_v<TProcInt::TSignature, void(I32)>);
    // is_same tells references from values, so a signature taking TAffineVector by value would
    // fail here.
    static_assert(std::is_same_v<TProcAffineAffineAffine::TSignature, void(A, A, A)>);
}

} // namespace
} // namespace vx
