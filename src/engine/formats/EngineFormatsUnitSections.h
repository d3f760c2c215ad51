// The initialisation and finalisation sections of the model-format units. Only InitializeEngineFormatsUnits and
// FinalizeEngineFormatsUnits call them, in the order EngineFormatsUnits.cpp lists them.
#pragma once

namespace vx {

// ModelFileFormats: the model formats are registered in their one order, and taken out at the end.
void ModelFileFormatsInitialization();
void ModelFileFormatsFinalization();

} // namespace vx
