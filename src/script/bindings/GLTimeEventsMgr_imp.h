// GLTimeEventsMgr_imp: the cadenced time-event manager of GLTimeEventsMgr for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLTimeEventsMgr(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLTimeEventsMgr_impInitialization();
void GLTimeEventsMgr_impFinalization();

} // namespace vx
