/*
 * Checks how display modes become a numbered list, how a mode is looked up and switched to, how
 * display settings are streamed and copied, and how a piece of the screen is copied into a bitmap.
 * The mode tests install a fake display as the source and then read the global list, where entry 0
 * is the desktop and listed modes follow from 1. Because the source and the list are global, the
 * fixture takes the fake out again after each test. The screen copy test works on real windows and
 * so has to wait until they are painted.
 */
#include "engine/window/GLScreen.h"

#include "engine/base/GLContext.h"
#include "forms/Forms.h"
#include "rtl/graphics/Graphics.h"

#include "rtl/Classes.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <memory>
#include <vector>

namespace vx {
namespace {

// A display with a fixed mode list; it takes the modes it lists (and, when told so, any mode) and records what it
// was asked to switch to.
class TFakeDisplay : public TDisplayModeSource {
public:
    std::vector<TDisplayModeRecord> Modes;
    // The values are in the order bits per pixel, width, height, frequency, as in the mode lists
    // below.
    TDisplayModeRecord DesktopMode{32, 1280, 1024, 60};
    bool AcceptsAnything = false;
    std::vector<TDisplayModeRecord> Changes;
    int Restores = 0;

    TDisplayModeRecord Desktop() override { return DesktopMode; }
    // Numbers count from 0, and false for the first number past the list is what ends an
    // enumeration. The mode is left untouched in that case.
    bool EnumDisplaySettings(int number, TDisplayModeRecord& mode) override
    {
        if (number < 0 || number >= static_cast<int>(Modes.size()))
            return false;
        mode = Modes[number];
        return true;
    }
    // The frequency is not compared, so a listed size and depth passes at any rate. With
    // AcceptsAnything set the list is not consulted at all.
    bool TestMode(const TDisplayModeRecord& mode) override
    {
        if (AcceptsAnything)
            return true;
        for (const auto& m : Modes)
            if (m.BitsPerPel == mode.BitsPerPel && m.PelsWidth == mode.PelsWidth && m.PelsHeight == mode.PelsHeight)
                return true;
        return false;
    }
    // The switch succeeds even for a mode that is not listed; a test judges the request by what
    // was recorded in Changes.
    bool ChangeMode(const TDisplayModeRecord& mode) override
    {
        Changes.push_back(mode);
        return true;
    }
    void RestoreMode() override { ++Restores; }
};

class GLScreen : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The installed source points at a member of this fixture, so it has to be taken out
        // before the fixture is destroyed. The current mode is global too and would carry over
        // into the next test.
        SetDisplayModeSource(nullptr);
        vCurrentVideoMode = 0;
    }
    // The mode list is replaced before the display is installed, so a reader of the new source
    // cannot see the modes of an earlier call.
    void Use(std::vector<TDisplayModeRecord> modes)
    {
        display.Modes = std::move(modes);
        SetDisplayModeSource(&display);
    }
    TFakeDisplay display;
};

TEST_F(GLScreen, ModesOfOneSizeAndDepthMakeOneEntryWithTheHighestFrequency)
{
    // Four modes give two entries besides the default. The three 32-bit ones share entry 1, whose
    // maximum goes from 60 to 75 and is not lowered by the later 70; the 16-bit one becomes entry
    // 2.
    Use({{32, 800, 600, 60}, {32, 800, 600, 75}, {16, 800, 600, 85}, {32, 800, 600, 70}});
    ReadVideoModes();
    ASSERT_EQ(vNumberVideoModes, 3);
    EXPECT_EQ(vVideoModes[0].Description, "default");
    EXPECT_EQ(vVideoModes[0].Width, 1280);
    EXPECT_EQ(vVideoModes[0].ColorDepth, 32);
    // The default entry takes the desktop's size and depth but not its 60 Hz: its maximum stays 0.
    EXPECT_EQ(vVideoModes[0].MaxFrequency, 0);
    EXPECT_EQ(vVideoModes[1].MaxFrequency, 75);
    EXPECT_EQ(vVideoModes[1].Description, "800 x 600, 32 bpp");
    EXPECT_EQ(vVideoModes[2].ColorDepth, 16);
}

