// GLRenderContextInfo_imp: the render context record of GLRenderContextInfo, its clipping and size records and the
// sorting, culling and draw-state enumerations, for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLRenderContextInfo(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLRenderContextInfo_impInitialization();
void GLRenderContextInfo_impFinalization();

} // namespace vx
