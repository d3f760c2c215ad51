// GLWideBitmapFont_imp: the wide-character bitmap font of GLWideBitmapFont for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLWideBitmapFont(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLWideBitmapFont_impInitialization();
void GLWideBitmapFont_impFinalization();

} // namespace vx
