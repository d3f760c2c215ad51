// GLTerrainRenderer_imp: the terrain renderer of GLTerrainRenderer for scripts: its events, styles and tile-management
// flags, and the renderer's heights, ray casts and counts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLTerrainRenderer(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLTerrainRenderer_impInitialization();
void GLTerrainRenderer_impFinalization();

} // namespace vx
