// Handlers of arrays and string elements: creating arrays and blank strings, reading and writing elements of
// array objects and Variant arrays, and reading and writing the characters of strings.
#include "rtl/SysUtils.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellScriptValues.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellElementAccess.h"
#include "script/machine/KrellExecution.h"
#include "script/machine/KrellHandlers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace vx {

namespace {

// The index operands of one access, in source order; short lists stay on the stack of the handler.
class TIndexList {
public:
    // Pops count operands, the last index on top.
    TIndexList(TKrellCode& code, int32_t count)
    {
        if (count < 0)
            count = 0;
        count_ = static_cast<size_t>(count);
        if (count_ > inline_.size()) {
            heap_.resize(count_);
            data_ = heap_.data();
        }
        for (size_t i = count_; i > 0; --i)
            data_[i - 1] = IndexOperand(*DerefVariant(code.PopPtr()));
    }
    std::span<const int32_t> Span() const { return {data_, count_}; }
    size_t Size() const { return count_; }
    int32_t operator[](size_t i) const { return data_[i]; }

private:
    std::array<int32_t, 4> inline_{};
    std::vector<int32_t> heap_;
    int32_t* data_ = inline_.data();
    size_t count_ = 0;
};

// The value slot an array operand is read from: a member's slot for a member reference, the host value of host
// entries, else the entry's own slot (followed through references).
Variant* OperandSlot(TKrellCode& code, int32_t id, Variant& scratch)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    switch (st.GetKind(id)) {
    case KindREF:
        if (Variant* slot = st.RefSlot(id, false))
            return DerefVariant(slot);
        st.GetValue(id, scratch);
        return &scratch;
    case KindHVAR:
        st.GetValue(id, scratch);
        return &scratch;
    default:
        return DerefVariant(st.GetValuePtr(id));
    }
}

// The array of an array object; "Incompatible types" for any other value.
TKrellArray& ArrayOf(const Variant& value)
{
    TKrellArray* array = ScriptValueToArray(value);
    if (array == nullptr)
        throw TKrellScriptFailure("Incompatible types");
    return *array;
}

void SetIndexes(TKrellArray& array, const TIndexList& indexes)
{
    array.ClearIndexes();
    for (size_t i = 0; i < indexes.Size(); ++i)
        array.AddIndex(indexes[i]);
}

// The entry's own slot in the value area, made when it has none.
Variant* OwnSlot(TKrellSymbolTable& st, int32_t id)
{
    Variant* slot = st.GetAddress(id);
    if (slot == nullptr || slot == KrellUndefinedValue()) {
        st.AllocSlot(id);
        slot = st.GetAddress(id);
    }
    return slot;
}

void GetItem(TKrellCode& code, bool expanding)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const int32_t res = ins.Res;
    Variant scratch;
    const Variant* value = OperandSlot(code, ins.Arg1, scratch);
    const TIndexList indexes(code, ins.Arg2);
    if (IsVarArrayValue(*value)) {
        if (res > 0)
            *OwnSlot(st, res) = VarArrayGet(*value, indexes.Span());
    } else {
        TKrellArray& array = ArrayOf(*value);
        SetIndexes(array, indexes);
        if (res > 0) {
            if (array.HasTypedElements()) {
                Variant element;
                if (expanding)
                    array.GetExpanding(element);
                else
                    array._Get(element);
                *OwnSlot(st, res) = std::move(element);
            } else {
                // Variant elements never move while their array lives: Res refers to the element itself, so
                // that writes to Res reach the array.
                auto* element = static_cast<Variant*>(expanding ? array.GetItemPtrExpanding() : array.GetItemPtr());
                const TKrellScriptObject* owner = FindLiveScriptObject(*value);
                MakeRefVariant(element, *OwnSlot(st, res), owner != nullptr ? owner->Serial : 0);
            }
        }
    }
    if (res > 0) {
        st.SetKind(res, KindVAR);
        st.SetOwner(res, -1);
    }
    ++code.PC;
}

