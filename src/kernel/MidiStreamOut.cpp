/*
 * Plays MIDI stream buffers through a FluidSynth synthesiser into a voice of the audio output,
 * behind functions shaped like the Windows midiStream calls. Opening makes a shared stream state
 * with its synthesiser, MidiStreamOut copies buffers into it, and MidiStreamRestart creates the
 * voice whose pulls send due events and render the frames between them. Messages reach the
 * callback through the main loop; those that playing brings wait until a timer finds their frame
 * heard. A closed stream drains until its notes have died away. The audio output is called with
 * neither the stream table nor a stream locked.
 */
#include "kernel/MidiStreamOut.h"

#include "engine/effects/AudioOutput.h"
#include "kernel/GMSynth.h"
#include "kernel/FluidSynthLibrary.h"
#include "kernel/KernelUnitSections.h"
#include "rtl/MainLoop.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace vx {

namespace {

// The synthesiser's routines; everything below runs on a synthesiser made, which found them.
const TFluidSynthRoutines& Fluid()
{
    return *FluidSynthRoutines();
}

// An event is three 32-bit words: the delta in ticks, a word that is skipped here, and the event
// itself.
constexpr size_t cEventSize = 12;
constexpr uint32_t cDefaultDivision = 96;
// At most this long a closed stream's last notes may ring on, in seconds.
constexpr uint64_t cMaxTailSeconds = 2;
// How often the messages of heard events are posted, in milliseconds.
constexpr uint32_t cMessageInterval = 10;

// A stream's state, shared by its handle and its voice's pull. Everything after the settings is guarded by lock.
struct TMidiStreamState {
    std::mutex lock;
    // Empty once the stream has been released, so it may be used only while the stream is open or
    // still draining.
    std::unique_ptr<TGMSynthesizer> synth;
    int32_t frequency = 44100;
    TMidiStreamCallback callback;
    const void* target = nullptr;
    TMainLoop* loop = nullptr;
    int32_t voice = 0;
    TMainLoop::TTimerHandle timer = 0;
    // The loop's clock when the voice started: frame f of the voice is heard at startTick + f / frequency.
    uint64_t startTick = 0;

    uint32_t division = cDefaultDivision;
    bool prepared = false;
    // Events are sent only while running and queued both hold: a queued buffer waits for
    // MidiStreamRestart, and a running stream without a buffer renders on without events.
    bool running = false;
    bool queued = false;
    std::vector<uint8_t> events;
    // Buffers queued behind the one playing; each starts on the frame where the one before it ended.
    std::deque<std::vector<uint8_t>> waiting;
    // Byte offset of the next event in events; it moves in steps of cEventSize.
    size_t next = 0;
    // Frames played of the queued buffer, and the tick of the last event sent.
    uint64_t frame = 0;
    uint64_t tick = 0;
    // closed stops the events and begins the tail; ended follows when the tail is over, and from
    // then on Pull gives no frames.
    bool closed = false;
    bool ended = false;
    uint64_t tailFrames = 0;
    // Frames the voice has been given, and the messages of events rendered but not yet heard, by frame.
    uint64_t rendered = 0;
    std::vector<std::pair<uint64_t, uint32_t>> pending;

    // The callback is copied into the posted call, so delivering the message does not need this
    // state any more.
    void Post(uint32_t message)
    {
        loop->Post([callback = callback, message] { callback(message); }, target);
    }

    // A quarter note of division ticks lasts half a second: with division 96 at 44100 Hz, tick 96
    // is frame 96 * 44100 / 192 = 22050. The tick is counted from the buffer's start, so rounding
    // down does not add up from event to event.
    uint64_t FrameOfTick(uint64_t t) const { return t * static_cast<uint64_t>(frequency) / (2ull * division); }

    void AllNotesOff()
    {
        for (int channel = 0; channel < 16; ++channel)
            Fluid().fluid_synth_all_notes_off(synth->Synth(), channel);
    }

