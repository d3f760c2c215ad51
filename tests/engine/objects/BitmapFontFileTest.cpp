// The bitmap font's own file: its bytes, its round trip, the older form with a plain BMP, and damaged or foreign
// files, which leave the font as it was. Also the font in component streams.
#include "engine/objects/GLBitmapFont.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/ZLib.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace vx {
namespace {

// Builds a binary string from integers, so expected bytes such as 0xC3 can be listed without
// casts. Zero bytes are kept, since characters are appended one at a time.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

// Builds the expected 196-byte header by hand, independently of the code that saves it. The
// parameters let a test ask for an older version or another magic number; what is not set below
// stays zero.
std::string Header(int32_t version = 2, int32_t magic = 555159)
{
    std::string h(196, '\0');
    // The text is stored with its length in front: 26 in the first byte, then 26 characters from
    // offset 1.
    h[0] = 26;
    h.replace(1, 26, "Velmarax Bitmap Fonts File");
    // The magic number sits at offset 72 and the version at 76, both copied in the machine's byte
    // order. The byte check in the first test expects them low byte first.
    std::memcpy(h.data() + 72, &magic, 4);
    std::memcpy(h.data() + 76, &version, 4);
    for (int offset : {184, 188, 192})
        h.replace(static_cast<size_t>(offset), 4, Bytes({0xF1, 0xD8, 0xFF, 0xFF}));
    return h;
}

// Makes a picture whose red depends on x and green on y, so a shifted, flipped or transposed
// picture gives a different colour at a sampled pixel. At the sizes used here, up to 24 × 16, x *
// 7 is at most 161 and does not spill into green.
std::unique_ptr<TBitmap> Picture(int width, int height)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap->Canvas()->SetPixels(x, y, static_cast<TColor>((x * 7) | ((y * 5) << 8) | (0x40 << 16)));
    return bitmap;
}

// A font whose every setting differs from its initial value.
std::unique_ptr<TGLBitmapFont> SampleFont()
{
    auto font = std::make_unique<TGLBitmapFont>(nullptr);
    std::unique_ptr<TBitmap> picture = Picture(24, 16);
    font->Glyphs()->Assign(picture.get());
    font->SetGlyphsIntervalX(2);
    font->SetGlyphsIntervalY(3);
    // 300 does not fit in one byte, so the saved file must use the two-byte integer form for it,
    // and the offsets after it move by one.
    font->SetCharWidth(300);
    font->SetCharHeight(12);
    font->SetHSpace(4);
    // Zero is a real change here, because the spacing of a new font is 1.
    font->SetVSpace(0);
    font->SetMagFilter(maNearest);
    font->SetMinFilter(miLinearMipmapLinear);
    font->SetGlyphsAlpha(tiaLuminanceSqrt);
    font->Ranges()->Add(' ', '}');
    TBitmapFontRange* high = font->Ranges()->Add(static_cast<char>(200), static_cast<char>(200));
    // The first range, ' ' to '}', covers 125 - 32 + 1 = 94 glyphs with indices 0 to 93, so the
    // second continues at 94.
    high->SetStartGlyphIdx(94);
    return font;
}

// The values part of SampleFont's file, by hand.
const std::string cSampleValues = Bytes({2, 2, 2, 3, 3, 0x2C, 0x01, 2, 12, 2, 4, 2, 0, // gaps, cell, spacing
                                         2, 0, 2, 5, 2, 4,           // maNearest, miLinearMipmapLinear,
                                                                     // tiaLuminanceSqrt
                                         2, 2,                       // two ranges
                                         6, 1, ' ', 6, 1, '}', 2, 0, //
                                         0x14, 2, 0, 0, 0, 0xC3, 0x88, 0x14, 2, 0, 0, 0, 0xC3, 0x88, 2, 94});

std::string Save(TGLBitmapFont& font)
{
    TStringStream out;
    font.SaveToStream(&out);
    return out.DataString();
}

void Load(TGLBitmapFont& font, const std::string& bytes)
{
    TStringStream in(bytes);
    font.LoadFromStream(&in);
}

