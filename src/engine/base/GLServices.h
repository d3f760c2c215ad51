// The window-system services the engine needs but may not call itself (it sits below the window layer):
// message boxes, the yes/no question, the save-picture dialog, the screen's size and capabilities, the mouse
// cursor and the application object. The window layer installs its implementation at start-up; until then
// (headless programs, tests) the base class answers: messages go to stderr, questions are answered No, the
// dialog is cancelled, the screen is 1920 x 1080 at 96 dpi with 32 bits per pixel, and the cursor only keeps its
// position.
#pragma once

#include "engine/base/GLCrossPlatform.h"

#include <string>

namespace vx {

class TGLPlatformServices {
public:
    virtual ~TGLPlatformServices() = default;

    // The application object of the window layer; nil when there is none.
    virtual TComponent* ApplicationObject();
    // A message box with the text, the caption and an OK button; the box's result.
    virtual int32_t ShowOKMessageBox(const std::string& text, const std::string& caption);
    // The plain message dialog.
    virtual void ShowInfoMessage(const std::string& text);
    // True exactly when the user answers Yes.
    virtual bool AskYesNoQuestion(const std::string& text);
    // The save-picture dialog; on confirmation fileName is the chosen name and the result True.
    virtual bool ExecuteSavePictureDialog(std::string& fileName, const std::string& title);

    virtual int32_t ScreenWidth();
    virtual int32_t ScreenHeight();
    virtual TGLDeviceCapabilities ScreenDeviceCaps();

    virtual void ShowMouseCursor(bool show);
    virtual void SetMouseCursorPos(int32_t x, int32_t y);
    virtual TGLPoint GetMouseCursorPos();

private:
    TGLPoint cursor_;
};

// Installs the services (not owned); nil restores the headless ones.
void SetGLPlatformServices(TGLPlatformServices* services);
TGLPlatformServices& GLPlatformServices();

} // namespace vx
