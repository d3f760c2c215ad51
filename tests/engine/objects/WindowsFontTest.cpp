// The system-font bitmap fonts: the glyph layout and size search measured through fixed widths, the italic
// correction, the stored font's file and the wide font's character table.
#include "engine/objects/GLWideBitmapFont.h"
#include "engine/objects/GLWindowsFont.h"

#include "engine/scene/GLStage.h"
#include "rtl/ClassesStreams.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vx {
namespace {

// Fixed widths per character, a fixed text height, and a record of what is drawn where.
class TFixedTextService : public IBitmapFontTextService {
public:
    // One TextRect call as the font made it, with its own copy of the text so that it can be
    // checked after loading.
    struct TDraw {
        TRect Clip;
        int32_t X, Y;
        std::u16string Text;
    };
    void Prepare(TBitmap&, TFont&) override { ++Loads; }
    // Adds up the widths of the single characters, taking DefaultWidth for one without an entry:
    // with the values below "Ma" is 10 + 14 = 24. There is no kerning, so the expected layouts can
    // be worked out by hand.
    int32_t TextWidth(const std::u16string& text) override
    {
        int32_t width = 0;
        for (char16_t c : text) {
            auto found = Widths.find(c);
            width += found != Widths.end() ? found->second : DefaultWidth;
        }
        return width;
    }
    int32_t TextHeight(const std::u16string&) override { return Height; }
    void TextRect(const TRect& rect, int32_t x, int32_t y, const std::u16string& text) override
    {
        Draws.push_back({rect, x, y, text});
    }
    // The first recorded draw whose text begins with the character, or null. Only the first unit
    // is compared because the font draws a character with a blank after it, as in "i ". The
    // pointer is good until the next draw is recorded, since the vector may then move.
    const TDraw* DrawOf(char16_t c) const
    {
        for (const TDraw& d : Draws)
            if (!d.Text.empty() && d.Text[0] == c)
                return &d;
        return nullptr;
    }

