/*
 * Opens GL contexts, the handles of GL objects and the context manager to scripts, and keeps the
 * pointers and handles that cross that border meaningful on both sides. Device handles are wider
 * than a script's Cardinal, so a locked two-way table gives the wide ones an id, and the context
 * wrappers translate it back. Buffer wrappers check the script memory they pass to GL and register
 * a mapped buffer with a check that asks GL again whether the mapping still exists. A script's
 * notification is tied to its script, so that it leaves the manager when the script does.
 */
#include "script/bindings/GLContext_imp.h"

#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "rtl/graphics/HandleTable.h"
#include "script/bindings/BindingRegistry.h"
#include "script/machine/KrellEventHandlers.h"

#include <mutex>
#include <unordered_map>

namespace vx {

// RegisterGLContext hands these types to scripts by RttiType, and the strings are the names of the
// values. TGLRCOptions is a set over TGLRCOption, so a script can write [rcoDoubleBuffered,
// rcoStereo].
VX_ENUM_TYPE(TGLRCOption, "rcoDoubleBuffered", "rcoStereo")
VX_SET_TYPE(TGLRCOptions, TGLRCOption)
VX_ENUM_TYPE(TGLContextAcceleration, "chaUnknown", "chaHardware", "chaSoftware")

namespace glcontext_imp {

// The unit's exception classes as scripts name them (an except-on clause, a class reference).
class EGLContext : public TObject {
    // Lives in glcontext_imp, so the unqualified EGLContext thrown further down is found in the
    // enclosing scopes and is not this class.
    VX_CLASS(EGLContext, TObject)
};
// Descends from EGLContext, so an except clause for EGLContext takes an EGLShader as well.
class EGLShader : public EGLContext {
    VX_CLASS(EGLShader, EGLContext)
};
// Stands beside EGLContext and not below it; a script that wants both needs a clause for each.
class EOpenGLError : public TObject {
    VX_CLASS(EOpenGLError, TObject)
};

} // namespace glcontext_imp

namespace {

// The two maps mirror each other: a device and its id are entered in both, under Lock. Entries are
// not removed, so a device keeps its id for the rest of the run.
struct TDeviceIds {
    std::mutex Lock;
    std::unordered_map<std::uintptr_t, uint32_t> IdOf;
    std::unordered_map<uint32_t, std::uintptr_t> DeviceOf;
};

// A local static is built on the first call, and the language makes that safe with several
// threads. The table therefore exists whenever it is asked for, whatever the order of start-up.
TDeviceIds& DeviceIds()
{
    static TDeviceIds ids;
    return ids;
}

int32_t AbstractRenderOutputDevice(TKrellSelf<TGLContext>)
{
    // Answers the abstract declaration by raising the Pascal run-time's abstract error; the object
    // is not looked at.
    throw EAbstractError();
}

void CreateContextOf(TKrellSelf<TGLContext> self, uint32_t outputDevice)
{
    // A script holds a device as 32 bits, either the handle itself or an id from ScriptDeviceId;
    // the engine needs the full handle back.
    self->CreateContext(DeviceOfScriptId(outputDevice));
}

void CreateMemoryContextOf(TKrellSelf<TGLContext> self, uint32_t outputDevice, int32_t width, int32_t height,
                           int32_t bufferCount)
{
    self->CreateMemoryContext(DeviceOfScriptId(outputDevice), width, height, bufferCount);
}

void ShareListsOf(TKrellSelf<TGLContext> self, TGLContext* aContext)
{
    // ShareLists works with the other context, so a nil one is refused before the engine is
    // entered.
    self->ShareLists(&Referenced(aContext));
}

// The script's class (or the handle it runs on, for an inherited call), allocated at once.
TGLContextHandle* CreateAndAllocateOf(TKrellCreation creation, bool failIfAllocationFailed)
{
    // An existing object means there is nothing to construct: the handle is allocated on it and
    // the same object is returned.
    if (creation.Self != nullptr) {
        auto* self = dynamic_cast<TGLContextHandle*>(creation.Self);
        if (self == nullptr)
            throw EInvalidCast();
        self->AllocateHandle();
        // A GL name of 0 stands for no object, so a 0 after AllocateHandle means the allocation
        // failed. With failIfAllocationFailed False the object is returned all the same, and the
        // script can test Handle itself.
        if (failIfAllocationFailed && self->Handle() == 0)
            throw EGLContext("Auto-allocation failed");
        return self;
    }
    // Without a class reference the plain TGLContextHandle is meant.
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : TGLContextHandle::StaticClass();
    // The class comes from the script, so it must descend from TGLContextHandle and be one that
    // can be created before the engine is asked to build it.
    if (!wanted->InheritsFrom(TGLContextHandle::StaticClass()) || !wanted->CanCreate())
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    return TGLContextHandle::CreateAndAllocate(wanted, failIfAllocationFailed);
}

// ---- buffer objects: the bytes they take from scripts and the mapping they hand out

using TBufferHandle = TGLBufferObjectHandle;

// The bytes of a buffer's data from a script: nil (room without contents), a script array of numbers or memory the
// engine handed out, holding size bytes. A negative size goes on to GL, which refuses it.
const void* BufferBytesOf(const void* p, int32_t size)
{
    // The length is unsigned, and a negative size cast directly would become a huge one. So a size
    // of 16 asks for 16 bytes and a size of -1 asks for 0, while the callers still pass -1 itself
    // on to the engine. Access is ReadOnly because the bytes are a source.
    return ScriptBlock(p, size > 0 ? static_cast<size_t>(size) : 0, -1, TBoundAccess::ReadOnly);
}

TBufferHandle* CreateFromDataOf(TKrellCreation creation, void* p, int32_t size, uint32_t bufferUsage)
{
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : TBufferHandle::StaticClass();
    // Unlike CreateAndAllocateOf this one refuses a call on an existing object, since
    // CreateFromData makes a new one from the class it is given.
    if (creation.Self != nullptr || !wanted->InheritsFrom(TBufferHandle::StaticClass()) || !wanted->CanCreate())
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    return TBufferHandle::CreateFromData(wanted, BufferBytesOf(p, size), size, bufferUsage);
}

void BufferDataOf(TKrellSelf<TBufferHandle> self, void* p, int32_t size, uint32_t bufferUsage)
{
    self->BufferData(BufferBytesOf(p, size), size, bufferUsage);
}

void BindBufferDataOf(TKrellSelf<TBufferHandle> self, void* p, int32_t size, uint32_t bufferUsage)
{
    // The bytes are checked before the engine's call starts, so a refused pointer leaves the
    // binding of the buffer as it was.
    self->BindBufferData(BufferBytesOf(p, size), size, bufferUsage);
}

// GL copies size bytes from p whatever p is: nil is refused here.
void BufferSubDataOf(TKrellSelf<TBufferHandle> self, int32_t offset, int32_t size, void* p)
{
    // With BufferData nil means room without contents, but here there is no such meaning. A nil
    // with size 0 passes, as there is nothing to copy.
    if (p == nullptr && size > 0)
        throw EInvalidPointer();
    self->BufferSubData(offset, size, BufferBytesOf(p, size));
}

// The mapping of the buffer bound to the handle's target, its whole size, as GL reports it now: gone once it is
// unmapped however that came about (UnmapBuffer, new data, the buffer deleted or another bound in its place).
bool HoldsMapping(const TObject* owner, const void* start, size_t& extent)
{
    // Asked only while the engine has a context current (the check runs wherever a pointer is checked); without one
    // it refuses.
    const auto* handle = dynamic_cast<const TBufferHandle*>(owner);
    // The ARB entry points are pointers filled in at run time and may be null, so both are tested
    // before use. The cast gives null for an owner that is not a buffer handle, or for no owner.
    if (handle == nullptr || CurrentGLContext() == nullptr || glGetBufferPointervARB == nullptr ||
        glGetBufferParameterivARB == nullptr)
        return false;
    // Both start at zero because GL leaves its outputs alone when a query fails; a failed query
    // then ends in the refusal below.
    void* mapped = nullptr;
    GLint size = 0;
    glGetBufferPointervARB(handle->Target(), GL_BUFFER_MAP_POINTER, &mapped);
    glGetBufferParameterivARB(handle->Target(), GL_BUFFER_SIZE, &size);
    // GL answers for the buffer bound to the target now, which need not be this handle's.
    // Comparing the address with start is what ties the answer to the mapping that was handed out.
    if (mapped == nullptr || mapped != start || size <= 0)
        return false;
    // Written only on success, so the caller must not use extent after a false.
    extent = static_cast<size_t>(size);
    return true;
}

void* MapBufferOf(TKrellSelf<TBufferHandle> self, uint32_t access)
{
    // Calling through a null entry point would crash, so missing support becomes an exception a
    // script can handle.
    if (glMapBufferARB == nullptr)
        throw EGLContext("Buffer objects are not supported by the current context");
    void* mapped = self->MapBuffer(access);
    size_t extent = 0;
    // HoldsMapping serves twice: here it confirms the mapping and supplies its size, and once
    // registered it is the test for later uses of the pointer. Read-only access makes the memory
    // ReadOnly, and other values make it ReadWrite. A mapping that is null or not confirmed is
    // returned without being registered.
    if (mapped != nullptr && HoldsMapping(self.Self, mapped, extent))
        RegisterBoundMemory(mapped, extent, self.Self, &HoldsMapping,
                            access == GL_READ_ONLY_ARB ? TBoundAccess::ReadOnly : TBoundAccess::ReadWrite);
    return mapped;
}

// A script's routine leaves the manager's list with its script, while the manager lives: every registration of it
// there (one leave action is kept per manager).
void LastContextDestroyNotificationOf(TKrellSelf<TGLContextManager> self, TObject* anObject,
                                      const TNotifyEvent& anEvent)
{
    // Registered with the manager first, so the leave action set up below has an entry to remove.
    self->LastContextDestroyNotification(anObject, anEvent);
    TGLContextManager* manager = self.Self;
    // The class is remembered together with the address, because after the manager is destroyed
    // another object may come to live at the same place.
    const TClass managerClass = manager->ClassType();
    WhenScriptHandlerGoes(anEvent, manager, [manager, managerClass, anEvent] {
        // The order of the tests matters: ClassType may be read only once the address is known to
        // hold a live object. If either test fails the manager is gone, its list with it, and
        // nothing is left to remove.
        if (IsLiveInstance(manager) && manager->ClassType() == managerClass)
            manager->RemoveNotificationsOf(anEvent);
    });
}

} // namespace

// Turns a device handle into the 32-bit number scripts work with; DeviceOfScriptId is the way
// back.
uint32_t ScriptDeviceId(std::uintptr_t device)
{
    // A handle that fits is its own id and needs neither the lock nor an entry: 0x1234 stays
    // 0x1234, while 0x100000001 would lose its top bits and goes on to the table.
    if (device <= UINT32_MAX)
        return static_cast<uint32_t>(device);
    TDeviceIds& ids = DeviceIds();
    // Held from the search to both insertions, so two threads asking for the same new device
    // cannot give it two ids.
    const std::lock_guard<std::mutex> lock(ids.Lock);
    auto found = ids.IdOf.find(device);
    if (found != ids.IdOf.end())
        return found->second;
    const uint32_t id = NewHandleId(THandleKind::DeviceContext, reinterpret_cast<void*>(device));
    // Both directions are entered before the lock is released; with one missing, the id could not
    // be turned back or the device would get another id.
    ids.IdOf.emplace(device, id);
    ids.DeviceOf.emplace(id, device);
    return id;
}

std::uintptr_t DeviceOfScriptId(uint32_t id)
{
    TDeviceIds& ids = DeviceIds();
    const std::lock_guard<std::mutex> lock(ids.Lock);
    auto found = ids.DeviceOf.find(id);
    // An id without an entry is a handle that was small enough to pass unchanged, so it is
    // returned as it is. This is the counterpart of the early return in ScriptDeviceId.
    return found != ids.DeviceOf.end() ? found->second : id;
}

void RegisterGLContext(TBindingUnit& u)
{
    u.RttiType<TGLRCOption>();
    u.RttiType<TGLRCOptions>();
    u.RttiType<TGLContextAcceleration>();
    u.RttiType<TGLAntiAliasing>();
    u.RttiType<TGLVirtualHandleEvent>();

    {
        using C = TGLContext;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; virtual;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::FindCompatibleContext>("function FindCompatibleContext : TGLContext;");
        c.Abstract<&C::IsValid>("function IsValid : Boolean; virtual; abstract;");
        // Bound to a function of this unit that raises the error, where IsValid and SwapBuffers
        // use Abstract on the engine's own members.
        c.Method<&AbstractRenderOutputDevice>("function RenderOutputDevice : Integer; virtual; abstract;");
        c.Method<&C::Activate>("procedure Activate;");
        // The device methods must go through the wrappers; bound directly, the engine would get a
        // script's id in place of the device.
        c.Method<&CreateContextOf>("procedure CreateContext(outputDevice : Cardinal);");
        // The default of 1 for BufferCount is in the declaration text; the wrapper itself takes
        // four arguments.
        c.Method<&CreateMemoryContextOf>("procedure CreateMemoryContext(outputDevice: Cardinal; width, height : "
                                         "Integer; BufferCount : integer = 1);");
        c.Method<&C::Deactivate>("procedure Deactivate;");
        c.Method<&C::DestroyAllHandles>("procedure DestroyAllHandles;");
        c.Method<&C::DestroyContext>("procedure DestroyContext;");
        c.Method<&ShareListsOf>("procedure ShareLists(aContext : TGLContext);");
        c.Abstract<&C::SwapBuffers>("procedure SwapBuffers; virtual; abstract;");
        c.Property<&C::ColorBits, &C::SetColorBits>("ColorBits", "Integer");
        c.Property<&C::AlphaBits, &C::SetAlphaBits>("AlphaBits", "Integer");
        c.Property<&C::DepthBits, &C::SetDepthBits>("DepthBits", "Integer");
        c.Property<&C::StencilBits, &C::SetStencilBits>("StencilBits", "Integer");
        c.Property<&C::AccumBits, &C::SetAccumBits>("AccumBits", "Integer");
        c.Property<&C::AuxBuffers, &C::SetAuxBuffers>("AuxBuffers", "Integer");
        c.Property<&C::AntiAliasing, &C::SetAntiAliasing>("AntiAliasing", "TGLAntiAliasing");
        c.Property<&C::Options, &C::SetOptions>("Options", "TGLRCOptions");
        c.Property<&C::Active, &C::SetActive>("Active", "Boolean");
        c.Event<&C::OnDestroyContext>("OnDestroyContext", "TNotifyEvent");
        c.Property<&C::Manager, nullptr>("Manager", "TGLContextManager");
        c.Property<&C::Acceleration, nullptr>("Acceleration", "TGLContextAcceleration");
    }
    {
        using C = TGLScreenControlingContext;
        auto& c = u.Class<C>();
        // The same member is named for reading and writing, so an assignment goes straight into it
        // without a setter running.
        c.Property<&C::Width, &C::Width>("Width", "Integer");
        c.Property<&C::Height, &C::Height>("Height", "Integer");
        c.Property<&C::FullScreen, &C::FullScreen>("FullScreen", "Boolean");
    }
    {
        using C = TGLContextHandle;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; virtual;");
        c.Method<&CreateAndAllocateOf>("constructor CreateAndAllocate(failIfAllocationFailed : Boolean = True);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AllocateHandle>("procedure AllocateHandle;");
        c.Method<&C::DestroyHandle>("procedure DestroyHandle;");
        // Handle and RenderingContext have no setter: they change through AllocateHandle and
        // DestroyHandle and not by assignment.
        c.Property<&C::Handle, nullptr>("Handle", "Cardinal");
        c.Property<&C::RenderingContext, nullptr>("RenderingContext", "TGLContext");
    }
    {
        using C = TGLVirtualHandle;
        auto& c = u.Class<C>();
        c.Event<&C::OnAllocate>("OnAllocate", "TGLVirtualHandleEvent");
        c.Event<&C::OnDestroy>("OnDestroy", "TGLVirtualHandleEvent");
        c.Property<&C::Tag, &C::Tag>("Tag", "Integer");
    }
    {
        using C = TGLListHandle;
        auto& c = u.Class<C>();
        c.Method<&C::CallList>("procedure CallList;");
        c.Method<&C::EndList>("procedure EndList;");
        c.Method<&C::NewList>("procedure NewList(mode : Cardinal);");
    }
    // Registered by name alone, with no members of its own declared here.
    u.Class<TGLTextureHandle>();
    {
        using C = TGLOcclusionQueryHandle;
        auto& c = u.Class<C>();
        c.Method<&C::PixelCount>("function PixelCount : Integer;");
        c.Method<&C::BeginOcclusionQuery>("procedure BeginOcclusionQuery;");
        c.Method<&C::EndOcclusionQuery>("procedure EndOcclusionQuery;");
        c.Property<&C::Active, nullptr>("Active", "Boolean");
    }
    {
        using C = TGLBufferObjectHandle;
        auto& c = u.Class<C>();
        c.Method<&CreateFromDataOf>("constructor CreateFromData(p : Pointer; size : Integer; bufferUsage : TGLuint);");
        // MapBuffer has to use the wrapper, as that is where the memory is registered with its
        // size and access. UnmapBuffer can be bound directly, because HoldsMapping asks GL and
        // notices the unmapping by itself.
        c.Method<&MapBufferOf>("function MapBuffer(access : TGLuint) : Pointer;");
        c.Method<&C::UnmapBuffer>("function UnmapBuffer : Boolean;");
        c.Method<&C::Bind>("procedure Bind;");
        c.Method<&BindBufferDataOf>("procedure BindBufferData(p : Pointer; size : Integer; bufferUsage : TGLuint);");
        c.Method<&BufferDataOf>("procedure BufferData(p : Pointer; size : Integer; bufferUsage : TGLuint);");
        c.Method<&BufferSubDataOf>("procedure BufferSubData(offset, size : Integer; p : Pointer);");
        c.Method<&C::UnBind>("procedure UnBind;");
        c.Property<&C::Target, nullptr>("Target", "TGLuint");
    }
    // Class returns the class's entry, so a single line can be chained onto it without a block.
    u.Class<TGLVBOHandle>().Property<&TGLVBOHandle::VBOTarget, nullptr>("VBOTarget", "TGLuint");
    u.Class<TGLVBOArrayBufferHandle>();
    u.Class<TGLVBOElementArrayHandle>();
    u.Class<TGLPackPBOHandle>();
    u.Class<TGLUnpackPBOHandle>();
    u.Class<TGLSLHandle>().Method<&TGLSLHandle::InfoLog>("function InfoLog : String;");
    {
        using C = TGLShaderHandle;
        auto& c = u.Class<C>();
        c.Method<&C::CompileShader>("function CompileShader : Boolean;");
        c.Method<&C::ShaderSource>("procedure ShaderSource(const source : String); overload;");
        c.Property<&C::ShaderType, nullptr>("ShaderType", "Cardinal");
    }
    // The three kinds of shader declare their own Create, while TGLShaderHandle above declares
    // none.
    u.Class<TGLVertexShaderHandle>().Constructor<>("constructor Create; override;");
    u.Class<TGLGeometryShaderHandle>().Constructor<>("constructor Create; override;");
    u.Class<TGLFragmentShaderHandle>().Constructor<>("constructor Create; override;");
    u.Record("TGLContextNotification").Field("obj", "TObject").Field("event", "TNotifyEvent");
    {
        using C = TGLContextManager;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::ContextCount>("function ContextCount : Integer;");
        // CallerOwns marks the new context as belonging to the script that asked for it, a mark
        // that FindCompatibleContext does not carry.
        c.Method<CallerOwns<&C::CreateContext>>("function CreateContext : TGLContext;");
        c.Method<&C::DestroyAllHandles>("procedure DestroyAllHandles;");
        // The wrapper adds the removal that follows the script's end; RemoveNotification below is
        // the way to drop an entry by object earlier.
        c.Method<&LastContextDestroyNotificationOf>(
            "procedure LastContextDestroyNotification(anObject : TObject; anEvent : TNotifyEvent);");
        c.Method<&C::RemoveNotification>("procedure RemoveNotification(anObject : TObject);");
        c.Method<&C::Terminate>("procedure Terminate;");
    }
    // The names are qualified to register the classes of glcontext_imp and not others called the
    // same in the enclosing scopes.
    u.Class<glcontext_imp::EGLContext>();
    u.Class<glcontext_imp::EGLShader>();
    u.Class<glcontext_imp::EOpenGLError>();

    u.Routine<&RegisterGLContextClass>("procedure RegisterGLContextClass(aGLContextClass : TGLContextClass);");
    u.Routine<&CurrentGLContext>("function CurrentGLContext : TGLContext;");
    u.Routine<&GLContext::CheckOpenGLError>("procedure CheckOpenGLError;");
    u.Routine<&GLContext::ClearGLError>("procedure ClearGLError;");
    u.Routine<&GLContext::RaiseOpenGLError>("procedure RaiseOpenGLError(const msg : String);");

    // These are addresses of the engine's variables, so a manager assigned after registration is
    // the one scripts find.
    u.Variable("GLContextManager", "TGLCONTEXTMANAGER", &GLContextManager);
    u.Variable("vIgnoreOpenGLErrors", "BOOLEAN", &GLContext::vIgnoreOpenGLErrors);
    u.Variable("vIgnoreContextActivationFailures", "BOOLEAN", &vIgnoreContextActivationFailures);
}

void GLContext_impInitialization()
{
    RunBindingUnit("GLContext_imp", RegisterGLContext);
}

void GLContext_impFinalization()
{
    // The name matches the one the start-up function registers under.
    FinishBindingUnit("GLContext_imp");
}

} // namespace vx
