// The tiled landscape around its camera, and the fractal archipelago with its island generator and sea drawers.
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/scene/GLStage.h"
#include "engine/terrain/SGLRandomHDS.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vx {

namespace {

// Keeps random land tiles around a camera and hands their samples to a terrain renderer. Update
// builds at most one tile per call through ComputeLandTile, which seeds the tile from its cell,
// raises OnCreateLandTile and lists the result; StartPreparingData serves the renderer from that
// list. Whether a cell holds land is not stored: the default test draws it again from the cell's
// seed, re-seeding the process-wide generator. Tile builds can run the message loop, so
// mapUpdating_ and generating_ stop Update from nesting builds. The archipelago makes each tile a
// fractal island, draws the water afterwards, and needs SetDepth first for its tile size.
int32_t WrappingAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Multiplies modulo 2^32, because unsigned arithmetic wraps where signed overflow would be
// undefined. Cell indices can lie near the integer limits, so tile seeds and dirty areas depend on
// this; 65536 times 65536 gives 0.
int32_t WrappingMul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t ClampToInt32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

// ---- TGLTiledRndLandscape ----

TGLTiledRndLandscape::TGLTiledRndLandscape(TComponent* AOwner) : tGLBaseRandomHDS(AOwner)
{
    landCover_ = true;
    IsDefaultTile = MakeMethod<&TGLTiledRndLandscape::DefaultIsDefaultTile>(this);
    OnPrepareDefaultTile = MakeMethod<&TGLTiledRndLandscape::DefaultPrepareDefaultTile>(this);
    // Goes through the setter so that the offset list is filled before the first Initialize or
    // Update.
    SetGenerationRadius(2);
}

TGLTiledRndLandscape::~TGLTiledRndLandscape()
{
    BeginDestruction();
    SetCamera(nullptr);
    // The tiles go first: each marks its area dirty in this source as it goes.
    freeingTiles_ = true;
    // Each tile leaves the list before it is deleted, and freeingTiles_ keeps Notification from
    // searching the list while this loop empties it.
    while (!landTiles_.empty()) {
        TGLCustomRandomHDS* tile = landTiles_.back();
        landTiles_.pop_back();
        delete tile;
    }
    Clear();
}

void TGLTiledRndLandscape::Publish(TPublisher& p)
{
    using O = TGLTiledRndLandscape;
    p.Property("Camera", &O::Camera, &O::SetCamera);
    p.Property("ExtentX", &O::ExtentX, &O::SetExtentX);
    p.Property("ExtentZ", &O::ExtentZ, &O::SetExtentZ);
    p.Property("GenerationRadius", &O::GenerationRadius, &O::SetGenerationRadius);
    p.Property("LandTileCapacity", &O::LandTileCapacity, &O::SetLandTileCapacity);
    p.Property("LandTileDensity", &O::LandTileDensity, &O::SetLandTileDensity);
    p.Property("Seed", &O::Seed, &O::SetSeed);
}

void TGLTiledRndLandscape::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove) {
        if (AComponent == camera_)
            camera_ = nullptr;
        // A tile deleted from elsewhere drops out of the list here, so no dangling pointer stays
        // behind. FreeLandTile erases its entry before deleting, so for that path the search finds
        // nothing.
        if (!freeingTiles_) {
            auto it = std::find(landTiles_.begin(), landTiles_.end(), AComponent);
            if (it != landTiles_.end())
                landTiles_.erase(it);
        }
        // If the tile being built is destroyed, Task and TaskProgress fall back to their idle
        // answers instead of reading a dead object.
        if (AComponent == currentTile_)
            currentTile_ = nullptr;
    }
    tGLBaseRandomHDS::Notification(AComponent, Operation);
}

void TGLTiledRndLandscape::SetCamera(TGLCamera* value)
{
    if (value == camera_)
        return;
    // The free notification is what lets Notification clear camera_ when the camera is destroyed,
    // so it has to move along with the pointer.
    if (camera_ != nullptr)
        camera_->RemoveFreeNotification(this);
    camera_ = value;
    if (value != nullptr)
        value->FreeNotification(this);
}

void TGLTiledRndLandscape::SetTerrainRenderer(TGLTerrainRenderer* value)
{
    ReferRenderer(value);
    if (value != nullptr)
        value->SetHeightDataSource(this);
}

