// The speech engine with the system's synthesiser, heard through the audio output's loopback device: what it
// speaks, how long, how loud, its events against the rendered samples, pausing, stopping and queueing; its
// settings and voices; its VTE file; and freeing it while it speaks. The main loop's clock moves with the
// rendered audio, 10 ms at a time.
#include "kernel/SBaseTextToSpeechEngine.h"

#include "kernel/ESpeakLibrary.h"
#include "kernel/KernelMessages.h"
#include "rtl/ClassesStreams.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtils.h"
#include "support/AudioLoopback.h"
#include "support/SonamesKept.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

constexpr const char* cHello = "Hello world, this is a test.";
// Play renders this much audio and moves the clock by the same amount, so sound and time can't
// drift apart. It is also how finely the log can place an event.
constexpr int cStepMs = 10;
// Kept as a double because a rate needn't give whole frames per millisecond: 44100 gives 44.1, and
// 50 ms are then 2205 frames.
constexpr double cFramesPerMs = cSpeechSampleRate / 1000.0;

// Frame is the number of frames rendered when the handler ran. Play counts a step before it runs
// the loop, so an event told by the loop in the second step of 441 frames carries 882. Level stays
// 0 for events other than "level".
struct TEvent {
    std::string Name;
    size_t Frame;
    int32_t Level;
};

// Records what an engine tells, in order, with the time in rendered frames. It keeps a pointer to
// the fixture's frame counter and reads it anew for each event. The log must outlive the engines
// attached to it, because their handlers point into it.
class TSpeechLog : public TObject {
public:
    explicit TSpeechLog(const size_t* frame) : frame_(frame) {}
    void Start(TObject* Sender) { Add("start", Sender); }
    void End(TObject* Sender) { Add("end", Sender); }
    void Stop(TObject* Sender) { Add("stop", Sender); }
    void Pause(TObject* Sender) { Add("pause", Sender); }
    void UnPause(TObject* Sender) { Add("unpause", Sender); }
    void Activate(TObject* Sender) { Add("activate", Sender); }
    void DeActivate(TObject* Sender) { Add("deactivate", Sender); }
    void Level(TObject* Sender, int32_t level)
    {
        // Add appends the record with level 0, and the next line fills in the last record, so the
        // two must stay in this order.
        Add("level", Sender);
        events.back().Level = level;
    }
    // May be called for several engines in turn. They then share one list, so a test that goes on
    // with a second engine clears the events first.
    void Attach(TxTextToSpeechEngine& engine)
    {
        engine.OnStartSpeak = MakeMethod<&TSpeechLog::Start>(this);
        engine.OnEndSpeak = MakeMethod<&TSpeechLog::End>(this);
        engine.OnStop = MakeMethod<&TSpeechLog::Stop>(this);
        engine.OnPause = MakeMethod<&TSpeechLog::Pause>(this);
        engine.OnUnPause = MakeMethod<&TSpeechLog::UnPause>(this);
        engine.OnActivate = MakeMethod<&TSpeechLog::Activate>(this);
        engine.OnDeActivate = MakeMethod<&TSpeechLog::DeActivate>(this);
        engine.OnAudioLevel = MakeMethod<&TSpeechLog::Level>(this);
    }
    // The names of the events other than the levels, in order.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const TEvent& e : events)
            if (e.Name != "level")
                names.push_back(e.Name);
        return names;
    }
    // Gives the first event of that name, or null. The pointer leads into the vector, so it is
    // good only until the next event is added or the list is cleared.
    const TEvent* Find(const std::string& name) const
    {
        for (const TEvent& e : events)
            if (e.Name == name)
                return &e;
        return nullptr;
    }
    std::vector<int32_t> Levels() const
    {
        std::vector<int32_t> levels;
        for (const TEvent& e : events)
            if (e.Name == "level")
                levels.push_back(e.Level);
        return levels;
    }

    std::vector<TEvent> events;
    // Grows along with events, but the tests that start a fresh count clear only events. The
    // indexes of the two match just until then.
    std::vector<TObject*> senders;
    // Once set it stays set, so one check at the end covers each event told before it.
    bool offMainThread = false;

private:
    void Add(const char* name, TObject* sender)
    {
        events.push_back({name, *frame_, 0});
        senders.push_back(sender);
        offMainThread = offMainThread || !IsMainThread();
    }
    const size_t* frame_;
};

class SpeechEngineTest : public testing::Test {
protected:
    // The loop owns the clock driver, and clock is a plain pointer for moving the time. It must be
    // declared before loop, because members are initialised in that order and loop takes its
    // value.
    SpeechEngineTest() : clock(new TManualClockDriver(0)), loop(std::unique_ptr<TMainLoopDriver>(clock)) {}

