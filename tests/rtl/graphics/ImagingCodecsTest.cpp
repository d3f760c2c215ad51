// The codecs of the picture-format table on small files built by hand: the pixels each must give, what the
// writers write, and damaged files.
#include "rtl/graphics/ImagingCodec.h"
#include "rtl/graphics/ImagingDDS.h"
#include "rtl/graphics/ImagingGIF.h"
#include "rtl/graphics/TGA.h"
#include "rtl/graphics/gfx_GraphicEx.h"
#include "rtl/graphics/GifImage.h"

#include "rtl/graphics/ImagingFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using namespace fixtures;

// Each call gives a fresh stream that owns its own copy of the bytes. Writing leaves the position
// at the end, so it is set back to 0; a loader would otherwise begin behind the last byte.
std::unique_ptr<TMemoryStream> StreamOf(const TBytes& bytes)
{
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s->SetPosition(0);
    return s;
}

// With the default type the loader has to find the format from the bytes alone; a test that names
// a class goes through that class instead. An exception from the load is not caught here and fails
// the test that called.
template <class T = TImagingGraphic> std::unique_ptr<T> Loaded(const TBytes& bytes)
{
    auto graphic = std::make_unique<T>();
    // The stream is a temporary that dies at the end of this statement, so whatever the graphic
    // needs later must have been taken from it by then.
    graphic->LoadFromStream(*StreamOf(bytes));
    return graphic;
}

TBytes Saved(TGraphic& graphic)
{
    TMemoryStream s;
    graphic.SaveToStream(s);
    // The bytes are copied out because the memory stream, and with it the buffer, ends with this
    // function.
    return TBytes(s.Memory(), s.Memory() + s.Size());
}

// R, G, B, A of a pixel, as the test writes colours.
struct TRGBA {
    int R, G, B, A;
};

