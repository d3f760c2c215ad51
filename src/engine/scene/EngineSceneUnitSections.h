// The initialisation and finalisation sections of the scene graph's units. Only InitializeEngineSceneUnits and
// FinalizeEngineSceneUnits call them, in the order EngineSceneUnits.cpp lists them.
#pragma once

namespace vx {

// GLTexture: the texture-image classes are registered, and ".bmp" as a texture-image file extension.
void GLTextureInitialization();
void GLTextureFinalization();

} // namespace vx
