// GLFile3DSSceneObjects_imp: the lights, cameras, actors and free forms of GLFile3DSSceneObjects for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLFile3DSSceneObjects(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLFile3DSSceneObjects_impInitialization();
void GLFile3DSSceneObjects_impFinalization();

} // namespace vx
