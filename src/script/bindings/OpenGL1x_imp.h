// OpenGL1x_imp: the engine's OpenGL interface for scripts: the OpenGL, WGL, GLX and GLU tokens, the OpenGL scalar
// type names, the GLU object records, EOpenGLError, the capability flags and the ignore flag.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterOpenGL1x(TBindingUnit& unit);
// Its OpenGL 1.1, GLU and WGL routines (OpenGL1x_impRoutines.cpp).
void RegisterOpenGL1xRoutines(TBindingUnit& unit);
// After the unit registered: the type names of those routines that no binding registers are converted as numbers,
// flags and texts (TGLboolean as Boolean, HDC/HGLRC and the GLU object pointers as Cardinal ids, the text results
// as String) instead of the fallback class type, which would refuse every number.
void SetOpenGL1xPassing();
// Its start-up sections: the registration runs once; the finalisation only counts.
void OpenGL1x_impInitialization();
void OpenGL1x_impFinalization();

} // namespace vx
