// Growable lists of fixed-size items in one contiguous block (vectors, texture points, integers, floats, bytes,
// quaternions), so that the data can be handed whole to OpenGL and to the vector array routines. They archive as
// raw bytes and are stored in component streams as the hexadecimal property "Items".
//
// No per-item operation checks its index: callers keep indices in 0..Count-1 (Insert also accepts Count).
#pragma once

#include "engine/base/PersistentClasses.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorTypes.h"
#include "rtl/ClassesLists.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>

namespace vx {

enum TBaseListOption { bloExternalMemory, bloSetCountResetsMemory };
using TBaseListOptions = TSet<TBaseListOption>;
VX_ENUM_TYPE(TBaseListOption, "bloExternalMemory", "bloSetCountResetsMemory")

using TSingleArrayList = float[134217727 + 1];
using PSingleArrayList = float*;
using TDoubleArrayList = double[134217727 + 1];
using PDoubleArrayList = double*;

// The block and every operation that only moves bytes.
class TBaseList : public TPersistentObject {
    VX_CLASS(TBaseList, TPersistentObject)
public:
    // itemSize: bytes per item, fixed by the typed list.
    explicit TBaseList(int itemSize = 1);
    ~TBaseList() override;

    // A typed list copies the items of a source of its own class; a nil source clears.
    void Assign(TPersistent* source) override;
    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    void AddNulls(int nbVals);
    void InsertNulls(int index, int nbVals);
    void AdjustCapacityToAtLeast(int size);
    int DataSize() const { return count_ * itemSize_; }
    // Moves the items into caller-owned memory of rangeCapacity bytes, which the list never frees.
    void UseMemory(void* rangeStart, int rangeCapacity);
    // Count := 0, memory kept.
    void Flush();
    void Clear();
    void Delete(int index);
    void DeleteItems(int index, int nbVals);
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    void Reverse();

    int Count() const { return count_; }
    void SetCount(int value);
    int Capacity() const { return capacity_; }
    virtual void SetCapacity(int newCapacity);
    int GrowthDelta() const { return growthDelta_; }
    void SetGrowthDelta(int value) { growthDelta_ = value; }
    bool SetCountResetsMemory() const { return options_.Contains(bloSetCountResetsMemory); }
    void SetSetCountResetsMemory(bool value);
    int ItemSize() const { return itemSize_; }
    TBaseListOptions Options() const { return options_; }

protected:
    void DefineProperties(TFiler* filer) override;
    virtual void ReadItemsData(TReader& reader);
    virtual void WriteItemsData(TWriter& writer);

    uint8_t* Base() const { return baseList_; }
    // The scratch item, allocated on first use.
    uint8_t* BufferItem();

