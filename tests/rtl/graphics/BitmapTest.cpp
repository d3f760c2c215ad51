// Bitmaps in memory, the canvas on them, and the BMP file format.
#include "rtl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using TBytes = std::vector<uint8_t>;

// Appends the low 16 bits, low byte first as BMP files store numbers: 0xF800 becomes 00 F8. Higher
// bits are dropped, so Put32 and the core header can pass a longer value.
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

// A BMP file: file header, an info header of headerSize bytes (12 or 40 and more), then extra (masks, palette)
// and the pixel bytes.
TBytes MakeBmp(uint32_t headerSize, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
               const TBytes& extra, const TBytes& pixels, uint32_t colorsUsed = 0)
{
    TBytes b = {'B', 'M'};
    // The pixel offset counts from the start of the file. For the 1-bit case it is 14 + 40 + 8 =
    // 62, and with 8 pixel bytes the file size is 70.
    const uint32_t offBits = 14 + headerSize + uint32_t(extra.size());
    Put32(b, offBits + uint32_t(pixels.size()));
    Put32(b, 0);
    Put32(b, offBits);
    Put32(b, headerSize);
    // The 12-byte core header holds its size and four 16-bit fields; it has no place for
    // compression or colorsUsed, so both arguments are ignored here.
    if (headerSize == 12) {
        Put16(b, uint32_t(width));
        Put16(b, uint32_t(height));
        Put16(b, 1);
        Put16(b, bits);
    } else {
        // A negative height keeps its two's complement bits in the cast, which is how a top-down
        // file is marked.
        Put32(b, uint32_t(width));
        Put32(b, uint32_t(height));
        Put16(b, 1);
        Put16(b, bits);
        Put32(b, compression);
        Put32(b, uint32_t(pixels.size()));
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, colorsUsed);
        Put32(b, 0);
        // A 40-byte header is complete at this point, 54 bytes with the file header, and stays as
        // it is; a 124-byte one gets 84 zero bytes for its remaining fields.
        b.resize(14 + headerSize, 0);
    }
    b.insert(b.end(), extra.begin(), extra.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

std::unique_ptr<TMemoryStream> StreamOf(const TBytes& bytes)
{
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer(bytes.data(), int64_t(bytes.size()));
    // Writing leaves the position at the end, so it goes back to 0 for the load to start at the
    // first byte.
    s->SetPosition(0);
    return s;
}

TBytes BytesOf(TMemoryStream& s)
{
    return TBytes(s.Memory(), s.Memory() + s.Size());
}

constexpr TBGRA Black{0, 0, 0, 255}, Red{0, 0, 255, 255}, Green{0, 255, 0, 255}, Blue{255, 0, 0, 255},
    White{255, 255, 255, 255};

struct TPixelAt {
    int32_t X, Y;
    TBGRA Color;
};

struct TBmpCase {
    const char* Name;
    TBytes File;
    TPixelFormat Format;
    int32_t Width, Height;
    std::vector<TPixelAt> Pixels;
};

// Builds the files by hand from bytes, so the loader is checked against the format and not against
// the writer. Rows are padded to 4 bytes, and the first stored row is the bottom one unless the
// height is negative.
std::vector<TBmpCase> BmpCases()
{
    // Palette entries: B, G, R, 0.
    const TBytes blackRed = {0, 0, 0, 0, 0, 0, 255, 0};
    // Entry n starts at byte 4n, so byte 9 is the green of entry 2. The pixel byte 0x12 then holds
    // index 1 in its high half and index 2 in its low half.
    TBytes sixteen(64, 0);
    sixteen[4] = 255; // 1: blue
    sixteen[9] = 255; // 2: green
    // Three entries need colorsUsed = 3 in the header; with 0 an 8-bit file would be expected to
    // carry 256.
    TBytes three = {0, 0, 0, 0, 0, 0, 255, 0, 255, 255, 255, 0};
    TBytes rlePalette(16, 0);
    rlePalette[6] = 255;  // 1: red
    rlePalette[9] = 255;  // 2: green
    rlePalette[12] = 255; // 3: blue
    // Red 0xF800, green 0x07E0 and blue 0x001F, each as a 32-bit number. The pixel bytes 00 F8
    // read as 0xF800, all red bits set, which must widen from 31 to 255.
    const TBytes masks565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    return {
        // Rows bottom-up: the bottom row is 1 0 1, the top row 0 1 0.
        {"1 bit",
         MakeBmp(40, 3, 2, 1, 0, blackRed, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}),
         pf1bit,
         3,
         2,
         {{0, 0, Black}, {1, 0, Red}, {2, 0, Black}, {0, 1, Red}, {1, 1, Black}, {2, 1, Red}}},
        {"4 bits", MakeBmp(40, 2, 1, 4, 0, sixteen, {0x12, 0, 0, 0}), pf4bit, 2, 1, {{0, 0, Blue}, {1, 0, Green}}},
        {"8 bits, 3 colours used",
         MakeBmp(40, 1, 2, 8, 0, three, {2, 0, 0, 0, 1, 0, 0, 0}, 3),
         pf8bit,
         1,
         2,
         {{0, 0, Red}, {0, 1, White}}},
        // Bottom row: a run of 4 × index 1; top row: 3 literal indexes 2 1 2 (padded), a run of 1 × 3, the end.
        {"RLE8",
         MakeBmp(40, 4, 2, 8, 1, rlePalette, {4, 1, 0, 0, 0, 3, 2, 1, 2, 0, 1, 3, 0, 1}, 4),
         pf8bit,
         4,
         2,
         {{0, 1, Red}, {3, 1, Red}, {0, 0, Green}, {1, 0, Red}, {2, 0, Green}, {3, 0, Blue}}},
        {"5-6-5 bit fields",
         MakeBmp(40, 2, 1, 16, 3, masks565, {0x00, 0xF8, 0xE0, 0x07}),
         pf16bit,
         2,
         1,
         {{0, 0, Red}, {1, 0, Green}}},
        {"24 bits",
         MakeBmp(40, 2, 2, 24, 0, {}, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}),
         pf24bit,
         2,
         2,
         {{0, 1, Red}, {1, 1, Green}, {0, 0, Blue}, {1, 0, White}}},
        {"32 bits with alpha",
         MakeBmp(40, 1, 1, 32, 0, {}, {10, 20, 30, 128}),
         pf32bit,
         1,
         1,
         {{0, 0, {10, 20, 30, 128}}}},
        {"top-down",
         MakeBmp(40, 1, -2, 24, 0, {}, {0, 0, 255, 0, 255, 0, 0, 0}),
         pf24bit,
         1,
         2,
         {{0, 0, Red}, {0, 1, Blue}}},
        {"core header", MakeBmp(12, 1, 1, 24, 0, {}, {0, 255, 0, 0}), pf24bit, 1, 1, {{0, 0, Green}}},
        {"V5 header", MakeBmp(124, 1, 1, 24, 0, {}, {255, 0, 0, 0}), pf24bit, 1, 1, {{0, 0, Blue}}},
    };
}

