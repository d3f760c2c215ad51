// Pictures that declare more pixels than their data holds: the readers refuse them before they allocate, quickly
// and in little memory, while pictures whose large canvas legitimately needs little data (a GIF's logical screen
// around its image, an RLE bitmap's skipped pixels) still load within the bound of unbacked pixels.
#include "rtl/graphics/GifImage.h"
#include "rtl/graphics/Jpeg.h"
#include "rtl/graphics/PngImage.h"
#include "rtl/graphics/TiffImage.h"
#include "support/TempFolder.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using TBytes = std::vector<uint8_t>;

void Put16(TBytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Put32(TBytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

void PutBig32(TBytes& b, uint32_t v)
{
    for (int shift : {24, 16, 8, 0})
        b.push_back(uint8_t(v >> shift));
}

std::unique_ptr<TMemoryStream> StreamOf(const TBytes& bytes)
{
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s->SetPosition(0);
    return s;
}

template <class T> std::unique_ptr<T> Loaded(const TBytes& bytes)
{
    auto graphic = std::make_unique<T>();
    auto s = StreamOf(bytes);
    graphic->LoadFromStream(*s);
    return graphic;
}

// A GIF of a 1 × 1 image of colour index 1 at (left, top) on a screen of the given size, by hand: a global table
// of two colours (index 0 green, the background; index 1 red), a transparent index 0 when asked, and the image's
// three LZW codes (clear, 1, end) in two bytes.
TBytes Gif(uint16_t screenWidth, uint16_t screenHeight, bool transparent, uint16_t left = 0, uint16_t top = 0)
{
    TBytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, screenWidth);
    Put16(b, screenHeight);
    b.insert(b.end(), {0x80, 0, 0, 0, 255, 0, 255, 0, 0});
    if (transparent)
        b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, 0, 0});
    b.push_back(0x2C);
    Put16(b, left);
    Put16(b, top);
    Put16(b, 1);
    Put16(b, 1);
    b.insert(b.end(), {0, 2, 2, 0x4C, 1, 0, 0x3B});
    return b;
}

void PutPngChunk(TBytes& b, const char* type, const TBytes& data)
{
    PutBig32(b, uint32_t(data.size()));
    const size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    PutBig32(b, uint32_t(crc32(0, &b[start], uInt(b.size() - start))));
}

// A PNG by hand: 8-bit RGBA of the given size, whose IDAT holds one compressed row of zeros.
TBytes PngRgba(uint32_t width, uint32_t height)
{
    TBytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    TBytes header;
    PutBig32(header, width);
    PutBig32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PutPngChunk(b, "IHDR", header);
    const TBytes row(1, 0);
    TBytes packed(compressBound(uLong(row.size())));
    uLongf packedSize = uLongf(packed.size());
    compress2(packed.data(), &packedSize, row.data(), uLong(row.size()), 9);
    packed.resize(packedSize);
    PutPngChunk(b, "IDAT", packed);
    PutPngChunk(b, "IEND", {});
    return b;
}

// An RLE BMP by hand (file header, 40-byte info header, colorsUsed palette entries, then the codes): palette
// index 0 black, 1 red, 2 green, 3 blue.
TBytes RleBmp(int32_t width, int32_t height, uint16_t bits, uint32_t colorsUsed, const TBytes& codes)
{
    TBytes b = {'B', 'M'};
    const uint32_t offBits = 14 + 40 + colorsUsed * 4;
    Put32(b, offBits + uint32_t(codes.size()));
    Put32(b, 0);
    Put32(b, offBits);
    Put32(b, 40);
    Put32(b, uint32_t(width));
    Put32(b, uint32_t(height));
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, bits == 8 ? 1 : 2);
    Put32(b, uint32_t(codes.size()));
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, colorsUsed);
    Put32(b, 0);
    const uint8_t palette[] = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
    for (uint32_t i = 0; i < colorsUsed * 4; ++i)
        b.push_back(i < sizeof palette ? palette[i] : 0);
    b.insert(b.end(), codes.begin(), codes.end());
    return b;
}