void PutItem(TKrellCode& code, bool expanding)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    Variant value;
    CopyValue(code, *DerefVariant(code.PopPtr()), value);
    const TIndexList indexes(code, ins.Arg2 - 1);
    Variant scratch;
    Variant* target = OperandSlot(code, ins.Arg1, scratch);
    if (IsVarArrayValue(*target)) {
        VarArrayPut(*target, value, indexes.Span());
        if (target == &scratch)
            st.SetValue(ins.Arg1, scratch);
    } else {
        TKrellArray& array = ArrayOf(*target);
        SetIndexes(array, indexes);
        if (expanding)
            array.PutExpanding(value);
        else
            array._Put(value);
    }
    ++code.PC;
}

// The text of a string operand's slot, made a string of its own when the slot holds another kind of text.
std::string& StringOf(Variant& slot)
{
    if (slot.VType != varString)
        slot = Variant(slot.AsString());
    return *slot.VString;
}

// The character a written value gives: its text's first, #0 for an empty text.
char FirstCharacter(const Variant& value)
{
    if (value.VType == varString)
        return value.VString->empty() ? '\0' : (*value.VString)[0];
    const std::string text = value.AsString();
    return text.empty() ? '\0' : text[0];
}

} // namespace

int32_t IndexOperand(const Variant& value)
{
    const Variant& v = *DerefVariant(&value);
    return v.VType == varInteger ? v.VInteger : v.AsInteger();
}

size_t StringElementOffset(const TKrellCode& code, size_t length, int32_t index)
{
    const int64_t offset = code.ZeroBasedStrings ? int64_t(index) : int64_t(index) - 1;
    if (offset < 0 || offset >= static_cast<int64_t>(length))
        throw ERangeError();
    return static_cast<size_t>(offset);
}

namespace {

// Writes the value on top of the operand stack into the element of a dynamic array object at the index below it,
// as an assignment into the element gives it (ValueForSlot).
void PutDynArrayValue(TKrellCode& code, TKrellScriptObject& object)
{
    const Variant* value = DerefVariant(code.PopPtr());
    const int32_t index = IndexOperand(*DerefVariant(code.PopPtr()));
    // The element held matters only to a script object assigned (a record copied into the one held, an array
    // literal taking the held array's type); any other value is stored without reading the element first.
    Variant held, stored;
    if (value->VType == varMachineObject)
        GetDynArrayElement(object, index, held);
    if (!ValueForSlot(code, held, *value, stored))
        PutDynArrayElement(object, index, stored);
}

} // namespace

void CopyValue(const TKrellCode& code, const Variant& source, Variant& copy)
{
    const Variant& v = *DerefVariant(&source);
    if (TKrellScriptObject* object = FindLiveScriptObject(v); object != nullptr && object->ClassRec != nullptr &&
                                                              object->ClassRec->Kind == ckRecord &&
                                                              code.Scripter->ScriptObjects->IsLiveObject(object))
        copy = CopyRecordObject(code, *object);
    else if (object != nullptr && IsHostArrayObject(*object) && code.Scripter->ScriptObjects->IsLiveObject(object))
        copy = CopyHostArrayObject(code, *object);
    else
        copy = v;
}

void OperCreateArray(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const TIndexList bounds(code, ins.Arg2);
    Variant value;
    if (code.VBArrays) {
        std::vector<int32_t> ranges;
        ranges.reserve(bounds.Size() * 2);
        for (size_t i = 0; i < bounds.Size(); ++i) {
            ranges.push_back(0);
            ranges.push_back(bounds[i]);
        }
        value = VarArrayCreate(ranges, varVariant);
    } else {
        int64_t cells = 1;
        for (size_t i = 0; i < bounds.Size() && cells <= KrellMaxArrayBytes; ++i)
            cells *= std::max<int64_t>(int64_t{bounds[i]} + 1, 0);
        CheckValueSize(*code.Scripter, cells * int64_t{sizeof(Variant)});
        auto array = std::make_unique<TKrellArray>(bounds.Span(), ins.Res);
        array->Scripter = code.Scripter;
        TKrellScriptObject* object = NewArrayObject(*code.Scripter, std::move(array));
        object->LifeMark = 1;
        ScriptObjectToVariant(object, value);
    }
    st.SetVariant(ins.Arg1, value);
    ++code.PC;
}

