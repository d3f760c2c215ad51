/*
 * Publishes the engine's bounding-box, bounding-sphere and clip-rectangle geometry to scripts.
 * Registration first declares the array, enumeration and record types, then binds host functions
 * to Pascal declarations that use those types. Routines that take records or arrays by reference
 * are bound directly, while the two that take addresses go through local wrappers, which turn a
 * script's argument into a checked pointer before the engine sees it. The start-up section hands
 * the registration to the binding registry under a unit name, and the finalisation reports the
 * same name back.
 */
#include "script/bindings/GeometryBB_imp.h"

#include "engine/base/GeometryBB.h"
#include "rtl/SystemObject.h"
#include "script/bindings/BindingRegistry.h"
#include "script/core/KrellArrays.h"

namespace vx {

// The strings are the names of the TSpaceContains values, the result type of the containment
// tests; the type itself is published by the RttiType call in the registration.
VX_ENUM_TYPE(TSpaceContains, "scNoOverlap", "scContainsFully", "scContainsPartially")

namespace {

// The entry point goes to nil, a script array of at least four Singles, or memory the engine handed out.
bool RayCastAABBIntersectAt(const TVector& rayOrigin, const TVector& rayDirection, const TAABB& aabb,
                            TObject* intersectPoint)
{
    // Stays null when the script passes nil or leaves the argument out, and the engine then
    // receives that null as it is.
    PVector point = nullptr;
    if (intersectPoint != nullptr) {
        // The argument is typed as an object but may be a plain address. The dynamic_cast reads
        // the object's type information, so the live-instance test has to come first; on a raw
        // address the cast would read memory that holds no object.
        if (IsLiveInstance(intersectPoint))
            if (auto* array = dynamic_cast<TKrellArray*>(intersectPoint);
                array != nullptr && array->HasTypedElements() && array->ElemTypeId == typeSINGLE &&
                array->ElementCount >= 4)
                point = static_cast<PVector>(array->ElementPtr(0));
        // Reached by plain addresses and also by live objects that did not qualify above. An array
        // of three Singles fails the count of four, and one of four Doubles fails the element
        // type; both leave point null and are then judged as addresses. The size asked for is a
        // whole TVector, because the engine writes the entry point through this pointer.
        if (point == nullptr)
            point = static_cast<PVector>(const_cast<void*>(CheckBoundMemory(intersectPoint, sizeof(TVector))));
    }
    return RayCastAABBIntersect(rayOrigin, rayDirection, aabb, point);
}

// Boxes by address: memory the engine handed out for a whole box; nil is refused, as the engine reads both.
bool BoundingBoxesAtAreEqual(void* aBoundingBox1, void* aBoundingBox2)
{
    // Shared by both arguments, so the two boxes pass the same checks.
    auto boxAt = [](void* p) {
        // Tested before the memory check, so the refusal of nil does not depend on how that check
        // treats a null address.
        if (p == nullptr)
            throw EInvalidPointer();
        // The check covers the full box, not just its first corner: eight TVectors of four Singles
        // each, which makes 128 bytes.
        return static_cast<PHmgBoundingBox>(const_cast<void*>(CheckBoundMemory(p, sizeof(THmgBoundingBox))));
    };
    // Both addresses are checked before the engine is entered, so an exception from either one
    // means that no comparison takes place.
    return BoundingBoxesAreEqual(boxAt(aBoundingBox1), boxAt(aBoundingBox2));
}

} // namespace

// Binds each host function as a template argument next to its Pascal declaration. The C++ compiler
// does not compare that text with the function, so a changed parameter has to be changed in both
// places. The types are declared ahead of the routines that name them.
void RegisterGeometryBB(TBindingUnit& u)
{
    // The two numbers are the first and last index, so 0 to 7 gives the eight corners of a box.
    u.ArrayType("THmgBoundingBox", "TVector", 0, 7);
    u.PointerType("PHmgBoundingBox");
    u.RttiType<TSpaceContains>();
    u.ArrayType("TAABBCorners", "TAffineVector", 0, 7);
    u.ArrayType("TPlanIndices", "Integer", 0, 3);
    // Nested arrays: six entries of four Integers each, 24 indices in all. The inner type is
    // declared on the line before, as this one refers to it by name.
    u.ArrayType("TPlanBB", "TPlanIndices", 0, 5);
    u.ArrayType("TDirPlan", "Integer", 0, 5);

    // The routines take and give the records by value: their host layout.
    u.Record<TAABB>("TAABB").Field("min", "TAffineVector", &TAABB::min).Field("max", "TAffineVector", &TAABB::max);
    u.Record<TBSphere>("TBSphere")
        .Field("Center", "TAffineVector", &TBSphere::Center)
        .Field("Radius", "single", &TBSphere::Radius);
    // Member pointers tie the fields to the host struct, so moving a member there is followed on
    // the next build, and renaming one stops the build here.
    u.Record<TClipRect>("TClipRect")
        .Field("Left", "Single", &TClipRect::Left)
        .Field("Top", "Single", &TClipRect::Top)
        .Field("Right", "Single", &TClipRect::Right)
        .Field("Bottom", "Single", &TClipRect::Bottom);

    // The address form first: a script's box, which a pointer position would take as well, goes to the form by
    // value, the later of two that fit.
    u.Routine<&BoundingBoxesAtAreEqual>(
        "function BoundingBoxesAreEqual(const ABoundingBox1, ABoundingBox2: PHmgBoundingBox): Boolean; overload;");
    // The cast picks one overload by its exact signature; the bare name would be ambiguous as a
    // template argument. The same holds for the other casts below.
    u.Routine<static_cast<bool (*)(const THmgBoundingBox&, const THmgBoundingBox&)>(&BoundingBoxesAreEqual)>(
        "function BoundingBoxesAreEqual(const ABoundingBox1, ABoundingBox2: THmgBoundingBox): Boolean; overload;");
    u.Routine<&AddBB>("function AddBB(var c1 : THmgBoundingBox; const c2 : THmgBoundingBox) : THmgBoundingBox;");
    u.Routine<&AddAABB>("procedure AddAABB(var aabb : TAABB; const aabb1 : TAABB);");
    u.Routine<&SetBB>("procedure SetBB(var c : THmgBoundingBox; const v : TVector);");
    u.Routine<&SetAABB>("procedure SetAABB(var bb : TAABB; const v : TVector);");
    u.Routine<&BBTransform>("procedure BBTransform(var c : THmgBoundingBox; const m : TMatrix);");
    u.Routine<&AABBTransform>("procedure AABBTransform(var bb : TAABB; const m : TMatrix);");
    u.Routine<&AABBScale>("procedure AABBScale(var bb : TAABB; const v : TAffineVector);");
    u.Routine<&BBMinX>("function BBMinX(const c : THmgBoundingBox) : Single;");
    u.Routine<&BBMaxX>("function BBMaxX(const c : THmgBoundingBox) : Single;");
    u.Routine<&BBMinY>("function BBMinY(const c : THmgBoundingBox) : Single;");
    u.Routine<&BBMaxY>("function BBMaxY(const c : THmgBoundingBox) : Single;");
    u.Routine<&BBMinZ>("function BBMinZ(const c : THmgBoundingBox) : Single;");
    u.Routine<&BBMaxZ>("function BBMaxZ(const c : THmgBoundingBox) : Single;");
    u.Routine<&AABBInclude>("procedure AABBInclude(var bb : TAABB; const p : TAffineVector);");
    u.Routine<&AABBFromSweep>(
        "procedure AABBFromSweep(var SweepAABB:TAABB; const Start,Dest:TVector; const Radius:Single);");
    u.Routine<&AABBIntersection>("function AABBIntersection(const aabb1, aabb2: TAABB): TAABB;");
    u.Routine<&BBToAABB>("function BBToAABB(const aBB : THmgBoundingBox) : TAABB;");
    u.Routine<static_cast<THmgBoundingBox (*)(const TAABB&)>(&AABBToBB)>(
        "function AABBToBB(const anAABB : TAABB) : THmgBoundingBox; overload;");
    u.Routine<static_cast<THmgBoundingBox (*)(const TAABB&, const TMatrix&)>(&AABBToBB)>(
        "function AABBToBB(const anAABB : TAABB; const m : TMatrix) : THmgBoundingBox; overload;");
    // A var parameter pairs with a non-const reference, since the routine changes the script's own
    // variable, and a const parameter with a const reference. The two forms differ only in the
    // vector type of delta.
    u.Routine<static_cast<void (*)(TAABB&, const TAffineVector&)>(&OffsetAABB)>(
        "procedure OffsetAABB(var aabb : TAABB; const delta : TAffineVector); overload;");
    u.Routine<static_cast<void (*)(TAABB&, const TVector&)>(&OffsetAABB)>(
        "procedure OffsetAABB(var aabb : TAABB; const delta : TVector); overload;");
    u.Routine<static_cast<void (*)(THmgBoundingBox&, const TAffineVector&)>(&OffsetBB)>(
        "procedure OffsetBB(var bb : THmgBoundingBox; const delta : TAffineVector); overload;");
    u.Routine<static_cast<void (*)(THmgBoundingBox&, const TVector&)>(&OffsetBB)>(
        "procedure OffsetBB(var bb : THmgBoundingBox; const delta : TVector); overload;");
    u.Routine<&OffsetBBPoint>("procedure OffsetBBPoint(var bb : THmgBoundingBox; const delta : TVector); overload;");
    u.Routine<&IntersectAABBs>(
        "function IntersectAABBs(const aabb1, aabb2 : TAABB; const m1To2, m2To1 : TMatrix) : Boolean; overload;");
    u.Routine<&IntersectAABBsAbsoluteXY>("function IntersectAABBsAbsoluteXY(const aabb1, aabb2 : TAABB) : Boolean;");
    u.Routine<&IntersectAABBsAbsoluteXZ>("function IntersectAABBsAbsoluteXZ(const aabb1, aabb2 : TAABB) : Boolean;");
    u.Routine<&IntersectAABBsAbsolute>("function IntersectAABBsAbsolute(const aabb1, aabb2 : TAABB) : Boolean;");
    u.Routine<&AABBFitsInAABBAbsolute>("function AABBFitsInAABBAbsolute(const aabb1, aabb2 : TAABB) : Boolean;");
    u.Routine<static_cast<bool (*)(const TAffineVector&, const TAABB&)>(&PointInAABB)>(
        "function PointInAABB(const p : TAffineVector; const aabb : TAABB) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector&, const TAABB&)>(&PointInAABB)>(
        "function PointInAABB(const p : TVector; const aabb : TAABB) : Boolean; overload;");
    u.Routine<&PlaneIntersectAABB>(
        "function PlaneIntersectAABB(const Normal : TAffineVector; d : Single; const aabb : TAABB) : Boolean;");
    u.Routine<&TriangleIntersectAABB>(
        "function TriangleIntersectAABB(const aabb : TAABB; const v1, v2, v3 : TAffineVector) : Boolean;");
    u.Routine<&ExtractAABBCorners>("procedure ExtractAABBCorners(const AABB: TAABB; var AABBCorners : TAABBCorners);");
    u.Routine<&AABBToBSphere>("procedure AABBToBSphere(const AABB : TAABB; var BSphere : TBSphere);");
    u.Routine<static_cast<void (*)(const TBSphere&, TAABB&)>(&BSphereToAABB)>(
        "procedure BSphereToAABB(const BSphere : TBSphere; var AABB : TAABB); overload;");
    // Shares its name with the procedure above but returns the box instead of filling a var
    // parameter, so the cast has to spell out the return type as well.
    u.Routine<static_cast<TAABB (*)(const TAffineVector&, float)>(&BSphereToAABB)>(
        "function BSphereToAABB(const center : TAffineVector; radius : Single) : TAABB; overload;");
    u.Routine<static_cast<TAABB (*)(const TVector&, float)>(&BSphereToAABB)>(
        "function BSphereToAABB(const center : TVector; radius : Single) : TAABB; overload;");
    u.Routine<&AABBContainsAABB>("function AABBContainsAABB(const mainAABB, testAABB : TAABB) : TSpaceContains;");
    u.Routine<&BSphereContainsAABB>(
        "function BSphereContainsAABB(const mainBSphere : TBSphere; const testAABB : TAABB) : TSpaceContains;");
    u.Routine<&BSphereContainsBSphere>(
        "function BSphereContainsBSphere(const mainBSphere, testBSphere : TBSphere) : TSpaceContains;");
    u.Routine<&AABBContainsBSphere>(
        "function AABBContainsBSphere(const mainAABB : TAABB; const testBSphere : TBSphere) : TSpaceContains;");
    u.Routine<&PlaneContainsBSphere>("function PlaneContainsBSphere(const Location, Normal : TAffineVector; "
                                     "const testBSphere : TBSphere) : TSpaceContains;");
    u.Routine<&FrustumContainsBSphere>(
        "function FrustumContainsBSphere(const Frustum : TFrustum; const testBSphere : TBSphere) : TSpaceContains;");
    u.Routine<&FrustumContainsAABB>(
        "function FrustumContainsAABB(const Frustum : TFrustum; const testAABB : TAABB) : TSpaceContains;");
    u.Routine<&ClipToAABB>("function ClipToAABB(const v : TAffineVector; const AABB : TAABB) : TAffineVector;");
    u.Routine<&BSphereIntersectsBSphere>(
        "function BSphereIntersectsBSphere(const mainBSphere, testBSphere : TBSphere) : Boolean;");
    u.Routine<&IncludeInClipRect>("procedure IncludeInClipRect(var clipRect : TClipRect; x, y : Single);");
    u.Routine<&AABBToClipRect>("function AABBToClipRect(const aabb : TAABB; const modelViewProjection : TMatrix; "
                               "viewportSizeX, viewportSizeY : Integer) : TClipRect;");
    // This form takes five arguments and gives back two distances through its out parameters; the
    // next takes three or four, so the argument count tells them apart.
    u.Routine<static_cast<bool (*)(const TVector&, const TVector&, const TAABB&, float&, float&)>(
        &RayCastAABBIntersect)>("function RayCastAABBIntersect(const rayOrigin, rayDirection: TVector; const aabb: "
                                "TAABB; out tNear, tFar: single): boolean; overload;");
    // Bound to the local wrapper, not to the engine's routine, so that the pointer is checked
    // first. The declaration is joined from two literals with nothing put between them: without
    // the space after the last const, the text would read constaabb.
    u.Routine<&RayCastAABBIntersectAt>("function RayCastAABBIntersect(const rayOrigin, rayDirection: TVector; const "
                                       "aabb: TAABB; intersectPoint: PVector = nil): boolean; overload;");
}

// Passes the registration as a callback instead of calling it, which leaves running it to
// RunBindingUnit.
void GeometryBB_impInitialization()
{
    RunBindingUnit("GeometryBB_imp", RegisterGeometryBB);
}

// The name has to stay the same string as in the initialisation, as it is all that identifies the
// unit here.
void GeometryBB_impFinalization()
{
    FinishBindingUnit("GeometryBB_imp");
}

} // namespace vx
