// The direct path to the elements of one-index arrays: a CALL that reads a[i] and a PUT PROPERTY that writes
// a[i] := v, for a variable holding a dynamic array of Booleans, Integers or Doubles or a one-dimensional static
// array declared by the script, with an Integer index in range and a value of the element's kind. The element is
// read or written in its storage, the object's kind and storage found on an earlier execution and kept in the
// instruction's data entry. Every other case answers false, changing nothing, and goes the general way, which
// raises the errors. Inline, so that the execution loop runs the common case without a call.
#pragma once

#include "script/core/KrellArrays.h"
#include "script/core/KrellCode.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellHandlers.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace vx {

enum TKrellElementCacheKind : int32_t { ElementsNone, ElementsDynamic, ElementsStatic };

// Fills the entry for the array that held holds, as the general handlers would find it (ins at code.PC); false
// when it is no array this path serves.
bool FillElementCache(TKrellCode& code, const TKrellInstruction& ins, const Variant& held, TKrellDataCache& c);
// The element index of a static array's entry read into r, and value written into the cell of one where the value
// or the cell is not of the array's declared kind: false, with nothing changed, where the general handler decides.
// Out of line: the loop keeps its registers for its own steps.
bool ReadStaticElement(const TKrellDataCache& c, int32_t index, Variant& r);
bool WriteOtherStaticElement(const TKrellDataCache& c, Variant* cell, const Variant& value);

namespace element_access {

[[gnu::always_inline]] inline int32_t DynamicLength(const void* data)
{
    int32_t n = 0;
    std::memcpy(&n, static_cast<const uint8_t*>(data) - 4, sizeof n);
    return n;
}

[[gnu::always_inline]] inline bool IsFastElementType(int32_t type)
{
    return type == typeBOOLEAN || type == typeINTEGER || type == typeDOUBLE;
}

// The head that an element entry holds while unfilled: no value's (a type code of all bits set with all bits set
// after it), so that no value, not even an empty one with its zero head, matches the entry.
inline constexpr uint64_t UnfilledElementHead = ~uint64_t{0};

// The instruction's data entry, made (unfilled) when it has none.
[[gnu::always_inline]] inline TKrellDataCache& EntryOf(TKrellCode& code, TKrellInstruction& ins)
{
    // An index of 0 (no entry yet) wraps beyond any list. Compared as addresses, which needs no division (as
    // integers: the address of an entry beyond the list is never formed).
    const auto k = static_cast<uintptr_t>(static_cast<uint32_t>(ins.DataCache - 1));
    TKrellDataCache* const first = code.DataCaches.data();
    if (reinterpret_cast<uintptr_t>(first) + k * sizeof(TKrellDataCache) >=
        reinterpret_cast<uintptr_t>(std::to_address(code.DataCaches.end()))) [[unlikely]] {
        TKrellDataCache& made = code.NewDataCache(ins);
        made.Serial = UnfilledElementHead;
        return made;
    }
    return first[k];
}

// The entry for the array that the variable row holds, checked against what it holds now; nil when the general
// handler must run. The object is the one found while its value is unchanged (type code and serial) and no script
// object has gone since.
[[gnu::always_inline]] inline TKrellDataCache* ElementCacheOf(TKrellCode& code, TKrellInstruction& ins,
                                                              const TKrellSymbolRec& r)
{
    if (r.Knd != KindVAR || r.Addr == nullptr)
        return nullptr;
    const Variant* held = r.Addr->VType == varMachineRef ? DerefVariant(r.Addr) : r.Addr;
    TKrellDataCache& c = EntryOf(code, ins);
    // The removal count is loaded here, not through its out-of-line reader. An entry that matches is filled (one
    // left unfilled holds a head of no value), so its kind is dynamic or static.
    if (VariantHead(*held) == c.Serial && held->VPointer == c.Object &&
        c.Removals == detail::KrellObjectRemovals.load(std::memory_order_acquire)) [[likely]]
        return &c;
    if (held->VType != varMachineObject)
        return nullptr;
    return FillElementCache(code, ins, *held, c) ? &c : nullptr;
}

// The elements of a dynamic array and the index in range of them: nil when it has none or index lies outside.
[[gnu::always_inline]] inline uint8_t* DynamicElements(const TKrellDataCache& c, int32_t index)
{
    auto* data = static_cast<uint8_t*>(static_cast<const TKrellScriptObject*>(c.Target)->Data);
    // A length is never negative: one unsigned comparison takes both ends.
    if (data == nullptr || static_cast<uint32_t>(index) >= static_cast<uint32_t>(DynamicLength(data)))
        return nullptr;
    return data;
}

// The cell of element index of a static array's Variant storage; nil when the index is out of range, the storage
// is not as found or its cells are not one run (the general handler then decides). The element type of an array
// never changes: that its cells are Variants was found once, with the array.
[[gnu::always_inline]] inline Variant* StaticCell(const TKrellDataCache& c, int32_t index)
{
    const Variant* storage = c.Storage;
    const Variant* low = c.Low;
    if (VariantHead(*storage) != c.StorageSerial || storage->VPointer != c.StorageObject || low->VType != varInteger ||
        static_cast<const TKrellScriptObject*>(c.StorageObject)->HeldInstance() != c.Instance)
        return nullptr;
    const auto* array = static_cast<const TKrellArray*>(c.Target);
    // The line count is 0 unless the array has one dimension and its cells in one run. An offset below zero is
    // beyond any count unsigned.
    const auto offset = static_cast<uint64_t>(int64_t{index} - low->VInteger);
    if (offset >= static_cast<uint64_t>(static_cast<uint32_t>(array->LineCount())))
        return nullptr;
    return array->LineCells() + offset;
}

// The Integer an index operand holds; false for any other value.
[[gnu::always_inline]] inline bool IntegerIndex(const Variant* v, int32_t& index)
{
    if (v->VType == varMachineRef) [[unlikely]]
        v = DerefVariant(v);
    if (v->VType != varInteger)
        return false;
    index = v->VInteger;
    return true;
}

// A plain scalar's bits over a slot that owns nothing or is cleared first.
[[gnu::always_inline]] inline void StoreBits(Variant& slot, TVarType type, uint64_t raw)
{
    if (!IsPlainScalar(slot.VType))
        slot.Clear();
    slot.VType = type;
    slot.Reserved1 = 0;
    slot.Reserved2 = 0;
    slot.Reserved3 = 0;
    slot.VRaw = raw;
}

} // namespace element_access

