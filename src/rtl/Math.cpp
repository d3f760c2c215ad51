/*
 * Rounds first and checks the range afterwards, so 2147483647.5 passes Floor but raises in Ceil.
 */
#include "rtl/Math.h"

#include "rtl/SysUtils.h"

#include <cmath>

namespace vx {

namespace {

int32_t CheckedInt32(double x)
{
    // Negated so that NaN, which fails both comparisons, raises too.
    if (!(x >= -2147483648.0 && x <= 2147483647.0))
        throw EInvalidOp();
    return static_cast<int32_t>(x);
}

} // namespace

int32_t Ceil(double x)
{
    return CheckedInt32(std::ceil(x));
}

int32_t Floor(double x)
{
    return CheckedInt32(std::floor(x));
}

} // namespace vx
