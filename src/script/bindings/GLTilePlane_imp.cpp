/*
 * Gives scripts the tile rows, the tile areas made of them and the plane that draws an area. Reads
 * by index go through wrappers that raise a list-index error outside the held range, while writes
 * go straight to the engine setters. Filer and render calls pass through wrappers as well, which
 * turn pointers into references or carry the render record through a TScriptRenderCall. The
 * registering routine runs from the initialisation, under the unit's name.
 */
#include "script/bindings/GLTilePlane_imp.h"

#include "engine/objects/GLTilePlane.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// Reads from a script name cells and rows the map holds: the engine's silent 0 or nil for anything outside would
// hide a script's wrong index. Writes widen the map as the engine does, within its span limit.
int32_t CellOf(TKrellSelf<TGLTiledAreaRow> self, int32_t col)
{
    // Both ends are inclusive: with columns 2 to 5 held, 2 and 5 are read and 1 or 6 raises with
    // that number. Should ColMin lie above ColMax, every column fails one of the two tests, so a
    // row without columns refuses all reads.
    if (col < self->ColMin() || col > self->ColMax())
        detail::RaiseListIndex(col);
    return self->Cell(col);
}

TGLTiledAreaRow* RowOf(TKrellSelf<TGLTiledArea> self, int32_t index)
{
    // The same inclusive test as for columns. A row inside the range can still be nil when it was
    // never written, so callers of this wrapper have to allow for nil.
    if (index < self->RowMin() || index > self->RowMax())
        detail::RaiseListIndex(index);
    return self->Row(index);
}

// A hole inside the area (a row never written) reads 0.
int32_t TileOf(TKrellSelf<TGLTiledArea> self, int32_t col, int32_t row)
{
    // RowOf does the row check, so a wrong row raises before the column is looked at. With rows 2
    // to 5 held, row 6 raises; row 4, if never written, comes back nil, skips the column test and
    // reads 0; a written row 3 with columns 0 to 7 raises for column 8.
    const TGLTiledAreaRow* r = RowOf(self, row);
    if (r != nullptr && (col < r->ColMin() || col > r->ColMax()))
        detail::RaiseListIndex(col);
    return self->Tile(col, row);
}

void RowReadFromFilerOf(TKrellSelf<TGLTiledAreaRow> self, TVirtualReader* reader)
{
    self->ReadFromFiler(&Referenced(reader));
}

void RowWriteToFilerOf(TKrellSelf<TGLTiledAreaRow> self, TVirtualWriter* writer)
{
    self->WriteToFiler(&Referenced(writer));
}

void AreaReadFromFilerOf(TKrellSelf<TGLTiledArea> self, TVirtualReader* reader)
{
    self->ReadFromFiler(&Referenced(reader));
}

void AreaWriteToFilerOf(TKrellSelf<TGLTiledArea> self, TVirtualWriter* writer)
{
    self->WriteToFiler(&Referenced(writer));
}

void BuildListOf(TKrellSelf<TGLTilePlane> self, TRenderContextInfo& rci)
{
    // The call object is a local so that it lasts through the engine call that uses its context.
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

void DoRenderOf(TKrellSelf<TGLTilePlane> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

} // namespace

void RegisterGLTilePlane(TBindingUnit& u)
{
    {
        using C = TGLTiledAreaRow;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Empty>("function Empty : Boolean;");
        c.Method<&C::Pack>("procedure Pack;");
        c.Method<&RowReadFromFilerOf>("procedure ReadFromFiler(reader : TVirtualReader); override;");
        c.Method<&C::RemapTiles>("procedure RemapTiles(remapList : TIntegerList);");
        c.Method<&RowWriteToFilerOf>("procedure WriteToFiler(writer : TVirtualWriter); override;");
        c.IndexedProperty<&CellOf, &C::SetCell>("Property Cell[col : Integer]:Integer; Default;");
        c.Property<&C::ColMin, &C::SetColMin>("ColMin", "Integer");
        c.Property<&C::ColMax, &C::SetColMax>("ColMax", "Integer");
        // With nullptr as setter the list itself cannot be replaced from a script; it is only
        // handed out for reading and for calls on it.
        c.Property<&C::Data, nullptr>("Data", "TIntegerList");
    }
    {
        using C = TGLTiledArea;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Empty>("function Empty : Boolean;");
        c.Method<&C::Clear>("procedure Clear;");
        c.Method<&C::Pack>("procedure Pack;");
        c.Method<&AreaReadFromFilerOf>("procedure ReadFromFiler(reader : TVirtualReader); override;");
        c.Method<&C::RemapTiles>("procedure RemapTiles(remapList : TIntegerList);");
        c.Method<&AreaWriteToFilerOf>("procedure WriteToFiler(writer : TVirtualWriter); override;");
        // The getter is the checked wrapper and the setter the engine's own, which is what lets a
        // script write outside the present range but not read there.
        c.IndexedProperty<&TileOf, &C::SetTile>("Property Tile[col, row : Integer]:Integer; Default;");
        c.IndexedProperty<&RowOf, nullptr>("Property Row[index : Integer]:TGLTiledAreaRow; Default;");
        c.Property<&C::RowMin, &C::SetRowMin>("RowMin", "Integer");
        c.Property<&C::RowMax, &C::SetRowMax>("RowMax", "Integer");
    }
    {
        using C = TGLTilePlane;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
        c.Property<&C::Tiles, &C::SetTiles>("Tiles", "TGLTiledArea");
        c.Property<&C::SortByMaterials, &C::SetSortByMaterials>("SortByMaterials", "Boolean");
    }
}

void GLTilePlane_impInitialization()
{
    RunBindingUnit("GLTilePlane_imp", RegisterGLTilePlane);
}

void GLTilePlane_impFinalization()
{
    FinishBindingUnit("GLTilePlane_imp");
}

} // namespace vx
