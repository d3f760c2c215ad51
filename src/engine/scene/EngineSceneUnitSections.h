// The initialisation and finalisation sections of the scene graph's units. Only InitializeEngineSceneUnits and
// FinalizeEngineSceneUnits call them, in the order EngineSceneUnits.cpp lists them.
#pragma once

namespace vx {

// GLTexture: the texture-image classes are registered, and ".bmp" as a texture-image file extension.
void GLTextureInitialization();
void GLTextureFinalization();
// GLMaterial: the shader base is registered for component streams.
void GLMaterialInitialization();
void GLMaterialFinalization();
// GLStage: the scene, helper-object and memory-viewer classes are registered for component streams and the
// counter frequency of the buffers' frame timing is read.
void GLStageInitialization();
void GLStageFinalization();
void ReadCounterFrequency();
// GLManager: the list of managers goes, whatever it still holds.
void GLManagerFinalization();
// GLScriptBase: the script item, collection and library classes are registered for component streams.
void GLScriptBaseInitialization();
void GLScriptBaseFinalization();
// GLCadencer: the cadencer is registered for component streams; the ASAP pump goes.
void GLCadencerInitialization();
void GLCadencerFinalization();
// AsyncTimer: the asynchronous timer is registered for component streams.
void AsyncTimerInitialization();
void AsyncTimerFinalization();
// GLProcTextures: the noise image joins the image classes (GLTexture's finalisation empties that list).
void GLProcTexturesInitialization();
// GLDynamicTexture: the dynamic image joins the image classes after the noise image.
void GLDynamicTextureInitialization();
// GLAVIRecorder: the recorder is registered for component streams.
void GLAVIRecorderInitialization();
void GLAVIRecorderFinalization();
// GLMesh: the mesh object is registered for component streams.
void GLMeshInitialization();
void GLMeshFinalization();
// GLFeedback: the feedback object is registered for component streams.
void GLFeedbackInitialization();
void GLFeedbackFinalization();

} // namespace vx
