// Height data: square tiles of height samples (THeightData) and the pooled sources that hand them out
// (THeightDataSource), with the built-in sources: a picture (TGLBitmapHDS), an event (TGLCustomHDS), the world
// elevation file "tbase.bin" (TGLTerrainBaseHDS) and the base of filters over another source
// (THeightDataSourceFilter).
//
// A source keeps every tile it handed out in its pool, finds it again by corner, size and type through 256 hash
// buckets, and prepares new tiles at once or on its worker thread. The pool list's lock is the one lock: the worker
// prepares tiles holding it, and the terrain renderer holds it for a whole frame. Samples: a byte b stands for the
// height (b - 128) * 128, a small integer or a single for itself.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/GLCrossPlatform.h"
#include "engine/base/VectorTypes.h"
#include "rtl/Classes.h"
#include "rtl/ClassesLists.h"
#include "rtl/ClassesThreads.h"
#include "rtl/TypInfo.h"
#include "rtl/graphics/Graphics.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TGLLibMaterial;
class THeightData;
class THeightDataSource;
class THeightDataSourceFilter;

enum THeightDataType { hdtByte, hdtSmallInt, hdtSingle, hdtDefault };
VX_ENUM_TYPE(THeightDataType, "hdtByte", "hdtSmallInt", "hdtSingle", "hdtDefault")
enum THeightDataState { hdsQueued, hdsPreparing, hdsReady, hdsNone };
VX_ENUM_TYPE(THeightDataState, "hdsQueued", "hdsPreparing", "hdsReady", "hdsNone")
enum THDTextureCoordinatesMode { tcmWorld, tcmLocal };
VX_ENUM_TYPE(THDTextureCoordinatesMode, "tcmWorld", "tcmLocal")

// The area an event of a source names.
VX_RECORD_TYPE(TGLRect)

VX_EVENT_TYPE(TOnHeightDataDirtyEvent, void(THeightData* sender))
VX_EVENT_TYPE(TStartPreparingDataEvent, void(THeightData* heightData))
VX_EVENT_TYPE(TMarkDirtyEvent, void(const TGLRect& area))
VX_EVENT_TYPE(TSourceDataFetchedEvent, void(THeightDataSourceFilter* Sender, THeightData* heightData))

struct THeightDataUser {
    TObject* user = nullptr;
    TOnHeightDataDirtyEvent event;
};

// A thread that prepares one tile; it leaves the tile's Thread when it goes.
class THeightDataThread : public TThread {
    VX_CLASS(THeightDataThread, TThread)
public:
    THeightDataThread() = default;
    ~THeightDataThread() override;

    THeightData* HeightData() const { return heightData_; }
    void SetHeightData(THeightData* value) { heightData_ = value; }

private:
    THeightData* heightData_ = nullptr;
};

// The class reference tiles are created through: a source may hand out a subclass.
using THeightDataClass = THeightData* (*)(THeightDataSource* aOwner, int32_t aXLeft, int32_t aYTop, int32_t aSize,
                                          THeightDataType aDataType);

// One tile: Size × Size samples whose top-left sample is (XLeft, YTop) in the source's sample grid. Only the pool
// frees tiles: freeing one that still has its Owner is an internal error.
class THeightData : public TGLUpdateAbleObject {
    VX_CLASS(THeightData, TGLUpdateAbleObject)
public:
    THeightData(THeightDataSource* aOwner, int32_t aXLeft, int32_t aYTop, int32_t aSize, THeightDataType aDataType);
    ~THeightData() override;
    static THeightData* CreateTile(THeightDataSource* aOwner, int32_t aXLeft, int32_t aYTop, int32_t aSize,
                                   THeightDataType aDataType);

    void RegisterUse() { ++useCounter_; }
    // One use less; the last one tells the owner.
    void Release();
    // Retires the tile: released at once without threads or users, else a hidden replacement is prepared while
    // the tile stays in use. A queued or dirty tile is left alone.
    void MarkDirty();
    // Size² samples of the type, not initialised; the tile must have none yet.
    virtual void Allocate(THeightDataType val);

