// HeightTileFile_imp: the height-tile file of HeightTileFile for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterHeightTileFile(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void HeightTileFile_impInitialization();
void HeightTileFile_impFinalization();

} // namespace vx
