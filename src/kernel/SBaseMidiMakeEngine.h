// The world's note synthesiser: composes short MIDI sequences from its settings (instrument, channel, note,
// octave, duration, volume, pan, effects, pitch bend) and plays them on a MIDI output. Every world has one,
// stored with the world. Settings outside their range are limited to the nearer bound.
#pragma once

#include "rtl/Classes.h"
#include "kernel/MidiStreamOut.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// The MIDI enumerations are stored as 32-bit integers: scripts and stored files may hand their clamping setters any
// Integer.
enum TMGNote : int32_t { mgC, mgCsharp, mgD, mgDsharp, mgE, mgF, mgFsharp, mgG, mgGsharp, mgA, mgAsharp, mgB };
VX_ENUM_TYPE(TMGNote, "mgC", "mgCsharp", "mgD", "mgDsharp", "mgE", "mgF", "mgFsharp", "mgG", "mgGsharp", "mgA",
             "mgAsharp", "mgB")

enum TMGChannel : int32_t {
    mgCh01,
    mgCh02,
    mgCh03,
    mgCh04,
    mgCh05,
    mgCh06,
    mgCh07,
    mgCh08,
    mgCh09,
    mgCh10,
    mgCh11,
    mgCh12,
    mgCh13,
    mgCh14,
    mgCh15,
    mgCh16
};
VX_ENUM_TYPE(TMGChannel, "mgCh01", "mgCh02", "mgCh03", "mgCh04", "mgCh05", "mgCh06", "mgCh07", "mgCh08", "mgCh09",
             "mgCh10", "mgCh11", "mgCh12", "mgCh13", "mgCh14", "mgCh15", "mgCh16")

