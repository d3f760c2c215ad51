// Run-time services every library leans on: the exception classes, always-on assertions, string and number
// conversions, formatting, dates and times, and file names.
#pragma once

#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>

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
#define VX_DECLARE_EXCEPTION(Name, Base, DefaultMessage)                                                              \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        explicit Name(std::string message = DefaultMessage) : Base(std::move(message)) {}                              \
        const char* ClassName() const noexcept override { return #Name; }                                              \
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

// What a caller asks of a Windows-only service that has no counterpart on this platform.
std::string NotSupportedMessage(const std::string& what);
[[noreturn]] void RaiseNotSupported(const std::string& what);

// The always-on internal check: raises EAssertionFailed with the message followed by " (file, line n)".
void Assert(bool condition, const std::string& message = "Assertion failure",
            std::source_location where = std::source_location::current());

} // namespace vx

#include "rtl/SysUtilsDates.h"
#include "rtl/SysUtilsFiles.h"
