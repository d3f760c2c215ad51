/*
 * Sounds are played through the sound manager, through PCM blocks and through bare output voices,
 * and the checks are made on the samples that come out. TAudioLoopback stands in for the device:
 * Render hands back the next stretch of 16-bit output, SoundSpan finds where sound starts and ends
 * in it, and Crossings counts periods, so length and pitch are measured rather than assumed. The
 * output is shared by the whole process, so tests free their voices and close a device they opened
 * themselves. Pulls run on the rendering thread with the loopback and on the output's worker
 * otherwise, which is why the worker cases poll against a deadline.
 */
#include "engine/effects/AudioOutput.h"
#include "engine/effects/GLSound.h"
#include "engine/effects/WavBytes.h"
#include "rtl/ClassesStreams.h"
#include "rtl/MainLoop.h"
#include "support/AudioLoopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

using test::TAudioLoopback;

// In seconds. At 440 Hz this is exactly 110 periods (11,025 frames), so repeats join without a
// phase jump that would disturb the pitch measurement.
constexpr double cTone = 0.25;

// A library "Tones" with the sample "A4": 0.25 s of 440 Hz, 16-bit mono at 44,100 Hz.
struct TToneWorld {
    TToneWorld()
    {
        library.SetName("Tones");
        wavBytes =
            test::RiffWave({{"fmt ", test::FmtBody(44100, 16, 1)}, {"data", test::SinePcm16(440, cTone, 44100)}});
        TGLWAVFile wav(nullptr);
        TMemoryStream s;
        s.WriteBuffer(wavBytes.data(), static_cast<int64_t>(wavBytes.size()));
        // Writing leaves the stream at its end; the load reads from the current position and would
        // find nothing without this.
        s.SetPosition(0);
        wav.LoadFromStream(&s);
        TGLSoundSample* sample = library.Samples()->Add();
        sample->SetName("A4");
        // wav dies with this constructor while the tests read the sample's Data() later, so the
        // fixture relies on SetData not holding on to the pointer.
        sample->SetData(&wav);
        manager.SetActive(true);
    }

    // Starts A4 through the manager: UpdateSources is what turns the new source into a voice. The
    // manager owns the source and deletes it in the first update after its sound ends, so the
    // returned pointer must not be used past that point.
    TGLSoundSource* Play(int32_t loops = 1)
    {
        TGLSoundSource* source = manager.Sources()->Add();
        source->SetSoundLibrary(&library);
        source->SetSoundName("A4");
        source->SetNbLoops(loops);
        manager.UpdateSources();
        return source;
    }

    // Declared first so that the loopback is in place before the manager exists and is destroyed
    // after it, members being destroyed in reverse order.
    TAudioLoopback loopback;
    TGLSoundLibrary library{nullptr};
    TGLSMWaveOut manager{nullptr};
    std::vector<uint8_t> wavBytes;
};

TEST(WaveOutManager, PlaysASampleForItsLengthAtItsPitchThenDeletesItsSource)
{
    struct TCase {
        int32_t loops;
        double seconds;
    };
    // A loop count of 0 is expected to play once, just like 1; a count of 3 gives 0.75 s, or
    // 33,075 frames.
    for (const TCase& c : {TCase{1, cTone}, TCase{3, 3 * cTone}, TCase{0, cTone}}) {
        SCOPED_TRACE(c.loops);
        TToneWorld world;
        TGLSoundSource* source = world.Play(c.loops);
        ASSERT_NE(source->ManagerTag, 0);
        // The extra quarter second leaves silence after the tone, so its end lies inside the
        // rendered span and an overlong sound would show.
        const std::vector<int16_t> out = world.loopback.Render(c.seconds + 0.25);
        const auto [first, last] = TAudioLoopback::SoundSpan(out);
        const double played = static_cast<double>(last - first) / 44100;
        EXPECT_NEAR(played, c.seconds, 0.010);
        // Crossings counts one per period: 110 of them over 0.25 s give 440 Hz.
        const double hz = TAudioLoopback::Crossings(out, first, last) / played;
        EXPECT_NEAR(hz, 440, 440 * 0.02);
        // The sound is over, yet the source stays in the list until the next update removes it.
        EXPECT_EQ(world.manager.Sources()->Count(), 1);
        world.manager.UpdateSources();
        EXPECT_EQ(world.manager.Sources()->Count(), 0);
        EXPECT_EQ(AudioVoiceCount(), 0);
    }
}

