/*
 * Brings the scene graph's units up and down through one startup object that both entry points
 * share. The engine base's pair of functions goes in as what this library rests on, followed by
 * the table of units, so initialisation and finalisation work from the same list.
 */
#include "engine/scene/EngineSceneUnits.h"

#include "engine/base/EngineBaseUnits.h"
#include "engine/scene/EngineSceneUnitSections.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

// The units in the order they depend on each other; units without sections are left out.
TLibraryStartup& EngineSceneStartup()
{
    // Built on the first call and kept, so Initialize and Finalize act on the same object. A
    // nullptr marks a section the unit does not have: GLManager has only a finalisation,
    // GLProcTextures and GLDynamicTexture only an initialisation. Those two add to GLTexture's
    // image classes and so come after it.
    static TLibraryStartup startup({{InitializeEngineBaseUnits, FinalizeEngineBaseUnits}},
                                   {
                                       {"GLTexture", GLTextureInitialization, GLTextureFinalization},
                                       {"GLMaterial", GLMaterialInitialization, GLMaterialFinalization},
                                       {"GLStage", GLStageInitialization, GLStageFinalization},
                                       {"GLManager", nullptr, GLManagerFinalization},
                                       {"GLScriptBase", GLScriptBaseInitialization, GLScriptBaseFinalization},
                                       {"GLCadencer", GLCadencerInitialization, GLCadencerFinalization},
                                       {"AsyncTimer", AsyncTimerInitialization, AsyncTimerFinalization},
                                       {"GLProcTextures", GLProcTexturesInitialization, nullptr},
                                       {"GLDynamicTexture", GLDynamicTextureInitialization, nullptr},
                                       {"GLAVIRecorder", GLAVIRecorderInitialization, GLAVIRecorderFinalization},
                                       {"GLMesh", GLMeshInitialization, GLMeshFinalization},
                                       {"GLFeedback", GLFeedbackInitialization, GLFeedbackFinalization},
                                   });
    return startup;
}

} // namespace

void InitializeEngineSceneUnits()
{
    EngineSceneStartup().Initialize();
}

void FinalizeEngineSceneUnits()
{
    EngineSceneStartup().Finalize();
}

} // namespace vx
