/*
 * Implements growable lists of fixed-size items kept in one raw memory block, with typed versions
 * for 3D and 4D vectors, quaternions, texture points, integers, floats and bytes. TBaseList owns
 * the block and does sizing, moving and streaming by item size alone; the typed lists work on the
 * same block through List() or, for vector code shared between types, AffineAt(). The typed Assign
 * methods go through AssignItems, which sizes the list before copying bytes. Sorting swaps keys in
 * place and reports each swap, so that a partner list can follow. The streamable classes must be
 * registered before a component stream can create them by name.
 */
#include "engine/base/VectorLists.h"

#include "engine/base/EngineBaseUnitSections.h"
#include "rtl/ClassesFiler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace vx {

namespace {

// The lists that component streams create by name.
std::array<TClass, 5> StreamedLists()
{
    // Registration and unregistration both loop over this array, so a class added here is handled
    // in both. The array size in the return type has to grow with it.
    return {TAffineVectorList::StaticClass(), TVectorList::StaticClass(), TTexPointList::StaticClass(),
            TSingleList::StaticClass(), TDoubleList::StaticClass()};
}

int64_t StreamBytesLeft(TVirtualReader* reader)
{
    // A position past the end counts as nothing left, so callers can compare the result with a
    // byte count without handling negative values.
    TStream* stream = reader->Stream();
    const int64_t left = stream->Size() - stream->Position();
    return left > 0 ? left : 0;
}

// The quicksort of the sorting routines on keys[lo..hi]: key(k) gives the value compared, exchange(i, j) follows
// every exchange of two keys. The two-item rule swaps a two-item range without partitioning it.
template <class T, class Key, class Exchange>
void QuickSortKeys(int lo, int hi, T* keys, Key key, Exchange exchange, bool twoItemRule)
{
    // The rule is tested only on entry, so it covers the whole range and the left parts passed to
    // the recursion, not the right parts that the loop goes on with. Two equal keys stay where
    // they are here, while partitioning would swap them and their partners.
    if (twoItemRule && hi - lo <= 1) {
        if (hi - lo == 1 && key(keys[hi]) < key(keys[lo])) {
            std::swap(keys[lo], keys[hi]);
            exchange(lo, hi);
        }
        return;
    }
    int i;
    // Each pass partitions keys[lo..hi], recurses into the left part and loops on the right part.
    // For {3, 1, 2} the pivot is 1: the first pass swaps 3 and 1, giving {1, 3, 2}, and the
    // second, with lo = 1, swaps 3 and 2.
    do {
        i = lo;
        int j = hi;
        // The pivot is held as a value, because the swaps below may move the item it came from.
        const auto pivot = key(keys[static_cast<unsigned>(i + j) >> 1]);
        do {
            // Both scans compare strictly, so an item equal to the pivot stops them and they need
            // no bounds check in an ordered set of keys.
            while (key(keys[i]) < pivot)
                ++i;
            while (key(keys[j]) > pivot)
                --j;
            // Equal indexes are let through so that i and j move past each other and the loop
            // ends. The exchange callback therefore also gets calls with i == j.
            if (i <= j) {
                std::swap(keys[i], keys[j]);
                exchange(i, j);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j)
            QuickSortKeys(lo, j, keys, key, exchange, twoItemRule);
        lo = i;
    } while (i < hi);
}

float FloatKey(float f)
{
    return f;
}

// Compares floats as signed integers with the same bits. For non-negative IEEE floats this gives
// the numeric order, and negative values come before them, but two negative values compare the
// other way round.
int32_t FloatBitsKey(float f)
{
    return std::bit_cast<int32_t>(f);
}

} // namespace

void VectorListsInitialization()
{
    for (TClass list : StreamedLists())
        RegisterClass(list);
}

void VectorListsFinalization()
{
    // Takes back exactly the classes that VectorListsInitialization registered.
    for (TClass list : StreamedLists())
        UnRegisterClass(list);
}

// ---- TBaseList ----

TBaseList::TBaseList(int itemSize) : options_{bloSetCountResetsMemory}, itemSize_(itemSize) {}

TBaseList::~TBaseList()
{
    // Clear goes through SetCapacity, which frees the block only if the list owns it; memory given
    // to UseMemory stays with the caller.
    Clear();
    std::free(bufferItem_);
}

uint8_t* TBaseList::BufferItem()
{
    // The one-item scratch buffer is made on first use and kept until the destructor. Exchange and
    // Move share it, so its content lasts only until the next such call.
    if (bufferItem_ == nullptr) {
        bufferItem_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(itemSize_)));
        if (bufferItem_ == nullptr)
            throw EOutOfMemory();
    }
    return bufferItem_;
}