void TGLTiledRndLandscape::SetCyclic(bool value)
{
    cyclic_ = value;
    if (terrainRenderer_ == nullptr)
        return;
    // A cyclic plane has no edge and needs no bounds handler; otherwise GetTerrainBounds limits
    // the renderer to the extents. Without a renderer only the flag is stored.
    if (value)
        terrainRenderer_->OnGetTerrainBounds = {};
    else
        terrainRenderer_->OnGetTerrainBounds = MakeMethod<&TGLTiledRndLandscape::GetTerrainBounds>(this);
}

void TGLTiledRndLandscape::GetTerrainBounds(float& l, float& t, float& r, float& b)
{
    l = 0;
    b = 0;
    // The bounds count samples, not cells: 10000 cells of 16 samples reach 160000. The product is
    // formed in 64 bits so that it cannot overflow before the conversion.
    r = static_cast<float>(int64_t{extentX_} * landTileSize_);
    t = static_cast<float>(int64_t{extentZ_} * landTileSize_);
}

void TGLTiledRndLandscape::SetExtentX(int32_t value)
{
    extentX_ = value;
    halfExtentX_ = value / 2;
}

void TGLTiledRndLandscape::SetExtentZ(int32_t value)
{
    extentZ_ = value;
    halfExtentZ_ = value / 2;
}

void TGLTiledRndLandscape::SetSeed(int32_t value)
{
    tiledSeed_ = value;
    InitializeRandomGenerator(value);
}

// Lists the cells around the camera as offsets. Each pair (l, g) with l from 1 and g from 0 is
// turned by quarter turns into four offsets, which covers every cell once except (0, 0), which
// Initialize builds itself. The distance is truncated before the comparison, so with radius 2 the
// corner (2, 2) at 2.83 still counts and the list has 24 entries. A radius of 0 or less leaves it
// empty.
void TGLTiledRndLandscape::SetGenerationRadius(int32_t value)
{
    generationRadius_ = value;
    offsets_.clear();
    for (int32_t g = 0; g <= value; ++g)
        for (int32_t l = 1; l <= value; ++l)
            if (static_cast<int32_t>(std::trunc(std::sqrt(static_cast<double>(l) * l + static_cast<double>(g) * g))) <=
                value) {
                offsets_.push_back({l, g});
                offsets_.push_back({-g, l});
                offsets_.push_back({-l, -g});
                offsets_.push_back({g, -l});
            }
    landTiles_.reserve(2 * offsets_.size());
}

// Numbers the cells row by row: with ExtentX 10000, cell (3, 2) gets 20003. Seeds are distinct for
// x in 0 … ExtentX - 1 as long as nothing wraps; outside that range cells can share one, as (-1,
// 1) and (9999, 0) do. Changing ExtentX changes the landscape of every row but z = 0.
int32_t TGLTiledRndLandscape::TileSeed(int32_t x, int32_t z) const
{
    return WrappingAdd(x, WrappingMul(z, extentX_));
}

// Seeding from the cell makes the answer repeatable, so Update and StartPreparingData agree about
// a cell while the density stays the same. A draw of 0.35 is land at density 0.4; density 1 makes
// every cell land and density 0 none. The call disturbs any random sequence in progress.
bool TGLTiledRndLandscape::DefaultIsDefaultTile(int32_t x, int32_t z)
{
    InitializeRandomGenerator(TileSeed(x, z));
    return Random() >= static_cast<double>(landTileDensity_);
}

void TGLTiledRndLandscape::DefaultPrepareDefaultTile(THeightData* tile)
{
    tile->SetDataState(hdsNone);
}

void TGLTiledRndLandscape::ConstrainCoordinates(int32_t& x, int32_t& z) const
{
    if (cyclic_)
        return;
    // Extent times tile size may exceed 32 bits, so the limit is computed in 64 bits and the
    // result clipped back.
    x = ClampToInt32(std::clamp<int64_t>(x, 0, int64_t{extentX_} * landTileSize_));
    z = ClampToInt32(std::clamp<int64_t>(z, 0, int64_t{extentZ_} * landTileSize_));
}