    // Renders ms milliseconds, moving the clock and running the loop after every step.
    std::vector<int16_t> Play(int ms)
    {
        std::vector<int16_t> out;
        // A length that isn't a multiple of the step is rounded up: 25 ms play as three steps, 30
        // ms.
        for (int t = 0; t < ms; t += cStepMs) {
            std::vector<int16_t> step = audio.Render(cStepMs / 1000.0);
            out.insert(out.end(), step.begin(), step.end());
            // The frames are counted and the clock is moved before the messages run. Events caused
            // by this step are then stamped with its end; with the messages first they would seem
            // to come before their own sound.
            frame += step.size();
            clock->Advance(cStepMs);
            loop.ProcessMessages();
        }
        return out;
    }

    // Loudness of the sounding part, in decibels of full scale.
    static double Rms(const std::vector<int16_t>& samples)
    {
        // The silence before and after the sound is left out, since it would lower the mean and
        // make the result depend on how long the test rendered. The result is the root mean square
        // in sample units; a caller compares two of them in decibels. It is 0 for silence, which
        // avoids a division by zero.
        auto [first, last] = test::TAudioLoopback::SoundSpan(samples);
        double sum = 0;
        for (size_t i = first; i < last; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0.0;
    }

    static double Seconds(const std::vector<int16_t>& samples)
    {
        // The span runs from the first sounding frame to one past the last. Pauses between words
        // count, but the silence around the text doesn't, so rendering longer than needed leaves
        // the result alone.
        auto [first, last] = test::TAudioLoopback::SoundSpan(samples);
        return static_cast<double>(last - first) / cSpeechSampleRate;
    }

    static bool Silent(const std::vector<int16_t>& samples)
    {
        // The span of a rendering without any sound is the pair 0, 0.
        return test::TAudioLoopback::SoundSpan(samples) == std::pair<size_t, size_t>{0, 0};
    }

    // The sound of text spoken alone by a fresh engine with those settings.
    std::vector<int16_t> SpeakAlone(const std::string& text, int32_t rate = 0, int32_t volume = 100,
                                    int32_t voiceID = 0, int ms = 4000)
    {
        // The engine is local, so it is freed on return, after Play has filled the result. The log
        // isn't attached, so reference sounds leave no events. ms has to be long enough for the
        // whole text, or the measured length is cut short.
        TxTextToSpeechEngine engine(nullptr);
        engine.SetRate(rate);
        engine.SetVolume(volume);
        engine.SetVoiceID(voiceID);
        engine.SpeakText(text);
        return Play(ms);
    }

    TManualClockDriver* clock;
    TMainLoop loop;
    test::TAudioLoopback audio{cSpeechSampleRate};
    size_t frame = 0;
    TSpeechLog log{&frame};
};

TEST_F(SpeechEngineTest, SpeaksTheTextOnceWithItsEventsOnTheMainThread)
{
    TxTextToSpeechEngine engine(nullptr);
    ASSERT_TRUE(engine.VoicePresent()) << "the synthesiser and its data are installed";
    EXPECT_TRUE(engine.Active());
    log.Attach(engine);
    engine.SpeakText(cHello);
    const std::vector<int16_t> sound = Play(4000);

    const double seconds = Seconds(sound);
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 3.0);
    // The "stop" comes first because SpeakText stops whatever was being spoken before it starts,
    // and tells so even when there was nothing.
    EXPECT_EQ(log.Names(), (std::vector<std::string>{"stop", "start", "end"}));
    EXPECT_FALSE(log.offMainThread);
    EXPECT_TRUE(std::all_of(log.senders.begin(), log.senders.end(), [&](TObject* s) { return s == &engine; }));
    const auto [first, last] = test::TAudioLoopback::SoundSpan(sound);
    // Start may come in the same step as the first sound or before it. Since an event is stamped
    // with the end of its step, this check is strict about late events.
    EXPECT_LE(log.Find("start")->Frame, first);
    EXPECT_GE(log.Find("end")->Frame, last) << "the end comes after the last sound";

    // One level for every 50 ms of the text, loud while it sounds and 0 in its pauses.
    const std::vector<int32_t> levels = log.Levels();
    // How many stretches of 50 ms lie between the two events: 1.8 seconds give 36. It limits the
    // number of levels from above, while the length of the sound gives the expected number within
    // 4.
    const double blocks =
        static_cast<double>(log.Find("end")->Frame - log.Find("start")->Frame) / (cSpeechSampleRate / 20.0);
    EXPECT_NEAR(static_cast<double>(levels.size()), seconds * 20, 4);
    EXPECT_LE(static_cast<double>(levels.size()), blocks + 1);
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 50);
    EXPECT_TRUE(std::count(levels.begin(), levels.end(), 0) > 0) << "the silence at the start and after the comma";
    for (const TEvent& e : log.events)
        if (e.Name == "level") {
            EXPECT_GE(e.Level, 0);
            EXPECT_LE(e.Level, 100);
        }
    // The levels follow the sound: each level's 50 ms, taken back from when it was told, holds that loudness.
    size_t checked = 0;
    for (const TEvent& e : log.events) {
        // Skips the first 2205 frames, 50 ms, after the start, because the look-back would reach
        // to before the text. Levels told after the last sound have nothing to be compared with.
        if (e.Name != "level" || e.Frame < log.Find("start")->Frame + 2205 || e.Frame > last)
            continue;
        const size_t end = std::min(e.Frame, sound.size());
        int peak = 0;
        // The inner minimum keeps the unsigned subtraction from wrapping: with end at 1000 the
        // window starts at 0 instead of at a huge index.
        for (size_t i = end - std::min<size_t>(end, 2205); i < end; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(sound[i])));
        // Checked in one direction only: a loud level needs sound in its window, while a low level
        // may well stand beside a louder sample.
        if (e.Level > 20) {
            EXPECT_GT(peak, 1000) << "a loud level while the output was silent at frame " << e.Frame;
        }
        ++checked;
    }
    // Without this the loop would also pass if it had skipped all the levels.
    EXPECT_GT(checked, 10u);
}