// The 128 General MIDI programs in their standard order, then the 47 percussion keys 35..81 of channel 10.
enum TMGInstrument : int32_t {
    mgAcousticGrandPiano,
    mgBrightAcousticPiano,
    mgElectricGrandPiano,
    mgHonkyTonkPiano,
    mgElectricPiano1,
    mgElectricPiano2,
    mgHarpsichord,
    mgClavinet,
    mgCelesta,
    mgGlockenspiel,
    mgMusicBox,
    mgVibraphone,
    mgMarimba,
    mgXylophone,
    mgTubularBells,
    mgDulcimer,
    mgDrawbarOrgan,
    mgPercussiveOrgan,
    mgRockOrgan,
    mgChurchOrgan,
    mgReedOrgan,
    mgAccordion,
    mgHarmonica,
    mgTangoAccordion,
    mgAcousticNylonGuitar,
    mgAcousticSteelGuitar,
    mgJazzElectricGuitar,
    mgCleanElectricGuitar,
    mgMutedElectricGuitar,
    mgOverdrivenGuitar,
    mgDistortionGuitar,
    mgGuitarHarmonics,
    mgAcousticBass,
    mgFingeredElectricBass,
    mgPickedElectricBass,
    mgFretlessBass,
    mgSlapBass1,
    mgSlapBass2,
    mgSynthBass1,
    mgSynthBass2,
    mgViolin,
    mgViola,
    mgCello,
    mgContrabass,
    mgTremoloStrings,
    mgPizzicatoStrings,
    mgOrchestralHarp,
    mgTimpani,
    mgStringEnsemble1,
    mgStringEnsemble2,
    mgSynthStrings1,
    mgSynthStrings2,
    mgChoirAahs,
    mgVoiceOohs,
    mgSynthVoice,
    mgOrchestraHit,
    mgTrumpet,
    mgTrombone,
    mgTuba,
    mgMutedTrumpet,
    mgFrenchHorn,
    mgBrassSection,
    mgSynthBrass1,
    mgSynthBrass2,
    mgSopranoSax,
    mgAltoSax,
    mgTenorSax,
    mgBaritoneSax,
    mgOboe,
    mgEnglishHorn,
    mgBassoon,
    mgClarinet,
    mgPiccolo,
    mgFlute,
    mgRecorder,
    mgPanFlute,
    mgBlownBottle,
    mgShakuhachi,
    mgWhistle,
    mgOcarina,
    mgSquareLead,
    mgSawtoothLead,
    mgCalliopeLead,
    mgChiffLead,
    mgCharangLead,
    mgVoiceLead,
    mgFifthsLead,
    mgBassandLead,
    mgNewAgePad,
    mgWarmPad,
    mgPolySynthPad,
    mgChoirPad,
    mgBowedPad,
    mgMetallicPad,
    mgHaloPad,
    mgSweepPad,
    mgSynthFXRain,
    mgSynthFXSoundtrack,
    mgSynthFXCrystal,
    mgSynthFXAtmosphere,
    mgSynthFXBrightness,
    mgSynthFXGoblins,
    mgSynthFXEchoes,
    mgSynthFXSciFi,
    mgSitar,
    mgBanjo,
    mgShamisen,
    mgKoto,
    mgKalimba,
    mgBagpipe,
    mgFiddle,
    mgShanai,
    mgTinkleBell,
    mgAgogo,
    mgSteelDrums,
    mgWoodblock,
    mgTaikoDrum,
    mgMelodicTom,
    mgSynthDrum,
    mgReverseCymbal,
    mgGuitarFretNoise,
    mgBreathNoise,
    mgSeashore,
    mgBirdTweet,
    mgTelephoneRing,
    mgHelicopter,
    mgApplause,
    mgGunshot,
    mgAcousticBassDrum,
    mgBassDrum1,
    mgSideStick,
    mgAcousticSnare,
    mgHandClap,
    mgElectricSnare,
    mgLowFloorTom,
    mgClosedHiHat,
    mgHighFloorTom,
    mgPedalHiHat,
    mgLowTom,
    mgOpenHiHat,
    mgLowMidTom,
    mgHiMidTom,
    mgCrashCymbal1,
    mgHighTom,
    mgRideCymbal1,
    mgChineseCymbal,
    mgRideBell,
    mgTambourine,
    mgSplashCymbal,
    mgCowbell,
    mgCrashCymbal2,
    mgVibraslap,
    mgRideCymbal2,
    mgHiBongo,
    mgLowBongo,
    mgMuteHiConga,
    mgOpenHiConga,
    mgLowConga,
    mgHighTimbale,
    mgLowTimbale,
    mgHighAgogo,
    mgLowAgogo,
    mgCabasa,
    mgMaracas,
    mgShortWhistle,
    mgLongWhistle,
    mgShortGuiro,
    mgLongGuiro,
    mgClaves,
    mgHiWoodBlock,
    mgLowWoodBlock,
    mgMuteCuica,
    mgOpenCuica,
    mgMuteTriangle,
    mgOpenTriangle
};
VX_ENUM_TYPE(TMGInstrument, "mgAcousticGrandPiano", "mgBrightAcousticPiano", "mgElectricGrandPiano", "mgHonkyTonkPiano",
             "mgElectricPiano1", "mgElectricPiano2", "mgHarpsichord", "mgClavinet", "mgCelesta", "mgGlockenspiel",
             "mgMusicBox", "mgVibraphone", "mgMarimba", "mgXylophone", "mgTubularBells", "mgDulcimer", "mgDrawbarOrgan",
             "mgPercussiveOrgan", "mgRockOrgan", "mgChurchOrgan", "mgReedOrgan", "mgAccordion", "mgHarmonica",
             "mgTangoAccordion", "mgAcousticNylonGuitar", "mgAcousticSteelGuitar", "mgJazzElectricGuitar",
             "mgCleanElectricGuitar", "mgMutedElectricGuitar", "mgOverdrivenGuitar", "mgDistortionGuitar",
             "mgGuitarHarmonics", "mgAcousticBass", "mgFingeredElectricBass", "mgPickedElectricBass", "mgFretlessBass",
             "mgSlapBass1", "mgSlapBass2", "mgSynthBass1", "mgSynthBass2", "mgViolin", "mgViola", "mgCello",
             "mgContrabass", "mgTremoloStrings", "mgPizzicatoStrings", "mgOrchestralHarp", "mgTimpani",
             "mgStringEnsemble1", "mgStringEnsemble2", "mgSynthStrings1", "mgSynthStrings2", "mgChoirAahs",
             "mgVoiceOohs", "mgSynthVoice", "mgOrchestraHit", "mgTrumpet", "mgTrombone", "mgTuba", "mgMutedTrumpet",
             "mgFrenchHorn", "mgBrassSection", "mgSynthBrass1", "mgSynthBrass2", "mgSopranoSax", "mgAltoSax",
             "mgTenorSax", "mgBaritoneSax", "mgOboe", "mgEnglishHorn", "mgBassoon", "mgClarinet", "mgPiccolo",
             "mgFlute", "mgRecorder", "mgPanFlute", "mgBlownBottle", "mgShakuhachi", "mgWhistle", "mgOcarina",
             "mgSquareLead", "mgSawtoothLead", "mgCalliopeLead", "mgChiffLead", "mgCharangLead", "mgVoiceLead",
             "mgFifthsLead", "mgBassandLead", "mgNewAgePad", "mgWarmPad", "mgPolySynthPad", "mgChoirPad", "mgBowedPad",
             "mgMetallicPad", "mgHaloPad", "mgSweepPad", "mgSynthFXRain", "mgSynthFXSoundtrack", "mgSynthFXCrystal",
             "mgSynthFXAtmosphere", "mgSynthFXBrightness", "mgSynthFXGoblins", "mgSynthFXEchoes", "mgSynthFXSciFi",
             "mgSitar", "mgBanjo", "mgShamisen", "mgKoto", "mgKalimba", "mgBagpipe", "mgFiddle", "mgShanai",
             "mgTinkleBell", "mgAgogo", "mgSteelDrums", "mgWoodblock", "mgTaikoDrum", "mgMelodicTom", "mgSynthDrum",
             "mgReverseCymbal", "mgGuitarFretNoise", "mgBreathNoise", "mgSeashore", "mgBirdTweet", "mgTelephoneRing",
             "mgHelicopter", "mgApplause", "mgGunshot", "mgAcousticBassDrum", "mgBassDrum1", "mgSideStick",
             "mgAcousticSnare", "mgHandClap", "mgElectricSnare", "mgLowFloorTom", "mgClosedHiHat", "mgHighFloorTom",
             "mgPedalHiHat", "mgLowTom", "mgOpenHiHat", "mgLowMidTom", "mgHiMidTom", "mgCrashCymbal1", "mgHighTom",
             "mgRideCymbal1", "mgChineseCymbal", "mgRideBell", "mgTambourine", "mgSplashCymbal", "mgCowbell",
             "mgCrashCymbal2", "mgVibraslap", "mgRideCymbal2", "mgHiBongo", "mgLowBongo", "mgMuteHiConga",
             "mgOpenHiConga", "mgLowConga", "mgHighTimbale", "mgLowTimbale", "mgHighAgogo", "mgLowAgogo", "mgCabasa",
             "mgMaracas", "mgShortWhistle", "mgLongWhistle", "mgShortGuiro", "mgLongGuiro", "mgClaves", "mgHiWoodBlock",
             "mgLowWoodBlock", "mgMuteCuica", "mgOpenCuica", "mgMuteTriangle", "mgOpenTriangle")

