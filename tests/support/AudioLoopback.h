// The audio output's loopback device for a test: installed by the constructor, removed (with every voice) by the
// destructor. Render pulls signed 16-bit stereo frames, pumping the voices before every chunk, on the test's own
// thread.
#pragma once

#include "engine/effects/AudioOutput.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vx::test {

class TAudioLoopback {
public:
    explicit TAudioLoopback(int32_t frequency = 44100) : frequency_(frequency) { AudioInstallLoopback(frequency); }
    ~TAudioLoopback() { AudioRemoveLoopback(); }
    TAudioLoopback(const TAudioLoopback&) = delete;
    TAudioLoopback& operator=(const TAudioLoopback&) = delete;

    int32_t Frequency() const { return frequency_; }

    // The left channel of the next seconds of output.
    std::vector<int16_t> Render(double seconds)
    {
        const auto frames = static_cast<int32_t>(seconds * frequency_);
        std::vector<int16_t> stereo(static_cast<size_t>(frames) * 2);
        AudioRenderLoopback(stereo.data(), frames);
        std::vector<int16_t> left(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i)
            left[static_cast<size_t>(i)] = stereo[static_cast<size_t>(i) * 2];
        return left;
    }

    // Index of the first and one past the last frame louder than threshold; (0, 0) for silence.
    static std::pair<size_t, size_t> SoundSpan(const std::vector<int16_t>& samples, int threshold = 200)
    {
        size_t first = samples.size(), last = 0;
        for (size_t i = 0; i < samples.size(); ++i)
            if (std::abs(samples[i]) > threshold) {
                first = std::min(first, i);
                last = i + 1;
            }
        return first < last ? std::pair{first, last} : std::pair<size_t, size_t>{0, 0};
    }

    // Upward zero crossings between first and last.
    static int Crossings(const std::vector<int16_t>& samples, size_t first, size_t last)
    {
        int n = 0;
        for (size_t i = first + 1; i < last; ++i)
            if (samples[i - 1] < 0 && samples[i] >= 0)
                ++n;
        return n;
    }

private:
    int32_t frequency_;
};

} // namespace vx::test
