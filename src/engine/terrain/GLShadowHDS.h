// The shadow-map filter: every tile it passes on gets a library material whose texture is a grey light and shadow
// map of the tile, cast from a directional light through the neighbouring tiles of the upstream source.
#pragma once

#include "engine/base/GLCoordinates.h"
#include "engine/terrain/GLHeightData.h"

#include <memory>

namespace vx {

class TGLBitmap32;
class TGLMaterialLibrary;

class TGLShadowHDS : public THeightDataSourceFilter {
    VX_CLASS(TGLShadowHDS, THeightDataSourceFilter)
public:
    VX_EVENT_TYPE(TThreadBmp32, void(TGLShadowHDS* Sender, THeightData* heightData, TGLBitmap32* bmp32))
    VX_EVENT_TYPE(TNewTilePreparedEvent,
                  void(TGLShadowHDS* Sender, THeightData* heightData, TGLLibMaterial* ShadowMapMaterial))

    explicit TGLShadowHDS(TComponent* AOwner);
    ~TGLShadowHDS() override;
    static void Publish(TPublisher& p);

    // Frees unused materials from the first on while at least MaxTextureCount remain.
    void TrimTextureCache(int32_t MaxTextureCount = 0);
    void BeforePreparingData(THeightData* heightData) override;
    void PreparingData(THeightData* heightData) override;
    void AfterPreparingData(THeightData* heightData) override;
    // Size - 1 texels a side, bottom row first.
    void GenerateShadowMap(THeightData* heightData, TGLBitmap32* ShadowMap, float scale);
    void RayCastLine(THeightData* HeightData, float Lx, float Ly, TGLBitmap32* ShadowMap);
    // The height above which the point is lit, found by walking toward the light.
    float RayCastShadowHeight(THeightData* HD, float localX, float localY);
    uint8_t Shade(THeightData* HeightData, int32_t x, int32_t y, float ShadowHeight, float TerrainHeight);
    void Notification(TComponent* AComponent, TOperation Operation) override;

    TGLMaterialLibrary* ShadowmapLibrary() const { return shadowmapLibrary_; }
    void SetShadowmapLibrary(TGLMaterialLibrary* value);
    TGLCoordinates3* LightVector() const { return lightVector_.get(); }
    void SetLightVector(TGLCoordinates3* value);
    TGLCoordinates3* Scale() const { return scale_.get(); }
    void SetScale(TGLCoordinates3* value) { scale_->Assign(value); }
    int32_t ScanDistance() const { return scanDistance_; }
    void SetScanDistance(int32_t value) { scanDistance_ = value; }
    uint32_t SoftRange() const { return softRange_; }
    void SetSoftRange(uint32_t value);
    float Diffuse() const { return diffuse_; }
    void SetDiffuse(float value);
    float Ambient() const { return ambient_; }
    void SetAmbient(float value);
    int32_t MaxTextures() const { return maxTextures_; }
    void SetMaxTextures(int32_t value) { maxTextures_ = value; }
    // The ray step of the last generation, for checks.
    const TAffineVector& Step() const { return step_; }
    void CalcStep();

    TThreadBmp32 OnThreadBmp32;
    TNewTilePreparedEvent OnNewTilePrepared;

private:
    TGLMaterialLibrary* shadowmapLibrary_ = nullptr;
    std::unique_ptr<TGLCoordinates3> lightVector_;
    std::unique_ptr<TGLCoordinates3> scale_;
    int32_t scanDistance_ = 64;
    uint32_t softRange_ = 1;
    float diffuse_ = 0.75f;
    float ambient_ = 0.25f;
    int32_t maxTextures_ = 0;
    // Working values of one generation.
    TAffineVector step_{};
    TAffineVector scaleVec_{};
};

} // namespace vx
