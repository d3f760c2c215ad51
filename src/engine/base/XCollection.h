// Owned, ordered lists of items of registered classes (behaviours, effects, script items ...). A collection
// archives itself inside component streams, naming each item's class so that a reader can create it again.
//
// An item class declares itself with VX_XCOLLECTION_ITEM(Name, Base) and its class-level descriptions as static
// functions (FriendlyName, and optionally FriendlyDescription, ItemCategory, UniqueItem, CanAddTo), then registers
// with RegisterXCollectionItemClass(XCollectionItemClassOf<Name>()) in its unit's initialisation section, which
// also registers it in the class registry (FindClass). Items are created through their class
// (`XCollectionItemClassOf<T>()->Create(owner)` or `TXCollectionItem::Create<T>(owner)`), which appends them to the
// owning collection.
#pragma once

#include "engine/base/PersistentClasses.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesLists.h"
#include "rtl/ClassesPersistent.h"

#include <string>
#include <type_traits>
#include <vector>

namespace vx {

namespace XCollection {
VX_DECLARE_EXCEPTION(EFilerException, Exception, "")
}

inline constexpr const char* cUnknownArchiveVersion = "Unknown archive version : ";

class TXCollection;
class TXCollectionItem;

// The class reference of an item class: its run-time class, its virtual constructor and its class functions.
struct TXCollectionItemClassInfo {
    TClass Class = nullptr;
    TXCollectionItem* (*NewInstance)() = nullptr; // nil for an abstract class
    std::string (*FriendlyName)() = nullptr;
    std::string (*FriendlyDescription)() = nullptr;
    std::string (*ItemCategory)() = nullptr;
    bool (*UniqueItem)() = nullptr;
    bool (*CanAddTo)(TXCollection* collection) = nullptr;

    const std::string& ClassName() const { return Class->Name(); }
    bool InheritsFrom(const TXCollectionItemClassInfo* ancestor) const
    {
        return ancestor != nullptr && Class->InheritsFrom(ancestor->Class);
    }
    // The virtual constructor: a new item, appended to aOwner when it is not nil, named FriendlyName.
    TXCollectionItem* Create(TXCollection* aOwner) const;
};
using TXCollectionItemClass = const TXCollectionItemClassInfo*;

template <class T> TXCollectionItemClass XCollectionItemClassOf();

#define VX_XCOLLECTION_ITEM(Name, Base)                        \
    VX_CLASS(Name, Base)                                       \
    ::vx::TXCollectionItemClass ItemClassType() const override \
    {                                                          \
        return ::vx::XCollectionItemClassOf<Name>();           \
    }

// An item of one collection at most; freeing it removes it from its collection.
class TXCollectionItem : public TGLInterfacedPersistent {
    VX_CLASS(TXCollectionItem, TGLInterfacedPersistent)
public:
    TXCollectionItem() = default;
    ~TXCollectionItem() override;

    template <class T> static T* Create(TXCollection* aOwner)
    {
        return static_cast<T*>(XCollectionItemClassOf<T>()->Create(aOwner));
    }
    virtual TXCollectionItemClass ItemClassType() const { return XCollectionItemClassOf<TXCollectionItem>(); }

    // Class-level descriptions; descendants hide them with their own static functions.
    static std::string FriendlyName();
    static std::string FriendlyDescription();
    static std::string ItemCategory() { return {}; }
    static bool UniqueItem() { return false; }
    static bool CanAddTo(TXCollection*) { return true; }

    // Copies Name from another item; descendants add their data.
    void Assign(TPersistent* source) override;
    // Integer 0 (item archive version), then Name; descendants write theirs behind.
    virtual void WriteToFiler(TWriter& writer);
    virtual void ReadFromFiler(TReader& reader);
    // Runs after the owning collection has been read; descendants finish their set-up here.
    virtual void Loaded() {}
    // Runs when the class creates the item, once it is in its collection (when it has one) and named: the part of
    // the set-up that needs the collection or the object that owns it.
    virtual void AfterCreate() {}

    TPersistent* GetOwner() const override;
    // "<collection's name path>[<index>]" with an owner.
    std::string GetNamePath() const override;

