// GR32_Image_imp: the image controls of the raster library for scripts: paint stages, paint boxes, image controls
// and image views, and bitmap collections and lists.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGR32_Image(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GR32_Image_impInitialization();
void GR32_Image_impFinalization();

} // namespace vx
