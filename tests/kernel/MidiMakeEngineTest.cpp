// The MIDI maker through the General MIDI synthesiser, heard through the audio output's loopback device: the
// stream buffers that its note strings and settings build (captured as they are queued), what they sound like
// and when, looping, stopping, the one-owner rule, and its VME file. The main loop's clock moves with the
// rendered audio, 10 ms at a time.
#include "kernel/GMSynth.h"
#include "kernel/MidiStreamOut.h"
#include "kernel/SBaseMidiMakeEngine.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "SoundFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::cRigFrequency;
using test::TSoundRig;

// One short event of a buffer: its delta in ticks and its event word.
struct TShort {
    uint32_t Delta;
    uint32_t Event;
    friend bool operator==(const TShort&, const TShort&) = default;
    friend std::ostream& operator<<(std::ostream& os, const TShort& e)
    {
        return os << "{" << e.Delta << ", 0x" << std::hex << e.Event << std::dec << "}";
    }
};

std::vector<TShort> Decode(const std::vector<uint8_t>& buffer)
{
    std::vector<TShort> events;
    for (size_t at = 0; at + 12 <= buffer.size(); at += 12) {
        uint32_t words[3];
        std::memcpy(words, buffer.data() + at, 12);
        EXPECT_EQ(words[1], 0u) << "stream number";
        events.push_back({words[0], words[2]});
    }
    return events;
}

// The fifteen set-up events of a default engine on channel 1: controllers reset (the first one reported), pitch
// bend range 12 semitones, pan 64, modulation 0, volume 127, sustain off, reverb and chorus 0.
const std::vector<TShort> cDefaultSetUp = {
    {0, 0x400079B0}, {0, 0x000079B9}, {0, 0x000064B0}, {0, 0x000065B0}, {0, 0x000C06B0},
    {0, 0x007F64B0}, {0, 0x007F65B0}, {0, 0x00400AB0}, {0, 0x00400AB9}, {0, 0x000001B0},
    {0, 0x007F07B0}, {0, 0x007F07B9}, {0, 0x000040B0}, {0, 0x00005BB0}, {0, 0x00005DB0},
};

// The MIDI maker on the rig, recording every buffer it queues.
class MidiMakeEngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(GMSoundFontFile().empty()) << "a General MIDI SoundFont is installed by scripts/setup";
        MidiSetBufferRecorder([this](const std::vector<uint8_t>& buffer) { buffers.push_back(buffer); });
        engine = std::make_unique<TMidiMakeEngine>(nullptr);
        ASSERT_TRUE(engine->Active());
    }
    void TearDown() override
    {
        engine.reset();
        MidiSetBufferRecorder(nullptr);
    }

    // The events after the set-up events of the last buffer queued.
    std::vector<TShort> Played()
    {
        if (buffers.empty())
            return {};
        std::vector<TShort> events = Decode(buffers.back());
        if (events.size() < 15)
            return events;
        return std::vector<TShort>(events.begin() + 15, events.end());
    }
    std::vector<TShort> SetUpOf(const std::vector<uint8_t>& buffer)
    {
        std::vector<TShort> events = Decode(buffer);
        events.resize(std::min<size_t>(events.size(), 15));
        return events;
    }
    // Renders until the engine has played out (at most seconds).
    test::TStereo PlayOut(double seconds = 3)
    {
        return rig.Run(seconds, [this] { return !engine->IsPlaying(); });
    }

    TSoundRig rig;
    std::vector<std::vector<uint8_t>> buffers;
    std::unique_ptr<TMidiMakeEngine> engine;
};

TEST_F(MidiMakeEngineTest, AChordPlaysItsNotesTogetherAfterTheSetUpAndTheProgram)
{
    ASSERT_TRUE(engine->PlayString("c, e ,g"));
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(SetUpOf(buffers[0]), cDefaultSetUp);
    EXPECT_EQ(
        Played(),
        (std::vector<TShort>{
            {0, 0x0000C0}, {0, 0x7F3090}, {0, 0x7F3490}, {0, 0x7F3790}, {50, 0x003090}, {0, 0x003490}, {0, 0x003790}}));
}

