// The initialisation and finalisation sections of the window library's units, called by its start-up routine.
#pragma once

namespace vx {

void GLWin32ContextInitialization();
// Before the QApplication: shared contexts and the default surface format.
void ApplyWindowedGLDefaults();
void GLWin32ContextFinalization();

} // namespace vx
