// Start-up of the forms layer: the graphics layer first, then the units of controls and forms in unit order, once.
// The finalisation frees the application object and, with it, the QApplication.
#pragma once

namespace vx {

void InitializeFormsUnits();
void FinalizeFormsUnits();

} // namespace vx
