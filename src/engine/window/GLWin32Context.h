// The rendering context of windowed programs. On a GL surface (the native GL window of a TGLSurfaceWidget) it
// wraps the surface's own context and renders into the window's own framebuffer, shown as it is; on a
// bitmap device, and as a memory context, it is a QOpenGLContext on a QOffscreenSurface rendering into a
// framebuffer object of its own (the same target the EGL context uses). All of them share lists through Qt's
// global share context, so ShareLists only checks its partner.
#pragma once

#include "engine/base/GLEGLContext.h"

#include <cstdint>
#include <memory>

namespace vx {

// The OpenGL window of a viewer (engine/window/GLSurfaceWidget.h).
class TGLSurfaceWidget;

// Contexts on windows destroy themselves when the window's context goes.
extern bool vUseWindowTrackingHook;

enum TVSyncMode : std::uint8_t { vsmSync, vsmNoSync };
VX_ENUM_TYPE(TVSyncMode, "vsmSync", "vsmNoSync")

class TGLWin32Context : public TGLContext {
    VX_CLASS(TGLWin32Context, TGLContext)
public:
    TGLWin32Context();
    ~TGLWin32Context() override;

    bool IsValid() const override { return RC_ != 0; }
    // Nothing to present: the surface shows a window's frame after its paint, and off-screen pictures stay put.
    void SwapBuffers() override {}
    std::uintptr_t RenderOutputDevice() const override { return DC_; }

    std::uintptr_t DC() const { return DC_; }
    std::uintptr_t RC() const { return RC_; }
    // The window's context is going: destroys this one first, on a surface of its own, as the tracking does.
    void ReleaseWithWindow();

protected:
    void DoActivate() override;
    void DoDeactivate() override;
    void DoCreateContext(std::uintptr_t outputDevice) override;
    void DoCreateMemoryContext(std::uintptr_t outputDevice, int width, int height, int BufferCount) override;
    void DoShareLists(TGLContext* aContext) override;
    void DoDestroyContext() override;

private:
    // Qt's contexts and surfaces behind this one.
    struct TQtObjects;

    void CreateOffScreen(int width, int height, int BufferCount);
    void ApplyQualityHint();

    std::uintptr_t RC_ = 0;
    std::uintptr_t DC_ = 0;
    TGLSurfaceWidget* surface_ = nullptr;
    std::unique_ptr<TQtObjects> qt_;
    TGLOffScreenTarget target_;
    TGLDefaultFramebuffer windowMapping_;
    std::uintptr_t bitmapDevice_ = 0;
};

// Applies the vertical-sync mode before a frame. A surface's swap interval is fixed by its format when its context
// is made, so this is the case of a driver without the swap-control extension: nothing happens.
void SetupVSync(TVSyncMode mode);

} // namespace vx
