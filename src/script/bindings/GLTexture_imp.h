// GLTexture_imp: the textures of GLTexture for scripts: texture images of every kind, the texture, the extra-texture
// list, their option types and the registries of image classes and picture file extensions.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLTexture(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLTexture_impInitialization();
void GLTexture_impFinalization();

} // namespace vx
