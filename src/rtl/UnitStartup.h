// Start-up of one library: the initialisation sections of its units run in unit order after the libraries below
// it have started, and their finalisation sections in reverse. Each library keeps one TLibraryStartup in a
// function and publishes Initialize…Units / Finalize…Units routines over it; every program's main calls the top
// routine it links. Nothing starts from a namespace-scope initialiser.
#pragma once

#include <mutex>
#include <vector>

namespace vx {

// One unit's initialisation and finalisation sections; either may be absent.
struct TUnitSections {
    const char* UnitName;
    void (*Initialization)();
    void (*Finalization)();
};

class TLibraryStartup {
public:
    using TStartRoutine = void (*)();

    // Below: the start and stop routines of the libraries this one stands on, in the order they start.
    struct TLibraryBelow {
        TStartRoutine Initialize;
        TStartRoutine Finalize;
    };

    TLibraryStartup(std::vector<TLibraryBelow> below, std::vector<TUnitSections> units);
    // Leaves the list of started libraries (nothing is finalised).
    ~TLibraryStartup();

    // Thread-safe. The first call starts the libraries below and runs every unit's initialisation; later calls
    // only count. A unit that raises stops the start: the units started so far are finalised, the libraries
    // below are released, and the error propagates, so a later call tries again.
    void Initialize();
    // Undoes one Initialize; the last one runs the finalisations in reverse order and then releases the
    // libraries below. Without a matching Initialize it does nothing.
    void Finalize();

    bool Initialized() const;

private:
    // Started libraries, in the order their start completed, for FinalizeStartedLibraries.
    static void NoteStarted(TLibraryStartup* library, bool started);
    friend void FinalizeStartedLibraries();

    std::vector<TLibraryBelow> FBelow;
    std::vector<TUnitSections> FUnits;
    mutable std::recursive_mutex FLock;
    int FCount = 0;
};

// Stops every library still started, the last one started (the program's top library) first, each as often as it
// was started; Halt runs it.
void FinalizeStartedLibraries();

} // namespace vx
