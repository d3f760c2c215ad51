// Run-time services every library leans on: the exception classes, always-on assertions, string and number
// conversions, formatting, dates and times, and file names.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Base of every error the system raises. The message is what users and scripts see.
class Exception : public std::exception {
public:
    explicit Exception(std::string message = {}) : message_(std::move(message)) {}
    ~Exception() override = default;

    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    const char* what() const noexcept override { return message_.c_str(); }
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    std::string message_;
};

// Declares an exception class with its platform name and, optionally, the message it carries by default.
#define VX_DECLARE_EXCEPTION(Name, Base, DefaultMessage)                                  \
    class Name : public Base {                                                            \
    public:                                                                               \
        explicit Name(std::string message = DefaultMessage) : Base(std::move(message)) {} \
        const char* ClassName() const noexcept override { return #Name; }                 \
    };

// Silent: the main loop swallows it without a message.
VX_DECLARE_EXCEPTION(EAbort, Exception, "Operation aborted")
VX_DECLARE_EXCEPTION(EConvertError, Exception, "")
VX_DECLARE_EXCEPTION(EAssertionFailed, Exception, "Assertion failure")
VX_DECLARE_EXCEPTION(EOSError, Exception, "")
VX_DECLARE_EXCEPTION(EOutOfMemory, Exception, "Out of memory")
VX_DECLARE_EXCEPTION(EInvalidCast, Exception, "Invalid class typecast")
VX_DECLARE_EXCEPTION(EInvalidOperation, Exception, "")
VX_DECLARE_EXCEPTION(ENotSupported, Exception, "")
// A call of a method that its class only declares.
VX_DECLARE_EXCEPTION(EAbstractError, Exception, "Abstract Error")
// A pointer that names no memory the program handed out.
VX_DECLARE_EXCEPTION(EInvalidPointer, Exception, "Invalid pointer")

VX_DECLARE_EXCEPTION(EListError, Exception, "")
VX_DECLARE_EXCEPTION(EStringListError, Exception, "")

VX_DECLARE_EXCEPTION(EStreamError, Exception, "")
VX_DECLARE_EXCEPTION(EFCreateError, EStreamError, "")
VX_DECLARE_EXCEPTION(EFOpenError, EStreamError, "")
VX_DECLARE_EXCEPTION(EFilerError, EStreamError, "")
VX_DECLARE_EXCEPTION(EReadError, EFilerError, "Stream read error")
VX_DECLARE_EXCEPTION(EWriteError, EFilerError, "Stream write error")
VX_DECLARE_EXCEPTION(EClassNotFound, EFilerError, "")

VX_DECLARE_EXCEPTION(EZlibError, Exception, "")
VX_DECLARE_EXCEPTION(ECompressionError, EZlibError, "")
VX_DECLARE_EXCEPTION(EDecompressionError, EZlibError, "")

// Processor-level faults of the platform, raised here by explicit checks instead of signals.
VX_DECLARE_EXCEPTION(EExternal, Exception, "")
VX_DECLARE_EXCEPTION(EIntError, EExternal, "")
VX_DECLARE_EXCEPTION(EDivByZero, EIntError, "Division by zero")
VX_DECLARE_EXCEPTION(ERangeError, EIntError, "Range check error")
VX_DECLARE_EXCEPTION(EIntOverflow, EIntError, "Integer overflow")
VX_DECLARE_EXCEPTION(EMathError, EExternal, "")
VX_DECLARE_EXCEPTION(EInvalidOp, EMathError, "Invalid floating point operation")
VX_DECLARE_EXCEPTION(EZeroDivide, EMathError, "Floating point division by zero")
VX_DECLARE_EXCEPTION(EOverflow, EMathError, "Floating point overflow")
VX_DECLARE_EXCEPTION(EUnderflow, EMathError, "Floating point underflow")
// A read through a missing object, reported with what was missing.
VX_DECLARE_EXCEPTION(EAccessViolation, EExternal, "Access violation")

// Leaves the current operation silently: raises EAbort, which the main loop swallows.
[[noreturn]] void Abort();

// What a caller asks of a Windows-only service that has no counterpart on this platform.
std::string NotSupportedMessage(const std::string& what);
[[noreturn]] void RaiseNotSupported(const std::string& what);

// The always-on internal check: raises EAssertionFailed with the message ("Assertion failure" when none or empty)
// followed by " (file, line n)". A check that holds with a literal message, or none, costs the test alone; a message
// built at the call is built on every call.
[[noreturn]] void AssertionFailed(std::string_view message, std::source_location where);
inline void Assert(bool condition, std::source_location where = std::source_location::current())
{
    if (!condition)
        AssertionFailed("", where);
}
inline void Assert(bool condition, const char* message, std::source_location where = std::source_location::current())
{
    if (!condition)
        AssertionFailed(message != nullptr ? std::string_view(message) : std::string_view(), where);
}
inline void Assert(bool condition, const std::string& message,
                   std::source_location where = std::source_location::current())
{
    if (!condition)
        AssertionFailed(message, where);
}

// Strings. Strings are byte strings (UTF-8 where text is Unicode); positions and counts are 1-based bytes.

// Up to count bytes from the 1-based index; an index below 1 counts as 1, a range past the end is cut.
std::string Copy(const std::string& s, int64_t index, int64_t count = INT64_MAX);
// The 1-based position of the first occurrence of substr in s, 0 when absent or when substr is empty.
int32_t Pos(const std::string& substr, const std::string& s, int32_t offset = 1);
// Removes up to count bytes from the 1-based index; an index outside 1..Length(s) or a count below 1 does nothing.
void Delete(std::string& s, int64_t index, int64_t count);
// Inserts source before the 1-based index, clamped to 1..Length(s) + 1.
void Insert(const std::string& source, std::string& s, int64_t index);

// Drop the bytes up to and including the blank (control characters too) at one or both ends.
std::string Trim(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);

// Case folding and comparisons touch ASCII letters only; other bytes compare as unsigned values.
std::string UpperCase(const std::string& s);
std::string LowerCase(const std::string& s);
// Negative, 0 or positive as s1 sorts before, with or after s2.
int32_t CompareStr(const std::string& s1, const std::string& s2);
int32_t CompareText(const std::string& s1, const std::string& s2);
bool SameStr(const std::string& s1, const std::string& s2);
bool SameText(const std::string& s1, const std::string& s2);

// Integer conversions. The text may start with blanks and a sign; "$", "x" or "0x" (either case) marks
// hexadecimal, which may give the whole unsigned range of the type (the bits are kept). Failures raise
// EConvertError "'%s' is not a valid integer value".
std::string IntToStr(int64_t value);
// Upper-case hexadecimal with at least digits digits; a negative value shows its two's complement in the
// width of its type (32 or 64 bits).
std::string IntToHex(int32_t value, int32_t digits);
std::string IntToHex(int64_t value, int32_t digits);
int32_t StrToInt(const std::string& s);
int32_t StrToIntDef(const std::string& s, int32_t defaultValue);
bool TryStrToInt(const std::string& s, int32_t& value);
int64_t StrToInt64(const std::string& s);
int64_t StrToInt64Def(const std::string& s, int64_t defaultValue);
bool TryStrToInt64(const std::string& s, int64_t& value);

// Float conversions, independent of the C library's locale: "." is the decimal separator.
// The text may have blanks around it, a sign, an exponent with "E" or "e", and be "NAN", "INF" or "-INF".
// Failures raise EConvertError "'%s' is not a valid floating point value".
double StrToFloat(const std::string& s);
double StrToFloatDef(const std::string& s, double defaultValue);
bool TryStrToFloat(const std::string& s, double& value);
// General format with 15 significant digits: "0.1", "1E15", "1.5E-7", "NAN", "INF", "-INF".
// A Single argument is widened to double first.
std::string FloatToStr(double value);

// UTF-8 <-> UTF-16. Bytes that do not form valid UTF-8 are read as Windows-1252; unpaired surrogates become
// U+FFFD.
std::u16string UTF8Decode(std::string_view s);
std::string UTF8Encode(std::u16string_view s);
// The run-time layer's 8-bit code page, Windows-1252: the UTF-8 of the character of a code, and the code of each
// character of a UTF-8 text ("?" for a character the code page lacks; bytes that are not UTF-8 keep their code).
std::string AnsiCharToUTF8(uint8_t code);
std::string UTF8ToAnsi(std::string_view s);

// Formatting. The argument kinds carry the platform's numbers (scripts build argument arrays with them).
enum : uint8_t {
    vtInteger = 0,
    vtBoolean = 1,
    vtChar = 2,
    vtExtended = 3,
    vtString = 4,
    vtPointer = 5,
    vtPChar = 6,
    vtObject = 7,
    vtClass = 8,
    vtWideChar = 9,
    vtPWideChar = 10,
    vtAnsiString = 11,
    vtCurrency = 12,
    vtVariant = 13,
    vtInterface = 14,
    vtWideString = 15,
    vtInt64 = 16,
};

// One argument of Format. Strings of every kind are held as UTF-8 copies, so an argument list may outlive the
// values it was built from.
struct TVarRec {
    uint8_t VType = vtInteger;
    // vtInteger, vtInt64, vtBoolean (0/1), vtChar and vtWideChar (the character code), vtCurrency (value x 10000).
    int64_t VInteger = 0;
    double VExtended = 0.0;
    // vtPointer, vtObject, vtClass, vtInterface.
    const void* VPointer = nullptr;
    // vtString, vtAnsiString, vtPChar, vtPWideChar, vtWideString.
    std::string VString;

    TVarRec() = default;
    TVarRec(int value) : VType(vtInteger), VInteger(value) {}
    TVarRec(unsigned value) : VType(vtInt64), VInteger(value) {}
    TVarRec(long value) : VType(vtInt64), VInteger(value) {}
    TVarRec(long long value) : VType(vtInt64), VInteger(value) {}
    TVarRec(unsigned long value) : VType(vtInt64), VInteger(static_cast<int64_t>(value)) {}
    TVarRec(unsigned long long value) : VType(vtInt64), VInteger(static_cast<int64_t>(value)) {}
    TVarRec(bool value) : VType(vtBoolean), VInteger(value ? 1 : 0) {}
    TVarRec(char value) : VType(vtChar), VInteger(static_cast<unsigned char>(value)) {}
    TVarRec(char16_t value) : VType(vtWideChar), VInteger(value) {}
    TVarRec(float value) : VType(vtExtended), VExtended(value) {}
    TVarRec(double value) : VType(vtExtended), VExtended(value) {}
    TVarRec(const char* value) : VType(vtPChar), VString(value ? value : "") {}
    TVarRec(std::string value) : VType(vtAnsiString), VString(std::move(value)) {}
    TVarRec(std::string_view value) : VType(vtAnsiString), VString(value) {}
    TVarRec(std::u16string_view value) : VType(vtWideString), VString(UTF8Encode(value)) {}
    TVarRec(const std::u16string& value) : TVarRec(std::u16string_view(value)) {}
    TVarRec(const void* value) : VType(vtPointer), VPointer(value) {}
    TVarRec(std::nullptr_t) : VType(vtPointer) {}

    // A Currency argument: the value times 10000.
    static TVarRec Currency(int64_t scaled)
    {
        TVarRec r;
        r.VType = vtCurrency;
        r.VInteger = scaled;
        return r;
    }
};

// Formats the arguments into fmt. A specifier is "%" [index ":"] ["-"] [width] ["." precision] type, where
// index, width and precision may be "*" (taken from the next argument) and type is one of d u e f g n m p s x;
// "%%" is a percent sign. After "%n:" the following specifiers go on with argument n + 1.
// Raises EConvertError "Format '%s' invalid or incompatible with argument" or "No argument for format '%s'".
std::string Format(const std::string& fmt, std::initializer_list<TVarRec> args = {});
std::string Format(const std::string& fmt, const std::vector<TVarRec>& args);
std::string Format(const std::string& fmt, const TVarRec* args, size_t count);

} // namespace vx

#include "rtl/SysUtilsDates.h"
#include "rtl/SysUtilsFiles.h"
