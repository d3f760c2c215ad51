/*
 * Opens the scene graph to scripts: objects, behaviours, effects, cameras, lights, buffers and
 * off-screen viewers. RegisterGLStage pairs script declarations with engine members, and the
 * functions before it stand in where a pointer, index, class reference or OpenGL state has to be
 * checked before the engine runs. Wrappers that take a render record open a TScriptRenderCall,
 * which checks the record and counts the nesting on the thread for as long as the engine call
 * lasts. Members that issue OpenGL commands without such a record ask for a current context first.
 * Handlers and objects that the engine keeps from a script are tied to an action that takes them
 * out again when the script or the object goes.
 */
#include "script/bindings/GLStage_imp.h"

#include "engine/base/GLContext.h"
#include "engine/base/GLServices.h"
#include "engine/scene/GLStage.h"
#include "engine/scene/GLStageScopes.h"
#include "engine/scene/GLTexture.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/SystemObject.h"
#include "rtl/graphics/Graphics.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLContext_imp.h"
#include "script/machine/KrellEventHandlers.h"
#include "script/core/KrellArrays.h"

#include <pthread.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature. The test is nested, not joined with &&,
// because a preprocessor without __has_feature could not parse the call in the same expression.
#define VX_ADDRESS_SANITIZER 1
#endif
#endif
#if !defined(VX_ADDRESS_SANITIZER) && defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ instead; the !defined test avoids a second definition when both
// signs are present.
#define VX_ADDRESS_SANITIZER 1
#endif
#if VX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx {

// The names by which scripts choose the limit they read through the buffer's LimitOf property.
// RegisterGLStage registers the type before the class that uses it.
VX_ENUM_TYPE(TLimitType, "limClipPlanes", "limEvalOrder", "limLights", "limListNesting", "limModelViewStack",
             "limNameStack", "limPixelMapTable", "limProjectionStack", "limTextureSize", "limTextureStack",
             "limViewportDims", "limAccumAlphaBits", "limAccumBlueBits", "limAccumGreenBits", "limAccumRedBits",
             "limAlphaBits", "limAuxBuffers", "limBlueBits", "limGreenBits", "limRedBits", "limIndexBits", "limStereo",
             "limDoubleBuffer", "limSubpixelBits", "limDepthBits", "limStencilBits", "limNbTextureUnits")

namespace {

using O = TGLBaseSceneObject;

// ---- pointers

// ---- render calls

// The render methods draw with the engine's render record: its object and pointer fields steer the drawing, so a
// record a script built or copied could hand the engine forged ones. The engine's record reaches a script only as
// the var parameter of a render event, the script then working on the engine's record itself, which lives on the
// rendering thread's stack while its frame is drawn; script records, copies of the engine's among them, are the
// machine's heap blocks. A record counts as the engine's while it lies on the calling thread's stack and names a
// live scene buffer that is rendering.
bool OnThisThreadsStack(const void* p)
{
    // Low is the first address of the stack and High the one just past its end. Both stay 0 when
    // the range cannot be read, and then no record fits the range test, so the failure leads to
    // refusal and not to acceptance.
    struct TStackRange {
        uintptr_t Low = 0;
        uintptr_t High = 0;
    };
    // Worked out once per thread, on that thread's first call, and kept: every thread has a stack
    // of its own, so a range shared between threads would give wrong answers.
    thread_local const TStackRange range = [] {
        TStackRange r;
        pthread_attr_t attr;
        // pthread_getattr_np is a GNU extension that fills attr with the running thread's real
        // attributes. attr is initialised only when it returns 0, so both the query and the
        // destroy belong inside this branch.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* low = nullptr;
            size_t size = 0;
            // Gives the lowest address and the size, whichever way the stack grows. With low at
            // 0x7000 and size 0x1000, High becomes 0x8000.
            if (pthread_attr_getstack(&attr, &low, &size) == 0) {
                r.Low = reinterpret_cast<uintptr_t>(low);
                r.High = r.Low + size;
            }
            // Frees what pthread_getattr_np may have allocated in attr; it has to run even when
            // the stack query fails.
            pthread_attr_destroy(&attr);
        }
        return r;
    }();
    const auto at = reinterpret_cast<uintptr_t>(p);
    // The whole record must lie inside, not just its first byte. If the record took 0x200 bytes
    // and High were 0x8000, one starting at 0x7E00 would end exactly at High and pass, while one
    // starting at 0x7E01 would not.
    if (at >= range.Low && at + sizeof(TRenderContextInfo) <= range.High)
        return true;
#if VX_ADDRESS_SANITIZER
    // The address sanitizer moves frames' locals to a stack of its own.
    if (void* fake = __asan_get_current_fake_stack(); fake != nullptr)
        return __asan_addr_is_in_fake_stack(fake, const_cast<void*>(p), nullptr, nullptr) != nullptr;
#endif
    // A record on the heap or in static storage ends here and is refused, as is one on another
    // thread's stack.
    return false;
}

// Returns the same record once it has passed, or throws EInvalidOperation. The steps build on each
// other: the address is judged before any field is read, the buffer must be a live instance before
// dynamic_cast may look at its type, and only a TGLStageBuffer can be asked whether it is
// rendering.
TRenderContextInfo& EngineRenderContext(TRenderContextInfo& rci)
{
    if (!OnThisThreadsStack(&rci) || rci.buffer == nullptr || !IsLiveInstance(rci.buffer))
        throw EInvalidOperation("Invalid render context");
    auto* buffer = dynamic_cast<TGLStageBuffer*>(rci.buffer);
    // Also turns down a record kept past its frame, whose buffer still exists but no longer draws.
    if (buffer == nullptr || !buffer->Rendering())
        throw EInvalidOperation("Invalid render context");
    return rci;
}

// Render calls that scripts start from render events may lead back into the same events; each script-started call
// counts while it runs, so a script that keeps calling back ends in an error instead of exhausting the stack.
constexpr int MaxScriptRenderDepth = 32;
// Shared by TScriptRenderCall and RenderSceneOf. It is thread-local, so renders on different
// threads do not use up each other's depth. Every successful EnterScriptRender must be matched by
// one decrement.
thread_local int scriptRenderDepth = 0;

} // namespace

// Only the two known styles reach the object's GenerateSilhouette; any other value in the record
// ends in ERangeError before the engine is called. The resulting silhouette is passed on to the
// caller as it comes.
TGLSilhouette* ScriptSilhouette(TGLBaseSceneObject& object, const TGLSilhouetteParameters& silhouetteParameters)
{
    if (silhouetteParameters.Style != ssOmni && silhouetteParameters.Style != ssParallel)
        throw ERangeError();
    return object.GenerateSilhouette(silhouetteParameters);
}

// Turns what a script passes as PVector into an address of four singles. There are three cases:
// nil stays null, meaning the caller wants no vector; an array object of singles gives the address
// of its first element; anything else is taken as a memory address and put to CheckBoundMemory for
// the size of a TVector.
PVector ScriptVector(TObject* object)
{
    if (object == nullptr)
        return nullptr;
    // The argument is typed TObject but may be a plain memory address, so it is tested as a live
    // instance before dynamic_cast reads its type. The element count matters as much as the type:
    // an array of three singles does not qualify, since a vector needs four, and falls through to
    // the memory check.
    if (IsLiveInstance(object))
        if (auto* array = dynamic_cast<TKrellArray*>(object); array != nullptr && array->HasTypedElements() &&
                                                              array->ElemTypeId == typeSINGLE &&
                                                              array->ElementCount >= 4)
            return static_cast<PVector>(array->ElementPtr(0));
    return static_cast<PVector>(const_cast<void*>(CheckBoundMemory(object, sizeof(TVector))));
}

// Called first by the wrappers whose engine member issues OpenGL commands directly. Such commands
// act on the thread's current context, so without one there is nothing for them to work on.
void RequireRenderingContext()
{
    if (CurrentGLContext() == nullptr)
        throw EInvalidOperation("No current rendering context");
}

// Keeps the scene graph a tree. Moving an object below itself or one of its descendants would
// close a loop in the parent chain, and a walk to the root would then not end.
void CheckNewParent(const TGLBaseSceneObject& parent, const TGLBaseSceneObject& child)
{
    // The walk starts at the new parent itself, so making an object its own parent is caught at
    // the first step. With A above B above C, moving A below C visits C, B and then A, and throws
    // there; moving C below A visits A and its ancestors without meeting C and passes.
    for (const TGLBaseSceneObject* up = &parent; up != nullptr; up = up->Parent())
        if (up == &child)
            throw EInvalidOperation("Cannot move " + child.Name() + " below itself");
}

namespace {

// The limit is tested before the count goes up, so a refused call leaves the count as it was and
// needs no decrement. At a count of 31 a call is let in and makes it 32; the next one nested
// inside it throws.
void EnterScriptRender()
{
    if (scriptRenderDepth >= MaxScriptRenderDepth)
        throw EInvalidOperation("Render calls nested too deeply");
    ++scriptRenderDepth;
}

} // namespace

// The record is checked in the initializer, before the depth is touched. If either the check or
// EnterScriptRender throws, the destructor does not run, and that is right because the count has
// not been raised in either case.
TScriptRenderCall::TScriptRenderCall(TRenderContextInfo& rci) : rci_(EngineRenderContext(rci))
{
    EnterScriptRender();
}

// Runs on normal return and when the engine or a nested script throws, so the count is back at its
// earlier value whichever way the wrapper ends.
TScriptRenderCall::~TScriptRenderCall()
{
    --scriptRenderDepth;
}

namespace {

// The named local keeps the nesting count raised until the engine call is over; a temporary would
// drop it too early. The other wrappers with a render record follow the same pattern.
void BuildListOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

// Written for the base class and registered again for the descendants that override DoRender, so
// one wrapper serves them all.
void DoRenderOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

// Takes the render record like the drawing methods, so it is held to the same conditions: outside
// a frame a script gets an error and no handle.
uint32_t GetHandleOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    return self->GetHandle(call.Rci());
}

void RenderObjectOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& aRci)
{
    TScriptRenderCall call(aRci);
    self->Render(call.Rci());
}

// Checks the range before the engine walks it. An empty range, with the first index above the
// last, is let through as it is, so 0 to Count - 1 works for an object without children, where it
// is 0 to -1.
void RenderChildrenOf(TKrellSelf<TGLBaseSceneObject> self, int32_t firstChildIndex, int32_t lastChildIndex,
                      TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    // With the first index not above the last, testing the two ends covers all indexes between
    // them. For three children, 0 to 2 passes, while 1 to 3 throws an EListError that names 3.
    if (firstChildIndex <= lastChildIndex)
        for (int32_t index : {firstChildIndex, lastChildIndex})
            if (index < 0 || index >= self->Count())
                throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    self->RenderChildren(firstChildIndex, lastChildIndex, call.Rci());
}

// The render record is checked before sceneBuffer is looked at, so outside a frame the caller gets
// the render context error whatever buffer was passed.
void EffectRenderOf(TKrellSelf<TGLObjectEffect> self, TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->Render(&Referenced(sceneBuffer), call.Rci());
}

