// Variants: the 16-byte self-describing value that scripts, published properties and compiled modules hold,
// with its conversions, its operators, Variant arrays and by-reference Variants.
//
// Layout: a 16-bit type code at byte 0, the value at byte 8 (an integer, a double, or a pointer to data kept
// out of line). Code and payload are open to raw access, since the script machine stores codes of its own.
// Strings and arrays are owned by the Variant and copied by value.
#pragma once

#include "rtl/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace vx {

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006; // Int64 scaled by 10^4
inline constexpr TVarType varDate = 0x0007;     // TDateTime
inline constexpr TVarType varOleStr = 0x0008;   // UTF-16 text
inline constexpr TVarType varDispatch = 0x0009; // interface pointer, not owned
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B; // 16-bit, True = -1
inline constexpr TVarType varVariant = 0x000C; // element type of arrays, target type of references
inline constexpr TVarType varUnknown = 0x000D; // interface pointer, not owned
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100; // 8-bit text
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;
// Codes of the script machine: an object reference and a reference to another Variant. Their payload is
// copied as it stands; no conversion accepts them.
inline constexpr TVarType varMachineObject = 0x000E;
inline constexpr TVarType varMachineRef = 0x0015;

VX_DECLARE_EXCEPTION(EVariantError, Exception, "")
VX_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError, "Invalid variant type conversion")
VX_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError, "Variant overflow")
VX_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError, "Invalid variant operation")
VX_DECLARE_EXCEPTION(EVariantBadVarTypeError, EVariantError, "Invalid variant type")
VX_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError, "Variant or safe array index out of bounds")
VX_DECLARE_EXCEPTION(EVariantArrayLockedError, EVariantError, "Variant or safe array is locked")
VX_DECLARE_EXCEPTION(EVariantArrayCreateError, EVariantError, "Error creating variant or safe array")
VX_DECLARE_EXCEPTION(EVariantInvalidArgError, EVariantError, "Invalid argument")

class TVarArray;
class Variant;
class TObject;
class TReader;
class TWriter;

// -1, 0 or 1. Null sorts below everything and equals only Null.
int VarCompare(const Variant& a, const Variant& b);

