/*
 * Wraps host instances, records, arrays, delegates and interfaces as script objects, and checks a
 * reference held in a Variant before following it. An object draws a process-wide serial when made
 * and enters both its engine core's list and the global live tables; ScriptObjectToVariant packs
 * the serial beside the pointer, and FindLiveScriptObject compares the two later. CreateInstance
 * builds the property list from the class chain, and property access then goes to a value slot, a
 * host definition or published type information. The list owns the objects: Free takes one out of
 * the indexes, deletes it and may then release the host instance.
 */
#include "script/core/KrellScriptObjects.h"

#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include "script/core/KrellArrays.h"
#include "script/core/KrellChangeEpoch.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellHeap.h"
#include "script/core/KrellHostObjects.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellScriptValues.h"
#include "script/core/KrellSymbolTable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace vx {

namespace detail {
// Counts the objects that have gone: an object found live while the count stayed the same is live still.
std::atomic<uint64_t> KrellObjectRemovals{0};
} // namespace detail

namespace {

// A set of keys (above 1) with a value each, read without a lock: writers take the owner's lock and mark the table
// changing (an odd sequence number); a reader that finds the sequence changed under it reads again, so a reader on
// the only thread that uses scripts never waits and never takes a lock. Open addressing with linear probing; a
// table outgrown is kept (readers may still be in it) and the next one is twice as large.
class TLiveTable {
public:
    // Table sizes must be powers of two, because slots are chosen with the mask Size - 1;
    // rebuilding keeps the size or doubles it, so starting at 1024 preserves this.
    TLiveTable() { table_.store(NewTable(1024)); }

    // Under the owner's lock.
    void Insert(uint64_t key, uint64_t value)
    {
        // From here to End the sequence is odd, so a concurrent Find discards what it read. A way
        // out between the two would leave readers spinning.
        Begin();
        TTable* t = table_.load(std::memory_order_relaxed);
        // Used counts removed marks too, so at least half of the slots stay empty and a probe is
        // sure to end. With 1024 slots, an insertion that finds 512 used rebuilds: into 2048 slots
        // when more than 256 keys are live, otherwise into 1024 again, which merely sheds the
        // removed marks.
        if ((t->Used + 1) * 2 > t->Size) {
            t = Rebuilt(t, t->Live * 4 > t->Size ? t->Size * 2 : t->Size);
            table_.store(t, std::memory_order_release);
        }
        size_t i = Hash(key) & (t->Size - 1);
        for (;; i = (i + 1) & (t->Size - 1)) {
            const uint64_t k = t->Slots[i].Key.load(std::memory_order_relaxed);
            if (k == key || k == Empty || k == Removed) {
                // A slot with a removed mark was counted in Used when it was first filled, so
                // reusing it raises Live alone. Storing a key over itself raises neither and just
                // replaces the value.
                if (k == Empty)
                    ++t->Used;
                if (k != key)
                    ++t->Live;
                t->Slots[i].Value.store(value, std::memory_order_relaxed);
                t->Slots[i].Key.store(key, std::memory_order_relaxed);
                break;
            }
        }
        End();
    }
    // Under the owner's lock; removes the key only while it has that value (any value when value is 0).
    void Erase(uint64_t key, uint64_t value = 0)
    {
        Begin();
        TTable* t = table_.load(std::memory_order_relaxed);
        for (size_t i = Hash(key) & (t->Size - 1);; i = (i + 1) & (t->Size - 1)) {
            const uint64_t k = t->Slots[i].Key.load(std::memory_order_relaxed);
            if (k == Empty)
                break;
            if (k == key) {
                if (value == 0 || t->Slots[i].Value.load(std::memory_order_relaxed) == value) {
                    // The slot gets a removed mark and not Empty: a probe stops at Empty, so keys
                    // that had been pushed past this slot would no longer be found. Used keeps
                    // counting the slot until the next rebuild.
                    t->Slots[i].Key.store(Removed, std::memory_order_relaxed);
                    --t->Live;
                }
                break;
            }
        }
        End();
    }
    // Without a lock: whether the key is present, and its value.
    bool Find(uint64_t key, uint64_t& value) const
    {
        // Each round reads the sequence, probes, and reads the sequence again; the result counts
        // only if the number was even and did not move. A discarded round may already have written
        // to value, so callers may use it only when the result is true.
        for (;;) {
            const uint64_t before = sequence_.load(std::memory_order_acquire);
            bool found = false;
            if ((before & 1) == 0) {
                const TTable* t = table_.load(std::memory_order_acquire);
                // The count n bounds the probe at one trip round the table, because a reader can
                // be looking at slots while a writer changes them and cannot rely on meeting an
                // empty one.
                for (size_t i = Hash(key) & (t->Size - 1), n = 0; n < t->Size; i = (i + 1) & (t->Size - 1), ++n) {
                    const uint64_t k = t->Slots[i].Key.load(std::memory_order_relaxed);
                    if (k == Empty)
                        break;
                    if (k == key) {
                        value = t->Slots[i].Value.load(std::memory_order_relaxed);
                        found = true;
                        break;
                    }
                }
                // Keeps the relaxed slot reads above from being ordered after the second read of
                // the sequence; without the fence a changed slot could be accepted under an
                // unchanged number.
                std::atomic_thread_fence(std::memory_order_acquire);
                if (sequence_.load(std::memory_order_relaxed) == before)
                    return found;
            }
            std::this_thread::yield();
        }
    }

private:
    static constexpr uint64_t Empty = 0;
    static constexpr uint64_t Removed = 1;
    struct TSlot {
        std::atomic<uint64_t> Key{Empty};
        std::atomic<uint64_t> Value{0};
    };
    struct TTable {
        explicit TTable(size_t size) : Size(size), Slots(new TSlot[size]) {}
        size_t Size;
        // Slots holding a key or a removed mark, and those holding a key.
        size_t Used = 0;
        size_t Live = 0;
        std::unique_ptr<TSlot[]> Slots;
    };

    // The table uses the low bits of the result, while object addresses differ little in their
    // lowest bits; the shifts and the multiplication bring the higher bits down so that
    // neighbouring keys spread out.
    static size_t Hash(uint64_t key)
    {
        key ^= key >> 33;
        key *= 0xFF51AFD7ED558CCDull;
        key ^= key >> 33;
        return static_cast<size_t>(key);
    }
    // The vector owns the table and the returned pointer is a plain one; it stays valid when the
    // vector grows, since each table is allocated on its own.
    TTable* NewTable(size_t size)
    {
        tables_.push_back(std::make_unique<TTable>(size));
        return tables_.back().get();
    }
    // Runs between Begin and End under the owner's lock. Keys are placed afresh for the new mask
    // and removed marks are left behind, so Used equals Live in the new table. The caller still
    // has to publish the result in table_.
    TTable* Rebuilt(const TTable* old, size_t size)
    {
        TTable* t = NewTable(size);
        for (size_t i = 0; i < old->Size; ++i) {
            const uint64_t k = old->Slots[i].Key.load(std::memory_order_relaxed);
            if (k == Empty || k == Removed)
                continue;
            size_t j = Hash(k) & (size - 1);
            // The new table holds no removed marks and no key twice, so the first empty slot is
            // the right one without comparing keys.
            while (t->Slots[j].Key.load(std::memory_order_relaxed) != Empty)
                j = (j + 1) & (size - 1);
            t->Slots[j].Value.store(old->Slots[i].Value.load(std::memory_order_relaxed), std::memory_order_relaxed);
            t->Slots[j].Key.store(k, std::memory_order_relaxed);
            ++t->Used;
            ++t->Live;
        }
        // Only the newest table is written from now on; the two before it stay for readers of other threads still
        // in them.
        if (tables_.size() > 3)
            tables_.erase(tables_.begin(), tables_.end() - 3);
        return t;
    }
    void Begin() { sequence_.fetch_add(1, std::memory_order_acq_rel); }
    void End() { sequence_.fetch_add(1, std::memory_order_release); }