    // These stay at 10 while the tests vary DefaultWidth, so an upright font's CharWidth is
    // expected to be 10 + 2 = 12 whether the other characters are 14 or 20 wide.
    std::map<char16_t, int32_t> Widths{{u'M', 10}, {u'W', 10}, {u'_', 10}};
    int32_t DefaultWidth = 14;
    int32_t Height = 12;
    std::vector<TDraw> Draws;
    // Pictures laid out: one each time the font is loaded.
    int Loads = 0;
};

// A scene object that counts the font's change notifications.
class TCountingUser : public TGLBaseSceneObject {
    VX_CLASS(TCountingUser, TGLBaseSceneObject)
public:
    using TGLBaseSceneObject::TGLBaseSceneObject;
    // Counts only calls whose sender is a bitmap font, so that notifications from other objects do
    // not blur the tests. The call is not passed on to the base class.
    void NotifyChange(TObject* Sender) override
    {
        if (dynamic_cast<TGLCustomBitmapFont*>(Sender) != nullptr)
            ++Told;
    }
    int Told = 0;
};

// A Windows font drawing through the fixed service, holding only the codes of the given ranges.
struct TFixedFont {
    // Both members are complete when this body runs. The service is set before the ranges, so
    // whatever the font measures afterwards comes from the fixed widths.
    explicit TFixedFont(std::initializer_list<std::pair<char, char>> ranges)
    {
        font.SetTextService(&service);
        font.Ranges()->Clear();
        for (auto [start, stop] : ranges)
            font.Ranges()->Add(start, stop);
    }
    // Declared before the font and so destroyed after it: the font has been given this object's
    // address.
    TFixedTextService service;
    TGLWindowsBitmapFont font{nullptr};
};

TEST(WindowsFontLayout, SixteenCellsChooseTheWidePictureOverTheTallOneOfTheSameArea)
{
    // Cells 16 wide, 14 high: 64 × 64 holds only 15 of them; 128 × 64 and 64 × 128 hold all 16.
    TFixedFont f({{'a', 'p'}});
    // A cell is the character's 14 + 2 = 16 pixels wide and 12 + 2 = 14 high, which is where the
    // expected CharHeight comes from.
    f.font.LoadWindowsFont();
    EXPECT_EQ(f.font.CharWidth(), 12);
    EXPECT_EQ(f.font.CharHeight(), 14);
    EXPECT_EQ(f.font.FontTextureWidth(), 128);
    EXPECT_EQ(f.font.FontTextureHeight(), 64);
    EXPECT_EQ(f.font.GetCharWidth('a'), 14);
    // 'q' is the code right after the range, so an end taken one too far would show here.
    EXPECT_EQ(f.font.GetCharWidth('q'), 0);
    // Eight cells a row; 'i' starts the second row.
    const TFixedTextService::TDraw* i = f.service.DrawOf(u'i');
    ASSERT_NE(i, nullptr);
    // 'i' is the ninth character, and 128 / 16 = 8 fit in a row, so its cell is the first one of
    // row 1, from y = 14 to 28.
    EXPECT_EQ(i->Clip, Rect(0, 14, 16, 28));
    // The text starts one pixel inside the cell on both axes: 0 + 1 and 14 + 1.
    EXPECT_EQ(i->X, 1);
    EXPECT_EQ(i->Y, 15);
    EXPECT_EQ(i->Text, u"i ");
    EXPECT_EQ(f.service.Draws.size(), 16u);
    TTexPoint topLeft, bottomRight;
    f.font.GetCharTexCoords('i', topLeft, bottomRight);
    // The rectangle is drawn in by 1.05 pixels left and right and by 0.05 above and below. S runs
    // from the left edge; T runs from the bottom, so a distance from the top is taken from the
    // height: (64 − 14.05) / 64 is about 0.78.
    EXPECT_FLOAT_EQ(topLeft.S, 1.05f / 128);
    EXPECT_FLOAT_EQ(topLeft.T, (64 - 14.05f) / 64);
    EXPECT_FLOAT_EQ(bottomRight.S, (16 - 1.05f) / 128);
    EXPECT_FLOAT_EQ(bottomRight.T, (64 - 27.95f) / 64);
}

TEST(WindowsFontLayout, AFontChangeAnswersTheNewWidthsBeforeTheNextDraw)
{
    TFixedFont f({{'a', 'c'}});
    f.font.LoadWindowsFont();
    const int32_t before = f.font.CalcStringWidth("abc");
    EXPECT_EQ(f.font.GetCharWidth('b'), 14);
    // A larger font: each character 6 wider.
    f.service.DefaultWidth = 20;
    // The service answers with the new width by now, so the measuring that the size change brings
    // about finds 20 and not 14.
    f.font.Font()->SetSize(f.font.Font()->Size() + 4);
    // Three characters, 6 wider each, make 18; the spacing between them is the same before and
    // after and drops out.
    EXPECT_EQ(f.font.CalcStringWidth("abc"), before + 18);
    EXPECT_EQ(f.font.GetCharWidth('b'), 20);
    EXPECT_EQ(f.font.GetCharWidth('d'), 0) << "outside the ranges";
}

// A new font draws no picture until one is read: a text service set by then measures it, once, whether the height,
// the picture, a width or the text's coordinates are read first.
TEST(WindowsFontLayout, ANewFontIsLoadedOnceWhenFirstReadWithWhatItIsGivenByThen)
{
    // Each entry is a different first access to a fresh font and returns something other than 0
    // once the font is loaded.
    const std::vector<std::function<int32_t(TGLWindowsBitmapFont&)>> firstReads = {
        [](TGLWindowsBitmapFont& font) { return font.CharHeight(); },
        [](TGLWindowsBitmapFont& font) { return font.CharWidth(); },
        [](TGLWindowsBitmapFont& font) { return font.Glyphs()->Width(); },
        [](TGLWindowsBitmapFont& font) { return font.GetCharWidth('b'); },
        [](TGLWindowsBitmapFont& font) {
            TTexPoint topLeft, bottomRight;
            font.GetCharTexCoords('b', topLeft, bottomRight);
            // Texture coordinates are fractions of the picture, which a plain cast would cut to 0;
            // the factor 1000 keeps enough of them for the check against 0.
            return static_cast<int32_t>(bottomRight.S * 1000);
        },
    };
    for (size_t read = 0; read < firstReads.size(); ++read) {
        SCOPED_TRACE("first read " + std::to_string(read));
        TFixedTextService service;
        service.Height = 40;
        service.DefaultWidth = 20;
        TGLWindowsBitmapFont font(nullptr);
        font.SetTextService(&service);
        // Neither creating the font nor giving it a service may load it; the load has to wait for
        // the first read below.
        EXPECT_EQ(service.Loads, 0);
        EXPECT_NE(firstReads[read](font), 0);
        EXPECT_EQ(service.Loads, 1);
        // 40 + 2: the height comes from this service, so the font was not measured with anything
        // set before it.
        EXPECT_EQ(font.CharHeight(), 42);
        EXPECT_EQ(font.CharWidth(), 12);
        EXPECT_EQ(font.GetCharWidth('b'), 20);
        EXPECT_EQ(font.Glyphs()->Width(), 512);
        // The reads since the first one must be answered from the tables already built.
        EXPECT_EQ(service.Loads, 1) << "loaded again without a change";
    }
}

TEST(WindowsFontLayout, TheWrapLooksAtTheNextCodeEvenWhenItHasNoWidth)
{
    // After 'C' comes 'D', outside the ranges: the wrap test adds its width 0, so the wide 'E' follows on the same
    // row, past the picture's edge.
    TFixedFont f({{'A', 'C'}, {'E', 'E'}});
    // The cell of 'E' becomes 40 + 2 = 42 wide. 'A', 'B' and 'C' take 16 each, so it starts at 48
    // and ends at 90, beyond the 64-pixel picture.
    f.service.Widths[u'E'] = 40;
    f.font.LoadWindowsFont();
    EXPECT_EQ(f.font.FontTextureWidth(), 64);
    EXPECT_EQ(f.font.FontTextureHeight(), 64);
    const TFixedTextService::TDraw* e = f.service.DrawOf(u'E');
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Clip, Rect(48, 0, 90, 14));
    TTexPoint topLeft, bottomRight;
    f.font.GetCharTexCoords('E', topLeft, bottomRight);
    // The left edge is drawn in as usual: 48 + 1.05 = 49.05.
    EXPECT_FLOAT_EQ(topLeft.S, 49.05f / 64);
}

