/*
 * Keeps the run-time identity of objects and classes. Constructors and destructors of TObject and
 * TClassInfo enter and remove their addresses in two address sets, so a pointer can be checked
 * without being read. A separate registry under one mutex maps upper-cased names to descriptors,
 * whose factories then build instances by shape. Destruction of a watched object ends in a call to
 * the process-wide notice routine. The rest converts TValue slots between kinds, raising
 * EConvertError where no conversion exists, and wraps generic handlers as method codes.
 */
#include "rtl/SystemObject.h"

#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <atomic>
#include <map>
#include <unordered_set>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vx {

namespace {

// A set of 8-byte-aligned addresses as a bitmap over the address space, one bit per 8 bytes, in a three-level
// table (bits 46..34, 33..20, 19..3 of the address) whose nodes are made on first use and never freed. Joining and
// leaving are one atomic bit operation on a word beside those of the neighbouring objects, so objects made in a
// row touch the same cache lines, and threads never wait on a lock. Each member may carry a mark, kept in a word
// beside its own so that leaving reads it from the same cache line. Addresses above 47 bits, which the system
// hands out only when asked for them, go to locked hash sets.
class TAddressSet {
public:
    void Insert(const void* p)
    {
        const auto a = reinterpret_cast<uintptr_t>(p);
        if (IsHigh(a))
            return UpdateHigh(high_, a, true);
        TWords& w = WordsOf(a);
        w.Members.fetch_or(Bit(a), std::memory_order_acq_rel);
    }
    void Erase(const void* p) { EraseMarked(p); }
    bool Contains(const void* p) const
    {
        const auto a = reinterpret_cast<uintptr_t>(p);
        // Unaligned values must go first: 0x1239 would select the same bit as 0x1238 and pass for
        // the object there.
        if (a == 0 || (a & 7) != 0)
            return false;
        // The top table has 2^13 entries, so a >> 34 stays inside it only for addresses below
        // 2^47.
        if ((a >> 47) != 0)
            return ContainsHigh(high_, a);
        const TWords* w = FindWords(a);
        return w != nullptr && (w->Members.load(std::memory_order_acquire) & Bit(a)) != 0;
    }
    // Marks a member; nothing for another address.
    void Mark(const void* p)
    {
        const auto a = reinterpret_cast<uintptr_t>(p);
        if (a == 0 || (a & 7) != 0)
            return;
        if ((a >> 47) != 0) {
            if (ContainsHigh(high_, a))
                UpdateHigh(highMarks_, a, true);
            return;
        }
        // The mark is tested before it is set, so watching the same object again costs loads and
        // no write to the shared cache line.
        TWords* w = FindWords(a);
        if (w != nullptr && (w->Members.load(std::memory_order_acquire) & Bit(a)) != 0 &&
            (w->Marks.load(std::memory_order_acquire) & Bit(a)) == 0)
            w->Marks.fetch_or(Bit(a), std::memory_order_acq_rel);
    }
    // Erases p; whether it carried a mark, which goes with it.
    bool EraseMarked(const void* p)
    {
        const auto a = reinterpret_cast<uintptr_t>(p);
        if (IsHigh(a)) {
            UpdateHigh(high_, a, false);
            const bool marked = ContainsHigh(highMarks_, a);
            if (marked)
                UpdateHigh(highMarks_, a, false);
            return marked;
        }
        // The mark is cleared along with the membership; otherwise a new object built at the same
        // address would start out watched.
        TWords& w = WordsOf(a);
        const uint64_t bit = Bit(a);
        w.Members.fetch_and(~bit, std::memory_order_acq_rel);
        if ((w.Marks.load(std::memory_order_acquire) & bit) == 0)
            return false;
        w.Marks.fetch_and(~bit, std::memory_order_acq_rel);
        return true;
    }

private:
    // The sizes match the index bits: 13 for the top, 14 for the middle, 17 for the leaf. One leaf
    // covers 2^17 * 8 bytes, that is 1 MiB of addresses, and one pair of words covers 512 bytes.
    static constexpr size_t TopSize = size_t(1) << 13;
    static constexpr size_t MidSize = size_t(1) << 14;
    static constexpr size_t LeafBits = size_t(1) << 17;
    struct TWords {
        std::atomic<uint64_t> Members;
        std::atomic<uint64_t> Marks;
    };
    struct TLeaf {
        TWords Words[LeafBits / 64];
    };
    struct TMid {
        std::atomic<TLeaf*> Leaves[MidSize];
    };

