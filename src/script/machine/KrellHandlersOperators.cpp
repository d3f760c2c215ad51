// Handlers of the plain operators: arithmetic, logic, set operations on script arrays, comparisons, the
// conversions, and the calls of operator routines of script classes.
#include "script/core/KrellArrays.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellRunTime.h"
#include "script/core/KrellScriptValues.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellExecution.h"
#include "script/machine/KrellHandlers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace vx {

namespace {

Variant ValueOf(const TKrellCode& code, int32_t id)
{
    Variant v;
    code.SymbolTable->GetValue(id, v);
    return v;
}

// The value of an operand for an operation that calls nothing: read in place from the entry's slot, copied only
// for the entries whose value is made when read (members of objects, host variables and constants).
class TOperand {
public:
    TOperand(const TKrellCode& code, int32_t id)
    {
        const TKrellSymbolTable& st = *code.SymbolTable;
        if (id > 0) {
            const TKrellSymbolRec& r = st.Rec(id);
            switch (r.Knd) {
            case KindREF:
            case KindHVAR:
            case KindHCONST:
            case KindHOBJECT:
            case KindHINTF:
                break;
            default:
                value_ = DerefVariant(r.Addr);
                return;
            }
        }
        st.GetValue(id, scratch_);
    }
    TOperand(const TOperand&) = delete;
    TOperand& operator=(const TOperand&) = delete;
    operator const Variant&() const { return *value_; }
    const Variant& Get() const { return *value_; }

private:
    Variant scratch_;
    const Variant* value_ = &scratch_;
};

// The slot of an operand that needs no look-up: a variable's, or the field slot that a member reference of a
// script object found before (while the object, its class and its properties are as they were). Nil where the
// general path reads or writes the entry.
Variant* KnownSlot(const TKrellSymbolTable& st, int32_t id)
{
    if (id <= 0)
        return nullptr;
    const TKrellSymbolRec& r = st.Rec(id);
    switch (r.Knd) {
    case KindREF: {
        Variant* slot = st.CachedRefSlot(id);
        return slot != nullptr ? DerefVariant(slot) : nullptr;
    }
    case KindHVAR:
    case KindHCONST:
    case KindHOBJECT:
    case KindHINTF:
        return nullptr;
    default:
        return DerefVariant(r.Addr);
    }
}

// Ends a fast path: stores value into the instruction's result slot, when that slot is known, and steps on.
bool StoredInKnownResult(TKrellCode& code, const TKrellSymbolTable& st, const TKrellInstruction& ins,
                         const Variant& value)
{
    Variant* target = nullptr;
    int32_t declared = 0;
    if (ins.Res > 0 && st.Rec(ins.Res).Knd == KindREF) {
        target = st.CachedRefSlot(ins.Res, declared);
        if (target == nullptr)
            return false;
        target = DerefVariant(target);
    } else {
        target = KnownSlot(st, ins.Res);
        if (target == nullptr)
            return false;
        declared = ins.Res > 0 ? st.Rec(ins.Res).Type : typeVARIANT;
    }
    // An Integer into a Double, a real or a wider integer into an Integer: the general store gives it the
    // target's type (or raises, leaving the target as it was).
    if ((declared == typeDOUBLE && value.VType == varInteger) ||
        (declared == typeINTEGER && value.VType != varInteger && value.VType != varBoolean))
        return false;
    *target = value;
    ++code.PC;
    return true;
}

// "N := N + 1" on a field of Self: an Integer (or finite Double) operation in which a member reference takes
// part, run on the known field slots. Only where a member reference takes part: the rewriter never makes a fast
// form of such an instruction, so nothing it would do is skipped. Everything else (an overflow, a host watching
// the stores, an operand not yet looked up) goes the general way.
template <class IntOp, class DoubleOp> bool RanOnKnownSlots(TKrellCode& code, IntOp intOp, DoubleOp doubleOp)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const TKrellSymbolTable& st = *code.SymbolTable;
    if (code.Scripter->OnChangedVariable || ins.MemberId > 0 || ins.Arg1 <= 0 || ins.Arg2 <= 0 || ins.Res <= 0)
        return false;
    if (st.Rec(ins.Arg1).Knd != KindREF && st.Rec(ins.Arg2).Knd != KindREF && st.Rec(ins.Res).Knd != KindREF)
        return false;
    const Variant* a = KnownSlot(st, ins.Arg1);
    const Variant* b = a != nullptr ? KnownSlot(st, ins.Arg2) : nullptr;
    if (b == nullptr || a->VType != b->VType)
        return false;
    Variant r;
    if (a->VType == varInteger) {
        int32_t v = 0;
        if (intOp(a->VInteger, b->VInteger, &v))
            return false;
        r = Variant(v);
    } else if (a->VType == varDouble) {
        const double v = doubleOp(a->VDouble, b->VDouble);
        if (!std::isfinite(v))
            return false;
        r = Variant(v);
    } else {
        return false;
    }
    return StoredInKnownResult(code, st, ins, r);
}

// Reports a store into a named variable; temporaries carry "$" in their names.
void NotifyChangedVariable(TKrellCode& code)
{
    TKrellEngineCore& core = *code.Scripter;
    if (!core.OnChangedVariable)
        return;
    const int32_t res = code.Prog[code.PC].Res;
    if (code.SymbolTable->GetName(res).find('$') == std::string::npos)
        core.OnChangedVariable(core.Owner, res);
}

// The operation whose fast form the rewriter may make of the instruction once it has run: the plain opcode and
// whether the instruction follows JavaScript rules. None for the handlers that leave their instruction alone.
struct TFastOp {
    int32_t Op = 0;
    bool JavaScript = false;
};

// Stores the result, reports it, lets the rewriter look at the instruction and goes on with the next one.
void StoreResult(TKrellCode& code, const Variant& v, TFastOp fast = TFastOp())
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const int32_t res = code.Prog[code.PC].Res;
    if (const int32_t type = res > 0 ? st.Rec(res).Type : 0; type == typeINTEGER || type == typeDOUBLE) {
        // The operator stores straight into a variable declared Integer or Double (its assignment folded away):
        // the value takes the variable's type as the assignment would give it.
        Variant fitted = v;
        FitToDeclaredType(type, fitted);
        st.SetValue(res, fitted);
    } else {
        st.SetValue(res, v);
    }
    NotifyChangedVariable(code);
    if (fast.Op != 0)
        TryFastOp(code, fast.Op, fast.JavaScript);
    ++code.PC;
}

void StoreBoolean(TKrellCode& code, bool b, TFastOp fast = TFastOp())
{
    StoreResult(code, Variant(b), fast);
}

bool BothScriptArrays(const Variant& a, const Variant& b)
{
    return ScriptValueToArray(a) != nullptr && ScriptValueToArray(b) != nullptr;
}

// "s := s + t" with a text on both sides: t is appended to the text s holds, without copying that text (a string
// built by appending stays linear). The result is the sum the Variant arithmetic gives two texts.
bool AppendedInPlace(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    if (ins.Res != ins.Arg1 || ins.Res <= 0)
        return false;
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellSymbolRec& target = st.Rec(ins.Res);
    if (target.Knd != KindVAR || target.Cnt != 0)
        return false;
    Variant* left = DerefVariant(target.Addr);
    if (left->VType != varString)
        return false;
    const TOperand right(code, ins.Arg2);
    const Variant& r = right.Get();
    if (r.VType == varString || r.VType == varOleStr)
        CheckValueSize(*code.Scripter, static_cast<int64_t>(left->VString->size()) +
                                           static_cast<int64_t>(r.VType == varString ? r.VString->size() : 0));
    if (r.VType == varString) {
        if (&r == left) {
            const std::string copy = *left->VString;
            left->VString->append(copy);
        } else {
            left->VString->append(*r.VString);
        }
    } else if (r.VType == varOleStr) {
        left->VString->append(r.AsString());
    } else {
        return false;
    }
    NotifyChangedVariable(code);
    TryFastOp(code, OP_PLUS, false);
    ++code.PC;
    return true;
}

