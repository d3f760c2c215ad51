// HeightTileFile_imp: the height-tile file of HeightTileFile for scripts.
#pragma once

#include "script/core/KrellNativeCall.h"

#include <cstdint>

namespace vx {

class TBindingUnit;
class THeightTileFile;
class TList;

// The file's members that take or give raw pointers and indexes, with the checks the file lacks; the world's own
// file reader, a descendant, registers them too.
namespace heighttilefile_imp {

void CompressTileOf(TKrellSelf<THeightTileFile> self, int32_t aLeft, int32_t aTop, int32_t aWidth, int32_t aHeight,
                    void* aData);
void ExtractRowOf(TKrellSelf<THeightTileFile> self, int32_t x, int32_t y, int32_t len, void* dest);
void* GetTileOf(TKrellSelf<THeightTileFile> self, int32_t aLeft, int32_t aTop, void* pTileInfo);
void* XYTileInfoOf(TKrellSelf<THeightTileFile> self, int32_t anX, int32_t anY);
int32_t IndexOfTileOf(TKrellSelf<THeightTileFile> self, void* aTile);
int32_t TileCompressedSizeOf(TKrellSelf<THeightTileFile> self, int32_t tileIndex);
void TilesInRectOf(TKrellSelf<THeightTileFile> self, int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom,
                   TList* destList);
void* TileOf(TKrellSelf<THeightTileFile> self, int32_t index);

} // namespace heighttilefile_imp

// The unit's lines, one per declaration.
void RegisterHeightTileFile(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void HeightTileFile_impInitialization();
void HeightTileFile_impFinalization();

} // namespace vx
