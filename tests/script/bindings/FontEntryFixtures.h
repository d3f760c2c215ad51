// The font manager's entries as the bindings' tests read them, apart from the script headers (the font unit's and
// the script compiler's headers cannot meet in one source file).
#pragma once

#include <cstdint>

namespace vx {

// The clients and references of a live entry of the process's font manager.
int FontEntryClientCount(uintptr_t entry);
int FontEntryRefCount(uintptr_t entry);
// One reference of the entry less, without a client.
void ReleaseFontEntry(uintptr_t entry);
// A reference of the host's own (as a text object takes one) to the entry of DejaVu Sans, 32..127.
uintptr_t HoldFontEntry();
// Whether the process's font manager still keeps the entry.
bool FontEntryLives(uintptr_t entry);

} // namespace vx
