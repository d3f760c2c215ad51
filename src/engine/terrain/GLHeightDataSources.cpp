// The built-in height sources: a picture's grey copy, the application's event, the world elevation file and the
// filter base; and the unit's registration of the stored ones.
#include "engine/base/ApplicationFileIO.h"
#include "engine/terrain/EngineTerrainUnitSections.h"
#include "engine/terrain/GLHeightData.h"

#include <memory>
#include <vector>

namespace vx {

namespace {

// Registration and unregistration walk this one list, so a class added here is covered by both;
// TGLTerrainBaseHDS is not in it.
const std::vector<TClass>& StreamedClasses()
{
    static const std::vector<TClass> classes{TGLBitmapHDS::StaticClass(), TGLCustomHDS::StaticClass(),
                                             THeightDataSourceFilter::StaticClass()};
    return classes;
}

// The elevation raster of TGLTerrainBaseHDS.
constexpr int32_t cTerrainBaseRows = 2160;
constexpr int32_t cTerrainBaseColumns = 4320;
// 2160 × 4320 samples of two bytes make 18,662,400 bytes, the exact file size StartPreparingData
// insists on.
constexpr int64_t cTerrainBaseBytes = int64_t{cTerrainBaseRows} * cTerrainBaseColumns * 2;

// The non-negative remainder.
int32_t Wrap(int32_t value, int32_t modulus)
{
    // The remainder takes the sign of value in C++, so a negative one is shifted up: Wrap(-1,
    // 4320) gives -1 + 4320 = 4319.
    const int32_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

} // namespace

void GLHeightDataInitialization()
{
    for (TClass cls : StreamedClasses())
        RegisterClass(cls);
}

void GLHeightDataFinalization()
{
    const std::vector<TClass>& classes = StreamedClasses();
    for (auto it = classes.rbegin(); it != classes.rend(); ++it)
        UnRegisterClass(*it);
}

// ---- Picture source ----

TGLBitmapHDS::TGLBitmapHDS(TComponent* AOwner) : THeightDataSource(AOwner), picture_(std::make_unique<TPicture>())
{
    picture_->OnChange = MakeMethod<&TGLBitmapHDS::OnPictureChanged>(this);
}

TGLBitmapHDS::~TGLBitmapHDS()
{
    // The worker must have ended before the tiles, the handler and the grey copy go, since it uses
    // all but the handler while preparing.
    BeginDestruction();
    Clear();
    picture_->OnChange = TNotifyEvent();
    FreeMonochromeBitmap();
}

void TGLBitmapHDS::Publish(TPublisher& p)
{
    using O = TGLBitmapHDS;
    p.Property("MaxPoolSize", &O::MaxPoolSize, &O::SetMaxPoolSize);
    p.Property("Picture", &O::Picture, &O::SetPicture);
    // The stored defaults have to match the initial values of the members, which are both true.
    p.Property("InfiniteWrap", &O::InfiniteWrap, &O::SetInfiniteWrap).Default(1);
    p.Property("Inverted", &O::Inverted, &O::SetInverted).Default(1);
}

void TGLBitmapHDS::SetInfiniteWrap(bool value)
{
    if (value == infiniteWrap_)
        return;
    // The worker reads the settings while it prepares, under the pool's lock.
    TPoolLock pool(this);
    infiniteWrap_ = value;
    THeightDataSource::MarkDirty();
}

void TGLBitmapHDS::SetInverted(bool value)
{
    if (value == inverted_)
        return;
    // The worker reads the settings while it prepares, under the pool's lock.
    TPoolLock pool(this);
    inverted_ = value;
    THeightDataSource::MarkDirty();
}

void TGLBitmapHDS::OnPictureChanged(TObject*)
{
    // Every unused tile goes with the picture it came from.
    const int32_t poolSize = MaxPoolSize();
    // With a limit of 0 CleanUp lets go of unused tiles however few there are; tiles in use stay,
    // and the old limit is put back straight after.
    SetMaxPoolSize(0);
    CleanUp();
    SetMaxPoolSize(poolSize);
    TPoolLock pool(this);
    // An empty picture leaves no grey copy at all, and StartPreparingData then answers hdsNone.
    FreeMonochromeBitmap();
    if (picture_->Width() > 0)
        CreateMonochromeBitmap(picture_->Width());
}

void TGLBitmapHDS::MarkDirty(const TGLRect& area)
{
    THeightDataSource::MarkDirty(area);
    // The worker reads rows of the grey copy while holding this lock, so the copy may be swapped
    // only under it.
    TPoolLock pool(this);
    FreeMonochromeBitmap();
    if (picture_->Width() > 0)
        CreateMonochromeBitmap(picture_->Width());
}

void TGLBitmapHDS::CreateMonochromeBitmap(int32_t size)
{
    // The edge is the next power of two, 300 giving 512 and 256 staying 256, so that masking with
    // edge - 1 can replace a remainder when tiles wrap.
    int32_t edge = 1;
    while (edge < size)
        edge <<= 1;
    auto grey = std::make_unique<TBitmap>();
    grey->SetPixelFormat(pf8bit);
    std::vector<TBGRA> palette(256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        // Palette entry i is grey level i, so a pixel's byte serves as palette index and height
        // sample alike.
        palette[static_cast<size_t>(i)] = TBGRA{v, v, v, 0};
    }
    grey->SetPalette(palette);
    grey->SetSize(edge, edge);
    Assert(grey->Palette().size() == 256, "The grey palette could not be made");

    // The picture stretched onto the edge × edge square: each pixel takes the grey of the picture's pixel nearest
    // its centre.
    TGraphic* graphic = picture_->Graphic();
    // A bitmap is read directly; any other kind of graphic is first drawn into a 32-bit bitmap,
    // because only bitmaps offer GetPixelBGRA here.
    const TBitmap* source = dynamic_cast<const TBitmap*>(graphic);
    TBitmap drawn;
    if (source == nullptr && graphic != nullptr && !graphic->Empty()) {
        drawn.SetPixelFormat(pf32bit);
        drawn.SetSize(graphic->Width(), graphic->Height());
        graphic->Draw(*drawn.Canvas(), Rect(0, 0, graphic->Width(), graphic->Height()));
        source = &drawn;
    }
    const int64_t pw = source != nullptr ? source->Width() : 0;
    const int64_t ph = source != nullptr ? source->Height() : 0;
    if (pw > 0 && ph > 0) {
        // The source column depends on x alone, so it is worked out once for all rows. For a width
        // of 300 and an edge of 512, x = 511 gives 1023 * 300 / 1024 = 299, the last column, so
        // the index stays in range.
        std::vector<int32_t> columns(static_cast<size_t>(edge));
        for (int32_t x = 0; x < edge; ++x)
            columns[static_cast<size_t>(x)] = static_cast<int32_t>((2 * x + 1) * pw / (2 * int64_t{edge}));
        for (int32_t y = 0; y < edge; ++y) {
            // Rows scale by the picture's own height, so a picture that is not square is stretched
            // to fill the square.
            const auto sy = static_cast<int32_t>((2 * y + 1) * ph / (2 * int64_t{edge}));
            uint8_t* row = grey->ScanLine(y);
            for (int32_t x = 0; x < edge; ++x) {
                const TBGRA c = source->GetPixelBGRA(columns[static_cast<size_t>(x)], sy);
                // Adding 1 rounds the mean to the nearest level: a sum of 2 gives 1, a sum of 1
                // gives 0, and the largest sum, 765, gives 255.
                row[x] = static_cast<uint8_t>((c.R + c.G + c.B + 1) / 3);
            }
        }
    }
    bitmap_ = std::move(grey);
    scanLineCache_.assign(static_cast<size_t>(edge), nullptr);
}

void TGLBitmapHDS::FreeMonochromeBitmap()
{
    // The cache points into the bitmap's rows, so it is emptied together with the bitmap.
    scanLineCache_.clear();
    bitmap_.reset();
}

const uint8_t* TGLBitmapHDS::GetScanLine(int32_t y)
{
    // Rows are looked up on first use and kept. The grey copy must exist and y must lie in 0 …
    // edge - 1, which the caller's mask ensures.
    const uint8_t*& row = scanLineCache_[static_cast<size_t>(y)];
    if (row == nullptr)
        row = bitmap_->ScanLine(y);
    return row;
}

int32_t TGLBitmapHDS::Width()
{
    // This is the edge of the grey copy, not the picture's width: a picture 300 wide reports 512
    // here and as its height.
    return bitmap_ != nullptr ? bitmap_->Width() : 0;
}

int32_t TGLBitmapHDS::Height()
{
    return bitmap_ != nullptr ? bitmap_->Height() : 0;
}

void TGLBitmapHDS::StartPreparingData(THeightData* heightData)
{
    if (bitmap_ == nullptr) {
        // Without a picture there is nothing to fill the tile with.
        heightData->SetDataState(hdsNone);
        return;
    }
    heightData->SetDataState(hdsPreparing);
    const int32_t edge = bitmap_->Width();
    // For an edge of 512 the mask is 511, and coordinate -1 becomes 511, the last sample.
    const auto mask = static_cast<uint32_t>(edge - 1);
    const int32_t xLeft = heightData->XLeft();
    const int32_t yTop = heightData->YTop();
    // Without wrapping the tile's corner alone decides; a tile that starts inside is filled whole,
    // its samples beyond the edge coming through the mask.
    if (!infiniteWrap_ && (xLeft < 0 || xLeft >= edge || yTop < 0 || yTop >= edge)) {
        heightData->SetDataState(hdsNone);
        return;
    }
    // Remembered before the samples are allocated as bytes, so that they can be converted to the
    // requested type at the end.
    const THeightDataType requested = heightData->DataType();
    heightData->Allocate(hdtByte);
    const int32_t size = heightData->Size();
    uint8_t** raster = heightData->ByteRaster();
    // When not inverted, tile row r shows grey row -(yTop + r), wrapped. With edge 512, size 3 and
    // yTop 10 the base is -12, so y = 0 reads row 500 and stores it in tile row 2. Unsigned
    // arithmetic wraps at a multiple of the edge, so the mask stays right for negative values.
    const uint32_t base =
        inverted_ ? static_cast<uint32_t>(yTop) : 1u - static_cast<uint32_t>(size) - static_cast<uint32_t>(yTop);
    for (int32_t y = 0; y < size; ++y) {
        const uint8_t* grey = GetScanLine(static_cast<int32_t>((static_cast<uint32_t>(y) + base) & mask));
        uint8_t* row = raster[inverted_ ? y : size - 1 - y];
        for (int32_t x = 0; x < size; ++x)
            row[x] = grey[(static_cast<uint32_t>(xLeft) + static_cast<uint32_t>(x)) & mask];
    }
    if (requested != hdtByte && requested != hdtDefault)
        heightData->SetDataType(requested);
    // Samples and texture coordinates must be complete before the base call below, as pollers read
    // a ready tile without the lock.
    TextureCoordinates(heightData, false);
    THeightDataSource::StartPreparingData(heightData);
}

// ---- Event source ----

TGLCustomHDS::~TGLCustomHDS()
{
    BeginDestruction();
    Clear();
}

void TGLCustomHDS::Publish(TPublisher& p)
{
    using O = TGLCustomHDS;
    p.Property("MaxPoolSize", &O::MaxPoolSize, &O::SetMaxPoolSize);
    p.Property("OnStartPreparingData", &O::OnStartPreparingData);
    p.Property("OnMarkDirtyEvent", &O::OnMarkDirtyEvent);
}

void TGLCustomHDS::MarkDirty(const TGLRect& area)
{
    THeightDataSource::MarkDirty(area);
    if (OnMarkDirtyEvent.Assigned())
        OnMarkDirtyEvent(area);
}

void TGLCustomHDS::StartPreparingData(THeightData* heightData)
{
    // The handler fills the tile and may run on the worker thread with the pool locked. It reports
    // a tile without data by setting hdsNone; any other state becomes hdsReady.
    if (OnStartPreparingData.Assigned())
        OnStartPreparingData(heightData);
    if (heightData->DataState() != hdsNone)
        heightData->SetDataState(hdsReady);
}

// ---- World elevation file ----

TGLTerrainBaseHDS::~TGLTerrainBaseHDS()
{
    BeginDestruction();
    Clear();
}

void TGLTerrainBaseHDS::Publish(TPublisher& p)
{
    using O = TGLTerrainBaseHDS;
    p.Property("MaxPoolSize", &O::MaxPoolSize, &O::SetMaxPoolSize);
}

void TGLTerrainBaseHDS::StartPreparingData(THeightData* heightData)
{
    const std::string fileName = "tbase.bin";
    std::unique_ptr<TStream> file;
    // The file is opened anew for each tile, so no handle is shared between calls.
    if (FileStreamExists(fileName))
        file.reset(CreateFileStream(fileName, fmOpenRead | fmShareDenyNone));
    // A file of another size is not the raster.
    if (file == nullptr || file->Size() != cTerrainBaseBytes) {
        heightData->SetDataState(hdsNone);
        return;
    }
    heightData->SetDataState(hdsPreparing);
    const THeightDataType requested = heightData->DataType();
    heightData->Allocate(hdtSmallInt);
    const int32_t size = heightData->Size();
    int16_t** raster = heightData->SmallIntRaster();
    std::vector<uint8_t> rowBytes(cTerrainBaseColumns * 2);
    for (int32_t y = 0; y < size; ++y) {
        // Rows repeat, so a tile with YTop -1 starts at row 2159 and goes on with row 0.
        const int32_t row = Wrap(static_cast<int32_t>(static_cast<uint32_t>(heightData->YTop()) + y), cTerrainBaseRows);
        file->SetPosition(int64_t{row} * cTerrainBaseColumns * 2);
        // A whole row is read at once, so a tile crossing the last column needs no second read;
        // the size check above keeps the read inside the file.
        file->ReadBuffer(rowBytes.data(), static_cast<int64_t>(rowBytes.size()));
        int32_t column = Wrap(static_cast<int32_t>(static_cast<uint32_t>(heightData->XLeft())), cTerrainBaseColumns);
        for (int32_t x = 0; x < size; ++x) {
            const size_t at = static_cast<size_t>(column) * 2;
            // Samples are stored low byte first and put together by hand, whatever the machine's
            // byte order: 0x34 0x12 gives 4660. 0xFF 0xFF gives -1, which is stored as 0.
            const auto v = static_cast<int16_t>(static_cast<uint16_t>(rowBytes[at] | (rowBytes[at + 1] << 8)));
            raster[y][x] = v < 0 ? int16_t{0} : v;
            if (++column == cTerrainBaseColumns)
                column = 0;
        }
    }
    file.reset();
    if (requested != hdtSmallInt)
        heightData->SetDataType(requested);
    THeightDataSource::StartPreparingData(heightData);
}

// ---- Filter base ----

THeightDataSourceFilter::~THeightDataSourceFilter()
{
    // BeginDestruction comes first because it also lets Clear free tiles in use, and
    // SetHeightDataSource calls Clear.
    BeginDestruction();
    SetHeightDataSource(nullptr);
    // Still needed here, as SetHeightDataSource returns early when no upstream source was set.
    Clear();
}

void THeightDataSourceFilter::Publish(TPublisher& p)
{
    using O = THeightDataSourceFilter;
    p.Property("MaxPoolSize", &O::MaxPoolSize, &O::SetMaxPoolSize);
    p.Property("HeightDataSource", &O::HeightDataSource, &O::SetHeightDataSource);
    p.Property("Active", &O::Active, &O::SetActive);
}

void THeightDataSourceFilter::SetHeightDataSource(THeightDataSource* value)
{
    // A filter over itself would call its own Width and StartPreparingData without end, so it
    // counts as no source.
    if (value == this)
        value = nullptr;
    if (value == heightDataSource_)
        return;
    if (heightDataSource_ != nullptr)
        heightDataSource_->RemoveFreeNotification(this);
    // The worker reads the upstream source while it prepares, under the pool's lock.
    TPoolLock pool(this);
    heightDataSource_ = value;
    // Asks to be told when the upstream source is destroyed, so that Notification can drop the
    // pointer.
    if (value != nullptr)
        value->FreeNotification(this);
    // The pooled tiles hold the former source's samples. Clear raises if one is in use, so tiles
    // must be released before the source is changed.
    Clear();
}

void THeightDataSourceFilter::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == heightDataSource_) {
        TPoolLock pool(this);
        heightDataSource_ = nullptr;
    }
    THeightDataSource::Notification(AComponent, Operation);
}

