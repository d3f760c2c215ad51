#include "kernel/SpeechVoice.h"

#include "engine/effects/AudioOutput.h"
#include "kernel/ESpeakLibrary.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace vx {

// Set while the voice is paused: the worker starts none of its texts meanwhile, but for one already playing.
struct TSpVoiceHold {
    std::atomic<bool> Held{false};
};

// One text to speak. The settings are taken when it is queued; the samples grow while the worker synthesises it
// and are read by the output's pull. Everything after the settings is guarded by the service's mutex.
struct TSpVoice::TUtterance {
    const TSpVoice* Owner = nullptr;
    std::shared_ptr<TSpVoiceHold> Hold;
    std::string Text;
    std::string VoiceId;
    int32_t WordsPerMinute = 175;
    int32_t Volume = 100;

    std::vector<int16_t> Samples;
    size_t Served = 0;
    bool Done = false;
    bool Cancelled = false;
    // Its output voice exists: the output may be waiting in Pull for it, so a pause must not hold it back.
    bool Playing = false;
};

namespace {

using TUtteranceRef = std::shared_ptr<TSpVoice::TUtterance>;

// How long the output waits for samples that the worker is still making before it ends the text.
constexpr auto cSampleWait = std::chrono::seconds(10);
// The synthesiser hands its samples over in pieces of this many milliseconds.
constexpr int cSynthChunkMs = 50;

// The synthesiser's routines; everything below runs once StartSynthesiser has found them.
const TESpeakRoutines& ESpeak()
{
    return *ESpeakRoutines();
}

constexpr uint32_t cTickInterval = 10;
constexpr int32_t cLevelBlocksPerSecond = 20;

// The worker thread and the synthesiser's process-wide state.
class TSpeechService {
public:
    ~TSpeechService() { Shutdown(); }

    bool Connect()
    {
        std::promise<bool> answer;
        std::future<bool> result = answer.get_future();
        RunOnWorker([this, &answer] { answer.set_value(StartSynthesiser()); });
        try {
            return result.get();
        } catch (const std::future_error&) {
            // The worker was stopped first.
            return false;
        }
    }

    void Prepare()
    {
        RunOnWorker([this] { StartSynthesiser(); });
    }

    void SetFolder(const std::string& folder)
    {
        std::lock_guard lock(mutex_);
        wantedFolder_ = folder;
    }

    std::vector<TSpVoiceTokenRef> Voices()
    {
        std::lock_guard lock(mutex_);
        return voices_;
    }

    // Before its output voice is made: from then on the worker synthesises it even while its voice is paused.
    void MarkPlaying(const TUtteranceRef& utterance)
    {
        {
            std::lock_guard lock(mutex_);
            utterance->Playing = true;
        }
        work_.notify_all();
    }

