// TPersistentObjectList: the engine's general list of object references and its archive.
#include "engine/base/PersistentClasses.h"

#include "engine/base/EngineBaseUnitSections.h"

#include <algorithm>
#include <memory>

namespace vx {

// Keeps an ordered array of object references and stores it in, or rebuilds it from, an archive.
// Capacity changes go through SetCapacity, which keeps the vector's size equal to capacity_, while
// count_ marks how much of it is in use; slots past count_ may hold stale pointers. The adding
// methods make room first and then shift or fill, and the removing ones close the gap and leave
// the capacity alone. The archive code names each class once and then refers to it by number, so
// reader and writer must build the same class table in the same order. Registering the class here
// lets a list be found by name when it is itself an archived item.
void PersistentClassesInitialization()
{
    RegisterClass(TPersistentObjectList::StaticClass());
}

void PersistentClassesFinalization()
{
    UnRegisterClass(TPersistentObjectList::StaticClass());
}

namespace {

// The single error for an entry of an unexpected kind, a class number outside the table or a class
// that cannot be created. As it does not return, the switch in ReadFromFilerWithEvent goes on only
// with a class chosen.
[[noreturn]] void BrokenArchive()
{
    throw Exception("Broken ObjectList archive");
}

} // namespace

// Releases the array only; objects still listed live on, so an owner calls Clean or CleanFree
// instead.
TPersistentObjectList::~TPersistentObjectList()
{
    Clear();
}

void TPersistentObjectList::SetCapacity(int newCapacity)
{
    if (newCapacity == capacity_)
        return;
    Assert(newCapacity >= 0, "Negative capacity");
    // Items past the new end drop out of the list without being freed.
    if (newCapacity < count_)
        count_ = newCapacity;
    const bool shrinking = newCapacity < capacity_;
    list_.resize(static_cast<size_t>(newCapacity), nullptr);
    // Growing keeps the vector's own spare room, so adding item by item copies the list a logarithmic number of
    // times, not once per growth step; the capacity callers see stays the one they set.
    if (shrinking)
        list_.shrink_to_fit();
    capacity_ = newCapacity;
}

void TPersistentObjectList::SetCount(int newCount)
{
    Assert(newCount >= 0, "Negative count");
    if (newCount > capacity_)
        SetCapacity(newCount);
    // Slots past count_ can still hold pointers left by Delete or Pop, so they are set to nil
    // before they count as items again.
    if (newCount > count_)
        std::fill(list_.begin() + count_, list_.begin() + newCount, nullptr);
    count_ = newCount;
}

void TPersistentObjectList::RequiredCapacity(int aCapacity)
{
    if (capacity_ < aCapacity)
        SetCapacity(aCapacity);
}

TPersistentObjectList* TPersistentObjectList::Expand()
{
    // Growth is at least one slot even with a zero or negative growthDelta_, because Add and
    // Insert write to the slot at count_ right after this call.
    if (count_ == capacity_)
        SetCapacity(capacity_ + std::max(growthDelta_, 1));
    return this;
}

int TPersistentObjectList::Add(TObject* item)
{
    Expand();
    list_[static_cast<size_t>(count_)] = item;
    return count_++;
}

void TPersistentObjectList::AddNils(int nbVals)
{
    if (nbVals <= 0)
        return;
    SetCount(count_ + nbVals);
}

int TPersistentObjectList::AddObjects(const TPersistentObjectList* objectList)
{
    if (objectList == nullptr)
        return 0;
    const int first = count_;
    // The count is read before SetCount and the source iterator after it, so a list can be added
    // to itself: [A, B] becomes [A, B, A, B].
    const int n = objectList->count_;
    SetCount(count_ + n);
    std::copy_n(objectList->list_.begin(), n, list_.begin() + first);
    return first;
}

void TPersistentObjectList::RemoveObjects(const TPersistentObjectList* objectList)
{
    for (int i = 0; i < objectList->count_; ++i)
        Remove(objectList->list_[static_cast<size_t>(i)]);
}

void TPersistentObjectList::Insert(int index, TObject* item)
{
    Expand();
    // Copies from the back because the ranges overlap: inserting X at 1 in [A, B, C] moves C, then
    // B, and gives [A, X, B, C]. An index equal to count_ appends.
    std::move_backward(list_.begin() + index, list_.begin() + count_, list_.begin() + count_ + 1);
    list_[static_cast<size_t>(index)] = item;
    ++count_;
}

void TPersistentObjectList::InsertNils(int index, int nbVals)
{
    if (nbVals <= 0)
        return;
    if (count_ + nbVals > capacity_)
        SetCapacity(count_ + nbVals);
    std::move_backward(list_.begin() + index, list_.begin() + count_, list_.begin() + count_ + nbVals);
    std::fill_n(list_.begin() + index, nbVals, nullptr);
    count_ += nbVals;
}

// Later items move down one place and keep their order; the object is not freed. The index must be
// below count_.
void TPersistentObjectList::Delete(int index)
{
    std::move(list_.begin() + index + 1, list_.begin() + count_, list_.begin() + index);
    --count_;
}

void TPersistentObjectList::DeleteItems(int index, int nbVals)
{
    if (nbVals <= 0)
        return;
    std::move(list_.begin() + index + nbVals, list_.begin() + count_, list_.begin() + index);
    count_ -= nbVals;
}

void TPersistentObjectList::Exchange(int index1, int index2)
{
    std::swap(list_[static_cast<size_t>(index1)], list_[static_cast<size_t>(index2)]);
}

void TPersistentObjectList::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    // Rotating the span between the two places shifts the items in between by one. With [A, B, C,
    // D], Move(0, 2) gives [B, C, A, D] and Move(2, 0) gives [C, A, B, D], so newIndex is the
    // item's final place.
    auto first = list_.begin();
    if (curIndex < newIndex)
        std::rotate(first + curIndex, first + curIndex + 1, first + newIndex + 1);
    else
        std::rotate(first + newIndex, first + curIndex, first + curIndex + 1);
}

