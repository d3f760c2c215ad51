// Tile maps: rows and areas with their ranges, packing, remapping and archives, and the tile plane's drawing.
#include "engine/objects/GLTilePlane.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "rtl/SysUtils.h"

#include <limits>
#include <utility>
#include <vector>

namespace vx {

namespace {

// The widest row and the tallest area: a script or an archive may not ask for more than 64 MB of cells at once.
constexpr int64_t cMaxTileSpan = int64_t{1} << 24;

// Registration and unregistration walk this one list, so the two cannot drift apart. Being a local
// static, it is built on the first call and does not depend on the order in which other units set
// up their globals.
const std::vector<TClass>& StreamedClasses()
{
    static const std::vector<TClass> classes{TGLTilePlane::StaticClass(), TGLTiledAreaRow::StaticClass(),
                                             TGLTiledArea::StaticClass()};
    return classes;
}

// Called before a list grows, so a refused span leaves the cells as they were. The 64-bit
// parameters keep the subtraction from overflowing for ranges far apart. From 0, a last index of
// 16777215 passes and 16777216 raises.
void CheckSpan(int64_t first, int64_t last)
{
    if (last - first + 1 > cMaxTileSpan)
        throw EListError(Format("Tile map span %d … %d too wide", {first, last}));
}

// The last index of count entries from first; raises for archives whose range leaves the Integer range.
int32_t LastIndex(int32_t first, int32_t count)
{
    // Adding in 64 bits lets the overflow be seen instead of wrapping: INT_MAX with one entry
    // gives INT_MAX, with two it raises. A count of 0 gives first - 1, the empty range used
    // throughout these classes.
    const int64_t last = int64_t{first} + count - 1;
    if (last > std::numeric_limits<int32_t>::max())
        throw EFilerException(Format("Tile map range from %d of %d entries out of range", {first, count}));
    return static_cast<int32_t>(last);
}

[[noreturn]] void BrokenObjectListArchive()
{
    throw Exception("Broken ObjectList archive");
}

// Column and row in 64 bits: the far edge of a tile at index INT_MAX is INT_MAX + 1.
void TexturedVertex(int64_t c, int64_t r)
{
    // The texture coordinate equals the position, so each cell spans exactly one unit of texture.
    // It must be set before the vertex, since glVertex takes over whatever coordinate is current.
    xglTexCoord2f(static_cast<float>(c), static_cast<float>(r));
    glVertex2f(static_cast<float>(c), static_cast<float>(r));
}

void TileQuad(int64_t c, int64_t r)
{
    // The corners run counterclockwise seen from +Z, which agrees with the normal (0, 0, 1) that
    // BuildList sets.
    TexturedVertex(c, r);
    TexturedVertex(c + 1, r);
    TexturedVertex(c + 1, r + 1);
    TexturedVertex(c, r + 1);
}

} // namespace

void GLTilePlaneInitialization()
{
    for (TClass cls : StreamedClasses())
        RegisterClass(cls);
}

void GLTilePlaneFinalization()
{
    // Unregisters in the reverse of the order of registration.
    const std::vector<TClass>& classes = StreamedClasses();
    for (auto it = classes.rbegin(); it != classes.rend(); ++it)
        UnRegisterClass(*it);
}

// ---- Row ----

TGLTiledAreaRow::TGLTiledAreaRow() : data_(std::make_unique<TIntegerList>()) {}

TGLTiledAreaRow::~TGLTiledAreaRow() = default;

// Only the first column is written; the last one follows from the length of the data list when
// reading. The leading 0 is the version that ReadFromFiler checks.
void TGLTiledAreaRow::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    writer->WriteInteger(0);
    writer->WriteInteger(colMin_);
    data_->WriteToFiler(writer);
}

void TGLTiledAreaRow::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
    const int32_t colMin = reader->ReadInteger();
    // Everything is read and checked in locals first. The members change only in the last three
    // statements, which cannot raise, so a broken archive leaves the old row whole.
    auto data = std::make_unique<TIntegerList>();
    data->ReadFromFiler(reader);
    const int32_t colMax = LastIndex(colMin, data->Count());
    CheckSpan(colMin, colMax);
    data_ = std::move(data);
    colMin_ = colMin;
    colMax_ = colMax;
}