// A 16 × 16 JPEG as the writer makes it, its frame header claiming 16000 × 16000 pixels: the library would fill
// what the data lacks with grey.
TBytes JpegClaiming16000Square()
{
    TJPEGImage image;
    image.SetPixelFormat(pf24bit);
    image.SetSize(16, 16);
    TMemoryStream saved;
    image.SaveToStream(saved);
    TBytes file(saved.Memory(), saved.Memory() + saved.Size());
    size_t frame = 2;
    while (frame + 9 < file.size() && !(file[frame] == 0xFF && file[frame + 1] == 0xC0))
        ++frame;
    const uint8_t size16000[] = {0x3E, 0x80, 0x3E, 0x80};
    if (frame + 9 < file.size())
        std::copy(size16000, size16000 + 4, file.begin() + long(frame) + 5);
    return file;
}

// A TIFF by hand: one strip of 16 bytes under the compression given for 16000 × 16000 pixels of 8-bit samples.
TBytes TiffClaiming16000Square(uint16_t compression = COMPRESSION_LZW, uint16_t samplesPerPixel = 3)
{
    TBytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    Put16(b, 9);
    auto entry = [&b](uint16_t tag, uint16_t type, uint32_t value) {
        Put16(b, tag);
        Put16(b, type);
        Put32(b, 1);
        Put32(b, value);
    };
    entry(256, 4, 16000);                        // width
    entry(257, 4, 16000);                        // height
    entry(258, 3, 8);                            // bits per sample
    entry(259, 3, compression);                  // compression
    entry(262, 3, samplesPerPixel == 1 ? 1 : 2); // grey or RGB
    entry(273, 4, 8);                            // the strip's offset
    entry(277, 3, samplesPerPixel);              // samples per pixel
    entry(278, 4, 16000);                        // rows per strip
    entry(279, 4, 16);                           // the strip's bytes
    Put32(b, 0);
    return b;
}

// The most memory the process held at once (kB) since the last Reset, beyond what it held at that Reset; -1
// where the system does not let a process reset its peak.
class TPeakMemory {
public:
    TPeakMemory() { Reset(); }
    void Reset()
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        usable_ = clear.good();
        start_ = Field("VmRSS:");
    }
    long Growth() const { return usable_ ? Field("VmHWM:") - start_ : -1; }

private:
    static long Field(const std::string& name)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(name, 0) == 0)
                return std::stol(line.substr(name.size()));
        return 0;
    }
    bool usable_ = false;
    long start_ = 0;
};

// A hang guard, not a timing: each bomb ends in well under a millisecond, where filling what it declares took
// seconds; the sanitizers and a machine busy with other tests make everything many times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr double HangGuardSeconds = 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double HangGuardSeconds = 20;
#else
constexpr double HangGuardSeconds = 2;
#endif
#else
constexpr double HangGuardSeconds = 2;
#endif

constexpr TBGRA Green{0, 255, 0, 255}, Red{0, 0, 255, 255};