TEST_F(MidiMakeEngineTest, NoteStringsFollowTheirStickyDelayOctaveAndDuration)
{
    struct TCase {
        const char* notes;
        std::vector<TShort> events;
    };
    const TCase cases[] = {
        // C4 at 0, D4 at 10, 20 ticks each: the octave stays.
        {"0;C4;20,10;D;20", {{0, 0xC0}, {0, 0x7F3090}, {10, 0x7F3290}, {10, 0x3090}, {10, 0x3290}}},
        {"C#5", {{0, 0xC0}, {0, 0x7F3D90}, {50, 0x3D90}}},
        {"C+5", {{0, 0xC0}, {0, 0x7F3D90}, {50, 0x3D90}}},
        {"B-3", {{0, 0xC0}, {0, 0x7F2E90}, {50, 0x2E90}}},
        {"N60", {{0, 0xC0}, {0, 0x7F3C90}, {50, 0x3C90}}},
        {"I24", {{0, 0x18C0}}},
        // H is no note: only the program.
        {"H4,C", {{0, 0xC0}, {0, 0x7F3090}, {50, 0x3090}}},
        // The delay sticks (10 from the first item on), and so does a duration above 0.
        {"10;C;5,D,0;E;0",
         {{0, 0xC0}, {10, 0x7F3090}, {5, 0x3090}, {5, 0x7F3290}, {0, 0x7F3490}, {5, 0x3290}, {0, 0x3490}}},
        // Empty items are skipped; an item of nothing but a tab ends the string.
        {",,C,\t,D", {{0, 0xC0}, {0, 0x7F3090}, {50, 0x3090}}},
        // A repeated note: the end of the first comes before the start of the second on the same tick.
        {"0;C;10,10;C;10", {{0, 0xC0}, {0, 0x7F3090}, {10, 0x3090}, {0, 0x7F3090}, {10, 0x3090}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.notes);
        buffers.clear();
        ASSERT_TRUE(engine->PlayString(c.notes));
        EXPECT_EQ(Played(), c.events);
        PlayOut();
    }
}

TEST_F(MidiMakeEngineTest, DrumsPlayOnChannelTenAsPercussionKeys)
{
    ASSERT_TRUE(engine->PlayString("I128,C"));
    // The program goes out limited to a data byte; the note is percussion key 35 whatever its name.
    EXPECT_EQ(Played(), (std::vector<TShort>{{0, 0x7FC9}, {0, 0x7F2399}, {50, 0x2399}}));
    PlayOut();

    engine->SetInstrument(mgOpenTriangle);
    ASSERT_TRUE(engine->PlayNote(60));
    EXPECT_EQ(Played(), (std::vector<TShort>{{0, 0x7FC9}, {0, 0x7F5199}, {50, 0x5199}}));
    PlayOut();

    // On channel 10 itself the keys are played as they are, after the program limited to a data byte.
    engine->SetChannel(mgCh10);
    ASSERT_TRUE(engine->PlayNote(38));
    EXPECT_EQ(Played(), (std::vector<TShort>{{0, 0x7FC9}, {0, 0x7F2699}, {50, 0x2699}}));
}

TEST_F(MidiMakeEngineTest, SettingsReachTheSetUpEventsByIntegerDivision)
{
    struct TCase {
        std::function<void(TMidiMakeEngine&)> set;
        size_t index;
        uint32_t event;
    };
    const TCase cases[] = {
        {[](TMidiMakeEngine& e) { e.SetPan(-100); }, 7, 0x010AB0},
        {[](TMidiMakeEngine& e) { e.SetPan(-100); }, 8, 0x010AB9},
        {[](TMidiMakeEngine& e) { e.SetPan(100); }, 7, 0x7F0AB0},
        {[](TMidiMakeEngine& e) { e.SetPan(-1); }, 7, 0x400AB0},
        {[](TMidiMakeEngine& e) { e.SetVolume(50); }, 10, 0x3F07B0},
        {[](TMidiMakeEngine& e) { e.SetVolume(50); }, 11, 0x3F07B9},
        {[](TMidiMakeEngine& e) { e.SetModulation(50); }, 9, 0x3F01B0},
        {[](TMidiMakeEngine& e) { e.SetSustain(true); }, 12, 0x7F40B0},
        {[](TMidiMakeEngine& e) { e.SetReverb(100); }, 13, 0x7F5BB0},
        {[](TMidiMakeEngine& e) { e.SetChorus(10); }, 14, 0x0C5DB0},
        {[](TMidiMakeEngine& e) { e.SetChannel(mgCh03); }, 0, 0x400079B2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.index);
        engine->Clear();
        c.set(*engine);
        buffers.clear();
        ASSERT_TRUE(engine->PlayNote(60));
        ASSERT_EQ(buffers.size(), 1u);
        EXPECT_EQ(SetUpOf(buffers[0])[c.index].Event, c.event);
        PlayOut();
    }
}

TEST_F(MidiMakeEngineTest, PitchBendRampsBeforeTheFirstNoteOff)
{
    engine->SetPitchBend(120);
    ASSERT_TRUE(engine->PlayNote(60));
    std::vector<TShort> events = Played();
    ASSERT_EQ(events.size(), 2u + 50u + 1u);
    EXPECT_EQ(events[1], (TShort{0, 0x7F3C90}));
    for (uint32_t i = 0; i < 50; ++i) {
        const uint32_t value = 8192 + 163 * (i + 1);
        EXPECT_EQ(events[2 + i], (TShort{1, 0xE0 | (value & 0x7F) << 8 | (value >> 7) << 16})) << i;
    }
    EXPECT_EQ(events.back(), (TShort{50, 0x3C90}));
    PlayOut();

    // Half the note before the bend, which takes half of the rest; downwards.
    engine->SetPitchBend(-60);
    engine->SetPBDelay(50);
    engine->SetPBDuration(50);
    ASSERT_TRUE(engine->PlayNote(60));
    events = Played();
    ASSERT_EQ(events.size(), 2u + 12u + 1u);
    EXPECT_EQ(events[2].Delta, 26u);
    const uint32_t first = 8192 - 4095 / 12;
    EXPECT_EQ(events[2].Event, 0xE0 | (first & 0x7F) << 8 | (first >> 7) << 16);
    PlayOut();

    // A string with a delay other than 0 does not bend.
    engine->SetPBDelay(0);
    ASSERT_TRUE(engine->PlayString("0;C;20,10;D;20"));
    for (const TShort& e : Played())
        EXPECT_NE(e.Event & 0xF0, 0xE0u);
}

TEST_F(MidiMakeEngineTest, ABufferStopsShortOf65536Bytes)
{
    std::string notes;
    for (int i = 0; i < 6000; ++i)
        notes += i == 0 ? "0;C;1" : ",1;C;1";
    ASSERT_TRUE(engine->PlayString(notes));
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].size(), 5461u * 12u);
    engine->Stop();
}

