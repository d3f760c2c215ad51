/*
 * Lets scripts call the Perlin noise primitives: the blends, the random functions, the strip
 * routines and the integer power. The single-value functions are bound directly, while the three
 * strip routines go through wrappers, because the engine takes bare pointers there and can't know
 * how long the arrays are. Each wrapper returns early on an empty width, checks the arrays with
 * NeedLength and only then passes their data on.
 */
#include "script/bindings/GLPerlinBase_imp.h"

#include "engine/terrain/GLPerlinBase.h"
#include "script/bindings/BindingRegistry.h"

#include <string>

namespace vx {

namespace {

// The strips read and write whole runs of their arrays: each must hold what the width implies.
void NeedLength(const T1DPerlinArray& a, int64_t length)
{
    // A length of 0 or less passes. The error names the last index needed, so an array of 4 asked
    // for 5 reports index 4.
    if (length > 0 && static_cast<int64_t>(a.size()) < length)
        throw EListError("List index out of bounds (" + std::to_string(length - 1) + ")");
}

void Random1DStripOf(int32_t X, int32_t Width, int32_t Step, double Amp, T1DPerlinArray& Res)
{
    if (Width <= 0)
        return;
    // Only the result array has a length to check here; X, Step and Amp go through as they are.
    NeedLength(Res, Width);
    Perlin_Random1DStrip(X, Width, Step, Amp, Res.data());
}

void CubicStripOf(const T1DPerlinArray& B1, const T1DPerlinArray& B2, const T1DPerlinArray& B3,
                  const T1DPerlinArray& B4, T1DPerlinArray& Res, int32_t Width)
{
    if (Width <= 0)
        return;
    // Widening first keeps w + 3 from overflowing when Width is near the top of int32_t.
    const int64_t w = Width;
    NeedLength(B1, w + 1);
    // B2 needs two elements more than its neighbours: for a Width of 8 it must hold 11, B1, B3 and
    // B4 must hold 9, and Res 8.
    NeedLength(B2, w + 3);
    NeedLength(B3, w + 1);
    NeedLength(B4, w + 1);
    NeedLength(Res, w);
    Cubic_Interpolate_Strip(B1.data(), B2.data(), B3.data(), B4.data(), Res.data(), Width);
}

void SmoothStripOf(const T1DPerlinArray& B1, const T1DPerlinArray& B2, const T1DPerlinArray& B3, T1DPerlinArray& Res,
                   int32_t Width)
{
    if (Width <= 0)
        return;
    const int64_t w = Width;
    // All three sources need two elements past the width: a Width of 8 asks for 10 in each and 8
    // in Res.
    NeedLength(B1, w + 2);
    NeedLength(B2, w + 2);
    NeedLength(B3, w + 2);
    NeedLength(Res, w);
    Smooth_Interpolate_Strip(B1.data(), B2.data(), B3.data(), Res.data(), Width);
}

} // namespace

void RegisterGLPerlinBase(TBindingUnit& u)
{
    u.DynamicArrayType("T1DPerlinArray", "Double");
    // The element type is given by name, so this line follows the one that declares
    // T1DPerlinArray.
    u.DynamicArrayType("T2DPerlinArray", "T1DPerlinArray");

    // The scripts' names of the blends and the power. The strips write into Res, which scripts pass as var: their
    // dynamic arrays reach host routines as copies.
    u.Routine<&LinearBlend>("function Linear_Interpolate(const a, b, x : Double) : Double;");
    u.Routine<&CubicBlend>("function Cubic_Interpolate(v0, v1, v2, v3, x : Double) : Double;");
    u.Routine<&CosineBlend>("function Cosine_Interpolate(const a, b, x : Double) : Double;");
    u.Routine<&Perlin_Random1>("function Perlin_Random1(X : Integer) : Double;");
    u.Routine<&Perlin_Random2>("function Perlin_Random2(const X, Y : Integer) : Double;");
    u.Routine<&Random1DStripOf>(
        "procedure Perlin_Random1DStrip(X, Width, Step : Integer; Amp : Double; var Res : T1DPerlinArray);");
    u.Routine<&CubicStripOf>("procedure Cubic_Interpolate_Strip(B1, B2, B3, B4 : T1DPerlinArray; var Res : "
                             "T1DPerlinArray; Width : Integer);");
    u.Routine<&SmoothStripOf>(
        "procedure Smooth_Interpolate_Strip(B1, B2, B3 : T1DPerlinArray; var Res : T1DPerlinArray; Width : Integer);");
    // Scripts call the routine by the name in the declaration, which differs from the C++ one.
    u.Routine<&PerlinIntPower>("function ExponateCrap(root, exponent : Integer) : Integer;");
}

void GLPerlinBase_impInitialization()
{
    RunBindingUnit("GLPerlinBase_imp", RegisterGLPerlinBase);
}

void GLPerlinBase_impFinalization()
{
    FinishBindingUnit("GLPerlinBase_imp");
}

} // namespace vx
