/*
 * Gives scripts the height-data sources and their tiles, with checks that tie raw sample pointers
 * and tile arguments to live tiles. Reading a raw property registers the block together with a
 * callback that asks the tile whether it still holds it; small-integer blocks are also kept in a
 * locked index that IsScriptTileSmallInts searches by address. Setters and releases that can
 * replace samples forget the tile's blocks before the engine runs. Source calls such as Release
 * and StartPreparingData first confirm that the tile is live and belongs to that source, and the
 * preparing calls hold the pool lock while they run.
 */
#include "script/bindings/GLHeightData_imp.h"

#include "engine/scene/GLMaterial.h"
#include "engine/terrain/GLHeightData.h"
#include "script/bindings/BindingRegistry.h"
#include "script/core/KrellHostObjects.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vx {

namespace {

using S = THeightDataSource;
using H = THeightData;

// ---- the raw samples a tile hands to scripts

// The small-integer blocks handed out, by start, with their tile: a block counts only while its tile lives and
// still holds it.
// A tile's entry goes when the tile dies (its destruction is watched), before another object can take its address.
struct TTileBlocks {
    // Guards both maps. Unindex and Forget do not take it themselves: the caller has to hold it
    // already, as a std::mutex must not be locked twice on one thread.
    std::mutex Lock;
    // Ordered by address, so that the block around a pointer into its middle can be found.
    std::map<const uint8_t*, const TObject*> SmallInts;
    // The way back from tile to block. It holds one block for each tile, so a new one replaces the
    // old.
    std::unordered_map<const TObject*, const uint8_t*> ByTile;

    // Drops the index entry of the block at start unless the tile indexed holds another.
    void Unindex(const uint8_t* start, const TObject* tile)
    {
        // The tile is used only as a key here, so its address may be that of a dead object.
        if (auto it = ByTile.find(tile); it != ByTile.end() && it->second == start)
            ByTile.erase(it);
    }

