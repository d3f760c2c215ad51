/*
 * Implements a tagged value whose code in VType says which payload field is live, together with
 * its conversions, operators, arrays and references. Most conversions and operators first look
 * through a reference with TResolved, then read the plain value through IntOf, FloatOf, BoolOf or
 * StrOf, and report failure by throwing. Strings and arrays are heap payloads owned by one Variant
 * and duplicated on copy, while a reference holds just a bare pointer to a variable that must
 * outlive it. Array calls go through ArrayOf to the TVarArray, which keeps its elements in one
 * flat block.
 */
#include "rtl/Variants.h"

#include "rtl/SysUtilsDates.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace vx {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The result is a view into the caller's characters, so the string behind s must stay alive while
// it is used.
std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Nearest integer, halves to the even neighbour.
double RoundHalfEven(double x)
{
    const double r = std::round(x);
    // An exact half is rounded again at half scale, which lands on an even number: 2.5 gives 2 *
    // round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
    if (std::fabs(x - std::trunc(x)) == 0.5)
        return 2.0 * std::round(x / 2.0);
    return r;
}

[[noreturn]] void CastError(TVarType from, TVarType to)
{
    throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(from) + ") into type (" +
                                VarTypeAsText(to) + ")");
}

[[noreturn]] void Overflow()
{
    throw EVariantOverflowError();
}

bool IsIntegerCode(TVarType t)
{
    switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return true;
    default:
        return false;
    }
}

// Dates are left out on purpose of the callers: KindOf gives them a kind of their own, and
// VarIsNumeric answers false for them.
bool IsFloatCode(TVarType t)
{
    return t == varSingle || t == varDouble || t == varCurrency;
}

bool IsStringCode(TVarType t)
{
    return t == varString || t == varOleStr;
}

// Reads an integer code's value.
int64_t IntegerPayload(const Variant& v)
{
    // Callers check IsIntegerCode first; the default branch stands for varInt64 and would read the
    // raw payload of any other code.
    switch (v.VType) {
    case varSmallint:
        return v.VSmallInt;
    case varInteger:
        return v.VInteger;
    case varShortInt:
        return v.VShortInt;
    case varByte:
        return v.VByte;
    case varWord:
        return v.VWord;
    case varLongWord:
        return v.VLongWord;
    default:
        return v.VInt64;
    }
}

// Holds the target's value when v is by reference, so that every routine below sees plain values.
class TResolved {
public:
    // A plain value is used in place without a copy, so the source Variant must outlive this
    // object; a reference is read once, here, and later changes to its target are not seen.
    explicit TResolved(const Variant& v) : p_(&v)
    {
        if (v.VType & varByRef) {
            copy_ = VarDeref(v);
            p_ = &copy_;
        }
    }
    const Variant& operator*() const { return *p_; }
    const Variant* operator->() const { return p_; }

private:
    Variant copy_;
    const Variant* p_;
};

std::string TextOf(const Variant& v)
{
    // The code must already be known to be a string code, because everything but varString is read
    // as a UTF-16 string pointer.
    return v.VType == varString ? *v.VString : UTF8Encode(*v.VOleStr);
}

// The floating value of a resolved Variant, for the target code named in errors.
double FloatOf(const Variant& v, TVarType target)
{
    // Null has no case and ends in the cast error, so callers that let Null through must test for
    // it beforehand.
    switch (v.VType) {
    case varEmpty:
        return 0;
    case varSingle:
        return v.VSingle;
    case varDouble:
    case varDate:
        return v.VDouble;
    case varCurrency:
        // Currency is stored in ten-thousandths: a payload of 12345 reads as 1.2345.
        return static_cast<double>(v.VCurrency) / 10000.0;
    case varBoolean:
        // True counts as -1, the same value IntOf gives, so the integer and floating paths agree.
        return v.VBoolean != 0 ? -1.0 : 0.0;
    case varString:
    case varOleStr: {
        double d = 0;
        if (!TryStrToFloat(TextOf(v), d))
            CastError(v.VType, target);
        return d;
    }
    default:
        if (IsIntegerCode(v.VType))
            return static_cast<double>(IntegerPayload(v));
        CastError(v.VType, target);
    }
}

int64_t Int64FromFloat(double d)
{
    // NaN would pass both range comparisons below as false, so it needs its own test.
    if (std::isnan(d))
        Overflow();
    const double r = RoundHalfEven(d);
    // The upper bound is 2 to the 63rd and is excluded, because the largest int64_t has no exact
    // double and would round up to it; the lower bound is exact and allowed.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0)
        Overflow();
    return static_cast<int64_t>(r);
}

// The integer value of a resolved Variant: floats round halves to even, text parses as an integer or a number.
int64_t IntOf(const Variant& v, TVarType target)
{
    switch (v.VType) {
    case varEmpty:
        return 0;
    case varBoolean:
        return v.VBoolean != 0 ? -1 : 0;
    case varSingle:
        return Int64FromFloat(v.VSingle);
    case varDouble:
    case varDate:
        return Int64FromFloat(v.VDouble);
    case varCurrency: {
        // Rounding is done on integers, so large amounts lose no digits. 25000 splits into 2 and
        // 5000 and stays 2 because 2 is even; 35000 splits into 3 and 5000 and becomes 4; -35000
        // becomes -4.
        const int64_t whole = v.VCurrency / 10000;
        const int64_t rest = v.VCurrency % 10000;
        if (rest > 5000 || (rest == 5000 && (whole & 1)))
            return whole + 1;
        if (rest < -5000 || (rest == -5000 && (whole & 1)))
            return whole - 1;
        return whole;
    }
    case varString:
    case varOleStr: {
        const std::string text = TextOf(v);
        int64_t i = 0;
        // The integer parse comes first because a double holds only 53 bits exactly and would
        // alter long integers. Text that is a number but no integer is then rounded, so 2.5 gives
        // 2.
        if (TryStrToInt64(text, i))
            return i;
        double d = 0;
        if (!TryStrToFloat(text, d))
            CastError(v.VType, target);
        return Int64FromFloat(d);
    }
    default:
        if (IsIntegerCode(v.VType))
            return IntegerPayload(v);
        CastError(v.VType, target);
    }
}

bool BoolOf(const Variant& v)
{
    switch (v.VType) {
    case varEmpty:
        return false;
    case varBoolean:
        return v.VBoolean != 0;
    case varSingle:
        return v.VSingle != 0;
    case varDouble:
    case varDate:
        return v.VDouble != 0;
    case varCurrency:
        return v.VCurrency != 0;
    case varString:
    case varOleStr: {
        // This string must stay in scope, since the trimmed view below points into it.
        const std::string text = TextOf(v);
        const std::string_view trimmed = TrimBlanks(text);
        if (SameText(std::string(trimmed), "True"))
            return true;
        if (SameText(std::string(trimmed), "False"))
            return false;
        // Neither word matched, so the text must be a number: zero is false, other values are
        // true, and text that does not parse raises the cast error.
        double d = 0;
        if (!TryStrToFloat(text, d))
            CastError(v.VType, varBoolean);
        return d != 0;
    }
    default:
        if (IsIntegerCode(v.VType))
            return IntegerPayload(v) != 0;
        CastError(v.VType, varBoolean);
    }
}

