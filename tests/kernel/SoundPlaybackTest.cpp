/*
 * Plays sounds through a TXSoundEngine on a simulated output and checks both what is heard and
 * what the engine announces. The fixture's rig drives a manual clock and returns the rendered
 * samples, while TListener records state codes, kernel messages and buffer events through
 * process-wide hooks. A typical test queues a sound, runs the rig so that timer ticks start and
 * end it, then compares the log with the expected sequence and measures the samples. A sound that
 * ends by itself logs 50 when accepted, 45 when its channel starts and 46 when it is over.
 */
#include "engine/effects/AudioOutput.h"
#include "kernel/KernelMessages.h"
#include "kernel/SEngineState.h"
#include "kernel/SXSoundEngine.h"
#include "kernel/SoundFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

using test::TSoundRig;
using test::TStereo;
using TLog = std::vector<std::string>;

// Turns every event into a string, so a whole sequence can be compared in one expectation.
// Messages carry their kind in front, as in 1:text.
class TListener : public TObject {
public:
    void State(TComponent*, int32_t Code) { states.push_back(std::to_string(Code)); }
    void Message(TComponent*, const std::string& Text, int32_t Kind)
    {
        messages.push_back(std::to_string(Kind) + ":" + Text);
    }
    void BufferEnd(TObject*, const std::string& Name) { ends.push_back(Name); }
    // The flag passed by reference is left as the engine set it.
    void BufferLost(TObject*, const std::string& Name, bool&) { lost.push_back(Name); }
    TLog states, messages, ends, lost;
};

class SoundPlayback : public testing::Test {
protected:
    void SetUp() override
    {
        // Both hooks point into this fixture and must be cleared before the log is destroyed.
        // Engines are locals of the test bodies, so they are gone by the time TearDown runs, and
        // whatever they announce while being freed still finds the log.
        vOnEngineStateChange = MakeMethod<&TListener::State>(&log);
        vOnKernelMessage = MakeMethod<&TListener::Message>(&log);
    }
    void TearDown() override
    {
        vOnEngineStateChange = TEngineStateChangeEvent();
        vOnKernelMessage = TKernelMessageEvent();
    }
    // A window-timer engine on the rig's manual clock, switched on, with the log emptied.
    std::unique_ptr<TXSoundEngine> ActiveEngine()
    {
        auto engine = std::make_unique<TXSoundEngine>(nullptr, false);
        engine->SetActive(true);
        // Drops the codes logged by construction and activation, so tests can compare the exact
        // list from here on. Messages are kept, and an unexpected one still fails the tests that
        // want none.
        log.states.clear();
        return engine;
    }
    bool Has(const std::string& state) const
    {
        return std::find(log.states.begin(), log.states.end(), state) != log.states.end();
    }

    TSoundRig rig;
    TListener log;
};

// The two frame numbers index into the recorded output, and the seconds are the distance between
// them.
struct TSpan {
    double seconds;
    size_t first, last;
};

// Where the output is louder than a thirtieth of its peak (the synthesiser plays far quieter than the tone files).
TSpan SpanOf(const TStereo& out)
{
    // The threshold follows the recording's own level: a peak of 9000 gives 300, and a quieter
    // sound is measured against a lower limit. The left channel alone is used.
    int peak = 0;
    for (int16_t v : out.Left)
        peak = std::max(peak, std::abs(int(v)));
    auto [first, last] = test::TAudioLoopback::SoundSpan(out.Left, peak / 30);
    return {out.Seconds(last - first), first, last};
}