    void Forget(const TObject* tile)
    {
        if (auto it = ByTile.find(tile); it != ByTile.end()) {
            // The block's address may have been handed out again for another tile; that tile's
            // entry must stay.
            if (auto block = SmallInts.find(it->second); block != SmallInts.end() && block->second == tile)
                SmallInts.erase(block);
            ByTile.erase(it);
        }
    }
};

// Declared ahead because TileBlocks installs it as a hook and it calls TileBlocks in turn.
void TileDied(const TObject* tile);

TTileBlocks& TileBlocks()
{
    // The initialiser of a local static runs once, even when threads arrive together, so the hook
    // is installed once. The object is never deleted, which keeps it usable for tiles that die
    // while the program shuts down.
    static TTileBlocks* const blocks = [] {
        AddHostObjectDeathHook(&TileDied);
        return new TTileBlocks;
    }();
    return *blocks;
}

void TileDied(const TObject* tile)
{
    TTileBlocks& b = TileBlocks();
    std::lock_guard lock(b.Lock);
    b.Forget(tile);
}

// The blocks of a tile whose samples are about to change or go.
void ForgetTileBlocks(const H* tile)
{
    // Two records are cleared: the general one for bound memory and the small-integer index.
    // Clearing only one would leave the old block known to the other.
    ForgetBoundMemory(tile);
    TTileBlocks& b = TileBlocks();
    std::lock_guard lock(b.Lock);
    b.Forget(tile);
}

size_t Samples(const H& tile)
{
    // A size of 257 gives 66,049 samples. Widening both factors before multiplying avoids int32_t
    // overflow, and a size of zero or less gives 0 instead of a converted negative number.
    return tile.Size() > 0 ? static_cast<size_t>(tile.Size()) * static_cast<size_t>(tile.Size()) : 0;
}

// Whether the tile still holds the block at start, and its extent now. The engine changes a tile's samples too
// (the terrain renderer turns a tile of another sample type into small integers, which frees the old block), so
// each check asks the tile itself rather than trusting the script's own setters to have forgotten the block.
bool TileHoldsBlock(const TObject* owner, const void* start, size_t& extent)
{
    const auto* tile = dynamic_cast<const H*>(owner);
    if (tile == nullptr)
        return false;
    const size_t samples = Samples(*tile);
    const size_t rows = static_cast<size_t>(std::max(tile->Size(), 0));
    // Matches start against the beginning of the sample block, then of the row table, and sets
    // extent only on a match. For a size of 257 with small integers, the samples take 66,049 * 2 =
    // 132,098 bytes; the table takes 257 pointers, which is 2,056 bytes where a pointer has 8.
    auto holds = [&](const void* data, size_t dataBytes, const void* raster, size_t rowBytes) {
        if (data != nullptr && start == data) {
            extent = samples * dataBytes;
            return true;
        }
        if (raster != nullptr && start == raster) {
            extent = rows * rowBytes;
            return true;
        }
        return false;
    };
    // Only the blocks of the present type are asked for, so after a change of type a block of the
    // former type no longer counts.
    switch (tile->DataType()) {
    case hdtByte:
        return holds(tile->ByteData(), sizeof(uint8_t), tile->ByteRaster(), sizeof(uint8_t*));
    case hdtSmallInt:
        return holds(tile->SmallIntData(), sizeof(int16_t), tile->SmallIntRaster(), sizeof(int16_t*));
    case hdtSingle:
        return holds(tile->SingleData(), sizeof(float), tile->SingleRaster(), sizeof(float*));
    case hdtDefault:
        break;
    }
    return false;
}

// Each raw property answers nil unless the tile's samples are of its type; a block handed out is registered
// with its extent (Size² samples, or Size rows for a raster) while the tile holds it.
template <class T> void* HandOut(const H& tile, T* block, THeightDataType type, size_t count)
{
    if (tile.DataType() != type || block == nullptr)
        return nullptr;
    // The count is in elements of T, which for a raster is the row pointer, so the product is in
    // bytes either way. TileHoldsBlock goes along so that a later check can ask the tile again.
    RegisterBoundMemory(block, count * sizeof(T), &tile, &TileHoldsBlock);
    return block;
}

void* ByteDataOf(TKrellSelf<H> self)
{
    return HandOut(*self, self->ByteData(), hdtByte, Samples(*self));
}

void* ByteRasterOf(TKrellSelf<H> self)
{
    return HandOut(*self, self->ByteRaster(), hdtByte, static_cast<size_t>(self->Size()));
}

void* SmallIntDataOf(TKrellSelf<H> self)
{
    // Unlike the other raw properties, this one also enters its block in the small-integer index,
    // which IsScriptTileSmallInts reads.
    void* block = HandOut(*self, self->SmallIntData(), hdtSmallInt, Samples(*self));
    if (block != nullptr) {
        TTileBlocks& b = TileBlocks();
        std::lock_guard lock(b.Lock);
        // Removes what this tile had listed before, so that it does not end up with two entries.
        b.Forget(self.Self);
        const auto* start = static_cast<const uint8_t*>(block);
        // If the address is still listed for another tile, that tile's way back is dropped before
        // the entry below is overwritten; otherwise the two maps would disagree.
        if (auto it = b.SmallInts.find(start); it != b.SmallInts.end())
            b.Unindex(start, it->second);
        // The watch is set before the entry is made, so that the tile's death removes it.
        WatchHostObject(self.Self);
        b.SmallInts[start] = self.Self;
        b.ByTile[self.Self] = start;
    }
    return block;
}

void* SmallIntRasterOf(TKrellSelf<H> self)
{
    return HandOut(*self, self->SmallIntRaster(), hdtSmallInt, static_cast<size_t>(self->Size()));
}

void* SingleDataOf(TKrellSelf<H> self)
{
    return HandOut(*self, self->SingleData(), hdtSingle, Samples(*self));
}

void* SingleRasterOf(TKrellSelf<H> self)
{
    return HandOut(*self, self->SingleRaster(), hdtSingle, static_cast<size_t>(self->Size()));
}

// ---- tiles

// The sizes a source hands out.
void NeedTileSize(int32_t size)
{
    // Both ends are included: 1 and 4097 pass, 0 and 4098 raise the error.
    if (size < 1 || size > 4097)
        throw EInvalidOperation("Invalid height-data tile size");
}

H* CreateTileOf(TKrellCreation creation, S* aOwner, int32_t aXLeft, int32_t aYTop, int32_t aSize,
                THeightDataType aDataType)
{
    if (H* self = InheritedCreateSelf<H>(creation))
        return self;
    RefuseOtherClass<H>(creation);
    // A source's tiles are its pool's, made by GetData: a script's tile with an owner would outlive it unknown to it.
    if (aOwner != nullptr)
        throw EInvalidOperation("A height source makes its own tiles (GetData)");
    NeedTileSize(aSize);
    return new H(aOwner, aXLeft, aYTop, aSize, aDataType);
}

// Sample reads from scripts stay inside the tile.
void NeedSample(const H& tile, int32_t x, int32_t y)
{
    // With a size of 257, indexes 0 to 256 pass. x is tested first, so it is the one named when
    // both are wrong.
    if (x < 0 || x >= tile.Size())
        throw EListError("List index out of bounds (" + std::to_string(x) + ")");
    if (y < 0 || y >= tile.Size())
        throw EListError("List index out of bounds (" + std::to_string(y) + ")");
}

uint8_t ByteHeightOf(TKrellSelf<H> self, int32_t x, int32_t y)
{
    NeedSample(*self, x, y);
    return self->ByteHeight(x, y);
}

int16_t SmallIntHeightOf(TKrellSelf<H> self, int32_t x, int32_t y)
{
    NeedSample(*self, x, y);
    return self->SmallIntHeight(x, y);
}

float SingleHeightOf(TKrellSelf<H> self, int32_t x, int32_t y)
{
    NeedSample(*self, x, y);
    return self->SingleHeight(x, y);
}

float HeightOf(TKrellSelf<H> self, int32_t x, int32_t y)
{
    NeedSample(*self, x, y);
    return self->Height(x, y);
}

float InterpolatedHeightOf(TKrellSelf<H> self, float x, float y)
{
    // Without samples the bounds are not tested and the engine's own answer is returned.
    if (self->DataState() != hdsNone && self->DataSize() != 0) {
        const float top = static_cast<float>(self->Size() - 1);
        // For a size of 257 top is 256: 256.0 passes, 256.5 raises the error naming 256, and -0.5
        // raises it naming -1, because floor rounds down.
        if (!(x >= 0 && x <= top))
            throw EListError("List index out of bounds (" + std::to_string(static_cast<int64_t>(std::floor(x))) + ")");
        if (!(y >= 0 && y <= top))
            throw EListError("List index out of bounds (" + std::to_string(static_cast<int64_t>(std::floor(y))) + ")");
    }
    return self->InterpolatedHeight(x, y);
}

TAffineVector NormalOf(TKrellSelf<H> self, int32_t x, int32_t y, const TAffineVector& scale)
{
    NeedSample(*self, x, y);
    // A single sample has no neighbour to take a slope from, so a size of 1 is refused; index 1 in
    // the message is that missing neighbour.
    if (self->Size() < 2)
        throw EListError("List index out of bounds (1)");
    return self->Normal(x, y, scale);
}

TAffineVector NormalAtNodeOf(TKrellSelf<H> self, int32_t x, int32_t y, const TAffineVector& scale)
{
    if (self->Size() < 2)
        throw EListError("List index out of bounds (1)");
    return self->NormalAtNode(x, y, scale);
}

void AllocateOf(TKrellSelf<H> self, THeightDataType val)
{
    // Runs before Allocate, which can replace the samples: a pointer the script kept must be
    // unknown by the time the old memory goes.
    ForgetTileBlocks(self.Self);
    self->Allocate(val);
}

void SetDataTypeOf(TKrellSelf<H> self, THeightDataType val)
{
    // A change of type can convert the samples into a new block, so pointers to the old one are
    // dropped, even when val is the present type.
    ForgetTileBlocks(self.Self);
    self->SetDataType(val);
}

void TileMarkDirtyOf(TKrellSelf<H> self)
{
    ForgetTileBlocks(self.Self);
    self->MarkDirty();
}

void TileReleaseOf(TKrellSelf<H> self)
{
    // Must come first, as the tile may no longer exist once Release has returned.
    ForgetTileBlocks(self.Self);
    self->Release();
}

float HeightMinOf(TKrellSelf<H> self)
{
    return self->HeightMin();
}

float HeightMaxOf(TKrellSelf<H> self)
{
    return self->HeightMax();
}

// ---- sources

H* GetDataOf(TKrellSelf<S> self, int32_t xLeft, int32_t yTop, int32_t size, THeightDataType dataType)
{
    return self->GetData(xLeft, yTop, size, dataType);
}

H* PreLoadOf(TKrellSelf<S> self, int32_t xLeft, int32_t yTop, int32_t size, THeightDataType dataType)
{
    NeedTileSize(size);
    return self->PreLoad(xLeft, yTop, size, dataType);
}

template <void (S::*M)(H*)> void OnOwnTile(TKrellSelf<S> self, H* heightData)
{
    // The ownership test precedes the lock, so a refused tile raises its error without the pool
    // having been locked.
    H& tile = ScriptOwnTile(*self, heightData);
    // Held until the function ends; its destructor unlocks also when the engine call throws.
    TScriptPoolLock pool(*self);
    (self.Self->*M)(&tile);
}

void SourceReleaseOf(TKrellSelf<S> self, H* aHeightData)
{
    H& tile = ScriptOwnTile(*self, aHeightData);
    // The blocks are forgotten while the tile is known to be live; after the release it may be
    // gone.
    ForgetTileBlocks(&tile);
    self->Release(&tile);
}

void PreloadReplacementOf(TKrellSelf<S> self, H* aHeightData)
{
    self->PreloadReplacement(&ScriptOwnTile(*self, aHeightData));
}

void TextureCoordinatesOf(TKrellSelf<S> self, H* heightData, bool Stretch)
{
    self->TextureCoordinates(&Referenced(heightData), Stretch);
}

void MarkDirtyAreaOf(TKrellSelf<S> self, const TGLRect& area)
{
    self->MarkDirty(area);
}

void MarkDirtyBoundsOf(TKrellSelf<S> self, int32_t xLeft, int32_t yTop, int32_t xRight, int32_t yBottom)
{
    self->MarkDirty(xLeft, yTop, xRight, yBottom);
}

void MarkDirtyAllOf(TKrellSelf<S> self)
{
    self->MarkDirty();
}

} // namespace