TEST_F(GLScreen, BestFitTakesTheClosestModeThatCoversAllThree)
{
    // The expected index counts listed modes from 1, and 0 means that none covers the request. In
    // the first case both modes cover 800 x 600 and the second is closer, giving 2. In the second
    // case 640 x 480 is too small at either depth, giving 0. In the third the first mode is 16
    // bits too deep but the second is 224 wider and 168 higher, so size outweighs depth and the
    // result is 1.
    const struct {
        std::vector<TDisplayModeRecord> modes;
        int x, y, bpp;
        TResolution expected;
    } cases[] = {
        {{{32, 1024, 768, 60}, {32, 800, 600, 60}}, 800, 600, 32, 2},
        {{{32, 640, 480, 60}, {16, 640, 480, 60}}, 800, 600, 32, 0},
        // The second is closer in depth but farther in size.
        {{{32, 800, 600, 60}, {16, 1024, 768, 60}}, 800, 600, 16, 1},
    };
    for (const auto& c : cases) {
        Use(c.modes);
        // No ReadVideoModes comes first, so the lookup itself has to work from the modes just
        // installed. With the first case's list still in place, the second case would find 800 x
        // 600 instead of 0.
        EXPECT_EQ(GetIndexFromResolution(c.x, c.y, c.bpp), c.expected) << c.x << "x" << c.y << "x" << c.bpp;
    }
}

TEST_F(GLScreen, LowResolutionsAreOfferedOnlyToADisplayThatChecks)
{
    Use({{32, 800, 600, 60}});
    ReadVideoModes();
    EXPECT_EQ(vNumberVideoModes, 2); // a checking display takes none of the low resolutions it does not list

    display.AcceptsAnything = true;
    SetDisplayModeSource(&display);
    ReadVideoModes();
    EXPECT_EQ(vNumberVideoModes, 2); // it took the impossible mode: no low resolutions offered

    // A display that checks but lists a low resolution gets it once, with the last listed mode's frequency.
    display.AcceptsAnything = false;
    // The low resolution is listed with frequency 0, so a maximum of 72 on its entry can only come
    // from the last mode, 800 x 600. The count of 3 is the default and the two listed modes, which
    // shows that 320 x 200 was not added twice.
    Use({{16, 320, 200, 0}, {32, 800, 600, 72}});
    ReadVideoModes();
    ASSERT_EQ(vNumberVideoModes, 3);
    EXPECT_EQ(vVideoModes[1].MaxFrequency, 72);
}

TEST_F(GLScreen, TheListHoldsAtMostTwoHundredEntries)
{
    std::vector<TDisplayModeRecord> many;
    // Each width is different, so no two modes merge and the list would need 301 entries with the
    // default.
    for (int i = 0; i < 300; ++i)
        many.push_back({32, 640 + i, 480, 60});
    Use(many);
    ReadVideoModes();
    EXPECT_EQ(vNumberVideoModes, MaxVideoModes);
    // Entry 0 is the default, so entry i holds width 640 + i - 1. With 200 entries the last index
    // is 199 and its width is 838.
    EXPECT_EQ(vVideoModes[MaxVideoModes - 1].Width, 640 + MaxVideoModes - 2);
}