TEST_F(SpeechEngineTest, RateVolumeAndVoiceChangeTheSound)
{
    const std::vector<int16_t> normal = SpeakAlone(cHello);
    const std::vector<int16_t> fast = SpeakAlone(cHello, 10);
    const std::vector<int16_t> quiet = SpeakAlone(cHello, 0, 50);
    // The bounds are loose on purpose, as the speech isn't stretched exactly. The 4 decibels mean
    // at most about 0.63 of the normal amplitude; half the amplitude would be about 6 decibels
    // less.
    EXPECT_LE(Seconds(fast), 0.6 * Seconds(normal));
    EXPECT_GE(Seconds(SpeakAlone(cHello, -10)), 1.5 * Seconds(normal));
    EXPECT_LE(20 * std::log10(Rms(quiet) / Rms(normal)), -4.0);

    // A voice whose language spells the English words out letter by letter: far longer.
    TxTextToSpeechEngine probe(nullptr);
    // This engine only looks up the number of the voice; the sound below comes from another one.
    // The longer time of 9000 ms leaves room for a text more than twice as long.
    ASSERT_TRUE(probe.SetVoiceByDescription("Japanese"));
    EXPECT_GT(Seconds(SpeakAlone(cHello, 0, 100, probe.VoiceID(), 9000)), 2 * Seconds(normal));
}

TEST_F(SpeechEngineTest, PauseHoldsTheSoundAndUnpausingContinuesIt)
{
    // The length without a pause, which the joined pieces must come close to at the end.
    const double alone = Seconds(SpeakAlone(cHello));
    TxTextToSpeechEngine engine(nullptr);
    log.Attach(engine);
    engine.SpeakText(cHello);
    std::vector<int16_t> before = Play(300);
    engine.SetPause(true);
    EXPECT_TRUE(engine.Pause());
    // The output may still sound for a moment after the pause. These 20 ms are kept for the joined
    // sound, and silence is asked for only after them.
    std::vector<int16_t> held = Play(20);
    EXPECT_TRUE(Silent(Play(600))) << "silence while paused";
    // Speak while paused resumes instead of starting again.
    engine.Speak();
    EXPECT_FALSE(engine.Pause());
    std::vector<int16_t> after = Play(3500);
    // Joins what was heard before, at and after the pause but leaves out the 600 silent
    // milliseconds. If the pause lost or repeated speech, the total would differ from the unbroken
    // text by more than a tenth.
    before.insert(before.end(), held.begin(), held.end());
    before.insert(before.end(), after.begin(), after.end());
    EXPECT_NEAR(Seconds(before), alone, alone * 0.1);
    // A single start and a single end show that the text went on from where it was held.
    EXPECT_EQ(log.Names(), (std::vector<std::string>{"stop", "start", "pause", "unpause", "end"}));
}

TEST_F(SpeechEngineTest, StopSilencesAtOnceAndEndsTheTextOnce)
{
    TxTextToSpeechEngine engine(nullptr);
    log.Attach(engine);
    engine.SpeakText(cHello);
    const std::vector<int16_t> start = Play(500);
    ASSERT_FALSE(Silent(start));
    // Drops the events of the start, so that the list below holds just what Stop causes.
    log.events.clear();
    engine.Stop();
    // The output fades the cut sound out over a few milliseconds.
    EXPECT_LE(test::TAudioLoopback::SoundSpan(Play(2000)).second, static_cast<size_t>(50 * cFramesPerMs));
    // The cut text gets its end event too, after the "stop", so a handler waiting for the end
    // isn't left waiting.
    EXPECT_EQ(log.Names(), (std::vector<std::string>{"stop", "end"}));
    // Stopping again, with nothing spoken, ends nothing.
    log.events.clear();
    engine.Stop();
    Play(100);
    EXPECT_EQ(log.Names(), (std::vector<std::string>{"stop"}));
}