THeightData& ScriptOwnTile(THeightDataSource& source, THeightData* tile)
{
    // Liveness is tested before Owner is read, because reading through a dead pointer would be
    // undefined.
    if (tile == nullptr || !IsLiveInstance(tile))
        throw EInvalidPointer();
    // A tile created by a script has no owner and therefore fails here for each source.
    if (tile->Owner() != &source)
        throw EInvalidOperation("The height data belongs to another source");
    return *tile;
}

// The source is kept by reference and has to outlive the lock object.
TScriptPoolLock::TScriptPoolLock(THeightDataSource& source) : source_(source)
{
    source_.Data()->LockList();
}

TScriptPoolLock::~TScriptPoolLock()
{
    source_.Data()->UnlockList();
}

// Answers whether the bytes from p on lie wholly inside one small-integer block that its tile
// still holds. An entry found to be outdated is removed on the way.
bool IsScriptTileSmallInts(const void* p, size_t bytes)
{
    if (p == nullptr)
        return false;
    TTileBlocks& b = TileBlocks();
    std::lock_guard lock(b.Lock);
    const auto* q = static_cast<const uint8_t*>(p);
    // upper_bound finds the first block that starts after q, so the one before it is the only
    // candidate. With blocks at 1000 and 2000, q = 1500 finds 2000 and steps back to 1000; q = 900
    // finds the first block and has nothing before it.
    auto it = b.SmallInts.upper_bound(q);
    if (it == b.SmallInts.begin())
        return false;
    --it;
    // The entry's tile is still this tile: an object of another class at a freed tile's address is not read as one.
    const H* tile = IsLiveInstance(it->second) ? dynamic_cast<const H*>(it->second) : nullptr;
    // The tile may have changed type or moved its samples since the block was handed out; both are
    // caught by comparing its present state with the entry.
    if (tile == nullptr || tile->DataType() != hdtSmallInt ||
        reinterpret_cast<const uint8_t*>(tile->SmallIntData()) != it->first) {
        b.Unindex(it->first, it->second);
        b.SmallInts.erase(it);
        return false;
    }
    const size_t extent = Samples(*tile) * sizeof(int16_t);
    // Testing bytes <= extent first keeps the subtraction from wrapping. For a tile of size 3 the
    // extent is 18: from an offset of 4, 14 bytes fit because 4 <= 18 - 14, while 16 do not
    // because 4 > 2.
    return bytes <= extent && static_cast<size_t>(q - it->first) <= extent - bytes;
}

