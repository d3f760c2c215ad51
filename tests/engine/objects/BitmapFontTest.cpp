/*
 * Checks bitmap fonts: their starting state, glyph ranges, stored form, string widths and the list
 * of users they notify. TFontUser only logs the notifications it gets, whereas TLinkedUser behaves
 * like a real client that registers, asks for free notification and drops its pointer when the
 * font goes. Both kinds must leave the font's list before they die, either by hand or through
 * TLinkedUser's destructor, because the font holds bare pointers to them. AsText turns a component
 * into readable text through the binary stream form, so that tests can search for properties that
 * were or were not written.
 */
#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLWindowsFont.h"

#include "engine/scene/GLStage.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// A scene object that records who told it of a change.
class TFontUser : public TGLBaseSceneObject {
    VX_CLASS(TFontUser, TGLBaseSceneObject)
public:
    TFontUser(TComponent* owner, std::vector<TFontUser*>* log) : TGLBaseSceneObject(owner), log_(log) {}
    // Leaves log_ null, in which case NotifyChange records nothing.
    explicit TFontUser(TComponent* owner) : TGLBaseSceneObject(owner) {}
    void NotifyChange(TObject* Sender) override
    {
        // The cast filters by sender: a notification from anything but a bitmap font leaves the
        // log as it was, so the log holds font changes alone.
        if (log_ != nullptr && dynamic_cast<TGLCustomBitmapFont*>(Sender) != nullptr)
            log_->push_back(this);
    }

private:
    // Not owned. The vector has to outlive the user's last notification, so the tests declare it
    // before the font and the users.
    std::vector<TFontUser*>* log_ = nullptr;
};

// A user as text objects are: it registers with its font, asks for the font's free notification and lets the font
// go when it is freed.
class TLinkedUser : public TGLBaseSceneObject {
    VX_CLASS(TLinkedUser, TGLBaseSceneObject)
public:
    explicit TLinkedUser(TComponent* owner) : TGLBaseSceneObject(owner) {}
    // Takes the unregister branch of SetFont, so the font keeps no pointer to a freed user.
    ~TLinkedUser() override { SetFont(nullptr); }
    // Leaves the old font completely before joining the new one. The order also makes it possible
    // to set the same font twice: RegisterUser throws for a user already listed, and by then this
    // one has been taken off.
    void SetFont(TGLCustomBitmapFont* value)
    {
        if (font_ != nullptr) {
            font_->UnRegisterUser(this);
            font_->RemoveFreeNotification(this);
        }
        font_ = value;
        if (font_ != nullptr) {
            font_->RegisterUser(this);
            font_->FreeNotification(this);
        }
    }
    TGLCustomBitmapFont* Font() const { return font_; }
    void Notification(TComponent* component, TOperation operation) override
    {
        // Reacts to the removal of its own font and to no other component. Clearing font_ here
        // keeps the destructor from calling into a font that no longer exists.
        if (operation == opRemove && component == font_) {
            font_->UnRegisterUser(this);
            font_ = nullptr;
        }
        TGLBaseSceneObject::Notification(component, operation);
    }

private:
    TGLCustomBitmapFont* font_ = nullptr;
};

// Writes the component in binary form, rewinds, and converts that to text. Without SetPosition(0)
// the conversion would start at the end of the data. The string is built from the stream's size,
// so the buffer needs no terminator.
std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