// Pixels are listed row by row from the top, so the list must hold width × height entries. A wrong
// size ends this helper before any pixel is read, but the calling test goes on.
void ExpectPixels(const TBitmap& bitmap, int width, int height, const std::vector<TRGBA>& pixels)
{
    ASSERT_EQ(bitmap.Width(), width);
    ASSERT_EQ(bitmap.Height(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The bitmap hands out B, G, R, A while the tables are written R, G, B, A; naming the
            // fields on both sides below keeps the two orders apart.
            const TBGRA p = bitmap.GetPixelBGRA(x, y);
            const TRGBA& e = pixels[size_t(y * width + x)];
            // The extra parentheses keep the preprocessor from splitting the braced lists at their
            // commas. Comparing all four channels at once prints the whole pixel on a mismatch.
            EXPECT_EQ((std::vector<int>{p.R, p.G, p.B, p.A}), (std::vector<int>{e.R, e.G, e.B, e.A}))
                << "pixel " << x << "," << y;
        }
}

// A 4 × 3 picture of distinct colours and alphas.
void Paint(TBitmap& bitmap, bool alpha)
{
    // The colour initialiser is in B, G, R, A order: pixel (1, 2) gets B 60, G 200, R 170 and,
    // with alpha, A 255 - 120 - 1 = 134. No channel wraps at this size, and since rows and columns
    // all differ, a flipped or mirrored picture is noticed.
    bitmap.SetPixelFormat(alpha ? pf32bit : pf24bit);
    bitmap.SetSize(4, 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            bitmap.SetPixelBGRA(x, y,
                                TBGRA{uint8_t(60 * x), uint8_t(100 * y), uint8_t(200 - 30 * x),
                                      uint8_t(alpha ? 255 - 60 * y - x : 255)});
}

// The tolerance covers the colours only, for lossy formats; alpha, when asked for, must match
// exactly. The size checks come first because the loops take their bounds from the first bitmap
// and read the second with them.
void ExpectSame(const TBitmap& a, const TBitmap& b, int tolerance, bool alpha)
{
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const TBGRA p = a.GetPixelBGRA(x, y), q = b.GetPixelBGRA(x, y);
            EXPECT_NEAR(p.R, q.R, tolerance) << x << "," << y;
            EXPECT_NEAR(p.G, q.G, tolerance) << x << "," << y;
            EXPECT_NEAR(p.B, q.B, tolerance) << x << "," << y;
            if (alpha) {
                EXPECT_EQ(p.A, q.A) << x << "," << y;
            }
        }
}

TEST(ImagingCodecs, PcxPalettedAndThreePlaneFiles)
{
    auto paletted = Loaded(Pcx8Bit());
    EXPECT_EQ(paletted->ImageFormat(), ifPcx);
    // Index 0xC5 has both top bits set, which PCX reads as a run count, so the second row can only
    // be stored as a run.
    ExpectPixels(*paletted, 2, 2, {{10, 20, 30, 255}, {40, 50, 60, 255}, {200, 201, 202, 255}, {200, 201, 202, 255}});
    auto colour = Loaded(Pcx24Bit());
    EXPECT_EQ(colour->PixelFormat(), pf24bit);
    // In row 0 the run of two zeros fills the second red and the first green sample, so a decoder
    // that ends runs at a plane's edge gets this row wrong.
    ExpectPixels(*colour, 2, 2, {{255, 0, 9, 255}, {0, 255, 9, 255}, {1, 3, 5, 255}, {2, 4, 6, 255}});
}

TEST(ImagingCodecs, PnmFamilyGivesItsSamplesScaledToBytes)
{
    struct TCase {
        const char* Name;
        TBytes File;
        int Width, Height;
        std::vector<TRGBA> Pixels;
        TImagingFormat Format;
    };
    // Scaling rounds to the nearest byte: 5 of 10 is 127.5 and gives 128, and 0x8000 of 65535 is
    // about 127.502 and gives 128 too. In P1 a 1 is black, and its digits may stand without
    // spaces, as in the second row. The colour PFM stores red first, yet red is expected in the
    // lower row.
    const TCase cases[] = {
        {"P1 with a comment, 1 black",
         Ascii("P1\n# two rows\n3 2\n1 0 1\n010\n"),
         3,
         2,
         {{0, 0, 0, 255},
          {255, 255, 255, 255},
          {0, 0, 0, 255},
          {255, 255, 255, 255},
          {0, 0, 0, 255},
          {255, 255, 255, 255}},
         ifPbm},
        {"P2 of maxval 10",
         Ascii("P2 3 1 10\n0 5 10\n"),
         3,
         1,
         {{0, 0, 0, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}},
         ifPgm},
        {"P5 of maxval 65535", Pgm16Bit(), 2, 1, {{128, 128, 128, 255}, {255, 255, 255, 255}}, ifPgm},
        {"P3", Ascii("P3 2 1 255 1 2 3 4 5 6"), 2, 1, {{1, 2, 3, 255}, {4, 5, 6, 255}}, ifPpm},
        {"P6",
         [] {
             TBytes b = Ascii("P6\n2 1\n255\n");
             Add(b, {9, 8, 7, 6, 5, 4});
             return b;
         }(),
         2,
         1,
         {{9, 8, 7, 255}, {6, 5, 4, 255}},
         ifPpm},
        {"P7 RGB_ALPHA", PamRgbAlpha(), 2, 1, {{1, 2, 3, 4}, {250, 251, 252, 0}}, ifPam},
        {"PFM little-endian grey, clamped",
         Pfm(false, true, 3, 1, {0.5f, 2.0f, -1.0f}),
         3,
         1,
         {{128, 128, 128, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}},
         ifPfm},
        {"PFM big-endian colour, bottom row first",
         Pfm(true, false, 1, 2, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}),
         1,
         2,
         {{0, 0, 255, 255}, {255, 0, 0, 255}},
         ifPfm},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto image = Loaded(c.File);
        EXPECT_EQ(image->ImageFormat(), c.Format);
        ExpectPixels(*image, c.Width, c.Height, c.Pixels);
    }
}

