// GLSLPostBlurShader_imp: the GLSL post-blur shader of GLSLPostBlurShader for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLSLPostBlurShader(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLSLPostBlurShader_impInitialization();
void GLSLPostBlurShader_impFinalization();

} // namespace vx