TEST_F(SpeechEngineTest, SpeakTextReplacesAndSpeakQueues)
{
    const double one = Seconds(SpeakAlone("One two three four five."));
    const double hello = Seconds(SpeakAlone(cHello));
    {
        TxTextToSpeechEngine engine(nullptr);
        log.Attach(engine);
        engine.SpeakText("One two three four five.");
        engine.SpeakText(cHello);
        EXPECT_NEAR(Seconds(Play(4000)), hello, hello * 0.1) << "the second text replaces the first";
        // Both stops come from the two SpeakText calls and precede everything the loop delivers.
        // The replaced text still gets its own start and end, though the measured length leaves no
        // room for its sound.
        EXPECT_EQ(log.Names(), (std::vector<std::string>{"stop", "stop", "start", "end", "start", "end"}));
    }
    // The log is shared with the engine of the block above, whose events would otherwise be
    // counted here.
    log.events.clear();
    TxTextToSpeechEngine engine(nullptr);
    log.Attach(engine);
    engine.Text()->Add("One two three four five.");
    engine.Speak();
    // Speak doesn't stop what is under way, unlike SpeakText: no "stop" is told, and the same
    // lines are queued a second time.
    engine.Speak();
    const std::vector<int16_t> both = Play(6000);
    EXPECT_GT(Seconds(both), 1.8 * one) << "the second Speak follows the first";
    EXPECT_EQ(log.Names(), (std::vector<std::string>{"start", "end", "start", "end"}));
    // An empty text speaks nothing, not even while paused.
    log.events.clear();
    engine.Text()->Clear();
    engine.Speak();
    engine.SetPause(true);
    engine.Speak();
    // Speak resumes a paused engine when there is text to speak, but with no lines it returns
    // without touching the pause.
    EXPECT_TRUE(engine.Pause());
    EXPECT_TRUE(Silent(Play(300)));
    EXPECT_EQ(log.Names(), (std::vector<std::string>{"pause"}));
}

TEST_F(SpeechEngineTest, InactiveEngineSpeaksNothing)
{
    TxTextToSpeechEngine engine(nullptr);
    log.Attach(engine);
    engine.SetActive(false);
    engine.SpeakText(cHello);
    EXPECT_TRUE(Silent(Play(1000)));
    // The first "stop" belongs to the deactivation, the second to SpeakText, which tells it even
    // on an inactive engine but then queues nothing.
    EXPECT_EQ(log.Names(), (std::vector<std::string>{"stop", "deactivate", "stop"}));
}

TEST_F(SpeechEngineTest, SettingsOutsideTheirRangeAreIgnoredAndVoicesAreFoundByDescription)
{
    TxTextToSpeechEngine engine(nullptr);
    log.Attach(engine);
    const int32_t count = engine.GetVoicesCount();
    // The test needs a second voice besides the default, for the search by name and for a change
    // that can be seen.
    ASSERT_GT(count, 1);
    EXPECT_EQ(engine.VoiceName(), "English (Great Britain)");

    engine.SetVolume(40);
    engine.SetRate(-4);
    struct TCase {
        int32_t volume, rate, voiceID;
    };
    // Each value lies one step outside: volume goes from 0 to 100, rate from -10 to 10 and voice
    // from 0 to count - 1. A refused value must leave the old one and not be moved to the nearest
    // bound, which would give 100 or 10 here.
    for (TCase c : {TCase{101, -11, count}, TCase{-1, 11, -1}}) {
        engine.SetVolume(c.volume);
        engine.SetRate(c.rate);
        engine.SetVoiceID(c.voiceID);
        EXPECT_EQ(engine.Volume(), 40);
        EXPECT_EQ(engine.Rate(), -4);
        EXPECT_EQ(engine.VoiceID(), 0);
    }

    EXPECT_TRUE(engine.SetVoiceByDescription("english (great britain)"));
    EXPECT_EQ(engine.VoiceID(), 0);
    EXPECT_TRUE(engine.SetVoiceByDescription("ENGLISH (AMERICA)"));
    EXPECT_NE(engine.VoiceID(), 0);
    EXPECT_EQ(engine.VoiceName(), "English (America)");
    // Kept to show that a failed search leaves the chosen voice and doesn't fall back to the
    // default, number 0.
    const int32_t american = engine.VoiceID();
    EXPECT_FALSE(engine.SetVoiceByDescription("No such voice"));
    EXPECT_FALSE(engine.SetVoiceByDescription(""));
    EXPECT_EQ(engine.VoiceID(), american);
    EXPECT_EQ(engine.GetVoiceDescription(count), "");
    EXPECT_EQ(engine.GetVoiceDescription(-1), "");

    TStringList voices;
    // GetVoices must replace what the list held: with "old" still in it, the count below would be
    // one too high.
    voices.Add("old");
    engine.GetVoices(&voices);
    ASSERT_EQ(voices.Count(), count);
    for (int32_t i = 0; i < count; ++i)
        EXPECT_EQ(voices.Strings(i), engine.GetVoiceDescription(i));
    EXPECT_EQ(voices.Strings(0), "English (Great Britain)");
    int britain = 0;
    for (int32_t i = 0; i < count; ++i)
        britain += voices.Strings(i) == "English (Great Britain)" ? 1 : 0;
    EXPECT_EQ(britain, 1) << "the default voice is listed once";

    // Deactivating clears: every setting back to its default, then the event.
    engine.Text()->Add("some text");
    engine.SetActive(false);
    EXPECT_FALSE(engine.Active());
    EXPECT_EQ(engine.Volume(), 100);
    EXPECT_EQ(engine.Rate(), 0);
    EXPECT_EQ(engine.VoiceID(), 0);
    EXPECT_EQ(engine.Text()->Count(), 0);
    // The settings are cleared as part of the deactivation, and neither that nor the removal of
    // the text tells an event of its own.
    EXPECT_EQ(log.Names(), (std::vector<std::string>{"stop", "deactivate"}));
    engine.SetActive(true);
    EXPECT_EQ(log.Names().back(), "activate");
}