std::string StrOf(const Variant& v, TVarType target)
{
    // Empty becomes an empty string, but Null falls to the default branch and raises; VarToStrDef
    // filters Null out before calling.
    switch (v.VType) {
    case varEmpty:
        return {};
    case varString:
        return *v.VString;
    case varOleStr:
        return UTF8Encode(*v.VOleStr);
    case varBoolean:
        return v.VBoolean != 0 ? "True" : "False";
    case varSingle:
        return FloatToStr(v.VSingle);
    case varDouble:
        return FloatToStr(v.VDouble);
    case varCurrency:
        return FloatToStr(static_cast<double>(v.VCurrency) / 10000.0);
    case varDate:
        return DateTimeToStr(v.VDate);
    default:
        if (IsIntegerCode(v.VType))
            return std::to_string(IntegerPayload(v));
        CastError(v.VType, target);
    }
}

// Returns the value unchanged when it lies within both bounds, inclusive. Working in 64 bits lets
// one routine serve all the narrower integer types, unsigned 32-bit included.
int64_t CheckedRange(int64_t value, int64_t low, int64_t high)
{
    if (value < low || value > high)
        Overflow();
    return value;
}

// An integer result: Integer when it fits in 32 bits and no operand was Int64, else Int64.
Variant IntegerResult(int64_t value, bool wide)
{
    // The result's code therefore depends on the value: 2147483647 + 1 from two Integers comes
    // back as the Int64 2147483648 and is not an overflow.
    if (!wide && value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(value));
    return Variant(value);
}

} // namespace

// ---- Variant --------------------------------------------------------------------------------------------------

class TVarArray {
public:
    // One dimension: its lowest valid index and its number of elements, which may be zero.
    struct TBound {
        int32_t Low;
        int32_t Count;
    };

    TVarArray(std::vector<TBound> bounds, TVarType elementType) : bounds_(std::move(bounds)), type_(elementType)
    {
        elementSize_ = VarArrayElementSize(elementType);
        uint64_t count = 1;
        for (const TBound& b : bounds_) {
            count *= static_cast<uint64_t>(b.Count);
            // Testing after each factor keeps the product from wrapping: both factors stay below 2
            // to the 31st, so it fits in 64 bits. This bounds the element count; Allocate then
            // applies the same limit to the bytes.
            if (count > MaxBytes)
                throw EVariantArrayCreateError();
        }
        Allocate(static_cast<size_t>(count));
    }
    // Makes an independent array with the same bounds. The lock count is not taken over, so the
    // copy of a locked array starts unlocked.
    TVarArray(const TVarArray& other) : bounds_(other.bounds_), type_(other.type_), elementSize_(other.elementSize_)
    {
        Allocate(other.count_);
        for (size_t i = 0; i < count_; ++i) {
            // Variants and strings own memory and need a copy per element; a null string slot is
            // skipped and stays null from the zeroed block.
            if (type_ == varVariant)
                *Element<Variant>(i) = *other.Element<Variant>(i);
            else if (type_ == varOleStr && *other.Element<std::u16string*>(i) != nullptr)
                *Element<std::u16string*>(i) = new std::u16string(**other.Element<std::u16string*>(i));
        }
        // The remaining element types are plain bytes. Interface elements are among them, so for
        // those the pointer itself is copied.
        if (type_ != varVariant && type_ != varOleStr && count_ > 0)
            std::memcpy(data_, other.data_, count_ * elementSize_);
    }
    TVarArray& operator=(const TVarArray&) = delete;
    ~TVarArray() { Release(0); }

    size_t Count() const { return count_; }
    TVarType ElementType() const { return type_; }
    const std::vector<TBound>& Bounds() const { return bounds_; }
    void* Data() const { return data_; }
    // Handed out by reference so that VarArrayLock and VarArrayUnlock can change the count.
    int32_t& LockCount() { return locks_; }

    void RedimLast(int32_t newCount)
    {
        // Resizing may move the block, which would leave the pointer given out by VarArrayLock
        // dangling.
        if (locks_ > 0)
            throw EVariantArrayLockedError();
        // The last dimension varies slowest, so changing it leaves the surviving elements at their
        // offsets. With 2 by 3 elements, inner is 2; a new count of 5 gives 10 elements, of which
        // the first 6 are the old ones.
        uint64_t inner = 1;
        for (size_t d = 0; d + 1 < bounds_.size(); ++d)
            inner *= static_cast<uint64_t>(bounds_[d].Count);
        const uint64_t newTotal = inner * static_cast<uint64_t>(newCount);
        if (newTotal * elementSize_ > MaxBytes)
            throw EVariantArrayCreateError();
        const size_t total = static_cast<size_t>(newTotal);
        // Dropped elements must be destroyed while the block still holds them. When total is 0,
        // Release also frees the block and nulls data_, and realloc on null then allocates a new
        // one.
        if (total < count_)
            Release(total);
        auto* grown = static_cast<std::byte*>(std::realloc(data_, std::max<size_t>(total, 1) * elementSize_));
        if (grown == nullptr)
            throw EVariantArrayCreateError();
        data_ = grown;
        if (total > count_) {
            // realloc leaves the added part undefined; zeroing gives numbers the value 0 and
            // string slots a null pointer, as in a new array.
            std::memset(data_ + count_ * elementSize_, 0, (total - count_) * elementSize_);
            if (type_ == varVariant)
                for (size_t i = count_; i < total; ++i)
                    new (data_ + i * elementSize_) Variant();
        }
        count_ = total;
        bounds_.back().Count = newCount;
    }

    // The element at bound-valued indexes, first index fastest.
    void* ElementAt(std::span<const int32_t> indices) const
    {
        // There must be exactly one index per dimension.
        if (indices.size() != bounds_.size())
            throw EVariantBadIndexError();
        size_t offset = 0;
        size_t stride = 1;
        for (size_t d = 0; d < bounds_.size(); ++d) {
            // The subtraction is done in 64 bits, as two 32-bit values far apart would overflow.
            const int64_t rel = static_cast<int64_t>(indices[d]) - bounds_[d].Low;
            if (rel < 0 || rel >= bounds_[d].Count)
                throw EVariantBadIndexError();
            // With bounds 1..2 and 0..2, the indexes 2 and 1 give rel 1 at stride 1, then rel 1 at
            // stride 2, so the flat offset is 3.
            offset += static_cast<size_t>(rel) * stride;
            stride *= static_cast<size_t>(bounds_[d].Count);
        }
        return data_ + offset * elementSize_;
    }

    // Takes a flat position, not bound-valued indexes, and checks neither the position nor whether
    // T fits the element type.
    template <class T> T* Element(size_t i) const { return reinterpret_cast<T*>(data_ + i * elementSize_); }

private:
    // No array grows beyond what the 32-bit platform could address.
    static constexpr uint64_t MaxBytes = 0x7FFFFFFF;

