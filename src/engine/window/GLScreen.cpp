/*
 * Keeps a table of the display modes on offer, finds the entry that suits a wanted size, asks the
 * display to switch to it, and copies screen pixels into a bitmap. The table is global and filled
 * on first need: looking up or setting a mode calls ReadVideoModes, which asks the current mode
 * source, either Qt's screens or one set by the host. Entry 0 stands for the desktop and the modes
 * found follow it. Changing the source empties the table, so indices obtained before that no
 * longer hold.
 */
#include "engine/window/GLScreen.h"

#include "engine/base/GLContext.h"
#include "engine/window/EngineWindowUnitSections.h"
#include "rtl/graphics/Graphics.h"
#include "rtl/SysUtils.h"

#include <algorithm>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

namespace vx {

// Once read it has MaxVideoModes elements, of which the first vNumberVideoModes are filled. Loop
// up to that count and not to size().
std::vector<TVideoMode> vVideoModes;
// Zero means the modes have not been read yet.
int vNumberVideoModes = 0;
// Index of the mode last set with success. A value other than 0 makes GLScreenFinalization restore
// the display.
int vCurrentVideoMode = 0;

namespace {

// A screen of depth 24 is listed as 32, so a request for 32 bits matches it in TestMode and a
// request for 24 does not.
int DepthAsReported(int depth)
{
    return depth == 24 ? 32 : depth;
}

// Qt's screens: each lists the mode it runs in, and only a running mode is accepted (Linux desktops are not
// switched).
class TQtDisplayModeSource : public TDisplayModeSource {
public:
    TDisplayModeRecord Desktop() override
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a screen the desktop has size zero, so entry 0 of the table can still be filled.
        if (screen == nullptr)
            return {32, 0, 0, 0};
        return {DepthAsReported(screen->depth()), screen->size().width(), screen->size().height(),
                static_cast<int>(screen->refreshRate() + 0.5)};
    }
    // The number counts screens, one mode for each, so two monitors give at most two modes. Past
    // the end it returns false and leaves mode as it was, which ReadVideoModes relies on after its
    // loop.
    bool EnumDisplaySettings(int number, TDisplayModeRecord& mode) override
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (number < 0 || number >= screens.size())
            return false;
        const QScreen* screen = screens[number];
        mode = {DepthAsReported(screen->depth()), screen->size().width(), screen->size().height(),
                static_cast<int>(screen->refreshRate() + 0.5)};
        return true;
    }
    // A frequency of zero or less accepts any; otherwise depth, size and frequency must all equal
    // those of one running screen.
    bool TestMode(const TDisplayModeRecord& mode) override
    {
        TDisplayModeRecord running;
        for (int i = 0; EnumDisplaySettings(i, running); ++i)
            if (running.BitsPerPel == mode.BitsPerPel && running.PelsWidth == mode.PelsWidth &&
                running.PelsHeight == mode.PelsHeight &&
                (mode.DisplayFrequency <= 0 || running.DisplayFrequency == mode.DisplayFrequency))
                return true;
        return false;
    }
    // Succeeds just when a screen already runs in that mode. Nothing is switched, so RestoreMode
    // has nothing to undo.
    bool ChangeMode(const TDisplayModeRecord& mode) override { return TestMode(mode); }
    void RestoreMode() override {}
};

TQtDisplayModeSource vQtSource;
// Null selects the Qt source. The pointer is not owned, so a source set by the host must live
// until it is replaced or GLScreenFinalization has run.
TDisplayModeSource* vSource = nullptr;

TDisplayModeSource& Source()
{
    return vSource != nullptr ? *vSource : vQtSource;
}

void ForgetVideoModes()
{
    vVideoModes.clear();
    vNumberVideoModes = 0;
}

// Merges modes that differ only in frequency: 1024 x 768 at 32 bits seen with 60 and then 75 Hz
// gives one entry with 75. The caller must make sure that a slot is free, since a new mode is
// written at index vNumberVideoModes.
void AddMode(const TDisplayModeRecord& mode)
{
    // Starts at 1, so a mode equal to the desktop still gets an entry of its own.
    for (int i = 1; i < vNumberVideoModes; ++i) {
        TVideoMode& entry = vVideoModes[i];
        if (entry.ColorDepth == static_cast<std::uint8_t>(mode.BitsPerPel) && entry.Width == mode.PelsWidth &&
            entry.Height == mode.PelsHeight) {
            if (mode.DisplayFrequency > entry.MaxFrequency)
                entry.MaxFrequency = static_cast<std::uint8_t>(mode.DisplayFrequency);
            return;
        }
    }
    // A listed mode may still be refused by the display, so a new one is tested before it takes a
    // slot.
    if (!Source().TestMode(mode))
        return;
    TVideoMode& entry = vVideoModes[vNumberVideoModes];
    entry.ColorDepth = static_cast<std::uint8_t>(mode.BitsPerPel);
    entry.Width = static_cast<std::uint16_t>(mode.PelsWidth);
    entry.Height = static_cast<std::uint16_t>(mode.PelsHeight);
    entry.MaxFrequency = static_cast<std::uint8_t>(mode.DisplayFrequency);
    entry.Description = Format("%d x %d, %d bpp", {mode.PelsWidth, mode.PelsHeight, mode.BitsPerPel});
    ++vNumberVideoModes;
}

} // namespace

