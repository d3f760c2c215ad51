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

} // namespace vx
