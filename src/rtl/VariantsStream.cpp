/*
 * Carries variants to and from component streams and object properties. WriteVariant picks a tag
 * from the variant's type and writes it with the payload; ReadVariant looks at the next tag and
 * rebuilds a variant from what follows. GetPropValue and SetPropValue find a property by name and
 * convert by the kind in its type information. Nothing is kept here between calls: the order of
 * tag and payload in the stream is the only link between writing and reading, so both switches
 * must agree on it.
 */
#include "rtl/ClassesFiler.h"
#include "rtl/TypInfo.h"
#include "rtl/Variants.h"

#include <cstring>
#include <limits>

namespace vx {

namespace {

// The payload is the raw memory of value, in the machine's byte order and exactly sizeof(T) wide,
// so T has to match the width ReadVariant uses for the same tag.
template <class T> void WriteTagged(TWriter& writer, TValueType tag, T value)
{
    writer.WriteValue(tag);
    writer.Write(&value, sizeof value);
}

// Expects the tag to be consumed already; otherwise the tag would be taken as part of the number.
template <class T> T ReadRaw(TReader& reader)
{
    T value{};
    reader.Read(&value, sizeof value);
    return value;
}

// Chooses the narrowest signed width, so the variant's own integer type is not preserved: 127 goes
// out as vaInt8, 200 as vaInt16, 40000 as vaInt32, and a varInteger holding 5 comes back from
// ReadVariant through FromShortInt.
void WriteIntegerVariant(TWriter& writer, int64_t value)
{
    if (value >= INT8_MIN && value <= INT8_MAX)
        WriteTagged(writer, vaInt8, static_cast<int8_t>(value));
    else if (value >= INT16_MIN && value <= INT16_MAX)
        WriteTagged(writer, vaInt16, static_cast<int16_t>(value));
    else if (value >= INT32_MIN && value <= INT32_MAX)
        WriteTagged(writer, vaInt32, static_cast<int32_t>(value));
    else
        WriteTagged(writer, vaInt64, value);
}

// A null instance and an unknown name end in the same exception, so callers can use the result
// without a null check.
const TPropInfo* FindProp(TObject* instance, const std::string& propName)
{
    const TPropInfo* prop = instance != nullptr ? GetPropInfo(instance, propName) : nullptr;
    if (prop == nullptr)
        throw EPropertyError("Property " + propName + " does not exist");
    return prop;
}

// Follows BaseType one step, so a type based directly on Boolean counts as well. The test compares
// type information pointers, not names.
bool IsBooleanType(const TTypeInfo* type)
{
    const TTypeInfo* base = type->BaseType != nullptr ? type->BaseType : type;
    return base == TypeInfoBoolean();
}

// Being noreturn, it lets the default branch of GetPropValue end without a value.
[[noreturn]] void InvalidPropertyType(const TPropInfo* prop)
{
    throw EPropertyConvertError("Invalid property type: " + prop->PropType->Name);
}

} // namespace

void WriteVariant(TWriter& writer, const Variant& source)
{
    const Variant value = VarDeref(source);
    switch (value.VType) {
    case varEmpty:
        writer.WriteValue(vaNil);
        break;
    case varNull:
        writer.WriteValue(vaNull);
        break;
    case varBoolean:
        writer.WriteBoolean(value.VBoolean != 0);
        break;
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
    case varLongWord:
    case varInt64:
        // The unsigned types have no tags of their own and are stored by value: a varLongWord of
        // 4,000,000,000 exceeds INT32_MAX and therefore takes vaInt64.
        WriteIntegerVariant(writer, value.AsInt64());
        break;
    case varSingle:
        writer.WriteSingle(value.VSingle);
        break;
    case varDouble:
        writer.WriteDouble(value.VDouble);
        break;
    case varCurrency:
        writer.WriteCurrency(value.VCurrency);
        break;
    case varDate:
        writer.WriteDate(value.VDate);
        break;
    case varString: {
        const std::string& text = *value.VString;
        // The short form has a one-byte length, so 255 bytes is its limit; a string of 256 bytes
        // takes vaLString with a four-byte length.
        if (text.size() <= 255) {
            writer.WriteValue(vaString);
            const auto length = static_cast<uint8_t>(text.size());
            writer.Write(&length, 1);
        } else {
            // Checked before the cast, which would otherwise turn a larger size into a wrong
            // length, and before the tag, so a refused string leaves nothing in the stream.
            if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
                throw EWriteError("String too long for a component stream");
            WriteTagged(writer, vaLString, static_cast<int32_t>(text.size()));
        }
        writer.Write(text.data(), static_cast<int64_t>(text.size()));
        break;
    }
    case varOleStr: {
        const std::u16string& text = *value.VOleStr;
        // The length counts UTF-16 units, not bytes. Halving the limit keeps the byte count within
        // 32 bits too: 1,073,741,823 units take 2,147,483,646 bytes.
        if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2))
            throw EWriteError("String too long for a component stream");
        WriteTagged(writer, vaWString, static_cast<int32_t>(text.size()));
        for (char16_t unit : text)
            writer.Write(&unit, 2);
        break;
    }
    default:
        throw EWriteError("Cannot write a variant of type (" + VarTypeAsText(value.VType) + ") to a stream");
    }
}

