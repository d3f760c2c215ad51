// GLFeedback_imp: the feedback-buffer capture of GLFeedback for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLFeedback(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLFeedback_impInitialization();
void GLFeedback_impFinalization();

} // namespace vx
