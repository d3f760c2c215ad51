// Screen modes: the list of display modes the display accepts, the mode that best fits a wanted resolution and
// colour depth, and switching to it and back. The modes come from a mode
// source: the screens Qt knows here (which accept only the mode they run in, so nothing is ever switched), a
// fake in tests. Also the full-screen display settings record TDisplayOptions.
#pragma once

#include "engine/base/VectorTypes.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

inline constexpr int MaxVideoModes = 200;
// An index into the mode list, 0..MaxVideoModes; 0 is the desktop and, as a search result, no fitting mode.
using TResolution = int;

struct TVideoMode {
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::uint8_t ColorDepth = 0;
    std::uint8_t MaxFrequency = 0;
    std::string Description;
};

extern std::vector<TVideoMode> vVideoModes;
extern int vNumberVideoModes;
extern int vCurrentVideoMode;

enum TWindowAttribute : std::uint8_t { woDesktop, woStayOnTop, woTransparent };
VX_ENUM_TYPE(TWindowAttribute, "woDesktop", "woStayOnTop", "woTransparent")
using TWindowAttributes = TSet<TWindowAttribute>;
VX_SET_TYPE(TWindowAttributes, TWindowAttribute)
enum TWindowFitting : std::uint8_t { wfDefault, wfFitWindowToScreen, wfFitScreenToWindow };
VX_ENUM_TYPE(TWindowFitting, "wfDefault", "wfFitWindowToScreen", "wfFitScreenToWindow")

// One display mode as the source reports or is asked for.
struct TDisplayModeRecord {
    int BitsPerPel = 0;
    int PelsWidth = 0;
    int PelsHeight = 0;
    // 0: none given.
    int DisplayFrequency = 0;
};

// Where the modes come from and where switches go.
class TDisplayModeSource {
public:
    virtual ~TDisplayModeSource() = default;
    // The desktop's current size and bits per pixel.
    virtual TDisplayModeRecord Desktop() = 0;
    // Mode number `number` of the display; false past the last one.
    virtual bool EnumDisplaySettings(int number, TDisplayModeRecord& mode) = 0;
    // Whether the display would take the mode (a frequency of 0 asks for none).
    virtual bool TestMode(const TDisplayModeRecord& mode) = 0;
    // Switches to the mode; true on success.
    virtual bool ChangeMode(const TDisplayModeRecord& mode) = 0;
    // Brings the desktop's own mode back.
    virtual void RestoreMode() = 0;
};

// Installs the source (not owned; nullptr: Qt's screens) and forgets the list read from the previous one.
void SetDisplayModeSource(TDisplayModeSource* source);

void ReadVideoModes();
TResolution GetIndexFromResolution(int XRes, int YRes, int BPP);
bool SetFullscreenMode(TResolution modeIndex, int displayFrequency = 0);
void RestoreDefaultMode();
// Copies SrcRect.Width x SrcRect.Height pixels of the screen from (SrcRect.Left, SrcRect.Top) to (DestLeft, DestTop)
// of the bitmap whose device handle (TGLBitmapDevice) is Dest, clipped to both. Any other handle, an empty rectangle
// or no screen copies nothing, as a failed block transfer does.
void ReadScreenImage(std::uintptr_t Dest, int DestLeft, int DestTop, const TRectangle& SrcRect);

// Full-screen display settings; whoever holds them interprets them.
class TDisplayOptions : public TPersistent {
    VX_CLASS(TDisplayOptions, TPersistent)
public:
    static void Publish(TPublisher& p);
    void Assign(TPersistent* Source) override;

    bool FullScreen() const { return fullScreen_; }
    void SetFullScreen(bool value) { fullScreen_ = value; }
    TResolution ScreenResolution() const { return screenResolution_; }
    // Values outside 0..MaxVideoModes raise ERangeError.
    void SetScreenResolution(TResolution value);
    TWindowAttributes WindowAttributes() const { return windowAttributes_; }
    void SetWindowAttributes(TWindowAttributes value) { windowAttributes_ = value; }
    TWindowFitting WindowFitting() const { return windowFitting_; }
    void SetWindowFitting(TWindowFitting value) { windowFitting_ = value; }

private:
    bool fullScreen_ = false;
    std::uint8_t screenResolution_ = 0;
    TWindowAttributes windowAttributes_;
    TWindowFitting windowFitting_ = wfDefault;
};

} // namespace vx
