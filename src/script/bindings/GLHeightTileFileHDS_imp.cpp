/*
 * Binds TGLHeightTileFileHDS for scripts by pairing each Pascal declaration with the C++ member or
 * wrapper that carries it out. Create, Destroy and the plain functions are bound directly, while
 * StartPreparingData goes through a wrapper that first checks the tile and takes the pool lock.
 */
#include "script/bindings/GLHeightTileFileHDS_imp.h"

#include "engine/terrain/GLHeightTileFileHDS.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLHeightData_imp.h"

namespace vx {

namespace {

using C = TGLHeightTileFileHDS;

void StartPreparingDataOf(TKrellSelf<C> self, THeightData* heightData)
{
    THeightData& tile = ScriptOwnTile(*self, heightData);
    // The tile is checked before the lock is taken, so a refused tile throws with no lock held.
    TScriptPoolLock pool(*self);
    self->StartPreparingData(&tile);
}

} // namespace

void RegisterGLHeightTileFileHDS(TBindingUnit& u)
{
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&C::Height>("function Height : Integer; override;");
    c.Method<&C::OpenHTF>("function OpenHTF : THeightTileFile;");
    c.Method<&C::Width>("function Width : Integer; override;");
    c.Method<&StartPreparingDataOf>("procedure StartPreparingData(heightData : THeightData); override;");
}

void GLHeightTileFileHDS_impInitialization()
{
    RunBindingUnit("GLHeightTileFileHDS_imp", RegisterGLHeightTileFileHDS);
}

void GLHeightTileFileHDS_impFinalization()
{
    FinishBindingUnit("GLHeightTileFileHDS_imp");
}

} // namespace vx
