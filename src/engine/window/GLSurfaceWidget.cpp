#include "engine/window/GLSurfaceWidget.h"

#include <QString>
#include <QWidget>

#include <unordered_map>

namespace vx {

namespace {

std::unordered_map<std::uint32_t, TGLSurfaceWidget*>& LiveSurfaces()
{
    static std::unordered_map<std::uint32_t, TGLSurfaceWidget*> surfaces;
    return surfaces;
}

// Surface device ids: in a range of their own, apart from the forms layer's handle ids.
std::uint32_t vLastSurfaceDC = 0x60000000;

} // namespace

TGLSurfaceWidget::TGLSurfaceWidget(QWidget* parent) : QOpenGLWidget(parent), dc_(++vLastSurfaceDC)
{
    LiveSurfaces().emplace(dc_, this);
}

TGLSurfaceWidget::~TGLSurfaceWidget()
{
    LiveSurfaces().erase(dc_);
}

void TGLSurfaceWidget::initializeGL()
{
    if (OnInitialize)
        OnInitialize();
}

void TGLSurfaceWidget::paintGL()
{
    if (OnPaint)
        OnPaint();
}

void TGLSurfaceWidget::resizeGL(int w, int h)
{
    if (OnResize)
        OnResize(w, h);
}

TGLSurfaceWidget* GLSurfaceOfDevice(std::uintptr_t handle)
{
    if (handle > UINT32_MAX)
        return nullptr;
    auto found = LiveSurfaces().find(static_cast<std::uint32_t>(handle));
    return found != LiveSurfaces().end() ? found->second : nullptr;
}

QSurfaceFormat SurfaceFormatOfWishes(const TGLContext& wishes)
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // A version of 3.0 or later would give a core context on Mesa; without one the newest compatibility context.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(wishes.DepthBits());
    format.setStencilBufferSize(wishes.StencilBits());
    format.setAlphaBufferSize(wishes.AlphaBits());
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    switch (wishes.AntiAliasing()) {
    case aa2x:
    case aa2xHQ:
        format.setSamples(2);
        break;
    case aa4x:
    case aa4xHQ:
        format.setSamples(4);
        break;
    default:
        format.setSamples(-1);
    }
    format.setStereo(wishes.Options().Contains(rcoStereo));
    format.setSwapBehavior(wishes.Options().Contains(rcoDoubleBuffered) ? QSurfaceFormat::DoubleBuffer
                                                                        : QSurfaceFormat::SingleBuffer);
    return format;
}

QWidget* CreateTempWnd()
{
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window->setWindowTitle(QString());
    window->resize(0, 0);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    return window;
}

} // namespace vx