    // Typed access shared by the typed lists.
    template <class T> T* TypedList() const { return reinterpret_cast<T*>(baseList_); }
    template <class T> int AddItem(const T& item)
    {
        if (count_ == capacity_)
            SetCapacity(GrownCapacity(capacity_));
        std::memcpy(baseList_ + static_cast<size_t>(count_) * sizeof(T), &item, sizeof(T));
        return count_++;
    }
    template <class T> int AddItemNC(const T& item)
    {
        std::memcpy(baseList_ + static_cast<size_t>(count_) * sizeof(T), &item, sizeof(T));
        return count_++;
    }
    template <class T> void AddItems(std::initializer_list<T> items)
    {
        // The capacity grows in its steps before Count moves, so that a reallocation copies only the items the
        // block holds.
        const int n = static_cast<int>(items.size());
        int newCapacity = capacity_;
        while (count_ + n > newCapacity)
            newCapacity = GrownCapacity(newCapacity);
        if (newCapacity != capacity_)
            SetCapacity(newCapacity);
        std::memcpy(baseList_ + static_cast<size_t>(count_) * sizeof(T), items.begin(), items.size() * sizeof(T));
        count_ += n;
    }
    template <class T> void InsertItem(int index, const T& item)
    {
        if (count_ == capacity_)
            SetCapacity(GrownCapacity(capacity_));
        if (index < count_)
            std::memmove(baseList_ + static_cast<size_t>(index + 1) * sizeof(T),
                         baseList_ + static_cast<size_t>(index) * sizeof(T),
                         static_cast<size_t>(count_ - index) * sizeof(T));
        std::memcpy(baseList_ + static_cast<size_t>(index) * sizeof(T), &item, sizeof(T));
        ++count_;
    }
    template <class T> T PopItem(const T& whenEmpty)
    {
        if (count_ == 0)
            return whenEmpty;
        --count_;
        return TypedList<T>()[count_];
    }
    template <class T> int IndexOfItem(const T& item) const
    {
        for (int i = 0; i < count_; ++i)
            if (TypedList<T>()[i] == item)
                return i;
        return -1;
    }
    // Appends the items of a list of the same item type: exact growth.
    void AddList(const TBaseList* list);
    // Copies the items when source has exactly this list's class (after TBaseList::Assign sized the block).
    void AssignItems(TPersistent* source);

private:
    // A full list of that capacity grows by half of it, at least by GrowthDelta (by one item when GrowthDelta is 0
    // or below): filling a list costs the same per item whatever its size.
    int GrownCapacity(int capacity) const
    {
        const int64_t step = std::max<int64_t>(growthDelta_ > 0 ? growthDelta_ : 1, capacity / 2);
        return static_cast<int>(std::min<int64_t>(int64_t(capacity) + step, std::numeric_limits<int>::max()));
    }

    int count_ = 0;
    int capacity_ = 0;
    int growthDelta_ = 16;
    uint8_t* bufferItem_ = nullptr;
    TBaseListOptions options_;
    uint8_t* baseList_ = nullptr;
    int itemSize_;
};

// Lists whose items start with three Singles x, y, z.
class TBaseVectorList : public TBaseList {
    VX_CLASS(TBaseVectorList, TBaseList)
public:
    using TBaseList::TBaseList;

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    // Component-wise bounds; an empty list leaves min at +infinity and max at -infinity.
    virtual void GetExtents(TAffineVector& min, TAffineVector& max);
    virtual TAffineVector Sum();
    virtual void Normalize();
    virtual float MaxSpacing(TBaseVectorList* list2);
    virtual void Translate(const TAffineVector& delta);
    virtual void Translate(TBaseVectorList* delta);
    virtual void TranslateInv(TBaseVectorList* delta);
    virtual void Lerp(TBaseVectorList* list1, TBaseVectorList* list2, float lerpFactor) = 0;
    virtual void Combine(TBaseVectorList* list2, float factor);
    void AngleLerp(TBaseVectorList* list1, TBaseVectorList* list2, float lerpFactor);
    void AngleCombine(TBaseVectorList* list1, float intensity);

    PFloatArray ItemAddress(int index) const
    {
        return reinterpret_cast<PFloatArray>(Base() + static_cast<size_t>(index) * ItemSize());
    }

protected:
    TAffineVector& AffineAt(int index) const { return *reinterpret_cast<TAffineVector*>(ItemAddress(index)); }
};

class TAffineVectorList : public TBaseVectorList {
    VX_CLASS(TAffineVectorList, TBaseVectorList)
public:
    TAffineVectorList() : TBaseVectorList(sizeof(TAffineVector)) {}
    void Assign(TPersistent* source) override;