// The operator routine of the instruction, when it has one, is called instead of the operation.
bool CalledOperatorRoutine(TKrellCode& code, bool unary = false)
{
    if (code.Prog[code.PC].MemberId <= 0)
        return false;
    if (unary)
        CallUnaryOperatorRoutine(code);
    else
        CallOperatorRoutine(code);
    return true;
}

// The type that the instruction's result is declared with: a variable's, or the field's of a member reference.
int32_t DeclaredTypeOfResult(const TKrellCode& code)
{
    const int32_t res = code.Prog[code.PC].Res;
    const TKrellSymbolTable& st = *code.SymbolTable;
    if (res <= 0)
        return 0;
    if (st.Rec(res).Knd != KindREF)
        return st.GetTypeId(res);
    const TKrellProperty* field = nullptr;
    st.RefSlot(res, true, field);
    return field != nullptr ? field->DeclaredTypeId() : 0;
}

// Integers whose sum, difference, product or negation leaves the 32-bit range give an Int64. Stored into a variable
// or field declared Integer, the result is what Integer arithmetic gives: its low 32 bits, wrapped around.
void WrapForIntegerResult(const TKrellCode& code, const Variant& a, const Variant& b, Variant& r)
{
    if (r.VType == varInt64 && a.VType == varInteger && b.VType == varInteger &&
        DeclaredTypeOfResult(code) == typeINTEGER) [[unlikely]]
        r = Variant(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(r.VInt64))));
}

template <class F> void Binary(TKrellCode& code, TFastOp fast, F op)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const TOperand a(code, ins.Arg1), b(code, ins.Arg2);
    Variant r = op(a.Get(), b.Get());
    WrapForIntegerResult(code, a.Get(), b.Get(), r);
    StoreResult(code, r, fast);
}

int32_t ToInt32(const Variant& v)
{
    return v.AsInteger();
}

bool IsObject(const Variant& v)
{
    return v.VType == varMachineObject;
}

Variant Number(const Variant& v)
{
    Variant n;
    ToScriptNumber(v, n);
    return n;
}

double TimeValue(const Variant& dateObject)
{
    Variant t;
    ToScriptDate(dateObject, t);
    return t.AsDouble();
}

// Two object operands look up the routine of the operator and call it when found.
bool CalledRoutineOfObjects(TKrellCode& code, const char* name, const Variant& a, const Variant& b)
{
    if (!IsObject(a) || !IsObject(b))
        return false;
    FindOperatorRoutine(code, name, a, b);
    return CalledOperatorRoutine(code);
}

// Date arithmetic of "+(ex)" and "-(ex)" with a Date object on one side: false when neither side is one.
bool DateArithmetic(TKrellCode& code, const Variant& a, const Variant& b, bool subtract)
{
    const bool dateA = IsDateObject(a), dateB = IsDateObject(b);
    if (dateA && dateB) {
        StoreResult(code, Variant(subtract ? TimeValue(a) - TimeValue(b) : TimeValue(a) + TimeValue(b)));
        return true;
    }
    if (!dateA && !dateB)
        return false;
    double t = 0;
    if (dateA)
        t = subtract ? TimeValue(a) - Number(b).AsDouble() : TimeValue(a) + Number(b).AsDouble();
    else
        t = subtract ? Number(a).AsDouble() - TimeValue(b) : Number(a).AsDouble() + TimeValue(b);
    Variant target;
    code.SymbolTable->GetValue(code.Prog[code.PC].Res, target);
    if (code.Scripter->ScriptObjects->IsLiveReference(target) && IsDateObject(target)) {
        // The Date object already in the result takes the new time value.
        VariantToScriptObject(target)->AfterCreate(Variant(t));
        NotifyChangedVariable(code);
        ++code.PC;
        return true;
    }
    StoreResult(code, ScriptObjectToVariant(NewDateObject(*code.ClassList, Variant(t))));
    return true;
}

void StoreOrdering(TKrellCode& code, int32_t less, bool negate, TFastOp fast)
{
    StoreBoolean(code, less >= 0 && (negate ? less == 0 : less == 1), fast);
}

// A live object of the scripter's list behind a value; nil for anything else.
TKrellScriptObject* LiveObject(const TKrellCode& code, const Variant& v)
{
    if (!IsObject(v))
        return nullptr;
    return code.Scripter->ScriptObjects->IsLiveReference(v) ? static_cast<TKrellScriptObject*>(v.VPointer) : nullptr;
}

// The record copies that an in-place copy replaced, each with its depth: they go only once the whole assignment
// has read its source, which one of them may hold or be.
using TReplacedCopies = std::vector<std::pair<TKrellScriptObject*, int32_t>>;

bool CopyRecordInto(const TKrellCode& code, TKrellScriptObject& target, TKrellScriptObject& source, int32_t depth,
                    TReplacedCopies& replaced);

// The element storage of a static array declared by a script: the array object that a field of its generated
// record holds. Nil for any other field or record.
TKrellArray* StaticArrayStorage(const TKrellCode& code, const TKrellScriptObject& record, const Variant& field)
{
    if (record.ClassRec == nullptr || record.ClassRec->ScriptArrayRank <= 0)
        return nullptr;
    TKrellScriptObject* storage = LiveObject(code, field);
    if (storage == nullptr || storage->ClassRec == nullptr || storage->ClassRec->Kind != ckStaticArray)
        return nullptr;
    return dynamic_cast<TKrellArray*>(storage->GetInstance());
}

// A record that the run made (a copy, a function's result) and that no host and no permanent mark keeps.
bool IsRecordCopy(const TKrellScriptObject& o)
{
    return o.ClassRec != nullptr && o.ClassRec->Kind == ckRecord && o.LifeMark >= 1 && o.ExternalData == 0;
}

void FreeRecordCopyAt(const TKrellCode& code, TKrellScriptObject* record, int32_t depth);

// Frees the element storage of a static array with the record copies its elements hold (arrays of records,
// arrays of static arrays).
void FreeStaticArrayStorage(const TKrellCode& code, TKrellScriptObject* storage, const TKrellArray& array,
                            int32_t depth)
{
    if (!array.HasTypedElements() && depth <= 64)
        for (int32_t p = 0; p < array.ElementCount; ++p)
            if (TKrellScriptObject* nested = LiveObject(code, *static_cast<const Variant*>(array.ElementPtr(p)));
                nested != nullptr && IsRecordCopy(*nested))
                FreeRecordCopyAt(code, nested, depth + 1);
    code.Scripter->ScriptObjects->RemoveObject(storage);
}

// Frees a record copy with what its fields own: the record copies they hold and, for a static array's record,
// its element storage. A reference to any of them that a name or a WITH block may still keep finds it gone
// through the liveness check.
void FreeRecordCopyAt(const TKrellCode& code, TKrellScriptObject* record, int32_t depth)
{
    if (depth <= 64) {
        for (int32_t i = 0; i < record->Properties.Count(); ++i) {
            const TKrellProperty& p = *record->Properties.GetRecord(i);
            if (p.IsStatic())
                continue;
            const Variant& v = p.ValuePtr != nullptr ? *p.ValuePtr : p.Value;
            TKrellScriptObject* nested = LiveObject(code, v);
            if (nested == nullptr || nested == record)
                continue;
            if (IsRecordCopy(*nested))
                FreeRecordCopyAt(code, nested, depth + 1);
            else if (const TKrellArray* storage = StaticArrayStorage(code, *record, v))
                FreeStaticArrayStorage(code, nested, *storage, depth);
        }
    }
    code.Scripter->ScriptObjects->RemoveObject(record);
}

