/*
 * Loads libsndfile at run time: the library's callback resolves the listed routines into one
 * static table, and callers get its address only if opening succeeds, otherwise nullptr.
 */
#include "engine/effects/SndFileLibrary.h"

namespace vx {

namespace {

TSndFileRoutines& Table()
{
    static TSndFileRoutines table;
    return table;
}

} // namespace

TDynamicLibrary& SndFileLibrary()
{
    static TDynamicLibrary library("Sound decoding", {VX_SNDFILE_SONAME}, [](TDynamicLibrary& library) {
        TSndFileRoutines& table = Table();
        bool ok = true;
        VX_SNDFILE_ROUTINES(VX_DYNAMIC_ROUTINE_RESOLVE)
        return ok;
    });
    return library;
}

const TSndFileRoutines* SndFileRoutines()
{
    return SndFileLibrary().Open() ? &Table() : nullptr;
}

} // namespace vx