    static bool IsHigh(uintptr_t a) { return (a >> 47) != 0 || (a & 7) != 0; }
    // For 0x1238, a >> 3 is 583: word 583 >> 6 = 9 of the leaf, bit 583 & 63 = 7.
    static uint64_t Bit(uintptr_t a) { return uint64_t(1) << (((a >> 3) & (LeafBits - 1)) & 63); }

    // The node in slot, made when missing; a node made at the same time by another thread wins.
    template <class T> static T* NodeIn(std::atomic<T*>& slot)
    {
        T* node = slot.load(std::memory_order_acquire);
        if (node != nullptr)
            return node;
        auto* made = new T{};
        // The strong form matters: a spurious failure would leave node null and return it. On a
        // real failure node holds the winner's node, and the one made here can be deleted because
        // no other thread has seen it.
        if (slot.compare_exchange_strong(node, made, std::memory_order_acq_rel))
            return made;
        delete made;
        return node;
    }

    TWords& WordsOf(uintptr_t a)
    {
        TMid* mid = NodeIn(top_[a >> 34]);
        TLeaf* leaf = NodeIn(mid->Leaves[(a >> 20) & (MidSize - 1)]);
        return leaf->Words[((a >> 3) & (LeafBits - 1)) >> 6];
    }
    // Lookups create no nodes, so asking about arbitrary values uses no memory. The caller must
    // have excluded addresses from 2^47 up.
    const TWords* FindWords(uintptr_t a) const
    {
        const TMid* mid = top_[a >> 34].load(std::memory_order_acquire);
        if (mid == nullptr)
            return nullptr;
        const TLeaf* leaf = mid->Leaves[(a >> 20) & (MidSize - 1)].load(std::memory_order_acquire);
        return leaf != nullptr ? &leaf->Words[((a >> 3) & (LeafBits - 1)) >> 6] : nullptr;
    }
    TWords* FindWords(uintptr_t a) { return const_cast<TWords*>(std::as_const(*this).FindWords(a)); }

    bool ContainsHigh(const std::unordered_set<uintptr_t>& set, uintptr_t a) const
    {
        std::lock_guard<std::mutex> guard(highLock_);
        return set.contains(a);
    }
    void UpdateHigh(std::unordered_set<uintptr_t>& set, uintptr_t a, bool present)
    {
        std::lock_guard<std::mutex> guard(highLock_);
        if (present)
            set.insert(a);
        else
            set.erase(a);
    }

    std::atomic<TMid*> top_[TopSize] = {};
    mutable std::mutex highLock_;
    std::unordered_set<uintptr_t> high_;
    std::unordered_set<uintptr_t> highMarks_;
};

// Never destroyed: objects of static lifetime leave the registry late.
TAddressSet& LiveInstances()
{
    static TAddressSet* const set = new TAddressSet;
    return *set;
}

// Never destroyed either: descriptors are function-local statics that erase themselves while the
// program exits.
TAddressSet& ClassDescriptors()
{
    static TAddressSet* const set = new TAddressSet;
    return *set;
}

// Null until a routine is set; destructors of marked objects then skip the call.
std::atomic<TDestructionNotice> destructionNotice{nullptr};

} // namespace

bool IsLiveInstance(const void* p)
{
    return LiveInstances().Contains(p);
}

bool IsClassDescriptor(const void* p)
{
    return ClassDescriptors().Contains(p);
}