TEST_F(SoundPlayback, EachKindPlaysOnceAndItsSourceGoesWhenItEnds)
{
    const std::vector<uint8_t> midi = test::OneNoteMidi();
    std::string mp3 = rig.Path("tone.mp3");
    ASSERT_TRUE(test::WriteToneMp3(mp3, 0.3));
    struct TCase {
        std::string file;
        double minSeconds, maxSeconds, tolerance;
    };
    // MIDI: the half-second note, then the instrument's release.
    const TCase cases[] = {
        {rig.File("tone.wav", test::ToneWav(0.3)), 0.28, 0.32, 0.02},
        {mp3, 0.28, 0.32, 0.02},
        {rig.File("note.mid", midi), 0.5, 1.2, 0.03},
        {rig.File("note.RMI", test::RmiOf(midi)), 0.5, 1.2, 0.03},
    };
    double midiSeconds = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file);
        auto engine = ActiveEngine();
        ASSERT_TRUE(engine->PlaySoundFromFile(c.file));
        EXPECT_EQ(log.states, (TLog{"50"}));
        EXPECT_TRUE(engine->UpdateTimerActive());
        // What is rendered in these 0.06 s is thrown away, including the beginning of the sound if
        // a tick has already started it. The minimum of 0.28 s for a 0.3 s tone leaves room for
        // that.
        rig.Run(0.06);
        EXPECT_EQ(log.states, (TLog{"50", "45"})) << "the channel starts on the first tick";
        ASSERT_NE(engine->FindBufferByName(c.file), nullptr);
        // The run stops early once 46 has been logged; three seconds is only the limit for a sound
        // that fails to end.
        const TStereo out = rig.Run(3.0, [&] { return Has("46"); });
        EXPECT_EQ(log.states, (TLog{"50", "45", "46"}));
        EXPECT_EQ(engine->Sources()->Count(), 0);
        EXPECT_EQ(engine->MasterMixer()->BufferCount(), 0);
        EXPECT_FALSE(engine->UpdateTimerActive()) << "the timer rests once nothing plays";
        const TSpan span = SpanOf(out);
        EXPECT_GE(span.seconds, c.minSeconds);
        EXPECT_LE(span.seconds, c.maxSeconds);
        // Measures at most 8820 frames, 0.2 s, and no further than the end of the sound, so
        // trailing silence does not disturb the pitch.
        const double pitch = test::PitchOf(out.Left, span.first, std::min(span.last, span.first + 8820));
        EXPECT_NEAR(pitch, 440.0, 440.0 * c.tolerance);
        if (c.file.ends_with(".mid")) {
            midiSeconds = span.seconds;
        } else if (c.file.ends_with(".RMI")) {
            EXPECT_NEAR(span.seconds, midiSeconds, 0.005) << "the RMI plays its MIDI file";
        }
        // The streamed part is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(log.messages.empty()) << log.messages.front();
        log.states.clear();
    }
}

TEST_F(SoundPlayback, ALibrarySamplePlaysAsItsFile)
{
    const std::string file = rig.File("tone.wav", test::ToneWav(0.3));
    const std::string midiFile = rig.File("note.mid", test::OneNoteMidi());
    TGLSoundLibrary library(nullptr);
    library.Samples()->AddFile(file);
    library.Samples()->AddFile(midiFile);
    auto engine = ActiveEngine();
    // A missing library, an empty name and an unknown name are all refused at once, without
    // leaving a source behind.
    EXPECT_FALSE(engine->PlaySoundFromSoundLibrary(nullptr, "tone.wav"));
    EXPECT_FALSE(engine->PlaySoundFromSoundLibrary(&library, ""));
    EXPECT_FALSE(engine->PlaySoundFromSoundLibrary(&library, "other.wav"));
    EXPECT_EQ(engine->Sources()->Count(), 0);

    ASSERT_TRUE(engine->PlaySoundFromFile(file));
    const TStereo fromFile = rig.Run(1.0, [&] { return Has("46"); });
    log.states.clear();
    // The sample is found by its bare file name although it was added with a full path. The
    // upper-case request further down shows that case does not matter either.
    ASSERT_TRUE(engine->PlaySoundFromSoundLibrary(&library, "tone.wav"));
    const TStereo fromLibrary = rig.Run(1.0, [&] { return Has("46"); });
    EXPECT_EQ(log.states, (TLog{"50", "45", "46"}));
    const TSpan a = SpanOf(fromFile), b = SpanOf(fromLibrary);
    EXPECT_NEAR(b.seconds, a.seconds, 0.001);
    // Comparing length and level over each recording's own span makes the result independent of
    // the tick on which the sound started.
    EXPECT_NEAR(test::Rms(fromLibrary.Left, b.first, b.last), test::Rms(fromFile.Left, a.first, a.last), 1.0);

    // A MIDI sample comes out of the library as the file it was.
    log.states.clear();
    ASSERT_TRUE(engine->PlaySoundFromSoundLibrary(&library, "NOTE.MID"));
    const TStereo midi = rig.Run(3.0, [&] { return Has("46"); });
    EXPECT_EQ(log.states, (TLog{"50", "45", "46"}));
    const TSpan m = SpanOf(midi);
    EXPECT_NEAR(test::PitchOf(midi.Left, m.first, m.first + 8820), 440.0, 440.0 * 0.03);
}

