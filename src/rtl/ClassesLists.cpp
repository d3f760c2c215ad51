/*
 * Keeps range-checked lists of plain pointers that report changes to a hook, and puts one such
 * list behind a lock. Add, Insert, Delete and SetItems change the vector first and call Notify
 * after, so an override sees the list as it stands after the change. Remove, Clear and a shrinking
 * SetCount go through Delete and so reach the same hook. The thread list takes its lock in Add,
 * Remove and Clear, while LockList hands out the list itself with the lock held until UnlockList.
 */
#include "rtl/ClassesLists.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace vx {

namespace {

// The largest count or capacity a list accepts, as on the 32-bit platform.
constexpr int MaxListSize = 0x7FFFFFFF / 16;

std::string WithNumber(const char* format, int value)
{
    std::string text = format;
    if (auto at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(value));
    return text;
}

} // namespace

// ---- TList

TList::~TList()
{
    // The descendant's part is already gone here, so Notify reaches TList's own empty version. A
    // descendant that frees items in Notify has to call Clear in its own destructor.
    Clear();
}

void TList::Error(const char* format, int value)
{
    throw EListError(WithNumber(format, value));
}

void TList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        Error("List index out of bounds (%d)", index);
}

int TList::Add(void* item)
{
    int index = Count();
    if (index >= MaxListSize)
        Error("List count out of bounds (%d)", index + 1);
    items_.push_back(item);
    if (item != nullptr)
        Notify(item, lnAdded);
    return index;
}

void TList::Insert(int index, void* item)
{
    if (index < 0 || index > Count())
        Error("List index out of bounds (%d)", index);
    if (Count() >= MaxListSize)
        Error("List count out of bounds (%d)", Count() + 1);
    items_.insert(items_.begin() + index, item);
    if (item != nullptr)
        Notify(item, lnAdded);
}

void TList::Delete(int index)
{
    CheckIndex(index);
    void* item = items_[index];
    items_.erase(items_.begin() + index);
    if (item != nullptr)
        Notify(item, lnDeleted);
}

int TList::Remove(void* item)
{
    int index = IndexOf(item);
    if (index >= 0)
        Delete(index);
    return index;
}

void* TList::Extract(void* item)
{
    int index = IndexOf(item);
    if (index < 0)
        return nullptr;
    void* found = items_[index];
    items_.erase(items_.begin() + index);
    Notify(found, lnExtracted);
    return found;
}

int TList::IndexOf(void* item) const
{
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TList::Exchange(int index1, int index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(items_[index1], items_[index2]);
}

void TList::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    void* item = items_[curIndex];
    // newIndex is the place after the item has been taken out: moving index 0 to 2 in A B C D
    // gives B C A D.
    items_.erase(items_.begin() + curIndex);
    items_.insert(items_.begin() + newIndex, item);
}

void TList::Sort(const TListSortCompare& compare)
{
    std::stable_sort(items_.begin(), items_.end(), [&](void* a, void* b) { return compare(a, b) < 0; });
}

void TList::Pack()
{
    // No Notify is needed, since nil items were not announced when they came in.
    items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
}

void TList::Clear()
{
    // The count goes first, because SetCapacity refuses a capacity below the count.
    SetCount(0);
    SetCapacity(0);
}

void* TList::Items(int index) const
{
    CheckIndex(index);
    return items_[index];
}

void TList::SetItems(int index, void* item)
{
    CheckIndex(index);
    void* old = items_[index];
    // Reporting the same pointer as deleted would let an override free an item that stays in the
    // list.
    if (old == item)
        return;
    items_[index] = item;
    if (old != nullptr)
        Notify(old, lnDeleted);
    if (item != nullptr)
        Notify(item, lnAdded);
}

void TList::SetCount(int newCount)
{
    if (newCount < 0 || newCount > MaxListSize)
        Error("List count out of bounds (%d)", newCount);
    if (newCount > Count()) {
        items_.resize(static_cast<size_t>(newCount), nullptr);
        return;
    }
    // Going from the end, each erase has no later items to shift.
    for (int i = Count() - 1; i >= newCount; --i)
        Delete(i);
}

void TList::SetCapacity(int newCapacity)
{
    if (newCapacity < Count() || newCapacity > MaxListSize)
        Error("List capacity out of bounds (%d)", newCapacity);
    if (newCapacity == Capacity())
        return;
    std::vector<void*> resized;
    resized.reserve(static_cast<size_t>(newCapacity));
    // The items fit into the reserved space, so assign does not reallocate and the chosen capacity
    // stays.
    resized.assign(items_.begin(), items_.end());
    items_.swap(resized);
}

void TList::Notify(void*, TListNotification) {}

// ---- TThreadList

TThreadList::~TThreadList() = default;

void TThreadList::Add(void* item)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (duplicates_ == dupAccept || list_.IndexOf(item) < 0)
        list_.Add(item);
    else if (duplicates_ == dupError)
        throw EListError("List does not allow duplicates");
}

void TThreadList::Remove(void* item)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    list_.Remove(item);
}

void TThreadList::Clear()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    list_.Clear();
}

TList* TThreadList::LockList()
{
    // The lock outlives this call. The same thread must call UnlockList once for each LockList,
    // also when its work on the list throws.
    lock_.lock();
    return &list_;
}

void TThreadList::UnlockList()
{
    lock_.unlock();
}

} // namespace vx
