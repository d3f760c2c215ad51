// The loose value conversions of the script languages: script numbers with their NaN and infinity stand-ins,
// script text, truth values and the display text of values in dumps and debugger views.
#pragma once

#include "rtl/Variants.h"

#include <cstdint>
#include <string>

namespace vx {

class TKrellEngineCore;
class TKrellScriptObject;
class TKrellClassRec;
class TKrellClassList;

// The script value NaN and the two infinities: ordinary finite Doubles recognised by exact comparison.
inline constexpr double KrellNaN = 1.71e308;
inline constexpr double KrellInfinity = 1.7e308;

// Object predicates; all false for values that are no object reference.
bool IsHostObject(const Variant& value);
bool IsArrayObject(const Variant& value);
bool IsDynArrayObject(const Variant& value);
// The object's class is the class of that name in its scripter's class list.
bool IsDateObject(const Variant& value);
bool IsStringObject(const Variant& value);
bool IsBooleanObject(const Variant& value);
bool IsNumberObject(const Variant& value);

// An object gives its default value; anything else is copied.
void ToPrimitive(const Variant& value, Variant& primitive);

// Empty gives NaN, Null the Byte 0, numbers stay, number texts become Doubles (other texts NaN), Booleans the
// Byte 1 or 0, objects their default value converted again; anything else is copied.
void ToScriptNumber(const Variant& value, Variant& number);
// The number of the value as an Integer or Int64 (rounded, halves to even); the special Doubles give Byte 0.
void ToScriptInt64(const Variant& value, Variant& number);
// As ToScriptInt64, but a Byte is not passed through (the out value stays as it was) and an Int64 stays Int64.
void ToScriptWholeNumber(const Variant& value, Variant& number);
int32_t ToScriptInteger(const Variant& value);
// Milliseconds since 1970-01-01 as a Double: Doubles stay, Dates are converted, objects go through their
// default value, anything else gives the current time.
void ToScriptDate(const Variant& value, Variant& number);
bool IsNaNOrInfinite(const Variant& value);
void ToScriptBoolean(const Variant& value, bool& flag);
bool ToScriptBoolean(const Variant& value);
void ToScriptString(const Variant& value, std::string& text);
std::string ToScriptString(const Variant& value);

// Loose equality of the script languages. Two object references are equal only when they name the same object.
bool ScriptEquals(const Variant& a, const Variant& b);
// False for different type codes, else ScriptEquals.
bool StrictEquals(const Variant& a, const Variant& b);
// Ordering: two texts by their bytes (a proper prefix first, equal texts not less), anything else as numbers;
// when either number is NaN, result is left as it was.
void ScriptLess(const Variant& a, const Variant& b, bool& result);
// The same as 1 (less), 0 (not less) or -1 (a NaN operand).
int32_t ScriptLessResult(const Variant& a, const Variant& b);
// X shifted right by N as unsigned 32 bits (N taken mod 32); a negative X is sign-filled, gives -1 for N of 32 or
// more and NaN for a negative N.
void UnsignedShiftRight(int32_t x, int32_t n, Variant& result);

// A value stored into a variable or field declared Integer or Double takes that type: into an Integer a real
// rounds (halves to even), raising EVariantOverflowError beyond the 32-bit range; into a Double an integer becomes
// its real. Any other declared type or value is left as it is: an Int64 in an Integer is an address that the host
// handed over, pointer-sized.
void FitToDeclaredType(int32_t typeId, Variant& value);

// The text with the type of sample: strings (and empty or null samples) keep the text, Integer, Double and Int64
// samples give its number; "Incompatible types" for other samples.
void ConvertStringToTypeOf(const std::string& text, const Variant& sample, Variant& value);

// Boxed values. A language library registers the constructor of the script-object class of each kind; the
// constructed object gets the converted value through AfterCreate and LifeMark 1. Without a registered class, or
// without the class record of that name ("Boolean", "Number", "String", "Date"), boxing raises
// "Class \"%s\" not found".
enum class TKrellBoxedKind { Boolean, Number, String, Date };
using TKrellBoxedClass = TKrellScriptObject* (*)(TKrellClassRec* classRec);
void RegisterBoxedValueClass(TKrellBoxedKind kind, TKrellBoxedClass constructor);
TKrellBoxedClass GetBoxedValueClass(TKrellBoxedKind kind);
TKrellScriptObject* NewBooleanObject(TKrellClassList& classList, const Variant& value);
TKrellScriptObject* NewNumberObject(TKrellClassList& classList, const Variant& value);
TKrellScriptObject* NewStringObject(TKrellClassList& classList, const Variant& value);
TKrellScriptObject* NewDateObject(TKrellClassList& classList, const Variant& value);
// Numbers, dates, texts and Booleans become new boxed objects; object references are copied; empty, null and
// unknown interfaces leave objectValue as it was; anything else is "Incompatible types". A dispatch value goes to
// the automation layer's wrapper routine ('Class "ActiveXObject" not found' while none is installed).
void ToObject(const Variant& value, TKrellEngineCore& scripter, Variant& objectValue);
// Installed by the scripter's automation unit, which the script core cannot reach; nil removes it.
using TKrellDispatchToObject = void (*)(const Variant& value, TKrellEngineCore& scripter, Variant& objectValue);
void SetKrellDispatchToObject(TKrellDispatchToObject wrap);

// A value handed to script routines by host code: a pointer-sized value field and a kind byte.
//   0 integer, 1 Boolean, 2 character, 3 pointer to a long double, 4 pointer to a short string (length byte and
//   characters), 5 pointer (its address), 6 pointer to a zero-terminated string, 7 object, 8 class reference,
//   9 wide character, 10 pointer to a zero-terminated wide string, 11 pointer to a std::string, 12 pointer to a
//   scaled currency value, 13 pointer to a Variant, 15 pointer to a std::u16string, 16 pointer to an Int64.
struct TKrellTypedParam {
    intptr_t Value = 0;
    uint8_t Kind = 0;
};
// The Variant of a typed parameter. Kind 5 gives an Integer when the address fits 32 bits, else an Int64;
// kinds 7 and 8 give undefined for nil; kind 7 a reference to a script object, or to the wrapper of a host
// instance (raising for unregistered classes); kind 8 a reference to a new object standing for the host class
// ("Class \"%s\" not imported" for a class the scripter lacks). Null pointers of the other kinds and unknown kinds
// leave value as it was.
void TypedParamToVariant(const TKrellTypedParam& param, TKrellEngineCore& scripter, Variant& value);

// "null" for Empty and Null, "true"/"false", Variant arrays bracketed per dimension, anything else its
// standard text.
void VariantToDisplayString(const Variant& value, std::string& text);
std::string VariantToDisplayString(const Variant& value);
// The display text, with a text of exactly backslash, r, backslash, n turned into a line break. A script object
// that the scripter no longer holds reads "nil".
void ValueToDebugText(TKrellEngineCore* core, const Variant& value, std::string& text);
std::string ValueToDebugText(TKrellEngineCore* core, const Variant& value);
// ValueToDebugText with the scripter's list of arrays being printed cleared before and after.
void ScriptValueToText(TKrellEngineCore& core, const Variant& value, std::string& text);

} // namespace vx