void TGLTiledRndLandscape::ConstrainCoordinates(float& x, float& z) const
{
    if (cyclic_)
        return;
    const auto right = static_cast<float>(int64_t{extentX_} * landTileSize_);
    const auto top = static_cast<float>(int64_t{extentZ_} * landTileSize_);
    x = std::max(0.0f, std::min(right, x));
    z = std::max(0.0f, std::min(top, z));
}

// Turns sample coordinates into a cell index by rounding down, so with 16-sample tiles x = 20 lies
// in cell 1 and x = -1 in cell -1, not 0. Callers check that landTileSize_ is not 0 before they
// rely on the result.
void TGLTiledRndLandscape::FindLandTile(float x, float z, int32_t& TileX, int32_t& TileZ) const
{
    const auto size = static_cast<float>(landTileSize_);
    auto tile = [size](float v) {
        // The negated test also catches a NaN, which fails every comparison and ends at the lower
        // limit. That limit is one above INT32_MIN, so its negation still fits an integer.
        const float cell = v / size;
        // The engine's Floor needs a value an integer holds.
        if (!(std::fabs(cell) < 2e9f))
            return cell > 0 ? INT32_MAX : INT32_MIN + 1;
        return Floor(cell);
    };
    TileX = tile(x);
    TileZ = tile(z);
    ConstrainCoordinates(TileX, TileZ);
}

// The camera's x is negated before the lookup: with 16-sample tiles a camera at x = -20 stands in
// column 1. The camera is read without a check, so callers must make sure that one is set.
void TGLTiledRndLandscape::CameraPosition(int32_t& TileX, int32_t& TileZ) const
{
    FindLandTile(-camera_->Position()->X(), camera_->Position()->Z(), TileX, TileZ);
}

// Measures the shorter way round on each axis, as on a plane whose opposite edges meet. With a
// half extent of 5000, columns 0 and 9999 differ by 5000 - |9999 - 5000| = 1. A half extent of 0
// leaves the plain difference. The sum is formed in 64 bits and only its low 32 bits are returned.
int32_t TGLTiledRndLandscape::TileDistanceSquared(int32_t x1, int32_t z1, int32_t x2, int32_t z2) const
{
    const int64_t dx = halfExtentX_ - std::llabs(std::llabs(int64_t{x1} - x2) - halfExtentX_);
    const int64_t dz = halfExtentZ_ - std::llabs(std::llabs(int64_t{z1} - z2) - halfExtentZ_);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(dx * dx + dz * dz)));
}

float TGLTiledRndLandscape::TileDistance(int32_t x1, int32_t z1, int32_t x2, int32_t z2) const
{
    return static_cast<float>(std::sqrt(static_cast<double>(TileDistanceSquared(x1, z1, x2, z2))));
}

// The entry goes before the object, so that nothing called during the deletion can find a
// half-destroyed tile in the list.
void TGLTiledRndLandscape::FreeLandTile(size_t index)
{
    TGLCustomRandomHDS* tile = landTiles_[index];
    landTiles_.erase(landTiles_.begin() + static_cast<std::ptrdiff_t>(index));
    delete tile;
}

void TGLTiledRndLandscape::CleanUp()
{
    // Runs from the back, because erasing an entry shifts only those after it, which have already
    // been visited.
    for (size_t i = landTiles_.size(); i-- > 0;)
        if (landTiles_[i]->LandTileInfo.State == hdsNone)
            FreeLandTile(i);
}

// Returns the tile in whatever state it is, so the caller has to test for hdsReady.
// ComputeLandTile replaces an existing tile of the same cell, which leaves at most one match.
TGLCustomRandomHDS* TGLTiledRndLandscape::ListedTile(int32_t x, int32_t z) const
{
    for (TGLCustomRandomHDS* tile : landTiles_)
        if (tile->LandTileInfo.x == x && tile->LandTileInfo.z == z)
            return tile;
    return nullptr;
}

// Copies the light settings into the tile. They have to arrive before its light map and textures
// are built, since both are computed once during generation.
void TGLTiledRndLandscape::ApplyLighting(tLandTile*& aLandTile)
{
    aLandTile->SetLighting(lighting_);
    aLandTile->SetLightColor(lightColor_);
    aLandTile->SetLightDirection(lightDirection_);
    aLandTile->SetLightSmoothing(lightSmoothing_);
    aLandTile->SetShadows(shadows_);
}