TEST_F(SpeechEngineTest, WithoutSynthesiserDataThereIsNoVoiceAndNothingSounds)
{
    TTempFolder empty("speech_no_data");
    // Must be set before the engine is created, because the engine looks for its voices as it
    // starts.
    SetSpeechDataFolder(empty.Path().string());
    struct TRestore {
        // The folder is a setting for the whole process. The destructor resets it even when a
        // failed assertion leaves the test early, so later tests aren't affected.
        ~TRestore() { SetSpeechDataFolder(""); }
    } restore;
    std::vector<std::string> messages;
    struct TSink : TObject {
        std::vector<std::string>* out;
        void Message(TComponent*, const std::string& text, int32_t kind)
        {
            // Puts kind and text into one string, so a single comparison covers the number of
            // messages, their kind and their wording.
            out->push_back(std::to_string(kind) + " " + text);
        }
    } sink;
    sink.out = &messages;
    // The hook is global and points at a local object. It has to be emptied before the test
    // returns, or a later message would call into a sink that no longer exists.
    vOnKernelMessage = MakeMethod<&TSink::Message>(&sink);
    {
        TxTextToSpeechEngine engine(nullptr);
        log.Attach(engine);
        EXPECT_FALSE(engine.VoicePresent());
        EXPECT_FALSE(engine.Active());
        // None of these calls may fail or tell an event without a voice, not even the "stop" that
        // an engine with a voice tells on each SpeakText.
        engine.Text()->Add("Hello");
        engine.Speak();
        engine.SpeakText(cHello);
        engine.SetPause(true);
        engine.Stop();
        EXPECT_TRUE(Silent(Play(500)));
        EXPECT_TRUE(log.events.empty());
        // Activation can't be forced: without a voice the engine stays inactive.
        engine.SetActive(true);
        EXPECT_FALSE(engine.Active());
    }
    vOnKernelMessage = TKernelMessageEvent();
    // Exactly one message for the whole life of the engine, whatever was called on it after its
    // creation.
    EXPECT_EQ(messages, (std::vector<std::string>{"1 Error: No Speech Engine Found, Microsoft SAPI 5.1 or Above"}));
}

// The player starts the synthesiser ahead, before any engine exists: the next engine finds it as its own start
// would have left it, for the data folder named when the engine comes, not when the start was asked for.
TEST_F(SpeechEngineTest, ASynthesiserStartedAheadAnswersTheNextEngineForTheFolderNamedThen)
{
    TTempFolder empty("speech_ahead_no_data");
    struct TRestore {
        ~TRestore() { SetSpeechDataFolder(""); }
    } restore;
    // Turns the voice list into one string, so that number, order and names are compared at once.
    const auto voicesOf = [](const TxTextToSpeechEngine& engine) {
        TStringList list;
        engine.GetVoices(&list);
        return list.Text();
    };
    std::string installed;
    {
        // The reference comes from an ordinary start. The engine is freed at the end of the block,
        // so the start ahead below happens with no engine around.
        TxTextToSpeechEngine engine(nullptr);
        ASSERT_TRUE(engine.VoicePresent());
        installed = voicesOf(engine);
    }
    // The order is the point of the test: the start is asked for with the installed data, and only
    // then is the folder changed. An engine that took the prepared start unchecked would find
    // voices here.
    PrepareSpeechVoices();
    SetSpeechDataFolder(empty.Path().string());
    {
        TxTextToSpeechEngine engine(nullptr);
        EXPECT_FALSE(engine.VoicePresent()) << "started ahead with the installed data, asked for none";
    }
    // The reverse case: this start is asked for while the folder still names the empty one, and
    // the folder changes back before the engine comes.
    PrepareSpeechVoices();
    SetSpeechDataFolder("");
    {
        TxTextToSpeechEngine engine(nullptr);
        ASSERT_TRUE(engine.VoicePresent()) << "started ahead without data, asked for the installed data";
        EXPECT_EQ(voicesOf(engine), installed);
        engine.SpeakText(cHello);
        // A full voice list alone doesn't prove that the synthesiser works after the change of
        // folder, so a text is spoken as well.
        EXPECT_GT(Seconds(Play(4000)), 0.5);
    }
    // Asked for twice before an engine comes, it starts once.
    PrepareSpeechVoices();
    PrepareSpeechVoices();
    TxTextToSpeechEngine engine(nullptr);
    EXPECT_TRUE(engine.VoicePresent());
    EXPECT_EQ(voicesOf(engine), installed);
}

