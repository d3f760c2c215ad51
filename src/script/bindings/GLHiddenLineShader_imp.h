// GLHiddenLineShader_imp: the hidden-line shader of GLHiddenLineShader and its line settings for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLHiddenLineShader(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLHiddenLineShader_impInitialization();
void GLHiddenLineShader_impFinalization();

} // namespace vx