    int Add(const TAffineVector& item) { return AddItem(item); }
    int Add(const TVector& item) { return AddItem(AffineVectorMake(item)); }
    void Add(const TAffineVector& i1, const TAffineVector& i2) { AddItems({i1, i2}); }
    void Add(const TAffineVector& i1, const TAffineVector& i2, const TAffineVector& i3) { AddItems({i1, i2, i3}); }
    int Add(const TVector2f& item) { return AddItem(TAffineVector{item[0], item[1], 0}); }
    int Add(const TTexPoint& item) { return AddItem(TAffineVector{item.S, item.T, 0}); }
    int Add(float X, float Y) { return AddItem(TAffineVector{X, Y, 0}); }
    int Add(float X, float Y, float Z) { return AddItem(TAffineVector{X, Y, Z}); }
    int Add(int32_t X, int32_t Y, int32_t Z) { return AddItem(IntVector(X, Y, Z)); }
    int Add(const PIntegerArray xy, int32_t Z) { return AddItem(IntVector(xy[0], xy[1], Z)); }
    void Add(const TAffineVectorList* list) { AddList(list); }
    int AddNC(int32_t X, int32_t Y, int32_t Z) { return AddItemNC(IntVector(X, Y, Z)); }
    int AddNC(const PIntegerArray xy, int32_t Z) { return AddItemNC(IntVector(xy[0], xy[1], Z)); }
    void Insert(int index, const TAffineVector& item) { InsertItem(index, item); }
    int IndexOf(const TAffineVector& item) const { return IndexOfItem(item); }
    int FindOrAdd(const TAffineVector& item);
    int Push(const TAffineVector& item) { return Add(item); }
    TAffineVector Pop() { return PopItem(TAffineVector{0, 0, 0}); }

    void Translate(const TAffineVector& delta) override;
    void Translate(TBaseVectorList* delta) override { TBaseVectorList::Translate(delta); }
    void Translate(const TAffineVector& delta, int base, int nb);
    void TranslateItem(int index, const TAffineVector& delta);
    void TranslateItems(int index, const TAffineVector& delta, int nb);
    void CombineItem(int index, const TAffineVector& vector, float f);
    void TransformAsPoints(const TMatrix& matrix);
    void TransformAsVectors(const TMatrix& matrix);
    void TransformAsVectors(const TAffineMatrix& matrix);
    void Normalize() override;
    void Lerp(TBaseVectorList* list1, TBaseVectorList* list2, float lerpFactor) override;
    void Scale(float factor);
    void Scale(const TAffineVector& factors);

    TAffineVector Items(int index) const { return List()[index]; }
    void SetItems(int index, const TAffineVector& value) { List()[index] = value; }
    TAffineVector& operator[](int index) const { return List()[index]; }
    PAffineVectorArray List() const { return TypedList<TAffineVector>(); }

private:
    static TAffineVector IntVector(int32_t x, int32_t y, int32_t z)
    {
        return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    }
};

class TVectorList : public TBaseVectorList {
    VX_CLASS(TVectorList, TBaseVectorList)
public:
    TVectorList() : TBaseVectorList(sizeof(TVector)) {}
    void Assign(TPersistent* source) override;

    int Add(const TVector& item) { return AddItem(item); }
    int Add(const TAffineVector& item, float w) { return AddItem(VectorMake(item, w)); }
    int Add(float X, float Y, float Z, float w) { return AddItem(TVector{X, Y, Z, w}); }
    void Add(const TAffineVector& i1, const TAffineVector& i2, const TAffineVector& i3, float w)
    {
        AddItems({VectorMake(i1, w), VectorMake(i2, w), VectorMake(i3, w)});
    }
    int AddVector(const TAffineVector& item) { return AddItem(VectorMake(item, 0)); }
    int AddPoint(const TAffineVector& item) { return AddItem(PointMake(item)); }
    int AddPoint(float X, float Y, float Z = 0) { return AddItem(PointMake(X, Y, Z)); }
    void Insert(int index, const TVector& item) { InsertItem(index, item); }
    int IndexOf(const TVector& item) const { return IndexOfItem(item); }
    int FindOrAdd(const TVector& item);
    int FindOrAddPoint(const TAffineVector& item) { return FindOrAdd(PointMake(item)); }
    int Push(const TVector& item) { return Add(item); }
    TVector Pop() { return PopItem(TVector{0, 0, 0, 0}); }
    void Lerp(TBaseVectorList* list1, TBaseVectorList* list2, float lerpFactor) override;

    TVector Items(int index) const { return List()[index]; }
    void SetItems(int index, const TVector& value) { List()[index] = value; }
    TVector& operator[](int index) const { return List()[index]; }
    PVectorArray List() const { return TypedList<TVector>(); }
};

class TQuaternionList : public TBaseVectorList {
    VX_CLASS(TQuaternionList, TBaseVectorList)
public:
    TQuaternionList() : TBaseVectorList(sizeof(TQuaternion)) {}
    void Assign(TPersistent* source) override;

