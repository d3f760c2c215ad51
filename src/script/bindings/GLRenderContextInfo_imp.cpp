/*
 * Declares the render context to scripts: the enumerations first, then the size and clipping
 * records, and last the large context record that has fields of those types. Each field ties a
 * script name and a script type to a C++ member, so the type string and the member's real type
 * must be changed together. The start-up section passes the register function to RunBindingUnit.
 */
#include "script/bindings/GLRenderContextInfo_imp.h"

#include "engine/base/GLRenderContextInfo.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

// Supplies the script names of the draw states; keep them in step with the enumerators of
// TDrawState.
VX_ENUM_TYPE(TDrawState, "dsRendering", "dsPicking", "dsPrinting")

void RegisterGLRenderContextInfo(TBindingUnit& u)
{
    // These three come first because TRenderContextInfo below has a field of each type, and
    // declarations are read as they register.
    u.RttiType<TDrawState>();
    u.RttiType<TGLObjectsSorting>();
    u.RttiType<TGLVisibilityCulling>();

    u.Record<TGLSize>("TGLSize").Field("cx", "Longint", &TGLSize::cx).Field("cy", "Longint", &TGLSize::cy);
    {
        using R = TRenderContextClippingInfo;
        // Must precede TRenderContextInfo, whose rcci field is of this type. TVector and TFrustum
        // are not declared in this unit, so they have to be known from elsewhere.
        u.Record<R>("TRenderContextClippingInfo")
            .Field("origin", "TVector", &R::origin)
            .Field("clippingDirection", "TVector", &R::clippingDirection)
            .Field("viewPortRadius", "Single", &R::viewPortRadius)
            .Field("nearClippingDistance", "Single", &R::nearClippingDistance)
            .Field("farClippingDistance", "Single", &R::farClippingDistance)
            .Field("frustum", "TFrustum", &R::frustum);
    }
    {
        using R = TRenderContextInfo;
        // The scene, the buffer and the two libraries are declared as plain TObject, so this unit
        // needs none of their classes; a script has to cast them to reach more than TObject
        // offers.
        u.Record<R>("TRenderContextInfo")
            .Field("scene", "TObject", &R::scene)
            .Field("buffer", "TObject", &R::buffer)
            .Field("cameraPosition", "TVector", &R::cameraPosition)
            .Field("cameraDirection", "TVector", &R::cameraDirection)
            .Field("cameraUp", "TVector", &R::cameraUp)
            .Field("modelViewMatrix", "PMatrix", &R::modelViewMatrix)
            .Field("viewPortSize", "TGLSize", &R::viewPortSize)
            .Field("renderDPI", "Integer", &R::renderDPI)
            .Field("materialLibrary", "TObject", &R::materialLibrary)
            .Field("lightmapLibrary", "TObject", &R::lightmapLibrary)
            .Field("fogDisabledCounter", "Integer", &R::fogDisabledCounter)
            .Field("lightingDisabledCounter", "Integer", &R::lightingDisabledCounter)
            .Field("drawState", "TDrawState", &R::drawState)
            .Field("objectsSorting", "TGLObjectsSorting", &R::objectsSorting)
            .Field("visibilityCulling", "TGLVisibilityCulling", &R::visibilityCulling)
            .Field("GLStates", "TGLStateCache", &R::GLStates)
            .Field("rcci", "TRenderContextClippingInfo", &R::rcci)
            .Field("sceneAmbientColor", "TColorVector", &R::sceneAmbientColor)
            .Field("bufferFaceCull", "Boolean", &R::bufferFaceCull)
            .Field("proxySubObject", "Boolean", &R::proxySubObject)
            .Field("ignoreMaterials", "Boolean", &R::ignoreMaterials)
            .Field("ignoreBlendingRequests", "Boolean", &R::ignoreBlendingRequests)
            .Field("amalgamating", "Boolean", &R::amalgamating)
            .Field("lights", "TPersistentObjectList", &R::lights);
    }
}

void GLRenderContextInfo_impInitialization()
{
    RunBindingUnit("GLRenderContextInfo_imp", RegisterGLRenderContextInfo);
}

void GLRenderContextInfo_impFinalization()
{
    // The unit name is all that ties this call to the start-up one, so both strings must change
    // together.
    FinishBindingUnit("GLRenderContextInfo_imp");
}

} // namespace vx