// Resizes the block to exactly newCapacity items and cuts the count if it no longer fits. Pointers
// into the old block must not be used afterwards, since the items may have moved.
void TBaseList::SetCapacity(int newCapacity)
{
    if (newCapacity == capacity_)
        return;
    Assert(newCapacity >= 0, "Negative capacity");
    // Multiplied as size_t so that a large item count does not overflow int.
    const size_t bytes = static_cast<size_t>(newCapacity) * static_cast<size_t>(itemSize_);
    const int kept = std::min(count_, newCapacity);
    if (options_.Contains(bloExternalMemory)) {
        // The caller's memory is left to the caller; the items move to a block of our own.
        uint8_t* block = bytes == 0 ? nullptr : static_cast<uint8_t*>(std::malloc(bytes));
        if (bytes != 0 && block == nullptr)
            throw EOutOfMemory();
        if (kept > 0)
            std::memcpy(block, baseList_, static_cast<size_t>(kept) * static_cast<size_t>(itemSize_));
        // From here on the list owns its block, so later calls may use realloc and free on it.
        options_.Exclude(bloExternalMemory);
        baseList_ = block;
    } else if (bytes == 0) {
        std::free(baseList_);
        baseList_ = nullptr;
    } else {
        // The result goes into a local first: when realloc fails it leaves the old block
        // allocated, and baseList_ still points to it when the exception is thrown.
        auto* block = static_cast<uint8_t*>(std::realloc(baseList_, bytes));
        if (block == nullptr)
            throw EOutOfMemory();
        baseList_ = block;
    }
    capacity_ = newCapacity;
    count_ = kept;
}

void TBaseList::SetCount(int value)
{
    Assert(value >= 0, "Negative count");
    // Growth is to exactly the requested count, with no spare room. Lowering the count keeps the
    // memory.
    if (value > capacity_)
        SetCapacity(value);
    // Without the option, the added items hold whatever bytes are already in the block, and the
    // caller has to fill them.
    if (value > count_ && options_.Contains(bloSetCountResetsMemory))
        std::memset(baseList_ + static_cast<size_t>(count_) * itemSize_, 0,
                    static_cast<size_t>(value - count_) * itemSize_);
    count_ = value;
}

void TBaseList::SetSetCountResetsMemory(bool value)
{
    if (value)
        options_.Include(bloSetCountResetsMemory);
    else
        options_.Exclude(bloSetCountResetsMemory);
}

void TBaseList::AddNulls(int nbVals)
{
    if (nbVals <= 0)
        return;
    if (count_ + nbVals > capacity_)
        SetCapacity(count_ + nbVals);
    // The new items are zeroed whatever bloSetCountResetsMemory says, unlike in SetCount.
    std::memset(baseList_ + static_cast<size_t>(count_) * itemSize_, 0, static_cast<size_t>(nbVals) * itemSize_);
    count_ += nbVals;
}

void TBaseList::InsertNulls(int index, int nbVals)
{
    if (nbVals <= 0)
        return;
    if (count_ + nbVals > capacity_)
        SetCapacity(count_ + nbVals);
    const size_t size = static_cast<size_t>(itemSize_);
    // Opens the gap by moving the tail up; memmove is needed because the ranges can overlap. With
    // A B C, index 1 and nbVals 2, B and C move to positions 3 and 4, and positions 1 and 2 are
    // zeroed. Inserting at the end has no tail to move.
    if (index < count_)
        std::memmove(baseList_ + (index + nbVals) * size, baseList_ + index * size, (count_ - index) * size);
    std::memset(baseList_ + index * size, 0, nbVals * size);
    count_ += nbVals;
}

void TBaseList::AdjustCapacityToAtLeast(int size)
{
    if (capacity_ < size)
        SetCapacity(size);
}

// Moves the items into memory supplied by the caller and works there until the capacity next
// changes. The caller keeps ownership and must keep the range alive for as long as the list uses
// it.
void TBaseList::UseMemory(void* rangeStart, int rangeCapacity)
{
    // rangeCapacity is in bytes and rounds down to whole items: 100 bytes hold 8 items of 12
    // bytes. If the current items do not fit, the call changes nothing.
    const int capacity = rangeCapacity / itemSize_;
    if (capacity < count_)
        return;
    if (count_ > 0)
        std::memmove(rangeStart, baseList_, static_cast<size_t>(count_) * itemSize_);
    if (!options_.Contains(bloExternalMemory))
        std::free(baseList_);
    options_.Include(bloExternalMemory);
    baseList_ = static_cast<uint8_t*>(rangeStart);
    capacity_ = capacity;
}

