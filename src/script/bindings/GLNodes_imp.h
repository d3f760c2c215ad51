// GLNodes_imp: the node lists of GLNodes for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLNodes(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLNodes_impInitialization();
void GLNodes_impFinalization();

} // namespace vx
