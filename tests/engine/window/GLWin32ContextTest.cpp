/*
 * Checks that a rendering context can be made for a shown GL widget, for memory and for a bitmap,
 * and that it draws to the right place, shares textures and ends with its window. A typical test
 * shows a surface, waits for Qt to make its context, wraps that by device handle, and then
 * activates, clears and reads a pixel back. GL calls need a current context, so they stand between
 * Activate and Deactivate, and one context is deactivated before another is activated. The last
 * test covers the translation of wished settings into a Qt surface format.
 */
#include "engine/window/GLWin32Context.h"
#include "engine/window/GLSurfaceWidget.h"

#include "forms/Forms.h"
#include "rtl/graphics/Graphics.h"
#include "support/ErrorText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// A shown GL surface whose context Qt has made.
std::unique_ptr<TGLSurfaceWidget> ShownSurface(int width, int height)
{
    // Widgets need the application object, so this comes before the surface is made.
    Application()->Initialize();
    auto surface = std::make_unique<TGLSurfaceWidget>();
    surface->resize(width, height);
    surface->show();
    QElapsedTimer timer;
    timer.start();
    // Qt makes the context while handling events after show, not in the constructor. After ten
    // seconds the surface is returned even without a context, so a caller has to check for null.
    while (surface->context() == nullptr && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return surface;
}

// The pixel at (x, y) of the framebuffer bound as 0 in the current context.
TBGRA ReadPixel(int x, int y)
{
    std::uint8_t p[4] = {};
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // GL counts y from the bottom row. The bytes arrive as blue, green, red, alpha, the order in
    // which TBGRA takes them.
    glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, p);
    return TBGRA{p[0], p[1], p[2], p[3]};
}

void ClearTo(float r, float g, float b)
{
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Waits until the clear has been carried out, so the result is there before the caller reads
    // it or leaves the context.
    glFinish();
}

TEST(GLWin32Context, WindowContextRendersIntoTheWidgetInACompatibilityProfile)
{
    auto surface = ShownSurface(64, 48);
    ASSERT_NE(surface->context(), nullptr);
    TGLWin32Context context;
    context.CreateContext(surface->GetDC());
    ASSERT_TRUE(context.IsValid());
    EXPECT_NE(context.RC(), 0u);
    EXPECT_EQ(context.DC(), surface->GetDC());
    EXPECT_EQ(context.RenderOutputDevice(), surface->GetDC());
    // It renders in the widget's own context.
    context.Activate();
    EXPECT_EQ(QOpenGLContext::currentContext(), surface->context());
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_NE(version.find("Compatibility Profile"), std::string::npos) << version;
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // Activating has to leave the widget's own framebuffer bound, or drawing would not end up in
    // the widget.
    EXPECT_EQ(static_cast<GLuint>(bound), surface->defaultFramebufferObject());
    ClearTo(0, 1, 0);
    const TBGRA pixel = ReadPixel(10, 10);
    EXPECT_EQ(pixel.G, 255);
    EXPECT_EQ(pixel.R, 0);
    context.Deactivate();
    context.DestroyContext();
    EXPECT_FALSE(context.IsValid());
    EXPECT_EQ(context.DC(), 0u);
}

TEST(GLWin32Context, DevicesThatAreNeitherSurfaceNorBitmapAreRejected)
{
    Application()->Initialize();
    // This surface is never shown, so Qt has made no context for it. Its handle comes from a real
    // surface and still has to be refused.
    TGLSurfaceWidget hidden;
    hidden.resize(8, 8);
    int notADevice = 0;
    // The address of a plain int must be refused without being used as a widget. After each
    // refusal the wrapper stays without a context.
    for (std::uintptr_t device :
         {std::uintptr_t{0}, reinterpret_cast<std::uintptr_t>(&notADevice), std::uintptr_t{hidden.GetDC()}}) {
        TGLWin32Context context;
        EXPECT_EQ(ErrorOf([&] { context.CreateContext(device); }), "Output device not supported");
        EXPECT_FALSE(context.IsValid());
    }
}

