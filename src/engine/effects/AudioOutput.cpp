/*
 * Plays sounds through OpenAL as numbered voices, either static (one buffer, queued as often as it
 * is to play) or streamed (buffers refilled from a pull callback). The output opens lazily on the
 * first call that needs it, perhaps taking over a device opened ahead on another thread. After
 * that a worker thread pumps the voices about every 10 ms, while a loopback output has no worker
 * and is pumped by the rendering call. One mutex guards the shared output state, and callbacks run
 * while it is held. Errors raised by voice callbacks during pumping are posted to the main loop.
 * AudioCloseOutput must run before the process ends, to join the threads.
 */
#include "engine/effects/AudioOutput.h"

#include "engine/effects/OpenALLibrary.h"
#include "rtl/MainLoop.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>

namespace vx {

namespace {

// Frames a static voice keeps queued ahead when it loops by re-queuing, and the size of a stream's buffers.
constexpr size_t cQueueAheadFrames = 8192;
// Four buffers of 2048 frames make 8192 frames of look-ahead, about 186 ms at 44,100 Hz.
constexpr size_t cStreamBufferFrames = 2048;
constexpr int cStreamBuffers = 4;
// Rendering goes in steps this small so that the voices are pumped in between and their queues do
// not run dry.
constexpr int32_t cLoopbackChunk = 1024;

// A voice stays in the output's map until it is freed, even after it has finished. Static voices
// use loopsToQueue and ahead; streams use pull, pullBuffer, format and streamEnded.
struct TVoice {
    ALuint source = 0;
    std::vector<ALuint> buffers;
    bool stream = false;
    // Plays that have not been queued yet, not plays still to be heard.
    uint32_t loopsToQueue = 0;
    // The number of copies QueueCopies puts in the queue at a time.
    uint32_t ahead = 1;
    size_t frameBytes = 1;
    ALenum format = 0;
    int32_t frequency = 0;
    TAudioPullProc pull;
    // The callback has given its last data; buffers already queued may still be playing, so the
    // voice is not finished yet.
    bool streamEnded = false;
    bool paused = false;
    // Goes from false to true once and is never reset.
    std::atomic<bool> finished{false};
    std::vector<uint8_t> pullBuffer;
    // Emptied before it is called, so it runs once at most.
    std::function<void()> onEnd;
};

// The process-wide output state. A null context means closed, and OpenOutput uses that to decide
// whether there is work to do.
struct TOutput {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;
    int32_t loopbackFrequency = 0;
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
    std::map<int32_t, std::unique_ptr<TVoice>> voices;
    int32_t nextVoice = 1;
    // Recursive because pull, end and no-device callbacks run while it is held, and may query a
    // voice on the same thread.
    std::recursive_mutex mutex;
    std::thread worker;
    // Guards stopWorker. Where both are needed, the output's mutex is taken first and this one
    // second.
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool stopWorker = false;
    // The loopback frequency a test asked for, used when the output next opens.
    int32_t wantedLoopback = 0;
    bool simulateNoDevice = false;
    bool simulateDisconnect = false;
    std::function<void()> noDeviceReport;
    bool noDeviceReported = false;
    // The default device opened ahead on a thread of its own (AudioPrepareOutput): what it found is read once the
    // thread has been joined.
    std::thread preparer;
    ALCdevice* preparedDevice = nullptr;
    ALCcontext* preparedContext = nullptr;
};

// Created on first use. Destroying a std::thread that is still joinable terminates the process, so
// worker and preparer must have been joined before this static goes.
TOutput& Output()
{
    static TOutput output;
    return output;
}

// The exception's message is the bare error code in decimal.
[[noreturn]] void RaiseAudio(int32_t code)
{
    throw EAudioOutputError(std::to_string(code));
}

ALenum FormatOf(int32_t bitsPerSample, int32_t channels)
{
    if (bitsPerSample == 8 && channels == 1)
        return AL_FORMAT_MONO8;
    if (bitsPerSample == 8 && channels == 2)
        return AL_FORMAT_STEREO8;
    if (bitsPerSample == 16 && channels == 1)
        return AL_FORMAT_MONO16;
    if (bitsPerSample == 16 && channels == 2)
        return AL_FORMAT_STEREO16;
    // Zero marks an unsupported combination; the create functions refuse it before opening any
    // device.
    return 0;
}

void PumpVoice(TVoice& voice);

void WorkerLoop()
{
    TOutput& out = Output();
    std::unique_lock<std::mutex> lock(out.wakeMutex);
    while (!out.stopWorker) {
        // A timeout is the normal way on; waking early does no harm beyond one extra pump.
        out.wake.wait_for(lock, std::chrono::milliseconds(10));
        if (out.stopWorker)
            break;
        // AudioPump takes the output's mutex. Keeping wakeMutex across it would reverse the lock
        // order AudioCloseOutput uses, and the two could deadlock.
        lock.unlock();
        AudioPump();
        lock.lock();
    }
}

void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Set by AudioQuietLibraryLogs: ALSA's handler is set once OpenAL, which brings ALSA in, has been opened.
std::atomic<bool> wantQuietAlsa{false};

void QuietAlsa()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // RTLD_NOLOAD gives a handle only when ALSA is already in the process. The once flag is
        // spent either way, so this must not be called before OpenAL has been opened.
        if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD)) {
            using TErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
            if (auto set = reinterpret_cast<int (*)(TErrorHandler)>(dlsym(alsa, "snd_lib_error_set_handler")))
                set(&QuietAlsaError);
        }
    });
}

