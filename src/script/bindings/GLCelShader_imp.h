// GLCelShader_imp: the cel shader of GLCelShader for scripts, with its options and intensity event.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLCelShader(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLCelShader_impInitialization();
void GLCelShader_impFinalization();

} // namespace vx
