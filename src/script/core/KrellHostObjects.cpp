/*
 * Keeps one process-wide table of host objects that scripts own or have linked together, and
 * tidies it when such an object dies. Adopting or tying objects puts them under watch and enters
 * them in the table; the destruction notice then drops their entries, tells the script object
 * lists and the hooks, undoes links to the dead object and frees the script-owned objects that
 * depended on it. InitHostObjectTable has to run for any of this cleanup to happen. One lock
 * guards the table and is not recursive, so hooks, undo functions and deletions run after it is
 * released.
 */
#include "script/core/KrellHostObjects.h"

#include "rtl/ClassesPersistent.h"
#include "rtl/SysUtils.h"
#include "script/core/KrellChangeEpoch.h"
#include "script/core/KrellScriptObjects.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vx {

namespace detail {
std::atomic<uint64_t> KrellHostObjectDeaths{0};
} // namespace detail

namespace {

// One tie: when Linked dies before Holder, Undo is called with Holder and LinkedAs. It is called
// without a null test, so every tie needs a real function.
struct TLink {
    TObject* Holder = nullptr;
    const TObject* Linked = nullptr;
    void* LinkedAs = nullptr;
    TKrellLinkUndo Undo = nullptr;
};

struct THostObjectTable {
    std::mutex Lock;
    std::vector<TKrellScriptObjectList*> Lists;
    // The scripts' own objects, each with the owner that does not free it (nil for none) and its place in the
    // order of adoption.
    struct TOwn {
        const TObject* Owner = nullptr;
        uint64_t Order = 0;
    };
    // An entry with a non-null Owner has its mirror in Dependents under that owner; both change
    // under Lock.
    std::unordered_map<const TObject*, TOwn> Own;
    uint64_t Adopted = 0;
    // Such owners with the scripts' objects that die with them.
    std::unordered_map<const TObject*, std::unordered_set<TObject*>> Dependents;
    // Links by the linked object (a few holders each), and the linked objects of each holder.
    std::unordered_map<const TObject*, std::vector<TLink>> LinksTo;
    // The mirror of LinksTo: a holder is listed here for a linked object exactly while LinksTo has
    // a link between the two. It lets a dying holder find its links without a search of the whole
    // table.
    std::unordered_map<const TObject*, std::unordered_set<const TObject*>> LinksFrom;
};

// Never destroyed: objects of static lifetime die late.
THostObjectTable& Table()
{
    static THostObjectTable* const table = new THostObjectTable;
    return *table;
}

// The owner that an object's owner tree does not make free it: nil for components of that owner, items of that
// collection and objects without owner.
const TObject* OwnerThatKeepsNot(const TObject* instance)
{
    const auto* persistent = dynamic_cast<const TPersistent*>(instance);
    const TPersistent* owner = persistent != nullptr ? persistent->GetOwner() : nullptr;
    if (owner == nullptr)
        return nullptr;
    if (const auto* component = dynamic_cast<const TComponent*>(instance);
        component != nullptr && component->Owner() == owner)
        return nullptr;
    if (const auto* item = dynamic_cast<const TCollectionItem*>(instance);
        item != nullptr && item->Collection() == owner)
        return nullptr;
    return owner;
}

// Lock only serialises the adding of hooks. The destruction notice reads without it, relying on a
// slot being filled before Count covers it.
struct TDeathHooks {
    std::mutex Lock;
    std::array<std::atomic<THostObjectDeathHook>, 8> Hooks{};
    std::atomic<size_t> Count{0};
};

// Kept for the program's life, as the table is: objects made before it may die after static destruction began.
TDeathHooks& DeathHooks()
{
    static TDeathHooks* const hooks = new TDeathHooks;
    return *hooks;
}

// Drops the key together with its last value, so no empty set stays behind for an address that a
// later object may get. A missing key is ignored.
template <class K, class V>
void EraseValue(std::unordered_map<K, std::unordered_set<V>>& map, const K& key, const V& value)
{
    auto it = map.find(key);
    if (it == map.end())
        return;
    it->second.erase(value);
    if (it->second.empty())
        map.erase(it);
}

// The destruction notice: the object's parts are gone, so it is a key here and nothing reads through it.
void HostObjectDied(const TObject* dead)
{
    detail::KrellHostObjectDeaths.fetch_add(1, std::memory_order_release);
    NoteKrellChangeEpoch();
    THostObjectTable& t = Table();
    std::vector<TObject*> dependents;
    std::vector<TLink> undo;
    {
        // Everything the later steps need is copied or moved out in this block, because deleting a
        // dependent re-enters this function and takes the same lock.
        std::lock_guard<std::mutex> guard(t.Lock);
        if (auto own = t.Own.find(dead); own != t.Own.end()) {
            if (own->second.Owner != nullptr)
                EraseValue(t.Dependents, own->second.Owner, const_cast<TObject*>(dead));
            t.Own.erase(own);
        }
        if (auto it = t.Dependents.find(dead); it != t.Dependents.end()) {
            // Each dependent still has its Own entry here, which the sort reads for its order:
            // objects adopted as 1, 2 and 3 are freed as 3, 2, 1.
            dependents.assign(it->second.begin(), it->second.end());
            t.Dependents.erase(it);
            // Last made first, as an owner frees what it owns.
            std::sort(dependents.begin(), dependents.end(),
                      [&t](TObject* a, TObject* b) { return t.Own[a].Order > t.Own[b].Order; });
        }
        if (auto it = t.LinksTo.find(dead); it != t.LinksTo.end()) {
            undo = std::move(it->second);
            t.LinksTo.erase(it);
            for (const TLink& link : undo)
                EraseValue(t.LinksFrom, static_cast<const TObject*>(link.Holder), dead);
        }
        // The dead object as a holder: its links are dropped without calling Undo, since there is
        // no holder left to change.
        if (auto it = t.LinksFrom.find(dead); it != t.LinksFrom.end()) {
            for (const TObject* linked : it->second)
                if (auto to = t.LinksTo.find(linked); to != t.LinksTo.end()) {
                    std::erase_if(to->second, [dead](const TLink& link) { return link.Holder == dead; });
                    if (to->second.empty())
                        t.LinksTo.erase(to);
                }
            t.LinksFrom.erase(it);
        }
        // Runs under the lock, so no list can leave the table halfway through; ForgetInstance must
        // therefore not call back into functions that take this lock.
        for (TKrellScriptObjectList* list : t.Lists)
            list->ForgetInstance(dead);
    }
    TDeathHooks& hooks = DeathHooks();
    const size_t hookCount = hooks.Count.load(std::memory_order_acquire);
    for (size_t i = 0; i < hookCount; ++i)
        if (THostObjectDeathHook hook = hooks.Hooks[i].load(std::memory_order_acquire))
            hook(dead);
    // Holders are alive here: a dying holder dropped its links above.
    for (const TLink& link : undo)
        link.Undo(link.Holder, link.LinkedAs);
    // Each still the scripts' and still of this owner when its turn comes: freeing one may free another.
    for (TObject* dependent : dependents) {
        {
            // If deleting the first dependent also destroyed the second, the nested notice has
            // erased the second's entry, and the lookup skips it instead of deleting it twice.
            std::lock_guard<std::mutex> guard(t.Lock);
            auto own = t.Own.find(dependent);
            if (own == t.Own.end() || own->second.Owner != dead)
                continue;
            // With the owner cleared, the nested notice for this dependent only erases its own
            // entry and does not look under the dead owner.
            own->second.Owner = nullptr;
        }
        delete dependent;
    }
}

} // namespace

