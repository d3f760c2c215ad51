/*
 * Binds the JPEG routines at run time: opening the library fills one static table, which
 * JpegRoutines hands out.
 */
#include "rtl/graphics/JpegLibrary.h"

#include "rtl/graphics/Graphics.h"

namespace vx {

namespace {

TJpegRoutines& Table()
{
    static TJpegRoutines table;
    return table;
}

} // namespace

TDynamicLibrary& JpegLibrary()
{
    static TDynamicLibrary library("JPEG picture coding", {VX_JPEG_SONAME}, [](TDynamicLibrary& library) {
        TJpegRoutines& table = Table();
        bool ok = true;
        VX_JPEG_ROUTINES(VX_DYNAMIC_ROUTINE_RESOLVE)
        return ok;
    });
    return library;
}

const TJpegRoutines& JpegRoutines()
{
    // Open comes before the table is returned, so callers never receive it after a failed load.
    if (!JpegLibrary().Open())
        throw EInvalidGraphic("JPEG images need the JPEG library: " + JpegLibrary().Error());
    return Table();
}

} // namespace vx
