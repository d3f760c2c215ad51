/*
 * Loads SDL at run time: the library's callback resolves the listed joystick routines into one
 * static table, handed out only if opening succeeds and otherwise replaced by nullptr.
 */
#include "engine/effects/SDLLibrary.h"

namespace vx {

namespace {

TSDLRoutines& Table()
{
    static TSDLRoutines table;
    return table;
}

} // namespace

TDynamicLibrary& SDLLibrary()
{
    static TDynamicLibrary library("The joystick", {VX_SDL_SONAME}, [](TDynamicLibrary& library) {
        TSDLRoutines& table = Table();
        bool ok = true;
        VX_SDL_ROUTINES(VX_DYNAMIC_ROUTINE_RESOLVE)
        return ok;
    });
    return library;
}

const TSDLRoutines* SDLRoutines()
{
    return SDLLibrary().Open() ? &Table() : nullptr;
}

} // namespace vx
