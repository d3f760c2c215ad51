// GLCanvas_imp: the flat drawing canvas of GLCanvas for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLCanvas(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLCanvas_impInitialization();
void GLCanvas_impFinalization();

} // namespace vx
