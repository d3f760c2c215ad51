// GLMesh_imp: the free mesh of GLMesh for scripts: its modes, the interleaved vertex record and its array, the
// vertex list and the mesh object.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLMesh(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLMesh_impInitialization();
void GLMesh_impFinalization();

} // namespace vx
