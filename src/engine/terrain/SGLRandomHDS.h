// Random landscapes served to a terrain renderer: the shared settings (tGLBaseRandomHDS), one square height map
// shaped by erosion, sea and terraces, lit with cast shadows and textured per renderer tile (TGLCustomRandomHDS),
// the midpoint-displacement fractal that fills it (TGLFractalHDS), and the plane of such maps generated around a
// camera (TGLTiledRndLandscape) with fractal islands in an optionally animated sea (TGLFractalArchipelago).
//
// Every random number comes from the one process-wide generator (RandSeed), re-seeded per landscape, so a seed
// gives the same landscape bit for bit. Heights are Singles in map units: v stands for v / 128 in the renderer's
// local z.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/base/VectorTypes.h"
#include "engine/scene/GLMaterial.h"
#include "engine/terrain/GLHeightData.h"
#include "engine/terrain/GLTerrainRenderer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TGLCamera;
class TBitmap;
class tGLBaseRandomHDS;
class TGLCustomRandomHDS;

constexpr int32_t VerticalScalingFactor = 128;
// The fractal's largest depth: 4097 samples a side, the largest terrain tile.
constexpr int32_t MaxLandscapeDepth = 12;

// Indexed [x][z].
using tMapOfSingle = std::vector<std::vector<float>>;
using tMapOfVector = std::vector<std::vector<TVector>>;
using tSingleClamp = TEventOf<void(float& x, float& y)>;
using tIntegerClamp = TEventOf<void(int32_t& x, int32_t& y)>;
// The colour of texel (x, y) whose height is z.
using tOnDrawTexture =
    TEventOf<TVector4f(const tGLBaseRandomHDS* Sender, int32_t x, int32_t y, double z, TVector4f Normal)>;

struct TSteps {
    bool Enabled = false;
    int32_t Count = 0;
};
struct TRainErosion {
    bool Enabled = false;
    float ErosionRate = 0;
    float DepositRate = 0;
};
struct TSeaErosion {
    bool Enabled = false;
    float BeachHeight = 0;
};
struct TLifeErosion {
    bool Enabled = false;
    float Robustness = 0;
};
struct TFractionErosion {
    bool Enabled = false;
    float Slope = 0;
};
struct TLandTileInfo {
    int32_t x = 0;
    int32_t z = 0;
    THeightDataState State = hdsNone;
};

// Seeds the process-wide generator and draws 50 numbers from it.
void InitializeRandomGenerator(int32_t Seed);
// The colour with alpha 1 and one draw in 0 … Noise added to all four components.
TColorVector NoisyColor(TColor Color, float Noise = 0.05f);
TColorVector TextureGreen(int32_t x, int32_t y);
TColorVector TextureBlue(int32_t x, int32_t y);
TColorVector TextureSand(int32_t x, int32_t y);
TColorVector TextureBrownSoil(int32_t x, int32_t y);
TColorVector TextureDarkGreen(int32_t x, int32_t y);
TColorVector TextureDarkGray(int32_t x, int32_t y);
TColorVector TextureWhite(int32_t x, int32_t y);
// A new bitmap decoded from the JPEG file; the codec's error for a bad one.
TBitmap* LoadJPGtexture(const std::string& JpgName);

// Every sample becomes -999, the mark of a sample the fractal fills.
void PrimerNull(tMapOfSingle& z);
// PrimerNull, then the centre HighZ · 128 and the four borders LowZ · 128: the fractal grows an island there.
void PrimerIsland(float LowZ, float HighZ, tMapOfSingle& z);
// Fills the unset samples of the (2^aDepth + 1)² map by diamond and square steps; MinZ and MaxZ take the extremes
// of the means the steps computed.
void FractalMiddlePointHDS(int32_t aDepth, int32_t aSeed, int32_t aAmplitude, float aRoughness, bool aCyclic,
                           tMapOfSingle& z, float& MinZ, float& MaxZ);

// The tick the animated sea counts from: the main loop's tick when the unit was first used.
uint64_t RandomLandscapeStartTick();

// The settings every random landscape shares.
class tGLBaseRandomHDS : public THeightDataSource {
    VX_CLASS(tGLBaseRandomHDS, THeightDataSource)
public:
    explicit tGLBaseRandomHDS(TComponent* AOwner);
    ~tGLBaseRandomHDS() override;
    static void Publish(TPublisher& p);

    int32_t Width() override { return 0; }
    int32_t Height() override { return 0; }

