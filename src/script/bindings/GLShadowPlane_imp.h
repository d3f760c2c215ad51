// GLShadowPlane_imp: the plane that receives a flattened shadow, of GLShadowPlane, for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLShadowPlane(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLShadowPlane_impInitialization();
void GLShadowPlane_impFinalization();

} // namespace vx