    void Enqueue(const TUtteranceRef& utterance)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(utterance);
        }
        work_.notify_all();
    }

    // Marks the texts cancelled and drops those not started; the one being synthesised stops at its next piece.
    void Cancel(const std::vector<TUtteranceRef>& utterances)
    {
        {
            std::lock_guard lock(mutex_);
            for (const TUtteranceRef& u : utterances)
                u->Cancelled = true;
            std::erase_if(jobs_, [](const TUtteranceRef& u) { return u->Cancelled; });
        }
        data_.notify_all();
    }

    // Waits until the worker synthesises nothing of owner's.
    void WaitForOwner(const TSpVoice* owner)
    {
        std::unique_lock lock(mutex_);
        data_.wait(lock, [&] { return synthesising_ == nullptr || synthesising_->Owner != owner; });
    }

    // After a hold was lifted: taking the mutex first means the worker either sees it lifted or is waiting.
    void Wake()
    {
        {
            std::lock_guard lock(mutex_);
        }
        work_.notify_all();
    }

    void WaitUntilMade(const std::vector<TUtteranceRef>& utterances)
    {
        std::unique_lock lock(mutex_);
        data_.wait(lock, [&] {
            return std::all_of(utterances.begin(), utterances.end(),
                               [](const TUtteranceRef& u) { return u->Done || u->Cancelled; });
        });
    }

    // The output's pull: the next samples of the text, waiting for the worker when it is behind; 0 at the end.
    size_t Pull(const TUtteranceRef& u, void* buffer, size_t bytes)
    {
        std::unique_lock lock(mutex_);
        ++sampleWaiters_;
        data_.wait_for(lock, cSampleWait, [&] { return u->Cancelled || u->Done || u->Served < u->Samples.size(); });
        --sampleWaiters_;
        if (u->Cancelled)
            return 0;
        const size_t n = std::min(u->Samples.size() - u->Served, bytes / sizeof(int16_t));
        std::memcpy(buffer, u->Samples.data() + u->Served, n * sizeof(int16_t));
        u->Served += n;
        return n * sizeof(int16_t);
    }

    // The peak of samples first..last of the text, 0..100; what has not been synthesised counts as silence.
    int32_t Peak(const TUtteranceRef& u, size_t first, size_t last)
    {
        std::lock_guard lock(mutex_);
        last = std::min(last, u->Samples.size());
        int peak = 0;
        for (size_t i = first; i < last; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(u->Samples[i])));
        return static_cast<int32_t>(std::min(peak, 32767) * 100 / 32767);
    }

    size_t SampleCount(const TUtteranceRef& u)
    {
        std::lock_guard lock(mutex_);
        return u->Samples.size();
    }

    void Shutdown()
    {
        std::thread worker;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            worker = std::move(worker_);
        }
        work_.notify_all();
        if (worker.joinable())
            worker.join();
        std::lock_guard lock(mutex_);
        stop_ = false;
    }

    // On the worker: the synthesiser's callback.
    static int SynthCallback(short* wav, int count, espeak_EVENT*);

