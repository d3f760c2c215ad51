// GLTextureSharingShader_imp: the texture-sharing shader of GLTextureSharingShader for scripts: its entries and their
// collection.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLTextureSharingShader(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLTextureSharingShader_impInitialization();
void GLTextureSharingShader_impFinalization();

} // namespace vx
