// The vector binding units: what they register, against the goldens written from their tables, and scripts that
// reach the vector routines through them.
#include "script/core/KrellRegistration.h"

#include "BindingTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace vx {
namespace {

void ExpectDumpMatches(const std::string& goldenPath, const std::vector<std::string>& units)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile(goldenPath));
    const std::vector<std::string> dump = DumpOfUnits(units);
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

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
    std::map<TBindingKind, int> counts = CountsOf("VectorTypes_imp");
    EXPECT_EQ(counts[TBindingKind::ArrayType], 45);
    EXPECT_EQ(counts[TBindingKind::Record], 2);
    EXPECT_EQ(counts[TBindingKind::Field], 21);
    EXPECT_EQ(counts.size(), 3u);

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
    TPascalRun run =
        RunPascalProgram("var v: TVector3d;\nbegin\n  v[0] := 2; v[2] := 0.25;\n  print v[0] + v[2];\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "2.25");
    run = RunPascalProgram(
        "var v: TVector2w; s: TVector4s;\nbegin\n  v[1] := 65535; s[3] := -2;\n  print v[1] + s[3];\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "65533");

    // The bounds are the arrays' own.
    run = RunPascalProgram("var v: TVector4d;\nbegin\n  v[3] := 1;\n  v[4] := 1;\nend.");
    EXPECT_NE(run.Error, "");
    EXPECT_NE(run.Error.find("@4"), std::string::npos) << run.Error;
}

TEST(MathForVectorsBindings, RegistrationsMatchTheGolden)
{
    ExpectDumpMatches("golden/MathForVectorsBindings.txt", {"MathForVectors_imp"});
}

TEST(MathForVectorsBindings, ThreeRecordsOfHostLayoutAndSixtyTwoRoutines)
{
    std::map<TBindingKind, int> counts = CountsOf("MathForVectors_imp");
    EXPECT_EQ(counts[TBindingKind::Record], 3);
    EXPECT_EQ(counts[TBindingKind::Field], 9);
    EXPECT_EQ(counts[TBindingKind::Routine], 62);
    EXPECT_EQ(counts.size(), 3u);
    const TKrellClassDefinition* v4 = GlobalDefinitionList->FindClassDef("TV4f");
    ASSERT_NE(v4, nullptr);
    EXPECT_EQ(v4->RecordSize, 16);
}

TEST(MathForVectorsBindings, ScriptsReachTheRoutinesOfTheirRecords)
{
    struct Case {
        const char* Statements;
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
    EXPECT_NE(run.Error, "");
}

} // namespace
} // namespace vx