int32_t THeightDataSourceFilter::Width()
{
    return heightDataSource_ != nullptr ? heightDataSource_->Width() : 0;
}

int32_t THeightDataSourceFilter::Height()
{
    return heightDataSource_ != nullptr ? heightDataSource_->Height() : 0;
}

void THeightDataSourceFilter::Release(THeightData* aHeightData)
{
    // The tile stays in this filter's pool; the upstream source is told because it filled the
    // tile.
    if (heightDataSource_ != nullptr)
        heightDataSource_->Release(aHeightData);
}

void THeightDataSourceFilter::StartPreparingData(THeightData* heightData)
{
    if (heightDataSource_ == nullptr) {
        TPoolLock pool(this);
        heightData->SetDataState(hdsNone);
        return;
    }
    {
        TPoolLock pool(this);
        if (heightData->DataState() == hdsQueued)
            heightData->SetDataState(hdsPreparing);
    }
    {
        // Upstream prepares under its own lock, as on its own worker: its file, picture and caches are shared with
        // that worker and with every other filter over it.
        TPoolLock upstream(heightDataSource_);
        // The tile's Owner is this filter, so the upstream call to the base version does not make
        // it ready; the base call at the end does, after the samples have been altered.
        heightDataSource_->StartPreparingData(heightData);
    }
    // The event also comes for a tile without data, and a handler that sets hdsNone keeps the tile
    // from PreparingData.
    if (OnSourceDataFetched.Assigned())
        OnSourceDataFetched(this, heightData);
    if (heightData->DataState() == hdsNone)
        return;
    // An inactive filter passes the upstream samples on unaltered.
    if (active_)
        PreparingData(heightData);
    THeightDataSource::StartPreparingData(heightData);
}

} // namespace vx
