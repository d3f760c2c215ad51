/*
 * Makes the height-tile file and the height source built on such files available to scripts. A
 * file can be opened by name, created anew with its sizes, or read from a script's stream, in
 * which case it works on a private copy. Tile access mostly goes through wrappers from an included
 * header, while plain queries are bound directly.
 */
#include "script/bindings/SGLHeightTileFileHDS_imp.h"

#include "kernel/SGLHeightTileFileHDS.h"
#include "rtl/ClassesStreams.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/HeightTileFile_imp.h"

#include <memory>

namespace vx {

namespace {

using namespace heighttilefile_imp;
using F = TXHeightTileFile;

// The file reads its stream whenever it loads a tile, and a script may change or free its stream first: the file
// reads a copy of it that it owns.
std::unique_ptr<TStream> CopyOf(TStream& source)
{
    auto copy = std::make_unique<TMemoryStream>();
    // Copying begins at the source's current position, so the source is rewound first and put back
    // afterwards. A 4096-byte stream standing at 100 is copied from byte 0 to its end and then
    // stands at 100 again.
    const int64_t position = source.Position();
    source.SetPosition(0);
    copy->CopyFrom(source, source.Size());
    source.SetPosition(position);
    return copy;
}

// Serves both ways a script can reach this constructor: an inherited call on an instance that
// exists already, and the creation of a new one.
F* CreateForStreamOf(TKrellCreation creation, TStream* aStream)
{
    // An inherited call ends here, before aStream is looked at or copied.
    if (F* self = InheritedCreateSelf<F>(creation))
        return self;
    // A creation asked for through another class is turned down before the stream is copied.
    RefuseOtherClass<F>(creation);
    // The new file takes over the copy, and release gives up the owning pointer, so the caller
    // receives a raw pointer it has to account for.
    return F::CreateOwning(CopyOf(Referenced(aStream))).release();
}

} // namespace

void RegisterSGLHeightTileFileHDS(TBindingUnit& u)
{
    {
        auto& c = u.Class<F>();
        c.Constructor<const std::string&>("constructor Create(const fileName : String);");
        // Bound as a method because the function needs the TKrellCreation record, which the plain
        // Constructor form does not show.
        c.Method<&CreateForStreamOf>("constructor CreateForStream(aStream :Tstream);");
        c.Constructor<const std::string&, int32_t, int32_t, int32_t>(
            "constructor CreateNew(const fileName : String; aSizeX, aSizeY, aTileSize : Integer);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&GetTileOf>(
            "function GetTile(aLeft, aTop : Integer; pTileInfo : PPHeightTileInfo = nil) : PHeightTile;");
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
        // As the default property it lets a script write file[i] for file.Tiles[i]; there is no
        // setter, so entries cannot be assigned.
        c.IndexedProperty<&TileOf, nullptr>("Property Tiles[index : Integer]:PHeightTileInfo; Default;");
        c.Property<&F::SizeX, nullptr>("SizeX", "Integer");
        c.Property<&F::SizeY, nullptr>("SizeY", "Integer");
        c.Property<&F::TileSize, nullptr>("TileSize", "Integer");
        c.Property<&F::DefaultZ, &F::SetDefaultZ>("DefaultZ", "SmallInt");
    }
    {
        using C = TGLXHeightTileFileHDS;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
    }
}

void SGLHeightTileFileHDS_impInitialization()
{
    RunBindingUnit("SGLHeightTileFileHDS_imp", RegisterSGLHeightTileFileHDS);
}

void SGLHeightTileFileHDS_impFinalization()
{
    FinishBindingUnit("SGLHeightTileFileHDS_imp");
}

} // namespace vx
