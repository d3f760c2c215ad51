// Height-data tiles and the pooled source: samples and their conversions, interpolation and normals, the pool with
// its hash buckets, dirty tiles and their replacements, the clean-up and the worker thread.
#include "engine/terrain/GLHeightData.h"

#include "engine/base/VectorGeometry.h"
#include "engine/scene/GLMaterial.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vx {

namespace {

// Marks a minimum or maximum still to be worked out; HeightMin and HeightMax test for exactly this
// value.
constexpr float cNotComputed = 1e30f;
// At this edge a tile of singles takes 4097 * 4097 * 4 = 67141636 bytes, which still fits the
// 32-bit dataSize_.
constexpr int32_t cMaxTileSize = 4097;

// Puts a byte sample on the small-integer scale: 0 gives -16384, 128 gives 0 and 255 gives 16256.
float ByteToHeight(uint8_t b)
{
    return static_cast<float>((static_cast<int32_t>(b) - 128) * 128);
}

} // namespace

// ---- Tile threads ----

THeightDataThread::~THeightDataThread()
{
    // The thread has to end before the link is cut, since its work may still be using the tile.
    // The tile's pointer is then cleared so that it does not outlive the thread.
    TerminateAndWait();
    if (heightData_ != nullptr)
        heightData_->SetThread(nullptr);
}

// ---- Tiles ----

THeightData::THeightData(THeightDataSource* aOwner, int32_t aXLeft, int32_t aYTop, int32_t aSize,
                         THeightDataType aDataType)
    : TGLUpdateAbleObject(aOwner), owner_(aOwner), xLeft_(aXLeft), yTop_(aYTop), size_(aSize), dataType_(aDataType)
{}

THeightData* THeightData::CreateTile(THeightDataSource* aOwner, int32_t aXLeft, int32_t aYTop, int32_t aSize,
                                     THeightDataType aDataType)
{
    return new THeightData(aOwner, aXLeft, aYTop, aSize, aDataType);
}

THeightData::~THeightData()
{
    // FreeTile and Clear set owner_ to null just before they delete; a tile that still has an
    // owner is still in its pool and buckets.
    Assert(owner_ == nullptr, "You should *not* free a THeightData, use \"Release\" instead");
    if (thread_ != nullptr) {
        THeightDataThread* thread = thread_;
        thread->Terminate();
        try {
            // A suspended thread would never get to see that it was terminated, and the wait would
            // not end.
            if (thread->Suspended())
                thread->Resume();
            thread->WaitFor();
        } catch (const Exception&) {
            // A thread that frees itself cannot be waited for; it no longer refers to this tile once it ends.
        }
        // The thread's destructor clears thread_, so a changed link means the object may be gone
        // and must not be touched.
        if (thread_ == thread)
            thread->SetHeightData(nullptr);
        thread_ = nullptr;
    }
    // Raised while the samples and the material are still there for the handler to read.
    if (OnDestroy.Assigned())
        OnDestroy(this);
    FreeSamples();
    SetLibMaterial(nullptr);
    // Both directions of the replacement link are undone, so the partner is not left pointing at a
    // deleted tile.
    if (replacedBy_ != nullptr)
        replacedBy_->replacementOf_ = nullptr;
    if (replacementOf_ != nullptr)
        replacementOf_->replacedBy_ = nullptr;
    replacedBy_ = nullptr;
    replacementOf_ = nullptr;
}

TPersistent* THeightData::GetOwner() const
{
    return owner_;
}

// Reaching 0 does not delete the tile: the owner's Release decides, and by default the tile stays
// pooled until CleanUp. A call at count 0 changes nothing.
void THeightData::Release()
{
    if (useCounter_ > 0) {
        --useCounter_;
        if (useCounter_ == 0 && owner_ != nullptr)
            owner_->Release(this);
    }
}