class TMainLoop;

// An entry of the event list that a play request builds: ticks from the start, kind (6 program change, 8 note on,
// 9 note off), program or key, channel 0..15.
struct TMidiNoteEvent {
    uint32_t Time = 0;
    uint8_t Kind = 0;
    int32_t Value = 0;
    uint8_t Channel = 0;
};

inline constexpr uint8_t cMidiProgramChange = 6;
inline constexpr uint8_t cMidiNoteOn = 8;
inline constexpr uint8_t cMidiNoteOff = 9;

class TMidiMakeEngine : public TComponent {
    VX_CLASS(TMidiMakeEngine, TComponent)
public:
    explicit TMidiMakeEngine(TComponent* AOwner);
    // Stops what plays and waits for its stream to close; an engine that owned the MIDI output gives it up.
    ~TMidiMakeEngine() override;
    static void Publish(TPublisher& p);

    // Every setting back to its default (a playing sequence is stopped first).
    void Clear();
    // Sets Channel when 0 <= val < 16; ignores anything else.
    void SetChannelFromVal(int32_t val);
    // Stores the device; True when the system has MIDI outputs and Device is below their count (the mapper -1
    // included).
    bool SetDevice(int32_t Device);
    // True while a stream is open, else when the device answers.
    bool MidiAvailable();