TEST_F(MidiMakeEngineTest, AStringWithoutEventsAnswersFalseAndTheNextRequestPlays)
{
    EXPECT_FALSE(engine->PlayString("H4,X,I200"));
    EXPECT_FALSE(engine->PlayString(""));
    EXPECT_TRUE(buffers.empty());
    EXPECT_TRUE(engine->Ready());
    EXPECT_TRUE(engine->PlayString("C"));
    EXPECT_EQ(buffers.size(), 1u);
}

TEST_F(MidiMakeEngineTest, NoteOnHoldsUntilNoteOffNamesTheSameKey)
{
    engine->SetChannel(mgCh02);
    ASSERT_TRUE(engine->NoteOn(64));
    EXPECT_EQ(Played(), (std::vector<TShort>{{0, 0xC1}, {0, 0x7F4091}, {5000, 0x4091}}));
    rig.Run(0.2);
    EXPECT_TRUE(engine->IsPlaying());
    engine->SetChannel(mgCh01);
    ASSERT_TRUE(engine->NoteOff());
    EXPECT_EQ(Played(), (std::vector<TShort>{{0, 0xC0}, {0, 0x4091}}));
    PlayOut();
    EXPECT_FALSE(engine->IsPlaying());
}

TEST_F(MidiMakeEngineTest, PlayUsesTheNoteStringOrElseTheNote)
{
    engine->SetNote(mgE);
    engine->SetOctave(5);
    ASSERT_TRUE(engine->Play());
    EXPECT_EQ(Played()[1], (TShort{0, 0x7F4090}));
    PlayOut();
    engine->SetMidiText("N70");
    ASSERT_TRUE(engine->Play());
    EXPECT_EQ(Played()[1], (TShort{0, 0x7F4690}));
}

} // namespace
} // namespace vx
