// SGLVectorFileObjects_imp: the world's library-fed free form and actor (SGLVectorFileObjects) for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSGLVectorFileObjects(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SGLVectorFileObjects_impInitialization();
void SGLVectorFileObjects_impFinalization();

} // namespace vx
