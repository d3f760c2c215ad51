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
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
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

// Delays add up past the 32-bit range of event times: the notes up to its end play where their delays put them,
// and a note that would start or end beyond it is left out instead of wrapping round to the start.
TEST_F(MidiMakeEngineTest, NoteTimesThatPassTheirRangeAreLeftOutInsteadOfWrapping)
{
    // Delays have at most nine digits; the fifth such delay passes 2^32 - 1.
    ASSERT_TRUE(engine->PlayString("999999999;C4;1,999999999;D;1,999999999;E;1,999999999;F;1,999999999;G;1,0;A;1"));
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(Played(), (std::vector<TShort>{{0, 0x0000C0},
                                             {999999999, 0x7F3090},
                                             {1, 0x003090},
                                             {999999998, 0x7F3290},
                                             {1, 0x003290},
                                             {999999998, 0x7F3490},
                                             {1, 0x003490},
                                             {999999998, 0x7F3590},
                                             {1, 0x003590}}));
    engine->Stop();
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

// ---- What it sounds like ----

constexpr size_t cStep = cRigFrequency / 100;

size_t Peak(const std::vector<int16_t>& s, size_t first, size_t last)
{
    size_t peak = 0;
    for (size_t i = first; i < std::min(last, s.size()); ++i)
        peak = std::max<size_t>(peak, static_cast<size_t>(std::abs(int(s[i]))));
    return peak;
}

// The 10 ms windows where a sound starts: loud, and at least three times the window before.
std::vector<size_t> Onsets(const std::vector<int16_t>& s, double threshold)
{
    std::vector<size_t> onsets;
    double before = 0;
    for (size_t at = 0; at + cStep <= s.size(); at += cStep) {
        const double level = test::Rms(s, at, at + cStep);
        if (level > threshold && level > 3 * before)
            onsets.push_back(at);
        before = level;
    }
    return onsets;
}

// The period in frames: the first lag from 1/600 s on whose autocorrelation is within 10 % of the strongest one
// up to 1/100 s.
double PeriodOf(const std::vector<int16_t>& s, size_t first, size_t last)
{
    const size_t minLag = cRigFrequency / 600, maxLag = cRigFrequency / 100;
    std::vector<double> sums;
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
        double sum = 0;
        for (size_t i = first; i + lag < last; ++i)
            sum += double(s[i]) * s[i + lag];
        sums.push_back(sum);
    }
    const double best = *std::max_element(sums.begin(), sums.end());
    for (size_t i = 1; i + 1 < sums.size(); ++i)
        if (sums[i] >= 0.9 * best && sums[i] >= sums[i - 1] && sums[i] >= sums[i + 1])
            return double(minLag + i);
    return 0;
}

TEST_F(MidiMakeEngineTest, ANoteSoundsForItsDurationAndDiesAway)
{
    ASSERT_TRUE(engine->PlayNote(60));
    EXPECT_TRUE(engine->IsPlaying());
    // The done message ends the play: rendered in 10 ms steps, everything due run after each.
    std::vector<int16_t> left;
    size_t doneAt = 0;
    std::vector<int16_t> frames(cStep * 2);
    for (int n = 0; n < 300; ++n) {
        AudioRenderLoopback(frames.data(), static_cast<int32_t>(cStep));
        for (size_t i = 0; i < cStep; ++i)
            left.push_back(frames[i * 2]);
        static_cast<TManualClockDriver&>(rig.Loop().Driver()).Advance(10);
        while (rig.Loop().ProcessMessages()) {
        }
        if (doneAt == 0 && !engine->IsPlaying())
            doneAt = left.size();
    }
    const auto [first, last] = test::TAudioLoopback::SoundSpan(left);
    EXPECT_LT(first, cRigFrequency * 20 / 1000) << "sounds at once";
    EXPECT_NEAR(double(doneAt), cRigFrequency * 0.5, cRigFrequency * 0.02 + cStep);
    const size_t peak = Peak(left, 0, left.size());
    ASSERT_GT(peak, 1000u);
    EXPECT_LT(Peak(left, cRigFrequency * 5 / 2, left.size()), peak / 100) << "silent 2 s after its end";
    (void)last;
}

