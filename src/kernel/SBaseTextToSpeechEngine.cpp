/*
 * Speaks a text through a system voice and keeps the volume, rate and voice chosen for it. The
 * constructor tries once to connect a voice; voicePresent_ records the result, and without it
 * settings are ignored and nothing is spoken. The numeric setters check range and change, call the
 * voice and then record the value, and loading goes through them so that stored values meet the
 * same limits. Speech is asynchronous: Speak returns while the voice continues, and the voice's
 * callbacks are passed on as events.
 */
#include "kernel/SBaseTextToSpeechEngine.h"

#include "kernel/KernelMessages.h"
#include "kernel/KernelUnitSections.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"

#include <array>
#include <cstring>

namespace vx {

namespace {

constexpr size_t cVteHeaderSize = 88;
constexpr const char* cVteTitle = "TextToSpeech File";
constexpr int32_t cVteMagic = 45555;
constexpr int32_t cVteVersion = 1;
constexpr int cVteBufferSize = 16384;
// Skipping this many sentences ends whatever is being spoken.
constexpr int32_t cSkipAll = 9000000;

} // namespace

TxTextToSpeechEngine::TxTextToSpeechEngine(TComponent* AOwner)
    : TComponent(AOwner), text_(std::make_unique<TStringList>())
{
    auto voice = std::make_unique<TSpVoice>();
    // voice_ is kept only when the connection succeeds and is null otherwise, so voicePresent_
    // must be tested before it is used.
    if (voice->Connect()) {
        voice_ = std::move(voice);
        voicePresent_ = true;
        // The defaults are pushed directly because SetVolume and SetRate skip a value equal to the
        // stored one.
        voice_->SetVolume(volume_);
        voice_->SetRate(rate_);
        LoadVoices();
        voice_->OnStartStream = [this] { OnStartSpeak(this); };
        voice_->OnEndStream = [this] { OnEndSpeak(this); };
        voice_->OnAudioLevel = [this](int32_t level) { OnAudioLevel(this, level); };
    }
    active_ = voicePresent_;
}

TxTextToSpeechEngine::~TxTextToSpeechEngine()
{
    if (voicePresent_) {
        // Called directly rather than through SetPause, so no OnUnPause fires during destruction.
        // The voice is then released while the members used by its callbacks still exist.
        voice_->Resume();
        voice_.reset();
        voices_.clear();
    }
}

void TxTextToSpeechEngine::LoadVoices()
{
    voices_ = voice_->GetVoices();
}

void TxTextToSpeechEngine::Publish(TPublisher& p)
{
    using E = TxTextToSpeechEngine;
    p.Property("Active", &E::Active, &E::SetActive);
    p.Property("Text", &E::Text, &E::SetText);
    p.Property("Volume", &E::Volume, &E::SetVolume);
    p.Property("Rate", &E::Rate, &E::SetRate);
    p.Property("VoiceID", &E::VoiceID, &E::SetVoiceID);
    p.Property("VoiceName", &E::VoiceName, nullptr);
    // Not stored, so a pause does not come back with a loaded component.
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
        // Deactivating also empties the text and resets volume, rate and voice, so a caller that
        // wants them back must save them first.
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
    // Values outside the range are dropped, not clamped: 101 leaves the old volume in place.
    if (voicePresent_ && value != volume_ && value >= 0 && value <= 100) {
        voice_->SetVolume(value);
        volume_ = value;
    }
}

void TxTextToSpeechEngine::SetRate(int32_t value)
{
    if (voicePresent_ && value != rate_ && value >= -10 && value <= 10) {
        voice_->SetRate(value);
        rate_ = value;
    }
}

void TxTextToSpeechEngine::SetVoiceID(int32_t value)
{
    if (voicePresent_ && value != voiceID_ && value >= 0 && value < GetVoicesCount()) {
        voice_->SetVoice(voices_[static_cast<size_t>(value)]);
        voiceID_ = value;
    }
}

void TxTextToSpeechEngine::SetPause(bool value)
{
    if (!voicePresent_ || value == pause_)
        return;
    // Set before the event, so a handler that reads Pause sees the new state.
    pause_ = value;
    if (value) {
        voice_->Pause();
        OnPause(this);
    } else {
        voice_->Resume();
        OnUnPause(this);
    }
}

std::string TxTextToSpeechEngine::GetVoiceDescription(int32_t val) const
{
    if (!voicePresent_ || val < 0 || val >= GetVoicesCount())
        return {};
    return voices_[static_cast<size_t>(val)]->GetDescription();
}

bool TxTextToSpeechEngine::SetVoiceByDescription(const std::string& val)
{
    if (!voicePresent_ || val.empty())
        return false;
    for (size_t i = 0; i < voices_.size(); ++i) {
        if (SameText(voices_[i]->GetDescription(), val)) {
            // Does nothing if this voice is already selected; the answer is still true, since the
            // voice was found.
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
    // Row i is the voice that SetVoiceID(i) selects. The list is not sorted, to keep that match.
    for (const TSpVoiceTokenRef& voice : voices_)
        OutList->Add(voice->GetDescription());
}

void TxTextToSpeechEngine::Stop()
{
    if (!voicePresent_)
        return;
    // Leaves pause_ false, so the next Speak starts the text instead of resuming. If the engine
    // was paused, OnUnPause fires before OnStop.
    SetPause(false);
    voice_->Skip("SENTENCE", cSkipAll);
    OnStop(this);
}

void TxTextToSpeechEngine::Speak()
{
    if (text_->Count() == 0)
        return;
    if (pause_)
        SetPause(false);
    else
        SpeakCurrentText();
}

void TxTextToSpeechEngine::SpeakCurrentText()
{
    if (!active_ || !voicePresent_)
        return;
    // A line break ends a clause for the synthesiser.
    std::string text;
    // Breaks go between lines only: "a" and "b" give "a\nb", with none at the end.
    for (int i = 0; i < text_->Count(); ++i) {
        if (i > 0)
            text += '\n';
        text += text_->Strings(i);
    }
    voice_->Speak(text, SVSFlagsAsync);
}

void TxTextToSpeechEngine::SpeakText(const std::string& aText)
{
    if (!voicePresent_)
        return;
    // Must precede Speak, which would merely resume if the engine were still paused.
    Stop();
    text_->SetText(aText);
    Speak();
}

bool TxTextToSpeechEngine::SaveToStream(TStream& astream)
{
    std::array<uint8_t, cVteHeaderSize> header{};
    // The title is a length byte, 17, followed by its characters in bytes 1 to 17 without a
    // terminator. Bytes 18 to 71 and 80 to 87 stay zero.
    header[0] = static_cast<uint8_t>(std::strlen(cVteTitle));
    std::memcpy(header.data() + 1, cVteTitle, header[0]);
    std::memcpy(header.data() + 72, &cVteMagic, 4);
    std::memcpy(header.data() + 76, &cVteVersion, 4);
    astream.WriteBuffer(header.data(), header.size());
    TWriter writer(astream, cVteBufferSize);
    // LoadFromStream reads the values in this same order; a change here must be made there too.
    writer.WriteInteger(volume_);
    writer.WriteInteger(rate_);
    writer.WriteInteger(voiceID_);
    writer.WriteWideString(UTF8Decode(text_->Text()));
    // The writer buffers, so the values must be pushed out before the caller uses the stream.
    writer.FlushBuffer();
    return true;
}

bool TxTextToSpeechEngine::LoadFromStream(TStream& astream)
{
    std::array<uint8_t, cVteHeaderSize> header{};
    if (astream.Read(header.data(), header.size()) != static_cast<int64_t>(header.size()))
        return false;
    int32_t magic = 0;
    std::memcpy(&magic, header.data() + 72, 4);
    if (magic != cVteMagic)
        return false;
    // Everything is read before anything is applied: a damaged body changes nothing.
    int32_t volume = 0;
    int32_t rate = 0;
    int32_t voiceID = 0;
    std::string text;
    {
        TReader reader(astream, cVteBufferSize);
        volume = reader.ReadInteger();
        rate = reader.ReadInteger();
        voiceID = reader.ReadInteger();
        text = UTF8Encode(reader.ReadWideString());
        reader.FlushBuffer();
    }
    // Out-of-range values are ignored one by one: volume 150 keeps the current volume, while a
    // valid rate still applies.
    SetVolume(volume);
    SetRate(rate);
    SetVoiceID(voiceID);
    // Set directly, not through SetText, so the text is loaded even without a voice.
    text_->SetText(text);
    return true;
}

bool TxTextToSpeechEngine::SaveToFile(const std::string& aFile)
{
    if (aFile.empty())
        return false;
    bool result = false;
    // The callback returns nothing, so SaveToStream's answer comes out through the captured
    // result.
    SaveFileSafely(aFile, [this, &result](TStream& stream) { result = SaveToStream(stream); });
    return result;
}

bool TxTextToSpeechEngine::LoadFromFile(const std::string& aFile)
{
    if (aFile.empty() || !FileExists(aFile))
        return false;
    // Others may read the file during loading but not write to it.
    TFileStream stream(aFile, fmOpenRead | fmShareDenyWrite);
    return LoadFromStream(stream);
}

void TxTextToSpeechEngine::Clear()
{
    if (!voicePresent_)
        return;
    // Stopping first ends speech and any pause before the settings change, so Clear also fires
    // OnStop.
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
    // Unregistered before the voices shut down, so the class can no longer be looked up by name
    // once they are gone.
    UnRegisterClass(TxTextToSpeechEngine::StaticClass());
    ShutdownSpeechVoices();
}

} // namespace vx