TEST(WaveOutManager, AnEightBitBlockOfMidpointsIsSilence)
{
    TAudioLoopback loopback;
    // Unsigned 8-bit samples rest at 128, not 0; read as signed, or centred on 0, this block would
    // come out as a large constant offset.
    const std::vector<uint8_t> pcm(22050, 0x80);
    TGLSoundSampling sampling;
    sampling.Frequency = 22050;
    PlayPCMOnWaveOut(pcm.data(), static_cast<int64_t>(pcm.size()), &sampling);
    // Shows that a voice really exists, so the silence below comes from the samples and not from
    // nothing being played.
    EXPECT_EQ(AudioVoiceCount(), 1);
    const std::vector<int16_t> out = loopback.Render(0.5);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return std::abs(v) <= 1; }));
}

TEST(WaveOutManager, PlayingTheFileOrItsPcmSoundsTheSame)
{
    // Each run gets a world of its own in its own scope, so the second starts from a fresh device
    // and the outputs can be compared sample for sample.
    std::vector<int16_t> fromFile, fromPcm;
    {
        TToneWorld world;
        world.library.Samples()->Items(0)->Data()->PlayOnWaveOut();
        fromFile = world.loopback.Render(0.3);
    }
    {
        TToneWorld world;
        TGLSoundFile* data = world.library.Samples()->Items(0)->Data();
        PlayPCMOnWaveOut(data->PCMBytes(), data->PCMLength(), data->Sampling());
        fromPcm = world.loopback.Render(0.3);
    }
    // Two silent runs would also be equal, so the first must contain sound.
    EXPECT_NE(TAudioLoopback::SoundSpan(fromFile).second, 0u);
    EXPECT_EQ(fromFile, fromPcm);
}

TEST(WaveOutManager, FormatsTheOutputCannotTakeRaiseTheirCode)
{
    TAudioLoopback loopback;
    const std::vector<uint8_t> pcm(64, 0);
    TGLSoundSampling sampling;
    sampling.BitsPerSample = 24;
    try {
        PlayPCMOnWaveOut(pcm.data(), 64, &sampling);
        ADD_FAILURE() << "no error";
    } catch (const EAssertionFailed& e) {
        // rfind with position 0 matches only at the start, so the message must begin with the
        // code.
        EXPECT_EQ(e.Message().rfind("32", 0), 0u) << e.Message();
    }
    // The voice layer beneath refuses three channels with its own exception type, not the
    // assertion the PCM call raises.
    EXPECT_THROW(AudioCreateStaticVoice(pcm.data(), 64, 22050, 8, 3), EAudioOutputError);
}

TEST(WaveOutManager, ASourceTheOutputCannotPlayIsDeletedAndRaisesOnce)
{
    TToneWorld world;
    const std::vector<uint8_t> wide =
        test::RiffWave({{"fmt ", test::FmtBody(44100, 24, 1)}, {"data", std::vector<uint8_t>(300, 1)}});
    TMemoryStream s;
    s.WriteBuffer(wide.data(), static_cast<int64_t>(wide.size()));
    s.SetPosition(0);
    TGLWAVFile wav(nullptr);
    wav.LoadFromStream(&s);
    world.library.Samples()->Items(0)->SetData(&wav);
    // Built by hand instead of with Play, whose own UpdateSources would raise outside the try
    // block.
    TGLSoundSource* source = world.manager.Sources()->Add();
    source->SetSoundLibrary(&world.library);
    source->SetSoundName("A4");
    try {
        world.manager.UpdateSources();
        ADD_FAILURE() << "no error";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message().rfind("32", 0), 0u) << e.Message();
    }
    // The failing source must be gone although the update raised; if it stayed, every later update
    // would raise again.
    EXPECT_EQ(world.manager.Sources()->Count(), 0);
    EXPECT_NO_THROW(world.manager.UpdateSources());
}

TEST(AudioOutput, AStreamPlaysWhatItsCallbackGivesUntilItEnds)
{
    TAudioLoopback loopback;
    // 0.1 s of a square wave, given 100 frames at a time.
    size_t given = 0;
    const size_t total = 4410;
    // The callback returns the bytes it wrote, and 0 ends the stream. After 44 calls of 100 frames
    // and one of 10, given reaches 4,410, the next call has no frames left and returns 0. Fifty
    // frames per half wave make 441 Hz.
    const int32_t voice = AudioCreateStreamVoice(44100, 16, 1, [&](void* buffer, size_t bytes) -> size_t {
        const size_t frames = std::min({bytes / 2, total - given, size_t(100)});
        auto* out = static_cast<int16_t*>(buffer);
        for (size_t i = 0; i < frames; ++i)
            out[i] = ((given + i) / 50) % 2 == 0 ? 8000 : -8000;
        given += frames;
        return frames * 2;
    });
    const std::vector<int16_t> out = loopback.Render(0.3);
    const auto [first, last] = TAudioLoopback::SoundSpan(out);
    EXPECT_NEAR(static_cast<double>(last - first) / 44100, 0.1, 0.005);
    EXPECT_EQ(given, total);
    EXPECT_TRUE(AudioVoiceFinished(voice));
    AudioFreeVoice(voice);
    EXPECT_EQ(AudioVoiceCount(), 0);
}

