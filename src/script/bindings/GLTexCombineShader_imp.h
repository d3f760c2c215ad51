// GLTexCombineShader_imp: the texture-combiner shader of GLTexCombineShader for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLTexCombineShader(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLTexCombineShader_impInitialization();
void GLTexCombineShader_impFinalization();

} // namespace vx
