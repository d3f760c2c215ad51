// Script objects: instances of script classes, wrappers of host instances, delegates and class objects, each with
// its property slots, and the scripter's list of live objects, which alone frees them. Values refer to an object
// through a Variant of type code 14 that holds the bare pointer.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/Variants.h"
#include "script/core/KrellRunTime.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vx {

struct TPropInfo;
class TKrellEngineCore;
class TKrellClassRec;
class TKrellMemberRec;
class TKrellDefinition;
class TKrellClassDefinition;
class TKrellScriptObject;
class TKrellDelegate;

// One slot of one object.
class TKrellProperty : public TObject {
public:
    // A static member's slot is the given Variant itself; otherwise the initial value is copied (an empty or
    // null value only without a member).
    TKrellProperty(TKrellScriptObject* owner, TKrellMemberRec* member, Variant* initialValue);
    ~TKrellProperty() override;
    // Lays a definition of the property's own over the member's: the property keeps it.
    void SetOwnDefinition(std::unique_ptr<TKrellDefinition> definition);

    // The Definition override, else the member's host definition; nil without a member.
    TKrellDefinition* GetDefinition() const;
    bool IsStatic() const;
    // A value stored into a field takes the field's declared type: a text into a field of a declared length
    // (String[N]) keeps its first N characters, and a number takes an Integer or Double field's type
    // (FitToDeclaredType).
    void FitToDeclaredType(Variant& value) const;
    // The type id the field is declared with; 0 without a member.
    int32_t DeclaredTypeId() const;
    int32_t ReadId() const;
    int32_t WriteId() const;
    // The address of the value where it has one, indexCount indexes popped from the machine's operand stack (the
    // last on top): a field reader's slot, a host variable's or record field's value slot, a constant's value, the
    // own or shared slot, the Variant element of an array or Variant array for indexed access. Nil for a value
    // that only a call gives (a routine reader, a host property read by a method) and for elements of other
    // values; "Operator not applicable to this operand type" for an index into a string.
    Variant* GetValuePtr(int32_t indexCount);

    TKrellScriptObject* Owner;
    int32_t UpperNameIndex = 0;
    TKrellDefinition* Definition = nullptr;
    TKrellEngineCore* Scripter;
    Variant Value;
    TKrellMemberRec* Member;
    Variant* ValuePtr;

private:
    std::unique_ptr<TKrellDefinition> ownDefinition_;
};

// The properties of an object, keyed by the name index under which each was added; owns them.
class TKrellPropertyList : public TKrellIndexedList {
public:
    explicit TKrellPropertyList(TKrellEngineCore* scripter) : Scripter(scripter) {}

    TKrellProperty* GetRecord(int32_t i) const { return static_cast<TKrellProperty*>(GetObject(i)); }
    // The exact key (the last added), else the first property of the same upper-cased name.
    TKrellProperty* FindProperty(int32_t nameIndex) const;
    // The first property whose member is a default (indexed) property.
    TKrellProperty* FindDefaultProperty() const;

    TKrellEngineCore* Scripter;
};

class TKrellScriptObject : public TPersistent {
    VX_CLASS(TKrellScriptObject, TPersistent)
public:
    // Takes the next serial of the process and joins its scripter's object list.
    explicit TKrellScriptObject(TKrellClassRec* classRec);
    ~TKrellScriptObject() override;