private:
    void RunOnWorker(std::function<void()> task)
    {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            if (!worker_.joinable())
                worker_ = std::thread([this] { WorkerLoop(); });
        }
        work_.notify_all();
    }

    TUtteranceRef NextJob()
    {
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
            if ((*it)->Playing || !(*it)->Hold->Held.load()) {
                TUtteranceRef job = *it;
                jobs_.erase(it);
                return job;
            }
        return nullptr;
    }

    void WorkerLoop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            TUtteranceRef job;
            std::function<void()> task;
            work_.wait(lock, [&] {
                if (stop_ || !tasks_.empty())
                    return true;
                job = NextJob();
                return job != nullptr;
            });
            if (stop_)
                break;
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
                lock.unlock();
                task();
                lock.lock();
                continue;
            }
            synthesising_ = job;
            try {
                job->Samples.reserve(ExpectedSamples(*job));
            } catch (const std::bad_alloc&) {
                // Only a hint: the samples grow as they come.
            }
            lock.unlock();
            Synthesise(*job);
            lock.lock();
            job->Done = true;
            synthesising_ = nullptr;
            data_.notify_all();
            // The text ends where memory ran out; the main loop's exception handler reports it. Posting allocates:
            // where it fails the worker goes on, and the report waits for the end of the next text.
            if (std::exchange(outOfMemory_, false)) {
                try {
                    MainLoop().Post([] { throw EOutOfMemory(); });
                } catch (...) {
                    outOfMemory_ = true;
                }
            }
        }
        // The synthesiser stays as it is: its own termination waits for a thread of its that never ends in
        // synchronous mode. A worker started again finds it ready.
        tasks_.clear();
    }

    // On the worker.
    bool StartSynthesiser()
    {
        std::string folder;
        {
            std::lock_guard lock(mutex_);
            folder = wantedFolder_;
        }
        // The library is opened with the first voice; without it there is no voice.
        if (ESpeakRoutines() == nullptr) {
            started_ = false;
            startedOk_ = false;
            std::lock_guard lock(mutex_);
            voices_.clear();
            return false;
        }
        if (started_ && folder == startedFolder_)
            return startedOk_;
        ESpeak().espeak_ng_InitializePath(folder.empty() ? nullptr : folder.c_str());
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = ESpeak().espeak_ng_Initialize(&context);
        if (context != nullptr)
            ESpeak().espeak_ng_ClearErrorContext(&context);
        if (status == ENS_OK)
            status = ESpeak().espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, cSynthChunkMs, nullptr);
        std::vector<TSpVoiceTokenRef> voices;
        if (status == ENS_OK && ESpeak().espeak_ng_GetSampleRate() == cSpeechSampleRate) {
            ESpeak().espeak_SetSynthCallback(&TSpeechService::SynthCallback);
            voices = ListVoices();
        }
        started_ = true;
        startedFolder_ = folder;
        startedOk_ = status == ENS_OK && !voices.empty();
        std::lock_guard lock(mutex_);
        voices_ = startedOk_ ? std::move(voices) : std::vector<TSpVoiceTokenRef>();
        return startedOk_;
    }

    // The default voice "en" first, then the others in the synthesiser's order.
    static std::vector<TSpVoiceTokenRef> ListVoices()
    {
        std::vector<TSpVoiceTokenRef> result;
        const espeak_VOICE** list = ESpeak().espeak_ListVoices(nullptr);
        if (list == nullptr)
            return result;
        auto isDefault = [](const espeak_VOICE* v) {
            const std::string id = v->identifier != nullptr ? v->identifier : "";
            return id == "en" || (id.size() > 3 && id.compare(id.size() - 3, 3, "/en") == 0);
        };
        for (const espeak_VOICE** v = list; *v != nullptr; ++v)
            if (isDefault(*v) && (*v)->name != nullptr) {
                result.push_back(std::make_shared<TSpVoiceToken>((*v)->identifier, (*v)->name));
                break;
            }
        const bool haveDefault = !result.empty();
        for (const espeak_VOICE** v = list; *v != nullptr; ++v) {
            if ((*v)->identifier == nullptr || (*v)->name == nullptr)
                continue;
            if (haveDefault && (*v)->identifier == result.front()->Id())
                continue;
            result.push_back(std::make_shared<TSpVoiceToken>((*v)->identifier, (*v)->name));
        }
        return result;
    }

    // About what the text will give at its rate (some six characters a word), so that the samples are seldom
    // moved while they grow; at most ten minutes' worth ahead.
    static size_t ExpectedSamples(const TSpVoice::TUtterance& job)
    {
        const size_t perChar =
            static_cast<size_t>(cSpeechSampleRate) * 60 / (static_cast<size_t>(job.WordsPerMinute) * 6);
        return std::min(job.Text.size() * perChar, static_cast<size_t>(cSpeechSampleRate) * 60 * 10);
    }

    // On the worker, outside the mutex.
    void Synthesise(const TSpVoice::TUtterance& job)
    {
        if (!startedOk_)
            return;
        const std::string voice = job.VoiceId.empty() ? (voicesDefaultId()) : job.VoiceId;
        ESpeak().espeak_SetSynthCallback(&TSpeechService::SynthCallback);
        ESpeak().espeak_SetVoiceByName(voice.c_str());
        ESpeak().espeak_SetParameter(espeakRATE, job.WordsPerMinute, 0);
        ESpeak().espeak_SetParameter(espeakVOLUME, job.Volume, 0);
        ESpeak().espeak_Synth(job.Text.c_str(), job.Text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                              nullptr);
    }

    std::string voicesDefaultId()
    {
        std::lock_guard lock(mutex_);
        return voices_.empty() ? std::string("en") : voices_.front()->Id();
    }

    int Append(const short* wav, int count)
    {
        std::lock_guard lock(mutex_);
        if (synthesising_ == nullptr || synthesising_->Cancelled)
            return 1;
        if (wav != nullptr && count > 0) {
            // Called from the synthesiser's C code, which nothing may unwind through: a failure ends the text.
            try {
                synthesising_->Samples.insert(synthesising_->Samples.end(), wav, wav + count);
            } catch (const std::bad_alloc&) {
                outOfMemory_ = true;
                return 1;
            }
            // Only a waiting output needs waking for samples; the others wait for the end of a text.
            if (sampleWaiters_ > 0)
                data_.notify_all();
        }
        return 0;
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable data_;
    std::thread worker_;
    bool stop_ = false;
    std::deque<std::function<void()>> tasks_;
    std::deque<TUtteranceRef> jobs_;
    TUtteranceRef synthesising_;
    // The samples of the text being synthesised could not grow.
    bool outOfMemory_ = false;
    int sampleWaiters_ = 0;
    std::vector<TSpVoiceTokenRef> voices_;
    std::string wantedFolder_;
    // The worker's own.
    bool started_ = false;
    bool startedOk_ = false;
    std::string startedFolder_;
};

