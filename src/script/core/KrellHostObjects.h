// The machine's table of the host objects that scripts hold: which are the scripts' own to free, which script objects
// wrap them, and which links scripts made to them. Host objects that the table watches tell it when they die (the
// run-time layer's destruction notices), so that no script reaches one after its death:
// - the wrappers of a dead object forget it, and calls through them raise "Nil object reference in call of %s",
//   also when a later object takes the same address;
// - an object a script made whose owner (GetOwner) does not free it with itself lives no longer than that owner;
// - a script frees only what it may: its own objects, components that leave an owner, collection items; freeing
//   anything else raises and leaves the object to its owner;
// - a link a bound member made from a holder to a script-given object is undone when that object dies first.
#pragma once

#include "rtl/SystemObject.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace vx {

class TKrellScriptObjectList;

// The script core's start-up: dying watched objects tell the table from here on.
void InitHostObjectTable();

// An object list whose wrappers forget the objects that die, from joining until leaving.
void JoinHostObjectTable(TKrellScriptObjectList* list);
void LeaveHostObjectTable(TKrellScriptObjectList* list);
// A host object that a script object wraps: its wrappers hear of its death.
void WatchHostObject(const TObject* instance);
namespace detail {
extern std::atomic<uint64_t> KrellHostObjectDeaths;
}
// How many watched host objects have died in the process so far, counted before their wrappers hear of it: a
// watched instance found live while the count stayed the same is live still (and no other object has its address).
inline uint64_t HostObjectDeaths()
{
    return detail::KrellHostObjectDeaths.load(std::memory_order_acquire);
}
// Tables of the bindings keyed by host objects (memory a bound member handed out, with its owner) hear of each
// watched object's death here, before another object can take its address. A routine added is called with the
// dead object's address, outside the table's lock; it treats the address as a key only and must not raise. At
// most eight routines, added at start-up.
using THostObjectDeathHook = void (*)(const TObject* dead);
void AddHostObjectDeathHook(THostObjectDeathHook hook);

// A new host object that a script made or that a bound member handed to its caller: the scripts' own to free. An
// owner that is not its component owner or its collection frees it not; it is freed when that owner dies.
void AdoptHostObject(TObject* instance);
bool IsScriptOwnedHostObject(const TObject* instance);
// Whether a script's Free may free the object: its own, a component that has an owner and is no sub-component (it
// leaves its owner and tells those linked to it), a collection item (it leaves its collection).
bool ScriptMayFree(const TObject* instance);
// Raises EInvalidPointer "Invalid pointer: %s is freed by its owner" unless ScriptMayFree.
void CheckScriptMayFree(const TObject* instance);
// A script's Free: frees the object after CheckScriptMayFree (nil does nothing).
void FreeHostObjectForScript(TObject* instance);

// A link from holder to linked that a bound member made for a script (a user list): when linked dies while holder
// lives, undo(holder, linkedAs) runs, linkedAs being the pointer the member was given (linked as its own type); a
// dying holder drops its links. Undo only compares addresses and must not raise.
using TKrellLinkUndo = void (*)(TObject* holder, void* linkedAs);
void TieHostObjects(TObject* holder, const TObject* linked, void* linkedAs, TKrellLinkUndo undo);
void UntieHostObjects(const TObject* holder, const TObject* linked);

} // namespace vx
