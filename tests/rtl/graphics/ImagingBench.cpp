// The picture-format table's codecs on 1024 × 1024 and 2048 × 2048 pictures, each beside a peer doing the same
// work: stb_image decoding the same files (run-length Targa, PSD, PPM, BMP) and stb_image_write writing Targa and
// BMP; DXT5 decoding and the GIF writer's quantiser beside a copy of the pixels they produce, the most any decoder
// can approach.
#include "rtl/graphics/ImagingDDS.h"
#include "rtl/graphics/ImagingGIF.h"
#include "rtl/graphics/gfx_GraphicEx.h"

#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstring>
#include <map>
#include <vector>

namespace vx {
namespace {

using TBytes = std::vector<uint8_t>;

// Smooth gradients with some noise, as photographs and textures are.
void Paint(TBitmap& bitmap, int32_t size)
{
    // The loop below writes three bytes per pixel straight into the rows, so the format must be
    // pf24bit.
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(size, size);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < size; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int32_t x = 0; x < size; ++x) {
            seed = seed * 1103515245 + 12345;
            row[x * 3] = uint8_t(x / 8);
            row[x * 3 + 1] = uint8_t(y / 8);
            // Bytes lie as blue, green, red. The top three bits of the seed add 0 to 7 to red; at
            // size 2048 the last pixel can reach 255 + 7 = 262, which wraps to 6.
            row[x * 3 + 2] = uint8_t((x + y) / 16 + (seed >> 29));
        }
    }
}

