#include "rtl/UnitStartup.h"

#include "rtl/SysUtils.h"
#include "rtl/System.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

using testing::ElementsAre;

// What the sections ran, in order ("init A", "fin A"); a section raises when its entry is in Failing.
struct TJournal {
    std::vector<std::string> Entries;
    std::vector<std::string> Failing;
    TLibraryStartup* Reentered = nullptr;
    bool Echo = false;
};
TJournal* journal = nullptr;

void Note(const std::string& entry)
{
    // The entries of a process that ends by Halt are seen on its error stream.
    if (entry.rfind("fin ", 0) == 0 && journal->Echo)
        std::fprintf(stderr, "%s,", entry.c_str());
    journal->Entries.push_back(entry);
    for (const std::string& failing : journal->Failing)
        if (failing == entry)
            throw Exception(entry + " failed");
}

template <char Unit> void Initialization()
{
    Note(std::string("init ") + Unit);
}
template <char Unit> void Finalization()
{
    Note(std::string("fin ") + Unit);
}

// A library below the ones under test, with units X and Y.
TLibraryStartup* below = nullptr;
void InitializeBelow()
{
    below->Initialize();
}
void FinalizeBelow()
{
    below->Finalize();
}

class UnitStartup : public testing::Test {
protected:
    void SetUp() override
    {
        journal = &Journal;
        below = &Below;
    }
    void TearDown() override
    {
        journal = nullptr;
        below = nullptr;
    }

    TJournal Journal;
    TLibraryStartup Below{{}, {{"X", Initialization<'X'>, Finalization<'X'>}, {"Y", Initialization<'Y'>, nullptr}}};
    // Units A, B, C, D in that order; B has no finalisation, C no initialisation.
    TLibraryStartup Library{{{InitializeBelow, FinalizeBelow}},
                            {{"A", Initialization<'A'>, Finalization<'A'>},
                             {"B", Initialization<'B'>, nullptr},
                             {"C", nullptr, Finalization<'C'>},
                             {"D", Initialization<'D'>, Finalization<'D'>}}};
};

TEST_F(UnitStartup, RunsTheLibrariesBelowFirstThenUnitsInOrderAndFinalisesInReverse)
{
    EXPECT_FALSE(Library.Initialized());
    Library.Initialize();
    EXPECT_TRUE(Library.Initialized());
    EXPECT_TRUE(Below.Initialized());
    EXPECT_THAT(Journal.Entries, ElementsAre("init X", "init Y", "init A", "init B", "init D"));
    Journal.Entries.clear();
    Library.Finalize();
    EXPECT_FALSE(Library.Initialized());
    EXPECT_FALSE(Below.Initialized());
    EXPECT_THAT(Journal.Entries, ElementsAre("fin D", "fin C", "fin A", "fin X"));
}

TEST_F(UnitStartup, RunsOnceHoweverOftenCalledAndFinalisesWithTheLastFinalize)
{
    Below.Initialize(); // the library below is also started on its own
    Library.Initialize();
    Library.Initialize();
    EXPECT_THAT(Journal.Entries, ElementsAre("init X", "init Y", "init A", "init B", "init D"));
    Journal.Entries.clear();
    Library.Finalize();
    EXPECT_TRUE(Library.Initialized());
    EXPECT_TRUE(Journal.Entries.empty());
    Library.Finalize();
    EXPECT_THAT(Journal.Entries, ElementsAre("fin D", "fin C", "fin A"));
    EXPECT_TRUE(Below.Initialized()); // still held by its own start
    Library.Finalize();               // unmatched: nothing happens
    Below.Finalize();
    EXPECT_THAT(Journal.Entries, ElementsAre("fin D", "fin C", "fin A", "fin X"));

    // Started again after the end, everything runs again.
    Journal.Entries.clear();
    Library.Initialize();
    EXPECT_THAT(Journal.Entries, ElementsAre("init X", "init Y", "init A", "init B", "init D"));
    Library.Finalize();
}

// A section that asks for its own library again is not run a second time: the start is already under way.
void ReenteringInitialization()
{
    Note("init R");
    journal->Reentered->Initialize();
    Note(journal->Reentered->Initialized() ? "R sees its library started" : "R sees its library stopped");
    journal->Reentered->Finalize();
}

