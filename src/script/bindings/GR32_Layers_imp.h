// GR32_Layers_imp: the layers of the raster library for scripts: layer collections, positioned, bitmap and
// rubber-band layers.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGR32_Layers(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GR32_Layers_impInitialization();
void GR32_Layers_impFinalization();

} // namespace vx
