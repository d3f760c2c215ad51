// The textured source's copy of the upstream samples and its choice of material, and the unit's registration.
#include "engine/terrain/GLTexturedHDS.h"

#include "engine/scene/GLMaterial.h"
#include "engine/terrain/EngineTerrainUnitSections.h"
#include "rtl/System.h"

#include <algorithm>

namespace vx {

// Serves height tiles by copying them from another height source and giving each the name of a
// library material placed over it. StartPreparingData does the work for one tile: it fetches the
// same square upstream, copies the samples as 16-bit integers and, when a library is set, asks
// CoveringMaterial for a name. The two setters and Notification keep the source and library
// pointers current, changing them under the pool lock and clearing them when either component
// goes.
void GLTexturedHDSInitialization()
{
    RegisterClass(TGLTexturedHDS::StaticClass());
}

void GLTexturedHDSFinalization()
{
    UnRegisterClass(TGLTexturedHDS::StaticClass());
}

TGLTexturedHDS::~TGLTexturedHDS()
{
    // The setters need a live object: passing nullptr takes this source off both components'
    // notification lists, so neither calls back into it later.
    BeginDestruction();
    SetHeightDataSource(nullptr);
    SetMaterialLibrary(nullptr);
    Clear();
}

void TGLTexturedHDS::Publish(TPublisher& p)
{
    using O = TGLTexturedHDS;
    p.Property("MaxPoolSize", &O::MaxPoolSize, &O::SetMaxPoolSize);
    p.Property("OnStartPreparingData", &O::OnStartPreparingData);
    p.Property("OnMarkDirtyEvent", &O::OnMarkDirtyEvent);
    p.Property("HeightDataSource", &O::HeightDataSource, &O::SetHeightDataSource);
    p.Property("MaterialLibrary", &O::MaterialLibrary, &O::SetMaterialLibrary);
    p.Property("WholeTilesOnly", &O::WholeTilesOnly, &O::SetWholeTilesOnly);
    // The defaults 16 and 1 repeat the field initialisers in the header; change them together.
    p.Property("TileSize", &O::TileSize, &O::SetTileSize).Default(16);
    p.Property("TilesPerTexture", &O::TilesPerTexture, &O::SetTilesPerTexture).Default(1);
}

void TGLTexturedHDS::SetHeightDataSource(THeightDataSource* value)
{
    // A source that read from itself would ask itself for the very tile it is preparing, so that
    // assignment is ignored.
    if (value == this || value == heightDataSource_)
        return;
    // Watched so that a freed source is not read again.
    if (heightDataSource_ != nullptr)
        heightDataSource_->RemoveFreeNotification(this);
    {
        TPoolLock pool(this);
        // Only the pointer swap runs under the pool lock; the notification calls stay outside it.
        heightDataSource_ = value;
    }
    if (value != nullptr)
        value->FreeNotification(this);
}

void TGLTexturedHDS::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    if (value == materialLibrary_)
        return;
    if (materialLibrary_ != nullptr)
        materialLibrary_->RemoveFreeNotification(this);
    {
        TPoolLock pool(this);
        materialLibrary_ = value;
    }
    if (value != nullptr)
        value->FreeNotification(this);
}

void TGLTexturedHDS::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove) {
        // The lock ends with this block, before the inherited handler runs.
        TPoolLock pool(this);
        if (AComponent == heightDataSource_)
            heightDataSource_ = nullptr;
        if (AComponent == materialLibrary_)
            materialLibrary_ = nullptr;
    }
    THeightDataSource::Notification(AComponent, Operation);
}

void TGLTexturedHDS::MarkDirty(const TGLRect& area)
{
    THeightDataSource::MarkDirty(area);
    if (OnMarkDirtyEvent.Assigned())
        OnMarkDirtyEvent(area);
}

std::string TGLTexturedHDS::CoveringMaterial(const THeightData* heightData) const
{
    // Samples per texture repeat; dividing by it turns sample positions into texture units. With
    // 16 and 1, a tile at x = 16 of size 17 spans 16/16 = 1 to 32/16 = 2.
    const double a = static_cast<double>(tileSize_) * tilesPerTexture_;
    const double x = heightData->XLeft();
    const double y = heightData->YTop();
    const double size = heightData->Size();
    double left, right, top, bottom;
    if (wholeTilesOnly_) {
        left = x / a;
        right = (x + size - 1) / a;
        top = y / a - 1;
        bottom = (y + size - 1) / a - 1;
    } else {
        // The extent one sample inside each edge, its ends swapped.
        left = (x + size - 2) / a;
        right = (x + 1) / a;
        top = (y + size - 2) / a - 1;
        bottom = (y + 1) / a - 1;
    }
    TGLLibMaterials* materials = materialLibrary_->Materials();
    // From the end, so that of several matching materials the one added last wins.
    for (int i = materials->Count() - 1; i >= 0; --i) {
        TGLLibMaterial* material = materials->Items(i);
        const double scaleX = material->TextureScale()->X();
        const double scaleY = material->TextureScale()->Y();
        // The material's rectangle in the same units: scale 1 and offset -1 along x give 1 to 2.
        // Along y, scale 1 and offset 1 give 0 to 1. The min and max below keep the ends ordered
        // for negative scales.
        const double g = -material->TextureOffset()->X() / scaleX;
        const double m = material->TextureOffset()->Y() / scaleY;
        const double minX = std::min(g, g + 1 / scaleX);
        const double maxX = std::max(g, g + 1 / scaleX);
        const double minY = std::min(m, m - 1 / scaleY);
        const double maxY = std::max(m, m - 1 / scaleY);
        if (minX <= left && right <= maxX && minY <= top && bottom <= maxY)
            return material->Name();
    }
    return "";
}

void TGLTexturedHDS::StartPreparingData(THeightData* heightData)
{
    THeightDataSource* source = heightDataSource_;
    if (source == nullptr) {
        // Without a source the tile ends as having no data, and nothing is allocated.
        heightData->SetDataState(hdsNone);
        return;
    }
    heightData->SetDataType(hdtSmallInt);
    heightData->Allocate(hdtSmallInt);
    // Asks for the same corner and size, so sample (x, y) means the same point in both tiles.
    THeightData* src = source->GetData(heightData->XLeft(), heightData->YTop(), heightData->Size(), hdtSmallInt);
    // A source tile still queued or being prepared has no samples to copy yet.
    if (src->DataState() != hdsReady || src->DataSize() == 0) {
        heightData->SetDataState(hdsNone);
        return;
    }
    heightData->SetDataState(hdsPreparing);
    const int32_t size = heightData->Size();
    int16_t* samples = heightData->SmallIntData();
    // Row by row, matching the order in which the samples pointer advances; heights of another
    // type are rounded to whole numbers.
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
            *samples++ = src->DataType() == hdtSmallInt ? src->SmallIntHeight(x, y)
                                                        : static_cast<int16_t>(Round(src->Height(x, y)));
    if (materialLibrary_ != nullptr) {
        const std::string name = CoveringMaterial(heightData);
        // An empty name means no match, and the tile keeps the material name it had.
        if (!name.empty())
            heightData->SetMaterialName(name);
    }
    // Comes after the last sample read; src must not be used below this line.
    src->Release();
    // The inherited step runs last, with samples and material name already in place.
    THeightDataSource::StartPreparingData(heightData);
}

} // namespace vx
