// GLBumpShader_imp: the bump shader of GLBumpShader for scripts, with its methods, spaces, options and specular modes.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLBumpShader(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLBumpShader_impInitialization();
void GLBumpShader_impFinalization();

} // namespace vx