// Effects that draw before the object and those that draw after it have separate entry points;
// both wrappers put the same conditions on the record.
void RenderPreEffectsOf(TKrellSelf<TGLObjectEffects> self, TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->RenderPreEffects(&Referenced(sceneBuffer), call.Rci());
}

void RenderPostEffectsOf(TKrellSelf<TGLObjectEffects> self, TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->RenderPostEffects(&Referenced(sceneBuffer), call.Rci());
}

// A free routine without an object to act on, so the render record is its only link to the frame,
// and the record's check is all that ties the call to a running render.
void AxesBuildListOf(TRenderContextInfo& rci, uint16_t pattern, float axisLen)
{
    TScriptRenderCall call(rci);
    AxesBuildList(call.Rci(), pattern, axisLen);
}

// ---- item classes of behaviours and effects

// Scripts name behaviour and effect classes by class reference; the engine knows them by their descriptions.
TXCollectionItemClass ItemClassOf(TClass aClass)
{
    // A nil class reference has no name to look up, so it is refused before Name is called.
    if (aClass == nullptr)
        throw EInvalidPointer();
    const TXCollectionItemClass found = FindXCollectionItemClass(aClass->Name());
    // The lookup goes by name alone. Comparing the class as well refuses a class that merely
    // shares its name with a registered one, whose description would make objects of the other
    // class.
    if (found == nullptr || found->Class != aClass)
        throw EInvalidOperation("Class " + aClass->Name() + " is not a registered XCollection item class");
    return found;
}

// Serves the script constructor of behaviours. An object supplied by InheritedCreateSelf is
// returned unchanged; otherwise the description registered for the class makes the instance, with
// aOwner as its collection.
TGLBaseBehaviour* CreateBehaviourOf(TKrellCreation creation, TXCollection* aOwner)
{
    if (TGLBaseBehaviour* self = InheritedCreateSelf<TGLBaseBehaviour>(creation))
        return self;
    // Without a class reference the base behaviour class is looked up, and it passes only if it is
    // itself registered as an item class.
    const TXCollectionItemClass itemClass =
        ItemClassOf(creation.ClassRef != nullptr ? creation.ClassRef : TGLBaseBehaviour::StaticClass());
    // A class can be registered without a function that makes instances; such a class can be named
    // by scripts but not created.
    if (itemClass->NewInstance == nullptr)
        throw EInvalidOperation("Cannot create an instance of " + itemClass->ClassName());
    auto* made = dynamic_cast<TGLBaseBehaviour*>(itemClass->Create(aOwner));
    // ItemClassOf accepts effect classes and other item kinds too, so the result is held to a
    // behaviour here.
    if (made == nullptr)
        throw EInvalidCast();
    return made;
}

// The way back from ItemClassOf: the engine answers with a description, and the script gets the
// class reference it stands for.
TClass ItemsClassOf(TKrellSelf<TXCollection> self)
{
    return self->ItemsClass()->Class;
}

// A class that is not registered as an item class makes this throw and not return false; only
// registered classes reach the list's own decision. Both the behaviour and the effect list use
// this wrapper through their common base.
bool CanAddOf(TKrellSelf<TXCollection> self, TClass aClass)
{
    return self->CanAdd(ItemClassOf(aClass));
}

void CollectionProgressOf(TKrellSelf<TGLBehaviours> self, const TProgressTimes& progressTimes)
{
    self->DoProgress(progressTimes);
}

void EffectsProgressOf(TKrellSelf<TGLObjectEffects> self, const TProgressTimes& progressTimes)
{
    self->DoProgress(progressTimes);
}

// ---- objects waiting for their first rendering context

// Scripts name the interface by the objects that implement it; the list keeps no reference of its own, so a
// script-given object that dies before the frame that would call it leaves the list (its own scene's list drops a
// scene object, but another scene's would not).
void ForgetInitializable(TObject* holder, void* linkedAs)
{
    // The cast relies on ScriptInitializable, which ties with the list as holder and the interface
    // pointer as the linked value.
    auto* list = static_cast<TGLInitializableObjectList*>(holder);
    // Goes from the end because Delete moves the later items down, and goes through the whole list
    // because an object may have been added more than once. From X, Y, X it deletes index 2, keeps
    // index 1 and deletes index 0, leaving Y.
    for (int i = list->Count() - 1; i >= 0; --i)
        if (list->Items(i) == linkedAs)
            list->Delete(i);
}

// Finds the interface of a script's object and arranges for its removal before the list ever holds
// it. The caller then stores the pointer this returns.
IGLInitializable* ScriptInitializable(TGLInitializableObjectList& list, TObject* item)
{
    // A cast across the hierarchy, from the object to an interface it may implement. An object
    // without that interface gives null and ends in EInvalidCast, with no tie made.
    auto* intf = dynamic_cast<IGLInitializable*>(&Referenced(item));
    if (intf == nullptr)
        throw EInvalidCast();
    // The tie watches the object but remembers the interface pointer, since that is what the list
    // stores and the two addresses can differ. When the object dies it is too late to cast, so the
    // pointer is worked out now.
    TieHostObjects(&list, item, intf, &ForgetInitializable);
    return intf;
}

// The argument is converted before Add runs, so an object that does not fit leaves the list
// unchanged.
int32_t InitializableAddOf(TKrellSelf<TGLInitializableObjectList> self, TObject* item)
{
    return self->Add(ScriptInitializable(*self.Self, item));
}

// Casts the interface back to the object that implements it, because scripts handle the object; an
// implementer that is not a TObject would read as nil.
TObject* InitializableItemOf(TKrellSelf<TGLInitializableObjectList> self, int32_t index)
{
    return dynamic_cast<TObject*>(self->Items(index));
}

// The object replaced keeps its earlier tie. When it dies, ForgetInitializable no longer finds it
// at this place and leaves the new item alone.
void SetInitializableItemOf(TKrellSelf<TGLInitializableObjectList> self, int32_t index, TObject* value)
{
    // The value read is not used. Reading comes first so that any check Items makes on the index
    // happens before the new object is tied to the list.
    self->Items(index);
    self->SetItems(index, ScriptInitializable(*self.Self, value));
}

// ---- the scene object

TGLBaseSceneObject* CreateAsChildOf(TKrellCreation creation, TGLBaseSceneObject* aParentOwner)
{
    // The parent is needed in both cases below, so it is resolved before anything is created or
    // moved.
    TGLBaseSceneObject& parent = Referenced(aParentOwner);
    // The constructor was called on an object that already exists: nothing is made, the object is
    // only put below the parent. It has to be a scene object for that.
    if (creation.Self != nullptr) {
        auto* self = dynamic_cast<TGLBaseSceneObject*>(creation.Self);
        if (self == nullptr)
            throw EInvalidCast();
        parent.AddChild(self);
        return self;
    }
    // Called on a class: the class reference decides what is made, with the base scene object as
    // the default.
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : TGLBaseSceneObject::StaticClass();
    // The class must descend from the base scene object and allow instances. Both are settled
    // before CreateAsChild, so a refused class adds nothing to the parent.
    if (!wanted->InheritsFrom(TGLBaseSceneObject::StaticClass()) || !wanted->CanCreate())
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    return TGLBaseSceneObject::CreateAsChild(wanted, &parent);
}

// A class of scene objects, checked before the engine makes one of it.
TClass SceneObjectClassOf(TClass aClass)
{
    // InheritsFrom is called on the class itself, so nil is refused first.
    if (aClass == nullptr)
        throw EInvalidPointer();
    // Unlike behaviours and effects, scene objects need no registered description; the right
    // ancestor and the ability to create instances are enough.
    if (!aClass->InheritsFrom(TGLBaseSceneObject::StaticClass()) || !aClass->CanCreate())
        throw EInvalidOperation("Cannot create an instance of " + aClass->Name());
    return aClass;
}

// The class is checked while the argument is worked out, so a refusal comes before the engine adds
// a child.
TGLBaseSceneObject* AddNewChildOf(TKrellSelf<O> self, TClass aChild)
{
    return self->AddNewChild(SceneObjectClassOf(aChild));
}

// The same class check as in AddNewChildOf; the two differ only in the engine method that places
// the child.
TGLBaseSceneObject* AddNewChildFirstOf(TKrellSelf<O> self, TClass aChild)
{
    return self->AddNewChildFirst(SceneObjectClassOf(aChild));
}

// The declaration speaks of TXCollectionItemClass, but the value from the script is a class
// reference; ItemClassOf turns it into the description the engine expects.
TGLBehaviour* AddNewBehaviourOf(TKrellSelf<O> self, TClass aBehaviour)
{
    return self->AddNewBehaviour(ItemClassOf(aBehaviour));
}

// The class has to be registered even when the object already has such a behaviour, since the
// translation comes before the search.
TGLBehaviour* GetOrCreateBehaviourOf(TKrellSelf<O> self, TClass aBehaviour)
{
    return self->GetOrCreateBehaviour(ItemClassOf(aBehaviour));
}

TGLObjectEffect* AddNewEffectOf(TKrellSelf<O> self, TClass anEffect)
{
    return self->AddNewEffect(ItemClassOf(anEffect));
}

// Follows GetOrCreateBehaviourOf: the effect's class is translated first and must be registered,
// whether or not an effect is then created.
TGLObjectEffect* GetOrCreateEffectOf(TKrellSelf<O> self, TClass anEffect)
{
    return self->GetOrCreateEffect(ItemClassOf(anEffect));
}

// A template so that each class registering its own RayCastIntersect gets a wrapper typed for it:
// the base object, the proxy, the light source and the camera.
template <class T>
bool RayCastIntersectOf(TKrellSelf<T> self, const TVector& rayStart, const TVector& rayVector, TObject* intersectPoint,
                        TObject* intersectNormal)
{
    // Both output vectors are resolved before the ray is cast, so an unusable one stops the call
    // before any result is written. Either may be nil when the script does not want that value;
    // the declaration gives nil as the default.
    return self->RayCastIntersect(rayStart, rayVector, ScriptVector(intersectPoint), ScriptVector(intersectNormal));
}

// Follows the object form above, but answers with the object that was hit and not with a Boolean,
// so it cannot share the template.
TGLBaseSceneObject* StageRayCastIntersectOf(TKrellSelf<TGLStage> self, const TVector& rayStart,
                                            const TVector& rayVector, TObject* intersectPoint, TObject* intersectNormal)
{
    return self->RayCastIntersect(rayStart, rayVector, ScriptVector(intersectPoint), ScriptVector(intersectNormal));
}

// The script's pointer goes through Referenced before the engine sees it, and the address of that
// reference is passed on. The wrappers below do the same wherever an object is required and not
// optional.
void AddChildOf(TKrellSelf<O> self, TGLBaseSceneObject* aChild)
{
    self->AddChild(&Referenced(aChild));
}

void InsertOf(TKrellSelf<O> self, int32_t aIndex, TGLBaseSceneObject* aChild)
{
    self->Insert(aIndex, &Referenced(aChild));
}

// keepChildren is passed on as given; only the child pointer is dealt with here.
void RemoveOf(TKrellSelf<O> self, TGLBaseSceneObject* aChild, bool keepChildren)
{
    self->Remove(&Referenced(aChild), keepChildren);
}

