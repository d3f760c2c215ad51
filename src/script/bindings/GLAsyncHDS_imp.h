// GLAsyncHDS_imp: the asynchronous height filter of GLAsyncHDS for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLAsyncHDS(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLAsyncHDS_impInitialization();
void GLAsyncHDS_impFinalization();

} // namespace vx
