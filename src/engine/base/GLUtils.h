// The engine's toolbox of small routines shared by its image, texture, model, font and console code:
// power-of-two sizes, CR LF lines on streams, a locale-free number parser with a default, colours from text,
// parsers that walk a character pointer through numeric text, the ';'-separated numbers of colour and coordinate
// texts, whole-file routines that go through the engine's file hooks, and a square-root table for alpha
// computations.
//
// TryStrToFloat and StrToFloatDef here take and give Extended; the run-time layer's routines of the same names
// work on double and know only '.' as separator.
#pragma once

#include "engine/base/VectorTypes.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vx {

// Stores value in field when they differ; true when it did. Property setters notify only then.
template <class T> bool AssignIfChanged(T& field, T value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

VX_DECLARE_EXCEPTION(EGLUtilsException, Exception, "")

using TSqrt255Array = std::array<uint8_t, 256>;
using PSqrt255Array = TSqrt255Array*;

// Dest[i] := Source[i], widened without sign, for i below Count.
void WordToIntegerArray(const uint16_t* Source, int32_t* Dest, uint32_t Count);
// The smallest power of two not below value (1 for values up to 1). Values above 2^30 raise EGLUtilsException.
int32_t RoundUpToPowerOf2(int32_t value);
// The largest power of two not above value, at most 2^30; 1 for values up to 0.
int32_t RoundDownToPowerOf2(int32_t value);
bool IsPowerOf2(int32_t value);

// The bytes up to the next CR LF, which is consumed; at the end of the stream, the bytes read so far.
std::string ReadCRLFString(TStream& aStream);
void WriteCRLFString(TStream& aStream, const std::string& aString);

// Locale-free: both '.' and ',' are decimal separators; leading and trailing blanks pass, so does an exponent.
// On failure val is untouched.
bool TryStrToFloat(const std::string& strValue, Extended& val);
Extended StrToFloatDef(const std::string& strValue, Extended defValue = 0);

// A colour from a number (decimal, or hexadecimal after "$", "x" or "0x"), a colour identifier ("clRed"), an
// engine colour name ("clrRed") or a bare colour name ("Red").
bool TryStringToColorAdvanced(const std::string& Str, TColor& OutColor);
TColor StringToColorAdvancedSafe(const std::string& Str, TColor Default);
// Raises EGLUtilsException "'<Str>' is not a valid color format!" on failure.
TColor StringToColorAdvanced(const std::string& Str);

// Skip to the next sign or digit, read the number and leave p on the first character not used; 0 at the
// terminating zero or for a nil p. ParseInteger wraps as a 32-bit integer.
int32_t ParseInteger(const char*& p);
Extended ParseFloat(const char*& p);

// Fills values from numbers separated by ';', as colours and coordinates give their AsString: each number but the
// last runs up to the next ';' (0, consuming nothing, when there is none), the last is the rest of the text.
// Raises EConvertError for a malformed number.
void ReadSemicolonNumbers(std::string text, std::span<float> values);

// Whole files, through the engine's file hooks (CreateFileStream). A missing file reads as "" and size 0.
void SaveAnsiStringToFile(const std::string& fileName, const std::string& data);
std::string LoadAnsiStringFromFile(const std::string& fileName);
int64_t SizeOfFile(const std::string& fileName);
// A component as a component stream, in its text form unless AsText is false.
void SaveComponentToFile(TComponent* Component, const std::string& FileName, bool AsText = true);
void LoadComponentFromFile(TComponent* Component, const std::string& FileName, bool AsText = true);

// Entry i is Trunc(sqrt(i / 255) * 255); built on first use.
PSqrt255Array GetSqrt255Array();

} // namespace vx
