// GLMaterialMultiProxy_imp: the level-of-detail multi-proxies with a library material per master, of
// GLMaterialMultiProxy, for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLMaterialMultiProxy(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLMaterialMultiProxy_impInitialization();
void GLMaterialMultiProxy_impFinalization();

} // namespace vx