// Every width the processor has, on rows of every length up to a few blocks and from every alignment of both
// buffers: each pixel's outer bytes exchanged, nothing written behind the last pixel.
TEST(ImagingCodecs, RedBlueExchangeOfEveryWidthGivesTheSameBytes)
{
    // The longest read is 4000 pixels from offset 5, which is 12005 bytes; the 64 spare bytes
    // cover it.
    std::vector<uint8_t> in(4000 * 3 + 64);
    uint32_t seed = 7;
    for (uint8_t& b : in) {
        // A fixed seed makes a failure repeatable. The top byte is taken because the low bits of
        // such a generator repeat after short periods.
        seed = seed * 1103515245 + 12345;
        b = uint8_t(seed >> 24);
    }
    std::vector<size_t> counts;
    for (size_t n = 0; n <= 200; ++n)
        counts.push_back(n);
    // The larger counts sit on and beside powers of two, where a block loop hands over to the code
    // for the remaining pixels.
    for (size_t n : {255, 256, 257, 1023, 1024, 4000})
        counts.push_back(n);
    int widthsRun = 0;
    for (TSwapWidth width : {TSwapWidth::Sse2, TSwapWidth::Avx2, TSwapWidth::Avx512, TSwapWidth::Widest}) {
        // A width the processor lacks must be refused with an exception, even for a single pixel,
        // rather than run.
        if (!SwapWidthAvailable(width)) {
            EXPECT_THROW(SwapRedAndBlue(in.data(), in.data() + 3, 1, width), EInvalidOperation);
            continue;
        }
        ++widthsRun;
        for (size_t n : counts)
            for (size_t inOffset : {0, 1, 5})
                for (size_t outOffset : {0, 3, 7}) {
                    // The buffer is 16 bytes longer than the pixels, filled with 0xA5. At offset 7
                    // that leaves 7 guard bytes in front and 9 behind; at offset 0 all 16 lie
                    // behind.
                    std::vector<uint8_t> out(n * 3 + 16, 0xA5);
                    const uint8_t* from = in.data() + inOffset;
                    SwapRedAndBlue(from, out.data() + outOffset, n, width);
                    // The result is gathered in one flag and asserted once per buffer, as an
                    // assertion for each byte would be slow over so many combinations.
                    bool same = true;
                    for (size_t i = 0; i < n; ++i)
                        same = same && out[outOffset + 3 * i] == from[3 * i + 2] &&
                               out[outOffset + 3 * i + 1] == from[3 * i + 1] &&
                               out[outOffset + 3 * i + 2] == from[3 * i];
                    // Everything outside the written range must still hold the filler, so a vector
                    // store that runs over either end is caught.
                    for (size_t i = 0; i < out.size(); ++i)
                        if (i < outOffset || i >= outOffset + n * 3)
                            same = same && out[i] == 0xA5;
                    ASSERT_TRUE(same) << "width " << int(width) << ", " << n << " pixels, offsets " << inOffset << "/"
                                      << outOffset;
                }
    }
    // Without this the test could pass with the widths skipped and nothing compared.
    EXPECT_GE(widthsRun, 2);
}

// Raw 8-bit P6 rows: a width whose rows need no padding (read at once) and one whose rows do (read row by row,
// the padding zero, as BMP files written from it need).
TEST(ImagingCodecs, RawPixelMapRowsWithAndWithoutPadding)
{
    // Rows are padded to a multiple of 4 bytes: 100 pixels take exactly 300, while 101 take 303
    // and get one byte of padding.
    for (int32_t width : {100, 101}) {
        SCOPED_TRACE(width);
        const int32_t height = 3;
        TBytes file = Ascii("P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n");
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                Add(file, {uint8_t(x), uint8_t(y), uint8_t(x + 2 * y + 1)});
        auto image = Loaded(file);
        ASSERT_EQ(image->Width(), width);
        for (int32_t y = 0; y < height; ++y) {
            // The raw row is in B, G, R order, so the file's third sample is expected first.
            const uint8_t* row = image->ScanLine(y);
            for (int32_t x = 0; x < width; ++x)
                ASSERT_EQ((std::vector<int>{row[3 * x], row[3 * x + 1], row[3 * x + 2]}),
                          (std::vector<int>{uint8_t(x + 2 * y + 1), y, uint8_t(x)}))
                    << x << "," << y;
            // The bound rounds up to a multiple of 4: 303 becomes 304 and one byte is checked,
            // while 300 stays 300 and the loop does not run.
            for (int32_t i = width * 3; i < (width * 3 + 3) / 4 * 4; ++i)
                EXPECT_EQ(row[i], 0) << "padding of row " << y;
        }
    }
}