    virtual TKrellProperty* FindProperty(int32_t nameIndex) const { return Properties.FindProperty(nameIndex); }
    // Undefined in the base class; boxed values answer their value.
    virtual void GetDefaultValue(Variant& value) const { value.Clear(); }
    // The name of the property key at that position; empty outside the list.
    virtual std::string GetPropertyName(int32_t index) const;
    // The wrapped host object: the host instance of a wrapper, the delegate of a delegate object; nil for pure
    // script objects, and nil once the host has freed the instance behind the wrapper's back, so that callers never
    // read a freed object.
    virtual TObject* GetInstance() const;
    // The instance as it was set, live or not: for bookkeeping by address only, never to be read through.
    TObject* HeldInstance() const { return instance_; }
    // Also keeps the object list's index of wrappers by instance.
    void SetInstance(TObject* instance);
    virtual void AfterCreate(const Variant& /*value*/) {}
    // The text of printing and the debugger: an array's elements, or "Object of T = {" (or "Class of T = {" for a
    // class value) followed by the fields' values and "}"; a field of the object's own class prints as
    // "Object of T" so that self-references do not recurse.
    virtual void ToText(std::string& text) const;

    TKrellEngineCore* GetScripter() const;
    TKrellClassDefinition* GetHostDefinition() const;
    bool HasHostDefinition() const { return GetHostDefinition() != nullptr; }
    // The existing property under that exact key, else a new one.
    TKrellProperty* AddProperty(int32_t nameIndex, Variant* initialValue, TKrellMemberRec* member);
    void ClearProperty(int32_t nameIndex);
    // The property of that name; "Property \"%s\" not found" (after the scripter's dumps when dumping is on).
    TKrellProperty* FindPropertyOrFail(int32_t nameIndex) const;
    // The address of a member's value as GetProperty would find it: an own property's GetValuePtr (nil for one
    // the host serves), nil for a member of the wrapped host instance, the symbol slot of a member of the script
    // class; else FindPropertyOrFail.
    Variant* GetPropertyPtr(int32_t nameIndex, int32_t indexCount);
    // Frees an owned data block (never an external one).
    void FreeInstanceData();

    // The members that the wrapped host instance publishes: a published property, a published method or, for a
    // component, a child component of that name (ignoring case); hidden classes and members are not there.
    bool HasHostMember(const std::string& name) const;
    // The wrapped instance whose published member is asked for: "Property \"%s\" not found" without one,
    // "Incompatible types" for one that has been freed, and the hidden-member failures ("... in class %s" for
    // reads, "... in class \"%s\"" for writes).
    TObject* PublishedInstance(const std::string& name, bool forWrite) const;
    // Reads a published property by its kind of type, else a child component; false when neither exists.
    bool GetPublishedProp(const std::string& name, Variant& value);
    // The same with prop, what GetPropInfo answers for the instance's class and name, already found (nil for none).
    bool GetPublishedProp(const std::string& name, Variant& value, const TPropInfo* prop);
    // Writes a published property, converting the value to the property's kind (integers by the Variant integer
    // conversion, a character from the first of a text, an enumeration from its ordinal, a Boolean or its name).
    void SetPublishedProp(const std::string& name, const Variant& value);
    void SetPublishedProp(const std::string& name, const Variant& value, const TPropInfo* prop);
    // A member that the object's own storage cannot serve, read or written by name: a published member of the
    // wrapped instance, or the host variable, constant or record field of its property.
    void GetProperty(int32_t nameIndex, Variant& value);
    void PutProperty(int32_t nameIndex, const Variant& value);

    TKrellPropertyList Properties;
    TKrellClassRec* ClassRec;
    uint8_t HasHiddenMembers = 0;
    TClass ClassRef = nullptr;
    // 0 permanent, 1 and above made while running (swept), -1 owned by the host.
    int32_t LifeMark = 0;
    uint8_t IsClassObject = 0;
    void* Intf = nullptr;
    // The host object that implements Intf: calls through the interface reach it only while it lives.
    TObject* IntfObject = nullptr;
    void* InterfaceAddress = nullptr;
    void* Data = nullptr;
    int32_t DataSize = 0;
    uint8_t ExternalData = 0;
    std::thread::id ThreadId;
    uint64_t Serial = 0;

private:
    friend class TKrellScriptObjectList;
    TObject* instance_ = nullptr;
    // The instance died while wrapped (its destruction notice): never read again, also when a later object takes
    // its address.
    bool instanceDied_ = false;
};

