/*
 * Binds OpenGL, GLU and the extension entry points to function pointers, found through a
 * replaceable loader or else dlsym and EGL. The core and GLU pointers are process-wide and filled
 * when the libraries open; the extension pointers belong to each thread and are filled by
 * ReadExtensions, so a thread needs both steps before ReadImplementationProperties turns the
 * version and extension strings into its flags. Some framebuffer and buffer-selection entries are
 * replaced by shims that redirect the default framebuffer while a mapping is set. The rest saves
 * and restores the floating-point mode, drains the GL error queue and stubs the wgl routines.
 */
#include "engine/base/OpenGL1x.h"

#include "engine/base/EngineBaseUnitSections.h"

#define EGL_NO_X11
#include <EGL/egl.h>
#include <dlfcn.h>

#include <cfenv>
#include <cstring>

namespace vx {

// The header declares these pointers from the same table, so the declarations and definitions stay
// in step. All start null, and calling one before its load step is a null call.
#define VX_GL11_ENTRY(Ret, Name, Params, Args) Ret(*Name) Params = nullptr;
#define VX_GLEXT_ENTRY(Ret, Name, Params, Args) thread_local Ret(*Name) Params = nullptr;
#define VX_GLU_ENTRY(Ret, Name, Params, Args) Ret(*Name) Params = nullptr;
#include "OpenGL1xEntries.inc"
#undef VX_GL11_ENTRY
#undef VX_GLEXT_ENTRY
#undef VX_GLU_ENTRY

#define VX_DEFINE_WGL_SLOT(Name) thread_local TWGLEntry Name = nullptr;
VX_WGL_EXTENSION_SLOTS(VX_DEFINE_WGL_SLOT)
#undef VX_DEFINE_WGL_SLOT
thread_local TWGLEntry wglAllocateMemoryNV = nullptr;
thread_local TWGLEntry wglFreeMemoryNV = nullptr;

thread_local TGLCapabilities vGLCapabilities;
// Adding or removing a flag in VX_GL_FLAGS stops the build here until the number is changed too.
// Scripts reach the flags by address, so their order matters as much as their count.
static_assert(sizeof(TGLCapabilities) == 182, "the flags are one byte each, in one block");

// One variable for the whole process, unlike the capability flags: setting it on one thread also
// silences the checks on the others.
bool vIgnoreOpenGLErrors = false;

namespace {

// The floating-point mode of the thread that started the unit, as it was before the unit changed it.
#if defined(__x86_64__) || defined(__i386__)
unsigned short vSavedControlWord = 0;
// There is a single saved copy, so the finalisation must follow the initialisation on the same
// thread, and a second initialisation would overwrite the mode to be restored.
unsigned int vSavedMxcsr = 0;
#else
std::fenv_t vSavedFloatingPointEnvironment;
#endif

} // namespace

// Every floating-point exception masked, round to nearest, 64-bit x87 precision, so that faults inside drivers
// give infinities and NaNs. The finalisation puts the previous mode back.
void OpenGL1xInitialization()
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("fnstcw %0" : "=m"(vSavedControlWord));
    __asm__ volatile("stmxcsr %0" : "=m"(vSavedMxcsr));
#else
    std::fegetenv(&vSavedFloatingPointEnvironment);
#endif
    std::fesetround(FE_TONEAREST);
#if defined(__x86_64__) || defined(__i386__)
    unsigned short controlWord = 0x133F;
    __asm__ volatile("fldcw %0" : : "m"(controlWord));
    unsigned int mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    // Sets the six exception mask bits and clears the two rounding bits, leaving the others alone:
    // 0x7F80 becomes 0x1F80. SSE has its own control register, so the x87 control word alone would
    // not cover it.
    mxcsr = (mxcsr | 0x1F80u) & ~0x6000u;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
}

void OpenGL1xFinalization()
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("fldcw %0" : : "m"(vSavedControlWord));
    // The exception flags raised meanwhile stay; the rest of the register is the saved one.
    unsigned int mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    // For example, a current 0x1FA0 with a saved 0x1D80 gives 0x20 | 0x1D80 = 0x1DA0.
    mxcsr = (mxcsr & 0x3Fu) | (vSavedMxcsr & ~0x3Fu);
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#else
    std::fesetenv(&vSavedFloatingPointEnvironment);
#endif
}