void TBaseList::Flush()
{
    // Keeps the block, so the list can be refilled without a new allocation; Clear gives the
    // memory up.
    count_ = 0;
}

void TBaseList::Clear()
{
    count_ = 0;
    SetCapacity(0);
}

void TBaseList::Delete(int index)
{
    DeleteItems(index, 1);
}

void TBaseList::DeleteItems(int index, int nbVals)
{
    if (nbVals <= 0)
        return;
    const size_t size = static_cast<size_t>(itemSize_);
    // Closes the gap by moving the tail down. With 5 items, deleting 2 at index 1 moves the 2
    // items from position 3 to position 1. Deleting at the very end only lowers the count, and the
    // capacity stays as it was in both cases.
    if (index + nbVals < count_)
        std::memmove(baseList_ + index * size, baseList_ + (index + nbVals) * size, (count_ - index - nbVals) * size);
    count_ -= nbVals;
}

void TBaseList::Exchange(int index1, int index2)
{
    const size_t size = static_cast<size_t>(itemSize_);
    uint8_t* a = baseList_ + index1 * size;
    uint8_t* b = baseList_ + index2 * size;
    // Four-byte items, such as integers and floats, are swapped through a local and never need the
    // scratch buffer.
    if (itemSize_ == 4) {
        uint8_t tmp[4];
        std::memcpy(tmp, a, 4);
        std::memcpy(a, b, 4);
        std::memcpy(b, tmp, 4);
        return;
    }
    uint8_t* tmp = BufferItem();
    std::memcpy(tmp, a, size);
    std::memcpy(a, b, size);
    std::memcpy(b, tmp, size);
}

// newIndex is the item's position after the move. With A B C D, Move(0, 2) saves A, shifts B and C
// down by one and writes A at position 2, giving B C A D.
void TBaseList::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    const size_t size = static_cast<size_t>(itemSize_);
    uint8_t* tmp = BufferItem();
    std::memcpy(tmp, baseList_ + curIndex * size, size);
    if (curIndex < newIndex)
        std::memmove(baseList_ + curIndex * size, baseList_ + (curIndex + 1) * size, (newIndex - curIndex) * size);
    else
        std::memmove(baseList_ + (newIndex + 1) * size, baseList_ + newIndex * size, (curIndex - newIndex) * size);
    std::memcpy(baseList_ + newIndex * size, tmp, size);
}

void TBaseList::Reverse()
{
    for (int i = 0, j = count_ - 1; i < j; ++i, --j)
        Exchange(i, j);
}

// Takes over only the size and growth step of another list and fills the items with zeros. Copying
// the contents is left to AssignItems, which knows whether the item types match.
void TBaseList::Assign(TPersistent* source)
{
    if (auto* src = dynamic_cast<TBaseList*>(source)) {
        SetCapacity(src->count_);
        growthDelta_ = src->growthDelta_;
        count_ = capacity_;
        if (count_ > 0)
            std::memset(baseList_, 0, static_cast<size_t>(count_) * itemSize_);
    } else {
        inherited::Assign(source);
    }
}

void TBaseList::AssignItems(TPersistent* source)
{
    if (source == nullptr) {
        Clear();
        return;
    }
    if (source == this)
        return;
    // The qualified name matters: the typed lists' Assign calls AssignItems, so dispatching to it
    // from here would recurse without end.
    TBaseList::Assign(source);
    // Bytes are copied only if the source has this list's class or one derived from it. Any other
    // TBaseList leaves this list with the source's count and zeroed items.
    if (source->ClassType()->InheritsFrom(ClassType()) && count_ > 0)
        std::memcpy(baseList_, static_cast<TBaseList*>(source)->baseList_, static_cast<size_t>(count_) * itemSize_);
}

void TBaseList::AddList(const TBaseList* list)
{
    if (list == nullptr || list->count_ == 0)
        return;
    // The count is read before anything changes, and the source block only after the resize, so a
    // list can be appended to itself. The copy uses this list's item size, so both lists must hold
    // items of the same size.
    const int n = list->count_;
    AdjustCapacityToAtLeast(count_ + n);
    std::memcpy(baseList_ + static_cast<size_t>(count_) * itemSize_, list->baseList_,
                static_cast<size_t>(n) * itemSize_);
    count_ += n;
}

