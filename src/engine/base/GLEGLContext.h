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

// Reads the calling thread's entry points and extension flags when it has none yet or the context now current
// comes from another vendor or renderer than the last one read.
void RefreshGLEntryPoints();

// The framebuffer object an off-screen context renders into: colour attachments of the context's wishes (up to
// four), a depth (and stencil) buffer, and the copy of the first attachment into a bitmap. Every context class that
// renders off-screen shares it. Its steps run while the owning platform context is current.
class TGLOffScreenTarget {
public:
    // Raises "Format not supported for pbuffer operation." when the framebuffer cannot be completed.
    void Build(const TGLContext& wishes, int width, int height, int bufferCount);
    void Delete();
    // The first attachment into bitmap, in the bitmap's pixel format (nothing when the sizes differ).
    // Copies the picture into the bitmap of that device, if the device still exists and has the target's size.
    void CopyToBitmap(std::uintptr_t bitmapDevice, bool hasAlpha) const;
    const TGLDefaultFramebuffer& Mapping() const { return mapping_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    TGLDefaultFramebuffer mapping_;
    GLuint colourBuffers_[4] = {};
    GLuint depthBuffer_ = 0;
    int width_ = 0;
    int height_ = 0;
};

class TGLEGLContext : public TGLContext {
    VX_CLASS(TGLEGLContext, TGLContext)
public:
    TGLEGLContext();
    ~TGLEGLContext() override;

    bool IsValid() const override { return context_ != nullptr; }
    // Nothing to present: the picture stays in the framebuffer object.
    void SwapBuffers() override {}
    std::uintptr_t RenderOutputDevice() const override { return 0; }

    GLuint Framebuffer() const { return target_.Mapping().Framebuffer; }
    int Width() const { return target_.Width(); }
    int Height() const { return target_.Height(); }
    int BufferCount() const { return target_.Mapping().AttachmentCount; }

protected:
    void DoActivate() override;
    void DoDeactivate() override;
    void DoCreateContext(std::uintptr_t outputDevice) override;
    void DoCreateMemoryContext(std::uintptr_t outputDevice, int width, int height, int BufferCount) override;
    void DoShareLists(TGLContext* aContext) override;
    void DoDestroyContext() override;

private:
    void CreateOffScreen(int width, int height, int BufferCount);
    void MakeCurrentOrRaise();

    void* context_ = nullptr;
    TGLOffScreenTarget target_;
    // The TGLBitmapDevice handle the context draws for.
    std::uintptr_t bitmapDevice_ = 0;
};

} // namespace vx
