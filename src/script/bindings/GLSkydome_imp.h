// GLSkydome_imp: the sky domes of GLSkydome for scripts: bands, stars and their collections, the sky dome and the
// earth sky dome.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLSkydome(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLSkydome_impInitialization();
void GLSkydome_impFinalization();

} // namespace vx