    // The status is the lowest byte and the data bytes follow: 0x00643C90 is a note-on for channel
    // 0, key 60, velocity 100. Pressure and system messages reach the default case and are
    // ignored.
    void Send(uint32_t event)
    {
        fluid_synth_t* s = synth->Synth();
        const int channel = static_cast<int>(event & 0x0F);
        const int data1 = static_cast<int>((event >> 8) & 0x7F);
        const int data2 = static_cast<int>((event >> 16) & 0x7F);
        switch (event & 0xF0) {
        case 0x80:
            Fluid().fluid_synth_noteoff(s, channel, data1);
            break;
        case 0x90:
            // In MIDI a note-on with velocity 0 is a note-off.
            if (data2 == 0)
                Fluid().fluid_synth_noteoff(s, channel, data1);
            else
                Fluid().fluid_synth_noteon(s, channel, data1, data2);
            break;
        case 0xB0:
            Fluid().fluid_synth_cc(s, channel, data1, data2);
            break;
        case 0xC0:
            Fluid().fluid_synth_program_change(s, channel, data1);
            break;
        case 0xE0:
            // Two 7-bit halves, the low one first: data1 0 and data2 64 give 8192, the centre
            // position.
            Fluid().fluid_synth_pitch_bend(s, channel, data1 | data2 << 7);
            break;
        default:
            break;
        }
    }

    // Sends the events that are due and answers how many frames may render before the next one.
    uint64_t SendDue(uint64_t wanted)
    {
        while (next < events.size()) {
            uint32_t delta = 0, event = 0;
            std::memcpy(&delta, events.data() + next, 4);
            std::memcpy(&event, events.data() + next + 8, 4);
            const uint64_t due = FrameOfTick(tick + delta);
            // A later event limits the rendering. With the event due at frame 22050 and 1024
            // frames wanted, frame 0 allows all 1024, but frame 21504 allows only 546.
            if (due > frame)
                return std::min<uint64_t>(wanted, due - frame);
            tick += delta;
            next += cEventSize;
            // Only type 0, a short message, is sent; other types still move the tick on, so they
            // act as pauses. The mask leaves out the top two bits, so a flag there does not keep a
            // message from being sent.
            if ((event >> 24 & 0x3F) == 0)
                Send(event);
            if ((event & MEVT_F_CALLBACK) != 0)
                pending.emplace_back(rendered, MOM_POSITIONCB);
        }
        // A buffer ends on the frame of its last event. When another is waiting, the answer 0
        // makes Pull ask again, and the new buffer's first events can fall on that same frame.
        pending.emplace_back(rendered, MOM_DONE);
        queued = !waiting.empty();
        if (queued) {
            events = std::move(waiting.front());
            waiting.pop_front();
            next = 0;
            frame = 0;
            tick = 0;
            return 0;
        }
        return wanted;
    }

    // Main thread: posts the messages of what has been heard by now.
    void PostHeard()
    {
        std::lock_guard guard(lock);
        if (voice == 0)
            return;
        // The clock counts milliseconds: 500 ms after the start at 44100 Hz, 22050 frames count as
        // heard. pending is in rising frame order because rendered only grows, so the loop may
        // stop at the first message still ahead.
        const uint64_t heard = (loop->TickCount() - startTick) * static_cast<uint64_t>(frequency) / 1000;
        size_t n = 0;
        for (; n < pending.size() && pending[n].first <= heard; ++n)
            Post(pending[n].second);
        pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(n));
    }

    // Fills out with interleaved stereo in pieces that end where the next event is due, so that
    // the event takes effect on its own frame. Without a buffer it still renders, which lets notes
    // ring on and keeps rendered in step with the clock that PostHeard reads.
    size_t Pull(int16_t* out, size_t frames)
    {
        std::lock_guard guard(lock);
        if (ended)
            return 0;
        if (closed) {
            // The limit keeps a sustained note from holding the voice for ever: at 44100 Hz the
            // tail ends after 88200 frames at the latest, give or take one pull.
            if (Fluid().fluid_synth_get_active_voice_count(synth->Synth()) == 0 ||
                tailFrames >= cMaxTailSeconds * static_cast<uint64_t>(frequency)) {
                ended = true;
                return 0;
            }
            tailFrames += frames;
        }
        size_t done = 0;
        while (done < frames) {
            uint64_t chunk = frames - done;
            const bool playing = running && queued && !closed;
            if (playing)
                chunk = SendDue(chunk);
            if (chunk == 0)
                continue;
            synth->Write(out + done * 2, chunk);
            done += chunk;
            rendered += chunk;
            // SendDue clears queued when the last buffer ends, and the frames after that belong to
            // no buffer.
            if (playing && queued)
                frame += chunk;
        }
        return frames;
    }
};