TEST(WindowsFontLayout, NoPictureLargeEnoughDropsTheSizeToSixAndKeepsTheChangeEventOn)
{
    // Cells wider and taller than the largest picture: every cell wraps into a row that does not fit.
    TCountingUser user(nullptr);
    TFixedFont f({{'A', 'P'}});
    f.service.DefaultWidth = 600;
    f.service.Height = 600;
    // Registered before the failing load, so that the same user can show afterwards whether
    // notifications still arrive.
    f.font.RegisterUser(&user);
    try {
        f.font.LoadWindowsFont();
        FAIL() << "no picture holds 600-pixel rows";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Characters are too large or too many. Unable to create font texture.");
    }
    // The size stays changed after the exception; a caller who catches it finds the font at 6, not
    // at the size it had set.
    EXPECT_EQ(f.font.Font()->Size(), 6);

    // A later change of the picture still reaches the users.
    user.Told = 0;
    TBitmap picture;
    picture.SetSize(8, 8);
    // The failed load must not leave the picture's change event switched off, or this assignment
    // would go unnoticed.
    f.font.Glyphs()->Assign(&picture);
    EXPECT_GT(user.Told, 0);
    f.font.UnRegisterUser(&user);
}

TEST(WindowsFontLayout, AnItalicFontWidensEveryCellByAThirdAndCorrectsTheSpacing)
{
    TFixedFont f({{'A', 'B'}});
    // The style is set before the load, because the widening is worked out when the cells are laid
    // out.
    f.font.Font()->SetStyle(TFontStyles{fsItalic});
    f.service.Widths[u'B'] = 7;
    f.font.LoadWindowsFont();
    // 10 + 2 = 12; a third is 4.
    EXPECT_EQ(f.font.SpacingCorrection(), -4);
    EXPECT_EQ(f.font.CharWidth(), 16);
    // Each width grows by the same 4: 14 + 4 = 18 for 'A' and 7 + 4 = 11 for 'B'.
    EXPECT_EQ(f.font.GetCharWidth('A'), 18);
    EXPECT_EQ(f.font.GetCharWidth('B'), 11);
    // Each character adds its width, HSpace 1 and the correction −4, and the last HSpace is taken
    // off: 29 − 6 − 1 = 22. An upright font gives the same, 14 + 7 + 2 − 1 = 22, so the widening
    // does not spread the text.
    EXPECT_EQ(f.font.CalcStringWidth("AB"), 18 + 11 + 2 * (1 - 4) - 1);

    // Going back to upright has to drop both the correction and the widening, not add to them.
    f.font.Font()->SetStyle(TFontStyles{});
    f.font.LoadWindowsFont();
    EXPECT_EQ(f.font.SpacingCorrection(), 0);
    EXPECT_EQ(f.font.GetCharWidth('A'), 14);
}

