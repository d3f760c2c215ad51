/*
 * Binds the engine's lists of vectors, texture points, numbers and quaternions to scripts.
 * RegisterVectorLists ties each script declaration to a list member, or to a small wrapper where
 * the arguments need work first. The wrappers check indexes and runs against the list's present
 * Count, turn partner pointers into references, or make room, and then call the member. Item
 * blocks go out as raw pointers recorded together with their list, and HoldsItems later decides
 * whether such an address still counts. Registration runs from types through base classes and
 * typed lists to the sort routines, started by VectorLists_impInitialization.
 */
#include "script/bindings/VectorLists_imp.h"

#include "engine/base/VectorLists.h"
#include "script/bindings/BindingRegistry.h"

#include <string>
#include <vector>

namespace vx {

VX_SET_TYPE(TBaseListOptions, TBaseListOption)

namespace {

// Scripts' indexes are checked before the list is touched; C++ callers keep the unchecked members.
[[noreturn]] void RaiseIndex(int64_t index)
{
    // The number in the message is the offending index itself, which for a run is its last item
    // rather than the index the script passed.
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// An item's index (0 .. count - 1), or with atEnd a place to insert at (0 .. count).
void CheckIndex(int64_t index, int64_t count, bool atEnd = false)
{
    // With count 5, index 4 passes and 5 passes only with atEnd, while -1 and 6 raise either way.
    // An empty list therefore has no valid item index, but 0 is still a place to insert at.
    if (index < 0 || index > count || (!atEnd && index == count))
        RaiseIndex(index);
}

// n items from index, all inside the list; nothing for n <= 0.
void CheckRun(int64_t index, int64_t n, int64_t count)
{
    // The index isn't looked at for an empty run, so a caller that mustn't pass on an unchecked
    // index has to test n itself, as the translate wrappers do.
    if (n <= 0)
        return;
    // Once this passes, count - index is at least 1, so the comparison below works on a real
    // remainder.
    CheckIndex(index, count);
    // With count 5 and index 3, two items remain: n = 2 passes, while n = 4 raises with 3 + 4 - 1
    // = 6, the last item asked for. The arithmetic is in 64 bits, so two large Integers from a
    // script can't wrap round and slip through.
    if (n > count - index)
        RaiseIndex(index + n - 1);
}

// Brings a script's Cardinal into the signed range the list members take. A plain cast would turn
// 4294967295 into -1, which CheckRun would accept as an empty run; here it becomes 2147483647 and
// is judged as the huge count it is.
int32_t CountOf(uint32_t nbVals)
{
    return static_cast<int32_t>(std::min<uint32_t>(nbVals, INT32_MAX));
}

// ---- TBaseList ----

void AddNullsOf(TKrellSelf<TBaseList> self, uint32_t nbVals)
{
    self->AddNulls(CountOf(nbVals));
}

// Delete needs an existing item, so index Count is refused here, unlike in the inserting wrappers.
void DeleteOf(TKrellSelf<TBaseList> self, int32_t index)
{
    CheckIndex(index, self->Count());
    self->Delete(index);
}

// A run that reaches past the end is refused whole, not shortened: with 5 items, index 3 and
// nbVals 9 raise for index 11 and nothing is deleted. The check and the deletion both use the
// clamped count, so they speak of the same run.
void DeleteItemsOf(TKrellSelf<TBaseList> self, int32_t index, uint32_t nbVals)
{
    CheckRun(index, CountOf(nbVals), self->Count());
    self->DeleteItems(index, CountOf(nbVals));
}

// Both indexes are checked before the exchange, so a bad second one raises while the list is still
// unchanged.
void ExchangeOf(TKrellSelf<TBaseList> self, int32_t index1, int32_t index2)
{
    CheckIndex(index1, self->Count());
    CheckIndex(index2, self->Count());
    self->Exchange(index1, index2);
}

// Count is a valid index here and puts the new items after the last one; in an empty list that is
// index 0.
void InsertNullsOf(TKrellSelf<TBaseList> self, int32_t index, uint32_t nbVals)
{
    CheckIndex(index, self->Count(), true);
    self->InsertNulls(index, CountOf(nbVals));
}

// The new place is checked as the index of an existing item, not as a place to insert at. In a
// list of 5, moving to 4 makes the item the last one, and moving to 5 raises.
void MoveOf(TKrellSelf<TBaseList> self, int32_t curIndex, int32_t newIndex)
{
    CheckIndex(curIndex, self->Count());
    CheckIndex(newIndex, self->Count());
    self->Move(curIndex, newIndex);
}

// Takes the base list as self, so that the same wrapper can stand behind the declarations of both
// TBaseList and TBaseVectorList. WriteBaseListOf is shared in the same way.
void ReadBaseListOf(TKrellSelf<TBaseList> self, TVirtualReader* reader)
{
    self->ReadFromFiler(&Referenced(reader));
}

void WriteBaseListOf(TKrellSelf<TBaseList> self, TVirtualWriter* writer)
{
    self->WriteToFiler(&Referenced(writer));
}

// ---- TBaseVectorList: the partner lists are needed ----

float MaxSpacingOf(TKrellSelf<TBaseVectorList> self, TBaseVectorList* list2)
{
    return self->MaxSpacing(&Referenced(list2));
}

// The partner list goes through Referenced before the member gets its address, because the
// engine's loops read it directly. The other wrappers that take a partner list follow the same
// pattern.
void AngleCombineOf(TKrellSelf<TBaseVectorList> self, TBaseVectorList* list1, float intensity)
{
    self->AngleCombine(&Referenced(list1), intensity);
}

void AngleLerpOf(TKrellSelf<TBaseVectorList> self, TBaseVectorList* list1, TBaseVectorList* list2, float lerpFactor)
{
    self->AngleLerp(&Referenced(list1), &Referenced(list2), lerpFactor);
}

void CombineOf(TKrellSelf<TBaseVectorList> self, TBaseVectorList* list2, float factor)
{
    self->Combine(&Referenced(list2), factor);
}

// Stands behind the Lerp line that TBaseVectorList declares abstract: there is nothing to run at
// that level, so a call that lands here raises. TAffineVectorList, TVectorList and TQuaternionList
// register LerpOf under their own override lines.
void AbstractLerp(TKrellSelf<TBaseVectorList>, TBaseVectorList*, TBaseVectorList*, float)
{
    throw EAbstractError();
}

void LerpOf(TKrellSelf<TBaseVectorList> self, TBaseVectorList* list1, TBaseVectorList* list2, float lerpFactor)
{
    self->Lerp(&Referenced(list1), &Referenced(list2), lerpFactor);
}

void TranslateListOf(TKrellSelf<TBaseVectorList> self, TBaseVectorList* delta)
{
    self->Translate(&Referenced(delta));
}

void TranslateInvOf(TKrellSelf<TBaseVectorList> self, TBaseVectorList* delta)
{
    self->TranslateInv(&Referenced(delta));
}

// ---- adding without a capacity check: from scripts the room is made first ----

template <class L> void MakeRoomForOne(L& list)
{
    // AddNC writes at the end without looking at the capacity, so a full list has to grow first.
    // With Count and Capacity both 16 the list is asked for room for at least 17; with Capacity 20
    // nothing happens. A new list with no block is covered too, since 0 equals 0.
    if (list.Count() == list.Capacity())
        list.AdjustCapacityToAtLeast(list.Count() + 1);
}

// The room must be made before the call: without it, AddNC on a full list would write past the end
// of the block. The other AddNC wrappers rest on the same order.
int32_t AffineAddNCOf(TKrellSelf<TAffineVectorList> self, int32_t x, int32_t y, int32_t z)
{
    MakeRoomForOne(*self);
    return self->AddNC(x, y, z);
}

int32_t TexPointAddNCOf(TKrellSelf<TTexPointList> self, int32_t texS, int32_t texT)
{
    MakeRoomForOne(*self);
    return self->AddNC(texS, texT);
}

int32_t IntegerAddNCOf(TKrellSelf<TIntegerList> self, int32_t item)
{
    MakeRoomForOne(*self);
    return self->AddNC(item);
}

void AddAffineListOf(TKrellSelf<TAffineVectorList> self, TAffineVectorList* list)
{
    self->Add(&Referenced(list));
}

void AddIntegerListOf(TKrellSelf<TIntegerList> self, TIntegerList* list)
{
    self->Add(&Referenced(list));
}

// The script's open array arrives as a vector and is passed on as a span over the same memory,
// without another copy. The span is good only for the length of this call, and an empty array
// gives a span of size 0.
void AddIntegersFromArray(TKrellSelf<TIntegerList> self, const std::vector<int32_t>& anArray)
{
    self->AddIntegers(std::span<const int32_t>(anArray.data(), anArray.size()));
}

void AddIntegersFromList(TKrellSelf<TIntegerList> self, TIntegerList* aList)
{
    self->AddIntegers(&Referenced(aList));
}

// The script's var parameter is bound to found by reference, so the list's answer reaches the
// caller's variable beside the returned index. As with any binary search, the result means
// something only while the list is sorted.
int32_t BinarySearchFound(TKrellSelf<TIntegerList> self, int32_t value, bool returnBestFit, bool& found)
{
    return self->BinarySearch(value, returnBestFit, found);
}

// A separate name for the form with one argument, so that each template argument in the
// registration names exactly one function.
int32_t BinarySearchOne(TKrellSelf<TIntegerList> self, int32_t value)
{
    return self->BinarySearch(value);
}

// The script's order is delta, base, nb, while CheckRun wants the start, the length and the count;
// delta is the amount added and has no part in the check.
void OffsetRangeOf(TKrellSelf<TIntegerList> self, int32_t delta, int32_t base, int32_t nb)
{
    CheckRun(base, nb, self->Count());
    self->Offset(delta, base, nb);
}

// One body for the typed lists' Insert. T is spelled out at registration: a const reference for
// vectors, points and quaternions, so the wrapper makes no copy, and a plain value for Integer,
// Byte, Single and Double. Index Count is allowed and appends.
template <class L, class T> void InsertOf(TKrellSelf<L> self, int32_t index, T item)
{
    CheckIndex(index, self->Count(), true);
    self->Insert(index, item);
}

// The delta list has the same type L as the list it is added to, so a TSingleList takes only a
// TSingleList and a TDoubleList only a TDoubleList.
template <class L> void OffsetByListOf(TKrellSelf<L> self, L* delta)
{
    self->Offset(&Referenced(delta));
}

// ---- the vector lists' index-taking members ----

void AffineTranslateRunOf(TKrellSelf<TAffineVectorList> self, const TAffineVector& delta, int32_t base, int32_t nb)
{
    // CheckRun lets a run of no items through whatever its base is. The test on nb below then
    // keeps that unchecked base away from the list, so such a call does nothing.
    CheckRun(base, nb, self->Count());
    if (nb > 0)
        self->Translate(delta, base, nb);
}

void AffineTranslateItemOf(TKrellSelf<TAffineVectorList> self, int32_t index, const TAffineVector& delta)
{
    CheckIndex(index, self->Count());
    self->TranslateItem(index, delta);
}

// The same rule as for the Translate run, with the arguments in another order: index and nb
// describe the run, and delta stands between them. With 10 items, index 8 takes an nb of at most
// 2.
void AffineTranslateItemsOf(TKrellSelf<TAffineVectorList> self, int32_t index, const TAffineVector& delta, int32_t nb)
{
    CheckRun(index, nb, self->Count());
    if (nb > 0)
        self->TranslateItems(index, delta, nb);
}

void AffineCombineItemOf(TKrellSelf<TAffineVectorList> self, int32_t index, const TAffineVector& vector, float f)
{
    CheckIndex(index, self->Count());
    self->CombineItem(index, vector, f);
}

// Here too an nb of zero or less is dropped without an error, and a run that leaves the list
// raises before the first point is scaled.
void TexPointScaleAndTranslateRunOf(TKrellSelf<TTexPointList> self, const TTexPoint& scale, const TTexPoint& delta,
                                    int32_t base, int32_t nb)
{
    CheckRun(base, nb, self->Count());
    if (nb > 0)
        self->ScaleAndTranslate(scale, delta, base, nb);
}

// The pointer forms read count Integers from memory the engine handed out; nil is refused, as the engine reads
// through it.
int32_t* IntegersAt(void* p, size_t count)
{
    if (p == nullptr)
        throw EInvalidPointer();
    // The count is in Integers, not bytes: the 2 that the pair forms pass stands for eight bytes
    // of readable memory.
    return CheckedPointer<int32_t>(p, count);
}

// Only the first two coordinates are read through the pointer; z comes by value, which is why two
// Integers are asked for and not three.
int32_t AffineAddFromPointerOf(TKrellSelf<TAffineVectorList> self, void* xy, int32_t z)
{
    return self->Add(IntegersAt(xy, 2), z);
}

int32_t AffineAddNCFromPointerOf(TKrellSelf<TAffineVectorList> self, void* xy, int32_t z)
{
    int32_t* read = IntegersAt(xy, 2);
    MakeRoomForOne(*self);
    return self->AddNC(read, z);
}

// Both coordinates of the texture point come from the pointer, so two Integers must be readable
// there.
int32_t TexPointAddFromPointerOf(TKrellSelf<TTexPointList> self, void* texST)
{
    return self->Add(IntegersAt(texST, 2));
}

int32_t TexPointAddNCFromPointerOf(TKrellSelf<TTexPointList> self, void* texST)
{
    int32_t* read = IntegersAt(texST, 2);
    MakeRoomForOne(*self);
    return self->AddNC(read);
}

void AddIntegersFromPointer(TKrellSelf<TIntegerList> self, void* first, int32_t n)
{
    // The test comes before the pointer is looked at, so nil with n = 0 is accepted and adds
    // nothing. It also keeps a negative n from the cast to size_t, where -1 would become an
    // enormous length.
    if (n > 0)
        self->AddIntegers(IntegersAt(first, static_cast<size_t>(n)), n);
}

// ---- the items' block, handed out as a pointer

// The first item of a typed list, where the list keeps its items now (nil without a block).
template <class L> const void* ItemsOf(const L& list)
{
    // The base list offers its items only as ItemAddress, so the block's start is the address of
    // item 0. Capacity is tested and not Count, because a list that has room but no items yet
    // still owns a block. The choice is made at compile time, so the typed lists compile only the
    // List branch.
    if constexpr (std::is_same_v<L, TBaseVectorList>)
        return list.Capacity() > 0 ? list.ItemAddress(0) : nullptr;
    else
        return list.List();
}

// The block is the list's room, Capacity items: valid while the list keeps its items there; a capacity change, a
// Clear or the list's end moves or frees it, and an address handed out before is refused from then on.
template <class L> bool HoldsItems(const TObject* owner, const void* start, size_t& extent)
{
    // The owner is known only as a TObject, and the cast gives null if it isn't an L. Comparing
    // the start address then tells whether the list still keeps its items where they were when the
    // address was handed out.
    const auto* list = dynamic_cast<const L*>(owner);
    if (list == nullptr || ItemsOf(*list) != start)
        return false;
    // The size is worked out anew at each question, from the list as it is now and in size_t so
    // that the product isn't formed in 32 bits. A Capacity of 16 with an ItemSize of 12 gives 192
    // bytes, even if only three items are in use.
    extent = static_cast<size_t>(list->Capacity()) * static_cast<size_t>(list->ItemSize());
    return true;
}

// Records the block under its start address, with the list as owner and HoldsItems<L> as the test
// for later uses, and returns that address. A list without a block gives nil and records nothing.
// L must be the type whose ItemsOf gave the address, since the later test compares against the
// same function's result.
template <class L> void* HandOutItems(const L& list)
{
    const void* items = ItemsOf(list);
    if (items != nullptr)
        RegisterBoundMemory(items, static_cast<size_t>(list.Capacity()) * static_cast<size_t>(list.ItemSize()), &list,
                            &HoldsItems<L>);
    // Drops the const only because a script pointer is untyped and writable.
    return const_cast<void*>(items);
}

// Reads the address afresh at each use of the List property. A script that keeps the pointer
// across an Add that makes the list grow has to read List again to get the new block.
template <class L> void* ListOf(TKrellSelf<L> self)
{
    return HandOutItems(*self);
}

void* ItemAddressOf(TKrellSelf<TBaseVectorList> self, int32_t index)
{
    // Raises for an empty list whatever the index, so the lines below run only when there is an
    // item and thus a block.
    CheckIndex(index, self->Count());
    // The whole block is recorded, not the single item, because the address returned next may lie
    // anywhere inside it. With an ItemSize of 12, item 2 begins 24 bytes after the recorded start.
    HandOutItems(*self.Self);
    return self->ItemAddress(index);
}

// The list would keep its items in the memory given for as long as it lives, writing there and never freeing it,
// and no block a script can name is sure to outlive the list (each goes with its owner or moves): scripts are
// refused every block. Nil with no room is what the engine takes for dropping an empty list's storage.
void UseMemoryOf(TKrellSelf<TBaseList> self, void* rangeStart, int32_t rangeCapacity)
{
    // The capacity is measured against the size of one item. With an ItemSize of 12, nil with 0
    // goes on to the list, while nil with 12 would promise room for an item that has no memory
    // behind it and raises.
    if (rangeStart != nullptr || rangeCapacity >= self->ItemSize())
        throw EInvalidPointer();
    self->UseMemory(nullptr, rangeCapacity);
}

// The lists of Singles and Doubles share their members.
template <class L, class T>
void RegisterFloatList(TBindingClass<L>& c, const std::string& t, const std::string& listType,
                       const std::string& itemsDeclaration)
{
    // Bound members of a dependent type need the template keyword after c, or the compiler would
    // read the angle bracket as a comparison.
    c.template Constructor<>("constructor Create; override;");
    // Add is overloaded, so the cast picks the form taking one value. It names
    // FloatingPointList<L, T> because the member is declared in that shared base and not in L
    // itself.
    c.template Method<static_cast<int (FloatingPointList<L, T>::*)(T)>(&L::Add)>("function Add(const item : " + t +
                                                                                 ") : Integer;");
    c.template Method<&L::Pop>("function Pop : " + t + ";");
    c.template Method<&L::Sum>("function Sum : " + t + ";");
    c.template Method<&L::AddSerie>("procedure AddSerie(aBase, aDelta : " + t + "; aCount : Integer);");
    c.template Method<&L::Assign>("procedure Assign(Src: TPersistent); override;");
    c.template Method<&InsertOf<L, T>>("procedure Insert(Index : Integer; const item : " + t + ");");
    // The class's own registered name goes into the declaration, so the two lists share this line
    // and each still asks for a partner of its own kind. The overload by value follows with T in
    // the same place.
    c.template Method<&OffsetByListOf<L>>("procedure Offset(const delta: " + c.ClassRef()->Name() + "); overload;");
    c.template Method<static_cast<void (FloatingPointList<L, T>::*)(T)>(&L::Offset)>("procedure Offset(delta: " + t +
                                                                                     "); overload;");
    c.template Method<&L::Push>("function Push(const Val : " + t + ") : Integer;");
    c.template Method<&L::Scale>("procedure Scale(factor : " + t + ");");
    c.template Method<&L::Sqr>("procedure Sqr;");
    c.template Method<&L::Sqrt>("procedure Sqrt;");
    // No setter is given, so scripts can read the pointer but can't make the list use another
    // block through it.
    c.template Property<&ListOf<L>, nullptr>("List", listType);
    c.template IndexedProperty<&L::Items, &L::SetItems, &L::Count>(itemsDeclaration);
}

// Sorts refList and carries objList along, so an index must exist in both lists. The shorter one
// sets the limit: with 5 keys and 3 partners, an endIndex of 3 raises. Checking the two ends is
// enough, as the indexes between them lie in range as well.
void QuickSortByTList(int32_t startIndex, int32_t endIndex, TSingleList* refList, TList* objList)
{
    TSingleList& keys = Referenced(refList);
    TList& partners = Referenced(objList);
    // A run whose end lies before its start holds nothing to sort and isn't checked. This lets a
    // script pass 0 and Count - 1 for empty lists, which gives 0 and -1, without an index error.
    if (endIndex >= startIndex) {
        CheckIndex(startIndex, std::min(keys.Count(), partners.Count()));
        CheckIndex(endIndex, std::min(keys.Count(), partners.Count()));
    }
    QuickSortLists(startIndex, endIndex, &keys, &partners);
}

// The same checks as for TList partners. It has a name of its own so that the registration can
// point to one exact function, though scripts see both forms as QuickSortLists.
void QuickSortByBaseList(int32_t startIndex, int32_t endIndex, TSingleList* refList, TBaseList* objList)
{
    TSingleList& keys = Referenced(refList);
    TBaseList& partners = Referenced(objList);
    if (endIndex >= startIndex) {
        CheckIndex(startIndex, std::min(keys.Count(), partners.Count()));
        CheckIndex(endIndex, std::min(keys.Count(), partners.Count()));
    }
    QuickSortLists(startIndex, endIndex, &keys, &partners);
}

// Follows the same index rule for partners held in a TPersistentObjectList, with the keys again in
// a TSingleList.
void FastQuickSortOf(int32_t startIndex, int32_t endIndex, TSingleList* refList, TPersistentObjectList* objList)
{
    TSingleList& keys = Referenced(refList);
    TPersistentObjectList& partners = Referenced(objList);
    if (endIndex >= startIndex) {
        CheckIndex(startIndex, std::min(keys.Count(), partners.Count()));
        CheckIndex(endIndex, std::min(keys.Count(), partners.Count()));
    }
    FastQuickSortLists(startIndex, endIndex, &keys, &partners);
}

} // namespace

// The order matters when lines are added: the option, array and pointer types come first, then
// TBaseList, then TBaseVectorList, then the lists built on them, and the routines last. A
// declaration that uses one of this unit's names thus finds it registered already, or names the
// class being registered.
void RegisterVectorLists(TBindingUnit& u)
{
    u.RttiType<TBaseListOption>();
    u.RttiType<TBaseListOptions>();
    u.ArrayType("TSingleArrayList", "Single", 0, 134217727);
    u.ArrayType("TDoubleArrayList", "Double", 0, 134217727);
    // The pointer types the pointer forms and the item blocks name, which no earlier unit registers (PIntegerArray,
    // PByteArray and PFloatArray name the vectors).
    for (const char* pointerType :
         {"PIntegerVector", "PInteger", "PByteVector", "PFloatVector", "PAffineVectorArray", "PVectorArray",
          "PTexPointArray", "PSingleArrayList", "PDoubleArrayList", "PQuaternionArray"})
        u.PointerType(pointerType);

    {
        using C = TBaseList;
        // Members that take no item index, Cardinal count, reader, writer or memory range are
        // bound directly; the others go through the wrappers above. A new line for a member that
        // takes an index needs such a wrapper, since the C++ members don't check.
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::DataSize>("function DataSize : Integer;");
        c.Method<&AddNullsOf>("procedure AddNulls(nbVals : Cardinal);");
        c.Method<&C::AdjustCapacityToAtLeast>("procedure AdjustCapacityToAtLeast(const size : Integer);");
        c.Method<&C::Assign>("procedure Assign(Src: TPersistent); override;");
        c.Method<&C::Clear>("procedure Clear;");
        c.Method<&DeleteOf>("procedure Delete(Index : Integer);");
        c.Method<&DeleteItemsOf>("procedure DeleteItems(Index : Integer; nbVals : Cardinal);");
        c.Method<&ExchangeOf>("procedure Exchange(index1, index2 : Integer);");
        c.Method<&C::Flush>("procedure Flush;");
        c.Method<&InsertNullsOf>("procedure InsertNulls(Index : Integer; nbVals : Cardinal);");
        c.Method<&MoveOf>("procedure Move(curIndex, newIndex : Integer);");
        c.Method<&ReadBaseListOf>("procedure ReadFromFiler(reader : TVirtualReader); override;");
        c.Method<&C::Reverse>("procedure Reverse;");
        c.Method<&UseMemoryOf>("procedure UseMemory(rangeStart : Pointer; rangeCapacity : Integer);");
        c.Method<&WriteBaseListOf>("procedure WriteToFiler(writer : TVirtualWriter); override;");
        c.Property<&C::Count, &C::SetCount>("Count", "Integer");
        c.Property<&C::Capacity, &C::SetCapacity>("Capacity", "Integer");
        c.Property<&C::GrowthDelta, &C::SetGrowthDelta>("GrowthDelta", "Integer");
        c.Property<&C::SetCountResetsMemory, &C::SetSetCountResetsMemory>("SetCountResetsMemory", "Boolean");
    }
    {
        using C = TBaseVectorList;
        // Has no constructor line, unlike the concrete lists below, and its Lerp line is abstract.
        // The lines that take a second list go through wrappers, while Sum, Normalize and
        // GetExtents need only the list itself.
        auto& c = u.Class<C>();
        c.Method<&MaxSpacingOf>("function MaxSpacing(list2 : TBaseVectorList) : Single; dynamic;");
        c.Method<&C::Sum>("function Sum : TAffineVector; dynamic;");
        c.Method<&AngleCombineOf>("procedure AngleCombine(const list1 : TBaseVectorList; intensity : Single);");
        c.Method<&AngleLerpOf>("procedure AngleLerp(const list1, list2 : TBaseVectorList; lerpFactor : Single);");
        c.Method<&CombineOf>("procedure Combine(const list2 : TBaseVectorList; factor : Single); dynamic;");
        c.Method<&AbstractLerp>(
            "procedure Lerp(const list1, list2: TBaseVectorList; lerpFactor: Single); dynamic; abstract;");
        c.Method<&C::GetExtents>("procedure GetExtents(var min, max: TAffineVector); dynamic;");
        c.Method<&C::Normalize>("procedure Normalize; dynamic;");
        c.Method<&ReadBaseListOf>("procedure ReadFromFiler(reader : TVirtualReader); override;");
        // The cast selects the form that shifts the items by one vector; the form that takes a
        // whole list of deltas is registered under the same script name through TranslateListOf.
        c.Method<static_cast<void (C::*)(const TAffineVector&)>(&C::Translate)>(
            "procedure Translate(const delta: TAffineVector); overload; dynamic;");
        c.Method<&TranslateListOf>("procedure Translate(const delta: TBaseVectorList); overload; dynamic;");
        c.Method<&TranslateInvOf>("procedure TranslateInv(const delta: TBaseVectorList); overload; dynamic;");
        c.Method<&WriteBaseListOf>("procedure WriteToFiler(writer : TVirtualWriter); override;");
        // Passes no count function, unlike the Items properties of the typed lists, so
        // ItemAddressOf has to check the index itself.
        c.IndexedProperty<&ItemAddressOf, nullptr>("Property ItemAddress[Index: Integer]:PFloatArray; Default;");
    }
    {
        using C = TAffineVectorList;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        // Add has many overloads, and a bare &C::Add would be ambiguous as a template argument.
        // Each cast must match the member's return type as well as its parameters: the forms for
        // one item return int, those for two or three items return void. The declaration beside it
        // has to keep the same order and types.
        c.Method<static_cast<int (C::*)(float, float)>(&C::Add)>(
            "function Add(const X, Y: Single): Integer; overload;");
        c.Method<static_cast<int (C::*)(float, float, float)>(&C::Add)>(
            "function Add(const X, Y, Z: Single): Integer; overload;");
        c.Method<static_cast<int (C::*)(int32_t, int32_t, int32_t)>(&C::Add)>(
            "function Add(const X, Y, Z: Integer): Integer; overload;");
        c.Method<static_cast<int (C::*)(const TVector2f&)>(&C::Add)>(
            "function Add(const item: TVector2f): Integer; overload;");
        c.Method<static_cast<int (C::*)(const TVector&)>(&C::Add)>(
            "function Add(const item: TVector): Integer; overload;");
        c.Method<static_cast<int (C::*)(const TAffineVector&)>(&C::Add)>(
            "function Add(const item: TAffineVector): Integer; overload;");
        c.Method<static_cast<int (C::*)(const TTexPoint&)>(&C::Add)>(
            "function Add(const item: TTexPoint): Integer; overload;");
        c.Method<&AffineAddFromPointerOf>(
            "function Add(const xy: PIntegerArray; const Z: Integer): Integer; overload;");
        c.Method<&AddAffineListOf>("procedure Add(const list: TAffineVectorList); overload;");
        c.Method<static_cast<void (C::*)(const TAffineVector&, const TAffineVector&)>(&C::Add)>(
            "procedure Add(const i1, i2: TAffineVector); overload;");
        c.Method<static_cast<void (C::*)(const TAffineVector&, const TAffineVector&, const TAffineVector&)>(&C::Add)>(
            "procedure Add(const i1, i2, i3: TAffineVector); overload;");
        // The AddNC lines lead to the wrappers that make room, never straight to the members,
        // which would trust the capacity.
        c.Method<&AffineAddNCOf>("function AddNC(const X, Y, Z: Integer): Integer; overload;");
        c.Method<&AffineAddNCFromPointerOf>(
            "function AddNC(const xy: PIntegerArray; const Z: Integer): Integer; overload;");
        c.Method<&C::FindOrAdd>("function FindOrAdd(const item: TAffineVector): Integer;");
        c.Method<&C::IndexOf>("function IndexOf(const item: TAffineVector): Integer;");
        c.Method<&C::Pop>("function Pop: TAffineVector;");
        c.Method<&C::Assign>("procedure Assign(Src: TPersistent); override;");
        c.Method<&AffineCombineItemOf>(
            "procedure CombineItem(Index: Integer; const vector: TAffineVector; const f: Single);");
        c.Method<&InsertOf<C, const TAffineVector&>>("procedure Insert(Index: Integer; const item: TAffineVector);");
        c.Method<&LerpOf>("procedure Lerp(const list1, list2: TBaseVectorList; lerpFactor: Single); override;");
        c.Method<&C::Normalize>("procedure Normalize; override;");
        c.Method<&C::Push>("function Push(const item: TAffineVector): Integer;");
        c.Method<static_cast<void (C::*)(const TAffineVector&)>(&C::Scale)>(
            "procedure Scale(const factors: TAffineVector); overload;");
        c.Method<static_cast<void (C::*)(float)>(&C::Scale)>("procedure Scale(factor: Single); overload;");
        c.Method<&C::TransformAsPoints>("procedure TransformAsPoints(const matrix: TMatrix);");
        c.Method<static_cast<void (C::*)(const TAffineMatrix&)>(&C::TransformAsVectors)>(
            "procedure TransformAsVectors(const matrix: TAffineMatrix); overload;");
        c.Method<static_cast<void (C::*)(const TMatrix&)>(&C::TransformAsVectors)>(
            "procedure TransformAsVectors(const matrix: TMatrix); overload;");
        c.Method<&AffineTranslateRunOf>(
            "procedure Translate(const delta: TAffineVector; base, nb: Integer); overload;");
        c.Method<static_cast<void (C::*)(const TAffineVector&)>(&C::Translate)>(
            "procedure Translate(const delta: TAffineVector); overload; override;");
        c.Method<&AffineTranslateItemOf>("procedure TranslateItem(Index: Integer; const delta: TAffineVector);");
        c.Method<&AffineTranslateItemsOf>(
            "procedure TranslateItems(Index: Integer; const delta: TAffineVector; nb: Integer);");
        c.Property<&ListOf<C>, nullptr>("List", "PAffineVectorArray");
        // The getter and setter are handed over together with Count, from which the valid indexes
        // follow; the accessors are bound as they are, without a wrapper here.
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>("Property Items[Index: Integer]:TAffineVector; Default;");
    }
    {
        using C = TVectorList;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Method<static_cast<int (C::*)(const TAffineVector&, float)>(&C::Add)>(
            "function Add(const item: TAffineVector; w: Single): Integer; overload;");
        c.Method<static_cast<int (C::*)(float, float, float, float)>(&C::Add)>(
            "function Add(const X, Y, Z, w: Single): Integer; overload;");
        c.Method<static_cast<int (C::*)(const TVector&)>(&C::Add)>(
            "function Add(const item: TVector): Integer; overload;");
        c.Method<static_cast<void (C::*)(const TAffineVector&, const TAffineVector&, const TAffineVector&, float)>(
            &C::Add)>("procedure Add(const i1, i2, i3: TAffineVector; w: Single); overload;");
        c.Method<static_cast<int (C::*)(const TAffineVector&)>(&C::AddPoint)>(
            "function AddPoint(const item: TAffineVector): Integer; overload;");
        // The default for Z is written in the declaration because a member pointer carries no C++
        // default arguments: the bound function always expects three values, and the 0 has to come
        // from the script side.
        c.Method<static_cast<int (C::*)(float, float, float)>(&C::AddPoint)>(
            "function AddPoint(const X, Y: Single; const Z: Single = 0): Integer; overload;");
        c.Method<&C::AddVector>("function AddVector(const item: TAffineVector): Integer; overload;");
        c.Method<&C::FindOrAdd>("function FindOrAdd(const item: TVector): Integer;");
        c.Method<&C::FindOrAddPoint>("function FindOrAddPoint(const item: TAffineVector): Integer;");
        c.Method<&C::IndexOf>("function IndexOf(const item: TVector): Integer;");
        c.Method<&C::Pop>("function Pop: TVector;");
        c.Method<&C::Assign>("procedure Assign(Src: TPersistent); override;");
        c.Method<&InsertOf<C, const TVector&>>("procedure Insert(Index: Integer; const item: TVector);");
        c.Method<&LerpOf>("procedure Lerp(const list1, list2: TBaseVectorList; lerpFactor: Single); override;");
        c.Method<&C::Push>("function Push(const item: TVector): Integer;");
        c.Property<&ListOf<C>, nullptr>("List", "PVectorArray");
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>("Property Items[Index: Integer]:TVector; Default;");
    }
    {
        using C = TTexPointList;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        // The pointer form first: a script's TVector2f, which the pointer position would take as well, goes to the
        // form by value, the later of two that fit.
        c.Method<&TexPointAddFromPointerOf>("function Add(const texST: PIntegerArray): Integer; overload;");
        c.Method<static_cast<int (C::*)(const TTexPoint&)>(&C::Add)>(
            "function Add(const item: TTexPoint): Integer; overload;");
        c.Method<static_cast<int (C::*)(const TVector2f&)>(&C::Add)>(
            "function Add(const item: TVector2f): Integer; overload;");
        c.Method<static_cast<int (C::*)(float, float)>(&C::Add)>(
            "function Add(const texS, Text: Single): Integer; overload;");
        c.Method<static_cast<int (C::*)(int32_t, int32_t)>(&C::Add)>(
            "function Add(const texS, Text: Integer): Integer; overload;");
        c.Method<&TexPointAddNCFromPointerOf>("function AddNC(const texST: PIntegerArray): Integer; overload;");
        c.Method<&TexPointAddNCOf>("function AddNC(const texS, Text: Integer): Integer; overload;");
        c.Method<&C::FindOrAdd>("function FindOrAdd(const item: TTexPoint): Integer;");
        c.Method<&C::IndexOf>("function IndexOf(const item: TTexPoint): Integer;");
        c.Method<&C::Pop>("function Pop: TTexPoint;");
        c.Method<&C::Assign>("procedure Assign(Src: TPersistent); override;");
        c.Method<&InsertOf<C, const TTexPoint&>>("procedure Insert(Index: Integer; const item: TTexPoint);");
        c.Method<&C::Push>("function Push(const item: TTexPoint): Integer;");
        c.Method<static_cast<void (C::*)(const TTexPoint&, const TTexPoint&)>(&C::ScaleAndTranslate)>(
            "procedure ScaleAndTranslate(const scale, delta: TTexPoint); overload;");
        c.Method<&TexPointScaleAndTranslateRunOf>(
            "procedure ScaleAndTranslate(const scale, delta: TTexPoint; base, nb: Integer); overload;");
        c.Method<&C::Translate>("procedure Translate(const delta: TTexPoint);");
        c.Property<&ListOf<C>, nullptr>("List", "PTexPointArray");
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>("Property Items[Index: Integer]:TTexPoint; Default;");
    }
    {
        using C = TIntegerList;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Method<static_cast<int (C::*)(int32_t)>(&C::Add)>("function Add(const item: Integer): Integer; overload;");
        c.Method<&IntegerAddNCOf>("function AddNC(const item: Integer): Integer; overload;");
        // As with AddPoint, the False for ignoreDuplicates has to stand in the declaration, since
        // the default isn't part of the member pointer's type.
        c.Method<&C::AddSorted>(
            "function AddSorted(const Value: Integer; const ignoreDuplicates: Boolean = False): Integer;");
        c.Method<&BinarySearchFound>(
            "function BinarySearch(const Value: Integer; returnBestFit: Boolean; var found: Boolean): Integer; "
            "overload;");
        c.Method<&BinarySearchOne>("function BinarySearch(const Value: Integer): Integer; overload;");
        c.Method<&C::IndexOf>("function IndexOf(item : Integer) : Integer;");
        c.Method<&C::MaxInteger>("function MaxInteger : Integer;");
        c.Method<&C::MinInteger>("function MinInteger : Integer;");
        c.Method<&C::Pop>("function Pop : Integer;");
        c.Method<&AddIntegerListOf>("procedure Add(const AList: TIntegerList); overload;");
        c.Method<static_cast<void (C::*)(int32_t, int32_t)>(&C::Add)>(
            "procedure Add(const i1, i2: Integer); overload;");
        c.Method<static_cast<void (C::*)(int32_t, int32_t, int32_t)>(&C::Add)>(
            "procedure Add(const i1, i2, i3: Integer); overload;");
        // Three sources share the script name AddIntegers: an open array, another list, and a
        // pointer with a length. Each has its own wrapper, because each needs different handling
        // before the list is called.
        c.Method<&AddIntegersFromArray>("procedure AddIntegers(const anArray: array of Integer); overload;");
        c.Method<&AddIntegersFromList>("procedure AddIntegers(const aList: TIntegerList); overload;");
        c.Method<&AddIntegersFromPointer>("procedure AddIntegers(const First: PInteger; n: Integer); overload;");
        c.Method<&C::AddSerie>("procedure AddSerie(aBase, aDelta, aCount : Integer);");
        c.Method<&C::Assign>("procedure Assign(Src: TPersistent); override;");
        c.Method<&InsertOf<C, int32_t>>("procedure Insert(Index : Integer; const item : Integer);");
        c.Method<static_cast<void (C::*)(int32_t)>(&C::Offset)>("procedure Offset(delta: Integer); overload;");
        c.Method<&OffsetRangeOf>("procedure Offset(delta: Integer; const base, nb: Integer); overload;");
        c.Method<&C::Push>("function Push(item : Integer) : Integer;");
        c.Method<&C::Remove>("procedure Remove(item : Integer);");
        c.Method<&C::RemoveSorted>("procedure RemoveSorted(Value : Integer);");
        c.Method<&C::Sort>("procedure Sort;");
        c.Method<&C::SortAndRemoveDuplicates>("procedure SortAndRemoveDuplicates;");
        c.Property<&ListOf<C>, nullptr>("List", "PIntegerArray");
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>("Property Items[Index: Integer]:Integer; Default;");
    }
    // The class is opened in the argument and filled by the shared template. Only the value type,
    // the pointer type of List and the Items declaration differ between the Single and Double
    // lists.
    RegisterFloatList<TSingleList, float>(u.Class<TSingleList>(), "Single", "PSingleArrayList",
                                          "Property Items[Index: Integer]:Single; Default;");
    RegisterFloatList<TDoubleList, double>(u.Class<TDoubleList>(), "Double", "PDoubleArrayList",
                                           "Property Items[Index: Integer]:Double; Default;");
    {
        using C = TByteList;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Method<&C::Add>("function Add(const item : Byte) : Integer;");
        c.Method<&C::Assign>("procedure Assign(Src: TPersistent); override;");
        c.Method<&InsertOf<C, uint8_t>>("procedure Insert(Index : Integer; const item : Byte);");
        c.Property<&ListOf<C>, nullptr>("List", "PByteArray");
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>("Property Items[Index: Integer]:Byte; Default;");
    }
    {
        using C = TQuaternionList;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Method<static_cast<int (C::*)(const TAffineVector&, float)>(&C::Add)>(
            "function Add(const item: TAffineVector; w: Single): Integer; overload;");
        c.Method<static_cast<int (C::*)(float, float, float, float)>(&C::Add)>(
            "function Add(const X, Y, Z, w: Single): Integer; overload;");
        c.Method<static_cast<int (C::*)(const TQuaternion&)>(&C::Add)>(
            "function Add(const item: TQuaternion): Integer; overload;");
        c.Method<&C::FindOrAdd>("function FindOrAdd(const item: TQuaternion): Integer;");
        c.Method<&C::IndexOf>("function IndexOf(const item: TQuaternion): Integer;");
        c.Method<&C::Pop>("function Pop: TQuaternion;");
        c.Method<&C::Assign>("procedure Assign(Src: TPersistent); override;");
        // Registers Combine again for this class as an override, through the same wrapper as the
        // base: CombineOf takes a TBaseVectorList as self, and a quaternion list is accepted as
        // one.
        c.Method<&CombineOf>("procedure Combine(const list2: TBaseVectorList; factor: Single); override;");
        c.Method<&InsertOf<C, const TQuaternion&>>("procedure Insert(Index: Integer; const item: TQuaternion);");
        c.Method<&LerpOf>("procedure Lerp(const list1, list2: TBaseVectorList; lerpFactor: Single); override;");
        c.Method<&C::Push>("function Push(const item: TQuaternion): Integer;");
        c.Property<&ListOf<C>, nullptr>("List", "PQuaternionArray");
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>("Property Items[Index: Integer]:TQuaternion; Default;");
    }

    // The two QuickSortLists lines differ only in the type of objList, TList or TBaseList, and
    // that is what a script's call is told apart by.
    u.Routine<&QuickSortByTList>(
        "procedure QuickSortLists(startIndex, endIndex: Integer; refList: TSingleList; objList: TList); overload;");
    u.Routine<&QuickSortByBaseList>(
        "procedure QuickSortLists(startIndex, endIndex: Integer; refList: TSingleList; objList: TBaseList); overload;");
    u.Routine<&FastQuickSortOf>("procedure FastQuickSortLists(startIndex, endIndex: Integer; refList: TSingleList; "
                                "objList: TPersistentObjectList);");
}

// Hands the registration over as a function under the unit's name instead of calling it directly,
// so RunBindingUnit supplies the TBindingUnit. VectorLists_impFinalization uses the same name, and
// the two strings have to stay alike.
void VectorLists_impInitialization()
{
    RunBindingUnit("VectorLists_imp", RegisterVectorLists);
}

void VectorLists_impFinalization()
{
    FinishBindingUnit("VectorLists_imp");
}

} // namespace vx
