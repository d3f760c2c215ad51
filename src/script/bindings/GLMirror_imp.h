// GLMirror_imp: the mirror of GLMirror for scripts, with its options and shapes.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLMirror(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLMirror_impInitialization();
void GLMirror_impFinalization();

} // namespace vx
