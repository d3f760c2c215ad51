// GLExtrusion_imp: the solids of GLExtrusion for scripts: revolution and extrusion solids, and pipes with their nodes.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLExtrusion(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLExtrusion_impInitialization();
void GLExtrusion_impFinalization();

} // namespace vx