void SetDisplayModeSource(TDisplayModeSource* source)
{
    vSource = source;
    // The table came from the previous source; emptying it makes the next reader ask the new one.
    ForgetVideoModes();
}

void ReadVideoModes()
{
    if (vNumberVideoModes > 0)
        return;
    // Full length from the start, because AddMode fills slots by index and does not append.
    vVideoModes.assign(MaxVideoModes, TVideoMode{});
    // Entry 0 must be counted before AddMode runs, or the first mode found would overwrite the
    // desktop.
    vNumberVideoModes = 1;
    const TDisplayModeRecord desktop = Source().Desktop();
    vVideoModes[0].ColorDepth = static_cast<std::uint8_t>(desktop.BitsPerPel);
    vVideoModes[0].Width = static_cast<std::uint16_t>(desktop.PelsWidth);
    vVideoModes[0].Height = static_cast<std::uint16_t>(desktop.PelsHeight);
    vVideoModes[0].Description = "default";
    TDisplayModeRecord mode;
    for (int number = 0; vNumberVideoModes < MaxVideoModes && Source().EnumDisplaySettings(number, mode); ++number)
        AddMode(mode);
    // A display that takes an impossible mode checks nothing: the low resolutions are offered only to one that
    // checks. They keep the last mode's frequency.
    TDisplayModeRecord probe = mode;
    probe.BitsPerPel = 8;
    probe.PelsWidth = 42;
    probe.PelsHeight = 37;
    // The Qt source refuses the probe unless a screen really runs at that size, so the list below
    // is tried. AddMode then tests each entry, and on a single 1920 x 1080 screen none is added.
    if (Source().TestMode(probe))
        return;
    static constexpr struct {
        int Width, Height, Depth;
    } cLowResModes[] = {{320, 200, 8}, {320, 200, 15}, {320, 200, 16}, {320, 200, 24}, {320, 200, 32},
                        {400, 300, 8}, {400, 300, 15}, {400, 300, 16}, {400, 300, 24}, {400, 300, 32},
                        {512, 384, 8}, {512, 384, 15}, {512, 384, 16}, {512, 384, 24}};
    for (const auto& low : cLowResModes) {
        // AddMode does not check for a full table itself.
        if (vNumberVideoModes >= MaxVideoModes)
            break;
        TDisplayModeRecord offered = mode;
        offered.PelsWidth = low.Width;
        offered.PelsHeight = low.Height;
        offered.BitsPerPel = low.Depth;
        AddMode(offered);
    }
}

TResolution GetIndexFromResolution(int XRes, int YRes, int BPP)
{
    ReadVideoModes();
    // Entry 0, the desktop, is the answer when no mode is large and deep enough.
    TResolution best = 0;
    int bestWidth = 9999;
    int bestHeight = 9999;
    int bestDepth = 99;
    for (int i = 1; i < vNumberVideoModes; ++i) {
        const TVideoMode& entry = vVideoModes[i];
        if (entry.Width < XRes || entry.Height < YRes || entry.ColorDepth < BPP)
            continue;
        const int dw = entry.Width - XRes;
        const int dh = entry.Height - YRes;
        const int dd = entry.ColorDepth - BPP;
        // An entry replaces the best only if it is no worse in width, height and depth at once; on
        // a tie the later one wins. Asked for 800 x 600, 1024 x 768 has an excess of 224 and 168.
        // A later 1280 x 720 of equal depth has 480 and 120 and is passed over for its width, so
        // the order of the table matters.
        if (dw <= bestWidth && dh <= bestHeight && dd <= bestDepth) {
            best = i;
            bestWidth = dw;
            bestHeight = dh;
            bestDepth = dd;
        }
    }
    return best;
}

bool SetFullscreenMode(TResolution modeIndex, int displayFrequency)
{
    ReadVideoModes();
    if (modeIndex < 0 || modeIndex >= vNumberVideoModes)
        throw ERangeError("Range check error");
    const TVideoMode& entry = vVideoModes[modeIndex];
    // Frequency 0 leaves the choice to the display. A wanted frequency is capped at the entry's
    // highest: 120 becomes 75 if the entry holds 75.
    TDisplayModeRecord mode{entry.ColorDepth, entry.Width, entry.Height, 0};
    if (displayFrequency > 0)
        mode.DisplayFrequency = std::min(displayFrequency, static_cast<int>(entry.MaxFrequency));
    // On refusal vCurrentVideoMode keeps the previous index.
    if (!Source().ChangeMode(mode))
        return false;
    vCurrentVideoMode = modeIndex;
    return true;
}

