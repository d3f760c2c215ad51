/*
 * Answers the engine's platform questions from three sources: the runtime library for colours,
 * text and clocks, the services object behind GLPlatformServices() for screen, mouse and dialogs,
 * and the operating system for starting a program and reading errno. Screen resolution and colour
 * depth come from one capability query that is repeated at each call, so nothing about the screen
 * is kept here. What is kept is a replaceable tick source and the inverse timer frequency, both
 * atomic so that threads can share the clocks.
 */
#include "engine/base/GLCrossPlatform.h"

#include "engine/base/GLServices.h"
#include "rtl/Windows.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace vx {

bool ComponentIsSubComponent(const TComponent* component)
{
    return component->ComponentStyle().Contains(csSubComponent);
}

void MarkAsSubComponent(TComponent* component, bool value)
{
    component->SetSubComponent(value);
}

long double StringToFloatOrDefault(const std::string& text, long double defaultValue)
{
    double value;
    return TryStrToFloat(text, value) ? value : defaultValue;
}

bool FloatIsInfinite(double value)
{
    return std::isinf(value);
}

bool ColorIdentToColor(const std::string& ident, TColor& color)
{
    return IdentToColor(ident, color);
}

bool ColorToColorIdent(TColor color, std::string& ident)
{
    return ColorToIdent(color, ident);
}

void ColorToDisplayText(TColor color, std::string& text)
{
    if (!ColorToIdent(color, text))
        text = Format("%s%.8x", {"$", color});
}

bool TextStartsWith(const std::string& prefix, const std::string& text)
{
    // Copy counts from 1 and stops at the end of the text, so a text shorter than the prefix
    // simply compares unequal.
    return SameText(Copy(text, 1, static_cast<int64_t>(prefix.size())), prefix);
}

TColor MakeRGBColor(uint8_t red, uint8_t green, uint8_t blue)
{
    // Red sits in the low byte: 255, 128, 0 gives 0x0080FF.
    return static_cast<TColor>(red | (green << 8) | (blue << 16));
}

TColor ColorToRGBValue(TColor color)
{
    return ColorToRGB(color);
}

TGLRect GLRectMake(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return TGLRect{left, top, right, bottom};
}

namespace {

// 32-bit arithmetic that wraps around instead of overflowing.
int32_t WrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t WrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

} // namespace

void GLRectInflate(TGLRect& rect, int32_t dx, int32_t dy)
{
    rect.Left = WrapSub(rect.Left, dx);
    rect.Right = WrapAdd(rect.Right, dx);
    // A width shrunk past zero collapses onto the new left edge, not onto the middle: 0..10 with
    // dx = -8 becomes 8..2 and then 8..8. The height is treated the same way below.
    if (rect.Right < rect.Left)
        rect.Right = rect.Left;
    rect.Top = WrapSub(rect.Top, dy);
    rect.Bottom = WrapAdd(rect.Bottom, dy);
    if (rect.Bottom < rect.Top)
        rect.Bottom = rect.Top;
}

void GLRectIntersect(TGLRect& rect, const TGLRect& other)
{
    // The comparisons include equality, so 0..10 and 10..20 count as meeting and give 10..10,
    // while 0..10 and 11..20 fail and clear all four sides.
    if (other.Right >= rect.Left && rect.Right >= other.Left && other.Bottom >= rect.Top && rect.Bottom >= other.Top) {
        rect.Left = std::max(rect.Left, other.Left);
        rect.Top = std::max(rect.Top, other.Top);
        rect.Right = std::min(rect.Right, other.Right);
        rect.Bottom = std::min(rect.Bottom, other.Bottom);
    } else {
        rect = TGLRect{};
    }
}

TComponent* ApplicationObject()
{
    return GLPlatformServices().ApplicationObject();
}

int32_t ScreenWidth()
{
    return GLPlatformServices().ScreenWidth();
}

int32_t ScreenHeight()
{
    return GLPlatformServices().ScreenHeight();
}

void ReadScreenDeviceCaps(TGLDeviceCapabilities& caps)
{
    caps = GLPlatformServices().ScreenDeviceCaps();
}

int32_t ScreenPixelsPerInch()
{
    TGLDeviceCapabilities caps;
    ReadScreenDeviceCaps(caps);
    return caps.Xdpi;
}

