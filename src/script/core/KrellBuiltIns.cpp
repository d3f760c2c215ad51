/*
 * Implements the routines a script can call without a binding and lists them in one table of name,
 * callback and parameter count. A callback gets the running method body, reads its arguments
 * through Arg, reaches the engine through Core and leaves its answer through SetResult; where it
 * sets nothing, the result stays as it was. The object tests, Length, Low and High look an object
 * up through ObjectOf first, so that what follows works on a live object or on nil. Length, Low
 * and High then branch on the host class kind, because the array forms keep their bounds in
 * different places.
 */
#include "script/core/KrellBuiltIns.h"

#include "rtl/SysUtils.h"
#include "rtl/System.h"
#include "rtl/Variants.h"
#include "rtl/Windows.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellMethodBody.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellScriptValues.h"
#include "script/core/KrellSymbolTable.h"

#include <algorithm>
#include <malloc.h>

namespace vx {

namespace {

// Gives a reference to the parameter's own Value, counted from 0. DoDestroy and DoSetLength rely
// on that: what they assign to it reaches the argument itself, not a copy.
Variant& Arg(TKrellMethodBody& body, int32_t i)
{
    return *body.GetParam(i)->Value;
}

TKrellEngineCore& Core(TKrellMethodBody& body)
{
    Assert(body.EngineCore != nullptr, "standard routines run in an engine core");
    return *body.EngineCore;
}

// A live object only: a reference to a freed or forged object is never followed.
TKrellScriptObject* ObjectOf(const Variant& v)
{
    return FindLiveScriptObject(v);
}

// Answers 0 for an object without a host definition, so callers can compare the result with the ck
// constants without a nil test of their own.
uint8_t HostClassKind(const TKrellScriptObject* object)
{
    const TKrellClassDefinition* d = object->GetHostDefinition();
    return d != nullptr ? d->ClassKind : 0;
}

bool IsObjectOfClass(const Variant& v, const char* className)
{
    const TKrellScriptObject* o = ObjectOf(v);
    return o != nullptr && o->ClassRec != nullptr && SameText(o->ClassRec->Name, className);
}

// The object's property of that name; nil when it has none.
TKrellProperty* PropertyNamed(TKrellEngineCore& core, const TKrellScriptObject* object, const std::string& name)
{
    return object->FindProperty(NameIndexOf(name, core));
}

void SetResult(TKrellMethodBody& body, const Variant& v)
{
    body.Result.SetAsVariant(v);
}

// A property with a ValuePtr keeps its value elsewhere, for instance in a symbol table slot, and
// is read there; otherwise its own Value holds it.
void ArgToResult(TKrellMethodBody& body, TKrellProperty* property)
{
    SetResult(body, property->ValuePtr != nullptr ? *property->ValuePtr : property->Value);
}

void DoDump(TKrellMethodBody& body)
{
    TKrellEngineCore& core = Core(body);
    // With the switch off the call does nothing. With it on, the three dumps are written under
    // bare file names, so they land in the current directory.
    if (!KrellDumpSwitch)
        return;
    GlobalDefinitionList->Dump("DefinitionList.dmp");
    core.SymbolTable->Dump("SymbolTable.dmp");
    core.Code.Dump("Code.dmp");
}

void DoIOResult(TKrellMethodBody& body)
{
    SetResult(body, Variant(IOResult()));
}

void DoScriptObjectListCount(TKrellMethodBody& body)
{
    SetResult(body, Variant(Core(body).ScriptObjects->Count()));
}

// Removes the object only when the reference is live, then empties the argument in either case. A
// second Destroy of the same variable therefore finds no object and changes nothing. The look-up
// has to come before Clear, which drops the reference.
void DoDestroy(TKrellMethodBody& body)
{
    Variant& v = Arg(body, 0);
    if (TKrellScriptObject* o = ObjectOf(v))
        Core(body).ScriptObjects->RemoveObject(o);
    v.Clear();
}

void DoGetTickCount(TKrellMethodBody& body)
{
    // The millisecond count is unsigned and a script integer is signed: from 2147483648 ms on,
    // after about 24.8 days, the script sees negative numbers. Differences between two readings
    // matter more than the readings themselves.
    SetResult(body, Variant(static_cast<int32_t>(GetTickCount())));
}

void DoGetTotalAllocated(TKrellMethodBody& body)
{
    const struct mallinfo2 info = mallinfo2();
    // The heap's bytes in use plus those of blocks mapped on their own. Both are size_t, so the
    // sum goes out as a double and isn't cut to 32 bits.
    SetResult(body, Variant(static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd)));
}

void DoSleep(TKrellMethodBody& body)
{
    // Negative times are raised to 0 before the cast; -1 would otherwise turn into 4294967295 ms.
    Sleep(static_cast<uint32_t>(std::max(ToScriptInteger(Arg(body, 0)), 0)));
}

// DoNotDestroy and Keep: the engine no longer sweeps the object with its temporaries.
void DoKeep(TKrellMethodBody& body)
{
    TKrellScriptObject* o = VariantToScriptObject(Arg(body, 0));
    // Only a positive mark is reset. A negative one stays, because
    // TKrellClassList::RestoreBaseline reads it as the sign of an object the host keeps.
    if (o->LifeMark > 0)
        o->LifeMark = 0;
}

void DoAssigned(TKrellMethodBody& body)
{
    const TKrellScriptObject* o = ObjectOf(Arg(body, 0));
    // Besides being live, the object has to be known to this engine's own object list.
    SetResult(body, Variant(o != nullptr && Core(body).ScriptObjects->IsLiveObject(o)));
}

void DoCreateArray(TKrellMethodBody& body)
{
    // The argument is the highest index, not the count: 9 makes ten elements, 0 to 9, and -1 makes
    // an empty array. The size is worked out in 64 bits, so high + 1 can't overflow before it is
    // compared with the limit.
    const int32_t high = ToScriptInteger(Arg(body, 0));
    if (high < -1 || (int64_t{high} + 1) * int64_t{sizeof(Variant)} > KrellMaxArrayBytes)
        throw ERangeError();
    SetResult(body, VarArrayCreate({0, high}, varVariant));
}

// The array an object of the array class wraps (an array literal, KrellArray, a set, a static array); nil for any
// other object.
const TKrellArray* ArrayOfObject(const TKrellScriptObject* o)
{
    return HostClassKind(o) == ckDynArray ? nullptr : dynamic_cast<const TKrellArray*>(o->GetInstance());
}

// The dynamic-array type of an object; "Incompatible types" for an object of any other class.
void CheckDynArray(const TKrellScriptObject* o)
{
    const TKrellClassDefinition* d = o->GetHostDefinition();
    if (d == nullptr || d->ClassKind != ckDynArray)
        throw Exception("Incompatible types");
}

// Tries the forms in turn: an object with bounds properties, an object that wraps an array, a
// dynamic array, an empty value, and last the text of a plain value. An object that fits none of
// the first three ends in CheckDynArray's exception.
void DoLength(TKrellMethodBody& body)
{
    const Variant& v = Arg(body, 0);
    if (const TKrellScriptObject* o = ObjectOf(v)) {
        // A static array declared by a script (its bounds L1 and H1): the length of its first dimension.
        const uint8_t kind = HostClassKind(o);
        const TKrellProperty* low =
            kind == ckDynArray || kind == ckStaticArray ? nullptr : PropertyNamed(Core(body), o, "L1");
        const TKrellProperty* high = low != nullptr ? PropertyNamed(Core(body), o, "H1") : nullptr;
        if (low != nullptr && high != nullptr && low->ValuePtr != nullptr && high->ValuePtr != nullptr) {
            // Both bounds are inclusive: L1 = 2 and H1 = 5 give 5 - 2 + 1 = 4.
            SetResult(body, Variant(ToScriptInteger(*DerefVariant(high->ValuePtr)) -
                                    ToScriptInteger(*DerefVariant(low->ValuePtr)) + 1));
            return;
        }
        // An array object: the length of its first dimension.
        if (const TKrellArray* a = ArrayOfObject(o)) {
            SetResult(body, Variant(a->GetLength()));
            return;
        }
        CheckDynArray(o);
        // A dynamic array without data counts as length 0 here, whereas DoHigh raises an exception
        // for it.
        SetResult(body, Variant(o->Data != nullptr ? HostDynArrayLength(o->Data) : 0));
    } else if (IsEmptyOrNull(v)) {
        SetResult(body, Variant(0));
    } else {
        // Counts the bytes of the text, as std::string does.
        SetResult(body, Variant(static_cast<int32_t>(body.GetParam(0)->GetAsString().size())));
    }
}

void DoSetLength(TKrellMethodBody& body)
{
    Variant& v = Arg(body, 0);
    const int32_t n = ToScriptInteger(Arg(body, 1));
    if (TKrellScriptObject* o = ObjectOf(v)) {
        SetDynArrayLength(*o, n);
        return;
    }
    // The limit checks stand before the resize, so that a huge length is refused before memory is
    // asked for.
    if (n > KrellMaxArrayBytes)
        throw ERangeError();
    CheckValueSize(Core(body), n);
    std::string s = ToScriptString(v);
    // A longer text is cut and a shorter one filled with spaces: "abc" set to 5 becomes "abc" and
    // two spaces. A negative length gives an empty text.
    s.resize(static_cast<size_t>(std::max(n, 0)), ' ');
    v = Variant(s);
}

void DoHasProperty(TKrellMethodBody& body)
{
    TKrellEngineCore& core = Core(body);
    Variant ns;
    // The symbol entry of the global namespace holds that namespace's class object once
    // CreateClassObject has stored it there. The name is looked up among that object's properties;
    // without an object the answer is False.
    core.SymbolTable->GetVariant(core.SymbolTable->NonameNamespaceId, ns);
    const TKrellScriptObject* o = ObjectOf(ns);
    SetResult(body, Variant(o != nullptr && PropertyNamed(core, o, body.GetParam(0)->GetAsString()) != nullptr));
}

void DoPropExists(TKrellMethodBody& body)
{
    const TKrellScriptObject* o = VariantToScriptObject(Arg(body, 0));
    SetResult(body, Variant(PropertyNamed(Core(body), o, body.GetParam(1)->GetAsString()) != nullptr));
}

void DoToInteger(TKrellMethodBody& body)
{
    SetResult(body, Variant(ToScriptInteger(Arg(body, 0))));
}

void DoToString(TKrellMethodBody& body)
{
    SetResult(body, Variant(ToScriptString(Arg(body, 0))));
}

void DoToNumber(TKrellMethodBody& body)
{
    Variant n;
    ToScriptNumber(Arg(body, 0), n);
    SetResult(body, n);
}

void DoToBoolean(TKrellMethodBody& body)
{
    SetResult(body, Variant(ToScriptBoolean(Arg(body, 0))));
}

void DoIsUndefined(TKrellMethodBody& body)
{
    SetResult(body, Variant(IsEmptyOrNull(Arg(body, 0))));
}

void DoIsString(TKrellMethodBody& body)
{
    const Variant& v = Arg(body, 0);
    // Both a plain text and an object whose class is named String count; the class name is
    // compared without regard to case. DoIsNumber and DoIsBoolean follow the same pattern.
    SetResult(body, Variant(VarIsStr(v) || IsObjectOfClass(v, "String")));
}

void DoIsNumber(TKrellMethodBody& body)
{
    const Variant& v = Arg(body, 0);
    SetResult(body, Variant(v.VType == varInteger || v.VType == varDouble || IsObjectOfClass(v, "Number")));
}

void DoIsBoolean(TKrellMethodBody& body)
{
    const Variant& v = Arg(body, 0);
    SetResult(body, Variant(v.VType == varBoolean || IsObjectOfClass(v, "Boolean")));
}

void DoIsObject(TKrellMethodBody& body)
{
    SetResult(body, Variant(ObjectOf(Arg(body, 0)) != nullptr));
}

void DoIsQenArray(TKrellMethodBody& body)
{
    const TKrellScriptObject* o = ObjectOf(Arg(body, 0));
    SetResult(body, Variant(o != nullptr && HostClassKind(o) == ckStaticArray));
}

void DoIsVBArray(TKrellMethodBody& body)
{
    // True for a variant that is itself an array, as DoCreateArray makes; an array wrapped in a
    // script object is told apart by the object tests instead.
    SetResult(body, Variant(VarIsArray(Arg(body, 0))));
}

void DoPred(TKrellMethodBody& body)
{
    SetResult(body, Arg(body, 0) - Variant::FromByte(1));
}

void DoSucc(TKrellMethodBody& body)
{
    SetResult(body, Arg(body, 0) + Variant::FromByte(1));
}

void DoLow(TKrellMethodBody& body)
{
    const TKrellScriptObject* o = ObjectOf(Arg(body, 0));
    // An argument that is no live object leaves the result unset; no exception is raised.
    if (o == nullptr)
        return;
    const uint8_t kind = HostClassKind(o);
    if (kind == ckStaticArray || kind == ckDynArray || ArrayOfObject(o) != nullptr)
        SetResult(body, Variant::FromByte(0));
    else if (TKrellProperty* p = PropertyNamed(Core(body), o, "L1"))
        ArgToResult(body, p);
}

void DoHigh(TKrellMethodBody& body)
{
    const TKrellScriptObject* o = ObjectOf(Arg(body, 0));
    if (o == nullptr)
        return;
    const uint8_t kind = HostClassKind(o);
    if (kind == ckStaticArray) {
        // The last index of the first dimension; -1 for an object that holds no array yet.
        const auto* a = dynamic_cast<const TKrellArray*>(o->GetInstance());
        SetResult(body, Variant(a != nullptr ? a->GetLength() - 1 : -1));
    } else if (kind == ckDynArray) {
        // An array without data has no last index to give. With data, a length of 3 gives 2.
        if (o->Data == nullptr)
            throw Exception("Dynamic array not initialized");
        SetResult(body, Variant(HostDynArrayLength(o->Data) - 1));
    } else if (TKrellProperty* p = PropertyNamed(Core(body), o, "H1")) {
        ArgToResult(body, p);
    } else if (const TKrellArray* a = ArrayOfObject(o)) {
        SetResult(body, Variant(a->GetLength() - 1));
    }
}

// KrellArray(d1, d2, ...): dimension j holds dj elements; a negative count is refused before anything is made.
void DoKrellArray(TKrellMethodBody& body)
{
    std::vector<int32_t> bounds;
    // A negative ParamCount is raised to 0, since the cast to size_t would otherwise ask for an
    // enormous reserve.
    bounds.reserve(static_cast<size_t>(std::max(body.ParamCount, 0)));
    for (int32_t i = 0; i < body.ParamCount; ++i) {
        const int32_t n = ToScriptInteger(Arg(body, i));
        if (n < 0)
            throw ERangeError();
        // TKrellArray is given the highest index of each dimension: KrellArray(3, 4) passes {2,
        // 3}, and a count of 0 passes -1.
        bounds.push_back(n - 1);
    }
    auto array = std::make_unique<TKrellArray>(bounds);
    SetResult(body, ScriptObjectToVariant(NewArrayObject(Core(body), std::move(array))));
}

} // namespace