    // The note string MidiText when there is one, else the note of Note and Octave.
    bool Play();
    // One note of Duration ticks (NoteVal limited to 0..127), with the instrument and channel settings.
    bool PlayNote(int32_t NoteVal);
    // A note held for 5,000 ticks or until NoteOff.
    bool NoteOn(int32_t NoteVal);
    // Ends the note of the last NoteOn.
    bool NoteOff();
    // Plays a note string: comma-separated items delay;note;duration (see ParseNotes).
    bool PlayString(const std::string& Notes);
    // Ends the sequence being played.
    void Stop();
    bool IsPlaying() const { return playing_; }

    // The VME file: an 88-byte header, then the settings as component-stream values. Loading refuses a file of
    // another kind (False) and raises on a damaged body, changing nothing in either case.
    bool SaveToStream(TStream& astream);
    bool LoadFromStream(TStream& astream);
    bool SaveToFile(const std::string& aFile);
    bool LoadFromFile(const std::string& aFile);

    // value limited to min..max; outside it, while designing, the author is also told the range.
    int32_t ClampMidiValue(int32_t value, int32_t min, int32_t max);

    bool Active() const { return active_; }
    // Without a MIDI output the engine stays inactive and reports the missing device; the wish is kept apart, and
    // it is what the engine's stored form holds, so that a world saved where no output opens keeps it.
    void SetActive(bool value);
    int32_t Volume() const { return volume_; }
    void SetVolume(int32_t value) { volume_ = ClampMidiValue(value, 0, 100); }
    int32_t Pan() const { return pan_; }
    void SetPan(int32_t value) { pan_ = ClampMidiValue(value, -100, 100); }
    int32_t Reverb() const { return reverb_; }
    void SetReverb(int32_t value) { reverb_ = ClampMidiValue(value, 0, 100); }
    int32_t Chorus() const { return chorus_; }
    void SetChorus(int32_t value) { chorus_ = ClampMidiValue(value, 0, 100); }
    bool Sustain() const { return sustain_; }
    void SetSustain(bool value) { sustain_ = value; }
    int32_t Modulation() const { return modulation_; }
    void SetModulation(int32_t value) { modulation_ = ClampMidiValue(value, 0, 100); }
    // Tenths of a semitone.
    int32_t PitchBend() const { return pitchBend_; }
    void SetPitchBend(int32_t value) { pitchBend_ = ClampMidiValue(value, -120, 120); }
    // Percent of the note before the bend starts.
    int32_t PBDelay() const { return pbDelay_; }
    void SetPBDelay(int32_t value) { pbDelay_ = ClampMidiValue(value, 0, 100); }
    // Percent of the rest of the note that the bend takes.
    int32_t PBDuration() const { return pbDuration_; }
    void SetPBDuration(int32_t value) { pbDuration_ = ClampMidiValue(value, 0, 100); }
    // In ticks of 10 ms.
    uint32_t Duration() const { return duration_; }
    void SetDuration(uint32_t value) { duration_ = value; }
    TMGNote Note() const { return note_; }
    void SetNote(TMGNote value) { note_ = static_cast<TMGNote>(ClampMidiValue(value, mgC, mgB)); }
    int32_t Octave() const { return octave_; }
    void SetOctave(int32_t value) { octave_ = ClampMidiValue(value, 0, 10); }
    TMGInstrument Instrument() const { return instrument_; }
    void SetInstrument(TMGInstrument value)
    {
        instrument_ = static_cast<TMGInstrument>(ClampMidiValue(value, mgAcousticGrandPiano, mgOpenTriangle));
    }
    TMGChannel Channel() const { return channel_; }
    void SetChannel(TMGChannel value) { channel_ = static_cast<TMGChannel>(ClampMidiValue(value, mgCh01, mgCh16)); }
    // 0 repeats the sequence until stopped.
    uint32_t Loops() const { return loops_; }
    void SetLoops(uint32_t value) { loops_ = value; }
    const std::string& MidiText() const { return midiText_; }
    void SetMidiText(const std::string& value) { midiText_ = value; }

