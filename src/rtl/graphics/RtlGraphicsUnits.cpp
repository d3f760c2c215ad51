/*
 * Keeps the graphics units' start and finish routines in one TLibraryStartup, which both public
 * functions reach through RtlGraphicsStartup, so Finalize works on the same object Initialize
 * used. The run-time layer's pair is handed over separately, as the layer beneath these units.
 */
#include "rtl/graphics/RtlGraphicsUnits.h"

#include "rtl/RtlUnits.h"
#include "rtl/UnitStartup.h"
#include "rtl/graphics/RtlGraphicsUnitSections.h"

namespace vx {

namespace {

// The units in the order they depend on each other.
TLibraryStartup& RtlGraphicsStartup()
{
    // Built on the first call from either function. TGA stands behind gfx_GraphicEx, so its own
    // "tga" entry is registered after the ones that unit makes for the same extension.
    static TLibraryStartup startup({{InitializeRtlUnits, FinalizeRtlUnits}},
                                   {
                                       {"Graphics", GraphicsInitialization, GraphicsFinalization},
                                       {"PngImage", PngImageInitialization, PngImageFinalization},
                                       {"Jpeg", JpegInitialization, JpegFinalization},
                                       {"TiffImage", TiffImageInitialization, TiffImageFinalization},
                                       {"GifImage", GifImageInitialization, GifImageFinalization},
                                       {"gfx_GraphicEx", GraphicExInitialization, GraphicExFinalization},
                                       {"TGA", TGAInitialization, TGAFinalization},
                                       {"Clipbrd", ClipbrdInitialization, ClipbrdFinalization},
                                   });
    return startup;
}

} // namespace

void InitializeRtlGraphicsUnits()
{
    RtlGraphicsStartup().Initialize();
}

void FinalizeRtlGraphicsUnits()
{
    RtlGraphicsStartup().Finalize();
}

} // namespace vx