void TBaseList::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    // The stream holds a version, the count, the item size and then the raw item bytes.
    // ReadFromFiler relies on this order.
    writer->WriteInteger(0);
    writer->WriteInteger(count_);
    writer->WriteInteger(itemSize_);
    if (count_ > 0)
        writer->Write(baseList_, count_ * itemSize_);
}

void TBaseList::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
    const int32_t n = reader->ReadInteger();
    const int32_t size = reader->ReadInteger();
    if (size != itemSize_)
        throw EFilerException(ClassName() + " : invalid item size " + IntToStr(size));
    // The count comes from the stream, so it is checked against the bytes that remain before
    // memory is allocated for it. The product is taken in 64 bits because it can exceed int.
    if (n < 0 || static_cast<int64_t>(n) * size > StreamBytesLeft(reader))
        throw EReadError("Invalid item count " + IntToStr(n));
    // The count stays 0 until the bytes have been read, so an exception on the way leaves an empty
    // list and not one with unread items.
    count_ = 0;
    SetCapacity(n);
    if (n > 0)
        reader->Read(baseList_, n * size);
    count_ = n;
}

void TBaseList::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    // The items go through text streams as one hex string property, which is written even for an
    // empty list.
    filer->DefineProperty(
        "Items", [this](TReader& reader) { ReadItemsData(reader); },
        [this](TWriter& writer) { WriteItemsData(writer); }, true);
}

void TBaseList::WriteItemsData(TWriter& writer)
{
    static const char digits[] = "0123456789ABCDEF";
    // The string wraps the whole binary form made by WriteToFiler, header included, so the checks
    // in ReadFromFiler also apply to text streams.
    const std::string data = SaveToString(VirtualWriterClassOf<TBinaryWriter>());
    std::string hex;
    hex.reserve(data.size() * 2);
    for (char c : data) {
        // char may be signed; without the cast, bytes from 0x80 up would give a negative index
        // into digits. The byte 0x3F becomes the two characters 3 and F.
        const auto b = static_cast<uint8_t>(c);
        hex += digits[b >> 4];
        hex += digits[b & 0xF];
    }
    writer.WriteString(hex);
}

void TBaseList::ReadItemsData(TReader& reader)
{
    const std::string hex = reader.ReadString();
    if (hex.size() % 2 != 0)
        throw EReadError("Invalid Items data");
    std::string data(hex.size() / 2, '\0');
    // Accepts both letter cases, although WriteItemsData writes upper case only. Any other
    // character rejects the whole property before the list is touched.
    auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        throw EReadError("Invalid Items data");
    };
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((digit(hex[2 * i]) << 4) | digit(hex[2 * i + 1]));
    LoadFromString(data, VirtualReaderClassOf<TBinaryReader>());
}

// ---- TBaseVectorList ----

void TBaseVectorList::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    // This class adds its own version number after the TBaseList data, and the reader has to
    // consume it even though no further fields follow.
    writer->WriteInteger(0);
}

void TBaseVectorList::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
}

void TBaseVectorList::GetExtents(TAffineVector& min, TAffineVector& max)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Starting from reversed infinities lets the first item set both limits. An empty list returns
    // them unchanged, with min above max, so callers must be ready for that.
    min = {inf, inf, inf};
    max = {-inf, -inf, -inf};
    for (int i = 0; i < Count(); ++i) {
        const TAffineVector& v = AffineAt(i);
        for (int k = 0; k < 3; ++k) {
            // Two separate tests, not an else branch, because one value can be both the lowest and
            // the highest so far, as the first item is.
            if (v[k] < min[k])
                min[k] = v[k];
            if (v[k] > max[k])
                max[k] = v[k];
        }
    }
}

TAffineVector TBaseVectorList::Sum()
{
    TAffineVector result{0, 0, 0};
    for (int i = 0; i < Count(); ++i)
        result = VectorAdd(result, AffineAt(i));
    return result;
}

void TBaseVectorList::Normalize()
{
    for (int i = 0; i < Count(); ++i)
        NormalizeVector(AffineAt(i));
}

float TBaseVectorList::MaxSpacing(TBaseVectorList* list2)
{
    // Items are compared in pairs by index, so the counts must match. Two empty lists give 0.
    Assert(list2->Count() == Count(), "MaxSpacing: lists of different sizes");
    float result = 0;
    for (int i = 0; i < Count(); ++i) {
        const float s = VectorSpacing(AffineAt(i), list2->AffineAt(i));
        if (s > result)
            result = s;
    }
    return result;
}

void TBaseVectorList::Translate(const TAffineVector& delta)
{
    for (int i = 0; i < Count(); ++i)
        AffineAt(i) = VectorAdd(AffineAt(i), delta);
}

