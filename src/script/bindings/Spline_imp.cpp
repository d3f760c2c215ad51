/*
 * Describes the cubic spline class to the script side, with a creation function of its own that
 * checks the node arrays before the spline reads them. RegisterSpline binds that function and the
 * evaluation members, and the start-up section passes it to RunBindingUnit under the unit's name.
 */
#include "script/bindings/Spline_imp.h"

#include "engine/base/Spline.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

// The spline reads nb Singles from each node array it is given: a script array of Singles or memory the engine
// handed out that holds them, or nil for a component left at 0.
TCubicSpline* CreateSplineOf(TKrellCreation creation, void* X, void* Y, void* Z, void* W, int32_t nb)
{
    // A Self that is already set means the constructor was called on an existing object, which is
    // refused before anything is allocated.
    if (creation.Self != nullptr)
        throw EInvalidOperation("A spline is made only once");
    RefuseOtherClass<TCubicSpline>(creation);
    // Has to come before the cast below: as a size_t, -1 would turn into the largest value. Zero
    // passes and gives blocks of 0 bytes.
    if (nb < 0)
        throw ERangeError();
    // The size of one node array; 5 nodes of 4-byte Singles make 20 bytes.
    const size_t bytes = static_cast<size_t>(nb) * sizeof(float);
    // All four arrays are checked against the same size and element type.
    auto nodes = [bytes](void* p) { return static_cast<const float*>(ScriptBlock(p, bytes, typeSINGLE)); };
    return new TCubicSpline(nodes(X), nodes(Y), nodes(Z), nodes(W), nb);
}

} // namespace

void RegisterSpline(TBindingUnit& u)
{
    u.ArrayType("TCubicSplineMatrix", "array [0..3] of Single", 0, 3);
    // The node arrays are Pointers, which a script's arrays are passed as whole.
    u.PointerType("PFloatVector");

    using C = TCubicSpline;
    auto& c = u.Class<C>();
    // Bound through Method because the checks need a free function; its leading creation argument
    // does not appear in the script declaration.
    c.Method<&CreateSplineOf>("constructor Create(const X, Y, Z, W : PFloatArray; const nb : Integer);");
    c.Destructor("destructor Destroy; override;");
    // The cast picks the overload that returns the vector; the bare name would be ambiguous, as
    // the form writing to a var parameter is bound further down.
    c.Method<static_cast<TAffineVector (C::*)(float) const>(&C::SplineAffineVector)>(
        "function SplineAffineVector(const t : single) : TAffineVector; overload;");
    c.Method<&C::SplineIntersecXY>("function SplineIntersecXY(Z: Single; var X, Y: Single): Boolean;");
    c.Method<&C::SplineIntersecXZ>("function SplineIntersecXZ(Y: Single; var X, Z: Single): Boolean;");
    c.Method<&C::SplineIntersecYZ>("function SplineIntersecYZ(X: Single; var Y, Z: Single): Boolean;");
    c.Method<&C::SplineSlopeVector>("function SplineSlopeVector(const t : single) : TAffineVector; overload;");
    c.Method<&C::SplineSlopeW>("function SplineSlopeW(const t : Single) : Single;");
    c.Method<&C::SplineSlopeX>("function SplineSlopeX(const t : Single) : Single;");
    c.Method<&C::SplineSlopeY>("function SplineSlopeY(const t : Single) : Single;");
    c.Method<&C::SplineSlopeZ>("function SplineSlopeZ(const t : Single) : Single;");
    c.Method<static_cast<TVector (C::*)(float) const>(&C::SplineVector)>(
        "function SplineVector(const t : single) : TVector; overload;");
    c.Method<&C::SplineW>("function SplineW(const t : Single) : Single;");
    c.Method<&C::SplineX>("function SplineX(const t : Single) : Single;");
    c.Method<&C::SplineY>("function SplineY(const t : Single) : Single;");
    c.Method<&C::SplineZ>("function SplineZ(const t : Single) : Single;");
    // The other overload, which returns nothing and writes its result through the reference,
    // matching the var parameter.
    c.Method<static_cast<void (C::*)(float, TAffineVector&) const>(&C::SplineAffineVector)>(
        "procedure SplineAffineVector(const t : single; var vector : TAffineVector); overload;");
    c.Method<static_cast<void (C::*)(float, TVector&) const>(&C::SplineVector)>(
        "procedure SplineVector(const t : single; var vector : TVector); overload;");
    c.Method<&C::SplineXY>("procedure SplineXY(const t : single; var X, Y : Single);");
    c.Method<&C::SplineXYZ>("procedure SplineXYZ(const t : single; var X, Y, Z : Single);");
    c.Method<&C::SplineXYZW>("procedure SplineXYZW(const t : single; var X, Y, Z, W : Single);");
}

void Spline_impInitialization()
{
    RunBindingUnit("Spline_imp", RegisterSpline);
}

void Spline_impFinalization()
{
    FinishBindingUnit("Spline_imp");
}

} // namespace vx
