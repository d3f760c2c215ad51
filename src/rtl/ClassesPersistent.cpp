/*
 * Implements copying between objects, the tree of components that own each other, the loading
 * state and collections with their items. An owner keeps its components in three structures that
 * must agree: the ordered list, an index by name and a list, sorted by order key, of those that
 * need to hear notifications. Insert, Remove, ChangeName and SetComponentIndex keep them in step.
 * Free links between components are stored on both sides, so either one's destruction can reach
 * the other. Collection items enter and leave through SetCollection, and an update count holds
 * back Update calls while changes are grouped.
 */
#include "rtl/ClassesPersistent.h"

#include "rtl/ClassesFiler.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace vx {

void TPersistent::Assign(TPersistent* source)
{
    if (source == nullptr)
        AssignError(nullptr);
    // The source gets the chance to write itself into the target. Its base AssignTo only raises
    // the error, so a class supports a copy by overriding Assign on the target's side or AssignTo
    // on the source's.
    source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest)
{
    dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* source) const
{
    std::string sourceName = source != nullptr ? source->ClassName() : std::string("nil");
    throw EConvertError("Cannot assign a " + sourceName + " to a " + ClassName());
}

void TPersistent::DefineProperties(TFiler*) {}

// Climbs the owners recursively and puts each path in front, joined by a dot. An owner with an
// empty path adds nothing, not even the dot.
std::string TPersistent::GetNamePath() const
{
    std::string result = ClassName();
    if (TPersistent* owner = GetOwner()) {
        std::string ownerPath = owner->GetNamePath();
        if (!ownerPath.empty())
            result = ownerPath + "." + result;
    }
    return result;
}

