// Decoding 1024 × 1024 pictures, each beside a peer doing the same work without our layer: the image libraries
// called directly for PNG and JPEG, and copying the pixel bytes out of the file for the uncompressed BMP and
// Targa files.
#include "rtl/graphics/Jpeg.h"
#include "rtl/graphics/PngImage.h"
#include "rtl/graphics/TGA.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vx {
namespace {

using TBytes = std::vector<uint8_t>;

// A 1024 × 1024 picture with smooth gradients and some noise, so that the compressed formats have work to do.
void Paint(TBitmap& bitmap, TPixelFormat format)
{
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(1024, 1024);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < 1024; ++y)
        for (int32_t x = 0; x < 1024; ++x) {
            // A fixed seed and arithmetic that wraps at 32 bits give the same noise, and so the
            // same file, in each run.
            seed = seed * 1103515245 + 12345;
            // The top four bits of the seed add 0 to 15 to the red ramp. The sum may pass 255 and
            // wraps in the cast: at x = y = 1023, 255 + 15 = 270 is stored as 14.
            bitmap.SetPixelBGRA(x, y, TBGRA{uint8_t(x / 4), uint8_t(y / 4), uint8_t((x + y) / 8 + (seed >> 28)), 255});
        }
}

// Each T has one static file, made by T's own writer on the first call; the format of later calls
// has no effect. The reference stays valid for the rest of the run, so callers may hold it while
// timing.
template <class T> const TBytes& FileOf(TPixelFormat format)
{
    static const TBytes file = [format] {
        T picture;
        Paint(picture, format);
        TMemoryStream stream;
        picture.SaveToStream(stream);
        return TBytes(stream.Memory(), stream.Memory() + stream.Size());
    }();
    return file;
}

template <class T> void Decode(benchmark::State& state, const TBytes& file)
{
    TMemoryStream stream;
    stream.WriteBuffer(file.data(), int64_t(file.size()));
    for (auto _ : state) {
        // Loading leaves the stream past the picture, so each pass must rewind before it reads.
        stream.SetPosition(0);
        // The picture is built and destroyed inside the loop, so its allocation is part of the
        // measured time.
        T picture;
        picture.LoadFromStream(stream);
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
    // Counts the 3,145,728 bytes of decoded pixels, not the file's size, so that rates compare
    // across formats and with the peers.
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 3);
}

// The peer of the uncompressed formats: the pixel rows copied out of the file bytes.
void CopyRows(benchmark::State& state, const TBytes& file, size_t offset)
{
    std::vector<uint8_t> pixels(1024 * 1024 * 3);
    for (auto _ : state) {
        // File row 0 lands in row 1023, turning the picture over. A row is 1024 * 3 = 3072 bytes,
        // already a multiple of four, so BMP rows carry no padding to step over.
        for (int y = 0; y < 1024; ++y)
            std::memcpy(&pixels[size_t(1023 - y) * 3072], &file[offset + size_t(y) * 3072], 3072);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 3);
}

void BM_DecodeBmp(benchmark::State& state)
{
    Decode<TBitmap>(state, FileOf<TBitmap>(pf24bit));
}
BENCHMARK(BM_DecodeBmp);

void BM_PeerBmpRows(benchmark::State& state)
{
    // Pixels start after the 14-byte file header and the 40-byte info header.
    CopyRows(state, FileOf<TBitmap>(pf24bit), 54);
}
BENCHMARK(BM_PeerBmpRows);

void BM_DecodeTga(benchmark::State& state)
{
    Decode<TTGAImage>(state, FileOf<TTGAImage>(pf24bit));
}
BENCHMARK(BM_DecodeTga);

void BM_PeerTgaRows(benchmark::State& state)
{
    // 18 bytes is the fixed Targa header; the rows follow it directly when there is no
    // identification field or colour map.
    CopyRows(state, FileOf<TTGAImage>(pf24bit), 18);
}
BENCHMARK(BM_PeerTgaRows);

void BM_DecodePng(benchmark::State& state)
{
    Decode<TPngImage>(state, FileOf<TPngImage>(pf24bit));
}
BENCHMARK(BM_DecodePng);

void BM_PeerLibpng(benchmark::State& state)
{
    const TBytes& file = FileOf<TPngImage>(pf24bit);
    std::vector<uint8_t> pixels(1024 * 1024 * 3);
    for (auto _ : state) {
        png_image image;
        // The simplified libpng reader needs its opaque pointer null and the version set before it
        // begins.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        // Beginning the read fills in the file's own format, so the wanted one must be set after
        // it and before the finish, which converts to it and releases the reader's state.
        image.format = PNG_FORMAT_BGR;
        png_image_finish_read(&image, nullptr, pixels.data(), 3072, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 3);
}
BENCHMARK(BM_PeerLibpng);

void BM_DecodeJpeg(benchmark::State& state)
{
    Decode<TJPEGImage>(state, FileOf<TJPEGImage>(pf24bit));
}
BENCHMARK(BM_DecodeJpeg);

void BM_PeerLibjpeg(benchmark::State& state)
{
    const TBytes& file = FileOf<TJPEGImage>(pf24bit);
    std::vector<uint8_t> pixels(1024 * 1024 * 3);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        // The error manager must be in place before the decompressor is created, since creation
        // can already report errors.
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&info, TRUE);
        // Reading the header chooses a default output colour space, so the override belongs
        // between it and the start. This BGR layout is a libjpeg-turbo extension.
        info.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&info);
        // Each call advances output_scanline by the rows it delivered, which both ends the loop
        // and places the next row.
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = &pixels[size_t(info.output_scanline) * 3072];
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 3);
}
BENCHMARK(BM_PeerLibjpeg);

} // namespace
} // namespace vx