TEST(ImagingCodecs, PnmWritersWriteTheirHeadersAndSamples)
{
    TImagingGraphic picture;
    picture.SetPixelFormat(pf32bit);
    picture.SetSize(2, 1);
    picture.SetPixelBGRA(0, 0, TBGRA{3, 2, 1, 4});
    picture.SetPixelBGRA(1, 0, TBGRA{252, 251, 250, 0});
    // The same fixture serves as input for the loader and as expected output here, so reader and
    // writer are held to one layout, header text included.
    EXPECT_EQ(EncodeImagingFormat(ifPam, picture), PamRgbAlpha());
    TBytes ppm = Ascii("P6\n2 1\n255\n");
    Add(ppm, {1, 2, 3, 250, 251, 252});
    // Alpha is dropped, not blended: the second pixel has alpha 0 and still writes its full
    // colour.
    EXPECT_EQ(EncodeImagingFormat(ifPpm, picture), ppm);
    // Grey: (77 · 1 + 151 · 2 + 28 · 3 + 128) / 256 = 2, (77 · 250 + 151 · 251 + 28 · 252 + 128) / 256 = 251.
    TBytes pgm = Ascii("P5\n2 1\n255\n");
    Add(pgm, {2, 251});
    EXPECT_EQ(EncodeImagingFormat(ifPgm, picture), pgm);
    TBytes pbm = Ascii("P4\n2 1\n");
    // The first pixel is the top bit. Grey 2 is dark and becomes 1, grey 251 is light and becomes
    // 0, and the six unused bits stay zero, which gives 0x80.
    Add(pbm, {0x80});
    EXPECT_EQ(EncodeImagingFormat(ifPbm, picture), pbm);
    EXPECT_EQ(EncodeImagingFormat(ifPfm, picture),
              Pfm(true, true, 2, 1, {1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 250 / 255.0f, 251 / 255.0f, 252 / 255.0f}));

    // The one-bit format is left out, since its samples cannot give the painted colours back.
    for (TImagingFormat format : {ifPgm, ifPpm, ifPam, ifPfm}) {
        SCOPED_TRACE(ImagingFileFormat(format).Name);
        TImagingGraphic painted;
        Paint(painted, format == ifPam);
        // Grey cannot keep colours, so row 1 is repainted with the greys 0, 70, 140 and 210 and
        // only that row is compared. The weights 77, 151 and 28 add up to 256, so a grey v gives
        // (256 · v + 128) / 256 = v exactly.
        if (format == ifPgm)
            for (int32_t x = 0; x < 4; ++x)
                painted.SetPixelBGRA(x, 1, TBGRA{uint8_t(x * 70), uint8_t(x * 70), uint8_t(x * 70), 255});
        auto back = Loaded(EncodeImagingFormat(format, painted));
        if (format == ifPgm) {
            for (int32_t x = 0; x < 4; ++x)
                EXPECT_EQ(back->GetPixelBGRA(x, 1).G, x * 70);
        } else {
            ExpectSame(painted, *back, 0, format == ifPam);
        }
    }
}

