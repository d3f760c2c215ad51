/*
 * Loads the TIFF library on demand and hands out its routines: opening it runs the resolver, which
 * fills the one static table.
 */
#include "rtl/graphics/TiffLibrary.h"

#include "rtl/graphics/Graphics.h"

namespace vx {

namespace {

TTiffRoutines& Table()
{
    static TTiffRoutines table;
    return table;
}

} // namespace

TDynamicLibrary& TiffLibrary()
{
    static TDynamicLibrary library("TIFF picture coding", {VX_TIFF_SONAME}, [](TDynamicLibrary& library) {
        TTiffRoutines& table = Table();
        bool ok = true;
        VX_TIFF_ROUTINES(VX_DYNAMIC_ROUTINE_RESOLVE)
        return ok;
    });
    return library;
}

const TTiffRoutines& TiffRoutines()
{
    // Opening comes before the table is returned, so callers get resolved routines or an
    // exception.
    if (!TiffLibrary().Open())
        throw EInvalidGraphic("TIFF images need the TIFF library: " + TiffLibrary().Error());
    return Table();
}

} // namespace vx
