/*
 * Keeps ordered lists of polymorphic items that belong to their list, and archives them by class
 * name. Item classes are registered first; reading maps a stored name back to a class info, whose
 * Create builds the item and enters it in the list. Membership is held twice, as an entry in list_
 * and as the item's owner_, and code that changes one must change the other. count_ mirrors
 * list_.Count() and is refreshed after entries come or go.
 */
#include "engine/base/XCollection.h"

#include <algorithm>
#include <map>
#include <memory>

namespace vx {

namespace {

// The item classes in registration order, and the same keyed by their run-time class: names are looked up in
// the class registry, the class functions here.
struct TItemClassRegistry {
    std::vector<TXCollectionItemClass> Ordered;
    std::map<TClass, TXCollectionItemClass> ByClass;
};

TItemClassRegistry& ItemClassRegistry()
{
    // Built on the first call, so that a registration running during another unit's static
    // initialization finds it ready.
    static TItemClassRegistry registry;
    return registry;
}

TNotifyEvent& DestroyEventSlot()
{
    // A single slot for the whole program: registering a handler replaces the former one, and
    // deregistering empties the slot whichever handler is passed.
    static TNotifyEvent slot;
    return slot;
}

} // namespace

// ---- Registry and destroy event ----

void RegisterXCollectionItemClass(TXCollectionItemClass aClass)
{
    auto& registry = ItemClassRegistry();
    RegisterClass(aClass->Class);
    // emplace succeeds only for a class not yet keyed, so registering a class again neither
    // duplicates it in Ordered nor changes its place.
    if (registry.ByClass.emplace(aClass->Class, aClass).second)
        registry.Ordered.push_back(aClass);
}

void UnregisterXCollectionItemClass(TXCollectionItemClass aClass)
{
    auto& registry = ItemClassRegistry();
    if (registry.ByClass.erase(aClass->Class) == 0)
        return;
    std::erase(registry.Ordered, aClass);
    UnRegisterClass(aClass->Class);
}

TXCollectionItemClass FindXCollectionItemClass(const std::string& className)
{
    // Two lookups: the name gives the run-time class, and that class the item class info. A class
    // known to the class registry but never registered as an item class gives nullptr.
    const TClass found = GetClass(className);
    if (found == nullptr)
        return nullptr;
    const auto& byClass = ItemClassRegistry().ByClass;
    auto it = byClass.find(found);
    return it == byClass.end() ? nullptr : it->second;
}

TList* GetXCollectionItemClassesList(TXCollectionItemClass baseClass)
{
    if (baseClass == nullptr)
        baseClass = XCollectionItemClassOf<TXCollectionItem>();
    // The caller owns the returned list; its entries point to the registered infos themselves.
    auto* result = new TList();
    for (TXCollectionItemClass c : ItemClassRegistry().Ordered)
        if (c->InheritsFrom(baseClass))
            result->Add(const_cast<TXCollectionItemClassInfo*>(c));
    return result;
}

void RegisterXCollectionDestroyEvent(const TNotifyEvent& notifyEvent)
{
    DestroyEventSlot() = notifyEvent;
}

void DeRegisterXCollectionDestroyEvent(const TNotifyEvent&)
{
    DestroyEventSlot() = TNotifyEvent();
}

// ---- TXCollectionItemClassInfo ----

TXCollectionItem* TXCollectionItemClassInfo::Create(TXCollection* aOwner) const
{
    Assert(NewInstance != nullptr, "Cannot create an instance of " + ClassName());
    // Until release() the pointer owns the item. An exception after the item has joined the list
    // deletes it, and its destructor then takes it out of the list again.
    std::unique_ptr<TXCollectionItem> item(NewInstance());
    if (aOwner != nullptr) {
        // A stored list names its item classes: one that is not of the list's kind never joins it.
        Assert(InheritsFrom(aOwner->ItemsClass()), ClassName() + " is not a " + aOwner->ItemsClass()->ClassName());
        // Must precede list_.Add: once listed, an item of a unique class would be found by CanAdd
        // and refuse itself.
        Assert(aOwner->CanAdd(this), "Addition of " + ClassName() + " to " + aOwner->ClassName() + " rejected.");
        aOwner->list_.Add(item.get());
        aOwner->count_ = aOwner->list_.Count();
        item->owner_ = aOwner;
    }
    item->SetName(FriendlyName());
    item->AfterCreate();
    return item.release();
}

// ---- TXCollectionItem ----

TXCollectionItem::~TXCollectionItem()
{
    // Reached with an owner only when the item is deleted directly. Delete and Clear of the list
    // reset owner_ first and drop the entry themselves.
    if (owner_ != nullptr) {
        owner_->list_.Remove(this);
        owner_->count_ = owner_->list_.Count();
    }
}

std::string TXCollectionItem::FriendlyName()
{
    throw EInvalidOperation("Abstract Error");
}

std::string TXCollectionItem::FriendlyDescription()
{
    throw EInvalidOperation("Abstract Error");
}

void TXCollectionItem::Assign(TPersistent* source)
{
    if (auto* item = dynamic_cast<TXCollectionItem*>(source))
        name_ = item->name_;
    else
        inherited::Assign(source);
}

void TXCollectionItem::WriteToFiler(TWriter& writer)
{
    // The version comes first and ReadFromFiler accepts only 0, so a changed layout needs a new
    // number and a reader that handles both.
    writer.WriteInteger(0);
    writer.WriteString(name_);
}

void TXCollectionItem::ReadFromFiler(TReader& reader)
{
    const int32_t version = reader.ReadInteger();
    Assert(version == 0, cUnknownArchiveVersion + IntToStr(version));
    name_ = reader.ReadString();
}

TPersistent* TXCollectionItem::GetOwner() const
{
    return owner_;
}

std::string TXCollectionItem::GetNamePath() const
{
    if (owner_ != nullptr)
        return Format("%s[%d]", {owner_->GetNamePath(), Index()});
    return inherited::GetNamePath();
}

int TXCollectionItem::Index() const
{
    return owner_ != nullptr ? owner_->IndexOf(this) : -1;
}

void TXCollectionItem::MoveUp()
{
    if (owner_ == nullptr)
        return;
    const int i = Index();
    if (i > 0)
        owner_->list_.Exchange(i, i - 1);
}

void TXCollectionItem::MoveDown()
{
    if (owner_ == nullptr)
        return;
    const int i = Index();
    if (i >= 0 && i < owner_->count_ - 1)
        owner_->list_.Exchange(i, i + 1);
}

// ---- TXCollection ----

TXCollection::~TXCollection()
{
    // Runs before Clear, so the handler still sees the items.
    if (const TNotifyEvent& onDestroy = DestroyEventSlot())
        onDestroy(this);
    Clear();
}

void TXCollection::Assign(TPersistent* source)
{
    if (source == nullptr) {
        Clear();
    } else if (source->ClassType() == ClassType()) {
        // Reached only for exactly the same class; a descendant's list goes to the inherited
        // method.
        auto* src = static_cast<TXCollection*>(source);
        Clear();
        list_.SetCapacity(src->Count());
        for (int i = 0; i < src->Count(); ++i) {
            TXCollectionItem* srcItem = src->Items(i);
            // Makes a new item of the source item's own class, already entered in this list under
            // its friendly name; Assign then replaces that name with the source's.
            TXCollectionItem* item = srcItem->ItemClassType()->Create(this);
            item->Assign(srcItem);
        }
    } else {
        inherited::Assign(source);
    }
    count_ = list_.Count();
}

void TXCollection::Loaded()
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->Loaded();
}

