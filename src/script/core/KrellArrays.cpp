/*
 * Implements script arrays, the set operations and comparisons on them, and the host dynamic
 * arrays held by script objects. A TKrellArray numbers its elements flat, first dimension fastest,
 * and keeps them as Variant cells in chunks or as host values in one block; Reshape moves them
 * whenever the sizes change. Script values lead to an array through ScriptValueToArray, and new
 * arrays become script objects through NewArrayObject. Comparing, printing and duplicating carry
 * the path of arrays being visited, so arrays that contain themselves come to an end. A host
 * dynamic array is a data pointer with an 8-byte header in front of it.
 */
#include "script/core/KrellArrays.h"

#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellMethodBody.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellScriptValues.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vx {

namespace {

[[noreturn]] void RangeError()
{
    throw ERangeError();
}

bool IsPointerText(int32_t typeId)
{
    return typeId == typePCHAR || typeId == typePWIDECHAR;
}

// VARIANT for element types that cannot be held as typed elements of their own.
int32_t ElementTypeOf(int32_t typeId)
{
    if (typeId <= 0 || typeId >= KrellBaseTypeCount || IsPointerText(typeId))
        return typeVARIANT;
    if (KrellTypes().GetSize(typeId) <= 0 || HostTypeSize(typeId) <= 0)
        return typeVARIANT;
    return typeId;
}

// Host values that are objects of their own rather than plain bytes.
bool IsManagedType(int32_t typeId)
{
    return typeId == typeVARIANT || typeId == typeOLEVARIANT || typeId == typeSTRING || typeId == typeWIDESTRING ||
           typeId == typeTVarRec;
}

// Expects zeroed memory, as both callers get from calloc: plain types and TVarRec have no
// constructor call here and start as zero bytes. Assigning to a string or Variant slot that was
// not constructed first would be undefined.
void ConstructHostValues(uint8_t* p, int64_t count, int32_t typeId, int32_t size)
{
    for (int64_t i = 0; i < count; ++i, p += size) {
        if (typeId == typeSTRING)
            new (p) std::string();
        else if (typeId == typeWIDESTRING)
            new (p) std::u16string();
        else if (typeId == typeVARIANT || typeId == typeOLEVARIANT)
            new (p) Variant();
    }
}

void FreeVarRecBlock(TKrellVarRec& rec)
{
    // For these two kinds Payload is the address of a heap block that belongs to the record; for
    // other kinds it is left alone. Setting it to 0 afterwards means that a second call frees
    // nothing.
    if (rec.VType == vrExtended || rec.VType == vrShortString) {
        std::free(reinterpret_cast<void*>(static_cast<uintptr_t>(rec.Payload)));
        rec.Payload = 0;
    }
}

void DestroyHostValue(void* p, int32_t typeId)
{
    switch (typeId) {
    case typeSTRING:
        static_cast<std::string*>(p)->~basic_string();
        break;
    case typeWIDESTRING:
        static_cast<std::u16string*>(p)->~basic_string();
        break;
    case typeVARIANT:
    case typeOLEVARIANT:
        static_cast<Variant*>(p)->~Variant();
        break;
    case typeTVarRec:
        FreeVarRecBlock(*static_cast<TKrellVarRec*>(p));
        break;
    default:
        break;
    }
}

// Copies a constructed host value onto another of the same type; TVarRec blocks are copied, never shared.
void CopyHostValue(void* dst, const void* src, int32_t typeId, int32_t size)
{
    switch (typeId) {
    case typeSTRING:
        *static_cast<std::string*>(dst) = *static_cast<const std::string*>(src);
        return;
    case typeWIDESTRING:
        *static_cast<std::u16string*>(dst) = *static_cast<const std::u16string*>(src);
        return;
    case typeVARIANT:
    case typeOLEVARIANT:
        *static_cast<Variant*>(dst) = *static_cast<const Variant*>(src);
        return;
    case typeTVarRec: {
        auto& d = *static_cast<TKrellVarRec*>(dst);
        const auto& s = *static_cast<const TKrellVarRec*>(src);
        // The target's own block has to go before the assignment, which overwrites the one place
        // where its address is kept.
        FreeVarRecBlock(d);
        d = s;
        if (s.VType == vrExtended || s.VType == vrShortString) {
            // A short string's block is copied at its full 256 bytes, whatever the length of the
            // text in it.
            const size_t bytes = s.VType == vrExtended ? sizeof(long double) : 256;
            void* block = std::calloc(1, bytes);
            if (block == nullptr)
                throw std::bad_alloc();
            std::memcpy(block, reinterpret_cast<const void*>(static_cast<uintptr_t>(s.Payload)), bytes);
            d.Payload = reinterpret_cast<uintptr_t>(block);
        }
        return;
    }
    default:
        std::memcpy(dst, src, static_cast<size_t>(size));
    }
}

// Leaves src in a state that DestroyHostValue can still take, which Reshape relies on when it
// destroys each old element after moving it. A block already held by a TVarRec in dst is not
// released, so dst must be a freshly constructed value.
void MoveHostValue(void* dst, void* src, int32_t typeId, int32_t size)
{
    switch (typeId) {
    case typeSTRING:
        *static_cast<std::string*>(dst) = std::move(*static_cast<std::string*>(src));
        return;
    case typeWIDESTRING:
        *static_cast<std::u16string*>(dst) = std::move(*static_cast<std::u16string*>(src));
        return;
    case typeVARIANT:
    case typeOLEVARIANT:
        *static_cast<Variant*>(dst) = std::move(*static_cast<Variant*>(src));
        return;
    default:
        // Plain bytes; a TVarRec's block changes hands with them.
        std::memcpy(dst, src, static_cast<size_t>(size));
        // Without the zeroing, source and target would both hold the address of a TVarRec's block,
        // and destroying the source would free the block under the target.
        std::memset(src, 0, static_cast<size_t>(size));
    }
}

void CheckBlockSize(int64_t count, int32_t size)
{
    // The limit is divided by the size instead of multiplying the count by it, so a huge count
    // cannot overflow the test. With elements of 16 bytes, the largest count accepted is
    // KrellMaxArrayBytes / 16. A size of 0 leaves just the test for a negative count.
    if (count < 0 || (size > 0 && count > KrellMaxArrayBytes / size))
        RangeError();
}

// A host dynamic array of count constructed, zeroed elements with reference count 1; a header-only block for 0.
uint8_t* NewHostBlock(int32_t count, int32_t typeId)
{
    const int32_t size = HostTypeSize(typeId);
    CheckBlockSize(count, size);
    auto* block = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(count) * static_cast<size_t>(size) + 8));
    if (block == nullptr)
        throw EOutOfMemory();
    // Seen from the returned pointer, the reference count lies at -8 and the element count at -4.
    // That pointer is not the address calloc gave, so it must not be passed to std::free itself.
    const int32_t header[2] = {1, count};
    std::memcpy(block, header, sizeof(header));
    ConstructHostValues(block + 8, count, typeId, size);
    return block + 8;
}

TKrellScriptObject* ObjectOf(const Variant& value)
{
    // Only a live object is followed: a reference to a freed or forged one is no object.
    return FindLiveScriptObject(*DerefVariant(&value));
}

// The array of an array object that is live in engineCore (any array object without an engine core).
TKrellArray* LiveArray(TKrellEngineCore* engineCore, const Variant& value)
{
    TKrellScriptObject* object = ObjectOf(value);
    // The engine core is asked before the value is resolved further, so an object that is not live
    // in this core counts as no array. Objects that are live but of another kind end as null in
    // ScriptValueToArray.
    if (object == nullptr || (engineCore != nullptr && !engineCore->ScriptObjects->IsLiveObject(object)))
        return nullptr;
    return ScriptValueToArray(value);
}

