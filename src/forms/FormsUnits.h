// Start-up of the forms layer: the graphics layer first, then the units of controls and forms in unit order, once.
// The finalisation frees the application object and stops the widget set it started. The model alone: a toolkit's
// library (forms/qt) has a start-up routine of its own over this one.
#pragma once

namespace vx {

void InitializeFormsUnits();
void FinalizeFormsUnits();

} // namespace vx