void OperCreateShortString(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const int32_t count = IndexOperand(*DerefVariant(code.PopPtr()));
    // A short string holds at most 255 characters.
    if (count < 0 || count > 255)
        throw ERangeError();
    code.SymbolTable->SetVariant(ins.Arg1, Variant(std::string(static_cast<size_t>(count), ' ')));
    ++code.PC;
}

void OperGetItem(TKrellCode& code)
{
    GetItem(code, false);
}

void OperGetItemEx(TKrellCode& code)
{
    GetItem(code, true);
}

namespace {

constexpr int32_t MaxScriptArrayRank = 16;

// The element storage of a script-declared static array of indexCount dimensions and the offsets of the element
// at the indexes on the operand stack (below skip operands), each checked against its declared bounds; nil when
// the object is no such array.
// What the last look-ups of a few static arrays found: the properties that hold the storage and the lower bounds
// of an array object, and the storage's element array. A record object's properties stay where they are while it
// lives, and its list only grows: the same object (address and serial) with as many properties finds the same
// ones. A live storage object of a static array owns its element array, which goes only with it.
constexpr int32_t CachedArrayRank = 4;
struct TStaticArrayLookUp {
    const TKrellScriptObject* Object = nullptr;
    uint64_t Serial = 0;
    const TKrellClassRec* ClassRec = nullptr;
    int32_t PropertyCount = -1;
    const TKrellProperty* Items = nullptr;
    std::array<const TKrellProperty*, CachedArrayRank> Lows{};
    const TKrellScriptObject* Storage = nullptr;
    uint64_t StorageSerial = 0;
    const TObject* Instance = nullptr;
    TKrellArray* Array = nullptr;
};
constexpr size_t StaticArrayLookUpCount = 4;
thread_local std::array<TStaticArrayLookUp, StaticArrayLookUpCount> StaticArrayLookUps;

TStaticArrayLookUp& LookUpSlotOf(const TKrellScriptObject& object)
{
    return StaticArrayLookUps[(reinterpret_cast<uintptr_t>(&object) >> 4) % StaticArrayLookUpCount];
}

// The element array of a static array's storage object; nil when the storage is no such object.
TKrellArray* StorageArray(const TKrellScriptObject* storage, int32_t indexCount)
{
    if (storage == nullptr || storage->ClassRec->Kind != ckStaticArray)
        return nullptr;
    auto* array = dynamic_cast<TKrellArray*>(storage->GetInstance());
    return array != nullptr && array->DimCount == indexCount ? array : nullptr;
}

TKrellArray* ScriptArrayElement(TKrellCode& code, TKrellScriptObject& object, int32_t indexCount, int32_t skip,
                                std::array<int32_t, MaxScriptArrayRank>& offsets)
{
    TKrellClassRec& c = *object.ClassRec;
    if (c.ScriptArrayRank != indexCount || indexCount < 1 || indexCount > MaxScriptArrayRank ||
        code.Stack.Count() < indexCount + skip)
        return nullptr;
    const TKrellProperty* const* lows = nullptr;
    std::array<const TKrellProperty*, MaxScriptArrayRank> found; // filled up to indexCount before it is read
    TKrellArray* array = nullptr;
    TStaticArrayLookUp& cached = LookUpSlotOf(object);
    if (cached.Object == &object && cached.Serial == object.Serial && cached.ClassRec == &c &&
        cached.PropertyCount == object.Properties.Count()) {
        const TKrellScriptObject* storage = FindLiveScriptObject(*DerefVariant(cached.Items->ValuePtr));
        if (storage != nullptr && storage == cached.Storage && storage->Serial == cached.StorageSerial &&
            storage->HeldInstance() == cached.Instance && cached.Array->DimCount == indexCount) {
            array = cached.Array;
        } else {
            array = StorageArray(storage, indexCount);
            if (array == nullptr)
                return nullptr;
            cached.Storage = storage;
            cached.StorageSerial = storage->Serial;
            cached.Instance = storage->HeldInstance();
            cached.Array = array;
        }
        lows = cached.Lows.data();
    } else {
        if (c.ScriptArrayNames.empty()) {
            for (int32_t k = 1; k <= indexCount; ++k)
                c.ScriptArrayNames.push_back(NameIndexOf("L" + std::to_string(k), *code.Scripter));
            c.ScriptArrayNames.push_back(NameIndexOf("fItems", *code.Scripter));
        }
        const TKrellProperty* items = object.FindProperty(c.ScriptArrayNames.back());
        TKrellScriptObject* storage = items != nullptr && items->ValuePtr != nullptr
                                          ? FindLiveScriptObject(*DerefVariant(items->ValuePtr))
                                          : nullptr;
        array = StorageArray(storage, indexCount);
        if (array == nullptr)
            return nullptr;
        for (int32_t k = 0; k < indexCount; ++k) {
            const TKrellProperty* low = object.FindProperty(c.ScriptArrayNames[static_cast<size_t>(k)]);
            if (low == nullptr || low->ValuePtr == nullptr)
                return nullptr;
            found[static_cast<size_t>(k)] = low;
        }
        lows = found.data();
        if (indexCount <= CachedArrayRank) {
            cached = TStaticArrayLookUp{
                &object,         object.Serial,           &c,   object.Properties.Count(), items, {}, storage,
                storage->Serial, storage->HeldInstance(), array};
            std::copy_n(found.begin(), indexCount, cached.Lows.begin());
        }
    }
    const int32_t top = code.Stack.Count() - skip;
    for (int32_t k = 0; k < indexCount; ++k) {
        const TKrellProperty* low = lows[static_cast<size_t>(k)];
        const Variant& index =
            *DerefVariant(reinterpret_cast<const Variant*>(code.Stack.GetItem(top - indexCount + 1 + k)));
        const int64_t offset = int64_t{IndexOperand(index)} - IndexOperand(*DerefVariant(low->ValuePtr));
        if (offset < 0 || offset >= array->Sizes[static_cast<size_t>(k)])
            throw ERangeError("Range check error");
        offsets[static_cast<size_t>(k)] = static_cast<int32_t>(offset);
    }
    return array;
}

} // namespace