void TGLTiledRndLandscape::ApplyTexture(tLandTile*& aLandTile)
{
    aLandTile->SetLandCover(landCover_);
    aLandTile->SetMaterialName(materialName_);
    aLandTile->SetTextureScale(textureScale_);
    // An empty handler is not passed on, so the tile keeps the one it already has.
    if (onDrawTexture_.Assigned())
        aLandTile->SetOnDrawTexture(onDrawTexture_);
}

void TGLTiledRndLandscape::ApplyTopography(tLandTile*& aLandTile)
{
    aLandTile->ErosionByRain = ErosionByRain;
    aLandTile->ErosionBySea = ErosionBySea;
    aLandTile->ErosionByLife = ErosionByLife;
    aLandTile->ErosionByFraction = ErosionByFraction;
    aLandTile->SetSea(sea_);
    // The sea fields are copied directly because they already hold map units. The setter
    // multiplies by 128, so a level of 2, stored as 256, would become 32768 if the stored value
    // went through it.
    aLandTile->seaLevel_ = seaLevel_;
    aLandTile->seaTransparency_ = seaTransparency_;
}

std::string TGLTiledRndLandscape::Task() const
{
    return currentTile_ != nullptr ? currentTile_->Task() : "Idle";
}

int32_t TGLTiledRndLandscape::TaskProgress() const
{
    return currentTile_ != nullptr ? currentTile_->TaskProgress() : 0;
}

float TGLTiledRndLandscape::XMoveBoundary() const
{
    return static_cast<float>(extentX_) * static_cast<float>(landTileSize_) * 0.95f;
}

float TGLTiledRndLandscape::ZMoveBoundary() const
{
    return static_cast<float>(extentZ_) * static_cast<float>(landTileSize_) * 0.95f;
}

// Expects a tile that the subclass has just created, and returns without effect on null. It takes
// the tile over: on success the list holds it, and on an exception it is deleted and the caller's
// pointer cleared.
void TGLTiledRndLandscape::ComputeLandTile(int32_t aX, int32_t aZ, tLandTile*& NewLandTile)
{
    if (NewLandTile == nullptr)
        return;
    tLandTile* tile = NewLandTile;
    // A cell has one tile: a listed tile of the cell (a second Initialize, or a tile no longer ready) gives way
    // to the new one, whose name it holds.
    for (size_t i = 0; i < landTiles_.size(); ++i)
        if (landTiles_[i]->LandTileInfo.x == aX && landTiles_[i]->LandTileInfo.z == aZ) {
            FreeLandTile(i);
            break;
        }
    generating_ = true;
    try {
        tile->LandTileInfo = TLandTileInfo{aX, aZ, hdsPreparing};
        tile->SetCyclic(false);
        tile->SetTerrainRenderer(terrainRenderer_);
        tile->SetSeed(TileSeed(aX, aZ));
        // The letters n and p replace the signs and also separate the two numbers: cell (-3, 12)
        // becomes Land_n3p12_, and (1, 23) cannot be confused with (12, 3).
        tile->SetName(std::string("Land_") + (aX < 0 ? "n" : "p") + std::to_string(std::llabs(int64_t{aX})) +
                      (aZ < 0 ? "n" : "p") + std::to_string(std::llabs(int64_t{aZ})) + "_");
        currentTile_ = tile;
        OnCreateLandTile(aX, aZ, tile->Seed(), NewLandTile);
    } catch (...) {
        // The tile is not listed yet, so it is deleted directly. Both markers are reset first,
        // otherwise generating_ would make Update skip every cell from then on.
        currentTile_ = nullptr;
        generating_ = false;
        delete tile;
        NewLandTile = nullptr;
        throw;
    }
    tile->LandTileInfo.State = hdsReady;
    const int32_t l = landTileSize_;
    // Marks exactly the samples of this cell, both ends included: with 16-sample tiles, column 2
    // covers 32 … 47 and column -1 covers -16 … -1.
    MarkDirty(WrappingMul(aX, l), WrappingMul(aZ, l), WrappingAdd(WrappingMul(WrappingAdd(aX, 1), l), -1),
              WrappingAdd(WrappingMul(WrappingAdd(aZ, 1), l), -1));
    currentTile_ = nullptr;
    generating_ = false;
    // Listed before the messages run, so that a request for height data handled there already
    // finds the tile.
    landTiles_.push_back(tile);
    MainLoop().ProcessMessages();
}