// On a machine without the synthesiser's library the engine finds no speech engine, as without its data, and says
// so; with the library back (the player never restarts for it), the next engine speaks.
TEST_F(SpeechEngineTest, WithoutTheSynthesiserLibraryThereIsNoVoiceAndTheEngineSaysSo)
{
    // Keeps the library's real names, so that Miss can put a name in their place that can't be
    // loaded and Restore can bring them back.
    test::TSonamesKept kept(ESpeakLibrary());
    kept.Miss();
    std::vector<std::string> messages;
    struct TSink : TObject {
        std::vector<std::string>* out;
        void Message(TComponent*, const std::string& text, int32_t kind)
        {
            out->push_back(std::to_string(kind) + " " + text);
        }
    } sink;
    sink.out = &messages;
    vOnKernelMessage = MakeMethod<&TSink::Message>(&sink);
    // The failure is also told on the error stream. The capture has to be closed by the matching
    // call below, after the engine is gone, so that it holds all the engine wrote.
    testing::internal::CaptureStderr();
    {
        TxTextToSpeechEngine engine(nullptr);
        log.Attach(engine);
        EXPECT_FALSE(engine.VoicePresent());
        EXPECT_FALSE(engine.Active());
        EXPECT_EQ(engine.GetVoicesCount(), 0);
        engine.SpeakText(cHello);
        EXPECT_TRUE(Silent(Play(500)));
        EXPECT_TRUE(log.events.empty());
        engine.SetActive(true);
        EXPECT_FALSE(engine.Active());
    }
    const std::string said = testing::internal::GetCapturedStderr();
    vOnKernelMessage = TKernelMessageEvent();
    EXPECT_EQ(messages, (std::vector<std::string>{"1 Error: No Speech Engine Found, Microsoft SAPI 5.1 or Above"}));
    // Searching backwards from position 0 can match only there, so this asks whether the text
    // starts with these words. What follows them comes from the system's loader and isn't fixed
    // here.
    EXPECT_EQ(said.rfind("Speech is not available: libvx-missing-0.so.0", 0), 0u) << said;
    EXPECT_NE(ESpeakLibrary().Error().find("libvx-missing-0.so.0"), std::string::npos);

    // The earlier failure must not stick: the next engine has to try to load the library again.
    kept.Restore();
    EXPECT_FALSE(Silent(SpeakAlone(cHello)));
}

TEST_F(SpeechEngineTest, FreeingTheEngineWhileItSpeaksRunsNoHandlerAfterwards)
{
    auto* speaking = new TxTextToSpeechEngine(nullptr);
    log.Attach(*speaking);
    speaking->SpeakText(cHello);
    // By now the first text is sounding, and the lines below queue another behind it, so the
    // engine is deleted with one text playing and one waiting.
    Play(300);
    speaking->Text()->Clear();
    speaking->Text()->Add("One two three four five.");
    speaking->Speak();
    delete speaking;
    // Freed while its start event waits in the loop.
    auto* starting = new TxTextToSpeechEngine(nullptr);
    log.Attach(*starting);
    starting->SpeakText("A long text, so that the worker is still making it when the engine goes away. "
                        "It goes on for a while, and on, and on, and on.");
    // Play hasn't run since SpeakText, so the events posted for this text are still undelivered
    // and the worker may be busy.
    delete starting;
    // Cleared only after both engines are gone, so the test judges just what arrives later. A
    // handler run now would have been called for a deleted engine.
    log.events.clear();
    EXPECT_LE(test::TAudioLoopback::SoundSpan(Play(1000)).second, static_cast<size_t>(50 * cFramesPerMs));
    EXPECT_TRUE(log.events.empty());
    // The synthesiser is free for the next engine.
    EXPECT_FALSE(Silent(SpeakAlone(cHello)));
}

// ---- The VTE file ----

std::vector<uint8_t> Bytes(TMemoryStream& stream)
{
    const auto* p = static_cast<const uint8_t*>(stream.Memory());
    // Copies the content, so the result stays good after the stream is changed or freed.
    return {p, p + stream.Size()};
}

// Builds the 88 bytes expected before the settings: the length of the title, its 17 characters, a
// two-byte number at 72 and a 1 at 76, with zeros elsewhere. The number is stored low byte first:
// 45555 is 0xB1F3, so byte 72 is 0xF3 and byte 73 is 0xB1.
std::vector<uint8_t> Header()
{
    std::vector<uint8_t> header(88, 0);
    const char* title = "TextToSpeech File";
    header[0] = 17;
    std::memcpy(header.data() + 1, title, 17);
    header[72] = 45555 & 0xFF;
    header[73] = 45555 >> 8;
    header[76] = 1;
    return header;
}

