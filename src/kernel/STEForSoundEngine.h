// The time events of the world's sound engine: switch it on and off, pause, mute, empty it, stop every sound, and
// play a sound from a file or from the world's sound library. Each acts on the SoundEngine of the world its time
// line belongs to and answers -1 when the engine, the world, the sound engine (or, to play a library sample, the
// library) is missing.
#pragma once

#include "kernel/SBaseTimeEventsEngine.h"

namespace vx {

class TXSoundEngine;

// The sound engine of the event's world; nil when a link is missing.
TXSoundEngine* TimeEventSoundEngine(TProjectTimeEvent* event);

#define VX_SOUND_ENGINE_EVENT(Name)                 \
    class Name : public TProjectTimeEvent {         \
        VX_CLASS(Name, TProjectTimeEvent)           \
        VX_TIME_EVENT_CLASS(Name)                   \
    public:                                         \
        using TProjectTimeEvent::TProjectTimeEvent; \
        int32_t Execute() override;                 \
    };

VX_SOUND_ENGINE_EVENT(TTESoundEngineActivate)
VX_SOUND_ENGINE_EVENT(TTESoundEngineDeActivate)
VX_SOUND_ENGINE_EVENT(TTESoundEnginePause)
VX_SOUND_ENGINE_EVENT(TTESoundEngineUnPause)
VX_SOUND_ENGINE_EVENT(TTESoundEngineMute)
VX_SOUND_ENGINE_EVENT(TTESoundEngineUnMute)
// Empties the engine's Sources.
VX_SOUND_ENGINE_EVENT(TTESoundEngineClear)
// Deletes every source (StopAllSources).
VX_SOUND_ENGINE_EVENT(TTESoundEngineStop)
#undef VX_SOUND_ENGINE_EVENT

// Plays the world's sound-library sample named Sound; -1 for an empty Sound or when the play answers False.
class TTESoundEnginePlaySoundFSLib : public TTimeEventWithString {
    VX_CLASS(TTESoundEnginePlaySoundFSLib, TTimeEventWithString)
    VX_TIME_EVENT_CLASS(TTESoundEnginePlaySoundFSLib)
public:
    using TTimeEventWithString::TTimeEventWithString;
    static void Publish(TPublisher& p);
    int32_t Execute() override;
};

// Plays the file named Sound; -1 for an empty Sound or when the play answers False.
class TTESoundEnginePlaySoundFFile : public TTimeEventWithString {
    VX_CLASS(TTESoundEnginePlaySoundFFile, TTimeEventWithString)
    VX_TIME_EVENT_CLASS(TTESoundEnginePlaySoundFFile)
public:
    using TTimeEventWithString::TTimeEventWithString;
    static void Publish(TPublisher& p);
    int32_t Execute() override;
};

} // namespace vx