// The array object of a set operand; "Incompatible types" for any other value.
TKrellScriptObject* SetObjectOf(const Variant& value, TKrellArray*& array)
{
    array = ScriptValueToArray(value);
    if (array == nullptr)
        throw TKrellScriptFailure("Incompatible types");
    return ObjectOf(value);
}

// The value of an element: a reference to the cell of a Variant element, else the converted copy in scratch.
const Variant& ElementRef(const TKrellArray& a, int32_t position, Variant& scratch)
{
    if (!a.HasTypedElements())
        return *static_cast<const Variant*>(a.ElementPtr(position));
    a.GetElement(position, scratch);
    return scratch;
}

// ---- equality with the pairs of arrays under comparison

struct TEqualContext {
    TKrellEngineCore* EngineCore;
    // The array pairs whose comparison is still running, outermost first. ValuesEqual adds a pair
    // before it descends into the elements and removes it afterwards.
    std::vector<std::pair<const TKrellArray*, const TKrellArray*>> Path;
};

bool ValuesEqual(TEqualContext& c, const Variant& a, const Variant& b, bool setMode);

// These are the kinds that TMemberSet indexes by AsInt64. Values of other kinds, such as
// varDouble, have to be found by comparison.
bool IsIntegerCode(TVarType t)
{
    switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return true;
    default:
        return false;
    }
}

// The members collected by a set operation, in the order added. Integer members are also indexed by value, so
// that ordinal sets are built without a pass over the members for each element.
class TMemberSet {
public:
    explicit TMemberSet(TEqualContext& context) : c_(context) {}

    // Uses the index when the members and the value are all integers. Otherwise it compares with
    // each remaining member in turn, because VarCompare may find values of different kinds equal:
    // with members 1 and 2, an integer 2 is looked up by hash, while a varDouble 2.0 is compared
    // with both. The result is an index into members_, which stays valid after removals.
    std::optional<size_t> Find(const Variant& value) const
    {
        const Variant& v = *DerefVariant(&value);
        if (allIntegers_ && IsIntegerCode(v.VType)) {
            auto it = byInteger_.find(v.AsInt64());
            if (it == byInteger_.end())
                return std::nullopt;
            return it->second;
        }
        for (size_t i = 0; i < members_.size(); ++i)
            if (members_[i].has_value() && ValuesEqual(c_, *members_[i], v, false))
                return i;
        return std::nullopt;
    }
    bool Contains(const Variant& value) const { return Find(value).has_value(); }
    void Add(const Variant& value)
    {
        // The value is stored without its reference, so a member does not depend on the caller's
        // variable.
        const Variant& v = *DerefVariant(&value);
        // The size before the append is the new member's index. For an integer that is already
        // present, emplace keeps the older entry, so Find leads to the first of several equal
        // members added by AddAll.
        if (IsIntegerCode(v.VType))
            byInteger_.emplace(v.AsInt64(), members_.size());
        else
            allIntegers_ = false;
        members_.emplace_back(v);
    }
    void AddAll(const TKrellArray& a)
    {
        Variant scratch;
        for (int32_t p = 0; p < a.ElementCount; ++p)
            Add(ElementRef(a, p, scratch));
    }
    // The index must come from Find and still hold a member. The members are expected to be
    // distinct, as SetDifference adds them: erasing the index entry of one integer would hide an
    // equal one further on.
    void Remove(size_t i)
    {
        if (IsIntegerCode(members_[i]->VType))
            byInteger_.erase(members_[i]->AsInt64());
        // The slot is emptied rather than erased, since erasing would shift the later members away
        // from the positions kept in byInteger_.
        members_[i].reset();
    }
    std::vector<Variant> Members() const
    {
        std::vector<Variant> out;
        for (const auto& m : members_)
            if (m.has_value())
                out.push_back(*m);
        return out;
    }

private:
    // Held by reference, so the context must outlive the set.
    TEqualContext& c_;
    std::vector<std::optional<Variant>> members_;
    std::unordered_map<int64_t, size_t> byInteger_;
    // Becomes false with the first member that is not an integer and stays so, even when that
    // member is removed.
    bool allIntegers_ = true;
};

bool ArraySubset(TEqualContext& c, const TKrellArray& a, const TKrellArray& b)
{
    // An empty array is a subset of anything, so b need not be indexed.
    if (a.ElementCount == 0)
        return true;
    // Indexing b once makes each test for an integer member a hash look-up instead of a pass over
    // b. Duplicates do not count: [1,1] is a subset of [1].
    TMemberSet members(c);
    members.AddAll(b);
    Variant scratch;
    for (int32_t p = 0; p < a.ElementCount; ++p)
        if (!members.Contains(ElementRef(a, p, scratch)))
            return false;
    return true;
}

// Order and repetition do not matter: [1,2,2] equals [2,1], as each is a subset of the other.
bool ArraysEqualAsSets(TEqualContext& c, const TKrellArray& a, const TKrellArray& b)
{
    return ArraySubset(c, a, b) && ArraySubset(c, b, a);
}

bool ArraysEqual(TEqualContext& c, const TKrellArray& a, const TKrellArray& b)
{
    // Equal counts are not enough, because arrays of 2 by 3 and 3 by 2 both hold 6 elements.
    // Element types are not compared; typed elements are converted to Variants, so arrays of
    // different element types can be equal.
    if (a.ElementCount != b.ElementCount || a.DimCount != b.DimCount || a.Sizes != b.Sizes)
        return false;
    // Two scratch Variants, because both elements are referred to during the same comparison.
    // Nested arrays are compared in order even when the outer comparison was by set, since false
    // is passed on.
    Variant x, y;
    for (int32_t p = 0; p < a.ElementCount; ++p)
        if (!ValuesEqual(c, ElementRef(a, p, x), ElementRef(b, p, y), false))
            return false;
    return true;
}

bool ValuesEqual(TEqualContext& c, const Variant& left, const Variant& right, bool setMode)
{
    const Variant& a = *DerefVariant(&left);
    const Variant& b = *DerefVariant(&right);
    const bool emptyA = IsEmptyOrNull(a), emptyB = IsEmptyOrNull(b);
    // Empty and Null have different type codes and therefore come out unequal here, though
    // IsEmptyOrNull holds for both. Two plain values of different kinds, such as an integer and a
    // double, are left to VarCompare.
    if (a.VType != b.VType) {
        // An object equals no value of another kind.
        if (emptyA || emptyB || a.VType == varMachineObject || b.VType == varMachineObject)
            return false;
        return VarCompare(a, b) == 0;
    }
    // The type codes are equal from here on, so one empty operand means that both are empty.
    if (emptyA)
        return true;
    if (a.VType != varMachineObject)
        return VarCompare(a, b) == 0;
    TKrellArray* x = LiveArray(c.EngineCore, a);
    TKrellArray* y = LiveArray(c.EngineCore, b);
    // Objects that are not live arrays are compared by identity, not by content.
    if (x == nullptr || y == nullptr)
        return a.VPointer == b.VPointer;
    if (x == y)
        return true;
    // A pair that is already being compared counts as equal, in either order; any difference shows
    // up elsewhere in the running comparison. If a holds just itself and b holds just itself,
    // comparing a with b meets the pair (a, b) again at the first element, and the arrays are
    // equal. Without this test the recursion would not end.
    for (const auto& [p, q] : c.Path)
        if ((p == x && q == y) || (p == y && q == x))
            return true;
    c.Path.emplace_back(x, y);
    const bool equal = setMode ? ArraysEqualAsSets(c, *x, *y) : ArraysEqual(c, *x, *y);
    c.Path.pop_back();
    return equal;
}

