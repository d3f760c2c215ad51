// The initialisation and finalisation sections of the scene objects' units. Only InitializeEngineObjectsUnits and
// FinalizeEngineObjectsUnits call them, in the order EngineObjectsUnits.cpp lists them.
#pragma once

namespace vx {

// GLBitmapFont: the picture bitmap font and the flat text are registered for component streams.
void GLBitmapFontInitialization();
void GLBitmapFontFinalization();

// GLVectorFileObjects: the engine mesh format is registered as a model format, the free form and the mesh-model
// classes for component streams and object-list archives; the registry is freed at the end.
void GLVectorFileObjectsInitialization();
void GLVectorFileObjectsFinalization();

// GLPortal: the portal mesh, its sectors and polygons are registered for component streams and object-list archives.
void GLPortalInitialization();
void GLPortalFinalization();

// GLObjects: the simple scene objects are registered for component streams.
void GLObjectsInitialization();
void GLObjectsFinalization();

// GLObjectsForEditing: the handles' shared size and colours take their start values.
void GLObjectsForEditingInitialization();
void GLObjectsForEditingFinalization();

// GLPolyhedron: the polyhedra are registered for component streams.
void GLPolyhedronInitialization();
void GLPolyhedronFinalization();

// GLGeomObjects: the round and pointed solids are registered for component streams.
void GLGeomObjectsInitialization();
void GLGeomObjectsFinalization();

// GLMultiPolygon: the multi-polygon is registered for component streams.
void GLMultiPolygonInitialization();
void GLMultiPolygonFinalization();

// GLExtrusion: the revolution and extrusion solids and the pipe are registered for component streams; the pipes'
// sine and cosine tables are freed at the end.
void GLExtrusionInitialization();
void GLExtrusionFinalization();

// GLGraph: the height field and the XYZ grid are registered for component streams.
void GLGraphInitialization();
void GLGraphFinalization();

// SGLImageHeightField: the split-value and picture height fields are registered for component streams.
void SGLImageHeightFieldInitialization();
void SGLImageHeightFieldFinalization();

// GLWaterPlane: the water plane is registered for component streams.
void GLWaterPlaneInitialization();
void GLWaterPlaneFinalization();

// GLShadowPlane: the shadow plane is registered for component streams.
void GLShadowPlaneInitialization();
void GLShadowPlaneFinalization();

// GLMirror: the mirror is registered for component streams.
void GLMirrorInitialization();
void GLMirrorFinalization();

// GLTilePlane: the tile plane and the tile-map classes are registered for component streams and object-list
// archives.
void GLTilePlaneInitialization();
void GLTilePlaneFinalization();

// GLTree: the procedural tree is registered for component streams.
void GLTreeInitialization();
void GLTreeFinalization();

// GLWindowsFont: the system-font and stored bitmap fonts are registered for component streams.
void GLWindowsFontInitialization();
void GLWindowsFontFinalization();

// GLWideBitmapFont: the wide-character bitmap font is registered for component streams.
void GLWideBitmapFontInitialization();
void GLWideBitmapFontFinalization();

// GLHUDObjects: the HUD sprite and texts are registered for component streams.
void GLHUDObjectsInitialization();
void GLHUDObjectsFinalization();

// SGLHUDStrings: the HUD lines are registered for component streams.
void SGLHUDStringsInitialization();
void SGLHUDStringsFinalization();

// GLWindows: the in-scene window controls are registered for component streams.
void GLWindowsInitialization();
void GLWindowsFinalization();

// GLGameMenu: the game menu is registered for component streams.
void GLGameMenuInitialization();
void GLGameMenuFinalization();

// SGLGuiLayout: the world's GUI layout is registered for component streams.
void SGLGuiLayoutInitialization();
void SGLGuiLayoutFinalization();

// GLProxyObjects: the colour, free-form, actor and material proxies are registered for component streams.
void GLProxyObjectsInitialization();
void GLProxyObjectsFinalization();

// GLMultiProxy: the level-of-detail multi-proxy is registered for component streams.
void GLMultiProxyInitialization();
void GLMultiProxyFinalization();

// GLMaterialMultiProxy: the material multi-proxy and its masters are registered for component streams.
void GLMaterialMultiProxyInitialization();
void GLMaterialMultiProxyFinalization();

// GLImposter: the imposter object and the static imposter builder are registered for component streams.
void GLImposterInitialization();
void GLImposterFinalization();

// GLAnimatedSprite: the animated sprite and its animation classes are registered for component streams, the frame
// and the animation as collection items.
void GLAnimatedSpriteInitialization();
void GLAnimatedSpriteFinalization();

// GLSpaceText: the font-manager message is registered and the space text for component streams; the font manager
// with its lists is freed at the end.
void GLSpaceTextInitialization();
void GLSpaceTextFinalization();

// SGLAviPlayerPlane: the video plane is registered for component streams.
void SGLAviPlayerPlaneInitialization();
void SGLAviPlayerPlaneFinalization();

} // namespace vx