void RestoreDefaultMode()
{
    Source().RestoreMode();
}

void ReadScreenImage(std::uintptr_t Dest, int DestLeft, int DestTop, const TRectangle& SrcRect)
{
    TBitmap* bitmap = BitmapOfDevice(Dest);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (bitmap == nullptr || screen == nullptr || SrcRect.Width <= 0 || SrcRect.Height <= 0)
        return;
    // The part of the source that lies on the screen and lands inside the bitmap, in 64 bits so that no sum wraps.
    const QRect geometry = screen->geometry();
    std::int64_t left = SrcRect.Left, top = SrcRect.Top;
    std::int64_t right = left + SrcRect.Width, bottom = top + SrcRect.Height;
    // Adding the shift turns a screen position into a bitmap position. With a source from 100, 50
    // wide, and DestLeft 10 the shift is -90. A bitmap 40 wide then limits the right edge to 130,
    // so 30 columns land at 10 to 39.
    const std::int64_t shiftX = std::int64_t{DestLeft} - left, shiftY = std::int64_t{DestTop} - top;
    left = std::max({left, std::int64_t{geometry.left()}, -shiftX});
    top = std::max({top, std::int64_t{geometry.top()}, -shiftY});
    right = std::min({right, std::int64_t{geometry.left()} + geometry.width(), bitmap->Width() - shiftX});
    bottom = std::min({bottom, std::int64_t{geometry.top()} + geometry.height(), bitmap->Height() - shiftY});
    if (right <= left || bottom <= top)
        return;
    // The grab counts from the screen's own corner, so its position on the desktop is subtracted.
    // The conversion gives 32 bits a pixel, which the QRgb cast below needs.
    const QImage image =
        screen
            ->grabWindow(0, static_cast<int>(left - geometry.left()), static_cast<int>(top - geometry.top()),
                         static_cast<int>(right - left), static_cast<int>(bottom - top))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    // The grabbed image may differ in size from the request. The smaller size keeps the loops
    // inside it, and a failed grab, with size zero, copies nothing.
    const int width = std::min<int>(image.width(), static_cast<int>(right - left));
    const int height = std::min<int>(image.height(), static_cast<int>(bottom - top));
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto destY = static_cast<std::int32_t>(top + y + shiftY);
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = line[x];
            bitmap->SetPixelBGRA(static_cast<std::int32_t>(left + x + shiftX), destY,
                                 TBGRA{static_cast<std::uint8_t>(qBlue(pixel)),
                                       static_cast<std::uint8_t>(qGreen(pixel)), static_cast<std::uint8_t>(qRed(pixel)),
                                       255});
        }
    }
}

void GLScreenFinalization()
{
    // Comes first, while vSource still points to the source that changed the mode.
    if (vCurrentVideoMode != 0)
        RestoreDefaultMode();
    vCurrentVideoMode = 0;
    ForgetVideoModes();
    vSource = nullptr;
}

// ---- TDisplayOptions ----

void TDisplayOptions::Publish(TPublisher& p)
{
    using D = TDisplayOptions;
    p.Property("FullScreen", &D::FullScreen, &D::SetFullScreen).Default(0);
    p.Property("ScreenResolution", &D::ScreenResolution, &D::SetScreenResolution).Default(0);
    p.Property("WindowAttributes", &D::WindowAttributes, &D::SetWindowAttributes);
    p.Property("WindowFitting", &D::WindowFitting, &D::SetWindowFitting).Default(wfDefault);
}

void TDisplayOptions::SetScreenResolution(TResolution value)
{
    // Checks a fixed range only, as the modes may not have been read yet. Whether the entry exists
    // is checked in SetFullscreenMode.
    if (value < 0 || value > MaxVideoModes)
        throw ERangeError("Range check error");
    screenResolution_ = static_cast<std::uint8_t>(value);
}

void TDisplayOptions::Assign(TPersistent* Source)
{
    // The parameter hides the function Source() in this method. A null pointer or another class
    // fails the cast and goes to the inherited Assign. Fields are copied directly because the
    // other object's setter has already checked its resolution.
    if (auto* other = dynamic_cast<TDisplayOptions*>(Source)) {
        fullScreen_ = other->fullScreen_;
        screenResolution_ = other->screenResolution_;
        windowAttributes_ = other->windowAttributes_;
        windowFitting_ = other->windowFitting_;
        return;
    }
    inherited::Assign(Source);
}

} // namespace vx
