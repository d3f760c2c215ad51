// The terrain renderer: its tile cache, patch preparation, the frame walk with culling, full-resolution tiles,
// lagged tessellation and batched ROAM drawing, the height and ray queries, and the unit's registration.
#include "engine/terrain/GLTerrainRenderer.h"

#include "engine/base/GLUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/terrain/EngineTerrainUnitSections.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

// A tile holds (TileSize + 1)² samples: the largest edge a height-tile file can describe.
constexpr int32_t cMaxTileSize = 4096;
// The largest triangle budget: 16M nodes of the store are some 320 MB.
constexpr int32_t cMaxCLODTrianglesLimit = 1 << 24;

// The texture-coordinate mapping of the terrain's arrays: both units where multitexturing exists.
class TTerrainTexCoordMapping {
public:
    // The mapping in force is pushed first, so the destructor can hand it back unchanged; the two
    // calls must stay paired, which is why copying is deleted.
    TTerrainTexCoordMapping()
    {
        xglPushState();
        if (GL_ARB_multitexture)
            xglMapTexCoordToDual();
        else
            xglMapTexCoordToMain();
    }
    ~TTerrainTexCoordMapping() { xglPopState(); }
    TTerrainTexCoordMapping(const TTerrainTexCoordMapping&) = delete;
    TTerrainTexCoordMapping& operator=(const TTerrainTexCoordMapping&) = delete;
};