int TPersistentObjectList::IndexOf(TObject* item) const
{
    for (int i = 0; i < count_; ++i)
        if (list_[static_cast<size_t>(i)] == item)
            return i;
    return -1;
}

// Takes out the first match only and returns the index it had, or -1 when the item is not listed.
int TPersistentObjectList::Remove(TObject* item)
{
    const int i = IndexOf(item);
    if (i >= 0)
        Delete(i);
    return i;
}

void TPersistentObjectList::Pack()
{
    // Closes up over nil entries, keeping the order of the rest; the capacity stays as it was.
    auto end = std::remove(list_.begin(), list_.begin() + count_, nullptr);
    count_ = static_cast<int>(end - list_.begin());
}

void TPersistentObjectList::DeleteAndFree(int index)
{
    TObject* obj = list_[static_cast<size_t>(index)];
    // The item leaves the list before it is destroyed, so a destructor that looks at the list no
    // longer finds it.
    Delete(index);
    delete obj;
}

void TPersistentObjectList::DeleteAndFreeItems(int index, int nbVals)
{
    const int last = std::min(index + nbVals, count_);
    for (int i = index; i < last; ++i) {
        delete list_[static_cast<size_t>(i)];
        // Cleared at once so that destructors of later items do not meet a dangling pointer here.
        list_[static_cast<size_t>(i)] = nullptr;
    }
    DeleteItems(index, nbVals);
}

// An item that is not in the list is left alive and -1 is returned.
int TPersistentObjectList::RemoveAndFree(TObject* item)
{
    const int i = IndexOf(item);
    if (i >= 0) {
        Delete(i);
        delete item;
    }
    return i;
}

void TPersistentObjectList::Clear()
{
    count_ = 0;
    SetCapacity(0);
}

// Frees from last to first and leaves count_ unchanged, with nil in each slot. An object listed
// twice would be deleted twice, so entries must be unique.
void TPersistentObjectList::FreeAllItems()
{
    for (int i = count_ - 1; i >= 0; --i) {
        delete list_[static_cast<size_t>(i)];
        list_[static_cast<size_t>(i)] = nullptr;
    }
}

void TPersistentObjectList::Clean()
{
    FreeAllItems();
    Clear();
}

void TPersistentObjectList::CleanFree()
{
    Clean();
    // The list must have been created with new, and the caller must not use it afterwards.
    delete this;
}

TObject* TPersistentObjectList::Pop()
{
    if (count_ == 0)
        return nullptr;
    return list_[static_cast<size_t>(--count_)];
}

void TPersistentObjectList::PopAndFree()
{
    // On an empty list Pop gives nil, and deleting nil does nothing.
    delete Pop();
}