// A static array owns its elements: into takes source's elements, over the storage it holds when that has the
// same shape, else as new storage. Records held by elements (arrays of records, arrays of static arrays) are
// copied too.
void CopyStaticArrayStorage(const TKrellCode& code, Variant& into, const TKrellArray& source, int32_t depth,
                            TReplacedCopies& replaced)
{
    TKrellScriptObject* held = LiveObject(code, into);
    auto* target = held != nullptr && held->ClassRec != nullptr && held->ClassRec->Kind == ckStaticArray
                       ? dynamic_cast<TKrellArray*>(held->GetInstance())
                       : nullptr;
    if (target == &source)
        target = nullptr;
    else if (target != nullptr && (target->Sizes != source.Sizes || target->ElemTypeId != source.ElemTypeId ||
                                   target->ElemSize != source.ElemSize)) {
        // Storage of another shape that into owned goes before into takes new storage.
        FreeStaticArrayStorage(code, held, *target, depth);
        into.Clear();
        target = nullptr;
    }
    if (target == nullptr) {
        std::vector<int32_t> bounds(source.Sizes.begin(), source.Sizes.end());
        for (int32_t& b : bounds)
            --b;
        auto owned = std::make_unique<TKrellArray>(std::span<const int32_t>(bounds), source.ElemTypeId);
        if (owned->ElemSize != source.ElemSize || owned->ElementCount != source.ElementCount) {
            source.Duplicate(into);
            return;
        }
        target = owned.get();
        into = ScriptObjectToVariant(NewArrayObject(*code.Scripter, std::move(owned)));
    }
    if (source.HasTypedElements()) {
        target->AssignElements(source);
        return;
    }
    for (int32_t p = 0; p < source.ElementCount; ++p) {
        const Variant& from = *static_cast<const Variant*>(source.ElementPtr(p));
        Variant& to = *static_cast<Variant*>(target->ElementPtr(p));
        TKrellScriptObject* nested = LiveObject(code, from);
        if (nested == nullptr || nested->ClassRec == nullptr || nested->ClassRec->Kind != ckRecord) {
            to = from;
            continue;
        }
        TKrellScriptObject* element = LiveObject(code, to);
        if (element == nullptr || element == nested || !CopyRecordInto(code, *element, *nested, depth + 1, replaced)) {
            to = CopyRecordObject(code, *nested);
            // The copy the element held before (a record of another class) goes with its replacement.
            if (element != nullptr && element != nested && IsRecordCopy(*element))
                replaced.emplace_back(element, depth + 1);
        }
    }
}

} // namespace

Variant CopyRecordObject(const TKrellCode& code, TKrellScriptObject& record)
{
    TKrellScriptObject* copy = CreateInstance(record.ClassRec, {});
    copy->LifeMark = 1;
    // A record over host memory holds as many bytes as its class's own block.
    if (record.Data != nullptr && copy->Data != nullptr &&
        (record.DataSize == copy->DataSize || (record.ExternalData != 0 && record.ClassRec == copy->ClassRec)))
        std::memcpy(copy->Data, record.Data, static_cast<size_t>(copy->DataSize));
    for (int32_t i = 0; i < record.Properties.Count(); ++i) {
        const TKrellProperty& p = *record.Properties.GetRecord(i);
        if (p.IsStatic())
            continue;
        Variant v = p.ValuePtr != nullptr ? *p.ValuePtr : p.Value;
        if (TKrellScriptObject* nested = LiveObject(code, v);
            nested != nullptr && nested->ClassRec != nullptr && nested->ClassRec->Kind == 2)
            v = CopyRecordObject(code, *nested);
        else if (const TKrellArray* storage = StaticArrayStorage(code, record, v)) {
            // Into new storage: nothing is replaced.
            TReplacedCopies none;
            CopyStaticArrayStorage(code, v, *storage, 0, none);
        }
        TKrellProperty* q = copy->AddProperty(record.Properties.GetKey(i), nullptr, p.Member);
        *q->ValuePtr = v;
    }
    return ScriptObjectToVariant(copy);
}

void FreeRecordCopy(const TKrellCode& code, TKrellScriptObject& record)
{
    FreeRecordCopyAt(code, &record, 0);
}

bool IsHostArrayObject(const TKrellScriptObject& object)
{
    const TKrellClassDefinition* d = object.ClassRec != nullptr ? object.ClassRec->HostDefinition : nullptr;
    return d != nullptr && d->ClassKind == ckStaticArray && d->IsStaticArray != 0 &&
           dynamic_cast<const TKrellArray*>(object.GetInstance()) != nullptr;
}

namespace {

constexpr int32_t MaxCopyDepth = 64;

// A live array object of a registered static-array type behind a value; nil for anything else.
TKrellScriptObject* LiveHostArray(const TKrellCode& code, const Variant& v)
{
    TKrellScriptObject* object = LiveObject(code, v);
    return object != nullptr && IsHostArrayObject(*object) ? object : nullptr;
}

TKrellArray& ElementsOf(const TKrellScriptObject& object)
{
    return *static_cast<TKrellArray*>(object.GetInstance());
}

Variant CopyHostArrayAt(const TKrellCode& code, const TKrellScriptObject& source, int32_t depth);

// Whether elements of the array may refer to arrays of their own (a matrix's rows, held as objects).
bool MayHoldRows(const TKrellArray& array)
{
    return !array.HasTypedElements() || array.ElemTypeId == typeCLASS;
}

// Copies source's elements over into's, an array of the same shape; rows held by elements (a matrix's) are copied
// into the rows into holds, or as new copies. False, with nothing changed, for another shape.
bool CopyHostArrayInto(const TKrellCode& code, TKrellArray& into, const TKrellArray& source, int32_t depth)
{
    if (&into == &source || into.Sizes != source.Sizes || into.ElemTypeId != source.ElemTypeId ||
        into.ElemSize != source.ElemSize || into.ElementCount != source.ElementCount)
        return false;
    if (!MayHoldRows(source))
        return into.AssignElements(source);
    Variant from, to;
    for (int32_t p = 0; p < source.ElementCount; ++p) {
        source.GetElement(p, from);
        const TKrellScriptObject* row = depth < MaxCopyDepth ? LiveHostArray(code, from) : nullptr;
        if (row == nullptr) {
            into.PutElement(p, from);
            continue;
        }
        into.GetElement(p, to);
        TKrellScriptObject* held = LiveHostArray(code, to);
        if (held == nullptr || held == row || held->ClassRec != row->ClassRec ||
            !CopyHostArrayInto(code, ElementsOf(*held), ElementsOf(*row), depth + 1))
            into.PutElement(p, CopyHostArrayAt(code, *row, depth + 1));
    }
    return true;
}

Variant CopyHostArrayAt(const TKrellCode& code, const TKrellScriptObject& source, int32_t depth)
{
    TKrellScriptObject* copy = CreateInstance(source.ClassRec, {});
    copy->LifeMark = 1;
    auto* elements = dynamic_cast<TKrellArray*>(copy->GetInstance());
    if (elements == nullptr || !CopyHostArrayInto(code, *elements, ElementsOf(source), depth)) {
        code.Scripter->ScriptObjects->RemoveObject(copy);
        return ScriptObjectToVariant(const_cast<TKrellScriptObject*>(&source));
    }
    return ScriptObjectToVariant(copy);
}

} // namespace

Variant CopyHostArrayObject(const TKrellCode& code, const TKrellScriptObject& array)
{
    return CopyHostArrayAt(code, array, 0);
}

void FreeHostArrayObject(const TKrellCode& code, TKrellScriptObject& array)
{
    std::vector<std::pair<TKrellScriptObject*, int32_t>> doomed{{&array, 0}};
    while (!doomed.empty()) {
        auto [object, depth] = doomed.back();
        doomed.pop_back();
        const TKrellArray& elements = ElementsOf(*object);
        Variant element;
        if (MayHoldRows(elements) && depth < MaxCopyDepth)
            for (int32_t p = 0; p < elements.ElementCount; ++p) {
                elements.GetElement(p, element);
                if (TKrellScriptObject* row = LiveHostArray(code, element); row != nullptr && row != object)
                    doomed.emplace_back(row, depth + 1);
            }
        code.Scripter->ScriptObjects->RemoveObject(object);
    }
}

