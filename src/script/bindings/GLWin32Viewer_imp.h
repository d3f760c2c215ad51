// GLWin32Viewer_imp: the scene viewer control of GLWin32Viewer for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLWin32Viewer(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLWin32Viewer_impInitialization();
void GLWin32Viewer_impFinalization();

} // namespace vx
