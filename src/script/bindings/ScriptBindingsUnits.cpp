/*
 * Holds the start order of the script binding units and drives it through one shared start-up
 * object. Two constant tables list each unit's name with its initialisation and finalisation
 * sections; AllBindingUnits joins them, library units first, and ScriptBindingsStartup builds a
 * TLibraryStartup from the joined list with the kernel's sections as its dependency. The two
 * public functions at the end only forward to that object. The tables, the joined list and the
 * object are made on first use, so nothing here runs during static initialisation.
 */
#include "script/bindings/ScriptBindingsUnits.h"

#include "kernel/KernelUnits.h"
#include "script/bindings/ARBProgram_imp.h"
#include "script/bindings/ApplicationFileIO_imp.h"
#include "script/bindings/AsyncTimer_imp.h"
#include "script/bindings/BaseClasses_imp.h"
#include "script/bindings/Classes_imp.h"
#include "script/bindings/CommonWinFunctions_imp.h"
#include "script/bindings/GLAnimatedSprite_imp.h"
#include "script/bindings/GLBSP_imp.h"
#include "script/bindings/GLBehaviours_imp.h"
#include "script/bindings/GLCadencer_imp.h"
#include "script/bindings/HeightTileFile_imp.h"
#include "script/bindings/GLCanvas_imp.h"
#include "script/bindings/GLGraphics_imp.h"
#include "script/bindings/GLPerlinPFX_imp.h"
#include "script/bindings/GLROAMPatch_imp.h"
#include "script/bindings/GLWindowsFont_imp.h"
#include "script/bindings/GLProcTextures_imp.h"
#include "script/bindings/GLPerlinBase_imp.h"
#include "script/bindings/GLHeightTileFileHDS_imp.h"
#include "script/bindings/GLPerlin_imp.h"
#include "script/bindings/GLWideBitmapFont_imp.h"
#include "script/bindings/GLAsyncHDS_imp.h"
#include "script/bindings/GLAtmosphere_imp.h"
#include "script/bindings/GLDynamicTexture_imp.h"
#include "script/bindings/GLBumpmapHDS_imp.h"
#include "script/bindings/GLHeightData_imp.h"
#include "script/bindings/GLCollision_imp.h"
#include "script/bindings/GLColor_imp.h"
#include "script/bindings/GLConsole_imp.h"
#include "script/bindings/GLContext_imp.h"
#include "script/bindings/GLCoordinates_imp.h"
#include "script/bindings/GLEParticleMasksManager_imp.h"
#include "script/bindings/GLBlur_imp.h"
#include "script/bindings/GLGameMenu_imp.h"
#include "script/bindings/GLGeomObjects_imp.h"
#include "script/bindings/GLGui_imp.h"
#include "script/bindings/GLImposter_imp.h"
#include "script/bindings/GLLensFlare_imp.h"
#include "script/bindings/GLManager_imp.h"
#include "script/bindings/GLMovement_imp.h"
#include "script/bindings/GLNavigator_imp.h"
#include "script/bindings/GLPostEffects_imp.h"
#include "script/bindings/GLProjectedTextures_imp.h"
#include "script/bindings/GLRenderContextInfo_imp.h"
#include "script/bindings/GLSLProjectedTextures_imp.h"
#include "script/bindings/GLScreen_imp.h"
#include "script/bindings/GLShadowHDS_imp.h"
#include "script/bindings/GLShadowPlane_imp.h"
#include "script/bindings/GLWindows_imp.h"
#include "script/bindings/GLShadowVolume_imp.h"
#include "script/bindings/GLSkyBox_imp.h"
#include "script/bindings/GLSimpleNavigation_imp.h"
#include "script/bindings/GLSkydome_imp.h"
#include "script/bindings/GLSmoothNavigator_imp.h"
#include "script/bindings/GLSound_imp.h"
#include "script/bindings/GLState_imp.h"
#include "script/bindings/GLStage_imp.h"
#include "script/bindings/GLStrings_imp.h"
#include "script/bindings/GLTerrainRenderer_imp.h"
#include "script/bindings/GLTexLensFlare_imp.h"
#include "script/bindings/GLTexture_imp.h"
#include "script/bindings/GLTilePlane_imp.h"
#include "script/bindings/GLTrail_imp.h"
#include "script/bindings/GLTree_imp.h"
#include "script/bindings/GLSLPostBlurShader_imp.h"
#include "script/bindings/GLSLBumpShader_imp.h"
#include "script/bindings/GLSLShader_imp.h"
#include "script/bindings/GLSLDiffuseSpecularShader_imp.h"
#include "script/bindings/GLTextureSharingShader_imp.h"
#include "script/bindings/GLAsmShader_imp.h"
#include "script/bindings/GLShaderCombiner_imp.h"
#include "script/bindings/GLCustomShader_imp.h"
#include "script/bindings/GLPhongShader_imp.h"
#include "script/bindings/GLBumpShader_imp.h"
#include "script/bindings/GLCelShader_imp.h"
#include "script/bindings/GLTexCombineShader_imp.h"
#include "script/bindings/GLHiddenLineShader_imp.h"
#include "script/bindings/GLOutlineShader_imp.h"
#include "script/bindings/GLMultiMaterialShader_imp.h"
#include "script/bindings/GLUserShader_imp.h"
#include "script/bindings/GLTexturedHDS_imp.h"
#include "script/bindings/GLTimeEventsMgr_imp.h"
#include "script/bindings/GLUtils_imp.h"
#include "script/bindings/GLVectorFileObjects_imp.h"
#include "script/bindings/GLWaterPlane_imp.h"
#include "script/bindings/GLWin32Context_imp.h"
#include "script/bindings/GLWin32Viewer_imp.h"
#include "script/bindings/GR32_Image_imp.h"
#include "script/bindings/GR32_Layers_imp.h"
#include "script/bindings/GR32_imp.h"
#include "script/bindings/GLFile3DSSceneObjects_imp.h"
#include "script/bindings/GLFPSMovement_imp.h"
#include "script/bindings/GLFeedback_imp.h"
#include "script/bindings/GLFileObj_imp.h"
#include "script/bindings/GLGizmo_imp.h"
#include "script/bindings/GLMaterialMultiProxy_imp.h"
#include "script/bindings/GLMaterial_imp.h"
#include "script/bindings/GLMesh_imp.h"
#include "script/bindings/GLMultiProxy_imp.h"
#include "script/bindings/GLNodes_imp.h"
#include "script/bindings/GLObjects_imp.h"
#include "script/bindings/GLLinePFX_imp.h"
#include "script/bindings/GLParticleFX_imp.h"
#include "script/bindings/GLzBuffer_imp.h"
#include "script/bindings/GLExplosionFx_imp.h"
#include "script/bindings/GLFireFX_imp.h"
#include "script/bindings/GLThorFX_imp.h"
#include "script/bindings/GLSpaceText_imp.h"
#include "script/bindings/GLPortal_imp.h"
#include "script/bindings/GLBitmapFont_imp.h"
#include "script/bindings/GLExtrusion_imp.h"
#include "script/bindings/GLGraph_imp.h"
#include "script/bindings/GLMultiPolygon_imp.h"
#include "script/bindings/GLHUDObjects_imp.h"
#include "script/bindings/GLMirror_imp.h"
#include "script/bindings/GLParticles_imp.h"
#include "script/bindings/GLProxyObjects_imp.h"
#include "script/bindings/Behaviour_Scalling_imp.h"
#include "script/bindings/GeometryBB_imp.h"
#include "script/bindings/Joystick_imp.h"
#include "script/bindings/Keyboard_imp.h"
#include "script/bindings/MathForVectors_imp.h"
#include "script/bindings/Octree_imp.h"
#include "script/bindings/OpenGL1x_imp.h"
#include "script/bindings/PersistentClasses_imp.h"
#include "script/bindings/Polynomials_imp.h"
#include "script/bindings/SBaseFilesLibrary_imp.h"
#include "script/bindings/SBaseMidiMakeEngine_imp.h"
#include "script/bindings/SBaseTextToSpeechEngine_imp.h"
#include "script/bindings/SBaseScriptEngine_imp.h"
#include "script/bindings/SBaseZIP_imp.h"
#include "script/bindings/SCScriptEngine_imp.h"
#include "script/bindings/SFilesLibrary_imp.h"
#include "script/bindings/SGLAviPlayerPlane_imp.h"
#include "script/bindings/SGLGuiLayout_imp.h"
#include "script/bindings/SGLHeightTileFileHDS_imp.h"
#include "script/bindings/SGLImageHeightField_imp.h"
#include "script/bindings/SGLRandomHDS_imp.h"
#include "script/bindings/SGLHUDStrings_imp.h"
#include "script/bindings/SGLVectorFileObjects_imp.h"
#include "script/bindings/SProjectAndWorld_imp.h"
#include "script/bindings/STEffectsEngine_imp.h"
#include "script/bindings/STVclsLibraryStore_imp.h"
#include "script/bindings/SXDevices_imp.h"
#include "script/bindings/SXSoundEngine_imp.h"
#include "script/bindings/SThreadsObjectsTimers_imp.h"
#include "script/bindings/Spline_imp.h"
#include "script/bindings/VectorGeometry_imp.h"
#include "script/bindings/VectorLists_imp.h"
#include "script/bindings/VectorTypes_imp.h"
#include "script/bindings/XCollection_imp.h"
#include "script/bindings/XPhysicsEngine_imp.h"
#include "script/bindings/XOpenGL_imp.h"

