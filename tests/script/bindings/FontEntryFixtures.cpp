/*
 * Casts integer handles back to font entries, so that a test can count an entry's clients and
 * references, take or drop a reference, and ask whether the manager still lists that entry.
 */
#include "FontEntryFixtures.h"

#include "engine/objects/GLSpaceText.h"

namespace vx {

int FontEntryClientCount(uintptr_t entry)
{
    return static_cast<int>(reinterpret_cast<PFontEntry>(entry)->Clients.size());
}

int FontEntryRefCount(uintptr_t entry)
{
    return reinterpret_cast<PFontEntry>(entry)->RefCount;
}

void ReleaseFontEntry(uintptr_t entry)
{
    FontManager()->Release(reinterpret_cast<PFontEntry>(entry), nullptr);
}

uintptr_t HoldFontEntry()
{
    return reinterpret_cast<uintptr_t>(FontManager()->GetFontBase("DejaVu Sans", {}, 0, 0, 32, 127, nullptr));
}

bool FontEntryLives(uintptr_t entry)
{
    return FontManager()->IndexOf(reinterpret_cast<void*>(entry)) >= 0;
}

} // namespace vx