inline uint64_t VariantObjectSerial(const Variant& value);

// The live script objects of a scripter in creation order; frees what it removes.
class TKrellScriptObjectList {
public:
    explicit TKrellScriptObjectList(TKrellEngineCore* scripter);
    ~TKrellScriptObjectList();
    TKrellScriptObjectList(const TKrellScriptObjectList&) = delete;
    TKrellScriptObjectList& operator=(const TKrellScriptObjectList&) = delete;

    void Add(TKrellScriptObject* object);
    int32_t Count() const { return static_cast<int32_t>(objects_.size()); }
    TKrellScriptObject* Items(int32_t i) const;
    void RemoveAt(int32_t index);
    void Clear();
    // The newest wrapper of the instance whose class name is exactly the instance's class name; nil when none.
    TKrellScriptObject* FindByInstance(const TObject* instance) const;
    // What FindByInstance found last for the instance, while no object has taken or left an instance since: a watched
    // instance that dies leaves its wrappers first, so the instance is live still. Nil says nothing.
    TKrellScriptObject* LastFoundWrapper(const TObject* instance) const
    {
        return instance != nullptr && instance == foundInstance_ &&
                       foundChanges_ == indexChanges_.load(std::memory_order_acquire)
                   ? foundWrapper_
                   : nullptr;
    }
    // The newest object of the instance whatever its class; nil when none.
    TKrellScriptObject* FindAnyByInstance(const TObject* instance) const;
    // A host object has died: its wrappers forget it (KrellHostObjects.h); dead is compared, never read.
    void ForgetInstance(const TObject* dead);
    // Frees the object with the same serial; an object not in the list is left alone.
    void RemoveObject(TKrellScriptObject* object);
    // The pointer is an object of this list.
    bool IsLiveObject(const TKrellScriptObject* object) const;
    // A code-14 value names an object of this list with the serial it was made with: false for references to
    // freed objects, to other objects at a reused address, and for forged values.
    // Inline: the object found live last is asked again on every field access of a loop.
    bool IsLiveReference(const Variant& value) const
    {
        if (IsLastFoundLive(value)) [[likely]]
            return true;
        return value.VType == varMachineObject && IsLiveReferenceLookUp(value);
    }
    // A code-14 value names the object that the last look-up found live, with its serial: live still. False says
    // nothing.
    // One comparison of the value's first eight bytes takes its type code and serial bits together.
    [[gnu::always_inline]] bool IsLastFoundLive(const Variant& value) const;
    // Frees every object made while running (LifeMark 1 and above).
    void RemoveRunObjects();
    // Frees the objects of these classes that the host does not own (LifeMark 0 and above).
    void RemoveObjectsOfClasses(const std::unordered_set<const TKrellClassRec*>& classes);
    // A global symbol (locals excluded) refers to the object, or its instance is a component with an owner.
    bool IsReferenced(const TKrellScriptObject* object) const;
    // After a host-to-script call: frees the temporaries (LifeMark exactly 1) made by that thread from fromIndex on
    // that nothing global refers to; those of other threads stay.
    void FreeThreadTemporaries(int32_t fromIndex, std::thread::id threadId);
    // Frees the delegate objects of script routines (delegate id 46 and above), also when the compile-time heap
    // has freed their delegates first.
    void RemoveScriptDelegates();

    TKrellEngineCore* Scripter;

private:
    // Frees the objects for which drop holds, in one pass from the end.
    template <class Pred> void RemoveWhere(Pred drop);
    void Free(TKrellScriptObject* object);
    friend class TKrellScriptObject;
    void Unindex(TKrellScriptObject* object);
    bool IsLiveReferenceLookUp(const Variant& value) const;