    std::atomic<uint64_t> sequence_{0};
    // Points at the newest entry of tables_, which owns it.
    std::atomic<TTable*> table_{nullptr};
    std::vector<std::unique_ptr<TTable>> tables_;
};

// Every live script object of the process with its serial, so that a reference can be checked before it is
// followed without knowing its scripter. Serials are unique in the process: an object of another scripter at
// the address of a freed one never matches a stale reference.
struct TLiveObjects {
    // Taken by the writers of the tables only.
    std::mutex Lock;
    // Object address to serial.
    TLiveTable Serials;
    // The low 48 bits of the live objects' serials (plus 2, keys being above 1), which references into their
    // storage carry.
    TLiveTable LiveSerials;
    // Guarded by Lock and raised before use, so the first object gets 1; 0 is left for a reference
    // that holds a null object.
    uint64_t LastSerial = 0;
};

// The objects this thread found live last, with the count of removals before each was looked up: a script
// follows the same few objects over and over.
struct TFoundObject {
    // An entry not yet filled has address 0 and count 0. It can match a null reference before the
    // first removal, and the answer is a null pointer either way.
    uintptr_t Object = 0;
    uint64_t Serial = 0;
    uint64_t Removals = 0;
};
constexpr size_t FoundObjectCount = 4;
thread_local std::array<TFoundObject, FoundObjectCount> FoundObjects;
// The entry to overwrite next, taken in turn: after 3 comes 0.
thread_local size_t NextFoundObject = 0;

// The low 48 bits, which is what the three 16-bit reserved fields of a Variant can hold.
// Comparisons with a reference's serial have to mask the full serial first.
constexpr uint64_t SerialMask = 0xFFFFFFFFFFFFull;

TLiveObjects& LiveObjects()
{
    // Never destroyed: scripters owned by objects of static lifetime free their objects late.
    static TLiveObjects* const live = new TLiveObjects;
    return *live;
}

struct TInstanceReleases {
    std::mutex Lock;
    std::unordered_map<TClass, TKrellInstanceRelease> ByClass;
    // Lets removals skip the lock while nothing is registered.
    std::atomic<bool> Any{false};
};

TInstanceReleases& InstanceReleases()
{
    static TInstanceReleases* const releases = new TInstanceReleases;
    return *releases;
}

// Looks up the instance's exact class, so a registration for an ancestor does not count. Liveness
// is checked before the class is read, and the function is handed back by value so that the caller
// can run it after the lock is gone.
TKrellInstanceRelease ReleaseOf(const TObject* instance)
{
    TInstanceReleases& r = InstanceReleases();
    if (instance == nullptr || !r.Any.load() || !IsLiveInstance(instance))
        return nullptr;
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = r.ByClass.find(instance->ClassType());
    return it != r.ByClass.end() ? it->second : nullptr;
}

struct TInstanceHooks {
    std::mutex Lock;
    std::unordered_map<TClass, std::pair<TKrellInstanceAttach, TKrellInstanceText>> ByClass;
    std::atomic<bool> Any{false};
};

TInstanceHooks& InstanceHooks()
{
    static TInstanceHooks* const hooks = new TInstanceHooks;
    return *hooks;
}

// Reads the class of the instance without checking that it still lives, so the caller must know
// that. Like ReleaseOf it matches the exact class, and it gives an empty pair when nothing is
// registered.
std::pair<TKrellInstanceAttach, TKrellInstanceText> HooksOf(const TObject* instance)
{
    TInstanceHooks& h = InstanceHooks();
    if (instance == nullptr || !h.Any.load())
        return {};
    std::lock_guard<std::mutex> guard(h.Lock);
    auto it = h.ByClass.find(instance->ClassType());
    return it != h.ByClass.end() ? it->second : std::pair<TKrellInstanceAttach, TKrellInstanceText>{};
}

} // namespace

// A second registration for the same class replaces both hooks of the first. Any is set while the
// lock is held, so it cannot disagree with the map once the lock is free.
void RegisterInstanceHooks(TClass aClass, TKrellInstanceAttach attach, TKrellInstanceText text)
{
    TInstanceHooks& h = InstanceHooks();
    std::lock_guard<std::mutex> guard(h.Lock);
    h.ByClass[aClass] = {attach, text};
    h.Any.store(true);
}

void UnregisterInstanceHooks(TClass aClass)
{
    TInstanceHooks& h = InstanceHooks();
    std::lock_guard<std::mutex> guard(h.Lock);
    h.ByClass.erase(aClass);
    // Recomputed from the map and not just cleared, because hooks of other classes may remain.
    h.Any.store(!h.ByClass.empty());
}

// Does nothing for a class without an attach hook. The hook runs after the registry lock has been
// dropped, so it may itself register or unregister hooks.
void AttachHostInstance(TObject* instance, TKrellEngineCore& scripter)
{
    if (const TKrellInstanceAttach attach = HooksOf(instance).first)
        attach(instance, scripter);
}

void RegisterInstanceRelease(TClass aClass, TKrellInstanceRelease release)
{
    TInstanceReleases& r = InstanceReleases();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.ByClass[aClass] = release;
    r.Any.store(true);
}

void UnregisterInstanceRelease(TClass aClass)
{
    TInstanceReleases& r = InstanceReleases();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.ByClass.erase(aClass);
    r.Any.store(!r.ByClass.empty());
}

// Accepts a full serial or one already cut to 48 bits, since both give the same key. The added 2
// keeps clear of the two key values the table reserves: serial 1 is stored under key 3.
bool IsLiveObjectSerial(uint64_t serial)
{
    uint64_t ignored = 0;
    return LiveObjects().LiveSerials.Find((serial & SerialMask) + 2, ignored);
}

namespace {

// The look-up in the table of live objects, remembered for this thread.
[[gnu::noinline]] TKrellScriptObject* FindLiveScriptObjectInTable(const Variant& value, uint64_t removals)
{
    const auto key = reinterpret_cast<uintptr_t>(value.VPointer);
    uint64_t serial = 0;
    // A miss is not remembered. Adding an object does not raise the removal count, so a remembered
    // miss would go on hiding an object made later at this address.
    if (!LiveObjects().Serials.Find(key, serial))
        return nullptr;
    // Stored before the serials are compared, because the entry describes the object now at the
    // address, whatever the reference says. The count is the one read before the look-up: if an
    // object went meanwhile, the entry simply stops matching.
    FoundObjects[NextFoundObject] = TFoundObject{key, serial, removals};
    NextFoundObject = (NextFoundObject + 1) % FoundObjectCount;
    if ((serial & SerialMask) != VariantObjectSerial(value))
        return nullptr;
    return static_cast<TKrellScriptObject*>(value.VPointer);
}

} // namespace

// Returns the object only if one is live at the address and its serial agrees with the reference,
// and a null pointer otherwise. The memory of the object is not touched, so a stale pointer does
// no harm here.
TKrellScriptObject* FindLiveScriptObject(const Variant& value)
{
    if (value.VType != varMachineObject)
        return nullptr;
    const auto key = reinterpret_cast<uintptr_t>(value.VPointer);
    // Must be read before any look-up. Read afterwards, the count could already include the
    // removal of the object just found, and the remembered entry would pass for current.
    const uint64_t removals = detail::KrellObjectRemovals.load(std::memory_order_acquire);
    for (const TFoundObject& f : FoundObjects)
        if (f.Object == key && f.Removals == removals)
            return (f.Serial & SerialMask) == VariantObjectSerial(value)
                       ? static_cast<TKrellScriptObject*>(value.VPointer)
                       : nullptr;
    return FindLiveScriptObjectInTable(value, removals);
}

// ---- properties -------------------------------------------------------------------------------------------------

TKrellProperty::TKrellProperty(TKrellScriptObject* owner, TKrellMemberRec* member, Variant* initialValue)
    : Owner(owner), UpperNameIndex(member != nullptr ? member->UpperNameIndex : 0), Scripter(owner->GetScripter()),
      Member(member), ValuePtr(&Value)
{
    // A static member keeps its value outside the object: ValuePtr refers to the storage handed
    // in, which CreateInstance takes from the symbol table, so the objects of the class share it.
    // Without such storage the property falls back on its own slot.
    if (member != nullptr && member->IsStatic()) {
        ValuePtr = initialValue != nullptr ? initialValue : &Value;
        return;
    }
    // For an instance member the initial value is copied into the object's own slot. An empty or
    // null one is passed over when there is a member, but taken as it is when there is none.
    if (initialValue != nullptr && (member == nullptr || !IsEmptyOrNull(*initialValue)))
        Value = *initialValue;
}

