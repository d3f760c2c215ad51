// The Qt side of the inspector grid: the widget the grid paints, with the in-place editors of its selected row
// over the value cell (a line edit, or a combo box of the row's values whose entries an owner-drawing editor
// paints and measures, and an ellipsis button for the row's edit action).
#pragma once

namespace vx {

void RegisterPropertyInspectorBackend();
void UnregisterPropertyInspectorBackend();

} // namespace vx
