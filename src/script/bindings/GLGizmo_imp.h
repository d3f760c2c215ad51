// GLGizmo_imp: the editing gizmo of GLGizmo, its undo records and its pick classes for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLGizmo(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLGizmo_impInitialization();
void GLGizmo_impFinalization();

} // namespace vx
