// The picture codecs: PNG, JPEG, TIFF, GIF and Targa files, whole, truncated and malformed.
#include "rtl/graphics/GifImage.h"
#include "rtl/graphics/GifLibrary.h"
#include "rtl/graphics/ImagingGIF.h"
#include "rtl/graphics/Jpeg.h"
#include "rtl/graphics/JpegLibrary.h"
#include "rtl/graphics/PngImage.h"
#include "rtl/graphics/TGA.h"
#include "rtl/graphics/TiffImage.h"
#include "rtl/graphics/TiffLibrary.h"
#include "support/SonamesKept.h"

#include <gif_lib.h>
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using TBytes = std::vector<uint8_t>;

// Writing leaves the position at the end, so the stream is rewound before a loader reads from it.
std::unique_ptr<TMemoryStream> StreamOf(const TBytes& bytes)
{
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s->SetPosition(0);
    return s;
}

// Returns a copy of the bytes, because the stream's memory goes away with the function.
TBytes Saved(TGraphic& graphic)
{
    TMemoryStream s;
    graphic.SaveToStream(s);
    return TBytes(s.Memory(), s.Memory() + s.Size());
}

// An exception from the loader passes straight through and the new picture is freed on the way, so
// this suits the cases where the load has to succeed.
template <class T> std::unique_ptr<T> Loaded(const TBytes& bytes)
{
    auto graphic = std::make_unique<T>();
    auto s = StreamOf(bytes);
    graphic->LoadFromStream(*s);
    return graphic;
}

// A 4 × 3 picture with a different colour at every pixel (and alpha when 32-bit).
void Paint(TBitmap& bitmap, TPixelFormat format)
{
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(4, 3);
    // At (3, 2) this gives B 180, G 200, R 110 and A 155. Alpha goes 255, 205, 155 down the rows
    // and never reaches zero, so colours can still be recovered from a premultiplied form.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            bitmap.SetPixelBGRA(x, y,
                                TBGRA{uint8_t(60 * x), uint8_t(100 * y), uint8_t(200 - 30 * x), uint8_t(255 - 50 * y)});
}

// The size checks come first and leave this function on a mismatch, so no pixel outside the
// smaller picture is read. The tolerance applies to the colours alone.
void ExpectSamePixels(const TBitmap& a, const TBitmap& b, int tolerance, bool alpha)
{
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    for (int32_t y = 0; y < a.Height(); ++y) {
        for (int32_t x = 0; x < a.Width(); ++x) {
            const TBGRA p = a.GetPixelBGRA(x, y), q = b.GetPixelBGRA(x, y);
            EXPECT_NEAR(p.B, q.B, tolerance) << x << "," << y;
            EXPECT_NEAR(p.G, q.G, tolerance) << x << "," << y;
            EXPECT_NEAR(p.R, q.R, tolerance) << x << "," << y;
            // Alpha has to match exactly, even where the colours may differ a little.
            if (alpha) {
                EXPECT_EQ(p.A, q.A) << x << "," << y;
            }
        }
    }
}

// A 2 × 1 PNG with alpha, written by the PNG library itself from R, G, B, A bytes.
TBytes PngWithAlpha()
{
    // A half-transparent red pixel and a fully transparent blue one. The blue survives only if the
    // colours are kept straight, since multiplying by alpha 0 would wipe it out.
    const uint8_t rgba[] = {255, 0, 0, 128, 0, 0, 255, 0};
    png_image image;
    // The PNG library expects the structure to be cleared before use, including its internal
    // pointer.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer the call only works out the size needed, and the second call writes the
    // file. A row stride of 0 means that the rows are tightly packed.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr);
    TBytes out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, rgba, 0, nullptr);
    out.resize(size);
    return out;
}