Variant NewSet(TKrellEngineCore& engineCore, const std::vector<Variant>& members)
{
    return MakeScriptArray(engineCore, members);
}

// ---- printing

void AppendArrayText(const TKrellArray& a, std::vector<const void*>& printing, std::string& text);

// Reads the element as a Variant cell, so it must not be called for typed elements;
// AppendArrayText returns before that can happen.
void AppendElementText(const TKrellArray& a, int32_t position, std::vector<const void*>& printing, std::string& text)
{
    const Variant& v = *static_cast<const Variant*>(a.ElementPtr(position));
    if (TKrellArray* inner = LiveArray(a.Scripter, v)) {
        // An array that is still being printed further out is shown as dots: one that holds just
        // itself gives "[...]".
        if (std::find(printing.begin(), printing.end(), inner) != printing.end())
            text += "...";
        else
            AppendArrayText(*inner, printing, text);
        return;
    }
    if (a.Scripter != nullptr)
        text += ValueToDebugText(a.Scripter, v);
    else if (v.VType == varMachineObject)
        text += VariantToDisplayString(v);
    else
        text += VarToStr(v);
}

// The last dimension forms the outer brackets and dimension 0 the innermost ones. For sizes {2,3}
// the strides are {1,2}: the outer loop starts rows at positions 0, 2 and 4, and the text is
// [[e0,e1],[e2,e3],[e4,e5]]. The offset carries the sum of the outer indexes times their strides.
void AppendDimension(const TKrellArray& a, int32_t dim, int64_t offset, const std::vector<int64_t>& strides,
                     std::vector<const void*>& printing, std::string& text)
{
    text += '[';
    const int32_t size = a.Sizes[static_cast<size_t>(dim)];
    for (int32_t i = 0; i < size; ++i) {
        if (i > 0)
            text += ',';
        const int64_t position = offset + i * strides[static_cast<size_t>(dim)];
        if (dim == 0)
            AppendElementText(a, static_cast<int32_t>(position), printing, text);
        else
            AppendDimension(a, dim - 1, position, strides, printing, text);
    }
    text += ']';
}

void AppendArrayText(const TKrellArray& a, std::vector<const void*>& printing, std::string& text)
{
    if (a.HasTypedElements()) {
        text += "array";
        return;
    }
    // Without dimensions there is no size to start from; AppendDimension would be called with
    // dimension -1.
    if (a.DimCount == 0) {
        text += "[]";
        return;
    }
    std::vector<int64_t> strides(static_cast<size_t>(a.DimCount));
    int64_t stride = 1;
    for (int32_t j = 0; j < a.DimCount; ++j) {
        strides[static_cast<size_t>(j)] = stride;
        // Only an array without elements has a size of 0, and then no element is reached.
        stride = std::min(stride * std::max(a.Sizes[static_cast<size_t>(j)], 1), int64_t(INT32_MAX));
    }
    // The arrays on the path being printed; an array leaves it when its text is done.
    printing.push_back(&a);
    // The list can be the engine core's own and outlive this call. If an exception left the array
    // on it, later texts would show that array as dots.
    try {
        AppendDimension(a, a.DimCount - 1, 0, strides, printing, text);
    } catch (...) {
        printing.pop_back();
        throw;
    }
    printing.pop_back();
}

} // namespace

// ---- TKrellArray --------------------------------------------------------------------------------------------------

void TKrellArray::Publish(TPublisher& p)
{
    p.Property("Owner", &TKrellArray::Owner);
    p.Property("DimCount", &TKrellArray::DimCount, &TKrellArray::SetDimCount);
    p.Property("Length", &TKrellArray::GetLength, &TKrellArray::SetLength);
    p.Property("Index", &TKrellArray::Index);
    p.Property("LastIndex", &TKrellArray::LastIndex);
    p.Property("InputString", &TKrellArray::InputString);
}

// The element size follows from the stored type, not from the argument, because ElementTypeOf may
// have replaced the argument by typeVARIANT.
TKrellArray::TKrellArray(std::span<const int32_t> bounds, int32_t elemTypeId)
    : ElemTypeId(ElementTypeOf(elemTypeId)), ElemSize(HostTypeSize(ElemTypeId))
{
    std::vector<int64_t> sizes;
    // Bounds are highest indexes: {2,3} gives sizes 3 and 4 and thus 12 elements, and a bound of
    // -1 gives an empty dimension. The sum is made in 64 bits so that a bound of INT32_MAX does
    // not wrap; CheckedShape then refuses it.
    for (int32_t b : bounds)
        sizes.push_back(int64_t(b) + 1);
    Reshape(sizes);
}

TKrellArray::~TKrellArray()
{
    // Host values live in raw memory, so each one is destroyed by hand before the block is freed.
    if (HasTypedElements()) {
        for (int32_t p = 0; p < ElementCount; ++p)
            DestroyHostValue(ElementPtr(p), ElemTypeId);
        std::free(block_);
        return;
    }
    // Objects held here become disposable; the Variants themselves go with their chunks.
    if (Scripter == nullptr)
        return;
    for (int32_t p = 0; p < ElementCount; ++p) {
        Variant* v = Cell(p);
        if (v->VType != varMachineObject)
            continue;
        // The pointer may refer to an object that has already been freed, so IsLiveObject has to
        // come before LifeMark is read. A mark other than 0 is left as it is.
        auto* object = static_cast<TKrellScriptObject*>(v->VPointer);
        if (Scripter->ScriptObjects->IsLiveObject(object) && object->LifeMark == 0)
            object->LifeMark = 1;
        v->Clear();
    }
}

// Dimensions count from 1 here and from 0 in Sizes, so for sizes {2,3} a d of 2 gives 3.
int32_t TKrellArray::GetDimSize(int32_t d) const
{
    if (d < 1 || d > DimCount)
        RangeError();
    return Sizes[static_cast<size_t>(d - 1)];
}

// Returns the element count of a shape or raises ERangeError, without touching the array. Each
// size is checked even when another one is 0, so {0,-1} is refused rather than taken as empty.
int32_t TKrellArray::CheckedShape(std::span<const int64_t> sizes, int32_t elemSize)
{
    bool empty = sizes.empty();
    for (int64_t s : sizes) {
        if (s < 0 || s > INT32_MAX)
            RangeError();
        empty = empty || s == 0;
    }
    if (empty)
        return 0;
    int64_t count = 1;
    for (int64_t s : sizes) {
        // Testing after each factor stops at the first partial product beyond the limit, before
        // the next size can multiply it further.
        count *= s;
        CheckBlockSize(count, elemSize);
    }
    return static_cast<int32_t>(count);
}

// Finds the cell of a flat position, which must be below capacity_; nothing here checks that. With
// chunk starts {0,4,8}, position 9 has no start above it, so upper_bound yields 3, k becomes 2 and
// the result is cell 1 of the third chunk. Positions in the first chunk skip the search.
Variant* TKrellArray::Cell(int32_t position) const
{
    if (chunkStarts_.size() == 1 || position < chunkStarts_[1])
        return &chunks_[0][static_cast<size_t>(position)];
    const auto k = static_cast<size_t>(std::upper_bound(chunkStarts_.begin(), chunkStarts_.end(), position) -
                                       chunkStarts_.begin() - 1);
    return &chunks_[k][static_cast<size_t>(position - chunkStarts_[k])];
}

