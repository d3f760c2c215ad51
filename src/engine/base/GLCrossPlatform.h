// Small platform services the engine asks for instead of calling the window system: the common base of the
// engine's components, integer rectangles, colour identifiers, screen and mouse queries, message boxes and the
// save-picture dialog, opening a document, clocks and the precision timer. Screen, mouse and dialog requests go
// through the services that the window layer installs (GLServices.h).
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <string>

namespace vx {

// The common ancestor of the engine's components.
class TGLComponent : public TComponent {
    VX_CLASS(TGLComponent, TComponent)
public:
    explicit TGLComponent(TComponent* owner) : TComponent(owner) {}
};

// An integer rectangle; Right < Left or Bottom < Top makes it empty.
struct TGLRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    friend bool operator==(const TGLRect&, const TGLRect&) = default;
};

struct TGLPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TGLPoint&, const TGLPoint&) = default;
};

// What the screen reports about itself, in the order the device gives it.
struct TGLDeviceCapabilities {
    int32_t Xdpi = 0;
    int32_t Ydpi = 0;
    int32_t Depth = 0;
    // The number of palette colours; -1 on true-colour screens.
    int32_t NumColors = 0;
};

// Components.
bool ComponentIsSubComponent(const TComponent* component);
void MarkAsSubComponent(TComponent* component, bool value);

// Numbers, text and colours. Text of numbers always uses '.' as decimal separator.
long double StringToFloatOrDefault(const std::string& text, long double defaultValue);
bool FloatIsInfinite(double value);
bool ColorIdentToColor(const std::string& ident, TColor& color);
bool ColorToColorIdent(TColor color, std::string& ident);
// The colour's identifier, or "$" and its eight hexadecimal digits.
void ColorToDisplayText(TColor color, std::string& text);
// True when text begins with prefix, ignoring case.
bool TextStartsWith(const std::string& prefix, const std::string& text);
TColor MakeRGBColor(uint8_t red, uint8_t green, uint8_t blue);
// System colours (top bit set, index in the low byte) resolved to their current RGB value.
TColor ColorToRGBValue(TColor color);

// Rectangles.
TGLRect GLRectMake(int32_t left, int32_t top, int32_t right, int32_t bottom);

// The four-character code of a video format or stream type: c0 in the low byte, c3 in the high byte.
constexpr uint32_t MakeFourCC(char c0, char c1, char c2, char c3)
{
    return uint32_t(uint8_t(c0)) | uint32_t(uint8_t(c1)) << 8 | uint32_t(uint8_t(c2)) << 16 |
           uint32_t(uint8_t(c3)) << 24;
}
// Grows the rectangle by dx and dy on each side; a negative amount shrinks it but never reverses it.
void GLRectInflate(TGLRect& rect, int32_t dx, int32_t dy);
// rect becomes its intersection with other; rectangles that only touch keep a zero-width strip; disjoint ones
// give all zeros.
void GLRectIntersect(TGLRect& rect, const TGLRect& other);

// Application, screen and mouse.
TComponent* ApplicationObject();
int32_t ScreenWidth();
int32_t ScreenHeight();
void ReadScreenDeviceCaps(TGLDeviceCapabilities& caps);
int32_t ScreenPixelsPerInch();
int32_t CurrentScreenColorDepth();
// Bits per pixel of a format; pfDevice and pfCustom answer the screen's colour depth.
int32_t PixelFormatColorBits(TPixelFormat pixelFormat);
// The first byte of a bitmap row, row 0 on top: the bitmap's ScanLine.
void* BitmapScanline(TBitmap* bitmap, int32_t row);
// Calls nest: each hide needs one show.
void ShowMouseCursor(bool show);
void SetMouseCursorPos(int32_t x, int32_t y);
void GetMouseCursorPos(TGLPoint& point);

// Dialogs and shell.
int32_t ShowOKMessageBox(const std::string& text, const std::string& caption);
void ShowInfoMessage(const std::string& text);
bool AskYesNoQuestion(const std::string& text);
// Asks for a picture file name to save under; fileName is changed only when the user confirms.
bool ExecuteSavePictureDialog(std::string& fileName, const std::string& title);
// Opens the document with its associated program; failures are ignored.
void OpenDocument(const std::string& name);
// Raises EOSError "OS Error : " and the text of the calling thread's last error (errno).
[[noreturn]] void RaiseOSErrorException();

// Time.
// The 32-bit millisecond tick count, never sign-extended: it restarts from 0 every 2^32 ms.
int64_t TickCountMs();
void SleepMs(uint32_t ms);
void ReadPerformanceCounter(int64_t& value);
bool ReadPerformanceFrequency(int64_t& value);
int64_t PerformanceCounterValue();
// Seconds since start, a value of PerformanceCounterValue taken earlier.
double PrecisionTimerElapsed(int64_t start);

// The source of the 32-bit tick count behind TickCountMs; nil restores the system clock.
using TTickCountSource = uint32_t (*)();
void SetTickCountSource(TTickCountSource source);

} // namespace vx
