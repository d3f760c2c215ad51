#include "kernel/SBaseTextToSpeechEngine.h"

#include "kernel/KernelMessages.h"
#include "kernel/KernelUnitSections.h"
#include "rtl/SysUtils.h"

namespace vx {

TxTextToSpeechEngine::TxTextToSpeechEngine(TComponent* AOwner)
    : TComponent(AOwner), text_(std::make_unique<TStringList>())
{
    active_ = voicePresent_;
}

TxTextToSpeechEngine::~TxTextToSpeechEngine() = default;

void TxTextToSpeechEngine::Publish(TPublisher& p)
{
    using E = TxTextToSpeechEngine;
    p.Property("Active", &E::Active, &E::SetActive);
    p.Property("Text", &E::Text, &E::SetText);
    p.Property("Volume", &E::Volume, &E::SetVolume);
    p.Property("Rate", &E::Rate, &E::SetRate);
    p.Property("VoiceID", &E::VoiceID, &E::SetVoiceID);
    p.Property("VoiceName", &E::VoiceName, nullptr);
    p.Property("Pause", &E::Pause, &E::SetPause).Stored(false);
    p.Property("OnActivate", &E::OnActivate);
    p.Property("OnDeActivate", &E::OnDeActivate);
    p.Property("OnPause", &E::OnPause);
    p.Property("OnUnPause", &E::OnUnPause);
    p.Property("OnStartSpeak", &E::OnStartSpeak);
    p.Property("OnEndSpeak", &E::OnEndSpeak);
    p.Property("OnStop", &E::OnStop);
    p.Property("OnAudioLevel", &E::OnAudioLevel);
}

void TxTextToSpeechEngine::SetActive(bool value)
{
    if (!voicePresent_) {
        active_ = false;
        SendKernelMessage(this, "Error: No Speech Engine Found, Microsoft SAPI 5.1 or Above", 1);
        return;
    }
    active_ = value;
    if (!value) {
        Clear();
        OnDeActivate(this);
    } else {
        OnActivate(this);
    }
}

void TxTextToSpeechEngine::SetText(TStringList* value)
{
    if (voicePresent_)
        text_->Assign(value);
}

void TxTextToSpeechEngine::SetVolume(int32_t value)
{
    if (voicePresent_ && value != volume_ && value >= 0 && value <= 100)
        volume_ = value;
}

void TxTextToSpeechEngine::SetRate(int32_t value)
{
    if (voicePresent_ && value != rate_ && value >= -10 && value <= 10)
        rate_ = value;
}

void TxTextToSpeechEngine::SetVoiceID(int32_t value)
{
    if (voicePresent_ && value != voiceID_ && value >= 0 && value < GetVoicesCount())
        voiceID_ = value;
}

void TxTextToSpeechEngine::SetPause(bool value)
{
    if (!voicePresent_ || value == pause_)
        return;
    pause_ = value;
    if (value)
        OnPause(this);
    else
        OnUnPause(this);
}

std::string TxTextToSpeechEngine::GetVoiceDescription(int32_t val) const
{
    if (!voicePresent_ || val < 0 || val >= GetVoicesCount())
        return {};
    return voices_[static_cast<size_t>(val)];
}

bool TxTextToSpeechEngine::SetVoiceByDescription(const std::string& val)
{
    if (!voicePresent_ || val.empty())
        return false;
    for (size_t i = 0; i < voices_.size(); ++i) {
        if (SameText(voices_[i], val)) {
            SetVoiceID(static_cast<int32_t>(i));
            return true;
        }
    }
    return false;
}

void TxTextToSpeechEngine::GetVoices(TStringList* OutList) const
{
    if (!voicePresent_ || OutList == nullptr)
        return;
    OutList->Clear();
    for (const std::string& voice : voices_)
        OutList->Add(voice);
}

void TxTextToSpeechEngine::Stop()
{
    if (!voicePresent_)
        return;
    SetPause(false);
    OnStop(this);
}

void TxTextToSpeechEngine::Clear()
{
    if (!voicePresent_)
        return;
    Stop();
    text_->Clear();
    SetVolume(100);
    SetRate(0);
    SetVoiceID(0);
}

// ---- Unit start-up ----

void SBaseTextToSpeechEngineInitialization()
{
    RegisterClass(TxTextToSpeechEngine::StaticClass());
}

void SBaseTextToSpeechEngineFinalization()
{
    UnRegisterClass(TxTextToSpeechEngine::StaticClass());
}

} // namespace vx
