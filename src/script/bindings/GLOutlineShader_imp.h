// GLOutlineShader_imp: the outline shader of GLOutlineShader for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLOutlineShader(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLOutlineShader_impInitialization();
void GLOutlineShader_impFinalization();

} // namespace vx
