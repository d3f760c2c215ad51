// The initialisation and finalisation sections of the terrain's units. Only InitializeEngineTerrainUnits and
// FinalizeEngineTerrainUnits call them, in the order EngineTerrainUnits.cpp lists them.
#pragma once

namespace vx {

// GLHeightData: the bitmap, custom and filter sources are registered for component streams.
void GLHeightDataInitialization();
void GLHeightDataFinalization();
// GLHeightTileFileHDS: the height-tile-file source is registered for component streams.
void GLHeightTileFileHDSInitialization();
void GLHeightTileFileHDSFinalization();

// GLROAMPatch: the unit's buffer handles; the node store is emptied at finalisation.
void GLROAMPatchInitialization();
void GLROAMPatchFinalization();
// GLTerrainRenderer: the renderer is registered for component streams.
void GLTerrainRendererInitialization();
void GLTerrainRendererFinalization();
// GLPerlin: the Perlin source is registered for component streams.
void GLPerlinInitialization();
void GLPerlinFinalization();
// GLBumpmapHDS, GLTexturedHDS: the bump-map filter and the textured source are registered for component streams.
void GLBumpmapHDSInitialization();
void GLBumpmapHDSFinalization();
void GLTexturedHDSInitialization();
void GLTexturedHDSFinalization();
// GLShadowHDS: the shadow-map filter is registered for component streams.
void GLShadowHDSInitialization();
void GLShadowHDSFinalization();
// GLAsyncHDS: the asynchronous filter is registered for component streams.
void GLAsyncHDSInitialization();
void GLAsyncHDSFinalization();
// SGLRandomHDS: the random landscapes are registered for component streams; the sea's start tick is taken anew.
void SGLRandomHDSInitialization();
void SGLRandomHDSFinalization();
// GLSkyBox: the sky box is registered for component streams.
void GLSkyBoxInitialization();
void GLSkyBoxFinalization();
// GLSkydome: the sky dome and the earth sky dome are registered for component streams.
void GLSkydomeInitialization();
void GLSkydomeFinalization();

} // namespace vx