Variant ReadVariant(TReader& reader)
{
    // NextValue leaves the tag in place. Branches that read raw bytes, or have no payload, consume
    // it with ReadValue first; the others leave it for the reader's typed method.
    switch (reader.NextValue()) {
    case vaNil:
        reader.ReadValue();
        return Variant();
    case vaNull:
        reader.ReadValue();
        return Variant::Null();
    case vaFalse:
    case vaTrue:
        return Variant(reader.ReadBoolean());
    case vaInt8:
        reader.ReadValue();
        return Variant::FromShortInt(ReadRaw<int8_t>(reader));
    case vaInt16:
        reader.ReadValue();
        return Variant::FromSmallint(ReadRaw<int16_t>(reader));
    case vaInt32:
        reader.ReadValue();
        return Variant(ReadRaw<int32_t>(reader));
    case vaInt64:
        return Variant(reader.ReadInt64());
    case vaSingle:
        return Variant::FromSingle(reader.ReadSingle());
    case vaDouble:
        return Variant(reader.ReadDouble());
    case vaExtended:
        // Narrowing to double drops whatever precision the extended value has beyond it.
        return Variant(static_cast<double>(reader.ReadFloat()));
    case vaCurrency:
        return Variant::FromCurrencyScaled(reader.ReadCurrency());
    case vaDate:
        return Variant::FromDate(reader.ReadDate());
    case vaString:
    case vaLString:
    case vaUTF8String:
        return Variant(reader.ReadString());
    case vaWString:
        return Variant(reader.ReadWideString());
    default:
        throw EReadError("Invalid property value");
    }
}

// The preferStrings flag matters for enumerations and sets only, and a Boolean stays a Boolean
// even when it is set.
Variant GetPropValue(TObject* instance, const std::string& propName, bool preferStrings)
{
    const TPropInfo* prop = FindProp(instance, propName);
    const TTypeInfo* type = prop->PropType;
    switch (type->Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar: {
        const int64_t value = GetOrdProp(instance, prop);
        // Keeps large unsigned values positive: 4,000,000,000 cast to int32_t would come out as
        // -294,967,296.
        if (type->OrdType == otULong)
            return Variant(static_cast<uint32_t>(value));
        return Variant(static_cast<int32_t>(value));
    }
    case tkEnumeration: {
        const int64_t value = GetOrdProp(instance, prop);
        if (IsBooleanType(type))
            return Variant(value != 0);
        if (preferStrings)
            return Variant(GetEnumName(type, value));
        return Variant(static_cast<int32_t>(value));
    }
    case tkSet: {
        const int64_t value = GetOrdProp(instance, prop);
        if (preferStrings)
            return Variant(SetToString(type, value));
        return Variant(static_cast<int32_t>(value));
    }
    case tkInt64:
        return Variant(GetInt64Prop(instance, propName));
    case tkFloat: {
        const double value = static_cast<double>(GetFloatProp(instance, prop));
        // Currency and dates share the tkFloat kind with plain numbers. Currency shows in
        // FloatType, but dates are recognized by these three type names alone; a date type of
        // another name yields a plain double.
        if (type->FloatType == ftCurr)
            return Variant::FromCurrency(value);
        if (SameText(type->Name, "TDateTime") || SameText(type->Name, "TDate") || SameText(type->Name, "TTime"))
            return Variant::FromDate(value);
        return Variant(value);
    }
    case tkString:
    case tkLString:
        return Variant(GetStrProp(instance, prop));
    case tkWString:
        return VarAsType(Variant(GetStrProp(instance, prop)), varOleStr);
    case tkVariant:
        return GetVariantProp(instance, prop);
    default:
        InvalidPropertyType(prop);
    }
}

// The property's kind, not the variant's type, decides which conversion is applied to value.
void SetPropValue(TObject* instance, const std::string& propName, const Variant& value)
{
    const TPropInfo* prop = FindProp(instance, propName);
    const TTypeInfo* type = prop->PropType;
    switch (type->Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
        SetOrdProp(instance, prop, value.AsInt64());
        break;
    case tkEnumeration:
        if (IsBooleanType(type)) {
            SetOrdProp(instance, prop, value.AsBoolean() ? 1 : 0);
        } else if (VarIsStr(value)) {
            // A negative ordinal stands for an unknown name and is refused before the property is
            // touched.
            const int ordinal = GetEnumValue(type, value.AsString());
            if (ordinal < 0)
                throw EPropertyConvertError("Invalid enumeration name: " + value.AsString());
            SetOrdProp(instance, prop, ordinal);
        } else {
            SetOrdProp(instance, prop, value.AsInt64());
        }
        break;
    case tkSet:
        // A string is parsed as a set's text, the form GetPropValue gives with preferStrings;
        // other values are taken as the set's ordinal value.
        SetOrdProp(instance, prop, VarIsStr(value) ? StringToSet(type, value.AsString()) : value.AsInt64());
        break;
    case tkInt64:
        SetInt64Prop(instance, propName, value.AsInt64());
        break;
    case tkFloat:
        SetFloatProp(instance, prop, value.AsDouble());
        break;
    case tkString:
    case tkLString:
    case tkWString:
        SetStrProp(instance, prop, value.AsString());
        break;
    case tkVariant:
        SetVariantProp(instance, prop, value);
        break;
    default:
        InvalidPropertyType(prop);
    }
}

} // namespace vx