// Adds room as a further chunk and leaves the existing cells where they are, so pointers to
// Variant cells survive growth. Capacity never shrinks here. From a capacity of 4, a request for 5
// cells adds 4 and gives 8; a request for 20 then adds 12.
void TKrellArray::EnsureCells(int32_t count)
{
    if (count <= capacity_)
        return;
    // Doubling is cut off at this limit, so that close to it an array can still grow by exactly
    // the cells asked for.
    constexpr int64_t maxCells = KrellMaxArrayBytes / int64_t(sizeof(Variant));
    int64_t add = count - capacity_;
    // Growth at least doubles the cells, so that an array grown one element at a time keeps few chunks.
    if (capacity_ > 0)
        add = std::max(add, std::min<int64_t>(capacity_, maxCells - capacity_));
    chunks_.push_back(std::make_unique<Variant[]>(static_cast<size_t>(add)));
    chunkStarts_.push_back(capacity_);
    capacity_ += static_cast<int32_t>(add);
}

void TKrellArray::Reshape(std::span<const int64_t> newSizes)
{
    // The new shape is checked before anything is changed, so a refused size leaves the array as
    // it was.
    const int32_t newCount = CheckedShape(newSizes, ElemSize);
    const std::vector<int32_t> sizes(newSizes.begin(), newSizes.end());
    const bool sameDims = sizes.size() == Sizes.size();
    // Flat positions stay when the dimension count changes (the first elements in storage order stay) and when
    // only the last dimension changes.
    const bool positionsStay = !sameDims || sizes.empty() || std::equal(Sizes.begin(), Sizes.end() - 1, sizes.begin());
    // New flat position of the element at an old one; -1 when it falls outside the new shape.
    auto newPosition = [&](int32_t p) -> int32_t {
        if (positionsStay)
            return p < newCount ? p : -1;
        // Splits the old position into its indexes and joins them again with the new strides. From
        // sizes {2,3} to {3,3}, position 3 has the indexes 1 and 1 and moves to 1 + 1 * 3 = 4. An
        // index that no longer fits drops the element.
        int64_t q = 0, stride = 1;
        for (size_t j = 0; j < Sizes.size(); ++j) {
            const int32_t i = p % Sizes[j];
            p /= Sizes[j];
            if (i >= sizes[j])
                return -1;
            q += i * stride;
            stride *= sizes[j];
        }
        return static_cast<int32_t>(q);
    };
    if (!HasTypedElements()) {
        if (positionsStay) {
            EnsureCells(newCount);
            // The cells stay allocated after shrinking, so they are cleared now; otherwise the old
            // values would come back when the array grows again.
            for (int32_t p = newCount; p < ElementCount; ++p)
                Cell(p)->Clear();
        } else {
            EnsureCells(newCount);
            // Old and new positions share the same cells. The elements are therefore all taken out
            // before any is put back, or a moved element could overwrite one that has not been
            // read yet. Empty ones need no entry, since each cell has been cleared by then.
            std::vector<std::pair<int32_t, Variant>> kept;
            for (int32_t p = 0; p < ElementCount; ++p) {
                Variant* v = Cell(p);
                const int32_t q = newPosition(p);
                if (q >= 0 && v->VType != varEmpty)
                    kept.emplace_back(q, std::move(*v));
                v->Clear();
            }
            for (auto& [q, v] : kept)
                *Cell(q) = std::move(v);
        }
    } else {
        // At least one byte is requested, because calloc may return null for a size of 0 and that
        // would be taken for a lack of memory.
        auto* block = static_cast<uint8_t*>(std::calloc(std::max<size_t>(size_t(newCount) * size_t(ElemSize), 1), 1));
        if (block == nullptr)
            throw EOutOfMemory();
        ConstructHostValues(block, newCount, ElemTypeId, ElemSize);
        // Each old value is destroyed whether it was moved or dropped: a moved string or Variant
        // is still a constructed object, and a moved TVarRec has been zeroed.
        for (int32_t p = 0; p < ElementCount; ++p) {
            void* old = block_ + size_t(p) * size_t(ElemSize);
            const int32_t q = newPosition(p);
            if (q >= 0)
                MoveHostValue(block + size_t(q) * size_t(ElemSize), old, ElemTypeId, ElemSize);
            DestroyHostValue(old, ElemTypeId);
        }
        std::free(block_);
        block_ = block;
    }
    // The shape fields change last, because newPosition reads the old Sizes by reference and the
    // loops above run to the old ElementCount.
    Sizes = sizes;
    DimCount = static_cast<int32_t>(sizes.size());
    ElementCount = newCount;
    KeepLine();
}

// Sets the direct pointer and count for a one-dimensional Variant array that lies wholly in the
// first chunk, and null and 0 in other cases. It depends on DimCount, ElementCount and the chunks,
// so it has to run again after a change to them.
void TKrellArray::KeepLine()
{
    // The first chunk never moves while the array lives; a later one only comes with growth past it.
    const int32_t firstChunk = chunkStarts_.size() > 1 ? chunkStarts_[1] : capacity_;
    const bool line = !HasTypedElements() && DimCount == 1 && ElementCount > 0 && ElementCount <= firstChunk;
    lineCells_ = line ? chunks_[0].get() : nullptr;
    lineCount_ = line ? ElementCount : 0;
}

// Stores the count alone; Sizes and the elements stay as they are. The line pointer is renewed
// because it holds for a DimCount of 1 only.
void TKrellArray::SetDimCount(int32_t n)
{
    DimCount = n;
    KeepLine();
}

// Changes the first dimension and keeps the others; an array without dimensions becomes
// one-dimensional. Since the first dimension varies fastest, a new length moves the elements of an
// array with several dimensions. A negative length ends in ERangeError from CheckedShape.
void TKrellArray::SetLength(int32_t n)
{
    if (DimCount > 0 && n == Sizes[0])
        return;
    std::vector<int64_t> sizes(Sizes.begin(), Sizes.end());
    if (sizes.empty())
        sizes.push_back(n);
    else
        sizes[0] = n;
    Reshape(sizes);
}

// Takes highest indexes, as the constructor does, and can shrink as well as grow. Elements whose
// indexes still fit are kept.
void TKrellArray::Resize(std::span<const int32_t> bounds)
{
    std::vector<int64_t> sizes;
    for (int32_t b : bounds)
        sizes.push_back(int64_t(b) + 1);
    Reshape(sizes);
}

// False means that growing the array could help. A negative index passes, since its sum is at most
// 0, and so does a list with too few indexes; CurrentPosition then reports these. The 64-bit sum
// keeps INT32_MAX from wrapping to a negative number that would seem to fit.
bool TKrellArray::IndexesFit() const
{
    const int32_t n = CurrentIndexes.Count();
    if (n > DimCount)
        return false;
    for (int32_t j = 0; j < n; ++j)
        if (int64_t(Sizes[static_cast<size_t>(j)]) < int64_t(CurrentIndexes.GetItem(j)) + 1)
            return false;
    return true;
}

// Grows the array until the current indexes fit. The number of indexes must match once there are
// elements, while an empty array takes its dimensions from the indexes. No dimension shrinks when
// the counts match: sizes {2,3} with indexes (4,1) become {5,3}.
void TKrellArray::Expand()
{
    const int32_t n = CurrentIndexes.Count();
    if (ElementCount > 0 && n != DimCount)
        throw TKrellScriptFailure(n < DimCount ? "Not enough parameters" : "Too many parameters");
    std::vector<int64_t> sizes(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
        const int64_t wanted = int64_t(CurrentIndexes.GetItem(j)) + 1;
        sizes[static_cast<size_t>(j)] =
            n == DimCount ? std::max<int64_t>(Sizes[static_cast<size_t>(j)], wanted) : wanted;
    }
    Reshape(sizes);
}

