// The world's sound engine: the sound manager every world has. It plays its sources through a mixer, one channel
// a source, positions them relative to the listener, and reports its state (on, off, muted, playing) to the
// kernel's engine-state listener. Without a mixer it is the bare manager: it switches, mutes and stops, and
// reports as it does so.
#pragma once

#include "engine/effects/GLSound.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <string>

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

class TXSoundEngine : public TGLSoundManager {
    VX_CLASS(TXSoundEngine, TGLSoundManager)
public:
    // IsThread: the sources are refreshed from a timer thread rather than a window timer.
    TXSoundEngine(TComponent* aOwner, bool IsThread);
    explicit TXSoundEngine(TComponent* aOwner) : TXSoundEngine(aOwner, true) {}
    ~TXSoundEngine() override;
    static void Publish(TPublisher& p);

    // Stops every sound and deletes every source; one notification (50) at the end.
    void Stop();
    // Stop, then every default.
    void Clear();
    // The first source whose SoundName is exactly aSoundName; nil when none is.
    TGLSoundSource* FindSourceBySoundName(const std::string& aSoundName) const;

    bool IsThread() const { return isThread_; }
    bool DeviceReady() const { return deviceReady_; }

    bool Use3D() const { return use3D_; }
    void SetUse3D(bool value) { use3D_ = value; }
    int32_t UsedDeviceID() const { return usedDeviceID_; }
    void SetUsedDeviceID(int32_t value) { usedDeviceID_ = value; }
    // The mixer's product name; empty without a mixer.
    std::string ProductName() const { return {}; }
    TMMBits BitLength() const { return bitLength_; }
    void SetBitLength(TMMBits value) { bitLength_ = value; }
    TMMMode Mode() const { return mode_; }
    void SetMode(TMMMode value) { mode_ = value; }
    TXSSpeakerConfig SpeakerConfiguration() const { return speakerConfiguration_; }
    void SetSpeakerConfiguration(TXSSpeakerConfig value) { speakerConfiguration_ = value; }
    TXSLevel Level() const { return level_; }
    void SetLevel(TXSLevel value) { level_ = value; }
    bool Deferred() const { return deferred_; }
    void SetDeferred(bool value) { deferred_ = value; }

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

private:
    void SetDefaults();
    // To the kernel's engine-state listener, unless the engine is stopping.
    void NotifyEngineState(int32_t code);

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
};

} // namespace vx
