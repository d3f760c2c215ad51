// What the tests of each engine's time events share: finding a category's rows in the registry and checking them
// in order, and a world with its time-events engine to add events to.
#pragma once

#include "kernel/SProjectAndWorld.h"
#include "kernel/STimeEventsCollection.h"
#include "kernel/STimeEventsEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vx::test {

// The position of the category's first row; the list's size when it has none.
inline size_t FirstRowOfCategory(const TTimeEventsClassesList& list, const std::string& category)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Category == category)
            return i;
    return list.size();
}

// A row of the registry as a test expects it: the class name (empty for a separator), the display name and the
// group.
struct TExpectedRow {
    std::string ClassName;
    std::string DisplayName;
    std::string Group;
};

// The rows from first on are the category's, in one piece, with these classes, display names and groups in order.
inline void ExpectGroupedCategoryRows(const TTimeEventsClassesList& list, size_t first, const std::string& category,
                                      const std::vector<TExpectedRow>& expected)
{
    ASSERT_LE(first + expected.size(), list.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const TProjectTimeEventRec& rec = list[first + i];
        EXPECT_EQ(rec.Category, category) << i;
        EXPECT_EQ(rec.Group, expected[i].Group) << i;
        EXPECT_EQ(rec.DisplayName, expected[i].DisplayName) << i;
        EXPECT_EQ(rec.aClass != nullptr ? rec.aClass->ClassName() : "", expected[i].ClassName) << i;
        if (rec.aClass != nullptr) {
            EXPECT_EQ(FindTimeEventClass(expected[i].ClassName), rec.aClass);
        }
    }
    if (first + expected.size() < list.size()) {
        EXPECT_NE(list[first + expected.size()].Category, category) << "the category is in one piece";
    }
}

// As above, for a category without groups (an empty class name is a separator).
inline void ExpectCategoryRows(const TTimeEventsClassesList& list, size_t first, const std::string& category,
                               const std::vector<std::pair<std::string, std::string>>& expected)
{
    std::vector<TExpectedRow> rows;
    for (const auto& [className, displayName] : expected)
        rows.push_back({className, displayName, ""});
    ExpectGroupedCategoryRows(list, first, category, rows);
}

// A world with its time-events engine, and events added to it to run against the world.
class TimeEventActionsTest : public testing::Test {
protected:
    TimeEventActionsTest() { events.SetWorld(&world); }

    template <typename T> T* Add()
    {
        auto* event = new T(events.TimeEvents());
        event->Engine = &events;
        return event;
    }

    TWorld world{nullptr};
    TTimeEventsEngine events{nullptr, false, nullptr};
};

} // namespace vx::test