    TXCollection* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    virtual void SetName(const std::string& value) { name_ = value; }
    int Index() const;
    void MoveUp();
    void MoveDown();

private:
    TXCollection* owner_ = nullptr;
    std::string name_;

    friend class TXCollection;
    friend struct TXCollectionItemClassInfo;
};

// The ordered, owning list of items.
class TXCollection : public TPersistent {
    VX_CLASS(TXCollection, TPersistent)
public:
    explicit TXCollection(TPersistent* aOwner = nullptr) : owner_(aOwner) {}
    // Calls the destroy event with the collection, then frees the items.
    ~TXCollection() override;

    // A same-class source is copied item by item; nil clears.
    void Assign(TPersistent* source) override;
    // The base of every item class the collection accepts.
    virtual TXCollectionItemClass ItemsClass() const { return XCollectionItemClassOf<TXCollectionItem>(); }
    virtual bool CanAdd(TXCollectionItemClass aClass) const;

    void Loaded();
    void WriteToFiler(TWriter& writer);
    void ReadFromFiler(TReader& reader);

    TXCollectionItem* Items(int index) const { return static_cast<TXCollectionItem*>(list_.Items(index)); }
    TXCollectionItem* operator[](int index) const { return Items(index); }
    int Count() const { return count_; }
    TPersistent* Owner() const { return owner_; }
    void SetOwner(TPersistent* value) { owner_ = value; }

    int Add(TXCollectionItem* anItem);
    TXCollectionItem* GetOrCreate(TXCollectionItemClass anItem);
    void Delete(int index);
    void Remove(TXCollectionItem* anItem);
    void Clear();
    int IndexOf(const TXCollectionItem* anItem) const;
    int IndexOfClass(TXCollectionItemClass aClass) const;
    TXCollectionItem* GetByClass(TXCollectionItemClass aClass) const;
    int IndexOfName(const std::string& aName) const;

    TPersistent* GetOwner() const override { return owner_; }
    // "<owner's name path>.XCollection", or the class name when the owner has no name path.
    std::string GetNamePath() const override;

private:
    TPersistent* owner_;
    TList list_;
    int count_ = 0;

    friend class TXCollectionItem;
    friend struct TXCollectionItemClassInfo;
};

// Registering an item class registers its class with RegisterClass too (raising when another class has its name);
// unregistering it unregisters that class.
void RegisterXCollectionItemClass(TXCollectionItemClass aClass);
void UnregisterXCollectionItemClass(TXCollectionItemClass aClass);
// The registered item class of that name, ignoring case as FindClass does, or nil.
TXCollectionItemClass FindXCollectionItemClass(const std::string& className);
// A new list, owned by the caller, of the registered classes inheriting from baseClass (TXCollectionItem when nil),
// in registration order.
TList* GetXCollectionItemClassesList(TXCollectionItemClass baseClass = nullptr);
// The one event every collection calls with itself when it is destroyed.
void RegisterXCollectionDestroyEvent(const TNotifyEvent& notifyEvent);
// Empties the slot, whatever event is passed.
void DeRegisterXCollectionDestroyEvent(const TNotifyEvent& notifyEvent);

template <class T> TXCollectionItemClass XCollectionItemClassOf()
{
    static const TXCollectionItemClassInfo info = [] {
        TXCollectionItemClassInfo i;
        i.Class = T::StaticClass();
        if constexpr (!std::is_same_v<T, TXCollectionItem> && !std::is_abstract_v<T>)
            i.NewInstance = []() -> TXCollectionItem* { return new T(); };
        i.FriendlyName = &T::FriendlyName;
        // Unless a class describes itself, its description is its friendly name.
        if (&T::FriendlyDescription == &TXCollectionItem::FriendlyDescription)
            i.FriendlyDescription = &T::FriendlyName;
        else
            i.FriendlyDescription = &T::FriendlyDescription;
        i.ItemCategory = &T::ItemCategory;
        i.UniqueItem = &T::UniqueItem;
        i.CanAddTo = &T::CanAddTo;
        return i;
    }();
    return &info;
}

} // namespace vx
