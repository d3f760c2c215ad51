// GLShadowVolume_imp: the stencil shadow volumes of GLShadowVolume, their lights and occluders, for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLShadowVolume(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLShadowVolume_impInitialization();
void GLShadowVolume_impFinalization();

} // namespace vx
