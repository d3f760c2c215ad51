#include "kernel/SBaseMidiMakeEngine.h"

#include "kernel/KernelMessages.h"
#include "kernel/KernelUnitSections.h"
#include "rtl/Dialogs.h"

namespace vx {

int32_t MidiOutputDeviceCount()
{
    return 0;
}

TMidiMakeEngine::TMidiMakeEngine(TComponent* AOwner) : TComponent(AOwner)
{
    deviceID_ = MIDI_MAPPER;
    Clear();
    SetActive(true);
}

void TMidiMakeEngine::Publish(TPublisher& p)
{
    using M = TMidiMakeEngine;
    p.Property("Active", &M::Active, &M::SetActive);
    p.Property("Volume", &M::Volume, &M::SetVolume);
    p.Property("Pan", &M::Pan, &M::SetPan);
    p.Property("Reverb", &M::Reverb, &M::SetReverb);
    p.Property("Chorus", &M::Chorus, &M::SetChorus);
    p.Property("Sustain", &M::Sustain, &M::SetSustain);
    p.Property("Modulation", &M::Modulation, &M::SetModulation);
    p.Property("PitchBend", &M::PitchBend, &M::SetPitchBend);
    p.Property("PBDelay", &M::PBDelay, &M::SetPBDelay);
    p.Property("PBDuration", &M::PBDuration, &M::SetPBDuration);
    p.Property("Duration", &M::Duration, &M::SetDuration);
    p.Property("Note", &M::Note, &M::SetNote);
    p.Property("Octave", &M::Octave, &M::SetOctave);
    p.Property("Instrument", &M::Instrument, &M::SetInstrument);
    p.Property("Channel", &M::Channel, &M::SetChannel);
    p.Property("Loops", &M::Loops, &M::SetLoops);
    p.Property("MidiText", &M::MidiText, &M::SetMidiText);
}

int32_t TMidiMakeEngine::ClampMidiValue(int32_t value, int32_t min, int32_t max)
{
    if (value >= min && value <= max)
        return value;
    if (ComponentState().Contains(csDesigning))
        MessageBox("Value must be between " + std::to_string(min) + " and " + std::to_string(max), "Error", MB_OK);
    return value < min ? min : max;
}

void TMidiMakeEngine::Clear()
{
    if (playing_)
        Stop();
    volume_ = 100;
    pan_ = 0;
    reverb_ = 0;
    chorus_ = 0;
    sustain_ = false;
    modulation_ = 0;
    pitchBend_ = 0;
    pbDelay_ = 0;
    pbDuration_ = 100;
    duration_ = 50;
    note_ = mgC;
    octave_ = 4;
    instrument_ = mgAcousticGrandPiano;
    channel_ = mgCh01;
    loops_ = 1;
    midiText_.clear();
}

void TMidiMakeEngine::SetActive(bool value)
{
    if (MidiAvailable()) {
        if (!value)
            Clear();
        active_ = value;
    } else {
        active_ = false;
        SendKernelMessage(this, "Error: No Midi Device Found.", 1);
    }
}

void TMidiMakeEngine::SetChannelFromVal(int32_t val)
{
    if (val >= 0 && val < 16)
        SetChannel(static_cast<TMGChannel>(val));
}

bool TMidiMakeEngine::SetDevice(int32_t Device)
{
    deviceID_ = Device;
    const int32_t count = MidiOutputDeviceCount();
    return count > 0 && Device >= MIDI_MAPPER && Device < count;
}

bool TMidiMakeEngine::MidiAvailable()
{
    if (streamOpen_)
        return true;
    const int32_t count = MidiOutputDeviceCount();
    return count > 0 && deviceID_ >= MIDI_MAPPER && deviceID_ < count;
}

void TMidiMakeEngine::Stop()
{
    looping_ = false;
}

// ---- Unit start-up ----

void SBaseMidiMakeEngineInitialization()
{
    RegisterClass(TMidiMakeEngine::StaticClass());
}

void SBaseMidiMakeEngineFinalization()
{
    UnRegisterClass(TMidiMakeEngine::StaticClass());
}

} // namespace vx