    TGLTerrainRenderer* TerrainRenderer() const { return terrainRenderer_; }
    virtual void SetTerrainRenderer(TGLTerrainRenderer* value) = 0;
    bool Cyclic() const { return cyclic_; }
    virtual void SetCyclic(bool value) = 0;

    float AmbientLight() const { return ambientLight_; }
    void SetAmbientLight(float value) { ambientLight_ = value; }
    bool LandCover() const { return landCover_; }
    void SetLandCover(bool value) { landCover_ = value; }
    bool Lighting() const { return lighting_; }
    void SetLighting(bool value) { lighting_ = value; }
    bool LightSmoothing() const { return lightSmoothing_; }
    void SetLightSmoothing(bool value) { lightSmoothing_ = value; }
    const std::string& MaterialName() const { return materialName_; }
    void SetMaterialName(const std::string& value) { materialName_ = value; }
    bool PrimerLandscape() const { return primerLandscape_; }
    void SetPrimerLandscape(bool value) { primerLandscape_ = value; }
    bool Sea() const { return sea_; }
    void SetSea(bool value) { sea_ = value; }
    // In renderer units; kept internally times 128.
    float SeaLevel() const { return seaLevel_ / VerticalScalingFactor; }
    void SetSeaLevel(float value) { seaLevel_ = value * VerticalScalingFactor; }
    float SeaTransparency() const { return seaTransparency_ / VerticalScalingFactor; }
    void SetSeaTransparency(float value) { seaTransparency_ = value * VerticalScalingFactor; }
    int32_t Seed() const { return seed_; }
    void SetSeed(int32_t value) { seed_ = value; }
    bool Shadows() const { return shadows_; }
    void SetShadows(bool value) { shadows_ = value; }
    int32_t TextureScale() const { return textureScale_; }
    void SetTextureScale(int32_t value) { textureScale_ = value; }

    const TColorVector& LightColor() const { return lightColor_; }
    void SetLightColor(const TColorVector& value) { lightColor_ = value; }
    const TVector& LightDirection() const { return lightDirection_; }
    // Stored normalised.
    void SetLightDirection(const TVector& value);
    const tOnDrawTexture& OnDrawTexture() const { return onDrawTexture_; }
    // An empty handler restores the default colouring.
    virtual void SetOnDrawTexture(const tOnDrawTexture& value) { onDrawTexture_ = value; }

    TSteps Steps;
    TRainErosion ErosionByRain{true, 0.5f, 0.5f};
    TSeaErosion ErosionBySea{false, 0.01f};
    TLifeErosion ErosionByLife{true, 1};
    TFractionErosion ErosionByFraction;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Points the renderer at this source (and its bounds event at it, unless a slave); takes its free notification.
    void ReferRenderer(TGLTerrainRenderer* value);
    // The renderer's events that still call this source are cleared.
    void ForgetRendererEvents();

    TGLTerrainRenderer* terrainRenderer_ = nullptr;
    bool cyclic_ = true;
    float ambientLight_ = 0.5f;
    bool landCover_ = false;
    bool lighting_ = true;
    bool lightSmoothing_ = true;
    std::string materialName_;
    bool primerLandscape_ = false;
    bool sea_ = false;
    float seaLevel_ = 0;
    float seaTransparency_ = 0;
    int32_t seed_ = 0;
    bool shadows_ = false;
    int32_t textureScale_ = 1;
    TColorVector lightColor_{1, 1, 1, 0};
    TVector lightDirection_{};
    tOnDrawTexture onDrawTexture_;

    friend class TGLTiledRndLandscape;
};

// One square height map of Size + 1 samples a side, shaped, lit, textured and served tile by tile.
class TGLCustomRandomHDS : public tGLBaseRandomHDS {
    VX_CLASS(TGLCustomRandomHDS, tGLBaseRandomHDS)
public:
    explicit TGLCustomRandomHDS(TComponent* AOwner);
    ~TGLCustomRandomHDS() override;
    static void Publish(TPublisher& p);
    // A land tile of a tiled landscape: it leaves the renderer's events and source to its owner.
    template <class T> static T* CreateAsSlave(TComponent* AOwner)
    {
        T* tile = new T(AOwner);
        static_cast<TGLCustomRandomHDS*>(tile)->slave_ = true;
        return tile;
    }

    void SetTerrainRenderer(TGLTerrainRenderer* value) override;
    void SetCyclic(bool value) override;
    void SetOnDrawTexture(const tOnDrawTexture& value) override;

