/*
 * Answers window-system requests without a window, refusing whatever would need a user.
 * GLPlatformServices hands out the installed object, or one shared built-in instance while the
 * pointer is null, so callers need no null check. SetGLPlatformServices only swaps that pointer
 * and takes no ownership.
 */
#include "engine/base/GLServices.h"

#include "rtl/Dialogs.h"

#include <atomic>
#include <cstdio>

namespace vx {

TComponent* TGLPlatformServices::ApplicationObject()
{
    return nullptr;
}

int32_t TGLPlatformServices::ShowOKMessageBox(const std::string& text, const std::string& caption)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return IDOK;
}

void TGLPlatformServices::ShowInfoMessage(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

bool TGLPlatformServices::AskYesNoQuestion(const std::string& text)
{
    std::fprintf(stderr, "%s [answered No]\n", text.c_str());
    return false;
}

// False reads as a cancelled dialog, and the file name stays as the caller passed it.
bool TGLPlatformServices::ExecuteSavePictureDialog(std::string&, const std::string&)
{
    return false;
}

bool TGLPlatformServices::ExecuteSaveDialog(std::string&, const std::string&, const std::string&)
{
    return false;
}

bool TGLPlatformServices::ChooseItem(const std::string&, const std::vector<std::string>&, int&)
{
    return false;
}

int32_t TGLPlatformServices::ScreenWidth()
{
    return 1920;
}

int32_t TGLPlatformServices::ScreenHeight()
{
    return 1080;
}

TGLDeviceCapabilities TGLPlatformServices::ScreenDeviceCaps()
{
    return TGLDeviceCapabilities{96, 96, 32, -1};
}

void TGLPlatformServices::ShowMouseCursor(bool) {}

void TGLPlatformServices::SetMouseCursorPos(int32_t x, int32_t y)
{
    cursor_ = TGLPoint{x, y};
}

TGLPoint TGLPlatformServices::GetMouseCursorPos()
{
    return cursor_;
}

namespace {

// Built on the first call, so it is ready even when another file's static initialiser asks for
// services.
TGLPlatformServices& HeadlessServices()
{
    static TGLPlatformServices headless;
    return headless;
}

std::atomic<TGLPlatformServices*> installed{nullptr};

} // namespace

void SetGLPlatformServices(TGLPlatformServices* services)
{
    installed.store(services);
}

TGLPlatformServices& GLPlatformServices()
{
    // Loaded once, so the null test and the dereference see the same pointer even if another
    // thread swaps it in between.
    TGLPlatformServices* services = installed.load();
    return services != nullptr ? *services : HeadlessServices();
}

} // namespace vx