void EnableTerrainArrays(bool enable)
{
    // This has to exist before the xgl calls below, because they act on the texture units it
    // selects. It pops the mapping when the function returns.
    TTerrainTexCoordMapping mapping;
    if (enable) {
        glEnableClientState(GL_VERTEX_ARRAY);
        xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // Only positions and texture coordinates are supplied. A colour or normal array left
        // enabled would be read through pointers that have nothing to do with the terrain.
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
    } else {
        glDisableClientState(GL_VERTEX_ARRAY);
        xglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

// The tile corner of a position in local units.
int32_t TileCorner(float v, int32_t tileSize, float invTileSize)
{
    // With a tile size of 16, v = 20 gives 1.25 - 0.5 = 0.75, rounds to 1 and yields corner 16; v
    // = -3 gives -0.6875 and yields -16, so negative positions round down too. A position exactly
    // on a tile edge is a rounding tie, which the frame walk stays clear of by stepping through
    // tile centres.
    return Round(v * invTileSize - 0.5f) * tileSize;
}

TAffineVector Affine(const TVector& v)
{
    return TAffineVector{v[0], v[1], v[2]};
}

} // namespace

void GLTerrainRendererInitialization()
{
    RegisterClass(TGLTerrainRenderer::StaticClass());
}

void GLTerrainRendererFinalization()
{
    UnRegisterClass(TGLTerrainRenderer::StaticClass());
}

// What one frame holds and must give back on every path: the pool lock, the pushed matrix, the enabled arrays
// and the tile material applied in place of the object's own.
class TGLTerrainRenderer::TFrame {
public:
    // Nothing is taken here. Each resource is recorded when its own method acquires it, so Finish
    // gives back just what was really taken.
    TFrame(TGLTerrainRenderer& renderer, TRenderContextInfo& rci) : renderer_(renderer), rci_(rci) {}
    ~TFrame()
    {
        // Reached with work left only when the frame raised: the state goes back as the frame found it, and a
        // further failure here has nowhere to go.
        try {
            Finish();
        } catch (...) {
        }
    }
    TFrame(const TFrame&) = delete;
    TFrame& operator=(const TFrame&) = delete;

    void LockPool()
    {
        // The source is noted only once the lock is held, so a failed lock is not unlocked later.
        // Keeping the pointer here means the unlock goes to the same source even if the renderer's
        // property changes during the frame.
        renderer_.heightDataSource_->Data()->LockList();
        lockedSource_ = renderer_.heightDataSource_;
    }
    void PushMatrix()
    {
        glPushMatrix();
        matrixPushed_ = true;
    }
    void EnableArrays()
    {
        // Set before the arrays are enabled, unlike the other flags, so that a failure halfway
        // through still gets them disabled.
        arraysEnabled_ = true;
        EnableTerrainArrays(true);
    }
    void DisableArrays()
    {
        if (!arraysEnabled_)
            return;
        arraysEnabled_ = false;
        EnableTerrainArrays(false);
    }

    // Draws what is accumulated, then leaves the current material for the tile's (the object's own for none).
    void SwitchTileMaterial(THeightData* tile)
    {
        TGLMaterialLibrary* library = renderer_.materialLibrary_;
        if (library == nullptr || rci_.ignoreMaterials)
            return;
        static const std::string cNoName;
        const std::string& name = tile != nullptr ? tile->MaterialName() : cNoName;
        // Consecutive tiles with the same material name return here and keep adding to one batch;
        // a change of name is what forces a draw.
        if (name == currentName_)
            return;
        // The flush must come before the material is left, or triangles gathered for the previous
        // tile would be drawn with the next tile's material.
        TGLROAMPatch::FlushAccum(renderer_.vertices_.get(), renderer_.indices_.get(), renderer_.texPoints_.get());
        UnApplyCurrent();
        if (name.empty()) {
            renderer_.Material()->Apply(rci_);
        } else {
            // The look-up is kept per tile, so the library is not searched by name from scratch
            // each frame. A name the library lacks gives null: nothing is applied, yet the name is
            // still recorded so that the object's own material comes back at the next change.
            TGLLibMaterial* material = renderer_.materialLookUps_[tile].Find(library, name);
            currentMaterial_ = material;
            if (material != nullptr)
                material->Apply(rci_);
        }
        currentName_ = name;
    }

    // Runs at the end of BuildList and again from the destructor. Each flag or pointer is cleared
    // before or along with its release, so the second run finds nothing left to undo.
    void Finish()
    {
        DisableArrays();
        // An empty name means that the object's own material is in force. After a named one, the
        // object's own goes back on, because the code around the frame expects to find it applied.
        if (!currentName_.empty()) {
            UnApplyCurrent();
            renderer_.Material()->Apply(rci_);
            currentName_.clear();
        }
        if (matrixPushed_) {
            matrixPushed_ = false;
            glPopMatrix();
        }
        if (lockedSource_ != nullptr) {
            THeightDataSource* source = lockedSource_;
            lockedSource_ = nullptr;
            source->Data()->UnlockList();
        }
    }

private:
    void UnApplyCurrent()
    {
        if (!currentName_.empty()) {
            // UnApply returns true while the material wants another pass. The empty loop runs
            // these passes out without drawing, so that the material's state is fully left before
            // another is applied.
            if (currentMaterial_ != nullptr)
                while (currentMaterial_->UnApply(rci_)) {
                }
            currentMaterial_ = nullptr;
        } else {
            while (renderer_.Material()->UnApply(rci_)) {
            }
        }
    }

    TGLTerrainRenderer& renderer_;
    TRenderContextInfo& rci_;
    // Non-null exactly while this frame has a pool lock to give back.
    THeightDataSource* lockedSource_ = nullptr;
    bool matrixPushed_ = false;
    bool arraysEnabled_ = false;
    // Name of the tile material in force; empty stands for the object's own material.
    std::string currentName_;
    // Also null when currentName_ is set but the library had no such material, in which case there
    // is nothing to unapply.
    TGLLibMaterial* currentMaterial_ = nullptr;
};

TGLTerrainRenderer::TGLTerrainRenderer(TComponent* AOwner)
    : TGLStageObject(AOwner), vertices_(std::make_unique<TAffineVectorList>()),
      texPoints_(std::make_unique<TTexPointList>()), indices_(std::make_unique<TIntegerList>())
{
    TGLObjectStyles style = ObjectStyle();
    // The geometry depends on the camera and is rebuilt for each frame, so it is issued directly
    // and not compiled into a display list.
    style.Include(osDirectDraw);
    SetObjectStyle(style);
}

TGLTerrainRenderer::~TGLTerrainRenderer()
{
    // Tiles go first, while the renderer is still whole: each one points back here through
    // OnDestroy and carries a patch that the renderer has to delete.
    FreeAllTiles();
    if (heightDataSource_ != nullptr)
        heightDataSource_->RemoveFreeNotification(this);
    if (materialLibrary_ != nullptr)
        materialLibrary_->RemoveFreeNotification(this);
}

void TGLTerrainRenderer::Publish(TPublisher& p)
{
    using O = TGLTerrainRenderer;
    p.Property("HeightDataSource", &O::HeightDataSource, &O::SetHeightDataSource);
    p.Property("TileSize", &O::TileSize, &O::SetTileSize).Default(16);
    p.Property("TilesPerTexture", &O::TilesPerTexture, &O::SetTilesPerTexture).Stored(&O::StoreTilesPerTexture);
    p.Property("MaterialLibrary", &O::MaterialLibrary, &O::SetMaterialLibrary);
    p.Property("QualityDistance", &O::QualityDistance, &O::SetQualityDistance).Stored(&O::StoreQualityDistance);
    p.Property("QualityStyle", &O::QualityStyle, &O::SetQualityStyle).Default(hrsFullGeometry);
    p.Property("MaxCLODTriangles", &O::MaxCLODTriangles, &O::SetMaxCLODTriangles).Default(65536);
    p.Property("CLODPrecision", &O::CLODPrecision, &O::SetCLODPrecision).Default(100);
    p.Property("OcclusionFrameSkip", &O::OcclusionFrameSkip, &O::SetOcclusionFrameSkip).Default(0);
    p.Property("OcclusionTesselate", &O::OcclusionTesselate, &O::SetOcclusionTesselate).Default(totTesselateIfVisible);
    p.Property("OnGetTerrainBounds", &O::OnGetTerrainBounds);
    p.Property("OnPatchPostRender", &O::OnPatchPostRender);
    p.Property("OnHeightDataPostRender", &O::OnHeightDataPostRender);
    p.Property("OnMaxCLODTrianglesReached", &O::OnMaxCLODTrianglesReached);
}

void TGLTerrainRenderer::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove) {
        // The source frees its tiles before it goes, and each leaves the cache as it is freed.
        if (AComponent == heightDataSource_) {
            heightDataSource_ = nullptr;
            StructureChanged();
        } else if (AComponent == materialLibrary_) {
            materialLibrary_ = nullptr;
            StructureChanged();
        }
    }
    inherited::Notification(AComponent, Operation);
}

