/*
 * Checks the engine's platform layer: rectangle arithmetic, colour text, bitmap rows, screen and
 * mouse queries, timing, component flags, system errors and opening a document. Pure functions run
 * from tables of input and expected output. The screen queries and the tick counter go through
 * replaceable hooks shared by the tests, so a test that installs its own passes nullptr afterwards
 * to bring the default back. The document test puts a script in front of the real opener on PATH
 * and reads what it received from a temporary directory.
 */
#include "engine/base/GLCrossPlatform.h"

#include "engine/base/GLServices.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace vx {
namespace {

TEST(CrossPlatformTest, RectangleRules)
{
    // Inflating subtracts dx and dy from Left and Top and adds them to Right and Bottom. Edges
    // that would cross collapse onto Left or Top: with dx -6, Left becomes 16 and Right 14, so
    // Right is set to 16 and the width is zero, not negative.
    struct InflateCase {
        TGLRect rect;
        int32_t dx, dy;
        TGLRect expected;
    } inflations[] = {
        {{10, 10, 20, 20}, 2, 3, {8, 7, 22, 23}},
        {{10, 10, 20, 20}, -6, 0, {16, 10, 16, 20}},
        {{10, 10, 20, 30}, 0, -20, {10, 30, 20, 30}},
        // 32-bit wrap-around: Left wraps to the top of the range, so Right follows it
        {{INT32_MIN + 1, 0, 0, 0}, 5, 0, {INT32_MAX - 3, 0, INT32_MAX - 3, 0}},
        {{0, 0, 0, INT32_MAX - 1}, 0, 5, {0, -5, 0, -5}},
    };
    for (const auto& c : inflations) {
        TGLRect r = c.rect;
        GLRectInflate(r, c.dx, c.dy);
        EXPECT_EQ(r, c.expected) << c.dx << "," << c.dy;
    }

    // The result takes the larger Left and Top and the smaller Right and Bottom. Rectangles that
    // only touch keep a zero-width result, {10, 2, 10, 8}; a real gap, such as 11 against 10,
    // gives all zeros instead of crossed edges.
    struct IntersectCase {
        TGLRect a, b, expected;
    } intersections[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {10, 2, 20, 8}, {10, 2, 10, 8}},
        {{0, 0, 10, 10}, {11, 0, 20, 10}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {2, 2, 4, 4}, {2, 2, 4, 4}},
    };
    for (const auto& c : intersections) {
        TGLRect r = c.a;
        GLRectIntersect(r, c.b);
        EXPECT_EQ(r, c.expected);
    }
    EXPECT_EQ(GLRectMake(1, 2, 3, 4), (TGLRect{1, 2, 3, 4}));
}