bool ScriptArrayElementValue(TKrellCode& code, TKrellScriptObject& object, int32_t indexCount, Variant& value)
{
    std::array<int32_t, MaxScriptArrayRank> offsets{};
    TKrellArray* array = ScriptArrayElement(code, object, indexCount, 0, offsets);
    if (array == nullptr)
        return false;
    const std::span<const int32_t> at(offsets.data(), static_cast<size_t>(indexCount));
    if (array->HasTypedElements())
        array->Get(at, value);
    else
        // As the generated reader answers: a reference to the element, so that it can be written through.
        MakeRefVariant(static_cast<Variant*>(array->GetPtr(at)), value);
    for (int32_t k = 0; k < indexCount; ++k)
        code.PopPtr();
    return true;
}

bool ReadScriptArrayElement(TKrellCode& code, TKrellScriptObject& object, int32_t indexCount, int32_t resId)
{
    Variant value;
    if (!ScriptArrayElementValue(code, object, indexCount, value))
        return false;
    if (resId > 0) {
        TKrellSymbolTable& st = *code.SymbolTable;
        st.SetKind(resId, KindVAR);
        if (st.GetAddress(resId) == KrellUndefinedValue())
            st.AllocSlot(resId);
        *st.GetAddress(resId) = std::move(value);
    }
    return true;
}

