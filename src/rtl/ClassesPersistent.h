// Persistent objects, components with owners and names, collections and method values.
#pragma once

#include "rtl/SysUtils.h"
#include "rtl/SystemObject.h"
#include "rtl/TypInfo.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace vx {

class TFiler;
class TReader;
class TWriter;

// An object that can be assigned from another and streamed with its published properties.
class TPersistent : public TObject {
    VX_CLASS(TPersistent, TObject)
public:
    TPersistent() = default;
    // Drops the references read for this object that still wait to be resolved (ClassesFiler.cpp).
    ~TPersistent() override;

    // Copies source into this object; a nil source or one of a foreign kind raises EConvertError
    // "Cannot assign a %s to a %s".
    virtual void Assign(TPersistent* source);
    // The owner in the sense of name paths and the object inspector, or nil.
    virtual TPersistent* GetOwner() const { return nullptr; }
    // The path the object inspector shows: the owner's path, ".", the class name.
    virtual std::string GetNamePath() const;

protected:
    // Copies this object into dest; the base raises the assignment error.
    virtual void AssignTo(TPersistent* dest);
    // Declares unpublished data for streaming (DefineProperty, DefineBinaryProperty).
    virtual void DefineProperties(TFiler* filer);
    [[noreturn]] void AssignError(const TPersistent* source) const;

private:
    // Set when a reader leaves a reference of this object to be resolved later; stays set once resolved.
    bool referencesPending_ = false;

    friend class TFiler;
    friend class TReader;
    friend class TWriter;
};

VX_DECLARE_EXCEPTION(EComponentError, Exception, "")

enum TComponentStateItem {
    csLoading,
    csReading,
    csWriting,
    csDestroying,
    csDesigning,
    csAncestor,
    csUpdating,
    csFixups,
    csFreeNotification,
    csInline,
    csDesignInstance,
};
using TComponentState = TSet<TComponentStateItem>;
enum TComponentStyleItem { csInheritable, csCheckPropAvail, csSubComponent, csTransient };
using TComponentStyle = TSet<TComponentStyleItem>;
enum TOperation { opInsert, opRemove };

VX_ENUM_TYPE(TComponentStateItem, "csLoading", "csReading", "csWriting", "csDestroying", "csDesigning", "csAncestor",
             "csUpdating", "csFixups", "csFreeNotification", "csInline", "csDesignInstance")
VX_ENUM_TYPE(TComponentStyleItem, "csInheritable", "csCheckPropAvail", "csSubComponent", "csTransient")
VX_ENUM_TYPE(TOperation, "opInsert", "opRemove")
// Horizontal alignment and vertical layout of text, shared by the controls and the engine's text drawing.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
VX_ENUM_TYPE(TAlignment, "taLeftJustify", "taRightJustify", "taCenter")
enum TTextLayout { tlTop, tlCenter, tlBottom };
VX_ENUM_TYPE(TTextLayout, "tlTop", "tlCenter", "tlBottom")

// The keys and mouse buttons held during an input event: windows and the scene's own controls both take it.
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
VX_ENUM_TYPE(TShiftStateItem, "ssShift", "ssAlt", "ssCtrl", "ssLeft", "ssRight", "ssMiddle", "ssDouble")
using TShiftState = TSet<TShiftStateItem>;
VX_SET_TYPE(TShiftState, TShiftStateItem)
VX_EVENT_TYPE(TMouseMoveEvent, void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y))
enum TMouseButton { mbLeft, mbRight, mbMiddle };
VX_ENUM_TYPE(TMouseButton, "mbLeft", "mbRight", "mbMiddle")
VX_EVENT_TYPE(TMouseEvent, void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y))
// A mouse cursor: the forms layer's cr constants, or an index of the program's own cursors.
using TCursor = int16_t;
VX_EVENT_TYPE(TKeyEvent, void(TObject* Sender, uint16_t& Key, TShiftState Shift))
VX_EVENT_TYPE(TKeyPressEvent, void(TObject* Sender, char& Key))

using TGetChildProc = std::function<void(TComponent* child)>;

// True for a valid Pascal identifier: a letter or "_", then letters, digits and "_".
bool IsValidIdent(const std::string& ident);

class TLoadingBracket;

// The lists that link components (free notifications, the clients of an action) are searched where their links
// mostly stand, so that a teardown finds each link after a step or two. Tests: the entries those searches have
// stepped over on this thread; CountComponentLinkSearch adds those of a search in another unit.
uint64_t ComponentLinkSearchSteps();
void CountComponentLinkSearch(size_t steps);

