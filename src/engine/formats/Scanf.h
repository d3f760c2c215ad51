// The formatted scanner: ScanFormatted(text, format, targets...) takes a text apart in the manner of C's scanf and
// stores the values through the typed targets that follow the format (addresses of integers, reals and strings,
// or character arrays, which keep their capacity). The format's conversions are those of Scanf_c.h.
#pragma once

#include "engine/formats/Scanf_c.h"

#include <array>
#include <initializer_list>
#include <string_view>

namespace vx {

// The number of values stored, or -1 when none was stored and the text is used up.
int ScanFormatted(std::string_view text, std::string_view format, std::initializer_list<TScanTarget> targets);

template <class... TTargets> int ScanFormatted(std::string_view text, std::string_view format, TTargets&&... targets)
{
    const std::array<TScanTarget, sizeof...(TTargets)> list{TScanTarget(targets)...};
    return ScanFormattedTargets(text, format, list);
}

} // namespace vx