void THeightData::MarkDirty()
{
    if (owner_ == nullptr)
        return;
    THeightDataSource::TPoolLock pool(owner_);
    // A queued tile has not been filled yet and will read the changed data anyway; one already
    // dirty needs no second replacement.
    if (dirty_ || DataState() == hdsQueued)
        return;
    dirty_ = true;
    // Without worker threads or users nobody waits for a replacement, so the count drops to 0 and
    // CleanUp may free the tile. Otherwise a replacement is queued, and the old tile keeps serving
    // its users meanwhile.
    if (owner_->MaxThreads() <= 0 || useCounter_ <= 0) {
        useCounter_ = 0;
        owner_->Release(this);
    } else {
        owner_->PreloadReplacement(this);
    }
}

void THeightData::FreeSamples()
{
    byteData_ = {};
    byteRaster_ = {};
    smallIntData_ = {};
    smallIntRaster_ = {};
    singleData_ = {};
    singleRaster_ = {};
    // A size of 0 stands for "no samples" throughout the class, and Allocate insists on it.
    dataSize_ = 0;
}

// Sets up zeroed samples and a table of row starts, so a sample is read as raster[y][x]. The rows
// point into the sample vector, which must therefore not be resized on its own. dataSize_ counts
// bytes: a 17 by 17 tile takes 289 as bytes, 578 as small integers and 1156 as singles.
void THeightData::Allocate(THeightDataType val)
{
    Assert(dataSize_ == 0);
    Assert(val != hdtDefault);
    const size_t edge = static_cast<size_t>(size_);
    const size_t count = edge * edge;
    switch (val) {
    case hdtByte:
        byteData_.resize(count);
        byteRaster_.resize(edge);
        for (size_t y = 0; y < edge; ++y)
            byteRaster_[y] = byteData_.data() + y * edge;
        dataSize_ = static_cast<int32_t>(count);
        break;
    case hdtSmallInt:
        smallIntData_.resize(count);
        smallIntRaster_.resize(edge);
        for (size_t y = 0; y < edge; ++y)
            smallIntRaster_[y] = smallIntData_.data() + y * edge;
        dataSize_ = static_cast<int32_t>(count * 2);
        break;
    case hdtSingle:
        singleData_.resize(count);
        singleRaster_.resize(edge);
        for (size_t y = 0; y < edge; ++y)
            singleRaster_[y] = singleData_.data() + y * edge;
        dataSize_ = static_cast<int32_t>(count * 4);
        break;
    case hdtDefault:
        break;
    }
    dataType_ = val;
}

void THeightData::SetDataType(THeightDataType val)
{
    if (val == dataType_ || val == hdtDefault)
        return;
    // With no samples to convert, only the type is noted for a later Allocate.
    if (DataState() == hdsNone || dataType_ == hdtDefault || dataSize_ == 0) {
        dataType_ = val;
        return;
    }
    const THeightDataType from = dataType_;
    // The samples are moved out first, because FreeSamples empties the fields and Allocate needs
    // them empty. Allocate also sets the new dataType_, which is why the old one is kept in from.
    std::vector<uint8_t> bytes = std::move(byteData_);
    std::vector<int16_t> smallInts = std::move(smallIntData_);
    std::vector<float> singles = std::move(singleData_);
    FreeSamples();
    Allocate(val);
    const size_t count = static_cast<size_t>(size_) * static_cast<size_t>(size_);
    for (size_t i = 0; i < count; ++i) {
        switch (from) {
        case hdtByte: {
            const uint8_t b = bytes[i];
            if (val == hdtSmallInt)
                smallIntData_[i] = static_cast<int16_t>(b * 128 - 16384);
            else
                singleData_[i] = ByteToHeight(b);
            break;
        }
        case hdtSmallInt: {
            const int16_t s = smallInts[i];
            // Reverses the byte conversion: 9216 / 128 + 128 = 200. The division drops the
            // remainder towards zero, so -100 gives 128, and heights above 16383 wrap: 20000 gives
            // 284, stored as 28.
            if (val == hdtByte)
                byteData_[i] = static_cast<uint8_t>(s / 128 + 128);
            else
                singleData_[i] = s;
            break;
        }
        case hdtSingle: {
            // Goes through a wide integer and unsigned casts, so a height outside the target's
            // range keeps its low bits: 40000 becomes -25536 as a small integer.
            const int64_t r = Round(singles[i]);
            if (val == hdtByte)
                byteData_[i] = static_cast<uint8_t>(static_cast<uint64_t>(r / 128 + 128));
            else
                smallIntData_[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(r)));
            break;
        }
        case hdtDefault:
            break;
        }
    }
}