// The engine swaps without looking; a script's indexes are checked first.
void ExchangeChildrenOf(TKrellSelf<O> self, int32_t anIndex1, int32_t anIndex2)
{
    // Both indexes are tested before the swap, so a bad second index leaves the order untouched.
    // With three children the valid indexes are 0 to 2, and the message names the first one
    // outside them.
    for (int32_t index : {anIndex1, anIndex2})
        if (index < 0 || index >= self->Count())
            throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    self->ExchangeChildren(anIndex1, anIndex2);
}

// DistanceTo takes an object, an affine vector or a vector. Only the object form needs a wrapper
// for its pointer; the other two are bound directly, each picked by a cast in RegisterGLStage.
float DistanceToObjectOf(TKrellSelf<O> self, TGLBaseSceneObject* anObject)
{
    return self->DistanceTo(&Referenced(anObject));
}

float SqrDistanceToObjectOf(TKrellSelf<O> self, TGLBaseSceneObject* anObject)
{
    return self->SqrDistanceTo(&Referenced(anObject));
}

// The object form of PointTo; the form that takes a position has no pointer to resolve and is
// bound directly.
void PointToObjectOf(TKrellSelf<O> self, TGLBaseSceneObject* aTargetObject, const TVector& aUpVector)
{
    self->PointTo(&Referenced(aTargetObject), aUpVector);
}

void PointToObjOf(TKrellSelf<O> self, TGLBaseSceneObject* aTargetObject, const TVector& aUpVector)
{
    self->PointToObj(&Referenced(aTargetObject), aUpVector);
}

void PointToObjExOf(TKrellSelf<O> self, TGLBaseSceneObject* aTargetObject, float upX, float upY, float upZ)
{
    self->PointToObjEx(&Referenced(aTargetObject), upX, upY, upZ);
}

// The object moved around is the argument, while self is the one that moves, so the argument has
// to be there.
void MoveObjectAroundOf(TKrellSelf<O> self, TGLBaseSceneObject* anObject, float pitchDelta, float turnDelta)
{
    self->MoveObjectAround(&Referenced(anObject), pitchDelta, turnDelta);
}

// ---- the scene

void StageLoadFromStreamOf(TKrellSelf<TGLStage> self, TStream* aStream)
{
    // The engine takes the stream by reference here, so the result of Referenced is passed on
    // without taking its address.
    self->LoadFromStream(Referenced(aStream));
}

void StageSaveToStreamOf(TKrellSelf<TGLStage> self, TStream* aStream)
{
    self->SaveToStream(Referenced(aStream));
}

// The scene draws into a buffer only within that buffer's frame, its context current and its matrices set: a
// buffer of this scene that is rendering. The scene keeps the buffer as its current one, which only a buffer of its
// own clears when it goes; an object of another scene would be drawn with this scene's record.
void RenderSceneOf(TKrellSelf<TGLStage> self, TGLStageBuffer* aBuffer, int32_t viewPortSizeX, int32_t viewPortSizeY,
                   int32_t drawState, TGLBaseSceneObject* baseObject)
{
    TGLStageBuffer& buffer = Referenced(aBuffer);
    // The order of the tests matters. The camera is known to exist before its scene is read, and
    // the buffer's context is known not to be null before it is compared: with no context on
    // either side, two nulls would otherwise count as a match.
    if (!buffer.Rendering() || buffer.Camera() == nullptr || buffer.Camera()->Scene() != self.Self ||
        buffer.RenderingContext() == nullptr || CurrentGLContext() != buffer.RenderingContext())
        throw EInvalidOperation("Invalid render context");
    // The state arrives as a plain integer and is cast to the enumeration below, so it is limited
    // first. This counts on dsRendering and dsPrinting being the lowest and highest states.
    if (drawState < dsRendering || drawState > dsPrinting)
        throw ERangeError();
    // A null base object is allowed and passed on as it is; one that is given must belong to this
    // scene.
    if (baseObject != nullptr && baseObject->Scene() != self.Self)
        throw EInvalidOperation("Cannot render " + baseObject->Name() + " of another scene");
    // There is no render record to check here, so TScriptRenderCall cannot be used. The depth is
    // raised by hand, and after this point each way out must lower it exactly once.
    EnterScriptRender();
    try {
        self->RenderScene(&buffer, viewPortSizeX, viewPortSizeY, static_cast<TDrawState>(drawState), baseObject);
    } catch (...) {
        // Stands in for the destructor of TScriptRenderCall: the count is lowered and the same
        // exception goes on to the caller.
        --scriptRenderDepth;
        throw;
    }
    --scriptRenderDepth;
}

void AddBufferOf(TKrellSelf<TGLStage> self, TGLStageBuffer* aBuffer)
{
    self->AddBuffer(&Referenced(aBuffer));
}

// The two times are passed on in the order the script declares them, the step first and the new
// time second.
void StageProgressOf(TKrellSelf<TGLStage> self, double deltaTime, double newTime)
{
    self->Progress(deltaTime, newTime);
}

// ---- the pick list

void AddHitOf(TKrellSelf<TGLPickList> self, TGLBaseSceneObject* obj, const std::vector<int32_t>& subObj, float zMin,
              float zMax)
{
    // subObj is the C++ side of TPickSubObjects, which RegisterGLStage declares as a dynamic array
    // of LongInt, hence the vector of 32-bit integers.
    self->AddHit(&Referenced(obj), subObj, zMin, zMax);
}

// ---- the scene buffer

void CreateRCOf(TKrellSelf<TGLStageBuffer> self, uint32_t deviceHandle, bool memoryContext, int32_t bufferCount)
{
    // Scripts hold a device as a Cardinal; DeviceOfScriptId turns that number into the device
    // value the engine takes.
    self->CreateRC(DeviceOfScriptId(deviceHandle), memoryContext, bufferCount);
}

// Converts a run of points that the script passes by the address of the first one. As in
// ScriptVector, the points may lie in an array object of singles or in plain memory, but here the
// room needed grows with nbPoints.
void WorldToScreenPointsOf(TKrellSelf<TGLStageBuffer> self, TObject* points, int32_t nbPoints)
{
    // Nothing to convert. Returning here also keeps a negative count away from the size
    // calculation below, where the cast to size_t would turn it into a huge number.
    if (points == nullptr || nbPoints <= 0)
        return;
    TVector* first = nullptr;
    // A point takes four singles, so the array holds ElementCount / 4 whole points: eleven singles
    // hold two, and a request for three is not served from this array. Dividing the count, where
    // nbPoints * 4 could overflow, keeps the comparison valid for large requests.
    if (IsLiveInstance(points))
        if (auto* array = dynamic_cast<TKrellArray*>(points); array != nullptr && array->HasTypedElements() &&
                                                              array->ElemTypeId == typeSINGLE &&
                                                              array->ElementCount / 4 >= nbPoints)
            first = static_cast<TVector*>(array->ElementPtr(0));
    // Not a suitable array object: the address must then cover all the points as plain memory. The
    // count is widened to size_t before the multiplication, so the product is not worked out in 32
    // bits.
    if (first == nullptr)
        first = static_cast<TVector*>(
            const_cast<void*>(CheckBoundMemory(points, static_cast<size_t>(nbPoints) * sizeof(TVector))));
    self->WorldToScreen(first, nbPoints);
}

// Scripts hand the picking rectangle over as the rectangle they know.
static_assert(sizeof(TGLRect) == sizeof(TRect) && offsetof(TGLRect, Left) == offsetof(TRect, Left) &&
              offsetof(TGLRect, Top) == offsetof(TRect, Top) && offsetof(TGLRect, Right) == offsetof(TRect, Right) &&
              offsetof(TGLRect, Bottom) == offsetof(TRect, Bottom));

// The rectangle needs no conversion because its layout is asserted above to match the one scripts
// use. The results go into the list the script supplies, so that list has to exist.
void PickObjectsOf(TKrellSelf<TGLStageBuffer> self, const TGLRect& rect, TGLPickList* pickList,
                   int32_t objectCountGuess)
{
    self->PickObjects(rect, &Referenced(pickList), objectCountGuess);
}

// Bound beside the form without arguments under the same script name; this form needs a base
// object, while the other has none to name.
void BufferRenderObjectOf(TKrellSelf<TGLStageBuffer> self, TGLBaseSceneObject* baseObject)
{
    self->Render(&Referenced(baseObject));
}

void BufferCopyToTextureOf(TKrellSelf<TGLStageBuffer> self, TGLTexture* aTexture)
{
    self->CopyToTexture(&Referenced(aTexture));
}

// target and forceCreateTexture are optional for scripts: the declaration gives them 0 and False,
// so the C++ side receives all nine arguments after self.
void BufferCopyToTextureRectOf(TKrellSelf<TGLStageBuffer> self, TGLTexture* aTexture, int32_t xSrc, int32_t ySrc,
                               int32_t width, int32_t height, int32_t xDest, int32_t yDest, int32_t target,
                               bool forceCreateTexture)
{
    self->CopyToTexture(&Referenced(aTexture), xSrc, ySrc, width, height, xDest, yDest, target, forceCreateTexture);
}

// The script supplies the bitmap and keeps it; dpi is 0 when left out, as the declaration says.
void RenderToBitmapOf(TKrellSelf<TGLStageBuffer> self, TBitmap* aBitmap, int32_t dpi)
{
    self->RenderToBitmap(&Referenced(aBitmap), dpi);
}

// The frame rendered into a 24-bit bitmap of the size asked for and saved as the DPI form saves its own; the size
// comes from a script, so it is bounded before it sizes the bitmap.
void RenderToSizedFileOf(TKrellSelf<TGLStageBuffer> self, const std::string& aFile, int32_t bmpWidth, int32_t bmpHeight)
{
    // At the upper limit a 24-bit bitmap takes 16384 * 16384 * 3 = 805306368 bytes, which still
    // fits a 32-bit signed integer.
    constexpr int32_t maxSide = 16384;
    // Zero and negative sides are refused along with those that are too large, before a bitmap
    // exists.
    if (bmpWidth <= 0 || bmpHeight <= 0 || bmpWidth > maxSide || bmpHeight > maxSide)
        throw ERangeError(Format("Bitmap size %d x %d is out of range (1 to %d)", {bmpWidth, bmpHeight, maxSide}));
    // A local, so it is freed on each of the early returns below as well as when saving throws.
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(bmpWidth, bmpHeight);
    // The frame is rendered before a file name is settled, so a script that leaves the choice to
    // the user has drawn the frame even if the dialog is then cancelled.
    self->RenderToBitmap(&bitmap, 0);
    std::string fileName = aFile;
    // The dialog opens only when the script gave no name. If the user declines, the call ends
    // quietly, without a file and without an error.
    if (fileName.empty() && !GLPlatformServices().ExecuteSavePictureDialog(fileName, "Save as..."))
        return;
    // Covers a dialog that was accepted but left the name empty; SaveToFile needs a name.
    if (fileName.empty())
        return;
    // An existing file is replaced only after the user agrees, whether its name came from the
    // script or from the dialog.
    if (FileExists(fileName) && !GLPlatformServices().AskYesNoQuestion(Format("Overwrite file %s?", {fileName})))
        return;
    bitmap.SaveToFile(fileName);
}