// The table is built on the first call and then shared, so the reference stays valid until the
// program ends. KrellArray's count of -1 stands for a free number of arguments, which the callback
// reads from the body. Two names may share one callback, as Prev and Pred do.
const std::vector<TKrellBuiltIn>& KrellBuiltIns()
{
    static const std::vector<TKrellBuiltIn> builtIns = {
        {"KrellArray", DoKrellArray, -1},
        {"Dump", DoDump, 0},
        {"IOResult", DoIOResult, 0},
        {"ScriptObjectListCount", DoScriptObjectListCount, 0},
        // Reads its one argument: registered with 1 so that the count check lets Destroy(x) through.
        {"Destroy", DoDestroy, 1},
        {"GetTickCount", DoGetTickCount, 0},
        {"GetTotalAllocated", DoGetTotalAllocated, 0},
        {"Sleep", DoSleep, 1},
        {"DoNotDestroy", DoKeep, 1},
        {"Assigned", DoAssigned, 1},
        {"Keep", DoKeep, 1},
        {"CreateArray", DoCreateArray, 1},
        {"Length", DoLength, 1},
        {"SetLength", DoSetLength, 2},
        {"HasProperty", DoHasProperty, 1},
        {"PropExists", DoPropExists, 2},
        {"toInteger", DoToInteger, 1},
        {"toString", DoToString, 1},
        {"toNumber", DoToNumber, 1},
        {"toBoolean", DoToBoolean, 1},
        {"isUndefined", DoIsUndefined, 1},
        {"isString", DoIsString, 1},
        {"isNumber", DoIsNumber, 1},
        {"isBoolean", DoIsBoolean, 1},
        {"isObject", DoIsObject, 1},
        {"isQenArray", DoIsQenArray, 1},
        {"isVBArray", DoIsVBArray, 1},
        {"Prev", DoPred, 1},
        {"Pred", DoPred, 1},
        {"Succ", DoSucc, 1},
        {"Low", DoLow, 1},
        {"High", DoHigh, 1},
    };
    return builtIns;
}

} // namespace vx