void SetDestructionNotice(TDestructionNotice notice)
{
    destructionNotice.store(notice, std::memory_order_release);
}

void WatchDestruction(const TObject* instance)
{
    // Only a live object carries the mark, so that it goes with the object.
    LiveInstances().Mark(instance);
}

TClassInfo::TClassInfo(std::string name, TClass parent, TClassFactory factory, TPublishProc publish,
                       bool handlesNotification)
    : name_(std::move(name)), parent_(parent), factory_(factory), publish_(publish),
      handlesNotification_(handlesNotification || (parent != nullptr && parent->handlesNotification_))
{
    // The address is the identity, so a descriptor must never move; Describe returns it by value,
    // which builds it directly in its final place.
    ClassDescriptors().Insert(this);
}

TClassInfo::~TClassInfo()
{
    ClassDescriptors().Erase(this);
}

// A class counts as its own ancestor; a nil ancestor gives false, since the walk stops before
// comparing nil.
bool TClassInfo::InheritsFrom(TClass ancestor) const
{
    for (TClass c = this; c != nullptr; c = c->parent_)
        if (c == ancestor)
            return true;
    return false;
}

// Components and collection items are refused here because their constructors need an owner or a
// collection. The caller owns the new object.
TObject* TClassInfo::Create() const
{
    if (factory_.Shape == TClassShape::Plain)
        return factory_.CreatePlain();
    throw EInvalidOperation("Cannot create an instance of " + name_);
}

TComponent* TClassInfo::CreateComponent(TComponent* owner) const
{
    if (factory_.Shape != TClassShape::Component)
        throw EInvalidOperation("Cannot create an instance of " + name_);
    return factory_.CreateComponent(owner);
}

TCollectionItem* TClassInfo::CreateItem(TCollection* collection) const
{
    if (factory_.Shape != TClassShape::CollectionItem)
        throw EInvalidOperation("Cannot create an instance of " + name_);
    return factory_.CreateItem(collection);
}

// Runs before the constructors of derived classes, so an object already counts as live while they
// execute.
TObject::TObject()
{
    LiveInstances().Insert(this);
}

TObject::~TObject()
{
    // The object leaves the registry before the notice, so IsLiveInstance is already false for it
    // inside the routine.
    if (LiveInstances().EraseMarked(this))
        if (const TDestructionNotice notice = destructionNotice.load(std::memory_order_acquire))
            notice(this);
}

TClass TObject::StaticClass()
{
    static const TClassInfo info("TObject", nullptr, {TClassShape::Plain, []() { return new TObject(); }});
    return &info;
}