TEST(AudioOutput, AShortBlockLoopedManyTimesIsRequeuedWithoutGaps)
{
    TAudioLoopback loopback;
    // 400 Hz, four whole periods in 0.01 s; 50 times is 0.5 s, more copies than are ever queued at once.
    const std::vector<uint8_t> pcm = test::SinePcm16(400, 0.01, 44100);
    // The block is 441 frames, so 50 plays make 22,050 frames. A gap between copies would stretch
    // the span beyond 0.5 s, and a lost copy would take 4 from the 200 crossings.
    const int32_t voice = AudioCreateStaticVoice(pcm.data(), pcm.size(), 44100, 16, 1, 50);
    const std::vector<int16_t> out = loopback.Render(0.75);
    const auto [first, last] = TAudioLoopback::SoundSpan(out);
    const double played = static_cast<double>(last - first) / 44100;
    EXPECT_NEAR(played, 0.5, 0.005);
    EXPECT_NEAR(TAudioLoopback::Crossings(out, first, last), 200, 1);
    EXPECT_TRUE(AudioVoiceFinished(voice));
    AudioFreeVoice(voice);
}

TEST(AudioOutput, GainScalesAVoiceAndAPausedVoiceIsSilentUntilResumed)
{
    TAudioLoopback loopback;
    const std::vector<uint8_t> pcm = test::SinePcm16(400, 0.1, 44100);
    auto peak = [](const std::vector<int16_t>& out) {
        int p = 0;
        for (int16_t v : out)
            p = std::max(p, std::abs(static_cast<int>(v)));
        return p;
    };
    const int32_t full = AudioCreateStaticVoice(pcm.data(), pcm.size(), 44100, 16, 1);
    const int fullPeak = peak(loopback.Render(0.05));
    AudioFreeVoice(full);
    // Lets the freed voice fade out, so that its tail is not measured as part of the quiet one.
    loopback.Render(0.01);
    const int32_t quiet = AudioCreateStaticVoice(pcm.data(), pcm.size(), 44100, 16, 1);
    AudioSetVoiceGain(quiet, 0.25f);
    const int quietPeak = peak(loopback.Render(0.05));
    EXPECT_GT(fullPeak, 3000);
    EXPECT_NEAR(quietPeak, fullPeak / 4.0, fullPeak * 0.03);
    AudioSetVoicePaused(quiet, true);
    // Skips the short fade into the pause before silence is measured.
    loopback.Render(0.01);
    EXPECT_LT(peak(loopback.Render(0.05)), 2);
    // By now 0.11 s have been rendered since this 0.1 s voice began; had the pause not held its
    // position, it would have ended.
    EXPECT_FALSE(AudioVoiceFinished(quiet));
    AudioSetVoicePaused(quiet, false);
    EXPECT_GT(peak(loopback.Render(0.02)), quietPeak / 2);
    AudioFreeVoice(quiet);
}

TEST(AudioOutput, AVoiceLoopingForeverPlaysOnUntilFreed)
{
    TAudioLoopback loopback;
    const std::vector<uint8_t> pcm = test::SinePcm16(441, 0.01, 44100);
    const int32_t voice = AudioCreateStaticVoice(pcm.data(), pcm.size(), 44100, 16, 1, cAudioLoopForever);
    const std::vector<int16_t> out = loopback.Render(0.5);
    // A period is 100 frames here, so the last 50 leave room for the wave passing near zero just
    // as the render stops.
    EXPECT_GT(TAudioLoopback::SoundSpan(out).second, out.size() - 50);
    EXPECT_FALSE(AudioVoiceFinished(voice));
    AudioFreeVoice(voice);
    // The output fades a stopped voice out over a few frames rather than cut it.
    const std::vector<int16_t> after = loopback.Render(0.1);
    EXPECT_LT(TAudioLoopback::SoundSpan(after).second, 100u);
}

