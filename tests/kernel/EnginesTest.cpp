// The world's MIDI maker, speech and effects engines as they stand without a MIDI output (no SoundFont to be
// found) or a voice.
#include "kernel/GMSynth.h"
#include "kernel/KernelMessages.h"
#include "kernel/SBaseMidiMakeEngine.h"
#include "kernel/SBaseTextToSpeechEngine.h"
#include "kernel/STEffectsEngine.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/Dialogs.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vx {
namespace {

class TEngineMessages : public TObject {
public:
    void Received(TComponent* Sender, const std::string& Text, int32_t Kind)
    {
        entries.push_back({Sender, Text, Kind});
    }
    struct TEntry {
        TComponent* Sender;
        std::string Text;
        int32_t Kind;
        // Compares the sender by pointer, so an equal text from another engine does not match; it
        // also lets whole vectors go into one EXPECT_EQ.
        friend bool operator==(const TEntry&, const TEntry&) = default;
    };
    std::vector<TEntry> entries;
};

class EnginesTest : public testing::Test {
protected:
    void SetUp() override
    {
        vOnKernelMessage = MakeMethod<&TEngineMessages::Received>(&messages);
        HeadlessUserInterface().Clear();
        // The folder is empty, so the search finds no SoundFont and an engine created later in the
        // test gets no MIDI output. A test that needs an output has to undo this before it creates
        // its engine.
        SetGMSoundFontFolders({noSoundFonts.Path().string()});
    }
    void TearDown() override
    {
        // These settings are global and outlive the fixture, so they are put back here; otherwise
        // later tests would search a deleted folder or call a destroyed log.
        SetGMSoundFontFolders({});
        vOnKernelMessage = TKernelMessageEvent();
        HeadlessUserInterface().Clear();
    }
    TEngineMessages messages;
    TTempFolder noSoundFonts{"vx_no_soundfonts"};
};

// Writes the component in binary form and converts that to the text form, so tests can search for
// lines such as "Volume = 100".
std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    // Writing leaves the position at the end; without the rewind the conversion would find nothing
    // to read.
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

// Shared by the tests for a new engine and for Clear, so both are held to the same list of
// defaults.
void ExpectMidiDefaults(const TMidiMakeEngine& e)
{
    EXPECT_EQ(e.Volume(), 100);
    EXPECT_EQ(e.Pan(), 0);
    EXPECT_EQ(e.Reverb(), 0);
    EXPECT_EQ(e.Chorus(), 0);
    EXPECT_FALSE(e.Sustain());
    EXPECT_EQ(e.Modulation(), 0);
    EXPECT_EQ(e.PitchBend(), 0);
    EXPECT_EQ(e.PBDelay(), 0);
    EXPECT_EQ(e.PBDuration(), 100);
    EXPECT_EQ(e.Duration(), 50u);
    EXPECT_EQ(e.Note(), mgC);
    EXPECT_EQ(e.Octave(), 4);
    EXPECT_EQ(e.Instrument(), mgAcousticGrandPiano);
    EXPECT_EQ(e.Channel(), mgCh01);
    EXPECT_EQ(e.Loops(), 1u);
    EXPECT_EQ(e.MidiText(), "");
}

TEST_F(EnginesTest, MidiEngineWithoutAnOutputStaysInactiveAndSaysSoEachTime)
{
    TMidiMakeEngine engine(nullptr);
    EXPECT_FALSE(engine.Active());
    EXPECT_FALSE(engine.MidiAvailable());
    EXPECT_EQ(engine.DeviceID(), MIDI_MAPPER);
    ExpectMidiDefaults(engine);
    engine.SetActive(true);
    EXPECT_FALSE(engine.Active());
    using TEntry = TEngineMessages::TEntry;
    // Two equal reports are expected although SetActive(true) is called once here, so counting one
    // report per explicit call would be wrong.
    EXPECT_EQ(messages.entries, (std::vector<TEntry>{{&engine, "Error: No Midi Device Found.", 1},
                                                     {&engine, "Error: No Midi Device Found.", 1}}));
    EXPECT_FALSE(engine.SetDevice(0));
    // The chosen device number is kept even though SetDevice returned false.
    EXPECT_EQ(engine.DeviceID(), 0);
    EXPECT_FALSE(engine.SetDevice(MIDI_MAPPER));

    // Gives Play something to play, so its false result comes from the lack of an output and not
    // from an empty text.
    engine.SetMidiText("C,E,G");
    EXPECT_FALSE(engine.Play());
    EXPECT_FALSE(engine.PlayString("C"));
    EXPECT_FALSE(engine.PlayNote(60));
    EXPECT_FALSE(engine.NoteOn(60));
    EXPECT_FALSE(engine.NoteOff());
    EXPECT_FALSE(engine.IsPlaying());
}

// A world saved where no MIDI output opens keeps the author's wish: an Active engine read there stays inactive,
// and is written Active again; where an output opens it reads back active.
TEST_F(EnginesTest, MidiEngineWithoutAnOutputWritesTheActiveItWasGiven)
{
    TMidiMakeEngine engine(nullptr);
    ASSERT_FALSE(engine.Active());
    // The stream holds the requested state, not the one Active() returns, which was false just
    // above.
    EXPECT_NE(AsText(&engine).find("Active = True"), std::string::npos) << AsText(&engine);

    // Filled while the wish is still True and used twice: for the reader without an output here,
    // and after a rewind for the one with an output below.
    TMemoryStream stored;
    WriteComponentToStream(stored, &engine);
    stored.SetPosition(0);
    TMidiMakeEngine read(nullptr);
    ReadComponentFromStream(stored, &read);
    EXPECT_FALSE(read.Active());
    EXPECT_NE(AsText(&read).find("Active = True"), std::string::npos) << AsText(&read);

    // An explicit switch-off replaces the remembered wish, although Active() was already false.
    read.SetActive(false);
    EXPECT_NE(AsText(&read).find("Active = False"), std::string::npos) << AsText(&read);

    // Lifts the fixture's restriction to the empty folder. It has to happen before the next engine
    // is created, so that this one can open an output.
    SetGMSoundFontFolders({});
    ASSERT_FALSE(GMSoundFontFile().empty()) << "a General MIDI SoundFont is installed by scripts/setup";
    stored.SetPosition(0);
    TMidiMakeEngine withOutput(nullptr);
    // Switched off first, so the True expected below can only come from the stream and not from
    // the engine's initial state.
    withOutput.SetActive(false);
    ReadComponentFromStream(stored, &withOutput);
    EXPECT_TRUE(withOutput.Active());
}

TEST_F(EnginesTest, MidiSettersLimitToTheirRangeAndTellTheAuthorOnlyWhileDesigning)
{
    // One row per property. Plain integer properties use the member functions directly; Note,
    // Instrument and Channel go through lambdas that cast between their enum and int32_t.
    struct TCase {
        const char* name;
        std::function<void(TMidiMakeEngine&, int32_t)> set;
        std::function<int32_t(const TMidiMakeEngine&)> get;
        int32_t min, max;
    };
    const std::vector<TCase> cases = {
        {"Volume", &TMidiMakeEngine::SetVolume, &TMidiMakeEngine::Volume, 0, 100},
        {"Pan", &TMidiMakeEngine::SetPan, &TMidiMakeEngine::Pan, -100, 100},
        {"Reverb", &TMidiMakeEngine::SetReverb, &TMidiMakeEngine::Reverb, 0, 100},
        {"Chorus", &TMidiMakeEngine::SetChorus, &TMidiMakeEngine::Chorus, 0, 100},
        {"Modulation", &TMidiMakeEngine::SetModulation, &TMidiMakeEngine::Modulation, 0, 100},
        {"PitchBend", &TMidiMakeEngine::SetPitchBend, &TMidiMakeEngine::PitchBend, -120, 120},
        {"PBDelay", &TMidiMakeEngine::SetPBDelay, &TMidiMakeEngine::PBDelay, 0, 100},
        {"PBDuration", &TMidiMakeEngine::SetPBDuration, &TMidiMakeEngine::PBDuration, 0, 100},
        {"Octave", &TMidiMakeEngine::SetOctave, &TMidiMakeEngine::Octave, 0, 10},
        {"Note", [](TMidiMakeEngine& e, int32_t v) { e.SetNote(static_cast<TMGNote>(v)); },
         [](const TMidiMakeEngine& e) { return static_cast<int32_t>(e.Note()); }, 0, 11},
        {"Instrument", [](TMidiMakeEngine& e, int32_t v) { e.SetInstrument(static_cast<TMGInstrument>(v)); },
         [](const TMidiMakeEngine& e) { return static_cast<int32_t>(e.Instrument()); }, 0, 174},
        {"Channel", [](TMidiMakeEngine& e, int32_t v) { e.SetChannel(static_cast<TMGChannel>(v)); },
         [](const TMidiMakeEngine& e) { return static_cast<int32_t>(e.Channel()); }, 0, 15},
    };
    TMidiMakeEngine engine(nullptr);
    // Sets both limits and then one step beyond each. Pan, for example, is given -100, 100, -101
    // and 101 and must read -100, 100, -100 and 100.
    for (const TCase& c : cases) {
        c.set(engine, c.min);
        EXPECT_EQ(c.get(engine), c.min) << c.name;
        c.set(engine, c.max);
        EXPECT_EQ(c.get(engine), c.max) << c.name;
        c.set(engine, c.min - 1);
        EXPECT_EQ(c.get(engine), c.min) << c.name;
        c.set(engine, c.max + 1);
        EXPECT_EQ(c.get(engine), c.max) << c.name;
    }
    // Twelve properties were each set out of range twice, yet no box was requested, because the
    // engine is not in design mode.
    EXPECT_TRUE(HeadlessUserInterface().Requests().empty());

    // In design mode the value is still limited, 300 becoming 100, but a message box now names the
    // range. The octave 5 is within 0 to 10 and adds no second box.
    engine.SetDesigning(true);
    engine.SetPan(300);
    engine.SetOctave(5);
    const std::vector<TDialogRequest> boxes = HeadlessUserInterface().Requests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Kind, TDialogKind::MessageBox);
    EXPECT_EQ(boxes[0].Caption, "Error");
    EXPECT_EQ(boxes[0].Text, "Value must be between -100 and 100");
    EXPECT_EQ(engine.Pan(), 100);
    EXPECT_EQ(engine.Octave(), 5);
}

