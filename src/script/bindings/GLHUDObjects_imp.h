// GLHUDObjects_imp: the head-up display sprites and texts of GLHUDObjects for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLHUDObjects(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLHUDObjects_impInitialization();
void GLHUDObjects_impFinalization();

} // namespace vx