// Everything a load may change, as text.
std::string State(TGLBitmapFont& font)
{
    std::string s = std::to_string(font.GlyphsIntervalX()) + " " + std::to_string(font.GlyphsIntervalY()) + " " +
                    std::to_string(font.CharWidth()) + " " + std::to_string(font.CharHeight()) + " " +
                    std::to_string(font.HSpace()) + " " + std::to_string(font.VSpace()) + " " +
                    std::to_string(font.MagFilter()) + " " + std::to_string(font.MinFilter()) + " " +
                    std::to_string(font.GlyphsAlpha()) + " |";
    for (int i = 0; i < font.Ranges()->Count(); ++i)
        s += " " + font.Ranges()->Items(i)->GetDisplayName();
    s += " | " + std::to_string(font.Glyphs()->Width()) + "x" + std::to_string(font.Glyphs()->Height());
    // The pixel is read only when there is a picture with some width, so an empty font can be
    // described too. The mask keeps the three colour bytes.
    if (TBitmap* bitmap = font.Glyphs()->Bitmap(); bitmap != nullptr && font.Glyphs()->Width() > 0)
        s += " " + std::to_string(bitmap->Canvas()->Pixels(5, 3) & 0xFFFFFF);
    return s;
}

TEST(BitmapFontFile, HeaderAndValuesAreTheHandBuiltBytesAndTheBlockHoldsA32BitBmp)
{
    std::unique_ptr<TGLBitmapFont> font = SampleFont();
    const std::string file = Save(*font);
    // Stops the test here if the file is too short, since the cuts below need the header and all
    // the values to be present.
    ASSERT_GT(file.size(), 196 + cSampleValues.size());
    EXPECT_EQ(file.substr(0, 196), Header());
    EXPECT_EQ(file.substr(72, 8), Bytes({0x97, 0x78, 0x08, 0x00, 2, 0, 0, 0}));
    EXPECT_EQ(file.substr(196, cSampleValues.size()), cSampleValues);

    // The block: version 100, the size, then the compressed 32-bit BMP behind its 8-byte length.
    TStringStream block(file.substr(196 + cSampleValues.size()));
    int64_t lengthAt;
    {
        TReader reader(block);
        EXPECT_EQ(reader.ReadInteger(), 100);
        EXPECT_EQ(reader.ReadInteger(), 24);
        EXPECT_EQ(reader.ReadInteger(), 16);
        // These three integers and the two 64-bit values after them are stepped over, not checked.
        for (int i = 0; i < 3; ++i)
            reader.ReadInteger();
        reader.ReadInt64();
        reader.ReadInt64();
        lengthAt = reader.Position();
    }
    int64_t length;
    std::memcpy(&length, block.DataString().data() + lengthAt, 8);
    // The compressed data must reach exactly to the end of the file: the position of the length,
    // its eight bytes and the data add up to the whole block.
    ASSERT_EQ(lengthAt + 8 + length, block.Size());
    const std::vector<uint8_t> bmp = DecompressBuf(block.DataString().data() + lengthAt + 8, length);
    // A BMP starts with a 14-byte file header and a 40-byte information header, 54 bytes together.
    // The bits per pixel are at offset 28, so the size has to be known before the bytes are read.
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(bmp[28], 32) << "bits per pixel";
}

TEST(BitmapFontFile, SavedAndLoadedIntoAFreshFontEverySettingComesBack)
{
    TTempFolder folder("bitmapfont");
    const std::string fileName = (folder.Path() / "sample.FONTx").string();
    std::unique_ptr<TGLBitmapFont> font = SampleFont();
    font->SaveToFile(fileName);
    TGLBitmapFont copy(nullptr);
    copy.LoadFromFile(fileName);
    EXPECT_EQ(State(copy), State(*font));
    EXPECT_EQ(copy.MagFilter(), maNearest);
    EXPECT_EQ(copy.MinFilter(), miLinearMipmapLinear);
    EXPECT_EQ(copy.Ranges()->Items(1)->StartCode(), 200);
    // A load must mark the texture as outdated, otherwise the next draw would go on using the
    // previous picture.
    EXPECT_TRUE(copy.TextureModified());
    EXPECT_EQ(copy.GetCharWidth('A'), 300) << "the widths follow the loaded cell";
    // Saving the copy again and comparing the bytes covers the whole picture, while State looks at
    // one pixel of it.
    EXPECT_EQ(Save(copy), Save(*font));

    // Empty names do nothing.
    copy.SaveToFile("");
    copy.LoadFromFile("");
    EXPECT_EQ(State(copy), State(*font));
}