    std::vector<TKrellScriptObject*> objects_;
    std::unordered_map<const TKrellScriptObject*, uint64_t> live_;
    // The object and serial found live by the last look-up; cleared whenever an object leaves the list, so that a
    // value read again and again (an array in a loop) is checked without a hash look-up.
    mutable const TKrellScriptObject* lastLive_ = nullptr;
    mutable uint64_t lastSerial_ = 0;
    // The first eight bytes of a code-14 value that names lastLive_ with that serial (see VariantHead).
    mutable uint64_t lastHead_ = 0;
    void NoteLastFound(const TKrellScriptObject* object, uint64_t serial) const;
    // The objects of each instance, in creation order; a count of its changes, and FindByInstance's last answer.
    std::unordered_map<const TObject*, std::vector<TKrellScriptObject*>> byInstance_;
    std::atomic<uint64_t> indexChanges_{0};
    mutable const TObject* foundInstance_ = nullptr;
    mutable TKrellScriptObject* foundWrapper_ = nullptr;
    mutable uint64_t foundChanges_ = 0;
};

// Host classes whose instances belong to the script objects that wrap them: when the last object of such an
// instance leaves its list (removed, swept or cleared), the class's release routine frees the instance. Matched by
// the instance's exact class; the routine must not raise.
using TKrellInstanceRelease = void (*)(TObject* instance);
void RegisterInstanceRelease(TClass aClass, TKrellInstanceRelease release);
void UnregisterInstanceRelease(TClass aClass);

// Host classes whose instances are bound to the scripter whose script constructed them, and whose objects show a text
// of the instance's own. Matched by the instance's exact class; either routine may be nil.
using TKrellInstanceAttach = void (*)(TObject* instance, TKrellEngineCore& scripter);
using TKrellInstanceText = void (*)(const TObject* instance, std::string& text);
void RegisterInstanceHooks(TClass aClass, TKrellInstanceAttach attach, TKrellInstanceText text);
void UnregisterInstanceHooks(TClass aClass);
// The attach routine of the instance's class, run by the host-call path on an instance a script's constructor call
// made.
void AttachHostInstance(TObject* instance, TKrellEngineCore& scripter);

// The scripter's bindings of fields of named script objects to host variables: a field of that name of an object
// of that class made for a variable of that name reads and writes the host variable (names ignore case).
struct TKrellFieldBinding {
    std::string ObjectName;
    std::string ClassName;
    std::string FieldName;
    void* Address = nullptr;
    std::string TypeName;
};

class TKrellFieldList {
public:
    void Add(TKrellFieldBinding binding) { bindings_.push_back(std::move(binding)); }
    int32_t GetCount() const { return static_cast<int32_t>(bindings_.size()); }
    const TKrellFieldBinding* Find(const std::string& objectName, const std::string& className,
                                   const std::string& fieldName) const;
    void Clear() { bindings_.clear(); }

private:
    std::vector<TKrellFieldBinding> bindings_;
};

// A new instance of a class with a property slot per field, property and non-static method of the class and its
// ancestors.
TKrellScriptObject* CreateInstance(TKrellClassRec* classRec, const std::string& objectName);
// The script object of the delegate class that stands for a method value.
TKrellScriptObject* CreateDelegateObject(TKrellClassRec* delegateClass, TKrellDelegate* delegate);
// The one wrapper of a host instance: the existing one, else a new one (LifeMark 1) of the instance's class or
// nearest registered parent. An unknown class gives nil, or raises "Class \"%s\" not imported" when asked to.
TKrellScriptObject* HostInstanceToScriptObject(TObject* instance, TKrellEngineCore* scripter, bool raiseIfUnknown);
// A new object (LifeMark 1) standing for a host class: an instance of the class record of the class's name with
// ClassRef set; "Class \"%s\" not imported" when the scripter has no such record.
TKrellScriptObject* HostClassToScriptObject(TClass classRef, TKrellEngineCore* scripter);
// A new object (LifeMark 1) standing for an interface pointer, which it keeps in Intf without taking a reference:
// of the class typeName when given, else of the implementing object's class name with "I" for its first letter,
// else of "IUnknown"; nil for a nil interface, one whose implementing object is unknown, or when no such class
// is imported.
TKrellScriptObject* InterfaceToScriptObject(void* intf, const TObject* implementing, TKrellEngineCore* scripter,
                                            const std::string& typeName);
