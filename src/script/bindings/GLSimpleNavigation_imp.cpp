/*
 * Offers the simple mouse navigation, its key combinations and their collection to scripts. The
 * enumerations, the event type and the shift state are registered ahead of the classes whose
 * declarations use them. Most members are bound directly; writing an element of Items goes through
 * SetCombinationOf, which checks the index and copies into the item.
 */
#include "script/bindings/GLSimpleNavigation_imp.h"

#include "engine/window/GLSimpleNavigation.h"
#include "script/bindings/BindingRegistry.h"

#include <string>

namespace vx {

namespace {

using K = TGLSimpleNavigationKeyCombinations;

// The collection has no item setter: an item is replaced through its Assign, as collections replace items; a
// script's index is checked first.
void SetCombinationOf(TKrellSelf<K> self, int32_t Index, TGLSimpleNavigationKeyCombination* Val)
{
    // With three items, 0 to 2 pass while -1 and 3 raise EListError; an empty collection refuses
    // every index.
    if (Index < 0 || Index >= self->Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    // The item object at Index stays in the collection and takes over the content of Val, which
    // remains a separate object.
    self->Items(Index)->Assign(Val);
}

} // namespace

void RegisterGLSimpleNavigation(TBindingUnit& u)
{
    u.RttiType<TGLSimpleNavigationOption>();
    u.RttiType<TGLSimpleNavigationOptions>();
    u.RttiType<TGLSimpleNavigationAction>();
    u.RttiType<TSimpleNavigationCustomActionEvent>();
    // The shift state that Add takes, which no earlier unit registers.
    u.RttiType<TShiftState>();

    {
        using C = TGLSimpleNavigationKeyCombination;
        auto& c = u.Class<C>();
        c.Constructor<TCollection*>("constructor Create(Collection : TCollection); override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    }
    {
        auto& c = u.Class<K>();
        // Add has two overloads, so its bare address would be ambiguous as a template argument.
        // The cast picks one, and the text beside it must list the same parameters.
        c.Method<static_cast<TGLSimpleNavigationKeyCombination* (K::*)(TShiftState, TGLSimpleNavigationAction, bool)>(
            &K::Add)>("function Add(const AShiftState: TShiftState; const AAction: TGLSimpleNavigationAction; const "
                      "AExitOnMatch: Boolean = True): TGLSimpleNavigationKeyCombination; overload;");
        c.Method<static_cast<TGLSimpleNavigationKeyCombination* (K::*)()>(&K::Add)>(
            "function Add: TGLSimpleNavigationKeyCombination; overload;");
        c.IndexedProperty<&K::Items, &SetCombinationOf, &K::Count>(
            "Property Items[Index: Integer]:TGLSimpleNavigationKeyCombination; Default;");
    }
    {
        using C = TGLSimpleNavigation;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    }
}

void GLSimpleNavigation_impInitialization()
{
    RunBindingUnit("GLSimpleNavigation_imp", RegisterGLSimpleNavigation);
}

void GLSimpleNavigation_impFinalization()
{
    FinishBindingUnit("GLSimpleNavigation_imp");
}

} // namespace vx
