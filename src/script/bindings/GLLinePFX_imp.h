// GLLinePFX_imp: the line particles of GLLinePFX for scripts: the line particle and its manager.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLLinePFX(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLLinePFX_impInitialization();
void GLLinePFX_impFinalization();

} // namespace vx