bool WriteScriptArrayElement(TKrellCode& code, TKrellScriptObject& object, int32_t indexCount)
{
    std::array<int32_t, MaxScriptArrayRank> offsets{};
    TKrellArray* array = ScriptArrayElement(code, object, indexCount, 1, offsets);
    if (array == nullptr)
        return false;
    const Variant* value = DerefVariant(code.PopPtr());
    for (int32_t k = 0; k < indexCount; ++k)
        code.PopPtr();
    const std::span<const int32_t> at(offsets.data(), static_cast<size_t>(indexCount));
    Variant stored;
    if (array->HasTypedElements()) {
        CopyValue(code, *value, stored);
    } else if (ValueForSlot(code, *static_cast<const Variant*>(array->GetPtr(at)), *value, stored)) {
        return true;
    } else {
        // A number takes the declared element type, as a store into a declared variable gives it (fitted before
        // the store: a value that does not fit leaves the element as it was).
        FitToDeclaredType(code.Scripter->TypeList.Lookup(object.ClassRec->ScriptArrayElementType), stored);
    }
    array->Put(at, stored);
    return true;
}

namespace {

// ---- elements of one-index arrays reached through the instruction's data cache (KrellElementAccess.h) ----------

// Whether the instruction after the read at pos only reads its result as an operand of an operator: the element
// may then be answered as its value instead of a reference to it, which nothing would write through.
bool ReadOnlyConsumer(const TKrellCode& code, int32_t pos, int32_t resId)
{
    if (pos < 1 || pos >= code.Card)
        return false;
    const TKrellInstruction& next = code.Prog[static_cast<size_t>(pos) + 1];
    switch (next.OrigOp) {
    case OP_PLUS:
    case OP_MINUS:
    case OP_MULT:
    case OP_DIVIDE:
    case OP_INT_DIV:
    case OP_MOD:
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE:
    case OP_EQ:
    case OP_NE:
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_NOT:
        return next.Res != resId && (next.Arg1 == resId || next.Arg2 == resId);
    default:
        return false;
    }
}

// The symbol rows as the handlers reach them.
struct TTableRows {
    TKrellSymbolTable& Table;
    TKrellSymbolRec& Rec(int32_t id) const { return Table.Rec(id); }
};

} // namespace

