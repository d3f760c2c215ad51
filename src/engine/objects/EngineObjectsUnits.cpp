/*
 * Holds the table of this library's unit sections and runs it through one TLibraryStartup object.
 * The scene units' pair stands apart in the first list, as the group this library builds on; the
 * second list pairs a unit's name with its initialization and finalization section. The two public
 * functions fetch the same object from EngineObjectsStartup, so finalization works on whatever
 * state initialization left in it. The order of rows carries meaning: a unit that relies on
 * another must stand below it.
 */
#include "engine/objects/EngineObjectsUnits.h"

#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/scene/EngineSceneUnits.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

// The units in the order they depend on each other; units without sections are left out.
TLibraryStartup& EngineObjectsStartup()
{
    // A function-local static is constructed on the first call, not at program load, so it does
    // not depend on when other files' static objects are built, and C++ guarantees that concurrent
    // first calls construct it once. A row names its unit and both of its sections, so a new unit
    // needs all three in one place.
    static TLibraryStartup startup(
        {{InitializeEngineSceneUnits, FinalizeEngineSceneUnits}},
        {
            {"GLBitmapFont", GLBitmapFontInitialization, GLBitmapFontFinalization},
            {"GLVectorFileObjects", GLVectorFileObjectsInitialization, GLVectorFileObjectsFinalization},
            {"GLPortal", GLPortalInitialization, GLPortalFinalization},
            {"GLObjects", GLObjectsInitialization, GLObjectsFinalization},
            {"GLObjectsForEditing", GLObjectsForEditingInitialization, GLObjectsForEditingFinalization},
            {"GLPolyhedron", GLPolyhedronInitialization, GLPolyhedronFinalization},
            {"GLGeomObjects", GLGeomObjectsInitialization, GLGeomObjectsFinalization},
            {"GLMultiPolygon", GLMultiPolygonInitialization, GLMultiPolygonFinalization},
            {"GLExtrusion", GLExtrusionInitialization, GLExtrusionFinalization},
            {"GLGraph", GLGraphInitialization, GLGraphFinalization},
            {"SGLImageHeightField", SGLImageHeightFieldInitialization, SGLImageHeightFieldFinalization},
            {"GLWaterPlane", GLWaterPlaneInitialization, GLWaterPlaneFinalization},
            {"GLShadowPlane", GLShadowPlaneInitialization, GLShadowPlaneFinalization},
            {"GLMirror", GLMirrorInitialization, GLMirrorFinalization},
            {"GLTilePlane", GLTilePlaneInitialization, GLTilePlaneFinalization},
            {"GLTree", GLTreeInitialization, GLTreeFinalization},
            {"GLWindowsFont", GLWindowsFontInitialization, GLWindowsFontFinalization},
            {"GLWideBitmapFont", GLWideBitmapFontInitialization, GLWideBitmapFontFinalization},
            {"GLHUDObjects", GLHUDObjectsInitialization, GLHUDObjectsFinalization},
            {"SGLHUDStrings", SGLHUDStringsInitialization, SGLHUDStringsFinalization},
            {"GLWindows", GLWindowsInitialization, GLWindowsFinalization},
            {"GLGameMenu", GLGameMenuInitialization, GLGameMenuFinalization},
            {"SGLGuiLayout", SGLGuiLayoutInitialization, SGLGuiLayoutFinalization},
            {"GLProxyObjects", GLProxyObjectsInitialization, GLProxyObjectsFinalization},
            {"GLMultiProxy", GLMultiProxyInitialization, GLMultiProxyFinalization},
            {"GLMaterialMultiProxy", GLMaterialMultiProxyInitialization, GLMaterialMultiProxyFinalization},
            {"GLImposter", GLImposterInitialization, GLImposterFinalization},
            {"GLAnimatedSprite", GLAnimatedSpriteInitialization, GLAnimatedSpriteFinalization},
            {"GLSpaceText", GLSpaceTextInitialization, GLSpaceTextFinalization},
            {"SGLAviPlayerPlane", SGLAviPlayerPlaneInitialization, SGLAviPlayerPlaneFinalization},
        });
    return startup;
}

} // namespace

void InitializeEngineObjectsUnits()
{
    // Both entry points must go through the accessor; a second TLibraryStartup would know nothing
    // of what this one has started.
    EngineObjectsStartup().Initialize();
}

void FinalizeEngineObjectsUnits()
{
    EngineObjectsStartup().Finalize();
}

} // namespace vx