class Variant {
public:
    constexpr Variant() noexcept : VType(varEmpty), Reserved1(0), Reserved2(0), Reserved3(0), VRaw(0) {}
    // Values that own nothing (numbers, Booleans, pointers, references) are copied and cleared inline: the script
    // machine copies and clears slots on every call.
    Variant(const Variant& other) : Variant()
    {
        if (other.OwnsPayload())
            CopyFrom(other);
        else
            CopyRaw(other);
    }
    Variant(Variant&& other) noexcept
        : VType(other.VType), Reserved1(other.Reserved1), Reserved2(other.Reserved2), Reserved3(other.Reserved3),
          VRaw(other.VRaw)
    {
        other.VType = varEmpty;
        other.VRaw = 0;
    }
    Variant& operator=(const Variant& other)
    {
        if (!OwnsPayload() && !other.OwnsPayload())
            CopyRaw(other);
        else if (this != &other)
            AssignOwned(other);
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept
    {
        if (this != &other) {
            Clear();
            CopyRaw(other);
            other.VType = varEmpty;
            other.VRaw = 0;
        }
        return *this;
    }
    ~Variant() { Clear(); }

    Variant(bool value) noexcept : Variant() { SetScalar(varBoolean, value ? -1 : 0); }
    Variant(int32_t value) noexcept : Variant() { SetScalar(varInteger, value); }
    Variant(int64_t value) noexcept : Variant() { SetScalar(varInt64, value); }
    Variant(uint32_t value) noexcept : Variant() { SetScalar(varLongWord, value); }
    Variant(double value) noexcept : Variant()
    {
        VType = varDouble;
        VDouble = value;
    }
    Variant(const char* value);
    Variant(std::string value);
    Variant(std::u16string value);
    Variant(const char16_t* value) : Variant(std::u16string(value != nullptr ? value : u"")) {}

    // Values of the other codes.
    static Variant Null() noexcept;
    static Variant FromSmallint(int16_t value) noexcept;
    static Variant FromShortInt(int8_t value) noexcept;
    static Variant FromByte(uint8_t value) noexcept;
    static Variant FromWord(uint16_t value) noexcept;
    static Variant FromSingle(float value) noexcept;
    static Variant FromCurrency(double value); // rounds to 4 decimals; "Variant overflow" beyond Int64
    static Variant FromCurrencyScaled(int64_t scaled) noexcept;
    static Variant FromDate(double dateTime) noexcept;
    static Variant FromError(int32_t code) noexcept;
    static Variant FromDispatch(void* intf) noexcept;
    static Variant FromUnknown(void* intf) noexcept;

    // Back to Empty, releasing what the value owns. Codes of the script machine are dropped as they stand.
    void Clear() noexcept
    {
        if (OwnsPayload())
            ReleasePayload();
        VType = varEmpty;
        VRaw = 0;
    }

    // Conversions; each raises EVariantTypeCastError or EVariantOverflowError as described in Variants.cpp.
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsDouble() const;
    bool AsBoolean() const;
    std::string AsString() const;

    // Operators, found only through a Variant operand: + - * / mod (%) and or xor (& | ^), negation, and
    // comparisons by VarCompare.
    friend Variant operator+(const Variant& a, const Variant& b);
    friend Variant operator-(const Variant& a, const Variant& b);
    friend Variant operator*(const Variant& a, const Variant& b);
    friend Variant operator/(const Variant& a, const Variant& b);
    friend Variant operator%(const Variant& a, const Variant& b);
    friend Variant operator&(const Variant& a, const Variant& b);
    friend Variant operator|(const Variant& a, const Variant& b);
    friend Variant operator^(const Variant& a, const Variant& b);
    friend Variant operator-(const Variant& a);
    friend bool operator==(const Variant& a, const Variant& b) { return VarCompare(a, b) == 0; }
    friend bool operator!=(const Variant& a, const Variant& b) { return VarCompare(a, b) != 0; }
    friend bool operator<(const Variant& a, const Variant& b) { return VarCompare(a, b) < 0; }
    friend bool operator<=(const Variant& a, const Variant& b) { return VarCompare(a, b) <= 0; }
    friend bool operator>(const Variant& a, const Variant& b) { return VarCompare(a, b) > 0; }
    friend bool operator>=(const Variant& a, const Variant& b) { return VarCompare(a, b) >= 0; }

    // The raw layout. Writing VType directly does not release what the old value owned.
    TVarType VType;
    uint16_t Reserved1;
    uint16_t Reserved2;
    uint16_t Reserved3;
    union {
        int16_t VSmallInt;
        int32_t VInteger;
        float VSingle;
        double VDouble;
        int64_t VCurrency;
        double VDate;
        std::u16string* VOleStr;
        void* VDispatch;
        int32_t VError;
        int16_t VBoolean;
        void* VUnknown;
        int8_t VShortInt;
        uint8_t VByte;
        uint16_t VWord;
        uint32_t VLongWord;
        int64_t VInt64;
        std::string* VString;
        TVarArray* VArray;
        void* VPointer;
        uint64_t VRaw;
    };

private:
    // Text and arrays own their payload; a by-reference array does not.
    bool OwnsPayload() const noexcept
    {
        return VType == varString || VType == varOleStr || ((VType & varArray) != 0 && (VType & varByRef) == 0);
    }
    void CopyRaw(const Variant& other) noexcept
    {
        VType = other.VType;
        Reserved1 = other.Reserved1;
        Reserved2 = other.Reserved2;
        Reserved3 = other.Reserved3;
        VRaw = other.VRaw;
    }
    void ReleasePayload() noexcept;
    void AssignOwned(const Variant& other);
    void SetScalar(TVarType type, int64_t value) noexcept;
    void CopyFrom(const Variant& other);
};

static_assert(sizeof(Variant) == 16);
static_assert(offsetof(Variant, VRaw) == 8);

// The Empty value.
extern const Variant Unassigned;

inline Variant Null()
{
    return Variant::Null();
}

// ---- Type queries and conversions ----

TVarType VarType(const Variant& v);
bool VarIsEmpty(const Variant& v);
bool VarIsNull(const Variant& v);
bool VarIsArray(const Variant& v);
bool VarIsByRef(const Variant& v);
bool VarIsNumeric(const Variant& v);
bool VarIsStr(const Variant& v);
// "Empty", "Null", "Integer", "Double", "OleStr", "Boolean", "String", ...; "Array Integer" for arrays.
std::string VarTypeAsText(TVarType type);

// The value converted to another code (a scalar code, varString or varOleStr).
Variant VarAsType(const Variant& v, TVarType type);
// Like AsString, but Null gives "".
std::string VarToStr(const Variant& v);
std::string VarToStrDef(const Variant& v, const std::string& defaultValue);

// ---- Operators ----
// div, not, shl and shr; the other operators are declared with the class.

Variant VarIntDiv(const Variant& a, const Variant& b); // div
Variant VarNot(const Variant& a);
Variant VarShl(const Variant& a, const Variant& b);
Variant VarShr(const Variant& a, const Variant& b);

// ---- Variant arrays ----

// Bounds are pairs of low and high bounds, one pair per dimension; high = low - 1 gives an empty dimension.
// varString elements are refused (EVariantBadVarTypeError); a size that cannot be allocated raises
// EVariantArrayCreateError.
Variant VarArrayCreate(std::span<const int32_t> bounds, TVarType elementType);
Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elementType);
// A one-dimensional array of Variants, 0 .. count - 1.
Variant VarArrayOf(std::span<const Variant> values);
Variant VarArrayOf(std::initializer_list<Variant> values);
// 0 for a value that is no array.
int32_t VarArrayDimCount(const Variant& a);
// Dimensions count from 1.
int32_t VarArrayLowBound(const Variant& a, int32_t dim);
int32_t VarArrayHighBound(const Variant& a, int32_t dim);
// Resizes the last dimension; elements beyond the new end go, new ones are Empty (zero).
void VarArrayRedim(Variant& a, int32_t highBound);
// Element access with bounds checked; indexes are bound values, one per dimension.
Variant VarArrayGet(const Variant& a, std::span<const int32_t> indices);
Variant VarArrayGet(const Variant& a, std::initializer_list<int32_t> indices);
void VarArrayPut(Variant& a, const Variant& value, std::span<const int32_t> indices);
void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int32_t> indices);
// The elements as one contiguous block, first index fastest; Variant elements take 16 bytes each. The array
// cannot be resized until unlocked.
void* VarArrayLock(const Variant& a);
void VarArrayUnlock(const Variant& a);
// Size in bytes of one element of the given code (16 for varVariant); 0 for codes arrays cannot hold.
size_t VarArrayElementSize(TVarType elementType);