void TGLTiledRndLandscape::Initialize(float ax, float az)
{
    if (camera_ == nullptr || landTileSize_ == 0)
        return;
    // Forgetting the last camera cell makes the next Update scan the neighbourhood again.
    lastCameraX_ = -99999;
    lastCameraZ_ = -99999;
    camera_->Position()->SetX(ax);
    camera_->Position()->SetZ(az);
    int32_t cx = 0;
    int32_t cz = 0;
    CameraPosition(cx, cz);
    tLandTile* tile = nullptr;
    // The camera's own cell is built without asking IsDefaultTile, unlike the cells around it.
    ComputeLandTile(cx, cz, tile);
    // Building the tile ran the message loop, in which the camera or the renderer may have gone,
    // so both are tested again. The position was given in samples for the cell lookup and is
    // brought to the renderer's scale only now.
    if (terrainRenderer_ != nullptr && camera_ != nullptr) {
        const TGLCoordinates* scale = terrainRenderer_->Scale();
        camera_->Position()->SetX(camera_->Position()->X() * scale->X());
        camera_->Position()->SetZ(camera_->Position()->Z() * scale->Z());
    }
    // The list may change while a tile is built (messages run): the offsets are read by index.
    for (size_t i = 0; i < offsets_.size(); ++i) {
        const int32_t x = WrappingAdd(cx, offsets_[i].dx);
        const int32_t z = WrappingAdd(cz, offsets_[i].dz);
        if (!IsDefaultTile(x, z)) {
            tile = nullptr;
            ComputeLandTile(x, z, tile);
        }
    }
}

// Scans the cells around the camera and stops after building the first missing one, which spreads
// the cost of a new neighbourhood over many calls. It returns early when the camera is still in
// the cell whose scan was completed, or when a message handler calls it during another Update.
void TGLTiledRndLandscape::Update()
{
    if (camera_ == nullptr || landTileSize_ == 0)
        return;
    int32_t cx = 0;
    int32_t cz = 0;
    CameraPosition(cx, cz);
    if (mapUpdating_ || (cx == lastCameraX_ && cz == lastCameraZ_))
        return;
    // Clears the flag on every way out, including an exception from a tile build, which would
    // otherwise block all later updates.
    struct TUpdatingScope {
        bool& flag;
        ~TUpdatingScope() { flag = false; }
    } scope{mapUpdating_};
    const double reach = generationRadius_ + 1.0;
    for (size_t i = 0; i < offsets_.size(); ++i) {
        mapUpdating_ = true;
        int32_t x = WrappingAdd(cx, offsets_[i].dx);
        int32_t z = WrappingAdd(cz, offsets_[i].dz);
        ConstrainCoordinates(x, z);
        if (IsDefaultTile(x, z) || generating_)
            continue;
        bool ready = false;
        for (TGLCustomRandomHDS* listed : landTiles_)
            if (listed->LandTileInfo.x == x && listed->LandTileInfo.z == z && listed->LandTileInfo.State == hdsReady) {
                ready = true;
                break;
            }
        if (ready)
            continue;
        // Once the list is at capacity, room is made by dropping the tile farthest from the
        // camera, measured in straight cell differences.
        if (static_cast<int64_t>(landTiles_.size()) >= landTileCapacity_ && !landTiles_.empty()) {
            size_t farthest = 0;
            int64_t farthestDistance = -1;
            for (size_t k = 0; k < landTiles_.size(); ++k) {
                const int64_t dx = int64_t{cx} - landTiles_[k]->LandTileInfo.x;
                const int64_t dz = int64_t{cz} - landTiles_[k]->LandTileInfo.z;
                const int64_t distance = dx * dx + dz * dz;
                if (distance > farthestDistance) {
                    farthestDistance = distance;
                    farthest = k;
                }
            }
            // A tile within reach is kept even at capacity, so the list can grow beyond it. With
            // radius 2 the reach is 3: a tile at offset (3, 1), distance 3.16, is dropped, while
            // one at (3, 0) stays.
            if (std::sqrt(static_cast<double>(farthestDistance)) > reach)
                FreeLandTile(farthest);
        }
        tLandTile* tile = nullptr;
        ComputeLandTile(x, z, tile);
        return;
    }
    // Reached only when the scan built nothing. After a build the method has already returned, so
    // the next call scans again.
    lastCameraX_ = cx;
    lastCameraZ_ = cz;
}