TEST_F(EnginesTest, MidiClearRestoresTheDefaultsAndChannelFromValTakesOnlyChannels)
{
    TMidiMakeEngine engine(nullptr);
    engine.SetVolume(10);
    engine.SetPan(-5);
    engine.SetSustain(true);
    engine.SetPBDuration(3);
    engine.SetDuration(7);
    engine.SetNote(mgFsharp);
    engine.SetOctave(9);
    engine.SetInstrument(mgGunshot);
    engine.SetLoops(0);
    engine.SetMidiText("C,E,G");
    // The number counts from zero, so 15 selects mgCh16.
    engine.SetChannelFromVal(15);
    EXPECT_EQ(engine.Channel(), mgCh16);
    // Numbers outside 0 to 15 are ignored, whereas SetChannel limits them. The -1 shows the
    // difference: limited, it would give mgCh01.
    for (int32_t ignored : {16, -1, 1000}) {
        engine.SetChannelFromVal(ignored);
        EXPECT_EQ(engine.Channel(), mgCh16) << ignored;
    }
    engine.Clear();
    ExpectMidiDefaults(engine);
}

TEST_F(EnginesTest, MidiSettingsRoundTripThroughAComponentStream)
{
    TMidiMakeEngine engine(nullptr);
    engine.SetName("MidiMakeEngine1");
    const std::string defaults = AsText(&engine);
    // Values equal to the defaults are written too, and Active is True although no output is open.
    for (const char* line :
         {"Active = True", "Volume = 100", "Sustain = False", "PBDuration = 100", "Duration = 50", "Note = mgC",
          "Octave = 4", "Instrument = mgAcousticGrandPiano", "Channel = mgCh01", "Loops = 1"})
        EXPECT_NE(defaults.find(line), std::string::npos) << line << " in\n" << defaults;
    engine.SetInstrument(mgOpenTriangle);
    engine.SetChannel(mgCh10);
    engine.SetPitchBend(-120);
    // Contains both separators, to show that the text comes back character for character.
    engine.SetMidiText("0;C4;20,10;D;20");
    TMemoryStream binary;
    WriteComponentToStream(binary, &engine);
    binary.SetPosition(0);
    TMidiMakeEngine copy(nullptr);
    ReadComponentFromStream(binary, &copy);
    EXPECT_EQ(copy.Instrument(), mgOpenTriangle);
    EXPECT_EQ(copy.Channel(), mgCh10);
    EXPECT_EQ(copy.PitchBend(), -120);
    EXPECT_EQ(copy.MidiText(), "0;C4;20,10;D;20");
    EXPECT_EQ(copy.Volume(), 100);
}

