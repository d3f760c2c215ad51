// The vector binding units: what they register, against the goldens written from their tables, and scripts that
// reach the vector routines through them.
#include "script/core/KrellRegistration.h"

#include "BindingTestSupport.h"

#include <gtest/gtest.h>

#include "engine/base/VectorGeometry.h"

#include <map>
#include <regex>

namespace vx {
namespace {

// Compares the units' dump with the golden file line by line and stops at the first difference,
// since later lines would mostly repeat it once one line is added or lost. The ASSERT macros
// return from this helper alone, so a calling test runs on after a failure here.
void ExpectDumpMatches(const std::string& goldenPath, const std::vector<std::string>& units)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile(goldenPath));
    const std::vector<std::string> dump = DumpOfUnits(units);
    // If both lists were empty, the loop below would not run once and the comparison would hold
    // without having compared anything.
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

// Tallies the unit's records by kind. A kind without records gets no entry, so the size of the map
// is the number of different kinds the unit registers.
std::map<TBindingKind, int> CountsOf(const std::string& unit)
{
    std::map<TBindingKind, int> counts;
    for (const TBindingRecord& r : BindingUnitRecords(unit))
        ++counts[r.Kind];
    return counts;
}

TEST(VectorTypesBindings, RegistrationsMatchTheGolden)
{
    ExpectDumpMatches("golden/VectorTypesBindings.txt", {"VectorTypes_imp"});
}

TEST(VectorTypesBindings, FortyFiveArraysAndTwoRecords)
{
    // Not const, because operator[] on a map inserts a missing key with the value 0.
    std::map<TBindingKind, int> counts = CountsOf("VectorTypes_imp");
    EXPECT_EQ(counts[TBindingKind::ArrayType], 45);
    EXPECT_EQ(counts[TBindingKind::Record], 2);
    EXPECT_EQ(counts[TBindingKind::Field], 21);
    // The three lookups above have added their own keys even where nothing was registered, so a
    // size of 3 here means that the unit has no record of any fourth kind.
    EXPECT_EQ(counts.size(), 3u);

    // The matrix is an array of rows: its elements run from 0 to 3 and are named by type,
    // TVector4f. Scripts depend on this when they write m[3] := r for a whole row.
    const TKrellClassDefinition* matrix = GlobalDefinitionList->FindClassDef("TMatrix4f");
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(matrix->IsStaticArray, 1);
    EXPECT_EQ(matrix->Low, 0);
    EXPECT_EQ(matrix->High, 3);
    EXPECT_EQ(matrix->ElemTypeName, "TVector4f");
    // The pointer vectors name the p-matrices' rows and nothing else.
    EXPECT_EQ(GlobalDefinitionList->FindClassDef("TVector3p"), nullptr);
    ASSERT_NE(GlobalDefinitionList->FindClassDef("TMatrix3p"), nullptr);
}

TEST(VectorTypesBindings, ScriptsIndexVectorsFromZero)
{
    // 2 and 0.25 are exact in binary, so their sum prints as 2.25 without a rounding tail.
    TPascalRun run =
        RunPascalProgram("var v: TVector3d;\nbegin\n  v[0] := 2; v[2] := 0.25;\n  print v[0] + v[2];\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "2.25");
    // 65535 has to come back unsigned and -2 signed: 65535 - 2 = 65533. Read as a signed 16-bit
    // number, the first element would be -1 and the sum -3.
    run = RunPascalProgram(
        "var v: TVector2w; s: TVector4s;\nbegin\n  v[1] := 65535; s[3] := -2;\n  print v[1] + s[3];\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "65533");

    // The bounds are the arrays' own.
    run = RunPascalProgram("var v: TVector4d;\nbegin\n  v[3] := 1;\n  v[4] := 1;\nend.");
    EXPECT_NE(run.Error, "");
    EXPECT_NE(run.Error.find("@4"), std::string::npos) << run.Error;
}

TEST(VectorTypesBindings, LongintVectorsHoldIntegers)
{
    // Their element name is an alias of Integer, not a class: the elements start at 0 and take whole numbers.
    TPascalRun run = RunPascalProgram(
        "var a: TVector2i; b: TVector3i; c: TVector4i;\nbegin\n  a[1] := 5; b[2] := -7; c[3] := 2147483647;\n"
        "  print a[0]; print a[1] + b[2]; print c[3];\nend.");
    EXPECT_EQ(run.Error, "");
    // Printed values follow each other without a separator: a[0] was never written and gives 0,
    // then 5 + -7 gives -2, then comes 2147483647, the largest signed 32-bit integer, unharmed by
    // any detour through a floating type of less precision.
    EXPECT_EQ(run.Printed, "0-22147483647");
}

TEST(VectorTypesBindings, MatrixRowsTakeAndGiveVectors)
{
    // A row written from a vector reads back as that vector, by value and by element, and the scripter goes down
    // cleanly afterwards: the row's vector is freed once.
    struct Case {
        const char* Statements;
        // The values run together, so "12.5" is 1 followed by 2.5. In the third case m[0][3] was
        // never set and counts as 0, which leaves 4 + 0. The last case writes one vector into two
        // rows and reads both back. The first prints nothing: it only has to run without an error.
        const char* Printed;
    } cases[] = {
        {"m[3] := r;\n  r := m[3];", ""},
        {"r[0] := 1; r[2] := 2.5;\n  m[3] := r;\n  s := m[3];\n  print s[0]; print s[2];", "12.5"},
        {"r[1] := 4;\n  m[0] := r;\n  print m[0][1] + m[0][3];", "4"},
        {"m[2] := r;\n  m[1] := r;\n  s := m[1];\n  s := m[2];\n  print s[3];", "0"},
    };
    // Each case is compiled and run as a program of its own, so no row or vector carries over and
    // elements that a case does not set read as 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run =
            RunPascalProgram(std::string("var m: TMatrix4f; r, s: TVector4f;\nbegin\n  ") + c.Statements + "\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

TEST(MathForVectorsBindings, RegistrationsMatchTheGolden)
{
    ExpectDumpMatches("golden/MathForVectorsBindings.txt", {"MathForVectors_imp"});
}

TEST(MathForVectorsBindings, ThreeRecordsOfHostLayoutAndSixtyTwoRoutines)
{
    std::map<TBindingKind, int> counts = CountsOf("MathForVectors_imp");
    EXPECT_EQ(counts[TBindingKind::Record], 3);
    // The fields are those the scripts below use: X and Y of TV2f, X to Z of TV3f and X to W of
    // TV4f, so 2 + 3 + 4 = 9.
    EXPECT_EQ(counts[TBindingKind::Field], 9);
    EXPECT_EQ(counts[TBindingKind::Routine], 62);
    EXPECT_EQ(counts.size(), 3u);
    const TKrellClassDefinition* v4 = GlobalDefinitionList->FindClassDef("TV4f");
    ASSERT_NE(v4, nullptr);
    // Four components of 4 bytes each, without padding. The routines work on records of the host's
    // layout, so another size would put fields at the wrong offsets.
    EXPECT_EQ(v4->RecordSize, 16);
}

// Some results are choices of the routines that plain arithmetic does not give. V2Divf by 0
// returns a zero vector and raises no error. V4IsNull looks at W, so (0, 0, 0, 1) is not null,
// while V4Distance2 leaves W out: (1, 1, 1, 9) to (2, 2, 2, 0) is 1 + 1 + 1 = 3, where W would
// have added 81. V4Scalef does scale W, from 4 to 2.
TEST(MathForVectorsBindings, ScriptsReachTheRoutinesOfTheirRecords)
{
    struct Case {
        const char* Statements;
        // Values without separators: "5true" is the length of (3, 4, 0) followed by the result of
        // V3Equals.
        const char* Printed;
    } cases[] = {
        // W is 0 on the way up and dropped on the way down.
        {"a4 := V3ToV4(V3Make(1, 2, 3)); print a4.X; print a4.Y; print a4.Z; print a4.W;", "1230"},
        {"a3 := V4ToV3(V4Make(4, 5, 6, 7)); print a3.X; print a3.Y; print a3.Z;", "456"},
        {"a2 := V2Add(V2Make(1, 2), V2Make(10, 20)); print a2.X; print a2.Y;", "1122"},
        {"a2 := V2Divf(V2Make(3, 6), 0); print a2.X; print a2.Y;", "00"},
        {"print V2DotProduct(V2Make(1, 2), V2Make(3, 4));", "11"},
        {"a3 := V3CrossProduct(V3Make(1, 0, 0), V3Make(0, 1, 0)); print a3.X; print a3.Y; print a3.Z;", "001"},
        {"print V3Length(V3Make(3, 4, 0)); print V3Equals(V3Make(1, 2, 3), V3Make(1, 2, 3));", "5true"},
        {"print V4IsNull(V4Make(0, 0, 0, 1)); print V4Distance2(V4Make(1, 1, 1, 9), V4Make(2, 2, 2, 0));", "false3"},
        {"a4 := V4Scalef(V4Make(1, 2, 3, 4), 0.5); print a4.W;", "2"},
        {"a3 := V3Abs(V3Sub(V3Make(1, 1, 1), V3Make(2, 3, 4))); print a3.X + a3.Y + a3.Z;", "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run =
            RunPascalProgram(std::string("var a2: TV2f; a3: TV3f; a4: TV4f;\nbegin\n  ") + c.Statements + "\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }

    // A record of another type is refused, not read past its end.
    const TPascalRun run = RunPascalProgram("var a2: TV2f; a4: TV4f;\nbegin\n  a4 := V4Abs(a2);\nend.");
    // Only the failure is required, not its wording: V4Abs needs four components and a TV2f has
    // two.
    EXPECT_NE(run.Error, "");
}

// The routine names of VectorGeometry in registration order, with their overload counts above one.
constexpr const char* GeometryRoutineList =
    R"(`TexPointMake`, `AffineVectorMake` (2), `SetAffineVector`, `SetVector` (8), `VectorMake` (2), `PointMake` (3), `MakePoint` (3), `MakeVector` (4), `RstVector` (2), `VectorEquals` (15), `MatrixEquals` (10), `Vector2fMake` (3), `Vector2iMake` (3), `Vector2sMake` (3), `Vector2dMake` (3), `Vector2bMake` (3), `Vector3fMake` (3), `Vector3iMake` (3), `Vector3sMake` (3), `Vector3dMake` (3), `Vector3bMake` (3), `Vector4fMake` (3), `Vector4iMake` (3), `Vector4sMake` (3), `Vector4dMake` (3), `Vector4bMake` (3), `VectorMoreThen` (12), `VectorMoreEqualThen` (12), `VectorLessThen` (12), `VectorLessEqualThen` (12), `VectorAdd` (7), `AddVector` (5), `AddPoint`, `PointAdd`, `TexPointArrayAdd`, `TexPointArrayScaleAndAdd`, `VectorArrayAdd`, `VectorSubtract` (9), `SubtractVector` (2), `CombineVector` (4), `TexPointCombine`, `VectorCombine` (6), `VectorCombine3` (4), `VectorDotProduct` (3), `PointProject` (2), `VectorCrossProduct` (6), `Lerp`, `AngleLerp`, `MatrixLerp`, `DistanceBetweenAngles`, `TexPointLerp`, `VectorLerp` (4), `VectorAngleLerp`, `VectorAngleCombine`, `VectorArrayLerp` (2), `InterpolatePower`, `InterpolateLn`, `InterpolateSin`, `InterpolateTan`, `InterpolateSinAlt`, `InterpolateCombinedFastPower`, `InterpolateCombinedSafe`, `InterpolateCombinedFast`, `InterpolateCombined`, `VectorLength` (5), `VectorNorm` (4), `NormalizeVector` (2), `VectorNormalize` (2), `NormalizeVectorArray`, `VectorAngleCosine`, `VectorNegate` (2), `NegateVector` (3), `ScaleVector` (4), `VectorScale` (7), `DivideVector` (2), `VectorDivide` (2), `TexpointEquals`, `RectEquals`, `AffineVectorEquals`, `VectorIsNull` (2), `VectorSpacing` (3), `VectorDistance` (2), `VectorDistance2` (2), `VectorPerpendicular`, `VectorReflect`, `RotateVector` (2), `RotateVectorAroundY`, `VectorRotateAroundX`, `VectorRotateAroundY` (2), `VectorRotateAroundZ`, `AbsVector` (2), `VectorAbs` (2), `SetMatrix` (3), `SetMatrixRow`, `CreateScaleMatrix` (2), `CreateTranslationMatrix` (2), `CreateScaleAndTranslationMatrix`, `CreateRotationMatrixX` (2), `CreateRotationMatrixY` (2), `CreateRotationMatrixZ` (2), `CreateRotationMatrix` (2), `CreateAffineRotationMatrix`, `MatrixMultiply` (3), `VectorTransform` (4), `MatrixDeterminant` (2), `AdjointMatrix` (2), `ScaleMatrix` (2), `TranslateMatrix` (2), `NormalizeMatrix`, `TransposeMatrix` (2), `InvertMatrix` (2), `MatrixInvert` (2), `AnglePreservingMatrixInvert`, `MatrixDecompose`, `PlaneMake` (4), `SetPlane`, `NormalizePlane`, `PlaneEvaluatePoint` (2), `CalcPlaneNormal` (3), `PointIsInHalfSpace` (2), `PointPlaneDistance` (2), `PointSegmentClosestPoint`, `PointSegmentDistance`, `PointLineClosestPoint`, `PointLineDistance`, `SegmentSegmentClosestPoint`, `SegmentSegmentDistance`, `QuaternionMake`, `QuaternionConjugate`, `QuaternionMagnitude`, `NormalizeQuaternion`, `QuaternionFromPoints`, `QuaternionToPoints`, `QuaternionFromMatrix`, `QuaternionToMatrix`, `QuaternionToAffineMatrix`, `QuaternionFromAngleAxis`, `QuaternionFromRollPitchYaw`, `QuaternionFromEuler`, `QuaternionMultiply`, `QuaternionSlerp` (2), `LnXP1`, `Log10`, `Log2` (2), `LogN`, `IntPower`, `Power` (2), `DegToRad` (2), `RadToDeg` (2), `NormalizeAngle`, `NormalizeDegAngle`, `SinCos` (6), `PrepareSinCosCache`, `ArcCos` (2), `ArcSin` (2), `ArcTan2` (2), `FastArcTan2`, `Tan` (2), `CoTan` (2), `Sinh` (2), `Cosh` (2), `RSqrt`, `RLength`, `ISqrt`, `ILength` (2), `RegisterBasedExp`, `RandomPointOnSphere`, `RoundInt` (2), `Trunc`, `Trunc64`, `Int` (2), `Frac` (2), `Round`, `Round64` (2), `Ceil`, `Ceil64`, `Floor`, `Floor64`, `ScaleAndRound`, `Sign`, `IsInRange` (2), `IsInCube` (2), `MinFloat` (10), `MaxFloat` (10), `MinInteger` (2), `MaxInteger` (2), `TriangleArea`, `PolygonArea`, `TriangleSignedArea`, `PolygonSignedArea`, `ScaleFloatArray` (2), `OffsetFloatArray` (3), `MaxXYZComponent` (2), `MinXYZComponent` (2), `MaxAbsXYZComponent`, `MinAbsXYZComponent`, `MaxVector` (2), `MinVector` (2), `SortArrayAscending`, `ClampValue` (2), `GeometryOptimizationMode`, `BeginFPUOnlySection`, `EndFPUOnlySection`, `ConvertRotation`, `MakeAffineDblVector`, `MakeDblVector`, `VectorAffineDblToFlt`, `VectorDblToFlt`, `VectorAffineFltToDbl`, `VectorFltToDbl`, `PointInPolygon`, `DivMod`, `Turn` (2), `Pitch` (2), `Roll` (2), `IntersectLinePlane`, `IntersectTriangleBox`, `IntersectSphereBox`, `RayCastPlaneIntersect`, `RayCastPlaneXZIntersect`, `RayCastTriangleIntersect`, `RayCastMinDistToPoint`, `RayCastIntersectsSphere`, `RayCastSphereIntersect`, `RayCastBoxIntersect`, `SphereVisibleRadius`, `ExtractFrustumFromModelViewProjection`, `IsVolumeClipped`, `MakeParallelProjectionMatrix`, `MakeShadowMatrix`, `MakeReflectionMatrix`, `PackRotationMatrix`, `UnPackRotationMatrix`, `BarycentricCoordinates`)";

// Covers the part of the dump that is neither constants nor routines; the two tests that follow
// check those by value, by count and by declaration text.
TEST(VectorGeometryBindings, TypesRecordsAndVariableMatchTheGolden)
{
    std::vector<std::string> dump;
    // The unit, constants and routines lines are left out by their prefixes. The trailing space is
    // part of each prefix, so a line that merely begins with a longer word of the same letters is
    // kept.
    for (const std::string& line : DumpOfUnits({"VectorGeometry_imp"}))
        if (!line.starts_with("unit ") && !line.starts_with("constants ") && !line.starts_with("routines "))
            dump.push_back(line);
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/VectorGeometryTypes.txt"));
    // Pins the golden itself at 79 lines, so that a file cut short is reported by its length
    // before the contents are compared.
    ASSERT_EQ(golden.size(), 60u + 4u + 14u + 1u);
    EXPECT_EQ(dump, golden);
}

TEST(VectorGeometryBindings, SixteenConstantsAsTheUnitHoldsThem)
{
    struct Case {
        const char* Name;
        // The value of a Single widened to Double, which is exact. cPI is therefore
        // 3.1415927410125732, the Single nearest to pi, and not 3.14159265358979. EPSILON lies
        // below the smallest normal Single, about 1.18e-38, and so keeps fewer digits:
        // 9.99994610111476e-41 instead of 1e-40.
        double Value;
    } cases[] = {
        {"EPSILON", 9.99994610111476e-41},
        {"EPSILON2", static_cast<double>(1e-30f)},
        {"cPI", 3.1415927410125732},
        {"cPIdiv180", 0.01745329238474369},
        {"c180divPI", 57.295780181884766},
        {"c2PI", 6.2831854820251465},
        {"cPIdiv2", 1.5707963705062866},
        {"cPIdiv4", 0.7853981852531433},
        {"c3PIdiv4", 2.356194496154785},
        {"cInv2PI", 0.15915493667125702},
        {"cInv360", 0.0027777778450399637},
        {"c180", 180.0},
        {"c360", 360.0},
        {"cOneHalf", 0.5},
        {"cLn10", 2.3025851249694824},
    };
    int constants = 0;
    for (const TBindingRecord& r : BindingUnitRecords("VectorGeometry_imp"))
        constants += r.Kind == TBindingKind::Constant ? 1 : 0;
    // The 15 floating-point constants of the table and cMaxArray, which is checked apart because
    // it is an integer. A constant added to the unit fails here even though no case names it.
    EXPECT_EQ(constants, 16);
    const TKrellConstantDefinition* maxArray = GlobalDefinitionList->FindNewestConstant("cMaxArray");
    ASSERT_NE(maxArray, nullptr);
    EXPECT_EQ(maxArray->Value.VType, varInteger);
    EXPECT_EQ(maxArray->Value.VInteger, 134217727);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TKrellConstantDefinition* d = GlobalDefinitionList->FindNewestConstant(c.Name);
        ASSERT_NE(d, nullptr);
        // Compared without a tolerance on purpose: a constant registered with Double precision
        // would differ from the Single's value and fail.
        EXPECT_EQ(d->Value.AsDouble(), c.Value);
    }
    // The Extended limits are no names for scripts.
    for (const char* name : {"MinSingle", "MaxDouble", "MinComp"}) {
        const TPascalRun run = RunPascalProgram(std::string("begin\n  print ") + name + ";\nend.");
        // The message has to name the identifier, so that a script failing for some other reason
        // does not pass for one that lacks the name.
        EXPECT_NE(run.Error.find("Undeclared identifier " + std::string(name)), std::string::npos) << run.Error;
    }
}

TEST(VectorGeometryBindings, RoutinesInTheOrderAndCountsOfTheUnit)
{
    std::vector<std::pair<std::string, int>> expected;
    // A named string, because the regex iterator keeps iterators into the text it searches; a
    // temporary would be gone after the first expression.
    const std::string list = GeometryRoutineList;
    // Group 1 is the name and group 2 the optional overload count. `SetVector` (8) gives
    // ("SetVector", 8), and `TexPointMake`, which has no number, gives a count of 1.
    const std::regex item("`(\\w+)`(?: \\((\\d+)\\))?");
    for (std::sregex_iterator it(list.begin(), list.end(), item), end; it != end; ++it)
        expected.emplace_back((*it)[1].str(), (*it)[2].matched ? std::stoi((*it)[2].str()) : 1);
    // The iterator passes over text that does not match, so a mistyped entry would vanish
    // silently; the number of entries catches that.
    ASSERT_EQ(expected.size(), 234u);

    std::vector<std::pair<std::string, int>> registered;
    std::map<std::string, std::string> texts;
    int withDefaults = 0;
    for (const TBindingRecord& r : BindingUnitRecords("VectorGeometry_imp")) {
        if (r.Kind != TBindingKind::Routine)
            continue;
        // Folds neighbouring records of one name into one entry. The 8 registrations of SetVector
        // become ("SetVector", 8), but only if they stand together: an overload registered
        // elsewhere starts a second entry and breaks the comparison with the list.
        if (registered.empty() || registered.back().first != r.Name)
            registered.emplace_back(r.Name, 0);
        ++registered.back().second;
        // Keyed by the full declaration, for the lookup of the quoted texts at the end of the
        // test.
        texts[r.Text] = r.Name;
        // The condition of the ?: is the whole || expression, so a declaration counts once however
        // many defaults it has. Both spellings are searched for, "w : Single = 0" as well as a
        // default written without spaces, "=0".
        withDefaults += r.Text.find(" = ") != std::string::npos || r.Text.find("=0") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(registered, expected);
    int total = 0, overloaded = 0, overloadRegistrations = 0;
    for (const auto& [name, count] : registered) {
        total += count;
        overloaded += count > 1 ? 1 : 0;
        overloadRegistrations += count > 1 ? count : 0;
    }
    // The totals hang together: 234 names less 113 overloaded ones leave 121 with a single
    // registration, and 121 + 384 = 505. A new routine therefore changes the list above and one or
    // more of these numbers.
    EXPECT_EQ(total, 505);
    EXPECT_EQ(overloaded, 113);
    EXPECT_EQ(overloadRegistrations, 384);
    EXPECT_EQ(withDefaults, 35);
    // These must match character for character, spacing included. They cover a default value, two
    // defaults in one declaration, optional nil pointers and a var parameter of an array type.
    for (const char* quoted :
         {"procedure SetVector(var v : TVector; const x, y, z : Single; w : Single = 0); overload;",
          "function Vector4fMake(const Vector: TVector2f; const Z: Single = 0; const W: Single = 0): TVector4f; "
          "overload;",
          "function RayCastTriangleIntersect(const rayStart, rayVector : TVector; const p1, p2, p3 : TAffineVector; "
          "intersectPoint : PVector = nil; intersectNormal : PVector = nil) : Boolean; overload;",
          "function MatrixDecompose(const M: TMatrix; var Tran: TTransformations): Boolean;"})
        EXPECT_EQ(texts.count(quoted), 1u) << quoted;
}

// Keeps the engine's global vSIMD as it was on entry and puts it back on leaving the scope. A
// destructor does this even when an ASSERT returns early, so later tests do not inherit the
// changed mode.
struct TSimdGuard {
    uint8_t Saved = vSIMD;
    ~TSimdGuard() { vSIMD = Saved; }
};

TEST(VectorGeometryBindings, ScriptsReachTheOverloadOfTheirArguments)
{
    struct Case {
        const char* Statements;
        // Values run together. "092" is w defaulting to 0, then the changed a[0] = 9, then the w
        // of 2 passed explicitly. "0.51.5" is 0.5 added to each component of (0, 1, 0). "23" is
        // the y translation in m[3][1], then the z of the point (0, 0, 0, 1) after the move.
        const char* Printed;
    } cases[] = {
        // Three numbers into a TVector: w becomes the default 0; into a TAffineVector: its three components.
        {"v[3] := 7; SetVector(v, 1, 2, 3); print v[0]; print v[2]; print v[3];", "130"},
        {"SetVector(a, 4, 5, 6); print a[0]; print a[1]; print a[2];", "456"},
        {"SetVector(v, a); print v[3]; a[0] := 9; SetVector(v, a, 2); print v[0]; print v[3];", "092"},
        // One number after a TVector2f is Z, W takes its default.
        {"t[0] := 1; t[1] := 2; v := Vector4fMake(t, 5); print v[0]; print v[1]; print v[2]; print v[3];", "1250"},
        {"v[0] := 1; v[3] := 2; w := VectorAdd(v, v); print w[0]; print w[3];", "24"},
        {"a[1] := 1; b := VectorAdd(a, 0.5); print b[0]; print b[1];", "0.51.5"},
        {"v[0] := 3; v[1] := 4; print VectorLength(v); a[2] := 2; print VectorLength(a);", "52"},
        // A matrix result is a copy of its own.
        {"m := CreateRotationMatrixY(0); m[1][1] := 5; n := CreateRotationMatrixY(0); print n[1][1]; print m[1][1];",
         "15"},
        {"m := CreateTranslationMatrix(VectorMake(1, 2, 3, 1)); v[3] := 1; print m[3][1]; print VectorTransform(v, "
         "m)[2];",
         "23"},
        // The transformations grow to their sixteen values.
        {"print MatrixDecompose(CreateScaleMatrix(VectorMake(2, 3, 4, 1)), tr); print Length(tr); print tr[1];",
         "true169"},
        {"q := QuaternionMake([0, 0, 1], 0); print q.RealPart; print QuaternionMagnitude(q);", "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        // The names declared here are shared by all cases. Their types choose the overload, so the
        // same call, SetVector with three numbers, reaches one form through v and another through
        // a.
        const TPascalRun run = RunPascalProgram(
            std::string("var v, w: TVector; a, b: TAffineVector; t: TVector2f; m, n: TMatrix; tr: TTransformations;\n"
                        "  q: TQuaternion;\nbegin\n  ") +
            c.Statements + "\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

TEST(VectorGeometryBindings, ResultsGoIntoTheVariableTheyAreAssignedTo)
{
    // The call writes its result into the array or record the assignment after it copies into; every other
    // variable keeps its own value.
    struct Case {
        const char* Statements;
        // In the first case three additions of (1, 0, 2) give 3 and 6. In the second w keeps 1
        // while v becomes 2, then w becomes 2 + 1 = 3, hence "213". AddTo(v, v) passes v both by
        // reference and by value and has to double it each time: 2, 4, 8. In the last r.Y becomes
        // 4 and its earlier copy s.Y stays 2.
        const char* Printed;
    } cases[] = {
        {"b[0] := 1; b[2] := 2; for i := 1 to 3 do v := VectorAdd(v, b); print v[0]; print v[2];", "36"},
        {"v[0] := 1; w := v; v := VectorAdd(v, v); print v[0]; print w[0]; w := VectorAdd(v, w); print w[0];", "213"},
        {"v[1] := 2; AddTo(v, v); AddTo(v, v); print v[1];", "8"},
        {"r := V3Make(1, 2, 3); for i := 1 to 2 do r := V3Add(r, r); print r.X; print r.Z;", "412"},
        {"r := V3Make(1, 2, 3); s := r; r := V3Add(r, s); print r.Y; print s.Y;", "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run =
            RunPascalProgram(std::string("var i: Integer; v, w, b: TVector; r, s: TV3f;\n"
                                         "procedure AddTo(var x: TVector; y: TVector);\nbegin\n  x := VectorAdd(x, y);\n"
                                         "end;\nbegin\n  ") +
                             c.Statements + "\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

// The length that counts is in elements the routine will touch. a has three Singles, enough for
// NormalizeVectorArray with a count of 1 but not of 2, which needs six. A count of 0 touches
// nothing, so MinFloat(nil, 0) gives 0 where MinFloat(nil, 3) is refused.
TEST(VectorGeometryBindings, PointersAreNilOrAScriptArrayLongEnough)
{
    struct Case {
        const char* Statements;
        // The ray starts at y = 2 and goes down by 1 per unit, so it meets the plane y = 0.5
        // there, and p[1] has to show it. The normalised vector is tested against 1.0001 to leave
        // room for rounding.
        const char* Printed;
        // A part of the expected message; empty when the script has to succeed.
        const char* Error;
    } cases[] = {
        // The hit is written into the vector passed as the optional result pointer.
        {"s[1] := 2; d[1] := -1; print RayCastPlaneXZIntersect(s, d, 0.5, p); print p[1];", "true0.5", ""},
        {"s[1] := 2; d[1] := -1; print RayCastPlaneXZIntersect(s, d, 0.5, nil);", "true", ""},
        // Three Singles cannot hold the TVector the routine writes; a number is no address.
        {"s[1] := 2; d[1] := -1; print RayCastPlaneXZIntersect(s, d, 0.5, a);", "", "Invalid pointer"},
        {"s[1] := 2; d[1] := -1; print RayCastPlaneXZIntersect(s, d, 0.5, 1000);", "", "Incompatible types"},
        // An array routine's count is checked against the array passed.
        {"a[0] := -1; a[1] := 2; NormalizeVectorArray(a, 1); print a[0] * a[0] + a[1] * a[1] < 1.0001;", "true", ""},
        {"NormalizeVectorArray(a, 2);", "", "Invalid pointer"},
        // nil stands for "no result wanted" only where the routine says so; elsewhere it would be read or written.
        {"NormalizeVectorArray(nil, 2);", "", "Invalid pointer"},
        {"print MinFloat(nil, 3);", "", "Invalid pointer"},
        {"print MinFloat(nil, 0);", "0", ""},
        {"VectorAdd(a, a, nil);", "", "Invalid pointer"},
        {"CombineVector(a, a, nil);", "", "Invalid pointer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        const TPascalRun run = RunPascalProgram(std::string("var s, d, p: TVector; a: TAffineVector;\nbegin\n  ") +
                                                c.Statements + "\nend.");
        EXPECT_NE(run.Error.find(c.Error), std::string::npos) << run.Error;
        // Needed beside the search above, because an empty text is found in every string: a case
        // that expects no error would otherwise accept any.
        EXPECT_EQ(run.Error.empty(), std::string(c.Error).empty()) << run.Error;
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

TEST(VectorGeometryBindings, PointerOverloadsFollowTheElementTypeOfTheArrayPassed)
{
    // MinFloat and MaxFloat take a block of Singles, Doubles or Extendeds: the element type of the array passed picks
    // the overload. The Extended form, registered last, refuses the others' arrays as "Invalid pointer", as every
    // form refuses an array of Integers.
    struct Case {
        // The type of x is all that differs between the cases; the statements stay the same.
        const char* Declaration;
        const char* Printed;
        const char* Error;
    } cases[] = {
        {"x: TVector", "-2.5 4", ""},
        {"x: TVector4d", "-2.5 4", ""},
        {"x: TVector4i", "", "Invalid pointer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Declaration);
        // x[3] is not set and stays 0, which lies between -2.5 and 4, so a count of 4 spans the
        // whole array without changing the smallest or largest value.
        const TPascalRun run = RunPascalProgram(std::string("var ") + c.Declaration +
                                                ";\nbegin\n  x[0] := 1; x[1] := -2.5; x[2] := 4;\n"
                                                "  print MinFloat(x, 4); print ' '; print MaxFloat(x, 4);\nend.");
        EXPECT_NE(run.Error.find(c.Error), std::string::npos) << run.Error;
        EXPECT_EQ(run.Error.empty(), std::string(c.Error).empty()) << run.Error;
        EXPECT_EQ(run.Printed, c.Printed);
    }
}

TEST(VectorGeometryBindings, FPUOnlySectionsAndTheModeVariable)
{
    TSimdGuard guard;
    // A known start value, which the script sees as "3DNow!"; without it the expected text would
    // depend on the processor running the test.
    vSIMD = 1;
    const TPascalRun run =
        RunPascalProgram("begin\n  print GeometryOptimizationMode;\n  BeginFPUOnlySection;\n  BeginFPUOnlySection;\n"
                         "  print GeometryOptimizationMode;\n  EndFPUOnlySection;\n  print GeometryOptimizationMode;\n"
                         "  EndFPUOnlySection;\n  print GeometryOptimizationMode;\nend.");
    EXPECT_EQ(run.Error, "");
    // The sections nest. After two calls of BeginFPUOnlySection the first EndFPUOnlySection still
    // leaves "FPU", and only the second brings back the mode from before.
    EXPECT_EQ(run.Printed, "3DNow!FPUFPU3DNow!");
    EXPECT_EQ(vSIMD, 1);
    // The variable scripts see is the engine's own byte.
    const auto* variable =
        dynamic_cast<const TKrellVariableDefinition*>(GlobalDefinitionList->FindDef("vSIMD", dkVariable));
    ASSERT_NE(variable, nullptr);
    // Equal addresses, not merely equal values: a script's write to vSIMD changes the mode the
    // engine itself works with, and the reverse.
    EXPECT_EQ(variable->Address, static_cast<void*>(&vSIMD));
    EXPECT_EQ(variable->TypeId, typeBYTE);
}

TEST(VectorGeometryBindings, SharedNamesReachTheNewestOverloadThatFits)
{
    // ArcCos, Power and Sinh are also standard routines: a call reaches the last registered overload of
    // VectorGeometry that takes its arguments, here the Single forms of ArcCos and Power and the Double form of Sinh.
    const TPascalRun run =
        RunPascalProgram("begin\n  print ArcCos(0.5); print ' '; print Power(2, 0.5); print ' '; print Sinh(1);\nend.");
    EXPECT_EQ(run.Error, "");
    // The digits show which overload ran. ArcCos(0.5) is 1.0471975511966 and the square root of 2
    // is 1.4142135623731, so both results part from the exact value after about seven digits, as
    // Singles do. Sinh(1) agrees with the exact value in all its printed digits, which takes a
    // Double.
    EXPECT_EQ(run.Printed, "1.04719758033752 1.41421353816986 1.1752011936438");
}

} // namespace
} // namespace vx