// The three typed readers do not convert: each asserts that the node lies in the tile and that
// samples of its own type exist. Height picks the reader that fits dataType_.
uint8_t THeightData::ByteHeight(int32_t x, int32_t y) const
{
    Assert(x >= 0 && x < size_ && y >= 0 && y < size_ && !byteData_.empty());
    return byteRaster_[static_cast<size_t>(y)][x];
}

int16_t THeightData::SmallIntHeight(int32_t x, int32_t y) const
{
    Assert(x >= 0 && x < size_ && y >= 0 && y < size_ && !smallIntData_.empty());
    return smallIntRaster_[static_cast<size_t>(y)][x];
}

float THeightData::SingleHeight(int32_t x, int32_t y) const
{
    Assert(x >= 0 && x < size_ && y >= 0 && y < size_ && !singleData_.empty());
    return singleRaster_[static_cast<size_t>(y)][x];
}

float THeightData::Height(int32_t x, int32_t y) const
{
    switch (dataType_) {
    case hdtByte:
        return ByteToHeight(ByteHeight(x, y));
    case hdtSmallInt:
        return SmallIntHeight(x, y);
    case hdtSingle:
        return SingleHeight(x, y);
    case hdtDefault:
        break;
    }
    Assert(false, "Height of a tile without a data type");
    return 0;
}

// Takes coordinates relative to the tile's corner. Each cell is split into two triangles along the
// diagonal from its first node to the opposite one, and the height is taken on the plane of the
// triangle hit; both formulas agree on the diagonal.
float THeightData::InterpolatedHeight(float x, float y) const
{
    if (DataState() == hdsNone || dataSize_ == 0)
        return 0;
    const auto ix = static_cast<int32_t>(Trunc(x));
    const auto iy = static_cast<int32_t>(Trunc(y));
    const auto fx = static_cast<float>(Frac(x));
    const auto fy = static_cast<float>(Frac(y));
    // On the last column or row there is no next node, so the node itself stands in and the height
    // stays constant in that direction.
    const int32_t ixn = ix + 1 >= size_ ? ix : ix + 1;
    const int32_t iyn = iy + 1 >= size_ ? iy : iy + 1;
    // The right angle of this triangle is at the next column, h1. With h1 = 10, h2 = 20, h3 = 30,
    // fx = 0.75 and fy = 0.25 the result is 10 + 10 * 0.25 + 20 * 0.25 = 17.5.
    if (fx > fy) {
        const float h1 = Height(ixn, iy);
        const float h2 = Height(ix, iy);
        const float h3 = Height(ixn, iyn);
        return h1 + (h2 - h1) * (1 - fx) + (h3 - h1) * fy;
    }
    const float h1 = Height(ix, iyn);
    const float h2 = Height(ixn, iyn);
    const float h3 = Height(ix, iy);
    return h1 + (h2 - h1) * fx + (h3 - h1) * (1 - fy);
}