TEST(WindowsFontLayout, TheSystemFontRendersEveryRangeCharacterIntoItsCell)
{
    // Through the glyph bitmap's canvas: each code of the range has its measured width and some ink inside its
    // rectangle; the rectangles do not overlap.
    TGLWindowsBitmapFont font(nullptr);
    font.Font()->SetName("DejaVu Sans");
    font.Font()->SetSize(12);
    font.LoadWindowsFont();
    TBitmap* picture = font.Glyphs()->Bitmap();
    TBitmap probe;
    // A second canvas with the same font measures the characters independently of the tables being
    // tested.
    probe.Canvas()->SetFont(font.Font());
    const int w = picture->Width(), h = picture->Height();
    for (char c : std::string("AgW}#")) {
        SCOPED_TRACE(std::string(1, c));
        EXPECT_EQ(font.GetCharWidth(c), probe.Canvas()->TextWidth(std::string(1, c)));
        TTexPoint topLeft, bottomRight;
        font.GetCharTexCoords(c, topLeft, bottomRight);
        // Turns the fractions back into pixel columns. The cast cuts the left side down, and the 1
        // added on the right makes the bound exclusive, so partly covered columns are included.
        const int left = int(topLeft.S * w), right = int(bottomRight.S * w) + 1;
        // T counts from the bottom of the picture and bitmap rows from the top, hence the
        // subtraction from the height; 0.5 rounds to the nearest row.
        const int top = h - int(topLeft.T * h + 0.5f), bottom = h - int(bottomRight.T * h + 0.5f) + 1;
        int ink = 0;
        // The rounding may step outside the picture at its edges, so the bounds are held within it
        // before pixels are read.
        for (int y = std::max(top, 0); y < std::min(bottom, h); ++y)
            for (int x = std::max(left, 0); x < std::min(right, w); ++x)
                ink += (picture->GetPixelBGRA(x, y).G > 128);
        // More than three pixels with green above 128 are asked for, so a stray dot or two does
        // not pass for a glyph.
        EXPECT_GT(ink, 3);
    }
}

// ---- Stored font ----

std::vector<uint8_t> FileBytes(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // vector, which the size checks of the caller catch.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening for output empties an existing file, so one name can be used for one damaged file after
// another.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Appends the low byte first whatever the machine's own order: 300 becomes 2C 01 00 00. The shift
// works on the unsigned value, so −1 becomes four bytes of FF.
void AppendInt32(std::vector<uint8_t>& bytes, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(bits >> shift));
}