// OpenAL's routines; everything below runs once OpenOutput has found them (a voice or a device exists).
const TOpenALRoutines& Al()
{
    return *OpenALRoutines();
}

// With the output's mutex held: waits for a device opened ahead, and hands it over (false when none was).
bool TakePreparedDevice(ALCdevice*& device, ALCcontext*& context)
{
    TOutput& out = Output();
    if (!out.preparer.joinable())
        return false;
    // The preparing thread never takes the output's mutex, so waiting for it here cannot deadlock.
    // The join also makes its results visible to this thread.
    out.preparer.join();
    device = std::exchange(out.preparedDevice, nullptr);
    context = std::exchange(out.preparedContext, nullptr);
    // True means a preparation was made, not that it succeeded: the device or the context can
    // still be null.
    return true;
}

// With the output's mutex held: a device opened ahead that nobody took is closed.
void DropPreparedDevice()
{
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    if (!TakePreparedDevice(device, context))
        return;
    // A non-null context or device proves that the routines were found, so Al() has something to
    // return.
    if (context != nullptr)
        Al().alcDestroyContext(context);
    if (device != nullptr)
        Al().alcCloseDevice(device);
}

// With the output's mutex held.
void OpenOutput()
{
    // Does nothing when the output is open. Otherwise it opens a loopback or the default device,
    // makes its context current and, for a real device, starts the worker. Failures raise an
    // EAudioOutputError carrying cAudioErrorNoDevice.
    TOutput& out = Output();
    if (out.context != nullptr)
        return;
    ALCdevice* preparedDevice = nullptr;
    ALCcontext* preparedContext = nullptr;
    // A prepared device is the default one, so it is of use only when neither a loopback nor a
    // missing device is asked for.
    const bool prepared =
        out.wantedLoopback <= 0 && !out.simulateNoDevice && TakePreparedDevice(preparedDevice, preparedContext);
    // Closes a prepared device that was not wanted. When it was just taken, the preparer is no
    // longer joinable and this returns at once.
    DropPreparedDevice();
    if (out.simulateNoDevice)
        RaiseAudio(cAudioErrorNoDevice);
    // Without the library there is no device; the loader has said why.
    if (OpenALRoutines() == nullptr)
        RaiseAudio(cAudioErrorNoDevice);
    if (wantQuietAlsa.load())
        QuietAlsa();
    if (out.wantedLoopback > 0) {
        auto openLoopback =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(Al().alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        out.renderSamples =
            reinterpret_cast<LPALCRENDERSAMPLESSOFT>(Al().alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (openLoopback == nullptr || out.renderSamples == nullptr)
            RaiseAudio(cAudioErrorNoDevice);
        out.device = openLoopback(nullptr);
        if (out.device == nullptr)
            RaiseAudio(cAudioErrorNoDevice);
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                     ALC_STEREO_SOFT,
                                     ALC_FORMAT_TYPE_SOFT,
                                     ALC_SHORT_SOFT,
                                     ALC_FREQUENCY,
                                     out.wantedLoopback,
                                     0};
        out.context = Al().alcCreateContext(out.device, attributes);
        out.loopback = true;
        out.loopbackFrequency = out.wantedLoopback;
    } else {
        // A preparation that found no device takes the same path as a failed opening here; it is
        // not tried a second time in this call.
        out.device = prepared ? preparedDevice : Al().alcOpenDevice(nullptr);
        if (out.device == nullptr) {
            // The flag is tested after the report, so a failure before any report is installed
            // does not use up the single notice.
            if (out.noDeviceReport && !std::exchange(out.noDeviceReported, true))
                out.noDeviceReport();
            RaiseAudio(cAudioErrorNoDevice);
        }
        out.context = prepared ? preparedContext : Al().alcCreateContext(out.device, nullptr);
        out.loopback = false;
    }
    // Covers a context that could not be created as well as one that could not be made current.
    // Both pointers go back to null so that a later call tries again from the start.
    if (out.context == nullptr || Al().alcMakeContextCurrent(out.context) != ALC_TRUE) {
        if (out.context != nullptr)
            Al().alcDestroyContext(out.context);
        Al().alcCloseDevice(out.device);
        out.context = nullptr;
        out.device = nullptr;
        RaiseAudio(cAudioErrorNoDevice);
    }
    // A loopback has no clock of its own: AudioRenderLoopback pumps the voices as it renders.
    if (!out.loopback) {
        out.stopWorker = false;
        out.worker = std::thread(WorkerLoop);
    }
}

void DeleteVoice(TVoice& voice)
{
    // The order matters: OpenAL refuses to delete a buffer that is still attached to a source, so
    // the source is stopped, emptied and deleted first.
    Al().alSourceStop(voice.source);
    Al().alSourcei(voice.source, AL_BUFFER, 0);
    Al().alDeleteSources(1, &voice.source);
    if (!voice.buffers.empty())
        Al().alDeleteBuffers(static_cast<ALsizei>(voice.buffers.size()), voice.buffers.data());
}

// Needs the output's mutex held for as long as the pointer is used, since freeing the voice
// destroys it.
TVoice* FindVoice(int32_t number)
{
    auto it = Output().voices.find(number);
    return it == Output().voices.end() ? nullptr : it->second.get();
}

ALint SourceInt(ALuint source, ALenum param)
{
    ALint value = 0;
    Al().alGetSourcei(source, param, &value);
    return value;
}

// Queues up to the voice's look-ahead of copies of its buffer, out of those it has still to play.
void QueueCopies(TVoice& voice)
{
    // With 20 plays to queue and a look-ahead of 9, nine copies go in and 11 remain for the pump.
    const uint32_t n = std::min(voice.loopsToQueue, voice.ahead);
    for (uint32_t i = 0; i < n; ++i)
        Al().alSourceQueueBuffers(voice.source, 1, voice.buffers.data());
    voice.loopsToQueue -= n;
}

// A static voice re-queues its one buffer until it has been queued as often as it plays.
void PumpStatic(TVoice& voice)
{
    // While the source plays, each buffer it has processed is taken off and put back at the end,
    // using up one of the plays left. A voice that loops forever has no plays to queue and never
    // stops by itself, so it passes through unchanged.
    if (SourceInt(voice.source, AL_SOURCE_STATE) != AL_STOPPED) {
        ALint processed = SourceInt(voice.source, AL_BUFFERS_PROCESSED);
        uint32_t requeued = 0;
        while (processed-- > 0 && voice.loopsToQueue > 0) {
            ALuint buffer = 0;
            Al().alSourceUnqueueBuffers(voice.source, 1, &buffer);
            Al().alSourceQueueBuffers(voice.source, 1, &buffer);
            --voice.loopsToQueue;
            ++requeued;
        }
        if (SourceInt(voice.source, AL_SOURCE_STATE) != AL_STOPPED)
            return;
        // It ended while being topped up: what was just queued has not played.
        voice.loopsToQueue += requeued;
    }
    // Stopped with nothing left to queue: the last play has been heard.
    if (voice.loopsToQueue == 0) {
        voice.finished.store(true);
        return;
    }
    // Ran dry before it was topped up: start again from fresh copies.
    Al().alSourceStop(voice.source);
    // Detaching buffer 0 from the stopped source empties its queue, so copies already played are
    // not heard again.
    Al().alSourcei(voice.source, AL_BUFFER, 0);
    QueueCopies(voice);
    Al().alSourcePlay(voice.source);
}

// Fills the voice's pull buffer as far as the callback gives, in whole frames; false once the stream has ended and
// nothing was given.
size_t PullFrames(TVoice& voice)
{
    const size_t wanted = cStreamBufferFrames * voice.frameBytes;
    size_t got = 0;
    while (got < wanted && !voice.streamEnded) {
        // The callback's answer is capped at the room left, so a larger number cannot move past
        // the end of the pull buffer.
        const size_t n = std::min(voice.pull(voice.pullBuffer.data() + got, wanted - got), wanted - got);
        if (n == 0)
            voice.streamEnded = true;
        got += n;
    }
    // With 4-byte frames, 10 bytes become 8. Bytes are dropped only at the end of a stream,
    // because until then the loop goes on to a full buffer.
    return got / voice.frameBytes * voice.frameBytes;
}

// Queues the free buffers with what the stream gives; answers how many it queued.
int QueueStream(TVoice& voice, const std::vector<ALuint>& free)
{
    int queued = 0;
    for (ALuint buffer : free) {
        const size_t got = PullFrames(voice);
        // PullFrames answers 0 only after the stream has ended, so the remaining buffers are not
        // needed again; they stay in the voice's list and are deleted with it.
        if (got == 0)
            break;
        Al().alBufferData(buffer, voice.format, voice.pullBuffer.data(), static_cast<ALsizei>(got), voice.frequency);
        Al().alSourceQueueBuffers(voice.source, 1, &buffer);
        ++queued;
    }
    return queued;
}

// Takes back the buffers that have been played and refills them from the callback. Once the stream
// has ended none are refilled, and the voice finishes when the source has played what is left.
void PumpStream(TVoice& voice)
{
    ALint processed = SourceInt(voice.source, AL_BUFFERS_PROCESSED);
    std::vector<ALuint> free(static_cast<size_t>(std::max(processed, 0)));
    if (!free.empty())
        Al().alSourceUnqueueBuffers(voice.source, static_cast<ALsizei>(free.size()), free.data());
    const int fresh = QueueStream(voice, free);
    // A stopped source counts every buffer as processed, so what ran dry is told apart by what was just queued.
    if (SourceInt(voice.source, AL_SOURCE_STATE) == AL_STOPPED) {
        // The source ran dry although the stream goes on; it does not resume by itself when
        // buffers are queued, so it is started again.
        if (fresh > 0)
            Al().alSourcePlay(voice.source);
        else if (voice.streamEnded)
            voice.finished.store(true);
    }
}

// An error raised by a voice's callback, on whatever thread pumps, goes to the main loop, whose exception handler
// reports it. Posting allocates: where even that fails the error is dropped, for a pumping thread must not end the
// process.
void PostVoiceError(std::exception_ptr error)
{
    try {
        // The exception is captured by value and keeps its type when it is raised again on the
        // main loop.
        MainLoop().Post([error] { std::rethrow_exception(error); });
    } catch (...) {
    }
}

// A voice whose pull raised ends where it is.
void FailVoice(TVoice& voice, std::exception_ptr error)
{
    Al().alSourceStop(voice.source);
    // Both the stream and the static state are cleared, so nothing more is pulled or queued for
    // this voice.
    voice.streamEnded = true;
    voice.loopsToQueue = 0;
    voice.finished.store(true);
    PostVoiceError(error);
}

void PumpVoice(TVoice& voice)
{
    // A paused voice is left alone: its stream is not pulled and its source is not restarted
    // behind the pause.
    if (voice.finished.load() || voice.paused)
        return;
    try {
        if (voice.stream)
            PumpStream(voice);
        else
            PumpStatic(voice);
    } catch (...) {
        FailVoice(voice, std::current_exception());
    }
    // Runs after the error handling too, so a voice whose callback raised still reports its end.
    if (voice.finished.load() && voice.onEnd) {
        // Moved out before the call, so the handler cannot run a second time, even if it raises.
        auto onEnd = std::move(voice.onEnd);
        voice.onEnd = nullptr;
        try {
            onEnd();
        } catch (...) {
            PostVoiceError(std::current_exception());
        }
    }
}

int32_t AddVoice(std::unique_ptr<TVoice> voice)
{
    TOutput& out = Output();
    // Numbering starts at 1, so 0 is free for callers to mean no voice.
    const int32_t number = out.nextVoice++;
    if (out.nextVoice <= 0)
        out.nextVoice = 1;
    out.voices.emplace(number, std::move(voice));
    return number;
}

} // namespace