// Answers a renderer request from the land tile beneath it. Cells without land go to
// OnPrepareDefaultTile, and a cell whose tile is not ready gets hdsNone; ComputeLandTile marks the
// area dirty when that tile is finished.
void TGLTiledRndLandscape::StartPreparingData(THeightData* heightData)
{
    heightData->SetDataState(hdsPreparing);
    const int64_t span = heightData->Size() - 1;
    // Renderer tiles must start on multiples of their span: size 17 gives span 16, so a left edge
    // of 32 is served and 40 is refused. The span test stands before the remainders, which would
    // otherwise divide by zero.
    if (landTileSize_ == 0 || span < 1 || std::llabs(int64_t{heightData->XLeft()}) % span != 0 ||
        std::llabs(int64_t{heightData->YTop()}) % span != 0) {
        heightData->SetDataState(hdsNone);
        return;
    }
    int32_t x = 0;
    int32_t z = 0;
    FindLandTile(static_cast<float>(heightData->XLeft()), static_cast<float>(heightData->YTop()), x, z);
    if (IsDefaultTile(x, z)) {
        OnPrepareDefaultTile(heightData);
        return;
    }
    TGLCustomRandomHDS* tile = ListedTile(x, z);
    if (tile != nullptr && tile->LandTileInfo.State == hdsReady)
        tile->StartPreparingData(heightData);
    else
        heightData->SetDataState(hdsNone);
}

// ---- TGLFractalArchipelago ----

TGLFractalArchipelago::TGLFractalArchipelago(TComponent* AOwner) : TGLTiledRndLandscape(AOwner)
{
    // With sea_ false the generator skips DoSea, and the water comes from the sea drawers instead.
    sea_ = false;
    SetLandTileDensity(0.4f);
    OnCreateLandTile = MakeMethod<&TGLFractalArchipelago::FractalIslandGenerator>(this);
}

TGLFractalArchipelago::~TGLFractalArchipelago() = default;

void TGLFractalArchipelago::Publish(TPublisher& p)
{
    using O = TGLFractalArchipelago;
    p.Property("AmplitudeMax", &O::AmplitudeMax, &O::SetAmplitudeMax);
    p.Property("AmplitudeMin", &O::AmplitudeMin, &O::SetAmplitudeMin);
    p.Property("Depth", &O::Depth, &O::SetDepth);
    p.Property("IslandDensity", &O::IslandDensity, &O::SetIslandDensity);
    p.Property("RoughnessMax", &O::RoughnessMax, &O::SetRoughnessMax);
    p.Property("RoughnessMin", &O::RoughnessMin, &O::SetRoughnessMin);
    p.Property("SeaDynamic", &O::SeaDynamic, &O::SetSeaDynamic);
    p.Property("SeaMaterialName", &O::SeaMaterialName, &O::SetSeaMaterialName);
    p.Property("WaveAmplitude", &O::WaveAmplitude, &O::SetWaveAmplitude);
    p.Property("WaveSpeed", &O::WaveSpeed, &O::SetWaveSpeed);
}

// A tile is 2^value samples wide, so depth 4 gives 16. A negative depth gives size 0, for which
// Initialize and Update do nothing and StartPreparingData answers hdsNone. A depth above 12 throws
// before anything has changed.
void TGLFractalArchipelago::SetDepth(int32_t value)
{
    if (value > 12)
        throw EInvalidOperation("Landscape depth " + std::to_string(value) + " is above 12");
    depth_ = value;
    landTileSize_ = value < 0 ? 0 : int32_t{1} << value;
}

