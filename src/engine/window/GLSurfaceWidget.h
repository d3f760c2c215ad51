// The window library's Qt side, for its own sources and tests only: the OpenGL widget of a viewer, the surface
// format a context's wishes ask for, and the hidden helper window. The library's other headers name the widget
// only as an opaque type, so that what includes them (the kernel, the player) does not reach Qt.
#pragma once

// The engine's OpenGL declarations first: Qt's OpenGL headers then take them instead of the system's.
#include "engine/base/GLContext.h"

#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <cstdint>
#include <functional>

namespace vx {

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

// The surface format a context's wishes ask for: compatibility profile without a version, depth, stencil,
// alpha and the samples of the anti-aliasing mode.
QSurfaceFormat SurfaceFormatOfWishes(const TGLContext& wishes);

// A hidden 0 x 0 tool window; the caller owns it.
QWidget* CreateTempWnd();

} // namespace vx
