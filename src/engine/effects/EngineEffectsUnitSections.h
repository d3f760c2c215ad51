// The initialisation and finalisation sections of the effects' units. Only InitializeEngineEffectsUnits and
// FinalizeEngineEffectsUnits call them, in the order EngineEffectsUnits.cpp lists them.
#pragma once

namespace vx {

// GLParticleFX: the particle, list, effect, renderer and manager classes (the sprite managers among them), and the
// source effect's item class.
void GLParticleFXInitialization();
void GLParticleFXFinalization();
// GLLinePFX: the line particle and its manager.
void GLLinePFXInitialization();
void GLLinePFXFinalization();
// GLPerlinPFX: the Perlin sprite manager is registered for component streams.
void GLPerlinPFXInitialization();
void GLPerlinPFXFinalization();
// GLEParticleMasksManager: the particle masks manager is registered for component streams.
void GLEParticleMasksManagerInitialization();
void GLEParticleMasksManagerFinalization();
// GLSoundFileObjects: the sound libraries' own logs are quietened and the WAV and MP3 sound-file formats are
// registered; at the end the audio output closes.
void GLSoundFileObjectsInitialization();
void GLSoundFileObjectsFinalization();
// VideoSound: the videos' sound goes to the audio output's streaming voices; at the end it goes nowhere.
void VideoSoundInitialization();
void VideoSoundFinalization();
// GLSound: the sound library and the wave-out manager are registered for component streams, the sound emitter as
// a behaviour, and the list of libraries made; at the end the active sound manager is switched off and the list
// goes.
void GLSoundInitialization();
void GLSoundFinalization();
// Joystick: the joystick device is registered for component streams.
void JoystickInitialization();
void JoystickFinalization();
// GLCustomShader: the custom shader base and the program text class are registered for component streams.
void GLCustomShaderInitialization();
void GLCustomShaderFinalization();
// GLAsmShader: the assembler shader classes are registered for component streams.
void GLAsmShaderInitialization();
void GLAsmShaderFinalization();
// GLPhongShader: the Phong shader is registered for component streams.
void GLPhongShaderInitialization();
void GLPhongShaderFinalization();
// GLBumpShader: the assembler bump shader is registered for component streams.
void GLBumpShaderInitialization();
void GLBumpShaderFinalization();
// GLSLShader: the GLSL shader classes are registered for component streams.
void GLSLShaderInitialization();
void GLSLShaderFinalization();
// GLSLBumpShader: the five published GLSL bump shaders are registered for component streams.
void GLSLBumpShaderInitialization();
void GLSLBumpShaderFinalization();
// GLSLDiffuseSpecularShader: the ten diffuse-specular shader classes are registered for component streams.
void GLSLDiffuseSpecularShaderInitialization();
void GLSLDiffuseSpecularShaderFinalization();
// GLCelShader: the cel shader is registered for component streams.
void GLCelShaderInitialization();
void GLCelShaderFinalization();
// GLHiddenLineShader: the hidden-line shader is registered for component streams.
void GLHiddenLineShaderInitialization();
void GLHiddenLineShaderFinalization();
// GLOutlineShader: the outline shader is registered for component streams.
void GLOutlineShaderInitialization();
void GLOutlineShaderFinalization();
// GLMultiMaterialShader: the multi-material shader is registered for component streams.
void GLMultiMaterialShaderInitialization();
void GLMultiMaterialShaderFinalization();
// GLTexCombineShader: the tex-combine shader is registered for component streams.
void GLTexCombineShaderInitialization();
void GLTexCombineShaderFinalization();
// GLTextureSharingShader: the texture-sharing shader, its collection and items are registered.
void GLTextureSharingShaderInitialization();
void GLTextureSharingShaderFinalization();
// GLShaderCombiner: the shader combiner and its base are registered for component streams.
void GLShaderCombinerInitialization();
void GLShaderCombinerFinalization();
// GLUserShader: the user shader is registered for component streams.
void GLUserShaderInitialization();
void GLUserShaderFinalization();
// GLPostEffects: the post effect, the post shader holder and its collection and items are registered.
void GLPostEffectsInitialization();
void GLPostEffectsFinalization();
// GLSLPostBlurShader: the GLSL post blur shaders are registered for component streams.
void GLSLPostBlurShaderInitialization();
void GLSLPostBlurShaderFinalization();
// GLProjectedTextures: the texture emitter and the fixed-function projecting object are registered.
void GLProjectedTexturesInitialization();
void GLProjectedTexturesFinalization();
// GLSLProjectedTextures: the GLSL texture emitter and projecting object are registered.
void GLSLProjectedTexturesInitialization();
void GLSLProjectedTexturesFinalization();
// GLBlur: the blur sprite and the motion blur are registered for component streams.
void GLBlurInitialization();
void GLBlurFinalization();
// GLNavigator: the navigator and the mouse-look interface are registered for component streams.
void GLNavigatorInitialization();
void GLNavigatorFinalization();
// GLSmoothNavigator: the smooth navigator, its interface and its four parameter classes are registered.
void GLSmoothNavigatorInitialization();
void GLSmoothNavigatorFinalization();
// GLMovement: the movement behaviour is registered.
void GLMovementInitialization();
void GLMovementFinalization();
// GLBehaviours: the inertia and acceleration behaviours are registered.
void GLBehavioursInitialization();
void GLBehavioursFinalization();
// Behaviour_Scalling: the scaling behaviour is registered.
void Behaviour_ScallingInitialization();
void Behaviour_ScallingFinalization();
// GLCollision: the collision manager is registered for component streams, the collision behaviour as a behaviour.
void GLCollisionInitialization();
void GLCollisionFinalization();
// GLFPSMovement: the movement manager is registered for component streams, the map item and the movement behaviour
// as collection items.
void GLFPSMovementInitialization();
void GLFPSMovementFinalization();
// GLFireFX: the fire manager is registered for component streams, the fire effect as an effect.
void GLFireFXInitialization();
void GLFireFXFinalization();
// GLThorFX: the lightning manager is registered for component streams, the lightning effect as an effect.
void GLThorFXInitialization();
void GLThorFXFinalization();
// GLTrail: the trail is registered for component streams.
void GLTrailInitialization();
void GLTrailFinalization();
// GLAtmosphere: the atmosphere classes are registered for component streams.
void GLAtmosphereInitialization();
void GLAtmosphereFinalization();
// GLShadowVolume: the shadow volume is registered for component streams.
void GLShadowVolumeInitialization();
void GLShadowVolumeFinalization();
// GLLensFlare: the procedural lens flare is registered for component streams.
void GLLensFlareInitialization();
void GLLensFlareFinalization();
// GLTexLensFlare: the texture lens flare is registered for component streams.
void GLTexLensFlareInitialization();
void GLTexLensFlareFinalization();
// GLParticles: the particles object is registered for component streams.
void GLParticlesInitialization();
void GLParticlesFinalization();
// GLExplosionFx: the explosion effect is registered as an effect.
void GLExplosionFxInitialization();
void GLExplosionFxFinalization();

} // namespace vx
