/*
 * Keeps a list of sound sources in step with the channels of a mixer, driven by a timer. A request
 * to play only adds a source and starts the timer; a tick sends the listener to the mixer and then
 * has the base manager go through the sources, where ApplySourceChanges makes, refreshes or ends
 * their channels. A source and its channel record are tied by ManagerTag, the key into channels_,
 * with 0 meaning no channel. UpdateSources decides whether the timer runs, and deviceReady_
 * whether sources are served at all. The end of the code holds the raw-byte MIDI and RMI file
 * classes and their registration.
 */
#include "kernel/SXSoundEngine.h"
#include "rtl/graphics/Graphics.h"

#include "engine/scene/GLCadencer.h"
#include "kernel/KernelMessages.h"
#include "kernel/KernelUnitSections.h"
#include "kernel/SEngineState.h"
#include "kernel/SThreadsObjectsTimers.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtilsFiles.h"

#include <cmath>

namespace vx {

namespace {

// Halves to even, as the engine rounds everywhere.
int32_t RoundToInt(double value)
{
    // Volumes show the effect: 0.125 becomes 12.5 and then 12, while 0.375 becomes 37.5 and then
    // 38. The rounded value must fit an int32_t, as the cast does not check it.
    return static_cast<int32_t>(std::nearbyint(value));
}

} // namespace

// Every position, direction and velocity sent to the mixer has to pass through here, or it would
// lie mirrored against the others. The fourth component is dropped: (1, 2, 3, 1) becomes (1, 2,
// -3).
TAffineVector ToMixerVector(const TVector& v)
{
    return TAffineVector{v[0], v[1], -v[2]};
}

// ---- TXSoundEngine ----

TXSoundEngine::TXSoundEngine(TComponent* aOwner, bool IsThread) : TGLSoundManager(aOwner), isThread_(IsThread)
{
    // The hook is one for the whole program, so the engine constructed last receives the mixer
    // errors.
    vXSErrorHook = MakeMethod<&TXSoundEngine::ReportMixerError>(this);
    SetUpdateFrequency(60);
    const TNotifyEvent tick = MakeMethod<&TXSoundEngine::DoUpdateTimer>(this);
    // Only one of the two timers is made and the other pointer stays null, so any code that
    // touches a timer must choose by isThread_. Both start switched off and share the same tick.
    if (isThread_) {
        threadTimer_ = std::make_unique<TVDEThreadTimer>(nullptr);
        threadTimer_->SetDelay(RoundToInt(UpdateFrequency()));
        threadTimer_->SetActive(false);
        threadTimer_->SetOnTimer(tick);
    } else {
        windowTimer_ = std::make_unique<TTimer>(nullptr);
        windowTimer_->SetInterval(static_cast<uint32_t>(RoundToInt(UpdateFrequency())));
        windowTimer_->SetEnabled(false);
        windowTimer_->SetOnTimer(tick);
    }
    deviceReady_ = true;
    mixer_ = std::make_unique<TXSWaveMixer>(nullptr);
    // The setters pass a value on only if mixer_ exists, so this has to come after its creation.
    // It comes before Open so that the mixer already has its format when it opens.
    SetDefaults();
    mixer_->Open();
    mixer_->OnBufferLost = MakeMethod<&TXSoundEngine::MixerBufferLost>(this);
    mixer_->OnBufferEnd = MakeMethod<&TXSoundEngine::MixerBufferEnd>(this);
    // The engine stays usable as an object without a device: with deviceReady_ false,
    // ApplySourceChanges returns at once, and ActivateDevice looks at the mixer again later.
    if (!mixer_->IsOpen()) {
        deviceReady_ = false;
        NotifyEngineState(0);
    }
}

// Takes the engine down in order: sources and channels first, then the error hook, then the timers
// and last the mixer. The hook is emptied only if it still points to this engine, since a later
// engine may have taken it over.
TXSoundEngine::~TXSoundEngine()
{
    // Here, while the engine's own device layer still answers.
    SetActive(false);
    // Sources played without activating the engine still hold channels on the mixer.
    for (int i = Sources()->Count(); i-- > 0;)
        ReleaseSource(Sources()->Items(i));
    // Reports that come later have nobody to go to.
    if (vXSErrorHook.Data == this)
        vXSErrorHook = TXSErrorEvent();
    // The timers go before the mixer because their tick works on mixer_.
    threadTimer_.reset();
    windowTimer_.reset();
    mixer_.reset();
}

// The defaults named here agree with SetDefaults and with the field initialisers (3D on, 16 bit,
// stereo, surround, normal level, not deferred), so a change to one has to be made in all three
// places. ProductName has no setter and is read-only.
void TXSoundEngine::Publish(TPublisher& p)
{
    using E = TXSoundEngine;
    p.Property("Use3D", &E::Use3D, &E::SetUse3D).Default(1);
    p.Property("UsedDeviceID", &E::UsedDeviceID, &E::SetUsedDeviceID).Stored(false);
    p.Property("ProductName", &E::ProductName, nullptr);
    p.Property("Sources", &E::Sources, &E::SetSources).Stored(false);
    p.Property("BitLength", &E::BitLength, &E::SetBitLength).Default(b16Bit);
    p.Property("Mode", &E::Mode, &E::SetMode).Default(mStereo);
    p.Property("SpeakerConfiguration", &E::SpeakerConfiguration, &E::SetSpeakerConfiguration).Default(scSurround);
    p.Property("Level", &E::Level, &E::SetLevel).Default(prNormal);
    p.Property("Deferred", &E::Deferred, &E::SetDeferred).Default(0);
    p.Property("OnActivate", &E::OnActivate);
    p.Property("OnDeActivate", &E::OnDeActivate);
    p.Property("OnMute", &E::OnMute);
    p.Property("OnUnMute", &E::OnUnMute);
    p.Property("OnPause", &E::OnPause);
    p.Property("OnUnPause", &E::OnUnPause);
    p.Property("OnBufferLostEvent", &E::OnBufferLostEvent);
    p.Property("OnBufferEndEvent", &E::OnBufferEndEvent);
}

// Shared by the constructor and Clear. The device number, the listener factors and the environment
// are not reset here; Clear does that itself.
void TXSoundEngine::SetDefaults()
{
    SetOutputFrequency(44100);
    SetMaxChannels(32);
    SetMasterVolume(1);
    SetBitLength(b16Bit);
    SetMode(mStereo);
    SetSpeakerConfiguration(scSurround);
    SetDeferred(false);
    SetUse3D(true);
    SetLevel(prNormal);
    SetUpdateFrequency(60);
}

// The codes sent from this class are 0 for no device or switched off, 1 for switched on, 10 and 11
// for muted and unmuted, 45 for a channel started, 46 for a sound ended, and 50 for a source added
// or everything stopped.
void TXSoundEngine::NotifyEngineState(int32_t code)
{
    if (!stopping_)
        NotifyEngineStateChange(this, code);
}

// ---- Mixer settings ----

void TXSoundEngine::SetUse3D(bool value)
{
    // As in the setters below, the value is kept in a field too, so the getter answers the same
    // with or without a mixer.
    use3D_ = value;
    if (mixer_)
        mixer_->SetUse3D(value);
}

int32_t TXSoundEngine::UsedDeviceID() const
{
    return mixer_ ? mixer_->DeviceNumber() : 0;
}

void TXSoundEngine::SetUsedDeviceID(int32_t value)
{
    if (mixer_)
        mixer_->SetDeviceNumber(value);
}

TXSSoundCaps TXSoundEngine::UsedDeviceInfo() const
{
    return mixer_ ? mixer_->Caps() : TXSSoundCaps{};
}

std::string TXSoundEngine::ProductName() const
{
    return mixer_ ? mixer_->ProductName() : std::string();
}

void TXSoundEngine::SetBitLength(TMMBits value)
{
    bitLength_ = value;
    if (mixer_)
        mixer_->SetBitsPerSample(value == b8Bit ? 8 : 16);
}

void TXSoundEngine::SetMode(TMMMode value)
{
    mode_ = value;
    if (mixer_)
        mixer_->SetChannels(value == mMono ? 1 : 2);
}

void TXSoundEngine::SetSpeakerConfiguration(TXSSpeakerConfig value)
{
    speakerConfiguration_ = value;
    if (mixer_)
        mixer_->SetSpeakerConfig(value);
}

void TXSoundEngine::SetLevel(TXSLevel value)
{
    level_ = value;
    if (mixer_)
        mixer_->SetLevel(value);
}

void TXSoundEngine::SetDeferred(bool value)
{
    deferred_ = value;
    // This setting belongs to the listener, not to the mixer itself. DoUpdateTimer commits what
    // was held back at the end of its tick.
    if (mixer_)
        mixer_->Listener()->SetDeferred(value);
}

// ---- Operations ----

bool TXSoundEngine::AddSource(TGLSoundLibrary* aSoundLibrary, const std::string& aSoundName)
{
    TGLSoundSource* source = Sources()->Add();
    source->SetVolume(1);
    source->SetSoundLibrary(aSoundLibrary);
    // No repeats: a wave channel loops only from 2 upwards, so 0 plays the sound once.
    source->SetNbLoops(0);
    source->SetSoundName(aSoundName);
    SetUpdateTimerActive(true);
    // The new source keeps the timer running if the mixer is open; if it is not, this switches the
    // timer off again.
    UpdateSources();
    NotifyEngineState(50);
    return true;
}

bool TXSoundEngine::PlaySoundFromFile(const std::string& aFileName)
{
    if (!Active() || !FileExists(aFileName))
        return false;
    // Without a library the sound name is taken as a file path, both by ApplySourceChanges, which
    // then skips the sample lookup, and by the channel, which loads from the file.
    return AddSource(nullptr, aFileName);
}

bool TXSoundEngine::PlaySoundFromSoundLibrary(TGLSoundLibrary* aSoundLibrary, const std::string& aFileName)
{
    if (!Active() || aSoundLibrary == nullptr || aFileName.empty() ||
        aSoundLibrary->Samples()->GetByName(aFileName) == nullptr)
        return false;
    return AddSource(aSoundLibrary, aFileName);
}

// While stopping_ is set, the notifications of the steps inside are held back, so a listener hears
// a single 50. If a step throws, the flag is cleared before the exception goes on, as otherwise
// the engine would stay silent for good; the 50 is then not sent.
void TXSoundEngine::Stop()
{
    stopping_ = true;
    try {
        if (mixer_ && mixer_->IsOpen())
            mixer_->RemoveAllBuffers();
        for (int i = Sources()->Count(); i-- > 0;) {
            // The index is checked again on each turn, so a list that became shorter in the
            // meantime is not read past its end.
            if (i < Sources()->Count())
                ReleaseSource(Sources()->Items(i));
        }
        UpdateSources();
        Sources()->Clear();
    } catch (...) {
        stopping_ = false;
        throw;
    }
    stopping_ = false;
    NotifyEngineState(50);
}

void TXSoundEngine::Clear()
{
    // Stopping comes first so that no source is still playing while the settings go back to their
    // defaults.
    Stop();
    SetDefaults();
    SetUsedDeviceID(0);
    SetDistanceFactor(1);
    SetRollOffFactor(1);
    SetDopplerFactor(1);
    SetEnvironment(seDefault);
    SetListener(nullptr);
    SetMute(false);
    SetPause(false);
    UpdateSources();
    // Sent outright, so the mixer holds the default volume and factors whether or not the setters
    // above passed them on.
    ApplyMasterVolume();
    ApplyListenerFactors();
    ApplyEnvironment();
}

TGLSoundSource* TXSoundEngine::FindSourceBySoundName(const std::string& aSoundName) const
{
    for (int i = 0; i < Sources()->Count(); ++i)
        if (Sources()->Items(i)->SoundName() == aSoundName)
            return Sources()->Items(i);
    return nullptr;
}

TXSSoundBuffer* TXSoundEngine::FindBufferByName(const std::string& aBufferName) const
{
    return mixer_ ? mixer_->FindBuffer(aBufferName) : nullptr;
}

// ---- Device layer ----

bool TXSoundEngine::ActivateDevice()
{
    if (mixer_ && !mixer_->IsOpen()) {
        deviceReady_ = false;
        SendKernelMessage(this, "Error: No Sound Device Found.", 1);
        // A failed start runs the whole shutdown: sources and settings are cleared, 0 is notified
        // and OnDeActivate fires, although OnActivate never did.
        DeactivateDevice();
        return false;
    }
    // Must be true before the first tick, since ApplySourceChanges ignores sources until then.
    deviceReady_ = true;
    SetUpdateTimerActive(true);
    NotifyEngineState(1);
    OnActivate(this);
    return true;
}

// Clear ends every sound and sends its own 50, so a listener sees 50 before the 0. Afterwards
// sources get no channels until the next successful activation.
void TXSoundEngine::DeactivateDevice()
{
    Clear();
    deviceReady_ = false;
    NotifyEngineState(0);
    OnDeActivate(this);
}

bool TXSoundEngine::MuteDevice()
{
    if (mixer_)
        mixer_->SetMuted(true);
    NotifyEngineState(10);
    OnMute(this);
    return true;
}

void TXSoundEngine::UnMuteDevice()
{
    if (mixer_)
        mixer_->SetMuted(false);
    NotifyEngineState(11);
    OnUnMute(this);
}

void TXSoundEngine::ApplyMasterVolume()
{
    // The manager's volume is a fraction and the mixer's a percentage: 0.8 is sent as 80.
    if (mixer_)
        mixer_->SetVolume(RoundToInt(MasterVolume() * 100.0));
}

void TXSoundEngine::ApplyListenerFactors()
{
    if (!mixer_)
        return;
    TXS3DListener* listener = mixer_->Listener();
    listener->SetDistanceFactor(DistanceFactor());
    listener->SetRollOffFactor(RollOffFactor());
    listener->SetDopplerFactor(DopplerFactor());
}

// ---- The update timer ----

bool TXSoundEngine::UpdateTimerActive() const
{
    return isThread_ ? threadTimer_->Active() : windowTimer_->Enabled();
}

// A frequency of 60 means a tick every 60 ms, about 17 a second, and a value that rounds to 0 is
// raised to 1 ms. The period is written only when the timer is being switched on and it differs,
// so a changed UpdateFrequency takes effect at the next call with true.
void TXSoundEngine::SetUpdateTimerActive(bool value)
{
    // The period in milliseconds is the number UpdateFrequency.
    const int32_t period = std::max(RoundToInt(UpdateFrequency()), 1);
    if (isThread_) {
        if (value && threadTimer_->Delay() != period)
            threadTimer_->SetDelay(period);
        threadTimer_->SetActive(value);
    } else {
        if (value && windowTimer_->Interval() != static_cast<uint32_t>(period))
            windowTimer_->SetInterval(static_cast<uint32_t>(period));
        windowTimer_->SetEnabled(value);
    }
}

// This override hides the base manager's pass over the sources, so calling it refreshes no sound.
// That pass runs only where DoUpdateTimer names the base method explicitly.
void TXSoundEngine::UpdateSources()
{
    SetUpdateTimerActive(mixer_ && mixer_->IsOpen() && (mixer_->BufferCount() > 0 || Sources()->Count() > 0));
}

void TXSoundEngine::DoUpdateTimer(TObject*)
{
    const bool open = mixer_ && mixer_->IsOpen();
    if (open) {
        mixer_->CheckDevice();
        // The velocity stays as given while no time has passed between updates.
        TVector position{0, 0, 0, 1}, velocity{0, 0, 0, 0}, direction{0, 0, 1, 0}, up{0, 1, 0, 0};
        // The values above stand for whatever this call leaves untouched: a listener at the
        // origin, facing +z with y up, which the mixer receives as facing -z.
        GetListenerState(position, velocity, direction, up);
        TXS3DListener* listener = mixer_->Listener();
        listener->SetOrientTop(ToMixerVector(up));
        listener->SetOrientFront(ToMixerVector(direction));
        listener->SetPosition(ToMixerVector(position));
        listener->SetVelocity(ToMixerVector(velocity));
    }
    // The qualified name is needed: the plain call would reach the override, which only switches
    // the timer, and no source would be served.
    TGLSoundManager::UpdateSources();
    if (open)
        mixer_->Listener()->CommitDeferredSettings();
    // Nothing left to follow: the timer rests until the next sound.
    if (Sources()->Count() == 0 && (!open || mixer_->BufferCount() == 0))
        UpdateSources();
}

// ---- Sources and their channels ----

TXSoundEngine::TXSourceChannels* TXSoundEngine::ChannelsOf(TGLBaseSoundSource* aSource)
{
    // The source must not be null; callers check that first. The pointer returned stays good while
    // other records come and go, since an unordered_map does not move its elements, but it ends
    // with its own record.
    if (aSource->ManagerTag == 0)
        return nullptr;
    auto found = channels_.find(aSource->ManagerTag);
    return found == channels_.end() ? nullptr : &found->second;
}

// May delete aSource, either because its file type cannot be played or because its sound has
// ended, so a caller must not touch the source afterwards. A source with an empty name, or one its
// library does not know, only loses its channel and stays in the list.
void TXSoundEngine::ApplySourceChanges(TGLBaseSoundSource* aSource)
{
    if (!deviceReady_ || aSource == nullptr)
        return;
    if (aSource->SoundName().empty()) {
        ReleaseSource(aSource);
        return;
    }
    TGLSoundLibrary* library = aSource->SoundLibrary();
    if (library != nullptr && library->Samples()->GetByName(aSource->SoundName()) == nullptr) {
        ReleaseSource(aSource);
        return;
    }
    TVector position{0, 0, 0, 1};
    // Sources are sent as standing still, so any Doppler shift comes from the listener's velocity
    // alone. A source without an Origin object sounds from the world's origin.
    const TVector velocity{0, 0, 0, 0};
    if (aSource->Origin() != nullptr)
        position = aSource->Origin()->AbsolutePosition();
    TXSourceChannels* record = ChannelsOf(aSource);
    if (record == nullptr)
        record = CreateSourceChannel(aSource, position, velocity);
    // A newly made channel is refreshed in the same call, so one that did not start playing is
    // removed at once. No record means an unknown file type, and such a source is deleted rather
    // than tried again on each tick.
    if (record != nullptr)
        RefreshSourceChannel(aSource, *record, position, velocity);
    else
        delete aSource;
}

TXSoundEngine::TXSourceChannels* TXSoundEngine::CreateSourceChannel(TGLBaseSoundSource* aSource,
                                                                    const TVector& position, const TVector& velocity)
{
    const std::string& name = aSource->SoundName();
    // The extension decides the type whatever its case, so "Theme.Mid" is MIDI. It is read from
    // the sound name for library samples as well: a sample named without an extension gets no
    // channel. Returning here leaves no record behind.
    const std::string ext = UpperCase(ExtractFileExt(name));
    int32_t kind = -1;
    if (ext == ".WAV")
        kind = 0;
    else if (ext == ".MID" || ext == ".RMI")
        kind = 1;
    else if (ext == ".MP3")
        kind = 2;
    else
        return nullptr;

    // A library's sample is played from its file's bytes.
    std::unique_ptr<TMemoryStream> stream;
    // With a library the stream is made even if the sample holds no data, so the channel then
    // loads an empty stream and does not look for a file of that name.
    if (TGLSoundLibrary* library = aSource->SoundLibrary()) {
        stream = std::make_unique<TMemoryStream>();
        if (TGLSoundSample* sample = library->Samples()->GetByName(name); sample != nullptr && sample->Data())
            sample->Data()->SaveToStream(stream.get());
        // Saving leaves the position at the end; the channel has to read from the start.
        stream->SetPosition(0);
    }

    int32_t key = nextChannelsKey_++;
    if (nextChannelsKey_ <= 0)
        nextChannelsKey_ = 1;
    TXSourceChannels& record = channels_[key];
    // From here on the source owns this record through its tag, and ReleaseSource can find it even
    // if loading fails below.
    aSource->ManagerTag = key;
    record.Kind = kind;
    TXSChannel* channel = nullptr;
    if (kind == 0) {
        record.WaveChannel = std::make_unique<TXSWaveChannel>();
        TXSWaveChannel& wave = *record.WaveChannel;
        wave.SetMixer(mixer_.get());
        if (stream)
            wave.LoadFromStream(stream.get(), name);
        else
            wave.LoadFromFile(name);
        // A wave channel knows only looping or not: with NbLoops 3 it loops without a count, while
        // the MIDI and MP3 players are given the 3 itself.
        wave.SetLooping(aSource->NbLoops() > 1);
        channel = &wave;
    } else {
        TXSStreamChannel* player = nullptr;
        if (kind == 1) {
            record.MidiChannel = std::make_unique<TXSMidiChannel>();
            player = record.MidiChannel.get();
        } else {
            record.Mp3Channel = std::make_unique<TXSMp3Channel>();
            player = record.Mp3Channel.get();
        }
        player->SetMixer(mixer_.get());
        if (stream)
            player->LoadFromStream(stream.get(), name);
        else
            player->LoadFromFile(name);
        player->SetLoops(aSource->NbLoops());
        channel = player;
    }
    // Done before Play, so the sound starts at its right volume and place and not at the channel's
    // own defaults.
    ApplyChannelSettings(*channel, aSource, position, velocity);
    channel->Play();
    NotifyEngineState(45);
    return &record;
}

void TXSoundEngine::ApplyChannelSettings(TXSChannel& channel, TGLBaseSoundSource* aSource, const TVector& position,
                                         const TVector& velocity)
{
    // Volume and ConeOutsideVolume are fractions sent as percentages, 0.5 as 50. The cone angles
    // are rounded to whole numbers, and the distances go unchanged.
    channel.SetVolume(RoundToInt(aSource->Volume() * 100.0));
    TXS3DBuffer* buffer = channel.Buffer3D();
    buffer->SetInsideConeAngle(RoundToInt(aSource->InsideConeAngle()));
    buffer->SetOutsideConeAngle(RoundToInt(aSource->OutsideConeAngle()));
    buffer->SetConeOutsideVolume(RoundToInt(aSource->ConeOutsideVolume() * 100.0));
    buffer->SetMinDistance(aSource->MinDistance());
    buffer->SetMaxDistance(aSource->MaxDistance());
    buffer->SetPosition(ToMixerVector(position));
    buffer->SetVelocity(ToMixerVector(velocity));
}

void TXSoundEngine::RefreshSourceChannel(TGLBaseSoundSource* aSource, TXSourceChannels& record, const TVector& position,
                                         const TVector& velocity)
{
    // CreateSourceChannel sets a kind from 0 to 2, so this catches only a record still at its
    // initial value.
    if (record.Kind == -1) {
        ReleaseSource(aSource);
        NotifyEngineState(46);
        return;
    }
    TXSChannel* channel = record.Kind == 0   ? static_cast<TXSChannel*>(record.WaveChannel.get())
                          : record.Kind == 1 ? static_cast<TXSChannel*>(record.MidiChannel.get())
                                             : static_cast<TXSChannel*>(record.Mp3Channel.get());
    if (channel == nullptr) {
        // The record is erased while the tag still holds its key. Emptying the name keeps the
        // source from getting a new channel: the next pass takes the empty-name branch of
        // ApplySourceChanges.
        channels_.erase(aSource->ManagerTag);
        aSource->ManagerTag = 0;
        aSource->SetSoundName("");
        return;
    }
    if (channel->IsPlaying()) {
        ApplyChannelSettings(*channel, aSource, position, velocity);
        return;
    }
    // Freeing the source releases its channel.
    delete aSource;
    // Both aSource and record are gone by now, so only the engine itself may be used here.
    NotifyEngineState(46);
}

// Can be called again for the same source, or with null, without effect: the first call sets the
// tag to 0, and the next finds no record. The source itself is not deleted.
void TXSoundEngine::ReleaseSource(TGLBaseSoundSource* aSource)
{
    if (aSource == nullptr)
        return;
    // Looked up before the tag is cleared, because the tag is the only way to the record.
    auto found = aSource->ManagerTag != 0 ? channels_.find(aSource->ManagerTag) : channels_.end();
    aSource->ManagerTag = 0;
    if (found == channels_.end())
        return;
    // Taken out of the table first: nothing below can reach the record again.
    TXSourceChannels record = std::move(found->second);
    channels_.erase(found);
    for (TXSChannel* channel :
         {static_cast<TXSChannel*>(record.MidiChannel.get()), static_cast<TXSChannel*>(record.WaveChannel.get()),
          static_cast<TXSChannel*>(record.Mp3Channel.get())}) {
        if (channel == nullptr)
            continue;
        // Each channel is stopped and taken off the mixer before the local record frees it at the
        // end of this method.
        channel->Stop();
        channel->SetMixer(nullptr);
    }
}

// A record holds a single channel, the one of its kind, so at most one of the three tests applies.
// A source that has no channel yet is passed over.
void TXSoundEngine::SetSourceMute(TGLBaseSoundSource* aSource, bool mute)
{
    if (TXSourceChannels* record = aSource ? ChannelsOf(aSource) : nullptr) {
        if (record->MidiChannel)
            record->MidiChannel->SetMuted(mute);
        if (record->WaveChannel)
            record->WaveChannel->SetMuted(mute);
        if (record->Mp3Channel)
            record->Mp3Channel->SetMuted(mute);
    }
}

// Works for single sources even though PauseDevice refuses to pause the engine as a whole.
void TXSoundEngine::SetSourcePause(TGLBaseSoundSource* aSource, bool pause)
{
    if (TXSourceChannels* record = aSource ? ChannelsOf(aSource) : nullptr) {
        if (record->MidiChannel)
            record->MidiChannel->SetPaused(pause);
        if (record->WaveChannel)
            record->WaveChannel->SetPaused(pause);
        if (record->Mp3Channel)
            record->Mp3Channel->SetPaused(pause);
    }
}

// ---- The mixer's reports ----

void TXSoundEngine::ReportMixerError(TObject*, const std::string& Text)
{
    SendKernelMessage(this, Text, 1);
}

void TXSoundEngine::MixerBufferLost(TObject*, TXSSoundBuffer* Buffer, bool& Abort)
{
    // With no enabled cadencer the need for the timer is judged anew here. Abort goes to the
    // handler by reference, so its answer reaches the mixer.
    if (Cadencer() == nullptr || !Cadencer()->Enabled())
        UpdateSources();
    OnBufferLostEvent(this, Buffer->Name(), Abort);
}

void TXSoundEngine::MixerBufferEnd(TObject*, TXSSoundBuffer* Buffer)
{
    // The ended sound's source is still in the list, so with an open mixer the timer stays on and
    // a later tick can find the channel silent and delete the source.
    if (Cadencer() == nullptr || !Cadencer()->Enabled())
        UpdateSources();
    OnBufferEndEvent(this, Buffer->Name());
}

// ---- MIDI and RMI files ----

TDataFile* TGLMIDIFile::CreateCopy(TPersistent* AOwner) const
{
    // SoundFileClass is virtual, so an RMI file yields an RMI copy through this same code. The
    // copy gets its own bytes and does not depend on the original afterwards.
    auto* copy = static_cast<TGLMIDIFile*>(SoundFileClass()->Create(AOwner));
    copy->bytes_ = bytes_;
    return copy;
}

void TGLMIDIFile::LoadFromStream(TStream* stream)
{
    Assert(stream != nullptr);
    // Replaces whatever was held before; the bytes are kept as they come, without being parsed.
    bytes_ = ReadRemainingBytes(*stream);
}

void TGLMIDIFile::SaveToStream(TStream* stream)
{
    // An empty file writes nothing. CreateSourceChannel gets a library sample's bytes through this
    // method, so they must go out unchanged.
    if (!bytes_.empty())
        stream->WriteBuffer(bytes_.data(), static_cast<int64_t>(bytes_.size()));
}

void TGLMIDIFile::PlayOnWaveOut()
{
    Assert(false, "MIDI playback on WaveOut not supported.");
}

TDataFile* TGLRMIFile::CreateCopy(TPersistent* AOwner) const
{
    return TGLMIDIFile::CreateCopy(AOwner);
}

void TGLRMIFile::PlayOnWaveOut()
{
    Assert(false, "RMI playback on WaveOut not supported.");
}

// ---- Unit start-up ----

void SXSoundEngineInitialization()
{
    RegisterClass(TXSoundEngine::StaticClass());
    // These extensions match the ones CreateSourceChannel plays as MIDI; a new format needs an
    // entry in both places.
    AddSoundFileFormat("mid", "Windows MIDI files", SoundFileClassOf<TGLMIDIFile>());
    AddSoundFileFormat("RMI", "Windows RMI files", SoundFileClassOf<TGLRMIFile>());
}

// Empties the hook whichever engine set it, so no mixer report can reach an engine after this
// point.
void SXSoundEngineFinalization()
{
    // The sound-file registry, and the classes in it, go with the effects library's finalisation.
    vXSErrorHook = TXSErrorEvent();
    UnRegisterClass(TXSoundEngine::StaticClass());
}

} // namespace vx