TKrellProperty::~TKrellProperty() = default;

// Gives this one property a definition that GetDefinition prefers to its member's, which other
// objects share. The property owns it; a definition set earlier is destroyed, so pointers to that
// one must not be kept.
void TKrellProperty::SetOwnDefinition(std::unique_ptr<TKrellDefinition> definition)
{
    ownDefinition_ = std::move(definition);
    Definition = ownDefinition_.get();
}

const TKrellFieldBinding* TKrellFieldList::Find(const std::string& objectName, const std::string& className,
                                                const std::string& fieldName) const
{
    // The first binding that agrees in object, class and field name wins. The result points at the
    // list's own entry and is not the caller's to free.
    for (const TKrellFieldBinding& b : bindings_)
        if (TextEquals(b.ObjectName, objectName) && TextEquals(b.ClassName, className) &&
            TextEquals(b.FieldName, fieldName))
            return &b;
    return nullptr;
}

TKrellDefinition* TKrellProperty::GetDefinition() const
{
    if (Definition != nullptr)
        return Definition;
    return Member != nullptr ? Member->Definition : nullptr;
}

// Adapts a value in place to the type the member was declared with. Without a member, or with a
// symbol id outside 1 to Card, no type is known and the value stays as it is.
void TKrellProperty::FitToDeclaredType(Variant& value) const
{
    if (Member == nullptr || Member->Id <= 0)
        return;
    const TKrellSymbolTable& st = *Scripter->SymbolTable;
    if (Member->Id > st.Card)
        return;
    if (value.VType != varString) {
        vx::FitToDeclaredType(st.GetTypeId(Member->Id), value);
        return;
    }
    // For strings the symbol's count is a maximum length, and 0 or less sets no limit. With a
    // count of 5 a string of 8 is cut to its first 5, while one of 3 stays as it is and is not
    // padded.
    const int32_t length = st.GetCount(Member->Id);
    if (length > 0 && value.VString->size() > static_cast<size_t>(length))
        value.VString->resize(static_cast<size_t>(length));
}

// Returns 0 when no declared type can be determined, under the same limits on the symbol id as
// FitToDeclaredType.
int32_t TKrellProperty::DeclaredTypeId() const
{
    if (Member == nullptr || Member->Id <= 0)
        return 0;
    const TKrellSymbolTable& st = *Scripter->SymbolTable;
    return Member->Id <= st.Card ? st.GetTypeId(Member->Id) : 0;
}

bool TKrellProperty::IsStatic() const
{
    return Member != nullptr && Member->IsStatic();
}

int32_t TKrellProperty::ReadId() const
{
    return Member != nullptr ? Member->ReadId : 0;
}

int32_t TKrellProperty::WriteId() const
{
    return Member != nullptr ? Member->WriteId : 0;
}

// Finds a Variant that the script can address directly. A null result means there is no such
// storage and the value has to be fetched another way, for example by calling the reader routine.
// With indexes, the address is that of the array element and not of the property.
Variant* TKrellProperty::GetValuePtr(int32_t indexCount)
{
    const TKrellSymbolTable& st = *Scripter->SymbolTable;
    Variant* base = ValuePtr;
    if (const int32_t reader = ReadId(); reader != 0) {
        // A reader that is a routine has to be called, so there is no address to give. The range
        // is checked before the kind is asked for; other ids are taken as the name of a field.
        if (reader > 0 && reader <= st.Card && st.GetKind(reader) == KindSUB)
            return nullptr;
        // The reader names a field, and its slot stands in for the property's own. The field is
        // sought by name in this object, so a field of a descendant with that name is the one
        // found.
        TKrellProperty* field = Owner->FindProperty(st.GetNameIndex(reader));
        if (field == nullptr)
            throw TKrellScriptFailure("Property \"" + st.GetName(reader) + "\" not found");
        base = field->ValuePtr;
    } else if (TKrellDefinition* d = GetDefinition()) {
        switch (d->Kind) {
        case dkVariable: {
            // The host variable is read into the definition's own Variant, and that copy's address
            // is returned. Writing through the pointer changes the copy; PutProperty is the way
            // that goes through SetVarValue.
            auto& variable = static_cast<TKrellVariableDefinition&>(*d);
            variable.GetVarValue(Scripter, variable.Value);
            base = &variable.Value;
            break;
        }
        case dkRecordField:
            // Without record memory the property's own slot stays the base, just as GetProperty
            // and PutProperty fall back on it.
            if (Owner->Data != nullptr)
                base = static_cast<TKrellRecordFieldDefinition&>(*d).GetFieldValuePtr(Scripter, Owner->Data);
            break;
        case dkConstant:
            base = &d->Value;
            break;
        case dkObject:
            break;
        default:
            return nullptr;
        }
    }
    if (indexCount <= 0 || base == nullptr)
        return base;
    const Variant& value = *DerefVariant(base);
    if (IsStringValue(value))
        throw TKrellScriptFailure("Operator not applicable to this operand type");
    TKrellCode& code = Scripter->Code;
    std::vector<int32_t> indexes(static_cast<size_t>(indexCount));
    // The last index lies on top of the stack, so the vector is filled from its end: for two
    // indexes the first one popped becomes indexes[1]. The null returns above leave the indexes on
    // the stack; from here on they are consumed.
    for (size_t i = indexes.size(); i > 0; --i)
        indexes[i - 1] = DerefVariant(code.PopPtr())->AsInteger();
    if (IsVarArrayValue(value))
        return VarArrayElementPtr(value, indexes);
    // Elements stored in a native type are not Variants, so there is no Variant address to give
    // for them and the result is null.
    if (TKrellArray* array = ScriptValueToArray(value); array != nullptr && !array->HasTypedElements())
        return static_cast<Variant*>(array->GetPtr(indexes));
    return nullptr;
}

// Tries the exact name index first, which is the quick way, and then goes through the list
// comparing upper-name indexes; the first match in list order wins.
TKrellProperty* TKrellPropertyList::FindProperty(int32_t nameIndex) const
{
    if (auto* p = static_cast<TKrellProperty*>(Find(nameIndex)))
        return p;
    const int32_t upper = UpperNameIndexOf(nameIndex, *Scripter);
    // A property without a member has upper-name index 0. Going on with 0 here would match such a
    // property by accident.
    if (upper <= 0)
        return nullptr;
    for (int32_t i = 0; i < Count(); ++i)
        if (GetRecord(i)->UpperNameIndex == upper)
            return GetRecord(i);
    return nullptr;
}

// The first property flagged as default in list order is taken. CreateInstance adds the most
// derived class first, so its default comes before an ancestor's.
TKrellProperty* TKrellPropertyList::FindDefaultProperty() const
{
    for (int32_t i = 0; i < Count(); ++i) {
        TKrellProperty* p = GetRecord(i);
        if (p->Member != nullptr && (p->Member->Flags & mfDefault) != 0)
            return p;
    }
    return nullptr;
}

// ---- objects ----------------------------------------------------------------------------------------------------

TKrellScriptObject::TKrellScriptObject(TKrellClassRec* classRec)
    : Properties(classRec->Scripter), ClassRec(classRec), ThreadId(std::this_thread::get_id())
{
    TKrellEngineCore* scripter = classRec->Scripter;
    {
        // The lock has to be released before the object is added to the list: Add takes the same
        // mutex, which cannot be locked twice by one thread. The serial must be set by then, as
        // Add files the object under it.
        TLiveObjects& live = LiveObjects();
        std::lock_guard<std::mutex> guard(live.Lock);
        Serial = ++live.LastSerial;
    }
    scripter->ObjectSerial = Serial;
    scripter->ScriptObjects->Add(this);
    // Taken once, when the object is made; while it is 0, IsHiddenMember answers without looking
    // at the lists, so names hidden later do not affect this object.
    HasHiddenMembers = !scripter->HiddenClasses.empty() || !scripter->HiddenMembers.empty() ? 1 : 0;
}

