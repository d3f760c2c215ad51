// Tile maps: a sparse grid of tile values (rows of cells, each row holding a range of columns) drawn in the local XY
// plane one unit square a cell, each tile with the material of its index in a material library.
#pragma once

#include "engine/base/PersistentClasses.h"
#include "engine/base/VectorLists.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"

#include <cstdint>
#include <memory>

namespace vx {

// The cells of one row, columns ColMin … ColMax; cells outside read 0.
class TGLTiledAreaRow : public TPersistentObject {
    VX_CLASS(TGLTiledAreaRow, TPersistentObject)
public:
    TGLTiledAreaRow();
    ~TGLTiledAreaRow() override;

    // Integer 0, ColMin, the data list. Reading raises EFilerException for another version and changes nothing
    // when it fails.
    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    bool Empty() const { return data_->Count() == 0; }
    // Cuts zeros off both ends; a row of zeros only becomes empty.
    void Pack();
    // Every value v becomes remapList[v], or 0 where the list has no such entry.
    void RemapTiles(const TIntegerList* remapList);

    int32_t Cell(int32_t col) const;
    // Widens the row to take col.
    void SetCell(int32_t col, int32_t value);
    int32_t ColMin() const { return colMin_; }
    // Zeros come in at the front, or values leave it; above ColMax the row empties.
    void SetColMin(int32_t value);
    int32_t ColMax() const { return colMax_; }
    // Zeros come in at the end, or values leave it; below ColMin the row empties.
    void SetColMax(int32_t value);
    TIntegerList* Data() const { return data_.get(); }

private:
    int32_t colMin_ = 0;
    int32_t colMax_ = -1;
    std::unique_ptr<TIntegerList> data_;
};

// The rows RowMin … RowMax of a tile map, each present or nil.
class TGLTiledArea : public TPersistentObject {
    VX_CLASS(TGLTiledArea, TPersistentObject)
public:
    TGLTiledArea();
    ~TGLTiledArea() override;

    // Integer 0, RowMin, the row list (nil entries as nil). Reading raises EFilerException for another version and
    // "Broken ObjectList archive" for an entry that is not a row; the area is replaced only by a whole read.
    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    bool Empty() const { return rows_->Count() == 0; }
    void Clear();
    // Packs every row, frees the empty ones and cuts the list to the rows left.
    void Pack();
    void RemapTiles(const TIntegerList* remapList);

    int32_t Tile(int32_t col, int32_t row) const;
    // Widens the area to take row, creating the row when it is nil.
    void SetTile(int32_t col, int32_t row, int32_t value);
    // The row of that number; nil outside the area or where it has none.
    TGLTiledAreaRow* Row(int32_t index) const;
    int32_t RowMin() const { return rowMin_; }
    void SetRowMin(int32_t value);
    int32_t RowMax() const { return rowMax_; }
    void SetRowMax(int32_t value);

private:
    int32_t rowMin_ = 0;
    int32_t rowMax_ = -1;
    std::unique_ptr<TPersistentObjectList> rows_;
};

// Draws its tile map: the low 16 bits of a tile are the index of its material in MaterialLibrary; indices at or
// beyond the library's count are skipped.
class TGLTilePlane : public TGLImmaterialSceneObject {
    VX_CLASS(TGLTilePlane, TGLImmaterialSceneObject)
public:
    explicit TGLTilePlane(TComponent* AOwner);
    ~TGLTilePlane() override;
    static void Publish(TPublisher& p);

    // Prepares the library's materials before the first build.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    // Nothing without a material library.
    void BuildList(TRenderContextInfo& rci) override;

    bool NoZWrite() const { return noZWrite_; }
    void SetNoZWrite(bool value);
    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    TGLTiledArea* Tiles() const { return tiles_.get(); }
    void SetTiles(TGLTiledArea* value);
    // Tiles drawn material by material, each material applied once; otherwise tile by tile.
    bool SortByMaterials() const { return sortByMaterials_; }
    void SetSortByMaterials(bool value);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    bool noZWrite_ = false;
    TGLMaterialLibrary* materialLibrary_ = nullptr;
    std::unique_ptr<TGLTiledArea> tiles_;
    bool sortByMaterials_ = true;
};

} // namespace vx
