// Rendering contexts and the OpenGL object names they own.
//
// TGLContext collects the pixel-format wishes of its creator, creates the platform context, activates it with
// nesting, keeps the group of contexts that share lists with it, and owns the handles (display lists,
// textures, queries, buffers, GLSL objects) allocated while it was current. A platform subclass does the
// platform work; GLContextManager creates contexts of the first registered class and tells interested objects
// when the last platform context goes away.
#pragma once

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorTypes.h"
#include "rtl/ClassesLists.h"
#include "rtl/SystemObject.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

class TGLContextManager;
class TGLContextHandle;

VX_DECLARE_EXCEPTION(EGLContext, Exception, "")
VX_DECLARE_EXCEPTION(EGLShader, EGLContext, "")

// The context unit's own error routines, apart from those of the binding: they raise their own exception
// class. The handles use these. The ignore flag is the engine's one flag under this unit's name, so a script
// that sets either unit's vIgnoreOpenGLErrors silences both checks.
namespace GLContext {
VX_DECLARE_EXCEPTION(EOpenGLError, Exception, "")
inline bool& vIgnoreOpenGLErrors = vx::vIgnoreOpenGLErrors;
void CheckOpenGLError();
void ClearGLError();
[[noreturn]] void RaiseOpenGLError(const std::string& msg);
} // namespace GLContext

// True by default: a failed activation is ignored, and the last Deactivate leaves the platform context
// current (only the engine's current-context variable is cleared).
extern bool vIgnoreContextActivationFailures;

enum TGLRCOption : std::uint8_t { rcoDoubleBuffered, rcoStereo };
using TGLRCOptions = TSet<TGLRCOption>;
enum TGLContextAcceleration : std::uint8_t { chaUnknown, chaHardware, chaSoftware };
enum TGLAntiAliasing : std::uint8_t { aaDefault, aaNone, aa2x, aa2xHQ, aa4x, aa4xHQ };

// A class reference to a TGLContext subclass.
using TGLContextClass = TClass;

// A platform subclass destroys a still valid platform context in its own destructor (DestroyContext), while
// its overrides still run.
class TGLContext : public TObject {
    VX_CLASS(TGLContext, TObject)
public:
    TGLContext();
    ~TGLContext() override;

    // The pixel-format wishes; changing one while the context is active raises "Cannot alter an active context".
    int ColorBits() const { return colorBits_; }
    void SetColorBits(int value);
    int AlphaBits() const { return alphaBits_; }
    void SetAlphaBits(int value);
    int DepthBits() const { return depthBits_; }
    void SetDepthBits(int value);
    int StencilBits() const { return stencilBits_; }
    void SetStencilBits(int value);
    int AccumBits() const { return accumBits_; }
    void SetAccumBits(int value);
    int AuxBuffers() const { return auxBuffers_; }
    void SetAuxBuffers(int value);
    TGLAntiAliasing AntiAliasing() const { return antiAliasing_; }
    void SetAntiAliasing(TGLAntiAliasing value);
    TGLRCOptions Options() const { return options_; }
    void SetOptions(TGLRCOptions value);

    // Kept for the creator; the engine never calls it.
    TNotifyEvent OnDestroyContext;

    TGLContextManager* Manager() const { return manager_; }
    TGLContextAcceleration Acceleration() const { return acceleration_; }

    void CreateContext(std::uintptr_t outputDevice);
    void CreateMemoryContext(std::uintptr_t outputDevice, int width, int height, int BufferCount = 1);
    void ShareLists(TGLContext* aContext);
    void DestroyAllHandles();
    void DestroyContext();
    void Activate();
    void Deactivate();
    bool Active() const { return activationCount_ > 0; }
    void SetActive(bool value);
    // The first other context of the sharing group, or nil.
    TGLContext* FindCompatibleContext() const;

    virtual bool IsValid() const = 0;
    virtual void SwapBuffers() = 0;
    virtual std::uintptr_t RenderOutputDevice() const = 0;