TEST_F(GLScreen, SwitchingLimitsTheFrequencyToTheEntrysMaximum)
{
    // Both modes merge into entry 1 with a maximum of 85.
    Use({{32, 800, 600, 60}, {32, 800, 600, 85}});
    // A request for 120 is cut to 85, while a request for 0 is passed on as 0 and not raised to
    // the maximum.
    ASSERT_TRUE(SetFullscreenMode(1, 120));
    ASSERT_TRUE(SetFullscreenMode(1, 0));
    ASSERT_EQ(display.Changes.size(), 2u);
    EXPECT_EQ(display.Changes[0].DisplayFrequency, 85);
    EXPECT_EQ(display.Changes[0].PelsWidth, 800);
    EXPECT_EQ(display.Changes[0].BitsPerPel, 32);
    EXPECT_EQ(display.Changes[1].DisplayFrequency, 0);
    EXPECT_EQ(vCurrentVideoMode, 1);
    RestoreDefaultMode();
    EXPECT_EQ(display.Restores, 1);
    // Restoring goes through to the display but leaves the current mode number as it was, which is
    // why TearDown resets it.
    EXPECT_EQ(vCurrentVideoMode, 1);
}

TEST_F(GLScreen, QtScreensListTheRunningModeOnly)
{
    SetDisplayModeSource(nullptr);
    // The number of further entries depends on the machine, so only a lower bound is checked.
    ReadVideoModes();
    // Without a display (or with one) the desktop entry is there and nothing is switched.
    EXPECT_GE(vNumberVideoModes, 1);
    EXPECT_EQ(vVideoModes[0].Description, "default");
}

// A component that holds display settings, as a project does.
class TOptionsHolder : public TComponent {
    VX_CLASS(TOptionsHolder, TComponent)
public:
    explicit TOptionsHolder(TComponent* owner) : TComponent(owner) {}
    static void Publish(TPublisher& p)
    {
        p.Property("DisplayOptions", &TOptionsHolder::Options, &TOptionsHolder::SetOptions);
    }
    TDisplayOptions* Options() const { return options_.get(); }
    // Copies the values into the holder's own object, so the pointer that Options returned earlier
    // stays good and the caller keeps the object passed in.
    void SetOptions(TDisplayOptions* value) { options_->Assign(value); }

private:
    std::unique_ptr<TDisplayOptions> options_ = std::make_unique<TDisplayOptions>();
};