// Records the two values only; the sizes, elements and positions are not affected.
void TKrellArray::SetBounds(int32_t low, int32_t high)
{
    Low = low;
    High = high;
}

// Turns the current indexes into a flat position, each index weighted by the product of the sizes
// before it. For sizes {2,3} the indexes (1,2) give 1 + 2 * 2 = 5, the last of the 6 elements.
int32_t TKrellArray::CurrentPosition() const
{
    const int32_t n = CurrentIndexes.Count();
    if (n != DimCount)
        throw TKrellScriptFailure(n < DimCount ? "Not enough parameters" : "Too many parameters");
    int64_t position = 0, stride = 1;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t i = CurrentIndexes.GetItem(j);
        const int32_t size = Sizes[static_cast<size_t>(j)];
        if (i < 0 || i >= size)
            RangeError();
        position += i * stride;
        stride *= size;
    }
    // Also catches an array without dimensions: with no indexes the loop does not run, and
    // position 0 is not below an ElementCount of 0.
    if (position >= ElementCount)
        RangeError();
    return static_cast<int32_t>(position);
}

// Points to a Variant or to a raw host value, depending on HasTypedElements, and does not check
// the position. A pointer into the typed block becomes invalid with the next Reshape, which
// replaces the block.
void* TKrellArray::ElementPtr(int32_t position) const
{
    if (!HasTypedElements())
        return Cell(position);
    return block_ + size_t(position) * size_t(ElemSize);
}

void TKrellArray::GetElement(int32_t position, Variant& value) const
{
    if (HasTypedElements())
        HostValueToVariant(Scripter, ElementPtr(position), ElemTypeId, {}, value);
    else
        value = *Cell(position);
}

Variant TKrellArray::GetElement(int32_t position) const
{
    Variant v;
    GetElement(position, v);
    return v;
}

// A typed element receives the value converted to its host type, while a Variant cell takes it
// with its own kind.
void TKrellArray::PutElement(int32_t position, const Variant& value)
{
    if (HasTypedElements())
        VariantToHostValue(Scripter, ElementPtr(position), value, ElemTypeId);
    else
        *Cell(position) = value;
}

void* TKrellArray::GetItemPtr()
{
    return ElementPtr(CurrentPosition());
}

void TKrellArray::_Get(Variant& value)
{
    GetElement(CurrentPosition(), value);
}

Variant TKrellArray::_Get()
{
    Variant v;
    _Get(v);
    return v;
}

void TKrellArray::_Put(const Variant& value)
{
    PutElement(CurrentPosition(), value);
}

void* TKrellArray::GetItemPtrExpanding()
{
    if (!IndexesFit())
        Expand();
    return GetItemPtr();
}

// Reading past the end grows the array too, and the value read is then that of a newly made
// element.
void TKrellArray::GetExpanding(Variant& value)
{
    if (!IndexesFit())
        Expand();
    _Get(value);
}

void TKrellArray::PutExpanding(const Variant& value)
{
    if (!IndexesFit())
        Expand();
    _Put(value);
}

namespace {

void SetIndexes(TKrellIds& ids, std::span<const int32_t> indexes)
{
    ids.Clear();
    for (int32_t i : indexes)
        ids.Add(i);
}

} // namespace

// The given indexes replace CurrentIndexes and remain there, so an index list that was being built
// up for another access is lost.
void TKrellArray::Get(std::span<const int32_t> indexes, Variant& value)
{
    SetIndexes(CurrentIndexes, indexes);
    _Get(value);
}

Variant TKrellArray::Get(std::initializer_list<int32_t> indexes)
{
    Variant v;
    Get(std::span<const int32_t>(indexes.begin(), indexes.size()), v);
    return v;
}

Variant TKrellArray::Get(const std::vector<int32_t>& indexes)
{
    Variant v;
    Get(std::span<const int32_t>(indexes), v);
    return v;
}

void TKrellArray::Put(const std::vector<int32_t>& indexes, const Variant& value)
{
    Put(std::span<const int32_t>(indexes), value);
}

void* TKrellArray::GetPtr(std::span<const int32_t> indexes)
{
    SetIndexes(CurrentIndexes, indexes);
    return GetItemPtr();
}

void TKrellArray::Put(std::span<const int32_t> indexes, const Variant& value)
{
    SetIndexes(CurrentIndexes, indexes);
    _Put(value);
}

void TKrellArray::Put(std::initializer_list<int32_t> indexes, const Variant& value)
{
    Put(std::span<const int32_t>(indexes.begin(), indexes.size()), value);
}

void TKrellArray::Duplicate(Variant& value) const
{
    TCopyPath path;
    value = DuplicateOnPath(path);
}

// Copies in place between arrays of the same element type and shape. On a mismatch it returns
// false before any element has changed. Nested arrays are not duplicated, unlike in Duplicate.
bool TKrellArray::AssignElements(const TKrellArray& source)
{
    if (&source == this)
        return true;
    if (source.ElemTypeId != ElemTypeId || source.ElemSize != ElemSize || source.Sizes != Sizes ||
        source.ElementCount != ElementCount)
        return false;
    for (int32_t p = 0; p < ElementCount; ++p) {
        if (HasTypedElements())
            CopyHostValue(ElementPtr(p), source.ElementPtr(p), ElemTypeId, ElemSize);
        else
            *Cell(p) = *source.Cell(p);
    }
    return true;
}

void TKrellArray::Fill(const Variant& value)
{
    // The reference is resolved once, so the elements receive the value itself and not a link to
    // the caller's variable.
    const Variant& v = *DerefVariant(&value);
    if (!HasTypedElements()) {
        // Variant cells take the value as it is, chunk by chunk.
        for (int32_t p = 0; p < ElementCount; ++p)
            *CellAt(p) = v;
        return;
    }
    for (int32_t p = 0; p < ElementCount; ++p)
        PutElement(p, v);
}

// Copies this array and, recursively, the arrays it holds. The path pairs each array being copied
// with its new object. A reference back to an array on the path becomes a reference to the copy:
// if a[0] is a, then copy[0] is copy.
Variant TKrellArray::DuplicateOnPath(TCopyPath& path) const
{
    Assert(Scripter != nullptr, "an array is duplicated within its scripter");
    auto owned = std::make_unique<TKrellArray>();
    // Type and size have to be set before Reshape, which chooses and lays out the storage by them.
    owned->ElemTypeId = ElemTypeId;
    owned->ElemSize = ElemSize;
    owned->Reshape(std::vector<int64_t>(Sizes.begin(), Sizes.end()));
    // The reference stays good after the move below, since the new object then owns the same
    // array.
    TKrellArray& copy = *owned;
    TKrellScriptObject* object = NewArrayObject(*Scripter, std::move(owned));
    // Entered before the elements are visited, so that an element referring to this array finds
    // its copy.
    path.emplace_back(this, object);
    for (int32_t p = 0; p < ElementCount; ++p) {
        if (HasTypedElements()) {
            CopyHostValue(copy.ElementPtr(p), ElementPtr(p), ElemTypeId, ElemSize);
            continue;
        }
        const Variant& v = *Cell(p);
        TKrellArray* inner = LiveArray(Scripter, v);
        if (inner == nullptr) {
            *copy.Cell(p) = v;
            continue;
        }
        auto onPath = std::find_if(path.begin(), path.end(), [inner](const auto& e) { return e.first == inner; });
        *copy.Cell(p) = onPath != path.end() ? ScriptObjectToVariant(onPath->second) : inner->DuplicateOnPath(path);
    }
    // Once off the path, an array is copied anew when it is met again. Two elements that referred
    // to one inner array therefore refer to two separate copies.
    path.pop_back();
    return ScriptObjectToVariant(object);
}