bool FillElementCache(TKrellCode& code, const TKrellInstruction& ins, const Variant& held, TKrellDataCache& c)
{
    c = TKrellDataCache{};
    c.Serial = element_access::UnfilledElementHead;
    if (TKrellScriptObject* object = DynArrayObjectOf(code, held)) {
        const int32_t type = DynArrayElementType(*object);
        if (!element_access::IsFastElementType(type))
            return false;
        c.Kind = ElementsDynamic;
        c.Type = type;
        c.Target = object;
    } else {
        TKrellScriptObject* record = FindLiveScriptObject(held);
        if (record == nullptr || record->ClassRec == nullptr || record->ClassRec->ScriptArrayRank != 1 ||
            !code.Scripter->ScriptObjects->IsLiveObject(record))
            return false;
        TKrellClassRec& k = *record->ClassRec;
        if (k.ScriptArrayNames.empty()) {
            k.ScriptArrayNames.push_back(NameIndexOf("L1", *code.Scripter));
            k.ScriptArrayNames.push_back(NameIndexOf("fItems", *code.Scripter));
        }
        const TKrellProperty* items = record->FindProperty(k.ScriptArrayNames.back());
        const TKrellProperty* low = record->FindProperty(k.ScriptArrayNames.front());
        // The storage and the lower bound are read on each use as the values they are: a reference in their place
        // leaves the access to the general handlers.
        if (items == nullptr || items->ValuePtr == nullptr || low == nullptr || low->ValuePtr == nullptr ||
            items->ValuePtr->VType != varMachineObject || low->ValuePtr->VType != varInteger)
            return false;
        const TKrellScriptObject* storage = FindLiveScriptObject(*items->ValuePtr);
        TKrellArray* array = StorageArray(storage, 1);
        // The storage of a script's static array holds Variant cells.
        if (array == nullptr || array->HasTypedElements())
            return false;
        c.Kind = ElementsStatic;
        // The Variant kind of the cells' declared element type, for the Boolean, Integer and Double types (-1 for
        // any other): a number of another kind goes the general way, which converts it.
        switch (code.Scripter->TypeList.Lookup(k.ScriptArrayElementType)) {
        case typeBOOLEAN:
            c.Type = varBoolean;
            break;
        case typeINTEGER:
            c.Type = varInteger;
            break;
        case typeDOUBLE:
            c.Type = varDouble;
            break;
        default:
            c.Type = -1;
            break;
        }
        c.Target = array;
        c.Storage = items->ValuePtr;
        c.Low = low->ValuePtr;
        c.StorageObject = storage;
        c.StorageSerial = VariantHead(*items->ValuePtr);
        c.Instance = storage->HeldInstance();
        c.ReadOnlyUse = ins.Op == OP_CALL && ReadOnlyConsumer(code, code.PC, ins.Res);
    }
    c.Object = held.VPointer;
    c.Serial = VariantHead(held);
    c.Removals = ScriptObjectRemovals();
    return true;
}

bool ReadStaticElement(const TKrellDataCache& c, int32_t index, Variant& r)
{
    Variant* cell = element_access::StaticCell(c, index);
    if (cell == nullptr)
        return false;
    if (c.ReadOnlyUse && (cell->VType == c.Type || IsPlainScalar(cell->VType))) {
        // Read by an operator alone: the value, bits as they are. A cell of the array's declared Boolean, Integer
        // or Double kind owns nothing.
        if (r.VType != cell->VType && !IsPlainScalar(r.VType))
            r.Clear();
        std::memcpy(static_cast<void*>(&r), static_cast<const void*>(cell), sizeof(Variant));
        return true;
    }
    // A Variant element is answered as the generated reader answers: a reference to it.
    Variant value;
    MakeRefVariant(cell, value);
    r = std::move(value);
    return true;
}

bool WriteOtherStaticElement(const TKrellDataCache& c, Variant* cell, const Variant& value)
{
    // A number going into an element declared Integer or Double must already be of that type; the general path
    // converts the others.
    if (c.Type == varInteger ? value.VType != varInteger : c.Type == varDouble && value.VType != varDouble)
        return false;
    if (IsPlainScalar(value.VType) && IsPlainScalar(cell->VType)) {
        // Neither owns anything: the value's bits as they are.
        std::memcpy(static_cast<void*>(cell), static_cast<const void*>(&value), sizeof(Variant));
        return true;
    }
    if (!IsPlainScalar(value.VType) && value.VType != varString)
        return false;
    *cell = value;
    return true;
}

bool ReadElementFast(TKrellCode& code, TKrellInstruction& ins)
{
    if (code.Stack.Count() < 1 ||
        !ReadElementWith(code, TTableRows{*code.SymbolTable}, ins, reinterpret_cast<const Variant*>(code.Stack.Top())))
        return false;
    --code.Stack.TopIndex; // the index
    ++code.PC;
    return true;
}

bool WriteElementFast(TKrellCode& code, TKrellInstruction& ins)
{
    if (code.Stack.Count() < 2 ||
        !WriteElementWith(
            code, TTableRows{*code.SymbolTable}, ins,
            reinterpret_cast<const Variant*>(code.Stack.Items[static_cast<size_t>(code.Stack.TopIndex) - 1]),
            reinterpret_cast<const Variant*>(code.Stack.Top())))
        return false;
    // The value and the index.
    code.Stack.TopIndex -= 2;
    ++code.PC;
    return true;
}

