// GLWindows_imp: the in-scene GUI controls of GLWindows (forms, panels, buttons, check boxes, edits, labels, popup
// menus, scroll bars, string grids, custom controls), for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLWindows(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLWindows_impInitialization();
void GLWindows_impFinalization();

} // namespace vx