TEST(BitmapFontFile, NoRangesReadBackEmptyAndAVersion1FileHoldsAPlainBmp)
{
    TGLBitmapFont empty(nullptr);
    std::unique_ptr<TBitmap> picture = Picture(8, 8);
    empty.Glyphs()->Assign(picture.get());
    const std::string file = Save(empty);
    // The values of a font whose settings were left alone: gaps 0, cell 16 × 16, spacings 1, both
    // filters 1, alpha mode 0, and a range count of 0.
    EXPECT_EQ(file.substr(196, 20), Bytes({2, 0, 2, 0, 2, 16, 2, 16, 2, 1, 2, 1, 2, 1, 2, 1, 2, 0, 2, 0}));
    std::unique_ptr<TGLBitmapFont> font = SampleFont();
    // Loads over a font that already has two ranges, which shows that loading replaces the ranges
    // and does not add to them.
    Load(*font, file);
    EXPECT_EQ(font->Ranges()->Count(), 0);
    EXPECT_EQ(State(*font), State(empty));

    TStringStream bmp;
    std::unique_ptr<TBitmap> old = Picture(16, 8);
    SaveBitmapToBmpStream(*old, bmp);
    // Version 1 has the same tagged values, but the plain BMP follows them directly, with no block
    // values, length or compression.
    const std::string version1 =
        Header(1) + Bytes({2, 0, 2, 0, 2, 8, 2, 8, 2, 1, 2, 1, 2, 0, 2, 0, 2, 6, 2, 1, 6, 1, 'a', 6, 1, 'p', 2, 3}) +
        bmp.DataString();
    TGLBitmapFont loaded(nullptr);
    Load(loaded, version1);
    // 'a' to 'p' is 16 characters, so a range starting at glyph 3 ends at 3 + 15 = 18. The last
    // number is the colour that Picture gives pixel (5, 3).
    EXPECT_EQ(State(loaded), "0 0 8 8 1 1 0 0 6 | ASCII [#97, #112] -> Glyphs [3, 18] | 16x8 " +
                                 std::to_string((5 * 7) | ((3 * 5) << 8) | (0x40 << 16)));
}

TEST(BitmapFontFile, ForeignOrDamagedFilesRaiseAndLeaveTheFontAsItWas)
{
    std::unique_ptr<TGLBitmapFont> sample = SampleFont();
    const std::string good = Save(*sample);
    // The nine settings take 19 bytes: eight of two bytes and the cell width of 300 with three.
    // The range count follows at offset 19 and takes two bytes, so the ranges begin at 21.
    const size_t valuesAt = 196, countAt = valuesAt + 19, rangesAt = countAt + 2;
    const size_t blockAt = valuesAt + cSampleValues.size();
    // The block's length field follows its eight tagged values.
    TStringStream blockStream(good.substr(blockAt));
    int64_t lengthAt;
    {
        TReader reader(blockStream);
        for (int i = 0; i < 6; ++i)
            reader.ReadInteger();
        reader.ReadInt64();
        reader.ReadInt64();
        // The reader counts from the start of the block, so the block's own offset is added to get
        // a position in the whole file.
        lengthAt = static_cast<int64_t>(blockAt) + reader.Position();
    }
    // Changes the length field alone, so a failure in these cases comes from the length and not
    // from other damage.
    auto withLength = [&](int64_t length) {
        std::string s = good;
        std::memcpy(s.data() + lengthAt, &length, 8);
        return s;
    };
    // Replaces the two bytes of the count with a tagged integer of any size. Tag 4 is followed by
    // four bytes, low byte first, while 0xFF after tag 2 is read as -1.
    auto withCount = [&](std::initializer_list<int> count) {
        return good.substr(0, countAt) + Bytes(count) + good.substr(countAt + 2);
    };
    // Each case breaks the good file in one place. The foreign file must stay first, because the
    // message check at the end uses cases[0].
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"another format", std::string("BM") + good.substr(2, 70) + std::string(4, '\0') + good.substr(76)},
        {"cut inside the header", good.substr(0, 100)},
        {"cut inside the values", good.substr(0, valuesAt + 5)},
        {"cut inside a range", good.substr(0, rangesAt + 4)},
        {"cut inside the block", good.substr(0, good.size() - 10)},
        {"a billion ranges", withCount({4, 0x00, 0xCA, 0x9A, 0x3B})},
        {"a negative range count", withCount({2, 0xFF})},
        {"a length beyond the end", withLength(static_cast<int64_t>(good.size()))},
        {"a negative length", withLength(-5)},
        {"a filter out of range", good.substr(0, valuesAt + 13) + Bytes({2, 9}) + good.substr(valuesAt + 15)},
        {"a range value of another kind", good.substr(0, rangesAt) + Bytes({2, 32}) + good.substr(rangesAt + 3)},
    };
    for (const Case& c : cases) {
        // Each case starts from a new font with its own picture, range and cell width. A load that
        // stored some values before failing would therefore show up as a difference in State.
        TGLBitmapFont font(nullptr);
        std::unique_ptr<TBitmap> picture = Picture(8, 8);
        font.Glyphs()->Assign(picture.get());
        font.Ranges()->Add('0', '9');
        font.SetCharWidth(7);
        const std::string before = State(font);
        EXPECT_ANY_THROW(Load(font, c.bytes)) << c.what;
        EXPECT_EQ(State(font), before) << c.what;
    }
    TGLBitmapFont font(nullptr);
    // The loop above accepts any exception; here the type and the message are checked as well.
    // Reaching the line after Load means that nothing was raised.
    try {
        Load(font, cases[0].bytes);
        ADD_FAILURE() << "a foreign file loaded";
    } catch (const EFilerError& e) {
        EXPECT_STREQ(e.what(), "Not a bitmap font file");
    }
}