namespace {

// Copies the record source into the record target of the same class, field by field (records held in fields
// likewise, or as new copies), so that assigning records again and again makes no new objects. False, with nothing
// changed, when target cannot take it in place: another class or layout, host memory, a permanent object.
bool CopyRecordInto(const TKrellCode& code, TKrellScriptObject& target, TKrellScriptObject& source, int32_t depth,
                    TReplacedCopies& replaced)
{
    if (&target == &source || target.ClassRec != source.ClassRec || target.LifeMark < 1 || target.ExternalData != 0 ||
        source.ExternalData != 0 || target.DataSize != source.DataSize ||
        (target.Data == nullptr) != (source.Data == nullptr) ||
        target.Properties.Count() != source.Properties.Count() || depth > 64)
        return false;
    for (int32_t i = 0; i < source.Properties.Count(); ++i) {
        const TKrellProperty& p = *source.Properties.GetRecord(i);
        if (p.IsStatic())
            continue;
        const TKrellProperty* q = target.FindProperty(source.Properties.GetKey(i));
        if (q == nullptr || q->ValuePtr == nullptr || q->IsStatic())
            return false;
    }
    if (source.Data != nullptr && source.DataSize > 0)
        std::memcpy(target.Data, source.Data, static_cast<size_t>(source.DataSize));
    for (int32_t i = 0; i < source.Properties.Count(); ++i) {
        const TKrellProperty& p = *source.Properties.GetRecord(i);
        if (p.IsStatic())
            continue;
        Variant& into = *target.FindProperty(source.Properties.GetKey(i))->ValuePtr;
        const Variant& from = p.ValuePtr != nullptr ? *p.ValuePtr : p.Value;
        TKrellScriptObject* nested = LiveObject(code, from);
        if (nested == nullptr || nested->ClassRec == nullptr || nested->ClassRec->Kind != 2) {
            if (const TKrellArray* storage = StaticArrayStorage(code, source, from))
                CopyStaticArrayStorage(code, into, *storage, depth, replaced);
            else
                into = from;
            continue;
        }
        TKrellScriptObject* held = LiveObject(code, into);
        if (held == nullptr || !CopyRecordInto(code, *held, *nested, depth + 1, replaced)) {
            into = CopyRecordObject(code, *nested);
            // The copy the field held before (a record of another class) goes with its replacement.
            if (held != nullptr && held != nested && IsRecordCopy(*held))
                replaced.emplace_back(held, depth + 1);
        }
    }
    return true;
}

// The result record of a script function that the call just before the assignment left in a temporary: every
// record a function returns is a copy of its own (a result record, or a copy an assignment to Result made), so once
// the assignment has copied it nothing needs it. It goes, and the temporary holds nothing. A temporary filled in
// any other way (an element or a field read) may hold a record that lives on elsewhere and is kept.
// The result of a host routine that the call just before left in the temporary sourceId: the object the call made
// for it, which nothing else refers to.
bool IsHandedHostResult(TKrellCode& code, int32_t sourceId, const TKrellScriptObject& object)
{
    if (sourceId <= 0 || code.PC <= 1 || code.HandedHostResults.empty() ||
        !code.IsHandedHostResultObject(object, object.Serial))
        return false;
    const TKrellInstruction& call = code.Prog[static_cast<size_t>(code.PC) - 1];
    const Variant* slot = code.SymbolTable->GetAddress(sourceId);
    return (call.Op == OP_CALL || call.Op == OP_CALL_FOP) && call.Res == sourceId && slot != nullptr &&
           slot->VType == varMachineObject && slot->VPointer == &object;
}

// The result record of a script function, or the record a host routine made for its result, that the call just
// before the assignment left in a temporary: every record a function returns is a copy of its own (a result
// record, or a copy an assignment to Result made), so once the assignment has copied it nothing needs it. It goes,
// and the temporary holds nothing. A temporary filled in any other way (an element or a field read) may hold a
// record that lives on elsewhere and is kept.
void FreeHandedRecord(TKrellCode& code, int32_t sourceId, TKrellScriptObject* record)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    if (sourceId <= 0 || code.PC <= 1 || st.GetKind(sourceId) != KindVAR || !IsRecordCopy(*record))
        return;
    if (IsHandedHostResult(code, sourceId, *record)) {
        code.ForgetHandedHostResult(*record);
        st.GetAddress(sourceId)->Clear();
        FreeRecordCopy(code, *record);
        return;
    }
    const TKrellInstruction& call = code.Prog[static_cast<size_t>(code.PC) - 1];
    if ((call.Op != OP_CALL && call.Op != OP_CALL_FOP) || call.Res != sourceId || call.Arg1 <= 0 ||
        st.GetKind(call.Arg1) != KindSUB)
        return;
    Variant* slot = st.GetAddress(sourceId);
    if (slot == nullptr || slot->VType != varMachineObject || slot->VPointer != record ||
        !st.GetName(sourceId).starts_with("$$"))
        return;
    slot->Clear();
    FreeRecordCopy(code, *record);
}

// Assigns the array object source of a registered static-array type: the target takes a copy of its own, into the
// array it holds when that is of the same type. The array a host routine made for its result goes once copied,
// or becomes the target's own. False when the target takes the value through the general path (v then holds
// what it takes).
bool AssignHostArray(TKrellCode& code, const TKrellInstruction& ins, TKrellScriptObject& source, Variant& v)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    if (st.GetKind(ins.Res) != KindREF) {
        TKrellScriptObject* held = LiveObject(code, *DerefVariant(st.GetAddress(ins.Res)));
        if (held == &source) {
            // The call wrote its result into the target's array already (or a := a).
            NotifyChangedVariable(code);
            ++code.PC;
            return true;
        }
        if (held != nullptr && held->ClassRec == source.ClassRec && IsHostArrayObject(*held) &&
            CopyHostArrayInto(code, ElementsOf(*held), ElementsOf(source), 0)) {
            if (IsHandedHostResult(code, ins.Arg2, source)) {
                code.ForgetHandedHostResult(source);
                st.GetAddress(ins.Arg2)->Clear();
                FreeHostArrayObject(code, source);
            }
            NotifyChangedVariable(code);
            ++code.PC;
            return true;
        }
    }
    if (IsHandedHostResult(code, ins.Arg2, source))
        code.ForgetHandedHostResult(source);
    else
        v = CopyHostArrayObject(code, source);
    return false;
}

TResultInTarget& ResultInTarget()
{
    return KrellResultInTarget;
}

// A variable of a dynamic-array type given an array of values (a literal, say) holds a new array of its own type
// with those elements, converted to its element type, in a block of its own, as SetLength and element writes
// would make it: the host routines that take its elements find them there.
Variant DynArrayOfElements(TKrellClassRec& arrayClass, const TKrellArray& items)
{
    TKrellScriptObject* array = NewDynArrayObject(arrayClass);
    SetDynArrayLength(*array, items.ElementCount);
    for (int32_t i = 0; i < items.ElementCount; ++i)
        PutDynArrayElement(*array, i, items.GetElement(i));
    return ScriptObjectToVariant(array);
}

// The class of the dynamic-array type that a declared type id names; nil for any other type.
TKrellClassRec* DynArrayClassOfType(const TKrellCode& code, int32_t typeId)
{
    const TKrellSymbolTable& st = *code.SymbolTable;
    if (typeId < KrellBaseTypeCount || typeId > st.Card)
        return nullptr;
    TKrellClassRec* c = code.ClassList->FindClass(st.GetName(typeId));
    return c != nullptr && c->HostDefinition != nullptr && c->HostDefinition->ClassKind == ckDynArray ? c : nullptr;
}

// An array of values (a literal) given to a slot that holds a dynamic array, or is declared as one: a new array of
// that type with those elements. Nil for anything else.
bool DynArrayOfLiteral(const TKrellCode& code, const Variant& held, const Variant& value, int32_t arrayType,
                       Variant& made)
{
    const TKrellScriptObject* o = LiveObject(code, value);
    const TKrellArray* items =
        o != nullptr && o->ClassRec != nullptr && o->ClassRec->Kind == ckStaticArray ? ScriptValueToArray(value) : nullptr;
    if (items == nullptr || items->DimCount != 1)
        return false;
    TKrellScriptObject* h = LiveObject(code, held);
    TKrellClassRec* c = h != nullptr && IsDynArrayObject(*h) ? h->ClassRec : DynArrayClassOfType(code, arrayType);
    if (c == nullptr)
        return false;
    made = DynArrayOfElements(*c, *items);
    return true;
}

// Whether the assignment gives a WITH block its object: the compiler's temporary that the next instruction opens.
bool OpensWithBlock(const TKrellCode& code, const TKrellInstruction& ins)
{
    if (code.PC >= code.Card || ins.Res <= 0 || ins.Res != ins.Arg1)
        return false;
    const TKrellInstruction& next = code.Prog[static_cast<size_t>(code.PC) + 1];
    return next.Op == OP_BEGIN_WITH && next.Arg1 == ins.Res && code.SymbolTable->GetName(ins.Res).starts_with("$$");
}

