// GLTilePlane_imp: the tile maps and tile planes of GLTilePlane for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLTilePlane(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLTilePlane_impInitialization();
void GLTilePlane_impFinalization();

} // namespace vx
