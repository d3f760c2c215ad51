// The message of the error an action raises, for tests that check exact texts; "(no error)" when it raises none.
#pragma once

#include "rtl/SysUtils.h"

#include <functional>
#include <string>

namespace vx {

inline std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

} // namespace vx