// Trims from the end first, while indices still count from the old ColMin. With ColMin 10 and the
// values 0 0 7 0 3 0, first is 2 and last is 4: ColMax becomes 14, two cells leave the front and
// ColMin becomes 12. Zeros between values stay.
void TGLTiledAreaRow::Pack()
{
    const int n = data_->Count();
    int first = 0;
    while (first < n && data_->Items(first) == 0)
        ++first;
    if (first == n) {
        data_->Clear();
        colMax_ = colMin_ - 1;
        return;
    }
    int last = n - 1;
    // Needs no lower bound: the scan above found a value other than 0, so this one stops there at
    // the latest.
    while (data_->Items(last) == 0)
        --last;
    data_->SetCount(last + 1);
    colMax_ = colMin_ + last;
    if (first > 0) {
        data_->DeleteItems(0, first);
        colMin_ += first;
    }
}

void TGLTiledAreaRow::RemapTiles(const TIntegerList* remapList)
{
    // A nil list counts as one without entries and turns every cell to 0. With the list 0, 5, 9 a
    // cell of 2 becomes 9, while 3 and -1 become 0. A cell of 0 is looked up too and takes entry
    // 0.
    const int32_t count = remapList != nullptr ? remapList->Count() : 0;
    for (int i = 0; i < data_->Count(); ++i) {
        const int32_t v = data_->Items(i);
        data_->SetItems(i, v >= 0 && v < count ? remapList->Items(v) : 0);
    }
}

int32_t TGLTiledAreaRow::Cell(int32_t col) const
{
    if (col < colMin_ || col > colMax_)
        return 0;
    return data_->Items(col - colMin_);
}

void TGLTiledAreaRow::SetCell(int32_t col, int32_t value)
{
    // An empty row has no range worth extending, whatever ColMin and ColMax still say, so it
    // restarts as the single cell col. Otherwise the gap up to col would be filled with zeros.
    if (Empty()) {
        colMin_ = col;
        colMax_ = col;
        data_->Add(value);
        return;
    }
    if (col < colMin_)
        SetColMin(col);
    if (col > colMax_)
        SetColMax(col);
    data_->SetItems(col - colMin_, value);
}

void TGLTiledAreaRow::SetColMin(int32_t value)
{
    if (value > colMax_) {
        data_->Clear();
    } else if (value < colMin_) {
        // The span is checked before anything is inserted. ColMax keeps its place and the new
        // zeros push the old values back, so each value stays at its column: from 3 down to 1
        // inserts two zeros.
        CheckSpan(value, colMax_);
        data_->InsertNulls(0, colMin_ - value);
    } else {
        data_->DeleteItems(0, value - colMin_);
    }
    colMin_ = value;
}

void TGLTiledAreaRow::SetColMax(int32_t value)
{
    if (value < colMin_) {
        data_->Clear();
    } else {
        CheckSpan(colMin_, value);
        // The length is compared with the data itself and not with the old ColMax, so one
        // computation serves growing and cutting. With ColMin 2, a value of 6 asks for 5 cells.
        const int count = value - colMin_ + 1;
        if (count > data_->Count())
            data_->AddNulls(count - data_->Count());
        else
            data_->SetCount(count);
    }
    colMax_ = value;
}

// ---- Area ----

TGLTiledArea::TGLTiledArea() : rows_(std::make_unique<TPersistentObjectList>()) {}

// The area owns its rows through plain pointers in the list, so they are cleaned out before the
// list itself goes.
TGLTiledArea::~TGLTiledArea()
{
    rows_->Clean();
}

void TGLTiledArea::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    writer->WriteInteger(0);
    writer->WriteInteger(rowMin_);
    rows_->WriteToFiler(writer);
}

void TGLTiledArea::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
    const int32_t rowMin = reader->ReadInteger();
    auto rows = std::make_unique<TPersistentObjectList>();
    // Each entry is checked before it reads itself: an archive naming another class is refused before its data.
    struct TRowsOnly : TObject {
        void Created(TObject* sender)
        {
            if (dynamic_cast<TGLTiledAreaRow*>(sender) == nullptr)
                BrokenObjectListArchive();
        }
    } rowsOnly;
    // The new rows stay apart until the whole list is read and its range accepted. Then the old
    // rows are cleaned out and the new list takes their place; on any failure the rows read so far
    // are cleaned out and the exception goes on.
    try {
        rows->ReadFromFilerWithEvent(reader, MakeMethod<&TRowsOnly::Created>(&rowsOnly));
        const int32_t rowMax = LastIndex(rowMin, rows->Count());
        CheckSpan(rowMin, rowMax);
        rows_->Clean();
        rows_ = std::move(rows);
        rowMin_ = rowMin;
        rowMax_ = rowMax;
    } catch (...) {
        rows->Clean();
        throw;
    }
}

void TGLTiledArea::Clear()
{
    rows_->Clean();
    rowMin_ = 0;
    rowMax_ = -1;
}

