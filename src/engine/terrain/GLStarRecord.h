// Stars of a catalogue file: the six-byte record of one star and the colour its spectral index gives it.
#pragma once

#include "engine/base/VectorTypes.h"

#include <cstdint>

namespace vx {

// One star of a catalogue file, six bytes little-endian: right ascension in hundredths of a degree, declination in
// hundredths of a degree, the B−V colour index in hundredths plus 50, and the visual magnitude in tenths.
struct TGLStarRecord {
    std::uint16_t RA = 0;
    std::int16_t Dec = 0;
    std::uint8_t ColorIndex = 0;
    std::uint8_t Magnitude = 0;
};

inline constexpr int cStarRecordSize = 6;

// The record of the six bytes at data.
TGLStarRecord ReadStarRecord(const std::uint8_t* data);

// The star's colour from bluish white through white and yellowish white to orange as its colour index grows; the
// alpha is its brightness, 1.2 raised to −(magnitude − bias).
TVector StarRecordColor(const TGLStarRecord& starRecord, float bias);

} // namespace vx