TEST_F(SoundPlayback, AWaveOfMoreThanOneLoopRepeatsUntilStopped)
{
    const std::string file = rig.File("tone.wav", test::ToneWav(0.3));
    auto engine = ActiveEngine();
    TGLSoundSource* source = engine->Sources()->Add();
    source->SetSoundName(file);
    source->SetNbLoops(2);
    engine->UpdateSources();
    const TStereo out = rig.Run(1.5);
    // Two passes of the 0.3 s tone would be over after about 0.6 s. The last 4410 frames cover 1.4
    // to 1.5 s, so sound there shows that a loop count above one repeats without end.
    EXPECT_GT(test::Rms(out.Left, out.Left.size() - 4410, out.Left.size()), 1000.0) << "still playing after 1.5 s";
    EXPECT_EQ(engine->Sources()->Count(), 1);
    log.states.clear();
    engine->Stop();
    EXPECT_EQ(log.states, (TLog{"50"}));
    // The device fades a stopped voice out over its next few frames.
    const TStereo after = rig.Run(0.1);
    // 441 frames are 10 ms at 44100 Hz, the time allowed for the fade.
    EXPECT_LT(test::TAudioLoopback::SoundSpan(after.Left).second, 441u) << "silent after Stop";
}

// Plays a one-second tone with the source set up by place, and answers the left and right levels in its middle.
template <class Place> std::pair<double, double> Levels(TSoundRig& rig, TXSoundEngine& engine, Place place)
{
    const std::string file = rig.File("long.wav", test::ToneWav(1.0));
    TGLSoundSource* source = engine.Sources()->Add();
    source->SetSoundName(file);
    // The placement is applied before UpdateSources, so the engine's first look at the source
    // already finds its origin and volume.
    place(*source);
    engine.UpdateSources();
    const TStereo out = rig.Run(0.5);
    // Stopping removes the source, so successive calls on the same engine do not mix their sounds.
    engine.Stop();
    // From 0.2 s on: the channel started on the first tick, its settings followed on the next.
    return {test::Rms(out.Left, 8820, 22050), test::Rms(out.Right, 8820, 22050)};
}