// Whether the assignment at PC copies the object that the call before it wrote its result into, into the variable
// that holds that object: what the general path finds as "held == source". The note goes either way.
bool ResultIsInTargetAlready(TKrellCode& code, const TKrellInstruction& ins)
{
    TResultInTarget& note = ResultInTarget();
    if (note.Code != &code || note.PC != code.PC)
        return false;
    note.Code = nullptr;
    const TKrellSymbolTable& st = *code.SymbolTable;
    if (note.Removals != ScriptObjectRemovals() || ins.Arg2 <= 0 || ins.Res <= 0 || st.GetKind(ins.Arg2) != KindVAR ||
        st.GetKind(ins.Res) == KindREF)
        return false;
    auto refersToObject = [&note](const Variant& v) {
        return v.VType == varMachineObject && v.VPointer == note.Object && VariantObjectSerial(v) == note.Serial;
    };
    return refersToObject(*DerefVariant(st.GetAddress(ins.Arg2))) &&
           refersToObject(*DerefVariant(st.GetAddress(ins.Res)));
}

// A scalar stored into a field whose slot a member reference found before: the field has no write routine and no
// declared length (the slot is remembered only for such), and an Integer, a Boolean or a Double that needs no
// rounding to the target's type is stored as it is, as the general path would store it.
bool AssignedToKnownField(TKrellCode& code, const TKrellInstruction& ins)
{
    const TKrellSymbolTable& st = *code.SymbolTable;
    if (code.Scripter->OnChangedVariable || ins.Res <= 0 || ins.Arg2 <= 0 || st.Rec(ins.Res).Knd != KindREF)
        return false;
    const Variant* source = KnownSlot(st, ins.Arg2);
    if (source == nullptr || !(source->VType == varInteger || source->VType == varBoolean ||
                               (source->VType == varDouble && st.GetTypeId(ins.Arg1) != typeINTEGER)))
        return false;
    return StoredInKnownResult(code, st, ins, *source);
}

} // namespace

void FindOperatorRoutine(TKrellCode& code, const char* name, const Variant& left, const Variant& /*right*/)
{
    FindUnaryOperatorRoutine(code, name, left);
}

void FindUnaryOperatorRoutine(TKrellCode& code, const char* name, const Variant& operand)
{
    if (!code.Scripter->ScriptObjects->IsLiveReference(operand))
        return;
    const TKrellScriptObject* o = VariantToScriptObject(operand);
    if (o->ClassRec == nullptr)
        return;
    const int32_t nameIndex = NameIndexOf(name, *code.Scripter);
    if (const TKrellProperty* p = o->FindProperty(nameIndex)) {
        const Variant& v = p->ValuePtr != nullptr ? *p->ValuePtr : p->Value;
        if (code.Scripter->ScriptObjects->IsLiveReference(v)) {
            const TKrellScriptObject* held = VariantToScriptObject(v);
            if (held->ClassRec != nullptr) {
                code.Prog[code.PC].MemberId = held->ClassRec->ClassId;
                return;
            }
        }
    }
    if (const TKrellMemberRec* m = o->ClassRec->FindMember(nameIndex, 0, code.UpCase))
        code.Prog[code.PC].MemberId = m->Id;
}

void CallOperatorRoutine(TKrellCode& code)
{
    const TKrellInstruction ins = code.Prog[code.PC];
    code.Stack.Push(code.PC + 1);
    code.Stack.Push(code.Optimize ? 1 : 0);
    code.Optimize = false;
    code.AddInstruction(OP_PUSH, ins.Arg1, 0, 0);
    code.AddInstruction(OP_PUSH, ins.Arg2, 0, 0);
    code.AddInstruction(OP_CALL, ins.MemberId, 2, ins.Res);
    code.AddInstruction(OP_RET_OPERATOR, 0, 0, 0);
    code.PC = code.Card - 3;
}

void CallUnaryOperatorRoutine(TKrellCode& code)
{
    const TKrellInstruction ins = code.Prog[code.PC];
    code.Stack.Push(code.PC + 1);
    code.Stack.Push(code.Optimize ? 1 : 0);
    code.Optimize = false;
    code.AddInstruction(OP_PUSH, ins.Arg1, 0, 0);
    code.AddInstruction(OP_CALL, ins.MemberId, 1, ins.Res);
    code.AddInstruction(OP_RET_OPERATOR, 0, 0, 0);
    code.PC = code.Card - 2;
}

void OperRetOperator(TKrellCode& code)
{
    const int32_t records = code.Prog[code.PC - 1].Arg2 == 2 ? 4 : 3;
    code.Optimize = code.Stack.Pop() != 0;
    code.PC = static_cast<int32_t>(code.Stack.Pop());
    for (int32_t i = 0; i < records; ++i)
        code.Prog[static_cast<size_t>(code.Card - i)] = TKrellInstruction{};
    code.Card -= records;
}

namespace {

// Whether the sum at PC goes into its own first operand while that holds an end of the Integer range: only then can
// it be a for loop's last step (asked inline, as every sum that the fast forms leave comes this way).
[[gnu::always_inline]] inline bool SumIntoItselfAtRangeEnd(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    if (ins.Res <= 0 || ins.Res != ins.Arg1 || ins.Res >= code.SymbolTable->RecordCapacity())
        return false;
    const Variant* slot = code.SymbolTable->Rec(ins.Res).Addr;
    if (slot == nullptr)
        return false;
    const Variant* value = DerefVariant(slot);
    return value != nullptr && value->VType == varInteger &&
           (value->VInteger == std::numeric_limits<int32_t>::max() ||
            value->VInteger == std::numeric_limits<int32_t>::min());
}

} // namespace

void OperPlus(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    if (AppendedInPlace(code))
        return;
    if (RanOnKnownSlots(
            code, [](int32_t x, int32_t y, int32_t* r) { return __builtin_add_overflow(x, y, r); },
            [](double x, double y) { return x + y; }))
        return;
    if (SumIntoItselfAtRangeEnd(code) && EndedCountedLoopAtRangeEnd(code))
        return;
    Binary(code, TFastOp{OP_PLUS}, [&code](const Variant& a, const Variant& b) {
        Variant r;
        if (BothScriptArrays(a, b)) {
            SetUnion(a, b, r);
        } else {
            if (a.VType == varString && b.VType == varString)
                CheckValueSize(*code.Scripter, static_cast<int64_t>(a.VString->size() + b.VString->size()));
            r = a + b;
        }
        return r;
    });
}

void OperMinus(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    if (RanOnKnownSlots(
            code, [](int32_t x, int32_t y, int32_t* r) { return __builtin_sub_overflow(x, y, r); },
            [](double x, double y) { return x - y; }))
        return;
    Binary(code, TFastOp{OP_MINUS}, [](const Variant& a, const Variant& b) {
        Variant r;
        if (BothScriptArrays(a, b))
            SetDifference(a, b, r);
        else
            r = a - b;
        return r;
    });
}

void OperMult(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    if (RanOnKnownSlots(
            code, [](int32_t x, int32_t y, int32_t* r) { return __builtin_mul_overflow(x, y, r); },
            [](double x, double y) { return x * y; }))
        return;
    Binary(code, TFastOp{OP_MULT}, [](const Variant& a, const Variant& b) {
        Variant r;
        if (BothScriptArrays(a, b))
            SetIntersection(a, b, r);
        else
            r = a * b;
        return r;
    });
}

void OperMod(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    Binary(code, TFastOp{OP_MOD}, [](const Variant& a, const Variant& b) { return a % b; });
}