// Bytes outside a to z must match exactly, independent of the locale: Name equals NAME, but
// accented letters in different case differ.
bool SameIdent(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

namespace {

// Must fold exactly as SameIdent does, or registry lookups and identifier comparisons would
// disagree.
std::string UpperIdent(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

struct TClassRegistry {
    std::mutex lock;
    std::map<std::string, TClass> byName; // upper-cased name or alias
    // The names each class is registered under, so that unregistering costs what the class has, not the
    // whole registry.
    std::unordered_map<TClass, std::vector<std::string>> namesOf;
};

// Built on first use, so static initialisers may register classes in whatever order they run.
TClassRegistry& Registry()
{
    static TClassRegistry registry;
    return registry;
}

// The caller holds the lock. Registering the same class again under a name changes nothing, so
// namesOf lists each name once; a different class under a taken name raises and the first one
// stays.
void AddName(TClassRegistry& r, const std::string& name, TClass aClass)
{
    auto [it, added] = r.byName.emplace(UpperIdent(name), aClass);
    if (!added && it->second != aClass)
        throw EFilerError("A class named " + name + " already exists");
    if (added)
        r.namesOf[aClass].push_back(it->first);
}

} // namespace

void RegisterClass(TClass aClass)
{
    Assert(aClass != nullptr, "RegisterClass: nil class");
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    AddName(r, aClass->Name(), aClass);
}

// Each class takes the lock on its own; when one raises, those before it stay registered.
void RegisterClasses(std::initializer_list<TClass> classes)
{
    for (TClass c : classes)
        RegisterClass(c);
}

void RegisterClassAlias(TClass aClass, const std::string& alias)
{
    // Has to come before the guard, because RegisterClass takes the same non-recursive mutex. If
    // the alias is taken, the class stays registered under its own name.
    RegisterClass(aClass);
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    AddName(r, alias, aClass);
}

// Removes the aliases together with the class name; an unregistered class is ignored.
void UnRegisterClass(TClass aClass)
{
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    auto names = r.namesOf.find(aClass);
    if (names == r.namesOf.end())
        return;
    for (const std::string& name : names->second)
        r.byName.erase(name);
    // Goes last, since the loop above reads the names stored in this entry.
    r.namesOf.erase(names);
}

TClass GetClass(const std::string& name)
{
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    auto it = r.byName.find(UpperIdent(name));
    return it == r.byName.end() ? nullptr : it->second;
}

TClass FindClass(const std::string& name)
{
    TClass c = GetClass(name);
    if (c == nullptr)
        throw EClassNotFound("Class " + name + " not found");
    return c;
}

// The case numbers here and below are positions in TStorage: 0 empty, 1 integer, 2 float, 3
// boolean, 4 string, 5 object, 6 pointer. Reordering the variant breaks them. Floats are cut
// towards zero, so -2.9 gives -2; strings are not parsed but raise.
int64_t TValue::AsInteger() const
{
    switch (v_.index()) {
    case 0:
        return 0;
    case 1:
        return std::get<int64_t>(v_);
    case 2:
        return static_cast<int64_t>(std::get<double>(v_));
    case 3:
        return std::get<bool>(v_) ? 1 : 0;
    default:
        throw EConvertError("Invalid argument: not an integer");
    }
}

// Other kinds go through AsInteger, so True gives 1.0 and empty 0.0. Integers beyond 2^53 may be
// rounded.
double TValue::AsFloat() const
{
    if (v_.index() == 2)
        return std::get<double>(v_);
    return static_cast<double>(AsInteger());
}

// A float is truncated first, so 0.5 gives False and 1.5 True.
bool TValue::AsBoolean() const
{
    if (v_.index() == 3)
        return std::get<bool>(v_);
    return AsInteger() != 0;
}

// Empty gives empty text, while floats, objects and pointers raise.
std::string TValue::AsString() const
{
    switch (v_.index()) {
    case 0:
        return {};
    case 1:
        return std::to_string(std::get<int64_t>(v_));
    case 3:
        return std::get<bool>(v_) ? "True" : "False";
    case 4:
        return std::get<std::string>(v_);
    default:
        throw EConvertError("Invalid argument: not a string");
    }
}

// A raw pointer is refused even when it is nil, as its slot does not say that it points at a
// TObject; AsPointer accepts both kinds.
TObject* TValue::AsObject() const
{
    if (v_.index() == 0)
        return nullptr;
    if (v_.index() == 5)
        return std::get<TObject*>(v_);
    throw EConvertError("Invalid argument: not an object");
}

void* TValue::AsPointer() const
{
    switch (v_.index()) {
    case 0:
        return nullptr;
    case 5:
        return std::get<TObject*>(v_);
    case 6:
        return std::get<void*>(v_);
    default:
        throw EConvertError("Invalid argument: not a pointer");
    }
}

// Signature stays null, so calls take the slot path and find Generic there. The handler must not
// be empty: the call would then go to CallSlots, which is null here. Each call makes a distinct
// method, even for equal handlers, because method values compare the code's address.
std::unique_ptr<TMethodCode> NewGenericMethodCode(TGenericHandler handler)
{
    auto code = std::make_unique<TMethodCode>();
    code->Generic = std::move(handler);
    return code;
}

} // namespace vx
