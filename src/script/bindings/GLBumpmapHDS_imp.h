// GLBumpmapHDS_imp: the bump-map height filter of GLBumpmapHDS for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLBumpmapHDS(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLBumpmapHDS_impInitialization();
void GLBumpmapHDS_impFinalization();

} // namespace vx