namespace vx {

namespace {

// The library binding units start first: the engine's declarations name their types (a reader's NextValue answers
// a TValueType).
std::vector<TUnitSections> AllBindingUnits()
{
    // This makes a copy, because the table function returns a reference to a constant vector that
    // must keep only the library units. The insertion below then grows the local list, and a later
    // call of LibraryBindingsUnitTable still answers its own entries alone. Both table functions
    // are defined further down, outside the unnamed namespace; the header's declarations are what
    // let them be called here.
    std::vector<TUnitSections> units = LibraryBindingsUnitTable();
    // Appending at the end keeps the order inside each table and puts the whole engine table
    // behind the library one. With Classes_imp as the single library entry, it stays at index 0,
    // SBaseFilesLibrary_imp lands at index 1 and STVclsLibraryStore_imp at index 2. The two calls
    // give iterators into the same vector only because the function returns a reference to one
    // static object; returning by value would pair iterators of two different temporaries, which
    // is undefined behaviour.
    units.insert(units.end(), ScriptBindingsUnitTable().begin(), ScriptBindingsUnitTable().end());
    // The list is returned by value, so the caller gets entries of its own and shares no storage
    // with either table. As a local variable it is moved or built in place, not copied again.
    return units;
}

// Gives the initialisation and the finalisation the same start-up object, so what the first
// records is there for the second. Being a function-local static, it is built at the first call,
// whichever of the two public functions makes it, and does not depend on the order in which source
// files set up their globals. Concurrent first calls wait for one construction; that guarantee
// covers the construction only, not the Initialize and Finalize calls made on the object
// afterwards.
TLibraryStartup& ScriptBindingsStartup()
{
    // The first argument is a list with one element, the kernel's pair of sections, hence the
    // doubled braces; another library to start beforehand would be a further pair in that list.
    // AllBindingUnits runs only while this object is being constructed, so both tables are
    // complete before it and are destroyed after it at program exit. Neither table function may
    // call ScriptBindingsStartup: coming back to this declaration while it is being initialised is
    // undefined. If building the list throws, the object counts as not built and the next call
    // tries again.
    static TLibraryStartup startup({{InitializeKernelUnits, FinalizeKernelUnits}}, AllBindingUnits());
    // A reference to the static object, valid until program exit. Callers should keep using it by
    // reference, since a copy would carry its own state and the finalisation would then act on a
    // different object from the initialisation.
    return startup;
}

} // namespace

// The initialisation order of the binding units of the form, run-time and data libraries; each of their issues
// inserts its units at their places.
const std::vector<TUnitSections>& LibraryBindingsUnitTable()
{
    // Built once, at the first call, and constant from then on. An entry holds the unit's name,
    // its initialisation and its finalisation, in that order. Units added here start ahead of the
    // engine table's first entry, SBaseFilesLibrary_imp, so this is the place for a unit whose
    // types the engine's declarations name. A unit that itself needs types registered by an engine
    // unit cannot go here, because AllBindingUnits puts this whole table in front.
    static const std::vector<TUnitSections> units = {
        {"Classes_imp", Classes_impInitialization, Classes_impFinalization},
    };
    // Callers get the table itself and not a copy, so the reference and iterators into it stay
    // valid until program exit. AllBindingUnits relies on the contents being fixed and copies them
    // before it adds anything.
    return units;
}

// The program's initialisation order of the binding units; each bindings issue inserts its units at their places.
const std::vector<TUnitSections>& ScriptBindingsUnitTable()
{
    // The position of an entry is its place in the start order, so the list must not be sorted by
    // name or brought into line with the includes above. For example, VectorTypes_imp stands
    // before VectorGeometry_imp although the alphabet would swap them, and SXDevices_imp comes
    // near the end with SXSoundEngine_imp right behind it. A unit that moves forward may run
    // before the units whose types its declarations name. SXDevices_imp registers TMouseButton
    // itself because no earlier unit does, so an earlier unit that starts to register that type
    // affects it too.
    static const std::vector<TUnitSections> units = {
        {"SBaseFilesLibrary_imp", SBaseFilesLibrary_impInitialization, SBaseFilesLibrary_impFinalization},
        {"STVclsLibraryStore_imp", STVclsLibraryStore_impInitialization, STVclsLibraryStore_impFinalization},
        {"SBaseScriptEngine_imp", SBaseScriptEngine_impInitialization, SBaseScriptEngine_impFinalization},
        {"CommonWinFunctions_imp", CommonWinFunctions_impInitialization, CommonWinFunctions_impFinalization},
        {"SBaseZIP_imp", SBaseZIP_impInitialization, SBaseZIP_impFinalization},
        {"SThreadsObjectsTimers_imp", SThreadsObjectsTimers_impInitialization, SThreadsObjectsTimers_impFinalization},
        {"MathForVectors_imp", MathForVectors_impInitialization, MathForVectors_impFinalization},
        {"SBaseMidiMakeEngine_imp", SBaseMidiMakeEngine_impInitialization, SBaseMidiMakeEngine_impFinalization},
        {"SBaseTextToSpeechEngine_imp", SBaseTextToSpeechEngine_impInitialization,
         SBaseTextToSpeechEngine_impFinalization},
        {"GR32_imp", GR32_impInitialization, GR32_impFinalization},
        {"GR32_Layers_imp", GR32_Layers_impInitialization, GR32_Layers_impFinalization},
        {"GR32_Image_imp", GR32_Image_impInitialization, GR32_Image_impFinalization},
        {"VectorTypes_imp", VectorTypes_impInitialization, VectorTypes_impFinalization},
        {"VectorGeometry_imp", VectorGeometry_impInitialization, VectorGeometry_impFinalization},
        {"OpenGL1x_imp", OpenGL1x_impInitialization, OpenGL1x_impFinalization},
        {"GeometryBB_imp", GeometryBB_impInitialization, GeometryBB_impFinalization},
        {"AsyncTimer_imp", AsyncTimer_impInitialization, AsyncTimer_impFinalization},
        {"HeightTileFile_imp", HeightTileFile_impInitialization, HeightTileFile_impFinalization},
        {"Joystick_imp", Joystick_impInitialization, Joystick_impFinalization},
        {"Keyboard_imp", Keyboard_impInitialization, Keyboard_impFinalization},
        {"Octree_imp", Octree_impInitialization, Octree_impFinalization},
        {"Spline_imp", Spline_impInitialization, Spline_impFinalization},
        {"Polynomials_imp", Polynomials_impInitialization, Polynomials_impFinalization},
        {"XOpenGL_imp", XOpenGL_impInitialization, XOpenGL_impFinalization},
        {"PersistentClasses_imp", PersistentClasses_impInitialization, PersistentClasses_impFinalization},
        {"ApplicationFileIO_imp", ApplicationFileIO_impInitialization, ApplicationFileIO_impFinalization},
        {"XCollection_imp", XCollection_impInitialization, XCollection_impFinalization},
        {"VectorLists_imp", VectorLists_impInitialization, VectorLists_impFinalization},
        {"ARBProgram_imp", ARBProgram_impInitialization, ARBProgram_impFinalization},
        {"BaseClasses_imp", BaseClasses_impInitialization, BaseClasses_impFinalization},
        {"GLCanvas_imp", GLCanvas_impInitialization, GLCanvas_impFinalization},
        {"GLColor_imp", GLColor_impInitialization, GLColor_impFinalization},
        {"GLCoordinates_imp", GLCoordinates_impInitialization, GLCoordinates_impFinalization},
        {"GLContext_imp", GLContext_impInitialization, GLContext_impFinalization},
        {"GLStrings_imp", GLStrings_impInitialization, GLStrings_impFinalization},
        {"GLWin32Context_imp", GLWin32Context_impInitialization, GLWin32Context_impFinalization},
        {"GLUtils_imp", GLUtils_impInitialization, GLUtils_impFinalization},
        {"GLState_imp", GLState_impInitialization, GLState_impFinalization},
        {"GLGraphics_imp", GLGraphics_impInitialization, GLGraphics_impFinalization},
        {"GLWin32Viewer_imp", GLWin32Viewer_impInitialization, GLWin32Viewer_impFinalization},
        {"GLCadencer_imp", GLCadencer_impInitialization, GLCadencer_impFinalization},
        {"GLMovement_imp", GLMovement_impInitialization, GLMovement_impFinalization},
        {"GLBehaviours_imp", GLBehaviours_impInitialization, GLBehaviours_impFinalization},
        {"GLSound_imp", GLSound_impInitialization, GLSound_impFinalization},
        {"GLNavigator_imp", GLNavigator_impInitialization, GLNavigator_impFinalization},
        {"GLPerlinPFX_imp", GLPerlinPFX_impInitialization, GLPerlinPFX_impFinalization},
        {"GLROAMPatch_imp", GLROAMPatch_impInitialization, GLROAMPatch_impFinalization},
        {"GLScreen_imp", GLScreen_impInitialization, GLScreen_impFinalization},
        {"GLTimeEventsMgr_imp", GLTimeEventsMgr_impInitialization, GLTimeEventsMgr_impFinalization},
        {"GLWindowsFont_imp", GLWindowsFont_impInitialization, GLWindowsFont_impFinalization},
        {"GLProcTextures_imp", GLProcTextures_impInitialization, GLProcTextures_impFinalization},
        {"GLPerlinBase_imp", GLPerlinBase_impInitialization, GLPerlinBase_impFinalization},
        {"GLHeightTileFileHDS_imp", GLHeightTileFileHDS_impInitialization, GLHeightTileFileHDS_impFinalization},
        {"GLPerlin_imp", GLPerlin_impInitialization, GLPerlin_impFinalization},
        {"GLWideBitmapFont_imp", GLWideBitmapFont_impInitialization, GLWideBitmapFont_impFinalization},
        {"GLSimpleNavigation_imp", GLSimpleNavigation_impInitialization, GLSimpleNavigation_impFinalization},
        {"GLAsyncHDS_imp", GLAsyncHDS_impInitialization, GLAsyncHDS_impFinalization},
        {"GLDynamicTexture_imp", GLDynamicTexture_impInitialization, GLDynamicTexture_impFinalization},
        {"GLSmoothNavigator_imp", GLSmoothNavigator_impInitialization, GLSmoothNavigator_impFinalization},
        {"GLManager_imp", GLManager_impInitialization, GLManager_impFinalization},
        {"GLShadowHDS_imp", GLShadowHDS_impInitialization, GLShadowHDS_impFinalization},
        {"GLConsole_imp", GLConsole_impInitialization, GLConsole_impFinalization},
        {"GLEParticleMasksManager_imp", GLEParticleMasksManager_impInitialization,
         GLEParticleMasksManager_impFinalization},
        {"GLTexturedHDS_imp", GLTexturedHDS_impInitialization, GLTexturedHDS_impFinalization},
        {"GLTrail_imp", GLTrail_impInitialization, GLTrail_impFinalization},
        {"GLBumpmapHDS_imp", GLBumpmapHDS_impInitialization, GLBumpmapHDS_impFinalization},
        {"GLGui_imp", GLGui_impInitialization, GLGui_impFinalization},
        {"GLHeightData_imp", GLHeightData_impInitialization, GLHeightData_impFinalization},
        {"GLCollision_imp", GLCollision_impInitialization, GLCollision_impFinalization},
        {"GLRenderContextInfo_imp", GLRenderContextInfo_impInitialization, GLRenderContextInfo_impFinalization},
        {"GLNodes_imp", GLNodes_impInitialization, GLNodes_impFinalization},
        {"GLMaterial_imp", GLMaterial_impInitialization, GLMaterial_impFinalization},
        {"GLFPSMovement_imp", GLFPSMovement_impInitialization, GLFPSMovement_impFinalization},
        {"GLPostEffects_imp", GLPostEffects_impInitialization, GLPostEffects_impFinalization},
        {"GLSLProjectedTextures_imp", GLSLProjectedTextures_impInitialization, GLSLProjectedTextures_impFinalization},
        {"GLGizmo_imp", GLGizmo_impInitialization, GLGizmo_impFinalization},
        {"GLBSP_imp", GLBSP_impInitialization, GLBSP_impFinalization},
        {"GLMaterialMultiProxy_imp", GLMaterialMultiProxy_impInitialization, GLMaterialMultiProxy_impFinalization},
        {"GLAtmosphere_imp", GLAtmosphere_impInitialization, GLAtmosphere_impFinalization},
        {"GLGameMenu_imp", GLGameMenu_impInitialization, GLGameMenu_impFinalization},
        {"GLBlur_imp", GLBlur_impInitialization, GLBlur_impFinalization},
        {"GLProjectedTextures_imp", GLProjectedTextures_impInitialization, GLProjectedTextures_impFinalization},
        {"GLFeedback_imp", GLFeedback_impInitialization, GLFeedback_impFinalization},
        {"GLAnimatedSprite_imp", GLAnimatedSprite_impInitialization, GLAnimatedSprite_impFinalization},
        {"GLWaterPlane_imp", GLWaterPlane_impInitialization, GLWaterPlane_impFinalization},
        {"GLImposter_imp", GLImposter_impInitialization, GLImposter_impFinalization},
        {"GLTilePlane_imp", GLTilePlane_impInitialization, GLTilePlane_impFinalization},
        {"GLGeomObjects_imp", GLGeomObjects_impInitialization, GLGeomObjects_impFinalization},
        {"GLProxyObjects_imp", GLProxyObjects_impInitialization, GLProxyObjects_impFinalization},
        {"GLShadowVolume_imp", GLShadowVolume_impInitialization, GLShadowVolume_impFinalization},
        {"GLShadowPlane_imp", GLShadowPlane_impInitialization, GLShadowPlane_impFinalization},
        {"GLWindows_imp", GLWindows_impInitialization, GLWindows_impFinalization},
        {"GLLensFlare_imp", GLLensFlare_impInitialization, GLLensFlare_impFinalization},
        {"GLTexLensFlare_imp", GLTexLensFlare_impInitialization, GLTexLensFlare_impFinalization},
        {"GLTree_imp", GLTree_impInitialization, GLTree_impFinalization},
        {"GLSkyBox_imp", GLSkyBox_impInitialization, GLSkyBox_impFinalization},
        {"GLMultiProxy_imp", GLMultiProxy_impInitialization, GLMultiProxy_impFinalization},
        {"GLVectorFileObjects_imp", GLVectorFileObjects_impInitialization, GLVectorFileObjects_impFinalization},
        {"GLTerrainRenderer_imp", GLTerrainRenderer_impInitialization, GLTerrainRenderer_impFinalization},
        {"GLSpaceText_imp", GLSpaceText_impInitialization, GLSpaceText_impFinalization},
        {"GLSkydome_imp", GLSkydome_impInitialization, GLSkydome_impFinalization},
        {"GLPortal_imp", GLPortal_impInitialization, GLPortal_impFinalization},
        {"GLLinePFX_imp", GLLinePFX_impInitialization, GLLinePFX_impFinalization},
        {"GLParticleFX_imp", GLParticleFX_impInitialization, GLParticleFX_impFinalization},
        {"GLFireFX_imp", GLFireFX_impInitialization, GLFireFX_impFinalization},
        {"GLThorFX_imp", GLThorFX_impInitialization, GLThorFX_impFinalization},
        {"GLMesh_imp", GLMesh_impInitialization, GLMesh_impFinalization},
        {"GLHUDObjects_imp", GLHUDObjects_impInitialization, GLHUDObjects_impFinalization},
        {"GLGraph_imp", GLGraph_impInitialization, GLGraph_impFinalization},
        {"GLExtrusion_imp", GLExtrusion_impInitialization, GLExtrusion_impFinalization},
        {"GLExplosionFx_imp", GLExplosionFx_impInitialization, GLExplosionFx_impFinalization},
        {"GLMultiPolygon_imp", GLMultiPolygon_impInitialization, GLMultiPolygon_impFinalization},
        {"GLzBuffer_imp", GLzBuffer_impInitialization, GLzBuffer_impFinalization},
        {"GLBitmapFont_imp", GLBitmapFont_impInitialization, GLBitmapFont_impFinalization},
        {"GLMirror_imp", GLMirror_impInitialization, GLMirror_impFinalization},
        {"GLObjects_imp", GLObjects_impInitialization, GLObjects_impFinalization},
        {"GLStage_imp", GLStage_impInitialization, GLStage_impFinalization},
        {"GLParticles_imp", GLParticles_impInitialization, GLParticles_impFinalization},
        {"GLTexture_imp", GLTexture_impInitialization, GLTexture_impFinalization},
        {"GLFile3DSSceneObjects_imp", GLFile3DSSceneObjects_impInitialization, GLFile3DSSceneObjects_impFinalization},
        {"GLFileObj_imp", GLFileObj_impInitialization, GLFileObj_impFinalization},
        {"GLSLPostBlurShader_imp", GLSLPostBlurShader_impInitialization, GLSLPostBlurShader_impFinalization},
        {"GLSLBumpShader_imp", GLSLBumpShader_impInitialization, GLSLBumpShader_impFinalization},
        {"GLSLShader_imp", GLSLShader_impInitialization, GLSLShader_impFinalization},
        {"GLSLDiffuseSpecularShader_imp", GLSLDiffuseSpecularShader_impInitialization,
         GLSLDiffuseSpecularShader_impFinalization},
        {"GLTextureSharingShader_imp", GLTextureSharingShader_impInitialization,
         GLTextureSharingShader_impFinalization},
        {"GLAsmShader_imp", GLAsmShader_impInitialization, GLAsmShader_impFinalization},
        {"GLShaderCombiner_imp", GLShaderCombiner_impInitialization, GLShaderCombiner_impFinalization},
        {"GLCustomShader_imp", GLCustomShader_impInitialization, GLCustomShader_impFinalization},
        {"GLPhongShader_imp", GLPhongShader_impInitialization, GLPhongShader_impFinalization},
        {"GLBumpShader_imp", GLBumpShader_impInitialization, GLBumpShader_impFinalization},
        {"GLCelShader_imp", GLCelShader_impInitialization, GLCelShader_impFinalization},
        {"GLTexCombineShader_imp", GLTexCombineShader_impInitialization, GLTexCombineShader_impFinalization},
        {"GLHiddenLineShader_imp", GLHiddenLineShader_impInitialization, GLHiddenLineShader_impFinalization},
        {"GLOutlineShader_imp", GLOutlineShader_impInitialization, GLOutlineShader_impFinalization},
        {"GLMultiMaterialShader_imp", GLMultiMaterialShader_impInitialization, GLMultiMaterialShader_impFinalization},
        {"GLUserShader_imp", GLUserShader_impInitialization, GLUserShader_impFinalization},
        {"SFilesLibrary_imp", SFilesLibrary_impInitialization, SFilesLibrary_impFinalization},
        {"Behaviour_Scalling_imp", Behaviour_Scalling_impInitialization, Behaviour_Scalling_impFinalization},
        {"SGLHeightTileFileHDS_imp", SGLHeightTileFileHDS_impInitialization, SGLHeightTileFileHDS_impFinalization},
        {"SGLRandomHDS_imp", SGLRandomHDS_impInitialization, SGLRandomHDS_impFinalization},
        {"SGLImageHeightField_imp", SGLImageHeightField_impInitialization, SGLImageHeightField_impFinalization},
        {"SGLHUDStrings_imp", SGLHUDStrings_impInitialization, SGLHUDStrings_impFinalization},
        {"SGLGuiLayout_imp", SGLGuiLayout_impInitialization, SGLGuiLayout_impFinalization},
        {"SGLVectorFileObjects_imp", SGLVectorFileObjects_impInitialization, SGLVectorFileObjects_impFinalization},
        {"SGLAviPlayerPlane_imp", SGLAviPlayerPlane_impInitialization, SGLAviPlayerPlane_impFinalization},
        {"SXDevices_imp", SXDevices_impInitialization, SXDevices_impFinalization},
        {"SXSoundEngine_imp", SXSoundEngine_impInitialization, SXSoundEngine_impFinalization},
        {"XPhysicsEngine_imp", XPhysicsEngine_impInitialization, XPhysicsEngine_impFinalization},
        {"SCScriptEngine_imp", SCScriptEngine_impInitialization, SCScriptEngine_impFinalization},
        {"STEffectsEngine_imp", STEffectsEngine_impInitialization, STEffectsEngine_impFinalization},
        {"SProjectAndWorld_imp", SProjectAndWorld_impInitialization, SProjectAndWorld_impFinalization},
    };
    // AllBindingUnits calls this function twice in one statement, for the begin and for the end of
    // the range, and needs both calls to answer the same vector. When adding an entry above,
    // include the unit's header, keep the initialisation ahead of the finalisation, and spell the
    // name as the unit does in its RunBindingUnit and FinishBindingUnit calls; SXDevices_imp,
    // SXSoundEngine_imp and Spline_imp are spelled alike in both places. The two sections have the
    // same signature, so the compiler is unlikely to notice if they are swapped.
    return units;
}

// Brings up the kernel and then the binding units. On the first call the path is:
// ScriptBindingsStartup builds its object, which makes AllBindingUnits create and join the two
// tables, and only then does Initialize work through the sections. For a unit such as Spline_imp
// that means Spline_impInitialization, which passes RegisterSpline to RunBindingUnit. Script code
// that uses the bound classes therefore has to wait until this call has returned.
void InitializeScriptBindingsUnits()
{
    // The object is fetched anew here and not kept in a variable, as the static inside
    // ScriptBindingsStartup is the one place that holds it. An exception thrown while the tables
    // are being built leaves through this line before a single section has run.
    ScriptBindingsStartup().Initialize();
}

// The counterpart of InitializeScriptBindingsUnits, to be called after it and once scripts have
// finished with the bindings. It takes no list of its own: the units and the kernel pair are those
// the shared object was built with, so a unit added to a table is covered here without a change.
// For the binding units the section reached is the finalisation, which for Spline_imp is a call of
// FinishBindingUnit with its name.
void FinalizeScriptBindingsUnits()
{
    // If this were the first call to reach ScriptBindingsStartup, the object and both tables would
    // be built here just to be finalised. The object itself is not destroyed by this call; as a
    // static it lives on until program exit.
    ScriptBindingsStartup().Finalize();
}

} // namespace vx