TEST(StoredBitmapFont, SavedAndLoadedIntoAFreshFontEveryTableComesBack)
{
    TTempFolder folder("stored_font");
    const std::filesystem::path file = folder.Path() / "font.glf";
    TGLStoredBitmapFont saved(nullptr);
    saved.Font()->SetName("DejaVu Sans");
    saved.Font()->SetSize(14);
    saved.LoadWindowsFont();
    saved.SaveToFile(file.string());

    // Hand-derived: the BMP's own length, then the cell size, 256 rectangles and 256 widths.
    const std::vector<uint8_t> bytes = FileBytes(file);
    // 54 bytes are the two BMP headers, 14 + 40; a file no longer than that could hold no picture,
    // and the reads below need the headers.
    ASSERT_GT(bytes.size(), 54u);
    uint32_t bmpSize;
    // A BMP keeps its own length in the four bytes from offset 2, which tells where the font's
    // tables begin.
    std::memcpy(&bmpSize, bytes.data() + 2, 4);
    // After the picture come three integers, 256 rectangles of four 4-byte values, the count of
    // widths and the widths: 12 + 4096 + 4 + 1024 = 5136 bytes.
    ASSERT_EQ(bytes.size(), bmpSize + 3 * 4 + 256 * 16 + 4 + 256 * 4);
    int32_t header[3];
    std::memcpy(header, bytes.data() + bmpSize, 12);
    EXPECT_EQ(header[0], saved.CharWidth());
    EXPECT_EQ(header[1], saved.CharHeight());
    EXPECT_EQ(header[2], 256);

    TGLStoredBitmapFont loaded(nullptr);
    TCountingUser user(nullptr);
    loaded.RegisterUser(&user);
    loaded.LoadFromFile(file.string());
    EXPECT_TRUE(loaded.Loaded());
    // Loading must tell the users, since texts laid out with the old widths no longer fit.
    EXPECT_GT(user.Told, 0);
    EXPECT_EQ(loaded.CharWidth(), saved.CharWidth());
    EXPECT_EQ(loaded.CharHeight(), saved.CharHeight());
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        ASSERT_EQ(loaded.GetCharWidth(c), saved.GetCharWidth(c)) << code;
        TTexPoint a0, a1, b0, b1;
        saved.GetCharTexCoords(c, a0, a1);
        loaded.GetCharTexCoords(c, b0, b1);
        // Compared bit for bit, not within a tolerance: the coordinates must come back from the
        // file without any rounding.
        ASSERT_EQ(std::memcmp(&a0, &b0, sizeof a0), 0) << code;
        ASSERT_EQ(std::memcmp(&a1, &b1, sizeof a1), 0) << code;
    }
    ASSERT_EQ(loaded.Glyphs()->Width(), saved.Glyphs()->Width());
    for (int y = 0; y < saved.Glyphs()->Height(); ++y)
        for (int x = 0; x < saved.Glyphs()->Width(); ++x)
            ASSERT_EQ(loaded.Glyphs()->Bitmap()->GetPixelBGRA(x, y), saved.Glyphs()->Bitmap()->GetPixelBGRA(x, y));

    // Loaded for good: a later rebuild keeps the loaded picture.
    const int32_t width = loaded.CharWidth();
    loaded.LoadWindowsFont();
    EXPECT_EQ(loaded.CharWidth(), width);
    // The user is declared after the font and destroyed before it, so it is taken off the list
    // while both still exist.
    loaded.UnRegisterUser(&user);
}

TEST(StoredBitmapFont, AMissingOrDamagedFileLeavesTheFontAsItWas)
{
    TTempFolder folder("stored_font_bad");
    TGLStoredBitmapFont font(nullptr);
    // Read before anything is loaded; each failed load below is compared with these values.
    const int32_t charWidth = font.CharWidth(), pictureWidth = font.Glyphs()->Width();
    const int32_t widthOfA = font.GetCharWidth('A');

    // A missing file raises nothing and leaves the font unloaded, whereas the damaged files
    // further down raise EReadError.
    font.LoadFromFile((folder.Path() / "none.glf").string());
    EXPECT_FALSE(font.Loaded());
    EXPECT_EQ(font.CharWidth(), charWidth);

    TBitmap small;
    small.SetPixelFormat(pf24bit);
    small.SetSize(4, 4);
    TMemoryStream bmpStream;
    SaveBitmapToBmpStream(small, bmpStream);
    const std::vector<uint8_t> bmp(static_cast<const uint8_t*>(bmpStream.Memory()),
                                   static_cast<const uint8_t*>(bmpStream.Memory()) + bmpStream.Size());
    // Builds a font file from a sound picture. n and m are the counts written into it,
    // rectsWritten and widthsWritten what really follows, so a file can claim more than it holds.
    auto build = [&](int32_t n, int32_t rectsWritten, int32_t m, int32_t widthsWritten) {
        std::vector<uint8_t> bytes = bmp;
        AppendInt32(bytes, 9);
        AppendInt32(bytes, 11);
        AppendInt32(bytes, n);
        // Four values a rectangle; the bits 0x3F000000 are 0.5 as a float, an ordinary texture
        // coordinate.
        for (int i = 0; i < rectsWritten * 4; ++i)
            AppendInt32(bytes, 0x3F000000);
        AppendInt32(bytes, m);
        for (int i = 0; i < widthsWritten; ++i)
            AppendInt32(bytes, 5);
        return bytes;
    };
    std::vector<uint8_t> badBmp = build(256, 256, 256, 256);
    badBmp[10] = 0xFF; // the pixel data offset beyond the file
    badBmp[11] = 0xFF;
    badBmp[12] = 0xFF;
    std::vector<uint8_t> cutInRects = build(256, 256, 256, 256);
    // Keeps the three integers, 100 whole rectangles and 7 bytes of the next, so the data ends in
    // the middle of a value.
    cutInRects.resize(bmp.size() + 12 + 100 * 16 + 7);
    std::vector<uint8_t> cutInWidths = build(256, 256, 256, 256);
    // Ten bytes less: the last two widths are gone, and the one before them has only two of its
    // four bytes.
    cutInWidths.resize(cutInWidths.size() - 10);
    // Each case has one fault. N = 300 brings all its 300 rectangles, so it has to be refused for
    // the count itself and not for running out of data; N = 10^9 brings none of those it claims.
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
    } cases[] = {
        {"N = 10^9", build(1000000000, 0, 256, 256)},
        {"N = -1", build(-1, 0, 256, 256)},
        {"N = 300", build(300, 300, 256, 256)},
        {"M = 3", build(256, 256, 3, 3)},
        {"cut in the rectangles", cutInRects},
        {"cut in the widths", cutInWidths},
        {"bad BMP", badBmp},
        {"not a BMP", std::vector<uint8_t>(64, 'x')},
    };
    // The fixture reads cleanly when whole.
    WriteBytes(folder.Path() / "good.glf", build(256, 256, 256, 256));
    TGLStoredBitmapFont good(nullptr);
    // Without this check the cases below could all fail for some flaw in the builder, not for the
    // fault each one is named after.
    good.LoadFromFile((folder.Path() / "good.glf").string());
    EXPECT_TRUE(good.Loaded());
    EXPECT_EQ(good.CharWidth(), 9);
    EXPECT_EQ(good.GetCharWidth('A'), 5);

    // The same font goes through all the cases, so anything a failed load left behind would also
    // show in the next one.
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        const std::filesystem::path file = folder.Path() / "bad.glf";
        WriteBytes(file, k.Bytes);
        EXPECT_THROW(font.LoadFromFile(file.string()), EReadError);
        EXPECT_FALSE(font.Loaded());
        EXPECT_EQ(font.CharWidth(), charWidth);
        EXPECT_EQ(font.Glyphs()->Width(), pictureWidth);
        EXPECT_EQ(font.GetCharWidth('A'), widthOfA);
    }
}

