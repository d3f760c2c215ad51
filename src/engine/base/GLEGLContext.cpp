/*
 * Runs OpenGL through EGL without a window: each TGLEGLContext draws into a framebuffer object of
 * its own and, when made for a bitmap, copies the picture there on release. The first creation
 * opens one display and a hidden root context for the process. Creating a context makes it current
 * for a moment, reads the entry points, builds the target and puts the caller's context back.
 * Activation installs the target's mapping; deactivation copies, removes the mapping and releases,
 * in that order. Teardown makes the context current once more to delete its GL objects.
 */
#include "engine/base/GLEGLContext.h"

#include "engine/base/EngineBaseUnitSections.h"
#include "rtl/graphics/Graphics.h"

#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <mutex>
#include <vector>

// Outside namespace vx, where EGLContext names the exception class.
static const EGLContext vNoEGLContext = EGL_NO_CONTEXT;

namespace vx {

namespace {

const char* const glsContextActivationFailed = "Context activation failed: %X, %s";
const char* const glsContextDeactivationFailed = "Context deactivation failed";
const char* const glsDeleteContextFailed = "Delete context failed";
const char* const glsIncompatibleContexts = "Incompatible contexts";
const char* const glsPbufferFormatNotSupported = "Format not supported for pbuffer operation.";
const char* const glsOutputDeviceNotSupported = "Output device not supported";

// The one display, its configuration and the hidden root context every context shares lists with.
struct TEGLShared {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    ::EGLContext root = vNoEGLContext;
};

TEGLShared vEGL;
// Held only in OpenDisplay. Other code reads vEGL without it, which works because the fields stop
// changing once root is set and contexts are created only after OpenDisplay has returned.
std::mutex vEGLLock;

// The GL_VENDOR and GL_RENDERER texts the calling thread's entry points were read for.
thread_local std::string vReadVendor;
thread_local std::string vReadRenderer;

std::string EGLErrorText(EGLint error)
{
    switch (error) {
    case EGL_SUCCESS:
        return "success";
    case EGL_NOT_INITIALIZED:
        return "not initialized";
    case EGL_BAD_ACCESS:
        return "bad access";
    case EGL_BAD_ALLOC:
        return "bad alloc";
    case EGL_BAD_ATTRIBUTE:
        return "bad attribute";
    case EGL_BAD_CONTEXT:
        return "bad context";
    case EGL_BAD_CONFIG:
        return "bad config";
    case EGL_BAD_CURRENT_SURFACE:
        return "bad current surface";
    case EGL_BAD_DISPLAY:
        return "bad display";
    case EGL_BAD_SURFACE:
        return "bad surface";
    case EGL_BAD_MATCH:
        return "bad match";
    case EGL_BAD_PARAMETER:
        return "bad parameter";
    case EGL_BAD_NATIVE_PIXMAP:
        return "bad native pixmap";
    case EGL_BAD_NATIVE_WINDOW:
        return "bad native window";
    case EGL_CONTEXT_LOST:
        return "context lost";
    default:
        return "unknown error";
    }
}

// Must follow the failing call directly: eglGetError reports on the thread's latest EGL call, so
// another call in between would replace the code.
[[noreturn]] void RaiseEGLFailure(const char* call)
{
    throw EGLContext(Format("%s failed (EGL error 0x%.4X)", {call, static_cast<int>(eglGetError())}));
}

EGLint ConfigValue(EGLConfig config, EGLint attribute)
{
    EGLint value = 0;
    eglGetConfigAttrib(vEGL.display, config, attribute, &value);
    return value;
}

// Opens the display and makes the root context, once per process.
void OpenDisplay()
{
    std::lock_guard<std::mutex> guard(vEGLLock);
    // The root is stored last and so marks a finished setup: a call that throws part way leaves it
    // unset, and the next creation tries again.
    if (vEGL.root != vNoEGLContext)
        return;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        throw EGLContext("eglGetPlatformDisplayEXT failed (EGL error 0x3000)");
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        RaiseEGLFailure("eglGetPlatformDisplayEXT");
    if (!eglInitialize(display, nullptr, nullptr))
        RaiseEGLFailure("eglInitialize");
    vEGL.display = display;
    if (!eglBindAPI(EGL_OPENGL_API))
        RaiseEGLFailure("eglBindAPI");
    const EGLint wanted[] = {EGL_SURFACE_TYPE,
                             EGL_PBUFFER_BIT,
                             EGL_RENDERABLE_TYPE,
                             EGL_OPENGL_BIT,
                             EGL_RED_SIZE,
                             8,
                             EGL_GREEN_SIZE,
                             8,
                             EGL_BLUE_SIZE,
                             8,
                             EGL_NONE};
    EGLConfig configs[64];
    EGLint found = 0;
    if (!eglChooseConfig(display, wanted, configs, 64, &found))
        RaiseEGLFailure("eglChooseConfig");
    // The sizes in the request are minimums and alpha is not requested, so a 10-bit configuration
    // can be returned too. The first of at most 64 with exactly 8 bits in all four channels is
    // taken.
    for (EGLint i = 0; i < found && vEGL.config == nullptr; ++i)
        if (ConfigValue(configs[i], EGL_RED_SIZE) == 8 && ConfigValue(configs[i], EGL_GREEN_SIZE) == 8 &&
            ConfigValue(configs[i], EGL_BLUE_SIZE) == 8 && ConfigValue(configs[i], EGL_ALPHA_SIZE) == 8)
            vEGL.config = configs[i];
    if (vEGL.config == nullptr)
        throw EGLContext(glsPbufferFormatNotSupported);
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    ::EGLContext root = eglCreateContext(display, vEGL.config, vNoEGLContext, attributes);
    if (root == vNoEGLContext)
        RaiseEGLFailure("eglCreateContext");
    vEGL.root = root;
}

bool IsSoftwareRenderer(const std::string& renderer)
{
    return Pos("llvmpipe", renderer) > 0 || Pos("softpipe", renderer) > 0;
}

std::string GLText(const GLubyte* text)
{
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

} // namespace

void RefreshGLEntryPoints()
{
    if (glGetString == nullptr)
        return;
    const std::string vendor = GLText(glGetString(GL_VENDOR));
    const std::string renderer = GLText(glGetString(GL_RENDERER));
    // Reading is skipped while the driver is the one last read on this thread. A new thread starts
    // with empty texts and so reads again, even for a driver that another thread has read already.
    if (ExtensionsRead() && vendor == vReadVendor && renderer == vReadRenderer)
        return;
    ReadExtensions();
    ReadImplementationProperties();
    vReadVendor = vendor;
    vReadRenderer = renderer;
}

namespace {

// The context made current before a creation or destruction step, put back afterwards.
struct TEGLCurrent {
    ::EGLContext context = eglGetCurrentContext();
    const TGLDefaultFramebuffer* mapping = DefaultFramebuffer();

