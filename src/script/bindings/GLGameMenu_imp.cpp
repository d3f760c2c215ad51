/*
 * Brings the in-scene menu to scripts, with its selection calls, drawing and a per-item enabled
 * flag. The flag is reached through a getter and a setter that share one index check, so a bad
 * index fails the same way on reading and on writing.
 */
#include "script/bindings/GLGameMenu_imp.h"

#include "engine/objects/GLGameMenu.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

#include <string>

namespace vx {

namespace {

// An item's flag lives in the item list: an index outside it is a list error, as for every list a script indexes.
void CheckItemIndex(const TGLGameMenu& menu, int32_t AIndex)
{
    // Valid indexes run from 0 to Count - 1: with three items 2 passes, while 3 and -1 raise the
    // error. An empty menu refuses every index.
    if (AIndex < 0 || AIndex >= menu.Items()->Count())
        detail::RaiseListIndex(AIndex);
}

bool GetEnableOf(TKrellSelf<TGLGameMenu> self, int32_t AIndex)
{
    CheckItemIndex(*self.Self, AIndex);
    return self->Enabled(AIndex);
}

void SetEnableOf(TKrellSelf<TGLGameMenu> self, int32_t AIndex, bool Val)
{
    // The check precedes the write, so a refused index leaves the menu unchanged.
    CheckItemIndex(*self.Self, AIndex);
    self->SetEnabled(AIndex, Val);
}

void BuildListOf(TKrellSelf<TGLGameMenu> self, TRenderContextInfo& rci)
{
    // The engine draws with the record taken from this local, which has to live until BuildList
    // returns.
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

} // namespace

void RegisterGLGameMenu(TBindingUnit& u)
{
    u.RttiType<TGLGameMenuScale>();
    using C = TGLGameMenu;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
    c.Method<&C::MouseMenuSelect>("procedure MouseMenuSelect(const X, Y : Integer);");
    c.Method<&NotificationOf<C>>("procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
    c.Method<&C::SelectNext>("procedure SelectNext;");
    c.Method<&C::SelectPrev>("procedure SelectPrev;");
    // Default lets a script leave out the property name and write menu[1] for menu.Enabled[1].
    c.IndexedProperty<&GetEnableOf, &SetEnableOf>("Property Enabled[AIndex : Integer]:Boolean; Default;");
    c.Property<&C::SelectedText, nullptr>("SelectedText", "String");
}

void GLGameMenu_impInitialization()
{
    RunBindingUnit("GLGameMenu_imp", RegisterGLGameMenu);
}

void GLGameMenu_impFinalization()
{
    FinishBindingUnit("GLGameMenu_imp");
}

} // namespace vx