TEST(StoredBitmapFont, TextWidthsOfExtremeStoredWidthsStayWithinTheIntegerRange)
{
    TTempFolder folder("stored_font_extreme");
    TBitmap small;
    small.SetPixelFormat(pf24bit);
    small.SetSize(4, 4);
    TMemoryStream bmpStream;
    SaveBitmapToBmpStream(small, bmpStream);
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(bmpStream.Memory()),
                               static_cast<const uint8_t*>(bmpStream.Memory()) + bmpStream.Size());
    AppendInt32(bytes, 9);
    AppendInt32(bytes, 11);
    // No rectangles at all: a count of 0 is accepted here, and the widths follow directly.
    AppendInt32(bytes, 0);
    AppendInt32(bytes, 256);
    for (int code = 0; code < 256; ++code)
        AppendInt32(bytes, code == 'A' ? INT32_MAX : code == 'B' ? INT32_MIN : 5);
    const std::filesystem::path file = folder.Path() / "extreme.glf";
    WriteBytes(file, bytes);

    TGLStoredBitmapFont font(nullptr);
    font.LoadFromFile(file.string());
    ASSERT_TRUE(font.Loaded());
    ASSERT_EQ(font.GetCharWidth('A'), INT32_MAX);
    // Twice the largest value does not fit into 32 bits; the result has to stop at the limit and
    // not wrap round to a negative width. "BB" is the same at the lower end.
    EXPECT_EQ(font.CalcStringWidth("AA"), INT32_MAX);
    EXPECT_EQ(font.CalcStringWidth("BB"), INT32_MIN);
    // Worked out in 64 bits, which also carries the next line's sum past the 32-bit limits. With
    // HSpace 1 and no correction this is 2 − 1 = 1.
    const int64_t spacing = 2 * (int64_t(font.HSpace()) + font.SpacingCorrection()) - font.HSpace();
    // The two extremes add up to −1, so the total is small again; a sum cut to 32 bits after 'A'
    // could miss it by the spacing.
    EXPECT_EQ(font.CalcStringWidth("AB"), spacing + INT32_MAX + INT32_MIN);
}

TEST(StoredBitmapFont, SavingWithoutAPictureWritesNothing)
{
    TTempFolder folder("stored_font_empty");
    TGLStoredBitmapFont font(nullptr);
    // Takes the picture away; saving then has to return without an exception and without leaving
    // an empty file.
    font.Glyphs()->SetGraphic(nullptr);
    font.SaveToFile((folder.Path() / "empty.glf").string());
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "empty.glf"));
}