// Does not take the object out of its engine core's list, so a listed object is to be removed
// through the list and not deleted directly. The class record must still exist, as it decides how
// array and data are freed.
TKrellScriptObject::~TKrellScriptObject()
{
    // However the object goes, references to it are dead from here on.
    {
        TLiveObjects& live = LiveObjects();
        std::lock_guard<std::mutex> guard(live.Lock);
        // The entries go before the count is raised. The other way round, a thread could read the
        // new count, still find the object in the table and remember it as live after it is gone.
        live.Serials.Erase(reinterpret_cast<uintptr_t>(this), Serial);
        live.LiveSerials.Erase((Serial & SerialMask) + 2);
        detail::KrellObjectRemovals.fetch_add(1, std::memory_order_release);
        NoteKrellChangeEpoch();
    }
    // The array of an array object belongs to it.
    if (ClassRec->Kind == ckStaticArray)
        delete dynamic_cast<TKrellArray*>(instance_);
    FreeInstanceData();
}

// The death mark is needed besides the liveness check: when a new host object is created at the
// address of a dead one, the address counts as live again, but this wrapper must not take the
// newcomer for its own.
TObject* TKrellScriptObject::GetInstance() const
{
    return instance_ != nullptr && !instanceDied_ && IsLiveInstance(instance_) ? instance_ : nullptr;
}

// Changes the instance and keeps the list's index by instance in step. An object the list does not
// know is left out of the index but still gets the instance.
void TKrellScriptObject::SetInstance(TObject* instance)
{
    TKrellScriptObjectList& list = *GetScripter()->ScriptObjects;
    const bool listed = list.IsLiveObject(this);
    // Must come before instance_ changes, because Unindex finds the entry under the instance the
    // object holds at that moment.
    if (listed)
        list.Unindex(this);
    instance_ = instance;
    instanceDied_ = false;
    // An array made without an engine core (the script constructor) belongs to the engine core of its object.
    if (ClassRec->Kind == ckStaticArray)
        if (auto* array = dynamic_cast<TKrellArray*>(instance); array != nullptr && array->Scripter == nullptr)
            array->Scripter = GetScripter();
    // Appended at the end, so the newest wrapper of an instance is the last one; the look-ups by
    // instance rely on this and start from the back.
    if (listed && instance != nullptr)
        list.byInstance_[instance].push_back(this);
    // A host object's wrappers hear of its death; an array object's array dies with the object.
    if (instance != nullptr && ClassRec->Kind != ckStaticArray)
        WatchHostObject(instance);
}

TKrellEngineCore* TKrellScriptObject::GetScripter() const
{
    return ClassRec->Scripter;
}

TKrellClassDefinition* TKrellScriptObject::GetHostDefinition() const
{
    return ClassRec->GetHostDefinition();
}

// Gives an empty string for an index out of range and does not throw.
std::string TKrellScriptObject::GetPropertyName(int32_t index) const
{
    if (index < 0 || index >= Properties.Count())
        return {};
    return GetScripter()->Names[Properties.GetKey(index)];
}

// Tries the special forms first and falls back on a listing of the fields: array, dynamic array,
// the default value of a wrapped script object, the text hook of the host class. The first that
// applies ends the method.
void TKrellScriptObject::ToText(std::string& text) const
{
    TKrellEngineCore& core = *GetScripter();
    const TObject* instance = GetInstance();
    if (const auto* array = dynamic_cast<const TKrellArray*>(instance)) {
        ScriptArrayToStr(*array, text);
        return;
    }
    if (ClassRec->Kind == ckDynArray) {
        // The element count is a 32-bit number in the four bytes before the first element. A null
        // Data means an empty array, and reading in front of it must be avoided.
        const int32_t count =
            Data != nullptr ? *reinterpret_cast<const int32_t*>(static_cast<const uint8_t*>(Data) - 4) : 0;
        if (count <= 0 || GetHostDefinition() == nullptr) {
            text = "()";
            return;
        }
        text = "(";
        for (int32_t i = 0; i < count; ++i) {
            Variant element;
            GetDynArrayElement(const_cast<TKrellScriptObject&>(*this), i, element);
            if (i > 0)
                text += ',';
            text += ValueToDebugText(&core, element);
        }
        text += ')';
        return;
    }
    // The wrapped instance can itself be a script object; its default value is shown if it has
    // one, otherwise the text is built from the wrapper below.
    if (const auto* held = dynamic_cast<const TKrellScriptObject*>(instance)) {
        Variant value;
        held->GetDefaultValue(value);
        if (!IsEmptyOrNull(value)) {
            text = ValueToDebugText(&core, value);
            return;
        }
    }
    if (const TKrellInstanceText ownText = IsLiveInstance(instance) ? HooksOf(instance).second : nullptr) {
        ownText(instance, text);
        return;
    }
    text = (instance_ == nullptr && ClassRef != nullptr ? "Class of " : "Object of ") + ClassRec->Name + " = {";
    const TKrellSymbolTable& st = *core.SymbolTable;
    bool any = false;
    for (int32_t i = 0; i < Properties.Count(); ++i) {
        const TKrellProperty* p = Properties.GetRecord(i);
        if (p->Member == nullptr || p->Member->Kind != mkField)
            continue;
        const int32_t typeId = p->Member->Id > 0 && p->Member->Id <= st.Card ? st.GetTypeId(p->Member->Id) : 0;
        // A field declared with the object's own class is written by name and its value is not
        // visited, so a node whose link leads back to itself does not send this text round in
        // circles.
        if (typeId > 0 && typeId <= st.Card && TextEquals(st.GetName(typeId), ClassRec->Name))
            text += "Object of " + ClassRec->Name;
        else
            text += ValueToDebugText(&core, *p->ValuePtr);
        text += ',';
        any = true;
    }
    // Takes off the comma after the last field. The flag matters for an object without fields,
    // where the last character is the opening brace.
    if (any)
        text.pop_back();
    text += '}';
}

// An existing property with this name index is returned unchanged, and the initial value and
// member passed in are ignored. CreateInstance depends on that: it visits derived classes first,
// so their members hide those of ancestors.
TKrellProperty* TKrellScriptObject::AddProperty(int32_t nameIndex, Variant* initialValue, TKrellMemberRec* member)
{
    if (auto* existing = static_cast<TKrellProperty*>(Properties.Find(nameIndex)))
        return existing;
    auto* p = new TKrellProperty(this, member, initialValue);
    Properties.AddObject(nameIndex, p);
    return p;
}

// Clears through ValuePtr, so for a static member the value shared by the class is emptied. An
// unknown name is ignored.
void TKrellScriptObject::ClearProperty(int32_t nameIndex)
{
    if (TKrellProperty* p = FindProperty(nameIndex))
        p->ValuePtr->Clear();
}

TKrellProperty* TKrellScriptObject::FindPropertyOrFail(int32_t nameIndex) const
{
    if (TKrellProperty* p = FindProperty(nameIndex))
        return p;
    TKrellEngineCore& core = *GetScripter();
    if (KrellDumpSwitch)
        core.DumpAll();
    throw TKrellScriptFailure("Property \"" + core.Names[nameIndex] + "\" not found");
}

// A null result tells the caller that the value has no address and must be read or written by
// name, as with host properties, host members and properties with a reader routine. An unknown
// name throws.
Variant* TKrellScriptObject::GetPropertyPtr(int32_t nameIndex, int32_t indexCount)
{
    if (TKrellProperty* p = FindProperty(nameIndex))
        return p->Member != nullptr && p->Member->ViaHostProperty != 0 ? nullptr : p->GetValuePtr(indexCount);
    if (HasHostDefinition() && HasHostMember(GetScripter()->Names[nameIndex]))
        return nullptr;
    // A script class can have members that CreateInstance does not put into its objects, such as
    // static methods. These are found in the class record, and the address of their symbol is
    // given.
    if (!HasHostDefinition())
        if (const TKrellMemberRec* m = ClassRec->FindOwnMember(nameIndex, true); m != nullptr && m->Id > 0)
            return GetScripter()->SymbolTable->GetAddress(m->Id);
    // Reached only when the search above found no property, so this call ends in the failure for
    // an unknown name.
    return FindPropertyOrFail(nameIndex)->ValuePtr;
}

