/*
 * Binds three vector records of two, three and four Single fields, and the free routines over
 * them, to scripts. RegisterMathForVectors declares the records first, as the routine headings
 * name them as parameter and result types. Each routine line pairs a host function with the
 * heading scripts see, and calls go straight to that function with no checking layer in between.
 * The code keeps no state of its own.
 */
#include "script/bindings/MathForVectors_imp.h"

#include "engine/base/MathForVectors.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

// To add a routine, give the host function and a heading whose parameters agree with it in number,
// order and type. The heading is plain text, so the C++ compiler cannot compare the two.
void RegisterMathForVectors(TBindingUnit& u)
{
    // The routines take and give the records by value, so the records carry their host layout.
    u.Record<TV2f>("TV2f").Field("X", "single", &TV2f::X).Field("Y", "single", &TV2f::Y);
    // Each script field is tied to its host member by hand; name and member pointer have to agree,
    // or scripts would read one component under another's name.
    u.Record<TV3f>("TV3f").Field("X", "single", &TV3f::X).Field("Y", "single", &TV3f::Y).Field("Z", "single", &TV3f::Z);
    u.Record<TV4f>("TV4f")
        .Field("X", "single", &TV4f::X)
        .Field("Y", "single", &TV4f::Y)
        .Field("Z", "single", &TV4f::Z)
        .Field("W", "single", &TV4f::W);

    // Neither conversion has a parameter for W: V3ToV4 leaves its value to the host routine, and
    // the result of V4ToV3 has no field to hold it.
    u.Routine<&V3ToV4>("Function V3ToV4(const v1:TV3f):TV4f;");
    u.Routine<&V4ToV3>("Function V4ToV3(const v1:TV4f):TV3f;");
    u.Routine<&V2Make>("function V2Make(const x, y: Single):TV2f;");
    // A group such as v1,v2:TV2f declares two parameters of one type, so this heading stands for a
    // host function of two vectors.
    u.Routine<&V2Add>("function V2Add(const v1,v2:TV2f):TV2f;");
    u.Routine<&V2Sub>("function V2Sub(const v1,v2:TV2f):TV2f;");
    // The plain name takes a second vector and the name ending in f takes one Single; V2Div and
    // V2Divf split the same way. Distinct names mean the function address needs no cast to choose
    // an overload.
    u.Routine<&V2Scale>("function V2Scale(const v1,v2:TV2f):TV2f;");
    u.Routine<&V2Scalef>("function V2Scalef(const v1:TV2f; f:single):TV2f;");
    u.Routine<&V2Div>("function V2Div(const v1,v2:TV2f):TV2f;");
    u.Routine<&V2Divf>("function V2Divf(const v1:TV2f; f:single):TV2f;");
    u.Routine<&V2DotProduct>("function V2DotProduct(const v1,v2:TV2f):Single;");
    // The result is declared as a vector in two dimensions too, so a script has to read its fields
    // and cannot use it as a number.
    u.Routine<&V2CrossProduct>("function V2CrossProduct(const v1,v2:TV2f):TV2f;");
    u.Routine<&V2Length>("function V2Length(const v1:TV2f):Single;");
    u.Routine<&V2Norm>("function V2Norm(const v1:TV2f):Single;");
    u.Routine<&V2Normalize>("function V2Normalize(const v1:TV2f):TV2f;");
    // No tolerance is passed, so a script cannot choose how closely the components must agree; the
    // same holds for V2IsNull.
    u.Routine<&V2Equals>("function V2Equals(const v1,v2:TV2f):boolean;");
    u.Routine<&V2IsNull>("function V2IsNull(const v1:TV2f):Boolean;");
    u.Routine<&V2Distance>("function V2Distance(const v1,v2:TV2f):Single;");
    u.Routine<&V2Distance2>("function V2Distance2(const v1,v2:TV2f):Single;");
    u.Routine<&V2Abs>("function V2Abs(const v1:TV2f):TV2f;");
    u.Routine<&V2AngleCosine>("function V2AngleCosine(const v1,v2:TV2f):Single;");
    // The three-component set repeats the two-component one and adds the rotations; keep the digit
    // in the routine's name and the record types in step when copying a line.
    u.Routine<&V3Make>("function V3Make(const x, y, z : Single):TV3f;");
    u.Routine<&V3Add>("function V3Add(const v1,v2:TV3f):TV3f;");
    u.Routine<&V3Sub>("function V3Sub(const v1,v2:TV3f):TV3f;");
    u.Routine<&V3Scale>("function V3Scale(const v1,v2:TV3f):TV3f;");
    u.Routine<&V3Scalef>("function V3Scalef(const v1:TV3f; f:single):TV3f;");
    u.Routine<&V3Div>("function V3Div(const v1,v2:TV3f):TV3f;");
    u.Routine<&V3Divf>("function V3Divf(const v1:TV3f; f:single):TV3f;");
    u.Routine<&V3DotProduct>("function V3DotProduct(const v1,v2:TV3f):Single;");
    u.Routine<&V3CrossProduct>("function V3CrossProduct(const v1,v2:TV3f):TV3f;");
    u.Routine<&V3Length>("function V3Length(const v1:TV3f):Single;");
    u.Routine<&V3Norm>("function V3Norm(const v1:TV3f):Single;");
    u.Routine<&V3Normalize>("function V3Normalize(const v1:TV3f):TV3f;");
    u.Routine<&V3Equals>("function V3Equals(const v1,v2:TV3f):boolean;");
    u.Routine<&V3IsNull>("function V3IsNull(const v1:TV3f):Boolean;");
    u.Routine<&V3Distance>("function V3Distance(const v1,v2:TV3f):Single;");
    u.Routine<&V3Distance2>("function V3Distance2(const v1,v2:TV3f):Single;");
    u.Routine<&V3Abs>("function V3Abs(const v1:TV3f):TV3f;");
    // The axis is fixed by the routine's name and only the angle is passed. The vector is a const
    // parameter, and the turned one comes back as the result.
    u.Routine<&V3RotateAroundX>("function V3RotateAroundX(const v1:TV3f; alpha : Single) : TV3f;");
    u.Routine<&V3RotateAroundY>("function V3RotateAroundY(const v1:TV3f; alpha : Single) : TV3f;");
    u.Routine<&V3RotateAroundZ>("function V3RotateAroundZ(const v1:TV3f; alpha : Single) : TV3f;");
    u.Routine<&V3AngleCosine>("function V3AngleCosine(const v1,v2:TV3f):Single;");
    u.Routine<&V4Make>("function V4Make(const x, y, z ,W : Single):TV4f;");
    u.Routine<&V4Add>("function V4Add(const v1,v2:TV4f):TV4f;");
    u.Routine<&V4Sub>("function V4Sub(const v1,v2:TV4f):TV4f;");
    u.Routine<&V4Scale>("function V4Scale(const v1,v2:TV4f):TV4f;");
    u.Routine<&V4Scalef>("function V4Scalef(const v1:TV4f; f:single):TV4f;");
    u.Routine<&V4Div>("function V4Div(const v1,v2:TV4f):TV4f;");
    u.Routine<&V4Divf>("function V4Divf(const v1:TV4f; f:single):TV4f;");
    u.Routine<&V4DotProduct>("function V4DotProduct(const v1,v2:TV4f):Single;");
    // Takes two vectors like the three-component form but returns a TV4f, so the result has a W
    // field as well.
    u.Routine<&V4CrossProduct>("function V4CrossProduct(const v1,v2:TV4f):TV4f;");
    u.Routine<&V4Length>("function V4Length(const v1:TV4f):Single;");
    u.Routine<&V4Norm>("function V4Norm(const v1:TV4f):Single;");
    u.Routine<&V4Normalize>("function V4Normalize(const v1:TV4f):TV4f;");
    u.Routine<&V4Equals>("function V4Equals(const v1,v2:TV4f):boolean;");
    u.Routine<&V4IsNull>("function V4IsNull(const v1:TV4f):Boolean;");
    u.Routine<&V4Distance>("function V4Distance(const v1,v2:TV4f):Single;");
    u.Routine<&V4Distance2>("function V4Distance2(const v1,v2:TV4f):Single;");
    u.Routine<&V4Abs>("function V4Abs(const v1:TV4f):TV4f;");
    // These take and return TV4f, so a script can rotate a four-component vector without going
    // through V4ToV3 and V3ToV4.
    u.Routine<&V4RotateAroundX>("function V4RotateAroundX(const v1:TV4f; alpha : Single) : TV4f;");
    u.Routine<&V4RotateAroundY>("function V4RotateAroundY(const v1:TV4f; alpha : Single) : TV4f;");
    u.Routine<&V4RotateAroundZ>("function V4RotateAroundZ(const v1:TV4f; alpha : Single) : TV4f;");
    u.Routine<&V4AngleCosine>("function V4AngleCosine(const v1,v2:TV4f):Single;");
}

void MathForVectors_impInitialization()
{
    RunBindingUnit("MathForVectors_imp", RegisterMathForVectors);
}

// Uses the same unit name as the initialisation, so both calls refer to one unit.
void MathForVectors_impFinalization()
{
    FinishBindingUnit("MathForVectors_imp");
}

} // namespace vx