TEST_F(EnginesTest, SpeechEngineWithoutAVoiceIsInactiveAndItsSettersAndClearDoNothing)
{
    // A synthesiser without its data has no voice.
    TTempFolder empty("speech_without_data");
    // Has to come before the engine is created, since the checks on the new engine already expect
    // no voice.
    SetSpeechDataFolder(empty.Path().string());
    // Resets the global folder on every way out, including the early return of a failed ASSERT.
    // Declared after the temporary folder, it is destroyed first, so the setting never names a
    // deleted folder.
    struct TRestore {
        ~TRestore() { SetSpeechDataFolder(""); }
    } restore;
    TxTextToSpeechEngine engine(nullptr);
    EXPECT_FALSE(engine.VoicePresent());
    EXPECT_FALSE(engine.Active());
    EXPECT_TRUE(messages.entries.empty()) << "creation alone reports nothing";
    engine.SetActive(true);
    EXPECT_FALSE(engine.Active());
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0],
              (TEngineMessages::TEntry{&engine, "Error: No Speech Engine Found, Microsoft SAPI 5.1 or Above", 1}));

    // Without a voice these setters change nothing: volume stays 100 instead of 50, rate 0 instead
    // of 5, and the text list stays empty.
    engine.SetVolume(50);
    engine.SetRate(5);
    engine.SetVoiceID(0);
    engine.SetPause(true);
    TStringList lines;
    lines.Add("hello");
    engine.SetText(&lines);
    EXPECT_EQ(engine.Volume(), 100);
    EXPECT_EQ(engine.Rate(), 0);
    EXPECT_FALSE(engine.Pause());
    EXPECT_EQ(engine.Text()->Count(), 0);
    // Adding to the list directly goes past SetText, so the line stays. Clear then leaves it
    // alone, because it too does nothing without a voice.
    engine.Text()->Add("kept");
    engine.Clear();
    EXPECT_EQ(engine.Text()->Count(), 1);
    EXPECT_EQ(engine.GetVoicesCount(), 0);
    EXPECT_EQ(engine.VoiceName(), "");
    EXPECT_FALSE(engine.SetVoiceByDescription("any voice"));
    TStringList voices;
    voices.Add("untouched");
    // The caller's list is not even emptied, so its old entry is still there.
    engine.GetVoices(&voices);
    EXPECT_EQ(voices.Count(), 1);
}