// ---- Tile cache ----

uint32_t TGLTerrainRenderer::RendererTileKey(int32_t x, int32_t y)
{
    // Unsigned arithmetic wraps for negative coordinates. The shifted terms fold the high bits in,
    // so multiples of 256 do not all share one bucket: (512, 0) gives 512 + 2 = 514, and 514 & 255
    // = 2. The result indexes tileBuckets_ directly and lies in 0..255.
    const uint32_t ux = static_cast<uint32_t>(x);
    const uint32_t uy = static_cast<uint32_t>(y);
    return (ux + (ux >> 8) + (ux >> 16) + 2 * uy + (uy >> 9) + (uy >> 17)) & 255;
}

int32_t TGLTerrainRenderer::HashedTileCount() const
{
    size_t count = 0;
    for (const auto& bucket : tileBuckets_)
        count += bucket.size();
    return static_cast<int32_t>(count);
}

TGLROAMPatch* TGLTerrainRenderer::PatchOf(THeightData* tile)
{
    // The patch hangs on the tile's object tag. It is null until PreparePatchAt builds one, and
    // the renderer owns it: FreeTile and DropTile delete it.
    return static_cast<TGLROAMPatch*>(tile->ObjectTag());
}

// Serves as the tile's OnDestroy handler and is also called by FreeAllTiles. It undoes the caching
// but does not release the use, and it expects the tile to be in its bucket still, so code that
// takes a tile out by another route must clear OnDestroy.
void TGLTerrainRenderer::FreeTile(TObject* Sender)
{
    auto* tile = static_cast<THeightData*>(Sender);
    // The look-ups are keyed by tile address. A stale entry would be picked up by a later tile
    // allocated at the same address.
    materialLookUps_.erase(tile);
    delete PatchOf(tile);
    tile->SetObjectTag(nullptr);
    std::vector<TCachedTile>& bucket = tileBuckets_[RendererTileKey(tile->XLeft(), tile->YTop())];
    const auto it = std::find_if(bucket.begin(), bucket.end(), [tile](const TCachedTile& c) { return c.tile == tile; });
    Assert(it != bucket.end(), "Terrain tile not in its bucket");
    bucket.erase(it);
}

// For a tile that the caller has already erased from its bucket. OnDestroy is cleared before
// Release, since a destruction set off by the release would otherwise enter FreeTile, which
// asserts that the tile is still in its bucket.
void TGLTerrainRenderer::DropTile(THeightData* tile)
{
    materialLookUps_.erase(tile);
    delete PatchOf(tile);
    tile->SetObjectTag(nullptr);
    tile->OnDestroy = TNotifyEvent();
    tile->Release();
}

void TGLTerrainRenderer::FreeAllTiles()
{
    for (std::vector<TCachedTile>& bucket : tileBuckets_) {
        // FreeTile erases the entry from this same bucket, so the loop goes backwards and the
        // indices still to visit stay valid.
        for (size_t i = bucket.size(); i-- > 0;) {
            THeightData* tile = bucket[i].tile;
            FreeTile(tile);
            // FreeTile has already run for this tile. With the handler left in place, a
            // destruction on Release would run it a second time and fail its assertion.
            tile->OnDestroy = TNotifyEvent();
            tile->Release();
        }
        bucket.clear();
    }
}

THeightData* TGLTerrainRenderer::FindHashedTile(const TAffineVector& tilePos, bool canAllocate)
{
    return FindHashedTile(TileCorner(tilePos[0], tileSize_, invTileSize_),
                          TileCorner(tilePos[1], tileSize_, invTileSize_), canAllocate);
}

THeightData* TGLTerrainRenderer::FindHashedTile(int32_t x, int32_t y, bool canAllocate)
{
    // A visible match is returned as it stands. A hidden match is dropped and the search goes on,
    // so the request below can put a fresh tile in its place within the same call.
    std::vector<TCachedTile>& bucket = tileBuckets_[RendererTileKey(x, y)];
    for (size_t i = bucket.size(); i-- > 0;) {
        if (bucket[i].x != x || bucket[i].y != y)
            continue;
        THeightData* tile = bucket[i].tile;
        if (!tile->Hidden())
            return tile;
        // A hidden tile leaves the cache whole: a tile freed later would otherwise miss its bucket.
        bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(i));
        DropTile(tile);
    }
    if (!canAllocate || heightDataSource_ == nullptr)
        return nullptr;
    // One sample more than the tile size, so neighbouring tiles share the samples along their
    // common edge: size 16 asks for 17.
    THeightData* tile = heightDataSource_->GetData(x, y, tileSize_ + 1, hdtSmallInt);
    // This use keeps the tile for the cache and is balanced by the Release in DropTile or
    // FreeAllTiles.
    tile->RegisterUse();
    tile->OnDestroy = MakeMethod<&TGLTerrainRenderer::FreeTile>(this);
    // A tile that already has data is converted now. One still waiting for data is checked in
    // PreparePatchAt when its patch is built.
    if (tile->DataState() != hdsNone)
        tile->SetDataType(hdtSmallInt);
    bucket.push_back(TCachedTile{x, y, tile});
    return tile;
}

