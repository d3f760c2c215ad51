// GLUserShader_imp: the user shader of GLUserShader for scripts, with its two event types.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLUserShader(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLUserShader_impInitialization();
void GLUserShader_impFinalization();

} // namespace vx
