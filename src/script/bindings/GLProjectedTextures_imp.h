// GLProjectedTextures_imp: the projected textures of GLProjectedTextures for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLProjectedTextures(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLProjectedTextures_impInitialization();
void GLProjectedTextures_impFinalization();

} // namespace vx