// The read of ins (a CALL with one index, at code.PC), the index operand given; rows gives the symbol rows.
template <class Rows>
[[gnu::always_inline]] inline bool ReadElementWith(TKrellCode& code, const Rows& rows, TKrellInstruction& ins,
                                                   const Variant* indexOperand)
{
    using namespace element_access;
    if (ins.Arg1 <= 0 || ins.Arg2 != 1 || ins.Res <= 0)
        return false;
    TKrellDataCache* c = ElementCacheOf(code, ins, rows.Rec(ins.Arg1));
    int32_t index = 0;
    if (c == nullptr || !IntegerIndex(indexOperand, index))
        return false;
    TKrellSymbolRec& result = rows.Rec(ins.Res);
    Variant* r = result.Addr;
    if (r != c->Result) {
        if (r == nullptr || r == KrellUndefinedValue())
            return false;
        c->Result = r;
    }
    if (c->Kind == ElementsDynamic) {
        // The element's kind, found once, decides its size.
        const uint8_t* data = DynamicElements(*c, index);
        if (data == nullptr)
            return false;
        result.Knd = KindVAR;
        if (c->Type == typeBOOLEAN) {
            StoreBits(*r, varBoolean, data[index] != 0 ? 0xFFFFu : 0u);
        } else if (c->Type == typeINTEGER) {
            int32_t i = 0;
            std::memcpy(&i, data + size_t(index) * sizeof i, sizeof i);
            StoreBits(*r, varInteger, static_cast<uint32_t>(i));
        } else {
            uint64_t raw = 0;
            std::memcpy(&raw, data + size_t(index) * sizeof raw, sizeof raw);
            StoreBits(*r, varDouble, raw);
        }
        return true;
    }
    if (!ReadStaticElement(*c, index, *r))
        return false;
    result.Knd = KindVAR;
    return true;
}

// The write of ins (a PUT PROPERTY with one index, at code.PC), the index and value operands given.
template <class Rows>
[[gnu::always_inline]] inline bool WriteElementWith(TKrellCode& code, const Rows& rows, TKrellInstruction& ins,
                                                    const Variant* indexOperand, const Variant* valueOperand)
{
    using namespace element_access;
    if (ins.Arg1 <= 0 || ins.Arg2 != 2)
        return false;
    TKrellDataCache* c = ElementCacheOf(code, ins, rows.Rec(ins.Arg1));
    if (c == nullptr)
        return false;
    const Variant& value = valueOperand->VType == varMachineRef ? *DerefVariant(valueOperand) : *valueOperand;
    int32_t index = 0;
    if (!IntegerIndex(indexOperand, index))
        return false;
    if (c->Kind == ElementsDynamic) {
        uint8_t* data = DynamicElements(*c, index);
        if (data == nullptr)
            return false;
        if (c->Type == typeBOOLEAN) {
            if (value.VType != varBoolean)
                return false;
            data[index] = value.VBoolean != 0 ? 1 : 0;
        } else if (c->Type == typeINTEGER) {
            if (value.VType != varInteger)
                return false;
            std::memcpy(data + size_t(index) * sizeof value.VInteger, &value.VInteger, sizeof value.VInteger);
        } else {
            if (value.VType != varDouble && value.VType != varInteger)
                return false;
            const double d = value.VType == varDouble ? value.VDouble : static_cast<double>(value.VInteger);
            std::memcpy(data + size_t(index) * sizeof d, &d, sizeof d);
        }
        return true;
    }
    Variant* cell = StaticCell(*c, index);
    if (cell == nullptr)
        return false;
    // A value of the array's declared Boolean, Integer or Double kind over a cell of that kind: neither owns
    // anything.
    if (value.VType == c->Type && cell->VType == c->Type) [[likely]] {
        std::memcpy(static_cast<void*>(cell), static_cast<const void*>(&value), sizeof(Variant));
        return true;
    }
    return WriteOtherStaticElement(*c, cell, value);
}

} // namespace vx
