// GLSkyBox_imp: the sky box of GLSkyBox for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLSkyBox(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLSkyBox_impInitialization();
void GLSkyBox_impFinalization();

} // namespace vx
