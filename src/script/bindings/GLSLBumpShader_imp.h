// GLSLBumpShader_imp: the GLSL bump shaders of GLSLBumpShader for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLSLBumpShader(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLSLBumpShader_impInitialization();
void GLSLBumpShader_impFinalization();

} // namespace vx