// Frees the record or array memory according to how it was obtained, which the sign of DataSize
// tells. Memory marked as external belongs to someone else, so just the pointer is dropped.
void TKrellScriptObject::FreeInstanceData()
{
    if (Data == nullptr || ExternalData != 0) {
        Data = nullptr;
        return;
    }
    auto* bytes = static_cast<uint8_t*>(Data);
    // A dynamic array with a host definition may hold elements that need cleaning up themselves,
    // so it goes through FreeHostDynArray together with its element type. A null here selects the
    // plain release below.
    const TKrellClassDefinition* d = ClassRec->Kind == ckDynArray ? GetHostDefinition() : nullptr;
    if (DataSize > 0 && d != nullptr)
        FreeHostDynArray(GetScripter(), Data, DynArrayElementType(*this));
    else if (DataSize > 0)
        std::free(ClassRec->Kind == ckDynArray ? bytes - 8 : bytes);
    else if (DataSize < 0)
        std::free(bytes + DataSize);
    Data = nullptr;
    DataSize = 0;
}

// ---- published members of wrapped host instances ----------------------------------------------------------------

namespace {

// A one-character string of a character code.
std::string CharText(int64_t code)
{
    // Up to 0x7F the byte is the character. Codes up to 0xFFFF become UTF-8, so 0xE9 gives the two
    // bytes C3 A9. Anything else, negative codes included, keeps its lowest byte alone.
    if (code >= 0 && code < 0x80)
        return std::string(1, static_cast<char>(code));
    if (code >= 0 && code <= 0xFFFF)
        return UTF8Encode(std::u16string(1, static_cast<char16_t>(code)));
    return std::string(1, static_cast<char>(code));
}

// Compares with the name of the instance's own class, so hiding an ancestor does not hide its
// descendants. A hidden class hides every member; otherwise class and member must both match an
// entry.
bool IsHiddenMember(const TKrellScriptObject& object, const TObject* instance, const std::string& name)
{
    if (object.HasHiddenMembers == 0)
        return false;
    const TKrellEngineCore& core = *object.GetScripter();
    const std::string& className = instance->ClassName();
    for (const std::string& c : core.HiddenClasses)
        if (c == className)
            return true;
    for (const auto& [c, m] : core.HiddenMembers)
        if (TextEquals(c, className) && TextEquals(m, name))
            return true;
    return false;
}

} // namespace

// True for a published property, a published method or a child component of that name. A hidden
// name counts as absent, and so does everything once the instance has died.
bool TKrellScriptObject::HasHostMember(const std::string& name) const
{
    const TObject* instance = GetInstance();
    if (instance == nullptr || IsHiddenMember(*this, instance, name))
        return false;
    if (GetPropInfo(instance, name) != nullptr || instance->MethodAddress(name) != nullptr)
        return true;
    const auto* component = dynamic_cast<const TComponent*>(instance);
    return component != nullptr && component->FindComponent(name) != nullptr;
}

// Gives the instance for reading or writing a published member, or throws. Liveness is checked
// before the class name is read for the hidden list, since a dead instance has none to read.
TObject* TKrellScriptObject::PublishedInstance(const std::string& name, bool forWrite) const
{
    TObject* instance = instance_;
    if (instance == nullptr)
        throw TKrellScriptFailure("Property \"" + name + "\" not found");
    if (instanceDied_ || !IsLiveInstance(instance))
        throw TKrellScriptFailure("Incompatible types");
    if (IsHiddenMember(*this, instance, name))
        throw TKrellScriptFailure("Property \"" + name + "\" not found in class " +
                                  (forWrite ? "\"" + instance->ClassName() + "\"" : instance->ClassName()));
    return instance;
}

bool TKrellScriptObject::GetPublishedProp(const std::string& name, Variant& value)
{
    // PublishedInstance runs first, so the type information is not asked for on an instance that
    // is missing, dead or hidden.
    return GetPublishedProp(name, value, GetPropInfo(PublishedInstance(name, false), name));
}

// Reads a property whose type information the caller already has, and checks the instance again
// itself. Without type information the name can still be a child component. False means that
// neither exists.
bool TKrellScriptObject::GetPublishedProp(const std::string& name, Variant& value, const TPropInfo* prop)
{
    TKrellEngineCore& core = *GetScripter();
    TObject* instance = PublishedInstance(name, false);
    if (prop != nullptr && prop->PropType != nullptr) {
        switch (prop->PropType->Kind) {
        case tkInteger:
            value = Variant(static_cast<int32_t>(GetOrdProp(instance, prop)));
            break;
        case tkChar:
        case tkWChar:
            value = Variant(CharText(GetOrdProp(instance, prop)));
            break;
        case tkEnumeration:
            // Boolean is an enumeration in the type information and is told apart by its type
            // name; other enumerations reach the script as their ordinal.
            if (TextEquals(prop->PropType->Name, "Boolean"))
                value = Variant(GetOrdProp(instance, prop) != 0);
            else
                value = Variant(static_cast<int32_t>(GetOrdProp(instance, prop)));
            break;
        case tkFloat:
            value = Variant(static_cast<double>(GetFloatProp(instance, prop)));
            break;
        case tkString:
        case tkLString:
        case tkWString:
            value = Variant(GetStrProp(instance, prop));
            break;
        case tkSet:
            SetToScriptSet(static_cast<uint32_t>(GetOrdProp(instance, prop)), core, value);
            break;
        case tkClass:
            // For a nil reference value is left as the caller passed it, and the method still
            // returns true, because the property exists. Kinds without a case below behave the
            // same way.
            if (TObject* held = GetObjectProp(instance, prop))
                value = ScriptObjectToVariant(HostInstanceToScriptObject(held, &core, true));
            break;
        case tkVariant:
            value = GetVariantProp(instance, prop);
            break;
        case tkInt64:
            value = Variant(static_cast<int64_t>(GetOrdProp(instance, prop)));
            break;
        default:
            break;
        }
        return true;
    }
    if (const auto* component = dynamic_cast<const TComponent*>(instance))
        if (TComponent* child = component->FindComponent(name)) {
            value = ScriptObjectToVariant(HostInstanceToScriptObject(child, &core, true));
            return true;
        }
    return false;
}

void TKrellScriptObject::SetPublishedProp(const std::string& name, const Variant& value)
{
    SetPublishedProp(name, value, GetPropInfo(PublishedInstance(name, true), name));
}

// Converts the script value to the kind of the property and stores it. Child components can be
// read by name but not assigned, so missing type information is a failure here.
void TKrellScriptObject::SetPublishedProp(const std::string& name, const Variant& value, const TPropInfo* prop)
{
    TObject* instance = PublishedInstance(name, true);
    if (prop == nullptr || prop->PropType == nullptr)
        throw TKrellScriptFailure("Property \"" + name + "\" not found in class " + instance->ClassName());
    const Variant& v = *DerefVariant(&value);
    switch (prop->PropType->Kind) {
    case tkEnumeration:
        if (v.VType == varBoolean) {
            SetOrdProp(instance, prop, v.AsBoolean() ? 1 : 0);
        } else if (IsStringValue(v)) {
            // A name the enumeration does not have gives a negative ordinal, and the property then
            // keeps its value without an error.
            if (const int ordinal = GetEnumValue(prop->PropType, v.AsString()); ordinal >= 0)
                SetOrdProp(instance, prop, ordinal);
        } else {
            SetOrdProp(instance, prop, v.AsInteger());
        }
        return;
    case tkFloat:
        SetFloatProp(instance, prop, v.AsDouble());
        return;
    case tkString:
    case tkLString:
    case tkWString:
        // An integer assigned to a string property is taken as a character code, so 65 stores "A"
        // and not "65". Other values that are not strings are turned into text below.
        if (v.VType == varInteger || v.VType == varSmallint || v.VType == varShortInt || v.VType == varByte ||
            v.VType == varWord) {
            SetStrProp(instance, prop, CharText(v.AsInteger()));
        } else if (IsStringValue(v)) {
            SetStrProp(instance, prop, v.AsString());
        } else {
            std::string text;
            ScriptValueToText(*GetScripter(), v, text);
            SetStrProp(instance, prop, text);
        }
        return;
    case tkSet:
        SetOrdProp(instance, prop, ScriptSetToSet(v));
        return;
    case tkClass: {
        TObject* held = nullptr;
        // An empty value, a null or an object reference without an object stores nil. Any other
        // value must be a live reference, or VariantToScriptObject throws; a wrapper whose
        // instance has died also ends up storing nil.
        if (!IsEmptyOrNull(v) && !(v.VType == varMachineObject && v.VPointer == nullptr))
            held = VariantToScriptObject(v)->GetInstance();
        SetObjectProp(instance, prop, held);
        return;
    }
    case tkVariant:
        SetVariantProp(instance, prop, v);
        return;
    case tkInt64:
        SetOrdProp(instance, prop, v.AsInt64());
        return;
    case tkChar:
    case tkWChar:
        if (IsStringValue(v)) {
            // Only the first UTF-16 unit is stored, and an empty string stores 0.
            const std::u16string text = UTF8Decode(v.AsString());
            SetOrdProp(instance, prop, text.empty() ? 0 : text[0]);
        } else {
            SetOrdProp(instance, prop, v.AsInteger());
        }
        return;
    // Values of these kinds are not written, and the assignment passes without an error.
    case tkUnknown:
    case tkArray:
    case tkRecord:
    case tkInterface:
    case tkDynArray:
    case tkMethod:
        return;
    default:
        SetOrdProp(instance, prop, v.AsInteger());
        return;
    }
}

