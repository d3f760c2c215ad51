// GLProcTextures_imp: the procedural noise texture of GLProcTextures for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLProcTextures(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLProcTextures_impInitialization();
void GLProcTextures_impFinalization();

} // namespace vx