// ---- routines -------------------------------------------------------------------------------------------------

TKrellArray* ScriptValueToArray(const Variant& value)
{
    TKrellScriptObject* object = ObjectOf(value);
    if (object == nullptr || object->ClassRec->Kind != ckStaticArray)
        return nullptr;
    return dynamic_cast<TKrellArray*>(object->GetInstance());
}

TKrellScriptObject* NewArrayObject(TKrellEngineCore& engineCore, std::unique_ptr<TKrellArray> array)
{
    TKrellClassRec* arrayClass = engineCore.ArrayClass;
    if (arrayClass == nullptr)
        arrayClass = engineCore.ClassList->FindClass("TKrellArray");
    if (arrayClass == nullptr)
        throw TKrellScriptFailure("Class \"TKrellArray\" not imported");
    // Until release() below the unique_ptr owns the array, so an exception before that point frees
    // it. Afterwards the script object holds it.
    TKrellScriptObject* object = CreateInstance(arrayClass, {});
    array->Scripter = &engineCore;
    object->SetInstance(array.release());
    object->LifeMark = 1;
    return object;
}

Variant MakeScriptArray(TKrellEngineCore& engineCore, std::span<const Variant> values)
{
    // The constructor takes a highest index: three values give a bound of 2, and none gives -1,
    // which makes an empty one-dimensional array.
    const int32_t bound = static_cast<int32_t>(values.size()) - 1;
    auto array = std::make_unique<TKrellArray>(std::span<const int32_t>(&bound, 1));
    for (size_t i = 0; i < values.size(); ++i)
        array->PutElement(static_cast<int32_t>(i), values[i]);
    return ScriptObjectToVariant(NewArrayObject(engineCore, std::move(array)));
}

bool ScriptValuesEqual(TKrellEngineCore* engineCore, const Variant& a, const Variant& b, int32_t typeA, int32_t typeB)
{
    TEqualContext c{engineCore, {}};
    // One operand typed as a set is enough to ignore order and duplicates, and this applies to the
    // outermost pair of arrays only.
    return ValuesEqual(c, a, b, typeA == typeSET || typeB == typeSET);
}

int32_t IndexOfValue(TKrellEngineCore* engineCore, TKrellVarList& list, const Variant& value)
{
    TEqualContext c{engineCore, {}};
    // The list counts from 1, so a hit is at least 1 and -1 cannot be mistaken for one.
    for (int32_t i = 1; i <= list.Count(); ++i)
        if (ValuesEqual(c, *list.GetPtr(i), value, false))
            return i;
    return -1;
}

// Keeps the first occurrence of each value, those of a before those that b adds: [1,2] and [2,3]
// give [1,2,3]. The new array belongs to the engine core of a's object. The result is written
// last, so it may be the same Variant as an operand.
void SetUnion(const Variant& a, const Variant& b, Variant& result)
{
    TKrellArray *x = nullptr, *y = nullptr;
    TKrellScriptObject* object = SetObjectOf(a, x);
    SetObjectOf(b, y);
    TEqualContext c{object->GetScripter(), {}};
    TMemberSet members(c);
    Variant scratch;
    for (const TKrellArray* s : {x, y})
        for (int32_t p = 0; p < s->ElementCount; ++p)
            if (const Variant& v = ElementRef(*s, p, scratch); !members.Contains(v))
                members.Add(v);
    result = NewSet(*c.EngineCore, members.Members());
}

void SetDifference(const Variant& a, const Variant& b, Variant& result)
{
    TKrellArray *x = nullptr, *y = nullptr;
    TKrellScriptObject* object = SetObjectOf(a, x);
    SetObjectOf(b, y);
    TEqualContext c{object->GetScripter(), {}};
    // The members of a are made distinct first, so one removal for each element of b is enough:
    // [1,1,2] less [2] gives [1].
    TMemberSet members(c);
    Variant scratch;
    for (int32_t p = 0; p < x->ElementCount; ++p)
        if (const Variant& v = ElementRef(*x, p, scratch); !members.Contains(v))
            members.Add(v);
    for (int32_t p = 0; p < y->ElementCount; ++p)
        if (auto i = members.Find(ElementRef(*y, p, scratch)))
            members.Remove(*i);
    result = NewSet(*c.EngineCore, members.Members());
}

void SetIntersection(const Variant& a, const Variant& b, Variant& result)
{
    TKrellArray *x = nullptr, *y = nullptr;
    TKrellScriptObject* object = SetObjectOf(a, x);
    SetObjectOf(b, y);
    TEqualContext c{object->GetScripter(), {}};
    // One set serves to look up b, the other collects the result. The result follows the order of
    // a and names each value once, so [3,1,3] with [1,3] gives [3,1].
    TMemberSet inB(c), members(c);
    inB.AddAll(*y);
    Variant scratch;
    for (int32_t p = 0; p < x->ElementCount; ++p)
        if (const Variant& v = ElementRef(*x, p, scratch); !members.Contains(v) && inB.Contains(v))
            members.Add(v);
    result = NewSet(*c.EngineCore, members.Members());
}

bool SetIsSubset(const Variant& a, const Variant& b)
{
    TKrellArray *x = nullptr, *y = nullptr;
    TKrellScriptObject* object = SetObjectOf(a, x);
    SetObjectOf(b, y);
    TEqualContext c{object->GetScripter(), {}};
    return ArraySubset(c, *x, *y);
}

bool SetIsProperSubset(const Variant& a, const Variant& b)
{
    return SetIsSubset(a, b) && ScriptValueToArray(a)->GetLength() < ScriptValueToArray(b)->GetLength();
}

bool SetEquals(const Variant& a, const Variant& b)
{
    TKrellArray *x = nullptr, *y = nullptr;
    TKrellScriptObject* object = SetObjectOf(a, x);
    SetObjectOf(b, y);
    TEqualContext c{object->GetScripter(), {}};
    return ArraysEqualAsSets(c, *x, *y);
}

bool InSet(const Variant& value, const Variant& setValue)
{
    TKrellArray* s = nullptr;
    TKrellScriptObject* object = SetObjectOf(setValue, s);
    TEqualContext c{object->GetScripter(), {}};
    // An array on the left is tested as a subset, not as a single member: [1,2] is in [1,2,3], and
    // an empty array is in any set.
    if (TKrellArray* v = ScriptValueToArray(value))
        return ArraySubset(c, *v, *s);
    Variant scratch;
    // For one value a plain pass is enough; building a TMemberSet would visit the elements anyway.
    for (int32_t p = 0; p < s->ElementCount; ++p)
        if (ValuesEqual(c, ElementRef(*s, p, scratch), value, false))
            return true;
    return false;
}

uint32_t ScriptSetToSet(const Variant& setValue)
{
    const TKrellArray* s = ScriptValueToArray(setValue);
    if (s == nullptr)
        return 0;
    // Each member sets the bit of its number, so [0,3] gives 1 + 8 = 9. A repeated member changes
    // nothing.
    uint32_t bits = 0;
    Variant scratch;
    for (int32_t p = 0; p < s->ElementCount; ++p) {
        // A member outside 0..31 has no bit (it is not wrapped onto one).
        const auto b = ToScriptInteger(ElementRef(*s, p, scratch));
        if (b >= 0 && b < 32)
            bits |= 1u << b;
    }
    return bits;
}

void SetToScriptSet(uint32_t nativeSet, TKrellEngineCore& engineCore, Variant& result)
{
    std::vector<Variant> members;
    // The reverse of ScriptSetToSet, with members in ascending order: 9 gives [0,3].
    for (int32_t i = 0; i < 32; ++i)
        if ((nativeSet & (1u << i)) != 0)
            members.emplace_back(i);
    result = MakeScriptArray(engineCore, members);
}

