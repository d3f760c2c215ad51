/*
 * Turns single notes and textual tunes into a buffer of MIDI events, plays it through a MIDI
 * stream, and saves or loads the engine's settings. A play request ends any open stream and makes
 * a time-ordered note list; PlayEvents turns that into delta-timed events behind the controller
 * set-up, and PlayBuffer opens a stream and queues them. The stream answers through messages
 * handled in StreamWndProc, which set and clear streamOpen_, so waiting means pumping the main
 * loop. ready_ holds off further requests until the first event is reached, and a shared static
 * lets one engine own the output.
 */
#include "kernel/SBaseMidiMakeEngine.h"

#include "kernel/KernelMessages.h"
#include "kernel/KernelUnitSections.h"
#include "kernel/MidiStreamOut.h"
#include "rtl/ClassesFiler.h"
#include "rtl/Dialogs.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

namespace vx {

namespace {

// At 120 beats a minute, 50 ticks a quarter note make 100 ticks a second: a duration of 50 lasts
// half a second, and cNoteOnTicks 50 seconds.
constexpr uint32_t cTimeDivision = 50;
// A stream buffer stays below this many bytes.
constexpr uint32_t cMaxEventBufferSize = 65536;
constexpr uint32_t cShortEventSize = 12;
constexpr uint32_t cNoteOnTicks = 5000;
constexpr uint32_t cDrumChannel = 9;
// Two digits of semitone stand before each name. A natural comes before its altered forms, so that
// searching for "D" stops at "02D" and not at "01D-".
constexpr const char* cNoteNameTable =
    "00C01C+01C#02D01D-03D+03D#04E03E-05F06F+06F#07G06G-08G+08G#09A08A-10A+10A#11B10B-";

constexpr size_t cVmeHeaderSize = 88;
constexpr const char* cVmeTitle = "Tarvenhold MidiMakeEngine File";
constexpr int32_t cVmeMagic = 44444;
constexpr int32_t cVmeVersion = 1;
constexpr int cVmeBufferSize = 16384;

// The longest the engine waits for its stream's messages, in milliseconds.
constexpr uint64_t cStreamWaitLimit = 2000;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool ReadNumber(const std::string& text, int32_t& value)
{
    // Nine digits at most keep std::stoi inside 32 bits. Signs are refused, and value is left
    // alone on failure.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), IsDigit))
        return false;
    value = std::stoi(text);
    return true;
}

// The semitone of a note name, -1 for a name that is not in the table.
int32_t Semitone(const std::string& name)
{
    const std::string table = cNoteNameTable;
    const size_t at = table.find(name);
    int32_t semitone = -1;
    // The two characters before the match must be digits, which rejects a hit inside an entry:
    // "C#" reads "01" and gives 1, while a lone "#" reads "1C" and gives -1.
    if (at == std::string::npos || at < 2 || !ReadNumber(table.substr(at - 2, 2), semitone))
        return -1;
    return semitone;
}

int RankOfKind(uint8_t kind)
{
    // The lower rank goes first where ParseNotes sorts events of the same tick.
    return kind == cMidiProgramChange ? 0 : kind == cMidiNoteOff ? 1 : 2;
}

// Duration and Loops: a 32-bit integer, or the 64-bit form that values above 2,147,483,647 are written in.
uint32_t ReadCardinal(TReader& reader)
{
    if (reader.NextValue() != vaInt64)
        return static_cast<uint32_t>(reader.ReadInteger());
    const int64_t value = reader.ReadInt64();
    if (value < 0 || value > int64_t(UINT32_MAX))
        throw EReadError("Stream read error");
    return static_cast<uint32_t>(value);
}

} // namespace

// Numbers start at 1, so that 0 in MidiOwnerInstance can mean that no engine owns the output.
int32_t TMidiMakeEngine::NextMidiInstance = 1;
int32_t TMidiMakeEngine::MidiOwnerInstance = 0;

// The target of the stream's messages: a message posted to a freed engine is dropped with it.
struct TMidiMakeEngine::TCallbackWindow {
    TMainLoop* Loop;
    ~TCallbackWindow() { Loop->RemovePosted(this); }
};

TMidiMakeEngine::TMidiMakeEngine(TComponent* AOwner) : TComponent(AOwner)
{
    deviceID_ = MIDI_MAPPER;
    currentChannel_ = channel_;
    Clear();
    playing_ = looping_ = streamOpen_ = false;
    instanceNumber_ = NextMidiInstance++;
    CallbackWindow = std::make_unique<TCallbackWindow>(TCallbackWindow{&MainLoop()});
    ready_ = true;
    // Looks for a device: without one the engine starts inactive and the error message is sent.
    SetActive(true);
}

TMidiMakeEngine::~TMidiMakeEngine()
{
    // With looping off, the done message closes the stream instead of queuing another pass.
    looping_ = false;
    // Also a stream whose first event has not been reached yet is ended.
    if (streamOpen_)
        MidiStreamStop(StreamHandle);
    PumpWhile([this] { return streamOpen_; });
    // Reached with an open stream only when the wait ran out before the closed message came.
    if (streamOpen_)
        CloseStream();
    if (MidiOwnerInstance == instanceNumber_)
        MidiOwnerInstance = 0;
    // Goes last, since PumpWhile takes its loop from here. Dropping the posted messages keeps them
    // from calling into a freed engine.
    CallbackWindow.reset();
}

void TMidiMakeEngine::Publish(TPublisher& p)
{
    using M = TMidiMakeEngine;
    p.Property("Active", &M::PublishedActive, &M::SetActive);
    p.Property("Volume", &M::Volume, &M::SetVolume);
    p.Property("Pan", &M::Pan, &M::SetPan);
    p.Property("Reverb", &M::Reverb, &M::SetReverb);
    p.Property("Chorus", &M::Chorus, &M::SetChorus);
    p.Property("Sustain", &M::Sustain, &M::SetSustain);
    p.Property("Modulation", &M::Modulation, &M::SetModulation);
    p.Property("PitchBend", &M::PitchBend, &M::SetPitchBend);
    p.Property("PBDelay", &M::PBDelay, &M::SetPBDelay);
    p.Property("PBDuration", &M::PBDuration, &M::SetPBDuration);
    p.Property("Duration", &M::Duration, &M::SetDuration);
    p.Property("Note", &M::Note, &M::SetNote);
    p.Property("Octave", &M::Octave, &M::SetOctave);
    p.Property("Instrument", &M::Instrument, &M::SetInstrument);
    p.Property("Channel", &M::Channel, &M::SetChannel);
    p.Property("Loops", &M::Loops, &M::SetLoops);
    p.Property("MidiText", &M::MidiText, &M::SetMidiText);
}

int32_t TMidiMakeEngine::ClampMidiValue(int32_t value, int32_t min, int32_t max)
{
    if (value >= min && value <= max)
        return value;
    // The user is told only in the designer; at run time the value is clamped silently, so -5 in a
    // range of 0 to 100 becomes 0.
    if (ComponentState().Contains(csDesigning))
        MessageBox("Value must be between " + std::to_string(min) + " and " + std::to_string(max), "Error", MB_OK);
    return value < min ? min : max;
}

void TMidiMakeEngine::Clear()
{
    if (playing_)
        Stop();
    volume_ = 100;
    pan_ = 0;
    reverb_ = 0;
    chorus_ = 0;
    sustain_ = false;
    modulation_ = 0;
    pitchBend_ = 0;
    pbDelay_ = 0;
    pbDuration_ = 100;
    duration_ = 50;
    note_ = mgC;
    octave_ = 4;
    instrument_ = mgAcousticGrandPiano;
    channel_ = mgCh01;
    loops_ = 1;
    midiText_.clear();
}

bool TMidiMakeEngine::PublishedActive() const
{
    // A design saved where no device exists still stores the wish for an active engine, not the
    // failed state.
    return ComponentState().Contains(csWriting) ? activeWish_ : active_;
}

void TMidiMakeEngine::SetActive(bool value)
{
    activeWish_ = value;
    if (MidiAvailable()) {
        // Switching off also ends playback and puts the note, text, volume and other sound
        // properties back to their defaults.
        if (!value)
            Clear();
        active_ = value;
    } else {
        active_ = false;
        SendKernelMessage(this, "Error: No Midi Device Found.", 1);
    }
}

void TMidiMakeEngine::SetChannelFromVal(int32_t val)
{
    if (val >= 0 && val < 16)
        SetChannel(static_cast<TMGChannel>(val));
}

bool TMidiMakeEngine::SetDevice(int32_t Device)
{
    // Kept even when the answer is false; later probes and plays then use this number.
    deviceID_ = Device;
    const int32_t count = MidiOutGetNumDevs();
    return count > 0 && Device >= MIDI_MAPPER && Device < count;
}

bool TMidiMakeEngine::MidiAvailable()
{
    // An open stream is proof enough; the probe would open the device a second time.
    return streamOpen_ || MidiOutProbe(deviceID_) == MMSYSERR_NOERROR;
}

template <typename TCondition> void TMidiMakeEngine::PumpWhile(TCondition condition)
{
    TMainLoop& loop = *CallbackWindow->Loop;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(cStreamWaitLimit);
    // The messages that change the condition are delivered by this loop, so sleeping alone would
    // wait in vain. The wait ends after two seconds at the latest, and callers must test the
    // condition again afterwards.
    while (condition() && std::chrono::steady_clock::now() < deadline)
        if (!loop.ProcessMessages())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool TMidiMakeEngine::EndRequest(bool result)
{
    // Without an open stream no position message will come to set ready_, and every later request
    // would be refused. With one open, ready_ waits for the first event.
    if (!streamOpen_)
        ready_ = true;
    return result;
}

bool TMidiMakeEngine::PrepareToPlay()
{
    // Also refuses a request while the one before it has not reached its first event.
    if (!ready_ || !MidiAvailable())
        return false;
    // Cleared before pumping, so that a play request made by a message handled during the wait is
    // turned away.
    ready_ = false;
    looping_ = false;
    if (streamOpen_) {
        MidiStreamStop(StreamHandle);
        PumpWhile([this] { return streamOpen_; });
    }
    return true;
}

void TMidiMakeEngine::Stop()
{
    looping_ = false;
    // Before the first event is reached the stream is not cut off; with looping_ false it closes
    // at its next done message.
    if (streamOpen_ && ready_)
        MidiStreamStop(StreamHandle);
}

bool TMidiMakeEngine::Play()
{
    if (!active_)
        return false;
    // The text takes precedence; note and octave count only when it is empty. A note_ of 0 in
    // octave 4 is key 48.
    if (!midiText_.empty())
        return PlayString(midiText_);
    return PlayNote(note_ + octave_ * 12);
}

bool TMidiMakeEngine::PlayNoteList(int32_t NoteVal, uint32_t offTime)
{
    if (!active_ || !PrepareToPlay())
        return false;
    loopsLeft_ = loops_;
    currentChannel_ = channel_;
    std::vector<TMidiNoteEvent> list;
    uint8_t channel = static_cast<uint8_t>(currentChannel_);
    if (currentChannel_ != cDrumChannel) {
        // Instruments from 128 up are drum sounds, played on the drum channel where the key
        // chooses the sound.
        if (instrument_ >= 128)
            channel = cDrumChannel;
        list.push_back({0, cMidiProgramChange, instrument_, channel});
    }
    const int32_t key = std::clamp(NoteVal, 0, 127);
    // For a drum instrument on an ordinary channel its number replaces the key, and PlayEvents
    // converts it. When the engine itself is set to the drum channel, the caller's key is kept.
    const int32_t value = channel == cDrumChannel && currentChannel_ != cDrumChannel ? instrument_ : key;
    list.push_back({0, cMidiNoteOn, value, channel});
    list.push_back({offTime, cMidiNoteOff, value, channel});
    // Remembered so that NoteOff releases the same note, even if the properties have changed
    // since.
    lastNoteValue_ = value;
    lastNoteChannel_ = channel;
    return EndRequest(PlayEvents(true, list));
}

bool TMidiMakeEngine::PlayNote(int32_t NoteVal)
{
    return PlayNoteList(NoteVal, duration_);
}

bool TMidiMakeEngine::NoteOn(int32_t NoteVal)
{
    // The note carries its own end after cNoteOnTicks, in case NoteOff is not called.
    return PlayNoteList(NoteVal, cNoteOnTicks);
}

bool TMidiMakeEngine::NoteOff()
{
    if (!active_ || !PrepareToPlay())
        return false;
    currentChannel_ = channel_;
    loopsLeft_ = loops_;
    // A negative value means that no note has been played yet; the release then goes to the note
    // the properties describe.
    if (lastNoteValue_ < 0) {
        lastNoteValue_ = std::clamp(note_ + octave_ * 12, 0, 127);
        lastNoteChannel_ = static_cast<uint8_t>(channel_);
    }
    return EndRequest(PlayEvents(false, {{0, cMidiNoteOff, lastNoteValue_, lastNoteChannel_}}));
}

bool TMidiMakeEngine::PlayString(const std::string& Notes)
{
    // Empty text is refused before PrepareToPlay, so it does not end what is playing. Text without
    // a usable note is found out only after the old stream has been stopped.
    if (Notes.empty() || !active_ || !PrepareToPlay())
        return false;
    loopsLeft_ = loops_;
    currentChannel_ = channel_;
    bool together = false;
    const std::vector<TMidiNoteEvent> list = ParseNotes(Notes, together);
    if (list.empty())
        return EndRequest(false);
    return EndRequest(PlayEvents(together, list));
}

// Items are "delay;note;duration", separated by commas, and each delay counts from the start of
// the item before. With a duration of 50 and octave 4, "0;C4,50;E4" gives key 48 on at 0 and off
// at 50, then key 52 on at 50 and off at 100. Octave, delay and duration carry over to later items
// that leave them out.
std::vector<TMidiNoteEvent> TMidiMakeEngine::ParseNotes(const std::string& notes, bool& together)
{
    std::string text;
    for (char c : UpperCase(Trim(notes)))
        if (c != ' ')
            text += c;
    std::vector<TMidiNoteEvent> list;
    together = true;
    int32_t delay = 0;
    int32_t duration = static_cast<int32_t>(std::min<uint32_t>(duration_, INT32_MAX));
    int32_t octave = octave_;
    bool durationSeen = false;
    int32_t firstDuration = 0;
    // Event times are 32-bit ticks: the start adds up in 64 bits, and what would pass that range is left out.
    constexpr uint64_t cLastTick = UINT32_MAX;
    uint64_t start = 0;
    uint8_t channel = instrument_ >= 128 || channel_ == cDrumChannel ? cDrumChannel : static_cast<uint8_t>(channel_);
    int32_t drum = instrument_;

    size_t from = 0;
    while (from <= text.size()) {
        size_t comma = text.find(',', from);
        if (comma == std::string::npos)
            comma = text.size();
        std::string item = text.substr(from, comma - from);
        const bool last = comma >= text.size();
        from = comma + 1;
        if (item.empty()) {
            if (last)
                break;
            continue;
        }
        item = Trim(item);
        if (item.empty())
            break;
        // The next steps fill in missing fields: with a last delay of 50 and duration of 50, "C"
        // becomes ";C", "50;C", "50;C;" and at last "50;C;50".
        if (!IsDigit(item[0]))
            item = ";" + item;
        if (item[0] == ';')
            item = std::to_string(delay) + item;
        if (std::count(item.begin(), item.end(), ';') == 1)
            item += ';';
        if (item.back() == ';')
            item += std::to_string(duration);

        const size_t first = item.find(';');
        const size_t second = item.find(';', first + 1);
        int32_t itemDelay = 0, itemDuration = 0;
        const bool delayValid = ReadNumber(item.substr(0, first), itemDelay);
        const bool durationValid = second != std::string::npos && ReadNumber(item.substr(second + 1), itemDuration);
        if (delayValid)
            delay = itemDelay;
        // A duration of 0 is accepted but keeps the previous one.
        if (durationValid && itemDuration > 0)
            duration = itemDuration;
        if (!delayValid || !durationValid)
            continue;
        // together stays true only while each delay is 0 and the durations are equal, as in a
        // chord. PlayString passes it on as the permission to bend the pitch.
        if (itemDelay != 0)
            together = false;
        if (!durationSeen) {
            durationSeen = true;
            firstDuration = duration;
        } else if (duration != firstDuration) {
            together = false;
        }
        // Advanced before the note is read, so an item with an unreadable note still takes up its
        // delay.
        start += static_cast<uint64_t>(std::max(delay, 0));

        const std::string note = item.substr(first + 1, second - first - 1);
        if (note.empty())
            continue;
        int32_t number = 0;
        if (note[0] == 'I') {
            if (!ReadNumber(note.substr(1), number) || number > mgOpenTriangle)
                continue;
            // When the engine is set to the drum channel, instrument changes in the text are
            // ignored.
            if (currentChannel_ == cDrumChannel)
                continue;
            // A drum number moves the following notes to the drum channel, where it replaces their
            // key; a number below 128 brings them back to the engine's own channel.
            if (number >= 128) {
                channel = cDrumChannel;
                drum = number;
            } else {
                channel = static_cast<uint8_t>(currentChannel_);
            }
            if (start <= cLastTick)
                list.push_back({static_cast<uint32_t>(start), cMidiProgramChange, number, channel});
            continue;
        }
        int32_t key = 0;
        if (note[0] == 'N') {
            if (!ReadNumber(note.substr(1), key) || key > 127)
                continue;
        } else {
            // A second character that is not a digit belongs to the name: "C#5" splits into "C#"
            // and octave 5, which makes key 1 + 60 = 61.
            const size_t nameLength = note.size() >= 2 && !IsDigit(note[1]) ? 2 : 1;
            const std::string name = note.substr(0, nameLength);
            if (note.size() > nameLength && IsDigit(note.back())) {
                int32_t read = 0;
                if (!ReadNumber(note.substr(nameLength), read) || read > 10)
                    continue;
                octave = read;
            } else if (note.size() > nameLength) {
                continue;
            }
            const int32_t semitone = Semitone(name);
            if (semitone < 0)
                continue;
            key = semitone + octave * 12;
            // In octave 10, "G" is key 127 and is kept, while "G#" would be 128 and is left out.
            if (key > 127)
                continue;
        }
        const int32_t value = channel == cDrumChannel && channel_ != cDrumChannel ? drum : key;
        if (start + static_cast<uint64_t>(duration) > cLastTick)
            continue;
        list.push_back({static_cast<uint32_t>(start), cMidiNoteOn, value, channel});
        list.push_back({static_cast<uint32_t>(start + static_cast<uint64_t>(duration)), cMidiNoteOff, value, channel});
    }
    // On one tick: program changes, then note offs, then note ons, so that a repeated note is not cut by the end
    // of the one before it.
    std::stable_sort(list.begin(), list.end(), [](const TMidiNoteEvent& a, const TMidiNoteEvent& b) {
        if (a.Time != b.Time)
            return a.Time < b.Time;
        return RankOfKind(a.Kind) < RankOfKind(b.Kind);
    });
    return list;
}

bool TMidiMakeEngine::AddEvent(uint32_t delta, uint32_t event)
{
    // The size must stay below the limit after adding: 5461 events fill 65532 bytes, and the next
    // one is left out.
    if (EventBufferSize + cShortEventSize >= cMaxEventBufferSize)
        return false;
    const uint32_t words[3] = {delta, 0, event};
    const auto* bytes = reinterpret_cast<const uint8_t*>(words);
    EventBuffer.insert(EventBuffer.end(), bytes, bytes + cShortEventSize);
    EventBufferSize += cShortEventSize;
    ++EventCount;
    return true;
}

void TMidiMakeEngine::AddShort(uint32_t delta, uint32_t status, uint32_t data1, uint32_t data2, bool callback)
{
    // The status takes the low byte and the data bytes the two above it: 0x90 with key 60 and
    // velocity 127 packs to 0x7F3C90. The callback flag lies above them all.
    AddEvent(delta, status | (data1 & 0x7F) << 8 | (data2 & 0x7F) << 16 | (callback ? MEVT_F_CALLBACK : 0));
}

void TMidiMakeEngine::PitchBendRamp(uint32_t Delta, uint32_t channel)
{
    if (Delta == 0 || pbDuration_ == 0 || pitchBend_ == 0 || pbDelay_ == 100)
        return;
    // The bend waits for pbDelay_ percent of Delta, then takes one step a tick for pbDuration_
    // percent of the rest. With Delta 50, delay 0, duration 100 and pitchBend_ 60 there are 50
    // steps of 81, ending at 8192 + 4050 = 12242.
    const int64_t start = int64_t(Delta) * pbDelay_ / 100;
    const int64_t steps = pbDuration_ * (int64_t(Delta) - start) / 100;
    if (steps == 0 || steps > 8191)
        return;
    const int32_t step = static_cast<int32_t>(pitchBend_ * 8191 / 120 / steps);
    // 8192 is the centre of the 14-bit pitch wheel, which is sent as two 7-bit halves, the low one
    // first.
    int32_t value = 8192;
    for (int64_t i = 0; i < steps; ++i) {
        value += step;
        AddShort(i == 0 ? static_cast<uint32_t>(start + 1) : 1, 0xE0 + channel, static_cast<uint32_t>(value) & 0x7F,
                 static_cast<uint32_t>(value) >> 7 & 0x7F);
    }
}

bool TMidiMakeEngine::PlayEvents(bool BendAllowed, const std::vector<TMidiNoteEvent>& list)
{
    // Ownership is taken in PlayBuffer and given back in the destructor, so other engines are
    // refused until the owner is destroyed.
    if (MidiOwnerInstance != 0 && MidiOwnerInstance != instanceNumber_)
        return false;
    currentChannel_ = channel_;
    const uint32_t ch = currentChannel_;
    EventBuffer.clear();
    EventBufferSize = 0;
    EventCount = 0;
    EventBuffer.reserve(cMaxEventBufferSize);

    // Resets the channel's controllers. As the first event it also carries the callback flag, and
    // its position message is what makes the engine ready for the next request.
    AddShort(0, 0xB0 + ch, 121, 0, true);
    AddShort(0, 0xB0 + cDrumChannel, 121, 0);
    // Controllers 100 and 101 at 0 select the pitch bend range, controller 6 sets it to 12
    // semitones, and 127 in both deselects it again, so that later data entry cannot change it. At
    // this range a pitchBend_ of 60 bends by about six semitones.
    AddShort(0, 0xB0 + ch, 100, 0);
    AddShort(0, 0xB0 + ch, 101, 0);
    AddShort(0, 0xB0 + ch, 6, 12);
    AddShort(0, 0xB0 + ch, 100, 127);
    AddShort(0, 0xB0 + ch, 101, 127);
    // A pan of -100 gives 1, 0 gives the centre 64 and 100 gives 127. Pan and volume go to the
    // drum channel as well, because drum instruments sound there.
    const auto pan = static_cast<uint32_t>(64 + pan_ * 63 / 100);
    AddShort(0, 0xB0 + ch, 10, pan);
    AddShort(0, 0xB0 + cDrumChannel, 10, pan);
    AddShort(0, 0xB0 + ch, 1, static_cast<uint32_t>(modulation_ * 127 / 100));
    const auto volume = static_cast<uint32_t>(volume_ * 127 / 100);
    AddShort(0, 0xB0 + ch, 7, volume);
    AddShort(0, 0xB0 + cDrumChannel, 7, volume);
    AddShort(0, 0xB0 + ch, 64, sustain_ ? 127 : 0);
    AddShort(0, 0xB0 + ch, 91, static_cast<uint32_t>(reverb_ * 127 / 100));
    AddShort(0, 0xB0 + ch, 93, static_cast<uint32_t>(chorus_ * 127 / 100));

    // A program is a 7-bit data byte: the drum instruments (128 and above) go out as 127.
    if (list.empty() || list.front().Kind != cMidiProgramChange)
        AddShort(0, 0xC0 + ch, static_cast<uint32_t>(std::min<int32_t>(instrument_, 127)), 0);
    uint32_t previous = 0;
    bool firstNoteOff = true;
    for (const TMidiNoteEvent& e : list) {
        // List times are absolute and the subtraction is unsigned, so the list must be in time
        // order.
        const uint32_t delta = e.Time - previous;
        previous = e.Time;
        if (e.Kind == cMidiProgramChange) {
            AddShort(delta, 0xC0 + e.Channel, static_cast<uint32_t>(std::clamp(e.Value, 0, 127)), 0);
            continue;
        }
        int32_t key = std::clamp(e.Value, 0, 127);
        // Maps the drum instrument numbers to percussion keys: 128 becomes 35. The clamp keeps
        // other values within 35 to 81.
        if (e.Channel == cDrumChannel && ch != cDrumChannel)
            key = std::clamp(e.Value - 93, 35, 81);
        // The ramp goes in once, ahead of the first note off, and is measured from the ticks
        // leading up to it.
        if (e.Kind == cMidiNoteOff && firstNoteOff) {
            firstNoteOff = false;
            if (pitchBend_ != 0 && BendAllowed)
                PitchBendRamp(delta, e.Channel);
        }
        // A note ends as a note-on with velocity 0, which MIDI defines as a note off.
        AddShort(delta, 0x90 + e.Channel, static_cast<uint32_t>(key), e.Kind == cMidiNoteOn ? 127 : 0);
    }
    return PlayBuffer();
}

bool TMidiMakeEngine::PlayBuffer()
{
    PumpWhile([this] { return streamOpen_; });
    if (streamOpen_)
        return false;
    HMIDISTRM handle = 0;
    if (MidiStreamOpen(
            handle, deviceID_, [this](uint32_t message) { StreamWndProc(message); }, CallbackWindow.get()) !=
        MMSYSERR_NOERROR)
        return false;
    StreamHandle = handle;
    // A successful open call is not enough: the stream counts as open once the main loop has
    // delivered MOM_OPEN.
    PumpWhile([this] { return !streamOpen_; });
    if (!streamOpen_) {
        // No opened message came in time, so the handle is given back at once and the play fails.
        MidiStreamClose(handle);
        StreamHandle = 0;
        return false;
    }
    MidiOwnerInstance = instanceNumber_;
    MidiOutReset(StreamHandle);
    // A stream that cannot be started is closed again: left open, it would hold the device and every later
    // play would wait for it in vain.
    const auto fail = [this] {
        looping_ = false;
        CloseStream();
        PumpWhile([this] { return streamOpen_; });
        return false;
    };
    if (MidiStreamSetTimeDivision(StreamHandle, cTimeDivision) != MMSYSERR_NOERROR)
        return fail();
    // StreamWndProc queues the same bytes again for later passes, so EventBuffer must stay
    // unchanged until CloseStream.
    if (MidiOutPrepareHeader(StreamHandle, EventBuffer.data(), EventBufferSize) != MMSYSERR_NOERROR ||
        MidiStreamOut(StreamHandle, EventBuffer.data(), EventBufferSize) != MMSYSERR_NOERROR)
        return fail();
    // For repeats the second pass is queued at once, so one is waiting when the first ends. A
    // loops_ of 0 repeats without end.
    if (loops_ != 1 && MidiStreamOut(StreamHandle, EventBuffer.data(), EventBufferSize) != MMSYSERR_NOERROR)
        return fail();
    if (MidiStreamRestart(StreamHandle) != MMSYSERR_NOERROR)
        return fail();
    return true;
}

void TMidiMakeEngine::CloseStream()
{
    MidiOutUnprepareHeader(StreamHandle);
    MidiStreamStop(StreamHandle);
    MidiOutReset(StreamHandle);
    EventBuffer.clear();
    EventBufferSize = 0;
    EventCount = 0;
    // streamOpen_ stays true until MOM_CLOSE arrives, so callers that need the stream gone must
    // pump for it.
    MidiStreamClose(StreamHandle);
}

void TMidiMakeEngine::StreamWndProc(uint32_t message)
{
    switch (message) {
    case MOM_OPEN:
        streamOpen_ = playing_ = looping_ = true;
        // Counted afresh for each stream, whatever was set before the opening.
        loopsLeft_ = loops_;
        break;
    case MOM_POSITIONCB:
        ready_ = true;
        break;
    case MOM_DONE:
        // A repeated sequence always has its next pass queued behind the one playing, so that the passes follow
        // each other without a gap: at each end, the pass after the next one is queued while more remain.
        if (looping_ && (loopsLeft_ == 0 || loopsLeft_ > 1)) {
            // With loops_ 3, two passes are queued at the start. The first end lowers the count to
            // 2 and queues the third pass; the second end lowers it to 1 and queues nothing; the
            // third end finds 1 and closes the stream. A count of 0 is never lowered, so it keeps
            // queuing.
            if (loopsLeft_ > 1)
                --loopsLeft_;
            if (loopsLeft_ == 0 || loopsLeft_ > 1)
                MidiStreamOut(StreamHandle, EventBuffer.data(), EventBufferSize);
            MidiStreamRestart(StreamHandle);
        } else {
            // Reached after the last pass, and also after any pass once Stop, a new request or the
            // destructor has cleared looping_.
            CloseStream();
        }
        break;
    case MOM_CLOSE:
        streamOpen_ = playing_ = looping_ = false;
        StreamHandle = 0;
        break;
    default:
        break;
    }
}

bool TMidiMakeEngine::SaveToStream(TStream& astream)
{
    // The 88-byte header holds the title's length, the title from byte 1, the magic number at 72
    // and the version at 76; the rest stays zero.
    std::array<uint8_t, cVmeHeaderSize> header{};
    header[0] = static_cast<uint8_t>(std::strlen(cVmeTitle));
    std::memcpy(header.data() + 1, cVmeTitle, header[0]);
    std::memcpy(header.data() + 72, &cVmeMagic, 4);
    std::memcpy(header.data() + 76, &cVmeVersion, 4);
    astream.WriteBuffer(header.data(), header.size());
    TWriter writer(astream, cVmeBufferSize);
    // The fields carry no names, so LoadFromStream must read them in exactly this order and with
    // the same types.
    writer.WriteInteger(volume_);
    writer.WriteInteger(pan_);
    writer.WriteInteger(reverb_);
    writer.WriteInteger(chorus_);
    writer.WriteInteger(modulation_);
    writer.WriteInteger(pitchBend_);
    writer.WriteInteger(pbDelay_);
    writer.WriteInteger(pbDuration_);
    // Widened to 64 bits, since an unsigned value above 2,147,483,647 would turn negative as an
    // int32; ReadCardinal takes both forms.
    writer.WriteInteger(int64_t(duration_));
    writer.WriteInteger(octave_);
    writer.WriteInteger(int64_t(loops_));
    writer.WriteBoolean(sustain_);
    writer.WriteWideString(UTF8Decode(midiText_));
    writer.WriteInteger(note_);
    writer.WriteInteger(instrument_);
    writer.WriteInteger(channel_);
    writer.FlushBuffer();
    return true;
}

bool TMidiMakeEngine::LoadFromStream(TStream& astream)
{
    std::array<uint8_t, cVmeHeaderSize> header{};
    if (astream.Read(header.data(), header.size()) != static_cast<int64_t>(header.size()))
        return false;
    int32_t magic = 0;
    std::memcpy(&magic, header.data() + 72, 4);
    // The magic number alone identifies the file; title and version are not compared. A short or
    // foreign header gives false, while a body that ends too early raises the reader's error.
    if (magic != cVmeMagic)
        return false;
    // Everything is read before anything is applied: a damaged body changes nothing.
    int32_t volume, pan, reverb, chorus, modulation, pitchBend, pbDelay, pbDuration, octave, note, instrument, channel;
    uint32_t duration, loops;
    bool sustain;
    std::string text;
    {
        TReader reader(astream, cVmeBufferSize);
        volume = reader.ReadInteger();
        pan = reader.ReadInteger();
        reverb = reader.ReadInteger();
        chorus = reader.ReadInteger();
        modulation = reader.ReadInteger();
        pitchBend = reader.ReadInteger();
        pbDelay = reader.ReadInteger();
        pbDuration = reader.ReadInteger();
        duration = ReadCardinal(reader);
        octave = reader.ReadInteger();
        loops = ReadCardinal(reader);
        sustain = reader.ReadBoolean();
        text = UTF8Encode(reader.ReadWideString());
        note = reader.ReadInteger();
        instrument = reader.ReadInteger();
        channel = reader.ReadInteger();
        // The reader fetches whole blocks, so this sets astream back to just behind the settings
        // for whoever reads on.
        reader.FlushBuffer();
    }
    SetVolume(volume);
    SetPan(pan);
    SetReverb(reverb);
    SetChorus(chorus);
    SetModulation(modulation);
    SetPitchBend(pitchBend);
    SetPBDelay(pbDelay);
    SetPBDuration(pbDuration);
    SetDuration(duration);
    SetOctave(octave);
    SetLoops(loops);
    SetSustain(sustain);
    SetMidiText(text);
    // The numbers come from a file, so they are clamped to the enumeration's range before the
    // cast.
    SetNote(static_cast<TMGNote>(ClampMidiValue(note, mgC, mgB)));
    SetInstrument(static_cast<TMGInstrument>(ClampMidiValue(instrument, mgAcousticGrandPiano, mgOpenTriangle)));
    SetChannel(static_cast<TMGChannel>(ClampMidiValue(channel, mgCh01, mgCh16)));
    return true;
}

bool TMidiMakeEngine::SaveToFile(const std::string& aFile)
{
    if (aFile.empty())
        return false;
    bool result = false;
    // SaveToStream runs inside the callback, so its answer is carried out through result.
    SaveFileSafely(aFile, [this, &result](TStream& stream) { result = SaveToStream(stream); });
    return result;
}

bool TMidiMakeEngine::LoadFromFile(const std::string& aFile)
{
    // A missing file gives false, but one that exists and cannot be opened raises the stream's
    // error.
    if (aFile.empty() || !FileExists(aFile))
        return false;
    TFileStream stream(aFile, fmOpenRead | fmShareDenyWrite);
    return LoadFromStream(stream);
}

// ---- Unit start-up ----

void SBaseMidiMakeEngineInitialization()
{
    RegisterClass(TMidiMakeEngine::StaticClass());
}

void SBaseMidiMakeEngineFinalization()
{
    UnRegisterClass(TMidiMakeEngine::StaticClass());
}

} // namespace vx
