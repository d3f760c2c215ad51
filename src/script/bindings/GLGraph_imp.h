// GLGraph_imp: the graphs of GLGraph for scripts: sampling scales, height fields and grids.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLGraph(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLGraph_impInitialization();
void GLGraph_impFinalization();

} // namespace vx