    void Allocate(size_t count)
    {
        if (static_cast<uint64_t>(count) * elementSize_ > MaxBytes)
            throw EVariantArrayCreateError();
        // At least one element is requested, so an empty array still gets a block and a null
        // result means that memory ran out. The zeroed memory doubles as the start value of
        // numbers and string slots.
        data_ = static_cast<std::byte*>(std::calloc(std::max<size_t>(count, 1), elementSize_));
        if (data_ == nullptr)
            throw EVariantArrayCreateError();
        count_ = count;
        // Variant elements have a constructor that must run before they are assigned to or
        // destroyed.
        if (type_ == varVariant)
            for (size_t i = 0; i < count_; ++i)
                new (data_ + i * elementSize_) Variant();
    }

    // Destroys the elements from position `from` on; from 0 also frees the block.
    void Release(size_t from)
    {
        for (size_t i = from; i < count_; ++i) {
            if (type_ == varVariant)
                Element<Variant>(i)->~Variant();
            else if (type_ == varOleStr)
                delete *Element<std::u16string*>(i);
        }
        if (from == 0) {
            std::free(data_);
            data_ = nullptr;
        }
        // Lowering the count keeps the destructor from destroying the released elements a second
        // time.
        count_ = from;
    }

    // One entry per dimension in index order; the product of their counts equals count_.
    std::vector<TBound> bounds_;
    TVarType type_;
    size_t elementSize_ = 0;
    size_t count_ = 0;
    std::byte* data_ = nullptr;
    // Number of outstanding VarArrayLock calls; RedimLast refuses to work while it is above zero.
    int32_t locks_ = 0;
};

// Initialised at compile time, so start-up code in other source files can read it before this
// file's dynamic initialisation would have run.
constinit const Variant Unassigned;

// Stores an integer payload under the given code, narrowed to the field that code uses; range
// checks are the caller's job. An earlier string or array payload is not released, so it is meant
// for fresh values.
void Variant::SetScalar(TVarType type, int64_t value) noexcept
{
    VType = type;
    // Clearing all eight bytes first leaves the part beyond a narrow field zero, which matters
    // because VarToRaw writes the whole payload.
    VRaw = 0;
    switch (type) {
    case varSmallint:
    case varBoolean:
        VSmallInt = static_cast<int16_t>(value);
        break;
    case varInteger:
    case varError:
        VInteger = static_cast<int32_t>(value);
        break;
    case varShortInt:
        VShortInt = static_cast<int8_t>(value);
        break;
    case varByte:
        VByte = static_cast<uint8_t>(value);
        break;
    case varWord:
        VWord = static_cast<uint16_t>(value);
        break;
    case varLongWord:
        VLongWord = static_cast<uint32_t>(value);
        break;
    default:
        VInt64 = value;
        break;
    }
}

Variant::Variant(const char* value) : Variant()
{
    // A null pointer becomes an empty string. The code is set only after the allocation: Variant()
    // has completed by then, so if new throws the destructor runs and must still find an empty
    // value.
    VString = new std::string(value != nullptr ? value : "");
    VType = varString;
}

Variant::Variant(std::string value) : Variant()
{
    VString = new std::string(std::move(value));
    VType = varString;
}

Variant::Variant(std::u16string value) : Variant()
{
    VOleStr = new std::u16string(std::move(value));
    VType = varOleStr;
}

Variant Variant::Null() noexcept
{
    Variant v;
    v.VType = varNull;
    return v;
}

Variant Variant::FromSmallint(int16_t value) noexcept
{
    Variant v;
    v.SetScalar(varSmallint, value);
    return v;
}

Variant Variant::FromShortInt(int8_t value) noexcept
{
    Variant v;
    v.SetScalar(varShortInt, value);
    return v;
}

Variant Variant::FromByte(uint8_t value) noexcept
{
    Variant v;
    v.SetScalar(varByte, value);
    return v;
}

Variant Variant::FromWord(uint16_t value) noexcept
{
    Variant v;
    v.SetScalar(varWord, value);
    return v;
}

Variant Variant::FromSingle(float value) noexcept
{
    Variant v;
    v.VType = varSingle;
    // Written directly, since SetScalar takes an integer and would cut off the fraction.
    v.VSingle = value;
    return v;
}

Variant Variant::FromCurrency(double value)
{
    // Scales to ten-thousandths and rounds, so 1.2345 is stored as 12345.
    const double scaled = RoundHalfEven(value * 10000.0);
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // raises the overflow.
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
        Overflow();
    return FromCurrencyScaled(static_cast<int64_t>(scaled));
}

// The argument is already in ten-thousandths: 15000 stands for 1.5.
Variant Variant::FromCurrencyScaled(int64_t scaled) noexcept
{
    Variant v;
    v.SetScalar(varCurrency, scaled);
    return v;
}

Variant Variant::FromDate(double dateTime) noexcept
{
    Variant v;
    v.VType = varDate;
    v.VDate = dateTime;
    return v;
}

Variant Variant::FromError(int32_t code) noexcept
{
    Variant v;
    v.SetScalar(varError, code);
    return v;
}

// Keeps the pointer as given. No reference is counted here, and CopyFrom copies just the pointer
// as well, so the interface's lifetime stays with the caller.
Variant Variant::FromDispatch(void* intf) noexcept
{
    Variant v;
    v.VType = varDispatch;
    v.VDispatch = intf;
    return v;
}

Variant Variant::FromUnknown(void* intf) noexcept
{
    Variant v;
    v.VType = varUnknown;
    v.VUnknown = intf;
    return v;
}

void Variant::ReleasePayload() noexcept
{
    // Call this only for an owned string or array: the last branch deletes VArray whatever else
    // the code is, which would be wrong for a scalar or a reference. VType stays as it was, so the
    // caller must overwrite it.
    if (VType == varString)
        delete VString;
    else if (VType == varOleStr)
        delete VOleStr;
    else
        delete VArray;
}

// Overwrites the payload without releasing the old one, so this Variant must own nothing when it
// is called.
void Variant::CopyFrom(const Variant& other)
{
    if (other.VType == varString) {
        VString = new std::string(*other.VString);
    } else if (other.VType == varOleStr) {
        // Owned payloads are duplicated, so that each Variant can delete its own.
        VOleStr = new std::u16string(*other.VOleStr);
    } else if ((other.VType & varArray) && !(other.VType & varByRef)) {
        VArray = new TVarArray(*other.VArray);
    } else {
        // Scalars, interface pointers and references are copied as raw bits; a copied reference
        // still names the same target variable.
        VRaw = other.VRaw;
    }
    // The code changes only after the allocations above, so one that throws leaves the old code in
    // place.
    VType = other.VType;
    Reserved1 = other.Reserved1;
    Reserved2 = other.Reserved2;
    Reserved3 = other.Reserved3;
}

void Variant::AssignOwned(const Variant& other)
{
    // The copy is finished before the old payload goes. A failed copy thus leaves this Variant as
    // it was, and other may live inside it, as when an array Variant is assigned one of its own
    // elements.
    Variant copy(other);
    *this = std::move(copy);
}

