// The General MIDI synthesiser service: finds a General MIDI SoundFont on the system, keeps the synthesiser
// settings of the process, and makes synthesisers that play a standard MIDI file from memory into signed 16-bit
// stereo PCM. The sound engine's MIDI channels and the MIDI maker use it.
#pragma once

#include "rtl/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct _fluid_synth_t;
struct _fluid_player_t;

namespace vx {

VX_DECLARE_EXCEPTION(EGMSynthError, Exception, "")

// The SoundFont the synthesisers load: "default-GM.sf2", "FluidR3_GM.sf2" or "TimGM6mb.sf2", the first found in
// "sounds/sf2" of the system data folders; empty when there is none.
std::string GMSoundFontFile();
// The first of those SoundFonts found under "sounds/sf2" of the given data folders, in the order of the names
// above; empty when there is none.
std::string FindGMSoundFont(const std::vector<std::string>& dataFolders);
// Tests: the data folders GMSoundFontFile looks in from now on; empty: the system's again.
void SetGMSoundFontFolders(std::vector<std::string> dataFolders);

// One synthesiser with its file player. Main thread to make; Render from one thread at a time. The synthesisers
// are kept with their SoundFont loaded: one freed is reset and taken by the next one made for its frequency.
class TGMSynthesizer {
public:
    // Raises EGMSynthError "no SoundFont" when no SoundFont loads.
    explicit TGMSynthesizer(int32_t frequency);
    // Gives the synthesiser back, silent and reset, for the next play.
    ~TGMSynthesizer();
    TGMSynthesizer(const TGMSynthesizer&) = delete;
    TGMSynthesizer& operator=(const TGMSynthesizer&) = delete;

    // The standard MIDI file to play, copied; plays it loops times (below 1 as once). Raises EGMSynthError on bytes
    // that are no standard MIDI file.
    void PlayMidiFile(const uint8_t* data, size_t size, int32_t loops);
    // Up to frames interleaved stereo frames; fewer only once the file has played and the last notes have died
    // away, 0 after that.
    size_t Render(int16_t* out, size_t frames);
    bool Finished() const { return finished_; }
    // frames interleaved stereo frames of what the synthesiser plays now, for callers that send events of their own.
    void Write(int16_t* out, size_t frames);
    int32_t Frequency() const { return frequency_; }
    // For callers that send events of their own.
    _fluid_synth_t* Synth() const { return synth_; }

private:
    int32_t frequency_;
    _fluid_synth_t* synth_ = nullptr;
    // The SoundFont folders' generation it was made in.
    uint64_t generation_ = 0;
    // Frames rendered: the synthesiser renders in blocks, and one given back completes its block, so that the next
    // play starts on a block as on a new synthesiser and sounds the same.
    uint64_t framesRendered_ = 0;
    _fluid_player_t* player_ = nullptr;
    bool finished_ = false;
    // Frames rendered since the player finished, to bound a tail that never goes silent.
    size_t tailFrames_ = 0;
    // Passes still to start or now playing, and the tick last seen (a smaller one starts the next pass).
    int32_t playsLeft_ = 1;
    int lastTick_ = 0;
};

} // namespace vx