void TGLTerrainRenderer::ClearUsedFlags()
{
    for (std::vector<TCachedTile>& bucket : tileBuckets_)
        for (const TCachedTile& cached : bucket)
            cached.tile->SetTag(0);
}

// Called for culled tiles. The tag keeps a cached tile from being released at the end of the
// frame, and with tmAllocateNewTiles a missing tile is requested before it comes into view.
void TGLTerrainRenderer::MarkTileAsUsed(const TAffineVector& tilePos)
{
    if (!tileManagement_.Contains(tmMarkUsedTiles))
        return;
    if (THeightData* tile = FindHashedTile(tilePos, tileManagement_.Contains(tmAllocateNewTiles)))
        tile->SetTag(1);
}

// Relies on the tags of the current frame: ClearUsedFlags zeroes them before the walk, then
// PreparePatchAt and MarkTileAsUsed set them to 1. Drawn tiles are tagged only under
// tmClearUsedFlags, so the two options belong together.
void TGLTerrainRenderer::ReleaseAllUnusedTiles()
{
    for (std::vector<TCachedTile>& bucket : tileBuckets_) {
        for (size_t i = bucket.size(); i-- > 0;) {
            THeightData* tile = bucket[i].tile;
            if (tile->Tag() != 0)
                continue;
            bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(i));
            DropTile(tile);
        }
    }
}

// Finds or requests the tile, then builds its patch once its data is ready. The patch stays on the
// tile for later frames, so whatever is set at creation lasts until the tile leaves the cache.
// Null means that there is nothing to draw here yet.
TGLROAMPatch* TGLTerrainRenderer::PreparePatchAt(const TAffineVector& tilePos, const TAffineVector& observer,
                                                 TList* heightDataList, float texFactor)
{
    THeightData* tile = FindHashedTile(tilePos, tileManagement_.Contains(tmAllocateNewTiles));
    if (tile == nullptr)
        return nullptr;
    if (tileManagement_.Contains(tmClearUsedFlags))
        tile->SetTag(1);
    // Added before the readiness check, so the list for the post-render event can also hold tiles
    // whose data has not arrived.
    if (heightDataList != nullptr)
        heightDataList->Add(tile);
    if (tile->DataState() != hdsReady)
        return nullptr;
    TGLROAMPatch* patch = PatchOf(tile);
    if (patch == nullptr) {
        // A source that filled the tile with another sample type: the patch reads small integers.
        if (tile->DataType() != hdtSmallInt)
            tile->SetDataType(hdtSmallInt);
        patch = new TGLROAMPatch();
        tile->SetObjectTag(patch);
        patch->SetHeightData(tile);
        patch->SetVertexScale(TAffineVector{1, 1, 1});
        patch->SetVertexOffset(tilePos);
        patch->SetOcclusionSkip(occlusionFrameSkip_);
        // Texture units per sample. With tile size 16 and four tiles per texture f is 1/64, and in
        // world mode a tile at x = 32 gets an S offset of 0.5, so the texture runs on across tile
        // borders. The negative T scale makes T fall as y grows, and the 1 in the offset makes up
        // for that.
        const float f = texFactor;
        const auto x = static_cast<float>(tile->XLeft());
        const auto y = static_cast<float>(tile->YTop());
        switch (tile->TextureCoordinatesMode()) {
        case tcmWorld:
            patch->SetTextureScale(TAffineVector{f, -f, f});
            patch->SetTextureOffset(TAffineVector{f * x, 1 - f * y, 0});
            break;
        case tcmLocal: {
            const TTexPoint scale = tile->TextureCoordinatesScale();
            const TTexPoint offset = tile->TextureCoordinatesOffset();
            patch->SetTextureScale(TAffineVector{f * scale.S, -f * scale.T, f});
            patch->SetTextureOffset(TAffineVector{offset.S, offset.T + 1, 0});
            break;
        }
        default:
            Assert(false, "Unknown texture coordinates mode");
        }
        // Must follow the height data set above. The precision is built into the result, which is
        // why SetCLODPrecision throws the cached tiles away.
        patch->ComputeVariance(clodPrecision_);
    }
    // Set on each call, because the observer moves while the patch is kept; the position is
    // relative to the tile's centre.
    patch->SetObserverPosition(VectorSubtract(observer, tilePos));
    return patch;
}

