#include "script/core/KrellScriptValues.h"

#include "rtl/SysUtils.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellScriptObjects.h"

#include <cmath>
#include <string_view>
#include <vector>

namespace vx {

namespace {

bool IsSpecialDouble(double d)
{
    return d == KrellNaN || d == KrellInfinity || d == -KrellInfinity;
}

bool IsNumberText(const std::string& s)
{
    return !s.empty() && s.find_first_not_of("+-.0123456789Ee") == std::string::npos;
}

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

void ToScriptNumber(const Variant& value, Variant& number)
{
    switch (value.VType) {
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
        number = Variant(static_cast<int32_t>(static_cast<uint32_t>(n.VInt64)));
        return;
    default:
        number.Clear();
        return;
    }
}

int32_t ToScriptInteger(const Variant& value)
{
    Variant n;
    ToScriptInt64(value, n);
    if (n.VType == varInt64)
        return static_cast<int32_t>(static_cast<uint32_t>(n.VInt64));
    return n.VType == varEmpty ? 0 : n.AsInteger();
}

bool IsNaNOrInfinite(const Variant& value)
{
    Variant n;
    ToScriptNumber(value, n);
    return n.VType == varDouble && IsSpecialDouble(n.VDouble);
}

void ToScriptBoolean(const Variant& value, bool& flag)
{
    switch (value.VType) {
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

void ValueToDebugText(TKrellEngineCore* core, const Variant& value, std::string& text)
{
    // A live array object prints its elements; other objects read as dead ones until they have a text form.
    if (core != nullptr && value.VType == varMachineObject &&
        core->ScriptObjects->IsLiveObject(static_cast<const TKrellScriptObject*>(value.VPointer))) {
        if (const TKrellArray* a = ScriptValueToArray(value)) {
            ScriptArrayToStr(*a, text);
            return;
        }
    }
    VariantToDisplayString(value, text);
    if (text == "\\r\\n")
        text = "\r\n";
}

std::string ValueToDebugText(TKrellEngineCore* core, const Variant& value)
{
    std::string text;
    ValueToDebugText(core, value, text);
    return text;
}

} // namespace vx
