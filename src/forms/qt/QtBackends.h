// The Qt backends of the forms layer's control classes: a plain widget that the control paints (every windowed
// control without a backend of its own), a form's window with its menu bar, and the native push button, memo and
// rich edit. The Qt start-up registers them.
#pragma once

namespace vx {

void RegisterQtBackends();
void UnregisterQtBackends();

} // namespace vx
