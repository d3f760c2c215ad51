// The window library's Qt side, for its own sources and tests only: the OpenGL window of a viewer, the surface
// format a context's wishes ask for, and the hidden helper window. The library's other headers name the widget
// only as an opaque type, so that what includes them (the kernel, the player) does not reach Qt.
#pragma once

// The engine's OpenGL declarations first: Qt's OpenGL headers then take them instead of the system's.
#include "engine/base/GLContext.h"

#include <QImage>
#include <QSurfaceFormat>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QOpenGLContext;

namespace vx {

class TGLSurfaceWindow;

// The OpenGL window of a viewer: a native child window of its own inside the widget, drawn by the GPU driver and
// shown as it is, without being composed into the top-level window's picture. Input passes through it to the
// widget, which takes the mouse, the keys and the focus as any widget does. GetDC is its device handle for
// CreateContext: a 32-bit id, as the scene buffer passes devices, valid for the widget's life and never reused.
class TGLSurfaceWidget : public QWidget {
public:
    explicit TGLSurfaceWidget(QWidget* parent = nullptr);
    ~TGLSurfaceWidget() override;
    std::uint32_t GetDC() const { return dc_; }

    // The format of the window and its context; set before the widget is first shown.
    void setFormat(const QSurfaceFormat& format);
    QSurfaceFormat format() const { return format_; }
    // The window's context: nullptr before the window is first shown; it stays the window's as long as the widget
    // lives. The first window of the program's default format takes the shared context Qt made at the start (the
    // one every other context shares with) in place of a context of its own; later windows make their own.
    QOpenGLContext* context() const { return context_; }
    // An object destroyed when the window's context goes from this window, with the context still there and the
    // window too: the widget's context destroyed, or the shared one left at the widget's destruction (or at its
    // own). Those who use the context watch this one's destroyed signal; nullptr while the window has no context.
    QObject* ContextWatch() const { return watch_.get(); }
    // Whether a window of this program has had the shared context: only the first may.
    static bool SharedContextTaken();
    // Makes the context current on the window (nothing before the context is made).
    void makeCurrent();
    void doneCurrent();
    // The window's own framebuffer: 0.
    GLuint defaultFramebufferObject() const { return 0; }
    // Draws a frame and returns its pixels (a null image before the context is made); the frame is then shown.
    QImage grabFramebuffer();
    // Asks for a frame soon; frames asked for meanwhile come as one.
    void RequestFrame();

    // What the owner does at the window's steps, with the context current; unset ones do nothing.
    std::function<void()> OnInitialize;
    std::function<void()> OnPaint;
    std::function<void(int, int)> OnResize;

protected:
    bool event(QEvent* e) override;
    // A repaint of the widget draws a frame of the window.
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TGLSurfaceWindow;
    // Draws a frame into the back buffer: the context is made and initialised first if need be. False while the
    // window cannot take one (not shown, or no context could be made).
    bool DrawFrame();
    void Render();
    // Destroys the GL window's native window (the context stays), and makes it again after the current event.
    void LetGoOfWindow();
    void RemakeWindowLater();
    // Lets go of the window's context: the watch goes first, then a context of the widget's own.
    void LetGoOfContext();

    std::uint32_t dc_;
    QSurfaceFormat format_;
    TGLSurfaceWindow* window_;
    QWidget* container_;
    QOpenGLContext* context_ = nullptr;
    std::unique_ptr<QOpenGLContext> ownContext_;
    std::unique_ptr<QObject> watch_;
    QMetaObject::Connection sharedGoing_;
    bool remakeQueued_ = false;
    bool initialized_ = false;
    bool rendering_ = false;
};

// The live surface whose device handle is handle, or nullptr.
TGLSurfaceWidget* GLSurfaceOfDevice(std::uintptr_t handle);

// The surface format a context's wishes ask for: compatibility profile without a version, depth, stencil,
// alpha and the samples of the anti-aliasing mode.
QSurfaceFormat SurfaceFormatOfWishes(const TGLContext& wishes);

// A hidden 0 x 0 tool window; the caller owns it.
QWidget* CreateTempWnd();

} // namespace vx