TEST(Bmp, FixturesLoadExactly)
{
    for (const TBmpCase& c : BmpCases()) {
        SCOPED_TRACE(c.Name);
        auto s = StreamOf(c.File);
        TBitmap bitmap;
        bitmap.LoadFromStream(*s);
        EXPECT_EQ(bitmap.PixelFormat(), c.Format);
        ASSERT_EQ(bitmap.Width(), c.Width);
        ASSERT_EQ(bitmap.Height(), c.Height);
        for (const TPixelAt& p : c.Pixels)
            EXPECT_EQ(bitmap.GetPixelBGRA(p.X, p.Y), p.Color) << p.X << "," << p.Y;
        EXPECT_EQ(s->Position(), s->Size()) << "the stream is left right behind the file";
    }
}

TEST(Bmp, TwoFilesBackToBackLoadOneAfterTheOther)
{
    // Each file is 14 + 40 + 4 = 58 bytes long. The second starts at 58, so its pixel offset of 54
    // has to be taken from where its load began, not from the start of the stream.
    TBytes both = MakeBmp(40, 1, 1, 24, 0, {}, {0, 0, 255, 0});
    const TBytes second = MakeBmp(40, 1, 1, 24, 0, {}, {255, 0, 0, 0});
    both.insert(both.end(), second.begin(), second.end());
    auto s = StreamOf(both);
    TBitmap first, next;
    first.LoadFromStream(*s);
    next.LoadFromStream(*s);
    EXPECT_EQ(first.GetPixelBGRA(0, 0), Red);
    EXPECT_EQ(next.GetPixelBGRA(0, 0), Blue);
    EXPECT_EQ(s->Position(), s->Size());
}

