// GLPhongShader_imp: the Phong shader of GLPhongShader for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLPhongShader(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLPhongShader_impInitialization();
void GLPhongShader_impFinalization();

} // namespace vx