void PushModelViewMatrixOf(TKrellSelf<TGLStageBuffer> self, const TMatrix& newMatrix)
{
    self->PushModelViewMatrix(newMatrix);
}

// ---- the off-screen viewers

void ViewerCopyToTextureOf(TKrellSelf<TGLNonVisualViewer> self, TGLTexture* aTexture)
{
    self->CopyToTexture(&Referenced(aTexture));
}

// Has no target or forceCreateTexture, unlike the buffer's form with the same rectangle.
void ViewerCopyToTextureRectOf(TKrellSelf<TGLNonVisualViewer> self, TGLTexture* aTexture, int32_t xSrc, int32_t ySrc,
                               int32_t width, int32_t height, int32_t xDest, int32_t yDest)
{
    self->CopyToTexture(&Referenced(aTexture), xSrc, ySrc, width, height, xDest, yDest);
}

// bufferIndex says which buffer is copied; the form with a rectangle below takes it as its last
// argument.
void ViewerCopyToTextureMRTOf(TKrellSelf<TGLNonVisualViewer> self, TGLTexture* aTexture, int32_t bufferIndex)
{
    self->CopyToTextureMRT(&Referenced(aTexture), bufferIndex);
}

void ViewerCopyToTextureMRTRectOf(TKrellSelf<TGLNonVisualViewer> self, TGLTexture* aTexture, int32_t xSrc, int32_t ySrc,
                                  int32_t width, int32_t height, int32_t xDest, int32_t yDest, int32_t bufferIndex)
{
    self->CopyToTextureMRT(&Referenced(aTexture), xSrc, ySrc, width, height, xDest, yDest, bufferIndex);
}

// The base viewer's Render is declared abstract, so there is no engine method to call and a script
// that reaches it gets EAbstractError. The parameters have no names because they are not used. The
// memory viewer registers a working Render of its own.
void AbstractViewerRender(TKrellSelf<TGLNonVisualViewer>, TGLBaseSceneObject*)
{
    throw EAbstractError();
}

// The texture is required, while zNear and zFar default to 0 in the script declaration.
void RenderCubeMapTexturesOf(TKrellSelf<TGLNonVisualViewer> self, TGLTexture* cubeMapTexture, float zNear, float zFar)
{
    self->RenderCubeMapTextures(&Referenced(cubeMapTexture), zNear, zFar);
}

// The base object is handed on without Referenced because nil is a valid argument here: the
// declaration makes it the default.
void MemoryViewerRenderOf(TKrellSelf<TGLMemoryViewer> self, TGLBaseSceneObject* baseObject)
{
    self->Render(baseObject);
}

// ---- members that call OpenGL themselves

void CameraApplyOf(TKrellSelf<TGLCamera> self)
{
    // Apply takes no render record that could prove a frame is running, so a current context is
    // asked for here. The same goes for the other wrappers in this group.
    RequireRenderingContext();
    self->Apply();
}

// The context is tested before any of the viewport values reach the engine.
void ApplyPerspectiveOf(TKrellSelf<TGLCamera> self, const TRectangle& aViewport, int32_t aWidth, int32_t aHeight,
                        int32_t aDPI)
{
    RequireRenderingContext();
    self->ApplyPerspective(aViewport, aWidth, aHeight, aDPI);
}

// Lights are state of the current context, so setting them up without one would have no effect to
// speak of; the script gets an error.
void SetupLightsOf(TKrellSelf<TGLStage> self, int32_t maxLights)
{
    RequireRenderingContext();
    self->SetupLights(maxLights);
}

void ShutdownAllLightsOf(TKrellSelf<TGLStage> self)
{
    RequireRenderingContext();
    self->ShutdownAllLights();
}

void ApplyFogOf(TKrellSelf<TGLFogEnvironment> self)
{
    RequireRenderingContext();
    self->ApplyFog();
}

// Clears in whichever context is current; having one is the only condition tested here.
void ClearBuffersOf(TKrellSelf<TGLStageBuffer> self)
{
    RequireRenderingContext();
    self->ClearBuffers();
}

// The limits are read from the current context, or from the buffer's own made current for the query.
int32_t LimitOfOf(TKrellSelf<TGLStageBuffer> self, TLimitType which)
{
    // Any current context will do, even one that is not this buffer's. It is left as it is, so a
    // script asking for a limit in the middle of a frame does not disturb the drawing.
    if (CurrentGLContext() != nullptr)
        return self->LimitOf(which);
    // Outside a frame the buffer's own context is used. A buffer whose context has not been
    // created has no limits to report, so the query throws.
    TGLContext* context = self->RenderingContext();
    if (context == nullptr)
        throw EInvalidOperation("No current rendering context");
    // The name matters: active has to live until the return expression has been worked out,
    // because the limit is read while the context is current.
    detail::TActivation active(context);
    return self->LimitOf(which);
}

void InvokeInfoFormOf(TGLStageBuffer* aSceneBuffer, bool modal)
{
    InvokeInfoForm(&Referenced(aSceneBuffer), modal);
}

// A script's routine leaves the render point's list with its script, while the point lives: every registration of
// it there (the script may have registered it more than once; one leave action is kept per point).
void RegisterCallBackOf(TKrellSelf<TGLRenderPoint> self, const TDirectRenderEvent& renderEvent,
                        const TNotifyEvent& renderPointFreed)
{
    // The routine is registered first; if that throws, no leave action is set up for it.
    self->RegisterCallBack(renderEvent, renderPointFreed);
    TGLRenderPoint* point = self.Self;
    // The class is noted as well as the address. After the point is gone, another object may come
    // to live at the same address, and IsLiveInstance alone would take it for the point.
    const TClass pointClass = point->ClassType();
    // The action runs long after this function has returned, so the lambda holds copies of the
    // pointer, the class and the event and no reference to the parameters.
    WhenScriptHandlerGoes(renderEvent, point, [point, pointClass, renderEvent] {
        if (!IsLiveInstance(point) || point->ClassType() != pointClass)
            return;
        // Unregisters until the number of callbacks stops falling. With three callbacks, two of
        // them this routine and one removed per call, the count goes 3, 2, 1 and then stays at 1,
        // which ends the loop.
        for (int count = point->CallBackCount(); count > 0; count = point->CallBackCount()) {
            point->UnRegisterCallBack(renderEvent);
            // Nothing was removed, so the callbacks left are other routines. Without this exit the
            // loop would never end while any of them remain.
            if (point->CallBackCount() == count)
                break;
        }
    });
}

// A script's routine leaves a name-change hook with its script, unless something else was registered there since.
template <void (*Register)(const TNotifyEvent&), TNotifyEvent (*Held)()>
void RegisterNameChangeOf(const TNotifyEvent& notifyEvent)
{
    Register(notifyEvent);
    // Only the address counts: it serves as the key for the leave action. Each instance of the
    // template has its own hook, so the scene object hook and the behaviour hook do not replace
    // each other's action.
    static const char hook = 0;
    WhenScriptHandlerGoes(notifyEvent, &hook, [notifyEvent] {
        // The hook holds one handler. If another was registered in the meantime, or this one was
        // taken out, the comparison fails and the present state stays; otherwise an empty event
        // clears the hook.
        if (Held() == notifyEvent)
            Register(TNotifyEvent());
    });
}

// The engine keeps a plain routine as its information form: a script's routine reaches it through the one routine
// below, which calls the script's handler kept here (a handler whose script has ended calls nothing).
struct TScriptInfoForm : TEventOf<void(TGLStageBuffer* aSceneBuffer, bool Modal)> {
    using TEventOf::TEventOf;
    // Describes the event's signature under the name scripts use for it, TInvokeInfoForm. The
    // description is built on the first call and the same pointer is returned from then on.
    static const TTypeInfo* EventTypeInfo()
    {
        static const TTypeInfo* info =
            detail::TEventBuilder<TScriptInfoForm, void(TGLStageBuffer * aSceneBuffer, bool Modal)>::Build(
                "TInvokeInfoForm", "void(TGLStageBuffer* aSceneBuffer, bool Modal)");
        return info;
    }
};
// The one slot for a script's form in the whole program; registering another replaces it.
// CallScriptInfoForm reads it, and RegisterInfoFormOf sets it.
TScriptInfoForm ScriptInfoForm;

// The routine the engine holds while a script's form is registered. It passes the call to the
// handler in ScriptInfoForm, or takes the registration back when that handler's script is gone.
void CallScriptInfoForm(TGLStageBuffer* aSceneBuffer, bool modal)
{
    // Works on a copy, because the handler may register another form while it runs, and that would
    // replace ScriptInfoForm in the middle of the call.
    const TScriptInfoForm form = ScriptInfoForm;
    if (!ReachesLiveScriptHandler(form)) {
        // The script that registered the form has ended: the buffer has no information form any more.
        ScriptInfoForm = TScriptInfoForm();
        // The engine has to let go of this routine before InvokeInfoForm is called again.
        // Otherwise the call would come straight back here, and go on doing so without end.
        RegisterInfoForm(nullptr);
        InvokeInfoForm(aSceneBuffer, modal);
        return;
    }
    form(aSceneBuffer, modal);
}

// The handler is stored before the engine learns of the routine that reads it. An unassigned event
// registers nullptr, which removes the form.
void RegisterInfoFormOf(TScriptInfoForm infoForm)
{
    ScriptInfoForm = infoForm;
    RegisterInfoForm(infoForm.Assigned() ? &CallScriptInfoForm : nullptr);
}

} // namespace

