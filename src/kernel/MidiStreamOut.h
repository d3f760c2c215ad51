// Our MIDI output: one General MIDI output device (when a General MIDI SoundFont is on the system and the audio
// output opens), played through MIDI streams. A stream owns a synthesiser that renders into a streaming voice of
// the audio output; a queued buffer of 12-byte short events (delta ticks, stream 0, event) plays at the stream's
// time division and 120 beats a minute, each event reaching the synthesiser at its own sample frame. The stream's
// messages (opened, the position of a callback event, buffer done, closed) are posted to the main loop, addressed
// to the target given at open as the frames that bring them are heard; main thread for every call.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vx {

// Results: 0 success, else an error number.
inline constexpr int32_t MMSYSERR_NOERROR = 0;
inline constexpr int32_t MMSYSERR_ERROR = 1;
inline constexpr int32_t MMSYSERR_BADDEVICEID = 2;
inline constexpr int32_t MMSYSERR_INVALHANDLE = 5;
inline constexpr int32_t MIDIERR_STILLPLAYING = 65;

// The messages of a stream.
inline constexpr uint32_t MOM_OPEN = 0x3C7;
inline constexpr uint32_t MOM_CLOSE = 0x3C8;
inline constexpr uint32_t MOM_DONE = 0x3C9;
inline constexpr uint32_t MOM_POSITIONCB = 0x3CA;

// The flag of an event whose position is reported.
inline constexpr uint32_t MEVT_F_CALLBACK = 0x40000000;
// The MIDI mapper.
inline constexpr int32_t MIDI_MAPPER = -1;

using HMIDISTRM = uint32_t;
// Receives a stream's messages on the main thread.
using TMidiStreamCallback = std::function<void(uint32_t message)>;

// 1 when a General MIDI SoundFont is found and the audio output opens, else 0.
int32_t MidiOutGetNumDevs();
// Opens the device without a callback and closes it again: MMSYSERR_NOERROR when the device answers.
int32_t MidiOutProbe(int32_t deviceID);

// Opens a stream on the device; its messages are posted with target as the poster (RemovePosted(target) drops
// them).
int32_t MidiStreamOpen(HMIDISTRM& handle, int32_t deviceID, TMidiStreamCallback callback, const void* target);
// All notes off and every controller reset, on every channel.
int32_t MidiOutReset(HMIDISTRM handle);
// Ticks per quarter note.
int32_t MidiStreamSetTimeDivision(HMIDISTRM handle, uint32_t division);
int32_t MidiOutPrepareHeader(HMIDISTRM handle, const uint8_t* data, uint32_t bytes);
// Queues the prepared buffer: it plays from its start once the stream runs, or right after the buffers queued
// before it, without a gap; each buffer's done message comes when its last event is heard.
int32_t MidiStreamOut(HMIDISTRM handle, const uint8_t* data, uint32_t bytes);
int32_t MidiStreamRestart(HMIDISTRM handle);
// Ends the queued buffer at once (its notes off) and posts its done message.
int32_t MidiStreamStop(HMIDISTRM handle);
int32_t MidiOutUnprepareHeader(HMIDISTRM handle);
// Posts the closed message; the sound still ringing dies away on its own.
int32_t MidiStreamClose(HMIDISTRM handle);

// Tests: while set, receives a copy of every buffer queued on any stream.
void MidiSetBufferRecorder(std::function<void(const std::vector<uint8_t>& buffer)> recorder);
// Tests: while set, queuing a buffer on any stream fails with MMSYSERR_ERROR.
void MidiSetQueueFailure(bool fail);

} // namespace vx