namespace {

// The two handles are either both set or both null: opening stores them together and closing
// clears both.
void* vGLLibrary = nullptr;
void* vGLULibrary = nullptr;
TGLProcLoader vLoader = nullptr;
thread_local bool vExtensionsRead = false;
// Not owned. The shims read through it at each call, so the mapping must stay alive until another
// one, or nullptr, is set on this thread.
thread_local const TGLDefaultFramebuffer* vDefaultFramebuffer = nullptr;

// The entry points behind the default-framebuffer shims.
void (*vRealDrawBuffer)(GLenum) = nullptr;
void (*vRealReadBuffer)(GLenum) = nullptr;
// Thread-local like the slots they stand behind, whereas the two above are process-wide like the
// core entries.
thread_local void (*vRealBindFramebuffer)(GLenum, GLuint) = nullptr;
thread_local void (*vRealBindFramebufferEXT)(GLenum, GLuint) = nullptr;
thread_local void (*vRealDrawBuffers)(GLsizei, const GLenum*) = nullptr;
thread_local void (*vRealDrawBuffersARB)(GLsizei, const GLenum*) = nullptr;
thread_local void (*vRealDrawBuffersATI)(GLsizei, const GLenum*) = nullptr;

void* LookUp(const char* name, void* library)
{
    // A loader replaces the libraries completely: when it returns nullptr, the entry stays null
    // and dlsym is not tried.
    if (vLoader)
        return vLoader(name);
    // On glibc a null handle means RTLD_DEFAULT, and dlsym would then search the whole process.
    // Returning here is what makes the entries null once the libraries are closed.
    if (library == nullptr)
        return nullptr;
    return dlsym(library, name);
}

void* LookUpExtension(const char* name)
{
    if (vLoader)
        return vLoader(name);
    // EGL may return a non-null address even for a function the context does not support, which is
    // why the capability flags, not the pointers, decide what may be used.
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

template <class F> void Assign(F& slot, void* address)
{
    slot = reinterpret_cast<F>(address);
}

// A window buffer of the off-screen context named as the colour attachment that stands for it.
GLenum MapBuffer(GLenum buffer, const TGLDefaultFramebuffer& mapping)
{
    // Front and back share attachment 0, and auxiliary buffers follow from attachment 1. With
    // AttachmentCount 3, GL_AUX0 gives attachment 1 and GL_AUX1 gives attachment 2, but GL_AUX2
    // fails 2 + 1 < 3 and is returned unchanged, as are GL_NONE and names that are already colour
    // attachments.
    switch (buffer) {
    case GL_FRONT:
    case GL_BACK:
    case GL_LEFT:
    case GL_FRONT_LEFT:
    case GL_BACK_LEFT:
        return GL_COLOR_ATTACHMENT0;
    default:
        if (buffer >= GL_AUX0 && buffer <= GL_AUX3 && static_cast<int>(buffer - GL_AUX0) + 1 < mapping.AttachmentCount)
            return GL_COLOR_ATTACHMENT0 + (buffer - GL_AUX0) + 1;
        return buffer;
    }
}

bool BindsDefault(GLenum target, GLuint framebuffer)
{
    // Other targets are passed on untouched, so the driver reports its own error for them.
    return framebuffer == 0 && vDefaultFramebuffer != nullptr &&
           (target == GL_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER || target == GL_READ_FRAMEBUFFER);
}

void ShimDrawBuffer(GLenum mode)
{
    // The real pointer cannot be null here, because Wrap installs a shim only over an entry that
    // was found.
    vRealDrawBuffer(vDefaultFramebuffer ? MapBuffer(mode, *vDefaultFramebuffer) : mode);
}

void ShimReadBuffer(GLenum mode)
{
    vRealReadBuffer(vDefaultFramebuffer ? MapBuffer(mode, *vDefaultFramebuffer) : mode);
}

void ShimBindFramebuffer(GLenum target, GLuint framebuffer)
{
    vRealBindFramebuffer(target, BindsDefault(target, framebuffer) ? vDefaultFramebuffer->Framebuffer : framebuffer);
}

void ShimBindFramebufferEXT(GLenum target, GLuint framebuffer)
{
    vRealBindFramebufferEXT(target, BindsDefault(target, framebuffer) ? vDefaultFramebuffer->Framebuffer : framebuffer);
}

void MappedDrawBuffers(void (*real)(GLsizei, const GLenum*), GLsizei n, const GLenum* bufs)
{
    // A null or empty list goes to the driver as it is, and so does one longer than the 16 names
    // the local array holds.
    if (vDefaultFramebuffer == nullptr || bufs == nullptr || n <= 0 || n > 16) {
        real(n, bufs);
        return;
    }
    // The names are translated into a copy because the caller's array is const and must keep its
    // window-buffer names.
    GLenum mapped[16];
    for (GLsizei i = 0; i < n; ++i)
        mapped[i] = MapBuffer(bufs[i], *vDefaultFramebuffer);
    real(n, mapped);
}

void ShimDrawBuffers(GLsizei n, const GLenum* bufs)
{
    MappedDrawBuffers(vRealDrawBuffers, n, bufs);
}

void ShimDrawBuffersARB(GLsizei n, const GLenum* bufs)
{
    MappedDrawBuffers(vRealDrawBuffersARB, n, bufs);
}

void ShimDrawBuffersATI(GLsizei n, const GLenum* bufs)
{
    MappedDrawBuffers(vRealDrawBuffersATI, n, bufs);
}

template <class F> void Wrap(F& slot, F& real, F shim)
{
    // The slot must hold a freshly loaded address at this point. Wrapping twice without reloading
    // would store the shim as its own real function, and it would then call itself without end. A
    // missing entry stays null, so callers can still test the slot.
    real = slot;
    if (slot != nullptr)
        slot = shim;
}

// Runs again after every change of loader or libraries. Assigning every slot first also removes
// the earlier shims, so the wrapping below starts from real addresses.
void LoadCoreEntries()
{
#define VX_GL11_ENTRY(Ret, Name, Params, Args) Assign(Name, LookUp(#Name, vGLLibrary));
#define VX_GLEXT_ENTRY(Ret, Name, Params, Args)
#define VX_GLU_ENTRY(Ret, Name, Params, Args) Assign(Name, LookUp(#Name, vGLULibrary));
#include "OpenGL1xEntries.inc"
#undef VX_GL11_ENTRY
#undef VX_GLEXT_ENTRY
#undef VX_GLU_ENTRY
    Wrap(glDrawBuffer, vRealDrawBuffer, &ShimDrawBuffer);
    Wrap(glReadBuffer, vRealReadBuffer, &ShimReadBuffer);
}

// Fills only the calling thread's slots. Each variant of a function has its own shim and real
// pointer, since the driver may supply different addresses for them or only some of them.
void LoadExtensionEntries()
{
#define VX_GL11_ENTRY(Ret, Name, Params, Args)
#define VX_GLEXT_ENTRY(Ret, Name, Params, Args) Assign(Name, LookUpExtension(#Name));
#define VX_GLU_ENTRY(Ret, Name, Params, Args)
#include "OpenGL1xEntries.inc"
#undef VX_GL11_ENTRY
#undef VX_GLEXT_ENTRY
#undef VX_GLU_ENTRY
    Wrap(glBindFramebuffer, vRealBindFramebuffer, &ShimBindFramebuffer);
    Wrap(glBindFramebufferEXT, vRealBindFramebufferEXT, &ShimBindFramebufferEXT);
    Wrap(glDrawBuffers, vRealDrawBuffers, &ShimDrawBuffers);
    Wrap(glDrawBuffersARB, vRealDrawBuffersARB, &ShimDrawBuffersARB);
    Wrap(glDrawBuffersATI, vRealDrawBuffersATI, &ShimDrawBuffersATI);
}

std::string GLText(const GLubyte* text)
{
    // Building a std::string from a null pointer is undefined, and glGetString returns null on
    // failure, so null becomes an empty text.
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

std::string SystemLibraryName(const std::string& name)
{
    // The comparison ignores case, so "OpenGL32.dll" also becomes "libOpenGL.so.0". Any other name
    // reaches dlopen as given.
    std::string lower = LowerCase(name);
    if (lower == "opengl32.dll")
        return "libOpenGL.so.0";
    if (lower == "glu32.dll")
        return "libGLU.so.1";
    return name;
}

} // namespace

// ---- Loading ----

void SetGLProcLoader(TGLProcLoader loader)
{
    // Must be stored before the reloads, since both lookups read it.
    vLoader = loader;
    LoadCoreEntries();
    if (vExtensionsRead)
        ReadExtensions();
}

TGLProcLoader GetGLProcLoader()
{
    return vLoader;
}

bool InitOpenGL()
{
    if (vGLLibrary != nullptr && vGLULibrary != nullptr)
        return true;
    return InitOpenGLFromLibrary("OpenGL32.dll", "GLU32.dll");
}

bool InitOpenGLFromLibrary(const std::string& GLName, const std::string& GLUName)
{
    // Closing comes first, so a failed call leaves no library open even if an earlier one had
    // succeeded.
    CloseOpenGL();
    void* gl = dlopen(SystemLibraryName(GLName).c_str(), RTLD_NOW | RTLD_GLOBAL);
    void* glu = dlopen(SystemLibraryName(GLUName).c_str(), RTLD_NOW | RTLD_GLOBAL);
    // Both libraries or neither: the one that did open is released again.
    if (gl == nullptr || glu == nullptr) {
        if (gl)
            dlclose(gl);
        if (glu)
            dlclose(glu);
        return false;
    }
    vGLLibrary = gl;
    vGLULibrary = glu;
    LoadCoreEntries();
    return true;
}

bool IsOpenGLInitialized()
{
    return vGLLibrary != nullptr;
}

void CloseOpenGL()
{
    if (vGLLibrary == nullptr && vGLULibrary == nullptr)
        return;
    if (vGLLibrary) {
        dlclose(vGLLibrary);
        vGLLibrary = nullptr;
    }
    if (vGLULibrary) {
        dlclose(vGLULibrary);
        vGLULibrary = nullptr;
    }
    // Comes after the handles are cleared. Without a loader every core and GLU pointer becomes
    // null instead of pointing into an unloaded library; with one, they are fetched from it again.
    // Extension slots are not touched.
    LoadCoreEntries();
}

bool LoadOpenGL()
{
    return InitOpenGL();
}

bool LoadOpenGLFromLibrary(const std::string& GLName, const std::string& GLUName)
{
    return InitOpenGLFromLibrary(GLName, GLUName);
}

bool IsOpenGLLoaded()
{
    return IsOpenGLInitialized();
}

void UnloadOpenGL()
{
    CloseOpenGL();
}

void ReadExtensions()
{
    LoadExtensionEntries();
    vExtensionsRead = true;
    ReadWGLExtensions();
}

void ReadWGLExtensions()
{
#define VX_CLEAR_WGL_SLOT(Name) Name = nullptr;
    VX_WGL_EXTENSION_SLOTS(VX_CLEAR_WGL_SLOT)
#undef VX_CLEAR_WGL_SLOT
}

bool ExtensionsRead()
{
    return vExtensionsRead;
}

// Needs a current context on the calling thread. Without version text the version reads as 0.0,
// leaving only the two flags set unconditionally, GL_VERSION_1_0 and GLU_VERSION_1_1. A GL version
// of 2.1 sets the flags up to GL_VERSION_2_1 and clears GL_VERSION_3_0.
void ReadImplementationProperties()
{
    TGLCapabilities& caps = vGLCapabilities;
    const TGLVersion gl = ParseVersionNumbers(glGetString ? GLText(glGetString(GL_VERSION)) : std::string());
    const TGLVersion glu = ParseVersionNumbers(gluGetString ? GLText(gluGetString(GLU_VERSION)) : std::string());
    caps.GL_VERSION_1_0 = true;
    caps.GL_VERSION_1_1 = VersionAtLeast(1, 1, gl.Major, gl.Minor);
    caps.GL_VERSION_1_2 = VersionAtLeast(1, 2, gl.Major, gl.Minor);
    caps.GL_VERSION_1_3 = VersionAtLeast(1, 3, gl.Major, gl.Minor);
    caps.GL_VERSION_1_4 = VersionAtLeast(1, 4, gl.Major, gl.Minor);
    caps.GL_VERSION_1_5 = VersionAtLeast(1, 5, gl.Major, gl.Minor);
    caps.GL_VERSION_2_0 = VersionAtLeast(2, 0, gl.Major, gl.Minor);
    caps.GL_VERSION_2_1 = VersionAtLeast(2, 1, gl.Major, gl.Minor);
    caps.GL_VERSION_3_0 = VersionAtLeast(3, 0, gl.Major, gl.Minor);
    caps.GLU_VERSION_1_1 = true;
    caps.GLU_VERSION_1_2 = VersionAtLeast(1, 2, glu.Major, glu.Minor);
    caps.GLU_VERSION_1_3 = VersionAtLeast(1, 3, glu.Major, glu.Minor);

    const std::string glList = glGetString ? GLText(glGetString(GL_EXTENSIONS)) : std::string();
    const std::string gluList = gluGetString ? GLText(gluGetString(GLU_EXTENSIONS)) : std::string();
// Expands to nothing, so the pass over the table does not overwrite the version flags computed
// above.
#define VX_READ_FLAG_Version(Name, Text)
#define VX_READ_FLAG_GL(Name, Text) caps.Name = HasExtension(Text, glList);
#define VX_READ_FLAG_GLU(Name, Text) caps.Name = HasExtension(Text, gluList);
#define VX_READ_FLAG_WGL(Name, Text)
#define VX_READ_FLAG_GLX(Name, Text)
// Pastes the kind from the table onto the macro name, so each row picks its own list. It stays
// defined for the next function, which redefines the GL, GLU and WGL variants.
#define VX_READ_FLAG(Name, Text, Kind) VX_READ_FLAG_##Kind(Name, Text)
    VX_GL_FLAGS(VX_READ_FLAG)
    ReadWGLImplementationProperties();
}

void ReadWGLImplementationProperties()
{
    // No window-system extension string exists here: every WGL flag reads False.
    const std::string list;
    TGLCapabilities& caps = vGLCapabilities;
#undef VX_READ_FLAG_GL
#undef VX_READ_FLAG_GLU
#undef VX_READ_FLAG_WGL
// Now empty, so this second pass leaves the GL and GLU flags as they were read.
#define VX_READ_FLAG_GL(Name, Text)
#define VX_READ_FLAG_GLU(Name, Text)
#define VX_READ_FLAG_WGL(Name, Text) caps.Name = HasExtension(Text, list);
    VX_GL_FLAGS(VX_READ_FLAG)
#undef VX_READ_FLAG
#undef VX_READ_FLAG_Version
#undef VX_READ_FLAG_GL
#undef VX_READ_FLAG_GLU
#undef VX_READ_FLAG_WGL
#undef VX_READ_FLAG_GLX
}

bool IsMesaGL()
{
    return glGetString != nullptr && Pos("Mesa", GLText(glGetString(GL_VERSION))) > 0;
}

bool IsOpenGLVersionMet(int MajorVersion, int MinorVersion)
{
    // Asks the driver at each call instead of using the stored flags, so it works before they are
    // read. Without GL the version is 0.0 and 1.0 is not met.
    const TGLVersion v = ParseVersionNumbers(glGetString ? GLText(glGetString(GL_VERSION)) : std::string());
    return VersionAtLeast(MajorVersion, MinorVersion, v.Major, v.Minor);
}

// Takes the digits on both sides of the first dot: "GL 12.34.5" has it at index 5, first moves
// back to 3 and last on to 8, giving 12 and 34. Only that dot is tried; without a digit on each
// side the result is 0.0.
TGLVersion ParseVersionNumbers(const std::string& text)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= text.size() || !isDigit(text[dot - 1]) ||
        !isDigit(text[dot + 1]))
        return {};
    size_t first = dot;
    while (first > 0 && isDigit(text[first - 1]))
        --first;
    size_t last = dot + 1;
    while (last < text.size() && isDigit(text[last]))
        ++last;
    try {
        return {StrToInt(text.substr(first, dot - first)), StrToInt(text.substr(dot + 1, last - dot - 1))};
    } catch (const Exception&) {
        return {};
    }
}