void TBaseVectorList::Translate(TBaseVectorList* delta)
{
    // A longer delta list is accepted and its extra items are ignored.
    Assert(delta->Count() >= Count(), "Translate: delta list too short");
    for (int i = 0; i < Count(); ++i)
        AffineAt(i) = VectorAdd(AffineAt(i), delta->AffineAt(i));
}

void TBaseVectorList::TranslateInv(TBaseVectorList* delta)
{
    Assert(delta->Count() >= Count(), "TranslateInv: delta list too short");
    for (int i = 0; i < Count(); ++i)
        AffineAt(i) = VectorSubtract(AffineAt(i), delta->AffineAt(i));
}

void TBaseVectorList::Combine(TBaseVectorList* list2, float factor)
{
    Assert(list2->Count() >= Count(), "Combine: list too short");
    for (int i = 0; i < Count(); ++i)
        CombineVector(AffineAt(i), list2->AffineAt(i), factor);
}

void TBaseVectorList::AngleLerp(TBaseVectorList* list1, TBaseVectorList* list2, float lerpFactor)
{
    Assert(list1->Count() == list2->Count(), "AngleLerp: lists of different sizes");
    // The end points and identical lists need no interpolation, so the items are copied as they
    // are.
    if (list1 == list2 || lerpFactor == 0) {
        Assign(list1);
    } else if (lerpFactor == 1) {
        Assign(list2);
    } else {
        SetCapacity(list1->Count());
        SetCount(list1->Count());
        for (int i = 0; i < Count(); ++i)
            AffineAt(i) = VectorAngleLerp(list1->AffineAt(i), list2->AffineAt(i), lerpFactor);
    }
}

void TBaseVectorList::AngleCombine(TBaseVectorList* list1, float intensity)
{
    Assert(list1->Count() == Count(), "AngleCombine: lists of different sizes");
    for (int i = 0; i < Count(); ++i)
        AffineAt(i) = VectorAngleCombine(AffineAt(i), list1->AffineAt(i), intensity);
}

// ---- TAffineVectorList ----

void TAffineVectorList::Assign(TPersistent* source)
{
    AssignItems(source);
}

int TAffineVectorList::FindOrAdd(const TAffineVector& item)
{
    const int i = IndexOf(item);
    return i >= 0 ? i : Add(item);
}

void TAffineVectorList::Translate(const TAffineVector& delta)
{
    // The whole array is handed to one routine, with the list as both source and destination.
    VectorArrayAdd(List(), delta, Count(), List());
}

void TAffineVectorList::Translate(const TAffineVector& delta, int base, int nb)
{
    VectorArrayAdd(List() + base, delta, nb, List() + base);
}

void TAffineVectorList::TranslateItem(int index, const TAffineVector& delta)
{
    List()[index] = VectorAdd(List()[index], delta);
}

void TAffineVectorList::TranslateItems(int index, const TAffineVector& delta, int nb)
{
    VectorArrayAdd(List() + index, delta, nb, List() + index);
}

void TAffineVectorList::CombineItem(int index, const TAffineVector& vector, float f)
{
    CombineVector(List()[index], vector, f);
}

void TAffineVectorList::TransformAsPoints(const TMatrix& matrix)
{
    for (int i = 0; i < Count(); ++i)
        List()[i] = VectorTransform(List()[i], matrix);
}

void TAffineVectorList::TransformAsVectors(const TMatrix& matrix)
{
    // With no items there is no need to build the reduced matrix.
    if (Count() == 0)
        return;
    TAffineMatrix m;
    // Only the upper left 3x3 part is kept. The fourth row and column are dropped, so a
    // translation held there does not affect directions.
    for (int r = 0; r < 3; ++r)
        m[r] = {matrix[r][0], matrix[r][1], matrix[r][2]};
    TransformAsVectors(m);
}

void TAffineVectorList::TransformAsVectors(const TAffineMatrix& matrix)
{
    for (int i = 0; i < Count(); ++i)
        List()[i] = VectorTransform(List()[i], matrix);
}

void TAffineVectorList::Normalize()
{
    NormalizeVectorArray(List(), Count());
}

