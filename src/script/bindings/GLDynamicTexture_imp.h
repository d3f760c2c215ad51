// GLDynamicTexture_imp: the run-time updated texture image of GLDynamicTexture for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLDynamicTexture(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLDynamicTexture_impInitialization();
void GLDynamicTexture_impFinalization();

} // namespace vx