// ---- Frame ----

void TGLTerrainRenderer::BuildList(TRenderContextInfo& rci)
{
    if (ComponentState().Contains(csDesigning) || heightDataSource_ == nullptr)
        return;
    const int32_t ts = tileSize_;
    const float halfTile = static_cast<float>(ts) * 0.5f;
    // 1. The observer in local units, and the eye snapped to the centre of its tile.
    const TMatrix& invAbsolute = *InvAbsoluteMatrixAsAddress();
    const TAffineVector observer = Affine(VectorTransform(PointMake(rci.cameraPosition), invAbsolute));
    // VectorMake leaves w at 0, so the translation does not affect the direction, whereas the
    // camera position above is transformed as a point.
    const TAffineVector direction = Affine(VectorTransform(VectorMake(Affine(rci.cameraDirection)), invAbsolute));
    TAffineVector eye = observer;
    eye[0] = static_cast<float>(TileCorner(eye[0], ts, invTileSize_)) + halfTile;
    eye[1] = static_cast<float>(TileCorner(eye[1], ts, invTileSize_)) + halfTile;
    // 2. Radii of a tile on the ground and with its height range.
    const TAffineVector scale = Scale()->AsAffineVector();
    const float groundRadius =
        std::sqrt((halfTile * scale[0]) * (halfTile * scale[0]) + (halfTile * scale[1]) * (halfTile * scale[1]));
    // Heights are 16-bit samples drawn over 128, so they span about -256 to 256 before the z
    // scale. The sphere around a tile centre at height 0 must enclose that range as well as the
    // half diagonal on the ground.
    const float tileRadius = std::sqrt((256 * scale[2]) * (256 * scale[2]) + groundRadius * groundRadius);
    // 3. The reach of the far clipping plane.
    const float reach = static_cast<float>(
        Round(((rci.rcci.farClippingDistance + groundRadius) / scale[0]) / static_cast<float>(ts) + 1) * ts);
    // The reach is a whole number of tiles, so these limits are tile centres like the eye. With
    // unit scale, tile size 16 and a far plane at 100, (100 + 11.3) / 16 + 1 = 7.96 rounds to 8
    // and the reach is 128; an eye at 24 gives -104 to 152.
    float xmin = eye[0] - reach;
    float xmax = eye[0] + reach;
    float ymin = eye[1] - reach;
    float ymax = eye[1] + reach;
    // 4. The application's bounds, snapped to tile centres.
    if (OnGetTerrainBounds.Assigned()) {
        float l = xmin;
        float t = ymax;
        float r = xmax;
        float b = ymin;
        OnGetTerrainBounds(l, t, r, b);
        // The low sides take the centre of the tile holding the bound, the high sides the centre
        // of the tile before it. With size 16, l = 5 becomes 8 and r = 70 becomes 64 - 8 = 56.
        l = static_cast<float>(TileCorner(l, ts, invTileSize_)) + halfTile;
        b = static_cast<float>(TileCorner(b, ts, invTileSize_)) + halfTile;
        t = static_cast<float>(TileCorner(t, ts, invTileSize_)) - halfTile;
        r = static_cast<float>(TileCorner(r, ts, invTileSize_)) - halfTile;
        // The handler can only narrow the area; bounds beyond the far plane's reach have no
        // effect.
        xmax = std::min(xmax, r);
        ymax = std::min(ymax, t);
        xmin = std::max(xmin, l);
        ymin = std::max(ymin, b);
    }
    // 5.
    if (xmax < xmin || ymax < ymin)
        return;
    const int32_t nx = Round((xmax - xmin) / static_cast<float>(ts));
    const int32_t ny = Round((ymax - ymin) / static_cast<float>(ts));
    const float texFactor = 1.0f / (static_cast<float>(ts) * tilesPerTexture_);
    // -1 turns full resolution off. Otherwise half a tile radius is added, as the distance is
    // later measured to the tile's centre and not to its near edge.
    const float quality = qualityDistance_ > 0 ? qualityDistance_ + tileRadius * 0.5f : -1;
    // 6. The node store and the shared lists for the triangle budget.
    const int32_t budget = std::max(maxCLODTriangles_, 0);
    ResetTriangleStore(budget);
    // The second term is a floor that depends on the tile size, so a small or zero budget still
    // leaves 2 * 17 * 17 = 578 entries for a tile of size 16.
    const int64_t listCapacity = std::max<int64_t>(int64_t{2} * budget, int64_t{2} * (ts + 1) * (ts + 1));
    const auto capacity = static_cast<int32_t>(listCapacity);
    vertices_->Flush();
    texPoints_->Flush();
    indices_->Flush();
    // Sizing has to happen before PointROAMArrays below: a list that grew afterwards could move
    // its memory away from the pointers given to OpenGL.
    if (vertices_->Capacity() != capacity)
        vertices_->SetCapacity(capacity);
    if (texPoints_->Capacity() != capacity)
        texPoints_->SetCapacity(capacity);

    // From here on, a return or an exception goes through the frame's destructor, which puts the
    // state back.
    TFrame frame(*this, rci);
    // 7. Drawing in sample units with heights over 128, the arrays on the shared lists.
    frame.PushMatrix();
    // The same 1/128 appears in InterpolatedHeight, so queries and drawing agree. The shift by
    // half a tile is needed because patches are placed at tile centres while their samples start
    // at the corner.
    glScalef(1, 1, 1.0f / 128);
    glTranslatef(-halfTile, -halfTile, 0);
    frame.EnableArrays();
    PointROAMArrays(vertices_.get(), texPoints_.get(), true);
    // 8. The pool stays locked for the frame.
    frame.LockPool();
    lastTriangleCount_ = 0;
    std::vector<TGLROAMPatch*> roamPatches;
    roamPatches.reserve(static_cast<size_t>(nx + 1) * static_cast<size_t>(std::max(ny, 0) + 1));
    std::vector<TGLROAMPatch*> row(static_cast<size_t>(nx + 1), nullptr);
    std::vector<TGLROAMPatch*> previousRow(static_cast<size_t>(nx + 1), nullptr);
    std::unique_ptr<TList> postRenderPatches;
    std::unique_ptr<TList> postRenderTiles;
    if (OnPatchPostRender.Assigned())
        postRenderPatches = std::make_unique<TList>();
    if (OnHeightDataPostRender.Assigned())
        postRenderTiles = std::make_unique<TList>();
    if (tileManagement_.Contains(tmClearUsedFlags))
        ClearUsedFlags();
    // 9. The walk goes away from the camera.
    const float dx = direction[0] >= 0 ? static_cast<float>(ts) : -static_cast<float>(ts);
    const float dy = direction[1] >= 0 ? static_cast<float>(ts) : -static_cast<float>(ts);
    const float startX = dx > 0 ? xmin : xmax;
    const float startY = dy > 0 ? ymin : ymax;
    const TMatrix& absolute = *AbsoluteMatrixAsAddress();
    const TAffineVector clippingOrigin = Affine(rci.rcci.origin);
    // 10. Culling, full-resolution tiles at once, the rest queued with their neighbours linked.
    for (int32_t j = 0; j < ny; ++j) {
        const float y = startY + static_cast<float>(j) * dy;
        for (int32_t i = 0; i <= nx; ++i) {
            const TAffineVector tilePos{startX + static_cast<float>(i) * dx, y, 0};
            // Culling and the quality distance work in absolute units, while the patch and its
            // observer stay in local ones, so both positions are needed.
            const TAffineVector absolutePos = VectorTransform(tilePos, absolute);
            TGLROAMPatch* patch = nullptr;
            if (IsVolumeClipped(absolutePos, tileRadius, rci.rcci)) {
                MarkTileAsUsed(tilePos);
            } else {
                patch = PreparePatchAt(tilePos, observer, postRenderTiles.get(), texFactor);
            }
            if (patch != nullptr) {
                patch->SetHighRes(quality >= 0 && VectorDistance(clippingOrigin, absolutePos) < quality);
                // Done before the links are made below, since they have to refer to this frame's
                // triangles. Full-resolution patches do not go through tessellation.
                if (!patch->HighRes())
                    patch->ResetTessellation();
                if (i > 0 && row[static_cast<size_t>(i - 1)] != nullptr) {
                    TGLROAMPatch* west = row[static_cast<size_t>(i - 1)];
                    if (dx > 0)
                        patch->ConnectToTheWest(west);
                    else
                        west->ConnectToTheWest(patch);
                }
                // previousRow holds the patches of the row just walked; its entry is null where
                // the tile was culled or not ready, and then no link is made.
                if (TGLROAMPatch* north = previousRow[static_cast<size_t>(i)]) {
                    if (dy > 0)
                        patch->ConnectToTheNorth(north);
                    else
                        north->ConnectToTheNorth(patch);
                }
                if (patch->HighRes()) {
                    frame.SwitchTileMaterial(patch->HeightData());
                    patch->RenderHighRes(vertices_.get(), indices_.get(), texPoints_.get(),
                                         qualityStyle_ == hrsTesselated);
                    lastTriangleCount_ += patch->TriangleCount();
                } else {
                    roamPatches.push_back(patch);
                }
                if (postRenderPatches != nullptr)
                    postRenderPatches->Add(patch);
            }
            // Stored even when null, so the next column and the next row see that there is no
            // neighbour here.
            row[static_cast<size_t>(i)] = patch;
        }
        std::swap(row, previousRow);
        std::fill(row.begin(), row.end(), nullptr);
    }
    // 11. A patch is drawn once the patches of the next row, which may split its edges, are tessellated.
    const int32_t lag = Round(2 * reach / static_cast<float>(ts)) + 2;
    const int32_t autoFlush = indices_->Capacity() / 8;
    const auto count = static_cast<int32_t>(roamPatches.size());
    // With a reach of 128 and tile size 16 the lag is 16 + 2 = 18, one more than the 17 patches a
    // full row can hold. The loop runs lag steps past the last patch so that the final ones are
    // drawn too.
    for (int32_t i = 0; i < count + lag; ++i) {
        if (i < count) {
            TGLROAMPatch* patch = roamPatches[static_cast<size_t>(i)];
            // An occluded patch is not refined until its counter runs out, which saves the work
            // while it is hidden. It still goes to RenderAccum with the triangles it has.
            if (patch->LastOcclusionTestPassed() || patch->OcclusionCounter() <= 0 ||
                occlusionTesselate_ == totTesselateAlways)
                patch->Tesselate();
        }
        if (i >= lag) {
            TGLROAMPatch* patch = roamPatches[static_cast<size_t>(i - lag)];
            frame.SwitchTileMaterial(patch->HeightData());
            patch->RenderAccum(vertices_.get(), indices_.get(), texPoints_.get(), autoFlush);
            lastTriangleCount_ += patch->TriangleCount();
        }
    }
    // 12.
    if (TriangleStoreCapacity() > budget && OnMaxCLODTrianglesReached.Assigned())
        OnMaxCLODTrianglesReached(rci);
    // Draws the remainder while the arrays and the last tile material are still in force, so it
    // must precede the two calls below.
    TGLROAMPatch::FlushAccum(vertices_.get(), indices_.get(), texPoints_.get());
    // 13.
    frame.DisableArrays();
    // Brings the object's own material back before the handlers run. They are called with the
    // frame's matrix still pushed and the pool still locked.
    frame.SwitchTileMaterial(nullptr);
    if (postRenderPatches != nullptr)
        OnPatchPostRender(rci, postRenderPatches.get());
    if (postRenderTiles != nullptr)
        OnHeightDataPostRender(rci, postRenderTiles.get());
    // 14.
    if (tileManagement_.Contains(tmReleaseUnusedTiles)) {
        // Comes after the handlers because their lists hold plain pointers to tiles and patches
        // that this call may delete.
        ReleaseAllUnusedTiles();
        heightDataSource_->CleanUp();
    }
    // Called explicitly so that a failure here reaches the caller; the destructor would swallow
    // it.
    frame.Finish();
}

