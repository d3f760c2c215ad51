// GLHeightData_imp: the height-data tiles and sources of GLHeightData for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLHeightData(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLHeightData_impInitialization();
void GLHeightData_impFinalization();

} // namespace vx

#include <cstddef>

namespace vx {

class THeightData;
class THeightDataSource;

// Whether p .. p + bytes lies in the small-integer samples that a tile living now handed to a script through
// SmallIntData: the tile still holds those samples (its type unchanged, not released since).
bool IsScriptTileSmallInts(const void* p, size_t bytes);

// A tile a script asks a source to work on: one of the source's own that still lives, else EInvalidPointer (nil or
// gone) or EInvalidOperation.
THeightData& ScriptOwnTile(THeightDataSource& source, THeightData* tile);

// The source's pool lock for a script's call that prepares a tile, as the worker holds it while it prepares one.
class TScriptPoolLock {
public:
    explicit TScriptPoolLock(THeightDataSource& source);
    ~TScriptPoolLock();
    TScriptPoolLock(const TScriptPoolLock&) = delete;
    TScriptPoolLock& operator=(const TScriptPoolLock&) = delete;

private:
    THeightDataSource& source_;
};

} // namespace vx
