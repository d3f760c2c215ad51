/*
 * Checks the sound engine's state and notifications without rendering any audio. A fixture routes
 * the global engine state hook into a log, and the tests compare that log as an exact sequence, so
 * an extra, missing or reordered report fails them. Switching, muting, stopping and clearing are
 * followed through their codes and the values they leave behind. The last test streams an engine
 * to text and into a second engine to see which properties are stored.
 */
#include "kernel/SXSoundEngine.h"

#include "kernel/SEngineState.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// Both handlers append to one list, so the order of state codes relative to events can be checked.
// An event entry does not say which event fired; its position has to tell.
class TSoundLog : public TObject {
public:
    void State(TComponent*, int32_t Code) { log.push_back(std::to_string(Code)); }
    void Event(TObject*) { log.push_back("event"); }
    std::vector<std::string> log;
};

using TLog = std::vector<std::string>;

// The hook is global while the log belongs to one test, so TearDown resets it before the log is
// destroyed. Engines local to a test body are gone by then, and whatever they report while being
// destroyed still reaches a live log.
class SoundEngineTest : public testing::Test {
protected:
    void SetUp() override { vOnEngineStateChange = MakeMethod<&TSoundLog::State>(&states); }
    void TearDown() override { vOnEngineStateChange = TEngineStateChangeEvent(); }
    TSoundLog states;
};

std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    // Writing leaves the position at the end of the stream, so it is rewound before the conversion
    // reads it.
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

// Used for a new engine and for a cleared one, which holds Clear to the same values as
// construction.
void ExpectEngineDefaults(const TXSoundEngine& engine)
{
    EXPECT_EQ(engine.OutputFrequency(), 44100);
    EXPECT_EQ(engine.MaxChannels(), 32);
    EXPECT_EQ(engine.MasterVolume(), 1.0f);
    EXPECT_EQ(engine.UpdateFrequency(), 60.0f);
    EXPECT_EQ(engine.BitLength(), b16Bit);
    EXPECT_EQ(engine.Mode(), mStereo);
    EXPECT_EQ(engine.SpeakerConfiguration(), scSurround);
    EXPECT_EQ(engine.Level(), prNormal);
    EXPECT_FALSE(engine.Deferred());
    EXPECT_TRUE(engine.Use3D());
}

TEST_F(SoundEngineTest, ACreatedEngineHasItsDefaultsAndSaysNothingYet)
{
    TXSoundEngine threaded(nullptr, true);
    TXSoundEngine windowed(nullptr, false);
    EXPECT_TRUE(threaded.IsThread());
    EXPECT_FALSE(windowed.IsThread());
    EXPECT_TRUE(threaded.DeviceReady());
    EXPECT_FALSE(threaded.Active());
    ExpectEngineDefaults(threaded);
    EXPECT_TRUE(states.log.empty());
}

TEST_F(SoundEngineTest, SwitchingMutingAndPausingReportTheirCodes)
{
    TXSoundEngine engine(nullptr);
    engine.OnActivate = MakeMethod<&TSoundLog::Event>(&states);
    engine.OnMute = MakeMethod<&TSoundLog::Event>(&states);
    engine.SetActive(true);
    EXPECT_EQ(states.log, (TLog{"1", "event"}));
    EXPECT_EQ(ActiveSoundManager(), &engine);
    states.log.clear();
    engine.SetMute(true);
    engine.SetPause(true);
    EXPECT_TRUE(engine.Mute());
    EXPECT_FALSE(engine.Pause()) << "pausing is refused";
    // Unmuting logs 11 with no event after it: OnMute fires when the mute goes on, not when it is
    // lifted. The refused pause leaves no entry either.
    engine.SetMute(false);
    EXPECT_EQ(states.log, (TLog{"10", "event", "11"}));
    states.log.clear();
    // The engine is muted and given a source first, so that deactivating has both to undo.
    engine.SetMute(true);
    engine.Sources()->Add()->SetSoundName("a.wav");
    engine.SetActive(false);
    // Deactivating clears: the sources go (50), the mute is lifted (11), then the engine is off (0).
    EXPECT_EQ(states.log, (TLog{"10", "event", "50", "11", "0"}));
    EXPECT_FALSE(engine.DeviceReady());
    EXPECT_FALSE(engine.Mute());
    EXPECT_EQ(engine.Sources()->Count(), 0);
}

TEST_F(SoundEngineTest, StopSaysOnlyOnceAndClearRestoresTheDefaults)
{
    TXSoundEngine engine(nullptr);
    for (const char* name : {"a.wav", "A.WAV", "b.mid"})
        engine.Sources()->Add()->SetSoundName(name);
    // Names match by exact case: "A.WAV" finds the second source, not the first, and "a.WAV" finds
    // none.
    EXPECT_EQ(engine.FindSourceBySoundName("A.WAV"), engine.Sources()->Items(1));
    EXPECT_EQ(engine.FindSourceBySoundName("a.WAV"), nullptr);
    engine.Stop();
    // Three sources went, yet the code appears once: it is reported per stop, not per source.
    EXPECT_EQ(states.log, (TLog{"50"}));
    EXPECT_EQ(engine.Sources()->Count(), 0);

    // Each value set here differs from its default, so the checks after Clear cannot pass unless
    // it really resets them.
    engine.SetMaxChannels(4);
    engine.SetUpdateFrequency(20);
    engine.SetBitLength(b8Bit);
    engine.SetLevel(prExclusive);
    engine.SetUse3D(false);
    engine.SetUsedDeviceID(3);
    engine.SetDopplerFactor(3);
    engine.SetDistanceFactor(2);
    engine.SetEnvironment(seForest);
    engine.Clear();
    ExpectEngineDefaults(engine);
    EXPECT_EQ(engine.UsedDeviceID(), 0);
    EXPECT_EQ(engine.DopplerFactor(), 1.0f);
    EXPECT_EQ(engine.DistanceFactor(), 1.0f);
    EXPECT_EQ(engine.Environment(), seDefault);
}

TEST_F(SoundEngineTest, PlayingSourcesAndDeviceValuesAreNeverStored)
{
    TXSoundEngine engine(nullptr);
    engine.SetName("xSoundEngine1");
    engine.Sources()->Add()->SetSoundName("a.wav");
    engine.SetUsedDeviceID(2);
    const std::string defaults = AsText(&engine);
    // The search covers the whole text, so a property whose name merely contains one of these
    // words would fail too. The added source and the device ID of 2 show that even changed values
    // stay out.
    for (const char* absent : {"Sources", "UsedDeviceID", "ProductName", "Use3D", "BitLength", "Mode", "Level"})
        EXPECT_EQ(defaults.find(absent), std::string::npos) << absent << " in\n" << defaults;
    // The engine's own update frequency and channel count differ from the manager's defaults.
    EXPECT_NE(defaults.find("UpdateFrequency = 6E1"), std::string::npos) << defaults;
    EXPECT_NE(defaults.find("MaxChannels = 32"), std::string::npos) << defaults;

    // Neither value is a default, so the copy can only have them by reading them from the stream.
    engine.SetSpeakerConfiguration(scQuad);
    engine.SetDeferred(true);
    TMemoryStream binary;
    WriteComponentToStream(binary, &engine);
    binary.SetPosition(0);
    TXSoundEngine copy(nullptr);
    ReadComponentFromStream(binary, &copy);
    EXPECT_EQ(copy.SpeakerConfiguration(), scQuad);
    EXPECT_TRUE(copy.Deferred());
    EXPECT_EQ(copy.Sources()->Count(), 0);
}

} // namespace
} // namespace vx
