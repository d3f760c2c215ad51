/*
 * Keeps an ordered list of time event items that the list owns, stores and loads it, and holds the
 * registry of the classes such items can have. An item joins its list in its constructor and
 * leaves it in its destructor, so creating one with Create(this) is enough to append it. Loading
 * goes from a stored class name through the registry to the class record, then to Create and
 * ReadFromFiler. List and items share items_ and nameCounts_, and names change through StoreName
 * so that the counts stay right. Classes must be registered before a list that uses them is
 * loaded.
 */
#include "kernel/STimeEventsCollection.h"

#include "kernel/KernelUnitSections.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <unordered_map>

namespace vx {

namespace {

struct TTimeEventsRegistry {
    // ByName holds positions in this list, so records are appended or cleared together; taking one
    // out of the middle would shift the positions behind it.
    TTimeEventsClassesList Records;
    // Class name -> its record, for the reader's and the firing's look-ups.
    std::unordered_map<std::string, size_t> ByName;
};

TTimeEventsRegistry& Registry()
{
    // Created at the first call, so a unit may register its classes whatever the order in which
    // units start.
    static TTimeEventsRegistry registry;
    return registry;
}

[[noreturn]] void ListIndexError(int64_t index)
{
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

} // namespace

// ---- TTimeEventsCollectionItem ----

TTimeEventsCollectionItem::TTimeEventsCollectionItem(TTimeEventsCollection* aOwner) : owner_(aOwner)
{
    // The new item still has an empty name, which is not counted, so nameCounts_ needs no entry
    // yet. An item without an owner stands on its own.
    if (owner_ != nullptr)
        owner_->items_.push_back(this);
}

TTimeEventsCollectionItem::~TTimeEventsCollectionItem()
{
    if (owner_ != nullptr) {
        auto& items = owner_->items_;
        // The newest items go first, so search from the end.
        auto it = std::find(items.rbegin(), items.rend(), this);
        // A reverse iterator's base() lies one past its element, hence the step. In A, B, C with C
        // found, base() is the end and std::next(it).base() is C.
        if (it != items.rend())
            items.erase(std::next(it).base());
        owner_->RemoveName(name_);
    }
}

void TTimeEventsCollectionItem::StoreName(const std::string& value)
{
    // The old name is taken out while name_ still holds it, so name_ changes last. Storing the
    // same name again takes its count from 1 to 0 and back to 1.
    if (owner_ != nullptr) {
        owner_->RemoveName(name_);
        owner_->AddName(value);
    }
    name_ = value;
}

void TTimeEventsCollectionItem::Publish(TPublisher& p)
{
    p.Property("Name", &TTimeEventsCollectionItem::Name, &TTimeEventsCollectionItem::SetName);
}

TTimeEventsCollectionItemClass TTimeEventsCollectionItem::StaticItemClass()
{
    // Static because the registry and the callers keep the address of this record.
    static const TTimeEventItemClassInfo info = TTimeEventItemClassInfo::Describe<TTimeEventsCollectionItem>();
    return &info;
}

std::string TTimeEventsCollectionItem::GetClassCaption()
{
    throw Exception("Abstract Error");
}

void TTimeEventsCollectionItem::Assign(TPersistent* Source)
{
    if (auto* item = dynamic_cast<TTimeEventsCollectionItem*>(Source)) {
        StoreName(item->name_);
        return;
    }
    TPersistent::Assign(Source);
}

void TTimeEventsCollectionItem::SetName(const std::string& Value)
{
    StoreName(Value);
}

void TTimeEventsCollectionItem::WriteToFiler(TWriter& writer)
{
    // The leading 0 is the version that ReadFromFiler checks. Both methods must keep the same
    // order of fields, as the stream holds no field names.
    writer.WriteInteger(0);
    writer.WriteString(name_);
}

void TTimeEventsCollectionItem::ReadFromFiler(TReader& reader)
{
    const int32_t version = reader.ReadInteger();
    Assert(version == 0);
    StoreName(reader.ReadString());
}

int32_t TTimeEventsCollectionItem::Index() const
{
    if (owner_ == nullptr)
        return -1;
    // A linear search, so the result is a position of the moment: it drops by one when an earlier
    // item is deleted.
    const auto& items = owner_->items_;
    auto it = std::find(items.begin(), items.end(), this);
    return it == items.end() ? -1 : static_cast<int32_t>(it - items.begin());
}

TPersistent* TTimeEventsCollectionItem::GetOwner() const
{
    return owner_;
}

std::string TTimeEventsCollectionItem::GetNamePath() const
{
    if (owner_ == nullptr)
        return TPersistent::GetNamePath();
    // The third item of a list whose path is World.XCollection gets World.XCollection[2].
    return owner_->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

// ---- TTimeEventsCollection ----

TTimeEventsCollection::TTimeEventsCollection(TPersistent* aOwner) : owner_(aOwner) {}

TTimeEventsCollection::~TTimeEventsCollection()
{
    ClearItems();
}

TTimeEventsCollectionItem* TTimeEventsCollection::GetItem(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        ListIndexError(Index);
    return items_[static_cast<size_t>(Index)];
}

void TTimeEventsCollection::ClearItems()
{
    // Detached first, so that freeing an item never searches the list.
    std::vector<TTimeEventsCollectionItem*> items;
    items.swap(items_);
    // Cleared in one go, because a detached item no longer calls RemoveName for itself.
    nameCounts_.clear();
    for (auto* item : items)
        item->owner_ = nullptr;
    for (auto* item : items)
        delete item;
}

void TTimeEventsCollection::Assign(TPersistent* Source)
{
    if (Source == nullptr) {
        ClearItems();
        return;
    }
    // The class must match exactly; a descendant collection is refused too.
    if (Source->ClassType() != ClassType())
        AssignError(Source);
    auto* source = static_cast<TTimeEventsCollection*>(Source);
    // Must come before ClearItems, which would otherwise free the very items to be copied.
    if (source == this)
        return;
    ClearItems();
    items_.reserve(source->items_.size());
    for (auto* sourceItem : source->items_) {
        TTimeEventsCollectionItemClass itemClass = sourceItem->ItemClassType();
        Assert(itemClass->Create != nullptr, "Cannot create an item of class " + itemClass->ClassName());
        itemClass->Create(this)->Assign(sourceItem);
    }
}

bool TTimeEventsCollection::CanAdd(TTimeEventsCollectionItemClass aClass) const
{
    // Uniqueness works in both directions. If B is unique and D inherits from it, a D in the list
    // keeps a B out by the first test, and a B in the list keeps a D out by the second. This
    // method just answers; the item constructor appends without asking it.
    const bool unique = aClass->IsUniqueItem();
    for (auto* item : items_) {
        TTimeEventsCollectionItemClass itemClass = item->ItemClassType();
        if (unique && item->InheritsFrom(aClass->Class))
            return false;
        if (itemClass->IsUniqueItem() && aClass->InheritsFrom(itemClass))
            return false;
    }
    return true;
}

void TTimeEventsCollection::WriteItems(TWriter& writer)
{
    writer.WriteInteger(Count());
    // The class name is written at its first use and its number afterwards. Items of classes A, B,
    // A give the count 3, then "A" and its data, "B" and its data, 0 and its data.
    std::unordered_map<TClass, int32_t> classIndex;
    for (auto* item : items_) {
        TTimeEventsCollectionItemClass itemClass = item->ItemClassType();
        auto it = classIndex.find(itemClass->Class);
        if (it == classIndex.end()) {
            writer.WriteString(itemClass->ClassName());
            // The size is taken before the insertion, so the first class gets 0, the second 1,
            // matching the order in which ReadItems fills its vector.
            classIndex.emplace(itemClass->Class, static_cast<int32_t>(classIndex.size()));
        } else {
            writer.WriteInteger(it->second);
        }
        item->WriteToFiler(writer);
    }
}

void TTimeEventsCollection::ReadItems(TReader& reader)
{
    ClearItems();
    const int32_t count = reader.ReadInteger();
    // Every item takes at least its class index and its version: two bytes.
    if (count < 0 || count > reader.BytesLeft() / 2)
        throw EReadError("Invalid time events count (" + std::to_string(count) + ")");
    std::vector<TTimeEventsCollectionItemClass> classes;
    for (int32_t i = 0; i < count; ++i) {
        TTimeEventsCollectionItemClass itemClass;
        const TValueType next = reader.NextValue();
        // The kind of the next value tells the two forms apart: a string introduces a class, a
        // number refers to one introduced earlier in this same list.
        if (next == vaString || next == vaLString) {
            const std::string className = reader.ReadString();
            itemClass = FindTimeEventClass(className);
            Assert(itemClass != nullptr, "Class " + className + " unknown. Add the relevant unit to your \"uses\".");
            classes.push_back(itemClass);
        } else {
            const int32_t index = reader.ReadInteger();
            if (index < 0 || index >= static_cast<int32_t>(classes.size()))
                ListIndexError(index);
            itemClass = classes[static_cast<size_t>(index)];
        }
        if (itemClass->Create == nullptr)
            throw EReadError("Cannot create a time event of class " + itemClass->ClassName());
        // Create has already put the item into the list, so the name it reads is counted there
        // through StoreName.
        itemClass->Create(this)->ReadFromFiler(reader);
    }
}

void TTimeEventsCollection::AddName(const std::string& name)
{
    // Names may repeat, hence a count and not a set: with two items called Start the entry is 2,
    // and deleting one leaves 1. Empty names stay out.
    if (!name.empty())
        ++nameCounts_[name];
}

void TTimeEventsCollection::RemoveName(const std::string& name)
{
    auto it = nameCounts_.find(name);
    // An unknown or empty name is passed over. Entries go at 0, so a name in the map is one that
    // some item bears.
    if (it != nameCounts_.end() && --it->second == 0)
        nameCounts_.erase(it);
}

std::string TTimeEventsCollection::GetNamePath() const
{
    // Without an owner, or with one whose path is empty, the class name stands in for the path.
    if (owner_ != nullptr) {
        std::string ownerPath = owner_->GetNamePath();
        if (!ownerPath.empty())
            return ownerPath + ".XCollection";
    }
    return ClassName();
}

// ---- The registry ----

void RegisterTimeEventClass(const std::string& DisplayName, const std::string& Category, const std::string& Group,
                            TTimeEventsCollectionItemClass aClass)
{
    TTimeEventsRegistry& registry = Registry();
    // A record without a class goes into the list but not into ByName, so whoever walks the
    // records has to expect nil.
    if (aClass == nullptr) {
        registry.Records.push_back({nullptr, DisplayName, Category, Group, 0});
        return;
    }
    // The first registration of a class name wins. The stored position is that of the record
    // pushed below, so nothing may be added to Records in between.
    if (!registry.ByName.emplace(aClass->ClassName(), registry.Records.size()).second)
        return;
    RegisterClass(aClass->Class);
    registry.Records.push_back({aClass, DisplayName, Category, Group, 0});
}

const TTimeEventsClassesList& GetTimeEventsClassesList()
{
    // A reference to the live list: a later registration may move its records, so don't hold
    // pointers into it.
    return Registry().Records;
}

TTimeEventsCollectionItemClass FindTimeEventClass(const std::string& ClassName)
{
    const auto& byName = Registry().ByName;
    auto it = byName.find(ClassName);
    // Answers nil for an unknown name and leaves the reaction to the caller; ReadItems turns it
    // into a failed assertion.
    return it == byName.end() ? nullptr : Registry().Records[it->second].aClass;
}

void GetTimeEventClassCaption(const std::string& ClassName, std::string& Caption)
{
    const TTimeEventsRegistry& registry = Registry();
    auto it = registry.ByName.find(ClassName);
    Caption = it == registry.ByName.end() ? "No Name?" : registry.Records[it->second].DisplayName;
}

void WriteTimeEventToFiler(TTimeEventsCollectionItem* item, TWriter& writer)
{
    item->WriteToFiler(writer);
}

void ReadTimeEventFromFiler(TTimeEventsCollectionItem* item, TReader& reader)
{
    item->ReadFromFiler(reader);
}

void ClearTimeEventsClassesList()
{
    TTimeEventsRegistry& registry = Registry();
    // The classes are unregistered while the records still name them; emptying the list first
    // would lose them.
    for (const auto& record : registry.Records)
        if (record.aClass != nullptr)
            UnRegisterClass(record.aClass->Class);
    registry.Records.clear();
    registry.ByName.clear();
}

// ---- Unit start-up ----

void STimeEventsCollectionInitialization()
{
    RegisterClasses({TTimeEventsCollection::StaticClass(), TTimeEventsCollectionItem::StaticClass()});
}

void STimeEventsCollectionFinalization()
{
    // The registered event classes go first, then the two base classes, the reverse of the
    // start-up order.
    ClearTimeEventsClassesList();
    UnRegisterClass(TTimeEventsCollectionItem::StaticClass());
    UnRegisterClass(TTimeEventsCollection::StaticClass());
}

} // namespace vx