    // The whole build: height field, shaping, normals, light map, textures; the source is marked dirty. A build
    // started while one runs (from a message handler) returns at once.
    void BuildLandscape();
    virtual void BuildHeightField() = 0;
    void BuildNormals();
    void BuildLightMap();
    void BuildLightMap(const TVector& aLightDirection);
    void BuildTexture();
    void ClearHeightField();
    void ClearLightMap();
    void DoErosionByRain();
    void DoErosionByLife();
    void DoErosionBySea();
    void DoErosionByFraction() {}
    void DoSea();
    void DoSteps();
    void DoCyclicBoundaries();

    // Wraps with Cyclic, else clamps to 0 … Size; Singles keep their fraction when wrapped.
    void ConstrainCoordinates(int32_t& x, int32_t& y) const
    {
        if (cyclic_) {
            x = Wrapped(x, size_);
            y = Wrapped(y, size_);
        } else {
            x = x < 0 ? 0 : (x > size_ ? size_ : x);
            y = y < 0 ? 0 : (y > size_ ? size_ : y);
        }
    }
    void ConstrainCoordinates(float& x, float& y) const;
    // The map at the constrained coordinates (the indexed Height of scripts); Height() is the source's.
    using tGLBaseRandomHDS::Height;
    float Height(int32_t x, int32_t y) const
    {
        if (heightMap_.empty())
            return 0;
        ConstrainCoordinates(x, y);
        return heightMap_[static_cast<size_t>(x)][static_cast<size_t>(y)];
    }
    // v in 0 … size - 1, wrapping both ways; 0 for an empty map.
    static int32_t Wrapped(int32_t v, int32_t size)
    {
        if (static_cast<uint32_t>(v) < static_cast<uint32_t>(size))
            return v;
        if (size <= 0)
            return 0;
        const int32_t r = v % size;
        return r < 0 ? r + size : r;
    }
    void SetHeight(int32_t x, int32_t y, float value);
    float Interpolate(float x, float y) const;
    // 0 … 1000 over MinHeight … MaxHeight; 0 for a flat map.
    float StandardisedHeight(int32_t x, int32_t y) const;
    bool PointInMap(int32_t x, int32_t y) const;
    bool PointInMap(float x, float y) const;
    // The normal-map vector at a renderer-local position; EAccessViolation without a normal map.
    TVector Normal(const TVector& Position) const;
    // The renderer's scale; EAccessViolation without a renderer.
    TGLCoordinates* Scale() const;
    int32_t BoundaryX() const;
    int32_t BoundaryZ() const;
    float XMoveBoundary() const;
    float ZMoveBoundary() const;

    void StartPreparingData(THeightData* heightData) override;

    int32_t Size() const { return size_; }
    tMapOfSingle& HeightMap() { return heightMap_; }
    const tMapOfSingle& HeightMap() const { return heightMap_; }
    tMapOfSingle& LightMap() { return lightMap_; }
    tMapOfVector& NormalMap() { return normalMap_; }
    bool KeepNormals() const { return keepNormals_; }
    void SetKeepNormals(bool value) { keepNormals_ = value; }
    TLandTileInfo LandTileInfo;
    float MaxHeight() const { return maxHeight_; }
    float MinHeight() const { return minHeight_; }
    float RangeHeight() const { return rangeHeight_; }
    const std::string& Task() const { return task_; }
    int32_t TaskProgress() const { return taskProgress_; }
    bool Slave() const { return slave_; }

protected:
    // The map size n: maps of (n + 1)² samples, the renderer's tile size and tiles per texture, the pool size.
    void SetSize(int32_t aSize);
    // The renderer's bounds: 0 … Size on both axes.
    void GetTerrainBounds(float& l, float& t, float& r, float& b);
    TVector4f DefaultOnDrawTexture(const tGLBaseRandomHDS* Sender, int32_t x, int32_t y, double z, TVector4f Normal);
    // Per row of a long loop, and per cell.
    void RowProgress(int32_t row);
    static void ProcessMessages();
    void FreeMaps();

    int32_t size_ = 0;
    tMapOfSingle heightMap_;
    tMapOfSingle lightMap_;
    tMapOfVector normalMap_;
    bool keepNormals_ = false;
    float maxHeight_ = 0;
    float minHeight_ = 0;
    float rangeHeight_ = 0;
    std::string task_;
    int32_t taskProgress_ = 0;
    bool slave_ = false;
    bool building_ = false;
    // The bitmaps a side that BuildTexture made materials of, for their handles at destruction.
    int32_t texturesAcross_ = 0;
};

