// GLShaderCombiner_imp: the shader combiner of GLShaderCombiner for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLShaderCombiner(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLShaderCombiner_impInitialization();
void GLShaderCombiner_impFinalization();

} // namespace vx
