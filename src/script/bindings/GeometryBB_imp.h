// GeometryBB_imp: the bounding-box, sphere and clipping routines of GeometryBB for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGeometryBB(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GeometryBB_impInitialization();
void GeometryBB_impFinalization();

} // namespace vx