void TXCollection::WriteToFiler(TWriter& writer)
{
    writer.WriteInteger(Count());
    // Classes named so far, in order of first appearance. A class is written by name once and
    // afterwards by its index here: items of classes A, B, A store "A", "B", 0, each followed by
    // the item's data.
    std::vector<TXCollectionItemClass> classes;
    for (int i = 0; i < Count(); ++i) {
        TXCollectionItem* item = Items(i);
        TXCollectionItemClass cls = item->ItemClassType();
        auto found = std::find(classes.begin(), classes.end(), cls);
        if (found == classes.end()) {
            writer.WriteString(cls->ClassName());
            classes.push_back(cls);
        } else {
            writer.WriteInteger(found - classes.begin());
        }
        item->WriteToFiler(writer);
    }
}

void TXCollection::ReadFromFiler(TReader& reader)
{
    Clear();
    const int32_t n = reader.ReadInteger();
    std::vector<TXCollectionItemClass> classes;
    for (int32_t i = 0; i < n; ++i) {
        TXCollectionItemClass cls;
        const TValueType next = reader.NextValue();
        // The kind of the next value tells the two forms apart: a string introduces a new class,
        // anything else is read as an index into the classes already named. The table grows in the
        // same order as when writing, so the indices agree.
        if (next == vaString || next == vaLString || next == vaWString || next == vaUTF8String) {
            const std::string className = reader.ReadString();
            cls = FindXCollectionItemClass(className);
            Assert(cls != nullptr, "Class " + className + " unknown. Add the relevant unit to your \"uses\".");
            classes.push_back(cls);
        } else {
            const int32_t index = reader.ReadInteger();
            Assert(index >= 0 && index < static_cast<int32_t>(classes.size()),
                   "Class index " + IntToStr(index) + " unknown.");
            cls = classes[static_cast<size_t>(index)];
        }
        // The item joins the list before its data is read, so after a failed read the list holds
        // the items up to and including that one.
        cls->Create(this)->ReadFromFiler(reader);
    }
}

