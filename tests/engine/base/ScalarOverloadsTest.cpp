// Scripts bind every overload natively, so each must exist as a routine of its own with the declared parameter
// list. Taking the address through the exact function type fails to compile when an overload is missing.
#include "engine/base/MathForVectors.h"
#include "engine/base/VectorGeometry.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vx {
namespace {

// One record per overload, so a name occurs as often as it has overloads listed. The name serves
// for counting and for messages, the address for telling the routines apart.
struct Entry {
    std::string name;
    const void* address;
};

// clang-format off
#define VX_OVERLOAD(name, ...) Entry{#name, reinterpret_cast<const void*>(static_cast<__VA_ARGS__>(&name))}
// Taking the address without a cast compiles while the name has a single meaning. Once a routine
// listed this way gains an overload, the expression becomes ambiguous and the build stops here, so
// its entry has to move to the form that states the exact type.
#define VX_ROUTINE(name) Entry{#name, reinterpret_cast<const void*>(&name)}
// clang-format on

using Q = TQuaternion;
using AV = TAffineVector;
using i32 = std::int32_t;
using ld = long double;

// The list is built on the first call and kept, so the counting and the address check in one test
// look at the same records.
const std::vector<Entry>& RotationRoutines()
{
    // Three names occur twice, making 26 entries for 23 names. The overloads of QuaternionSlerp
    // differ by an extra integer argument, those of RotateVector by the type of the axis, and
    // those of VectorRotateAroundY by returning the result or storing it in a reference.
    static const std::vector<Entry> entries = {
        VX_ROUTINE(QuaternionMake),
        VX_ROUTINE(QuaternionConjugate),
        VX_ROUTINE(QuaternionMagnitude),
        VX_ROUTINE(NormalizeQuaternion),
        VX_ROUTINE(QuaternionFromPoints),
        VX_ROUTINE(QuaternionToPoints),
        VX_ROUTINE(QuaternionFromMatrix),
        VX_ROUTINE(QuaternionToMatrix),
        VX_ROUTINE(QuaternionToAffineMatrix),
        VX_ROUTINE(QuaternionFromAngleAxis),
        VX_ROUTINE(QuaternionFromRollPitchYaw),
        VX_ROUTINE(QuaternionFromEuler),
        VX_ROUTINE(QuaternionMultiply),
        VX_OVERLOAD(QuaternionSlerp, Q(*)(const Q&, const Q&, float)),
        VX_OVERLOAD(QuaternionSlerp, Q(*)(const Q&, const Q&, i32, float)),
        VX_ROUTINE(PackRotationMatrix),
        VX_ROUTINE(UnPackRotationMatrix),
        VX_OVERLOAD(RotateVector, void (*)(TVector&, const AV&, float)),
        VX_OVERLOAD(RotateVector, void (*)(TVector&, const TVector&, float)),
        VX_ROUTINE(RotateVectorAroundY),
        VX_ROUTINE(VectorRotateAroundX),
        VX_OVERLOAD(VectorRotateAroundY, AV(*)(const AV&, float)),
        VX_OVERLOAD(VectorRotateAroundY, void (*)(const AV&, float, AV&)),
        VX_ROUTINE(VectorRotateAroundZ),
        VX_ROUTINE(VectorAngleLerp),
        VX_ROUTINE(ConvertRotation),
    };
    return entries;
}

// Holds 90 entries under 48 names; 21 of these names have several overloads, and the other 27
// occur once.
const std::vector<Entry>& ScalarRoutines()
{
    using TI = TGLInterpolationType;
    // The three InterpolateCombined routines that take a curve type are listed with their full
    // type although each name occurs once. That pins their parameters, so a changed signature
    // fails to compile instead of passing unnoticed.
    static const std::vector<Entry> entries = {
        VX_ROUTINE(Lerp),
        VX_ROUTINE(AngleLerp),
        VX_ROUTINE(DistanceBetweenAngles),
        VX_ROUTINE(InterpolatePower),
        VX_ROUTINE(InterpolateLn),
        VX_ROUTINE(InterpolateSin),
        VX_ROUTINE(InterpolateTan),
        VX_ROUTINE(InterpolateSinAlt),
        VX_ROUTINE(InterpolateCombinedFastPower),
        VX_OVERLOAD(InterpolateCombinedSafe, float (*)(float, float, float, float, float, float, TI)),
        VX_OVERLOAD(InterpolateCombinedFast, float (*)(float, float, float, float, float, float, TI)),
        VX_OVERLOAD(InterpolateCombined, float (*)(float, float, float, float, TI)),
        VX_ROUTINE(LnXP1),
        VX_ROUTINE(Log10),
        VX_OVERLOAD(Log2, ld(*)(ld)),
        VX_OVERLOAD(Log2, float (*)(float)),
        VX_ROUTINE(LogN),
        VX_ROUTINE(IntPower),
        VX_OVERLOAD(Power, float (*)(float, i32)),
        VX_OVERLOAD(Power, float (*)(float, float)),
        VX_OVERLOAD(DegToRad, ld(*)(ld)),
        VX_OVERLOAD(DegToRad, float (*)(float)),
        VX_OVERLOAD(RadToDeg, ld(*)(ld)),
        VX_OVERLOAD(RadToDeg, float (*)(float)),
        VX_ROUTINE(NormalizeAngle),
        VX_ROUTINE(NormalizeDegAngle),
        VX_OVERLOAD(SinCos, void (*)(ld, ld&, ld&)),
        VX_OVERLOAD(SinCos, void (*)(double, double&, double&)),
        VX_OVERLOAD(SinCos, void (*)(float, float&, float&)),
        VX_OVERLOAD(SinCos, void (*)(double, double, ld&, ld&)),
        VX_OVERLOAD(SinCos, void (*)(double, double, double&, double&)),
        VX_OVERLOAD(SinCos, void (*)(double, double, float&, float&)),
        VX_ROUTINE(PrepareSinCosCache),
        VX_OVERLOAD(ArcCos, ld(*)(ld)),
        VX_OVERLOAD(ArcCos, float (*)(float)),
        VX_OVERLOAD(ArcSin, ld(*)(ld)),
        VX_OVERLOAD(ArcSin, float (*)(float)),
        VX_OVERLOAD(ArcTan2, ld(*)(ld, ld)),
        VX_OVERLOAD(ArcTan2, float (*)(float, float)),
        VX_ROUTINE(FastArcTan2),
        VX_OVERLOAD(Tan, ld(*)(ld)),
        VX_OVERLOAD(Tan, float (*)(float)),
        VX_OVERLOAD(CoTan, ld(*)(ld)),
        VX_OVERLOAD(CoTan, float (*)(float)),
        VX_OVERLOAD(Sinh, float (*)(float)),
        VX_OVERLOAD(Sinh, double (*)(double)),
        VX_OVERLOAD(Cosh, float (*)(float)),
        VX_OVERLOAD(Cosh, double (*)(double)),
        VX_ROUTINE(RSqrt),
        VX_ROUTINE(RLength),
        VX_ROUTINE(ISqrt),
        VX_OVERLOAD(ILength, i32(*)(i32, i32)),
        VX_OVERLOAD(ILength, i32(*)(i32, i32, i32)),
        VX_ROUTINE(RandomPointOnSphere),
        VX_ROUTINE(Sign),
        VX_OVERLOAD(IsInRange, bool (*)(float, float, float)),
        VX_OVERLOAD(IsInRange, bool (*)(double, double, double)),
        VX_OVERLOAD(MinFloat, float (*)(PSingleArray, i32)),
        VX_OVERLOAD(MinFloat, double (*)(PDoubleArray, i32)),
        VX_OVERLOAD(MinFloat, ld(*)(PExtendedArray, i32)),
        VX_OVERLOAD(MinFloat, float (*)(std::span<const float>)),
        VX_OVERLOAD(MinFloat, float (*)(float, float)),
        VX_OVERLOAD(MinFloat, double (*)(double, double)),
        VX_OVERLOAD(MinFloat, ld(*)(ld, ld)),
        VX_OVERLOAD(MinFloat, float (*)(float, float, float)),
        VX_OVERLOAD(MinFloat, double (*)(double, double, double)),
        VX_OVERLOAD(MinFloat, ld(*)(ld, ld, ld)),
        VX_OVERLOAD(MaxFloat, float (*)(PSingleArray, i32)),
        VX_OVERLOAD(MaxFloat, double (*)(PDoubleArray, i32)),
        VX_OVERLOAD(MaxFloat, ld(*)(PExtendedArray, i32)),
        VX_OVERLOAD(MaxFloat, float (*)(std::span<const float>)),
        VX_OVERLOAD(MaxFloat, float (*)(float, float)),
        VX_OVERLOAD(MaxFloat, double (*)(double, double)),
        VX_OVERLOAD(MaxFloat, ld(*)(ld, ld)),
        VX_OVERLOAD(MaxFloat, float (*)(float, float, float)),
        VX_OVERLOAD(MaxFloat, double (*)(double, double, double)),
        VX_OVERLOAD(MaxFloat, ld(*)(ld, ld, ld)),
        VX_OVERLOAD(MinInteger, i32(*)(i32, i32)),
        VX_OVERLOAD(MinInteger, std::uint32_t(*)(std::uint32_t, std::uint32_t)),
        VX_OVERLOAD(MaxInteger, i32(*)(i32, i32)),
        VX_OVERLOAD(MaxInteger, std::uint32_t(*)(std::uint32_t, std::uint32_t)),
        VX_OVERLOAD(ScaleFloatArray, void (*)(PSingleArray, i32, float&)),
        VX_OVERLOAD(ScaleFloatArray, void (*)(TSingleArray&, float)),
        VX_OVERLOAD(OffsetFloatArray, void (*)(PSingleArray, i32, float&)),
        VX_OVERLOAD(OffsetFloatArray, void (*)(std::span<float>, float)),
        VX_OVERLOAD(OffsetFloatArray, void (*)(PSingleArray, PSingleArray, i32)),
        VX_ROUTINE(SortArrayAscending),
        VX_OVERLOAD(ClampValue, float (*)(float, float, float)),
        VX_OVERLOAD(ClampValue, float (*)(float, float)),
        VX_ROUTINE(DivMod),
    };
    return entries;
}

// No name repeats in this list, so the plain form is enough. There are 2 conversions between three
// and four components, 18 routines for two components, and 21 each for three and four; the extra
// three in the larger sets are the rotations around X, Y and Z.
const std::vector<Entry>& RecordRoutines()
{
    static const std::vector<Entry> entries = {
        VX_ROUTINE(V3ToV4),          VX_ROUTINE(V4ToV3),

        VX_ROUTINE(V2Make),          VX_ROUTINE(V2Add),           VX_ROUTINE(V2Sub),
        VX_ROUTINE(V2Scale),         VX_ROUTINE(V2Scalef),        VX_ROUTINE(V2Div),
        VX_ROUTINE(V2Divf),          VX_ROUTINE(V2DotProduct),    VX_ROUTINE(V2CrossProduct),
        VX_ROUTINE(V2Length),        VX_ROUTINE(V2Norm),          VX_ROUTINE(V2Normalize),
        VX_ROUTINE(V2Equals),        VX_ROUTINE(V2IsNull),        VX_ROUTINE(V2Distance),
        VX_ROUTINE(V2Distance2),     VX_ROUTINE(V2Abs),           VX_ROUTINE(V2AngleCosine),

        VX_ROUTINE(V3Make),          VX_ROUTINE(V3Add),           VX_ROUTINE(V3Sub),
        VX_ROUTINE(V3Scale),         VX_ROUTINE(V3Scalef),        VX_ROUTINE(V3Div),
        VX_ROUTINE(V3Divf),          VX_ROUTINE(V3DotProduct),    VX_ROUTINE(V3CrossProduct),
        VX_ROUTINE(V3Length),        VX_ROUTINE(V3Norm),          VX_ROUTINE(V3Normalize),
        VX_ROUTINE(V3Equals),        VX_ROUTINE(V3IsNull),        VX_ROUTINE(V3Distance),
        VX_ROUTINE(V3Distance2),     VX_ROUTINE(V3Abs),           VX_ROUTINE(V3RotateAroundX),
        VX_ROUTINE(V3RotateAroundY), VX_ROUTINE(V3RotateAroundZ), VX_ROUTINE(V3AngleCosine),

        VX_ROUTINE(V4Make),          VX_ROUTINE(V4Add),           VX_ROUTINE(V4Sub),
        VX_ROUTINE(V4Scale),         VX_ROUTINE(V4Scalef),        VX_ROUTINE(V4Div),
        VX_ROUTINE(V4Divf),          VX_ROUTINE(V4DotProduct),    VX_ROUTINE(V4CrossProduct),
        VX_ROUTINE(V4Length),        VX_ROUTINE(V4Norm),          VX_ROUTINE(V4Normalize),
        VX_ROUTINE(V4Equals),        VX_ROUTINE(V4IsNull),        VX_ROUTINE(V4Distance),
        VX_ROUTINE(V4Distance2),     VX_ROUTINE(V4Abs),           VX_ROUTINE(V4RotateAroundX),
        VX_ROUTINE(V4RotateAroundY), VX_ROUTINE(V4RotateAroundZ), VX_ROUTINE(V4AngleCosine),
    };
    return entries;
}

#undef VX_OVERLOAD
#undef VX_ROUTINE

// Turns the list into the number of entries per name. A name met for the first time starts at
// zero, so its first entry makes it 1.
std::map<std::string, int> CountByName(const std::vector<Entry>& entries)
{
    std::map<std::string, int> counts;
    for (const Entry& e : entries)
        ++counts[e.name];
    return counts;
}

// Checks that no address is null and none occurs twice. The set starts empty on each call, so
// routines are compared within one list and not across lists. A name that is a mere alias of
// another routine in the same list would fail as well.
void ExpectDistinctRoutines(const std::vector<Entry>& entries)
{
    std::set<const void*> seen;
    for (const Entry& e : entries) {
        EXPECT_NE(e.address, nullptr) << e.name;
        // The second part of the insert result is false when the address was already present; the
        // name in the message is that of the later entry.
        EXPECT_TRUE(seen.insert(e.address).second) << e.name << " shares its routine with another overload";
    }
}

TEST(ScriptOverloads, RotationRoutinesMatchTheScriptCheckList)
{
    // Names with more than one overload and how many are expected; a name not found here must
    // occur exactly once.
    const std::map<std::string, int> multi = {{"QuaternionSlerp", 2}, {"RotateVector", 2}, {"VectorRotateAroundY", 2}};
    const std::map<std::string, int> counts = CountByName(RotationRoutines());
    // The number of distinct names catches a routine added to or dropped from the list, which the
    // loop cannot do because it walks just the names it finds. Adding a routine means raising this
    // number, and adding an overload means changing the map above.
    EXPECT_EQ(counts.size(), 23u);
    for (const auto& [name, count] : counts)
        EXPECT_EQ(count, multi.count(name) ? multi.at(name) : 1) << name;
    ExpectDistinctRoutines(RotationRoutines());
}

TEST(ScriptOverloads, ScalarRoutinesMatchTheScriptCheckList)
{
    // The 6 forms of SinCos are three result types, each with and without a radius. The 10 forms
    // of MinFloat are three typed pointers with a count, one span, and two or three arguments in
    // each of three types; MaxFloat mirrors them. OffsetFloatArray has a third form that adds one
    // array to another.
    const std::map<std::string, int> multi = {{"Log2", 2},
                                              {"Power", 2},
                                              {"DegToRad", 2},
                                              {"RadToDeg", 2},
                                              {"SinCos", 6},
                                              {"ArcCos", 2},
                                              {"ArcSin", 2},
                                              {"ArcTan2", 2},
                                              {"Tan", 2},
                                              {"CoTan", 2},
                                              {"Sinh", 2},
                                              {"Cosh", 2},
                                              {"ILength", 2},
                                              {"IsInRange", 2},
                                              {"MinFloat", 10},
                                              {"MaxFloat", 10},
                                              {"MinInteger", 2},
                                              {"MaxInteger", 2},
                                              {"ScaleFloatArray", 2},
                                              {"OffsetFloatArray", 3},
                                              {"ClampValue", 2}};
    const std::map<std::string, int> counts = CountByName(ScalarRoutines());
    // With the counts checked below this fixes the size of the list: 27 names once plus 63 entries
    // for the overloaded ones.
    EXPECT_EQ(counts.size(), 48u);
    for (const auto& [name, count] : counts)
        EXPECT_EQ(count, multi.count(name) ? multi.at(name) : 1) << name;
    // Overloads with the same name must have different addresses, so listing the same signature
    // twice to reach the expected count would fail here.
    ExpectDistinctRoutines(ScalarRoutines());
}

TEST(ScriptOverloads, VectorRecordRoutines)
{
    // The number of entries and the number of distinct names are both 62, which together prove
    // that no name is listed twice, so no map of overload counts is needed.
    EXPECT_EQ(RecordRoutines().size(), 62u);
    EXPECT_EQ(CountByName(RecordRoutines()).size(), 62u);
    ExpectDistinctRoutines(RecordRoutines());
}

} // namespace
} // namespace vx