namespace {

// Whether a row's value is its slot's (no member reference, no host definition).
bool IsSlotKind(const TKrellSymbolRec& r)
{
    switch (r.Knd) {
    case KindREF:
    case KindHVAR:
    case KindHCONST:
    case KindHOBJECT:
    case KindHINTF:
        return false;
    default:
        return r.Addr != nullptr;
    }
}

// DIV of two Integers held by slots, into a slot: the quotient written straight into the target, as the general
// path leaves it. False, with nothing changed, for anything else (a zero divisor included).
bool IntegerQuotient(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    if (ins.Arg1 <= 0 || ins.Arg2 <= 0 || ins.Res <= 0)
        return false;
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellSymbolRec& ra = st.Rec(ins.Arg1);
    const TKrellSymbolRec& rb = st.Rec(ins.Arg2);
    const TKrellSymbolRec& rr = st.Rec(ins.Res);
    if (!IsSlotKind(ra) || !IsSlotKind(rb) || !IsSlotKind(rr))
        return false;
    const Variant& a = *DerefVariant(ra.Addr);
    const Variant& b = *DerefVariant(rb.Addr);
    if (a.VType != varInteger || b.VType != varInteger || b.VInteger == 0)
        return false;
    const int32_t x = a.VInteger, y = b.VInteger;
    // The lowest Integer divided by -1 wraps to itself.
    const int32_t q = y == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(x)) : x / y;
    // A target declared Double takes the quotient as a Double, as the assignment folded into it would.
    *DerefVariant(rr.Addr) = rr.Type == typeDOUBLE ? Variant(static_cast<double>(q)) : Variant(q);
    NotifyChangedVariable(code);
    ++code.PC;
    return true;
}

} // namespace

void OperIntDiv(TKrellCode& code)
{
    if (IntegerQuotient(code))
        return;
    Binary(code, TFastOp{OP_INT_DIV}, [](const Variant& a, const Variant& b) {
        const int32_t x = ToInt32(a), y = ToInt32(b);
        if (y == -1) // the lowest Integer divided by -1 wraps to itself
            return Variant(static_cast<int32_t>(0u - static_cast<uint32_t>(x)));
        return VarIntDiv(Variant(x), Variant(y));
    });
}

void OperPower(TKrellCode& code)
{
    Binary(code, TFastOp{},
           [](const Variant& a, const Variant& b) { return Variant(std::pow(a.AsDouble(), b.AsDouble())); });
}

void OperAnd(TKrellCode& code)
{
    Binary(code, TFastOp{OP_AND}, [](const Variant& a, const Variant& b) { return a & b; });
}

void OperOr(TKrellCode& code)
{
    Binary(code, TFastOp{OP_OR}, [](const Variant& a, const Variant& b) { return a | b; });
}

void OperXor(TKrellCode& code)
{
    Binary(code, TFastOp{OP_XOR}, [](const Variant& a, const Variant& b) { return a ^ b; });
}

void OperNot(TKrellCode& code)
{
    StoreResult(code, VarNot(TOperand(code, code.Prog[code.PC].Arg1).Get()), {OP_NOT});
}

void OperUnaryPlus(TKrellCode& code)
{
    if (CalledOperatorRoutine(code, true))
        return;
    Variant r;
    CopyScriptValue(ValueOf(code, code.Prog[code.PC].Arg1), r);
    StoreResult(code, r);
}

void OperUnaryMinus(TKrellCode& code)
{
    if (CalledOperatorRoutine(code, true))
        return;
    const TOperand a(code, code.Prog[code.PC].Arg1);
    Variant r = -a.Get();
    WrapForIntegerResult(code, a.Get(), a.Get(), r);
    StoreResult(code, r, {OP_UNARY_MINUS});
}

void OperLess(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    Binary(code, TFastOp{OP_LT}, [](const Variant& a, const Variant& b) {
        return Variant(BothScriptArrays(a, b) ? SetIsProperSubset(a, b) : a < b);
    });
}

void OperGreater(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    Binary(code, TFastOp{OP_GT}, [](const Variant& a, const Variant& b) {
        return Variant(BothScriptArrays(a, b) ? SetIsProperSubset(b, a) : a > b);
    });
}

void OperLessOrEqual(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    Binary(code, TFastOp{OP_LE}, [](const Variant& a, const Variant& b) {
        return Variant(BothScriptArrays(a, b) ? SetIsSubset(a, b) : a <= b);
    });
}

void OperGreaterOrEqual(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    Binary(code, TFastOp{OP_GE}, [](const Variant& a, const Variant& b) {
        return Variant(BothScriptArrays(a, b) ? SetIsSubset(b, a) : a >= b);
    });
}

void OperEqual(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const TKrellSymbolTable& st = *code.SymbolTable;
    StoreBoolean(code,
                 ScriptValuesEqual(code.Scripter, TOperand(code, ins.Arg1), TOperand(code, ins.Arg2),
                                   st.GetTypeId(ins.Arg1), st.GetTypeId(ins.Arg2)),
                 {OP_EQ});
}

void OperNotEqual(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const TKrellSymbolTable& st = *code.SymbolTable;
    StoreBoolean(code,
                 !ScriptValuesEqual(code.Scripter, TOperand(code, ins.Arg1), TOperand(code, ins.Arg2),
                                    st.GetTypeId(ins.Arg1), st.GetTypeId(ins.Arg2)),
                 {OP_NE});
}

void OperIdentical(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    StoreBoolean(code, ScriptValuesEqual(code.Scripter, TOperand(code, ins.Arg1), TOperand(code, ins.Arg2), -1, -1),
                 {OP_EQ});
}

void OperNotIdentical(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    StoreBoolean(code, !ScriptValuesEqual(code.Scripter, TOperand(code, ins.Arg1), TOperand(code, ins.Arg2), -1, -1),
                 {OP_NE});
}

void OperDivide(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant a = ValueOf(code, ins.Arg1), b = ValueOf(code, ins.Arg2);
    if (IsObject(a) && IsObject(b)) {
        if (CalledRoutineOfObjects(code, "op_Division", a, b))
            return;
        StoreResult(code, Number(a) / Number(b), {OP_DIVIDE});
        return;
    }
    StoreResult(code, a / b, {OP_DIVIDE});
}

void OperPlusEx(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant a = ValueOf(code, ins.Arg1), b = ValueOf(code, ins.Arg2);
    if (IsStringValue(a) || IsStringValue(b) || IsStringObject(a) || IsStringObject(b)) {
        StoreResult(code, Variant(ToScriptString(a) + ToScriptString(b)), {OP_PLUS, true});
        return;
    }
    if (DateArithmetic(code, a, b, false) || CalledRoutineOfObjects(code, "op_Addition", a, b))
        return;
    StoreResult(code, Number(a) + Number(b), {OP_PLUS, true});
}

void OperMinusEx(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant a = ValueOf(code, ins.Arg1), b = ValueOf(code, ins.Arg2);
    if (DateArithmetic(code, a, b, true) || CalledRoutineOfObjects(code, "op_Subtraction", a, b))
        return;
    StoreResult(code, Number(a) - Number(b), {OP_MINUS, true});
}

void OperMultEx(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant a = ValueOf(code, ins.Arg1), b = ValueOf(code, ins.Arg2);
    if (CalledRoutineOfObjects(code, "op_Multiply", a, b))
        return;
    StoreResult(code, Number(a) * Number(b), {OP_MULT, true});
}

void OperModEx(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant a = ValueOf(code, ins.Arg1), b = ValueOf(code, ins.Arg2);
    if (CalledRoutineOfObjects(code, "op_Modulus", a, b))
        return;
    StoreResult(code, Number(a) % Number(b), {OP_MOD, true});
}

void OperDivideEx(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant a = ValueOf(code, ins.Arg1), b = ValueOf(code, ins.Arg2);
    const Variant divisor = Number(b);
    if (VarIsNumeric(divisor) && divisor.AsDouble() == 0) {
        StoreResult(code, Variant(KrellNaN), {OP_DIVIDE, true});
        return;
    }
    if (CalledRoutineOfObjects(code, "op_Division", a, b))
        return;
    StoreResult(code, Number(a) / divisor, {OP_DIVIDE, true});
}

void OperUnaryMinusEx(TKrellCode& code)
{
    if (CalledOperatorRoutine(code, true))
        return;
    const Variant a = ValueOf(code, code.Prog[code.PC].Arg1);
    if (IsObject(a)) {
        FindUnaryOperatorRoutine(code, "op_Negation", a);
        if (CalledOperatorRoutine(code, true))
            return;
    }
    StoreResult(code, -Number(a), {OP_UNARY_MINUS, true});
}