TEST(AudioOutput, TheOpenDeviceDescribesItselfAndTellsAVoicesEndOnce)
{
    // A rate other than the 44,100 Hz used elsewhere shows that the reported frequency comes from
    // the device.
    TAudioLoopback loopback(22050);
    EXPECT_TRUE(AudioOutputOpen());
    EXPECT_FALSE(AudioDeviceName().empty());
    EXPECT_EQ(AudioOutputFrequency(), 22050);
    EXPECT_GT(AudioMaxVoices(), 0);
    EXPECT_TRUE(AudioDeviceConnected());

    const std::vector<uint8_t> pcm = test::SinePcm16(440, 0.05, 22050);
    const int32_t voice = AudioCreateStaticVoice(pcm.data(), pcm.size(), 22050, 16, 1);
    int ends = 0;
    AudioSetVoiceEndHandler(voice, [&ends] { ++ends; });
    loopback.Render(0.02);
    EXPECT_EQ(ends, 0);
    loopback.Render(0.2);
    EXPECT_EQ(ends, 1);
    loopback.Render(0.1);
    EXPECT_EQ(ends, 1) << "once";
    // A voice that has ended already is told at once.
    AudioSetVoiceEndHandler(voice, [&ends] { ++ends; });
    // No render lies between setting the handler and this check, so the call must have been made
    // inside AudioSetVoiceEndHandler.
    EXPECT_EQ(ends, 2);
    AudioFreeVoice(voice);
}

// A main loop of the test's own that notes the errors its exception handler receives.
struct TErrorLoop : TObject {
    TErrorLoop() { loop.OnException = MakeMethod<&TErrorLoop::Noted>(this); }
    void Noted(TObject*, Exception* e) { Errors.push_back(e->Message()); }
    // Runs the loop once so that queued errors reach Noted, then hands them over and empties the
    // list, so each call reports only what is new.
    std::vector<std::string> Served()
    {
        loop.ProcessMessages();
        return std::exchange(Errors, {});
    }
    TMainLoop loop{std::make_unique<TManualClockDriver>()};
    std::vector<std::string> Errors;
};

// A stream of a quiet 16-bit mono square wave, 100 frames a call, that raises on call number failAt (from 1).
TAudioPullProc FailingPull(int failAt, int* calls)
{
    // The count rises before the throw, so the raising call is included. calls is written from
    // whichever thread pumps the voice and must outlive it.
    return [failAt, calls](void* buffer, size_t bytes) -> size_t {
        if (++*calls == failAt)
            throw EReadError("pull " + std::to_string(failAt) + " failed");
        const size_t frames = std::min<size_t>(bytes / 2, 100);
        auto* out = static_cast<int16_t*>(buffer);
        for (size_t i = 0; i < frames; ++i)
            out[i] = i % 50 < 25 ? 8000 : -8000;
        return frames * 2;
    };
}

// A voice whose pull or end handler raises ends there, the others play on, and the error reaches the main loop's
// exception handler, on the loopback device (pumped by the rendering thread) as on a device pumped by the output's
// own worker.
TEST(AudioOutput, AVoiceWhoseCallbackRaisesEndsAndItsErrorReachesTheMainLoop)
{
    TErrorLoop errors;
    {
        TAudioLoopback loopback;
        const std::vector<uint8_t> tone = test::SinePcm16(440, 0.5, 44100);
        const int32_t steady = AudioCreateStaticVoice(tone.data(), tone.size(), 44100, 16, 1);
        int firstCalls = 0, laterCalls = 0;
        const int32_t atOnce = AudioCreateStreamVoice(44100, 16, 1, FailingPull(1, &firstCalls));
        // Finished before any render: the first pull already happens while the voice is created.
        EXPECT_TRUE(AudioVoiceFinished(atOnce));
        // 59 good calls give 5,900 frames, about 0.13 s, so the failure falls well inside the 0.3
        // s render.
        const int32_t later = AudioCreateStreamVoice(44100, 16, 1, FailingPull(60, &laterCalls));
        const std::vector<uint8_t> blip = test::SinePcm16(440, 0.01, 44100);
        const int32_t ending = AudioCreateStaticVoice(blip.data(), blip.size(), 44100, 16, 1);
        AudioSetVoiceEndHandler(ending, [] { throw EConvertError("end handler failed"); });

        loopback.Render(0.3);
        EXPECT_EQ(firstCalls, 1);
        EXPECT_EQ(laterCalls, 60) << "pulled no further once it raised";
        EXPECT_TRUE(AudioVoiceFinished(later));
        EXPECT_TRUE(AudioVoiceFinished(ending));
        EXPECT_FALSE(AudioVoiceFinished(steady));
        // Only the tone is left: a clean 440 Hz to the end of what was rendered.
        const std::vector<int16_t> rest = loopback.Render(0.1);
        const auto [first, last] = TAudioLoopback::SoundSpan(rest);
        EXPECT_NEAR(TAudioLoopback::Crossings(rest, first, last) / (double(last - first) / 44100), 440, 440 * 0.02);
        std::vector<std::string> got = errors.Served();
        // Sorted because the order in which different voices report is not part of what is tested.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<std::string>{"end handler failed", "pull 1 failed", "pull 60 failed"}));
        for (int32_t voice : {steady, atOnce, later, ending})
            AudioFreeVoice(voice);
    }

    // The default device (the silent backend in tests) is pumped by the output's worker thread.
    AudioCloseOutput();
    int calls = 0;
    const int32_t voice = AudioCreateStreamVoice(44100, 16, 1, FailingPull(20, &calls));
    // Nineteen good calls are about 43 ms of sound; the deadline only keeps a stuck worker from
    // hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!AudioVoiceFinished(voice) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(AudioVoiceFinished(voice));
    // Relies on the error being queued by the time the voice reports itself finished.
    EXPECT_EQ(errors.Served(), std::vector<std::string>{"pull 20 failed"});
    AudioFreeVoice(voice);
    AudioCloseOutput();
}

