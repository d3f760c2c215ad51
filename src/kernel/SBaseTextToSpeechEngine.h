// The world's speech engine: speaks a text with one of the system's voices, at a volume and rate of its own.
// Every world has one, stored with the world; its settings and text can also be kept alone in a VTE file. Without
// a voice the engine exists but stays inactive and silent.
#pragma once

#include "kernel/SpeechVoice.h"
#include "rtl/Classes.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

VX_EVENT_TYPE(TTextToSpeechLevelEvent, void(TObject* ASender, int32_t AudioLevel))

class TxTextToSpeechEngine : public TComponent {
    VX_CLASS(TxTextToSpeechEngine, TComponent)
public:
    explicit TxTextToSpeechEngine(TComponent* AOwner);
    ~TxTextToSpeechEngine() override;
    static void Publish(TPublisher& p);

    bool Active() const { return active_; }
    // Without a voice it stays False and reports the missing speech engine.
    void SetActive(bool value);
    TStringList* Text() const { return text_.get(); }
    void SetText(TStringList* value);
    int32_t Volume() const { return volume_; }
    // 0..100; anything else is ignored.
    void SetVolume(int32_t value);
    int32_t Rate() const { return rate_; }
    // -10..10; anything else is ignored.
    void SetRate(int32_t value);
    int32_t VoiceID() const { return voiceID_; }
    // An index into the voice list; anything else is ignored.
    void SetVoiceID(int32_t value);
    std::string VoiceName() const { return GetVoiceDescription(voiceID_); }
    bool Pause() const { return pause_; }
    void SetPause(bool value);

    int32_t GetVoicesCount() const { return static_cast<int32_t>(voices_.size()); }
    // Empty without a voice or outside the list.
    std::string GetVoiceDescription(int32_t val) const;
    // Selects the first voice whose description equals val ignoring case.
    bool SetVoiceByDescription(const std::string& val);
    void GetVoices(TStringList* OutList) const;
    // Stops, then every setting back to its default; nothing without a voice.
    void Clear();
    // Ends what is being spoken and what is queued.
    void Stop();
    // Speaks Text when active, behind what is being spoken; while paused it resumes instead. Nothing for an
    // empty Text.
    void Speak();
    // Stops, then speaks aText.
    void SpeakText(const std::string& aText);
    bool VoicePresent() const { return voicePresent_; }

    // The VTE file: an 88-byte header (magic 45555), then Volume, Rate, VoiceID and the text in the component
    // stream's value encoding. Loading answers False and changes nothing for another magic; a damaged body
    // raises and changes nothing.
    bool SaveToStream(TStream& astream);
    bool LoadFromStream(TStream& astream);
    bool SaveToFile(const std::string& aFile);
    bool LoadFromFile(const std::string& aFile);

    TNotifyEvent OnActivate;
    TNotifyEvent OnDeActivate;
    TNotifyEvent OnPause;
    TNotifyEvent OnUnPause;
    TNotifyEvent OnStartSpeak;
    TNotifyEvent OnEndSpeak;
    TNotifyEvent OnStop;
    TTextToSpeechLevelEvent OnAudioLevel;

private:
    void LoadVoices();
    void SpeakCurrentText();

    std::unique_ptr<TStringList> text_;
    bool active_ = false;
    int32_t volume_ = 100;
    int32_t rate_ = 0;
    int32_t voiceID_ = 0;
    bool pause_ = false;
    bool voicePresent_ = false;
    std::unique_ptr<TSpVoice> voice_;
    // The voices in the synthesiser's order, each with its token.
    std::vector<TSpVoiceTokenRef> voices_;
};

} // namespace vx
