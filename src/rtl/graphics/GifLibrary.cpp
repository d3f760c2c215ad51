/*
 * Loads giflib at run time and hands out its routines: GifRoutines opens the library, whose
 * callback resolves the names into one shared table, which is then returned.
 */
#include "rtl/graphics/GifLibrary.h"

#include "rtl/graphics/Graphics.h"

namespace vx {

namespace {

TGifRoutines& Table()
{
    // Function-local, so built on first use.
    static TGifRoutines table;
    return table;
}

} // namespace

TDynamicLibrary& GifLibrary()
{
    static TDynamicLibrary library("GIF picture coding", {VX_GIF_SONAME}, [](TDynamicLibrary& library) {
        TGifRoutines& table = Table();
        bool ok = true;
        VX_GIF_ROUTINES(VX_DYNAMIC_ROUTINE_RESOLVE)
        return ok;
    });
    return library;
}

const TGifRoutines& GifRoutines()
{
    if (!GifLibrary().Open())
        throw EInvalidGraphic("GIF images need the GIF library: " + GifLibrary().Error());
    return Table();
}

} // namespace vx