TEST(CrossPlatformTest, ColoursAndText)
{
    std::string text;
    // Red sits in the lowest byte, so red 0x56, green 0x34 and blue 0x12 print as $00123456. The
    // text has eight digits even when the top byte is zero.
    ColorToDisplayText(MakeRGBColor(0x56, 0x34, 0x12), text);
    EXPECT_EQ(text, "$00123456");
    ColorToDisplayText(clRed, text);
    EXPECT_EQ(text, "clRed");
    ColorToDisplayText(static_cast<TColor>(0x80000063), text);
    EXPECT_EQ(text, "$80000063");
    TColor color = 0;
    EXPECT_TRUE(ColorIdentToColor("clBtnFace", color));
    EXPECT_EQ(color, clBtnFace);
    EXPECT_FALSE(ColorIdentToColor("clNoSuch", color));
    EXPECT_TRUE(ColorToColorIdent(clWhite, text));
    EXPECT_EQ(text, "clWhite");
    EXPECT_EQ(ColorToRGBValue(static_cast<TColor>(0x80000005)), 0xFFFFFF) << "system colour 5, the window colour";
    EXPECT_EQ(ColorToRGBValue(0x123456), 0x123456);

    // The first argument is the prefix and case is ignored; a prefix longer than the text does not
    // match.
    EXPECT_TRUE(TextStartsWith("CLR", "clrRed"));
    EXPECT_FALSE(TextStartsWith("clr", "cl"));
    EXPECT_EQ(StringToFloatOrDefault("2.5", 1), 2.5);
    // A comma is no decimal separator here, and the default comes back rather than the 2 before
    // it.
    EXPECT_EQ(StringToFloatOrDefault("2,5", 1), 1);
    EXPECT_TRUE(FloatIsInfinite(-std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(FloatIsInfinite(std::numeric_limits<double>::quiet_NaN()));
}

TEST(CrossPlatformTest, PixelFormatBits)
{
    // pfDevice follows the colour depth of the screen, so its 32 holds only while no other
    // services are installed; the services test below gets 15.
    struct Case {
        TPixelFormat format;
        int32_t bits;
    } cases[] = {{pf1bit, 1},   {pf4bit, 4},   {pf8bit, 8},    {pf15bit, 15}, {pf16bit, 16},
                 {pf24bit, 24}, {pf32bit, 32}, {pfDevice, 32}, {pfCustom, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(PixelFormatColorBits(c.format), c.bits) << c.format;
}

// Rows are addressed top row first, 3-byte pixels padded to 4 bytes a row.
TEST(CrossPlatformTest, BitmapScanlineIsTheBitmapsRow)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(3, 2);
    bitmap.SetPixelBGRA(2, 0, TBGRA{1, 2, 3, 255});
    bitmap.SetPixelBGRA(0, 1, TBGRA{4, 5, 6, 255});
    auto* top = static_cast<uint8_t*>(BitmapScanline(&bitmap, 0));
    // Bytes run blue, green, red and the alpha is dropped, so pixel 2 of the row begins at byte 6
    // with blue 1 and ends at byte 8 with red 3.
    EXPECT_EQ(top[6], 1);
    EXPECT_EQ(top[8], 3);
    EXPECT_EQ(static_cast<uint8_t*>(BitmapScanline(&bitmap, 1))[2], 6);
    EXPECT_THROW(BitmapScanline(&bitmap, 2), EInvalidGraphicOperation);
}

// Screen services of a 15-bit screen at 120 dpi, to see the queries go through the installed services.
class TSmallScreen : public TGLPlatformServices {
public:
    TGLDeviceCapabilities ScreenDeviceCaps() override { return TGLDeviceCapabilities{120, 100, 15, -1}; }
    int32_t ScreenWidth() override { return 800; }
    bool AskYesNoQuestion(const std::string&) override { return true; }
};

TEST(CrossPlatformTest, ServicesHeadlessAndInstalled)
{
    // The default answers have to be checked before anything is installed. With nobody to ask, a
    // question is answered no and a save dialog leaves the name alone.
    EXPECT_EQ(ApplicationObject(), nullptr);
    EXPECT_EQ(ScreenPixelsPerInch(), 96);
    EXPECT_EQ(CurrentScreenColorDepth(), 32);
    EXPECT_FALSE(AskYesNoQuestion("Overwrite?"));
    std::string name = "picture.png";
    EXPECT_FALSE(ExecuteSavePictureDialog(name, "Save"));
    EXPECT_EQ(name, "picture.png");
    SetMouseCursorPos(12, 34);
    TGLPoint point;
    GetMouseCursorPos(point);
    EXPECT_EQ(point, (TGLPoint{12, 34}));

    TSmallScreen screen;
    SetGLPlatformServices(&screen);
    EXPECT_EQ(ScreenPixelsPerInch(), 120);
    EXPECT_EQ(PixelFormatColorBits(pfDevice), 15);
    EXPECT_EQ(ScreenWidth(), 800);
    EXPECT_TRUE(AskYesNoQuestion("Overwrite?"));
    // The services are a local object, so they have to be withdrawn before it goes out of scope.
    SetGLPlatformServices(nullptr);
    EXPECT_EQ(ScreenWidth(), 1920);
}

uint32_t fakeTicks = 0;
uint32_t FakeTickCount()
{
    return fakeTicks;
}

TEST(CrossPlatformTest, TickCountWrapsAt32Bits)
{
    SetTickCountSource(&FakeTickCount);
    fakeTicks = 0xFFFFFFF0u;
    // The result type is wider than 32 bits; widening the value as a signed number would give -16
    // here. After the next step 0xFFFFFFF0 + 0x20 wraps to 0x10.
    EXPECT_EQ(TickCountMs(), 4294967280LL) << "never sign-extended";
    fakeTicks += 0x20;
    EXPECT_EQ(TickCountMs(), 0x10);
    SetTickCountSource(nullptr);

    int64_t frequency = 0;
    EXPECT_TRUE(ReadPerformanceFrequency(frequency));
    EXPECT_EQ(frequency, 1000000000);
    int64_t start = PerformanceCounterValue();
    SleepMs(20);
    double elapsed = PrecisionTimerElapsed(start);
    // Only a lower bound is checked, a little under the 20 ms asked for, because a busy machine
    // may wake the thread much later.
    EXPECT_GE(elapsed, 0.019);
}

TEST(CrossPlatformTest, SubComponentFlag)
{
    TComponent owner(nullptr);
    TComponent* child = new TComponent(&owner);
    EXPECT_FALSE(ComponentIsSubComponent(child));
    MarkAsSubComponent(child, true);
    EXPECT_TRUE(ComponentIsSubComponent(child));
    MarkAsSubComponent(child, false);
    EXPECT_FALSE(ComponentIsSubComponent(child));
}

TEST(CrossPlatformTest, OSErrorCarriesTheSystemText)
{
    // errno is set immediately before the call, since other library calls in between could
    // overwrite it.
    errno = ENOENT;
    try {
        RaiseOSErrorException();
        FAIL() << "no exception";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Message(), "OS Error : No such file or directory");
    }
}

TEST(CrossPlatformTest, OpenDocumentPassesTheNameAsOneArgument)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("opendoc-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path record = dir / "args";
    {
        std::ofstream script(dir / "xdg-open");
        // The script writes the argument count and the first argument to a temporary name and
        // renames it last, so once the record exists it is complete and the wait below needs no
        // other signal.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" > \"" << record.string() << ".tmp\"\n"
               << "printf '%s' \"$1\" >> \"" << record.string() << ".tmp\"\n"
               << "mv \"" << record.string() << ".tmp\" \"" << record.string() << "\"\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    const TScopedEnvironment path("PATH", (dir.string() + ":" + oldPath).c_str());

    // If a shell ever interpreted this name, the semicolon or the $( ) would create one of the two
    // files whose absence is checked below.
    const std::string name = "My File \"quoted\" 'single';touch " + (dir / "semicolon").string() + " $(touch " +
                             (dir / "dollar").string() + ") `true`.txt";
    OpenDocument(name);
    // The script may still be running when OpenDocument returns, so poll for up to 500 x 10 ms,
    // five seconds.
    for (int i = 0; i < 500 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::ifstream in(record);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "1\n" + name);
    EXPECT_FALSE(fs::exists(dir / "semicolon"));
    EXPECT_FALSE(fs::exists(dir / "dollar"));
    fs::remove_all(dir);

    OpenDocument("no opener on this path");
}

TEST(CrossPlatformTest, FourCharacterCodes)
{
    // The first character lands in the lowest byte: 'v' is 0x76 and 's' is 0x73, so "vids" gives
    // 0x73646976.
    struct {
        char c[4];
        uint32_t code;
    } const cases[] = {
        {{'v', 'i', 'd', 's'}, 0x73646976},
        {{'d', 'i', 'v', 'x'}, 0x78766964},
        {{'M', 'S', 'V', 'C'}, 0x4356534D},
        // Characters above 127 count as bytes, never sign-extended into the other positions.
        {{'\xFF', '\0', '\x80', '\x01'}, 0x018000FF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeFourCC(c.c[0], c.c[1], c.c[2], c.c[3]), c.code) << std::hex << c.code;
}

} // namespace
} // namespace vx
