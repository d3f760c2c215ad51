// The voice object the speech engine talks to: speaks texts with the system's synthesiser voices through our audio
// output. One process-wide worker thread makes every synthesiser call (the synthesiser is not re-entrant) and
// renders each text into 22,050 Hz mono samples, which a streaming voice of the audio output plays. Texts spoken
// while another plays queue behind it. The start and end of every text and its audio level every 50 ms of played
// audio are posted to the main loop, addressed to the voice object, and dropped when it is freed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TMainLoop;
struct TSpVoiceHold;

// One of the synthesiser's voices: its identifier and its description ("English (Great Britain)").
class TSpVoiceToken {
public:
    TSpVoiceToken(std::string id, std::string description) : id_(std::move(id)), description_(std::move(description)) {}
    const std::string& Id() const { return id_; }
    const std::string& GetDescription() const { return description_; }

private:
    std::string id_;
    std::string description_;
};

using TSpVoiceTokenRef = std::shared_ptr<const TSpVoiceToken>;

// The flag of an asynchronous Speak: the call returns at once and the text is spoken in the background.
inline constexpr uint32_t SVSFlagsAsync = 1;
// The sample rate of the synthesiser's output.
inline constexpr int32_t cSpeechSampleRate = 22050;

class TSpVoice {
public:
    TSpVoice();
    // Drops what is queued, stops what plays, waits for the worker to leave the synthesiser for this voice and
    // drops the voice's posted events: no handler runs afterwards.
    ~TSpVoice();
    TSpVoice(const TSpVoice&) = delete;
    TSpVoice& operator=(const TSpVoice&) = delete;

    // Starts the synthesiser when the process has not yet (once per process, or again after its data folder
    // changed); false when it cannot start: then there is no voice.
    bool Connect();
    bool Connected() const { return connected_; }

    // 0..100, the synthesiser's volume; outside values are limited.
    int32_t Volume() const { return volume_; }
    void SetVolume(int32_t value);
    // -10..10; outside values are limited. Rate r speaks round(175 * 3^(r / 10)) words a minute, within 80..450.
    int32_t Rate() const { return rate_; }
    void SetRate(int32_t value);
    // The voice of the texts spoken from now on; null is the synthesiser's default voice.
    TSpVoiceTokenRef Voice() const { return voice_; }
    void SetVoice(TSpVoiceTokenRef token) { voice_ = std::move(token); }

    // Queues text behind what is being spoken (flags: SVSFlagsAsync; speech never blocks the caller here).
    void Speak(const std::string& text, uint32_t flags);
    // Holds the playing text where it is and the queue behind it.
    void Pause();
    // Continues from the held sample.
    void Resume();
    bool Paused() const { return paused_; }
    // Skipping "SENTENCE"s drops the text being spoken and those queued; a text that had started still ends with
    // one OnEndStream.
    void Skip(const std::string& type, int32_t count);
    // True while a text is playing or queued.
    bool Speaking() const;
    // Waits until the worker has made every sample of the texts playing and queued (at once while paused).
    void WaitForSynthesis() const;

    // The synthesiser's voices: its default voice "en" first, then the others in the synthesiser's order. Empty
    // when not connected.
    std::vector<TSpVoiceTokenRef> GetVoices() const;

    std::function<void()> OnStartStream;
    std::function<void()> OnEndStream;
    // The peak level, 0..100, of each 50 ms of played audio.
    std::function<void(int32_t level)> OnAudioLevel;

    // The words a minute of a rate.
    static int32_t WordsPerMinute(int32_t rate);

    struct TUtterance;

private:
    void StartNext();
    void Tick();
    void FinishCurrent(bool played);
    void PostLevels(uint64_t playedFrames);
    void Post(std::function<void()> call);
    void UpdateTimer();
    uint64_t PlayedFrames() const;

    bool connected_ = false;
    int32_t volume_ = 100;
    int32_t rate_ = 0;
    TSpVoiceTokenRef voice_;
    bool paused_ = false;
    std::shared_ptr<TSpVoiceHold> hold_;
    std::vector<std::shared_ptr<TUtterance>> queue_;
    std::shared_ptr<TUtterance> current_;
    int32_t outputVoice_ = 0;
    // The main loop's clock when the current text started, and the time it has been held since.
    uint64_t startTick_ = 0;
    uint64_t pausedAt_ = 0;
    uint64_t pausedFor_ = 0;
    uint64_t levelsPosted_ = 0;
    TMainLoop* loop_ = nullptr;
    uint64_t timer_ = 0;
};

// The folder the synthesiser reads its data from when it next starts; empty for its installed data. A different
// folder restarts the synthesiser at the next Connect.
void SetSpeechDataFolder(const std::string& folder);

// Starts the synthesiser on the worker now, without waiting: the first Connect then finds it started (or waits for
// the start under way) and answers as it would have starting it itself.
void PrepareSpeechVoices();

// Stops the worker thread and the synthesiser (at the end of the program).
void ShutdownSpeechVoices();

} // namespace vx