TEST(Bmp, RoundTripsAreByteExactAndTheWriterWritesTheClassicHeaders)
{
    for (TPixelFormat format : {pf24bit, pf32bit}) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(3, 2);
        // The values differ from pixel to pixel, so swapped rows or channels show up: pixel (2, 1)
        // is {80, 90, 3, 15}.
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x)
                bitmap.SetPixelBGRA(x, y, TBGRA{uint8_t(x * 40), uint8_t(y * 90), uint8_t(x + y), uint8_t(7 * x + 1)});
        TMemoryStream saved;
        bitmap.SaveToStream(saved);
        const TBytes bytes = BytesOf(saved);
        const size_t stride = 12; // 9 bytes padded to 12, or 3 × 4
        ASSERT_EQ(bytes.size(), 54 + 2 * stride);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[10], 54);                          // pixels right behind the headers
        EXPECT_EQ(bytes[14], 40);                          // info header size
        EXPECT_EQ(bytes[22], 2);                           // positive height: bottom-up
        EXPECT_EQ(bytes[28], format == pf24bit ? 24 : 32); // bits
        EXPECT_EQ(bytes[30], 0);                           // uncompressed
        EXPECT_EQ(bytes[54 + 1], 90);                      // the first stored row is the bottom row (G = 90)
        saved.SetPosition(0);
        TBitmap loaded;
        loaded.LoadFromStream(saved);
        EXPECT_EQ(loaded.PixelFormat(), format);
        TMemoryStream again;
        loaded.SaveToStream(again);
        // Bytes are compared and not the pixels set above, since a 24-bit bitmap has no room for
        // their alpha.
        EXPECT_EQ(BytesOf(again), bytes);
    }
}

TEST(Bmp, MalformedAndTruncatedFilesRaiseClearErrors)
{
    // Two rows of 6 bytes padded to 8 make 16 pixel bytes, so the valid file has 70 bytes.
    const TBytes good = MakeBmp(40, 2, 2, 24, 0, {}, TBytes(16, 9));
    // Returns a copy of the good file with bytes replaced from offset at on. The offsets used
    // below are 0 for the signature, 10 pixel offset, 14 header size, 18 width followed by height,
    // 28 bits per pixel and 30 compression.
    auto with = [&](size_t at, std::initializer_list<uint8_t> patch) {
        TBytes b = good;
        std::copy(patch.begin(), patch.end(), b.begin() + long(at));
        return b;
    };
    struct TBad {
        const char* Name;
        TBytes File;
        // Null stands for a message of which just "exceeds the limit" is looked for. The two large
        // sizes differ in how they fail: A0 86 01 00 is 100000 and is refused for its size, while
        // 10 27 00 00 is 10000, which passes the limit and fails when the pixel data run out.
        const char* Message;
    } cases[] = {
        {"not BM", with(0, {'B', 'X'}), "Bitmap image is not valid"},
        {"header size 20", with(14, {20}), "Bitmap image is not valid"},
        {"7 bits", with(28, {7}), "Bitmap image is not valid"},
        {"JPEG compression", with(30, {4}), "Bitmap image is not valid"},
        {"RLE8 with 24 bits", with(30, {1}), "Bitmap image is not valid"},
        {"pixels inside the headers", with(10, {20}), "Bitmap image is not valid"},
        {"pixel data cut short", TBytes(good.begin(), good.end() - 1), "Stream read error"},
        {"100000 × 100000 in a small file", with(18, {0xA0, 0x86, 0x01, 0, 0xA0, 0x86, 0x01, 0}), nullptr},
        {"10000 × 10000 in a small file", with(18, {0x10, 0x27, 0, 0, 0x10, 0x27, 0, 0}), "Stream read error"},
        {"RLE8 top-down", MakeBmp(40, 1, -1, 8, 1, TBytes(1024, 0), {0, 1}), "Bitmap image is not valid"},
        {"RLE8 without its end", MakeBmp(40, 4, 2, 8, 1, TBytes(1024, 0), {4, 1, 0, 0}), "Stream read error"},
        {"RLE8 literal past the data", MakeBmp(40, 4, 1, 8, 1, TBytes(1024, 0), {0, 40, 1}), "Stream read error"},
        {"301 colours", MakeBmp(40, 1, 1, 8, 0, {}, {0, 0, 0, 0}, 301), "Bitmap image is not valid"},
    };
    for (const TBad& c : cases) {
        SCOPED_TRACE(c.Name);
        auto s = StreamOf(c.File);
        TBitmap bitmap;
        try {
            bitmap.LoadFromStream(*s);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            if (c.Message != nullptr)
                EXPECT_EQ(e.Message(), c.Message);
            else
                EXPECT_NE(std::string(e.Message()).find("exceeds the limit"), std::string::npos) << e.Message();
        }
    }
    // Every proper prefix of the valid file, from empty to 69 bytes, must raise a read error.
    for (size_t length = 0; length < good.size(); ++length) {
        auto s = StreamOf(TBytes(good.begin(), good.begin() + long(length)));
        TBitmap bitmap;
        EXPECT_THROW(bitmap.LoadFromStream(*s), EReadError) << length << " bytes";
    }
}

