// The textured source: heights copied from another source, and for each tile the last library material whose
// texture rectangle covers it, wholly or but for its edge samples.
#pragma once

#include "engine/terrain/GLHeightData.h"

namespace vx {

class TGLMaterialLibrary;

class TGLTexturedHDS : public THeightDataSource {
    VX_CLASS(TGLTexturedHDS, THeightDataSource)
public:
    explicit TGLTexturedHDS(TComponent* AOwner) : THeightDataSource(AOwner) {}
    ~TGLTexturedHDS() override;
    static void Publish(TPublisher& p);

    void StartPreparingData(THeightData* heightData) override;
    // Marks the tiles, then tells OnMarkDirtyEvent.
    void MarkDirty(const TGLRect& area) override;
    using THeightDataSource::MarkDirty;
    int32_t Width() override { return heightDataSource_ != nullptr ? heightDataSource_->Width() : 0; }
    int32_t Height() override { return heightDataSource_ != nullptr ? heightDataSource_->Height() : 0; }
    void Notification(TComponent* AComponent, TOperation Operation) override;

    THeightDataSource* HeightDataSource() const { return heightDataSource_; }
    void SetHeightDataSource(THeightDataSource* value);
    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    bool WholeTilesOnly() const { return wholeTilesOnly_; }
    void SetWholeTilesOnly(bool value) { wholeTilesOnly_ = value; }
    int32_t TileSize() const { return tileSize_; }
    void SetTileSize(int32_t value) { tileSize_ = value; }
    int32_t TilesPerTexture() const { return tilesPerTexture_; }
    void SetTilesPerTexture(int32_t value) { tilesPerTexture_ = value; }

    TStartPreparingDataEvent OnStartPreparingData;
    TMarkDirtyEvent OnMarkDirtyEvent;

private:
    // The name of the last material covering the tile's extent, "" when none does.
    std::string CoveringMaterial(const THeightData* heightData) const;

    THeightDataSource* heightDataSource_ = nullptr;
    TGLMaterialLibrary* materialLibrary_ = nullptr;
    bool wholeTilesOnly_ = false;
    int32_t tileSize_ = 16;
    int32_t tilesPerTexture_ = 1;
};

} // namespace vx