void TGLTiledArea::Pack()
{
    // One pass packs the rows, frees those left empty and notes the first and last index still
    // holding a row. Empty rows in between stay as nil entries, since a row's number is its
    // position in the list.
    const int n = rows_->Count();
    int first = -1;
    int last = -1;
    for (int i = 0; i < n; ++i) {
        auto* row = static_cast<TGLTiledAreaRow*>(rows_->Items(i));
        if (row == nullptr)
            continue;
        row->Pack();
        if (row->Empty()) {
            delete row;
            rows_->SetItems(i, nullptr);
            continue;
        }
        if (first < 0)
            first = i;
        last = i;
    }
    if (first < 0) {
        rows_->Clean();
        rowMax_ = rowMin_ - 1;
        return;
    }
    // The entries cut at both ends are nil by now, so nothing is left to free there. The tail goes
    // first because last still counts from the old front. With RowMin 5, first 2 and last 4, the
    // area ends up as rows 7 to 9.
    rows_->SetCount(last + 1);
    rows_->DeleteItems(0, first);
    rowMin_ += first;
    rowMax_ = rowMin_ + (last - first);
}

void TGLTiledArea::RemapTiles(const TIntegerList* remapList)
{
    for (int i = 0; i < rows_->Count(); ++i)
        if (auto* row = static_cast<TGLTiledAreaRow*>(rows_->Items(i)))
            row->RemapTiles(remapList);
}

TGLTiledAreaRow* TGLTiledArea::Row(int32_t index) const
{
    if (index < rowMin_ || index > rowMax_)
        return nullptr;
    return static_cast<TGLTiledAreaRow*>(rows_->Items(index - rowMin_));
}

int32_t TGLTiledArea::Tile(int32_t col, int32_t row) const
{
    const TGLTiledAreaRow* r = Row(row);
    return r != nullptr ? r->Cell(col) : 0;
}

void TGLTiledArea::SetTile(int32_t col, int32_t row, int32_t value)
{
    // The entry for the row is made first, as nil, and the row object only below. Setting a tile
    // in row 5 of an area with rows 0 to 2 adds three nil entries, of which only the last gets a
    // row.
    if (Empty()) {
        rowMin_ = row;
        rowMax_ = row;
        rows_->Add(nullptr);
    } else {
        if (row < rowMin_)
            SetRowMin(row);
        if (row > rowMax_)
            SetRowMax(row);
    }
    const int index = row - rowMin_;
    auto* r = static_cast<TGLTiledAreaRow*>(rows_->Items(index));
    if (r == nullptr) {
        r = new TGLTiledAreaRow();
        rows_->SetItems(index, r);
    }
    r->SetCell(col, value);
}

void TGLTiledArea::SetRowMin(int32_t value)
{
    if (value > rowMax_) {
        rows_->Clean();
    } else if (value < rowMin_) {
        CheckSpan(value, rowMax_);
        rows_->InsertNils(0, rowMin_ - value);
    } else {
        // Unlike the nil entries cut by Pack, these may still hold rows, so they are freed along
        // with their entries.
        rows_->DeleteAndFreeItems(0, value - rowMin_);
    }
    rowMin_ = value;
}

void TGLTiledArea::SetRowMax(int32_t value)
{
    if (value < rowMin_) {
        rows_->Clean();
    } else if (value > rowMax_) {
        CheckSpan(rowMin_, value);
        rows_->AddNils(value - rowMax_);
    } else {
        // Rows are counted from RowMin: with rows 2 to 8 and a new last row 4, keep is 3 and the
        // four rows 5 to 8 are freed.
        const int keep = value - rowMin_ + 1;
        rows_->DeleteAndFreeItems(keep, rows_->Count() - keep);
    }
    rowMax_ = value;
}

// ---- Tile plane ----

TGLTilePlane::TGLTilePlane(TComponent* AOwner)
    : TGLImmaterialSceneObject(AOwner), tiles_(std::make_unique<TGLTiledArea>())
{}

TGLTilePlane::~TGLTilePlane()
{
    // Without this the library would still notify the destroyed plane when it is freed itself.
    if (materialLibrary_ != nullptr)
        materialLibrary_->RemoveFreeNotification(this);
}

void TGLTilePlane::Publish(TPublisher& p)
{
    using O = TGLTilePlane;
    p.Property("NoZWrite", &O::NoZWrite, &O::SetNoZWrite);
    p.Property("MaterialLibrary", &O::MaterialLibrary, &O::SetMaterialLibrary);
}

void TGLTilePlane::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == materialLibrary_) {
        // The library is being freed: it is only forgotten.
        materialLibrary_ = nullptr;
        StructureChanged();
    }
    inherited::Notification(AComponent, Operation);
}