bool VersionAtLeast(int major, int minor, int haveMajor, int haveMinor)
{
    // The minor number counts only when the majors are equal: 2.0 satisfies a request for 1.5,
    // although 0 is less than 5.
    return haveMajor > major || (haveMajor == major && haveMinor >= minor);
}

bool HasExtension(const std::string& name, const std::string& list)
{
    const size_t p = list.find(name);
    // find reports position 0 for an empty name, so that case needs its own test.
    if (name.empty() || p == std::string::npos)
        return false;
    const size_t end = p + name.size();
    return end == list.size() || list[end] == ' ';
}

// ---- Window-system routines ----

void* wglGetProcAddress(const char* name)
{
    return LookUpExtension(name);
}

// This stub and those after it have no return statement, so RaiseNotSupported must never return.
int wglCopyContext(HGLRC, HGLRC, unsigned)
{
    RaiseNotSupported("wglCopyContext");
}
HGLRC wglCreateContext(HDC)
{
    RaiseNotSupported("wglCreateContext");
}
HGLRC wglCreateLayerContext(HDC, int)
{
    RaiseNotSupported("wglCreateLayerContext");
}
int wglDeleteContext(HGLRC)
{
    RaiseNotSupported("wglDeleteContext");
}
int wglDescribeLayerPlane(HDC, int, int, unsigned, void*)
{
    RaiseNotSupported("wglDescribeLayerPlane");
}
HGLRC wglGetCurrentContext()
{
    RaiseNotSupported("wglGetCurrentContext");
}
HDC wglGetCurrentDC()
{
    RaiseNotSupported("wglGetCurrentDC");
}
int wglGetLayerPaletteEntries(HDC, int, int, int, void*)
{
    RaiseNotSupported("wglGetLayerPaletteEntries");
}
int wglMakeCurrent(HDC, HGLRC)
{
    RaiseNotSupported("wglMakeCurrent");
}
int wglRealizeLayerPalette(HDC, int, int)
{
    RaiseNotSupported("wglRealizeLayerPalette");
}
int wglSetLayerPaletteEntries(HDC, int, int, int, const void*)
{
    RaiseNotSupported("wglSetLayerPaletteEntries");
}
int wglShareLists(HGLRC, HGLRC)
{
    RaiseNotSupported("wglShareLists");
}
int wglSwapLayerBuffers(HDC, unsigned)
{
    RaiseNotSupported("wglSwapLayerBuffers");
}
unsigned wglSwapMultipleBuffers(unsigned, const void*)
{
    RaiseNotSupported("wglSwapMultipleBuffers");
}
int wglUseFontBitmapsA(HDC, unsigned, unsigned, unsigned)
{
    RaiseNotSupported("wglUseFontBitmapsA");
}
int wglUseFontBitmapsW(HDC, unsigned, unsigned, unsigned)
{
    RaiseNotSupported("wglUseFontBitmapsW");
}
int wglUseFontOutlinesA(HDC, unsigned, unsigned, unsigned, float, float, int, void*)
{
    RaiseNotSupported("wglUseFontOutlinesA");
}
int wglUseFontOutlinesW(HDC, unsigned, unsigned, unsigned, float, float, int, void*)
{
    RaiseNotSupported("wglUseFontOutlinesW");
}

