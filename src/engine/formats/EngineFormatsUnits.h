// Start-up of the model formats: the scene objects first, then this library's units in unit order, once.
#pragma once

namespace vx {

void InitializeEngineFormatsUnits();
void FinalizeEngineFormatsUnits();

} // namespace vx
