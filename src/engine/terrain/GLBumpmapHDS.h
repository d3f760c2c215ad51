// The bump-map filter: every tile it passes on gets a library material whose texture is the tile's normal map,
// named after the tile's corner and reused when the tile is asked for again.
#pragma once

#include "engine/terrain/GLHeightData.h"

#include <mutex>

namespace vx {

class TGLBitmap32;
class TGLMaterialLibrary;

class TGLBumpmapHDS : public THeightDataSourceFilter {
    VX_CLASS(TGLBumpmapHDS, THeightDataSourceFilter)
public:
    VX_EVENT_TYPE(TNewTilePreparedEvent,
                  void(TGLBumpmapHDS* Sender, THeightData* heightData, TGLLibMaterial* normalMapMaterial))

    explicit TGLBumpmapHDS(TComponent* AOwner) : THeightDataSourceFilter(AOwner) {}
    ~TGLBumpmapHDS() override;
    static void Publish(TPublisher& p);

    // Frees the tile's material once nothing uses it, when the texture count is limited.
    void Release(THeightData* heightData) override;
    // Frees unused materials from the first on while at least MaxTextureCount remain.
    void TrimTextureCache(int32_t MaxTextureCount);
    void PreparingData(THeightData* heightData) override;
    // (Size - 1) div SubSampling pixels a side, bottom row first, each normal as R, G, B and alpha 255.
    void GenerateNormalMap(THeightData* heightData, TGLBitmap32* normalMap, float scale);
    void Notification(TComponent* AComponent, TOperation Operation) override;

    TGLMaterialLibrary* BumpmapLibrary() const { return bumpmapLibrary_; }
    void SetBumpmapLibrary(TGLMaterialLibrary* value);
    float BumpScale() const { return bumpScale_; }
    void SetBumpScale(float value);
    int32_t SubSampling() const { return subSampling_; }
    // Rounded down to a power of two; 0 and less give 1.
    void SetSubSampling(int32_t value);
    int32_t MaxTextures() const { return maxTextures_; }
    void SetMaxTextures(int32_t value) { maxTextures_ = value; }

    TNewTilePreparedEvent OnNewTilePrepared;

private:
    bool StoreBumpScale() const { return bumpScale_ != 0.01f; }

    TGLMaterialLibrary* bumpmapLibrary_ = nullptr;
    float bumpScale_ = 0.01f;
    int32_t subSampling_ = 1;
    int32_t maxTextures_ = 0;
    // Guards the work on the library: preparation runs on the worker.
    std::recursive_mutex libraryLock_;
};

} // namespace vx
