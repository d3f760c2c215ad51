// The loose value conversions of the script languages: script numbers with their NaN and infinity stand-ins,
// script text, truth values and the display text of values in dumps and debugger views.
#pragma once

#include "rtl/Variants.h"

#include <cstdint>
#include <string>

namespace vx {

class TKrellEngineCore;

// The script value NaN and the two infinities: ordinary finite Doubles recognised by exact comparison.
inline constexpr double KrellNaN = 1.71e308;
inline constexpr double KrellInfinity = 1.7e308;

// Empty gives NaN, Null the Byte 0, numbers stay, number texts become Doubles (other texts NaN), Booleans the
// Byte 1 or 0; anything else is copied.
void ToScriptNumber(const Variant& value, Variant& number);
// The number of the value as an Integer or Int64 (rounded, halves to even); the special Doubles give Byte 0.
void ToScriptInt64(const Variant& value, Variant& number);
int32_t ToScriptInteger(const Variant& value);
bool IsNaNOrInfinite(const Variant& value);
void ToScriptBoolean(const Variant& value, bool& flag);
bool ToScriptBoolean(const Variant& value);
void ToScriptString(const Variant& value, std::string& text);
std::string ToScriptString(const Variant& value);

// "null" for Empty and Null, "true"/"false", Variant arrays bracketed per dimension, anything else its
// standard text.
void VariantToDisplayString(const Variant& value, std::string& text);
std::string VariantToDisplayString(const Variant& value);
// The display text, with a text of exactly backslash, r, backslash, n turned into a line break. A script object
// that the scripter no longer holds reads "nil".
void ValueToDebugText(TKrellEngineCore* core, const Variant& value, std::string& text);
std::string ValueToDebugText(TKrellEngineCore* core, const Variant& value);

} // namespace vx
