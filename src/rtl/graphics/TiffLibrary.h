// TIFF's library (see rtl/DynamicLibrary.h): libtiff's routines the TIFF picture reads and writes with, opened with
// the first TIFF picture read or written.
#pragma once

#include "rtl/DynamicLibrary.h"

#include <tiffio.h>

// The routines called, each once in the list.
// clang-format off
#define VX_TIFF_ROUTINES(X) \
    X(TIFFClientOpenExt) \
    X(TIFFClose) \
    X(TIFFDefaultStripSize) \
    X(TIFFGetField) \
    X(TIFFGetFieldDefaulted) \
    X(TIFFOpenOptionsAlloc) \
    X(TIFFOpenOptionsFree) \
    X(TIFFOpenOptionsSetErrorHandlerExtR) \
    X(TIFFOpenOptionsSetMaxSingleMemAlloc) \
    X(TIFFOpenOptionsSetWarningHandlerExtR) \
    X(TIFFRGBAImageOK) \
    X(TIFFReadRGBAImageOriented) \
    X(TIFFSetField) \
    X(TIFFWriteScanline)
// clang-format on

namespace vx {

struct TTiffRoutines {
    VX_TIFF_ROUTINES(VX_DYNAMIC_ROUTINE_MEMBER)
};

// The library, opened on the first call of TiffRoutines (tests point it at other sonames).
TDynamicLibrary& TiffLibrary();
// Its routines, the library opened on the first call; raises EInvalidGraphic "TIFF images need the TIFF library:
// <reason>" when it cannot be.
const TTiffRoutines& TiffRoutines();

} // namespace vx