TEST_F(SoundPlayback, SourcesArePlacedAroundTheListener)
{
    auto engine = ActiveEngine();
    TGLBaseSceneObject ear(nullptr);
    // Facing -z puts +x on the listener's right, which is where the first source stands.
    ear.Direction()->SetVector(0, 0, -1);
    engine->SetListener(&ear);
    TGLBaseSceneObject right(nullptr), left(nullptr), near(nullptr), far(nullptr);
    right.Position()->SetPoint(5, 0, 0);
    left.Position()->SetPoint(-5, 0, 0);
    near.Position()->SetPoint(0, 0, -2);
    far.Position()->SetPoint(0, 0, -4);
    // The returned function refers to the scene object itself, so the object has to live until
    // Levels is done with it. Here the objects outlive all the calls.
    auto at = [](TGLBaseSceneObject& origin) { return [&origin](TGLSoundSource& s) { s.SetOrigin(&origin); }; };

    const auto [rl, rr] = Levels(rig, *engine, at(right));
    EXPECT_GT(rr, 1000.0);
    EXPECT_GE(rr, 4 * rl) << "heard on the right";
    const auto [ll, lr] = Levels(rig, *engine, at(left));
    EXPECT_GE(ll, 4 * lr) << "heard on the left";
    EXPECT_NEAR(ll, rr, rr * 0.05) << "the mirror image";

    const auto [nl, nr] = Levels(rig, *engine, at(near));
    const auto [fl, fr] = Levels(rig, *engine, at(far));
    // The sources stand 2 and 4 units straight ahead, so direction plays no part and the ratio
    // shows amplitude falling with the inverse of distance: 2 / 4 = 0.5.
    EXPECT_NEAR(fl / nl, 0.5, 0.05) << "twice as far, half the amplitude";
    EXPECT_NEAR(fr / nr, 0.5, 0.05);

    engine->SetMasterVolume(0.25f);
    const auto [ql, qr] = Levels(rig, *engine, [&](TGLSoundSource& s) {
        s.SetOrigin(&near);
        s.SetVolume(0.5f);
    });
    // The two volumes multiply: 0.25 * 0.5 = 0.125 of the level measured for the same place at
    // full volume.
    EXPECT_NEAR(ql / nl, 0.125, 0.125 * 0.05) << "Volume 0.5 at MasterVolume 0.25";
    engine->SetMasterVolume(1);

    engine->SetUse3D(false);
    // The source is still 5 units to the right, so equal sides show that its position is now
    // ignored.
    const auto [ul, ur] = Levels(rig, *engine, at(right));
    EXPECT_GT(ul, 1000.0);
    EXPECT_NEAR(ul, ur, ur * 0.02) << "without 3-D both sides alike";
    engine->SetUse3D(true);
    // The listener is a local declared after the engine and is destroyed before it, so the engine
    // must let go of it here.
    engine->SetListener(nullptr);
}

TEST_F(SoundPlayback, MutingSilencesAndUnmutingRestores)
{
    const std::string file = rig.File("long.wav", test::ToneWav(1.0));
    auto engine = ActiveEngine();
    ASSERT_TRUE(engine->PlaySoundFromFile(file));
    const TStereo before = rig.Run(0.2);
    engine->SetMute(true);
    const TStereo muted = rig.Run(0.2);
    engine->SetMute(false);
    const TStereo after = rig.Run(0.2);
    // Levels are read after each run has settled: here from 0.1 s on, and after unmuting from 0.05
    // s. The three runs take 0.6 s of a one-second tone, so the sound is still there to be
    // restored.
    const double level = test::Rms(before.Left, 4410, 8820);
    EXPECT_GT(level, 1000.0);
    // Silent once the device has ramped the gain down (within its next mixing chunk).
    EXPECT_LT(test::TAudioLoopback::SoundSpan(muted.Left, 10).second, 1024u);
    EXPECT_NEAR(test::Rms(after.Left, 2205, 8820), level, level * 0.02);
    engine->Stop();
}

TEST_F(SoundPlayback, SoundsThatCannotPlayAreDropped)
{
    auto engine = ActiveEngine();
    // A file that does not exist is refused by the call itself, before any source or state code
    // comes into being.
    EXPECT_FALSE(engine->PlaySoundFromFile(rig.Path("missing.wav")));
    EXPECT_EQ(engine->Sources()->Count(), 0);
    EXPECT_TRUE(log.states.empty());

    // An unknown kind: freed on its first update, without a channel.
    ASSERT_TRUE(engine->PlaySoundFromFile(rig.File("music.ogg", {1, 2, 3})));
    rig.Run(0.1);
    EXPECT_EQ(log.states, (TLog{"50"}));
    EXPECT_EQ(engine->Sources()->Count(), 0);

    // Undecodable bytes of each kind: the decoder's report, then the source goes.
    for (const char* name : {"bad.wav", "bad.mp3", "bad.mid", "bad.rmi"}) {
        SCOPED_TRACE(name);
        log.states.clear();
        log.messages.clear();
        ASSERT_TRUE(
            engine->PlaySoundFromFile(rig.File(name, {'R', 'I', 'F', 'F', 9, 0, 0, 0, 'W', 'A', 'V', 'E', 'x'})));
        rig.Run(0.1);
        EXPECT_EQ(log.states, (TLog{"50", "45", "46"}));
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_TRUE(log.messages[0].starts_with("1:" + rig.Path(name) + ": ")) << log.messages[0];
        EXPECT_EQ(engine->Sources()->Count(), 0);
    }

    engine->SetActive(false);
    log.states.clear();
    // The file is valid, so the refusal comes from the engine being inactive.
    EXPECT_FALSE(engine->PlaySoundFromFile(rig.File("tone.wav", test::ToneWav(0.1))));
    EXPECT_TRUE(log.states.empty());
}