// Null converts to nothing; codes of the script machine, interfaces and arrays raise the cast error too.
int32_t Variant::AsInteger() const
{
    TResolved v(*this);
    return static_cast<int32_t>(
        CheckedRange(IntOf(*v, varInteger), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t Variant::AsInt64() const
{
    TResolved v(*this);
    return IntOf(*v, varInt64);
}

double Variant::AsDouble() const
{
    TResolved v(*this);
    return FloatOf(*v, varDouble);
}

bool Variant::AsBoolean() const
{
    TResolved v(*this);
    return BoolOf(*v);
}

std::string Variant::AsString() const
{
    TResolved v(*this);
    return StrOf(*v, varString);
}

// ---- Type queries and conversions -----------------------------------------------------------------------------

TVarType VarType(const Variant& v)
{
    return v.VType;
}

// Looks at the outer code only: a reference to an empty Variant is not itself empty. VarIsNull
// works the same way.
bool VarIsEmpty(const Variant& v)
{
    return v.VType == varEmpty;
}

bool VarIsNull(const Variant& v)
{
    return v.VType == varNull;
}

bool VarIsArray(const Variant& v)
{
    return (v.VType & varArray) != 0;
}

bool VarIsByRef(const Variant& v)
{
    return (v.VType & varByRef) != 0;
}

bool VarIsNumeric(const Variant& v)
{
    // Masking the flag lets a reference to a number count as numeric. A reference to a Variant has
    // the code varVariant left and gives false, whatever the target holds.
    const TVarType t = v.VType & ~varByRef;
    return IsIntegerCode(t) || IsFloatCode(t);
}

bool VarIsStr(const Variant& v)
{
    return IsStringCode(v.VType & ~varByRef);
}

std::string VarTypeAsText(TVarType type)
{
    // Indexed by type code. The null entries at 14 and 15 have no name and print in hexadecimal,
    // 14 as $000E.
    static const char* const names[] = {"Empty", "Null",   "Smallint", "Integer", "Single",  "Double",   "Currency",
                                        "Date",  "OleStr", "Dispatch", "Error",   "Boolean", "Variant",  "Unknown",
                                        nullptr, nullptr,  "ShortInt", "Byte",    "Word",    "LongWord", "Int64"};
    const TVarType base = type & varTypeMask;
    std::string text;
    if (base < std::size(names) && names[base] != nullptr) {
        text = names[base];
    } else if (base == varString) {
        text = "String";
    } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "$%.4X", base);
        text = buf;
    }
    // The prefixes are added from the inside out, so a reference to an array of Double reads Ref
    // Array Double.
    if (type & varArray)
        text = "Array " + text;
    if (type & varByRef)
        text = "Ref " + text;
    return text;
}

Variant VarAsType(const Variant& source, TVarType type)
{
    TResolved r(source);
    const Variant& v = *r;
    // Equal codes return before the checks below, which is why Null to Null and an array to its
    // own array code succeed.
    if (v.VType == type)
        return v;
    // Null converts to no other code, not even Empty, and arrays are never converted element by
    // element.
    if (v.VType == varNull || (v.VType & varArray) || (type & (varArray | varByRef)))
        CastError(v.VType, type);
    // The integer targets share one pattern: IntOf rounds or parses, then CheckedRange limits. 2.5
    // to Byte gives 2, while 300 to Byte raises the overflow.
    switch (type) {
    case varEmpty:
        return Variant();
    case varNull:
        return Variant::Null();
    case varSmallint:
        return Variant::FromSmallint(static_cast<int16_t>(CheckedRange(IntOf(v, type), INT16_MIN, INT16_MAX)));
    case varInteger:
        return Variant(static_cast<int32_t>(CheckedRange(IntOf(v, type), INT32_MIN, INT32_MAX)));
    case varShortInt:
        return Variant::FromShortInt(static_cast<int8_t>(CheckedRange(IntOf(v, type), INT8_MIN, INT8_MAX)));
    case varByte:
        return Variant::FromByte(static_cast<uint8_t>(CheckedRange(IntOf(v, type), 0, UINT8_MAX)));
    case varWord:
        return Variant::FromWord(static_cast<uint16_t>(CheckedRange(IntOf(v, type), 0, UINT16_MAX)));
    case varLongWord:
        return Variant(static_cast<uint32_t>(CheckedRange(IntOf(v, type), 0, UINT32_MAX)));
    case varInt64:
        return Variant(IntOf(v, type));
    case varSingle: {
        const double d = FloatOf(v, type);
        // Only finite values can overflow here; infinities and NaN carry over into the Single.
        if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
            Overflow();
        return Variant::FromSingle(static_cast<float>(d));
    }
    case varDouble:
        return Variant(FloatOf(v, type));
    case varCurrency:
        return Variant::FromCurrency(FloatOf(v, type));
    case varDate: {
        if (IsStringCode(v.VType)) {
            const std::string text = TextOf(v);
            double d = 0;
            // Date text is tried first; failing that, a plain number is taken as the date's
            // numeric value.
            if (TryStrToDateTime(text, d) || TryStrToFloat(text, d))
                return Variant::FromDate(d);
            CastError(v.VType, type);
        }
        return Variant::FromDate(FloatOf(v, type));
    }
    case varBoolean:
        return Variant(BoolOf(v));
    case varString:
        return Variant(StrOf(v, type));
    case varOleStr:
        return Variant(UTF8Decode(StrOf(v, type)));
    // A Variant target accepts what is there, so the value keeps its own code.
    case varVariant:
        return v;
    default:
        CastError(v.VType, type);
    }
}

std::string VarToStr(const Variant& v)
{
    return VarToStrDef(v, "");
}

// The default replaces Null only. Empty gives an empty string, and arrays still raise the cast
// error.
std::string VarToStrDef(const Variant& v, const std::string& defaultValue)
{
    TResolved r(v);
    if (r->VType == varNull)
        return defaultValue;
    return StrOf(*r, varString);
}

// ---- Operators ------------------------------------------------------------------------------------------------

namespace {

// What an operand counts as in arithmetic.
enum class TOperandKind { Null, Integer, Float, Date, String, Invalid };

TOperandKind KindOf(const Variant& v)
{
    const TVarType t = v.VType;
    if (t == varNull)
        return TOperandKind::Null;
    // Empty joins in as 0 and Boolean as 0 or -1, so True + 1 gives 0.
    if (t == varEmpty || t == varBoolean || IsIntegerCode(t))
        return TOperandKind::Integer;
    if (IsFloatCode(t))
        return TOperandKind::Float;
    if (t == varDate)
        return TOperandKind::Date;
    if (IsStringCode(t))
        return TOperandKind::String;
    return TOperandKind::Invalid;
}

// Arrays raise the invalid-operation error; other unsuitable codes raise a cast error that names
// Double as the target, whichever operator was used.
[[noreturn]] void InvalidOperand(const Variant& v)
{
    if (v.VType & varArray)
        throw EVariantInvalidOpError();
    CastError(v.VType, varDouble);
}

double CheckedFloat(double result, double a, double b)
{
    // An infinity counts as overflow only when it arose from finite operands; one that came in
    // with an operand passes through.
    if (std::isinf(result) && std::isfinite(a) && std::isfinite(b))
        throw EOverflow();
    return result;
}

enum class TArith { Add, Sub, Mul };

Variant Arithmetic(const Variant& left, const Variant& right, TArith op)
{
    // The pairs handled before TResolved are short cuts for common operands and must give the same
    // answers as the general path. Two 32-bit values cannot overflow 64 bits in sum, difference or
    // product.
    if (left.VType == varInteger && right.VType == varInteger) {
        const int64_t x = left.VInteger, y = right.VInteger;
        return IntegerResult(op == TArith::Add ? x + y : op == TArith::Sub ? x - y : x * y, false);
    }
    if (left.VType == varDouble && right.VType == varDouble) {
        const double x = left.VDouble, y = right.VDouble;
        return Variant(CheckedFloat(op == TArith::Add ? x + y : op == TArith::Sub ? x - y : x * y, x, y));
    }
    if (op == TArith::Add && left.VType == varString && right.VType == varString) {
        std::string sum;
        sum.reserve(left.VString->size() + right.VString->size());
        sum.append(*left.VString).append(*right.VString);
        return Variant(std::move(sum));
    }
    TResolved ra(left), rb(right);
    const Variant& a = *ra;
    const Variant& b = *rb;
    TOperandKind ka = KindOf(a), kb = KindOf(b);
    // Unsuitable operands are rejected before Null is looked at, so an array plus Null raises
    // instead of giving Null.
    if (ka == TOperandKind::Invalid)
        InvalidOperand(a);
    if (kb == TOperandKind::Invalid)
        InvalidOperand(b);
    if (ka == TOperandKind::Null || kb == TOperandKind::Null)
        return Variant::Null();
    // Plus joins text when one side is text and the other is text or Empty. So "2" + "3" is "23",
    // but "2" + 3 goes on to the floating path and gives 5, and Empty + Empty is the integer 0.
    if (op == TArith::Add && (ka == TOperandKind::String || a.VType == varEmpty) &&
        (kb == TOperandKind::String || b.VType == varEmpty) &&
        (ka == TOperandKind::String || kb == TOperandKind::String)) {
        // Two UTF-16 strings stay UTF-16; a mixed pair is joined as UTF-8 in a varString.
        if (a.VType == varOleStr && b.VType == varOleStr)
            return Variant(*a.VOleStr + *b.VOleStr);
        return Variant(StrOf(a, varString) + StrOf(b, varString));
    }
    if (ka == TOperandKind::Integer && kb == TOperandKind::Integer) {
        const int64_t x = IntOf(a, varInteger), y = IntOf(b, varInteger);
        int64_t r = 0;
        bool overflow = false;
        switch (op) {
        // The builtins report the wrap that a plain signed operation would leave undefined; beyond
        // 64 bits there is no wider type to fall back on.
        case TArith::Add:
            overflow = __builtin_add_overflow(x, y, &r);
            break;
        case TArith::Sub:
            overflow = __builtin_sub_overflow(x, y, &r);
            break;
        case TArith::Mul:
            overflow = __builtin_mul_overflow(x, y, &r);
            break;
        }
        if (overflow)
            Overflow();
        // The operands' codes are checked, not their sizes, so an Int64 operand gives an Int64
        // result even for small values.
        return IntegerResult(r, a.VType == varInt64 || b.VType == varInt64);
    }
    // One side at least is a float, a date or text used as a number. Currency is calculated in
    // Double too and the result stays Double.
    const double x = FloatOf(a, varDouble), y = FloatOf(b, varDouble);
    double r = 0;
    switch (op) {
    case TArith::Add:
        r = x + y;
        break;
    case TArith::Sub:
        r = x - y;
        break;
    case TArith::Mul:
        r = x * y;
        break;
    }
    // Called for its exception alone; the returned value is r again.
    CheckedFloat(r, x, y);
    const bool dateA = ka == TOperandKind::Date, dateB = kb == TOperandKind::Date;
    // Date plus a number stays a date, and so does a difference with one date in it. Date minus
    // date is a plain Double, the distance in days, and a product is a Double as well.
    if ((op == TArith::Add && (dateA || dateB)) || (op == TArith::Sub && dateA != dateB))
        return Variant::FromDate(r);
    return Variant(r);
}

// Both operands as integers for div, mod, the bitwise operators and shifts; Null gives Null (false returned).
bool IntegerOperands(const Variant& a, const Variant& b, int64_t& x, int64_t& y, bool& wide)
{
    const TOperandKind ka = KindOf(a), kb = KindOf(b);
    if (ka == TOperandKind::Invalid)
        InvalidOperand(a);
    if (kb == TOperandKind::Invalid)
        InvalidOperand(b);
    // x, y and wide are left untouched in this case, so callers must test the result before using
    // them.
    if (ka == TOperandKind::Null || kb == TOperandKind::Null)
        return false;
    // Floats and numeric text are rounded before the operation: 7.5 div 2 is calculated as 8 div 2
    // and gives 4.
    x = IntOf(a, varInteger);
    y = IntOf(b, varInteger);
    wide = a.VType == varInt64 || b.VType == varInt64;
    return true;
}

enum class TLogic { And, Or, Xor };

Variant Logic(const Variant& left, const Variant& right, TLogic op)
{
    TResolved ra(left), rb(right);
    const Variant& a = *ra;
    const Variant& b = *rb;
    const bool boolA = a.VType == varBoolean, boolB = b.VType == varBoolean;
    // True/False logic needs one Boolean, with a Boolean, text or Empty on the other side. A
    // Boolean beside a number is bitwise instead: True and 6 is -1 & 6, which gives 6.
    if ((boolA && (boolB || IsStringCode(b.VType) || b.VType == varEmpty)) ||
        (boolB && (IsStringCode(a.VType) || a.VType == varEmpty))) {
        const bool x = BoolOf(a), y = BoolOf(b);
        return Variant(op == TLogic::And ? (x && y) : op == TLogic::Or ? (x || y) : (x != y));
    }
    int64_t x = 0, y = 0;
    bool wide = false;
    // Null wins over short-cut reasoning: False and Null gives Null, not False.
    if (!IntegerOperands(a, b, x, y, wide))
        return Variant::Null();
    const int64_t r = op == TLogic::And ? (x & y) : op == TLogic::Or ? (x | y) : (x ^ y);
    return IntegerResult(r, wide);
}

} // namespace

Variant operator+(const Variant& a, const Variant& b)
{
    return Arithmetic(a, b, TArith::Add);
}

Variant operator-(const Variant& a, const Variant& b)
{
    return Arithmetic(a, b, TArith::Sub);
}

Variant operator*(const Variant& a, const Variant& b)
{
    return Arithmetic(a, b, TArith::Mul);
}

// Works in floating point even for two integers, so 7 / 2 is 3.5 and 6 / 3 is the Double 2;
// VarIntDiv is the integer counterpart.
Variant operator/(const Variant& left, const Variant& right)
{
    TResolved ra(left), rb(right);
    const Variant& a = *ra;
    const Variant& b = *rb;
    const TOperandKind ka = KindOf(a), kb = KindOf(b);
    if (ka == TOperandKind::Invalid)
        InvalidOperand(a);
    if (kb == TOperandKind::Invalid)
        InvalidOperand(b);
    if (ka == TOperandKind::Null || kb == TOperandKind::Null)
        return Variant::Null();
    const double x = FloatOf(a, varDouble), y = FloatOf(b, varDouble);
    if (y == 0) {
        // Zero by zero has no defined quotient and raises a different error from a nonzero value
        // divided by zero.
        if (x == 0 || std::isnan(x))
            throw EInvalidOp();
        throw EZeroDivide();
    }
    return Variant(CheckedFloat(x / y, x, y));
}

Variant VarIntDiv(const Variant& left, const Variant& right)
{
    TResolved ra(left), rb(right);
    int64_t x = 0, y = 0;
    bool wide = false;
    if (!IntegerOperands(*ra, *rb, x, y, wide))
        return Variant::Null();
    if (y == 0)
        throw EDivByZero();
    // The one quotient that does not fit: negating the smallest int64_t overflows, and the
    // division itself would be undefined.
    if (x == std::numeric_limits<int64_t>::min() && y == -1)
        Overflow();
    // C++ division cuts towards zero, so -7 div 2 gives -3.
    return IntegerResult(x / y, wide);
}

Variant operator%(const Variant& left, const Variant& right)
{
    TResolved ra(left), rb(right);
    int64_t x = 0, y = 0;
    bool wide = false;
    if (!IntegerOperands(*ra, *rb, x, y, wide))
        return Variant::Null();
    if (y == 0)
        throw EDivByZero();
    // The remainder is 0 for every x here. Answering early avoids the smallest int64_t % -1, whose
    // quotient overflows.
    if (y == -1)
        return IntegerResult(0, wide);
    // The remainder takes the sign of the left operand: -7 % 3 gives -1.
    return IntegerResult(x % y, wide);
}

Variant operator&(const Variant& a, const Variant& b)
{
    return Logic(a, b, TLogic::And);
}

Variant operator|(const Variant& a, const Variant& b)
{
    return Logic(a, b, TLogic::Or);
}

Variant operator^(const Variant& a, const Variant& b)
{
    return Logic(a, b, TLogic::Xor);
}

Variant operator-(const Variant& operand)
{
    TResolved r(operand);
    const Variant& a = *r;
    switch (KindOf(a)) {
    case TOperandKind::Null:
        return Variant::Null();
    case TOperandKind::Integer: {
        const int64_t x = IntOf(a, varInteger);
        // The smallest int64_t has no positive counterpart. The smallest 32-bit Integer has one in
        // 64 bits, so its negation comes back as Int64.
        if (x == std::numeric_limits<int64_t>::min())
            Overflow();
        return IntegerResult(-x, a.VType == varInt64);
    }
    case TOperandKind::Date:
        return Variant::FromDate(-a.VDate);
    case TOperandKind::Float:
    case TOperandKind::String:
        return Variant(-FloatOf(a, varDouble));
    default:
        InvalidOperand(a);
    }
}

Variant VarNot(const Variant& operand)
{
    TResolved r(operand);
    const Variant& a = *r;
    const TOperandKind k = KindOf(a);
    if (k == TOperandKind::Invalid)
        InvalidOperand(a);
    if (k == TOperandKind::Null)
        return Variant::Null();
    // A Boolean is inverted as a truth value and stays Boolean; the bitwise path at the end would
    // return an Integer.
    if (a.VType == varBoolean)
        return Variant(a.VBoolean == 0);
    if (k == TOperandKind::String) {
        const std::string raw = TextOf(a);
        const std::string text(TrimBlanks(raw));
        // Text holding one of the two words is treated like a Boolean. Other text must be a
        // number, so "5" gives ~5, which is -6.
        if (SameText(text, "True") || SameText(text, "False"))
            return Variant(!BoolOf(a));
    }
    return IntegerResult(~IntOf(a, varInteger), a.VType == varInt64);
}

Variant VarShl(const Variant& left, const Variant& right)
{
    TResolved ra(left), rb(right);
    int64_t x = 0, y = 0;
    bool wide = false;
    if (!IntegerOperands(*ra, *rb, x, y, wide))
        return Variant::Null();
    // An Int64 on either side, the shift count included, selects the 64-bit form. Shifting as
    // unsigned keeps negative values well defined, and the mask keeps the count below the width.
    if (wide)
        return Variant(static_cast<int64_t>(static_cast<uint64_t>(x) << (y & 63)));
    // Only the low 32 bits are kept and lost bits raise nothing. The count wraps at 32: 1 shifted
    // by 33 is shifted by 1 and gives 2.
    return Variant(static_cast<int32_t>(static_cast<uint32_t>(x) << (y & 31)));
}

Variant VarShr(const Variant& left, const Variant& right)
{
    TResolved ra(left), rb(right);
    int64_t x = 0, y = 0;
    bool wide = false;
    if (!IntegerOperands(*ra, *rb, x, y, wide))
        return Variant::Null();
    if (wide)
        return Variant(static_cast<int64_t>(static_cast<uint64_t>(x) >> (y & 63)));
    // The cast to unsigned brings in zeros from the left, not the sign: -1 shifted by 28 gives 15.
    return Variant(static_cast<int32_t>(static_cast<uint32_t>(x) >> (y & 31)));
}

int VarCompare(const Variant& left, const Variant& right)
{
    if (left.VType == varInteger && right.VType == varInteger)
        return (left.VInteger > right.VInteger) - (left.VInteger < right.VInteger);
    if (left.VType == varDouble && right.VType == varDouble)
        return (left.VDouble > right.VDouble) - (left.VDouble < right.VDouble);
    if (left.VType == varString && right.VType == varString) {
        // std::string compares by bytes, so case matters and no locale is consulted; the result is
        // then reduced to its sign.
        const int c = left.VString->compare(*right.VString);
        return (c > 0) - (c < 0);
    }
    TResolved ra(left), rb(right);
    const Variant& a = *ra;
    const Variant& b = *rb;
    const TOperandKind ka = KindOf(a), kb = KindOf(b);
    // Null sorts below everything else and equals itself. The test comes before the one for
    // unsuitable operands, so Null against an array gives an order instead of an error.
    if (ka == TOperandKind::Null || kb == TOperandKind::Null)
        return (kb == TOperandKind::Null) - (ka == TOperandKind::Null);
    if (ka == TOperandKind::Invalid || kb == TOperandKind::Invalid)
        throw EVariantInvalidOpError();
    const bool textA = ka == TOperandKind::String || a.VType == varEmpty;
    const bool textB = kb == TOperandKind::String || b.VType == varEmpty;
    // Two texts compare as text even when both look like numbers: "10" is below "9". Against the
    // number 9, "10" takes the floating path at the end and is above it. Empty counts as an empty
    // string here.
    if (textA && textB) {
        const int c = StrOf(a, varString).compare(StrOf(b, varString));
        return (c > 0) - (c < 0);
    }
    const bool boolA = a.VType == varBoolean, boolB = b.VType == varBoolean;
    // With a Boolean against a Boolean, text or Empty, both sides become truth values, and False
    // is below True.
    if ((boolA || boolB) && (boolA || textA) && (boolB || textB)) {
        const int x = BoolOf(a), y = BoolOf(b);
        return (x > y) - (x < y);
    }
    // Booleans that meet an integer arrive here as 0 or -1, so True is below 0.
    if (ka == TOperandKind::Integer && kb == TOperandKind::Integer) {
        const int64_t x = IntOf(a, varInteger), y = IntOf(b, varInteger);
        return (x > y) - (x < y);
    }
    // Text beside a number must parse, or the cast error is raised. A NaN on either side makes
    // both tests false and yields 0.
    const double x = FloatOf(a, varDouble), y = FloatOf(b, varDouble);
    return (x > y) - (x < y);
}

// ---- Variant arrays -------------------------------------------------------------------------------------------

size_t VarArrayElementSize(TVarType elementType)
{
    switch (elementType) {
    case varShortInt:
    case varByte:
        return 1;
    case varSmallint:
    case varBoolean:
    case varWord:
        return 2;
    case varInteger:
    case varSingle:
    case varError:
    case varLongWord:
        return 4;
    case varDouble:
    case varCurrency:
    case varDate:
    case varInt64:
        return 8;
    // Strings live outside the block, which holds one pointer per element.
    case varOleStr:
    case varDispatch:
    case varUnknown:
        return sizeof(void*);
    case varVariant:
        return sizeof(Variant);
    // Zero marks a code that cannot be an element type, varString among them; VarArrayCreate
    // relies on it to refuse such arrays.
    default:
        return 0;
    }
}

namespace {

TVarArray& ArrayOf(const Variant& a)
{
    // The payload of a reference points at a variable, not at a TVarArray, so references are
    // rejected before VArray is used. The array comes back writable even from a const Variant,
    // which locking depends on.
    if (!(a.VType & varArray) || (a.VType & varByRef) || a.VArray == nullptr)
        throw EVariantInvalidArgError();
    return *a.VArray;
}

void StoreElement(TVarArray& array, void* p, const Variant& value)
{
    const TVarType type = array.ElementType();
    // A Variant element takes the value with its own code. References are resolved first, so the
    // array stores the value and not a pointer to the caller's variable.
    if (type == varVariant) {
        *static_cast<Variant*>(p) = VarDeref(value);
        return;
    }
    const Variant converted = (value.VType & ~varByRef) == varDispatch || (value.VType & ~varByRef) == varUnknown
                                  ? VarDeref(value)
                                  : VarAsType(value, type);
    // VarAsType delivers the requested code, so this catches interface values, which bypass it,
    // when the array holds another type.
    if (converted.VType != type)
        CastError(converted.VType, type);
    if (type == varOleStr) {
        auto*& slot = *static_cast<std::u16string**>(p);
        delete slot;
        slot = new std::u16string(*converted.VOleStr);
        return;
    }
    // Copies as many leading payload bytes as the element is wide: 2 for a Word, 8 for a Double.
    std::memcpy(p, &converted.VRaw, VarArrayElementSize(type));
}

Variant LoadElement(const TVarArray& array, const void* p)
{
    const TVarType type = array.ElementType();
    if (type == varVariant)
        return *static_cast<const Variant*>(p);
    if (type == varOleStr) {
        // A slot that was never written is null and reads as an empty string.
        const std::u16string* s = *static_cast<std::u16string* const*>(p);
        return Variant(s != nullptr ? *s : std::u16string());
    }
    Variant v;
    std::memcpy(&v.VRaw, p, VarArrayElementSize(type));
    v.VType = type;
    return v;
}

} // namespace

Variant VarArrayCreate(std::span<const int32_t> bounds, TVarType elementType)
{
    // Bounds come in pairs of low and high, one pair per dimension, the fastest-varying first.
    if (bounds.empty() || bounds.size() % 2 != 0)
        throw EVariantArrayCreateError();
    if (VarArrayElementSize(elementType) == 0)
        throw EVariantBadVarTypeError();
    std::vector<TVarArray::TBound> dims;
    for (size_t i = 0; i < bounds.size(); i += 2) {
        // Both bounds are inclusive: 1 and 3 give three elements, 0 and -1 an empty dimension, 0
        // and -2 are refused. The 64-bit sum keeps extreme bounds from overflowing.
        const int64_t count = static_cast<int64_t>(bounds[i + 1]) - bounds[i] + 1;
        if (count < 0 || count > std::numeric_limits<int32_t>::max())
            throw EVariantArrayCreateError();
        dims.push_back({bounds[i], static_cast<int32_t>(count)});
    }
    Variant v;
    v.VArray = new TVarArray(std::move(dims), elementType);
    v.VType = varArray | elementType;
    return v;
}

Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elementType)
{
    return VarArrayCreate(std::span<const int32_t>(bounds.begin(), bounds.size()), elementType);
}

