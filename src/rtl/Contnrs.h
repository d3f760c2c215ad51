// Object containers: TObjectList, a TList of objects that frees them when it owns them.
#pragma once

#include "rtl/ClassesLists.h"

namespace vx {

// With OwnsObjects (the default) an object deleted from the list, or left in it when the list is cleared or
// destroyed, is freed; Extract hands an object back without freeing it.
class TObjectList : public TList {
    VX_CLASS(TObjectList, TList)

    TObjectList() = default;
    explicit TObjectList(bool ownsObjects) : ownsObjects_(ownsObjects) {}
    ~TObjectList() override;

    int Add(TObject* object) { return TList::Add(object); }
    void Insert(int index, TObject* object) { TList::Insert(index, object); }
    int Remove(TObject* object) { return TList::Remove(object); }
    TObject* Extract(TObject* object) { return static_cast<TObject*>(TList::Extract(object)); }
    int IndexOf(TObject* object) const { return TList::IndexOf(object); }
    TObject* Items(int index) const { return static_cast<TObject*>(TList::Items(index)); }
    void SetItems(int index, TObject* object) { TList::SetItems(index, object); }
    TObject* operator[](int index) const { return Items(index); }
    TObject* First() const { return static_cast<TObject*>(TList::First()); }
    TObject* Last() const { return static_cast<TObject*>(TList::Last()); }

    bool OwnsObjects() const { return ownsObjects_; }
    void SetOwnsObjects(bool value) { ownsObjects_ = value; }

protected:
    void Notify(void* ptr, TListNotification action) override;

private:
    bool ownsObjects_ = true;
};

} // namespace vx
