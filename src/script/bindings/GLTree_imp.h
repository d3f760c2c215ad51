// GLTree_imp: the procedural trees of GLTree for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLTree(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLTree_impInitialization();
void GLTree_impFinalization();

} // namespace vx
