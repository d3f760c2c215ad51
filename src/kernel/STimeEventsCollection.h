// Time events: the self-streaming list of events, its item base and the registry of event classes.
//
// Every item is an instance of a registered event class. The list writes each item's class name the first time
// the class appears and its index among the classes written afterwards, then the item's own data, so one list
// holds any mix of event classes. The registry keeps, in registration order, each class with the display name,
// category and group the IDE's menu of events shows, and separators between them.
#pragma once

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace vx {

class TTimeEventsCollection;
class TTimeEventsCollectionItem;

// A reference to an event class: its class functions and its virtual constructor.
struct TTimeEventItemClassInfo {
    TClass Class = nullptr;
    // Nil for a class that cannot be made (abstract).
    TTimeEventsCollectionItem* (*Create)(TTimeEventsCollection* owner) = nullptr;
    std::string (*GetClassCaption)() = nullptr;
    std::string (*GetClassDescription)() = nullptr;
    std::string (*GetCategory)() = nullptr;
    bool (*IsUniqueItem)() = nullptr;

    const std::string& ClassName() const { return Class->Name(); }
    bool InheritsFrom(const TTimeEventItemClassInfo* ancestor) const { return Class->InheritsFrom(ancestor->Class); }

    template <class T> static TTimeEventItemClassInfo Describe()
    {
        TTimeEventItemClassInfo info;
        info.Class = T::StaticClass();
        if constexpr (!std::is_abstract_v<T>)
            info.Create = [](TTimeEventsCollection* owner) -> TTimeEventsCollectionItem* { return new T(owner); };
        info.GetClassCaption = &T::GetClassCaption;
        info.GetClassDescription = &T::GetClassDescription;
        info.GetCategory = &T::GetCategory;
        info.IsUniqueItem = &T::IsUniqueItem;
        return info;
    }
};
using TTimeEventsCollectionItemClass = const TTimeEventItemClassInfo*;

// Put after VX_CLASS in every event class: its class reference, reached from a class or an instance.
#define VX_TIME_EVENT_CLASS(Name)                                                                          \
public:                                                                                                    \
    static ::vx::TTimeEventsCollectionItemClass StaticItemClass()                                          \
    {                                                                                                      \
        static const ::vx::TTimeEventItemClassInfo info = ::vx::TTimeEventItemClassInfo::Describe<Name>(); \
        return &info;                                                                                      \
    }                                                                                                      \
    ::vx::TTimeEventsCollectionItemClass ItemClassType() const override                                    \
    {                                                                                                      \
        return StaticItemClass();                                                                          \
    }

class TTimeEventsCollectionItem : public TPersistent {
    VX_CLASS(TTimeEventsCollectionItem, TPersistent)
public:
    // Appends the item to aOwner's list when an owner is given.
    explicit TTimeEventsCollectionItem(TTimeEventsCollection* aOwner);
    // Removes the item from its owner's list.
    ~TTimeEventsCollectionItem() override;
    static void Publish(TPublisher& p);

    static TTimeEventsCollectionItemClass StaticItemClass();
    virtual TTimeEventsCollectionItemClass ItemClassType() const { return StaticItemClass(); }

    // Class functions; each class names itself (the base raises the abstract error).
    static std::string GetClassCaption();
    static std::string GetClassDescription() { return GetClassCaption(); }
    static std::string GetCategory() { return {}; }
    static bool IsUniqueItem() { return false; }

    // From another item: its Name; anything else raises the assignment error.
    void Assign(TPersistent* Source) override;
    virtual void SetName(const std::string& Value);
    const std::string& Name() const { return name_; }
    // Version 0, then Name.
    virtual void WriteToFiler(TWriter& writer);
    virtual void ReadFromFiler(TReader& reader);

    TTimeEventsCollection* Owner() const { return owner_; }
    // The position in the owner's list; -1 without an owner.
    int32_t Index() const;
    TPersistent* GetOwner() const override;
    std::string GetNamePath() const override;

protected:
    // Every change of the name goes through here, so that the owner's index of names stays right.
    void StoreName(const std::string& value);

private:
    friend class TTimeEventsCollection;
    std::string name_;
    TTimeEventsCollection* owner_ = nullptr;
};

class TTimeEventsCollection : public TPersistent {
    VX_CLASS(TTimeEventsCollection, TPersistent)
public:
    explicit TTimeEventsCollection(TPersistent* aOwner);
    // Frees every item.
    ~TTimeEventsCollection() override;

    static TTimeEventsCollectionItemClass ItemClass() { return TTimeEventsCollectionItem::StaticItemClass(); }

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // EListError "List index out of bounds (%d)" for a bad index.
    TTimeEventsCollectionItem* GetItem(int32_t Index) const;
    // Detaches and frees every item.
    void ClearItems();
    // Nil clears; a list of exactly this class is copied item by item, each of its own class; anything else
    // raises the assignment error.
    void Assign(TPersistent* Source) override;
    // False for a unique class already present, and for a class derived from a unique class present.
    virtual bool CanAdd(TTimeEventsCollectionItemClass aClass) const;

    // The count, then per item its class (name at first appearance, then index) and its data.
    void WriteItems(TWriter& writer);
    // Replaces the items with those read. An unknown class name ends the read with the items read so far.
    void ReadItems(TReader& reader);

    TPersistent* Owner() const { return owner_; }
    TPersistent* GetOwner() const override { return owner_; }
    std::string GetNamePath() const override;

    // Whether some item has exactly this name.
    bool HasName(const std::string& name) const { return nameCounts_.count(name) != 0; }

private:
    friend class TTimeEventsCollectionItem;
    void AddName(const std::string& name);
    void RemoveName(const std::string& name);

    TPersistent* owner_;
    std::vector<TTimeEventsCollectionItem*> items_;
    // How many items carry each name.
    std::unordered_map<std::string, int32_t> nameCounts_;
};

// A record of the registry; a separator has no class and the display name "-".
struct TProjectTimeEventRec {
    TTimeEventsCollectionItemClass aClass = nullptr;
    std::string DisplayName;
    std::string Category;
    std::string Group;
    int32_t Tag = 0;
};
using TTimeEventsClassesList = std::vector<TProjectTimeEventRec>;

// Without a class: a separator record. A class registered already is ignored; a new one is also registered for
// component streams.
void RegisterTimeEventClass(const std::string& DisplayName, const std::string& Category, const std::string& Group,
                            TTimeEventsCollectionItemClass aClass);
// In registration order.
const TTimeEventsClassesList& GetTimeEventsClassesList();
// The class named exactly ClassName (case-sensitive), or nil.
TTimeEventsCollectionItemClass FindTimeEventClass(const std::string& ClassName);
// The display name of that class; "No Name?" when it is not registered.
void GetTimeEventClassCaption(const std::string& ClassName, std::string& Caption);

// The IDE's copy and paste of single events.
void WriteTimeEventToFiler(TTimeEventsCollectionItem* item, TWriter& writer);
void ReadTimeEventFromFiler(TTimeEventsCollectionItem* item, TReader& reader);

// The start-up of this unit's registry and of the units that fill it.
void ClearTimeEventsClassesList();

} // namespace vx
