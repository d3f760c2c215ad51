// GLColor_imp: the colour objects and the colour manager of GLColor for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLColor(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLColor_impInitialization();
void GLColor_impFinalization();

} // namespace vx