uint32_t StrToSetValue(const TTypeInfo* setTypeInfo, const std::string& text)
{
    if (setTypeInfo == nullptr || setTypeInfo->CompType == nullptr)
        return 0;
    const TTypeInfo* e = setTypeInfo->CompType;
    uint32_t bits = 0;
    // A name counts as soon as the text contains it in the same case, so brackets, separators and
    // the order of the names do not matter. Values outside 0..31 have no bit and are passed over.
    for (int64_t v = e->MinValue; v <= e->MaxValue; ++v)
        if (v >= 0 && v < 32) {
            const std::string name = GetEnumName(e, v);
            if (!name.empty() && text.find(name) != std::string::npos)
                bits |= 1u << v;
        }
    return bits;
}

// Gives arrays value semantics: dst receives a duplicate of its own, nested arrays included, while
// other values are simply assigned.
void CopyScriptValue(const Variant& src, Variant& dst)
{
    if (const TKrellArray* a = ScriptValueToArray(src))
        a->Duplicate(dst);
    else
        dst = src;
}

void ScriptArrayToStr(const TKrellArray& array, std::string& text)
{
    text.clear();
    std::vector<const void*> local;
    // With a scripter the path is kept in its engine core, so a further call made while elements
    // are being turned into text sees the arrays already in progress. Without one, a list for this
    // call has to do.
    AppendArrayText(array, array.Scripter != nullptr ? array.Scripter->PrintingArrays : local, text);
}

std::string ScriptArrayToStr(const TKrellArray& array)
{
    std::string text;
    ScriptArrayToStr(array, text);
    return text;
}

// ---- host dynamic arrays ----------------------------------------------------------------------------------------

void* ScriptArrayToDynArray(const Variant& value, int32_t elemTypeId)
{
    const TKrellArray* a = ScriptValueToArray(value);
    const int32_t size = HostTypeSize(elemTypeId);
    Assert(size > 0, "host dynamic arrays hold elements with a host representation");
    const int32_t n = a != nullptr ? a->GetLength() : 0;
    uint8_t* data = NewHostBlock(n, elemTypeId);
    // NewHostBlock has constructed all the elements already, so a partly filled block can be
    // released as a whole when a conversion fails.
    try {
        Variant scratch;
        for (int32_t i = 0; i < n; ++i) {
            void* slot = data + size_t(i) * size_t(size);
            const Variant& v = ElementRef(*a, i, scratch);
            if (ScriptValueToArray(v) != nullptr) {
                // A nested host array is held by its pointer, which needs a plain slot of pointer size.
                if (IsManagedType(elemTypeId) || size < int32_t(sizeof(void*)))
                    throw TKrellScriptFailure("Incompatible types");
                // Inner arrays are converted with the same element type, and the slot then holds
                // the pointer to their data, as a host array of arrays does.
                void* nested = ScriptArrayToDynArray(v, elemTypeId);
                std::memcpy(slot, &nested, sizeof(nested));
            } else {
                VariantToHostValue(a->Scripter, slot, v, elemTypeId);
            }
        }
    } catch (...) {
        FreeHostDynArray(a != nullptr ? a->Scripter : nullptr, data, elemTypeId);
        throw;
    }
    return data;
}

void DynArrayToScriptArray(TKrellEngineCore& engineCore, const void* data, const std::string& className,
                           int32_t elemTypeId, Variant& value)
{
    // Without data the target keeps the value it had.
    if (data == nullptr)
        return;
    const int32_t n = HostDynArrayLength(data);
    const int32_t size = HostTypeSize(elemTypeId);
    // The length comes from the host block's header, so it is checked before it is used to size a
    // copy.
    CheckBlockSize(n, size);
    TKrellClassRec* classRec = engineCore.ClassList->FindClass(className);
    if (classRec == nullptr)
        throw TKrellScriptFailure("Class \"" + className + "\" not registered");
    // The elements are copied into a block of the object's own, so the host array and its
    // reference count stay as they are. The class has been looked up first, so an unknown class
    // name leaves no block behind.
    uint8_t* block = NewHostBlock(n, elemTypeId);
    const auto* source = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < n; ++i)
        CopyHostValue(block + size_t(i) * size_t(size), source + size_t(i) * size_t(size), elemTypeId, size);
    TKrellScriptObject* object = CreateInstance(classRec, {});
    object->SetInstance(object);
    object->LifeMark = 1;
    // Releases what the new instance held as data before Data is pointed at the block.
    object->FreeInstanceData();
    object->Data = block;
    // DataSize includes the header: 3 elements of 4 bytes give 20. With ExternalData at 0 the
    // block counts as the object's own, and SetDynArrayLength frees it when it makes a new one.
    object->DataSize = n * size + 8;
    object->ExternalData = 0;
    ScriptObjectToVariant(object, value);
}

namespace {

// The class record of an object's class, or of its ancestor, that carries the host definition.
TKrellClassRec* DefinitionHolder(const TKrellScriptObject& object)
{
    TKrellClassRec* c = object.ClassRec;
    while (c != nullptr && c->HostDefinition == nullptr)
        c = c->Ancestor;
    return c;
}

} // namespace

int32_t DynArrayElementType(const TKrellScriptObject& object)
{
    const TKrellClassRec* holder = DefinitionHolder(object);
    Assert(holder != nullptr, "dynamic-array objects have a class with a host definition");
    return holder->ElementType;
}

namespace {

// One hook for the whole process and thus for all scripters. As long as it is null,
// SetDynArrayLength leaves out the call. It is atomic so that it can be set while another thread
// reads it.
std::atomic<TKrellRecordElementMaker> RecordElementMaker{nullptr};

} // namespace

void SetRecordElementMaker(TKrellRecordElementMaker maker)
{
    RecordElementMaker.store(maker);
}

