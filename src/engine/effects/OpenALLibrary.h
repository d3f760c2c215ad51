// Sound output's library (see rtl/DynamicLibrary.h): OpenAL's routines the audio output calls.
#pragma once

#include "rtl/DynamicLibrary.h"

#include <AL/al.h>
#include <AL/alc.h>

// The routines called, each once in the list.
// clang-format off
#define VX_OPENAL_ROUTINES(X) \
    X(alBufferData) \
    X(alDeleteBuffers) \
    X(alDeleteSources) \
    X(alDopplerFactor) \
    X(alGenBuffers) \
    X(alGenSources) \
    X(alGetError) \
    X(alGetSourcei) \
    X(alListenerf) \
    X(alListenerfv) \
    X(alSourcePause) \
    X(alSourcePlay) \
    X(alSourceQueueBuffers) \
    X(alSourceStop) \
    X(alSourceUnqueueBuffers) \
    X(alSourcef) \
    X(alSourcefv) \
    X(alSourcei) \
    X(alSpeedOfSound) \
    X(alcCloseDevice) \
    X(alcCreateContext) \
    X(alcDestroyContext) \
    X(alcGetIntegerv) \
    X(alcGetProcAddress) \
    X(alcGetString) \
    X(alcIsExtensionPresent) \
    X(alcMakeContextCurrent) \
    X(alcOpenDevice)
// clang-format on

namespace vx {

struct TOpenALRoutines {
    VX_OPENAL_ROUTINES(VX_DYNAMIC_ROUTINE_MEMBER)
};

// The library, opened on the first call of OpenALRoutines (tests point it at other sonames).
TDynamicLibrary& OpenALLibrary();
// Its routines, the library opened on the first call; nullptr when it cannot be (the reason in its Error).
const TOpenALRoutines* OpenALRoutines();

} // namespace vx