    uint8_t ByteHeight(int32_t x, int32_t y) const;
    int16_t SmallIntHeight(int32_t x, int32_t y) const;
    float SingleHeight(int32_t x, int32_t y) const;
    // The sample as a height.
    float Height(int32_t x, int32_t y) const;
    // The height between samples, on the cell's two triangles; 0 for a tile without data.
    float InterpolatedHeight(float x, float y) const;
    virtual TAffineVector Normal(int32_t x, int32_t y, const TAffineVector& scale) const;
    virtual TAffineVector NormalAtNode(int32_t x, int32_t y, const TAffineVector& scale) const;
    // The area's right and bottom edges are inclusive.
    bool OverlapsArea(const TGLRect& area) const;

    THeightDataSource* Owner() const { return owner_; }
    TPersistent* GetOwner() const override;
    int32_t XLeft() const { return xLeft_; }
    int32_t YTop() const { return yTop_; }
    int32_t Size() const { return size_; }
    THeightDataType DataType() const { return dataType_; }
    // Converts the samples to the type.
    void SetDataType(THeightDataType val);
    // Published by the preparing thread after the samples (release) and read by pollers without the lock.
    THeightDataState DataState() const { return dataState_.load(std::memory_order_acquire); }
    void SetDataState(THeightDataState value) { dataState_.store(value, std::memory_order_release); }
    int32_t UseCounter() const { return useCounter_; }
    bool Dirty() const { return dirty_; }
    void SetDirty(bool value) { dirty_ = value; }
    int32_t DataSize() const { return dataSize_; }

    uint8_t* ByteData() const { return byteData_.empty() ? nullptr : const_cast<uint8_t*>(byteData_.data()); }
    uint8_t** ByteRaster() const { return byteRaster_.empty() ? nullptr : const_cast<uint8_t**>(byteRaster_.data()); }
    int16_t* SmallIntData() const
    {
        return smallIntData_.empty() ? nullptr : const_cast<int16_t*>(smallIntData_.data());
    }
    int16_t** SmallIntRaster() const
    {
        return smallIntRaster_.empty() ? nullptr : const_cast<int16_t**>(smallIntRaster_.data());
    }
    float* SingleData() const { return singleData_.empty() ? nullptr : const_cast<float*>(singleData_.data()); }
    float** SingleRaster() const { return singleRaster_.empty() ? nullptr : const_cast<float**>(singleRaster_.data()); }

    const std::string& MaterialName() const { return materialName_; }
    void SetMaterialName(const std::string& value);
    TGLLibMaterial* LibMaterial() const { return libMaterial_; }
    void SetLibMaterial(TGLLibMaterial* value);
    // The material went with its library, which has already freed it: dropped without telling it.
    void ForgetLibMaterial()
    {
        libMaterial_ = nullptr;
        materialName_.clear();
    }
    THDTextureCoordinatesMode TextureCoordinatesMode() const { return textureCoordinatesMode_; }
    void SetTextureCoordinatesMode(THDTextureCoordinatesMode value) { textureCoordinatesMode_ = value; }
    TTexPoint TextureCoordinatesOffset() const { return textureCoordinatesOffset_; }
    void SetTextureCoordinatesOffset(TTexPoint value) { textureCoordinatesOffset_ = value; }
    TTexPoint TextureCoordinatesScale() const { return textureCoordinatesScale_; }
    void SetTextureCoordinatesScale(TTexPoint value) { textureCoordinatesScale_ = value; }
    // Computed on first read: the extreme sample of a ready tile as a height, 0 for any other tile; 1e30 marks
    // a value not computed yet.
    float HeightMin();
    void SetHeightMin(float value) { heightMin_ = value; }
    float HeightMax();
    void SetHeightMax(float value) { heightMax_ = value; }