// Reads by name where GetPropertyPtr has no address to offer. A property of the object comes
// before a host member of the same name, unless it is marked as going through the host property;
// one without a definition ends in the failure below.
void TKrellScriptObject::GetProperty(int32_t nameIndex, Variant& value)
{
    const std::string name = GetScripter()->Names[nameIndex];
    TKrellProperty* p = FindProperty(nameIndex);
    if ((p != nullptr && p->Member != nullptr && p->Member->ViaHostProperty != 0) ||
        (p == nullptr && HasHostMember(name))) {
        if (GetPublishedProp(name, value))
            return;
    } else if (TKrellDefinition* d = p != nullptr ? p->GetDefinition() : nullptr) {
        switch (d->Kind) {
        case dkVariable:
            static_cast<TKrellVariableDefinition&>(*d).GetVarValue(GetScripter(), value);
            return;
        case dkConstant:
            d->GetValue(value);
            return;
        case dkRecordField:
            if (Data != nullptr) {
                static_cast<TKrellRecordFieldDefinition&>(*d).GetFieldValue(GetScripter(), Data, value);
                return;
            }
            value = *p->ValuePtr;
            return;
        default:
            break;
        }
    }
    throw TKrellScriptFailure("Property \"" + name + "\" not found");
}

// The counterpart of GetProperty with the same order of choice. A constant refuses the write, and
// a name that leads to nothing throws.
void TKrellScriptObject::PutProperty(int32_t nameIndex, const Variant& value)
{
    const std::string name = GetScripter()->Names[nameIndex];
    TKrellProperty* p = FindProperty(nameIndex);
    if ((p != nullptr && p->Member != nullptr && p->Member->ViaHostProperty != 0) ||
        (p == nullptr && HasHostMember(name))) {
        SetPublishedProp(name, value);
        return;
    }
    if (TKrellDefinition* d = p != nullptr ? p->GetDefinition() : nullptr) {
        switch (d->Kind) {
        case dkVariable:
            static_cast<TKrellVariableDefinition&>(*d).SetVarValue(GetScripter(), value);
            return;
        case dkConstant:
            throw TKrellScriptFailure("Cannot write read-only property " + name);
        case dkRecordField:
            if (Data != nullptr)
                static_cast<TKrellRecordFieldDefinition&>(*d).SetFieldValue(GetScripter(), Data, value);
            else
                *p->ValuePtr = value;
            return;
        default:
            break;
        }
    }
    throw TKrellScriptFailure("Property \"" + name + "\" not found");
}

// ---- the object list --------------------------------------------------------------------------------------------

TKrellScriptObjectList::TKrellScriptObjectList(TKrellEngineCore* scripter) : Scripter(scripter)
{
    JoinHostObjectTable(this);
}

TKrellScriptObjectList::~TKrellScriptObjectList()
{
    // The objects are freed while the list is still joined to the host object table, since freeing
    // them can run release functions on host instances.
    Clear();
    LeaveHostObjectTable(this);
}

// The pointer serves as a key and is not followed, as its object is going or gone. The wrappers
// stay in the list but are marked, so GetInstance gives null from now on; the entry is dropped so
// that a later object at this address starts without wrappers.
void TKrellScriptObjectList::ForgetInstance(const TObject* dead)
{
    indexChanges_.fetch_add(1, std::memory_order_release);
    auto it = byInstance_.find(dead);
    if (it == byInstance_.end())
        return;
    for (TKrellScriptObject* wrapper : it->second)
        wrapper->instanceDied_ = true;
    byInstance_.erase(it);
}

void TKrellScriptObjectList::Add(TKrellScriptObject* object)
{
    objects_.push_back(object);
    live_[object] = object->Serial;
    // The last object found live may have stood at this very address with another serial, so it is
    // forgotten.
    lastLive_ = nullptr;
    // The lock covers the process-wide tables, which other engine cores write too; the list's own
    // containers are changed outside it.
    TLiveObjects& live = LiveObjects();
    std::lock_guard<std::mutex> guard(live.Lock);
    live.Serials.Insert(reinterpret_cast<uintptr_t>(object), object->Serial);
    // Only the presence of the key is asked for in this table, so the value 1 has no meaning of
    // its own.
    live.LiveSerials.Insert((object->Serial & SerialMask) + 2, 1);
}

TKrellScriptObject* TKrellScriptObjectList::Items(int32_t i) const
{
    if (i < 0 || i >= Count())
        throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return objects_[static_cast<size_t>(i)];
}

// Raising the change count makes the wrapper remembered by FindByInstance out of date. An entry
// left without wrappers is erased, and Free relies on that to recognise the last wrapper of an
// instance.
void TKrellScriptObjectList::Unindex(TKrellScriptObject* object)
{
    indexChanges_.fetch_add(1, std::memory_order_release);
    auto it = byInstance_.find(object->HeldInstance());
    if (it == byInstance_.end())
        return;
    std::erase(it->second, object);
    if (it->second.empty())
        byInstance_.erase(it);
}

// The caller must already have taken the object out of objects_. Unindexing comes first, because
// it needs the instance the object still holds.
void TKrellScriptObjectList::Free(TKrellScriptObject* object)
{
    Unindex(object);
    live_.erase(object);
    lastLive_ = nullptr;
    // The interface is dropped without being released.
    object->Intf = nullptr;
    TObject* instance = object->GetInstance();
    // Decided before the delete, while the instance can still be asked for, and carried out after
    // it. With two wrappers on one instance, freeing the first still finds an entry and releases
    // nothing; freeing the second finds none and looks up the release function.
    const TKrellInstanceRelease release = byInstance_.count(instance) == 0 ? ReleaseOf(instance) : nullptr;
    delete object;
    if (release != nullptr)
        release(instance);
}

void TKrellScriptObjectList::RemoveAt(int32_t index)
{
    // Items throws for an index out of range, so nothing has been erased by then.
    TKrellScriptObject* object = Items(index);
    objects_.erase(objects_.begin() + index);
    Free(object);
}

void TKrellScriptObjectList::Clear()
{
    // Frees the newest first and takes each object off the list before freeing it, so a release
    // function that looks at the list does not meet a half-freed object. The list is tested anew
    // each time, so objects added meanwhile go too.
    while (!objects_.empty()) {
        TKrellScriptObject* object = objects_.back();
        objects_.pop_back();
        Free(object);
    }
}

TKrellScriptObject* TKrellScriptObjectList::FindByInstance(const TObject* instance) const
{
    if (TKrellScriptObject* last = LastFoundWrapper(instance))
        return last;
    // A host object freed behind the wrappers' back is never read.
    if (!IsLiveInstance(instance))
        return nullptr;
    // Read before the search, so a change made during it leaves the remembered count behind and
    // the remembered wrapper out of date.
    const uint64_t changes = indexChanges_.load(std::memory_order_acquire);
    auto found = byInstance_.find(instance);
    if (found == byInstance_.end())
        return nullptr;
    // Searches from the newest wrapper and takes one whose class record has the name of the
    // instance's class; wrappers made under another class name are passed over.
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
        if ((*it)->ClassRec->Name == instance->ClassName()) {
            foundInstance_ = instance;
            foundWrapper_ = *it;
            foundChanges_ = changes;
            return *it;
        }
    return nullptr;
}

