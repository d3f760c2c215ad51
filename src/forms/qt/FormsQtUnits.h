// Start-up of the forms layer's Qt side: the model's start-up first (forms/FormsUnits.h), then the Qt backends of
// the control classes and the Qt widget set, which Application()->Initialize() starts. Programs with windows call
// this one; the model alone stays headless.
#pragma once

namespace vx {

void InitializeFormsQtUnits();
void FinalizeFormsQtUnits();

} // namespace vx
