/*
 * Packs a 32-bit bitmap and its drawing settings into a larger stream and restores them. Saving
 * writes the header, then the BMP data, either directly or by way of memory streams that compress
 * it and give its length. Loading takes the same steps back and checks the mode ordinals, the
 * image size, the packed length and the inflated size before the caller's bitmap is touched. It
 * inflates with its own bounded routine, not with ZDecompressMemoryStream, which has no limit on
 * its output.
 */
#include "engine/base/BitmapBlocks.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ZLib.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace vx {

TSoundFormatsMessageEvent vOnSoundFormatsMessage;

namespace {

// Inflates a whole zlib stream, refusing to produce more than limit bytes.
std::vector<uint8_t> InflateAtMost(const uint8_t* data, size_t size, size_t limit)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw EDecompressionError("Decompression error");
    std::vector<uint8_t> out;
    uint8_t chunk[16384];
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            // A z_stream has no destructor, so zlib's state must be released by hand before the
            // throw.
            inflateEnd(&z);
            throw EDecompressionError(result == Z_BUF_ERROR ? "Incomplete compressed data" : "Decompression error");
        }
        const size_t produced = sizeof chunk - z.avail_out;
        // Tested before the vector grows, so out never holds more than limit bytes; the excess is
        // at most one 16384-byte chunk on the stack.
        if (out.size() + produced > limit) {
            inflateEnd(&z);
            throw EDecompressionError("Compressed bitmap larger than its block allows");
        }
        out.insert(out.end(), chunk, chunk + produced);
        // All input is used and nothing came out, yet the end of the stream was not seen: the data
        // is cut short.
        if (result == Z_OK && produced == 0 && z.avail_in == 0) {
            inflateEnd(&z);
            throw EDecompressionError("Incomplete compressed data");
        }
    }
    inflateEnd(&z);
    return out;
}

// The enumeration value of an ordinal read from a block.
template <class E> E ModeOf(int32_t ordinal, int32_t count)
{
    // With a count of 4, ordinals 0 to 3 pass and 4 raises, so the cast never yields a value
    // outside the enumeration.
    if (ordinal < 0 || ordinal >= count)
        throw EReadError("Invalid bitmap mode " + IntToStr(ordinal));
    return static_cast<E>(ordinal);
}

} // namespace

void ZCompressMemoryStream(TMemoryStream* source, TMemoryStream* target)
{
    if (source == nullptr || target == nullptr)
        return;
    source->SetPosition(0);
    const std::vector<uint8_t> packed = CompressBuf(source->Memory(), source->Size(), TCompressionLevel::clMax);
    // Leaves the source at its end, as if it had been read through.
    source->SetPosition(source->Size());
    target->WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
}

void ZDecompressMemoryStream(TMemoryStream* source, TMemoryStream* target)
{
    if (source == nullptr || target == nullptr)
        return;
    // With a size of 100 and the position at 20, 80 bytes are inflated. With none left, nothing is
    // written and the target is just rewound.
    const int64_t left = source->Size() - source->Position();
    if (left > 0) {
        const std::vector<uint8_t> plain = DecompressBuf(source->Memory() + source->Position(), left);
        source->SetPosition(source->Size());
        target->WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
    }
    target->SetPosition(0);
}

void SaveBitmap32ToStream(TBitmap32* bitmap, TStream* stream, bool compressed)
{
    if (bitmap == nullptr || stream == nullptr)
        return;
    {
        TWriter writer(*stream, 4096);
        writer.WriteInteger(100);
        writer.WriteInteger(bitmap->Width());
        writer.WriteInteger(bitmap->Height());
        writer.WriteInteger(bitmap->DrawMode());
        writer.WriteInteger(bitmap->CombineMode());
        writer.WriteInteger(bitmap->WrapMode());
        writer.WriteInteger(static_cast<int64_t>(bitmap->MasterAlpha()));
        // The step through uint32_t keeps the widened value from turning negative: 0xFF000000 is
        // written as 4278190080.
        writer.WriteInteger(static_cast<int64_t>(static_cast<uint32_t>(bitmap->OuterColor())));
        // The header must leave the writer's buffer before the bitmap is written to the stream
        // directly, or the two would change places.
        writer.FlushBuffer();
    }
    if (!compressed) {
        bitmap->SaveToStream(*stream);
        return;
    }
    TMemoryStream bmp, packed;
    bitmap->SaveToStream(bmp);
    ZCompressMemoryStream(&bmp, &packed);
    const int64_t length = packed.Size();
    stream->WriteBuffer(&length, 8);
    stream->WriteBuffer(packed.Memory(), length);
}

void LoadBitmap32FromStream(TBitmap32* bitmap, TStream* stream, bool compressed)
{
    if (bitmap == nullptr || stream == nullptr)
        return;
    // The block is read whole into a bitmap of its own: a block that fails leaves the target as it was, and the
    // size its header claims allocates nothing before the pixels are there.
    TBitmap32 loaded;
    int32_t width, height;
    {
        TReader reader(*stream, 4096);
        reader.ReadInteger(); // the version, not checked
        width = reader.ReadInteger();
        height = reader.ReadInteger();
        loaded.SetDrawMode(ModeOf<TDrawMode>(reader.ReadInteger(), 4));
        loaded.SetCombineMode(ModeOf<TCombineMode>(reader.ReadInteger(), 2));
        loaded.SetWrapMode(ModeOf<TWrapMode>(reader.ReadInteger(), 3));
        // Clamped, not refused: a stored 300 becomes 255 and -5 becomes 0.
        loaded.SetMasterAlpha(static_cast<uint32_t>(std::clamp<int64_t>(reader.ReadInt64(), 0, 255)));
        loaded.SetOuterColor(static_cast<TColor32>(reader.ReadInt64()));
    }
    // Comes before the limit below is computed, where a negative size cast to size_t would become
    // huge.
    CheckImageSize(width, height);
    if (!compressed) {
        loaded.LoadFromStream(*stream);
    } else {
        int64_t length = 0;
        stream->ReadBuffer(&length, 8);
        // Compared with what the stream still holds before the vector is allocated: with 500 bytes
        // left, a length of 501 raises.
        if (length < 0 || length > stream->Size() - stream->Position())
            throw EReadError();
        std::vector<uint8_t> packed(static_cast<size_t>(length));
        stream->ReadBuffer(packed.data(), length);
        // The largest BMP file the block's size allows: headers, a palette's worth of slack and 32-bit pixels.
        const size_t limit = 54 + 124 + 1024 + static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        const std::vector<uint8_t> bmp = InflateAtMost(packed.data(), packed.size(), limit);
        TMemoryStream plain;
        plain.WriteBuffer(bmp.data(), static_cast<int64_t>(bmp.size()));
        plain.SetPosition(0);
        loaded.LoadFromStream(plain);
    }
    bitmap->Assign(&loaded);
}

void SendSoundFormatsMessage(TObject* list, const std::string& text, int32_t kind)
{
    // Without a listener the message is dropped.
    if (vOnSoundFormatsMessage)
        vOnSoundFormatsMessage(list, text, kind);
}

} // namespace vx