TEST(DeclaredSize, BombsOfAFewBytesEndInAClearErrorQuicklyAndInLittleMemory)
{
    struct TBomb {
        const char* Name;
        TBytes File;
        size_t MostBytes;
        std::function<TGraphic*()> Make;
    } bombs[] = {
        // A 1 × 1 image on a transparent 65535 × 4096 screen: 1 GB of 32-bit pixels to fill.
        {"GIF", Gif(65535, 4096, true), 43, [] { return new TGIFImage; }},
        // 16384 × 16383 RGBA pixels from 9 bytes of compressed data: 1 GB.
        {"PNG", PngRgba(16384, 16383), 66, [] { return new TPngImage; }},
        // 16384 × 16383 8-bit pixels that end right away: 268 MB of pixels, and as much again for the indexes.
        {"RLE8 BMP", RleBmp(16384, 16383, 8, 1, {0, 1}), 60, [] { return new TBitmap; }},
        // 768 MB of pixels, grey but for the first 16 × 16.
        {"JPEG", JpegClaiming16000Square(), 1000, [] { return new TJPEGImage; }},
        // 1 GB for the library's RGBA raster and 768 MB for the bitmap.
        {"TIFF", TiffClaiming16000Square(), 122, [] { return new TTIFFImage; }},
    };
    for (const TBomb& bomb : bombs) {
        SCOPED_TRACE(bomb.Name);
        EXPECT_LE(bomb.File.size(), bomb.MostBytes);
        std::unique_ptr<TGraphic> graphic(bomb.Make());
        auto s = StreamOf(bomb.File);
        TPeakMemory memory;
        const auto start = std::chrono::steady_clock::now();
        try {
            graphic->LoadFromStream(*s);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(e.Message().find("needs more data than the file holds"), std::string::npos) << e.Message();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, HangGuardSeconds);
        if (memory.Growth() >= 0) {
            EXPECT_LT(memory.Growth(), 64 * 1024) << "kB";
        }
        EXPECT_TRUE(graphic->Empty());
    }
}

// A 16-bit bit-field BMP by hand (file header, 40-byte info header, the three masks), then rowBytes bytes.
TBytes BitFieldBmp(int32_t width, int32_t height, const uint32_t (&masks)[3], size_t rowBytes)
{
    TBytes b = {'B', 'M'};
    const uint32_t offBits = 14 + 40 + 12;
    Put32(b, offBits + uint32_t(rowBytes));
    Put32(b, 0);
    Put32(b, offBits);
    Put32(b, 40);
    Put32(b, uint32_t(width));
    Put32(b, uint32_t(height));
    Put16(b, 1);
    Put16(b, 16);
    Put32(b, 3);
    Put32(b, uint32_t(rowBytes));
    for (int i = 0; i < 4; ++i)
        Put32(b, 0);
    for (uint32_t mask : masks)
        Put32(b, mask);
    b.insert(b.end(), rowBytes, 0x5A);
    return b;
}

// Bit fields other than the two standard 16-bit layouts go through a buffer of one row: a bitmap of no rows needs
// none, whatever width it claims (here a row of 1.7 GB); one row of the masks' pixels still reads.
TEST(DeclaredSize, ABitFieldBitmapOfNoRowsTakesNoBufferForItsWidth)
{
    const uint32_t masks[3] = {0x0F00, 0x00F0, 0x000F};
    const TBytes file = BitFieldBmp(872415238, 0, masks, 73);
    TBitmap bitmap;
    auto s = StreamOf(file);
    TPeakMemory memory;
    bitmap.LoadFromStream(*s);
    if (memory.Growth() >= 0) {
        EXPECT_LT(memory.Growth(), 64 * 1024) << "kB";
    }
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_TRUE(bitmap.Empty());

    // 0x5A5A: red 0xA of 15, green 5, blue 0xA.
    auto row = Loaded<TBitmap>(BitFieldBmp(2, 1, masks, 4));
    ASSERT_EQ(row->Width(), 2);
    EXPECT_EQ(row->GetPixelBGRA(1, 0), (TBGRA{170, 85, 170, 255}));
}

// A one-bit page of width × height pixels written by the TIFF library under a fax code, all white but a black dash
// on the middle row, in one strip; empty when the library lacks the code.
TBytes FaxPage(uint32_t width, uint32_t height, uint16_t compression)
{
    TTempFolder folder("vx_fax_page");
    const std::string path = (folder.Path() / "page.tif").string();
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    TBytes row((width + 7) / 8, 0);
    bool written = true;
    for (uint32_t y = 0; y < height && written; ++y) {
        row[10] = y == height / 2 ? 0xFF : 0;
        written = TIFFWriteScanline(tiff, row.data(), y, 0) >= 0;
    }
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    const TBytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return written ? file : TBytes{};
}

