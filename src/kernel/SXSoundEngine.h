// The world's sound engine: the sound manager every world has. It plays its sources through a mixer, one channel
// a source chosen by the sound's file type (wave, MIDI/RMI, MP3), positions them relative to the listener, removes
// each source once its sound has ended, and reports its state (on, off, muted, playing) to the kernel's
// engine-state listener. Also the sound-file classes that let MIDI and RMI files sit in a sound library.
#pragma once

#include "engine/effects/GLSound.h"
#include "kernel/XSWaveMixer.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

enum TMMBits { b8Bit, b16Bit };
VX_ENUM_TYPE(TMMBits, "b8Bit", "b16Bit")
enum TMMMode { mMono, mStereo };
VX_ENUM_TYPE(TMMMode, "mMono", "mStereo")
enum TXSSpeakerConfig { scHeadphone, scMono, scQuad, scStereo, scSurround };
VX_ENUM_TYPE(TXSSpeakerConfig, "scHeadphone", "scMono", "scQuad", "scStereo", "scSurround")
enum TXSLevel { prNormal, prPriority, prExclusive };
VX_ENUM_TYPE(TXSLevel, "prNormal", "prPriority", "prExclusive")

VX_EVENT_TYPE(TSoundBufferLostEvent, void(TObject* Sender, const std::string& BufferName, bool& Abort))
VX_EVENT_TYPE(TSoundBufferEndEvent, void(TObject* Sender, const std::string& BufferName))
VX_EVENT_TYPE(TXSoundEngineStatusEvent, void(TObject* Sender, int32_t Status))

class TTimer;
class TVDEThreadTimer;

// The mixer's left-handed form of an engine vector: (x, y, -z).
TAffineVector ToMixerVector(const TVector& v);

class TXSoundEngine : public TGLSoundManager {
    VX_CLASS(TXSoundEngine, TGLSoundManager)
public:
    // IsThread: the sources are refreshed from a timer thread rather than a main-loop timer. Makes and opens the
    // mixer; a mixer that does not open leaves the engine without device (notified as 0).
    TXSoundEngine(TComponent* aOwner, bool IsThread);
    explicit TXSoundEngine(TComponent* aOwner) : TXSoundEngine(aOwner, true) {}
    ~TXSoundEngine() override;
    static void Publish(TPublisher& p);

    // False unless Active and the file exists; else a new source plays it once (notified as 50).
    bool PlaySoundFromFile(const std::string& aFileName);
    // False unless Active, the library is given and has a sample of that (non-empty) name.
    bool PlaySoundFromSoundLibrary(TGLSoundLibrary* aSoundLibrary, const std::string& aFileName);
    // Stops every sound and deletes every source; one notification (50) at the end.
    void Stop();
    // Stop, then every default.
    void Clear();
    // The first source whose SoundName is exactly aSoundName; nil when none is.
    TGLSoundSource* FindSourceBySoundName(const std::string& aSoundName) const;
    // The mixer's buffer named exactly aBufferName; nil when none is or there is no mixer.
    TXSSoundBuffer* FindBufferByName(const std::string& aBufferName) const;

    // Only switches the update timer: on while the open mixer has buffers or there are sources, off otherwise.
    void UpdateSources() override;
    // The mixer reports no load: 0.
    float CPUUsagePercent() override { return 0; }
    bool EAXSupported() override { return false; }
    // Stops and frees the source's channels.
    void ReleaseSource(TGLBaseSoundSource* aSource) override;
    // Gives the source a channel the first time, then follows its settings and frees it once its sound has ended.
    void ApplySourceChanges(TGLBaseSoundSource* aSource) override;
    void SetSourceMute(TGLBaseSoundSource* aSource, bool mute) override;
    void SetSourcePause(TGLBaseSoundSource* aSource, bool pause) override;
    // The update timer's tick: the listener to the mixer, then every source, last first.
    void DoUpdateTimer(TObject* Sender);

    TXSWaveMixer* MasterMixer() const { return mixer_.get(); }
    bool IsThread() const { return isThread_; }
    bool DeviceReady() const { return deviceReady_; }
    bool UpdateTimerActive() const;

    bool Use3D() const { return use3D_; }
    void SetUse3D(bool value);
    // The mixer's device number; 0 without a mixer.
    int32_t UsedDeviceID() const;
    void SetUsedDeviceID(int32_t value);
    // All zero without a mixer.
    TXSSoundCaps UsedDeviceInfo() const;
    // The mixer's product name; empty without a mixer.
    std::string ProductName() const;
    TMMBits BitLength() const { return bitLength_; }
    void SetBitLength(TMMBits value);
    TMMMode Mode() const { return mode_; }
    void SetMode(TMMMode value);
    TXSSpeakerConfig SpeakerConfiguration() const { return speakerConfiguration_; }
    void SetSpeakerConfiguration(TXSSpeakerConfig value);
    TXSLevel Level() const { return level_; }
    void SetLevel(TXSLevel value);
    bool Deferred() const { return deferred_; }
    void SetDeferred(bool value);

