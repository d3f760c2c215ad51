// The classes a stored world may contain: every name of the scene module's lists is registered after the start-up
// alone, except those listed in NotYetBuiltClasses.txt, whose classes no library builds yet.
#include "kernel/SceneModule.h"
#include "rtl/SystemObject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace vx {
namespace {

// The path is relative to the folder the test runs in. A file that can't be opened yields an empty
// set, which the caller has to check for.
std::set<std::string> NotYetBuilt()
{
    std::set<std::string> names;
    std::ifstream list("NotYetBuiltClasses.txt");
    for (std::string line; std::getline(list, line);) {
        // Cuts trailing blanks and the CR of a CRLF file: "TTable \r" gives end 5 and the name
        // "TTable". On an empty or blank line end is npos, tested first so that line[0] is read
        // only where there is text. Leading blanks stay in the name.
        const size_t end = line.find_last_not_of(" \t\r");
        if (end != std::string::npos && line[0] != '#')
            names.insert(line.substr(0, end + 1));
    }
    return names;
}

TEST(SceneModuleClasses, TheListsHoldTheirNamesInOrder)
{
    const std::vector<std::string>& scene = SceneModuleSceneClassNames();
    const std::vector<std::string>& data = SceneModuleDataClassNames();
    // Asserted before the lookups below, since front, back and [1] need filled lists.
    ASSERT_EQ(scene.size(), 157u);
    ASSERT_EQ(data.size(), 47u);
    EXPECT_EQ(scene.front(), "TVclsLibraryStore");
    EXPECT_EQ(scene[1], "TGLCamera");
    EXPECT_EQ(scene.back(), "TAsyncTimer");
    EXPECT_EQ(data.front(), "TTable");
    EXPECT_EQ(data.back(), "TZSequence");
    EXPECT_EQ(std::count(scene.begin(), scene.end(), "TGLEParticleMasksManager"), 2);
    // With the count of 2 above, 157 entries and 156 distinct names leave no room for a second
    // duplicate.
    EXPECT_EQ(std::set<std::string>(scene.begin(), scene.end()).size(), 156u) << "one name stands twice";
}

TEST(SceneModuleClasses, EveryNameIsRegisteredUnlessItsClassIsNotBuiltYet)
{
    const std::set<std::string> notBuilt = NotYetBuilt();
    ASSERT_FALSE(notBuilt.empty()) << "NotYetBuiltClasses.txt not found or empty";
    std::vector<std::string> missing;
    std::vector<std::string> builtButListed;
    std::set<std::string> all;
    for (const auto* list : {&SceneModuleSceneClassNames(), &SceneModuleDataClassNames()}) {
        for (const std::string& name : *list) {
            all.insert(name);
            const TClass found = GetClass(name);
            // A class found under a different spelling of its name doesn't count as registered.
            const bool registered = found != nullptr && found->Name() == name;
            if (!registered && notBuilt.count(name) == 0)
                missing.push_back(name);
            // The reverse check keeps the exception list from going stale once a class is
            // registered.
            if (registered && notBuilt.count(name) != 0)
                builtButListed.push_back(name);
        }
    }
    EXPECT_THAT(missing, testing::IsEmpty());
    EXPECT_THAT(builtButListed, testing::IsEmpty()) << "take these off NotYetBuiltClasses.txt";
    std::vector<std::string> strangers;
    // Runs after the loop because it needs the names of both lists in all; it catches a misspelt
    // exception.
    for (const std::string& name : notBuilt)
        if (all.count(name) == 0)
            strangers.push_back(name);
    EXPECT_THAT(strangers, testing::IsEmpty()) << "names the lists do not hold";
}

} // namespace
} // namespace vx
