/*
 * Binds the FluidSynth routines at run time: the first request opens the library, whose callback
 * resolves each routine into one process-wide table, and callers get that table or nullptr.
 */
#include "kernel/FluidSynthLibrary.h"

namespace vx {

namespace {

TFluidSynthRoutines& Table()
{
    static TFluidSynthRoutines table;
    return table;
}

} // namespace

TDynamicLibrary& FluidSynthLibrary()
{
    static TDynamicLibrary library("MIDI", {VX_FLUIDSYNTH_SONAME}, [](TDynamicLibrary& library) {
        TFluidSynthRoutines& table = Table();
        bool ok = true;
        VX_FLUIDSYNTH_ROUTINES(VX_DYNAMIC_ROUTINE_RESOLVE)
        return ok;
    });
    return library;
}

const TFluidSynthRoutines* FluidSynthRoutines()
{
    return FluidSynthLibrary().Open() ? &Table() : nullptr;
}

} // namespace vx
