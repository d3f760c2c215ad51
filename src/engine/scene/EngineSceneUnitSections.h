// The initialisation and finalisation sections of the scene graph's units. Only InitializeEngineSceneUnits and
// FinalizeEngineSceneUnits call them, in the order EngineSceneUnits.cpp lists them.
#pragma once

namespace vx {

// GLStage: the scene class is registered for component streams.
void GLStageInitialization();
void GLStageFinalization();

} // namespace vx