    int Add(const TQuaternion& item) { return AddItem(item); }
    int Add(const TAffineVector& item, float w) { return AddItem(TQuaternion{item, w}); }
    int Add(float X, float Y, float Z, float W) { return AddItem(TQuaternion{{X, Y, Z}, W}); }
    void Insert(int index, const TQuaternion& item) { InsertItem(index, item); }
    // Real parts equal and imaginary parts equal by VectorEquals.
    int IndexOf(const TQuaternion& item) const;
    int FindOrAdd(const TQuaternion& item);
    int Push(const TQuaternion& item) { return Add(item); }
    TQuaternion Pop() { return PopItem(TQuaternion{{0, 0, 0}, 1}); }
    void Lerp(TBaseVectorList* list1, TBaseVectorList* list2, float lerpFactor) override;
    void Combine(TBaseVectorList* list2, float factor) override;

    TQuaternion Items(int index) const { return List()[index]; }
    void SetItems(int index, const TQuaternion& value) { List()[index] = value; }
    TQuaternion& operator[](int index) const { return List()[index]; }
    PQuaternionArray List() const { return TypedList<TQuaternion>(); }
};

class TTexPointList : public TBaseList {
    VX_CLASS(TTexPointList, TBaseList)
public:
    TTexPointList() : TBaseList(sizeof(TTexPoint)) {}
    void Assign(TPersistent* source) override;

    int Add(const TTexPoint& item) { return AddItem(item); }
    int Add(const TVector2f& item) { return AddItem(TTexPoint{item[0], item[1]}); }
    int Add(float texS, float texT) { return AddItem(TTexPoint{texS, texT}); }
    int Add(int32_t texS, int32_t texT) { return AddItem(IntPoint(texS, texT)); }
    int Add(const PIntegerArray texST) { return AddItem(IntPoint(texST[0], texST[1])); }
    int AddNC(int32_t texS, int32_t texT) { return AddItemNC(IntPoint(texS, texT)); }
    int AddNC(const PIntegerArray texST) { return AddItemNC(IntPoint(texST[0], texST[1])); }
    void Insert(int index, const TTexPoint& item) { InsertItem(index, item); }
    int IndexOf(const TTexPoint& item) const;
    int FindOrAdd(const TTexPoint& item);
    int Push(const TTexPoint& item) { return Add(item); }
    TTexPoint Pop() { return PopItem(TTexPoint{0, 0}); }
    void Translate(const TTexPoint& delta);
    void ScaleAndTranslate(const TTexPoint& scale, const TTexPoint& delta);
    void ScaleAndTranslate(const TTexPoint& scale, const TTexPoint& delta, int base, int nb);

    TTexPoint Items(int index) const { return List()[index]; }
    void SetItems(int index, const TTexPoint& value) { List()[index] = value; }
    TTexPoint& operator[](int index) const { return List()[index]; }
    PTexPointArray List() const { return TypedList<TTexPoint>(); }

private:
    static TTexPoint IntPoint(int32_t s, int32_t t) { return {static_cast<float>(s), static_cast<float>(t)}; }
};

class TIntegerList : public TBaseList {
    VX_CLASS(TIntegerList, TBaseList)
public:
    TIntegerList() : TBaseList(sizeof(int32_t)) {}
    void Assign(TPersistent* source) override;

