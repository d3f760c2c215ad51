// GLMultiPolygon_imp: the multi-polygons of GLMultiPolygon for scripts: contours with their nodes, the contour
// collection, the tessellated outline and the multi-polygon objects.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLMultiPolygon(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLMultiPolygon_impInitialization();
void GLMultiPolygon_impFinalization();

} // namespace vx
