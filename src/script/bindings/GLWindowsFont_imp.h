// GLWindowsFont_imp: the system-font bitmap fonts of GLWindowsFont for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLWindowsFont(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLWindowsFont_impInitialization();
void GLWindowsFont_impFinalization();

} // namespace vx