void InitHostObjectTable()
{
    SetDestructionNotice(&HostObjectDied);
}

// Adding the same hook again changes nothing. There are eight slots and no removal, so a ninth
// different hook throws.
void AddHostObjectDeathHook(THostObjectDeathHook hook)
{
    TDeathHooks& hooks = DeathHooks();
    std::lock_guard<std::mutex> guard(hooks.Lock);
    const size_t n = hooks.Count.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i)
        if (hooks.Hooks[i].load(std::memory_order_relaxed) == hook)
            return;
    if (n == hooks.Hooks.size())
        throw EInvalidOperation("Too many host object death hooks");
    // The slot is stored before the count: a reader that sees the new count also sees the hook.
    hooks.Hooks[n].store(hook, std::memory_order_release);
    hooks.Count.store(n + 1, std::memory_order_release);
}

void JoinHostObjectTable(TKrellScriptObjectList* list)
{
    THostObjectTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    t.Lists.push_back(list);
}

// The table holds plain pointers, so a list has to leave before it is destroyed, or the next death
// would call into it.
void LeaveHostObjectTable(TKrellScriptObjectList* list)
{
    THostObjectTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    std::erase(t.Lists, list);
}

void WatchHostObject(const TObject* instance)
{
    if (instance != nullptr)
        WatchDestruction(instance);
}