int32_t AudioCreateStaticVoice(const void* pcm, size_t bytes, int32_t frequency, int32_t bitsPerSample,
                               int32_t channels, uint32_t loops)
{
    TOutput& out = Output();
    std::lock_guard lock(out.mutex);
    const ALenum format = FormatOf(bitsPerSample, channels);
    if (format == 0 || frequency <= 0)
        RaiseAudio(cAudioErrorBadFormat);
    OpenOutput();
    auto voice = std::make_unique<TVoice>();
    // 16-bit stereo gives 16 / 8 * 2 = 4 bytes a frame.
    voice->frameBytes = static_cast<size_t>(bitsPerSample / 8 * channels);
    const size_t frames = bytes / voice->frameBytes;
    // A partial frame at the end is cut off: 10 bytes of 4-byte frames become 2 frames, or 8
    // bytes.
    const size_t whole = frames * voice->frameBytes;
    // OpenAL takes the buffer size as a signed 32-bit number.
    if (whole > static_cast<size_t>(INT32_MAX))
        RaiseAudio(cAudioErrorBadFormat);
    // Reading the error clears it, so the check below sees only what alGenSources did.
    Al().alGetError();
    Al().alGenSources(1, &voice->source);
    if (Al().alGetError() != AL_NO_ERROR)
        RaiseAudio(cAudioErrorNoDevice);
    // Relative to the listener at the default position, the voice sounds from the listener's own
    // place until AudioSetVoicePlacement is called.
    Al().alSourcei(voice->source, AL_SOURCE_RELATIVE, AL_TRUE);
    // An empty sound still gets a number and is finished from the start; it has to be freed like
    // any other.
    if (whole == 0) {
        voice->finished.store(true);
        return AddVoice(std::move(voice));
    }
    voice->buffers.resize(1);
    Al().alGenBuffers(1, voice->buffers.data());
    // OpenAL copies the samples, so the caller's memory is not needed after this call.
    Al().alBufferData(voice->buffers[0], format, pcm, static_cast<ALsizei>(whole), frequency);
    if (Al().alGetError() != AL_NO_ERROR) {
        DeleteVoice(*voice);
        RaiseAudio(cAudioErrorBadFormat);
    }
    if (loops == 0)
        loops = 1;
    // Endless looping is left to OpenAL, which needs the one buffer attached rather than queued.
    // loopsToQueue stays 0, so the pump adds nothing.
    if (loops == cAudioLoopForever) {
        Al().alSourcei(voice->source, AL_BUFFER, static_cast<ALint>(voice->buffers[0]));
        Al().alSourcei(voice->source, AL_LOOPING, AL_TRUE);
    } else {
        // Enough copies queued ahead that a pump every 10 ms never lets the voice run dry.
        voice->ahead = static_cast<uint32_t>(std::max<size_t>(2, cQueueAheadFrames / frames + 1));
        // A 1000-frame buffer gives a look-ahead of 8192 / 1000 + 1 = 9 copies; one of 50,000
        // frames gives 0 + 1, raised to the minimum of 2.
        voice->loopsToQueue = loops;
        QueueCopies(*voice);
    }
    Al().alSourcePlay(voice->source);
    return AddVoice(std::move(voice));
}

