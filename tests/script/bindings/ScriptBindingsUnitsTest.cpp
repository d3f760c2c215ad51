// The ordered start-up of the binding units: the places the program's unit order gives them, once.
#include "script/bindings/ScriptBindingsUnits.h"

#include "BindingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vx {
namespace {

// Whether every name of part occurs in whole, in the same order.
bool IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole)
{
    auto at = whole.begin();
    for (const std::string& name : part) {
        at = std::find(at, whole.end(), name);
        if (at == whole.end())
            return false;
        ++at;
    }
    return true;
}

std::vector<std::string> UnitOrder()
{
    return SplitLines(ReadTextFile("fixtures/BindingUnitOrder.txt"));
}

std::vector<std::string> TableNames()
{
    std::vector<std::string> names;
    for (const TUnitSections& u : ScriptBindingsUnitTable())
        names.emplace_back(u.UnitName);
    return names;
}

TEST(ScriptBindingsUnits, TheTableFollowsTheProgramsUnitOrder)
{
    const std::vector<std::string> order = UnitOrder();
    ASSERT_EQ(order.size(), 153u);
    EXPECT_EQ(order.front(), "SBaseFilesLibrary_imp");
    EXPECT_EQ(order[8], "SBaseTextToSpeechEngine_imp");
    EXPECT_EQ(order.back(), "SProjectAndWorld_imp");
    const std::vector<std::string> table = TableNames();
    EXPECT_TRUE(IsSubsequence(table, order));
    // The places of the units built so far, counted from 1.
    const std::vector<size_t> places = {
        1,   2,   3,   4,   5,   6,   7,   8,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,
        22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,
        42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,
        62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,
        82,  83,  84,  85,  86,  87,  88,  89,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102,
        103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122,
        123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138};
    // The places of the world's own objects, engines, project and world built so far.
    const std::vector<size_t> worldPlaces = {9,   139, 140, 141, 142, 143, 144, 145,
                                             146, 147, 148, 149, 150, 151, 152, 153};
    std::vector<size_t> allPlaces = places;
    allPlaces.insert(allPlaces.end(), worldPlaces.begin(), worldPlaces.end());
    std::sort(allPlaces.begin(), allPlaces.end());
    std::vector<std::string> expected;
    for (size_t place : allPlaces)
        expected.push_back(order[place - 1]);
    EXPECT_EQ(table, expected);
    // The check itself tells a swapped pair.
    std::vector<std::string> swapped = table;
    std::swap(swapped[2], swapped[3]);
    EXPECT_FALSE(IsSubsequence(swapped, order));
}

// The units that ran first: those of the start-up (other tests run fixture units after it).
std::vector<std::string> StartedFirst()
{
    std::vector<std::string> started = StartedBindingUnits();
    started.resize(std::min(started.size(), ScriptBindingsUnitTable().size()));
    return started;
}

TEST(ScriptBindingsUnits, StartUpRegistersTheUnitsInTableOrderAndOnce)
{
    // The test program references no binding unit; its start-up ran them all.
    EXPECT_EQ(StartedFirst(), TableNames());
    for (const std::string& unit : TableNames())
        EXPECT_FALSE(DumpBindingUnit(unit).empty()) << unit;

    const int32_t before = GlobalDefinitionList->Count();
    const std::vector<TBindingRecord> records = BindingUnitRecords("SBaseZIP_imp");
    InitializeScriptBindingsUnits();
    EXPECT_EQ(GlobalDefinitionList->Count(), before);
    EXPECT_EQ(BindingUnitRecords("SBaseZIP_imp").size(), records.size());
    FinalizeScriptBindingsUnits();
    EXPECT_EQ(StartedFirst(), TableNames());

    // A unit's own section is counted too.
    ScriptBindingsUnitTable().front().Initialization();
    EXPECT_EQ(GlobalDefinitionList->Count(), before);
    ScriptBindingsUnitTable().front().Finalization();
    EXPECT_EQ(StartedFirst(), TableNames());
}

} // namespace
} // namespace vx
