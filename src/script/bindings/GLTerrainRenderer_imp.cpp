/*
 * Makes the terrain renderer available to scripts: its hash-size constant, its event and option
 * types, and the class with height queries, ray casting and a triangle count. Most members bind
 * directly to the engine, while ray casting first converts the script's output vectors and
 * BuildList is replaced by a function that refuses the call.
 */
#include "script/bindings/GLTerrainRenderer_imp.h"

#include "engine/terrain/GLTerrainRenderer.h"
#include "rtl/SystemObject.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// Both output pointers are converted before the engine runs, so an unusable one raises
// EInvalidPointer and no ray is cast.
bool RayCastIntersectOf(TKrellSelf<TGLTerrainRenderer> self, const TVector& rayStart, const TVector& rayVector,
                        TObject* intersectPoint, TObject* intersectNormal)
{
    return self->RayCastIntersect(rayStart, rayVector, ScriptVector(intersectPoint), ScriptVector(intersectNormal));
}

// Only a render the engine runs may hand the engine a render context, and none lends its record to a script.
void BuildListOf(TKrellSelf<TGLTerrainRenderer>, TRenderContextInfo&)
{
    // Raises whatever record is passed, unlike SceneBuildListOf, which goes on to draw when
    // TScriptRenderCall accepts the record.
    throw EInvalidOperation("Invalid render context");
}

} // namespace

void RegisterGLTerrainRenderer(TBindingUnit& u)
{
    u.IntConstant("cTilesHashSize", cTilesHashSize);
    u.RttiType<TGetTerrainBoundsEvent>();
    u.RttiType<TPatchPostRenderEvent>();
    u.RttiType<THeightDataPostRenderEvent>();
    u.RttiType<TMaxCLODTrianglesReachedEvent>();
    u.RttiType<TTerrainHighResStyle>();
    u.RttiType<TTerrainOcclusionTesselate>();
    u.RttiType<TTileManagementFlag>();
    u.RttiType<TTileManagementFlags>();

    using C = TGLTerrainRenderer;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&C::HashedTileCount>("function HashedTileCount : Integer;");
    // The member is overloaded, so the cast picks the TVector version; a bare
    // &C::InterpolatedHeight would be ambiguous here.
    c.Method<static_cast<float (C::*)(const TVector&)>(&C::InterpolatedHeight)>(
        "function InterpolatedHeight(const p : TVector) : Single; overload; virtual;");
    c.Method<static_cast<float (C::*)(const TAffineVector&)>(&C::InterpolatedHeight)>(
        "function InterpolatedHeight(const p : TAffineVector) : Single; overload;");
    // Both outputs default to nil, so a script that only wants the hit test can leave them out.
    c.Method<&RayCastIntersectOf>("function RayCastIntersect(const rayStart, rayVector : TVector; intersectPoint : "
                                  "PVector = nil; intersectNormal : PVector = nil) : Boolean; override;");
    c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
    // No setter is given, so scripts can only read the count.
    c.Property<&C::LastTriangleCount, nullptr>("LastTriangleCount", "Integer");
}

void GLTerrainRenderer_impInitialization()
{
    RunBindingUnit("GLTerrainRenderer_imp", RegisterGLTerrainRenderer);
}

void GLTerrainRenderer_impFinalization()
{
    FinishBindingUnit("GLTerrainRenderer_imp");
}

} // namespace vx