Variant VarArrayOf(std::span<const Variant> values)
{
    // An empty list gives the bounds 0 and -1, which VarArrayCreate accepts as an array without
    // elements.
    Variant v = VarArrayCreate({0, static_cast<int32_t>(values.size()) - 1}, varVariant);
    for (size_t i = 0; i < values.size(); ++i)
        *v.VArray->Element<Variant>(i) = VarDeref(values[i]);
    return v;
}

Variant VarArrayOf(std::initializer_list<Variant> values)
{
    return VarArrayOf(std::span<const Variant>(values.begin(), values.size()));
}

int32_t VarArrayDimCount(const Variant& a)
{
    // Anything that is not a direct array has 0 dimensions, so this can be asked without risking
    // the exception that ArrayOf throws.
    if (!(a.VType & varArray) || (a.VType & varByRef))
        return 0;
    return static_cast<int32_t>(a.VArray->Bounds().size());
}

int32_t VarArrayLowBound(const Variant& a, int32_t dim)
{
    const TVarArray& array = ArrayOf(a);
    // Dimensions are numbered from 1.
    if (dim < 1 || static_cast<size_t>(dim) > array.Bounds().size())
        throw EVariantBadIndexError();
    return array.Bounds()[static_cast<size_t>(dim - 1)].Low;
}

