// The time events of the "Midi Make Engine" category: each acts on the world's MIDI maker (found through the
// event's engine and its world) and answers 0 when done, -1 when a link or a required value is missing or the
// play or load it asks for fails.
#pragma once

#include "kernel/SBaseTimeEventsEngine.h"

namespace vx {

// An action without a value.
#define VX_MIDI_ACTION(Name, Base)  \
    class Name : public Base {      \
        VX_CLASS(Name, Base)        \
        VX_TIME_EVENT_CLASS(Name)   \
    public:                         \
        using Base::Base;           \
        int32_t Execute() override; \
    };

// An action whose value is published under its own name.
#define VX_MIDI_ACTION_WITH(Name, Base)     \
    class Name : public Base {              \
        VX_CLASS(Name, Base)                \
        VX_TIME_EVENT_CLASS(Name)           \
    public:                                 \
        using Base::Base;                   \
        static void Publish(TPublisher& p); \
        int32_t Execute() override;         \
    };

VX_MIDI_ACTION(TTEMidiGenEngActivate, TProjectTimeEvent)
VX_MIDI_ACTION(TTEMidiGenEngDeActivate, TProjectTimeEvent)
VX_MIDI_ACTION(TTEMidiGenEngPlay, TProjectTimeEvent)
// Text is required.
VX_MIDI_ACTION_WITH(TTEMidiGenEngPlayText, TTimeEventWithString)
// Stores the note string without playing it.
VX_MIDI_ACTION_WITH(TTEMidiGenEngSetMidiText, TTimeEventWithString)
VX_MIDI_ACTION_WITH(TTEMidiGenEngSetVolume, TTimeEventWithInteger)
VX_MIDI_ACTION_WITH(TTEMidiGenEngSetPan, TTimeEventWithInteger)
// Takes only the channels 0..15.
VX_MIDI_ACTION_WITH(TTEMidiGenEngSetChannel, TTimeEventWithInteger)
VX_MIDI_ACTION_WITH(TTEMidiGenEngSetSustain, TTimeEventWithBoolean)
VX_MIDI_ACTION_WITH(TTEMidiGenEngSetReverb, TTimeEventWithInteger)
VX_MIDI_ACTION_WITH(TTEMidiGenEngSetChorus, TTimeEventWithInteger)
VX_MIDI_ACTION_WITH(TTEMidiGenEngSetModulation, TTimeEventWithInteger)
VX_MIDI_ACTION_WITH(TTEMidiGenEngSetPitchBend, TTimeEventWithInteger)
VX_MIDI_ACTION_WITH(TTEMidiGenEngSetPBDelay, TTimeEventWithInteger)
VX_MIDI_ACTION_WITH(TTEMidiGenEngSetPBDuration, TTimeEventWithInteger)
VX_MIDI_ACTION_WITH(TTEMidiGenEngSetDuration, TTimeEventWithInteger)
VX_MIDI_ACTION_WITH(TTEMidiGenEngSetLoops, TTimeEventWithInteger)
VX_MIDI_ACTION_WITH(TTEMidiGenEngLoadFromFile, TTimeEventWithString)
// Loads the entry Filename of the world's files library.
VX_MIDI_ACTION_WITH(TTEMidiGenEngLoadFromLib, TTimeEventWithString)

#undef VX_MIDI_ACTION
#undef VX_MIDI_ACTION_WITH

} // namespace vx
