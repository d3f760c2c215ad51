// GLStage_imp: the scene graph of GLStage for scripts: the scene-object tree with its transformations, behaviours
// and effects, the helper objects, lights and cameras, the scene, pick lists, fog, the scene buffer and the
// off-screen viewers.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLStage(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLStage_impInitialization();
void GLStage_impFinalization();

} // namespace vx