    TObject* ObjectTag() const { return objectTag_; }
    void SetObjectTag(TObject* value) { objectTag_ = value; }
    int32_t Tag() const { return tag_; }
    void SetTag(int32_t value) { tag_ = value; }
    int32_t Tag2() const { return tag2_; }
    void SetTag2(int32_t value) { tag2_ = value; }
    THeightDataThread* Thread() const { return thread_; }
    void SetThread(THeightDataThread* value) { thread_ = value; }
    THeightData* ReplacementOf() const { return replacementOf_; }
    THeightData* ReplacedBy() const { return replacedBy_; }
    bool Hidden() const { return hidden_; }
    // Which of a dirty tile and its replacement look-ups return is the client's to switch.
    void SetHidden(bool value) { hidden_ = value; }

    TNotifyEvent OnDestroy;

private:
    friend class THeightDataSource;

    void FreeSamples();
    float ExtremeHeight(bool wantMax) const;

    THeightDataSource* owner_;
    int32_t xLeft_;
    int32_t yTop_;
    int32_t size_;
    THeightDataType dataType_;
    std::atomic<THeightDataState> dataState_{hdsQueued};
    int32_t useCounter_ = 0;
    bool dirty_ = false;
    int32_t dataSize_ = 0;
    std::vector<uint8_t> byteData_;
    std::vector<uint8_t*> byteRaster_;
    std::vector<int16_t> smallIntData_;
    std::vector<int16_t*> smallIntRaster_;
    std::vector<float> singleData_;
    std::vector<float*> singleRaster_;
    std::string materialName_;
    TGLLibMaterial* libMaterial_ = nullptr;
    THDTextureCoordinatesMode textureCoordinatesMode_ = tcmWorld;
    TTexPoint textureCoordinatesOffset_{0, 0};
    TTexPoint textureCoordinatesScale_{1, 1};
    float heightMin_ = 1e30f;
    float heightMax_ = 1e30f;
    TObject* objectTag_ = nullptr;
    int32_t tag_ = 0;
    int32_t tag2_ = 0;
    THeightDataThread* thread_ = nullptr;
    THeightData* replacementOf_ = nullptr;
    THeightData* replacedBy_ = nullptr;
    bool hidden_ = false;
};

class THeightDataSourceThread;

// The pooled source. Concrete sources fill tiles in StartPreparingData and call this class's version last, which
// makes a tile of their own ready. A concrete source's destructor calls BeginDestruction first, so that the worker
// never runs on a half-destroyed source.
class THeightDataSource : public TComponent {
    VX_CLASS(THeightDataSource, TComponent)
public:
    explicit THeightDataSource(TComponent* AOwner);
    ~THeightDataSource() override;

    // The pooled tile of exactly this corner, size and type that is not hidden, moved to the pool's front; else
    // a new one (PreLoad). Sizes outside 1 … 4097 raise "Invalid height-data tile size".
    virtual THeightData* GetData(int32_t xLeft, int32_t yTop, int32_t size, THeightDataType dataType);
    // A new tile in the pool, prepared at once without threads, else queued for the worker.
    virtual THeightData* PreLoad(int32_t xLeft, int32_t yTop, int32_t size, THeightDataType dataType);
    // A hidden tile to replace aHeightData, queued for the worker; needs threads.
    void PreloadReplacement(THeightData* aHeightData);
    // A tile's last use has gone; the base keeps it pooled.
    virtual void Release(THeightData* aHeightData);
    // Marks every tile overlapping the area, the last one first.
    virtual void MarkDirty(const TGLRect& area);
    void MarkDirty(int32_t xLeft, int32_t yTop, int32_t xRight, int32_t yBottom);
    void MarkDirty();
    // Frees dirty tiles that may go, then unused ones while the pool exceeds MaxPoolSize.
    void CleanUp();
    // Frees every tile; a tile in use raises "ERR: HeightData still in use" before anything is freed.
    void Clear();
    // The height at a point of the sample grid, DefaultHeight where no ready tile holds it.
    virtual float InterpolatedHeight(float x, float y, int32_t tileSize);
    virtual int32_t Width() = 0;
    virtual int32_t Height() = 0;
    // Runs on the main thread whenever the worker found nothing to start.
    virtual void ThreadIsIdle() {}
    virtual void BeforePreparingData(THeightData*) {}
    virtual void StartPreparingData(THeightData* heightData);
    virtual void AfterPreparingData(THeightData*) {}
    // Texture scale and offset so that one texture covers the whole source.
    void TextureCoordinates(THeightData* heightData, bool Stretch = false);