TEST(GLWin32Context, MemoryAndBitmapContextsRenderOffScreen)
{
    Application()->Initialize();
    TGLWin32Context memory;
    memory.CreateMemoryContext(0, 32, 16, 1);
    ASSERT_TRUE(memory.IsValid());
    memory.Activate();
    ClearTo(1, 0, 0);
    // The far corner of a 32 x 16 area, which shows that the context has the full requested size.
    EXPECT_EQ(ReadPixel(31, 15).R, 255);
    memory.Deactivate();
    memory.DestroyContext();

    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(8, 4);
    {
        // The device wraps a bitmap that outlives it, and it is declared before the context, so it
        // is destroyed after it.
        TGLBitmapDevice device(&bitmap);
        TGLWin32Context context;
        context.CreateContext(device.Handle());
        context.Activate();
        ClearTo(0, 0, 1);
        context.Deactivate();
        context.DestroyContext();
    }
    // Read after both context and device are gone, so the drawing must have reached the bitmap's
    // own pixels. (7, 3) is the last pixel of the 8 x 4 bitmap.
    EXPECT_EQ(bitmap.GetPixelBGRA(7, 3).B, 255);
    EXPECT_EQ(bitmap.GetPixelBGRA(0, 0).R, 0);
}

TEST(GLWin32Context, WindowAndMemoryContextsShareTextures)
{
    auto surface = ShownSurface(16, 16);
    TGLWin32Context window;
    window.CreateContext(surface->GetDC());
    TGLWin32Context memory;
    memory.CreateMemoryContext(0, 8, 8, 1);
    // Sharing is set up before the texture is made, while neither context holds objects of this
    // test.
    window.ShareLists(&memory);
    memory.Activate();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // glGenTextures only reserves a name; it becomes a texture when first bound. Without this line
    // glIsTexture would be false even in the context that made it.
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindTexture(GL_TEXTURE_2D, 0);
    memory.Deactivate();
    window.Activate();
    EXPECT_TRUE(glIsTexture(texture));
    glDeleteTextures(1, &texture);
    window.Deactivate();

    // A context of another class cannot be shared with and raises an error.
    TGLEGLContext other;
    EXPECT_EQ(ErrorOf([&] { window.ShareLists(&other); }), "Incompatible contexts");
}

