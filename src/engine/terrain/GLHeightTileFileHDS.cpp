// The height-tile-file source: tiles from the file's tiles, wrapped and flipped as asked, and the unit's
// registration.
#include "engine/terrain/GLHeightTileFileHDS.h"

#include "engine/terrain/EngineTerrainUnitSections.h"

#include <algorithm>

namespace vx {

void GLHeightTileFileHDSInitialization()
{
    RegisterClass(TGLHeightTileFileHDS::StaticClass());
}

void GLHeightTileFileHDSFinalization()
{
    UnRegisterClass(TGLHeightTileFileHDS::StaticClass());
}

TGLHeightTileFileHDS::~TGLHeightTileFileHDS()
{
    BeginDestruction();
    Clear();
}

void TGLHeightTileFileHDS::Publish(TPublisher& p)
{
    using O = TGLHeightTileFileHDS;
    p.Property("HTFFileName", &O::HTFFileName, &O::SetHTFFileName);
    p.Property("InfiniteWrap", &O::InfiniteWrap, &O::SetInfiniteWrap).Default(1);
    p.Property("Inverted", &O::Inverted, &O::SetInverted).Default(1);
    p.Property("MinElevation", &O::MinElevation, &O::SetMinElevation).Default(-32768);
    p.Property("MaxPoolSize", &O::MaxPoolSize, &O::SetMaxPoolSize);
    p.Property("DefaultHeight", &O::DefaultHeight, &O::SetDefaultHeight);
}

THeightTileFile* TGLHeightTileFileHDS::OpenHTF()
{
    // The worker opens it too, under the same lock.
    TPoolLock pool(this);
    if (htf_ == nullptr && !htfFileName_.empty())
        htf_ = std::make_unique<THeightTileFile>(htfFileName_);
    return htf_.get();
}

void TGLHeightTileFileHDS::SetHTFFileName(const std::string& value)
{
    if (value == htfFileName_)
        return;
    THeightDataSource::MarkDirty();
    TPoolLock pool(this);
    htf_.reset();
    htfFileName_ = value;
}

void TGLHeightTileFileHDS::SetInfiniteWrap(bool value)
{
    if (value == infiniteWrap_)
        return;
    // The worker reads the settings while it prepares, under the pool's lock.
    TPoolLock pool(this);
    infiniteWrap_ = value;
    THeightDataSource::MarkDirty();
}

void TGLHeightTileFileHDS::SetInverted(bool value)
{
    if (value == inverted_)
        return;
    // The worker reads the settings while it prepares, under the pool's lock.
    TPoolLock pool(this);
    inverted_ = value;
    THeightDataSource::MarkDirty();
}

void TGLHeightTileFileHDS::SetMinElevation(int32_t value)
{
    if (value == minElevation_)
        return;
    // The worker reads the settings while it prepares, under the pool's lock.
    TPoolLock pool(this);
    minElevation_ = value;
    THeightDataSource::MarkDirty();
}

int32_t TGLHeightTileFileHDS::Width()
{
    THeightTileFile* htf = OpenHTF();
    return htf != nullptr ? htf->SizeX() : 0;
}

int32_t TGLHeightTileFileHDS::Height()
{
    THeightTileFile* htf = OpenHTF();
    return htf != nullptr ? htf->SizeY() : 0;
}

void TGLHeightTileFileHDS::StartPreparingData(THeightData* heightData)
{
    THeightTileFile* htf = OpenHTF();
    if (htf == nullptr) {
        heightData->SetDataState(hdsNone);
        return;
    }
    const int32_t size = heightData->Size();
    if (htf->TileSize() != size)
        throw Exception("HTF TileSize and HeightData size don't match.(" + std::to_string(htf->TileSize()) + " and " +
                        std::to_string(size) + ")");
    heightData->SetDataState(hdsPreparing);
    // Rows count upwards in the file unless the source is inverted; the arithmetic wraps like the file's 32 bits.
    int32_t y =
        inverted_ ? heightData->YTop()
                  : static_cast<int32_t>(static_cast<uint32_t>(htf->SizeY()) -
                                         static_cast<uint32_t>(heightData->YTop()) - static_cast<uint32_t>(size) + 1u);
    int32_t x = heightData->XLeft();
    if (infiniteWrap_) {
        x %= htf->SizeX();
        if (x < 0)
            x += htf->SizeX();
        y %= htf->SizeY();
        if (y < 0)
            y += htf->SizeY();
    }
    PHeightTileInfo info = nullptr;
    PHeightTile tile = htf->GetTile(x, y, &info);
    if (tile == nullptr || tile->info.max <= minElevation_) {
        heightData->SetDataState(hdsNone);
        return;
    }
    const THeightDataType requested = heightData->DataType();
    heightData->Allocate(hdtSmallInt);
    int16_t** raster = heightData->SmallIntRaster();
    // The file's tile may be smaller than the terrain's: its samples fill the top-left part, row for row.
    const int32_t width = std::min(tile->info.width, size);
    const int32_t rows = std::min(tile->info.height, size);
    for (int32_t r = 0; r < size; ++r)
        std::fill_n(raster[r], size, htf->DefaultZ());
    for (int32_t r = 0; r < rows; ++r)
        std::copy_n(tile->data.data() + static_cast<size_t>(r) * static_cast<size_t>(tile->info.width), width,
                    raster[inverted_ ? r : size - 1 - r]);
    if (requested != hdtSmallInt)
        heightData->SetDataType(requested);
    TextureCoordinates(heightData, false);
    THeightDataSource::StartPreparingData(heightData);
    heightData->SetHeightMin(tile->info.min);
    heightData->SetHeightMax(tile->info.max);
}

} // namespace vx
