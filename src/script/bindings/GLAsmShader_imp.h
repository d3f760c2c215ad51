// GLAsmShader_imp: the assembler shaders of GLAsmShader for scripts, with their event types.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLAsmShader(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLAsmShader_impInitialization();
void GLAsmShader_impFinalization();

} // namespace vx