    // The sharing group (this context included while created) and the owned handles.
    const std::vector<TGLContext*>& SharedContexts() const { return sharedContexts_; }
    const std::vector<TGLContextHandle*>& OwnedHandles() const { return ownedHandles_; }

protected:
    virtual void DoActivate() = 0;
    virtual void DoDeactivate() = 0;
    virtual void DoCreateContext(std::uintptr_t outputDevice) = 0;
    virtual void DoCreateMemoryContext(std::uintptr_t outputDevice, int width, int height, int BufferCount) = 0;
    virtual void DoShareLists(TGLContext* aContext) = 0;
    virtual void DoDestroyContext() = 0;

    void SetAcceleration(TGLContextAcceleration value) { acceleration_ = value; }

private:
    friend class TGLContextManager;
    friend class TGLContextHandle;

    void CheckNotActive();
    void PropagateSharedContexts();

    int colorBits_ = 32;
    int alphaBits_ = 0;
    int depthBits_ = 0;
    int stencilBits_ = 0;
    int accumBits_ = 0;
    int auxBuffers_ = 0;
    TGLAntiAliasing antiAliasing_ = aaDefault;
    TGLRCOptions options_;
    TGLContextManager* manager_ = nullptr;
    int activationCount_ = 0;
    std::vector<TGLContext*> sharedContexts_;
    std::vector<TGLContextHandle*> ownedHandles_;
    TGLContextAcceleration acceleration_ = chaUnknown;
};

// A context that controls the screen: declared for scripts and stored settings; nothing instantiates it.
class TGLScreenControlingContext : public TGLContext {
    VX_CLASS(TGLScreenControlingContext, TGLContext)
public:
    int Width = 0;
    int Height = 0;
    bool FullScreen = false;
};

struct TGLContextNotification {
    TObject* obj = nullptr;
    TNotifyEvent event;
};

class TBitmap;

// A bitmap as the output device of CreateContext for the life of this object: the handle is the bitmap's address,
// which a context class that draws into bitmaps recognises through BitmapOfDevice. Main thread only.
class TGLBitmapDevice {
public:
    explicit TGLBitmapDevice(TBitmap* bitmap);
    ~TGLBitmapDevice();
    TGLBitmapDevice(const TGLBitmapDevice&) = delete;
    TGLBitmapDevice& operator=(const TGLBitmapDevice&) = delete;

    std::uintptr_t Handle() const { return reinterpret_cast<std::uintptr_t>(bitmap_); }

private:
    TBitmap* bitmap_;
};

// The bitmap of a live TGLBitmapDevice's handle; nil for any other handle.
TBitmap* BitmapOfDevice(std::uintptr_t handle);

class TGLContextManager : public TObject {
    VX_CLASS(TGLContextManager, TObject)
public:
    TGLContextManager();
    ~TGLContextManager() override;

    // A new context of the first registered class, or nil when none is registered.
    TGLContext* CreateContext();
    int ContextCount();
    // Called once, newest first, when the count of created platform contexts returns to 0.
    void LastContextDestroyNotification(TObject* anObject, const TNotifyEvent& anEvent);
    void RemoveNotification(TObject* anObject);
    // Drops every notification that calls anEvent; none is no error.
    void RemoveNotificationsOf(const TNotifyEvent& anEvent);
    // Frees the manager (and clears GLContextManager) once no context is registered any more.
    void Terminate();
    void DestroyAllHandles();

private:
    friend class TGLContext;

    TList* Lock();
    void Unlock();
    void RegisterContext(TGLContext* aContext);
    void UnRegisterContext(TGLContext* aContext);
    void ContextCreated();
    void DestroyingContext();

    TThreadList list_;
    bool terminated_ = false;
    std::vector<TGLContextNotification> notifications_;
    int createdCount_ = 0;
};

extern TGLContextManager* GLContextManager;

TGLContext* CurrentGLContext();
void RegisterGLContextClass(TGLContextClass aGLContextClass);
// Puts the class before every registered one (once), so that it is what the manager creates, whichever registered
// first: a windowed program's context class.
void RegisterPreferredGLContextClass(TGLContextClass aGLContextClass);

// ---- Handles ----

