/*
 * Binds the asynchronous height source, its events and its thread class for scripts. Calls that
 * take a tile go through OnOwnTile, which checks the tile and takes the pool lock where needed,
 * while the thread's own methods are bound only to be refused.
 */
#include "script/bindings/GLAsyncHDS_imp.h"

#include "engine/terrain/GLAsyncHDS.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLHeightData_imp.h"

namespace vx {

namespace {

using C = TGLAsyncHDS;

// Preparing steps run under the pool lock, as on the worker; the others as the engine calls them.
template <void (C::*M)(THeightData*), bool Preparing> void OnOwnTile(TKrellSelf<C> self, THeightData* heightData)
{
    // The tile is resolved against this height source first, so a tile that is refused never gets
    // as far as the lock or the engine method.
    THeightData& tile = ScriptOwnTile(*self, heightData);
    if constexpr (Preparing) {
        // The lock lasts to the end of this block and is released even if the method throws;
        // Preparing is fixed at compile time for each binding.
        TScriptPoolLock pool(*self);
        (self.Self->*M)(&tile);
    } else {
        (self.Self->*M)(&tile);
    }
}

// The tile threads run their bodies and their main-thread step themselves.
void RefuseThreadCall(TKrellSelf<TGLAsyncHDThread>)
{
    // Thrown unconditionally, so the thread object is not touched.
    throw EThread("A tile thread is run by its height source only");
}

} // namespace

void RegisterGLAsyncHDS(TBindingUnit& u)
{
    u.RttiType<C::TIdleEvent>();
    u.RttiType<C::TNewTilePreparedEvent>();
    u.RttiType<TUseDirtyTiles>();

    {
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::ThreadCount>("function ThreadCount : Integer;");
        c.Method<&C::TilesUpdated>("function TilesUpdated : Boolean;");
        c.Method<&OnOwnTile<&C::BeforePreparingData, true>>(
            "procedure BeforePreparingData(heightData : THeightData); override;");
        // Bound with Preparing false, so no pool lock is taken around it, unlike the two preparing
        // steps beside it.
        c.Method<&OnOwnTile<&C::NewTilePrepared, false>>("procedure NewTilePrepared(heightData : THeightData);");
        c.Method<&OnOwnTile<&C::StartPreparingData, true>>(
            "procedure StartPreparingData(heightData : THeightData); override;");
        c.Method<&C::ThreadIsIdle>("procedure ThreadIsIdle; override;");
        c.Method<&C::TilesUpdatedFlagReset>("procedure TilesUpdatedFlagReset;");
        c.Method<&C::WaitFor>("procedure WaitFor(TimeOut:integer=2000);");
    }
    {
        auto& c = u.Class<TGLAsyncHDThread>();
        // One adapter serves both declarations, since neither has parameters and both end in the
        // same error.
        c.Method<&RefuseThreadCall>("procedure Execute; override;");
        c.Method<&RefuseThreadCall>("procedure Sync;");
    }
}

void GLAsyncHDS_impInitialization()
{
    RunBindingUnit("GLAsyncHDS_imp", RegisterGLAsyncHDS);
}

void GLAsyncHDS_impFinalization()
{
    FinishBindingUnit("GLAsyncHDS_imp");
}

} // namespace vx
