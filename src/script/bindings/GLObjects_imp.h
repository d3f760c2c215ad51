// GLObjects_imp: the simple scene objects of GLObjects for scripts: dummy cubes, planes, sprites, point clouds,
// lines with their nodes, cubes, quadrics, spheres and the polygon base, and the wire-cube and polyhedron routines.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLObjects(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLObjects_impInitialization();
void GLObjects_impFinalization();

} // namespace vx
