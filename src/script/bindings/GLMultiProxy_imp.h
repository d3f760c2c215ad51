// GLMultiProxy_imp: the level-of-detail multi-proxies of GLMultiProxy for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLMultiProxy(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLMultiProxy_impInitialization();
void GLMultiProxy_impFinalization();

} // namespace vx
