// Sound decoding's library (see rtl/DynamicLibrary.h): libsndfile's routines the sound files and the wave mixer call.
#pragma once

#include "rtl/DynamicLibrary.h"

#include <sndfile.h>

// The routines called, each once in the list.
// clang-format off
#define VX_SNDFILE_ROUTINES(X) \
    X(sf_close) \
    X(sf_error) \
    X(sf_error_number) \
    X(sf_open_virtual) \
    X(sf_readf_short) \
    X(sf_strerror)
// clang-format on

namespace vx {

struct TSndFileRoutines {
    VX_SNDFILE_ROUTINES(VX_DYNAMIC_ROUTINE_MEMBER)
};

// The library, opened on the first call of SndFileRoutines (tests point it at other sonames).
TDynamicLibrary& SndFileLibrary();
// Its routines, the library opened on the first call; nullptr when it cannot be (the reason in its Error).
const TSndFileRoutines* SndFileRoutines();

} // namespace vx