TEST(WindowsBitmapFont, StartsWhiteWithThePrintableRangeAndItsPictureDrawn)
{
    TGLWindowsBitmapFont font(nullptr);
    EXPECT_EQ(font.Font()->Color(), clWhite);
    EXPECT_EQ(font.Font()->Name(), "MS Sans Serif");
    EXPECT_EQ(font.GlyphsAlpha(), tiaAlphaFromIntensity);
    EXPECT_EQ(font.MagFilter(), maLinear);
    EXPECT_EQ(font.MinFilter(), miLinear);
    ASSERT_EQ(font.Ranges()->Count(), 1);
    EXPECT_EQ(font.Ranges()->Items(0)->StartASCII(), ' ');
    EXPECT_EQ(font.Ranges()->Items(0)->StopASCII(), '}');
    EXPECT_EQ(font.Ranges()->Items(0)->StartGlyphIdx(), 0);
    // The codes run from 32 for the space to 125 for the closing brace, both included: 125 - 32 +
    // 1 = 94.
    EXPECT_EQ(font.Ranges()->CharacterCount(), 94);
    // The cell from the system font's measures: the widest of M, W and _, and a sample of tall and deep
    // characters, each with a pixel to spare on both sides.
    TBitmap probe;
    // Measuring with the font's own Font makes the expected values follow whatever face the system
    // supplies for that name.
    probe.Canvas()->SetFont(font.Font());
    const int widest =
        std::max({probe.Canvas()->TextWidth("M"), probe.Canvas()->TextWidth("W"), probe.Canvas()->TextWidth("_")});
    EXPECT_EQ(font.CharWidth(), widest + 2);
    EXPECT_EQ(font.CharHeight(), probe.Canvas()->TextHeight("\"_pI|,") + 2);
    // The width of a single character is the bare text width; the two spare pixels belong to the
    // cell.
    EXPECT_EQ(font.GetCharWidth('i'), probe.Canvas()->TextWidth("i"));
    EXPECT_EQ(font.GetCharWidth('~'), 0) << "outside the range";
    // The picture is drawn: white glyphs on black, one of the search's sizes.
    ASSERT_NE(font.Glyphs()->Graphic(), nullptr);
    EXPECT_EQ(font.FontTextureWidth(), font.Glyphs()->Width());
    EXPECT_EQ(font.FontTextureHeight(), font.Glyphs()->Height());
    EXPECT_TRUE(font.FontTextureWidth() == 64 || font.FontTextureWidth() == 128 || font.FontTextureWidth() == 256);
    TCanvas* glyphs = font.Glyphs()->Bitmap()->Canvas();
    // Each comparison adds 0 or 1. A pixel of an in-between shade counts in neither total, so the
    // two need not add up to the picture's area.
    int white = 0, black = 0;
    for (int y = 0; y < font.FontTextureHeight(); ++y)
        for (int x = 0; x < font.FontTextureWidth(); ++x) {
            white += glyphs->Pixels(x, y) == clWhite;
            black += glyphs->Pixels(x, y) == clBlack;
        }
    EXPECT_GT(white, 200);
    EXPECT_GT(black, white);
    EXPECT_EQ(font.GlyphTextureFormat(), 0x1906) << "GL_ALPHA";
    EXPECT_EQ(font.GlyphsIntervalX(), 0);
    EXPECT_EQ(font.GlyphsIntervalY(), 0);
    EXPECT_EQ(font.HSpace(), 1);
    EXPECT_EQ(font.VSpace(), 1);
    EXPECT_EQ(font.SpacingCorrection(), 0);
    EXPECT_TRUE(font.TextureModified());
}

TEST(WindowsBitmapFont, TheOnePrintableRangeIsNotWrittenWhateverItsFirstCell)
{
    TGLWindowsBitmapFont font(nullptr);
    font.SetName("GLWindowsBitmapFont1");
    // A first cell other than 0 still leaves this a single range from space to closing brace, and
    // that is enough for it to be left out of the text.
    font.Ranges()->Items(0)->SetStartGlyphIdx(5);
    const std::string one = AsText(&font);
    EXPECT_EQ(one.find("Ranges"), std::string::npos) << one;
    // Filters are written also at their initial values.
    EXPECT_NE(one.find("MagFilter = maLinear"), std::string::npos) << one;
    EXPECT_NE(one.find("MinFilter = miLinear"), std::string::npos) << one;
    EXPECT_NE(one.find("Font.Color = clWhite"), std::string::npos) << one;

    // One code more at the end makes the range differ from the initial one, so the list now has to
    // appear.
    font.Ranges()->Items(0)->SetStopASCII('~');
    EXPECT_NE(AsText(&font).find("Ranges = <"), std::string::npos);
    font.Ranges()->Items(0)->SetStopASCII('}');
    font.Ranges()->Add('A', 'Z');
    // Where char is signed these two are negative, -64 and -1. StartCode and StopCode must still
    // give 0xC0 and 0xFF after reading.
    font.Ranges()->Add(static_cast<char>(0xC0), static_cast<char>(0xFF));
    font.SetMinFilter(miNearest);
    font.Font()->SetSize(20);

    TMemoryStream binary;
    WriteComponentToStream(binary, &font);
    binary.SetPosition(0);
    // The copy begins with a printable range of its own. A count of 3 after reading, not 4, shows
    // that the stored list replaces it.
    TGLWindowsBitmapFont copy(nullptr);
    ReadComponentFromStream(binary, &copy);
    ASSERT_EQ(copy.Ranges()->Count(), 3);
    EXPECT_EQ(copy.Ranges()->Items(2)->StartCode(), 0xC0);
    EXPECT_EQ(copy.Ranges()->Items(2)->StopCode(), 0xFF);
    EXPECT_EQ(copy.Ranges()->Items(1)->StartASCII(), 'A');
    EXPECT_EQ(copy.Ranges()->Items(1)->StopASCII(), 'Z');
    EXPECT_EQ(copy.Ranges()->Items(0)->StartGlyphIdx(), 5);
    EXPECT_EQ(copy.MinFilter(), miNearest);
    EXPECT_EQ(copy.Font()->Size(), 20);
    EXPECT_EQ(copy.Font()->Color(), clWhite);
}

