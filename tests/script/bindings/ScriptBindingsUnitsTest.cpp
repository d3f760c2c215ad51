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

std::vector<std::string> NamesOf(const std::vector<TUnitSections>& units)
{
    std::vector<std::string> names;
    for (const TUnitSections& u : units)
        names.emplace_back(u.UnitName);
    return names;
}

std::vector<std::string> TableNames()
{
    return NamesOf(ScriptBindingsUnitTable());
}

// Every unit in start-up order: the library units', whose types the engine's declarations name, then the engine's.
std::vector<std::string> StartOrder()
{
    std::vector<std::string> names = NamesOf(LibraryBindingsUnitTable());
    const std::vector<std::string> engine = TableNames();
    names.insert(names.end(), engine.begin(), engine.end());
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
    // Every place is filled but those of the units still waiting for their engine unit: place 90, the teapot's,
    // whose scene object the engine does not have yet.
    const std::vector<std::string> waiting = {"GLTeapot_imp"};
    EXPECT_EQ(order[89], "GLTeapot_imp");
    std::vector<std::string> expected;
    for (const std::string& name : order)
        if (std::find(waiting.begin(), waiting.end(), name) == waiting.end())
            expected.push_back(name);
    ASSERT_EQ(expected.size(), 152u);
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
    started.resize(std::min(started.size(), StartOrder().size()));
    return started;
}

TEST(ScriptBindingsUnits, StartUpRegistersTheUnitsInTableOrderAndOnce)
{
    // The test program references no binding unit; its start-up ran them all.
    EXPECT_EQ(StartedFirst(), StartOrder());
    EXPECT_EQ(StartOrder().front(), "Classes_imp");
    for (const std::string& unit : StartOrder())
        EXPECT_FALSE(DumpBindingUnit(unit).empty()) << unit;

    const int32_t before = GlobalDefinitionList->Count();
    const std::vector<TBindingRecord> records = BindingUnitRecords("SBaseZIP_imp");
    InitializeScriptBindingsUnits();
    EXPECT_EQ(GlobalDefinitionList->Count(), before);
    EXPECT_EQ(BindingUnitRecords("SBaseZIP_imp").size(), records.size());
    FinalizeScriptBindingsUnits();
    EXPECT_EQ(StartedFirst(), StartOrder());

    // A unit's own section is counted too.
    ScriptBindingsUnitTable().front().Initialization();
    EXPECT_EQ(GlobalDefinitionList->Count(), before);
    ScriptBindingsUnitTable().front().Finalization();
    EXPECT_EQ(StartedFirst(), StartOrder());
}

} // namespace
} // namespace vx