void TGLTerrainRenderer::DestroyHandle()
{
    // The cache gives up its uses and patches before the source is told to clear its own tiles.
    FreeAllTiles();
    if (heightDataSource_ != nullptr)
        heightDataSource_->Clear();
    inherited::DestroyHandle();
}

// ---- Queries ----

float TGLTerrainRenderer::InterpolatedHeight(const TAffineVector& p)
{
    if (heightDataSource_ == nullptr)
        return 0;
    const TAffineVector local = AbsoluteToLocal(p);
    // A raw sample of 256 with a z scale of 2 gives 256 * 2 / 128 = 4. The size passed must match
    // the one in FindHashedTile, so that queries ask for tiles of the same layout as drawing does.
    return heightDataSource_->InterpolatedHeight(local[0], local[1], tileSize_ + 1) * Scale()->Z() * (1.0f / 128);
}

float TGLTerrainRenderer::InterpolatedHeight(const TVector& p)
{
    return InterpolatedHeight(Affine(p));
}

// Marches along the ray, comparing the ground height with the point's height, and closes in by
// halving once the surface is crossed. The output pointers may be null and are written only on a
// hit.
bool TGLTerrainRenderer::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                                          PVector intersectNormal)
{
    if (heightDataSource_ == nullptr)
        return false;
    const TAffineVector up = VectorNormalize(Affine(AbsoluteZVector()));
    const TAffineVector rv = VectorNormalize(Affine(rayVector));
    const TAffineVector start = Affine(rayStart);
    const TAffineVector scale = Scale()->AsAffineVector();
    float step = scale[0] + scale[1];
    float t = step;
    // Remembers the side the ray starts on, so a ray from below the ground is followed in the same
    // way as one from above.
    const bool above = InterpolatedHeight(start) - VectorDotProduct(start, up) < 0;
    const float limit = 256 * scale[2];
    const bool rising = VectorDotProduct(rv, up) >= 0;
    TAffineVector pos{};
    bool hit = false;
    // The cap ends the search for rays that never meet the ground or never leave the height range,
    // such as level ones.
    for (int round = 0; round < 1024; ++round) {
        pos = VectorCombine(start, rv, 1, t);
        const float h = InterpolatedHeight(pos);
        const float hr = VectorDotProduct(pos, up);
        if (std::fabs(h - hr) < 0.1f) {
            hit = true;
            break;
        }
        // Forward while on the starting side; once the surface is crossed, back by half the step.
        const bool sameSide = above ? h < hr : h > hr;
        if (sameSide) {
            t += step;
        } else {
            // With a step of 2, a crossing found at t = 6 moves back to 5 with a step of 1. If
            // that is still across, t becomes 4.5; if not, the march goes forward again to 6 with
            // the smaller step.
            step *= 0.5f;
            t -= step;
        }
        // Beyond the extreme heights in its direction of travel the ray cannot meet the ground any
        // more.
        if ((rising && hr > limit) || (!rising && hr < -limit))
            break;
    }
    if (!hit)
        return false;
    auto onSurface = [&](const TAffineVector& v) {
        // Shifts a point along the up axis to the ground height beneath it, which removes the
        // tolerance of up to 0.1 left by the search.
        return VectorCombine(v, up, 1, InterpolatedHeight(v) - VectorDotProduct(v, up));
    };
    pos = onSurface(pos);
    if (intersectPoint != nullptr)
        *intersectPoint = PointMake(pos);
    if (intersectNormal != nullptr) {
        const TAffineVector ax = VectorNormalize(Affine(AbsoluteXVector()));
        const TAffineVector ay = VectorNormalize(Affine(AbsoluteYVector()));
        // Two ground points 0.1 away along the object's x and y axes span the local slope, and
        // their cross product gives the normal. Swapping them would turn it downwards.
        const TAffineVector p1 = onSurface(VectorCombine(pos, ax, 1, 0.1f));
        const TAffineVector p2 = onSurface(VectorCombine(pos, ay, 1, 0.1f));
        // The normal on the side of the local z axis, out of the ground.
        *intersectNormal =
            VectorMake(VectorNormalize(VectorCrossProduct(VectorSubtract(p1, pos), VectorSubtract(p2, pos))));
    }
    return true;
}