void OperPutItem(TKrellCode& code)
{
    PutItem(code, false);
}

void OperPutItemEx(TKrellCode& code)
{
    PutItem(code, true);
}

namespace {

// A write through an object that is no array object: the element of a host dynamic array; else its default
// property's script write routine gets the indexes and the value as arguments (Self the object in selfSlot);
// without default property the value goes to the property named by the operand below it.
void WriteThroughObject(TKrellCode& code, TKrellScriptObject& object, Variant* selfSlot)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    if (IsDynArrayObject(object)) {
        // An element of a host dynamic array.
        if (ins.Arg2 != 2)
            throw TKrellScriptFailure(ins.Arg2 > 2 ? "Too many actual parameters" : "Not enough parameters");
        PutDynArrayValue(code, object);
        ++code.PC;
        return;
    }
    if (WriteScriptArrayElement(code, object, ins.Arg2 - 1)) {
        ++code.PC;
        return;
    }
    const TKrellProperty* scriptDefault = object.Properties.FindDefaultProperty();
    if ((scriptDefault == nullptr || scriptDefault->Member == nullptr ||
         scriptDefault->Member->Definition != nullptr) &&
        object.HasHostDefinition() && object.ClassRec != nullptr)
        if (const TKrellPropertyDefinition* p = HostDefaultProperty(*object.ClassRec)) {
            // A host class's default property: its host writer gets the indexes and the value.
            if (p->WriteMethod == nullptr)
                throw TKrellScriptFailure("Cannot write read-only property " + p->Name);
            return CallHostMethod(code, *p->WriteMethod, selfSlot, ins.Arg2, nullptr);
        }
    if (const TKrellProperty* p = scriptDefault) {
        const int32_t writer = p->Member != nullptr ? p->Member->WriteId : 0;
        if (writer <= 0 || st.GetKind(writer) != KindSUB)
            throw TKrellScriptFailure("Cannot write read-only property " +
                                      (p->Member != nullptr ? st.GetName(p->Member->Id) : std::string()));
        return CallScriptRoutine(code, writer, ins.Arg2, false, 0, selfSlot);
    }
    Variant value;
    CopyValue(code, *DerefVariant(code.PopPtr()), value);
    const std::string name = DerefVariant(code.PopPtr())->AsString();
    *object.AddProperty(NameIndexOf(name, *code.Scripter), nullptr, nullptr)->ValuePtr = std::move(value);
    ++code.PC;
}

} // namespace