TEST_F(EnginesTest, SpeechEngineStreamsItsSettingsButNotPauseNorTheVoiceName)
{
    TxTextToSpeechEngine engine(nullptr);
    engine.SetName("xTextToSpeechEngine1");
    engine.Text()->Add("first line");
    const std::string text = AsText(&engine);
    // This test leaves the speech folder alone and so needs speech data on the machine; stopping
    // here gives a clearer failure than the searches below.
    ASSERT_TRUE(engine.VoicePresent());
    for (const char* line : {"Active = True", "Volume = 100", "Rate = 0", "VoiceID = 0", "'first line'"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    for (const char* absent : {"Pause", "VoiceName"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;
}

TEST_F(EnginesTest, EffectsEngineIsAComponentOfItsOwnWithNothingToStore)
{
    TEffectsEngine engine(nullptr);
    engine.SetName("EffectsEngine1");
    // The class must be registered under this name, which is how a component stream refers to it.
    EXPECT_EQ(GetClass("TEffectsEngine"), TEffectsEngine::StaticClass());
    const std::string text = AsText(&engine);
    // Compares the whole text, so any property the engine starts to stream will fail this test.
    EXPECT_EQ(text, "object EffectsEngine1: TEffectsEngine\r\nend\r\n");
}

} // namespace
} // namespace vx
