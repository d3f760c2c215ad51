#include "rtl/SysUtils.h"

namespace vx {

void Abort()
{
    throw EAbort();
}

std::string NotSupportedMessage(const std::string& what)
{
    return what + " is not supported on this platform";
}

void RaiseNotSupported(const std::string& what)
{
    throw ENotSupported(NotSupportedMessage(what));
}

void Assert(bool condition, const std::string& message, std::source_location where)
{
    if (condition)
        return;
    std::string file = where.file_name();
    if (auto slash = file.find_last_of("/\\"); slash != std::string::npos)
        file.erase(0, slash + 1);
    throw EAssertionFailed((message.empty() ? std::string("Assertion failure") : message) + " (" + file + ", line " +
                           std::to_string(where.line()) + ")");
}

} // namespace vx