// The player opens the default device ahead, on a thread of its own: the output's next opening takes it; closed or
// overruled by a simulated missing device before, it is dropped and the output opens as if nothing had been asked.
TEST(AudioOutput, ADeviceOpenedAheadIsTakenByTheNextOpeningOrDropped)
{
    // Clears anything left open, then opens the ordinary way to record the name and rate that the
    // prepared device must match.
    AudioCloseOutput();
    AudioOpenOutput();
    const std::string name = AudioDeviceName();
    const int32_t frequency = AudioOutputFrequency();
    AudioCloseOutput();
    ASSERT_FALSE(name.empty());

    AudioPrepareOutput();
    // Asking twice must do no harm while the first request is still pending.
    AudioPrepareOutput();
    EXPECT_FALSE(AudioOutputOpen()) << "opened ahead, not yet the output's";
    AudioOpenOutput();
    EXPECT_TRUE(AudioOutputOpen());
    EXPECT_EQ(AudioDeviceName(), name);
    EXPECT_EQ(AudioOutputFrequency(), frequency);
    // The device taken plays: a stream voice is pumped to its end by the output's worker.
    int calls = 0;
    const int32_t voice = AudioCreateStreamVoice(44100, 16, 1, [&calls](void* buffer, size_t bytes) -> size_t {
        if (++calls > 5)
            return 0;
        std::memset(buffer, 0, std::min<size_t>(bytes, 200));
        return std::min<size_t>(bytes, 200);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!AudioVoiceFinished(voice) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(AudioVoiceFinished(voice));
    AudioFreeVoice(voice);
    // Already open: nothing more is opened ahead.
    AudioPrepareOutput();
    AudioCloseOutput();

    AudioPrepareOutput();
    AudioCloseOutput();
    EXPECT_FALSE(AudioOutputOpen()) << "dropped with the output's close";

    AudioPrepareOutput();
    AudioSimulateNoDevice(true);
    // The simulated absence wins even though a device may already have been opened ahead.
    EXPECT_THROW(AudioOpenOutput(), EAudioOutputError);
    EXPECT_FALSE(AudioOutputOpen());
    // The switch outlives the test, so it must be turned back or later openings would fail too.
    AudioSimulateNoDevice(false);
    AudioOpenOutput();
    EXPECT_EQ(AudioDeviceName(), name);
    AudioCloseOutput();
}

TEST(AudioOutput, WithoutADeviceNothingOpens)
{
    AudioSimulateNoDevice(true);
    EXPECT_THROW(AudioOpenOutput(), EAudioOutputError);
    EXPECT_FALSE(AudioOutputOpen());
    EXPECT_EQ(AudioDeviceName(), "");
    EXPECT_EQ(AudioOutputFrequency(), 0);
    AudioSimulateNoDevice(false);
    AudioOpenOutput();
    EXPECT_TRUE(AudioOutputOpen());
    AudioCloseOutput();
}

} // namespace
} // namespace vx