std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    // Writing leaves the position at the end, so the stream must be rewound before the conversion
    // can read it.
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

TEST(BitmapFontFile, TheFontRoundTripsInComponentStreamsWithoutItsDefaults)
{
    TGLBitmapFont font(nullptr);
    font.SetName("Font1");
    std::unique_ptr<TBitmap> picture = Picture(16, 8);
    font.Glyphs()->Assign(picture.get());
    font.Ranges()->Add(static_cast<char>(200), static_cast<char>(200))->SetStartGlyphIdx(3);
    font.SetVSpace(5);
    const std::string text = AsText(&font);
    // Cell width and horizontal spacing still have their defaults, so they must be absent from the
    // text. The changed vertical spacing is written, and so is the gap, even though it is 0.
    EXPECT_EQ(text.find("CharWidth"), std::string::npos) << text;
    EXPECT_EQ(text.find("HSpace"), std::string::npos) << text;
    EXPECT_NE(text.find("VSpace = 5"), std::string::npos) << text;
    EXPECT_NE(text.find("GlyphsIntervalX = 0"), std::string::npos) << text;

    TMemoryStream binary;
    WriteComponentToStream(binary, &font);
    const std::string bytes(reinterpret_cast<const char*>(binary.Memory()), static_cast<size_t>(binary.Size()));
    // Character 200 is stored as UTF-8, with tag 0x14 and a four-byte length of 2, just as in the
    // font's own file.
    EXPECT_NE(bytes.find(std::string("StartASCII") + Bytes({0x14, 2, 0, 0, 0, 0xC3, 0x88})), std::string::npos);
    binary.SetPosition(0);
    TGLBitmapFont copy(nullptr);
    ReadComponentFromStream(binary, &copy);
    EXPECT_EQ(State(copy), State(font));
}

TEST(BitmapFont, AssignCopiesTheSettingsAsTheyStandThenInvalidates)
{
    std::unique_ptr<TGLBitmapFont> sample = SampleFont();
    // Settings a file may hold but the setters would correct.
    Load(*sample, Save(*sample).replace(196, 2, Bytes({2, 0xFD})));
    ASSERT_EQ(sample->GlyphsIntervalX(), -3);
    TGLBitmapFont copy(nullptr);
    copy.Assign(sample.get());
    EXPECT_EQ(State(copy), State(*sample));
    EXPECT_EQ(copy.GetCharWidth('x'), 300);
    EXPECT_TRUE(copy.TextureModified());
    // Columns are the picture width plus the gap, divided by the cell width plus the gap. That is
    // 21 / 297, which is 0 in integer division.
    EXPECT_EQ(copy.GlyphColumns(), (24 - 3) / 297);
}

} // namespace
} // namespace vx