// Each file goes to two classes: the imaging class must decode it, and the other must refuse it
// with the exact message in the table. In the 15-bit case a channel of 31 must reach 255, where a
// plain shift by three would stop at 248, while 1, 2 and 3 become 8, 16 and 24.
TEST(ImagingCodecs, TargaKindsLoadAndTheTargaClassStillRefusesThem)
{
    struct TCase {
        const char* Name;
        TBytes File;
        int Width, Height;
        std::vector<TRGBA> Pixels;
        const char* Refusal;
    };
    const std::vector<TRGBA> mapped = {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {1, 2, 3, 255}};
    const TCase cases[] = {
        {"type 1", TgaColorMapped(), 2, 2, mapped, "ColorMapped TGA unsupported"},
        {"type 9", TgaColorMappedRle(), 2, 2, mapped, "ColorMapped TGA unsupported"},
        {"type 3", TgaGrey(), 2, 1, {{10, 10, 10, 255}, {200, 200, 200, 255}}, "Unsupported TGA ImageType"},
        {"type 11",
         TgaGreyRle(),
         3,
         1,
         {{77, 77, 77, 255}, {77, 77, 77, 255}, {77, 77, 77, 255}},
         "Unsupported TGA ImageType"},
        {"type 10 of 15 bits", Tga15BitRle(), 2, 1, {{255, 0, 0, 255}, {8, 16, 24, 255}}, "Unsupported TGA ImageType"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto image = Loaded<TImagingTarga>(c.File);
        ExpectPixels(*image, c.Width, c.Height, c.Pixels);
        TTGAImage engine;
        try {
            engine.LoadFromStream(*StreamOf(c.File));
            // Reached only if the load did not throw. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "loaded";
        } catch (const ETGAException& e) {
            EXPECT_EQ(e.Message(), c.Refusal);
        }
    }
    // 32 bits with alpha and right-to-left, bottom-up.
    TBytes rtl = TgaHeader(2, 0, 0, 0, 2, 1, 32, 0x18);
    // In the descriptor 0x18 the low four bits give 8 alpha bits and 0x10 means right-to-left, so
    // the pixel stored first, B 1, G 2, R 3, A 4, belongs at x = 1.
    Add(rtl, {1, 2, 3, 4, 5, 6, 7, 8});
    ExpectPixels(*Loaded<TImagingTarga>(rtl), 2, 1, {{7, 6, 5, 8}, {3, 2, 1, 4}});

    // The writer: type 2, 32 bits, 8 alpha bits, bottom-up; the generic class reads it back.
    TImagingTarga painted;
    Paint(painted, true);
    const TBytes file = Saved(painted);
    EXPECT_EQ(TBytes(file.begin(), file.begin() + 18), TgaHeader(2, 0, 0, 0, 4, 3, 32, 8));
    // The first pixel stored is (0, 2) of the painted picture: B 0, G 100 · 2 = 200, R 200, A 255
    // - 120 = 135.
    EXPECT_EQ((TBytes(file.begin() + 18, file.begin() + 22)), (TBytes{0, 200, 200, 135})) << "bottom row first";
    auto back = Loaded(file);
    EXPECT_EQ(back->ImageFormat(), ifTarga);
    ExpectSame(painted, *back, 0, true);
}

TEST(ImagingCodecs, DdsMasksRoundTripAndDxtBlocksDecode)
{
    TImagingDDS painted;
    Paint(painted, true);
    const TBytes file = Saved(painted);
    // The 4-byte signature and the 124-byte header make 128; the 4 × 3 pixels of 4 bytes follow
    // without padding, 176 bytes in all.
    ASSERT_EQ(file.size(), 128u + 4 * 3 * 4);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "DDS ");
    // Pixel format: alpha and RGB flags, no four-CC, 32 bits, masks of A8R8G8B8.
    const TBytes format = {0x41, 0, 0, 0,    0, 0, 0,    0, 32, 0, 0, 0, 0, 0,
                           0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0,  0, 0, 0, 0, 0xFF};
    // Bytes 80 to 107 are the seven 32-bit fields from the format flags to the alpha mask. Flags
    // 0x41 are 0x40 for RGB plus 0x01 for alpha.
    EXPECT_EQ(TBytes(file.begin() + 80, file.begin() + 108), format);
    // Here the top row comes first, unlike in the Targa file: pixel (0, 0) has B 0, G 0, R 200, A
    // 255.
    EXPECT_EQ((TBytes(file.begin() + 128, file.begin() + 132)), (TBytes{0, 0, 200, 255})) << "B, G, R, A";
    ExpectSame(painted, *Loaded<TImagingDDS>(file), 0, true);

    const TRGBA blue{0, 0, 255, 255}, red{255, 0, 0, 255}, mid{127, 0, 127, 255}, clear{0, 0, 0, 0};
    std::vector<TRGBA> dxt1;
    // The index byte 0xE4 is 11 10 01 00 in binary and is read from the low bits, so every row
    // runs through indexes 0, 1, 2, 3.
    for (int i = 0; i < 16; ++i)
        dxt1.push_back(i % 4 == 0 ? blue : i % 4 == 1 ? red : i % 4 == 2 ? mid : clear);
    ExpectPixels(*Loaded(Dxt1Alpha()), 4, 4, dxt1);

    // The steps between the end points are truncated: index 2 gives 6 · 255 / 7 = 218 and index 7
    // gives 255 / 7 = 36. Eight alphas over rows of four pixels make the rows alternate between
    // the two halves of this table.
    const int alphas[8] = {255, 0, 218, 182, 145, 109, 72, 36};
    const int greys[4] = {255, 0, 170, 85};
    std::vector<TRGBA> dxt5;
    for (int i = 0; i < 16; ++i)
        dxt5.push_back({greys[i % 4], greys[i % 4], greys[i % 4], alphas[i % 8]});
    ExpectPixels(*Loaded(Dxt5()), 4, 4, dxt5);

    // Luminance with alpha: 16 bits, L in the low byte.
    TBytes la = DdsHeader(2, 1, 0x20001, 0, 16, 0xFF, 0, 0, 0xFF00);
    // Each pixel is a little-endian 16-bit value, so 50 is the luminance and 60 the alpha of the
    // first one.
    Add(la, {50, 60, 70, 80});
    ExpectPixels(*Loaded(la), 2, 1, {{50, 50, 50, 60}, {70, 70, 70, 80}});
    // 16-bit 565 colour without alpha.
    TBytes rgb565 = DdsHeader(1, 1, 0x40, 0, 16, 0xF800, 0x07E0, 0x001F, 0);
    // 0xF81F has all five red and all five blue bits set and no green, and full channels must
    // widen to 255.
    Add16LE(rgb565, 0xF81F);
    ExpectPixels(*Loaded(rgb565), 1, 1, {{255, 0, 255, 255}});
}

