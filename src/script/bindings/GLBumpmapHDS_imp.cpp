#include "script/bindings/GLBumpmapHDS_imp.h"

#include "engine/scene/GLGraphics.h"
#include "engine/terrain/GLBumpmapHDS.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

using C = TGLBumpmapHDS;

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
    // Notification is left out: no unit registers TOperation.
    c.Method<&OnOwnTile<&C::PreparingData>>("procedure PreparingData(heightData : THeightData); override;");
    c.Method<&OnOwnTile<&C::Release>>("procedure Release(heightData : THeightData); override;");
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