bool IsValidIdent(const std::string& ident)
{
    if (ident.empty())
        return false;
    // Plain ASCII ranges keep the result independent of the locale. Edit1 and _x pass, while 1Edit
    // fails on its first character.
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(ident[0]))
        return false;
    for (char c : ident)
        if (!alpha(c) && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

// ---- TComponent ----

namespace {

// Each thread counts its own steps, so no locking is needed.
thread_local uint64_t vLinkSearchSteps = 0;

// Drops component from a list of links, where it stands at most once. Links made last mostly go first (the owner
// frees its components last made first), so the search runs from the end.
bool EraseLink(std::vector<TComponent*>& links, const TComponent* component)
{
    auto it = std::find(links.rbegin(), links.rend(), component);
    // Counts the entries compared: in A B C, finding B from the end takes 1 + 1 = 2 steps, and a
    // missing component takes 3.
    CountComponentLinkSearch(static_cast<size_t>(it - links.rbegin()) + (it != links.rend() ? 1 : 0));
    if (it == links.rend())
        return false;
    // A reverse iterator's base lies one past its element, so the step forward comes first to make
    // erase hit the element found.
    links.erase(std::next(it).base());
    return true;
}

} // namespace

uint64_t ComponentLinkSearchSteps()
{
    return vLinkSearchSteps;
}

void CountComponentLinkSearch(size_t steps)
{
    vLinkSearchSteps += steps;
}

TComponent::TComponent(TComponent* owner)
{
    // This runs while only the TComponent part exists, so the owner's opInsert reaches handlers
    // before the descendant's constructor body has run. They must not use the component as its
    // final class.
    if (owner != nullptr)
        owner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // Empties the reader's slot so that it does not keep a pointer to a freed component.
    if (loadingReader_ != nullptr)
        loadingReader_->loaded_[loadedSlot_] = nullptr;
    // Marks the whole subtree before anyone is told, so handlers called below can see
    // csDestroying.
    Destroying();
    // Last linked first. The link stays until the other's Notification drops it (TComponent::Notification does, both
    // ways, finding it near the end of either list); one whose override never gets there loses it here.
    while (!freeNotifies_.empty()) {
        TComponent* other = freeNotifies_.back();
        other->Notification(this, opRemove);
        // The pointer is compared before other is touched, because its handler may have freed it.
        // A freed component drops its links on both sides, so one that is still linked still
        // exists.
        if (!freeNotifies_.empty() && freeNotifies_.back() == other) {
            freeNotifies_.pop_back();
            EraseLink(other->freeNotifies_, this);
        }
    }
    // The owned components go while this one is still in its owner's list. Only then does it
    // leave, which tells the owner and the siblings. If the owner is freeing it, owner_ is already
    // null and that step is skipped.
    DestroyComponents();
    if (owner_ != nullptr)
        owner_->RemoveComponent(this);
}

void TComponent::Publish(TPublisher& p)
{
    p.Property("Name", &TComponent::Name, &TComponent::SetName).Type("TComponentName").Stored(false);
    p.Property("Tag", &TComponent::Tag, &TComponent::SetTag).Default(0);
}

TComponent* TComponent::Components(int index) const
{
    if (index < 0 || index >= ComponentCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return components_[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const
{
    if (owner_ == nullptr)
        return -1;
    const auto& list = owner_->components_;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TComponent::SetComponentIndex(int index)
{
    if (owner_ == nullptr)
        return;
    int current = ComponentIndex();
    TComponent* owner = owner_;
    auto& list = owner->components_;
    // An index out of range goes to the nearest end: in a list of four, 10 becomes 3 and -5
    // becomes 0.
    index = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
    if (current < 0 || current == index)
        return;
    list.erase(list.begin() + current);
    list.insert(list.begin() + index, this);
    // The order keys and the notification pass follow the new order.
    owner->notified_.clear();
    ++owner->notifiedChanges_;
    // The keys restart at 0 without gaps, so four components get 0 to 3 and the next one inserted
    // gets 4. The binary searches in notified_ need the keys to rise in list order.
    owner->nextOrderKey_ = 0;
    for (TComponent* c : list) {
        c->orderKey_ = owner->nextOrderKey_++;
        if (c->inOwnersNotified_)
            owner->notified_.push_back(c);
    }
}

TComponent* TComponent::FindComponent(const std::string& name) const
{
    // Unnamed components are not in the index, so an empty name cannot match one.
    if (name.empty())
        return nullptr;
    // Names are unique unless a descendant let a duplicate through; then the first in the list wins.
    auto [first, last] = names_.equal_range(name);
    TComponent* found = nullptr;
    for (auto it = first; it != last; ++it)
        if (found == nullptr || it->second->orderKey_ < found->orderKey_)
            found = it->second;
    return found;
}

size_t TComponent::TNameHash::operator()(const std::string& name) const noexcept
{
    // FNV-1a over the name with ASCII letters folded to upper case, as SameIdent compares.
    uint64_t h = 14695981039346656037ull;
    for (char c : name) {
        // Names that differ only in the case of ASCII letters must hash alike, or a lookup for
        // EDIT1 would search the wrong bucket for Edit1.
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // Without the cast, a byte above 127 would be negative where char is signed, and its sign
        // extension would flip the upper bits of the hash.
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return static_cast<size_t>(h);
}

void TComponent::IndexName(TComponent* component)
{
    if (!component->name_.empty())
        names_.emplace(component->name_, component);
}

// Searches by the name the component holds now, so it must run before name_ changes. Comparing the
// pointer leaves a duplicate's entry alone. A component without an entry is simply passed over,
// which Insert relies on when it undoes a failed step.
void TComponent::UnindexName(TComponent* component)
{
    if (component->name_.empty())
        return;
    auto [first, last] = names_.equal_range(component->name_);
    for (auto it = first; it != last; ++it)
        if (it->second == component) {
            names_.erase(it);
            return;
        }
}

// A component belongs in its owner's pass if its class handles notifications, if it owns
// components to pass them on to, or if it has links to drop. Others are left out, which spares the
// pass a call for each of them.
bool TComponent::MayHearNotifications() const
{
    return ClassType()->HandlesNotification() || !components_.empty() || !freeNotifies_.empty();
}

// The flag keeps a component from being entered twice. One that later loses its reason to listen
// stays in the list until it leaves the owner.
void TComponent::JoinOwnersNotifications()
{
    if (owner_ != nullptr && !inOwnersNotified_)
        owner_->AddNotified(this);
}

void ComponentNotificationLevelBuilt(TComponent* component)
{
    component->JoinOwnersNotifications();
}

void TComponent::AddNotified(TComponent* component)
{
    // A component may join long after it was inserted, so it is placed by key and not appended:
    // key 5 goes between 4 and 9.
    auto it = std::upper_bound(notified_.begin(), notified_.end(), component->orderKey_,
                               [](uint64_t key, const TComponent* c) { return key < c->orderKey_; });
    notified_.insert(it, component);
    ++notifiedChanges_;
    // Set last, so that a failed insert leaves the flag false.
    component->inOwnersNotified_ = true;
}

void TComponent::RemoveNotified(TComponent* component)
{
    if (!component->inOwnersNotified_)
        return;
    // Relies on the key being the same as when the component joined. SetComponentIndex, which
    // changes keys, therefore rebuilds the list.
    auto it = std::lower_bound(notified_.begin(), notified_.end(), component->orderKey_,
                               [](const TComponent* c, uint64_t key) { return c->orderKey_ < key; });
    if (it != notified_.end() && *it == component) {
        notified_.erase(it);
        ++notifiedChanges_;
    }
    component->inOwnersNotified_ = false;
}

void TComponent::Insert(TComponent* component)
{
    components_.push_back(component);
    try {
        IndexName(component);
        // The key has to be set before AddNotified, which sorts by it. New keys are above those of
        // the siblings, so key order stays the list order.
        component->orderKey_ = nextOrderKey_++;
        if (component->MayHearNotifications())
            AddNotified(component);
    } catch (...) {
        UnindexName(component);
        components_.pop_back();
        throw;
    }
    // Set only after the steps that can throw, so a failed insert leaves the component without an
    // owner.
    component->owner_ = this;
    // Owning something, this component may now pass notifications on.
    if (components_.size() == 1)
        JoinOwnersNotifications();
}

void TComponent::Remove(TComponent* component)
{
    // Components mostly leave last-created first: search from the end.
    auto it = std::find(components_.rbegin(), components_.rend(), component);
    if (it != components_.rend()) {
        components_.erase(std::next(it).base());
        // Both calls need the component's name and order key as they were when it was entered.
        UnindexName(component);
        RemoveNotified(component);
    }
    component->owner_ = nullptr;
}

void TComponent::ChangeName(const std::string& newName)
{
    // The copy is made first, because the final swap must not fail once the index has changed.
    std::string name = newName;
    if (owner_ != nullptr) {
        // The new entry first, so that a failure leaves everything as it was.
        if (!name.empty())
            owner_->names_.emplace(name, this);
        // name_ still holds the old name here, so this takes out the old entry. When only the case
        // changes, as from edit1 to Edit1, both entries hash alike, but just one is erased and one
        // remains.
        owner_->UnindexName(this);
    }
    name_.swap(name);
}

void TComponent::InsertComponent(TComponent* component)
{
    // A name already taken raises here, before the component has left its old owner.
    ValidateRename(component, std::string(), component->name_);
    if (component->owner_ != nullptr)
        component->owner_->RemoveComponent(component);
    Insert(component);
    // Design state is only switched on here. A component that already has it keeps it under an
    // owner that does not.
    if (state_.Contains(csDesigning))
        component->SetDesigning(true);
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component)
{
    // Sent while the component is still owned, so handlers can still find it in the list.
    Notification(component, opRemove);
    Remove(component);
}

void TComponent::DestroyComponents()
{
    while (!components_.empty()) {
        TComponent* last = components_.back();
        // Taking it out first clears owner_, so the component's destructor does not call
        // RemoveComponent on an owner that is going away. The loop reads the end of the list anew
        // each time, since a destructor may free siblings too.
        Remove(last);
        delete last;
    }
}

void TComponent::Destroying()
{
    if (state_.Contains(csDestroying))
        return;
    state_.Include(csDestroying);
    for (TComponent* c : components_)
        c->Destroying();
}

void TComponent::SetName(const std::string& newName)
{
    // The comparison is exact, so a change of case alone still goes through.
    if (name_ == newName)
        return;
    if (!newName.empty() && !IsValidIdent(newName))
        throw EComponentError("'" + newName + "' is not a valid component name");
    if (owner_ != nullptr)
        owner_->ValidateRename(this, name_, newName);
    else
        ValidateRename(nullptr, name_, newName);
    ChangeName(newName);
}

void TComponent::ValidateRename(TComponent* component, const std::string& curName, const std::string& newName)
{
    (void)curName;
    // An empty name finds nothing and passes. A component that finds itself, as when edit1 becomes
    // Edit1, passes too.
    TComponent* existing = component != nullptr ? FindComponent(newName) : nullptr;
    if (existing != nullptr && existing != component)
        throw EComponentError("A component named " + newName + " already exists");
}

void TComponent::SetDesigning(bool value, bool setChildren)
{
    if (value)
        state_.Include(csDesigning);
    else
        state_.Exclude(csDesigning);
    if (setChildren)
        for (TComponent* c : components_)
            c->SetDesigning(value, true);
}

void TComponent::SetSubComponent(bool value)
{
    if (value)
        style_.Include(csSubComponent);
    else
        style_.Exclude(csSubComponent);
}

void TComponent::SetInline(bool value)
{
    if (value)
        state_.Include(csInline);
    else
        state_.Exclude(csInline);
}

void TComponent::FreeNotification(TComponent* component)
{
    if (component == nullptr || component == this)
        return;
    // Links go both ways, so the shorter list tells whether the two are linked already.
    const bool shorter = freeNotifies_.size() <= component->freeNotifies_.size();
    const std::vector<TComponent*>& links = shorter ? freeNotifies_ : component->freeNotifies_;
    const TComponent* partner = shorter ? component : this;
    const auto found = std::find(links.begin(), links.end(), partner);
    CountComponentLinkSearch(static_cast<size_t>(found - links.begin()) + (found != links.end() ? 1 : 0));
    if (found == links.end()) {
        // Both sides get the link, because EraseLink and the destructor expect to find it in
        // either list.
        freeNotifies_.push_back(component);
        component->freeNotifies_.push_back(this);
    }
    state_.Include(csFreeNotification);
    // Linked, both now hear of their siblings leaving: removal from an owner drops the links with its components.
    JoinOwnersNotifications();
    component->JoinOwnersNotifications();
}

void TComponent::RemoveFreeNotification(TComponent* component)
{
    if (component == nullptr)
        return;
    // Links go both ways: a component not in this list has no link back either.
    if (EraseLink(freeNotifies_, component))
        EraseLink(component->freeNotifies_, this);
}

void TComponent::Notification(TComponent* component, TOperation operation)
{
    // The link is dropped before the change is passed on, so handlers called below no longer see
    // it.
    if (operation == opRemove && component != nullptr)
        RemoveFreeNotification(component);
    // From the end of the list to its start. A component may free or link others while it hears of a change: while
    // the list stays as it was, the walk steps down by position; after a change it finds its place again below the
    // order key of the last one called, so that none is skipped or called twice, and one added meanwhile (at the
    // end) is not called.
    size_t position = notified_.size();
    uint64_t seen = notifiedChanges_;
    while (position > 0) {
        TComponent* next = notified_[position - 1];
        // Read before the call, since the component may be freed during it.
        const uint64_t key = next->orderKey_;
        next->Notification(component, operation);
        if (notifiedChanges_ == seen) {
            --position;
            continue;
        }
        seen = notifiedChanges_;
        // With keys 1, 4 and 9, suppose the handler of 9 frees 4. The search for 9 in what is
        // left, 1 and 9, gives position 1, so key 1 is called next. If 9 itself goes, the result
        // is 2 and key 4 follows.
        auto it = std::lower_bound(notified_.begin(), notified_.end(), key,
                                   [](const TComponent* c, uint64_t k) { return c->orderKey_ < k; });
        position = static_cast<size_t>(it - notified_.begin());
    }
}

void TComponent::GetChildren(const TGetChildProc&, TComponent*) {}

TComponent* TComponent::GetChildOwner()
{
    return nullptr;
}

TComponent* TComponent::GetChildParent()
{
    return this;
}

void TComponent::SetChildOrder(TComponent*, int) {}

void TComponent::SetParentComponent(TComponent*) {}

void TComponent::Loaded()
{
    // Finish clears csLoading only through this method, so an override has to call it.
    state_.Exclude(csLoading);
}

TLoadingBracket::TLoadingBracket(TComponent* root)
{
    Add(root);
}

TLoadingBracket::~TLoadingBracket()
{
    // Without Finish, as after an exception during loading, the flag is cleared but Loaded is not
    // called.
    if (finished_)
        return;
    for (TComponent* c : components_)
        if (c != nullptr)
            c->ExcludeState(csLoading);
}

void TLoadingBracket::Add(TComponent* component)
{
    if (finished_ || component == nullptr)
        return;
    component->IncludeState(csLoading);
    components_.push_back(component);
}

void TLoadingBracket::Remove(TComponent* component)
{
    // The slot is emptied and not erased, so the index that Finish is walking by stays valid. A
    // component freed before Finish has to be taken out here, or its pointer would be used after
    // its end.
    std::replace(components_.begin(), components_.end(), component, static_cast<TComponent*>(nullptr));
}

void TLoadingBracket::Finish()
{
    if (finished_)
        return;
    // Set first, so that a Loaded that calls Finish or Add again changes nothing.
    finished_ = true;
    // By index: a Loaded may free a component further on, whose slot then reads nil.
    for (size_t i = 0; i < components_.size(); ++i) {
        if (TComponent* c = components_[i]) {
            components_[i] = nullptr;
            c->Loaded();
        }
    }
    components_.clear();
}

// ---- Collections ----

TCollectionItem::TCollectionItem(TCollection* collection)
{
    SetCollection(collection);
}

TCollectionItem::~TCollectionItem()
{
    SetCollection(nullptr);
}

void TCollectionItem::SetCollection(TCollection* value)
{
    if (collection_ == value)
        return;
    // RemoveItem and InsertItem set collection_ themselves. Leaving the old collection first means
    // an item is never in two lists.
    if (collection_ != nullptr)
        collection_->RemoveItem(this);
    if (value != nullptr)
        value->InsertItem(this);
}

int TCollectionItem::Index() const
{
    if (collection_ == nullptr)
        return -1;
    const auto& items = collection_->items_;
    auto it = std::find(items.begin(), items.end(), this);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::SetIndex(int value)
{
    int current = Index();
    if (current < 0 || current == value)
        return;
    auto& items = collection_->items_;
    if (value < 0 || value >= static_cast<int>(items.size()))
        throw EListError("List index out of bounds (" + std::to_string(value) + ")");
    // value is the final position: moving A to 2 in A B C D gives B C A D. The position one past
    // the end is refused.
    items.erase(items.begin() + current);
    items.insert(items.begin() + value, this);
    Changed(true);
}

void TCollectionItem::SetDisplayName(const std::string&)
{
    Changed(false);
}

void TCollectionItem::Changed(bool allItems)
{
    // A null argument tells Update that the whole collection changed, as after a move, while an
    // item limits the change to itself.
    if (collection_ != nullptr && collection_->updateCount_ == 0)
        collection_->Update(allItems ? nullptr : this);
}

TPersistent* TCollectionItem::GetOwner() const
{
    return collection_;
}

std::string TCollectionItem::GetNamePath() const
{
    if (collection_ == nullptr)
        return ClassName();
    return collection_->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

TCollection::TCollection(TClass itemClass) : itemClass_(itemClass) {}

TCollection::~TCollection()
{
    // Holds the count above zero for good: Clear raises it to 2 and brings it back to 1, so no
    // Update runs during destruction.
    updateCount_ = 1;
    Clear();
}

TCollectionItem* TCollection::Add()
{
    if (itemClass_ == nullptr)
        throw EInvalidOperation("Collection has no item class");
    return itemClass_->CreateItem(this);
}

TCollectionItem* TCollection::Insert(int index)
{
    // Add puts the new item at the end, and SetIndex then moves it. With three items, Insert(1)
    // creates it at 3 and moves it to 1.
    TCollectionItem* item = Add();
    item->SetIndex(index);
    return item;
}

void TCollection::Delete(int index)
{
    TCollectionItem* item = Items(index);
    // The item's destructor sends cnExtracting afterwards, so Delete produces both. Clear and a
    // direct delete of an item send cnExtracting alone.
    Notify(item, cnDeleting);
    delete item;
}

void TCollection::Clear()
{
    if (items_.empty())
        return;
    BeginUpdate();
    try {
        // The loop ends because each item's destructor takes it out of the list. The raised count
        // turns the many changes into one Update at the end.
        while (!items_.empty())
            delete items_.back();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

TCollectionItem* TCollection::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return items_[static_cast<size_t>(index)];
}

TCollectionItem* TCollection::FindItemID(int id) const
{
    for (TCollectionItem* item : items_)
        if (item->id_ == id)
            return item;
    return nullptr;
}

void TCollection::BeginUpdate()
{
    ++updateCount_;
}

void TCollection::EndUpdate()
{
    // With nested pairs only the outermost call reaches zero and triggers Update, so each
    // BeginUpdate needs its EndUpdate, also on an exception.
    --updateCount_;
    Changed();
}

void TCollection::Changed()
{
    if (updateCount_ == 0)
        Update(nullptr);
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::InsertItem(TCollectionItem* item)
{
    items_.push_back(item);
    item->collection_ = this;
    // Ids count upwards and are not reused after a removal. An item that moves to another
    // collection gets a new one there.
    item->id_ = nextId_++;
    Notify(item, cnAdded);
    Changed();
}

void TCollection::RemoveItem(TCollectionItem* item)
{
    // Sent before the item leaves, so its Index and its collection can still be read.
    Notify(item, cnExtracting);
    // From the back: clearing and freeing remove the last item each time.
    auto it = std::find(items_.rbegin(), items_.rend(), item);
    if (it != items_.rend())
        items_.erase(std::next(it).base());
    item->collection_ = nullptr;
    Changed();
}

void TCollection::Assign(TPersistent* source)
{
    // A null source or one of another class gives null here, and the general Assign then handles
    // it or raises the error.
    auto* other = dynamic_cast<TCollection*>(source);
    if (other == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    // Emptying itself first would leave nothing to copy.
    if (other == this)
        return;
    BeginUpdate();
    try {
        // The old items go and new ones are made from this collection's own item class, so the
        // copies get fresh ids and not those of the source.
        Clear();
        for (TCollectionItem* item : other->items_)
            Add()->Assign(item);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

std::string TCollection::PropName() const
{
    TPersistent* owner = GetOwner();
    if (owner == nullptr)
        return {};
    // A collection does not store its property name, so it looks for the owner's published object
    // property whose getter returns this very collection.
    for (const TPropInfo* p : owner->ClassType()->Published().Props)
        if (p->PropType->Kind == tkClass && p->Access.GetObj && p->Access.GetObj(owner) == this)
            return p->Name;
    return {};
}

std::string TCollection::GetNamePath() const
{
    TPersistent* owner = GetOwner();
    if (owner == nullptr)
        return ClassName();
    std::string ownerPath = owner->GetNamePath();
    if (ownerPath.empty())
        return ClassName();
    // With an owner path of Form1 and a property Columns the result is Form1.Columns, and the
    // third item adds [2]. If either part is missing, the class name stands in.
    std::string prop = PropName();
    if (prop.empty())
        return ClassName();
    return ownerPath + "." + prop;
}

} // namespace vx
