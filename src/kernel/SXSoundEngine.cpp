#include "kernel/SXSoundEngine.h"

#include "kernel/KernelUnitSections.h"
#include "kernel/SEngineState.h"

namespace vx {

TXSoundEngine::TXSoundEngine(TComponent* aOwner, bool IsThread) : TGLSoundManager(aOwner), isThread_(IsThread)
{
    SetUpdateFrequency(60);
    deviceReady_ = true;
    SetDefaults();
}

TXSoundEngine::~TXSoundEngine()
{
    // Here, while the engine's own device layer still answers.
    SetActive(false);
}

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

void TXSoundEngine::SetDefaults()
{
    SetOutputFrequency(44100);
    SetMaxChannels(32);
    SetMasterVolume(1);
    bitLength_ = b16Bit;
    mode_ = mStereo;
    speakerConfiguration_ = scSurround;
    deferred_ = false;
    use3D_ = true;
    level_ = prNormal;
    SetUpdateFrequency(60);
}

void TXSoundEngine::NotifyEngineState(int32_t code)
{
    if (!stopping_)
        NotifyEngineStateChange(this, code);
}

void TXSoundEngine::Stop()
{
    stopping_ = true;
    try {
        for (int i = Sources()->Count(); i-- > 0;) {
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
    Stop();
    SetDefaults();
    usedDeviceID_ = 0;
    SetDistanceFactor(1);
    SetRollOffFactor(1);
    SetDopplerFactor(1);
    SetEnvironment(seDefault);
    SetListener(nullptr);
    SetMute(false);
    SetPause(false);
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

bool TXSoundEngine::ActivateDevice()
{
    deviceReady_ = true;
    NotifyEngineState(1);
    OnActivate(this);
    return true;
}

void TXSoundEngine::DeactivateDevice()
{
    Clear();
    deviceReady_ = false;
    NotifyEngineState(0);
    OnDeActivate(this);
}

bool TXSoundEngine::MuteDevice()
{
    NotifyEngineState(10);
    OnMute(this);
    return true;
}

void TXSoundEngine::UnMuteDevice()
{
    NotifyEngineState(11);
    OnUnMute(this);
}

// ---- Unit start-up ----

void SXSoundEngineInitialization()
{
    RegisterClass(TXSoundEngine::StaticClass());
}

void SXSoundEngineFinalization()
{
    UnRegisterClass(TXSoundEngine::StaticClass());
}

} // namespace vx
