/*
 * Connects video sound to the audio output by handing over three callbacks that create, pause and
 * free a streaming voice. Initialization installs them and finalization replaces them with an
 * empty set.
 */
#include "engine/effects/VideoSound.h"

#include "engine/effects/AudioOutput.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/objects/VideoDecoder.h"
#include "rtl/SysUtils.h"

namespace vx {

void InstallVideoSound()
{
    TVideoSoundOutput output;
    output.CreateVoice = [](int32_t frequency, std::function<size_t(void*, size_t)> pull) -> int32_t {
        try {
            const int32_t voice = AudioCreateStreamVoice(frequency, 16, 2, std::move(pull));
            // A voice of 0 means none was made, so only a real one is paused; it stays silent
            // until SetPaused releases it.
            if (voice != 0)
                AudioSetVoicePaused(voice, true);
            return voice;
        } catch (const Exception&) {
            // Without a sound device the video plays silent.
            return 0;
        }
    };
    output.SetPaused = [](int32_t voice, bool paused) { AudioSetVoicePaused(voice, paused); };
    output.FreeVoice = [](int32_t voice) { AudioFreeVoice(voice); };
    SetVideoSoundOutput(output);
}

void VideoSoundInitialization()
{
    InstallVideoSound();
}

void VideoSoundFinalization()
{
    SetVideoSoundOutput(TVideoSoundOutput());
}

} // namespace vx