int32_t AudioCreateStreamVoice(int32_t frequency, int32_t bitsPerSample, int32_t channels, TAudioPullProc pull)
{
    TOutput& out = Output();
    std::lock_guard lock(out.mutex);
    const ALenum format = FormatOf(bitsPerSample, channels);
    if (format == 0 || frequency <= 0 || !pull)
        RaiseAudio(cAudioErrorBadFormat);
    OpenOutput();
    auto voice = std::make_unique<TVoice>();
    voice->stream = true;
    voice->format = format;
    voice->frequency = frequency;
    voice->pull = std::move(pull);
    voice->frameBytes = static_cast<size_t>(bitsPerSample / 8 * channels);
    voice->pullBuffer.resize(cStreamBufferFrames * voice->frameBytes);
    Al().alGetError();
    Al().alGenSources(1, &voice->source);
    voice->buffers.resize(cStreamBuffers);
    Al().alGenBuffers(cStreamBuffers, voice->buffers.data());
    // One check covers both the source and the buffers.
    if (Al().alGetError() != AL_NO_ERROR) {
        DeleteVoice(*voice);
        RaiseAudio(cAudioErrorNoDevice);
    }
    Al().alSourcei(voice->source, AL_SOURCE_RELATIVE, AL_TRUE);
    // The first four buffers are filled on the caller's thread, so the callback runs before this
    // function returns.
    try {
        QueueStream(*voice, voice->buffers);
    } catch (...) {
        FailVoice(*voice, std::current_exception());
        // The error goes to the main loop, not to the caller, who receives a voice that has
        // already finished.
        return AddVoice(std::move(voice));
    }
    // The callback gave nothing at all, so there is nothing to start.
    if (SourceInt(voice->source, AL_BUFFERS_QUEUED) == 0)
        voice->finished.store(true);
    else
        Al().alSourcePlay(voice->source);
    return AddVoice(std::move(voice));
}