// This lock may be held while a stream's lock is taken, never the other way round.
struct TMidiOutput {
    std::mutex lock;
    std::map<HMIDISTRM, std::shared_ptr<TMidiStreamState>> streams;
    // Starts at 1, because MidiStreamOpen leaves 0 in the handle when it fails.
    HMIDISTRM nextHandle = 1;
    // Voices of closed streams, freed once their sound has died away.
    std::vector<std::shared_ptr<TMidiStreamState>> draining;
    std::function<void(const std::vector<uint8_t>&)> recorder;
    bool queueFails = false;
};

TMidiOutput& Output()
{
    static TMidiOutput output;
    return output;
}

// Null for an unknown or closed handle. The shared pointer keeps the state alive even if the
// stream is closed while the caller still works on it.
std::shared_ptr<TMidiStreamState> Find(HMIDISTRM handle)
{
    TMidiOutput& output = Output();
    std::lock_guard guard(output.lock);
    auto it = output.streams.find(handle);
    return it != output.streams.end() ? it->second : nullptr;
}

// The audio output's lock comes before a stream's (its pump pulls the stream's voice), so the output is asked
// before any stream is locked.
void FreeDrainedVoices()
{
    TMidiOutput& output = Output();
    const bool outputOpen = AudioOutputOpen();
    std::vector<std::shared_ptr<TMidiStreamState>> done;
    {
        std::lock_guard guard(output.lock);
        // Streams still sounding move to the front and stay. With the output closed nothing would
        // pull the others to their end, so they count as finished too.
        auto ended = std::stable_partition(output.draining.begin(), output.draining.end(), [outputOpen](const auto& s) {
            std::lock_guard streamGuard(s->lock);
            return !s->ended && outputOpen;
        });
        done.assign(ended, output.draining.end());
        output.draining.erase(ended, output.draining.end());
    }
    for (const auto& s : done) {
        // Once its voice is freed nothing pulls the stream any more; its synthesiser goes back to the synthesisers'
        // shared pool, silent and reset, outside the stream's lock.
        if (s->voice != 0)
            AudioFreeVoice(s->voice);
        std::unique_ptr<TGMSynthesizer> synth;
        {
            std::lock_guard streamGuard(s->lock);
            synth = std::move(s->synth);
        }
        synth.reset();
    }
}

} // namespace

// Answers 1 only with a sound font and an audio output that opens; asking therefore opens the
// output.
int32_t MidiOutGetNumDevs()
{
    if (GMSoundFontFile().empty())
        return 0;
    try {
        AudioOpenOutput();
    } catch (const Exception&) {
        return 0;
    }
    return 1;
}

// With the one device, the ids from MIDI_MAPPER up to 0 are accepted.
int32_t MidiOutProbe(int32_t deviceID)
{
    const int32_t count = MidiOutGetNumDevs();
    if (count == 0 || deviceID < MIDI_MAPPER || deviceID >= count)
        return MMSYSERR_BADDEVICEID;
    return MMSYSERR_NOERROR;
}

int32_t MidiStreamOpen(HMIDISTRM& handle, int32_t deviceID, TMidiStreamCallback callback, const void* target)
{
    handle = 0;
    FreeDrainedVoices();
    if (MidiOutProbe(deviceID) != MMSYSERR_NOERROR)
        return MMSYSERR_BADDEVICEID;
    auto state = std::make_shared<TMidiStreamState>();
    // The probe above has opened the output, so its own rate can be asked for here.
    state->frequency = AudioOutputFrequency() > 0 ? AudioOutputFrequency() : 44100;
    try {
        state->synth = std::make_unique<TGMSynthesizer>(state->frequency);
    } catch (const Exception&) {
        return MMSYSERR_ERROR;
    }
    state->callback = std::move(callback);
    state->target = target;
    state->loop = &MainLoop();
    TMidiOutput& output = Output();
    {
        std::lock_guard guard(output.lock);
        handle = output.nextHandle++;
        output.streams[handle] = state;
    }
    state->Post(MOM_OPEN);
    return MMSYSERR_NOERROR;
}