TEST(ImagingCodecs, PsdMergedImages)
{
    auto rgba = Loaded(PsdRgbAlphaPackBits());
    EXPECT_EQ(rgba->ImageFormat(), ifPsd);
    // The channels are stored one after another, not pixel by pixel; green and alpha are runs, so
    // both pixels share 30 and 128.
    ExpectPixels(*rgba, 2, 1, {{10, 30, 40, 128}, {20, 30, 50, 128}});
    ExpectPixels(*Loaded(PsdGrey16()), 2, 1, {{128, 128, 128, 255}, {255, 255, 255, 255}});
    // CMYK is stored as 255 minus the ink: C' 255, M' 0, Y' 255, K' 128 gives (128, 0, 128).
    TBytes cmyk = PsdHead(4, 1, 1, 8, 4);
    // Compression 0 means raw samples, one byte for each of the four channels here.
    Add16BE(cmyk, 0);
    Add(cmyk, {255, 0, 255, 128});
    ExpectPixels(*Loaded(cmyk), 1, 1, {{128, 0, 128, 255}});
    // Indexed: the colour mode data holds 256 reds, greens, blues.
    TBytes indexed = Ascii("8BPS");
    Add16BE(indexed, 1);
    indexed.resize(indexed.size() + 6, 0);
    Add16BE(indexed, 1);
    Add32BE(indexed, 1);
    Add32BE(indexed, 1);
    Add16BE(indexed, 8);
    Add16BE(indexed, 2);
    Add32BE(indexed, 768);
    TBytes palette(768, 0);
    // The palette is planar: entry 5 has its red at 5, its green at 256 + 5 and its blue at 512 +
    // 5. Reading it as triples would give a different colour.
    palette[5] = 11;
    palette[256 + 5] = 22;
    palette[512 + 5] = 33;
    indexed.insert(indexed.end(), palette.begin(), palette.end());
    // Two empty sections and compression 0 must come before the single index byte, as the reader
    // finds the pixels by walking over these lengths.
    Add32BE(indexed, 0);
    Add32BE(indexed, 0);
    Add16BE(indexed, 0);
    indexed.push_back(5);
    ExpectPixels(*Loaded(indexed), 1, 1, {{11, 22, 33, 255}});
}