    TThreadList* Data() { return &data_; }
    int32_t MaxThreads() const { return maxThreads_.load(); }
    void SetMaxThreads(int32_t value);
    int32_t MaxPoolSize() const { return maxPoolSize_; }
    void SetMaxPoolSize(int32_t value) { maxPoolSize_ = value; }
    float DefaultHeight() const { return defaultHeight_; }
    void SetDefaultHeight(float value) { defaultHeight_ = value; }
    THeightDataClass TileClass() const { return tileClass_; }
    void SetTileClass(THeightDataClass value) { tileClass_ = value; }
    // The tiles of one hash key, for checks.
    static uint32_t TileHashKey(int32_t xLeft, int32_t yTop);

protected:
    // The library of the tiles' materials is gone: each tile forgets its material.
    void ForgetLibMaterials();
    // Ends the worker thread, serving its synchronised calls meanwhile, and lets Clear free tiles still in use;
    // idempotent.
    void BeginDestruction();
    // The pool under its lock for the scope.
    class TPoolLock {
    public:
        explicit TPoolLock(THeightDataSource* source) : list_(source->data_.LockList()), source_(source) {}
        ~TPoolLock() { source_->data_.UnlockList(); }
        TPoolLock(const TPoolLock&) = delete;
        TPoolLock& operator=(const TPoolLock&) = delete;
        TList* operator->() const { return list_; }
        TList& operator*() const { return *list_; }

    private:
        TList* list_;
        THeightDataSource* source_;
    };

private:
    friend class THeightData;
    friend class THeightDataSourceThread;

    THeightData* FindPooledTile(int32_t xLeft, int32_t yTop, int32_t size, THeightDataType dataType);
    // Frees the tile in slot index of the locked pool, leaving the slot empty.
    void FreeTile(TList& pool, int index);
    // One pass of the worker over the pool; returns the tiles busy or started.
    int32_t PrepareQueuedTiles();
    // A tile's preparation failed on the worker: the tile has no data, the error goes to the application.
    void PreparationFailed(THeightData* tile, std::exception_ptr error);

    TThreadList data_;
    std::array<std::vector<THeightData*>, 256> hashBuckets_;
    std::atomic<int32_t> maxThreads_{0};
    int32_t maxPoolSize_ = 0;
    float defaultHeight_ = 0;
    THeightDataClass tileClass_ = &THeightData::CreateTile;
    std::unique_ptr<THeightDataSourceThread> thread_;
    bool destroying_ = false;
};

// The source's worker: starts queued tiles while fewer than MaxThreads are busy.
class THeightDataSourceThread : public TThread {
    VX_CLASS(THeightDataSourceThread, TThread)
public:
    explicit THeightDataSourceThread(THeightDataSource* source) : source_(source) {}
    ~THeightDataSourceThread() override;
    THeightDataSource* HeightDataSource() const { return source_; }

protected:
    void Execute() override;

private:
    THeightDataSource* source_;
};

// Heights from a picture's grey copy, whose edge is the picture's width rounded up to a power of two.
class TGLBitmapHDS : public THeightDataSource {
    VX_CLASS(TGLBitmapHDS, THeightDataSource)
public:
    explicit TGLBitmapHDS(TComponent* AOwner);
    ~TGLBitmapHDS() override;
    static void Publish(TPublisher& p);