TAffineVector THeightData::Normal(int32_t x, int32_t y, const TAffineVector& scale) const
{
    float dx;
    // At the borders one neighbour lies outside the tile, where Height would assert, so the node
    // itself takes its place.
    if (x <= 0)
        dx = Height(x + 1, y) - Height(x, y);
    else if (x == size_ - 1)
        dx = Height(x, y) - Height(x - 1, y);
    else
        dx = Height(x + 1, y) - Height(x - 1, y);
    float dy;
    if (y <= 0)
        dy = Height(x, y + 1) - Height(x, y);
    else if (y == size_ - 1)
        dy = Height(x, y) - Height(x, y - 1);
    else
        dy = Height(x, y + 1) - Height(x, y - 1);
    // The slopes dx * scale[2] / scale[0] and dy * scale[2] / scale[1], with 1 as third component,
    // are all multiplied by scale[0] * scale[1]. That avoids the divisions, and normalizing
    // removes the common factor.
    return VectorNormalize(AffineVectorMake(dx * scale[1] * scale[2], dy * scale[0] * scale[2], scale[0] * scale[1]));
}

// Uses the differences to the next column and row only. Clamping to size - 2 keeps those nodes
// inside: in a tile of 17, node 16 is treated as 15, which reads 15 and 16. Needs a size of at
// least 2.
TAffineVector THeightData::NormalAtNode(int32_t x, int32_t y, const TAffineVector& scale) const
{
    x = std::clamp(x, 0, size_ - 2);
    y = std::clamp(y, 0, size_ - 2);
    const float h = Height(x, y);
    const float dx = Height(x + 1, y) - h;
    const float dy = Height(x, y + 1) - h;
    return VectorNormalize(AffineVectorMake(dx * scale[1] * scale[2], dy * scale[0] * scale[2], scale[0] * scale[1]));
}

// The tile's far edges are exclusive, the area's inclusive: a tile at 0 with size 17 overlaps an
// area whose Left is 16 or whose Right is 0, but not one starting at 17. The sums are 64-bit
// because a corner plus size can exceed 32 bits.
bool THeightData::OverlapsArea(const TGLRect& area) const
{
    const int64_t right = static_cast<int64_t>(xLeft_) + size_;
    const int64_t bottom = static_cast<int64_t>(yTop_) + size_;
    return !(area.Right < xLeft_ || area.Bottom < yTop_ || area.Left >= right || area.Top >= bottom);
}

void THeightData::SetMaterialName(const std::string& value)
{
    // Has to come first, since dropping the material also clears the name.
    SetLibMaterial(nullptr);
    materialName_ = value;
}

void THeightData::SetLibMaterial(TGLLibMaterial* value)
{
    // Each registration is matched by one removal, so a material's user list follows the tiles
    // that point to it. The name is copied along with the pointer.
    if (libMaterial_ != nullptr)
        libMaterial_->UnregisterUser(this);
    libMaterial_ = value;
    if (value != nullptr) {
        value->RegisterUser(this);
        materialName_ = value->Name();
    } else {
        materialName_.clear();
    }
}

// Callers make sure that samples exist. Bytes are compared raw and only the winner is converted,
// which works because ByteToHeight rises with its argument.
float THeightData::ExtremeHeight(bool wantMax) const
{
    const size_t count = static_cast<size_t>(size_) * static_cast<size_t>(size_);
    switch (dataType_) {
    case hdtByte: {
        const auto [lo, hi] = std::minmax_element(byteData_.begin(), byteData_.begin() + count);
        return ByteToHeight(wantMax ? *hi : *lo);
    }
    case hdtSmallInt: {
        const auto [lo, hi] = std::minmax_element(smallIntData_.begin(), smallIntData_.begin() + count);
        return wantMax ? *hi : *lo;
    }
    case hdtSingle: {
        float v = singleData_[0];
        for (size_t i = 1; i < count; ++i)
            v = wantMax ? (singleData_[i] > v ? singleData_[i] : v) : (singleData_[i] < v ? singleData_[i] : v);
        return v;
    }
    case hdtDefault:
        break;
    }
    return 0;
}

