// Start-up of the engine's window classes: the forms layer and the scene graph first, then this library's units
// in unit order, once.
#pragma once

namespace vx {

void InitializeEngineWindowUnits();
void FinalizeEngineWindowUnits();

} // namespace vx