// One OpenGL object name and the context that owns it.
class TGLContextHandle : public TObject {
    VX_CLASS(TGLContextHandle, TObject)
public:
    TGLContextHandle() = default;
    ~TGLContextHandle() override;

    // A new handle of the class, allocated at once; raises "Auto-allocation failed" when no name came and
    // failIfAllocationFailed is set.
    static TGLContextHandle* CreateAndAllocate(TClass handleClass, bool failIfAllocationFailed = true);
    template <class T> static T* CreateAndAllocate(bool failIfAllocationFailed = true)
    {
        return static_cast<T*>(CreateAndAllocate(T::StaticClass(), failIfAllocationFailed));
    }

    GLuint Handle() const { return handle_; }
    TGLContext* RenderingContext() const { return renderingContext_; }

    void AllocateHandle();
    void DestroyHandle();
    // False for names that cannot move to a sibling context.
    virtual bool Transferable() const { return true; }

protected:
    virtual GLuint DoAllocateHandle() = 0;
    // Deletes the name in the current context.
    virtual void DoDestroyHandle() = 0;
    // DestroyHandle for the destructors of the classes that delete names (while their override still runs); a
    // failure there has nowhere to go and is dropped.
    void DestroyHandleOnFree() noexcept;

private:
    friend class TGLContext;

    TGLContext* renderingContext_ = nullptr;
    GLuint handle_ = 0;
};

class TGLVirtualHandle;
VX_EVENT_TYPE(TGLVirtualHandleEvent, void(TGLVirtualHandle* sender, GLuint& handle))

// A name made and deleted by event handlers.
class TGLVirtualHandle : public TGLContextHandle {
    VX_CLASS(TGLVirtualHandle, TGLContextHandle)
public:
    ~TGLVirtualHandle() override;
    TGLVirtualHandleEvent OnAllocate;
    TGLVirtualHandleEvent OnDestroy;
    int Tag = 0;

protected:
    GLuint DoAllocateHandle() override;
    void DoDestroyHandle() override;
};

class TGLListHandle : public TGLContextHandle {
    VX_CLASS(TGLListHandle, TGLContextHandle)
public:
    ~TGLListHandle() override;
    void NewList(GLuint mode);
    void EndList();
    void CallList();

protected:
    GLuint DoAllocateHandle() override;
    void DoDestroyHandle() override;
};

class TGLTextureHandle : public TGLContextHandle {
    VX_CLASS(TGLTextureHandle, TGLContextHandle)
public:
    ~TGLTextureHandle() override;

protected:
    GLuint DoAllocateHandle() override;
    void DoDestroyHandle() override;
};

// An occlusion query; where the driver lacks the NV query extension the core queries of OpenGL 1.5 stand in.
class TGLOcclusionQueryHandle : public TGLContextHandle {
    VX_CLASS(TGLOcclusionQueryHandle, TGLContextHandle)
public:
    ~TGLOcclusionQueryHandle() override;
    bool Transferable() const override { return false; }
    void BeginOcclusionQuery();
    void EndOcclusionQuery();
    int PixelCount();
    bool Active() const { return active_; }

protected:
    GLuint DoAllocateHandle() override;
    void DoDestroyHandle() override;

private:
    bool active_ = false;
};

class TGLBufferObjectHandle : public TGLContextHandle {
    VX_CLASS(TGLBufferObjectHandle, TGLContextHandle)
public:
    ~TGLBufferObjectHandle() override;

    // A new handle of the class, allocated, filled with size bytes from p and unbound.
    static TGLBufferObjectHandle* CreateFromData(TClass handleClass, const void* p, int size, GLuint bufferUsage);
    template <class T> static T* CreateFromData(const void* p, int size, GLuint bufferUsage)
    {
        return static_cast<T*>(CreateFromData(T::StaticClass(), p, size, bufferUsage));
    }

    GLuint Target() const { return GetTarget(); }
    void Bind();
    void UnBind();
    void BufferData(const void* p, int size, GLuint bufferUsage);
    void BindBufferData(const void* p, int size, GLuint bufferUsage);
    void BufferSubData(int offset, int size, const void* p);
    void* MapBuffer(GLuint access);
    bool UnmapBuffer();

protected:
    virtual GLuint GetTarget() const = 0;
    GLuint DoAllocateHandle() override;
    void DoDestroyHandle() override;
};

