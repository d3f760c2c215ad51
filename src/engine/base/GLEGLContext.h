// The off-screen rendering context: an EGL surfaceless context that renders into a framebuffer object of its
// own. It is the context class GLContextManager creates until a window context class is registered before it.
// CreateContext takes a bitmap (the handle of a TGLBitmapDevice) as output device: the framebuffer object has the
// bitmap's size, and each deactivation (and the destruction) copies the picture into the bitmap in its own pixel
// format.
//
// Every context shares lists with one hidden root context (EGL cannot share after creation), so ShareLists only
// checks its partner. While the context is current, framebuffer 0 and the window buffers name its framebuffer
// object and its colour attachments (see OpenGL1x.h), so code written for a window runs unchanged.
#pragma once

#include "engine/base/GLContext.h"

namespace vx {

class TBitmap;

class TGLEGLContext : public TGLContext {
    VX_CLASS(TGLEGLContext, TGLContext)
public:
    TGLEGLContext();
    ~TGLEGLContext() override;

    bool IsValid() const override { return context_ != nullptr; }
    // Nothing to present: the picture stays in the framebuffer object.
    void SwapBuffers() override {}
    std::uintptr_t RenderOutputDevice() const override { return 0; }

    GLuint Framebuffer() const { return mapping_.Framebuffer; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BufferCount() const { return mapping_.AttachmentCount; }

protected:
    void DoActivate() override;
    void DoDeactivate() override;
    void DoCreateContext(std::uintptr_t outputDevice) override;
    void DoCreateMemoryContext(std::uintptr_t outputDevice, int width, int height, int BufferCount) override;
    void DoShareLists(TGLContext* aContext) override;
    void DoDestroyContext() override;

private:
    void CreateOffScreen(int width, int height, int BufferCount);
    void CopyToBitmap();
    void BuildFramebuffer(int width, int height, int bufferCount);
    void DeleteFramebuffer();
    void MakeCurrentOrRaise();

    void* context_ = nullptr;
    TGLDefaultFramebuffer mapping_;
    GLuint colourBuffers_[4] = {};
    GLuint depthBuffer_ = 0;
    int width_ = 0;
    int height_ = 0;
    // The TGLBitmapDevice handle the context draws for; its bitmap is looked up at each copy, since the device may
    // be gone before the context.
    std::uintptr_t bitmapDevice_ = 0;
};

} // namespace vx