int32_t VarArrayHighBound(const Variant& a, int32_t dim)
{
    const TVarArray& array = ArrayOf(a);
    if (dim < 1 || static_cast<size_t>(dim) > array.Bounds().size())
        throw EVariantBadIndexError();
    const auto& b = array.Bounds()[static_cast<size_t>(dim - 1)];
    // The inverse of the count made in VarArrayCreate; an empty dimension with low bound 0 answers
    // -1, so a loop from low to high does not run.
    return static_cast<int32_t>(static_cast<int64_t>(b.Low) + b.Count - 1);
}

void VarArrayRedim(Variant& a, int32_t highBound)
{
    TVarArray& array = ArrayOf(a);
    // Only the last dimension changes and its low bound stays: with low bound 1, a high bound of 4
    // makes four elements.
    const int64_t count = static_cast<int64_t>(highBound) - array.Bounds().back().Low + 1;
    if (count < 0 || count > std::numeric_limits<int32_t>::max())
        throw EVariantArrayCreateError();
    array.RedimLast(static_cast<int32_t>(count));
}

// Returns a copy, so changing the result leaves the array alone; VarArrayPut writes an element.
Variant VarArrayGet(const Variant& a, std::span<const int32_t> indices)
{
    const TVarArray& array = ArrayOf(a);
    return LoadElement(array, array.ElementAt(indices));
}