// Output callback for the GIF library. UserData is the byte vector that was given to EGifOpen, and
// returning the full length reports success, as a smaller number would count as a failed write.
int WriteToBytes(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<TBytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// A 3 × 2 GIF on a 3 × 2 screen, written by the GIF library: colours red, green, blue, white; index 3 is
// transparent.
TBytes GifWithTransparency(bool interlaced = false)
{
    TBytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToBytes, &error);
    GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    // The graphics control extension belongs to the 89a version of the format, so that version is
    // chosen before the screen descriptor writes the file header.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 3, 2, 2, 0, map);
    GraphicsControlBlock control{};
    // The block starts out zeroed, which would make index 0 the transparent one, so the index must
    // be set explicitly.
    control.TransparentColor = 3;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    // A graphics control extension applies to the image that follows it, so it has to be written
    // before the image descriptor.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    // The null colour map makes the image use the map of the screen.
    EGifPutImageDesc(gif, 0, 0, 3, 2, interlaced, nullptr);
    // The library writes lines in the order they are given. With only two rows the interlaced
    // order is also row 0 and then row 1, so the same two calls serve both variants.
    GifPixelType top[3] = {0, 1, 2}, bottom[3] = {3, 2, 1};
    EGifPutLine(gif, top, 3);
    EGifPutLine(gif, bottom, 3);
    EGifCloseFile(gif, &error);
    // The library works on its own copy of the map, so this one is freed separately.
    GifFreeMapObject(map);
    return out;
}

// Builds the 18-byte Targa header and appends the rest, which is the image ID, if there is one,
// followed by pixel data. Width and height are stored low byte first at offsets 12 and 14. The
// colour map fields and the origin stay zero, and nothing checks that the data fits the header, so
// broken files can be made as well.
TBytes Tga(uint8_t idLength, uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor,
           const TBytes& rest)
{
    TBytes b = {idLength,
                0,
                type,
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                uint8_t(width),
                uint8_t(width >> 8),
                uint8_t(height),
                uint8_t(height >> 8),
                depth,
                descriptor};
    for (uint8_t byte : rest)
        b.push_back(byte);
    return b;
}

TEST(Png, LoadsAlphaAsStraight32BitAndRoundTrips)
{
    auto png = Loaded<TPngImage>(PngWithAlpha());
    EXPECT_EQ(png->PixelFormat(), pf32bit);
    // TBGRA lists blue first, so the source bytes 255, 0, 0, 128 appear here as 0, 0, 255, 128.
    EXPECT_EQ(png->GetPixelBGRA(0, 0), (TBGRA{0, 0, 255, 128}));
    EXPECT_EQ(png->GetPixelBGRA(1, 0), (TBGRA{255, 0, 0, 0}));

    // PNG is lossless, so the tolerance is 0, and the pixel format has to survive saving as well.
    for (TPixelFormat format : {pf24bit, pf32bit}) {
        TPngImage image;
        Paint(image, format);
        auto back = Loaded<TPngImage>(Saved(image));
        EXPECT_EQ(back->PixelFormat(), format);
        ExpectSamePixels(image, *back, 0, format == pf32bit);
    }
}

TEST(Png, LeavesTheStreamBehindItsLastChunk)
{
    TBytes two = PngWithAlpha();
    // One foreign byte follows the end of the picture. The loader must leave it unread, so the
    // position ends one short of the size.
    two.push_back(0x42);
    auto s = StreamOf(two);
    TPngImage png;
    png.LoadFromStream(*s);
    EXPECT_EQ(s->Position(), s->Size() - 1);
}

TEST(Jpeg, RoundTripsWithinASmallTolerance)
{
    TJPEGImage image;
    image.SetPixelFormat(pf24bit);
    image.SetSize(16, 16);
    // A single flat colour loses very little in JPEG's lossy coding, which is what allows a
    // tolerance as small as 3.
    image.Canvas()->Brush()->SetColor(0x3060C0);
    image.Canvas()->FillRect(Rect(0, 0, 16, 16));
    const TBytes file = Saved(image);
    ASSERT_GE(file.size(), 4u);
    // 0xFF 0xD8 is the marker that starts every JPEG file.
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    auto back = Loaded<TJPEGImage>(file);
    EXPECT_EQ(back->PixelFormat(), pf24bit);
    ExpectSamePixels(image, *back, 3, false);
}