void TAffineVectorList::Lerp(TBaseVectorList* list1, TBaseVectorList* list2, float lerpFactor)
{
    auto* l1 = dynamic_cast<TAffineVectorList*>(list1);
    auto* l2 = dynamic_cast<TAffineVectorList*>(list2);
    // Lists of another type are ignored without an error, and this list keeps its old contents.
    if (l1 == nullptr || l2 == nullptr)
        return;
    Assert(l1->Count() == l2->Count(), "Lerp: lists of different sizes");
    const int n = l1->Count();
    // The size is set before List() is read in the call below, because this list may itself be one
    // of the sources and resizing can move its block.
    SetCapacity(n);
    SetCount(n);
    VectorArrayLerp(l1->List(), l2->List(), lerpFactor, n, List());
}

void TAffineVectorList::Scale(float factor)
{
    if (Count() == 0 || factor == 1)
        return;
    // Treats the vectors as one run of floats, three for each item, which relies on TAffineVector
    // having no padding. The empty check above also keeps List()[0] from being read when there is
    // no item.
    ScaleFloatArray(List()[0].data(), Count() * 3, factor);
}

void TAffineVectorList::Scale(const TAffineVector& factors)
{
    for (int i = 0; i < Count(); ++i)
        for (int k = 0; k < 3; ++k)
            List()[i][k] *= factors[k];
}

// ---- TVectorList ----

void TVectorList::Assign(TPersistent* source)
{
    AssignItems(source);
}

int TVectorList::FindOrAdd(const TVector& item)
{
    const int i = IndexOf(item);
    return i >= 0 ? i : Add(item);
}

void TVectorList::Lerp(TBaseVectorList* list1, TBaseVectorList* list2, float lerpFactor)
{
    auto* l1 = dynamic_cast<TVectorList*>(list1);
    auto* l2 = dynamic_cast<TVectorList*>(list2);
    if (l1 == nullptr || l2 == nullptr)
        return;
    Assert(l1->Count() == l2->Count(), "Lerp: lists of different sizes");
    const int n = l1->Count();
    SetCapacity(n);
    SetCount(n);
    VectorArrayLerp(l1->List(), l2->List(), lerpFactor, n, List());
}

// ---- TQuaternionList ----

void TQuaternionList::Assign(TPersistent* source)
{
    AssignItems(source);
}

int TQuaternionList::IndexOf(const TQuaternion& item) const
{
    // A linear search, so filling a list through FindOrAdd costs more with each distinct item.
    for (int i = 0; i < Count(); ++i)
        if (List()[i].RealPart == item.RealPart && VectorEquals(List()[i].ImagPart, item.ImagPart))
            return i;
    return -1;
}

int TQuaternionList::FindOrAdd(const TQuaternion& item)
{
    const int i = IndexOf(item);
    return i >= 0 ? i : Add(item);
}

void TQuaternionList::Lerp(TBaseVectorList* list1, TBaseVectorList* list2, float lerpFactor)
{
    auto* l1 = dynamic_cast<TQuaternionList*>(list1);
    auto* l2 = dynamic_cast<TQuaternionList*>(list2);
    if (l1 == nullptr || l2 == nullptr)
        return;
    Assert(l1->Count() == l2->Count(), "Lerp: lists of different sizes");
    const int n = l1->Count();
    SetCapacity(n);
    SetCount(n);
    // Interpolates along the rotation with slerp, where the other vector lists blend their
    // components linearly.
    for (int i = 0; i < n; ++i)
        List()[i] = QuaternionSlerp(l1->List()[i], l2->List()[i], lerpFactor);
}

void TQuaternionList::Combine(TBaseVectorList* list2, float factor)
{
    Assert(list2->Count() >= Count(), "Combine: list too short");
    auto* quaternions = dynamic_cast<TQuaternionList*>(list2);
    // A list without quaternions falls back to the component-wise blend of the base class.
    if (quaternions == nullptr) {
        TBaseVectorList::Combine(list2, factor);
        return;
    }
    const TQuaternion identity{{0, 0, 0}, 1};
    // Applies a fraction of each rotation: slerp from the identity gives no rotation at factor 0
    // and the full one at factor 1. The current item is the left operand, and quaternion products
    // depend on that order.
    for (int i = 0; i < Count(); ++i)
        List()[i] = QuaternionMultiply(List()[i], QuaternionSlerp(identity, quaternions->List()[i], factor));
}

// ---- TTexPointList ----

void TTexPointList::Assign(TPersistent* source)
{
    AssignItems(source);
}

int TTexPointList::IndexOf(const TTexPoint& item) const
{
    for (int i = 0; i < Count(); ++i)
        if (List()[i].S == item.S && List()[i].T == item.T)
            return i;
    return -1;
}

int TTexPointList::FindOrAdd(const TTexPoint& item)
{
    const int i = IndexOf(item);
    return i >= 0 ? i : Add(item);
}