// ---- Properties ----

void TGLTerrainRenderer::SetHeightDataSource(THeightDataSource* value)
{
    if (value == heightDataSource_)
        return;
    // The old source is still alive here, so the tiles are released to it before it is cleared and
    // replaced.
    if (heightDataSource_ != nullptr) {
        heightDataSource_->RemoveFreeNotification(this);
        FreeAllTiles();
        heightDataSource_->Clear();
    }
    heightDataSource_ = value;
    if (value != nullptr)
        value->FreeNotification(this);
    StructureChanged();
}

void TGLTerrainRenderer::SetTileSize(int32_t value)
{
    // The size becomes a power of two from 8 to 4096: 5 gives 8, 20 gives 32 and 5000 gives 4096.
    value = value > 7 ? RoundUpToPowerOf2(std::min(value, cMaxTileSize)) : 8;
    if (value == tileSize_)
        return;
    tileSize_ = value;
    // TileCorner uses the size and its inverse together, so both change before anything looks up a
    // tile again. Cached tiles hold the old number of samples and have to go.
    invTileSize_ = 1.0f / static_cast<float>(value);
    FreeAllTiles();
    StructureChanged();
}

void TGLTerrainRenderer::SetTilesPerTexture(float value)
{
    if (value == tilesPerTexture_)
        return;
    tilesPerTexture_ = value;
    StructureChanged();
}