using tLandTile = TGLCustomRandomHDS;

// The height map filled by a midpoint-displacement fractal.
class TGLFractalHDS : public TGLCustomRandomHDS {
    VX_CLASS(TGLFractalHDS, TGLCustomRandomHDS)
public:
    explicit TGLFractalHDS(TComponent* AOwner);
    ~TGLFractalHDS() override;
    static void Publish(TPublisher& p);

    void BuildHeightField() override;
    // Sets the three through their setters, then builds the height field.
    void BuildHeightField(int32_t aDepth, int32_t aSeed, int32_t aAmplitude);

    int32_t Amplitude() const { return amplitude_; }
    void SetAmplitude(int32_t value);
    int32_t Depth() const { return depth_; }
    void SetDepth(int32_t value);
    float Roughness() const { return roughness_; }
    void SetRoughness(float value) { roughness_ = value; }

private:
    int32_t amplitude_ = 50;
    int32_t depth_ = 4;
    float roughness_ = 0.4f;
};

struct TRelativeCoordinate {
    int32_t dx = 0;
    int32_t dz = 0;
};

VX_EVENT_TYPE(tIsDefaultTile, bool(int32_t x, int32_t z))
VX_EVENT_TYPE(tOnCreateLandTile, void(int32_t x, int32_t z, int32_t Seed, TGLCustomRandomHDS*& aLandscape))
using tOnPrepareDefaultTile = TEventOf<void(THeightData* tile)>;

// A plane of land tiles, each a random landscape generated around the camera on demand and forgotten when the
// camera moves away; cells without land are default tiles, for which the renderer gets no data.
class TGLTiledRndLandscape : public tGLBaseRandomHDS {
    VX_CLASS(TGLTiledRndLandscape, tGLBaseRandomHDS)
public:
    explicit TGLTiledRndLandscape(TComponent* AOwner);
    ~TGLTiledRndLandscape() override;
    static void Publish(TPublisher& p);

    void SetTerrainRenderer(TGLTerrainRenderer* value) override;
    void SetCyclic(bool value) override;

    // Generates the camera's tile and its neighbourhood at once; needs a camera and a land-tile size.
    virtual void Initialize(float ax, float az);
    // Generates at most one missing land tile around the camera.
    void Update();
    void CleanUp();
    int32_t TileSeed(int32_t x, int32_t z) const;
    void ConstrainCoordinates(int32_t& x, int32_t& z) const;
    void ConstrainCoordinates(float& x, float& z) const;
    void FindLandTile(float x, float z, int32_t& TileX, int32_t& TileZ) const;
    void CameraPosition(int32_t& TileX, int32_t& TileZ) const;
    int32_t TileDistanceSquared(int32_t x1, int32_t z1, int32_t x2, int32_t z2) const;
    float TileDistance(int32_t x1, int32_t z1, int32_t x2, int32_t z2) const;
    int32_t LandtileCount() const { return static_cast<int32_t>(landTiles_.size()); }
    TGLCustomRandomHDS* LandTiles(int32_t index) const { return landTiles_.at(static_cast<size_t>(index)); }
    void ApplyLighting(tLandTile*& aLandTile);
    void ApplyTexture(tLandTile*& aLandTile);
    void ApplyTopography(tLandTile*& aLandTile);
    std::string Task() const;
    int32_t TaskProgress() const;
    float XMoveBoundary() const;
    float ZMoveBoundary() const;
    const std::vector<TRelativeCoordinate>& GenerationOffsets() const { return offsets_; }

    void StartPreparingData(THeightData* heightData) override;

    TGLCamera* Camera() const { return camera_; }
    void SetCamera(TGLCamera* value);
    int32_t ExtentX() const { return extentX_; }
    void SetExtentX(int32_t value);
    int32_t ExtentZ() const { return extentZ_; }
    void SetExtentZ(int32_t value);
    int32_t GenerationRadius() const { return generationRadius_; }
    void SetGenerationRadius(int32_t value);
    int32_t LandTileCapacity() const { return landTileCapacity_; }
    void SetLandTileCapacity(int32_t value) { landTileCapacity_ = value; }
    float LandTileDensity() const { return landTileDensity_; }
    void SetLandTileDensity(float value) { landTileDensity_ = value; }
    // The landscape's own seed, apart from the base's; it does not enter the tile seeds.
    int32_t Seed() const { return tiledSeed_; }
    void SetSeed(int32_t value);
    int32_t LandTileSize() const { return landTileSize_; }
    bool MapUpdating() const { return mapUpdating_; }