TEST(ImagingCodecs, NetworkGraphicsWrittenAndReadBack)
{
    TImagingMNG mng;
    Paint(mng, true);
    const TBytes mngFile = Saved(mng);
    EXPECT_EQ(TBytes(mngFile.begin(), mngFile.begin() + 8), (TBytes{0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    // The chunk name stands at 12, behind the 8-byte signature and the 4-byte length. At the end,
    // MEND carries no data, so its name is followed by just the 4-byte checksum.
    EXPECT_EQ(std::string(mngFile.begin() + 12, mngFile.begin() + 16), "MHDR");
    EXPECT_EQ(std::string(mngFile.end() - 8, mngFile.end() - 4), "MEND");
    ExpectSame(mng, *Loaded<TImagingMNG>(mngFile), 0, true);

    // One colour, as JPEG keeps it within a step or two, under varied alpha.
    TImagingJNG jng;
    Paint(jng, true);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            jng.SetPixelBGRA(x, y, TBGRA{200, 120, 90, uint8_t(17 * (x + 4 * y))});
    // The alphas saved here run from 0 to 17 · 11 = 187, one for each pixel, so a shifted or
    // swapped alpha plane shows up.
    const TBytes jngFile = Saved(jng);
    EXPECT_EQ(std::string(jngFile.begin() + 12, jngFile.begin() + 16), "JHDR");
    // Offset 24 is the colour type: 8 bytes of signature, 8 of length and name, then 4 each of
    // width and height.
    EXPECT_EQ(jngFile[24], 14) << "colour with alpha";
    auto back = Loaded(jngFile);
    EXPECT_EQ(back->ImageFormat(), ifJng);
    // The colours may differ by up to 3 after JPEG, but alpha must come back exactly.
    ExpectSame(jng, *back, 3, true);

    // An MNG whose first image is a JNG, behind a chunk of animation that is passed over.
    TBytes embedded = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Copies the whole MHDR chunk, 28 bytes of data with 12 of length, name and checksum. It fits
    // because both pictures are 4 × 3.
    embedded.insert(embedded.end(), mngFile.begin() + 8, mngFile.begin() + 8 + 12 + 28);
    // This chunk and the MEND below carry a checksum of zero, which does not match their contents,
    // so the test also needs a reader that lets this pass.
    Add(embedded, {0, 0, 0, 0, 'F', 'R', 'A', 'M', 0, 0, 0, 0});
    // The JNG goes in without its own 8-byte signature, since inside an MNG its chunks follow
    // directly.
    embedded.insert(embedded.end(), jngFile.begin() + 8, jngFile.end());
    Add(embedded, {0, 0, 0, 0, 'M', 'E', 'N', 'D', 0, 0, 0, 0});
    // The tolerance is 0 because both pictures come from decoding the same JPEG data; the
    // comparison is with the loaded JNG, not the painted one.
    ExpectSame(*back, *Loaded(embedded), 0, true);
}

TEST(ImagingCodecs, GifWriterKeepsFewColoursAndTransparency)
{
    TImagingGIF gif;
    gif.SetPixelFormat(pf32bit);
    gif.SetSize(3, 2);
    const TBGRA colours[3] = {{0, 0, 255, 255}, {0, 200, 0, 255}, {90, 80, 70, 255}};
    for (int32_t x = 0; x < 3; ++x) {
        gif.SetPixelBGRA(x, 0, colours[x]);
        // Row 1 is row 0 reversed with a half-transparent pixel in the middle. GIF knows no
        // partial alpha, so alpha 100 must come back as (0, 0, 0, 0), its colour lost.
        gif.SetPixelBGRA(x, 1, x == 1 ? TBGRA{1, 2, 3, 100} : colours[2 - x]);
    }
    const TBytes file = Saved(gif);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
    auto back = Loaded<TImagingGIF>(file);
    ExpectPixels(
        *back, 3, 2,
        {{255, 0, 0, 255}, {0, 200, 0, 255}, {70, 80, 90, 255}, {70, 80, 90, 255}, {0, 0, 0, 0}, {255, 0, 0, 255}});
    TGIFImage readOnly;
    // The plain GIF class must refuse to save.
    EXPECT_THROW(readOnly.SaveToStream(*StreamOf({})), EInvalidGraphicOperation);

    // More colours than a palette holds: 255 entries and the transparent index, each colour near its entry.
    std::vector<uint8_t> many(64 * 64 * 4);
    // Blue follows the column and green the row, so all 4096 colours differ and the palette has to
    // merge some. Pixel 5 alone is transparent.
    for (size_t i = 0; i < 64 * 64; ++i) {
        many[i * 4] = uint8_t(i % 64 * 4);
        many[i * 4 + 1] = uint8_t(i / 64 * 4);
        many[i * 4 + 2] = uint8_t((i * 7) % 256);
        many[i * 4 + 3] = i == 5 ? 0 : 255;
    }
    const TQuantized q = QuantizeMedianCut(many.data(), 64 * 64);
    // The palette stops at 255 entries so that index 255 stays free for transparency and every
    // index still fits a byte.
    EXPECT_EQ(q.Palette.size(), 255u);
    EXPECT_EQ(q.TransparentIndex, 255);
    EXPECT_EQ(q.Indexes[5], 255);
    int worst = 0;
    for (size_t i = 0; i < 64 * 64; ++i) {
        // Pixel 5 has index 255, one behind the last palette entry, so looking it up would read
        // out of range.
        if (i == 5)
            continue;
        const TBGRA& e = q.Palette[q.Indexes[i]];
        worst = std::max(
            {worst, std::abs(e.B - many[i * 4]), std::abs(e.G - many[i * 4 + 1]), std::abs(e.R - many[i * 4 + 2])});
    }
    // The bound applies to the largest error of any single channel over all opaque pixels, so one
    // badly placed colour is enough to fail.
    EXPECT_LT(worst, 48);
}

} // namespace
} // namespace vx
