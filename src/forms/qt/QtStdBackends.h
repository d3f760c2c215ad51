// The Qt backends of the standard controls: each is one of Qt's own widgets (line edit, check box, radio button,
// combo box, list, group box, scroll area, spin boxes, slider, tab bar over a box, push button with an icon) kept
// in step with its control. A user's change reaches the control through its Widget… entry; the control's own
// changes are set into the widget without being reported back. The Qt start-up registers them.
#pragma once

namespace vx {

void RegisterQtStdBackends();
void UnregisterQtStdBackends();

} // namespace vx
