#include "rtl/SystemObject.h"

#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <atomic>
#include <map>
#include <unordered_set>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vx {

namespace {

// A set of 8-byte-aligned addresses as a bitmap over the address space, one bit per 8 bytes, in a three-level
// table (bits 46..34, 33..20, 19..3 of the address) whose nodes are made on first use and never freed. Joining and
// leaving are one atomic bit operation on a word beside those of the neighbouring objects, so objects made in a
// row touch the same cache lines, and threads never wait on a lock. Addresses above 47 bits, which the system
// hands out only when asked for them, go to a locked hash set.
class TAddressSet {
public:
    void Insert(const void* p) { Update(p, true); }
    void Erase(const void* p) { Update(p, false); }
    bool Contains(const void* p) const
    {
        const auto a = reinterpret_cast<uintptr_t>(p);
        if (a == 0 || (a & 7) != 0)
            return false;
        if ((a >> 47) != 0) {
            std::lock_guard<std::mutex> guard(highLock_);
            return high_.contains(a);
        }
        const TMid* mid = top_[a >> 34].load(std::memory_order_acquire);
        if (mid == nullptr)
            return false;
        const TLeaf* leaf = mid->Leaves[(a >> 20) & (MidSize - 1)].load(std::memory_order_acquire);
        if (leaf == nullptr)
            return false;
        const uintptr_t bit = (a >> 3) & (LeafBits - 1);
        return (leaf->Words[bit >> 6].load(std::memory_order_acquire) >> (bit & 63) & 1) != 0;
    }

private:
    static constexpr size_t TopSize = size_t(1) << 13;
    static constexpr size_t MidSize = size_t(1) << 14;
    static constexpr size_t LeafBits = size_t(1) << 17;
    struct TLeaf {
        std::atomic<uint64_t> Words[LeafBits / 64];
    };
    struct TMid {
        std::atomic<TLeaf*> Leaves[MidSize];
    };

    // The node in slot, made when missing; a node made at the same time by another thread wins.
    template <class T> static T* NodeIn(std::atomic<T*>& slot)
    {
        T* node = slot.load(std::memory_order_acquire);
        if (node != nullptr)
            return node;
        auto* made = new T{};
        if (slot.compare_exchange_strong(node, made, std::memory_order_acq_rel))
            return made;
        delete made;
        return node;
    }

    void Update(const void* p, bool present)
    {
        const auto a = reinterpret_cast<uintptr_t>(p);
        if ((a >> 47) != 0 || (a & 7) != 0) {
            std::lock_guard<std::mutex> guard(highLock_);
            if (present)
                high_.insert(a);
            else
                high_.erase(a);
            return;
        }
        TMid* mid = NodeIn(top_[a >> 34]);
        TLeaf* leaf = NodeIn(mid->Leaves[(a >> 20) & (MidSize - 1)]);
        const uintptr_t bit = (a >> 3) & (LeafBits - 1);
        const uint64_t mask = uint64_t(1) << (bit & 63);
        if (present)
            leaf->Words[bit >> 6].fetch_or(mask, std::memory_order_acq_rel);
        else
            leaf->Words[bit >> 6].fetch_and(~mask, std::memory_order_acq_rel);
    }

    std::atomic<TMid*> top_[TopSize] = {};
    mutable std::mutex highLock_;
    std::unordered_set<uintptr_t> high_;
};

// Never destroyed: objects of static lifetime leave the registry late.
TAddressSet& LiveInstances()
{
    static TAddressSet* const set = new TAddressSet;
    return *set;
}

TAddressSet& ClassDescriptors()
{
    static TAddressSet* const set = new TAddressSet;
    return *set;
}

TAddressSet& WatchedInstances()
{
    static TAddressSet* const set = new TAddressSet;
    return *set;
}

// Set by the first mark, so that a process that marks nothing pays one load per destruction.
std::atomic<bool> anyWatched{false};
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
    WatchedInstances().Insert(instance);
    if (!anyWatched.load(std::memory_order_relaxed))
        anyWatched.store(true, std::memory_order_release);
}

TClassInfo::TClassInfo(std::string name, TClass parent, TClassFactory factory, TPublishProc publish,
                       bool handlesNotification)
    : name_(std::move(name)), parent_(parent), factory_(factory), publish_(publish),
      handlesNotification_(handlesNotification || (parent != nullptr && parent->handlesNotification_))
{
    ClassDescriptors().Insert(this);
}

TClassInfo::~TClassInfo()
{
    ClassDescriptors().Erase(this);
}

bool TClassInfo::InheritsFrom(TClass ancestor) const
{
    for (TClass c = this; c != nullptr; c = c->parent_)
        if (c == ancestor)
            return true;
    return false;
}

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

TObject::TObject()
{
    LiveInstances().Insert(this);
}

TObject::~TObject()
{
    LiveInstances().Erase(this);
    if (anyWatched.load(std::memory_order_acquire) && WatchedInstances().Contains(this)) {
        WatchedInstances().Erase(this);
        if (const TDestructionNotice notice = destructionNotice.load(std::memory_order_acquire))
            notice(this);
    }
}

TClass TObject::StaticClass()
{
    static const TClassInfo info("TObject", nullptr, {TClassShape::Plain, []() { return new TObject(); }});
    return &info;
}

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

TClassRegistry& Registry()
{
    static TClassRegistry registry;
    return registry;
}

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

void RegisterClasses(std::initializer_list<TClass> classes)
{
    for (TClass c : classes)
        RegisterClass(c);
}

void RegisterClassAlias(TClass aClass, const std::string& alias)
{
    RegisterClass(aClass);
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    AddName(r, alias, aClass);
}

void UnRegisterClass(TClass aClass)
{
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    auto names = r.namesOf.find(aClass);
    if (names == r.namesOf.end())
        return;
    for (const std::string& name : names->second)
        r.byName.erase(name);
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

double TValue::AsFloat() const
{
    if (v_.index() == 2)
        return std::get<double>(v_);
    return static_cast<double>(AsInteger());
}

bool TValue::AsBoolean() const
{
    if (v_.index() == 3)
        return std::get<bool>(v_);
    return AsInteger() != 0;
}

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

std::unique_ptr<TMethodCode> NewGenericMethodCode(TGenericHandler handler)
{
    auto code = std::make_unique<TMethodCode>();
    code->Generic = std::move(handler);
    return code;
}

} // namespace vx