TSpeechService& Service()
{
    static TSpeechService service;
    return service;
}

int TSpeechService::SynthCallback(short* wav, int count, espeak_EVENT*)
{
    return Service().Append(wav, count);
}

} // namespace

// ---- TSpVoice ---------------------------------------------------------------------------------------------------

TSpVoice::TSpVoice() : hold_(std::make_shared<TSpVoiceHold>()), loop_(&MainLoop()) {}

TSpVoice::~TSpVoice()
{
    if (timer_ != 0)
        loop_->StopTimer(timer_);
    std::vector<TUtteranceRef> all(queue_.begin(), queue_.end());
    if (current_)
        all.push_back(current_);
    if (!all.empty())
        Service().Cancel(all);
    if (outputVoice_ != 0)
        AudioFreeVoice(outputVoice_);
    if (connected_)
        Service().WaitForOwner(this);
    loop_->RemovePosted(this);
}

bool TSpVoice::Connect()
{
    connected_ = Service().Connect();
    return connected_;
}

int32_t TSpVoice::WordsPerMinute(int32_t rate)
{
    rate = std::clamp(rate, -10, 10);
    const auto wpm = static_cast<int32_t>(std::lround(175.0 * std::pow(3.0, rate / 10.0)));
    return std::clamp(wpm, espeakRATE_MINIMUM, espeakRATE_MAXIMUM);
}

void TSpVoice::SetVolume(int32_t value)
{
    volume_ = std::clamp(value, 0, 100);
}

void TSpVoice::SetRate(int32_t value)
{
    rate_ = std::clamp(value, -10, 10);
}

std::vector<TSpVoiceTokenRef> TSpVoice::GetVoices() const
{
    return connected_ ? Service().Voices() : std::vector<TSpVoiceTokenRef>();
}

bool TSpVoice::Speaking() const
{
    return current_ != nullptr || !queue_.empty();
}

void TSpVoice::WaitForSynthesis() const
{
    if (paused_)
        return;
    std::vector<TUtteranceRef> all(queue_.begin(), queue_.end());
    if (current_)
        all.push_back(current_);
    Service().WaitUntilMade(all);
}

void TSpVoice::Speak(const std::string& text, uint32_t /*flags*/)
{
    if (!connected_)
        return;
    auto u = std::make_shared<TUtterance>();
    u->Owner = this;
    u->Hold = hold_;
    u->Text = text;
    u->VoiceId = voice_ ? voice_->Id() : std::string();
    u->WordsPerMinute = WordsPerMinute(rate_);
    u->Volume = volume_;
    queue_.push_back(u);
    Service().Enqueue(u);
    if (current_ == nullptr && !paused_)
        StartNext();
    UpdateTimer();
}

