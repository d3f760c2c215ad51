// GLSLProjectedTextures_imp: the shader-drawn projected textures of GLSLProjectedTextures for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLSLProjectedTextures(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLSLProjectedTextures_impInitialization();
void GLSLProjectedTextures_impFinalization();

} // namespace vx
