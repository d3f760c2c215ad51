// GLCoordinates_imp: the coordinate objects of GLCoordinates for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLCoordinates(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLCoordinates_impInitialization();
void GLCoordinates_impFinalization();

} // namespace vx
