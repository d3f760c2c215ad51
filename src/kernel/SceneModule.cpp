/*
 * Defines the global project pointer, the scene module's constructor and two fixed tables of class
 * names. The tables hold plain text: reading one neither creates nor registers a class, so the
 * names only mean something to code that looks them up. Each table is built on the first call of
 * its accessor and then handed out by const reference, so callers share one copy. The constructor
 * leaves the project pointer as it was.
 */
#include "kernel/SceneModule.h"

namespace vx {

// Null from program start until other code assigns it, so anything that can run earlier must test
// it first. It is a plain pointer: assigning a new value does not free the project it pointed to
// before.
TVelmarProject* vVelmarProject = nullptr;

TSceneModule::TSceneModule(TComponent* owner) : TDataModule(owner)
{
    BuildDesignedState([this] { SetName("SceneModule"); });
}

// The result keeps the order written below, so an index depends on position: 0 gives
// "TVclsLibraryStore" and 1 gives "TGLCamera". Inserting a name in the middle shifts the ones
// after it. The entry that occurs twice counts twice in size(), while a set filled from this list
// holds it once.
const std::vector<std::string>& SceneModuleSceneClassNames()
{
    // Being local and static, the vector is built when control first gets here, and C++ makes
    // concurrent first calls wait for that. It therefore also works when called while other
    // globals are still being set up.
    static const std::vector<std::string> names = {
        "TVclsLibraryStore", "TGLCamera", "TGLLightSource", "TGLSprite", "TGLPoints", "TGLLines", "TGLPlane",
        "TGLPolygon", "TGLCube", "TGLFrustrum", "TGLSphere", "TGLDisk", "TGLCone", "TGLCylinder", "TGLDodecahedron",
        "TGLIcosahedron", "TGLArrowLine", "TGLAnnulus", "TGLExtrusionSolid", "TGLMultiPolygon", "TGLPipe",
        "TGLRevolutionSolid", "TGLTorus", "TGLXActor", "TGLXFreeForm", "TGLActor", "TGLFreeForm", "TGLMesh",
        "TGLPortal", "TGLTilePlane", "TGLFlatText", "TXGLHeightField", "TXGLImageHeightField", "TGLHeightField",
        "TGLXYZGrid", "TGLTerrainRenderer", "TGLParticles", "TGLParticleFXRenderer", "TGLEarthSkyDome",
        "TGLSkyDome", "TGLSkyBox", "TGLHUDSprite", "TGLHUDText", "TGLHUDStrings", "TGLAnimatedSprite",
        "TGLGameMenu", "TGLResolutionIndependantHUDText", "TGLAbsoluteHUDText", "TGLConsole", "TGLForm",
        "TGLBaseControl", "TGLPopupMenu", "TGLPanel", "TGLButton", "TGLCheckBox", "TGLEdit", "TGLLabel",
        "TGLAdvancedLabel", "TGLScrollbar", "TGLStringGrid", "TGLCustomControl", "TGLSpaceText", "TGLTeapot",
        "TGLWaterPlane", "TGLProxyObject", "TGLColorProxy", "TGLMaterialProxy", "TGLFreeFormProxy", "TGLActorProxy",
        "TGLMultiProxy", "TGLMaterialMultiProxy", "TGLLensFlare", "TGLTextureLensFlare", "TGLMirror",
        "TGLShadowPlane", "TGLShadowVolume", "TGLZShadows", "TGLAviPlayerPlane", "TGLTree", "TGLProjectedTextures",
        "TGLSLProjectedTextures", "TGLTextureEmitter", "TGLBlur", "TGLMotionBlur", "TGLTrail", "TGLAtmosphere",
        "TGLPostEffect", "TGLPostShaderHolder", "TGLFile3DSLight", "TGLFile3DSCamera", "TGLFile3DSActor",
        "TGLFile3DSFreeForm", "TGLDummyCube", "TGLDirectOpenGL", "TGLRenderPoint", "TGLImposter", "TGLFeedback",
        "TGLOutlineShader", "TGLMultiMaterialShader", "TGLTexCombineShader", "TGLHiddenLineShader", "TGLCelShader",
        "TGLBumpShader", "TGLPhongShader", "TGLAsmShader", "TGLShaderCombiner", "TGLUserShader", "TGLSLShader",
        "TGLSLBumpShader", "TGLSLPostBlurShader", "TGLSLDiffuseSpecularShader", "TGLSLDiffuseSpecularShaderAM",
        "TGLSLDiffuseSpecularShaderMT", "TGLSLMLDiffuseSpecularShaderMT", "TGLSLMLDiffuseSpecularShader",
        "TGLTextureSharingShader", "TGLBitmapHDS", "TGLAsyncHDS", "TGLXHeightTileFileHDS", "TGLPerlinHDS",
        "TGLBumpmapHDS", "TGLTexturedHDS", "TGLShadowHDS", "TGLCustomHDS", "TGLFractalHDS", "TGLTiledRndLandscape",
        "TGLFractalArchipelago", "TGLFireFXManager", "TGLThorFXManager", "TGLPolygonPFXManager",
        "TGLLinePFXManager", "TGLPointLightPFXManager", "TGLLifeColoredPFXManager", "TGLPerlinPFXManager",
        "TGLCustomPFXManager", "TGLBaseSpritePFXManager", "TGLCustomSpritePFXManager", "TGLEParticleMasksManager",
        "TCollisionManager", "TGLAnimationControler", "TGLFPSMovementManager", "TGLNavigator",
        "TGLSimpleNavigation", "TGLSmoothNavigator", "TGLGizmo", "TGLUserInterface", "TGLSmoothUserInterface",
        "TGLEParticleMasksManager", "TGLWindowsBitmapFont", "TGLBitmapFont", "TGLStoredBitmapFont",
        "TGLWideBitmapFont", "TXGLGuiLayout", "TGLMemoryViewer", "TGLStaticImposterBuilder", "TTimer",
        "TAsyncTimer",
    };
    return names;
}

// Kept apart from the scene classes, so a caller that accepts both kinds has to search both lists.
// The compiler does not check the strings: a misspelt name builds and simply never matches.
const std::vector<std::string>& SceneModuleDataClassNames()
{
    // Built once on first use like the scene list, so the returned reference stays good until the
    // statics are destroyed at program exit.
    static const std::vector<std::string> names = {
        "TTable", "TQuery", "TDatabase", "TStoredProc", "TSession", "TBatchMove", "TNestedTable", "TUpdateSQL",
        "TDataSource", "TClientDataSet", "TDataSetProvider", "TLocalConnection", "TDCOMConnection",
        "TSocketConnection", "TWebConnection", "TConnectionBroker", "TSharedConnection", "TSimpleObjectBroker",
        "TSimpleDataSet", "TADODataSet", "TADOTable", "TADOQuery", "TADOConnection", "TADOCommand",
        "TADOStoredProc", "TRDSConnection", "TOracleSession", "TOracleSessionPool", "TOracleLogon", "TOracleQuery",
        "TOraclePackage", "TOracleDataSet", "TOracleEvent", "TOracleQueue", "TOracleScript",
        "TOracleDirectPathLoader", "TOracleProvider", "TZConnection", "TZReadOnlyQuery", "TZQuery", "TZTable",
        "TZUpdateSQL", "TZStoredProc", "TZSQLMetadata", "TZSQLProcessor", "TZSQLMonitor", "TZSequence",
    };
    return names;
}

} // namespace vx
