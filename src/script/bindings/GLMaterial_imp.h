// GLMaterial_imp: the materials of GLMaterial for scripts: shaders, face properties, materials, library materials
// and their collection, and the material library.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLMaterial(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLMaterial_impInitialization();
void GLMaterial_impFinalization();

} // namespace vx
