/*
 * Registers the bump-map height source for scripts. Calls that take a tile as an override go
 * through OnOwnTile, which resolves the script's tile against this source and, for preparing
 * steps, holds the pool lock around the engine member.
 */
#include "script/bindings/GLBumpmapHDS_imp.h"

#include "engine/scene/GLGraphics.h"
#include "engine/terrain/GLBumpmapHDS.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLHeightData_imp.h"

namespace vx {

namespace {

using C = TGLBumpmapHDS;

// Preparing steps run under the pool lock, as on the worker; the others as the engine calls them.
template <void (C::*M)(THeightData*), bool Preparing> void OnOwnTile(TKrellSelf<C> self, THeightData* heightData)
{
    // Resolved ahead of both branches and outside the lock, so the member is called only once
    // ScriptOwnTile has given back a tile.
    THeightData& tile = ScriptOwnTile(*self, heightData);
    if constexpr (Preparing) {
        // The lock is a local of this branch and lasts exactly as long as the member call, also
        // when that call throws. With Preparing false this branch is not compiled in.
        TScriptPoolLock pool(*self);
        (self.Self->*M)(&tile);
    } else {
        (self.Self->*M)(&tile);
    }
}

void GenerateNormalMapOf(TKrellSelf<C> self, THeightData* heightData, TGLBitmap32* normalMap, float scale)
{
    self->GenerateNormalMap(&Referenced(heightData), &Referenced(normalMap), scale);
}

} // namespace

void RegisterGLBumpmapHDS(TBindingUnit& u)
{
    u.RttiType<C::TNewTilePreparedEvent>();

    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&GenerateNormalMapOf>(
        "procedure GenerateNormalMap(heightData : THeightData; normalMap : TGLBitmap32; scale : Single);");
    c.Method<&NotificationOf<C>>("procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
    // The flag must match the member: true takes the lock for PreparingData, false on the next
    // line runs Release without it.
    c.Method<&OnOwnTile<&C::PreparingData, true>>("procedure PreparingData(heightData : THeightData); override;");
    c.Method<&OnOwnTile<&C::Release, false>>("procedure Release(heightData : THeightData); override;");
    c.Method<&C::TrimTextureCache>("procedure TrimTextureCache(MaxTextureCount : Integer);");
}

void GLBumpmapHDS_impInitialization()
{
    RunBindingUnit("GLBumpmapHDS_imp", RegisterGLBumpmapHDS);
}

void GLBumpmapHDS_impFinalization()
{
    FinishBindingUnit("GLBumpmapHDS_imp");
}

} // namespace vx
