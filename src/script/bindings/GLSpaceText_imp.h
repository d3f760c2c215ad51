// GLSpaceText_imp: the extruded texts of GLSpaceText for scripts: text alignment, the space text object, the font
// manager and its message number.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLSpaceText(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLSpaceText_impInitialization();
void GLSpaceText_impFinalization();

} // namespace vx