TEST(DisplayOptions, StreamsItsNonDefaultFields)
{
    // Reading creates the component from the class name in the stream, which needs the class to be
    // registered.
    RegisterClass(TOptionsHolder::StaticClass());
    TMemoryStream binary;
    {
        TOptionsHolder holder(nullptr);
        holder.SetName("Holder");
        holder.Options()->SetFullScreen(true);
        holder.Options()->SetScreenResolution(3);
        holder.Options()->SetWindowAttributes(TWindowAttributes{woStayOnTop});
        WriteComponentToStream(binary, &holder);
    }
    binary.SetPosition(0);
    TMemoryStream text;
    // The text form makes the stored names and values searchable. The conversion reads the binary
    // stream to its end, so it is rewound again before the component is read.
    ObjectBinaryToText(binary, text);
    const std::string s(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
    EXPECT_NE(s.find("DisplayOptions.FullScreen = True"), std::string::npos) << s;
    EXPECT_NE(s.find("DisplayOptions.ScreenResolution = 3"), std::string::npos) << s;
    EXPECT_NE(s.find("DisplayOptions.WindowAttributes = [woStayOnTop]"), std::string::npos) << s;
    // WindowFitting was left at its default and must not be stored; the component read back gets
    // wfDefault from its own construction.
    EXPECT_EQ(s.find("WindowFitting"), std::string::npos) << s;
    binary.SetPosition(0);
    std::unique_ptr<TComponent> read(ReadComponentFromStream(binary, nullptr));
    // Done before the first ASSERT, which would leave the test early and keep the class
    // registered.
    UnRegisterClass(TOptionsHolder::StaticClass());
    auto* holder = dynamic_cast<TOptionsHolder*>(read.get());
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(holder->Options()->FullScreen());
    EXPECT_EQ(holder->Options()->ScreenResolution(), 3);
    EXPECT_EQ(holder->Options()->WindowAttributes(), TWindowAttributes{woStayOnTop});
    EXPECT_EQ(holder->Options()->WindowFitting(), wfDefault);
}

TEST(DisplayOptions, AssignsItsFourFields)
{
    TDisplayOptions options;
    options.SetFullScreen(true);
    options.SetScreenResolution(7);
    options.SetWindowAttributes(TWindowAttributes{woStayOnTop, woTransparent});
    options.SetWindowFitting(wfFitScreenToWindow);
    TDisplayOptions copy;
    copy.Assign(&options);
    EXPECT_TRUE(copy.FullScreen());
    EXPECT_EQ(copy.ScreenResolution(), 7);
    EXPECT_EQ(copy.WindowAttributes(), (TWindowAttributes{woStayOnTop, woTransparent}));
    EXPECT_EQ(copy.WindowFitting(), wfFitScreenToWindow);
    EXPECT_THROW(options.SetScreenResolution(MaxVideoModes + 1), ERangeError);
}

// Two frameless windows side by side, red then green, are grabbed across their common edge into a blue bitmap at an
// offset: each pixel lands at its place, and the source that would fall outside the bitmap is left out.
TEST(ScreenImage, CopiesTheScreenRectangleToTheBitmapsPlace)
{
    Application()->Initialize();
    auto window = [](Qt::GlobalColor colour, int left) {
        // Without a frame and without the window manager, the window covers exactly the rectangle
        // given to setGeometry. The screen coordinates below depend on that.
        auto widget = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, colour);
        widget->setPalette(palette);
        // The palette colour is painted over the widget only when it fills its own background.
        widget->setAutoFillBackground(true);
        widget->setGeometry(left, 150, 40, 30);
        widget->show();
        return widget;
    };
    // Red covers the columns 200 to 239 and green 240 to 279, both in the rows 150 to 179.
    const auto red = window(Qt::red, 200);
    const auto green = window(Qt::green, 240);
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(30, 20);
    TGLBitmapDevice device(&bitmap);
    const TBGRA blue{255, 0, 0, 255}, redPixel{0, 0, 255, 255}, greenPixel{0, 255, 0, 255};
    auto fillBlue = [&] {
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x)
                bitmap.SetPixelBGRA(x, y, blue);
    };
    // The source reaches past the bitmap's right and bottom edges.
    auto grab = [&] {
        // Refilled before each attempt, so pixels copied by an earlier one cannot make this one
        // pass.
        fillBlue();
        // Screen column 230 lands at bitmap column 2, so red fills columns 2 to 11 and green
        // starts at 12. The 40 x 30 source would reach column 41 and row 32, but the 30 x 20
        // bitmap ends at 29 and 19.
        ReadScreenImage(device.Handle(), 2, 3, TRectangle{230, 160, 40, 30});
        return bitmap.GetPixelBGRA(2, 3) == redPixel && bitmap.GetPixelBGRA(12, 3) == greenPixel;
    };
    QElapsedTimer timer;
    timer.start();
    // A window is not on the screen as soon as show returns, so the copy is repeated while Qt
    // handles events. Running out of time is not an error here; the pixel checks below then fail.
    while (!grab() && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    struct TCase {
        int x, y;
        TBGRA pixel;
    };
    // The points are the corners of the red and green parts, then blue ones just left of and above
    // the target and at the bitmap's lower left.
    for (const TCase& c : std::vector<TCase>{{2, 3, redPixel},
                                             {11, 19, redPixel},
                                             {12, 3, greenPixel},
                                             {29, 19, greenPixel},
                                             {1, 3, blue},
                                             {2, 2, blue},
                                             {0, 19, blue}})
        EXPECT_EQ(bitmap.GetPixelBGRA(c.x, c.y), c.pixel) << c.x << ", " << c.y;

    // Nothing is copied from an empty rectangle or into a handle that names no bitmap.
    fillBlue();
    ReadScreenImage(device.Handle(), 0, 0, TRectangle{230, 160, 0, 30});
    ReadScreenImage(device.Handle() + 1, 0, 0, TRectangle{230, 160, 40, 30});
    EXPECT_EQ(bitmap.GetPixelBGRA(0, 0), blue);
}

} // namespace
} // namespace vx
