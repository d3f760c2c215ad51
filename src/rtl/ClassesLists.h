// Pointer lists: TList with its notification hook and TThreadList.
#pragma once

#include "rtl/SystemObject.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace vx {

enum TListNotification { lnAdded, lnExtracted, lnDeleted };
// What a list that keeps its items unique does with a second equal item.
enum TDuplicates { dupIgnore, dupAccept, dupError };

// Negative, zero or positive as item1 sorts before, with or after item2.
using TListSortCompare = std::function<int(void* item1, void* item2)>;

// A range-checked list of pointers. Index errors raise EListError "List index out of bounds (%d)". Notify is
// called for every non-nil item that enters or leaves the list.
class TList : public TObject {
    VX_CLASS(TList, TObject)

    TList() = default;
    ~TList() override;

    int Add(void* item);
    void Insert(int index, void* item);
    void Delete(int index);
    // Removes the first occurrence and returns its former index, or -1.
    int Remove(void* item);
    // Removes the first occurrence without deleting it (lnExtracted); returns the item or nil.
    void* Extract(void* item);
    int IndexOf(void* item) const;
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    // Sorts with a stable sort, so equal items keep their order.
    void Sort(const TListSortCompare& compare);
    // Drops the nil items.
    void Pack();
    virtual void Clear();

    void* Items(int index) const;
    void SetItems(int index, void* item);
    void* operator[](int index) const { return Items(index); }
    void* First() const { return Items(0); }
    void* Last() const { return Items(Count() - 1); }

    int Count() const { return static_cast<int>(items_.size()); }
    // Growing adds nil items; shrinking deletes from the end.
    void SetCount(int newCount);
    int Capacity() const { return static_cast<int>(items_.capacity()); }
    void SetCapacity(int newCapacity);

protected:
    virtual void Notify(void* ptr, TListNotification action);
    [[noreturn]] static void Error(const char* format, int value);

private:
    void CheckIndex(int index) const;
    std::vector<void*> items_;
};

// A TList behind a recursive lock: the thread that holds it may lock it again. Add ignores an item already in the
// list unless Duplicates says otherwise.
class TThreadList : public TObject {
    VX_CLASS(TThreadList, TObject)

    TThreadList() = default;
    ~TThreadList() override;

    void Add(void* item);
    void Remove(void* item);
    void Clear();
    TList* LockList();
    void UnlockList();

    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates value) { duplicates_ = value; }

private:
    std::recursive_mutex lock_;
    TList list_;
    TDuplicates duplicates_ = dupIgnore;
};

} // namespace vx