void TSpVoice::StartNext()
{
    while (current_ == nullptr && !queue_.empty()) {
        TUtteranceRef u = queue_.front();
        queue_.erase(queue_.begin());
        Service().MarkPlaying(u);
        try {
            outputVoice_ = AudioCreateStreamVoice(
                cSpeechSampleRate, 16, 1, [u](void* buffer, size_t bytes) { return Service().Pull(u, buffer, bytes); });
        } catch (const EAudioOutputError&) {
            // Nowhere to play: the text is dropped unheard.
            Service().Cancel({u});
            continue;
        }
        current_ = u;
        startTick_ = loop_->TickCount();
        pausedFor_ = 0;
        levelsPosted_ = 0;
        Post([this] {
            if (OnStartStream)
                OnStartStream();
        });
    }
}

uint64_t TSpVoice::PlayedFrames() const
{
    const uint64_t now = loop_->TickCount();
    uint64_t held = pausedFor_ + (paused_ ? now - pausedAt_ : 0);
    const uint64_t elapsed = now - startTick_;
    return elapsed > held ? (elapsed - held) * cSpeechSampleRate / 1000 : 0;
}

void TSpVoice::PostLevels(uint64_t playedFrames)
{
    // Block k holds samples [k * rate / 20, (k + 1) * rate / 20).
    for (;;) {
        const uint64_t first = levelsPosted_ * cSpeechSampleRate / cLevelBlocksPerSecond;
        const uint64_t last = (levelsPosted_ + 1) * cSpeechSampleRate / cLevelBlocksPerSecond;
        if (last > playedFrames)
            break;
        const int32_t level = Service().Peak(current_, first, last);
        ++levelsPosted_;
        Post([this, level] {
            if (OnAudioLevel)
                OnAudioLevel(level);
        });
    }
}

void TSpVoice::FinishCurrent(bool played)
{
    if (played)
        PostLevels(Service().SampleCount(current_));
    AudioFreeVoice(outputVoice_);
    outputVoice_ = 0;
    current_.reset();
    Post([this] {
        if (OnEndStream)
            OnEndStream();
    });
}

void TSpVoice::Tick()
{
    if (current_ != nullptr) {
        if (AudioVoiceFinished(outputVoice_))
            FinishCurrent(true);
        else if (!paused_)
            PostLevels(PlayedFrames());
    }
    if (current_ == nullptr && !paused_)
        StartNext();
    UpdateTimer();
}

void TSpVoice::Post(std::function<void()> call)
{
    loop_->Post(std::move(call), this);
}

void TSpVoice::UpdateTimer()
{
    const bool needed = Speaking();
    if (needed && timer_ == 0)
        timer_ = loop_->StartTimer(cTickInterval, [this] { Tick(); });
    else if (!needed && timer_ != 0) {
        loop_->StopTimer(timer_);
        timer_ = 0;
    }
}

void TSpVoice::Pause()
{
    if (paused_ || !connected_)
        return;
    paused_ = true;
    hold_->Held.store(true);
    pausedAt_ = loop_->TickCount();
    if (outputVoice_ != 0)
        AudioSetVoicePaused(outputVoice_, true);
}

void TSpVoice::Resume()
{
    if (!paused_)
        return;
    paused_ = false;
    hold_->Held.store(false);
    Service().Wake();
    pausedFor_ += loop_->TickCount() - pausedAt_;
    if (outputVoice_ != 0)
        AudioSetVoicePaused(outputVoice_, false);
    if (current_ == nullptr)
        StartNext();
    UpdateTimer();
}

void TSpVoice::Skip(const std::string& type, int32_t count)
{
    if (!SameText(type, "SENTENCE") || count <= 0)
        return;
    std::vector<TUtteranceRef> all(queue_.begin(), queue_.end());
    if (current_)
        all.push_back(current_);
    if (all.empty())
        return;
    Service().Cancel(all);
    queue_.clear();
    if (current_ != nullptr)
        FinishCurrent(false);
    UpdateTimer();
}

void SetSpeechDataFolder(const std::string& folder)
{
    Service().SetFolder(folder);
}

void PrepareSpeechVoices()
{
    Service().Prepare();
}

void ShutdownSpeechVoices()
{
    Service().Shutdown();
}

} // namespace vx