TEST_F(UnitStartup, ASectionStartingItsOwnLibraryIsNotReentered)
{
    TLibraryStartup reentrant{
        {}, {{"A", Initialization<'A'>, Finalization<'A'>}, {"R", ReenteringInitialization, nullptr}}};
    Journal.Reentered = &reentrant;
    reentrant.Initialize();
    EXPECT_THAT(Journal.Entries, ElementsAre("init A", "init R", "R sees its library started"));
    EXPECT_TRUE(reentrant.Initialized());
    reentrant.Finalize();
    EXPECT_FALSE(reentrant.Initialized());
    EXPECT_EQ(Journal.Entries.back(), "fin A");
}

TEST_F(UnitStartup, ARaisingSectionRollsBackAndALaterCallTriesAgain)
{
    struct Case {
        std::vector<std::string> failing;
        std::vector<std::string> entries; // of the failed start
    };
    const Case cases[] = {
        // The units started so far are finalised in reverse, the raising one is not; the library below is released.
        {{"init D"}, {"init X", "init Y", "init A", "init B", "init D", "fin C", "fin A", "fin X"}},
        {{"init A"}, {"init X", "init Y", "init A", "fin X"}},
        // A library below that fails to start keeps this one's units from running.
        {{"init Y"}, {"init X", "init Y", "fin X"}},
        // A finalisation that raises during the roll-back does not stop it, nor replace the first error.
        {{"init D", "fin A"}, {"init X", "init Y", "init A", "init B", "init D", "fin C", "fin A", "fin X"}},
    };
    for (const Case& c : cases) {
        const std::string what = c.failing.front();
        Journal.Entries.clear();
        Journal.Failing = c.failing;
        try {
            Library.Initialize();
            ADD_FAILURE() << what << ": no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), what + " failed");
        }
        EXPECT_EQ(Journal.Entries, c.entries) << what;
        EXPECT_FALSE(Library.Initialized()) << what;
        EXPECT_FALSE(Below.Initialized()) << what;

        // Once the cause is gone, the next call starts everything from the beginning.
        Journal.Entries.clear();
        Journal.Failing.clear();
        Library.Initialize();
        EXPECT_THAT(Journal.Entries, ElementsAre("init X", "init Y", "init A", "init B", "init D")) << what;
        Library.Finalize();
    }
}

TEST_F(UnitStartup, AFailingFinalisationDoesNotStopTheOthers)
{
    Library.Initialize();
    Journal.Entries.clear();
    Journal.Failing = {"fin D", "fin A"};
    testing::internal::CaptureStderr();
    Library.Finalize();
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_THAT(Journal.Entries, ElementsAre("fin D", "fin C", "fin A", "fin X"));
    EXPECT_THAT(reported, testing::HasSubstr("Finalization of D failed: fin D failed"));
    EXPECT_THAT(reported, testing::HasSubstr("Finalization of A failed: fin A failed"));
    EXPECT_FALSE(Library.Initialized());
    EXPECT_FALSE(Below.Initialized());
}

// Counts its runs; slow, so that a second caller that does not wait for the start would return before it ends.
std::atomic<int> slowRuns{0};
std::atomic<bool> slowDone{false};
void SlowInitialization()
{
    ++slowRuns;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    slowDone = true;
}

// Halt in a process of its own: the library started last (over the one below) is finalised first, as often as it
// was started, then the one below, then the process ends with the code.
TEST_F(UnitStartup, HaltFinalisesTheStartedLibrariesTopFirstAndExits)
{
    const auto halt = [this] {
        Journal.Echo = true;
        Library.Initialize();
        Library.Initialize();
        Halt(3);
    };
    EXPECT_EXIT(halt(), testing::ExitedWithCode(3), "^fin D,fin C,fin A,fin X,$");
}

TEST(UnitStartupThreads, ConcurrentCallersStartOnceAndReturnOnlyWhenTheStartIsDone)
{
    slowRuns = 0;
    slowDone = false;
    TLibraryStartup library{{}, {{"Slow", SlowInitialization, nullptr}}};
    std::atomic<int> sawUnfinished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            library.Initialize();
            if (!slowDone)
                ++sawUnfinished;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(slowRuns, 1);
    EXPECT_EQ(sawUnfinished, 0);
    for (int i = 0; i < 7; ++i)
        library.Finalize();
    EXPECT_TRUE(library.Initialized());
    library.Finalize();
    EXPECT_FALSE(library.Initialized());
}

} // namespace
} // namespace vx
