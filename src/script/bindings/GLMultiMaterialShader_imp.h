// GLMultiMaterialShader_imp: the multi-material shader of GLMultiMaterialShader for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLMultiMaterialShader(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLMultiMaterialShader_impInitialization();
void GLMultiMaterialShader_impFinalization();

} // namespace vx
