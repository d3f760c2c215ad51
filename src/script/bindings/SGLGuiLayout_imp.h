// SGLGuiLayout_imp: the world's GUI layout of SGLGuiLayout for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSGLGuiLayout(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SGLGuiLayout_impInitialization();
void SGLGuiLayout_impFinalization();

} // namespace vx
