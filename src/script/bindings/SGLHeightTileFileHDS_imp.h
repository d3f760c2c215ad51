// SGLHeightTileFileHDS_imp: the world's height-tile file and its height source (SGLHeightTileFileHDS) for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSGLHeightTileFileHDS(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SGLHeightTileFileHDS_impInitialization();
void SGLHeightTileFileHDS_impFinalization();

} // namespace vx
