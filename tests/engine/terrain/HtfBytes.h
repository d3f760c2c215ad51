// Height-tile files put together byte by byte, for tests that need exact or damaged layouts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vx::test {

// The values are written unchecked, so a test can describe records that contradict their data.
// Offsets are not given here; HtfFile derives them.
struct THtfRecord {
    int32_t left, top, width, height;
    int16_t min, max, average;
    std::vector<uint8_t> data;
};

// Low byte first: 300 in two bytes becomes 0x2C, 0x01. At most 8 bytes, as a longer shift of the
// 64-bit value would be undefined.
inline void PutLE(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The header, the records' data in order and the index; each record's offset is where its data starts.
inline std::vector<uint8_t> HtfFile(int32_t sizeX, int32_t sizeY, int32_t tileSize, int16_t defaultZ,
                                    const std::vector<THtfRecord>& records)
{
    std::vector<uint8_t> out{'H', 'T', 'F', '1', '0', '0'};
    // Holds the place of the index offset, which is known only after the data is written and is
    // filled in at bytes 6 to 13.
    PutLE(out, 0, 8);
    PutLE(out, static_cast<uint32_t>(sizeX), 4);
    PutLE(out, static_cast<uint32_t>(sizeY), 4);
    PutLE(out, static_cast<uint32_t>(tileSize), 4);
    PutLE(out, static_cast<uint16_t>(defaultZ), 2);
    std::vector<uint64_t> offsets;
    for (const THtfRecord& r : records) {
        // A record without data gets the same offset as the one after it, or the index's offset if
        // it is last.
        offsets.push_back(out.size());
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    const uint64_t index = out.size();
    for (int i = 0; i < 8; ++i)
        out[6 + static_cast<size_t>(i)] = static_cast<uint8_t>(index >> (8 * i));
    PutLE(out, records.size(), 4);
    for (size_t k = 0; k < records.size(); ++k) {
        const THtfRecord& r = records[k];
        // The unsigned cast keeps the two's complement bits of negative corners.
        PutLE(out, static_cast<uint32_t>(r.left), 4);
        PutLE(out, static_cast<uint32_t>(r.top), 4);
        PutLE(out, static_cast<uint32_t>(r.width), 4);
        PutLE(out, static_cast<uint32_t>(r.height), 4);
        PutLE(out, static_cast<uint16_t>(r.min), 2);
        PutLE(out, static_cast<uint16_t>(r.max), 2);
        PutLE(out, static_cast<uint16_t>(r.average), 2);
        PutLE(out, offsets[k], 8);
    }
    return out;
}

} // namespace vx::test
