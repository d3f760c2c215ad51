// The portable any-map family: PBM, PGM and PPM (P1 to P6, plain and raw, maxval up to 65535), PAM (P7 with the
// tuple types BLACKANDWHITE, GRAYSCALE, GRAYSCALE_ALPHA, RGB and RGB_ALPHA) and PFM ("PF" colour, "Pf" grey).
#pragma once

#include "rtl/graphics/ImagingCodec.h"

namespace vx {

enum class TPnmKind { Pbm, Pgm, Ppm, Pam, Pfm };

// True when the bytes start like a file of the family, and which kind.
bool IsPnmFile(const uint8_t* data, size_t size, TPnmKind* kind = nullptr);
// Reads one file; alpha only from PAM's alpha tuple types.
void ReadPnm(const uint8_t* data, size_t size, TDecodedImage& image);
// Pbm: raw P4 (dark pixels, below half grey, are 1); Pgm: raw P5 grey; Ppm: raw P6; Pam: P7 RGB or RGB_ALPHA when
// the bitmap has alpha; Pfm: "PF" little-endian, rows bottom-up. Grey is (77 R + 151 G + 28 B + 128) / 256.
TImagingBytes WritePnm(const TBitmap& bitmap, TPnmKind kind);

} // namespace vx
