#include "script/bindings/GLAsyncHDS_imp.h"

#include "engine/terrain/GLAsyncHDS.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

using C = TGLAsyncHDS;

// A tile the filter is asked to work on must be one of its own that still lives.
THeightData* OwnTile(C& filter, THeightData* tile)
{
    if (tile == nullptr || !IsLiveInstance(tile))
        throw EInvalidPointer();
    if (tile->Owner() != &filter)
        throw EInvalidOperation("The height data belongs to another source");
    return tile;
}

template <void (C::*M)(THeightData*)> void OnOwnTile(TKrellSelf<C> self, THeightData* heightData)
{
    (self.Self->*M)(OwnTile(*self, heightData));
}

// The tile threads run their bodies and their main-thread step themselves.
void RefuseThreadCall(TKrellSelf<TGLAsyncHDThread>)
{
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
        c.Method<&OnOwnTile<&C::BeforePreparingData>>(
            "procedure BeforePreparingData(heightData : THeightData); override;");
        c.Method<&OnOwnTile<&C::NewTilePrepared>>("procedure NewTilePrepared(heightData : THeightData);");
        c.Method<&OnOwnTile<&C::StartPreparingData>>(
            "procedure StartPreparingData(heightData : THeightData); override;");
        c.Method<&C::ThreadIsIdle>("procedure ThreadIsIdle; override;");
        c.Method<&C::TilesUpdatedFlagReset>("procedure TilesUpdatedFlagReset;");
        c.Method<&C::WaitFor>("procedure WaitFor(TimeOut:integer=2000);");
    }
    {
        auto& c = u.Class<TGLAsyncHDThread>();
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
