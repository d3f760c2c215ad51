// The window-system services the engine needs but may not call itself (it sits below the window layer):
// message boxes, the yes/no question, the save dialogs, a choice among named items, the screen's size and
// capabilities, the mouse cursor and the application object. The window layer installs its implementation at
// start-up; until then (headless programs, tests) the base class answers: messages go to stderr, questions are
// answered No, dialogs and choices are cancelled, the screen is 1920 x 1080 at 96 dpi with 32 bits per pixel, and the
// cursor only keeps its position.
#pragma once

#include "engine/base/GLCrossPlatform.h"

#include <string>
#include <vector>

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
    // A save dialog with a filter ("Text|*.ext|...") and an extension appended to a name typed without one; it
    // hides the read-only check box and takes no read-only file. On confirmation fileName is the chosen name.
    virtual bool ExecuteSaveDialog(std::string& fileName, const std::string& filter, const std::string& defaultExt);
    // Lets the user pick one of items, itemIndex shown first; on confirmation itemIndex is the chosen one and the
    // result True, otherwise itemIndex is left as it was.
    virtual bool ChooseItem(const std::string& caption, const std::vector<std::string>& items, int& itemIndex);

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