TEST(BitmapFontRanges, BoundsFollowEachOtherAndTheFirstRangeGivesTheCell)
{
    TGLWindowsBitmapFont font(nullptr);
    TBitmapFontRanges& ranges = *font.Ranges();
    // Removes the range the constructor made, so that counts and lookups below depend on the added
    // ranges alone.
    ranges.Clear();
    TBitmapFontRange* digits = ranges.Add('0', '9');
    // A negative first cell is raised to 0.
    digits->SetStartGlyphIdx(-4);
    EXPECT_EQ(digits->StartGlyphIdx(), 0);
    digits->SetStartGlyphIdx(10);
    EXPECT_EQ(digits->GetDisplayName(), "ASCII [#48, #57] -> Glyphs [10, 19]");
    // Covers codes 53 to 67, which is 15 characters, and overlaps the digits from 5 to 9. Its
    // cells start at 0 and do not continue after those of the digits.
    TBitmapFontRange* letters = ranges.Add('5', 'C');
    // Code 55 is 7 places after '0', giving 10 + 7 = 17; the second range would have given 2.
    EXPECT_EQ(ranges.CharacterToTileIndex('7'), 17) << "the first range holding the code decides";
    EXPECT_EQ(ranges.CharacterToTileIndex('B'), 'B' - '5');
    EXPECT_EQ(ranges.CharacterToTileIndex('z'), -1);
    // The overlap is counted in both ranges, so the sum is 25 although there are only 20 different
    // codes.
    EXPECT_EQ(ranges.CharacterCount(), 10 + 15);

    letters->SetStartASCII('K'); // above its stop: the stop follows
    EXPECT_EQ(letters->StopASCII(), 'K');
    letters->SetStopASCII('A'); // below its start: the start follows
    EXPECT_EQ(letters->StartASCII(), 'A');
    EXPECT_EQ(letters->StopASCII(), 'A');
    // Codes above 127 count as 128..255.
    TBitmapFontRange* high = ranges.Add(static_cast<char>(200), static_cast<char>(210));
    EXPECT_EQ(high->StopCode() - high->StartCode(), 10);
    EXPECT_EQ(ranges.CharacterToTileIndex(static_cast<char>(205)), 5);
}

TEST(BitmapFont, StringWidthsAndMetricLimits)
{
    TGLBitmapFont font(nullptr);
    EXPECT_EQ(font.CalcStringWidth(""), 0);
    // Two cells of the initial width 16 with one HSpace of 1 between them make 33.
    EXPECT_EQ(font.CalcStringWidth("AB"), 2 * 1 - 1 + 32);
    font.SetCharWidths('B', 5);
    EXPECT_EQ(font.TextWidth("AB"), 1 + 16 + 5);
    font.SetCharWidth(0);
    EXPECT_EQ(font.CharWidth(), 1);
    font.SetCharHeight(-2);
    EXPECT_EQ(font.CharHeight(), 1);
    // Spacings are limited to 0 from below, unlike the cell's width and height, whose lowest value
    // is 1.
    font.SetHSpace(-3);
    font.SetVSpace(-1);
    font.SetGlyphsIntervalX(-1);
    EXPECT_EQ(font.HSpace(), 0);
    EXPECT_EQ(font.VSpace(), 0);
    EXPECT_EQ(font.GlyphsIntervalX(), 0);
    // The setters refilled the widths with CharWidth.
    EXPECT_EQ(font.GetCharWidth('B'), 1);
}

