// GLWin32Context_imp: the windowed rendering context of GLWin32Context for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLWin32Context(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLWin32Context_impInitialization();
void GLWin32Context_impFinalization();

} // namespace vx
