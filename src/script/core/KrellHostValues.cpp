/*
 * Converts values between script Variants and typed host memory, choosing the representation by
 * base type id, and builds and releases the host dynamic arrays. HostValueToVariant and
 * VariantToHostValue are the two directions, and an array object's elements are copied by passing
 * each one through both. HostTypeSize gives the stride for walking a block, so allocation, copying
 * and release must all use the same element type id; the block's header holds counts but no type.
 * Most reads yield an independent value, while records and arrays become objects that stay tied to
 * the host's memory.
 */
#include "script/core/KrellHostValues.h"

#include "rtl/SysUtils.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellRunTime.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vx {

namespace {

// Copying the bytes lets address have any alignment and avoids reading memory through a pointer of
// another type. T must be trivially copyable, so strings and Variants are reached by a cast
// instead.
template <class T> T Load(const void* address)
{
    T v;
    std::memcpy(&v, address, sizeof(T));
    return v;
}

template <class T> void Store(void* address, T v)
{
    std::memcpy(address, &v, sizeof(T));
}

// A run-time object of the record or dynamic-array class typeName over host memory that it never frees: a record
// reads and writes the bytes at address in place, an array object the elements that address points to.
TKrellScriptObject* HostMemoryObject(TKrellEngineCore& engineCore, const void* address, int32_t typeId,
                                     const std::string& typeName)
{
    TKrellClassRec* classRec = engineCore.ClassList->FindClass(typeName);
    if (classRec == nullptr)
        throw TKrellScriptFailure("Class \"" + typeName + "\" not registered");
    TKrellScriptObject* object = CreateInstance(classRec, {});
    object->LifeMark = 1;
    // The new instance comes with data of its own, which must go before Data is pointed at host
    // memory, or nothing would refer to it any more.
    object->FreeInstanceData();
    if (typeId == typeARRAY) {
        object->SetInstance(object);
        // An array slot holds a pointer to element 0, so Data takes the loaded pointer; a record
        // lies in the slot itself, so Data takes the address. An array object therefore keeps the
        // block it was made with when the host later puts another pointer in the slot.
        object->Data = Load<void*>(address);
    } else {
        object->Data = const_cast<void*>(address);
    }
    // Marks the memory as the host's. HostArrayOf tests the same mark to hand the block back
    // rather than copy it.
    object->ExternalData = 1;
    return object;
}

// A record object's bytes copied over the host record of the type typeName; a value that is no record of that
// type (whose size and layout the memory at address has) is refused.
void StoreRecord(void* address, const Variant& value, const std::string& typeName)
{
    const TKrellScriptObject* record = VariantToScriptObject(*DerefVariant(&value));
    // The type test compares definitions by identity: the record's own definition must be the one
    // that the global list finds under typeName. Two record types of equal size are thus still
    // refused, and so is an empty typeName, the default argument of VariantToHostValue.
    const TKrellClassDefinition* d = record->GetHostDefinition();
    if (record->Data == nullptr || d == nullptr || d->RecordSize <= 0 || typeName.empty() ||
        GlobalDefinitionList == nullptr || GlobalDefinitionList->FindClassDef(typeName) != d)
        throw TKrellScriptFailure("Incompatible types");
    // An object made over this very memory has nothing to copy. For any other source memmove is
    // used, which allows the two ranges to overlap.
    if (record->Data != address)
        std::memmove(address, record->Data, static_cast<size_t>(d->RecordSize));
}

// The host array that an array slot receives: the host's own block for an array object over host memory, else a
// new host copy of the object's elements; nil for nil, an empty array or an array object of no elements.
void* HostArrayOf(const Variant& value)
{
    const Variant& v = *DerefVariant(&value);
    // Nil comes in several forms: an empty or null Variant, or an object Variant with a null
    // pointer. These must be caught before VariantToScriptObject is asked for an object.
    if (IsEmptyOrNull(v) || (v.VType == varMachineObject && v.VPointer == nullptr))
        return nullptr;
    TKrellScriptObject* object = VariantToScriptObject(v);
    if (!IsDynArrayObject(*object))
        throw TKrellScriptFailure("Incompatible types");
    // Host memory is passed on by its own pointer, so the receiving slot and the array object then
    // share one block and its reference count is not raised.
    if (object->ExternalData != 0 || object->Data == nullptr)
        return object->Data;
    const int32_t type = DynArrayElementType(*object);
    const int32_t n = HostDynArrayLength(object->Data);
    // For no elements this is nil, and the loop below does not run. Otherwise the elements are
    // already constructed, as the assignments in VariantToHostValue need them to be.
    void* copy = AllocHostDynArray(n, type);
    const auto size = static_cast<size_t>(HostTypeSize(type));
    // Each element goes through a Variant of its own, so strings are duplicated rather than shared
    // byte for byte. With INTEGER elements the size is 4, and element 2 is read and written at
    // offset 8.
    for (int32_t i = 0; i < n; ++i) {
        Variant element;
        HostValueToVariant(object->GetScripter(), static_cast<const uint8_t*>(object->Data) + size_t(i) * size, type,
                           {}, element);
        VariantToHostValue(object->GetScripter(), static_cast<uint8_t*>(copy) + size_t(i) * size, element, type);
    }
    return copy;
}

std::string ShortStringText(const void* address)
{
    auto* p = static_cast<const uint8_t*>(address);
    // The length comes from the first byte, not from a terminator, so zero characters inside the
    // text are kept.
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

void StoreShortString(void* address, const std::string& s)
{
    auto* p = static_cast<uint8_t*>(address);
    // The length must fit one byte: a text of 300 bytes is cut to 255. The memory at address has
    // to offer 256 bytes, and those after the text keep what they held.
    const size_t n = std::min<size_t>(s.size(), 255);
    p[0] = static_cast<uint8_t>(n);
    std::memcpy(p + 1, s.data(), n);
}

std::u16string WideTextOf(const Variant& value)
{
    // Wide text is taken as it is; everything else goes through its string form, which is decoded
    // as UTF-8.
    if (value.VType == varOleStr)
        return *value.VOleStr;
    return UTF8Decode(value.AsString());
}

// Rounds to the nearest integer, halves to the even neighbour.
int64_t RoundHalfEven(double d)
{
    // nearbyint follows the current floating-point rounding mode, by default to nearest with ties
    // to even: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int64_t>(std::nearbyint(d));
}

void FreeVarRecBlock(TKrellVarRec& rec)
{
    // Only these two tags carry a pointer in Payload; for the others it is the value itself and
    // must not reach free. Clearing it makes a second call on the same record harmless.
    if (rec.VType == vrExtended || rec.VType == vrShortString) {
        std::free(reinterpret_cast<void*>(static_cast<uintptr_t>(rec.Payload)));
        rec.Payload = 0;
    }
}

} // namespace

// This is the stride of array elements as well as the size of one value. RECORD and ARRAY fall to
// the default 0, since their extent depends on the declared type; AllocHostDynArray refuses such
// elements.
int32_t HostTypeSize(int32_t typeId)
{
    switch (typeId) {
    case typeVARIANT:
    case typeOLEVARIANT:
        return sizeof(Variant);
    case typeBYTE:
    case typeCHAR:
    case typeBOOLEAN:
    case typeENUMERATION:
    case typeSHORTINT:
        return 1;
    case typeWORDBOOL:
    case typeWORD:
    case typeSMALLINT:
    case typeWIDECHAR:
        return 2;
    case typeLONGBOOL:
    case typeINTEGER:
    case typeCARDINAL:
    case typeSET:
    case typeSINGLE:
        return 4;
    case typePOINTER:
    case typeCLASS:
    case typeCLASSREF:
    case typeDYNAMICARRAY:
    case typePCHAR:
    case typeINTERFACE:
    case typePWIDECHAR:
    case typeDOUBLE:
    case typeINT64:
    case typeCURRENCY:
    case typeCOMP:
    case typeREAL48:
        return 8;
    case typeMETHOD:
        return 16;
    case typeEXTENDED:
        return sizeof(long double);
    case typeSTRING:
        return sizeof(std::string);
    case typeWIDESTRING:
        return sizeof(std::u16string);
    case typeSHORTSTRING:
        return 256;
    case typeTVarRec:
        return sizeof(TKrellVarRec);
    default:
        return 0;
    }
}

// Values are read in place, so STRING, WIDESTRING and VARIANT need a constructed object at
// address, not just bytes.
void HostValueToVariant(TKrellEngineCore* engineCore, const void* address, int32_t typeId, const std::string& typeName,
                        Variant& value)
{
    switch (typeId) {
    case typeVARIANT:
    case typeOLEVARIANT:
        value = *static_cast<const Variant*>(address);
        return;
    case typeBYTE:
        value = Variant(static_cast<int32_t>(Load<uint8_t>(address)));
        return;
    case typeWORD:
        value = Variant(static_cast<int32_t>(Load<uint16_t>(address)));
        return;
    case typeSHORTINT:
        // Loading as a signed type extends the sign: the byte 0xFF reads as -1 here, but as 255
        // for BYTE.
        value = Variant(static_cast<int32_t>(Load<int8_t>(address)));
        return;
    case typeSMALLINT:
        value = Variant(static_cast<int32_t>(Load<int16_t>(address)));
        return;
    case typeCHAR:
        value = Variant(std::string(1, Load<char>(address)));
        return;
    case typeBOOLEAN:
        value = Variant(Load<uint8_t>(address) != 0);
        return;
    case typeWORDBOOL:
        // Any nonzero pattern reads as True, which covers the -1 that VariantToHostValue writes as
        // well as the 1 of other hosts.
        value = Variant(Load<uint16_t>(address) != 0);
        return;
    case typeLONGBOOL:
        value = Variant(Load<uint32_t>(address) != 0);
        return;
    case typeINTEGER:
    case typeCARDINAL:
        value = Variant(Load<int32_t>(address));
        return;
    case typePOINTER: {
        const auto p = static_cast<int64_t>(reinterpret_cast<intptr_t>(Load<void*>(address)));
        // The Variant's type depends on the address: nil and others that fit 32 bits become an
        // Integer, the rest an Int64. Code that takes the pointer back has to accept both, as
        // TKrellParameter::GetAsPointer does.
        value = p >= INT32_MIN && p <= INT32_MAX ? Variant(static_cast<int32_t>(p)) : Variant(p);
        return;
    }
    case typeDOUBLE:
        value = Variant(Load<double>(address));
        return;
    case typeSINGLE:
        value = Variant(static_cast<double>(Load<float>(address)));
        return;
    case typeEXTENDED:
        value = Variant(static_cast<double>(Load<long double>(address)));
        return;
    case typeSTRING:
        value = Variant(*static_cast<const std::string*>(address));
        return;
    case typePCHAR: {
        const char* p = Load<const char*>(address);
        // A nil pointer reads as empty text, as std::string may not be built from a null pointer.
        value = Variant(std::string(p != nullptr ? p : ""));
        return;
    }
    case typeENUMERATION:
        value = Variant::FromByte(Load<uint8_t>(address));
        return;
    case typeSHORTSTRING:
        value = Variant(ShortStringText(address));
        return;
    case typeINT64:
        value = Variant(Load<int64_t>(address));
        return;
    case typeCURRENCY:
        // CURRENCY is an integer count of ten-thousandths: a stored 12345 reads as 1.2345.
        value = Variant(static_cast<double>(Load<int64_t>(address)) / 10000.0);
        return;
    case typeCOMP:
        value = Variant(static_cast<double>(Load<int64_t>(address)));
        return;
    case typeWIDECHAR:
        value = Variant::FromWord(Load<uint16_t>(address));
        return;
    case typeWIDESTRING:
        value = Variant(*static_cast<const std::u16string*>(address));
        return;
    case typePWIDECHAR: {
        const char16_t* p = Load<const char16_t*>(address);
        // Only the first character is read, not the whole text, and nil gives character 0.
        value = Variant::FromWord(p != nullptr ? static_cast<uint16_t>(*p) : 0);
        return;
    }
    case typeSET:
        if (engineCore != nullptr)
            SetToScriptSet(Load<uint32_t>(address), *engineCore, value);
        return;
    case typeRECORD:
    case typeARRAY:
        if (engineCore != nullptr)
            ScriptObjectToVariant(HostMemoryObject(*engineCore, address, typeId, typeName), value);
        return;
    default:
        // CLASS and every other id: the wrapper of the host instance.
        if (engineCore == nullptr)
            return;
        // A nil instance clears value, so that a Variant used before does not keep its former
        // object.
        if (TObject* instance = Load<TObject*>(address))
            ScriptObjectToVariant(HostInstanceToScriptObject(instance, engineCore, true), value);
        else
            value.Clear();
        return;
    }
}

// The text and Variant cases assign to an existing object, so address must hold a constructed one;
// AllocHostDynArray sees to that for its elements.
void VariantToHostValue(TKrellEngineCore* engineCore, void* address, const Variant& value, int32_t typeId,
                        std::string* textHolder, const std::string& typeName)
{
    switch (typeId) {
    case typeVARIANT:
    case typeOLEVARIANT:
        *static_cast<Variant*>(address) = value;
        return;
    case typeBYTE:
    case typeENUMERATION:
    case typeSHORTINT:
        // The low eight bits are kept: 300 is stored as 44, and -1 as 255, which SHORTINT reads
        // back as -1.
        Store<uint8_t>(address, static_cast<uint8_t>(value.AsInteger()));
        return;
    case typeCHAR: {
        const std::string s = value.AsString();
        Store<char>(address, s.empty() ? '\0' : s[0]);
        return;
    }
    case typeBOOLEAN:
        Store<uint8_t>(address, value.AsBoolean() ? 1 : 0);
        return;
    case typeWORDBOOL:
        // True sets all bits, 0xFFFF here and 0xFFFFFFFF for LONGBOOL, whereas BOOLEAN stores 1.
        Store<int16_t>(address, value.AsBoolean() ? -1 : 0);
        return;
    case typeLONGBOOL:
        Store<int32_t>(address, value.AsBoolean() ? -1 : 0);
        return;
    case typeINTEGER:
        Store<int32_t>(address, value.AsInteger());
        return;
    case typePOINTER:
        Store<void*>(address, reinterpret_cast<void*>(static_cast<intptr_t>(value.AsInt64())));
        return;
    case typeCARDINAL:
        // Going through 64 bits admits the upper half of the range: 4000000000 does not fit a
        // signed 32-bit integer but is stored whole.
        Store<uint32_t>(address, static_cast<uint32_t>(value.AsInt64()));
        return;
    case typeDOUBLE:
        Store<double>(address, value.AsDouble());
        return;
    case typeSINGLE:
        Store<float>(address, static_cast<float>(value.AsDouble()));
        return;
    case typeEXTENDED:
        Store<long double>(address, static_cast<long double>(value.AsDouble()));
        return;
    case typeSTRING:
        *static_cast<std::string*>(address) = value.AsString();
        return;
    case typeSHORTSTRING:
        StoreShortString(address, value.AsString());
        return;
    case typePCHAR:
        Assert(textHolder != nullptr, "a PCHAR is written with a text holder");
        *textHolder = value.AsString();
        // The pointer leads into the holder's own buffer, so changing the holder's text may leave
        // it dangling. Several PCHAR values in use at once need a holder each.
        Store<char*>(address, textHolder->data());
        return;
    case typeWORD:
    case typeSMALLINT:
        Store<uint16_t>(address, static_cast<uint16_t>(value.AsInteger()));
        return;
    case typeINT64:
        Store<int64_t>(address, value.AsInt64());
        return;
    case typeCURRENCY:
        // A currency Variant already holds the scaled integer and is copied exactly. Other values
        // are scaled and rounded, so 1.2345 is stored as 12345.
        Store<int64_t>(address,
                       value.VType == varCurrency ? value.VCurrency : RoundHalfEven(value.AsDouble() * 10000.0));
        return;
    case typeCOMP:
        Store<int64_t>(address, RoundHalfEven(value.AsDouble()));
        return;
    case typeWIDECHAR: {
        const std::u16string s = WideTextOf(value);
        Store<char16_t>(address, s.empty() ? u'\0' : s[0]);
        return;
    }
    case typeWIDESTRING:
        *static_cast<std::u16string*>(address) = WideTextOf(value);
        return;
    case typePWIDECHAR: {
        // Unlike PCHAR, the pointer in the slot is kept and one character is written to where it
        // leads; with nil nothing is written.
        char16_t* p = Load<char16_t*>(address);
        if (p != nullptr) {
            const std::u16string s = WideTextOf(value);
            *p = s.empty() ? u'\0' : s[0];
        }
        return;
    }
    case typeTVarRec: {
        // The record is built aside and then stored whole over the slot. A block that the slot's
        // earlier record owned is not released here.
        TKrellVarRec rec;
        switch (value.VType) {
        case varInteger:
        case varSmallint:
        case varShortInt:
        case varByte:
        case varWord:
            rec.VType = vrInteger;
            // The step through uint32_t keeps the sign out of the upper half of Payload: -1
            // becomes 0x00000000FFFFFFFF.
            rec.Payload = static_cast<uint32_t>(static_cast<int32_t>(value.AsInt64()));
            break;
        case varLongWord:
        case varInt64:
            rec.VType = vrInt64;
            rec.Payload = static_cast<uint64_t>(value.AsInt64());
            break;
        case varSingle:
        case varDouble: {
            rec.VType = vrExtended;
            // The record owns this block from here on. FreeVarRecBlock releases it with std::free,
            // so it has to come from malloc or calloc, not new.
            void* block = std::malloc(sizeof(long double));
            if (block == nullptr)
                throw std::bad_alloc();
            Store<long double>(block, static_cast<long double>(value.AsDouble()));
            rec.Payload = reinterpret_cast<uintptr_t>(block);
            break;
        }
        case varString:
        case varOleStr: {
            rec.VType = vrShortString;
            // Room for the length byte and 255 characters, zeroed because StoreShortString leaves
            // the bytes after the text alone.
            void* block = std::calloc(1, 256);
            if (block == nullptr)
                throw std::bad_alloc();
            StoreShortString(block, value.AsString());
            rec.Payload = reinterpret_cast<uintptr_t>(block);
            break;
        }
        case varBoolean:
            rec.VType = vrBoolean;
            rec.Payload = value.VBoolean != 0 ? 1 : 0;
            break;
        default:
            // Other kinds leave the slot as it was; in a fresh array that is a zeroed record,
            // which reads as the integer 0.
            return;
        }
        Store<TKrellVarRec>(address, rec);
        return;
    }
    case typeSET:
        if (engineCore != nullptr)
            Store<uint32_t>(address, ScriptSetToSet(value));
        return;
    case typeRECORD:
        if (engineCore != nullptr)
            StoreRecord(address, value, typeName);
        return;
    case typeARRAY:
        if (engineCore != nullptr)
            Store<void*>(address, HostArrayOf(value));
        return;
    default:
        // CLASS and every other id: the host instance of the object; nil stores none.
        if (engineCore == nullptr)
            return;
        // References are followed first, so the nil test looks at the variable's own value and not
        // at the reference to it.
        const Variant& v = *DerefVariant(&value);
        if (IsEmptyOrNull(v) || (v.VType == varMachineObject && v.VPointer == nullptr))
            Store<TObject*>(address, nullptr);
        else
            Store<TObject*>(address, VariantToScriptObject(v)->GetInstance());
        return;
    }
}

void* AllocHostDynArray(int32_t count, int32_t elemTypeId)
{
    if (count <= 0)
        return nullptr;
    const int32_t size = HostTypeSize(elemTypeId);
    Assert(size > 0, "host dynamic arrays hold elements with a host representation");
    // Eight bytes in front hold the reference count at offset 0 and the element count at offset 4.
    // Four INTEGER elements take 4 * 4 + 8 = 24 bytes, and the caller gets the address of byte 8.
    const auto bytes = static_cast<size_t>(count) * static_cast<size_t>(size) + 8;
    auto* block = static_cast<uint8_t*>(std::calloc(1, bytes));
    if (block == nullptr)
        throw std::bad_alloc();
    Store<int32_t>(block, 1);
    Store<int32_t>(block + 4, count);
    uint8_t* data = block + 8;
    // Zeroed bytes are a valid start for plain elements, but strings and Variants must be
    // constructed before anything assigns to or destroys them.
    for (int32_t i = 0; i < count; ++i) {
        void* p = data + static_cast<size_t>(i) * static_cast<size_t>(size);
        if (elemTypeId == typeSTRING)
            new (p) std::string();
        else if (elemTypeId == typeWIDESTRING)
            new (p) std::u16string();
        else if (elemTypeId == typeVARIANT || elemTypeId == typeOLEVARIANT)
            new (p) Variant();
    }
    return data;
}

int32_t HostDynArrayLength(const void* data)
{
    // The count lies in the four bytes before element 0, so data must be exactly the pointer
    // AllocHostDynArray returned, or a host array with the same header.
    return data == nullptr ? 0 : Load<int32_t>(static_cast<const uint8_t*>(data) - 4);
}

// The elements are released as elemTypeId says, so it must be the type the block was made with.
// The reference count is not consulted: the caller must be the last to use the block.
void FreeHostDynArray(TKrellEngineCore* engineCore, void* data, int32_t elemTypeId)
{
    if (data == nullptr)
        return;
    const int32_t n = HostDynArrayLength(data);
    const int32_t size = HostTypeSize(elemTypeId);
    auto* bytes = static_cast<uint8_t*>(data);
    // Elements of a type with no host size are passed over, and the block alone is freed.
    for (int32_t i = 0; i < n && size > 0; ++i) {
        void* p = bytes + static_cast<size_t>(i) * static_cast<size_t>(size);
        // Only kinds that own memory need work. Pointers such as CLASS and PCHAR elements are
        // dropped without touching what they lead to.
        switch (elemTypeId) {
        case typeVARIANT:
        case typeOLEVARIANT:
            static_cast<Variant*>(p)->~Variant();
            break;
        case typeSTRING:
            VariantToHostValue(engineCore, p, Variant(std::string()), typeSTRING);
            static_cast<std::string*>(p)->~basic_string();
            break;
        case typeWIDESTRING:
            VariantToHostValue(engineCore, p, Variant(std::u16string()), typeWIDESTRING);
            static_cast<std::u16string*>(p)->~basic_string();
            break;
        case typeTVarRec: {
            auto rec = Load<TKrellVarRec>(p);
            FreeVarRecBlock(rec);
            // The record goes back with its payload cleared, so the element no longer points at
            // the freed block.
            Store<TKrellVarRec>(p, rec);
            break;
        }
        default:
            break;
        }
    }
    // The allocation began at the header, eight bytes before element 0, and free accepts only that
    // address.
    std::free(bytes - 8);
}

} // namespace vx