int32_t MidiOutReset(HMIDISTRM handle)
{
    auto state = Find(handle);
    if (state == nullptr)
        return MMSYSERR_INVALHANDLE;
    std::lock_guard guard(state->lock);
    state->AllNotesOff();
    // Controller 121 resets a channel's controllers. The queue is left alone, so a playing buffer
    // goes on.
    for (int channel = 0; channel < 16; ++channel)
        Fluid().fluid_synth_cc(state->synth->Synth(), channel, 121, 0);
    return MMSYSERR_NOERROR;
}

int32_t MidiStreamSetTimeDivision(HMIDISTRM handle, uint32_t division)
{
    auto state = Find(handle);
    if (state == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (division == 0 || division > 0x7FFF)
        return MMSYSERR_ERROR;
    std::lock_guard guard(state->lock);
    // A buffer's position is worked out from its start with one division. Changing it midway would
    // move tick 96 from frame 22050 to 11025 when 96 becomes 192.
    if (state->queued)
        return MIDIERR_STILLPLAYING;
    state->division = division;
    return MMSYSERR_NOERROR;
}

int32_t MidiOutPrepareHeader(HMIDISTRM handle, const uint8_t* data, uint32_t bytes)
{
    auto state = Find(handle);
    if (state == nullptr)
        return MMSYSERR_INVALHANDLE;
    // Only whole events are accepted: 24 bytes pass, 20 do not. The data is neither read nor kept;
    // the call just sets one flag for the whole stream.
    if (data == nullptr || bytes == 0 || bytes % cEventSize != 0)
        return MMSYSERR_ERROR;
    std::lock_guard guard(state->lock);
    state->prepared = true;
    return MMSYSERR_NOERROR;
}

int32_t MidiStreamOut(HMIDISTRM handle, const uint8_t* data, uint32_t bytes)
{
    auto state = Find(handle);
    if (state == nullptr)
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard guard(Output().lock);
        if (Output().queueFails)
            return MMSYSERR_ERROR;
    }
    // The stream keeps its own copy, so the caller's memory is not needed after the call.
    std::vector<uint8_t> events(data, data + bytes);
    {
        std::lock_guard guard(state->lock);
        if (!state->prepared)
            return MMSYSERR_ERROR;
        if (state->queued) {
            state->waiting.push_back(events);
        } else {
            state->events = events;
            state->next = 0;
            state->frame = 0;
            state->tick = 0;
            state->queued = true;
        }
    }
    std::function<void(const std::vector<uint8_t>&)> recorder;
    {
        // The recorder is copied and then called with no lock held, so it may itself call
        // functions here that take the lock. It hears only buffers that were accepted.
        std::lock_guard guard(Output().lock);
        recorder = Output().recorder;
    }
    if (recorder)
        recorder(events);
    return MMSYSERR_NOERROR;
}

int32_t MidiStreamRestart(HMIDISTRM handle)
{
    auto state = Find(handle);
    if (state == nullptr)
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard guard(state->lock);
        state->running = true;
        // After a stop the voice is still there, rendering without events, so setting running is
        // enough.
        if (state->voice != 0)
            return MMSYSERR_NOERROR;
    }
    // The voice starts with the first buffer, so that its first frame is heard at once; its messages are posted
    // as the frames that bring them are heard.
    std::weak_ptr<TMidiStreamState> weak = state;
    // The voice's pull holds the state itself and keeps it alive, while the timer holds it only
    // weakly. A frame is 4 bytes, two 16-bit samples, hence the division and multiplication by 4.
    // On failure voice stays 0 and a later call tries again.
    try {
        const int32_t voice = AudioCreateStreamVoice(state->frequency, 16, 2, [state](void* buffer, size_t bytes) {
            return state->Pull(static_cast<int16_t*>(buffer), bytes / 4) * 4;
        });
        std::lock_guard guard(state->lock);
        state->voice = voice;
        state->startTick = state->loop->TickCount();
    } catch (const Exception&) {
        return MMSYSERR_ERROR;
    }
    state->timer = state->loop->StartTimer(cMessageInterval, [weak] {
        if (auto s = weak.lock())
            s->PostHeard();
    });
    return MMSYSERR_NOERROR;
}