// Without a renderer only the choice is stored; SetTerrainRenderer calls this again to install the
// matching drawer.
void TGLFractalArchipelago::SetSeaDynamic(bool value)
{
    seaDynamic_ = value;
    if (terrainRenderer_ == nullptr)
        return;
    if (value)
        terrainRenderer_->OnHeightDataPostRender = MakeMethod<&TGLFractalArchipelago::AnimatedSeaDrawer>(this);
    else
        terrainRenderer_->OnHeightDataPostRender = MakeMethod<&TGLFractalArchipelago::StillSeaDrawer>(this);
}

void TGLFractalArchipelago::SetTerrainRenderer(TGLTerrainRenderer* value)
{
    TGLTiledRndLandscape::SetTerrainRenderer(value);
    SetSeaDynamic(seaDynamic_);
}

void TGLFractalArchipelago::ComputeLandTile(int32_t aX, int32_t aZ, tLandTile*& NewLandTile)
{
    NewLandTile = TGLCustomRandomHDS::CreateAsSlave<TGLFractalHDS>(this);
    TGLTiledRndLandscape::ComputeLandTile(aX, aZ, NewLandTile);
}

// Builds one island from the cell's seed. The draws for seed, amplitude, roughness and peak come
// from one sequence, so adding or reordering a draw changes every island. An exception leaves the
// tile to ComputeLandTile, which deletes it.
void TGLFractalArchipelago::FractalIslandGenerator(int32_t, int32_t, int32_t Seed, TGLCustomRandomHDS*& aLandscape)
{
    auto* tile = dynamic_cast<TGLFractalHDS*>(aLandscape);
    if (tile == nullptr)
        throw EInvalidOperation("The island generator builds fractal land tiles only");
    InitializeRandomGenerator(Seed);
    tile->SetSeed(Random(2147483647));
    tile->SetDepth(depth_);
    // Random(n) yields 0 … n - 1, so the maximum itself is not drawn: limits 20 and 50 give 20 …
    // 49.
    tile->SetAmplitude(amplitudeMin_ + Random(amplitudeMax_ - amplitudeMin_));
    tile->SetRoughness(static_cast<float>(roughnessMin_ + Random() * (roughnessMax_ - roughnessMin_)));
    // The settings are copied before the primer and the shaping steps, which read the sea level
    // and the erosion switches from the tile.
    ApplyLighting(aLandscape);
    ApplyTexture(aLandscape);
    ApplyTopography(aLandscape);
    // Replaces the false set in ComputeLandTile, so that coordinates beyond an edge wrap to the
    // opposite side instead of being clamped.
    tile->SetCyclic(true);
    tile->SetPrimerLandscape(true);
    const double high = Random() * tile->Amplitude() / 2;
    // The borders start below the sea by the transparency depth: level 2 and transparency 1 put
    // them at 1, which is 128 in map units. The centre gets at most half the amplitude. This must
    // precede BuildHeightField, because the fractal fills only unset samples and grows from these.
    PrimerIsland(tile->SeaLevel() - tile->SeaTransparency(), static_cast<float>(high), tile->HeightMap());
    tile->BuildHeightField();
    if (tile->ErosionByRain.Enabled)
        tile->DoErosionByRain();
    if (tile->ErosionByLife.Enabled)
        tile->DoErosionByLife();
    if (tile->ErosionBySea.Enabled)
        tile->DoErosionBySea();
    if (tile->Sea())
        tile->DoSea();
    // Normals come after all changes to the heights, the light map after the normals, and the
    // textures last because they carry the lighting.
    tile->BuildNormals();
    if (tile->Lighting())
        tile->BuildLightMap();
    else
        tile->ClearLightMap();
    tile->BuildTexture();
    // Both maps have served their purpose once the textures exist. The height map stays, since the
    // renderer's requests are answered from it.
    tile->NormalMap().clear();
    tile->LightMap().clear();
}

void TGLFractalArchipelago::StillSeaDrawer(const TRenderContextInfo& rci, TList* heightDatas)
{
    DrawSea(rci, heightDatas, false);
}

void TGLFractalArchipelago::AnimatedSeaDrawer(const TRenderContextInfo& rci, TList* heightDatas)
{
    DrawSea(rci, heightDatas, true);
}