TEST_F(SoundPlayback, StopSaysFiftyOnceForEverySoundItStops)
{
    auto engine = ActiveEngine();
    const std::string wav = rig.File("long.wav", test::ToneWav(1.0));
    const std::string mid = rig.File("note.mid", test::OneNoteMidi());
    // Two MIDI files at once, each on a synthesiser of its own.
    for (const std::string& file : {wav, mid, mid})
        ASSERT_TRUE(engine->PlaySoundFromFile(file));
    rig.Run(0.1);
    // Each playing source has a buffer of its own, even where two play the same file.
    EXPECT_EQ(engine->MasterMixer()->BufferCount(), 3);
    EXPECT_EQ(engine->FindBufferByName(wav), engine->MasterMixer()->FindBuffer(wav));
    log.states.clear();
    engine->Stop();
    // One code stands for the whole call, not one for each of the three sounds.
    EXPECT_EQ(log.states, (TLog{"50"}));
    EXPECT_EQ(engine->Sources()->Count(), 0);
    EXPECT_EQ(engine->MasterMixer()->BufferCount(), 0);
    EXPECT_EQ(AudioVoiceCount(), 0);
}

TEST_F(SoundPlayback, AThreadTimerEnginePlaysToo)
{
    const std::string file = rig.File("tone.wav", test::ToneWav(0.1));
    // The second argument selects the thread timer in place of the window timer that the other
    // tests use.
    TXSoundEngine engine(nullptr, true);
    engine.SetActive(true);
    ASSERT_TRUE(engine.PlaySoundFromFile(file));
    // The worker sleeps in real time and hands its tick to this thread's loop.
    for (int i = 0; i < 2000 && !Has("45"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rig.Loop().ProcessMessages();
    }
    EXPECT_TRUE(Has("45"));
    EXPECT_NE(engine.FindBufferByName(file), nullptr);
    engine.Stop();
}

TEST_F(SoundPlayback, FreeingAPlayingEngineLeavesNothingBehind)
{
    const std::string file = rig.File("short.wav", test::ToneWav(0.05));
    auto engine = ActiveEngine();
    engine->OnBufferEndEvent = MakeMethod<&TListener::BufferEnd>(&log);
    ASSERT_TRUE(engine->PlaySoundFromFile(file));
    ASSERT_TRUE(engine->PlaySoundFromFile(rig.File("long.wav", test::ToneWav(1.0))));
    rig.Run(0.06);
    ASSERT_EQ(engine->MasterMixer()->BufferCount(), 2);
    // The short sound ends while rendering; its end is posted but not yet delivered.
    std::vector<int16_t> frames(2 * 4410);
    // Renders 0.1 s directly, past the end of the 0.05 s sound, without running the message loop.
    // That leaves the end notice queued when the engine is freed.
    AudioRenderLoopback(frames.data(), 4410);
    EXPECT_EQ(vXSErrorHook.Data, engine.get());
    engine.reset();
    // The engine has to withdraw its error hook as it goes, or the report made below would call
    // into freed memory.
    EXPECT_FALSE(vXSErrorHook.Assigned());
    // Delivers whatever is still queued. The notice for the short sound must not reach the freed
    // engine, so no end is logged.
    rig.Loop().ProcessMessages();
    EXPECT_TRUE(log.ends.empty());
    EXPECT_EQ(AudioVoiceCount(), 0);
    // With no hook assigned, a report is dropped quietly.
    XSReportError(nullptr, "late");
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(SoundPlayback, ABufferEndReachesTheEngineOnTheMainLoop)
{
    const std::string file = rig.File("short.wav", test::ToneWav(0.05));
    auto engine = ActiveEngine();
    engine->OnBufferEndEvent = MakeMethod<&TListener::BufferEnd>(&log);
    ASSERT_TRUE(engine->PlaySoundFromFile(file));
    rig.Run(0.3);
    // One entry with the file's name: the notice arrives once, by way of the message loop that the
    // rig runs.
    EXPECT_EQ(log.ends, (TLog{file}));
}

TEST_F(SoundPlayback, ALostDeviceTellsOfEveryBufferOnce)
{
    const std::string file = rig.File("long.wav", test::ToneWav(1.0));
    auto engine = ActiveEngine();
    engine->OnBufferLostEvent = MakeMethod<&TListener::BufferLost>(&log);
    ASSERT_TRUE(engine->PlaySoundFromFile(file));
    // The same file plays twice so that the log can show two entries, one for each buffer and not
    // one for each name.
    ASSERT_TRUE(engine->PlaySoundFromFile(file));
    rig.Run(0.1);
    EXPECT_TRUE(log.lost.empty());
    AudioSimulateDisconnect(true);
    rig.Run(0.2);
    // The simulated state belongs to the process, so it is switched back before the test ends. The
    // run before it is long enough for several ticks, which would show up as repeated entries if
    // the loss were announced again.
    AudioSimulateDisconnect(false);
    EXPECT_EQ(log.lost, (TLog{file, file}));
    engine->Stop();
}

// Uses no fixture and no rig, as there is no output to render. The hooks are set before the engine
// is built because the code 0 is logged by its constructor.
TEST(SoundEngineWithoutDevice, ConstructionSaysZeroAndActivatingReportsTheMissingDevice)
{
    TListener log;
    vOnEngineStateChange = MakeMethod<&TListener::State>(&log);
    vOnKernelMessage = MakeMethod<&TListener::Message>(&log);
    AudioSimulateNoDevice(true);
    {
        TXSoundEngine engine(nullptr, false);
        EXPECT_FALSE(engine.DeviceReady());
        EXPECT_FALSE(engine.MasterMixer()->IsOpen());
        EXPECT_EQ(engine.ProductName(), "");
        EXPECT_EQ(engine.UsedDeviceInfo().OutputFrequency, 0);
        EXPECT_EQ(log.states, (TLog{"0"}));
        ASSERT_EQ(log.messages.size(), 1u) << "the mixer's own report";
        log.states.clear();
        log.messages.clear();
        engine.SetActive(true);
        // Activation fails without raising: the engine stays inactive and sends a message of kind
        // 1.
        EXPECT_FALSE(engine.Active());
        EXPECT_EQ(log.messages, (TLog{"1:Error: No Sound Device Found."}));
        // The root folder exists, so this does not merely test a path that cannot be found.
        EXPECT_FALSE(engine.PlaySoundFromFile("/"));
    }
    AudioSimulateNoDevice(false);
    vOnEngineStateChange = TEngineStateChangeEvent();
    vOnKernelMessage = TKernelMessageEvent();
}

TEST_F(SoundPlayback, TheOpenMixerDescribesItsDevice)
{
    auto engine = ActiveEngine();
    EXPECT_FALSE(engine->ProductName().empty());
    EXPECT_EQ(engine->UsedDeviceInfo().OutputFrequency, test::cRigFrequency);
    EXPECT_GT(engine->UsedDeviceInfo().MaxBuffers, 0);
    EXPECT_EQ(engine->CPUUsagePercent(), 0.0f);
    // Settings changed on an active engine reach its mixer straight away, without switching the
    // engine off and on.
    engine->SetBitLength(b8Bit);
    engine->SetMode(mMono);
    EXPECT_EQ(engine->MasterMixer()->BitsPerSample(), 8);
    EXPECT_EQ(engine->MasterMixer()->Channels(), 1);
    engine->SetUsedDeviceID(2);
    EXPECT_EQ(engine->MasterMixer()->DeviceNumber(), 2);
    // Clear returns the engine to its defaults, device 0 and 16 bits, and carries the bit depth
    // through to the mixer as well.
    engine->Clear();
    EXPECT_EQ(engine->UsedDeviceID(), 0);
    EXPECT_EQ(engine->MasterMixer()->BitsPerSample(), 16);
}

} // namespace
} // namespace vx
