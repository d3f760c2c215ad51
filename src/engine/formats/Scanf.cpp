/*
 * Hands the braced target list to ScanFormattedTargets as a span, without copying it.
 */
#include "engine/formats/Scanf.h"

namespace vx {

int ScanFormatted(std::string_view text, std::string_view format, std::initializer_list<TScanTarget> targets)
{
    return ScanFormattedTargets(text, format, std::span<const TScanTarget>(targets.begin(), targets.size()));
}

} // namespace vx