    void Restore() const
    {
        if (context == vNoEGLContext)
            eglMakeCurrent(vEGL.display, EGL_NO_SURFACE, EGL_NO_SURFACE, vNoEGLContext);
        else
            eglMakeCurrent(vEGL.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
        SetDefaultFramebuffer(context == vNoEGLContext ? nullptr : mapping);
        if (mapping && context != vNoEGLContext && glBindFramebuffer)
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
};

} // namespace

void GLEGLContextInitialization()
{
    RegisterGLContextClass(TGLEGLContext::StaticClass());
}

TGLEGLContext::TGLEGLContext() = default;

TGLEGLContext::~TGLEGLContext()
{
    // This has to happen here, since in the base destructor the overrides of this class are no
    // longer reached. Exceptions are dropped because one leaving a destructor would end the
    // program.
    if (IsValid()) {
        try {
            DestroyContext();
        } catch (...) {
        }
    }
}

void TGLEGLContext::DoCreateContext(std::uintptr_t outputDevice)
{
    // The only device here is a bitmap: the picture is drawn off-screen at its size and copied into it whenever the
    // context is released.
    TBitmap* bitmap = BitmapOfDevice(outputDevice);
    if (bitmap == nullptr || bitmap->Width() <= 0 || bitmap->Height() <= 0)
        throw EGLContext(glsOutputDeviceNotSupported);
    CreateOffScreen(bitmap->Width(), bitmap->Height(), 1);
    bitmapDevice_ = outputDevice;
}
// The bound API is a per-thread setting in EGL, so it is set again before the switch. DoActivate
// has its own version because its failures may be ignored.
void TGLEGLContext::MakeCurrentOrRaise()
{
    if (!eglBindAPI(EGL_OPENGL_API))
        RaiseEGLFailure("eglBindAPI");
    if (!eglMakeCurrent(vEGL.display, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<::EGLContext>(context_)))
        RaiseEGLFailure("eglMakeCurrent");
}

void TGLEGLContext::DoCreateMemoryContext(std::uintptr_t, int width, int height, int BufferCount)
{
    // The limit of 4 matches the attachment array in Build and the count in Delete. The device is
    // ignored, so no picture is copied out of a memory context.
    if (width <= 0 || height <= 0 || BufferCount < 1 || BufferCount > 4)
        throw EGLContext(glsPbufferFormatNotSupported);
    CreateOffScreen(width, height, BufferCount);
}

void TGLEGLContext::CreateOffScreen(int width, int height, int BufferCount)
{
    if (!InitOpenGL())
        throw EGLContext("InitOpenGL failed");
    OpenDisplay();
    if (!eglBindAPI(EGL_OPENGL_API))
        RaiseEGLFailure("eglBindAPI");
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    ::EGLContext context = eglCreateContext(vEGL.display, vEGL.config, vEGL.root, attributes);
    if (context == vNoEGLContext)
        RaiseEGLFailure("eglCreateContext");
    // Stored before the switch because MakeCurrentOrRaise reads context_; the catch block clears
    // it again.
    context_ = context;
    const TEGLCurrent previous;
    try {
        MakeCurrentOrRaise();
        RefreshGLEntryPoints();
        // Framebuffer objects are not shared between contexts, so the target has to be built while
        // this very context is current.
        target_.Build(*this, width, height, BufferCount);
        SetAcceleration(IsSoftwareRenderer(GLText(glGetString(GL_RENDERER))) ? chaSoftware : chaHardware);
    } catch (...) {
        // The GL objects go before the switch back, while the new context can still be current.
        // The earlier context is restored before the destruction, since EGL keeps a context that
        // is still current alive until it is released.
        target_.Delete();
        previous.Restore();
        eglDestroyContext(vEGL.display, context);
        context_ = nullptr;
        throw;
    }
    previous.Restore();
}

void TGLOffScreenTarget::Build(const TGLContext& wishes, int width, int height, int bufferCount)
{
    if (glGenFramebuffers == nullptr || glGenRenderbuffers == nullptr)
        throw EGLContext(glsPbufferFormatNotSupported);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (width > maxSize || height > maxSize)
        throw EGLContext(Format("Off-screen size %d x %d exceeds the largest render buffer the driver takes (%d)",
                                {width, height, maxSize}));
    // Below the two floating-point formats only the alpha wish counts: 32 colour bits without
    // alpha give GL_RGB8. At 64 or 128 bits the format has alpha in any case.
    GLenum colourFormat = wishes.AlphaBits() > 0 ? GL_RGBA8 : GL_RGB8;
    if (wishes.ColorBits() == 64)
        colourFormat = GL_RGBA16F;
    else if (wishes.ColorBits() == 128)
        colourFormat = GL_RGBA32F;
    // Names go straight into the members, so that Delete can still free what exists when a later
    // step throws.
    glGenFramebuffers(1, &mapping_.Framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, mapping_.Framebuffer);
    glGenRenderbuffers(bufferCount, colourBuffers_);
    GLenum attachments[4];
    for (int i = 0; i < bufferCount; ++i) {
        glBindRenderbuffer(GL_RENDERBUFFER, colourBuffers_[i]);
        glRenderbufferStorage(GL_RENDERBUFFER, colourFormat, width, height);
        attachments[i] = GL_COLOR_ATTACHMENT0 + i;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachments[i], GL_RENDERBUFFER, colourBuffers_[i]);
    }
    mapping_.AttachmentCount = bufferCount;
    if (wishes.DepthBits() > 0 || wishes.StencilBits() > 0) {
        glGenRenderbuffers(1, &depthBuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
        // A stencil wish takes the combined format, which brings 24 depth bits whatever DepthBits
        // says: 32 depth bits with 8 stencil bits still give 24.
        if (wishes.StencilBits() > 0) {
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
        } else {
            const GLenum depthFormat = wishes.DepthBits() >= 32   ? GL_DEPTH_COMPONENT32
                                       : wishes.DepthBits() >= 24 ? GL_DEPTH_COMPONENT24
                                                                  : GL_DEPTH_COMPONENT16;
            glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
        }
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw EGLContext(glsPbufferFormatNotSupported);
    SetDefaultFramebuffer(nullptr);
    // The draw and read buffer choices belong to the framebuffer object and stay with it. The
    // viewport belongs to the context and starts empty when there is no surface, so it is set
    // here.
    glDrawBuffers(bufferCount, attachments);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, width, height);
    width_ = width;
    height_ = height;
}

// Needs the owning context current when there is something to delete. It also runs after a Build
// that stopped early, hence the tests of the function pointers. glDeleteRenderbuffers skips zeros,
// so all 4 names can be passed however many were made.
void TGLOffScreenTarget::Delete()
{
    SetDefaultFramebuffer(nullptr);
    if (glDeleteFramebuffers && mapping_.Framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &mapping_.Framebuffer);
    }
    if (glDeleteRenderbuffers) {
        glDeleteRenderbuffers(4, colourBuffers_);
        if (depthBuffer_)
            glDeleteRenderbuffers(1, &depthBuffer_);
    }
    mapping_ = {};
    for (GLuint& name : colourBuffers_)
        name = 0;
    depthBuffer_ = 0;
    width_ = 0;
    height_ = 0;
}

void TGLEGLContext::DoActivate()
{
    if (!eglBindAPI(EGL_OPENGL_API) ||
        !eglMakeCurrent(vEGL.display, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<::EGLContext>(context_))) {
        // Read at once, before another EGL call replaces it. When failures are ignored the method
        // returns normally, and neither the entry points nor the framebuffer mapping change.
        const EGLint error = eglGetError();
        if (!vIgnoreContextActivationFailures)
            throw EGLContext(Format(glsContextActivationFailed, {static_cast<int>(error), EGLErrorText(error)}));
        return;
    }
    RefreshGLEntryPoints();
    // A context without a surface has no default framebuffer of its own, so the target's mapping
    // is installed before 0 is bound.
    SetDefaultFramebuffer(&target_.Mapping());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void TGLOffScreenTarget::CopyToBitmap(std::uintptr_t bitmapDevice, bool hasAlpha) const
{
    // The bitmap is looked up at each copy: its device may be gone before the context.
    TBitmap* bitmap = BitmapOfDevice(bitmapDevice);
    const int width = width_;
    const int height = height_;
    // A bitmap that is gone or has been resized since the creation is skipped; the picture is not
    // stretched to fit.
    if (bitmap == nullptr || bitmap->Width() != width || bitmap->Height() != height)
        return;
    // The pixels of the first colour attachment, bottom row first.
    std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    GLint savedAlignment = 4;
    GLint savedReadBuffer = GL_COLOR_ATTACHMENT0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &savedAlignment);
    glGetIntegerv(GL_READ_BUFFER, &savedReadBuffer);
    GLint savedFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &savedFramebuffer);
    // Rows must come without gaps, as the vector holds exactly width * height * 4 bytes: at width
    // 3 a row has 12 bytes, and an alignment of 8 would make it 16 and write past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, mapping_.Framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glReadBuffer(static_cast<GLenum>(savedReadBuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
    glPixelStorei(GL_PACK_ALIGNMENT, savedAlignment);
    for (int y = 0; y < height; ++y) {
        // OpenGL delivers the bottom row first, while row 0 of the bitmap is the top: at height 4,
        // y = 0 takes row 3.
        const std::uint8_t* source = &pixels[static_cast<size_t>(height - 1 - y) * width * 4];
        switch (bitmap->PixelFormat()) {
        case pf24bit: {
            std::uint8_t* row = bitmap->ScanLine(y);
            for (int x = 0; x < width; ++x)
                std::memcpy(row + x * 3, source + x * 4, 3);
            break;
        }
        case pfDevice:
        case pf32bit: {
            std::uint8_t* row = bitmap->ScanLine(y);
            std::memcpy(row, source, static_cast<size_t>(width) * 4);
            // A 64- or 128-bit target has an alpha channel even when none was wished, so the byte
            // is forced to opaque.
            if (!hasAlpha)
                for (int x = 0; x < width; ++x)
                    row[x * 4 + 3] = 255;
            break;
        }
        default:
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = source + x * 4;
                bitmap->SetPixelBGRA(x, y, TBGRA{p[0], p[1], p[2], hasAlpha ? p[3] : std::uint8_t{255}});
            }
        }
    }
}

void TGLEGLContext::DoDeactivate()
{
    if (bitmapDevice_ != 0)
        target_.CopyToBitmap(bitmapDevice_, AlphaBits() > 0);
    SetDefaultFramebuffer(nullptr);
    if (!eglMakeCurrent(vEGL.display, EGL_NO_SURFACE, EGL_NO_SURFACE, vNoEGLContext))
        throw EGLContext(glsContextDeactivationFailed);
}

void TGLEGLContext::DoShareLists(TGLContext* aContext)
{
    // Every context already shares with the root context, so two of ours share with each other.
    if (!Is<TGLEGLContext>(aContext))
        throw Exception(glsIncompatibleContexts);
}

void TGLEGLContext::DoDestroyContext()
{
    auto context = static_cast<::EGLContext>(context_);
    if (context == nullptr)
        return;
    TEGLCurrent previous;
    // When the context to destroy is the current one there is nothing to go back to; Restore then
    // leaves the thread without a context.
    if (previous.context == context)
        previous = {vNoEGLContext, nullptr};
    // Renderbuffers belong to the whole share group and would outlive this context through the
    // root, so they are deleted by name. If the switch fails, that and the last copy are skipped
    // and the destruction goes on.
    if (eglBindAPI(EGL_OPENGL_API) && eglMakeCurrent(vEGL.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // A release may leave the platform context current without telling it: the bitmap gets its last picture
        // here at the latest.
        if (bitmapDevice_ != 0)
            target_.CopyToBitmap(bitmapDevice_, AlphaBits() > 0);
        target_.Delete();
    }
    previous.Restore();
    // The fields are cleared before the destruction, so even when that fails and throws, the
    // object no longer refers to the context.
    context_ = nullptr;
    bitmapDevice_ = 0;
    target_ = {};
    if (!eglDestroyContext(vEGL.display, context))
        throw EGLContext(glsDeleteContextFailed);
}

} // namespace vx