Variant VarArrayGet(const Variant& a, std::initializer_list<int32_t> indices)
{
    return VarArrayGet(a, std::span<const int32_t>(indices.begin(), indices.size()));
}

void VarArrayPut(Variant& a, const Variant& value, std::span<const int32_t> indices)
{
    TVarArray& array = ArrayOf(a);
    // The value is converted to the array's element type, and the array is changed in place.
    StoreElement(array, array.ElementAt(indices), value);
}

void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int32_t> indices)
{
    VarArrayPut(a, value, std::span<const int32_t>(indices.begin(), indices.size()));
}

// Gives direct access to the flat block, first index fastest. Locks nest, and each needs its own
// VarArrayUnlock. The count stops resizing but does not hold back VarArrayPut.
void* VarArrayLock(const Variant& a)
{
    TVarArray& array = ArrayOf(a);
    ++array.LockCount();
    return array.Data();
}

void VarArrayUnlock(const Variant& a)
{
    TVarArray& array = ArrayOf(a);
    // An unlock without a matching lock raises, so the count cannot fall below zero.
    if (array.LockCount() <= 0)
        throw EVariantInvalidArgError();
    --array.LockCount();
}

// ---- By-reference Variants ------------------------------------------------------------------------------------

namespace {

// Stores the bare address and takes no ownership; the target must outlive this Variant and its
// copies.
Variant MakeRef(void* target, TVarType type)
{
    Variant v;
    v.VPointer = target;
    v.VType = varByRef | type;
    return v;
}

} // namespace

