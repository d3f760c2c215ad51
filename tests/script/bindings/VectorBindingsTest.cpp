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

} // namespace
} // namespace vx
