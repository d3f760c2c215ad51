// The terrain renderer: a scene object that covers the area around the camera with tiles of a height source,
// culls them against the frustum, draws near tiles at full resolution and the others as ROAM patches, switches
// library materials per tile, and answers heights and ray hits for other objects. In local coordinates one sample
// step is one unit along x and y and heights are sample values over 128 along z.
#pragma once

#include "engine/base/VectorLists.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "engine/terrain/GLHeightData.h"
#include "engine/terrain/GLROAMPatch.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

enum TTerrainHighResStyle { hrsFullGeometry, hrsTesselated };
VX_ENUM_TYPE(TTerrainHighResStyle, "hrsFullGeometry", "hrsTesselated")
enum TTerrainOcclusionTesselate { totTesselateAlways, totTesselateIfVisible };
VX_ENUM_TYPE(TTerrainOcclusionTesselate, "totTesselateAlways", "totTesselateIfVisible")
enum TTileManagementFlag {
    tmClearUsedFlags,
    tmMarkUsedTiles,
    tmReleaseUnusedTiles,
    tmAllocateNewTiles,
    tmWaitForPreparing
};
using TTileManagementFlags = TSet<TTileManagementFlag>;
VX_ENUM_TYPE(TTileManagementFlag, "tmClearUsedFlags", "tmMarkUsedTiles", "tmReleaseUnusedTiles", "tmAllocateNewTiles",
             "tmWaitForPreparing")
VX_SET_TYPE(TTileManagementFlags, TTileManagementFlag)

VX_EVENT_TYPE(TGetTerrainBoundsEvent, void(float& l, float& t, float& r, float& b))
VX_EVENT_TYPE(TPatchPostRenderEvent, void(const TRenderContextInfo& rci, TList* patches))
VX_EVENT_TYPE(THeightDataPostRenderEvent, void(const TRenderContextInfo& rci, TList* heightDatas))
VX_EVENT_TYPE(TMaxCLODTrianglesReachedEvent, void(const TRenderContextInfo& rci))

constexpr int32_t cTilesHashSize = 255;

class TGLTerrainRenderer : public TGLStageObject {
    VX_CLASS(TGLTerrainRenderer, TGLStageObject)
public:
    explicit TGLTerrainRenderer(TComponent* AOwner);
    ~TGLTerrainRenderer() override;
    static void Publish(TPublisher& p);

    // Leaves the cache: the tile's patch is freed and the tile taken out of its bucket.
    virtual void FreeTile(TObject* Sender);
    // The terrain's height under an absolute point, in absolute units along the local z axis; 0 without a source.
    virtual float InterpolatedHeight(const TAffineVector& p);
    float InterpolatedHeight(const TVector& p);
    // Marches along the ray (absolute) until it meets the surface.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    void BuildList(TRenderContextInfo& rci) override;
    // Frees the display lists of the patches with the tiles, and clears the source.
    void DestroyHandle() override;
    // Every cached tile released, the last of each bucket first.
    virtual void FreeAllTiles();

    // The bucket of a tile corner in the cache.
    static uint32_t RendererTileKey(int32_t x, int32_t y);
    int32_t HashedTileCount() const;
    int32_t LastTriangleCount() const { return lastTriangleCount_; }

    THeightDataSource* HeightDataSource() const { return heightDataSource_; }
    void SetHeightDataSource(THeightDataSource* value);
    int32_t TileSize() const { return tileSize_; }
    // Values above 7 round up to a power of two (4096 at most), smaller ones become 8.
    void SetTileSize(int32_t value);
    float TilesPerTexture() const { return tilesPerTexture_; }
    void SetTilesPerTexture(float value);
    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    float QualityDistance() const { return qualityDistance_; }
    void SetQualityDistance(float value);
    TTerrainHighResStyle QualityStyle() const { return qualityStyle_; }
    void SetQualityStyle(TTerrainHighResStyle value);
    int32_t MaxCLODTriangles() const { return maxCLODTriangles_; }
    // Budgets above 2^24 raise; negative ones count as 0.
    void SetMaxCLODTriangles(int32_t value);
    int32_t CLODPrecision() const { return clodPrecision_; }
    // Values up to 0 become 1; the patches are rebuilt with the new precision.
    void SetCLODPrecision(int32_t value);
    int32_t OcclusionFrameSkip() const { return occlusionFrameSkip_; }
    void SetOcclusionFrameSkip(int32_t value);
    TTerrainOcclusionTesselate OcclusionTesselate() const { return occlusionTesselate_; }
    void SetOcclusionTesselate(TTerrainOcclusionTesselate value);
    TTileManagementFlags TileManagement() const { return tileManagement_; }
    void SetTileManagement(TTileManagementFlags value) { tileManagement_ = value; }

    TGetTerrainBoundsEvent OnGetTerrainBounds;
    TPatchPostRenderEvent OnPatchPostRender;
    THeightDataPostRenderEvent OnHeightDataPostRender;
    TMaxCLODTrianglesReachedEvent OnMaxCLODTrianglesReached;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    class TFrame;

    bool StoreTilesPerTexture() const { return tilesPerTexture_ != 1; }
    bool StoreQualityDistance() const { return qualityDistance_ != 0; }
    THeightData* FindHashedTile(const TAffineVector& tilePos, bool canAllocate);
    THeightData* FindHashedTile(int32_t x, int32_t y, bool canAllocate);
    // A cached tile leaves: out of its bucket, its patch freed, released.
    void DropTile(THeightData* tile);
    void ClearUsedFlags();
    void MarkTileAsUsed(const TAffineVector& tilePos);
    void ReleaseAllUnusedTiles();
    TGLROAMPatch* PreparePatchAt(const TAffineVector& tilePos, const TAffineVector& observer, TList* heightDataList,
                                 float texFactor);
    void FreePatchesAndTiles();
    static TGLROAMPatch* PatchOf(THeightData* tile);

    THeightDataSource* heightDataSource_ = nullptr;
    int32_t tileSize_ = 16;
    float invTileSize_ = 1.0f / 16;
    float tilesPerTexture_ = 1;
    TGLMaterialLibrary* materialLibrary_ = nullptr;
    float qualityDistance_ = 0;
    TTerrainHighResStyle qualityStyle_ = hrsFullGeometry;
    int32_t maxCLODTriangles_ = 65536;
    int32_t clodPrecision_ = 100;
    int32_t occlusionFrameSkip_ = 0;
    TTerrainOcclusionTesselate occlusionTesselate_ = totTesselateIfVisible;
    TTileManagementFlags tileManagement_{tmClearUsedFlags, tmMarkUsedTiles, tmReleaseUnusedTiles, tmAllocateNewTiles};
    int32_t lastTriangleCount_ = 0;
    // A cached tile with its corner beside it, so that a bucket's walk reads no tile.
    struct TCachedTile {
        int32_t x;
        int32_t y;
        THeightData* tile;
    };
    std::array<std::vector<TCachedTile>, 256> tileBuckets_;
    // Each cached tile's material by name, looked up again only when the library's names change.
    std::unordered_map<const THeightData*, TGLLibMaterialLookUp> materialLookUps_;
    std::unique_ptr<TAffineVectorList> vertices_;
    std::unique_ptr<TTexPointList> texPoints_;
    std::unique_ptr<TIntegerList> indices_;
};

} // namespace vx