void RegisterGLHeightData(TBindingUnit& u)
{
    u.ArrayType("TByteArray", "Byte", 0, 1073741823);
    u.ArrayType("TByteRaster", "PByteArray", 0, 268435455);
    u.ArrayType("TSmallintArray", "SmallInt", 0, 536870911);
    u.ArrayType("TSmallIntRaster", "PSmallIntArray", 0, 268435455);
    u.ArrayType("TSingleArray", "Single", 0, 268435455);
    u.ArrayType("TSingleRaster", "PSingleArray", 0, 268435455);
    // A tile's samples reach scripts as pointers (numbers), checked against the tile wherever one comes back.
    u.Alias("PByteVector", "Pointer");
    u.Alias("PByteRaster", "Pointer");
    u.Alias("PSmallIntRaster", "Pointer");
    u.Alias("PFloatVector", "Pointer");
    u.Alias("PSingleRaster", "Pointer");
    u.RttiType<THeightDataType>();
    u.RttiType<THDTextureCoordinatesMode>();
    u.RttiType<THeightDataState>();
    u.RttiType<TOnHeightDataDirtyEvent>();
    u.RttiType<TStartPreparingDataEvent>();
    u.RttiType<TMarkDirtyEvent>();
    u.RttiType<TSourceDataFetchedEvent>();

    {
        auto& c = u.Class<S>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&GetDataOf>(
            "function GetData(xLeft, yTop, size : Integer; dataType : THeightDataType) : THeightData; virtual;");
        // Height and Width are abstract here; the bitmap source and the filter below declare their
        // own.
        c.Abstract<&S::Height>("function Height:integer; virtual; abstract;");
        c.Method<&S::InterpolatedHeight>(
            "function InterpolatedHeight(x, y : Single; tileSize : Integer): Single; virtual;");
        c.Method<&PreLoadOf>(
            "function PreLoad(xLeft, yTop, size : Integer; dataType : THeightDataType) : THeightData; virtual;");
        c.Abstract<&S::Width>("function Width :integer; virtual; abstract;");
        c.Method<&OnOwnTile<&S::AfterPreparingData>>(
            "procedure AfterPreparingData(heightData : THeightData); virtual;");
        c.Method<&OnOwnTile<&S::BeforePreparingData>>(
            "procedure BeforePreparingData(heightData : THeightData); virtual;");
        c.Method<&S::CleanUp>("procedure CleanUp;");
        c.Method<&S::Clear>("procedure Clear;");
        c.Method<&MarkDirtyAreaOf>("procedure MarkDirty(const area : TGLRect); overload; virtual;");
        c.Method<&MarkDirtyBoundsOf>("procedure MarkDirty(xLeft, yTop, xRight, yBottom : Integer); overload;");
        c.Method<&MarkDirtyAllOf>("procedure MarkDirty; overload;");
        c.Method<&PreloadReplacementOf>("procedure PreloadReplacement(aHeightData : THeightData);");
        c.Method<&SourceReleaseOf>("procedure Release(aHeightData : THeightData); virtual;");
        c.Method<&OnOwnTile<&S::StartPreparingData>>(
            "procedure StartPreparingData(heightData : THeightData); virtual;");
        c.Method<&TextureCoordinatesOf>("procedure TextureCoordinates(heightData:THeightData;Stretch:boolean=false);");
        c.Method<&S::ThreadIsIdle>("procedure ThreadIsIdle; virtual;");
        c.Property<&S::Data, nullptr>("Data", "TThreadList");
        c.Property<&S::MaxThreads, &S::SetMaxThreads>("MaxThreads", "Integer");
        c.Property<&S::MaxPoolSize, &S::SetMaxPoolSize>("MaxPoolSize", "Integer");
        c.Property<&S::DefaultHeight, &S::SetDefaultHeight>("DefaultHeight", "Single");
    }
    u.Record("THeightDataUser").Field("user", "TObject").Field("event", "TOnHeightDataDirtyEvent");
    {
        auto& c = u.Class<H>();
        c.Method<&CreateTileOf>("constructor Create(aOwner : THeightDataSource; aXLeft, aYTop, aSize : Integer; "
                                "aDataType : THeightDataType); virtual;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&ByteHeightOf>("function ByteHeight(x, y : Integer) : Byte;");
        c.Method<&HeightOf>("function Height(x, y : Integer) : Single;");
        c.Method<&InterpolatedHeightOf>("function InterpolatedHeight(x, y : Single) : Single;");
        c.Method<&NormalOf>("function Normal(x, y : Integer; const scale : TAffineVector) : TAffineVector; virtual;");
        c.Method<&NormalAtNodeOf>(
            "function NormalAtNode(x, y : Integer; const scale : TAffineVector) : TAffineVector; virtual;");
        c.Method<&H::OverlapsArea>("function OverlapsArea(const area : TGLRect) : Boolean;");
        c.Method<&SingleHeightOf>("function SingleHeight(x, y : Integer) : Single;");
        c.Method<&SmallIntHeightOf>("function SmallIntHeight(x, y : Integer) : SmallInt;");
        c.Method<&AllocateOf>("procedure Allocate(const val : THeightDataType); virtual;");
        c.Method<&TileMarkDirtyOf>("procedure MarkDirty;");
        c.Method<&H::RegisterUse>("procedure RegisterUse;");
        c.Method<&TileReleaseOf>("procedure Release;");
        c.Property<&H::Owner, nullptr>("Owner", "THeightDataSource");
        c.Event<&H::OnDestroy>("OnDestroy", "TNotifyEvent");
        c.Property<&H::UseCounter, nullptr>("UseCounter", "Integer");
        c.Property<&H::XLeft, nullptr>("XLeft", "Integer");
        c.Property<&H::YTop, nullptr>("YTop", "Integer");
        c.Property<&H::DataType, &SetDataTypeOf>("DataType", "THeightDataType");
        c.Property<&H::DataState, &H::SetDataState>("DataState", "THeightDataState");
        c.Property<&H::Size, nullptr>("Size", "Integer");
        c.Property<&H::Dirty, &H::SetDirty>("Dirty", "Boolean");
        c.Property<&H::DataSize, nullptr>("DataSize", "Integer");
        // The six raw properties have no setter. At most two of them, the data and the raster of
        // one type, are non-nil at a time, as HandOut compares each with the tile's present type.
        c.Property<&ByteDataOf, nullptr>("ByteData", "PByteArray");
        c.Property<&ByteRasterOf, nullptr>("ByteRaster", "PByteRaster");
        c.Property<&SmallIntDataOf, nullptr>("SmallIntData", "PSmallIntArray");
        c.Property<&SmallIntRasterOf, nullptr>("SmallIntRaster", "PSmallIntRaster");
        c.Property<&SingleDataOf, nullptr>("SingleData", "PSingleArray");
        c.Property<&SingleRasterOf, nullptr>("SingleRaster", "PSingleRaster");
        c.Property<&H::MaterialName, &H::SetMaterialName>("MaterialName", "String");
        c.Property<&H::LibMaterial, &H::SetLibMaterial>("LibMaterial", "TGLLibMaterial");
        c.Property<&H::TextureCoordinatesMode, &H::SetTextureCoordinatesMode>("TextureCoordinatesMode",
                                                                              "THDTextureCoordinatesMode");
        c.Property<&H::TextureCoordinatesOffset, &H::SetTextureCoordinatesOffset>("TextureCoordinatesOffset",
                                                                                  "TTexPoint");
        c.Property<&H::TextureCoordinatesScale, &H::SetTextureCoordinatesScale>("TextureCoordinatesScale", "TTexPoint");
        c.Property<&HeightMinOf, &H::SetHeightMin>("HeightMin", "Single");
        c.Property<&HeightMaxOf, &H::SetHeightMax>("HeightMax", "Single");
        c.Property<&H::ObjectTag, &H::SetObjectTag>("ObjectTag", "TObject");
        c.Property<&H::Tag, &H::SetTag>("Tag", "Integer");
        c.Property<&H::Tag2, &H::SetTag2>("Tag2", "Integer");
        c.Property<&H::Thread, &H::SetThread>("Thread", "THeightDataThread");
    }
    {
        using C = THeightDataThread;
        auto& c = u.Class<C>();
        // The thread is declared without a constructor; scripts can reach one through a tile's
        // Thread property.
        c.Destructor("destructor Destroy; override;");
        c.Property<&C::HeightData, &C::SetHeightData>("HeightData", "THeightData");
    }
    {
        using C = TGLBitmapHDS;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Height>("function Height : Integer; override;");
        c.Method<&C::Width>("function Width : Integer; override;");
        c.Method<static_cast<void (C::*)(const TGLRect&)>(&C::MarkDirty)>(
            "procedure MarkDirty(const area : TGLRect); override;");
        // The base class's member pointer is enough here: a call through it to a virtual method
        // runs the override of the actual source.
        c.Method<&OnOwnTile<&S::StartPreparingData>>(
            "procedure StartPreparingData(heightData : THeightData); override;");
    }
    {
        using C = TGLCustomHDS;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<static_cast<void (C::*)(const TGLRect&)>(&C::MarkDirty)>(
            "procedure MarkDirty(const area : TGLRect); override;");
        c.Method<&OnOwnTile<&S::StartPreparingData>>(
            "procedure StartPreparingData(heightData : THeightData); override;");
    }
    {
        using C = TGLTerrainBaseHDS;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&OnOwnTile<&S::StartPreparingData>>(
            "procedure StartPreparingData(heightData : THeightData); override;");
    }
    {
        using C = THeightDataSourceFilter;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Height>("function Height : Integer; override;");
        c.Method<&C::Width>("function Width : Integer; override;");
        c.Method<&NotificationOf<C>>(
            "procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
        // Sharing the base adapter keeps the ownership test and the forgetting of blocks for
        // filters too.
        c.Method<&SourceReleaseOf>("procedure Release(aHeightData : THeightData); override;");
        c.Method<&OnOwnTile<&S::StartPreparingData>>(
            "procedure StartPreparingData(heightData : THeightData); override;");
        c.Event<&C::OnSourceDataFetched>("OnSourceDataFetched", "TSourceDataFetchedEvent");
    }
}

void GLHeightData_impInitialization()
{
    RunBindingUnit("GLHeightData_imp", RegisterGLHeightData);
}

void GLHeightData_impFinalization()
{
    FinishBindingUnit("GLHeightData_imp");
}

} // namespace vx
