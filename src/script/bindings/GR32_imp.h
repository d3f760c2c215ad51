// GR32_imp: the 32-bit bitmaps of the raster library for scripts: colours, fixed and floating geometry, the bitmap
// with its pixels, lines, fills, text and drawing, and the samplers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

class TBindingUnit;
class TBitmap32;

// The unit's lines, one per declaration.
void RegisterGR32(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GR32_impInitialization();
void GR32_impFinalization();

// Pixel memory of a bitmap handed to scripts (Bits, ScanLine, PixelPtr): the pointer after checking that count
// pixels from it lie in memory handed out from this bitmap's current pixels; nil and anything else, or memory of a
// size the bitmap no longer has, raise EInvalidPointer.
uint32_t* CheckedBitmapPixels(TBitmap32& bitmap, void* p, size_t count);

} // namespace vx