TEST(Jpeg, AHeaderBeyondThePixelLimitRaisesBeforeDecoding)
{
    TJPEGImage image;
    Paint(image, pf24bit);
    TBytes file = Saved(image);
    // Looks for the baseline frame header, marker 0xFF 0xC0, starting behind the two bytes of the
    // start marker.
    size_t frame = 2;
    while (frame + 9 < file.size() && !(file[frame] == 0xFF && file[frame + 1] == 0xC0))
        ++frame;
    ASSERT_LT(frame + 9, file.size());
    const uint8_t size40000[] = {0x9C, 0x40, 0x9C, 0x40}; // height and width 40000, within the format's bound
    // The marker and the segment length take 2 bytes each and the sample precision takes 1, so the
    // height starts at offset 5 and the width follows it. Both are stored high byte first.
    std::copy(size40000, size40000 + 4, file.begin() + long(frame) + 5);
    auto s = StreamOf(file);
    try {
        image.LoadFromStream(*s);
        ADD_FAILURE();
    } catch (const EInvalidGraphic& e) {
        // The message is checked because the file would fail in decoding too, and only the text
        // shows that the size limit stopped it.
        EXPECT_NE(e.Message().find("exceeds the limit"), std::string::npos) << e.Message();
    }
}

TEST(Tiff, RoundTripsWithAndWithoutAlpha)
{
    for (TPixelFormat format : {pf24bit, pf32bit}) {
        TTIFFImage image;
        // The lowest alpha painted is 155, so the error from premultiplying is at most 255 / 155 /
        // 2, about 0.82, which a tolerance of 1 covers.
        Paint(image, format);
        const TBytes file = Saved(image);
        // A TIFF file in little-endian byte order starts with the letters "II".
        EXPECT_EQ(file[0], 'I');
        auto back = Loaded<TTIFFImage>(file);
        EXPECT_EQ(back->PixelFormat(), format);
        // Colours come back through the library's premultiplied form: off by at most 255 / alpha / 2.
        ExpectSamePixels(image, *back, format == pf32bit ? 1 : 0, format == pf32bit);
    }
}

TEST(Gif, LoadsTheTransparentIndexAsAlphaZero)
{
    for (bool interlaced : {false, true}) {
        auto gif = Loaded<TGIFImage>(GifWithTransparency(interlaced));
        EXPECT_EQ(gif->PixelFormat(), pf32bit);
        ASSERT_EQ(gif->Width(), 3);
        ASSERT_EQ(gif->Height(), 2);
        EXPECT_EQ(gif->GetPixelBGRA(0, 0), (TBGRA{0, 0, 255, 255}));
        EXPECT_EQ(gif->GetPixelBGRA(2, 0), (TBGRA{255, 0, 0, 255}));
        // The first index of the bottom row is 3, the transparent one. Its colour is not compared,
        // only its alpha.
        EXPECT_EQ(gif->GetPixelBGRA(0, 1).A, 0);
        EXPECT_EQ(gif->GetPixelBGRA(2, 1), (TBGRA{0, 255, 0, 255}));
    }
    TGIFImage gif;
    TMemoryStream out;
    EXPECT_THROW(gif.SaveToStream(out), EInvalidGraphicOperation);
}