// Hands the object to the scripts. Null or dead instances are ignored, and a second adoption keeps
// the first owner and order.
void AdoptHostObject(TObject* instance)
{
    if (instance == nullptr || !IsLiveInstance(instance))
        return;
    const TObject* owner = OwnerThatKeepsNot(instance);
    // Both are watched before the entry is made, as the table learns of a death only through the
    // notice.
    WatchDestruction(instance);
    if (owner != nullptr)
        WatchDestruction(owner);
    THostObjectTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    // The counter rises even when the entry exists, so orders may have gaps: adopting A, A, B
    // gives A 1 and B 3. Only their sequence matters.
    auto [own, added] = t.Own.try_emplace(instance, THostObjectTable::TOwn{owner, ++t.Adopted});
    if (!added)
        return;
    if (owner != nullptr)
        t.Dependents[owner].insert(instance);
}

bool IsScriptOwnedHostObject(const TObject* instance)
{
    THostObjectTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    return t.Own.contains(instance);
}

// Adopted objects may be freed, and so may components with an owner that are not subcomponents,
// and items inside a collection. Anything else, null and dead instances included, is refused.
bool ScriptMayFree(const TObject* instance)
{
    if (instance == nullptr || !IsLiveInstance(instance))
        return false;
    if (IsScriptOwnedHostObject(instance))
        return true;
    if (const auto* component = dynamic_cast<const TComponent*>(instance))
        return component->Owner() != nullptr && !component->ComponentStyle().Contains(csSubComponent);
    if (const auto* item = dynamic_cast<const TCollectionItem*>(instance))
        return item->Collection() != nullptr;
    return false;
}

void CheckScriptMayFree(const TObject* instance)
{
    // The class name is read only from a live instance; a dead one gets neutral wording.
    if (!ScriptMayFree(instance))
        throw EInvalidPointer("Invalid pointer: " + (IsLiveInstance(instance) ? instance->ClassName() : "the object") +
                              " is freed by its owner");
}

void FreeHostObjectForScript(TObject* instance)
{
    // Null returns before the check, which would otherwise throw for it.
    if (instance == nullptr)
        return;
    CheckScriptMayFree(instance);
    delete instance;
}

// Records that holder refers to linked, so that the reference is undone if linked dies first. Null
// objects and an object tied to itself are ignored.
void TieHostObjects(TObject* holder, const TObject* linked, void* linkedAs, TKrellLinkUndo undo)
{
    if (holder == nullptr || linked == nullptr || holder == linked)
        return;
    WatchDestruction(holder);
    WatchDestruction(linked);
    THostObjectTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    std::vector<TLink>& links = t.LinksTo[linked];
    // One link per pair: a second tie of the same two objects is dropped, and the first one's
    // linkedAs and undo stay in force.
    if (std::any_of(links.begin(), links.end(), [holder](const TLink& link) { return link.Holder == holder; }))
        return;
    links.push_back({holder, linked, linkedAs, undo});
    t.LinksFrom[holder].insert(linked);
}

// Forgets the tie without calling Undo; for when the holder has let go of the object itself. An
// unknown pair changes nothing.
void UntieHostObjects(const TObject* holder, const TObject* linked)
{
    THostObjectTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    auto to = t.LinksTo.find(linked);
    if (to == t.LinksTo.end())
        return;
    const size_t before = to->second.size();
    std::erase_if(to->second, [holder](const TLink& link) { return link.Holder == holder; });
    // An unchanged size means this holder had no link here, so the mirror in LinksFrom has nothing
    // to remove either.
    if (to->second.size() == before)
        return;
    if (to->second.empty())
        t.LinksTo.erase(to);
    EraseValue(t.LinksFrom, holder, linked);
}

} // namespace vx
