/*
 * Converts script values between their variant forms and implements the comparison, boxing and
 * text rules that go with them. Most conversions funnel through ToPrimitive, which swaps an object
 * for its default value, and then ToScriptNumber, whose result the integer, equality and ordering
 * helpers switch on. Boxing runs the other way: ToObject picks a New...Object helper, which needs
 * a constructor stored earlier by RegisterBoxedValueClass and a class record of the matching name
 * in the scripter's class list. Debug text for objects relies on the engine core's PrintingArrays
 * stack to stop at reference cycles.
 */
#include "script/core/KrellScriptValues.h"

#include "rtl/SysUtils.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellRunTime.h"
#include "script/core/KrellScriptObjects.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <cmath>
#include <string_view>
#include <vector>

namespace vx {

namespace {

// The tests use ==, so KrellNaN has to be a value that compares equal to itself.
bool IsSpecialDouble(double d)
{
    return d == KrellNaN || d == KrellInfinity || d == -KrellInfinity;
}

// Checks the character set only and leaves the grammar to StrToFloat. Empty text, blanks and words
// such as "infinity" fail here, so ToScriptNumber turns them into KrellNaN without attempting a
// parse.
bool IsNumberText(const std::string& s)
{
    return !s.empty() && s.find_first_not_of("+-.0123456789Ee") == std::string::npos;
}

// varInt64 and varByte are not counted as numbers here, which decides which mixed pairs
// ScriptEquals will convert.
bool IsNumberCode(TVarType code)
{
    return code == varInteger || code == varDouble;
}

bool IsStringCode(TVarType code)
{
    return code == varString || code == varOleStr;
}

// A live object only: a reference to a freed or forged object is never followed.
const TKrellScriptObject* ObjectOf(const Variant& value)
{
    return FindLiveScriptObject(value);
}

// Compares class records rather than names: the name is looked up in the class list of the
// object's own scripter, so an object is matched against its own engine's class. An object without
// a class record or a scripter matches nothing.
bool IsObjectOfClass(const Variant& value, const char* className)
{
    const TKrellScriptObject* o = ObjectOf(value);
    if (o == nullptr || o->ClassRec == nullptr)
        return false;
    TKrellEngineCore* scripter = o->GetScripter();
    return scripter != nullptr && scripter->ClassList->FindClass(className) == o->ClassRec;
}

// Indexed by TKrellBoxedKind, so the enumerators must stay within 0 to 3. Constant initialization
// happens before any dynamic initialization, so a registration made from another unit's static
// constructor is not wiped afterwards.
constinit TKrellBoxedClass BoxedValueClasses[4] = {};
// One hook for the whole process, not one per engine; while it is null, ToObject rejects dispatch
// values.
constinit std::atomic<TKrellDispatchToObject> DispatchToObject{nullptr};

// Needs both halves of a boxed class: the record found by name and the constructor registered by
// kind. If either is absent the same failure is thrown before anything is created. The value must
// already be converted to the boxed type, because it goes to AfterCreate as it is.
TKrellScriptObject* NewBoxedObject(TKrellClassList& classList, TKrellBoxedKind kind, const char* className,
                                   const Variant& value)
{
    TKrellClassRec* rec = classList.FindClass(className);
    const TKrellBoxedClass constructor = GetBoxedValueClass(kind);
    if (rec == nullptr || constructor == nullptr)
        throw TKrellScriptFailure(std::string("Class \"") + className + "\" not found");
    TKrellScriptObject* o = constructor(rec);
    o->AfterCreate(value);
    o->LifeMark = 1;
    return o;
}

// Recurses from the highest dimension down to 1, so the last index forms the outermost brackets
// and the first index varies fastest. A two-dimensional array with bounds 0 to 1 in both prints as
// [[a(0,0),a(1,0)],[a(0,1),a(1,1)]]. The caller supplies one slot in indices per dimension, and
// the levels share that vector. A dimension whose high bound is below its low bound prints as [].
void ArrayText(const Variant& a, int32_t dim, std::vector<int32_t>& indices, std::string& text)
{
    text += '[';
    const int32_t low = VarArrayLowBound(a, dim), high = VarArrayHighBound(a, dim);
    for (int32_t i = low; i <= high; ++i) {
        if (i > low)
            text += ',';
        indices[static_cast<size_t>(dim - 1)] = i;
        if (dim > 1)
            ArrayText(a, dim - 1, indices, text);
        else
            text += VariantToDisplayString(VarArrayGet(a, indices));
    }
    text += ']';
}

} // namespace

// True when a live script object has a non-null instance behind it.
bool IsHostObject(const Variant& value)
{
    const TKrellScriptObject* o = ObjectOf(value);
    return o != nullptr && o->GetInstance() != nullptr;
}

// Array objects are recognised by the Kind of their class record, so unlike the Date or String
// tests no name lookup or scripter is needed.
bool IsArrayObject(const Variant& value)
{
    const TKrellScriptObject* o = ObjectOf(value);
    return o != nullptr && o->ClassRec != nullptr && o->ClassRec->Kind == 5;
}

bool IsDynArrayObject(const Variant& value)
{
    const TKrellScriptObject* o = ObjectOf(value);
    return o != nullptr && o->ClassRec != nullptr && o->ClassRec->Kind == 6;
}

bool IsDateObject(const Variant& value)
{
    return IsObjectOfClass(value, "Date");
}

bool IsStringObject(const Variant& value)
{
    return IsObjectOfClass(value, "String");
}

bool IsBooleanObject(const Variant& value)
{
    return IsObjectOfClass(value, "Boolean");
}

bool IsNumberObject(const Variant& value)
{
    return IsObjectOfClass(value, "Number");
}

void ToPrimitive(const Variant& value, Variant& primitive)
{
    if (value.VType == varMachineObject) {
        // The default value is built in a local first, so the caller may pass the same variant as
        // input and output.
        Variant v;
        VariantToScriptObject(value)->GetDefaultValue(v);
        primitive = v;
        return;
    }
    primitive = value;
}

// The result is not always a double. Null and booleans become a byte, while integers, 64-bit
// integers and dates pass through with their type unchanged, so callers must look at VType before
// reading a field. An empty value gives KrellNaN but null gives 0.
void ToScriptNumber(const Variant& value, Variant& number)
{
    switch (value.VType) {
    case varMachineObject: {
        Variant v;
        ToPrimitive(value, v);
        // The default value may itself be a string, boolean or null, so it goes through the same
        // conversion again.
        ToScriptNumber(v, number);
        return;
    }
    case varEmpty:
        number = Variant(KrellNaN);
        return;
    case varNull:
        number = Variant::FromByte(0);
        return;
    case varOleStr:
    case varString: {
        const std::string s = value.AsString();
        number = IsNumberText(s) ? Variant(StrToFloat(s)) : Variant(KrellNaN);
        return;
    }
    case varBoolean:
        number = Variant::FromByte(value.VBoolean != 0 ? 1 : 0);
        return;
    default:
        number = value;
        return;
    }
}

// The result type depends on the input: integers and bytes are kept, and doubles are rounded to a
// 64-bit integer. A type that ToScriptNumber passes through without a case here, such as a date,
// clears the result, which ToScriptInteger reads as 0.
void ToScriptInt64(const Variant& value, Variant& number)
{
    Variant n;
    ToScriptNumber(value, n);
    switch (n.VType) {
    case varInteger:
    case varByte:
        number = n;
        return;
    case varDouble:
        if (IsSpecialDouble(n.VDouble))
            number = Variant::FromByte(0);
        else
            number = Variant(static_cast<int64_t>(std::nearbyint(n.VDouble)));
        return;
    case varInt64:
        // A 64-bit input keeps just its low 32 bits: 4294967297, which is 2^32 + 1, becomes 1.
        number = Variant(static_cast<int32_t>(static_cast<uint32_t>(n.VInt64)));
        return;
    default:
        number.Clear();
        return;
    }
}

// Unlike ToScriptInt64, this keeps 64-bit integers whole.
void ToScriptWholeNumber(const Variant& value, Variant& number)
{
    Variant n;
    ToScriptNumber(value, n);
    switch (n.VType) {
    case varInteger:
    case varInt64:
        number = n;
        return;
    case varDouble:
        if (IsSpecialDouble(n.VDouble))
            number = Variant::FromByte(0);
        else
            number = Variant(static_cast<int64_t>(std::nearbyint(n.VDouble)));
        return;
    // The output is left untouched for other types, including the byte that null and booleans turn
    // into, so the caller's earlier value survives.
    default:
        return;
    }
}

// Produces a date as a double count of milliseconds. A double is taken to be such a count already,
// and a varDate is converted. Any other non-object value, an integer or a string included, yields
// the current time.
void ToScriptDate(const Variant& value, Variant& number)
{
    switch (value.VType) {
    case varDouble:
        number = value;
        return;
    case varDate:
        number = Variant(static_cast<double>(DateTimeToMilliseconds(value.VDate)));
        return;
    case varMachineObject: {
        Variant v;
        ToPrimitive(value, v);
        ToScriptDate(v, number);
        return;
    }
    default:
        number = Variant(static_cast<double>(DateTimeToMilliseconds(Now())));
        return;
    }
}

// Wraps to 32 bits instead of failing on large values. The double 4294967301.0 first becomes the
// 64-bit integer 4294967301, and its low 32 bits give 5.
int32_t ToScriptInteger(const Variant& value)
{
    Variant n;
    ToScriptInt64(value, n);
    if (n.VType == varInt64)
        return static_cast<int32_t>(static_cast<uint32_t>(n.VInt64));
    return n.VType == varEmpty ? 0 : n.AsInteger();
}

// Tests the value after numeric conversion, so an empty value or text that is not a number counts
// as well, not just doubles.
bool IsNaNOrInfinite(const Variant& value)
{
    Variant n;
    ToScriptNumber(value, n);
    return n.VType == varDouble && IsSpecialDouble(n.VDouble);
}

void ToScriptBoolean(const Variant& value, bool& flag)
{
    switch (value.VType) {
    // An object has the truth of its default value; merely being an object does not make it true.
    case varMachineObject: {
        Variant v;
        ToPrimitive(value, v);
        ToScriptBoolean(v, flag);
        return;
    }
    case varEmpty:
    case varNull:
        flag = false;
        return;
    case varInteger:
        flag = value.VInteger != 0;
        return;
    case varDouble:
        flag = value.VDouble != 0;
        return;
    case varInt64:
        flag = value.VInt64 != 0;
        return;
    case varOleStr:
    case varString:
        // Only the length matters, so the strings "0" and "false" are both true.
        flag = !value.AsString().empty();
        return;
    case varBoolean:
        flag = value.VBoolean != 0;
        return;
    default:
        flag = value != Variant(0);
        return;
    }
}

bool ToScriptBoolean(const Variant& value)
{
    bool flag = false;
    ToScriptBoolean(value, flag);
    return flag;
}

// The special doubles are matched before the general conversion so that their spelling is fixed
// here and does not depend on VarToStr.
void ToScriptString(const Variant& value, std::string& text)
{
    if (value.VType == varDouble) {
        if (value.VDouble == KrellNaN) {
            text = "NaN";
            return;
        }
        if (value.VDouble == KrellInfinity) {
            text = "infinity";
            return;
        }
        if (value.VDouble == -KrellInfinity) {
            text = "-infinity";
            return;
        }
    }
    text = VarToStr(value);
}

std::string ToScriptString(const Variant& value)
{
    std::string text;
    ToScriptString(value, text);
    return text;
}

// Loose equality. Values of the same type are compared directly; mixed types are reduced one step
// at a time, with a recursive call after each conversion. For the integer 5 and the string "5",
// the string becomes the double 5.0, and the second call reaches the mixed number comparison and
// returns true.
bool ScriptEquals(const Variant& a, const Variant& b)
{
    const TVarType ta = a.VType, tb = b.VType;
    if (ta == tb) {
        switch (ta) {
        case varEmpty:
        case varNull:
            return true;
        case varMachineObject:
            // Two objects are equal only by identity, so two separate boxed numbers holding 5
            // differ. Default values are consulted only when the other side is a primitive.
            return a.VPointer == b.VPointer;
        case varDouble:
            // NaN and the infinities equal nothing, themselves included.
            return !IsSpecialDouble(a.VDouble) && !IsSpecialDouble(b.VDouble) && a.VDouble == b.VDouble;
        case varInteger:
            return a.VInteger == b.VInteger;
        default:
            return a == b;
        }
    }
    if ((ta == varNull && tb == varEmpty) || (ta == varEmpty && tb == varNull))
        return true;
    if ((IsNumberCode(ta) && (IsStringCode(tb) || tb == varBoolean)) ||
        (IsNumberCode(tb) && (IsStringCode(ta) || ta == varBoolean))) {
        // Only the non-number side is converted, and the operands keep their order in the
        // recursive call.
        const bool aIsNumber = IsNumberCode(ta);
        Variant n;
        ToScriptNumber(aIsNumber ? b : a, n);
        return aIsNumber ? ScriptEquals(a, n) : ScriptEquals(n, b);
    }
    const auto primitive = [](TVarType t) { return IsNumberCode(t) || IsStringCode(t) || t == varBoolean; };
    if (ta == varMachineObject && primitive(tb)) {
        Variant p;
        ToPrimitive(a, p);
        return ScriptEquals(p, b);
    }
    if (tb == varMachineObject && primitive(ta)) {
        Variant p;
        ToPrimitive(b, p);
        return ScriptEquals(a, p);
    }
    if (IsNumberCode(ta) && IsNumberCode(tb)) {
        const double x = ta == varDouble ? a.VDouble : a.VInteger;
        const double y = tb == varDouble ? b.VDouble : b.VInteger;
        return !IsSpecialDouble(x) && !IsSpecialDouble(y) && x == y;
    }
    return false;
}

// Type codes must match exactly, so the integer 1 and the double 1.0 are not strictly equal. The
// special doubles stay unequal to themselves here too.
bool StrictEquals(const Variant& a, const Variant& b)
{
    return a.VType == b.VType && ScriptEquals(a, b);
}

// Returns 1 for less, 0 for not less and -1 when either side converts to KrellNaN and no order
// exists. Two strings compare as text, so "10" is less than "9"; if one side is a number, both are
// compared as numbers and 10 is not less than "9".
int32_t ScriptLessResult(const Variant& a, const Variant& b)
{
    Variant pa, pb;
    ToPrimitive(a, pa);
    ToPrimitive(b, pb);
    if (IsStringCode(pa.VType) && IsStringCode(pb.VType)) {
        const std::string x = pa.AsString(), y = pb.AsString();
        const size_t n = std::min(x.size(), y.size());
        const int c = n == 0 ? 0 : std::memcmp(x.data(), y.data(), n);
        // When the common prefix is equal the shorter string is less, so "ab" sorts before "abc".
        // memcmp compares unsigned bytes, with no locale involved.
        return (c != 0 ? c < 0 : x.size() < y.size()) ? 1 : 0;
    }
    Variant na, nb;
    ToScriptNumber(pa, na);
    ToScriptNumber(pb, nb);
    const auto isNaN = [](const Variant& v) { return v.VType == varDouble && v.VDouble == KrellNaN; };
    if (isNaN(na) || isNaN(nb))
        return -1;
    // Whole numbers are compared as 64-bit integers because a double cannot represent every value
    // above 2^53, and close large numbers could then appear equal.
    if (na.VType != varDouble && nb.VType != varDouble && na.VType != varDate && nb.VType != varDate)
        return na.AsInt64() < nb.AsInt64() ? 1 : 0;
    return na.AsDouble() < nb.AsDouble() ? 1 : 0;
}

// Leaves result unchanged when the operands have no order, so the caller must set it beforehand to
// the answer wanted for NaN.
void ScriptLess(const Variant& a, const Variant& b, bool& result)
{
    const int32_t r = ScriptLessResult(a, b);
    if (r >= 0)
        result = r == 1;
}

// Adjusts a value in place to a declared integer or double type. Only numeric representations are
// changed; strings, objects and other types pass through, as does any value under another type id.
void FitToDeclaredType(int32_t typeId, Variant& value)
{
    if (typeId == typeINTEGER) {
        switch (value.VType) {
        case varSingle:
        case varDouble:
        case varCurrency: {
            const double r = std::nearbyint(value.AsDouble());
            // The range is tested after rounding: 2147483647.4 rounds down and fits, while
            // 2147483647.5 rounds to 2147483648 and throws. The negated form also rejects an IEEE
            // NaN, for which every comparison is false.
            if (!(r >= -2147483648.0 && r <= 2147483647.0))
                throw EVariantOverflowError();
            value = Variant(static_cast<int32_t>(r));
            return;
        }
        default:
            return;
        }
    }
    if (typeId == typeDOUBLE) {
        switch (value.VType) {
        case varInteger:
        case varInt64:
        case varLongWord:
        case varSmallint:
        case varShortInt:
        case varByte:
        case varWord:
            value = Variant(static_cast<double>(value.AsInt64()));
            return;
        default:
            return;
        }
    }
}

void UnsignedShiftRight(int32_t x, int32_t n, Variant& result)
{
    // The count is taken modulo 32 here, since shifting a 32-bit value by 32 or more is undefined:
    // 16 shifted by 33 gives 8.
    if (x >= 0) {
        result = Variant(static_cast<int32_t>(static_cast<uint32_t>(x) >> (n & 31)));
        return;
    }
    // Counts outside 0 to 31 are dealt with first because the plain shift below is undefined for
    // them.
    if (n < 0)
        result = Variant(KrellNaN);
    else if (n >= 32)
        result = Variant(-1);
    else
        result = Variant(x >> n);
}

// The type of sample picks the conversion; its content is not used. The text "abc" becomes 0 for
// an integer sample and KrellNaN for a double one. Sample types without a case, booleans and
// objects among them, are refused.
void ConvertStringToTypeOf(const std::string& text, const Variant& sample, Variant& value)
{
    switch (sample.VType) {
    case varEmpty:
    case varNull:
    case varOleStr:
    case varString:
        value = Variant(text);
        return;
    case varInteger:
        value = Variant(ToScriptInteger(Variant(text)));
        return;
    case varDouble:
        ToScriptNumber(Variant(text), value);
        return;
    case varInt64:
        ToScriptWholeNumber(Variant(text), value);
        return;
    default:
        throw TKrellScriptFailure("Incompatible types");
    }
}

// Registering a kind again replaces its constructor. Objects that already exist are unaffected.
void RegisterBoxedValueClass(TKrellBoxedKind kind, TKrellBoxedClass constructor)
{
    BoxedValueClasses[static_cast<size_t>(kind)] = constructor;
}

TKrellBoxedClass GetBoxedValueClass(TKrellBoxedKind kind)
{
    return BoxedValueClasses[static_cast<size_t>(kind)];
}

TKrellScriptObject* NewBooleanObject(TKrellClassList& classList, const Variant& value)
{
    return NewBoxedObject(classList, TKrellBoxedKind::Boolean, "Boolean", Variant(ToScriptBoolean(value)));
}

TKrellScriptObject* NewNumberObject(TKrellClassList& classList, const Variant& value)
{
    Variant n;
    ToScriptNumber(value, n);
    return NewBoxedObject(classList, TKrellBoxedKind::Number, "Number", n);
}

TKrellScriptObject* NewStringObject(TKrellClassList& classList, const Variant& value)
{
    return NewBoxedObject(classList, TKrellBoxedKind::String, "String", Variant(ToScriptString(value)));
}

TKrellScriptObject* NewDateObject(TKrellClassList& classList, const Variant& value)
{
    Variant d;
    ToScriptDate(value, d);
    return NewBoxedObject(classList, TKrellBoxedKind::Date, "Date", d);
}

// Passing null removes the hook. The atomic store pairs with the load in ToObject, which reads the
// pointer once and so tests and calls the same function.
void SetKrellDispatchToObject(TKrellDispatchToObject wrap)
{
    DispatchToObject.store(wrap);
}

// Primitives are boxed into a new object, and an existing object is handed back as the same
// reference. Empty, null and unknown values leave objectValue untouched without an error, so the
// caller should initialise it.
void ToObject(const Variant& value, TKrellEngineCore& scripter, Variant& objectValue)
{
    TKrellClassList& classes = *scripter.ClassList;
    switch (value.VType) {
    case varInteger:
    case varDouble:
    case varInt64:
        ScriptObjectToVariant(NewNumberObject(classes, value), objectValue);
        return;
    case varDate:
        ScriptObjectToVariant(NewDateObject(classes, value), objectValue);
        return;
    case varOleStr:
    case varString:
        ScriptObjectToVariant(NewStringObject(classes, value), objectValue);
        return;
    case varBoolean:
        ScriptObjectToVariant(NewBooleanObject(classes, value), objectValue);
        return;
    case varDispatch:
        if (const TKrellDispatchToObject wrap = DispatchToObject.load())
            return wrap(value, scripter, objectValue);
        throw TKrellScriptFailure("Class \"ActiveXObject\" not found");
    case varEmpty:
    case varNull:
    case varUnknown:
        return;
    case varMachineObject:
        objectValue = value;
        return;
    default:
        throw TKrellScriptFailure("Incompatible types");
    }
}

// Decodes a raw parameter in two passes. The first switch handles kinds whose Value is the datum
// or an object or class reference; the second treats Value as the address of the datum. A null
// address, or a kind with no case, leaves the output as it was, whereas a null object or class
// reference clears it.
void TypedParamToVariant(const TKrellTypedParam& param, TKrellEngineCore& scripter, Variant& value)
{
    const intptr_t x = param.Value;
    const void* p = reinterpret_cast<const void*>(x);
    switch (param.Kind) {
    case 0:
        value = Variant(static_cast<int32_t>(x));
        return;
    case 1:
        value = Variant(x != 0);
        return;
    case 2:
        value = Variant(std::string(1, static_cast<char>(x)));
        return;
    case 5:
        // Values that fit are stored as varInteger, which IsNumberCode accepts and varInt64 does
        // not, so they take part in the mixed comparisons of ScriptEquals.
        if (x >= INT32_MIN && x <= INT32_MAX)
            value = Variant(static_cast<int32_t>(x));
        else
            value = Variant(static_cast<int64_t>(x));
        return;
    case 7: {
        auto* object = reinterpret_cast<TObject*>(x);
        if (object == nullptr)
            value.Clear();
        else if (auto* scriptObject = dynamic_cast<TKrellScriptObject*>(object))
            ScriptObjectToVariant(scriptObject, value);
        else
            ScriptObjectToVariant(HostInstanceToScriptObject(object, &scripter, true), value);
        return;
    }
    case 8:
        if (x == 0)
            value.Clear();
        else
            ScriptObjectToVariant(HostClassToScriptObject(reinterpret_cast<TClass>(x), &scripter), value);
        return;
    case 9:
        value = Variant::FromWord(static_cast<uint16_t>(x));
        return;
    default:
        break;
    }
    if (p == nullptr)
        return;
    switch (param.Kind) {
    case 3:
        value = Variant(static_cast<double>(*static_cast<const long double*>(p)));
        return;
    case 4: {
        // The first byte holds the length and the text follows without needing a terminator: the
        // bytes 3, 'a', 'b', 'c' give "abc". The length is therefore at most 255, and embedded
        // zero bytes are kept.
        const auto* s = static_cast<const unsigned char*>(p);
        value = Variant(std::string(reinterpret_cast<const char*>(s + 1), s[0]));
        return;
    }
    case 6:
        value = Variant(std::string(static_cast<const char*>(p)));
        return;
    case 10:
        value = Variant(static_cast<const char16_t*>(p));
        return;
    case 11:
        value = Variant(*static_cast<const std::string*>(p));
        return;
    case 12:
        value = Variant::FromCurrencyScaled(*static_cast<const int64_t*>(p));
        return;
    case 13:
        value = *static_cast<const Variant*>(p);
        return;
    case 15:
        value = Variant(*static_cast<const std::u16string*>(p));
        return;
    case 16:
        value = Variant(*static_cast<const int64_t*>(p));
        return;
    default:
        return;
    }
}

void VariantToDisplayString(const Variant& value, std::string& text)
{
    switch (value.VType) {
    case varEmpty:
    case varNull:
        text = "null";
        return;
    case varError:
        text = "Error:" + std::to_string(value.VError);
        return;
    case varDispatch:
        // Only the low 32 bits of the pointer are printed, so on a 64-bit platform the text does
        // not identify an object uniquely.
        text = "Dispatch:" + IntToHex(static_cast<int32_t>(reinterpret_cast<uintptr_t>(value.VDispatch)), 8);
        return;
    case varMachineObject:
        // Object text needs the scripter's live-object list; see ValueToDebugText.
        text = "nil";
        return;
    case varBoolean:
        text = value.VBoolean != 0 ? "true" : "false";
        return;
    default:
        break;
    }
    if (VarIsArray(value)) {
        const int32_t dims = VarArrayDimCount(value);
        // One index slot per dimension, filled in by ArrayText as it descends.
        std::vector<int32_t> indices(static_cast<size_t>(dims));
        text.clear();
        ArrayText(value, dims, indices, text);
        return;
    }
    text = VarToStr(value);
}

std::string VariantToDisplayString(const Variant& value)
{
    std::string text;
    VariantToDisplayString(value, text);
    return text;
}

// Without a core, or when the object is no longer live, the value falls through to
// VariantToDisplayString and prints as nil.
void ValueToDebugText(TKrellEngineCore* core, const Variant& value, std::string& text)
{
    // A live object prints its text form; a freed or forged reference reads as nil.
    if (value.VType == varMachineObject && core != nullptr) {
        if (const TKrellScriptObject* o = FindLiveScriptObject(value)) {
            // An object met again inside its own text (a cycle of references) prints as "...".
            const std::vector<const void*>& printing = core->PrintingArrays;
            // The stack holds just the objects whose text is being built at this moment. An object
            // listed twice side by side therefore prints in full both times; only nesting inside
            // itself gives the dots.
            if (std::find(printing.begin(), printing.end(), o) != printing.end()) {
                text = "...";
                return;
            }
            core->PrintingArrays.push_back(o);
            try {
                o->ToText(text);
            } catch (...) {
                // The entry must come off on failure too, or a later print within the same run
                // would show this object as "..." although it is not being printed.
                core->PrintingArrays.pop_back();
                throw;
            }
            core->PrintingArrays.pop_back();
            return;
        }
    }
    VariantToDisplayString(value, text);
    // Applies only when the whole text is the four characters backslash, r, backslash, n; it then
    // becomes a real line break.
    if (text == "\\r\\n")
        text = "\r\n";
}

std::string ValueToDebugText(TKrellEngineCore* core, const Variant& value)
{
    std::string text;
    ValueToDebugText(core, value, text);
    return text;
}

// Outermost entry point for printing, which starts and ends with an empty stack. Code that runs
// while an object is being printed must call ValueToDebugText instead: clearing here would drop
// the outer entries, losing cycle detection and leaving the outer pop_back with an empty vector.
void ScriptValueToText(TKrellEngineCore& core, const Variant& value, std::string& text)
{
    core.PrintingArrays.clear();
    try {
        ValueToDebugText(&core, value, text);
    } catch (...) {
        core.PrintingArrays.clear();
        throw;
    }
    core.PrintingArrays.clear();
}

} // namespace vx