    tIsDefaultTile IsDefaultTile;
    tOnCreateLandTile OnCreateLandTile;
    tOnPrepareDefaultTile OnPrepareDefaultTile;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // The subclass creates the tile; this part names, seeds and builds it and lists it.
    virtual void ComputeLandTile(int32_t aX, int32_t aZ, tLandTile*& NewLandTile);
    bool DefaultIsDefaultTile(int32_t x, int32_t z);
    void DefaultPrepareDefaultTile(THeightData* tile);
    void GetTerrainBounds(float& l, float& t, float& r, float& b);
    // The listed tile of the cell, or nil.
    TGLCustomRandomHDS* ListedTile(int32_t x, int32_t z) const;
    void FreeLandTile(size_t index);

    int32_t landTileSize_ = 0;

private:
    TGLCamera* camera_ = nullptr;
    int32_t extentX_ = 10000;
    int32_t extentZ_ = 10000;
    int32_t halfExtentX_ = 0;
    int32_t halfExtentZ_ = 0;
    int32_t generationRadius_ = 0;
    int32_t landTileCapacity_ = 0;
    float landTileDensity_ = 1;
    int32_t tiledSeed_ = 0;
    bool mapUpdating_ = false;
    bool generating_ = false;
    int32_t lastCameraX_ = -99999;
    int32_t lastCameraZ_ = -99999;
    std::vector<TRelativeCoordinate> offsets_;
    std::vector<TGLCustomRandomHDS*> landTiles_;
    TGLCustomRandomHDS* currentTile_ = nullptr;
    bool freeingTiles_ = false;
};

// Every land tile a fractal island in a sea drawn over the terrain after each frame, still or with waves.
class TGLFractalArchipelago : public TGLTiledRndLandscape {
    VX_CLASS(TGLFractalArchipelago, TGLTiledRndLandscape)
public:
    explicit TGLFractalArchipelago(TComponent* AOwner);
    ~TGLFractalArchipelago() override;
    static void Publish(TPublisher& p);

    void SetTerrainRenderer(TGLTerrainRenderer* value) override;

    int32_t AmplitudeMax() const { return amplitudeMax_; }
    void SetAmplitudeMax(int32_t value) { amplitudeMax_ = value; }
    int32_t AmplitudeMin() const { return amplitudeMin_; }
    void SetAmplitudeMin(int32_t value) { amplitudeMin_ = value; }
    int32_t Depth() const { return depth_; }
    void SetDepth(int32_t value);
    float IslandDensity() const { return LandTileDensity(); }
    void SetIslandDensity(float value) { SetLandTileDensity(value); }
    float RoughnessMax() const { return roughnessMax_; }
    void SetRoughnessMax(float value) { roughnessMax_ = value; }
    float RoughnessMin() const { return roughnessMin_; }
    void SetRoughnessMin(float value) { roughnessMin_ = value; }
    bool SeaDynamic() const { return seaDynamic_; }
    void SetSeaDynamic(bool value);
    const std::string& SeaMaterialName() const { return seaMaterialName_; }
    void SetSeaMaterialName(const std::string& value) { seaMaterialName_ = value; }
    float WaveAmplitude() const { return waveAmplitude_; }
    void SetWaveAmplitude(float value) { waveAmplitude_ = value; }
    float WaveSpeed() const { return waveSpeed_; }
    void SetWaveSpeed(float value) { waveSpeed_ = value; }

    // The island generator, installed as OnCreateLandTile.
    void FractalIslandGenerator(int32_t x, int32_t z, int32_t Seed, TGLCustomRandomHDS*& aLandscape);
    // The renderer's post-render drawers of the sea.
    void StillSeaDrawer(const TRenderContextInfo& rci, TList* heightDatas);
    void AnimatedSeaDrawer(const TRenderContextInfo& rci, TList* heightDatas);

protected:
    void ComputeLandTile(int32_t aX, int32_t aZ, tLandTile*& NewLandTile) override;

private:
    void DrawSea(const TRenderContextInfo& rci, TList* heightDatas, bool animated);

    int32_t amplitudeMax_ = 0;
    int32_t amplitudeMin_ = 0;
    int32_t depth_ = 0;
    float roughnessMax_ = 0;
    float roughnessMin_ = 0;
    bool seaDynamic_ = false;
    std::string seaMaterialName_;
    float waveAmplitude_ = 2;
    float waveSpeed_ = 20;
    TGLLibMaterialLookUp seaMaterial_;
};

} // namespace vx