TEST_F(MidiMakeEngineTest, AnOctaveUpHalvesThePeriod)
{
    engine->SetInstrument(mgFlute);
    ASSERT_TRUE(engine->PlayString("C4"));
    const test::TStereo low = PlayOut();
    ASSERT_TRUE(engine->PlayString("C5"));
    const test::TStereo high = PlayOut();
    const size_t from = cRigFrequency / 10, to = cRigFrequency * 4 / 10;
    const double lowPeriod = PeriodOf(low.Left, from, to), highPeriod = PeriodOf(high.Left, from, to);
    ASSERT_GT(highPeriod, 0);
    EXPECT_NEAR(lowPeriod / highPeriod, 2.0, 0.06);
    EXPECT_NEAR(lowPeriod, cRigFrequency / 130.81, cRigFrequency / 130.81 * 0.03) << "C4 here is key 48";
}

TEST_F(MidiMakeEngineTest, LoopsRepeatTheSequence)
{
    engine->SetInstrument(mgClaves);
    engine->SetLoops(3);
    ASSERT_TRUE(engine->PlayNote(60));
    const test::TStereo three = PlayOut(3);
    EXPECT_FALSE(engine->IsPlaying());
    EXPECT_EQ(buffers.size(), 3u) << "each pass queued once";
    const std::vector<size_t> onsets = Onsets(three.Left, 300);
    ASSERT_EQ(onsets.size(), 3u);
    for (size_t i = 1; i < onsets.size(); ++i)
        EXPECT_NEAR(double(onsets[i] - onsets[i - 1]), cRigFrequency * 0.5, cRigFrequency * 0.03) << i;

    // Until stopped; then the sound dies away.
    engine->SetLoops(0);
    ASSERT_TRUE(engine->PlayNote(60));
    const test::TStereo forever = rig.Run(2.2);
    EXPECT_TRUE(engine->IsPlaying());
    EXPECT_GE(Onsets(forever.Left, 300).size(), 4u);
    engine->Stop();
    rig.Loop().ProcessMessages();
    rig.Loop().ProcessMessages();
    EXPECT_FALSE(engine->IsPlaying());
    const test::TStereo after = rig.Run(2.5);
    EXPECT_LT(Peak(after.Left, cRigFrequency * 2, after.Left.size()), Peak(forever.Left, 0, forever.Left.size()) / 100);
}

TEST_F(MidiMakeEngineTest, HalfTheVolumeIsAtLeastSixDecibelsQuieter)
{
    ASSERT_TRUE(engine->PlayNote(60));
    const test::TStereo full = PlayOut();
    engine->SetVolume(50);
    ASSERT_TRUE(engine->PlayNote(60));
    const test::TStereo half = PlayOut();
    const double fullLevel = test::Rms(full.Left, 0, cRigFrequency / 2);
    const double halfLevel = test::Rms(half.Left, 0, cRigFrequency / 2);
    ASSERT_GT(fullLevel, 0);
    EXPECT_LE(20 * std::log10(halfLevel / fullLevel), -6.0);
}

TEST_F(MidiMakeEngineTest, ARequestWaitsForTheFirstEventOfThePlayBefore)
{
    ASSERT_TRUE(engine->PlayNote(60));
    EXPECT_FALSE(engine->Ready());
    EXPECT_FALSE(engine->PlayNote(62)) << "the first event has not been reached";
    EXPECT_EQ(buffers.size(), 1u);
    rig.Run(0.05);
    EXPECT_TRUE(engine->Ready());
    EXPECT_TRUE(engine->IsPlaying());
    // The running stream is stopped and the new one plays from its start.
    ASSERT_TRUE(engine->PlayNote(62));
    EXPECT_EQ(buffers.size(), 2u);
    EXPECT_TRUE(engine->IsPlaying());
    const test::TStereo rest = PlayOut();
    EXPECT_NEAR(double(rest.Left.size()), cRigFrequency * 0.5, cRigFrequency * 0.05);
}