Variant VarByRef(int16_t& target, TVarType type)
{
    // Both codes keep a 16-bit payload, so the caller must say which one the variable holds.
    if (type != varSmallint && type != varBoolean)
        throw EVariantBadVarTypeError();
    return MakeRef(&target, type);
}

Variant VarByRef(int32_t& target)
{
    return MakeRef(&target, varInteger);
}

Variant VarByRef(int64_t& target)
{
    return MakeRef(&target, varInt64);
}

Variant VarByRef(double& target, TVarType type)
{
    if (type != varDouble && type != varDate)
        throw EVariantBadVarTypeError();
    return MakeRef(&target, type);
}

Variant VarByRef(std::string& target)
{
    return MakeRef(&target, varString);
}

Variant VarByRef(std::u16string& target)
{
    return MakeRef(&target, varOleStr);
}

Variant VarByRef(Variant& target)
{
    return MakeRef(&target, varVariant);
}

// Always returns an independent plain value. The codes handled are those the VarByRef overloads
// can make; a reference to anything else raises.
Variant VarDeref(const Variant& v)
{
    if (!(v.VType & varByRef))
        return v;
    const TVarType type = v.VType & ~varByRef;
    switch (type) {
    case varSmallint:
    case varBoolean: {
        // Filled in by hand so that the 16 bits of a Boolean are taken over as they are.
        Variant r;
        r.VType = type;
        r.VSmallInt = *static_cast<const int16_t*>(v.VPointer);
        return r;
    }
    case varInteger:
        return Variant(*static_cast<const int32_t*>(v.VPointer));
    case varInt64:
        return Variant(*static_cast<const int64_t*>(v.VPointer));
    case varDouble:
        return Variant(*static_cast<const double*>(v.VPointer));
    case varDate:
        return Variant::FromDate(*static_cast<const double*>(v.VPointer));
    case varString:
        return Variant(*static_cast<const std::string*>(v.VPointer));
    case varOleStr:
        return Variant(*static_cast<const std::u16string*>(v.VPointer));
    case varVariant:
        // The target may be a reference again, so this recurses until it reaches a plain value; a
        // chain of references must therefore end in one.
        return VarDeref(*static_cast<const Variant*>(v.VPointer));
    default:
        throw EVariantBadVarTypeError();
    }
}

void VarWriteRef(const Variant& ref, const Variant& value)
{
    if (!(ref.VType & varByRef))
        throw EVariantInvalidArgError();
    const TVarType type = ref.VType & ~varByRef;
    if (type == varVariant) {
        auto* target = static_cast<Variant*>(ref.VPointer);
        // A target that is itself a reference is written through, not replaced, so the variable at
        // the end of the chain changes. Otherwise the target takes over the value's code too.
        if (target->VType & varByRef)
            VarWriteRef(*target, value);
        else
            *target = VarDeref(value);
        return;
    }
    // A typed variable keeps its type, so the value is converted to it. Doing this before the
    // write leaves the variable unchanged when the conversion raises.
    const Variant converted = VarAsType(value, type);
    switch (type) {
    case varSmallint:
    case varBoolean:
        *static_cast<int16_t*>(ref.VPointer) = converted.VSmallInt;
        break;
    case varInteger:
        *static_cast<int32_t*>(ref.VPointer) = converted.VInteger;
        break;
    case varInt64:
        *static_cast<int64_t*>(ref.VPointer) = converted.VInt64;
        break;
    case varDouble:
    case varDate:
        *static_cast<double*>(ref.VPointer) = converted.VDouble;
        break;
    case varString:
        *static_cast<std::string*>(ref.VPointer) = *converted.VString;
        break;
    case varOleStr:
        *static_cast<std::u16string*>(ref.VPointer) = *converted.VOleStr;
        break;
    default:
        throw EVariantBadVarTypeError();
    }
}

// ---- Raw import and export ------------------------------------------------------------------------------------

namespace {

bool IsRawScalar(TVarType type)
{
    // Accepts codes whose whole value fits in the eight payload bytes. Strings, arrays, interfaces
    // and references hold pointers, which mean nothing once stored.
    return type <= varDate || type == varError || type == varBoolean || (type >= varShortInt && type <= varInt64);
}

} // namespace

Variant VarFromRaw(const uint8_t (&bytes)[16])
{
    // The code sits in the first two bytes, low byte first: 3 and 0 read as code 3, Integer.
    const TVarType type = static_cast<TVarType>(bytes[0] | (bytes[1] << 8));
    // The check must precede the copy into a Variant, since a string or array code would make
    // stored bytes look like an owned pointer to be deleted later.
    if (!IsRawScalar(type))
        throw EVariantBadVarTypeError("Invalid variant type " + VarTypeAsText(type) + " in stored value");
    Variant v;
    // The payload fills bytes 8 to 15 in the machine's own byte order; bytes 2 to 7 are ignored.
    std::memcpy(&v.VRaw, bytes + 8, 8);
    v.VType = type;
    return v;
}

void VarToRaw(const Variant& v, uint8_t (&bytes)[16])
{
    if (!IsRawScalar(v.VType))
        throw EVariantBadVarTypeError("Invalid variant type " + VarTypeAsText(v.VType) + " in stored value");
    // Bytes 2 to 7 carry nothing, and clearing them keeps leftovers of the caller's buffer out of
    // the stored value.
    std::memset(bytes, 0, 16);
    bytes[0] = static_cast<uint8_t>(v.VType & 0xFF);
    bytes[1] = static_cast<uint8_t>(v.VType >> 8);
    std::memcpy(bytes + 8, &v.VRaw, 8);
}

} // namespace vx