float THeightData::HeightMin()
{
    // The samples are scanned once; the stored result, or 0 for a tile without ready samples, is
    // returned until the field holds cNotComputed again.
    if (heightMin_ == cNotComputed)
        heightMin_ = DataState() == hdsReady && dataSize_ > 0 ? ExtremeHeight(false) : 0;
    return heightMin_;
}

float THeightData::HeightMax()
{
    if (heightMax_ == cNotComputed)
        heightMax_ = DataState() == hdsReady && dataSize_ > 0 ? ExtremeHeight(true) : 0;
    return heightMax_;
}

// ---- The source's worker ----

THeightDataSourceThread::~THeightDataSourceThread()
{
    // Execute uses source_, so the thread must have ended before this part of the object goes.
    TerminateAndWait();
}

void THeightDataSourceThread::Execute()
{
    while (!Terminated()) {
        const int32_t count = source_->PrepareQueuedTiles();
        // A worker told to stop during the pass must not begin another call into the main thread.
        if (Terminated())
            break;
        // 0 means that no tile has a thread and none was started. Only then does the worker report
        // idle and sleep; otherwise it yields and looks again at once.
        if (count == 0) {
            THeightDataSource* source = source_;
            Synchronize([source] { source->ThreadIsIdle(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            std::this_thread::yield();
        }
    }
}

// ---- The pooled source ----

THeightDataSource::THeightDataSource(TComponent* AOwner)
    : TComponent(AOwner), thread_(std::make_unique<THeightDataSourceThread>(this))
{}

THeightDataSource::~THeightDataSource()
{
    BeginDestruction();
    Clear();
}

// Safe to repeat: a derived destructor calls it first, so that the worker makes no virtual calls
// into a part already destroyed, and the base destructor then finds no thread. destroying_ lets
// Clear delete tiles that are still in use.
void THeightDataSource::BeginDestruction()
{
    destroying_ = true;
    if (thread_ == nullptr)
        return;
    thread_->Terminate();
    thread_.reset();
}

// Gives a bucket index from 0 to 255; unsigned arithmetic lets negative corners wrap. For 128, 256
// it is 128 + 0 + 512 + 2 = 642, masked to 130. A pooled tile's corner must not change, or
// FreeTile would search the wrong bucket.
uint32_t THeightDataSource::TileHashKey(int32_t xLeft, int32_t yTop)
{
    const auto x = static_cast<uint32_t>(xLeft);
    const auto y = static_cast<uint32_t>(yTop);
    return (x + (x >> 8) + 2u * y + (y >> 7)) & 255u;
}

void THeightDataSource::SetMaxThreads(int32_t value)
{
    // The worker is not suspended here, but with a limit of 0 its passes start nothing. Negative
    // values become 0, so tests for 0 are enough.
    if (value <= 0) {
        maxThreads_.store(0);
        return;
    }
    if (maxThreads_.load() <= 0 && thread_ != nullptr)
        thread_->Resume();
    maxThreads_.store(value);
}

// The caller holds the pool lock. Different corners can share a bucket, so all fields are
// compared; hidden tiles are replacements and are not handed out.
THeightData* THeightDataSource::FindPooledTile(int32_t xLeft, int32_t yTop, int32_t size, THeightDataType dataType)
{
    for (THeightData* tile : hashBuckets_[TileHashKey(xLeft, yTop)])
        if (tile->xLeft_ == xLeft && tile->yTop_ == yTop && tile->size_ == size && tile->dataType_ == dataType &&
            !tile->hidden_)
            return tile;
    return nullptr;
}

THeightData* THeightDataSource::GetData(int32_t xLeft, int32_t yTop, int32_t size, THeightDataType dataType)
{
    if (size < 1 || size > cMaxTileSize)
        throw Exception("Invalid height-data tile size");
    {
        TPoolLock pool(this);
        if (THeightData* found = FindPooledTile(xLeft, yTop, size, dataType)) {
            // PrepareQueuedTiles scans from the front, so a requested tile that is still queued
            // gets its turn earlier.
            const int index = pool->IndexOf(found);
            if (index > 0)
                pool->Move(index, 0);
            return found;
        }
    }
    return PreLoad(xLeft, yTop, size, dataType);
}

// Does not look for an existing tile; GetData does that first. With worker threads the tile may
// come back still queued, without them it is prepared before the return.
THeightData* THeightDataSource::PreLoad(int32_t xLeft, int32_t yTop, int32_t size, THeightDataType dataType)
{
    if (size < 1 || size > cMaxTileSize)
        throw Exception("Invalid height-data tile size");
    THeightData* tile = tileClass_(this, xLeft, yTop, size, dataType);
    {
        // One lock covers pool, BeforePreparingData and bucket, so the worker cannot meet a
        // half-entered tile.
        TPoolLock pool(this);
        pool->Add(tile);
        BeforePreparingData(tile);
        hashBuckets_[TileHashKey(xLeft, yTop)].push_back(tile);
    }
    if (MaxThreads() == 0) {
        // Under the pool's lock, as the worker prepares: filters on their own workers read this source too.
        TPoolLock pool(this);
        StartPreparingData(tile);
        AfterPreparingData(tile);
    }
    return tile;
}

void THeightDataSource::PreloadReplacement(THeightData* aHeightData)
{
    // Without a worker the hidden tile would never be prepared.
    Assert(MaxThreads() > 0);
    THeightData* tile =
        tileClass_(this, aHeightData->xLeft_, aHeightData->yTop_, aHeightData->size_, aHeightData->dataType_);
    tile->replacementOf_ = aHeightData;
    aHeightData->replacedBy_ = tile;
    // Set before the tile enters the pool, so that FindPooledTile passes over it from the start.
    tile->hidden_ = true;
    // THeightData::MarkDirty already holds this lock when it calls, so the lock must allow
    // re-entry by the same thread.
    TPoolLock pool(this);
    pool->Add(tile);
    BeforePreparingData(tile);
    hashBuckets_[TileHashKey(tile->xLeft_, tile->yTop_)].push_back(tile);
}

void THeightDataSource::Release(THeightData*) {}

void THeightDataSource::MarkDirty(const TGLRect& area)
{
    TPoolLock pool(this);
    // Runs backwards because marking a tile can append its replacement, which this loop then does
    // not visit.
    for (int i = pool->Count() - 1; i >= 0; --i) {
        auto* tile = static_cast<THeightData*>(pool->Items(i));
        if (tile != nullptr && tile->OverlapsArea(area))
            tile->MarkDirty();
    }
}

void THeightDataSource::MarkDirty(int32_t xLeft, int32_t yTop, int32_t xRight, int32_t yBottom)
{
    MarkDirty(TGLRect{xLeft, yTop, xRight, yBottom});
}

void THeightDataSource::MarkDirty()
{
    constexpr int32_t edge = 2147483646;
    MarkDirty(-edge, -edge, edge, edge);
}

void THeightDataSource::ForgetLibMaterials()
{
    TPoolLock pool(this);
    for (int i = 0; i < pool->Count(); ++i)
        if (auto* tile = static_cast<THeightData*>(pool->Items(i)))
            tile->ForgetLibMaterial();
}

// Needs the pool lock. The slot is set to null instead of removed, so the indexes of a running
// loop stay valid; CleanUp packs the list afterwards.
void THeightDataSource::FreeTile(TList& pool, int index)
{
    auto* tile = static_cast<THeightData*>(pool.Items(index));
    std::vector<THeightData*>& bucket = hashBuckets_[TileHashKey(tile->xLeft_, tile->yTop_)];
    bucket.erase(std::find(bucket.begin(), bucket.end(), tile));
    pool.SetItems(index, nullptr);
    tile->owner_ = nullptr;
    delete tile;
}

void THeightDataSource::CleanUp()
{
    TPoolLock pool(this);
    const bool noThreads = MaxThreads() == 0;
    int64_t usedMemory = 0;
    bool freed = false;
    for (int i = pool->Count() - 1; i >= 0; --i) {
        auto* tile = static_cast<THeightData*>(pool->Items(i));
        if (tile == nullptr)
            continue;
        // Without threads every dirty tile goes. With them a tile being prepared is kept, and so
        // is one in use whose replacement is linked, unless it is hidden itself.
        if (tile->dirty_ &&
            (noThreads || (tile->DataState() != hdsPreparing &&
                           (tile->useCounter_ == 0 || tile->replacedBy_ == nullptr || tile->hidden_)))) {
            FreeTile(*pool, i);
            freed = true;
        } else {
            usedMemory += tile->dataSize_;
        }
    }
    if (usedMemory > maxPoolSize_) {
        for (int i = 0; i < pool->Count(); ++i) {
            auto* tile = static_cast<THeightData*>(pool->Items(i));
            // Over the limit, unused tiles go whether dirty or not. A replacement stays although
            // nobody uses it yet, because the old tile is still linked to it.
            if (tile != nullptr && tile->DataState() != hdsPreparing && tile->useCounter_ == 0 &&
                tile->replacementOf_ == nullptr)
                FreeTile(*pool, i);
        }
        pool->Pack();
    } else if (freed) {
        pool->Pack();
    }
}

void THeightDataSource::Clear()
{
    TPoolLock pool(this);
    // The check runs over the whole pool before anything is deleted, so a throw leaves the pool as
    // it was.
    if (!destroying_)
        for (int i = 0; i < pool->Count(); ++i) {
            auto* tile = static_cast<THeightData*>(pool->Items(i));
            if (tile != nullptr && tile->useCounter_ > 0)
                throw Exception("ERR: HeightData still in use");
        }
    for (int i = 0; i < pool->Count(); ++i) {
        auto* tile = static_cast<THeightData*>(pool->Items(i));
        if (tile != nullptr) {
            tile->owner_ = nullptr;
            delete tile;
        }
    }
    pool->Clear();
    for (std::vector<THeightData*>& bucket : hashBuckets_)
        bucket.clear();
}

float THeightDataSource::InterpolatedHeight(float x, float y, int32_t tileSize)
{
    THeightData* found = nullptr;
    {
        TPoolLock pool(this);
        for (int i = 0; i < pool->Count(); ++i) {
            auto* tile = static_cast<THeightData*>(pool->Items(i));
            // The far edge is exclusive: a tile at 0 with size 17 answers for 0 up to but not
            // including 16, and 16 belongs to its neighbour.
            if (tile != nullptr && tile->xLeft_ <= x && tile->yTop_ <= y &&
                x < static_cast<float>(static_cast<int64_t>(tile->xLeft_) + tile->size_ - 1) &&
                y < static_cast<float>(static_cast<int64_t>(tile->yTop_) + tile->size_ - 1)) {
                found = tile;
                break;
            }
        }
        // A dirty tile is not read; the lookup below asks by corner instead. For any other,
        // GetData is called with the tile's own size and type so that the lookup matches it.
        if (found != nullptr && found->dirty_)
            found = nullptr;
        else if (found != nullptr)
            found = GetData(found->xLeft_, found->yTop_, found->size_, found->dataType_);
    }
    if (found == nullptr) {
        if (tileSize < 2)
            return defaultHeight_;
        // Neighbouring tiles share an edge, so corners lie tileSize - 1 apart. For size 17 and x =
        // 40, 40 / 16 - 0.5 = 2 gives corner 32; x = -5 gives -0.8125, rounded to -1, and corner
        // -16.
        const int32_t s = tileSize - 1;
        const auto cornerX = static_cast<int32_t>(s * Round(static_cast<double>(x) / s - 0.5));
        const auto cornerY = static_cast<int32_t>(s * Round(static_cast<double>(y) / s - 0.5));
        found = GetData(cornerX, cornerY, tileSize, hdtDefault);
    }
    // A tile still queued or being prepared has no samples to read yet.
    if (found->DataState() != hdsReady)
        return defaultHeight_;
    return found->InterpolatedHeight(x - static_cast<float>(found->xLeft_), y - static_cast<float>(found->yTop_));
}

// The base version fills nothing and only turns a tile of its own that is being prepared into a
// ready one.
void THeightDataSource::StartPreparingData(THeightData* heightData)
{
    if (heightData->owner_ == this && heightData->DataState() == hdsPreparing)
        heightData->SetDataState(hdsReady);
}

// Works out the scale and offset that fit one texture to this tile within the whole field. Needs a
// tile size of at least 2 and a non-zero width.
void THeightDataSource::TextureCoordinates(THeightData* heightData, bool Stretch)
{
    const auto w = static_cast<float>(Width());
    const auto h = static_cast<float>(Height());
    const int32_t s = heightData->size_;
    TTexPoint scale;
    TTexPoint offset;
    if (!Stretch) {
        // With width 256, size 17 and left edge 32 the scale is 16 and the offset -2, so 32 / 256
        // maps to 0 and 48 / 256 to 1.
        scale.S = w / static_cast<float>(s - 1);
        scale.T = h / static_cast<float>(s - 1);
        offset.S = -(static_cast<float>(heightData->xLeft_) / w) * scale.S;
        offset.T = (static_cast<float>(heightData->yTop_ + s - 1) - h) / static_cast<float>(s - 1);
    } else {
        scale.S = w / static_cast<float>(s);
        scale.T = h / static_cast<float>(s);
        // Shifts both offsets by the same amount in opposite directions; for size 16 it is 1 / 8.
        const float half = 1.0f / static_cast<float>(s >> 1);
        offset.S = -(static_cast<float>(heightData->xLeft_) / w) * scale.S + half;
        offset.T = (static_cast<float>(heightData->yTop_ + s) - h) / static_cast<float>(s) - half;
    }
    heightData->textureCoordinatesScale_ = scale;
    heightData->textureCoordinatesOffset_ = offset;
}

// Counts the tiles that have a thread, then starts queued ones from the front until the limit is
// reached. With a limit of 4 and 3 threads running, one tile is started and 4 is returned.
int32_t THeightDataSource::PrepareQueuedTiles()
{
    TPoolLock pool(this);
    // Read under the lock: a tile added once MaxThreads is 0 is prepared by the caller that added it.
    const int32_t max = MaxThreads();
    int32_t count = 0;
    for (int i = 0; i < pool->Count() && count < max; ++i) {
        auto* tile = static_cast<THeightData*>(pool->Items(i));
        if (tile != nullptr && tile->thread_ != nullptr)
            ++count;
    }
    for (int i = 0; i < pool->Count() && count < max; ++i) {
        auto* tile = static_cast<THeightData*>(pool->Items(i));
        if (tile == nullptr || tile->DataState() != hdsQueued)
            continue;
        try {
            StartPreparingData(tile);
        } catch (...) {
            // Caught per tile, so one failure neither ends the worker nor keeps the other queued
            // tiles from starting.
            PreparationFailed(tile, std::current_exception());
        }
        ++count;
    }
    return count;
}

void THeightDataSource::PreparationFailed(THeightData* tile, std::exception_ptr error)
{
    // Only queued tiles are picked up, so a failed one is not tried again in the next pass. The
    // error is handled on the main thread, and the captured pointer keeps it alive until then.
    tile->SetDataState(hdsNone);
    TThread::Queue(nullptr, [error] { MainLoop().HandleException(nullptr, error); });
}

} // namespace vx