// Draws a sheet of water over each listed renderer tile, once per material pass, and sets the
// stencil to 1 wherever the water passes the depth test. Level and transparency are in map units
// here, like the heights they are compared with.
void TGLFractalArchipelago::DrawSea(const TRenderContextInfo& rci, TList* heightDatas, bool animated)
{
    const float s = seaLevel_;
    const float t = seaTransparency_;
    const uint64_t now = MainLoop().TickCount();
    // Counting from the start tick keeps the value small enough for a Single to hold its fraction.
    // The unit is ten seconds, so a wave speed of 20 turns the phase by 2 radians per second.
    const double elapsed = static_cast<double>(now - RandomLandscapeStartTick()) / 10000;
    const auto seaTime = static_cast<float>(elapsed);
    // Runs from 0 to 1 every second, 0.345 at tick 12345, so the still sea's texture shifts by one
    // whole repeat and starts over.
    const auto offset = static_cast<float>(Frac(static_cast<double>(now) / 1000));
    TGLMaterialLibrary* library = terrainRenderer_ != nullptr ? terrainRenderer_->MaterialLibrary() : nullptr;
    TGLLibMaterial* material = seaMaterial_.Find(library, seaMaterialName_);
    auto& context = const_cast<TRenderContextInfo&>(rci);
    if (material != nullptr)
        material->Apply(context);
    do {
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_NORMALIZE);
        glStencilFunc(GL_ALWAYS, 1, 255);
        glStencilMask(255);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glEnable(GL_STENCIL_TEST);
        glNormal3f(0, 0, 1);
        for (int index = 0; index < heightDatas->Count(); ++index) {
            auto* tile = static_cast<THeightData*>(heightDatas->Items(index));
            if (tile == nullptr)
                continue;
            const THeightDataState state = tile->DataState();
            // Land wholly above the sea needs no water. Tiles without data pass this test, which
            // fills the empty cells with open sea.
            if (state == hdsReady && tile->HeightMin() > s)
                continue;
            const int32_t d = tile->Size() - 1;
            const int32_t h = d / 2;
            const bool hasSamples = state != hdsNone && tile->DataSize() > 0;
            // The fan starts at the centre, goes round the eight border points and repeats the
            // first corner to close, giving eight triangles. The entries 0, 1 and 2 stand for the
            // near edge, the middle and the far edge: 0, 8 and 16 for size 17.
            static constexpr int cFan[10][2] = {{1, 1}, {0, 0}, {1, 0}, {2, 0}, {2, 1},
                                                {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}};
            glBegin(GL_TRIANGLE_FAN);
            for (const auto& corner : cFan) {
                const int32_t i = corner[0] == 0 ? 0 : (corner[0] == 1 ? h : d);
                const int32_t j = corner[1] == 0 ? 0 : (corner[1] == 1 ? h : d);
                const auto x = static_cast<float>(tile->XLeft() + i + h);
                const auto y = static_cast<float>(tile->YTop() + j + h);
                // Opacity follows the water depth: with level 256 and transparency 128, ground at
                // 192 gives 0.5 and ground at 128 or lower gives 1. Ground above the sea stays at
                // 0.5. A transparency of 0 makes the quotient infinite, which the limits still
                // bring to 0.5 or 1. Without samples the water counts as deep.
                float q = 1;
                if (hasSamples)
                    q = std::max(0.5f, std::min(1.0f, (s - tile->Height(i, j)) / t));
                // Deeper water is slightly darker: 0.675 at full opacity against 0.7125 at half.
                const float g = (1 - 0.1f * q) * 0.75f;
                glColor4f(g, g, 1, q);
                if (animated) {
                    // The phase depends only on time and position, so neighbouring tiles compute
                    // the same height at a shared point and the surface does not tear.
                    const float a = (seaTime + 0.16f * x + 0.09f * y) * waveSpeed_;
                    glTexCoord2f(0.002f * std::sin(a) + 0.01f * x, 0.0022f * std::cos(a) + 0.01f * y - 0.01f * seaTime);
                    glVertex3f(x, y, waveAmplitude_ * std::sin(a) * VerticalScalingFactor + s);
                } else {
                    glTexCoord2f(0.01f * x, 0.01f * y + offset);
                    glVertex3f(x, y, s);
                }
            }
            glEnd();
        }
        // The attribute group pushed above holds only the enable flags, so the stencil operation
        // has to be put back by hand.
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glPopAttrib();
    } while (material != nullptr && material->UnApply(context));
}

} // namespace vx
