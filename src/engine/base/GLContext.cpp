/*
 * Manages OpenGL rendering contexts and the GL names created in them. A context counts its
 * activations and publishes itself as the current one; a handle allocated then joins that
 * context's list and is later deleted there, or in a context that shares names with it. Destroying
 * a context hands transferable handles to a sharing context and deletes the others while GL calls
 * still work. The manager lists the contexts, counts the created ones and runs callbacks when the
 * last of these goes. Contexts must be created before activation, and a handle needs a current
 * context to be allocated.
 */
#include "engine/base/GLContext.h"

#include "engine/base/EngineBaseUnitSections.h"

#include <algorithm>
#include <unordered_map>

namespace vx {

namespace {

const char* const glsCannotAlterAnActiveContext = "Cannot alter an active context";
const char* const glsContextAlreadyCreated = "Context already created";
const char* const glsContextNotCreated = "Context not created";
const char* const glsUnbalancedContexActivations = "Unbalanced context activations";
const char* const glsInvalidContextRegistration = "Invalid context registration";
const char* const glsInvalidNotificationRemoval = "Invalid notification removal";
const char* const glsFailedToAutoAllocate = "Auto-allocation failed";

// Set by the outermost Activate and cleared by the matching Deactivate or by the destructor.
// AllocateHandle takes the owner of a new name from here, so it must agree with the activation
// counts.
TGLContext* vCurrentGLContext = nullptr;

// The front entry is the class that TGLContextManager::CreateContext instantiates, so the order is
// significant. The function-local static is built on first use, which lets classes register during
// static initialisation.
std::vector<TGLContextClass>& ContextClasses()
{
    static std::vector<TGLContextClass> classes;
    return classes;
}

// Removes the first match and does nothing when the item is absent. The lists hold plain pointers,
// so the item itself is not deleted.
template <class T> void RemoveItem(std::vector<T*>& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}

} // namespace

// While true, Deactivate skips DoDeactivate and just updates the bookkeeping; set it to false to
// have the platform context really released.
bool vIgnoreContextActivationFailures = true;

namespace GLContext {

void CheckOpenGLError()
{
    CheckOpenGLErrorRaising<EOpenGLError>();
}

void ClearGLError()
{
    DiscardOpenGLErrors();
}

void RaiseOpenGLError(const std::string& msg)
{
    throw EOpenGLError(msg);
}

} // namespace GLContext

TGLContextManager* GLContextManager = nullptr;

// A context constructed before this call finds no manager, so it is neither listed nor counted.
void GLContextInitialization()
{
    GLContextManager = new TGLContextManager();
}

// The manager goes now, or with the last context still registered with it; a later start makes a new one.
void GLContextFinalization()
{
    // The global is cleared before Terminate, so contexts built from here on do not join a manager
    // that is about to go. The class list is emptied too: classes must register again before a
    // restarted manager can create contexts.
    TGLContextManager* manager = GLContextManager;
    GLContextManager = nullptr;
    ContextClasses().clear();
    if (manager != nullptr)
        manager->Terminate();
}

TGLContext* CurrentGLContext()
{
    return vCurrentGLContext;
}

void RegisterGLContextClass(TGLContextClass aGLContextClass)
{
    Assert(aGLContextClass != nullptr && aGLContextClass->InheritsFrom(TGLContext::StaticClass()),
           "Not a rendering context class");
    ContextClasses().push_back(aGLContextClass);
}

void RegisterPreferredGLContextClass(TGLContextClass aGLContextClass)
{
    Assert(aGLContextClass != nullptr && aGLContextClass->InheritsFrom(TGLContext::StaticClass()),
           "Not a rendering context class");
    // Moves the class to the front instead of listing it twice: with A, B, C registered,
    // preferring C gives C, A, B.
    auto& classes = ContextClasses();
    classes.erase(std::remove(classes.begin(), classes.end(), aGLContextClass), classes.end());
    classes.insert(classes.begin(), aGLContextClass);
}

// ---- TGLContext ----

TGLContext::TGLContext() : manager_(GLContextManager)
{
    if (manager_)
        manager_->RegisterContext(this);
}

TGLContext::~TGLContext()
{
    // IsValid is the subclass's; the subclass destroys its platform context in its own destructor. When that
    // failed part-way, nothing may keep pointing at this object: its handles forget their names, its group
    // forgets it, it stops being current and no longer counts as a created context.
    for (TGLContextHandle* handle : ownedHandles_) {
        // No GL call is made here; the handle just becomes unallocated, so its own destructor
        // finds name 0 and does nothing.
        handle->handle_ = 0;
        handle->renderingContext_ = nullptr;
    }
    // A created context is a member of its own sharing list until DestroyContext clears that list.
    // Finding itself here therefore means that the normal destruction did not get that far.
    const bool counted = std::find(sharedContexts_.begin(), sharedContexts_.end(), this) != sharedContexts_.end();
    for (TGLContext* other : sharedContexts_)
        if (other != this)
            RemoveItem(other->sharedContexts_, static_cast<TGLContext*>(this));
    if (vCurrentGLContext == this)
        vCurrentGLContext = nullptr;
    if (counted && manager_) {
        // The last-context callbacks may throw, and an exception must not leave a destructor.
        try {
            manager_->DestroyingContext();
        } catch (...) {
        }
    }
    // This must stay the last step, because a terminated manager deletes itself when its last
    // context unregisters.
    if (manager_)
        manager_->UnRegisterContext(this);
}

// The property setters call this before they store anything, so a refused change leaves the old
// value in place.
void TGLContext::CheckNotActive()
{
    if (Active())
        throw EGLContext(glsCannotAlterAnActiveContext);
}

void TGLContext::SetColorBits(int value)
{
    CheckNotActive();
    colorBits_ = value;
}

void TGLContext::SetAlphaBits(int value)
{
    CheckNotActive();
    alphaBits_ = value;
}

void TGLContext::SetDepthBits(int value)
{
    CheckNotActive();
    depthBits_ = value;
}

void TGLContext::SetStencilBits(int value)
{
    CheckNotActive();
    stencilBits_ = value;
}

void TGLContext::SetAccumBits(int value)
{
    CheckNotActive();
    accumBits_ = value;
}

void TGLContext::SetAuxBuffers(int value)
{
    CheckNotActive();
    auxBuffers_ = value;
}

void TGLContext::SetAntiAliasing(TGLAntiAliasing value)
{
    CheckNotActive();
    antiAliasing_ = value;
}

void TGLContext::SetOptions(TGLRCOptions value)
{
    CheckNotActive();
    options_ = value;
}

// ---- Bitmaps as output devices ----

namespace {

// The live bitmap devices, by handle, with the number of objects naming each. Never destroyed: devices may still
// go during process shutdown.
std::unordered_map<std::uintptr_t, int>& BitmapDevices()
{
    // The count lets several device objects name one bitmap. With two of them the entry stands at
    // 2; the first destructor lowers it to 1 and the bitmap is still found, the second reaches 0
    // and erases it.
    static auto* devices = new std::unordered_map<std::uintptr_t, int>;
    return *devices;
}

} // namespace

TGLBitmapDevice::TGLBitmapDevice(TBitmap* bitmap) : bitmap_(bitmap)
{
    if (bitmap_ != nullptr)
        ++BitmapDevices()[Handle()];
}

TGLBitmapDevice::~TGLBitmapDevice()
{
    if (bitmap_ == nullptr)
        return;
    auto found = BitmapDevices().find(Handle());
    if (found != BitmapDevices().end() && --found->second == 0)
        BitmapDevices().erase(found);
}

// The handle is the bitmap's address as an integer. It is cast back only when a live
// TGLBitmapDevice has registered it, so a device value of another kind gives null instead of a
// bogus pointer.
TBitmap* BitmapOfDevice(std::uintptr_t handle)
{
    return BitmapDevices().contains(handle) ? reinterpret_cast<TBitmap*>(handle) : nullptr;
}

void TGLContext::CreateContext(std::uintptr_t outputDevice)
{
    if (IsValid())
        throw EGLContext(glsContextAlreadyCreated);
    // Reset before the platform call, so that a value set during DoCreateContext is kept. If that
    // call throws, the context has neither joined its own sharing list nor been counted by the
    // manager.
    acceleration_ = chaUnknown;
    DoCreateContext(outputDevice);
    sharedContexts_.push_back(this);
    if (manager_)
        manager_->ContextCreated();
}

void TGLContext::CreateMemoryContext(std::uintptr_t outputDevice, int width, int height, int BufferCount)
{
    if (IsValid())
        throw EGLContext(glsContextAlreadyCreated);
    acceleration_ = chaUnknown;
    DoCreateMemoryContext(outputDevice, width, height, BufferCount);
    sharedContexts_.push_back(this);
    if (manager_)
        manager_->ContextCreated();
}

// Copies this context's list to the other members, so the whole group holds the same list.
// DestroyContext calls it after taking itself out, which is how the remaining members forget it.
void TGLContext::PropagateSharedContexts()
{
    for (TGLContext* other : sharedContexts_)
        if (other != this)
            other->sharedContexts_ = sharedContexts_;
}

void TGLContext::ShareLists(TGLContext* aContext)
{
    if (!IsValid())
        throw EGLContext(glsContextNotCreated);
    // A context already in the group is accepted silently. This also covers sharing with itself,
    // since a created context is in its own list.
    if (std::find(sharedContexts_.begin(), sharedContexts_.end(), aContext) != sharedContexts_.end())
        return;
    DoShareLists(aContext);
    // Added after DoShareLists, so a failed platform call leaves the group as it was. When A,
    // alone so far, shares with B, A's list becomes A, B and B then receives the same list.
    sharedContexts_.push_back(aContext);
    PropagateSharedContexts();
}

void TGLContext::DestroyAllHandles()
{
    Activate();
    try {
        // DestroyHandle erases the handle from this list, so the walk goes from the end to keep
        // the lower indexes valid. The second test skips an index that has gone out of range
        // because destroying one handle removed others as well.
        for (int i = static_cast<int>(ownedHandles_.size()) - 1; i >= 0; --i)
            if (i < static_cast<int>(ownedHandles_.size()))
                ownedHandles_[i]->DestroyHandle();
    } catch (...) {
        Deactivate();
        throw;
    }
    Deactivate();
}

// Requires a created context, as Activate throws otherwise. Another context that was current is
// put aside first and activated again on both the normal and the failing path.
void TGLContext::DestroyContext()
{
    TGLContext* oldContext = vCurrentGLContext != this ? vCurrentGLContext : nullptr;
    if (oldContext)
        oldContext->Deactivate();
    try {
        Activate();
        TGLContext* compatible = FindCompatibleContext();
        for (int i = static_cast<int>(ownedHandles_.size()) - 1; i >= 0; --i) {
            TGLContextHandle* handle = ownedHandles_[i];
            // Names are shared within the group, so a transferable handle keeps its name and
            // merely changes owner. The others are deleted now, while this context is active.
            // Neither branch shortens the list during the walk; it is cleared afterwards.
            if (compatible && handle->Transferable()) {
                compatible->ownedHandles_.push_back(handle);
                handle->renderingContext_ = compatible;
            } else {
                try {
                    handle->DoDestroyHandle();
                } catch (...) {
                    handle->handle_ = 0;
                    handle->renderingContext_ = nullptr;
                    // The handles already moved or destroyed are no longer this context's.
                    ownedHandles_.erase(ownedHandles_.begin() + i, ownedHandles_.end());
                    throw;
                }
                handle->handle_ = 0;
                handle->renderingContext_ = nullptr;
            }
        }
        ownedHandles_.clear();
        // Runs while this context is still active, so callbacks for the last context can still
        // make GL calls.
        if (manager_)
            manager_->DestroyingContext();
        RemoveItem(sharedContexts_, static_cast<TGLContext*>(this));
        PropagateSharedContexts();
        sharedContexts_.clear();
        // Undoes every nested activation. It has to come before DoDestroyContext because
        // Deactivate throws when the context is no longer valid.
        SetActive(false);
        DoDestroyContext();
    } catch (...) {
        if (oldContext)
            oldContext->Activate();
        acceleration_ = chaUnknown;
        throw;
    }
    if (oldContext)
        oldContext->Activate();
    acceleration_ = chaUnknown;
}

// Calls nest: the first one makes the platform context current, later ones just raise the count.
// Each call needs its own Deactivate. If DoActivate throws, the count and the current context are
// unchanged.
void TGLContext::Activate()
{
    if (activationCount_ == 0) {
        if (!IsValid())
            throw EGLContext(glsContextNotCreated);
        DoActivate();
        vCurrentGLContext = this;
    } else {
        Assert(vCurrentGLContext == this, "Context activation nested in another context");
    }
    ++activationCount_;
}

void TGLContext::Deactivate()
{
    // A count of zero or less passes this check, so that an unbalanced call reaches its own
    // exception below.
    Assert(vCurrentGLContext == this || activationCount_ <= 0, "Deactivating a context that is not current");
    --activationCount_;
    if (activationCount_ == 0) {
        if (!IsValid())
            throw EGLContext(glsContextNotCreated);
        if (!vIgnoreContextActivationFailures)
            DoDeactivate();
        vCurrentGLContext = nullptr;
    } else if (activationCount_ < 0) {
        // Back to zero before throwing: an extra call takes the count from 0 to -1, and leaving it
        // there would make the next Activate take the nested branch.
        activationCount_ = 0;
        throw EGLContext(glsUnbalancedContexActivations);
    }
}

void TGLContext::SetActive(bool value)
{
    // Repeats until the state matches, so switching off a context activated three times calls
    // Deactivate three times.
    while (Active() != value) {
        if (value)
            Activate();
        else
            Deactivate();
    }
}

// Gives the first other member of the sharing group, or null when the context shares with none.
TGLContext* TGLContext::FindCompatibleContext() const
{
    for (TGLContext* other : sharedContexts_)
        if (other != this)
            return other;
    return nullptr;
}

// ---- TGLContextManager ----

TGLContextManager::TGLContextManager()
{
    // RegisterContext looks for duplicates itself and reports them with its own exception.
    list_.SetDuplicates(dupAccept);
}

TGLContextManager::~TGLContextManager() = default;

TList* TGLContextManager::Lock()
{
    return list_.LockList();
}

void TGLContextManager::Unlock()
{
    list_.UnlockList();
}

// Returns null when no class is registered. The context's constructor has already registered it
// with the global manager. The manager lists contexts without deleting them, so the caller must
// free the result.
TGLContext* TGLContextManager::CreateContext()
{
    if (ContextClasses().empty())
        return nullptr;
    TObject* created = ContextClasses().front()->Create();
    auto* context = dynamic_cast<TGLContext*>(created);
    Assert(context != nullptr, "Not a rendering context class");
    context->manager_ = this;
    return context;
}

int TGLContextManager::ContextCount()
{
    const int count = Lock()->Count();
    Unlock();
    return count;
}

void TGLContextManager::RegisterContext(TGLContext* aContext)
{
    TList* list = Lock();
    const bool listed = list->IndexOf(aContext) >= 0;
    if (!listed)
        list->Add(aContext);
    Unlock();
    // Thrown after Unlock, so that the list does not stay locked.
    if (listed)
        throw EGLContext(glsInvalidContextRegistration);
}

void TGLContextManager::UnRegisterContext(TGLContext* aContext)
{
    TList* list = Lock();
    const bool removed = list->Remove(aContext) >= 0;
    // Decided under the lock, carried out after it is released: the manager cannot be deleted
    // while its own list is locked.
    const bool release = terminated_ && list->Count() == 0;
    Unlock();
    if (!removed)
        throw EGLContext(glsInvalidContextRegistration);
    if (release) {
        // Finalization has already cleared the global, and a later start may have put a new
        // manager there; that one must not be lost.
        if (GLContextManager == this)
            GLContextManager = nullptr;
        delete this;
    }
}

void TGLContextManager::ContextCreated()
{
    Lock();
    ++createdCount_;
    Unlock();
}

void TGLContextManager::DestroyingContext()
{
    Lock();
    try {
        // The callbacks run when the last created context goes, newest first. Each record is
        // copied and removed before its call, so a callback that throws is not run again and one
        // that changes the list does not disturb the loop.
        if (--createdCount_ == 0) {
            while (!notifications_.empty()) {
                TGLContextNotification record = notifications_.back();
                notifications_.pop_back();
                record.event(record.obj);
            }
        }
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
}

// The object is kept as a plain pointer, so it must call RemoveNotification if it is freed before
// the callback has run.
void TGLContextManager::LastContextDestroyNotification(TObject* anObject, const TNotifyEvent& anEvent)
{
    Lock();
    notifications_.push_back({anObject, anEvent});
    Unlock();
}

// Removes one record, the first for this object, and throws when there is none.
// RemoveNotificationsOf instead drops every record with the given event and accepts finding none.
void TGLContextManager::RemoveNotification(TObject* anObject)
{
    Lock();
    auto it = std::find_if(notifications_.begin(), notifications_.end(),
                           [&](const TGLContextNotification& n) { return n.obj == anObject; });
    const bool found = it != notifications_.end();
    if (found)
        notifications_.erase(it);
    Unlock();
    if (!found)
        throw EGLContext(glsInvalidNotificationRemoval);
}

void TGLContextManager::RemoveNotificationsOf(const TNotifyEvent& anEvent)
{
    Lock();
    std::erase_if(notifications_, [&](const TGLContextNotification& n) { return n.event == anEvent; });
    Unlock();
}

// Deletes the manager at once when no context is listed; otherwise the flag makes
// UnRegisterContext delete it with the last one. The caller must not use the manager afterwards.
void TGLContextManager::Terminate()
{
    terminated_ = true;
    if (ContextCount() == 0) {
        if (GLContextManager == this)
            GLContextManager = nullptr;
        delete this;
    }
}

void TGLContextManager::DestroyAllHandles()
{
    TList* list = Lock();
    try {
        for (int i = list->Count() - 1; i >= 0; --i)
            static_cast<TGLContext*>(list->Items(i))->DestroyAllHandles();
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
}

// ---- TGLContextHandle ----

TGLContextHandle::~TGLContextHandle() = default;

// Each handle family calls this from its own destructor. In the base destructor the virtual
// DoDestroyHandle would no longer reach the subclass. Errors are swallowed because a destructor
// must not throw.
void TGLContextHandle::DestroyHandleOnFree() noexcept
{
    try {
        DestroyHandle();
    } catch (...) {
    }
}

// The caller owns the returned handle. Without failIfAllocationFailed it may come back with name
// 0, meaning unallocated; on an exception it is deleted here.
TGLContextHandle* TGLContextHandle::CreateAndAllocate(TClass handleClass, bool failIfAllocationFailed)
{
    Assert(handleClass != nullptr && handleClass->InheritsFrom(TGLContextHandle::StaticClass()),
           "Not a context handle class");
    auto* handle = dynamic_cast<TGLContextHandle*>(handleClass->Create());
    try {
        handle->AllocateHandle();
        if (failIfAllocationFailed && handle->handle_ == 0)
            throw EGLContext(glsFailedToAutoAllocate);
    } catch (...) {
        delete handle;
        throw;
    }
    return handle;
}

void TGLContextHandle::AllocateHandle()
{
    Assert(handle_ == 0, "Handle already allocated");
    Assert(vCurrentGLContext != nullptr, "No current rendering context");
    handle_ = DoAllocateHandle();
    // Name 0 stands for a failed allocation: the handle then gets no owner and may be allocated
    // again.
    if (handle_ != 0) {
        renderingContext_ = vCurrentGLContext;
        renderingContext_->ownedHandles_.push_back(this);
    }
}

void TGLContextHandle::DestroyHandle()
{
    if (handle_ == 0)
        return;
    TGLContext* owner = renderingContext_;
    // Leaves the owner's list before the deletion, so a failing DoDestroyHandle cannot leave the
    // handle listed there. Every path then ends in finish, which marks it unallocated even after
    // an error.
    if (owner)
        RemoveItem(owner->ownedHandles_, this);
    TGLContext* current = vCurrentGLContext;
    const auto finish = [this] {
        handle_ = 0;
        renderingContext_ = nullptr;
    };
    // The name can be deleted directly when the current context is the owner or shares names with
    // it. A handle without an owner is deleted in whatever context is current.
    if (owner == nullptr || current == owner ||
        (current != nullptr && std::find(current->sharedContexts_.begin(), current->sharedContexts_.end(), owner) !=
                                   current->sharedContexts_.end())) {
        try {
            DoDestroyHandle();
        } catch (...) {
            finish();
            throw;
        }
        finish();
        return;
    }
    // In an unrelated context the same number could denote another object, so the owner is made
    // current for the deletion and the previous context is restored afterwards, also on failure.
    if (current)
        current->Deactivate();
    try {
        owner->Activate();
        try {
            DoDestroyHandle();
        } catch (...) {
            owner->Deactivate();
            throw;
        }
        owner->Deactivate();
    } catch (...) {
        finish();
        if (current)
            current->Activate();
        throw;
    }
    finish();
    if (current)
        current->Activate();
}

// ---- The handle family ----

TGLVirtualHandle::~TGLVirtualHandle()
{
    DestroyHandleOnFree();
}

GLuint TGLVirtualHandle::DoAllocateHandle()
{
    GLuint result = 0;
    // The event handler supplies the name through result; without a handler it stays 0 and the
    // handle counts as unallocated.
    if (OnAllocate)
        OnAllocate(this, result);
    return result;
}

void TGLVirtualHandle::DoDestroyHandle()
{
    // Errors left by earlier GL calls are discarded first, so that the check at the end does not
    // blame them on this deletion.
    GLContext::ClearGLError();
    GLuint name = Handle();
    if (OnDestroy)
        OnDestroy(this, name);
    GLContext::CheckOpenGLError();
}

TGLListHandle::~TGLListHandle()
{
    DestroyHandleOnFree();
}

GLuint TGLListHandle::DoAllocateHandle()
{
    // glGenLists returns 0 on failure, which AllocateHandle treats as not allocated.
    return glGenLists(1);
}

void TGLListHandle::DoDestroyHandle()
{
    GLContext::ClearGLError();
    glDeleteLists(Handle(), 1);
    GLContext::CheckOpenGLError();
}

void TGLListHandle::NewList(GLuint mode)
{
    glNewList(Handle(), mode);
}

void TGLListHandle::EndList()
{
    glEndList();
}

void TGLListHandle::CallList()
{
    glCallList(Handle());
}

TGLTextureHandle::~TGLTextureHandle()
{
    DestroyHandleOnFree();
}

GLuint TGLTextureHandle::DoAllocateHandle()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    return name;
}

void TGLTextureHandle::DoDestroyHandle()
{
    glGetError();
    GLuint name = Handle();
    if (glIsTexture(name))
        glDeleteTextures(1, &name);
    GLContext::CheckOpenGLError();
}

TGLOcclusionQueryHandle::~TGLOcclusionQueryHandle()
{
    DestroyHandleOnFree();
}

GLuint TGLOcclusionQueryHandle::DoAllocateHandle()
{
    GLuint name = 0;
    // The vendor extension is preferred when present. Every method of this class tests the same
    // flag, so a name is always used with the family of functions that generated it.
    if (GL_NV_occlusion_query)
        glGenOcclusionQueriesNV(1, &name);
    else
        glGenQueries(1, &name);
    return name;
}

void TGLOcclusionQueryHandle::DoDestroyHandle()
{
    glGetError();
    GLuint name = Handle();
    if (GL_NV_occlusion_query)
        glDeleteOcclusionQueriesNV(1, &name);
    else
        glDeleteQueries(1, &name);
    GLContext::CheckOpenGLError();
}

void TGLOcclusionQueryHandle::BeginOcclusionQuery()
{
    Assert(Handle() != 0, "Occlusion query without a name");
    if (GL_NV_occlusion_query)
        glBeginOcclusionQueryNV(Handle());
    else
        glBeginQuery(GL_SAMPLES_PASSED, Handle());
    active_ = true;
}

void TGLOcclusionQueryHandle::EndOcclusionQuery()
{
    active_ = false;
    Assert(Handle() != 0, "Occlusion query without a name");
    if (GL_NV_occlusion_query)
        glEndOcclusionQueryNV();
    else
        glEndQuery(GL_SAMPLES_PASSED);
}

// Call it after EndOcclusionQuery. Asking for the result waits until the GPU has finished the
// query, so reading it right after drawing can stall.
int TGLOcclusionQueryHandle::PixelCount()
{
    Assert(Handle() != 0, "Occlusion query without a name");
    GLuint count = 0;
    if (GL_NV_occlusion_query)
        glGetOcclusionQueryuivNV(Handle(), GL_PIXEL_COUNT_NV, &count);
    else
        glGetQueryObjectuiv(Handle(), GL_QUERY_RESULT, &count);
    return static_cast<int>(count);
}

TGLBufferObjectHandle::~TGLBufferObjectHandle()
{
    DestroyHandleOnFree();
}

// Leaves the target unbound and gives ownership to the caller. If a step throws, deleting the
// handle also frees its buffer name.
TGLBufferObjectHandle* TGLBufferObjectHandle::CreateFromData(TClass handleClass, const void* p, int size,
                                                             GLuint bufferUsage)
{
    Assert(handleClass != nullptr && handleClass->InheritsFrom(TGLBufferObjectHandle::StaticClass()),
           "Not a buffer object handle class");
    auto* handle = dynamic_cast<TGLBufferObjectHandle*>(handleClass->Create());
    try {
        handle->AllocateHandle();
        handle->Bind();
        handle->BufferData(p, size, bufferUsage);
        handle->UnBind();
    } catch (...) {
        delete handle;
        throw;
    }
    return handle;
}

GLuint TGLBufferObjectHandle::DoAllocateHandle()
{
    GLuint name = 0;
    glGenBuffersARB(1, &name);
    return name;
}

void TGLBufferObjectHandle::DoDestroyHandle()
{
    glGetError();
    GLuint name = Handle();
    glDeleteBuffersARB(1, &name);
    GLContext::CheckOpenGLError();
}

void TGLBufferObjectHandle::Bind()
{
    glBindBufferARB(Target(), Handle());
}

void TGLBufferObjectHandle::UnBind()
{
    glBindBufferARB(Target(), 0);
}

// Works on the buffer bound to Target(), not on this handle's name, so Bind must come first; the
// same holds for BufferSubData, MapBuffer and UnmapBuffer. A null p reserves size bytes without
// filling them.
void TGLBufferObjectHandle::BufferData(const void* p, int size, GLuint bufferUsage)
{
    glBufferDataARB(Target(), size, p, bufferUsage);
}

// Unlike CreateFromData, this leaves the buffer bound.
void TGLBufferObjectHandle::BindBufferData(const void* p, int size, GLuint bufferUsage)
{
    Bind();
    BufferData(p, size, bufferUsage);
}

void TGLBufferObjectHandle::BufferSubData(int offset, int size, const void* p)
{
    glBufferSubDataARB(Target(), offset, size, p);
}

void* TGLBufferObjectHandle::MapBuffer(GLuint access)
{
    return glMapBufferARB(Target(), access);
}

// False means the buffer's contents were lost while it was mapped and have to be written again.
bool TGLBufferObjectHandle::UnmapBuffer()
{
    return glUnmapBufferARB(Target()) != 0;
}

TGLSLHandle::~TGLSLHandle()
{
    DestroyHandleOnFree();
}

void TGLSLHandle::DoDestroyHandle()
{
    GLContext::ClearGLError();
    // The same call deletes shader and program objects, so both handle classes share this method.
    glDeleteObjectARB(Handle());
    GLContext::CheckOpenGLError();
}

std::string TGLSLHandle::InfoLog()
{
    GLint length = 0;
    glGetObjectParameterivARB(Handle(), GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    if (length <= 0)
        return {};
    // The reported length includes the terminating zero, the written count does not: for a log of
    // 11 characters length is 12, written is 11, and the string is cut to 11.
    std::string log(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    glGetInfoLogARB(Handle(), length, &written, log.data());
    log.resize(static_cast<size_t>(std::clamp<GLsizei>(written, 0, length)));
    return log;
}

GLuint TGLShaderHandle::DoAllocateHandle()
{
    return glCreateShaderObjectARB(shaderType_);
}

void TGLShaderHandle::ShaderSource(const std::string& source)
{
    const GLcharARB* text = source.c_str();
    // The null length array tells GL to read the text up to its terminating zero.
    glShaderSourceARB(Handle(), 1, &text, nullptr);
}

bool TGLShaderHandle::CompileShader()
{
    glCompileShaderARB(Handle());
    GLint status = 0;
    glGetObjectParameterivARB(Handle(), GL_OBJECT_COMPILE_STATUS_ARB, &status);
    return status != 0;
}

GLuint TGLProgramHandle::DoAllocateHandle()
{
    return glCreateProgramObjectARB();
}

// Compiles one shader and attaches it to this program; LinkProgram must follow before the program
// can be used. A failed compilation throws with the shader's log.
void TGLProgramHandle::AddShader(TClass shaderType, const std::string& shaderSource, bool treatWarningsAsErrors)
{
    Assert(shaderType != nullptr && shaderType->InheritsFrom(TGLShaderHandle::StaticClass()),
           "Not a shader handle class");
    auto* shader = static_cast<TGLShaderHandle*>(TGLContextHandle::CreateAndAllocate(shaderType));
    try {
        shader->ShaderSource(shaderSource);
        bool compiled = shader->CompileShader();
        // Compilers report warnings just in the log text, in varying case, hence the lower-case
        // search. Pos counts from 1, so a value above 0 means found.
        if (compiled && treatWarningsAsErrors && Pos("warning", LowerCase(shader->InfoLog())) > 0)
            compiled = false;
        if (!compiled)
            throw EGLShader(Name + " (" + shader->ClassName() + "): \n" + shader->InfoLog());
        AttachObject(shader);
    } catch (...) {
        delete shader;
        throw;
    }
    // The handle is no longer needed once attached: GL keeps a deleted shader object alive for as
    // long as it is attached to a program.
    delete shader;
    GLContext::CheckOpenGLError();
}

void TGLProgramHandle::AttachObject(TGLShaderHandle* shader)
{
    glAttachObjectARB(Handle(), shader->Handle());
}

bool TGLProgramHandle::LinkProgram()
{
    glLinkProgramARB(Handle());
    GLint status = 0;
    glGetObjectParameterivARB(Handle(), GL_OBJECT_LINK_STATUS_ARB, &status);
    return status != 0;
}

bool TGLProgramHandle::ValidateProgram()
{
    glValidateProgramARB(Handle());
    GLint status = 0;
    glGetObjectParameterivARB(Handle(), GL_OBJECT_VALIDATE_STATUS_ARB, &status);
    return status != 0;
}

// Looks in this program, whichever one is in use, and needs a successful link. GL also gives -1
// for a declared uniform that the linked program does not use.
int TGLProgramHandle::GetUniformLocation(const std::string& name)
{
    const int location = glGetUniformLocationARB(Handle(), name.c_str());
    // The message is only made for a failure: uniforms are looked up for every drawing.
    if (location < 0)
        Assert(false, "Unknown uniform \"" + name + "\" or program not in use");
    return location;
}

void TGLProgramHandle::UseProgramObject()
{
    glUseProgramObjectARB(Handle());
}

void TGLProgramHandle::EndUseProgramObject()
{
    glUseProgramObjectARB(0);
}

// The glUniform calls write to the program in use, while the location comes from this one, so
// UseProgramObject must be called before any of the SetUniform methods.
void TGLProgramHandle::SetUniform1f(const std::string& index, float val)
{
    glUniform1fARB(GetUniformLocation(index), val);
}

void TGLProgramHandle::SetUniform1i(const std::string& index, int val)
{
    glUniform1iARB(GetUniformLocation(index), val);
}

void TGLProgramHandle::SetUniform2f(const std::string& index, const TVector2f& val)
{
    glUniform2fARB(GetUniformLocation(index), val[0], val[1]);
}

void TGLProgramHandle::SetUniform3f(const std::string& index, const TAffineVector& val)
{
    glUniform3fARB(GetUniformLocation(index), val[0], val[1], val[2]);
}

void TGLProgramHandle::SetUniformMatrix4fv(const std::string& index, const TMatrix& val)
{
    // One matrix, not transposed: the sixteen floats go over as they lie in memory, so val[0]
    // becomes the first column in GL.
    glUniformMatrix4fvARB(GetUniformLocation(index), 1, 0, &val[0][0]);
}

} // namespace vx