class TGLVBOHandle : public TGLBufferObjectHandle {
    VX_CLASS(TGLVBOHandle, TGLBufferObjectHandle)
public:
    GLuint VBOTarget() const { return Target(); }
};

class TGLVBOArrayBufferHandle : public TGLVBOHandle {
    VX_CLASS(TGLVBOArrayBufferHandle, TGLVBOHandle)
protected:
    GLuint GetTarget() const override { return GL_ARRAY_BUFFER_ARB; }
};

class TGLVBOElementArrayHandle : public TGLVBOHandle {
    VX_CLASS(TGLVBOElementArrayHandle, TGLVBOHandle)
protected:
    GLuint GetTarget() const override { return GL_ELEMENT_ARRAY_BUFFER_ARB; }
};

class TGLPackPBOHandle : public TGLBufferObjectHandle {
    VX_CLASS(TGLPackPBOHandle, TGLBufferObjectHandle)
protected:
    GLuint GetTarget() const override { return GL_PIXEL_PACK_BUFFER_ARB; }
};

class TGLUnpackPBOHandle : public TGLBufferObjectHandle {
    VX_CLASS(TGLUnpackPBOHandle, TGLBufferObjectHandle)
protected:
    GLuint GetTarget() const override { return GL_PIXEL_UNPACK_BUFFER_ARB; }
};

class TGLSLHandle : public TGLContextHandle {
    VX_CLASS(TGLSLHandle, TGLContextHandle)
public:
    ~TGLSLHandle() override;
    std::string InfoLog();

protected:
    void DoDestroyHandle() override;
};

class TGLShaderHandle : public TGLSLHandle {
    VX_CLASS(TGLShaderHandle, TGLSLHandle)
public:
    GLuint ShaderType() const { return shaderType_; }
    void ShaderSource(const std::string& source);
    bool CompileShader();

protected:
    explicit TGLShaderHandle(GLuint shaderType) : shaderType_(shaderType) {}
    GLuint DoAllocateHandle() override;

private:
    GLuint shaderType_ = 0;
};

class TGLVertexShaderHandle : public TGLShaderHandle {
    VX_CLASS(TGLVertexShaderHandle, TGLShaderHandle)
public:
    TGLVertexShaderHandle() : TGLShaderHandle(GL_VERTEX_SHADER_ARB) {}
};

class TGLGeometryShaderHandle : public TGLShaderHandle {
    VX_CLASS(TGLGeometryShaderHandle, TGLShaderHandle)
public:
    TGLGeometryShaderHandle() : TGLShaderHandle(GL_GEOMETRY_SHADER_EXT) {}
};

class TGLFragmentShaderHandle : public TGLShaderHandle {
    VX_CLASS(TGLFragmentShaderHandle, TGLShaderHandle)
public:
    TGLFragmentShaderHandle() : TGLShaderHandle(GL_FRAGMENT_SHADER_ARB) {}
};

class TGLProgramHandle : public TGLSLHandle {
    VX_CLASS(TGLProgramHandle, TGLSLHandle)
public:
    std::string Name = "DefaultShaderName";

    // Compiles a shader of the class (a TGLShaderHandle subclass) and attaches it; raises EGLShader with the
    // compile log on failure.
    void AddShader(TClass shaderType, const std::string& shaderSource, bool treatWarningsAsErrors = false);
    void AttachObject(TGLShaderHandle* shader);
    bool LinkProgram();
    bool ValidateProgram();
    int GetUniformLocation(const std::string& name);
    void UseProgramObject();
    void EndUseProgramObject();

    // Writers of the indexed uniform properties.
    void SetUniform1f(const std::string& index, float val);
    void SetUniform1i(const std::string& index, int val);
    void SetUniform2f(const std::string& index, const TVector2f& val);
    void SetUniform3f(const std::string& index, const TAffineVector& val);
    void SetUniformMatrix4fv(const std::string& index, const TMatrix& val);

protected:
    GLuint DoAllocateHandle() override;
};

} // namespace vx