void TTexPointList::Translate(const TTexPoint& delta)
{
    TexPointArrayAdd(List(), delta, Count(), List());
}

void TTexPointList::ScaleAndTranslate(const TTexPoint& scale, const TTexPoint& delta)
{
    TexPointArrayScaleAndAdd(List(), delta, Count(), scale, List());
}

void TTexPointList::ScaleAndTranslate(const TTexPoint& scale, const TTexPoint& delta, int base, int nb)
{
    // base and nb are not checked; the range must lie within the items.
    TexPointArrayScaleAndAdd(List() + base, delta, nb, scale, List() + base);
}

// ---- TIntegerList ----

void TIntegerList::Assign(TPersistent* source)
{
    AssignItems(source);
}

void TIntegerList::AddSerie(int32_t aBase, int32_t aDelta, int aCount)
{
    if (aCount <= 0)
        return;
    AdjustCapacityToAtLeast(Count() + aCount);
    // Counting in unsigned arithmetic makes the series wrap around at the int32 limits, where
    // signed overflow would be undefined. A base of 5, a delta of 3 and a count of 4 give 5, 8,
    // 11, 14.
    uint32_t v = static_cast<uint32_t>(aBase);
    for (int i = 0; i < aCount; ++i) {
        AddItemNC(static_cast<int32_t>(v));
        v += static_cast<uint32_t>(aDelta);
    }
}

void TIntegerList::AddIntegers(const int32_t* First, int n)
{
    if (n <= 0)
        return;
    // Making room may move this list's block, so First must point to memory outside it. To append
    // a list to itself, use the overload that takes a TIntegerList.
    AdjustCapacityToAtLeast(Count() + n);
    for (int i = 0; i < n; ++i)
        AddItemNC(First[i]);
}

void TIntegerList::AddIntegers(const TIntegerList* aList)
{
    AddList(aList);
}

void TIntegerList::AddIntegers(std::span<const int32_t> anArray)
{
    AddIntegers(anArray.data(), static_cast<int>(anArray.size()));
}

int TIntegerList::IndexOf(int32_t item) const
{
    return IndexOfItem(item);
}

void TIntegerList::Remove(int32_t item)
{
    const int i = IndexOf(item);
    // Removes one occurrence at most; a missing value leaves the list unchanged.
    if (i >= 0)
        Delete(i);
}

int32_t TIntegerList::MinInteger() const
{
    // An empty list gives 0, which looks the same as a real minimum of 0, so callers that care
    // must check Count() first.
    if (Count() == 0)
        return 0;
    return *std::min_element(List(), List() + Count());
}

int32_t TIntegerList::MaxInteger() const
{
    if (Count() == 0)
        return 0;
    return *std::max_element(List(), List() + Count());
}

void TIntegerList::Sort()
{
    if (Count() > 1)
        QuickSortKeys(
            0, Count() - 1, List(), [](int32_t v) { return v; }, [](int, int) {}, false);
}

void TIntegerList::SortAndRemoveDuplicates()
{
    if (Count() <= 1)
        return;
    Sort();
    // kept is the number of distinct values packed at the front. Sorting has put equal values side
    // by side, so comparing with the last kept one is enough: 1, 2, 3, 3 leaves kept at 3.
    int kept = 1;
    for (int i = 1; i < Count(); ++i)
        if (List()[i] != List()[kept - 1])
            List()[kept++] = List()[i];
    SetCount(kept);
}

// Needs the list in ascending order. With returnBestFit, a missing value yields the index of the
// last smaller item, or -1 if there is none; otherwise it yields -1. If the value occurs more than
// once, the index can be that of any of its copies.
int TIntegerList::BinarySearch(int32_t Value, bool returnBestFit, bool& found) const
{
    found = false;
    if (Count() == 0)
        return -1;
    // lo and hi lie just outside the open range, so items up to lo are smaller than Value and
    // items from hi on are larger. For 25 in {10, 20, 30}, mid 1 sets lo to 1, mid 2 sets hi to 2,
    // and the best fit is 1.
    int lo = -1;
    int hi = Count();
    int result = -1;
    do {
        const int mid = static_cast<int>(static_cast<unsigned>(lo + hi) >> 1);
        if (Value < List()[mid]) {
            hi = mid;
        } else if (Value == List()[mid]) {
            result = mid;
            found = true;
            break;
        } else {
            lo = mid;
        }
    } while (hi != lo + 1);
    if (returnBestFit)
        return found ? result : lo;
    return result;
}

int TIntegerList::BinarySearch(int32_t Value) const
{
    bool found;
    return BinarySearch(Value, false, found);
}

