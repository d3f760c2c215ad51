/*
 * Raises the common errors and builds their texts; the raising functions leave by exception and do
 * not return to the caller.
 */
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

void AssertionFailed(std::string_view message, std::source_location where)
{
    std::string file = where.file_name();
    // Keeps what follows the last slash or backslash: "src/rtl/SyncObjs.cpp" becomes
    // "SyncObjs.cpp", and a bare name stays whole.
    if (auto slash = file.find_last_of("/\\"); slash != std::string::npos)
        file.erase(0, slash + 1);
    const std::string text = message.empty() ? std::string("Assertion failure") : std::string(message);
    throw EAssertionFailed(text + " (" + file + ", line " + std::to_string(where.line()) + ")");
}

} // namespace vx
