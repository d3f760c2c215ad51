// GLProxyObjects_imp: the colour, material, free-form and actor proxies of GLProxyObjects for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLProxyObjects(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLProxyObjects_impInitialization();
void GLProxyObjects_impFinalization();

} // namespace vx
