// XOpenGL_imp: the texture-coordinate mapping of XOpenGL for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterXOpenGL(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void XOpenGL_impInitialization();
void XOpenGL_impFinalization();

} // namespace vx
