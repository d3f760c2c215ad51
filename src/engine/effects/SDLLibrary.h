// The joystick's library (see rtl/DynamicLibrary.h): SDL's joystick routines the device layer calls.
#pragma once

#include "rtl/DynamicLibrary.h"

#include <SDL.h>

// The routines called, each once in the list.
// clang-format off
#define VX_SDL_ROUTINES(X) \
    X(SDL_InitSubSystem) \
    X(SDL_JoystickClose) \
    X(SDL_JoystickEventState) \
    X(SDL_JoystickGetAxis) \
    X(SDL_JoystickGetButton) \
    X(SDL_JoystickNumAxes) \
    X(SDL_JoystickNumButtons) \
    X(SDL_JoystickOpen) \
    X(SDL_JoystickUpdate) \
    X(SDL_NumJoysticks) \
    X(SDL_QuitSubSystem) \
    X(SDL_SetHint)
// clang-format on

namespace vx {

struct TSDLRoutines {
    VX_SDL_ROUTINES(VX_DYNAMIC_ROUTINE_MEMBER)
};

// The library, opened on the first call of SDLRoutines (tests point it at other sonames).
TDynamicLibrary& SDLLibrary();
// Its routines, the library opened on the first call; nullptr when it cannot be (the reason in its Error).
const TSDLRoutines* SDLRoutines();

} // namespace vx
