/*
 * Registers the textured height-data source for scripts: the initialisation hands the registering
 * routine to the registry under the unit's name, and that routine ties each Pascal declaration to
 * the engine member or wrapper behind it.
 */
#include "script/bindings/GLTexturedHDS_imp.h"

#include "engine/terrain/GLTexturedHDS.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

void StartPreparingDataOf(TKrellSelf<TGLTexturedHDS> self, THeightData* heightData)
{
    self->StartPreparingData(&Referenced(heightData));
}

} // namespace

void RegisterGLTexturedHDS(TBindingUnit& u)
{
    using C = TGLTexturedHDS;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    // The cast spells out the TGLRect signature, because an overloaded member cannot be a template
    // argument until one overload is chosen.
    c.Method<static_cast<void (C::*)(const TGLRect&)>(&C::MarkDirty)>(
        "procedure MarkDirty(const area : TGLRect); override;");
    c.Method<&StartPreparingDataOf>("procedure StartPreparingData(heightData : THeightData); override;");
}

void GLTexturedHDS_impInitialization()
{
    RunBindingUnit("GLTexturedHDS_imp", RegisterGLTexturedHDS);
}

void GLTexturedHDS_impFinalization()
{
    FinishBindingUnit("GLTexturedHDS_imp");
}

} // namespace vx
