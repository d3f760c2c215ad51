// Conversion between script values (Variants) and plain host memory of a given base type id, and the host
// dynamic arrays built for native calls.
//
// Host representations: STRING is std::string (UTF-8), WIDESTRING std::u16string, PCHAR char*, PWIDECHAR
// char16_t*, POINTER, CLASS and INTERFACE 64-bit pointers, EXTENDED long double, CURRENCY and COMP Int64,
// SHORTSTRING a length byte and up to 255 characters, SET 32 bits, #ENUMERATION one byte, TVarRec the 16-byte
// TKrellVarRec. A host dynamic array is referred to by the address of element 0; an 8-byte header (reference
// count, element count, 32 bits each) lies before it.
#pragma once

#include "rtl/Variants.h"

#include <cstdint>
#include <string>

namespace vx {

class TKrellEngineCore;

// Tags of TKrellVarRec.
enum : uint8_t { vrInteger = 0, vrBoolean = 1, vrExtended = 3, vrShortString = 4, vrInt64 = 16 };

// A tagged value of an "array of const" argument: payload in bytes 0-7 (a 32-bit integer for tag 0, a 64-bit one
// for tag 16, a Boolean in the first byte, or a pointer to a block the record owns: a long double for tag 3, a
// short string for tag 4), tag at 8.
struct TKrellVarRec {
    uint64_t Payload = 0;
    uint8_t VType = 0;
    uint8_t Reserved[7] = {};
};
static_assert(sizeof(TKrellVarRec) == 16);

// Bytes one value of a base type takes in host memory; 0 for types without a host representation.
int32_t HostTypeSize(int32_t typeId);

// Reads the host value of typeId at address. RECORD and ARRAY give a new object of the class typeName over the
// host memory (the record's bytes in place, the array's elements), which never frees it ("Class \"%s\" not
// registered" for an unknown class); CLASS, and every id without a representation of its own, the wrapper of the
// host instance (nil reads as Unassigned). Without an engine core, the ids that make or find script objects
// (RECORD, ARRAY, SET, CLASS) leave value unchanged.
void HostValueToVariant(TKrellEngineCore* engineCore, const void* address, int32_t typeId, const std::string& typeName,
                        Variant& value);
// Writes value into the host memory of typeId at address. A PCHAR is pointed at textHolder, which receives the
// text and must outlive the host's use of the pointer. A RECORD takes the bytes of a record object of the record
// type typeName (any other value gives "Incompatible types"); an ARRAY the
// host block of an array object over host memory, else a new host copy of the elements, which the host then owns
// (the block that the slot held before is the host's and is left alone); CLASS the object's host instance, nil
// none. "Incompatible types" for values of another kind.
void VariantToHostValue(TKrellEngineCore* engineCore, void* address, const Variant& value, int32_t typeId,
                        std::string* textHolder = nullptr, const std::string& typeName = {});

// A host dynamic array of count zeroed (constructed) elements with reference count 1; nil for count 0.
void* AllocHostDynArray(int32_t count, int32_t elemTypeId);
int32_t HostDynArrayLength(const void* data);
// Releases the elements (strings emptied, Variants cleared, TVarRec blocks freed) and the block.
void FreeHostDynArray(TKrellEngineCore* engineCore, void* data, int32_t elemTypeId);

} // namespace vx
