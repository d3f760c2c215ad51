// MIDI streams on the default audio device (the silent backend in tests), whose voices the output's worker pulls
// on a thread of its own while the main thread opens, plays and closes streams.
#include "engine/effects/AudioOutput.h"
#include "kernel/GMSynth.h"
#include "kernel/MidiStreamOut.h"
#include "rtl/MainLoop.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace vx {
namespace {

// Short events, each a delta in ticks, 0 and the event: a reset of the controllers (reported) and a program change;
// with notes, a chord held for two seconds at 50 ticks a quarter note.
std::vector<uint8_t> Buffer(bool notes)
{
    std::vector<uint32_t> words = {0, 0, MEVT_F_CALLBACK | 0x0079B0, 0, 0, 0x0000C0};
    if (notes)
        words.insert(words.end(), {0, 0, 0x7F3C90, 0, 0, 0x7F4090, 0, 0, 0x7F4390, 200, 0, 0x003C90});
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// Runs its call when the scope ends, however it ends: a failed assertion returns from the test at once.
template <typename TCall> class TAtScopeEnd {
public:
    explicit TAtScopeEnd(TCall call) : call_(std::move(call)) {}
    ~TAtScopeEnd() { call_(); }
    TAtScopeEnd(const TAtScopeEnd&) = delete;
    TAtScopeEnd& operator=(const TAtScopeEnd&) = delete;

private:
    TCall call_;
};

// Opening and closing a stream frees the voices of the streams closed before it once their sound has died away,
// asking the output whether it is still open, while the output's worker holds the output and pulls those voices.
// A thousand streams open, queue a buffer and close beside the worker and a second pumping thread, every
// fiftieth one playing a chord that rings on after it closed; neither side waits for the other for good, and every
// stream tells its opening and closing.
TEST(MidiStreamOut, StreamsOpenPlayAndCloseWhileTheOutputsWorkerPullsTheirVoices)
{
    ASSERT_FALSE(GMSoundFontFile().empty()) << "a General MIDI SoundFont is installed by scripts/setup";
    constexpr int cRounds = 1000;
    TMainLoop loop(std::make_unique<TManualClockDriver>());
    AudioCloseOutput();
    AudioOpenOutput();
    ASSERT_TRUE(AudioOutputOpen());

    std::map<uint32_t, int> heard;
    const int target = 0;
    std::atomic<int> round{0};
    {
        // Two locks taken in opposite orders never come back: a stuck round ends the process with a message.
        std::atomic<bool> finished{false};
        std::thread watchdog([&] {
            int seen = -1;
            for (int quiet = 0; !finished.load(); std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
                quiet = round.load() == seen ? quiet + 1 : 0;
                seen = round.load();
                if (quiet == 300) {
                    std::fprintf(stderr, "MIDI stream round %d stuck for 30 s\n", seen);
                    std::abort();
                }
            }
        });
        std::atomic<bool> stop{false};
        std::thread pumper([&] {
            while (!stop.load())
                AudioPump();
        });
        // Stopped and joined before the rounds' scope ends: a joinable thread destroyed would end the process without
        // a report of the failed assertion.
        const TAtScopeEnd joinThreads([&] {
            stop = true;
            pumper.join();
            finished = true;
            watchdog.join();
        });

        const std::vector<uint8_t> quiet = Buffer(false), chord = Buffer(true);
        for (; round.load() < cRounds; ++round) {
            const bool plays = round.load() % 50 == 0;
            const std::vector<uint8_t>& buffer = plays ? chord : quiet;
            const auto size = static_cast<uint32_t>(buffer.size());
            HMIDISTRM handle = 0;
            ASSERT_EQ(MidiStreamOpen(
                          handle, MIDI_MAPPER, [&heard](uint32_t message) { ++heard[message]; }, &target),
                      MMSYSERR_NOERROR);
            ASSERT_EQ(MidiOutReset(handle), MMSYSERR_NOERROR);
            ASSERT_EQ(MidiStreamSetTimeDivision(handle, 50), MMSYSERR_NOERROR);
            ASSERT_EQ(MidiOutPrepareHeader(handle, buffer.data(), size), MMSYSERR_NOERROR);
            ASSERT_EQ(MidiStreamOut(handle, buffer.data(), size), MMSYSERR_NOERROR);
            if (plays) {
                ASSERT_EQ(MidiStreamRestart(handle), MMSYSERR_NOERROR);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ASSERT_EQ(MidiStreamClose(handle), MMSYSERR_NOERROR);
        }
    }
    loop.ProcessMessages();
    EXPECT_EQ(heard[MOM_OPEN], cRounds);
    EXPECT_EQ(heard[MOM_CLOSE], cRounds);
    AudioCloseOutput();
}

// A stream's synthesiser comes from the synthesisers' shared pool and goes back to it once the stream has closed
// and its sound died away, reset there like every other one given back.
TEST(MidiStreamOut, AClosedStreamsSynthesiserGoesBackToTheSharedPool)
{
    ASSERT_FALSE(GMSoundFontFile().empty()) << "a General MIDI SoundFont is installed by scripts/setup";
    TMainLoop loop(std::make_unique<TManualClockDriver>());
    // A stream opened while the output is closed first frees every stream earlier tests left draining, whose
    // synthesisers would otherwise come back to the pool in the middle of this test; it opens the output.
    AudioCloseOutput();
    const int target = 0;
    HMIDISTRM handle = 0;
    ASSERT_EQ(MidiStreamOpen(
                  handle, MIDI_MAPPER, [](uint32_t) {}, &target),
              MMSYSERR_NOERROR);
    ASSERT_EQ(MidiStreamClose(handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(AudioOutputOpen());
    const int32_t frequency = AudioOutputFrequency();
    fluid_synth_t* kept = nullptr;
    {
        TGMSynthesizer synth(frequency);
        kept = synth.Synth();
    }
    ASSERT_EQ(MidiStreamOpen(
                  handle, MIDI_MAPPER, [](uint32_t) {}, &target),
              MMSYSERR_NOERROR);
    {
        TGMSynthesizer meanwhile(frequency);
        EXPECT_NE(meanwhile.Synth(), kept) << "the open stream plays on the kept synthesiser";
    }
    // Never started, it has no sound to drain: closing frees it at once.
    ASSERT_EQ(MidiStreamClose(handle), MMSYSERR_NOERROR);
    TGMSynthesizer again(frequency);
    EXPECT_EQ(again.Synth(), kept);
    loop.ProcessMessages();
    AudioCloseOutput();
}

} // namespace
} // namespace vx
