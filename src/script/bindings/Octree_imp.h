// Octree_imp: the octree of Octree for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterOctree(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void Octree_impInitialization();
void Octree_impFinalization();

} // namespace vx
