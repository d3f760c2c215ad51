/*
 * Fills one process-wide table of speech routines from a library opened on demand and lends out
 * its address.
 */
#include "kernel/ESpeakLibrary.h"

namespace vx {

namespace {

TESpeakRoutines& Table()
{
    static TESpeakRoutines table;
    return table;
}

} // namespace

TDynamicLibrary& ESpeakLibrary()
{
    static TDynamicLibrary library("Speech", {VX_ESPEAK_SONAME}, [](TDynamicLibrary& library) {
        TESpeakRoutines& table = Table();
        bool ok = true;
        VX_ESPEAK_ROUTINES(VX_DYNAMIC_ROUTINE_RESOLVE)
        return ok;
    });
    return library;
}

// A table whose resolving failed is not handed out, because the result depends on Open.
const TESpeakRoutines* ESpeakRoutines()
{
    return ESpeakLibrary().Open() ? &Table() : nullptr;
}

} // namespace vx
