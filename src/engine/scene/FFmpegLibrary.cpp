/*
 * Opens the FFmpeg libraries on demand and hands out one shared table of their routines, which the
 * resolver fills.
 */
#include "engine/scene/FFmpegLibrary.h"

namespace vx {

namespace {

TFFmpegRoutines& Table()
{
    static TFFmpegRoutines table;
    return table;
}

} // namespace

TDynamicLibrary& FFmpegLibrary()
{
    static TDynamicLibrary library(
        "Video recording",
        {VX_AVFORMAT_SONAME, VX_AVCODEC_SONAME, VX_AVUTIL_SONAME, VX_SWSCALE_SONAME, VX_SWRESAMPLE_SONAME},
        [](TDynamicLibrary& library) {
            TFFmpegRoutines& table = Table();
            bool ok = true;
            VX_FFMPEG_ROUTINES(VX_DYNAMIC_ROUTINE_RESOLVE)
            return ok;
        });
    return library;
}

const TFFmpegRoutines* FFmpegRoutines()
{
    // The table is handed out only after Open succeeds, so one null check covers every routine.
    return FFmpegLibrary().Open() ? &Table() : nullptr;
}

} // namespace vx