void AudioFreeVoice(int32_t voice)
{
    TOutput& out = Output();
    std::lock_guard lock(out.mutex);
    auto it = out.voices.find(voice);
    if (it == out.voices.end())
        return;
    // The end handler is dropped with the voice and is not called.
    DeleteVoice(*it->second);
    out.voices.erase(it);
}

bool AudioVoiceFinished(int32_t voice)
{
    TOutput& out = Output();
    std::lock_guard lock(out.mutex);
    TVoice* v = FindVoice(voice);
    // An unknown or freed number counts as finished, so a caller waiting for the end does not wait
    // forever.
    return v == nullptr || v->finished.load();
}

int AudioVoiceCount()
{
    TOutput& out = Output();
    std::lock_guard lock(out.mutex);
    // Counts finished voices too, until they are freed.
    return static_cast<int>(out.voices.size());
}

void AudioSetVoicePaused(int32_t voice, bool paused)
{
    std::lock_guard lock(Output().mutex);
    TVoice* v = FindVoice(voice);
    if (v == nullptr || v->paused == paused)
        return;
    // The flag also stops the pump for this voice; on resuming, a finished voice is not started
    // again, as that would replay what is still queued.
    v->paused = paused;
    if (paused)
        Al().alSourcePause(v->source);
    else if (!v->finished.load())
        Al().alSourcePlay(v->source);
}