// ---- By-reference Variants ----

// A Variant that reads and writes the given storage; it does not own it.
Variant VarByRef(int16_t& target, TVarType type = varSmallint); // varSmallint or varBoolean
Variant VarByRef(int32_t& target);
Variant VarByRef(int64_t& target);
Variant VarByRef(double& target, TVarType type = varDouble); // varDouble or varDate
Variant VarByRef(std::string& target);
Variant VarByRef(std::u16string& target);
Variant VarByRef(Variant& target);
// The value a by-reference Variant stands for (a copy); any other Variant is returned as it is.
Variant VarDeref(const Variant& v);
// Writes value, converted to the target's type, into the target of a by-reference Variant.
void VarWriteRef(const Variant& ref, const Variant& value);

// ---- Raw import and export ----

// The 16 stored bytes of a scalar value (codes 0..7, 10, 11, 16..20), as compiled modules carry them; other
// codes raise EVariantBadVarTypeError.
Variant VarFromRaw(const uint8_t (&bytes)[16]);
void VarToRaw(const Variant& v, uint8_t (&bytes)[16]);

// ---- Component streams and published properties ----

// A Variant as a tagged value of a component stream: Empty as vaNil (13), Null as vaNull (0), Booleans as
// vaFalse/vaTrue, integers as vaInt8/16/32/64 (the smallest signed tag holding the value), Single, Double,
// Currency and Date as their own tags, String as vaString/vaLString, OleStr as vaWString. By-reference values
// are written as their target's value; arrays, interfaces, error codes and the script machine's codes raise
// EWriteError.
void WriteVariant(TWriter& writer, const Variant& value);
// Reads any tag that WriteVariant writes, plus vaExtended and vaUTF8String; integers come back as ShortInt,
// Smallint, Integer or Int64 by their tag. Other tags raise EReadError "Invalid property value".
Variant ReadVariant(TReader& reader);

// A published property as a Variant: ordinals as Integer (Cardinal as LongWord), Booleans as Boolean,
// enumerations and sets as their names when preferStrings is set, floats as Double (TDateTime as Date,
// Currency as Currency), strings as String (wide strings as OleStr), Int64 as Int64, Variants as they stand.
// Other kinds raise EPropertyConvertError; an unknown property EPropertyError.
Variant GetPropValue(TObject* instance, const std::string& propName, bool preferStrings = true);
// Stores value into a published property, converted to the property's kind; enumerations and sets take names
// or numbers, Variant properties the value as it stands.
void SetPropValue(TObject* instance, const std::string& propName, const Variant& value);

} // namespace vx
