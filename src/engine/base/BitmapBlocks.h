// Bitmap blocks and stream compression: what the engine's own file formats (bitmap fonts, GUI layouts) share to
// store a 32-bit raster bitmap inside a larger stream, optionally compressed with zlib, and the hook through which
// the sound-file format list reports its messages.
//
// A block: the tagged integers 100 (version), width, height, draw mode, combine mode, wrap mode, master alpha and
// outer colour (the last two as 64-bit values), then the bitmap as a 32-bit BMP file, or, compressed, an 8-byte
// length and a zlib stream of that file. Whether a block is compressed is not stored: writer and reader must
// agree.
#pragma once

#include "raster/GR32.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <string>

namespace vx {

// Compresses the whole source (from its start, whatever its position) at the best level into target, at the
// target's position. Nothing when either is nil.
void ZCompressMemoryStream(TMemoryStream* source, TMemoryStream* target);
// Inflates what the source holds after its position into target; the target is rewound to 0 in every case.
// Nothing when either is nil.
void ZDecompressMemoryStream(TMemoryStream* source, TMemoryStream* target);

void SaveBitmap32ToStream(TBitmap32* bitmap, TStream* stream, bool compressed);
// A truncated or malformed block raises (the stream reader's read error where data is missing); the bitmap may
// keep the size and modes read so far. Sizes and lengths are checked before they allocate.
void LoadBitmap32FromStream(TBitmap32* bitmap, TStream* stream, bool compressed);

// The sender list, the message text and a kind code (1000: a file whose extension no sound format handles).
VX_EVENT_TYPE(TSoundFormatsMessageEvent, void(TObject* Sender, const std::string& Text, int32_t Kind))
// Nil until someone listens.
extern TSoundFormatsMessageEvent vOnSoundFormatsMessage;
void SendSoundFormatsMessage(TObject* list, const std::string& text, int32_t kind);

} // namespace vx