int32_t CurrentScreenColorDepth()
{
    TGLDeviceCapabilities caps;
    ReadScreenDeviceCaps(caps);
    return caps.Depth;
}

int32_t PixelFormatColorBits(TPixelFormat pixelFormat)
{
    switch (pixelFormat) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 4;
    case pf8bit:
        return 8;
    case pf15bit:
        return 15;
    case pf16bit:
        return 16;
    case pf24bit:
        return 24;
    case pf32bit:
        return 32;
    case pfDevice:
    case pfCustom:
        break;
    }
    return CurrentScreenColorDepth();
}

void ShowMouseCursor(bool show)
{
    GLPlatformServices().ShowMouseCursor(show);
}

void SetMouseCursorPos(int32_t x, int32_t y)
{
    GLPlatformServices().SetMouseCursorPos(x, y);
}

void GetMouseCursorPos(TGLPoint& point)
{
    point = GLPlatformServices().GetMouseCursorPos();
}

int32_t ShowOKMessageBox(const std::string& text, const std::string& caption)
{
    return GLPlatformServices().ShowOKMessageBox(text, caption);
}

void ShowInfoMessage(const std::string& text)
{
    GLPlatformServices().ShowInfoMessage(text);
}

bool AskYesNoQuestion(const std::string& text)
{
    return GLPlatformServices().AskYesNoQuestion(text);
}

bool ExecuteSavePictureDialog(std::string& fileName, const std::string& title)
{
    // The dialog works on a copy that starts with the caller's name, so a cancelled dialog cannot
    // leave a changed name in fileName.
    std::string chosen = fileName;
    if (!GLPlatformServices().ExecuteSavePictureDialog(chosen, title))
        return false;
    fileName = chosen;
    return true;
}

void OpenDocument(const std::string& name)
{
    // The name is the only argument of the opener, never shell text.
    pid_t pid = 0;
    // Only a child that really started has a pid to wait for; without the wait an ended child
    // would stay behind as a zombie.
    if (StartProcess({"xdg-open", name}, "", true, false, pid) == 0)
        ReapWhenEnded(pid);
}

void RaiseOSErrorException()
{
    // errno is copied first because later library calls may overwrite it. The GNU form of
    // strerror_r used below returns the text and may leave buffer untouched, so the returned
    // pointer is the one to use.
    int code = errno;
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof buffer);
    throw EOSError(std::string("OS Error : ") + text);
}

namespace {

std::atomic<TTickCountSource> tickSource{nullptr};

// Computed on the first PrecisionTimerElapsed; a racing first call computes the same value.
std::atomic<bool> inverseFrequencyKnown{false};
std::atomic<double> inverseFrequency{0.0};

} // namespace

void SetTickCountSource(TTickCountSource source)
{
    tickSource.store(source);
}

int64_t TickCountMs()
{
    // The pointer is loaded once, so a source set back to null between the test and the call does
    // no harm.
    TTickCountSource source = tickSource.load();
    uint32_t ticks = source != nullptr ? source() : GetTickCount();
    return static_cast<int64_t>(ticks);
}

void SleepMs(uint32_t ms)
{
    Sleep(ms);
}

void ReadPerformanceCounter(int64_t& value)
{
    QueryPerformanceCounter(value);
}

bool ReadPerformanceFrequency(int64_t& value)
{
    return QueryPerformanceFrequency(value);
}

int64_t PerformanceCounterValue()
{
    int64_t value = 0;
    QueryPerformanceCounter(value);
    return value;
}

double PrecisionTimerElapsed(int64_t start)
{
    int64_t now = PerformanceCounterValue();
    // The value is stored before the flag, and the release and acquire pair makes a thread that
    // sees the flag also see the value. With a frequency of 1000, a difference of 250 counts gives
    // 0.25 seconds.
    if (!inverseFrequencyKnown.load(std::memory_order_acquire)) {
        int64_t frequency = 0;
        QueryPerformanceFrequency(frequency);
        inverseFrequency.store(1.0 / static_cast<double>(frequency));
        inverseFrequencyKnown.store(true, std::memory_order_release);
    }
    return static_cast<double>(now - start) * inverseFrequency.load();
}

} // namespace vx

namespace vx {

void* BitmapScanline(TBitmap* bitmap, int32_t row)
{
    return bitmap->ScanLine(row);
}

} // namespace vx
