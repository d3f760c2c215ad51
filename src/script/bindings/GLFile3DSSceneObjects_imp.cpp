/*
 * Makes the 3DS lights, cameras, actors and free forms known to scripts, together with one global
 * switch. There are no local wrappers: plain members are bound by pointer, while drawing goes
 * through the shared scene templates, instantiated for each class.
 */
#include "script/bindings/GLFile3DSSceneObjects_imp.h"

#include "engine/formats/GLFile3DSSceneObjects.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

void RegisterGLFile3DSSceneObjects(TBindingUnit& u)
{
    {
        using C = TGLFile3DSLight;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Method<&C::CoordinateChanged>("procedure CoordinateChanged(Sender: TGLCustomCoordinates); override;");
        // The render record is a var parameter, so drawing is bound through the SceneDoRenderOf
        // template instead of a pointer to the class's own DoRender. The camera below does the
        // same.
        c.Method<&SceneDoRenderOf<C>>(
            "procedure DoRender(var rci: TRenderContextInfo; renderSelf, renderChildren: Boolean); override;");
    }
    {
        using C = TGLFile3DSCamera;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::CoordinateChanged>("procedure CoordinateChanged(Sender: TGLCustomCoordinates); override;");
        c.Method<&SceneDoRenderOf<C>>(
            "procedure DoRender(var rci: TRenderContextInfo; renderSelf, renderChildren: Boolean); override;");
    }
    // The actor is registered without members of its own; the line makes the class itself known to
    // scripts.
    u.Class<TGLFile3DSActor>();
    {
        using C = TGLFile3DSFreeForm;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AxisAlignedDimensionsUnscaled>("function AxisAlignedDimensionsUnscaled: TVector; override;");
        c.Method<&C::BarycenterAbsolutePosition>("function BarycenterAbsolutePosition: TVector; override;");
        // The free form replaces BuildList where the light and the camera replace DoRender, hence
        // the other scene template.
        c.Method<&SceneBuildListOf<C>>("procedure BuildList(var rci: TRenderContextInfo); override;");
        c.Method<&C::CoordinateChanged>("procedure CoordinateChanged(Sender: TGLCustomCoordinates); override;");
    }

    // The variable is bound by address, so scripts and the engine share one value: a script's
    // assignment changes the very flag the engine reads, with no copy to keep in step.
    u.Variable("vGLFile3DSSceneObjects_RenderCameraAndLights", "BOOLEAN",
               &vGLFile3DSSceneObjects_RenderCameraAndLights);
}

void GLFile3DSSceneObjects_impInitialization()
{
    RunBindingUnit("GLFile3DSSceneObjects_imp", RegisterGLFile3DSSceneObjects);
}

void GLFile3DSSceneObjects_impFinalization()
{
    FinishBindingUnit("GLFile3DSSceneObjects_imp");
}

} // namespace vx