    int32_t DeviceID() const { return deviceID_; }
    // False from a play request until its stream has reached its first event.
    bool Ready() const { return ready_; }
    int32_t InstanceNumber() const { return instanceNumber_; }

    // The instance number of the next engine, and that of the engine that played last (0: none).
    static int32_t NextMidiInstance;
    static int32_t MidiOwnerInstance;

private:
    struct TCallbackWindow;

    // The event list of a note string; together: every item starts at once with one duration.
    std::vector<TMidiNoteEvent> ParseNotes(const std::string& notes, bool& together);
    bool PlayEvents(bool BendAllowed, const std::vector<TMidiNoteEvent>& list);
    bool AddEvent(uint32_t delta, uint32_t event);
    void AddShort(uint32_t delta, uint32_t status, uint32_t data1, uint32_t data2, bool callback = false);
    void PitchBendRamp(uint32_t Delta, uint32_t channel);
    bool PlayBuffer();
    bool PrepareToPlay();
    bool PlayNoteList(int32_t NoteVal, uint32_t offTime);
    void StreamWndProc(uint32_t message);
    void CloseStream();
    // Pumps the main loop while condition holds (bounded, so that a lost device cannot hang the caller).
    template <typename TCondition> void PumpWhile(TCondition condition);
    // A request that opened no stream leaves the engine ready for the next one.
    bool EndRequest(bool result);

    // The published Active: the wish while the engine is written, the device state otherwise.
    bool PublishedActive() const;

    bool active_ = false;
    bool activeWish_ = false;
    int32_t volume_ = 100;
    int32_t pan_ = 0;
    int32_t reverb_ = 0;
    int32_t chorus_ = 0;
    bool sustain_ = false;
    int32_t modulation_ = 0;
    int32_t pitchBend_ = 0;
    int32_t pbDelay_ = 0;
    int32_t pbDuration_ = 100;
    uint32_t duration_ = 50;
    TMGNote note_ = mgC;
    int32_t octave_ = 4;
    TMGInstrument instrument_ = mgAcousticGrandPiano;
    TMGChannel channel_ = mgCh01;
    uint32_t loops_ = 1;
    std::string midiText_;

    int32_t deviceID_ = MIDI_MAPPER;
    uint32_t StreamHandle = 0;
    std::vector<uint8_t> EventBuffer;
    uint32_t EventBufferSize = 0;
    uint32_t EventCount = 0;
    bool streamOpen_ = false;
    bool playing_ = false;
    bool looping_ = false;
    uint32_t loopsLeft_ = 0;
    bool ready_ = true;
    int32_t instanceNumber_ = 0;
    std::unique_ptr<TCallbackWindow> CallbackWindow;
    uint32_t currentChannel_ = 0;
    // The key (or drum) and channel of the last NoteOn.
    int32_t lastNoteValue_ = -1;
    uint8_t lastNoteChannel_ = 0;
};

} // namespace vx
