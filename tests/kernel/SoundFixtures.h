// Sound files built in the tests (a 440 Hz tone as WAV and MP3, a one-note MIDI file and its RMI form), the
// loopback rig the sound engine's tests play through, and the measures taken of what it renders.
#pragma once

#include "engine/effects/WavBytes.h"
#include "rtl/MainLoop.h"
#include "support/AudioLoopback.h"
#include "support/TempFolder.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vx::test {

inline constexpr int32_t cRigFrequency = 44100;

inline std::vector<uint8_t> ToneWav(double seconds, double hz = 440)
{
    return RiffWave({{"fmt ", FmtBody(cRigFrequency, 16, 1)}, {"data", SinePcm16(hz, seconds, cRigFrequency)}});
}

// The MIDI file: format 0, 480 ticks a quarter note at the default 120 beats a minute, so 480 ticks are 0.5 s.
inline std::vector<uint8_t> OneNoteMidi(uint8_t key = 69, uint16_t ticks = 480)
{
    std::vector<uint8_t> track{0x00, 0x90, key, 100};
    // The delta time as a variable-length number.
    if (ticks >= 128)
        track.push_back(static_cast<uint8_t>(0x80 | (ticks >> 7)));
    track.push_back(static_cast<uint8_t>(ticks & 0x7F));
    track.insert(track.end(), {0x80, key, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const auto n = static_cast<uint32_t>(track.size());
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

// The MIDI file as the "data" chunk of a RIFF "RMID" form, after a chunk of another kind.
inline std::vector<uint8_t> RmiOf(const std::vector<uint8_t>& midi)
{
    std::vector<uint8_t> body{'R', 'M', 'I', 'D'};
    PutChunk(body, "DISP", {1, 0, 0, 0, 'x'});
    body.push_back(0); // the odd chunk's pad byte
    PutChunk(body, "data", midi);
    std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
    PutLE(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline void WriteBytes(const std::string& fileName, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(fileName, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The tone through libsndfile's MPEG layer 3 writer.
inline bool WriteToneMp3(const std::string& fileName, double seconds, double hz = 440)
{
    SF_INFO info{};
    info.samplerate = cRigFrequency;
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* file = sf_open(fileName.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    std::vector<short> pcm(static_cast<size_t>(std::lround(seconds * cRigFrequency)));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<short>(std::lround(16000 * std::sin(2 * M_PI * hz * double(i) / cRigFrequency)));
    const bool written =
        sf_write_short(file, pcm.data(), static_cast<sf_count_t>(pcm.size())) == static_cast<sf_count_t>(pcm.size());
    return sf_close(file) == 0 && written;
}

// What the loopback rendered, both sides.
struct TStereo {
    std::vector<int16_t> Left, Right;

    void Append(const TStereo& more)
    {
        Left.insert(Left.end(), more.Left.begin(), more.Left.end());
        Right.insert(Right.end(), more.Right.begin(), more.Right.end());
    }
    double Seconds(size_t frames) const { return double(frames) / cRigFrequency; }
};

inline double Rms(const std::vector<int16_t>& s, size_t first, size_t last)
{
    double sum = 0;
    last = std::min(last, s.size());
    for (size_t i = first; i < last; ++i)
        sum += double(s[i]) * s[i];
    return last > first ? std::sqrt(sum / double(last - first)) : 0;
}

// The pitch between first and last, from the lag of the strongest autocorrelation between 340 and 550 Hz.
inline double PitchOf(const std::vector<int16_t>& s, size_t first, size_t last)
{
    const size_t minLag = cRigFrequency / 550, maxLag = cRigFrequency / 340;
    double best = -1;
    size_t bestLag = 0;
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
        double sum = 0;
        for (size_t i = first; i + lag < last; ++i)
            sum += double(s[i]) * s[i + lag];
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag > 0 ? double(cRigFrequency) / double(bestLag) : 0;
}

// The loopback device, a main loop on a manual clock (made before any engine, so that its timers run on it) and
// a folder for the sound files.
class TSoundRig {
public:
    TSoundRig() : loopback_(cRigFrequency), loop_(std::make_unique<TManualClockDriver>()), folder_("vx_sound") {}

    std::string File(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::string path = (folder_.Path() / name).string();
        WriteBytes(path, bytes);
        return path;
    }
    std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }
    TMainLoop& Loop() { return loop_; }

    // Renders seconds of output in 10 ms steps; after each step the clock moves 10 ms and the loop runs what is
    // due. stop, when given, ends the run early once it answers True.
    template <class Stop = bool (*)()>
    TStereo Run(
        double seconds, Stop stop = [] { return false; })
    {
        TStereo out;
        constexpr int32_t step = cRigFrequency / 100;
        std::vector<int16_t> frames(step * 2);
        for (int n = static_cast<int>(std::lround(seconds * 100)); n-- > 0;) {
            AudioRenderLoopback(frames.data(), step);
            for (int32_t i = 0; i < step; ++i) {
                out.Left.push_back(frames[size_t(i) * 2]);
                out.Right.push_back(frames[size_t(i) * 2 + 1]);
            }
            static_cast<TManualClockDriver&>(loop_.Driver()).Advance(10);
            loop_.ProcessMessages();
            if (stop())
                break;
        }
        return out;
    }

private:
    TAudioLoopback loopback_;
    TMainLoop loop_;
    TTempFolder folder_;
};

} // namespace vx::test
