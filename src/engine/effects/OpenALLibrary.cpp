/*
 * Loads OpenAL at run time: the library's callback resolves the listed routines into one static
 * table, which callers receive only if opening succeeds, so they must test for nullptr.
 */
#include "engine/effects/OpenALLibrary.h"

namespace vx {

namespace {

TOpenALRoutines& Table()
{
    static TOpenALRoutines table;
    return table;
}

} // namespace

TDynamicLibrary& OpenALLibrary()
{
    static TDynamicLibrary library("Sound output", {VX_OPENAL_SONAME}, [](TDynamicLibrary& library) {
        TOpenALRoutines& table = Table();
        bool ok = true;
        VX_OPENAL_ROUTINES(VX_DYNAMIC_ROUTINE_RESOLVE)
        return ok;
    });
    return library;
}

const TOpenALRoutines* OpenALRoutines()
{
    return OpenALLibrary().Open() ? &Table() : nullptr;
}

} // namespace vx