void OperPutProperty(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    TKrellInstruction& ins = code.Prog[code.PC];
    if (ins.Arg2 == 2 && WriteElementFast(code, ins))
        return;
    const int32_t target = ins.Arg1;
    const int32_t kind = st.GetKind(target);
    if (kind == KindREF) {
        if (CallRememberedHostMember(code, target, true, 0))
            return;
        TFoundMember found;
        if (PutMemberThroughRoutine(code, found) || PutHostMember(code, found))
            return;
        Variant* slot = st.RefSlot(target, true);
        if (slot == nullptr)
            throw TKrellScriptFailure("Cannot write read-only property " + st.GetName(target));
        slot = DerefVariant(slot);
        if (ins.Arg2 <= 1) {
            const TKrellProperty* p = st.RefObject(target)->FindProperty(st.GetNameIndex(target));
            Variant value;
            if (!ValueForSlot(code, *slot, *DerefVariant(code.PopPtr()), value, p != nullptr ? p->DeclaredTypeId() : 0)) {
                if (p != nullptr)
                    p->FitToDeclaredType(value);
                *slot = std::move(value);
            }
            ++code.PC;
            return;
        }
        // An element of the array or string the member holds.
        if (IsStringValue(*slot)) {
            if (ins.Arg2 > 2)
                throw TKrellScriptFailure("Too many actual parameters");
            const char c = FirstCharacter(*DerefVariant(code.PopPtr()));
            const int32_t index = IndexOperand(*DerefVariant(code.PopPtr()));
            std::string& text = StringOf(*slot);
            text[StringElementOffset(code, text.size(), index)] = c;
        } else if (IsVarArrayValue(*slot)) {
            Variant value;
            CopyValue(code, *DerefVariant(code.PopPtr()), value);
            const TIndexList indexes(code, ins.Arg2 - 1);
            VarArrayPut(*slot, value, indexes.Span());
        } else if (TKrellArray* array = ScriptValueToArray(*slot)) {
            Variant value;
            CopyValue(code, *DerefVariant(code.PopPtr()), value);
            const TIndexList indexes(code, ins.Arg2 - 1);
            SetIndexes(*array, indexes);
            array->_Put(value);
        } else if (TKrellScriptObject* held = FindLiveScriptObject(*slot)) {
            return WriteThroughObject(code, *held, slot);
        } else {
            // Neither an array nor an object: the operands are left as they are for the error.
            throw TKrellScriptFailure("Incompatible types");
        }
        ++code.PC;
        return;
    }
    if (kind == KindVAR || kind == KindHVAR || kind == KindHOBJECT) {
        Variant scratch;
        const Variant* value = OperandSlot(code, target, scratch);
        if (TKrellScriptObject* object = DynArrayObjectOf(code, *value)) {
            // An element of a dynamic array's host block.
            if (ins.Arg2 != 2)
                throw TKrellScriptFailure(ins.Arg2 > 2 ? "Too many actual parameters" : "Not enough parameters");
            PutDynArrayValue(code, *object);
            ++code.PC;
            return;
        }
        if (IsStringValue(*value)) {
            if (ins.Arg2 > 2)
                throw TKrellScriptFailure("Too many actual parameters");
            // A string held through a reference keeps the general write.
            if (kind != KindVAR || !IsRefVariant(*st.GetAddress(target)))
                ins.Op = OP_PUT_STRING_ELEMENT;
            return OperPutStringElement(code);
        }
        if (IsVarArrayValue(*value) || ScriptValueToArray(*value) != nullptr) {
            ins.Op = OP_PUT_ITEM;
            return PutItem(code, false);
        }
        if (TKrellScriptObject* object = FindLiveScriptObject(*value))
            return WriteThroughObject(code, *object, st.GetAddress(target));
    }
    throw TKrellScriptFailure("Property \"" + st.GetName(target) + "\" not found");
}

void OperGetStringElement(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const int32_t index = IndexOperand(*DerefVariant(code.PopPtr()));
    Variant scratch;
    const Variant* slot = OperandSlot(code, ins.Arg1, scratch);
    const std::string text = slot->VType == varString ? std::string() : slot->AsString();
    const std::string& s = slot->VType == varString ? *slot->VString : text;
    const char c = s[StringElementOffset(code, s.size(), index)];
    // A variable that holds a string already takes the character into that string's buffer.
    if (ins.Res > 0 && st.Rec(ins.Res).Knd == KindVAR)
        if (Variant* target = DerefVariant(st.GetAddress(ins.Res)); target != nullptr && target->VType == varString) {
            target->VString->assign(1, c);
            ++code.PC;
            return;
        }
    st.SetValue(ins.Res, Variant(std::string(1, c)));
    ++code.PC;
}

void OperPutStringElement(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant& character = *DerefVariant(code.PopPtr());
    const char c = FirstCharacter(character);
    const int32_t index = IndexOperand(*DerefVariant(code.PopPtr()));
    Variant scratch;
    Variant* slot = OperandSlot(code, ins.Arg1, scratch);
    std::string& s = StringOf(*slot);
    s[StringElementOffset(code, s.size(), index)] = c;
    if (slot == &scratch)
        st.SetValue(ins.Arg1, scratch);
    ++code.PC;
}

} // namespace vx
