/*
 * Decodes a star from six raw bytes and turns it into a drawing colour, blending four fixed anchor
 * colours by colour index and putting the brightness in alpha.
 */
#include "engine/terrain/GLStarRecord.h"

#include "engine/base/VectorGeometry.h"

#include <cmath>

namespace vx {

TGLStarRecord ReadStarRecord(const std::uint8_t* data)
{
    TGLStarRecord r;
    r.RA = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    // The bytes are joined unsigned and then reinterpreted, so FF FF gives -1.
    r.Dec = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[2] | (data[3] << 8)));
    r.ColorIndex = data[4];
    r.Magnitude = data[5];
    return r;
}

TVector StarRecordColor(const TGLStarRecord& starRecord, float bias)
{
    static constexpr TVector cBluish{0.7f, 0.8f, 1.0f, 1};
    static constexpr TVector cWhite{1, 1, 1, 1};
    static constexpr TVector cYellowish{1, 1, 0.7f, 1};
    static constexpr TVector cOrange{1, 0.8f, 0.7f, 1};
    const int b = starRecord.ColorIndex - 50;
    TVector result;
    // Index 40 gives b = -10, so the factor is 25 * 0.02 = 0.5, halfway from bluish to white.
    if (b < -35)
        result = cBluish;
    else if (b < 15)
        result = VectorLerp(cBluish, cWhite, static_cast<float>(b + 35) * 0.02f);
    else if (b < 60)
        result = VectorLerp(cWhite, cYellowish, static_cast<float>(b - 15) / 45);
    else if (b < 135)
        result = VectorLerp(cYellowish, cOrange, static_cast<float>(b - 60) / 75);
    else
        result = cOrange;
    // Magnitude 20 with bias 2 gives exactly 1; brighter stars exceed 1.
    result[3] = static_cast<float>(std::pow(1.2, -(starRecord.Magnitude * 0.1 - static_cast<double>(bias))));
    return result;
}

} // namespace vx
