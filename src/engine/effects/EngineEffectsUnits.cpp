/*
 * Keeps one ordered table of the effects' unit sections and runs it from two entry points. The
 * table is built with the scene objects' start-up and shut-down pair in front, followed by a row
 * for each unit that has sections. Initialisation and finalisation reach the same startup object
 * through one accessor, so both work on the same state. A new unit needs its pair declared in
 * EngineEffectsUnitSections.h and a row here; the declaration alone runs nothing.
 */
#include "engine/effects/EngineEffectsUnits.h"

#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/objects/EngineObjectsUnits.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

// The units in the order they depend on each other; units without sections are left out.
TLibraryStartup& EngineEffectsStartup()
{
    // Built on the first call rather than during static initialisation, so it does not depend on
    // the order in which other globals are constructed. A row holds the unit's name, its
    // initialisation and its finalisation; the two functions have the same type, so swapping them
    // would still compile. Row order carries meaning: GLCustomShader stands before GLAsmShader
    // because TGLCustomAsmShader descends from TGLCustomShader.
    static TLibraryStartup startup(
        {{InitializeEngineObjectsUnits, FinalizeEngineObjectsUnits}},
        {
            {"GLParticleFX", GLParticleFXInitialization, GLParticleFXFinalization},
            {"GLLinePFX", GLLinePFXInitialization, GLLinePFXFinalization},
            {"GLPerlinPFX", GLPerlinPFXInitialization, GLPerlinPFXFinalization},
            {"GLEParticleMasksManager", GLEParticleMasksManagerInitialization, GLEParticleMasksManagerFinalization},
            {"GLSoundFileObjects", GLSoundFileObjectsInitialization, GLSoundFileObjectsFinalization},
            {"VideoSound", VideoSoundInitialization, VideoSoundFinalization},
            {"GLSound", GLSoundInitialization, GLSoundFinalization},
            {"Joystick", JoystickInitialization, JoystickFinalization},
            {"GLCustomShader", GLCustomShaderInitialization, GLCustomShaderFinalization},
            {"GLAsmShader", GLAsmShaderInitialization, GLAsmShaderFinalization},
            {"GLPhongShader", GLPhongShaderInitialization, GLPhongShaderFinalization},
            {"GLBumpShader", GLBumpShaderInitialization, GLBumpShaderFinalization},
            {"GLSLShader", GLSLShaderInitialization, GLSLShaderFinalization},
            {"GLSLBumpShader", GLSLBumpShaderInitialization, GLSLBumpShaderFinalization},
            {"GLSLDiffuseSpecularShader", GLSLDiffuseSpecularShaderInitialization,
             GLSLDiffuseSpecularShaderFinalization},
            {"GLCelShader", GLCelShaderInitialization, GLCelShaderFinalization},
            {"GLHiddenLineShader", GLHiddenLineShaderInitialization, GLHiddenLineShaderFinalization},
            {"GLOutlineShader", GLOutlineShaderInitialization, GLOutlineShaderFinalization},
            {"GLMultiMaterialShader", GLMultiMaterialShaderInitialization, GLMultiMaterialShaderFinalization},
            {"GLTexCombineShader", GLTexCombineShaderInitialization, GLTexCombineShaderFinalization},
            {"GLTextureSharingShader", GLTextureSharingShaderInitialization, GLTextureSharingShaderFinalization},
            {"GLShaderCombiner", GLShaderCombinerInitialization, GLShaderCombinerFinalization},
            {"GLUserShader", GLUserShaderInitialization, GLUserShaderFinalization},
            {"GLPostEffects", GLPostEffectsInitialization, GLPostEffectsFinalization},
            {"GLSLPostBlurShader", GLSLPostBlurShaderInitialization, GLSLPostBlurShaderFinalization},
            {"GLProjectedTextures", GLProjectedTexturesInitialization, GLProjectedTexturesFinalization},
            {"GLSLProjectedTextures", GLSLProjectedTexturesInitialization, GLSLProjectedTexturesFinalization},
            {"GLBlur", GLBlurInitialization, GLBlurFinalization},
            {"GLNavigator", GLNavigatorInitialization, GLNavigatorFinalization},
            {"GLSmoothNavigator", GLSmoothNavigatorInitialization, GLSmoothNavigatorFinalization},
            {"GLMovement", GLMovementInitialization, GLMovementFinalization},
            {"GLBehaviours", GLBehavioursInitialization, GLBehavioursFinalization},
            {"Behaviour_Scalling", Behaviour_ScallingInitialization, Behaviour_ScallingFinalization},
            {"GLCollision", GLCollisionInitialization, GLCollisionFinalization},
            {"GLFPSMovement", GLFPSMovementInitialization, GLFPSMovementFinalization},
            {"GLFireFX", GLFireFXInitialization, GLFireFXFinalization},
            {"GLThorFX", GLThorFXInitialization, GLThorFXFinalization},
            {"GLTrail", GLTrailInitialization, GLTrailFinalization},
            {"GLAtmosphere", GLAtmosphereInitialization, GLAtmosphereFinalization},
            {"GLShadowVolume", GLShadowVolumeInitialization, GLShadowVolumeFinalization},
            {"GLLensFlare", GLLensFlareInitialization, GLLensFlareFinalization},
            {"GLTexLensFlare", GLTexLensFlareInitialization, GLTexLensFlareFinalization},
            {"GLParticles", GLParticlesInitialization, GLParticlesFinalization},
            {"GLExplosionFx", GLExplosionFxInitialization, GLExplosionFxFinalization},
        });
    // A reference leaves here, not a copy, so a caller changes the one shared object, which lives
    // until the program's statics are destroyed.
    return startup;
}

} // namespace

// Must run before component streams naming these classes are read, since the sections do the
// registering.
void InitializeEngineEffectsUnits()
{
    // The scene objects come up through the pair given to the table, so a caller need not start
    // them separately.
    EngineEffectsStartup().Initialize();
}

// Should follow InitializeEngineEffectsUnits: called alone, it would build the table just to
// finalise it.
void FinalizeEngineEffectsUnits()
{
    // More than class registrations end here: the active sound manager is switched off and the
    // audio output closes, so playback has to be finished with by now.
    EngineEffectsStartup().Finalize();
}

} // namespace vx
