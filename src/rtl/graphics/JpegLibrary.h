// JPEG's library (see rtl/DynamicLibrary.h): libjpeg's routines the JPEG picture reads and writes with, opened with
// the first JPEG picture read or written.
#pragma once

#include "rtl/DynamicLibrary.h"

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

// The routines called, each once in the list.
// clang-format off
#define VX_JPEG_ROUTINES(X) \
    X(jpeg_CreateCompress) \
    X(jpeg_CreateDecompress) \
    X(jpeg_calc_output_dimensions) \
    X(jpeg_destroy_compress) \
    X(jpeg_destroy_decompress) \
    X(jpeg_finish_compress) \
    X(jpeg_finish_decompress) \
    X(jpeg_mem_dest) \
    X(jpeg_mem_src) \
    X(jpeg_read_header) \
    X(jpeg_read_scanlines) \
    X(jpeg_set_defaults) \
    X(jpeg_set_quality) \
    X(jpeg_start_compress) \
    X(jpeg_start_decompress) \
    X(jpeg_std_error) \
    X(jpeg_write_scanlines)
// clang-format on

namespace vx {

struct TJpegRoutines {
    VX_JPEG_ROUTINES(VX_DYNAMIC_ROUTINE_MEMBER)
};

// The library, opened on the first call of JpegRoutines (tests point it at other sonames).
TDynamicLibrary& JpegLibrary();
// Its routines, the library opened on the first call; raises EInvalidGraphic "JPEG images need the JPEG library:
// <reason>" when it cannot be.
const TJpegRoutines& JpegRoutines();

} // namespace vx
