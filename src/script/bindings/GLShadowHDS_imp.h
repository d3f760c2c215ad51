// GLShadowHDS_imp: the shadow height-data filter of GLShadowHDS for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLShadowHDS(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLShadowHDS_impInitialization();
void GLShadowHDS_impFinalization();

} // namespace vx
