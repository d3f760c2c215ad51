// GLPortal_imp: the portal meshes of GLPortal for scripts: the portal mesh list, sectors, polygons and portal
// polygons, and the portal object.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLPortal(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLPortal_impInitialization();
void GLPortal_impFinalization();

} // namespace vx