// ---- Errors ----

void CheckOpenGLError()
{
    CheckOpenGLErrorRaising<EOpenGLError>();
}

void ClearGLError()
{
    DiscardOpenGLErrors();
}

GLenum TakeOpenGLError()
{
    if (glGetError == nullptr)
        return GL_NO_ERROR;
    const GLenum first = glGetError();
    if (first == GL_NO_ERROR)
        return first;
    // The limit matters because glGetError can go on reporting errors, for instance without a
    // usable context, and an open loop would then never end. With the read above, at most eight
    // are made.
    for (int i = 0; i < 7 && glGetError() != GL_NO_ERROR; ++i) {
    }
    return first;
}

void DiscardOpenGLErrors()
{
    if (glGetError == nullptr)
        return;
    for (int i = 0; i < 7 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

std::string OpenGLErrorText(GLenum code)
{
    const GLubyte* text = gluErrorString ? gluErrorString(code) : nullptr;
    // GLU may be missing or may not know the code; code 1280 then reads "OpenGL error 1280".
    return text ? GLText(text) : Format("OpenGL error %d", {static_cast<int>(code)});
}

void RaiseOpenGLError(const std::string& msg)
{
    throw EOpenGLError(msg);
}

// ---- Default framebuffer ----

void SetDefaultFramebuffer(const TGLDefaultFramebuffer* mapping)
{
    // Keeps the pointer, not a copy, and affects this thread only. With nullptr the shims pass
    // their arguments through unchanged.
    vDefaultFramebuffer = mapping;
}

const TGLDefaultFramebuffer* DefaultFramebuffer()
{
    return vDefaultFramebuffer;
}

} // namespace vx