// A named object in an owner tree. An owner frees its components, last created first; references between
// components are cleared through Notification.
class TComponent : public TPersistent {
    VX_CLASS(TComponent, TPersistent)
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    static void Publish(TPublisher& p);

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const;
    // Position in the owner's list, -1 without owner.
    int ComponentIndex() const;
    void SetComponentIndex(int index);
    // The owned component of that name (ignoring case), or nil.
    TComponent* FindComponent(const std::string& name) const;
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    void DestroyComponents();
    // Marks this component and everything it owns csDestroying.
    void Destroying();

    const std::string& Name() const { return name_; }
    // Empty or an identifier, unique among the owner's components ignoring case.
    virtual void SetName(const std::string& newName);
    intptr_t Tag() const { return tag_; }
    void SetTag(intptr_t tag) { tag_ = tag; }
    int32_t DesignInfo() const { return designInfo_; }
    void SetDesignInfo(int32_t info) { designInfo_ = info; }

    TComponentState ComponentState() const { return state_; }
    TComponentStyle ComponentStyle() const { return style_; }
    void SetDesigning(bool value, bool setChildren = true);
    void SetSubComponent(bool value);
    void SetInline(bool value);

    // Links the two components both ways: each hears of the other's destruction through Notification.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    // Children protocol of component streams.
    virtual void GetChildren(const TGetChildProc& proc, TComponent* root);
    virtual TComponent* GetChildOwner();
    virtual TComponent* GetChildParent();
    virtual void SetChildOrder(TComponent* child, int order);
    virtual TComponent* GetParentComponent() const { return nullptr; }
    virtual bool HasParent() const { return false; }
    virtual void SetParentComponent(TComponent* value);

    // Reads this component's properties (and children) from the reader; overridable to adjust the reader.
    virtual void ReadState(TReader* reader);
    virtual void WriteState(TWriter* writer);

    TPersistent* GetOwner() const override { return owner_; }
    std::string GetNamePath() const override { return name_; }

    // Called on an owner for every component inserted into it or removed from it, and on components linked by
    // FreeNotification; passed on to every owned component. Owned components that could not notice the call (their
    // class does not override Notification, and they own nothing and are linked to nothing) are skipped.
    virtual void Notification(TComponent* component, TOperation operation);

    // True when T, or an ancestor of T below TComponent, declares Notification again. VX_CLASS records it in the
    // class descriptor (TClassInfo::HandlesNotification).
    template <class T> static constexpr bool OverridesNotification()
    {
        if constexpr (requires { &T::Notification; })
            return !std::is_same_v<decltype(&T::Notification), decltype(&TComponent::Notification)>;
        else
            return true; // declared again out of reach here (protected or overloaded): an override all the same
    }

protected:
    // Runs once the whole stream has been read and references resolved.
    virtual void Loaded();
    virtual void ValidateRename(TComponent* component, const std::string& curName, const std::string& newName);
    // Sets the name without checks; the owner's name index follows.
    void ChangeName(const std::string& newName);
    void DefineProperties(TFiler* filer) override;
    virtual void Updating() { state_.Include(csUpdating); }
    virtual void Updated() { state_.Exclude(csUpdating); }
    void IncludeState(TComponentStateItem item) { state_.Include(item); }
    void ExcludeState(TComponentStateItem item) { state_.Exclude(item); }

private:
    struct TNameHash {
        size_t operator()(const std::string& name) const noexcept;
    };
    struct TNameEqual {
        bool operator()(const std::string& a, const std::string& b) const noexcept { return SameIdent(a, b); }
    };

    void Insert(TComponent* component);
    void Remove(TComponent* component);
    void IndexName(TComponent* component);
    void UnindexName(TComponent* component);
    // Whether a call of Notification on this component could have any effect.
    bool MayHearNotifications() const;
    // Puts this component into its owner's notification pass, once.
    void JoinOwnersNotifications();
    void AddNotified(TComponent* component);
    void RemoveNotified(TComponent* component);
    friend void ComponentNotificationLevelBuilt(TComponent* component);

