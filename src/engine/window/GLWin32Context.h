// The rendering context of windowed programs. On a GL surface (a QOpenGLWidget of TGLSurfaceWidget) it wraps
// the widget's own context and renders into the widget's framebuffer, which Qt composes after the paint; on a
// bitmap device, and as a memory context, it is a QOpenGLContext on a QOffscreenSurface rendering into a
// framebuffer object of its own (the same target the EGL context uses). All of them share lists through Qt's
// global share context, so ShareLists only checks its partner.
#pragma once

#include "engine/base/GLEGLContext.h"

#include <QOpenGLWidget>

#include <cstdint>
#include <memory>

class QOpenGLContext;
class QOffscreenSurface;

namespace vx {

// Contexts on windows destroy themselves when the window's context goes.
extern bool vUseWindowTrackingHook;

enum TVSyncMode : std::uint8_t { vsmSync, vsmNoSync };
VX_ENUM_TYPE(TVSyncMode, "vsmSync", "vsmNoSync")

// The OpenGL window of a viewer. GetDC is its device handle for CreateContext: a 32-bit id, as the scene
// buffer passes devices, valid for the widget's life and never reused.
class TGLSurfaceWidget : public QOpenGLWidget {
public:
    explicit TGLSurfaceWidget(QWidget* parent = nullptr);
    ~TGLSurfaceWidget() override;
    std::uint32_t GetDC() const { return dc_; }

    // What the owner does at the widget's steps; unset ones do nothing.
    std::function<void()> OnInitialize;
    std::function<void()> OnPaint;
    std::function<void(int, int)> OnResize;

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int w, int h) override;

private:
    std::uint32_t dc_;
};

// The live surface whose device handle is handle, or nullptr.
TGLSurfaceWidget* GLSurfaceOfDevice(std::uintptr_t handle);

class TGLWin32Context : public TGLContext {
    VX_CLASS(TGLWin32Context, TGLContext)
public:
    TGLWin32Context();
    ~TGLWin32Context() override;

    bool IsValid() const override { return RC_ != 0; }
    // Nothing to present: Qt composes a window's frame after its paint, and off-screen pictures stay put.
    void SwapBuffers() override {}
    std::uintptr_t RenderOutputDevice() const override { return DC_; }

    std::uintptr_t DC() const { return DC_; }
    std::uintptr_t RC() const { return RC_; }
    // The Qt context behind this one while created.
    QOpenGLContext* NativeContext() const;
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
    void CreateOffScreen(int width, int height, int BufferCount);
    void ApplyQualityHint();

    std::uintptr_t RC_ = 0;
    std::uintptr_t DC_ = 0;
    TGLSurfaceWidget* surface_ = nullptr;
    QOpenGLContext* windowContext_ = nullptr;
    QMetaObject::Connection tracking_;
    // While the window's context goes, the surface it is made current on for the last clean-up.
    std::unique_ptr<QOffscreenSurface> dyingSurface_;
    std::unique_ptr<QOpenGLContext> offScreenContext_;
    std::unique_ptr<QOffscreenSurface> offScreenSurface_;
    TGLOffScreenTarget target_;
    TGLDefaultFramebuffer windowMapping_;
    std::uintptr_t bitmapDevice_ = 0;
};

// The surface format a context's wishes ask for: compatibility profile without a version, depth, stencil,
// alpha and the samples of the anti-aliasing mode.
QSurfaceFormat SurfaceFormatOfWishes(const TGLContext& wishes);

// A hidden 0 x 0 tool window; the caller owns it.
QWidget* CreateTempWnd();

// Applies the vertical-sync mode before a frame. Qt gives no swap-interval control to a composed widget, so
// this is the case of a driver without the swap-control extension: nothing happens.
void SetupVSync(TVSyncMode mode);

} // namespace vx