// ---- Wide font ----

TEST(WideBitmapFont, CharactersFillTheCodesFrom32AndMoreThan223Raise)
{
    TFixedTextService service;
    TGLWideBitmapFont font(nullptr);
    font.SetTextService(&service);
    EXPECT_EQ(font.Ranges()->Count(), 0);
    EXPECT_EQ(font.Glyphs()->Graphic(), nullptr) << "no picture before the characters";

    std::u16string characters;
    for (int i = 0; i < 223; ++i)
        characters += static_cast<char16_t>(0x0400 + i);
    service.DefaultWidth = 8;
    // Setting the string already lays out the picture: the 223 draws counted below happen before
    // LoadWindowsFont is called.
    font.SetWideCharacters(characters);
    EXPECT_EQ(font.WideCharacterOf(31), 0);
    EXPECT_EQ(font.WideCharacterOf(32), 0x0400);
    // The code less 32 is the place in the string: 254 − 32 = 222, the last of the 223 characters.
    // 255 stays free.
    EXPECT_EQ(font.WideCharacterOf(254), 0x0400 + 222);
    EXPECT_EQ(font.WideCharacterOf(255), 0);
    EXPECT_EQ(service.Draws.size(), 223u);
    // The setter ends in a change notification, which leaves every width at CharWidth until the next rebuild.
    EXPECT_EQ(font.GetCharWidth(static_cast<char>(20)), font.CharWidth());
    // After the rebuild the widths are the measured ones: code 100 stands for character 68 of the
    // string and is 8 wide, while code 20 lies below the table and has none.
    font.LoadWindowsFont();
    EXPECT_EQ(font.GetCharWidth(static_cast<char>(100)), 8);
    EXPECT_EQ(font.GetCharWidth(static_cast<char>(20)), 0);
    EXPECT_GT(font.FontTextureWidth(), 0);

    try {
        // One character more than the codes 32 to 254 can take.
        font.SetWideCharacters(characters + u"\u0500");
        FAIL() << "224 characters";
    } catch (const EAssertionFailed& e) {
        // rfind from position 0 only matches at the start, so the message may go on after this
        // sentence.
        EXPECT_EQ(std::string(e.what()).rfind("You cannot have more than 223 characters in an WideBitmapFont!", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(font.WideCharacters().size(), 224u) << "the string is kept";
    // The failed call leaves the string and the table apart: the 224 characters are stored, but no
    // code stands for any of them.
    for (int code = 0; code < 256; ++code)
        ASSERT_EQ(font.WideCharacterOf(code), 0) << code;
}

TEST(WideBitmapFont, EncodeGivesTheTableCodeOrTheLowByte)
{
    TFixedTextService service;
    TGLWideBitmapFont font(nullptr);
    font.SetTextService(&service);
    // U+3048 is there twice on purpose, at places 3 and 4, to show which of two equal entries
    // Encode picks.
    font.SetWideCharacters(u"\u3042\u3044\u3046\u3048\u3048\u304A\u304B\u304C\u304D");
    // Place 7 in the string, so 32 + 7 = 39.
    EXPECT_EQ(static_cast<uint8_t>(font.Encode(u'\u304C')), 39);
    EXPECT_EQ(static_cast<uint8_t>(font.Encode(u'\u3048')), 35) << "the first entry holding it";
    EXPECT_EQ(static_cast<uint8_t>(font.Encode(u'\u304D')), 40);
    // Not in the table, so only the low byte of 0x0141 is left, 0x41.
    EXPECT_EQ(static_cast<uint8_t>(font.Encode(u'\u0141')), 0x41);
    // The encoded string reads back as its codes where text is drawn.
    const std::string encoded = font.Encode(u"\u3042\u304D\u0141z");
    // One byte a character: 32 + 0, 32 + 8, the low byte 0x41 and 'z' itself. The length is given
    // so that exactly four bytes are compared.
    EXPECT_EQ(UTF8ToAnsi(encoded), std::string("\x20\x28\x41z", 4));
    font.LoadWindowsFont();
    // Codes 32 and 40 are in the table; 0x41 and 'z' are not and have no width.
    EXPECT_EQ(font.CalcStringWidth(encoded), 14 + 14 + 4 * 1 - 1);
}

} // namespace
} // namespace vx
