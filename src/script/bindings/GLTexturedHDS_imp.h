// GLTexturedHDS_imp: the textured height-data source of GLTexturedHDS for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLTexturedHDS(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLTexturedHDS_impInitialization();
void GLTexturedHDS_impFinalization();

} // namespace vx