TEST(Bitmap, PixelFormatChangesConvertThePixels)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(2, 1);
    bitmap.SetPixelBGRA(0, 0, TBGRA{0, 0, 250, 255});
    bitmap.SetPixelBGRA(1, 0, TBGRA{10, 10, 10, 255});
    EXPECT_EQ(bitmap.RowBytes(), 8);
    bitmap.SetPixelFormat(pf1bit);
    // By squared distance, red 250 is 62500 from black and 130075 from white.
    EXPECT_EQ(bitmap.GetPixelBGRA(0, 0), Black) << "red is nearer black than white";
    bitmap.SetPalette({{0, 0, 0, 0}, {0, 0, 255, 0}});
    EXPECT_EQ(bitmap.GetPixelBGRA(0, 0), Black) << "a new palette keeps the indexes";
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetPixelBGRA(0, 0, TBGRA{0, 0, 250, 255});
    // Red keeps five bits: 250 >> 3 = 31, and reading widens that to 31 << 3 | 31 >> 2 = 255.
    bitmap.SetPixelFormat(pf16bit);
    EXPECT_EQ(bitmap.RowBytes(), 4);
    EXPECT_EQ(bitmap.GetPixelBGRA(0, 0), (TBGRA{0, 0, 255, 255})) << "248 with its top bits repeated";
    bitmap.SetPixelFormat(pf8bit);
    EXPECT_EQ(bitmap.Palette().size(), 256u);
    EXPECT_EQ(bitmap.GetPixelBGRA(0, 0), Red);
    EXPECT_THROW(bitmap.SetPixelFormat(pfCustom), EInvalidGraphic);
    EXPECT_THROW(bitmap.ScanLine(1), EInvalidGraphicOperation);
    // 70000 × 70000 is 4.9 billion, more than 32 bits hold, so the check must not wrap around to a
    // small size.
    EXPECT_THROW(bitmap.SetSize(70000, 70000), EInvalidGraphic);
    EXPECT_EQ(bitmap.Width(), 2) << "a refused size leaves the bitmap as it was";
}

TEST(Bitmap, SetSizeKeepsThePartThatStillFits)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(2, 2);
    bitmap.Canvas()->SetPixels(1, 1, clRed);
    // The row length grows from 8 to 12 bytes here, so the old pixels must be carried over row by
    // row; one block copy would shift them.
    bitmap.SetSize(3, 3);
    EXPECT_EQ(bitmap.Canvas()->Pixels(1, 1), clRed);
    EXPECT_EQ(bitmap.Canvas()->Pixels(2, 2), clBlack);
}

