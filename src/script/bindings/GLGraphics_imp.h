// GLGraphics_imp: the engine's 32-bit texture bitmap of GLGraphics and its pixel routines for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLGraphics(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLGraphics_impInitialization();
void GLGraphics_impFinalization();

} // namespace vx
