// Start-up of the image editor: the IDE shell first, then this library's units in unit order, once.
#pragma once

namespace vx {

void InitializeIdeImageEditorUnits();
void FinalizeIdeImageEditorUnits();

} // namespace vx