void AudioSetVoiceGain(int32_t voice, float gain)
{
    std::lock_guard lock(Output().mutex);
    if (TVoice* v = FindVoice(voice))
        Al().alSourcef(v->source, AL_GAIN, std::max(gain, 0.0f));
}

void AudioSetVoicePitch(int32_t voice, float pitch)
{
    std::lock_guard lock(Output().mutex);
    // OpenAL wants a pitch above zero; anything else falls back to normal speed.
    if (TVoice* v = FindVoice(voice))
        Al().alSourcef(v->source, AL_PITCH, pitch > 0 ? pitch : 1.0f);
}

void AudioSetVoicePlacement(int32_t voice, const float position[3], const float velocity[3], bool relative)
{
    std::lock_guard lock(Output().mutex);
    if (TVoice* v = FindVoice(voice)) {
        // When relative, the position is an offset from the listener; otherwise it is a point in
        // the world.
        Al().alSourcei(v->source, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
        Al().alSourcefv(v->source, AL_POSITION, position);
        Al().alSourcefv(v->source, AL_VELOCITY, velocity);
    }
}

void AudioSetVoiceCone(int32_t voice, const float direction[3], float innerAngle, float outerAngle, float outerGain)
{
    std::lock_guard lock(Output().mutex);
    if (TVoice* v = FindVoice(voice)) {
        Al().alSourcefv(v->source, AL_DIRECTION, direction);
        Al().alSourcef(v->source, AL_CONE_INNER_ANGLE, std::clamp(innerAngle, 0.0f, 360.0f));
        Al().alSourcef(v->source, AL_CONE_OUTER_ANGLE, std::clamp(outerAngle, 0.0f, 360.0f));
        Al().alSourcef(v->source, AL_CONE_OUTER_GAIN, std::clamp(outerGain, 0.0f, 1.0f));
    }
}

void AudioSetVoiceDistances(int32_t voice, float referenceDistance, float maxDistance, float rollOff)
{
    std::lock_guard lock(Output().mutex);
    if (TVoice* v = FindVoice(voice)) {
        Al().alSourcef(v->source, AL_REFERENCE_DISTANCE, std::max(referenceDistance, 0.0f));
        Al().alSourcef(v->source, AL_MAX_DISTANCE, std::max(maxDistance, 0.0f));
        Al().alSourcef(v->source, AL_ROLLOFF_FACTOR, std::max(rollOff, 0.0f));
    }
}

void AudioSetListener(const float position[3], const float velocity[3], const float at[3], const float up[3])
{
    std::lock_guard lock(Output().mutex);
    // Unlike the voice setters, the listener and global setters open the output when it is closed,
    // and so can raise when there is no device.
    OpenOutput();
    // OpenAL expects the two vectors in one array, the viewing direction first and up second.
    const float orientation[6] = {at[0], at[1], at[2], up[0], up[1], up[2]};
    Al().alListenerfv(AL_POSITION, position);
    Al().alListenerfv(AL_VELOCITY, velocity);
    Al().alListenerfv(AL_ORIENTATION, orientation);
}

void AudioSetMasterGain(float gain)
{
    std::lock_guard lock(Output().mutex);
    OpenOutput();
    Al().alListenerf(AL_GAIN, std::max(gain, 0.0f));
}

void AudioSetDoppler(float factor)
{
    std::lock_guard lock(Output().mutex);
    OpenOutput();
    Al().alDopplerFactor(std::max(factor, 0.0f));
}

void AudioSetSpeedOfSound(float speed)
{
    std::lock_guard lock(Output().mutex);
    OpenOutput();
    // Zero or less leaves the speed as it was, though the output has been opened all the same.
    if (speed > 0)
        Al().alSpeedOfSound(speed);
}

void AudioPump()
{
    TOutput& out = Output();
    std::lock_guard lock(out.mutex);
    if (out.context == nullptr)
        return;
    // Each voice handles its own callback errors, so one that fails does not keep the others from
    // being pumped.
    for (auto& [number, voice] : out.voices)
        PumpVoice(*voice);
}

void AudioCloseOutput()
{
    TOutput& out = Output();
    std::thread worker;
    {
        std::lock_guard lock(out.mutex);
        {
            std::lock_guard wakeLock(out.wakeMutex);
            // Set under wakeMutex, so the change cannot slip in between the worker's test and its
            // wait and be missed.
            out.stopWorker = true;
        }
        out.wake.notify_all();
        // Moved out so that the join can happen without the lock: the worker may be waiting for
        // that mutex inside AudioPump. For the same reason the caller must not hold it, and the
        // worker must not make this call, as a thread cannot join itself.
        worker = std::move(out.worker);
    }
    if (worker.joinable())
        worker.join();
    std::lock_guard lock(out.mutex);
    // Also covers an output that was prepared but never opened.
    DropPreparedDevice();
    for (auto& [number, voice] : out.voices)
        DeleteVoice(*voice);
    // End handlers are not called, and numbering goes on from where it was, so the old numbers now
    // read as finished.
    out.voices.clear();
    if (out.context != nullptr) {
        // A context must not be current when it is destroyed.
        Al().alcMakeContextCurrent(nullptr);
        Al().alcDestroyContext(out.context);
        Al().alcCloseDevice(out.device);
    }
    out.context = nullptr;
    out.device = nullptr;
    out.loopback = false;
    out.simulateDisconnect = false;
}

void AudioInstallLoopback(int32_t frequency)
{
    // Closed first, because OpenOutput leaves an open output as it is.
    AudioCloseOutput();
    std::lock_guard lock(Output().mutex);
    // Must be above 0, since OpenOutput takes anything else as a request for the real device. It
    // also applies to later openings until AudioRemoveLoopback.
    Output().wantedLoopback = frequency;
    OpenOutput();
}

void AudioRemoveLoopback()
{
    AudioCloseOutput();
    std::lock_guard lock(Output().mutex);
    // Nothing is opened here; the next call that needs the output gets the default device.
    Output().wantedLoopback = 0;
}

void AudioRenderLoopback(int16_t* out, int32_t frames)
{
    TOutput& output = Output();
    std::lock_guard lock(output.mutex);
    if (!output.loopback || output.context == nullptr)
        RaiseAudio(cAudioErrorNoDevice);
    while (frames > 0) {
        // 2500 frames are rendered as 1024, 1024 and 452, with the voices topped up before each
        // step.
        const int32_t chunk = std::min(frames, cLoopbackChunk);
        for (auto& [number, voice] : output.voices)
            PumpVoice(*voice);
        output.renderSamples(output.device, out, chunk);
        // Stereo output, so 1024 frames advance the pointer by 2048 samples; the caller's array
        // needs two samples a frame.
        out += static_cast<ptrdiff_t>(chunk) * 2;
        frames -= chunk;
    }
}

void AudioOpenOutput()
{
    std::lock_guard lock(Output().mutex);
    OpenOutput();
}

void AudioPrepareOutput()
{
    TOutput& out = Output();
    std::lock_guard lock(out.mutex);
    // Skipped when the output is open, a preparation is already under way or waiting to be taken,
    // or the default device would not be used anyway.
    if (out.context != nullptr || out.preparer.joinable() || out.wantedLoopback > 0 || out.simulateNoDevice)
        return;
    out.preparer = std::thread([&out] {
        // The loader says itself when the library is missing; the device's absence is told by the opening.
        if (OpenALRoutines() == nullptr)
            return;
        if (wantQuietAlsa.load())
            QuietAlsa();
        ALCdevice* device = Al().alcOpenDevice(nullptr);
        // The context is made here but becomes current only in OpenOutput, after the thread has
        // been joined.
        out.preparedContext = device != nullptr ? Al().alcCreateContext(device, nullptr) : nullptr;
        out.preparedDevice = device;
    });
}

bool AudioOutputOpen()
{
    std::lock_guard lock(Output().mutex);
    return Output().context != nullptr;
}

std::string AudioDeviceName()
{
    TOutput& out = Output();
    std::lock_guard lock(out.mutex);
    if (out.device == nullptr)
        return {};
    const ALCchar* name = nullptr;
    if (Al().alcIsExtensionPresent(out.device, "ALC_ENUMERATE_ALL_EXT"))
        name = Al().alcGetString(out.device, ALC_ALL_DEVICES_SPECIFIER);
    // Falls back to the plain device name when the extension is missing or gives nothing.
    if (name == nullptr || *name == 0)
        name = Al().alcGetString(out.device, ALC_DEVICE_SPECIFIER);
    return name != nullptr ? std::string(name) : std::string();
}

int32_t AudioOutputFrequency()
{
    TOutput& out = Output();
    std::lock_guard lock(out.mutex);
    if (out.device == nullptr)
        return 0;
    ALCint frequency = 0;
    Al().alcGetIntegerv(out.device, ALC_FREQUENCY, 1, &frequency);
    return frequency;
}

int32_t AudioMaxVoices()
{
    TOutput& out = Output();
    std::lock_guard lock(out.mutex);
    if (out.device == nullptr)
        return 0;
    ALCint mono = 0, stereo = 0;
    Al().alcGetIntegerv(out.device, ALC_MONO_SOURCES, 1, &mono);
    Al().alcGetIntegerv(out.device, ALC_STEREO_SOURCES, 1, &stereo);
    // The sum of the mono and stereo sources the device reports, not of those still free.
    return mono + stereo;
}

bool AudioDeviceConnected()
{
    TOutput& out = Output();
    std::lock_guard lock(out.mutex);
    // Without an open device nothing has been lost, so this counts as connected; so does a device
    // that cannot report disconnection.
    if (out.device == nullptr)
        return true;
    if (out.simulateDisconnect)
        return false;
    if (!Al().alcIsExtensionPresent(out.device, "ALC_EXT_disconnect"))
        return true;
    ALCint connected = ALC_TRUE;
    Al().alcGetIntegerv(out.device, ALC_CONNECTED, 1, &connected);
    return connected != ALC_FALSE;
}

void AudioSetVoiceEndHandler(int32_t voice, std::function<void()> handler)
{
    std::lock_guard lock(Output().mutex);
    TVoice* v = FindVoice(voice);
    if (v == nullptr)
        return;
    // Voices that finished while being created are skipped by the pump, so their handler can only
    // run here: at once, on the caller's thread, with its exceptions reaching the caller.
    if (v->finished.load())
        handler();
    else
        v->onEnd = std::move(handler);
}

void AudioQuietLibraryLogs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A level already set in the environment wins, and then ALSA's messages are left on as
        // well.
        if (std::getenv("ALSOFT_LOGLEVEL") != nullptr)
            return;
        // OpenAL Soft reads this variable when it starts, so this needs to be called before the
        // library is opened.
        setenv("ALSOFT_LOGLEVEL", "0", 0);
        // ALSA comes in with OpenAL; its handler is process-wide.
        wantQuietAlsa = true;
        if (OpenALLibrary().Opened())
            QuietAlsa();
    });
}

void AudioSetNoDeviceReport(std::function<void()> report)
{
    std::lock_guard lock(Output().mutex);
    // Called with the output's mutex held, by whichever call first fails to open the default
    // device.
    Output().noDeviceReport = std::move(report);
}

void AudioSimulateNoDevice(bool value)
{
    // An open output would go on working, so it is closed first; turning the simulation off opens
    // nothing.
    if (value)
        AudioCloseOutput();
    std::lock_guard lock(Output().mutex);
    Output().simulateNoDevice = value;
}

void AudioSimulateDisconnect(bool value)
{
    std::lock_guard lock(Output().mutex);
    // Takes effect while a device is open, and closing the output clears it.
    Output().simulateDisconnect = value;
}

} // namespace vx
