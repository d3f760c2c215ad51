// GLSLDiffuseSpecularShader_imp: the GLSL diffuse-specular shaders of GLSLDiffuseSpecularShader for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLSLDiffuseSpecularShader(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLSLDiffuseSpecularShader_impInitialization();
void GLSLDiffuseSpecularShader_impFinalization();

} // namespace vx