// Settles how the class holds its elements, then builds a new block of n elements, copies what
// fits, drops the old block and fills the added slots. This happens even when n equals the old
// length. Because the element type is stored in the class record, the choice made here also holds
// for later calls.
void SetDynArrayLength(TKrellScriptObject& object, int32_t n)
{
    TKrellClassDefinition* d = object.GetHostDefinition();
    if (d == nullptr || d->ClassKind != ckDynArray)
        throw Exception("Incompatible types");
    object.SetInstance(&object);
    TKrellEngineCore* core = object.GetScripter();
    TKrellClassRec* holder = DefinitionHolder(object);
    // Kept because the existing elements were laid out with this type, while holder->ElementType
    // may change below. It is needed to step through the old block, to convert its elements and to
    // free it.
    const int32_t oldType = holder->ElementType;
    // Elements of a script class of this scripter are held as Variants referring to script objects, from now on,
    // by every array of the class.
    TKrellClassRec* scriptClass = nullptr;
    TKrellClassRec* hostRecord = nullptr;
    if (!d->ElemTypeName.empty()) {
        TKrellClassRec* r = core->ClassList->FindClass(d->ElemTypeName);
        // A class record without a host definition was declared in script. A host record is only
        // noted here, since its elements may still have a host size and be held as plain bytes.
        if (r != nullptr && r->HostDefinition == nullptr) {
            scriptClass = r;
            holder->ElementType = typeVARIANT;
        } else if (r != nullptr && r->HostDefinition->ClassKind == ckRecord) {
            hostRecord = r;
        }
    }
    // Rows (the elements of an array of arrays) are array objects of their own, each new one empty, so that a
    // row is sized and written in place: SetLength(z[0], n).
    TKrellClassRec* rowClass = nullptr;
    if (TKrellClassDefinition* row = scriptClass == nullptr ? d->RowDefinition() : nullptr) {
        // Imported here when no declaration of this scripter has named the row type yet.
        row->Import(*core);
        rowClass = row->FindClassRec(*core);
        if (rowClass == nullptr)
            throw TKrellScriptFailure("Class \"" + d->ElemTypeName + "\" not imported");
        holder->ElementType = typeVARIANT;
    }
    // Elements without a host size of their own (records) are held as Variants referring to their objects too: a
    // block of no room would lay every element over the same bytes, past its end. New elements of a host record
    // type are records of their own, as those of a script class are objects.
    if (scriptClass == nullptr && HostTypeSize(holder->ElementType) <= 0)
        holder->ElementType = typeVARIANT;
    // By now a host record whose elements are held as Variants is treated like a script class, so
    // each new element receives an object of its own.
    if (scriptClass == nullptr && holder->ElementType == typeVARIANT)
        scriptClass = hostRecord;
    const int32_t type = holder->ElementType;
    const int32_t size = HostTypeSize(type);
    // Both checks come before the old block is touched, so a refused length leaves the present
    // elements in place. The second one multiplies in 64 bits, and a negative n already fails the
    // first.
    CheckBlockSize(n, size);
    CheckValueSize(*core, int64_t{n} * size);
    const int32_t old = HostDynArrayLength(object.Data);
    uint8_t* block = NewHostBlock(n, type);
    const auto* source = static_cast<const uint8_t*>(object.Data);
    const int32_t oldSize = HostTypeSize(oldType);
    for (int32_t i = 0; i < std::min(old, n); ++i) {
        void* dst = block + size_t(i) * size_t(size);
        const void* src = source + size_t(i) * size_t(oldSize);
        // Elements of an unchanged type are copied directly. After a change of type each goes
        // through a Variant, read with the old type and written with the new one, and the two
        // blocks are stepped through with different sizes.
        if (oldType == type) {
            CopyHostValue(dst, src, type, size);
        } else {
            Variant v;
            HostValueToVariant(core, src, oldType, d->ElemTypeName, v);
            VariantToHostValue(core, dst, v, type);
        }
    }
    // An external block belongs to the host: it is dropped, never freed.
    if (object.Data != nullptr && object.ExternalData == 0 && object.DataSize > 0)
        FreeHostDynArray(core, object.Data, oldType);
    object.Data = block;
    object.DataSize = n * size + 8;
    object.ExternalData = 0;
    // Whenever scriptClass is set the element type is typeVARIANT, so the slots are constructed
    // Variants. Growing from 2 to 5 creates objects for the elements 2, 3 and 4; shrinking creates
    // none.
    if (scriptClass != nullptr) {
        for (int32_t i = old; i < n; ++i) {
            TKrellScriptObject* element = CreateInstance(scriptClass, {});
            element->LifeMark = 1;
            ScriptObjectToVariant(element, *reinterpret_cast<Variant*>(block + size_t(i) * 16));
            // The hook is called just for records declared in script; objects of script classes
            // and host records are left as CreateInstance made them.
            if (TKrellRecordElementMaker maker = RecordElementMaker.load();
                maker != nullptr && scriptClass->Kind == ckRecord && scriptClass->HostDefinition == nullptr)
                maker(*core, *element);
        }
    }
    // A new row has no block yet and must be given a length of its own before its elements can be
    // reached.
    if (rowClass != nullptr)
        for (int32_t i = old; i < n; ++i)
            ScriptObjectToVariant(NewDynArrayObject(*rowClass), *reinterpret_cast<Variant*>(block + size_t(i) * 16));
}

// Makes an array object without a block. Until SetDynArrayLength gives it one, access to an
// element fails with "Dynamic array not initialized", even for index 0.
TKrellScriptObject* NewDynArrayObject(TKrellClassRec& classRec)
{
    TKrellScriptObject* object = CreateInstance(&classRec, {});
    object->SetInstance(object);
    object->LifeMark = 1;
    object->FreeInstanceData();
    object->Data = nullptr;
    object->DataSize = 0;
    object->ExternalData = 0;
    return object;
}

namespace {

// The address of element i of an object's host array; ERangeError outside 0..length-1.
// The address of element i of an object's host array and the elements' type; ERangeError outside 0..length-1.
void* ObjectDynArrayElement(const TKrellScriptObject* object, int32_t i, TKrellClassDefinition*& definition,
                            int32_t& elemType)
{
    if (object == nullptr || object->Data == nullptr)
        throw Exception("Dynamic array not initialized");
    const TKrellClassRec* holder = DefinitionHolder(*object);
    if (holder == nullptr)
        throw Exception("Dynamic array not initialized");
    definition = holder->HostDefinition;
    elemType = holder->ElementType;
    // The length is read from the block's header, which is why a null Data has to be ruled out
    // first.
    if (i < 0 || i >= HostDynArrayLength(object->Data))
        RangeError();
    return static_cast<uint8_t*>(object->Data) + size_t(i) * size_t(HostTypeSize(elemType));
}

// The receiver's host array and the address of element body.Name.
void* DynArrayElement(TKrellMethodBody& body, TKrellClassDefinition*& definition, int32_t& elemType)
{
    // The index arrives as text in body.Name, "3" for element 3. A receiver that is no script
    // object becomes null in the cast and is reported as not initialized.
    return ObjectDynArrayElement(dynamic_cast<TKrellScriptObject*>(body.GetSelf()), StrToInt(body.Name), definition,
                                 elemType);
}

// Clears the receiver slot when a handler ends, whether it returns or throws. Both handlers
// declare it first, so it is destroyed after their other locals, when the receiver is no longer
// needed.
struct TDetachSelf {
    TKrellMethodBody& Body;
    ~TDetachSelf() { Body.SelfSlot = nullptr; }
};

} // namespace

bool IsDynArrayObject(const TKrellScriptObject& object)
{
    const TKrellClassDefinition* d = object.GetHostDefinition();
    return d != nullptr && d->ClassKind == ckDynArray;
}

void GetDynArrayElement(TKrellScriptObject& object, int32_t index, Variant& value)
{
    TKrellClassDefinition* d = nullptr;
    int32_t type = 0;
    const void* p = ObjectDynArrayElement(&object, index, d, type);
    HostValueToVariant(object.GetScripter(), p, type, d->ElemTypeName, value);
}

void PutDynArrayElement(TKrellScriptObject& object, int32_t index, const Variant& value)
{
    TKrellClassDefinition* d = nullptr;
    int32_t type = 0;
    void* p = ObjectDynArrayElement(&object, index, d, type);
    VariantToHostValue(object.GetScripter(), p, value, type);
}

void DynArrayReadHandler(TKrellMethodBody& body)
{
    TDetachSelf detach{body};
    TKrellClassDefinition* d = nullptr;
    int32_t type = 0;
    void* p = DynArrayElement(body, d, type);
    // The element is converted into a local Variant first, so a failing conversion leaves
    // body.Result as it was.
    Variant v;
    HostValueToVariant(body.EngineCore, p, type, d->ElemTypeName, v);
    body.Result.SetAsVariant(v);
}

void DynArrayWriteHandler(TKrellMethodBody& body)
{
    TDetachSelf detach{body};
    TKrellClassDefinition* d = nullptr;
    int32_t type = 0;
    void* p = DynArrayElement(body, d, type);
    // The value goes straight into the object's block, converted to the element type; the length
    // is never changed by a write, and an index past the end has already raised ERangeError.
    VariantToHostValue(body.EngineCore, p, *body.GetParam(0)->Value, type);
}

} // namespace vx
