#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLWindowsFont.h"

#include "engine/scene/GLStage.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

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
    explicit TFontUser(TComponent* owner) : TGLBaseSceneObject(owner) {}
    void NotifyChange(TObject* Sender) override
    {
        if (log_ != nullptr && dynamic_cast<TGLCustomBitmapFont*>(Sender) != nullptr)
            log_->push_back(this);
    }

private:
    std::vector<TFontUser*>* log_ = nullptr;
};

std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

TEST(WindowsBitmapFont, StartsWhiteWithThePrintableRangeAndTheCoreMetrics)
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
    EXPECT_EQ(font.Ranges()->CharacterCount(), 94);
    EXPECT_EQ(font.CharWidth(), 16);
    EXPECT_EQ(font.CharHeight(), 16);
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
    font.Ranges()->Items(0)->SetStartGlyphIdx(5);
    const std::string one = AsText(&font);
    EXPECT_EQ(one.find("Ranges"), std::string::npos) << one;
    // Filters are written also at their initial values.
    EXPECT_NE(one.find("MagFilter = maLinear"), std::string::npos) << one;
    EXPECT_NE(one.find("MinFilter = miLinear"), std::string::npos) << one;
    EXPECT_NE(one.find("Font.Color = clWhite"), std::string::npos) << one;

    font.Ranges()->Items(0)->SetStopASCII('~');
    EXPECT_NE(AsText(&font).find("Ranges = <"), std::string::npos);
    font.Ranges()->Items(0)->SetStopASCII('}');
    font.Ranges()->Add('A', 'Z');
    font.Ranges()->Add(static_cast<char>(0xC0), static_cast<char>(0xFF));
    font.SetMinFilter(miNearest);
    font.Font()->SetSize(20);

    TMemoryStream binary;
    WriteComponentToStream(binary, &font);
    binary.SetPosition(0);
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
    ranges.Clear();
    TBitmapFontRange* digits = ranges.Add('0', '9');
    digits->SetStartGlyphIdx(-4);
    EXPECT_EQ(digits->StartGlyphIdx(), 0);
    digits->SetStartGlyphIdx(10);
    EXPECT_EQ(digits->GetDisplayName(), "ASCII [#48, #57] -> Glyphs [10, 19]");
    TBitmapFontRange* letters = ranges.Add('5', 'C');
    EXPECT_EQ(ranges.CharacterToTileIndex('7'), 17) << "the first range holding the code decides";
    EXPECT_EQ(ranges.CharacterToTileIndex('B'), 'B' - '5');
    EXPECT_EQ(ranges.CharacterToTileIndex('z'), -1);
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
    TGLWindowsBitmapFont font(nullptr);
    EXPECT_EQ(font.CalcStringWidth(""), 0);
    EXPECT_EQ(font.CalcStringWidth("AB"), 2 * 1 - 1 + 32);
    font.SetCharWidths('B', 5);
    EXPECT_EQ(font.TextWidth("AB"), 1 + 16 + 5);
    font.SetCharWidth(0);
    EXPECT_EQ(font.CharWidth(), 1);
    font.SetCharHeight(-2);
    EXPECT_EQ(font.CharHeight(), 1);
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
    EXPECT_THROW(font.RegisterUser(&first), EAssertionFailed);
    font.InvalidateUsers();
    EXPECT_EQ(told, (std::vector<TFontUser*>{&second, &first}));
    told.clear();
    font.UnRegisterUser(&second);
    font.UnRegisterUser(&second); // not a user any more: nothing
    font.Font()->SetSize(30);
    EXPECT_EQ(told, (std::vector<TFontUser*>{&first}));
    font.UnRegisterUser(&first);
    EXPECT_EQ(font.UserCount(), 0);
}

} // namespace
} // namespace vx
