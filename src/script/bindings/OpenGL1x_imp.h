// OpenGL1x_imp: the engine's OpenGL interface for scripts: the OpenGL, WGL, GLX and GLU tokens, the OpenGL scalar
// type names, the GLU object records, EOpenGLError, the capability flags and the ignore flag.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterOpenGL1x(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void OpenGL1x_impInitialization();
void OpenGL1x_impFinalization();

} // namespace vx
