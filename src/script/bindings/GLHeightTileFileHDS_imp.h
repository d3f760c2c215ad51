// GLHeightTileFileHDS_imp: the height-tile-file height source of GLHeightTileFileHDS for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLHeightTileFileHDS(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLHeightTileFileHDS_impInitialization();
void GLHeightTileFileHDS_impFinalization();

} // namespace vx