void TGLTerrainRenderer::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    if (value == materialLibrary_)
        return;
    if (materialLibrary_ != nullptr)
        materialLibrary_->RemoveFreeNotification(this);
    materialLibrary_ = value;
    if (value != nullptr)
        value->FreeNotification(this);
    StructureChanged();
}

void TGLTerrainRenderer::SetQualityDistance(float value)
{
    qualityDistance_ = value;
}

void TGLTerrainRenderer::SetQualityStyle(TTerrainHighResStyle value)
{
    if (value == qualityStyle_)
        return;
    qualityStyle_ = value;
    StructureChanged();
}

void TGLTerrainRenderer::SetMaxCLODTriangles(int32_t value)
{
    // The budget sizes the node store and the shared lists of every frame.
    if (value > cMaxCLODTrianglesLimit)
        throw Exception(Format("MaxCLODTriangles %d is out of range (at most %d)", {value, cMaxCLODTrianglesLimit}));
    // A negative value is stored as given; BuildList treats it as 0.
    maxCLODTriangles_ = value;
}

void TGLTerrainRenderer::SetCLODPrecision(int32_t value)
{
    value = value <= 0 ? 1 : value;
    if (value == clodPrecision_)
        return;
    clodPrecision_ = value;
    FreeAllTiles();
}

void TGLTerrainRenderer::SetOcclusionFrameSkip(int32_t value)
{
    value = std::max(value, 0);
    if (value == occlusionFrameSkip_)
        return;
    occlusionFrameSkip_ = value;
    // Existing patches are updated in place, which keeps their tiles cached; patches built later
    // take the value in PreparePatchAt.
    for (std::vector<TCachedTile>& bucket : tileBuckets_)
        for (const TCachedTile& cached : bucket)
            if (TGLROAMPatch* patch = PatchOf(cached.tile))
                patch->SetOcclusionSkip(value);
    NotifyChange(this);
}

void TGLTerrainRenderer::SetOcclusionTesselate(TTerrainOcclusionTesselate value)
{
    occlusionTesselate_ = value;
}

} // namespace vx
