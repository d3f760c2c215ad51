// GLCadencer_imp: the cadencer and the cadenced components of GLCadencer for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLCadencer(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLCadencer_impInitialization();
void GLCadencer_impFinalization();

} // namespace vx
