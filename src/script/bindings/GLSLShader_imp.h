// GLSLShader_imp: the GLSL shaders of GLSLShader for scripts: the shader with its uniforms by name and by location,
// the parameter class and the event types.
#pragma once

#include "script/bindings/GLCustomShader_imp.h"

namespace vx {

class TBindingUnit;

namespace glslshader_imp {

// The unit's exception class as scripts name it; the GLSL lighting units derive theirs from it.
class EGLSLShaderException : public glcustomshader_imp::EGLCustomShaderException {
    VX_CLASS(EGLSLShaderException, glcustomshader_imp::EGLCustomShaderException)
};

} // namespace glslshader_imp

// The unit's lines, one per declaration.
void RegisterGLSLShader(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLSLShader_impInitialization();
void GLSLShader_impFinalization();

} // namespace vx