// A fax page codes a row like the one above in a bit or so: a blank 600 dpi A4 page of 4960 × 7016 pixels takes
// about a kilobyte and loads. What the bytes of any code cannot carry is still refused: more rows than a fax code
// has bits, and more than the bound of unbacked pixels under schemes that no ratio bounds.
TEST(DeclaredSize, FaxPagesLoadByTheirRowsAndSchemesWithoutARatioGetTheBoundOfUnbackedPixels)
{
    for (uint16_t compression : {uint16_t(COMPRESSION_CCITTFAX4), uint16_t(COMPRESSION_CCITTFAX3)}) {
        SCOPED_TRACE(compression);
        const TBytes file = FaxPage(4960, 7016, compression);
        ASSERT_FALSE(file.empty());
        if (compression == COMPRESSION_CCITTFAX4) {
            EXPECT_LT(file.size(), 2000u);
        }
        auto page = Loaded<TTIFFImage>(file);
        ASSERT_EQ(page->Width(), 4960);
        ASSERT_EQ(page->Height(), 7016);
        EXPECT_EQ(page->GetPixelBGRA(0, 0), (TBGRA{255, 255, 255, 255}));
        EXPECT_EQ(page->GetPixelBGRA(80, 3508), (TBGRA{0, 0, 0, 255}));
        EXPECT_EQ(page->GetPixelBGRA(80, 3507), (TBGRA{255, 255, 255, 255}));
        EXPECT_EQ(page->GetPixelBGRA(4959, 7015), (TBGRA{255, 255, 255, 255}));
    }

    // 16000 rows from a file of fewer bits; 256 MB of 8-bit grey from 16 bytes of LZMA, ZSTD, WebP or JBIG.
    const uint16_t refused[] = {COMPRESSION_CCITTFAX4, COMPRESSION_LZMA, COMPRESSION_ZSTD, COMPRESSION_WEBP,
                                COMPRESSION_JBIG};
    for (uint16_t compression : refused) {
        SCOPED_TRACE(compression);
        TTIFFImage tiff;
        auto s = StreamOf(TiffClaiming16000Square(compression, 1));
        try {
            tiff.LoadFromStream(*s);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(e.Message().find("needs more data than the file holds"), std::string::npos) << e.Message();
        }
    }
}

// The screen around a GIF's image needs no data: up to 16 MB of bitmap, the screen loads filled with the background
// colour (or transparent); a larger one is refused.
TEST(DeclaredSize, AGifScreenAroundItsImageLoadsWithinTheBoundOfUnbackedPixels)
{
    auto opaque = Loaded<TGIFImage>(Gif(2048, 2730, false, 2047, 2729));
    EXPECT_EQ(opaque->PixelFormat(), pf24bit);
    ASSERT_EQ(opaque->Width(), 2048);
    ASSERT_EQ(opaque->Height(), 2730);
    EXPECT_EQ(opaque->GetPixelBGRA(0, 0), Green);
    EXPECT_EQ(opaque->GetPixelBGRA(2046, 2729), Green);
    EXPECT_EQ(opaque->GetPixelBGRA(2047, 2728), Green);
    EXPECT_EQ(opaque->GetPixelBGRA(2047, 2729), Red);

    auto transparent = Loaded<TGIFImage>(Gif(2048, 2048, true, 1, 0));
    EXPECT_EQ(transparent->PixelFormat(), pf32bit);
    EXPECT_EQ(transparent->GetPixelBGRA(1, 0), Red);
    EXPECT_EQ(transparent->GetPixelBGRA(0, 0), (TBGRA{0, 0, 0, 0}));
    EXPECT_EQ(transparent->GetPixelBGRA(2047, 2047), (TBGRA{0, 0, 0, 0}));

    // One row more than 16 MB of 24-bit pixels, or of 32-bit ones.
    for (const TBytes& file : {Gif(2048, 2731, false), Gif(2048, 2049, true)}) {
        TGIFImage gif;
        auto s = StreamOf(file);
        EXPECT_THROW(gif.LoadFromStream(*s), EInvalidGraphic);
    }
}

