// GLTexLensFlare_imp: the textured lens flares of GLTexLensFlare for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLTexLensFlare(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLTexLensFlare_impInitialization();
void GLTexLensFlare_impFinalization();

} // namespace vx
