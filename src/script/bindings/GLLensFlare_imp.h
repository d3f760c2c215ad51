// GLLensFlare_imp: the procedural lens flares of GLLensFlare for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLLensFlare(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLLensFlare_impInitialization();
void GLLensFlare_impFinalization();

} // namespace vx