void OperLeftShift(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    Binary(code, TFastOp{OP_LEFT_SHIFT}, [](const Variant& a, const Variant& b) { return VarShl(a, b); });
}

void OperLeftShiftEx(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant a = ValueOf(code, ins.Arg1), b = ValueOf(code, ins.Arg2);
    if (CalledRoutineOfObjects(code, "op_LeftShift", a, b))
        return;
    StoreResult(code, VarShl(Number(a), Number(b)), {OP_LEFT_SHIFT});
}

void OperRightShift(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant a = ValueOf(code, ins.Arg1), b = ValueOf(code, ins.Arg2);
    if (CalledRoutineOfObjects(code, "op_RightShift", a, b))
        return;
    StoreResult(code, VarShr(Number(a), Number(b)), {OP_RIGHT_SHIFT});
}

void OperRightShiftEx(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    Binary(code, TFastOp{OP_RIGHT_SHIFT}, [](const Variant& a, const Variant& b) {
        Variant x, y;
        ToScriptInt64(a, x);
        ToScriptInt64(Variant(x), x);
        ToScriptNumber(b, y);
        return VarShr(x, y);
    });
}

void OperUnsignedRightShift(TKrellCode& code)
{
    Binary(code, TFastOp{OP_UNSIGNED_RIGHT_SHIFT}, [](const Variant& a, const Variant& b) {
        Variant r;
        UnsignedShiftRight(ToInt32(a), ToInt32(b), r);
        return r;
    });
}

void OperUnsignedRightShiftEx(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant a = ValueOf(code, ins.Arg1), b = ValueOf(code, ins.Arg2);
    if (CalledRoutineOfObjects(code, "op_UnsignedRightShift", a, b))
        return;
    Variant r;
    UnsignedShiftRight(ToScriptInteger(a), ToScriptInteger(b), r);
    StoreResult(code, r, {OP_UNSIGNED_RIGHT_SHIFT});
}

// The JavaScript comparisons: a routine of the operator for two objects, else the loose rules.
#define VX_KRELL_COMPARISON_EX(Handler, RoutineName, Compute)                   \
    void Handler(TKrellCode& code)                                              \
    {                                                                           \
        if (CalledOperatorRoutine(code))                                        \
            return;                                                             \
        const TKrellInstruction& ins = code.Prog[code.PC];                      \
        const Variant a = ValueOf(code, ins.Arg1), b = ValueOf(code, ins.Arg2); \
        if (CalledRoutineOfObjects(code, RoutineName, a, b))                    \
            return;                                                             \
        Compute;                                                                \
    }

VX_KRELL_COMPARISON_EX(OperEqualEx, "op_Equality", StoreBoolean(code, ScriptEquals(a, b), {OP_EQ, true}))
VX_KRELL_COMPARISON_EX(OperNotEqualEx, "op_Inequality", StoreBoolean(code, !ScriptEquals(a, b), {OP_NE, true}))
VX_KRELL_COMPARISON_EX(OperLessEx, "op_LessThan", StoreOrdering(code, ScriptLessResult(a, b), false, {OP_LT, true}))
VX_KRELL_COMPARISON_EX(OperGreaterEx, "op_GreaterThan",
                       StoreOrdering(code, ScriptLessResult(b, a), false, {OP_GT, true}))
VX_KRELL_COMPARISON_EX(OperLessOrEqualEx, "op_LessThanOrEqual",
                       StoreOrdering(code, ScriptLessResult(b, a), true, {OP_LE, true}))
VX_KRELL_COMPARISON_EX(OperGreaterOrEqualEx, "op_GreaterThanOrEqual",
                       StoreOrdering(code, ScriptLessResult(a, b), true, {OP_GE, true}))
#undef VX_KRELL_COMPARISON_EX

void OperIdenticalEx(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant a = ValueOf(code, ins.Arg1), b = ValueOf(code, ins.Arg2);
    if (CalledRoutineOfObjects(code, "op_StrictEquality", a, b))
        return;
    StoreBoolean(code, StrictEquals(a, b), {OP_EQ, true});
}

void OperNotIdenticalEx(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant a = ValueOf(code, ins.Arg1), b = ValueOf(code, ins.Arg2);
    if (CalledRoutineOfObjects(code, "op_StrictInequality", a, b))
        return;
    StoreBoolean(code, !StrictEquals(a, b), {OP_NE, true});
}

void NoteResultInTarget(const TKrellCode& code, const Variant& result)
{
    ResultInTarget() = {&code, code.PC + 1, result.VPointer, VariantObjectSerial(result), ScriptObjectRemovals()};
}

void OperAssign(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    if (ResultIsInTargetAlready(code, ins)) {
        NotifyChangedVariable(code);
        ++code.PC;
        return;
    }
    if (AssignedToKnownField(code, ins))
        return;
    TryFastOp(code, OP_ASSIGN_FOP, false);
    TKrellSymbolTable& st = *code.SymbolTable;
    Variant v = ValueOf(code, ins.Arg2);
    st.GetVariant(ins.Res, code.AssignTarget);
    // The record copy that the target held and that the assignment replaces.
    TKrellScriptObject* replaced = nullptr;
    if (TKrellScriptObject* o = LiveObject(code, v); o != nullptr && IsHostArrayObject(*o)) {
        if (AssignHostArray(code, ins, *o, v))
            return;
    } else if (o != nullptr && o->ClassRec != nullptr && o->ClassRec->Kind == ckStaticArray &&
               ScriptValueToArray(v) != nullptr) {
        // An array of values (a literal) into a variable or field of a dynamic-array type.
        if (st.GetKind(ins.Res) != KindREF) {
            if (Variant made; DynArrayOfLiteral(code, *DerefVariant(st.GetAddress(ins.Res)), v, 0, made))
                v = std::move(made);
        } else {
            const TKrellProperty* field = nullptr;
            const Variant* slot = st.RefSlot(ins.Res, true, field);
            if (Variant made; DynArrayOfLiteral(code, slot != nullptr ? *DerefVariant(slot) : Variant(), v,
                                                field != nullptr ? field->DeclaredTypeId() : 0, made))
                v = std::move(made);
        }
    } else if (o != nullptr && o->ClassRec != nullptr && o->ClassRec->Kind == 2 && OpensWithBlock(code, ins)) {
        // The object of a WITH block (an element, a field, a function's result) is that record itself, not a copy:
        // what the block writes reaches it.
    } else if (o != nullptr && o->ClassRec != nullptr && o->ClassRec->Kind == 2) {
        // A variable holding a record of that class takes the values into its own record.
        TKrellScriptObject* held = nullptr;
        if (st.GetKind(ins.Res) != KindREF) {
            held = LiveObject(code, *DerefVariant(st.GetAddress(ins.Res)));
            if (held == o) {
                // A host routine wrote its result into the target's record already (or r := r).
                NotifyChangedVariable(code);
                ++code.PC;
                return;
            }
            if (TReplacedCopies copies; held != nullptr && CopyRecordInto(code, *held, *o, 0, copies)) {
                FreeHandedRecord(code, ins.Arg2, o);
                // One copy may have gone with another that held it.
                for (const auto& [copy, depth] : copies)
                    if (code.Scripter->ScriptObjects->IsLiveObject(copy))
                        FreeRecordCopyAt(code, copy, depth);
                NotifyChangedVariable(code);
                ++code.PC;
                return;
            }
        }
        v = CopyRecordObject(code, *o);
        if (held != nullptr && held != o && IsRecordCopy(*held))
            replaced = held;
        FreeHandedRecord(code, ins.Arg2, o);
    }

    const int32_t typeId = st.GetTypeId(ins.Arg1);
    if (typeId == typeSTRING && st.GetCount(ins.Arg1) > 0 && IsStringValue(v)) {
        const std::string text = v.AsString();
        const auto count = static_cast<size_t>(st.GetCount(ins.Arg1));
        if (text.size() > count)
            v = Variant(text.substr(0, count));
    } else {
        FitToDeclaredType(typeId, v);
    }

    if (st.GetKind(ins.Res) == KindREF) {
        // A property of an object: a write routine is entered like a call with the value as its argument and the
        // object as Self, and the run comes back after the assignment; a field accessor or the property's own slot
        // takes the value.
        TKrellScriptObject* object = st.RefObject(ins.Res);
        const TKrellProperty* p = object->FindProperty(st.GetNameIndex(ins.Res));
        if (const int32_t writer = p != nullptr ? p->WriteId() : 0; writer > 0 && st.GetKind(writer) == KindSUB) {
            const int32_t position = code.PC;
            code.PropertyValue = v;
            NotifyChangedVariable(code);
            code.Stack.PushPtr(&code.PropertyValue);
            CallScriptRoutine(code, writer, 1, false, 0, DerefVariant(st.GetAddress(ins.Res)));
            // The object decides the routine at each assignment.
            code.Prog[position].CodeAddr = 0;
            code.Prog[position].RoutineId = 0;
            return;
        }
        st.SetValue(ins.Res, v);
        NotifyChangedVariable(code);
        ++code.PC;
        return;
    }
    {
        TKrellScriptObject* target = LiveObject(code, code.AssignTarget);
        if (TKrellScriptObject* source = LiveObject(code, v)) {
            if (source->ClassRec != nullptr && source->ClassRec->Kind == 4 && target != nullptr &&
                target->ClassRec != nullptr && target->ClassRec->Kind == 4) {
                // Interface objects: the target's object takes the interface reference.
                target->Intf = source->Intf;
                target->IntfObject = source->IntfObject;
                ++code.PC;
                return;
            }
            // Raising a permanent (0) or host-owned (-1) mark would hand the object to the sweep of run objects.
            if (target != nullptr && target->LifeMark > 0 && source->LifeMark > 0) {
                ++target->LifeMark;
                ++source->LifeMark;
            }
            // A host object's wrapper kept in a global outlives the routine that made it: the routine's end leaves
            // it to the end of the run.
            if (!code.TempObjects.empty() && !st.IsLocal(ins.Res))
                for (size_t i = code.TempObjects.size(); i-- > 0;)
                    if (code.TempObjects[i] == source) {
                        code.TempObjects.erase(code.TempObjects.begin() + static_cast<std::ptrdiff_t>(i));
                        break;
                    }
        } else if (IsEmptyOrNull(v) && target != nullptr && target->ClassRec != nullptr &&
                   target->ClassRec->Kind == 4) {
            target->Intf = nullptr;
            target->IntfObject = nullptr;
        }
    }
    st.SetValue(ins.Res, v);
    if (replaced != nullptr)
        FreeRecordCopy(code, *replaced);
    NotifyChangedVariable(code);
    ++code.PC;
}