// Gives the newest wrapper whatever its class. It does not check that the instance lives; it uses
// the pointer as a key and nothing more.
TKrellScriptObject* TKrellScriptObjectList::FindAnyByInstance(const TObject* instance) const
{
    auto found = byInstance_.find(instance);
    return found != byInstance_.end() && !found->second.empty() ? found->second.back() : nullptr;
}

void TKrellScriptObjectList::RemoveObject(TKrellScriptObject* object)
{
    // The pointer may be stale: it is compared, never followed, until the list knows it.
    auto it = live_.find(object);
    if (it == live_.end())
        return;
    const uint64_t serial = it->second;
    // The list is compared by serial, which belongs to one object alone, starting at the end where
    // the newest objects are.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        if (objects_[static_cast<size_t>(i)]->Serial == serial) {
            RemoveAt(i);
            return;
        }
    }
}

// Answers for the objects of this list alone, while FindLiveScriptObject covers the whole process.
// The address is looked up and the serial compared without reading the object.
bool TKrellScriptObjectList::IsLiveReferenceLookUp(const Variant& value) const
{
    const auto* object = static_cast<const TKrellScriptObject*>(value.VPointer);
    auto it = live_.find(object);
    if (it == live_.end())
        return false;
    // Remembered even if the reference turns out stale, because address and serial are a true pair
    // in any case.
    NoteLastFound(object, it->second);
    return (it->second & 0xFFFFFFFFFFFFull) == VariantObjectSerial(value);
}

bool TKrellScriptObjectList::IsLiveObject(const TKrellScriptObject* object) const
{
    if (object == nullptr)
        return false;
    // Add and Free forget the remembered object, so a match means it is still in the list and its
    // serial may be read.
    if (object == lastLive_)
        return lastSerial_ == object->Serial;
    auto it = live_.find(object);
    if (it == live_.end())
        return false;
    NoteLastFound(object, it->second);
    return it->second == object->Serial;
}

// Frees the objects that drop selects, newest first, and keeps the others in their old order. The
// list is empty during the sweep and is replaced at the end, so neither drop nor a release
// function may add or remove objects of this list meanwhile.
template <class Pred> void TKrellScriptObjectList::RemoveWhere(Pred drop)
{
    std::vector<TKrellScriptObject*> kept;
    kept.reserve(objects_.size());
    std::vector<TKrellScriptObject*> all;
    all.swap(objects_);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (drop(*it))
            Free(*it);
        else
            kept.push_back(*it);
    }
    // The kept objects were collected from back to front, so they are turned round to restore the
    // order that indexes refer to.
    std::reverse(kept.begin(), kept.end());
    objects_.swap(kept);
}

// Takes the wrappers made with life mark 1 for host instances, host classes and interfaces,
// whether or not something still refers to them.
void TKrellScriptObjectList::RemoveRunObjects()
{
    RemoveWhere([](const TKrellScriptObject* o) { return o->LifeMark >= 1; });
}

void TKrellScriptObjectList::RemoveObjectsOfClasses(const std::unordered_set<const TKrellClassRec*>& classes)
{
    if (classes.empty())
        return;
    // Objects with a negative life mark stay even when their class is in the set.
    RemoveWhere([&classes](const TKrellScriptObject* o) { return o->LifeMark >= 0 && classes.contains(o->ClassRec); });
}

namespace {

// The objects that the global symbols of the scripter refer to.
std::unordered_set<const TKrellScriptObject*> GloballyReferenced(const TKrellEngineCore& scripter)
{
    std::unordered_set<const TKrellScriptObject*> referenced;
    const TKrellSymbolTable& st = *scripter.SymbolTable;
    for (int32_t id = TKrellSymbolTable::NonameNamespace; id <= st.Card; ++id) {
        if (st.IsLocal(id))
            continue;
        Variant* value = st.GetAddress(id);
        if (value == nullptr || value == KrellUndefinedValue())
            continue;
        const Variant* held = DerefVariantOrNil(value);
        // A global can hold a reference to an object already freed; such a reference gives null
        // here and is not followed.
        if (const TKrellScriptObject* o = held != nullptr ? FindLiveScriptObject(*held) : nullptr)
            referenced.insert(o);
    }
    return referenced;
}

// A component with an owner is freed by that owner, so its wrapper is not treated as a temporary
// even when no global refers to it.
bool IsOwnedComponent(const TKrellScriptObject* object)
{
    const TObject* instance = object->GetInstance();
    if (!IsLiveInstance(instance))
        return false;
    const auto* component = dynamic_cast<const TComponent*>(instance);
    return component != nullptr && component->GetOwner() != nullptr;
}

} // namespace

bool TKrellScriptObjectList::IsReferenced(const TKrellScriptObject* object) const
{
    // The set of references is built anew for each call, which costs a pass over the symbol table;
    // a sweep over many objects should build it once, as FreeThreadTemporaries does.
    return IsOwnedComponent(object) || GloballyReferenced(*Scripter).contains(object);
}

// Frees the temporaries that one thread has made since the list had fromIndex entries. A negative
// index means from the start, and one past the end does nothing.
void TKrellScriptObjectList::FreeThreadTemporaries(int32_t fromIndex, std::thread::id threadId)
{
    const auto first = static_cast<size_t>(std::max(fromIndex, 0));
    if (first >= objects_.size())
        return;
    const std::unordered_set<const TKrellScriptObject*> referenced = GloballyReferenced(*Scripter);
    // Goes backwards, so that removing an object shifts just the entries already visited. With 13
    // objects and a start of 10 it visits 12, 11 and 10.
    for (size_t i = objects_.size(); i-- > first;) {
        TKrellScriptObject* o = objects_[i];
        if (o->LifeMark == 1 && o->ThreadId == threadId && !referenced.contains(o) && !IsOwnedComponent(o))
            RemoveAt(static_cast<int32_t>(i));
    }
}

void TKrellScriptObjectList::RemoveScriptDelegates()
{
    // A delegate is looked at only while the compile-time heap holds it: one of a script routine that the heap
    // has freed already marks its object for removal too.
    std::unordered_set<const TObject*> heap;
    const TKrellCompileTimeHeap& items = Scripter->CompileTimeHeap;
    for (int32_t i = 0; i < items.Count(); ++i)
        heap.insert(items.Items(i));
    RemoveWhere([&heap](const TKrellScriptObject* o) {
        // CreateDelegateObject puts this class reference on its objects, which tells them apart
        // without touching the delegate.
        if (o->ClassRef != TKrellDelegate::StaticClass())
            return false;
        // Tested before the cast below, which reads the delegate: one the heap no longer holds
        // must not be looked at.
        if (heap.count(o->GetInstance()) == 0)
            return true;
        const auto* d = dynamic_cast<const TKrellDelegate*>(o->GetInstance());
        return d != nullptr && d->Id >= TKrellSymbolTable::NonameNamespace;
    });
}

// ---- making objects ---------------------------------------------------------------------------------------------

