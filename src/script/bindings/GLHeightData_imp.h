// GLHeightData_imp: the height-data tiles and sources of GLHeightData for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLHeightData(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLHeightData_impInitialization();
void GLHeightData_impFinalization();

} // namespace vx

#include <cstddef>

namespace vx {

// Whether p .. p + bytes lies in the small-integer samples that a tile living now handed to a script through
// SmallIntData: the tile still holds those samples (its type unchanged, not released since).
bool IsScriptTileSmallInts(const void* p, size_t bytes);

} // namespace vx