    TNotifyEvent OnActivate;
    TNotifyEvent OnDeActivate;
    TNotifyEvent OnMute;
    TNotifyEvent OnUnMute;
    TNotifyEvent OnPause;
    TNotifyEvent OnUnPause;
    TSoundBufferLostEvent OnBufferLostEvent;
    TSoundBufferEndEvent OnBufferEndEvent;

protected:
    bool ActivateDevice() override;
    void DeactivateDevice() override;
    bool MuteDevice() override;
    void UnMuteDevice() override;
    // Pausing is not offered: the manager's Pause stays False.
    bool PauseDevice() override { return false; }
    void UnPauseDevice() override {}
    void ApplyMasterVolume() override;
    void ApplyListenerFactors() override;
    void ApplyEnvironment() override {}

private:
    // What a source plays on while the engine plays it; the source's ManagerTag holds its key.
    struct TXSourceChannels {
        std::unique_ptr<TXSMidiChannel> MidiChannel;
        std::unique_ptr<TXSWaveChannel> WaveChannel;
        std::unique_ptr<TXSMp3Channel> Mp3Channel;
        // -1 none, 0 wave, 1 MIDI, 2 MP3.
        int32_t Kind = -1;
    };

    void SetDefaults();
    // To the kernel's engine-state listener, unless the engine is stopping.
    void NotifyEngineState(int32_t code);
    void SetUpdateTimerActive(bool value);
    TXSourceChannels* ChannelsOf(TGLBaseSoundSource* aSource);
    TXSourceChannels* CreateSourceChannel(TGLBaseSoundSource* aSource, const TVector& position,
                                          const TVector& velocity);
    void ApplyChannelSettings(TXSChannel& channel, TGLBaseSoundSource* aSource, const TVector& position,
                              const TVector& velocity);
    void RefreshSourceChannel(TGLBaseSoundSource* aSource, TXSourceChannels& record, const TVector& position,
                              const TVector& velocity);
    bool AddSource(TGLSoundLibrary* aSoundLibrary, const std::string& aSoundName);
    void ReportMixerError(TObject* Sender, const std::string& Text);
    void MixerBufferLost(TObject* Sender, TXSSoundBuffer* Buffer, bool& Abort);
    void MixerBufferEnd(TObject* Sender, TXSSoundBuffer* Buffer);

    bool isThread_;
    bool deviceReady_ = false;
    bool stopping_ = false;
    bool use3D_ = true;
    int32_t usedDeviceID_ = 0;
    TMMBits bitLength_ = b16Bit;
    TMMMode mode_ = mStereo;
    TXSSpeakerConfig speakerConfiguration_ = scSurround;
    TXSLevel level_ = prNormal;
    bool deferred_ = false;
    std::unique_ptr<TVDEThreadTimer> threadTimer_;
    std::unique_ptr<TTimer> windowTimer_;
    std::unique_ptr<TXSWaveMixer> mixer_;
    std::unordered_map<int32_t, TXSourceChannels> channels_;
    int32_t nextChannelsKey_ = 1;
};

// A MIDI file held whole as its raw bytes; it has no PCM samples of its own.
class TGLMIDIFile : public TGLSoundFile {
    VX_CLASS(TGLMIDIFile, TGLSoundFile)
public:
    explicit TGLMIDIFile(TPersistent* AOwner) : TGLSoundFile(AOwner) {}

    TGLSoundFileClass SoundFileClass() const override { return SoundFileClassOf<TGLMIDIFile>(); }
    TDataFileCapabilities Capabilities() const override { return TDataFileCapabilities{dfcRead, dfcWrite}; }
    TDataFile* CreateCopy(TPersistent* AOwner) const override;
    // Reads from the position to the end of the stream.
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;
    // Fails an assertion: a MIDI file is not wave data.
    void PlayOnWaveOut() override;

    const uint8_t* FileBytes() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
    int64_t FileBytesSize() const override { return static_cast<int64_t>(bytes_.size()); }
    const uint8_t* PCMBytes() const override { return nullptr; }
    // The raw file's size.
    int64_t PCMLength() const override { return static_cast<int64_t>(bytes_.size()); }

protected:
    std::vector<uint8_t> bytes_;
};

// An RMI file (a MIDI file in a RIFF form), held whole as well.
class TGLRMIFile : public TGLMIDIFile {
    VX_CLASS(TGLRMIFile, TGLMIDIFile)
public:
    explicit TGLRMIFile(TPersistent* AOwner) : TGLMIDIFile(AOwner) {}

    TGLSoundFileClass SoundFileClass() const override { return SoundFileClassOf<TGLRMIFile>(); }
    TDataFile* CreateCopy(TPersistent* AOwner) const override;
    void PlayOnWaveOut() override;
};

} // namespace vx
