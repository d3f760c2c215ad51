// GLCustomShader_imp: the custom shader base of GLCustomShader for scripts: its programs and typed parameters, the
// light-source and blending types, and the blending, screen-copy and screen-quad routines.
#pragma once

#include "rtl/SystemObject.h"

namespace vx {

class TBindingUnit;

namespace glcustomshader_imp {

// The unit's exception class as scripts name it; the GLSL units derive theirs from it.
class EGLCustomShaderException : public TObject {
    VX_CLASS(EGLCustomShaderException, TObject)
};

} // namespace glcustomshader_imp

// The unit's lines, one per declaration.
void RegisterGLCustomShader(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLCustomShader_impInitialization();
void GLCustomShader_impFinalization();

} // namespace vx