int TIntegerList::AddSorted(int32_t Value, bool ignoreDuplicates)
{
    bool found;
    const int index = BinarySearch(Value, true, found);
    if (ignoreDuplicates && found)
        return -1;
    // The best fit is the item to insert after. For 25 in {10, 20, 30} it is 1, so the value goes
    // to index 2; -1, for an empty list or a new smallest value, gives index 0.
    Insert(index + 1, Value);
    return index + 1;
}

void TIntegerList::RemoveSorted(int32_t Value)
{
    const int index = BinarySearch(Value);
    if (index >= 0)
        Delete(index);
}

void TIntegerList::Offset(int32_t delta)
{
    Offset(delta, 0, Count());
}

void TIntegerList::Offset(int32_t delta, int base, int nb)
{
    // The sums are made unsigned so that they wrap around instead of overflowing. The range from
    // base to base + nb must lie within the list.
    for (int i = base; i < base + nb; ++i)
        List()[i] = static_cast<int32_t>(static_cast<uint32_t>(List()[i]) + static_cast<uint32_t>(delta));
}

// ---- TSingleList, TDoubleList ----

template <class TList, class T> void FloatingPointList<TList, T>::AddSerie(T aBase, T aDelta, int aCount)
{
    if (aCount <= 0)
        return;
    AdjustCapacityToAtLeast(Count() + aCount);
    for (int i = 0; i < aCount; ++i) {
        AddItemNC(aBase);
        // Each value is built from the one before, so the rounding of every step carries into the
        // later items.
        aBase += aDelta;
    }
}

template <class TList, class T> void FloatingPointList<TList, T>::Offset(T delta)
{
    for (int i = 0; i < Count(); ++i)
        List()[i] += delta;
}

template <class TList, class T> void FloatingPointList<TList, T>::Offset(const TList* delta)
{
    // Lists of different lengths are allowed; items beyond the shorter one stay unchanged.
    const int n = std::min(Count(), delta->Count());
    for (int i = 0; i < n; ++i)
        List()[i] += delta->List()[i];
}

template <class TList, class T> void FloatingPointList<TList, T>::Scale(T factor)
{
    for (int i = 0; i < Count(); ++i)
        List()[i] *= factor;
}

template <class TList, class T> void FloatingPointList<TList, T>::Sqr()
{
    for (int i = 0; i < Count(); ++i)
        List()[i] *= List()[i];
}

template <class TList, class T> void FloatingPointList<TList, T>::Sqrt()
{
    // A negative item becomes NaN.
    for (int i = 0; i < Count(); ++i)
        List()[i] = std::sqrt(List()[i]);
}

template <class TList, class T> T FloatingPointList<TList, T>::Sum() const
{
    // Summing in long double and rounding once at the end loses less than adding in T, on
    // platforms where long double is wider.
    long double sum = 0;
    for (int i = 0; i < Count(); ++i)
        sum += List()[i];
    return static_cast<T>(sum);
}

// The member bodies are in this source file, so these instantiations provide them to the rest of
// the program.
template class FloatingPointList<TSingleList, float>;
template class FloatingPointList<TDoubleList, double>;

// ---- TByteList ----

void TByteList::Assign(TPersistent* source)
{
    AssignItems(source);
}

// ---- Sorting with partners ----

void QuickSortLists(int startIndex, int endIndex, TSingleList* refList, TList* objList)
{
    if (endIndex < startIndex)
        return;
    // Sorts the keys in refList and repeats each swap in objList, so items that shared an index
    // still do afterwards. Both ends of the range are included, and both lists must reach
    // endIndex.
    QuickSortKeys(
        startIndex, endIndex, refList->List(), FloatKey, [objList](int i, int j) { objList->Exchange(i, j); }, true);
}

void QuickSortLists(int startIndex, int endIndex, TSingleList* refList, TBaseList* objList)
{
    if (endIndex < startIndex)
        return;
    QuickSortKeys(
        startIndex, endIndex, refList->List(), FloatKey, [objList](int i, int j) { objList->Exchange(i, j); }, true);
}

void FastQuickSortLists(int startIndex, int endIndex, TSingleList* refList, TPersistentObjectList* objList)
{
    if (endIndex < startIndex)
        return;
    // Works like QuickSortLists but compares the keys by their bits, so the result is in ascending
    // numeric order when the keys are not negative.
    QuickSortKeys(
        startIndex, endIndex, refList->List(), FloatBitsKey, [objList](int i, int j) { objList->Exchange(i, j); },
        true);
}

} // namespace vx
