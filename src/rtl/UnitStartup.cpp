/*
 * Starts and stops libraries by reference count. The first Initialize runs the start routines
 * below and then the units' sections, and the matching last Finalize undoes both in reverse.
 * Completed starts go into one process-wide list, which FinalizeStartedLibraries empties from the
 * back. FLock guards one library's count and stays held while its sections run; the list has its
 * own lock, held just for short reads and edits.
 */
#include "rtl/UnitStartup.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace vx {

namespace {

struct TStartedLibraries {
    std::mutex Lock;
    std::vector<TLibraryStartup*> Libraries;
};

// Never destroyed: the libraries' own start-up objects leave it while the process ends.
TStartedLibraries& StartedLibraries()
{
    static TStartedLibraries* started = new TStartedLibraries;
    return *started;
}

} // namespace

void TLibraryStartup::NoteStarted(TLibraryStartup* library, bool started)
{
    TStartedLibraries& all = StartedLibraries();
    std::lock_guard<std::mutex> lock(all.Lock);
    // Removing before appending keeps a library in the list at most once, and one started again
    // moves to the end.
    auto found = std::find(all.Libraries.begin(), all.Libraries.end(), library);
    if (found != all.Libraries.end())
        all.Libraries.erase(found);
    if (started)
        all.Libraries.push_back(library);
}

void FinalizeStartedLibraries()
{
    TStartedLibraries& all = StartedLibraries();
    for (;;) {
        TLibraryStartup* library = nullptr;
        {
            // The lock must be released before Finalize, which calls NoteStarted and takes this
            // same non-recursive mutex.
            std::lock_guard<std::mutex> lock(all.Lock);
            if (all.Libraries.empty())
                return;
            library = all.Libraries.back();
        }
        while (library->Initialized())
            library->Finalize();
        // A library whose count was already zero skips the loop above, so this removal is what
        // lets the outer loop move on.
        TLibraryStartup::NoteStarted(library, false);
    }
}

TLibraryStartup::TLibraryStartup(std::vector<TLibraryBelow> below, std::vector<TUnitSections> units)
    : FBelow(std::move(below)), FUnits(std::move(units))
{}

TLibraryStartup::~TLibraryStartup()
{
    NoteStarted(this, false);
}

void TLibraryStartup::Initialize()
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (FCount > 0) {
        ++FCount;
        return;
    }
    // Counted before the sections run, so a section that asks for its own library again is not re-entered.
    FCount = 1;
    size_t startedBelow = 0;
    size_t startedUnits = 0;
    try {
        for (; startedBelow < FBelow.size(); ++startedBelow)
            FBelow[startedBelow].Initialize();
        for (; startedUnits < FUnits.size(); ++startedUnits) {
            if (FUnits[startedUnits].Initialization != nullptr)
                FUnits[startedUnits].Initialization();
        }
    } catch (...) {
        // The unit that threw was not counted, so its own finalisation is skipped: if the third
        // unit throws, startedUnits is 2 and units 1 and 0 are finalised.
        while (startedUnits > 0) {
            --startedUnits;
            if (FUnits[startedUnits].Finalization != nullptr) {
                try {
                    FUnits[startedUnits].Finalization();
                } catch (...) {
                }
            }
        }
        while (startedBelow > 0)
            FBelow[--startedBelow].Finalize();
        FCount = 0;
        throw;
    }
    NoteStarted(this, true);
}

void TLibraryStartup::Finalize()
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    // Testing for zero first keeps an unmatched call from driving the count negative.
    if (FCount == 0 || --FCount > 0)
        return;
    // A finalisation that fails must not keep the others from running: report it and go on.
    for (size_t i = FUnits.size(); i-- > 0;) {
        if (FUnits[i].Finalization == nullptr)
            continue;
        try {
            FUnits[i].Finalization();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Finalization of %s failed: %s\n", FUnits[i].UnitName, e.what());
        } catch (...) {
            std::fprintf(stderr, "Finalization of %s failed\n", FUnits[i].UnitName);
        }
    }
    for (size_t i = FBelow.size(); i-- > 0;)
        FBelow[i].Finalize();
    NoteStarted(this, false);
}

bool TLibraryStartup::Initialized() const
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return FCount > 0;
}

} // namespace vx