void OperAssignAddress(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    TKrellSymbolTable& st = *code.SymbolTable;
    if (st.GetKind(ins.Arg2) == KindREF) {
        // A member of an object: a field is referred to in the object, any other member gives its own value.
        TKrellScriptObject* object = st.RefObject(ins.Arg2);
        bool fromAncestor = false;
        const TKrellMemberRec* m = st.FindMemberEx(ins.Arg2, st.GetMiscByte(ins.Res), object, fromAncestor);
        if (m == nullptr)
            throw TKrellScriptFailure("Function \"" + st.GetName(ins.Arg2) + "\" not found");
        Variant v;
        if (m->Kind == mkField) {
            TKrellProperty* field = object->FindProperty(m->GetNameIndex());
            if (field == nullptr)
                throw TKrellScriptFailure("Function \"" + st.GetName(ins.Arg2) + "\" not found");
            if (Variant* res = st.GetAddress(ins.Res); res != KrellUndefinedValue())
                res->Clear();
            // A reference into the object's own storage dies with the object.
            MakeRefVariant(field->ValuePtr, v, field->IsStatic() ? 0 : object->Serial);
        } else {
            st.GetVariant(m->Id, v);
        }
        st.GetVariant(ins.Arg2, code.ThisValue);
        st.SetValue(ins.Res, v);
        ++code.PC;
        return;
    }
    if (code.CallStack.Count() < 2)
        st.GetVariant(ins.Arg2, code.ThisValue);
    else
        st.GetVariant(st.GetSelfId(static_cast<int32_t>(code.CallStack.Top())), code.ThisValue);
    Variant v;
    if (st.GetKind(ins.Arg2) == KindVAR) {
        Variant* slot = st.GetAddress(ins.Arg2);
        Variant* res = st.GetAddress(ins.Res);
        if (DerefVariant(slot) == res) {
            // A reference to itself: the variable stays as it is.
            ++code.PC;
            return;
        }
        res->Clear();
        MakeRefVariant(slot, v);
    } else {
        st.GetVariant(ins.Arg2, v);
    }
    st.SetValue(ins.Res, v);
    ++code.PC;
}

void OperGetTerminal(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    TKrellSymbolTable& st = *code.SymbolTable;
    if (st.GetKind(ins.Arg2) == KindREF) {
        // The slot of a field of the object.
        TKrellScriptObject* object = st.RefObject(ins.Arg2);
        const TKrellMemberRec* m = object->ClassRec->FindMember(st.GetNameIndex(ins.Arg1), 0, code.UpCase);
        TKrellProperty* field = m != nullptr && m->Kind == mkField ? object->FindProperty(m->GetNameIndex()) : nullptr;
        if (field == nullptr)
            throw TKrellScriptFailure("Operator not applicable to this operand type");
        st.SetAddress(ins.Res, field->ValuePtr);
    } else {
        st.SetAddress(ins.Res, DerefVariant(st.GetAddress(ins.Arg1)));
    }
    st.SetLevel(ins.Res, 0);
    ++code.PC;
}

void OperAssignRes(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    TKrellSymbolTable& st = *code.SymbolTable;
    // For a member of an object, its value on the object.
    const Variant* source = st.GetKind(ins.Arg2) == KindREF ? st.RefSlot(ins.Arg2, false) : st.GetAddress(ins.Arg2);
    if (source != nullptr && IsRefVariant(*source))
        OperAssignAddress(code);
    else
        OperAssign(code);
}

void OperIs(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    TKrellSymbolTable& st = *code.SymbolTable;
    const Variant v = ValueOf(code, ins.Arg1);
    bool result = false;
    const TKrellClassRec* target = code.ClassList->GetClassById(ins.Arg2);
    if (const TKrellScriptObject* o = LiveObject(code, v); o != nullptr && target != nullptr) {
        // Each class of the chain once, also when an ancestor is found again by name.
        int32_t steps = code.ClassList->Count();
        for (const TKrellClassRec* c = o->ClassRec; c != nullptr && steps-- >= 0 && !result; c = c->Ancestor)
            result = c == target;
    }
    st.SetVariant(ins.Res, Variant(result));
    ++code.PC;
}

void OperToInteger(TKrellCode& code)
{
    Variant r;
    ToScriptInt64(ValueOf(code, code.Prog[code.PC].Arg1), r);
    StoreResult(code, r);
}

void OperToString(TKrellCode& code)
{
    StoreResult(code, Variant(ToScriptString(ValueOf(code, code.Prog[code.PC].Arg1))));
}

void OperToBoolean(TKrellCode& code)
{
    StoreBoolean(code, ToScriptBoolean(ValueOf(code, code.Prog[code.PC].Arg1)));
}

bool ValueForSlot(const TKrellCode& code, const Variant& held, const Variant& value, Variant& stored,
                  int32_t arrayType)
{
    const Variant& v = *DerefVariant(&value);
    TKrellScriptObject* source = LiveObject(code, v);
    if (source != nullptr && source->ClassRec != nullptr && source->ClassRec->Kind == ckRecord) {
        // Only a script record is held as an object of its own: a host record's element is its bytes in the
        // array, which the element's value only copies.
        TKrellScriptObject* target = LiveObject(code, *DerefVariant(&held));
        if (TReplacedCopies copies; target != nullptr && source->ClassRec->HostDefinition == nullptr &&
                                    CopyRecordInto(code, *target, *source, 0, copies)) {
            for (const auto& [copy, depth] : copies)
                if (code.Scripter->ScriptObjects->IsLiveObject(copy))
                    FreeRecordCopyAt(code, copy, depth);
            return true;
        }
    } else if (DynArrayOfLiteral(code, *DerefVariant(&held), v, arrayType, stored)) {
        return false;
    }
    CopyValue(code, v, stored);
    return false;
}

} // namespace vx
