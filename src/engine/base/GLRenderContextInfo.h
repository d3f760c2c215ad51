// The render context info: the record every render call of a frame receives by reference (camera, viewport,
// libraries, state cache, draw state, inherited sorting and culling modes, clipping volume), and the clipping
// tests objects use to skip themselves.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/base/GLState.h"
#include "engine/base/PersistentClasses.h"
#include "engine/base/VectorTypes.h"
#include "rtl/TypInfo.h"

#include <cstdint>

namespace vx {

// Sorting and culling modes of scene objects, inherited down the tree.
enum TGLObjectsSorting : std::uint8_t {
    osInherited,
    osNone,
    osRenderFarthestFirst,
    osRenderBlendedLast,
    osRenderNearestFirst
};
enum TGLVisibilityCulling : std::uint8_t { vcInherited, vcNone, vcObjectBased, vcHierarchical };
VX_ENUM_TYPE(TGLObjectsSorting, "osInherited", "osNone", "osRenderFarthestFirst", "osRenderBlendedLast",
             "osRenderNearestFirst")
VX_ENUM_TYPE(TGLVisibilityCulling, "vcInherited", "vcNone", "vcObjectBased", "vcHierarchical")

// Normal frame, selection-buffer pick, render into a bitmap.
enum TDrawState : std::uint8_t { dsRendering, dsPicking, dsPrinting };

struct TGLSize {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
};

struct TRenderContextClippingInfo {
    TVector origin{};
    TVector clippingDirection{};
    float viewPortRadius = 0;
    float nearClippingDistance = 0;
    float farClippingDistance = 0;
    TFrustum frustum{};
};

struct TRenderContextInfo {
    TObject* scene = nullptr;
    TObject* buffer = nullptr;
    TVector cameraPosition{};
    TVector cameraDirection{};
    TVector cameraUp{};
    PMatrix modelViewMatrix = nullptr;
    TGLSize viewPortSize;
    int renderDPI = 0;
    TObject* materialLibrary = nullptr;
    TObject* lightmapLibrary = nullptr;
    int fogDisabledCounter = 0;
    int lightingDisabledCounter = 0;
    TDrawState drawState = dsRendering;
    TGLObjectsSorting objectsSorting = osInherited;
    TGLVisibilityCulling visibilityCulling = vcInherited;
    TGLStateCache* GLStates = nullptr;
    TRenderContextClippingInfo rcci;
    TColorVector sceneAmbientColor{};
    bool bufferFaceCull = false;
    bool proxySubObject = false;
    bool ignoreMaterials = false;
    bool ignoreBlendingRequests = false;
    bool amalgamating = false;
    TPersistentObjectList* lights = nullptr;
};
using PRenderContextInfo = TRenderContextInfo*;

// True when the sphere (or the box's bounding sphere) lies entirely outside the clipping info's frustum.
bool IsVolumeClipped(const TVector& objPos, float objRadius, const TRenderContextClippingInfo& rcci);
bool IsVolumeClipped(const TAffineVector& objPos, float objRadius, const TRenderContextClippingInfo& rcci);
bool IsVolumeClipped(const TAffineVector& min, const TAffineVector& max, const TRenderContextClippingInfo& rcci);

} // namespace vx
