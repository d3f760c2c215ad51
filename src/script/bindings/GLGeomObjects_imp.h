// GLGeomObjects_imp: the discs, cones, cylinders, capsules, annuli, tori, arrows, polygons and frusta of
// GLGeomObjects, for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLGeomObjects(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLGeomObjects_impInitialization();
void GLGeomObjects_impFinalization();

} // namespace vx