TEST_F(SpeechEngineTest, VteFileHoldsTheHeaderTheSettingsAndTheText)
{
    TxTextToSpeechEngine engine(nullptr);
    TMemoryStream stream;
    EXPECT_TRUE(engine.SaveToStream(stream));
    std::vector<uint8_t> expected = Header();
    for (uint8_t b : {0x02, 0x64, 0x02, 0x00, 0x02, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00})
        expected.push_back(b);
    EXPECT_EQ(Bytes(stream), expected);

    engine.Text()->Add("a");
    engine.Text()->Add("b");
    engine.Text()->Add("c");
    engine.SetVolume(70);
    engine.SetRate(-3);
    engine.SetVoiceID(2);
    TMemoryStream lines;
    engine.SaveToStream(lines);
    const std::vector<uint8_t> bytes = Bytes(lines);
    // 88 bytes of header, two for each of the three settings, two before the text and nine of
    // text: 88 + 6 + 2 + 9 = 105.
    ASSERT_EQ(bytes.size(), 105u);
    // The second, fourth and sixth bytes hold volume, rate and voice. The rate is a signed byte,
    // so -3 is stored as 0xFD.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 88, bytes.begin() + 94),
              (std::vector<uint8_t>{0x02, 70, 0x02, 0xFD, 0x02, 0x02}));
    EXPECT_EQ(bytes[94], 0x06);
    // Each of the three lines takes its letter and two bytes of line break, also the last one.
    EXPECT_EQ(bytes[95], 9);
    EXPECT_EQ(std::string(bytes.begin() + 96, bytes.end()), "a\r\nb\r\nc\r\n");

    TxTextToSpeechEngine reader(nullptr);
    lines.SetPosition(0);
    EXPECT_TRUE(reader.LoadFromStream(lines));
    EXPECT_EQ(reader.Text()->Text(), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(reader.Text()->Count(), 3);
    EXPECT_EQ(reader.Volume(), 70);
    EXPECT_EQ(reader.Rate(), -3);
    EXPECT_EQ(reader.VoiceID(), 2);
    EXPECT_EQ(reader.VoiceName(), engine.VoiceName());

    TxTextToSpeechEngine accented(nullptr);
    accented.Text()->Add("\xC3\xA9");
    TMemoryStream wide;
    accented.SaveToStream(wide);
    // A text with a character outside ASCII is marked with another byte than the 0x06 of the plain
    // text above, and must come back unchanged.
    EXPECT_EQ(Bytes(wide)[94], 0x14);
    wide.SetPosition(0);
    EXPECT_TRUE(reader.LoadFromStream(wide));
    EXPECT_EQ(reader.Text()->Strings(0), "\xC3\xA9");
}

TEST_F(SpeechEngineTest, VteReadingIgnoresBadValuesAndRefusesBadFilesWithoutChangingAnything)
{
    TxTextToSpeechEngine source(nullptr);
    source.Text()->Add("kept");
    TMemoryStream good;
    source.SaveToStream(good);
    std::vector<uint8_t> bytes = Bytes(good);

    TxTextToSpeechEngine engine(nullptr);
    // Sets values that differ from the defaults and from those in the file, so that a load which
    // resets or half applies its data is noticed.
    auto settle = [&] {
        engine.SetVolume(30);
        engine.SetRate(4);
        engine.SetVoiceID(1);
        engine.Text()->Clear();
        engine.Text()->Add("old");
    };
    auto unchanged = [&] {
        EXPECT_EQ(engine.Volume(), 30);
        EXPECT_EQ(engine.Rate(), 4);
        EXPECT_EQ(engine.VoiceID(), 1);
        EXPECT_EQ(engine.Text()->Text(), "old\r\n");
    };
    // Loads from a copy of the bytes, rewound after writing, so each case starts at the header.
    auto load = [&](const std::vector<uint8_t>& data) {
        TMemoryStream stream;
        stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
        stream.SetPosition(0);
        return engine.LoadFromStream(stream);
    };

    settle();
    std::vector<uint8_t> wrongMagic = bytes;
    // Changes a single bit of the number at byte 72, which is enough to have the file refused with
    // false.
    wrongMagic[72] ^= 1;
    EXPECT_FALSE(load(wrongMagic));
    unchanged();
    // Ends inside the header. This is answered with false, whereas the cuts further on, in the
    // body, raise an exception.
    EXPECT_FALSE(load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40)));
    unchanged();
    // The whole file has 102 bytes. The cuts fall right after the header, after the volume, before
    // the text and one character into the text. Even when the volume was read, the engine must
    // keep its 30, so values may be applied only after the whole body has been read.
    for (size_t cut : {88u, 90u, 94u, 97u}) {
        try {
            load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
            ADD_FAILURE() << "a body cut at " << cut << " was read";
        } catch (const EReadError& e) {
            EXPECT_STREQ(e.what(), "Stream read error");
        }
        unchanged();
    }
    // Texts claiming more than the file holds, in both long forms.
    for (uint8_t tag : {0x0C, 0x12, 0x14}) {
        // Keeps the header and the three settings, 94 bytes, and puts a false text behind them.
        // Taken low byte first, the four length bytes claim 2147483647, while a single byte
        // follows.
        std::vector<uint8_t> huge(bytes.begin(), bytes.begin() + 94);
        for (uint8_t b : {tag, uint8_t(0xFF), uint8_t(0xFF), uint8_t(0xFF), uint8_t(0x7F), uint8_t('x')})
            huge.push_back(b);
        EXPECT_THROW(load(huge), EReadError) << int(tag);
        unchanged();
    }

    // Values out of range and a voice beyond the list are ignored; the title is not checked.
    std::vector<uint8_t> odd = Header();
    odd[1] = 'X';
    for (uint8_t b : {0x03, 0x2C, 0x01, 0x02, 0xF0, 0x03, 0x0F, 0x27, 0x06, 0x03, 0x6E, 0x65, 0x77})
        odd.push_back(b);
    // The load succeeds and takes the text although none of the settings is accepted: each value
    // is judged by itself, and a refused one doesn't make the file bad.
    EXPECT_TRUE(load(odd));
    EXPECT_EQ(engine.Volume(), 30);
    EXPECT_EQ(engine.Rate(), 4);
    EXPECT_EQ(engine.VoiceID(), 1);
    EXPECT_EQ(engine.Text()->Text(), "new\r\n");
}

