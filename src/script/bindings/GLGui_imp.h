// GLGui_imp: the skinned GUI layouts of GLGui, their components and elements, and the GUI scene base, for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLGui(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLGui_impInitialization();
void GLGui_impFinalization();

} // namespace vx