// Skip codes and an early end leave an RLE bitmap's pixels at index 0 without data: up to 16 MB of bitmap.
TEST(DeclaredSize, RleSkipsAndAnEarlyEndLoadWithinTheBoundOfUnbackedPixels)
{
    // A skip of 16 right and 5 up, a run of one index 3, the end: one blue pixel in 4096 × 4095 black ones.
    auto skipped = Loaded<TBitmap>(RleBmp(4096, 4095, 8, 4, {0, 2, 16, 5, 1, 3, 0, 1}));
    EXPECT_EQ(skipped->PixelFormat(), pf8bit);
    ASSERT_EQ(skipped->Width(), 4096);
    ASSERT_EQ(skipped->Height(), 4095);
    EXPECT_EQ(skipped->GetPixelBGRA(16, 4094 - 5), (TBGRA{255, 0, 0, 255}));
    EXPECT_EQ(skipped->GetPixelBGRA(15, 4094 - 5), (TBGRA{0, 0, 0, 255}));
    EXPECT_EQ(skipped->GetPixelBGRA(0, 0), (TBGRA{0, 0, 0, 255}));

    // RLE4, bottom row: a run of three alternating 1 and 2; then a skip to (4, 1) and a run of one 3.
    auto fourBits = Loaded<TBitmap>(RleBmp(5, 2, 4, 4, {3, 0x12, 0, 2, 1, 1, 1, 0x30, 0, 1}));
    EXPECT_EQ(fourBits->PixelFormat(), pf4bit);
    const TBGRA black{0, 0, 0, 255}, red{0, 0, 255, 255}, green{0, 255, 0, 255}, blue{255, 0, 0, 255};
    const TBGRA expected[2][5] = {{black, black, black, black, blue}, {red, green, red, black, black}};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(fourBits->GetPixelBGRA(x, y), expected[y][x]) << x << "," << y;

    // 4-bit pixels take half the memory: twice as many may go without data.
    EXPECT_NO_THROW(Loaded<TBitmap>(RleBmp(8192, 4096, 4, 1, {0, 1})));
    for (const TBytes& file : {RleBmp(4096, 4097, 8, 1, {0, 1}), RleBmp(8192, 4097, 4, 1, {0, 1})}) {
        TBitmap bitmap;
        bitmap.SetSize(3, 3);
        auto s = StreamOf(file);
        EXPECT_THROW(bitmap.LoadFromStream(*s), EInvalidGraphic);
        EXPECT_EQ(bitmap.Width(), 3) << "a refused file leaves the bitmap as it was";
    }
    // A file that fails while decoding leaves it as it was, too.
    TBitmap bitmap;
    bitmap.SetSize(3, 3);
    auto s = StreamOf(RleBmp(4, 2, 8, 1, {4, 0, 0, 0}));
    EXPECT_THROW(bitmap.LoadFromStream(*s), EReadError);
    EXPECT_EQ(bitmap.Width(), 3);
}

// The densest PNG the PNG library writes, a field of zeros, still loads: its pixels stay within what its IDAT data
// can inflate to.
TEST(DeclaredSize, TheDensestPngLoads)
{
    for (uint32_t format : {uint32_t(PNG_FORMAT_GRAY), uint32_t(PNG_FORMAT_RGBA)}) {
        const uint32_t width = 2048, height = 2048, channels = PNG_IMAGE_SAMPLE_CHANNELS(format);
        const TBytes pixels(size_t(width) * height * channels, 0);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = width;
        image.height = height;
        image.format = format;
        png_alloc_size_t size = 0;
        png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
        TBytes file(size);
        ASSERT_NE(png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr), 0);
        file.resize(size);
        EXPECT_LT(file.size() * 500, pixels.size()) << "compressed more than 500 times";
        auto png = Loaded<TPngImage>(file);
        ASSERT_EQ(png->Width(), int32_t(width));
        EXPECT_EQ(png->GetPixelBGRA(2047, 2047).R, 0);
    }
}

} // namespace
} // namespace vx