void TGLTilePlane::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // Has to come before the inherited call, under which the display list is built. Once a list
    // exists its materials are not prepared again.
    if (!ListHandleAllocated() && materialLibrary_ != nullptr)
        materialLibrary_->Materials()->PrepareBuildList();
    inherited::DoRender(rci, renderSelf, renderChildren);
}

void TGLTilePlane::BuildList(TRenderContextInfo& rci)
{
    if (materialLibrary_ == nullptr)
        return;
    TGLLibMaterials* materials = materialLibrary_->Materials();
    const int32_t materialCount = materials->Count();
    glNormal3f(0, 0, 1);
    // The mask is recorded along with the quads and set back to GL_TRUE at the end, so that what
    // is drawn after the plane writes depth again.
    if (noZWrite_)
        glDepthMask(GL_FALSE);
    // A material may need several passes: UnApply returns true as long as another one follows, and
    // the quads are then issued again. glBegin and glEnd sit inside the loop because state may not
    // change between them.
    auto drawWith = [&](int32_t index, const auto& draw) {
        TGLLibMaterial* material = materials->Items(index);
        material->Apply(rci);
        do {
            glBegin(GL_QUADS);
            draw();
            glEnd();
        } while (material->UnApply(rci));
    };
    TGLTiledArea& area = *tiles_;
    if (sortByMaterials_) {
        // One bucket per material, filled row by row, so that each material is applied once
        // however its tiles are scattered. Buckets are drawn by rising index, and tiles within one
        // keep their map order.
        std::vector<std::vector<std::pair<int32_t, int32_t>>> byMaterial(static_cast<size_t>(materialCount));
        // The loops count in 64 bits so that a last index of INT_MAX ends them.
        for (int64_t r = area.RowMin(); r <= area.RowMax(); ++r) {
            const TGLTiledAreaRow* row = area.Row(static_cast<int32_t>(r));
            if (row == nullptr)
                continue;
            for (int64_t c = row->ColMin(); c <= row->ColMax(); ++c) {
                // Masking leaves 0 to 65535 even for negative cells: 0x10002 gives 2 and -1 gives
                // 65535. A cell of 0 inside a row's range is therefore drawn with material 0; only
                // cells outside the range and nil rows draw nothing.
                const int32_t index = row->Cell(static_cast<int32_t>(c)) & 0xFFFF;
                if (index < materialCount)
                    byMaterial[static_cast<size_t>(index)].emplace_back(static_cast<int32_t>(c),
                                                                        static_cast<int32_t>(r));
            }
        }
        for (int32_t index = 0; index < materialCount; ++index) {
            const auto& quads = byMaterial[static_cast<size_t>(index)];
            if (quads.empty())
                continue;
            drawWith(index, [&] {
                for (const auto& [c, r] : quads)
                    TileQuad(c, r);
            });
        }
    } else {
        // The loops count in 64 bits so that a last index of INT_MAX ends them.
        for (int64_t r = area.RowMin(); r <= area.RowMax(); ++r) {
            const TGLTiledAreaRow* row = area.Row(static_cast<int32_t>(r));
            if (row == nullptr)
                continue;
            for (int64_t c = row->ColMin(); c <= row->ColMax(); ++c) {
                const int32_t index = row->Cell(static_cast<int32_t>(c)) & 0xFFFF;
                if (index < materialCount)
                    drawWith(index, [&] { TileQuad(c, r); });
            }
        }
    }
    if (noZWrite_)
        glDepthMask(GL_TRUE);
}

void TGLTilePlane::SetNoZWrite(bool value)
{
    if (value == noZWrite_)
        return;
    noZWrite_ = value;
    StructureChanged();
}

void TGLTilePlane::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    if (value == materialLibrary_)
        return;
    if (materialLibrary_ != nullptr) {
        // The existing display list was built with the old library's materials, so it is dropped
        // before the plane lets go of that library.
        DestroyHandle();
        materialLibrary_->RemoveFreeNotification(this);
    }
    materialLibrary_ = value;
    if (value != nullptr)
        value->FreeNotification(this);
    StructureChanged();
}

void TGLTilePlane::SetTiles(TGLTiledArea* value)
{
    if (value == tiles_.get())
        return;
    // The plane keeps its own area and takes over the contents; the object passed in stays the
    // caller's. Cells edited through Tiles() do not come through here, and an area has no link
    // back to the plane to report them.
    tiles_->Assign(value);
    StructureChanged();
}

void TGLTilePlane::SetSortByMaterials(bool value)
{
    // Assigning the same value also triggers a rebuild, as there is no comparison here.
    sortByMaterials_ = value;
    StructureChanged();
}

} // namespace vx
