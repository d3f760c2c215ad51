// WAV files built byte by byte for the sound tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::test {

inline void PutLE(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PutChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body)
{
    out.insert(out.end(), id, id + 4);
    PutLE(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
}

inline std::vector<uint8_t> FmtBody(uint32_t frequency, uint16_t bits, uint16_t channels)
{
    std::vector<uint8_t> b;
    PutLE(b, 1, 2);
    PutLE(b, channels, 2);
    PutLE(b, frequency, 4);
    PutLE(b, frequency * bits * channels / 8, 4);
    PutLE(b, channels * bits / 8, 2);
    PutLE(b, bits, 2);
    return b;
}

// "RIFF", the declared size, "WAVE", then the chunks in order; declaredSize 0 declares the true size.
inline std::vector<uint8_t> RiffWave(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks,
                                     uint32_t declaredSize = 0)
{
    std::vector<uint8_t> body;
    for (const auto& [id, bytes] : chunks)
        PutChunk(body, id.c_str(), bytes);
    std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
    PutLE(out, declaredSize != 0 ? declaredSize : static_cast<uint32_t>(body.size() + 4), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// seconds of a sine at hz, 16-bit mono at frequency, half of full scale.
inline std::vector<uint8_t> SinePcm16(double hz, double seconds, uint32_t frequency)
{
    std::vector<uint8_t> pcm;
    const int frames = static_cast<int>(std::lround(seconds * frequency));
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * hz * i / frequency)));
        PutLE(pcm, static_cast<uint16_t>(v), 2);
    }
    return pcm;
}

} // namespace vx::test
