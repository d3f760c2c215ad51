// GLBitmapFont_imp: the bitmap fonts of GLBitmapFont for scripts: character ranges, fonts with their glyph metrics
// and text output, font files, and flat text.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLBitmapFont(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLBitmapFont_impInitialization();
void GLBitmapFont_impFinalization();

} // namespace vx
