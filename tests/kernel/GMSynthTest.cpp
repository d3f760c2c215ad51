// The General MIDI synthesisers: kept with their SoundFont loaded and handed to the next play reset, and their
// level beside the other sounds.
#include "kernel/GMSynth.h"

#include "kernel/FluidSynthLibrary.h"
#include "kernel/MidiStreamOut.h"
#include "support/SonamesKept.h"

#include "SoundFixtures.h"

#include <gtest/gtest.h>
#include <fluidsynth.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <vector>

namespace vx {
namespace {

// A format-0 file of 480 ticks a quarter note: eight quarter notes of drums (bass drum and hi-hat, the snare on
// every second beat), a walking bass, a string chord and a melody on the flute and the piano, all at velocity 100.
std::vector<uint8_t> ArrangementMidi()
{
    std::vector<uint8_t> track;
    auto event = [&track](uint32_t delta, std::initializer_list<uint8_t> bytes) {
        // The delta as a variable-length number (at most two bytes here).
        if (delta >= 128)
            track.push_back(static_cast<uint8_t>(0x80 | (delta >> 7)));
        track.push_back(static_cast<uint8_t>(delta & 0x7F));
        track.insert(track.end(), bytes);
    };
    event(0, {0xC1, 33});
    event(0, {0xC2, 48});
    event(0, {0xC3, 73});
    for (uint8_t beat = 0; beat < 8; ++beat) {
        const uint8_t bass = static_cast<uint8_t>(36 + beat % 4), flute = static_cast<uint8_t>(72 + beat),
                      piano = static_cast<uint8_t>(48 + beat);
        event(0, {0x99, 36, 100});
        event(0, {0x99, 42, 100});
        if (beat % 2 == 1)
            event(0, {0x99, 38, 100});
        event(0, {0x91, bass, 100});
        for (uint8_t key : {60, 64, 67})
            event(0, {0x92, key, 100});
        event(0, {0x93, flute, 100});
        event(0, {0x90, piano, 100});
        event(480, {0x81, bass, 0});
        for (uint8_t key : {60, 64, 67})
            event(0, {0x82, key, 0});
        event(0, {0x83, flute, 0});
        event(0, {0x80, piano, 0});
    }
    event(0, {0xFF, 0x2F, 0x00});
    std::vector<uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const auto n = static_cast<uint32_t>(track.size());
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

// The left channel of the whole play.
std::vector<int16_t> RenderLeft(TGMSynthesizer& synth)
{
    std::vector<int16_t> left, block(2 * 1024);
    for (size_t n; (n = synth.Render(block.data(), 1024)) > 0;)
        for (size_t i = 0; i < n; ++i)
            left.push_back(block[2 * i]);
    return left;
}

class GMSynthesizers : public testing::Test {
protected:
    void SetUp() override
    {
        // Folders set again: the synthesisers kept from earlier plays go, so the first one made here is new.
        SetGMSoundFontFolders({});
        ASSERT_FALSE(GMSoundFontFile().empty()) << "a General MIDI SoundFont is installed by scripts/setup";
    }
};

// A play does not load the SoundFont again: the synthesiser freed by one play is the next play's, reset to its
// start-up state; plays at once have one each, and another frequency has its own.
TEST_F(GMSynthesizers, TheNextPlayTakesTheSynthesiserOfTheLastOneReset)
{
    // Loading the SoundFont takes a tenth of a second or more; taking a kept synthesiser microseconds.
    using TClock = std::chrono::steady_clock;
    fluid_synth_t* first = nullptr;
    double loaded = 0, taken = 1e9;
    {
        const auto start = TClock::now();
        TGMSynthesizer synth(test::cRigFrequency);
        loaded = std::chrono::duration<double>(TClock::now() - start).count();
        first = synth.Synth();
    }
    for (int i = 0; i < 5; ++i) {
        const auto start = TClock::now();
        TGMSynthesizer synth(test::cRigFrequency);
        taken = std::min(taken, std::chrono::duration<double>(TClock::now() - start).count());
        fluid_synth_program_change(synth.Synth(), 0, 40);
        fluid_synth_cc(synth.Synth(), 0, 7, 20);
        fluid_synth_noteon(synth.Synth(), 0, 60, 127);
        std::vector<int16_t> block(2 * 1000);
        synth.Write(block.data(), 1000);
    }
    EXPECT_LT(taken, loaded / 20) << "loaded in " << loaded << " s, taken in " << taken << " s";
    TGMSynthesizer again(test::cRigFrequency);
    EXPECT_EQ(again.Synth(), first);
    EXPECT_EQ(fluid_synth_sfcount(again.Synth()), 1);
    int sfont = 0, bank = 0, program = 0, volume = 0;
    ASSERT_EQ(fluid_synth_get_program(again.Synth(), 0, &sfont, &bank, &program), FLUID_OK);
    EXPECT_EQ(program, 0);
    ASSERT_EQ(fluid_synth_get_cc(again.Synth(), 0, 7, &volume), FLUID_OK);
    EXPECT_EQ(volume, 100);
    EXPECT_EQ(fluid_synth_get_active_voice_count(again.Synth()), 0);

    TGMSynthesizer fresh(test::cRigFrequency);
    EXPECT_NE(fresh.Synth(), again.Synth());
    TGMSynthesizer other(test::cRigFrequency / 2);
    EXPECT_NE(other.Synth(), again.Synth());
    EXPECT_NE(other.Synth(), fresh.Synth());

    // The reused one plays a file as a new one does: as long, and as loud.
    const std::vector<uint8_t> midi = test::OneNoteMidi();
    again.PlayMidiFile(midi.data(), midi.size(), 1);
    fresh.PlayMidiFile(midi.data(), midi.size(), 1);
    const std::vector<int16_t> reused = RenderLeft(again), made = RenderLeft(fresh);
    ASSERT_GT(made.size(), test::cRigFrequency / 2);
    EXPECT_EQ(reused.size(), made.size());
    const size_t n = std::min(reused.size(), made.size());
    EXPECT_NEAR(test::Rms(reused, 0, n), test::Rms(made, 0, n), test::Rms(made, 0, n) * 0.02);
}

// One handed on again and again unplayed (a stream closed before it started) sounds the first note of its next play
// as a new one does.
TEST_F(GMSynthesizers, OneHandedOnUnplayedManyTimesSoundsItsNextFirstNote)
{
    fluid_synth_t* kept = nullptr;
    for (int i = 0; i < 200; ++i) {
        TGMSynthesizer synth(test::cRigFrequency);
        kept = synth.Synth();
        for (int channel = 0; channel < 16; ++channel)
            fluid_synth_all_notes_off(synth.Synth(), channel);
    }
    TGMSynthesizer reused(test::cRigFrequency);
    ASSERT_EQ(reused.Synth(), kept);
    TGMSynthesizer fresh(test::cRigFrequency);
    const auto firstNote = [](TGMSynthesizer& synth) {
        constexpr size_t frames = test::cRigFrequency / 10;
        fluid_synth_noteon(synth.Synth(), 0, 60, 127);
        std::vector<int16_t> stereo(2 * frames), left(frames);
        synth.Write(stereo.data(), frames);
        for (size_t i = 0; i < frames; ++i)
            left[i] = stereo[2 * i];
        return test::Rms(left, 0, frames);
    };
    const double made = firstNote(fresh);
    ASSERT_GT(made, 100);
    EXPECT_NEAR(firstNote(reused), made, made * 0.02);
}

// On a machine without the synthesiser's library no synthesiser is made (not even one kept from an earlier play) and
// a MIDI stream does not open; with the library back, the next play sounds.
TEST_F(GMSynthesizers, WithoutTheLibraryThereIsNoSynthesiserAndTheNextPlayAfterItSounds)
{
    {
        TGMSynthesizer kept(test::cRigFrequency);
    }
    {
        // The streams earlier tests left draining go first (a stream opened while the output is closed frees them
        // all): freed while the library is missing, their synthesisers would be reset through it.
        TMainLoop loop(std::make_unique<TManualClockDriver>());
        AudioCloseOutput();
        const int target = 0;
        HMIDISTRM handle = 0;
        ASSERT_EQ(MidiStreamOpen(
                      handle, MIDI_MAPPER, [](uint32_t) {}, &target),
                  MMSYSERR_NOERROR);
        ASSERT_EQ(MidiStreamClose(handle), MMSYSERR_NOERROR);
    }
    test::TSonamesKept kept(FluidSynthLibrary());
    kept.Miss();
    testing::internal::CaptureStderr();
    try {
        TGMSynthesizer synth(test::cRigFrequency);
        ADD_FAILURE() << "made without the library";
    } catch (const EGMSynthError& e) {
        EXPECT_EQ(e.Message(), "no synthesiser");
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("MIDI is not available: libvx-missing-0.so.0", 0), 0u) << said;
    test::TSoundRig rig;
    HMIDISTRM stream = 0;
    EXPECT_EQ(MidiStreamOpen(stream, MIDI_MAPPER, nullptr, nullptr), MMSYSERR_ERROR);
    EXPECT_EQ(stream, 0u);

    kept.Restore();
    TGMSynthesizer synth(test::cRigFrequency);
    const std::vector<uint8_t> midi = test::OneNoteMidi();
    synth.PlayMidiFile(midi.data(), midi.size(), 1);
    const std::vector<int16_t> left = RenderLeft(synth);
    ASSERT_GT(left.size(), test::cRigFrequency / 2);
    EXPECT_GT(test::Rms(left, 0, left.size()), 100);
}

// A full arrangement plays about as loud as the tone files (a 16000-peak sine, RMS 11314) and does not clip; with
// the synthesiser's own default gain it played at a third of that level, and a single note some 20 times quieter.
TEST_F(GMSynthesizers, AFullArrangementPlaysAtTheLevelOfTheOtherSoundsWithoutClipping)
{
    const std::vector<uint8_t> midi = ArrangementMidi();
    TGMSynthesizer synth(test::cRigFrequency);
    synth.PlayMidiFile(midi.data(), midi.size(), 1);
    const std::vector<int16_t> left = RenderLeft(synth);
    ASSERT_GT(left.size(), 4 * test::cRigFrequency / 2);
    const size_t music = 4 * test::cRigFrequency;
    size_t clipped = 0;
    for (int16_t v : left)
        clipped += v == INT16_MAX || v == INT16_MIN;
    const double rms = test::Rms(left, 0, std::min(left.size(), music));
    const double toneRms = 16000 / std::sqrt(2.0);
    EXPECT_GT(rms, toneRms / 2);
    EXPECT_LT(rms, toneRms * 1.25);
    EXPECT_LE(clipped, left.size() / 10000) << "of " << left.size();
}

} // namespace
} // namespace vx