TEST(GLWin32Context, ContextGoesWithItsWindow)
{
    Application()->Initialize();
    auto parent = std::make_unique<QWidget>();
    // The parent owns the surface and deletes it, so it is held by a plain pointer.
    auto* surface = new TGLSurfaceWidget(parent.get());
    surface->resize(16, 16);
    parent->resize(32, 32);
    parent->show();
    QElapsedTimer timer;
    timer.start();
    while (surface->context() == nullptr && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    TGLWin32Context context;
    context.CreateContext(surface->GetDC());
    ASSERT_TRUE(context.IsValid());
    // Deletes the surface while the wrapper still refers to it. The wrapper has to become invalid
    // and drop its device without a call to DestroyContext.
    parent.reset();
    EXPECT_FALSE(context.IsValid());
    EXPECT_EQ(context.DC(), 0u);
}

// Windows of the default format, shown one after the other, and one of another format: Qt's shared context is at
// most one window's own (the first such window's, in a program that has shown no other), and never that of a window
// of another format; every window has a context of its own and all of them share. The first window going takes its
// wrapper with it, whichever context it had, and leaves the others drawing with what they share.
TEST(GLWin32Context, TheSharedContextIsOneWindowsOwnAndGoesFromItWithItsWindow)
{
    Application()->Initialize();
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    ASSERT_NE(shared, nullptr);
    // The default format is a viewer's of default settings, so that the first viewer can show the shared context.
    EXPECT_EQ(QSurfaceFormat::defaultFormat().swapBehavior(), QSurfaceFormat::DoubleBuffer);
    // Taken before this test shows a window. An earlier test in the same program may already have
    // used the shared context, and then the first window here cannot be expected to get it.
    const bool sharedFree = !TGLSurfaceWidget::SharedContextTaken();
    QSurfaceFormat other = QSurfaceFormat::defaultFormat();
    // The stencil size is what sets this format apart from the default one.
    other.setStencilBufferSize(8);
    std::vector<std::unique_ptr<TGLSurfaceWidget>> surfaces;
    for (const QSurfaceFormat& format : {QSurfaceFormat::defaultFormat(), QSurfaceFormat::defaultFormat(), other}) {
        Application()->Initialize();
        auto surface = std::make_unique<TGLSurfaceWidget>();
        surface->setFormat(format);
        surface->resize(16, 16);
        surface->show();
        QElapsedTimer timer;
        timer.start();
        while (surface->context() == nullptr && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_NE(surface->context(), nullptr);
        ASSERT_NE(surface->ContextWatch(), nullptr);
        surfaces.push_back(std::move(surface));
    }
    // Compares the pairs 0-1, 0-2 and 1-2, so no context is used by two windows, and checks that
    // each one shares with Qt's shared context.
    for (size_t i = 0; i < surfaces.size(); ++i) {
        for (size_t j = i + 1; j < surfaces.size(); ++j)
            EXPECT_NE(surfaces[i]->context(), surfaces[j]->context()) << i << " and " << j;
        EXPECT_TRUE(QOpenGLContext::areSharing(surfaces[i]->context(), shared)) << i;
    }
    if (sharedFree) {
        EXPECT_EQ(surfaces[0]->context(), shared) << "the program's first window of the default format";
    }
    EXPECT_TRUE(TGLSurfaceWidget::SharedContextTaken());
    EXPECT_NE(surfaces[1]->context(), shared) << "the first window of the default format comes first";
    EXPECT_NE(surfaces[2]->context(), shared);

    // Declared after the surfaces, so the wrappers are destroyed before the widgets they refer to.
    std::vector<std::unique_ptr<TGLWin32Context>> contexts;
    for (const auto& surface : surfaces) {
        contexts.push_back(std::make_unique<TGLWin32Context>());
        contexts.back()->CreateContext(surface->GetDC());
        ASSERT_TRUE(contexts.back()->IsValid());
    }
    // The texture is made through the second window, whose context stays when the first window
    // goes.
    contexts[1]->Activate();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindTexture(GL_TEXTURE_2D, 0);
    contexts[1]->Deactivate();

    // Noted while the first surface still exists, because its context cannot be asked for after
    // the reset.
    const bool tookShared = surfaces[0]->context() == shared;
    surfaces[0].reset();
    EXPECT_FALSE(contexts[0]->IsValid()) << (tookShared ? "with the shared context" : "with a context of its own");
    EXPECT_EQ(contexts[0]->DC(), 0u);
    // Even if the first window was using it, Qt's shared context has to survive that window, since
    // the others share through it.
    EXPECT_TRUE(shared->isValid());
    for (size_t i : {size_t{1}, size_t{2}}) {
        ASSERT_TRUE(contexts[i]->IsValid());
        contexts[i]->Activate();
        EXPECT_EQ(QOpenGLContext::currentContext(), surfaces[i]->context());
        EXPECT_TRUE(glIsTexture(texture)) << i;
        ClearTo(0, 1, 0);
        EXPECT_EQ(ReadPixel(8, 8).G, 255) << i;
        contexts[i]->Deactivate();
    }
    // Deleting a texture needs a current context of the sharing group; that of the second window
    // is still there.
    contexts[1]->Activate();
    glDeleteTextures(1, &texture);
    contexts[1]->Deactivate();
}

TEST(GLWin32Context, WishesBecomeTheSurfaceFormat)
{
    // The HQ modes ask for as many samples as their plain counterparts. -1 is the value
    // QSurfaceFormat reports when no sample count was set, so aaDefault and aaNone both leave it
    // open.
    const struct {
        TGLAntiAliasing mode;
        int samples;
    } cases[] = {{aaDefault, -1}, {aaNone, -1}, {aa2x, 2}, {aa2xHQ, 2}, {aa4x, 4}, {aa4xHQ, 4}};
    for (const auto& c : cases) {
        TGLWin32Context wishes;
        wishes.SetAntiAliasing(c.mode);
        wishes.SetDepthBits(24);
        wishes.SetStencilBits(8);
        wishes.SetAlphaBits(8);
        const QSurfaceFormat format = SurfaceFormatOfWishes(wishes);
        EXPECT_EQ(format.samples(), c.samples) << int(c.mode);
        EXPECT_EQ(format.profile(), QSurfaceFormat::CompatibilityProfile);
        EXPECT_EQ(format.majorVersion(), 2);
        EXPECT_EQ(format.depthBufferSize(), 24);
        EXPECT_EQ(format.stencilBufferSize(), 8);
        EXPECT_EQ(format.alphaBufferSize(), 8);
    }
    Application()->Initialize();
    // The caller owns the returned window, so it is put into a unique_ptr at once.
    std::unique_ptr<QWidget> temp(CreateTempWnd());
    EXPECT_EQ(temp->size(), QSize(0, 0));
    EXPECT_FALSE(temp->isVisible());
    EXPECT_TRUE(temp->windowFlags().testFlag(Qt::Tool));
}

} // namespace
} // namespace vx
