// Speech's library (see rtl/DynamicLibrary.h): the synthesiser routines the speech voices call.
#pragma once

#include "rtl/DynamicLibrary.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

// The routines called, each once in the list.
// clang-format off
#define VX_ESPEAK_ROUTINES(X) \
    X(espeak_ListVoices) \
    X(espeak_SetParameter) \
    X(espeak_SetSynthCallback) \
    X(espeak_SetVoiceByName) \
    X(espeak_Synth) \
    X(espeak_ng_ClearErrorContext) \
    X(espeak_ng_GetSampleRate) \
    X(espeak_ng_Initialize) \
    X(espeak_ng_InitializeOutput) \
    X(espeak_ng_InitializePath)
// clang-format on

namespace vx {

struct TESpeakRoutines {
    VX_ESPEAK_ROUTINES(VX_DYNAMIC_ROUTINE_MEMBER)
};

// The library, opened on the first call of ESpeakRoutines (tests point it at other sonames).
TDynamicLibrary& ESpeakLibrary();
// Its routines, the library opened on the first call; nullptr when it cannot be (the reason in its Error).
const TESpeakRoutines* ESpeakRoutines();

} // namespace vx