// On a machine without a codec's library its pictures neither load nor save, each saying why, the loader says so
// once, a picture that fails keeps what it had, and with the library back the same file loads.
TEST(Codecs, WithoutTheirLibraryPicturesOfThatFormatRaiseWhyAndLoadOnceItIsBack)
{
    TJPEGImage jpeg;
    Paint(jpeg, pf24bit);
    TTIFFImage tiff;
    Paint(tiff, pf32bit);
    // Make returns a new picture that the caller has to own. Save runs the encoder of that format,
    // and Error is the start of the message expected from both loading and saving.
    struct TCase {
        const char* Name;
        TDynamicLibrary& Library;
        TBytes File;
        std::function<TBitmap*()> Make;
        std::function<void()> Save;
        const char* Error;
    };
    // The sample files are encoded here, while all three libraries can still be loaded. This has
    // to happen before the loop takes them away.
    const TCase cases[] = {
        {"JPEG", JpegLibrary(), Saved(jpeg), [] { return new TJPEGImage; }, [&] { Saved(jpeg); },
         "JPEG images need the JPEG library: "},
        {"TIFF", TiffLibrary(), Saved(tiff), [] { return new TTIFFImage; }, [&] { Saved(tiff); },
         "TIFF images need the TIFF library: "},
        {"GIF", GifLibrary(), GifWithTransparency(), [] { return new TGIFImage; }, [&] { WriteGif(jpeg); },
         "GIF images need the GIF library: "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TSonamesKept kept(c.Library);
        // From here the loader finds only a library name that does not exist, the one that the
        // expected messages quote.
        kept.Miss();
        const std::string why = std::string(c.Error) + "libvx-missing-0.so.0";
        std::unique_ptr<TBitmap> graphic(c.Make());
        // The earlier content is 2 pixels wide and the sample files are 3 or 4 wide, so the width
        // tells whether a load replaced it.
        graphic->SetSize(2, 2);
        // The capture spans two loads and one save. Three failed attempts with a single line of
        // output show that the loader does not repeat its report.
        testing::internal::CaptureStderr();
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto s = StreamOf(c.File);
            try {
                graphic->LoadFromStream(*s);
                ADD_FAILURE() << "loaded without its library";
            } catch (const EInvalidGraphic& e) {
                EXPECT_TRUE(e.Message().starts_with(why)) << e.Message();
            }
        }
        try {
            c.Save();
            ADD_FAILURE() << "saved without its library";
        } catch (const EInvalidGraphic& e) {
            EXPECT_TRUE(e.Message().starts_with(why)) << e.Message();
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(said.starts_with(std::string(c.Name) + " picture coding is not available: libvx-missing-0.so.0"))
            << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "said once: " << said;
        EXPECT_EQ(graphic->Width(), 2);

        kept.Restore();
        // The same picture object is used again, so a failed load must not keep it from loading
        // later.
        auto s = StreamOf(c.File);
        graphic->LoadFromStream(*s);
        EXPECT_GT(graphic->Width(), 2);
    }
}

TEST(Tga, ReadsRunLengthUncompressedAndBothOrigins)
{
    // 24-bit, run-length encoded, bottom-up, 2 × 2: a run of 3 red pixels, then 1 raw blue one.
    auto rle = Loaded<TTGAImage>(Tga(0, 10, 2, 2, 24, 0, {0x82, 0, 0, 255, 0x00, 255, 0, 0}));
    // In a packet header the high bit marks a run and the low seven bits hold the count minus one,
    // so 0x82 is a run of 3 and 0x00 one raw pixel. The run fills the bottom row and goes on to
    // (0, 0), which leaves the blue pixel at (1, 0).
    EXPECT_EQ(rle->PixelFormat(), pf24bit);
    EXPECT_EQ(rle->GetPixelBGRA(0, 1), (TBGRA{0, 0, 255, 255})) << "the first file row is the bottom row";
    EXPECT_EQ(rle->GetPixelBGRA(1, 0), (TBGRA{255, 0, 0, 255}));

    // 32-bit, run-length encoded, top-left origin; the run of 4 is cut at the image's 3 pixels.
    auto top = Loaded<TTGAImage>(Tga(0, 10, 3, 1, 32, 0x20, {0x83, 1, 2, 3, 4}));
    EXPECT_EQ(top->PixelFormat(), pf32bit);
    EXPECT_EQ(top->GetPixelBGRA(2, 0), (TBGRA{1, 2, 3, 4}));

    // A 5-byte image ID before uncompressed top-down pixels.
    auto id = Loaded<TTGAImage>(Tga(5, 2, 1, 2, 24, 0x20, {'h', 'e', 'l', 'l', 'o', 1, 2, 3, 4, 5, 6}));
    // The ID length in the header tells the loader to skip 5 bytes, so the first pixel is 1, 2, 3
    // and not letters of the ID. Pixels without alpha read as 255.
    EXPECT_EQ(id->GetPixelBGRA(0, 0), (TBGRA{1, 2, 3, 255}));
    EXPECT_EQ(id->GetPixelBGRA(0, 1), (TBGRA{4, 5, 6, 255}));

    // Type 0 means that the file holds no image. The 7 × 7 in the header is ignored and the
    // picture is empty, without an error about missing pixels.
    auto none = Loaded<TTGAImage>(Tga(0, 0, 7, 7, 24, 0, {}));
    EXPECT_TRUE(none->Empty());
}

TEST(Tga, SavesType2BottomUpAndLoadsItBack)
{
    TTGAImage image;
    Paint(image, pf24bit);
    const TBytes file = Saved(image);
    // An 18-byte header and 36 bytes of pixels make 54, which leaves no room for an ID, row
    // padding or a footer.
    ASSERT_EQ(file.size(), 18u + 4 * 3 * 3);
    EXPECT_EQ(file[2], 2);
    EXPECT_EQ(file[12], 4);
    EXPECT_EQ(file[14], 3);
    EXPECT_EQ(file[16], 24);
    // A descriptor of 0 says that the origin is at the bottom left, which has to agree with the
    // row order checked next.
    EXPECT_EQ(file[17], 0);
    EXPECT_EQ(file[18 + 1], 200) << "the bottom row first: G of its first pixel is 100 × 2";
    auto back = Loaded<TTGAImage>(file);
    ExpectSamePixels(image, *back, 0, false);

    // A paletted picture cannot be written as Targa and must raise instead of producing a file.
    TTGAImage paletted;
    paletted.SetPixelFormat(pf8bit);
    paletted.SetSize(1, 1);
    TMemoryStream out;
    try {
        paletted.SaveToStream(out);
        ADD_FAILURE();
    } catch (const ETGAException& e) {
        EXPECT_EQ(e.Message(), "Unsupported Bitmap format");
    }
}

TEST(Tga, UnsupportedAndOversizedFilesRaise)
{
    // Each file must fail with exactly the message given. The 65535 × 65535 ones promise about
    // 12.9 GB of pixels but carry 2 bytes after the header, and that has to end as an ordinary
    // read error. In the short run-length case 0x81 gives 2 of 16 pixels, and the raw packet 0x03
    // promises 12 bytes but has 3.
    struct TCase {
        const char* Name;
        TBytes File;
        const char* Message;
    } cases[] = {
        {"16 bits", Tga(0, 2, 1, 1, 16, 0, {0, 0}), "Unsupported TGA ImageType"},
        {"colour-mapped",
         [] {
             // The helper always writes 0 as the colour map type, so the case sets that byte
             // itself.
             TBytes b = Tga(0, 1, 1, 1, 8, 0, {0});
             b[1] = 1;
             return b;
         }(),
         "ColorMapped TGA unsupported"},
        {"type 3", Tga(0, 3, 1, 1, 24, 0, {0, 0, 0}), "Unsupported TGA ImageType 3"},
        {"65535 × 65535 in 20 bytes", Tga(0, 2, 65535, 65535, 24, 0, {0, 0}), "Stream read error"},
        {"65535 × 65535 RLE in 20 bytes", Tga(0, 10, 65535, 65535, 24, 0, {0, 0}), "Stream read error"},
        {"RLE data ends early", Tga(0, 10, 4, 4, 24, 0, {0x81, 1, 2, 3}), "Stream read error"},
        {"raw packet past the data", Tga(0, 10, 4, 1, 24, 0, {0x03, 1, 2, 3}), "Stream read error"},
        {"ID past the data", Tga(200, 2, 1, 1, 24, 0, {1, 2, 3}), "Stream read error"},
        {"header cut short", TBytes(17, 0), "Stream read error"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto s = StreamOf(c.File);
        TTGAImage image;
        try {
            image.LoadFromStream(*s);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

// A 64 × 64 GIF written by the GIF library, colour index (x + y) % 4 of red, green, blue, white.
TBytes Gif64()
{
    TBytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToBytes, &error);
    GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    EGifPutScreenDesc(gif, 64, 64, 2, 0, map);
    EGifPutImageDesc(gif, 0, 0, 64, 64, false, nullptr);
    // Each row starts one colour further on than the row above. Row 0 begins 0, 1, 2, 3 and row 1
    // begins 1, 2, 3, 0, so misplaced rows would show.
    for (int y = 0; y < 64; ++y) {
        GifPixelType row[64];
        for (int x = 0; x < 64; ++x)
            row[x] = GifPixelType((x + y) % 4);
        EGifPutLine(gif, row, 64);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// Lists the pixels row by row. The list does not record the width, so the sizes have to be
// compared separately.
std::vector<TBGRA> PixelsOf(const TBitmap& bitmap)
{
    std::vector<TBGRA> pixels;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            pixels.push_back(bitmap.GetPixelBGRA(x, y));
    return pixels;
}

// A file whose header reads but whose pixels fail part of the way (a PNG whose image data is spoiled, a JPEG or a
// GIF cut in the middle of its data) raises and leaves the picture that was loaded before as it was.
TEST(Codecs, AFileThatFailsWhileDecodingLeavesThePictureAsItWas)
{
    TPngImage png;
    TJPEGImage jpeg;
    // Every channel stays within a byte, as x, y and x ^ y reach at most 63 and 63 * 4 is 252.
    for (TBitmap* bitmap : std::initializer_list<TBitmap*>{&png, &jpeg}) {
        bitmap->SetPixelFormat(pf24bit);
        bitmap->SetSize(64, 64);
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
                bitmap->SetPixelBGRA(x, y, TBGRA{uint8_t(x * 4), uint8_t(y * 4), uint8_t((x ^ y) * 4), 255});
    }
    TBytes spoiledPng = Saved(png);
    // The first chunk follows the 8-byte signature. A chunk has a 4-byte length, a 4-byte type,
    // its data and a 4-byte checksum, so each step is 12 plus the length. The header chunk has 13
    // bytes of data, which takes the first step from 8 to 33.
    size_t imageData = 8;
    while (imageData + 8 < spoiledPng.size() && std::memcmp(&spoiledPng[imageData + 4], "IDAT", 4) != 0)
        imageData += 12 + ((size_t(spoiledPng[imageData]) << 24) | (size_t(spoiledPng[imageData + 1]) << 16) |
                           (size_t(spoiledPng[imageData + 2]) << 8) | spoiledPng[imageData + 3]);
    ASSERT_LT(imageData + 40, spoiledPng.size());
    // The chunk's data starts at offset 8, so its first 10 bytes stay good and the next 22 are
    // inverted. Decoding can start and then fails part of the way.
    for (size_t i = imageData + 18; i < imageData + 40; ++i)
        spoiledPng[i] ^= 0xFF;
    const TBytes goodJpeg = Saved(jpeg), goodGif = Gif64();
    struct TCase {
        const char* Name;
        TBytes Good, Bad;
        std::function<TBitmap*()> Make;
    } cases[] = {
        {"PNG", Saved(png), spoiledPng, [] { return new TPngImage; }},
        {"JPEG", goodJpeg, TBytes(goodJpeg.begin(), goodJpeg.begin() + long(goodJpeg.size() / 2)),
         [] { return new TJPEGImage; }},
        {"GIF", goodGif, TBytes(goodGif.begin(), goodGif.begin() + long(goodGif.size() / 2)),
         [] { return new TGIFImage; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TBitmap> picture(c.Make());
        auto good = StreamOf(c.Good);
        picture->LoadFromStream(*good);
        ASSERT_EQ(picture->Width(), 64);
        // The snapshot is taken from the decoded picture and not from the painted one, because
        // JPEG does not give back the exact colours.
        const std::vector<TBGRA> before = PixelsOf(*picture);
        auto bad = StreamOf(c.Bad);
        EXPECT_THROW(picture->LoadFromStream(*bad), Exception);
        ASSERT_EQ(picture->Width(), 64);
        ASSERT_EQ(picture->Height(), 64);
        EXPECT_TRUE(PixelsOf(*picture) == before);
    }
}

// Every codec over every prefix of a good file and over files with one header byte spoiled: a clear error or
// a picture, never a crash or a read outside the data (the sanitizer build checks that).
TEST(Codecs, TruncatedAndMalformedFilesRaiseCleanly)
{
    TPngImage png;
    Paint(png, pf32bit);
    TJPEGImage jpeg;
    Paint(jpeg, pf24bit);
    TTIFFImage tiff;
    Paint(tiff, pf24bit);
    TTGAImage tga;
    Paint(tga, pf32bit);
    TBitmap bmp;
    Paint(bmp, pf24bit);
    struct TCodec {
        const char* Name;
        TBytes File;
        std::function<TBitmap*()> Make;
        // Bytes at the end a file may lose and still load: GIF's trailer; Targa's optional footer is none.
        size_t Optional;
    } codecs[] = {
        {"PNG", Saved(png), [] { return new TPngImage; }, 0},
        {"JPEG", Saved(jpeg), [] { return new TJPEGImage; }, 0},
        {"TIFF", Saved(tiff), [] { return new TTIFFImage; }, 0},
        {"GIF", GifWithTransparency(), [] { return new TGIFImage; }, 2},
        {"TGA", Saved(tga), [] { return new TTGAImage; }, 0},
        {"BMP", Saved(bmp), [] { return new TBitmap; }, 0},
    };
    for (const TCodec& c : codecs) {
        SCOPED_TRACE(c.Name);
        {
            // The whole file has to load first. Otherwise the failures expected below could come
            // from a bad sample and not from the cut.
            std::unique_ptr<TGraphic> whole(c.Make());
            auto s = StreamOf(c.File);
            whole->LoadFromStream(*s);
            EXPECT_FALSE(whole->Empty());
        }
        // Starts with an empty stream and stops before the lengths that may still load. For GIF
        // the longest prefix is 3 bytes short of the file, for the others 1 byte.
        for (size_t length = 0; length + c.Optional < c.File.size(); ++length) {
            std::unique_ptr<TGraphic> graphic(c.Make());
            auto s = StreamOf(TBytes(c.File.begin(), c.File.begin() + long(length)));
            EXPECT_THROW(graphic->LoadFromStream(*s), Exception) << length << " bytes";
        }
        // Covers up to 64 leading bytes with three values each, so at most 192 loads per codec.
        // One byte is changed at a time and the rest of the file stays good.
        for (size_t at = 0; at < std::min<size_t>(c.File.size(), 64); ++at)
            for (uint8_t value : {uint8_t(0), uint8_t(0xFF), uint8_t(0x7F)}) {
                TBytes spoiled = c.File;
                spoiled[at] = value;
                std::unique_ptr<TGraphic> graphic(c.Make());
                auto s = StreamOf(spoiled);
                // A picture and an Exception both pass, as some changed bytes do no harm or
                // already had that value. An exception of a type outside Exception is not caught
                // here and fails the test.
                try {
                    graphic->LoadFromStream(*s);
                } catch (const Exception&) {
                }
            }
    }
}

} // namespace
} // namespace vx