    void StartPreparingData(THeightData* heightData) override;
    // Marks the tiles, then builds the grey copy again.
    void MarkDirty(const TGLRect& area) override;
    using THeightDataSource::MarkDirty;
    int32_t Width() override;
    int32_t Height() override;

    TPicture* Picture() const { return picture_.get(); }
    void SetPicture(TPicture* value) { picture_->Assign(value); }
    bool InfiniteWrap() const { return infiniteWrap_; }
    void SetInfiniteWrap(bool value);
    bool Inverted() const { return inverted_; }
    void SetInverted(bool value);
    // The grey copy, nil without one.
    TBitmap* Bitmap() const { return bitmap_.get(); }

private:
    void OnPictureChanged(TObject* Sender);
    void CreateMonochromeBitmap(int32_t size);
    void FreeMonochromeBitmap();
    const uint8_t* GetScanLine(int32_t y);

    std::unique_ptr<TPicture> picture_;
    std::unique_ptr<TBitmap> bitmap_;
    std::vector<const uint8_t*> scanLineCache_;
    bool infiniteWrap_ = true;
    bool inverted_ = true;
};

// Tiles filled by the application's OnStartPreparingData.
class TGLCustomHDS : public THeightDataSource {
    VX_CLASS(TGLCustomHDS, THeightDataSource)
public:
    explicit TGLCustomHDS(TComponent* AOwner) : THeightDataSource(AOwner) {}
    ~TGLCustomHDS() override;
    static void Publish(TPublisher& p);

    void StartPreparingData(THeightData* heightData) override;
    // Marks the tiles, then tells OnMarkDirtyEvent.
    void MarkDirty(const TGLRect& area) override;
    using THeightDataSource::MarkDirty;
    int32_t Width() override { return 0; }
    int32_t Height() override { return 0; }

    TStartPreparingDataEvent OnStartPreparingData;
    TMarkDirtyEvent OnMarkDirtyEvent;
};

// The world elevation raster "tbase.bin" of the current folder: 2160 rows of 4320 int16 samples, repeated in both
// directions; the sea floor reads 0.
class TGLTerrainBaseHDS : public THeightDataSource {
    VX_CLASS(TGLTerrainBaseHDS, THeightDataSource)
public:
    explicit TGLTerrainBaseHDS(TComponent* AOwner) : THeightDataSource(AOwner) {}
    ~TGLTerrainBaseHDS() override;
    static void Publish(TPublisher& p);

    void StartPreparingData(THeightData* heightData) override;
    int32_t Width() override { return 0; }
    int32_t Height() override { return 0; }
};

// The base of sources that take their tiles' samples from another source and alter them in PreparingData. The
// upstream source fills a tile holding its own pool's lock after the filter's: filters lock downstream first.
class THeightDataSourceFilter : public THeightDataSource {
    VX_CLASS(THeightDataSourceFilter, THeightDataSource)
public:
    explicit THeightDataSourceFilter(TComponent* AOwner) : THeightDataSource(AOwner) {}
    ~THeightDataSourceFilter() override;
    static void Publish(TPublisher& p);

    void StartPreparingData(THeightData* heightData) override;
    void Release(THeightData* aHeightData) override;
    int32_t Width() override;
    int32_t Height() override;
    // Alters a tile the upstream source has filled.
    virtual void PreparingData(THeightData* heightData) = 0;

    THeightDataSource* HeightDataSource() const { return heightDataSource_; }
    void SetHeightDataSource(THeightDataSource* value);
    bool Active() const { return active_; }
    void SetActive(bool value)
    {
        TPoolLock pool(this);
        active_ = value;
    }

    // The upstream source's removal leaves the filter without one.
    void Notification(TComponent* AComponent, TOperation Operation) override;

    TSourceDataFetchedEvent OnSourceDataFetched;

private:
    THeightDataSource* heightDataSource_ = nullptr;
    bool active_ = true;
};

} // namespace vx