TEST_F(MidiMakeEngineTest, OnlyTheEngineThatPlayedLastMayPlayWhileItLives)
{
    ASSERT_TRUE(engine->PlayNote(60));
    PlayOut();
    {
        TMidiMakeEngine other(nullptr);
        ASSERT_TRUE(other.Active());
        EXPECT_FALSE(other.PlayNote(60));
        EXPECT_TRUE(other.Ready()) << "the refusal leaves it ready";
    }
    engine.reset();
    TMidiMakeEngine next(nullptr);
    EXPECT_TRUE(next.PlayNote(60));
    rig.Run(1, [&] { return !next.IsPlaying(); });
    EXPECT_FALSE(next.IsPlaying());
}

TEST_F(MidiMakeEngineTest, AStreamThatCannotStartIsClosedAgain)
{
    MidiSetQueueFailure(true);
    const bool played = engine->PlayNote(60);
    MidiSetQueueFailure(false);
    EXPECT_FALSE(played);
    EXPECT_FALSE(engine->IsPlaying());

    // Left open, the stream would make the next play wait for it and then refuse.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine->PlayNote(62));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(Played(), (std::vector<TShort>{{0, 0xC0}, {0, 0x7F3E90}, {50, 0x3E90}}));
    PlayOut();
    EXPECT_FALSE(engine->IsPlaying());
}

// ---- The VME file ----

std::vector<uint8_t> AsVme(TMidiMakeEngine& e)
{
    TMemoryStream stream;
    e.SaveToStream(stream);
    const auto* p = static_cast<const uint8_t*>(stream.Memory());
    return std::vector<uint8_t>(p, p + stream.Size());
}

std::vector<uint8_t> Bytes(TMemoryStream& stream)
{
    const auto* p = static_cast<const uint8_t*>(stream.Memory());
    return std::vector<uint8_t>(p, p + stream.Size());
}

std::vector<uint8_t> VmeHeader()
{
    std::vector<uint8_t> header(88, 0);
    const std::string title = "Tarvenhold MidiMakeEngine File";
    header[0] = 30;
    std::memcpy(header.data() + 1, title.data(), title.size());
    header[72] = 0x9C; // 44444
    header[73] = 0xAD;
    header[76] = 1;
    return header;
}

TEST_F(MidiMakeEngineTest, ADefaultEngineWritesItsSettingsAfterTheHeader)
{
    TMemoryStream stream;
    ASSERT_TRUE(engine->SaveToStream(stream));
    std::vector<uint8_t> expected = VmeHeader();
    const std::vector<uint8_t> body = {0x02, 0x64, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00,
                                       0x02, 0x00, 0x02, 0x64, 0x02, 0x32, 0x02, 0x04, 0x02, 0x01, 0x08, 0x12,
                                       0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00};
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(Bytes(stream), expected);
    EXPECT_EQ(expected.size(), 122u);
}

void SetOddValues(TMidiMakeEngine& e, const std::string& text)
{
    e.SetVolume(33);
    e.SetPan(-70);
    e.SetReverb(12);
    e.SetChorus(90);
    e.SetModulation(5);
    e.SetPitchBend(-120);
    e.SetPBDelay(40);
    e.SetPBDuration(60);
    e.SetDuration(3000000000u);
    e.SetOctave(7);
    e.SetLoops(0);
    e.SetSustain(true);
    e.SetMidiText(text);
    e.SetNote(mgGsharp);
    e.SetInstrument(mgOpenTriangle);
    e.SetChannel(mgCh16);
}