// The same for an interface of a host class: its implementing object is the object the interface is part of.
template <class I>
TKrellScriptObject* InterfaceToScriptObject(I* intf, TKrellEngineCore* scripter, const std::string& typeName)
{
    const auto* implementing = intf != nullptr ? dynamic_cast<const TObject*>(intf) : nullptr;
    return InterfaceToScriptObject(static_cast<void*>(intf), implementing, scripter, typeName);
}

// A reference to an object: its pointer with type code 14 and the low 48 bits of its serial in the Variant's
// reserved words, which every copy keeps.
void ScriptObjectToVariant(TKrellScriptObject* object, Variant& value);
Variant ScriptObjectToVariant(TKrellScriptObject* object);
// The object of a code-14 value; "Incompatible types" for a reference to a freed, reused or forged object and for
// another non-empty value, "Variant to script object conversion error" for an empty one.
TKrellScriptObject* VariantToScriptObject(const Variant& value);
// The live object that a code-14 value names, of any scripter; nil for a freed, reused or forged reference and for
// every other value. Checked before the pointer is followed.
TKrellScriptObject* FindLiveScriptObject(const Variant& value);
// The same, answering at once for the object that the list found live last.
inline TKrellScriptObject* FindLiveScriptObject(const TKrellScriptObjectList& list, const Variant& value)
{
    if (list.IsLastFoundLive(value)) [[likely]]
        return static_cast<TKrellScriptObject*>(value.VPointer);
    return FindLiveScriptObject(value);
}
namespace detail {
extern std::atomic<uint64_t> KrellObjectRemovals;
}
// How many script objects have gone in the process so far: an object found live while the count stayed the same
// is live still, so a handler may keep what it found until the count moves.
inline uint64_t ScriptObjectRemovals()
{
    return detail::KrellObjectRemovals.load(std::memory_order_acquire);
}
// The serial bits of a code-14 value.
[[gnu::always_inline]] inline uint64_t VariantObjectSerial(const Variant& value)
{
    return uint64_t(value.Reserved1) | uint64_t(value.Reserved2) << 16 | uint64_t(value.Reserved3) << 32;
}
// The first eight bytes of a value: its type code and, for an object or a reference, the serial bits above it (so
// VariantHead(v) >> 16 is VariantObjectSerial(v)). One comparison tells that a value is still the object value it
// was.
static_assert(std::endian::native == std::endian::little && sizeof(TVarType) == 2 && sizeof(Variant) == 16 &&
              offsetof(Variant, Reserved1) == 2 && offsetof(Variant, Reserved2) == 4 &&
              offsetof(Variant, Reserved3) == 6);
[[gnu::always_inline]] inline uint64_t VariantHead(const Variant& value)
{
    uint64_t head = 0;
    std::memcpy(&head, static_cast<const void*>(&value), sizeof head);
    return head;
}

// The head that a code-14 value naming an object of this serial has.
[[gnu::always_inline]] inline uint64_t ObjectValueHead(uint64_t serial)
{
    return uint64_t{varMachineObject} | (serial & 0xFFFFFFFFFFFFull) << 16;
}

[[gnu::always_inline]] inline bool TKrellScriptObjectList::IsLastFoundLive(const Variant& value) const
{
    return VariantHead(value) == lastHead_ && value.VPointer == lastLive_ && lastLive_ != nullptr;
}
inline void TKrellScriptObjectList::NoteLastFound(const TKrellScriptObject* object, uint64_t serial) const
{
    lastLive_ = object;
    lastSerial_ = serial;
    lastHead_ = ObjectValueHead(serial);
}

} // namespace vx
