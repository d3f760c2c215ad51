// GIF's library (see rtl/DynamicLibrary.h): giflib's routines the GIF picture reads with and the picture-format
// table's GIF writer writes with, opened with the first GIF picture read or written.
#pragma once

#include "rtl/DynamicLibrary.h"

#include <gif_lib.h>

// The routines called, each once in the list.
// clang-format off
#define VX_GIF_ROUTINES(X) \
    X(DGifCloseFile) \
    X(DGifGetExtension) \
    X(DGifGetExtensionNext) \
    X(DGifGetImageDesc) \
    X(DGifGetLine) \
    X(DGifGetRecordType) \
    X(DGifOpen) \
    X(EGifCloseFile) \
    X(EGifGCBToExtension) \
    X(EGifOpen) \
    X(EGifPutExtension) \
    X(EGifPutImageDesc) \
    X(EGifPutLine) \
    X(EGifPutScreenDesc) \
    X(EGifSetGifVersion) \
    X(GifErrorString) \
    X(GifFreeMapObject) \
    X(GifMakeMapObject)
// clang-format on

namespace vx {

struct TGifRoutines {
    VX_GIF_ROUTINES(VX_DYNAMIC_ROUTINE_MEMBER)
};

// The library, opened on the first call of GifRoutines (tests point it at other sonames).
TDynamicLibrary& GifLibrary();
// Its routines, the library opened on the first call; raises EInvalidGraphic "GIF images need the GIF library:
// <reason>" when it cannot be.
const TGifRoutines& GifRoutines();

} // namespace vx