TEST_F(MidiMakeEngineTest, SettingsRoundTripThroughTheFile)
{
    TTempFolder folder("vx_vme");
    for (const std::string& text : {std::string("0;C4;20,10;D;20 \xC3\xA9"), std::string(300, 'C')}) {
        SCOPED_TRACE(text.size());
        TMidiMakeEngine source(nullptr);
        SetOddValues(source, text);
        const std::string file = (folder.Path() / "notes.vme").string();
        ASSERT_TRUE(source.SaveToFile(file));
        TMemoryStream stream;
        stream.LoadFromFile(file);
        const std::vector<uint8_t> bytes = Bytes(stream);
        // Duration: a 64-bit value; the text: UTF-8 for the accented one, 4-byte-length ASCII for the long one.
        EXPECT_EQ(bytes[88 + 16], 0x13);
        EXPECT_EQ(bytes[88 + 16 + 9 + 2 + 2 + 1], text.size() == 300 ? 0x0C : 0x14);

        engine->Clear();
        ASSERT_TRUE(engine->LoadFromFile(file));
        EXPECT_EQ(AsVme(*engine), AsVme(source));
        EXPECT_EQ(engine->Duration(), 3000000000u);
        EXPECT_EQ(engine->MidiText(), text);
        EXPECT_EQ(engine->Channel(), mgCh16);
    }
    EXPECT_FALSE(engine->SaveToFile(""));
    EXPECT_FALSE(engine->LoadFromFile(""));
    EXPECT_FALSE(engine->LoadFromFile((folder.Path() / "missing.vme").string()));
}

TEST_F(MidiMakeEngineTest, ABadFileChangesNothing)
{
    TMidiMakeEngine source(nullptr);
    SetOddValues(source, "C,E,G");
    TMemoryStream good;
    source.SaveToStream(good);
    const std::vector<uint8_t> bytes = Bytes(good);
    const std::vector<uint8_t> before = AsVme(*engine);

    std::vector<uint8_t> wrongMagic = bytes;
    wrongMagic[72] ^= 1;
    TMemoryStream wrong;
    wrong.WriteBuffer(wrongMagic.data(), wrongMagic.size());
    wrong.SetPosition(0);
    EXPECT_FALSE(engine->LoadFromStream(wrong));
    EXPECT_EQ(AsVme(*engine), before);

    for (size_t cut : {size_t(89), bytes.size() - 1}) {
        TMemoryStream shortStream;
        shortStream.WriteBuffer(bytes.data(), cut);
        shortStream.SetPosition(0);
        EXPECT_THROW(engine->LoadFromStream(shortStream), EReadError) << cut;
        EXPECT_EQ(AsVme(*engine), before) << cut;
    }
}

TEST_F(MidiMakeEngineTest, ValuesOutOfRangeInAFileAreLimited)
{
    std::vector<uint8_t> bytes = VmeHeader();
    // Volume 200, Pan -300, then defaults but Octave 99, Note 40, Instrument 500 and Channel -1.
    const std::vector<uint8_t> body = {0x03, 0xC8, 0x00, 0x03, 0xD4, 0xFE, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02,
                                       0x00, 0x02, 0x00, 0x02, 0x64, 0x02, 0x32, 0x02, 0x63, 0x02, 0x01, 0x09, 0x12,
                                       0x00, 0x00, 0x00, 0x00, 0x02, 0x28, 0x03, 0xF4, 0x01, 0x02, 0xFF};
    bytes.insert(bytes.end(), body.begin(), body.end());
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), bytes.size());
    stream.SetPosition(0);
    ASSERT_TRUE(engine->LoadFromStream(stream));
    EXPECT_EQ(engine->Volume(), 100);
    EXPECT_EQ(engine->Pan(), -100);
    EXPECT_EQ(engine->Octave(), 10);
    EXPECT_TRUE(engine->Sustain());
    EXPECT_EQ(engine->Note(), mgB);
    EXPECT_EQ(engine->Instrument(), mgOpenTriangle);
    EXPECT_EQ(engine->Channel(), mgCh01);
}

} // namespace
} // namespace vx