// Tells the binding unit all that scripts may use, each entry a declaration in script syntax with
// the C++ function behind it. The text and the C++ signature must be changed together, as the one
// describes the other. Enumerations, sets and events come first, then classes with ancestors ahead
// of their descendants, then routines and one variable.
void RegisterGLStage(TBindingUnit& u)
{
    u.RttiType<TGLProxyObjectOption>();
    u.RttiType<TGLProxyObjectOptions>();
    u.RttiType<TGLCameraInvarianceMode>();
    u.RttiType<TNormalDirection>();
    u.RttiType<TObjectChange>();
    u.RttiType<TObjectChanges>();
    u.RttiType<TObjectBBChange>();
    u.RttiType<TObjectBBChanges>();
    u.RttiType<TContextOption>();
    u.RttiType<TContextOptions>();
    u.RttiType<TLimitType>();
    u.RttiType<TGLObjectStyle>();
    u.RttiType<TGLObjectStyles>();
    u.RttiType<TDirectRenderEvent>();
    u.RttiType<TLightStyle>();
    u.RttiType<TGLCameraStyle>();
    u.RttiType<TOnCustomPerspective>();
    // The array type of the pick list's AddHit and SubObjects, whose C++ form is a vector of
    // 32-bit integers.
    u.DynamicArrayType("TPickSubObjects", "LongInt");
    u.RttiType<TPickSortType>();
    u.RttiType<TFogMode>();
    u.RttiType<TFogDistance>();
    u.RttiType<TGLDepthPrecision>();
    u.RttiType<TGLColorDepth>();
    u.RttiType<TGLShadeModel>();
    // The platform rectangle of the picking calls, which no unit of the program's list registers: the rectangle
    // scripts know, of the same four integers.
    u.Alias("TGLRect", "TRect");
    // Needed by the scene object's members that give out the address of a matrix, such as
    // AbsoluteMatrixAsAddress.
    u.PointerType("PMatrix");

    {
        auto& c = u.Class<TGLInitializableObjectList>();
        // The declaration names the interface, while the wrapper receives the object that
        // implements it and finds the interface itself.
        c.Method<&InitializableAddOf>("function Add(const Item : IGLInitializable) : Integer;");
        c.IndexedProperty<&InitializableItemOf, &SetInitializableItemOf>(
            "Property Items[const Index: Integer]:IGLInitializable; Default;");
    }
    {
        auto& c = u.Class<O>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        // Bound as a method and not through Constructor, because CreateAsChildOf also has to
        // handle a call on an existing object, where nothing new is made.
        c.Method<&CreateAsChildOf>("constructor CreateAsChild(aParentOwner : TGLBaseSceneObject);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&O::AbsoluteLeft>("function AbsoluteLeft : TVector;");
        // The matrices live as long as the object, recomputed in place; the position is the absolute matrix's
        // translation row.
        c.Method<AddressResult<&O::AbsoluteMatrixAsAddress, 1>>("function AbsoluteMatrixAsAddress : PMatrix;");
        c.PointerResultMethod<AddressResult<&O::AbsolutePositionAsAddress, 1>>(
            "function AbsolutePositionAsAddress : PVector;");
        c.Method<&O::AbsoluteRight>("function AbsoluteRight : TVector;");
        // AbsoluteToLocal is overloaded, so the cast spells out which member is meant; without it
        // the address would be ambiguous. The other overloaded members are picked the same way.
        c.Method<static_cast<TAffineVector (O::*)(const TAffineVector&)>(&O::AbsoluteToLocal)>(
            "function AbsoluteToLocal(const v : TAffineVector) : TAffineVector; overload;");
        c.Method<static_cast<TVector (O::*)(const TVector&)>(&O::AbsoluteToLocal)>(
            "function AbsoluteToLocal(const v : TVector) : TVector; overload;");
        c.Method<&O::AbsoluteXVector>("function AbsoluteXVector : TVector;");
        c.Method<&O::AbsoluteYVector>("function AbsoluteYVector : TVector;");
        c.Method<&O::AbsoluteZVector>("function AbsoluteZVector : TVector;");
        c.Method<&AddNewBehaviourOf>("function AddNewBehaviour(aBehaviour : TXCollectionItemClass) : TGLBehaviour;");
        c.Method<&AddNewChildOf>("function AddNewChild(AChild : TGLStageObjectClass) : TGLBaseSceneObject;");
        c.Method<&AddNewChildFirstOf>("function AddNewChildFirst(AChild : TGLStageObjectClass) : TGLBaseSceneObject;");
        c.Method<&AddNewEffectOf>("function AddNewEffect(anEffect : TXCollectionItemClass) : TGLObjectEffect;");
        c.Method<&O::AffineLeftVector>("function AffineLeftVector : TAffineVector;");
        c.Method<&O::AffineRight>("function AffineRight : TAffineVector;");
        c.Method<&O::AxisAlignedBoundingBox>(
            "function AxisAlignedBoundingBox(const AIncludeChilden: Boolean = True): TAABB;");
        c.Method<&O::AxisAlignedBoundingBoxAbsolute>("function AxisAlignedBoundingBoxAbsolute(const AIncludeChilden: "
                                                     "Boolean = True; const AUseBaryCenter: Boolean = False): TAABB;");
        c.Method<&O::AxisAlignedBoundingBoxAbsoluteEx>("function AxisAlignedBoundingBoxAbsoluteEx : TAABB;");
        c.Method<&O::AxisAlignedBoundingBoxEx>("function AxisAlignedBoundingBoxEx : TAABB;");
        c.Method<&O::AxisAlignedBoundingBoxUnscaled>(
            "function AxisAlignedBoundingBoxUnscaled(const AIncludeChilden: Boolean = True): TAABB;");
        c.Method<&O::AxisAlignedDimensions>("function AxisAlignedDimensions : TVector;");
        c.Method<&O::AxisAlignedDimensionsUnscaled>("function AxisAlignedDimensionsUnscaled : TVector; virtual;");
        c.Method<&O::BarycenterAbsolutePosition>("function BarycenterAbsolutePosition : TVector; virtual;");
        c.Method<&O::BarycenterSqrDistanceTo>("function BarycenterSqrDistanceTo(const pt : TVector) : Single;");
        c.Method<&O::BoundingBox>("function BoundingBox(const AIncludeChilden: Boolean = True; const AUseBaryCenter: "
                                  "Boolean = False): THmgBoundingBox;");
        c.Method<&O::BoundingBoxAbsolute>("function BoundingBoxAbsolute(const AIncludeChilden: Boolean = True; const "
                                          "AUseBaryCenter: Boolean = False): THmgBoundingBox;");
        c.Method<&O::BoundingBoxIncludingChildrenEx>("function BoundingBoxIncludingChildrenEx : THmgBoundingBox;");
        c.Method<&O::BoundingBoxOfChildrenEx>("function BoundingBoxOfChildrenEx : THmgBoundingBox;");
        c.Method<&O::BoundingBoxPersonalUnscaledEx>("function BoundingBoxPersonalUnscaledEx : THmgBoundingBox;");
        c.Method<&O::BoundingBoxUnscaled>("function BoundingBoxUnscaled(const AIncludeChilden: Boolean = True; const "
                                          "AUseBaryCenter: Boolean = False): THmgBoundingBox;");
        c.Method<&O::BoundingSphereRadius>("function BoundingSphereRadius : Single;");
        c.Method<&O::BoundingSphereRadiusUnscaled>("function BoundingSphereRadiusUnscaled : Single;");
        c.Method<&O::CanSaved>("function CanSaved : Boolean; virtual;");
        c.Method<&DistanceToObjectOf>("function DistanceTo(anObject : TGLBaseSceneObject) : Single; overload;");
        c.Method<static_cast<float (O::*)(const TAffineVector&)>(&O::DistanceTo)>(
            "function DistanceTo(const pt : TAffineVector) : Single; overload;");
        c.Method<static_cast<float (O::*)(const TVector&)>(&O::DistanceTo)>(
            "function DistanceTo(const pt : TVector) : Single; overload;");
        c.Method<&O::FindChild>(
            "function FindChild(const aName : String; ownChildrenOnly : Boolean) : TGLBaseSceneObject;");
        // CallerOwns marks results made for the call, as this silhouette and the buffer's
        // snapshots are, in contrast to pointers such as Parent or Scene, which belong to the
        // scene.
        c.Method<CallerOwns<&GenerateSilhouetteOf<O>>>("function GenerateSilhouette(const silhouetteParameters : "
                                                       "TGLSilhouetteParameters) : TGLSilhouette; virtual;");
        c.Method<&GetHandleOf>("function GetHandle(var rci : TRenderContextInfo) : Cardinal; virtual;");
        c.Method<&GetOrCreateBehaviourOf>(
            "function GetOrCreateBehaviour(aBehaviour : TXCollectionItemClass) : TGLBehaviour;");
        c.Method<&GetOrCreateEffectOf>(
            "function GetOrCreateEffect(anEffect : TXCollectionItemClass) : TGLObjectEffect;");
        c.Method<&O::GetParentComponent>("function GetParentComponent : TComponent; override;");
        c.Method<&O::HasParent>("function HasParent : Boolean; override;");
        c.Method<&O::HasSubChildren>("function HasSubChildren : Boolean;");
        c.Method<&O::IndexOfChild>("function IndexOfChild(aChild : TGLBaseSceneObject) : Integer;");
        c.Method<&O::InvAbsoluteMatrix>("function InvAbsoluteMatrix : TMatrix;");
        c.Method<AddressResult<&O::InvAbsoluteMatrixAsAddress, 1>>("function InvAbsoluteMatrixAsAddress : PMatrix;");
        c.Method<&O::IsUpdating>("function IsUpdating : Boolean;");
        c.Method<&O::LeftVector>("function LeftVector : TVector;");
        c.Method<&O::ListHandleAllocated>("function ListHandleAllocated : Boolean;");
        c.Method<static_cast<TAffineVector (O::*)(const TAffineVector&)>(&O::LocalToAbsolute)>(
            "function LocalToAbsolute(const v : TAffineVector) : TAffineVector; overload;");
        c.Method<static_cast<TVector (O::*)(const TVector&)>(&O::LocalToAbsolute)>(
            "function LocalToAbsolute(const v : TVector) : TVector; overload;");
        c.Method<AddressResult<&O::MatrixAsAddress, 1>>("function MatrixAsAddress : PMatrix;");
        c.Method<&O::PointInObject>("function PointInObject(const point : TVector) : Boolean; virtual;");
        c.Method<&RayCastIntersectOf<O>>("function RayCastIntersect(const rayStart, rayVector : TVector; "
                                         "intersectPoint : PVector = nil; intersectNormal : PVector = nil) : "
                                         "Boolean; virtual;");
        c.Method<&O::Right>("function Right : TVector;");
        c.Method<static_cast<float (O::*)(const TAffineVector&)>(&O::SqrDistanceTo)>(
            "function SqrDistanceTo(const pt : TAffineVector) : Single; overload;");
        c.Method<static_cast<float (O::*)(const TVector&)>(&O::SqrDistanceTo)>(
            "function SqrDistanceTo(const pt : TVector) : Single; overload;");
        c.Method<&SqrDistanceToObjectOf>("function SqrDistanceTo(anObject : TGLBaseSceneObject) : Single; overload;");
        c.Method<&AddChildOf>("procedure AddChild(AChild : TGLBaseSceneObject); virtual;");
        c.Method<&O::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&O::BeginUpdate>("procedure BeginUpdate; virtual;");
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); virtual;");
        c.Method<&O::ClearStructureChanged>("procedure ClearStructureChanged;");
        c.Method<&O::CoordinateChanged>("procedure CoordinateChanged(Sender : TGLCustomCoordinates); override;");
        c.Method<&O::DeleteChildren>("procedure DeleteChildren; virtual;");
        c.Method<&O::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); virtual;");
        c.Method<&O::EndUpdate>("procedure EndUpdate; virtual;");
        // This form goes through the wrapper that checks the indexes; ExchangeChildrenSafe is
        // bound to the engine directly.
        c.Method<&ExchangeChildrenOf>("procedure ExchangeChildren(anIndex1, anIndex2 : Integer);");
        c.Method<&O::ExchangeChildrenSafe>("procedure ExchangeChildrenSafe(anIndex1, anIndex2 : Integer);");
        c.Method<&O::ForceLocalMatrix>("procedure ForceLocalMatrix(const aMatrix : TMatrix);");
        c.Method<&InsertOf>("procedure Insert(AIndex : Integer; AChild : TGLBaseSceneObject); virtual;");
        c.Method<&O::Lift>("procedure Lift(ADistance : Single);");
        c.Method<&O::Move>("procedure Move(ADistance : Single);");
        c.Method<&O::MoveChildDown>("procedure MoveChildDown(anIndex : Integer);");
        c.Method<&O::MoveChildFirst>("procedure MoveChildFirst(anIndex : Integer);");
        c.Method<&O::MoveChildLast>("procedure MoveChildLast(anIndex : Integer);");
        c.Method<&O::MoveChildUp>("procedure MoveChildUp(anIndex : Integer);");
        c.Method<&O::MoveDown>("procedure MoveDown;");
        c.Method<&O::MoveFirst>("procedure MoveFirst;");
        c.Method<&O::MoveLast>("procedure MoveLast;");
        c.Method<&MoveObjectAroundOf>(
            "procedure MoveObjectAround(anObject : TGLBaseSceneObject; pitchDelta, turnDelta : Single);");
        c.Method<&O::MoveTo>("procedure MoveTo(newParent : TGLBaseSceneObject); virtual;");
        c.Method<&O::MoveUp>("procedure MoveUp;");
        c.Method<&O::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
        c.Method<&O::Pitch>("procedure Pitch(angle : Single);");
        c.Method<static_cast<void (O::*)(const TVector&, const TVector&)>(&O::PointTo)>(
            "procedure PointTo(const AAbsolutePosition, AUpVector : TVector); overload;");
        c.Method<&PointToObjectOf>(
            "procedure PointTo(const ATargetObject : TGLBaseSceneObject; const AUpVector : TVector); overload;");
        c.Method<&O::PointToEx>("procedure PointToEx(const AAbsolutePosition, AUpVector : TVector); virtual;");
        c.Method<&PointToObjOf>(
            "procedure PointToObj(const ATargetObject : TGLBaseSceneObject; const AUpVector : TVector); virtual;");
        c.Method<&PointToObjExOf>(
            "procedure PointToObjEx(const ATargetObject : TGLBaseSceneObject; const UPX, UPY, UPZ : Single);");
        c.Method<&RemoveOf>("procedure Remove(aChild : TGLBaseSceneObject; keepChildren : Boolean); virtual;");
        c.Method<&RenderObjectOf>("procedure Render(var ARci : TRenderContextInfo);");
        c.Method<&RenderChildrenOf>("procedure RenderChildren(firstChildIndex, lastChildIndex : Integer; var rci : "
                                    "TRenderContextInfo); virtual;");
        c.Method<&O::ResetAndPitchTurnRoll>("procedure ResetAndPitchTurnRoll(const degX, degY, degZ : Single);");
        c.Method<&O::ResetRotations>("procedure ResetRotations;");
        c.Method<&O::Roll>("procedure Roll(angle : Single);");
        c.Method<static_cast<void (O::*)(float, float, float)>(&O::RotateAbsolute)>(
            "procedure RotateAbsolute(const rx, ry, rz : Single); overload;");
        c.Method<static_cast<void (O::*)(const TAffineVector&, float)>(&O::RotateAbsolute)>(
            "procedure RotateAbsolute(const axis: TAffineVector; angle: Single); overload;");
        c.Method<&O::Slide>("procedure Slide(ADistance : Single);");
        c.Method<&O::StructureChanged>("procedure StructureChanged; virtual;");
        c.Method<&O::TransformationChanged>("procedure TransformationChanged;");
        c.Method<&O::Translate>("procedure Translate(tx, ty, tz : Single);");
        c.Method<&O::Turn>("procedure Turn(angle : Single);");
        c.Property<&O::ObjectStyle, &O::SetObjectStyle>("ObjectStyle", "TGLObjectStyles");
        c.Property<&O::Matrix, &O::SetMatrix>("Matrix", "TMatrix");
        // Gives the address of the matrix and not a copy, and has no setter. A script that wants
        // to replace the matrix as a value uses the Matrix property.
        c.Property<AddressResult<&O::LocalMatrix, 1>, nullptr>("LocalMatrix", "PMatrix");
        c.Property<AddressResult<&O::DirectAbsoluteMatrix, 1>, nullptr>("DirectAbsoluteMatrix", "PMatrix");
        c.Property<&O::AbsoluteMatrix, &O::SetAbsoluteMatrix>("AbsoluteMatrix", "TMatrix");
        c.Property<&O::AbsoluteDirection, &O::SetAbsoluteDirection>("AbsoluteDirection", "TVector");
        c.Property<&O::AbsoluteAffineDirection, &O::SetAbsoluteAffineDirection>("AbsoluteAffineDirection",
                                                                                "TAffineVector");
        c.Property<&O::AbsoluteScale, &O::SetAbsoluteScale>("AbsoluteScale", "TVector");
        c.Property<&O::AbsoluteAffineScale, &O::SetAbsoluteAffineScale>("AbsoluteAffineScale", "TAffineVector");
        c.Property<&O::AbsoluteUp, &O::SetAbsoluteUp>("AbsoluteUp", "TVector");
        c.Property<&O::AbsoluteAffineUp, &O::SetAbsoluteAffineUp>("AbsoluteAffineUp", "TAffineVector");
        c.Property<&O::AbsolutePosition, &O::SetAbsolutePosition>("AbsolutePosition", "TVector");
        c.Property<&O::AbsoluteAffinePosition, &O::SetAbsoluteAffinePosition>("AbsoluteAffinePosition",
                                                                              "TAffineVector");
        // No setter, so a script changes the children through AddChild, Insert and Remove and not
        // by assigning to an index. Count tells how many items the index may reach.
        c.IndexedProperty<&O::Children, nullptr, &O::Count>(
            "Property Children[Index: Integer]:TGLBaseSceneObject; Default;");
        c.Property<&O::Count, nullptr>("Count", "Integer");
        c.Property<&O::Index, &O::SetIndex>("Index", "Integer");
        c.Property<&O::Rotation, &O::SetRotation>("Rotation", "TGLCoordinates");
        c.Property<&O::PitchAngle, &O::SetPitchAngle>("PitchAngle", "Single");
        c.Property<&O::RollAngle, &O::SetRollAngle>("RollAngle", "Single");
        c.Property<&O::TurnAngle, &O::SetTurnAngle>("TurnAngle", "Single");
        c.Property<&O::ShowAxes, &O::SetShowAxes>("ShowAxes", "Boolean");
        // Read-only, while BBChanges just below can also be set.
        c.Property<&O::Changes, nullptr>("Changes", "TObjectChanges");
        c.Property<&O::BBChanges, &O::SetBBChanges>("BBChanges", "TObjectBBChanges");
        c.Property<&O::Parent, &O::SetParent>("Parent", "TGLBaseSceneObject");
        c.Property<&O::Position, &O::SetPosition>("Position", "TGLCoordinates");
        c.Property<&O::Direction, &O::SetDirection>("Direction", "TGLCoordinates");
        c.Property<&O::Up, &O::SetUp>("Up", "TGLCoordinates");
        c.Property<&O::Scale, &O::SetScale>("Scale", "TGLCoordinates");
        c.Property<&O::Scene, nullptr>("Scene", "TGLStage");
        c.Property<&O::Visible, &O::SetVisible>("Visible", "Boolean");
        c.Property<&O::ObjectsSorting, &O::SetObjectsSorting>("ObjectsSorting", "TGLObjectsSorting");
        c.Property<&O::VisibilityCulling, &O::SetVisibilityCulling>("VisibilityCulling", "TGLVisibilityCulling");
        c.Event<&O::OnProgress>("OnProgress", "TGLProgressEvent");
        c.Event<&O::OnAddedToParent>("OnAddedToParent", "TNotifyEvent");
        c.Property<&O::Behaviours, &O::SetBehaviours>("Behaviours", "TGLBehaviours");
        c.Property<&O::Effects, &O::SetEffects>("Effects", "TGLObjectEffects");
        c.Property<&O::TagObject, &O::SetTagObject>("TagObject", "TObject");
        c.Property<&O::PDeltaTime, nullptr>("PDeltaTime", "Double");
        c.Property<&O::PNewTime, nullptr>("PNewTime", "Double");
    }
    {
        using C = TGLBaseBehaviour;
        auto& c = u.Class<C>();
        // Goes through CreateBehaviourOf because behaviours are made from their registered
        // description and not by a plain constructor call.
        c.Method<&CreateBehaviourOf>("constructor Create(aOwner : TXCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); virtual;");
    }
    // Has no members of its own to add, but the name must be known: AddNewBehaviour and the list
    // below both give out objects of this type.
    u.Class<TGLBehaviour>();
    {
        using C = TGLBehaviours;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(aOwner : TPersistent); override;");
        c.Method<&CanAddOf>("function CanAdd(aClass : TXCollectionItemClass) : Boolean; override;");
        c.Method<&C::GetNamePath>("function GetNamePath : String; override;");
        // The same wrapper serves the effect list; the answer depends on the list it is called on.
        c.Method<&ItemsClassOf>("class function ItemsClass : TXCollectionItemClass; override;");
        c.Method<&CollectionProgressOf>("procedure DoProgress(const progressTimes : TProgressTimes);");
        c.IndexedProperty<&C::Behaviour, nullptr, &C::Count>(
            "Property Behaviour[index : Integer]:TGLBehaviour; Default;");
    }
    u.Class<TGLObjectEffect>().Method<&EffectRenderOf>(
        "procedure Render(sceneBuffer : TGLStageBuffer; var rci : TRenderContextInfo); virtual;");
    // The three kinds of effect differ for scripts only by class, which is enough to name them in
    // AddNewEffect.
    u.Class<TGLObjectPreEffect>();
    u.Class<TGLObjectPostEffect>();
    u.Class<TGLObjectAfterEffect>();
    {
        using C = TGLObjectEffects;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(aOwner : TPersistent); override;");
        c.Method<&CanAddOf>("function CanAdd(aClass : TXCollectionItemClass) : Boolean; override;");
        c.Method<&C::GetNamePath>("function GetNamePath : String; override;");
        c.Method<&ItemsClassOf>("class function ItemsClass : TXCollectionItemClass; override;");
        c.Method<&EffectsProgressOf>("procedure DoProgress(const progressTime : TProgressTimes);");
        c.Method<&RenderPostEffectsOf>(
            "procedure RenderPostEffects(sceneBuffer : TGLStageBuffer; var rci : TRenderContextInfo);");
        c.Method<&RenderPreEffectsOf>(
            "procedure RenderPreEffects(sceneBuffer : TGLStageBuffer; var rci : TRenderContextInfo);");
        c.IndexedProperty<&C::ObjectEffect, nullptr, &C::Count>(
            "Property ObjectEffect[index : Integer]:TGLObjectEffect; Default;");
    }
    {
        using C = TGLCustomSceneObject;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        // The wrapper already registered for the base object, declared once more as an override so
        // that the script's class shows it too.
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
        c.Property<&C::Material, &C::SetMaterial>("Material", "TGLMaterial");
        c.Property<&C::Hint, &C::SetHint>("Hint", "String");
    }
    u.Class<TGLStageRootObject>().Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    u.Class<TGLImmaterialSceneObject>().Method<&DoRenderOf>(
        "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
    {
        using C = TGLCameraInvariantObject;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
    }
    u.Class<TGLStageObject>();
    {
        using C = TGLDirectOpenGL;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Method<&C::AxisAlignedDimensionsUnscaled>("function AxisAlignedDimensionsUnscaled : TVector; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
    }
    {
        using C = TGLRenderPoint;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
        c.Method<&C::Clear>("procedure Clear;");
        // Registration goes through the wrapper that also arranges the removal when the script
        // ends, while UnRegisterCallBack needs no such arrangement and is bound directly.
        c.Method<&RegisterCallBackOf>(
            "procedure RegisterCallBack(renderEvent : TDirectRenderEvent; renderPointFreed : TNotifyEvent);");
        c.Method<&C::UnRegisterCallBack>("procedure UnRegisterCallBack(renderEvent : TDirectRenderEvent);");
    }
    {
        using C = TGLProxyObject;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        // The template is instantiated for the proxy class here, so the call is made on the
        // proxy's own type, as with RayCastIntersect below.
        c.Method<CallerOwns<&GenerateSilhouetteOf<C>>>("function GenerateSilhouette(const silhouetteParameters : "
                                                       "TGLSilhouetteParameters) : TGLSilhouette; override;");
        c.Method<&C::AxisAlignedDimensionsUnscaled>("function AxisAlignedDimensionsUnscaled : TVector; override;");
        c.Method<&C::BarycenterAbsolutePosition>("function BarycenterAbsolutePosition : TVector; override;");
        c.Method<&RayCastIntersectOf<C>>("function RayCastIntersect(const rayStart, rayVector : TVector; "
                                         "intersectPoint : PVector = nil; intersectNormal : PVector = nil) : "
                                         "Boolean; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
    }
    {
        using C = TGLLightSource;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<CallerOwns<&GenerateSilhouetteOf<C>>>("function GenerateSilhouette(const silhouetteParameters : "
                                                       "TGLSilhouetteParameters) : TGLSilhouette; override;");
        c.Method<&C::Attenuated>("function Attenuated : Boolean;");
        c.Method<&GetHandleOf>("function GetHandle(var rci : TRenderContextInfo) : Cardinal; override;");
        c.Method<&RayCastIntersectOf<C>>("function RayCastIntersect(const rayStart, rayVector : TVector; "
                                         "intersectPoint : PVector = nil; intersectNormal : PVector = nil) : "
                                         "Boolean; override;");
        c.Method<&C::CoordinateChanged>("procedure CoordinateChanged(Sender : TGLCustomCoordinates); override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
        // Read-only for scripts.
        c.Property<&C::LightID, nullptr>("LightID", "Cardinal");
    }
    {
        using C = TGLCamera;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(aOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AbsoluteEyeSpaceVector>(
            "function AbsoluteEyeSpaceVector(forwardDistance, rightDistance, upDistance : Single) : TVector;");
        c.Method<&C::AbsoluteRightVectorToTarget>("function AbsoluteRightVectorToTarget : TVector;");
        c.Method<&C::AbsoluteUpVectorToTarget>("function AbsoluteUpVectorToTarget : TVector;");
        c.Method<&C::AbsoluteVectorToTarget>("function AbsoluteVectorToTarget : TVector;");
        c.Method<&C::DistanceToTarget>("function DistanceToTarget : Single;");
        c.Method<&C::GetFieldOfView>("function GetFieldOfView(const AViewportDimension: single): single;");
        c.Method<&C::PointInFront>("function PointInFront(const point: TVector): boolean; overload;");
        c.Method<&RayCastIntersectOf<C>>("function RayCastIntersect(const rayStart, rayVector : TVector; "
                                         "intersectPoint : PVector = nil; intersectNormal : PVector = nil) : "
                                         "Boolean; override;");
        c.Method<&C::ScreenDeltaToVector>("function ScreenDeltaToVector(deltaX, deltaY : Integer; ratio : Single; "
                                          "const planeNormal : TVector) : TVector;");
        c.Method<&C::ScreenDeltaToVectorXY>(
            "function ScreenDeltaToVectorXY(deltaX, deltaY : Integer; ratio : Single) : TVector;");
        c.Method<&C::ScreenDeltaToVectorXZ>(
            "function ScreenDeltaToVectorXZ(deltaX, deltaY : Integer; ratio : Single) : TVector;");
        c.Method<&C::ScreenDeltaToVectorYZ>(
            "function ScreenDeltaToVectorYZ(deltaX, deltaY : Integer; ratio : Single) : TVector;");
        c.Method<&C::AdjustDistanceToTarget>("procedure AdjustDistanceToTarget(distanceRatio : Single);");
        // Apply and ApplyPerspective go through wrappers that ask for a current context; the
        // camera's geometry methods around them are bound directly.
        c.Method<&CameraApplyOf>("procedure Apply;");
        c.Method<&ApplyPerspectiveOf>("procedure ApplyPerspective(const AViewport: TRectangle; AWidth, AHeight: "
                                      "Integer; ADPI: Integer);");
        c.Method<&C::AutoLeveling>("procedure AutoLeveling(Factor : Single);");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
        c.Method<&C::MoveAroundTarget>("procedure MoveAroundTarget(pitchDelta, turnDelta : Single);");
        c.Method<&C::MoveInEyeSpace>("procedure MoveInEyeSpace(forwardDistance, rightDistance, upDistance : Single);");
        c.Method<&C::MoveTargetInEyeSpace>(
            "procedure MoveTargetInEyeSpace(forwardDistance, rightDistance, upDistance : Single);");
        c.Method<&C::Reset>("procedure Reset;");
        c.Method<&C::RotateObject>("procedure RotateObject(obj : TGLBaseSceneObject; pitchDelta, turnDelta : Single; "
                                   "rollDelta : Single = 0);");
        c.Method<&C::RotateTarget>("procedure RotateTarget(pitchDelta, turnDelta : Single; rollDelta : Single = 0);");
        c.Method<&C::SetFieldOfView>("procedure SetFieldOfView(const AFieldOfView, AViewportDimension: single);");
        c.Method<&C::ZoomAll>("procedure ZoomAll;");
        c.Property<&C::NearPlane, nullptr>("NearPlane", "Single");
    }
    {
        using C = TGLStage;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::FindSceneObject>("function FindSceneObject(const AName : String) : TGLBaseSceneObject;");
        c.Method<&C::IsUpdating>("function IsUpdating : Boolean;");
        c.Method<&StageRayCastIntersectOf>(
            "function RayCastIntersect(const rayStart, rayVector : TVector; intersectPoint : PVector = nil; "
            "intersectNormal : PVector = nil) : TGLBaseSceneObject; virtual;");
        c.Method<&AddBufferOf>("procedure AddBuffer(aBuffer : TGLStageBuffer);");
        c.Method<&C::BeginUpdate>("procedure BeginUpdate;");
        c.Method<&C::EndUpdate>("procedure EndUpdate;");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const fileName : String);");
        c.Method<&StageLoadFromStreamOf>("procedure LoadFromStream(aStream : TStream);");
        c.Method<&C::LoadFromTextFile>("procedure LoadFromTextFile(const fileName : String);");
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
        c.Method<&StageProgressOf>("procedure Progress(const deltaTime, newTime : Double);");
        c.Method<&C::RemoveBuffer>("procedure RemoveBuffer(aBuffer : TGLStageBuffer);");
        // The state is declared as TDrawState, but RenderSceneOf receives it as an integer and
        // checks its range before casting it.
        c.Method<&RenderSceneOf>("procedure RenderScene(aBuffer : TGLStageBuffer; const viewPortSizeX, "
                                 "viewPortSizeY : Integer; drawState : TDrawState; baseObject : TGLBaseSceneObject);");
        c.Method<&C::SaveToFile>("procedure SaveToFile(const fileName : String);");
        c.Method<&StageSaveToStreamOf>("procedure SaveToStream(aStream : TStream);");
        c.Method<&C::SaveToTextFile>("procedure SaveToTextFile(const fileName : String);");
        c.Method<&SetupLightsOf>("procedure SetupLights(maxLights : Integer);");
        c.Method<&ShutdownAllLightsOf>("procedure ShutdownAllLights;");
        // The scene's own objects and lists are given out for reading only: a script can work with
        // what they contain but cannot put another list in their place.
        c.Property<&C::Cameras, nullptr>("Cameras", "TGLStageRootObject");
        c.Property<&C::CurrentGLCamera, nullptr>("CurrentGLCamera", "TGLCamera");
        c.Property<&C::Lights, nullptr>("Lights", "TPersistentObjectList");
        c.Property<&C::Objects, nullptr>("Objects", "TGLStageRootObject");
        c.Property<&C::CurrentBuffer, nullptr>("CurrentBuffer", "TGLStageBuffer");
        c.Property<&C::InitializableObjects, nullptr>("InitializableObjects", "TGLInitializableObjectList");
        c.Property<&C::PDeltaTime, nullptr>("PDeltaTime", "Double");
        c.Property<&C::PNewTime, nullptr>("PNewTime", "Double");
    }
    u.Class<TPickRecord>();
    {
        using C = TGLPickList;
        auto& c = u.Class<C>();
        // Takes the sort order in place of an owner, so the list belongs to no component.
        c.Constructor<TPickSortType>("constructor Create(aSortType : TPickSortType); overload;");
        c.Method<&C::FindObject>("function FindObject(AObject : TObject) : Integer;");
        c.Method<&AddHitOf>("procedure AddHit(obj : TGLBaseSceneObject; const subObj : TPickSubObjects; zMin, zMax "
                            ": Single);");
        c.Method<&C::Clear>("procedure Clear; override;");
        c.IndexedProperty<&C::FarDistance, nullptr, &C::Count>("Property FarDistance[Index: Integer]:Single; Default;");
        c.IndexedProperty<&C::Hit, nullptr, &C::Count>("Property Hit[Index: Integer]:TGLBaseSceneObject; Default;");
        c.IndexedProperty<&C::NearDistance, nullptr, &C::Count>(
            "Property NearDistance[Index: Integer]:Single; Default;");
        c.IndexedProperty<&C::SubObjects, nullptr, &C::Count>(
            "Property SubObjects[Index: Integer]:TPickSubObjects; Default;");
    }
    {
        using C = TGLFogEnvironment;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::IsAtDefaultValues>("function IsAtDefaultValues : Boolean;");
        c.Method<&ApplyFogOf>("procedure ApplyFog;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    }
    {
        using C = TGLStageBuffer;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Acceleration>("function Acceleration : TGLContextAcceleration;");
        c.Method<CallerOwns<&C::CreateSnapShot>>("function CreateSnapShot : TGLBitmap32;");
        c.Method<CallerOwns<&C::CreateSnapShotBitmap>>("function CreateSnapShotBitmap : TGLBitmap;");
        c.Method<&C::GetPickedObject>("function GetPickedObject(x, y : Integer) : TGLBaseSceneObject;");
        // Makes a new pick list for each call, while PickObjects further down fills one the script
        // already has.
        c.Method<CallerOwns<&C::GetPickedObjects>>(
            "function GetPickedObjects(const rect: TGLRect; objectCountGuess : Integer = 64) : TGLPickList;");
        c.Method<&C::GetPixelColor>("function GetPixelColor(x, y : Integer) : TColor;");
        c.Method<&C::GetPixelDepth>("function GetPixelDepth(x, y : Integer) : Single;");
        c.Method<&C::Height>("function Height : Integer;");
        c.Method<&C::OrthoScreenToWorld>(
            "function OrthoScreenToWorld(screenX, screenY : Integer) : TAffineVector; overload;");
        c.Method<&C::PixelDepthToDistance>("function PixelDepthToDistance(aDepth : Single) : Single;");
        c.Method<&C::PixelRayToWorld>("function PixelRayToWorld(x, y : Integer) : TAffineVector;");
        c.Method<&C::PixelToDistance>("function PixelToDistance(x, y : Integer) : Single;");
        c.Method<&C::RCInstantiated>("function RCInstantiated : Boolean;");
        // Three overloads share this name: two take a point as a vector and give the same kind
        // back, and the third takes two integers.
        c.Method<static_cast<TVector (C::*)(const TVector&)>(&C::ScreenToVector)>(
            "function ScreenToVector(const aPoint : TVector) : TVector; overload;");
        c.Method<static_cast<TAffineVector (C::*)(const TAffineVector&)>(&C::ScreenToVector)>(
            "function ScreenToVector(const aPoint : TAffineVector) : TAffineVector; overload;");
        c.Method<static_cast<TVector (C::*)(int, int)>(&C::ScreenToVector)>(
            "function ScreenToVector(const x, y : Integer) : TVector; overload;");
        c.Method<static_cast<TVector (C::*)(const TVector&)>(&C::ScreenToWorld)>(
            "function ScreenToWorld(const aPoint : TVector) : TVector; overload;");
        c.Method<static_cast<TAffineVector (C::*)(const TAffineVector&)>(&C::ScreenToWorld)>(
            "function ScreenToWorld(const aPoint : TAffineVector) : TAffineVector; overload;");
        c.Method<static_cast<TAffineVector (C::*)(int, int)>(&C::ScreenToWorld)>(
            "function ScreenToWorld(screenX, screenY : Integer) : TAffineVector; overload;");
        c.Method<&C::ScreenVectorIntersectWithPlane>(
            "function ScreenVectorIntersectWithPlane( const aScreenPoint : TVector; const planePoint, planeNormal : "
            "TVector; var intersectPoint : TVector) : Boolean;");
        c.Method<&C::ScreenVectorIntersectWithPlaneXY>("function ScreenVectorIntersectWithPlaneXY( const "
                                                       "aScreenPoint : TVector; const z : Single; var "
                                                       "intersectPoint : TVector) : Boolean;");
        c.Method<&C::ScreenVectorIntersectWithPlaneXZ>("function ScreenVectorIntersectWithPlaneXZ( const "
                                                       "aScreenPoint : TVector; const y : Single; var "
                                                       "intersectPoint : TVector) : Boolean;");
        c.Method<&C::ScreenVectorIntersectWithPlaneYZ>("function ScreenVectorIntersectWithPlaneYZ( const "
                                                       "aScreenPoint : TVector; const x : Single; var "
                                                       "intersectPoint : TVector) : Boolean;");
        c.Method<&C::VectorToScreen>("function VectorToScreen(const VectToCam : TAffineVector) : TAffineVector;");
        c.Method<&C::Width>("function Width : Integer;");
        c.Method<static_cast<TAffineVector (C::*)(const TAffineVector&)>(&C::WorldToScreen)>(
            "function WorldToScreen(const aPoint : TAffineVector) : TAffineVector; overload;");
        c.Method<static_cast<TVector (C::*)(const TVector&)>(&C::WorldToScreen)>(
            "function WorldToScreen(const aPoint : TVector) : TVector; overload;");
        // The third WorldToScreen converts many points at once and is a procedure; its wrapper
        // checks that the memory holds nbPoints vectors.
        c.Method<&WorldToScreenPointsOf>("procedure WorldToScreen(points : PVector; nbPoints : Integer); overload;");
        c.Method<&ClearBuffersOf>("procedure ClearBuffers;");
        c.Method<&BufferCopyToTextureRectOf>(
            "procedure CopyToTexture(aTexture : TGLTexture; xSrc, ySrc, width, height : Integer; xDest, yDest : "
            "Integer; target : Integer = 0; forceCreateTexture : Boolean = False); overload;");
        c.Method<&BufferCopyToTextureOf>("procedure CopyToTexture(aTexture : TGLTexture); overload;");
        c.Method<&CreateRCOf>(
            "procedure CreateRC(deviceHandle : Cardinal; memoryContext : Boolean; BufferCount : integer = 1);");
        c.Method<&C::DestroyRC>("procedure DestroyRC;");
        c.Method<&C::Freeze>("procedure Freeze;");
        c.Method<&C::Melt>("procedure Melt;");
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
        c.Method<&PickObjectsOf>(
            "procedure PickObjects(const rect : TGLRect; pickList : TGLPickList; objectCountGuess : Integer);");
        c.Method<&C::PopModelViewMatrix>("procedure PopModelViewMatrix;");
        c.Method<&PushModelViewMatrixOf>("procedure PushModelViewMatrix(const newMatrix : TMatrix);");
        c.Method<&BufferRenderObjectOf>("procedure Render(baseObject : TGLBaseSceneObject); overload;");
        c.Method<static_cast<void (C::*)()>(&C::Render)>("procedure Render; overload;");
        c.Method<&RenderToBitmapOf>("procedure RenderToBitmap(ABitmap: TGLBitmap; DPI: Integer = 0);");
        // The form with a width and height is carried out by the wrapper above, the one with a DPI
        // value by the engine itself. The number of integers in the call tells the two apart.
        c.Method<&RenderToSizedFileOf>(
            "procedure RenderToFile(const AFile: String; bmpWidth, bmpHeight : Integer); overload;");
        c.Method<&C::RenderToFile>("procedure RenderToFile(const AFile: String; DPI: Integer = 0); overload;");
        c.Method<&C::ResetPerformanceMonitor>("procedure ResetPerformanceMonitor;");
        c.Method<&C::Resize>("procedure Resize(newWidth, newHeight : Integer);");
        c.Method<&C::SaveAsFloatToFile>("procedure SaveAsFloatToFile(const aFilename : String);");
        c.Method<&C::SetViewPort>("procedure SetViewPort(X, Y, W, H : Integer);");
        c.Method<&C::ShowInfo>("procedure ShowInfo(Modal : boolean = false);");
        c.Property<&C::ViewPort, nullptr>("ViewPort", "TRectangle");
        c.Event<&C::ViewerBeforeRender>("ViewerBeforeRender", "TNotifyEvent");
        c.Property<&C::Freezed, nullptr>("Freezed", "Boolean");
        c.Property<&C::Rendering, nullptr>("Rendering", "Boolean");
        c.Property<&C::BackgroundAlpha, &C::SetBackgroundAlpha>("BackgroundAlpha", "Single");
        c.Property<&C::ProjectionMatrix, nullptr>("ProjectionMatrix", "TMatrix");
        c.Property<&C::ModelViewMatrix, nullptr>("ModelViewMatrix", "TMatrix");
        c.Property<&C::BaseProjectionMatrix, nullptr>("BaseProjectionMatrix", "TMatrix");
        c.Property<&C::GLStates, nullptr>("GLStates", "TGLStateCache");
        c.Property<&C::LastFrameTime, nullptr>("LastFrameTime", "Single");
        c.Property<&C::FramesPerSecond, nullptr>("FramesPerSecond", "Single");
        // Indexed by an enumeration and not by position, so there is no count to pass. The wrapper
        // finds a context to read the limit from.
        c.IndexedProperty<&LimitOfOf, nullptr>("Property LimitOf[Which : TLimitType]:Integer; Default;");
        // The context can be read but not replaced; CreateRC and DestroyRC are the calls offered
        // for changing it.
        c.Property<&C::RenderingContext, nullptr>("RenderingContext", "TGLContext");
        c.Property<&C::Camera, &C::SetCamera>("Camera", "TGLCamera");
    }
    {
        using C = TGLNonVisualViewer;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&ViewerCopyToTextureOf>("procedure CopyToTexture(aTexture : TGLTexture); overload; virtual;");
        c.Method<&ViewerCopyToTextureRectOf>("procedure CopyToTexture(aTexture : TGLTexture; xSrc, ySrc, width, "
                                             "height : Integer; xDest, yDest : Integer); overload;");
        c.Method<&ViewerCopyToTextureMRTOf>(
            "procedure CopyToTextureMRT(aTexture : TGLTexture; BufferIndex : integer); overload; virtual;");
        c.Method<&ViewerCopyToTextureMRTRectOf>(
            "procedure CopyToTextureMRT(aTexture : TGLTexture; xSrc, ySrc, width, height : Integer; xDest, yDest : "
            "Integer; BufferIndex : integer); overload;");
        c.Method<&NotificationOf<C>>(
            "procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
        // Bound so that the name exists on the base viewer; calling it there throws, and
        // TGLMemoryViewer below overrides it.
        c.Method<&AbstractViewerRender>("procedure Render(baseObject : TGLBaseSceneObject = nil); virtual; abstract;");
        c.Method<&RenderCubeMapTexturesOf>(
            "procedure RenderCubeMapTextures(cubeMapTexture : TGLTexture; zNear : Single = 0; zFar : Single = 0);");
    }
    {
        using C = TGLMemoryViewer;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Method<&C::InstantiateRenderingContext>("procedure InstantiateRenderingContext;");
        c.Method<&MemoryViewerRenderOf>("procedure Render(baseObject : TGLBaseSceneObject = nil); override;");
    }

    // The two template arguments are the function that sets the hook and the one that reads it.
    // They must belong to the same hook, or the leave action would compare with one and clear the
    // other.
    u.Routine<&RegisterNameChangeOf<&RegisterGLBaseSceneObjectNameChangeEvent, &GLBaseSceneObjectNameChangeEvent>>(
        "procedure RegisterGLBaseSceneObjectNameChangeEvent(notifyEvent : TNotifyEvent);");
    // Bound directly. Once a handler has been taken out this way, the leave action set up at its
    // registration finds the hook changed and does nothing.
    u.Routine<&DeRegisterGLBaseSceneObjectNameChangeEvent>(
        "procedure DeRegisterGLBaseSceneObjectNameChangeEvent(notifyEvent : TNotifyEvent);");
    u.Routine<&RegisterNameChangeOf<&RegisterGLBehaviourNameChangeEvent, &GLBehaviourNameChangeEvent>>(
        "procedure RegisterGLBehaviourNameChangeEvent(notifyEvent : TNotifyEvent);");
    u.Routine<&DeRegisterGLBehaviourNameChangeEvent>(
        "procedure DeRegisterGLBehaviourNameChangeEvent(notifyEvent : TNotifyEvent);");
    u.Routine<&AxesBuildListOf>(
        "procedure AxesBuildList(var rci : TRenderContextInfo; pattern: Word; AxisLen: Single);");
    // The engine is not given the script's handler itself but CallScriptInfoForm, which looks it
    // up at each call.
    u.Routine<&RegisterInfoFormOf>("procedure RegisterInfoForm(infoForm : TInvokeInfoForm);");
    u.Routine<&InvokeInfoFormOf>("procedure InvokeInfoForm(aSceneBuffer : TGLStageBuffer; Modal : boolean);");

    u.Variable("OptSaveGLStack", "BOOLEAN", &OptSaveGLStack);
}

void GLStage_impInitialization()
{
    RunBindingUnit("GLStage_imp", RegisterGLStage);
}

void GLStage_impFinalization()
{
    FinishBindingUnit("GLStage_imp");
}

} // namespace vx