TKrellScriptObject* CreateInstance(TKrellClassRec* classRec, const std::string& objectName)
{
    auto* object = new TKrellScriptObject(classRec);
    TKrellEngineCore& scripter = *classRec->Scripter;
    if (const TKrellClassDefinition* d = classRec->HostDefinition;
        d != nullptr && d->ClassKind == ckStaticArray && d->IsStaticArray != 0) {
        // Computed in 64 bits, since the distance between two 32-bit bounds can exceed 32 bits.
        // Bounds 1 to 10 give 9; an empty range such as 1 to 0 gives -1, the smallest value let
        // through.
        const int64_t bound = int64_t(d->High) - d->Low;
        if (bound < -1 || bound > INT32_MAX)
            throw ERangeError();
        const int32_t bounds[1] = {static_cast<int32_t>(bound)};
        auto array = std::make_unique<TKrellArray>(std::span<const int32_t>(bounds), d->ElemTypeId);
        array->SetBounds(d->Low, d->High);
        array->Scripter = &scripter;
        // The object takes over the array here; for a class of kind ckStaticArray its destructor
        // deletes it.
        object->SetInstance(array.release());
    }
    if (const TKrellClassDefinition* d = classRec->HostDefinition; d != nullptr && d->RecordSize > 0) {
        // Record memory starts zeroed. The positive DataSize set below tells FreeInstanceData that
        // the block begins at Data and came from the C allocator.
        object->Data = std::calloc(static_cast<size_t>(d->RecordSize), 1);
        if (object->Data == nullptr)
            throw EOutOfMemory("Out of memory");
        object->DataSize = d->RecordSize;
    }
    TKrellSymbolTable& table = *scripter.SymbolTable;
    TKrellClassRec* c = classRec;
    // Each class of the chain once, also when an ancestor is found again by name.
    std::vector<const TKrellClassRec*> seen;
    // Goes from the class itself up to its ancestors, so that a member of a derived class is added
    // first and AddProperty then keeps it. Within a class the fields come before the properties
    // and these before the methods.
    while (c != nullptr && std::find(seen.begin(), seen.end(), c) == seen.end()) {
        seen.push_back(c);
        const TKrellMemberList& members = c->Members;
        for (int32_t i = 0; i < members.Count(); ++i) {
            TKrellMemberRec* m = members.GetRecord(i);
            if (m->Kind != mkField)
                continue;
            TKrellProperty* p =
                object->AddProperty(members.GetKey(i), m->IsStatic() ? table.GetAddress(m->Id) : nullptr, m);
            // A script field of a simple type starts with its type's value.
            if (!m->IsStatic() && c->HostDefinition == nullptr && m->Id > 0 && m->Id <= table.Card &&
                p->ValuePtr != nullptr && p->ValuePtr->VType == varEmpty)
                *p->ValuePtr = StartingValueOfType(table.GetTypeId(m->Id));
            // A field of a named object bound to a host variable reads and writes that variable.
            if (!m->IsStatic() && !objectName.empty() && scripter.FieldBindings->GetCount() > 0)
                if (const TKrellFieldBinding* b =
                        scripter.FieldBindings->Find(objectName, classRec->Name, m->GetName()))
                    p->SetOwnDefinition(std::make_unique<TKrellVariableDefinition>(nullptr, nullptr, b->Address,
                                                                                   b->TypeName, b->FieldName));
        }
        for (int32_t i = 0; i < members.Count(); ++i) {
            TKrellMemberRec* m = members.GetRecord(i);
            if (m->Kind != mkProperty)
                continue;
            const int32_t key = members.GetKey(i);
            if (m->ViaHostProperty != 0)
                object->Properties.AddObject(key, new TKrellProperty(object, m, nullptr));
            else if (object->Properties.Find(key) == nullptr)
                object->AddProperty(key, nullptr, m);
        }
        for (int32_t i = 0; i < members.Count(); ++i) {
            TKrellMemberRec* m = members.GetRecord(i);
            // Static methods are left out of the object; GetPropertyPtr finds them through the
            // class record.
            if (m->Kind == mkMethod && !m->IsStatic())
                object->AddProperty(members.GetKey(i), nullptr, m);
        }
        TKrellClassRec* next = c->Ancestor;
        // A host class may have no direct link to its ancestor, just the name, which is then
        // looked up among the classes of this engine core. An unknown name ends the walk.
        if (next == nullptr && c->HostDefinition != nullptr)
            next = scripter.ClassList->FindClass(c->AncestorName);
        c = next;
    }
    return object;
}

TKrellScriptObject* CreateDelegateObject(TKrellClassRec* delegateClass, TKrellDelegate* delegate)
{
    TKrellScriptObject* object = CreateInstance(delegateClass, {});
    object->SetInstance(delegate);
    // RemoveScriptDelegates recognises delegate objects by this mark; without it the sweep would
    // pass them by.
    object->ClassRef = TKrellDelegate::StaticClass();
    return object;
}

// Gives the existing wrapper of a host instance or makes a new one, so that repeated access yields
// the same script object. An instance that is null or dead gives null; an unknown class throws or
// gives null, as the caller chose.
TKrellScriptObject* HostInstanceToScriptObject(TObject* instance, TKrellEngineCore* scripter, bool raiseIfUnknown)
{
    if (TKrellScriptObject* last = scripter->ScriptObjects->LastFoundWrapper(instance))
        return last;
    // A freed instance is never read, not even for its class.
    if (instance == nullptr || !IsLiveInstance(instance))
        return nullptr;
    if (TKrellScriptObject* existing = scripter->ScriptObjects->FindByInstance(instance))
        return existing;
    // An array object owns its array whatever array type it was made as (a vector held as a matrix row): a second
    // object over the same array would free it again.
    if (dynamic_cast<const TKrellArray*>(instance) != nullptr)
        if (TKrellScriptObject* owner = scripter->ScriptObjects->FindAnyByInstance(instance);
            owner != nullptr && owner->ClassRec->Kind == ckStaticArray)
            return owner;
    TKrellClassRec* classRec = scripter->ClassList->FindClassForInstance(instance);
    if (classRec == nullptr) {
        if (raiseIfUnknown)
            throw TKrellScriptFailure("Class \"" + instance->ClassName() + "\" not imported");
        return nullptr;
    }
    TKrellScriptObject* object = CreateInstance(classRec, {});
    object->SetInstance(instance);
    // Marks the wrapper as temporary: RemoveRunObjects frees it, and FreeThreadTemporaries does so
    // earlier if no global refers to it and no owner holds its component.
    object->LifeMark = 1;
    return object;
}

TKrellScriptObject* HostClassToScriptObject(TClass classRef, TKrellEngineCore* scripter)
{
    TKrellClassRec* classRec = scripter->ClassList->FindClass(classRef->Name());
    if (classRec == nullptr)
        throw TKrellScriptFailure("Class \"" + classRef->Name() + "\" not imported");
    TKrellScriptObject* object = CreateInstance(classRec, {});
    // The object has a class reference but no instance, and ToText tells it by that and writes
    // "Class of".
    object->ClassRef = classRef;
    // Made for one call, like the wrappers of host instances: the sweep after the run frees it.
    object->LifeMark = 1;
    return object;
}

// Returns null when the interface, its implementing object or a fitting class is missing, and
// leaves the reaction to the caller.
TKrellScriptObject* InterfaceToScriptObject(void* intf, const TObject* implementing, TKrellEngineCore* scripter,
                                            const std::string& typeName)
{
    if (intf == nullptr || implementing == nullptr || !IsLiveInstance(implementing))
        return nullptr;
    std::string className = typeName;
    // Without a type name the interface is guessed from the implementing class by replacing the
    // first letter: TShape is looked up as IShape. If that class is unknown, IUnknown serves as
    // the fallback.
    if (className.empty()) {
        className = implementing->ClassName();
        if (!className.empty())
            className[0] = 'I';
    }
    TKrellClassRec* classRec = scripter->ClassList->FindClass(className);
    if (classRec == nullptr)
        classRec = scripter->ClassList->FindClass("IUnknown");
    if (classRec == nullptr)
        return nullptr;
    TKrellScriptObject* object = CreateInstance(classRec, {});
    // The pointer is stored without taking a reference of its own, which fits Free dropping it
    // without a release. The implementing object must therefore be kept alive elsewhere.
    object->Intf = intf;
    object->IntfObject = const_cast<TObject*>(implementing);
    object->LifeMark = 1;
    return object;
}

void ScriptObjectToVariant(TKrellScriptObject* object, Variant& value)
{
    value.Clear();
    value.VType = varMachineObject;
    value.VPointer = object;
    const uint64_t serial = object != nullptr ? object->Serial : 0;
    // The low 48 bits of the serial are spread over the three reserved fields, lowest part first:
    // serial 0x10002 gives 2, 1 and 0. A null object carries 0, which no live object starts with.
    value.Reserved1 = static_cast<uint16_t>(serial);
    value.Reserved2 = static_cast<uint16_t>(serial >> 16);
    value.Reserved3 = static_cast<uint16_t>(serial >> 32);
}

Variant ScriptObjectToVariant(TKrellScriptObject* object)
{
    Variant v;
    ScriptObjectToVariant(object, v);
    return v;
}

// Either returns a live object or throws, so callers need no null check. A stale or null reference
// fails like a value of a wrong type; an empty value has a message of its own.
TKrellScriptObject* VariantToScriptObject(const Variant& value)
{
    if (value.VType == varMachineObject) {
        if (TKrellScriptObject* object = FindLiveScriptObject(value))
            return object;
        throw TKrellScriptFailure("Incompatible types");
    }
    if (value.VType == varEmpty)
        throw TKrellScriptFailure("Variant to script object conversion error");
    throw TKrellScriptFailure("Incompatible types");
}

} // namespace vx
