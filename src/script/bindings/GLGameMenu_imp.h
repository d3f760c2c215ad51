// GLGameMenu_imp: the in-scene game menus of GLGameMenu for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLGameMenu(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLGameMenu_impInitialization();
void GLGameMenu_impFinalization();

} // namespace vx
