// A video file played into a bitmap: the best video stream of any file the video libraries open, decoded and
// converted to the bitmap's 24-bit rows at the video's size, on a playing clock that the caller advances; the best
// sound stream, when there is one, resampled to 16-bit stereo and played through the sound output that the sound
// layer installs (silent without one). A file that cannot be opened or a stream that breaks never raises: the
// decoder stays closed, or the video ends at its last good frame.
#pragma once

#include "rtl/graphics/Graphics.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vx {

// Where a video's sound plays. The sound layer installs it at its start-up.
struct TVideoSoundOutput {
    // A voice that pulls 16-bit stereo frames at frequency (answering how many bytes it wrote, 0 ending the
    // voice), started paused; 0 when none can be had.
    std::function<int32_t(int32_t frequency, std::function<size_t(void* buffer, size_t bytes)> pull)> CreateVoice;
    std::function<void(int32_t voice, bool paused)> SetPaused;
    std::function<void(int32_t voice)> FreeVoice;
};
void SetVideoSoundOutput(const TVideoSoundOutput& output);

class TVideoDecoder {
public:
    TVideoDecoder();
    ~TVideoDecoder();
    TVideoDecoder(const TVideoDecoder&) = delete;
    TVideoDecoder& operator=(const TVideoDecoder&) = delete;

    // Opens the file at playing position 0, paused; false, and closed, when the file or its video stream cannot
    // be read.
    bool Open(const std::string& fileName);
    void Close();
    bool IsOpen() const;
    int32_t Width() const;
    int32_t Height() const;

    // The clock runs, and the sound plays, only while running.
    void SetRunning(bool value);
    bool Running() const;
    // The playing position in seconds.
    double Position() const;
    // Moves the clock by delta seconds when running and puts the newest frame whose time has come into bitmap
    // (sized to the video, 24-bit); true when a frame was put. The first call after opening shows the first frame.
    bool Update(double delta, TBitmap& bitmap);

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

} // namespace vx
