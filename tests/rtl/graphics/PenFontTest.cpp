// Pens, fonts, the font-name substitutes and colour names.
#include "rtl/graphics/Graphics.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <functional>

namespace vx {
namespace {

// Counts the OnChange calls of a pen or font.
struct TChangeCounter : TObject {
    // Runs on for the counter's whole life, so the tests compare the total after a series of
    // setters.
    int Count = 0;
    // Holds the object passed by the latest call, and stays null until there is one.
    TObject* Sender = nullptr;
    void Changed(TObject* sender)
    {
        ++Count;
        Sender = sender;
    }
};

TEST(Pen, DefaultsAndOneChangePerRealChange)
{
    // The defaults are read before a counter is attached or any setter runs.
    TPen pen;
    EXPECT_EQ(pen.Color(), clBlack);
    EXPECT_EQ(pen.Mode(), pmCopy);
    EXPECT_EQ(pen.Style(), psSolid);
    EXPECT_EQ(pen.Width(), 1);

    TChangeCounter counter;
    pen.OnChange = MakeMethod<&TChangeCounter::Changed>(&counter);
    pen.SetColor(clRed);
    pen.SetColor(clRed);
    pen.SetMode(pmNotXor);
    pen.SetStyle(psDot);
    pen.SetWidth(3);
    pen.SetWidth(3);
    // Six setters ran, but the second clRed and the second width of 3 change nothing, which leaves
    // four.
    EXPECT_EQ(counter.Count, 4);
    EXPECT_EQ(counter.Sender, &pen);
    // The width is 3 at this point, so the 1 read back comes from the lower bound and not from a
    // refused change.
    pen.SetWidth(0);
    EXPECT_EQ(pen.Width(), 1) << "widths below 1 are 1";

    // The values set above all differ from the defaults, so a property that Assign left out would
    // show here.
    TPen copy;
    copy.Assign(&pen);
    EXPECT_EQ(copy.Color(), clRed);
    EXPECT_EQ(copy.Mode(), pmNotXor);
    EXPECT_EQ(copy.Style(), psDot);
}

TEST(Font, DefaultsSizeAndHeight)
{
    TFont font;
    EXPECT_EQ(font.Name(), "MS Sans Serif");
    EXPECT_EQ(font.Size(), 8);
    // Eight points are 8 * 96 / 72 = 10.67 pixels, rounded to 11. The minus sign is the usual one
    // for a height derived from a point size.
    EXPECT_EQ(font.Height(), -11);
    EXPECT_EQ(font.Color(), clWindowText);
    EXPECT_EQ(font.Charset(), DEFAULT_CHARSET);
    EXPECT_TRUE(font.Style().Empty());

    // Size in points and Height in pixels at 96 pixels per inch, each rounding half away from zero.
    struct TCase {
        int32_t Size;
        int32_t Height;
    };
    // Ten points give 13.33, so -13, and the way back gives 13 * 72 / 96 = 9.75, which rounds to
    // 10 again. The sizes 12, 9 and 72 convert exactly.
    for (TCase c : {TCase{10, -13}, TCase{12, -16}, TCase{9, -12}, TCase{72, -96}, TCase{0, 0}}) {
        font.SetSize(c.Size);
        EXPECT_EQ(font.Height(), c.Height) << c.Size;
        EXPECT_EQ(font.Size(), c.Size) << c.Size;
    }
    // The sign is flipped on the way: 20 * 72 / 96 = 15, read back as -15.
    font.SetHeight(20);
    EXPECT_EQ(font.Size(), -15) << "a positive height gives a negative size";
}

TEST(Font, ChangesAndAssign)
{
    TFont font;
    TChangeCounter counter;
    font.OnChange = MakeMethod<&TChangeCounter::Changed>(&counter);
    font.SetName("Arial");
    font.SetName("Arial");
    font.SetName("");
    font.SetSize(10);
    font.SetStyle({fsBold, fsItalic});
    font.SetColor(clRed);
    font.SetPitch(fpFixed);
    font.SetCharset(ANSI_CHARSET);
    font.SetOrientation(900);
    // The name counts once, as its repeat and the empty name change nothing. Size, style, colour,
    // pitch, charset and orientation add six.
    EXPECT_EQ(counter.Count, 7);
    EXPECT_EQ(font.Name(), "Arial") << "an empty name is refused";

    TFont copy;
    TChangeCounter copied;
    copy.OnChange = MakeMethod<&TChangeCounter::Changed>(&copied);
    copy.Assign(&font);
    // Assign takes over several properties but reports them as a single change, so an owner reacts
    // once and not once per property.
    EXPECT_EQ(copied.Count, 1);
    EXPECT_EQ(copy.Name(), "Arial");
    EXPECT_EQ(copy.Size(), 10);
    EXPECT_EQ(copy.Style(), (TFontStyles{fsBold, fsItalic}));
    EXPECT_EQ(copy.Color(), clRed);
    EXPECT_EQ(copy.Pitch(), fpFixed);
    EXPECT_EQ(copy.Charset(), ANSI_CHARSET);
    EXPECT_EQ(copy.Orientation(), 900);

    TPen pen;
    // A pen is no source for a font, and the mismatch raises an error instead of being ignored.
    EXPECT_THROW(copy.Assign(&pen), EConvertError);
}

TEST(Font, PublishedForStreamsAndInspectors)
{
    // A property that is not published gives a null result. Both Height and Size are listed,
    // although they are two views of the same measure.
    for (const char* name : {"Charset", "Color", "Height", "Name", "Orientation", "Pitch", "Size", "Style"})
        EXPECT_NE(GetPropInfo(TFont::StaticClass(), name), nullptr) << name;
    for (const char* name : {"Color", "Mode", "Style", "Width"})
        EXPECT_NE(GetPropInfo(TPen::StaticClass(), name), nullptr) << name;
}

TEST(Canvas, OwnsPenAndFont)
{
    TBitmap bitmap;
    // The canvas belongs to the bitmap, so it is not released here.
    TCanvas* canvas = bitmap.Canvas();
    ASSERT_NE(canvas->Pen(), nullptr);
    ASSERT_NE(canvas->Font(), nullptr);
    TFont font;
    font.SetName("Courier New");
    // The font is a local variable. Since the canvas copies its values, it does not depend on how
    // long this font lives.
    canvas->SetFont(&font);
    EXPECT_EQ(canvas->Font()->Name(), "Courier New");
    EXPECT_NE(canvas->Font(), &font) << "the canvas copies, it does not take the font";
}

TEST(FontSubstitutes, TableAndRegistration)
{
    struct TCase {
        const char* Name;
        const char* Substitute;
    };
    // The lower-case "tahoma" shows that case does not matter, and "Times New Roman" shows that a
    // name without a substitute comes back unchanged.
    for (TCase c :
         {TCase{"MS Sans Serif", "DejaVu Sans"}, TCase{"Arial", "DejaVu Sans"}, TCase{"tahoma", "DejaVu Sans"},
          TCase{"Courier New", "DejaVu Sans Mono"}, TCase{"Times New Roman", "Times New Roman"}})
        EXPECT_EQ(SubstituteFontName(c.Name), c.Substitute) << c.Name;
    // The entry is not removed afterwards, so it uses a made-up name that does not disturb lookups
    // of real fonts.
    RegisterFontSubstitute("Test Substitute Face", "DejaVu Serif");
    EXPECT_EQ(SubstituteFontName("TEST SUBSTITUTE FACE"), "DejaVu Serif");
}

TEST(ColorNames, ToStringAndBack)
{
    EXPECT_EQ(ColorToString(clRed), "clRed");
    EXPECT_EQ(ColorToString(clBtnFace), "clBtnFace");
    // A colour without a name becomes a dollar sign and eight hexadecimal digits, a form
    // StringToColor reads back below.
    EXPECT_EQ(ColorToString(0x00725E54), "$00725E54");
    EXPECT_EQ(StringToColor("clBlack"), clBlack);
    EXPECT_EQ(StringToColor("$00725E54"), 0x00725E54);
    // Plain decimal digits are accepted as well. Text that is neither a name nor a number raises
    // an error and does not fall back to a default colour.
    EXPECT_EQ(StringToColor("255"), 255);
    EXPECT_THROW(StringToColor("not a colour"), EConvertError);
}

} // namespace
} // namespace vx
