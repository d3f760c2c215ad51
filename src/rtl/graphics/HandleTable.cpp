/*
 * Keeps one process-wide map from 32-bit ids to object pointers, each stored with its kind. A
 * lookup succeeds only with the kind the id was made with. The table doesn't own the objects, so
 * an id must be dropped when its object goes.
 */
#include "rtl/graphics/HandleTable.h"

#include <unordered_map>

namespace vx {

namespace {

struct THandleEntry {
    THandleKind Kind;
    void* Object;
};

struct THandleTable {
    std::unordered_map<uint32_t, THandleEntry> Entries;
    uint32_t Next = 1;
};

THandleTable& Handles()
{
    static THandleTable table;
    return table;
}

} // namespace

uint32_t NewHandleId(THandleKind kind, void* object)
{
    auto& table = Handles();
    // Ids wrap around after 2^32 - 1 handles; an id in use is skipped, 0 never given.
    while (table.Next == 0 || table.Entries.count(table.Next) != 0)
        ++table.Next;
    const uint32_t id = table.Next++;
    table.Entries[id] = THandleEntry{kind, object};
    return id;
}

void* HandleObject(uint32_t id, THandleKind kind)
{
    auto& entries = Handles().Entries;
    auto it = entries.find(id);
    return it != entries.end() && it->second.Kind == kind ? it->second.Object : nullptr;
}

void DropHandleId(uint32_t id)
{
    Handles().Entries.erase(id);
}

void ForEachHandle(THandleKind kind, const std::function<void(uint32_t id, void* object)>& f)
{
    // f must not create or drop handles, as that changes the map during the iteration.
    for (const auto& [id, entry] : Handles().Entries)
        if (entry.Kind == kind)
            f(id, entry.Object);
}

} // namespace vx