TEST_F(SpeechEngineTest, VteFilesAreSavedAndLoadedByName)
{
    TTempFolder folder("speech_vte");
    const std::string file = (folder.Path() / "voice.vte").string();
    TxTextToSpeechEngine engine(nullptr);
    engine.SetVolume(55);
    engine.Text()->Add("line");
    EXPECT_FALSE(engine.SaveToFile(""));
    EXPECT_TRUE(engine.SaveToFile(file));
    // The last 8 bytes are two before the text and the six of "line" with its line break.
    EXPECT_EQ(std::filesystem::file_size(file), 88u + 6u + 8u);

    TxTextToSpeechEngine reader(nullptr);
    EXPECT_FALSE(reader.LoadFromFile(""));
    EXPECT_FALSE(reader.LoadFromFile((folder.Path() / "missing.vte").string()));
    // Still the default: neither the empty name nor the missing file changed anything.
    EXPECT_EQ(reader.Volume(), 100);
    EXPECT_TRUE(reader.LoadFromFile(file));
    EXPECT_EQ(reader.Volume(), 55);
    EXPECT_EQ(reader.Text()->Text(), "line\r\n");
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// On a device that plays in real time, where the output's own thread pulls the samples.
TEST(SpeechEngineOnADevice, PlaysInRealTimeAndStopsFromTheMainThread)
{
    // Runs on the real clock, without the manual driver of the fixture. Declared before the
    // engine, so it is still there when the engine is freed.
    TMainLoop loop;
    TxTextToSpeechEngine engine(nullptr);
    ASSERT_TRUE(engine.VoicePresent());
    std::vector<std::string> names;
    struct TSink : TObject {
        std::vector<std::string>* names;
        void Start(TObject*) { names->push_back("start"); }
        void End(TObject*) { names->push_back("end"); }
    } sink;
    sink.names = &names;
    engine.OnStartSpeak = MakeMethod<&TSink::Start>(&sink);
    engine.OnEndSpeak = MakeMethod<&TSink::End>(&sink);
    // Runs the loop until that many events have come or the time is up, and returns the
    // milliseconds it took. Running out of time isn't reported here; the caller sees it in names.
    // The handlers run inside ProcessMessages, so the list fills only while this loop turns.
    auto runUntil = [&](size_t count, int limitMs) {
        const uint64_t started = loop.TickCount();
        while (names.size() < count && loop.TickCount() - started < static_cast<uint64_t>(limitMs)) {
            loop.ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return loop.TickCount() - started;
    };

    engine.SpeakText(cHello);
    const uint64_t took = runUntil(2, 10000);
    EXPECT_EQ(names, (std::vector<std::string>{"start", "end"}));
    // The same text sounds for more than a second in the loopback test above, so an earlier end
    // would mean that the samples weren't played at their own speed.
    EXPECT_GE(took, 1000u) << "the text plays in real time";

    names.clear();
    engine.SpeakText(cHello);
    // Waits for the start alone, so that Stop meets a text that is still being played.
    runUntil(1, 2000);
    engine.Stop();
    // 500 ms are much shorter than the text, so an end within them comes from the Stop and not
    // from the text running out.
    runUntil(2, 500);
    EXPECT_EQ(names, (std::vector<std::string>{"start", "end"}));
}

} // namespace
} // namespace vx
