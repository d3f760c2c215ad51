// GLVectorFileObjects_imp: the mesh model of GLVectorFileObjects for scripts: mesh objects and their lists, face
// groups, morph targets, skeletons, skinned mesh objects, model files, base meshes, free forms, actors with their
// animations and controllers, and the model-format registry.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLVectorFileObjects(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLVectorFileObjects_impInitialization();
void GLVectorFileObjects_impFinalization();

} // namespace vx
