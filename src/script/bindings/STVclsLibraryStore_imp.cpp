/*
 * Opens the store of user components to scripts: finding, adding, naming and deleting them. Adding
 * and naming go through adapters that check the component first; the other methods bind to the
 * store directly.
 */
#include "script/bindings/STVclsLibraryStore_imp.h"

#include "kernel/STVclsLibraryStore.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

// The store names and takes the component it is given; a script may pass nil.
void VclAddOf(TKrellSelf<TVclsLibraryStore> self, TComponent* aVcl)
{
    // Referenced runs before VclAdd is entered, so a refused nil leaves the store unchanged.
    self->VclAdd(&Referenced(aVcl));
}

// Checks as VclAddOf does, but only names the component and does not add it.
void VclSetNameOf(TKrellSelf<TVclsLibraryStore> self, TComponent* aVcl)
{
    self->VclSetName(&Referenced(aVcl));
}

} // namespace

void RegisterSTVclsLibraryStore(TBindingUnit& u)
{
    using C = TVclsLibraryStore;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); Override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&C::VclFind>("Function VclFind(Const aVclName:string):TComponent;");
    c.Method<&C::Clear>("Procedure Clear;");
    c.Method<&VclAddOf>("Procedure VclAdd(aVcl:TComponent);");
    c.Method<&C::VclDelete>("Procedure VclDelete(aVcl:TComponent);");
    c.Method<&VclSetNameOf>("Procedure VclSetName(aVcl:TComponent);");
    // Without a setter, scripts can read the stage but not set it.
    c.Property<&C::LoadStage, nullptr>("LoadStage", "integer");
}

void STVclsLibraryStore_impInitialization()
{
    RunBindingUnit("STVclsLibraryStore_imp", RegisterSTVclsLibraryStore);
}

void STVclsLibraryStore_impFinalization()
{
    FinishBindingUnit("STVclsLibraryStore_imp");
}

} // namespace vx
