/*
 * Binds THeightTileFile to the script language. Calls that bring a pointer or an index from a
 * script go through the small Of functions, which vet the argument where the file needs it and
 * then forward to the file; members with plain numbers are bound directly. RegisterHeightTileFile
 * declares constants, array types, pointer aliases and the info record first and the class last,
 * because the class's headings use the aliases. Tiles travel to scripts as bare pointers, so a
 * script can hand one back to IndexOfTile or pass a tile's sample block to CompressTile and
 * ExtractRow.
 */
#include "script/bindings/HeightTileFile_imp.h"

#include "engine/terrain/HeightTileFile.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLHeightData_imp.h"

#include <span>
#include <string>

namespace vx {

namespace heighttilefile_imp {

namespace {

using F = THeightTileFile;

// A block of count small integers from a script: a tile's SmallIntData that the tile still holds, long enough;
// anything else, nil included, raises EInvalidPointer.
int16_t* ScriptSmallInts(void* block, int64_t count)
{
    // The check works in bytes, not samples: 4096 samples ask for a block of 8192 bytes. A
    // negative count would turn into a huge size_t here, so callers pass positive counts only.
    if (!IsScriptTileSmallInts(block, static_cast<size_t>(count) * sizeof(int16_t)))
        throw EInvalidPointer();
    return static_cast<int16_t*>(block);
}

} // namespace

// The tile's samples are aWidth × aHeight; sizes the file refuses are left to its own check.
void CompressTileOf(TKrellSelf<F> self, int32_t aLeft, int32_t aTop, int32_t aWidth, int32_t aHeight, void* aData)
{
    // Both sides are bounded by TileSize before they are multiplied, and the product is taken in
    // 64 bits. With a tile size of 64, a 64 by 32 tile gives 2048 samples, while a width of 65 or
    // 0 gives 0.
    const int64_t samples = aWidth > 0 && aHeight > 0 && aWidth <= self->TileSize() && aHeight <= self->TileSize()
                                ? int64_t{aWidth} * aHeight
                                : 0;
    // With 0 samples aData is not looked at, and the file receives a null, empty span together
    // with the sizes as the script gave them.
    const int16_t* data = samples > 0 ? ScriptSmallInts(aData, samples) : nullptr;
    self->CompressTile(aLeft, aTop, aWidth, aHeight, std::span<const int16_t>(data, static_cast<size_t>(samples)));
}

// Copies one row into a block that must itself be a tile's sample block with room for len values;
// the block is checked before the file writes to it.
void ExtractRowOf(TKrellSelf<F> self, int32_t x, int32_t y, int32_t len, void* dest)
{
    // An empty or negative length is a silent no-op, even with a nil dest, and keeps negative
    // counts out of ScriptSmallInts.
    if (len <= 0)
        return;
    self->ExtractRow(x, y, len, ScriptSmallInts(dest, len));
}

// Only nil: the record pointer would be written into script memory.
void* GetTileOf(TKrellSelf<F> self, int32_t aLeft, int32_t aTop, void* pTileInfo)
{
    if (pTileInfo != nullptr)
        throw EInvalidPointer();
    return self->GetTile(aLeft, aTop);
}

// Returns the info record's address untyped, which is the form the PHeightTileInfo alias gives it
// in scripts.
void* XYTileInfoOf(TKrellSelf<F> self, int32_t anX, int32_t anY)
{
    return self->XYTileInfo(anX, anY);
}

// The cast alone reads nothing at aTile, so the address is passed on unchecked for the file to
// compare.
int32_t IndexOfTileOf(TKrellSelf<F> self, void* aTile)
{
    return self->IndexOfTile(static_cast<const THeightTileInfo*>(aTile));
}

// Valid indexes run from 0 to TileCount() - 1: with 3 tiles, index 3 raises "List index out of
// bounds (3)" before the file is asked.
int32_t TileCompressedSizeOf(TKrellSelf<F> self, int32_t tileIndex)
{
    if (tileIndex < 0 || tileIndex >= self->TileCount())
        throw EListError("List index out of bounds (" + std::to_string(tileIndex) + ")");
    return static_cast<int32_t>(self->TileCompressedSize(tileIndex));
}

// The file takes the list by reference, so Referenced turns the script's pointer into one before
// the call.
void TilesInRectOf(TKrellSelf<F> self, int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom, TList* destList)
{
    self->TilesInRect(aLeft, aTop, aRight, aBottom, &Referenced(destList));
}

// Getter behind the Tiles property, with the same index range and error text as
// TileCompressedSizeOf.
void* TileOf(TKrellSelf<F> self, int32_t index)
{
    if (index < 0 || index >= self->TileCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return self->Tiles(index);
}

} // namespace heighttilefile_imp

void RegisterHeightTileFile(TBindingUnit& u)
{
    using namespace heighttilefile_imp;
    using F = THeightTileFile;
    u.IntConstant("cHTFHashTableSize", cHTFHashTableSize);
    u.IntConstant("cHTFQuadTableSize", cHTFQuadTableSize);
    // The unit's own, beside the bitmap library's later TIntegerArray.
    u.ArrayType("TIntegerArray", "Integer", 0, 268435455);
    // The upper bounds are counts, not bytes: 536870912 SmallInts take 1 GiB, as do the 268435456
    // Integers of TIntegerArray.
    u.ArrayType("TSmallIntArray", "SmallInt", 0, 536870911);
    u.ArrayType("TShortIntArray", "ShortInt", 0, 536870911);
    // The file's records and tiles reach scripts as pointers (numbers), which IndexOfTile compares.
    u.Alias("PHeightTile", "Pointer");
    u.Alias("PHeightTileInfo", "Pointer");
    u.Alias("PPHeightTileInfo", "Pointer");
    u.Alias("PSmallIntArray", "Pointer");

    // Fields are given by name and type only, without host members, since the tiles themselves are
    // passed as pointers and not as this record.
    u.Record("THeightTileInfo")
        .Field("left", "Integer")
        .Field("top", "Integer")
        .Field("width", "Integer")
        .Field("height", "Integer")
        .Field("min", "SmallInt")
        .Field("max", "SmallInt")
        .Field("average", "SmallInt")
        .Field("fileOffset", "Int64");

    auto& c = u.Class<F>();
    c.Constructor<const std::string&>("constructor Create(const fileName : String);");
    c.Constructor<const std::string&, int32_t, int32_t, int32_t>(
        "constructor CreateNew(const fileName : String; aSizeX, aSizeY, aTileSize : Integer);");
    c.Destructor("destructor Destroy; override;");
    // The nil default is also the only value GetTileOf accepts for pTileInfo.
    c.Method<&GetTileOf>("function GetTile(aLeft, aTop : Integer; pTileInfo : PPHeightTileInfo = nil) : PHeightTile;");
    c.Method<&F::GetTileIndex>("function GetTileIndex(aLeft, aTop : Integer) : Integer;");
    c.Method<&IndexOfTileOf>("function IndexOfTile(aTile : PHeightTileInfo) : Integer;");
    c.Method<&TileCompressedSizeOf>("function TileCompressedSize(tileIndex : Integer) : Integer;");
    c.Method<&F::TileCount>("function TileCount : Integer;");
    c.Method<&F::XYHeight>("function XYHeight(anX, anY : Integer) : SmallInt;");
    c.Method<&XYTileInfoOf>("function XYTileInfo(anX, anY : Integer) : PHeightTileInfo;");
    c.Method<&CompressTileOf>(
        "procedure CompressTile(aLeft, aTop, aWidth, aHeight : Integer; aData : PSmallIntArray);");
    c.Method<&ExtractRowOf>("procedure ExtractRow(x, y, len : Integer; dest : PSmallIntArray);");
    c.Method<&TilesInRectOf>("procedure TilesInRect(aLeft, aTop, aRight, aBottom : Integer; destList : TList);");
    c.Property<&F::DefaultZ, &F::SetDefaultZ>("DefaultZ", "SmallInt");
    // A nullptr setter makes the property read-only; of the plain properties here only DefaultZ
    // can be written.
    c.Property<&F::SizeX, nullptr>("SizeX", "Integer");
    c.Property<&F::SizeY, nullptr>("SizeY", "Integer");
    c.Property<&F::TileSize, nullptr>("TileSize", "Integer");
    // Being the default property, it lets a script write f[0] for f.Tiles[0]; both reach TileOf
    // and its range check.
    c.IndexedProperty<&TileOf, nullptr>("Property Tiles[index : Integer]:PHeightTileInfo; Default;");
}

void HeightTileFile_impInitialization()
{
    RunBindingUnit("HeightTileFile_imp", RegisterHeightTileFile);
}

void HeightTileFile_impFinalization()
{
    FinishBindingUnit("HeightTileFile_imp");
}

} // namespace vx