TEST(Canvas, FillsCopiesStretchesAndReadsPixels)
{
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(4, 3);
    TCanvas* canvas = target.Canvas();
    int changes = 0;
    struct TCounter : TObject {
        int* Count;
        void Changed(TObject*) { ++*Count; }
    } counter;
    counter.Count = &changes;
    target.OnChange = MakeMethod<&TCounter::Changed>(&counter);

    canvas->Brush()->SetColor(clBlue);
    // Clipped to the 4 × 3 bitmap this covers x 0 to 1 and y 1 to 2.
    canvas->FillRect(Rect(-1, 1, 2, 9));
    EXPECT_EQ(canvas->Pixels(0, 0), clBlack);
    EXPECT_EQ(canvas->Pixels(1, 2), clBlue);
    EXPECT_EQ(canvas->Pixels(2, 2), clBlack) << "right edge excluded";
    EXPECT_EQ(canvas->Pixels(4, 0), -1);
    // One fill reports one change, not one per pixel, and reading pixels reports none.
    EXPECT_EQ(changes, 1);
    // The brush is still blue, so pixel (0, 0) staying black shows that a clear brush fills
    // nothing.
    canvas->Brush()->SetStyle(bsClear);
    canvas->FillRect(Rect(0, 0, 4, 3));
    EXPECT_EQ(canvas->Pixels(0, 0), clBlack);

    TBitmap source;
    source.SetPixelFormat(pf32bit);
    source.SetSize(2, 1);
    source.SetPixelBGRA(0, 0, TBGRA{0, 0, 255, 40});
    source.SetPixelBGRA(1, 0, TBGRA{0, 255, 0, 50});
    // Two pixels are spread over four columns, so column x takes source pixel x * 2 / 4: column 1
    // takes 0 and column 2 takes 1.
    canvas->StretchDraw(Rect(0, 0, 4, 2), &source);
    EXPECT_EQ(canvas->Pixels(1, 1), clRed) << "nearest pixel";
    EXPECT_EQ(canvas->Pixels(2, 0), clLime);

    TBitmap alpha;
    alpha.SetPixelFormat(pf32bit);
    alpha.SetSize(3, 1);
    // Drawn at x = 1, the two pixels land in 1 and 2; pixel 0 keeps the zeros, alpha included, of
    // a new 32-bit bitmap.
    alpha.Canvas()->Draw(1, 0, &source);
    EXPECT_EQ(alpha.GetPixelBGRA(1, 0), (TBGRA{0, 0, 255, 40})) << "copies alpha between 32-bit bitmaps";
    EXPECT_EQ(alpha.GetPixelBGRA(2, 0), (TBGRA{0, 255, 0, 50}));
    EXPECT_EQ(alpha.GetPixelBGRA(0, 0), (TBGRA{0, 0, 0, 0}));

    // Overlapping copy within one bitmap reads the pixels as they were.
    alpha.Canvas()->CopyRect(Rect(0, 0, 2, 1), alpha.Canvas(), Rect(1, 0, 3, 1));
    // Copied in place from right to left, pixel 1 would be overwritten first and then read for
    // pixel 0, giving green twice.
    EXPECT_EQ(alpha.GetPixelBGRA(0, 0), (TBGRA{0, 0, 255, 40}));
    EXPECT_EQ(alpha.GetPixelBGRA(1, 0), (TBGRA{0, 255, 0, 50}));

    TBitmap paletted;
    paletted.SetPixelFormat(pf4bit);
    paletted.SetSize(1, 1);
    // TColor keeps red in its low byte, so this is red 240, nearer to 255 than to the 128 of the
    // dark red.
    paletted.Canvas()->SetPixels(0, 0, 0x0000F0);
    EXPECT_EQ(paletted.Canvas()->Pixels(0, 0), clRed) << "the nearest of the 16 standard colours";
}

} // namespace
} // namespace vx
