/*
 * Declares the scaling behaviour to scripts: its version constant, style type and class members.
 * RunBindingUnit calls RegisterBehaviour_Scalling to collect the lines. Creation takes its own
 * path, through the registered item classes rather than a plain constructor, so a class can be
 * created here only if it has such a registration.
 */
#include "script/bindings/Behaviour_Scalling_imp.h"

#include "engine/effects/Behaviour_Scalling.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

using C = TGLScallingBehaviour;

// The behaviour (or the script's descendant class) made through its registered item class, appended to aOwner
// when there is one.
C* CreateScallingOf(TKrellCreation creation, TXCollection* aOwner)
{
    // An instance that the creation already carries is returned as it is; aOwner is not used then.
    if (C* self = InheritedCreateSelf<C>(creation))
        return self;
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : C::StaticClass();
    const TXCollectionItemClass itemClass = FindXCollectionItemClass(wanted->Name());
    // The lookup goes by name, so the class found is compared with the wanted one: a different
    // class of the same name is refused, as is an entry that has no NewInstance.
    if (itemClass == nullptr || itemClass->Class != wanted || itemClass->NewInstance == nullptr)
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    auto* made = dynamic_cast<C*>(itemClass->Create(aOwner));
    if (made == nullptr)
        throw EInvalidCast();
    return made;
}

} // namespace

void RegisterBehaviour_Scalling(TBindingUnit& u)
{
    u.IntConstant("Scalling_Behaviour_Version", Scalling_Behaviour_Version);
    u.RttiType<TScallingBehaviourStyle>();

    auto& c = u.Class<C>();
    c.Method<&CreateScallingOf>("constructor Create(aOwner : TXCollection); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&C::FriendlyDescription>("class function FriendlyDescription : String; override;");
    c.Method<&C::FriendlyName>("class function FriendlyName : String; override;");
    c.Method<&C::UniqueItem>("class function UniqueItem: boolean; override;");
    c.Method<&C::Assign>("procedure Assign(Source: TPersistent); override;");
    c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
}

void Behaviour_Scalling_impInitialization()
{
    RunBindingUnit("Behaviour_Scalling_imp", RegisterBehaviour_Scalling);
}

void Behaviour_Scalling_impFinalization()
{
    FinishBindingUnit("Behaviour_Scalling_imp");
}

} // namespace vx