    TComponent* owner_ = nullptr;
    std::string name_;
    intptr_t tag_ = 0;
    int32_t designInfo_ = 0;
    TComponentState state_;
    TComponentStyle style_;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
    // The owned components by name, ignoring case; components without a name are left out.
    std::unordered_multimap<std::string, TComponent*, TNameHash, TNameEqual> names_;
    // The owned components the notification pass calls, in the order of components_.
    std::vector<TComponent*> notified_;
    // Counts the changes of notified_, so that a notification pass notices one made while it runs.
    uint64_t notifiedChanges_ = 0;
    // Keys that grow along the owner's components_ (renumbered when the order changes), so that notified_ can be
    // kept in that order and FindComponent can tell the first of equally named components.
    uint64_t orderKey_ = 0;
    uint64_t nextOrderKey_ = 0;
    bool inOwnersNotified_ = false;
    // The reader that lists this component for its Loaded, and where; the reader forgets it when it is freed.
    TReader* loadingReader_ = nullptr;
    size_t loadedSlot_ = 0;

    friend class TReader;
    friend class TWriter;
    friend class TLoadingBracket;
};

// A component tree built in code the way a reader builds it from a stream: the root and each component added
// while the bracket is open carry csLoading; Finish then runs Loaded on each in the order they were added. The
// root tells the bracket of components freed meanwhile (Remove), so that they are skipped. A bracket left
// without Finish (an exception) takes csLoading off again.
class TLoadingBracket {
public:
    explicit TLoadingBracket(TComponent* root);
    ~TLoadingBracket();
    TLoadingBracket(const TLoadingBracket&) = delete;
    TLoadingBracket& operator=(const TLoadingBracket&) = delete;

    void Add(TComponent* component);
    void Remove(TComponent* component);
    void Finish();

private:
    std::vector<TComponent*> components_;
    bool finished_ = false;
};

// ---- Collections ----

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

// An item of a collection: created into it, freed with it.
class TCollectionItem : public TPersistent {
    VX_CLASS(TCollectionItem, TPersistent)
public:
    explicit TCollectionItem(TCollection* collection);
    ~TCollectionItem() override;

    TCollection* Collection() const { return collection_; }
    virtual void SetCollection(TCollection* value);
    // Unique within the collection for its lifetime, never reused.
    int ID() const { return id_; }
    int Index() const;
    // Moves the item to that position.
    virtual void SetIndex(int value);
    std::string DisplayName() const { return GetDisplayName(); }
    virtual std::string GetDisplayName() const { return ClassName(); }
    virtual void SetDisplayName(const std::string& value);

    TPersistent* GetOwner() const override;
    // The collection's path followed by "[index]".
    std::string GetNamePath() const override;

protected:
    void Changed(bool allItems);

private:
    TCollection* collection_ = nullptr;
    int id_ = 0;

    friend class TCollection;
};

// An owning list of items of one class.
class TCollection : public TPersistent {
    VX_CLASS(TCollection, TPersistent)
public:
    explicit TCollection(TClass itemClass);
    ~TCollection() override;

    TCollectionItem* Add();
    TCollectionItem* Insert(int index);
    void Delete(int index);
    // Also what Assign and a stream's reader empty the collection with.
    virtual void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    TCollectionItem* Items(int index) const;
    TCollectionItem* FindItemID(int id) const;
    TClass ItemClass() const { return itemClass_; }

    // Changes between BeginUpdate and EndUpdate end in one Update(nil).
    virtual void BeginUpdate();
    virtual void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    void Assign(TPersistent* source) override;
    // The owner's path, ".", the name of the owner's property that holds this collection.
    std::string GetNamePath() const override;
    // The name of the owner's published property that holds this collection, or empty.
    std::string PropName() const;

protected:
    virtual void Update(TCollectionItem* item);
    virtual void Notify(TCollectionItem* item, TCollectionNotification action);
    void Changed();

private:
    void InsertItem(TCollectionItem* item);
    void RemoveItem(TCollectionItem* item);

    TClass itemClass_;
    std::vector<TCollectionItem*> items_;
    int updateCount_ = 0;
    int nextId_ = 0;

    friend class TCollectionItem;
};

// A collection that answers its owner for name paths and the object inspector.
class TOwnedCollection : public TCollection {
    VX_CLASS(TOwnedCollection, TCollection)
public:
    TOwnedCollection(TPersistent* owner, TClass itemClass) : TCollection(itemClass), owner_(owner) {}
    TPersistent* GetOwner() const override { return owner_; }

private:
    TPersistent* owner_;
};

} // namespace vx
