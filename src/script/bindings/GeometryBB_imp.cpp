#include "script/bindings/GeometryBB_imp.h"

#include "engine/base/GeometryBB.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

VX_ENUM_TYPE(TSpaceContains, "scNoOverlap", "scContainsFully", "scContainsPartially")

void RegisterGeometryBB(TBindingUnit& u)
{
    u.ArrayType("THmgBoundingBox", "TVector", 0, 7);
    u.RttiType<TSpaceContains>();
    u.ArrayType("TAABBCorners", "TAffineVector", 0, 7);
    u.ArrayType("TPlanIndices", "Integer", 0, 3);
    u.ArrayType("TPlanBB", "TPlanIndices", 0, 5);
    u.ArrayType("TDirPlan", "Integer", 0, 5);

    // The routines take and give the records by value: their host layout.
    u.Record<TAABB>("TAABB").Field("min", "TAffineVector", &TAABB::min).Field("max", "TAffineVector", &TAABB::max);
    u.Record<TBSphere>("TBSphere")
        .Field("Center", "TAffineVector", &TBSphere::Center)
        .Field("Radius", "single", &TBSphere::Radius);
    u.Record<TClipRect>("TClipRect")
        .Field("Left", "Single", &TClipRect::Left)
        .Field("Top", "Single", &TClipRect::Top)
        .Field("Right", "Single", &TClipRect::Right)
        .Field("Bottom", "Single", &TClipRect::Bottom);

    u.Routine<&AddAABB>("procedure AddAABB(var aabb : TAABB; const aabb1 : TAABB);");
    u.Routine<&AABBIntersection>("function AABBIntersection(const aabb1, aabb2: TAABB): TAABB;");
    u.Routine<&IntersectAABBsAbsoluteXY>("function IntersectAABBsAbsoluteXY(const aabb1, aabb2 : TAABB) : Boolean;");
    u.Routine<&IntersectAABBsAbsoluteXZ>("function IntersectAABBsAbsoluteXZ(const aabb1, aabb2 : TAABB) : Boolean;");
    u.Routine<&IntersectAABBsAbsolute>("function IntersectAABBsAbsolute(const aabb1, aabb2 : TAABB) : Boolean;");
    u.Routine<&AABBFitsInAABBAbsolute>("function AABBFitsInAABBAbsolute(const aabb1, aabb2 : TAABB) : Boolean;");
    u.Routine<&AABBToBSphere>("procedure AABBToBSphere(const AABB : TAABB; var BSphere : TBSphere);");
    u.Routine<static_cast<void (*)(const TBSphere&, TAABB&)>(&BSphereToAABB)>(
        "procedure BSphereToAABB(const BSphere : TBSphere; var AABB : TAABB); overload;");
    u.Routine<&AABBContainsAABB>("function AABBContainsAABB(const mainAABB, testAABB : TAABB) : TSpaceContains;");
    u.Routine<&BSphereContainsAABB>(
        "function BSphereContainsAABB(const mainBSphere : TBSphere; const testAABB : TAABB) : TSpaceContains;");
    u.Routine<&BSphereContainsBSphere>(
        "function BSphereContainsBSphere(const mainBSphere, testBSphere : TBSphere) : TSpaceContains;");
    u.Routine<&AABBContainsBSphere>(
        "function AABBContainsBSphere(const mainAABB : TAABB; const testBSphere : TBSphere) : TSpaceContains;");
    u.Routine<&BSphereIntersectsBSphere>(
        "function BSphereIntersectsBSphere(const mainBSphere, testBSphere : TBSphere) : Boolean;");
    u.Routine<&IncludeInClipRect>("procedure IncludeInClipRect(var clipRect : TClipRect; x, y : Single);");
}

void GeometryBB_impInitialization()
{
    RunBindingUnit("GeometryBB_imp", RegisterGeometryBB);
}

void GeometryBB_impFinalization()
{
    FinishBindingUnit("GeometryBB_imp");
}

} // namespace vx