int32_t MidiStreamStop(HMIDISTRM handle)
{
    auto state = Find(handle);
    if (state == nullptr)
        return MMSYSERR_INVALHANDLE;
    std::lock_guard guard(state->lock);
    state->running = false;
    state->AllNotesOff();
    // The dropped buffers are answered together by one MOM_DONE, posted at once. If everything was
    // already rendered, pending is kept and its messages still come when their frames are heard.
    if (state->queued) {
        state->queued = false;
        state->waiting.clear();
        state->pending.clear();
        state->Post(MOM_DONE);
    }
    return MMSYSERR_NOERROR;
}

int32_t MidiOutUnprepareHeader(HMIDISTRM handle)
{
    auto state = Find(handle);
    if (state == nullptr)
        return MMSYSERR_INVALHANDLE;
    std::lock_guard guard(state->lock);
    // queued falls when the last buffer has been rendered, which is before its MOM_DONE is posted,
    // so the callback for that message can unprepare.
    if (state->queued)
        return MIDIERR_STILLPLAYING;
    state->prepared = false;
    return MMSYSERR_NOERROR;
}

int32_t MidiStreamClose(HMIDISTRM handle)
{
    TMidiOutput& output = Output();
    std::shared_ptr<TMidiStreamState> state;
    {
        // Moving the stream from one list to the other under a single lock means the finalisation
        // finds it in one of them at any moment.
        std::lock_guard guard(output.lock);
        auto it = output.streams.find(handle);
        if (it == output.streams.end())
            return MMSYSERR_INVALHANDLE;
        state = it->second;
        output.streams.erase(it);
        output.draining.push_back(state);
    }
    if (state->timer != 0)
        state->loop->StopTimer(state->timer);
    state->timer = 0;
    {
        std::lock_guard guard(state->lock);
        state->AllNotesOff();
        state->queued = false;
        state->waiting.clear();
        state->running = false;
        state->closed = true;
        // Messages not yet heard are dropped, so no MOM_DONE from the timer follows MOM_CLOSE.
        state->pending.clear();
        state->Post(MOM_CLOSE);
        // A stream that never played has no voice to drain.
        if (state->voice == 0)
            state->ended = true;
    }
    FreeDrainedVoices();
    return MMSYSERR_NOERROR;
}

// Nothing to prepare: the stream table is made on first use. The start-up table still needs a
// function to name.
void MidiStreamOutInitialization() {}

// Takes open and draining streams out of the table first, then frees each voice before locking its
// stream, because a pull in progress needs that lock. Handles go on counting, so a later start-up
// does not reuse an old one.
void MidiStreamOutFinalization()
{
    TMidiOutput& output = Output();
    std::vector<std::shared_ptr<TMidiStreamState>> states;
    {
        std::lock_guard guard(output.lock);
        for (auto& [handle, state] : output.streams)
            states.push_back(state);
        states.insert(states.end(), output.draining.begin(), output.draining.end());
        output.streams.clear();
        output.draining.clear();
        output.recorder = nullptr;
        output.queueFails = false;
    }
    // The synthesisers go before the synthesiser settings they were made with.
    for (const auto& state : states) {
        if (state->timer != 0)
            state->loop->StopTimer(state->timer);
        if (state->voice != 0)
            AudioFreeVoice(state->voice);
        std::lock_guard guard(state->lock);
        state->ended = true;
        state->synth.reset();
    }
}

// An empty function ends the recording.
void MidiSetBufferRecorder(std::function<void(const std::vector<uint8_t>& buffer)> recorder)
{
    std::lock_guard guard(Output().lock);
    Output().recorder = std::move(recorder);
}

// While set, MidiStreamOut refuses a buffer for a known handle before copying or recording it.
void MidiSetQueueFailure(bool fail)
{
    std::lock_guard guard(Output().lock);
    Output().queueFails = fail;
}

} // namespace vx