void Put16LE(TBytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// PSD numbers have their high byte first: 1024 becomes 0, 0, 4, 0.
void Put32BE(TBytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}

// A run-length Targa file (type 10, 24 bits) of the picture: runs of equal pixels, raw packets between.
TBytes RleTarga(const TBitmap& bitmap)
{
    // The width serves as the height too, so the picture must be square, as Paint makes it.
    const int32_t size = bitmap.Width();
    TBytes b(18, 0);
    b[2] = 10;
    // Width and height are stored low byte first: 1024 gives 0x00, 0x04.
    b[12] = uint8_t(size);
    b[13] = uint8_t(size >> 8);
    b[14] = uint8_t(size);
    b[15] = uint8_t(size >> 8);
    b[16] = 24;
    // This bit puts the origin at the top left, matching the loop below, which writes the top row
    // first.
    b[17] = 0x20;
    for (int32_t y = 0; y < size; ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        int32_t x = 0;
        while (x < size) {
            int32_t run = 1;
            // A packet's count has seven bits and holds the length less one, hence the limit of
            // 128. Stopping at size keeps packets from crossing into the next row.
            while (x + run < size && run < 128 && std::memcmp(row + (x + run) * 3, row + x * 3, 3) == 0)
                ++run;
            if (run > 1) {
                // The high bit marks a run: five equal pixels become 0x84 and one pixel of three
                // bytes.
                b.push_back(uint8_t(0x80 | (run - 1)));
                b.insert(b.end(), row + x * 3, row + x * 3 + 3);
                x += run;
                continue;
            }
            int32_t raw = 1;
            // Each pixel is compared with the one before it, so the raw packet takes in the first
            // pixel of a coming run. For A B B B, the raw packet holds A and B (count byte 1),
            // then a run packet holds the other two (0x81).
            while (x + raw < size && raw < 128 && std::memcmp(row + (x + raw) * 3, row + (x + raw - 1) * 3, 3) != 0)
                ++raw;
            b.push_back(uint8_t(raw - 1));
            b.insert(b.end(), row + x * 3, row + (x + raw) * 3);
            x += raw;
        }
    }
    return b;
}

// An 8-bit RGB PSD of the picture, raw planes.
TBytes RawPsd(const TBitmap& bitmap)
{
    const uint32_t size = uint32_t(bitmap.Width());
    // Signature, version 1, six reserved zero bytes and three channels. Height and width follow,
    // equal here because the picture is square.
    TBytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
    Put32BE(b, size);
    Put32BE(b, size);
    // Eight bits per channel, then colour mode 3, which is RGB.
    b.insert(b.end(), {0, 8, 0, 3});
    // Three zero lengths leave the colour mode data, image resources and layer sections empty; the
    // two zero bytes after them select uncompressed data.
    for (int i = 0; i < 3; ++i)
        Put32BE(b, 0);
    b.insert(b.end(), {0, 0});
    // PSD stores whole planes in the order red, green, blue, while a row holds blue first, so the
    // byte offset counts down from 2.
    for (int c = 2; c >= 0; --c)
        for (uint32_t y = 0; y < size; ++y) {
            const uint8_t* row = bitmap.ScanLine(int32_t(y));
            for (uint32_t x = 0; x < size; ++x)
                b.push_back(row[x * 3 + uint32_t(c)]);
        }
    return b;
}

// A DXT5 surface of pseudo-random blocks.
TBytes Dxt5Surface(int32_t size)
{
    TBytes b = {'D', 'D', 'S', ' '};
    auto put32 = [&b](uint32_t v) {
        Put16LE(b, v & 0xFFFF);
        Put16LE(b, v >> 16);
    };
    // The header's size, which excludes the four signature bytes. The 31 values written from here
    // to the blocks make up exactly these 124 bytes, so none may be added or dropped.
    put32(124);
    // Flags saying that the caps, height, width and pixel format fields are valid.
    put32(0x1007);
    put32(uint32_t(size));
    put32(uint32_t(size));
    for (int i = 0; i < 14; ++i)
        put32(0);
    // The nested pixel format: its own size, the flag for a four-character code, the code, and
    // five unused fields for bit count and masks.
    put32(32);
    put32(4);
    // Built with 'D' in the lowest byte, so that writing low byte first spells DXT5 in the file.
    put32(uint32_t('D') | (uint32_t('X') << 8) | (uint32_t('T') << 16) | (uint32_t('5') << 24));
    for (int i = 0; i < 5; ++i)
        put32(0);
    put32(0x1000);
    for (int i = 0; i < 4; ++i)
        put32(0);
    uint32_t seed = 99;
    // Each 4 × 4 block takes 16 bytes, so the size must be a multiple of four. At 1024 this is 256
    // * 256 * 16 = 1,048,576 bytes, one per pixel.
    for (size_t i = 0; i < size_t(size / 4) * size_t(size / 4) * 16; ++i) {
        seed = seed * 1103515245 + 12345;
        // The high byte is taken because the low bits of such a generator repeat after short
        // cycles.
        b.push_back(uint8_t(seed >> 24));
    }
    return b;
}

enum TFile { fTarga, fPsd, fPpm, fBmp, fDxt5 };

// Builds each file on first request and keeps it by kind and size, so that both decoders read the
// very same bytes. Inserting into a std::map leaves references to other entries valid, so a caller
// may keep its file while more are added.
const TBytes& FileOf(TFile kind, int32_t size)
{
    static std::map<std::pair<int, int32_t>, TBytes> files;
    TBytes& file = files[{int(kind), size}];
    // A newly inserted entry is empty, which marks it as not built yet.
    if (file.empty()) {
        TBitmap picture;
        Paint(picture, size);
        switch (kind) {
        case fTarga:
            file = RleTarga(picture);
            break;
        case fPsd:
            file = RawPsd(picture);
            break;
        case fPpm:
            file = EncodeImagingFormat(ifPpm, picture);
            break;
        case fBmp:
            file = EncodeImagingFormat(ifBitmap, picture);
            break;
        case fDxt5:
            file = Dxt5Surface(size);
            break;
        }
    }
    return file;
}

// Times loading through TImagingGraphic, which is not told the kind: finding the format from the
// bytes is part of the work measured. Building the file and filling the stream stay outside the
// loop.
void Ours(benchmark::State& state, TFile kind)
{
    const int32_t size = int32_t(state.range(0));
    const TBytes& file = FileOf(kind, size);
    TMemoryStream stream;
    stream.WriteBuffer(file.data(), int64_t(file.size()));
    for (auto _ : state) {
        stream.SetPosition(0);
        TImagingGraphic picture;
        picture.LoadFromStream(stream);
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
    // Items are pixels, so rates compare between formats whose pixels differ in size.
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
}

void Stb(benchmark::State& state, TFile kind)
{
    const int32_t size = int32_t(state.range(0));
    const TBytes& file = FileOf(kind, size);
    for (auto _ : state) {
        int w = 0, h = 0, channels = 0;
        // The final 0 keeps the file's own channel count, so no conversion is added to the time.
        stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 0);
        if (pixels == nullptr || w != size) {
            // The library returns null for a file it cannot read. The loop must be left after
            // SkipWithError, or the benchmark would go on with no valid picture.
            state.SkipWithError("stb_image did not read the file");
            break;
        }
        benchmark::DoNotOptimize(pixels);
        // The library allocates a buffer per call; freeing it inside the loop matches our side,
        // whose picture is also destroyed in each pass.
        stbi_image_free(pixels);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
}

// The bytes of the decoded picture copied once: what a decoder that only stores its output would take.
void CopyOut(benchmark::State& state, size_t bytesPerPixel)
{
    const size_t size = size_t(state.range(0));
    // Both buffers are allocated once, before timing, so the loop measures the copy alone.
    std::vector<uint8_t> from(size * size * bytesPerPixel, 7), to(size * size * bytesPerPixel);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(size * size));
}

void BM_DecodeTargaRle_Ours(benchmark::State& s)
{
    Ours(s, fTarga);
}
void BM_DecodeTargaRle_Stb(benchmark::State& s)
{
    Stb(s, fTarga);
}
void BM_DecodePsd_Ours(benchmark::State& s)
{
    Ours(s, fPsd);
}
void BM_DecodePsd_Stb(benchmark::State& s)
{
    Stb(s, fPsd);
}
void BM_DecodePpm_Ours(benchmark::State& s)
{
    Ours(s, fPpm);
}
void BM_DecodePpm_Stb(benchmark::State& s)
{
    Stb(s, fPpm);
}
// stb_image hands a P6 file's bytes back as they lie: its time is that of a copy, shown beside it.
void BM_DecodePpm_CopyOut(benchmark::State& s)
{
    CopyOut(s, 3);
}
void BM_DecodeBmp_Ours(benchmark::State& s)
{
    Ours(s, fBmp);
}
void BM_DecodeBmp_Stb(benchmark::State& s)
{
    Stb(s, fBmp);
}
void BM_DecodeDxt5_Ours(benchmark::State& s)
{
    Ours(s, fDxt5);
}
void BM_DecodeDxt5_CopyOut(benchmark::State& s)
{
    // DXT5 carries alpha, so its decoded pixels are counted as four bytes each.
    CopyOut(s, 4);
}
// The arguments are side lengths and arrive as range(0). Each side of a pair must get the same
// ones for its times to compare; doubling the side means four times the pixels.
BENCHMARK(BM_DecodeTargaRle_Ours)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTargaRle_Stb)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePsd_Ours)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePsd_Stb)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePpm_Ours)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePpm_Stb)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePpm_CopyOut)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBmp_Ours)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBmp_Stb)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDxt5_Ours)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDxt5_CopyOut)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// The callback stb_image_write calls with successive pieces of a file. It must append rather than
// assign, and it copies because the data is only lent for the call; context is the TBytes that
// EncodeStb passes.
void StbWrite(void* context, void* data, int size)
{
    auto* out = static_cast<TBytes*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

void EncodeOurs(benchmark::State& state, TImagingFormat format, bool alpha)
{
    const int32_t size = int32_t(state.range(0));
    TBitmap picture;
    Paint(picture, size);
    if (alpha)
        picture.SetPixelFormat(pf32bit);
    for (auto _ : state) {
        const TBytes file = EncodeImagingFormat(format, picture);
        benchmark::DoNotOptimize(file.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
}

// stb_image_write from the same pixels, R, G, B(, A) as it takes them.
void EncodeStb(benchmark::State& state, bool targa)
{
    const int32_t size = int32_t(state.range(0));
    TBitmap picture;
    Paint(picture, size);
    const int channels = targa ? 4 : 3;
    // Filling with 255 makes the alpha opaque, since the loop below writes only the three colour
    // channels.
    std::vector<uint8_t> rgb(size_t(size) * size_t(size) * size_t(channels), 255);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(y) * size_t(size) + size_t(x)) * size_t(channels) + size_t(c)] =
                    picture.ScanLine(y)[x * 3 + 2 - c];
    // A global switch of the library, on by default; clearing it makes the Targa uncompressed.
    stbi_write_tga_with_rle = 0;
    for (auto _ : state) {
        // A fresh buffer for each pass, since StbWrite appends and would otherwise pile one file
        // onto the last.
        TBytes file;
        if (targa)
            stbi_write_tga_to_func(StbWrite, &file, size, size, channels, rgb.data());
        else
            stbi_write_bmp_to_func(StbWrite, &file, size, size, channels, rgb.data());
        benchmark::DoNotOptimize(file.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
}

void BM_EncodeTarga32_Ours(benchmark::State& s)
{
    EncodeOurs(s, ifTarga, true);
}
void BM_EncodeTarga32_Stb(benchmark::State& s)
{
    EncodeStb(s, true);
}
void BM_EncodeBmp24_Ours(benchmark::State& s)
{
    EncodeOurs(s, ifBitmap, false);
}
void BM_EncodeBmp24_Stb(benchmark::State& s)
{
    EncodeStb(s, false);
}
BENCHMARK(BM_EncodeTarga32_Ours)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTarga32_Stb)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBmp24_Ours)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBmp24_Stb)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// The GIF writer's median cut over a picture of many colours, beside copying its pixels once.
void BM_GifQuantise_Ours(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    TBitmap picture;
    Paint(picture, size);
    // Gives four bytes per pixel, which the row copies below rely on.
    picture.SetPixelFormat(pf32bit);
    std::vector<uint8_t> bgra(size_t(size) * size_t(size) * 4);
    // The quantiser gets one pointer and a pixel count, so the rows must lie end to end; ScanLine
    // hands them out one at a time.
    for (int32_t y = 0; y < size; ++y)
        std::memcpy(&bgra[size_t(y) * size_t(size) * 4], picture.ScanLine(y), size_t(size) * 4);
    for (auto _ : state) {
        // The second argument is a number of pixels, hence the division by four. The result is
        // made anew in each pass, so its allocation is timed as well.
        const TQuantized q = QuantizeMedianCut(bgra.data(), bgra.size() / 4);
        benchmark::DoNotOptimize(q.Indexes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
}
void BM_GifQuantise_CopyOut(benchmark::State& s)
{
    // One byte per pixel, the size of a GIF palette index, rather than the four bytes of the
    // quantiser's input.
    CopyOut(s, 1);
}
BENCHMARK(BM_GifQuantise_Ours)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifQuantise_CopyOut)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