void TPersistentObjectList::QuickSort(int lo, int hi, TObjectListSortCompare compareFunc)
{
    int i;
    do {
        i = lo;
        int j = hi;
        // The pivot is held by value, since the swaps below may move its slot. For [3, 1, 2] the
        // pivot is 1: the first pass swaps 3 and 1, and the next pass sorts [3, 2].
        TObject* pivot = list_[static_cast<size_t>(static_cast<unsigned>(lo + hi) >> 1)];
        do {
            // The scans stop at the ends of the part sorted: a compare that is not consistent (an item less than
            // itself) would carry them past the list's end. A consistent one stops them at the pivot before that.
            while (i < hi && compareFunc(list_[static_cast<size_t>(i)], pivot) < 0)
                ++i;
            while (j > lo && compareFunc(list_[static_cast<size_t>(j)], pivot) > 0)
                --j;
            if (i <= j) {
                std::swap(list_[static_cast<size_t>(i)], list_[static_cast<size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        // Recurses into the left part and loops on for the right one. Equal items may change their
        // order.
        if (lo < j)
            QuickSort(lo, j, compareFunc);
        lo = i;
    } while (i < hi);
}

void TPersistentObjectList::Sort(TObjectListSortCompare compareFunc)
{
    if (count_ > 1)
        QuickSort(0, count_ - 1, compareFunc);
}

void TPersistentObjectList::RaiseIndexError()
{
    throw EListError("Invalid list index");
}

// ReadFromFiler passes this method as its event; this version leaves the new object untouched.
void TPersistentObjectList::AfterSenderObjectCreated(TObject*) {}

void TPersistentObjectList::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    writer->WriteInteger(0);
    writer->WriteListBegin();
    std::vector<TClass> classes;
    for (int i = 0; i < count_; ++i) {
        auto* obj = dynamic_cast<TPersistentObject*>(list_[static_cast<size_t>(i)]);
        if (obj == nullptr) {
            // Archives never carry pointers: nil and foreign objects alike are stored as an empty entry.
            writer->WriteBoolean(false);
            writer->WriteInteger(0);
            continue;
        }
        // A class's first object writes the class name and later ones its table number: objects of
        // classes A, A, B, A are headed "A", 0, "B", 0.
        auto found = std::find(classes.begin(), classes.end(), obj->ClassType());
        if (found == classes.end()) {
            writer->WriteString(obj->ClassName());
            classes.push_back(obj->ClassType());
        } else {
            writer->WriteInteger(static_cast<int32_t>(found - classes.begin()));
        }
        obj->WriteToFiler(writer);
    }
    writer->WriteListEnd();
}

void TPersistentObjectList::ReadFromFiler(TVirtualReader* reader)
{
    ReadFromFilerWithEvent(reader, MakeMethod<&TPersistentObjectList::AfterSenderObjectCreated>(this));
}

void TPersistentObjectList::ReadFromFilerWithEvent(TVirtualReader* reader, const TNotifyEvent& afterSenderObjectCreated)
{
    // Frees the current items before anything is read, so they are lost even if the archive turns
    // out to be broken.
    Clean();
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
    reader->ReadListBegin();
    std::vector<TClass> classes;
    while (!reader->EndOfList()) {
        TClass cls = nullptr;
        switch (reader->NextValue()) {
        case vaFalse:
        case vaTrue:
            // Matches the Boolean and Integer pair written for an empty entry; both must be
            // consumed to reach the next entry.
            reader->ReadBoolean();
            reader->ReadInteger();
            Add(nullptr);
            continue;
        case vaString:
        case vaLString:
        case vaWString:
        case vaUTF8String:
            cls = FindClass(reader->ReadString());
            // Appended in reading order, so that the numbers match those WriteToFiler gave out.
            classes.push_back(cls);
            break;
        case vaInt8:
        case vaInt16:
        case vaInt32: {
            const int32_t index = reader->ReadInteger();
            if (index < 0 || index >= static_cast<int32_t>(classes.size()))
                BrokenArchive();
            cls = classes[static_cast<size_t>(index)];
            break;
        }
        default:
            BrokenArchive();
        }
        // Checked before the cast below, which does not test the type itself.
        if (!cls->InheritsFrom(TPersistentObject::StaticClass()) || !cls->CanCreate())
            BrokenArchive();
        // Owned here until it is added, so an exception while it reads itself frees it; items
        // added earlier stay in the list.
        std::unique_ptr<TPersistentObject> obj(static_cast<TPersistentObject*>(cls->Create()));
        if (afterSenderObjectCreated)
            afterSenderObjectCreated(obj.get());
        obj->ReadFromFiler(reader);
        Add(obj.release());
    }
    reader->ReadListEnd();
}

} // namespace vx
