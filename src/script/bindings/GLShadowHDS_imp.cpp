/*
 * Gives scripts the shadow height-data filter, with a wrapper between script and engine wherever a
 * tile or bitmap is passed. Wrappers whose engine method reads height samples go through
 * TileWithSamples first, while the three preparation hooks only resolve the tile.
 * GenerateShadowMap has to come before RayCastLine, which accepts only a map whose sides fit the
 * tile.
 */
#include "script/bindings/GLShadowHDS_imp.h"

#include "engine/scene/GLGraphics.h"
#include "engine/terrain/GLShadowHDS.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

using S = TGLShadowHDS;

// The filter reads the samples and normals of the tile it is given: a script's tile must hold samples, at least two
// a side.
THeightData& TileWithSamples(THeightData* heightData)
{
    THeightData& tile = Referenced(heightData);
    // A side of 2 is the smallest accepted and goes with a map of 1 by 1; a side of 1 would leave
    // a map of no width. Empty data and the unresolved type hdtDefault are refused in the same
    // way.
    if (tile.DataSize() <= 0 || tile.DataType() == hdtDefault || tile.Size() < 2)
        throw EInvalidOperation("The tile holds no height samples");
    return tile;
}

// The engine method takes a pointer, so the address of the checked tile is passed on; a refused
// tile throws before the engine is entered.
float RayCastShadowHeightOf(TKrellSelf<S> self, THeightData* HD, float localX, float localY)
{
    return self->RayCastShadowHeight(&TileWithSamples(HD), localX, localY);
}

uint8_t ShadeOf(TKrellSelf<S> self, THeightData* HeightData, int32_t x, int32_t y, float ShadowHeight,
                float TerrainHeight)
{
    return self->Shade(&TileWithSamples(HeightData), x, y, ShadowHeight, TerrainHeight);
}

// This hook and the two below skip the sample check, so a tile that holds no data yet still
// reaches the engine.
void AfterPreparingDataOf(TKrellSelf<S> self, THeightData* heightData)
{
    self->AfterPreparingData(&Referenced(heightData));
}

void BeforePreparingDataOf(TKrellSelf<S> self, THeightData* heightData)
{
    self->BeforePreparingData(&Referenced(heightData));
}

void PreparingDataOf(TKrellSelf<S> self, THeightData* heightData)
{
    self->PreparingData(&Referenced(heightData));
}

void GenerateShadowMapOf(TKrellSelf<S> self, THeightData* heightData, TGLBitmap32* ShadowMap, float scale)
{
    self->GenerateShadowMap(&TileWithSamples(heightData), &Referenced(ShadowMap), scale);
}

// One line of the map the last GenerateShadowMap sized: the map must still cover the tile it was made for.
void RayCastLineOf(TKrellSelf<S> self, THeightData* HeightData, float Lx, float Ly, TGLBitmap32* ShadowMap)
{
    THeightData& tile = TileWithSamples(HeightData);
    TGLBitmap32& map = Referenced(ShadowMap);
    // The map is one smaller than the tile on each side: a tile of 65 needs a map of 64 by 64, and
    // a map of 32 by 32, left from a tile of 33, is refused.
    if (map.Width() != tile.Size() - 1 || map.Height() != tile.Size() - 1)
        throw EInvalidOperation("The shadow map does not cover the tile");
    self->RayCastLine(&tile, Lx, Ly, &map);
}

} // namespace

void RegisterGLShadowHDS(TBindingUnit& u)
{
    u.RttiType<S::TNewTilePreparedEvent>();
    u.RttiType<S::TThreadBmp32>();

    auto& c = u.Class<S>();
    c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&RayCastShadowHeightOf>(
        "function RayCastShadowHeight(HD:THeightData;localX,localY:single):single; overload;");
    c.Method<&ShadeOf>("function Shade(HeightData : THeightData; x, y : Integer; ShadowHeight, TerrainHeight : "
                       "Single) : Byte;");
    c.Method<&AfterPreparingDataOf>("procedure AfterPreparingData(heightData : THeightData); override;");
    c.Method<&BeforePreparingDataOf>("procedure BeforePreparingData(heightData : THeightData); override;");
    c.Method<&GenerateShadowMapOf>(
        "procedure GenerateShadowMap(heightData : THeightData; ShadowMap : TGLBitmap32; scale : Single);");
    c.Method<&NotificationOf<S>>("procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
    c.Method<&PreparingDataOf>("procedure PreparingData(heightData : THeightData); override;");
    c.Method<&RayCastLineOf>(
        "procedure RayCastLine(HeightData : THeightData; Lx, Ly : Single; ShadowMap : TGLBitmap32);");
    // Takes no tile or bitmap, so it is bound to the engine method directly. The default of 0
    // stands in the script text.
    c.Method<&S::TrimTextureCache>("procedure TrimTextureCache(MaxTextureCount:integer=0);");
}

void GLShadowHDS_impInitialization()
{
    RunBindingUnit("GLShadowHDS_imp", RegisterGLShadowHDS);
}

void GLShadowHDS_impFinalization()
{
    FinishBindingUnit("GLShadowHDS_imp");
}

} // namespace vx
