/*
 * Bridges two ways of naming an item class: scripts pass a TClass, while the engine's collections
 * work with a registered TXCollectionItemClass. ItemClassOf converts towards the engine and
 * ClassRefOf converts back, and the wrappers do this around the engine calls they forward to.
 * Class functions first settle which class they run for through CallItemClass. RegisterXCollection
 * binds each script declaration to such a wrapper, or straight to the C++ member where no
 * conversion is needed, and the start-up section hands it to RunBindingUnit.
 */
#include "script/bindings/XCollection_imp.h"

#include "engine/base/XCollection.h"
#include "script/bindings/BindingRegistry.h"

#include <string>

namespace vx {

namespace xcollection_imp {

// The unit's own filer exception, a class apart from the persistence unit's of the same name.
class EFilerException : public TObject {
    VX_CLASS(EFilerException, TObject)
};

} // namespace xcollection_imp

namespace {

// Scripts name item classes by class reference; the engine knows them by their registered descriptions.
TXCollectionItemClass ItemClassOf(TClass aClass)
{
    // A nil class is passed on as null rather than refused, which the nil default of
    // GetXCollectionItemClassesList relies on.
    if (aClass == nullptr)
        return nullptr;
    // The base class is answered here without the registry, so it does not have to be found there
    // by name.
    if (aClass == TXCollectionItem::StaticClass())
        return XCollectionItemClassOf<TXCollectionItem>();
    // The registry is searched by name, so the class found must also be the very class asked for.
    // A different class that merely shares a registered name is refused with the same exception as
    // an unknown one.
    const TXCollectionItemClass found = FindXCollectionItemClass(aClass->Name());
    if (found == nullptr || found->Class != aClass)
        throw EInvalidOperation("Class " + aClass->Name() + " is not a registered XCollection item class");
    return found;
}

TClass ClassRefOf(TXCollectionItemClass itemClass)
{
    // Null becomes nil, so a script that looks up a class name the registry does not find gets nil
    // instead of an exception.
    return itemClass != nullptr ? itemClass->Class : nullptr;
}

// The class a class function runs for: the call's class reference, or the receiver's class.
TXCollectionItemClass CallItemClass(const TKrellCreation& creation)
{
    // A receiver that is a collection item decides the class, even when a class reference is also
    // present. With any other receiver, or none, the class reference is used, and after that the
    // base item class.
    if (creation.Self != nullptr)
        if (auto* item = dynamic_cast<TXCollectionItem*>(creation.Self))
            return item->ItemClassType();
    return ItemClassOf(creation.ClassRef != nullptr ? creation.ClassRef : TXCollectionItem::StaticClass());
}

TXCollectionItem* CreateItemOf(TKrellCreation creation, TXCollection* aOwner)
{
    // When InheritedCreateSelf yields an object, that object is the result. Going on would make a
    // second item for the same constructor call.
    if (TXCollectionItem* self = InheritedCreateSelf<TXCollectionItem>(creation))
        return self;
    const TXCollectionItemClass itemClass =
        ItemClassOf(creation.ClassRef != nullptr ? creation.ClassRef : TXCollectionItem::StaticClass());
    // A registered class may have no NewInstance function. The check turns an attempt to create
    // one into an exception that names the class.
    if (itemClass->NewInstance == nullptr)
        throw EInvalidOperation("Cannot create an instance of " + itemClass->ClassName());
    return itemClass->Create(aOwner);
}

std::string AbstractFriendlyName(TKrellCreation)
{
    // The script declaration is abstract, so a call that reaches this binding has no
    // implementation to run and raises at once.
    throw EAbstractError();
}

std::string FriendlyDescriptionOf(TKrellCreation creation)
{
    return CallItemClass(creation)->FriendlyDescription();
}

std::string ItemCategoryOf(TKrellCreation creation)
{
    return CallItemClass(creation)->ItemCategory();
}

bool UniqueItemOf(TKrellCreation creation)
{
    return CallItemClass(creation)->UniqueItem();
}

bool CanAddToOf(TKrellCreation creation, TXCollection* collection)
{
    return CallItemClass(creation)->CanAddTo(collection);
}

bool CanAddOf(TKrellSelf<TXCollection> self, TClass aClass)
{
    return self->CanAdd(ItemClassOf(aClass));
}

TXCollectionItem* GetByClassOf(TKrellSelf<TXCollection> self, TClass aClass)
{
    return self->GetByClass(ItemClassOf(aClass));
}

TXCollectionItem* GetOrCreateOf(TKrellSelf<TXCollection> self, TClass aClass)
{
    return self->GetOrCreate(ItemClassOf(aClass));
}

int32_t IndexOfClassOf(TKrellSelf<TXCollection> self, TClass aClass)
{
    return self->IndexOfClass(ItemClassOf(aClass));
}

TClass ItemsClassOf(TKrellSelf<TXCollection> self)
{
    return ClassRefOf(self->ItemsClass());
}

int32_t AddOf(TKrellSelf<TXCollection> self, TXCollectionItem* anItem)
{
    // Referenced refuses a nil item before the collection sees it.
    return self->Add(&Referenced(anItem));
}

void DeleteOf(TKrellSelf<TXCollection> self, int32_t index)
{
    // Valid indexes run from 0 to Count - 1: with three items, 2 is accepted while 3 and -1 raise.
    // The test comes first so that the engine's Delete is never given an index outside the list.
    if (index < 0 || index >= self->Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    self->Delete(index);
}

// The engine keeps one destroy event; a script's handler stored there does nothing once its run is over.
void RegisterDestroyEventOf(TNotifyEvent notifyEvent)
{
    RegisterXCollectionDestroyEvent(notifyEvent);
}

void DeRegisterDestroyEventOf(TNotifyEvent notifyEvent)
{
    DeRegisterXCollectionDestroyEvent(notifyEvent);
}

void RegisterItemClassOf(TClass aClass)
{
    RegisterXCollectionItemClass(ItemClassOf(aClass));
}

void UnregisterItemClassOf(TClass aClass)
{
    UnregisterXCollectionItemClass(ItemClassOf(aClass));
}

TClass FindItemClassOf(const std::string& className)
{
    return ClassRefOf(FindXCollectionItemClass(className));
}

TList* ItemClassesListOf(TClass baseClass)
{
    return GetXCollectionItemClassesList(ItemClassOf(baseClass));
}

} // namespace

void RegisterXCollection(TBindingUnit& u)
{
    u.Constant("cUnknownArchiveVersion", Variant(std::string(cUnknownArchiveVersion)));

    u.Class<xcollection_imp::EFilerException>();
    {
        using C = TXCollectionItem;
        auto& c = u.Class<C>();
        c.Method<&CreateItemOf>("constructor Create(aOwner : TXCollection); virtual;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&CanAddToOf>("class function CanAddTo(collection : TXCollection) : Boolean; virtual;");
        c.Method<&FriendlyDescriptionOf>("class function FriendlyDescription : String; virtual;");
        // This binding raises when called; a descendant's script class is expected to override the
        // declaration.
        c.Method<&AbstractFriendlyName>("class function FriendlyName : String; virtual; abstract;");
        c.Method<&C::GetNamePath>("function GetNamePath : String; override;");
        c.Method<&C::Index>("function Index : Integer;");
        c.Method<&ItemCategoryOf>("class function ItemCategory : String; virtual;");
        c.Method<&UniqueItemOf>("class function UniqueItem : Boolean; virtual;");
        c.Method<&C::Assign>("procedure Assign(Source: TPersistent); override;");
        c.Method<&C::MoveDown>("procedure MoveDown;");
        c.Method<&C::MoveUp>("procedure MoveUp;");
        // The null setter leaves scripts without a way to assign an item's owner, unlike the Owner
        // of TXCollection below, which has SetOwner.
        c.Property<&C::Owner, nullptr>("Owner", "TXCollection");
    }
    {
        using C = TXCollection;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(aOwner : TPersistent); virtual;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&AddOf>("function Add(anItem : TXCollectionItem) : Integer;");
        c.Method<&CanAddOf>("function CanAdd(aClass : TXCollectionItemClass) : Boolean; virtual;");
        c.Method<&GetByClassOf>("function GetByClass(aClass : TXCollectionItemClass) : TXCollectionItem;");
        c.Method<&C::GetNamePath>("function GetNamePath : String; override;");
        // The parameter is an item class in spite of its name, so it goes through ItemClassOf like
        // the other class arguments.
        c.Method<&GetOrCreateOf>("function GetOrCreate(anItem : TXCollectionItemClass) : TXCollectionItem;");
        c.Method<&C::IndexOf>("function IndexOf(anItem : TXCollectionItem) : Integer;");
        c.Method<&IndexOfClassOf>("function IndexOfClass(aClass : TXCollectionItemClass) : Integer;");
        c.Method<&C::IndexOfName>("function IndexOfName(const aName : String) : Integer;");
        c.Method<&ItemsClassOf>("function ItemsClass : TXCollectionItemClass; virtual;");
        c.Method<&C::Assign>("procedure Assign(Source: TPersistent); override;");
        c.Method<&C::Clear>("procedure Clear;");
        c.Method<&DeleteOf>("procedure Delete(index : Integer);");
        c.Method<&C::Loaded>("procedure Loaded;");
        c.Method<&C::Remove>("procedure Remove(anItem : TXCollectionItem);");
        c.Property<&C::Owner, &C::SetOwner>("Owner", "TPersistent");
        c.Property<&C::Count, nullptr>("Count", "Integer");
        c.IndexedProperty<&C::Items, nullptr, &C::Count>("Property Items[index : Integer]:TXCollectionItem; Default;");
    }

    u.Routine<&RegisterDestroyEventOf>("procedure RegisterXCollectionDestroyEvent(notifyEvent : TNotifyEvent);");
    u.Routine<&DeRegisterDestroyEventOf>("procedure DeRegisterXCollectionDestroyEvent(notifyEvent : TNotifyEvent);");
    u.Routine<&RegisterItemClassOf>("procedure RegisterXCollectionItemClass(aClass : TXCollectionItemClass);");
    u.Routine<&UnregisterItemClassOf>("procedure UnregisterXCollectionItemClass(aClass : TXCollectionItemClass);");
    u.Routine<&FindItemClassOf>("function FindXCollectionItemClass(const className : String) : TXCollectionItemClass;");
    // When a script leaves baseClass out, nil arrives at the wrapper and is handed to the engine
    // as a null item class.
    u.Routine<&ItemClassesListOf>(
        "function GetXCollectionItemClassesList(baseClass : TXCollectionItemClass = nil) : TList;");
}

void XCollection_impInitialization()
{
    RunBindingUnit("XCollection_imp", RegisterXCollection);
}

void XCollection_impFinalization()
{
    FinishBindingUnit("XCollection_imp");
}

} // namespace vx