int TXCollection::Add(TXCollectionItem* anItem)
{
    TXCollectionItemClass cls = anItem->ItemClassType();
    Assert(cls->InheritsFrom(ItemsClass()), cls->ClassName() + " is not a " + ItemsClass()->ClassName());
    Assert(CanAdd(cls), "Addition of " + cls->ClassName() + " to " + ClassName() + " rejected.");
    // Comes after both checks, so a refused item stays with its former list. An accepted item that
    // is already in this list moves to the end.
    if (TXCollection* previous = anItem->owner_) {
        previous->list_.Remove(anItem);
        previous->count_ = previous->list_.Count();
    }
    anItem->owner_ = this;
    const int result = list_.Add(anItem);
    count_ = list_.Count();
    return result;
}

TXCollectionItem* TXCollection::GetOrCreate(TXCollectionItemClass anItem)
{
    Assert(anItem->InheritsFrom(ItemsClass()), anItem->ClassName() + " is not a " + ItemsClass()->ClassName());
    // An item of a descendant class also counts as a match, so the result may be more derived than
    // the class asked for.
    const int i = IndexOfClass(anItem);
    if (i >= 0)
        return Items(i);
    return anItem->Create(this);
}

void TXCollection::Delete(int index)
{
    Assert(index >= 0 && index < Count(), "Invalid index " + IntToStr(index));
    TXCollectionItem* item = Items(index);
    // Without this the destructor would remove the entry itself, and list_.Delete below would then
    // drop the following item's entry as well.
    item->owner_ = nullptr;
    delete item;
    list_.Delete(index);
    count_ = list_.Count();
}

void TXCollection::Remove(TXCollectionItem* anItem)
{
    const int i = IndexOf(anItem);
    // The item is destroyed, not just detached; one that is not in this list is left alone.
    if (i >= 0)
        Delete(i);
}

void TXCollection::Clear()
{
    for (int i = 0; i < list_.Count(); ++i) {
        auto* item = static_cast<TXCollectionItem*>(list_.Items(i));
        // Keeps the destructor from shrinking list_ during the loop: with A, B, C, deleting A
        // would shift B to index 0 and the next step would skip it.
        item->owner_ = nullptr;
        delete item;
    }
    list_.Clear();
    count_ = 0;
}

int TXCollection::IndexOf(const TXCollectionItem* anItem) const
{
    return list_.IndexOf(const_cast<TXCollectionItem*>(anItem));
}

int TXCollection::IndexOfClass(TXCollectionItemClass aClass) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->InheritsFrom(aClass->Class))
            return i;
    return -1;
}

TXCollectionItem* TXCollection::GetByClass(TXCollectionItemClass aClass) const
{
    const int i = IndexOfClass(aClass);
    return i >= 0 ? Items(i) : nullptr;
}

int TXCollection::IndexOfName(const std::string& aName) const
{
    // Returns the first match. Names need not be unique: items of one class start with the same
    // friendly name.
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Name() == aName)
            return i;
    return -1;
}

bool TXCollection::CanAdd(TXCollectionItemClass aClass) const
{
    if (!aClass->CanAddTo(const_cast<TXCollection*>(this)))
        return false;
    // Also refuses a unique class when an item of one of its descendants is present, since
    // IndexOfClass matches by inheritance.
    if (aClass->UniqueItem() && IndexOfClass(aClass) >= 0)
        return false;
    for (int i = 0; i < Count(); ++i) {
        TXCollectionItemClass itemClass = Items(i)->ItemClassType();
        // The opposite direction: a unique item already present bars its own class and all
        // descendants, even a descendant that does not call itself unique.
        if (itemClass->UniqueItem() && aClass->InheritsFrom(itemClass))
            return false;
    }
    return true;
}

std::string TXCollection::GetNamePath() const
{
    if (owner_ != nullptr) {
        const std::string ownerPath = owner_->GetNamePath();
        // An owner without a path falls through to the class name.
        if (!ownerPath.empty())
            return ownerPath + ".XCollection";
    }
    return ClassName();
}

} // namespace vx
