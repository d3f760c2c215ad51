// The time events of the "Text to Speech Engine" category: each acts on the world's speech engine (found through
// the event's engine and its world) and answers 0 when done, -1 when a link or a required value is missing.
#pragma once

#include "kernel/SBaseTimeEventsEngine.h"

namespace vx {

class TxTextToSpeechEngine;

// An action without a value.
#define VX_SPEECH_ACTION(Name, Base) \
    class Name : public Base {       \
        VX_CLASS(Name, Base)         \
        VX_TIME_EVENT_CLASS(Name)    \
    public:                          \
        using Base::Base;            \
        int32_t Execute() override;  \
    };

// An action whose value is published under its own name.
#define VX_SPEECH_ACTION_WITH(Name, Base)   \
    class Name : public Base {              \
        VX_CLASS(Name, Base)                \
        VX_TIME_EVENT_CLASS(Name)           \
    public:                                 \
        using Base::Base;                   \
        static void Publish(TPublisher& p); \
        int32_t Execute() override;         \
    };

VX_SPEECH_ACTION(TTESpeechEngineActivate, TProjectTimeEvent)
VX_SPEECH_ACTION(TTESpeechEngineDeActivate, TProjectTimeEvent)
// Text is required.
VX_SPEECH_ACTION_WITH(TTESpeechText, TTimeEventWithString)
VX_SPEECH_ACTION(TTESpeechEngineSpeak, TProjectTimeEvent)
VX_SPEECH_ACTION(TTESpeechEngineStop, TProjectTimeEvent)
VX_SPEECH_ACTION(TTESpeechEnginePause, TProjectTimeEvent)
VX_SPEECH_ACTION(TTESpeechEngineUnPause, TProjectTimeEvent)
VX_SPEECH_ACTION_WITH(TTESpeechEngineSetVoiceID, TTimeEventWithInteger)
// VoiceName is required; the answer is 0 whether a voice of that name was found or not.
VX_SPEECH_ACTION_WITH(TTESpeechEngineSetVoiceByName, TTimeEventWithString)
// Text is split into the engine's lines.
VX_SPEECH_ACTION_WITH(TTESpeechEngineSetText, TTimeEventWithString)
VX_SPEECH_ACTION_WITH(TTESpeechEngineSetVolume, TTimeEventWithInteger)
VX_SPEECH_ACTION_WITH(TTESpeechEngineSetRate, TTimeEventWithInteger)
VX_SPEECH_ACTION_WITH(TTESpeechEngineLoadFromFile, TTimeEventWithString)
// Loads the entry Filename of the world's files library.
VX_SPEECH_ACTION_WITH(TTESpeechEngineLoadFromLib, TTimeEventWithString)

#undef VX_SPEECH_ACTION
#undef VX_SPEECH_ACTION_WITH

} // namespace vx