TEST(BitmapFont, UsersAreToldLastFirstAndTheFontChangeReachesThem)
{
    std::vector<TFontUser*> told;
    TGLWindowsBitmapFont font(nullptr);
    TFontUser first(nullptr, &told);
    TFontUser second(nullptr, &told);
    font.RegisterUser(&first);
    font.RegisterUser(&second);
    // The refused call must not leave a second entry either: the log below holds each user once.
    EXPECT_THROW(font.RegisterUser(&first), EAssertionFailed);
    font.InvalidateUsers();
    EXPECT_EQ(told, (std::vector<TFontUser*>{&second, &first}));
    told.clear();
    font.UnRegisterUser(&second);
    font.UnRegisterUser(&second); // not a user any more: nothing
    // The change starts in the inner font object and has to travel through the bitmap font to the
    // one user still registered.
    font.Font()->SetSize(30);
    EXPECT_EQ(told, (std::vector<TFontUser*>{&first}));
    font.UnRegisterUser(&first);
    EXPECT_EQ(font.UserCount(), 0);
}

TEST(BitmapFont, FreeingTheFontLetsEveryUserGo)
{
    std::vector<TFontUser*> told;
    // Held by pointer so that the font can be freed while its users are still alive.
    auto font = std::make_unique<TGLBitmapFont>(nullptr);
    TLinkedUser first(nullptr), second(nullptr);
    std::vector<std::unique_ptr<TFontUser>> logged;
    first.SetFont(font.get());
    for (int i = 0; i < 3; ++i) {
        logged.push_back(std::make_unique<TFontUser>(nullptr, &told));
        font->RegisterUser(logged.back().get());
    }
    second.SetFont(font.get());
    EXPECT_THROW(font->RegisterUser(&second), EAssertionFailed) << "registered twice";
    // The linked users sit at both ends of the list but keep no log, so only the three in the
    // middle show up, in reverse order.
    font->InvalidateUsers();
    EXPECT_EQ(told, (std::vector<TFontUser*>{logged[2].get(), logged[1].get(), logged[0].get()}));
    // These users never asked for free notification, so nothing would take them off the list when
    // the font goes.
    for (auto& user : logged)
        font->UnRegisterUser(user.get());
    EXPECT_EQ(font->UserCount(), 2);
    // Both linked users answer the removal by calling UnRegisterUser, so the font must still
    // accept that call while it is being destroyed.
    font.reset();
    EXPECT_EQ(first.Font(), nullptr);
    EXPECT_EQ(second.Font(), nullptr);
}

TEST(BitmapFont, WidthsCountEveryCharacterOfTheCodePage)
{
    TGLBitmapFont font(nullptr);
    font.Ranges()->Add('A', 'Z');
    font.SetCharWidths(200, 5);
    font.SetCharWidths('?', 3);
    font.SetCharWidths(1, 2);
    // Widths are the sum over characters plus the spacing between them, so a single character
    // shows its bare width. For example, "A" followed by code 1 gives 16 + 2 + 1 = 19, and the
    // four characters around the line break give 64 + 3 = 67.
    struct Case {
        std::string text;
        int32_t width;
    } cases[] = {
        {"", 0},
        {"AB", 33},
        {"a", 16},                      // no range covers it: still CharWidth
        {"A\x01", 1 + 16 + 2},          // a control character counts its width
        {"\xC3\x88", 5},                // UTF-8 of code 200: one character
        {"\xC8", 5},                    // not UTF-8: the byte is the code
        {"\xE4\xB8\xAD", 3},            // outside the code page: "?"
        {"A\r\nB", 4 * 1 - 1 + 16 * 4}, // line breaks are characters here
    };
    for (const Case& c : cases)
        EXPECT_EQ(font.CalcStringWidth(c.text), c.width) << c.text;
}

} // namespace
} // namespace vx