    int Add(int32_t item) { return AddItem(item); }
    void Add(int32_t i1, int32_t i2) { AddItems({i1, i2}); }
    void Add(int32_t i1, int32_t i2, int32_t i3) { AddItems({i1, i2, i3}); }
    void Add(const TIntegerList* AList) { AddList(AList); }
    int AddNC(int32_t item) { return AddItemNC(item); }
    void AddSerie(int32_t aBase, int32_t aDelta, int aCount);
    void AddIntegers(const int32_t* First, int n);
    void AddIntegers(const TIntegerList* aList);
    void AddIntegers(std::span<const int32_t> anArray);
    void AddIntegers(std::initializer_list<int32_t> anArray)
    {
        AddIntegers(std::span(anArray.begin(), anArray.size()));
    }
    void Insert(int index, int32_t item) { InsertItem(index, item); }
    int IndexOf(int32_t item) const;
    int Push(int32_t item) { return Add(item); }
    int32_t Pop() { return PopItem<int32_t>(0); }
    // Deletes the first occurrence only.
    void Remove(int32_t item);
    int32_t MinInteger() const;
    int32_t MaxInteger() const;
    void Sort();
    void SortAndRemoveDuplicates();
    // On a sorted list: the index of Value, or with returnBestFit the last index whose item is below it.
    int BinarySearch(int32_t Value, bool returnBestFit, bool& found) const;
    int BinarySearch(int32_t Value) const;
    int AddSorted(int32_t Value, bool ignoreDuplicates = false);
    void RemoveSorted(int32_t Value);
    void Offset(int32_t delta);
    void Offset(int32_t delta, int base, int nb);

    int32_t Items(int index) const { return List()[index]; }
    void SetItems(int index, int32_t value) { List()[index] = value; }
    int32_t& operator[](int index) const { return List()[index]; }
    PIntegerArray List() const { return TypedList<int32_t>(); }
};

// The body shared by the lists of Singles and Doubles: TList is the list class itself, so that Offset adds a list
// of the same class, and T its item type.
template <class TList, class T> class FloatingPointList : public TBaseList {
public:
    void Assign(TPersistent* source) override { AssignItems(source); }

    int Add(T item) { return AddItem(item); }
    void AddSerie(T aBase, T aDelta, int aCount);
    void Insert(int index, T item) { InsertItem(index, item); }
    int Push(T item) { return Add(item); }
    T Pop() { return PopItem(T(0)); }
    void Offset(T delta);
    // Adds delta's items item-wise over the items both lists have.
    void Offset(const TList* delta);
    void Scale(T factor);
    void Sqr();
    void Sqrt();
    // Accumulated in extended precision.
    T Sum() const;

    T Items(int index) const { return List()[index]; }
    void SetItems(int index, T value) { List()[index] = value; }
    T& operator[](int index) const { return List()[index]; }
    T* List() const { return TypedList<T>(); }

protected:
    FloatingPointList() : TBaseList(sizeof(T)) {}
};

class TSingleList : public FloatingPointList<TSingleList, float> {
    VX_CLASS(TSingleList, TBaseList)
public:
    TSingleList() = default;
};

class TDoubleList : public FloatingPointList<TDoubleList, double> {
    VX_CLASS(TDoubleList, TBaseList)
public:
    TDoubleList() = default;
};

extern template class FloatingPointList<TSingleList, float>;
extern template class FloatingPointList<TDoubleList, double>;

class TByteList : public TBaseList {
    VX_CLASS(TByteList, TBaseList)
public:
    TByteList() : TBaseList(sizeof(uint8_t)) {}
    void Assign(TPersistent* source) override;

    int Add(uint8_t item) { return AddItem(item); }
    void Insert(int index, uint8_t item) { InsertItem(index, item); }

    uint8_t Items(int index) const { return List()[index]; }
    void SetItems(int index, uint8_t value) { List()[index] = value; }
    uint8_t& operator[](int index) const { return List()[index]; }
    PByteArray List() const { return TypedList<uint8_t>(); }
};

// Sorts refList's items startIndex..endIndex ascending; every exchange is applied to objList too.
void QuickSortLists(int startIndex, int endIndex, TSingleList* refList, TList* objList);
void QuickSortLists(int startIndex, int endIndex, TSingleList* refList, TBaseList* objList);
// As QuickSortLists, comparing the keys' bit patterns as signed integers: negative keys come first, by increasing
// magnitude.
void FastQuickSortLists(int startIndex, int endIndex, TSingleList* refList, TPersistentObjectList* objList);

} // namespace vx
